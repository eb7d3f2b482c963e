// The isolate's heap services: collections on request, GC prologue and
// epilogue callbacks, heap statistics, external memory, the heap limit,
// and the fatal error and out-of-memory handlers.
#include <js/GCAPI.h>
#include <js/MemoryCallbacks.h>
#include <js/MemoryFunctions.h>
#include <js/MemoryMetrics.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <js/Date.h>

#include "api.h"
#include "isolate_services.h"
#include "v8-platform.h"

namespace v8 {
namespace internal {
namespace {

FatalErrorCallback g_fatal_handler = nullptr;
thread_local bool t_in_fatal_handler = false;

uint32_t Param(JSContext* cx, JSGCParamKey key) {
  return JS_GetGCParameter(cx, key);
}

const char* const kSpaceNames[] = {
    "read_only_space",  "old_space",
    "code_space",       "map_space",
    "large_object_space", "code_large_object_space",
    "new_space",        "new_large_object_space",
};
constexpr size_t kSpaceCount = sizeof(kSpaceNames) / sizeof(kSpaceNames[0]);
constexpr size_t kOldSpace = 1;
constexpr size_t kLargeObjectSpace = 4;
constexpr size_t kNewSpace = 6;

// SpiderMonkey's count of malloc memory owned by GC things (elements,
// slots, string characters), which it only publishes through its
// memory-info object.
size_t MallocBytes(IsolateImpl* iso, IsolateServices* services) {
  JSContext* cx = iso->cx();
  if (iso->first_global() == nullptr || JS::RuntimeHeapIsBusy()) {
    return services->last_malloced;
  }
  if (services->memory_info == nullptr) {
    // Making it allocates, which a GC callback must not do.
    if (services->in_gc_callbacks > 0 || services->in_major_gc ||
        services->in_near_heap_limit_callback) {
      return services->last_malloced;
    }
    JS::RootedObject global(cx, iso->first_global());
    JSAutoRealm ar(cx, global);
    JSObject* info = js::gc::NewMemoryInfoObject(cx);
    if (info == nullptr) {
      JS_ClearPendingException(cx);
      return services->last_malloced;
    }
    services->memory_info =
        std::make_unique<JS::PersistentRootedObject>(cx, info);
  }
  JS::AutoSaveExceptionState saved(cx);
  JS::RootedObject info(cx, *services->memory_info);
  JSAutoRealm ar(cx, info);
  JS::RootedValue bytes(cx);
  if (!JS_GetProperty(cx, info, "mallocBytes", &bytes)) {
    JS_ClearPendingException(cx);
    return services->last_malloced;
  }
  if (bytes.isNumber()) {
    services->last_malloced = static_cast<size_t>(bytes.toNumber());
  }
  return services->last_malloced;
}

// What counts against the heap limit: the GC heap and the malloc'd data
// of its cells, which V8 keeps on its heap and SpiderMonkey's own limit
// (on the GC heap alone) leaves out.
size_t HeapUsed(IsolateImpl* iso, IsolateServices* services) {
  return Param(iso->cx(), JSGC_BYTES) + MallocBytes(iso, services);
}

// A runtime's own start holds about 2.5 MB this way: limits below this
// are counted from it, so that the smallest workers still run (the GC heap
// keeps the given limit).
constexpr size_t kSmallestCountedLimit = 8 * 1024 * 1024;
// SpiderMonkey's default, no limit at all.
constexpr size_t kNoHeapLimit = 0xffffffffu;

// Tells SpiderMonkey's collection heuristics about the embedder's external
// memory, as memory held by the isolate's first global (which lives as
// long as the isolate). Not possible during a collection; then later.
void SyncExternalMemory(IsolateImpl* iso, IsolateServices* services) {
  if (std::this_thread::get_id() != iso->owner_thread() ||
      JS::RuntimeHeapIsBusy() || iso->first_global() == nullptr) {
    return;
  }
  int64_t external = services->external_memory.load();
  size_t target = external > 0 ? static_cast<size_t>(external) : 0;
  size_t& reported = services->external_reported;
  if (target > reported) {
    JS::AddAssociatedMemory(iso->first_global(), target - reported,
                            JS::MemoryUse::Embedding1);
  } else if (target < reported) {
    JS::RemoveAssociatedMemory(iso->first_global(), reported - target,
                               JS::MemoryUse::Embedding1);
  }
  reported = target;
}

void SetHeapLimit(JSContext* cx, size_t bytes) {
  uint32_t limit = bytes > 0xffffffffu ? 0xffffffffu
                                       : static_cast<uint32_t>(bytes);
  JS_SetGCParameter(cx, JSGC_MAX_BYTES, limit);
}

[[noreturn]] void OutOfMemory(IsolateImpl* iso, const char* location,
                              bool is_heap_oom);

// Near the limit after a full collection, the embedder may raise it; a
// heap still over it is out of memory, as in V8. "Near" is V8's: the heap
// cannot grow, here within a sixteenth of the limit (SpiderMonkey's own
// limit stops the GC heap just short of it). The check runs after each
// full collection (SpiderMonkey has no earlier hook): that includes the
// last-ditch collection before an allocation fails, so a raised limit
// still saves that allocation, and the collections that malloc growth
// starts, which SpiderMonkey keeps below the limit.
void CheckHeapLimit(IsolateImpl* iso, IsolateServices* services) {
  JSContext* cx = iso->cx();
  size_t limit = Param(cx, JSGC_MAX_BYTES);
  if (services->in_near_heap_limit_callback) return;
  size_t used = HeapUsed(iso, services);
  size_t counted = std::max(limit, kSmallestCountedLimit);
  bool raised = false;
  if (!services->near_heap_limit.empty() && used >= counted - counted / 16) {
    auto [callback, data] = services->near_heap_limit.back();
    services->in_near_heap_limit_callback = true;
    size_t new_limit = callback(data, limit, services->initial_heap_limit);
    services->in_near_heap_limit_callback = false;
    if (new_limit > limit) {
      SetHeapLimit(cx, new_limit);
      limit = Param(cx, JSGC_MAX_BYTES);
      raised = true;
    }
  }
  // Malloc'd data grows between collections, past a raised limit too: an
  // embedder that raised it (to stop a script, or to take a snapshot) has
  // the next collection to do so.
  if (!raised && limit < kNoHeapLimit && used > counted) {
    OutOfMemory(iso, "Reached heap limit", true);
  }
  size_t initial = services->initial_heap_limit;
  if (services->restore_threshold > 0 && limit > initial &&
      used < static_cast<size_t>(initial * services->restore_threshold)) {
    SetHeapLimit(cx, initial);
  }
}

void InvokeGCCallbacks(IsolateImpl* iso, IsolateServices* services,
                       std::vector<IsolateServices::GCCallbackEntry> callbacks,
                       GCType type, GCCallbackFlags flags) {
  if (callbacks.empty()) return;
  HandleScope scope(iso->api());
  ++services->in_gc_callbacks;
  for (const auto& entry : callbacks) {
    if ((entry.filter & type) == 0) continue;
    if (entry.with_data != nullptr) {
      entry.with_data(iso->api(), type, flags, entry.data);
    } else {
      entry.plain(iso->api(), type, flags);
    }
  }
  --services->in_gc_callbacks;
}

void OnNurseryCollection(JSContext* cx, JS::GCNurseryProgress progress,
                         JS::GCReason) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  IsolateServices* services = FindServices(iso);
  // The nursery emptied as part of a full collection is not a collection
  // of its own for the embedder.
  if (services == nullptr || services->in_major_gc) return;
  if (progress == JS::GCNurseryProgress::GC_NURSERY_COLLECTION_START) {
    OnGCBegin(iso, true);
  } else {
    OnGCEnd(iso, true);
  }
}

[[noreturn]] void OutOfMemory(IsolateImpl* iso, const char* location,
                              bool is_heap_oom) {
  IsolateServices* services = FindServices(iso);
  const char* message = is_heap_oom
                            ? "Allocation failed - JavaScript heap out of memory"
                            : "Allocation failed - process out of memory";
  OOMErrorCallback oom = services != nullptr ? services->oom_handler : nullptr;
  if (oom != nullptr) {
    oom(location, is_heap_oom);
  } else if (!CallFatalErrorHandler(location, message)) {
    std::fprintf(stderr, "FATAL ERROR: %s %s\n", location, message);
  }
  std::fflush(stderr);
  // As in V8, running out of memory is the end of the process.
  std::abort();
}

void OnOutOfMemory(JSContext* cx, void*) {
  size_t used = Param(cx, JSGC_BYTES);
  size_t limit = Param(cx, JSGC_MAX_BYTES);
  bool at_limit = used >= limit / 10 * 9;
  OutOfMemory(IsolateImpl::FromCx(cx),
              at_limit ? "Reached heap limit" : "SpiderMonkey allocation",
              at_limit);
}

void ApplyMemoryPressure(IsolateImpl* iso, IsolateServices* services,
                         MemoryPressureLevel level) {
  JSContext* cx = iso->cx();
  if (JS::RuntimeHeapIsBusy()) return;
  JS::SetLowMemoryState(cx, level != MemoryPressureLevel::kNone);
  if (level == MemoryPressureLevel::kCritical) {
    services->requested_flags = kGCCallbackFlagCollectAllAvailableGarbage;
    iso->CollectAllGarbage(true);
    services->requested_flags = kNoGCCallbackFlags;
  } else if (level == MemoryPressureLevel::kModerate) {
    JS_MaybeGC(cx);
  }
}

class MemoryPressureTask final : public Task {
 public:
  explicit MemoryPressureTask(IsolateImpl* iso) : iso_(iso) {}
  void Run() override {
    IsolateServices* services = FindServices(iso_);
    if (services != nullptr) RunPendingHeapWork(iso_, services);
  }

