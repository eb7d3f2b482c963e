#include "crypto/crypto_scrypt.h"

#include <climits>

namespace vorn {

using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Uint32;
using v8::Value;

namespace crypto {

void ScryptConfig::MemoryInfo(MemoryTracker* tracker) const {
  if (mode == kCryptoJobAsync) {
    tracker->TrackFieldWithSize("pass", pass.size());
    tracker->TrackFieldWithSize("salt", salt.size());
  }
}

Maybe<bool> ScryptTraits::EncodeOutput(Environment* env,
                                       const ScryptConfig& params,
                                       ByteSource* out,
                                       Local<Value>* result) {
  return ArrayBufferResult(env, out, result);
}

Maybe<bool> ScryptTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    ScryptConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  params->mode = mode;

  if (ReadPasswordAndSalt(mode, args, offset, &params->pass, &params->salt)
          .IsNothing()) {
    return Nothing<bool>();
  }

  CHECK(args[offset + 2]->IsUint32());  // N
  CHECK(args[offset + 3]->IsUint32());  // r
  CHECK(args[offset + 4]->IsUint32());  // p
  CHECK(args[offset + 5]->IsNumber());  // maxmem
  CHECK(args[offset + 6]->IsInt32());   // length

  params->N = args[offset + 2].As<Uint32>()->Value();
  params->r = args[offset + 3].As<Uint32>()->Value();
  params->p = args[offset + 4].As<Uint32>()->Value();
  params->maxmem = args[offset + 5]->IntegerValue(env->context()).ToChecked();

  // Without an output OpenSSL only checks the parameters and the memory
  // they need against maxmem.
  if (EVP_PBE_scrypt(nullptr, 0, nullptr, 0, params->N, params->r, params->p,
                     params->maxmem, nullptr, 0) != 1) {
    ERR_clear_error();
    THROW_ERR_CRYPTO_INVALID_SCRYPT_PARAMS(env);
    return Nothing<bool>();
  }

  params->length = args[offset + 6].As<Int32>()->Value();
  if (params->length < 0) {
    THROW_ERR_OUT_OF_RANGE(env, "length must be <= %d", INT_MAX);
    return Nothing<bool>();
  }

  return Just(true);
}

bool ScryptTraits::DeriveBits(Environment* env,
                              const ScryptConfig& params,
                              ByteSource* out) {
  ByteSource::Builder buf(params.length);

  // An empty password or salt reaches OpenSSL as a null pointer, which it
  // takes as empty.
  if (!EVP_PBE_scrypt(params.pass.data<char>(), params.pass.size(),
                      params.salt.data<unsigned char>(), params.salt.size(),
                      params.N, params.r, params.p, params.maxmem,
                      buf.data<unsigned char>(), params.length)) {
    return false;
  }
  *out = buf.release();
  return true;
}

}  // namespace crypto
}  // namespace vorn
