#include "tracing/vorn_trace_writer.h"

#include <fcntl.h>

#include <chrono>
#include <cstdio>

#include "util.h"

namespace vorn {
namespace tracing {

namespace {
// A blocking flush waits for the agent thread; this bounds the wait should
// that thread never get to it (a stuck file system), so exits never hang.
constexpr auto kBlockingFlushLimit = std::chrono::seconds(30);
}  // namespace

std::string replace_substring(std::string pattern, const std::string& search,
                              const std::string& replacement) {
  size_t pos = 0;
  while ((pos = pattern.find(search, pos)) != std::string::npos) {
    pattern.replace(pos, search.size(), replacement);
    pos += replacement.size();
  }
  return pattern;
}

std::string TraceFileName(const std::string& pattern, int pid, int rotation) {
  std::string name = replace_substring(pattern, "${pid}", std::to_string(pid));
  return replace_substring(name, "${rotation}", std::to_string(rotation));
}

VornTraceWriter::VornTraceWriter(const std::string& log_file_pattern)
    : log_file_pattern_(log_file_pattern) {}

void VornTraceWriter::InitializeOnThread(uv_loop_t* loop) {
  CHECK_NULL(tracing_loop_);
  tracing_loop_ = loop;
  loop_thread_ = uv_thread_self();
  flush_signal_.data = this;
  CHECK_EQ(0, uv_async_init(tracing_loop_, &flush_signal_,
                            [](uv_async_t* signal) {
                              static_cast<VornTraceWriter*>(signal->data)
                                  ->FlushPrivate();
                            }));
  exit_signal_.data = this;
  CHECK_EQ(0, uv_async_init(tracing_loop_, &exit_signal_, ExitSignalCb));
}

void VornTraceWriter::WriteSuffix() {
  bool should_flush = false;
  {
    std::lock_guard<std::mutex> lock(stream_mutex_);
    if (total_traces_ > 0) {
      total_traces_ = kTracesPerFile;
      should_flush = true;
    }
  }
  if (should_flush) Flush(true);
}

VornTraceWriter::~VornTraceWriter() {
  WriteSuffix();
  if (tracing_loop_ == nullptr) return;  // never initialised: nothing open
  CHECK_EQ(0, uv_async_send(&exit_signal_));
  std::unique_lock<std::mutex> lock(request_mutex_);
  exit_cond_.wait(lock, [this] { return exited_; });
}

void VornTraceWriter::AppendTraceEvent(TraceObject* trace_event) {
  std::lock_guard<std::mutex> lock(stream_mutex_);
  if (total_traces_ == 0) {
    OpenNewFileForStreaming();
    json_trace_writer_.reset(
        v8::platform::tracing::TraceWriter::CreateJSONTraceWriter(stream_));
  }
  ++total_traces_;
  json_trace_writer_->AppendTraceEvent(trace_event);
}

void VornTraceWriter::OpenNewFileForStreaming() {
  ++file_num_;
  // The file is opened on the agent loop, in order after the writes of the
  // previous one: no write can reach a closed or reused descriptor.
  pending_open_name_ =
      TraceFileName(log_file_pattern_, static_cast<int>(uv_os_getpid()),
                    file_num_);
}

void VornTraceWriter::Flush(bool blocking) {
  std::unique_lock<std::mutex> lock(request_mutex_);
  {
    std::lock_guard<std::mutex> stream_lock(stream_mutex_);
    if (!json_trace_writer_) return;
  }
  if (tracing_loop_ == nullptr) return;
  const int request_id = ++num_write_requests_;
  CHECK_EQ(0, uv_async_send(&flush_signal_));
  if (!blocking) return;
  // The agent thread answers flushes; it must never wait for itself.
  uv_thread_t self = uv_thread_self();
  if (uv_thread_equal(&self, &loop_thread_)) return;
  request_cond_.wait_for(lock, kBlockingFlushLimit, [&] {
    return highest_request_id_completed_ >= request_id;
  });
}

void VornTraceWriter::FlushPrivate() {
  WriteRequest request;
  {
    // Both locks: the request count read here answers exactly the flushes
    // whose events are in the text taken here.
    std::lock_guard<std::mutex> lock(request_mutex_);
    {
      std::lock_guard<std::mutex> stream_lock(stream_mutex_);
      request.close_after = false;
      if (total_traces_ >= kTracesPerFile) {
        total_traces_ = 0;
        json_trace_writer_.reset();  // writes the document's closing
        request.close_after = true;
      }
      request.text = stream_.str();
      stream_.str("");
      stream_.clear();
      request.open_name = std::move(pending_open_name_);
      pending_open_name_.clear();
    }
    request.request_id = num_write_requests_;
    write_req_queue_.push_back(std::move(request));
  }
  ProcessQueue();
}

void VornTraceWriter::Complete(int request_id) {
  std::lock_guard<std::mutex> lock(request_mutex_);
  if (request_id > highest_request_id_completed_)
    highest_request_id_completed_ = request_id;
  request_cond_.notify_all();
}

void VornTraceWriter::ProcessQueue() {
  while (true) {
    WriteRequest* head;
    {
      std::lock_guard<std::mutex> lock(request_mutex_);
      if (write_in_flight_) return;
      if (write_req_queue_.empty()) break;
      head = &write_req_queue_.front();
    }
    if (!head->open_name.empty()) {
      if (fd_ >= 0) {
        uv_fs_t req;
        CHECK_EQ(0, uv_fs_close(nullptr, &req, fd_, nullptr));
        uv_fs_req_cleanup(&req);
        fd_ = -1;
      }
      file_name_ = std::move(head->open_name);
      head->open_name.clear();
      write_failed_ = false;
      uv_fs_t req;
      fd_ = uv_fs_open(nullptr, &req, file_name_.c_str(),
                       O_CREAT | O_WRONLY | O_TRUNC, 0644, nullptr);
      uv_fs_req_cleanup(&req);
      if (fd_ < 0) {
        fprintf(stderr, "Could not open trace file %s: %s\n",
                file_name_.c_str(), uv_strerror(fd_));
        fd_ = -1;
      }
    }
    if (fd_ >= 0 && !write_failed_ && !head->text.empty()) {
      {
        std::lock_guard<std::mutex> lock(request_mutex_);
        write_in_flight_ = true;
      }
      pending_buf_ = uv_buf_init(&head->text[0],
                                 static_cast<unsigned int>(head->text.size()));
      StartWrite();
      return;
    }
    // Nothing to write (no file, a failed one, or an empty text): the
    // request still completes, so no blocking flush waits for it.
    const bool close_after = head->close_after;
    int id;
    {
      std::lock_guard<std::mutex> lock(request_mutex_);
      id = write_req_queue_.front().request_id;
      write_req_queue_.pop_front();
    }
    if (close_after && fd_ >= 0) {
      uv_fs_t req;
      CHECK_EQ(0, uv_fs_close(nullptr, &req, fd_, nullptr));
      uv_fs_req_cleanup(&req);
      fd_ = -1;
    }
    Complete(id);
  }
}

void VornTraceWriter::StartWrite() {
  write_req_.data = this;
  CHECK_EQ(0, uv_fs_write(tracing_loop_, &write_req_, fd_, &pending_buf_, 1,
                          -1, AfterWrite));
}

void VornTraceWriter::AfterWrite(uv_fs_t* req) {
  VornTraceWriter* writer = static_cast<VornTraceWriter*>(req->data);
  const ssize_t result = req->result;
  uv_fs_req_cleanup(req);
  if (result >= 0 && static_cast<size_t>(result) < writer->pending_buf_.len) {
    // A short write (a nearly full disk): write the rest.
    writer->pending_buf_.base += result;
    writer->pending_buf_.len -= static_cast<unsigned int>(result);
    writer->StartWrite();
    return;
  }
  if (result < 0 && !writer->write_failed_) {
    // The rest of this file is dropped; the next rotation tries a new one.
    fprintf(stderr, "Could not write trace file %s: %s\n",
            writer->file_name_.c_str(), uv_strerror(static_cast<int>(result)));
    writer->write_failed_ = true;
  }
  bool close_after;
  int id;
  {
    std::lock_guard<std::mutex> lock(writer->request_mutex_);
    close_after = writer->write_req_queue_.front().close_after;
    id = writer->write_req_queue_.front().request_id;
    writer->write_req_queue_.pop_front();
    writer->write_in_flight_ = false;
  }
  if (close_after && writer->fd_ >= 0) {
    uv_fs_t close_req;
    CHECK_EQ(0, uv_fs_close(nullptr, &close_req, writer->fd_, nullptr));
    uv_fs_req_cleanup(&close_req);
    writer->fd_ = -1;
  }
  writer->Complete(id);
  writer->ProcessQueue();
  if (writer->exit_requested_ && !writer->write_in_flight_)
    ExitSignalCb(&writer->exit_signal_);
}

void VornTraceWriter::ExitSignalCb(uv_async_t* signal) {
  VornTraceWriter* writer = static_cast<VornTraceWriter*>(signal->data);
  // The final flush has completed (or given up): nothing is in flight that
  // could still use the descriptor.
  writer->ProcessQueue();
  if (writer->write_in_flight_) {
    // Closed once the write in flight has finished.
    writer->exit_requested_ = true;
    return;
  }
  if (writer->fd_ >= 0) {
    uv_fs_t req;
    CHECK_EQ(0, uv_fs_close(nullptr, &req, writer->fd_, nullptr));
    uv_fs_req_cleanup(&req);
    writer->fd_ = -1;
  }
  uv_close(reinterpret_cast<uv_handle_t*>(&writer->flush_signal_),
           [](uv_handle_t* handle) {
             VornTraceWriter* writer =
                 static_cast<VornTraceWriter*>(handle->data);
             uv_close(reinterpret_cast<uv_handle_t*>(&writer->exit_signal_),
                      [](uv_handle_t* handle) {
                        VornTraceWriter* writer =
                            static_cast<VornTraceWriter*>(handle->data);
                        std::lock_guard<std::mutex> lock(
                            writer->request_mutex_);
                        writer->exited_ = true;
                        writer->exit_cond_.notify_all();
                      });
           });
}

}  // namespace tracing
}  // namespace vorn
