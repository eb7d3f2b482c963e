// ArrayBuffers, SharedArrayBuffers and their backing stores.
//
// Buffers the layer makes always get malloc'd (external) memory that the
// BackingStore owns; SpiderMonkey only holds a reference to the store and
// drops it from its free function. Buffers that scripts made keep their
// memory in SpiderMonkey: a store over one of them roots the buffer, and if
// the bytes sit inline in the buffer's GC cell (96 bytes or less), compacting
// collections are switched off while any such store or raw pointer is held,
// because SpiderMonkey 102 has no way to move those bytes out of the cell in
// place. Buffer objects are never in the nursery, so only compaction could
// move them.
#include <js/ArrayBuffer.h>
#include <js/ArrayBufferMaybeShared.h>
#include <js/Equality.h>
#include <js/ErrorReport.h>
#include <js/GCAPI.h>
#include <js/MemoryFunctions.h>
#include <js/SharedArrayBuffer.h>
#include <js/StructuredClone.h>
#include <js/Utility.h>
#include <js/WeakMapPtr.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "api.h"

namespace v8 {
namespace internal {

namespace {

// Largest GC cell an ArrayBuffer can have; inline bytes lie inside it.
constexpr uintptr_t kMaxBufferCellSize = 256;

// A handle for a fresh object. The value goes through a rooted cell because
// making the handle may collect (stress mode) and move the object.
template <class T>
Local<T> NewObjectLocal(IsolateImpl* iso, JSObject* obj) {
  JS::RootedValue value(iso->cx(), JS::ObjectValue(*obj));
  return iso->NewLocal<T>(value.get());
}

bool IsInlineData(JSObject* buffer, const void* data) {
  uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  uintptr_t p = reinterpret_cast<uintptr_t>(data);
  return p >= start && p < start + kMaxBufferCellSize;
}

// Which store, if any, holds the memory at an address. Layer-made buffers
// are found through it (SpiderMonkey does not hand back the free function's
// data), and repeated GetBackingStore() calls return the same store.
// Buffers of one isolate are found in its own StoreTable, which only its
// thread touches; shared memory is the same in every isolate, so its
// stores are in this process-wide registry.
struct RegistryEntry {
  std::weak_ptr<BackingStore> store;
  const BackingStore* raw;
};
std::mutex g_registry_mutex;
std::unordered_map<const void*, RegistryEntry>& Registry() {
  static auto* registry = new std::unordered_map<const void*, RegistryEntry>();
  return *registry;
}

std::shared_ptr<BackingStore> LookupStore(const void* key) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto it = Registry().find(key);
  if (it == Registry().end()) return nullptr;
  return it->second.store.lock();
}

// The stores of one isolate's buffers by the address of their memory:
// open addressing with linear probing, used on the isolate's thread only.
// A store that dies (on any thread) leaves its slot to be taken by the
// next insert that passes it, or dropped when the table grows; keys are
// never cleared, so a probe ends at the first slot without one.
class StoreTable {
 public:
  std::shared_ptr<BackingStore> Find(const void* key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Index(key);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (slot.key == nullptr) return nullptr;
      if (slot.key == key) return slot.store.lock();
    }
  }

  // Makes `store` the one found at `key` unless a live store already is.
  void Insert(const void* key, const std::shared_ptr<BackingStore>& store) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    Slot* free_slot = nullptr;
    size_t i = Index(key);
    for (;; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.key == nullptr) break;
      if (slot.key == key) {
        if (slot.store.expired()) slot.store = store;
        return;
      }
      if (free_slot == nullptr && slot.store.expired()) free_slot = &slot;
    }
    if (free_slot == nullptr) {
      free_slot = &slots_[i];
      ++used_;
    }
    free_slot->key = key;
    free_slot->store = store;
  }

 private:
  struct Slot {
    const void* key = nullptr;
    std::weak_ptr<BackingStore> store;
  };

  size_t Index(const void* key) const {
    uint64_t h = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> shift_);
  }

  // Keeps the live stores, in a table at most a quarter full.
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t live = 0;
    for (const Slot& slot : old) {
      if (slot.key != nullptr && !slot.store.expired()) ++live;
    }
    size_t size = 64;
    shift_ = 58;
    while (size < live * 4) {
      size *= 2;
      --shift_;
    }
    slots_.resize(size);
    used_ = 0;
    for (Slot& slot : old) {
      if (slot.key == nullptr || slot.store.expired()) continue;
      size_t i = Index(slot.key);
      while (slots_[i].key != nullptr) i = (i + 1) & (size - 1);
      slots_[i] = std::move(slot);
      ++used_;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;  // slots with a key
  int shift_ = 58;   // 64 - log2(size)
};

// Records bytes that scripts can see but SpiderMonkey does not count, so
// that they still drive collections; frees are reported from any thread.
struct ExternalAccounting {
  std::atomic<int64_t> freed{0};
};

}  // namespace

