/* The C floor of the HTTP/2 benchmark: one thread, epoll, one nghttp2
 * server session per connection answering every request with status 200
 * and the 2-byte body "ok", output gathered per read. The least a server on
 * nghttp2 does per request. Prints its port. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#define MAX_CONN 4096

struct conn {
  int fd;
  nghttp2_session* session;
};

static struct conn* conns[MAX_CONN];
static char out[1 << 17];
static size_t out_len;
static const char kBody[] = "ok";

static ssize_t body_read(nghttp2_session* s, int32_t id, uint8_t* buf,
                         size_t length, uint32_t* flags,
                         nghttp2_data_source* source, void* user) {
  memcpy(buf, kBody, 2);
  *flags |= NGHTTP2_DATA_FLAG_EOF;
  return 2;
}

static int on_frame_recv(nghttp2_session* s, const nghttp2_frame* frame,
                         void* user) {
  if ((frame->hd.type == NGHTTP2_HEADERS &&
       frame->headers.cat == NGHTTP2_HCAT_REQUEST &&
       (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) ||
      (frame->hd.type == NGHTTP2_DATA &&
       (frame->hd.flags & NGHTTP2_FLAG_END_STREAM))) {
    static const nghttp2_nv nva[] = {
        {(uint8_t*)":status", (uint8_t*)"200", 7, 3, NGHTTP2_NV_FLAG_NONE},
        {(uint8_t*)"content-length", (uint8_t*)"2", 14, 1, NGHTTP2_NV_FLAG_NONE},
    };
    nghttp2_data_provider prov = {.source = {.ptr = NULL},
                                  .read_callback = body_read};
    nghttp2_submit_response(s, frame->hd.stream_id, nva, 2, &prov);
  }
  return 0;
}

static int flush(struct conn* c) {
  const uint8_t* data;
  ssize_t n;
  out_len = 0;
  while ((n = nghttp2_session_mem_send(c->session, &data)) > 0) {
    if (out_len + (size_t)n > sizeof out) {
      if (write(c->fd, out, out_len) < 0) return -1;
      out_len = 0;
    }
    memcpy(out + out_len, data, n);
    out_len += n;
  }
  if (out_len > 0 && write(c->fd, out, out_len) < 0) return -1;
  return 0;
}

static void close_conn(int ep, struct conn* c) {
  epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, NULL);
  close(c->fd);
  nghttp2_session_del(c->session);
  conns[c->fd] = NULL;
  free(c);
}

int main(void) {
  int lfd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr = {.sin_family = AF_INET,
                             .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  if (bind(lfd, (struct sockaddr*)&addr, sizeof addr) != 0 ||
      listen(lfd, 511) != 0) {
    perror("floor");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(lfd, (struct sockaddr*)&addr, &len);
  printf("%d\n", ntohs(addr.sin_port));
  fflush(stdout);

  nghttp2_session_callbacks* callbacks;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks,
                                                       on_frame_recv);
  nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 1000}};

  int ep = epoll_create1(0);
  struct epoll_event ev = {.events = EPOLLIN, .data.fd = lfd};
  epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev);
  static char in[1 << 16];
  struct epoll_event events[64];
  for (;;) {
    int n = epoll_wait(ep, events, 64, -1);
    for (int i = 0; i < n; i++) {
      int fd = events[i].data.fd;
      if (fd == lfd) {
        int cfd;
        while ((cfd = accept4(lfd, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
          if (cfd >= MAX_CONN) {
            close(cfd);
            continue;
          }
          setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          struct conn* c = calloc(1, sizeof *c);
          c->fd = cfd;
          nghttp2_session_server_new(&c->session, callbacks, c);
          nghttp2_submit_settings(c->session, NGHTTP2_FLAG_NONE, settings, 1);
          conns[cfd] = c;
          struct epoll_event cev = {.events = EPOLLIN, .data.fd = cfd};
          epoll_ctl(ep, EPOLL_CTL_ADD, cfd, &cev);
          flush(c);
        }
        continue;
      }
      struct conn* c = conns[fd];
      if (c == NULL) continue;
      ssize_t got = read(fd, in, sizeof in);
      if (got <= 0) {
        if (got < 0 && errno == EAGAIN) continue;
        close_conn(ep, c);
        continue;
      }
      if (nghttp2_session_mem_recv(c->session, (uint8_t*)in, got) < 0 ||
          flush(c) != 0) {
        close_conn(ep, c);
      }
    }
  }
}
