// TLSWrap: one OpenSSL connection over any native stream. Encrypted bytes
// flow between the underlying stream and two memory BIOs; scripts read and
// write clear text through the wrapper's own stream interface, and follow
// the handshake through callbacks on its script object.
#ifndef SRC_CRYPTO_CRYPTO_TLS_H_
#define SRC_CRYPTO_CRYPTO_TLS_H_

#include "crypto/crypto_bio.h"
#include "crypto/crypto_clienthello.h"
#include "crypto/crypto_common.h"
#include "crypto/crypto_context.h"
#include "crypto/crypto_util.h"

#include "async_wrap.h"
#include "stream_base.h"

#include <openssl/ssl.h>

#include <string>
#include <vector>

namespace vorn {
namespace crypto {

class TLSWrap : public AsyncWrap, public StreamBase, public StreamListener {
 public:
  enum class Kind { kClient, kServer };

  // What the garbage collector is told a connection costs.
  static constexpr int64_t kExternalSize = 50272;

  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context,
                         void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  ~TLSWrap() override;

  bool is_cert_cb_running() const { return cert_cb_running_; }
  bool is_waiting_cert_cb() const { return cert_cb_ != nullptr; }
  bool has_session_callbacks() const { return session_callbacks_; }
  bool is_server() const { return kind_ == Kind::kServer; }
  bool is_client() const { return kind_ == Kind::kClient; }
  bool is_awaiting_new_session() const { return awaiting_new_session_; }

  // StreamBase
  bool IsAlive() override;
  bool IsClosing() override;
  bool IsIPCPipe() override;
  int GetFD() override;
  ShutdownWrap* CreateShutdownWrap(v8::Local<v8::Object> object) override;
  AsyncWrap* GetAsyncWrap() override { return this; }
  int ReadStart() override;
  int ReadStop() override;
  int DoShutdown(ShutdownWrap* req_wrap) override;
  int DoWrite(WriteWrap* w,
              uv_buf_t* bufs,
              size_t count,
              uv_stream_t* send_handle) override;
  const char* Error() const override;
  void ClearError() override;

  // StreamListener
  uv_buf_t OnStreamAlloc(size_t size) override;
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
  void OnStreamAfterWrite(WriteWrap* w, int status) override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(TLSWrap)
  SET_SELF_SIZE(TLSWrap)
  std::string diagnostic_name() const override;

  int GetSSLError(int status) const;
  SSLSessionPointer ReleaseSession() { return std::move(next_session_); }
  int SetCACerts(SecureContext* sc);

 private:
  TLSWrap(Environment* env,
          v8::Local<v8::Object> object,
          Kind kind,
          StreamBase* stream,
          SecureContext* sc);

  StreamBase* underlying_stream() const {
    return static_cast<StreamBase*>(stream_);
  }

  template <typename... Args>
  void Debug(const char* format, Args&&... args) const;

  void InitSSL();
  void Destroy();

  // The pumps.
  void ClearIn();
  void ClearOut();
  void EncOut();
  void Cycle();
  void InvokeQueued(int status, const char* error_text = nullptr);
  // The first line OpenSSL prints for its error queue.
  std::string FirstErrorLine();

  // Callbacks for the script (via the object's callback properties).
  v8::MaybeLocal<v8::Value> CallProperty(v8::Local<v8::Name> name,
                                         int argc,
                                         v8::Local<v8::Value>* argv);

  static void SSLInfoCallback(const SSL* ssl_, int where, int ret);
  static int SelectSNIContextCallback(SSL* s, int* ad, void* arg);
  static int SSLCertCallback(SSL* s, void* arg);
  static int TLSExtStatusCallback(SSL* s, void* arg);
  static int NewSessionCallback(SSL* s, SSL_SESSION* sess);
  static SSL_SESSION* GetSessionCallback(SSL* s,
                                         const unsigned char* key,
                                         int len,
                                         int* copy);
  static int SelectALPNCallback(SSL* s,
                                const unsigned char** out,
                                unsigned char* outlen,
                                const unsigned char* in,
                                unsigned int inlen,
                                void* arg);
  static unsigned int PskServerCallback(SSL* s,
                                        const char* identity,
                                        unsigned char* psk,
                                        unsigned int max_psk_len);
  static unsigned int PskClientCallback(SSL* s,
                                        const char* hint,
                                        char* identity,
                                        unsigned int max_identity_len,
                                        unsigned char* psk,
                                        unsigned int max_psk_len);
  static void KeylogCallback(const SSL* s, const char* line);
  static void OnClientHello(void* arg,
                            const ClientHelloParser::ClientHello& hello);
  static void OnClientHelloParseEnd(void* arg);

  static void Wrap(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetWriteQueueSize(const v8::FunctionCallbackInfo<v8::Value>& a);

  // Script methods.
  static void CertCbDone(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DestroySSL(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableCertCb(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EndParser(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableKeylogCallback(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableSessionCallbacks(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableTrace(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetServername(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LoadSession(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void NewSessionDone(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Receive(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Renegotiate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RequestOCSP(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetALPNProtocols(const v8::FunctionCallbackInfo<v8::Value>& a);
  static void SetOCSPResponse(const v8::FunctionCallbackInfo<v8::Value>& a);
  static void SetServername(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSession(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetVerifyMode(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ExportKeyingMaterial(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void IsSessionReused(const v8::FunctionCallbackInfo<v8::Value>& a);
  static void GetALPNNegotiatedProto(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetCertificate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetX509Certificate(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetCipher(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetEphemeralKeyInfo(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetFinished(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPeerCertificate(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPeerX509Certificate(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetPeerFinished(const v8::FunctionCallbackInfo<v8::Value>& a);
  static void GetProtocol(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSession(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSharedSigalgs(const v8::FunctionCallbackInfo<v8::Value>& a);
  static void GetTLSTicket(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void VerifyError(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetMaxSendFragment(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnablePskCallback(const v8::FunctionCallbackInfo<v8::Value>& a);
  static void SetPskIdentityHint(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  Environment* const env_;
  const Kind kind_;
  SSLSessionPointer next_session_;
  SSLPointer ssl_;
  ClientHelloParser hello_parser_;
  v8::Global<v8::ArrayBufferView> ocsp_response_;
  BaseObjectPtr<SecureContext> sni_context_;
  BaseObjectPtr<SecureContext> sc_;
  BIO* enc_in_ = nullptr;
  BIO* enc_out_ = nullptr;
  std::unique_ptr<v8::BackingStore> pending_cleartext_input_;
  size_t write_size_ = 0;
  BaseObjectPtr<AsyncWrap> current_write_;
  BaseObjectPtr<AsyncWrap> current_empty_write_;
  std::string error_;
  bool session_callbacks_ = false;
  bool awaiting_new_session_ = false;
  bool in_do_write_ = false;
  bool started_ = false;
  bool shutdown_ = false;
  bool cert_cb_running_ = false;
  bool eof_ = false;
  bool handshake_done_ = false;
  bool write_scheduled_ = false;
  bool in_ssl_read_ = false;
  // A shutdown asked for inside SSL_read; done once it returned.
  ShutdownWrap* deferred_shutdown_ = nullptr;
  int cycle_depth_ = 0;
  void (*cert_cb_)(void* arg) = nullptr;
  void* cert_cb_arg_ = nullptr;
  BIOPointer trace_bio_;
  std::vector<unsigned char> alpn_protos_;
};

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_TLS_H_