// A script-made buffer held by a backing store: rooted until the store goes.
struct PinRecord {
  JSObject* buffer;
  BackingStore* store;
  bool inline_data;
  // Memory the store took over from the buffer (on Detach, or when the
  // isolate went away first); freed with js_free with the store.
  void* owned = nullptr;
};

// The pins of one isolate. Shared with the stores so that a store released
// on another thread, or after the isolate is gone, can still let go. The
// mutex is recursive because SpiderMonkey calls made under it may collect,
// and collections trace the table.
struct PinTable {
  std::recursive_mutex mutex;
  std::vector<PinRecord*> records;
  std::atomic<int> inline_pins{0};
  bool isolate_alive = true;
  std::thread::id owner_thread;
  class BufferArea* area = nullptr;
};

struct BackingStoreState {
  enum Kind { kEmpty, kDeleter, kAllocator, kScriptBuffer, kShared };
  Kind kind = kEmpty;
  BackingStore::DeleterCallback deleter = nullptr;
  void* deleter_data = nullptr;
  ArrayBuffer::Allocator* allocator = nullptr;
  std::shared_ptr<PinTable> pins;
  PinRecord* pin = nullptr;
  // kShared: a serialized SharedArrayBuffer; it holds a reference on the
  // shared memory and can make a SharedArrayBuffer over it in any isolate.
  std::unique_ptr<JSStructuredCloneData> clone;
  std::mutex clone_mutex;
  const void* registry_key = nullptr;
  bool registered = false;
};

}  // namespace internal

// Engine-side access to a store's private fields.
struct BackingStoreAccess {
  static BackingStore* Make(void* data, size_t length, bool shared,
                            internal::BackingStoreState::Kind kind) {
    BackingStore* store = new BackingStore(data, length, shared);
    store->state_->kind = kind;
    return store;
  }
  static internal::BackingStoreState* State(const BackingStore* store) {
    return store->state_;
  }
  static void SetData(BackingStore* store, void* data, size_t length) {
    store->data_ = data;
    store->byte_length_ = length;
  }
  // The address SpiderMonkey gets for the store's memory; a store without
  // memory lends the address of its own state so that the key is unique.
  static void* Contents(const BackingStore* store) {
    return store->data_ != nullptr ? store->data_
                                   : static_cast<void*>(store->state_);
  }
  // Makes `store` the one found for its memory in the isolate of `area`,
  // unless another live store already is (two stores over the same memory).
  static void Register(internal::BufferArea* area,
                       const std::shared_ptr<BackingStore>& store);
  // The same for a store over shared memory, in every isolate.
  static void RegisterShared(const std::shared_ptr<BackingStore>& store) {
    internal::BackingStoreState* state = store->state_;
    const void* key = Contents(store.get());
    std::lock_guard<std::mutex> lock(internal::g_registry_mutex);
    if (state->registered) return;
    // One lookup: this runs for every buffer the layer makes.
    auto slot = internal::Registry().try_emplace(key);
    if (!slot.second && !slot.first->second.store.expired()) return;
    slot.first->second = {store, store.get()};
    state->registry_key = key;
    state->registered = true;
  }
};

namespace internal {

// Per-isolate state of this area of the layer.
class BufferArea {
 public:
  explicit BufferArea(IsolateImpl* iso);
  ~BufferArea();

  // Called on the isolate's thread outside collections: brings the
  // compaction switch and the memory accounting up to date.
  void Sync();
  void ApplyCompactionGate();

  // Keeps the inline bytes of `buffer` in place for as long as it lives.
  void PinForLifetime(JSObject* buffer, const void* data);
  PinRecord* AddPin(JSObject* buffer, BackingStore* store, bool inline_data);

  void AddExternalBytes(size_t bytes);

  StoreTable& stores() { return stores_; }

  JS::WeakMapPtr<JSObject*, JSObject*>& detach_keys() { return detach_keys_; }
  bool EnsureDetachKeys(JSContext* cx) {
    return detach_keys_.initialized() || detach_keys_.init(cx);
  }

  IsolateImpl* iso() const { return iso_; }
  const std::shared_ptr<PinTable>& pins() const { return pins_; }
  const std::shared_ptr<ExternalAccounting>& accounting() const {
    return accounting_;
  }

 private:
  static void FinalizeCallback(JS::GCContext* gcx, JSFinalizeStatus status,
                               void* data);
  static void WeakCallback(JSTracer* trc, void* data);
  void Trace(JSTracer* trc);

  IsolateImpl* iso_;
  std::shared_ptr<PinTable> pins_;
  bool compaction_off_ = false;
  // Buffers whose raw inline pointer native code took through Data().
  struct LifetimePin {
    JSObject* buffer;
    const void* data;
  };
  std::vector<LifetimePin> lifetime_pins_;
  std::unordered_set<const void*> lifetime_keys_;
  JS::WeakMapPtr<JSObject*, JSObject*> detach_keys_;
  std::shared_ptr<ExternalAccounting> accounting_;
  StoreTable stores_;
  int64_t accounted_bytes_ = 0;
  // External bytes handed to buffers since the last full collection, and
  // how many were live at its end: SpiderMonkey learns of freed external
  // memory only after its own next trigger has been set, so a stream of
  // short-lived buffers would otherwise grow the heap without bound.
  int64_t external_since_gc_ = 0;
  int64_t external_live_at_gc_ = 0;
  bool collecting_for_external_ = false;
  size_t tracer_id_ = 0;
};

}  // namespace internal

