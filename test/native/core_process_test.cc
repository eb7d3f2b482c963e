// The loop as the vorn program runs it: the order of callbacks, beforeExit
// reviving the loop, and the exit code read after the exit listeners.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_vorn.h"

namespace {

struct LoopCase {
  const char* name;
  const char* script;
  const char* expected_out;
  int expected_exit_code;
  // process.exit() ends the process without teardown, as exit() does: leak
  // checkers of sanitizer builds would report what it leaves.
  bool ends_without_teardown = false;
};

TEST(CoreProcessTest, LoopAsTheProgramRunsIt) {
  const LoopCase kCases[] = {
      {"ticks, promises, timers, immediates",
       "setImmediate(() => console.log('immediate'));"
       "setTimeout(() => console.log('timeout'), 0);"
       "Promise.resolve().then(() => console.log('promise'));"
       "process.nextTick(() => console.log('tick'));"
       "console.log('sync');"
       "const until = Date.now() + 5; while (Date.now() < until);",
       "sync\ntick\npromise\ntimeout\nimmediate\n", 0},
      {"beforeExit revives the loop, then exit",
       "let n = 0;"
       "process.on('beforeExit', (code) => {"
       "  console.log('beforeExit', code);"
       "  if (n++ < 1) setTimeout(() => console.log('revived'), 1);"
       "});"
       "process.on('exit', (code) => console.log('exit', code));",
       "beforeExit 0\nrevived\nbeforeExit 0\nexit 0\n", 0},
      {"exit code set in an exit listener",
       "process.exitCode = 2;"
       "process.on('exit', (code) => { console.log('exit', code);"
       "  process.exitCode = 5; });",
       "exit 2\n", 5},
      {"unreferenced timer does not hold the loop",
       "setTimeout(() => console.log('never'), 60000).unref();"
       "setImmediate(() => console.log('imm'));",
       "imm\n", 0},
      {"process.exit skips the rest of the loop",
       "setTimeout(() => console.log('never'), 1);"
       "process.on('exit', (code) => console.log('exit', code));"
       "process.exit(3);",
       "exit 3\n", 3, true},
  };
  for (const LoopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env;
    if (c.ends_without_teardown) env.push_back("ASAN_OPTIONS=detect_leaks=0");
    vorn_test::RunResult r = vorn_test::RunVorn({"-e", c.script}, env);
    EXPECT_EQ(r.out, c.expected_out) << r.err;
    EXPECT_EQ(r.exit_code, c.expected_exit_code) << r.err;
  }
}

}  // namespace
