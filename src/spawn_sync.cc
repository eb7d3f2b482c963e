// Binding "spawn_sync": runs one child to completion on a private loop while
// the calling script waits, feeding input and capturing output per pipe.
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "child_spawn.h"
#include "env-inl.h"
#include "stream_wrap.h"
#include "string_bytes.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "debug_utils.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::EscapableHandleScope;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Null;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

class SyncProcessRunner;

// One fixed-size chunk of captured output; chunks form a list per pipe and
// are copied once into the result.
class SyncProcessOutputBuffer {
 public:
  static constexpr uint32_t kBufferSize = 65536;

  uv_buf_t Free() {
    return uv_buf_init(data_ + used_, kBufferSize - used_);
  }
  bool Full() const { return used_ == kBufferSize; }
  uint32_t used() const { return used_; }
  void Add(uint32_t n) { used_ += n; }
  const char* data() const { return data_; }

  std::unique_ptr<SyncProcessOutputBuffer> next;

 private:
  char data_[kBufferSize];
  uint32_t used_ = 0;
};

class SyncProcessStdioPipe {
 public:
  enum Lifecycle { kUninitialized, kInitialized, kStarted, kClosing, kClosed };

  SyncProcessStdioPipe(SyncProcessRunner* runner, bool readable, bool writable,
                       uv_buf_t input)
      : runner_(runner), readable_(readable), writable_(writable),
        input_(input) {
    CHECK(readable || writable);
  }
  ~SyncProcessStdioPipe() {
    CHECK(lifecycle_ == kUninitialized || lifecycle_ == kClosed);
    // Unlink iteratively so that a long chain cannot exhaust the stack.
    while (head_) head_ = std::move(head_->next);
  }

  int Initialize(uv_loop_t* loop) {
    CHECK_EQ(lifecycle_, kUninitialized);
    int r = uv_pipe_init(loop, &pipe_, 0);
    if (r < 0) return r;
    pipe_.data = this;
    lifecycle_ = kInitialized;
    return 0;
  }

  int Start();
  void Close() {
    CHECK(lifecycle_ == kInitialized || lifecycle_ == kStarted);
    uv_close(reinterpret_cast<uv_handle_t*>(&pipe_), [](uv_handle_t* h) {
      static_cast<SyncProcessStdioPipe*>(h->data)->lifecycle_ = kClosed;
    });
    lifecycle_ = kClosing;
  }

  // The pipe as the child sees it: it reads what we write and vice versa.
  uv_stdio_flags flags() const {
    unsigned f = UV_CREATE_PIPE;
    if (readable_) f |= UV_READABLE_PIPE;
    if (writable_) f |= UV_WRITABLE_PIPE;
    return static_cast<uv_stdio_flags>(f);
  }
  uv_stream_t* stream() { return reinterpret_cast<uv_stream_t*>(&pipe_); }
  bool writable() const { return writable_; }
  Lifecycle lifecycle() const { return lifecycle_; }

  size_t OutputLength() const {
    size_t n = 0;
    for (auto* b = head_.get(); b != nullptr; b = b->next.get()) n += b->used();
    return n;
  }
  void CopyOutput(char* dest) const {
    for (auto* b = head_.get(); b != nullptr; b = b->next.get()) {
      memcpy(dest, b->data(), b->used());
      dest += b->used();
    }
  }

 private:
  static void OnAlloc(uv_handle_t* h, size_t suggested, uv_buf_t* buf);
  static void OnRead(uv_stream_t* s, ssize_t nread, const uv_buf_t* buf);
  static void OnWrite(uv_write_t* req, int status);
  static void OnShutdown(uv_shutdown_t* req, int status);

  SyncProcessRunner* runner_;
  bool readable_;
  bool writable_;
  uv_buf_t input_;
  std::unique_ptr<SyncProcessOutputBuffer> head_;
  SyncProcessOutputBuffer* tail_ = nullptr;
  uv_pipe_t pipe_;
  uv_write_t write_req_;
  uv_shutdown_t shutdown_req_;
  Lifecycle lifecycle_ = kUninitialized;
};

class SyncProcessRunner {
 public:
  enum Lifecycle { kUninitialized, kInitialized, kHandlesClosed };

  explicit SyncProcessRunner(Environment* env) : env_(env) {}
  ~SyncProcessRunner() { CHECK_EQ(lifecycle_, kHandlesClosed); }