void BackingStoreAccess::Register(internal::BufferArea* area,
                                  const std::shared_ptr<BackingStore>& store) {
  area->stores().Insert(Contents(store.get()), store);
}

namespace internal {

namespace {

std::mutex g_areas_mutex;
std::unordered_map<IsolateImpl*, BufferArea*>& Areas() {
  static auto* areas = new std::unordered_map<IsolateImpl*, BufferArea*>();
  return *areas;
}
thread_local IsolateImpl* t_area_isolate = nullptr;
thread_local BufferArea* t_area = nullptr;

}  // namespace

BufferArea* AreaOf(IsolateImpl* iso) {
  if (V8_LIKELY(t_area_isolate == iso && t_area != nullptr)) return t_area;
  BufferArea* area;
  {
    std::lock_guard<std::mutex> lock(g_areas_mutex);
    auto it = Areas().find(iso);
    if (it != Areas().end()) {
      area = it->second;
    } else {
      area = new BufferArea(iso);
      Areas().emplace(iso, area);
      iso->dispose_hooks.push_back([iso] {
        BufferArea* dying;
        {
          std::lock_guard<std::mutex> lock(g_areas_mutex);
          auto found = Areas().find(iso);
          dying = found->second;
          Areas().erase(found);
        }
        if (t_area == dying) {
          t_area = nullptr;
          t_area_isolate = nullptr;
        }
        delete dying;
      });
    }
  }
  t_area_isolate = iso;
  t_area = area;
  return area;
}

BufferArea::BufferArea(IsolateImpl* iso)
    : iso_(iso),
      pins_(std::make_shared<PinTable>()),
      accounting_(std::make_shared<ExternalAccounting>()) {
  pins_->owner_thread = iso->owner_thread();
  pins_->area = this;
  tracer_id_ = iso->AddRootTracer([this](JSTracer* trc) { Trace(trc); });
  JS_AddFinalizeCallback(iso->cx(), FinalizeCallback, this);
  JS_AddWeakPointerZonesCallback(iso->cx(), WeakCallback, this);
}

BufferArea::~BufferArea() {
  JSContext* cx = iso_->cx();
  JS_RemoveFinalizeCallback(cx, FinalizeCallback);
  JS_RemoveWeakPointerZonesCallback(cx, WeakCallback);
  if (detach_keys_.initialized()) detach_keys_.destroy();
  lifetime_pins_.clear();
  lifetime_keys_.clear();

  // Stores may outlive the isolate, as in V8: they take the memory over.
  std::lock_guard<std::recursive_mutex> lock(pins_->mutex);
  for (PinRecord* rec : pins_->records) {
    if (rec->owned != nullptr) continue;
    JS::RootedObject buffer(cx, rec->buffer);
    if (JS::IsDetachedArrayBufferObject(buffer)) continue;
    JSAutoRealm ar(cx, buffer);
    void* stolen = JS::StealArrayBufferContents(cx, buffer);
    if (stolen == nullptr) {
      JS_ClearPendingException(cx);
      continue;
    }
    // Inline bytes come back as a copy: the store's address changes here,
    // the one place it does, as the cell that held them is about to go.
    BackingStoreAccess::SetData(rec->store, stolen, rec->store->ByteLength());
    rec->owned = stolen;
  }
  pins_->isolate_alive = false;
  pins_->area = nullptr;
  iso_->RemoveRootTracer(tracer_id_);
}

void BufferArea::Trace(JSTracer* trc) {
  {
    std::lock_guard<std::recursive_mutex> lock(pins_->mutex);
    for (PinRecord* rec : pins_->records) {
      JS::TraceRoot(trc, &rec->buffer, "backing store buffer");
    }
  }
  if (detach_keys_.initialized()) detach_keys_.trace(trc);
}

void BufferArea::WeakCallback(JSTracer* trc, void* data) {
  BufferArea* self = static_cast<BufferArea*>(data);
  auto& pins = self->lifetime_pins_;
  for (size_t i = 0; i < pins.size();) {
    if (JS_UpdateWeakPointerAfterGCUnbarriered(trc, &pins[i].buffer)) {
      ++i;
      continue;
    }
    self->lifetime_keys_.erase(pins[i].data);
    pins[i] = pins.back();
    pins.pop_back();
  }
}

void BufferArea::FinalizeCallback(JS::GCContext*, JSFinalizeStatus status,
                                  void* data) {
  // The switch only takes effect from the next collection, which is what
  // releasing a pin needs; pins are only ever added outside collections.
  if (status == JSFINALIZE_COLLECTION_END) {
    auto* area = static_cast<BufferArea*>(data);
    area->ApplyCompactionGate();
    area->external_since_gc_ = 0;
    area->external_live_at_gc_ =
        area->accounted_bytes_ - area->accounting_->freed.load();
  }
}

void BufferArea::ApplyCompactionGate() {
  bool want_off = pins_->inline_pins.load() > 0 || !lifetime_pins_.empty();
  if (want_off == compaction_off_) return;
  compaction_off_ = want_off;
  JS_SetGCParameter(iso_->cx(), JSGC_COMPACTING_ENABLED, want_off ? 0 : 1);
}

void BufferArea::Sync() {
  ApplyCompactionGate();
  int64_t freed = accounting_->freed.exchange(0);
  if (freed == 0) return;
  freed = std::min(freed, accounted_bytes_);
  JSObject* cell = iso_->first_global();
  if (freed > 0 && cell != nullptr) {
    JS::RemoveAssociatedMemory(cell, static_cast<size_t>(freed),
                               JS::MemoryUse::Embedding1);
    accounted_bytes_ -= freed;
  }
  // Buffers a collection found dead are often finalized on a helper thread
  // after the collection has ended, so the count taken at its end may still
  // hold them; as their frees come in, what is accounted bounds what was
  // live. Left as counted, each collection's garbage would raise the next
  // trigger, and a long stream's garbage would grow without bound.
  external_live_at_gc_ = std::min(external_live_at_gc_, accounted_bytes_);
}

void BufferArea::AddExternalBytes(size_t bytes) {
  // All contexts of an isolate share one zone, which the first global
  // (rooted by the isolate) stands for.
  JSObject* cell = iso_->first_global();
  if (cell == nullptr || bytes == 0) return;
  JS::AddAssociatedMemory(cell, bytes, JS::MemoryUse::Embedding1);
  accounted_bytes_ += static_cast<int64_t>(bytes);
  // A full collection once as many external bytes were handed out as were
  // live after the last one (at least kExternalStep): garbage buffers are
  // then bounded by the live ones, as with a growing heap.
  constexpr int64_t kExternalStep = 32 << 20;
  external_since_gc_ += static_cast<int64_t>(bytes);
  if (external_since_gc_ < std::max(kExternalStep, external_live_at_gc_) ||
      collecting_for_external_ || JS::RuntimeHeapIsBusy()) {
    return;
  }
  collecting_for_external_ = true;
  JSContext* cx = iso_->cx();
  // Run from outside any script, the collection would drop all JIT code,
  // and a stream would re-warm its whole path after each one: the realm
  // moving the buffers keeps its code.
  if (JSObject* global = JS::CurrentGlobalOrNull(cx))
    js::NotifyAnimationActivity(global);
  JS::PrepareForFullGC(cx);
  JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::TOO_MUCH_MALLOC);
  collecting_for_external_ = false;
  Sync();
}

