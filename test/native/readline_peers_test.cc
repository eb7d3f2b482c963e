// Line editing in real terminals: tmux runs the prompt loop and the key
// printer in a pane and types with send-keys (its own encodings of arrows,
// function keys, Ctrl and Meta); expect writes exact byte sequences to the
// key printer over a pseudo-terminal.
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

using vorn_test::Fixture;

using vorn_test::CommandOutput;
using vorn_test::Quote;
using vorn_test::ReadFile;
using vorn_test::Shell;

// One tmux server of its own per test, with an 80x24 pane running vorn.
class TmuxPane : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux >/dev/null") != 0)
      GTEST_SKIP() << "tmux is not installed";
    char tmpl[] = "/tmp/vorn-readline-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    log_ = dir_ + "/log";
    // A fresh server each time: a server that is still going away must not
    // take the next case's session with it.
    static int servers = 0;
    socket_ = "vorn-rl-" + std::to_string(getpid()) + "-" +
              std::to_string(servers++);
  }

  void TearDown() override {
    if (!socket_.empty()) Shell(Tmux("kill-server") + " 2>/dev/null");
    if (!dir_.empty()) Shell("rm -rf " + Quote(dir_));
  }

  std::string Tmux(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }

  // Starts `script` with the log path and `extra` as arguments; waits for
  // the script's first line in the log.
  void Start(const std::string& script, const std::string& extra = "",
             int columns = 80) {
    std::string command = Quote(VORN_BINARY) + " " +
                          Quote(Fixture("readline/" + script)) + " " +
                          Quote(log_) + " " + extra + "; sleep 60";
    ASSERT_EQ(Shell(Tmux("new-session -d -s t -x " + std::to_string(columns) +
                         " -y 24 " + Quote(command))),
              0);
    ASSERT_TRUE(WaitForLog("ready")) << Screen();
  }

  // Each step is one send-keys call; a short pause keeps them apart so
  // that every step reaches the program as its own read.
  void Send(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      ASSERT_EQ(Shell(Tmux("send-keys -t t " + step)), 0) << step;
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  }

  // Pastes text as one write to the program.
  void Paste(const std::string& text) {
    ASSERT_EQ(Shell(Tmux("set-buffer -- " + Quote(text))), 0);
    ASSERT_EQ(Shell(Tmux("paste-buffer -t t")), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }

  std::string Screen() const {
    return CommandOutput(Tmux("capture-pane -p -t t"));
  }

  bool WaitFor(const std::string& text, bool in_log) const {
    for (int i = 0; i < 200; i++) {
      std::string seen = in_log ? ReadFile(log_) : Screen();
      if (seen.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  bool WaitForLog(const std::string& text) const { return WaitFor(text, true); }
  bool WaitForScreen(const std::string& text) const {
    return WaitFor(text, false);
  }

  // The accepted lines in the log, in order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(log_));
    std::string entry;
    const std::string tag = "{\"line\":";
    while (std::getline(in, entry)) {
      if (entry.rfind(tag, 0) == 0)
        lines.push_back(entry.substr(tag.size(),
                                     entry.find(",\"cursor\"") - tag.size()));
    }
    return lines;
  }

  std::string dir_;
  std::string log_;
  std::string socket_;
};

struct TypedCase {
  const char* label;
  std::vector<std::string> steps;  // send-keys arguments, one call each
  std::string line;                // the accepted line, as JSON
};

TEST_F(TmuxPane, EditingKeysGiveTheLine) {
  const std::vector<TypedCase> cases = {
      {"insert mid-line", {"abc", "Left Left", "X", "C-e", "Z", "Enter"},
       "\"aXbcZ\""},
      {"home and end", {"bc", "Home", "a", "End", "d", "Enter"}, "\"abcd\""},
      {"ctrl-a ctrl-e ctrl-b ctrl-f", {"xyz", "C-a", "C-f", "-", "C-e", "C-b",
                                       "+", "Enter"},
       "\"x-y+z\""},
      {"word left by meta and ctrl", {"'foo bar baz'", "M-b", "C-Left", "^",
                                      "Enter"},
       "\"foo ^bar baz\""},
      {"word right and delete word", {"'foo bar baz'", "Home", "M-f", "M-d",
                                      "Enter"},
       "\"foo baz\""},
      {"delete word left", {"'foo bar'", "C-w", "Enter"}, "\"foo \""},
      {"meta backspace", {"'foo bar'", "M-BSpace", "Enter"}, "\"foo \""},
      {"backspace and delete", {"abcd", "BSpace", "Home", "DC", "Enter"},
       "\"bc\""},
      {"ctrl-u and yank", {"abc", "C-u", "x", "C-y", "Enter"}, "\"xabc\""},
      {"ctrl-k and yank-pop", {"one", "C-a", "C-k", "two", "C-u", "C-y",
                               "M-y", "Enter"},
       "\"one\""},
      {"undo and redo", {"a", "b", "c", "C-_", "C-_", "C-^", "Enter"},
       "\"ab\""},
      {"ctrl-d deletes under the cursor", {"abc", "Left", "C-d", "Enter"},
       "\"ab\""},
      {"function and page keys insert nothing",
       {"a", "F1", "F5", "F12", "PPage", "NPage", "IC", "b", "Enter"},
       "\"ab\""},
      {"wide characters", {"'古古'", "Left", "x", "Enter"}, "\"古x古\""},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    Start("prompt-loop.js");
    Send(c.steps);
    ASSERT_TRUE(WaitForLog("{\"line\":")) << Screen();
    EXPECT_EQ(Lines(), std::vector<std::string>{c.line}) << Screen();
  }
}

TEST_F(TmuxPane, HistoryCompletionAndPaste) {
  Start("prompt-loop.js");
  Send({"first", "Enter", "second", "Enter", "fun", "Enter"});
  // Up twice: "fun", then "second"; a prefix search for "f" skips to "first"
  // past "fun".
  Send({"Up", "Up", "Enter"});
  Send({"f", "Up", "Up", "Enter"});
  Send({"C-p", "Down", "Enter"});
  // Completion: one candidate, then the common prefix and the listing.
  Send({"q", "Tab"});
  ASSERT_TRUE(WaitForScreen("vorn> quit")) << Screen();
  Send({"C-u", "hel", "Tab", "Tab"});
  ASSERT_TRUE(WaitForScreen("help   hello")) << Screen();
  Send({"p", "Enter"});
  // Pasted text keeps its tab.
  Paste("x\ty");
  Send({"Enter"});
  ASSERT_TRUE(WaitForLog("x\\ty")) << Screen();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "\"first\"", "\"second\"", "\"fun\"", "\"second\"",
                         "\"first\"", "\"first\"", "\"help\"",
                         "\"x\\ty\""}))
      << Screen();
  // What the screen shows is the prompt, the echo and the next prompt.
  std::string screen = Screen();
  EXPECT_NE(screen.find("vorn> help\ngot \"help\""), std::string::npos)
      << screen;
}

