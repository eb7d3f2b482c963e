#ifndef INCLUDE_V8_TYPED_ARRAY_H_
#define INCLUDE_V8_TYPED_ARRAY_H_

#include <cstddef>
#include <cstdint>

#include "v8-array-buffer.h"
#include "v8-internal.h"
#include "v8-local-handle.h"

namespace v8 {

// A view whose elements all have one numeric type. Making one over a range
// that does not fit its buffer, or at an offset that is not a multiple of
// the element size, is a programming error and fails loudly.
class V8_EXPORT TypedArray : public ArrayBufferView {
 public:
  static constexpr size_t kMaxLength =
      static_cast<size_t>(uint64_t{1} << 32);

  // Number of elements (0 once the buffer is detached).
  size_t Length();

  V8_INLINE static TypedArray* Cast(v8::Data* data) {
    return static_cast<TypedArray*>(data);
  }
};

#define VORN_DECLARE_TYPED_ARRAY(Name)                                     \
  class V8_EXPORT Name : public TypedArray {                               \
   public:                                                                 \
    static Local<Name> New(Local<ArrayBuffer> array_buffer,                \
                           size_t byte_offset, size_t length);             \
    static Local<Name> New(Local<SharedArrayBuffer> shared_array_buffer,   \
                           size_t byte_offset, size_t length);             \
    V8_INLINE static Name* Cast(v8::Data* data) {                              \
      return static_cast<Name*>(data);                                     \
    }                                                                      \
  };

VORN_DECLARE_TYPED_ARRAY(Uint8Array)
VORN_DECLARE_TYPED_ARRAY(Uint8ClampedArray)
VORN_DECLARE_TYPED_ARRAY(Int8Array)
VORN_DECLARE_TYPED_ARRAY(Uint16Array)
VORN_DECLARE_TYPED_ARRAY(Int16Array)
VORN_DECLARE_TYPED_ARRAY(Uint32Array)
VORN_DECLARE_TYPED_ARRAY(Int32Array)
VORN_DECLARE_TYPED_ARRAY(Float32Array)
VORN_DECLARE_TYPED_ARRAY(Float64Array)
VORN_DECLARE_TYPED_ARRAY(BigInt64Array)
VORN_DECLARE_TYPED_ARRAY(BigUint64Array)

#undef VORN_DECLARE_TYPED_ARRAY

class V8_EXPORT DataView : public ArrayBufferView {
 public:
  static Local<DataView> New(Local<ArrayBuffer> array_buffer,
                             size_t byte_offset, size_t length);
  static Local<DataView> New(Local<SharedArrayBuffer> shared_array_buffer,
                             size_t byte_offset, size_t length);
  V8_INLINE static DataView* Cast(v8::Data* data) {
    return static_cast<DataView*>(data);
  }
};

}  // namespace v8

#endif  // INCLUDE_V8_TYPED_ARRAY_H_
