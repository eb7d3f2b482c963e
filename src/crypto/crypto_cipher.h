// Streaming symmetric ciphers (CipherBase), the cipher listings, and the
// one-shot public-key encryption functions.
#ifndef SRC_CRYPTO_CRYPTO_CIPHER_H_
#define SRC_CRYPTO_CRYPTO_CIPHER_H_

#include "crypto/crypto_keys.h"

namespace vorn {
namespace crypto {

using EVPCipherCtxPointer = DeleteFnPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

class CipherBase : public BaseObject {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(CipherBase)
  SET_SELF_SIZE(CipherBase)

 protected:
  enum CipherKind { kEncrypting, kDecrypting };
  enum UpdateResult { kUpdateOk, kUpdateBadMessageLength, kUpdateFailed };
  enum TagState { kTagAbsent, kTagStored, kTagGivenToOpenSSL };
  static constexpr unsigned kNoAuthTagLength = static_cast<unsigned>(-1);

  void CommonInit(const char* cipher_type,
                  const EVP_CIPHER* cipher,
                  const unsigned char* key,
                  int key_len,
                  const unsigned char* iv,
                  int iv_len,
                  unsigned int auth_tag_len);
  void Init(const char* cipher_type,
            const ArrayBufferOrViewContents<unsigned char>& key_buf,
            unsigned int auth_tag_len);
  void InitIv(const char* cipher_type,
              const ByteSource& key_buf,
              const ArrayBufferOrViewContents<unsigned char>& iv_buf,
              unsigned int auth_tag_len);
  bool InitAuthenticated(const char* cipher_type, int iv_len,
                         unsigned int auth_tag_len);
  bool CheckCCMMessageLength(int message_len);
  // Output goes to an engine store of the worst-case size; `out_len` is
  // what was produced.
  UpdateResult Update(const char* data, size_t len,
                      std::unique_ptr<v8::BackingStore>* out,
                      size_t* out_len);
  bool Final(std::unique_ptr<v8::BackingStore>* out, size_t* out_len);
  bool SetAutoPadding(bool auto_padding);

  bool IsAuthenticatedMode() const;
  bool SetAAD(const ArrayBufferOrViewContents<unsigned char>& data,
              int plaintext_len);
  bool MaybePassAuthTagToOpenSSL();

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Init(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void InitIv(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Update(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Final(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetAutoPadding(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetAuthTag(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetAuthTag(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetAAD(const v8::FunctionCallbackInfo<v8::Value>& args);

  static void GetCiphers(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSSLCiphers(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetCipherInfo(const v8::FunctionCallbackInfo<v8::Value>& args);

  CipherBase(Environment* env, v8::Local<v8::Object> wrap, CipherKind kind);

 private:
  EVPCipherCtxPointer ctx_;
  const CipherKind kind_;
  TagState auth_tag_state_ = kTagAbsent;
  unsigned int auth_tag_len_ = kNoAuthTagLength;
  char auth_tag_[EVP_GCM_TLS_TAG_LEN];
  bool pending_auth_failed_ = false;
  int max_message_size_ = 0;
};

// publicEncrypt, privateDecrypt, privateEncrypt and publicDecrypt: one
// EVP_PKEY operation each.
class PublicKeyCipher {
 public:
  typedef int (*EVP_PKEY_cipher_init_t)(EVP_PKEY_CTX* ctx);
  typedef int (*EVP_PKEY_cipher_t)(EVP_PKEY_CTX* ctx,
                                   unsigned char* out, size_t* outlen,
                                   const unsigned char* in, size_t inlen);

  template <EVP_PKEY_cipher_init_t EVP_PKEY_cipher_init,
            EVP_PKEY_cipher_t EVP_PKEY_cipher>
  static bool Cipher(Environment* env,
                     const ManagedEVPPKey& pkey,
                     int padding,
                     const EVP_MD* digest,
                     const ArrayBufferOrViewContents<unsigned char>& oaep_label,
                     const ArrayBufferOrViewContents<unsigned char>& data,
                     ByteSource* out);

  template <EVP_PKEY_cipher_init_t EVP_PKEY_cipher_init,
            EVP_PKEY_cipher_t EVP_PKEY_cipher>
  static void Call(const v8::FunctionCallbackInfo<v8::Value>& args);
};

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_CIPHER_H_
