// Key generation: the KeyGenJob kind of crypto job, the generic key-pair
// traits that every asymmetric algorithm plugs into, and the two jobs of
// its own (curve keys chosen by OpenSSL key type, and secret keys).
//
// A new key-pair type plugs in with a traits struct and one alias:
//
//   struct FooKeyPairParams final : public MemoryRetainer { ... };
//   using FooKeyPairGenConfig = KeyPairGenConfig<FooKeyPairParams>;
//   struct FooKeyGenTraits final {
//     using AdditionalParameters = FooKeyPairGenConfig;
//     static constexpr const char* JobName = "FooKeyPairGenJob";
//     // Reads the algorithm's own arguments from args[*offset] on, advancing
//     // *offset past them; throws and returns Nothing on bad input.
//     static v8::Maybe<bool> AdditionalConfig(
//         CryptoJobMode mode, const v8::FunctionCallbackInfo<v8::Value>& args,
//         unsigned int* offset, FooKeyPairGenConfig* config);
//     // On the working thread: a context ready for EVP_PKEY_keygen, or null
//     // with OpenSSL's errors left queued.
//     static EVPKeyCtxPointer Setup(FooKeyPairGenConfig* config);
//   };
//   using FooKeyPairGenJob = KeyGenJob<KeyPairGenTraits<FooKeyGenTraits>>;
//
// and the area's Initialize calls FooKeyPairGenJob::Initialize(env, target)
// (RegisterExternalReferences likewise). The six encoding arguments that
// follow the algorithm's own are read by the framework.
#ifndef SRC_CRYPTO_CRYPTO_KEYGEN_H_
#define SRC_CRYPTO_CRYPTO_KEYGEN_H_

#include "crypto/crypto_keys.h"

namespace vorn {
namespace crypto {

namespace Keygen {
void Initialize(Environment* env, v8::Local<v8::Object> target);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);
}  // namespace Keygen

// The key-generation job over its traits' parameter record.
template <typename KeyGenTraits>
class KeyGenJob final : public CryptoJob<KeyGenTraits> {
 public:
  using AdditionalParams = typename KeyGenTraits::AdditionalParameters;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    CHECK(args.IsConstructCall());

    CryptoJobMode mode = GetCryptoJobMode(args[0]);

    unsigned int offset = 1;
    AdditionalParams params;
    if (KeyGenTraits::AdditionalConfig(mode, args, &offset, &params)
            .IsNothing()) {
      return;  // the configuration threw
    }

    new KeyGenJob<KeyGenTraits>(env, args.This(), mode, std::move(params));
  }

  static void Initialize(Environment* env, v8::Local<v8::Object> target) {
    CryptoJob<KeyGenTraits>::Initialize(New, env, target);
  }

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    CryptoJob<KeyGenTraits>::RegisterExternalReferences(New, registry);
  }

  KeyGenJob(Environment* env,
            v8::Local<v8::Object> object,
            CryptoJobMode mode,
            AdditionalParams&& params)
      : CryptoJob<KeyGenTraits>(env,
                                object,
                                KeyGenTraits::Provider,
                                mode,
                                std::move(params)) {}

  void DoThreadPoolWork() override {
    PoolWorkScope pool_work_scope;
    AdditionalParams* params = CryptoJob<KeyGenTraits>::params();
    switch (KeyGenTraits::DoKeyGen(AsyncWrap::env(), params)) {
      case KeyGenJobStatus::OK:
        status_ = KeyGenJobStatus::OK;
        break;
      case KeyGenJobStatus::FAILED: {
        // The queue is per thread: take it now, on the thread that failed.
        CryptoErrorStore* errors = CryptoJob<KeyGenTraits>::errors();
        errors->Capture();
        if (errors->Empty())
          errors->Insert(VornCryptoError::KEY_GENERATION_JOB_FAILED);
      }
    }
  }

  v8::Maybe<bool> ToResult(v8::Local<v8::Value>* err,
                           v8::Local<v8::Value>* result) override {
    Environment* env = AsyncWrap::env();
    CryptoErrorStore* errors = CryptoJob<KeyGenTraits>::errors();
    AdditionalParams* params = CryptoJob<KeyGenTraits>::params();

    if (status_ == KeyGenJobStatus::OK) {
      *err = v8::Undefined(env->isolate());
      return KeyGenTraits::EncodeKey(env, params, result);
    }

    if (errors->Empty()) errors->Capture();
    CHECK(!errors->Empty());
    *result = v8::Undefined(env->isolate());
    return v8::Just(errors->ToException(env).ToLocal(err));
  }

  SET_SELF_SIZE(KeyGenJob)
  const char* MemoryInfoName() const override {
    return KeyGenTraits::JobName;
  }

 private:
  KeyGenJobStatus status_ = KeyGenJobStatus::FAILED;
};

// The parameters of one key-pair job: how each half is handed back, the
// algorithm's own record and, once made, the key.
template <typename AlgorithmParams>
struct KeyPairGenConfig final : public MemoryRetainer {
  AsymmetricKeyEncodingConfig public_key_encoding;
  PrivateKeyEncodingConfig private_key_encoding;
  ManagedEVPPKey key;
  AlgorithmParams params;

  KeyPairGenConfig() = default;
  KeyPairGenConfig(KeyPairGenConfig&& other) noexcept = default;
  KeyPairGenConfig& operator=(KeyPairGenConfig&& other) noexcept = default;

