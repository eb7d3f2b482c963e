/* The C floor of the HTTP benchmark: one thread, epoll, no parsing beyond
 * finding the end of each request head. "GET /big" gets BIG_BYTES bytes of
 * body, any other request the hello-world answer. Prints its port. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#define MAX_CONN 32768 /* enough for idle.sh; untouched entries cost no memory */
static const char kHello[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 14\r\n"
    "Connection: keep-alive\r\n\r\nHello, world!\n";

struct conn {
  char in[8192];
  size_t in_len;
  long long big_left; /* body bytes of /big still to send */
};

static struct conn conns[MAX_CONN];
static char block[1 << 16];

static int send_big(int fd, struct conn* c) {
  while (c->big_left > 0) {
    size_t n = c->big_left < (long long)sizeof(block) ? (size_t)c->big_left : sizeof(block);
    ssize_t w = write(fd, block, n);
    if (w < 0) return errno == EAGAIN ? 1 : -1;
    c->big_left -= w;
  }
  return 0;
}

int main(int argc, char** argv) {
  long long big_bytes = argc > 1 ? atoll(argv[1]) : 0;
  memset(block, 'x', sizeof(block));
  int ls = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  struct sockaddr_in addr = {0};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, (struct sockaddr*)&addr, sizeof(addr)) != 0 || listen(ls, 511) != 0) return 1;
  socklen_t alen = sizeof(addr);
  getsockname(ls, (struct sockaddr*)&addr, &alen);
  printf("%d\n", ntohs(addr.sin_port));
  fflush(stdout);

  int ep = epoll_create1(0);
  struct epoll_event ev = {.events = EPOLLIN, .data.fd = ls};
  epoll_ctl(ep, EPOLL_CTL_ADD, ls, &ev);
  struct epoll_event events[256];
  for (;;) {
    int n = epoll_wait(ep, events, 256, -1);
    for (int i = 0; i < n; i++) {
      int fd = events[i].data.fd;
      if (fd == ls) {
        int c;
        while ((c = accept4(ls, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
          if (c >= MAX_CONN) { close(c); continue; }
          setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
          conns[c].in_len = 0;
          conns[c].big_left = 0;
          struct epoll_event cev = {.events = EPOLLIN | EPOLLOUT | EPOLLET, .data.fd = c};
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
        }
        continue;
      }
      struct conn* c = &conns[fd];
      int dead = 0;
      if (c->big_left > 0 && send_big(fd, c) < 0) dead = 1;
      for (;;) {
        if (dead || c->big_left > 0) break;
        ssize_t r = read(fd, c->in + c->in_len, sizeof(c->in) - c->in_len);
        if (r == 0 || (r < 0 && errno != EAGAIN)) { dead = 1; break; }
        if (r < 0) break;
        c->in_len += r;
        char* end;
        while (c->big_left == 0 && (end = memmem(c->in, c->in_len, "\r\n\r\n", 4)) != NULL) {
          size_t used = end + 4 - c->in;
          if (strncmp(c->in, "GET /big", 8) == 0) {
            char head[128];
            int hl = snprintf(head, sizeof(head),
                              "HTTP/1.1 200 OK\r\nContent-Length: %lld\r\n\r\n", big_bytes);
            if (write(fd, head, hl) != hl) dead = 1;
            c->big_left = big_bytes;
            if (send_big(fd, c) < 0) dead = 1;
          } else if (write(fd, kHello, sizeof(kHello) - 1) < 0) {
            dead = 1;
          }
          memmove(c->in, c->in + used, c->in_len - used);
          c->in_len -= used;
        }
        if (c->in_len == sizeof(c->in)) dead = 1;
      }
      if (dead) close(fd);
    }
  }
}
