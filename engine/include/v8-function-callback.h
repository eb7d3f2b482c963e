// What a native callback sees: its arguments, receiver and return slot.
#ifndef INCLUDE_V8_FUNCTION_CALLBACK_H_
#define INCLUDE_V8_FUNCTION_CALLBACK_H_

#include <cstdint>
#include <type_traits>

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-object.h"
#include "v8-persistent-handle.h"
#include "v8-primitive.h"
#include "v8-value.h"

namespace v8 {

template <typename T>
class FunctionCallbackInfo;
template <typename T>
class PropertyCallbackInfo;
template <typename T>
class ReturnValue;

namespace api_internal {
// The slot encodings belong to the engine; these write a primitive result.
V8_EXPORT void SetReturnBoolean(internal::Slot* slot, bool value);
V8_EXPORT void SetReturnNumber(internal::Slot* slot, double value);
V8_EXPORT void SetReturnInt32(internal::Slot* slot, int32_t value);
V8_EXPORT void SetReturnUint32(internal::Slot* slot, uint32_t value);
V8_EXPORT void SetReturnNull(internal::Slot* slot);
V8_EXPORT void SetReturnUndefined(internal::Slot* slot);
V8_EXPORT void SetReturnEmptyString(internal::Slot* slot);
// A new handle to the current result (undefined while none is set).
V8_EXPORT internal::Slot* GetReturnValue(Isolate* isolate,
                                         internal::Slot* slot);
// Fills in this and holder of a call whose receiver was undefined or null:
// the global of the callee's context. Done on first use, as most
// callbacks never ask.
V8_EXPORT void ResolveGlobalReceiver(internal::Slot* implicit_args,
                                     const internal::Slot* values);
}  // namespace api_internal

// The result slot of a callback. The slot right after it holds the value
// that stands for "no result" (undefined for functions; for interceptors a
// marker meaning "not intercepted").
template <typename T>
class ReturnValue {
 public:
  template <class S>
  V8_INLINE ReturnValue(const ReturnValue<S>& that)
      : value_(that.value_), isolate_(that.isolate_) {
    static_assert(std::is_base_of<T, S>::value, "type check");
  }

  template <typename S>
  V8_INLINE void Set(const Global<S>& handle) {
    static_assert(std::is_base_of<T, S>::value, "type check");
    *value_ = handle.IsEmpty() ? value_[1] : *handle.slot();
  }
  template <typename S>
  V8_INLINE void Set(const Local<S> handle) {
    static_assert(std::is_base_of<T, S>::value, "type check");
    *value_ = handle.IsEmpty() ? value_[1] : *handle.slot();
  }
  V8_INLINE void Set(bool value) {
    static_assert(std::is_base_of<T, Boolean>::value, "type check");
    api_internal::SetReturnBoolean(value_, value);
  }
  V8_INLINE void Set(double value) {
    static_assert(std::is_base_of<T, Number>::value, "type check");
    api_internal::SetReturnNumber(value_, value);
  }
  V8_INLINE void Set(int32_t value) {
    static_assert(std::is_base_of<T, Integer>::value, "type check");
    api_internal::SetReturnInt32(value_, value);
  }
  V8_INLINE void Set(uint32_t value) {
    static_assert(std::is_base_of<T, Integer>::value, "type check");
    api_internal::SetReturnUint32(value_, value);
  }
  V8_INLINE void Set(int16_t value) { Set(static_cast<int32_t>(value)); }
  V8_INLINE void Set(uint16_t value) { Set(static_cast<uint32_t>(value)); }
  V8_INLINE void Set(int64_t value) {
    static_assert(std::is_base_of<T, Number>::value, "type check");
    if (value >= INT32_MIN && value <= INT32_MAX) {
      api_internal::SetReturnInt32(value_, static_cast<int32_t>(value));
    } else {
      api_internal::SetReturnNumber(value_, static_cast<double>(value));
    }
  }
  V8_INLINE void Set(uint64_t value) {
    static_assert(std::is_base_of<T, Number>::value, "type check");
    if (value <= INT32_MAX) {
      api_internal::SetReturnInt32(value_, static_cast<int32_t>(value));
    } else {
      api_internal::SetReturnNumber(value_, static_cast<double>(value));
    }
  }
  V8_INLINE void SetNull() {
    static_assert(std::is_base_of<T, Primitive>::value, "type check");
    api_internal::SetReturnNull(value_);
  }
  V8_INLINE void SetUndefined() {
    static_assert(std::is_base_of<T, Primitive>::value, "type check");
    api_internal::SetReturnUndefined(value_);
  }
  V8_INLINE void SetEmptyString() {
    static_assert(std::is_base_of<T, String>::value, "type check");
    api_internal::SetReturnEmptyString(value_);
  }
  V8_INLINE Isolate* GetIsolate() const { return isolate_; }
  V8_INLINE Local<Value> Get() const {
    return Local<Value>::FromSlot(
        api_internal::GetReturnValue(isolate_, value_));
  }

  // Pointers are not results; this catches Set(some_pointer) turning
  // into Set(bool).
  template <typename S>
  void Set(S* whatever) = delete;

