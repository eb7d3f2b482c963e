// The public embedding interface of libdezoz2.so: what a host program uses
// to run the runtime from a command line or to drive isolates, contexts and
// environments itself.
#ifndef VORN_H_
#define VORN_H_

#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "v8-platform.h"
#include "v8.h"
#include "vorn_api.h"

#define VORN_EXPORT __attribute__((visibility("default")))

struct uv_loop_s;

namespace vorn {

// Runs vorn with the given command line; returns the process exit code.
VORN_EXPORT int Start(int argc, char** argv);

// ---- Embedding: isolates, contexts and environments ----------------------

class IsolateData;
class Environment;
class VornArrayBufferAllocator;

// The runtime's array-buffer allocator; its zero-fill switch is shared with
// the Buffer code of the scripts.
class VORN_EXPORT ArrayBufferAllocator : public v8::ArrayBuffer::Allocator {
 public:
  // With `always_debug` (or the --debug-arraybuffer-allocations option) the
  // allocator checks that every free matches an allocation.
  static std::unique_ptr<ArrayBufferAllocator> Create(bool always_debug = false);

 private:
  virtual VornArrayBufferAllocator* GetImpl() = 0;
  friend class IsolateData;
};

VORN_EXPORT ArrayBufferAllocator* CreateArrayBufferAllocator();
VORN_EXPORT void FreeArrayBufferAllocator(ArrayBufferAllocator* allocator);

// What the platform needs of an isolate that does not run on a vorn loop.
class VORN_EXPORT IsolatePlatformDelegate {
 public:
  virtual ~IsolatePlatformDelegate() = default;
  virtual std::shared_ptr<v8::TaskRunner> GetForegroundTaskRunner() = 0;
  virtual bool IdleTasksEnabled() = 0;
};

// A V8 platform that serves several isolates, each with its own loop.
class VORN_EXPORT MultiIsolatePlatform : public v8::Platform {
 public:
  ~MultiIsolatePlatform() override = default;
  // Runs the isolate's pending foreground tasks; true when any ran.
  virtual bool FlushForegroundTasks(v8::Isolate* isolate) = 0;
  // Waits for background tasks and flushes foreground tasks until none
  // are left.
  virtual void DrainTasks(v8::Isolate* isolate) = 0;
  virtual void RegisterIsolate(v8::Isolate* isolate, struct uv_loop_s* loop) = 0;
  virtual void RegisterIsolate(v8::Isolate* isolate,
                               IsolatePlatformDelegate* delegate) = 0;
  virtual void UnregisterIsolate(v8::Isolate* isolate) = 0;
  virtual void AddIsolateFinishedCallback(v8::Isolate* isolate,
                                          void (*callback)(void*),
                                          void* data) = 0;

  static std::unique_ptr<MultiIsolatePlatform> Create(
      int thread_pool_size,
      v8::TracingController* tracing_controller = nullptr,
      v8::PageAllocator* page_allocator = nullptr);
};

VORN_EXPORT MultiIsolatePlatform* CreatePlatform(
    int thread_pool_size, v8::TracingController* tracing_controller);
VORN_EXPORT void FreePlatform(MultiIsolatePlatform* platform);

// The controller through which the runtime's trace events are recorded.
VORN_EXPORT v8::TracingController* GetTracingController();
VORN_EXPORT void SetTracingController(v8::TracingController* controller);

enum IsolateSettingsFlags {
  MESSAGE_LISTENER_WITH_ERROR_LEVEL = 1 << 0,
  DETAILED_SOURCE_POSITIONS_FOR_PROFILING = 1 << 1,
  SHOULD_NOT_SET_PROMISE_REJECTION_CALLBACK = 1 << 2,
  SHOULD_NOT_SET_PREPARE_STACK_TRACE_CALLBACK = 1 << 3,
};

struct IsolateSettings {
  uint64_t flags = MESSAGE_LISTENER_WITH_ERROR_LEVEL |
                   DETAILED_SOURCE_POSITIONS_FOR_PROFILING;
  v8::MicrotasksPolicy policy = v8::MicrotasksPolicy::kExplicit;

