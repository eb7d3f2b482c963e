// Binding `messaging`. Message ports, channels and structured cloning come
// with worker threads; for now it hands scripts the per-context DOMException.
#include "env.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_internals.h"

namespace vorn {
namespace messaging {

using v8::Context;
using v8::Local;
using v8::Object;
using v8::Value;

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  v8::Isolate* isolate = context->GetIsolate();
  Local<Object> per_context;
  Local<Value> dom_exception;
  if (!GetPerContextExports(context).ToLocal(&per_context) ||
      !per_context->Get(context, FIXED_ONE_BYTE_STRING(isolate, "DOMException"))
           .ToLocal(&dom_exception)) {
    return;
  }
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "DOMException"),
            dom_exception)
      .Check();
}

}  // namespace messaging
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(messaging, vorn::messaging::Initialize)
