// The native byte-stream protocol: a stream (StreamResource) with a chain of
// listeners (StreamListener), the write and shutdown requests, and StreamBase,
// the stream that scripts drive through one set of methods.
#ifndef SRC_STREAM_BASE_H_
#define SRC_STREAM_BASE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "async_wrap.h"
#include "base_object.h"
#include "env.h"
#include "memory_tracker.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;
class ShutdownWrap;
class StreamBase;
class StreamResource;
class WriteWrap;

// One write or shutdown of one stream, tied to a script request object.
class StreamReq {
 public:
  // Internal field of the request object that points at the request.
  static constexpr int kStreamReqField = 2;

  explicit StreamReq(StreamBase* stream,
                     v8::Local<v8::Object> req_wrap_obj) : stream_(stream) {
    AttachToObject(req_wrap_obj);
  }

  virtual ~StreamReq() = default;
  virtual AsyncWrap* GetAsyncWrap() = 0;
  inline v8::Local<v8::Object> object();

  // Stores `error` (when given) as the request's "error", then OnDone.
  inline void Complete(int status, const char* error = nullptr);
  // Drops the request object's link; the native request goes with the last
  // strong reference. Allowed more than once.
  inline void Dispose();
  void DetachRequest() { Dispose(); }

  inline StreamBase* stream() const { return stream_; }

  static inline StreamReq* FromObject(v8::Local<v8::Object> req_wrap_obj);
  static inline StreamReq* FromJSObject(v8::Local<v8::Object> req_wrap_obj) {
    return FromObject(req_wrap_obj);
  }

  // Fields 1 and 2 of a fresh request object are empty.
  static inline void ResetObject(v8::Local<v8::Object> req_wrap_obj);
  static inline void ClearRequestFields(v8::Local<v8::Object> req_wrap_obj) {
    ResetObject(req_wrap_obj);
  }

 protected:
  virtual void OnDone(int status) = 0;

  inline void AttachToObject(v8::Local<v8::Object> req_wrap_obj);

 private:
  StreamBase* const stream_;
};

class ShutdownWrap : public StreamReq {
 public:
  ShutdownWrap(StreamBase* stream, v8::Local<v8::Object> req_wrap_obj)
      : StreamReq(stream, req_wrap_obj) {}

  // NotifyAfterShutdown, then the request is detached.
  void OnDone(int status) override;
};

class WriteWrap : public StreamReq {
 public:
  WriteWrap(StreamBase* stream, v8::Local<v8::Object> req_wrap_obj)
      : StreamReq(stream, req_wrap_obj) {}

  // Memory the write reads from until it finishes (string copies).
  void SetBackingStore(std::unique_ptr<v8::BackingStore> bs);

  // NotifyAfterWrite, then the request is detached.
  void OnDone(int status) override;

 private:
  std::unique_ptr<v8::BackingStore> backing_store_;
};

// A consumer of a stream's events; only the head of the chain receives them.
class StreamListener {
 public:
  virtual ~StreamListener();

  // The memory the next read goes into.
  virtual uv_buf_t OnStreamAlloc(size_t suggested_size) = 0;
  // nread > 0: bytes in buf; 0: nothing; < 0: a libuv error (UV_EOF at end).
  virtual void OnStreamRead(ssize_t nread, const uv_buf_t& buf) = 0;

  // Default: passed to the previous listener, which must exist.
  virtual void OnStreamAfterWrite(WriteWrap* w, int status);
  virtual void OnStreamAfterShutdown(ShutdownWrap* w, int status);

  // Default: nothing.
  virtual void OnStreamWantsWrite(size_t suggested_size) {}
  // Called while the stream is being destroyed. Default: nothing.
  virtual void OnStreamDestroy() {}

  inline StreamResource* stream() { return stream_; }

 protected:
  // Lets the listener below see a read error the head consumed.
  void PassReadErrorToPreviousListener(ssize_t nread);

  StreamResource* stream_ = nullptr;
  StreamListener* previous_listener_ = nullptr;

  friend class StreamResource;
};

// Write and shutdown completions go to the request's "oncomplete".
class ReportWritesToJSStreamListener : public StreamListener {
 public:
  void OnStreamAfterWrite(WriteWrap* w, int status) override;
  void OnStreamAfterShutdown(ShutdownWrap* w, int status) override;

 protected:
  void OnStreamAfterReqFinished(StreamReq* req_wrap, int status);
};

// The default listener: reads reach "onread" as ArrayBuffers of the
// environment's managed read memory, or, for streams whose script copies
// reads out of the thread's read block, with no ArrayBuffer at all.
class EmitToJSStreamListener : public ReportWritesToJSStreamListener {
 public:
  uv_buf_t OnStreamAlloc(size_t suggested_size) override;
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;

