// Binding `symbols`: the per-isolate symbols scripts share with native code.
#include "env.h"
#include "vorn_binding.h"

namespace vorn {
namespace symbols {

using v8::Context;
using v8::Local;
using v8::Object;
using v8::Value;

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
#define V(PropertyName, StringValue)                                          \
  target                                                                      \
      ->Set(context, env->PropertyName()->Description(env->isolate()),         \
            env->PropertyName())                                              \
      .Check();
  PER_ISOLATE_SYMBOL_PROPERTIES(V)
#undef V
}

}  // namespace symbols
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(symbols, vorn::symbols::Initialize)