  v8::MaybeLocal<Object> Run(Local<Value> options);

  void SetError(int error) {
    if (error_ == 0) error_ = error;
  }
  void SetPipeError(int error) {
    if (pipe_error_ == 0) pipe_error_ = error;
  }
  void IncrementBufferSizeAndCheckOverflow(ssize_t n) {
    captured_bytes_ += n;
    if (max_output_ > 0 && static_cast<double>(captured_bytes_) > max_output_) {
      SetError(UV_ENOBUFS);
      Kill();
    }
  }

 private:
  // Nothing: a script exception is pending. Otherwise 0 or a libuv error.
  Maybe<int> TryInitializeAndRunLoop(Local<Value> options);
  void CloseHandlesAndDeleteLoop();
  void CloseStdioPipes();
  void CloseKillTimer();
  void Kill();
  int GetError() const { return error_ != 0 ? error_ : pipe_error_; }

  Maybe<int> ParseOptions(Local<Value> value);
  Maybe<int> ParseStdioOptions(Local<Value> value);
  Maybe<int> ParseStdioOption(uint32_t i, Local<Object> entry);
  Maybe<int> CopyJsString(Local<Value> value, std::string* out);
  Maybe<int> CopyJsStringArray(Local<Value> value, std::vector<std::string>* out,
                               std::vector<char*>* pointers);

  Local<Object> BuildResultObject();
  Local<Value> BuildOutputArray();

  static void ExitCallback(SpawnedChild* child, int64_t status, int signal);
  static void KillTimerCallback(uv_timer_t* handle);

  Local<String> Key(const char* name) {
    return OneByteString(env_->isolate(), name);
  }

  Environment* env_;
  double max_output_ = 0;
  uint64_t timeout_ = 0;
  int kill_signal_ = SIGTERM;
  std::unique_ptr<uv_loop_t> loop_;

  std::vector<uv_stdio_container_t> stdio_;
  std::vector<std::unique_ptr<SyncProcessStdioPipe>> pipes_;
  bool pipes_initialized_ = false;

  uv_process_options_t options_{};
  std::string file_;
  std::string cwd_;
  std::vector<std::string> args_;
  std::vector<char*> args_ptrs_;
  std::vector<std::string> env_pairs_;
  std::vector<char*> env_ptrs_;

  SpawnedChild child_;
  bool kill_sent_ = false;
  size_t captured_bytes_ = 0;
  int64_t exit_status_ = -1;
  int exit_signal_ = -1;
  uv_timer_t kill_timer_;
  bool kill_timer_initialized_ = false;
  int error_ = 0;
  int pipe_error_ = 0;
  Lifecycle lifecycle_ = kUninitialized;

  friend class SyncProcessStdioPipe;
};

int SyncProcessStdioPipe::Start() {
  CHECK_EQ(lifecycle_, kInitialized);
  lifecycle_ = kStarted;
  if (readable_) {
    if (input_.len > 0) {
      CHECK_NOT_NULL(input_.base);
      int r = uv_write(&write_req_, stream(), &input_, 1, OnWrite);
      if (r < 0) return r;
    }
    // End of file after the input, so the child does not wait for more.
    int r = uv_shutdown(&shutdown_req_, stream(), OnShutdown);
    if (r < 0) return r;
  }
  if (writable_) {
    int r = uv_read_start(stream(), OnAlloc, OnRead);
    if (r < 0) return r;
  }
  return 0;
}

void SyncProcessStdioPipe::OnAlloc(uv_handle_t* h, size_t, uv_buf_t* buf) {
  auto* self = static_cast<SyncProcessStdioPipe*>(h->data);
  if (self->tail_ == nullptr) {
    self->head_ = std::make_unique<SyncProcessOutputBuffer>();
    self->tail_ = self->head_.get();
  } else if (self->tail_->Full()) {
    self->tail_->next = std::make_unique<SyncProcessOutputBuffer>();
    self->tail_ = self->tail_->next.get();
  }
  *buf = self->tail_->Free();
}

