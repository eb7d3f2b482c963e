// The loop and the calls into scripts: ticks, promise jobs, timers and
// immediates in their order, nested callback scopes, beforeExit reviving
// the loop and the exit code read after the exit listeners.

#include <string>
#include <vector>

#include "core_test_fixture.h"

namespace {

using vorn::Environment;
using vorn::InternalCallbackScope;
using vorn_test::CoreSetup;

// A minimal script side over the timers and task_queue bindings: the same
// protocol the timer and tick scripts speak, without their features.
const char kHarness[] = R"JS(
'use strict';
const { tickInfo, setTickCallback, runMicrotasks } =
    internalBinding('task_queue');
const { setupTimers, scheduleTimer, toggleTimerRef, toggleImmediateRef,
        immediateInfo, getLibuvNow } = internalBinding('timers');
const ticks = [];
globalThis.nextTick = (fn) => { ticks.push(fn); tickInfo[0] = 1; };
function processTicks() {
  do {
    while (ticks.length > 0) ticks.shift()();
    runMicrotasks();
  } while (ticks.length > 0);
  tickInfo[0] = 0;
}
setTickCallback(processTicks);

let immediates = [];
globalThis.setImmediate = (fn) => {
  immediates.push(fn);
  immediateInfo[0]++;
  if (immediateInfo[1]++ === 0) toggleImmediateRef(true);
};
function processImmediate() {
  const list = immediates;
  immediates = [];
  for (const fn of list) {
    immediateInfo[0]--;
    immediateInfo[1]--;
    fn();
    processTicks();
  }
}

const timers = [];
globalThis.setTimeout = (fn, ms) => {
  timers.push({ at: getLibuvNow() + ms, fn });
  timers.sort((a, b) => a.at - b.at);
  scheduleTimer(Math.max(1, timers[0].at - getLibuvNow()));
  toggleTimerRef(true);
};
function processTimers(now) {
  while (timers.length > 0 && timers[0].at <= now) {
    timers.shift().fn();
    processTicks();
  }
  return timers.length > 0 ? timers[0].at : 0;
}
setupTimers(processImmediate, processTimers);
)JS";

class CoreLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // A new isolate and environment with the harness installed; the previous
  // ones are freed first (one live isolate per thread).
  void Fresh() {
    setup_.reset();
    setup_ = std::make_unique<CoreSetup>();
    v8::Isolate* isolate = setup_->isolate();
    v8::Local<v8::External> self = v8::External::New(isolate, this);
    setup_->SetGlobalFunction("internalBinding",
                              vorn::binding::GetInternalBinding);
    setup_->SetGlobalFunction(
        "log",
        [](const v8::FunctionCallbackInfo<v8::Value>& args) {
          auto* test = static_cast<CoreLoopTest*>(
              args.Data().As<v8::External>()->Value());
          v8::String::Utf8Value text(args.GetIsolate(), args[0]);
          test->log_.push_back(*text);
        },
        self);
    // nested(fn): calls fn inside a callback scope of its own.
    setup_->SetGlobalFunction(
        "nested", [](const v8::FunctionCallbackInfo<v8::Value>& args) {
          Environment* env = Environment::GetCurrent(args);
          v8::Local<v8::Object> resource = v8::Object::New(env->isolate());
          v8::MaybeLocal<v8::Value> ret = vorn::InternalMakeCallback(
              env, resource, resource, args[0].As<v8::Function>(), 0, nullptr,
              {env->new_async_id(), 0});
          args.GetReturnValue().Set(!ret.IsEmpty());
        });
    ASSERT_FALSE(setup_->Run(kHarness).IsEmpty());
  }

  // Runs `source` as the main script does: in the outermost callback scope.
  void RunMain(const std::string& source) {
    Environment* env = setup_->env();
    v8::HandleScope handle_scope(env->isolate());
    InternalCallbackScope scope(env, v8::Object::New(env->isolate()),
                                {1, 0});
    if (setup_->Run(source).IsEmpty()) scope.MarkAsFailed();
  }

  std::string Log() const {
    std::string out;
    for (const std::string& line : log_) out += (out.empty() ? "" : " ") + line;
    return out;
  }

  std::unique_ptr<CoreSetup> setup_;
  std::vector<std::string> log_;
};

struct OrderCase {
  const char* name;
  const char* script;
  const char* expected;
};

