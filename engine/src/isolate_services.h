// Per-isolate state behind the isolate services: interrupts and
// termination, the isolate lock, GC callbacks, heap limits, external
// memory and error handlers (interrupt.cc, heap.cc).
#ifndef ENGINE_SRC_ISOLATE_SERVICES_H_
#define ENGINE_SRC_ISOLATE_SERVICES_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "api.h"

namespace v8 {
namespace internal {

struct Sampler;

struct IsolateServices {
  explicit IsolateServices(IsolateImpl* iso)
      : isolate(iso), created(std::chrono::steady_clock::now()) {}

  IsolateImpl* const isolate;
  const std::chrono::steady_clock::time_point created;

  // Interrupts: filled from any thread, drained on the isolate's thread.
  std::mutex interrupt_mutex;
  std::vector<std::pair<InterruptCallback, void*>> interrupts;
  std::atomic<bool> interrupt_pending{false};
  std::atomic<bool> termination_requested{false};
  // A memory pressure level reported from another thread, or -1.
  std::atomic<int> pending_pressure{-1};

  // The isolate lock (Locker); only the isolate's thread ever takes it.
  std::recursive_mutex lock;
  std::atomic<int> lock_depth{0};

  // GC callbacks, on the isolate's thread.
  struct GCCallbackEntry {
    Isolate::GCCallback plain;
    Isolate::GCCallbackWithData with_data;
    void* data;
    GCType filter;
  };
  std::vector<GCCallbackEntry> prologue;
  std::vector<GCCallbackEntry> epilogue;
  bool in_major_gc = false;
  // Flags for the collection that an API call is about to start.
  GCCallbackFlags requested_flags = kNoGCCallbackFlags;
  GCCallbackFlags current_flags = kNoGCCallbackFlags;
  std::chrono::steady_clock::time_point gc_start;
  size_t gc_start_bytes = 0;

  // Heap limit.
  std::vector<std::pair<NearHeapLimitCallback, void*>> near_heap_limit;
  size_t initial_heap_limit = 0;
  double restore_threshold = 0;  // 0: keep a raised limit
  bool in_near_heap_limit_callback = false;

  // External memory the embedder reported, and how much of it SpiderMonkey
  // has been told about (it cannot be told during a collection).
  std::atomic<int64_t> external_memory{0};
  size_t external_reported = 0;

  FatalErrorCallback fatal_handler = nullptr;
  OOMErrorCallback oom_handler = nullptr;

  // The heap profiler (heap_profiler.cc).
  std::vector<std::pair<HeapProfiler::BuildEmbedderGraphCallback, void*>>
      embedder_graph_callbacks;
  bool tracking_heap_objects = false;
  std::vector<HeapSnapshot*> heap_snapshots;

  // The stack sampler (sampler.cc) and its request for a sample.
  struct Sampler* sampler = nullptr;
  std::atomic<bool> sample_pending{false};

  int contexts_disposed = 0;
  size_t peak_malloced = 0;
  // The engine's memory-info object, made once outside any collection:
  // reading its malloc figure then allocates nothing, so it is also read
  // where a collection ends. Until it exists the last figure read stands.
  std::unique_ptr<JS::PersistentRootedObject> memory_info;
  int in_gc_callbacks = 0;
  size_t last_malloced = 0;
};

// The services of `iso`, or null once the isolate is being disposed.
// Safe from any thread.
IsolateServices* FindServices(IsolateImpl* iso);

// heap.cc: callbacks set on the JSContext when the isolate is made, and
// removed when it goes away.
void InstallHeapServices(IsolateImpl* iso, IsolateServices* services);
void UninstallHeapServices(IsolateImpl* iso, IsolateServices* services);
// Work that another thread asked the isolate's thread to do.
void RunPendingHeapWork(IsolateImpl* iso, IsolateServices* services);

// heap_profiler.cc: the isolate's snapshots stay valid once it is gone.
void ForgetHeapSnapshots(IsolateServices* services);

// flags.cc: what flags change on each new JSContext.
void ApplyIsolateFlags(JSContext* cx);
bool TraceGcEnabled();

}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_ISOLATE_SERVICES_H_
