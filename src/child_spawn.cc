#include "child_spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "util-inl.h"

extern char** environ;

namespace vorn {

namespace {

// Everything the vfork child needs, prepared by the parent: the child may
// only make system calls, never allocate.
struct Plan {
  const char* file;
  std::vector<std::string> candidates;  // the program along PATH
  std::vector<const char*> candidate_ptrs;
  char** argv;
  char** envp;
  const char* cwd;
  unsigned flags;
  uv_uid_t uid;
  uv_gid_t gid;
  // Per child descriptor: the descriptor it becomes (-1: /dev/null for 0 to
  // 2, closed above), and one to close after the copy (-1: none).
  std::vector<int> use_fd;
  std::vector<int> close_fd;
  // A program that is no binary and has no "#!" line runs under /bin/sh, as
  // execvp does it; slot 1 takes the program's path.
  std::vector<char*> shell_argv;
  // Written by the child when it cannot run the program.
  volatile int child_errno = 0;
};

// The directories of PATH, as execvp would search them: the child's own
// PATH when it gets an environment, else ours.
void FindCandidates(Plan* plan) {
  const char* file = plan->file;
  if (strchr(file, '/') != nullptr) {
    plan->candidates.emplace_back(file);
  } else {
    const char* path = nullptr;
    char** env = plan->envp != nullptr ? plan->envp : environ;
    for (char** e = env; e != nullptr && *e != nullptr; e++) {
      if (strncmp(*e, "PATH=", 5) == 0) {
        path = *e + 5;
        break;
      }
    }
    if (path == nullptr) path = "/bin:/usr/bin";
    std::string rest(path);
    size_t start = 0;
    for (;;) {
      size_t end = rest.find(':', start);
      std::string dir = rest.substr(start, end == std::string::npos
                                               ? std::string::npos
                                               : end - start);
      // An empty entry is the working directory.
      plan->candidates.push_back(dir.empty() ? std::string(file)
                                             : dir + "/" + file);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  for (const std::string& c : plan->candidates)
    plan->candidate_ptrs.push_back(c.c_str());
  plan->shell_argv.push_back(const_cast<char*>("/bin/sh"));
  plan->shell_argv.push_back(nullptr);
  if (plan->argv != nullptr && plan->argv[0] != nullptr) {
    for (char** a = plan->argv + 1; *a != nullptr; a++)
      plan->shell_argv.push_back(*a);
  }
  plan->shell_argv.push_back(nullptr);
}

[[noreturn]] void Fail(Plan* plan, int err) {
  plan->child_errno = err;
  _exit(127);
}

// Runs in the vfork child until the program replaces it.
[[noreturn]] __attribute__((noinline)) void RunChild(Plan* plan) {
  if (plan->flags & UV_PROCESS_DETACHED) setsid();

  int count = static_cast<int>(plan->use_fd.size());
  // A source descriptor below the count would be overwritten by an earlier
  // copy: move it out of the way first.
  for (int fd = 0; fd < count; fd++) {
    int use = plan->use_fd[fd];
    if (use < 0 || use >= fd) continue;
    int moved = fcntl(use, F_DUPFD_CLOEXEC, count);
    if (moved < 0) Fail(plan, errno);
    plan->use_fd[fd] = moved;
  }
  for (int fd = 0; fd < count; fd++) {
    int use = plan->use_fd[fd];
    int close_after = plan->close_fd[fd];
    if (use < 0) {
      if (fd >= 3) continue;
      close(fd);
      use = open("/dev/null", fd == 0 ? O_RDONLY : O_RDWR);
      if (use < 0) Fail(plan, errno);
      close_after = use;
    }
    if (use == fd) {
      int f = fcntl(fd, F_GETFD);
      if (f >= 0) fcntl(fd, F_SETFD, f & ~FD_CLOEXEC);
    } else if (dup2(use, fd) < 0) {
      Fail(plan, errno);
    }
    // The child's standard streams block, as programs expect.
    if (fd <= 2) {
      int fl = fcntl(fd, F_GETFL);
      if (fl >= 0 && (fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    if (close_after >= count) close(close_after);
  }

  if (plan->cwd != nullptr && chdir(plan->cwd) != 0) Fail(plan, errno);

  if (plan->flags & (UV_PROCESS_SETUID | UV_PROCESS_SETGID)) {
    // Supplementary groups would outlive the change of identity.
    if (getuid() == 0) setgroups(0, nullptr);
  }
  if ((plan->flags & UV_PROCESS_SETGID) && setgid(plan->gid) != 0)
    Fail(plan, errno);
  if ((plan->flags & UV_PROCESS_SETUID) && setuid(plan->uid) != 0)
    Fail(plan, errno);

  // Our handlers and ignored signals are not the program's.
  for (int n = 1; n < 32; n++) {
    if (n == SIGKILL || n == SIGSTOP) continue;
    signal(n, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);

  char** envp = plan->envp != nullptr ? plan->envp : environ;
  int err = ENOENT;
  bool denied = false;
  for (const char* candidate : plan->candidate_ptrs) {
    execve(candidate, plan->argv, envp);
    err = errno;
    if (err == ENOEXEC) {
      plan->shell_argv[1] = const_cast<char*>(candidate);
      execve("/bin/sh", plan->shell_argv.data(), envp);
      err = errno;
      break;
    }
    if (err == EACCES) denied = true;
    // Only a missing entry moves on to the next directory.
    if (err != ENOENT && err != ENOTDIR && err != EACCES) break;
  }
  Fail(plan, denied && (err == ENOENT || err == ENOTDIR) ? EACCES : err);
}

void CloseAll(std::vector<int>* fds) {
  for (int& fd : *fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// Our ends of the created pipes become the streams the caller gave for them.
void OpenStreams(const uv_process_options_t& options, std::vector<int>* ours) {
  for (size_t i = 0; i < ours->size(); i++) {
    int fd = (*ours)[i];
    if (fd < 0) continue;
    uv_pipe_t* pipe = reinterpret_cast<uv_pipe_t*>(options.stdio[i].data.stream);
    if (uv_pipe_open(pipe, fd) != 0) close(fd);
    (*ours)[i] = -1;
  }
}

}  // namespace

SpawnedChild::~SpawnedChild() { OnHandleClosed(); }

void SpawnedChild::OnHandleClosed() {
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

int SpawnedChild::Spawn(uv_loop_t* loop, const uv_process_options_t& options,
                        ExitCallback on_exit) {
  CHECK(!started());
  Plan plan;
  plan.file = options.file;
  plan.argv = options.args;
  plan.envp = options.env;
  plan.cwd = options.cwd;
  plan.flags = options.flags;
  plan.uid = options.uid;
  plan.gid = options.gid;
  FindCandidates(&plan);

  // The child's end of every created pipe, and our end of it.
  int count = options.stdio_count;
  plan.use_fd.assign(count, -1);
  plan.close_fd.assign(count, -1);
  std::vector<int> ours(count, -1);
  std::vector<int> theirs(count, -1);
  for (int i = 0; i < count; i++) {
    const uv_stdio_container_t& c = options.stdio[i];
    if (c.flags & UV_CREATE_PIPE) {
      int fds[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        int err = -errno;
        CloseAll(&ours);
        CloseAll(&theirs);
        return err;
      }
      ours[i] = fds[0];
      theirs[i] = fds[1];
      plan.use_fd[i] = fds[1];
    } else if (c.flags & UV_INHERIT_FD) {
      plan.use_fd[i] = c.data.fd;
    } else if (c.flags & UV_INHERIT_STREAM) {
      uv_os_fd_t fd;
      if (uv_fileno(reinterpret_cast<uv_handle_t*>(c.data.stream), &fd) == 0)
        plan.use_fd[i] = fd;
    }
  }

  // No handler of ours may run in the child while it shares our memory.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pid_t pid = vfork();
  if (pid == 0) RunChild(&plan);
  int vfork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  CloseAll(&theirs);

  if (pid < 0) {
    CloseAll(&ours);
    return -vfork_errno;
  }
  if (plan.child_errno != 0) {
    // The child has already ended; it is not left a zombie. Our pipe ends
    // still become the caller's streams, which then read end of file.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    OpenStreams(options, &ours);
    return -plan.child_errno;
  }

  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  // The owner's pointer in the handle survives its initialisation.
  void* owner = poll_.data;
  if (pidfd < 0 || uv_poll_init(loop, &poll_, pidfd) != 0) {
    int err = pidfd < 0 ? -errno : UV_EINVAL;
    if (pidfd >= 0) close(pidfd);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    OpenStreams(options, &ours);
    return err;
  }
  pid_ = pid;
  pidfd_ = pidfd;
  on_exit_ = on_exit;
  poll_.data = owner;
  uv_poll_start(&poll_, UV_READABLE, OnReadable);

  OpenStreams(options, &ours);
  return 0;
}

int SpawnedChild::Kill(int signal) {
  if (pidfd_ < 0 || exited_) return UV_ESRCH;
  if (signal == 0) return kill(pid_, 0) == 0 ? 0 : -errno;
  return syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0
             ? 0
             : -errno;
}

void SpawnedChild::OnReadable(uv_poll_t* poll, int status, int events) {
  SpawnedChild* self = ContainerOf(&SpawnedChild::poll_, poll);
  int wstatus;
  pid_t r;
  do {
    r = waitpid(self->pid_, &wstatus, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return;  // readable before the end is reported
  uv_poll_stop(poll);
  self->exited_ = true;
  int64_t exit_status = 0;
  int term_signal = 0;
  if (r > 0 && WIFEXITED(wstatus)) exit_status = WEXITSTATUS(wstatus);
  if (r > 0 && WIFSIGNALED(wstatus)) term_signal = WTERMSIG(wstatus);
  self->on_exit_(self, exit_status, term_signal);
}

}  // namespace vorn
