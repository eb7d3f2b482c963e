// The C floor of bench/profile: the same work as profile.js (fib(27), the
// numeric loop and the pair sums, 64 rounds) with nothing around it.
// Prints the checksum.
#include <math.h>
#include <stdio.h>

static long fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(void) {
  double total = 0;
  for (int round = 0; round < 64; round++) {
    double s = 0;
    for (long i = 0; i < 2000000; i++) s += sqrt((double)i) * (double)(i & 7);
    long t = 0;
    for (long i = 0; i < 1000000; i++) t += (i + i * 2) & 0xff;
    total += (double)fib(27) + s + (double)t;
  }
  printf("%.0f\n", total);
  return 0;
}
