// Promises, the microtask queues and their policies, promise reject
// callbacks and promise hooks.
#include <string>
#include <thread>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;

class PromiseTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    isolate()->SetMicrotasksPolicy(v8::MicrotasksPolicy::kExplicit);
    Run("var log = [];");
  }

  v8::Local<v8::Function> Fn(const char* source) {
    return Run(source).As<v8::Function>();
  }
  std::string Log() { return Str(Run("log.join(' ')")); }
  void ClearLog() { Run("log.length = 0"); }
  v8::Local<v8::Promise::Resolver> NewResolver() {
    return v8::Promise::Resolver::New(context()).ToLocalChecked();
  }
};

// Native microtasks append to the script's log through this.
struct Logger {
  v8::Isolate* isolate;
  v8::Global<v8::Context> context;
  std::string entry;
};

void LogFromNative(void* data) {
  Logger* logger = static_cast<Logger*>(data);
  v8::HandleScope scope(logger->isolate);
  v8::Local<v8::Context> context = logger->context.Get(logger->isolate);
  v8::Local<v8::Object> log = context->Global()
                                  ->Get(context, v8::String::NewFromUtf8(
                                                     logger->isolate, "log")
                                                     .ToLocalChecked())
                                  .ToLocalChecked()
                                  .As<v8::Object>();
  v8::Local<v8::Function> push =
      log->Get(context, v8::String::NewFromUtf8(logger->isolate, "push")
                            .ToLocalChecked())
          .ToLocalChecked()
          .As<v8::Function>();
  v8::Local<v8::Value> arg =
      v8::String::NewFromUtf8(logger->isolate, logger->entry.c_str())
          .ToLocalChecked();
  EXPECT_FALSE(push->Call(context, log, 1, &arg).IsEmpty());
}

TEST_F(PromiseTest, ResolverStateMachine) {
  struct Step {
    const char* action;  // "resolve" / "reject"
    const char* value;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    v8::Promise::PromiseState state;
    const char* result;
  } cases[] = {
      {"untouched", {}, v8::Promise::kPending, nullptr},
      {"resolved", {{"resolve", "1"}}, v8::Promise::kFulfilled, "1"},
      {"rejected", {{"reject", "'no'"}}, v8::Promise::kRejected, "no"},
      {"first resolve wins",
       {{"resolve", "1"}, {"resolve", "2"}, {"reject", "3"}},
       v8::Promise::kFulfilled, "1"},
      {"first reject wins",
       {{"reject", "1"}, {"resolve", "2"}},
       v8::Promise::kRejected, "1"},
      {"resolved to a pending promise",
       {{"resolve", "new Promise(() => {})"}},
       v8::Promise::kPending, nullptr},
      {"resolved to a thenable, settled by the checkpoint",
       {{"resolve", "({ then(f) { f('via then'); } })"}},
       v8::Promise::kFulfilled, "via then"},
  };
  for (const Case& c : cases) {
    v8::Local<v8::Promise::Resolver> resolver = NewResolver();
    v8::Local<v8::Promise> promise = resolver->GetPromise();
    promise->MarkAsHandled();
    EXPECT_TRUE(promise->IsPromise());
    for (const Step& step : c.steps) {
      v8::Local<v8::Value> value = Run(step.value);
      v8::Maybe<bool> done = std::string(step.action) == "resolve"
                                 ? resolver->Resolve(context(), value)
                                 : resolver->Reject(context(), value);
      EXPECT_TRUE(done.FromJust()) << c.what;
    }
    Collect();
    isolate()->PerformMicrotaskCheckpoint();
    EXPECT_EQ(c.state, promise->State()) << c.what;
    if (c.result != nullptr) {
      EXPECT_EQ(c.result, Str(promise->Result())) << c.what;
    }
  }
}

