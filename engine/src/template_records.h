// Shared by function.cc, template.cc and interceptor.cc: the records behind
// template handles, the classes of template instances, and the native
// entry points that run embedder callbacks.
#ifndef ENGINE_SRC_TEMPLATE_RECORDS_H_
#define ENGINE_SRC_TEMPLATE_RECORDS_H_

#include <js/Proxy.h>
#include <js/shadow/Object.h>

#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "api.h"

namespace v8 {
namespace internal {

struct FunctionTemplateRecord;
struct ObjectTemplateRecord;

// How an accessor made by SetAccessor / SetNativeDataProperty /
// SetLazyDataProperty behaves. Interned per isolate: a handful exist.
struct AccessorCallbacks {
  enum Kind : uint8_t { kAccessor, kNativeData, kLazyData };
  AccessorNameGetterCallback getter = nullptr;
  AccessorNameSetterCallback setter = nullptr;
  // The same callbacks in the older form that names properties by string.
  AccessorGetterCallback string_getter = nullptr;
  AccessorSetterCallback string_setter = nullptr;
  Kind kind = kAccessor;
  PropertyAttribute attributes = None;
  // From an AccessorSignature: receivers must be instances of it.
  FunctionTemplateRecord* receiver = nullptr;

  bool has_setter() const {
    return setter != nullptr || string_setter != nullptr;
  }
};

// A property every instance of a template gets.
struct TemplateProperty {
  enum Kind : uint8_t {
    kValue,         // a primitive
    kTemplate,      // a function or object template, instantiated
    kAccessor,      // native getter/setter (AccessorCallbacks)
    kAccessorPair,  // getter/setter function templates
    kIntrinsic,
  };
  Kind kind = kValue;
  bool is_private = false;  // name is a v8::Private object
  PropertyAttribute attributes = None;
  JS::Heap<JS::Value> name;
  JS::Heap<JS::Value> value;  // kValue; accessor data for kAccessor
  RecordHeader* tmpl = nullptr;
  FunctionTemplateRecord* getter = nullptr;
  FunctionTemplateRecord* setter = nullptr;
  const AccessorCallbacks* accessor = nullptr;
  Intrinsic intrinsic = kArrayPrototype;
};

struct TemplateRecord : RecordHeader {
  IsolateImpl* isolate = nullptr;
  std::vector<TemplateProperty> properties;
};

struct NamedInterceptor {
  GenericNamedPropertyGetterCallback getter = nullptr;
  GenericNamedPropertySetterCallback setter = nullptr;
  GenericNamedPropertyQueryCallback query = nullptr;
  GenericNamedPropertyDeleterCallback deleter = nullptr;
  GenericNamedPropertyEnumeratorCallback enumerator = nullptr;
  GenericNamedPropertyDefinerCallback definer = nullptr;
  GenericNamedPropertyDescriptorCallback descriptor = nullptr;
  JS::Heap<JS::Value> data;
  PropertyHandlerFlags flags = PropertyHandlerFlags::kNone;
};

struct IndexedInterceptor {
  IndexedPropertyGetterCallback getter = nullptr;
  IndexedPropertySetterCallback setter = nullptr;
  IndexedPropertyQueryCallback query = nullptr;
  IndexedPropertyDeleterCallback deleter = nullptr;
  IndexedPropertyEnumeratorCallback enumerator = nullptr;
  IndexedPropertyDefinerCallback definer = nullptr;
  IndexedPropertyDescriptorCallback descriptor = nullptr;
  JS::Heap<JS::Value> data;
  PropertyHandlerFlags flags = PropertyHandlerFlags::kNone;
};

struct ObjectTemplateRecord : TemplateRecord {
  FunctionTemplateRecord* constructor = nullptr;
  int internal_field_count = 0;
  bool immutable_proto = false;
  bool undetectable = false;
  FunctionCallback call_handler = nullptr;
  JS::Heap<JS::Value> call_data;
  std::unique_ptr<NamedInterceptor> named;
  std::unique_ptr<IndexedInterceptor> indexed;
  // The JSClass of instances, picked on first instantiation.
  const JSClass* instance_class = nullptr;

