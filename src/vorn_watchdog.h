// Guards that stop running JavaScript from outside its thread: an execution
// timeout, a SIGINT break, and the --trace-sigint report.
#ifndef SRC_VORN_WATCHDOG_H_
#define SRC_VORN_WATCHDOG_H_

#include <pthread.h>

#include <atomic>
#include <vector>

#include "env.h"
#include "handle_wrap.h"
#include "uv.h"
#include "v8.h"
#include "vorn_mutex.h"

namespace vorn {

enum class SignalPropagation {
  kContinuePropagation,
  kStopPropagation,
};

class SigintWatchdogBase {
 public:
  virtual ~SigintWatchdogBase() = default;
  // Called on the SIGINT thread with the watchdog list locked: may only set
  // flags, send async handles and request interrupts or termination.
  virtual SignalPropagation HandleSigint() = 0;
};

// Terminates the isolate's JavaScript after `ms` milliseconds unless it is
// destroyed first. The deadlines of all live watchdogs are kept by one
// process-wide timer thread, so that guarding a run costs a lock and a
// wake-up rather than a thread start and join: a thread of its own per run
// waits for the scheduler twice, which under load costs milliseconds.
class Watchdog {
 public:
  Watchdog(v8::Isolate* isolate, uint64_t ms, bool* timed_out);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  v8::Isolate* isolate() const { return isolate_; }

 private:
  friend class WatchdogTimerThread;
  v8::Isolate* isolate_;
  uint64_t deadline_ns_;
  // Written by the timer thread under its mutex; read by the guarded
  // thread after the destructor took that mutex.
  bool* timed_out_;
};

// While it exists, SIGINT terminates the isolate's JavaScript instead of
// ending the process.
class SigintWatchdog : public SigintWatchdogBase {
 public:
  SigintWatchdog(v8::Isolate* isolate, bool* received_signal);
  ~SigintWatchdog() override;
  SigintWatchdog(const SigintWatchdog&) = delete;
  SigintWatchdog& operator=(const SigintWatchdog&) = delete;

  SignalPropagation HandleSigint() override;

 private:
  v8::Isolate* isolate_;
  bool* received_signal_;
};

// The --trace-sigint watchdog: a SIGINT prints KEYBOARD_INTERRUPT with the
// running stack, then ends the process.
class TraceSigintWatchdog : public HandleWrap, public SigintWatchdogBase {
 public:
  static void Init(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Stop(const v8::FunctionCallbackInfo<v8::Value>& args);

  SignalPropagation HandleSigint() override;

  inline void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackInlineFieldWithSize("handle_", sizeof(handle_));
  }
  SET_MEMORY_INFO_NAME(TraceSigintWatchdog)
  SET_SELF_SIZE(TraceSigintWatchdog)

 private:
  enum class SignalFlags { None, FromIdle, FromInterrupt };

  TraceSigintWatchdog(Environment* env, v8::Local<v8::Object> object);
  void HandleInterrupt();
  void OnClose() override;

  bool interrupting_ = false;
  uv_async_t handle_;
  SignalFlags signal_flag_ = SignalFlags::None;
  // Set from start() to the report; the report of the second callback of
  // one SIGINT finds it clear and does nothing.
  std::atomic<bool> registered_{false};
};

class SigintWatchdogHelper {
 public:
  static SigintWatchdogHelper* GetInstance() { return &instance; }
  static Mutex* GetInstanceActionMutex() { return &instance_action_mutex_; }
  void Register(SigintWatchdogBase* watchdog);
  void Unregister(SigintWatchdogBase* watchdog);
  bool HasPendingSignal();

  int Start();
  bool Stop();

 private:
  SigintWatchdogHelper();
  ~SigintWatchdogHelper();

  static bool InformWatchdogsAboutSignal();
  // Ends the parked thread (at process exit).
  void JoinThread();
  static SigintWatchdogHelper instance;
  static Mutex instance_action_mutex_;

  int start_stop_count_;

  Mutex mutex_;
  Mutex list_mutex_;
  std::vector<SigintWatchdogBase*> watchdogs_;
  bool has_pending_signal_;

  pthread_t thread_;
  uv_sem_t sem_;
  bool has_running_thread_;
  bool stopping_;

  static void* RunSigintWatchdog(void* arg);
  static void HandleSignal(int signum, siginfo_t* info, void* ucontext);
};

// How a guarded run ended.
enum class GuardOutcome { kDone, kTimedOut, kInterrupted, kStopping };

// Runs `run` (which returns a MaybeLocal) under the guards a run asked for:
// a timeout when `timeout` is not -1, a SIGINT break when `break_on_sigint`.
// A run that produced a value drains `queue` while still guarded. When one
// of this run's own guards fired, the engine's termination is cancelled
// (unless a worker is stopping) and the caller is to throw
// ThrowGuardError() once it left its TryCatch.
template <typename Run, typename Result>
GuardOutcome RunGuarded(Environment* env, int64_t timeout,
                        bool break_on_sigint, v8::MicrotaskQueue* queue,
                        Result* result, Run run) {
  v8::Isolate* isolate = env->isolate();
  bool timed_out = false;
  bool received_signal = false;
  auto run_and_drain = [&]() {
    *result = run();
    if (!result->IsEmpty() && queue != nullptr) {
      queue->PerformCheckpoint(isolate);
    }
  };
  if (break_on_sigint && timeout != -1) {
    Watchdog wd(isolate, timeout, &timed_out);
    SigintWatchdog swd(isolate, &received_signal);
    run_and_drain();
  } else if (break_on_sigint) {
    SigintWatchdog swd(isolate, &received_signal);
    run_and_drain();
  } else if (timeout != -1) {
    Watchdog wd(isolate, timeout, &timed_out);
    run_and_drain();
  } else {
    run_and_drain();
  }
  if (!timed_out && !received_signal) return GuardOutcome::kDone;
  if (!env->is_main_thread() && env->is_stopping()) {
    return GuardOutcome::kStopping;
  }
  isolate->CancelTerminateExecution();
  return timed_out ? GuardOutcome::kTimedOut : GuardOutcome::kInterrupted;
}

// Throws ERR_SCRIPT_EXECUTION_TIMEOUT or ERR_SCRIPT_EXECUTION_INTERRUPTED;
// false for an outcome that throws nothing.
bool ThrowGuardError(Environment* env, GuardOutcome outcome, int64_t timeout);

}  // namespace vorn

#endif  // SRC_VORN_WATCHDOG_H_
