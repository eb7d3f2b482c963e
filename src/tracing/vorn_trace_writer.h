// The trace-file writer: serialises events into JSON documents named from a
// pattern, a new file after every 524288 events, written in order on the
// agent's loop.
#ifndef SRC_TRACING_VORN_TRACE_WRITER_H_
#define SRC_TRACING_VORN_TRACE_WRITER_H_

#include <uv.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "libplatform/v8-tracing.h"
#include "tracing/agent.h"

namespace vorn {
namespace tracing {

// `pattern` with every `search` replaced by `replacement`, scanning on after
// each inserted text.
std::string replace_substring(std::string pattern, const std::string& search,
                              const std::string& replacement);
// The file name of rotation `rotation` for process `pid`.
std::string TraceFileName(const std::string& pattern, int pid, int rotation);

class VornTraceWriter : public AsyncTraceWriter {
 public:
  static constexpr int kTracesPerFile = 1 << 19;

  explicit VornTraceWriter(const std::string& log_file_pattern);
  ~VornTraceWriter() override;
  VornTraceWriter(const VornTraceWriter&) = delete;
  VornTraceWriter& operator=(const VornTraceWriter&) = delete;

  void InitializeOnThread(uv_loop_t* loop) override;
  void AppendTraceEvent(TraceObject* trace_event) override;
  void Flush(bool blocking) override;

 private:
  // One step of the file work, done in order on the agent loop: open a
  // file first when `open_name` is set, write `text`, close the file after
  // when `close_after` is set.
  struct WriteRequest {
    std::string text;
    int request_id;
    std::string open_name;
    bool close_after;
  };

  void OpenNewFileForStreaming();
  void FlushPrivate();
  void WriteSuffix();
  // Agent thread: runs queued requests until one needs a write in flight.
  void ProcessQueue();
  void StartWrite();
  void Complete(int request_id);
  static void AfterWrite(uv_fs_t* req);
  static void ExitSignalCb(uv_async_t* signal);

  uv_loop_t* tracing_loop_ = nullptr;
  uv_thread_t loop_thread_;
  uv_async_t flush_signal_;
  uv_async_t exit_signal_;

  // Guards the stream, the JSON writer, the event count and the pending
  // file name.
  std::mutex stream_mutex_;
  // Guards the queue, the request counters and exited_; taken before
  // stream_mutex_ when both are held.
  std::mutex request_mutex_;
  std::condition_variable request_cond_;
  std::condition_variable exit_cond_;

  // Agent thread only.
  int fd_ = -1;
  std::string file_name_;
  bool write_failed_ = false;
  uv_fs_t write_req_;
  uv_buf_t pending_buf_;
  bool write_in_flight_ = false;
  bool exit_requested_ = false;

  std::deque<WriteRequest> write_req_queue_;
  int num_write_requests_ = 0;
  int highest_request_id_completed_ = 0;
  bool exited_ = false;

  int total_traces_ = 0;
  int file_num_ = 0;
  std::string log_file_pattern_;
  std::string pending_open_name_;
  bool pending_close_ = false;
  std::ostringstream stream_;
  std::unique_ptr<v8::platform::tracing::TraceWriter> json_trace_writer_;
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_VORN_TRACE_WRITER_H_
