// Objects: properties by key and index, descriptors, key collection,
// prototypes, identity hashes, creation contexts, calls, and private keys.
#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/Conversions.h>
#include <js/MapAndSet.h>
#include <js/PropertyDescriptor.h>
#include <js/Proxy.h>
#include <js/String.h>
#include <js/Symbol.h>
#include <js/WeakMap.h>
#include <js/experimental/TypedData.h>
#include <js/friend/ErrorMessages.h>
#include <mozilla/Maybe.h>

#include <unordered_set>

#include <js/shadow/Object.h>
#include <js/shadow/String.h>

#include "api.h"
#include "object_util.h"
#include "template_records.h"

namespace v8 {
namespace internal {

// ---------------------------------------------------------------------------
// Shared helpers (declared in object_util.h)

AnyRealm::AnyRealm(IsolateImpl* iso, const char* api_name) {
  JSContext* cx = iso->cx();
  if (JS::GetCurrentRealmOrNull(cx) != nullptr) return;
  JSObject* global = iso->first_global();
  if (global == nullptr) Fatal(api_name, "No context has been created yet");
  realm_.emplace(cx, global);
}

bool IsContextGlobal(JSObject* global) {
  return global != nullptr && JS::GetClass(global) == GlobalClass() &&
         !JS::GetReservedSlot(global, kGlobalContextData).isUndefined();
}

std::u16string StringChars(JSContext* cx, JSString* str) {
  size_t length = JS_GetStringLength(str);
  std::u16string out(length, u'\0');
  if (length != 0 &&
      !JS_CopyStringChars(cx, mozilla::Range<char16_t>(out.data(), length),
                          str)) {
    Fatal("v8::String", "out of memory");
  }
  return out;
}

namespace {

[[noreturn]] void OutOfMemory(const char* api_name) {
  Fatal(api_name, "out of memory");
}

// An array index held as a string key (SpiderMonkey keeps indices above
// INT32_MAX as atoms).
bool StringKeyIndex(JSContext* cx, JSString* str, uint32_t* index) {
  size_t length = JS_GetStringLength(str);
  if (length == 0 || length > 10) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    char16_t c;
    if (!JS_GetStringCharAt(cx, str, i, &c)) return false;
    if (c < u'0' || c > u'9') return false;
    if (i == 0 && c == u'0' && length > 1) return false;
    value = value * 10 + (c - u'0');
  }
  if (value > 0xfffffffeu) return false;
  *index = static_cast<uint32_t>(value);
  return true;
}

bool IsIndexKey(JSContext* cx, jsid id) {
  if (id.isInt()) return true;
  uint32_t index;
  return id.isString() && StringKeyIndex(cx, id.toString(), &index);
}

bool IdOfIndex(JSContext* cx, uint32_t index, JS::MutableHandleId id) {
  if (index <= JS::PropertyKey::IntMax) {
    id.set(JS::PropertyKey::Int(static_cast<int32_t>(index)));
    return true;
  }
  return JS_IndexToId(cx, index, id);
}

// Objects with interceptors are proxies over an ordinary object that holds
// their real properties; lookups that skip interceptors read that one.
JSObject* RealHolder(JSObject* obj) {
  return IsInterceptorProxy(obj) ? js::GetProxyTargetObject(obj) : obj;
}

// [[GetPrototypeOf]], with objects with interceptors answering for their
// holder (whose prototype is the one their template gave them).
bool PrototypeOf(JSContext* cx, JS::HandleObject obj,
                 JS::MutableHandleObject proto) {
  JS::RootedObject holder(cx, RealHolder(obj));
  return JS_GetPrototype(cx, holder, proto);
}

PropertyAttribute AttributesOf(const JS::PropertyDescriptor& desc) {
  int attrs = None;
  if (desc.isDataDescriptor() && desc.hasWritable() && !desc.writable()) {
    attrs |= ReadOnly;
  }
  if (desc.hasEnumerable() && !desc.enumerable()) attrs |= DontEnum;
  if (desc.hasConfigurable() && !desc.configurable()) attrs |= DontDelete;
  return static_cast<PropertyAttribute>(attrs);
}

// Per-isolate state of this file. SpiderMonkey allows one live isolate per
// thread, so the state hangs off the thread.
struct ObjectState {
  IsolateImpl* isolate = nullptr;
  size_t tracer_id = 0;
  // Object -> identity hash; weak in its keys so objects can still die.
  JS::Heap<JSObject*> identity_map;
  uint32_t next_hash = 0;
  // Privates handed out by Private::ForApi, by name.
  std::unordered_map<std::u16string, JS::Heap<JSObject*>> api_privates;
  // Set of the symbols behind every private, so reflection can leave them out.
  JS::Heap<JSObject*> private_symbols;

  void Trace(JSTracer* trc) {
    if (identity_map) JS::TraceEdge(trc, &identity_map, "identity hash map");
    if (private_symbols) {
      JS::TraceEdge(trc, &private_symbols, "private symbols");
    }
    for (auto& entry : api_privates) {
      JS::TraceEdge(trc, &entry.second, "api private");
    }
  }
};

thread_local ObjectState* t_state = nullptr;

ObjectState* StateFor(IsolateImpl* iso) {
  if (t_state != nullptr && t_state->isolate == iso) return t_state;
  if (t_state != nullptr) {
    Fatal("v8::Object", "object state belongs to another isolate");
  }
  ObjectState* state = new ObjectState();
  state->isolate = iso;
  // Hashes start at an address-derived point so they do not look like small
  // counters that an embedder might rely on.
  state->next_hash =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state) >> 4) *
      2654435761u;
  state->tracer_id =
      iso->AddRootTracer([state](JSTracer* trc) { state->Trace(trc); });
  iso->dispose_hooks.push_back([iso, state]() {
    iso->RemoveRootTracer(state->tracer_id);
    if (t_state == state) t_state = nullptr;
    delete state;
  });
  t_state = state;
  return state;
}

// A private is an object holding a unique symbol, which scripts get as the
// private's value and use as a property key. Values live in a symbol-keyed,
// non-enumerable own property where the object takes one, else (proxies,
// objects that are frozen or not extensible) in the private's weak map.
constexpr uint32_t kPrivateNameSlot = 0;
constexpr uint32_t kPrivateMapSlot = 1;
constexpr uint32_t kPrivateSymbolSlot = 2;

const JSClass kPrivateClass = {"Private", JSCLASS_HAS_RESERVED_SLOTS(3),
                               nullptr,   nullptr,
                               nullptr,   nullptr};

JSObject* PrivateMap(JSContext* cx, JS::HandleObject priv, bool create) {
  const JS::Value& slot = JS::GetReservedSlot(priv, kPrivateMapSlot);
  if (slot.isObject()) return &slot.toObject();
  if (!create) return nullptr;
  JSObject* map = JS::NewWeakMapObject(cx);
  if (map == nullptr) OutOfMemory("v8::Object::SetPrivate()");
  JS::SetReservedSlot(priv, kPrivateMapSlot, JS::ObjectValue(*map));
  return map;
}

}  // namespace

const JSClass* PrivateClass() { return &kPrivateClass; }

JS::Value PrivateSymbolValue(JSObject* priv) {
  return JS::GetReservedSlot(priv, kPrivateSymbolSlot);
}

bool IsPrivateSymbol(JSContext* cx, JS::Symbol* symbol) {
  if (t_state == nullptr || !t_state->private_symbols) return false;
  JS::RootedObject set(cx, t_state->private_symbols);
  JS::RootedValue key(cx, JS::SymbolValue(symbol));
  bool has = false;
  if (!JS::SetHas(cx, set, key, &has)) {
    Fatal("v8::Private", "out of memory");
  }
  return has;
}

