// Binding "signal_wrap": the Signal handle, and the process-wide count of
// active signal handles per signal number that process.kill consults.
#include <csignal>
#include <cstdint>
#include <map>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "inspector_agent.h"
#include "handle_wrap.h"
#include "memory_tracker-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_mutex.h"

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

// Shared by every environment of the process; each access holds the mutex
// for its whole duration and takes no other lock.
Mutex handled_signals_mutex;
std::map<int, int64_t> handled_signals;

void IncreaseSignalHandlerCount(int signum) {
  Mutex::ScopedLock lock(handled_signals_mutex);
  handled_signals[signum]++;
}

// SIGUSR1 starts the debugging server; while one listens, scripts may not
// take the signal.
bool DebuggingServerIsListening(Environment* env) {
  return env->inspector_agent() != nullptr &&
         env->inspector_agent()->IsListening();
}

class SignalWrap : public HandleWrap {
 public:
  static void Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(SignalWrap)
  SET_SELF_SIZE(SignalWrap)

  void Close(Local<Value> close_callback) override;

 private:
  SignalWrap(Environment* env, Local<Object> object);

  static void New(const FunctionCallbackInfo<Value>& args);
  static void Start(const FunctionCallbackInfo<Value>& args);
  static void Stop(const FunctionCallbackInfo<Value>& args);
  static void OnSignal(uv_signal_t* handle, int signum);

  uv_signal_t handle_;
  bool active_;  // counted in handled_signals
};

SignalWrap::SignalWrap(Environment* env, Local<Object> object)
    : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&handle_),
                 AsyncWrap::PROVIDER_SIGNALWRAP),
      active_(false) {
  int r = uv_signal_init(env->event_loop(), &handle_);
  CHECK_EQ(r, 0);
}

void SignalWrap::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  Environment* env = Environment::GetCurrent(args);
  // Owned by its script object until closed.
  new SignalWrap(env, args.This());
}

void SignalWrap::Start(const FunctionCallbackInfo<Value>& args) {
  SignalWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  Environment* env = wrap->env();
  int signum;
  if (!args[0]->Int32Value(env->context()).To(&signum)) return;
#if defined(SIGPROF)
  // The caller learns of the refusal through an error code, so no listener
  // is left registered without a watcher behind it.
  if (signum == SIGPROF && DebuggingServerIsListening(env)) {
    (void)ProcessEmitWarning(env,
                             "process.on(SIGPROF) is reserved while debugging");
    args.GetReturnValue().Set(UV_EBUSY);
    return;
  }
#endif
  int err = uv_signal_start(&wrap->handle_, OnSignal, signum);
  if (err == 0) {
    CHECK(!wrap->active_);
    wrap->active_ = true;
    IncreaseSignalHandlerCount(signum);
  }
  args.GetReturnValue().Set(err);
}

void SignalWrap::Stop(const FunctionCallbackInfo<Value>& args) {
  SignalWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  if (wrap->active_) {
    wrap->active_ = false;
    DecreaseSignalHandlerCount(wrap->handle_.signum);
  }
  int err = uv_signal_stop(&wrap->handle_);
  args.GetReturnValue().Set(err);
}

void SignalWrap::OnSignal(uv_signal_t* handle, int signum) {
  SignalWrap* wrap = ContainerOf(&SignalWrap::handle_, handle);
  Environment* env = wrap->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  Local<Value> arg = Integer::New(env->isolate(), signum);
  wrap->MakeCallback(env->onsignal_string(), 1, &arg);
}

// Uncounted at once: a closing handle no longer watches its signal.
void SignalWrap::Close(Local<Value> close_callback) {
  if (active_) {
    DecreaseSignalHandlerCount(handle_.signum);
    active_ = false;
  }
  HandleWrap::Close(close_callback);
}

void SignalWrap::Initialize(Local<Object> target, Local<Value> unused,
                            Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> constructor = NewFunctionTemplate(isolate, New);
  constructor->InstanceTemplate()->SetInternalFieldCount(
      SignalWrap::kInternalFieldCount);
  constructor->Inherit(HandleWrap::GetConstructorTemplate(env));

  SetProtoMethod(isolate, constructor, "start", Start);
  SetProtoMethod(isolate, constructor, "stop", Stop);

  SetConstructorFunction(context, target, "Signal", constructor);
}

void SignalWrap::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Start);
  registry->Register(Stop);
}

}  // namespace

void DecreaseSignalHandlerCount(int signum) {
  Mutex::ScopedLock lock(handled_signals_mutex);
  int64_t new_handler_count = --handled_signals[signum];
  CHECK_GE(new_handler_count, 0);
  if (new_handler_count == 0) handled_signals.erase(signum);
}

bool HasSignalJSHandler(int signum) {
  Mutex::ScopedLock lock(handled_signals_mutex);
  return handled_signals.find(signum) != handled_signals.end();
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(signal_wrap, vorn::SignalWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(signal_wrap,
                                vorn::SignalWrap::RegisterExternalReferences)
