// The C floor of bench/trace: stat(".") N times, timed around the loop
// against CLOCK_MONOTONIC; prints nanoseconds per call.
//   trace_floor plain N
//   trace_floor traced N FILE
// traced: each call between two events (the monotonic clock read, one
// object of trace JSON each, buffered into FILE): the least a recorded
// begin/end pair costs.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

static long long micros(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

static void event(FILE* out, char phase) {
  static int pid;
  if (pid == 0) pid = getpid();
  fprintf(out,
          ",{\"pid\":%d,\"tid\":%d,\"ts\":%lld,\"tts\":%lld,\"ph\":\"%c\","
          "\"cat\":\"vorn,vorn.fs,vorn.fs.sync\",\"name\":\"fs.sync.stat\","
          "\"dur\":0,\"tdur\":0,\"args\":{}}",
          pid, pid, micros(CLOCK_MONOTONIC), 0LL, phase);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: trace_floor plain|traced N [FILE]\n");
    return 2;
  }
  const int traced = strcmp(argv[1], "traced") == 0;
  const long n = atol(argv[2]);
  FILE* out = NULL;
  if (traced) {
    if (argc < 4 || (out = fopen(argv[3], "w")) == NULL) {
      perror("trace_floor");
      return 1;
    }
    fputs("{\"traceEvents\":[{}", out);
  }
  struct stat st;
  const double start = now_ns();
  for (long i = 0; i < n; i++) {
    if (out) event(out, 'B');
    if (stat(".", &st) != 0) return 1;
    if (out) event(out, 'E');
  }
  if (out) {
    fputs("]}", out);
    fclose(out);
  }
  printf("%.1f\n", (now_ns() - start) / n);
  return 0;
}