  // Null means the runtime's own handler.
  v8::OOMErrorCallback oom_error_callback = nullptr;
  v8::FatalErrorCallback fatal_error_callback = nullptr;
  v8::PrepareStackTraceCallback prepare_stack_trace_callback = nullptr;
  v8::PromiseRejectCallback promise_reject_callback = nullptr;
  v8::AllowWasmCodeGenerationCallback allow_wasm_code_generation_callback =
      nullptr;
  v8::ModifyCodeGenerationFromStringsCallback2
      modify_code_generation_from_strings_callback = nullptr;
};

VORN_EXPORT void SetIsolateCreateParamsForVorn(
    v8::Isolate::CreateParams* params);
VORN_EXPORT void SetIsolateErrorHandlers(v8::Isolate* isolate,
                                         const IsolateSettings& settings);
VORN_EXPORT void SetIsolateMiscHandlers(v8::Isolate* isolate,
                                        const IsolateSettings& settings);
VORN_EXPORT void SetIsolateUpForVorn(v8::Isolate* isolate,
                                     const IsolateSettings& settings);
VORN_EXPORT void SetIsolateUpForVorn(v8::Isolate* isolate);

// Allocates an isolate, registers it with the platform on `event_loop` and
// sets it up with the runtime's defaults.
VORN_EXPORT v8::Isolate* NewIsolate(ArrayBufferAllocator* allocator,
                                    struct uv_loop_s* event_loop,
                                    MultiIsolatePlatform* platform);
VORN_EXPORT v8::Isolate* NewIsolate(
    std::shared_ptr<ArrayBufferAllocator> allocator,
    struct uv_loop_s* event_loop, MultiIsolatePlatform* platform);

// A context with the runtime's per-context set-up (primordials and the
// per-context scripts); empty on failure.
VORN_EXPORT v8::Local<v8::Context> NewContext(
    v8::Isolate* isolate,
    v8::Local<v8::ObjectTemplate> object_template =
        v8::Local<v8::ObjectTemplate>());
// Runs the per-context set-up on a context made elsewhere.
VORN_EXPORT v8::Maybe<bool> InitializeContext(v8::Local<v8::Context> context);

VORN_EXPORT IsolateData* CreateIsolateData(
    v8::Isolate* isolate, struct uv_loop_s* loop,
    MultiIsolatePlatform* platform = nullptr,
    ArrayBufferAllocator* allocator = nullptr);
VORN_EXPORT void FreeIsolateData(IsolateData* isolate_data);

namespace EnvironmentFlags {
enum Flags : uint64_t {
  kNoFlags = 0,
  // kOwnsProcessState | kOwnsInspector, as the main thread's environment.
  kDefaultFlags = 1 << 0,
  kOwnsProcessState = 1 << 1,
  kOwnsInspector = 1 << 2,
  kNoRegisterESMLoader = 1 << 3,
  kTrackUnmanagedFds = 1 << 4,
  kHideConsoleWindows = 1 << 5,
  kNoNativeAddons = 1 << 6,
  kNoGlobalSearchPaths = 1 << 7,
  kNoBrowserGlobals = 1 << 8,
  kNoCreateInspector = 1 << 9,
};
}  // namespace EnvironmentFlags

struct VORN_EXPORT InspectorParentHandle {
  virtual ~InspectorParentHandle();
};

struct ThreadId {
  uint64_t id = static_cast<uint64_t>(-1);
};
VORN_EXPORT ThreadId AllocateEnvironmentThreadId();

// A new environment bootstrapped on `context`; null on failure.
VORN_EXPORT Environment* CreateEnvironment(
    IsolateData* isolate_data, v8::Local<v8::Context> context,
    const std::vector<std::string>& args,
    const std::vector<std::string>& exec_args,
    EnvironmentFlags::Flags flags = EnvironmentFlags::kDefaultFlags,
    ThreadId thread_id = {},
    std::unique_ptr<InspectorParentHandle> inspector_parent_handle = {});

VORN_EXPORT std::unique_ptr<InspectorParentHandle> GetInspectorParentHandle(
    Environment* parent_env, ThreadId child_thread_id, const char* child_url);

struct StartExecutionCallbackInfo {
  v8::Local<v8::Object> process_object;
  v8::Local<v8::Function> native_require;
};
using StartExecutionCallback =
    std::function<v8::MaybeLocal<v8::Value>(const StartExecutionCallbackInfo&)>;

VORN_EXPORT v8::MaybeLocal<v8::Value> LoadEnvironment(
    Environment* env, StartExecutionCallback cb);
// Runs the UTF-8 source as the main script with (process, require).
VORN_EXPORT v8::MaybeLocal<v8::Value> LoadEnvironment(
    Environment* env, const char* main_script_source_utf8);
VORN_EXPORT void FreeEnvironment(Environment* env);

VORN_EXPORT Environment* GetCurrentEnvironment(v8::Local<v8::Context> context);
VORN_EXPORT IsolateData* GetEnvironmentIsolateData(Environment* env);
VORN_EXPORT ArrayBufferAllocator* GetArrayBufferAllocator(IsolateData* data);
VORN_EXPORT MultiIsolatePlatform* GetMultiIsolatePlatform(Environment* env);
VORN_EXPORT MultiIsolatePlatform* GetMultiIsolatePlatform(IsolateData* data);

// Runs the loop until it is no longer alive and emits `beforeExit` and
// `exit`; the exit code, or nothing when the environment was stopped.
VORN_EXPORT v8::Maybe<int> SpinEventLoop(Environment* env);
VORN_EXPORT v8::Maybe<bool> EmitProcessBeforeExit(Environment* env);
VORN_EXPORT v8::Maybe<int> EmitProcessExit(Environment* env);

// What process.exit() and a fatal exit do; the default ends the process.
VORN_EXPORT void DefaultProcessExitHandler(Environment* env, int exit_code);
VORN_EXPORT void SetProcessExitHandler(
    Environment* env, std::function<void(Environment*, int)>&& handler);

// At-exit callbacks run newest first when the environment is torn down.
VORN_EXPORT void AtExit(Environment* env, void (*cb)(void* arg), void* arg);

VORN_EXPORT void AddEnvironmentCleanupHook(v8::Isolate* isolate,
                                           void (*fun)(void* arg), void* arg);
VORN_EXPORT void RemoveEnvironmentCleanupHook(v8::Isolate* isolate,
                                              void (*fun)(void* arg),
                                              void* arg);

// Asynchronous cleanup hooks: teardown waits until the hook calls `cb`.
struct ACHHandle;
struct VORN_EXPORT DeleteACHHandle {
  void operator()(ACHHandle*) const;
};
using AsyncCleanupHookHandle = std::unique_ptr<ACHHandle, DeleteACHHandle>;
VORN_EXPORT ACHHandle* AddEnvironmentCleanupHookInternal(
    v8::Isolate* isolate, void (*fun)(void* arg, void (*cb)(void*), void* cbarg),
    void* arg);
inline AsyncCleanupHookHandle AddEnvironmentCleanupHook(
    v8::Isolate* isolate, void (*fun)(void* arg, void (*cb)(void*), void* cbarg),
    void* arg) {
  return AsyncCleanupHookHandle(
      AddEnvironmentCleanupHookInternal(isolate, fun, arg));
}
VORN_EXPORT void RemoveEnvironmentCleanupHookInternal(ACHHandle* holder);
inline void RemoveEnvironmentCleanupHook(AsyncCleanupHookHandle holder) {
  RemoveEnvironmentCleanupHookInternal(holder.get());
}

// Runs `fun` on the environment's thread at the next engine interrupt or
// loop wake-up; callable from any thread.
VORN_EXPORT void RequestInterrupt(Environment* env, void (*fun)(void* arg),
                                  void* arg);

// ---- Calls into scripts with an async context -----------------------------

typedef double async_id;
struct async_context {
  ::vorn::async_id async_id;
  ::vorn::async_id trigger_async_id;
};

VORN_EXPORT async_id AsyncHooksGetExecutionAsyncId(v8::Isolate* isolate);
VORN_EXPORT async_id AsyncHooksGetTriggerAsyncId(v8::Isolate* isolate);
VORN_EXPORT async_context EmitAsyncInit(v8::Isolate* isolate,
                                        v8::Local<v8::Object> resource,
                                        const char* name,
                                        async_id trigger_async_id = -1);
VORN_EXPORT async_context EmitAsyncInit(v8::Isolate* isolate,
                                        v8::Local<v8::Object> resource,
                                        v8::Local<v8::String> name,
                                        async_id trigger_async_id = -1);
VORN_EXPORT void EmitAsyncDestroy(v8::Isolate* isolate,
                                  async_context asyncContext);
VORN_EXPORT void EmitAsyncDestroy(Environment* env, async_context asyncContext);

class InternalCallbackScope;

// The scope in which native code calls into scripts; leaving the outermost
// one runs the tick queue and microtasks.
class VORN_EXPORT CallbackScope {
 public:
  CallbackScope(v8::Isolate* isolate, v8::Local<v8::Object> resource,
                async_context asyncContext);
  CallbackScope(Environment* env, v8::Local<v8::Object> resource,
                async_context asyncContext);
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  InternalCallbackScope* private_;
  v8::TryCatch try_catch_;
};

VORN_EXPORT v8::MaybeLocal<v8::Value> MakeCallback(
    v8::Isolate* isolate, v8::Local<v8::Object> recv,
    v8::Local<v8::Function> callback, int argc, v8::Local<v8::Value>* argv,
    async_context asyncContext);
VORN_EXPORT v8::MaybeLocal<v8::Value> MakeCallback(
    v8::Isolate* isolate, v8::Local<v8::Object> recv, const char* method,
    int argc, v8::Local<v8::Value>* argv, async_context asyncContext);
VORN_EXPORT v8::MaybeLocal<v8::Value> MakeCallback(
    v8::Isolate* isolate, v8::Local<v8::Object> recv,
    v8::Local<v8::String> symbol, int argc, v8::Local<v8::Value>* argv,
    async_context asyncContext);

// An async resource made by the embedder: emits init on construction and
// destroy on destruction.
class VORN_EXPORT AsyncResource {
 public:
  AsyncResource(v8::Isolate* isolate, v8::Local<v8::Object> resource,
                const char* name, async_id trigger_async_id = -1);
  virtual ~AsyncResource();
  AsyncResource(const AsyncResource&) = delete;
  AsyncResource& operator=(const AsyncResource&) = delete;

