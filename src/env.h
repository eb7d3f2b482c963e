// The runtime state of one JavaScript thread (Environment) and what every
// environment on an isolate shares (IsolateData).
#ifndef SRC_ENV_H_
#define SRC_ENV_H_

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "aliased_buffer.h"
#include "async_provider_types.h"
#include "callback_queue.h"
#include "cleanup_queue.h"
#include "env_properties.h"
#include "memory_tracker.h"
#include "realm.h"
#include "util.h"
#include "v8.h"
#include "vorn.h"
#include "vorn_dlib.h"
#include "vorn_mutex.h"
#include "vorn_options.h"

namespace vorn {

class KVStore;
class VornArrayBufferAllocator;
namespace worker {
class Worker;
}
namespace inspector {
class Agent;
class ParentInspectorHandle;
}
namespace performance {
class PerformanceState;
}
// Lists of live handle and request wraps (handle_wrap.h, req_wrap.h).
class EnabledDebugList;
class HandleWrapQueue;
class ReqWrapQueue;

// Embedder slots of a context; 32 and up so that V8's own stay free.
enum ContextEmbedderIndex {
  kEnvironment = 32,
  kSandboxObject = 33,
  kAllowWasmCodeGeneration = 34,
  kBindingDataStoreIndex = 35,
  kAllowCodeGenerationFromStrings = 36,
  kContextifyContext = 37,
  kRealm = 38,
  kContextTag = 39,
};

class ContextEmbedderTag {
 public:
  // Slot 39 points at this object, so a context is ours exactly when it
  // holds its address.
  static inline void TagVornContext(v8::Local<v8::Context> context) {
    context->SetAlignedPointerInEmbedderData(ContextEmbedderIndex::kContextTag,
                                             kVornContextTagPtr);
  }
  // The engine answers nullptr for a slot beyond those set, so the tag is
  // read without asking for the number of fields first (one call less on
  // every callback into native code).
  static inline bool IsVornContext(v8::Local<v8::Context> context) {
    if (context.IsEmpty()) return false;
    return context->GetAlignedPointerFromEmbedderData(
               ContextEmbedderIndex::kContextTag) == kVornContextTagPtr;
  }

 private:
  static void* const kVornContextTagPtr;
  static int const kVornContextTag;
};

enum AsyncProviderType {
#define V(PROVIDER) PROVIDER_##PROVIDER,
  VORN_ASYNC_PROVIDER_TYPES(V)
#undef V
  PROVIDERS_LENGTH,
};
static_assert(PROVIDERS_LENGTH == 58);

// A libuv timer owned by native code (not by scripts): its callback runs
// on the environment's thread; a cleanup hook closes it at teardown.
class TimerWrap final : public MemoryRetainer {
 public:
  using TimerCb = std::function<void(void*)>;

  TimerWrap(Environment* env, const TimerCb& fn, void* user_data);
  TimerWrap(const TimerWrap&) = delete;

  inline Environment* env() const { return env_; }

  // Starts or restarts the timer; repeats every `repeat` ms when non-zero.
  void Update(uint64_t interval, uint64_t repeat = 0);
  void Ref();
  void Unref();
  // Stops it; the timer can be started again.
  void Stop();
  // Closes the handle and frees this object once libuv is done with it.
  void Close();

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(TimerWrap)
  SET_SELF_SIZE(TimerWrap)

 private:
  static void TimerClosedCb(uv_handle_t* handle);
  static void OnTimeout(uv_timer_t* timer);
  ~TimerWrap() = default;

  Environment* env_;
  TimerCb fn_;
  uv_timer_t timer_;
  void* user_data_ = nullptr;
  bool closing_ = false;

};

// Owns a TimerWrap: closing or destroying the handle closes the timer.
class TimerWrapHandle : public MemoryRetainer {
 public:
  TimerWrapHandle(Environment* env, const TimerWrap::TimerCb& fn,
                  void* user_data = nullptr);
  TimerWrapHandle(const TimerWrapHandle&) = delete;
  ~TimerWrapHandle() override { Close(); }

  void Update(uint64_t interval, uint64_t repeat = 0);
  void Ref();
  void Unref();
  void Stop();
  void Close();

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(TimerWrapHandle)
  SET_SELF_SIZE(TimerWrapHandle)

