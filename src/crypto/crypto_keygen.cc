#include "crypto/crypto_keygen.h"

namespace vorn {

using v8::Array;
using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Object;
using v8::Uint32;
using v8::Value;

namespace crypto {

// The private reader marks a failure (its exception pending) with a format
// of -1.
Maybe<bool> GetKeyPairEncodingsFromJs(
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset,
    AsymmetricKeyEncodingConfig* public_key_encoding,
    PrivateKeyEncodingConfig* private_key_encoding) {
  *public_key_encoding = ManagedEVPPKey::GetPublicKeyEncodingFromJs(
      args, offset, kKeyContextGenerate);
  *private_key_encoding = ManagedEVPPKey::GetPrivateKeyEncodingFromJs(
      args, offset, kKeyContextGenerate);
  if (static_cast<int>(private_key_encoding->format_) == -1)
    return Nothing<bool>();
  return Just(true);
}

KeyGenJobStatus GenerateKeyPair(EVPKeyCtxPointer ctx, ManagedEVPPKey* key) {
  if (!ctx) return KeyGenJobStatus::FAILED;
  EVP_PKEY* pkey = nullptr;
  // 0 and negative results (-2: not supported) are failures alike.
  if (EVP_PKEY_keygen(ctx.get(), &pkey) != 1) {
    EVP_PKEY_free(pkey);
    return KeyGenJobStatus::FAILED;
  }
  *key = ManagedEVPPKey(EVPKeyPointer(pkey));
  return KeyGenJobStatus::OK;
}

Maybe<bool> EncodeKeyPair(Environment* env,
                          const ManagedEVPPKey& key,
                          const AsymmetricKeyEncodingConfig& public_enc,
                          const PrivateKeyEncodingConfig& private_enc,
                          Local<Value>* result) {
  Local<Value> keys[2];
  if (ManagedEVPPKey::ToEncodedPublicKey(env, key, public_enc, &keys[0])
          .IsNothing() ||
      ManagedEVPPKey::ToEncodedPrivateKey(env, key, private_enc, &keys[1])
          .IsNothing()) {
    return Nothing<bool>();
  }
  *result = Array::New(env->isolate(), keys, arraysize(keys));
  return Just(true);
}

// ---- Curve keys by OpenSSL key type ---------------------------------------

Maybe<bool> NidKeyPairGenTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset,
    NidKeyPairGenConfig* params) {
  CHECK(args[*offset]->IsInt32());
  params->params.id = args[*offset].As<Int32>()->Value();
  *offset += 1;
  return Just(true);
}

EVPKeyCtxPointer NidKeyPairGenTraits::Setup(NidKeyPairGenConfig* params) {
  EVPKeyCtxPointer ctx(EVP_PKEY_CTX_new_id(params->params.id, nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0) return EVPKeyCtxPointer();
  return ctx;
}

// ---- Secret keys -----------------------------------------------------------

void SecretKeyGenConfig::MemoryInfo(MemoryTracker* tracker) const {
  if (out != nullptr) tracker->TrackFieldWithSize("out", length);
}

Maybe<bool> SecretKeyGenTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset,
    SecretKeyGenConfig* params) {
  CHECK(args[*offset]->IsUint32());
  // Bits to whole bytes, rounding down.
  params->length = args[*offset].As<Uint32>()->Value() >> 3;
  *offset += 1;
  return Just(true);
}

KeyGenJobStatus SecretKeyGenTraits::DoKeyGen(Environment* env,
                                             SecretKeyGenConfig* params) {
  CHECK_LE(params->length, static_cast<size_t>(INT_MAX));
  params->out = MallocOpenSSL<char>(params->length);
  if (!CSPRNG(params->out, params->length)) {
    OPENSSL_clear_free(params->out, params->length);
    params->out = nullptr;
    params->length = 0;
    return KeyGenJobStatus::FAILED;
  }
  return KeyGenJobStatus::OK;
}

Maybe<bool> SecretKeyGenTraits::EncodeKey(Environment* env,
                                          SecretKeyGenConfig* params,
                                          Local<Value>* result) {
  ByteSource out = ByteSource::Allocated(params->out, params->length);
  params->out = nullptr;
  params->length = 0;
  std::shared_ptr<KeyObjectData> data =
      KeyObjectData::CreateSecret(std::move(out));
  Local<Object> handle;
  if (!KeyObjectHandle::Create(env, data).ToLocal(&handle))
    return Nothing<bool>();
  *result = handle;
  return Just(true);
}

namespace Keygen {
void Initialize(Environment* env, Local<Object> target) {
  NidKeyPairGenJob::Initialize(env, target);
  SecretKeyGenJob::Initialize(env, target);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  NidKeyPairGenJob::RegisterExternalReferences(registry);
  SecretKeyGenJob::RegisterExternalReferences(registry);
}
}  // namespace Keygen

}  // namespace crypto
}  // namespace vorn