  v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::Function> callback,
                                         int argc, v8::Local<v8::Value>* argv);
  v8::MaybeLocal<v8::Value> MakeCallback(const char* method, int argc,
                                         v8::Local<v8::Value>* argv);
  v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::String> symbol,
                                         int argc, v8::Local<v8::Value>* argv);
  v8::Local<v8::Object> get_resource();
  async_id get_async_id() const;
  async_id get_trigger_async_id() const;

 protected:
  class VORN_EXPORT CallbackScope : public vorn::CallbackScope {
   public:
    explicit CallbackScope(AsyncResource* res);
  };

 private:
  Environment* env_;
  v8::Global<v8::Object> resource_;
  async_context async_context_;
};

// ---- Embedding helper: one isolate, context and environment ---------------

class VORN_EXPORT CommonEnvironmentSetup {
 public:
  ~CommonEnvironmentSetup();

  // Null with messages in `errors` on failure.
  template <typename... EnvironmentArgs>
  static std::unique_ptr<CommonEnvironmentSetup> Create(
      MultiIsolatePlatform* platform, std::vector<std::string>* errors,
      EnvironmentArgs&&... env_args);

  struct uv_loop_s* event_loop() const;
  std::shared_ptr<ArrayBufferAllocator> array_buffer_allocator() const;
  v8::Isolate* isolate() const;
  IsolateData* isolate_data() const;
  Environment* env() const;
  v8::Local<v8::Context> context() const;

