// The end of a run as seen from outside: the host program leaves the engine
// to the process exit, so everything a script wrote or scheduled must be out
// before that, whichever way the run ends.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "run_vorn.h"

namespace {

using vorn_test::RunResult;
using vorn_test::RunVorn;

struct EndCase {
  const char* name;
  std::string script;
  int exit_code;
  size_t out_size;  // bytes that must reach the stdout pipe
  std::string out_tail;
  std::string err;
};

// 2 MiB written in 1 KiB lines: far more than a pipe holds, so most of it is
// still queued when the script's last statement has run.
const char kBigWrite[] =
    "const line = 'x'.repeat(1023) + '\\n';"
    "for (let i = 0; i < 2048; i++) process.stdout.write(line);";

TEST(ProcessEnd, EverythingWrittenOrScheduledIsOut) {
  const std::vector<EndCase> cases = {
      {"queued stdout, then the exit listener",
       std::string(kBigWrite) +
           "process.on('exit', (c) => process.stderr.write('exit ' + c));",
       0, 2048 * 1024, "x\n", "exit 0"},
      {"queued stdout with an exit code",
       std::string(kBigWrite) + "process.exitCode = 7;", 7, 2048 * 1024,
       "x\n", ""},
      {"queued stdout before an uncaught error",
       std::string(kBigWrite) + "setImmediate(() => { throw new Error('late'); });",
       1, 2048 * 1024, "x\n", "Error: late"},
      {"timers, immediates, ticks and beforeExit run out",
       "setImmediate(() => {"
       "  console.log('immediate');"
       "  setTimeout(() => console.log('timer'), 5);"
       "});"
       "process.nextTick(() => console.log('tick'));"
       "process.once('beforeExit', () => console.log('beforeExit'));"
       "process.on('exit', () => console.log('exit'));",
       0, 0, "tick\nimmediate\ntimer\nbeforeExit\nexit\n", ""},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunVorn({"-e", c.script});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.out_size != 0) {
      EXPECT_EQ(r.out.size(), c.out_size);
    }
    ASSERT_GE(r.out.size(), c.out_tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.out_tail.size()), c.out_tail);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace
