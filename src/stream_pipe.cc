// Binding "stream_pipe": StreamPipe, a native pipe from one stream into
// another. The script learns only of the end, through "onunpipe".
#include "stream_pipe.h"

#include <algorithm>
#include <cstring>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "stream_base-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {

using v8::BackingStore;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Null;
using v8::Object;
using v8::Value;

namespace {
// What a read asks for when the sink does not say how much it wants.
constexpr size_t kDefaultWantedBytes = 65536;
}  // namespace

StreamPipe::StreamPipe(StreamBase* source,
                       StreamBase* sink,
                       Local<Object> obj)
    : AsyncWrap(source->stream_env(), obj, AsyncWrap::PROVIDER_STREAMPIPE) {
  MakeWeak();

  CHECK_NOT_NULL(sink);
  CHECK_NOT_NULL(source);

  source->PushStreamListener(&readable_listener_);
  sink->PushStreamListener(&writable_listener_);

  uses_wants_write_ = sink->HasWantsWrite();
}

StreamPipe::~StreamPipe() {
  Unpipe(true);
}

inline StreamBase* StreamPipe::source() {
  return static_cast<StreamBase*>(readable_listener_.stream());
}

inline StreamBase* StreamPipe::sink() {
  return static_cast<StreamBase*>(writable_listener_.stream());
}

void StreamPipe::Unpipe(bool is_in_deletion) {
  if (closed_) return;

  // A source in the middle of its destruction can no longer be called, and
  // once destroyed it has already dropped the listener itself.
  StreamBase* src = source();
  if (src != nullptr && !source_gone_) src->ReadStop();

  closed_ = true;
  reading_ = false;
  if (src != nullptr && !source_gone_ && !is_in_deletion)
    ReturnHeld(readable_listener_.previous_listener());
  held_.clear();
  if (src != nullptr) src->RemoveStreamListener(&readable_listener_);
  // With writes in flight the sink's listener stays until the last one ends.
  if (pending_writes_ == 0) sink()->RemoveStreamListener(&writable_listener_);

  if (is_in_deletion) return;

  // From here the pipe lives as long as its object (and the immediate).
  MakeWeak();

  // The script sees the end only from a later turn of the loop, never from
  // inside the call that ended the pipe.
  env()->SetImmediate([pipe = BaseObjectPtr<StreamPipe>(this)](Environment* env) {
    HandleScope handle_scope(env->isolate());
    Local<Context> context = env->context();
    Context::Scope context_scope(context);
    Local<Object> object = pipe->object();

    Local<Value> onunpipe;
    if (!object->Get(context, env->onunpipe_string()).ToLocal(&onunpipe))
      return;
    if (onunpipe->IsFunction() &&
        pipe->MakeCallback(onunpipe.As<Function>(), 0, nullptr).IsEmpty()) {
      return;
    }

    Local<Value> source_v;
    Local<Value> sink_v;
    if (!object->Get(context, env->source_string()).ToLocal(&source_v) ||
        !object->Get(context, env->sink_string()).ToLocal(&sink_v) ||
        !source_v->IsObject() || !sink_v->IsObject()) {
      return;
    }

    Local<Value> null = Null(env->isolate());
    if (object->Set(context, env->source_string(), null).IsNothing() ||
        object->Set(context, env->sink_string(), null).IsNothing() ||
        source_v.As<Object>()
            ->Set(context, env->pipe_target_string(), null)
            .IsNothing() ||
        sink_v.As<Object>()
            ->Set(context, env->pipe_source_string(), null)
            .IsNothing()) {
      return;
    }
  });
}

void StreamPipe::ShutdownSinkAndUnpipe(StreamBase* sink) {
  HandleScope handle_scope(env()->isolate());
  InternalCallbackScope callback_scope(
      env(), object(), {get_async_id(), get_trigger_async_id()},
      InternalCallbackScope::kSkipTaskQueues);
  sink->Shutdown();
  Unpipe();
}

uv_buf_t StreamPipe::ReadableListener::OnStreamAlloc(size_t suggested_size) {
  StreamPipe* pipe = ContainerOf(&StreamPipe::readable_listener_, this);
  size_t size = std::min(suggested_size, pipe->wanted_bytes_);
  CHECK_GT(size, 0);
  return pipe->env()->allocate_managed_buffer(size);
}