 private:
  static void CleanupHook(void* data);
  TimerWrap* timer_;
};

class IsolateData : public MemoryRetainer {
 public:
  IsolateData(v8::Isolate* isolate, uv_loop_t* event_loop,
              MultiIsolatePlatform* platform = nullptr,
              ArrayBufferAllocator* vorn_allocator = nullptr);
  ~IsolateData() override;
  IsolateData(const IsolateData&) = delete;
  IsolateData& operator=(const IsolateData&) = delete;

  SET_MEMORY_INFO_NAME(IsolateData)
  SET_SELF_SIZE(IsolateData)
  void MemoryInfo(MemoryTracker* tracker) const override;

  inline v8::Isolate* isolate() const { return isolate_; }
  inline uv_loop_t* event_loop() const { return event_loop_; }
  inline MultiIsolatePlatform* platform() const { return platform_; }
  // Null for isolates made with a plain engine allocator.
  inline VornArrayBufferAllocator* vorn_allocator() const {
    return vorn_allocator_;
  }
  inline ArrayBufferAllocator* array_buffer_allocator() const {
    return allocator_;
  }
  inline std::shared_ptr<PerIsolateOptions> options() const {
    return options_;
  }
  inline void set_options(std::shared_ptr<PerIsolateOptions> options) {
    options_ = std::move(options);
  }
  inline worker::Worker* worker_context() const { return worker_context_; }
  inline void set_worker_context(worker::Worker* context) {
    CHECK_NULL(worker_context_);
    worker_context_ = context;
  }
  inline size_t max_young_gen_size() const { return max_young_gen_size_; }
  inline void set_max_young_gen_size(size_t size) {
    max_young_gen_size_ = size;
  }

  // The name of an async provider type as a script string.
  inline v8::Local<v8::String> async_wrap_provider(int index) const {
    return async_wrap_providers_[index].Get(isolate_);
  }

  // Interned script strings keyed by the address of a static text.
  std::unordered_map<const char*, v8::Eternal<v8::String>> static_str_map;

#define VP(PropertyName, StringValue) V(v8::Private, PropertyName)
#define VY(PropertyName, StringValue) V(v8::Symbol, PropertyName)
#define VS(PropertyName, StringValue) V(v8::String, PropertyName)
#define V(TypeName, PropertyName)                                             \
  inline v8::Local<TypeName> PropertyName() const {                           \
    return PropertyName##_.Get(isolate_);                                     \
  }
  PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(VP)
  PER_ISOLATE_SYMBOL_PROPERTIES(VY)
  PER_ISOLATE_STRING_PROPERTIES(VS)
#undef V
#undef VS
#undef VY
#undef VP

  // Templates are empty until set once.
#define V(PropertyName, TypeName)                                             \
  inline v8::Local<TypeName> PropertyName() const {                           \
    return PropertyName##_.Get(isolate_);                                     \
  }                                                                           \
  inline void set_##PropertyName(v8::Local<TypeName> value) {                 \
    PropertyName##_.Set(isolate_, value);                                     \
  }
  PER_ISOLATE_TEMPLATE_PROPERTIES(V)
#undef V

 private:
  void CreateProperties();

#define VP(PropertyName, StringValue) V(v8::Private, PropertyName)
#define VY(PropertyName, StringValue) V(v8::Symbol, PropertyName)
#define VS(PropertyName, StringValue) V(v8::String, PropertyName)
#define V(TypeName, PropertyName) v8::Eternal<TypeName> PropertyName##_;
  PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(VP)
  PER_ISOLATE_SYMBOL_PROPERTIES(VY)
  PER_ISOLATE_STRING_PROPERTIES(VS)
#undef V
#undef VS
#undef VY
#undef VP
#define V(PropertyName, TypeName) v8::Eternal<TypeName> PropertyName##_;
  PER_ISOLATE_TEMPLATE_PROPERTIES(V)
#undef V

  v8::Eternal<v8::String> async_wrap_providers_[PROVIDERS_LENGTH];

  v8::Isolate* const isolate_;
  uv_loop_t* const event_loop_;
  MultiIsolatePlatform* platform_;
  ArrayBufferAllocator* const allocator_;
  VornArrayBufferAllocator* const vorn_allocator_;
  std::shared_ptr<PerIsolateOptions> options_;
  worker::Worker* worker_context_ = nullptr;
  size_t max_young_gen_size_ = 1;
};

// Announced to the inspector for each context.
struct ContextInfo {
  explicit ContextInfo(const std::string& name) : name(name) {}
  const std::string name;
  std::string origin;
  bool is_default = false;
};

