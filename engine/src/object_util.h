// Helpers shared by the files of the objects area (object.cc, container.cc).
#ifndef ENGINE_SRC_OBJECT_UTIL_H_
#define ENGINE_SRC_OBJECT_UTIL_H_

#include <mozilla/Maybe.h>

#include <string>

#include "api.h"

namespace v8 {
namespace internal {

// Enters some realm of the isolate when none is entered, for API calls that
// take no context but must allocate (External::New, Private::New).
class V8_NODISCARD AnyRealm {
 public:
  AnyRealm(IsolateImpl* iso, const char* api_name);

 private:
  mozilla::Maybe<JSAutoRealm> realm_;
};

// Whether `global` is the global object of a context made by Context::New.
bool IsContextGlobal(JSObject* global);

// The UTF-16 contents of `str`.
std::u16string StringChars(JSContext* cx, JSString* str);

}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_OBJECT_UTIL_H_
