// The key model: immutable shared key data, the OpenSSL key wrapper with
// its shared mutex, the script-facing handle and the native base of the
// script key classes; reading and writing keys in PEM, DER and JWK.
#ifndef SRC_CRYPTO_CRYPTO_KEYS_H_
#define SRC_CRYPTO_CRYPTO_KEYS_H_

#include <memory>
#include <string>

#include "crypto/crypto_util.h"
#include "vorn_mutex.h"

namespace vorn {
namespace crypto {

using EVPKeyCtxPointer = DeleteFnPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

enum KeyType { kKeyTypeSecret, kKeyTypePublic, kKeyTypePrivate };

enum PKEncodingType {
  kKeyEncodingPKCS1,
  kKeyEncodingPKCS8,
  kKeyEncodingSPKI,
  kKeyEncodingSEC1
};

// Of int: readers mark a failed encoding argument with -1.
enum PKFormatType : int { kKeyFormatDER, kKeyFormatPEM, kKeyFormatJWK };

enum KeyEncodingContext {
  kKeyContextInput,
  kKeyContextExport,
  kKeyContextGenerate
};

enum class ParseKeyResult { kParseKeyOk, kParseKeyNotRecognized,
                            kParseKeyNeedPassphrase, kParseKeyFailed };

struct AsymmetricKeyEncodingConfig {
  bool output_key_object_ = false;
  PKFormatType format_ = kKeyFormatDER;
  v8::Maybe<PKEncodingType> type_ = v8::Nothing<PKEncodingType>();
};

struct PrivateKeyEncodingConfig : public AsymmetricKeyEncodingConfig {
  const EVP_CIPHER* cipher_ = nullptr;
  // An empty passphrase that was given differs from none.
  bool has_passphrase_ = false;
  ByteSource passphrase_;
  PrivateKeyEncodingConfig() = default;
  PrivateKeyEncodingConfig(PrivateKeyEncodingConfig&&) = default;
  PrivateKeyEncodingConfig& operator=(PrivateKeyEncodingConfig&&) = default;
};

// An OpenSSL key shared by all copies, which also share one mutex.
class ManagedEVPPKey : public MemoryRetainer {
 public:
  ManagedEVPPKey();
  explicit ManagedEVPPKey(EVPKeyPointer&& pkey);
  ManagedEVPPKey(const ManagedEVPPKey& that);
  ManagedEVPPKey& operator=(const ManagedEVPPKey& that);

  operator bool() const { return !!pkey_; }
  EVP_PKEY* get() const { return pkey_.get(); }
  Mutex* mutex() const { return mutex_.get(); }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(ManagedEVPPKey)
  SET_SELF_SIZE(ManagedEVPPKey)

  size_t size_of_private_key() const;
  size_t size_of_public_key() const;

  // Script arguments from `*offset` on: the encoding options of an export
  // or a key generation.
  static PrivateKeyEncodingConfig GetPrivateKeyEncodingFromJs(
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int* offset,
      KeyEncodingContext context);
  static AsymmetricKeyEncodingConfig GetPublicKeyEncodingFromJs(
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int* offset,
      KeyEncodingContext context);

  // A key from (data, format, type, passphrase) at `*offset`; empty with an
  // exception pending when it cannot be read.
  static ManagedEVPPKey GetPrivateKeyFromJs(
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int* offset,
      bool allow_key_object);
  static ManagedEVPPKey GetPublicOrPrivateKeyFromJs(
      const v8::FunctionCallbackInfo<v8::Value>& args,
      unsigned int* offset);

  static v8::Maybe<bool> ToEncodedPublicKey(
      Environment* env,
      ManagedEVPPKey key,
      const AsymmetricKeyEncodingConfig& config,
      v8::Local<v8::Value>* out);
  static v8::Maybe<bool> ToEncodedPrivateKey(
      Environment* env,
      ManagedEVPPKey key,
      const PrivateKeyEncodingConfig& config,
      v8::Local<v8::Value>* out);

 private:
  size_t size_of_key(
      int (*get)(const EVP_PKEY*, unsigned char*, size_t*)) const;

