// The REPL in real terminals, started as a new user starts it: `vorn` alone
// in a tmux pane, typed at with send-keys and read back with capture-pane;
// expect checks the exact bytes of previews and prompts over a pty.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_vorn.h"
#include "shell_helpers.h"

namespace {

using vorn_test::CommandOutput;
using vorn_test::Quote;
using vorn_test::Shell;

std::string TrimLineEnds(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ?
                                              std::string::npos : end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// A tmux server of its own per start (parallel runs never share one) and a
// home directory of its own per test for the history file.
class ReplPane : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux >/dev/null") != 0)
      GTEST_SKIP() << "tmux is not installed";
    char tmpl[] = "/tmp/vorn-repl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
  }

  void TearDown() override {
    if (!socket_.empty()) Shell(Tmux("kill-server") + " 2>/dev/null");
    if (!home_.empty()) Shell("rm -rf " + Quote(home_));
  }

  std::string Tmux(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }

  // Runs `vorn` with `env` in a fresh pane and waits for the first prompt.
  // The shell line after it reports the exit status and keeps the pane.
  void Start(const std::string& env = "") {
    // A new server for each start: one that is still going away would take
    // the new session with it.
    if (!socket_.empty()) Shell(Tmux("kill-server") + " 2>/dev/null");
    static int servers = 0;
    socket_ = "vorn-repl-" + std::to_string(getpid()) + "-" +
              std::to_string(servers++);
    // The REPL leaves through process.exit(), which tears nothing down on
    // purpose: a sanitizer build's leak report would only cover the screen.
    std::string command = "env HOME=" + Quote(home_) +
                          " VORN_DISABLE_COLORS=1 ASAN_OPTIONS=detect_leaks=0 " +
                          env + " " +
                          Quote(VORN_BINARY) + "; echo EXIT=$?; sleep 60";
    ASSERT_EQ(Shell(Tmux("new-session -d -s r -x 80 -y 24 " +
                         Quote(command))),
              0);
    ASSERT_TRUE(WaitForScreen("information.\n> ")) << Screen();
  }

