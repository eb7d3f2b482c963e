#ifndef INCLUDE_V8_LOCAL_HANDLE_H_
#define INCLUDE_V8_LOCAL_HANDLE_H_

#include <cstddef>
#include <type_traits>

#include "v8-internal.h"

namespace v8 {

class Boolean;
class Context;
class Isolate;
class Object;
class Primitive;
class String;
class Value;
template <class T> class MaybeLocal;
template <class T> class PersistentBase;
template <class T> class Eternal;

// A stack-allocated scope that owns every Local made while it is the
// innermost scope of its isolate.
class V8_EXPORT V8_NODISCARD HandleScope {
 public:
  explicit HandleScope(Isolate* isolate);
  ~HandleScope();

  HandleScope(const HandleScope&) = delete;
  void operator=(const HandleScope&) = delete;
  void* operator new(size_t) = delete;
  void operator delete(void*, size_t) = delete;

  static int NumberOfHandles(Isolate* isolate);
  Isolate* GetIsolate() const { return isolate_; }

 protected:
  HandleScope() = default;
  void Initialize(Isolate* isolate);

  Isolate* isolate_ = nullptr;
  internal::Slot* prev_next_ = nullptr;
  internal::Slot* prev_limit_ = nullptr;
};

// A handle to a value, valid while the scope that made it lives.
template <class T>
class Local {
 public:
  V8_INLINE Local() : val_(nullptr) {}
  template <class S>
  V8_INLINE Local(Local<S> that) : val_(reinterpret_cast<T*>(*that)) {
    static_assert(std::is_base_of<T, S>::value, "type check");
  }

  V8_INLINE bool IsEmpty() const { return val_ == nullptr; }
  V8_INLINE void Clear() { val_ = nullptr; }
  V8_INLINE T* operator->() const { return val_; }
  V8_INLINE T* operator*() const { return val_; }

  // Two handles are equal when they refer to the same value.
  template <class S>
  V8_INLINE bool operator==(const Local<S>& that) const {
    const internal::Slot* a = reinterpret_cast<const internal::Slot*>(val_);
    const internal::Slot* b = reinterpret_cast<const internal::Slot*>(*that);
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return *a == *b;
  }
  template <class S>
  V8_INLINE bool operator==(const PersistentBase<S>& that) const;
  template <class S>
  V8_INLINE bool operator!=(const Local<S>& that) const {
    return !operator==(that);
  }
  template <class S>
  V8_INLINE bool operator!=(const PersistentBase<S>& that) const {
    return !operator==(that);
  }

  template <class S>
  V8_INLINE static Local<T> Cast(Local<S> that) {
    if (that.IsEmpty()) return Local<T>();
    return Local<T>(T::Cast(*that));
  }
  template <class S>
  V8_INLINE Local<S> As() const {
    return Local<S>::Cast(*this);
  }

  V8_INLINE static Local<T> New(Isolate* isolate, Local<T> that) {
    return New(isolate, reinterpret_cast<const internal::Slot*>(that.val_));
  }
  V8_INLINE static Local<T> New(Isolate* isolate,
                                const PersistentBase<T>& that);

  // Engine-internal: the handle over a slot.
  V8_INLINE static Local<T> FromSlot(internal::Slot* slot) {
    return Local<T>(reinterpret_cast<T*>(slot));
  }
  V8_INLINE internal::Slot* slot() const {
    return reinterpret_cast<internal::Slot*>(val_);
  }

 private:
  template <class F> friend class Local;
  template <class F> friend class MaybeLocal;
  V8_INLINE explicit Local(T* that) : val_(that) {}
  V8_INLINE static Local<T> New(Isolate* isolate, const internal::Slot* from) {
    if (from == nullptr) return Local<T>();
    return Local<T>(reinterpret_cast<T*>(internal::CreateHandle(isolate, from)));
  }

  T* val_;
};

// A Local that is empty when the operation that made it threw.
template <class T>
class MaybeLocal {
 public:
  V8_INLINE MaybeLocal() : val_(nullptr) {}
  template <class S>
  V8_INLINE MaybeLocal(Local<S> that) : val_(reinterpret_cast<T*>(*that)) {
    static_assert(std::is_base_of<T, S>::value, "type check");
  }

  V8_INLINE bool IsEmpty() const { return val_ == nullptr; }

  template <class S>
  V8_WARN_UNUSED_RESULT V8_INLINE bool ToLocal(Local<S>* out) const {
    out->val_ = IsEmpty() ? nullptr : reinterpret_cast<S*>(val_);
    return !IsEmpty();
  }
  V8_INLINE Local<T> ToLocalChecked() {
    if (V8_UNLIKELY(val_ == nullptr)) api_internal::ToLocalEmpty();
    return Local<T>(val_);
  }
  template <class S>
  V8_INLINE Local<S> FromMaybe(Local<S> default_value) const {
    return IsEmpty() ? default_value : Local<S>(val_);
  }

 private:
  T* val_;
};

// Keeps one handle alive past the end of the scope, in the enclosing one.
class V8_EXPORT V8_NODISCARD EscapableHandleScope : public HandleScope {
 public:
  explicit EscapableHandleScope(Isolate* isolate);
  ~EscapableHandleScope() = default;

  template <class T>
  V8_INLINE Local<T> Escape(Local<T> value) {
    internal::Slot* slot = Escape(value.slot());
    return Local<T>::FromSlot(slot);
  }
  template <class T>
  V8_INLINE MaybeLocal<T> EscapeMaybe(MaybeLocal<T> value) {
    return Escape(value.FromMaybe(Local<T>()));
  }

 private:
  internal::Slot* Escape(internal::Slot* value);
  internal::Slot* escape_slot_ = nullptr;
};

// Forbids making handles in its extent (nested HandleScopes may still).
class V8_EXPORT V8_NODISCARD SealHandleScope {
 public:
  explicit SealHandleScope(Isolate* isolate);
  ~SealHandleScope();
  SealHandleScope(const SealHandleScope&) = delete;
  void operator=(const SealHandleScope&) = delete;

 private:
  Isolate* isolate_;
  internal::Slot* prev_limit_;
  int prev_sealed_level_;
};

}  // namespace v8

#endif  // INCLUDE_V8_LOCAL_HANDLE_H_
