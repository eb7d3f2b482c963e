#include "crypto/crypto_rsa.h"

#include <openssl/rsa.h>

#include "vorn_allocator.h"

namespace vorn {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace crypto {

using RSAPointer = DeleteFnPtr<RSA, RSA_free>;

// ---- Key pairs -------------------------------------------------------------

EVPKeyCtxPointer RsaKeyGenTraits::Setup(RsaKeyPairGenConfig* params) {
  const RsaKeyPairParams& p = params->params;
  EVPKeyCtxPointer ctx(EVP_PKEY_CTX_new_id(
      p.variant == kKeyVariantRSA_PSS ? EVP_PKEY_RSA_PSS : EVP_PKEY_RSA,
      nullptr));

  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), p.modulus_bits) <= 0) {
    return EVPKeyCtxPointer();
  }

  // 65537 is OpenSSL's own default.
  if (p.exponent != 0x10001) {
    BignumPointer bn(BN_new());
    CHECK_NOT_NULL(bn.get());
    CHECK(BN_set_word(bn.get(), p.exponent));
    // The context takes the number over only on success.
    if (EVP_PKEY_CTX_set_rsa_keygen_pubexp(ctx.get(), bn.get()) <= 0)
      return EVPKeyCtxPointer();
    bn.release();
  }

  if (p.variant != kKeyVariantRSA_PSS) return ctx;

  if (p.md != nullptr &&
      EVP_PKEY_CTX_set_rsa_pss_keygen_md(ctx.get(), p.md) <= 0) {
    return EVPKeyCtxPointer();
  }

  // MGF1 follows the message hash unless told otherwise.
  const EVP_MD* mgf1_md = p.mgf1_md != nullptr ? p.mgf1_md : p.md;
  if (mgf1_md != nullptr &&
      EVP_PKEY_CTX_set_rsa_pss_keygen_mgf1_md(ctx.get(), mgf1_md) <= 0) {
    return EVPKeyCtxPointer();
  }

  // So does the salt length: the hash's size.
  int saltlen = p.saltlen;
  if (saltlen < 0 && p.md != nullptr) {
    int size = EVP_MD_get_size(p.md);
    if (size >= 0) saltlen = size;
  }
  if (saltlen >= 0 &&
      EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(ctx.get(), saltlen) <= 0) {
    return EVPKeyCtxPointer();
  }

  return ctx;
}

namespace {

// A digest argument that is a name, or undefined (none).
Maybe<bool> GetOptionalDigest(Environment* env,
                              Local<Value> value,
                              const char* message,
                              const EVP_MD** md) {
  if (value->IsUndefined()) return Just(true);
  CHECK(value->IsString());
  Utf8Value name(env->isolate(), value);
  *md = EVP_get_digestbyname(*name);
  if (*md == nullptr) {
    THROW_ERR_CRYPTO_INVALID_DIGEST(env, message, *name);
    return Nothing<bool>();
  }
  return Just(true);
}

}  // namespace

Maybe<bool> RsaKeyGenTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset,
    RsaKeyPairGenConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  CHECK(args[*offset]->IsUint32());      // variant
  CHECK(args[*offset + 1]->IsUint32());  // modulus bits
  CHECK(args[*offset + 2]->IsUint32());  // exponent

  RsaKeyPairParams* p = &params->params;
  p->variant =
      static_cast<RSAKeyVariant>(args[*offset].As<Uint32>()->Value());

  CHECK_IMPLIES(p->variant != kKeyVariantRSA_PSS, args.Length() == 10);
  CHECK_IMPLIES(p->variant == kKeyVariantRSA_PSS, args.Length() == 13);

  p->modulus_bits = args[*offset + 1].As<Uint32>()->Value();
  p->exponent = args[*offset + 2].As<Uint32>()->Value();

  *offset += 3;

  if (p->variant == kKeyVariantRSA_PSS) {
    if (GetOptionalDigest(env, args[*offset], "Invalid digest: %s", &p->md)
            .IsNothing() ||
        GetOptionalDigest(env, args[*offset + 1], "Invalid MGF1 digest: %s",
                          &p->mgf1_md)
            .IsNothing()) {
      return Nothing<bool>();
    }

    if (!args[*offset + 2]->IsUndefined()) {
      CHECK(args[*offset + 2]->IsInt32());
      p->saltlen = args[*offset + 2].As<Int32>()->Value();
      if (p->saltlen < 0) {
        THROW_ERR_OUT_OF_RANGE(env, "salt length is out of range");
        return Nothing<bool>();
      }
    }

    *offset += 3;
  }

  return Just(true);
}

