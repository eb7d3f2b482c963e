/* The C floor of the fetch API benchmark: what any client must do at least.
 *   api_floor gets <port> <path> <count>  keep-alive GETs on one connection,
 *                                         each body read whole
 *   api_floor gzip <port> <path>          one gzip-encoded body inflated
 *                                         with zlib and dropped
 * Prints the mode, the count, the seconds and the body bytes. Only
 * Content-Length answers are understood, which is what the benchmark's
 * nginx sends. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

static char buf[1 << 18];
static size_t have;

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void die(const char *what) {
  perror(what);
  exit(1);
}

static void fill(int fd) {
  ssize_t n = read(fd, buf + have, sizeof buf - have);
  if (n <= 0) die("read");
  have += (size_t)n;
}

/* Reads one answer's head; returns its Content-Length and leaves any body
 * bytes already read at the start of buf. */
static long read_head(int fd) {
  for (;;) {
    char *end = memmem(buf, have, "\r\n\r\n", 4);
    if (end != NULL) {
      size_t head = (size_t)(end - buf) + 4;
      long length = -1;
      for (char *p = buf; p < end; p = strstr(p, "\r\n") + 2) {
        if (strncasecmp(p, "content-length:", 15) == 0) length = atol(p + 15);
        if (strstr(p, "\r\n") == NULL) break;
      }
      memmove(buf, buf + head, have - head);
      have -= head;
      if (length < 0) {
        fprintf(stderr, "api_floor: no content-length\n");
        exit(1);
      }
      return length;
    }
    fill(fd);
  }
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: api_floor gets|gzip port path [count]\n");
    return 2;
  }
  int gzip = strcmp(argv[1], "gzip") == 0;
  long count = gzip ? 1 : atol(argv[4]);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr = {.sin_family = AF_INET,
                             .sin_port = htons((unsigned short)atoi(argv[2]))};
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr *)&addr, sizeof addr) < 0) die("connect");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char request[512];
  int request_length = snprintf(
      request, sizeof request,
      "GET %s HTTP/1.1\r\nhost: 127.0.0.1\r\naccept-encoding: %s\r\n\r\n",
      argv[3], gzip ? "gzip" : "identity");

  static unsigned char out[1 << 18];
  z_stream z;
  memset(&z, 0, sizeof z);
  if (gzip && inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) die("inflateInit2");

  double start = now();
  long long bytes = 0;
  for (long i = 0; i < count; i++) {
    if (write(fd, request, (size_t)request_length) != request_length)
      die("write");
    long left = read_head(fd);
    while (left > 0) {
      if (have == 0) fill(fd);
      size_t take = have < (size_t)left ? have : (size_t)left;
      if (gzip) {
        z.next_in = (unsigned char *)buf;
        z.avail_in = (unsigned)take;
        do {
          z.next_out = out;
          z.avail_out = sizeof out;
          int ret = inflate(&z, Z_NO_FLUSH);
          if (ret != Z_OK && ret != Z_STREAM_END) die("inflate");
          bytes += (long long)(sizeof out - z.avail_out);
        } while (z.avail_in > 0 || z.avail_out == 0);
      } else {
        bytes += (long long)take;
      }
      memmove(buf, buf + take, have - take);
      have -= take;
      left -= (long)take;
    }
  }
  printf("%s %ld %.3f %lld\n", argv[1], count, now() - start, bytes);
  return 0;
}
