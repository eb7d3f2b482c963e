// Internal functions that one area of the runtime calls in another.
#ifndef SRC_VORN_INTERNALS_H_
#define SRC_VORN_INTERNALS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "debug_utils.h"
#include "env.h"
#include "v8.h"
#include "vorn.h"

namespace vorn {

class Realm;

// ---- Runtime core ---------------------------------------------------------

// The per-context exports object ("primordials", "DOMException", ...),
// made when missing; empty on failure.
v8::MaybeLocal<v8::Object> GetPerContextExports(v8::Local<v8::Context> context);
// Applies the per-context runtime switches; false on internal failure.
v8::Maybe<bool> InitializeContextRuntime(v8::Local<v8::Context> context);
// The per-context switches that a new main context needs before scripts.
v8::Maybe<bool> InitializeMainContextForSnapshot(
    v8::Local<v8::Context> context);

// Code-generation callbacks that read context slots 34 and 36.
bool AllowWasmCodeGenerationCallback(v8::Local<v8::Context> context,
                                     v8::Local<v8::String> source);
v8::ModifyCodeGenerationFromStringsResult ModifyCodeGenerationFromStrings(
    v8::Local<v8::Context> context, v8::Local<v8::Value> source,
    bool is_code_like);

// Calls `callback` inside an InternalCallbackScope of `env`.
v8::MaybeLocal<v8::Value> InternalMakeCallback(
    Environment* env, v8::Local<v8::Object> resource,
    v8::Local<v8::Object> recv, const v8::Local<v8::Function> callback,
    int argc, v8::Local<v8::Value> argv[], async_context asyncContext);
// Calls `callback` now, inside a callback scope unless one is open.
v8::MaybeLocal<v8::Value> MakeSyncCallback(v8::Isolate* isolate,
                                           v8::Local<v8::Object> recv,
                                           v8::Local<v8::Function> callback,
                                           int argc,
                                           v8::Local<v8::Value> argv[]);

// Runs the context's microtask queue, or the isolate's when it has none.
void PerformMicrotaskCheckpoint(Environment* env);

// The scope of every call from native code into scripts.
class InternalCallbackScope {
 public:
  enum Flags {
    kNoFlags = 0,
    // Async hooks are emitted by the caller (or not at all).
    kSkipAsyncHooks = 1,
    // The tick queue and microtasks are left to an outer scope.
    kSkipTaskQueues = 2,
    // The resource's handle may go before the scope does (a scope of the
    // public API, made on the heap): a global handle holds it meanwhile.
    kHoldResource = 4,
  };
  InternalCallbackScope(Environment* env, v8::Local<v8::Object> object,
                        const async_context& asyncContext,
                        int flags = kNoFlags);
  ~InternalCallbackScope();
  InternalCallbackScope(const InternalCallbackScope&) = delete;
  InternalCallbackScope& operator=(const InternalCallbackScope&) = delete;

  void Close();
  // Between two callbacks that run inside this scope (timers, immediates):
  // the ticks and microtasks the first one queued, run as Close() runs
  // them, with this scope's context still on the stack. False when a tick
  // threw or scripts can no longer run.
  bool RunTaskQueues();

  inline bool Failed() const { return failed_; }
  inline void MarkAsFailed() { failed_ = true; }

