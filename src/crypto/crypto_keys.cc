#include "crypto/crypto_keys.h"
#include "crypto/crypto_dh.h"
#include "crypto/crypto_dsa.h"
#include "crypto/crypto_ec.h"
#include "crypto/crypto_rsa.h"
#include "vorn_messaging.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ec.h>
#include <openssl/x509.h>

#include <climits>

namespace vorn {

using v8::Array;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::Nothing;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Undefined;
using v8::Value;

namespace crypto {

using PKCS8Pointer = DeleteFnPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using X509Pointer = DeleteFnPtr<X509, X509_free>;

// ---- ManagedEVPPKey --------------------------------------------------------

ManagedEVPPKey::ManagedEVPPKey() : mutex_(std::make_shared<Mutex>()) {}

ManagedEVPPKey::ManagedEVPPKey(EVPKeyPointer&& pkey)
    : pkey_(std::move(pkey)), mutex_(std::make_shared<Mutex>()) {}

ManagedEVPPKey::ManagedEVPPKey(const ManagedEVPPKey& that) { *this = that; }

ManagedEVPPKey& ManagedEVPPKey::operator=(const ManagedEVPPKey& that) {
  if (this == &that) return *this;
  Mutex::ScopedLock lock(*that.mutex_);
  pkey_.reset(that.get());
  if (pkey_) EVP_PKEY_up_ref(pkey_.get());
  mutex_ = that.mutex_;
  return *this;
}

size_t ManagedEVPPKey::size_of_key(
    int (*get)(const EVP_PKEY*, unsigned char*, size_t*)) const {
  size_t len = 0;
  return (pkey_ && get(pkey_.get(), nullptr, &len) == 1) ? len : 0;
}

size_t ManagedEVPPKey::size_of_private_key() const {
  return size_of_key(EVP_PKEY_get_raw_private_key);
}

size_t ManagedEVPPKey::size_of_public_key() const {
  return size_of_key(EVP_PKEY_get_raw_public_key);
}

void ManagedEVPPKey::MemoryInfo(MemoryTracker* tracker) const {
  if (!pkey_) return;
  // 72 stands for OpenSSL's own key structure.
  size_t size = 72 + size_of_private_key() + size_of_public_key();
  if (size > 0) tracker->TrackFieldWithSize("pkey", size);
}

// ---- Encoding arguments ----------------------------------------------------

namespace {

void GetKeyFormatAndTypeFromJs(AsymmetricKeyEncodingConfig* config,
                               const FunctionCallbackInfo<Value>& args,
                               unsigned int* offset,
                               KeyEncodingContext context) {
  if (args[*offset]->IsUndefined()) {
    CHECK_EQ(context, kKeyContextGenerate);
    CHECK(args[*offset + 1]->IsUndefined());
    config->output_key_object_ = true;
  } else {
    config->output_key_object_ = false;
    CHECK(args[*offset]->IsInt32());
    config->format_ = static_cast<PKFormatType>(
        args[*offset].As<Int32>()->Value());
    if (args[*offset + 1]->IsInt32()) {
      config->type_ = Just<PKEncodingType>(static_cast<PKEncodingType>(
          args[*offset + 1].As<Int32>()->Value()));
    } else {
      CHECK((context == kKeyContextInput &&
             config->format_ == kKeyFormatPEM) ||
            (context == kKeyContextGenerate &&
             config->format_ == kKeyFormatJWK));
      CHECK(args[*offset + 1]->IsNullOrUndefined());
      config->type_ = Nothing<PKEncodingType>();
    }
  }
  *offset += 2;
}

// Big-endian ASN.1 SEQUENCE header at the start of `data`; the content
// length is capped at what is there. False when it is no sequence.
bool SequenceContent(const unsigned char* data, size_t size,
                     size_t* content_offset, size_t* length) {
  if (size < 2 || data[0] != 0x30) return false;
  if (data[1] & 0x80) {
    size_t n_bytes = data[1] & ~0x80;
    if (n_bytes + 2 > size || n_bytes > sizeof(size_t)) return false;
    size_t len = 0;
    for (size_t i = 0; i < n_bytes; i++) len = (len << 8) | data[i + 2];
    *content_offset = n_bytes + 2;
    *length = std::min(len, size - 2 - n_bytes);
  } else {
    *content_offset = 2;
    *length = std::min<size_t>(data[1], size - 2);
  }
  return true;
}

// An RSAPrivateKey starts with its version, INTEGER 0 or 1.
bool IsRSAPrivateKey(const unsigned char* data, size_t size) {
  size_t offset, len;
  if (!SequenceContent(data, size, &offset, &len)) return false;
  return len >= 3 && data[offset] == 2 && data[offset + 1] == 1 &&
         !(data[offset + 2] & 0xfe);
}

// A plain PrivateKeyInfo starts with its version INTEGER, an encrypted one
// with an AlgorithmIdentifier SEQUENCE.
bool IsEncryptedPrivateKeyInfo(const unsigned char* data, size_t size) {
  size_t offset, len;
  if (!SequenceContent(data, size, &offset, &len)) return false;
  return len >= 1 && data[offset] != 2;
}

ParseKeyResult TryParsePublicKey(
    EVPKeyPointer* pkey,
    const BIOPointer& bio,
    const char* name,
    const std::function<EVP_PKEY*(const unsigned char** p, long l)>& parse) {
  unsigned char* der_data;
  long der_len;

  {
    MarkPopErrorOnReturn mark_pop_error_on_return;
    if (PEM_bytes_read_bio(&der_data, &der_len, nullptr, name, bio.get(),
                           nullptr, nullptr) != 1)
      return ParseKeyResult::kParseKeyNotRecognized;
  }

  const unsigned char* p = der_data;
  pkey->reset(parse(&p, der_len));
  OPENSSL_clear_free(der_data, der_len);

  return *pkey ? ParseKeyResult::kParseKeyOk
               : ParseKeyResult::kParseKeyFailed;
}

ParseKeyResult ParsePublicKeyPEM(EVPKeyPointer* pkey,
                                 const char* key_pem,
                                 int key_pem_len) {
  BIOPointer bp(BIO_new_mem_buf(const_cast<char*>(key_pem), key_pem_len));
  if (!bp) return ParseKeyResult::kParseKeyFailed;

  ParseKeyResult ret = TryParsePublicKey(
      pkey, bp, "PUBLIC KEY",
      [](const unsigned char** p, long l) {
        return d2i_PUBKEY(nullptr, p, l);
      });
  if (ret != ParseKeyResult::kParseKeyNotRecognized) return ret;

  CHECK(BIO_reset(bp.get()) == 0 || BIO_reset(bp.get()) == 1);
  ret = TryParsePublicKey(
      pkey, bp, "RSA PUBLIC KEY",
      [](const unsigned char** p, long l) {
        return d2i_PublicKey(EVP_PKEY_RSA, nullptr, p, l);
      });
  if (ret != ParseKeyResult::kParseKeyNotRecognized) return ret;

  CHECK(BIO_reset(bp.get()) == 0 || BIO_reset(bp.get()) == 1);
  return TryParsePublicKey(
      pkey, bp, "CERTIFICATE",
      [](const unsigned char** p, long l) {
        X509Pointer x509(d2i_X509(nullptr, p, l));
        return x509 ? X509_get_pubkey(x509.get()) : nullptr;
      });
}

ParseKeyResult ParsePublicKey(EVPKeyPointer* pkey,
                              const PrivateKeyEncodingConfig& config,
                              const char* key,
                              size_t key_len) {
  if (config.format_ == kKeyFormatPEM)
    return ParsePublicKeyPEM(pkey, key, static_cast<int>(key_len));
  CHECK_EQ(config.format_, kKeyFormatDER);

  const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
  if (config.type_.ToChecked() == kKeyEncodingPKCS1) {
    pkey->reset(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, key_len));
  } else {
    CHECK_EQ(config.type_.ToChecked(), kKeyEncodingSPKI);
    pkey->reset(d2i_PUBKEY(nullptr, &p, key_len));
  }
  return *pkey ? ParseKeyResult::kParseKeyOk
               : ParseKeyResult::kParseKeyFailed;
}

ParseKeyResult ParsePrivateKey(EVPKeyPointer* pkey,
                               const PrivateKeyEncodingConfig& config,
                               const char* key,
                               size_t key_len) {
  const ByteSource* passphrase =
      config.has_passphrase_ ? &config.passphrase_ : nullptr;

  if (config.format_ == kKeyFormatPEM) {
    BIOPointer bio(BIO_new_mem_buf(key, static_cast<int>(key_len)));
    if (!bio) return ParseKeyResult::kParseKeyFailed;
    pkey->reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, PasswordCallback,
                                        &passphrase));
  } else {
    CHECK_EQ(config.format_, kKeyFormatDER);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
    PKEncodingType type = config.type_.ToChecked();
    if (type == kKeyEncodingPKCS1) {
      pkey->reset(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, key_len));
    } else if (type == kKeyEncodingPKCS8) {
      BIOPointer bio(BIO_new_mem_buf(key, static_cast<int>(key_len)));
      if (!bio) return ParseKeyResult::kParseKeyFailed;
      if (IsEncryptedPrivateKeyInfo(p, key_len)) {
        pkey->reset(d2i_PKCS8PrivateKey_bio(bio.get(), nullptr,
                                            PasswordCallback, &passphrase));
      } else {
        PKCS8Pointer p8inf(d2i_PKCS8_PRIV_KEY_INFO_bio(bio.get(), nullptr));
        if (p8inf) pkey->reset(EVP_PKCS82PKEY(p8inf.get()));
      }
    } else {
      CHECK_EQ(type, kKeyEncodingSEC1);
      pkey->reset(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, key_len));
    }
  }

  // OpenSSL 3.0 may queue "interrupted or cancelled" from its decoder
  // before PEM's "bad password read", so any queued bad password read
  // without a passphrase means one is needed, not only the first error.
  if (ERR_peek_error() != 0) {
    pkey->reset();
    if (passphrase == nullptr) {
      unsigned long err;
      const char* file;
      int line;
      bool need_passphrase = false;
      ERR_set_mark();
      while ((err = ERR_get_error_all(&file, &line, nullptr, nullptr,
                                      nullptr)) != 0) {
        if (!ERR_SYSTEM_ERROR(err) && ERR_GET_LIB(err) == ERR_LIB_PEM &&
            ERR_GET_REASON(err) == PEM_R_BAD_PASSWORD_READ) {
          need_passphrase = true;
        }
      }
      ERR_pop_to_mark();
      if (need_passphrase) return ParseKeyResult::kParseKeyNeedPassphrase;
    }
    return ParseKeyResult::kParseKeyFailed;
  }

  return *pkey ? ParseKeyResult::kParseKeyOk
               : ParseKeyResult::kParseKeyFailed;
}