class AsyncHooks : public MemoryRetainer {
 public:
  SET_MEMORY_INFO_NAME(AsyncHooks)
  SET_SELF_SIZE(AsyncHooks)
  void MemoryInfo(MemoryTracker* tracker) const override;

  // Indices of `fields`.
  enum Fields {
    kInit,
    kBefore,
    kAfter,
    kDestroy,
    kPromiseResolve,
    kTotals,
    kCheck,
    kStackLength,
    kUsesExecutionAsyncResource,
    kFieldsCount,
  };

  // Indices of `async_id_fields`.
  enum UidFields {
    kExecutionAsyncId,
    kTriggerAsyncId,
    kAsyncIdCounter,
    kDefaultTriggerAsyncId,
    kUidFieldsCount,
  };

  inline AliasedUint32Array& fields() { return fields_; }
  inline AliasedFloat64Array& async_id_fields() { return async_id_fields_; }
  inline AliasedFloat64Array& async_ids_stack() { return async_ids_stack_; }
  inline v8::Local<v8::Array> js_execution_async_resources();
  // Null when the stack has no resource at that level.
  inline v8::Local<v8::Object> native_execution_async_resource(size_t index);

  inline void SetJSPromiseHooks(v8::Local<v8::Function> init,
                                v8::Local<v8::Function> before,
                                v8::Local<v8::Function> after,
                                v8::Local<v8::Function> resolve);
  inline void InstallPromiseHooks(v8::Local<v8::Context> ctx);

  inline v8::Local<v8::String> provider_string(int idx);

  inline void no_force_checks();
  inline Environment* env();

  // Saves the current ids on the stack and makes the given ones current.
  // A resource whose handle is `scoped` must stay valid until the matching
  // pop (a callback scope's own); otherwise a global handle holds it.
  inline void push_async_context(double async_id, double trigger_async_id,
                                 v8::Local<v8::Object> execution_async_resource,
                                 bool scoped = false);
  // Restores the ids saved by the matching push; whether the stack is still
  // non-empty.
  inline bool pop_async_context(double async_id);
  inline void clear_async_id_stack();
  // Forgets a scoped resource still at `offset` whose scope ends unpopped.
  inline void forget_scoped_resource(size_t offset,
                                     v8::Local<v8::Object> resource);

  AsyncHooks(const AsyncHooks&) = delete;
  AsyncHooks& operator=(const AsyncHooks&) = delete;

  // Sets the default trigger id for its extent.
  class DefaultTriggerAsyncIdScope {
   public:
    DefaultTriggerAsyncIdScope() = delete;
    explicit DefaultTriggerAsyncIdScope(Environment* env,
                                        double init_trigger_async_id);
    DefaultTriggerAsyncIdScope(const DefaultTriggerAsyncIdScope&) = delete;
    DefaultTriggerAsyncIdScope& operator=(const DefaultTriggerAsyncIdScope&) =
        delete;
    ~DefaultTriggerAsyncIdScope();

   private:
    AliasedFloat64Array* async_id_fields_ref_;
    double old_default_trigger_async_id_;
  };

  [[noreturn]] void FailWithCorruptedAsyncStack(double expected_async_id);

 private:
  friend class Environment;
  explicit AsyncHooks(v8::Isolate* isolate);

  void grow_async_ids_stack();

  v8::Isolate* isolate_;
  AliasedFloat64Array async_ids_stack_;
  AliasedUint32Array fields_;
  AliasedFloat64Array async_id_fields_;
  v8::Global<v8::Array> js_execution_async_resources_;
  // The resource of each level of the native stack: a callback scope's own
  // handle while it runs (no global handle to make and free per callback),
  // or a held one.
  struct NativeResource {
    v8::Global<v8::Object> held;
    v8::Local<v8::Object> scoped;
  };
  std::vector<NativeResource> native_execution_async_resources_;
  std::array<v8::Global<v8::Function>, 4> js_promise_hooks_;
};

class ImmediateInfo : public MemoryRetainer {
 public:
  inline AliasedUint32Array& fields() { return fields_; }
  inline uint32_t count() const { return fields_[kCount]; }
  inline uint32_t ref_count() const { return fields_[kRefCount]; }
  inline bool has_outstanding() const { return fields_[kHasOutstanding]; }

  inline void ref_count_inc(uint32_t increment) {
    fields_[kRefCount] += increment;
  }
  inline void ref_count_dec(uint32_t decrement) {
    fields_[kRefCount] -= decrement;
  }

  ImmediateInfo(const ImmediateInfo&) = delete;
  ImmediateInfo& operator=(const ImmediateInfo&) = delete;

