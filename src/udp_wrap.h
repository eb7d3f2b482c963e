// Datagram endpoints: UDPWrapBase is where datagrams come from and go to (a
// libuv socket, or a script), UDPListener is who consumes them.
#ifndef SRC_UDP_WRAP_H_
#define SRC_UDP_WRAP_H_

#include <uv.h>

#include "handle_wrap.h"
#include "req_wrap.h"
#include "vorn_sockaddr.h"

namespace vorn {

class UDPWrapBase;

// The consumer of one endpoint.
class UDPListener {
 public:
  virtual ~UDPListener();

  // Storage for the next datagram.
  virtual uv_buf_t OnAlloc(size_t suggested_size) = 0;
  // One datagram of nread bytes from addr, or an error (nread < 0).
  virtual void OnRecv(ssize_t nread, const uv_buf_t& buf, const sockaddr* addr,
                      unsigned int flags) = 0;
  // The request of a send that has to be queued, or null.
  virtual ReqWrap<uv_udp_send_t>* CreateSendWrap(size_t msg_size) = 0;
  virtual void OnSendDone(ReqWrap<uv_udp_send_t>* wrap, int status) = 0;
  virtual void OnAfterBind() {}

  inline UDPWrapBase* udp() const { return wrap_; }

 protected:
  UDPWrapBase* wrap_ = nullptr;

  friend class UDPWrapBase;
};

class UDPWrapBase {
 public:
  // The internal field of a script object that holds its endpoint.
  static constexpr int kUDPWrapBaseField = 2;

  virtual ~UDPWrapBase();
  virtual int RecvStart() = 0;
  virtual int RecvStop() = 0;
  // A negative error, 0 when queued, or the byte count plus 1 when sent at
  // once; addr is null on a connected socket.
  virtual ssize_t Send(uv_buf_t* bufs, size_t nbufs, const sockaddr* addr) = 0;
  virtual SocketAddress GetPeerName() = 0;
  virtual SocketAddress GetSockName() = 0;
  virtual AsyncWrap* GetAsyncWrap() = 0;

  void set_listener(UDPListener* listener);
  UDPListener* listener() const;

  static UDPWrapBase* FromObject(v8::Local<v8::Object> obj);

  static void RecvStart(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RecvStop(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddMethods(Environment* env, v8::Local<v8::FunctionTemplate> t);

 private:
  UDPListener* listener_ = nullptr;
};

// A libuv UDP socket, and its own listener: datagrams and send completions
// go to its script object.
class UDPWrap final : public HandleWrap,
                      public UDPWrapBase,
                      public UDPListener {
 public:
  using HandleType = uv_udp_t;
  enum SocketType { SOCKET };

  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  // A new UDP object for a handle that arrives over an IPC pipe.
  static v8::MaybeLocal<v8::Object> Instantiate(Environment* env,
                                                AsyncWrap* parent,
                                                SocketType type);

  uv_buf_t OnAlloc(size_t suggested_size) override;
  void OnRecv(ssize_t nread, const uv_buf_t& buf, const sockaddr* addr,
              unsigned int flags) override;
  ReqWrap<uv_udp_send_t>* CreateSendWrap(size_t msg_size) override;
  void OnSendDone(ReqWrap<uv_udp_send_t>* wrap, int status) override;

  int RecvStart() override;
  int RecvStop() override;
  ssize_t Send(uv_buf_t* bufs, size_t nbufs, const sockaddr* addr) override;
  SocketAddress GetPeerName() override;
  SocketAddress GetSockName() override;
  AsyncWrap* GetAsyncWrap() override;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(UDPWrap)
  SET_SELF_SIZE(UDPWrap)

 private:
  UDPWrap(Environment* env, v8::Local<v8::Object> object);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetFD(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Open(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Bind(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Connect(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Send(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Bind6(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Connect6(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Send6(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Disconnect(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddMembership(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DropMembership(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddSourceSpecificMembership(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void DropSourceSpecificMembership(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetMulticastInterface(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void BufferSize(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSendQueueSize(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetSendQueueCount(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  template <int (*F)(uv_udp_t*, int)>
  static void SetLibuvInt32(const v8::FunctionCallbackInfo<v8::Value>& args);

  static void DoBind(const v8::FunctionCallbackInfo<v8::Value>& args,
                     int family);
  static void DoConnect(const v8::FunctionCallbackInfo<v8::Value>& args,
                        int family);
  static void DoSend(const v8::FunctionCallbackInfo<v8::Value>& args,
                     int family);
  static void SetMembership(const v8::FunctionCallbackInfo<v8::Value>& args,
                            uv_membership membership);
  static void SetSourceMembership(
      const v8::FunctionCallbackInfo<v8::Value>& args,
      uv_membership membership);

  uv_udp_t handle_;
  // The request object and callback wish of the script send in progress.
  v8::Local<v8::Object> current_send_req_wrap_;
  bool current_send_has_callback_ = false;
};

// Turns an address literal of a family into a socket address.
int sockaddr_for_family(int address_family, const char* address,
                        const unsigned short port, sockaddr_storage* addr);

}  // namespace vorn

#endif  // SRC_UDP_WRAP_H_
