// Array buffers, backing stores and views: ownership of the memory, its
// address staying put while native code holds it, detaching, and sharing
// memory between isolates.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;
using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::HandleScope;
using v8::Local;
using v8::SharedArrayBuffer;
using v8::Value;

// Deleter bookkeeping: how often and on which thread it ran.
struct DeleterLog {
  std::atomic<int> calls{0};
  std::thread::id thread;
  void* data = nullptr;
  size_t length = 0;
};

void LoggingDeleter(void* data, size_t length, void* deleter_data) {
  auto* log = static_cast<DeleterLog*>(deleter_data);
  log->thread = std::this_thread::get_id();
  log->data = data;
  log->length = length;
  log->calls++;
  free(data);
}

// Buffer finalization may finish on a helper thread after the collection
// returns; later collections wait for it.
bool CollectUntil(const std::function<void()>& collect,
                  const std::function<bool()>& done) {
  for (int i = 0; i < 50 && !done(); ++i) {
    collect();
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class ArrayBufferTest : public EngineTest {
 protected:
  void SetGlobal(const char* name, Local<Value> value) {
    ASSERT_TRUE(
        context()->Global()->Set(context(), V8Str(name), value).FromJust());
  }
  template <class T>
  Local<T> RunAs(const char* source) {
    return Run(source).As<T>();
  }
  bool Eventually(const std::function<bool()>& done) {
    return CollectUntil([this] { Collect(); }, done);
  }
  // Makes many short-lived buffers of the kept ones' sizes, so that
  // compacting collections find sparse arenas to empty.
  void WorkerWritesWhileCompacting(bool use_stores);
  void Churn() {
    Run("{ let junk = [];"
        "  for (let i = 0; i < 3000; i++) junk.push(new ArrayBuffer(i % 97));"
        "  junk = null; }");
  }
};

// ---------------------------------------------------------------------------
// Ownership of layer-made memory

TEST_F(ArrayBufferTest, DeleterRunsOnceWhenTheLastHolderGoes) {
  struct Case {
    const char* name;
    bool keep_store;  // native code still holds the store when the buffer dies
  };
  const Case cases[] = {{"buffer holds the last reference", false},
                        {"native store outlives the buffer", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleterLog log;
    void* memory = calloc(32, 1);
    std::shared_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
        memory, 32, LoggingDeleter, &log);
    {
      HandleScope scope(isolate());
      Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), store);
      EXPECT_EQ(buffer->GetBackingStore(), store);
      EXPECT_EQ(buffer->Data(), memory);
      SetGlobal("buf", buffer);
      Run("new Uint8Array(buf).fill(7); buf = null;");
    }
    if (!c.keep_store) store.reset();
    ASSERT_TRUE(Eventually([&] { return log.calls.load() > 0 || c.keep_store; }));
    if (c.keep_store) {
      Collect();
      EXPECT_EQ(log.calls.load(), 0) << "memory freed under a live store";
      EXPECT_EQ(static_cast<uint8_t*>(store->Data())[31], 7);
      store.reset();
    }
    Collect();
    EXPECT_EQ(log.calls.load(), 1);
    EXPECT_EQ(log.data, memory);
    EXPECT_EQ(log.length, 32u);
  }
}

// Buffers over native memory that die young, with no explicit collection:
// the garbage among them stays bounded however many are made (reading a
// stream makes one per read).
TEST_F(ArrayBufferTest, ShortLivedNativeBuffersAreCollectedAsTheyGo) {
  constexpr size_t kSize = 1 << 20;
  constexpr int kCount = 1024;
  std::atomic<int> freed{0};
  auto deleter = [](void* data, size_t, void* counter) {
    free(data);
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
  };
  int most_alive = 0;
  for (int i = 0; i < kCount; i++) {
    HandleScope scope(isolate());
    // Never touched, so the memory costs nothing but its accounting.
    void* memory = malloc(kSize);
    ArrayBuffer::New(isolate(),
                     ArrayBuffer::NewBackingStore(memory, kSize, deleter, &freed));
    most_alive = std::max(most_alive, i + 1 - freed.load());
  }
  EXPECT_LT(most_alive, 200) << "garbage buffers pile up between collections";
  // The deleters count into this frame: all of them run before it ends.
  ASSERT_TRUE(Eventually([&] { return freed.load() == kCount; }));
}