  SET_MEMORY_INFO_NAME(ImmediateInfo)
  SET_SELF_SIZE(ImmediateInfo)
  void MemoryInfo(MemoryTracker* tracker) const override;

  enum Fields { kCount, kRefCount, kHasOutstanding, kFieldsCount };

 private:
  friend class Environment;
  explicit ImmediateInfo(v8::Isolate* isolate)
      : fields_(isolate, kFieldsCount) {}
  AliasedUint32Array fields_;
};

class TickInfo : public MemoryRetainer {
 public:
  inline AliasedUint8Array& fields() { return fields_; }
  inline bool has_tick_scheduled() const { return fields_[kHasTickScheduled]; }
  inline bool has_rejection_to_warn() const {
    return fields_[kHasRejectionToWarn];
  }

  SET_MEMORY_INFO_NAME(TickInfo)
  SET_SELF_SIZE(TickInfo)
  void MemoryInfo(MemoryTracker* tracker) const override;

  TickInfo(const TickInfo&) = delete;
  TickInfo& operator=(const TickInfo&) = delete;

  enum Fields { kHasTickScheduled = 0, kHasRejectionToWarn, kFieldsCount };

 private:
  friend class Environment;
  explicit TickInfo(v8::Isolate* isolate) : fields_(isolate, kFieldsCount) {}
  AliasedUint8Array fields_;
};

// Indices into env->stream_base_state().
enum StreamBaseStateFields {
  kReadBytesOrError,
  kArrayBufferOffset,
  kBytesWritten,
  kLastWriteWasAsync,
  kNumStreamBaseStateFields
};

class Environment : public MemoryRetainer {
 public:
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  SET_MEMORY_INFO_NAME(Environment)
  SET_SELF_SIZE(Environment)
  void MemoryInfo(MemoryTracker* tracker) const override;

  // Adopts its context later, through InitializeMainContext.
  Environment(IsolateData* isolate_data, v8::Isolate* isolate,
              const std::vector<std::string>& args,
              const std::vector<std::string>& exec_args,
              EnvironmentFlags::Flags flags, ThreadId thread_id);
  // Adopts `context` at once.
  Environment(IsolateData* isolate_data, v8::Local<v8::Context> context,
              const std::vector<std::string>& args,
              const std::vector<std::string>& exec_args,
              EnvironmentFlags::Flags flags, ThreadId thread_id);
  ~Environment() override;

  // Creates the principal realm over `context`.
  void InitializeMainContext(v8::Local<v8::Context> context);
  // Starts the timer, immediate, idle and task-queue handles.
  void InitializeLibuv();
  void InitializeDiagnostics();

  // Near-heap-limit heap snapshots (vorn_heap_utils.cc): at most the set
  // number of them, written while the engine's callback is installed.
  static size_t NearHeapLimitCallback(void* data, size_t current_heap_limit,
                                      size_t initial_heap_limit);
  // The environment and its native objects, for every heap snapshot.
  static void BuildEmbedderGraph(v8::Isolate* isolate,
                                 v8::EmbedderGraph* graph, void* data);
  void AddHeapSnapshotNearHeapLimitCallback();
  void RemoveHeapSnapshotNearHeapLimitCallback(size_t heap_limit);
  inline void set_heap_snapshot_near_heap_limit(uint32_t limit) {
    heap_snapshot_near_heap_limit_ = limit;
  }
  inline bool is_in_heapsnapshot_heap_limit_callback() const {
    return is_in_heapsnapshot_heap_limit_callback_;
  }

  // Stores the environment, the realm, the binding data and the tag in the
  // context's slots and installs the stored promise hooks.
  // Makes the inspector's client (and starts its server under --inspect).
  void InitializeInspector(
      std::unique_ptr<inspector::ParentInspectorHandle> parent_handle);
  void AssignToContext(v8::Local<v8::Context> context, Realm* realm,
                       const ContextInfo& info);
  void UntrackContext(v8::Local<v8::Context> context);

  // The environment of the current (or given) context, or null when it is
  // not one of ours.
  static inline Environment* GetCurrent(v8::Isolate* isolate);
  static inline Environment* GetCurrent(v8::Local<v8::Context> context);
  static inline Environment* GetCurrent(
      const v8::FunctionCallbackInfo<v8::Value>& info);
  template <typename T>
  static inline Environment* GetCurrent(const v8::PropertyCallbackInfo<T>& info);