 private:
  // Set while the last read was a large one: the next one goes straight
  // into memory of its own rather than through the thread's read block.
  bool reads_large_ = false;
  // For streams whose script copies reads out of the read block: set while
  // native code gave the chunks of large reads buffers of their own (a file
  // write, a hash), which copies each chunk once more. Such reads then get
  // their buffer here at once, and every kBufferProbeReads-th one is tried
  // without again.
  bool chunks_get_buffers_ = false;
  uint32_t reads_since_probe_ = 0;
};

// Reads land in one script-supplied buffer; owned by the chain.
class CustomBufferJSListener : public ReportWritesToJSStreamListener {
 public:
  uv_buf_t OnStreamAlloc(size_t suggested_size) override;
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
  void OnStreamDestroy() override { delete this; }

  explicit CustomBufferJSListener(uv_buf_t buffer) : buffer_(buffer) {}

 private:
  uv_buf_t buffer_;
};

// The block of this thread that streams reading at once read into
// (allocated on first use), and its size.
constexpr size_t kStreamReadBlockSize = 64 * 1024;
char* StreamReadBlock();

// A stream that reads and writes bytes and reports to its listener chain.
class StreamResource {
 public:
  virtual ~StreamResource();

  // 0 or a negative libuv error.
  virtual int ReadStart() = 0;
  virtual int ReadStop() = 0;
  // 0: completes later; 1: done at once (no completion); < 0: failed.
  virtual int DoShutdown(ShutdownWrap* req_wrap) = 0;
  // Writes what it can now and trims the list to the rest. Default: nothing.
  virtual int DoTryWrite(uv_buf_t** bufs, size_t* count);
  // 0: completes later; otherwise failed at once and never completes.
  virtual int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
                      uv_stream_t* send_handle) = 0;

  // True when the stream calls NotifyWantsWrite once it can take data.
  virtual bool HasWantsWrite() const { return false; }

  // True when every read reaches the listener before the next allocation
  // (no read outlives the call that allocated its memory).
  virtual bool ReadsAtOnce() const { return false; }

  // A text for the last failure, kept until ClearError.
  virtual const char* Error() const;
  virtual void ClearError();

  // The listener must be detached.
  inline void PushStreamListener(StreamListener* listener);
  // Fatal when the listener is not in the chain.
  inline void RemoveStreamListener(StreamListener* listener);

 protected:
  inline uv_buf_t EmitAlloc(size_t suggested_size);
  inline void EmitRead(ssize_t nread, const uv_buf_t& buf = uv_buf_init(
                                           nullptr, 0));
  inline void EmitAfterWrite(WriteWrap* w, int status);
  inline void EmitAfterShutdown(ShutdownWrap* w, int status);
  inline void EmitWantsWrite(size_t suggested_size);

 public:
  // The names other areas use for the same events.
  inline uv_buf_t NotifyAlloc(size_t suggested_size) {
    return EmitAlloc(suggested_size);
  }
  inline void NotifyRead(ssize_t nread,
                         const uv_buf_t& buf = uv_buf_init(nullptr, 0)) {
    EmitRead(nread, buf);
  }
  inline void NotifyAfterWrite(WriteWrap* w, int status) {
    EmitAfterWrite(w, status);
  }
  inline void NotifyAfterShutdown(ShutdownWrap* w, int status) {
    EmitAfterShutdown(w, status);
  }
  inline void NotifyWantsWrite(size_t suggested_size) {
    EmitWantsWrite(suggested_size);
  }

  inline uint64_t bytes_read() const { return bytes_read_; }
  inline uint64_t bytes_written() const { return bytes_written_; }

 protected:
  StreamListener* listener_ = nullptr;
  uint64_t bytes_read_ = 0;
  uint64_t bytes_written_ = 0;

  friend class StreamListener;
};

// The result of StreamBase::Write.
struct StreamWriteResult {
  bool async;
  int err;
  WriteWrap* wrap;
  size_t bytes;
  BaseObjectPtr<AsyncWrap> wrap_obj;
};

// The StreamResource that scripts drive.
class StreamBase : public StreamResource {
 public:
  // Internal fields of a stream's script object.
  enum InternalFields {
    kStreamBaseField = BaseObject::kSlot,
    kStreamBaseSlot = BaseObject::kInternalFieldCount,
    kOnReadFunctionField,
    kOnReadSlot = kOnReadFunctionField,
    kInternalFieldCount
  };

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  // The script face of every stream, on the prototype template of `target`.
  static void AddMethods(Environment* env,
                         v8::Local<v8::FunctionTemplate> target);

  virtual bool IsAlive() = 0;
  virtual bool IsClosing() = 0;
  virtual bool IsIPCPipe();
  virtual int GetFD();

  // Calls the script's onread; empty when it threw.
  v8::MaybeLocal<v8::Value> CallJSOnreadMethod(
      ssize_t nread, v8::Local<v8::ArrayBuffer> ab, size_t offset = 0);

  // Shutdown with a fresh request object when `req_wrap_obj` is empty.
  int Shutdown(v8::Local<v8::Object> req_wrap_obj = v8::Local<v8::Object>());

