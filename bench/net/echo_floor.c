/* The floor of bench/net/run.sh: a libuv echo server doing the least a
 * real one does. Each read gets a fresh 64 KiB block (as libuv suggests)
 * that is written back as it is and freed when the write is done; at the
 * end of a connection's input its output is shut down, then it closes.
 * Prints its port, then serves until killed. */
#include <stdio.h>
#include <stdlib.h>
#include <uv.h>

typedef struct {
  uv_write_t req;
  char* base;
} write_req_t;

static void on_close(uv_handle_t* handle) { free(handle); }

static void on_shutdown(uv_shutdown_t* req, int status) {
  (void)status;
  uv_close((uv_handle_t*)req->handle, on_close);
  free(req);
}

static void on_alloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf) {
  (void)handle;
  buf->base = malloc(suggested);
  buf->len = buf->base == NULL ? 0 : suggested;
}

static void on_written(uv_write_t* req, int status) {
  write_req_t* w = (write_req_t*)req;
  if (status < 0) uv_close((uv_handle_t*)req->handle, on_close);
  free(w->base);
  free(w);
}

static void on_read(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
  if (nread > 0) {
    /* Straight back when the socket takes it all, as most small writes. */
    uv_buf_t out = uv_buf_init(buf->base, (unsigned)nread);
    int sent = uv_try_write(stream, &out, 1);
    if (sent == nread) {
      free(buf->base);
      return;
    }
    if (sent < 0) sent = 0;
    write_req_t* w = malloc(sizeof(*w));
    w->base = buf->base;
    out = uv_buf_init(buf->base + sent, (unsigned)(nread - sent));
    uv_write(&w->req, stream, &out, 1, on_written);
    return;
  }
  free(buf->base);
  if (nread == UV_EOF) {
    uv_shutdown_t* req = malloc(sizeof(*req));
    if (uv_shutdown(req, stream, on_shutdown) != 0) {
      free(req);
      uv_close((uv_handle_t*)stream, on_close);
    }
  } else if (nread < 0) {
    uv_close((uv_handle_t*)stream, on_close);
  }
}

static void on_connection(uv_stream_t* server, int status) {
  if (status < 0) return;
  uv_tcp_t* client = malloc(sizeof(*client));
  uv_tcp_init(server->loop, client);
  if (uv_accept(server, (uv_stream_t*)client) != 0) {
    uv_close((uv_handle_t*)client, on_close);
    return;
  }
  uv_read_start((uv_stream_t*)client, on_alloc, on_read);
}

int main(void) {
  uv_loop_t* loop = uv_default_loop();
  uv_tcp_t server;
  struct sockaddr_in addr;
  uv_tcp_init(loop, &server);
  uv_ip4_addr("127.0.0.1", 0, &addr);
  if (uv_tcp_bind(&server, (const struct sockaddr*)&addr, 0) != 0 ||
      uv_listen((uv_stream_t*)&server, 4096, on_connection) != 0) {
    fprintf(stderr, "echo_floor: cannot listen\n");
    return 1;
  }
  struct sockaddr_in bound;
  int len = sizeof(bound);
  uv_tcp_getsockname(&server, (struct sockaddr*)&bound, &len);
  printf("%d\n", ntohs(bound.sin_port));
  fflush(stdout);
  return uv_run(loop, UV_RUN_DEFAULT);
}
