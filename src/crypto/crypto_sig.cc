#include "crypto/crypto_sig.h"

#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>

#include "vorn_allocator.h"

namespace vorn {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Boolean;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Object;
using v8::Uint32;
using v8::Value;

namespace crypto {

using ECDSASigPointer = DeleteFnPtr<ECDSA_SIG, ECDSA_SIG_free>;

namespace {

bool ApplyRSAOptions(const ManagedEVPPKey& pkey,
                     EVP_PKEY_CTX* pkctx,
                     int padding,
                     const Maybe<int>& salt_len) {
  int id = EVP_PKEY_get_id(pkey.get());
  if (id != EVP_PKEY_RSA && id != EVP_PKEY_RSA2 && id != EVP_PKEY_RSA_PSS)
    return true;
  if (EVP_PKEY_CTX_set_rsa_padding(pkctx, padding) <= 0) return false;
  // Negative salt lengths are OpenSSL's special values; they pass as given.
  if (padding == RSA_PKCS1_PSS_PADDING && salt_len.IsJust() &&
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pkctx, salt_len.FromJust()) <= 0) {
    return false;
  }
  return true;
}

int GetDefaultSignPadding(const ManagedEVPPKey& pkey) {
  return EVP_PKEY_get_id(pkey.get()) == EVP_PKEY_RSA_PSS
             ? RSA_PKCS1_PSS_PADDING
             : RSA_PKCS1_PADDING;
}

bool UsesDSASignature(const ManagedEVPPKey& pkey) {
  int id = EVP_PKEY_get_id(pkey.get());
  return id == EVP_PKEY_DSA || id == EVP_PKEY_EC;
}

// FIPS 186-4 allows only these (L, N) pairs for DSA.
bool ValidateDSAParameters(EVP_PKEY* key) {
  if (EVP_default_properties_is_fips_enabled(nullptr) &&
      EVP_PKEY_get_base_id(key) == EVP_PKEY_DSA) {
    const DSA* dsa = EVP_PKEY_get0_DSA(key);
    const BIGNUM* p;
    const BIGNUM* q;
    DSA_get0_pqg(dsa, &p, &q, nullptr);
    int L = BN_num_bits(p);
    int N = BN_num_bits(q);
    return (L == 1024 && N == 160) || (L == 2048 && N == 224) ||
           (L == 2048 && N == 256) || (L == 3072 && N == 256);
  }
  return true;
}

void CheckThrow(Environment* env, SignBase::Error error) {
  HandleScope scope(env->isolate());

  switch (error) {
    case SignBase::Error::kSignErrorUnknownDigest:
      return THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest");

    case SignBase::Error::kSignErrorNotInitialised:
      return THROW_ERR_CRYPTO_INVALID_STATE(env, "Not initialised");

    case SignBase::Error::kSignErrorMalformedSignature:
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Malformed signature");

    case SignBase::Error::kSignErrorInit:
    case SignBase::Error::kSignErrorUpdate:
    case SignBase::Error::kSignErrorPrivateKey:
    case SignBase::Error::kSignErrorPublicKey: {
      unsigned long err = ERR_get_error();  // NOLINT(runtime/int)
      if (err) return ThrowCryptoError(env, err);
      switch (error) {
        case SignBase::Error::kSignErrorInit:
          return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                                   "EVP_SignInit_ex failed");
        case SignBase::Error::kSignErrorUpdate:
          return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                                   "EVP_SignUpdate failed");
        case SignBase::Error::kSignErrorPrivateKey:
          return THROW_ERR_CRYPTO_OPERATION_FAILED(
              env, "PEM_read_bio_PrivateKey failed");
        case SignBase::Error::kSignErrorPublicKey:
          return THROW_ERR_CRYPTO_OPERATION_FAILED(
              env, "PEM_read_bio_PUBKEY failed");
        default:
          UNREACHABLE();
      }
    }