  CommonEnvironmentSetup(const CommonEnvironmentSetup&) = delete;
  CommonEnvironmentSetup& operator=(const CommonEnvironmentSetup&) = delete;

 private:
  struct Impl;
  Impl* impl_;
  CommonEnvironmentSetup(
      MultiIsolatePlatform*, std::vector<std::string>*,
      std::function<Environment*(const CommonEnvironmentSetup*)>);
};

template <typename... EnvironmentArgs>
std::unique_ptr<CommonEnvironmentSetup> CommonEnvironmentSetup::Create(
    MultiIsolatePlatform* platform, std::vector<std::string>* errors,
    EnvironmentArgs&&... env_args) {
  auto ret = std::unique_ptr<CommonEnvironmentSetup>(new CommonEnvironmentSetup(
      platform, errors,
      [&](const CommonEnvironmentSetup* setup) -> Environment* {
        return CreateEnvironment(setup->isolate_data(), setup->context(),
                                 std::forward<EnvironmentArgs>(env_args)...);
      }));
  if (!errors->empty()) ret.reset();
  return ret;
}

// ---- Environment-variable store (process) --------------------------------
// The store behind process.env: the real process environment for the main
// thread, or an in-memory copy for a worker.

class VORN_EXPORT KVStore {
 public:
  KVStore() = default;
  virtual ~KVStore() = default;
  KVStore(const KVStore&) = delete;
  KVStore& operator=(const KVStore&) = delete;
  KVStore(KVStore&&) = delete;
  KVStore& operator=(KVStore&&) = delete;

