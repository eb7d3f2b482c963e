#include "crypto/crypto_cipher.h"

#include <openssl/rsa.h>
#include <openssl/ssl.h>

#include "vorn_allocator.h"
#include "vorn_internals.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::BackingStore;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace crypto {

namespace {

bool IsSupportedAuthenticatedMode(const EVP_CIPHER* cipher) {
  switch (EVP_CIPHER_get_mode(cipher)) {
    case EVP_CIPH_CCM_MODE:
    case EVP_CIPH_GCM_MODE:
    case EVP_CIPH_OCB_MODE:
      return true;
    case EVP_CIPH_STREAM_CIPHER:
      return EVP_CIPHER_get_nid(cipher) == NID_chacha20_poly1305;
    default:
      return false;
  }
}

bool IsSupportedAuthenticatedMode(const EVP_CIPHER_CTX* ctx) {
  return IsSupportedAuthenticatedMode(EVP_CIPHER_CTX_cipher(ctx));
}

bool IsValidGCMTagLength(unsigned int tag_len) {
  return tag_len == 4 || tag_len == 8 || (tag_len >= 12 && tag_len <= 16);
}

// A Buffer that takes over the bytes.
void ReturnBuffer(const FunctionCallbackInfo<Value>& args, ByteSource* out) {
  Environment* env = Environment::GetCurrent(args);
  Local<v8::Uint8Array> buf;
  if (out->ToBuffer(env).ToLocal(&buf)) args.GetReturnValue().Set(buf);
}

// Cipher output is overwritten entirely, so it is not zero-filled; it is
// not secret either, so the engine's own allocator serves it.
std::unique_ptr<BackingStore> NewOutputStore(Environment* env, size_t size) {
  NoZeroFillScope no_zero_fill_scope(env);
  return ArrayBuffer::NewBackingStore(env->isolate(), size);
}

void ReturnStore(const FunctionCallbackInfo<Value>& args,
                 std::unique_ptr<BackingStore> store,
                 size_t length) {
  Environment* env = Environment::GetCurrent(args);
  Local<ArrayBuffer> ab =
      ArrayBuffer::New(env->isolate(), std::move(store));
  Local<v8::Uint8Array> buf;
  if (Buffer::New(env, ab, 0, length).ToLocal(&buf))
    args.GetReturnValue().Set(buf);
}

}  // namespace

CipherBase::CipherBase(Environment* env, Local<Object> wrap, CipherKind kind)
    : BaseObject(env, wrap), kind_(kind) {
  MakeWeak();
}

void CipherBase::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("context", ctx_ ? 168 : 0);
}

void CipherBase::GetSSLCiphers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  DeleteFnPtr<SSL_CTX, SSL_CTX_free> ctx(SSL_CTX_new(TLS_method()));
  if (!ctx) return ThrowCryptoError(env, ERR_get_error(), "SSL_CTX_new");
  DeleteFnPtr<SSL, SSL_free> ssl(SSL_new(ctx.get()));
  if (!ssl) return ThrowCryptoError(env, ERR_get_error(), "SSL_new");

  STACK_OF(SSL_CIPHER)* ciphers = SSL_get_ciphers(ssl.get());

  // TLS 1.3 suites are listed apart, by the names the TLS options use.
  static const char* const TLS13_CIPHERS[] = {
      "tls_aes_256_gcm_sha384", "tls_chacha20_poly1305_sha256",
      "tls_aes_128_gcm_sha256", "tls_aes_128_ccm_8_sha256",
      "tls_aes_128_ccm_sha256"};

  const int n = sk_SSL_CIPHER_num(ciphers);
  std::vector<Local<Value>> arr(n + arraysize(TLS13_CIPHERS));
  for (int i = 0; i < n; ++i) {
    const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
    arr[i] = OneByteString(env->isolate(), SSL_CIPHER_get_name(cipher));
  }
  for (unsigned i = 0; i < arraysize(TLS13_CIPHERS); ++i)
    arr[n + i] = OneByteString(env->isolate(), TLS13_CIPHERS[i]);

  args.GetReturnValue().Set(
      Array::New(env->isolate(), arr.data(), arr.size()));
}