void BufferArea::PinForLifetime(JSObject* buffer, const void* data) {
  if (!lifetime_keys_.insert(data).second) return;
  lifetime_pins_.push_back({buffer, data});
  ApplyCompactionGate();
}

PinRecord* BufferArea::AddPin(JSObject* buffer, BackingStore* store,
                              bool inline_data) {
  PinRecord* rec = new PinRecord{buffer, store, inline_data};
  {
    std::lock_guard<std::recursive_mutex> lock(pins_->mutex);
    pins_->records.push_back(rec);
    if (inline_data) pins_->inline_pins++;
  }
  ApplyCompactionGate();
  return rec;
}

namespace {

void ReleasePin(const std::shared_ptr<PinTable>& table, PinRecord* rec) {
  bool sync = false;
  {
    std::lock_guard<std::recursive_mutex> lock(table->mutex);
    auto& records = table->records;
    records.erase(std::find(records.begin(), records.end(), rec));
    if (rec->inline_data && table->isolate_alive) table->inline_pins--;
    sync = table->isolate_alive &&
           std::this_thread::get_id() == table->owner_thread &&
           !JS::RuntimeHeapIsBusy();
    if (sync) table->area->ApplyCompactionGate();
  }
  js_free(rec->owned);
  delete rec;
}

}  // namespace
}  // namespace internal

// ---------------------------------------------------------------------------
// BackingStore

using internal::BackingStoreState;
using internal::IsolateImpl;

BackingStore::BackingStore(void* data, size_t byte_length, bool is_shared)
    : data_(data),
      byte_length_(byte_length),
      is_shared_(is_shared),
      state_(new BackingStoreState()) {}

BackingStore::~BackingStore() {
  BackingStoreState* state = state_;
  if (state->registered) {
    std::lock_guard<std::mutex> lock(internal::g_registry_mutex);
    auto& registry = internal::Registry();
    auto it = registry.find(state->registry_key);
    if (it != registry.end() && it->second.raw == this) registry.erase(it);
  }
  switch (state->kind) {
    case BackingStoreState::kEmpty:
      break;
    case BackingStoreState::kDeleter:
      state->deleter(data_, byte_length_, state->deleter_data);
      break;
    case BackingStoreState::kAllocator:
      if (data_ != nullptr) state->allocator->Free(data_, byte_length_);
      break;
    case BackingStoreState::kScriptBuffer:
      internal::ReleasePin(state->pins, state->pin);
      break;
    case BackingStoreState::kShared:
      // Dropping the serialized buffer drops its reference on the memory.
      state->clone.reset();
      break;
  }
  delete state;
}

