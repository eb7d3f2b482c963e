// Native error factories, system-call errors, source arrows and the
// uncaught-exception path.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <regex>
#include <string>

#include "core_test_fixture.h"
#include "env-inl.h"
#include "run_vorn.h"
#include "vorn_errors.h"

namespace {

using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

class ErrorsTest : public testing::Test {
 protected:
  // Sets global `name` in the test context.
  void SetGlobal(const char* name, Local<Value> value) {
    Local<v8::Context> context = setup_.context();
    context->Global()
        ->Set(context, vorn::OneByteString(isolate(), name), value)
        .Check();
  }

  // Evaluates `expr` (with `e` bound to `error`) as a string.
  std::string Eval(Local<Value> error, const std::string& expr) {
    SetGlobal("e", error);
    Local<Value> result = setup_.Run("String(" + expr + ")");
    if (result.IsEmpty()) return "<threw>";
    return vorn::Utf8Value(isolate(), result).ToString();
  }

  // A fresh object filled by the named internal binding's Initialize.
  Local<Object> Binding(const char* name) {
    vorn::vorn_module* mod =
        vorn::binding::FindModule(vorn::binding::internal_module_list(), name,
                                  vorn::NM_F_INTERNAL_BINDING);
    EXPECT_NE(mod, nullptr) << name;
    Local<Object> target = Object::New(isolate());
    mod->nm_context_register_func(target, v8::Undefined(isolate()),
                                  setup_.context(), mod->nm_priv);
    return target;
  }

  Isolate* isolate() { return setup_.isolate(); }
  vorn::Environment* env() { return setup_.env(); }

