#include "crypto/crypto_aes.h"

#include "crypto/crypto_cipher.h"

namespace vorn {

using v8::FunctionCallbackInfo;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Object;
using v8::Uint32;
using v8::Value;

namespace crypto {

namespace {

constexpr size_t kAesBlockSize = 16;

// RFC 3394's default initial value; every key-wrap job borrows it.
constexpr unsigned char kDefaultWrapIV[] = {
    0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6};

enum class AESMode { kCTR, kCBC, kGCM, kKW };

bool IsKnownVariant(uint32_t variant) {
  return variant <= kKeyVariantAES_KW_256;
}

AESMode ModeOf(AESKeyVariant variant) {
  if (variant <= kKeyVariantAES_CTR_256) return AESMode::kCTR;
  if (variant <= kKeyVariantAES_CBC_256) return AESMode::kCBC;
  if (variant <= kKeyVariantAES_GCM_256) return AESMode::kGCM;
  return AESMode::kKW;
}

int NidOf(AESKeyVariant variant) {
  switch (variant) {
#define V(name, _, nid)                                                       \
  case kKeyVariantAES_##name:                                                 \
    return nid;
    VORN_AES_VARIANTS(V)
#undef V
  }
  UNREACHABLE();
}

// The bytes of a buffer argument, borrowed for a synchronous job and
// copied for one on the pool; false (with ERR_OUT_OF_RANGE thrown) when
// OpenSSL could not take their length.
bool ReadBytes(Environment* env,
               CryptoJobMode mode,
               Local<Value> value,
               const char* too_big,
               ByteSource* out) {
  ArrayBufferOrViewContents<char> contents(value);
  if (!contents.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, too_big);
    return false;
  }
  *out = mode == kCryptoJobAsync ? contents.ToCopy() : contents.ToByteSource();
  return true;
}

bool ValidateIV(Environment* env,
                CryptoJobMode mode,
                Local<Value> value,
                AESCipherConfig* params) {
  CHECK(ArrayBufferOrViewContents<char>::IsAnyBufferSource(value));
  return ReadBytes(env, mode, value, "iv is too big", &params->iv);
}

bool ValidateCounter(Environment* env,
                     Local<Value> value,
                     AESCipherConfig* params) {
  CHECK(value->IsUint32());
  params->length = value.As<Uint32>()->Value();
  if (params->length == 0 || params->length > 128 ||
      params->iv.size() != kAesBlockSize) {
    THROW_ERR_CRYPTO_INVALID_COUNTER(env);
    return false;
  }
  return true;
}

bool ValidateAuthTag(Environment* env,
                     CryptoJobMode mode,
                     WebCryptoCipherMode cipher_mode,
                     Local<Value> value,
                     AESCipherConfig* params) {
  switch (cipher_mode) {
    case kWebCryptoCipherEncrypt:
      if (!value->IsUint32() || value.As<Uint32>()->Value() > 128) {
        THROW_ERR_CRYPTO_INVALID_TAG_LENGTH(env);
        return false;
      }
      params->length = value.As<Uint32>()->Value();
      return true;
    case kWebCryptoCipherDecrypt:
      if (!ArrayBufferOrViewContents<char>::IsAnyBufferSource(value)) {
        THROW_ERR_CRYPTO_INVALID_TAG_LENGTH(env);
        return false;
      }
      return ReadBytes(env, mode, value, "tagLength is too big", &params->tag);
  }
  UNREACHABLE();
}

bool ValidateAdditionalData(Environment* env,
                            CryptoJobMode mode,
                            Local<Value> value,
                            AESCipherConfig* params) {
  // Anything but a buffer means none.
  if (!ArrayBufferOrViewContents<char>::IsAnyBufferSource(value)) return true;
  return ReadBytes(env, mode, value, "additionalData is too big",
                   &params->additional_data);
}

// CBC, GCM and KW: one OpenSSL context over the whole input.
WebCryptoCipherStatus AES_Cipher(Environment* env,
                                 const KeyObjectData& key_data,
                                 WebCryptoCipherMode cipher_mode,
                                 const AESCipherConfig& params,
                                 const ByteSource& in,
                                 ByteSource* out) {
  CHECK_EQ(key_data.GetKeyType(), kKeyTypeSecret);

  const int mode = EVP_CIPHER_mode(params.cipher);
  const bool encrypt = cipher_mode == kWebCryptoCipherEncrypt;

  EVPCipherCtxPointer ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return WebCryptoCipherStatus::FAILED;
  if (mode == EVP_CIPH_WRAP_MODE)
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);

