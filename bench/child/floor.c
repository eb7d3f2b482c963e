/* The C floor of bench/child/run.sh: the same work with plain system calls.
 *   floor spawn COUNT PARALLEL   COUNT runs of /bin/true, PARALLEL at a time
 *   floor read FILE              all of FILE through a cat child's stdout
 *   floor ipc FRAMING SECONDS    1 KiB messages over a socket pair to a
 *                                forked child that sends each back, 16 in
 *                                flight; FRAMING is "line" (a JSON text and
 *                                a newline) or "length" (a 4-byte length
 *                                and the bytes)
 * Prints the seconds taken, or for ipc the round trips per second. */
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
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

/* Reads one framed message from fd into buf; returns its length, 0 at end. */
static size_t read_message(int fd, char* buf, size_t size, int lines,
                           size_t* have) {
  for (;;) {
    size_t length = 0;
    if (lines) {
      char* nl = memchr(buf, '\n', *have);
      if (nl != NULL) length = nl - buf + 1;
    } else if (*have >= 4) {
      uint32_t n;
      memcpy(&n, buf, 4);
      if (*have >= 4 + n) length = 4 + n;
    }
    if (length > 0) return length;
    ssize_t got = read(fd, buf + *have, size - *have);
    if (got <= 0) return 0;
    *have += got;
  }
}

static void consume(char* buf, size_t* have, size_t length) {
  memmove(buf, buf + length, *have - length);
  *have -= length;
}

static void write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t put = write(fd, data, length);
    if (put <= 0) { perror("write"); exit(1); }
    data += put;
    length -= put;
  }
}

static int ipc(int lines, double seconds) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) { perror("socketpair"); return 1; }
  static char buf[1 << 20];
  size_t have = 0;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    size_t length;
    while ((length = read_message(fds[1], buf, sizeof buf, lines, &have)) > 0) {
      write_all(fds[1], buf, length);
      consume(buf, &have, length);
    }
    _exit(0);
  }
  close(fds[1]);
  char message[1100];
  size_t size;
  if (lines) {
    size = (size_t)sprintf(message, "{\"text\":\"%01000d\"}\n", 0);
  } else {
    uint32_t n = 1011;
    memcpy(message, &n, 4);
    memset(message + 4, 'x', n);
    size = 4 + n;
  }
  double t0 = now();
  long count = 0;
  for (int i = 0; i < 16; i++) write_all(fds[0], message, size);
  for (;;) {
    size_t length = read_message(fds[0], buf, sizeof buf, lines, &have);
    if (length == 0) { fprintf(stderr, "child ended\n"); return 1; }
    consume(buf, &have, length);
    count++;
    if (now() - t0 >= seconds) break;
    write_all(fds[0], message, size);
  }
  double took = now() - t0;
  close(fds[0]);
  waitpid(pid, NULL, 0);
  printf("%.0f\n", count / took);
  return 0;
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
  if (argc >= 4 && strcmp(argv[1], "ipc") == 0)
    return ipc(strcmp(argv[2], "line") == 0, atof(argv[3]));
  fprintf(stderr, "usage: floor spawn COUNT PARALLEL | floor read FILE | "
                  "floor ipc line|length SECONDS\n");
  return 2;
}
