// Finite-field Diffie-Hellman: the stateful DiffieHellman objects over one
// set of parameters or a MODP group, and agreement over key objects (for
// DH, EC, X25519 and X448 keys) with its job.
#ifndef SRC_CRYPTO_CRYPTO_DH_H_
#define SRC_CRYPTO_CRYPTO_DH_H_

#include <memory>
#include <variant>

// First: it asks OpenSSL to keep its deprecated interfaces quiet.
#include "crypto/crypto_keygen.h"
#include "crypto/crypto_keys.h"

#include <openssl/dh.h>

namespace vorn {
namespace crypto {

using DHPointer = DeleteFnPtr<DH, DH_free>;

// A fresh copy of the prime of a MODP group, by ASCII-case-insensitive
// name ("modp14"); null for a name that is none.
BignumPointer FindDiffieHellmanGroup(const char* name);

// A big-endian secret of `remainder_size` bytes at the start of `data`
// becomes `prime_size` bytes, padded with zeros in front.
void ZeroPadDiffieHellmanSecret(size_t remainder_size,
                                unsigned char* data,
                                size_t prime_size);

// The shared secret of two keys, at the full length of their field; empty
// with OpenSSL's error queued when they do not agree. Safe on pool threads.
ByteSource StatelessDiffieHellmanThreadsafe(const ManagedEVPPKey& our_key,
                                            const ManagedEVPPKey& their_key);

class DiffieHellman final : public BaseObject {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  bool Init(int primeLength, int g);
  bool Init(BignumPointer&& bn_p, int g);
  bool Init(const char* p, int p_len, int g);
  bool Init(const char* p, int p_len, const char* g, int g_len);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(DiffieHellman)
  SET_SELF_SIZE(DiffieHellman)

 private:
  DiffieHellman(Environment* env, v8::Local<v8::Object> wrap);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DiffieHellmanGroup(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GenerateKeys(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPrime(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetGenerator(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPublicKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPrivateKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ComputeSecret(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetPublicKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetPrivateKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void VerifyErrorGetter(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  static void GetField(const v8::FunctionCallbackInfo<v8::Value>& args,
                       const BIGNUM* (*get_field)(const DH*),
                       const char* err_if_null);
  static void SetKey(const v8::FunctionCallbackInfo<v8::Value>& args,
                     int (*set_field)(DH*, BIGNUM*));
  bool VerifyContext();

  int verifyError_ = 0;
  DHPointer dh_;
};

struct DHBitsConfig final : public MemoryRetainer {
  std::shared_ptr<KeyObjectData> private_key;
  std::shared_ptr<KeyObjectData> public_key;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(DHBitsConfig)
  SET_SELF_SIZE(DHBitsConfig)
};

struct DHBitsTraits final {
  static constexpr const char* JobName = "DHBitsJob";
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_DERIVEBITSREQUEST;
  VORN_DERIVE_BITS_TRAITS(DHBitsConfig);
};

using DHBitsJob = DeriveBitsJob<DHBitsTraits>;

struct DhKeyPairParams final : public MemoryRetainer {
  // The prime itself (a group's or the caller's), or its length in bits.
  std::variant<BignumPointer, int> prime;
  int generator = 2;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(DhKeyPairParams)
  SET_SELF_SIZE(DhKeyPairParams)
};

using DhKeyPairGenConfig = KeyPairGenConfig<DhKeyPairParams>;

struct DhKeyGenTraits final {
  using AdditionalParameters = DhKeyPairGenConfig;
  static constexpr const char* JobName = "DhKeyPairGenJob";

  static EVPKeyCtxPointer Setup(DhKeyPairGenConfig* params);

  static v8::Maybe<bool> AdditionalConfig(
      CryptoJobMode mode,
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int* offset,
      DhKeyPairGenConfig* params);
};

using DhKeyPairGenJob = KeyGenJob<KeyPairGenTraits<DhKeyGenTraits>>;

struct DHKeyExportConfig final : public MemoryRetainer {
  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(DHKeyExportConfig)
  SET_SELF_SIZE(DHKeyExportConfig)
};

struct DHKeyExportTraits final {
  static constexpr const char* JobName = "DHKeyExportJob";
  using AdditionalParameters = DHKeyExportConfig;

  static v8::Maybe<bool> AdditionalConfig(
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset,
      DHKeyExportConfig* config);

  static WebCryptoKeyExportStatus DoExport(
      std::shared_ptr<KeyObjectData> key_data,
      WebCryptoKeyFormat format,
      const DHKeyExportConfig& params,
      ByteSource* out);
};

using DHKeyExportJob = KeyExportJob<DHKeyExportTraits>;

v8::Maybe<bool> GetDhKeyDetail(Environment* env,
                               const std::shared_ptr<KeyObjectData>& data,
                               v8::Local<v8::Object> target);

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_DH_H_