  bool has_interceptors() const { return named || indexed; }
};

struct FunctionTemplateRecord : TemplateRecord {
  FunctionCallback callback = nullptr;
  JS::Heap<JS::Value> data;
  FunctionTemplateRecord* signature = nullptr;
  int length = 0;
  ConstructorBehavior behavior = ConstructorBehavior::kAllow;
  bool remove_prototype = false;
  bool read_only_prototype = false;
  bool accept_any_receiver = true;
  JS::Heap<JS::Value> class_name;
  ObjectTemplateRecord* instance_template = nullptr;
  ObjectTemplateRecord* prototype_template = nullptr;
  FunctionTemplateRecord* parent = nullptr;
  FunctionTemplateRecord* prototype_provider = nullptr;

  bool constructible() const {
    return behavior == ConstructorBehavior::kAllow && !remove_prototype;
  }
};

// Signature and AccessorSignature.
struct SignatureRecord : RecordHeader {
  FunctionTemplateRecord* receiver = nullptr;
};

// Everything above, owned by the isolate for its whole life and traced
// as roots.
class TemplateState {
 public:
  explicit TemplateState(IsolateImpl* isolate);
  ~TemplateState();
  static TemplateState* Get(IsolateImpl* isolate);

  FunctionTemplateRecord* NewFunctionTemplate();
  ObjectTemplateRecord* NewObjectTemplate();
  SignatureRecord* NewSignature(RecordKind kind);
  const AccessorCallbacks* Intern(const AccessorCallbacks& callbacks);
  // The record Function::New uses for `callback` and `behavior`.
  FunctionTemplateRecord* CallbackRecord(FunctionCallback callback,
                                         ConstructorBehavior behavior);
  bool IsLive(const void* record) const { return live_.count(record) != 0; }
  // The id of "prototype", made once: instances look it up on their
  // constructor every time.
  JS::HandleId PrototypeId(JSContext* cx);

 private:
  void Trace(JSTracer* trc);

  IsolateImpl* isolate_;
  size_t tracer_id_ = 0;
  std::vector<std::unique_ptr<FunctionTemplateRecord>> functions_;
  std::vector<std::unique_ptr<ObjectTemplateRecord>> objects_;
  std::vector<std::unique_ptr<SignatureRecord>> signatures_;
  std::vector<std::unique_ptr<AccessorCallbacks>> accessors_;
  std::unordered_set<const void*> live_;
  // A pinned atom: never collected or moved, so not traced.
  jsid prototype_id_ = JS::PropertyKey::Void();
  std::map<std::pair<FunctionCallback, ConstructorBehavior>,
           FunctionTemplateRecord*>
      callback_records_;
};

// Handle values of records.
template <class T>
inline T* RecordFromHandle(const void* handle_target) {
  return static_cast<T*>(
      static_cast<RecordHeader*>(ValueOf(handle_target).toPrivate()));
}
template <class T>
inline Local<T> HandleForRecord(IsolateImpl* iso, RecordHeader* record) {
  return iso->NewLocal<T>(JS::PrivateValue(record));
}

// ---------------------------------------------------------------------------
// Template instances (template.cc).

// Slot 0 of every instance names its ObjectTemplateRecord; internal fields
// follow.
constexpr uint32_t kInstanceTemplateSlot = 0;
constexpr uint32_t kInstanceFirstField = 1;
// The most internal fields a template may ask for.
constexpr int kMaxInternalFields = 200;

bool IsInstanceClass(const JSClass* clasp);
// The template that made `obj` (instance, interceptor proxy, or context
// global made from a template), or null.
ObjectTemplateRecord* CreatingTemplate(JSObject* obj);
// Whether `obj` was made by `tmpl` or a template that inherits from it.
bool IsTemplateInstance(FunctionTemplateRecord* tmpl, JSObject* obj);
// The object that stores `obj`'s own properties: the target of an
// interceptor proxy, else `obj` itself.
JSObject* StorageOf(JSObject* obj);

// The function of `tmpl` in the current realm.
bool GetTemplateFunction(JSContext* cx, FunctionTemplateRecord* tmpl,
                         JS::MutableHandleObject out);
// A new instance of `tmpl`. With `construct_args`, the prototype comes from
// new.target; otherwise from `proto` (null: the constructor's prototype or
// Object.prototype).
bool NewTemplateInstance(JSContext* cx, ObjectTemplateRecord* tmpl,
                         const JS::CallArgs* construct_args,
                         JS::HandleObject proto, JS::MutableHandleObject out);
// The instance template of a function template (made on first use).
ObjectTemplateRecord* InstanceTemplateOf(FunctionTemplateRecord* tmpl);

// Runs the call-as-function handler of `tmpl` for a call of `holder`.
bool CallAsFunctionHandler(JSContext* cx, ObjectTemplateRecord* tmpl,
                           JS::HandleObject holder, const JS::CallArgs& args);

// ---------------------------------------------------------------------------
// Calling into the embedder (function.cc).

// The two reserved slots of our native functions, read on every call. In
// this SpiderMonkey they are the function's fixed slots 4 and 5;
// DirectFunctionSlots() checks that once, else the exported accessor is
// used.
constexpr uint32_t kFirstExtendedFixedSlot = 4;
extern bool g_direct_function_slots;
bool DirectFunctionSlots(JSContext* cx);
template <bool kDirect>
V8_INLINE const JS::Value& FunctionSlotOf(JSObject* fn, size_t which) {
  if (kDirect) {
    return reinterpret_cast<JS::shadow::Object*>(fn)
        ->fixedSlots()[kFirstExtendedFixedSlot + which];
  }
  return js::GetFunctionNativeReserved(fn, which);
}
V8_INLINE const JS::Value& FunctionSlot(JSObject* fn, size_t which) {
  return V8_LIKELY(g_direct_function_slots) ? FunctionSlotOf<true>(fn, which)
                                            : FunctionSlotOf<false>(fn, which);
}
// A HandleScope, inline: it brackets every call from a script into native
// code.
class V8_NODISCARD CallbackHandleScope {
 public:
  V8_INLINE explicit CallbackHandleScope(IsolateImpl* iso)
      : arena_(iso->arena()), mark_(arena_.Open()) {}
  V8_INLINE ~CallbackHandleScope() { arena_.Close(mark_); }
  CallbackHandleScope(const CallbackHandleScope&) = delete;
  CallbackHandleScope& operator=(const CallbackHandleScope&) = delete;