void CipherBase::GetCiphers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  MarkPopErrorOnReturn mark_pop_error_on_return;
  std::vector<std::string> names;
  // Only names some loaded provider implements.
  EVP_CIPHER_do_all_sorted(
      [](const EVP_CIPHER* cipher, const char* from, const char* to,
         void* arg) {
        if (from == nullptr) return;
        const EVP_CIPHER* resolved = EVP_get_cipherbyname(from);
        if (resolved == nullptr) return;
        const char* canonical = EVP_CIPHER_get0_name(resolved);
        if (canonical == nullptr) return;
        EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, canonical, nullptr);
        if (fetched == nullptr) return;
        EVP_CIPHER_free(fetched);
        static_cast<std::vector<std::string>*>(arg)->emplace_back(from);
      },
      &names);
  Local<Value> result;
  if (ToV8Value(env->context(), names).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void CipherBase::GetCipherInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsObject());
  Local<Object> info = args[0].As<Object>();
  CHECK(args[1]->IsString() || args[1]->IsInt32());

  const EVP_CIPHER* cipher;
  if (args[1]->IsString()) {
    Utf8Value name(env->isolate(), args[1]);
    cipher = EVP_get_cipherbyname(*name);
  } else {
    int nid = args[1].As<Int32>()->Value();
    const char* sn = OBJ_nid2sn(nid);
    cipher = sn != nullptr ? EVP_get_cipherbyname(sn) : nullptr;
  }
  if (cipher == nullptr) return;

  int mode = EVP_CIPHER_get_mode(cipher);
  int iv_length = EVP_CIPHER_get_iv_length(cipher);
  int key_length = EVP_CIPHER_get_key_length(cipher);
  int block_length = EVP_CIPHER_get_block_size(cipher);

  // Asked-for lengths are tried on a context of their own.
  if (args[2]->IsInt32() || args[3]->IsInt32()) {
    MarkPopErrorOnReturn mark_pop_error_on_return;
    EVPCipherCtxPointer ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        !EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, 1))
      return;

    if (args[2]->IsInt32()) {
      int check_len = args[2].As<Int32>()->Value();
      if (!EVP_CIPHER_CTX_set_key_length(ctx.get(), check_len)) return;
      key_length = check_len;
    }

    if (args[3]->IsInt32()) {
      int check_len = args[3].As<Int32>()->Value();
      switch (mode) {
        case EVP_CIPH_CCM_MODE:
          if (check_len < 7 || check_len > 13) return;
          break;
        case EVP_CIPH_GCM_MODE:
        case EVP_CIPH_OCB_MODE:
          if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN,
                                   check_len, nullptr)) {
            return;
          }
          break;
        default:
          if (check_len != iv_length) return;
      }
      iv_length = check_len;
    }
  }

  const char* mode_label = nullptr;
  switch (mode) {
    case EVP_CIPH_STREAM_CIPHER: mode_label = "stream"; break;
    case EVP_CIPH_ECB_MODE: mode_label = "ecb"; break;
    case EVP_CIPH_CBC_MODE: mode_label = "cbc"; break;
    case EVP_CIPH_CFB_MODE: mode_label = "cfb"; break;
    case EVP_CIPH_OFB_MODE: mode_label = "ofb"; break;
    case EVP_CIPH_CTR_MODE: mode_label = "ctr"; break;
    case EVP_CIPH_GCM_MODE: mode_label = "gcm"; break;
    case EVP_CIPH_CCM_MODE: mode_label = "ccm"; break;
    case EVP_CIPH_XTS_MODE: mode_label = "xts"; break;
    case EVP_CIPH_WRAP_MODE: mode_label = "wrap"; break;
    case EVP_CIPH_OCB_MODE: mode_label = "ocb"; break;
  }

  Isolate* isolate = env->isolate();
  auto set = [&](const char* key, Local<Value> value) {
    return info->Set(env->context(), OneByteString(isolate, key), value)
        .IsJust();
  };
  if (mode_label != nullptr &&
      !set("mode", OneByteString(isolate, mode_label)))
    return;
  if (!set("name", OneByteString(isolate,
                                 OBJ_nid2sn(EVP_CIPHER_get_nid(cipher)))) ||
      !set("nid", Int32::New(isolate, EVP_CIPHER_get_nid(cipher))))
    return;
  if (mode != EVP_CIPH_STREAM_CIPHER &&
      !set("blockSize", Int32::New(isolate, block_length)))
    return;
  if (iv_length != 0 && !set("ivLength", Int32::New(isolate, iv_length)))
    return;
  if (!set("keyLength", Int32::New(isolate, key_length))) return;

  args.GetReturnValue().Set(info);
}

void CipherBase::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  Environment* env = Environment::GetCurrent(args);
  new CipherBase(env, args.This(),
                 args[0]->IsTrue() ? kEncrypting : kDecrypting);
}

