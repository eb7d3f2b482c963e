// The base of every native object bound to a script object.
#ifndef SRC_BASE_OBJECT_H_
#define SRC_BASE_OBJECT_H_

#include <memory>
#include <type_traits>
#include <vector>

#include "memory_tracker.h"
#include "v8.h"

namespace vorn {

class Environment;
class IsolateData;
class Realm;
template <typename T, bool kIsWeak>
class BaseObjectPtrImpl;

namespace worker {
class TransferData;
}

// The 16-bit tag in internal field 0 that marks an object as ours.
inline constexpr uint16_t kVornEmbedderId = 0x90de;

class BaseObject : public MemoryRetainer {
 public:
  enum InternalFields { kEmbedderType, kSlot, kInternalFieldCount };

  // `object` needs at least kInternalFieldCount internal fields.
  BaseObject(Realm* realm, v8::Local<v8::Object> object);
  BaseObject(Environment* env, v8::Local<v8::Object> object);
  ~BaseObject() override;

  BaseObject() = delete;
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;

  // The script object; empty once it is gone.
  inline v8::Local<v8::Object> object() const;
  inline v8::Local<v8::Object> object(v8::Isolate* isolate) const;
  inline v8::Global<v8::Object>& persistent();

  inline Environment* env() const;
  inline Realm* realm() const;

  // The native object of a script object, or null when it has none or the
  // native object is gone.
  static inline BaseObject* FromJSObject(v8::Local<v8::Value> object);
  template <typename T>
  static inline T* FromJSObject(v8::Local<v8::Value> object);
  // As FromJSObject<T>, but null unless the native object really is a T:
  // for objects that come from scripts, which may hand in any binding's.
  template <typename T>
  static inline T* FromJSObjectChecked(v8::Local<v8::Value> object);

  // The native object dies with its script object (once no strong
  // BaseObjectPtr holds it).
  inline void MakeWeak();
  // The script object is held strongly again.
  inline void ClearWeak();
  inline bool IsWeakOrDetached() const;

  // The object is deleted when its last strong BaseObjectPtr is released;
  // requires at least one.
  inline void Detach();

  // The per-isolate template (two internal fields) that every native
  // class's template inherits.
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      IsolateData* isolate_data);
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);

  // A template whose instances can be made from native code only: its
  // constructor fills the two internal fields and the native object is
  // attached later.
  static v8::Local<v8::FunctionTemplate> MakeLazilyInitializedJSTemplate(
      IsolateData* isolate_data);
  static v8::Local<v8::FunctionTemplate> MakeLazilyInitializedJSTemplate(
      Environment* env);
  static void LazilyInitializedJSTemplateConstructor(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  // The cleanup hook every native object registers with its realm; a hook
  // with this function identifies a native object.
  static void DeleteMe(void* data);

  // MemoryRetainer
  v8::Local<v8::Object> WrappedObject() const override;
  bool IsRootNode() const override;

  virtual inline bool IsDoneInitializing() const;

  enum class TransferMode { kUntransferable, kTransferable, kCloneable };
  virtual TransferMode GetTransferMode() const;
  virtual std::unique_ptr<worker::TransferData> TransferForMessaging();
  virtual std::unique_ptr<worker::TransferData> CloneForMessaging() const;
  virtual v8::Maybe<std::vector<BaseObjectPtrImpl<BaseObject, false>>>
  NestedTransferables() const;
  virtual v8::Maybe<bool> FinalizeTransferRead(
      v8::Local<v8::Context> context, v8::ValueDeserializer* deserializer);

  // Objects that may stay alive at exit without being a leak.
  virtual inline bool IsNotIndicativeOfMemoryLeakAtExit() const;

  // Called when the script object was collected; deletes the native one.
  virtual inline void OnGCCollect();

  virtual inline bool is_snapshotable() const { return false; }

 private:
  // Reference counts shared with BaseObjectPtrs, which may outlive the
  // object (weak ones see `self` become null).
  struct PointerData {
    unsigned int strong_ptr_count = 0;
    unsigned int weak_ptr_count = 0;
    bool wants_weak_jsobj = false;
    bool is_detached = false;
    BaseObject* self = nullptr;
  };

  inline void increase_refcount();
  inline void decrease_refcount();
  inline bool has_pointer_data() const;
  inline PointerData* pointer_data();

  static inline void SetInternalFields(v8::Local<v8::Object> object,
                                       void* slot);
  static void WeakCallback(const v8::WeakCallbackInfo<BaseObject>& data);

  template <typename T, bool kIsWeak>
  friend class BaseObjectPtrImpl;
  friend class Realm;
  friend int GenDebugSymbols();

  v8::Global<v8::Object> persistent_handle_;
  PointerData* pointer_data_ = nullptr;
  Realm* realm_;
};