ManagedEVPPKey GetParsedKey(Environment* env,
                            EVPKeyPointer&& pkey,
                            ParseKeyResult ret,
                            const char* default_msg) {
  switch (ret) {
    case ParseKeyResult::kParseKeyOk:
      CHECK(pkey);
      break;
    case ParseKeyResult::kParseKeyNeedPassphrase:
      THROW_ERR_MISSING_PASSPHRASE(env,
                                   "Passphrase required for encrypted key");
      break;
    default:
      ThrowCryptoError(env, ERR_get_error(), default_msg);
  }
  return ManagedEVPPKey(std::move(pkey));
}

MaybeLocal<Value> BIOToStringOrBuffer(Environment* env,
                                      BIO* bio,
                                      PKFormatType format) {
  BUF_MEM* bptr;
  BIO_get_mem_ptr(bio, &bptr);
  if (format == kKeyFormatPEM) {
    return String::NewFromUtf8(env->isolate(), bptr->data,
                               NewStringType::kNormal,
                               static_cast<int>(bptr->length))
        .FromMaybe(Local<String>());
  }
  CHECK_EQ(format, kKeyFormatDER);
  return Buffer::Copy(env, bptr->data, bptr->length)
      .FromMaybe(Local<Object>());
}

MaybeLocal<Value> WritePublicKey(Environment* env,
                                 EVP_PKEY* pkey,
                                 const AsymmetricKeyEncodingConfig& config) {
  BIOPointer bio(BIO_new(BIO_s_mem()));
  CHECK(bio);
  MarkPopErrorOnReturn mark_pop_error_on_return;

  int r;
  PKEncodingType type = config.type_.ToChecked();
  if (type == kKeyEncodingPKCS1) {
    CHECK_EQ(EVP_PKEY_get_id(pkey), EVP_PKEY_RSA);
    const RSA* rsa = EVP_PKEY_get0_RSA(pkey);
    r = config.format_ == kKeyFormatPEM
            ? PEM_write_bio_RSAPublicKey(bio.get(), rsa)
            : i2d_RSAPublicKey_bio(bio.get(), rsa);
  } else {
    CHECK_EQ(type, kKeyEncodingSPKI);
    CHECK(config.format_ == kKeyFormatPEM || config.format_ == kKeyFormatDER);
    r = config.format_ == kKeyFormatPEM ? PEM_write_bio_PUBKEY(bio.get(), pkey)
                                        : i2d_PUBKEY_bio(bio.get(), pkey);
  }

  if (r != 1) {
    ThrowCryptoError(env, ERR_get_error(), "Failed to encode public key");
    return MaybeLocal<Value>();
  }
  return BIOToStringOrBuffer(env, bio.get(), config.format_);
}

