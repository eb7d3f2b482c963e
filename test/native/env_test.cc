// The environment's own machinery: cleanup hooks and at-exit callbacks at
// teardown, native objects under garbage collection, the queues other
// threads use, managed buffers and environments made one after another.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "aliased_struct.h"
#include "base_object-inl.h"
#include "core_test_fixture.h"
#include "threadpoolwork-inl.h"

namespace {

using vorn::BaseObject;
using vorn::BaseObjectPtr;
using vorn::BaseObjectWeakPtr;
using vorn::Environment;
using vorn_test::CoreSetup;

// ---- Cleanup hooks and at-exit callbacks -------------------------------------

struct HookLog {
  std::vector<std::string> ran;
  Environment* env = nullptr;
};

struct Hook {
  HookLog* log;
  std::string name;
  Hook* adds = nullptr;  // registered when this hook runs
};

void RunHook(void* arg) {
  Hook* hook = static_cast<Hook*>(arg);
  hook->log->ran.push_back(hook->name);
  if (hook->adds != nullptr) hook->log->env->AddCleanupHook(RunHook, hook->adds);
}

struct CleanupCase {
  const char* name;
  std::vector<std::string> added;    // in order
  std::vector<std::string> removed;  // before teardown
  std::string adds_during;           // "X>Y": hook X adds hook Y
  std::vector<std::string> expected;
};

TEST(CoreCleanupTest, HooksRunOnceNewestFirst) {
  const CleanupCase kCases[] = {
      {"newest first", {"a", "b", "c"}, {}, "", {"c", "b", "a"}},
      {"removed hooks do not run", {"a", "b", "c"}, {"b"}, "", {"c", "a"}},
      {"removing an absent hook is harmless", {"a"}, {"zz"}, "", {"a"}},
      {"a hook added during cleanup runs too", {"a", "b"}, {}, "b>x",
       {"b", "a", "x"}},
  };
  for (const CleanupCase& c : kCases) {
    SCOPED_TRACE(c.name);
    HookLog log;
    std::vector<std::unique_ptr<Hook>> hooks;
    auto find = [&](const std::string& name) -> Hook* {
      for (auto& h : hooks)
        if (h->name == name) return h.get();
      hooks.push_back(std::make_unique<Hook>(Hook{&log, name}));
      return hooks.back().get();
    };
    {
      CoreSetup setup;
      log.env = setup.env();
      for (const std::string& name : c.added)
        setup.env()->AddCleanupHook(RunHook, find(name));
      for (const std::string& name : c.removed)
        setup.env()->RemoveCleanupHook(RunHook, find(name));
      if (!c.adds_during.empty()) {
        size_t sep = c.adds_during.find('>');
        find(c.adds_during.substr(0, sep))->adds =
            find(c.adds_during.substr(sep + 1));
      }
      EXPECT_TRUE(log.ran.empty());
      setup.Teardown();
      // Every handle of the environment was closed.
      EXPECT_EQ(setup.loop_close_result(), 0);
    }
    EXPECT_EQ(log.ran, c.expected);
  }
}

TEST(CoreCleanupTest, AtExitRunsNewestFirstOnce) {
  std::vector<int> ran;
  struct Entry {
    std::vector<int>* ran;
    int id;
  };
  Entry entries[] = {{&ran, 1}, {&ran, 2}, {&ran, 3}};
  CoreSetup setup;
  for (Entry& e : entries) {
    vorn::AtExit(setup.env(), [](void* arg) {
      Entry* e = static_cast<Entry*>(arg);
      e->ran->push_back(e->id);
    }, &e);
  }
  vorn::RunAtExit(setup.env());
  vorn::RunAtExit(setup.env());
  setup.Teardown();
  EXPECT_EQ(ran, (std::vector<int>{3, 2, 1}));
}

struct AsyncHookState {
  Environment* env = nullptr;
  uv_timer_t timer;
  void (*done)(void*) = nullptr;
  void* done_arg = nullptr;
  bool started = false;
  bool finished = false;
};

// Finishes on a later loop turn, from a timer.
void AsyncHook(void* arg, void (*done)(void*), void* done_arg) {
  AsyncHookState* state = static_cast<AsyncHookState*>(arg);
  state->started = true;
  state->done = done;
  state->done_arg = done_arg;
  state->timer.data = state;
  uv_timer_init(state->env->event_loop(), &state->timer);
  uv_timer_start(
      &state->timer,
      [](uv_timer_t* timer) {
        AsyncHookState* state = static_cast<AsyncHookState*>(timer->data);
        state->env->CloseHandle(timer, [](uv_timer_t*) {});
        state->finished = true;
        state->done(state->done_arg);
      },
      5, 0);
}

TEST(CoreCleanupTest, AsyncHooksDelayTeardownUntilDone) {
  AsyncHookState kept;
  AsyncHookState removed;
  CoreSetup setup;
  kept.env = removed.env = setup.env();
  vorn::AsyncCleanupHookHandle kept_handle =
      vorn::AddEnvironmentCleanupHook(setup.isolate(), AsyncHook, &kept);
  vorn::AsyncCleanupHookHandle removed_handle =
      vorn::AddEnvironmentCleanupHook(setup.isolate(), AsyncHook, &removed);
  vorn::RemoveEnvironmentCleanupHook(std::move(removed_handle));
  setup.Teardown();
  EXPECT_TRUE(kept.finished);
  EXPECT_FALSE(removed.started);
  EXPECT_EQ(setup.loop_close_result(), 0);
}

// ---- Native objects and garbage collection -------------------------------------

std::atomic<int> live_objects{0};

class Probe : public BaseObject {
 public:
  Probe(Environment* env, v8::Local<v8::Object> object)
      : BaseObject(env, object) {
    live_objects++;
  }
  ~Probe() override { live_objects--; }
  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(Probe)
  SET_SELF_SIZE(Probe)
};

v8::Local<v8::Object> NewWrapObject(Environment* env) {
  v8::Local<v8::FunctionTemplate> t =
      BaseObject::MakeLazilyInitializedJSTemplate(env);
  return t->GetFunction(env->context())
      .ToLocalChecked()
      ->NewInstance(env->context())
      .ToLocalChecked();
}

void CollectGarbage(v8::Isolate* isolate) {
  isolate->RequestGarbageCollectionForTesting(
      v8::Isolate::kFullGarbageCollection);
  isolate->LowMemoryNotification();
}

enum class Hold { kNothing, kStrongPtr, kWeakPtr };

struct LifetimeCase {
  const char* name;
  bool make_weak;
  Hold hold;
  bool alive_after_gc;
};

TEST(CoreBaseObjectTest, LifetimesUnderGarbageCollection) {
  const LifetimeCase kCases[] = {
      {"weak object dies with its script object", true, Hold::kNothing, false},
      {"strong object survives", false, Hold::kNothing, true},
      {"a strong pointer keeps a weak object", true, Hold::kStrongPtr, true},
      {"a weak pointer does not keep it", true, Hold::kWeakPtr, false},
  };
  for (const LifetimeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    live_objects = 0;
    CoreSetup setup;
    Environment* env = setup.env();
    BaseObjectPtr<Probe> strong;
    BaseObjectWeakPtr<Probe> weak;
    {
      v8::HandleScope scope(setup.isolate());
      Probe* probe = new Probe(env, NewWrapObject(env));
      if (c.make_weak) probe->MakeWeak();
      if (c.hold == Hold::kStrongPtr) strong.reset(probe);
      if (c.hold == Hold::kWeakPtr) weak = BaseObjectWeakPtr<Probe>(probe);
      EXPECT_EQ(BaseObject::FromJSObject(probe->object()), probe);
    }
    CollectGarbage(setup.isolate());
    EXPECT_EQ(live_objects.load(), c.alive_after_gc ? 1 : 0);
    if (c.hold == Hold::kWeakPtr) {
      EXPECT_FALSE(weak);
    }
    if (c.hold == Hold::kStrongPtr) {
      // Dropping the last strong pointer makes it weak again.
      strong.reset();
      CollectGarbage(setup.isolate());
      EXPECT_EQ(live_objects.load(), 0);
    }
    setup.Teardown();
    // Whatever survived is deleted with its realm.
    EXPECT_EQ(live_objects.load(), 0);
  }
}

TEST(CoreBaseObjectTest, DetachedObjectDiesWithItsLastPointer) {
  live_objects = 0;
  CoreSetup setup;
  Environment* env = setup.env();
  v8::HandleScope scope(setup.isolate());
  v8::Local<v8::Object> obj = NewWrapObject(env);
  BaseObjectPtr<Probe> ptr = vorn::MakeDetachedBaseObject<Probe>(env, obj);
  BaseObjectPtr<Probe> copy = ptr;
  EXPECT_TRUE(ptr->IsWeakOrDetached());
  ptr.reset();
  EXPECT_EQ(live_objects.load(), 1);
  copy.reset();
  EXPECT_EQ(live_objects.load(), 0);
  // The script object no longer points at it.
  EXPECT_EQ(BaseObject::FromJSObject(obj), nullptr);
}

TEST(CoreBaseObjectTest, UnwrapOfForeignValues) {
  CoreSetup setup;
  v8::HandleScope scope(setup.isolate());
  v8::Local<v8::Value> values[] = {
      v8::Object::New(setup.isolate()), v8::Number::New(setup.isolate(), 1),
      v8::Undefined(setup.isolate()), NewWrapObject(setup.env())};
  for (v8::Local<v8::Value> value : values)
    EXPECT_EQ(vorn::Unwrap<Probe>(value), nullptr);
}

// ---- Binding data --------------------------------------------------------------

class TestBindingData : public BaseObject {
 public:
  static constexpr std::string_view type_name = "vorn::test::BindingData";
  TestBindingData(Environment* env, v8::Local<v8::Object> object, int value)
      : BaseObject(env, object), value(value) {}
  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(TestBindingData)
  SET_SELF_SIZE(TestBindingData)
  int value;
};

TEST(CoreRealmTest, BindingDataFoundFromTheContext) {
  CoreSetup setup;
  v8::HandleScope scope(setup.isolate());
  Environment* env = setup.env();
  v8::Local<v8::Object> target =
      env->binding_data_ctor_template()
          ->InstanceTemplate()
          ->NewInstance(env->context())
          .ToLocalChecked();
  TestBindingData* data =
      env->AddBindingData<TestBindingData>(env->context(), target, 42);
  ASSERT_NE(data, nullptr);
  TestBindingData* found =
      vorn::Realm::GetBindingData<TestBindingData>(env->context());
  EXPECT_EQ(found, data);
  EXPECT_EQ(found->value, 42);
  EXPECT_EQ(Environment::GetCurrent(env->context()), env);
  EXPECT_EQ(vorn::Realm::GetCurrent(env->context()), env->principal_realm());
}

// Names seen before are found by their address and length; anything else
// must still go by the name's text.
TEST(CoreRealmTest, BindingDataStoreFindsByNameNotAddress) {
  CoreSetup setup;
  v8::HandleScope scope(setup.isolate());
  Environment* env = setup.env();
  auto make = [&](int value) {
    v8::Local<v8::Object> target =
        env->binding_data_ctor_template()
            ->InstanceTemplate()
            ->NewInstance(env->context())
            .ToLocalChecked();
    return vorn::MakeDetachedBaseObject<TestBindingData>(env, target, value);
  };
  vorn::BindingDataStore store;
  const char kLong[] = "vorn::test::long";
  ASSERT_TRUE(store.Add(kLong, make(1)));
  ASSERT_TRUE(store.Add("vorn::test", make(2)));
  EXPECT_FALSE(store.Add(std::string("vorn::test"), make(3)));
  std::string copy(kLong);
  struct Lookup {
    const char* name;
    std::string_view key;
    int expected;  // 0: none
  };
  const Lookup kLookups[] = {
      {"the name entered", kLong, 1},
      {"again, now seen", kLong, 1},
      {"the same text elsewhere", copy, 1},
      {"a prefix at the same address", std::string_view(kLong, 10), 2},
      {"a shorter prefix", std::string_view(kLong, 4), 0},
      {"an unknown name", "vorn::test::other", 0},
  };
  for (const Lookup& l : kLookups) {
    SCOPED_TRACE(l.name);
    BaseObject* found = store.Find(l.key);
    if (l.expected == 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(static_cast<TestBindingData*>(found)->value, l.expected);
    }
  }
  store.clear();
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store.Find(kLong), nullptr);
}