 private:
  IsolateImpl* iso_;
};

// A nursery collection. SpiderMonkey's public API has no call for one, but
// switching nursery strings on (they are on by default, so this changes
// nothing) empties the nursery first.
void CollectNursery(JSContext* cx) { JS::EnableNurseryStrings(cx); }

}  // namespace

void InstallHeapServices(IsolateImpl* iso, IsolateServices* services) {
  JSContext* cx = iso->cx();
  JS::SetGCNurseryCollectionCallback(cx, OnNurseryCollection);
  JS::SetOutOfMemoryCallback(cx, OnOutOfMemory, nullptr);
  services->initial_heap_limit = Param(cx, JSGC_MAX_BYTES);
}

void UninstallHeapServices(IsolateImpl* iso, IsolateServices* services) {
  JSContext* cx = iso->cx();
  JS::SetGCNurseryCollectionCallback(cx, nullptr);
  JS::SetOutOfMemoryCallback(cx, nullptr, nullptr);
  services->external_memory = 0;
  SyncExternalMemory(iso, services);
  services->memory_info.reset();
  ForgetHeapSnapshots(services);
}

void RunPendingHeapWork(IsolateImpl* iso, IsolateServices* services) {
  int level = services->pending_pressure.exchange(-1);
  if (level >= 0) {
    ApplyMemoryPressure(iso, services, static_cast<MemoryPressureLevel>(level));
  }
  SyncExternalMemory(iso, services);
}

void OnGCBegin(IsolateImpl* iso, bool minor) {
  IsolateServices* services = FindServices(iso);
  if (services == nullptr) return;
  if (!minor) services->in_major_gc = true;
  services->current_flags = services->requested_flags;
  services->gc_start = std::chrono::steady_clock::now();
  services->gc_start_bytes = Param(iso->cx(), JSGC_BYTES);
  InvokeGCCallbacks(iso, services, services->prologue,
                    minor ? kGCTypeScavenge : kGCTypeMarkSweepCompact,
                    services->current_flags);
}

void OnGCEnd(IsolateImpl* iso, bool minor) {
  IsolateServices* services = FindServices(iso);
  if (services == nullptr) return;
  InvokeGCCallbacks(iso, services, services->epilogue,
                    minor ? kGCTypeScavenge : kGCTypeMarkSweepCompact,
                    services->current_flags);
  if (TraceGcEnabled()) {
    using namespace std::chrono;
    auto now = steady_clock::now();
    double since_start =
        duration<double, std::milli>(now - services->created).count();
    double took = duration<double, std::milli>(now - services->gc_start).count();
    double before = services->gc_start_bytes / 1048576.0;
    double after = Param(iso->cx(), JSGC_BYTES) / 1048576.0;
    std::fprintf(stdout, "[%d:%p] %8.0f ms: %s %.1f -> %.1f MB, %.1f ms\n",
                 static_cast<int>(getpid()), static_cast<void*>(iso->api()),
                 since_start, minor ? "Scavenge" : "Mark-Compact", before,
                 after, took);
    std::fflush(stdout);
  }
  if (!minor) {
    services->in_major_gc = false;
    services->contexts_disposed = 0;
    CheckHeapLimit(iso, services);
  }
}

bool CallFatalErrorHandler(const char* location, const char* message) {
  if (t_in_fatal_handler) return false;
  FatalErrorCallback handler = nullptr;
  if (IsolateImpl* iso = IsolateImpl::Current()) {
    if (IsolateServices* services = FindServices(iso)) {
      handler = services->fatal_handler;
    }
  }
  if (handler == nullptr) handler = g_fatal_handler;
  if (handler == nullptr) return false;
  // A handler that fails again falls back to the plain report. The handler
  // may also leave by a C++ exception (see NativeCallbackAbort).
  struct InHandler {
    InHandler() { t_in_fatal_handler = true; }
    ~InHandler() { t_in_fatal_handler = false; }
  } in_handler;
  handler(location, message);
  return true;
}

}  // namespace internal

