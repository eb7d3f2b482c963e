// Binding "pipe_wrap": the local-socket and IPC stream handle and its connect
// request.
#ifndef SRC_PIPE_WRAP_H_
#define SRC_PIPE_WRAP_H_

#include "async_wrap.h"
#include "connection_wrap.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

class PipeWrap : public ConnectionWrap<PipeWrap, uv_pipe_t> {
 public:
  enum SocketType { SOCKET, SERVER, IPC };

  // A new script object of the given kind whose trigger id is the parent's.
  static v8::MaybeLocal<v8::Object> Instantiate(Environment* env,
                                                AsyncWrap* parent,
                                                SocketType type);
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(PipeWrap)
  SET_SELF_SIZE(PipeWrap)

 private:
  friend class ConnectionWrap<PipeWrap, uv_pipe_t>;

  PipeWrap(Environment* env, v8::Local<v8::Object> object,
           ProviderType provider, bool ipc);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Bind(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Listen(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Connect(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Open(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Fchmod(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetPendingInstances(
      const v8::FunctionCallbackInfo<v8::Value>& args);
};

}  // namespace vorn

#endif  // SRC_PIPE_WRAP_H_
