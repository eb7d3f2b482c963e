// Binding "tcp_wrap": the classes TCP and TCPConnectWrap and the constants
// of TCP handles.
#include "tracing/trace_event.h"
#include "tcp_wrap.h"

#include <sys/socket.h>

#include <cerrno>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "connect_wrap.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "req_wrap-inl.h"
#include "stream_base-inl.h"
#include "stream_wrap.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_sockaddr-inl.h"

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Value;

MaybeLocal<Object> TCPWrap::Instantiate(Environment* env, AsyncWrap* parent,
                                        TCPWrap::SocketType type) {
  return InstantiateConnection(env, parent, env->tcp_constructor_template(),
                               type);
}

TCPWrap::TCPWrap(Environment* env, Local<Object> object, ProviderType provider)
    : ConnectionWrap(env, object, provider) {
  int r = uv_tcp_init(env->event_loop(), &handle_);
  CHECK_EQ(r, 0);
}

const char* TCPWrap::MemoryInfoName() const {
  switch (provider_type()) {
    case PROVIDER_TCPSERVERWRAP:
      return "TCPServerWrap";
    case PROVIDER_TCPWRAP:
      return "TCPSocketWrap";
    default:
      UNREACHABLE();
  }
}

void TCPWrap::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  CHECK(args[0]->IsInt32());
  Environment* env = Environment::GetCurrent(args);
  ProviderType provider;
  switch (args[0].As<Int32>()->Value()) {
    case SOCKET:
      provider = PROVIDER_TCPWRAP;
      break;
    case SERVER:
      provider = PROVIDER_TCPSERVERWRAP;
      break;
    default:
      UNREACHABLE();
  }
  // Owned by its script object until closed.
  new TCPWrap(env, args.This(), provider);
}

void TCPWrap::Open(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder(),
                          args.GetReturnValue().Set(UV_EBADF));
  int64_t fd;
  if (!args[0]->IntegerValue(wrap->env()->context()).To(&fd)) return;
  int err = uv_tcp_open(&wrap->handle_, static_cast<int>(fd));
  args.GetReturnValue().Set(err);
}

template <typename T>
void TCPWrap::Bind(const FunctionCallbackInfo<Value>& args,
                   int (*uv_ip_addr)(const char* ip, int port, T* addr),
                   bool takes_flags) {
  TCPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder(),
                          args.GetReturnValue().Set(UV_EBADF));
  Environment* env = wrap->env();
  Local<Context> context = env->context();
  Local<String> address;
  int port;
  unsigned int flags = 0;
  if (!args[0]->ToString(context).ToLocal(&address) ||
      !args[1]->Int32Value(context).To(&port) ||
      (takes_flags && !args[2]->Uint32Value(context).To(&flags))) {
    return;
  }
  Utf8Value ip_address(env->isolate(), address);
  T addr;
  int err = uv_ip_addr(*ip_address, port, &addr);
  if (err == 0) {
    err = uv_tcp_bind(&wrap->handle_, reinterpret_cast<const sockaddr*>(&addr),
                      flags);
  }
  args.GetReturnValue().Set(err);
}

void TCPWrap::Bind(const FunctionCallbackInfo<Value>& args) {
  Bind<sockaddr_in>(args, uv_ip4_addr, false);
}

void TCPWrap::Bind6(const FunctionCallbackInfo<Value>& args) {
  Bind<sockaddr_in6>(args, uv_ip6_addr, true);
}

void TCPWrap::Listen(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder(),
                          args.GetReturnValue().Set(UV_EBADF));
  int backlog;
  if (!args[0]->Int32Value(wrap->env()->context()).To(&backlog)) return;
  int err = uv_listen(reinterpret_cast<uv_stream_t*>(&wrap->handle_), backlog,
                      OnConnection);
  args.GetReturnValue().Set(err);
}

template <typename T>
void TCPWrap::Connect(const FunctionCallbackInfo<Value>& args,
                      int (*uv_ip_addr)(const char* ip, int port, T* addr),
                      uint32_t port) {
  TCPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder(),
                          args.GetReturnValue().Set(UV_EBADF));
  Environment* env = wrap->env();
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsString());
  Local<Object> req_wrap_obj = args[0].As<Object>();
  Utf8Value ip_address(env->isolate(), args[1]);

  T addr;
  int err = uv_ip_addr(*ip_address, port, &addr);
  if (err == 0) {
    AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(
        env, wrap->get_async_id());
    // Owned by its script object; libuv holds it strongly once submitted.
    ConnectWrap* req_wrap =
        new ConnectWrap(env, req_wrap_obj, AsyncWrap::PROVIDER_TCPCONNECTWRAP);
    err = req_wrap->Submit(uv_tcp_connect, &wrap->handle_,
                           reinterpret_cast<const sockaddr*>(&addr),
                           AfterConnect);
    if (err) {
      delete req_wrap;
    } else {
      TRACE_EVENT_NESTABLE_ASYNC_BEGIN2(
          "vorn,vorn.net,vorn.net.native", "connect", req_wrap, "address",
          std::string(*ip_address), "port", static_cast<int>(port));
    }
  }
  args.GetReturnValue().Set(err);
}

