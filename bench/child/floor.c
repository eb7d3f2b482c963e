/* The C floor of bench/child/run.sh: the same work with plain system calls.
 *   floor spawn COUNT PARALLEL   COUNT runs of /bin/true, PARALLEL at a time
 *   floor read FILE              all of FILE through a cat child's stdout
 * Prints the seconds taken. */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static pid_t start(char* const argv[], posix_spawn_file_actions_t* actions) {
  pid_t pid;
  if (posix_spawn(&pid, argv[0], actions, NULL, argv, environ) != 0) {
    perror("posix_spawn");
    exit(1);
  }
  return pid;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "spawn") == 0) {
    int count = atoi(argv[2]), parallel = atoi(argv[3]);
    char* child[] = {"/bin/true", NULL};
    double t0 = now();
    int started = 0, done = 0;
    while (started < count && started < parallel) start(child, NULL), started++;
    while (done < count) {
      int status;
      if (wait(&status) < 0) { perror("wait"); return 1; }
      done++;
      if (started < count) start(child, NULL), started++;
    }
    printf("%.3f\n", now() - t0);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "read") == 0) {
    int fds[2];
    if (pipe(fds) != 0) { perror("pipe"); return 1; }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* child[] = {"/bin/cat", argv[2], NULL};
    double t0 = now();
    pid_t pid = start(child, &actions);
    close(fds[1]);
    static char buf[65536];
    while (read(fds[0], buf, sizeof buf) > 0) {}
    waitpid(pid, NULL, 0);
    printf("%.3f\n", now() - t0);
    return 0;
  }
  fprintf(stderr, "usage: floor spawn COUNT PARALLEL | floor read FILE\n");
  return 2;
}