  // Tries a synchronous write first, then queues what is left.
  StreamWriteResult Write(uv_buf_t* bufs, size_t count,
                          uv_stream_t* send_handle = nullptr,
                          v8::Local<v8::Object> req_wrap_obj =
                              v8::Local<v8::Object>(),
                          bool skip_try_write = false);

  virtual ShutdownWrap* CreateShutdownWrap(v8::Local<v8::Object> object);
  virtual WriteWrap* CreateWriteWrap(v8::Local<v8::Object> object);

  virtual AsyncWrap* GetAsyncWrap() = 0;
  virtual v8::Local<v8::Object> GetObject();

  // Null when the object has no native part; else field kStreamBaseSlot.
  static inline StreamBase* FromObject(v8::Local<v8::Object> obj);
  static inline StreamBase* FromJSObject(v8::Local<v8::Object> obj) {
    return FromObject(obj);
  }

  inline Environment* stream_env() const { return env_; }

  // Set when onread copies every read out of the thread's read block
  // itself: such a read reaches it with no ArrayBuffer.
  bool reads_into_block() const { return reads_into_block_; }

 protected:
  inline explicit StreamBase(Environment* env);

  // Script methods.
  int ReadStartJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  int ReadStopJS(const v8::FunctionCallbackInfo<v8::Value>& args);
  int Shutdown(const v8::FunctionCallbackInfo<v8::Value>& args);
  int Writev(const v8::FunctionCallbackInfo<v8::Value>& args);
  int WriteBuffer(const v8::FunctionCallbackInfo<v8::Value>& args);
  template <enum encoding enc>
  int WriteString(const v8::FunctionCallbackInfo<v8::Value>& args);
  int UseUserBuffer(const v8::FunctionCallbackInfo<v8::Value>& args);
  int UseReadBlock(const v8::FunctionCallbackInfo<v8::Value>& args);

  static void GetFD(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetExternal(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetBytesRead(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetBytesWritten(const v8::FunctionCallbackInfo<v8::Value>& args);

  inline void AttachToObject(v8::Local<v8::Object> obj);

  // Wraps a method: undefined without a stream, UV_EINVAL when not alive.
  template <int (StreamBase::*Method)(
      const v8::FunctionCallbackInfo<v8::Value>& args)>
  static void JSMethod(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Writes kBytesWritten and kLastWriteWasAsync of streamBaseState.
  inline void SetWriteResult(const StreamWriteResult& res);

  // Writes what the stream takes at once of `length` bytes at `data`, and
  // counts it in `sent_now`. True when that settles the write (all of it
  // went, or the try failed with `err`), its result then set.
  bool TryWriteAtOnce(char* data, size_t length, int* err, size_t* sent_now);

  // Writev's end for a batch whose strings were encoded into `storage`
  // (`storage_used` bytes, on the caller's stack): tries the batch at once
  // and queues the rest, its string bytes copied into the request's store.
  int WritevFromStack(uv_buf_t* bufs, size_t count, char* storage,
                      size_t storage_used, v8::Local<v8::Object> req_wrap_obj);

  static void AddMethod(Environment* env,
                        v8::Local<v8::Signature> sig,
                        enum v8::PropertyAttribute attributes,
                        v8::Local<v8::FunctionTemplate> t,
                        v8::FunctionCallback stream_method,
                        v8::Local<v8::String> str);

 private:
  Environment* env_;
  EmitToJSStreamListener default_listener_;
  bool reads_into_block_ = false;

  friend class WriteWrap;
  friend class ShutdownWrap;
  friend class Environment;  // For kOnReadFunctionField.
};

// The concrete requests over another base (AsyncWrap or a ReqWrap<T>).
template <typename OtherBase>
class SimpleShutdownWrap : public ShutdownWrap, public OtherBase {
 public:
  SimpleShutdownWrap(StreamBase* stream, v8::Local<v8::Object> req_wrap_obj);

  AsyncWrap* GetAsyncWrap() override { return this; }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(SimpleShutdownWrap)
  SET_SELF_SIZE(SimpleShutdownWrap)

  bool IsNotIndicativeOfMemoryLeakAtExit() const override {
    return OtherBase::IsNotIndicativeOfMemoryLeakAtExit();
  }
};

template <typename OtherBase>
class SimpleWriteWrap : public WriteWrap, public OtherBase {
 public:
  SimpleWriteWrap(StreamBase* stream, v8::Local<v8::Object> req_wrap_obj);

  AsyncWrap* GetAsyncWrap() override { return this; }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(SimpleWriteWrap)
  SET_SELF_SIZE(SimpleWriteWrap)

  bool IsNotIndicativeOfMemoryLeakAtExit() const override {
    return OtherBase::IsNotIndicativeOfMemoryLeakAtExit();
  }
};

}  // namespace vorn

#endif  // SRC_STREAM_BASE_H_
