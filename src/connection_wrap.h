// The shared half of TCP and pipe handles: the embedded libuv handle, the
// accept path for servers and the completion of outgoing connects.
#ifndef SRC_CONNECTION_WRAP_H_
#define SRC_CONNECTION_WRAP_H_

#include <initializer_list>

#include "stream_wrap.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;

template <typename WrapType, typename UVType>
class ConnectionWrap : public LibuvStreamWrap {
 public:
  using HandleType = UVType;

  // The connection callback given to uv_listen.
  static void OnConnection(uv_stream_t* handle, int status);
  // The completion of a uv_connect_t made by the wrap's connect method.
  static void AfterConnect(uv_connect_t* req, int status);

 protected:
  ConnectionWrap(Environment* env, v8::Local<v8::Object> object,
                 ProviderType provider);

  UVType handle_;
};

// A new object of the class `constructor_template` makes, of the socket
// kind `type`, whose trigger id is the parent's (a server's accepted peer).
v8::MaybeLocal<v8::Object> InstantiateConnection(
    Environment* env, AsyncWrap* parent,
    v8::Local<v8::FunctionTemplate> constructor_template, int type);

// Sets target[name] to the class of the binding's connect requests.
void SetConnectWrapConstructor(Environment* env,
                               v8::Local<v8::Context> context,
                               v8::Local<v8::Object> target, const char* name);

struct HandleConstant {
  const char* name;
  int value;
};

// Sets target.constants to a new object of read-only, undeletable numbers.
void SetHandleConstants(v8::Local<v8::Context> context,
                        v8::Local<v8::Object> target,
                        std::initializer_list<HandleConstant> constants);

}  // namespace vorn

#endif  // SRC_CONNECTION_WRAP_H_