// The same beside buffers that stay alive: the garbage stays bounded by
// the larger of the step and the live bytes, collection after collection,
// even though the dead buffers' memory is let go after each collection ends.
TEST_F(ArrayBufferTest, GarbageBesideLiveNativeBuffersStaysBounded) {
  constexpr size_t kSize = 1 << 20;
  constexpr int kLive = 48;
  constexpr int kCount = 4096;
  std::atomic<int> freed{0};
  auto deleter = [](void* data, size_t, void* counter) {
    free(data);
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
  };
  int most_garbage = 0;
  {
    HandleScope scope(isolate());
    Local<v8::Array> live = v8::Array::New(isolate(), 0);
    for (int i = 0; i < kLive + kCount; i++) {
      HandleScope inner(isolate());
      // Never touched, so the memory costs nothing but its accounting.
      void* memory = malloc(kSize);
      Local<ArrayBuffer> buffer = ArrayBuffer::New(
          isolate(),
          ArrayBuffer::NewBackingStore(memory, kSize, deleter, &freed));
      if (i < kLive) {
        ASSERT_TRUE(live->Set(context(), i, buffer).FromJust());
        continue;
      }
      most_garbage = std::max(most_garbage, i + 1 - kLive - freed.load());
    }
  }
  // One step or the live bytes, whichever is larger, plus what a helper
  // thread has not finalized yet.
  EXPECT_LT(most_garbage, 2 * kLive + 16)
      << "each collection's garbage raised the next one's trigger";
  // The deleters count into this frame: all of them run before it ends.
  ASSERT_TRUE(Eventually([&] { return freed.load() == kLive + kCount; }));
}

// Each buffer's store is found again from the buffer while thousands of
// others come and go, and memory that a dead store had, once reused by a
// new one, leads to the new one.
TEST_F(ArrayBufferTest, StoresAreFoundAgainWhileOthersComeAndGo) {
  constexpr int kCount = 3000;
  std::vector<std::shared_ptr<BackingStore>> kept;
  HandleScope scope(isolate());
  Local<v8::Array> holder = v8::Array::New(isolate(), 0);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kCount; ++i) {
      HandleScope inner(isolate());
      std::shared_ptr<BackingStore> store =
          ArrayBuffer::NewBackingStore(isolate(), 16 + i % 64);
      Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), store);
      // Every third buffer is kept; the rest die with their stores.
      if (i % 3 == 0) {
        ASSERT_TRUE(holder->Set(context(), holder->Length(), buffer).FromJust());
        kept.push_back(store);
      }
    }
    Collect();
    // Script-made buffers get their store on first request, and keep it.
    Local<v8::Array> made = Run("Array.from({ length: 500 }, (_, i) => "
                                "new ArrayBuffer(200 + i))").As<v8::Array>();
    for (uint32_t i = 0; i < made->Length(); ++i) {
      Local<ArrayBuffer> buffer =
          made->Get(context(), i).ToLocalChecked().As<ArrayBuffer>();
      EXPECT_EQ(buffer->GetBackingStore(), buffer->GetBackingStore());
    }
    for (uint32_t i = 0; i < holder->Length(); ++i) {
      Local<ArrayBuffer> buffer =
          holder->Get(context(), i).ToLocalChecked().As<ArrayBuffer>();
      ASSERT_EQ(buffer->GetBackingStore(), kept[i]) << "round " << round;
    }
  }
}

TEST_F(ArrayBufferTest, DeleterRunsOnTheThreadThatDropsTheStore) {
  DeleterLog log;
  std::shared_ptr<BackingStore> store =
      ArrayBuffer::NewBackingStore(calloc(8, 1), 8, LoggingDeleter, &log);
  {
    HandleScope scope(isolate());
    ArrayBuffer::New(isolate(), store);
  }
  Collect();
  Collect();
  std::thread::id worker_id;
  std::thread worker([&] {
    worker_id = std::this_thread::get_id();
    store.reset();
  });
  worker.join();
  EXPECT_EQ(log.calls.load(), 1);
  EXPECT_EQ(log.thread, worker_id);
}

TEST_F(ArrayBufferTest, EmptyDeleterLeavesMemoryAlone) {
  static uint8_t memory[16] = {1, 2, 3};
  {
    HandleScope scope(isolate());
    auto store = ArrayBuffer::NewBackingStore(memory, sizeof memory,
                                              BackingStore::EmptyDeleter,
                                              nullptr);
    Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), std::move(store));
    SetGlobal("buf", buffer);
    EXPECT_EQ(Run("new Uint8Array(buf)[2]")->Int32Value(context()).FromJust(),
              3);
    Run("buf = null");
  }
  Collect();
  EXPECT_EQ(memory[1], 2);
}

TEST_F(ArrayBufferTest, ZeroLengthBuffersHaveDistinctStores) {
  HandleScope scope(isolate());
  Local<ArrayBuffer> a = ArrayBuffer::New(isolate(), 0);
  Local<ArrayBuffer> b = ArrayBuffer::New(isolate(), 0);
  EXPECT_EQ(a->ByteLength(), 0u);
  EXPECT_EQ(a->Data(), nullptr);
  std::shared_ptr<BackingStore> sa = a->GetBackingStore();
  EXPECT_NE(sa, b->GetBackingStore());
  EXPECT_EQ(sa, a->GetBackingStore());
  EXPECT_EQ(sa->ByteLength(), 0u);
  EXPECT_FALSE(sa->IsShared());
}

// An allocator that records what it hands out, to check that the isolate's
// allocator serves the layer's buffers and gets every block back.
class CountingAllocator : public ArrayBuffer::Allocator {
 public:
  void* Allocate(size_t length) override {
    std::lock_guard<std::mutex> lock(mutex);
    allocations++;
    bytes += length;
    return calloc(length, 1);
  }
  void* AllocateUninitialized(size_t length) override {
    std::lock_guard<std::mutex> lock(mutex);
    allocations++;
    bytes += length;
    return malloc(length);
  }
  void Free(void* data, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex);
    frees++;
    bytes -= length;
    free(data);
  }
  std::mutex mutex;
  int allocations = 0;
  int frees = 0;
  size_t bytes = 0;
};