using internal::IsolateImpl;
using internal::IsolateServices;

namespace {

IsolateServices* Services(Isolate* isolate, const char* where) {
  IsolateServices* services =
      internal::FindServices(IsolateImpl::From(isolate));
  if (services == nullptr) internal::Fatal(where, "the isolate is disposed");
  return services;
}

void RemoveGCCallback(std::vector<IsolateServices::GCCallbackEntry>* list,
                      Isolate::GCCallback plain,
                      Isolate::GCCallbackWithData with_data, void* data) {
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (it->plain == plain && it->with_data == with_data && it->data == data) {
      list->erase(it);
      return;
    }
  }
}

}  // namespace

void V8::SetFatalErrorHandler(FatalErrorCallback that) {
  internal::g_fatal_handler = that;
}

void Isolate::SetFatalErrorHandler(FatalErrorCallback that) {
  Services(this, "v8::Isolate::SetFatalErrorHandler()")->fatal_handler = that;
}

void Isolate::SetOOMErrorHandler(OOMErrorCallback that) {
  Services(this, "v8::Isolate::SetOOMErrorHandler()")->oom_handler = that;
}

// ---------------------------------------------------------------------------
// Collections

void Isolate::RequestGarbageCollectionForTesting(GarbageCollectionType type) {
  IsolateImpl* iso = IsolateImpl::From(this);
  IsolateServices* services =
      Services(this, "v8::Isolate::RequestGarbageCollectionForTesting()");
  // Collections cannot start inside one (e.g. from a GC callback).
  if (JS::RuntimeHeapIsBusy()) return;
  services->requested_flags = kGCCallbackFlagForced;
  if (type == kMinorGarbageCollection) {
    internal::CollectNursery(iso->cx());
  } else {
    iso->CollectAllGarbage(true);
  }
  services->requested_flags = kNoGCCallbackFlags;
}