// Key collection shared by GetPropertyNames and GetOwnPropertyNames.
namespace {

bool WantsKey(JSContext* cx, jsid id, PropertyFilter filter,
              IndexFilter index_filter) {
  if (id.isSymbol()) {
    return (filter & SKIP_SYMBOLS) == 0 && !IsPrivateSymbol(cx, id.toSymbol());
  }
  if (filter & SKIP_STRINGS) return false;
  if (index_filter == IndexFilter::kSkipIndices && IsIndexKey(cx, id)) {
    return false;
  }
  return true;
}

// Applies the attribute part of `filter` to an own property of `holder`.
// Sets *keep; false on a throw (a proxy's getOwnPropertyDescriptor trap).
bool PassesAttributes(JSContext* cx, JS::HandleObject holder, JS::HandleId id,
                      PropertyFilter filter, bool* keep) {
  *keep = true;
  if ((filter & (ONLY_WRITABLE | ONLY_ENUMERABLE | ONLY_CONFIGURABLE)) == 0) {
    return true;
  }
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (!JS_GetOwnPropertyDescriptorById(cx, holder, id, &desc)) return false;
  if (desc.isNothing()) {
    *keep = false;
    return true;
  }
  const JS::PropertyDescriptor& d = *desc;
  if ((filter & ONLY_ENUMERABLE) && !(d.hasEnumerable() && d.enumerable())) {
    *keep = false;
  }
  if ((filter & ONLY_CONFIGURABLE) &&
      !(d.hasConfigurable() && d.configurable())) {
    *keep = false;
  }
  // Accessors count as writable, as V8 keeps no read-only bit on them.
  if ((filter & ONLY_WRITABLE) && d.isDataDescriptor() && d.hasWritable() &&
      !d.writable()) {
    *keep = false;
  }
  return true;
}

// Below this length a typed array's keys are cheap enough to collect.
constexpr size_t kIndexOnlyCheckLength = 4096;

// Makes an empty view of `target`'s kind over a fresh buffer, with
// `target`'s prototype.
JSObject* EmptyViewLike(JSContext* cx, JS::HandleObject target) {
  JS::RootedObject buffer(cx, JS::NewArrayBuffer(cx, 0));
  if (buffer == nullptr) return nullptr;
  JS::RootedObject view(cx);
  switch (JS_GetArrayBufferViewType(target)) {
#define VORN_EMPTY_VIEW(Name, Type)                               \
  case js::Scalar::Type:                                          \
    view = JS_New##Name##ArrayWithBuffer(cx, buffer, 0, 0);       \
    break;
    VORN_EMPTY_VIEW(Int8, Int8)
    VORN_EMPTY_VIEW(Uint8, Uint8)
    VORN_EMPTY_VIEW(Uint8Clamped, Uint8Clamped)
    VORN_EMPTY_VIEW(Int16, Int16)
    VORN_EMPTY_VIEW(Uint16, Uint16)
    VORN_EMPTY_VIEW(Int32, Int32)
    VORN_EMPTY_VIEW(Uint32, Uint32)
    VORN_EMPTY_VIEW(Float32, Float32)
    VORN_EMPTY_VIEW(Float64, Float64)
    VORN_EMPTY_VIEW(BigInt64, BigInt64)
    VORN_EMPTY_VIEW(BigUint64, BigUint64)
#undef VORN_EMPTY_VIEW
    default:
      return nullptr;
  }
  if (view == nullptr) return nullptr;
  JS::RootedObject proto(cx), view_proto(cx);
  if (!JS_GetPrototype(cx, target, &proto) ||
      !JS_GetPrototype(cx, view, &view_proto)) {
    return nullptr;
  }
  if (proto != view_proto && !JS_SetPrototype(cx, view, proto)) return nullptr;
  return view;
}

// The engine lists every index of a typed array before its other keys, so
// asking a large one for its non-index keys would walk all its elements.
// Objects that share a shape share their property keys: when `obj` has the
// shape of a fresh empty view of its kind and prototype, it has no key but
// its indices. Sets `*index_only`; a false answer just means "look".
bool HasOnlyIndexKeys(JSContext* cx, JS::HandleObject obj, bool* index_only) {
  *index_only = false;
  if (!JS_IsTypedArrayObject(obj) ||
      JS_GetTypedArrayLength(obj) < kIndexOnlyCheckLength) {
    return true;
  }
  JS::RootedObject empty(cx, EmptyViewLike(cx, obj));
  if (empty == nullptr) {
    // The answer stays "look": the full walk gives the right keys anyway.
    JS_ClearPendingException(cx);
    return true;
  }
  *index_only = reinterpret_cast<JS::shadow::Object*>(obj.get())->shape ==
                reinterpret_cast<JS::shadow::Object*>(empty.get())->shape;
  return true;
}

bool CollectOwnKeys(JSContext* cx, JS::HandleObject obj, PropertyFilter filter,
                    IndexFilter index_filter, JS::MutableHandleIdVector out) {
  if ((filter & SKIP_STRINGS) && (filter & SKIP_SYMBOLS)) return true;
  unsigned flags = JSITER_OWNONLY;
  if ((filter & ONLY_ENUMERABLE) == 0) flags |= JSITER_HIDDEN;
  if ((filter & SKIP_SYMBOLS) == 0) flags |= JSITER_SYMBOLS;
  if (filter & SKIP_STRINGS) flags |= JSITER_SYMBOLSONLY;
  if (index_filter == IndexFilter::kSkipIndices) {
    bool index_only;
    if (!HasOnlyIndexKeys(cx, obj, &index_only)) return false;
    if (index_only) return true;
  }
  JS::RootedIdVector keys(cx);
  if (!js::GetPropertyKeys(cx, obj, flags, &keys)) return false;
  // Enumerability is already applied by the flags.
  PropertyFilter attr_filter =
      static_cast<PropertyFilter>(filter & (ONLY_WRITABLE | ONLY_CONFIGURABLE));
  JS::RootedId id(cx);
  for (size_t i = 0; i < keys.length(); ++i) {
    id = keys[i];
    if (!WantsKey(cx, id, filter, index_filter)) continue;
    bool keep;
    if (!PassesAttributes(cx, obj, id, attr_filter, &keep)) return false;
    if (keep && !out.append(id)) return false;
  }
  return true;
}

// Walks the prototype chain as for-in does: a key seen on an object shadows
// the same key further up, even when the nearer one is filtered out.
bool CollectChainKeys(JSContext* cx, JS::HandleObject start,
                      PropertyFilter filter, IndexFilter index_filter,
                      JS::MutableHandleIdVector out) {
  // Property keys are atoms, symbols or ints; atoms and symbols never move,
  // and the vectors below keep them alive.
  std::unordered_set<uint64_t> seen;
  JS::RootedObject current(cx, start);
  JS::RootedIdVector keys(cx);
  JS::RootedId id(cx);
  while (current != nullptr) {
    keys.clear();
    if (!js::GetPropertyKeys(cx, current,
                             JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS,
                             &keys)) {
      return false;
    }
    for (size_t i = 0; i < keys.length(); ++i) {
      id = keys[i];
      if (!seen.insert(id.get().asRawBits()).second) continue;
      if (!WantsKey(cx, id, filter, index_filter)) continue;
      bool keep;
      if (!PassesAttributes(cx, current, id, filter, &keep)) return false;
      if (keep && !out.append(id)) return false;
    }
    if (!PrototypeOf(cx, current, &current)) return false;
  }
  return true;
}

bool KeyToValue(JSContext* cx, jsid raw_id, KeyConversionMode conversion,
                JS::MutableHandleValue out) {
  JS::RootedId id(cx, raw_id);
  if (id.isSymbol()) {
    out.setSymbol(id.toSymbol());
    return true;
  }
  bool keep_numbers = conversion == KeyConversionMode::kKeepNumbers;
  if (id.isInt()) {
    if (keep_numbers) {
      out.setInt32(id.toInt());
      return true;
    }
    JS::RootedValue number(cx, JS::Int32Value(id.toInt()));
    JSString* str = JS::ToString(cx, number);
    if (str == nullptr) return false;
    out.setString(str);
    return true;
  }
  uint32_t index;
  if (keep_numbers && StringKeyIndex(cx, id.toString(), &index)) {
    out.setNumber(index);
    return true;
  }
  out.setString(id.toString());
  return true;
}

MaybeLocal<Array> KeysToArray(IsolateImpl* iso, JS::HandleIdVector keys,
                              KeyConversionMode conversion) {
  JSContext* cx = iso->cx();
  JS::RootedValueVector values(cx);
  if (!values.resize(keys.length()))
    OutOfMemory("v8::Object::GetPropertyNames()");
  for (size_t i = 0; i < keys.length(); ++i) {
    if (!KeyToValue(cx, keys[i], conversion, values[i])) {
      iso->ReportFailure();
      return MaybeLocal<Array>();
    }
  }
  JSObject* array = JS::NewArrayObject(cx, values);
  if (array == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Array>();
  }
  return iso->NewLocal<Array>(array);
}

// The property lookup behind the GetRealNamedProperty* family: walks the
// chain from `start`, reading real properties without interceptors. A
// proxy in the chain answers through its traps, as it would in V8.
enum class RealLookup { kValue, kAttributes };

// Returns false on a throw; *found tells whether anything answered.
bool LookupReal(JSContext* cx, JS::HandleObject receiver,
                JS::HandleObject start, JS::HandleId id, RealLookup what,
                bool* found, JS::MutableHandleValue value,
                PropertyAttribute* attributes) {
  *found = false;
  JS::RootedObject current(cx, start);
  JS::RootedObject holder(cx);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  while (current != nullptr) {
    if (js::IsScriptedProxy(current)) {
      *found = true;
      if (what == RealLookup::kValue) {
        JS::RootedValue receiver_value(cx, JS::ObjectValue(*receiver));
        return JS_ForwardGetPropertyTo(cx, current, id, receiver_value, value);
      }
      if (!JS_GetOwnPropertyDescriptorById(cx, current, id, &desc)) {
        return false;
      }
      *attributes = desc.isSome() ? AttributesOf(*desc) : None;
      return true;
    }
    holder = RealHolder(current);
    if (!JS_GetOwnPropertyDescriptorById(cx, holder, id, &desc)) return false;
    if (desc.isSome()) {
      *found = true;
      if (what == RealLookup::kAttributes) {
        *attributes = AttributesOf(*desc);
        return true;
      }
      if (desc->isAccessorDescriptor()) {
        JSObject* getter = desc->hasGetter() ? desc->getter() : nullptr;
        if (getter == nullptr) {
          value.setUndefined();
          return true;
        }
        JS::RootedValue fun(cx, JS::ObjectValue(*getter));
        JS::RootedValue this_value(cx, JS::ObjectValue(*receiver));
        return JS::Call(cx, this_value, fun, JS::HandleValueArray::empty(),
                        value);
      }
      value.set(desc->hasValue() ? desc->value() : JS::UndefinedValue());
      return true;
    }
    if (!PrototypeOf(cx, current, &current)) return false;
  }
  return true;
}

MaybeLocal<Value> RealNamedProperty(Local<Context> context, JSObject* self,
                                    Local<Name> key, bool skip_own) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedObject obj(cx, self);
  JS::RootedValue key_value(cx, ValueOf(key));
  JS::RootedId id(cx);
  if (!JS_ValueToId(cx, key_value, &id)) {
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  JS::RootedObject start(cx, obj);
  if (skip_own) {
    start = nullptr;
    if (!js::IsScriptedProxy(obj) && !PrototypeOf(cx, obj, &start)) {
      iso->ReportFailure();
      return MaybeLocal<Value>();
    }
  }
  bool found;
  JS::RootedValue value(cx);
  PropertyAttribute unused;
  if (!LookupReal(cx, obj, start, id, RealLookup::kValue, &found, &value,
                  &unused)) {
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  if (!found) return MaybeLocal<Value>();
  return iso->NewLocal<Value>(value);
}

Maybe<PropertyAttribute> RealNamedAttributes(Local<Context> context,
                                             JSObject* self, Local<Name> key,
                                             bool skip_own) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedObject obj(cx, self);
  JS::RootedValue key_value(cx, ValueOf(key));
  JS::RootedId id(cx);
  if (!JS_ValueToId(cx, key_value, &id)) {
    iso->ReportFailure();
    return Nothing<PropertyAttribute>();
  }
  JS::RootedObject start(cx, obj);
  if (skip_own) {
    start = nullptr;
    if (!js::IsScriptedProxy(obj) && !PrototypeOf(cx, obj, &start)) {
      iso->ReportFailure();
      return Nothing<PropertyAttribute>();
    }
  }
  bool found;
  JS::RootedValue unused(cx);
  PropertyAttribute attributes = None;
  if (!LookupReal(cx, obj, start, id, RealLookup::kAttributes, &found, &unused,
                  &attributes)) {
    iso->ReportFailure();
    return Nothing<PropertyAttribute>();
  }
  if (!found) return Nothing<PropertyAttribute>();
  return Just(attributes);
}

// Object.prototype.toString's tag, computed here so that scripts replacing
// the built-in cannot change what embedders see.
// IsArray as the language defines it: proxies answer for their target, and
// a revoked proxy throws.
bool IsArrayValue(JSContext* cx, JS::HandleObject obj, bool* is_array) {
  JS::RootedObject current(cx, obj);
  while (js::IsScriptedProxy(current)) {
    JSObject* target = js::GetProxyTargetObject(current);
    if (target == nullptr) {
      JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr,
                                JSMSG_PROXY_REVOKED);
      return false;
    }
    current = target;
  }
  return JS::IsArrayObject(cx, current, is_array);
}