  inline v8::Isolate* isolate() const { return isolate_; }
  inline IsolateData* isolate_data() const { return isolate_data_; }
  inline uv_loop_t* event_loop() const { return isolate_data_->event_loop(); }
  inline Realm* principal_realm() const { return principal_realm_.get(); }
  inline v8::Local<v8::Context> context() const;
  // The receiver of the loop's calls into scripts: the process object, or
  // undefined in an environment that was not bootstrapped.
  inline v8::Local<v8::Value> process_object_or_undefined() const;

  inline std::shared_ptr<EnvironmentOptions> options() const {
    return options_;
  }
  inline const std::vector<std::string>& argv() const { return argv_; }
  // The replay of a snapshot build runs with the build's arguments.
  inline void set_argv(const std::vector<std::string>& argv) { argv_ = argv; }
  inline const std::vector<std::string>& exec_argv() const {
    return exec_argv_;
  }
  inline const std::string& exec_path() const { return exec_path_; }
  // The current directory; the executable's directory when it cannot be read.
  std::string GetCwd();

  inline std::shared_ptr<KVStore> env_vars() const { return env_vars_; }
  inline void set_env_vars(std::shared_ptr<KVStore> env_vars) {
    env_vars_ = std::move(env_vars);
  }

  inline uint64_t flags() const { return flags_; }
  inline uint64_t thread_id() const { return thread_id_; }
  inline bool is_main_thread() const {
    return isolate_data_->worker_context() == nullptr;
  }
  inline bool owns_process_state() const {
    return flags_ & EnvironmentFlags::kOwnsProcessState;
  }
  inline bool owns_inspector() const {
    return flags_ & EnvironmentFlags::kOwnsInspector;
  }
  inline bool should_create_inspector() const {
    return (flags_ & EnvironmentFlags::kNoCreateInspector) == 0 &&
           !options_->test && !options_->watch;
  }
  inline bool tracks_unmanaged_fds() const {
    return flags_ & EnvironmentFlags::kTrackUnmanagedFds;
  }
  inline bool hide_console_windows() const {
    return flags_ & EnvironmentFlags::kHideConsoleWindows;
  }
  inline bool no_native_addons() const {
    return (flags_ & EnvironmentFlags::kNoNativeAddons) ||
           !options_->addons;
  }
  inline bool no_global_search_paths() const {
    return (flags_ & EnvironmentFlags::kNoGlobalSearchPaths) ||
           !options_->global_search_paths;
  }
  inline bool no_browser_globals() const {
    return flags_ & EnvironmentFlags::kNoBrowserGlobals;
  }
  inline bool should_not_register_esm_loader() const {
    return flags_ & EnvironmentFlags::kNoRegisterESMLoader;
  }

  // Scripts may run only while this holds.
  inline bool can_call_into_js() const {
    return can_call_into_js_ && !is_stopping();
  }
  inline void set_can_call_into_js(bool can_call_into_js) {
    can_call_into_js_ = can_call_into_js;
  }
  inline bool is_stopping() const { return is_stopping_.load(); }
  inline void set_stopping(bool value) { is_stopping_.store(value); }
  inline bool has_run_bootstrapping_code() const {
    return principal_realm_ && principal_realm_->has_run_bootstrapping_code();
  }

  inline AsyncHooks* async_hooks() { return &async_hooks_; }
  inline ImmediateInfo* immediate_info() { return &immediate_info_; }
  inline TickInfo* tick_info() { return &tick_info_; }
  inline AliasedInt32Array& stream_base_state() { return stream_base_state_; }
  // The script's count of referenced timers (`timerInfo`).
  inline AliasedInt32Array& timeout_info() { return timeout_info_; }
  inline AliasedUint32Array& should_abort_on_uncaught_toggle() {
    return should_abort_on_uncaught_toggle_;
  }
  inline AliasedInt32Array& exiting() { return exiting_; }
  inline bool abort_on_uncaught_exception() const {
    return options_->abort_on_uncaught_exception;
  }
  // Raised around vm compiles and module evaluation, where an uncaught
  // exception must not abort.
  inline int32_t should_not_abort_scope_counter() const {
    return should_not_abort_scope_counter_;
  }
  inline void inc_should_not_abort_scope_counter() {
    should_not_abort_scope_counter_++;
  }
  inline void dec_should_not_abort_scope_counter() {
    should_not_abort_scope_counter_--;
  }

