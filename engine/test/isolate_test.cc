// Engine flags and isolate services: termination, interrupts, GC callbacks,
// heap statistics and limits, memory notifications, fatal and
// out-of-memory handlers, Locker.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_test.h"

namespace v8::internal {
// Flag values as written after '=' (flags.cc); empty for an unknown flag.
std::string FlagValue(const char* name);
void PrintFlagHelp(FILE* out);
}  // namespace v8::internal

namespace {

using engine_test::EngineTest;
using std::chrono::milliseconds;
using v8::internal::FlagValue;

// ---------------------------------------------------------------------------
// Flags

// Puts the named flags back as they were, whatever a case did to them.
class FlagRestorer {
 public:
  explicit FlagRestorer(std::vector<std::string> names) {
    for (auto& name : names) saved_.emplace_back(name, FlagValue(name.c_str()));
  }
  ~FlagRestorer() {
    for (auto& [name, value] : saved_) {
      std::string arg = value == "true"    ? "--" + name
                        : value == "false" ? "--no-" + name
                                           : "--" + name + "=" + value;
      v8::V8::SetFlagsFromString(arg.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(FlagsTest, SetFlagsFromStringForms) {
  struct Case {
    const char* input;
    const char* flag;
    const char* expected;
  };
  const Case cases[] = {
      {"--expose-gc", "expose-gc", "true"},
      {"--no-expose-gc", "expose-gc", "false"},
      {"--no_expose_gc", "expose-gc", "false"},
      {"-jitless", "jitless", "true"},
      {"--stack-size=2000", "stack-size", "2000"},
      {"--stack_size 1500", "stack-size", "1500"},
      {"  --max-old-space-size=512\t", "max-old-space-size", "512"},
      {"--max-semi-space-size 16", "max-semi-space-size", "16"},
      {"--stack-trace-limit=-1", "stack-trace-limit", "-1"},
      {"--gc-interval=50", "gc-interval", "50"},
      {"--no-harmony-import-assertions", "harmony-import-assertions", "false"},
      {"--expose-gc-as=collect", "expose-gc-as", "collect"},
      {"--trace-gc --no-opt", "opt", "false"},
      // Unknown harmony switches are accepted and change nothing else.
      {"--harmony-shadow-realm --no-harmony-rab-gsab --stack-size=700",
       "stack-size", "700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FlagRestorer restore({c.flag, "trace-gc"});
    testing::internal::CaptureStderr();
    v8::V8::SetFlagsFromString(c.input);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(FlagValue(c.flag), c.expected);
  }
}

TEST(FlagsTest, MalformedFlagsAreReportedAndStopParsing) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {"--bogus --stack-size=777", "Error: unrecognized flag --bogus\n"},
      {"--stack-size=abc --stack-size=777",
       "Error: illegal value for flag --stack-size=abc of type size_t\n"},
      {"--stack-size=-5 --stack-size=777",
       "Error: illegal value for flag --stack-size=-5 of type size_t\n"},
      {"--expose-gc=1 --stack-size=777",
       "Error: illegal value for flag --expose-gc=1 of type bool\n"},
      {"--no-stack-size --stack-size=777",
       "Error: illegal value for flag --no-stack-size of type size_t\n"},
      {"--stack-size=777 --gc-interval",
       "Error: missing value for flag --gc-interval of type int\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    FlagRestorer restore({"stack-size", "expose-gc", "gc-interval"});
    std::string before = FlagValue("stack-size");
    testing::internal::CaptureStderr();
    v8::V8::SetFlagsFromString(c.input);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(c.error), 0u) << err;
    EXPECT_NE(err.find("Try --help for options"), std::string::npos);
    bool set_first = std::string(c.input).rfind("--stack-size=777", 0) == 0;
    EXPECT_EQ(FlagValue("stack-size"), set_first ? "777" : before);
  }
}

TEST(FlagsTest, CommandLineRemovesOnlyWhatItRecognizes) {
  struct Case {
    bool remove_flags;
    std::vector<std::string> args;
    std::vector<std::string> left;
    const char* stack_size;  // nullptr: unchanged
  };
  const Case cases[] = {
      {true,
       {"vorn", "--expose-gc", "app.js", "--bogus", "--stack-size", "900",
        "-x", "--", "--stack-size=1"},
       {"vorn", "app.js", "--bogus", "-x", "--", "--stack-size=1"},
       "900"},
      {true, {"vorn", "--stack_size=800"}, {"vorn"}, "800"},
      {true, {"vorn"}, {"vorn"}, nullptr},
      // Without removal argv stays as it was, and an unknown flag ends
      // the parsing.
      {false,
       {"vorn", "--expose-gc", "--bogus", "--stack-size=900"},
       {"vorn", "--expose-gc", "--bogus", "--stack-size=900"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    FlagRestorer restore({"stack-size", "expose-gc"});
    std::string before = FlagValue("stack-size");
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int argc = static_cast<int>(c.args.size());
    testing::internal::CaptureStderr();
    v8::V8::SetFlagsFromCommandLine(&argc, argv.data(), c.remove_flags);
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> left(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(argv[argc], nullptr);
    EXPECT_EQ(FlagValue("stack-size"), c.stack_size ? c.stack_size : before);
    EXPECT_EQ(err.empty(), c.remove_flags) << err;
  }
}

TEST(FlagsTest, HelpListsFlagsWithCurrentValues) {
  FlagRestorer restore({"stack-size", "trace-gc"});
  v8::V8::SetFlagsFromString("--stack-size=1234 --trace-gc");
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  v8::internal::PrintFlagHelp(out);
  std::fclose(out);
  std::string help(text, size);
  free(text);
  EXPECT_NE(help.find("--stack-size ("), std::string::npos);
  EXPECT_NE(help.find("type: size_t  default: 984  current: 1234"),
            std::string::npos);
  EXPECT_NE(help.find("type: bool  default: --no-trace-gc  current: --trace-gc"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Termination and interrupts

class IsolateTest : public EngineTest {
 protected:
  // Ends the isolate's script if a test would otherwise hang.
  class Watchdog {
   public:
    explicit Watchdog(v8::Isolate* isolate)
        : thread_([this, isolate] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!cv_.wait_for(lock, milliseconds(20000), [this] { return done_; })) {
              fired_ = true;
              isolate->TerminateExecution();
            }
          }) {}
    ~Watchdog() {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
      }
      cv_.notify_all();
      thread_.join();
      EXPECT_FALSE(fired_) << "the test had to be stopped";
    }

   private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
  };

  v8::Local<v8::Function> NewFunction(v8::FunctionCallback callback,
                                      v8::Local<v8::Value> data = {}) {
    return v8::Function::New(context(), callback, data).ToLocalChecked();
  }
  void SetGlobal(const char* name, v8::Local<v8::Value> value) {
    EXPECT_TRUE(
        context()->Global()->Set(context(), V8Str(name), value).FromJust());
  }
};

TEST_F(IsolateTest, TerminationFromAnotherThreadStopsAnEndlessLoop) {
  Run("var finished = false;");
  std::thread killer([iso = isolate()] {
    std::this_thread::sleep_for(milliseconds(50));
    iso->TerminateExecution();
  });
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(
        TryRun("try { for (;;) {} } catch (e) {} finally { finished = true }")
            .IsEmpty());
    killer.join();
    EXPECT_TRUE(try_catch.HasCaught());
    EXPECT_TRUE(try_catch.HasTerminated());
    EXPECT_FALSE(try_catch.CanContinue());
  }
  EXPECT_FALSE(isolate()->IsExecutionTerminating())
      << "termination ends once it reaches the embedder";
  isolate()->CancelTerminateExecution();
  EXPECT_EQ(Str(Run("finished")), "false") << "no catch or finally ran";
  EXPECT_EQ(Str(Run("6 * 7")), "42");
}

struct NestedRecord {
  bool inner_empty = false;
  bool terminating_inside = false;
};

void RunEndlessNested(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  auto* record =
      static_cast<NestedRecord*>(info.Data().As<v8::External>()->Value());
  v8::Local<v8::Context> ctx = iso->GetCurrentContext();
  v8::Local<v8::Script> script =
      v8::Script::Compile(ctx, v8::String::NewFromUtf8Literal(iso, "for (;;) {}"))
          .ToLocalChecked();
  record->inner_empty = script->Run(ctx).IsEmpty();
  record->terminating_inside = iso->IsExecutionTerminating();
}

TEST_F(IsolateTest, TerminationUnwindsThroughNativeCallbacks) {
  NestedRecord record;
  SetGlobal("nested", NewFunction(RunEndlessNested,
                                  v8::External::New(isolate(), &record)));
  Run("var after = false;");
  std::thread killer([iso = isolate()] {
    std::this_thread::sleep_for(milliseconds(50));
    iso->TerminateExecution();
  });
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(TryRun("try { nested() } finally { after = true }").IsEmpty());
    killer.join();
    EXPECT_TRUE(try_catch.HasTerminated());
  }
  EXPECT_TRUE(record.inner_empty);
  EXPECT_TRUE(record.terminating_inside)
      << "still terminating while script frames remain";
  EXPECT_FALSE(isolate()->IsExecutionTerminating());
  EXPECT_EQ(Str(Run("after")), "false");
}

TEST_F(IsolateTest, CancelledTerminationDoesNotFire) {
  isolate()->TerminateExecution();
  isolate()->CancelTerminateExecution();
  EXPECT_EQ(Str(Run("let n = 0; for (let i = 0; i < 100000; i++) n += i; n")),
            "4999950000");
}

struct InterruptLog {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
};

struct InterruptArg {
  InterruptLog* log;
  int index;
};

void RecordInterrupt(v8::Isolate*, void* data) {
  auto* arg = static_cast<InterruptArg*>(data);
  std::lock_guard<std::mutex> lock(arg->log->mutex);
  arg->log->order.push_back(arg->index);
  arg->log->threads.push_back(std::this_thread::get_id());
}

// A native call, so that no compiler can hoist the check out of the loop.
void AllInterruptsSeen(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* log = static_cast<InterruptLog*>(info.Data().As<v8::External>()->Value());
  std::lock_guard<std::mutex> lock(log->mutex);
  info.GetReturnValue().Set(log->order.size() == 3);
}

TEST_F(IsolateTest, InterruptsFromAnotherThreadRunOnTheIsolateThread) {
  InterruptLog log;
  SetGlobal("allSeen", NewFunction(AllInterruptsSeen,
                                   v8::External::New(isolate(), &log)));
  InterruptArg args[3] = {{&log, 0}, {&log, 1}, {&log, 2}};
  Watchdog watchdog(isolate());
  std::thread requester([&] {
    std::this_thread::sleep_for(milliseconds(30));
    for (InterruptArg& arg : args) isolate()->RequestInterrupt(RecordInterrupt, &arg);
  });
  // Spins until the interrupts have run, then carries on.
  v8::Local<v8::Value> result =
      Run("let spins = 0; while (!allSeen()) spins++; 'done'");
  requester.join();
  EXPECT_EQ(Str(result), "done");
  EXPECT_EQ(log.order, (std::vector<int>{0, 1, 2}));
  for (std::thread::id id : log.threads) {
    EXPECT_EQ(id, std::this_thread::get_id());
  }
}

TEST_F(IsolateTest, InterruptRequestedWhileIdleRunsWithTheNextScript) {
  InterruptLog log;
  InterruptArg arg{&log, 7};
  isolate()->RequestInterrupt(RecordInterrupt, &arg);
  EXPECT_TRUE(log.order.empty());
  Run("for (let i = 0; i < 1000; i++) {}");
  EXPECT_EQ(log.order, std::vector<int>{7});
}

// ---------------------------------------------------------------------------
// GC callbacks

struct GCEvent {
  bool prologue;
  v8::GCType type;
  v8::GCCallbackFlags flags;
};

struct GCLog {
  std::vector<GCEvent> events;
  int count(bool prologue, v8::GCType type, v8::GCCallbackFlags flags) const {
    int n = 0;
    for (const GCEvent& e : events) {
      n += e.prologue == prologue && e.type == type && e.flags == flags;
    }
    return n;
  }
};

void LogPrologue(v8::Isolate*, v8::GCType type, v8::GCCallbackFlags flags,
                 void* data) {
  static_cast<GCLog*>(data)->events.push_back({true, type, flags});
}
void LogEpilogue(v8::Isolate*, v8::GCType type, v8::GCCallbackFlags flags,
                 void* data) {
  static_cast<GCLog*>(data)->events.push_back({false, type, flags});
}

int g_plain_epilogues = 0;
void CountPlainEpilogue(v8::Isolate*, v8::GCType, v8::GCCallbackFlags) {
  ++g_plain_epilogues;
}

TEST_F(IsolateTest, GCCallbacksSeeTheKindOfCollection) {
  struct Case {
    const char* name;
    std::function<void(v8::Isolate*)> collect;
    v8::GCType type;
    v8::GCType other;
    v8::GCCallbackFlags flags;
  };
  const Case cases[] = {
      {"full",
       [](v8::Isolate* i) {
         i->RequestGarbageCollectionForTesting(v8::Isolate::kFullGarbageCollection);
       },
       v8::kGCTypeMarkSweepCompact, v8::kGCTypeScavenge, v8::kGCCallbackFlagForced},
      {"minor",
       [](v8::Isolate* i) {
         i->RequestGarbageCollectionForTesting(v8::Isolate::kMinorGarbageCollection);
       },
       v8::kGCTypeScavenge, v8::kGCTypeMarkSweepCompact, v8::kGCCallbackFlagForced},
      {"low memory", [](v8::Isolate* i) { i->LowMemoryNotification(); },
       v8::kGCTypeMarkSweepCompact, v8::kGCTypeScavenge,
       v8::kGCCallbackFlagCollectAllAvailableGarbage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GCLog log;
    isolate()->AddGCPrologueCallback(LogPrologue, &log);
    isolate()->AddGCEpilogueCallback(LogEpilogue, &log);
    Run("var junk = []; for (let i = 0; i < 1000; i++) junk.push({i}); junk = null;");
    c.collect(isolate());
    isolate()->RemoveGCPrologueCallback(LogPrologue, &log);
    isolate()->RemoveGCEpilogueCallback(LogEpilogue, &log);
    EXPECT_EQ(log.count(true, c.type, c.flags), 1);
    EXPECT_EQ(log.count(false, c.type, c.flags), 1);
    // Neither the nursery emptied by a full collection nor anything else
    // counts as a second requested collection.
    EXPECT_EQ(log.count(true, c.other, c.flags), 0);
    if (!log.events.empty()) {
      EXPECT_TRUE(log.events.front().prologue);
      EXPECT_FALSE(log.events.back().prologue);
    }
    c.collect(isolate());
    EXPECT_EQ(log.count(true, c.type, c.flags), 1) << "removed callbacks stay quiet";
  }
}

TEST_F(IsolateTest, GCCallbackFiltersAndPlainForm) {
  GCLog scavenges;
  isolate()->AddGCPrologueCallback(LogPrologue, &scavenges, v8::kGCTypeScavenge);
  g_plain_epilogues = 0;
  isolate()->AddGCEpilogueCallback(CountPlainEpilogue);
  isolate()->RequestGarbageCollectionForTesting(v8::Isolate::kFullGarbageCollection);
  EXPECT_EQ(scavenges.count(true, v8::kGCTypeMarkSweepCompact,
                            v8::kGCCallbackFlagForced),
            0);
  isolate()->RequestGarbageCollectionForTesting(v8::Isolate::kMinorGarbageCollection);
  EXPECT_EQ(scavenges.count(true, v8::kGCTypeScavenge, v8::kGCCallbackFlagForced), 1);
  EXPECT_GE(g_plain_epilogues, 2);
  isolate()->RemoveGCEpilogueCallback(CountPlainEpilogue);
  isolate()->RemoveGCPrologueCallback(LogPrologue, &scavenges);
  int seen = g_plain_epilogues;
  isolate()->RequestGarbageCollectionForTesting(v8::Isolate::kFullGarbageCollection);
  EXPECT_EQ(g_plain_epilogues, seen);
}

TEST_F(IsolateTest, ExposedGcFunctionCollects) {
  ASSERT_EQ(Str(Run("typeof gc")), "function") << "main() sets --expose-gc";
  GCLog log;
  isolate()->AddGCPrologueCallback(LogPrologue, &log);
  Run("gc()");
  EXPECT_EQ(log.count(true, v8::kGCTypeMarkSweepCompact, v8::kGCCallbackFlagForced), 1);
  Run("gc({type: 'minor'})");
  EXPECT_EQ(log.count(true, v8::kGCTypeScavenge, v8::kGCCallbackFlagForced), 1);
  EXPECT_EQ(Str(Run("gc({execution: 'async'}) instanceof Promise")), "true");
  isolate()->RemoveGCPrologueCallback(LogPrologue, &log);
}

TEST_F(IsolateTest, MemoryPressureFromAnotherThreadCollectsOnTheIsolateThread) {
  GCLog log;
  isolate()->AddGCPrologueCallback(LogPrologue, &log);
  std::thread([iso = isolate()] {
    iso->MemoryPressureNotification(v8::MemoryPressureLevel::kCritical);
  }).join();
  EXPECT_EQ(log.count(true, v8::kGCTypeMarkSweepCompact,
                      v8::kGCCallbackFlagCollectAllAvailableGarbage),
            0);
  Run("for (let i = 0; i < 1000; i++) {}");
  EXPECT_EQ(log.count(true, v8::kGCTypeMarkSweepCompact,
                      v8::kGCCallbackFlagCollectAllAvailableGarbage),
            1);
  isolate()->MemoryPressureNotification(v8::MemoryPressureLevel::kNone);
  isolate()->RemoveGCPrologueCallback(LogPrologue, &log);
}

TEST_F(IsolateTest, ExternalMemoryDrivesCollections) {
  GCLog log;
  isolate()->AddGCPrologueCallback(LogPrologue, &log);
  constexpr int64_t kBig = int64_t{1} << 30;
  EXPECT_EQ(isolate()->AdjustAmountOfExternalAllocatedMemory(kBig), kBig);
  Run("for (let i = 0; i < 1000; i++) {}");
  EXPECT_GE(log.count(true, v8::kGCTypeMarkSweepCompact, v8::kNoGCCallbackFlags), 1)
      << "a gigabyte held outside the heap should prompt a collection";
  EXPECT_EQ(isolate()->AdjustAmountOfExternalAllocatedMemory(-kBig), 0);
  isolate()->RemoveGCPrologueCallback(LogPrologue, &log);
}

// ---------------------------------------------------------------------------
// Heap statistics

TEST_F(IsolateTest, HeapStatisticsFollowTheHeap) {
  Collect();
  v8::HeapStatistics before;
  isolate()->GetHeapStatistics(&before);
  EXPECT_GT(before.used_heap_size(), 0u);
  EXPECT_GE(before.total_heap_size(), before.used_heap_size());
  EXPECT_GE(before.total_heap_size(), before.total_physical_size());
  EXPECT_GT(before.heap_size_limit(), before.used_heap_size());
  EXPECT_EQ(before.total_available_size(),
            before.heap_size_limit() - before.used_heap_size());
  EXPECT_GT(before.malloced_memory(), 0u);
  EXPECT_GE(before.peak_malloced_memory(), before.malloced_memory());
  EXPECT_EQ(before.number_of_native_contexts(), 1u) << "the test's own context";
  EXPECT_EQ(before.does_zap_garbage(), 0u);

  // About 8 MB of live objects, a second context, globals and external
  // memory all show.
  Run("var keep = []; for (let i = 0; i < 100000; i++) keep.push({a: i, b: [i, i]});");
  v8::Local<v8::Context> second = v8::Context::New(isolate());
  std::vector<v8::Global<v8::Object>> globals;
  for (int i = 0; i < 300; ++i) globals.emplace_back(isolate(), v8::Object::New(isolate()));
  isolate()->AdjustAmountOfExternalAllocatedMemory(5 << 20);
  Collect();
  v8::HeapStatistics after;
  isolate()->GetHeapStatistics(&after);
  EXPECT_GT(after.used_heap_size(), before.used_heap_size() + (4u << 20));
  EXPECT_EQ(after.external_memory(), before.external_memory() + (5u << 20));
  EXPECT_EQ(after.number_of_native_contexts(), before.number_of_native_contexts() + 1);
  EXPECT_GE(after.used_global_handles_size(), before.used_global_handles_size() + 300);
  EXPECT_GE(after.total_global_handles_size(), after.used_global_handles_size());
  isolate()->AdjustAmountOfExternalAllocatedMemory(-(5 << 20));
  EXPECT_FALSE(second.IsEmpty());
}

TEST_F(IsolateTest, HeapSpacesUseV8Names) {
  const char* names[] = {"read_only_space",    "old_space",
                         "code_space",         "map_space",
                         "large_object_space", "code_large_object_space",
                         "new_space",          "new_large_object_space"};
  ASSERT_EQ(isolate()->NumberOfHeapSpaces(), std::size(names));
  size_t used = 0;
  for (size_t i = 0; i < std::size(names); ++i) {
    v8::HeapSpaceStatistics space;
    ASSERT_TRUE(isolate()->GetHeapSpaceStatistics(&space, i));
    EXPECT_STREQ(space.space_name(), names[i]);
    EXPECT_GE(space.space_size(), space.space_used_size()) << names[i];
    EXPECT_EQ(space.space_available_size(),
              space.space_size() - space.space_used_size());
    used += space.space_used_size();
  }
  // Read last: the heap figures are taken before anything it allocates.
  v8::HeapStatistics heap;
  isolate()->GetHeapStatistics(&heap);
  EXPECT_EQ(used, heap.used_heap_size());
  v8::HeapSpaceStatistics none;
  EXPECT_FALSE(isolate()->GetHeapSpaceStatistics(&none, std::size(names)));
}

// ---------------------------------------------------------------------------
// Heap limit and out of memory: isolates of their own, on threads of
// their own (one isolate per thread).

void WithSmallIsolate(size_t heap_limit,
                      const std::function<void(v8::Isolate*)>& setup,
                      const char* source, bool* completed) {
  std::thread thread([&] {
    engine_test::WithIsolate(
        [&](v8::Isolate* isolate, v8::Local<v8::Context> context) {
          setup(isolate);
          v8::Local<v8::Script> script =
              v8::Script::Compile(
                  context,
                  v8::String::NewFromUtf8(isolate, source).ToLocalChecked())
                  .ToLocalChecked();
          *completed = !script->Run(context).IsEmpty();
        },
        nullptr,
        [&](v8::Isolate::CreateParams* params) {
          params->constraints.set_max_old_generation_size_in_bytes(heap_limit);
        });
  });
  thread.join();
}

// Keeps about 40 MB alive.
constexpr const char* kGrowHeap =
    "var keep = []; for (let i = 0; i < 400000; i++) keep.push({i, a: [i, i, i]});"
    "keep.length";

struct NearLimitRecord {
  int calls = 0;
  size_t first_current = 0;
  size_t first_initial = 0;
};

size_t RaiseLimit(void* data, size_t current, size_t initial) {
  auto* record = static_cast<NearLimitRecord*>(data);
  if (record->calls++ == 0) {
    record->first_current = current;
    record->first_initial = initial;
  }
  return current + (64u << 20);
}

TEST_F(IsolateTest, NearHeapLimitCallbackCanRaiseTheLimit) {
  constexpr size_t kLimit = 24u << 20;
  NearLimitRecord record;
  bool completed = false;
  WithSmallIsolate(
      kLimit,
      [&](v8::Isolate* iso) { iso->AddNearHeapLimitCallback(RaiseLimit, &record); },
      kGrowHeap, &completed);
  EXPECT_TRUE(completed);
  EXPECT_GE(record.calls, 1);
  EXPECT_EQ(record.first_current, kLimit);
  EXPECT_EQ(record.first_initial, kLimit);
}

void ReportOOM(const char* location, bool is_heap_oom) {
  std::fprintf(stderr, "oom handler: %s heap=%d\n", location, is_heap_oom);
}

using IsolateDeathTest = IsolateTest;

TEST_F(IsolateDeathTest, OutOfMemoryCallsTheHandlerThenEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        bool completed = false;
        WithSmallIsolate(
            16u << 20, [](v8::Isolate* iso) { iso->SetOOMErrorHandler(ReportOOM); },
            kGrowHeap, &completed);
      },
      "oom handler: Reached heap limit heap=1");
}

// ---------------------------------------------------------------------------
// Fatal errors

void IsolateFatalHandler(const char* location, const char* message) {
  std::fprintf(stderr, "isolate handler: %s | %s\n", location, message);
}
void ProcessFatalHandler(const char* location, const char* message) {
  std::fprintf(stderr, "process handler: %s | %s\n", location, message);
}

TEST_F(IsolateDeathTest, FatalErrorsGoToTheHandlerThenEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    v8::FatalErrorCallback isolate_handler;
    v8::FatalErrorCallback process_handler;
    const char* output;
  };
  const Case cases[] = {
      {IsolateFatalHandler, ProcessFatalHandler,
       "isolate handler: v8::Isolate::GetData\\(\\) \\| slot out of range"},
      {nullptr, ProcessFatalHandler,
       "process handler: v8::Isolate::GetData\\(\\) \\| slot out of range"},
      {nullptr, nullptr, "FATAL ERROR: v8::Isolate::GetData\\(\\) slot out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_DEATH(
        {
          isolate()->SetFatalErrorHandler(c.isolate_handler);
          v8::V8::SetFatalErrorHandler(c.process_handler);
          isolate()->GetData(100000);
        },
        c.output);
  }
}

// ---------------------------------------------------------------------------
// Stack limit

TEST_F(IsolateTest, StackLimitBoundsRecursion) {
  const char* kDepth =
      "(function f(n) { try { return f(n + 1); } catch (e) { return n; } })(0)";
  int64_t full = Run(kDepth)->IntegerValue(context()).FromJust();
  char here;
  uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
  isolate()->SetStackLimit(sp - 100 * 1024);
  int64_t limited = Run(kDepth)->IntegerValue(context()).FromJust();
  // The default quota (--stack-size) is about ten times that.
  isolate()->SetStackLimit(sp - 984 * 1024);
  int64_t restored = Run(kDepth)->IntegerValue(context()).FromJust();
  // Frame sizes change as the JIT tiers up (off-thread, so with timing):
  // compare against a tenfold difference in stack only loosely.
  EXPECT_GT(limited, 10);
  EXPECT_LT(limited, full);
  EXPECT_GT(restored, limited);
}

// ---------------------------------------------------------------------------
// Locker

TEST_F(IsolateTest, LockerNestsAndUnlockerReleasesEveryLevel) {
  EXPECT_FALSE(v8::Locker::IsLocked(isolate()));
  {
    v8::Locker outer(isolate());
    EXPECT_TRUE(v8::Locker::IsActive());
    {
      v8::Locker inner(isolate());
      EXPECT_TRUE(v8::Locker::IsLocked(isolate()));
      {
        v8::Unlocker unlocker(isolate());
        EXPECT_FALSE(v8::Locker::IsLocked(isolate()));
        bool seen_locked = true;
        std::thread([&] { seen_locked = v8::Locker::IsLocked(isolate()); }).join();
        EXPECT_FALSE(seen_locked);
      }
      EXPECT_TRUE(v8::Locker::IsLocked(isolate()));
      EXPECT_EQ(Str(Run("1 + 1")), "2");
    }
    EXPECT_TRUE(v8::Locker::IsLocked(isolate()));
  }
  EXPECT_FALSE(v8::Locker::IsLocked(isolate()));
}

TEST_F(IsolateDeathTest, AnIsolateCannotBeLockedFromAnotherThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      { std::thread([iso = isolate()] { v8::Locker locker(iso); }).join(); },
      "FATAL ERROR: v8::Locker::Locker\\(\\) an isolate cannot migrate");
}

}  // namespace

// ---------------------------------------------------------------------------
// --random-seed and --abort-on-uncaught-exception

class FlagEffectTest : public engine_test::EngineTest {};

TEST_F(FlagEffectTest, RandomSeedRepeatsMathRandomPerContext) {
  v8::HandleScope scope(isolate());
  auto sequence = [&](v8::Local<v8::Context> ctx) {
    v8::Context::Scope enter(ctx);
    v8::Local<v8::String> src =
        v8::String::NewFromUtf8Literal(isolate(),
                                       "[0,1,2,3].map(() => Math.random()).join()");
    v8::Local<v8::Value> r = v8::Script::Compile(ctx, src)
                                 .ToLocalChecked()
                                 ->Run(ctx)
                                 .ToLocalChecked();
    return Str(r);
  };
  v8::V8::SetFlagsFromString("--random-seed=42");
  std::string a = sequence(v8::Context::New(isolate()));
  std::string b = sequence(v8::Context::New(isolate()));
  v8::V8::SetFlagsFromString("--random-seed=7");
  std::string c = sequence(v8::Context::New(isolate()));
  v8::V8::SetFlagsFromString("--random-seed=0");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(sequence(v8::Context::New(isolate())), a);
  EXPECT_EQ(Str(Run("Math.random.name + Math.random.length")), "random0");
}

using FlagEffectDeathTest = FlagEffectTest;

TEST_F(FlagEffectDeathTest, AbortOnUncaughtException) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        v8::V8::SetFlagsFromString("--abort-on-uncaught-exception");
        isolate()->ThrowException(V8Str("boom"));
      },
      "Uncaught boom");
  // Caught by a plain TryCatch, or refused by the embedder: no abort.
  v8::V8::SetFlagsFromString("--abort-on-uncaught-exception");
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(TryRun("throw new Error('caught')").IsEmpty());
    EXPECT_TRUE(try_catch.HasCaught());
  }
  isolate()->SetAbortOnUncaughtExceptionCallback([](v8::Isolate*) {
    return false;
  });
  isolate()->ThrowException(V8Str("refused"));
  v8::V8::SetFlagsFromString("--no-abort-on-uncaught-exception");
}