 private:
  HandleArena& arena_;
  HandleArena::Mark mark_;
};

// A native function whose reserved slots hold `slot0` and `slot1`; `name`
// may be void for an anonymous one. Null with an exception pending.
JSObject* NewNativeFunction(JSContext* cx, JSNative native, unsigned nargs,
                            unsigned flags, JS::HandleId name,
                            const JS::Value& slot0, const JS::Value& slot1);

// The JSNative behind every template function and Function::New function.
bool FunctionTrampoline(JSContext* cx, unsigned argc, JS::Value* vp);
// FunctionTrampoline, or a faster one for ordinary calls (no construct
// call, an object or sloppy receiver); chosen when the function is made.
JSNative TrampolineFor(JSContext* cx, const FunctionTemplateRecord* record);
// Runs a FunctionCallback the way the trampoline does, for callable
// instances; `this_obj` is the receiver (for construct calls, the new
// object).
bool InvokeFunctionCallback(JSContext* cx, IsolateImpl* iso,
                            FunctionCallback callback, const JS::Value& data,
                            const JS::CallArgs& args, JS::HandleObject this_obj,
                            JS::HandleObject holder);
// Throws TypeError "Illegal invocation".
bool ThrowIllegalInvocation(JSContext* cx);

// The proxy class and handler of objects with interceptors
// (interceptor.cc).
bool IsInterceptorProxy(const JSObject* obj);
ObjectTemplateRecord* InterceptorTemplateOf(const JSObject* proxy);
JSObject* NewInterceptorProxyFor(JSContext* cx, JS::HandleObject target,
                                 ObjectTemplateRecord* tmpl);

// JSPROP_* flags for V8 attributes.
inline unsigned ToJsAttributes(PropertyAttribute attributes) {
  unsigned flags = 0;
  if (!(attributes & DontEnum)) flags |= JSPROP_ENUMERATE;
  if (attributes & ReadOnly) flags |= JSPROP_READONLY;
  if (attributes & DontDelete) flags |= JSPROP_PERMANENT;
  return flags;
}

}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_TEMPLATE_RECORDS_H_
