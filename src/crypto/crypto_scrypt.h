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
  static constexpr const char* JobName = "ScryptJob";
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_SCRYPTREQUEST;
  VORN_DERIVE_BITS_TRAITS(ScryptConfig);
};

using ScryptJob = DeriveBitsJob<ScryptTraits>;

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_SCRYPT_H_