void SyncProcessStdioPipe::OnRead(uv_stream_t* s, ssize_t nread,
                                  const uv_buf_t* buf) {
  auto* self = static_cast<SyncProcessStdioPipe*>(s->data);
  if (nread == UV_EOF) return;
  if (nread < 0) {
    self->runner_->SetPipeError(static_cast<int>(nread));
    uv_read_stop(s);
    return;
  }
  CHECK_EQ(buf->base, self->tail_->Free().base);
  self->tail_->Add(static_cast<uint32_t>(nread));
  self->runner_->IncrementBufferSizeAndCheckOverflow(nread);
}

void SyncProcessStdioPipe::OnWrite(uv_write_t* req, int status) {
  auto* self = static_cast<SyncProcessStdioPipe*>(req->handle->data);
  if (status < 0) self->runner_->SetPipeError(status);
}

void SyncProcessStdioPipe::OnShutdown(uv_shutdown_t* req, int status) {
  auto* self = static_cast<SyncProcessStdioPipe*>(req->handle->data);
  if (status < 0 && status != UV_ENOTCONN) self->runner_->SetPipeError(status);
}

v8::MaybeLocal<Object> SyncProcessRunner::Run(Local<Value> options) {
  EscapableHandleScope scope(env_->isolate());
  CHECK_EQ(lifecycle_, kUninitialized);
  Maybe<int> ran = TryInitializeAndRunLoop(options);
  CloseHandlesAndDeleteLoop();
  if (ran.IsNothing()) return {};
  return scope.Escape(BuildResultObject());
}

Maybe<int> SyncProcessRunner::TryInitializeAndRunLoop(Local<Value> options) {
  CHECK_EQ(lifecycle_, kUninitialized);
  lifecycle_ = kInitialized;

  loop_ = std::make_unique<uv_loop_t>();
  int r = uv_loop_init(loop_.get());
  if (r < 0) {
    loop_.reset();
    SetError(r);
    return Just(r);
  }
  loop_->data = this;

  Maybe<int> parsed = ParseOptions(options);
  if (parsed.IsNothing()) return Nothing<int>();
  if (parsed.FromJust() < 0) {
    SetError(parsed.FromJust());
    return Just(parsed.FromJust());
  }

  if (timeout_ > 0) {
    r = uv_timer_init(loop_.get(), &kill_timer_);
    if (r < 0) {
      SetError(r);
      return Just(r);
    }
    // The timer alone never keeps the loop alive.
    uv_unref(reinterpret_cast<uv_handle_t*>(&kill_timer_));
    kill_timer_.data = this;
    kill_timer_initialized_ = true;
    r = uv_timer_start(&kill_timer_, KillTimerCallback, timeout_, 0);
    if (r < 0) {
      SetError(r);
      return Just(r);
    }
  }

  r = child_.Spawn(loop_.get(), options_, ExitCallback);
  if (r < 0) {
    SetError(r);
    return Just(r);
  }

  for (auto& pipe : pipes_) {
    if (!pipe) continue;
    r = pipe->Start();
    if (r < 0) {
      SetPipeError(r);
      // A child whose stdio we could not wire up is not left running: it is
      // killed and the loop below reaps it.
      Kill();
      break;
    }
  }

  r = uv_run(loop_.get(), UV_RUN_DEFAULT);
  CHECK_GE(r, 0);
  CHECK_GE(exit_status_, 0);
  return Just(0);
}

void SyncProcessRunner::CloseHandlesAndDeleteLoop() {
  CHECK_LT(lifecycle_, kHandlesClosed);
  if (loop_) {
    CloseStdioPipes();
    CloseKillTimer();
    if (child_.started() && !uv_is_closing(child_.handle()))
      uv_close(child_.handle(), nullptr);
    int r = uv_run(loop_.get(), UV_RUN_DEFAULT);
    CHECK_GE(r, 0);
    CheckedUvLoopClose(loop_.get());
    loop_.reset();
  } else {
    CHECK(!pipes_initialized_);
    CHECK(!kill_timer_initialized_);
  }
  lifecycle_ = kHandlesClosed;
}

void SyncProcessRunner::CloseStdioPipes() {
  CHECK_LT(lifecycle_, kHandlesClosed);
  if (!pipes_initialized_) return;
  for (auto& pipe : pipes_) {
    if (pipe && (pipe->lifecycle() == SyncProcessStdioPipe::kInitialized ||
                 pipe->lifecycle() == SyncProcessStdioPipe::kStarted))
      pipe->Close();
  }
  pipes_initialized_ = false;
}