  // Async ids.
  inline double new_async_id();
  inline double execution_async_id();
  inline double trigger_async_id();
  inline double get_default_trigger_async_id();
  inline std::vector<double>* destroy_async_id_list() {
    return &destroy_async_id_list_;
  }
  void ResetPromiseHooks(v8::Local<v8::Function> init,
                         v8::Local<v8::Function> before,
                         v8::Local<v8::Function> after,
                         v8::Local<v8::Function> resolve);

  // Callback scopes opened now.
  inline size_t async_callback_scope_depth() const {
    return async_callback_scope_depth_;
  }
  inline void PushAsyncCallbackScope() { async_callback_scope_depth_++; }
  inline void PopAsyncCallbackScope() {
    CHECK_GT(async_callback_scope_depth_, 0);
    async_callback_scope_depth_--;
  }

  // Binding data lives in the principal realm.
  template <typename T, typename... Args>
  inline T* AddBindingData(v8::Local<v8::Context> context,
                           v8::Local<v8::Object> target, Args&&... args) {
    return principal_realm_->AddBindingData<T>(context, target,
                                               std::forward<Args>(args)...);
  }

  // Cleanup hooks, run by RunCleanup at teardown, newest first.
  inline void AddCleanupHook(CleanupQueue::Callback cb, void* arg) {
    cleanup_queue_.Add(cb, arg);
  }
  inline void RemoveCleanupHook(CleanupQueue::Callback cb, void* arg) {
    cleanup_queue_.Remove(cb, arg);
  }
  inline bool HasCleanupHook(CleanupQueue::Callback cb, void* arg) const {
    return cleanup_queue_.Contains(cb, arg);
  }
  void RunCleanup();
  void CleanupHandles();

  // At-exit callbacks, run newest first by RunAtExitCallbacks.
  void AtExit(void (*cb)(void* arg), void* arg);
  void RunAtExitCallbacks();

  // Native immediates: run once each, in order, from the check phase.
  template <typename Fn>
  inline void SetImmediate(Fn&& cb,
                           CallbackFlags::Flags flags = CallbackFlags::kRefed);
  // From any thread.
  template <typename Fn>
  inline void SetImmediateThreadsafe(
      Fn&& cb, CallbackFlags::Flags flags = CallbackFlags::kRefed);
  // From any thread: runs `cb` at the next engine interrupt or loop wake-up.
  template <typename Fn>
  inline void RequestInterrupt(Fn&& cb);
  void RunAndClearInterrupts();
  // True while interrupts run from the engine's interrupt callback, that
  // is between two steps of a script that has not finished.
  bool interrupting_script() const { return interrupting_script_; }
  void RunAndClearNativeImmediates(bool only_refed = false);
  void ToggleImmediateRef(bool ref);

  // Counts the handle until libuv's close callback ran `after_close`.
  template <typename T, typename OnCloseCallback>
  inline void CloseHandle(T* handle, OnCloseCallback callback);
  // Every live handle wrap and request wrap of this environment; teardown
  // closes and cancels them (CleanupHandles).
  inline HandleWrapQueue* handle_wrap_queue() {
    return handle_wrap_queue_.get();
  }
  inline ReqWrapQueue* req_wrap_queue() { return req_wrap_queue_.get(); }
  inline int request_waiting() const { return request_waiting_; }
  inline void IncreaseWaitingRequestCounter() { request_waiting_++; }
  inline void DecreaseWaitingRequestCounter() {
    request_waiting_--;
    CHECK_GE(request_waiting_, 0);
  }
  // Keeps the loop alive through the task-queue handle while positive.
  void add_refs(int64_t diff);

  // Timers: the loop time relative to the environment's timer base.
  v8::Local<v8::Value> GetNow();
  uint64_t GetNowUint64();
  void ScheduleTimer(int64_t duration);
  void ToggleTimerRef(bool ref);
  inline uint64_t timer_base() const { return timer_base_; }

  // Handles owned by the environment, for tests and diagnostics.
  inline uv_timer_t* timer_handle() { return &timer_handle_; }
  inline uv_check_t* immediate_check_handle() {
    return &immediate_check_handle_;
  }
  inline uv_idle_t* immediate_idle_handle() { return &immediate_idle_handle_; }

  // Backing stores handed to libuv reads, not zero-filled.
  uv_buf_t allocate_managed_buffer(const size_t suggested_size);
  std::unique_ptr<v8::BackingStore> release_managed_buffer(const uv_buf_t& buf);

