#include "run_vorn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vorn_test {
namespace {

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; e++) merged.emplace_back(*e);
  for (const std::string& change : changes) {
    std::string name = change.substr(0, change.find('='));
    std::erase_if(merged, [&](const std::string& entry) {
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (change.find('=') != std::string::npos) merged.push_back(change);
  }
  // In sanitizer builds: the runtime leaves the process through exit() on
  // purpose (process.exit tears nothing down), so leak reports of a child
  // would only bury its real output and change its exit code.
  auto asan = std::find_if(merged.begin(), merged.end(), [](const std::string& e) {
    return e.rfind("ASAN_OPTIONS=", 0) == 0;
  });
  if (asan == merged.end()) {
    merged.push_back("ASAN_OPTIONS=detect_leaks=0");
  } else if (asan->find("detect_leaks") == std::string::npos) {
    *asan += ":detect_leaks=0";
  }
  return merged;
}

}  // namespace

RunResult RunVorn(const std::vector<std::string>& args,
                  const std::vector<std::string>& env,
                  const std::string& stdin_text) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argv_strings{VORN_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = MergedEnvironment(env);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, VORN_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + strerror(rc));

  // Feed stdin and drain both outputs together so that no pipe fills up.
  RunResult result;
  size_t written = 0;
  if (stdin_text.empty()) close(in[1]);
  // Without this a large write would block while the child, writing its own
  // output synchronously, waits for us to read.
  else fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  bool in_open = !stdin_text.empty(), out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int nfds = in_open ? 3 : 2;
    if (!out_open) fds[0].fd = -1;
    if (!err_open) fds[1].fd = -1;
    if (poll(fds, nfds, -1) < 0) continue;
    char buf[65536];
    for (int i = 0; i < 2; i++) {
      if (fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, n);
      } else {
        (i == 0 ? out_open : err_open) = false;
      }
    }
    if (in_open && fds[2].revents != 0) {
      ssize_t n = write(in[1], stdin_text.data() + written, stdin_text.size() - written);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n > 0) written += n;
      if (n <= 0 || written == stdin_text.size()) {
        close(in[1]);
        in_open = false;
      }
    }
  }
  if (in_open) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void CheckProcessCases(const std::vector<ProcessCase>& cases) {
  for (const ProcessCase& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    for (const auto& e : c.env) label += "[" + e + "] ";
    RunResult r = RunVorn(c.args, c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << label << "\n" << r.err;
    if (!c.out.empty()) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << label << "\n" << r.out;
    }
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << label << "\n" << r.err;
    }
    if (!c.not_out.empty()) {
      EXPECT_EQ(r.out.find(c.not_out), std::string::npos) << label << "\n" << r.out;
    }
  }
}

std::string Fixture(const std::string& relative) {
  return std::string(VORN_TEST_FIXTURES) + "/" + relative;
}

}  // namespace vorn_test