// Runs `body` in a fresh isolate with `allocator`, disposing it after.
Local<Value> RunIn(v8::Isolate* isolate, Local<v8::Context> context,
                   const char* source) {
  Local<v8::String> code =
      v8::String::NewFromUtf8(isolate, source).ToLocalChecked();
  return v8::Script::Compile(context, code)
      .ToLocalChecked()
      ->Run(context)
      .ToLocalChecked();
}

void FullGC(v8::Isolate* isolate) {
  isolate->RequestGarbageCollectionForTesting(
      v8::Isolate::kFullGarbageCollection);
}

TEST(ArrayBufferAllocatorTest, IsolateAllocatorServesAndGetsBackEveryBlock) {
  CountingAllocator allocator;
  engine_test::WithIsolate([&](v8::Isolate* isolate, Local<v8::Context>) {
    {
      HandleScope scope(isolate);
      Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate, 1000);
      EXPECT_EQ(allocator.allocations, 1);
      EXPECT_EQ(allocator.bytes, 1000u);
      auto* bytes = static_cast<uint8_t*>(buffer->Data());
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(bytes[i], 0) << i;
    }
    std::unique_ptr<BackingStore> store =
        ArrayBuffer::NewBackingStore(isolate, 16);
    memset(store->Data(), 9, 16);
    store = BackingStore::Reallocate(isolate, std::move(store), 64);
    ASSERT_EQ(store->ByteLength(), 64u);
    auto* bytes = static_cast<uint8_t*>(store->Data());
    EXPECT_EQ(bytes[15], 9);
    EXPECT_EQ(bytes[16], 0);
    EXPECT_EQ(bytes[63], 0);
    store.reset();
    EXPECT_TRUE(CollectUntil([&] { FullGC(isolate); },
                             [&] { return allocator.bytes == 0; }));
  }, &allocator);
  EXPECT_EQ(allocator.bytes, 0u);
  EXPECT_EQ(allocator.frees, allocator.allocations);
}

// ---------------------------------------------------------------------------
// Buffers made by scripts

TEST_F(ArrayBufferTest, StoresOfScriptBuffersKeepThemAliveAndInPlace) {
  constexpr int kKept = 40;
  // 8 and 96 bytes live inline in the buffer's cell; larger ones are malloc'd.
  for (int size : {8, 96, 97, 4096}) {
    SCOPED_TRACE(size);
    std::vector<std::shared_ptr<BackingStore>> stores;
    v8::Global<ArrayBuffer> weak;
    {
      HandleScope scope(isolate());
      // Kept buffers spread thinly over many arenas of dead ones of the same
      // size: what a compacting collection gathers up.
      std::string source =
          "{ const n = " + std::to_string(size) + "; let junk = [];"
          "  globalThis.kept = [];"
          "  for (let i = 0; i < 4000; i++) {"
          "    const b = new ArrayBuffer(n);"
          "    if (i % 100 == 50) kept.push(b); else junk.push(b);"
          "  }"
          "  junk = null; kept; }";
      Local<v8::Object> kept = RunAs<v8::Object>(source.c_str());
      for (int i = 0; i < kKept; ++i) {
        Local<ArrayBuffer> buffer =
            kept->Get(context(), i).ToLocalChecked().As<ArrayBuffer>();
        stores.push_back(buffer->GetBackingStore());
        EXPECT_EQ(buffer->GetBackingStore(), stores.back());
        EXPECT_EQ(stores.back()->Data(), buffer->Data());
        if (i == 0) {
          weak.Reset(isolate(), buffer);
          weak.SetWeak();
        }
      }
    }
    Collect();
    Churn();
    Collect();
    // Written natively after the collections, read by the script.
    for (int k = 0; k < kKept; ++k) {
      ASSERT_EQ(stores[k]->ByteLength(), static_cast<size_t>(size));
      auto* bytes = static_cast<uint8_t*>(stores[k]->Data());
      for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i + k);
    }
    EXPECT_EQ(Run("kept.every((b, k) => new Uint8Array(b).every("
                  "    (v, i) => v == ((i + k) & 255)))")
                  ->BooleanValue(isolate()),
              true)
        << "a script's buffer is no longer where its store points";
    // Unreachable from scripts now; only the stores hold them.
    Run("kept = null");
    Churn();
    Collect();
    EXPECT_FALSE(weak.IsEmpty()) << "buffer died under its store";
    auto* first = static_cast<uint8_t*>(stores[0]->Data());
    for (int i = 0; i < size; ++i) {
      ASSERT_EQ(first[i], static_cast<uint8_t>(i)) << i;
    }
    stores.clear();
    EXPECT_TRUE(Eventually([&] { return weak.IsEmpty(); }))
        << "the released store still holds the buffer";
  }
}

