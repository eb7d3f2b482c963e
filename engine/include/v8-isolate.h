#ifndef INCLUDE_V8_ISOLATE_H_
#define INCLUDE_V8_ISOLATE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "v8-array-buffer.h"
#include "v8-callbacks.h"
#include "v8-internal.h"
#include "v8-local-handle.h"

namespace v8 {

class Context;
class HeapStatistics;
class HeapSpaceStatistics;
class HeapObjectStatistics;
class HeapCodeStatistics;
class HeapProfiler;
class MicrotaskQueue;
class StartupData;
class Value;
class Function;
class CppHeap;
class EmbedderHeapTracer;

// Limits on the heap and the stack of one isolate.
class V8_EXPORT ResourceConstraints {
 public:
  void ConfigureDefaultsFromHeapSize(size_t initial_heap_size_in_bytes,
                                     size_t maximum_heap_size_in_bytes);
  void ConfigureDefaults(uint64_t physical_memory,
                         uint64_t virtual_memory_limit);

  uint32_t* stack_limit() const { return stack_limit_; }
  void set_stack_limit(uint32_t* value) { stack_limit_ = value; }
  size_t max_old_generation_size_in_bytes() const {
    return max_old_generation_size_;
  }
  void set_max_old_generation_size_in_bytes(size_t limit) {
    max_old_generation_size_ = limit;
  }
  size_t max_young_generation_size_in_bytes() const {
    return max_young_generation_size_;
  }
  void set_max_young_generation_size_in_bytes(size_t limit) {
    max_young_generation_size_ = limit;
  }
  size_t initial_old_generation_size_in_bytes() const {
    return initial_old_generation_size_;
  }
  void set_initial_old_generation_size_in_bytes(size_t initial_size) {
    initial_old_generation_size_ = initial_size;
  }
  size_t initial_young_generation_size_in_bytes() const {
    return initial_young_generation_size_;
  }
  void set_initial_young_generation_size_in_bytes(size_t initial_size) {
    initial_young_generation_size_ = initial_size;
  }
  size_t code_range_size_in_bytes() const { return code_range_size_; }
  void set_code_range_size_in_bytes(size_t limit) { code_range_size_ = limit; }

 private:
  size_t code_range_size_ = 0;
  size_t max_old_generation_size_ = 0;
  size_t max_young_generation_size_ = 0;
  size_t initial_old_generation_size_ = 0;
  size_t initial_young_generation_size_ = 0;
  uint32_t* stack_limit_ = nullptr;
};

enum class MemoryPressureLevel { kNone, kModerate, kCritical };

enum MessageErrorLevel {
  kMessageLog = (1 << 0),
  kMessageDebug = (1 << 1),
  kMessageInfo = (1 << 2),
  kMessageError = (1 << 3),
  kMessageWarning = (1 << 4),
  kMessageAll = kMessageLog | kMessageDebug | kMessageInfo | kMessageError |
                kMessageWarning,
};

class V8_EXPORT Isolate {
 public:
  struct CreateParams {
    CreateParams();
    ~CreateParams();

    const intptr_t* external_references = nullptr;
    StartupData* snapshot_blob = nullptr;
    CounterLookupCallback counter_lookup_callback = nullptr;
    ResourceConstraints constraints;
    // Either a raw allocator that outlives the isolate, or a shared one.
    ArrayBuffer::Allocator* array_buffer_allocator = nullptr;
    std::shared_ptr<ArrayBuffer::Allocator> array_buffer_allocator_shared;
    bool only_terminate_in_safe_scope = false;
    int embedder_wrapper_type_index = -1;
    int embedder_wrapper_object_index = -1;
    FatalErrorCallback fatal_error_callback = nullptr;
    OOMErrorCallback oom_error_callback = nullptr;
    // Whether Atomics.wait may block this isolate's thread.
    bool allow_atomics_wait = true;
  };