    case SignBase::Error::kSignErrorNone:
      return;
  }
}

}  // namespace

unsigned int GetBytesOfRS(const ManagedEVPPKey& pkey) {
  int bits;
  int base_id = EVP_PKEY_get_base_id(pkey.get());

  if (base_id == EVP_PKEY_DSA) {
    const DSA* dsa_key = EVP_PKEY_get0_DSA(pkey.get());
    // Both r and s are computed mod q, so their max size is that of q.
    bits = BN_num_bits(DSA_get0_q(dsa_key));
  } else if (base_id == EVP_PKEY_EC) {
    const EC_KEY* ec_key = EVP_PKEY_get0_EC_KEY(pkey.get());
    const EC_GROUP* ec_group = EC_KEY_get0_group(ec_key);
    bits = EC_GROUP_order_bits(ec_group);
  } else {
    return kNoDsaSignature;
  }

  return (bits + 7) / 8;
}

bool ConvertDERToP1363(const unsigned char* der,
                       size_t der_len,
                       unsigned char* out,
                       size_t n) {
  ECDSASigPointer asn1_sig(
      d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(der_len)));  // NOLINT
  if (!asn1_sig) return false;

  const BIGNUM* pr = ECDSA_SIG_get0_r(asn1_sig.get());
  const BIGNUM* ps = ECDSA_SIG_get0_s(asn1_sig.get());

  return BN_bn2binpad(pr, out, static_cast<int>(n)) > 0 &&
         BN_bn2binpad(ps, out + n, static_cast<int>(n)) > 0;
}

ByteSource ConvertSignatureToDER(const ManagedEVPPKey& pkey,
                                 ByteSource&& sig) {
  unsigned int n = GetBytesOfRS(pkey);
  if (n == kNoDsaSignature) return std::move(sig);

  const unsigned char* sig_data = sig.data<unsigned char>();

  if (sig.size() != 2 * n) return ByteSource();

  ECDSASigPointer asn1_sig(ECDSA_SIG_new());
  CHECK(asn1_sig);
  BIGNUM* r = BN_new();
  CHECK_NOT_NULL(r);
  BIGNUM* s = BN_new();
  CHECK_NOT_NULL(s);
  CHECK_EQ(r, BN_bin2bn(sig_data, n, r));
  CHECK_EQ(s, BN_bin2bn(sig_data + n, n, s));
  CHECK_EQ(1, ECDSA_SIG_set0(asn1_sig.get(), r, s));

  unsigned char* data = nullptr;
  int len = i2d_ECDSA_SIG(asn1_sig.get(), &data);

  if (len <= 0) return ByteSource();

  CHECK_NOT_NULL(data);

  return ByteSource::Allocated(data, len);
}

// ---- Streaming -------------------------------------------------------------

SignBase::SignBase(Environment* env, Local<Object> wrap)
    : BaseObject(env, wrap) {}

void SignBase::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("mdctx", mdctx_ ? kSizeOf_EVP_MD_CTX : 0);
}

SignBase::Error SignBase::Init(const char* sign_type) {
  CHECK_NULL(mdctx_);
  // Historical name of SHA-1 for DSA signatures.
  if (strcmp(sign_type, "dss1") == 0 || strcmp(sign_type, "DSS1") == 0)
    sign_type = "SHA1";
  const EVP_MD* md = EVP_get_digestbyname(sign_type);
  if (md == nullptr) return kSignErrorUnknownDigest;

  mdctx_.reset(EVP_MD_CTX_new());
  if (!mdctx_ || !EVP_DigestInit_ex(mdctx_.get(), md, nullptr)) {
    mdctx_.reset();
    return kSignErrorInit;
  }

  return kSignErrorNone;
}

SignBase::Error SignBase::Update(const char* data, size_t len) {
  if (mdctx_ == nullptr) return kSignErrorNotInitialised;
  if (!EVP_DigestUpdate(mdctx_.get(), data, len)) return kSignErrorUpdate;
  return kSignErrorNone;
}