// The native object of a script object, or null when there is none.
template <typename T>
inline T* Unwrap(v8::Local<v8::Value> obj) {
  return BaseObject::FromJSObject<T>(obj);
}

// Unwraps `obj` into `ptr`, or returns `__VA_ARGS__` (silently, without an
// exception) when it has no native object.
#define ASSIGN_OR_RETURN_UNWRAP(ptr, obj, ...)                                \
  do {                                                                        \
    *ptr = static_cast<typename std::remove_reference<decltype(*ptr)>::type>( \
        BaseObject::FromJSObject(obj));                                       \
    if (*ptr == nullptr) return __VA_ARGS__;                                  \
  } while (0)

// Unwraps a script-supplied `obj` into `ptr`, checking its native kind.
// Anything that is not such an object throws ERR_INVALID_ARG_TYPE saying
// `what` it must be, and returns `__VA_ARGS__`.
#define ASSIGN_OR_THROW_UNWRAP_ARG(ptr, obj, what, ...)                       \
  do {                                                                        \
    *ptr = BaseObject::FromJSObjectChecked<typename std::remove_pointer<      \
        typename std::remove_reference<decltype(*ptr)>::type>::type>(obj);    \
    if (*ptr == nullptr) {                                                    \
      THROW_ERR_INVALID_ARG_TYPE(v8::Isolate::GetCurrent(),                   \
                                 "The argument must be %s", what);            \
      return __VA_ARGS__;                                                     \
    }                                                                         \
  } while (0)

// A reference-counting pointer to a BaseObject. The strong form keeps the
// script object alive (and a detached object until released); the weak form
// becomes empty once the object is gone.
template <typename T, bool kIsWeak>
class BaseObjectPtrImpl final {
 public:
  inline BaseObjectPtrImpl();
  inline ~BaseObjectPtrImpl();
  inline explicit BaseObjectPtrImpl(T* target);

  template <typename U, bool kW>
  inline BaseObjectPtrImpl(const BaseObjectPtrImpl<U, kW>& other);
  inline BaseObjectPtrImpl(const BaseObjectPtrImpl& other);
  template <typename U, bool kW>
  inline BaseObjectPtrImpl& operator=(const BaseObjectPtrImpl<U, kW>& other);
  inline BaseObjectPtrImpl& operator=(const BaseObjectPtrImpl& other);
  inline BaseObjectPtrImpl(BaseObjectPtrImpl&& other);
  inline BaseObjectPtrImpl& operator=(BaseObjectPtrImpl&& other);
  inline BaseObjectPtrImpl(std::nullptr_t);
  inline BaseObjectPtrImpl& operator=(std::nullptr_t);

  inline void reset(T* ptr = nullptr);
  inline T* get() const;
  inline T& operator*() const;
  inline T* operator->() const;
  inline operator bool() const;

  template <typename U, bool kW>
  inline bool operator==(const BaseObjectPtrImpl<U, kW>& other) const;
  template <typename U, bool kW>
  inline bool operator!=(const BaseObjectPtrImpl<U, kW>& other) const;

 private:
  union {
    BaseObject* target;                     // strong form
    BaseObject::PointerData* pointer_data;  // weak form
  } data_;

  inline BaseObject* get_base_object() const;
  inline BaseObject::PointerData* pointer_data() const;

  template <typename U, bool kW>
  friend class BaseObjectPtrImpl;
};

template <typename T>
using BaseObjectPtr = BaseObjectPtrImpl<T, false>;
template <typename T>
using BaseObjectWeakPtr = BaseObjectPtrImpl<T, true>;

// A new T(args...) held by a strong pointer.
template <typename T, typename... Args>
inline BaseObjectPtr<T> MakeBaseObject(Args&&... args);
// As MakeBaseObject, with the object detached: it dies with its last strong
// pointer, whatever happens to the script object.
template <typename T, typename... Args>
inline BaseObjectPtr<T> MakeDetachedBaseObject(Args&&... args);
// A weak pointer to a new T(args...); the object is weak.
template <typename T, typename... Args>
inline BaseObjectWeakPtr<T> MakeWeakBaseObject(Args&&... args);

}  // namespace vorn

#endif  // SRC_BASE_OBJECT_H_