void BackingStore::EmptyDeleter(void*, size_t, void*) {}

std::unique_ptr<BackingStore> BackingStore::Reallocate(
    Isolate*, std::unique_ptr<BackingStore> backing_store,
    size_t byte_length) {
  BackingStoreState* state = BackingStoreAccess::State(backing_store.get());
  if (state->kind != BackingStoreState::kAllocator) {
    internal::Fatal("v8::BackingStore::Reallocate",
                    "only stores from ArrayBuffer::NewBackingStore(isolate, "
                    "length) can be reallocated");
  }
  ArrayBuffer::Allocator* allocator = state->allocator;
  void* old_data = backing_store->Data();
  size_t old_length = backing_store->ByteLength();
  void* data = nullptr;
  if (byte_length == 0) {
    if (old_data != nullptr) allocator->Free(old_data, old_length);
  } else if (old_data == nullptr) {
    data = allocator->Allocate(byte_length);
  } else {
    data = allocator->Reallocate(old_data, old_length, byte_length);
  }
  if (byte_length != 0 && data == nullptr) {
    internal::Fatal("v8::BackingStore::Reallocate", "out of memory");
  }
  BackingStoreAccess::SetData(backing_store.get(), data, byte_length);
  return backing_store;
}

// ---------------------------------------------------------------------------
// Allocator

void* ArrayBuffer::Allocator::Reallocate(void* data, size_t old_length,
                                         size_t new_length) {
  if (old_length == new_length) return data;
  void* fresh = AllocateUninitialized(new_length);
  if (fresh == nullptr) return nullptr;
  size_t kept = std::min(old_length, new_length);
  memcpy(fresh, data, kept);
  if (new_length > kept) {
    memset(static_cast<uint8_t*>(fresh) + kept, 0, new_length - kept);
  }
  Free(data, old_length);
  return fresh;
}

namespace {

class DefaultAllocator : public ArrayBuffer::Allocator {
 public:
  void* Allocate(size_t length) override { return calloc(length ? length : 1, 1); }
  void* AllocateUninitialized(size_t length) override {
    return malloc(length ? length : 1);
  }
  void Free(void* data, size_t) override { free(data); }
  void* Reallocate(void* data, size_t old_length, size_t new_length) override {
    void* fresh = realloc(data, new_length ? new_length : 1);
    if (fresh != nullptr && new_length > old_length) {
      memset(static_cast<uint8_t*>(fresh) + old_length, 0,
             new_length - old_length);
    }
    return fresh;
  }
};

// SpiderMonkey's free function for layer-made buffers: drops the buffer's
// reference on its store (on whatever thread finalizes or detaches it).
struct ExternalHolder {
  std::shared_ptr<BackingStore> store;
  std::shared_ptr<internal::ExternalAccounting> accounting;
  size_t accounted;
};

void FreeExternal(void*, void* data) {
  ExternalHolder* holder = static_cast<ExternalHolder*>(data);
  if (holder->accounted != 0) {
    holder->accounting->freed += static_cast<int64_t>(holder->accounted);
  }
  delete holder;
}


}  // namespace

ArrayBuffer::Allocator* ArrayBuffer::Allocator::NewDefaultAllocator() {
  return new DefaultAllocator();
}

// ---------------------------------------------------------------------------
// ArrayBuffer

std::unique_ptr<BackingStore> ArrayBuffer::NewBackingStore(Isolate* isolate,
                                                           size_t byte_length) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  Allocator* allocator = iso->allocator();
  if (allocator == nullptr) {
    internal::Fatal("v8::ArrayBuffer::NewBackingStore",
                    "the isolate has no array buffer allocator");
  }
  void* data = nullptr;
  if (byte_length != 0) {
    data = allocator->Allocate(byte_length);
    if (data == nullptr) {
      internal::Fatal("v8::ArrayBuffer::NewBackingStore",
                      "Could not allocate ArrayBuffer backing store");
    }
  }
  BackingStore* store = BackingStoreAccess::Make(
      data, byte_length, false, BackingStoreState::kAllocator);
  BackingStoreAccess::State(store)->allocator = allocator;
  return std::unique_ptr<BackingStore>(store);
}

std::unique_ptr<BackingStore> ArrayBuffer::NewBackingStore(
    void* data, size_t byte_length, BackingStore::DeleterCallback deleter,
    void* deleter_data) {
  BackingStore* store = BackingStoreAccess::Make(
      data, byte_length, false, BackingStoreState::kDeleter);
  BackingStoreState* state = BackingStoreAccess::State(store);
  state->deleter = deleter != nullptr ? deleter : BackingStore::EmptyDeleter;
  state->deleter_data = deleter_data;
  return std::unique_ptr<BackingStore>(store);
}