TEST(CoreRealmTest, ForeignContextHasNoEnvironment) {
  CoreSetup setup;
  v8::HandleScope scope(setup.isolate());
  v8::Local<v8::Context> other = v8::Context::New(setup.isolate());
  EXPECT_EQ(Environment::GetCurrent(other), nullptr);
  EXPECT_EQ(vorn::Realm::GetCurrent(other), nullptr);
}

// ---- Queues used from other threads -----------------------------------------------

TEST(CoreQueueTest, ThreadsafeImmediatesFromOtherThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  CoreSetup setup;
  Environment* env = setup.env();
  int ran = 0;
  // Keeps the loop alive until the last immediate ran.
  env->add_refs(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([env, &ran] {
      for (int i = 0; i < kPerThread; i++) {
        env->SetImmediateThreadsafe([&ran](Environment* env) {
          if (++ran == kThreads * kPerThread) env->add_refs(-1);
        });
      }
    });
  }
  uv_run(setup.loop(), UV_RUN_DEFAULT);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ran, kThreads * kPerThread);
}

TEST(CoreQueueTest, InterruptStopsARunningScript) {
  CoreSetup setup;
  Environment* env = setup.env();
  static std::atomic<bool> interrupted{false};
  interrupted = false;
  setup.SetGlobalFunction("interrupted",
                          [](const v8::FunctionCallbackInfo<v8::Value>& args) {
                            args.GetReturnValue().Set(interrupted.load());
                          });
  std::atomic<bool> on_env_thread{false};
  std::thread other([env, &on_env_thread] {
    std::thread::id self = std::this_thread::get_id();
    env->RequestInterrupt([self, &on_env_thread](Environment*) {
      on_env_thread = std::this_thread::get_id() != self;
      interrupted = true;
    });
  });
  // Spins until the interrupt ran between two of its statements.
  v8::HandleScope scope(setup.isolate());
  setup.Run("let n = 0; while (!interrupted()) n++; n");
  other.join();
  EXPECT_TRUE(interrupted.load());
  EXPECT_TRUE(on_env_thread.load());
}

