// Binding "pipe_wrap": the classes Pipe and PipeConnectWrap and the constants
// of pipe handles.
#include "pipe_wrap.h"

#include <sys/un.h>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "connect_wrap.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "req_wrap-inl.h"
#include "stream_base-inl.h"
#include "stream_wrap.h"
#include "util-inl.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"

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
using v8::Value;

MaybeLocal<Object> PipeWrap::Instantiate(Environment* env, AsyncWrap* parent,
                                         PipeWrap::SocketType type) {
  return InstantiateConnection(env, parent, env->pipe_constructor_template(),
                               type);
}

PipeWrap::PipeWrap(Environment* env, Local<Object> object,
                   ProviderType provider, bool ipc)
    : ConnectionWrap(env, object, provider) {
  int r = uv_pipe_init(env->event_loop(), &handle_, ipc);
  CHECK_EQ(r, 0);
}

void PipeWrap::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  CHECK(args[0]->IsInt32());
  Environment* env = Environment::GetCurrent(args);
  ProviderType provider;
  bool ipc;
  switch (args[0].As<Int32>()->Value()) {
    case SOCKET:
      provider = PROVIDER_PIPEWRAP;
      ipc = false;
      break;
    case SERVER:
      provider = PROVIDER_PIPESERVERWRAP;
      ipc = false;
      break;
    case IPC:
      provider = PROVIDER_PIPEWRAP;
      ipc = true;
      break;
    default:
      UNREACHABLE();
  }
  // Owned by its script object until closed.
  new PipeWrap(env, args.This(), provider, ipc);
}

namespace {
bool FitsSocketPath(size_t length) {
  return length < sizeof(sockaddr_un::sun_path);
}
}  // namespace

void PipeWrap::Bind(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  Environment* env = wrap->env();
  Local<String> name_string;
  if (!args[0]->ToString(env->context()).ToLocal(&name_string)) return;
  Utf8Value name(env->isolate(), name_string);
  // libuv cuts a longer name to what the socket address holds and would
  // bind another path.
  int err = FitsSocketPath(name.length()) ? uv_pipe_bind(&wrap->handle_, *name)
                                          : UV_ENAMETOOLONG;
  args.GetReturnValue().Set(err);
}

void PipeWrap::Listen(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  int backlog;
  if (!args[0]->Int32Value(wrap->env()->context()).To(&backlog)) return;
  int err = uv_listen(reinterpret_cast<uv_stream_t*>(&wrap->handle_), backlog,
                      OnConnection);
  args.GetReturnValue().Set(err);
}

void PipeWrap::Connect(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  Environment* env = wrap->env();
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsString());
  Local<Object> req_wrap_obj = args[0].As<Object>();
  Utf8Value name(env->isolate(), args[1]);
  // libuv would cut a longer name to what the socket address holds and
  // connect to another path.
  if (!FitsSocketPath(name.length())) {
    return args.GetReturnValue().Set(UV_ENAMETOOLONG);
  }
  // libuv keeps one pending connect per pipe and would forget the first,
  // which then holds the loop open forever; TCP answers EALREADY here too.
  if (wrap->handle_.connect_req != nullptr) {
    return args.GetReturnValue().Set(UV_EALREADY);
  }

  // Owned by its script object; libuv holds it strongly once submitted.
  ConnectWrap* req_wrap =
      new ConnectWrap(env, req_wrap_obj, AsyncWrap::PROVIDER_PIPECONNECTWRAP);
  // Every other failure, a missing path too, arrives as the status of
  // oncomplete.
  req_wrap->Submit(uv_pipe_connect, &wrap->handle_, *name, AfterConnect);
  args.GetReturnValue().Set(0);
}

void PipeWrap::Open(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  Environment* env = wrap->env();
  int fd;
  if (!args[0]->Int32Value(env->context()).To(&fd)) return;
  int err = uv_pipe_open(&wrap->handle_, fd);
  if (err != 0) {
    env->isolate()->ThrowException(
        UVException(env->isolate(), err, "uv_pipe_open"));
  }
}

void PipeWrap::Fchmod(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  CHECK(args[0]->IsInt32());
  int mode = args[0].As<Int32>()->Value();
  int err = uv_pipe_chmod(&wrap->handle_, mode);
  args.GetReturnValue().Set(err);
}

// Only Windows pipes keep several instances; elsewhere libuv ignores it.
void PipeWrap::SetPendingInstances(const FunctionCallbackInfo<Value>& args) {
  PipeWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  int instances;
  if (!args[0]->Int32Value(wrap->env()->context()).To(&instances)) return;
  uv_pipe_pending_instances(&wrap->handle_, instances);
}

// Script name and native function of every method, in prototype order.
#define PIPE_METHODS(V)                                                       \
  V("bind", Bind)                                                             \
  V("listen", Listen)                                                         \
  V("connect", Connect)                                                       \
  V("open", Open)                                                             \
  V("fchmod", Fchmod)                                                         \
  V("setPendingInstances", SetPendingInstances)

void PipeWrap::Initialize(Local<Object> target, Local<Value> unused,
                          Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> t = env->pipe_constructor_template();
  if (t.IsEmpty()) {
    t = NewFunctionTemplate(isolate, New);
    t->InstanceTemplate()->SetInternalFieldCount(
        StreamBase::kInternalFieldCount);
    t->Inherit(LibuvStreamWrap::GetConstructorTemplate(env));

#define V(name, fn) SetProtoMethod(isolate, t, name, fn);
    PIPE_METHODS(V)
#undef V
    env->set_pipe_constructor_template(t);
  }
  SetConstructorFunction(context, target, "Pipe", t);

  SetConnectWrapConstructor(env, context, target, "PipeConnectWrap");

  SetHandleConstants(context, target,
                     {{"SOCKET", SOCKET},
                      {"SERVER", SERVER},
                      {"IPC", IPC},
                      {"UV_READABLE", UV_READABLE},
                      {"UV_WRITABLE", UV_WRITABLE}});
}

void PipeWrap::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
#define V(name, fn) registry->Register(fn);
  PIPE_METHODS(V)
#undef V
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(pipe_wrap, vorn::PipeWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(pipe_wrap,
                                vorn::PipeWrap::RegisterExternalReferences)
