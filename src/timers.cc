// Binding `timers`: one libuv timer per environment, driven by the
// script's timer list, and the immediate counters shared with scripts.
#include "env.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"

namespace vorn {

// ---- Native-owned timers ---------------------------------------------------

TimerWrap::TimerWrap(Environment* env, const TimerCb& fn, void* user_data)
    : env_(env), fn_(fn), user_data_(user_data) {
  uv_timer_init(env->event_loop(), &timer_);
  timer_.data = this;
}

void TimerWrap::Stop() {
  if (closing_) return;
  uv_timer_stop(&timer_);
}

void TimerWrap::Close() {
  // Already closing: the close callback frees it.
  if (closing_) return;
  closing_ = true;
  env_->CloseHandle(reinterpret_cast<uv_handle_t*>(&timer_), TimerClosedCb);
}

void TimerWrap::TimerClosedCb(uv_handle_t* handle) {
  TimerWrap* self =
      ContainerOf(&TimerWrap::timer_, reinterpret_cast<uv_timer_t*>(handle));
  delete self;
}

void TimerWrap::Update(uint64_t interval, uint64_t repeat) {
  if (closing_) return;
  uv_timer_start(&timer_, OnTimeout, interval, repeat);
}

void TimerWrap::Ref() {
  if (closing_) return;
  uv_ref(reinterpret_cast<uv_handle_t*>(&timer_));
}

void TimerWrap::Unref() {
  if (closing_) return;
  uv_unref(reinterpret_cast<uv_handle_t*>(&timer_));
}

void TimerWrap::OnTimeout(uv_timer_t* timer) {
  TimerWrap* t = ContainerOf(&TimerWrap::timer_, timer);
  t->fn_(t->user_data_);
}

TimerWrapHandle::TimerWrapHandle(Environment* env,
                                 const TimerWrap::TimerCb& fn,
                                 void* user_data) {
  timer_ = new TimerWrap(env, fn, user_data);
  env->AddCleanupHook(CleanupHook, this);
}

void TimerWrapHandle::Stop() {
  if (timer_ != nullptr) return timer_->Stop();
}

void TimerWrapHandle::Close() {
  if (timer_ != nullptr) {
    timer_->env()->RemoveCleanupHook(CleanupHook, this);
    timer_->Close();
  }
  timer_ = nullptr;
}

void TimerWrapHandle::Ref() {
  if (timer_ != nullptr) timer_->Ref();
}

void TimerWrapHandle::Unref() {
  if (timer_ != nullptr) timer_->Unref();
}

void TimerWrapHandle::Update(uint64_t interval, uint64_t repeat) {
  if (timer_ != nullptr) timer_->Update(interval, repeat);
}

void TimerWrapHandle::MemoryInfo(MemoryTracker* tracker) const {}

void TimerWrapHandle::CleanupHook(void* data) {
  static_cast<TimerWrapHandle*>(data)->Close();
}

namespace timers {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Object;
using v8::Value;

// Receives the immediate and timer callbacks from
// getTimerCallbacks(runNextTicks) of "internal/timers".
void SetupTimers(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsFunction());
  CHECK(args[1]->IsFunction());
  Environment* env = Environment::GetCurrent(args);
  env->set_immediate_callback_function(args[0].As<Function>());
  env->set_timers_callback_function(args[1].As<Function>());
}

// Read on every timer start and refresh: the number goes straight into the
// return slot, with no handle made for it.
void GetLibuvNow(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  args.GetReturnValue().Set(static_cast<double>(env->GetNowUint64()));
}

void ScheduleTimer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  int64_t duration = args[0]->IntegerValue(env->context()).FromMaybe(1);
  env->ScheduleTimer(duration);
}

void ToggleTimerRef(const FunctionCallbackInfo<Value>& args) {
  Environment::GetCurrent(args)->ToggleTimerRef(args[0]->IsTrue());
}

void ToggleImmediateRef(const FunctionCallbackInfo<Value>& args) {
  Environment::GetCurrent(args)->ToggleImmediateRef(args[0]->IsTrue());
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  v8::Isolate* isolate = env->isolate();

  SetMethod(context, target, "setupTimers", SetupTimers);
  SetMethod(context, target, "getLibuvNow", GetLibuvNow);
  SetMethod(context, target, "scheduleTimer", ScheduleTimer);
  SetMethod(context, target, "toggleTimerRef", ToggleTimerRef);
  SetMethod(context, target, "toggleImmediateRef", ToggleImmediateRef);

  // [kCount, kRefCount, kHasOutstanding]
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "immediateInfo"),
            env->immediate_info()->fields().GetJSArray())
      .Check();
  // One Int32: the script's count of referenced timers.
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "timerInfo"),
            env->timeout_info().GetJSArray())
      .Check();
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SetupTimers);
  registry->Register(GetLibuvNow);
  registry->Register(ScheduleTimer);
  registry->Register(ToggleTimerRef);
  registry->Register(ToggleImmediateRef);
}

}  // namespace timers
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(timers, vorn::timers::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(timers,
                                vorn::timers::RegisterExternalReferences)
