// SecureContext: the script's owner of one OpenSSL SSL_CTX (method and
// versions, certificate chain, key, trust store, ciphers, groups, DH
// parameters, session and ticket settings), and the process's root
// certificate store that contexts share.
#ifndef SRC_CRYPTO_CRYPTO_CONTEXT_H_
#define SRC_CRYPTO_CRYPTO_CONTEXT_H_

#include "crypto/crypto_common.h"
#include "crypto/crypto_util.h"

#include <openssl/ssl.h>

#include <string>

namespace vorn {
namespace crypto {

// ---- Root certificate store ------------------------------------------------

// A new store owned by the caller, holding the compiled-in roots (or, with
// --use-openssl-ca, OpenSSL's default locations) and the certificates of
// the extra CA file.
X509_STORE* NewRootCertStore();

// The store shared by every context without a CA list of its own, made on
// first use; the process keeps it.
X509_STORE* GetSharedRootCertStore();

// Reads the extra CA file of VORN_EXTRA_CA_CERTS into the shared store;
// called once at start-up, before any other thread exists.
void UseExtraCaCerts(const std::string& file);

// The compiled-in roots (generated at build time).
extern const size_t kRootCertCount;
extern const char* const kRootCerts[];

// A read-only BIO over a string's UTF-8 or a byte view's bytes; null for
// any other value.
BIOPointer LoadBIO(Environment* env, v8::Local<v8::Value> v);

// ---- Secure context --------------------------------------------------------

class SecureContext final : public BaseObject {
 public:
  using GetSessionCb = SSL_SESSION* (*)(SSL*, const unsigned char*, int, int*);
  using KeylogCb = void (*)(const SSL*, const char*);
  using NewSessionCb = int (*)(SSL*, SSL_SESSION*);
  using SelectSNIContextCb = int (*)(SSL*, int*, void*);

  ~SecureContext() override;

  static bool HasInstance(Environment* env, const v8::Local<v8::Value>& value);
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static SecureContext* Create(Environment* env);

  SSL_CTX* ctx() const { return ctx_.get(); }
  SSLPointer CreateSSL();

  void SetGetSessionCallback(GetSessionCb cb);
  void SetKeylogCallback(KeylogCb cb);
  void SetNewSessionCallback(NewSessionCb cb);
  void SetSelectSNIContextCallback(SelectSNIContextCb cb);

  // Layout of the array that the script ticket callback returns.
  static constexpr int kTicketKeyReturnIndex = 0;
  static constexpr int kTicketKeyHMACIndex = 1;
  static constexpr int kTicketKeyAESIndex = 2;
  static constexpr int kTicketKeyNameIndex = 3;
  static constexpr int kTicketKeyIVIndex = 4;

  // What the garbage collector is told an SSL_CTX costs.
  static constexpr int kExternalSize = 1024;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(SecureContext)
  SET_SELF_SIZE(SecureContext)

 private:
  SecureContext(Environment* env, v8::Local<v8::Object> wrap);

  void Reset();
  // Gives the context a private store before it is changed, so that the
  // shared root store stays as it is.
  X509_STORE* GetCertStoreForWriting();

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Init(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetCert(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddCACert(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddCRL(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddRootCerts(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetCipherSuites(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetCiphers(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSigalgs(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetECDHCurve(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetDHParam(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetMaxProto(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetMinProto(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetMaxProto(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetMinProto(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetOptions(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSessionIdContext(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSessionTimeout(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Close(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LoadPKCS12(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetTicketKeys(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableTicketKeyCallback(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetTicketKeys(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetCertificate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetIssuer(const v8::FunctionCallbackInfo<v8::Value>& args);
#ifndef OPENSSL_NO_ENGINE
  static void SetEngineKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetClientCertEngine(
      const v8::FunctionCallbackInfo<v8::Value>& args);
#endif
  static void CtxGetter(const v8::FunctionCallbackInfo<v8::Value>& info);

  template <bool primary>
  static void GetCertificateOrIssuer(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  static int TicketKeyCallback(SSL* ssl,
                               unsigned char* name,
                               unsigned char* iv,
                               EVP_CIPHER_CTX* ectx,
                               HMAC_CTX* hctx,
                               int enc);
  static int TicketCompatibilityCallback(SSL* ssl,
                                         unsigned char* name,
                                         unsigned char* iv,
                                         EVP_CIPHER_CTX* ectx,
                                         HMAC_CTX* hctx,
                                         int enc);

  SSLCtxPointer ctx_;
  X509Pointer cert_;
  X509Pointer issuer_;
#ifndef OPENSSL_NO_ENGINE
  bool client_cert_engine_provided_ = false;
  EnginePointer private_key_engine_;
#endif
  unsigned char ticket_key_name_[16];
  unsigned char ticket_key_aes_[16];
  unsigned char ticket_key_hmac_[16];
};

// Installs `leaf` and the chain of `extra_certs` on `ctx`; `*cert` becomes
// a copy of the leaf and `*issuer` one of its issuer when one is found.
int SSL_CTX_use_certificate_chain(SSL_CTX* ctx,
                                  X509Pointer&& leaf,
                                  STACK_OF(X509) * extra_certs,
                                  X509Pointer* cert,
                                  X509Pointer* issuer);

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_CONTEXT_H_
