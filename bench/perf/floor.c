// The C floor of bench/perf: the least work of each operation, timed
// around N of them against CLOCK_MONOTONIC; prints nanoseconds per one.
//   perf_floor clock|record|call N
// clock: one clock_gettime(CLOCK_MONOTONIC) turned into milliseconds;
// record: one value counted into a high-dynamic-range layout of 3
// significant figures (bucket from the leading zeros, one increment, the
// total, min and max), no lock; call: one indirect call.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// 3 figures: 2048 sub-buckets, half of them stored per bucket above the
// first; 44 buckets reach 2^53.
enum { kHalfMagnitude = 10, kHalfCount = 1 << kHalfMagnitude, kBuckets = 44 };
static int64_t counts[(kBuckets + 1) * kHalfCount];
static int64_t total, min_value = INT64_MAX, max_value;

static void record(int64_t value) {
  int bucket = 64 - __builtin_clzll(value | (2 * kHalfCount - 1)) - (kHalfMagnitude + 1);
  int sub = (int)(value >> bucket);
  counts[((bucket + 1) << kHalfMagnitude) + (sub - kHalfCount)]++;
  total++;
  if (value < min_value) min_value = value;
  if (value > max_value) max_value = value;
}

static void empty(long i) { (void)i; }
static void (*volatile call_target)(long) = empty;

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: perf_floor clock|record|call N\n");
    return 2;
  }
  const char* what = argv[1];
  long n = atol(argv[2]);
  volatile double sink = 0;
  double start = now_ns();
  if (strcmp(what, "clock") == 0) {
    double sum = 0;
    for (long i = 0; i < n; i++) sum += now_ns() / 1e6;
    sink = sum;
  } else if (strcmp(what, "record") == 0) {
    for (long i = 0; i < n; i++) record((i & 0xffff) + 1);
    if (total != n) return 1;
  } else if (strcmp(what, "call") == 0) {
    for (long i = 0; i < n; i++) call_target(i);
  } else {
    fprintf(stderr, "unknown case %s\n", what);
    return 2;
  }
  (void)sink;
  printf("%.2f\n", (now_ns() - start) / n);
  return 0;
}