TEST_F(ArrayBufferTest, ViewsOfScriptBuffersAcrossOffsetsAndMaterialization) {
  struct Case {
    const char* source;
    bool has_buffer;  // before Buffer() is asked for
    size_t offset;
    size_t length;
    size_t buffer_length;
  };
  const Case cases[] = {
      {"new Uint8Array(8)", false, 0, 8, 8},
      {"new Float64Array(4)", false, 0, 32, 32},
      {"new Uint8Array(4096)", true, 0, 4096, 4096},
      {"new Uint8Array(64).subarray(8, 24)", true, 8, 16, 64},
      {"new Int32Array(new ArrayBuffer(40), 4, 3)", true, 4, 12, 40},
      {"new DataView(new ArrayBuffer(16), 2, 5)", true, 2, 5, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    HandleScope scope(isolate());
    Local<ArrayBufferView> view = RunAs<ArrayBufferView>(c.source);
    EXPECT_EQ(view->HasBuffer(), c.has_buffer);
    EXPECT_EQ(view->ByteOffset(), c.offset);
    EXPECT_EQ(view->ByteLength(), c.length);
    SetGlobal("view", view);
    Run("{ let u = new Uint8Array(view.buffer, view.byteOffset, "
        "view.byteLength); u.forEach((_, i) => u[i] = 100 + i); }");
    Local<ArrayBuffer> buffer = view->Buffer();
    EXPECT_TRUE(view->HasBuffer());
    EXPECT_TRUE(buffer == view->Buffer());
    EXPECT_EQ(buffer->ByteLength(), c.buffer_length);
    Collect();
    auto* bytes = static_cast<uint8_t*>(buffer->GetBackingStore()->Data());
    for (size_t i = 0; i < c.length; ++i) {
      ASSERT_EQ(bytes[c.offset + i], static_cast<uint8_t>(100 + i)) << i;
    }
  }
}

TEST_F(ArrayBufferTest, CopyContentsCopiesAtMostTheView) {
  HandleScope scope(isolate());
  Local<ArrayBufferView> view = RunAs<ArrayBufferView>(
      "new Uint8Array([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]).subarray(2, 8)");
  struct Case {
    size_t dest_size;
    size_t copied;
  };
  for (const Case& c : {Case{0, 0}, Case{4, 4}, Case{6, 6}, Case{20, 6}}) {
    SCOPED_TRACE(c.dest_size);
    uint8_t dest[20];
    memset(dest, 0xee, sizeof dest);
    ASSERT_EQ(view->CopyContents(dest, c.dest_size), c.copied);
    for (size_t i = 0; i < c.copied; ++i) EXPECT_EQ(dest[i], i + 2);
    if (c.copied < sizeof dest) {
      EXPECT_EQ(dest[c.copied], 0xee);
    }
  }
}

// A function warm enough for the JIT, whose typed arrays get their buffer
// only when asked (the interpreter makes it at once for all but small ones).
constexpr const char kLazyViews[] =
    "function lazy(n) { return new Uint8Array(n); }"
    "for (let i = 0; i < 5000; i++) lazy(2000);";

// Bytes that may move come back copied into the storage; others in place,
// without a buffer made for them; a view too large for the storage whose
// bytes may move gets its buffer after all.
TEST_F(ArrayBufferTest, GetContentsCopiesOnlyWhatMayMove) {
  constexpr size_t kMovable = ArrayBufferView::kMaxMovableContents;
  struct Case {
    const char* name;
    std::string source;
    size_t storage_size;
    bool has_buffer_before;
    bool copied;
    bool has_buffer_after;
    bool counted;  // by LargeBuffersMade
  };
  const std::string large = std::to_string(kMovable + 1);
  const Case cases[] = {
      {"empty", "new Uint8Array(0)", 0, false, false, false, false},
      {"small, no buffer", "new Uint8Array(40)", kMovable, false, true, false,
       false},
      {"small, small storage", "new Uint8Array(40)", 8, false, false, true,
       false},
      {"large, no buffer", "lazy(" + large + ")", kMovable, false, false,
       false, false},
      {"large view of a buffer",
       "new Uint8Array(new ArrayBuffer(" + large + " + 8), 8)", kMovable, true,
       false, true, false},
  };
  Run(kLazyViews);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleScope scope(isolate());
    const std::string filled =
        "(() => { const v = " + c.source +
        "; for (let i = 0; i < v.length; i++) v[i] = i * 7; return v; })()";
    Local<ArrayBufferView> view = RunAs<ArrayBufferView>(filled.c_str());
    ASSERT_EQ(view->HasBuffer(), c.has_buffer_before);
    std::vector<uint8_t> storage(c.storage_size + 1);
    const uint64_t made = ArrayBufferView::LargeBuffersMade();
    v8::MemorySpan<uint8_t> contents =
        view->GetContents(v8::MemorySpan<uint8_t>(storage.data(),
                                                  c.storage_size));
    ASSERT_EQ(contents.size(), view->ByteLength());
    EXPECT_EQ(contents.data() == storage.data(), c.copied);
    for (size_t i = 0; i < contents.size(); ++i) {
      ASSERT_EQ(contents.data()[i], static_cast<uint8_t>(i * 7)) << i;
    }
    EXPECT_EQ(view->HasBuffer(), c.has_buffer_after);
    EXPECT_EQ(ArrayBufferView::LargeBuffersMade() - made, c.counted ? 1u : 0u);
  }
}

