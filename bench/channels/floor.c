// The C floor of bench/channels: one indirect call per publish, the least
// a dispatch to an empty subscriber list can do; prints nanoseconds per call.
//   channels_floor N
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long sum;
static void nothing(long message) { sum += message & 0; }
static void (*volatile publish)(long) = nothing;

static double now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 100000000;
  double start = now_ns();
  for (long i = 0; i < n; i++) publish(i);
  printf("%.2f\n", (now_ns() - start) / n);
  return sum != 0;
}