  // One send-keys call per step, a little apart, so that each reaches the
  // REPL as a read of its own; a step "@N" waits N milliseconds, a step
  // "?text" until the screen shows the text.
  void Send(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      if (step[0] == '@') {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::stoi(step.substr(1))));
        continue;
      }
      if (step[0] == '?') {
        ASSERT_TRUE(WaitForScreen(step.substr(1))) << Screen();
        continue;
      }
      ASSERT_EQ(Shell(Tmux("send-keys -t r " + step)), 0) << step;
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
  }

  std::string Screen() const {
    return CommandOutput(Tmux("capture-pane -p -t r"));
  }

  // Bounded: five seconds at most. capture-pane drops the blanks at the end
  // of a line, so they are dropped from `text` as well.
  bool WaitForScreen(const std::string& text) const {
    const std::string wanted = TrimLineEnds(text);
    for (int i = 0; i < 200; i++) {
      if (Screen().find(wanted) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  std::string ReadHistory() const {
    return vorn_test::ReadFile(home_ + "/.vorn_repl_history");
  }

  std::string home_;
  std::string socket_;
};

struct ScreenCase {
  const char* label;
  std::vector<std::string> steps;  // send-keys arguments, one call each
  std::string screen;              // text the screen must show afterwards
};

TEST_F(ReplPane, KeysTypedGiveTheScreen) {
  const std::vector<ScreenCase> cases = {
      {"object literal", {"'{ a: 1 }'", "Enter"}, "> { a: 1 }\n{ a: 1 }\n> "},
      {"block", {"'{ a: 1 }\\;'", "Enter"}, "> { a: 1 };\n1\n> "},
      {"nested prompts", {"'function f() {'", "Enter", "'if (1) {'", "Enter"},
       "> function f() {\n... if (1) {\n..... "},
      {"a number is no command", {"'.1 + 1'", "Enter"}, ".1 + 1\n1.1\n> "},
      {"_ assignment", {"'6 * 7'", "Enter", "'_ = 5'", "Enter", "'1'", "Enter",
                        "_", "Enter"},
       "Expression assignment to _ now disabled.\n5\n> 1\n1\n> _\n5\n> "},
      {"ctrl-c clears the line only", {"'1 + 2'", "C-c", "'3'", "Enter"},
       "> 1 + 2\n> 3\n3\n> "},
      // The loop's input preview runs until its time limit; a ctrl-c typed
      // before the evaluation starts is a key, not a signal.
      {"ctrl-c ends a busy loop", {"'while (true) {}'", "Enter", "@700",
                                   "C-c"},
       "Uncaught Error: Script execution was interrupted by `SIGINT`"},
      {"ctrl-c ends an await that never settles",
       {"'await new Promise(() => {})'", "Enter", "C-c"},
       "Uncaught:\n[Error [ERR_SCRIPT_EXECUTION_INTERRUPTED]: Script execution"},
      {"completion list", {"Math.mi", "Tab", "C-u", "Math.m", "Tab", "Tab"},
       "Math.max  Math.min"},
      {"completion preview", {"conso"}, "> conso // le"},
      {"input preview", {"'1 + 1'"}, "> 1 + 1\n// 2"},
      {"preview of an object", {"'({ a: 1, b: [2] })'"},
       "> ({ a: 1, b: [2] })\n// { a: 1, b: Array(1) }"},
      {"completion of a let name", {"'let zebraName = 1'", "Enter", "zebraN",
                                    "Tab", "Enter"},
       "> zebraName\n1\n> "},
      {"completion of a const name", {"'const yakName = 2'", "Enter", "yakN",
                                      "Tab", "Enter"},
       "> yakName\n2\n> "},
      {"return takes the preview", {"'process.versi'", "Enter"},
       "> process.version\n'v"},
            // Escape waits for the rest of a key sequence for a while.
      {"meta-escape refuses the preview", {"conso", "M-Escape", "@700",
                                           "Enter"},
       "Uncaught ReferenceError: conso is not defined"},
      {"editor mode", {".editor", "Enter", "'function g() {'", "Enter",
                       "'  return 42'", "Enter", "'}'", "Enter", "'g()'",
                       "C-d"},
       "// Entering editor mode (Ctrl+D to finish, Ctrl+C to cancel)\n"
       "function g() {\n  return 42\n  }\n  g()\n42\n> "},
      {"reverse search", {"'\"alpha\"'", "Enter", "'\"beta\"'", "Enter", "C-r",
                          "al"},
       "> \"alpha\"\nbck-i-search: al_"},
      {"search takes the match", {"'\"alpha\"'", "Enter", "'\"beta\"'",
                                  "Enter", "C-r", "al", "Enter"},
       "> \"alpha\"\n'alpha'\n> "},
      {"failed search", {"'\"alpha\"'", "Enter", "C-r", "zz"},
       "failed-bck-i-search: zz_"},
      {"forward search", {"'\"one\"'", "Enter", "'\"two\"'", "Enter", "Up",
                          "Up", "C-s", "tw"},
       "fwd-i-search: tw_"},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.label);
    Start("VORN_REPL_HISTORY=");
    Send(c.steps);
    EXPECT_TRUE(WaitForScreen(c.screen)) << Screen();
  }
}

// Completion changes the line under a preview: what Return evaluates, and
// what the history keeps, is exactly the text on the screen. Completion
// answers asynchronously, so Return waits until its text is shown.
TEST_F(ReplPane, TabThenReturnEvaluatesTheScreen) {
  const struct {
    const char* label;
    std::vector<std::string> steps;
    std::string screen;
    std::string history;
  } cases[] = {
      {"member", {"Math.fl", "Tab", "?> Math.floor", "Enter"},
       "> Math.floor\n[Function: floor]\n> ", "Math.floor"},
      {"common prefix", {"process.ver", "Tab", "?> process.version", "Enter"},
       "> process.version\n'v", "process.version"},
      {"var name", {"'var longVariableName = 5'", "Enter", "longV", "Tab",
                    "?> longVariableName", "Enter"},
       "> longVariableName\n5\n> ", "longVariableName"},
      {"more typing", {"Math.fl", "Tab", "?> Math.floor", "'(2.5)'", "Enter"},
       "> Math.floor(2.5)\n2\n> ", "Math.floor(2.5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Start();
    Send(c.steps);
    EXPECT_TRUE(WaitForScreen(c.screen)) << Screen();
    Send({".exit", "Enter"});
    ASSERT_TRUE(WaitForScreen("EXIT=0")) << Screen();
    const std::string history = ReadHistory() + "\n";
    EXPECT_EQ(history.rfind(".exit\n" + c.history + "\n", 0), 0u) << history;
  }
}

// A rejection nobody handles is the session's error, as a throw in a timer
// is: printed, and the prompt comes back.
TEST_F(ReplPane, UnhandledRejectionsKeepTheSession) {
  const ScreenCase cases[] = {
      {"rejected promise", {"'Promise.reject(new Error(\"x\"))'", "Enter"},
       "> Uncaught Error: x\n"},
      {"async function", {"'(async () => { throw new Error(\"y\") })()'",
                          "Enter"},
       "> Uncaught Error: y\n"},
      {"fetch to a closed port",
       {"'net.createServer().listen(0, function() { "
        "port = this.address().port; this.close() })'", "Enter", "@300",
        "'fetch(`http://127.0.0.1:${port}/`)'", "Enter"},
       "> Uncaught TypeError: fetch failed\n    at REPL"},
      {"timer", {"'setTimeout(() => { throw new Error(\"z\") })'", "Enter"},
       "> Uncaught Error: z\n"},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.label);
    Start("VORN_REPL_HISTORY=");
    Send(c.steps);
    ASSERT_TRUE(WaitForScreen(c.screen)) << Screen();
    Send({"'\"alive\"'", "Enter"});
    EXPECT_TRUE(WaitForScreen("> \"alive\"\n'alive'\n> ")) << Screen();
  }
  // A script is no session: it still ends with exit code 1.
  EXPECT_EQ(Shell(Quote(VORN_BINARY) +
                  " -e 'Promise.reject(new Error(1))' 2>/dev/null"),
            1);
}

TEST_F(ReplPane, StringsAndLoad) {
  {
    std::ofstream out(home_ + "/loaded.js");
    out << "const loaded = 41 + 1;\n";
  }
  const ScreenCase cases[] = {
      // Nothing to list inside a string: a second Tab shows no keywords.
      {"no names in a string",
       {"'fs.readFileSync(\"./in'", "Tab", "Tab", "'\")'", "C-a", "'x='",
        "Enter"},
       "> x=fs.readFileSync(\"./in\")\nUncaught Error: ENOENT"},
      {"no names in a template", {"'`${Math.PI} in'", "Tab", "Tab", "'`'",
                                  "Enter"},
       "> `${Math.PI} in`\n'3.141592653589793 in'\n> "},
      {".load shows one prompt", {"'.load " + home_ + "/loaded.js'", "Enter",
                                  "loaded", "Enter"},
       "const loaded = 41 + 1;\n\nundefined\n> loaded\n42\n> "},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.label);
    Start("VORN_REPL_HISTORY=");
    Send(c.steps);
    EXPECT_TRUE(WaitForScreen(c.screen)) << Screen();
  }
}