// WriteContents fills the view's bytes where they are, whether they live in
// the view, in memory of their own or in a buffer, never making a buffer and
// never writing past the view.
TEST_F(ArrayBufferTest, WriteContentsFillsTheViewInPlace) {
  struct Case {
    const char* name;
    std::string source;
    size_t source_size;
    bool has_buffer;
  };
  const std::string large =
      std::to_string(ArrayBufferView::kMaxMovableContents + 1);
  const Case cases[] = {
      {"empty", "new Uint8Array(0)", 16, false},
      {"small, no buffer", "new Uint8Array(40)", 40, false},
      {"small, longer source", "new Uint8Array(40)", 100, false},
      {"small, shorter source", "new Uint8Array(40)", 10, false},
      {"large, no buffer", "lazy(" + large + ")", 5000, false},
      {"view at an offset", "new Uint8Array(new ArrayBuffer(64), 8, 32)", 64,
       true},
      {"wider elements", "new Uint16Array(new ArrayBuffer(64), 2, 4)", 64,
       true},
  };
  Run(kLazyViews);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleScope scope(isolate());
    Local<ArrayBufferView> view = RunAs<ArrayBufferView>(c.source.c_str());
    ASSERT_EQ(view->HasBuffer(), c.has_buffer);
    std::vector<uint8_t> source(c.source_size);
    for (size_t i = 0; i < source.size(); ++i) source[i] = (i * 5 + 1) & 0xff;
    const size_t length = view->ByteLength();
    const size_t expected = std::min(length, source.size());
    EXPECT_EQ(view->WriteContents(source.data(), source.size()), expected);
    EXPECT_EQ(view->HasBuffer(), c.has_buffer);
    std::vector<uint8_t> bytes(length);
    ASSERT_EQ(view->CopyContents(bytes.data(), length), length);
    for (size_t i = 0; i < length; ++i) {
      ASSERT_EQ(bytes[i], i < expected ? source[i] : 0) << i;
    }
  }
  // Bytes around a view of a buffer stay as they were.
  HandleScope scope(isolate());
  Run("var whole = new Uint8Array(16).fill(9);"
      "var part = new Uint8Array(whole.buffer, 4, 8);");
  Local<ArrayBufferView> part = RunAs<ArrayBufferView>("part");
  const uint8_t zeros[16] = {};
  EXPECT_EQ(part->WriteContents(zeros, sizeof(zeros)), 8u);
  EXPECT_EQ(Str(Run("whole.join('')")), "9999000000009999");
}

// What GetContents hands out in place stays put through collections, which
// may run between taking the bytes and using them (a sync write's trace).
TEST_F(ArrayBufferTest, ContentsInPlaceStayPutThroughCollections) {
  for (size_t n : {ArrayBufferView::kMaxMovableContents + 1, size_t{65536}}) {
    SCOPED_TRACE(n);
    HandleScope scope(isolate());
    Run(kLazyViews);
    Local<ArrayBufferView> view =
        RunAs<ArrayBufferView>(("lazy(" + std::to_string(n) + ")").c_str());
    ASSERT_FALSE(view->HasBuffer());
    const uint8_t* before = view->GetContents({}).data();
    Run("for (let i = 0; i < 300000; i++) ({ a: i, b: [i] });");
    isolate()->LowMemoryNotification();
    EXPECT_EQ(view->GetContents({}).data(), before);
    EXPECT_FALSE(view->HasBuffer());
  }
}

