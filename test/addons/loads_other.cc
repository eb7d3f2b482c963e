// Loads context_aware.vorn (from VORN_TEST_ADDONS) through process.dlopen
// while being registered itself, from a record or, with ADDON_WITH_ENTRY,
// from the exported entry; the inner exports land in exports.inner.
#include <cstdlib>
#include <string>

#include "vorn.h"

namespace {

void LoadInner(v8::Local<v8::Object> exports, v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  auto str = [&](const char* s) {
    return v8::String::NewFromUtf8(isolate, s).ToLocalChecked();
  };
  const char* dir = std::getenv("VORN_TEST_ADDONS");
  std::string path = std::string(dir ? dir : ".") + "/context_aware.vorn";
  v8::Local<v8::Object> process =
      context->Global()->Get(context, str("process")).ToLocalChecked()
          .As<v8::Object>();
  v8::Local<v8::Function> dlopen =
      process->Get(context, str("dlopen")).ToLocalChecked()
          .As<v8::Function>();
  v8::Local<v8::Object> inner = v8::Object::New(isolate);
  inner->Set(context, str("exports"), v8::Object::New(isolate)).Check();
  v8::Local<v8::Value> argv[] = {inner, str(path.c_str())};
  if (dlopen->Call(context, process, 2, argv).IsEmpty()) return;
  exports->Set(context, str("inner"),
               inner->Get(context, str("exports")).ToLocalChecked()).Check();
}

#ifndef ADDON_WITH_ENTRY
void Init(v8::Local<v8::Object> exports, v8::Local<v8::Value> module,
          v8::Local<v8::Context> context, void* priv) {
  LoadInner(exports, context);
}
#endif

}  // namespace

#ifdef ADDON_WITH_ENTRY
VORN_MODULE_INIT() { LoadInner(exports, context); }
#else
VORN_MODULE_CONTEXT_AWARE(loads_other, Init)
#endif