// ---- Export ----------------------------------------------------------------

Maybe<bool> RSAKeyExportTraits::AdditionalConfig(
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    RSAKeyExportConfig* params) {
  CHECK(args[offset]->IsUint32());  // variant
  params->variant =
      static_cast<RSAKeyVariant>(args[offset].As<Uint32>()->Value());
  return Just(true);
}

WebCryptoKeyExportStatus RSAKeyExportTraits::DoExport(
    std::shared_ptr<KeyObjectData> key_data,
    WebCryptoKeyFormat format,
    const RSAKeyExportConfig& params,
    ByteSource* out) {
  CHECK_NE(key_data->GetKeyType(), kKeyTypeSecret);

  switch (format) {
    case kWebCryptoKeyFormatRaw:
    case kWebCryptoKeyFormatJWK:
      // Scripts export these forms themselves.
      return WebCryptoKeyExportStatus::FAILED;
    case kWebCryptoKeyFormatPKCS8:
    case kWebCryptoKeyFormatSPKI:
      return PKEY_DER_Export(key_data.get(), format, out);
    default:
      UNREACHABLE();
  }
}

// ---- OAEP ------------------------------------------------------------------

void RSACipherConfig::MemoryInfo(MemoryTracker* tracker) const {
  if (mode == kCryptoJobAsync)
    tracker->TrackFieldWithSize("label", label.size());
}

Maybe<bool> RSACipherTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    WebCryptoCipherMode cipher_mode,
    RSACipherConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  params->mode = mode;
  params->padding = RSA_PKCS1_OAEP_PADDING;

  CHECK(args[offset]->IsUint32());
  RSAKeyVariant variant =
      static_cast<RSAKeyVariant>(args[offset].As<Uint32>()->Value());
  if (variant != kKeyVariantRSA_OAEP) {
    THROW_ERR_CRYPTO_INVALID_KEYTYPE(env);
    return Nothing<bool>();
  }

  CHECK(args[offset + 1]->IsString());
  Utf8Value digest(env->isolate(), args[offset + 1]);
  params->digest = EVP_get_digestbyname(*digest);
  if (params->digest == nullptr) {
    THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *digest);
    return Nothing<bool>();
  }

  if (ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[offset + 2])) {
    ArrayBufferOrViewContents<char> label(args[offset + 2]);
    if (!label.CheckSizeInt32()) {
      THROW_ERR_OUT_OF_RANGE(env, "label is too big");
      return Nothing<bool>();
    }
    // Copied in both modes: OpenSSL takes its own copy only later.
    params->label = label.ToCopy();
  }

  return Just(true);
}