Sign::Sign(Environment* env, Local<Object> wrap) : SignBase(env, wrap) {
  MakeWeak();
}

void Sign::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);

  t->InstanceTemplate()->SetInternalFieldCount(SignBase::kInternalFieldCount);
  t->Inherit(BaseObject::GetConstructorTemplate(env));

  SetProtoMethod(isolate, t, "init", SignInit);
  SetProtoMethod(isolate, t, "update", SignUpdate);
  SetProtoMethod(isolate, t, "sign", SignFinal);

  SetConstructorFunction(context, target, "Sign", t);

  SignJob::Initialize(env, target);

  constexpr int kSignJobModeSign = SignJobMode::kSignJobModeSign;
  constexpr int kSignJobModeVerify = SignJobMode::kSignJobModeVerify;

  DefineReadOnlyConstant(env, target, "kSignJobModeSign", kSignJobModeSign);
  DefineReadOnlyConstant(env, target, "kSignJobModeVerify",
                         kSignJobModeVerify);
  DefineReadOnlyConstant(env, target, "kSigEncDER", kSigEncDER);
  DefineReadOnlyConstant(env, target, "kSigEncP1363", kSigEncP1363);
  DefineReadOnlyConstant(env, target, "RSA_PKCS1_PSS_PADDING",
                         RSA_PKCS1_PSS_PADDING);
}

void Sign::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(SignInit);
  registry->Register(SignUpdate);
  registry->Register(SignFinal);
  SignJob::RegisterExternalReferences(registry);
}

void Sign::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  new Sign(env, args.This());
}

void Sign::SignInit(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Sign* sign;
  ASSIGN_OR_RETURN_UNWRAP(&sign, args.Holder());

  CHECK(args[0]->IsString());
  const Utf8Value sign_type(args.GetIsolate(), args[0]);
  CheckThrow(env, sign->Init(*sign_type));
}

namespace {

template <typename T>
void UpdateSignature(const FunctionCallbackInfo<Value>& args) {
  Decode<T>(args,
            [](T* sign, const FunctionCallbackInfo<Value>& args,
               const char* data, size_t size) {
              Environment* env = Environment::GetCurrent(args);
              if (UNLIKELY(size > kMaxBufferLength))
                return THROW_ERR_OUT_OF_RANGE(env, "data is too long");
              CheckThrow(env, sign->Update(data, size));
            });
}

// padding (undefined: the key's default) and salt length (undefined: none)
// at args[offset] and the one after.
void GetPaddingAndSaltLength(const FunctionCallbackInfo<Value>& args,
                             unsigned int offset,
                             const ManagedEVPPKey& key,
                             int* padding,
                             Maybe<int>* salt_len) {
  *padding = GetDefaultSignPadding(key);
  if (!args[offset]->IsUndefined()) {
    CHECK(args[offset]->IsInt32());
    *padding = args[offset].As<Int32>()->Value();
  }
  *salt_len = Nothing<int>();
  if (!args[offset + 1]->IsUndefined()) {
    CHECK(args[offset + 1]->IsInt32());
    *salt_len = Just<int>(args[offset + 1].As<Int32>()->Value());
  }
}

}  // namespace

void Sign::SignUpdate(const FunctionCallbackInfo<Value>& args) {
  UpdateSignature<Sign>(args);
}