void CipherBase::CommonInit(const char* cipher_type,
                            const EVP_CIPHER* cipher,
                            const unsigned char* key,
                            int key_len,
                            const unsigned char* iv,
                            int iv_len,
                            unsigned int auth_tag_len) {
  CHECK(!ctx_);
  ctx_.reset(EVP_CIPHER_CTX_new());

  const int mode = EVP_CIPHER_get_mode(cipher);
  if (mode == EVP_CIPH_WRAP_MODE)
    EVP_CIPHER_CTX_set_flags(ctx_.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);

  const bool encrypt = (kind_ == kEncrypting);
  if (1 != EVP_CipherInit_ex(ctx_.get(), cipher, nullptr, nullptr, nullptr,
                             encrypt)) {
    return ThrowCryptoError(env(), ERR_get_error(),
                            "Failed to initialize cipher");
  }

  if (IsSupportedAuthenticatedMode(cipher)) {
    CHECK_GE(iv_len, 0);
    if (!InitAuthenticated(cipher_type, iv_len, auth_tag_len)) return;
  }

  if (!EVP_CIPHER_CTX_set_key_length(ctx_.get(), key_len)) {
    ctx_.reset();
    return THROW_ERR_CRYPTO_INVALID_KEYLEN(env(), "Invalid key length");
  }

  if (1 != EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, key, iv,
                             encrypt)) {
    return ThrowCryptoError(env(), ERR_get_error(),
                            "Failed to initialize cipher");
  }
}

void CipherBase::Init(const char* cipher_type,
                      const ArrayBufferOrViewContents<unsigned char>& key_buf,
                      unsigned int auth_tag_len) {
  MarkPopErrorOnReturn mark_pop_error_on_return;
  if (EVP_default_properties_is_fips_enabled(nullptr)) {
    return THROW_ERR_CRYPTO_UNSUPPORTED_OPERATION(
        env(), "crypto.createCipher() is not supported in FIPS mode.");
  }

  const EVP_CIPHER* const cipher = EVP_get_cipherbyname(cipher_type);
  if (cipher == nullptr) return THROW_ERR_CRYPTO_UNKNOWN_CIPHER(env());

  unsigned char key[EVP_MAX_KEY_LENGTH];
  unsigned char iv[EVP_MAX_IV_LENGTH];

  int key_len = EVP_BytesToKey(cipher, EVP_md5(), nullptr, key_buf.data(),
                               key_buf.size(), 1, key, iv);
  CHECK_NE(key_len, 0);

  const int mode = EVP_CIPHER_get_mode(cipher);
  if (kind_ == kEncrypting &&
      (mode == EVP_CIPH_CTR_MODE || mode == EVP_CIPH_GCM_MODE ||
       mode == EVP_CIPH_CCM_MODE)) {
    // Ignore the result: the process may be on its way out.
    ProcessEmitWarning(env(), "Use Cipheriv for counter mode of %s",
                       cipher_type)
        .IsNothing();
  }

  CommonInit(cipher_type, cipher, key, key_len, iv,
             EVP_CIPHER_get_iv_length(cipher), auth_tag_len);
  OPENSSL_cleanse(key, sizeof(key));
  OPENSSL_cleanse(iv, sizeof(iv));
}

// -1 from a script stands for "no tag length given".
static unsigned int ReadAuthTagLength(Local<Value> value) {
  if (value->IsInt32() && value.As<Int32>()->Value() == -1)
    return static_cast<unsigned int>(-1);
  CHECK(value->IsUint32());
  return value.As<Uint32>()->Value();
}

void CipherBase::Init(const FunctionCallbackInfo<Value>& args) {
  CipherBase* cipher;
  ASSIGN_OR_RETURN_UNWRAP(&cipher, args.Holder());
  Environment* env = Environment::GetCurrent(args);

  CHECK_GE(args.Length(), 3);

  const Utf8Value cipher_type(args.GetIsolate(), args[0]);
  ArrayBufferOrViewContents<unsigned char> key_buf(args[1]);
  if (!key_buf.CheckSizeInt32())
    return THROW_ERR_OUT_OF_RANGE(env, "password is too large");

  unsigned int auth_tag_len = ReadAuthTagLength(args[2]);
  cipher->Init(*cipher_type, key_buf, auth_tag_len);
}

