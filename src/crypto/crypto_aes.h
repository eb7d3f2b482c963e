// Web Crypto AES: the AESCipherJob over CTR (with Web Crypto's partial
// counter), CBC, GCM and the RFC 3394 key wrap.
#ifndef SRC_CRYPTO_CRYPTO_AES_H_
#define SRC_CRYPTO_CRYPTO_AES_H_

#include "crypto/crypto_keys.h"

namespace vorn {
namespace crypto {

// Name, mode and OpenSSL cipher of each variant, in the order of their
// values.
#define VORN_AES_VARIANTS(V)                                                  \
  V(CTR_128, AES_CTR_Cipher, NID_aes_128_ctr)                                 \
  V(CTR_192, AES_CTR_Cipher, NID_aes_192_ctr)                                 \
  V(CTR_256, AES_CTR_Cipher, NID_aes_256_ctr)                                 \
  V(CBC_128, AES_Cipher, NID_aes_128_cbc)                                     \
  V(CBC_192, AES_Cipher, NID_aes_192_cbc)                                     \
  V(CBC_256, AES_Cipher, NID_aes_256_cbc)                                     \
  V(GCM_128, AES_Cipher, NID_aes_128_gcm)                                     \
  V(GCM_192, AES_Cipher, NID_aes_192_gcm)                                     \
  V(GCM_256, AES_Cipher, NID_aes_256_gcm)                                     \
  V(KW_128, AES_Cipher, NID_id_aes128_wrap)                                   \
  V(KW_192, AES_Cipher, NID_id_aes192_wrap)                                   \
  V(KW_256, AES_Cipher, NID_id_aes256_wrap)

enum AESKeyVariant : uint32_t {
#define V(name, _, __) kKeyVariantAES_##name,
  VORN_AES_VARIANTS(V)
#undef V
};

struct AESCipherConfig final : public MemoryRetainer {
  CryptoJobMode mode = kCryptoJobAsync;
  AESKeyVariant variant = kKeyVariantAES_CTR_128;
  const EVP_CIPHER* cipher = nullptr;
  // CTR: the counter bits; GCM encryption: the tag length in bytes.
  size_t length = 0;
  ByteSource iv;  // CTR: the counter block; KW: the default initial value
  ByteSource additional_data;
  ByteSource tag;

  AESCipherConfig() = default;
  AESCipherConfig(AESCipherConfig&& other) noexcept = default;
  AESCipherConfig& operator=(AESCipherConfig&& other) noexcept = default;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(AESCipherConfig)
  SET_SELF_SIZE(AESCipherConfig)
};

struct AESCipherTraits final {
  static constexpr const char* JobName = "AESCipherJob";
  using AdditionalParameters = AESCipherConfig;

  static v8::Maybe<bool> AdditionalConfig(
      CryptoJobMode mode,
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset,
      WebCryptoCipherMode cipher_mode,
      AESCipherConfig* config);

  static WebCryptoCipherStatus DoCipher(
      Environment* env,
      std::shared_ptr<KeyObjectData> key_data,
      WebCryptoCipherMode cipher_mode,
      const AESCipherConfig& params,
      const ByteSource& in,
      ByteSource* out);
};

using AESCipherJob = CipherJob<AESCipherTraits>;

namespace AES {
void Initialize(Environment* env, v8::Local<v8::Object> target);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);
}  // namespace AES

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_AES_H_
