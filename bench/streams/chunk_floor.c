/* A second floor for bench/streams/run.sh: stream_floor's 64 KiB reads and
 * writes, plus what each chunk of the runtime's reader costs at the least,
 * since every chunk is memory of its own: a zeroed allocation of the read's
 * length, the copy out of the read block, and a free in batches of 8 MiB
 * (a young-generation collection). Freed memory is kept for the next
 * chunks, as a collector's allocator keeps it. */
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 64 * 1024, kBatch = 8 << 20 };

int main(void) {
  static char block[kBlock];
  static char* chunks[kBatch / 1024];
  size_t count = 0, batched = 0;
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  for (;;) {
    ssize_t n = read(0, block, sizeof(block));
    if (n == 0) return 0;
    if (n < 0) return 1;
    char* chunk = calloc(1, (size_t)n);
    if (chunk == NULL) return 1;
    memcpy(chunk, block, (size_t)n);
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(1, chunk + done, (size_t)(n - done));
      if (w <= 0) return 1;
      done += w;
    }
    chunks[count++] = chunk;
    batched += (size_t)n;
    if (batched >= kBatch || count == sizeof(chunks) / sizeof(chunks[0])) {
      for (size_t i = 0; i < count; i++) free(chunks[i]);
      count = 0;
      batched = 0;
    }
  }
}
