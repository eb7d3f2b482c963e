#include "crypto/crypto_hmac.h"

namespace vorn {

using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::Uint32;
using v8::Value;

namespace crypto {

// OpenSSL's largest digest.
constexpr size_t kMaxMacSize = EVP_MAX_MD_SIZE;

Hmac::Hmac(Environment* env, Local<Object> wrap) : BaseObject(env, wrap) {
  MakeWeak();
}

void Hmac::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("context", ctx_ ? 32 : 0);
}

void Hmac::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(Hmac::kInternalFieldCount);
  t->Inherit(BaseObject::GetConstructorTemplate(env));

  SetProtoMethod(isolate, t, "init", HmacInit);
  SetProtoMethod(isolate, t, "update", HmacUpdate);
  SetProtoMethod(isolate, t, "digest", HmacDigest);

  SetConstructorFunction(env->context(), target, "Hmac", t);

  HmacJob::Initialize(env, target);
}

void Hmac::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(HmacInit);
  registry->Register(HmacUpdate);
  registry->Register(HmacDigest);
  HmacJob::RegisterExternalReferences(registry);
}

void Hmac::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  new Hmac(env, args.This());
}

void Hmac::HmacInit(const char* hash_type, const char* key, int key_len) {
  Environment* env = this->env();
  const EVP_MD* md = EVP_get_digestbyname(hash_type);
  if (md == nullptr)
    return THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s",
                                           hash_type);
  ctx_.reset(HMAC_CTX_new());
  if (!ctx_) return ThrowCryptoError(env, ERR_get_error());
  // A null key would leave the context unkeyed instead of keyed with "".
  if (key_len == 0) key = "";
  if (!HMAC_Init_ex(ctx_.get(), key, key_len, md, nullptr)) {
    ctx_.reset();
    return ThrowCryptoError(env, ERR_get_error());
  }
}

void Hmac::HmacInit(const FunctionCallbackInfo<Value>& args) {
  Hmac* hmac;
  ASSIGN_OR_RETURN_UNWRAP(&hmac, args.Holder());
  Environment* env = hmac->env();

  const Utf8Value hash_type(env->isolate(), args[0]);
  ByteSource key = SecretKeyBytes(env, args[1]);
  if (key.size() > kMaxBufferLength)
    return THROW_ERR_OUT_OF_RANGE(env, "key is too long");
  hmac->HmacInit(*hash_type, key.data<char>(), static_cast<int>(key.size()));
}

bool Hmac::HmacUpdate(const char* data, size_t len) {
  return ctx_ && HMAC_Update(ctx_.get(),
                             reinterpret_cast<const unsigned char*>(data),
                             len) == 1;
}

void Hmac::HmacUpdate(const FunctionCallbackInfo<Value>& args) {
  UpdateDigest<Hmac, &Hmac::HmacUpdate>(args);
}

void Hmac::HmacDigest(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Hmac* hmac;
  ASSIGN_OR_RETURN_UNWRAP(&hmac, args.Holder());

  enum encoding encoding = BUFFER;
  if (args.Length() >= 1)
    encoding = ParseEncoding(env->isolate(), args[0], BUFFER);

  unsigned char md_value[kMaxMacSize];
  unsigned int md_len = 0;

  if (hmac->ctx_) {
    bool ok = HMAC_Final(hmac->ctx_.get(), md_value, &md_len);
    hmac->ctx_.reset();
    if (!ok)
      return ThrowCryptoError(env, ERR_get_error(), "Failed to finalize HMAC");
  }

  Local<Value> error;
  MaybeLocal<Value> rc =
      StringBytes::Encode(env->isolate(),
                          reinterpret_cast<const char*>(md_value), md_len,
                          encoding, &error);
  if (rc.IsEmpty()) {
    CHECK(!error.IsEmpty());
    env->isolate()->ThrowException(error);
    return;
  }
  args.GetReturnValue().Set(rc.FromMaybe(Local<Value>()));
}

void HmacConfig::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("key", key.get());
  if (job_mode == kCryptoJobAsync) {
    tracker->TrackFieldWithSize("data", data.size());
    tracker->TrackFieldWithSize("signature", signature.size());
  }
}

Maybe<bool> HmacTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    HmacConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  params->job_mode = mode;

  CHECK(args[offset]->IsUint32());  // sign or verify
  CHECK(args[offset + 1]->IsString());  // digest
  CHECK(args[offset + 2]->IsObject());  // key

  params->mode =
      static_cast<SignJobMode>(args[offset].As<Uint32>()->Value());

  Utf8Value digest(env->isolate(), args[offset + 1]);
  params->digest = EVP_get_digestbyname(*digest);
  if (params->digest == nullptr) {
    THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *digest);
    return Nothing<bool>();
  }

  params->key = KeyObjectHandle::FromValue(args[offset + 2]);
  if (!params->key) return Nothing<bool>();
  CHECK_EQ(params->key->GetKeyType(), kKeyTypeSecret);

  ArrayBufferOrViewContents<char> data(args[offset + 3]);
  if (!data.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "data is too big");
    return Nothing<bool>();
  }
  params->data = mode == kCryptoJobAsync ? data.ToCopy() : data.ToByteSource();

  if (!args[offset + 4]->IsUndefined()) {
    ArrayBufferOrViewContents<char> signature(args[offset + 4]);
    if (!signature.CheckSizeInt32()) {
      THROW_ERR_OUT_OF_RANGE(env, "signature is too big");
      return Nothing<bool>();
    }
    params->signature =
        mode == kCryptoJobAsync ? signature.ToCopy() : signature.ToByteSource();
  }

  return Just(true);
}

bool HmacTraits::DeriveBits(Environment* env,
                            const HmacConfig& params,
                            ByteSource* out) {
  HMACCtxPointer ctx(HMAC_CTX_new());
  if (!ctx) return false;

  // As with the streaming class, an empty key goes in as "".
  const char* key = params.key->GetSymmetricKey();
  size_t key_len = params.key->GetSymmetricKeySize();
  if (key_len == 0) key = "";
  if (!HMAC_Init_ex(ctx.get(), key, static_cast<int>(key_len),
                    params.digest, nullptr) ||
      !HMAC_Update(ctx.get(), params.data.data<unsigned char>(),
                   params.data.size())) {
    return false;
  }

  ByteSource::Builder buf(kMaxMacSize);
  unsigned int len;
  if (!HMAC_Final(ctx.get(), buf.data<unsigned char>(), &len)) return false;
  CHECK_LE(len, kMaxMacSize);
  *out = buf.release(len);
  return true;
}

Maybe<bool> HmacTraits::EncodeOutput(Environment* env,
                                     const HmacConfig& params,
                                     ByteSource* out,
                                     Local<Value>* result) {
  switch (params.mode) {
    case kSignJobModeSign:
      return ArrayBufferResult(env, out, result);
    case kSignJobModeVerify:
      *result = v8::Boolean::New(
          env->isolate(),
          out->size() > 0 && out->size() == params.signature.size() &&
              CRYPTO_memcmp(out->data(), params.signature.data(),
                            out->size()) == 0);
      return Just(true);
    default:
      UNREACHABLE();
  }
}

}  // namespace crypto
}  // namespace vorn