TEST(CoreQueueTest, InterruptRunsFromTheLoopWhenNoScriptRuns) {
  CoreSetup setup;
  Environment* env = setup.env();
  bool ran = false;
  env->add_refs(1);
  std::thread other([env, &ran] {
    env->RequestInterrupt([&ran](Environment* env) {
      ran = true;
      env->add_refs(-1);
    });
  });
  uv_run(setup.loop(), UV_RUN_DEFAULT);
  other.join();
  EXPECT_TRUE(ran);
}

TEST(CoreQueueTest, NativeImmediatesRunInOrderAndRefTheLoop) {
  CoreSetup setup;
  Environment* env = setup.env();
  std::vector<int> ran;
  env->SetImmediate([&ran](Environment* env) {
    ran.push_back(1);
    // Queued while the queue runs: a later turn.
    env->SetImmediate([&ran](Environment*) { ran.push_back(3); });
  });
  env->SetImmediate([&ran](Environment*) { ran.push_back(2); });
  // Unreferenced ones do not keep the loop alive but run when it turns.
  env->SetImmediate([&ran](Environment*) { ran.push_back(0); },
                    vorn::CallbackFlags::kUnrefed);
  uv_run(setup.loop(), UV_RUN_DEFAULT);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 0, 3}));
  EXPECT_EQ(env->immediate_info()->ref_count(), 0u);
}

