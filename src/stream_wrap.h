// The stream over a libuv stream handle: the common base of TCP sockets,
// pipes and terminals, and the binding "stream_wrap" with the request
// constructors and the shared stream state.
#ifndef SRC_STREAM_WRAP_H_
#define SRC_STREAM_WRAP_H_

#include "handle_wrap.h"
#include "req_wrap.h"
#include "stream_base.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

class LibuvStreamWrap : public HandleWrap, public StreamBase {
 public:
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context,
                         void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  int GetFD() override;
  bool IsAlive() override;
  bool IsClosing() override;
  bool IsIPCPipe() override;

  int ReadStart() override;
  int ReadStop() override;
  bool ReadsAtOnce() const override { return true; }

  int DoShutdown(ShutdownWrap* req_wrap) override;
  int DoTryWrite(uv_buf_t** bufs, size_t* count) override;
  int DoWrite(WriteWrap* w,
              uv_buf_t* bufs,
              size_t count,
              uv_stream_t* send_handle) override;

  // Drops the buffers `written` bytes covered from the front of the list
  // and trims the first one they covered in part.
  static void SkipWrittenBuffers(size_t written, uv_buf_t** bufs,
                                 size_t* count);

  inline uv_stream_t* stream() const { return stream_; }

  inline bool is_named_pipe() const {
    return stream()->type == UV_NAMED_PIPE;
  }

  inline bool is_named_pipe_ipc() const {
    return is_named_pipe() &&
           reinterpret_cast<const uv_pipe_t*>(stream())->ipc != 0;
  }

  inline bool is_tcp() const { return stream()->type == UV_TCP; }

  ShutdownWrap* CreateShutdownWrap(v8::Local<v8::Object> object) override;
  WriteWrap* CreateWriteWrap(v8::Local<v8::Object> object) override;

  // `object` must be an instance of the "LibuvStreamWrap" template.
  static LibuvStreamWrap* From(Environment* env, v8::Local<v8::Object> object);

  // The "LibuvStreamWrap" template, made once per isolate.
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);

  AsyncWrap* GetAsyncWrap() override;

 protected:
  LibuvStreamWrap(Environment* env,
                  v8::Local<v8::Object> object,
                  uv_stream_t* stream,
                  AsyncWrap::ProviderType provider);

  // Completion callbacks handed to Submit.
  static void AfterUvWrite(uv_write_t* req, int status);
  static void AfterUvShutdown(uv_shutdown_t* req, int status);

  virtual void OnUvAlloc(size_t suggested_size, uv_buf_t* buf);
  virtual void OnUvRead(ssize_t nread, const uv_buf_t* buf);

  static void GetWriteQueueSize(
      const v8::FunctionCallbackInfo<v8::Value>& info);
  static void SetBlocking(const v8::FunctionCallbackInfo<v8::Value>& args);

 private:
  // A received handle as a new script object of its wrapper type; empty
  // with the libuv error in *err when it cannot be made or accepted.
  template <class WrapType>
  static v8::MaybeLocal<v8::Object> AcceptHandle(Environment* env,
                                                 LibuvStreamWrap* parent,
                                                 int* err);

  uv_stream_t* const stream_;
};

using LibuvWriteWrap = SimpleWriteWrap<ReqWrap<uv_write_t>>;
using LibuvShutdownWrap = SimpleShutdownWrap<ReqWrap<uv_shutdown_t>>;

}  // namespace vorn

#endif  // SRC_STREAM_WRAP_H_