void SyncProcessRunner::CloseKillTimer() {
  CHECK_LT(lifecycle_, kHandlesClosed);
  if (!kill_timer_initialized_) return;
  uv_handle_t* timer = reinterpret_cast<uv_handle_t*>(&kill_timer_);
  // Referenced again so that the loop waits for the close callback.
  uv_ref(timer);
  uv_close(timer, nullptr);
  kill_timer_initialized_ = false;
}

void SyncProcessRunner::Kill() {
  if (kill_sent_) return;
  kill_sent_ = true;
  if (exit_status_ < 0) {
    int r = child_.Kill(kill_signal_);
    if (r < 0 && r != UV_ESRCH) {
      SetError(r);
      child_.Kill(SIGKILL);
    }
  }
  // Also ends the wait when a descendant of an exited child holds a pipe.
  CloseStdioPipes();
  CloseKillTimer();
}

void SyncProcessRunner::ExitCallback(SpawnedChild* child, int64_t status,
                                     int signal) {
  SyncProcessRunner* self = ContainerOf(&SyncProcessRunner::child_, child);
  uv_close(child->handle(), nullptr);
  if (status < 0) {
    self->SetError(static_cast<int>(status));
    // Keep the loop's end condition: the child is gone either way.
    self->exit_status_ = 0;
    return;
  }
  self->exit_status_ = status;
  self->exit_signal_ = signal;
}

void SyncProcessRunner::KillTimerCallback(uv_timer_t* handle) {
  auto* self = static_cast<SyncProcessRunner*>(handle->data);
  self->SetError(UV_ETIMEDOUT);
  self->Kill();
}

Maybe<int> SyncProcessRunner::CopyJsString(Local<Value> value,
                                           std::string* out) {
  Isolate* isolate = env_->isolate();
  Local<String> s;
  if (!value->ToString(env_->context()).ToLocal(&s)) return Nothing<int>();
  Utf8Value utf8(isolate, s);
  out->assign(*utf8, utf8.length());
  return Just(0);
}

Maybe<int> SyncProcessRunner::CopyJsStringArray(
    Local<Value> value, std::vector<std::string>* out,
    std::vector<char*>* pointers) {
  if (!value->IsArray()) return Just<int>(UV_EINVAL);
  Local<Context> context = env_->context();
  // Elements are read and converted, never written back.
  Local<Array> list = value.As<Array>();
  uint32_t n = list->Length();
  out->resize(n);
  for (uint32_t i = 0; i < n; i++) {
    Local<Value> element;
    if (!list->Get(context, i).ToLocal(&element)) return Nothing<int>();
    if (CopyJsString(element, &(*out)[i]).IsNothing()) return Nothing<int>();
  }
  pointers->clear();
  for (std::string& s : *out) pointers->push_back(&s[0]);
  pointers->push_back(nullptr);
  return Just(0);
}

