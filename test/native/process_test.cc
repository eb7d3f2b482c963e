// The process as a program sees it from outside: entry selection, evaluated
// code, syntax checks, uncaught errors, exit codes, warnings and process.env.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "gtest/gtest.h"
#include "run_vorn.h"
#include "vorn_internals.h"

namespace {

using vorn_test::Fixture;
using vorn_test::RunResult;
using vorn_test::RunVorn;

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string stdin_text;
  int exit_code;
  // Exact expected stdout, unless it starts with '~': then a substring.
  std::string out;
  // Substrings that stderr must hold, in order; empty means stderr is empty.
  std::vector<std::string> err;
};

std::string Fix(const char* name) { return Fixture(std::string("process/") + name); }

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  RunResult r = RunVorn(c.args, c.env, c.stdin_text);
  EXPECT_EQ(r.exit_code, c.exit_code) << "stderr: " << r.err;
  if (!c.out.empty() && c.out[0] == '~') {
    EXPECT_NE(r.out.find(c.out.substr(1)), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(r.out, c.out);
  }
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "");
    return;
  }
  size_t at = 0;
  for (const std::string& expected : c.err) {
    size_t found = r.err.find(expected, at);
    EXPECT_NE(found, std::string::npos) << "missing \"" << expected << "\" in:\n"
                                        << r.err;
    if (found != std::string::npos) at = found + expected.size();
  }
}

