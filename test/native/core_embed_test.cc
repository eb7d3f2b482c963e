// The embedding interface as a host uses it: one environment from
// CommonEnvironmentSetup, a main script, the loop, the exit code, the
// process-exit handler, and the async context of embedder callbacks.

#include <string>
#include <vector>

#include "core_test_fixture.h"

namespace {

using vorn::CommonEnvironmentSetup;
using vorn::Environment;

struct EmbedCase {
  const char* name;
  const char* main;
  int expected_exit_code;
  const char* expected_result;  // globalThis.result after the loop
};

TEST(CoreEmbedTest, MainScriptThroughTheLoop) {
  const EmbedCase kCases[] = {
      {"plain", "globalThis.result = 'ran';", 0, "ran"},
      {"timers, immediates and ticks",
       "const out = [];"
       "setImmediate(() => { out.push('i'); setTimeout(() => {"
       "  out.push('t'); globalThis.result = out.join(); }, 1); });"
       "process.nextTick(() => out.push('n'));",
       0, "n,i,t"},
      {"exit code from process.exitCode", "process.exitCode = 7;", 7, ""},
      {"exit listener changes the code",
       "process.on('exit', () => { process.exitCode = 9; });", 9, ""},
      {"beforeExit revives the loop",
       "let n = 0; process.on('beforeExit', () => {"
       "  if (n++ < 2) setImmediate(() => { globalThis.result = 'rev' + n; });"
       "});",
       0, "rev2"},
      {"require is passed to the main script",
       "globalThis.result = typeof require('util').inspect;", 0, "function"},
  };
  vorn::MultiIsolatePlatform* platform = vorn_test::CorePlatform();
  for (const EmbedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> errors;
    std::unique_ptr<CommonEnvironmentSetup> setup =
        CommonEnvironmentSetup::Create(platform, &errors,
                                       std::vector<std::string>{"vorn"},
                                       std::vector<std::string>{});
    ASSERT_NE(setup, nullptr) << (errors.empty() ? "" : errors[0]);
    v8::Isolate* isolate = setup->isolate();
    {
      v8::Isolate::Scope isolate_scope(isolate);
      v8::HandleScope handle_scope(isolate);
      v8::Context::Scope context_scope(setup->context());
      ASSERT_FALSE(vorn::LoadEnvironment(setup->env(), c.main).IsEmpty());
      v8::Maybe<int> code = vorn::SpinEventLoop(setup->env());
      ASSERT_TRUE(code.IsJust());
      EXPECT_EQ(code.FromJust(), c.expected_exit_code);
      v8::Local<v8::Value> result =
          setup->context()
              ->Global()
              ->Get(setup->context(), vorn::OneByteString(isolate, "result"))
              .ToLocalChecked();
      std::string text = result->IsUndefined()
                             ? ""
                             : *v8::String::Utf8Value(isolate, result);
      EXPECT_EQ(text, c.expected_result);
    }
  }
}

TEST(CoreEmbedTest, ProcessExitHandlerReplacesTheExit) {
  vorn::MultiIsolatePlatform* platform = vorn_test::CorePlatform();
  std::vector<std::string> errors;
  std::unique_ptr<CommonEnvironmentSetup> setup =
      CommonEnvironmentSetup::Create(platform, &errors,
                                     std::vector<std::string>{"vorn"},
                                     std::vector<std::string>{});
  ASSERT_NE(setup, nullptr);
  v8::Isolate* isolate = setup->isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  v8::Context::Scope context_scope(setup->context());
  int exit_code = -1;
  vorn::SetProcessExitHandler(setup->env(), [&](Environment* env, int code) {
    exit_code = code;
    // Stops the environment instead of ending the process.
    env->set_stopping(true);
    env->set_can_call_into_js(false);
    isolate->TerminateExecution();
  });
  vorn::LoadEnvironment(setup->env(),
                        "process.exit(42); globalThis.after = true;");
  EXPECT_EQ(exit_code, 42);
  EXPECT_TRUE(vorn::SpinEventLoop(setup->env()).IsNothing());
  isolate->CancelTerminateExecution();
}

struct FdCase {
  const char* name;
  bool track;
  std::vector<std::pair<char, int>> ops;  // ('+', fd) opens, ('-', fd) closes
  const char* expected_warnings;
};

TEST(CoreEmbedTest, UnmanagedFdWarnings) {
  const FdCase kCases[] = {
      {"open and close", true, {{'+', 10}, {'-', 10}}, ""},
      {"opened twice", true, {{'+', 10}, {'+', 10}},
       "File descriptor 10 opened in unmanaged mode twice"},
      {"closed unopened", true, {{'-', 11}},
       "File descriptor 11 closed but not opened in unmanaged mode"},
      {"closed twice", true, {{'+', 12}, {'-', 12}, {'-', 12}},
       "File descriptor 12 closed but not opened in unmanaged mode"},
      {"not tracked", false, {{'+', 10}, {'+', 10}, {'-', 11}}, ""},
  };
  vorn::MultiIsolatePlatform* platform = vorn_test::CorePlatform();
  for (const FdCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> errors;
    uint64_t flag_bits = vorn::EnvironmentFlags::kDefaultFlags;
    if (c.track) flag_bits |= vorn::EnvironmentFlags::kTrackUnmanagedFds;
    auto flags = static_cast<vorn::EnvironmentFlags::Flags>(flag_bits);
    std::unique_ptr<CommonEnvironmentSetup> setup =
        CommonEnvironmentSetup::Create(platform, &errors,
                                       std::vector<std::string>{"vorn"},
                                       std::vector<std::string>{}, flags);
    ASSERT_NE(setup, nullptr);
    v8::Isolate* isolate = setup->isolate();
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Context::Scope context_scope(setup->context());
    ASSERT_FALSE(vorn::LoadEnvironment(
                     setup->env(),
                     "globalThis.result = [];"
                     "process.on('warning', (w) => result.push(w.message));")
                     .IsEmpty());
    for (const auto& [op, fd] : c.ops) {
      if (op == '+')
        setup->env()->AddUnmanagedFd(fd);
      else
        setup->env()->RemoveUnmanagedFd(fd);
    }
    ASSERT_TRUE(vorn::SpinEventLoop(setup->env()).IsJust());
    v8::Local<v8::Value> result =
        setup->context()
            ->Global()
            ->Get(setup->context(), vorn::OneByteString(isolate, "result"))
            .ToLocalChecked();
    EXPECT_EQ(std::string(*v8::String::Utf8Value(isolate, result)),
              c.expected_warnings);
  }
}

// Records the async hooks the realm's functions receive.
struct HookCase {
  const char* name;
  bool with_resource;  // AsyncResource rather than a bare MakeCallback
  const char* expected;
};

TEST(CoreEmbedTest, EmbedderCallbacksCarryTheirAsyncContext) {
  vorn_test::CoreSetup setup;
  Environment* env = setup.env();
  v8::Isolate* isolate = setup.isolate();
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Object> hooks =
      setup.Run(
               "globalThis.events = [];"
               "({ init(id, type, trigger) { events.push(`init:${type}:${trigger}`); },"
               "   before(id) { events.push('before'); },"
               "   after(id) { events.push('after'); },"
               "   destroy(id) { events.push('destroy'); } })")
          .As<v8::Object>();
  auto fn = [&](const char* name) {
    return hooks->Get(setup.context(), vorn::OneByteString(isolate, name))
        .ToLocalChecked()
        .As<v8::Function>();
  };
  env->set_async_hooks_init_function(fn("init"));
  env->set_async_hooks_before_function(fn("before"));
  env->set_async_hooks_after_function(fn("after"));
  env->set_async_hooks_destroy_function(fn("destroy"));
  vorn::AsyncHooks* ah = env->async_hooks();
  for (auto field : {vorn::AsyncHooks::kInit, vorn::AsyncHooks::kBefore,
                     vorn::AsyncHooks::kAfter, vorn::AsyncHooks::kDestroy}) {
    ah->fields()[field] = 1;
  }

  v8::Local<v8::Function> callback =
      setup.Run("(function() { events.push('call:' + this.tag); })")
          .As<v8::Function>();
  {
    v8::Local<v8::Object> resource = v8::Object::New(isolate);
    resource
        ->Set(setup.context(), vorn::OneByteString(isolate, "tag"),
              vorn::OneByteString(isolate, "r"))
        .Check();
    auto* async_resource =
        new vorn::AsyncResource(isolate, resource, "EMBEDDER", 5);
    EXPECT_GT(async_resource->get_async_id(), 0);
    EXPECT_EQ(async_resource->get_trigger_async_id(), 5);
    EXPECT_FALSE(async_resource->MakeCallback(callback, 0, nullptr).IsEmpty());
    delete async_resource;
  }
  // Destroy hooks run from an unreferenced immediate, at the latest before
  // beforeExit.
  ASSERT_TRUE(vorn::SpinEventLoop(env).IsJust());
  std::string events = *v8::String::Utf8Value(
      isolate, setup.Run("events.join(' ')"));
  EXPECT_EQ(events, "init:EMBEDDER:5 before call:r after destroy");
  EXPECT_EQ(env->execution_async_id(), 0);
}

}  // namespace