Maybe<int> SyncProcessRunner::ParseOptions(Local<Value> value) {
  Local<Context> context = env_->context();
  if (!value->IsObject()) return Just<int>(UV_EINVAL);
  Local<Object> js_options = value.As<Object>();
  Local<Value> v;
  auto get = [&](const char* key) {
    return js_options->Get(context, Key(key)).ToLocal(&v);
  };
  auto given = [&]() { return !v->IsUndefined() && !v->IsNull(); };

  if (!get("file") || CopyJsString(v, &file_).IsNothing())
    return Nothing<int>();
  options_.file = file_.c_str();

  if (!get("args")) return Nothing<int>();
  Maybe<int> r = CopyJsStringArray(v, &args_, &args_ptrs_);
  if (r.IsNothing() || r.FromJust() < 0) return r;
  options_.args = args_ptrs_.data();

  if (!get("cwd")) return Nothing<int>();
  if (given()) {
    if (CopyJsString(v, &cwd_).IsNothing()) return Nothing<int>();
    if (!cwd_.empty()) options_.cwd = cwd_.c_str();
  }

  if (!get("envPairs")) return Nothing<int>();
  if (given()) {
    r = CopyJsStringArray(v, &env_pairs_, &env_ptrs_);
    if (r.IsNothing() || r.FromJust() < 0) return r;
    options_.env = env_ptrs_.data();
  }

  if (!get("uid")) return Nothing<int>();
  if (given()) {
    CHECK(v->IsInt32());
    options_.uid = static_cast<uv_uid_t>(v.As<v8::Int32>()->Value());
    options_.flags |= UV_PROCESS_SETUID;
  }
  if (!get("gid")) return Nothing<int>();
  if (given()) {
    CHECK(v->IsInt32());
    options_.gid = static_cast<uv_gid_t>(v.As<v8::Int32>()->Value());
    options_.flags |= UV_PROCESS_SETGID;
  }

  if (!get("detached")) return Nothing<int>();
  if (v->BooleanValue(env_->isolate())) options_.flags |= UV_PROCESS_DETACHED;
  if (!get("windowsHide")) return Nothing<int>();
  if (v->BooleanValue(env_->isolate()))
    options_.flags |= UV_PROCESS_WINDOWS_HIDE;
  if (env_->hide_console_windows())
    options_.flags |= UV_PROCESS_WINDOWS_HIDE_CONSOLE;
  if (!get("windowsVerbatimArguments")) return Nothing<int>();
  if (v->BooleanValue(env_->isolate()))
    options_.flags |= UV_PROCESS_WINDOWS_VERBATIM_ARGUMENTS;

  if (!get("timeout")) return Nothing<int>();
  if (given()) {
    CHECK(v->IsNumber());
    int64_t ms = v->IntegerValue(context).FromJust();
    timeout_ = ms > 0 ? static_cast<uint64_t>(ms) : 0;
  }
  if (!get("maxBuffer")) return Nothing<int>();
  if (given()) {
    CHECK(v->IsNumber());
    max_output_ = v.As<Number>()->Value();
  }
  if (!get("killSignal")) return Nothing<int>();
  if (given()) {
    CHECK(v->IsInt32());
    kill_signal_ = v.As<v8::Int32>()->Value();
  }

  if (!get("stdio")) return Nothing<int>();
  return ParseStdioOptions(v);
}

Maybe<int> SyncProcessRunner::ParseStdioOptions(Local<Value> value) {
  if (!value->IsArray()) return Just<int>(UV_EINVAL);
  Local<Context> context = env_->context();
  Local<Array> list = value.As<Array>();
  uint32_t count = list->Length();
  stdio_.assign(count, uv_stdio_container_t{});
  pipes_.clear();
  pipes_.resize(count);
  pipes_initialized_ = true;
  for (uint32_t i = 0; i < count; i++) {
    Local<Value> entry;
    if (!list->Get(context, i).ToLocal(&entry)) return Nothing<int>();
    if (!entry->IsObject()) return Just<int>(UV_EINVAL);
    Maybe<int> r = ParseStdioOption(i, entry.As<Object>());
    if (r.IsNothing() || r.FromJust() < 0) return r;
  }
  options_.stdio = stdio_.data();
  options_.stdio_count = static_cast<int>(count);
  return Just(0);
}

