// Elliptic curves: curve names, the stateful ECDH object, point conversion,
// ECDH/X25519/X448 agreement over key objects, EC key export and the EC and
// curve-key members of JWKs and key details.
#ifndef SRC_CRYPTO_CRYPTO_EC_H_
#define SRC_CRYPTO_CRYPTO_EC_H_

#include <memory>

// First: it asks OpenSSL to keep its deprecated interfaces quiet.
#include "crypto/crypto_keygen.h"
#include "crypto/crypto_keys.h"

#include <openssl/ec.h>

namespace vorn {
namespace crypto {

using ECKeyPointer = DeleteFnPtr<EC_KEY, EC_KEY_free>;
using ECGroupPointer = DeleteFnPtr<EC_GROUP, EC_GROUP_free>;
using ECPointPointer = DeleteFnPtr<EC_POINT, EC_POINT_free>;

// A NIST name ("P-256") first, then an OpenSSL short name; 0 for neither.
int GetCurveFromName(const char* name);
// "Ed25519", "Ed448", "X25519", "X448" (exactly) to their key types; else 0.
int GetOKPCurveFromName(const char* name);

// The point in `form` as a new Buffer; empty with `*error` set otherwise.
v8::MaybeLocal<v8::Object> ECPointToBuffer(Environment* env,
                                           const EC_GROUP* group,
                                           const EC_POINT* point,
                                           point_conversion_form_t form,
                                           const char** error);

class ECDH final : public BaseObject {
 public:
  ~ECDH() override = default;

  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  // A point of `group` from its encoded bytes (any form); null when they
  // are no such point, or after throwing (`*threw` set) when they cannot
  // be read at all.
  static ECPointPointer BufferToPoint(Environment* env,
                                      const EC_GROUP* group,
                                      v8::Local<v8::Value> buf,
                                      bool* threw = nullptr);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(ECDH)
  SET_SELF_SIZE(ECDH)

 private:
  ECDH(Environment* env, v8::Local<v8::Object> wrap, ECKeyPointer&& key);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GenerateKeys(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ComputeSecret(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPrivateKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPublicKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetPrivateKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetPublicKey(const v8::FunctionCallbackInfo<v8::Value>& args);

  bool IsKeyPairValid();
  bool IsKeyValidForCurve(const BignumPointer& private_key);

  ECKeyPointer key_;
  const EC_GROUP* group_;
  // The key check costs two scalar multiplications; its answer holds
  // until the key changes. -1: not asked yet.
  int key_pair_valid_ = -1;
};

struct ECDHBitsConfig final : public MemoryRetainer {
  int id_ = 0;
  std::shared_ptr<KeyObjectData> private_;
  std::shared_ptr<KeyObjectData> public_;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(ECDHBitsConfig)
  SET_SELF_SIZE(ECDHBitsConfig)
};

struct ECDHBitsTraits final {
  static constexpr const char* JobName = "ECDHBitsJob";
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_DERIVEBITSREQUEST;
  VORN_DERIVE_BITS_TRAITS(ECDHBitsConfig);
};

using ECDHBitsJob = DeriveBitsJob<ECDHBitsTraits>;

struct EcKeyPairParams final : public MemoryRetainer {
  int curve_nid = 0;
  int param_encoding = OPENSSL_EC_NAMED_CURVE;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(EcKeyPairParams)
  SET_SELF_SIZE(EcKeyPairParams)
};

using EcKeyPairGenConfig = KeyPairGenConfig<EcKeyPairParams>;

struct EcKeyGenTraits final {
  using AdditionalParameters = EcKeyPairGenConfig;
  static constexpr const char* JobName = "EcKeyPairGenJob";

  static EVPKeyCtxPointer Setup(EcKeyPairGenConfig* params);

  static v8::Maybe<bool> AdditionalConfig(
      CryptoJobMode mode,
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int* offset,
      EcKeyPairGenConfig* params);
};

using EcKeyPairGenJob = KeyGenJob<KeyPairGenTraits<EcKeyGenTraits>>;

struct ECKeyExportConfig final : public MemoryRetainer {
  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ECKeyExportConfig)
  SET_SELF_SIZE(ECKeyExportConfig)
};

// Web Crypto export of EC keys and of the curve keys (raw, PKCS#8, SPKI).
struct ECKeyExportTraits final {
  static constexpr const char* JobName = "ECKeyExportJob";
  using AdditionalParameters = ECKeyExportConfig;

  static v8::Maybe<bool> AdditionalConfig(
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int offset,
      ECKeyExportConfig* config);

  static WebCryptoKeyExportStatus DoExport(
      std::shared_ptr<KeyObjectData> key_data,
      WebCryptoKeyFormat format,
      const ECKeyExportConfig& params,
      ByteSource* out);
};

using ECKeyExportJob = KeyExportJob<ECKeyExportTraits>;

// JWK members and key details of EC and curve keys, for the key handle.
v8::Maybe<bool> ExportJWKEcKey(Environment* env,
                               const std::shared_ptr<KeyObjectData>& data,
                               v8::Local<v8::Object> target);
std::shared_ptr<KeyObjectData> ImportJWKEcKey(
    Environment* env,
    v8::Local<v8::Object> jwk,
    const v8::FunctionCallbackInfo<v8::Value>& args,
    unsigned int offset);
v8::Maybe<bool> GetEcKeyDetail(Environment* env,
                               const std::shared_ptr<KeyObjectData>& data,
                               v8::Local<v8::Object> target);

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_EC_H_
