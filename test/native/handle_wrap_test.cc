// Handle and request wraps over a real environment: teardown closes every
// live handle and waits for every submitted request before the loop is
// closed, and ref/unref decide whether a handle keeps the loop running.

#include <uv.h>

#include <memory>
#include <string>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "core_test_fixture.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "req_wrap-inl.h"
#include "memory_tracker-inl.h"
#include "run_vorn.h"
#include "vorn_internals.h"

namespace {

using vorn::CommonEnvironmentSetup;
using vorn::Environment;
using vorn::HandleWrap;

// A timer handle whose callback closes its own wrap.
class TimerTestWrap : public HandleWrap {
 public:
  static int closed;
  static int deleted;

  TimerTestWrap(Environment* env, v8::Local<v8::Object> object)
      : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&timer_),
                   AsyncWrap::PROVIDER_FSEVENTWRAP) {
    EXPECT_EQ(uv_timer_init(env->event_loop(), &timer_), 0);
  }
  ~TimerTestWrap() override { deleted++; }

  void Start(uint64_t timeout_ms) {
    uv_timer_start(
        &timer_,
        [](uv_timer_t* timer) {
          auto* wrap = static_cast<TimerTestWrap*>(
              static_cast<HandleWrap*>(timer->data));
          wrap->fired = true;
          wrap->Close();
        },
        timeout_ms, 0);
  }

  bool fired = false;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(TimerTestWrap)
  SET_SELF_SIZE(TimerTestWrap)

 protected:
  void OnClose() override { closed++; }

 private:
  uv_timer_t timer_;
};

int TimerTestWrap::closed = 0;
int TimerTestWrap::deleted = 0;

TimerTestWrap* NewTimerWrap(Environment* env) {
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::FunctionTemplate> tmpl = v8::FunctionTemplate::New(isolate);
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      vorn::BaseObject::kInternalFieldCount);
  tmpl->Inherit(HandleWrap::GetConstructorTemplate(env));
  v8::Local<v8::Object> object = tmpl->GetFunction(env->context())
                                     .ToLocalChecked()
                                     ->NewInstance(env->context())
                                     .ToLocalChecked();
  return new TimerTestWrap(env, object);
}

size_t ListedHandles(Environment* env) {
  size_t n = 0;
  for (HandleWrap* w : *env->handle_wrap_queue()) {
    (void)w;
    n++;
  }
  return n;
}

std::unique_ptr<CommonEnvironmentSetup> NewSetup() {
  std::vector<std::string> errors;
  auto setup = CommonEnvironmentSetup::Create(
      vorn_test::CorePlatform(), &errors, std::vector<std::string>{"vorn"},
      std::vector<std::string>{});
  EXPECT_NE(setup, nullptr) << (errors.empty() ? "" : errors[0]);
  return setup;
}

struct RefCase {
  const char* name;
  bool ref;
  bool expect_fired_in_loop;  // the loop waited for the timer
};

TEST(HandleWrapTest, RefDecidesWhetherTheLoopWaits) {
  const RefCase kCases[] = {
      {"referenced handle keeps the loop running", true, true},
      {"unreferenced handle lets the loop end", false, false},
  };
  for (const RefCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TimerTestWrap::closed = TimerTestWrap::deleted = 0;
    std::unique_ptr<CommonEnvironmentSetup> setup = NewSetup();
    ASSERT_NE(setup, nullptr);
    {
      v8::Isolate::Scope isolate_scope(setup->isolate());
      v8::HandleScope handle_scope(setup->isolate());
      v8::Context::Scope context_scope(setup->context());
      Environment* env = setup->env();
      ASSERT_FALSE(vorn::LoadEnvironment(env, "").IsEmpty());

      TimerTestWrap* wrap = NewTimerWrap(env);
      wrap->Start(5);
      if (!c.ref) uv_unref(wrap->GetHandle());
      EXPECT_EQ(HandleWrap::HasRef(wrap), c.ref);

      ASSERT_TRUE(vorn::SpinEventLoop(env).IsJust());
      EXPECT_EQ(TimerTestWrap::closed, c.expect_fired_in_loop ? 1 : 0);
      EXPECT_EQ(ListedHandles(env), c.expect_fired_in_loop ? 0u : 1u);
    }
    setup.reset();
    // Teardown closed whatever was left, and freed every wrap.
    EXPECT_EQ(TimerTestWrap::closed, 1);
    EXPECT_EQ(TimerTestWrap::deleted, 1);
  }
}

