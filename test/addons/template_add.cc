// add(a, b) of two int32 values from a FunctionTemplate: the engine-level
// baseline of the stable interface's benchmark.
#include "vorn.h"

namespace {

void Add(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Local<v8::Context> context = args.GetIsolate()->GetCurrentContext();
  args.GetReturnValue().Set(args[0]->Int32Value(context).FromJust() +
                            args[1]->Int32Value(context).FromJust());
}

}  // namespace

VORN_MODULE_INIT() {
  v8::Isolate* isolate = context->GetIsolate();
  exports->Set(context, v8::String::NewFromUtf8Literal(isolate, "add"),
               v8::FunctionTemplate::New(isolate, Add)
                   ->GetFunction(context)
                   .ToLocalChecked())
      .Check();
}
