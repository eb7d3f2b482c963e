// The extras' native member copier for the runtime's primordials.
#ifndef ENGINE_SRC_EXTRAS_COPY_H_
#define ENGINE_SRC_EXTRAS_COPY_H_

#include <jsapi.h>

namespace v8 {
namespace internal {

// Defines `copyProps` and `copySafeMembers` on `extras`; false with an exception pending on failure.
// `wrap_all` is the extras' script helper that makes the copies' wrappers
// (uncurried, bound, applied), so that each is the function the script forms
// of the primordials made.
bool DefineCopyProps(JSContext* cx, JS::HandleObject extras,
                     JS::HandleValue wrap_all);

}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_EXTRAS_COPY_H_