MaybeLocal<Value> WritePrivateKey(Environment* env,
                                  EVP_PKEY* pkey,
                                  const PrivateKeyEncodingConfig& config) {
  BIOPointer bio(BIO_new(BIO_s_mem()));
  CHECK(bio);

  // A given empty passphrase must still reach OpenSSL as a pointer, or it
  // would ask for one.
  char* pass = nullptr;
  size_t pass_len = 0;
  static char empty[1] = {0};
  if (config.has_passphrase_) {
    const ByteSource& passphrase = config.passphrase_;
    pass = passphrase.size() > 0
               ? const_cast<char*>(passphrase.data<char>())
               : empty;
    pass_len = passphrase.size();
  }

  MarkPopErrorOnReturn mark_pop_error_on_return;
  int err;
  PKEncodingType encoding_type = config.type_.ToChecked();
  const unsigned char* upass = reinterpret_cast<unsigned char*>(pass);
  if (encoding_type == kKeyEncodingPKCS1) {
    CHECK_EQ(EVP_PKEY_get_id(pkey), EVP_PKEY_RSA);
    RSA* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(pkey));
    if (config.format_ == kKeyFormatPEM) {
      err = PEM_write_bio_RSAPrivateKey(
          bio.get(), rsa, config.cipher_, const_cast<unsigned char*>(upass),
          static_cast<int>(pass_len), nullptr, nullptr);
    } else {
      CHECK_EQ(config.format_, kKeyFormatDER);
      CHECK_NULL(config.cipher_);
      err = i2d_RSAPrivateKey_bio(bio.get(), rsa);
    }
  } else if (encoding_type == kKeyEncodingPKCS8) {
    if (config.format_ == kKeyFormatPEM) {
      err = PEM_write_bio_PKCS8PrivateKey(
          bio.get(), pkey, config.cipher_, pass,
          static_cast<int>(pass_len), nullptr, nullptr);
    } else {
      CHECK_EQ(config.format_, kKeyFormatDER);
      err = i2d_PKCS8PrivateKey_bio(
          bio.get(), pkey, config.cipher_, pass,
          static_cast<int>(pass_len), nullptr, nullptr);
    }
  } else {
    CHECK_EQ(encoding_type, kKeyEncodingSEC1);
    CHECK_EQ(EVP_PKEY_get_id(pkey), EVP_PKEY_EC);
    EC_KEY* ec_key = const_cast<EC_KEY*>(EVP_PKEY_get0_EC_KEY(pkey));
    if (config.format_ == kKeyFormatPEM) {
      err = PEM_write_bio_ECPrivateKey(
          bio.get(), ec_key, config.cipher_, const_cast<unsigned char*>(upass),
          static_cast<int>(pass_len), nullptr, nullptr);
    } else {
      CHECK_EQ(config.format_, kKeyFormatDER);
      CHECK_NULL(config.cipher_);
      err = i2d_ECPrivateKey_bio(bio.get(), ec_key);
    }
  }

  if (err != 1) {
    ThrowCryptoError(env, ERR_get_error(), "Failed to encode private key");
    return MaybeLocal<Value>();
  }
  return BIOToStringOrBuffer(env, bio.get(), config.format_);
}

}  // namespace

AsymmetricKeyEncodingConfig ManagedEVPPKey::GetPublicKeyEncodingFromJs(
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset,
    KeyEncodingContext context) {
  AsymmetricKeyEncodingConfig result;
  GetKeyFormatAndTypeFromJs(&result, args, offset, context);
  return result;
}

PrivateKeyEncodingConfig ManagedEVPPKey::GetPrivateKeyEncodingFromJs(
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset,
    KeyEncodingContext context) {
  Environment* env = Environment::GetCurrent(args);

  PrivateKeyEncodingConfig result;
  GetKeyFormatAndTypeFromJs(&result, args, offset, context);

  if (result.output_key_object_) {
    if (context != kKeyContextInput) (*offset)++;
  } else {
    bool needs_passphrase = false;
    if (context != kKeyContextInput) {
      if (args[*offset]->IsString()) {
        Utf8Value cipher_name(env->isolate(), args[*offset]);
        result.cipher_ = EVP_get_cipherbyname(*cipher_name);
        if (result.cipher_ == nullptr) {
          THROW_ERR_CRYPTO_UNKNOWN_CIPHER(env);
          result.format_ = static_cast<PKFormatType>(-1);
          return result;
        }
        needs_passphrase = true;
      } else {
        CHECK(args[*offset]->IsNullOrUndefined());
        result.cipher_ = nullptr;
      }
      (*offset)++;
    }

    if (ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[*offset])) {
      CHECK_IMPLIES(context != kKeyContextInput, result.cipher_ != nullptr);
      ArrayBufferOrViewContents<char> passphrase(args[*offset]);
      if (!passphrase.CheckSizeInt32()) {
        THROW_ERR_OUT_OF_RANGE(env, "passphrase is too big");
        result.format_ = static_cast<PKFormatType>(-1);
        return result;
      }
      result.has_passphrase_ = true;
      result.passphrase_ = passphrase.ToCopy();
    } else {
      CHECK(args[*offset]->IsNullOrUndefined() && !needs_passphrase);
    }
  }

  (*offset)++;
  return result;
}

// A failed reader marks its result with a format of -1 (the exception is
// pending then).
static bool EncodingFailed(const PrivateKeyEncodingConfig& config) {
  return static_cast<int>(config.format_) == -1;
}

ManagedEVPPKey ManagedEVPPKey::GetPrivateKeyFromJs(
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset,
    bool allow_key_object) {
  if (args[*offset]->IsString() ||
      ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[*offset])) {
    Environment* env = Environment::GetCurrent(args);
    ByteSource key = ByteSource::FromStringOrBuffer(env, args[(*offset)++]);
    PrivateKeyEncodingConfig config =
        GetPrivateKeyEncodingFromJs(args, offset, kKeyContextInput);
    if (EncodingFailed(config)) return ManagedEVPPKey();

    EVPKeyPointer pkey;
    ParseKeyResult ret =
        ParsePrivateKey(&pkey, config, key.data<char>(), key.size());
    return GetParsedKey(env, std::move(pkey), ret,
                        "Failed to read private key");
  }

  CHECK(args[*offset]->IsObject() && allow_key_object);
  KeyObjectHandle* key;
  ASSIGN_OR_THROW_UNWRAP_ARG(&key, args[*offset], "a KeyObjectHandle", ManagedEVPPKey());
  CHECK_EQ(key->Data()->GetKeyType(), kKeyTypePrivate);
  (*offset) += 4;
  return key->Data()->GetAsymmetricKey();
}

