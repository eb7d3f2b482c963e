// scrypt key derivation as a job.
#ifndef SRC_CRYPTO_CRYPTO_SCRYPT_H_
#define SRC_CRYPTO_CRYPTO_SCRYPT_H_

#include "crypto/crypto_util.h"

namespace vorn {
namespace crypto {

struct ScryptConfig final : public MemoryRetainer {
  CryptoJobMode mode;
  ByteSource pass;
  ByteSource salt;
  uint32_t N;
  uint32_t r;
  uint32_t p;
  uint64_t maxmem;
  int32_t length;

  ScryptConfig() = default;
  ScryptConfig(ScryptConfig&& other) noexcept = default;
  ScryptConfig& operator=(ScryptConfig&& other) noexcept = default;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(ScryptConfig)
  SET_SELF_SIZE(ScryptConfig)
};

struct ScryptTraits final {
  using AdditionalParameters = ScryptConfig;
  static constexpr const char* JobName = "ScryptJob";
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_SCRYPTREQUEST;

  static v8::Maybe<bool> AdditionalConfig(
      CryptoJobMode mode,
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset,
      ScryptConfig* params);

  static bool DeriveBits(Environment* env,
                         const ScryptConfig& params,
                         ByteSource* out);

  static v8::Maybe<bool> EncodeOutput(Environment* env,
                                      const ScryptConfig& params,
                                      ByteSource* out,
                                      v8::Local<v8::Value>* result);
};

using ScryptJob = DeriveBitsJob<ScryptTraits>;

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_SCRYPT_H_