TEST_F(PromiseTest, ResolvingWithItselfRejectsWithTypeError) {
  v8::Local<v8::Promise::Resolver> resolver = NewResolver();
  v8::Local<v8::Promise> promise = resolver->GetPromise();
  promise->MarkAsHandled();
  EXPECT_TRUE(resolver->Resolve(context(), promise).FromJust());
  isolate()->PerformMicrotaskCheckpoint();
  ASSERT_EQ(v8::Promise::kRejected, promise->State());
  EXPECT_NE(std::string::npos, Str(promise->Result()).find("TypeError"));
}

TEST_F(PromiseTest, ThenAndCatchRunHandlersAtTheCheckpoint) {
  struct Case {
    const char* what;
    bool reject;
    int handlers;  // 1: Then(f), 2: Then(f, r), 0: Catch(r)
    const char* log;
    v8::Promise::PromiseState derived_state;
    const char* derived_result;
  } cases[] = {
      {"then on fulfilled", false, 1, "f:v", v8::Promise::kFulfilled, "F"},
      {"then on rejected passes the reason", true, 1, "",
       v8::Promise::kRejected, "v"},
      {"two handlers, fulfilled", false, 2, "f:v", v8::Promise::kFulfilled,
       "F"},
      {"two handlers, rejected", true, 2, "r:v", v8::Promise::kFulfilled, "R"},
      {"catch on rejected", true, 0, "r:v", v8::Promise::kFulfilled, "R"},
      {"catch on fulfilled passes the value", false, 0, "",
       v8::Promise::kFulfilled, "v"},
  };
  for (const Case& c : cases) {
    ClearLog();
    v8::Local<v8::Function> on_fulfilled =
        Fn("(v) => { log.push('f:' + v); return 'F'; }");
    v8::Local<v8::Function> on_rejected =
        Fn("(v) => { log.push('r:' + v); return 'R'; }");
    v8::Local<v8::Promise::Resolver> resolver = NewResolver();
    v8::Local<v8::Promise> promise = resolver->GetPromise();
    v8::Local<v8::Promise> derived =
        c.handlers == 1   ? promise->Then(context(), on_fulfilled).ToLocalChecked()
        : c.handlers == 2 ? promise->Then(context(), on_fulfilled, on_rejected)
                                .ToLocalChecked()
                          : promise->Catch(context(), on_rejected).ToLocalChecked();
    derived->MarkAsHandled();
    EXPECT_TRUE(promise->HasHandler()) << c.what;
    v8::Local<v8::Value> v = V8Str("v");
    EXPECT_TRUE((c.reject ? resolver->Reject(context(), v)
                          : resolver->Resolve(context(), v))
                    .FromJust());
    // Reactions wait for the checkpoint.
    EXPECT_EQ("", Log()) << c.what;
    EXPECT_EQ(v8::Promise::kPending, derived->State()) << c.what;
    Collect();
    isolate()->PerformMicrotaskCheckpoint();
    EXPECT_EQ(c.log, Log()) << c.what;
    EXPECT_EQ(c.derived_state, derived->State()) << c.what;
    EXPECT_EQ(c.derived_result, Str(derived->Result())) << c.what;
  }
}

TEST_F(PromiseTest, HandledFlag) {
  v8::Local<v8::Promise> plain = NewResolver()->GetPromise();
  EXPECT_FALSE(plain->HasHandler());
  plain->MarkAsHandled();
  EXPECT_TRUE(plain->HasHandler());
  v8::Local<v8::Promise> from_script =
      Run("var p = Promise.resolve(1); p.then(() => {}); p").As<v8::Promise>();
  EXPECT_TRUE(from_script->HasHandler());
}