bool BuiltinTag(JSContext* cx, JS::HandleObject obj, const char** tag) {
  bool is_array;
  if (!IsArrayValue(cx, obj, &is_array)) return false;
  if (is_array) {
    *tag = "Array";
    return true;
  }
  js::ESClass cls;
  if (!JS::GetBuiltinClass(cx, obj, &cls)) return false;
  static const struct {
    js::ESClass cls;
    const char* tag;
  } kTags[] = {
      {js::ESClass::Arguments, "Arguments"}, {js::ESClass::Error, "Error"},
      {js::ESClass::Boolean, "Boolean"},     {js::ESClass::Number, "Number"},
      {js::ESClass::String, "String"},       {js::ESClass::Date, "Date"},
      {js::ESClass::RegExp, "RegExp"},
  };
  for (const auto& entry : kTags) {
    if (entry.cls == cls) {
      *tag = entry.tag;
      return true;
    }
  }
  *tag = JS::IsCallable(obj) ? "Function" : "Object";
  return true;
}

// An own data property of `obj` read without running any script; undefined
// for accessors and for proxies.
JS::Value OwnDataProperty(JSContext* cx, JS::HandleObject proxy_or_object,
                          JS::HandleId id) {
  JS::RootedObject obj(cx, RealHolder(proxy_or_object));
  if (js::IsProxy(obj)) return JS::UndefinedValue();
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (!JS_GetOwnPropertyDescriptorById(cx, obj, id, &desc)) {
    JS_ClearPendingException(cx);
    return JS::UndefinedValue();
  }
  if (desc.isNothing() || !desc->hasValue()) return JS::UndefinedValue();
  return desc->value();
}

JSString* FunctionName(JSObject* fun_obj) {
  if (!JS_ObjectIsFunction(fun_obj)) return nullptr;
  JSString* name = JS_GetFunctionDisplayId(JS_GetObjectFunction(fun_obj));
  if (name == nullptr || JS_GetStringLength(name) == 0) return nullptr;
  return name;
}

bool IsNamed(JSContext* cx, JSString* str, const char* ascii) {
  bool match = false;
  return JS_StringEqualsAscii(cx, str, ascii, &match) && match;
}

}  // namespace
}  // namespace internal

using internal::ContextScope;
using internal::IsolateImpl;
using internal::ObjectOf;
using internal::ValueOf;

// ---------------------------------------------------------------------------
// PropertyDescriptor

struct PropertyDescriptor::PrivateData {
  explicit PrivateData(JSContext* cx) : value(cx), get(cx), set(cx) {}
  JS::PersistentRooted<JS::Value> value;
  JS::PersistentRooted<JS::Value> get;
  JS::PersistentRooted<JS::Value> set;
  bool has_value = false;
  bool has_get = false;
  bool has_set = false;
  bool has_writable = false;
  bool writable = false;
  bool has_enumerable = false;
  bool enumerable = false;
  bool has_configurable = false;
  bool configurable = false;
};

PropertyDescriptor::PropertyDescriptor()
    : private_(new PrivateData(internal::CurrentCx())) {}

PropertyDescriptor::PropertyDescriptor(Local<Value> value)
    : private_(new PrivateData(internal::CurrentCx())) {
  if (!value.IsEmpty()) {
    private_->value = ValueOf(value);
    private_->has_value = true;
  }
}