TEST(CoreQueueTest, ImmediateOwnsWhatItCaptures) {
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  {
    CoreSetup setup;
    setup.env()->SetImmediate([token](Environment*) {});
    token.reset();
    EXPECT_FALSE(watch.expired());
    // Never run: discarded at teardown, and its capture with it.
  }
  EXPECT_TRUE(watch.expired());
}

// ---- Handles, requests and buffers --------------------------------------------------

TEST(CoreHandleTest, CloseHandleRunsCallbackAndRestoresData) {
  CoreSetup setup;
  Environment* env = setup.env();
  uv_timer_t timer;
  ASSERT_EQ(uv_timer_init(setup.loop(), &timer), 0);
  int marker = 0;
  timer.data = &marker;
  bool closed = false;
  env->CloseHandle(&timer, [&closed, &marker](uv_timer_t* handle) {
    closed = handle->data == &marker;
  });
  uv_run(setup.loop(), UV_RUN_DEFAULT);
  EXPECT_TRUE(closed);
}

TEST(CoreHandleTest, ManagedBuffersAreReleasedOnce) {
  CoreSetup setup;
  Environment* env = setup.env();
  uv_buf_t buf = env->allocate_managed_buffer(100);
  ASSERT_NE(buf.base, nullptr);
  EXPECT_EQ(buf.len, 100u);
  std::unique_ptr<v8::BackingStore> store = env->release_managed_buffer(buf);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Data(), buf.base);
  EXPECT_EQ(env->release_managed_buffer(uv_buf_init(nullptr, 0)), nullptr);
  // Never-released buffers go with the environment.
  env->allocate_managed_buffer(10);
}