Maybe<int> SyncProcessRunner::ParseStdioOption(uint32_t i,
                                               Local<Object> entry) {
  Isolate* isolate = env_->isolate();
  Local<Context> context = env_->context();
  Local<Value> type;
  if (!entry->Get(context, env_->type_string()).ToLocal(&type))
    return Nothing<int>();
  auto is = [&](const char* name) {
    return type->StrictEquals(OneByteString(isolate, name));
  };
  CHECK_LT(i, stdio_.size());
  CHECK(!pipes_[i]);
  uv_stdio_container_t& c = stdio_[i];

  if (is("ignore")) {
    c.flags = UV_IGNORE;
    return Just(0);
  }
  if (is("pipe") || is("overlapped")) {
    Local<Value> v;
    if (!entry->Get(context, Key("readable")).ToLocal(&v))
      return Nothing<int>();
    bool readable = v->BooleanValue(isolate);
    if (!entry->Get(context, Key("writable")).ToLocal(&v))
      return Nothing<int>();
    bool writable = v->BooleanValue(isolate);
    uv_buf_t input = uv_buf_init(nullptr, 0);
    if (readable) {
      if (!entry->Get(context, Key("input")).ToLocal(&v))
        return Nothing<int>();
      if (Buffer::HasInstance(v)) {
        // One write request carries at most 4 GiB - 1.
        if (Buffer::Length(v) > UINT32_MAX) return Just<int>(UV_E2BIG);
        input = uv_buf_init(Buffer::Data(v),
                            static_cast<unsigned int>(Buffer::Length(v)));
      } else if (!v->IsUndefined() && !v->IsNull()) {
        return Just<int>(UV_EINVAL);
      }
    }
    if (!readable && !writable) return Just<int>(UV_EINVAL);
    auto pipe =
        std::make_unique<SyncProcessStdioPipe>(this, readable, writable, input);
    int r = pipe->Initialize(loop_.get());
    if (r < 0) return Just(r);
    c.flags = pipe->flags();
    if (is("overlapped"))
      c.flags = static_cast<uv_stdio_flags>(c.flags | UV_OVERLAPPED_PIPE);
    c.data.stream = pipe->stream();
    pipes_[i] = std::move(pipe);
    return Just(0);
  }
  if (is("wrap")) {
    // A stream given as stdio: the child inherits its descriptor.
    Local<Value> handle;
    if (!entry->Get(context, Key("handle")).ToLocal(&handle))
      return Nothing<int>();
    Local<v8::FunctionTemplate> sw = env_->libuv_stream_wrap_ctor_template();
    if (!handle->IsObject() || sw.IsEmpty() || !sw->HasInstance(handle))
      return Just<int>(UV_EINVAL);
    LibuvStreamWrap* wrap = Unwrap<LibuvStreamWrap>(handle.As<Object>());
    int fd = wrap == nullptr ? -1 : wrap->GetFD();
    if (fd < 0) return Just<int>(UV_EINVAL);
    c.flags = UV_INHERIT_FD;
    c.data.fd = fd;
    return Just(0);
  }
  Local<Value> fd;
  if (!entry->Get(context, env_->fd_string()).ToLocal(&fd))
    return Nothing<int>();
  int fd_number;
  if (!fd->Int32Value(context).To(&fd_number)) return Nothing<int>();
  c.flags = UV_INHERIT_FD;
  c.data.fd = fd_number;
  return Just(0);
}

Local<Value> SyncProcessRunner::BuildOutputArray() {
  CHECK_GE(lifecycle_, kInitialized);
  Isolate* isolate = env_->isolate();
  Local<Context> context = env_->context();
  Local<Array> out = Array::New(isolate, static_cast<int>(pipes_.size()));
  for (uint32_t i = 0; i < pipes_.size(); i++) {
    SyncProcessStdioPipe* pipe = pipes_[i].get();
    if (pipe != nullptr && pipe->writable()) {
      size_t length = pipe->OutputLength();
      Local<Object> buf;
      if (!Buffer::New(env_, length).ToLocal(&buf)) {
        out->Set(context, i, Null(isolate)).Check();
        continue;
      }
      if (length > 0) pipe->CopyOutput(Buffer::Data(buf));
      out->Set(context, i, buf).Check();
    } else {
      out->Set(context, i, Null(isolate)).Check();
    }
  }
  return out;
}

Local<Object> SyncProcessRunner::BuildResultObject() {
  Isolate* isolate = env_->isolate();
  Local<Context> context = env_->context();
  Local<Object> js_result = Object::New(isolate);
  if (GetError() != 0)
    js_result->Set(context, Key("error"), Integer::New(isolate, GetError()))
        .Check();
  bool exited = exit_status_ >= 0;
  if (exited && exit_signal_ <= 0)
    js_result
        ->Set(context, Key("status"),
              Number::New(isolate, static_cast<double>(exit_status_)))
        .Check();
  else
    js_result->Set(context, Key("status"), Null(isolate)).Check();
  if (exit_signal_ > 0)
    js_result
        ->Set(context, Key("signal"),
              OneByteString(isolate, signo_string(exit_signal_)))
        .Check();
  else
    js_result->Set(context, Key("signal"), Null(isolate)).Check();
  if (exited)
    js_result->Set(context, Key("output"), BuildOutputArray()).Check();
  else
    js_result->Set(context, Key("output"), Null(isolate)).Check();
  js_result->Set(context, env_->pid_string(), Number::New(isolate, child_.pid()))
      .Check();
  return js_result;
}

void Spawn(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  env->PrintSyncTrace();
  SyncProcessRunner runner(env);
  Local<Object> result;
  if (runner.Run(args[0]).ToLocal(&result)) args.GetReturnValue().Set(result);
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  SetMethod(context, target, "spawn", Spawn);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(Spawn);
}

}  // namespace
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(spawn_sync, vorn::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(spawn_sync, vorn::RegisterExternalReferences)
