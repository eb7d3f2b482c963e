#ifndef INCLUDE_V8_REGEXP_H_
#define INCLUDE_V8_REGEXP_H_

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-object.h"

namespace v8 {

class Context;

class V8_EXPORT RegExp : public Object {
 public:
  enum Flags {
    kNone = 0,
    kGlobal = 1 << 0,
    kIgnoreCase = 1 << 1,
    kMultiline = 1 << 2,
    kSticky = 1 << 3,
    kUnicode = 1 << 4,
    kDotAll = 1 << 5,
    kLinear = 1 << 6,
    kHasIndices = 1 << 7,
  };
  static constexpr int kFlagCount = 8;

  // Empty, with a SyntaxError reported, for a bad pattern or flag.
  static V8_WARN_UNUSED_RESULT MaybeLocal<RegExp> New(Local<Context> context,
                                                      Local<String> pattern,
                                                      Flags flags);

  // As RegExp.prototype.exec through the object's own `exec`: the match
  // array, or null.
  V8_WARN_UNUSED_RESULT MaybeLocal<Object> Exec(Local<Context> context,
                                                Local<String> subject);

  // The source as the `source` getter shows it ("(?:)" when empty, '/'
  // and line terminators escaped).
  Local<String> GetSource() const;
  Flags GetFlags() const;

  V8_INLINE static RegExp* Cast(Data* data) {
    return static_cast<RegExp*>(data);
  }
};

}  // namespace v8

#endif  // INCLUDE_V8_REGEXP_H_