TEST(HandleWrapTest, TeardownClosesEveryHandle) {
  TimerTestWrap::closed = TimerTestWrap::deleted = 0;
  std::unique_ptr<CommonEnvironmentSetup> setup = NewSetup();
  ASSERT_NE(setup, nullptr);
  {
    v8::Isolate::Scope isolate_scope(setup->isolate());
    v8::HandleScope handle_scope(setup->isolate());
    v8::Context::Scope context_scope(setup->context());
    Environment* env = setup->env();
    ASSERT_FALSE(vorn::LoadEnvironment(env, "").IsEmpty());

    size_t before = ListedHandles(env);
    // Idle, started-and-unreferenced, and already closing.
    NewTimerWrap(env);
    TimerTestWrap* started = NewTimerWrap(env);
    started->Start(60000);
    uv_unref(started->GetHandle());
    TimerTestWrap* closing = NewTimerWrap(env);
    closing->Close();
    closing->Close();  // a second close is ignored
    EXPECT_EQ(ListedHandles(env), before + 3);
    EXPECT_EQ(TimerTestWrap::closed, 0);
  }
  // The loop is closed after the environment; a handle left open would
  // make that close fail.
  setup.reset();
  EXPECT_EQ(TimerTestWrap::closed, 3);
  EXPECT_EQ(TimerTestWrap::deleted, 3);
}

// A stat request; the completion records what it saw.
class StatReqWrap : public vorn::ReqWrap<uv_fs_t> {
 public:
  static int completed;
  static int deleted;
  static int waiting_in_callback;
  static int64_t result;

  StatReqWrap(Environment* env, v8::Local<v8::Object> object)
      : ReqWrap(env, object, AsyncWrap::PROVIDER_FSREQCALLBACK) {}
  ~StatReqWrap() override {
    // libuv filled the request only if it was submitted.
    if (req()->data != nullptr) uv_fs_req_cleanup(req());
    deleted++;
  }

  static void After(uv_fs_t* req) {
    completed++;
    result = req->result;
    waiting_in_callback = FromRequest(req)->env()->request_waiting();
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(StatReqWrap)
  SET_SELF_SIZE(StatReqWrap)
};

int StatReqWrap::completed = 0;
int StatReqWrap::deleted = 0;
int StatReqWrap::waiting_in_callback = -1;
int64_t StatReqWrap::result = 1;

StatReqWrap* NewStatReq(Environment* env) {
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::FunctionTemplate> tmpl = v8::FunctionTemplate::New(isolate);
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      vorn::BaseObject::kInternalFieldCount);
  tmpl->Inherit(vorn::AsyncWrap::GetConstructorTemplate(env));
  v8::Local<v8::Object> object = tmpl->GetFunction(env->context())
                                     .ToLocalChecked()
                                     ->NewInstance(env->context())
                                     .ToLocalChecked();
  return new StatReqWrap(env, object);
}

struct ReqCase {
  const char* name;
  bool cancel_first;  // Cancel before submitting: must change nothing
  bool submit;
  bool spin;  // run the loop before teardown
  int completed_in_loop;
  bool teardown_cancels;  // still queued at teardown: may end cancelled
};

TEST(ReqWrapTest, SubmitCountsAndTeardownWaits) {
  const ReqCase kCases[] = {
      {"completes in the loop", false, true, true, 1, false},
      {"teardown cancels it and waits for it", false, true, false, 0, true},
      {"cancel before submit does nothing", true, true, true, 1, false},
      {"never submitted: no callback", true, false, true, 0, false},
  };
  for (const ReqCase& c : kCases) {
    SCOPED_TRACE(c.name);
    StatReqWrap::completed = StatReqWrap::deleted = 0;
    StatReqWrap::waiting_in_callback = -1;
    std::unique_ptr<CommonEnvironmentSetup> setup = NewSetup();
    ASSERT_NE(setup, nullptr);
    {
      v8::Isolate::Scope isolate_scope(setup->isolate());
      v8::HandleScope handle_scope(setup->isolate());
      v8::Context::Scope context_scope(setup->context());
      Environment* env = setup->env();
      ASSERT_FALSE(vorn::LoadEnvironment(env, "").IsEmpty());

      StatReqWrap* wrap = NewStatReq(env);
      EXPECT_TRUE(wrap->IsWeakOrDetached());
      if (c.cancel_first) wrap->Cancel();
      if (c.submit) {
        EXPECT_EQ(wrap->Submit(uv_fs_stat, "/", StatReqWrap::After), 0);
        EXPECT_EQ(env->request_waiting(), 1);
        EXPECT_FALSE(wrap->IsWeakOrDetached());
      }
      if (c.spin) {
        ASSERT_TRUE(vorn::SpinEventLoop(env).IsJust());
      }
      EXPECT_EQ(StatReqWrap::completed, c.completed_in_loop);
      // Freed right after its callback, nobody else holding it.
      EXPECT_EQ(StatReqWrap::deleted, c.completed_in_loop);
    }
    setup.reset();
    EXPECT_EQ(StatReqWrap::completed, c.submit ? 1 : 0);
    if (c.submit) {
      EXPECT_EQ(StatReqWrap::waiting_in_callback, 0);
      if (c.teardown_cancels && StatReqWrap::result != 0) {
        EXPECT_EQ(StatReqWrap::result, UV_ECANCELED);
      } else {
        EXPECT_EQ(StatReqWrap::result, 0);
      }
    }
    EXPECT_EQ(StatReqWrap::deleted, 1);
  }
}

