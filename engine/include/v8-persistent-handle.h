#ifndef INCLUDE_V8_PERSISTENT_HANDLE_H_
#define INCLUDE_V8_PERSISTENT_HANDLE_H_

#include <utility>

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-weak-callback-info.h"

namespace v8 {

class Isolate;
class Object;
class Value;
template <class T> class Global;
template <class T, class M> class Persistent;
template <class T> class NonCopyablePersistentTraits;

namespace api_internal {
// Global slots live in a per-isolate table; these manage them.
V8_EXPORT internal::Slot* GlobalizeReference(Isolate* isolate,
                                             const internal::Slot* from);
V8_EXPORT internal::Slot* CopyGlobalReference(const internal::Slot* from);
V8_EXPORT void DisposeGlobal(internal::Slot* global);
V8_EXPORT void MoveGlobalReference(internal::Slot** from, internal::Slot** to);
V8_EXPORT void MakeWeak(internal::Slot* global, void* parameter,
                        void (*callback)(const WeakCallbackInfo<void>&),
                        WeakCallbackType type);
V8_EXPORT void MakeWeak(internal::Slot** global);
V8_EXPORT void* ClearWeak(internal::Slot* global);
V8_EXPORT bool IsWeak(const internal::Slot* global);
V8_EXPORT void AnnotateStrongRetainer(internal::Slot* global,
                                      const char* label);
V8_EXPORT Isolate* IsolateOfGlobal(const internal::Slot* global);
V8_EXPORT internal::Slot* Eternalize(Isolate* isolate,
                                     const internal::Slot* from);
}  // namespace api_internal

// A handle that lives until it is reset, not tied to any scope.
template <class T>
class Eternal {
 public:
  V8_INLINE Eternal() : val_(nullptr) {}
  template <class S>
  V8_INLINE Eternal(Isolate* isolate, Local<S> handle) : val_(nullptr) {
    Set(isolate, handle);
  }
  V8_INLINE Local<T> Get(Isolate* isolate) const {
    if (val_ == nullptr) return Local<T>();
    return Local<T>::FromSlot(internal::CreateHandle(isolate, val_));
  }
  V8_INLINE bool IsEmpty() const { return val_ == nullptr; }
  template <class S>
  void Set(Isolate* isolate, Local<S> handle) {
    static_assert(std::is_base_of<T, S>::value, "type check");
    val_ = handle.IsEmpty() ? nullptr
                            : api_internal::Eternalize(isolate, handle.slot());
  }

 private:
  internal::Slot* val_;
};

template <class T>
class PersistentBase {
 public:
  V8_INLINE void Reset() {
    if (val_ == nullptr) return;
    api_internal::DisposeGlobal(val_);
    val_ = nullptr;
  }
  template <class S>
  V8_INLINE void Reset(Isolate* isolate, const Local<S>& other) {
    static_assert(std::is_base_of<T, S>::value, "type check");
    Reset();
    if (other.IsEmpty()) return;
    val_ = api_internal::GlobalizeReference(isolate, other.slot());
  }
  template <class S>
  V8_INLINE void Reset(Isolate* isolate, const PersistentBase<S>& other) {
    static_assert(std::is_base_of<T, S>::value, "type check");
    Reset();
    if (other.IsEmpty()) return;
    val_ = api_internal::GlobalizeReference(isolate, other.val_);
  }

  V8_INLINE Local<T> Get(Isolate* isolate) const {
    return Local<T>::New(isolate, *this);
  }
  V8_INLINE bool IsEmpty() const { return val_ == nullptr; }
  V8_INLINE void Empty() { val_ = nullptr; }

  template <class S>
  V8_INLINE bool operator==(const PersistentBase<S>& that) const {
    if (val_ == that.val_) return true;
    if (val_ == nullptr || that.val_ == nullptr) return false;
    return *val_ == *that.val_;
  }
  template <class S>
  V8_INLINE bool operator==(const Local<S>& that) const {
    const internal::Slot* b = that.slot();
    if (val_ == b) return true;
    if (val_ == nullptr || b == nullptr) return false;
    return *val_ == *b;
  }
  template <class S>
  V8_INLINE bool operator!=(const PersistentBase<S>& that) const {
    return !operator==(that);
  }
  template <class S>
  V8_INLINE bool operator!=(const Local<S>& that) const {
    return !operator==(that);
  }

  // Makes the handle weak: when the value is otherwise unreachable the
  // handle becomes empty and `callback` runs after the collection.
  template <typename P>
  V8_INLINE void SetWeak(P* parameter,
                         typename WeakCallbackInfo<P>::Callback callback,
                         WeakCallbackType type) {
    using Callback = void (*)(const WeakCallbackInfo<void>&);
    // Through void (*)(): the callback is called back with its own type.
    api_internal::MakeWeak(
        val_, parameter,
        reinterpret_cast<Callback>(reinterpret_cast<void (*)()>(callback)),
        type);
  }
  // Weak without a callback: the handle just becomes empty.
  V8_INLINE void SetWeak() { api_internal::MakeWeak(&val_); }
  template <typename P>
  V8_INLINE P* ClearWeak() {
    return reinterpret_cast<P*>(api_internal::ClearWeak(val_));
  }
  V8_INLINE void ClearWeak() { ClearWeak<void>(); }
  V8_INLINE void AnnotateStrongRetainer(const char* label) {
    api_internal::AnnotateStrongRetainer(val_, label);
  }
  V8_INLINE bool IsWeak() const {
    return val_ != nullptr && api_internal::IsWeak(val_);
  }
  V8_INLINE void SetWrapperClassId(uint16_t) {}

  PersistentBase(const PersistentBase& other) = delete;
  void operator=(const PersistentBase&) = delete;

