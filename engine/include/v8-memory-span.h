#ifndef INCLUDE_V8_MEMORY_SPAN_H_
#define INCLUDE_V8_MEMORY_SPAN_H_

#include <stddef.h>

#include "v8config.h"

namespace v8 {

// A view of `size` contiguous elements owned by someone else.
template <typename T>
class V8_EXPORT MemorySpan {
 public:
  constexpr MemorySpan() = default;
  constexpr MemorySpan(T* data, size_t size) : data_(data), size_(size) {}

  constexpr T* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace v8

#endif  // INCLUDE_V8_MEMORY_SPAN_H_