Sign::SignResult Sign::SignFinal(const ManagedEVPPKey& pkey,
                                 int padding,
                                 const Maybe<int>& salt_len,
                                 DSASigEnc dsa_sig_enc) {
  if (!mdctx_) return SignResult(kSignErrorNotInitialised);

  // Whatever happens next, this object has no digest context any more.
  EVPMDCtxPointer mdctx = std::move(mdctx_);

  if (!ValidateDSAParameters(pkey.get()))
    return SignResult(kSignErrorPrivateKey);

  unsigned char m[EVP_MAX_MD_SIZE];
  unsigned int m_len;
  if (!EVP_DigestFinal_ex(mdctx.get(), m, &m_len))
    return SignResult(kSignErrorPrivateKey);

  int signed_sig_len = EVP_PKEY_get_size(pkey.get());
  CHECK_GE(signed_sig_len, 0);
  size_t sig_len = static_cast<size_t>(signed_sig_len);
  Isolate* isolate = env()->isolate();
  std::unique_ptr<BackingStore> sig;
  {
    NoZeroFillScope no_zero_fill_scope(env());
    sig = ArrayBuffer::NewBackingStore(isolate, sig_len);
  }

  EVPKeyCtxPointer pkctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  if (!pkctx || EVP_PKEY_sign_init(pkctx.get()) <= 0 ||
      !ApplyRSAOptions(pkey, pkctx.get(), padding, salt_len) ||
      EVP_PKEY_CTX_set_signature_md(pkctx.get(), EVP_MD_CTX_md(mdctx.get())) <=
          0 ||
      EVP_PKEY_sign(pkctx.get(), static_cast<unsigned char*>(sig->Data()),
                    &sig_len, m, m_len) <= 0) {
    return SignResult(kSignErrorPrivateKey);
  }

  CHECK_LE(sig_len, sig->ByteLength());
  if (sig_len == 0) {
    sig = ArrayBuffer::NewBackingStore(isolate, 0);
  } else if (sig_len != sig->ByteLength()) {
    sig = BackingStore::Reallocate(isolate, std::move(sig), sig_len);
  }

  if (dsa_sig_enc == kSigEncP1363 && UsesDSASignature(pkey)) {
    unsigned int n = GetBytesOfRS(pkey);
    std::unique_ptr<BackingStore> p1363;
    {
      NoZeroFillScope no_zero_fill_scope(env());
      p1363 = ArrayBuffer::NewBackingStore(isolate, 2 * n);
    }
    // The caller asked for P1363: a signature that cannot be re-encoded is
    // a failure, never DER handed back in its place.
    if (!ConvertDERToP1363(static_cast<unsigned char*>(sig->Data()),
                           sig->ByteLength(),
                           static_cast<unsigned char*>(p1363->Data()), n)) {
      return SignResult(kSignErrorPrivateKey);
    }
    sig = std::move(p1363);
  }

  return SignResult(kSignErrorNone, std::move(sig));
}

void Sign::SignFinal(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Sign* sign;
  ASSIGN_OR_RETURN_UNWRAP(&sign, args.Holder());

  ClearErrorOnReturn clear_error_on_return;

  unsigned int offset = 0;
  ManagedEVPPKey key = ManagedEVPPKey::GetPrivateKeyFromJs(args, &offset, true);
  if (!key) return;

  int padding;
  Maybe<int> salt_len = Nothing<int>();
  GetPaddingAndSaltLength(args, offset, key, &padding, &salt_len);

  CHECK(args[offset + 2]->IsInt32());
  DSASigEnc dsa_sig_enc =
      static_cast<DSASigEnc>(args[offset + 2].As<Int32>()->Value());

  SignResult ret = sign->SignFinal(key, padding, salt_len, dsa_sig_enc);

  if (ret.error != kSignErrorNone) return CheckThrow(env, ret.error);

  Local<ArrayBuffer> ab =
      ArrayBuffer::New(env->isolate(), std::move(ret.signature));
  Local<Object> buffer;
  if (Buffer::New(env, ab, 0, ab->ByteLength()).ToLocal(&buffer))
    args.GetReturnValue().Set(buffer);
}

Verify::Verify(Environment* env, Local<Object> wrap) : SignBase(env, wrap) {
  MakeWeak();
}

