/* The C floor of bench/test-runner/run.sh: the least a file runner does,
 * one vorn child per test file with PARALLEL of them running at a time,
 * each child's output read to its end.
 *   floor PARALLEL VORN FILE...
 * Prints the seconds taken. */
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct child {
  pid_t pid;
  int fd;
};

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static struct child start(const char* vorn, const char* file) {
  int fds[2];
  if (pipe(fds) != 0) { perror("pipe"); exit(1); }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  char* argv[] = {(char*)vorn, (char*)file, NULL};
  struct child c;
  if (posix_spawn(&c.pid, vorn, &actions, NULL, argv, environ) != 0) {
    perror("posix_spawn");
    exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  c.fd = fds[0];
  return c;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: floor PARALLEL VORN FILE...\n");
    return 2;
  }
  int parallel = atoi(argv[1]);
  const char* vorn = argv[2];
  int files = argc - 3, next = 0, running = 0;
  struct child* slots = calloc(parallel, sizeof(*slots));
  struct pollfd* polls = calloc(parallel, sizeof(*polls));
  char buffer[65536];
  double t0 = now();
  for (int i = 0; i < parallel; i++) slots[i].fd = -1;
  while (next < files || running > 0) {
    for (int i = 0; i < parallel && next < files; i++) {
      if (slots[i].fd != -1) continue;
      slots[i] = start(vorn, argv[3 + next++]);
      running++;
    }
    for (int i = 0; i < parallel; i++) {
      polls[i].fd = slots[i].fd;
      polls[i].events = POLLIN;
    }
    if (poll(polls, parallel, -1) < 0) { perror("poll"); return 1; }
    for (int i = 0; i < parallel; i++) {
      if (slots[i].fd == -1 || !(polls[i].revents & (POLLIN | POLLHUP))) continue;
      if (read(slots[i].fd, buffer, sizeof buffer) > 0) continue;
      close(slots[i].fd);
      waitpid(slots[i].pid, NULL, 0);
      slots[i].fd = -1;
      running--;
    }
  }
  printf("%.6f\n", now() - t0);
  return 0;
}
