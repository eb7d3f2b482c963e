// Random bytes into script buffers, random primes and primality tests.
#ifndef SRC_CRYPTO_CRYPTO_RANDOM_H_
#define SRC_CRYPTO_CRYPTO_RANDOM_H_

#include "crypto/crypto_util.h"

namespace vorn {
namespace crypto {

namespace Random {
void Initialize(Environment* env, v8::Local<v8::Object> target);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);
}  // namespace Random

struct RandomBytesConfig final : public MemoryRetainer {
  unsigned char* buffer;
  size_t size;
  // Async fills keep the script's memory alive and in place: the engine
  // may otherwise move a small array's bytes while the pool thread writes.
  std::shared_ptr<v8::BackingStore> store;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(RandomBytesConfig)
  SET_SELF_SIZE(RandomBytesConfig)
};

struct RandomBytesTraits final {
  static constexpr const char* JobName = "RandomBytesJob";
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_RANDOMBYTESREQUEST;
  VORN_DERIVE_BITS_TRAITS(RandomBytesConfig);
};

using RandomBytesJob = DeriveBitsJob<RandomBytesTraits>;

struct RandomPrimeConfig final : public MemoryRetainer {
  BignumPointer prime;
  BignumPointer rem;
  BignumPointer add;
  int bits;
  bool safe;
  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(RandomPrimeConfig)
  SET_SELF_SIZE(RandomPrimeConfig)
};

struct RandomPrimeTraits final {
  static constexpr const char* JobName = "RandomPrimeJob";
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_RANDOMPRIMEREQUEST;
  VORN_DERIVE_BITS_TRAITS(RandomPrimeConfig);
};

using RandomPrimeJob = DeriveBitsJob<RandomPrimeTraits>;

struct CheckPrimeConfig final : public MemoryRetainer {
  BignumPointer candidate;
  int checks = 1;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(CheckPrimeConfig)
  SET_SELF_SIZE(CheckPrimeConfig)
};

struct CheckPrimeTraits final {
  static constexpr const char* JobName = "CheckPrimeJob";
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_CHECKPRIMEREQUEST;
  VORN_DERIVE_BITS_TRAITS(CheckPrimeConfig);
};

using CheckPrimeJob = DeriveBitsJob<CheckPrimeTraits>;

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_RANDOM_H_