  EVPKeyPointer pkey_;
  std::shared_ptr<Mutex> mutex_;
};

// Key material that never changes once made; always held shared.
class KeyObjectData : public MemoryRetainer {
 public:
  static std::shared_ptr<KeyObjectData> CreateSecret(ByteSource key);
  static std::shared_ptr<KeyObjectData> CreateAsymmetric(
      KeyType type, const ManagedEVPPKey& pkey);

  KeyType GetKeyType() const { return key_type_; }
  ManagedEVPPKey GetAsymmetricKey() const;
  const char* GetSymmetricKey() const;
  size_t GetSymmetricKeySize() const;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(KeyObjectData)
  SET_SELF_SIZE(KeyObjectData)

 private:
  explicit KeyObjectData(ByteSource symmetric_key);
  KeyObjectData(KeyType type, const ManagedEVPPKey& pkey);

  const KeyType key_type_;
  const ByteSource symmetric_key_;
  const ManagedEVPPKey asymmetric_key_;
};

class KeyObjectHandle : public BaseObject {
 public:
  static v8::Local<v8::Function> Initialize(Environment* env);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  static v8::MaybeLocal<v8::Object> Create(
      Environment* env, std::shared_ptr<KeyObjectData> data);

  // The key data of a KeyObjectHandle or of a script key object; null when
  // `value` wraps neither.
  static std::shared_ptr<KeyObjectData> FromValue(v8::Local<v8::Value> value);

  const std::shared_ptr<KeyObjectData>& Data() const { return data_; }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(KeyObjectHandle)
  SET_SELF_SIZE(KeyObjectHandle)

