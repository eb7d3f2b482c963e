// Certificate and connection facts as script values: the legacy
// certificate object, name strings, fingerprints, cipher and ephemeral-key
// descriptions, verification error names, and the session, OCSP, SNI and
// key-log helpers of the TLS wrapper.
#ifndef SRC_CRYPTO_CRYPTO_COMMON_H_
#define SRC_CRYPTO_CRYPTO_COMMON_H_

// First: it lets the OpenSSL headers keep their deprecated interfaces.
#include "crypto/crypto_util.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

namespace vorn {
namespace crypto {

using X509Pointer = DeleteFnPtr<X509, X509_free>;
using X509StorePointer = DeleteFnPtr<X509_STORE, X509_STORE_free>;
using X509StoreCtxPointer = DeleteFnPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509CRLPointer = DeleteFnPtr<X509_CRL, X509_CRL_free>;
using SSLCtxPointer = DeleteFnPtr<SSL_CTX, SSL_CTX_free>;
using SSLPointer = DeleteFnPtr<SSL, SSL_free>;
using SSLSessionPointer = DeleteFnPtr<SSL_SESSION, SSL_SESSION_free>;

struct StackOfX509Deleter {
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
using StackOfX509 = std::unique_ptr<STACK_OF(X509), StackOfX509Deleter>;

// ---- Certificates ----------------------------------------------------------

// The plain script object that describes one certificate.
v8::MaybeLocal<v8::Object> X509ToObject(Environment* env, X509* cert);

// The legacy object of the connection's own certificate, or undefined.
v8::MaybeLocal<v8::Value> GetCert(Environment* env, const SSLPointer& ssl);
// The peer's, with its issuer chain unless abbreviated, or undefined.
v8::MaybeLocal<v8::Value> GetPeerCert(Environment* env,
                                      const SSLPointer& ssl,
                                      bool abbreviated = false,
                                      bool is_server = false);

// The string helpers leave `bio` (a memory BIO) reset.
v8::MaybeLocal<v8::Value> GetSubject(Environment* env,
                                     const BIOPointer& bio,
                                     X509* cert);
v8::MaybeLocal<v8::Value> GetIssuerString(Environment* env,
                                          const BIOPointer& bio,
                                          X509* cert);
v8::MaybeLocal<v8::Value> GetSubjectAltNameString(Environment* env,
                                                  const BIOPointer& bio,
                                                  X509* cert);
v8::MaybeLocal<v8::Value> GetInfoAccessString(Environment* env,
                                              const BIOPointer& bio,
                                              X509* cert);
v8::MaybeLocal<v8::Value> GetValidFrom(Environment* env,
                                       X509* cert,
                                       const BIOPointer& bio);
v8::MaybeLocal<v8::Value> GetValidTo(Environment* env,
                                     X509* cert,
                                     const BIOPointer& bio);
v8::MaybeLocal<v8::Value> GetFingerprintDigest(Environment* env,
                                               const EVP_MD* method,
                                               X509* cert);
v8::MaybeLocal<v8::Value> GetKeyUsage(Environment* env, X509* cert);
v8::MaybeLocal<v8::Value> GetSerialNumber(Environment* env, X509* cert);
v8::MaybeLocal<v8::Object> GetRawDERCertificate(Environment* env, X509* cert);

bool SafeX509SubjectAltNamePrint(const BIOPointer& bio, X509_EXTENSION* ext);
bool SafeX509InfoAccessPrint(const BIOPointer& bio, X509_EXTENSION* ext);
bool PrintGeneralName(const BIOPointer& bio, const GENERAL_NAME* gen);

// The BIO's text as a UTF-8 string; the BIO is reset afterwards.
v8::MaybeLocal<v8::Value> ToV8Value(Environment* env, const BIOPointer& bio);

// A new reference to `cert`'s issuer from the context's trust store.
X509Pointer SSL_CTX_get_issuer(SSL_CTX* ctx, X509* cert);

// ---- Connections -----------------------------------------------------------

v8::MaybeLocal<v8::Object> GetCipherInfo(Environment* env,
                                         const SSLPointer& ssl);
v8::MaybeLocal<v8::Object> GetEphemeralKey(Environment* env,
                                           const SSLPointer& ssl);
v8::MaybeLocal<v8::Array> GetClientHelloCiphers(Environment* env,
                                                const SSLPointer& ssl);

const char* GetServerName(SSL* ssl);
// Inside the ClientHello callback; not NUL-terminated (see the .cc).
const char* GetClientHelloServerName(const SSLPointer& ssl);
const char* GetClientHelloALPN(const SSLPointer& ssl);

// The peer's verification result; `def` when it sent no certificate and
// did not need one.
long VerifyPeerCertificate(const SSLPointer& ssl,               // NOLINT
                           long def = X509_V_ERR_UNSPECIFIED);  // NOLINT

const char* X509ErrorCode(long err);  // NOLINT
v8::MaybeLocal<v8::Value> GetValidationErrorReason(Environment* env, int err);
v8::MaybeLocal<v8::Value> GetValidationErrorCode(Environment* env, int err);

class SecureContext;
bool UseSNIContext(const SSLPointer& ssl, BaseObjectPtr<SecureContext> context);
bool SetGroups(SecureContext* sc, const char* groups);

v8::MaybeLocal<v8::Value> GetSSLOCSPResponse(
    Environment* env, SSL* ssl, v8::Local<v8::Value> default_value);

bool SetTLSSession(const SSLPointer& ssl, const SSLSessionPointer& session);
SSLSessionPointer GetTLSSession(const unsigned char* buf, size_t length);

// One NSS key-log line to the context's key-log callback.
void LogSecret(const SSLPointer& ssl,
               const char* name,
               const unsigned char* secret,
               size_t secretlen);

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_COMMON_H_