WebCryptoCipherStatus RSACipherTraits::DoCipher(
    Environment* env,
    std::shared_ptr<KeyObjectData> key_data,
    WebCryptoCipherMode cipher_mode,
    const RSACipherConfig& params,
    const ByteSource& in,
    ByteSource* out) {
  bool encrypt = cipher_mode == kWebCryptoCipherEncrypt;
  CHECK_EQ(key_data->GetKeyType(), encrypt ? kKeyTypePublic : kKeyTypePrivate);

  ManagedEVPPKey m_pkey = key_data->GetAsymmetricKey();
  Mutex::ScopedLock lock(*m_pkey.mutex());

  EVPKeyCtxPointer ctx(EVP_PKEY_CTX_new(m_pkey.get(), nullptr));
  if (!ctx) return WebCryptoCipherStatus::FAILED;
  if ((encrypt ? EVP_PKEY_encrypt_init(ctx.get())
               : EVP_PKEY_decrypt_init(ctx.get())) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), params.padding) <= 0) {
    return WebCryptoCipherStatus::FAILED;
  }

  if (params.digest != nullptr &&
      (EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), params.digest) <= 0 ||
       EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), params.digest) <= 0)) {
    return WebCryptoCipherStatus::FAILED;
  }

  if (!SetRsaOaepLabel(ctx.get(), params.label))
    return WebCryptoCipherStatus::FAILED;

  auto cipher = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
  size_t out_len = 0;
  if (cipher(ctx.get(), nullptr, &out_len, in.data<unsigned char>(),
             in.size()) <= 0) {
    return WebCryptoCipherStatus::FAILED;
  }

  ByteSource::Builder buf(out_len);
  if (cipher(ctx.get(), buf.data<unsigned char>(), &out_len,
             in.data<unsigned char>(), in.size()) <= 0) {
    return WebCryptoCipherStatus::FAILED;
  }

  *out = buf.release(out_len);
  return WebCryptoCipherStatus::OK;
}

// ---- JWK and details -------------------------------------------------------

namespace {

// The RSA numbers of a plain or PSS-restricted key; the caller holds the
// key's lock.
const RSA* GetRsa(const ManagedEVPPKey& m_pkey) {
  int type = EVP_PKEY_get_id(m_pkey.get());
  CHECK(type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS);
  const RSA* rsa = EVP_PKEY_get0_RSA(m_pkey.get());
  CHECK_NOT_NULL(rsa);
  return rsa;
}

}  // namespace

Maybe<bool> ExportJWKRsaKey(Environment* env,
                            std::shared_ptr<KeyObjectData> key,
                            Local<Object> target) {
  ManagedEVPPKey m_pkey = key->GetAsymmetricKey();
  Mutex::ScopedLock lock(*m_pkey.mutex());
  // A PSS key's restrictions have no JWK form; its numbers are plain RSA's.
  const RSA* rsa = GetRsa(m_pkey);

  const BIGNUM* n;
  const BIGNUM* e;
  const BIGNUM* d;
  const BIGNUM* p;
  const BIGNUM* q;
  const BIGNUM* dp;
  const BIGNUM* dq;
  const BIGNUM* qi;
  RSA_get0_key(rsa, &n, &e, &d);

  Local<v8::Context> context = env->context();
  if (target
          ->Set(context, OneByteString(env->isolate(), "kty"),
                OneByteString(env->isolate(), "RSA"))
          .IsNothing() ||
      SetEncodedValue(env, target, OneByteString(env->isolate(), "n"), n)
          .IsNothing() ||
      SetEncodedValue(env, target, OneByteString(env->isolate(), "e"), e)
          .IsNothing()) {
    return Nothing<bool>();
  }

  if (key->GetKeyType() == kKeyTypePrivate) {
    RSA_get0_factors(rsa, &p, &q);
    RSA_get0_crt_params(rsa, &dp, &dq, &qi);
    const struct {
      const char* name;
      const BIGNUM* value;
    } members[] = {{"d", d}, {"p", p}, {"q", q},
                   {"dp", dp}, {"dq", dq}, {"qi", qi}};
    for (const auto& member : members) {
      if (SetEncodedValue(env, target,
                          OneByteString(env->isolate(), member.name),
                          member.value)
              .IsNothing()) {
        return Nothing<bool>();
      }
    }
  }

  return Just(true);
}

namespace {

// The JWK member `name` when it is a string; false when it is not.
bool GetJwkString(Environment* env,
                  Local<Object> jwk,
                  const char* name,
                  Local<Value>* value) {
  return jwk->Get(env->context(), OneByteString(env->isolate(), name))
             .ToLocal(value) &&
         (*value)->IsString();
}

}  // namespace