namespace {

void InitializePelk(v8::Local<v8::Object> exports, v8::Local<v8::Value> module,
                    v8::Local<v8::Context> context, void* priv) {
  v8::Isolate* isolate = context->GetIsolate();
  exports
      ->Set(context, vorn::OneByteString(isolate, "tag"),
            vorn::OneByteString(isolate, static_cast<const char*>(priv)))
      .Check();
}

vrapi_value InitializeStable(vrapi_env env, vrapi_value exports) {
  vrapi_value tag;
  vrapi_create_string_utf8(env, "stable", VRAPI_AUTO_LENGTH, &tag);
  vrapi_set_named_property(env, exports, "tag", tag);
  return exports;
}

TEST(CoreEmbedTest, LinkedBindingsAddedForOneEnvironment) {
  std::vector<std::string> errors;
  std::unique_ptr<CommonEnvironmentSetup> setup = CommonEnvironmentSetup::Create(
      vorn_test::CorePlatform(), &errors, std::vector<std::string>{"vorn"},
      std::vector<std::string>{});
  ASSERT_NE(setup, nullptr);
  static char kFirst[] = "first";
  static char kSecond[] = "second";
  vorn::AddLinkedBinding(setup->env(), "pelk", InitializePelk, kFirst);
  // A record without the linked flag still works: the copy gets it.
  vorn::vorn_module record = {VORN_MODULE_VERSION, 0, nullptr, nullptr,
                              nullptr, InitializePelk, "pelkShared", kSecond,
                              nullptr};
  vorn::AddLinkedBinding(setup->env(), record);
  // A stable-interface module enters through its own add-on environment.
  static vrapi_module stable = {VRAPI_VERSION, 0, "stable.c",
                                InitializeStable, "pelkStable", nullptr,
                                {nullptr}};
  vorn::AddLinkedBinding(setup->env(), stable);
  v8::Isolate* isolate = setup->isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  v8::Context::Scope context_scope(setup->context());
  ASSERT_FALSE(vorn::LoadEnvironment(
                   setup->env(),
                   "let missing = '';"
                   "try { process._linkedBinding('nope'); }"
                   "catch (e) { missing = e.code + ': ' + e.message; }"
                   "globalThis.result = [require('pelk').tag,"
                   "  require('pelk-shared').tag, require('pelk-server').tag,"
                   "  missing, process._linkedBinding('pelkStable').tag]"
                   "  .join('|');")
                   .IsEmpty());
  ASSERT_TRUE(vorn::SpinEventLoop(setup->env()).IsJust());
  v8::Local<v8::Value> result =
      setup->context()
          ->Global()
          ->Get(setup->context(), vorn::OneByteString(isolate, "result"))
          .ToLocalChecked();
  EXPECT_EQ(std::string(*v8::String::Utf8Value(isolate, result)),
            "first|second|first|ERR_INVALID_MODULE: No such module was "
            "linked: nope|stable");
}

}  // namespace
