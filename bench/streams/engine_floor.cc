// The engine's floor of bench/streams/run.sh: uv_stream_floor's reads, each
// handed to the bare engine as a chunk of its own, as any runtime on this
// engine must do it (engine/tools/bare_engine_reads.cc). What the runtime
// spends beyond this is its own.
#include <cstdlib>

#include <uv.h>

#include "bare_engine_reads.h"

namespace {

char g_block[64 * 1024];

void OnAlloc(uv_handle_t*, size_t, uv_buf_t* buf) {
  *buf = uv_buf_init(g_block, sizeof(g_block));
}

void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
  if (nread < 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(stream), nullptr);
    if (nread != UV_EOF) exit(1);
    return;
  }
  if (nread > 0 && !BareEngineRead(buf->base, static_cast<size_t>(nread)))
    exit(1);
}

}  // namespace

int main() {
  int rc = 1;
  uv_loop_t* loop = uv_default_loop();
  uv_pipe_t in;
  if (StartBareEngineReads() && uv_pipe_init(loop, &in, 0) == 0 &&
      uv_pipe_open(&in, 0) == 0 &&
      uv_read_start(reinterpret_cast<uv_stream_t*>(&in), OnAlloc, OnRead) ==
          0) {
    uv_run(loop, UV_RUN_DEFAULT);
    rc = 0;
  }
  StopBareEngineReads();
  return rc;
}