  virtual v8::MaybeLocal<v8::String> Get(v8::Isolate* isolate,
                                         v8::Local<v8::String> key) const = 0;
  virtual std::optional<std::string> Get(const char* key) const = 0;
  virtual void Set(v8::Isolate* isolate, v8::Local<v8::String> key,
                   v8::Local<v8::String> value) = 0;
  // -1 when absent, 0 (writable, enumerable, configurable) when present.
  virtual int32_t Query(v8::Isolate* isolate,
                        v8::Local<v8::String> key) const = 0;
  virtual int32_t Query(const char* key) const = 0;
  virtual void Delete(v8::Isolate* isolate, v8::Local<v8::String> key) = 0;
  virtual v8::Local<v8::Array> Enumerate(v8::Isolate* isolate) const = 0;

  virtual std::shared_ptr<KVStore> Clone(v8::Isolate* isolate) const;
  virtual v8::Maybe<bool> AssignFromObject(v8::Local<v8::Context> context,
                                           v8::Local<v8::Object> entries);
  v8::Maybe<bool> AssignToObject(v8::Isolate* isolate,
                                 v8::Local<v8::Context> context,
                                 v8::Local<v8::Object> object);

  static std::shared_ptr<KVStore> CreateMapKVStore();
};

// ---- end of environment-variable store -----------------------------------

// ---- Process start-up and teardown (entry) ------------------------------

namespace ProcessFlags {
// Each bit skips one step of process start-up (and its teardown).
enum Flags : uint64_t {
  kNoFlags = 0,
  kInheritStdio = 1 << 0,
  kIgnoreVornOptionsEnv = 1 << 1,
  kIgnoreCommandLine = 1 << 2,
  kSkipIcu = 1 << 3,
  kLeaveStdioAlone = 1 << 4,
  kLeaveSignalsAlone = 1 << 5,
  kSkipV8Init = 1 << 6,
  kSkipPlatform = 1 << 7,
  kSkipOpenSsl = 1 << 8,
  kSkipDebugVariables = 1 << 9,
  kKeepResourceLimits = 1 << 10,
  kSkipLargePages = 1 << 11,
  kSilentInfoOptions = 1 << 12,
};
}  // namespace ProcessFlags

// What process start-up hands back to the caller, who owns it.
class VORN_EXPORT InitializationResult {
 public:
  virtual ~InitializationResult();
  virtual int exit_code() const = 0;
  virtual bool early_return() const = 0;
  virtual const std::vector<std::string>& args() const = 0;
  virtual const std::vector<std::string>& exec_args() const = 0;
  virtual const std::vector<std::string>& errors() const = 0;
  virtual MultiIsolatePlatform* platform() const = 0;
};

