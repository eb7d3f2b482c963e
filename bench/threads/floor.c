/* The least a thread runtime does for the rows of bench/threads/run.sh:
 *   floor thread COUNT      start a thread (4 MiB stack), wait for its first
 *                           byte on a pipe, join it; seconds per thread
 *   floor pingpong SECONDS  1 KiB messages to a thread and back over a pair
 *                           of pipes, 16 in flight; round trips per second
 *   floor copy BYTES ROUNDS copy BYTES of memory ROUNDS times; seconds each
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static int fds[2];
static int back[2];

static void* first_message(void* arg) {
  char c = 0;
  (void)arg;
  if (write(fds[1], &c, 1) != 1) abort();
  return NULL;
}

static void* echo(void* arg) {
  char buf[1024];
  (void)arg;
  for (;;) {
    size_t got = 0;
    while (got < sizeof(buf)) {
      ssize_t n = read(fds[0], buf + got, sizeof(buf) - got);
      if (n <= 0) return NULL;
      got += (size_t)n;
    }
    if (write(back[1], buf, sizeof(buf)) != (ssize_t)sizeof(buf)) return NULL;
  }
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (strcmp(argv[1], "thread") == 0) {
    int count = atoi(argv[2]);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 4 << 20);
    if (pipe(fds) != 0) return 1;
    double start = now();
    for (int i = 0; i < count; i++) {
      pthread_t t;
      char c;
      pthread_create(&t, &attr, first_message, NULL);
      if (read(fds[0], &c, 1) != 1) return 1;
      pthread_join(t, NULL);
    }
    printf("%.6f\n", (now() - start) / count);
  } else if (strcmp(argv[1], "pingpong") == 0) {
    double seconds = atof(argv[2]);
    char buf[1024];
    memset(buf, 'x', sizeof(buf));
    if (pipe(fds) != 0 || pipe(back) != 0) return 1;
    pthread_t t;
    pthread_create(&t, NULL, echo, NULL);
    long count = 0;
    double start = now();
    for (int i = 0; i < 16; i++)
      if (write(fds[1], buf, sizeof(buf)) != (ssize_t)sizeof(buf)) return 1;
    for (;;) {
      size_t got = 0;
      while (got < sizeof(buf)) {
        ssize_t n = read(back[0], buf + got, sizeof(buf) - got);
        if (n <= 0) return 1;
        got += (size_t)n;
      }
      count++;
      if (now() - start >= seconds) break;
      if (write(fds[1], buf, sizeof(buf)) != (ssize_t)sizeof(buf)) return 1;
    }
    printf("%.3f\n", count / (now() - start));
  } else if (strcmp(argv[1], "copy") == 0 && argc >= 4) {
    size_t bytes = (size_t)atol(argv[2]);
    int rounds = atoi(argv[3]);
    char* a = malloc(bytes);
    char* b = malloc(bytes);
    memset(a, 1, bytes);
    double start = now();
    for (int i = 0; i < rounds; i++) {
      memcpy(b, a, bytes);
      a[i % bytes] = b[(i * 7) % bytes];
    }
    printf("%.6f\n", (now() - start) / rounds);
    free(a);
    free(b);
  } else {
    return 2;
  }
  return 0;
}