  // Ends the environment with `exit_code` through its exit handler.
  void Exit(int code);
  // From any thread: stops the environment and its loop.
  void ExitEnv();
  inline void set_process_exit_handler(
      std::function<void(Environment*, int)>&& handler) {
    process_exit_handler_ = std::move(handler);
  }

  // Descriptors opened in unmanaged mode (creation flag kTrackUnmanagedFds);
  // a double open or an unknown close emits a process warning.
  void AddUnmanagedFd(int fd);
  void RemoveUnmanagedFd(int fd);

  // Tracing of synchronous calls (--trace-sync-io).
  void PrintSyncTrace() const;
  inline void set_trace_sync_io(bool value) { trace_sync_io_ = value; }

  // Filled by the libuv error helpers: errno, code, message, syscall,
  // path and dest on `object`.
  void CollectUVExceptionInfo(v8::Local<v8::Value> object, int errorno,
                              const char* syscall = nullptr,
                              const char* message = nullptr,
                              const char* path = nullptr,
                              const char* dest = nullptr);

  // Subsystems that come later: their accessors exist so callers compile.
  inline inspector::Agent* inspector_agent() const {
    return inspector_agent_.get();
  }
  inline performance::PerformanceState* performance_state() const {
    return performance_state_.get();
  }
  inline Environment* worker_parent_env() const { return worker_parent_env_; }
  inline void set_worker_parent_env(Environment* env) {
    worker_parent_env_ = env;
  }

  // The workers this environment started and has not joined yet; stopped
  // and joined first at teardown (vorn_worker.cc).
  void add_sub_worker_context(worker::Worker* context);
  void remove_sub_worker_context(worker::Worker* context);
  void stop_sub_worker_contexts();
  // As stop_sub_worker_contexts, waiting at most `timeout_ms` in all for
  // the threads to end; false when some did not (they are left running).
  bool stop_sub_worker_contexts_within(uint64_t timeout_ms);
  std::set<worker::Worker*> sub_worker_contexts_;

  // Builtin ids compiled with and without a code cache, and those that came
  // compiled in a startup snapshot (kept by the builtin loader).
  // Whether the deprecation warning for non-string process.env values is
  // still due.
  bool process_env_warning_due = true;

  // Native debug categories of this environment, read on first use.
  std::unique_ptr<EnabledDebugList> enabled_debug_list;

  std::set<std::string> builtins_with_cache;
  std::set<std::string> builtins_without_cache;
  std::vector<std::string> builtins_in_snapshot;

  // Linked bindings the host added for this environment (AddLinkedBinding),
  // in insertion order and chained through nm_link, under their own mutex.
  inline Mutex* extra_linked_bindings_mutex() {
    return &extra_linked_bindings_mutex_;
  }
  inline std::list<vorn_module>* extra_linked_bindings() {
    return &extra_linked_bindings_;
  }
  // Appends a DLib for the add-on, runs `was_loaded` on it and drops it
  // again when that fails; a nested load may have appended after it.
  template <typename Fn>
  void TryLoadAddon(const char* filename, int flags, const Fn& was_loaded) {
    auto it = loaded_addons_.emplace(loaded_addons_.end(), filename, flags);
    if (!was_loaded(&*it)) loaded_addons_.erase(it);
  }
  std::list<binding::DLib>* loaded_addons() { return &loaded_addons_; }

  inline vorn_module* extra_linked_bindings_head() {
    return extra_linked_bindings_.empty() ? nullptr
                                          : &extra_linked_bindings_.front();
  }

  // Per-isolate properties, forwarded.
#define VP(PropertyName, StringValue) V(v8::Private, PropertyName)
#define VY(PropertyName, StringValue) V(v8::Symbol, PropertyName)
#define VS(PropertyName, StringValue) V(v8::String, PropertyName)
#define V(TypeName, PropertyName)                                             \
  inline v8::Local<TypeName> PropertyName() const {                           \
    return isolate_data_->PropertyName();                                     \
  }
  PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(VP)
  PER_ISOLATE_SYMBOL_PROPERTIES(VY)
  PER_ISOLATE_STRING_PROPERTIES(VS)
#undef V
#undef VS
#undef VY
#undef VP
#define V(PropertyName, TypeName)                                             \
  inline v8::Local<TypeName> PropertyName() const {                           \
    return isolate_data_->PropertyName();                                     \
  }                                                                           \
  inline void set_##PropertyName(v8::Local<TypeName> value) {                 \
    isolate_data_->set_##PropertyName(value);                                 \
  }
  PER_ISOLATE_TEMPLATE_PROPERTIES(V)
