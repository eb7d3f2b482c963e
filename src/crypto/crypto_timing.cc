// timingSafeEqual: a comparison whose time depends only on the length.
#include "crypto/crypto_timing.h"

namespace vorn {

using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Object;
using v8::Value;

namespace crypto {
namespace {

void TimingSafeEqual(const FunctionCallbackInfo<Value>& args) {
  // Checked here: the module exports this function without a wrapper.
  Environment* env = Environment::GetCurrent(args);
  if (!ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[0])) {
    THROW_ERR_INVALID_ARG_TYPE(
        env,
        "The \"buf1\" argument must be an instance of "
        "ArrayBuffer, Buffer, TypedArray, or DataView.");
    return;
  }
  if (!ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[1])) {
    THROW_ERR_INVALID_ARG_TYPE(
        env,
        "The \"buf2\" argument must be an instance of "
        "ArrayBuffer, Buffer, TypedArray, or DataView.");
    return;
  }

  ArrayBufferOrViewContents<char> buf1(args[0]);
  ArrayBufferOrViewContents<char> buf2(args[1]);

  if (buf1.size() != buf2.size()) {
    THROW_ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH(env);
    return;
  }

  args.GetReturnValue().Set(
      CRYPTO_memcmp(buf1.data(), buf2.data(), buf1.size()) == 0);
}

}  // namespace

namespace Timing {
void Initialize(Environment* env, Local<Object> target) {
  SetMethodNoSideEffect(env->context(), target, "timingSafeEqual",
                        TimingSafeEqual);
}
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(TimingSafeEqual);
}
}  // namespace Timing

}  // namespace crypto
}  // namespace vorn