  if (!EVP_CipherInit_ex(ctx.get(), params.cipher, nullptr, nullptr, nullptr,
                         encrypt)) {
    return WebCryptoCipherStatus::FAILED;
  }

  if (mode == EVP_CIPH_GCM_MODE &&
      !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN,
                           static_cast<int>(params.iv.size()), nullptr)) {
    return WebCryptoCipherStatus::FAILED;
  }

  if (!EVP_CIPHER_CTX_set_key_length(
          ctx.get(), static_cast<int>(key_data.GetSymmetricKeySize())) ||
      !EVP_CipherInit_ex(
          ctx.get(), nullptr, nullptr,
          reinterpret_cast<const unsigned char*>(key_data.GetSymmetricKey()),
          params.iv.data<unsigned char>(), encrypt)) {
    return WebCryptoCipherStatus::FAILED;
  }

  size_t tag_length = 0;
  if (mode == EVP_CIPH_GCM_MODE) {
    if (encrypt) {
      tag_length = params.length;
    } else {
      if (params.tag.size() == 0) return WebCryptoCipherStatus::FAILED;
      if (!EVP_CIPHER_CTX_ctrl(
              ctx.get(), EVP_CTRL_AEAD_SET_TAG,
              static_cast<int>(params.tag.size()),
              const_cast<char*>(params.tag.data<char>()))) {
        return WebCryptoCipherStatus::FAILED;
      }
    }
  }

  // In size_t: an input close to INT_MAX plus a block and a tag does not
  // fit OpenSSL's int.
  const size_t block_size = EVP_CIPHER_CTX_block_size(ctx.get());
  const size_t buf_len = in.size() + block_size + tag_length;

  int out_len;
  if (mode == EVP_CIPH_GCM_MODE && params.additional_data.size() &&
      !EVP_CipherUpdate(
          ctx.get(), nullptr, &out_len,
          params.additional_data.data<unsigned char>(),
          static_cast<int>(params.additional_data.size()))) {
    return WebCryptoCipherStatus::FAILED;
  }

  ByteSource::Builder buf(buf_len);
  unsigned char* ptr = buf.data<unsigned char>();

  size_t total = 0;
  if (in.size() > 0) {
    if (!EVP_CipherUpdate(ctx.get(), ptr, &out_len,
                          in.data<unsigned char>(),
                          static_cast<int>(in.size()))) {
      return WebCryptoCipherStatus::FAILED;
    }
    CHECK_GE(out_len, 0);
    CHECK_LE(static_cast<size_t>(out_len), buf_len);
    total = out_len;
  }

  out_len = static_cast<int>(block_size);
  if (!EVP_CipherFinal_ex(ctx.get(), ptr + total, &out_len))
    return WebCryptoCipherStatus::FAILED;
  total += out_len;

  if (mode == EVP_CIPH_GCM_MODE && encrypt) {
    if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG,
                             static_cast<int>(tag_length), ptr + total)) {
      return WebCryptoCipherStatus::FAILED;
    }
    total += tag_length;
  }

  CHECK_LE(total, buf_len);
  *out = buf.release(total);
  return WebCryptoCipherStatus::OK;
}