TEST_F(ArrayBufferTest, LargeBuffersMadeCountsCopiesOfLargeViews) {
  HandleScope scope(isolate());
  const std::string large =
      std::to_string(ArrayBufferView::kMaxMovableContents + 1);
  struct Case {
    std::string source;
    uint64_t counted;
  };
  Run(kLazyViews);
  const Case cases[] = {
      {"lazy(" + large + ")", 1},
      {"new Uint8Array(16)", 0},
      {"new Uint8Array(new ArrayBuffer(" + large + "))", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Local<ArrayBufferView> view = RunAs<ArrayBufferView>(c.source.c_str());
    const uint64_t made = ArrayBufferView::LargeBuffersMade();
    view->Buffer();
    view->Buffer();  // the second call finds the buffer made
    EXPECT_EQ(ArrayBufferView::LargeBuffersMade() - made, c.counted);
  }
}

// ---------------------------------------------------------------------------
// Views made natively

TEST_F(ArrayBufferTest, TypedArraysOverOffsetsAndLengths) {
  using Maker = std::function<Local<v8::TypedArray>(Local<ArrayBuffer>,
                                                    size_t, size_t)>;
  struct Kind {
    const char* name;
    size_t element_size;
    Maker make;
  };
#define KIND(Name, size)                                             \
  Kind {                                                             \
    #Name, size, [](Local<ArrayBuffer> b, size_t o, size_t n) {      \
      return Local<v8::TypedArray>(v8::Name::New(b, o, n));          \
    }                                                                \
  }
  const Kind kinds[] = {
      KIND(Uint8Array, 1),     KIND(Uint8ClampedArray, 1),
      KIND(Int8Array, 1),      KIND(Uint16Array, 2),
      KIND(Int16Array, 2),     KIND(Uint32Array, 4),
      KIND(Int32Array, 4),     KIND(Float32Array, 4),
      KIND(Float64Array, 8),   KIND(BigInt64Array, 8),
      KIND(BigUint64Array, 8),
  };
#undef KIND
  struct Range {
    size_t offset_elements;
    size_t length;
  };
  const Range ranges[] = {{0, 0}, {0, 8}, {1, 3}, {7, 1}, {8, 0}};
  for (const Kind& kind : kinds) {
    for (const Range& range : ranges) {
      SCOPED_TRACE(std::string(kind.name) + " at " +
                   std::to_string(range.offset_elements) + " x " +
                   std::to_string(range.length));
      HandleScope scope(isolate());
      Local<ArrayBuffer> buffer =
          ArrayBuffer::New(isolate(), 8 * kind.element_size);
      size_t offset = range.offset_elements * kind.element_size;
      Local<v8::TypedArray> array = kind.make(buffer, offset, range.length);
      ASSERT_FALSE(array.IsEmpty());
      EXPECT_EQ(array->Length(), range.length);
      EXPECT_EQ(array->ByteOffset(), offset);
      EXPECT_EQ(array->ByteLength(), range.length * kind.element_size);
      EXPECT_TRUE(array->HasBuffer());
      EXPECT_TRUE(array->Buffer() == buffer);
      SetGlobal("array", array);
      EXPECT_EQ(Str(Run("array.constructor.name")), kind.name);
      // The last byte of the view, written by script, lands in the buffer.
      if (range.length != 0) {
        Run("new Uint8Array(array.buffer, array.byteOffset, "
            "array.byteLength).fill(0xab)");
        auto* bytes = static_cast<uint8_t*>(buffer->Data());
        size_t end = offset + range.length * kind.element_size;
        EXPECT_EQ(bytes[end - 1], 0xab);
        if (end < buffer->ByteLength()) {
          EXPECT_EQ(bytes[end], 0);
        }
        if (offset > 0) {
          EXPECT_EQ(bytes[offset - 1], 0);
        }
      }
    }
  }
}

TEST_F(ArrayBufferTest, DataViewsOverBothBufferKinds) {
  HandleScope scope(isolate());
  Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), 16);
  Local<v8::DataView> view = v8::DataView::New(buffer, 4, 8);
  EXPECT_EQ(view->ByteOffset(), 4u);
  EXPECT_EQ(view->ByteLength(), 8u);
  SetGlobal("view", view);
  Run("view.setUint32(0, 0x01020304)");
  EXPECT_EQ(static_cast<uint8_t*>(buffer->Data())[4], 1);
  EXPECT_EQ(static_cast<uint8_t*>(buffer->Data())[7], 4);

  Local<SharedArrayBuffer> shared = SharedArrayBuffer::New(isolate(), 16);
  Local<v8::DataView> shared_view = v8::DataView::New(shared, 8, 8);
  Local<v8::Uint16Array> words = v8::Uint16Array::New(shared, 2, 3);
  EXPECT_EQ(words->Length(), 3u);
  SetGlobal("view", shared_view);
  Run("view.setUint8(7, 42)");
  EXPECT_EQ(static_cast<uint8_t*>(shared->Data())[15], 42);
  // A shared view's buffer comes back as an ArrayBuffer handle.
  Local<ArrayBuffer> under = shared_view->Buffer();
  EXPECT_EQ(under->ByteLength(), 16u);
  EXPECT_FALSE(under->IsDetachable());
  std::shared_ptr<BackingStore> store = under->GetBackingStore();
  EXPECT_TRUE(store->IsShared());
  EXPECT_EQ(store->Data(), shared->Data());
}

// ---------------------------------------------------------------------------
// Detaching