ManagedEVPPKey ManagedEVPPKey::GetPublicOrPrivateKeyFromJs(
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset) {
  if (ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[*offset])) {
    Environment* env = Environment::GetCurrent(args);
    ArrayBufferOrViewContents<char> data(args[(*offset)++]);
    if (!data.CheckSizeInt32()) {
      THROW_ERR_OUT_OF_RANGE(env, "keyData is too big");
      return ManagedEVPPKey();
    }
    PrivateKeyEncodingConfig config =
        GetPrivateKeyEncodingFromJs(args, offset, kKeyContextInput);
    if (EncodingFailed(config)) return ManagedEVPPKey();

    EVPKeyPointer pkey;
    ParseKeyResult ret;
    if (config.format_ == kKeyFormatPEM) {
      // PEM labels alone tell public from private.
      ret = ParsePublicKeyPEM(&pkey, data.data(),
                              static_cast<int>(data.size()));
      if (ret == ParseKeyResult::kParseKeyNotRecognized)
        ret = ParsePrivateKey(&pkey, config, data.data(), data.size());
    } else {
      bool is_public;
      switch (config.type_.ToChecked()) {
        case kKeyEncodingPKCS1:
          is_public = !IsRSAPrivateKey(
              reinterpret_cast<const unsigned char*>(data.data()),
              data.size());
          break;
        case kKeyEncodingSPKI:
          is_public = true;
          break;
        case kKeyEncodingPKCS8:
        case kKeyEncodingSEC1:
          is_public = false;
          break;
        default:
          UNREACHABLE("Invalid key encoding type");
      }
      ret = is_public
                ? ParsePublicKey(&pkey, config, data.data(), data.size())
                : ParsePrivateKey(&pkey, config, data.data(), data.size());
    }
    return GetParsedKey(env, std::move(pkey), ret,
                        "Failed to read asymmetric key");
  }

  CHECK(args[*offset]->IsObject());
  KeyObjectHandle* key;
  ASSIGN_OR_THROW_UNWRAP_ARG(&key, args[*offset], "a KeyObjectHandle", ManagedEVPPKey());
  CHECK_NE(key->Data()->GetKeyType(), kKeyTypeSecret);
  (*offset) += 4;
  return key->Data()->GetAsymmetricKey();
}

namespace {

// The key-object and JWK forms, alike for both halves of a pair. Sets
// *handled to false, and leaves `key` alone, when `config` asks for PEM or
// DER. A cipher given with a JWK encoding is ignored: JWKs are never
// encrypted.
Maybe<bool> EncodeKeyObjectOrJWK(Environment* env,
                                 KeyType type,
                                 ManagedEVPPKey* key,
                                 const AsymmetricKeyEncodingConfig& config,
                                 Local<Value>* out,
                                 bool* handled) {
  *handled = config.output_key_object_ || config.format_ == kKeyFormatJWK;
  if (!*handled) return Just(true);
  std::shared_ptr<KeyObjectData> data =
      KeyObjectData::CreateAsymmetric(type, std::move(*key));
  if (config.output_key_object_) {
    Local<Object> handle;
    if (!KeyObjectHandle::Create(env, data).ToLocal(&handle))
      return Nothing<bool>();
    *out = handle;
    return Just(true);
  }
  *out = Object::New(env->isolate());
  return ExportJWKInner(env, data, *out, false);
}

}  // namespace

Maybe<bool> ManagedEVPPKey::ToEncodedPublicKey(
    Environment* env,
    ManagedEVPPKey key,
    const AsymmetricKeyEncodingConfig& config,
    Local<Value>* out) {
  if (!key) return Nothing<bool>();
  bool handled;
  Maybe<bool> done =
      EncodeKeyObjectOrJWK(env, kKeyTypePublic, &key, config, out, &handled);
  if (handled) return done;
  return Just(WritePublicKey(env, key.get(), config).ToLocal(out));
}

Maybe<bool> ManagedEVPPKey::ToEncodedPrivateKey(
    Environment* env,
    ManagedEVPPKey key,
    const PrivateKeyEncodingConfig& config,
    Local<Value>* out) {
  if (!key) return Nothing<bool>();
  bool handled;
  Maybe<bool> done =
      EncodeKeyObjectOrJWK(env, kKeyTypePrivate, &key, config, out, &handled);
  if (handled) return done;
  return Just(WritePrivateKey(env, key.get(), config).ToLocal(out));
}

// ---- KeyObjectData ---------------------------------------------------------

KeyObjectData::KeyObjectData(ByteSource symmetric_key)
    : key_type_(kKeyTypeSecret), symmetric_key_(std::move(symmetric_key)) {}

KeyObjectData::KeyObjectData(KeyType type, const ManagedEVPPKey& pkey)
    : key_type_(type), asymmetric_key_(pkey) {}

std::shared_ptr<KeyObjectData> KeyObjectData::CreateSecret(ByteSource key) {
  return std::shared_ptr<KeyObjectData>(new KeyObjectData(std::move(key)));
}

std::shared_ptr<KeyObjectData> KeyObjectData::CreateAsymmetric(
    KeyType type, const ManagedEVPPKey& pkey) {
  CHECK(pkey);
  return std::shared_ptr<KeyObjectData>(new KeyObjectData(type, pkey));
}

ManagedEVPPKey KeyObjectData::GetAsymmetricKey() const {
  CHECK_NE(key_type_, kKeyTypeSecret);
  return asymmetric_key_;
}

const char* KeyObjectData::GetSymmetricKey() const {
  CHECK_EQ(key_type_, kKeyTypeSecret);
  return symmetric_key_.data<char>();
}

size_t KeyObjectData::GetSymmetricKeySize() const {
  CHECK_EQ(key_type_, kKeyTypeSecret);
  return symmetric_key_.size();
}

void KeyObjectData::MemoryInfo(MemoryTracker* tracker) const {
  switch (GetKeyType()) {
    case kKeyTypeSecret:
      if (symmetric_key_.size() > 0)
        tracker->TrackFieldWithSize("symmetric_key", symmetric_key_.size());
      break;
    case kKeyTypePrivate:
    case kKeyTypePublic:
      if (asymmetric_key_) tracker->TrackField("key", asymmetric_key_);
      break;
    default:
      UNREACHABLE();
  }
}