// One CTR pass over `in` from the counter block `counter`.
WebCryptoCipherStatus AES_CTR_Cipher2(const KeyObjectData& key_data,
                                      WebCryptoCipherMode cipher_mode,
                                      const AESCipherConfig& params,
                                      const unsigned char* in,
                                      size_t in_len,
                                      const unsigned char* counter,
                                      unsigned char* out) {
  EVPCipherCtxPointer ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return WebCryptoCipherStatus::FAILED;
  const bool encrypt = cipher_mode == kWebCryptoCipherEncrypt;

  if (!EVP_CipherInit_ex(
          ctx.get(), params.cipher, nullptr,
          reinterpret_cast<const unsigned char*>(key_data.GetSymmetricKey()),
          counter, encrypt)) {
    return WebCryptoCipherStatus::FAILED;
  }

  int out_len;
  if (!EVP_CipherUpdate(ctx.get(), out, &out_len, in,
                        static_cast<int>(in_len))) {
    return WebCryptoCipherStatus::FAILED;
  }
  int final_len;
  if (!EVP_CipherFinal_ex(ctx.get(), out + out_len, &final_len))
    return WebCryptoCipherStatus::FAILED;

  return static_cast<size_t>(out_len) + final_len == in_len
             ? WebCryptoCipherStatus::OK
             : WebCryptoCipherStatus::FAILED;
}

// Web Crypto counts only the low `length` bits of the block, which wrap to
// zero on their own; OpenSSL carries into the whole block. The input is
// cut at the wrap, so at most two passes are needed.
WebCryptoCipherStatus AES_CTR_Cipher(Environment* env,
                                     const KeyObjectData& key_data,
                                     WebCryptoCipherMode cipher_mode,
                                     const AESCipherConfig& params,
                                     const ByteSource& in,
                                     ByteSource* out) {
  CHECK_EQ(key_data.GetKeyType(), kKeyTypeSecret);
  const unsigned n = static_cast<unsigned>(params.length);
  const unsigned char* block = params.iv.data<unsigned char>();
  CHECK_EQ(params.iv.size(), kAesBlockSize);
  if (in.size() == 0) {
    *out = ByteSource();
    return WebCryptoCipherStatus::OK;
  }

  BignumPointer counters(BN_new());
  if (!counters || !BN_lshift(counters.get(), BN_value_one(), n))
    return WebCryptoCipherStatus::FAILED;

  // The low n bits of the block, read big-endian.
  const size_t counter_bytes = (n + 7) / 8;
  unsigned char low[kAesBlockSize];
  memcpy(low, block + kAesBlockSize - counter_bytes, counter_bytes);
  if (n % 8 != 0) low[0] &= (1u << (n % 8)) - 1;
  BignumPointer current(BN_bin2bn(low, counter_bytes, nullptr));
  if (!current) return WebCryptoCipherStatus::FAILED;

  const size_t blocks = (in.size() + kAesBlockSize - 1) / kAesBlockSize;
  BignumPointer num_blocks(BN_new());
  if (!num_blocks || !BN_set_word(num_blocks.get(), blocks))
    return WebCryptoCipherStatus::FAILED;
  // More blocks than counter values would repeat the key stream.
  if (BN_cmp(num_blocks.get(), counters.get()) > 0)
    return WebCryptoCipherStatus::FAILED;

  BignumPointer remaining(BN_new());
  if (!remaining ||
      !BN_sub(remaining.get(), counters.get(), current.get())) {
    return WebCryptoCipherStatus::FAILED;
  }

  ByteSource::Builder buf(in.size());
  unsigned char* ptr = buf.data<unsigned char>();
  const unsigned char* data = in.data<unsigned char>();

  WebCryptoCipherStatus status;
  if (BN_cmp(remaining.get(), num_blocks.get()) >= 0) {
    status = AES_CTR_Cipher2(key_data, cipher_mode, params, data, in.size(),
                             block, ptr);
  } else {
    // Fewer than `blocks` remain, so the count fits a word.
    const size_t first = BN_get_word(remaining.get()) * kAesBlockSize;
    status = AES_CTR_Cipher2(key_data, cipher_mode, params, data, first,
                             block, ptr);
    if (status == WebCryptoCipherStatus::OK) {
      // The block with its low n bits at zero; the bits above stay.
      unsigned char wrapped[kAesBlockSize];
      memcpy(wrapped, block, kAesBlockSize);
      memset(wrapped + kAesBlockSize - n / 8, 0, n / 8);
      if (n % 8 != 0) {
        wrapped[kAesBlockSize - n / 8 - 1] &=
            static_cast<unsigned char>(0xff << (n % 8));
      }
      status = AES_CTR_Cipher2(key_data, cipher_mode, params, data + first,
                               in.size() - first, wrapped, ptr + first);
    }
  }

  if (status != WebCryptoCipherStatus::OK) return status;
  *out = buf.release();
  return WebCryptoCipherStatus::OK;
}

}  // namespace