void CipherBase::InitIv(const char* cipher_type,
                        const ByteSource& key_buf,
                        const ArrayBufferOrViewContents<unsigned char>& iv_buf,
                        unsigned int auth_tag_len) {
  MarkPopErrorOnReturn mark_pop_error_on_return;

  const EVP_CIPHER* const cipher = EVP_get_cipherbyname(cipher_type);
  if (cipher == nullptr) return THROW_ERR_CRYPTO_UNKNOWN_CIPHER(env());

  const int expected_iv_len = EVP_CIPHER_get_iv_length(cipher);
  const bool is_authenticated_mode = IsSupportedAuthenticatedMode(cipher);
  const bool has_iv = iv_buf.size() > 0;

  // Authenticated modes take any IV length OpenSSL accepts; the others
  // only their own.
  if ((!has_iv && expected_iv_len != 0) ||
      (!is_authenticated_mode && has_iv &&
       static_cast<int>(iv_buf.size()) != expected_iv_len)) {
    return THROW_ERR_CRYPTO_INVALID_IV(env());
  }

  if (EVP_CIPHER_get_nid(cipher) == NID_chacha20_poly1305) {
    CHECK(has_iv);
    // OpenSSL would take a longer nonce and cut it silently.
    if (iv_buf.size() > 12) return THROW_ERR_CRYPTO_INVALID_IV(env());
  }

  CommonInit(cipher_type, cipher, key_buf.data<unsigned char>(),
             static_cast<int>(key_buf.size()),
             has_iv ? iv_buf.data() : nullptr,
             static_cast<int>(iv_buf.size()), auth_tag_len);
}

void CipherBase::InitIv(const FunctionCallbackInfo<Value>& args) {
  CipherBase* cipher;
  ASSIGN_OR_RETURN_UNWRAP(&cipher, args.Holder());
  Environment* env = cipher->env();

  CHECK_GE(args.Length(), 4);

  const Utf8Value cipher_type(env->isolate(), args[0]);

  // The key bytes are read while no script can run, so they are borrowed.
  ByteSource key_buf = SecretKeyBytes(env, args[1]);
  if (key_buf.size() > kMaxBufferLength)
    return THROW_ERR_OUT_OF_RANGE(env, "key is too big");

  ArrayBufferOrViewContents<unsigned char> iv_buf(
      !args[2]->IsNull() ? args[2] : Local<Value>());
  if (!iv_buf.CheckSizeInt32())
    return THROW_ERR_OUT_OF_RANGE(env, "iv is too big");

  unsigned int auth_tag_len = ReadAuthTagLength(args[3]);
  cipher->InitIv(*cipher_type, key_buf, iv_buf, auth_tag_len);
}

bool CipherBase::InitAuthenticated(const char* cipher_type,
                                   int iv_len,
                                   unsigned int auth_tag_len) {
  CHECK(IsAuthenticatedMode());
  MarkPopErrorOnReturn mark_pop_error_on_return;

  if (!EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_IVLEN, iv_len,
                           nullptr)) {
    THROW_ERR_CRYPTO_INVALID_IV(env());
    return false;
  }

  const int mode = EVP_CIPHER_CTX_mode(ctx_.get());
  if (mode == EVP_CIPH_GCM_MODE) {
    if (auth_tag_len != kNoAuthTagLength) {
      if (!IsValidGCMTagLength(auth_tag_len)) {
        THROW_ERR_CRYPTO_INVALID_AUTH_TAG(
            env(), "Invalid authentication tag length: %u", auth_tag_len);
        return false;
      }
      auth_tag_len_ = auth_tag_len;
    }
    return true;
  }

  if (auth_tag_len == kNoAuthTagLength) {
    // chacha20-poly1305 has one tag length only worth having.
    if (EVP_CIPHER_CTX_nid(ctx_.get()) == NID_chacha20_poly1305) {
      auth_tag_len = 16;
    } else {
      THROW_ERR_CRYPTO_INVALID_AUTH_TAG(
          env(), "authTagLength required for %s", cipher_type);
      return false;
    }
  }

  if (mode == EVP_CIPH_CCM_MODE && kind_ == kDecrypting &&
      EVP_default_properties_is_fips_enabled(nullptr)) {
    THROW_ERR_CRYPTO_UNSUPPORTED_OPERATION(
        env(), "CCM encryption not supported in FIPS mode");
    return false;
  }

  if (!EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG, auth_tag_len,
                           nullptr)) {
    THROW_ERR_CRYPTO_INVALID_AUTH_TAG(
        env(), "Invalid authentication tag length: %u", auth_tag_len);
    return false;
  }
  auth_tag_len_ = auth_tag_len;

  if (mode == EVP_CIPH_CCM_MODE) {
    CHECK(iv_len >= 7 && iv_len <= 13);
    // The length field takes what the nonce leaves of 15 bytes.
    if (iv_len == 12) max_message_size_ = 16777215;
    else if (iv_len == 13) max_message_size_ = 65535;
    else max_message_size_ = INT_MAX;
  }

  return true;
}