  V8_INLINE internal::Slot* slot() const { return val_; }

 private:
  template <class F> friend class Local;
  template <class F> friend class Global;
  template <class F1, class F2> friend class Persistent;
  template <class F> friend class PersistentBase;

  V8_INLINE explicit PersistentBase(internal::Slot* val) : val_(val) {}

  internal::Slot* val_;
};

template <class T>
class NonCopyablePersistentTraits {
 public:
  using NonCopyablePersistent = Persistent<T, NonCopyablePersistentTraits<T>>;
  static const bool kResetInDestructor = false;
  template <class S, class M>
  V8_INLINE static void Copy(const Persistent<S, M>& source,
                             NonCopyablePersistent* dest) {
    static_assert(sizeof(S) < 0, "NonCopyablePersistentTraits::Copy is not instantiable");
  }
};

template <class T>
struct CopyablePersistentTraits {
  using CopyablePersistent = Persistent<T, CopyablePersistentTraits<T>>;
  static const bool kResetInDestructor = true;
  template <class S, class M>
  static V8_INLINE void Copy(const Persistent<S, M>& source,
                             CopyablePersistent* dest) {}
};

// A global handle whose owner resets it by hand (or through its traits).
template <class T, class M = NonCopyablePersistentTraits<T>>
class Persistent : public PersistentBase<T> {
 public:
  V8_INLINE Persistent() : PersistentBase<T>(nullptr) {}
  template <class S>
  V8_INLINE Persistent(Isolate* isolate, Local<S> that)
      : PersistentBase<T>(that.IsEmpty() ? nullptr
                                         : api_internal::GlobalizeReference(
                                               isolate, that.slot())) {
    static_assert(std::is_base_of<T, S>::value, "type check");
  }
  template <class S, class M2>
  V8_INLINE Persistent(Isolate* isolate, const Persistent<S, M2>& that)
      : PersistentBase<T>(that.IsEmpty() ? nullptr
                                         : api_internal::GlobalizeReference(
                                               isolate, that.slot())) {
    static_assert(std::is_base_of<T, S>::value, "type check");
  }
  V8_INLINE Persistent(const Persistent& that) : PersistentBase<T>(nullptr) {
    Copy(that);
  }
  template <class S, class M2>
  V8_INLINE Persistent(const Persistent<S, M2>& that)
      : PersistentBase<T>(nullptr) {
    Copy(that);
  }
  V8_INLINE Persistent& operator=(const Persistent& that) {
    Copy(that);
    return *this;
  }
  template <class S, class M2>
  V8_INLINE Persistent& operator=(const Persistent<S, M2>& that) {
    Copy(that);
    return *this;
  }
  V8_INLINE ~Persistent() {
    if (M::kResetInDestructor) this->Reset();
  }

  template <class S>
  V8_INLINE static Persistent<T>& Cast(const Persistent<S>& that) {
    return reinterpret_cast<Persistent<T>&>(const_cast<Persistent<S>&>(that));
  }
  template <class S>
  V8_INLINE Persistent<S>& As() const {
    return Persistent<S>::Cast(*this);
  }

 private:
  template <class S, class M2>
  V8_INLINE void Copy(const Persistent<S, M2>& that) {
    static_assert(std::is_base_of<T, S>::value, "type check");
    this->Reset();
    if (that.IsEmpty()) return;
    this->val_ = api_internal::CopyGlobalReference(that.slot());
    M::Copy(that, this);
  }
};

// A move-only global handle, reset when destroyed.
template <class T>
class Global : public PersistentBase<T> {
 public:
  V8_INLINE Global() : PersistentBase<T>(nullptr) {}
  template <class S>
  V8_INLINE Global(Isolate* isolate, Local<S> that)
      : PersistentBase<T>(that.IsEmpty() ? nullptr
                                         : api_internal::GlobalizeReference(
                                               isolate, that.slot())) {
    static_assert(std::is_base_of<T, S>::value, "type check");
  }
  template <class S>
  V8_INLINE Global(Isolate* isolate, const PersistentBase<S>& that)
      : PersistentBase<T>(that.IsEmpty() ? nullptr
                                         : api_internal::GlobalizeReference(
                                               isolate, that.slot())) {
    static_assert(std::is_base_of<T, S>::value, "type check");
  }
  V8_INLINE Global(Global&& other) : PersistentBase<T>(nullptr) {
    if (other.val_ != nullptr) {
      api_internal::MoveGlobalReference(&other.val_, &this->val_);
      other.val_ = nullptr;
    }
  }
  template <class S>
  V8_INLINE Global& operator=(Global<S>&& rhs) {
    static_assert(std::is_base_of<T, S>::value, "type check");
    if (this != reinterpret_cast<Global*>(&rhs)) {
      this->Reset();
      if (rhs.val_ != nullptr) {
        this->val_ = rhs.val_;
        api_internal::MoveGlobalReference(&rhs.val_, &this->val_);
        rhs.val_ = nullptr;
      }
    }
    return *this;
  }
  V8_INLINE ~Global() { this->Reset(); }

  Global(const Global&) = delete;
  void operator=(const Global&) = delete;

  V8_INLINE Global Pass() { return static_cast<Global&&>(*this); }
};

template <class T>
using UniquePersistent = Global<T>;

template <class T>
V8_INLINE Local<T> Local<T>::New(Isolate* isolate,
                                 const PersistentBase<T>& that) {
  return New(isolate, that.val_);
}

template <class T>
template <class S>
V8_INLINE bool Local<T>::operator==(const PersistentBase<S>& that) const {
  return that == *this;
}

}  // namespace v8

#endif  // INCLUDE_V8_PERSISTENT_HANDLE_H_
