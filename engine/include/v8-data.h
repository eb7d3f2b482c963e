#ifndef INCLUDE_V8_DATA_H_
#define INCLUDE_V8_DATA_H_

#include "v8-internal.h"
#include "v8-local-handle.h"

namespace v8 {

class Context;

// The base of everything a handle can refer to.
class V8_EXPORT Data {
 public:
  bool IsValue() const;
  bool IsModule() const;
  bool IsPrivate() const;
  bool IsObjectTemplate() const;
  bool IsFunctionTemplate() const;
  bool IsContext() const;

 private:
  Data() = delete;
};

// An array of primitives, used for host-defined options.
class V8_EXPORT FixedArray : public Data {
 public:
  int Length() const;
  Local<Data> Get(Local<Context> context, int i) const;
};

}  // namespace v8

#endif  // INCLUDE_V8_DATA_H_