 protected:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Init(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSymmetricKeySize(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetAsymmetricKeyType(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Export(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ExportJWK(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void InitJWK(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void InitECRaw(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void InitEDRaw(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetKeyDetail(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Equals(const v8::FunctionCallbackInfo<v8::Value>& args);

  KeyObjectHandle(Environment* env, v8::Local<v8::Object> wrap);

 private:
  std::shared_ptr<KeyObjectData> data_;
};

class NativeKeyObject : public BaseObject {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CreateNativeKeyObjectClass(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  const std::shared_ptr<KeyObjectData>& Data() const { return key_data_; }

  // Key material never changes: a clone shares it, on any thread.
  TransferMode GetTransferMode() const override {
    return TransferMode::kCloneable;
  }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(NativeKeyObject)
  SET_SELF_SIZE(NativeKeyObject)

 private:
  NativeKeyObject(Environment* env,
                  v8::Local<v8::Object> wrap,
                  const std::shared_ptr<KeyObjectData>& data)
      : BaseObject(env, wrap), key_data_(data) {
    MakeWeak();
  }

  std::shared_ptr<KeyObjectData> key_data_;
};

// The JWK of a curve key (Ed25519, Ed448, X25519, X448) into `target`.
v8::Maybe<bool> ExportJWKEdKey(Environment* env,
                               const std::shared_ptr<KeyObjectData>& data,
                               v8::Local<v8::Object> target);

// The secret bytes of a key argument: a string or buffer as it is, a key
// handle as a copy of its secret bytes.
ByteSource SecretKeyBytes(Environment* env, v8::Local<v8::Value> value);

// DER SubjectPublicKeyInfo or PKCS #8 of a key's data into `out` (the
// Web Crypto export jobs); FAILED leaves OpenSSL's errors queued.
WebCryptoKeyExportStatus PKEY_SPKI_Export(KeyObjectData* key_data,
                                          ByteSource* out);
WebCryptoKeyExportStatus PKEY_PKCS8_Export(KeyObjectData* key_data,
                                           ByteSource* out);
// PKCS #8 of a private key or SPKI of a public one, by `format` (one of
// the two); the other key type is INVALID_KEY_TYPE.
WebCryptoKeyExportStatus PKEY_DER_Export(KeyObjectData* key_data,
                                         WebCryptoKeyFormat format,
                                         ByteSource* out);

// The JWK members of any key into `target` (members already there are
// kept); RSA-PSS keys only when `handle_rsa_pss` admits them.
v8::Maybe<bool> ExportJWKInner(Environment* env,
                               std::shared_ptr<KeyObjectData> key,
                               v8::Local<v8::Value> target,
                               bool handle_rsa_pss);

// A Web Crypto export of a key: (mode, format, key handle, traits' args).
template <typename KeyExportTraits>
class KeyExportJob final : public CryptoJob<KeyExportTraits> {
 public:
  using AdditionalParams = typename KeyExportTraits::AdditionalParameters;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    CHECK(args.IsConstructCall());

    CryptoJobMode mode = GetCryptoJobMode(args[0]);

    CHECK(args[1]->IsUint32());  // the format
    CHECK(args[2]->IsObject());  // the key handle
    WebCryptoKeyFormat format = static_cast<WebCryptoKeyFormat>(
        args[1].As<v8::Uint32>()->Value());

    KeyObjectHandle* key;
    ASSIGN_OR_THROW_UNWRAP_ARG(&key, args[2], "a KeyObjectHandle");

    AdditionalParams params;
    if (KeyExportTraits::AdditionalConfig(args, 3, &params).IsNothing()) {
      return;  // the configuration threw
    }

    new KeyExportJob<KeyExportTraits>(env, args.This(), mode, key->Data(),
                                      format, std::move(params));
  }

  static void Initialize(Environment* env, v8::Local<v8::Object> target) {
    CryptoJob<KeyExportTraits>::Initialize(New, env, target);
  }

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    CryptoJob<KeyExportTraits>::RegisterExternalReferences(New, registry);
  }

  KeyExportJob(Environment* env,
               v8::Local<v8::Object> object,
               CryptoJobMode mode,
               std::shared_ptr<KeyObjectData> key,
               WebCryptoKeyFormat format,
               AdditionalParams&& params)
      : CryptoJob<KeyExportTraits>(env,
                                   object,
                                   AsyncWrap::PROVIDER_KEYEXPORTREQUEST,
                                   mode,
                                   std::move(params)),
        key_(std::move(key)),
        format_(format) {}

  WebCryptoKeyFormat format() const { return format_; }

  void DoThreadPoolWork() override {
    PoolWorkScope pool_work_scope;
    const WebCryptoKeyExportStatus status = KeyExportTraits::DoExport(
        key_, format_, *CryptoJob<KeyExportTraits>::params(), &out_);
    if (status == WebCryptoKeyExportStatus::OK) return;
    CryptoErrorStore* errors = CryptoJob<KeyExportTraits>::errors();
    errors->Capture();
    if (errors->Empty()) {
      errors->Insert(status == WebCryptoKeyExportStatus::INVALID_KEY_TYPE
                         ? VornCryptoError::INVALID_KEY_TYPE
                         : VornCryptoError::CIPHER_JOB_FAILED);
    }
  }

  v8::Maybe<bool> ToResult(v8::Local<v8::Value>* err,
                           v8::Local<v8::Value>* result) override {
    Environment* env = AsyncWrap::env();
    CryptoErrorStore* errors = CryptoJob<KeyExportTraits>::errors();
    if (out_.size() > 0) {
      CHECK(errors->Empty());
      *err = v8::Undefined(env->isolate());
      *result = out_.ToArrayBuffer(env);
      return v8::Just(!result->IsEmpty());
    }

    if (errors->Empty()) errors->Capture();
    CHECK(!errors->Empty());
    *result = v8::Undefined(env->isolate());
    return v8::Just(errors->ToException(env).ToLocal(err));
  }

  SET_SELF_SIZE(KeyExportJob)
  const char* MemoryInfoName() const override {
    return KeyExportTraits::JobName;
  }
  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackFieldWithSize("out", out_.size());
    CryptoJob<KeyExportTraits>::MemoryInfo(tracker);
  }

 private:
  std::shared_ptr<KeyObjectData> key_;
  WebCryptoKeyFormat format_;
  ByteSource out_;
};

// A Web Crypto encryption or decryption with a key: (mode, cipher mode,
// key handle, data, traits' args).
template <typename CipherTraits>
class CipherJob final : public CryptoJob<CipherTraits> {
 public:
  using AdditionalParams = typename CipherTraits::AdditionalParameters;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    CHECK(args.IsConstructCall());

    CryptoJobMode mode = GetCryptoJobMode(args[0]);

    CHECK(args[1]->IsUint32());  // the cipher mode
    CHECK(args[1].As<v8::Uint32>()->Value() <= kWebCryptoCipherDecrypt);
    CHECK(args[2]->IsObject());  // the key handle
    WebCryptoCipherMode cipher_mode = static_cast<WebCryptoCipherMode>(
        args[1].As<v8::Uint32>()->Value());

    KeyObjectHandle* key;
    ASSIGN_OR_THROW_UNWRAP_ARG(&key, args[2], "a KeyObjectHandle");

    ArrayBufferOrViewContents<char> data(args[3]);
    if (!data.CheckSizeInt32())
      return THROW_ERR_OUT_OF_RANGE(env, "data is too large");

    AdditionalParams params;
    if (CipherTraits::AdditionalConfig(mode, args, 4, cipher_mode, &params)
            .IsNothing()) {
      return;  // the configuration threw
    }

    new CipherJob<CipherTraits>(
        env, args.This(), mode, key->Data(), cipher_mode,
        mode == kCryptoJobSync ? data.ToByteSource() : data.ToCopy(),
        std::move(params));
  }

  static void Initialize(Environment* env, v8::Local<v8::Object> target) {
    CryptoJob<CipherTraits>::Initialize(New, env, target);
  }

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    CryptoJob<CipherTraits>::RegisterExternalReferences(New, registry);
  }

  CipherJob(Environment* env,
            v8::Local<v8::Object> object,
            CryptoJobMode mode,
            std::shared_ptr<KeyObjectData> key,
            WebCryptoCipherMode cipher_mode,
            ByteSource&& in,
            AdditionalParams&& params)
      : CryptoJob<CipherTraits>(env,
                                object,
                                AsyncWrap::PROVIDER_CIPHERREQUEST,
                                mode,
                                std::move(params)),
        key_(std::move(key)),
        cipher_mode_(cipher_mode),
        in_(std::move(in)) {}

  void DoThreadPoolWork() override {
    PoolWorkScope pool_work_scope;
    const WebCryptoCipherStatus status = CipherTraits::DoCipher(
        AsyncWrap::env(), key_, cipher_mode_,
        *CryptoJob<CipherTraits>::params(), in_, &out_);
    if (status == WebCryptoCipherStatus::OK) return;
    CryptoErrorStore* errors = CryptoJob<CipherTraits>::errors();
    errors->Capture();
    if (errors->Empty()) {
      errors->Insert(status == WebCryptoCipherStatus::INVALID_KEY_TYPE
                         ? VornCryptoError::INVALID_KEY_TYPE
                         : VornCryptoError::CIPHER_JOB_FAILED);
    }
  }

  v8::Maybe<bool> ToResult(v8::Local<v8::Value>* err,
                           v8::Local<v8::Value>* result) override {
    Environment* env = AsyncWrap::env();
    CryptoErrorStore* errors = CryptoJob<CipherTraits>::errors();

    if (errors->Empty()) errors->Capture();

    if (out_.size() > 0 || errors->Empty()) {
      CHECK(errors->Empty());
      *err = v8::Undefined(env->isolate());
      *result = out_.ToArrayBuffer(env);
      return v8::Just(!result->IsEmpty());
    }

    *result = v8::Undefined(env->isolate());
    return v8::Just(errors->ToException(env).ToLocal(err));
  }

  SET_SELF_SIZE(CipherJob)
  const char* MemoryInfoName() const override {
    return CipherTraits::JobName;
  }
  void MemoryInfo(MemoryTracker* tracker) const override {
    if (CryptoJob<CipherTraits>::mode() == kCryptoJobAsync)
      tracker->TrackFieldWithSize("in", in_.size());
    tracker->TrackFieldWithSize("out", out_.size());
    CryptoJob<CipherTraits>::MemoryInfo(tracker);
  }

 private:
  std::shared_ptr<KeyObjectData> key_;
  WebCryptoCipherMode cipher_mode_;
  ByteSource in_;
  ByteSource out_;
};

namespace Keys {
void Initialize(Environment* env, v8::Local<v8::Object> target);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);
}  // namespace Keys

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_KEYS_H_
