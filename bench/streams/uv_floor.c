/* The event-loop floor of bench/streams/run.sh: standard input read as a
 * libuv pipe into one 64 KiB buffer (the runtime's stream chunk), each read
 * written to standard output at once, as the runtime writes to a file or
 * /dev/null. Unlike stream_floor's blocking reads, a reader woken by the
 * loop takes what the pipe holds then, as the runtime's reads do. */
#include <stdlib.h>
#include <unistd.h>
#include <uv.h>

static char chunk[64 * 1024];

static void on_alloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf) {
  (void)handle;
  (void)suggested;
  *buf = uv_buf_init(chunk, sizeof(chunk));
}

static void on_read(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
  if (nread < 0) {
    uv_close((uv_handle_t*)stream, NULL);
    if (nread != UV_EOF) exit(1);
    return;
  }
  for (ssize_t done = 0; done < nread;) {
    ssize_t w = write(1, buf->base + done, nread - done);
    if (w <= 0) exit(1);
    done += w;
  }
}

int main(void) {
  uv_loop_t* loop = uv_default_loop();
  uv_pipe_t in;
  if (uv_pipe_init(loop, &in, 0) != 0 || uv_pipe_open(&in, 0) != 0) return 1;
  if (uv_read_start((uv_stream_t*)&in, on_alloc, on_read) != 0) return 1;
  uv_run(loop, UV_RUN_DEFAULT);
  return 0;
}