TEST(CoreHandleTest, WaitingRequestsKeepCleanupRunning) {
  CoreSetup setup;
  Environment* env = setup.env();
  struct Work {
    uv_work_t req;
    Environment* env;
    bool after = false;
  } work;
  work.req.data = &work;
  work.env = env;
  env->IncreaseWaitingRequestCounter();
  ASSERT_EQ(uv_queue_work(
                setup.loop(), &work.req, [](uv_work_t*) {},
                [](uv_work_t* req, int status) {
                  Work* w = static_cast<Work*>(req->data);
                  w->after = true;
                  w->env->DecreaseWaitingRequestCounter();
                }),
            0);
  // Teardown waits for the request rather than closing the loop under it.
  setup.Teardown();
  EXPECT_TRUE(work.after);
  EXPECT_EQ(setup.loop_close_result(), 0);
}

class CountingWork : public vorn::ThreadPoolWork {
 public:
  explicit CountingWork(Environment* env) : ThreadPoolWork(env, "test") {}
  void DoThreadPoolWork() override { worker = std::this_thread::get_id(); }
  void AfterThreadPoolWork(int status) override {
    after_status = status;
    after = std::this_thread::get_id();
  }
  std::thread::id worker;
  std::thread::id after;
  int after_status = -1;
};

TEST(CoreHandleTest, ThreadPoolWorkFinishesOnTheLoopThread) {
  CoreSetup setup;
  CountingWork work(setup.env());
  work.ScheduleWork();
  uv_run(setup.loop(), UV_RUN_DEFAULT);
  EXPECT_EQ(work.after_status, 0);
  EXPECT_NE(work.worker, std::this_thread::get_id());
  EXPECT_EQ(work.after, std::this_thread::get_id());
}