Local<ArrayBuffer> ArrayBuffer::New(Isolate* isolate, size_t byte_length) {
  internal::CurrentCxInRealm("v8::ArrayBuffer::New");
  std::shared_ptr<BackingStore> store = NewBackingStore(isolate, byte_length);
  return New(isolate, std::move(store));
}

Local<ArrayBuffer> ArrayBuffer::New(
    Isolate* isolate, std::shared_ptr<BackingStore> backing_store) {
  JSContext* cx = internal::CurrentCxInRealm("v8::ArrayBuffer::New");
  IsolateImpl* iso = IsolateImpl::From(isolate);
  if (backing_store == nullptr) {
    internal::Fatal("v8::ArrayBuffer::New", "no backing store");
  }
  if (backing_store->IsShared()) {
    internal::Fatal("v8::ArrayBuffer::New",
                    "a shared backing store needs a SharedArrayBuffer");
  }
  internal::BufferArea* area = internal::AreaOf(iso);
  area->Sync();
  size_t length = backing_store->ByteLength();
  void* contents = BackingStoreAccess::Contents(backing_store.get());
  BackingStoreAccess::Register(area, backing_store);
  auto* holder = new ExternalHolder{backing_store, area->accounting(), length};
  JS::RootedObject buffer(cx, JS::NewExternalArrayBuffer(
                                  cx, length, contents, FreeExternal, holder));
  if (buffer == nullptr) {
    delete holder;
    JS_ClearPendingException(cx);
    internal::Fatal("v8::ArrayBuffer::New",
                    "could not make an ArrayBuffer of that length");
  }
  area->AddExternalBytes(length);
  return internal::NewObjectLocal<ArrayBuffer>(iso, buffer);
}

// The buffer of a view over shared memory comes back as an ArrayBuffer
// handle (as in V8); such handles answer as the SharedArrayBuffer they are.
namespace {
bool IsShared(const ArrayBuffer* buffer) {
  return JS::IsSharedArrayBufferObject(internal::ObjectOf(buffer));
}
SharedArrayBuffer* AsShared(const ArrayBuffer* buffer) {
  return reinterpret_cast<SharedArrayBuffer*>(const_cast<ArrayBuffer*>(buffer));
}
}  // namespace

size_t ArrayBuffer::ByteLength() const {
  if (IsShared(this)) return AsShared(this)->ByteLength();
  return JS::GetArrayBufferByteLength(internal::ObjectOf(this));
}

void* ArrayBuffer::Data() const {
  if (IsShared(this)) return AsShared(this)->Data();
  JSObject* buffer = internal::ObjectOf(this);
  size_t length;
  bool shared;
  uint8_t* data;
  JS::GetArrayBufferLengthAndData(buffer, &length, &shared, &data);
  if (length == 0) return nullptr;
  if (internal::IsInlineData(buffer, data)) {
    internal::AreaOf(internal::CurrentIsolate())->PinForLifetime(buffer, data);
  }
  return data;
}

std::shared_ptr<BackingStore> ArrayBuffer::GetBackingStore() {
  if (IsShared(this)) return AsShared(this)->GetBackingStore();
  IsolateImpl* iso = internal::CurrentIsolate();
  internal::BufferArea* area = internal::AreaOf(iso);
  JSObject* buffer = internal::ObjectOf(this);
  size_t length;
  bool shared;
  uint8_t* data;
  JS::GetArrayBufferLengthAndData(buffer, &length, &shared, &data);
  if (data != nullptr) {
    if (std::shared_ptr<BackingStore> found = area->stores().Find(data)) {
      return found;
    }
  }
  if (length == 0 || data == nullptr) {
    return std::shared_ptr<BackingStore>(BackingStoreAccess::Make(
        nullptr, 0, false, BackingStoreState::kEmpty));
  }
  // A buffer a script made: the store keeps it alive and its bytes put.
  std::shared_ptr<BackingStore> store(BackingStoreAccess::Make(
      data, length, false, BackingStoreState::kScriptBuffer));
  BackingStoreState* state = BackingStoreAccess::State(store.get());
  state->pins = area->pins();
  state->pin = area->AddPin(buffer, store.get(),
                            internal::IsInlineData(buffer, data));
  BackingStoreAccess::Register(area, store);
  return store;
}

bool ArrayBuffer::WasDetached() const {
  return JS::IsDetachedArrayBufferObject(internal::ObjectOf(this));
}

