#ifndef INCLUDE_V8_DATE_H_
#define INCLUDE_V8_DATE_H_

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-object.h"

namespace v8 {

class Context;

class V8_EXPORT Date : public Object {
 public:
  // `time` is milliseconds since the epoch; it is clipped as by `new Date`.
  static V8_WARN_UNUSED_RESULT MaybeLocal<Value> New(Local<Context> context,
                                                     double time);
  // The time value, NaN for an invalid date.
  double ValueOf() const;

  V8_INLINE static Date* Cast(Data* data) { return static_cast<Date*>(data); }
};

}  // namespace v8

#endif  // INCLUDE_V8_DATE_H_
