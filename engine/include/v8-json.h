#ifndef INCLUDE_V8_JSON_H_
#define INCLUDE_V8_JSON_H_

#include "v8-internal.h"
#include "v8-local-handle.h"

namespace v8 {

class Context;
class String;
class Value;

class V8_EXPORT JSON {
 public:
  // Empty, with the SyntaxError reported, for malformed input.
  static V8_WARN_UNUSED_RESULT MaybeLocal<Value> Parse(
      Local<Context> context, Local<String> json_string);
  // As JSON.stringify(value, null, gap); "undefined" for values that have
  // no JSON form.
  static V8_WARN_UNUSED_RESULT MaybeLocal<String> Stringify(
      Local<Context> context, Local<Value> json_object,
      Local<String> gap = Local<String>());
};

}  // namespace v8

#endif  // INCLUDE_V8_JSON_H_
