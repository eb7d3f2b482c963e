// One outgoing connect of a TCP or pipe handle, alive from the connect call
// until its oncomplete has returned.
#ifndef SRC_CONNECT_WRAP_H_
#define SRC_CONNECT_WRAP_H_

#include "async_wrap.h"
#include "memory_tracker.h"
#include "req_wrap.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;

class ConnectWrap : public ReqWrap<uv_connect_t> {
 public:
  ConnectWrap(Environment* env, v8::Local<v8::Object> req_wrap_obj,
              AsyncWrap::ProviderType provider);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ConnectWrap)
  SET_SELF_SIZE(ConnectWrap)
};

}  // namespace vorn

#endif  // SRC_CONNECT_WRAP_H_