void Verify::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);

  t->InstanceTemplate()->SetInternalFieldCount(SignBase::kInternalFieldCount);
  t->Inherit(BaseObject::GetConstructorTemplate(env));

  SetProtoMethod(isolate, t, "init", VerifyInit);
  SetProtoMethod(isolate, t, "update", VerifyUpdate);
  SetProtoMethod(isolate, t, "verify", VerifyFinal);

  SetConstructorFunction(context, target, "Verify", t);
}

void Verify::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(VerifyInit);
  registry->Register(VerifyUpdate);
  registry->Register(VerifyFinal);
}

void Verify::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  new Verify(env, args.This());
}

void Verify::VerifyInit(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Verify* verify;
  ASSIGN_OR_RETURN_UNWRAP(&verify, args.Holder());

  CHECK(args[0]->IsString());
  const Utf8Value verify_type(args.GetIsolate(), args[0]);
  CheckThrow(env, verify->Init(*verify_type));
}

void Verify::VerifyUpdate(const FunctionCallbackInfo<Value>& args) {
  UpdateSignature<Verify>(args);
}

SignBase::Error Verify::VerifyFinal(const ManagedEVPPKey& pkey,
                                    const ByteSource& sig,
                                    int padding,
                                    const Maybe<int>& saltlen,
                                    bool* verify_result) {
  if (!mdctx_) return kSignErrorNotInitialised;

  *verify_result = false;
  EVPMDCtxPointer mdctx = std::move(mdctx_);

  unsigned char m[EVP_MAX_MD_SIZE];
  unsigned int m_len;
  if (!EVP_DigestFinal_ex(mdctx.get(), m, &m_len)) return kSignErrorPublicKey;

  // A signature that does not match or cannot be decoded is no error.
  EVPKeyCtxPointer pkctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  if (pkctx && EVP_PKEY_verify_init(pkctx.get()) > 0 &&
      ApplyRSAOptions(pkey, pkctx.get(), padding, saltlen) &&
      EVP_PKEY_CTX_set_signature_md(pkctx.get(), EVP_MD_CTX_md(mdctx.get())) >
          0) {
    const unsigned char* s = sig.data<unsigned char>();
    const int r = EVP_PKEY_verify(pkctx.get(), s, sig.size(), m, m_len);
    *verify_result = r == 1;
  }

  return kSignErrorNone;
}

void Verify::VerifyFinal(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ClearErrorOnReturn clear_error_on_return;

  Verify* verify;
  ASSIGN_OR_RETURN_UNWRAP(&verify, args.Holder());

  unsigned int offset = 0;
  ManagedEVPPKey pkey =
      ManagedEVPPKey::GetPublicOrPrivateKeyFromJs(args, &offset);
  if (!pkey) return;

  ArrayBufferOrViewContents<char> hbuf(args[offset]);
  if (UNLIKELY(!hbuf.CheckSizeInt32()))
    return THROW_ERR_OUT_OF_RANGE(env, "buffer is too big");

  int padding;
  Maybe<int> salt_len = Nothing<int>();
  GetPaddingAndSaltLength(args, offset + 1, pkey, &padding, &salt_len);

  CHECK(args[offset + 3]->IsInt32());
  DSASigEnc dsa_sig_enc =
      static_cast<DSASigEnc>(args[offset + 3].As<Int32>()->Value());

  ByteSource signature = hbuf.ToByteSource();
  if (dsa_sig_enc == kSigEncP1363 && UsesDSASignature(pkey)) {
    signature = ConvertSignatureToDER(pkey, hbuf.ToByteSource());
    if (signature.data() == nullptr)
      return CheckThrow(env, Error::kSignErrorMalformedSignature);
  }

  bool verify_result;
  Error err = verify->VerifyFinal(pkey, signature, padding, salt_len,
                                  &verify_result);
  if (err != kSignErrorNone) return CheckThrow(env, err);
  args.GetReturnValue().Set(verify_result);
}

// ---- One-shot job ----------------------------------------------------------