ByteSource SecretKeyBytes(Environment* env, Local<Value> value) {
  if (value->IsObject() && !ArrayBufferOrViewContents<char>::IsAnyBufferSource(
                               value)) {
    std::shared_ptr<KeyObjectData> data = KeyObjectHandle::FromValue(value);
    CHECK(data && data->GetKeyType() == kKeyTypeSecret);
    return ByteSource::Foreign(data->GetSymmetricKey(),
                               data->GetSymmetricKeySize());
  }
  return ByteSource::FromStringOrBuffer(env, value);
}

// ---- KeyObjectHandle -------------------------------------------------------

KeyObjectHandle::KeyObjectHandle(Environment* env, Local<Object> wrap)
    : BaseObject(env, wrap) {
  MakeWeak();
}

Local<Function> KeyObjectHandle::Initialize(Environment* env) {
  Local<Function> existing = env->crypto_key_object_handle_constructor();
  if (!existing.IsEmpty()) return existing;

  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(
      KeyObjectHandle::kInternalFieldCount);
  t->Inherit(BaseObject::GetConstructorTemplate(env));

  SetProtoMethod(isolate, t, "init", Init);
  SetProtoMethodNoSideEffect(isolate, t, "getSymmetricKeySize",
                             GetSymmetricKeySize);
  SetProtoMethodNoSideEffect(isolate, t, "getAsymmetricKeyType",
                             GetAsymmetricKeyType);
  SetProtoMethod(isolate, t, "export", Export);
  SetProtoMethod(isolate, t, "exportJwk", ExportJWK);
  SetProtoMethod(isolate, t, "initECRaw", InitECRaw);
  SetProtoMethod(isolate, t, "initEDRaw", InitEDRaw);
  SetProtoMethod(isolate, t, "initJwk", InitJWK);
  SetProtoMethod(isolate, t, "keyDetail", GetKeyDetail);
  SetProtoMethod(isolate, t, "equals", Equals);

  Local<Function> function = t->GetFunction(env->context()).ToLocalChecked();
  env->set_crypto_key_object_handle_constructor(function);
  return function;
}

void KeyObjectHandle::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Init);
  registry->Register(GetSymmetricKeySize);
  registry->Register(GetAsymmetricKeyType);
  registry->Register(Export);
  registry->Register(ExportJWK);
  registry->Register(InitECRaw);
  registry->Register(InitEDRaw);
  registry->Register(InitJWK);
  registry->Register(GetKeyDetail);
  registry->Register(Equals);
}

MaybeLocal<Object> KeyObjectHandle::Create(
    Environment* env, std::shared_ptr<KeyObjectData> data) {
  Local<Object> obj;
  Local<Function> ctor = KeyObjectHandle::Initialize(env);
  CHECK(!env->crypto_key_object_handle_constructor().IsEmpty());
  if (!ctor->NewInstance(env->context(), 0, nullptr).ToLocal(&obj))
    return MaybeLocal<Object>();

  KeyObjectHandle* key = Unwrap<KeyObjectHandle>(obj);
  CHECK_NOT_NULL(key);
  key->data_ = data;
  return obj;
}

std::shared_ptr<KeyObjectData> KeyObjectHandle::FromValue(
    Local<Value> value) {
  if (!value->IsObject()) return nullptr;
  BaseObject* base = BaseObject::FromJSObject(value);
  if (base == nullptr) return nullptr;
  // Both hold the same shared data; the build has no RTTI, so the class
  // is told by its memory-tracking name.
  const char* name = base->MemoryInfoName();
  if (strcmp(name, "KeyObjectHandle") == 0)
    return static_cast<KeyObjectHandle*>(base)->Data();
  if (strcmp(name, "NativeKeyObject") == 0)
    return static_cast<NativeKeyObject*>(base)->Data();
  return nullptr;
}

void KeyObjectHandle::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  Environment* env = Environment::GetCurrent(args);
  new KeyObjectHandle(env, args.This());
}

void KeyObjectHandle::Init(const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key;
  ASSIGN_OR_RETURN_UNWRAP(&key, args.Holder());
  MarkPopErrorOnReturn mark_pop_error_on_return;

  CHECK(args[0]->IsInt32());
  KeyType type = static_cast<KeyType>(args[0].As<Uint32>()->Value());

  unsigned int offset;
  ManagedEVPPKey pkey;

  switch (type) {
    case kKeyTypeSecret: {
      CHECK_EQ(args.Length(), 2);
      ArrayBufferOrViewContents<char> buf(args[1]);
      key->data_ = KeyObjectData::CreateSecret(buf.ToCopy());
      break;
    }
    case kKeyTypePublic: {
      CHECK_EQ(args.Length(), 5);
      offset = 1;
      pkey = ManagedEVPPKey::GetPublicOrPrivateKeyFromJs(args, &offset);
      if (!pkey) return;
      key->data_ = KeyObjectData::CreateAsymmetric(type, pkey);
      break;
    }
    case kKeyTypePrivate: {
      CHECK_EQ(args.Length(), 5);
      offset = 1;
      pkey = ManagedEVPPKey::GetPrivateKeyFromJs(args, &offset, false);
      if (!pkey) return;
      key->data_ = KeyObjectData::CreateAsymmetric(type, pkey);
      break;
    }
    default:
      UNREACHABLE();
  }
}

void KeyObjectHandle::InitJWK(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  KeyObjectHandle* key;
  ASSIGN_OR_RETURN_UNWRAP(&key, args.Holder());
  MarkPopErrorOnReturn mark_pop_error_on_return;

  CHECK(args[0]->IsObject());
  Local<Object> input = args[0].As<Object>();
  Local<Value> kty;
  Isolate* isolate = env->isolate();
  if (!input->Get(env->context(), FIXED_ONE_BYTE_STRING(isolate, "kty"))
           .ToLocal(&kty)) {
    return;
  }
  if (!kty->IsString())
    return THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK format");

  Utf8Value kty_string(isolate, kty);
  std::shared_ptr<KeyObjectData> imported;
  if (strcmp(*kty_string, "RSA") == 0) {
    imported = ImportJWKRsaKey(env, input, args, 1);
  } else if (strcmp(*kty_string, "EC") == 0) {
    imported = ImportJWKEcKey(env, input, args, 1);
  } else if (strcmp(*kty_string, "oct") != 0) {
    return THROW_ERR_CRYPTO_INVALID_JWK(
        env, "%s is not a supported JWK key type", *kty_string);
  }
  if (strcmp(*kty_string, "oct") != 0) {
    key->data_ = imported;
    if (imported)
      args.GetReturnValue().Set(static_cast<uint32_t>(imported->GetKeyType()));
    return;
  }

  Local<Value> k;
  if (!input->Get(env->context(), FIXED_ONE_BYTE_STRING(isolate, "k"))
           .ToLocal(&k)) {
    return;
  }
  if (!k->IsString())
    return THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK secret key format");
  ByteSource bytes = ByteSource::FromEncodedString(env, k.As<String>());
  if (bytes.size() > INT_MAX)
    return THROW_ERR_CRYPTO_INVALID_KEYLEN(env, "Invalid key length");
  key->data_ = KeyObjectData::CreateSecret(std::move(bytes));
  args.GetReturnValue().Set(static_cast<uint32_t>(kKeyTypeSecret));
}

