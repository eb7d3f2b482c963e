// The C floor of bench/snapshot: the least work of a start from a blob,
// reading the whole blob into memory.
//   snapshot_floor BLOB
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* f = fopen(argv[1], "rb");
  if (f == NULL) return 1;
  static char buf[1 << 16];
  size_t total = 0, n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) total += n;
  fclose(f);
  printf("%zu\n", total);
  return 0;
}
