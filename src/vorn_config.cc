// The config binding: what this build of the runtime contains.

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"

namespace vorn {
namespace config {

using v8::Context;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::ReadOnly;
using v8::Value;

namespace {

// The feature flags of this build, in the order scripts list them.
constexpr struct {
  const char* name;
  bool value;
} kBuildFlags[] = {
    {"isDebugBuild", false},
    {"hasOpenSSL", true},
    // Constant: whether FIPS mode is on is a crypto matter.
    {"fipsMode", true},
    {"hasIntl", true},
    {"hasTracing", true},
    {"hasVornOptions", true},
    {"hasInspector", true},
    {"noBrowserGlobals", false},
};

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Isolate* isolate = context->GetIsolate();
  for (const auto& flag : kBuildFlags) {
    target
        ->DefineOwnProperty(context, OneByteString(isolate, flag.name),
                            v8::Boolean::New(isolate, flag.value), ReadOnly)
        .Check();
  }
  target
      ->DefineOwnProperty(context, FIXED_ONE_BYTE_STRING(isolate, "bits"),
                          Number::New(isolate, 8 * sizeof(intptr_t)), ReadOnly)
      .Check();
}

}  // namespace

}  // namespace config
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(config, vorn::config::Initialize)
