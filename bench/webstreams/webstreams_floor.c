/* The C floor of bench/webstreams/run.sh: the least work each web stream
 * workload does, timed with CLOCK_MONOTONIC; prints the seconds.
 *   webstreams_floor chain BYTES  64 KiB chunks handed from a source
 *                                 through an identity stage to a sink, a
 *                                 queue of 16 between each (no copy)
 *   webstreams_floor read FILE    the file read in 64 KiB pieces into
 *                                 one buffer
 *   webstreams_floor gzip IN OUT  IN read in 64 KiB pieces, deflated to
 *                                 gzip at level 6 and written to OUT */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#define CHUNK (64 * 1024)
#define QUEUE 16

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct queue {
  const unsigned char* chunk[QUEUE];
  size_t length[QUEUE];
  unsigned head, count;
};

static void put(struct queue* q, const unsigned char* chunk, size_t length) {
  unsigned at = (q->head + q->count++) % QUEUE;
  q->chunk[at] = chunk;
  q->length[at] = length;
}

static size_t take(struct queue* q, const unsigned char** chunk) {
  size_t length = q->length[q->head];
  *chunk = q->chunk[q->head];
  q->head = (q->head + 1) % QUEUE;
  q->count--;
  return length;
}

static int chain(long long total) {
  static unsigned char block[CHUNK];
  struct queue in = {{0}, {0}, 0, 0}, out = {{0}, {0}, 0, 0};
  long long sent = 0, received = 0;
  const unsigned char* chunk;
  double start = now();
  while (received < total) {
    while (in.count < QUEUE && sent < total) {
      put(&in, block, CHUNK);
      sent += CHUNK;
    }
    while (in.count > 0 && out.count < QUEUE) {
      size_t length = take(&in, &chunk);
      put(&out, chunk, length);
    }
    while (out.count > 0) {
      received += take(&out, &chunk);
      /* The sink sees each chunk, as the script's write() does. */
      __asm__ volatile("" : : "r"(chunk) : "memory");
    }
  }
  printf("%.6f\n", now() - start);
  return received == total ? 0 : 1;
}

static int read_file(const char* path) {
  static unsigned char buffer[CHUNK];
  double start = now();
  int fd = open(path, O_RDONLY);
  if (fd < 0) { perror(path); return 1; }
  long long total = 0;
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) total += n;
  close(fd);
  printf("%.6f\n", now() - start);
  fprintf(stderr, "%lld\n", total);
  return n < 0;
}

static int gzip(const char* in_path, const char* out_path) {
  static unsigned char in[CHUNK], out[CHUNK];
  double start = now();
  int in_fd = open(in_path, O_RDONLY);
  int out_fd = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || out_fd < 0) { perror("open"); return 1; }
  z_stream z;
  memset(&z, 0, sizeof z);
  if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  int flush;
  do {
    ssize_t n = read(in_fd, in, sizeof in);
    if (n < 0) { perror(in_path); return 1; }
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = in;
    z.avail_in = (uInt)n;
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      deflate(&z, flush);
      size_t have = sizeof out - z.avail_out;
      if (have > 0 && write(out_fd, out, have) != (ssize_t)have) { perror(out_path); return 1; }
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  close(in_fd);
  close(out_fd);
  printf("%.6f\n", now() - start);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "chain") == 0) return chain(atoll(argv[2]));
  if (argc == 3 && strcmp(argv[1], "read") == 0) return read_file(argv[2]);
  if (argc == 4 && strcmp(argv[1], "gzip") == 0) return gzip(argv[2], argv[3]);
  fprintf(stderr, "usage: webstreams_floor chain BYTES | read FILE | gzip IN OUT\n");
  return 2;
}
