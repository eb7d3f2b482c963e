// Internals shared by the inline parts of the engine headers.
//
// Every handle points at a slot: a 64-bit cell that holds one engine value
// (a boxed JS value, or a private pointer for records such as templates).
// The cell's format belongs to the engine; the headers only pass addresses.
#ifndef INCLUDE_V8_INTERNAL_H_
#define INCLUDE_V8_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "v8config.h"

namespace v8 {

class Isolate;
template <class T> class Local;

namespace internal {

using Slot = uint64_t;
using Address = uintptr_t;
class IsolateImpl;

// Ends the process with "FATAL ERROR: <location> <message>".
[[noreturn]] V8_EXPORT void Fatal(const char* location, const char* message);

// Slot creation in the current handle scope of `isolate`.
V8_EXPORT Slot* CreateHandle(Isolate* isolate, const Slot* from);

template <class T>
inline Slot* SlotOf(T* p) {
  return reinterpret_cast<Slot*>(p);
}

}  // namespace internal

namespace api_internal {
V8_EXPORT void ToLocalEmpty();
V8_EXPORT void FromJustIsNothing();
}  // namespace api_internal

}  // namespace v8

#endif  // INCLUDE_V8_INTERNAL_H_
