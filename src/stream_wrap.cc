// Binding "stream_wrap" and LibuvStreamWrap: libuv stream handles as
// StreamBase streams, with the request constructors and streamBaseState.
#include "stream_wrap.h"

#include <memory>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "pipe_wrap.h"
#include "req_wrap-inl.h"
#include "stream_base-inl.h"
#include "tcp_wrap.h"
#include "udp_wrap.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using errors::TryCatchScope;
using v8::Context;
using v8::DontDelete;
using v8::EscapableHandleScope;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::Signature;
using v8::String;
using v8::Value;

namespace {

// The request constructors: only with `new`, and a fresh object carries no
// native request yet.
void IsConstructCallCallback(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  StreamReq::ResetObject(args.This());
}

// The index constants of streamBaseState, as the binding exports them.
struct StreamStateConstant {
  const char* name;
  int value;
};
constexpr StreamStateConstant kStreamStateConstants[] = {
    {"kReadBytesOrError", kReadBytesOrError},
    {"kArrayBufferOffset", kArrayBufferOffset},
    {"kBytesWritten", kBytesWritten},
    {"kLastWriteWasAsync", kLastWriteWasAsync},
};

// Without the udp_wrap binding there is no UDP class to take a datagram
// socket. Its descriptor is closed, so the reads after this one do not find
// it still pending.
void DiscardPendingDatagramSocket(uv_loop_t* loop, uv_stream_t* server) {
  auto udp = std::make_unique<uv_udp_t>();
  if (uv_udp_init(loop, udp.get()) != 0) return;
  // A failed accept closes the descriptor itself.
  uv_accept(server, reinterpret_cast<uv_stream_t*>(udp.get()));
  // Owned by libuv until its close callback.
  uv_close(reinterpret_cast<uv_handle_t*>(udp.release()), [](uv_handle_t* h) {
    delete reinterpret_cast<uv_udp_t*>(h);
  });
}

// copyReadBlock(view): the read block's first bytes copied into the view,
// as many as it holds, where they are: a view made by script for a read
// gets its bytes without a buffer made for it.
void CopyReadBlock(const FunctionCallbackInfo<Value>& args) {
  if (!args[0]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(
        Environment::GetCurrent(args),
        "The \"view\" argument must be an ArrayBufferView");
    return;
  }
  args[0].As<v8::ArrayBufferView>()->WriteContents(StreamReadBlock(),
                                                   kStreamReadBlockSize);
}

}  // namespace

void LibuvStreamWrap::Initialize(Local<Object> target,
                                 Local<Value> unused,
                                 Local<Context> context,
                                 void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> sw =
      NewFunctionTemplate(isolate, IsConstructCallCallback);
  sw->InstanceTemplate()->SetInternalFieldCount(StreamReq::kStreamReqField + 1);

  // Preset so scripts never see the properties appear one by one.
  sw->InstanceTemplate()->Set(env->oncomplete_string(), v8::Null(isolate));
  sw->InstanceTemplate()->Set(FIXED_ONE_BYTE_STRING(isolate, "callback"),
                              v8::Null(isolate));
  sw->InstanceTemplate()->Set(FIXED_ONE_BYTE_STRING(isolate, "handle"),
                              v8::Null(isolate));

  sw->Inherit(AsyncWrap::GetConstructorTemplate(env));

  SetConstructorFunction(context, target, "ShutdownWrap", sw);
  env->set_shutdown_wrap_constructor_template(sw);
  env->set_shutdown_wrap_template(sw->InstanceTemplate());

  Local<FunctionTemplate> ww =
      NewFunctionTemplate(isolate, IsConstructCallCallback);
  ww->InstanceTemplate()->SetInternalFieldCount(StreamReq::kStreamReqField + 1);
  ww->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetConstructorFunction(context, target, "WriteWrap", ww);
  env->set_write_wrap_constructor_template(ww);
  env->set_write_wrap_template(ww->InstanceTemplate());

  const PropertyAttribute constant_attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete);
  for (const StreamStateConstant& constant : kStreamStateConstants) {
    target
        ->DefineOwnProperty(context, OneByteString(isolate, constant.name),
                            Integer::New(isolate, constant.value),
                            constant_attributes)
        .Check();
  }
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "streamBaseState"),
            env->stream_base_state().GetJSArray())
      .Check();

  // The thread's read block, for onread functions that copy small reads
  // out of it (see useReadBlock). The memory outlives every isolate of the
  // thread, so the buffer frees nothing.
  std::unique_ptr<v8::BackingStore> block = v8::ArrayBuffer::NewBackingStore(
      StreamReadBlock(), kStreamReadBlockSize, v8::BackingStore::EmptyDeleter,
      nullptr);
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "streamReadBlock"),
            v8::ArrayBuffer::New(isolate, std::move(block)))
      .Check();
  SetMethod(context, target, "copyReadBlock", CopyReadBlock);
}

