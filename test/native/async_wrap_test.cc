// AsyncWrap: ids and trigger ids, reset, destroy batching and callbacks
// into scripts from a libuv timer, against a bare environment whose hook
// functions record what they see.
#include <gtest/gtest.h>
#include <uv.h>

#include <string>
#include <vector>

#include "async_wrap-inl.h"
#include "core_test_fixture.h"
#include "run_vorn.h"

namespace {

using vorn::AsyncHooks;
using vorn::AsyncWrap;

class TestWrap final : public AsyncWrap {
 public:
  using AsyncWrap::AsyncWrap;
  // The name stays AsyncWrap's: the provider's.
  SET_NO_MEMORY_INFO()
  SET_SELF_SIZE(TestWrap)
};

class AsyncWrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_ = std::make_unique<vorn_test::CoreSetup>();
    v8::Isolate* isolate = setup_->isolate();
    vorn::Environment* env = setup_->env();
    tmpl_.Reset(isolate, v8::FunctionTemplate::New(isolate));
    tmpl()->InstanceTemplate()->SetInternalFieldCount(
        vorn::BaseObject::kInternalFieldCount);
    tmpl()->Inherit(AsyncWrap::GetConstructorTemplate(env));

    setup_->Run("var log = [];");
    env->set_async_hooks_init_function(Fn(
        "(function(id, type, trigger) {"
        "  log.push('init:' + type + ':' + id + ':' + trigger); })"));
    env->set_async_hooks_before_function(
        Fn("(function(id) { log.push('before:' + id); })"));
    env->set_async_hooks_after_function(
        Fn("(function(id) { log.push('after:' + id); })"));
    env->set_async_hooks_destroy_function(
        Fn("(function(id) { log.push('destroy:' + id); })"));
    EnableHooks(1);
  }

  void TearDown() override {
    tmpl_.Reset();
    setup_->Teardown();
  }

  v8::Local<v8::FunctionTemplate> tmpl() {
    return tmpl_.Get(setup_->isolate());
  }

  v8::Local<v8::Function> Fn(const char* source) {
    return setup_->Run(source).As<v8::Function>();
  }

  void EnableHooks(uint32_t count) {
    AsyncHooks* hooks = setup_->env()->async_hooks();
    for (auto field : {AsyncHooks::kInit, AsyncHooks::kBefore,
                       AsyncHooks::kAfter, AsyncHooks::kDestroy}) {
      hooks->fields()[field] = count;
    }
  }

  vorn::BaseObjectPtr<TestWrap> NewWrap(
      AsyncWrap::ProviderType provider = AsyncWrap::PROVIDER_TCPWRAP,
      double execution_async_id = -1) {
    v8::Local<v8::Object> obj = tmpl()
                                    ->InstanceTemplate()
                                    ->NewInstance(setup_->context())
                                    .ToLocalChecked();
    return vorn::MakeDetachedBaseObject<TestWrap>(setup_->env(), obj,
                                                  provider, execution_async_id);
  }

  // The hook calls recorded so far, then forgets them.
  std::string TakeLog() {
    v8::HandleScope scope(setup_->isolate());
    v8::Local<v8::Value> text = setup_->Run(
        "(function() {"
        "  const s = log.join(' '); log.length = 0; return s; })()");
    return *v8::String::Utf8Value(setup_->isolate(), text);
  }

  double Counter() {
    return setup_->env()->async_hooks()->async_id_fields()
        [AsyncHooks::kAsyncIdCounter];
  }

  std::unique_ptr<vorn_test::CoreSetup> setup_;
  v8::Global<v8::FunctionTemplate> tmpl_;
};