void StreamPipe::ReadableListener::OnStreamRead(ssize_t nread,
                                                const uv_buf_t& buf) {
  StreamPipe* pipe = ContainerOf(&StreamPipe::readable_listener_, this);
  std::unique_ptr<BackingStore> bs = pipe->env()->release_managed_buffer(buf);
  if (nread >= 0) {
    if (nread > 0) pipe->ProcessData(nread, std::move(bs));
    return;
  }

  pipe->eof_seen_ = true;
  // The previous listener may unpipe; the shutdown still goes to this sink.
  StreamBase* sink = pipe->sink();
  // A source being destroyed has lost its own listeners and can no longer
  // be called: its end goes only to the sink.
  if (!pipe->source_gone_) {
    stream()->ReadStop();
    CHECK_NOT_NULL(previous_listener_);
    previous_listener_->OnStreamRead(nread, uv_buf_init(nullptr, 0));
  }
  // With a write in flight, its completion shuts the sink down.
  if (pipe->pending_writes_ == 0 && sink != nullptr) {
    sink->Shutdown();
    pipe->Unpipe();
  }
}

void StreamPipe::ReadableListener::OnStreamDestroy() {
  StreamPipe* pipe = ContainerOf(&StreamPipe::readable_listener_, this);
  pipe->source_gone_ = true;
  // A pipe that was never started moves nothing, not even an end.
  if (pipe->closed_) return;
  if (!pipe->eof_seen_) OnStreamRead(UV_EPIPE, uv_buf_init(nullptr, 0));
}

void StreamPipe::ProcessData(size_t nread, std::unique_ptr<BackingStore> bs) {
  if (!uses_wants_write_ && pending_writes_ != 0) {
    // One write in flight at a time: the read waits for it, in order.
    held_.emplace_back(nread, std::move(bs));
    if (source() != nullptr) source()->ReadStop();
    return;
  }
  uv_buf_t buf = uv_buf_init(static_cast<char*>(bs->Data()), nread);
  // Counted before the write: a sink may complete it from inside Write.
  const uint32_t pending_before = pending_writes_++;
  StreamWriteResult res = sink()->Write(&buf, 1);
  if (!res.async) {
    writable_listener_.OnStreamAfterWrite(nullptr, res.err);
    return;
  }
  // Already completed inside Write: reading goes on as after a sync write.
  if (pending_writes_ == pending_before) return;

  reading_ = false;
  res.wrap->SetBackingStore(std::move(bs));
  if (source() != nullptr) source()->ReadStop();
}

bool StreamPipe::WriteHeld() {
  if (held_.empty()) return false;
  auto [nread, bs] = std::move(held_.front());
  held_.pop_front();
  ProcessData(nread, std::move(bs));
  return true;
}

void StreamPipe::ReturnHeld(StreamListener* consumer) {
  if (consumer == nullptr) return;
  while (!held_.empty()) {
    auto [nread, bs] = std::move(held_.front());
    held_.pop_front();
    const char* data = static_cast<const char*>(bs->Data());
    while (nread > 0) {
      uv_buf_t buf = consumer->OnStreamAlloc(nread);
      size_t len = std::min(nread, static_cast<size_t>(buf.len));
      memcpy(buf.base, data, len);
      data += len;
      nread -= len;
      consumer->OnStreamRead(static_cast<ssize_t>(len), buf);
    }
  }
}

uv_buf_t StreamPipe::WritableListener::OnStreamAlloc(size_t suggested_size) {
  // Reads of the sink go to the sink's own consumer.
  CHECK_NOT_NULL(previous_listener_);
  return previous_listener_->OnStreamAlloc(suggested_size);
}

void StreamPipe::WritableListener::OnStreamRead(ssize_t nread,
                                                const uv_buf_t& buf) {
  CHECK_NOT_NULL(previous_listener_);
  return previous_listener_->OnStreamRead(nread, buf);
}

void StreamPipe::WritableListener::OnStreamAfterWrite(WriteWrap* w,
                                                      int status) {
  StreamPipe* pipe = ContainerOf(&StreamPipe::writable_listener_, this);
  pipe->pending_writes_--;
  if (pipe->closed_) {
    if (pipe->pending_writes_ == 0) {
      Environment* env = pipe->env();
      HandleScope handle_scope(env->isolate());
      Context::Scope context_scope(env->context());
      if (pipe->MakeCallback(env->oncomplete_string(), 0, nullptr).IsEmpty())
        return;
      stream()->RemoveStreamListener(this);
    }
    return;
  }

  // Held reads go out before the end, one write at a time.
  if (status == 0 && pipe->WriteHeld()) return;

  if (pipe->eof_seen_) {
    pipe->ShutdownSinkAndUnpipe(pipe->sink());
    return;
  }

  if (status != 0) {
    CHECK_NOT_NULL(previous_listener_);
    StreamListener* prev = previous_listener_;
    pipe->Unpipe();
    // A write that failed at once has no request for anybody to report to.
    if (w != nullptr) prev->OnStreamAfterWrite(w, status);
    return;
  }

  if (!pipe->uses_wants_write_) {
    OnStreamWantsWrite(kDefaultWantedBytes);
  }
}