bool CipherBase::CheckCCMMessageLength(int message_len) {
  CHECK(ctx_);
  CHECK_EQ(EVP_CIPHER_CTX_mode(ctx_.get()), EVP_CIPH_CCM_MODE);
  if (message_len > max_message_size_) {
    THROW_ERR_CRYPTO_INVALID_MESSAGELEN(env());
    return false;
  }
  return true;
}

bool CipherBase::IsAuthenticatedMode() const {
  CHECK(ctx_);
  return IsSupportedAuthenticatedMode(ctx_.get());
}

void CipherBase::GetAuthTag(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CipherBase* cipher;
  ASSIGN_OR_RETURN_UNWRAP(&cipher, args.Holder());

  // Only after final, and only when encrypting.
  if (cipher->ctx_ || cipher->kind_ != kEncrypting ||
      cipher->auth_tag_len_ == kNoAuthTagLength) {
    return;
  }

  Local<Object> buf;
  if (Buffer::Copy(env, cipher->auth_tag_, cipher->auth_tag_len_)
          .ToLocal(&buf)) {
    args.GetReturnValue().Set(buf);
  }
}

void CipherBase::SetAuthTag(const FunctionCallbackInfo<Value>& args) {
  CipherBase* cipher;
  ASSIGN_OR_RETURN_UNWRAP(&cipher, args.Holder());
  Environment* env = Environment::GetCurrent(args);

  if (!cipher->ctx_ || !cipher->IsAuthenticatedMode() ||
      cipher->kind_ != kDecrypting ||
      cipher->auth_tag_state_ != kTagAbsent) {
    return args.GetReturnValue().Set(false);
  }

  ArrayBufferOrViewContents<char> auth_tag(args[0]);
  if (!auth_tag.CheckSizeInt32())
    return THROW_ERR_OUT_OF_RANGE(env, "buffer is too big");

  unsigned int tag_len = auth_tag.size();

  const int mode = EVP_CIPHER_CTX_mode(cipher->ctx_.get());
  bool is_valid;
  if (mode == EVP_CIPH_GCM_MODE) {
    is_valid = (cipher->auth_tag_len_ == kNoAuthTagLength ||
                cipher->auth_tag_len_ == tag_len) &&
               IsValidGCMTagLength(tag_len);
  } else {
    CHECK_NE(cipher->auth_tag_len_, kNoAuthTagLength);
    is_valid = cipher->auth_tag_len_ == tag_len;
  }

  if (!is_valid) {
    return THROW_ERR_CRYPTO_INVALID_AUTH_TAG(
        env, "Invalid authentication tag length: %u", tag_len);
  }

  cipher->auth_tag_len_ = tag_len;
  cipher->auth_tag_state_ = kTagStored;
  CHECK_LE(cipher->auth_tag_len_, sizeof(cipher->auth_tag_));

  memset(cipher->auth_tag_, 0, sizeof(cipher->auth_tag_));
  memcpy(cipher->auth_tag_, auth_tag.data(), cipher->auth_tag_len_);

  args.GetReturnValue().Set(true);
}

bool CipherBase::MaybePassAuthTagToOpenSSL() {
  if (auth_tag_state_ == kTagStored) {
    if (!EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG,
                             auth_tag_len_,
                             reinterpret_cast<unsigned char*>(auth_tag_))) {
      return false;
    }
    auth_tag_state_ = kTagGivenToOpenSSL;
  }
  return true;
}

bool CipherBase::SetAAD(const ArrayBufferOrViewContents<unsigned char>& data,
                        int plaintext_len) {
  if (!ctx_ || !IsAuthenticatedMode()) return false;
  MarkPopErrorOnReturn mark_pop_error_on_return;

  int outlen;
  const int mode = EVP_CIPHER_CTX_mode(ctx_.get());

  if (mode == EVP_CIPH_CCM_MODE) {
    if (plaintext_len < 0) {
      THROW_ERR_MISSING_ARGS(
          env(), "options.plaintextLength required for CCM mode with AAD");
      return false;
    }

    if (!CheckCCMMessageLength(plaintext_len)) return false;

    if (kind_ == kDecrypting) {
      if (!MaybePassAuthTagToOpenSSL()) return false;
    }

    // CCM announces the whole plaintext length before the AAD.
    if (!EVP_CipherUpdate(ctx_.get(), nullptr, &outlen, nullptr,
                          plaintext_len)) {
      return false;
    }
  }

  return 1 == EVP_CipherUpdate(ctx_.get(), nullptr, &outlen, data.data(),
                               data.size());
}