TEST_F(AsyncWrapTest, IdsAndTriggerIds) {
  vorn::Environment* env = setup_->env();
  struct Case {
    const char* name;
    double default_trigger;  // -1: no default trigger scope
    double execution_async_id;
    double expected_id_offset;  // from the counter before; 0: explicit id
    double expected_trigger;
  };
  const Case cases[] = {
      {"fresh id, trigger is the execution id", -1, -1, 1, 0},
      {"default trigger scope", 7, -1, 1, 7},
      {"explicit id leaves the counter alone", -1, 42, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double before = Counter();
    std::optional<AsyncHooks::DefaultTriggerAsyncIdScope> scope;
    if (c.default_trigger >= 0) scope.emplace(env, c.default_trigger);
    auto wrap = NewWrap(AsyncWrap::PROVIDER_TCPWRAP, c.execution_async_id);
    scope.reset();
    double expected_id =
        c.expected_id_offset == 0 ? c.execution_async_id : before + 1;
    EXPECT_EQ(wrap->get_async_id(), expected_id);
    EXPECT_EQ(wrap->get_trigger_async_id(), c.expected_trigger);
    EXPECT_EQ(Counter(), before + c.expected_id_offset);
    EXPECT_TRUE(wrap->IsDoneInitializing());
    EXPECT_EQ(TakeLog(), "init:TCPWRAP:" + std::to_string(int(expected_id)) +
                             ":" + std::to_string(int(c.expected_trigger)));
    wrap.reset();
  }
  env->RunAndClearNativeImmediates();
  TakeLog();
}

TEST_F(AsyncWrapTest, NoInitHookCallsNoScript) {
  EnableHooks(0);
  auto wrap = NewWrap();
  EXPECT_GT(wrap->get_async_id(), 0);
  EnableHooks(1);
  EXPECT_EQ(TakeLog(), "");
  // Destroy without destroy hooks at queue time is dropped.
  EnableHooks(0);
  wrap.reset();
  EXPECT_TRUE(setup_->env()->destroy_async_id_list()->empty());
}

TEST_F(AsyncWrapTest, ResetRetiresTheOldIdFirst) {
  vorn::Environment* env = setup_->env();
  auto wrap = NewWrap(AsyncWrap::PROVIDER_PIPEWRAP);
  int old_id = static_cast<int>(wrap->get_async_id());
  TakeLog();
  wrap->AsyncReset();
  int new_id = static_cast<int>(wrap->get_async_id());
  EXPECT_GT(new_id, old_id);
  EXPECT_EQ(TakeLog(), "init:PIPEWRAP:" + std::to_string(new_id) + ":0");
  env->RunAndClearNativeImmediates();
  EXPECT_EQ(TakeLog(), "destroy:" + std::to_string(old_id));
  wrap.reset();
  env->RunAndClearNativeImmediates();
  EXPECT_EQ(TakeLog(), "destroy:" + std::to_string(new_id));
}

TEST_F(AsyncWrapTest, DestroyIdsAreBatchedInOrder) {
  vorn::Environment* env = setup_->env();
  struct Case {
    const char* name;
    size_t count;
  };
  const Case cases[] = {
      {"a few", 3},
      // Past the interrupt threshold every id still arrives, in order.
      {"a long burst", AsyncWrap::kMaxQueuedDestroyIds + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    for (size_t i = 0; i < c.count; i++) {
      AsyncWrap::EmitDestroy(env, 1000.0 + i);
      if (!expected.empty()) expected += ' ';
      expected += "destroy:" + std::to_string(1000 + i);
    }
    EXPECT_EQ(env->destroy_async_id_list()->size(), c.count);
    EXPECT_EQ(TakeLog(), "");  // nothing inside the queuing call
    // A burst is drained by the interrupt's microtask, before the immediate.
    env->RunAndClearInterrupts();
    setup_->isolate()->PerformMicrotaskCheckpoint();
    EXPECT_EQ(env->destroy_async_id_list()->size(),
              c.count > AsyncWrap::kMaxQueuedDestroyIds ? 0 : c.count);
    env->RunAndClearNativeImmediates();
    EXPECT_TRUE(env->destroy_async_id_list()->empty());
    EXPECT_EQ(TakeLog(), expected);
  }
}

TEST_F(AsyncWrapTest, NeverResetWrapQueuesMinusOne) {
  vorn::Environment* env = setup_->env();
  v8::Local<v8::Object> obj = tmpl()
                                  ->InstanceTemplate()
                                  ->NewInstance(setup_->context())
                                  .ToLocalChecked();
  auto wrap = vorn::MakeDetachedBaseObject<TestWrap>(env, obj);
  EXPECT_EQ(wrap->provider_type(), AsyncWrap::PROVIDER_NONE);
  EXPECT_FALSE(wrap->IsDoneInitializing());
  EXPECT_EQ(wrap->diagnostic_name(),
            "NONE (" + std::to_string(env->thread_id()) + ":-1)");
  wrap.reset();
  env->RunAndClearNativeImmediates();
  EXPECT_EQ(TakeLog(), "destroy:-1");
}

struct TimerState {
  vorn::Environment* env;
  TestWrap* wrap;
  v8::Global<v8::Function> callback;
  double seen_execution_id = -2;
  double seen_trigger_id = -2;
  bool called = false;
  bool missing_method_gave_undefined = false;
};

void RecordIds(const v8::FunctionCallbackInfo<v8::Value>& args) {
  auto* state =
      static_cast<TimerState*>(args.Data().As<v8::External>()->Value());
  state->seen_execution_id = state->env->execution_async_id();
  state->seen_trigger_id = state->env->trigger_async_id();
}

void OnTimer(uv_timer_t* timer) {
  auto* state = static_cast<TimerState*>(timer->data);
  v8::Isolate* isolate = state->env->isolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Value> ret;
  state->called =
      state->wrap->MakeCallback(state->callback.Get(isolate), 0, nullptr)
          .ToLocal(&ret);
  v8::Local<v8::Value> missing;
  state->missing_method_gave_undefined =
      state->wrap
          ->MakeCallback(vorn::OneByteString(isolate, "missing"), 0, nullptr)
          .ToLocal(&missing) &&
      missing->IsUndefined();
  uv_close(reinterpret_cast<uv_handle_t*>(timer), nullptr);
}

TEST_F(AsyncWrapTest, MakeCallbackFromALibuvTimer) {
  vorn::Environment* env = setup_->env();
  v8::Isolate* isolate = setup_->isolate();
  std::optional<AsyncHooks::DefaultTriggerAsyncIdScope> trigger;
  trigger.emplace(env, 5);
  auto wrap = NewWrap(AsyncWrap::PROVIDER_TCPWRAP);
  trigger.reset();
  TakeLog();

  TimerState state;
  state.env = env;
  state.wrap = wrap.get();
  state.callback.Reset(
      isolate, v8::FunctionTemplate::New(isolate, RecordIds,
                                         v8::External::New(isolate, &state))
                   ->GetFunction(setup_->context())
                   .ToLocalChecked());
  uv_timer_t timer;
  timer.data = &state;
  ASSERT_EQ(uv_timer_init(setup_->loop(), &timer), 0);
  ASSERT_EQ(uv_timer_start(&timer, OnTimer, 1, 0), 0);
  uv_run(setup_->loop(), UV_RUN_DEFAULT);

  const int id = static_cast<int>(wrap->get_async_id());
  EXPECT_TRUE(state.called);
  EXPECT_EQ(state.seen_execution_id, id);
  EXPECT_EQ(state.seen_trigger_id, 5);
  // The stack is unwound once the callback returned.
  EXPECT_EQ(env->execution_async_id(), 0);
  EXPECT_EQ(env->async_hooks()->fields()[AsyncHooks::kStackLength], 0u);
  // One before/after pair: the missing method emitted nothing.
  EXPECT_TRUE(state.missing_method_gave_undefined);
  EXPECT_EQ(TakeLog(),
            "before:" + std::to_string(id) + " after:" + std::to_string(id));
  state.callback.Reset();
  wrap.reset();
  env->RunAndClearNativeImmediates();
  TakeLog();
}

// Paths that end the process: a throwing hook and a corrupted id stack.
TEST(AsyncHooksProcessTest, FatalPaths) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* stderr_part;
  };
  const std::string pop_mismatch =
      "const b = require('internal/test/binding')"
      ".internalBinding('async_wrap');"
      "b.pushAsyncContext(7, 1); b.popAsyncContext(5);"
      "console.log('popped', b.async_id_fields[0]);";
  const Case cases[] = {
      {"throwing init hook",
       {"-e",
        "require('async_hooks').createHook({ init() {"
        " throw new Error('hook failed'); } }).enable();"
        "setTimeout(() => {}, 1);"},
       1, "Error: hook failed"},
      {"corrupted stack",
       {"--expose-internals", "--no-warnings", "-e", pop_mismatch},
       1,
       "Error: async hook stack has become corrupted (actual: 7, "
       "expected: 5)"},
      {"unchecked stack pops anyway",
       {"--expose-internals", "--no-warnings",
        "--no-force-async-hooks-checks", "-e", pop_mismatch},
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorn_test::RunResult r = vorn_test::RunVorn(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.stderr_part), std::string::npos) << r.err;
  }
}

}  // namespace