TEST_F(TmuxPane, CtrlCAndCtrlD) {
  // With a SIGINT listener ctrl+c is an event and the loop goes on.
  Start("prompt-loop.js", "sigint");
  Send({"abc", "C-c"});
  ASSERT_TRUE(WaitForLog("\"SIGINT\"")) << Screen();
  EXPECT_NE(ReadFile(log_).find("{\"event\":\"SIGINT\",\"line\":\"abc\"}"),
            std::string::npos);
  // ctrl+d on a non-empty line deletes; on an empty line it closes.
  Send({"xy", "Left", "C-d", "C-d", "Enter", "C-d"});
  ASSERT_TRUE(WaitForLog("close")) << Screen();
  EXPECT_EQ(Lines(), std::vector<std::string>{"\"x\""});
  ASSERT_TRUE(WaitForScreen("bye")) << Screen();

  // Without a listener ctrl+c closes the interface.
  TearDown();
  SetUp();
  Start("prompt-loop.js");
  Send({"abc", "C-c"});
  ASSERT_TRUE(WaitForLog("close")) << Screen();
  EXPECT_EQ(Lines(), std::vector<std::string>{});
}

// A line longer than the pane wraps; editing its start redraws every row,
// and wide characters never straddle the margin.
TEST_F(TmuxPane, WrappedLinesRedraw) {
  Start("prompt-loop.js", "", 20);
  Send({"abcdefghijklmnopqrstuvwxyz0123456789", "Home", "X"});
  ASSERT_TRUE(WaitForScreen("vorn> Xabcdefghijklm\nnopqrstuvwxyz0123456\n789"))
      << Screen();
  Send({"C-a", "C-k", "'古古古古古古古古'"});
  // Six columns of prompt and seven wide characters fill the row; the
  // eighth goes to the next one.
  ASSERT_TRUE(WaitForScreen("vorn> 古古古古古古古\n古\n")) << Screen();
  // One column short: the seventh wide character moves down; a narrow one
  // inserted before it takes the last column.
  Send({"C-a", "C-k", "'a古古古古古古古'"});
  ASSERT_TRUE(WaitForScreen("vorn> a古古古古古古\n古\n")) << Screen();
  Send({"Left", "b", "x"});
  ASSERT_TRUE(WaitForScreen("vorn> a古古古古古古b\nx古\n")) << Screen();
  Send({"Enter"});
  ASSERT_TRUE(WaitForLog("{\"line\":")) << Screen();
  EXPECT_EQ(Lines(), std::vector<std::string>{"\"a古古古古古古bx古\""});
}

