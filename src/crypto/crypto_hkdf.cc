#include "crypto/crypto_hkdf.h"

#include <openssl/hmac.h>
#include <openssl/kdf.h>

namespace vorn {

using v8::FunctionCallbackInfo;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Value;

namespace crypto {

void HKDFConfig::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("key", key.get());
  if (mode == kCryptoJobAsync) {
    tracker->TrackFieldWithSize("salt", salt.size());
    tracker->TrackFieldWithSize("info", info.size());
  }
}

Maybe<bool> HKDFTraits::EncodeOutput(Environment* env,
                                     const HKDFConfig& params,
                                     ByteSource* out,
                                     Local<Value>* result) {
  return ArrayBufferResult(env, out, result);
}

Maybe<bool> HKDFTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    HKDFConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  params->mode = mode;

  CHECK(args[offset]->IsString());  // digest
  CHECK(args[offset + 1]->IsObject());  // key
  CHECK(ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[offset + 2]));
  CHECK(ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[offset + 3]));
  // Any number: the script admits 2^32, which no 32-bit length holds, and
  // every length past the HKDF limit fails below with a coded error.
  CHECK(args[offset + 4]->IsNumber());

  Utf8Value hash(env->isolate(), args[offset]);
  params->digest = EVP_get_digestbyname(*hash);
  if (params->digest == nullptr) {
    THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *hash);
    return Nothing<bool>();
  }

  params->key = KeyObjectHandle::FromValue(args[offset + 1]);
  if (!params->key) return Nothing<bool>();
  CHECK_EQ(params->key->GetKeyType(), kKeyTypeSecret);

  ArrayBufferOrViewContents<char> salt(args[offset + 2]);
  ArrayBufferOrViewContents<char> info(args[offset + 3]);
  if (!salt.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "salt is too big");
    return Nothing<bool>();
  }
  if (!info.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "info is too big");
    return Nothing<bool>();
  }
  params->salt = mode == kCryptoJobAsync ? salt.ToCopy() : salt.ToByteSource();
  params->info = mode == kCryptoJobAsync ? info.ToCopy() : info.ToByteSource();

  double length = args[offset + 4].As<v8::Number>()->Value();
  double max_length = 255.0 * EVP_MD_get_size(params->digest);
  if (!(length >= 0 && length <= max_length)) {
    THROW_ERR_CRYPTO_INVALID_KEYLEN(env, "Invalid key length");
    return Nothing<bool>();
  }
  params->length = static_cast<size_t>(length);

  return Just(true);
}

bool HKDFTraits::DeriveBits(Environment* env,
                            const HKDFConfig& params,
                            ByteSource* out) {
  EVPKeyCtxPointer ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  if (!ctx || !EVP_PKEY_derive_init(ctx.get()) ||
      !EVP_PKEY_CTX_set_hkdf_md(ctx.get(), params.digest) ||
      !EVP_PKEY_CTX_add1_hkdf_info(ctx.get(),
                                   params.info.data<unsigned char>(),
                                   params.info.size())) {
    return false;
  }

  // The extract step is done here: OpenSSL refuses an empty salt, which
  // RFC 5869 reads as a digest-sized run of zeros.
  static const unsigned char default_salt[EVP_MAX_MD_SIZE] = {0};
  const unsigned char* salt = params.salt.data<unsigned char>();
  size_t salt_len = params.salt.size();
  if (salt_len == 0) {
    salt = default_salt;
    salt_len = EVP_MD_get_size(params.digest);
  }

  unsigned char pseudorandom_key[EVP_MAX_MD_SIZE];
  unsigned int prk_len = sizeof(pseudorandom_key);
  const char* ikm = params.key->GetSymmetricKey();
  size_t ikm_len = params.key->GetSymmetricKeySize();
  static const unsigned char empty[1] = {0};
  if (HMAC(params.digest, salt, static_cast<int>(salt_len),
           ikm_len == 0 ? empty : reinterpret_cast<const unsigned char*>(ikm),
           ikm_len, pseudorandom_key, &prk_len) == nullptr) {
    return false;
  }
  bool ok =
      EVP_PKEY_CTX_set_hkdf_mode(ctx.get(),
                                 EVP_PKEY_HKDEF_MODE_EXPAND_ONLY) &&
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), pseudorandom_key, prk_len);
  OPENSSL_cleanse(pseudorandom_key, sizeof(pseudorandom_key));
  if (!ok) return false;

  size_t length = params.length;
  ByteSource::Builder buf(length);
  if (length > 0 &&
      EVP_PKEY_derive(ctx.get(), buf.data<unsigned char>(), &length) <= 0) {
    return false;
  }
  *out = buf.release();
  return true;
}

}  // namespace crypto
}  // namespace vorn
