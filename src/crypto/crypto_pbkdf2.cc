#include "crypto/crypto_pbkdf2.h"

#include <climits>

namespace vorn {

using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Value;

namespace crypto {

void PBKDF2Config::MemoryInfo(MemoryTracker* tracker) const {
  if (mode == kCryptoJobAsync) {
    tracker->TrackFieldWithSize("pass", pass.size());
    tracker->TrackFieldWithSize("salt", salt.size());
  }
}

Maybe<bool> PBKDF2Traits::EncodeOutput(Environment* env,
                                       const PBKDF2Config& params,
                                       ByteSource* out,
                                       Local<Value>* result) {
  return ArrayBufferResult(env, out, result);
}

Maybe<bool> PBKDF2Traits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    PBKDF2Config* params) {
  Environment* env = Environment::GetCurrent(args);

  params->mode = mode;

  if (ReadPasswordAndSalt(mode, args, offset, &params->pass, &params->salt)
          .IsNothing()) {
    return Nothing<bool>();
  }

  CHECK(args[offset + 2]->IsInt32());  // iterations
  CHECK(args[offset + 3]->IsInt32());  // length
  CHECK(args[offset + 4]->IsString());  // digest

  params->iterations = args[offset + 2].As<Int32>()->Value();
  if (params->iterations < 0) {
    THROW_ERR_OUT_OF_RANGE(env, "iterations must be <= %d", INT_MAX);
    return Nothing<bool>();
  }

  params->length = args[offset + 3].As<Int32>()->Value();
  if (params->length < 0) {
    THROW_ERR_OUT_OF_RANGE(env, "length must be <= %d", INT_MAX);
    return Nothing<bool>();
  }

  Utf8Value name(env->isolate(), args[offset + 4]);
  params->digest = EVP_get_digestbyname(*name);
  if (params->digest == nullptr) {
    THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *name);
    return Nothing<bool>();
  }

  return Just(true);
}

bool PBKDF2Traits::DeriveBits(Environment* env,
                              const PBKDF2Config& params,
                              ByteSource* out) {
  ByteSource::Builder buf(params.length);
  if (params.length > 0 &&
      PKCS5_PBKDF2_HMAC(params.pass.data<char>(), params.pass.size(),
                        params.salt.data<unsigned char>(), params.salt.size(),
                        params.iterations, params.digest, params.length,
                        buf.data<unsigned char>()) <= 0) {
    return false;
  }
  *out = buf.release();
  return true;
}

}  // namespace crypto
}  // namespace vorn