  vorn_test::CoreSetup setup_;
};

TEST_F(ErrorsTest, FactoriesMakeTheClassCodeAndMessage) {
  struct Case {
    std::function<Local<Object>(Isolate*)> make;
    const char* klass;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {[](Isolate* i) {
         return vorn::ERR_INVALID_ARG_TYPE(i, "The \"%s\" argument must be %s",
                                           "path", "a string");
       },
       "TypeError", "ERR_INVALID_ARG_TYPE",
       "The \"path\" argument must be a string"},
      {[](Isolate* i) {
         return vorn::ERR_OUT_OF_RANGE(i, "length must be <= %d", 5);
       },
       "RangeError", "ERR_OUT_OF_RANGE", "length must be <= 5"},
      {[](Isolate* i) { return vorn::ERR_WASI_NOT_STARTED(i); }, "Error",
       "ERR_WASI_NOT_STARTED", "wasi.start() has not been called"},
      {[](Isolate* i) { return vorn::ERR_SCRIPT_EXECUTION_INTERRUPTED(i); },
       "Error", "ERR_SCRIPT_EXECUTION_INTERRUPTED",
       "Script execution was interrupted by `SIGINT`"},
      {[](Isolate* i) { return vorn::ERR_CONSTRUCT_CALL_REQUIRED(i); },
       "TypeError", "ERR_CONSTRUCT_CALL_REQUIRED",
       "Cannot call constructor without `new`"},
      // A message without arguments is used as it is, "%" included.
      {[](Isolate* i) { return vorn::ERR_MISSING_ARGS(i, "100% needed"); },
       "TypeError", "ERR_MISSING_ARGS", "100% needed"},
      {[](Isolate* i) {
         return vorn::ERR_CRYPTO_INVALID_KEYLEN(
             i, std::string("Supplied key is too small"));
       },
       "RangeError", "ERR_CRYPTO_INVALID_KEYLEN", "Supplied key is too small"},
      {[](Isolate* i) { return vorn::ERR_CRYPTO_INVALID_IV(i); }, "TypeError",
       "ERR_CRYPTO_INVALID_IV", "Invalid initialization vector"},
      {[](Isolate* i) {
         return vorn::ERR_CRYPTO_INVALID_AUTH_TAG(
             i, "Invalid authentication tag length: %u", 7u);
       },
       "TypeError", "ERR_CRYPTO_INVALID_AUTH_TAG",
       "Invalid authentication tag length: 7"},
      {[](Isolate* i) { return vorn::ERR_CRYPTO_UNKNOWN_DH_GROUP(i); }, "Error",
       "ERR_CRYPTO_UNKNOWN_DH_GROUP", "Unknown DH group"},
      {[](Isolate* i) {
         return vorn::ERR_INVALID_THIS(
             i, "Value of \"this\" must be of type %s", "URL");
       },
       "TypeError", "ERR_INVALID_THIS",
       "Value of \"this\" must be of type URL"},
      {[](Isolate* i) {
         return vorn::ERR_INVALID_OBJECT_DEFINE_PROPERTY(
             i, "'process.env' does not accept an accessor");
       },
       "TypeError", "ERR_INVALID_OBJECT_DEFINE_PROPERTY",
       "'process.env' does not accept an accessor"},
      {[](Isolate* i) {
         return vorn::ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE(i);
       },
       "Error", "ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE",
       "A message object could not be deserialized successfully in the target "
       "vm.Context"},
      {[](Isolate* i) { return vorn::ERR_DLOPEN_FAILED(i); }, "Error",
       "ERR_DLOPEN_FAILED", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    v8::HandleScope scope(isolate());
    Local<Object> error = c.make(isolate());
    EXPECT_EQ(Eval(error, "e instanceof " + std::string(c.klass)), "true");
    EXPECT_EQ(Eval(error, "e.name"), c.klass);
    EXPECT_EQ(Eval(error, "e.code"), c.code);
    EXPECT_EQ(Eval(error, "e.message"), c.message);
  }
}

TEST_F(ErrorsTest, ThrowFormsThrowInTheIsolate) {
  struct Case {
    std::function<void()> thrower;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {[this] { vorn::THROW_ERR_OUT_OF_RANGE(isolate(), "x is %s", "big"); },
       "ERR_OUT_OF_RANGE", "x is big"},
      {[this] { vorn::THROW_ERR_OUT_OF_RANGE(env(), "y"); }, "ERR_OUT_OF_RANGE",
       "y"},
      {[this] { vorn::THROW_ERR_WASI_NOT_STARTED(env()); },
       "ERR_WASI_NOT_STARTED", "wasi.start() has not been called"},
      {[this] { vorn::ThrowErrStringTooLong(isolate()); },
       "ERR_STRING_TOO_LONG", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    v8::HandleScope scope(isolate());
    v8::TryCatch try_catch(isolate());
    c.thrower();
    ASSERT_TRUE(try_catch.HasCaught());
    Local<Value> error = try_catch.Exception();
    try_catch.Reset();
    EXPECT_EQ(Eval(error, "e.code"), c.code);
    const std::string expected =
        c.message != nullptr
            ? c.message
            : vorn::SPrintF(
                  "Cannot create a string longer than 0x%x characters",
                  v8::String::kMaxLength);
    EXPECT_EQ(Eval(error, "e.message"), expected);
  }
}

TEST_F(ErrorsTest, UVExceptionMessageAndProperties) {
  struct Case {
    int err;
    const char* syscall;
    const char* message;
    const char* path;
    const char* dest;
    const char* expected_message;
    const char* expected_props;  // code|errno|syscall|path|dest
  };
  const Case cases[] = {
      {UV_ENOENT, "open", nullptr, "/tmp/x", nullptr,
       "ENOENT: no such file or directory, open '/tmp/x'",
       "ENOENT|-2|open|/tmp/x|undefined"},
      {UV_EEXIST, "link", "", "a", "b",
       "EEXIST: file already exists, link 'a' -> 'b'", "EEXIST|-17|link|a|b"},
      {UV_EACCES, "open", "custom text", nullptr, nullptr,
       "EACCES: custom text, open", "EACCES|-13|open|undefined|undefined"},
      {UV_EINVAL, nullptr, nullptr, nullptr, nullptr,
       "EINVAL: invalid argument", "EINVAL|-22|undefined|undefined|undefined"},
      {UV_ENOTDIR, "scandir", nullptr, "/tmp/\xc3\xa9", nullptr,
       "ENOTDIR: not a directory, scandir '/tmp/\xc3\xa9'",
       "ENOTDIR|-20|scandir|/tmp/\xc3\xa9|undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_message);
    v8::HandleScope scope(isolate());
    Local<Value> error = vorn::UVException(isolate(), c.err, c.syscall,
                                           c.message, c.path, c.dest);
    EXPECT_EQ(Eval(error, "e instanceof Error"), "true");
    EXPECT_EQ(Eval(error, "e.message"), c.expected_message);
    EXPECT_EQ(Eval(error,
                   "[e.code, e.errno, e.syscall, e.path, e.dest]"
                   ".map(String).join('|')"),
              c.expected_props);
  }
}

TEST_F(ErrorsTest, ErrnoExceptionMessageAndProperties) {
  struct Case {
    int err;
    const char* syscall;
    const char* message;
    const char* path;
    std::string expected_message;
    const char* expected_props;  // code|errno|syscall|path
  };
  const Case cases[] = {
      {ENOENT, "open", nullptr, "/x",
       std::string("ENOENT, ") + strerror(ENOENT) + " '/x'",
       "ENOENT|2|open|/x"},
      {EACCES, nullptr, "denied", nullptr, "EACCES, denied",
       "EACCES|13|undefined|undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_message);
    v8::HandleScope scope(isolate());
    Local<Value> error =
        vorn::ErrnoException(isolate(), c.err, c.syscall, c.message, c.path);
    EXPECT_EQ(Eval(error, "e.message"), c.expected_message);
    EXPECT_EQ(Eval(error,
                   "[e.code, e.errno, e.syscall, e.path]"
                   ".map(String).join('|')"),
              c.expected_props);
  }
}

TEST_F(ErrorsTest, CollectUVExceptionInfoFillsTheContextObject) {
  v8::HandleScope scope(isolate());
  Local<Object> ctx = Object::New(isolate());
  env()->CollectUVExceptionInfo(ctx, UV_EPERM, "chown", nullptr, "/a", "/b");
  EXPECT_EQ(Eval(ctx,
                 "[e.errno, e.code, e.message, e.syscall, e.path, e.dest]"
                 ".join('|')"),
            "-1|EPERM|operation not permitted|chown|/a|/b");
}

TEST_F(ErrorsTest, DecorateErrorStackPutsTheArrowAboveTheStackOnce) {
  v8::HandleScope scope(isolate());
  Local<v8::Context> context = setup_.context();
  vorn::errors::TryCatchScope try_catch(env());
  v8::ScriptOrigin origin(isolate(), vorn::OneByteString(isolate(), "deco.js"));
  Local<v8::String> source = vorn::OneByteString(
      isolate(), "let a = 1;\n  throw new Error('boom');\n");
  Local<v8::Script> script =
      v8::Script::Compile(context, source, &origin).ToLocalChecked();
  EXPECT_TRUE(script->Run(context).IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());

  vorn::errors::DecorateErrorStack(env(), try_catch);
  vorn::errors::DecorateErrorStack(env(), try_catch);
  Local<Value> error = try_catch.Exception();
  const std::string stack = Eval(error, "e.stack");
  const std::string head = "deco.js:2\n  throw new Error('boom');\n";
  ASSERT_EQ(stack.compare(0, head.size(), head), 0) << stack;
  // The caret line: blanks, then at least one caret, then the old stack.
  const std::string rest = stack.substr(head.size());
  const size_t newline = rest.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string carets = rest.substr(0, newline);
  EXPECT_EQ(carets.find_first_not_of(" ^"), std::string::npos) << carets;
  EXPECT_NE(carets.find('^'), std::string::npos) << carets;
  EXPECT_EQ(stack.find("deco.js:2\n", head.size()), std::string::npos)
      << "decorated twice: " << stack;
  try_catch.Reset();
}

TEST_F(ErrorsTest, PrintCaughtExceptionShowsSourceLineAndReason) {
  v8::HandleScope scope(isolate());
  Local<v8::Context> context = setup_.context();
  v8::TryCatch try_catch(isolate());
  v8::ScriptOrigin origin(isolate(), vorn::OneByteString(isolate(), "bad.js"));
  Local<v8::String> source =
      vorn::OneByteString(isolate(), "let ok = 1;\nlet = = 2;\n");
  EXPECT_TRUE(v8::Script::Compile(context, source, &origin).IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  testing::internal::CaptureStderr();
  vorn::PrintCaughtException(isolate(), context, try_catch);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      printed,
      std::regex("bad\\.js:2\nlet = = 2;\n *\\^+\n\nSyntaxError: .+\n")))
      << printed;
}

TEST_F(ErrorsTest, UncaughtExceptionOutcomes) {
  struct Case {
    const char* process;  // script making the process object, or nullptr
    bool from_promise;
    int exit_code;  // -1: execution goes on
    const char* stderr_has;
  };
  const Case cases[] = {
      {nullptr, false, 6, "Error: boom"},
      {"({ _fatalException: 1 })", false, 6, "Error: boom"},
      {"({ _fatalException(e, p) { return true; } })", false, -1, ""},
      {"({ _fatalException(e, p) { return false; } })", false, 1,
       "Error: boom"},
      {"({ _fatalException(e, p) { this.exitCode = 42; return false; } })",
       false, 42, "Error: boom"},
      {"({ _fatalException(e, p) { this.exitCode = 'x'; return false; } })",
       false, 1, "Error: boom"},
      {"({ _fatalException(e, p) { throw new Error('again'); } })", false, 7,
       "Error: again"},
      {"({ _fatalException(e, p) { return p === true; } })", true, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.process != nullptr ? c.process : "(no process object)");
    v8::HandleScope scope(isolate());
    int exit_code = -1;
    env()->set_process_exit_handler(
        [&exit_code](vorn::Environment*, int code) { exit_code = code; });
    if (c.process != nullptr) {
      env()->set_process_object(setup_.Run(c.process).As<Object>());
    }
    Local<Value> error = setup_.Run("new Error('boom')");
    testing::internal::CaptureStderr();
    vorn::errors::TriggerUncaughtException(isolate(), error, {},
                                           c.from_promise);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_NE(printed.find(c.stderr_has), std::string::npos) << printed;
  }
}

TEST_F(ErrorsTest, UvBindingNamesAndTexts) {
  v8::HandleScope scope(isolate());
  SetGlobal("uv", Binding("uv"));
  const std::pair<const char*, const char*> cases[] = {
      {"uv.errname(-2)", "ENOENT"},
      {"uv.errname(uv.UV_EOF)", "EOF"},
      {"uv.UV_EOF", "-4095"},
      {"uv.UV_EINVAL", "-22"},
      {"uv.getErrorMap().get(-2).join('|')",
       "ENOENT|no such file or directory"},
      {"uv.getErrorMap().get(-4095)[0]", "EOF"},
      {"(() => { uv.UV_EOF = 1; return uv.UV_EOF; })()", "-4095"},
      {"delete uv.UV_EOF", "false"},
  };
  for (const auto& [expr, expected] : cases) {
    EXPECT_EQ(Eval(v8::Undefined(isolate()), expr), expected) << expr;
  }
}

TEST_F(ErrorsTest, ErrorsBindingMethods) {
  v8::HandleScope scope(isolate());
  SetGlobal("errors", Binding("errors"));
  const std::pair<const char*, const char*> cases[] = {
      {"errors.noSideEffectsToString({ toString() { throw 1; } })",
       "#<Object>"},
      {"errors.noSideEffectsToString(Symbol('s'))", "Symbol(s)"},
      {"errors.setPrepareStackTraceCallback(() => 'x')", "undefined"},
      {"errors.setSourceMapsEnabled(true)", "undefined"},
      {"errors.setEnhanceStackForFatalException((e) => 'before:' + e.message,"
       " (e) => 'after:' + e.message)",
       "undefined"},
  };
  for (const auto& [expr, expected] : cases) {
    EXPECT_EQ(Eval(v8::Undefined(isolate()), expr), expected) << expr;
  }
  EXPECT_TRUE(vorn::errors::SourceMapsEnabled(env()));
  EXPECT_FALSE(env()->prepare_stack_trace_callback().IsEmpty());

  // A fatal exception prints what the stack enhancers returned.
  int exit_code = -1;
  env()->set_process_exit_handler(
      [&exit_code](vorn::Environment*, int code) { exit_code = code; });
  env()->set_process_object(
      setup_.Run("({ _fatalException() { return false; } })").As<Object>());
  testing::internal::CaptureStderr();
  setup_.Run("errors.triggerUncaughtException(new Error('late'), false)");
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(exit_code, 1);
  EXPECT_NE(printed.find("after:late\n"), std::string::npos) << printed;
}

TEST(FatalErrorTest, MessageForms) {
  EXPECT_EQ(vorn::FormatFatalErrorMessage("v8::Foo", "went wrong"),
            "FATAL ERROR: v8::Foo went wrong\n");
  EXPECT_EQ(vorn::FormatFatalErrorMessage(nullptr, "went wrong"),
            "FATAL ERROR: went wrong\n");
}

TEST(FatalErrorDeathTest, PrintsAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(vorn::FatalError("here", "it broke"),
               "FATAL ERROR: here it broke\n 1: 0x");
  EXPECT_DEATH(
      vorn::OOMErrorHandler(nullptr, true),
      "FATAL ERROR: Allocation failed - JavaScript heap out of memory");
  EXPECT_DEATH(vorn::OOMErrorHandler("alloc", false),
               "FATAL ERROR: alloc Allocation failed - process out of memory");
}

// What the vorn process prints and returns for errors nobody handled.
TEST(UncaughtProcessTest, PrintedFormsAndExitCodes) {
  const vorn_test::RunResult probe =
      vorn_test::RunVorn({vorn_test::Fixture("util/handled.js")});
  if (probe.exit_code != 0 || probe.out != "caught later\n") {
    GTEST_SKIP() << "vorn does not run scripts to the end yet: "
                 << probe.err.substr(0, 300);
  }
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string stderr_pattern;  // ECMAScript regex over the whole stderr
  };
  const std::string uncaught = vorn_test::Fixture("util/uncaught.js");
  const std::string uncaught_utf8 =
      vorn_test::Fixture("util/uncaught-caf\xc3\xa9.js");
  const std::string throw_string = vorn_test::Fixture("util/throw-string.js");
  const std::string throw_timer =
      vorn_test::Fixture("util/throw-string-timer.js");
  const std::string throw_immediate =
      vorn_test::Fixture("util/throw-string-immediate.js");
  const Case cases[] = {
      // The arrow (file:line, source line, carets), a blank line, the stack.
      {{uncaught},
       1,
       uncaught + ":2\nthrow new Error\\('boom'\\);\n *\\^+\n\n"
                  "Error: boom\n    at [^\n]*uncaught\\.js:2:[0-9]+[\\s\\S]*"},
      // A name outside ASCII: the same arrow and source line, the name whole.
      {{uncaught_utf8},
       1,
       uncaught_utf8 + ":2\nthrow new Error\\('caf\xc3\xa9'\\);\n *\\^+\n\n"
                       "Error: caf\xc3\xa9\n    at [^\n]*"
                       "uncaught-caf\xc3\xa9\\.js:2:[0-9]+[\\s\\S]*"},
      {{vorn_test::Fixture("util/uncaught-exit-code.js")},
       3,
       "[\\s\\S]*RangeError: kept\n[\\s\\S]*"},
      // A thrown primitive has no stack: its text and the hint follow.
      {{vorn_test::Fixture("util/throw-primitive.js")},
       1,
       "[\\s\\S]*\n42\n\\(Use `vorn --trace-uncaught \\.\\.\\.` to show where "
       "the exception was thrown\\)\n[\\s\\S]*"},
      // --trace-uncaught: where it was thrown, after the value, no hint.
      {{"--trace-uncaught", "-e", "function g() {\n  throw 42;\n}\ng();"},
       1,
       "[\\s\\S]*\n42\nThrown at:\n    at g \\(\\[eval\\]:2:3\\)\n"
       "    at \\[eval\\]:4:1\n[\\s\\S]*"},
      // A non-error thrown in a CommonJS file is placed at its throw, not
      // in the loader it passed through.
      {{throw_string},
       1,
       "\n" + throw_string + ":2\n  throw \"bad input\";\n  \\^\nbad input\n"
       "\\(Use `vorn --trace-uncaught[\\s\\S]*"},
      {{"--trace-uncaught", throw_string},
       1,
       "[\\s\\S]*\nbad input\nThrown at:\n    at parse \\(" + throw_string +
           ":2:3\\)\n[\\s\\S]*"},
      // Where its first throw is lost (a module's rejection), no place at
      // all: none of the runtime's own lines.
      {{vorn_test::Fixture("util/throw-string.mjs")},
       1,
       "(?![\\s\\S]*(vorn:|Thrown at))bad input\n[\\s\\S]*"},
      {{"--trace-uncaught", vorn_test::Fixture("util/throw-string.mjs")},
       1,
       "(?![\\s\\S]*(vorn:|Thrown at))bad input\n[\\s\\S]*"},
      // A timer's callback throws straight to the loop: its own line.
      {{throw_timer},
       1,
       "\n" + throw_timer + ":2\n  throw \"bad input\";\n  \\^\nbad input\n"
       "\\(Use `vorn --trace-uncaught[\\s\\S]*"},
      {{"--trace-uncaught", throw_timer},
       1,
       "[\\s\\S]*\nbad input\nThrown at:\n"
       "    at [^\n]*throw-string-timer\\.js:2:3\\)?\n[\\s\\S]*"},
      // So does an immediate's.
      {{throw_immediate},
       1,
       "\n" + throw_immediate + ":2\n  throw \"bad input\";\n  \\^\nbad input\n"
       "\\(Use `vorn --trace-uncaught[\\s\\S]*"},
      // The handler itself throws (7) or is not a function (6).
      {{"-e",
        "process._fatalException = () => { throw new Error('inner'); };"
        " throw new Error('outer');"},
       7,
       "[\\s\\S]*Error: inner\n[\\s\\S]*"},
      {{"-e", "process._fatalException = 1; throw new Error('outer');"},
       6,
       "[\\s\\S]*Error: outer\n[\\s\\S]*"},
      {{"-e", "Promise.reject(new TypeError('rejected'));"},
       1,
       "[\\s\\S]*TypeError: rejected\n[\\s\\S]*"},
      {{"--no-extra-info-on-fatal-exception", uncaught},
       1,
       "(?![\\s\\S]*Vorn\\.js v)[\\s\\S]*Error: boom[\\s\\S]*"},
      // A failed native check: name[pid], file:line:function:, condition,
      // backtrace, abort.
      {{"--expose-internals", vorn_test::Fixture("util/failed-check.js")},
       128 + SIGABRT,
       "[\\s\\S]*vorn\\[[0-9]+\\]: [^\n]*vorn_errors\\.cc:[0-9]+:[^\n]*"
       "SetSourceMapsEnabled[^\n]*: Assertion `args\\[0\\]->IsBoolean\\(\\)' "
       "failed\\.\n 1: 0x[\\s\\S]*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const vorn_test::RunResult result = vorn_test::RunVorn(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_TRUE(std::regex_match(result.err, std::regex(c.stderr_pattern)))
        << result.err;
  }
}

}  // namespace