#undef V
  // The principal realm's values, forwarded.
#define V(PropertyName, TypeName)                                             \
  inline v8::Local<TypeName> PropertyName() const {                           \
    return principal_realm_->PropertyName();                                  \
  }                                                                           \
  inline void set_##PropertyName(v8::Local<TypeName> value) {                 \
    principal_realm_->set_##PropertyName(value);                              \
  }
  PER_REALM_STRONG_PERSISTENT_VALUES(V)
#undef V

  // Libuv callbacks of the environment's handles.
  static void CheckImmediate(uv_check_t* handle);
  static void RunTimers(uv_timer_t* handle);

  // Registered in the cleanup queue by the asynchronous cleanup hooks.
  struct AsyncCleanupHookInfo;

 private:
  void RequestInterruptFromV8();
  void RunTaskQueueWakeup();
  v8::Isolate* const isolate_;
  IsolateData* const isolate_data_;
  std::unique_ptr<Realm> principal_realm_;

  uv_timer_t timer_handle_;
  uv_check_t immediate_check_handle_;
  uv_idle_t immediate_idle_handle_;
  uv_async_t task_queues_async_;
  bool task_queues_async_initialized_ = false;
  int64_t task_queues_async_refs_ = 0;
  bool libuv_initialized_ = false;

  AsyncHooks async_hooks_;
  ImmediateInfo immediate_info_;
  TickInfo tick_info_;
  const uint64_t timer_base_;
  AliasedInt32Array stream_base_state_;
  AliasedInt32Array timeout_info_;
  AliasedUint32Array should_abort_on_uncaught_toggle_;
  AliasedInt32Array exiting_;
  int32_t should_not_abort_scope_counter_ = 0;
  // Stamped as the environment milestone by InitializeMainContext.
  uint64_t environment_start_time_;
  std::unique_ptr<performance::PerformanceState> performance_state_;
  std::unique_ptr<inspector::Agent> inspector_agent_;

  uint32_t heap_snapshot_near_heap_limit_ = 0;
  uint32_t heap_limit_snapshot_taken_ = 0;
  bool heapsnapshot_near_heap_limit_callback_added_ = false;
  bool is_in_heapsnapshot_heap_limit_callback_ = false;

  std::shared_ptr<EnvironmentOptions> options_;
  std::shared_ptr<KVStore> env_vars_;
  std::vector<std::string> argv_;
  std::vector<std::string> exec_argv_;
  std::string exec_path_;
  const uint64_t flags_;
  const uint64_t thread_id_;
  Environment* worker_parent_env_ = nullptr;
  Mutex extra_linked_bindings_mutex_;
  std::list<vorn_module> extra_linked_bindings_;
  std::list<binding::DLib> loaded_addons_;

  bool can_call_into_js_ = true;
  std::atomic<bool> is_stopping_{false};
  bool trace_sync_io_ = false;
  size_t async_callback_scope_depth_ = 0;
  std::vector<double> destroy_async_id_list_;

  CleanupQueue cleanup_queue_;
  struct ExitCallback {
    void (*cb_)(void* arg);
    void* arg_;
  };
  std::list<ExitCallback> at_exit_functions_;

  typedef CallbackQueue<void, Environment*> NativeImmediateQueue;
  NativeImmediateQueue native_immediates_;
  Mutex native_immediates_threadsafe_mutex_;
  NativeImmediateQueue native_immediates_threadsafe_;
  NativeImmediateQueue native_immediates_interrupts_;
  // Whether an engine interrupt is requested and not yet run.
  std::shared_ptr<std::atomic<bool>> interrupt_data_ =
      std::make_shared<std::atomic<bool>>(false);
  bool interrupting_script_ = false;

  int request_waiting_ = 0;
  int handle_cleanup_waiting_ = 0;
  std::unique_ptr<HandleWrapQueue> handle_wrap_queue_;
  std::unique_ptr<ReqWrapQueue> req_wrap_queue_;

  std::unordered_map<char*, std::unique_ptr<v8::BackingStore>>
      released_allocated_buffers_;

  std::list<v8::Global<v8::Context>> contexts_;
  std::unordered_set<int> unmanaged_fds_;

  std::function<void(Environment*, int)> process_exit_handler_{
      DefaultProcessExitHandler};

  friend class AsyncHooks;
  friend class Realm;
  friend int GenDebugSymbols();
};

}  // namespace vorn

#include "env-inl.h"

#endif  // SRC_ENV_H_
