#ifndef INCLUDE_V8_WEAK_CALLBACK_INFO_H_
#define INCLUDE_V8_WEAK_CALLBACK_INFO_H_

#include "v8-internal.h"

namespace v8 {

class Isolate;

static const int kInternalFieldsInWeakCallback = 2;
static const int kEmbedderFieldsInWeakCallback = 2;

template <typename T>
class WeakCallbackInfo {
 public:
  using Callback = void (*)(const WeakCallbackInfo<T>& data);

  WeakCallbackInfo(Isolate* isolate, T* parameter,
                   void* embedder_fields[kEmbedderFieldsInWeakCallback],
                   Callback* callback)
      : isolate_(isolate), parameter_(parameter), callback_(callback) {
    for (int i = 0; i < kEmbedderFieldsInWeakCallback; ++i) {
      embedder_fields_[i] = embedder_fields[i];
    }
  }

  V8_INLINE Isolate* GetIsolate() const { return isolate_; }
  V8_INLINE T* GetParameter() const { return parameter_; }
  V8_INLINE void* GetInternalField(int index) const {
    return embedder_fields_[index];
  }
  // Only from a first-pass callback: asks for a second pass, which runs
  // later outside the collector and may call into scripts.
  V8_INLINE void SetSecondPassCallback(Callback callback) const {
    *callback_ = callback;
  }

 private:
  Isolate* isolate_;
  T* parameter_;
  Callback* callback_;
  void* embedder_fields_[kEmbedderFieldsInWeakCallback];
};

enum class WeakCallbackType {
  // The parameter is handed to the callback.
  kParameter,
  // The first two internal fields of the dead object are handed over.
  kInternalFields,
  kFinalizer,
};

}  // namespace v8

#endif  // INCLUDE_V8_WEAK_CALLBACK_INFO_H_