void KeyObjectHandle::InitEDRaw(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  KeyObjectHandle* key;
  ASSIGN_OR_RETURN_UNWRAP(&key, args.Holder());

  CHECK(args[0]->IsString());
  Utf8Value name(env->isolate(), args[0]);
  ArrayBufferOrViewContents<unsigned char> key_data(args[1]);
  CHECK(args[2]->IsInt32());
  KeyType type = static_cast<KeyType>(args[2].As<Int32>()->Value());

  MarkPopErrorOnReturn mark_pop_error_on_return;
  int id = GetOKPCurveFromName(*name);
  CHECK_NE(id, 0);
  EVPKeyPointer pkey(
      type == kKeyTypePrivate
          ? EVP_PKEY_new_raw_private_key(id, nullptr, key_data.data(),
                                         key_data.size())
          : EVP_PKEY_new_raw_public_key(id, nullptr, key_data.data(),
                                        key_data.size()));
  if (!pkey) return args.GetReturnValue().Set(false);
  key->data_ =
      KeyObjectData::CreateAsymmetric(type, ManagedEVPPKey(std::move(pkey)));
  args.GetReturnValue().Set(true);
}

void KeyObjectHandle::InitECRaw(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  KeyObjectHandle* key;
  ASSIGN_OR_RETURN_UNWRAP(&key, args.Holder());

  CHECK(args[0]->IsString());
  Utf8Value name(env->isolate(), args[0]);
  ArrayBufferOrViewContents<unsigned char> point_data(args[1]);

  MarkPopErrorOnReturn mark_pop_error_on_return;
  int nid = OBJ_txt2nid(*name);
  DeleteFnPtr<EC_KEY, EC_KEY_free> ec(EC_KEY_new_by_curve_name(nid));
  if (!ec) return args.GetReturnValue().Set(false);
  const EC_GROUP* group = EC_KEY_get0_group(ec.get());
  DeleteFnPtr<EC_POINT, EC_POINT_free> point(EC_POINT_new(group));
  if (!point ||
      !EC_POINT_oct2point(group, point.get(), point_data.data(),
                          point_data.size(), nullptr) ||
      !EC_KEY_set_public_key(ec.get(), point.get())) {
    return args.GetReturnValue().Set(false);
  }
  EVPKeyPointer pkey(EVP_PKEY_new());
  if (!pkey || !EVP_PKEY_assign_EC_KEY(pkey.get(), ec.get()))
    return args.GetReturnValue().Set(false);
  ec.release();
  key->data_ = KeyObjectData::CreateAsymmetric(
      kKeyTypePublic, ManagedEVPPKey(std::move(pkey)));
  args.GetReturnValue().Set(true);
}

// Secret keys give their length; the details of RSA, DSA, EC and DH keys
// come with those algorithms.
void KeyObjectHandle::GetKeyDetail(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  KeyObjectHandle* key;
  ASSIGN_OR_RETURN_UNWRAP(&key, args.Holder());
  // A handle made but never initialised holds no key.
  CHECK(key->Data());
  CHECK(args[0]->IsObject());
  Local<Object> target = args[0].As<Object>();

  if (key->Data()->GetKeyType() != kKeyTypeSecret) {
    Maybe<bool> ok = Nothing<bool>();
    switch (EVP_PKEY_get_id(key->Data()->GetAsymmetricKey().get())) {
      case EVP_PKEY_RSA:
      case EVP_PKEY_RSA_PSS:
        ok = GetRsaKeyDetail(env, key->Data(), target);
        break;
      case EVP_PKEY_DH:
        ok = GetDhKeyDetail(env, key->Data(), target);
        break;
      case EVP_PKEY_DSA:
        ok = GetDsaKeyDetail(env, key->Data(), target);
        break;
      case EVP_PKEY_EC:
        ok = GetEcKeyDetail(env, key->Data(), target);
        break;
      default:
        return THROW_ERR_CRYPTO_INVALID_KEYTYPE(env);
    }
    if (ok.IsJust()) args.GetReturnValue().Set(target);
    return;
  }
  double bits = static_cast<double>(key->Data()->GetSymmetricKeySize()) * 8;
  if (target->Set(env->context(), OneByteString(env->isolate(), "length"),
                  v8::Number::New(env->isolate(), bits)).IsJust()) {
    args.GetReturnValue().Set(target);
  }
}

void KeyObjectHandle::ExportJWK(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  KeyObjectHandle* key;
  ASSIGN_OR_RETURN_UNWRAP(&key, args.Holder());
  // A handle made but never initialised holds no key.
  CHECK(key->Data());

  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsBoolean());
  Local<Object> target = args[0].As<Object>();
  if (ExportJWKInner(env, key->Data(), target, args[1]->IsTrue()).IsJust())
    args.GetReturnValue().Set(target);
}

namespace {

Maybe<bool> ExportJWKSecretKey(Environment* env,
                               const std::shared_ptr<KeyObjectData>& key,
                               Local<Object> target) {
  Local<Value> error;
  Local<Value> raw;
  if (!StringBytes::Encode(env->isolate(), key->GetSymmetricKey(),
                           key->GetSymmetricKeySize(), BASE64URL, &error)
           .ToLocal(&raw)) {
    if (!error.IsEmpty()) env->isolate()->ThrowException(error);
    return Nothing<bool>();
  }
  Isolate* isolate = env->isolate();
  if (target->Set(env->context(), OneByteString(isolate, "kty"),
                  OneByteString(isolate, "oct")).IsNothing() ||
      target->Set(env->context(), OneByteString(isolate, "k"), raw)
          .IsNothing()) {
    return Nothing<bool>();
  }
  return Just(true);
}

}  // namespace

Maybe<bool> ExportJWKInner(Environment* env,
                           std::shared_ptr<KeyObjectData> key,
                           Local<Value> result,
                           bool handle_rsa_pss) {
  CHECK(result->IsObject());
  Local<Object> target = result.As<Object>();
  if (key->GetKeyType() == kKeyTypeSecret)
    return ExportJWKSecretKey(env, key, target);
  switch (EVP_PKEY_get_id(key->GetAsymmetricKey().get())) {
    case EVP_PKEY_RSA_PSS:
      if (!handle_rsa_pss) break;
      [[fallthrough]];
    case EVP_PKEY_RSA:
      return ExportJWKRsaKey(env, key, target);
    case EVP_PKEY_EC:
      return ExportJWKEcKey(env, key, target);
    case EVP_PKEY_ED25519:
    case EVP_PKEY_ED448:
    case EVP_PKEY_X25519:
    case EVP_PKEY_X448:
      return ExportJWKEdKey(env, key, target);
  }
  THROW_ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE(env);
  return Nothing<bool>();
}

