// A record built for module version 107; with ADDON_WITH_ENTRY it also
// exports the version-108 entry, which takes over.
#define VORN_MODULE_VERSION 107
#include "vorn.h"

namespace {

void Init(v8::Local<v8::Object> exports, v8::Local<v8::Value> module,
          v8::Local<v8::Context> context, void* priv) {
  exports->Set(context,
               v8::String::NewFromUtf8Literal(context->GetIsolate(), "from"),
               v8::String::NewFromUtf8Literal(context->GetIsolate(), "record"))
      .Check();
}

}  // namespace

VORN_MODULE_CONTEXT_AWARE(version_107, Init)

#ifdef ADDON_WITH_ENTRY
VORN_MODULE_INIT() {
  exports->Set(context,
               v8::String::NewFromUtf8Literal(context->GetIsolate(), "from"),
               v8::String::NewFromUtf8Literal(context->GetIsolate(), "entry"))
      .Check();
}
#endif