TEST_F(CoreLoopTest, CallbacksRunInLoopOrder) {
  static const OrderCase kCases[] = {
      {"all kinds",
       "setImmediate(() => log('immediate'));"
       "setTimeout(() => log('timeout'), 0);"
       "Promise.resolve().then(() => log('promise'));"
       "nextTick(() => log('tick'));"
       "log('sync');"
       // The timer is due before the loop starts: timers come first.
       "const until = Date.now() + 5; while (Date.now() < until);",
       "sync tick promise timeout immediate"},
      {"tick from a promise job runs after the pending jobs",
       "Promise.resolve().then(() => { log('p1'); nextTick(() => log('t1')); });"
       "Promise.resolve().then(() => log('p2'));",
       "p1 p2 t1"},
      {"promise from a tick runs before the next tick",
       "nextTick(() => { log('t1'); Promise.resolve().then(() => log('p1')); });"
       "nextTick(() => log('t2'));",
       "t1 t2 p1"},
      {"immediate from a timer, timer from an immediate",
       "setTimeout(() => { log('t'); setImmediate(() => { log('i');"
       "  setTimeout(() => log('t2'), 1); }); }, 0);",
       "t i t2"},
      {"timers by expiry",
       "setTimeout(() => log('b'), 20); setTimeout(() => log('a'), 5);",
       "a b"},
      {"ticks after each immediate",
       "setImmediate(() => { log('i1'); nextTick(() => log('t')); });"
       "setImmediate(() => log('i2'));",
       "i1 t i2"},
      {"a negative delay fires at once, not never",
       "setTimeout(() => log('fired'), 0);"
       "internalBinding('timers').scheduleTimer(-1);",
       "fired"},
      {"inner callback scope leaves ticks to the outer one",
       "nested(() => { nextTick(() => log('tick')); log('inner'); });"
       "log('outer');",
       "inner outer tick"},
  };
  for (const OrderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    RunMain(c.script);
    ASSERT_TRUE(vorn::SpinEventLoop(setup_->env()).IsJust());
    EXPECT_EQ(Log(), c.expected);
  }
}

TEST_F(CoreLoopTest, AsyncIdsRestoredAfterNestedScopes) {
  RunMain(
      "nested(() => nested(() => log('deep')));"
      "log('back');");
  vorn::AsyncHooks* hooks = setup_->env()->async_hooks();
  EXPECT_EQ(hooks->fields()[vorn::AsyncHooks::kStackLength], 0u);
  EXPECT_EQ(setup_->env()->execution_async_id(), 0);
  EXPECT_EQ(Log(), "deep back");
}

TEST_F(CoreLoopTest, ThrowingCallbackFailsItsScope) {
  Environment* env = setup_->env();
  v8::HandleScope handle_scope(env->isolate());
  v8::TryCatch try_catch(env->isolate());
  v8::Local<v8::Value> fn = setup_->Run(
      "(function() { nextTick(() => log('tick')); throw new Error('x'); })");
  v8::Local<v8::Object> recv = v8::Object::New(env->isolate());
  EXPECT_TRUE(vorn::InternalMakeCallback(env, recv, recv,
                                         fn.As<v8::Function>(), 0, nullptr,
                                         {0, 0})
                  .IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
  // A failed scope skips the task queues; the tick waits for the next one.
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(env->async_hooks()->fields()[vorn::AsyncHooks::kStackLength], 0u);
}

// process.emit stand-in: beforeExit may revive the loop once; exit may set
// the exit code.
const char kProcess[] = R"JS(
(function(reviveTimes, exitCodeInListener) {
  const process = { exitCode: undefined };
  let revived = 0;
  process.emit = (name, code) => {
    log(name + ':' + code);
    if (name === 'beforeExit' && revived < reviveTimes) {
      revived++;
      setTimeout(() => log('revived'), 0);
    }
    if (name === 'exit' && exitCodeInListener !== undefined)
      process.exitCode = exitCodeInListener;
  };
  return process;
})
)JS";

struct ExitCase {
  const char* name;
  int revive_times;
  const char* main;
  int exit_code_in_listener;  // -1: none
  const char* expected_log;
  int expected_exit_code;
};

TEST_F(CoreLoopTest, BeforeExitAndExit) {
  static const ExitCase kCases[] = {
      {"plain", 0, "", -1, "beforeExit:0 exit:0", 0},
      {"beforeExit revives the loop", 1, "", -1,
       "beforeExit:0 revived beforeExit:0 exit:0", 0},
      {"revived twice", 2, "", -1,
       "beforeExit:0 revived beforeExit:0 revived beforeExit:0 exit:0", 0},
      {"exitCode set by the main script", 0, "proc.exitCode = 3", -1,
       "beforeExit:3 exit:3", 3},
      {"exitCode set in an exit listener", 0, "", 5, "beforeExit:0 exit:0",
       5},
  };
  for (const ExitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    Fresh();
    CoreSetup& setup = *setup_;
    Environment* env = setup.env();
    v8::HandleScope handle_scope(setup.isolate());
    v8::Local<v8::Function> make_process =
        setup.Run(kProcess).As<v8::Function>();
    v8::Local<v8::Value> argv[] = {
        v8::Integer::New(setup.isolate(), c.revive_times),
        c.exit_code_in_listener < 0
            ? v8::Undefined(setup.isolate()).As<v8::Value>()
            : v8::Integer::New(setup.isolate(), c.exit_code_in_listener)
                  .As<v8::Value>()};
    v8::Local<v8::Object> process =
        make_process->Call(setup.context(), v8::Undefined(setup.isolate()), 2,
                           argv)
            .ToLocalChecked()
            .As<v8::Object>();
    env->set_process_object(process);
    setup.context()
        ->Global()
        ->Set(setup.context(), vorn::OneByteString(setup.isolate(), "proc"),
              process)
        .Check();
    setup.Run(c.main);
    v8::Maybe<int> code = vorn::SpinEventLoop(env);
    ASSERT_TRUE(code.IsJust());
    EXPECT_EQ(code.FromJust(), c.expected_exit_code);
    EXPECT_EQ(Log(), c.expected_log);
  }
}

}  // namespace
