#ifndef SRC_JS_STREAM_H_
#define SRC_JS_STREAM_H_

#include "async_wrap.h"
#include "stream_base.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

// A native stream whose reads and writes are carried out by script
// callbacks, so that native consumers can run over any script stream.
class JSStream : public AsyncWrap, public StreamBase {
 public:
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context,
                         void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  bool IsAlive() override;
  bool IsClosing() override;
  int ReadStart() override;
  int ReadStop() override;

  int DoShutdown(ShutdownWrap* req_wrap) override;
  int DoWrite(WriteWrap* w,
              uv_buf_t* bufs,
              size_t count,
              uv_stream_t* send_handle) override;

  AsyncWrap* GetAsyncWrap() override { return this; }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(JSStream)
  SET_SELF_SIZE(JSStream)

 protected:
  JSStream(Environment* env, v8::Local<v8::Object> obj);

 private:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ReadBuffer(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EmitEOF(const v8::FunctionCallbackInfo<v8::Value>& args);

  template <class Wrap>
  static void Finish(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Calls the script callback `name`; a missing callback counts as 0, a
  // throwing one is reported as uncaught and answers UV_EPROTO.
  int CallScript(v8::Local<v8::String> name,
                 int argc,
                 v8::Local<v8::Value>* argv);
};

}  // namespace vorn

#endif  // SRC_JS_STREAM_H_
