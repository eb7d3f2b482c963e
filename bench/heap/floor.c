// The C floor of bench/heap: the least work of a snapshot of N objects
// that each hold one reference: visit each through an index of its
// address (open addressing, as any walk of a moving heap needs) and write
// its node and edge records as JSON text into a 64 KiB buffer that is
// flushed to /dev/null. Prints milliseconds.
//   heap_floor N
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct object { struct object* shape; long value; };

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static char out[65536 + 64];
static size_t used;
static FILE* sink;

static void emit(const char* text, size_t n) {
  if (used + n > 65536) { fwrite(out, 1, used, sink); used = 0; }
  memcpy(out + used, text, n);
  used += n;
}

int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 1000000;
  sink = fopen("/dev/null", "w");
  struct object shape = { 0, 0 };
  struct object** objects = malloc(n * sizeof(*objects));
  for (long i = 0; i < n; i++) {
    objects[i] = malloc(sizeof(struct object));
    objects[i]->shape = &shape;
    objects[i]->value = i;
  }
  double start = now_ms();
  size_t capacity = 1;
  while (capacity < (size_t)n * 2) capacity <<= 1;
  uintptr_t* keys = calloc(capacity, sizeof(*keys));
  uint32_t* index = malloc(capacity * sizeof(*index));
  char record[64];
  for (long i = 0; i < n; i++) {
    uintptr_t key = (uintptr_t)objects[i];
    size_t h = (key * 0x9e3779b97f4a7c15ULL) & (capacity - 1);
    while (keys[h] != 0 && keys[h] != key) h = (h + 1) & (capacity - 1);
    keys[h] = key;
    index[h] = (uint32_t)i;
    emit(record, snprintf(record, sizeof(record), "3,1,%ld,16,1,0,0,\n",
                          2 * i + 1));
  }
  for (long i = 0; i < n; i++) {
    emit(record, snprintf(record, sizeof(record), "3,2,%ld,\n", 7 * (n - 1)));
  }
  fwrite(out, 1, used, sink);
  printf("%.1f\n", now_ms() - start);
  return 0;
}
