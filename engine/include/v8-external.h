#ifndef INCLUDE_V8_EXTERNAL_H_
#define INCLUDE_V8_EXTERNAL_H_

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-value.h"

namespace v8 {

class Isolate;

// A value that carries a native pointer through script land untouched.
class V8_EXPORT External : public Value {
 public:
  static Local<External> New(Isolate* isolate, void* value);
  void* Value() const;

  V8_INLINE static External* Cast(v8::Data* data) {
    return static_cast<External*>(data);
  }
};

}  // namespace v8

#endif  // INCLUDE_V8_EXTERNAL_H_