void TCPWrap::Connect(const FunctionCallbackInfo<Value>& args) {
  // A handle reached through a proxy (a TLS socket's parent) can be given a
  // pipe path and no port: an error for the caller, not an abort.
  if (!args[2]->IsUint32()) return args.GetReturnValue().Set(UV_EINVAL);
  Connect<sockaddr_in>(args, uv_ip4_addr, args[2].As<Uint32>()->Value());
}

void TCPWrap::Connect6(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args[2]->IsUint32()) return args.GetReturnValue().Set(UV_EINVAL);
  int port;
  if (!args[2]->Int32Value(env->context()).To(&port)) return;
  Connect<sockaddr_in6>(args, uv_ip6_addr, port);
}

void TCPWrap::SetNoDelay(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder(),
                          args.GetReturnValue().Set(UV_EBADF));
  int enable = args[0]->IsTrue();
  int err = uv_tcp_nodelay(&wrap->handle_, enable);
  args.GetReturnValue().Set(err);
}

void TCPWrap::SetKeepAlive(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder(),
                          args.GetReturnValue().Set(UV_EBADF));
  Environment* env = wrap->env();
  int enable;
  if (!args[0]->Int32Value(env->context()).To(&enable)) return;
  unsigned int delay = static_cast<unsigned int>(args[1].As<Uint32>()->Value());
  int err = uv_tcp_keepalive(&wrap->handle_, enable, delay);
  args.GetReturnValue().Set(err);
}

void TCPWrap::SetSimultaneousAccepts(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder(),
                          args.GetReturnValue().Set(UV_EBADF));
  int err = uv_tcp_simultaneous_accepts(&wrap->handle_, args[0]->IsTrue());
  args.GetReturnValue().Set(err);
}

void TCPWrap::Reset(const FunctionCallbackInfo<Value>& args) {
  TCPWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder(),
                          args.GetReturnValue().Set(UV_EBADF));
  args.GetReturnValue().Set(wrap->Reset(args[0]));
}

// libuv's close-with-reset (a zero linger, then close), done here so that the
// close goes through HandleWrap::Close and the wrap's state follows it.
int TCPWrap::Reset(Local<Value> close_callback) {
  if (IsHandleClosing()) return 0;
  // A pending shutdown keeps its orderly end, as uv_tcp_close_reset does.
  if (handle_.shutdown_req != nullptr) return UV_EINVAL;
  uv_os_fd_t fd;
  int err = uv_fileno(reinterpret_cast<uv_handle_t*>(&handle_), &fd);
  if (err != 0) return err;
  struct linger l = {1, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) != 0 &&
      errno != EINVAL) {
    return -errno;
  }
  Close(close_callback);
  return 0;
}

namespace {
constexpr v8::FunctionCallback kGetSockName =
    GetSockOrPeerName<TCPWrap, uv_tcp_getsockname>;
constexpr v8::FunctionCallback kGetPeerName =
    GetSockOrPeerName<TCPWrap, uv_tcp_getpeername>;
}  // namespace

// Script name and native function of every method, in prototype order.
#define TCP_METHODS(V)                                                        \
  V("open", Open)                                                             \
  V("bind", Bind)                                                             \
  V("listen", Listen)                                                         \
  V("connect", Connect)                                                       \
  V("bind6", Bind6)                                                           \
  V("connect6", Connect6)                                                     \
  V("getsockname", kGetSockName)                                              \
  V("getpeername", kGetPeerName)                                              \
  V("setNoDelay", SetNoDelay)                                                 \
  V("setKeepAlive", SetKeepAlive)                                             \
  V("reset", Reset)                                                           \
  V("setSimultaneousAccepts", SetSimultaneousAccepts)

void TCPWrap::Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> t = env->tcp_constructor_template();
  if (t.IsEmpty()) {
    t = NewFunctionTemplate(isolate, New);
    t->InstanceTemplate()->SetInternalFieldCount(
        StreamBase::kInternalFieldCount);
    // Defaults every socket object starts with, before the script sets them.
    t->InstanceTemplate()->Set(env->reading_string(), v8::False(isolate));
    t->InstanceTemplate()->Set(env->owner_symbol(), v8::Null(isolate));
    t->InstanceTemplate()->Set(env->onconnection_string(), v8::Null(isolate));
    t->Inherit(LibuvStreamWrap::GetConstructorTemplate(env));

#define V(name, fn) SetProtoMethod(isolate, t, name, fn);
    TCP_METHODS(V)
#undef V
    env->set_tcp_constructor_template(t);
  }
  SetConstructorFunction(context, target, "TCP", t);

  SetConnectWrapConstructor(env, context, target, "TCPConnectWrap");

  SetHandleConstants(context, target,
                     {{"SOCKET", SOCKET},
                      {"SERVER", SERVER},
                      {"UV_TCP_IPV6ONLY", UV_TCP_IPV6ONLY}});
}

void TCPWrap::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
#define V(name, fn) registry->Register(static_cast<v8::FunctionCallback>(fn));
  TCP_METHODS(V)
#undef V
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(tcp_wrap, vorn::TCPWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(tcp_wrap,
                                vorn::TCPWrap::RegisterExternalReferences)
