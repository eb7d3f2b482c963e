#ifndef SRC_STREAM_PIPE_H_
#define SRC_STREAM_PIPE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "async_wrap.h"
#include "stream_base.h"

namespace vorn {

class ExternalReferenceRegistry;

// Moves bytes from one native stream (the source) into another (the sink)
// without script code in between; the sink's completions drive the reads.
class StreamPipe : public AsyncWrap {
 public:
  ~StreamPipe() override;

  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context,
                         void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  // Ends the pipe; `is_in_deletion` (the destructor) calls no script code.
  void Unpipe(bool is_in_deletion = false);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(StreamPipe)
  SET_SELF_SIZE(StreamPipe)

 private:
  StreamPipe(StreamBase* source, StreamBase* sink, v8::Local<v8::Object> obj);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void UnpipeJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void IsClosed(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PendingWrites(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Null once the matching listener has left its stream.
  inline StreamBase* source();
  inline StreamBase* sink();

  void ProcessData(size_t nread, std::unique_ptr<v8::BackingStore> bs);
  // Writes the oldest held read; false when none is held.
  bool WriteHeld();
  // Gives held reads back to the source's own consumer when the pipe ends
  // with them still unwritten.
  void ReturnHeld(StreamListener* consumer);
  // Shuts the sink down and unpipes, inside a scope that leaves the task
  // queues to the caller's outer scope.
  void ShutdownSinkAndUnpipe(StreamBase* sink);

  uint32_t pending_writes_ = 0;
  bool reading_ = false;
  bool eof_seen_ = false;
  bool closed_ = true;
  bool source_gone_ = false;
  bool uses_wants_write_ = false;
  size_t wanted_bytes_ = 0;
  // Reads that came while a write was in flight, from a source that went on
  // reading after it was asked to stop (a script-driven stream can).
  std::deque<std::pair<size_t, std::unique_ptr<v8::BackingStore>>> held_;

  class ReadableListener : public StreamListener {
   public:
    // The source's own consumer, under this listener.
    StreamListener* previous_listener() const { return previous_listener_; }
    uv_buf_t OnStreamAlloc(size_t suggested_size) override;
    void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
    void OnStreamDestroy() override;
  };

  class WritableListener : public StreamListener {
   public:
    uv_buf_t OnStreamAlloc(size_t suggested_size) override;
    void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
    void OnStreamAfterWrite(WriteWrap* w, int status) override;
    void OnStreamAfterShutdown(ShutdownWrap* w, int status) override;
    void OnStreamWantsWrite(size_t suggested_size) override;
    void OnStreamDestroy() override;
  };

  ReadableListener readable_listener_;
  WritableListener writable_listener_;
};

}  // namespace vorn

#endif  // SRC_STREAM_PIPE_H_