TEST_F(PromiseTest, MicrotasksRunInOrderOfEnqueueing) {
  Logger native{isolate(), v8::Global<v8::Context>(isolate(), context()),
                "native"};
  v8::Local<v8::Promise::Resolver> resolver = NewResolver();
  ASSERT_FALSE(resolver->GetPromise()
                   ->Then(context(), Fn("() => log.push('then')"))
                   .IsEmpty());
  EXPECT_TRUE(resolver->Resolve(context(), V8Str("x")).FromJust());
  isolate()->EnqueueMicrotask(Fn("() => log.push('function')"));
  isolate()->EnqueueMicrotask(LogFromNative, &native);
  Run("Promise.resolve().then(() => {"
      "  log.push('script');"
      "  Promise.resolve().then(() => log.push('nested'));"
      "});");
  isolate()->EnqueueMicrotask(Fn("() => log.push('queued')"));
  Collect();
  EXPECT_EQ("", Log());
  EXPECT_TRUE(isolate()->HasPendingMicrotasks());
  isolate()->PerformMicrotaskCheckpoint();
  // Jobs enqueued while the queue runs run in the same checkpoint.
  EXPECT_EQ("then function native script queued nested", Log());
  EXPECT_FALSE(isolate()->HasPendingMicrotasks());
  ClearLog();
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ("", Log());
  // A queue of its own is asked apart from the default one.
  std::unique_ptr<v8::MicrotaskQueue> own = v8::MicrotaskQueue::New(
      isolate(), v8::MicrotasksPolicy::kExplicit);
  own->EnqueueMicrotask(isolate(), Fn("() => log.push('own')"));
  EXPECT_TRUE(isolate()->HasPendingMicrotasks(own.get()));
  EXPECT_FALSE(isolate()->HasPendingMicrotasks());
  own->PerformCheckpoint(isolate());
  EXPECT_FALSE(isolate()->HasPendingMicrotasks(own.get()));
  EXPECT_EQ("own", Log());
}

TEST_F(PromiseTest, AsyncFunctionsResumeAtCheckpoints) {
  Run("async function f() { log.push('a'); await null; log.push('b');"
      "  await null; log.push('c'); return 'done'; }"
      "var result = f(); log.push('sync');");
  EXPECT_EQ("a sync", Log());
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ("a sync b c", Log());
  v8::Local<v8::Promise> result = Run("result").As<v8::Promise>();
  EXPECT_EQ(v8::Promise::kFulfilled, result->State());
  EXPECT_EQ("done", Str(result->Result()));
}

TEST_F(PromiseTest, ThrowingJobGoesToListenersAndTheQueueGoesOn) {
  static std::vector<std::string> messages;
  messages.clear();
  isolate()->AddMessageListener([](v8::Local<v8::Message>,
                                   v8::Local<v8::Value>) {
    messages.push_back("message");
  });
  isolate()->EnqueueMicrotask(Fn("() => { throw new Error('boom'); }"));
  isolate()->EnqueueMicrotask(Fn("() => log.push('after')"));
  {
    v8::TryCatch try_catch(isolate());
    isolate()->PerformMicrotaskCheckpoint();
    EXPECT_FALSE(try_catch.HasCaught());
  }
  EXPECT_EQ("after", Log());
  EXPECT_EQ(1u, messages.size());
}

TEST_F(PromiseTest, CheckpointIsNotReentrant) {
  static v8::Isolate* iso;
  iso = isolate();
  struct Probe {
    static void Run(void* data) {
      auto* seen = static_cast<std::vector<bool>*>(data);
      seen->push_back(v8::MicrotasksScope::IsRunningMicrotasks(iso));
      // A nested checkpoint is a no-op: the outer one runs the rest.
      iso->PerformMicrotaskCheckpoint();
      seen->push_back(v8::MicrotasksScope::IsRunningMicrotasks(iso));
    }
  };
  std::vector<bool> seen;
  isolate()->EnqueueMicrotask(Probe::Run, &seen);
  isolate()->EnqueueMicrotask(Fn("() => log.push('second')"));
  EXPECT_FALSE(v8::MicrotasksScope::IsRunningMicrotasks(isolate()));
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ((std::vector<bool>{true, true}), seen);
  EXPECT_EQ("second", Log());
  EXPECT_FALSE(v8::MicrotasksScope::IsRunningMicrotasks(isolate()));
}

