// `vorn inspect` in a real terminal, tried as a new user would: a tmux pane
// runs the debugger over a program it starts under --inspect-brk on a free
// port, keys are typed with send-keys and the screen read with capture-pane.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run_vorn.h"
#include "shell_helpers.h"

namespace {

using vorn_test::CommandOutput;
using vorn_test::Quote;
using vorn_test::Shell;

constexpr char kApp[] =
    "const x = 1;\n"
    "function add(a, b) {\n"
    "  const sum = a + b;\n"
    "  return sum;\n"
    "}\n"
    "let total = 0;\n"
    "for (let i = 0; i < 3; i++) total = add(total, i);\n"
    "console.log('total', total);\n"
    "setTimeout(() => console.log('done'), 30000);\n";

// A tmux server and a working directory of its own per test.
class InspectPane : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux >/dev/null") != 0)
      GTEST_SKIP() << "tmux is not installed";
    char tmpl[] = "/tmp/vorn-inspect-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/app.js") << kApp;
    socket_ = "vorn-inspect-" + std::to_string(getpid());
  }

  void TearDown() override {
    Shell(Tmux("kill-server") + " 2>/dev/null");
    if (!dir_.empty()) Shell("rm -rf " + Quote(dir_));
  }

  std::string Tmux(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }

  // The shell line after the debugger reports its exit status.
  void Start(const std::string& args) {
    std::string command = "cd " + Quote(dir_) +
                          " && env VORN_DISABLE_COLORS=1 ASAN_OPTIONS=detect_leaks=0 " +
                          Quote(VORN_BINARY) + " inspect " + args +
                          "; echo EXIT=$?; sleep 60";
    ASSERT_EQ(Shell(Tmux("new-session -d -s d -x 120 -y 50 " + Quote(command))), 0);
  }

  std::string Screen() const {
    return CommandOutput(Tmux("capture-pane -p -J -S -400 -t d"));
  }

  // Bounded: `seconds` at most.
  bool WaitFor(const std::string& text, int seconds = 10) const {
    for (int i = 0; i < seconds * 40; i++) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  // Types a command line and waits until the screen shows `expected`.
  void Command(const std::string& line, const std::string& expected) {
    ASSERT_EQ(Shell(Tmux("send-keys -t d -l " + Quote(line))), 0);
    ASSERT_EQ(Shell(Tmux("send-keys -t d Enter")), 0);
    EXPECT_TRUE(WaitFor(expected)) << line << "\n---\n" << Screen();
  }

  std::string dir_;
  std::string socket_;
};