void CipherBase::SetAAD(const FunctionCallbackInfo<Value>& args) {
  CipherBase* cipher;
  ASSIGN_OR_RETURN_UNWRAP(&cipher, args.Holder());
  Environment* env = Environment::GetCurrent(args);

  CHECK_EQ(args.Length(), 2);
  CHECK(args[1]->IsInt32());
  int plaintext_len = args[1].As<Int32>()->Value();
  ArrayBufferOrViewContents<unsigned char> buf(args[0]);

  if (!buf.CheckSizeInt32())
    return THROW_ERR_OUT_OF_RANGE(env, "buffer is too big");
  args.GetReturnValue().Set(cipher->SetAAD(buf, plaintext_len));
}

CipherBase::UpdateResult CipherBase::Update(
    const char* data,
    size_t len,
    std::unique_ptr<BackingStore>* out,
    size_t* out_len) {
  if (!ctx_ || len > INT_MAX) return kUpdateFailed;
  MarkPopErrorOnReturn mark_pop_error_on_return;

  const int mode = EVP_CIPHER_CTX_mode(ctx_.get());

  if (mode == EVP_CIPH_CCM_MODE && !CheckCCMMessageLength(len))
    return kUpdateBadMessageLength;

  // The tag must be in OpenSSL before the first ciphertext.
  if (kind_ == kDecrypting && IsAuthenticatedMode())
    CHECK(MaybePassAuthTagToOpenSSL());

  const int block_size = EVP_CIPHER_CTX_block_size(ctx_.get());
  CHECK_GT(block_size, 0);
  if (len + block_size > INT_MAX) return kUpdateFailed;
  int buf_len = len + block_size;

  // Wrapping produces more than one block beyond the input; ask first.
  if (kind_ == kEncrypting && mode == EVP_CIPH_WRAP_MODE &&
      EVP_CipherUpdate(ctx_.get(), nullptr, &buf_len,
                       reinterpret_cast<const unsigned char*>(data),
                       len) != 1) {
    return kUpdateFailed;
  }

  *out = NewOutputStore(env(), buf_len);
  int r = EVP_CipherUpdate(ctx_.get(),
                           static_cast<unsigned char*>((*out)->Data()),
                           &buf_len,
                           reinterpret_cast<const unsigned char*>(data), len);

  CHECK_LE(static_cast<size_t>(buf_len), (*out)->ByteLength());
  *out_len = buf_len;

  // A refused CCM update while decrypting is an authentication failure,
  // reported by final.
  if (!r && kind_ == kDecrypting && mode == EVP_CIPH_CCM_MODE) {
    pending_auth_failed_ = true;
    return kUpdateOk;
  }
  return r == 1 ? kUpdateOk : kUpdateFailed;
}

void CipherBase::Update(const FunctionCallbackInfo<Value>& args) {
  Decode<CipherBase>(args, [](CipherBase* cipher,
                              const FunctionCallbackInfo<Value>& args,
                              const char* data, size_t size) {
    std::unique_ptr<BackingStore> out;
    size_t out_len = 0;
    Environment* env = Environment::GetCurrent(args);

    if (size > INT_MAX)
      return THROW_ERR_OUT_OF_RANGE(env, "data is too long");

    UpdateResult r = cipher->Update(data, size, &out, &out_len);

    if (r != kUpdateOk) {
      if (r == kUpdateFailed) {
        ThrowCryptoError(env, ERR_get_error(),
                         "Trying to add data in unsupported state");
      }
      return;
    }
    ReturnStore(args, std::move(out), out_len);
  });
}

bool CipherBase::SetAutoPadding(bool auto_padding) {
  if (!ctx_) return false;
  MarkPopErrorOnReturn mark_pop_error_on_return;
  return EVP_CIPHER_CTX_set_padding(ctx_.get(), auto_padding);
}

void CipherBase::SetAutoPadding(const FunctionCallbackInfo<Value>& args) {
  CipherBase* cipher;
  ASSIGN_OR_RETURN_UNWRAP(&cipher, args.Holder());
  bool b = cipher->SetAutoPadding(args.Length() < 1 || args[0]->IsTrue());
  args.GetReturnValue().Set(b);
}