TEST(ProcessEntry, EvalPrintStdinAndFiles) {
  const Case cases[] = {
      {"-e runs the string", {"-e", "console.log(1 + 1)"}, {}, "", 0, "2\n",
       {}},
      {"-p prints the completion value", {"-p", "1 + 2"}, {}, "", 0, "3\n",
       {}},
      {"-p with a string value", {"-p", "'a' + 'b'"}, {}, "", 0, "ab\n", {}},
      {"-e makes the module values globals",
       {"-e",
        "console.log(typeof module, typeof exports, typeof require, "
        "__dirname, __filename, typeof globalThis.require)"},
       {}, "", 0, "object object function . [eval] function\n", {}},
      {"-e exposes the builtins as lazy globals",
       {"-e", "console.log(os.EOL === '\\n', typeof util.inspect)"}, {}, "", 0,
       "true function\n", {}},
      {"process._eval holds the code",
       {"-e", "console.log(process._eval)"}, {}, "", 0,
       "console.log(process._eval)\n", {}},
      {"a file run has no _eval, argv[0] is execPath", {Fix("no-eval.js")},
       {}, "", 0, "false true\n", {}},
      {"stdin is a program when no script is given", {}, {},
       "console.log('from stdin', __filename)", 0, "from stdin [stdin]\n",
       {}},
      {"a dash reads stdin too", {"-"}, {}, "console.log(2 * 21)", 0, "42\n",
       {}},
      {"a main module requires files and JSON", {Fix("require-main.js")}, {},
       "", 0, "42 true true\n", {}},
      {"a missing main module", {Fix("no-such-file.js")}, {}, "", 1, "",
       {"Cannot find module", "no-such-file.js"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ProcessEntry, CheckSyntax) {
  const Case cases[] = {
      {"-c of a good file prints nothing and runs nothing",
       {"-c", Fix("check-good.js")}, {}, "", 0, "", {}},
      {"-c of a bad file reports the syntax error",
       {"-c", Fix("check-bad.js")}, {}, "", 1, "",
       {"check-bad.js:2", "let x = ;", "^", "SyntaxError"}},
      {"-c resolves the name as running would", {"-c", Fix("check-good")},
       {}, "", 0, "", {}},
      {"-c of stdin", {"-c"}, {}, "let y = ;", 1, "", {"SyntaxError"}},
      {"-c of a missing file", {"-c", Fix("no-such-file.js")}, {}, "", 1, "",
       {"Cannot find module"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ProcessEntry, UncaughtErrorsAndExitCodes) {
  const Case cases[] = {
      {"an uncaught error prints the line, caret and stack",
       {"-e", "throw new Error('boom')"}, {}, "", 1, "",
       {"[eval]:1", "throw new Error('boom')", "^", "Error: boom", "at "}},
      {"an uncaught error from a file", {Fix("throws.js")}, {}, "", 1, "",
       {"throws.js:3", "throw new Error('thrown from a file');", "^",
        "Error: thrown from a file", "at fail"}},
      {"process.exitCode is the exit code", {"-e", "process.exitCode = 3"},
       {}, "", 3, "", {}},
      {"process.exit(code)", {"-e", "process.exit(5); console.log('no')"}, {},
       "", 5, "", {}},
      {"process.exit(0) wins over an earlier exitCode",
       {"-e", "process.exitCode = 2; process.exit(0)"}, {}, "", 0, "", {}},
      {"exit listeners run once and can change the code",
       {"-e",
        "process.on('exit', (c) => { console.log('exit', c, "
        "process.exitCode); process.exitCode = 4; process.exit(); })"},
       {}, "", 4, "exit 0 undefined\n", {}},
      {"an uncaught error sets exitCode 1 before the exit listeners",
       {"-e",
        "process.on('exit', (c) => console.log('code', c, process.exitCode));"
        "throw new Error('x')"},
       {}, "", 1, "code 1 1\n", {"Error: x"}},
      {"an uncaughtException listener handles it",
       {"-e",
        "process.on('uncaughtException', (e, origin) => "
        "console.log('caught', e.message, origin)); throw new Error('y')"},
       {}, "", 0, "caught y uncaughtException\n", {}},
      {"the capture callback takes it, the monitor still sees it",
       {"-e",
        "process.on('uncaughtExceptionMonitor', (e) => console.log('monitor',"
        " e.message)); process.setUncaughtExceptionCaptureCallback((e) => "
        "console.log('captured', e.message)); throw new Error('z')"},
       {}, "", 0, "monitor z\ncaptured z\n", {}},
      {"SIGTERM to itself ends the process",
       {"-e", "process.kill(process.pid); setTimeout(() => {}, 1000)"}, {},
       "", 128 + SIGTERM, "", {}},
      {"SIGUSR1 opens the debugging port",
       {"--inspect-port=0", "-e",
        "process.kill(process.pid, 'SIGUSR1');"
        "setTimeout(() => console.log('alive'), 50)"},
       {}, "", 0, "alive\n",
       {"Debugger listening on ws://127.0.0.1:", "For help, see: "}},
      {"process.abort() aborts", {"-e", "process.abort()"}, {}, "", 134, "",
       {"vorn::Abort"}},
      {"_rawDebug formats to stderr", {"-e", "process._rawDebug('x %d', 1)"},
       {}, "", 0, "", {"x 1\n"}},
      {"beforeExit can revive the loop",
       {"-e",
        "let n = 0; process.on('beforeExit', () => { if (n++ < 2) "
        "setTimeout(() => console.log('tick', n), 1); });"},
       {}, "", 0, "tick 1\ntick 2\n", {}},
      {"an unhandled rejection ends the process",
       {"-e", "Promise.reject(new Error('rejected'))"}, {}, "", 1, "",
       {"Error: rejected"}},
      {"--unhandled-rejections=warn only warns",
       {"--unhandled-rejections=warn", "-e",
        "Promise.reject(new Error('soft'))"},
       {}, "", 0, "", {"UnhandledPromiseRejectionWarning"}},
      {"--unhandled-rejections=strict ignores the listener",
       {"--unhandled-rejections=strict", "-e",
        "process.on('unhandledRejection', () => {}); "
        "Promise.reject(new Error('strict'))"},
       {}, "", 1, "", {"Error: strict"}},
      {"--unhandled-rejections=warn-with-error-code sets exit code 1",
       {"--unhandled-rejections=warn-with-error-code", "-e",
        "Promise.reject(new Error('coded'))"},
       {}, "", 1, "", {"UnhandledPromiseRejectionWarning"}},
      {"--unhandled-rejections=none stays silent",
       {"--unhandled-rejections=none", "-e", "Promise.reject(new Error('n'))"},
       {}, "", 0, "", {}},
      {"an unhandledRejection listener handles it",
       {"-e",
        "process.on('unhandledRejection', (r) => console.log('got', "
        "r.message)); Promise.reject(new Error('r'))"},
       {}, "", 0, "got r\n", {}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ProcessWarnings, PrintedFormAndSwitches) {
  const std::string warn =
      "process.emitWarning('x', { code: 'C1', detail: 'd' })";
  const std::string deprecate =
      "process.emitWarning('old', 'DeprecationWarning', 'DEP0001')";
  const Case cases[] = {
      {"code, detail and the hint", {"-e", warn}, {}, "", 0, "",
       {"(vorn:", ") [C1] Warning: x\nd\n(Use `vorn --trace-warnings ...` to "
                  "show where the warning was created)\n"}},
      {"the hint is printed once",
       {"-e", "process.emitWarning('a'); process.emitWarning('b')"}, {}, "",
       0, "", {"Warning: a\n(Use", "Warning: b\n"}},
      {"deprecations hint at --trace-deprecation", {"-e", deprecate}, {}, "",
       0, "", {"[DEP0001] DeprecationWarning: old", "--trace-deprecation"}},
      {"--no-deprecation drops them", {"--no-deprecation", "-e", deprecate},
       {}, "", 0, "", {}},
      {"--throw-deprecation throws them",
       {"--throw-deprecation", "-e", deprecate}, {}, "", 1, "",
       {"DeprecationWarning: old"}},
      {"--no-warnings silences the printer", {"--no-warnings", "-e", warn},
       {}, "", 0, "", {}},
      {"VORN_NO_WARNINGS=1 silences the printer, listeners still hear",
       {"-e", "process.on('warning', (w) => console.log('heard', w.message));" +
                  warn},
       {"VORN_NO_WARNINGS=1"}, "", 0, "heard x\n", {}},
      {"--trace-warnings prints the stack", {"--trace-warnings", "-e", warn},
       {}, "", 0, "", {"[C1] Warning: x\n", "at "}},
      {"an unwritable --redirect-warnings file falls back to stderr",
       {"--redirect-warnings=/nonexistent-dir/w.txt", "-e", warn}, {}, "", 0,
       "", {"[C1] Warning: x"}},
      {"a bad warning type is an argument error",
       {"-e", "process.emitWarning('x', 5 )"}, {}, "", 1, "",
       {"ERR_INVALID_ARG_TYPE"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ProcessEnv, CoercionsAndErrors) {
  const Case cases[] = {
      {"values become strings",
       {"-e",
        "process.env.A = 1; process.env.B = undefined; process.env.C = {};"
        "console.log(typeof process.env.A, process.env.A, process.env.B, "
        "process.env.C)"},
       {}, "", 0, "string 1 undefined [object Object]\n", {}},
      {"a parent variable is seen", {"-e", "console.log(process.env.VT_X)"},
       {"VT_X=hello"}, "", 0, "hello\n", {}},
      {"deleting, in, symbols and inherited members",
       {"-e",
        "console.log(delete process.env.NO_SUCH_VAR, 'VT_Y' in process.env,"
        " process.env[Symbol.iterator], process.env.hasOwnProperty('VT_Y'))"},
       {"VT_Y=1"}, "", 0, "true true undefined true\n", {}},
      {"a deleted variable is gone",
       {"-e", "delete process.env.VT_Z; console.log(process.env.VT_Z)"},
       {"VT_Z=1"}, "", 0, "undefined\n", {}},
      {"a conforming data descriptor sets it",
       {"-e",
        "Object.defineProperty(process.env, 'A', { value: 'x', writable: "
        "true, enumerable: true, configurable: true });"
        "console.log(process.env.A)"},
       {}, "", 0, "x\n", {}},
      {"a non-configurable descriptor is refused",
       {"-e",
        "try { Object.defineProperty(process.env, 'A', { value: 'x', "
        "writable: true, enumerable: true }) } catch (e) { console.log(e.code,"
        " e.message) }"},
       {}, "", 0,
       "ERR_INVALID_OBJECT_DEFINE_PROPERTY 'process.env' only accepts a "
       "configurable, writable, and enumerable data descriptor\n",
       {}},
      {"an accessor descriptor is refused",
       {"-e",
        "try { Object.defineProperty(process.env, 'A', { get() {} }) } catch "
        "(e) { console.log(e.message) }"},
       {}, "", 0,
       "'process.env' does not accept an accessor(getter/setter) "
       "descriptor\n",
       {}},
      {"--pending-deprecation warns once for non-string values",
       {"--pending-deprecation", "-e",
        "process.env.A = {}; process.env.B = []"},
       {}, "", 0, "", {"[DEP0104] DeprecationWarning: Assigning any value"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ProcessOs, ModuleFacts) {
  const std::vector<std::string> no_tmp = {"TMPDIR", "TMP", "TEMP"};
  auto with = [&](const char* entry) {
    std::vector<std::string> env = no_tmp;
    env.push_back(entry);
    return env;
  };
  const std::string print_tmpdir = "console.log(require('os').tmpdir())";
  const Case cases[] = {
      {"tmpdir drops one trailing slash", {"-e", print_tmpdir},
       with("TMPDIR=/var/tmp/"), "", 0, "/var/tmp\n", {}},
      {"tmpdir keeps a lone slash", {"-e", print_tmpdir}, with("TMPDIR=/"),
       "", 0, "/\n", {}},
      {"tmpdir falls back to TMP", {"-e", print_tmpdir}, with("TMP=/x"), "",
       0, "/x\n", {}},
      {"tmpdir defaults to /tmp", {"-e", print_tmpdir}, no_tmp, "", 0,
       "/tmp\n", {}},
      {"functions convert to their values",
       {"-e",
        "const os = require('os'); console.log(`${os.hostname}` === "
        "os.hostname(), `${os.endianness}`, os.EOL === '\\n', "
        "os.constants.signals.SIGINT, os.devNull)"},
       {}, "", 0, "true LE true 2 /dev/null\n", {}},
      {"priorities out of range are refused",
       {"-e",
        "try { require('os').setPriority(0, 20) } catch (e) { "
        "console.log(e.code) }"},
       {}, "", 0, "ERR_OUT_OF_RANGE\n", {}},
      {"the own priority reads back",
       {"-e", "const os = require('os'); console.log(os.getPriority() === "
              "os.getPriority(process.pid))"},
       {}, "", 0, "true\n", {}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ProcessEntry, InspectEntryStartsTheDebugger) {
  const Case cases[] = {
      {"inspect without a target", {"inspect"}, {}, "", 1, "",
       {" inspect script.js\n", " inspect <host>:<port>\n",
        " inspect --port=<port>\n", " inspect -p <pid>\n"}},
      {"inspect wins over -e", {"-e", "console.log(1)", "inspect"}, {}, "", 1,
       "", {" inspect script.js\n"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ProcessEntry, TestAndWatchEntriesRun) {
  const Case cases[] = {
      {"--test names a missing path", {"--test", "/nonexistent/x.test.js"}, {}, "", 1, "",
       {"Could not find '/nonexistent/x.test.js'"}},
      {"--watch needs a file", {"--watch"}, {}, "", 9, "",
       {"--watch requires specifying a file"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ProcessModuleHelpers, ReadJSONOfExactlyOneBlock) {
  // 32768 bytes take a second, empty read and come back whole.
  std::string path = testing::TempDir() + "/process_block.json";
  std::string text = "{\"main\": \"" + std::string(32768 - 12, 'a') + "\"}";
  ASSERT_EQ(text.size(), 32768u);
  std::ofstream(path) << text;
  Check({"a 32 KiB file",
         {"--expose-internals", "--no-warnings", "-e",
          "const r = require('internal/test/binding').internalBinding('fs')"
          ".internalModuleReadJSON(process.argv[1]);"
          "console.log(r[0].length, r[1])",
          path},
         {}, "", 0, "32768 true\n", {}});
}

// A reader that goes away (`vorn ... | head -1`) ends the output quietly.
TEST(ProcessStdio, ClosedPipeEndsQuietly) {
  const std::string err_path = testing::TempDir() + "/process_epipe.err";
  const std::string command =
      std::string("bash -c '") + VORN_BINARY +
      " -e \"for (let i = 0; i < 100000; i++) console.log(i)\" 2>" +
      err_path + " | head -1 >/dev/null; exit ${PIPESTATUS[0]}'";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream err_file(err_path);
  std::stringstream err;
  err << err_file.rdbuf();
  EXPECT_EQ(err.str(), "");
}

// The signals for which _kill runs the at-exit callbacks first.
TEST(ProcessKill, OnlySignalsThatEndTheProcess) {
  struct SignalCase {
    int signal;
    bool ends;
  } cases[] = {
      {SIGTERM, true},  {SIGHUP, true},   {SIGKILL, true}, {SIGUSR2, true},
      {SIGCHLD, false}, {SIGWINCH, false}, {SIGCONT, false}, {SIGURG, false},
      {SIGSTOP, false},
  };
  for (const SignalCase& c : cases) {
    EXPECT_EQ(vorn::process::SignalEndsProcess(c.signal), c.ends)
        << "signal " << c.signal;
  }

  // Ignored: it cannot end the process.
  struct sigaction old_action;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_action);
  EXPECT_FALSE(vorn::process::SignalEndsProcess(SIGPIPE));
  sigaction(SIGPIPE, &old_action, nullptr);

  // Blocked SIGUSR1 is the inspector's start signal.
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  EXPECT_FALSE(vorn::process::SignalEndsProcess(SIGUSR1));
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  EXPECT_TRUE(vorn::process::SignalEndsProcess(SIGUSR1));
}

// Reading the mask must not change it, not even for a moment.
TEST(ProcessUmask, ReadFromProcWithoutChangingIt) {
  mode_t old = umask(027);
  EXPECT_EQ(vorn::process::ReadUmaskFromProc(), 027);
  EXPECT_EQ(umask(old), 027u);
}

// The native emitters: each call reaches process.emitWarning, an
// experimental feature warns once per process.
TEST(ProcessEmitters, WarningsFromNativeCode) {
  std::vector<std::string> errors;
  std::unique_ptr<vorn::CommonEnvironmentSetup> setup =
      vorn::CommonEnvironmentSetup::Create(vorn_test::CorePlatform(), &errors,
                                           std::vector<std::string>{"vorn"},
                                           std::vector<std::string>{});
  ASSERT_NE(setup, nullptr) << (errors.empty() ? "" : errors[0]);
  vorn::Environment* env = setup->env();
  v8::Isolate* isolate = setup->isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = setup->context();
  v8::Context::Scope context_scope(context);
  ASSERT_FALSE(vorn::LoadEnvironment(
                   env,
                   "process.removeAllListeners('warning');"
                   "globalThis.seen = [];"
                   "process.on('warning', (w) => "
                   "  seen.push(`${w.name}|${w.message}|${w.code}`));")
                   .IsEmpty());
  {
    // Warnings are emitted on the next tick, which this scope runs.
    vorn::InternalCallbackScope scope(env, v8::Object::New(isolate), {0, 0});
    EXPECT_TRUE(
        vorn::ProcessEmitExperimentalWarning(env, "Feature X").FromMaybe(false));
    EXPECT_TRUE(vorn::ProcessEmitExperimentalWarning(env, "Feature X")
                    .IsNothing());
    EXPECT_TRUE(vorn::ProcessEmitWarning(env, "n=%d", 5).FromMaybe(false));
    EXPECT_TRUE(vorn::ProcessEmitDeprecationWarning(env, "old", "DEP9")
                    .FromMaybe(false));
  }
  v8::Local<v8::Value> seen;
  ASSERT_TRUE(context->Global()
                  ->Get(context, vorn::OneByteString(isolate, "seen"))
                  .ToLocal(&seen));
  v8::Local<v8::Value> joined =
      v8::JSON::Stringify(context, seen).ToLocalChecked();
  EXPECT_EQ(std::string(*v8::String::Utf8Value(isolate, joined)),
            "[\"ExperimentalWarning|Feature X is an experimental feature and "
            "might change at any time|undefined\",\"Warning|n=5|undefined\","
            "\"DeprecationWarning|old|DEP9\"]");

  // Without a function to call nothing is emitted, and nothing throws.
  v8::Local<v8::Object> process = env->process_object();
  ASSERT_TRUE(process
                  ->Set(context, vorn::OneByteString(isolate, "emitWarning"),
                        v8::Number::New(isolate, 1))
                  .FromJust());
  EXPECT_FALSE(vorn::ProcessEmitWarningGeneric(env, "x").FromMaybe(true));
}

}  // namespace