void StreamPipe::WritableListener::OnStreamAfterShutdown(ShutdownWrap* w,
                                                         int status) {
  StreamPipe* pipe = ContainerOf(&StreamPipe::writable_listener_, this);
  CHECK_NOT_NULL(previous_listener_);
  StreamListener* prev = previous_listener_;
  pipe->Unpipe();
  prev->OnStreamAfterShutdown(w, status);
}

void StreamPipe::WritableListener::OnStreamDestroy() {
  StreamPipe* pipe = ContainerOf(&StreamPipe::writable_listener_, this);
  pipe->eof_seen_ = true;
  pipe->pending_writes_ = 0;
  pipe->Unpipe();
}

void StreamPipe::WritableListener::OnStreamWantsWrite(size_t suggested_size) {
  StreamPipe* pipe = ContainerOf(&StreamPipe::writable_listener_, this);
  pipe->wanted_bytes_ = suggested_size;
  if (pipe->reading_ || pipe->closed_) return;
  HandleScope handle_scope(pipe->env()->isolate());
  InternalCallbackScope callback_scope(
      pipe->env(), pipe->object(),
      {pipe->get_async_id(), pipe->get_trigger_async_id()},
      InternalCallbackScope::kSkipTaskQueues);
  pipe->reading_ = true;
  pipe->source()->ReadStart();
}

void StreamPipe::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsObject());
  Environment* env = Environment::GetCurrent(args);
  Local<Context> context = env->context();
  Local<Object> source_obj = args[0].As<Object>();
  Local<Object> sink_obj = args[1].As<Object>();
  StreamBase* source;
  StreamBase* sink;
  ASSIGN_OR_THROW_UNWRAP_ARG(&source, source_obj, "a stream");
  ASSIGN_OR_THROW_UNWRAP_ARG(&sink, sink_obj, "a stream");

  // Owned here until the links are set; then weak, like its object.
  std::unique_ptr<StreamPipe> pipe(new StreamPipe(source, sink, args.This()));
  Local<Object> obj = pipe->object();
  if (obj->Set(context, env->source_string(), source_obj).IsNothing() ||
      source_obj->Set(context, env->pipe_target_string(), obj).IsNothing() ||
      obj->Set(context, env->sink_string(), sink_obj).IsNothing() ||
      sink_obj->Set(context, env->pipe_source_string(), obj).IsNothing()) {
    return;
  }
  pipe.release();
}

void StreamPipe::Start(const FunctionCallbackInfo<Value>& args) {
  StreamPipe* pipe;
  ASSIGN_OR_RETURN_UNWRAP(&pipe, args.Holder());
  // A pipe that has ended keeps its listeners off the streams for good.
  if (pipe->closed_ && pipe->source() == nullptr) return;
  // An open pipe is at work like an active handle: it stays, and so do the
  // streams it links, until it is unpiped. Collected together, the streams
  // would otherwise be torn down under it.
  if (pipe->closed_) pipe->ClearWeak();
  pipe->closed_ = false;
  pipe->writable_listener_.OnStreamWantsWrite(kDefaultWantedBytes);
}

void StreamPipe::UnpipeJS(const FunctionCallbackInfo<Value>& args) {
  StreamPipe* pipe;
  ASSIGN_OR_RETURN_UNWRAP(&pipe, args.Holder());
  pipe->Unpipe();
}

void StreamPipe::IsClosed(const FunctionCallbackInfo<Value>& args) {
  StreamPipe* pipe;
  ASSIGN_OR_RETURN_UNWRAP(&pipe, args.Holder());
  args.GetReturnValue().Set(pipe->closed_);
}

void StreamPipe::PendingWrites(const FunctionCallbackInfo<Value>& args) {
  StreamPipe* pipe;
  ASSIGN_OR_RETURN_UNWRAP(&pipe, args.Holder());
  args.GetReturnValue().Set(pipe->pending_writes_);
}

void StreamPipe::Initialize(Local<Object> target,
                            Local<Value> unused,
                            Local<Context> context,
                            void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(
      StreamPipe::kInternalFieldCount);
  t->Inherit(AsyncWrap::GetConstructorTemplate(env));

  SetProtoMethod(isolate, t, "unpipe", UnpipeJS);
  SetProtoMethod(isolate, t, "start", Start);
  SetProtoMethod(isolate, t, "isClosed", IsClosed);
  SetProtoMethod(isolate, t, "pendingWrites", PendingWrites);

  SetConstructorFunction(context, target, "StreamPipe", t);
}

void StreamPipe::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(UnpipeJS);
  registry->Register(Start);
  registry->Register(IsClosed);
  registry->Register(PendingWrites);
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(stream_pipe, vorn::StreamPipe::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(stream_pipe,
                                vorn::StreamPipe::RegisterExternalReferences)