bool CipherBase::Final(std::unique_ptr<BackingStore>* out, size_t* out_len) {
  if (!ctx_) return false;

  const int mode = EVP_CIPHER_CTX_mode(ctx_.get());
  *out = NewOutputStore(env(), EVP_CIPHER_CTX_block_size(ctx_.get()));
  *out_len = 0;

  if (kind_ == kDecrypting && IsSupportedAuthenticatedMode(ctx_.get()))
    MaybePassAuthTagToOpenSSL();

  // CCM authenticates within update; final only reports the outcome.
  bool ok;
  if (kind_ == kDecrypting && mode == EVP_CIPH_CCM_MODE) {
    ok = !pending_auth_failed_;
  } else {
    int len = EVP_CIPHER_CTX_block_size(ctx_.get());
    ok = EVP_CipherFinal_ex(ctx_.get(),
                            static_cast<unsigned char*>((*out)->Data()),
                            &len) == 1;
    CHECK_LE(len, EVP_CIPHER_CTX_block_size(ctx_.get()));
    *out_len = len > 0 ? len : 0;

    if (ok && kind_ == kEncrypting && IsAuthenticatedMode()) {
      if (auth_tag_len_ == kNoAuthTagLength) {
        CHECK(mode == EVP_CIPH_GCM_MODE);
        auth_tag_len_ = sizeof(auth_tag_);
      }
      ok = (1 == EVP_CIPHER_CTX_ctrl(
                     ctx_.get(), EVP_CTRL_AEAD_GET_TAG, auth_tag_len_,
                     reinterpret_cast<unsigned char*>(auth_tag_)));
    }
  }

  ctx_.reset();
  return ok;
}

void CipherBase::Final(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  CipherBase* cipher;
  ASSIGN_OR_RETURN_UNWRAP(&cipher, args.Holder());
  if (cipher->ctx_ == nullptr)
    return THROW_ERR_CRYPTO_INVALID_STATE(env, "Invalid state");

  std::unique_ptr<BackingStore> out;
  size_t out_len = 0;

  // Read before Final frees the context.
  const bool is_auth_mode = cipher->IsAuthenticatedMode();
  bool r = cipher->Final(&out, &out_len);

  if (!r) {
    // Whatever a failed final produced is never handed out.
    const char* msg = is_auth_mode
                          ? "Unsupported state or unable to authenticate data"
                          : "Unsupported state";
    return ThrowCryptoError(env, ERR_get_error(), msg);
  }

  ReturnStore(args, std::move(out), out_len);
}

template <PublicKeyCipher::EVP_PKEY_cipher_init_t EVP_PKEY_cipher_init,
          PublicKeyCipher::EVP_PKEY_cipher_t EVP_PKEY_cipher>
bool PublicKeyCipher::Cipher(
    Environment* env,
    const ManagedEVPPKey& pkey,
    int padding,
    const EVP_MD* digest,
    const ArrayBufferOrViewContents<unsigned char>& oaep_label,
    const ArrayBufferOrViewContents<unsigned char>& data,
    ByteSource* out) {
  EVPKeyCtxPointer ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  if (!ctx) return false;
  if (EVP_PKEY_cipher_init(ctx.get()) <= 0) return false;
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0) return false;

  if (digest != nullptr) {
    if (EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), digest) <= 0) return false;
  }

  if (!SetRsaOaepLabel(ctx.get(), oaep_label.ToByteSource())) return false;

  size_t out_len = 0;
  if (EVP_PKEY_cipher(ctx.get(), nullptr, &out_len, data.data(),
                      data.size()) <= 0) {
    return false;
  }

  ByteSource::Builder buf(out_len);
  size_t produced = out_len;
  if (EVP_PKEY_cipher(ctx.get(), buf.data<unsigned char>(), &produced,
                      data.data(), data.size()) <= 0) {
    return false;
  }
  CHECK_LE(produced, out_len);
  *out = buf.release(produced);
  return true;
}

template <PublicKeyCipher::EVP_PKEY_cipher_init_t EVP_PKEY_cipher_init,
          PublicKeyCipher::EVP_PKEY_cipher_t EVP_PKEY_cipher>