PropertyDescriptor::PropertyDescriptor(Local<Value> value, bool writable)
    : PropertyDescriptor(value) {
  private_->has_writable = true;
  private_->writable = writable;
}

PropertyDescriptor::PropertyDescriptor(Local<Value> get, Local<Value> set)
    : private_(new PrivateData(internal::CurrentCx())) {
  if (!get.IsEmpty()) {
    private_->get = ValueOf(get);
    private_->has_get = true;
  }
  if (!set.IsEmpty()) {
    private_->set = ValueOf(set);
    private_->has_set = true;
  }
}

PropertyDescriptor::~PropertyDescriptor() { delete private_; }

Local<Value> PropertyDescriptor::value() const {
  if (!private_->has_value) return Local<Value>();
  return internal::CurrentIsolate()->NewLocal<Value>(private_->value.get());
}
bool PropertyDescriptor::has_value() const { return private_->has_value; }
Local<Value> PropertyDescriptor::get() const {
  if (!private_->has_get) return Local<Value>();
  return internal::CurrentIsolate()->NewLocal<Value>(private_->get.get());
}
bool PropertyDescriptor::has_get() const { return private_->has_get; }
Local<Value> PropertyDescriptor::set() const {
  if (!private_->has_set) return Local<Value>();
  return internal::CurrentIsolate()->NewLocal<Value>(private_->set.get());
}
bool PropertyDescriptor::has_set() const { return private_->has_set; }
void PropertyDescriptor::set_enumerable(bool enumerable) {
  private_->has_enumerable = true;
  private_->enumerable = enumerable;
}
bool PropertyDescriptor::enumerable() const { return private_->enumerable; }
bool PropertyDescriptor::has_enumerable() const {
  return private_->has_enumerable;
}
void PropertyDescriptor::set_configurable(bool configurable) {
  private_->has_configurable = true;
  private_->configurable = configurable;
}
bool PropertyDescriptor::configurable() const { return private_->configurable; }
bool PropertyDescriptor::has_configurable() const {
  return private_->has_configurable;
}
bool PropertyDescriptor::writable() const { return private_->writable; }
bool PropertyDescriptor::has_writable() const { return private_->has_writable; }

// ---------------------------------------------------------------------------
// Properties by key and by index

namespace {

// The common prologue of keyed methods: realm, receiver, key.
struct KeyedCall {
  KeyedCall(Local<Context> context, const Object* self)
      : scope(context),
        iso(scope.isolate()),
        cx(scope.cx()),
        obj(cx, ObjectOf(self)),
        id(cx) {}

  bool SetKey(Local<Value> key) {
    JS::Value v = key.IsEmpty() ? JS::UndefinedValue() : ValueOf(key);
    if (FastAtomKey(v)) return true;
    JS::RootedValue key_value(cx, v);
    return JS_ValueToId(cx, key_value, &id);
  }

  // Interned names are the usual keys from native code; an atom that does
  // not start with a digit cannot be an index, so it is a key as it is.
  bool FastAtomKey(const JS::Value& v) {
    if (!v.isString()) return false;
    const JS::shadow::String* s = JS::shadow::AsShadowString(v.toString());
    if (!(s->flags() & JS::shadow::String::ATOM_BIT)) return false;
    if (s->length() > 0) {
      char16_t first = s->hasLatin1Chars() ? s->latin1LinearChars()[0]
                                           : s->twoByteLinearChars()[0];
      if (first >= '0' && first <= '9') return false;
    }
    id = JS::PropertyKey::NonIntAtom(v.toString());
    return true;
  }
  bool SetIndex(uint32_t index) { return internal::IdOfIndex(cx, index, &id); }

  template <class T>
  Maybe<T> Fail() {
    iso->ReportFailure();
    return Nothing<T>();
  }
  template <class T>
  MaybeLocal<T> FailLocal() {
    iso->ReportFailure();
    return MaybeLocal<T>();
  }

  ContextScope scope;
  IsolateImpl* iso;
  JSContext* cx;
  JS::RootedObject obj;
  JS::RootedId id;
};

JS::Value ValueOrUndefined(Local<Value> value) {
  return value.IsEmpty() ? JS::UndefinedValue() : ValueOf(value);
}

Maybe<bool> SetById(KeyedCall& call, Local<Value> value) {
  JS::RootedValue v(call.cx, ValueOrUndefined(value));
  if (!JS_SetPropertyById(call.cx, call.obj, call.id, v)) {
    return call.Fail<bool>();
  }
  // V8 reports success even when a sloppy-mode store was refused.
  return Just(true);
}

Maybe<bool> DefineById(KeyedCall& call,
                       JS::Handle<JS::PropertyDescriptor> desc) {
  JS::ObjectOpResult result;
  if (!JS_DefinePropertyById(call.cx, call.obj, call.id, desc, result)) {
    return call.Fail<bool>();
  }
  return Just(result.ok());
}

Maybe<bool> CreateDataById(KeyedCall& call, Local<Value> value) {
  JS::Rooted<JS::PropertyDescriptor> desc(
      call.cx,
      JS::PropertyDescriptor::Data(ValueOrUndefined(value),
                                   {JS::PropertyAttribute::Configurable,
                                    JS::PropertyAttribute::Enumerable,
                                    JS::PropertyAttribute::Writable}));
  return DefineById(call, desc);
}

MaybeLocal<Value> GetById(KeyedCall& call) {
  // The value goes straight into the handle the caller gets.
  internal::Slot* out = call.iso->NewHandle(JS::UndefinedValue());
  if (!JS_GetPropertyById(
          call.cx, call.obj, call.id,
          JS::MutableHandleValue::fromMarkedLocation(&internal::ValueAt(out)))) {
    return call.FailLocal<Value>();
  }
  return Local<Value>::FromSlot(out);
}

Maybe<bool> HasById(KeyedCall& call) {
  bool found;
  if (!JS_HasPropertyById(call.cx, call.obj, call.id, &found)) {
    return call.Fail<bool>();
  }
  return Just(found);
}

Maybe<bool> DeleteById(KeyedCall& call) {
  JS::ObjectOpResult result;
  if (!JS_DeletePropertyById(call.cx, call.obj, call.id, result)) {
    return call.Fail<bool>();
  }
  return Just(result.ok());
}

Maybe<bool> HasOwnById(KeyedCall& call) {
  bool found;
  if (!JS_HasOwnPropertyById(call.cx, call.obj, call.id, &found)) {
    return call.Fail<bool>();
  }
  return Just(found);
}

// Own properties only, without interceptors; proxies have none.
Maybe<bool> HasRealById(KeyedCall& call) {
  if (js::IsScriptedProxy(call.obj)) return Just(false);
  JS::RootedObject holder(call.cx, internal::RealHolder(call.obj));
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(call.cx);
  if (!JS_GetOwnPropertyDescriptorById(call.cx, holder, call.id, &desc)) {
    return call.Fail<bool>();
  }
  return Just(desc.isSome());
}

}  // namespace

Maybe<bool> Object::Set(Local<Context> context, Local<Value> key,
                        Local<Value> value) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.Fail<bool>();
  return SetById(call, value);
}

Maybe<bool> Object::Set(Local<Context> context, uint32_t index,
                        Local<Value> value) {
  KeyedCall call(context, this);
  if (!call.SetIndex(index)) return call.Fail<bool>();
  return SetById(call, value);
}

Maybe<bool> Object::CreateDataProperty(Local<Context> context, Local<Name> key,
                                       Local<Value> value) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.Fail<bool>();
  return CreateDataById(call, value);
}

Maybe<bool> Object::CreateDataProperty(Local<Context> context, uint32_t index,
                                       Local<Value> value) {
  KeyedCall call(context, this);
  if (!call.SetIndex(index)) return call.Fail<bool>();
  return CreateDataById(call, value);
}

Maybe<bool> Object::DefineOwnProperty(Local<Context> context, Local<Name> key,
                                      Local<Value> value,
                                      PropertyAttribute attributes) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.Fail<bool>();
  JS::PropertyAttributes attrs;
  if (!(attributes & DontDelete)) attrs += JS::PropertyAttribute::Configurable;
  if (!(attributes & DontEnum)) attrs += JS::PropertyAttribute::Enumerable;
  if (!(attributes & ReadOnly)) attrs += JS::PropertyAttribute::Writable;
  JS::Rooted<JS::PropertyDescriptor> desc(
      call.cx, JS::PropertyDescriptor::Data(ValueOrUndefined(value), attrs));
  return DefineById(call, desc);
}