std::shared_ptr<KeyObjectData> ImportJWKRsaKey(
    Environment* env,
    Local<Object> jwk,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset) {
  Local<Value> n_value;
  Local<Value> e_value;
  Local<Value> d_value;

  if (!GetJwkString(env, jwk, "n", &n_value) ||
      !GetJwkString(env, jwk, "e", &e_value) ||
      !jwk->Get(env->context(), OneByteString(env->isolate(), "d"))
           .ToLocal(&d_value) ||
      (!d_value->IsUndefined() && !d_value->IsString())) {
    if (!env->isolate()->IsExecutionTerminating())
      THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK RSA key");
    return std::shared_ptr<KeyObjectData>();
  }

  KeyType type = d_value->IsString() ? kKeyTypePrivate : kKeyTypePublic;

  RSAPointer rsa(RSA_new());
  CHECK(rsa);

  ByteSource n = ByteSource::FromEncodedString(env, n_value.As<String>());
  ByteSource e = ByteSource::FromEncodedString(env, e_value.As<String>());

  BignumPointer n_bn = n.ToBN();
  BignumPointer e_bn = e.ToBN();
  if (!n_bn || !e_bn || !RSA_set0_key(rsa.get(), n_bn.get(), e_bn.get(),
                                      nullptr)) {
    THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK RSA key");
    return std::shared_ptr<KeyObjectData>();
  }
  n_bn.release();
  e_bn.release();

  if (type == kKeyTypePrivate) {
    Local<Value> values[5];
    const char* names[] = {"p", "q", "dp", "dq", "qi"};
    for (size_t i = 0; i < arraysize(names); i++) {
      if (!GetJwkString(env, jwk, names[i], &values[i])) {
        if (!env->isolate()->IsExecutionTerminating())
          THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK RSA key");
        return std::shared_ptr<KeyObjectData>();
      }
    }

    BignumPointer d = ByteSource::FromEncodedString(env, d_value.As<String>())
                          .ToBN();
    BignumPointer nums[5];
    for (size_t i = 0; i < arraysize(nums); i++) {
      nums[i] =
          ByteSource::FromEncodedString(env, values[i].As<String>()).ToBN();
    }
    bool have_all = d != nullptr;
    for (const BignumPointer& num : nums) have_all = have_all && num;

    if (!have_all || !RSA_set0_key(rsa.get(), nullptr, nullptr, d.get())) {
      THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK RSA key");
      return std::shared_ptr<KeyObjectData>();
    }
    d.release();

    if (!RSA_set0_factors(rsa.get(), nums[0].get(), nums[1].get())) {
      THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK RSA key");
      return std::shared_ptr<KeyObjectData>();
    }
    nums[0].release();
    nums[1].release();

    if (!RSA_set0_crt_params(rsa.get(), nums[2].get(), nums[3].get(),
                             nums[4].get())) {
      THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK RSA key");
      return std::shared_ptr<KeyObjectData>();
    }
    nums[2].release();
    nums[3].release();
    nums[4].release();
  }

  EVPKeyPointer pkey(EVP_PKEY_new());
  CHECK(pkey);
  CHECK_EQ(EVP_PKEY_set1_RSA(pkey.get(), rsa.get()), 1);

  return KeyObjectData::CreateAsymmetric(type, ManagedEVPPKey(std::move(pkey)));
}

