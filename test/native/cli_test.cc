// The command line of the vorn program: informational options, option
// errors and VORN_OPTIONS, each with its exit code and message.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_vorn.h"

namespace {

using vorn_test::CheckProcessCases;
using vorn_test::ProcessCase;
using vorn_test::RunResult;
using vorn_test::RunVorn;


TEST(CliTest, InformationalOptionsAndErrors) {
  const std::vector<ProcessCase> cases = {
      {{"--version"}, {}, 0, "v", ""},
      {{"-v"}, {}, 0, "v", ""},
      {{"--completion-bash"}, {}, 0, "complete -o filenames", ""},
      {{"--v8-options"}, {}, 0, "Options:", ""},
      {{"--watch"}, {}, 9, "", "--watch requires specifying a file"},
      {{"--no-such-option", "x.js"}, {}, 9, "",
       ": bad option: --no-such-option"},
      // Engine flags the engine knows pass; others are bad options.
      {{"--expose-gc", "--random-seed=3", "--version"}, {}, 0, "v", ""},
      {{"--bogus-engine-flag", "--version"}, {}, 9, "",
       ": bad option: --bogus-engine-flag"},
      {{"--title"}, {}, 9, "", ": --title requires an argument"},
      {{"--no-title", "x.js"}, {}, 9, "",
       ": --no-title is an invalid negation because it is not a boolean option"},
      {{"--security-revert=CVE-1"}, {}, 12, "",
       "Error: Attempt to revert an unknown CVE [CVE-1]"},
      {{"--disable-proto=x"}, {}, 12, "", "invalid mode passed to --disable-proto"},
      {{"--inspect-port=80"}, {}, 9, "", " must be 0 or in range 1024 to 65535."},
      {{"--build-snapshot"}, {}, 9, "",
       "--build-snapshot must be used with an entry point script."},
      {{"--snapshot-blob", "/nonexistent/blob", "x.js"}, {}, 1, "",
       "Cannot open /nonexistent/blob"},
      {{"--snapshot-blob", "/dev/null", "x.js"}, {}, 1, "",
       "Failed to load the startup snapshot because the file is not a valid "
       "snapshot blob: the file ends early at byte 0.\n"},
      {{"--build-snapshot", "/nonexistent/entry.js"}, {}, 1, "",
       "ENOENT: no such file or directory, open '/nonexistent/entry.js'"},
      {{"--version"}, {"VORN_OPTIONS=--title \"unterminated"}, 9, "",
       "invalid value for VORN_OPTIONS (unterminated string)"},
      {{"--version"}, {"VORN_OPTIONS=\"x\\"}, 9, "",
       "invalid value for VORN_OPTIONS (invalid escape)"},
      {{"--version"}, {"VORN_OPTIONS=--eval=1"}, 9, "",
       "--eval= is not allowed in VORN_OPTIONS"},
      {{"--version"}, {"VORN_OPTIONS=--no-such-flag"}, 9, "",
       "--no-such-flag is not allowed in VORN_OPTIONS"},
      {{"--version"}, {"VORN_OPTIONS=--title \"a b\" --trace-warnings"}, 0, "v",
       ""},
      {{"--version"}, {"VORN_OPTIONS=   "}, 0, "v", ""},
      // The first word that is no option ends VORN_OPTIONS.
      {{"--version"}, {"VORN_OPTIONS=--title=x word --bogus"}, 0, "v", ""},
      // A non-fatal start-up message is printed and the run goes on.
      {{"--use-largepages=on", "--version"}, {}, 0, "v",
       "Mapping to large pages is not supported."},
      {{"--openssl-config=/nonexistent/openssl.cnf", "--version"}, {}, 0, "v",
       ""},
      // A bad DNS result order fails at start-up, not at the first lookup.
      {{"--dns-result-order=bogus", "-e", "0"}, {}, 1, "",
       "The argument 'dnsOrder' must be one of: 'verbatim', 'ipv4first'. "
       "Received 'bogus'"},
  };
  CheckProcessCases(cases);
}

// Help and scripts run in the main instance's environment.
TEST(CliTest, RunsInTheMainEnvironment) {
  const std::vector<ProcessCase> cases = {
      {{"--help"}, {}, 0, "Usage: vorn [options] [ script.js ] [arguments]", ""},
      {{"-h"}, {}, 0, "\nEnvironment variables:\n", ""},
      {{"--help"}, {}, 0, "  -e, --eval=...", ""},
      {{"--help"}, {}, 0, "  --inspect[=[host:]port]", ""},
      {{"--help"}, {}, 0, "  -p, --print [...]", ""},
      {{"--no-warnings", "--help"}, {}, 0,
       "--no-warnings               silence all process warnings (currently", ""},
      {{"-p", "1+1"}, {}, 0, "2\n", ""},
      // The command line wins over VORN_OPTIONS.
      {{"--title=b", "-p", "process.title"}, {"VORN_OPTIONS=--title=a"}, 0,
       "b\n", ""},
      // Lists take VORN_OPTIONS entries first; environment switches are
      // applied before both, so options override them.
      {{"--expose-internals", "-p",
        "require('internal/options').getOptionValue('--conditions').join()",
        "-C", "b"},
       {"VORN_OPTIONS=-C a"}, 0, "a,b\n", ""},
      {{"--expose-internals", "-p",
        "const { getOptionValue: o } = require('internal/options');"
        "[o('--preserve-symlinks'), o('--pending-deprecation'),"
        " o('--redirect-warnings')].join()"},
       {"VORN_PRESERVE_SYMLINKS=1", "VORN_PENDING_DEPRECATION=true",
        "VORN_REDIRECT_WARNINGS=w.txt"},
       0, "true,false,w.txt\n", ""},
      {{"--expose-internals", "--redirect-warnings=y", "-p",
        "require('internal/options').getOptionValue('--redirect-warnings')"},
       {"VORN_REDIRECT_WARNINGS=w.txt"}, 0, "y\n", ""},
      // SIGTERM restores the terminal state and ends the process by SIGTERM.
      {{"-e", "process.kill(process.pid, 'SIGTERM'); setTimeout(() => {}, 5000)"},
       {}, 128 + 15, "", ""},
  };
  CheckProcessCases(cases);
}


// A configuration OpenSSL cannot parse ends the run with OpenSSL's reason
// code; a missing file is ignored.
TEST(CliTest, OpenSSLConfiguration) {
  char path[] = "/tmp/vorn-cli-test-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = "openssl_conf = a\n[a\n";
  ASSERT_EQ(write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  close(fd);
  struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
  } cases[] = {
      {{std::string("--openssl-config=") + path, "x.js"}, {}},
      {{"x.js"}, {std::string("OPENSSL_CONF=") + path}},
  };
  for (const auto& c : cases) {
    RunResult r = RunVorn(c.args, c.env);
    // 100: the reason code of a missing closing square bracket.
    EXPECT_EQ(r.exit_code, 100) << r.err;
    EXPECT_NE(r.err.find(": OpenSSL configuration error:\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("missing close square bracket"), std::string::npos)
        << r.err;
  }
  unlink(path);
}

TEST(CliTest, ErrorsArePrefixedWithTheProgramName) {
  RunResult r = RunVorn({"--title"});
  ASSERT_EQ(r.exit_code, 9);
  // "<program>: <message>\n", the program being argv[0].
  EXPECT_NE(r.err.find("vorn: --title requires an argument\n"),
            std::string::npos)
      << r.err;
}

TEST(CliTest, VersionIsOneLine) {
  // With --completion-bash too, only the version is printed.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"--completion-bash", "--version"}}) {
    RunResult r = RunVorn(args);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out[0], 'v');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  }
}

TEST(CliTest, CompletionScriptShape) {
  RunResult r = RunVorn({"--completion-bash"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("_vorn_complete() {\n", 0), 0u);
  const std::string tail = "-F _vorn_complete vorn vorn_g\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

}  // namespace

namespace {

// `vorn --help | head -1`: a reader that has gone must end the help quietly.
TEST(CliTest, HelpToAClosedPipeEndsQuietly) {
  int out[2];
  int err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  close(out[0]);  // the reader is gone before anything is written
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    execl(VORN_BINARY, VORN_BINARY, "--help", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  std::string stderr_text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(err[0], chunk, sizeof(chunk))) > 0) stderr_text.append(chunk, n);
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(stderr_text, "");
}

}  // namespace