Maybe<bool> Object::DefineProperty(Local<Context> context, Local<Name> key,
                                   PropertyDescriptor& descriptor) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.Fail<bool>();
  PropertyDescriptor::PrivateData* d = descriptor.get_private();
  JS::Rooted<JS::PropertyDescriptor> desc(call.cx,
                                          JS::PropertyDescriptor::Empty());
  if (d->has_value) desc.setValue(d->value);
  if (d->has_writable) desc.setWritable(d->writable);
  struct Accessor {
    bool has;
    const JS::Value& value;
    const char* field;
  };
  for (const Accessor& a : {Accessor{d->has_get, d->get.get(), "get"},
                            Accessor{d->has_set, d->set.get(), "set"}}) {
    if (!a.has) continue;
    if (!a.value.isUndefined() &&
        !(a.value.isObject() && JS::IsCallable(&a.value.toObject()))) {
      JS_ReportErrorNumberASCII(call.cx, js::GetErrorMessage, nullptr,
                                JSMSG_BAD_GET_SET_FIELD, a.field);
      return call.Fail<bool>();
    }
    JSObject* fun = a.value.isObject() ? &a.value.toObject() : nullptr;
    if (a.field[0] == 'g') {
      desc.setGetter(fun);
    } else {
      desc.setSetter(fun);
    }
  }
  if (d->has_enumerable) desc.setEnumerable(d->enumerable);
  if (d->has_configurable) desc.setConfigurable(d->configurable);
  return DefineById(call, desc);
}

MaybeLocal<Value> Object::Get(Local<Context> context, Local<Value> key) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.FailLocal<Value>();
  return GetById(call);
}

MaybeLocal<Value> Object::Get(Local<Context> context, uint32_t index) {
  if (V8_LIKELY(index <= JS::PropertyKey::IntMax)) {
    // Native code reads its callbacks this way on every event. A small
    // index is a key that holds no GC thing, and this handle's own slot is
    // the rooted receiver: no rooted key or receiver is made for the get.
    ContextScope scope(context);
    JSContext* cx = scope.cx();
    JS::RootedObject obj(cx, ObjectOf(this));
    const JS::PropertyKey id = JS::PropertyKey::Int(static_cast<int32_t>(index));
    internal::Slot* out = scope.isolate()->NewHandle(JS::UndefinedValue());
    if (!JS_ForwardGetPropertyTo(
            cx, obj, JS::HandleId::fromMarkedLocation(&id),
            JS::HandleValue::fromMarkedLocation(
                reinterpret_cast<const JS::Value*>(this)),
            JS::MutableHandleValue::fromMarkedLocation(
                &internal::ValueAt(out)))) {
      scope.isolate()->ReportFailure();
      return MaybeLocal<Value>();
    }
    return Local<Value>::FromSlot(out);
  }
  KeyedCall call(context, this);
  if (!call.SetIndex(index)) return call.FailLocal<Value>();
  return GetById(call);
}

Maybe<PropertyAttribute> Object::GetPropertyAttributes(Local<Context> context,
                                                       Local<Value> key) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.Fail<PropertyAttribute>();
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(call.cx);
  JS::RootedObject holder(call.cx);
  if (!JS_GetPropertyDescriptorById(call.cx, call.obj, call.id, &desc,
                                    &holder)) {
    return call.Fail<PropertyAttribute>();
  }
  // An absent property reads as None, as in V8.
  if (desc.isNothing()) return Just(None);
  return Just(internal::AttributesOf(*desc));
}

MaybeLocal<Value> Object::GetOwnPropertyDescriptor(Local<Context> context,
                                                   Local<Name> key) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.FailLocal<Value>();
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(call.cx);
  if (!JS_GetOwnPropertyDescriptorById(call.cx, call.obj, call.id, &desc)) {
    return call.FailLocal<Value>();
  }
  JS::RootedValue result(call.cx);
  if (!JS::FromPropertyDescriptor(call.cx, desc, &result)) {
    return call.FailLocal<Value>();
  }
  return call.iso->NewLocal<Value>(result);
}

Maybe<bool> Object::Has(Local<Context> context, Local<Value> key) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.Fail<bool>();
  return HasById(call);
}

Maybe<bool> Object::Has(Local<Context> context, uint32_t index) {
  KeyedCall call(context, this);
  if (!call.SetIndex(index)) return call.Fail<bool>();
  return HasById(call);
}

Maybe<bool> Object::Delete(Local<Context> context, Local<Value> key) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.Fail<bool>();
  return DeleteById(call);
}

Maybe<bool> Object::Delete(Local<Context> context, uint32_t index) {
  KeyedCall call(context, this);
  if (!call.SetIndex(index)) return call.Fail<bool>();
  return DeleteById(call);
}

Maybe<bool> Object::HasOwnProperty(Local<Context> context, Local<Name> key) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.Fail<bool>();
  return HasOwnById(call);
}

Maybe<bool> Object::HasOwnProperty(Local<Context> context, uint32_t index) {
  KeyedCall call(context, this);
  if (!call.SetIndex(index)) return call.Fail<bool>();
  return HasOwnById(call);
}

Maybe<bool> Object::HasRealNamedProperty(Local<Context> context,
                                         Local<Name> key) {
  KeyedCall call(context, this);
  if (!call.SetKey(key)) return call.Fail<bool>();
  return HasRealById(call);
}

Maybe<bool> Object::HasRealIndexedProperty(Local<Context> context,
                                           uint32_t index) {
  KeyedCall call(context, this);
  if (!call.SetIndex(index)) return call.Fail<bool>();
  return HasRealById(call);
}

MaybeLocal<Value> Object::GetRealNamedProperty(Local<Context> context,
                                               Local<Name> key) {
  return internal::RealNamedProperty(context, ObjectOf(this), key, false);
}

Maybe<PropertyAttribute> Object::GetRealNamedPropertyAttributes(
    Local<Context> context, Local<Name> key) {
  return internal::RealNamedAttributes(context, ObjectOf(this), key, false);
}

MaybeLocal<Value> Object::GetRealNamedPropertyInPrototypeChain(
    Local<Context> context, Local<Name> key) {
  return internal::RealNamedProperty(context, ObjectOf(this), key, true);
}

Maybe<PropertyAttribute> Object::GetRealNamedPropertyAttributesInPrototypeChain(
    Local<Context> context, Local<Name> key) {
  return internal::RealNamedAttributes(context, ObjectOf(this), key, true);
}

// ---------------------------------------------------------------------------
// Private properties. Scripts reach them through the private's symbol;
// reflection leaves those symbols out (IsPrivateSymbol), and proxy traps never
// run for them because proxies keep their privates in the weak map.

namespace {

struct PrivateCall {
  PrivateCall(Local<Context> context, const Object* self, Local<Private> key)
      : scope(context),
        cx(scope.cx()),
        obj(cx, ObjectOf(self)),
        priv(cx, ObjectOf(key)),
        id(cx, JS::PropertyKey::Symbol(
                   internal::PrivateSymbolValue(priv).toSymbol())) {}
  ContextScope scope;
  JSContext* cx;
  JS::RootedObject obj;
  JS::RootedObject priv;
  JS::RootedId id;
  bool InProperty() const { return !js::IsProxy(obj); }
};

[[noreturn]] void PrivateFailed(const char* where) {
  internal::Fatal(where, "out of memory");
}

// The weak-map entry; a stored undefined is kept as the private itself so
// that "absent" and "undefined" stay apart.
bool ReadPrivateMap(PrivateCall& call, JS::MutableHandleValue out) {
  out.setUndefined();
  JS::RootedObject map(call.cx,
                       internal::PrivateMap(call.cx, call.priv, false));
  if (map == nullptr) return false;
  if (!JS::GetWeakMapEntry(call.cx, map, call.obj, out)) {
    PrivateFailed("v8::Object::GetPrivate()");
  }
  if (out.isUndefined()) return false;
  if (out.isObject() && &out.toObject() == call.priv) out.setUndefined();
  return true;
}

// The own property; no getter runs: a script-made accessor reads as absent.
bool ReadPrivateProperty(PrivateCall& call, JS::MutableHandleValue out) {
  out.setUndefined();
  if (!call.InProperty()) return false;
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(call.cx);
  if (!JS_GetOwnPropertyDescriptorById(call.cx, call.obj, call.id, &desc)) {
    PrivateFailed("v8::Object::GetPrivate()");
  }
  if (desc.isNothing() || !desc->isDataDescriptor()) return false;
  out.set(desc->value());
  return true;
}

bool ReadPrivate(PrivateCall& call, JS::MutableHandleValue out) {
  return ReadPrivateMap(call, out) || ReadPrivateProperty(call, out);
}

}  // namespace

