#include "crypto/crypto_hash.h"

#include <climits>

namespace vorn {

using v8::Context;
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

Hash::Hash(Environment* env, Local<Object> wrap) : BaseObject(env, wrap) {
  MakeWeak();
}

void Hash::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("mdctx", mdctx_ ? kSizeOf_EVP_MD_CTX : 0);
  tracker->TrackFieldWithSize("md", digest_ ? md_len_ : 0);
}

void Hash::GetHashes(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  MarkPopErrorOnReturn mark_pop_error_on_return;
  std::vector<std::string> names;
  // Only names some loaded provider implements: without the legacy
  // provider md4 is listed by OpenSSL but cannot be used.
  EVP_MD_do_all_sorted(
      [](const EVP_MD* md, const char* from, const char* to, void* arg) {
        if (from == nullptr) return;
        const EVP_MD* resolved = EVP_get_digestbyname(from);
        if (resolved == nullptr) return;
        const char* canonical = EVP_MD_get0_name(resolved);
        if (canonical == nullptr) return;
        EVP_MD* fetched = EVP_MD_fetch(nullptr, canonical, nullptr);
        if (fetched == nullptr) return;
        EVP_MD_free(fetched);
        static_cast<std::vector<std::string>*>(arg)->emplace_back(from);
      },
      &names);
  Local<Value> result;
  if (ToV8Value(env->context(), names).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void Hash::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  const Hash* orig = nullptr;
  const EVP_MD* md = nullptr;

  if (args[0]->IsObject()) {
    ASSIGN_OR_THROW_UNWRAP_ARG(&orig, args[0], "a Hash");
    md = orig->mdctx_ ? EVP_MD_CTX_md(orig->mdctx_.get()) : nullptr;
  } else {
    const Utf8Value hash_type(env->isolate(), args[0]);
    md = EVP_get_digestbyname(*hash_type);
  }

  Maybe<unsigned int> xof_md_len = Nothing<unsigned int>();
  if (!args[1]->IsUndefined()) {
    if (!args[1]->IsUint32())
      return THROW_ERR_INVALID_ARG_TYPE(env, "xofLen must be a uint32");
    xof_md_len = Just<unsigned int>(args[1].As<Uint32>()->Value());
  }

  Hash* hash = new Hash(env, args.This());
  if (md == nullptr || !hash->HashInit(md, xof_md_len)) {
    return ThrowCryptoError(env, ERR_get_error(),
                            "Digest method not supported");
  }

  if (orig != nullptr &&
      EVP_MD_CTX_copy(hash->mdctx_.get(), orig->mdctx_.get()) <= 0) {
    return ThrowCryptoError(env, ERR_get_error(), "Digest copy error");
  }
}

bool Hash::HashInit(const EVP_MD* md, Maybe<unsigned int> xof_md_len) {
  mdctx_.reset(EVP_MD_CTX_new());
  if (!mdctx_ || EVP_DigestInit_ex(mdctx_.get(), md, nullptr) <= 0) {
    mdctx_.reset();
    return false;
  }

  md_len_ = EVP_MD_size(md);
  if (xof_md_len.IsJust() && xof_md_len.FromJust() != md_len_) {
    // Only extendable-output digests take another length; OpenSSL would
    // accept it for any digest and fail only at the end.
    if ((EVP_MD_flags(md) & EVP_MD_FLAG_XOF) == 0) {
      ERR_raise(ERR_LIB_EVP, EVP_R_NOT_XOF_OR_INVALID_LENGTH);
      return false;
    }
    md_len_ = xof_md_len.FromJust();
  }

  return true;
}

bool Hash::HashUpdate(const char* data, size_t len) {
  if (!mdctx_) return false;
  return EVP_DigestUpdate(mdctx_.get(), data, len) == 1;
}

void Hash::HashUpdate(const FunctionCallbackInfo<Value>& args) {
  UpdateDigest<Hash, &Hash::HashUpdate>(args);
}

void Hash::HashDigest(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Hash* hash;
  ASSIGN_OR_RETURN_UNWRAP(&hash, args.Holder());

  enum encoding encoding = BUFFER;
  if (args.Length() >= 1)
    encoding = ParseEncoding(env->isolate(), args[0], BUFFER);

  unsigned int len = hash->md_len_;

  // Cached: some digests (SHA-3) cannot be finished twice, and a piped
  // hash may be asked for its digest again.
  if (!hash->digest_ && len > 0 && hash->mdctx_) {
    ByteSource::Builder digest(len);
    size_t default_len = EVP_MD_CTX_size(hash->mdctx_.get());
    int ret;
    if (len == default_len) {
      ret = EVP_DigestFinal_ex(hash->mdctx_.get(),
                               digest.data<unsigned char>(), &len);
      CHECK_EQ(len, default_len);
    } else {
      ret = EVP_DigestFinalXOF(hash->mdctx_.get(),
                               digest.data<unsigned char>(), len);
    }

    if (ret != 1) return ThrowCryptoError(env, ERR_get_error());

    hash->digest_ = digest.release();
  }

  // Asked for by the script's digest(), which wraps the bytes itself: a
  // Buffer made here costs several times more.
  if (encoding == BUFFER && args[1]->IsTrue()) {
    Local<v8::ArrayBuffer> ab = v8::ArrayBuffer::New(env->isolate(), len);
    if (hash->digest_) memcpy(ab->Data(), hash->digest_.data(), len);
    return args.GetReturnValue().Set(ab);
  }

  Local<Value> error;
  MaybeLocal<Value> rc =
      StringBytes::Encode(env->isolate(), hash->digest_.data<char>(),
                          hash->digest_ ? len : 0, encoding, &error);
  if (rc.IsEmpty()) {
    CHECK(!error.IsEmpty());
    env->isolate()->ThrowException(error);
    return;
  }
  args.GetReturnValue().Set(rc.ToLocalChecked());
}

void Hash::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);

  t->InstanceTemplate()->SetInternalFieldCount(Hash::kInternalFieldCount);
  t->Inherit(BaseObject::GetConstructorTemplate(env));

  SetProtoMethod(isolate, t, "update", HashUpdate);
  SetProtoMethod(isolate, t, "digest", HashDigest);

  SetConstructorFunction(context, target, "Hash", t);

  SetMethodNoSideEffect(context, target, "getHashes", GetHashes);

  HashJob::Initialize(env, target);
}

