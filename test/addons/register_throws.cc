// A register function that throws: the load counts, the error propagates.
#include "vorn.h"

namespace {

void Init(v8::Local<v8::Object> exports, v8::Local<v8::Value> module,
          v8::Local<v8::Context> context, void* priv) {
  v8::Isolate* isolate = context->GetIsolate();
  isolate->ThrowException(v8::Exception::Error(
      v8::String::NewFromUtf8Literal(isolate, "register failed")));
}

}  // namespace

VORN_MODULE_CONTEXT_AWARE(register_throws, Init)