bool ArrayBuffer::IsDetachable() const {
  if (IsShared(this)) return false;
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject buffer(cx, internal::ObjectOf(this));
  // Buffers of wasm memories carry a detach key that nothing can match.
  bool keyed = false;
  if (!JS::HasDefinedArrayBufferDetachKey(cx, buffer, &keyed)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return !keyed;
}

namespace {

const JSErrorFormatString kDetachKeyMismatch = {
    "ArrayBufferDetachKeyDoesntMatch",
    "Provided key doesn't match [[ArrayBufferDetachKey]]", 0, JSEXN_TYPEERR};

const JSErrorFormatString* BufferErrorMessage(void*, const unsigned) {
  return &kDetachKeyMismatch;
}

}  // namespace

void ArrayBuffer::SetDetachKey(Local<Value> key) {
  JSContext* cx = internal::CurrentCxInRealm("v8::ArrayBuffer::SetDetachKey");
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  internal::BufferArea* area = internal::AreaOf(iso);
  JS::RootedObject buffer(cx, internal::ObjectOf(this));
  JS::RootedValue value(cx, key.IsEmpty() ? JS::UndefinedValue()
                                          : internal::ValueOf(key));
  // The weak map holds objects; the key rides in a one-element array.
  JS::RootedValueArray<1> items(cx);
  items[0].set(value);
  JS::RootedObject box(cx, JS::NewArrayObject(cx, items));
  if (box == nullptr || !area->EnsureDetachKeys(cx) ||
      !area->detach_keys().put(cx, buffer, box)) {
    iso->ReportFailure();
  }
}

Maybe<bool> ArrayBuffer::Detach(Local<Value> key) {
  JSContext* cx = internal::CurrentCxInRealm("v8::ArrayBuffer::Detach");
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  if (!IsDetachable()) {
    internal::Fatal("v8::ArrayBuffer::Detach",
                    "Only detachable ArrayBuffers can be detached");
  }
  internal::BufferArea* area = internal::AreaOf(iso);
  area->Sync();
  JS::RootedObject buffer(cx, internal::ObjectOf(this));

  JS::RootedValue expected(cx, JS::UndefinedValue());
  if (area->detach_keys().initialized()) {
    JS::RootedObject box(cx, area->detach_keys().lookup(buffer));
    if (box != nullptr && !JS_GetElement(cx, box, 0, &expected)) {
      iso->ReportFailure();
      return Nothing<bool>();
    }
  }
  bool mismatch;
  if (key.IsEmpty()) {
    mismatch = !expected.isUndefined();
  } else {
    JS::RootedValue given(cx, internal::ValueOf(key));
    bool same = false;
    if (!JS::StrictlyEqual(cx, given, expected, &same)) {
      iso->ReportFailure();
      return Nothing<bool>();
    }
    mismatch = !same;
  }
  if (mismatch) {
    JS_ReportErrorNumberASCII(cx, BufferErrorMessage, nullptr, 0);
    iso->ReportFailure();
    return Nothing<bool>();
  }
  if (JS::IsDetachedArrayBufferObject(buffer)) return Just(true);

  // A store that holds a script-made buffer's malloc'd bytes takes them
  // over, so that they outlive the detach as V8's do; inline bytes stay in
  // the pinned cell, which the store keeps alive.
  size_t length;
  bool shared;
  uint8_t* data;
  JS::GetArrayBufferLengthAndData(buffer, &length, &shared, &data);
  std::shared_ptr<BackingStore> held =
      data != nullptr ? area->stores().Find(data) : nullptr;
  BackingStoreState* state =
      held ? BackingStoreAccess::State(held.get()) : nullptr;
  if (state != nullptr && state->kind == BackingStoreState::kScriptBuffer &&
      state->pin->buffer == buffer.get() && !state->pin->inline_data) {
    std::lock_guard<std::recursive_mutex> lock(state->pins->mutex);
    void* stolen = JS::StealArrayBufferContents(cx, buffer);
    if (stolen == nullptr) {
      iso->ReportFailure();
      return Nothing<bool>();
    }
    if (stolen != held->Data()) {
      internal::Fatal("v8::ArrayBuffer::Detach",
                      "the engine moved bytes a backing store holds");
    }
    state->pin->owned = stolen;
    return Just(true);
  }
  if (!JS::DetachArrayBuffer(cx, buffer)) {
    iso->ReportFailure();
    return Nothing<bool>();
  }
  return Just(true);
}

void ArrayBuffer::Detach() {
  if (Detach(Local<Value>()).IsNothing()) {
    internal::Fatal("v8::ArrayBuffer::Detach",
                    "the buffer has a detach key; use Detach(key)");
  }
}

// ---------------------------------------------------------------------------
// SharedArrayBuffer

namespace {

JS::CloneDataPolicy SharedMemoryPolicy() {
  JS::CloneDataPolicy policy;
  policy.allowIntraClusterClonableSharedObjects();
  policy.allowSharedMemoryObjects();
  return policy;
}

// A store over a SharedArrayBuffer's memory, holding its own reference.
BackingStore* NewSharedStore(JSContext* cx, JS::HandleObject buffer,
                             const char* api) {
  size_t length;
  bool shared;
  uint8_t* data;
  JS::GetSharedArrayBufferLengthAndData(buffer, &length, &shared, &data);
  auto clone = std::make_unique<JSStructuredCloneData>(
      JS::StructuredCloneScope::SameProcess);
  JS::RootedValue value(cx, JS::ObjectValue(*buffer));
  if (!JS_WriteStructuredClone(cx, value, clone.get(),
                               JS::StructuredCloneScope::SameProcess,
                               SharedMemoryPolicy(), nullptr, nullptr,
                               JS::UndefinedHandleValue)) {
    JS_ClearPendingException(cx);
    internal::Fatal(api, "could not share the buffer's memory");
  }
  BackingStore* store = BackingStoreAccess::Make(data, length, true,
                                                 BackingStoreState::kShared);
  BackingStoreAccess::State(store)->clone = std::move(clone);
  return store;
}

}  // namespace

Local<SharedArrayBuffer> SharedArrayBuffer::New(Isolate* isolate,
                                                size_t byte_length) {
  JSContext* cx = internal::CurrentCxInRealm("v8::SharedArrayBuffer::New");
  JSObject* buffer = JS::NewSharedArrayBuffer(cx, byte_length);
  if (buffer == nullptr) {
    JS_ClearPendingException(cx);
    internal::Fatal("v8::SharedArrayBuffer::New",
                    "could not allocate the shared memory");
  }
  return internal::NewObjectLocal<SharedArrayBuffer>(IsolateImpl::From(isolate),
                                                     buffer);
}

Local<SharedArrayBuffer> SharedArrayBuffer::New(
    Isolate* isolate, std::shared_ptr<BackingStore> backing_store) {
  JSContext* cx = internal::CurrentCxInRealm("v8::SharedArrayBuffer::New");
  IsolateImpl* iso = IsolateImpl::From(isolate);
  BackingStoreState* state =
      backing_store ? BackingStoreAccess::State(backing_store.get()) : nullptr;
  if (state == nullptr || !backing_store->IsShared() ||
      state->kind != BackingStoreState::kShared) {
    internal::Fatal("v8::SharedArrayBuffer::New",
                    "the backing store must come from a SharedArrayBuffer or "
                    "SharedArrayBuffer::NewBackingStore(isolate, length)");
  }
  JS::RootedValue value(cx);
  bool ok;
  {
    std::lock_guard<std::mutex> lock(state->clone_mutex);
    ok = JS_ReadStructuredClone(cx, *state->clone, JS_STRUCTURED_CLONE_VERSION,
                                JS::StructuredCloneScope::SameProcess, &value,
                                SharedMemoryPolicy(), nullptr, nullptr);
  }
  if (!ok) {
    JS_ClearPendingException(cx);
    internal::Fatal("v8::SharedArrayBuffer::New",
                    "could not map the shared memory into this isolate");
  }
  BackingStoreAccess::RegisterShared(backing_store);
  return iso->NewLocal<SharedArrayBuffer>(value.get());
}

std::unique_ptr<BackingStore> SharedArrayBuffer::NewBackingStore(
    Isolate* isolate, size_t byte_length) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  // Shared memory comes from SpiderMonkey; any realm of the isolate will do
  // to make the first buffer over it.
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  if (global == nullptr) global = iso->first_global();
  if (global == nullptr) {
    internal::Fatal("v8::SharedArrayBuffer::NewBackingStore",
                    "the isolate has no context yet");
  }
  JSAutoRealm ar(cx, global);
  JS::RootedObject buffer(cx, JS::NewSharedArrayBuffer(cx, byte_length));
  if (buffer == nullptr) {
    JS_ClearPendingException(cx);
    internal::Fatal("v8::SharedArrayBuffer::NewBackingStore",
                    "could not allocate the shared memory");
  }
  return std::unique_ptr<BackingStore>(NewSharedStore(
      cx, buffer, "v8::SharedArrayBuffer::NewBackingStore"));
}