TEST_F(ReplPane, ExitKeys) {
  Start();
  Send({"C-c"});
  ASSERT_TRUE(WaitForScreen(
      "(To exit, press Ctrl+C again or Ctrl+D or type .exit)\n> "))
      << Screen();
  Send({"C-c"});
  EXPECT_TRUE(WaitForScreen("EXIT=0")) << Screen();

  Start();
  Send({"C-d"});
  EXPECT_TRUE(WaitForScreen("EXIT=0")) << Screen();
}

// The history outlives the session: written on the way, read back by the
// next start.
TEST_F(ReplPane, HistoryKeptAcrossTwoStarts) {
  Start();
  Send({"'\"kept\"'", "Enter", "'1 + 1'", "Enter", ".exit", "Enter"});
  ASSERT_TRUE(WaitForScreen("EXIT=0")) << Screen();
  EXPECT_EQ(ReadHistory(), ".exit\n1 + 1\n\"kept\"");

  Start();
  Send({"Up", "Up"});
  EXPECT_TRUE(WaitForScreen("> 1 + 1")) << Screen();
  Send({"Up", "Enter"});
  EXPECT_TRUE(WaitForScreen("> \"kept\"\n'kept'\n> ")) << Screen();
}

// Over a pty, with colours: the completion preview in grey, the prompt and
// the two-step Ctrl+C exit, byte for byte.
TEST(ReplExpect, PreviewBytes) {
  if (Shell("command -v expect >/dev/null") != 0)
    GTEST_SKIP() << "expect is not installed";
  char dir[] = "/tmp/vorn-repl-expect-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string script =
      "set timeout 5\n"
      "set env(HOME) " + std::string(dir) + "\n"
      "set env(TERM) xterm-256color\n"
      "set env(FORCE_COLOR) 1\n"
      "spawn " + std::string(VORN_BINARY) + "\n"
      "proc want {bytes} {\n"
      "  expect {\n"
      "    -ex $bytes {}\n"
      "    timeout { puts \"\\nMISSING $bytes\"; exit 1 }\n"
      "  }\n"
      "}\n"
      "want \"information.\\r\\n\\033\\[1G\\033\\[0J> \\033\\[3G\"\n"
      "send -- \"conso\"\n"
      "want \"\\033\\[90mle\\033\\[39m\"\n"
      // Tab then Return with the grey preview: the completion once.
      "send -- \"\\025Math.fl\\t\"\n"
      "sleep 0.3\n"
      "send -- \"\\r\"\n"
      "want \"\\[Function: floor\\]\"\n"
      "send -- \"\\003\"\n"
      "want \"(To exit, press Ctrl+C again or Ctrl+D or type .exit)\\r\\n\"\n"
      "send -- \"\\003\"\n"
      "expect eof\n"
      "puts \"\\nDONE\"\n";
  std::string file = std::string(dir) + "/script.exp";
  {
    std::ofstream out(file);
    out << script;
  }
  std::string out = CommandOutput("expect -f " + file + " 2>&1");
  Shell("rm -rf " + Quote(dir));
  EXPECT_EQ(out.find("MISSING"), std::string::npos) << out;
  EXPECT_NE(out.find("DONE"), std::string::npos) << out;
}

}  // namespace
