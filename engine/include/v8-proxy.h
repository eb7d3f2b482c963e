#ifndef INCLUDE_V8_PROXY_H_
#define INCLUDE_V8_PROXY_H_

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-object.h"

namespace v8 {

class Context;

class V8_EXPORT Proxy : public Object {
 public:
  // Both are null once the proxy is revoked.
  Local<Value> GetTarget();
  Local<Value> GetHandler();
  bool IsRevoked() const;
  void Revoke();

  static V8_WARN_UNUSED_RESULT MaybeLocal<Proxy> New(
      Local<Context> context, Local<Object> local_target,
      Local<Object> local_handler);

  V8_INLINE static Proxy* Cast(Data* data) { return static_cast<Proxy*>(data); }
};

}  // namespace v8

#endif  // INCLUDE_V8_PROXY_H_