std::unique_ptr<BackingStore> SharedArrayBuffer::NewBackingStore(
    void*, size_t, BackingStore::DeleterCallback, void*) {
  internal::Fatal("v8::SharedArrayBuffer::NewBackingStore",
                  "SpiderMonkey's shared buffers own their memory; use "
                  "NewBackingStore(isolate, length)");
}

size_t SharedArrayBuffer::ByteLength() const {
  return JS::GetSharedArrayBufferByteLength(internal::ObjectOf(this));
}

void* SharedArrayBuffer::Data() const {
  size_t length;
  bool shared;
  uint8_t* data;
  JS::GetSharedArrayBufferLengthAndData(internal::ObjectOf(this), &length,
                                        &shared, &data);
  return data;
}

std::shared_ptr<BackingStore> SharedArrayBuffer::GetBackingStore() {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject buffer(cx, internal::ObjectOf(this));
  if (std::shared_ptr<BackingStore> found = internal::LookupStore(Data())) {
    return found;
  }
  JSAutoRealm ar(cx, buffer);
  std::shared_ptr<BackingStore> store(
      NewSharedStore(cx, buffer, "v8::SharedArrayBuffer::GetBackingStore"));
  BackingStoreAccess::RegisterShared(store);
  return store;
}

}  // namespace v8