// ctrl+z stops the process under a job-control shell; after fg the line
// is redrawn and editing goes on.
TEST_F(TmuxPane, CtrlZSuspendsUntilContinued) {
  if (Shell("command -v bash >/dev/null") != 0) GTEST_SKIP() << "no bash";
  ASSERT_EQ(Shell(Tmux("new-session -d -s t -x 80 -y 24 "
                       "'bash --norc --noprofile -i'")),
            0);
  Send({Quote(std::string(VORN_BINARY) + " " +
              Fixture("readline/prompt-loop.js") + " " + log_),
        "Enter"});
  ASSERT_TRUE(WaitForLog("ready")) << Screen();
  Send({"abc", "C-z"});
  ASSERT_TRUE(WaitForScreen("Stopped")) << Screen();
  Send({"fg", "Enter"});
  ASSERT_TRUE(WaitForScreen("vorn> abc")) << Screen();
  Send({"d", "Enter"});
  ASSERT_TRUE(WaitForLog("{\"line\":")) << Screen();
  EXPECT_EQ(Lines(), std::vector<std::string>{"\"abcd\""});
}

TEST_F(TmuxPane, TmuxKeyEncodingsDecode) {
  Start("keys.js");
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"Up", "<up>"},           {"Down", "<down>"},
      {"Left", "<left>"},       {"Right", "<right>"},
      {"Home", "<home>"},       {"End", "<end>"},
      {"F1", "<f1>"},           {"F4", "<f4>"},
      {"F5", "<f5>"},           {"F12", "<f12>"},
      {"PPage", "<pageup>"},    {"NPage", "<pagedown>"},
      {"IC", "<insert>"},       {"DC", "<delete>"},
      {"C-Left", "<left|ctrl>"}, {"M-Right", "<right|meta>"},
      {"S-Up", "<up|shift>"},   {"C-F12", "<f12|ctrl>"},
      {"C-a", "<a|ctrl>"},      {"M-x", "<x|meta>"},
      {"BTab", "<tab|shift>"},  {"BSpace", "<backspace>"},
      {"Enter", "<return>"},    {"Tab", "<tab>"},
  };
  for (const auto& [key, printed] : keys) {
    Send({key});
    EXPECT_TRUE(WaitForScreen(printed)) << key << "\n" << Screen();
  }
}

// expect sends each byte sequence to the key printer and waits for its
// decoding; the first one missing fails the script.
TEST(ReadlineExpect, ByteSequencesDecode) {
  if (Shell("command -v expect >/dev/null") != 0)
    GTEST_SKIP() << "expect is not installed";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[1;5C", "<right|ctrl>"},   {"\x1b[24;5~", "<f12|ctrl>"},
      {"\x1b[1;2A", "<up|shift>"},     {"\x1b[1;3D", "<left|meta>"},
      {"\x1b[1;6B", "<down|ctrl|shift>"}, {"\x1b[1;7H", "<home|ctrl|meta>"},
      {"\x1bOP", "<f1>"},              {"\x1b[[A", "<f1>"},
      {"\x1b[11~", "<f1>"},            {"\x1bO5Q", "<f2|ctrl>"},
      {"\x1b[15;2~", "<f5|shift>"},    {"\x1b[23~", "<f11>"},
      {"\x1b[2~", "<insert>"},         {"\x1b[3;5~", "<delete|ctrl>"},
      {"\x1b[5~", "<pageup>"},         {"\x1b[[6~", "<pagedown>"},
      {"\x1b[7~", "<home>"},           {"\x1b[8~", "<end>"},
      {"\x1b[a", "<up|shift>"},        {"\x1bOc", "<right|ctrl>"},
      {"\x1b[3$", "<delete|shift>"},   {"\x1b[6^", "<pagedown|ctrl>"},
      {"\x1b[E", "<clear>"},           {"\x1b[Z", "<tab|shift>"},
      {"\x1b\x1b[B", "<down>"},        {"\x1b" "b", "<b|meta>"},
      {"\x1bX", "<x|meta|shift>"},     {"\x1b\x7f", "<backspace|meta>"},
      {"\x7f", "<backspace>"},         {"\x01", "<a|ctrl>"},
      {"\r", "<return>"},              {"\x1b[99x", "<undefined>"},
      {"\xc3\xa9", "<none>"},          {"\xff", "<none>"},
      {"\x1b", "<escape|meta>"},
  };
  std::string script = "set timeout 5\nspawn " + std::string(VORN_BINARY) +
                       " " + Fixture("readline/keys.js") + "\n" +
                       "expect ready\n";
  for (const auto& [bytes, printed] : cases) {
    script += "send -- \"";
    char octal[8];
    for (unsigned char b : bytes) {
      snprintf(octal, sizeof octal, "\\%03o", b);
      script += octal;
    }
    script += "\"\nexpect {\n  -ex \"" + printed +
              "\" {}\n  timeout { puts \"\\nMISSING " + printed +
              "\"; exit 1 }\n}\n";
  }
  script += "send -- \"\\003\"\nexpect eof\n";

  char tmpl[] = "/tmp/vorn-readline-expect-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, script.data(), script.size()),
            static_cast<ssize_t>(script.size()));
  close(fd);
  std::string out = CommandOutput("expect -f " + std::string(tmpl) + " 2>&1");
  unlink(tmpl);
  EXPECT_EQ(out.find("MISSING"), std::string::npos) << out;
  EXPECT_NE(out.find("<escape|meta>"), std::string::npos) << out;
}

}  // namespace
