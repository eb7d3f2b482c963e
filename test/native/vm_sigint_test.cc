// SIGINT from outside the process (kill -INT, as a user's shell sends it)
// against breakOnSigint runs and the --trace-sigint watchdog.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

struct SignalledRun {
  int exit_code = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Reads both pipes to their ends together, so that neither child stream
// can fill up while the other is read.
void ReadBoth(int out_fd, int err_fd, std::string* out, std::string* err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_fds = 2;
  while (open_fds > 0 && poll(fds, 2, 30000) > 0) {
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof(buf));
      if (n > 0) {
        sinks[i]->append(buf, n);
      } else {
        fds[i].fd = -1;
        open_fds--;
      }
    }
  }
}

// Runs vorn with `args`, waits until its stdout holds "ready", sends it
// SIGINT with kill(1) and collects the rest. The signal waits a moment
// longer: the script that said "ready" is still returning from the write,
// on its way into its loop or back to the event loop.
SignalledRun RunAndInterrupt(const std::vector<std::string>& args) {
  SignalledRun result;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  std::vector<char*> argv;
  std::string binary = VORN_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Leak reports of sanitizer builds at exit are not what is tested.
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Up to 20 s for "ready" on a loaded machine.
  for (int i = 0; i < 400 && result.out.find("ready") == std::string::npos;
       i++) {
    struct pollfd pfd = {out_pipe[0], POLLIN, 0};
    if (poll(&pfd, 1, 50) > 0) {
      char buf[256];
      ssize_t n = read(out_pipe[0], buf, sizeof(buf));
      if (n <= 0) break;
      result.out.append(buf, n);
    }
  }
  usleep(300 * 1000);
  std::string kill_command = "kill -INT " + std::to_string(pid);
  EXPECT_EQ(system(kill_command.c_str()), 0);

  ReadBoth(out_pipe[0], err_pipe[0], &result.out, &result.err);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status)
                                       : 128 + WTERMSIG(status);
  return result;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  const char* out;      // must appear in stdout ("" = not checked)
  const char* err;      // must appear in stderr
  const char* not_err;  // must not appear in stderr
};

TEST(VmSigintTest, SignalsFromOutside) {
  const char* ready = "require('fs').writeSync(1, 'ready ');";
  // Said from a timer, so that once it is read the loop is waiting: the
  // signal must not land in the script that sets the interval up.
  const std::string idle_ready =
      std::string("setTimeout(() => { ") + ready + " }, 0);";
  const Case cases[] = {
      {"breakOnSigint run",
       {"-e", std::string("const vm = require('vm');"
                          "try { vm.runInThisContext(\"") +
                  ready + "while (true) {}\", { breakOnSigint: true }); }"
                  "catch (e) { console.log(e.code, e.message); }"
                  "console.log('after');"},
       0,
       "ERR_SCRIPT_EXECUTION_INTERRUPTED Script execution was interrupted by "
       "`SIGINT`\nafter",
       "", "KEYBOARD_INTERRUPT"},
      {"--trace-sigint in a loop",
       {"--trace-sigint", "-e",
        std::string(ready) + "function spin() { for (;;) {} } spin();"},
       128 + SIGINT, "",
       "KEYBOARD_INTERRUPT: Script execution was interrupted by `SIGINT`\n"
       "    at spin (",
       ""},
      {"--trace-sigint while idle",
       {"--trace-sigint", "-e",
        "setInterval(() => {}, 1000);" + idle_ready},
       128 + SIGINT, "",
       "KEYBOARD_INTERRUPT: Script execution was interrupted by `SIGINT`\n",
       "    at "},
      // A SIGINT listener of the program takes over from the watchdog, which
      // comes back once the last listener is gone.
      {"--trace-sigint with a listener",
       {"--trace-sigint", "-e",
        std::string("process.on('SIGINT', () => {"
                    "  console.log('listener'); process.exit(0); });"
                    "setInterval(() => {}, 1000);") +
            idle_ready},
       0, "listener", "", "KEYBOARD_INTERRUPT"},
      {"--trace-sigint after the listener went",
       {"--trace-sigint", "-e",
        std::string("const l = () => {}; process.on('SIGINT', l);"
                    "process.removeListener('SIGINT', l);"
                    "setInterval(() => {}, 1000);") +
            idle_ready},
       128 + SIGINT, "", "KEYBOARD_INTERRUPT", ""},
      // With another start of the SIGINT helper outstanding the process
      // lives on after the report; the second notice of the same signal
      // finds its watchdog gone and does nothing.
      {"--trace-sigint with another start outstanding",
       {"--trace-sigint", "--expose-internals", "--no-warnings", "-e",
        std::string("const { internalBinding } = "
                    "require('internal/test/binding');"
                    "const c = internalBinding('contextify');"
                    "c.startSigintWatchdog();") +
            ready +
            "const end = Date.now() + 1500; while (Date.now() < end) {}"
            "setTimeout(() => console.log('pending', c.stopSigintWatchdog()),"
            "           100);"},
       0, "pending true", "KEYBOARD_INTERRUPT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignalledRun r = RunAndInterrupt(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (*c.not_err != '\0') {
      EXPECT_EQ(r.err.find(c.not_err), std::string::npos) << r.err;
    }
  }
}

}  // namespace
