// Standard streams of the vorn program as the descriptors they get: pipes,
// regular files, a pipe whose reader goes away, and a pseudo-terminal
// (isTTY, window size and its changes, raw mode, colour depth).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "run_vorn.h"

extern char** environ;

namespace {

using vorn_test::RunResult;
using vorn_test::RunVorn;

// Owns a descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::vector<std::string> EnvWith(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; e++) env.emplace_back(*e);
  // "NAME=value" sets NAME, "NAME" alone removes it.
  for (const std::string& change : changes) {
    const size_t eq = change.find('=');
    const std::string prefix = change.substr(0, eq) + "=";
    std::erase_if(env, [&](const std::string& entry) {
      return entry.compare(0, prefix.size(), prefix) == 0;
    });
    if (eq != std::string::npos) env.push_back(change);
  }
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  return env;
}

int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts `argv` with descriptors 0 to 2 taken from `stdio`. With
// `controlling_tty`, the child leads a new session whose controlling
// terminal is stdio[0], so that window-size changes reach it.
pid_t Spawn(const std::vector<std::string>& args,
            const std::vector<std::string>& env_changes,
            const int (&stdio)[3],
            bool controlling_tty) {
  std::vector<std::string> argv_strings = args;
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = EnvWith(env_changes);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: only async-signal-safe calls from here.
  if (controlling_tty) {
    setsid();
    ioctl(stdio[0], TIOCSCTTY, 0);
  }
  for (int i = 0; i < 3; i++) {
    if (dup2(stdio[i], i) < 0) _exit(126);
  }
  signal(SIGPIPE, SIG_DFL);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Waits for `pid` at most `seconds`, then kills it.
int WaitWithDeadline(pid_t pid, int seconds) {
  int status = 0;
  for (int waited = 0; waited < seconds * 100; waited++) {
    if (waitpid(pid, &status, WNOHANG) == pid) return ExitCode(status);
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return ExitCode(status);
}

std::string ReadFile(const std::string& path) {
  std::string text;
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char buf[65536];
  ssize_t n;
  while (fd.get() >= 0 && (n = read(fd.get(), buf, sizeof buf)) > 0) text.append(buf, n);
  return text;
}

std::string TempPath(const char* tag) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/vorn-tty-test-" +
         std::to_string(getpid()) + "-" + tag;
}

// ---- Pipes and files --------------------------------------------------------

struct StdioCase {
  const char* label;
  const char* script;
  std::string stdin_text;
  std::string out;  // all of stdout
};

TEST(StdioTest, PipesCarryEverythingToTheEnd) {
  const std::string big(4 << 20, 'x');
  // Bytes whose order shows: every position holds its own value mod 251.
  std::string pattern(8 << 20, '\0');
  for (size_t i = 0; i < pattern.size(); i++) pattern[i] = static_cast<char>(i % 251);
  const StdioCase cases[] = {
      {"kind of each stream",
       "process.stdout.write([process.stdin, process.stdout, process.stderr]"
       ".map((s) => `${s._type}:${s.isTTY}:${s.fd}`).join(' '));"
       "process.exitCode = 3",
       "", "undefined:undefined:0 pipe:undefined:1 pipe:undefined:2"},
      // Written just before exit: nothing is cut off.
      {"large write then exit",
       "process.stdout.write('x'.repeat(4 << 20)); process.exit(3)", "", big},
      {"console.log ordering with stdout writes",
       "console.log('a'); process.stdout.write('b\\n'); console.log('c');"
       "process.exitCode = 3",
       "", "a\nb\nc\n"},
      {"stdin pipe read to its end",
       "let t = ''; process.stdin.setEncoding('utf8');"
       "process.stdin.on('data', (d) => t += d);"
       "process.stdin.on('end', () => { process.stdout.write(t.toUpperCase());"
       " process.exitCode = 3; })",
       "some input\nover lines\n", "SOME INPUT\nOVER LINES\n"},
      // Through the streams both ways, nothing lost, duplicated or reordered.
      {"stdin piped to stdout",
       "process.stdin.pipe(process.stdout);"
       "process.stdin.on('end', () => process.exitCode = 3)",
       pattern, pattern},
      {"stdin through a Transform to stdout",
       "const { pipeline, Transform } = require('stream');"
       "pipeline(process.stdin, new Transform({ transform(c, e, cb) { cb(null, c); } }),"
       " process.stdout, (err) => { process.exitCode = err ? 1 : 3; })",
       pattern, pattern},
      // An unused stdin does not keep the process alive.
      {"stdin untouched", "process.stdin; process.exitCode = 3", "", ""},
  };
  for (const StdioCase& c : cases) {
    RunResult r = RunVorn({"-e", c.script}, {}, c.stdin_text);
    EXPECT_EQ(r.exit_code, 3) << c.label << "\n" << r.err;
    EXPECT_EQ(r.out.size(), std::string(c.out).size()) << c.label;
    EXPECT_TRUE(r.out == c.out) << c.label << "\n" << r.out.substr(0, 200);
    EXPECT_EQ(r.err, "") << c.label;
  }
}

TEST(StdioTest, RegularFileGetsEveryByte) {
  const std::string path = TempPath("out");
  struct FileCase {
    const char* script;
    std::string expected;
  } cases[] = {
      {"console.log(process.stdout._type); process.stdout.write('y'.repeat(1 << 20));"
       " process.exit(0)",
       "fs\n" + std::string(1 << 20, 'y')},
      // Destroying stdout leaves descriptor 1 open and still says "close".
      {"process.stdout.on('close', () => process.stdout.write(' closed'));"
       "process.stdout.destroy(); process.stdout.write('still open')",
       "still open closed"},
  };
  for (const FileCase& c : cases) {
    Fd out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_GE(out.get(), 0);
    Fd null_in(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int stdio[3] = {null_in.get(), out.get(), 2};
    pid_t pid = Spawn({VORN_BINARY, "-e", c.script}, {}, stdio, false);
    EXPECT_EQ(WaitWithDeadline(pid, 30), 0) << c.script;
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.size(), c.expected.size()) << c.script;
    EXPECT_TRUE(text == c.expected) << c.script << "\n" << text.substr(0, 200);
  }
  unlink(path.c_str());
}

TEST(StdioTest, FileOnStdinIsRead) {
  const std::string path = TempPath("in");
  {
    Fd f(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_EQ(write(f.get(), "from a file\n", 12), 12);
  }
  const std::string out_path = TempPath("in-out");
  Fd in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  Fd out(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const int stdio[3] = {in.get(), out.get(), 2};
  pid_t pid = Spawn({VORN_BINARY, "-e",
                     "let t = ''; process.stdin.on('data', (d) => t += d);"
                     "process.stdin.on('end', () => process.stdout.write(`[${t}]`))"},
                    {}, stdio, false);
  EXPECT_EQ(WaitWithDeadline(pid, 30), 0);
  EXPECT_EQ(ReadFile(out_path), "[from a file\n]");
  unlink(path.c_str());
  unlink(out_path.c_str());
}

// Connected TCP sockets on 127.0.0.1: {the end given to the child, ours}.
bool TcpPair(Fd* theirs, Fd* ours) {
  Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener.get(), 1) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return false;
  }
  theirs->Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connect(theirs->get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return false;
  ours->Reset(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  return ours->get() >= 0;
}

TEST(StdioTest, TcpSocketOnStdoutGetsEveryByte) {
  Fd theirs, ours;
  ASSERT_TRUE(TcpPair(&theirs, &ours));
  Fd null_in(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int stdio[3] = {null_in.get(), theirs.get(), 2};
  pid_t pid = Spawn({VORN_BINARY, "-e",
                     "process.stdout.write(process.stdout._type + ' ');"
                     "process.stdout.write('z'.repeat(16 << 20)); process.exit(0)"},
                    {}, stdio, false);
  theirs.Reset();
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(ours.get(), buf, sizeof buf)) > 0) text.append(buf, n);
  EXPECT_EQ(WaitWithDeadline(pid, 30), 0);
  EXPECT_EQ(text.size(), (16u << 20) + 5);
  EXPECT_EQ(text.substr(0, 5), "pipe ");
}

// A listening socket handed over as descriptor 0 serves as the server's
// handle through listen({ fd }).
TEST(StdioTest, ListeningSocketOnStdinServes) {
  Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener.get(), 4), 0);
  ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  const std::string out_path = TempPath("fd-out");
  Fd out(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const int stdio[3] = {listener.get(), out.get(), 2};
  pid_t pid = Spawn({VORN_BINARY, "-e",
                     "const net = require('net');"
                     "const server = net.createServer((s) => s.end('served'));"
                     "server.listen({ fd: 0 }, () => {"
                     "  const c = net.connect(server.address().port, '127.0.0.1');"
                     "  let t = ''; c.on('data', (d) => t += d);"
                     "  c.on('end', () => {"
                     "    process.stdout.write(`${server.address().port} ${t}`);"
                     "    server.close();"
                     "  });"
                     "});"},
                    {}, stdio, false);
  EXPECT_EQ(WaitWithDeadline(pid, 30), 0);
  EXPECT_EQ(ReadFile(out_path), port + " served");
  unlink(out_path.c_str());
}

// The reader of stdout leaves early (`vorn ... | head -1`): the program
// ends quietly instead of failing on the broken pipe.
TEST(StdioTest, ClosedPipeOnStdoutEndsQuietly) {
  const std::string command =
      std::string("set -o pipefail; '") + VORN_BINARY +
      "' -e 'for (let i = 0; i < 200000; i++) console.log(i)' | head -1";
  const std::string out_path = TempPath("head-out");
  const std::string err_path = TempPath("head-err");
  Fd null_in(open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd out(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  Fd err(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const int stdio[3] = {null_in.get(), out.get(), err.get()};
  pid_t pid = Spawn({"/bin/bash", "-c", command}, {}, stdio, false);
  EXPECT_EQ(WaitWithDeadline(pid, 60), 0);
  EXPECT_EQ(ReadFile(out_path), "0\n");
  EXPECT_EQ(ReadFile(err_path), "");
  unlink(out_path.c_str());
  unlink(err_path.c_str());
}

// ---- Pseudo-terminal ---------------------------------------------------------

struct Pty {
  Fd master;
  Fd slave;
};

bool OpenPty(Pty* pty, unsigned short cols, unsigned short rows) {
  pty->master.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  const int master = pty->master.get();
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) return false;
  pty->slave.Reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (pty->slave.get() < 0) return false;
  struct winsize ws = {};
  ws.ws_col = cols;
  ws.ws_row = rows;
  return ioctl(pty->slave.get(), TIOCSWINSZ, &ws) == 0;
}

// Runs a script with all three streams on a fresh terminal of 100 by 30.
// `on_output` sees the output so far (carriage returns removed) whenever
// more arrives, with the terminal, until it returns true.
struct PtyRun {
  int exit_code;
  std::string out;
};

PtyRun RunInPty(const std::string& script,
                const std::vector<std::string>& env,
                const std::function<bool(const std::string&, Pty&)>& on_output = {}) {
  Pty pty;
  if (!OpenPty(&pty, 100, 30)) return {-1, "openpty failed"};
  const int stdio[3] = {pty.slave.get(), pty.slave.get(), pty.slave.get()};
  pid_t pid = Spawn({VORN_BINARY, "-e", script}, env, stdio, true);

  std::string out;
  bool watching = static_cast<bool>(on_output);
  int status = 0;
  bool exited = false;
  for (int rounds = 0; rounds < 3000; rounds++) {
    pollfd p = {pty.master.get(), POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buf[4096];
      ssize_t n = read(pty.master.get(), buf, sizeof buf);
      if (n > 0) {
        for (ssize_t i = 0; i < n; i++) {
          if (buf[i] != '\r') out += buf[i];
        }
        if (watching && on_output(out, pty)) watching = false;
        continue;
      }
    }
    if (exited) break;  // One more quiet round after the exit drains output.
    if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return {ExitCode(status), out};
}

TEST(TerminalTest, StreamsOnATerminal) {
  PtyRun r = RunInPty(
      "const tty = require('tty');"
      "const { stdin, stdout, stderr } = process;"
      "console.log([stdin, stdout, stderr].map((s) => `${s.isTTY}`).join(','));"
      "console.log([stdout._type, stdout instanceof tty.WriteStream,"
      " stdin instanceof tty.ReadStream].join(' '));"
      "console.log(`${stdout.columns} ${stdout.rows} ${stdout.getWindowSize().join('x')}`);"
      "console.log([0, 1, 2, -1, 1.5, 99].map(tty.isatty).join(' '));",
      {"TERM=xterm"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out,
            "true,true,true\n"
            "tty true true\n"
            "100 30 100x30\n"
            "true true true false false false\n");
}

TEST(TerminalTest, ColourDepthFollowsTheEnvironment) {
  struct ColourCase {
    std::vector<std::string> env;
    const char* expected;  // depth, then hasColors() and hasColors(256)
  } cases[] = {
      {{"TERM=xterm"}, "4 true false"},
      {{"TERM=xterm-256color"}, "8 true true"},
      {{"TERM=xterm", "COLORTERM=truecolor"}, "24 true true"},
      {{"TERM=dumb"}, "1 false false"},
      {{"TERM=xterm-256color", "NO_COLOR=1"}, "1 false false"},
      {{"TERM=dumb", "FORCE_COLOR=2"}, "8 true true"},
  };
  for (const ColourCase& c : cases) {
    // Removed first: variables that would decide whatever the case says.
    std::vector<std::string> env = {"TMUX", "CI", "TERM_PROGRAM", "TEAMCITY_VERSION",
                                    "COLORTERM", "NO_COLOR", "FORCE_COLOR",
                                    "VORN_DISABLE_COLORS"};
    std::string label;
    for (const std::string& e : c.env) {
      env.push_back(e);
      label += e + " ";
    }
    PtyRun r = RunInPty(
        "const s = process.stdout;"
        "s.write(`${s.getColorDepth()} ${s.hasColors()} ${s.hasColors(256)}\\n`)",
        env);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, std::string(c.expected) + "\n") << label;
  }
}

TEST(TerminalTest, RawModeIsSetAndRestored) {
  bool canonical_while_raw = true;
  PtyRun r = RunInPty(
      "process.stdin.setRawMode(true);"
      "console.log(`raw ${process.stdin.isRaw}`);"
      "process.stdin.once('data', (d) => {"
      "  console.log(`got ${JSON.stringify(d.toString())}`);"
      "  process.stdin.setRawMode(false);"
      "  console.log(`raw ${process.stdin.isRaw}`);"
      "  process.stdin.pause();"
      "});",
      {}, [&](const std::string& out, Pty& pty) {
        if (out.find("raw true\n") == std::string::npos) return false;
        termios t = {};
        tcgetattr(pty.slave.get(), &t);
        canonical_while_raw = (t.c_lflag & ICANON) != 0;
        // In raw mode one key arrives at once, without a line end.
        EXPECT_EQ(write(pty.master.get(), "q", 1), 1);
        return true;
      });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(canonical_while_raw);
  EXPECT_NE(r.out.find("got \"q\"\nraw false\n"), std::string::npos) << r.out;
}

TEST(TerminalTest, ResizeReachesStdout) {
  PtyRun r = RunInPty(
      "process.stdout.once('resize', () => {"
      "  console.log(`resized ${process.stdout.columns} ${process.stdout.rows}`);"
      "  clearTimeout(t);"
      "});"
      "const t = setTimeout(() => console.log('no resize'), 10000);"
      "console.log('ready');",
      {}, [](const std::string& out, Pty& pty) {
        if (out.find("ready\n") == std::string::npos) return false;
        struct winsize ws = {};
        ws.ws_col = 120;
        ws.ws_row = 40;
        ioctl(pty.master.get(), TIOCSWINSZ, &ws);
        return true;
      });
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "ready\nresized 120 40\n");
}

}  // namespace
