// A record whose storage native code and scripts share: constructed inside
// an ArrayBuffer of its own size.
#ifndef SRC_ALIASED_STRUCT_H_
#define SRC_ALIASED_STRUCT_H_

#include <memory>
#include <new>
#include <utility>

#include "util.h"
#include "v8.h"

namespace vorn {

template <typename T>
class AliasedStruct final {
 public:
  template <typename... Args>
  explicit AliasedStruct(v8::Isolate* isolate, Args&&... args)
      : isolate_(isolate) {
    const v8::HandleScope handle_scope(isolate);
    store_ = v8::ArrayBuffer::NewBackingStore(isolate, sizeof(T));
    ptr_ = new (store_->Data()) T(std::forward<Args>(args)...);
    DCHECK_NOT_NULL(ptr_);
    v8::Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(isolate, store_);
    buffer_ = v8::Global<v8::ArrayBuffer>(isolate, buffer);
  }

  AliasedStruct(const AliasedStruct&) = delete;
  AliasedStruct& operator=(const AliasedStruct&) = delete;
  ~AliasedStruct() {
    if (ptr_ != nullptr) ptr_->~T();
  }

  T* Data() { return ptr_; }
  T* operator->() { return ptr_; }
  T* operator*() { return ptr_; }
  const T* operator->() const { return ptr_; }

  v8::Local<v8::ArrayBuffer> GetArrayBuffer() const {
    return buffer_.Get(isolate_);
  }

 private:
  v8::Isolate* isolate_;
  std::shared_ptr<v8::BackingStore> store_;
  T* ptr_ = nullptr;
  v8::Global<v8::ArrayBuffer> buffer_;
};

}  // namespace vorn

#endif  // SRC_ALIASED_STRUCT_H_