void SignConfiguration::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("key", key);
  if (job_mode == kCryptoJobAsync) {
    tracker->TrackFieldWithSize("data", data.size());
    tracker->TrackFieldWithSize("signature", signature.size());
  }
}

Maybe<bool> SignTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    SignConfiguration* params) {
  ClearErrorOnReturn clear_error_on_return;
  Environment* env = Environment::GetCurrent(args);

  params->job_mode = mode;

  CHECK(args[offset]->IsUint32());  // Sign Mode

  params->mode =
      static_cast<SignJobMode>(args[offset].As<Uint32>()->Value());

  unsigned int key_offset = offset + 1;
  if (params->mode == kSignJobModeVerify) {
    params->key = ManagedEVPPKey::GetPublicOrPrivateKeyFromJs(args, &key_offset);
  } else {
    params->key = ManagedEVPPKey::GetPrivateKeyFromJs(args, &key_offset, true);
  }
  if (!params->key) return Nothing<bool>();

  ArrayBufferOrViewContents<char> data(args[offset + 5]);
  if (UNLIKELY(!data.CheckSizeInt32())) {
    THROW_ERR_OUT_OF_RANGE(env, "data is too big");
    return Nothing<bool>();
  }
  params->data = mode == kCryptoJobAsync ? data.ToCopy() : data.ToByteSource();

  if (args[offset + 6]->IsString()) {
    Utf8Value digest(env->isolate(), args[offset + 6]);
    params->digest = EVP_get_digestbyname(*digest);
    if (params->digest == nullptr) {
      THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *digest);
      return Nothing<bool>();
    }
  }

  if (args[offset + 7]->IsInt32()) {  // Salt length
    params->flags |= SignConfiguration::kHasSaltLength;
    params->salt_length = args[offset + 7].As<Int32>()->Value();
  }
  if (args[offset + 8]->IsUint32()) {  // Padding
    params->flags |= SignConfiguration::kHasPadding;
    params->padding = args[offset + 8].As<Uint32>()->Value();
  }

  if (args[offset + 9]->IsUint32()) {  // DSA Encoding
    uint32_t dsa_encoding = args[offset + 9].As<Uint32>()->Value();
    if (dsa_encoding != kSigEncDER && dsa_encoding != kSigEncP1363) {
      THROW_ERR_OUT_OF_RANGE(env, "invalid signature encoding");
      return Nothing<bool>();
    }
    params->dsa_encoding = static_cast<DSASigEnc>(dsa_encoding);
  }

  if (params->mode == kSignJobModeVerify) {
    ArrayBufferOrViewContents<char> signature(args[offset + 10]);
    if (UNLIKELY(!signature.CheckSizeInt32())) {
      THROW_ERR_OUT_OF_RANGE(env, "signature is too big");
      return Nothing<bool>();
    }
    // The signature is stored as DER; a malformed P1363 one becomes empty
    // and simply fails to verify.
    Mutex::ScopedLock lock(*params->key.mutex());
    if (UsesDSASignature(params->key) &&
        params->dsa_encoding == kSigEncP1363) {
      params->signature =
          ConvertSignatureToDER(params->key, signature.ToByteSource());
    } else {
      params->signature = mode == kCryptoJobAsync ? signature.ToCopy()
                                                  : signature.ToByteSource();
    }
  }

  return Just(true);
}