TEST_F(PromiseTest, CompletedCallbacksFollowEveryCheckpoint) {
  static int completed;
  completed = 0;
  auto callback = [](v8::Isolate*, void* data) {
    ++*static_cast<int*>(data);
  };
  isolate()->AddMicrotasksCompletedCallback(callback, &completed);
  isolate()->AddMicrotasksCompletedCallback(callback, &completed);  // once
  Run("Promise.resolve().then(() => {})");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(1, completed);
  isolate()->PerformMicrotaskCheckpoint();  // empty queues complete too
  EXPECT_EQ(2, completed);
  isolate()->RemoveMicrotasksCompletedCallback(callback, &completed);
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(2, completed);
}

TEST_F(PromiseTest, AutoPolicyRunsWhenTheOutermostCallReturns) {
  isolate()->SetMicrotasksPolicy(v8::MicrotasksPolicy::kAuto);
  EXPECT_EQ(v8::MicrotasksPolicy::kAuto, isolate()->GetMicrotasksPolicy());
  // Inside the script the job has not run; after Run returns it has.
  EXPECT_EQ("sync",
            Str(Run("Promise.resolve().then(() => log.push('job'));"
                    "log.push('sync'); log.join(' ')")));
  EXPECT_EQ("sync job", Log());
  ClearLog();

  // A call made from script through a native function is not outermost.
  auto call_first_argument = [](const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Isolate* iso = info.GetIsolate();
    v8::Local<v8::Value> result;
    if (info[0].As<v8::Function>()
            ->Call(iso->GetCurrentContext(), v8::Undefined(iso), 0, nullptr)
            .ToLocal(&result)) {
      info.GetReturnValue().Set(result);
    }
  };
  v8::Local<v8::Function> call_back =
      v8::Function::New(context(), call_first_argument).ToLocalChecked();
  ASSERT_TRUE(context()
                  ->Global()
                  ->Set(context(), V8Str("callBack"), call_back)
                  .FromJust());
  EXPECT_EQ("inner sync",
            Str(Run("callBack(() => {"
                    "  Promise.resolve().then(() => log.push('job'));"
                    "  log.push('inner');"
                    "}); log.push('sync'); log.join(' ')")));
  EXPECT_EQ("inner sync job", Log());
}

TEST_F(PromiseTest, ExplicitPolicyWaitsForTheCheckpoint) {
  EXPECT_EQ(v8::MicrotasksPolicy::kExplicit, isolate()->GetMicrotasksPolicy());
  Run("Promise.resolve().then(() => log.push('job'))");
  Run("log.push('later')");
  EXPECT_EQ("later", Log());
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ("later job", Log());
}

TEST_F(PromiseTest, ScopedPolicyRunsWhenTheOutermostScopeCloses) {
  isolate()->SetMicrotasksPolicy(v8::MicrotasksPolicy::kScoped);
  {
    v8::MicrotasksScope outer(isolate(), v8::MicrotasksScope::kRunMicrotasks);
    EXPECT_EQ(1, v8::MicrotasksScope::GetCurrentDepth(isolate()));
    {
      v8::MicrotasksScope inner(isolate(),
                                v8::MicrotasksScope::kRunMicrotasks);
      EXPECT_EQ(2, v8::MicrotasksScope::GetCurrentDepth(isolate()));
      v8::MicrotasksScope none(isolate(),
                               v8::MicrotasksScope::kDoNotRunMicrotasks);
      EXPECT_EQ(2, v8::MicrotasksScope::GetCurrentDepth(isolate()));
      Run("Promise.resolve().then(() => log.push('job'))");
    }
    EXPECT_EQ("", Log());
    // A checkpoint asked for inside a scope waits for it.
    v8::MicrotasksScope::PerformCheckpoint(isolate());
    EXPECT_EQ("", Log());
  }
  EXPECT_EQ(0, v8::MicrotasksScope::GetCurrentDepth(isolate()));
  EXPECT_EQ("job", Log());
}

