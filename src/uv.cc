// Binding `uv`: libuv's error names and texts for scripts.
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace uv {

using v8::Array;
using v8::Context;
using v8::DontDelete;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Map;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::String;
using v8::Value;

struct UVError {
  int value;
  const char* name;
  const char* message;
};

// libuv's own list, so that the table follows the linked libuv version.
static const UVError kUVErrors[] = {
#define V(name, message) {UV_##name, #name, message},
    UV_ERRNO_MAP(V)
#undef V
};

// errname(err): "ENOENT" for -2; err must be a negative libuv error.
static void ErrName(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  int err;
  if (!args[0]->Int32Value(env->context()).To(&err)) return;
  CHECK_LT(err, 0);
  char name[50];
  uv_err_name_r(err, name, sizeof(name));
  args.GetReturnValue().Set(OneByteString(env->isolate(), name));
}

// getErrorMap(): Map of error number to [name, message].
static void GetErrMap(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();

  Local<Map> err_map = Map::New(isolate);
  for (const UVError& error : kUVErrors) {
    Local<Value> arr[] = {OneByteString(isolate, error.name),
                          OneByteString(isolate, error.message)};
    if (err_map
            ->Set(context, Integer::New(isolate, error.value),
                  Array::New(isolate, arr, arraysize(arr)))
            .IsEmpty()) {
      return;
    }
  }

  args.GetReturnValue().Set(err_map);
}

static void Initialize(Local<Object> target, Local<Value> unused,
                       Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  SetMethodNoSideEffect(context, target, "errname", ErrName);

  // The constants are read-only so that scripts cannot change error checks.
  const PropertyAttribute attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete);
  for (const UVError& error : kUVErrors) {
    const std::string prefixed_name = std::string("UV_") + error.name;
    target
        ->DefineOwnProperty(context, OneByteString(isolate, prefixed_name),
                            Integer::New(isolate, error.value), attributes)
        .Check();
  }

  SetMethodNoSideEffect(context, target, "getErrorMap", GetErrMap);
}

static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(ErrName);
  registry->Register(GetErrMap);
}

}  // namespace uv
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(uv, vorn::uv::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(uv, vorn::uv::RegisterExternalReferences)
