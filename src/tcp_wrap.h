// Binding "tcp_wrap": the TCP stream handle (client or server) and its
// connect request.
#ifndef SRC_TCP_WRAP_H_
#define SRC_TCP_WRAP_H_

#include <cstdint>

#include "async_wrap.h"
#include "connection_wrap.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

class TCPWrap : public ConnectionWrap<TCPWrap, uv_tcp_t> {
 public:
  enum SocketType { SOCKET, SERVER };

  // A new script object of the given kind whose trigger id is the parent's.
  static v8::MaybeLocal<v8::Object> Instantiate(Environment* env,
                                                AsyncWrap* parent,
                                                SocketType type);
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  SET_NO_MEMORY_INFO()
  SET_SELF_SIZE(TCPWrap)
  const char* MemoryInfoName() const override;

 private:
  friend class ConnectionWrap<TCPWrap, uv_tcp_t>;

  TCPWrap(Environment* env, v8::Local<v8::Object> object,
          ProviderType provider);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Open(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Bind(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Listen(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Connect(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Bind6(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Connect6(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetNoDelay(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetKeepAlive(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSimultaneousAccepts(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Reset(const v8::FunctionCallbackInfo<v8::Value>& args);

  // One body for both families: T is sockaddr_in or sockaddr_in6.
  template <typename T>
  static void Bind(const v8::FunctionCallbackInfo<v8::Value>& args,
                   int (*uv_ip_addr)(const char* ip, int port, T* addr),
                   bool takes_flags);
  template <typename T>
  static void Connect(const v8::FunctionCallbackInfo<v8::Value>& args,
                      int (*uv_ip_addr)(const char* ip, int port, T* addr),
                      uint32_t port);

  // Closes with a TCP reset; 0 when already closing.
  int Reset(v8::Local<v8::Value> close_callback = v8::Local<v8::Value>());
};

}  // namespace vorn

#endif  // SRC_TCP_WRAP_H_