TEST_F(PromiseTest, SuppressionHoldsCheckpointsOff) {
  Run("Promise.resolve().then(() => log.push('job'))");
  {
    v8::Isolate::SuppressMicrotaskExecutionScope suppress(isolate());
    isolate()->PerformMicrotaskCheckpoint();
    EXPECT_EQ("", Log());
  }
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ("job", Log());
}

TEST_F(PromiseTest, ContextWithItsOwnQueue) {
  std::unique_ptr<v8::MicrotaskQueue> queue =
      v8::MicrotaskQueue::New(isolate(), v8::MicrotasksPolicy::kExplicit);
  v8::Local<v8::Context> own = v8::Context::New(
      isolate(), nullptr, v8::MaybeLocal<v8::ObjectTemplate>(),
      v8::MaybeLocal<v8::Value>(), v8::DeserializeInternalFieldsCallback(),
      queue.get());
  EXPECT_EQ(queue.get(), own->GetMicrotaskQueue());
  ASSERT_TRUE(own->Global()
                  ->Set(own, V8Str("log"), Run("log"))
                  .FromJust());
  v8::Local<v8::Function> in_own;
  {
    v8::Context::Scope scope(own);
    v8::Local<v8::Script> script =
        v8::Script::Compile(own, V8Str("Promise.resolve().then(() => "
                                       "log.push('own job'));"
                                       "() => log.push('own function')"))
            .ToLocalChecked();
    in_own = script->Run(own).ToLocalChecked().As<v8::Function>();
  }
  Run("Promise.resolve().then(() => log.push('main job'))");
  // A function belongs to the queue of its context.
  isolate()->EnqueueMicrotask(in_own);
  Collect();

  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ("main job", Log());
  EXPECT_FALSE(queue->IsRunningMicrotasks());
  queue->PerformCheckpoint(isolate());
  EXPECT_EQ("main job own job own function", Log());

  ClearLog();
  static v8::MicrotaskQueue* running_queue;
  running_queue = queue.get();
  static bool was_running;
  queue->EnqueueMicrotask(
      isolate(), [](void*) { was_running = running_queue->IsRunningMicrotasks(); });
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_FALSE(was_running);
  queue->PerformCheckpoint(isolate());
  EXPECT_TRUE(was_running);
  EXPECT_EQ(0, queue->GetMicrotasksScopeDepth());
}

TEST_F(PromiseTest, ContextQueueWithAutoPolicyRunsAfterItsScripts) {
  std::unique_ptr<v8::MicrotaskQueue> queue =
      v8::MicrotaskQueue::New(isolate(), v8::MicrotasksPolicy::kAuto);
  v8::Local<v8::Context> own = v8::Context::New(
      isolate(), nullptr, v8::MaybeLocal<v8::ObjectTemplate>(),
      v8::MaybeLocal<v8::Value>(), v8::DeserializeInternalFieldsCallback(),
      queue.get());
  v8::Context::Scope scope(own);
  v8::Local<v8::Value> result =
      v8::Script::Compile(own, V8Str("var seen = []; Promise.resolve().then("
                                     "() => seen.push('job')); seen.length"))
          .ToLocalChecked()
          ->Run(own)
          .ToLocalChecked();
  EXPECT_EQ("0", Str(result));
  v8::Local<v8::Value> seen =
      own->Global()->Get(own, V8Str("seen")).ToLocalChecked();
  EXPECT_EQ("job", Str(seen));
}

TEST_F(PromiseTest, QueueOutlivingItsIsolateIsHarmless) {
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator_.get();
  std::unique_ptr<v8::MicrotaskQueue> queue;
  // One isolate per thread: this one lives on a thread of its own.
  std::thread([&] {
    v8::Isolate* other = v8::Isolate::New(params);
    {
      v8::Isolate::Scope isolate_scope(other);
      v8::HandleScope handles(other);
      queue = v8::MicrotaskQueue::New(other);
      queue->EnqueueMicrotask(other, [](void*) {});
    }
    other->Dispose();
  }).join();
  queue.reset();
  SUCCEED();
}

