#include "vorn_watchdog.h"

#include <csignal>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "async_wrap-inl.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

uint64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The one thread that fires watchdog deadlines. Made on first use and never
// destroyed: it only waits while no run is guarded.
class WatchdogTimerThread {
 public:
  static WatchdogTimerThread* Get() {
    static WatchdogTimerThread* instance = new WatchdogTimerThread();
    return instance;
  }

  void Add(Watchdog* watchdog) {
    std::lock_guard<std::mutex> lock(mutex_);
    deadlines_.emplace(watchdog->deadline_ns_, watchdog);
    // The thread wakes at `wake_at_` anyway and then looks again; only an
    // earlier deadline needs it now.
    if (watchdog->deadline_ns_ < wake_at_) {
      wake_at_ = watchdog->deadline_ns_;
      wake_.notify_one();
    }
  }

  // After this returns the watchdog is never fired.
  void Remove(Watchdog* watchdog) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto range = deadlines_.equal_range(watchdog->deadline_ns_);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == watchdog) {
        deadlines_.erase(it);
        return;
      }
    }
  }

 private:
  WatchdogTimerThread() {
    std::thread thread([this]() { Run(); });
    thread.detach();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (deadlines_.empty()) {
        wake_at_ = UINT64_MAX;
        wake_.wait(lock);
        continue;
      }
      uint64_t now = NowNs();
      auto first = deadlines_.begin();
      if (first->first > now) {
        wake_at_ = first->first;
        wake_.wait_for(lock, std::chrono::nanoseconds(first->first - now));
        continue;
      }
      Watchdog* watchdog = first->second;
      deadlines_.erase(first);
      *watchdog->timed_out_ = true;
      watchdog->isolate()->TerminateExecution();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<uint64_t, Watchdog*> deadlines_;
  // When the thread wakes next (UINT64_MAX: only when told).
  uint64_t wake_at_ = UINT64_MAX;
};

Watchdog::Watchdog(Isolate* isolate, uint64_t ms, bool* timed_out)
    : isolate_(isolate),
      deadline_ns_(NowNs() + ms * 1000000),
      timed_out_(timed_out) {
  WatchdogTimerThread::Get()->Add(this);
}

Watchdog::~Watchdog() {
  WatchdogTimerThread::Get()->Remove(this);
}

bool ThrowGuardError(Environment* env, GuardOutcome outcome, int64_t timeout) {
  switch (outcome) {
    case GuardOutcome::kTimedOut:
      THROW_ERR_SCRIPT_EXECUTION_TIMEOUT(
          env, "Script execution timed out after %sms", timeout);
      return true;
    case GuardOutcome::kInterrupted:
      THROW_ERR_SCRIPT_EXECUTION_INTERRUPTED(env);
      return true;
    default:
      return false;
  }
}

SigintWatchdog::SigintWatchdog(Isolate* isolate, bool* received_signal)
    : isolate_(isolate), received_signal_(received_signal) {
  Mutex::ScopedLock lock(*SigintWatchdogHelper::GetInstanceActionMutex());
  // A failed start only means no break happens.
  SigintWatchdogHelper::GetInstance()->Register(this);
  SigintWatchdogHelper::GetInstance()->Start();
}

SigintWatchdog::~SigintWatchdog() {
  Mutex::ScopedLock lock(*SigintWatchdogHelper::GetInstanceActionMutex());
  SigintWatchdogHelper::GetInstance()->Unregister(this);
  SigintWatchdogHelper::GetInstance()->Stop();
}

SignalPropagation SigintWatchdog::HandleSigint() {
  *received_signal_ = true;
  isolate_->TerminateExecution();
  return SignalPropagation::kStopPropagation;
}

void TraceSigintWatchdog::Init(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> constructor = NewFunctionTemplate(isolate, New);
  constructor->InstanceTemplate()->SetInternalFieldCount(
      TraceSigintWatchdog::kInternalFieldCount);
  constructor->Inherit(HandleWrap::GetConstructorTemplate(env));

  SetProtoMethod(isolate, constructor, "start", Start);
  SetProtoMethod(isolate, constructor, "stop", Stop);

  SetConstructorFunction(env->context(), target, "TraceSigintWatchdog",
                         constructor);
}

void TraceSigintWatchdog::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Start);
  registry->Register(Stop);
}

void TraceSigintWatchdog::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  Environment* env = Environment::GetCurrent(args);
  new TraceSigintWatchdog(env, args.This());
}