 private:
  Environment* env_;
  async_context async_context_;
  v8::Local<v8::Object> object_;
  bool skip_hooks_;
  bool skip_task_queues_;
  bool hold_resource_;
  bool failed_ = false;
  bool pushed_ids_ = false;
  bool closed_ = false;
  // The stack level this scope's resource went to.
  uint32_t resource_offset_ = 0;
};

namespace task_queue {
// The isolate's promise rejection callback: hands events to the script.
void PromiseRejectCallback(v8::PromiseRejectMessage message);
}  // namespace task_queue

namespace wasm_web_api {
// The isolate's WebAssembly streaming callback.
void StartStreamingCompilation(const v8::FunctionCallbackInfo<v8::Value>& info);
}  // namespace wasm_web_api

// Runs the at-exit callbacks of `env`, newest first.
void RunAtExit(Environment* env);

namespace per_process {
// uv_hrtime() at process start.
extern uint64_t vorn_start_time;
extern bool v8_initialized;
}  // namespace per_process

// ---- Entry ----------------------------------------------------------------

// Stops the process platform's threads (idempotent); the process-exit path
// calls it before exit() so that no pool thread outlives the engine.
void DisposePlatform();

namespace tracing {
class Agent;
class TraceClientHandle;
}  // namespace tracing
// The process's tracing agent and its trace-file client (null when the
// process set no platform up); starting the client is done once.
tracing::Agent* GetTracingAgent();
tracing::TraceClientHandle* GetTracingFileWriter();
void StartTracingAgent();
// As DisposePlatform, for a process ending from inside a script: false when
// a background task of the engine did not end within `timeout_ms`.
bool DisposePlatformWithin(uint64_t timeout_ms);
// Puts the standard streams' terminal modes and flags back as they were.
void ResetStdio();

// Waits for the start-up check of the random source, which runs beside
// bootstrap; a failed check ends the process before any user code runs.
void JoinRandomSourceCheck();

// ---- Loader ---------------------------------------------------------------

// Stores "primordials" on the per-context exports and runs the per-context
// scripts; false when any step fails.
v8::Maybe<bool> InitializePrimordials(v8::Local<v8::Context> context);

// ---- Process --------------------------------------------------------------

v8::MaybeLocal<v8::Object> CreateProcessObject(Realm* realm);
void PatchProcessObject(const v8::FunctionCallbackInfo<v8::Value>& args);
// Runs the entry script chosen for `env` (or the embedder's callback).
v8::MaybeLocal<v8::Value> StartExecution(Environment* env,
                                         StartExecutionCallback cb);
// SpinEventLoop; without `emit_exit` the loop ends without 'exit' (the
// replay of a snapshot build).
v8::Maybe<int> SpinEventLoopInternal(Environment* env, bool emit_exit);
// Runs one entry script by id with (process, require, internalBinding,
// primordials).
v8::MaybeLocal<v8::Value> StartExecution(Environment* env,
                                         const char* main_script_id);

// process.emit(event, value) with the empty async context.
v8::MaybeLocal<v8::Value> ProcessEmit(Environment* env, const char* event,
                                      v8::Local<v8::Value> message);
// process.emitWarning(warning[, type[, code]]); false when scripts cannot
// run or emitWarning is not a function, nothing when the call failed.
v8::Maybe<bool> ProcessEmitWarningGeneric(Environment* env,
                                          const char* warning,
                                          const char* type = nullptr,
                                          const char* code = nullptr);
// The message formatted with SPrintF, without type and code.
template <typename... Args>
inline v8::Maybe<bool> ProcessEmitWarning(Environment* env, const char* fmt,
                                          Args&&... args) {
  std::string warning = SPrintF(fmt, std::forward<Args>(args)...);
  return ProcessEmitWarningGeneric(env, warning.c_str());
}
v8::Maybe<bool> ProcessEmitDeprecationWarning(Environment* env,
                                              const char* warning,
                                              const char* deprecation_code);
// Once per feature per process; main thread only.
v8::Maybe<bool> ProcessEmitExperimentalWarning(Environment* env,
                                               const char* feature);

// The process.env interceptors, kept in the isolate data's templates.
void CreateEnvProxyTemplate(v8::Isolate* isolate, IsolateData* isolate_data);

namespace per_process {
// Guards every access of the real process environment.
extern Mutex env_var_mutex;
// The store over the real environment, used by the main thread.
extern std::shared_ptr<KVStore> system_environment;
}  // namespace per_process

// A variable of the real environment, read under env_var_mutex.
std::optional<std::string> GetRealEnvVar(const char* key);

namespace process {
// The file-mode mask as the kernel reports it in /proc/self/status, or -1
// where it does not; reading it this way never changes the mask.
int ReadUmaskFromProc();
// Whether sending `sig` to this process will most likely end it, so that
// the at-exit callbacks must run first.
bool SignalEndsProcess(int sig);
}  // namespace process

namespace credentials {
// The one way native code reads the runtime's own variables: refused (false,
// text cleared) while the process runs with raised privileges. A null store
// reads the real environment.
bool SafeGetenv(const char* key, std::string* text,
                std::shared_ptr<KVStore> env_vars = nullptr,
                v8::Isolate* isolate = nullptr);
}  // namespace credentials

// ---- Signal handles (signal_wrap.cc) ----
// Whether some environment of the process has an active signal handle for
// `signum`.
bool HasSignalJSHandler(int signum);
// One active handle for `signum` fewer; the count never goes below zero.
void DecreaseSignalHandlerCount(int signum);

}  // namespace vorn

#endif  // SRC_VORN_INTERNALS_H_