void Isolate::LowMemoryNotification() {
  IsolateImpl* iso = IsolateImpl::From(this);
  IsolateServices* services = Services(this, "v8::Isolate::LowMemoryNotification()");
  if (JS::RuntimeHeapIsBusy()) return;
  services->requested_flags = kGCCallbackFlagCollectAllAvailableGarbage;
  iso->CollectAllGarbage(true);
  services->requested_flags = kNoGCCallbackFlags;
}

void Isolate::DateTimeConfigurationChangeNotification(TimeZoneDetection) {
  // SpiderMonkey reads the zone again from the environment (TZ) either way.
  JS::ResetTimeZone();
}

void Isolate::MemoryPressureNotification(MemoryPressureLevel level) {
  IsolateImpl* iso = IsolateImpl::From(this);
  IsolateServices* services =
      Services(this, "v8::Isolate::MemoryPressureNotification()");
  if (std::this_thread::get_id() == iso->owner_thread()) {
    internal::ApplyMemoryPressure(iso, services, level);
    return;
  }
  // From another thread: at the isolate's next interrupt or foreground
  // task, whichever comes first.
  services->pending_pressure = static_cast<int>(level);
  services->interrupt_pending = true;
  JS_RequestInterruptCallback(iso->cx());
  if (Platform* platform = internal::CurrentPlatform()) {
    platform->GetForegroundTaskRunner(this)->PostTask(
        std::make_unique<internal::MemoryPressureTask>(iso));
  }
}

bool Isolate::IdleNotificationDeadline(double /*deadline_in_seconds*/) {
  IsolateImpl* iso = IsolateImpl::From(this);
  if (!JS::RuntimeHeapIsBusy()) JS_MaybeGC(iso->cx());
  return true;
}