void TraceSigintWatchdog::Start(const FunctionCallbackInfo<Value>& args) {
  TraceSigintWatchdog* watchdog;
  ASSIGN_OR_RETURN_UNWRAP(&watchdog, args.Holder());
  Mutex::ScopedLock lock(*SigintWatchdogHelper::GetInstanceActionMutex());
  if (watchdog->registered_.exchange(true)) return;
  SigintWatchdogHelper::GetInstance()->Register(watchdog);
  int r = SigintWatchdogHelper::GetInstance()->Start();
  CHECK_EQ(r, 0);
}

void TraceSigintWatchdog::Stop(const FunctionCallbackInfo<Value>& args) {
  TraceSigintWatchdog* watchdog;
  ASSIGN_OR_RETURN_UNWRAP(&watchdog, args.Holder());
  Mutex::ScopedLock lock(*SigintWatchdogHelper::GetInstanceActionMutex());
  if (!watchdog->registered_.exchange(false)) return;
  SigintWatchdogHelper::GetInstance()->Unregister(watchdog);
  SigintWatchdogHelper::GetInstance()->Stop();
}

SignalPropagation TraceSigintWatchdog::HandleSigint() {
  // Both reach the environment's thread: the async handle when the loop is
  // idle, the interrupt while JavaScript runs; the first one reports.
  CHECK_EQ(uv_async_send(&handle_), 0);
  env()->isolate()->RequestInterrupt(
      [](Isolate* isolate, void* data) {
        TraceSigintWatchdog* self = static_cast<TraceSigintWatchdog*>(data);
        if (self->signal_flag_ == SignalFlags::None) {
          self->signal_flag_ = SignalFlags::FromInterrupt;
        }
        self->HandleInterrupt();
      },
      this);
  return SignalPropagation::kContinuePropagation;
}

void TraceSigintWatchdog::HandleInterrupt() {
  // Reports do not nest.
  if (interrupting_) return;
  // The other callback of a SIGINT already reported and let go of the
  // watchdog (the process lives on when another start is outstanding).
  if (!registered_.load()) return;
  interrupting_ = true;
  Environment* env_ = env();
  // The stack is printed only when JavaScript was running.
  FPrintF(stderr,
          "KEYBOARD_INTERRUPT: Script execution was interrupted by "
          "`SIGINT`\n");
  if (signal_flag_ == SignalFlags::FromInterrupt) {
    v8::HandleScope scope(env_->isolate());
    PrintStackTrace(env_->isolate(),
                    v8::StackTrace::CurrentStackTrace(
                        env_->isolate(), 10, v8::StackTrace::kDetailed));
  }
  signal_flag_ = SignalFlags::None;
  interrupting_ = false;

  Mutex::ScopedLock lock(*SigintWatchdogHelper::GetInstanceActionMutex());
  if (!registered_.exchange(false)) return;
  SigintWatchdogHelper::GetInstance()->Unregister(this);
  SigintWatchdogHelper::GetInstance()->Stop();
  raise(SIGINT);
}

void TraceSigintWatchdog::OnClose() {
  // A watchdog closed while started must not be told of later signals.
  Mutex::ScopedLock lock(*SigintWatchdogHelper::GetInstanceActionMutex());
  if (!registered_.exchange(false)) return;
  SigintWatchdogHelper::GetInstance()->Unregister(this);
  SigintWatchdogHelper::GetInstance()->Stop();
}

TraceSigintWatchdog::TraceSigintWatchdog(Environment* env, Local<Object> object)
    : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&handle_),
                 AsyncWrap::PROVIDER_SIGINTWATCHDOG) {
  int r = uv_async_init(env->event_loop(), &handle_, [](uv_async_t* handle) {
    TraceSigintWatchdog* watchdog =
        ContainerOf(&TraceSigintWatchdog::handle_, handle);
    watchdog->signal_flag_ = SignalFlags::FromIdle;
    watchdog->HandleInterrupt();
  });
  CHECK_EQ(r, 0);
  uv_unref(reinterpret_cast<uv_handle_t*>(&handle_));
}

// ---- SigintWatchdogHelper ------------------------------------------------

SigintWatchdogHelper SigintWatchdogHelper::instance;
Mutex SigintWatchdogHelper::instance_action_mutex_;

namespace {

// The start-up SIGINT action: restore the terminal, then let the re-raised
// signal end the process.
void ExitOnSignal(int signo, siginfo_t* info, void* ucontext) {
  ResetStdio();
  raise(signo);
}

}  // namespace