WebCryptoKeyExportStatus PKEY_SPKI_Export(KeyObjectData* key_data,
                                          ByteSource* out) {
  CHECK_EQ(key_data->GetKeyType(), kKeyTypePublic);
  ManagedEVPPKey m_pkey = key_data->GetAsymmetricKey();
  Mutex::ScopedLock lock(*m_pkey.mutex());
  BIOPointer bio(BIO_new(BIO_s_mem()));
  CHECK(bio);
  if (!i2d_PUBKEY_bio(bio.get(), m_pkey.get()))
    return WebCryptoKeyExportStatus::FAILED;
  *out = ByteSource::FromBIO(bio);
  return WebCryptoKeyExportStatus::OK;
}

WebCryptoKeyExportStatus PKEY_DER_Export(KeyObjectData* key_data,
                                         WebCryptoKeyFormat format,
                                         ByteSource* out) {
  KeyType wanted =
      format == kWebCryptoKeyFormatPKCS8 ? kKeyTypePrivate : kKeyTypePublic;
  CHECK(format == kWebCryptoKeyFormatPKCS8 ||
        format == kWebCryptoKeyFormatSPKI);
  if (key_data->GetKeyType() != wanted)
    return WebCryptoKeyExportStatus::INVALID_KEY_TYPE;
  return wanted == kKeyTypePrivate ? PKEY_PKCS8_Export(key_data, out)
                                   : PKEY_SPKI_Export(key_data, out);
}

WebCryptoKeyExportStatus PKEY_PKCS8_Export(KeyObjectData* key_data,
                                           ByteSource* out) {
  CHECK_EQ(key_data->GetKeyType(), kKeyTypePrivate);
  ManagedEVPPKey m_pkey = key_data->GetAsymmetricKey();
  Mutex::ScopedLock lock(*m_pkey.mutex());
  BIOPointer bio(BIO_new(BIO_s_mem()));
  CHECK(bio);
  PKCS8Pointer p8inf(EVP_PKEY2PKCS8(m_pkey.get()));
  if (!p8inf || !i2d_PKCS8_PRIV_KEY_INFO_bio(bio.get(), p8inf.get()))
    return WebCryptoKeyExportStatus::FAILED;
  *out = ByteSource::FromBIO(bio);
  return WebCryptoKeyExportStatus::OK;
}

void KeyObjectHandle::GetSymmetricKeySize(
    const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key;
  ASSIGN_OR_RETURN_UNWRAP(&key, args.Holder());
  // A handle made but never initialised holds no key.
  CHECK(key->Data());
  args.GetReturnValue().Set(
      static_cast<uint32_t>(key->Data()->GetSymmetricKeySize()));
}

void KeyObjectHandle::GetAsymmetricKeyType(
    const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key;
  ASSIGN_OR_RETURN_UNWRAP(&key, args.Holder());
  // A handle made but never initialised holds no key.
  CHECK(key->Data());
  const char* name = nullptr;
  switch (EVP_PKEY_get_id(key->Data()->GetAsymmetricKey().get())) {
    case EVP_PKEY_RSA: name = "rsa"; break;
    case EVP_PKEY_RSA_PSS: name = "rsa-pss"; break;
    case EVP_PKEY_DSA: name = "dsa"; break;
    case EVP_PKEY_DH: name = "dh"; break;
    case EVP_PKEY_EC: name = "ec"; break;
    case EVP_PKEY_ED25519: name = "ed25519"; break;
    case EVP_PKEY_ED448: name = "ed448"; break;
    case EVP_PKEY_X25519: name = "x25519"; break;
    case EVP_PKEY_X448: name = "x448"; break;
  }
  if (name != nullptr)
    args.GetReturnValue().Set(OneByteString(args.GetIsolate(), name));
}

void KeyObjectHandle::Equals(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  KeyObjectHandle* self;
  KeyObjectHandle* arg;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.Holder());
  ASSIGN_OR_THROW_UNWRAP_ARG(&arg, args[0], "a KeyObjectHandle");
  std::shared_ptr<KeyObjectData> a = self->Data();
  std::shared_ptr<KeyObjectData> b = arg->Data();
  CHECK(a && b);

  KeyType type = a->GetKeyType();
  CHECK_EQ(type, b->GetKeyType());

  bool ret;
  switch (type) {
    case kKeyTypeSecret: {
      size_t size = a->GetSymmetricKeySize();
      ret = size == b->GetSymmetricKeySize() &&
            CRYPTO_memcmp(a->GetSymmetricKey(), b->GetSymmetricKey(),
                          size) == 0;
      break;
    }
    case kKeyTypePublic:
    case kKeyTypePrivate: {
      EVP_PKEY* pkey_a = a->GetAsymmetricKey().get();
      EVP_PKEY* pkey_b = b->GetAsymmetricKey().get();
      int ok = EVP_PKEY_eq(pkey_a, pkey_b);
      ERR_clear_error();
      if (ok == -2) return THROW_ERR_CRYPTO_UNSUPPORTED_OPERATION(env);
      ret = ok == 1;
      break;
    }
    default:
      UNREACHABLE("unsupported key type");
  }
  args.GetReturnValue().Set(ret);
}

void KeyObjectHandle::Export(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  KeyObjectHandle* key;
  ASSIGN_OR_RETURN_UNWRAP(&key, args.Holder());
  // A handle made but never initialised holds no key.
  CHECK(key->Data());

  KeyType type = key->Data()->GetKeyType();
  Local<Value> result;
  unsigned int offset = 0;

  if (type == kKeyTypeSecret) {
    Local<Object> buf;
    if (!Buffer::Copy(env, key->Data()->GetSymmetricKey(),
                      key->Data()->GetSymmetricKeySize())
             .ToLocal(&buf)) {
      return;
    }
    result = buf;
  } else if (type == kKeyTypePublic) {
    AsymmetricKeyEncodingConfig config =
        ManagedEVPPKey::GetPublicKeyEncodingFromJs(args, &offset,
                                                   kKeyContextExport);
    CHECK_EQ(offset, static_cast<unsigned int>(args.Length()));
    if (ManagedEVPPKey::ToEncodedPublicKey(
            env, key->Data()->GetAsymmetricKey(), config, &result)
            .IsNothing()) {
      return;
    }
  } else {
    CHECK_EQ(type, kKeyTypePrivate);
    PrivateKeyEncodingConfig config =
        ManagedEVPPKey::GetPrivateKeyEncodingFromJs(args, &offset,
                                                    kKeyContextExport);
    if (EncodingFailed(config)) return;
    CHECK_EQ(offset, static_cast<unsigned int>(args.Length()));
    if (ManagedEVPPKey::ToEncodedPrivateKey(
            env, key->Data()->GetAsymmetricKey(), config, &result)
            .IsNothing()) {
      return;
    }
  }
  args.GetReturnValue().Set(result);
}