bool SignTraits::DeriveBits(Environment* env,
                            const SignConfiguration& params,
                            ByteSource* out) {
  ClearErrorOnReturn clear_error_on_return;
  // On the calling thread the failure is thrown at once, with OpenSSL's
  // reason; on the pool the job reports it.
  auto fail = [&](SignBase::Error error) {
    if (params.job_mode == kCryptoJobSync) CheckThrow(env, error);
    return false;
  };

  EVPMDCtxPointer context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* ctx;

  switch (params.mode) {
    case kSignJobModeSign:
      if (!context || EVP_DigestSignInit(context.get(), &ctx, params.digest,
                                         nullptr, params.key.get()) <= 0) {
        return fail(SignBase::Error::kSignErrorInit);
      }
      break;
    case kSignJobModeVerify:
      if (!context || EVP_DigestVerifyInit(context.get(), &ctx, params.digest,
                                           nullptr, params.key.get()) <= 0) {
        return fail(SignBase::Error::kSignErrorInit);
      }
      break;
  }

  int padding = params.flags & SignConfiguration::kHasPadding
                    ? params.padding
                    : GetDefaultSignPadding(params.key);

  Maybe<int> salt_length = params.flags & SignConfiguration::kHasSaltLength
                               ? Just<int>(params.salt_length)
                               : Nothing<int>();

  if (!ApplyRSAOptions(params.key, ctx, padding, salt_length))
    return fail(SignBase::Error::kSignErrorPrivateKey);

  switch (params.mode) {
    case kSignJobModeSign: {
      size_t len;
      const unsigned char* data = params.data.data<unsigned char>();
      int id = EVP_PKEY_get_id(params.key.get());
      if (id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448) {
        // Pure EdDSA signs the message itself, in one call.
        if (EVP_DigestSign(context.get(), nullptr, &len, data,
                           params.data.size()) <= 0) {
          return fail(SignBase::Error::kSignErrorPrivateKey);
        }
        ByteSource::Builder buf(len);
        if (EVP_DigestSign(context.get(), buf.data<unsigned char>(), &len,
                           data, params.data.size()) <= 0) {
          return fail(SignBase::Error::kSignErrorPrivateKey);
        }
        *out = buf.release(len);
      } else {
        if (EVP_DigestSignUpdate(context.get(), data, params.data.size()) <=
                0 ||
            EVP_DigestSignFinal(context.get(), nullptr, &len) <= 0) {
          return fail(SignBase::Error::kSignErrorPrivateKey);
        }
        ByteSource::Builder buf(len);
        if (EVP_DigestSignFinal(context.get(), buf.data<unsigned char>(),
                                &len) <= 0) {
          return fail(SignBase::Error::kSignErrorPrivateKey);
        }

        if (UsesDSASignature(params.key) &&
            params.dsa_encoding == kSigEncP1363) {
          unsigned int n = GetBytesOfRS(params.key);
          CHECK_NE(n, kNoDsaSignature);
          ByteSource::Builder p1363(2 * n);
          memset(p1363.data<unsigned char>(), 0, 2 * n);
          // An empty signature is no answer: the conversion's failure is
          // the job's.
          if (!ConvertDERToP1363(buf.data<unsigned char>(), len,
                                 p1363.data<unsigned char>(), n)) {
            return fail(SignBase::Error::kSignErrorPrivateKey);
          }
          *out = p1363.release();
        } else {
          *out = buf.release(len);
        }
      }
      break;
    }
    case kSignJobModeVerify: {
      ByteSource::Builder buf(1);
      buf.data<char>()[0] = 0;
      // A P1363 signature that did not convert is stored empty: false.
      if (params.signature.data() != nullptr &&
          EVP_DigestVerify(context.get(),
                           params.signature.data<unsigned char>(),
                           params.signature.size(),
                           params.data.data<unsigned char>(),
                           params.data.size()) == 1) {
        buf.data<char>()[0] = 1;
      }
      *out = buf.release();
    }
  }

  return true;
}

Maybe<bool> SignTraits::EncodeOutput(Environment* env,
                                     const SignConfiguration& params,
                                     ByteSource* out,
                                     Local<Value>* result) {
  switch (params.mode) {
    case kSignJobModeSign:
      *result = out->ToArrayBuffer(env);
      break;
    case kSignJobModeVerify:
      *result = Boolean::New(env->isolate(), out->data<char>()[0] == 1);
      break;
    default:
      UNREACHABLE();
  }
  return Just(!result->IsEmpty());
}

}  // namespace crypto
}  // namespace vorn
