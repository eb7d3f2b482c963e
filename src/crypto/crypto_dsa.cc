#include "crypto/crypto_dsa.h"

#include <openssl/dsa.h>

namespace vorn {

using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Number;
using v8::Object;
using v8::Uint32;
using v8::Value;

namespace crypto {

EVPKeyCtxPointer DsaKeyGenTraits::Setup(DsaKeyPairGenConfig* params) {
  EVPKeyCtxPointer param_ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr));
  EVP_PKEY* raw_params = nullptr;

  if (!param_ctx || EVP_PKEY_paramgen_init(param_ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_dsa_paramgen_bits(param_ctx.get(),
                                         params->params.modulus_bits) <= 0) {
    return EVPKeyCtxPointer();
  }

  if (params->params.divisor_bits != -1 &&
      EVP_PKEY_CTX_set_dsa_paramgen_q_bits(param_ctx.get(),
                                           params->params.divisor_bits) <= 0) {
    return EVPKeyCtxPointer();
  }

  // Every pair gets its own domain parameters.
  if (EVP_PKEY_paramgen(param_ctx.get(), &raw_params) <= 0) {
    EVP_PKEY_free(raw_params);
    return EVPKeyCtxPointer();
  }
  EVPKeyPointer key_params(raw_params);

  EVPKeyCtxPointer key_ctx(EVP_PKEY_CTX_new(key_params.get(), nullptr));
  if (!key_ctx || EVP_PKEY_keygen_init(key_ctx.get()) <= 0)
    return EVPKeyCtxPointer();
  return key_ctx;
}

Maybe<bool> DsaKeyGenTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset,
    DsaKeyPairGenConfig* params) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[*offset]->IsUint32());     // modulus bits
  CHECK(args[*offset + 1]->IsInt32());  // divisor bits

  params->params.modulus_bits = args[*offset].As<Uint32>()->Value();
  params->params.divisor_bits = args[*offset + 1].As<Int32>()->Value();
  if (params->params.divisor_bits < -1) {
    THROW_ERR_OUT_OF_RANGE(env, "invalid value for divisor_bits");
    return Nothing<bool>();
  }

  *offset += 2;
  return Just(true);
}

Maybe<bool> DSAKeyExportTraits::AdditionalConfig(
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    DSAKeyExportConfig* params) {
  return Just(true);
}

WebCryptoKeyExportStatus DSAKeyExportTraits::DoExport(
    std::shared_ptr<KeyObjectData> key_data,
    WebCryptoKeyFormat format,
    const DSAKeyExportConfig& params,
    ByteSource* out) {
  CHECK_NE(key_data->GetKeyType(), kKeyTypeSecret);

  switch (format) {
    case kWebCryptoKeyFormatRaw:
      return WebCryptoKeyExportStatus::FAILED;
    case kWebCryptoKeyFormatPKCS8:
    case kWebCryptoKeyFormatSPKI:
      return PKEY_DER_Export(key_data.get(), format, out);
    default:
      UNREACHABLE();
  }
}

Maybe<bool> GetDsaKeyDetail(Environment* env,
                            std::shared_ptr<KeyObjectData> key,
                            Local<Object> target) {
  ManagedEVPPKey m_pkey = key->GetAsymmetricKey();
  Mutex::ScopedLock lock(*m_pkey.mutex());
  CHECK_EQ(EVP_PKEY_get_id(m_pkey.get()), EVP_PKEY_DSA);

  const DSA* dsa = EVP_PKEY_get0_DSA(m_pkey.get());
  CHECK_NOT_NULL(dsa);

  const BIGNUM* p;
  const BIGNUM* q;
  DSA_get0_pqg(dsa, &p, &q, nullptr);

  // Whole bytes: a size that is no multiple of 8 is reported rounded up.
  size_t modulus_length = BN_num_bytes(p) * CHAR_BIT;
  size_t divisor_length = BN_num_bytes(q) * CHAR_BIT;

  v8::Isolate* isolate = env->isolate();
  if (target
          ->Set(env->context(), OneByteString(isolate, "modulusLength"),
                Number::New(isolate, static_cast<double>(modulus_length)))
          .IsNothing() ||
      target
          ->Set(env->context(), OneByteString(isolate, "divisorLength"),
                Number::New(isolate, static_cast<double>(divisor_length)))
          .IsNothing()) {
    return Nothing<bool>();
  }
  return Just(true);
}

namespace DSAAlg {
void Initialize(Environment* env, Local<Object> target) {
  DsaKeyPairGenJob::Initialize(env, target);
  DSAKeyExportJob::Initialize(env, target);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  DsaKeyPairGenJob::RegisterExternalReferences(registry);
  DSAKeyExportJob::RegisterExternalReferences(registry);
}
}  // namespace DSAAlg

}  // namespace crypto
}  // namespace vorn