struct RejectEvent {
  v8::PromiseRejectEvent event;
  std::string value;
  bool same_as_marked;
};
std::vector<RejectEvent> g_reject_events;
v8::Global<v8::Value>* g_marked = nullptr;

void RecordReject(v8::PromiseRejectMessage message) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  std::string value;
  if (!message.GetValue().IsEmpty()) {
    v8::String::Utf8Value utf8(isolate, message.GetValue());
    value = *utf8 ? *utf8 : "";
  }
  bool same = g_marked != nullptr &&
              g_marked->Get(isolate)->StrictEquals(message.GetPromise());
  g_reject_events.push_back({message.GetEvent(), value, same});
}

TEST_F(PromiseTest, RejectCallbackEvents) {
  isolate()->SetPromiseRejectCallback(RecordReject);
  struct Case {
    const char* what;
    const char* script;  // leaves the promise of interest in `marked`
    std::vector<v8::PromiseRejectEvent> events;
  } cases[] = {
      {"unhandled rejection", "var marked = Promise.reject('why')",
       {v8::kPromiseRejectWithNoHandler}},
      {"handled after rejection",
       "var marked = Promise.reject('why'); marked.catch(() => {})",
       {v8::kPromiseRejectWithNoHandler, v8::kPromiseHandlerAddedAfterReject}},
      {"handler present when rejected",
       "var reject; var marked = new Promise((_, r) => { reject = r; });"
       "marked.catch(() => {}); reject('why')",
       {}},
      {"fulfilled", "var marked = Promise.resolve('fine')", {}},
  };
  for (const Case& c : cases) {
    g_reject_events.clear();
    Run(c.script);
    v8::Global<v8::Value> marked(isolate(), Run("marked"));
    g_marked = &marked;
    // Replay the events now that the promise is known.
    std::vector<RejectEvent> events = g_reject_events;
    ASSERT_EQ(c.events.size(), events.size()) << c.what;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(c.events[i], events[i].event) << c.what;
      const char* expected_value =
          c.events[i] == v8::kPromiseRejectWithNoHandler ? "why" : "undefined";
      EXPECT_EQ(expected_value, events[i].value) << c.what;
    }
    isolate()->PerformMicrotaskCheckpoint();
    g_marked = nullptr;
  }

  // The promise in the message is the rejected one; through the API too.
  g_reject_events.clear();
  v8::Local<v8::Promise::Resolver> resolver = NewResolver();
  v8::Global<v8::Value> promise(isolate(), resolver->GetPromise());
  g_marked = &promise;
  EXPECT_TRUE(resolver->Reject(context(), V8Str("why")).FromJust());
  ASSERT_EQ(1u, g_reject_events.size());
  EXPECT_TRUE(g_reject_events[0].same_as_marked);
  EXPECT_EQ(v8::kPromiseRejectWithNoHandler, g_reject_events[0].event);
  g_marked = nullptr;

  isolate()->SetPromiseRejectCallback(nullptr);
  g_reject_events.clear();
  Run("Promise.reject(1)");
  EXPECT_TRUE(g_reject_events.empty());
}

std::vector<std::string> g_hooks;

void RecordHook(v8::PromiseHookType type, v8::Local<v8::Promise>,
                v8::Local<v8::Value>) {
  static const char* names[] = {"init", "resolve", "before", "after"};
  g_hooks.push_back(names[static_cast<int>(type)]);
}

