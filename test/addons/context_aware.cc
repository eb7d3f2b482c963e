// A context-aware add-on: a record registered from a static constructor.
// `loads` counts the register calls, `isDate` is the benchmark's method.
#include "vorn.h"

namespace {

int loads = 0;

void Add(const v8::FunctionCallbackInfo<v8::Value>& args) {
  args.GetReturnValue().Set(args[0].As<v8::Int32>()->Value() +
                            args[1].As<v8::Int32>()->Value());
}

// The same work as the types binding's isDate, for the benchmark.
void IsDate(const v8::FunctionCallbackInfo<v8::Value>& args) {
  args.GetReturnValue().Set(args[0]->IsDate());
}

void Init(v8::Local<v8::Object> exports, v8::Local<v8::Value> module,
          v8::Local<v8::Context> context, void* priv) {
  v8::Isolate* isolate = context->GetIsolate();
  exports->Set(context, v8::String::NewFromUtf8Literal(isolate, "loads"),
               v8::Integer::New(isolate, ++loads)).Check();
  exports->Set(context, v8::String::NewFromUtf8Literal(isolate, "add"),
               v8::Function::New(context, Add).ToLocalChecked()).Check();
  exports->Set(context, v8::String::NewFromUtf8Literal(isolate, "isDate"),
               v8::Function::New(context, IsDate).ToLocalChecked()).Check();
}

}  // namespace

VORN_MODULE_CONTEXT_AWARE(context_aware, Init)
