// An old-style add-on: only nm_register_func, so it loads once per mapping.
#include "vorn.h"

namespace {

void Init(v8::Local<v8::Object> exports, v8::Local<v8::Value> module) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  exports->Set(context, v8::String::NewFromUtf8Literal(isolate, "style"),
               v8::String::NewFromUtf8Literal(isolate, "old")).Check();
}

}  // namespace

VORN_MODULE(old_style, Init)