Maybe<bool> Object::HasPrivate(Local<Context> context, Local<Private> key) {
  PrivateCall call(context, this, key);
  JS::RootedValue v(call.cx);
  return Just(ReadPrivate(call, &v));
}

Maybe<bool> Object::SetPrivate(Local<Context> context, Local<Private> key,
                               Local<Value> value) {
  PrivateCall call(context, this, key);
  JS::RootedValue v(call.cx, ValueOrUndefined(value));
  JS::RootedValue existing(call.cx);
  if (!ReadPrivateMap(call, &existing) && call.InProperty()) {
    JS::ObjectOpResult result;
    JS::Rooted<JS::PropertyDescriptor> desc(
        call.cx, JS::PropertyDescriptor::Data(
                     v, {JS::PropertyAttribute::Configurable,
                         JS::PropertyAttribute::Writable}));
    if (!JS_DefinePropertyById(call.cx, call.obj, call.id, desc, result)) {
      PrivateFailed("v8::Object::SetPrivate()");
    }
    if (result.ok()) return Just(true);
  }
  // Frozen, sealed or proxy: the weak map takes it.
  JS::RootedObject map(call.cx, internal::PrivateMap(call.cx, call.priv, true));
  if (v.isUndefined()) v.setObject(*call.priv);
  if (!JS::SetWeakMapEntry(call.cx, map, call.obj, v)) {
    PrivateFailed("v8::Object::SetPrivate()");
  }
  return Just(true);
}

Maybe<bool> Object::DeletePrivate(Local<Context> context, Local<Private> key) {
  PrivateCall call(context, this, key);
  JS::RootedObject map(call.cx,
                       internal::PrivateMap(call.cx, call.priv, false));
  if (map != nullptr) {
    JS::RootedValue none(call.cx);
    if (!JS::SetWeakMapEntry(call.cx, map, call.obj, none)) {
      PrivateFailed("v8::Object::DeletePrivate()");
    }
  }
  if (call.InProperty()) {
    JS::ObjectOpResult result;
    if (!JS_DeletePropertyById(call.cx, call.obj, call.id, result)) {
      PrivateFailed("v8::Object::DeletePrivate()");
    }
  }
  return Just(true);
}

MaybeLocal<Value> Object::GetPrivate(Local<Context> context,
                                     Local<Private> key) {
  PrivateCall call(context, this, key);
  JS::RootedValue v(call.cx);
  ReadPrivate(call, &v);
  return call.scope.isolate()->NewLocal<Value>(v);
}

Local<Value> Private::Name() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  return iso->NewLocal<Value>(
      JS::GetReservedSlot(ObjectOf(this), internal::kPrivateNameSlot));
}

Local<Private> Private::New(Isolate* isolate, Local<String> name) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  internal::AnyRealm realm(iso, "v8::Private::New()");
  JSObject* priv =
      JS_NewObjectWithGivenProto(cx, &internal::kPrivateClass, nullptr);
  if (priv == nullptr) internal::OutOfMemory("v8::Private::New()");
  JS::SetReservedSlot(priv, internal::kPrivateNameSlot,
                      name.IsEmpty() ? JS::UndefinedValue() : ValueOf(name));
  JS::RootedObject rooted(cx, priv);
  JS::RootedString description(
      cx, name.IsEmpty() ? nullptr : ValueOf(name).toString());
  JS::RootedSymbol symbol(cx, JS::NewSymbol(cx, description));
  if (symbol == nullptr) internal::OutOfMemory("v8::Private::New()");
  JS::SetReservedSlot(rooted, internal::kPrivateSymbolSlot,
                      JS::SymbolValue(symbol));
  internal::ObjectState* state = internal::StateFor(iso);
  if (!state->private_symbols) {
    JSObject* set = JS::NewSetObject(cx);
    if (set == nullptr) internal::OutOfMemory("v8::Private::New()");
    state->private_symbols = set;
  }
  JS::RootedObject set(cx, state->private_symbols);
  JS::RootedValue key(cx, JS::SymbolValue(symbol));
  if (!JS::SetAdd(cx, set, key)) internal::OutOfMemory("v8::Private::New()");
  return iso->NewLocal<Private>(rooted.get());
}

Local<Private> Private::ForApi(Isolate* isolate, Local<String> name) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  internal::ObjectState* state = internal::StateFor(iso);
  std::u16string key = internal::StringChars(
      cx, name.IsEmpty() ? JS_GetEmptyString(cx) : ValueOf(name).toString());
  auto it = state->api_privates.find(key);
  if (it != state->api_privates.end()) {
    return iso->NewLocal<Private>(it->second.get());
  }
  Local<Private> priv = New(isolate, name);
  state->api_privates.emplace(std::move(key), ObjectOf(priv));
  return priv;
}

// ---------------------------------------------------------------------------
// Key collection

MaybeLocal<Array> Object::GetPropertyNames(Local<Context> context) {
  return GetPropertyNames(
      context, KeyCollectionMode::kIncludePrototypes,
      static_cast<PropertyFilter>(ONLY_ENUMERABLE | SKIP_SYMBOLS),
      IndexFilter::kIncludeIndices);
}

MaybeLocal<Array> Object::GetPropertyNames(Local<Context> context,
                                           KeyCollectionMode mode,
                                           PropertyFilter property_filter,
                                           IndexFilter index_filter,
                                           KeyConversionMode key_conversion) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedObject obj(cx, ObjectOf(this));
  JS::RootedIdVector keys(cx);
  bool ok = mode == KeyCollectionMode::kOwnOnly
                ? internal::CollectOwnKeys(cx, obj, property_filter,
                                           index_filter, &keys)
                : internal::CollectChainKeys(cx, obj, property_filter,
                                             index_filter, &keys);
  if (!ok) {
    iso->ReportFailure();
    return MaybeLocal<Array>();
  }
  return internal::KeysToArray(iso, keys, key_conversion);
}

MaybeLocal<Array> Object::GetOwnPropertyNames(Local<Context> context) {
  return GetOwnPropertyNames(
      context, static_cast<PropertyFilter>(ONLY_ENUMERABLE | SKIP_SYMBOLS));
}

MaybeLocal<Array> Object::GetOwnPropertyNames(
    Local<Context> context, PropertyFilter filter,
    KeyConversionMode key_conversion) {
  return GetPropertyNames(context, KeyCollectionMode::kOwnOnly, filter,
                          IndexFilter::kIncludeIndices, key_conversion);
}

// ---------------------------------------------------------------------------
// Prototypes, names, integrity

Local<Value> Object::GetPrototype() {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject obj(cx, ObjectOf(this));
  // V8 reads a proxy's own prototype slot, which is null, without the trap.
  if (js::IsScriptedProxy(obj)) return iso->null();
  JSAutoRealm ar(cx, obj);
  JS::RootedObject proto(cx);
  if (!internal::PrototypeOf(cx, obj, &proto)) {
    iso->ReportFailure();
    return iso->null();
  }
  return iso->NewLocal<Value>(JS::ObjectOrNullValue(proto));
}

Maybe<bool> Object::SetPrototype(Local<Context> context,
                                 Local<Value> prototype) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedObject obj(cx, ObjectOf(this));
  JS::Value proto_value = ValueOrUndefined(prototype);
  if (!proto_value.isObjectOrNull()) return Nothing<bool>();
  JS::RootedObject proto(cx, proto_value.toObjectOrNull());
  if (!JS_SetPrototype(cx, obj, proto)) {
    // V8 swallows the error (a cycle, a non-extensible object, a trap
    // that threw) and only answers Nothing.
    if (!JS_IsExceptionPending(cx)) {
      iso->ReportFailure();
    } else {
      JS_ClearPendingException(cx);
    }
    return Nothing<bool>();
  }
  return Just(true);
}

