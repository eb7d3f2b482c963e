// Signatures with asymmetric keys: the streaming Sign and Verify classes,
// which hash as data arrives, and the one-shot SignJob.
#ifndef SRC_CRYPTO_CRYPTO_SIG_H_
#define SRC_CRYPTO_CRYPTO_SIG_H_

#include "crypto/crypto_hmac.h"  // SignJobMode
#include "crypto/crypto_keys.h"

namespace vorn {
namespace crypto {

// How DSA and ECDSA signatures travel: OpenSSL's DER SEQUENCE { r, s }, or
// r and s side by side, each left-padded to the size of the group order.
enum DSASigEnc { kSigEncDER, kSigEncP1363 };

// The size of r and s in the P1363 form, or kNoDsaSignature for keys
// whose signatures have no such form.
constexpr unsigned int kNoDsaSignature = static_cast<unsigned int>(-1);
unsigned int GetBytesOfRS(const ManagedEVPPKey& pkey);

// DER to P1363 into `out` (exactly 2 * n bytes); false when the DER does
// not parse or r or s does not fit n bytes.
bool ConvertDERToP1363(const unsigned char* der,
                       size_t der_len,
                       unsigned char* out,
                       size_t n);
// P1363 to DER; empty when the length is not 2 * n for the key. Keys
// without a P1363 form get the signature back as it is.
ByteSource ConvertSignatureToDER(const ManagedEVPPKey& pkey, ByteSource&& sig);

class SignBase : public BaseObject {
 public:
  enum Error {
    kSignErrorNone,
    kSignErrorUnknownDigest,
    kSignErrorInit,
    kSignErrorNotInitialised,
    kSignErrorUpdate,
    kSignErrorPrivateKey,
    kSignErrorPublicKey,
    kSignErrorMalformedSignature
  };

  SignBase(Environment* env, v8::Local<v8::Object> wrap);

  Error Init(const char* sign_type);
  Error Update(const char* data, size_t len);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(SignBase)
  SET_SELF_SIZE(SignBase)

 protected:
  EVPMDCtxPointer mdctx_;
};

class Sign final : public SignBase {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  struct SignResult {
    Error error;
    std::unique_ptr<v8::BackingStore> signature;

    explicit SignResult(Error err,
                        std::unique_ptr<v8::BackingStore>&& sig = nullptr)
        : error(err), signature(std::move(sig)) {}
  };

  SignResult SignFinal(const ManagedEVPPKey& pkey,
                       int padding,
                       const v8::Maybe<int>& saltlen,
                       DSASigEnc dsa_sig_enc);

 protected:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SignInit(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SignUpdate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SignFinal(const v8::FunctionCallbackInfo<v8::Value>& args);

  Sign(Environment* env, v8::Local<v8::Object> wrap);
};

class Verify final : public SignBase {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  Error VerifyFinal(const ManagedEVPPKey& key,
                    const ByteSource& sig,
                    int padding,
                    const v8::Maybe<int>& saltlen,
                    bool* verify_result);

 protected:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void VerifyInit(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void VerifyUpdate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void VerifyFinal(const v8::FunctionCallbackInfo<v8::Value>& args);

  Verify(Environment* env, v8::Local<v8::Object> wrap);
};

struct SignConfiguration final : public MemoryRetainer {
  enum Flags {
    kHasNone = 0,
    kHasSaltLength = 1,
    kHasPadding = 2
  };

  CryptoJobMode job_mode = kCryptoJobAsync;
  SignJobMode mode = kSignJobModeSign;
  ManagedEVPPKey key;
  ByteSource data;
  ByteSource signature;
  const EVP_MD* digest = nullptr;
  int flags = kHasNone;
  int padding = 0;
  int salt_length = 0;
  DSASigEnc dsa_encoding = kSigEncDER;

  SignConfiguration() = default;
  SignConfiguration(SignConfiguration&& other) noexcept = default;
  SignConfiguration& operator=(SignConfiguration&& other) noexcept = default;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(SignConfiguration)
  SET_SELF_SIZE(SignConfiguration)
};

struct SignTraits final {
  static constexpr const char* JobName = "SignJob";
  static constexpr AsyncWrap::ProviderType Provider =
      AsyncWrap::PROVIDER_SIGNREQUEST;
  VORN_DERIVE_BITS_TRAITS(SignConfiguration);
};

using SignJob = DeriveBitsJob<SignTraits>;

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_SIG_H_
