// Binding "tty_wrap": the stream over a terminal descriptor ("TTY") and the
// terminal test for a descriptor.
#ifndef SRC_TTY_WRAP_H_
#define SRC_TTY_WRAP_H_

#include "stream_wrap.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

class TTYWrap : public LibuvStreamWrap {
 public:
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context,
                         void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(TTYWrap)
  SET_SELF_SIZE(TTYWrap)

 private:
  TTYWrap(Environment* env, v8::Local<v8::Object> object, int fd, int* init_err);

  static void IsTTY(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetWindowSize(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetRawMode(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);

  uv_tty_t handle_;
};

}  // namespace vorn

#endif  // SRC_TTY_WRAP_H_
