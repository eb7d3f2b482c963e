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

// Path of a file under test/fixtures.
std::string Fixture(const std::string& relative);

}  // namespace vorn_test

#endif  // VORN_TEST_RUN_VORN_H_