TEST_F(ArrayBufferTest, DetachEmptiesBufferAndViewsButNotHeldStores) {
  struct Case {
    const char* name;
    const char* source;  // nullptr: a layer-made buffer
    bool take_store;
  };
  const Case cases[] = {
      {"script buffer, inline bytes", "new ArrayBuffer(16)", true},
      {"script buffer, malloc'd bytes", "new ArrayBuffer(4096)", true},
      {"script buffer, nobody holds it", "new ArrayBuffer(4096)", false},
      {"layer-made buffer", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleScope scope(isolate());
    Local<ArrayBuffer> buffer = c.source != nullptr
                                    ? RunAs<ArrayBuffer>(c.source)
                                    : ArrayBuffer::New(isolate(), 16);
    size_t length = buffer->ByteLength();
    SetGlobal("buf", buffer);
    Run("globalThis.view = new Uint8Array(buf); view.fill(5);");
    std::shared_ptr<BackingStore> store;
    if (c.take_store) store = buffer->GetBackingStore();
    EXPECT_TRUE(buffer->IsDetachable());
    EXPECT_FALSE(buffer->WasDetached());
    buffer->Detach();
    EXPECT_TRUE(buffer->WasDetached());
    EXPECT_EQ(buffer->ByteLength(), 0u);
    EXPECT_EQ(buffer->Data(), nullptr);
    EXPECT_EQ(Str(Run("[buf.byteLength, view.length].join()")), "0,0");
    EXPECT_EQ(buffer->GetBackingStore()->ByteLength(), 0u);
    ASSERT_TRUE(buffer->Detach(Local<Value>()).FromJust()) << "second detach";
    if (store != nullptr) {
      Churn();
      Collect();
      ASSERT_EQ(store->ByteLength(), length);
      auto* bytes = static_cast<uint8_t*>(store->Data());
      EXPECT_EQ(bytes[0], 5);
      EXPECT_EQ(bytes[length - 1], 5);
      bytes[length - 1] = 6;  // still ours to write
    }
    Run("buf = view = null");
  }
}

TEST_F(ArrayBufferTest, DetachKeyMustMatch) {
  HandleScope scope(isolate());
  Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), 8);
  Local<Value> key = Run("({})");
  buffer->SetDetachKey(key);
  Collect();
  struct Attempt {
    const char* name;
    Local<Value> key;
    bool detaches;
  };
  const Attempt attempts[] = {{"no key", Local<Value>(), false},
                              {"another object", Run("({})"), false},
                              {"undefined", v8::Undefined(isolate()), false},
                              {"the key", key, true}};
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.name);
    v8::TryCatch try_catch(isolate());
    v8::Maybe<bool> result = buffer->Detach(a.key);
    EXPECT_EQ(result.IsJust(), a.detaches);
    EXPECT_EQ(try_catch.HasCaught(), !a.detaches);
    if (try_catch.HasCaught()) {
      SetGlobal("error", try_catch.Exception());
      EXPECT_EQ(Str(Run("error instanceof TypeError")), "true");
    }
    EXPECT_EQ(buffer->ByteLength(), a.detaches ? 0u : 8u);
  }
}

TEST_F(ArrayBufferTest, WasmMemoryBuffersAreNotDetachable) {
  HandleScope scope(isolate());
  if (Str(Run("typeof WebAssembly")) != "object") {
    GTEST_SKIP() << "this SpiderMonkey build has no WebAssembly";
  }
  Local<ArrayBuffer> wasm =
      RunAs<ArrayBuffer>("new WebAssembly.Memory({initial: 1}).buffer");
  EXPECT_FALSE(wasm->IsDetachable());
  EXPECT_EQ(wasm->ByteLength(), 65536u);
  EXPECT_TRUE(RunAs<ArrayBuffer>("new ArrayBuffer(1)")->IsDetachable());
}

// ---------------------------------------------------------------------------
// Native threads working on script buffers while scripts run and collect

TEST_F(ArrayBufferTest, WorkerWritesLandWhileScriptsAllocateAndCompact) {
  // Native code holds the memory through stores, or through raw pointers
  // only (which must stay valid while the buffers live).
  for (bool use_stores : {true, false}) {
    SCOPED_TRACE(use_stores ? "backing stores" : "raw pointers");
    WorkerWritesWhileCompacting(use_stores);
  }
}

void ArrayBufferTest::WorkerWritesWhileCompacting(bool use_stores) {
  constexpr int kArrays = 300;
  // Mixed kinds and sizes, most small enough to keep their bytes inline.
  Run("globalThis.arrays = [];"
      "globalThis.junk = [];"
      "for (let i = 0; i < 300; i++) {"
      "  const n = 1 + (i * 37) % 140;"
      "  const kind = i % 3;"
      "  arrays.push(kind == 0 ? new Uint8Array(n)"
      "            : kind == 1 ? new Uint8Array(new ArrayBuffer(n))"
      "            : new Uint8Array(new ArrayBuffer(n + 8), 8, n));"
      "  for (let j = 0; j < 10; j++) junk.push(new ArrayBuffer(j * 9));"
      "}"
      "junk = null;");
  struct Target {
    uint8_t* data;
    size_t length;
    int seed;
  };
  std::vector<Target> targets;
  std::vector<std::shared_ptr<BackingStore>> stores;
  {
    HandleScope scope(isolate());
    Local<v8::Object> arrays = Run("arrays").As<v8::Object>();
    for (int i = 0; i < kArrays; ++i) {
      Local<v8::Uint8Array> array =
          arrays->Get(context(), i).ToLocalChecked().As<v8::Uint8Array>();
      Local<ArrayBuffer> buffer = array->Buffer();
      uint8_t* base;
      if (use_stores) {
        stores.push_back(buffer->GetBackingStore());
        base = static_cast<uint8_t*>(stores.back()->Data());
      } else {
        base = static_cast<uint8_t*>(buffer->Data());
      }
      targets.push_back({base + array->ByteOffset(), array->ByteLength(), i});
    }
  }
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!go.load()) std::this_thread::yield();
    for (int pass = 0; pass < 20; ++pass) {
      for (const Target& t : targets) {
        for (size_t j = 0; j < t.length; ++j) {
          t.data[j] = static_cast<uint8_t>(t.seed * 7 + j + pass);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
  });
  Churn();
  Collect();
  go = true;
  while (!done.load()) {
    Churn();
    Run("{ let o = []; for (let i = 0; i < 2000; i++) o.push({i, s: 'x' + i});"
        "  o = null; }");
    Collect();
  }
  worker.join();
  Churn();
  Collect();
  Local<Value> bad = Run(
      "{ let bad = -1;"
      "  arrays.forEach((a, i) => a.forEach((v, j) => {"
      "    if (bad < 0 && v != ((i * 7 + j + 19) & 255)) bad = i; }));"
      "  bad; }");
  EXPECT_EQ(bad->Int32Value(context()).FromJust(), -1)
      << "a native write went to memory the array no longer uses";
  stores.clear();
  Run("arrays = null");
  Collect();
}