// The process-wide count behind HasSignalJSHandler, step by step.
struct CountStep {
  const char* script;  // completion value: the method's result
  int result;
  int signum;          // checked with HasSignalJSHandler after the step
  bool handled;
};

TEST(SignalWrapTest, HandlerCountFollowsStartStopAndClose) {
  const int kUsr2 = SIGUSR2;
  const CountStep kSteps[] = {
      {"a = new Signal(); a.start(SIGUSR2)", 0, kUsr2, true},
      {"b = new Signal(); b.start(SIGUSR2)", 0, kUsr2, true},
      {"a.stop()", 0, kUsr2, true},
      {"b.stop()", 0, kUsr2, false},
      {"c = new Signal(); c.stop()", 0, kUsr2, false},
      {"c.start(SIGUSR2)", 0, kUsr2, true},
      {"c.close(); 0", 0, kUsr2, false},
      {"a.start(SIGUSR2)", 0, kUsr2, true},
      {"a.close(); b.close(); 0", 0, kUsr2, false},
      {"d = new Signal(); d.start(99999) < 0 ? -1 : 0", -1, 99999, false},
  };
  std::unique_ptr<CommonEnvironmentSetup> setup = NewSetup();
  ASSERT_NE(setup, nullptr);
  v8::Isolate* isolate = setup->isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = setup->context();
  v8::Context::Scope context_scope(context);
  ASSERT_FALSE(
      vorn::LoadEnvironment(
          setup->env(),
          [&](const vorn::StartExecutionCallbackInfo& info)
              -> v8::MaybeLocal<v8::Value> {
            v8::Local<v8::Value> id =
                vorn::OneByteString(isolate, "internal/test/binding");
            v8::Local<v8::Value> exports;
            if (!info.native_require->Call(context, v8::Undefined(isolate),
                                           1, &id)
                     .ToLocal(&exports))
              return {};
            context->Global()
                ->Set(context, vorn::OneByteString(isolate, "testBinding"),
                      exports)
                .Check();
            return v8::Undefined(isolate);
          })
          .IsEmpty());
  auto run = [&](const std::string& source) -> v8::Local<v8::Value> {
    v8::Local<v8::Script> script =
        v8::Script::Compile(context, vorn::OneByteString(isolate,
                                                         source.c_str()))
            .ToLocalChecked();
    return script->Run(context).ToLocalChecked();
  };
  run("var Signal = testBinding.internalBinding('signal_wrap').Signal;"
      "var SIGUSR2 = " + std::to_string(SIGUSR2) + ", a, b, c, d;");
  for (const CountStep& step : kSteps) {
    SCOPED_TRACE(step.script);
    v8::Local<v8::Value> result = run(step.script);
    EXPECT_EQ(result->Int32Value(context).FromJust(), step.result);
    EXPECT_EQ(vorn::HasSignalJSHandler(step.signum), step.handled);
  }
  run("d.close()");
  ASSERT_TRUE(vorn::SpinEventLoop(setup->env()).IsJust());
}

// Signals sent by the process to itself: a listener keeps it alive, and
// without one (never added, or removed again) the signal ends it.
struct SignalCase {
  const char* name;
  const char* script;
  int exit_code;  // 128 + signal number when the signal ends the process
  const char* out;
};

TEST(SignalListenerTest, ListenerDecidesWhetherTheSignalKills) {
  const SignalCase kCases[] = {
      {"SIGUSR2 reaches its listener",
       "process.on('SIGUSR2', (n, s) => { console.log(n, s);"
       " process.removeAllListeners('SIGUSR2'); });"
       "process.kill(process.pid, 'SIGUSR2');"
       "setTimeout(() => {}, 100);",
       0, "SIGUSR2 12\n"},
      {"SIGHUP reaches its listener",
       "process.once('SIGHUP', (n) => console.log(n));"
       "process.kill(process.pid, 'SIGHUP');"
       "setTimeout(() => {}, 100);",
       0, "SIGHUP\n"},
      {"no listener: SIGUSR2 ends the process",
       "process.kill(process.pid, 'SIGUSR2');"
       "setTimeout(() => console.log('alive'), 100);",
       128 + SIGUSR2, ""},
      {"removed listener: SIGHUP ends the process",
       "const f = () => console.log('caught');"
       "process.on('SIGHUP', f); process.off('SIGHUP', f);"
       "process.kill(process.pid, 'SIGHUP');"
       "setTimeout(() => console.log('alive'), 100);",
       128 + SIGHUP, ""},
      {"a signal handle never keeps the loop alive",
       "process.on('SIGUSR2', () => {}); console.log('end');", 0, "end\n"},
  };
  for (const SignalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    vorn_test::RunResult r = vorn_test::RunVorn({"-e", c.script});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