int Isolate::ContextDisposedNotification(bool /*dependant_context*/) {
  IsolateServices* services =
      Services(this, "v8::Isolate::ContextDisposedNotification()");
  return ++services->contexts_disposed;
}

// Hints about the embedder's state that SpiderMonkey has no use for.
void Isolate::IsolateInForegroundNotification() {}
void Isolate::IsolateInBackgroundNotification() {}

// ---------------------------------------------------------------------------
// Statistics

void Isolate::GetHeapStatistics(HeapStatistics* stats) {
  IsolateImpl* iso = IsolateImpl::From(this);
  IsolateServices* services = Services(this, "v8::Isolate::GetHeapStatistics()");
  JSContext* cx = iso->cx();
  size_t chunk = internal::Param(cx, JSGC_CHUNK_BYTES);
  size_t chunks = internal::Param(cx, JSGC_TOTAL_CHUNKS);
  size_t unused_chunks = internal::Param(cx, JSGC_UNUSED_CHUNKS);
  size_t nursery = internal::Param(cx, JSGC_NURSERY_BYTES);
  size_t limit = internal::Param(cx, JSGC_MAX_BYTES);
  // Cells' malloc'd data is on the heap, as V8 keeps it there.
  size_t cell_data = internal::MallocBytes(iso, services);
  size_t used = internal::Param(cx, JSGC_BYTES) + cell_data;

  *stats = HeapStatistics();
  stats->total_heap_size_ = chunks * chunk + nursery + cell_data;
  stats->total_physical_size_ =
      (chunks > unused_chunks ? chunks - unused_chunks : 0) * chunk + nursery +
      cell_data;
  stats->used_heap_size_ = used;
  stats->heap_size_limit_ = limit;
  stats->total_available_size_ = limit > used ? limit - used : 0;
  stats->malloced_memory_ = cell_data;
  services->peak_malloced =
      std::max(services->peak_malloced, stats->malloced_memory_);
  stats->peak_malloced_memory_ = services->peak_malloced;
  int64_t external = services->external_memory.load();
  stats->external_memory_ = external > 0 ? static_cast<size_t>(external) : 0;
  // Every realm but the isolate's own hidden one is a context.
  size_t realms = JS::UserRealmCount(cx);
  stats->number_of_native_contexts_ =
      realms > 0 && iso->first_global() != nullptr ? realms - 1 : realms;
  stats->number_of_detached_contexts_ = 0;
  size_t handles = iso->globals().Count();
  size_t blocks = (handles + internal::GlobalTable::kBlockSize - 1) /
                  internal::GlobalTable::kBlockSize;
  stats->used_global_handles_size_ = handles * sizeof(internal::GlobalNode);
  stats->total_global_handles_size_ = blocks *
                                      internal::GlobalTable::kBlockSize *
                                      sizeof(internal::GlobalNode);
}

size_t Isolate::NumberOfHeapSpaces() { return internal::kSpaceCount; }

// SpiderMonkey's heap has a nursery and a tenured heap; they are reported
// as new_space and old_space. It keeps no separate spaces for code or maps
// (shapes live with the other tenured things), so those are empty; the
// malloc'd data of cells (elements, slots, characters: what V8 keeps in
// its large-object space when big) is large_object_space. It does not
// publish how full the nursery is, only its capacity: new_space shows as
// empty.
bool Isolate::GetHeapSpaceStatistics(HeapSpaceStatistics* stats,
                                     size_t index) {
  if (index >= internal::kSpaceCount) return false;
  IsolateImpl* iso = IsolateImpl::From(this);
  JSContext* cx = iso->cx();
  // Read first: the first reading makes the object it is read from.
  IsolateServices* services = internal::FindServices(iso);
  size_t cell_data =
      services != nullptr ? internal::MallocBytes(iso, services) : 0;
  *stats = HeapSpaceStatistics();
  stats->space_name_ = internal::kSpaceNames[index];
  if (index == internal::kOldSpace) {
    size_t chunk = internal::Param(cx, JSGC_CHUNK_BYTES);
    size_t chunks = internal::Param(cx, JSGC_TOTAL_CHUNKS);
    size_t unused = internal::Param(cx, JSGC_UNUSED_CHUNKS);
    size_t used = internal::Param(cx, JSGC_BYTES);
    size_t size = (chunks > unused ? chunks - unused : 0) * chunk;
    if (size < used) size = used;
    stats->space_size_ = size;
    stats->physical_space_size_ = size;
    stats->space_used_size_ = used;
    stats->space_available_size_ = size - used;
  } else if (index == internal::kLargeObjectSpace) {
    stats->space_size_ = cell_data;
    stats->physical_space_size_ = cell_data;
    stats->space_used_size_ = cell_data;
  } else if (index == internal::kNewSpace) {
    size_t nursery = internal::Param(cx, JSGC_NURSERY_BYTES);
    stats->space_size_ = nursery;
    stats->physical_space_size_ = nursery;
    stats->space_available_size_ = nursery;
  }
  return true;
}

