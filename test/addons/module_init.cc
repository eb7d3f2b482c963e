// An add-on with only the exported version-108 entry; it may replace
// module.exports.
#include "vorn.h"

VORN_MODULE_INIT() {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Object> replacement = v8::Object::New(isolate);
  replacement->Set(context, v8::String::NewFromUtf8Literal(isolate, "entry"),
                   v8::True(isolate)).Check();
  module.As<v8::Object>()
      ->Set(context, v8::String::NewFromUtf8Literal(isolate, "exports"),
            replacement)
      .Check();
}