void LibuvStreamWrap::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(IsConstructCallCallback);
  registry->Register(GetWriteQueueSize);
  registry->Register(SetBlocking);
  registry->Register(CopyReadBlock);
  StreamBase::RegisterExternalReferences(registry);
}

LibuvStreamWrap::LibuvStreamWrap(Environment* env,
                                 Local<Object> object,
                                 uv_stream_t* stream,
                                 AsyncWrap::ProviderType provider)
    : HandleWrap(env,
                 object,
                 reinterpret_cast<uv_handle_t*>(stream),
                 provider),
      StreamBase(env),
      stream_(stream) {
  StreamBase::AttachToObject(object);
}

Local<FunctionTemplate> LibuvStreamWrap::GetConstructorTemplate(
    Environment* env) {
  Local<FunctionTemplate> tmpl = env->libuv_stream_wrap_ctor_template();
  if (tmpl.IsEmpty()) {
    Isolate* isolate = env->isolate();
    tmpl = NewFunctionTemplate(isolate, nullptr);
    tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "LibuvStreamWrap"));
    tmpl->Inherit(HandleWrap::GetConstructorTemplate(env));
    tmpl->InstanceTemplate()->SetInternalFieldCount(
        StreamBase::kInternalFieldCount);
    Local<FunctionTemplate> get_write_queue_size =
        NewFunctionTemplate(isolate, GetWriteQueueSize,
                            Signature::New(isolate, tmpl));
    tmpl->PrototypeTemplate()->SetAccessorProperty(
        FIXED_ONE_BYTE_STRING(isolate, "writeQueueSize"),
        get_write_queue_size, Local<FunctionTemplate>(),
        static_cast<PropertyAttribute>(ReadOnly | DontDelete));
    SetProtoMethod(isolate, tmpl, "setBlocking", SetBlocking);
    StreamBase::AddMethods(env, tmpl);
    env->set_libuv_stream_wrap_ctor_template(tmpl);
  }
  return tmpl;
}

LibuvStreamWrap* LibuvStreamWrap::From(Environment* env, Local<Object> object) {
  Local<FunctionTemplate> sw = env->libuv_stream_wrap_ctor_template();
  CHECK(!sw.IsEmpty() && sw->HasInstance(object));
  return Unwrap<LibuvStreamWrap>(object);
}

int LibuvStreamWrap::GetFD() {
  if (stream() == nullptr) return -1;
  int fd = -1;
  if (uv_fileno(reinterpret_cast<uv_handle_t*>(stream()), &fd) != 0) return -1;
  return fd;
}

bool LibuvStreamWrap::IsAlive() { return HandleWrap::IsAlive(this); }

bool LibuvStreamWrap::IsClosing() {
  return uv_is_closing(reinterpret_cast<uv_handle_t*>(stream()));
}

bool LibuvStreamWrap::IsIPCPipe() { return is_named_pipe_ipc(); }

AsyncWrap* LibuvStreamWrap::GetAsyncWrap() {
  return static_cast<AsyncWrap*>(this);
}

