/* The C floor of bench/cjs-lexer: the same lexer compiled natively, over
 * the same files repeated to about MB megabytes, file by file; prints the
 * MB/s (MB of UTF-8 source).
 *   cjs_lexer_bench MB <file>... */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "tarsel.h"

static void record(tarsel_sink* sink, tarsel_record_kind kind, const uint16_t* name,
                   uint32_t name_len, const uint16_t* value, int32_t value_len) {
  (void)sink; (void)kind; (void)name; (void)name_len; (void)value; (void)value_len;
}

/* UTF-8 to UTF-16; the files are valid UTF-8. */
static uint32_t widen(const unsigned char* in, size_t size, uint16_t* out) {
  uint32_t n = 0;
  for (size_t i = 0; i < size;) {
    uint32_t c = in[i], extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= extra ? 0x3F >> extra : 0x7F;
    for (uint32_t k = 1; k <= extra && i + k < size; k++) c = (c << 6) | (in[i + k] & 0x3F);
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out[n++] = (uint16_t)(0xD800 + (c >> 10));
      out[n++] = (uint16_t)(0xDC00 + (c & 0x3FF));
    } else {
      out[n++] = (uint16_t)c;
    }
  }
  return n;
}

int main(int argc, char** argv) {
  if (argc < 3) { fprintf(stderr, "usage: cjs_lexer_bench MB <file>...\n"); return 1; }
  double target = atof(argv[1]) * 1e6;
  int count = argc - 2;
  uint16_t** texts = calloc(count, sizeof *texts);
  uint32_t* lengths = calloc(count, sizeof *lengths);
  size_t bytes = 0, longest = 1;
  for (int i = 0; i < count; i++) {
    FILE* f = fopen(argv[i + 2], "rb");
    if (!f) { perror(argv[i + 2]); return 1; }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* raw = malloc(size + 1);
    if (fread(raw, 1, size, f) != (size_t)size) { perror(argv[i + 2]); return 1; }
    fclose(f);
    texts[i] = malloc((size + 1) * sizeof(uint16_t));
    lengths[i] = widen(raw, size, texts[i]);
    if (lengths[i] > longest) longest = lengths[i];
    free(raw);
    bytes += size;
  }
  if (bytes == 0) { fprintf(stderr, "cjs_lexer_bench: the files are empty\n"); return 1; }
  uint16_t* scratch = malloc(longest * sizeof(uint16_t));
  tarsel_sink sink = {record};
  long rounds = (long)(target / bytes + 0.5);
  if (rounds < 1) rounds = 1;
  uint32_t error_pos;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long r = 0; r < rounds; r++) {
    for (int i = 0; i < count; i++) tarsel_parse(texts[i], lengths[i], scratch, &sink, &error_pos);
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double seconds = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  printf("%.2f\n", bytes * (double)rounds / 1e6 / seconds);
  return 0;
}