  class V8_EXPORT V8_NODISCARD Scope {
   public:
    explicit Scope(Isolate* isolate) : isolate_(isolate) { isolate->Enter(); }
    ~Scope() { isolate_->Exit(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Isolate* const isolate_;
  };

  // Throws (or crashes, by choice) when scripts are run in its extent.
  class V8_EXPORT V8_NODISCARD DisallowJavascriptExecutionScope {
   public:
    enum OnFailure { CRASH_ON_FAILURE, THROW_ON_FAILURE, DUMP_ON_FAILURE };
    DisallowJavascriptExecutionScope(Isolate* isolate, OnFailure on_failure);
    ~DisallowJavascriptExecutionScope();

   private:
    Isolate* isolate_;
    int prev_;
  };

  class V8_EXPORT V8_NODISCARD AllowJavascriptExecutionScope {
   public:
    explicit AllowJavascriptExecutionScope(Isolate* isolate);
    ~AllowJavascriptExecutionScope();

   private:
    Isolate* isolate_;
    int prev_;
  };

  // Holds microtask checkpoints off for its extent.
  class V8_EXPORT V8_NODISCARD SuppressMicrotaskExecutionScope {
   public:
    explicit SuppressMicrotaskExecutionScope(
        Isolate* isolate, MicrotaskQueue* microtask_queue = nullptr);
    ~SuppressMicrotaskExecutionScope();

   private:
    Isolate* isolate_;
  };

  class V8_EXPORT V8_NODISCARD SafeForTerminationScope {
   public:
    explicit SafeForTerminationScope(Isolate* isolate) {}
  };

  enum GarbageCollectionType { kFullGarbageCollection, kMinorGarbageCollection };

  enum UseCounterFeature { kUseAsm = 0, kUseCounterFeatureCount = 1 };
  using UseCounterCallback = void (*)(Isolate* isolate,
                                      UseCounterFeature feature);

  // Atomics.wait as it starts and ends, on the thread that waits.
  enum class AtomicsWaitEvent {
    kStartWait,
    kWokenUp,
    kTimedOut,
    kTerminatedExecution,
    kAPIStopped,
    kNotEqual,
  };

  // Given with kStartWait: Wake() (from any thread) ends that wait as if
  // it had timed out, reported as kAPIStopped.
  class V8_EXPORT AtomicsWaitWakeHandle {
   public:
    void Wake();
  };

  using AtomicsWaitCallback = void (*)(AtomicsWaitEvent event,
                                       Local<SharedArrayBuffer> array_buffer,
                                       size_t offset_in_bytes, int64_t value,
                                       double timeout_in_ms,
                                       AtomicsWaitWakeHandle* stop_handle,
                                       void* data);

  using GCCallback = void (*)(Isolate* isolate, GCType type,
                              GCCallbackFlags flags);
  using GCCallbackWithData = void (*)(Isolate* isolate, GCType type,
                                      GCCallbackFlags flags, void* data);

  static Isolate* Allocate();
  static void Initialize(Isolate* isolate, const CreateParams& params);
  static Isolate* New(const CreateParams& params);
  static Isolate* GetCurrent();
  static Isolate* TryGetCurrent();

  void Enter();
  void Exit();
  void Dispose();

  // Embedder data slots.
  void SetData(uint32_t slot, void* data);
  void* GetData(uint32_t slot);
  static uint32_t GetNumberOfDataSlots();

  bool InContext();
  Local<Context> GetCurrentContext();
  Local<Context> GetEnteredOrMicrotaskContext();
  Local<Context> GetIncumbentContext();

  Local<Value> ThrowException(Local<Value> exception);
  Local<Value> ThrowError(const char* message);
  Local<Value> ThrowError(Local<String> message);
  bool IsExecutionTerminating();
  void TerminateExecution();
  void CancelTerminateExecution();
  void RequestInterrupt(InterruptCallback callback, void* data);
  // Null removes it.
  void SetAtomicsWaitCallback(AtomicsWaitCallback callback, void* data);
  bool HasPendingBackgroundTasks();

  // Garbage collection.
  void RequestGarbageCollectionForTesting(GarbageCollectionType type);
  void LowMemoryNotification();

  enum class TimeZoneDetection { kSkip, kRedetect };
  // The host's time zone or locale changed (e.g. TZ was set): Date picks up
  // the new zone from here on.
  void DateTimeConfigurationChangeNotification(
      TimeZoneDetection time_zone_detection = TimeZoneDetection::kSkip);
  void MemoryPressureNotification(MemoryPressureLevel level);
  bool IdleNotificationDeadline(double deadline_in_seconds);
  int ContextDisposedNotification(bool dependant_context = true);
  void IsolateInForegroundNotification();
  void IsolateInBackgroundNotification();
  void GetHeapStatistics(HeapStatistics* heap_statistics);
  size_t NumberOfHeapSpaces();
  bool GetHeapSpaceStatistics(HeapSpaceStatistics* space_statistics,
                              size_t index);
  // Object statistics are only tracked on request in V8; none are here.
  size_t NumberOfTrackedHeapObjectTypes();
  bool GetHeapObjectStatisticsAtLastGC(HeapObjectStatistics* object_statistics,
                                       size_t type_index);
  bool GetHeapCodeAndMetadataStatistics(HeapCodeStatistics* code_statistics);
  HeapProfiler* GetHeapProfiler();
  int64_t AdjustAmountOfExternalAllocatedMemory(int64_t change_in_bytes);
  void AddGCPrologueCallback(GCCallbackWithData callback, void* data = nullptr,
                             GCType gc_type_filter = kGCTypeAll);
  void AddGCPrologueCallback(GCCallback callback,
                             GCType gc_type_filter = kGCTypeAll);
  void RemoveGCPrologueCallback(GCCallbackWithData, void* data = nullptr);
  void RemoveGCPrologueCallback(GCCallback callback);
  void AddGCEpilogueCallback(GCCallbackWithData callback, void* data = nullptr,
                             GCType gc_type_filter = kGCTypeAll);
  void AddGCEpilogueCallback(GCCallback callback,
                             GCType gc_type_filter = kGCTypeAll);
  void RemoveGCEpilogueCallback(GCCallbackWithData callback,
                                void* data = nullptr);
  void RemoveGCEpilogueCallback(GCCallback callback);
  void AddNearHeapLimitCallback(NearHeapLimitCallback callback, void* data);
  void RemoveNearHeapLimitCallback(NearHeapLimitCallback callback,
                                   size_t heap_limit);
  void AutomaticallyRestoreInitialHeapLimit(double threshold_percent = 0.5);

  // Errors and messages.
  void SetFatalErrorHandler(FatalErrorCallback that);
  void SetOOMErrorHandler(OOMErrorCallback that);
  bool AddMessageListener(MessageCallback that,
                          Local<Value> data = Local<Value>());
  bool AddMessageListenerWithErrorLevel(MessageCallback that,
                                        int message_levels,
                                        Local<Value> data = Local<Value>());
  void RemoveMessageListeners(MessageCallback that);
  void SetCaptureStackTraceForUncaughtExceptions(bool capture,
                                                 int frame_limit = 10);
  void SetPrepareStackTraceCallback(PrepareStackTraceCallback callback);
  void SetAbortOnUncaughtExceptionCallback(bool (*callback)(Isolate*));

  // Promises and microtasks.
  void SetPromiseRejectCallback(PromiseRejectCallback callback);
  void SetPromiseHook(PromiseHook hook);
  void SetMicrotasksPolicy(MicrotasksPolicy policy);
  MicrotasksPolicy GetMicrotasksPolicy() const;
  void PerformMicrotaskCheckpoint();
  void EnqueueMicrotask(Local<Function> microtask);
  void EnqueueMicrotask(MicrotaskCallback callback, void* data = nullptr);
  // The layer's own: whether `queue` (nullptr: this isolate's default one)
  // holds jobs, so that an embedder can leave them for a checkpoint it makes
  // later with less on the stack.
  bool HasPendingMicrotasks(MicrotaskQueue* queue = nullptr);
  void AddMicrotasksCompletedCallback(
      MicrotasksCompletedCallbackWithData callback, void* data = nullptr);
  void RemoveMicrotasksCompletedCallback(
      MicrotasksCompletedCallbackWithData callback, void* data = nullptr);

  // Code generation and modules.
  void SetModifyCodeGenerationFromStringsCallback(
      ModifyCodeGenerationFromStringsCallback2 callback);
  void SetAllowWasmCodeGenerationCallback(
      AllowWasmCodeGenerationCallback callback);
  void SetHostImportModuleDynamicallyCallback(
      HostImportModuleDynamicallyCallback callback);
  void SetHostInitializeImportMetaObjectCallback(
      HostInitializeImportMetaObjectCallback callback);
  void SetWasmStreamingCallback(WasmStreamingCallback callback);

  // Stack and statistics.
  void SetStackLimit(uintptr_t stack_limit);
  void SetIdle(bool is_idle) {}
  void DumpAndResetStats() {}
  void SetUseCounterCallback(UseCounterCallback callback) {}
  void SetCounterFunction(CounterLookupCallback) {}
  void SetCreateHistogramFunction(void* (*)(const char*, int, int, size_t)) {}
  void SetAddHistogramSampleFunction(AddHistogramSampleCallback) {}
  void AddCallCompletedCallback(CallCompletedCallback callback);
  void RemoveCallCompletedCallback(CallCompletedCallback callback);

  Isolate() = delete;
  ~Isolate() = delete;
  Isolate(const Isolate&) = delete;
  Isolate& operator=(const Isolate&) = delete;
  void* operator new(size_t size) = delete;
  void operator delete(void*, size_t) = delete;
};

}  // namespace v8

#endif  // INCLUDE_V8_ISOLATE_H_