// ---------------------------------------------------------------------------
// Stores outliving their isolate

TEST(ArrayBufferLifetimeTest, StoresKeepTheirBytesAfterTheIsolateIsGone) {
  std::unique_ptr<ArrayBuffer::Allocator> allocator(
      ArrayBuffer::Allocator::NewDefaultAllocator());
  std::vector<std::shared_ptr<BackingStore>> stores;
  DeleterLog log;
  engine_test::WithIsolate([&](v8::Isolate* isolate,
                                   Local<v8::Context> context) {
    for (const char* source :
         {"new Uint8Array(8).fill(1).buffer", "new Uint8Array(5000).fill(2).buffer"}) {
      Local<ArrayBuffer> buffer = RunIn(isolate, context, source).As<ArrayBuffer>();
      stores.push_back(buffer->GetBackingStore());
    }
    void* memory = calloc(4, 1);
    static_cast<uint8_t*>(memory)[3] = 3;
    std::shared_ptr<BackingStore> layer =
        ArrayBuffer::NewBackingStore(memory, 4, LoggingDeleter, &log);
    ArrayBuffer::New(isolate, layer);
    stores.push_back(layer);
    FullGC(isolate);
  }, allocator.get());
  EXPECT_EQ(log.calls.load(), 0);
  const uint8_t expected[] = {1, 2, 3};
  for (size_t i = 0; i < stores.size(); ++i) {
    auto* bytes = static_cast<uint8_t*>(stores[i]->Data());
    size_t last = stores[i]->ByteLength() - 1;
    EXPECT_EQ(bytes[last], expected[i]) << i;
    bytes[last] = 9;
  }
  stores.clear();
  EXPECT_EQ(log.calls.load(), 1);
}

// ---------------------------------------------------------------------------
// Shared memory between isolates

TEST_F(ArrayBufferTest, SharedMemoryIsTheSameInAnotherIsolate) {
  HandleScope scope(isolate());
  Local<SharedArrayBuffer> sab =
      RunAs<SharedArrayBuffer>("globalThis.sab = new SharedArrayBuffer(16); sab");
  std::shared_ptr<BackingStore> store = sab->GetBackingStore();
  EXPECT_TRUE(store->IsShared());
  EXPECT_EQ(store->ByteLength(), 16u);
  EXPECT_EQ(store->Data(), sab->Data());
  EXPECT_EQ(sab->GetBackingStore(), store);

  std::shared_ptr<BackingStore> from_worker;
  void* worker_address = nullptr;
  std::thread worker([&] {
    std::unique_ptr<ArrayBuffer::Allocator> allocator(
        ArrayBuffer::Allocator::NewDefaultAllocator());
    engine_test::WithIsolate([&](v8::Isolate* iso,
                                     Local<v8::Context> ctx) {
      Local<SharedArrayBuffer> mine = SharedArrayBuffer::New(iso, store);
      worker_address = mine->Data();
      ctx->Global()->Set(ctx, v8::String::NewFromUtf8(iso, "sab")
                                  .ToLocalChecked(), mine).Check();
      RunIn(iso, ctx, "new Uint8Array(sab).set([11, 22, 33], 4)");
      from_worker = SharedArrayBuffer::NewBackingStore(iso, 8);
      static_cast<uint8_t*>(from_worker->Data())[7] = 77;
      FullGC(iso);
    }, allocator.get());
  });
  worker.join();
  EXPECT_EQ(worker_address, store->Data());
  EXPECT_EQ(Str(Run("new Uint8Array(sab).slice(4, 7).join()")), "11,22,33");

  // Memory made in an isolate that is gone by now.
  Local<SharedArrayBuffer> adopted =
      SharedArrayBuffer::New(isolate(), from_worker);
  from_worker.reset();
  Collect();
  EXPECT_EQ(adopted->ByteLength(), 8u);
  SetGlobal("adopted", adopted);
  EXPECT_EQ(Str(Run("new Uint8Array(adopted)[7]")), "77");
}

}  // namespace
