// Typed arrays whose storage native code and scripts share, so counters and
// state pass between them without a call per access.
#ifndef SRC_ALIASED_BUFFER_H_
#define SRC_ALIASED_BUFFER_H_

#include <cinttypes>
#include <cstring>

#include "util.h"
#include "v8.h"

namespace vorn {

// NativeT is the element type, V8T the matching typed-array class.
template <typename NativeT, typename V8T>
class AliasedBufferBase {
 public:
  static_assert(std::is_scalar<NativeT>::value);

  // A root over its own new ArrayBuffer of `count` elements, zero-filled.
  AliasedBufferBase(v8::Isolate* isolate, size_t count)
      : isolate_(isolate), count_(count), byte_offset_(0) {
    const size_t size_in_bytes = MultiplyWithOverflowCheck(sizeof(NativeT), count);
    v8::Local<v8::ArrayBuffer> ab = v8::ArrayBuffer::New(isolate_, size_in_bytes);
    buffer_ = static_cast<NativeT*>(ab->Data());
    if (size_in_bytes > 0) memset(buffer_, 0, size_in_bytes);
    v8::Local<V8T> js_array = V8T::New(ab, byte_offset_, count);
    js_array_ = v8::Global<V8T>(isolate, js_array);
  }

  // A view of `count` elements at `byte_offset` into another aliased
  // buffer's storage; the view must fit.
  AliasedBufferBase(
      v8::Isolate* isolate, size_t byte_offset, size_t count,
      const AliasedBufferBase<uint8_t, v8::Uint8Array>& backing_buffer)
      : isolate_(isolate), count_(count), byte_offset_(byte_offset) {
    const v8::HandleScope handle_scope(isolate_);
    v8::Local<v8::ArrayBuffer> ab = backing_buffer.GetArrayBuffer();
    CHECK_EQ(byte_offset % sizeof(NativeT), 0);
    const size_t end = byte_offset + MultiplyWithOverflowCheck(sizeof(NativeT), count);
    CHECK_LE(end, ab->ByteLength());
    buffer_ = reinterpret_cast<NativeT*>(
        const_cast<uint8_t*>(backing_buffer.GetNativeBuffer() + byte_offset));
    v8::Local<V8T> js_array = V8T::New(ab, byte_offset, count);
    js_array_ = v8::Global<V8T>(isolate, js_array);
  }

  AliasedBufferBase(const AliasedBufferBase&) = delete;
  AliasedBufferBase& operator=(const AliasedBufferBase&) = delete;
  AliasedBufferBase(AliasedBufferBase&& that) noexcept
      : isolate_(that.isolate_),
        count_(that.count_),
        byte_offset_(that.byte_offset_),
        buffer_(that.buffer_),
        js_array_(std::move(that.js_array_)) {
    that.buffer_ = nullptr;
    that.count_ = 0;
  }
  AliasedBufferBase& operator=(AliasedBufferBase&& that) noexcept {
    this->~AliasedBufferBase();
    new (this) AliasedBufferBase(std::move(that));
    return *this;
  }

  // Element access that reads and writes the shared storage directly.
  class Reference {
   public:
    Reference(AliasedBufferBase<NativeT, V8T>* aliased_buffer, size_t index)
        : aliased_buffer_(aliased_buffer), index_(index) {}
    Reference(const Reference& that) = default;

    inline Reference& operator=(const NativeT& val) {
      aliased_buffer_->SetValue(index_, val);
      return *this;
    }
    inline Reference& operator=(const Reference& val) {
      return *this = static_cast<NativeT>(val);
    }
    operator NativeT() const { return aliased_buffer_->GetValue(index_); }
    inline Reference& operator+=(const NativeT& val) {
      const NativeT current = aliased_buffer_->GetValue(index_);
      aliased_buffer_->SetValue(index_, current + val);
      return *this;
    }
    inline Reference& operator+=(const Reference& val) {
      return this->operator+=(static_cast<NativeT>(val));
    }
    inline Reference& operator-=(const NativeT& val) {
      const NativeT current = aliased_buffer_->GetValue(index_);
      aliased_buffer_->SetValue(index_, current - val);
      return *this;
    }

   private:
    AliasedBufferBase<NativeT, V8T>* aliased_buffer_;
    size_t index_;
  };

  v8::Local<V8T> GetJSArray() const { return js_array_.Get(isolate_); }
  v8::Local<v8::ArrayBuffer> GetArrayBuffer() const {
    return GetJSArray()->Buffer();
  }
  // The storage; valid only while the script array lives.
  inline const NativeT* GetNativeBuffer() const { return buffer_; }
  inline const NativeT* operator*() const { return buffer_; }

  inline void SetValue(const size_t index, NativeT value) {
    DCHECK_LT(index, count_);
    buffer_[index] = value;
  }
  inline const NativeT GetValue(const size_t index) const {
    DCHECK_LT(index, count_);
    return buffer_[index];
  }
  Reference operator[](size_t index) { return Reference(this, index); }
  NativeT operator[](size_t index) const { return GetValue(index); }

  size_t Length() const { return count_; }

  // Grows a root buffer, keeping its contents; the script array is replaced
  // and must be handed to scripts again.
  inline void reserve(size_t new_capacity) {
    DCHECK_GE(new_capacity, count_);
    DCHECK_EQ(byte_offset_, 0);
    const v8::HandleScope handle_scope(isolate_);
    const size_t old_size_in_bytes = sizeof(NativeT) * count_;
    const size_t new_size_in_bytes =
        MultiplyWithOverflowCheck(sizeof(NativeT), new_capacity);
    v8::Local<v8::ArrayBuffer> ab =
        v8::ArrayBuffer::New(isolate_, new_size_in_bytes);
    NativeT* new_buffer = static_cast<NativeT*>(ab->Data());
    if (old_size_in_bytes > 0) memcpy(new_buffer, buffer_, old_size_in_bytes);
    memset(reinterpret_cast<uint8_t*>(new_buffer) + old_size_in_bytes, 0,
           new_size_in_bytes - old_size_in_bytes);
    buffer_ = new_buffer;
    count_ = new_capacity;
    v8::Local<V8T> js_array = V8T::New(ab, byte_offset_, count_);
    js_array_.Reset(isolate_, js_array);
  }

  // Makes the script array weak, for buffers whose owner may outlive it.
  void MakeWeak() { js_array_.SetWeak(); }

 private:
  v8::Isolate* isolate_ = nullptr;
  size_t count_ = 0;
  size_t byte_offset_ = 0;
  NativeT* buffer_ = nullptr;
  v8::Global<V8T> js_array_;
};

#define ALIASED_BUFFER_LIST(V)                                                \
  V(int8_t, Int8Array)                                                        \
  V(uint8_t, Uint8Array)                                                      \
  V(int16_t, Int16Array)                                                      \
  V(uint16_t, Uint16Array)                                                    \
  V(int32_t, Int32Array)                                                      \
  V(uint32_t, Uint32Array)                                                    \
  V(float, Float32Array)                                                      \
  V(double, Float64Array)                                                     \
  V(int64_t, BigInt64Array)

#define V(NativeT, V8T)                                                       \
  typedef AliasedBufferBase<NativeT, v8::V8T> Aliased##V8T;
ALIASED_BUFFER_LIST(V)
#undef V

}  // namespace vorn

#endif  // SRC_ALIASED_BUFFER_H_