MaybeLocal<String> Object::ObjectProtoToString(Local<Context> context) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedObject obj(cx, ObjectOf(this));
  const char* builtin = nullptr;
  if (!internal::BuiltinTag(cx, obj, &builtin)) {
    iso->ReportFailure();
    return MaybeLocal<String>();
  }
  JS::RootedId tag_id(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(
                              cx, JS::SymbolCode::toStringTag)));
  JS::RootedValue tag(cx);
  if (!JS_GetPropertyById(cx, obj, tag_id, &tag)) {
    iso->ReportFailure();
    return MaybeLocal<String>();
  }
  JS::RootedString tag_str(cx);
  if (tag.isString()) {
    tag_str = tag.toString();
  } else {
    tag_str = JS_NewStringCopyZ(cx, builtin);
  }
  JS::RootedString result(cx, JS_NewStringCopyZ(cx, "[object "));
  JS::RootedString close(cx, JS_NewStringCopyZ(cx, "]"));
  if (tag_str == nullptr || result == nullptr || close == nullptr ||
      (result = JS_ConcatStrings(cx, result, tag_str)) == nullptr ||
      (result = JS_ConcatStrings(cx, result, close)) == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<String>();
  }
  return iso->NewLocal<String>(result.get());
}

namespace {

// SpiderMonkey's Map and Set iterators keep their collection in reserved
// slot 0, their position in slot 1 (null once done) and their kind (keys,
// values, entries) in slot 2.
constexpr uint32_t kIteratorTargetSlot = 0;
constexpr uint32_t kIteratorRangeSlot = 1;
constexpr uint32_t kIteratorKindSlot = 2;
enum IteratorKind : int32_t { kKeys = 0, kValues = 1, kEntries = 2 };

// Appends the entries of `collection` that an iterator of `kind` yields,
// read through Map/Set::AsArray so that no script runs.
bool AppendCollectionEntries(JSContext* cx, JS::HandleObject collection,
                             bool is_map, int32_t kind,
                             JS::MutableHandleValueVector out) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  HandleScope scope(iso->api());
  Local<Array> all = is_map ? iso->NewLocal<Map>(collection.get())->AsArray()
                            : iso->NewLocal<Set>(collection.get())->AsArray();
  JS::RootedObject array(cx, ObjectOf(*all));
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  JS::RootedValue item(cx);
  uint32_t stride = is_map ? 2 : 1;
  for (uint32_t i = 0; i < length; i += stride) {
    for (uint32_t part = 0; part < stride; ++part) {
      // Map pairs are [key, value]: keys() wants part 0, values() part 1.
      bool wanted = !is_map || kind == kEntries || (kind == kKeys) == (part == 0);
      if (!wanted) continue;
      if (!JS_GetElement(cx, array, i + part, &item) || !out.append(item)) {
        return false;
      }
    }
    if (!is_map && kind == kEntries && !out.append(item)) return false;
  }
  return true;
}

}  // namespace

MaybeLocal<Array> Object::PreviewEntries(bool* is_key_value) {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject obj(cx, ObjectOf(this));
  JSAutoRealm ar(cx, obj);
  JS::RootedValueVector entries(cx);
  *is_key_value = false;
  const char* class_name = JS::GetClass(obj)->name;
  bool ok = true;
  if (JS::IsWeakMapObject(obj) || std::strcmp(class_name, "WeakSet") == 0) {
    bool is_map = JS::IsWeakMapObject(obj);
    JS::RootedObject keys(cx);
    ok = is_map ? JS_NondeterministicGetWeakMapKeys(cx, obj, &keys)
                : JS_NondeterministicGetWeakSetKeys(cx, obj, &keys);
    uint32_t length = 0;
    ok = ok && JS::GetArrayLength(cx, keys, &length);
    JS::RootedValue key(cx), value(cx);
    for (uint32_t i = 0; ok && i < length; ++i) {
      ok = JS_GetElement(cx, keys, i, &key) && entries.append(key);
      if (ok && is_map) {
        JS::RootedObject key_obj(cx, &key.toObject());
        ok = JS::GetWeakMapEntry(cx, obj, key_obj, &value) &&
             entries.append(value);
      }
    }
    *is_key_value = is_map;
  } else if (std::strcmp(class_name, "Map Iterator") == 0 ||
             std::strcmp(class_name, "Set Iterator") == 0) {
    bool is_map = class_name[0] == 'M';
    int32_t kind = JS::GetReservedSlot(obj, kIteratorKindSlot).toInt32();
    const JS::Value& target = JS::GetReservedSlot(obj, kIteratorTargetSlot);
    bool done = JS::GetReservedSlot(obj, kIteratorRangeSlot).toPrivate() ==
                nullptr;
    if (!done && target.isObject()) {
      JS::RootedObject collection(cx, &target.toObject());
      ok = AppendCollectionEntries(cx, collection, is_map, kind, &entries);
    }
    *is_key_value = kind == kEntries;
  }
  if (!ok) {
    iso->ReportFailure();
    return MaybeLocal<Array>();
  }
  JSObject* array = JS::NewArrayObject(cx, entries);
  if (array == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Array>();
  }
  return iso->NewLocal<Array>(array);
}

Local<String> Object::GetConstructorName() {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject obj(cx, ObjectOf(this));
  JSAutoRealm ar(cx, obj);
  // Without running scripts: own data properties only, proxies skipped.
  JS::RootedId tag_id(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(
                              cx, JS::SymbolCode::toStringTag)));
  JS::RootedId ctor_id(cx);
  {
    JSString* atom = JS_AtomizeAndPinString(cx, "constructor");
    if (atom == nullptr)
      internal::OutOfMemory("v8::Object::GetConstructorName()");
    ctor_id = JS::PropertyKey::NonIntAtom(atom);
  }
  JS::RootedObject current(cx, obj);
  JS::RootedValue v(cx);
  while (current != nullptr && !js::IsScriptedProxy(current)) {
    v = internal::OwnDataProperty(cx, current, tag_id);
    if (v.isString()) return iso->NewLocal<String>(v.toString());
    // The receiver's own "constructor" does not name it: B.prototype is
    // an A even when B.prototype.constructor is B.
    if (current != obj) {
      v = internal::OwnDataProperty(cx, current, ctor_id);
      if (v.isObject()) {
        JSString* name = internal::FunctionName(&v.toObject());
        if (name != nullptr && !internal::IsNamed(cx, name, "Object")) {
          return iso->NewLocal<String>(name);
        }
      }
    }
    current = js::GetStaticPrototype(internal::RealHolder(current));
  }
  const char* class_name = "Object";
  if (JS::IsCallable(obj)) {
    class_name = "Function";
  } else if (!js::IsProxy(obj)) {
    class_name = JS::GetClass(obj)->name;
  }
  JSString* str = JS_NewStringCopyZ(cx, class_name);
  if (str == nullptr) internal::OutOfMemory("v8::Object::GetConstructorName()");
  return iso->NewLocal<String>(str);
}

Maybe<bool> Object::SetIntegrityLevel(Local<Context> context,
                                      IntegrityLevel level) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedObject obj(cx, ObjectOf(this));
  if (level == IntegrityLevel::kFrozen) {
    if (!JS_FreezeObject(cx, obj)) {
      iso->ReportFailure();
      return Nothing<bool>();
    }
    return Just(true);
  }
  // Sealing: no new properties, and every own one made non-configurable.
  JS::ObjectOpResult result;
  if (!JS_PreventExtensions(cx, obj, result)) {
    iso->ReportFailure();
    return Nothing<bool>();
  }
  if (!result.ok()) {
    // The only refusal preventExtensions has takes no message arguments.
    JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr,
                              result.failureCode());
    iso->ReportFailure();
    return Nothing<bool>();
  }
  JS::RootedIdVector keys(cx);
  if (!js::GetPropertyKeys(
          cx, obj, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &keys)) {
    iso->ReportFailure();
    return Nothing<bool>();
  }
  JS::RootedId id(cx);
  JS::Rooted<JS::PropertyDescriptor> desc(cx);
  for (size_t i = 0; i < keys.length(); ++i) {
    id = keys[i];
    desc = JS::PropertyDescriptor::Empty();
    desc.setConfigurable(false);
    if (!JS_DefinePropertyById(cx, obj, id, desc)) {
      iso->ReportFailure();
      return Nothing<bool>();
    }
  }
  return Just(true);
}