VORN_EXPORT std::unique_ptr<InitializationResult> InitializeOncePerProcess(
    const std::vector<std::string>& args,
    ProcessFlags::Flags flags = ProcessFlags::kNoFlags);
VORN_EXPORT void TearDownOncePerProcess();
// Parses VORN_OPTIONS and the arguments; on return `argv` holds the
// non-option arguments. 0 or an exit code.
VORN_EXPORT int InitializeVornWithArgs(std::vector<std::string>* argv,
                                       std::vector<std::string>* exec_argv,
                                       std::vector<std::string>* errors,
                                       ProcessFlags::Flags flags);
VORN_EXPORT int InitializeVornWithArgs(std::vector<std::string>* argv,
                                       std::vector<std::string>* exec_argv,
                                       std::vector<std::string>* errors);
// Restores the stdio state saved at start-up; safe in signal handlers.
VORN_EXPORT void ResetStdio();
VORN_EXPORT void RegisterSignalHandler(int signal,
                                       void (*handler)(int signal,
                                                       siginfo_t* info,
                                                       void* ucontext),
                                       bool reset_handler = false);

// ---- end of process start-up ---------------------------------------------

// ---- Errors from system calls (util) --------------------------------------
// An Error for a failed libuv call: "CODE: message, syscall 'path' -> 'dest'",
// with errno, code, syscall, path and dest. The caller throws it.
VORN_EXPORT v8::Local<v8::Value> UVException(v8::Isolate* isolate,
                                             int errorno,
                                             const char* syscall = nullptr,
                                             const char* message = nullptr,
                                             const char* path = nullptr,
                                             const char* dest = nullptr);

// An Error for a failed C library call: "CODE, message 'path'", with errno,
// code, syscall and path.
VORN_EXPORT v8::Local<v8::Value> ErrnoException(v8::Isolate* isolate,
                                                int errorno,
                                                const char* syscall = nullptr,
                                                const char* message = nullptr,
                                                const char* path = nullptr);

// ---- end of errors from system calls -------------------------------------

// ---- Binding records (loader) -------------------------------------------
// The record with which internal bindings, linked bindings and add-ons
// register; its layout is part of the add-on binary interface.

#ifndef VORN_MODULE_VERSION
#define VORN_MODULE_VERSION 108
#endif

typedef void (*addon_register_func)(v8::Local<v8::Object> exports,
                                    v8::Local<v8::Value> module, void* priv);
typedef void (*addon_context_register_func)(v8::Local<v8::Object> exports,
                                            v8::Local<v8::Value> module,
                                            v8::Local<v8::Context> context,
                                            void* priv);

struct vorn_module {
  int32_t nm_version;
  uint32_t nm_flags;
  void* nm_dso_handle;
  const char* nm_filename;
  addon_register_func nm_register_func;
  addon_context_register_func nm_context_register_func;
  const char* nm_modname;
  void* nm_priv;
  struct vorn_module* nm_link;
};

// Adds a linked binding for one environment, reached by its scripts (and
// those of workers it starts) through process._linkedBinding(name).
VORN_EXPORT void AddLinkedBinding(Environment* env, const vorn_module& mod);
VORN_EXPORT void AddLinkedBinding(Environment* env, const char* name,
                                  addon_context_register_func fn, void* priv);
// A stable-interface module record as a linked binding of one environment.
VORN_EXPORT void AddLinkedBinding(Environment* env, const vrapi_module& mod);

// ---- end of binding records ----------------------------------------------

// ---- Encodings (buffer-native) -------------------------------------------
// The byte/string encodings; the values are stored in script-visible
// integers, so they never change.
enum encoding {
  ASCII,
  UTF8,
  BASE64,
  UCS2,
  BINARY,
  HEX,
  BUFFER,
  BASE64URL,
  LATIN1 = BINARY,
};

VORN_EXPORT enum encoding ParseEncoding(v8::Isolate* isolate,
                                        v8::Local<v8::Value> encoding_v,
                                        enum encoding default_encoding = LATIN1);