  // Engine-internal.
  V8_INLINE ReturnValue(internal::Slot* slot, Isolate* isolate)
      : value_(slot), isolate_(isolate) {}

 private:
  template <class F>
  friend class ReturnValue;
  internal::Slot* value_;
  Isolate* isolate_;
};

// The arguments of a call from a script into a FunctionCallback. Arguments
// point straight into the call's argument array; the implicit values live
// in slots of the callback's handle scope.
template <typename T>
class FunctionCallbackInfo {
 public:
  // Layout of the implicit values.
  static constexpr int kThisIndex = 0;
  static constexpr int kHolderIndex = 1;
  static constexpr int kNewTargetIndex = 2;
  static constexpr int kDataIndex = 3;
  static constexpr int kReturnValueIndex = 4;
  static constexpr int kReturnValueDefaultValueIndex = 5;
  static constexpr int kArgsLength = 6;

  V8_INLINE int Length() const { return length_; }
  // Undefined beyond Length().
  V8_INLINE Local<Value> operator[](int i) const {
    if (i < 0 || i >= length_) {
      return Local<Value>::FromSlot(
          &implicit_args_[kReturnValueDefaultValueIndex]);
    }
    return Local<Value>::FromSlot(&values_[i]);
  }
  V8_INLINE Local<Object> This() const {
    if (V8_UNLIKELY(flags_ & kReceiverPending)) ResolveReceiver();
    return Local<Object>::FromSlot(&implicit_args_[kThisIndex]);
  }
  V8_INLINE Local<Object> Holder() const {
    if (V8_UNLIKELY(flags_ & kReceiverPending)) ResolveReceiver();
    return Local<Object>::FromSlot(&implicit_args_[kHolderIndex]);
  }
  V8_INLINE Local<Value> NewTarget() const {
    return Local<Value>::FromSlot(&implicit_args_[kNewTargetIndex]);
  }
  V8_INLINE bool IsConstructCall() const {
    return (flags_ & kConstructCall) != 0;
  }
  V8_INLINE Local<Value> Data() const {
    return Local<Value>::FromSlot(&implicit_args_[kDataIndex]);
  }
  V8_INLINE Isolate* GetIsolate() const { return isolate_; }
  V8_INLINE ReturnValue<T> GetReturnValue() const {
    return ReturnValue<T>(&implicit_args_[kReturnValueIndex], isolate_);
  }

  // Engine-internal. `values` points at the call's arguments, which the
  // callee and the receiver precede.
  V8_INLINE FunctionCallbackInfo(internal::Slot* implicit_args,
                                 internal::Slot* values, int length,
                                 Isolate* isolate, bool is_construct_call,
                                 bool receiver_pending)
      : implicit_args_(implicit_args),
        values_(values),
        isolate_(isolate),
        length_(length),
        flags_(static_cast<uint8_t>((is_construct_call ? kConstructCall : 0) |
                                    (receiver_pending ? kReceiverPending : 0))) {
  }

 private:
  enum : uint8_t { kConstructCall = 1, kReceiverPending = 2 };

  V8_NOINLINE void ResolveReceiver() const {
    api_internal::ResolveGlobalReceiver(implicit_args_, values_);
    flags_ &= ~kReceiverPending;
  }

  internal::Slot* implicit_args_;
  internal::Slot* values_;
  Isolate* isolate_;
  int length_;
  mutable uint8_t flags_;
};

// What an accessor or interceptor callback sees.
template <typename T>
class PropertyCallbackInfo {
 public:
  static constexpr int kThisIndex = 0;
  static constexpr int kHolderIndex = 1;
  static constexpr int kDataIndex = 2;
  static constexpr int kReturnValueIndex = 3;
  static constexpr int kReturnValueDefaultValueIndex = 4;
  static constexpr int kArgsLength = 5;

  V8_INLINE Isolate* GetIsolate() const { return isolate_; }
  V8_INLINE Local<Value> Data() const {
    return Local<Value>::FromSlot(&args_[kDataIndex]);
  }
  // The object the property was looked up on.
  V8_INLINE Local<Object> This() const {
    return Local<Object>::FromSlot(&args_[kThisIndex]);
  }
  // The object that carries the accessor or interceptor.
  V8_INLINE Local<Object> Holder() const {
    return Local<Object>::FromSlot(&args_[kHolderIndex]);
  }
  V8_INLINE ReturnValue<T> GetReturnValue() const {
    return ReturnValue<T>(&args_[kReturnValueIndex], isolate_);
  }
  V8_INLINE bool ShouldThrowOnError() const { return should_throw_; }

  // Engine-internal.
  V8_INLINE PropertyCallbackInfo(internal::Slot* args, Isolate* isolate,
                                 bool should_throw)
      : args_(args), isolate_(isolate), should_throw_(should_throw) {}

 private:
  internal::Slot* args_;
  Isolate* isolate_;
  bool should_throw_;
};

}  // namespace v8

#endif  // INCLUDE_V8_FUNCTION_CALLBACK_H_
