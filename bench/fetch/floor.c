/* The C floor of bench/fetch: what a client does at the least over one
 * keep-alive socket. `floor PORT gets N PATH` sends N sequential GETs and
 * reads each answer by its Content-Length; `floor PORT body PATH` reads one
 * answer's body to the end. Prints the body bytes read. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

static char buf[1 << 18];

static void die(const char* what) {
  perror(what);
  exit(1);
}

/* One request and its answer; returns the body length. */
static long long exchange(int fd, const char* path) {
  char req[512];
  int n = snprintf(req, sizeof req, "GET %s HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: keep-alive\r\n\r\n", path);
  if (write(fd, req, (size_t)n) != n) die("write");
  size_t have = 0;
  char* end = NULL;
  while (end == NULL) {
    ssize_t r = read(fd, buf + have, sizeof buf - have - 1);
    if (r <= 0) die("read head");
    have += (size_t)r;
    buf[have] = 0;
    end = strstr(buf, "\r\n\r\n");
  }
  long long length = 0;
  for (char* line = strstr(buf, "\r\n"); line && line < end; line = strstr(line + 2, "\r\n")) {
    if (strncasecmp(line + 2, "content-length:", 15) == 0) length = atoll(line + 17);
  }
  long long body = (long long)(have - (size_t)(end + 4 - buf));
  while (body < length) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) die("read body");
    body += r;
  }
  return length;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: floor PORT gets N PATH | floor PORT body PATH\n");
    return 2;
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[1]))};
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) die("connect");
  long long total = 0;
  if (strcmp(argv[2], "gets") == 0 && argc == 5) {
    for (int i = atoi(argv[3]); i > 0; i--) total += exchange(fd, argv[4]);
  } else {
    total = exchange(fd, argv[3]);
  }
  printf("%lld\n", total);
  close(fd);
  return 0;
}
