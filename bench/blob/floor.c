/* The C floor of bench/blob: the same work straight on memory and files.
 * Prints the seconds the work took.
 *   floor read       gather 64 Ki parts of 16 KiB into one new 1 GiB block
 *   floor slice N    N views of 4 KiB into one 1 GiB block: a small record
 *                    of the block, the offset and the length, made and
 *                    freed, as a Blob slice shares its parent's bytes
 *   floor stream P   write 1 GiB to P in 64 KiB writes */
#include <fcntl.h>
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

int main(int argc, char** argv) {
  enum { kPart = 16 * 1024, kParts = 64 * 1024, kChunk = 64 * 1024 };
  static char part[kPart];
  if (argc < 2) return 2;
  memset(part, 'x', sizeof(part));
  double start = now();
  if (strcmp(argv[1], "read") == 0) {
    char* out = malloc((size_t)kPart * kParts);
    if (out == NULL) return 1;
    for (size_t i = 0; i < kParts; i++) memcpy(out + i * kPart, part, kPart);
    start = now() - start;
    fprintf(stderr, "%d\n", out[12345]);
    free(out);
    printf("%.6f\n", start);
    return 0;
  }
  if (strcmp(argv[1], "slice") == 0 && argc > 2) {
    struct view { const char* block; size_t offset, length; };
    const size_t span = (size_t)kPart * kParts - 4096;
    long count = atol(argv[2]);
    size_t sum = 0;
    start = now();
    for (long i = 0; i < count; i++) {
      struct view* v = malloc(sizeof(*v));
      if (v == NULL) return 1;
      v->block = part;
      v->offset = (size_t)i % span;
      v->length = 4096;
      sum += v->offset;
      free(v);
    }
    start = now() - start;
    fprintf(stderr, "%zu\n", sum);
    printf("%.6f\n", start);
    return 0;
  }
  if (strcmp(argv[1], "stream") == 0 && argc > 2) {
    char* all = malloc((size_t)kPart * kParts);
    if (all == NULL) return 1;
    for (size_t i = 0; i < kParts; i++) memcpy(all + i * kPart, part, kPart);
    start = now();
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    for (size_t off = 0; off < (size_t)kPart * kParts; off += kChunk)
      if (write(fd, all + off, kChunk) != kChunk) return 1;
    close(fd);
    printf("%.6f\n", now() - start);
    free(all);
    return 0;
  }
  return 2;
}