void* SigintWatchdogHelper::RunSigintWatchdog(void* arg) {
  bool is_stopping;
  do {
    uv_sem_wait(&instance.sem_);
    is_stopping = InformWatchdogsAboutSignal();
  } while (!is_stopping);
  return nullptr;
}

void SigintWatchdogHelper::HandleSignal(int signum, siginfo_t* info,
                                        void* ucontext) {
  uv_sem_post(&instance.sem_);
}

bool SigintWatchdogHelper::InformWatchdogsAboutSignal() {
  Mutex::ScopedLock list_lock(instance.list_mutex_);
  bool is_stopping = instance.stopping_;
  // A signal with no watchdog around is kept for stopSigintWatchdog().
  if (!is_stopping && instance.watchdogs_.empty()) {
    instance.has_pending_signal_ = true;
  }
  for (auto it = instance.watchdogs_.rbegin(); it != instance.watchdogs_.rend();
       it++) {
    SignalPropagation wp = (*it)->HandleSigint();
    if (wp == SignalPropagation::kStopPropagation) break;
  }
  return is_stopping;
}

int SigintWatchdogHelper::Start() {
  Mutex::ScopedLock lock(mutex_);
  if (start_stop_count_++ > 0) return 0;

  {
    Mutex::ScopedLock list_lock(list_mutex_);
    has_pending_signal_ = false;
  }

  // The thread stays parked between starts: creating and joining one for
  // every guarded run would cost more than most runs themselves.
  if (!has_running_thread_) {
    stopping_ = false;
    // The thread inherits a full mask, so it never takes signals itself.
    sigset_t sigmask;
    sigfillset(&sigmask);
    sigset_t savemask;
    CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &sigmask, &savemask));
    sigmask = savemask;
    int ret = pthread_create(&thread_, nullptr, RunSigintWatchdog, nullptr);
    CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &sigmask, nullptr));
    if (ret != 0) {
      start_stop_count_--;
      return ret;
    }
    has_running_thread_ = true;
  }
  RegisterSignalHandler(SIGINT, HandleSignal);
  return 0;
}

bool SigintWatchdogHelper::Stop() {
  Mutex::ScopedLock lock(mutex_);
  Mutex::ScopedLock list_lock(list_mutex_);
  bool had_pending_signal = has_pending_signal_;
  has_pending_signal_ = false;
  if (--start_stop_count_ > 0) return had_pending_signal;
  watchdogs_.clear();

  // From now on SIGINT ends the process again; the thread waits for the
  // next start.
  if (has_running_thread_) RegisterSignalHandler(SIGINT, ExitOnSignal, true);
  return had_pending_signal;
}

void SigintWatchdogHelper::JoinThread() {
  if (!has_running_thread_) return;
  {
    Mutex::ScopedLock list_lock(list_mutex_);
    stopping_ = true;
  }
  // Wakes the thread, which sees `stopping_` and ends.
  uv_sem_post(&sem_);
  CHECK_EQ(0, pthread_join(thread_, nullptr));
  has_running_thread_ = false;
}

bool SigintWatchdogHelper::HasPendingSignal() {
  Mutex::ScopedLock lock(list_mutex_);
  return has_pending_signal_;
}

void SigintWatchdogHelper::Register(SigintWatchdogBase* wd) {
  Mutex::ScopedLock lock(list_mutex_);
  watchdogs_.push_back(wd);
}

void SigintWatchdogHelper::Unregister(SigintWatchdogBase* wd) {
  Mutex::ScopedLock lock(list_mutex_);
  auto it = std::find(watchdogs_.begin(), watchdogs_.end(), wd);
  CHECK_NE(it, watchdogs_.end());
  watchdogs_.erase(it);
}

SigintWatchdogHelper::SigintWatchdogHelper()
    : start_stop_count_(0), has_pending_signal_(false) {
  has_running_thread_ = false;
  stopping_ = false;
  CHECK_EQ(0, uv_sem_init(&sem_, 0));
}

SigintWatchdogHelper::~SigintWatchdogHelper() {
  JoinThread();
  uv_sem_destroy(&sem_);
}

namespace watchdog {

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  TraceSigintWatchdog::Init(env, target);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  TraceSigintWatchdog::RegisterExternalReferences(registry);
}

}  // namespace watchdog
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(watchdog, vorn::watchdog::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(watchdog,
                                vorn::watchdog::RegisterExternalReferences)