int LibuvStreamWrap::ReadStart() {
  return uv_read_start(
      stream(),
      [](uv_handle_t* handle, size_t suggested_size, uv_buf_t* buf) {
        static_cast<LibuvStreamWrap*>(handle->data)
            ->OnUvAlloc(suggested_size, buf);
      },
      [](uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
        LibuvStreamWrap* wrap = static_cast<LibuvStreamWrap*>(stream->data);
        // Script errors during a read are reported, never thrown into libuv.
        TryCatchScope try_catch(wrap->env());
        try_catch.SetVerbose(true);
        wrap->OnUvRead(nread, buf);
      });
}

int LibuvStreamWrap::ReadStop() { return uv_read_stop(stream()); }

void LibuvStreamWrap::OnUvAlloc(size_t suggested_size, uv_buf_t* buf) {
  // No listener runs script to find memory for a read: no context is
  // entered for it.
  HandleScope scope(env()->isolate());
  *buf = EmitAlloc(suggested_size);
}

template <class WrapType>
MaybeLocal<Object> LibuvStreamWrap::AcceptHandle(Environment* env,
                                                 LibuvStreamWrap* parent,
                                                 int* err) {
  EscapableHandleScope scope(env->isolate());
  Local<Object> wrap_obj;

  // Only while scripts are being terminated can no object be made.
  *err = UV_ECANCELED;
  if (!WrapType::Instantiate(env, parent, WrapType::SOCKET).ToLocal(&wrap_obj))
    return MaybeLocal<Object>();

  HandleWrap* wrap = Unwrap<HandleWrap>(wrap_obj);
  CHECK_NOT_NULL(wrap);
  uv_stream_t* stream = reinterpret_cast<uv_stream_t*>(wrap->GetHandle());
  CHECK_NOT_NULL(stream);

  // A refused descriptor (none left, say) fails this read only; the new
  // object is closed with its empty handle.
  *err = uv_accept(parent->stream(), stream);
  if (*err != 0) {
    wrap->Close();
    return MaybeLocal<Object>();
  }

  return scope.Escape(wrap_obj);
}

void LibuvStreamWrap::OnUvRead(ssize_t nread, const uv_buf_t* buf) {
  HandleScope scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  uv_handle_type type = UV_UNKNOWN_HANDLE;

  if (is_named_pipe_ipc() &&
      uv_pipe_pending_count(reinterpret_cast<uv_pipe_t*>(stream())) > 0) {
    type = uv_pipe_pending_type(reinterpret_cast<uv_pipe_t*>(stream()));
  }

  // libuv calls no read callback after uv_close.
  CHECK_EQ(persistent().IsEmpty(), false);

  if (nread > 0) {
    MaybeLocal<Object> pending_obj;
    int pending_err = 0;

    if (type == UV_TCP) {
      pending_obj = AcceptHandle<TCPWrap>(env(), this, &pending_err);
    } else if (type == UV_NAMED_PIPE) {
      pending_obj = AcceptHandle<PipeWrap>(env(), this, &pending_err);
    } else if (type == UV_UDP) {
      if (env()->udp_constructor_function().IsEmpty()) {
        DiscardPendingDatagramSocket(env()->event_loop(), stream());
        pending_err = UV_ENOTSUP;
      } else {
        pending_obj = AcceptHandle<UDPWrap>(env(), this, &pending_err);
      }
    } else {
      CHECK_EQ(type, UV_UNKNOWN_HANDLE);
    }

    if (type != UV_UNKNOWN_HANDLE) {
      Local<Object> local_pending_obj;
      if (pending_obj.ToLocal(&local_pending_obj)) {
        pending_err = 0;
        if (object()
                ->Set(env()->context(),
                      FIXED_ONE_BYTE_STRING(env()->isolate(), "pendingHandle"),
                      local_pending_obj)
                .IsNothing()) {
          pending_err = UV_ECANCELED;
        }
      }
      // The read fails as a whole, and its listener releases the buffer.
      if (pending_err != 0) return EmitRead(pending_err, *buf);
    }
  }

  EmitRead(nread, *buf);
}

