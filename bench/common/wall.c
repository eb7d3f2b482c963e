// wall CMD [ARG...]: runs the command with its output on /dev/null and
// prints its wall time in microseconds and its peak resident set in KiB.
// Built by the run.sh scripts that need it (cc -O2 -o wall wall.c).
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s command [argument...]\n", argv[0]);
    return 2;
  }
  double start = now_us();
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 1;
  double end = now_us();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s: exited with status %d\n", argv[1], status);
    return 1;
  }
  printf("%.0f %ld\n", end - start, usage.ru_maxrss);
  return 0;
}