int64_t Isolate::AdjustAmountOfExternalAllocatedMemory(
    int64_t change_in_bytes) {
  IsolateImpl* iso = IsolateImpl::From(this);
  IsolateServices* services = internal::FindServices(iso);
  if (services == nullptr) return 0;
  int64_t total = services->external_memory += change_in_bytes;
  internal::SyncExternalMemory(iso, services);
  return total;
}

// ---------------------------------------------------------------------------
// GC callbacks

void Isolate::AddGCPrologueCallback(GCCallbackWithData callback, void* data,
                                    GCType gc_type_filter) {
  Services(this, "v8::Isolate::AddGCPrologueCallback()")
      ->prologue.push_back({nullptr, callback, data, gc_type_filter});
}

void Isolate::AddGCPrologueCallback(GCCallback callback,
                                    GCType gc_type_filter) {
  Services(this, "v8::Isolate::AddGCPrologueCallback()")
      ->prologue.push_back({callback, nullptr, nullptr, gc_type_filter});
}

void Isolate::RemoveGCPrologueCallback(GCCallbackWithData callback,
                                       void* data) {
  RemoveGCCallback(&Services(this, "v8::Isolate::RemoveGCPrologueCallback()")
                        ->prologue,
                   nullptr, callback, data);
}

void Isolate::RemoveGCPrologueCallback(GCCallback callback) {
  RemoveGCCallback(&Services(this, "v8::Isolate::RemoveGCPrologueCallback()")
                        ->prologue,
                   callback, nullptr, nullptr);
}

void Isolate::AddGCEpilogueCallback(GCCallbackWithData callback, void* data,
                                    GCType gc_type_filter) {
  Services(this, "v8::Isolate::AddGCEpilogueCallback()")
      ->epilogue.push_back({nullptr, callback, data, gc_type_filter});
}

void Isolate::AddGCEpilogueCallback(GCCallback callback,
                                    GCType gc_type_filter) {
  Services(this, "v8::Isolate::AddGCEpilogueCallback()")
      ->epilogue.push_back({callback, nullptr, nullptr, gc_type_filter});
}

void Isolate::RemoveGCEpilogueCallback(GCCallbackWithData callback,
                                       void* data) {
  RemoveGCCallback(&Services(this, "v8::Isolate::RemoveGCEpilogueCallback()")
                        ->epilogue,
                   nullptr, callback, data);
}

void Isolate::RemoveGCEpilogueCallback(GCCallback callback) {
  RemoveGCCallback(&Services(this, "v8::Isolate::RemoveGCEpilogueCallback()")
                        ->epilogue,
                   callback, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Heap limit

void Isolate::AddNearHeapLimitCallback(NearHeapLimitCallback callback,
                                       void* data) {
  Services(this, "v8::Isolate::AddNearHeapLimitCallback()")
      ->near_heap_limit.emplace_back(callback, data);
}

void Isolate::RemoveNearHeapLimitCallback(NearHeapLimitCallback callback,
                                          size_t heap_limit) {
  IsolateServices* services =
      Services(this, "v8::Isolate::RemoveNearHeapLimitCallback()");
  auto& list = services->near_heap_limit;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == callback) {
      list.erase(it);
      break;
    }
  }
  if (heap_limit != 0) {
    JSContext* cx = IsolateImpl::From(this)->cx();
    size_t used = internal::Param(cx, JSGC_BYTES);
    internal::SetHeapLimit(cx, std::max(heap_limit, used));
  }
}

void Isolate::AutomaticallyRestoreInitialHeapLimit(double threshold_percent) {
  Services(this, "v8::Isolate::AutomaticallyRestoreInitialHeapLimit()")
      ->restore_threshold = threshold_percent;
}

}  // namespace v8