void LibuvStreamWrap::GetWriteQueueSize(
    const FunctionCallbackInfo<Value>& info) {
  LibuvStreamWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, info.This());

  // A terminal whose init failed has never-initialised libuv fields.
  if (wrap->stream() == nullptr || !wrap->IsAlive()) {
    info.GetReturnValue().Set(0);
    return;
  }

  uint32_t write_queue_size = wrap->stream()->write_queue_size;
  info.GetReturnValue().Set(write_queue_size);
}

void LibuvStreamWrap::SetBlocking(const FunctionCallbackInfo<Value>& args) {
  LibuvStreamWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());

  CHECK_GT(args.Length(), 0);
  if (!wrap->IsAlive()) return args.GetReturnValue().Set(UV_EINVAL);

  bool enable = args[0]->IsTrue();
  args.GetReturnValue().Set(uv_stream_set_blocking(wrap->stream(), enable));
}

ShutdownWrap* LibuvStreamWrap::CreateShutdownWrap(Local<Object> object) {
  return new LibuvShutdownWrap(this, object);
}

WriteWrap* LibuvStreamWrap::CreateWriteWrap(Local<Object> object) {
  return new LibuvWriteWrap(this, object);
}

int LibuvStreamWrap::DoShutdown(ShutdownWrap* req_wrap_) {
  LibuvShutdownWrap* req_wrap = static_cast<LibuvShutdownWrap*>(req_wrap_);
  return req_wrap->Submit(uv_shutdown, stream(), AfterUvShutdown);
}

void LibuvStreamWrap::SkipWrittenBuffers(size_t written, uv_buf_t** bufs,
                                         size_t* count) {
  uv_buf_t* vbufs = *bufs;
  size_t vcount = *count;
  // Empty buffers and buffers written to their end are dropped alike.
  for (; vcount > 0; vbufs++, vcount--) {
    if (vbufs[0].len > written) {
      vbufs[0].base += written;
      vbufs[0].len -= written;
      break;
    }
    written -= vbufs[0].len;
  }
  *bufs = vbufs;
  *count = vcount;
}

// Writes what the stream takes now; the caller queues the rest.
int LibuvStreamWrap::DoTryWrite(uv_buf_t** bufs, size_t* count) {
  // libuv refuses an empty list; there is nothing to write anyway.
  if (*count == 0) return 0;
  int err = uv_try_write(stream(), *bufs, static_cast<unsigned int>(*count));
  if (err == UV_ENOSYS || err == UV_EAGAIN) return 0;
  if (err < 0) return err;
  SkipWrittenBuffers(static_cast<size_t>(err), bufs, count);
  return 0;
}

int LibuvStreamWrap::DoWrite(WriteWrap* req_wrap,
                             uv_buf_t* bufs,
                             size_t count,
                             uv_stream_t* send_handle) {
  LibuvWriteWrap* w = static_cast<LibuvWriteWrap*>(req_wrap);
  return w->Submit(uv_write2, stream(), bufs, static_cast<unsigned int>(count),
                   send_handle, AfterUvWrite);
}

namespace {

// Completes a libuv write or shutdown inside its environment's scopes.
template <typename Wrap, typename UvReq>
void CompleteUvRequest(UvReq* req, int status) {
  Wrap* req_wrap = static_cast<Wrap*>(Wrap::FromRequest(req));
  CHECK_NOT_NULL(req_wrap);
  HandleScope scope(req_wrap->env()->isolate());
  Context::Scope context_scope(req_wrap->env()->context());
  req_wrap->Complete(status);
}

}  // namespace

void LibuvStreamWrap::AfterUvWrite(uv_write_t* req, int status) {
  CompleteUvRequest<LibuvWriteWrap>(req, status);
}

void LibuvStreamWrap::AfterUvShutdown(uv_shutdown_t* req, int status) {
  CompleteUvRequest<LibuvShutdownWrap>(req, status);
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(stream_wrap,
                                    vorn::LibuvStreamWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(stream_wrap,
                                vorn::LibuvStreamWrap::RegisterExternalReferences)