TEST_F(InspectPane, DebuggingSessionTranscript) {
  Start("--port=0 app.js");
  ASSERT_TRUE(WaitFor("Break on start in app.js:1\n> 1 const x = 1;")) << Screen();
  EXPECT_NE(Screen().find("< Debugger listening on ws://127.0.0.1:"), std::string::npos);
  EXPECT_NE(Screen().find(" ok\n"), std::string::npos);

  const struct {
    const char* line;
    const char* screen;
  } steps[] = {
      {"bt", "debug> bt\n#0 (anonymous) app.js:1:10\n#1 "},
      {"list(1)", "debug> list(1)\n> 1 const x = 1;\n  2 function add(a, b) {\ndebug> "},
      {"sb(3)", "> 3   const sum = a + b;"},
      {"breakpoints", "debug> breakpoints\n#0 app.js:3\ndebug> "},
      {"watch('a + b')", "debug> watch('a + b')\ndebug> "},
      {"watchers", "debug> watchers\n  0: a + b = <"},
      {"c", "break in app.js:3\nWatchers:\n  0: a + b = 0\n"},
      {"exec a + 41", "debug> exec a + 41\n41\ndebug> "},
      {"p [b, typeof Math]", "debug> p [b, typeof Math]\n[ 0, 'object' ]\ndebug> "},
      {"n", "break in app.js:4"},
      {"p sum", "debug> p sum\n0\ndebug> "},
      {"p nope", "debug> p nope\nUncaught ReferenceError: nope is not defined\ndebug> "},
      {"c", "  0: a + b = 1\n"},
      {"bt", "#0 add app.js:3:14\n#1 (anonymous) app.js:7:36\n"},
      {"cb('app.js', 3)", "debug> cb('app.js', 3)\ndebug> "},
      {"breakpoints", "debug> breakpoints\nNo breakpoints yet\ndebug> "},
      {"c", "< total 3\n"},
      {"profile", "debug> profile\ndebug> "},
      {"profileEnd", "debug> profileEnd\n[Profile "},
      {"profiles[0].save('run.cpuprofile')", "Saved profile to "},
      {"takeHeapSnapshot('run.heapsnapshot')", "Wrote snapshot: "},
      {"version", "debug> version\n10.2.154"},
      {"kill", "debug> kill\n"},
      {"p 1", "debug> p 1\nUncaught Error: Use `run` to start the app again.\ndebug> "},
  };
  for (const auto& step : steps) Command(step.line, step.screen);

  const std::string profile = vorn_test::ReadFile(dir_ + "/run.cpuprofile");
  EXPECT_EQ(profile.rfind("{\"nodes\":[", 0), 0u) << profile.substr(0, 200);
  const std::string snapshot = vorn_test::ReadFile(dir_ + "/run.heapsnapshot");
  EXPECT_EQ(snapshot.rfind("{\"snapshot\":", 0), 0u) << snapshot.substr(0, 200);

  // An empty line repeats the last command; leaving the REPL exits with 0.
  Command("help", "Breakpoints\n");
  ASSERT_EQ(Shell(Tmux("send-keys -t d Enter")), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string screen = Screen();
  size_t first = screen.find("Breakpoints\n");
  EXPECT_NE(screen.find("Breakpoints\n", first + 1), std::string::npos) << screen;
  Command(".exit", "EXIT=0");
}

// A restart runs the program again and sets the breakpoints again.
TEST_F(InspectPane, RunRestoresBreakpoints) {
  Start("--port=0 app.js");
  ASSERT_TRUE(WaitFor("Break on start in app.js:1")) << Screen();
  Command("sb('app.js', 4)", "> 4   return sum;");
  Command("run", "1 breakpoints restored.\nBreak on start in app.js:1");
  Command("c", "break in app.js:4");
  Command(".exit", "EXIT=0");
}

// Targets that cannot be debugged end the debugger with 1 and a reason,
// never with a hang.
TEST_F(InspectPane, TargetsThatCannotBeDebugged) {
  Start("");
  EXPECT_TRUE(WaitFor(" inspect script.js\n")) << Screen();
  EXPECT_TRUE(WaitFor(" inspect -p <pid>\nEXIT=1")) << Screen();
  Shell(Tmux("kill-server") + " 2>/dev/null");

  // Nothing listens on a port that was just free.
  std::string port = CommandOutput(
      "python3 -c 'import socket; s = socket.socket(); s.bind((\"127.0.0.1\", 0)); "
      "print(s.getsockname()[1])'");
  port.erase(port.find_last_not_of("\n") + 1);
  Start("127.0.0.1:" + port);
  EXPECT_TRUE(WaitFor("connecting to 127.0.0.1:" + port +
                          " ....... failed to connect, please retry\nEXIT=1",
                      15))
      << Screen();
  Shell(Tmux("kill-server") + " 2>/dev/null");

  // A server that speaks something else: each attempt fails the same way.
  const std::string port_file = dir_ + "/port";
  const std::string server_pid_file = dir_ + "/server.pid";
  ASSERT_EQ(Shell("python3 -c " +
                  Quote("import socket, sys, time\n"
                        "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)\n"
                        "open(sys.argv[1], 'w').write(str(s.getsockname()[1]))\n"
                        "s.settimeout(1); end = time.time() + 30\n"
                        "while time.time() < end:\n"
                        "  try: c, _ = s.accept()\n"
                        "  except OSError: continue\n"
                        "  c.sendall(b'SSH-2.0-peer\\r\\n'); c.close()\n") +
                  " " + Quote(port_file) + " >/dev/null 2>&1 & echo $! > " +
                  Quote(server_pid_file)),
            0);
  for (int i = 0; i < 200 && vorn_test::ReadFile(port_file).empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const std::string other = vorn_test::ReadFile(port_file);
  ASSERT_FALSE(other.empty());
  Start("127.0.0.1:" + other);
  EXPECT_TRUE(WaitFor("connecting to 127.0.0.1:" + other +
                          " ....... failed to connect, please retry\nEXIT=1",
                      15))
      << Screen();
  Shell("kill $(cat " + Quote(server_pid_file) + ") 2>/dev/null");
}

}  // namespace