void Hash::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(HashUpdate);
  registry->Register(HashDigest);
  registry->Register(GetHashes);

  HashJob::RegisterExternalReferences(registry);
}

void HashConfig::MemoryInfo(MemoryTracker* tracker) const {
  // The data is a copy only for async jobs.
  if (mode == kCryptoJobAsync) tracker->TrackFieldWithSize("in", in.size());
}

Maybe<bool> HashTraits::EncodeOutput(Environment* env,
                                     const HashConfig& params,
                                     ByteSource* out,
                                     Local<Value>* result) {
  return ArrayBufferResult(env, out, result);
}

Maybe<bool> HashTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    HashConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  params->mode = mode;

  CHECK(args[offset]->IsString());
  Utf8Value digest(env->isolate(), args[offset]);
  params->digest = EVP_get_digestbyname(*digest);
  if (params->digest == nullptr) {
    THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *digest);
    return Nothing<bool>();
  }

  ArrayBufferOrViewContents<char> data(args[offset + 1]);
  if (!data.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "data is too big");
    return Nothing<bool>();
  }
  params->in = mode == kCryptoJobAsync ? data.ToCopy() : data.ToByteSource();

  unsigned int expected = EVP_MD_size(params->digest);
  params->length = expected;
  if (args[offset + 2]->IsUint32()) {
    // A length in bits.
    params->length = args[offset + 2].As<Uint32>()->Value() / CHAR_BIT;
    if (params->length != expected &&
        (EVP_MD_flags(params->digest) & EVP_MD_FLAG_XOF) == 0) {
      THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Digest method not supported");
      return Nothing<bool>();
    }
  }

  return Just(true);
}

bool HashTraits::DeriveBits(Environment* env,
                            const HashConfig& params,
                            ByteSource* out) {
  EVPMDCtxPointer ctx(EVP_MD_CTX_new());

  if (!ctx || EVP_DigestInit_ex(ctx.get(), params.digest, nullptr) <= 0 ||
      EVP_DigestUpdate(ctx.get(), params.in.data<char>(), params.in.size()) <=
          0) {
    return false;
  }

  if (params.length > 0) {
    unsigned int length = params.length;
    ByteSource::Builder buf(length);
    size_t expected = EVP_MD_CTX_size(ctx.get());
    int ret =
        (length == expected)
            ? EVP_DigestFinal_ex(ctx.get(), buf.data<unsigned char>(), &length)
            : EVP_DigestFinalXOF(ctx.get(), buf.data<unsigned char>(), length);
    if (ret != 1) return false;
    *out = buf.release();
  }

  return true;
}

}  // namespace crypto
}  // namespace vorn