// ---- NativeKeyObject -------------------------------------------------------

namespace {

class KeyObjectTransferData : public worker::TransferData {
 public:
  explicit KeyObjectTransferData(std::shared_ptr<KeyObjectData> data)
      : data_(std::move(data)) {}

  BaseObjectPtr<BaseObject> Deserialize(
      Environment* env, Local<Context> context,
      std::unique_ptr<worker::TransferData> self) override {
    if (context != env->context()) {
      THROW_ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE(env);
      return {};
    }
    Isolate* isolate = env->isolate();
    // The key classes exist once the keys module ran in this realm.
    if (env->crypto_key_object_secret_constructor().IsEmpty()) {
      Local<Value> id = FIXED_ONE_BYTE_STRING(isolate, "internal/crypto/keys");
      if (env->builtin_module_require()
              ->Call(context, Null(isolate), 1, &id)
              .IsEmpty()) {
        return {};
      }
      CHECK(!env->crypto_key_object_secret_constructor().IsEmpty());
    }

    Local<Function> key_ctor;
    switch (data_->GetKeyType()) {
      case kKeyTypeSecret:
        key_ctor = env->crypto_key_object_secret_constructor();
        break;
      case kKeyTypePublic:
        key_ctor = env->crypto_key_object_public_constructor();
        break;
      case kKeyTypePrivate:
        key_ctor = env->crypto_key_object_private_constructor();
        break;
      default:
        UNREACHABLE();
    }

    Local<Value> handle;
    if (!KeyObjectHandle::Create(env, data_).ToLocal(&handle)) return {};
    Local<Object> key;
    if (!key_ctor->NewInstance(context, 1, &handle).ToLocal(&key)) return {};
    return BaseObjectPtr<BaseObject>(Unwrap<BaseObject>(key));
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(KeyObjectTransferData)
  SET_SELF_SIZE(KeyObjectTransferData)

 private:
  std::shared_ptr<KeyObjectData> data_;
};

}  // namespace

std::unique_ptr<worker::TransferData> NativeKeyObject::CloneForMessaging()
    const {
  return std::make_unique<KeyObjectTransferData>(key_data_);
}

void NativeKeyObject::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsObject());
  KeyObjectHandle* handle;
  ASSIGN_OR_THROW_UNWRAP_ARG(&handle, args[0], "a KeyObjectHandle");
  new NativeKeyObject(env, args.This(), handle->Data());
}

void NativeKeyObject::CreateNativeKeyObjectClass(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();

  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsFunction());
  Local<Function> callback = args[0].As<Function>();

  Local<FunctionTemplate> t =
      NewFunctionTemplate(isolate, NativeKeyObject::New);
  t->InstanceTemplate()->SetInternalFieldCount(
      KeyObjectHandle::kInternalFieldCount);
  t->Inherit(BaseObject::GetConstructorTemplate(env));

  Local<Value> ctor;
  if (!t->GetFunction(env->context()).ToLocal(&ctor)) return;

  Local<Value> recv = Undefined(isolate);
  Local<Value> ret_v;
  if (!callback->Call(env->context(), recv, 1, &ctor).ToLocal(&ret_v)) return;
  if (!ret_v->IsArray()) return;
  Local<Array> ret = ret_v.As<Array>();
  Local<Value> value;
  if (!ret->Get(env->context(), 1).ToLocal(&value) || !value->IsFunction())
    return;
  env->set_crypto_key_object_secret_constructor(value.As<Function>());
  if (!ret->Get(env->context(), 2).ToLocal(&value) || !value->IsFunction())
    return;
  env->set_crypto_key_object_public_constructor(value.As<Function>());
  if (!ret->Get(env->context(), 3).ToLocal(&value) || !value->IsFunction())
    return;
  env->set_crypto_key_object_private_constructor(value.As<Function>());
  args.GetReturnValue().Set(ret);
}

void NativeKeyObject::Initialize(Environment* env, Local<Object> target) {
  SetMethod(env->context(), target, "createNativeKeyObjectClass",
            NativeKeyObject::CreateNativeKeyObjectClass);
}

void NativeKeyObject::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(NativeKeyObject::CreateNativeKeyObjectClass);
  registry->Register(NativeKeyObject::New);
}

// ---- Binding set-up --------------------------------------------------------

namespace Keys {
void Initialize(Environment* env, Local<Object> target) {
  target
      ->Set(env->context(), FIXED_ONE_BYTE_STRING(env->isolate(),
                                                  "KeyObjectHandle"),
            KeyObjectHandle::Initialize(env))
      .Check();

#define V(name, value) DefineReadOnlyConstant(env, target, name, value);
  V("kWebCryptoKeyFormatRaw", kWebCryptoKeyFormatRaw)
  V("kWebCryptoKeyFormatPKCS8", kWebCryptoKeyFormatPKCS8)
  V("kWebCryptoKeyFormatSPKI", kWebCryptoKeyFormatSPKI)
  V("kWebCryptoKeyFormatJWK", kWebCryptoKeyFormatJWK)
  V("EVP_PKEY_ED25519", EVP_PKEY_ED25519)
  V("EVP_PKEY_ED448", EVP_PKEY_ED448)
  V("EVP_PKEY_X25519", EVP_PKEY_X25519)
  V("EVP_PKEY_X448", EVP_PKEY_X448)
  V("kKeyEncodingPKCS1", kKeyEncodingPKCS1)
  V("kKeyEncodingPKCS8", kKeyEncodingPKCS8)
  V("kKeyEncodingSPKI", kKeyEncodingSPKI)
  V("kKeyEncodingSEC1", kKeyEncodingSEC1)
  V("kKeyFormatDER", kKeyFormatDER)
  V("kKeyFormatPEM", kKeyFormatPEM)
  V("kKeyFormatJWK", kKeyFormatJWK)
  V("kKeyTypeSecret", kKeyTypeSecret)
  V("kKeyTypePublic", kKeyTypePublic)
  V("kKeyTypePrivate", kKeyTypePrivate)
#undef V
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  KeyObjectHandle::RegisterExternalReferences(registry);
}
}  // namespace Keys

}  // namespace crypto
}  // namespace vorn