void AESCipherConfig::MemoryInfo(MemoryTracker* tracker) const {
  // Synchronous jobs borrow the script's bytes.
  if (mode != kCryptoJobAsync) return;
  if (iv.size() > 0 && ModeOf(variant) != AESMode::kKW)
    tracker->TrackFieldWithSize("iv", iv.size());
  if (additional_data.size() > 0)
    tracker->TrackFieldWithSize("additional_data", additional_data.size());
  if (tag.size() > 0) tracker->TrackFieldWithSize("tag", tag.size());
}

Maybe<bool> AESCipherTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    WebCryptoCipherMode cipher_mode,
    AESCipherConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  params->mode = mode;

  CHECK(args[offset]->IsUint32());
  const uint32_t variant = args[offset].As<Uint32>()->Value();
  CHECK(IsKnownVariant(variant));
  params->variant = static_cast<AESKeyVariant>(variant);

  switch (ModeOf(params->variant)) {
    case AESMode::kCTR:
      if (!ValidateIV(env, mode, args[offset + 1], params) ||
          !ValidateCounter(env, args[offset + 2], params)) {
        return Nothing<bool>();
      }
      break;
    case AESMode::kCBC:
      if (!ValidateIV(env, mode, args[offset + 1], params))
        return Nothing<bool>();
      break;
    case AESMode::kGCM:
      if (!ValidateIV(env, mode, args[offset + 1], params) ||
          !ValidateAuthTag(env, mode, cipher_mode, args[offset + 2], params) ||
          !ValidateAdditionalData(env, mode, args[offset + 3], params)) {
        return Nothing<bool>();
      }
      break;
    case AESMode::kKW:
      params->iv = ByteSource::Foreign(kDefaultWrapIV, sizeof(kDefaultWrapIV));
      break;
  }

  params->cipher = EVP_get_cipherbynid(NidOf(params->variant));
  if (params->cipher == nullptr) {
    THROW_ERR_CRYPTO_UNKNOWN_CIPHER(env);
    return Nothing<bool>();
  }

  if (params->iv.size() <
      static_cast<size_t>(EVP_CIPHER_iv_length(params->cipher))) {
    THROW_ERR_CRYPTO_INVALID_IV(env);
    return Nothing<bool>();
  }

  return Just(true);
}

WebCryptoCipherStatus AESCipherTraits::DoCipher(
    Environment* env,
    std::shared_ptr<KeyObjectData> key_data,
    WebCryptoCipherMode cipher_mode,
    const AESCipherConfig& params,
    const ByteSource& in,
    ByteSource* out) {
  CHECK(key_data);
  switch (params.variant) {
#define V(name, fn, _)                                                        \
  case kKeyVariantAES_##name:                                                 \
    return fn(env, *key_data, cipher_mode, params, in, out);
    VORN_AES_VARIANTS(V)
#undef V
  }
  UNREACHABLE();
}

namespace AES {

void Initialize(Environment* env, Local<Object> target) {
  AESCipherJob::Initialize(env, target);

#define V(name, _, __)                                                        \
  DefineReadOnlyConstant(env, target, "kKeyVariantAES_" #name,              \
                         kKeyVariantAES_##name);
  VORN_AES_VARIANTS(V)
#undef V
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  AESCipherJob::RegisterExternalReferences(registry);
}

}  // namespace AES

}  // namespace crypto
}  // namespace vorn