Maybe<bool> GetRsaKeyDetail(Environment* env,
                            std::shared_ptr<KeyObjectData> key,
                            Local<Object> target) {
  ManagedEVPPKey m_pkey = key->GetAsymmetricKey();
  Mutex::ScopedLock lock(*m_pkey.mutex());
  const RSA* rsa = GetRsa(m_pkey);
  int type = EVP_PKEY_get_id(m_pkey.get());

  const BIGNUM* n;
  const BIGNUM* e;
  RSA_get0_key(rsa, &n, &e, nullptr);

  Local<v8::Context> context = env->context();
  v8::Isolate* isolate = env->isolate();

  size_t modulus_length = BN_num_bytes(n) * CHAR_BIT;
  if (target
          ->Set(context, OneByteString(isolate, "modulusLength"),
                Number::New(isolate, static_cast<double>(modulus_length)))
          .IsNothing()) {
    return Nothing<bool>();
  }

  std::unique_ptr<BackingStore> public_exponent;
  {
    NoZeroFillScope no_zero_fill_scope(env);
    public_exponent =
        ArrayBuffer::NewBackingStore(isolate, BN_num_bytes(e));
  }
  CHECK_EQ(BN_bn2binpad(e,
                        static_cast<unsigned char*>(public_exponent->Data()),
                        public_exponent->ByteLength()),
           static_cast<int>(public_exponent->ByteLength()));

  if (target
          ->Set(context, OneByteString(isolate, "publicExponent"),
                ArrayBuffer::New(isolate, std::move(public_exponent)))
          .IsNothing()) {
    return Nothing<bool>();
  }

  if (type != EVP_PKEY_RSA_PSS) return Just(true);

  const RSA_PSS_PARAMS* params = RSA_get0_pss_params(rsa);
  if (params == nullptr) return Just(true);

  // Absent members take the defaults of RFC 8017: SHA-1, MGF1 over SHA-1,
  // 20 bytes of salt.
  int hash_nid = NID_sha1;
  int mgf_nid = NID_mgf1;
  int mgf1_hash_nid = NID_sha1;
  int64_t salt_length = 20;

  if (params->hashAlgorithm != nullptr)
    hash_nid = OBJ_obj2nid(params->hashAlgorithm->algorithm);

  if (target
          ->Set(context, OneByteString(isolate, "hashAlgorithm"),
                OneByteString(isolate, OBJ_nid2ln(hash_nid)))
          .IsNothing()) {
    return Nothing<bool>();
  }

  if (params->maskGenAlgorithm != nullptr) {
    mgf_nid = OBJ_obj2nid(params->maskGenAlgorithm->algorithm);
    if (mgf_nid == NID_mgf1 && params->maskHash != nullptr)
      mgf1_hash_nid = OBJ_obj2nid(params->maskHash->algorithm);
  }

  // Mask functions other than MGF1 have no hash to report.
  if (mgf_nid == NID_mgf1 &&
      target
          ->Set(context, OneByteString(isolate, "mgf1HashAlgorithm"),
                OneByteString(isolate, OBJ_nid2ln(mgf1_hash_nid)))
          .IsNothing()) {
    return Nothing<bool>();
  }

  if (params->saltLength != nullptr &&
      ASN1_INTEGER_get_int64(&salt_length, params->saltLength) != 1) {
    ThrowCryptoError(env, ERR_get_error(), "ASN1_INTEGER_get_int64 error");
    return Nothing<bool>();
  }

  if (target
          ->Set(context, OneByteString(isolate, "saltLength"),
                Number::New(isolate, static_cast<double>(salt_length)))
          .IsNothing()) {
    return Nothing<bool>();
  }

  return Just(true);
}

namespace RSAAlg {
void Initialize(Environment* env, Local<Object> target) {
  RsaKeyPairGenJob::Initialize(env, target);
  RSAKeyExportJob::Initialize(env, target);
  RSACipherJob::Initialize(env, target);

  DefineReadOnlyConstant(env, target, "kKeyVariantRSA_SSA_PKCS1_v1_5",
                         kKeyVariantRSA_SSA_PKCS1_v1_5);
  DefineReadOnlyConstant(env, target, "kKeyVariantRSA_PSS",
                         kKeyVariantRSA_PSS);
  DefineReadOnlyConstant(env, target, "kKeyVariantRSA_OAEP",
                         kKeyVariantRSA_OAEP);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  RsaKeyPairGenJob::RegisterExternalReferences(registry);
  RSAKeyExportJob::RegisterExternalReferences(registry);
  RSACipherJob::RegisterExternalReferences(registry);
}
}  // namespace RSAAlg

}  // namespace crypto
}  // namespace vorn