// An empty handle when the conversion fails; the error is then pending.
VORN_EXPORT v8::Local<v8::Value> Encode(v8::Isolate* isolate,
                                        const char* buf,
                                        size_t len,
                                        enum encoding encoding = LATIN1);
VORN_EXPORT v8::Local<v8::Value> Encode(v8::Isolate* isolate,
                                        const uint16_t* buf,
                                        size_t len);

// -1 when the value cannot be measured.
VORN_EXPORT ssize_t DecodeBytes(v8::Isolate* isolate,
                                v8::Local<v8::Value>,
                                enum encoding encoding = LATIN1);
VORN_EXPORT ssize_t DecodeWrite(v8::Isolate* isolate,
                                char* buf,
                                size_t buflen,
                                v8::Local<v8::Value>,
                                enum encoding encoding = LATIN1);
// ---- end of encodings ----------------------------------------------------

// Process-wide ICU state, for hosts that set it up themselves.
namespace i18n {
// Adds ICU data from `path` (nothing for an empty path); false on failure.
VORN_EXPORT bool InitializeICUDirectory(const std::string& path);
// `tzid` is NUL-terminated, in ICU's invariant characters.
VORN_EXPORT void SetDefaultTimeZone(const char* tzid);
}  // namespace i18n

}  // namespace vorn

// Registers a record: internal bindings always, others as process-wide
// linked bindings before initialisation and as the pending add-on after.
extern "C" VORN_EXPORT void vorn_module_register(void* mod);

// ---- Add-on registration -------------------------------------------------
// An add-on announces itself with one of these at namespace scope:
//   VORN_MODULE(name, Init)                 Init(exports, module)
//   VORN_MODULE_CONTEXT_AWARE(name, Init)   Init(exports, module, context, priv)
//   VORN_MODULE_INIT() { ... }              exports, module and context in scope;
//                                           run again for every load
#define VORN_MODULE_NAME_(x) #x
#define VORN_MODULE_NAME(x) VORN_MODULE_NAME_(x)

#define VORN_MODULE_RECORD_(modname, regfunc, ctxfunc, priv)               \
  extern "C" {                                                             \
  static vorn::vorn_module _vorn_module_record = {                         \
      VORN_MODULE_VERSION, 0, nullptr, __FILE__, regfunc, ctxfunc,         \
      VORN_MODULE_NAME(modname), priv, nullptr};                             \
  static void _vorn_register_record(void) __attribute__((constructor));    \
  static void _vorn_register_record(void) {                                \
    vorn_module_register(&_vorn_module_record);                            \
  }                                                                        \
  }

#define VORN_MODULE(modname, regfunc)                                      \
  VORN_MODULE_RECORD_(modname, (vorn::addon_register_func)(regfunc),       \
                      nullptr, nullptr)

#define VORN_MODULE_CONTEXT_AWARE(modname, regfunc)                        \
  VORN_MODULE_RECORD_(modname, nullptr,                                    \
                      (vorn::addon_context_register_func)(regfunc), nullptr)

#define VORN_MODULE_INIT()                                                 \
  extern "C" VORN_EXPORT void vorn_register_module_v108(                   \
      v8::Local<v8::Object> exports, v8::Local<v8::Value> module,          \
      v8::Local<v8::Context> context);                                     \
  void vorn_register_module_v108(v8::Local<v8::Object> exports,            \
                                 v8::Local<v8::Value> module,              \
                                 v8::Local<v8::Context> context)

// The stable C interface's loader entries (vorn_api.h): a library's
// vrapi_register_module_v1, and an old-style vrapi_module record's hook.
extern "C" VORN_EXPORT void vrapi_module_register_by_symbol(
    v8::Local<v8::Object> exports, v8::Local<v8::Value> module,
    v8::Local<v8::Context> context, vrapi_addon_register_func init);
extern "C" VORN_EXPORT void vrapi_module_register_cb(
    v8::Local<v8::Object> exports, v8::Local<v8::Value> module,
    v8::Local<v8::Context> context, void* priv);
// ---- end of add-on registration ------------------------------------------

#endif  // VORN_H_