TEST_F(PromiseTest, PromiseHooksAroundResolversAndJobs) {
  isolate()->SetPromiseHook(RecordHook);
  g_hooks.clear();
  v8::Local<v8::Promise::Resolver> resolver = NewResolver();
  EXPECT_EQ((std::vector<std::string>{"init"}), g_hooks);
  v8::Local<v8::Promise> derived =
      resolver->GetPromise()
          ->Then(context(), Fn("() => log.push('job')"))
          .ToLocalChecked();
  g_hooks.clear();
  EXPECT_TRUE(resolver->Resolve(context(), V8Str("v")).FromJust());
  // The derived promise was seen when Then() made it.
  EXPECT_EQ((std::vector<std::string>{"resolve"}), g_hooks);
  g_hooks.clear();
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ("job", Log());
  EXPECT_EQ((std::vector<std::string>{"before", "resolve", "after"}), g_hooks);
  EXPECT_EQ(v8::Promise::kFulfilled, derived->State());

  isolate()->SetPromiseHook(nullptr);
  g_hooks.clear();
  Run("Promise.resolve().then(() => {})");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_TRUE(g_hooks.empty());
}

// An async function resumed by the last job may go on past an await of a
// settled value without queueing a job; work queued before that await, and
// hooks set before it, must still see the await as V8 makes it.
TEST_F(PromiseTest, AwaitsInTheLastJobStillYield) {
  static Logger* native;
  Logger logger{isolate(), v8::Global<v8::Context>(isolate(), context()),
                "native"};
  native = &logger;
  auto define = [&](const char* name, v8::FunctionCallback callback) {
    v8::Local<v8::Function> fn =
        v8::Function::New(context(), callback).ToLocalChecked();
    ASSERT_TRUE(context()->Global()->Set(context(), V8Str(name), fn).FromJust());
  };
  define("queueNative", [](const v8::FunctionCallbackInfo<v8::Value>& info) {
    info.GetIsolate()->EnqueueMicrotask(LogFromNative, native);
  });
  define("queueFunction", [](const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
    v8::Local<v8::Value> log =
        context->Global()
            ->Get(context, v8::String::NewFromUtf8Literal(info.GetIsolate(),
                                                          "logFunction"))
            .ToLocalChecked();
    info.GetIsolate()->EnqueueMicrotask(log.As<v8::Function>());
  });
  Run("var logFunction = () => log.push('function');");
  struct Case {
    const char* script;
    const char* log;
  } cases[] = {
      {"(async () => { log.push('a1'); await null; log.push('a2');"
       "  await null; log.push('a3'); })();"
       "(async () => { log.push('b1'); await null; log.push('b2'); })();",
       "a1 b1 a2 b2 a3"},
      {"(async () => { await null; queueNative(); await null;"
       "  log.push('after'); })();",
       "native after"},
      {"(async () => { await null; queueFunction(); await 1;"
       "  log.push('after'); })();",
       "function after"},
      {"(async () => { await null; Promise.resolve().then(() =>"
       "  log.push('then')); await null; log.push('after'); })();",
       "then after"},
  };
  for (const Case& c : cases) {
    ClearLog();
    Run(c.script);
    isolate()->PerformMicrotaskCheckpoint();
    EXPECT_EQ(c.log, Log()) << c.script;
  }

  define("hooksOn", [](const v8::FunctionCallbackInfo<v8::Value>& info) {
    info.GetIsolate()->SetPromiseHook(RecordHook);
  });
  g_hooks.clear();
  Run("(async () => { await null; hooksOn(); await null; })();");
  isolate()->PerformMicrotaskCheckpoint();
  isolate()->SetPromiseHook(nullptr);
  // The second await's promise, and the job that resumes from it.
  g_hooks.resize(std::min<size_t>(3, g_hooks.size()));
  EXPECT_EQ((std::vector<std::string>{"init", "resolve", "before"}), g_hooks);
}

TEST_F(PromiseTest, TerminationDropsTheRestOfTheQueue) {
  static v8::Isolate* iso;
  iso = isolate();
  isolate()->EnqueueMicrotask(Fn("() => log.push('first')"));
  isolate()->EnqueueMicrotask([](void*) { iso->TerminateExecution(); });
  isolate()->EnqueueMicrotask(Fn("() => log.push('dropped')"));
  isolate()->PerformMicrotaskCheckpoint();
  isolate()->CancelTerminateExecution();
  EXPECT_EQ("first", Log());
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ("first", Log());
}

}  // namespace