bool Object::IsUndetectable() const {
  return JS::GetClass(ObjectOf(this))->emulatesUndefined();
}

// ---------------------------------------------------------------------------
// Identity, cloning, contexts

int Object::GetIdentityHash() {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject obj(cx, ObjectOf(this));
  JSAutoRealm ar(cx, obj);
  internal::ObjectState* state = internal::StateFor(iso);
  if (!state->identity_map) {
    JSObject* map = JS::NewWeakMapObject(cx);
    if (map == nullptr) internal::OutOfMemory("v8::Object::GetIdentityHash()");
    state->identity_map = map;
  }
  JS::RootedObject map(cx, state->identity_map);
  JS::RootedValue hash(cx);
  if (!JS::GetWeakMapEntry(cx, map, obj, &hash)) {
    internal::OutOfMemory("v8::Object::GetIdentityHash()");
  }
  if (hash.isInt32()) return hash.toInt32();
  // Positive, never 0, like V8's.
  int value;
  do {
    state->next_hash = state->next_hash * 1103515245u + 12345u;
    value = static_cast<int>((state->next_hash >> 1) & 0x3fffffff);
  } while (value == 0);
  hash.setInt32(value);
  if (!JS::SetWeakMapEntry(cx, map, obj, hash)) {
    internal::OutOfMemory("v8::Object::GetIdentityHash()");
  }
  return value;
}

Local<Object> Object::Clone() {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject src(cx, ObjectOf(this));
  JSAutoRealm ar(cx, src);
  const JSClass* clasp = JS::GetClass(src);
  JS::RootedObject proto(cx);
  JS::RootedObject copy(cx);
  bool is_array = false;
  if (!js::IsProxy(src) && !JS::IsArrayObject(cx, src, &is_array)) {
    internal::OutOfMemory("v8::Object::Clone()");
  }
  if (clasp != js::ObjectClassPtr && !is_array) {
    internal::Fatal("v8::Object::Clone()",
                    "only plain objects and arrays can be cloned");
  }
  if (!JS_GetPrototype(cx, src, &proto)) {
    internal::OutOfMemory("v8::Object::Clone()");
  }
  if (is_array) {
    copy = JS::NewArrayObject(cx, 0);
    if (copy != nullptr && !JS_SetPrototype(cx, copy, proto)) copy = nullptr;
  } else {
    copy = JS_NewObjectWithGivenProto(cx, nullptr, proto);
  }
  if (copy == nullptr) internal::OutOfMemory("v8::Object::Clone()");
  JS::RootedIdVector keys(cx);
  if (!js::GetPropertyKeys(
          cx, src, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &keys)) {
    internal::OutOfMemory("v8::Object::Clone()");
  }
  JS::RootedId id(cx);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  JS::Rooted<JS::PropertyDescriptor> copy_desc(cx);
  for (size_t i = 0; i < keys.length(); ++i) {
    id = keys[i];
    if (!JS_GetOwnPropertyDescriptorById(cx, src, id, &desc)) {
      internal::OutOfMemory("v8::Object::Clone()");
    }
    if (desc.isNothing()) continue;
    copy_desc = *desc;
    if (!JS_DefinePropertyById(cx, copy, id, copy_desc)) {
      internal::OutOfMemory("v8::Object::Clone()");
    }
  }
  bool extensible = true;
  if (!JS_IsExtensible(cx, src, &extensible)) {
    internal::OutOfMemory("v8::Object::Clone()");
  }
  if (!extensible) {
    JS::ObjectOpResult result;
    if (!JS_PreventExtensions(cx, copy, result)) {
      internal::OutOfMemory("v8::Object::Clone()");
    }
  }
  return iso->NewLocal<Object>(copy.get());
}

MaybeLocal<Context> Object::GetCreationContext() {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSObject* global = JS::GetNonCCWObjectGlobal(ObjectOf(this));
  if (!internal::IsContextGlobal(global)) return MaybeLocal<Context>();
  return iso->NewLocal<Context>(global);
}

Local<Context> Object::GetCreationContextChecked() {
  Local<Context> context;
  if (!GetCreationContext().ToLocal(&context)) {
    internal::Fatal("v8::Object::GetCreationContextChecked",
                    "No creation context available");
  }
  return context;
}

Isolate* Object::GetIsolate() { return internal::CurrentIsolate()->api(); }

// ---------------------------------------------------------------------------
// Calls

bool Object::IsCallable() const { return JS::IsCallable(ObjectOf(this)); }

bool Object::IsConstructor() const { return JS::IsConstructor(ObjectOf(this)); }

namespace {

bool CopyArguments(int argc, Local<Value> argv[],
                   JS::MutableHandleValueVector out) {
  if (argc < 0) argc = 0;
  if (!out.resize(static_cast<size_t>(argc))) return false;
  for (int i = 0; i < argc; ++i) out[i].set(ValueOrUndefined(argv[i]));
  return true;
}

}  // namespace

MaybeLocal<Value> Object::CallAsFunction(Local<Context> context,
                                         Local<Value> recv, int argc,
                                         Local<Value> argv[]) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedValue fun(cx, JS::ObjectValue(*ObjectOf(this)));
  JS::RootedValue this_value(cx, ValueOrUndefined(recv));
  JS::RootedValueVector args(cx);
  if (!CopyArguments(argc, argv, &args)) {
    internal::OutOfMemory("v8::Object::CallAsFunction()");
  }
  JS::RootedValue result(cx);
  if (!JS::Call(cx, this_value, fun, args, &result)) {
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  return iso->NewLocal<Value>(result);
}

MaybeLocal<Value> Object::CallAsConstructor(Local<Context> context, int argc,
                                            Local<Value> argv[]) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedValue fun(cx, JS::ObjectValue(*ObjectOf(this)));
  if (!JS::IsConstructor(&fun.toObject())) {
    JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr,
                              JSMSG_NOT_CONSTRUCTOR, "object");
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  JS::RootedValueVector args(cx);
  if (!CopyArguments(argc, argv, &args)) {
    internal::OutOfMemory("v8::Object::CallAsConstructor()");
  }
  JS::RootedObject result(cx);
  if (!JS::Construct(cx, fun, args, &result)) {
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  return iso->NewLocal<Value>(JS::ObjectValue(*result));
}

// ---------------------------------------------------------------------------
// Creation

Local<Object> Object::New(Isolate* isolate) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  if (V8_UNLIKELY(js::GetContextRealm(cx) == nullptr)) {
    internal::Fatal("v8::Object::New()", "No context is entered");
  }
  JSObject* obj = JS_NewPlainObject(cx);
  if (obj == nullptr) internal::OutOfMemory("v8::Object::New()");
  return iso->NewLocal<Object>(obj);
}

Local<Object> Object::New(Isolate* isolate, Local<Value> prototype_or_null,
                          Local<Name>* names, Local<Value>* values,
                          size_t length) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = internal::CurrentCxInRealm("v8::Object::New()");
  JS::Value proto_value = ValueOrUndefined(prototype_or_null);
  if (!proto_value.isObjectOrNull()) {
    internal::Fatal("v8::Object::New", "prototype must be null or object");
  }
  JS::RootedObject proto(cx, proto_value.toObjectOrNull());
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, nullptr, proto));
  if (obj == nullptr) internal::OutOfMemory("v8::Object::New()");
  JS::RootedValue key(cx);
  JS::RootedValue value(cx);
  JS::RootedId id(cx);
  for (size_t i = 0; i < length; ++i) {
    key = ValueOf(names[i]);
    value = ValueOrUndefined(values[i]);
    if (!JS_ValueToId(cx, key, &id) ||
        !JS_DefinePropertyById(cx, obj, id, value, JSPROP_ENUMERATE)) {
      internal::OutOfMemory("v8::Object::New()");
    }
  }
  return iso->NewLocal<Object>(obj.get());
}

}  // namespace v8