  ~KeyPairGenConfig() {
    // Whoever still holds the key (a handle made from it) is done with the
    // lock before the config lets go of its reference.
    Mutex::ScopedLock lock(*this->key.mutex());
  }

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("key", key);
    if (private_key_encoding.passphrase_.size() > 0) {
      tracker->TrackFieldWithSize("private_key_encoding.passphrase",
                                  private_key_encoding.passphrase_.size());
    }
    tracker->TrackField("params", params);
  }

  SET_MEMORY_INFO_NAME(KeyPairGenConfig)
  SET_SELF_SIZE(KeyPairGenConfig)
};

// Reading a key pair's encoding arguments: public format and type, then
// private format, type, cipher and passphrase.
v8::Maybe<bool> GetKeyPairEncodingsFromJs(
    const v8::FunctionCallbackInfo<v8::Value>& args,
    unsigned int* offset,
    AsymmetricKeyEncodingConfig* public_key_encoding,
    PrivateKeyEncodingConfig* private_key_encoding);

// The pair as the script asked for it, public first.
v8::Maybe<bool> EncodeKeyPair(Environment* env,
                              const ManagedEVPPKey& key,
                              const AsymmetricKeyEncodingConfig& public_enc,
                              const PrivateKeyEncodingConfig& private_enc,
                              v8::Local<v8::Value>* result);

// EVP_PKEY_keygen over a context from Setup; only 1 is success.
KeyGenJobStatus GenerateKeyPair(EVPKeyCtxPointer ctx, ManagedEVPPKey* key);

template <typename KeyPairAlgorithmTraits>
struct KeyPairGenTraits final {
  using AdditionalParameters =
      typename KeyPairAlgorithmTraits::AdditionalParameters;
  static constexpr const char* JobName = KeyPairAlgorithmTraits::JobName;
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_KEYPAIRGENREQUEST;

  static v8::Maybe<bool> AdditionalConfig(
      CryptoJobMode mode,
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int* offset,
      AdditionalParameters* params) {
    if (KeyPairAlgorithmTraits::AdditionalConfig(mode, args, offset, params)
            .IsNothing()) {
      return v8::Nothing<bool>();
    }
    return GetKeyPairEncodingsFromJs(args, offset,
                                     &params->public_key_encoding,
                                     &params->private_key_encoding);
  }

  static KeyGenJobStatus DoKeyGen(Environment* env,
                                  AdditionalParameters* params) {
    return GenerateKeyPair(KeyPairAlgorithmTraits::Setup(params),
                           &params->key);
  }

  static v8::Maybe<bool> EncodeKey(Environment* env,
                                   AdditionalParameters* params,
                                   v8::Local<v8::Value>* result) {
    return EncodeKeyPair(env, params->key, params->public_key_encoding,
                         params->private_key_encoding, result);
  }
};

// Ed25519, Ed448, X25519 and X448: nothing but the OpenSSL key type.
struct NidKeyPairParams final : public MemoryRetainer {
  int id;
  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(NidKeyPairParams)
  SET_SELF_SIZE(NidKeyPairParams)
};

using NidKeyPairGenConfig = KeyPairGenConfig<NidKeyPairParams>;

struct NidKeyPairGenTraits final {
  using AdditionalParameters = NidKeyPairGenConfig;
  static constexpr const char* JobName = "NidKeyPairGenJob";

  static EVPKeyCtxPointer Setup(NidKeyPairGenConfig* params);

  static v8::Maybe<bool> AdditionalConfig(
      CryptoJobMode mode,
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int* offset,
      NidKeyPairGenConfig* params);
};

using NidKeyPairGenJob = KeyGenJob<KeyPairGenTraits<NidKeyPairGenTraits>>;

// Secret keys: `length` random bytes.
struct SecretKeyGenConfig final : public MemoryRetainer {
  size_t length = 0;
  char* out = nullptr;

  SecretKeyGenConfig() = default;
  SecretKeyGenConfig(SecretKeyGenConfig&& other) noexcept
      : length(std::exchange(other.length, 0)),
        out(std::exchange(other.out, nullptr)) {}
  SecretKeyGenConfig& operator=(SecretKeyGenConfig&& other) noexcept {
    if (this == &other) return *this;
    this->~SecretKeyGenConfig();
    return *new (this) SecretKeyGenConfig(std::move(other));
  }
  ~SecretKeyGenConfig() {
    if (out != nullptr) OPENSSL_clear_free(out, length);
  }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(SecretKeyGenConfig)
  SET_SELF_SIZE(SecretKeyGenConfig)
};

struct SecretKeyGenTraits final {
  using AdditionalParameters = SecretKeyGenConfig;
  static constexpr const char* JobName = "SecretKeyGenJob";
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_KEYGENREQUEST;

  static v8::Maybe<bool> AdditionalConfig(
      CryptoJobMode mode,
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int* offset,
      SecretKeyGenConfig* params);

  static KeyGenJobStatus DoKeyGen(Environment* env,
                                  SecretKeyGenConfig* params);

  static v8::Maybe<bool> EncodeKey(Environment* env,
                                   SecretKeyGenConfig* params,
                                   v8::Local<v8::Value>* result);
};

using SecretKeyGenJob = KeyGenJob<SecretKeyGenTraits>;

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_KEYGEN_H_
