// HMAC: the streaming Hmac class and the one-step HmacJob (sign or verify).
#ifndef SRC_CRYPTO_CRYPTO_HMAC_H_
#define SRC_CRYPTO_CRYPTO_HMAC_H_

#include <openssl/hmac.h>

#include "crypto/crypto_keys.h"

namespace vorn {
namespace crypto {

using HMACCtxPointer = DeleteFnPtr<HMAC_CTX, HMAC_CTX_free>;

class Hmac final : public BaseObject {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Hmac)
  SET_SELF_SIZE(Hmac)

 protected:
  void HmacInit(const char* hash_type, const char* key, int key_len);
  bool HmacUpdate(const char* data, size_t len);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HmacInit(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HmacUpdate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HmacDigest(const v8::FunctionCallbackInfo<v8::Value>& args);

  Hmac(Environment* env, v8::Local<v8::Object> wrap);

 private:
  HMACCtxPointer ctx_;
};

// The values of the signing jobs' modes.
enum SignJobMode : uint32_t { kSignJobModeSign, kSignJobModeVerify };

struct HmacConfig final : public MemoryRetainer {
  CryptoJobMode job_mode;
  SignJobMode mode;
  std::shared_ptr<KeyObjectData> key;
  ByteSource data;
  ByteSource signature;
  const EVP_MD* digest;

  HmacConfig() = default;
  HmacConfig(HmacConfig&& other) noexcept = default;
  HmacConfig& operator=(HmacConfig&& other) noexcept = default;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(HmacConfig)
  SET_SELF_SIZE(HmacConfig)
};

struct HmacTraits final {
  static constexpr const char* JobName = "HmacJob";
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_SIGNREQUEST;
  VORN_DERIVE_BITS_TRAITS(HmacConfig);
};

using HmacJob = DeriveBitsJob<HmacTraits>;

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_HMAC_H_
