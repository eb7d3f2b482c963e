// Runs the vorn binary as a child process and collects what it printed.

#ifndef VORN_TEST_RUN_VORN_H_
#define VORN_TEST_RUN_VORN_H_

#include <string>
#include <vector>

namespace vorn_test {

struct RunResult {
  int exit_code = -1;    // exit status, or 128 + signal number
  std::string out;       // everything written to stdout
  std::string err;       // everything written to stderr
};

// `args` excludes argv[0]. `env` entries ("NAME=value") are added to a copy
// of this process's environment; an entry "NAME" alone removes NAME.
RunResult RunVorn(const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {},
                  const std::string& stdin_text = "");

// One process-level case: run with `args` and `env`, expect the exit code,
// and excerpts that stdout and stderr must contain ("" = not checked) and
// one stdout must not contain.
struct ProcessCase {
  std::vector<std::string> args;
  std::vector<std::string> env;
  int exit_code;
  std::string out;
  std::string err;
  std::string not_out = {};
};

// Runs every case, reporting each mismatch with the case's command line.
void CheckProcessCases(const std::vector<ProcessCase>& cases);

// Path of a file under test/fixtures.
std::string Fixture(const std::string& relative);

}  // namespace vorn_test

#endif  // VORN_TEST_RUN_VORN_H_