TEST_F(FlagEffectTest, CodeStatisticsGrowWithCompiledCode) {
  v8::HeapCodeStatistics before;
  ASSERT_TRUE(isolate()->GetHeapCodeAndMetadataStatistics(&before));
  Run("globalThis.fns = [];"
      "for (let i = 0; i < 200; i++)"
      "  fns.push(new Function('a', 'return a * ' + i + ' + ' + i));"
      "fns.reduce((s, f) => s + f(2), 0)");
  v8::HeapCodeStatistics after;
  ASSERT_TRUE(isolate()->GetHeapCodeAndMetadataStatistics(&after));
  EXPECT_GT(after.bytecode_and_metadata_size(),
            before.bytecode_and_metadata_size());
  EXPECT_GT(after.external_script_source_size(), 0u);
  v8::HeapObjectStatistics objects;
  EXPECT_EQ(isolate()->NumberOfTrackedHeapObjectTypes(), 0u);
  EXPECT_FALSE(isolate()->GetHeapObjectStatisticsAtLastGC(&objects, 0));
}

// ---------------------------------------------------------------------------
// Atomics.wait observed: its start and each way it ends, with the wait's
// place in the buffer; Wake() from the start callback and from another
// thread; termination while waiting.

namespace atomics_wait {

using Event = v8::Isolate::AtomicsWaitEvent;

enum class Stop { kNone, kWakeAtOnce, kWakeLater, kTerminateLater };

struct Record {
  v8::Isolate* isolate = nullptr;
  Stop stop = Stop::kNone;
  std::string seen;
  std::thread stopper;
};

const char* EventName(Event event) {
  switch (event) {
    case Event::kStartWait: return "start";
    case Event::kWokenUp: return "woken";
    case Event::kTimedOut: return "timed-out";
    case Event::kTerminatedExecution: return "terminated";
    case Event::kAPIStopped: return "stopped";
    case Event::kNotEqual: return "not-equal";
  }
  return "?";
}

void Observe(Event event, v8::Local<v8::SharedArrayBuffer> buffer,
             size_t offset, int64_t value, double timeout,
             v8::Isolate::AtomicsWaitWakeHandle* handle, void* data) {
  auto* record = static_cast<Record*>(data);
  char line[96];
  std::snprintf(line, sizeof(line), "%s@%zu=%lld/%.f/%zu ", EventName(event),
                offset, static_cast<long long>(value), timeout,
                buffer->ByteLength());
  record->seen += line;
  if (event != Event::kStartWait) return;
  if (record->stop == Stop::kWakeAtOnce) handle->Wake();
  if (record->stop == Stop::kWakeLater) {
    record->stopper = std::thread([handle] {
      std::this_thread::sleep_for(milliseconds(50));
      handle->Wake();
    });
  }
  if (record->stop == Stop::kTerminateLater) {
    record->stopper = std::thread([iso = record->isolate] {
      std::this_thread::sleep_for(milliseconds(50));
      iso->TerminateExecution();
    });
  }
}

}  // namespace atomics_wait

TEST_F(IsolateTest, AtomicsWaitReportsItsStartAndEnd) {
  using atomics_wait::Stop;
  Run("var i32 = new Int32Array(new SharedArrayBuffer(32), 8);"
      "var i64 = new BigInt64Array(i32.buffer);");
  struct Case {
    const char* wait;
    Stop stop;
    const char* result;
    const char* seen;
  };
  const Case cases[] = {
      {"Atomics.wait(i32, 1, 0, 5)", Stop::kNone, "timed-out",
       "start@12=0/5/32 timed-out@12=0/5/32 "},
      {"Atomics.wait(i32, 1, 7, { valueOf() { return 9; } })", Stop::kNone,
       "not-equal", "start@12=7/9/32 not-equal@12=7/9/32 "},
      {"Atomics.wait(i64, 2, 0n, 5)", Stop::kNone, "timed-out",
       "start@16=0/5/32 timed-out@16=0/5/32 "},
      {"Atomics.wait(i32, 0, 0)", Stop::kWakeAtOnce, "timed-out",
       "start@8=0/inf/32 stopped@8=0/inf/32 "},
      {"Atomics.wait(i32, 0, 0)", Stop::kWakeLater, "timed-out",
       "start@8=0/inf/32 stopped@8=0/inf/32 "},
      {"Atomics.wait(i32, 9, 0)", Stop::kNone, "RangeError", ""},
  };
  for (const Case& c : cases) {
    atomics_wait::Record record;
    record.isolate = isolate();
    record.stop = c.stop;
    isolate()->SetAtomicsWaitCallback(atomics_wait::Observe, &record);
    std::string result = Str(Run(
        (std::string("(function() { try { return ") + c.wait +
         "; } catch (e) { return e.name; } })()")
            .c_str()));
    if (record.stopper.joinable()) record.stopper.join();
    EXPECT_EQ(result, c.result) << c.wait;
    EXPECT_EQ(record.seen, c.seen) << c.wait;
    // A Wake() that came too late leaves nothing behind for what follows.
    EXPECT_EQ(Str(Run("6 * 7")), "42");
  }

  // Terminated while waiting.
  atomics_wait::Record record;
  record.isolate = isolate();
  record.stop = Stop::kTerminateLater;
  isolate()->SetAtomicsWaitCallback(atomics_wait::Observe, &record);
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(TryRun("Atomics.wait(i32, 0, 0)").IsEmpty());
    record.stopper.join();
    EXPECT_TRUE(try_catch.HasTerminated());
  }
  isolate()->CancelTerminateExecution();
  EXPECT_EQ(record.seen, "start@8=0/inf/32 terminated@8=0/inf/32 ");

  // Unobserved again.
  isolate()->SetAtomicsWaitCallback(nullptr, nullptr);
  record.seen.clear();
  EXPECT_EQ(Str(Run("Atomics.wait(i32, 0, 0, 1)")), "timed-out");
  EXPECT_EQ(record.seen, "");
}