void PublicKeyCipher::Call(const FunctionCallbackInfo<Value>& args) {
  MarkPopErrorOnReturn mark_pop_error_on_return;
  Environment* env = Environment::GetCurrent(args);

  unsigned int offset = 0;
  ManagedEVPPKey pkey =
      ManagedEVPPKey::GetPublicOrPrivateKeyFromJs(args, &offset);
  if (!pkey) return;

  ArrayBufferOrViewContents<unsigned char> buf(args[offset]);
  if (!buf.CheckSizeInt32())
    return THROW_ERR_OUT_OF_RANGE(env, "buffer is too long");

  uint32_t padding;
  if (!args[offset + 1]->Uint32Value(env->context()).To(&padding)) return;

  const EVP_MD* digest = nullptr;
  if (args[offset + 2]->IsString()) {
    const Utf8Value oaep_str(env->isolate(), args[offset + 2]);
    digest = EVP_get_digestbyname(*oaep_str);
    if (digest == nullptr) return THROW_ERR_OSSL_EVP_INVALID_DIGEST(env);
  }

  ArrayBufferOrViewContents<unsigned char> oaep_label(
      !args[offset + 3]->IsUndefined() ? args[offset + 3] : Local<Value>());
  if (!oaep_label.CheckSizeInt32())
    return THROW_ERR_OUT_OF_RANGE(env, "oaepLabel is too big");

  ByteSource out;
  if (!Cipher<EVP_PKEY_cipher_init, EVP_PKEY_cipher>(
          env, pkey, padding, digest, oaep_label, buf, &out)) {
    return ThrowCryptoError(env, ERR_get_error());
  }

  ReturnBuffer(args, &out);
}

void CipherBase::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);

  t->InstanceTemplate()->SetInternalFieldCount(
      CipherBase::kInternalFieldCount);
  t->Inherit(BaseObject::GetConstructorTemplate(env));

  SetProtoMethod(isolate, t, "init", Init);
  SetProtoMethod(isolate, t, "initiv", InitIv);
  SetProtoMethod(isolate, t, "update", Update);
  SetProtoMethod(isolate, t, "final", Final);
  SetProtoMethod(isolate, t, "setAutoPadding", SetAutoPadding);
  SetProtoMethodNoSideEffect(isolate, t, "getAuthTag", GetAuthTag);
  SetProtoMethod(isolate, t, "setAuthTag", SetAuthTag);
  SetProtoMethod(isolate, t, "setAAD", SetAAD);
  SetConstructorFunction(env->context(), target, "CipherBase", t);

  SetMethodNoSideEffect(env->context(), target, "getSSLCiphers",
                        GetSSLCiphers);
  SetMethodNoSideEffect(env->context(), target, "getCiphers", GetCiphers);

  SetMethod(env->context(), target, "publicEncrypt",
            PublicKeyCipher::Call<EVP_PKEY_encrypt_init, EVP_PKEY_encrypt>);
  SetMethod(env->context(), target, "privateDecrypt",
            PublicKeyCipher::Call<EVP_PKEY_decrypt_init, EVP_PKEY_decrypt>);
  SetMethod(env->context(), target, "privateEncrypt",
            PublicKeyCipher::Call<EVP_PKEY_sign_init, EVP_PKEY_sign>);
  SetMethod(env->context(), target, "publicDecrypt",
            PublicKeyCipher::Call<EVP_PKEY_verify_recover_init,
                                  EVP_PKEY_verify_recover>);

  SetMethodNoSideEffect(env->context(), target, "getCipherInfo",
                        GetCipherInfo);

  DefineReadOnlyConstant(env, target, "kWebCryptoCipherEncrypt",
                         kWebCryptoCipherEncrypt);
  DefineReadOnlyConstant(env, target, "kWebCryptoCipherDecrypt",
                         kWebCryptoCipherDecrypt);
}

void CipherBase::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Init);
  registry->Register(InitIv);
  registry->Register(Update);
  registry->Register(Final);
  registry->Register(SetAutoPadding);
  registry->Register(GetAuthTag);
  registry->Register(SetAuthTag);
  registry->Register(SetAAD);
  registry->Register(GetSSLCiphers);
  registry->Register(GetCiphers);
  registry->Register(
      PublicKeyCipher::Call<EVP_PKEY_encrypt_init, EVP_PKEY_encrypt>);
  registry->Register(
      PublicKeyCipher::Call<EVP_PKEY_decrypt_init, EVP_PKEY_decrypt>);
  registry->Register(
      PublicKeyCipher::Call<EVP_PKEY_sign_init, EVP_PKEY_sign>);
  registry->Register(
      PublicKeyCipher::Call<EVP_PKEY_verify_recover_init,
                                  EVP_PKEY_verify_recover>);
  registry->Register(GetCipherInfo);
}

}  // namespace crypto
}  // namespace vorn