TEST(CoreHandleTest, NativeTimersFireAndCloseAtTeardown) {
  struct Case {
    const char* name;
    uint64_t repeat;
    bool close_explicitly;
  };
  const Case kCases[] = {{"one-shot, closed by teardown", 0, false},
                         {"repeating, closed by its owner", 1, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CoreSetup setup;
    int fired = 0;
    std::unique_ptr<vorn::TimerWrapHandle> timer;
    timer = std::make_unique<vorn::TimerWrapHandle>(
        setup.env(), [&](void*) {
          // A repeating timer would keep the loop alive: stop it.
          if (++fired == 3 || c.repeat == 0) timer->Stop();
        });
    timer->Update(1, c.repeat);
    uv_run(setup.loop(), UV_RUN_DEFAULT);
    EXPECT_EQ(fired, c.repeat == 0 ? 1 : 3);
    if (c.close_explicitly) timer.reset();
    setup.Teardown();
    EXPECT_EQ(setup.loop_close_result(), 0);
  }
}

// ---- Async-hooks record --------------------------------------------------------------

TEST(CoreAsyncHooksTest, StackGrowsAndRestores) {
  CoreSetup setup;
  Environment* env = setup.env();
  vorn::AsyncHooks* hooks = env->async_hooks();
  const size_t initial = hooks->async_ids_stack().Length();
  constexpr int kDepth = 40;  // beyond the 16 entries of the first array
  for (int i = 1; i <= kDepth; i++) hooks->push_async_context(i, i - 1, {});
  EXPECT_GT(hooks->async_ids_stack().Length(), initial);
  EXPECT_EQ(env->execution_async_id(), kDepth);
  for (int i = kDepth; i >= 1; i--) {
    EXPECT_EQ(hooks->pop_async_context(i), i > 1);
    EXPECT_EQ(env->execution_async_id(), i - 1);
  }
  EXPECT_FALSE(hooks->pop_async_context(0));
}

TEST(CoreAsyncHooksTest, DefaultTriggerScopeRestores) {
  CoreSetup setup;
  Environment* env = setup.env();
  EXPECT_EQ(env->get_default_trigger_async_id(), 0);  // nothing running
  {
    vorn::AsyncHooks::DefaultTriggerAsyncIdScope scope(env, 7);
    EXPECT_EQ(env->get_default_trigger_async_id(), 7);
    {
      vorn::AsyncHooks::DefaultTriggerAsyncIdScope inner(env, 9);
      EXPECT_EQ(env->get_default_trigger_async_id(), 9);
    }
    EXPECT_EQ(env->get_default_trigger_async_id(), 7);
  }
  EXPECT_EQ(env->get_default_trigger_async_id(), 0);
  const double first = env->new_async_id();
  EXPECT_EQ(env->new_async_id(), first + 1);
}

// ---- Storage shared with scripts ------------------------------------------------

TEST(CoreAliasedTest, NativeAndScriptSeeTheSameStorage) {
  CoreSetup setup;
  v8::Isolate* isolate = setup.isolate();
  v8::HandleScope scope(isolate);
  auto expose = [&](const char* name, v8::Local<v8::Value> value) {
    setup.context()
        ->Global()
        ->Set(setup.context(), vorn::OneByteString(isolate, name), value)
        .Check();
  };

  vorn::AliasedUint8Array backing(isolate, 16);
  vorn::AliasedInt32Array view(isolate, 4, 2, backing);  // bytes 4..11
  vorn::AliasedFloat64Array root(isolate, 2);
  struct Record {
    uint32_t count = 3;
    double ratio = 0.5;
  };
  vorn::AliasedStruct<Record> record(isolate);
  expose("backing", backing.GetJSArray());
  expose("view", view.GetJSArray());
  expose("root", root.GetJSArray());
  expose("record", record.GetArrayBuffer());

  view[1] = -7;
  root[0] = 1.5;
  record->count = 9;
  struct Case {
    const char* expression;
    const char* expected;
  };
  const Case kCases[] = {
      {"view[1]", "-7"},
      {"new Int32Array(backing.buffer, 8, 1)[0]", "-7"},
      {"root[0]", "1.5"},
      {"new Uint32Array(record, 0, 1)[0]", "9"},
      {"new Float64Array(record, 8, 1)[0]", "0.5"},
      {"view[0] = 12; backing[4]", "12"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expression);
    v8::String::Utf8Value text(isolate, setup.Run(c.expression));
    EXPECT_STREQ(*text, c.expected);
  }
  // Writes from scripts reach native code.
  setup.Run("root[1] = 4; new Uint32Array(record, 0, 1)[0] = 11;");
  EXPECT_EQ(root[1], 4);
  EXPECT_EQ(record->count, 11u);
  EXPECT_EQ(view[0], 12);
  // A grown root keeps its contents.
  root.reserve(8);
  EXPECT_EQ(root.Length(), 8u);
  EXPECT_EQ(root[0], 1.5);
  EXPECT_EQ(root[7], 0);
}

// ---- Environments one after another ------------------------------------------------------

TEST(CoreEnvironmentTest, TwoEnvironmentsInSequence) {
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    live_objects = 0;
    CoreSetup setup;
    Environment* env = setup.env();
    {
      v8::HandleScope scope(setup.isolate());
      new Probe(env, NewWrapObject(env));
      (new Probe(env, NewWrapObject(env)))->MakeWeak();
    }
    bool immediate_ran = false;
    env->SetImmediate([&](Environment*) { immediate_ran = true; });
    uv_run(setup.loop(), UV_RUN_DEFAULT);
    EXPECT_TRUE(immediate_ran);
    setup.Teardown();
    EXPECT_EQ(live_objects.load(), 0);
    EXPECT_EQ(setup.loop_close_result(), 0);
  }
}

}  // namespace
