// Arrays, Map and Set, Date, RegExp, Proxy, JSON and External.
#include <js/Array.h>
#include <js/Date.h>
#include <js/JSON.h>
#include <js/MapAndSet.h>
#include <js/Proxy.h>
#include <js/RegExp.h>
#include <js/RegExpFlags.h>
#include <js/String.h>
#include <js/friend/ErrorMessages.h>

#include "api.h"
#include "errors.h"
#include "object_util.h"

namespace v8 {

using internal::ContextScope;
using internal::IsolateImpl;
using internal::ObjectOf;
using internal::ValueOf;

namespace {

[[noreturn]] void OutOfMemory(const char* api_name) {
  internal::Fatal(api_name, "out of memory");
}

// Arrays made from at most this many elements take them from handle slots.
constexpr size_t kElementsInSlots = 256;

JS::Value ValueOrUndefined(Local<Value> value) {
  return value.IsEmpty() ? JS::UndefinedValue() : ValueOf(value);
}

// Appends to the array passed as `this`: the forEach callback behind
// Map::AsArray and Set::AsArray. Map callbacks get (value, key), Set
// callbacks (value, value); `pairs` picks what is kept.
template <bool pairs>
bool AppendEntry(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject out(cx, &args.thisv().toObject());
  uint32_t length;
  if (!JS::GetArrayLength(cx, out, &length)) return false;
  if (pairs) {
    if (!JS_DefineElement(cx, out, length, args.get(1), JSPROP_ENUMERATE) ||
        !JS_DefineElement(cx, out, length + 1, args.get(0), JSPROP_ENUMERATE)) {
      return false;
    }
  } else if (!JS_DefineElement(cx, out, length, args.get(0),
                               JSPROP_ENUMERATE)) {
    return false;
  }
  args.rval().setUndefined();
  return true;
}

// The entries of a Map or Set, read through the engine's own iteration so
// that scripts patching the iterators cannot interfere.
Local<Array> EntriesArray(const Object* self, bool is_map,
                          const char* api_name) {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject obj(cx, ObjectOf(self));
  JSAutoRealm ar(cx, obj);
  JS::RootedObject out(cx, JS::NewArrayObject(cx, 0));
  if (out == nullptr) OutOfMemory(api_name);
  JSFunction* fun =
      is_map ? JS_NewFunction(cx, AppendEntry<true>, 2, 0, "append")
             : JS_NewFunction(cx, AppendEntry<false>, 1, 0, "append");
  if (fun == nullptr) OutOfMemory(api_name);
  JS::RootedValue callback(cx, JS::ObjectValue(*JS_GetFunctionObject(fun)));
  JS::RootedValue this_value(cx, JS::ObjectValue(*out));
  bool ok = is_map ? JS::MapForEach(cx, obj, callback, this_value)
                   : JS::SetForEach(cx, obj, callback, this_value);
  if (!ok) OutOfMemory(api_name);
  return iso->NewLocal<Array>(out.get());
}

}  // namespace

// ---------------------------------------------------------------------------
// Array

uint32_t Array::Length() const {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject obj(cx, ObjectOf(this));
  // All contexts share one compartment, so the length reads the same from
  // any realm: only a caller outside every realm enters the array's.
  mozilla::Maybe<JSAutoRealm> ar;
  if (js::GetContextRealm(cx) == nullptr) ar.emplace(cx, obj);
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, obj, &length)) {
    // Only a proxy could fail here, and Array handles are never proxies.
    JS_ClearPendingException(cx);
    return 0;
  }
  return length;
}

Local<Array> Array::New(Isolate* isolate, int length) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = internal::CurrentCxInRealm("v8::Array::New()");
  JSObject* array =
      JS::NewArrayObject(cx, length < 0 ? 0 : static_cast<size_t>(length));
  if (array == nullptr) OutOfMemory("v8::Array::New()");
  return iso->NewLocal<Array>(array);
}

Local<Array> Array::New(Isolate* isolate, Local<Value>* elements,
                        size_t length) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = internal::CurrentCxInRealm("v8::Array::New()");
  JSObject* array;
  if (V8_LIKELY(length <= kElementsInSlots)) {
    // The elements go in handle slots of the caller's scope, dropped again
    // once the array holds them: cheaper than a rooted vector.
    internal::HandleArena& arena = iso->arena();
    internal::HandleArena::Mark mark{arena.next, arena.limit};
    JS::Value* values =
        length == 0 ? nullptr
                    : reinterpret_cast<JS::Value*>(arena.Reserve(length));
    for (size_t i = 0; i < length; ++i) {
      values[i] = ValueOrUndefined(elements[i]);
    }
    array = JS::NewArrayObject(
        cx, JS::HandleValueArray::fromMarkedLocation(length, values));
    arena.CloseTo(mark);
  } else {
    JS::RootedValueVector values(cx);
    if (!values.resize(length)) OutOfMemory("v8::Array::New()");
    for (size_t i = 0; i < length; ++i) {
      values[i].set(ValueOrUndefined(elements[i]));
    }
    array = JS::NewArrayObject(cx, values);
  }
  if (array == nullptr) OutOfMemory("v8::Array::New()");
  return iso->NewLocal<Array>(array);
}

MaybeLocal<Array> Array::New(
    Local<Context> context, size_t length,
    std::function<MaybeLocal<v8::Value>()> next_value_callback) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedObject array(cx, JS::NewArrayObject(cx, length));
  if (array == nullptr) OutOfMemory("v8::Array::New()");
  JS::RootedValue element(cx);
  for (size_t i = 0; i < length; ++i) {
    Local<v8::Value> value;
    {
      // The callback's handles are the caller's business; ours end here.
      HandleScope handles(iso->api());
      // An empty result means the callback already reported its failure.
      if (!next_value_callback().ToLocal(&value)) return MaybeLocal<Array>();
      element = ValueOf(value);
    }
    if (!JS_DefineElement(cx, array, static_cast<uint32_t>(i), element,
                          JSPROP_ENUMERATE)) {
      iso->ReportFailure();
      return MaybeLocal<Array>();
    }
  }
  return iso->NewLocal<Array>(array.get());
}

// ---------------------------------------------------------------------------
// Map

namespace {

struct CollectionCall {
  CollectionCall(Local<Context> context, const Object* self, Local<Value> key)
      : scope(context),
        iso(scope.isolate()),
        cx(scope.cx()),
        obj(cx, ObjectOf(self)),
        key(cx, ValueOrUndefined(key)) {}
  ContextScope scope;
  IsolateImpl* iso;
  JSContext* cx;
  JS::RootedObject obj;
  JS::RootedValue key;
};

}  // namespace

size_t Map::Size() const {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject obj(cx, ObjectOf(this));
  JSAutoRealm ar(cx, obj);
  return JS::MapSize(cx, obj);
}

void Map::Clear() {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject obj(cx, ObjectOf(this));
  JSAutoRealm ar(cx, obj);
  if (!JS::MapClear(cx, obj)) OutOfMemory("v8::Map::Clear()");
}

MaybeLocal<Value> Map::Get(Local<Context> context, Local<Value> key) {
  CollectionCall call(context, this, key);
  JS::RootedValue result(call.cx);
  if (!JS::MapGet(call.cx, call.obj, call.key, &result)) {
    call.iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  return call.iso->NewLocal<Value>(result);
}

MaybeLocal<Map> Map::Set(Local<Context> context, Local<Value> key,
                         Local<Value> value) {
  CollectionCall call(context, this, key);
  JS::RootedValue v(call.cx, ValueOrUndefined(value));
  if (!JS::MapSet(call.cx, call.obj, call.key, v)) {
    call.iso->ReportFailure();
    return MaybeLocal<Map>();
  }
  return call.iso->NewLocal<Map>(call.obj.get());
}

Maybe<bool> Map::Has(Local<Context> context, Local<Value> key) {
  CollectionCall call(context, this, key);
  bool found;
  if (!JS::MapHas(call.cx, call.obj, call.key, &found)) {
    call.iso->ReportFailure();
    return Nothing<bool>();
  }
  return Just(found);
}

Maybe<bool> Map::Delete(Local<Context> context, Local<Value> key) {
  CollectionCall call(context, this, key);
  bool found;
  if (!JS::MapDelete(call.cx, call.obj, call.key, &found)) {
    call.iso->ReportFailure();
    return Nothing<bool>();
  }
  return Just(found);
}

Local<Array> Map::AsArray() const {
  return EntriesArray(this, true, "v8::Map::AsArray()");
}

Local<Map> Map::New(Isolate* isolate) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = internal::CurrentCxInRealm("v8::Map::New()");
  JSObject* map = JS::NewMapObject(cx);
  if (map == nullptr) OutOfMemory("v8::Map::New()");
  return iso->NewLocal<Map>(map);
}

// ---------------------------------------------------------------------------
// Set

size_t Set::Size() const {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject obj(cx, ObjectOf(this));
  JSAutoRealm ar(cx, obj);
  return JS::SetSize(cx, obj);
}

void Set::Clear() {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject obj(cx, ObjectOf(this));
  JSAutoRealm ar(cx, obj);
  if (!JS::SetClear(cx, obj)) OutOfMemory("v8::Set::Clear()");
}

MaybeLocal<Set> Set::Add(Local<Context> context, Local<Value> key) {
  CollectionCall call(context, this, key);
  if (!JS::SetAdd(call.cx, call.obj, call.key)) {
    call.iso->ReportFailure();
    return MaybeLocal<Set>();
  }
  return call.iso->NewLocal<Set>(call.obj.get());
}

Maybe<bool> Set::Has(Local<Context> context, Local<Value> key) {
  CollectionCall call(context, this, key);
  bool found;
  if (!JS::SetHas(call.cx, call.obj, call.key, &found)) {
    call.iso->ReportFailure();
    return Nothing<bool>();
  }
  return Just(found);
}

Maybe<bool> Set::Delete(Local<Context> context, Local<Value> key) {
  CollectionCall call(context, this, key);
  bool found;
  if (!JS::SetDelete(call.cx, call.obj, call.key, &found)) {
    call.iso->ReportFailure();
    return Nothing<bool>();
  }
  return Just(found);
}

Local<Array> Set::AsArray() const {
  return EntriesArray(this, false, "v8::Set::AsArray()");
}

Local<Set> Set::New(Isolate* isolate) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = internal::CurrentCxInRealm("v8::Set::New()");
  JSObject* set = JS::NewSetObject(cx);
  if (set == nullptr) OutOfMemory("v8::Set::New()");
  return iso->NewLocal<Set>(set);
}

// ---------------------------------------------------------------------------
// Date

MaybeLocal<Value> Date::New(Local<Context> context, double time) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSObject* date = JS::NewDateObject(scope.cx(), JS::TimeClip(time));
  if (date == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  return iso->NewLocal<Value>(JS::ObjectValue(*date));
}

double Date::ValueOf() const {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject obj(cx, ObjectOf(this));
  JSAutoRealm ar(cx, obj);
  double ms;
  if (!js::DateGetMsecSinceEpoch(cx, obj, &ms)) {
    internal::Fatal("v8::Date::ValueOf()", "not a Date");
  }
  return ms;
}

// ---------------------------------------------------------------------------
// RegExp

namespace {

struct FlagPair {
  RegExp::Flags v8;
  uint8_t engine;
};

constexpr FlagPair kFlagPairs[] = {
    {RegExp::kGlobal, JS::RegExpFlag::Global},
    {RegExp::kIgnoreCase, JS::RegExpFlag::IgnoreCase},
    {RegExp::kMultiline, JS::RegExpFlag::Multiline},
    {RegExp::kSticky, JS::RegExpFlag::Sticky},
    {RegExp::kUnicode, JS::RegExpFlag::Unicode},
    {RegExp::kDotAll, JS::RegExpFlag::DotAll},
    {RegExp::kHasIndices, JS::RegExpFlag::HasIndices},
};

bool IsLineTerminator(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// The source as V8 keeps it: '/' outside classes and line terminators
// escaped. Escaping is idempotent, so already-escaped input is unchanged.
std::u16string EscapeSource(const std::u16string& src) {
  if (src.empty()) return u"(?:)";
  std::u16string out;
  out.reserve(src.size());
  bool in_class = false;
  for (size_t i = 0; i < src.size(); ++i) {
    char16_t c = src[i];
    if (c == u'\\') {
      if (i + 1 < src.size() && IsLineTerminator(src[i + 1])) {
        continue;  // the terminator below gets its own escape
      }
      out += c;
      if (i + 1 < src.size()) out += src[++i];
      continue;
    }
    if (c == u'/' && !in_class) {
      out += u"\\/";
    } else if (c == u'\n') {
      out += u"\\n";
    } else if (c == u'\r') {
      out += u"\\r";
    } else if (c == 0x2028) {
      out += u"\\u2028";
    } else if (c == 0x2029) {
      out += u"\\u2029";
    } else {
      if (c == u'[') in_class = true;
      if (c == u']') in_class = false;
      out += c;
    }
  }
  return out;
}

}  // namespace

MaybeLocal<RegExp> RegExp::New(Local<Context> context, Local<String> pattern,
                               Flags flags) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  if (flags & kLinear) {
    // The linear-time engine is not there; V8 without it rejects the flag.
    JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr,
                              JSMSG_BAD_REGEXP_FLAG, "l");
    iso->ReportFailure();
    return MaybeLocal<RegExp>();
  }
  uint8_t engine_flags = 0;
  for (const FlagPair& pair : kFlagPairs) {
    if (flags & pair.v8) engine_flags |= pair.engine;
  }
  std::u16string chars = internal::StringChars(cx, ValueOf(pattern).toString());
  JSObject* re = JS::NewUCRegExpObject(cx, chars.data(), chars.size(),
                                       JS::RegExpFlags(engine_flags));
  if (re == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<RegExp>();
  }
  return iso->NewLocal<RegExp>(re);
}

MaybeLocal<Object> RegExp::Exec(Local<Context> context, Local<String> subject) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedObject re(cx, ObjectOf(this));
  JS::RootedValue this_value(cx, JS::ObjectValue(*re));
  JS::RootedValue input(cx, ValueOf(subject));
  JS::RootedValue exec(cx);
  JS::RootedValue result(cx);
  if (!JS_GetProperty(cx, re, "exec", &exec)) {
    iso->ReportFailure();
    return MaybeLocal<Object>();
  }
  if (exec.isObject() && JS::IsCallable(&exec.toObject())) {
    if (!JS::Call(cx, this_value, exec, JS::HandleValueArray(input), &result)) {
      iso->ReportFailure();
      return MaybeLocal<Object>();
    }
    if (!result.isObjectOrNull()) {
      JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr,
                                JSMSG_EXEC_NOT_OBJORNULL);
      iso->ReportFailure();
      return MaybeLocal<Object>();
    }
    return iso->NewLocal<Object>(result);
  }
  // `exec` was replaced by a non-function: the built-in matcher, honouring
  // lastIndex for global and sticky expressions.
  JS::RegExpFlags engine_flags = JS::GetRegExpFlags(cx, re);
  bool uses_last_index = engine_flags.global() || engine_flags.sticky();
  size_t index = 0;
  if (uses_last_index) {
    JS::RootedValue last(cx);
    double number;
    if (!JS_GetProperty(cx, re, "lastIndex", &last) ||
        !JS::ToNumber(cx, last, &number)) {
      iso->ReportFailure();
      return MaybeLocal<Object>();
    }
    index = number > 0 ? static_cast<size_t>(number) : 0;
  }
  std::u16string chars = internal::StringChars(cx, input.toString());
  if (index > chars.size()) {
    result.setNull();
  } else if (!JS::ExecuteRegExpNoStatics(cx, re, chars.data(), chars.size(),
                                         &index, false, &result)) {
    iso->ReportFailure();
    return MaybeLocal<Object>();
  }
  if (uses_last_index) {
    JS::RootedValue last(
        cx, JS::NumberValue(result.isNull() ? 0.0 : double(index)));
    if (!JS_SetProperty(cx, re, "lastIndex", last)) {
      iso->ReportFailure();
      return MaybeLocal<Object>();
    }
  }
  return iso->NewLocal<Object>(result);
}

Local<String> RegExp::GetSource() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject re(cx, ObjectOf(this));
  JSAutoRealm ar(cx, re);
  JS::RootedString source(cx, JS::GetRegExpSource(cx, re));
  if (source == nullptr) OutOfMemory("v8::RegExp::GetSource()");
  std::u16string escaped = EscapeSource(internal::StringChars(cx, source));
  JSString* str = JS_NewUCStringCopyN(cx, escaped.data(), escaped.size());
  if (str == nullptr) OutOfMemory("v8::RegExp::GetSource()");
  return iso->NewLocal<String>(str);
}

RegExp::Flags RegExp::GetFlags() const {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject re(cx, ObjectOf(this));
  JSAutoRealm ar(cx, re);
  uint8_t engine_flags = JS::GetRegExpFlags(cx, re).value();
  int flags = kNone;
  for (const FlagPair& pair : kFlagPairs) {
    if (engine_flags & pair.engine) flags |= pair.v8;
  }
  return static_cast<Flags>(flags);
}

// ---------------------------------------------------------------------------
// Proxy: scripted proxies keep the target in their private slot and the
// handler in reserved slot 0; revocation nulls both.

namespace {
constexpr size_t kProxyHandlerSlot = 0;
}  // namespace

Local<Value> Proxy::GetTarget() {
  IsolateImpl* iso = internal::CurrentIsolate();
  return iso->NewLocal<Value>(js::GetProxyPrivate(ObjectOf(this)));
}

Local<Value> Proxy::GetHandler() {
  IsolateImpl* iso = internal::CurrentIsolate();
  return iso->NewLocal<Value>(
      js::GetProxyReservedSlot(ObjectOf(this), kProxyHandlerSlot));
}

bool Proxy::IsRevoked() const {
  return js::GetProxyReservedSlot(ObjectOf(this), kProxyHandlerSlot).isNull();
}

void Proxy::Revoke() {
  JSObject* proxy = ObjectOf(this);
  js::SetProxyPrivate(proxy, JS::NullValue());
  js::SetProxyReservedSlot(proxy, kProxyHandlerSlot, JS::NullValue());
}

MaybeLocal<Proxy> Proxy::New(Local<Context> context, Local<Object> local_target,
                             Local<Object> local_handler) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  // The realm's own constructor, whatever scripts did to the global.
  JS::RootedObject ctor(cx);
  if (!JS_GetClassObject(cx, JSProto_Proxy, &ctor)) {
    iso->ReportFailure();
    return MaybeLocal<Proxy>();
  }
  JS::RootedValue ctor_value(cx, JS::ObjectValue(*ctor));
  JS::RootedValueArray<2> args(cx);
  args[0].set(ValueOf(local_target));
  args[1].set(ValueOf(local_handler));
  JS::RootedObject proxy(cx);
  if (!JS::Construct(cx, ctor_value, args, &proxy)) {
    iso->ReportFailure();
    return MaybeLocal<Proxy>();
  }
  return iso->NewLocal<Proxy>(proxy.get());
}

// ---------------------------------------------------------------------------
// JSON

MaybeLocal<Value> JSON::Parse(Local<Context> context,
                              Local<String> json_string) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedString str(cx, ValueOf(json_string).toString());
  JS::RootedValue result(cx);
  if (!JS_ParseJSON(cx, str, &result)) {
    internal::RethrowJsonError(cx, str);
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  return iso->NewLocal<Value>(result);
}

namespace {

bool AppendJson(const char16_t* buf, uint32_t len, void* data) {
  static_cast<std::u16string*>(data)->append(buf, len);
  return true;
}

}  // namespace

MaybeLocal<String> JSON::Stringify(Local<Context> context,
                                   Local<Value> json_object,
                                   Local<String> gap) {
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  // The engine writes "null" where JSON.stringify gives undefined. Wrapping
  // the value as {"": value} (the holder the algorithm itself uses, so
  // toJSON still sees the key "") tells the two apart: the wrapper comes
  // out as "{}" exactly when the value has no JSON form.
  JS::RootedObject holder(cx, JS_NewPlainObject(cx));
  if (holder == nullptr) OutOfMemory("v8::JSON::Stringify()");
  JS::RootedValue value(cx, ValueOrUndefined(json_object));
  if (!JS_DefineUCProperty(cx, holder, u"", 0, value, JSPROP_ENUMERATE)) {
    OutOfMemory("v8::JSON::Stringify()");
  }
  std::u16string indent;
  JS::RootedValue space(cx);
  if (!gap.IsEmpty()) {
    space = ValueOf(gap);
    indent = internal::StringChars(cx, space.toString()).substr(0, 10);
  }
  JS::RootedValue wrapped(cx, JS::ObjectValue(*holder));
  std::u16string out;
  if (!JS_Stringify(cx, &wrapped, nullptr, space, AppendJson, &out)) {
    iso->ReportFailure();
    return MaybeLocal<String>();
  }
  std::u16string text;
  if (out == u"{}") {
    text = u"undefined";
  } else if (indent.empty()) {
    // {"":X}
    text = out.substr(4, out.size() - 5);
  } else {
    // {\n<indent>"": X'\n} where X' has one extra indent after each newline;
    // string contents never hold a raw newline, so every one is layout.
    size_t start = 2 + indent.size() + 4;
    std::u16string inner = out.substr(start, out.size() - start - 2);
    std::u16string nested = u"\n" + indent;
    for (size_t i = 0; i < inner.size();) {
      if (inner.compare(i, nested.size(), nested) == 0) {
        text += u'\n';
        i += nested.size();
      } else {
        text += inner[i++];
      }
    }
  }
  JSString* str = JS_NewUCStringCopyN(cx, text.data(), text.size());
  if (str == nullptr) OutOfMemory("v8::JSON::Stringify()");
  return iso->NewLocal<String>(str);
}

// ---------------------------------------------------------------------------
// External: the pointer is split into two int32 halves so that any bit
// pattern, aligned or not, survives the collector.

namespace {

const JSClass kExternalClass = {"External", JSCLASS_HAS_RESERVED_SLOTS(2),
                                nullptr,    nullptr,
                                nullptr,    nullptr};

}  // namespace

namespace internal {
const JSClass* ExternalClass() { return &kExternalClass; }
}  // namespace internal

Local<External> External::New(Isolate* isolate, void* value) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  internal::AnyRealm realm(iso, "v8::External::New()");
  JSObject* obj = JS_NewObjectWithGivenProto(cx, &kExternalClass, nullptr);
  if (obj == nullptr) OutOfMemory("v8::External::New()");
  uint64_t bits = reinterpret_cast<uintptr_t>(value);
  JS::SetReservedSlot(obj, 0,
                      JS::Int32Value(static_cast<int32_t>(bits & 0xffffffffu)));
  JS::SetReservedSlot(obj, 1, JS::Int32Value(static_cast<int32_t>(bits >> 32)));
  return iso->NewLocal<External>(obj);
}

void* External::Value() const {
  JSObject* obj = ObjectOf(this);
  if (JS::GetClass(obj) != &kExternalClass) {
    internal::Fatal("v8::External::Value()", "not an External");
  }
  uint64_t low = static_cast<uint32_t>(JS::GetReservedSlot(obj, 0).toInt32());
  uint64_t high = static_cast<uint32_t>(JS::GetReservedSlot(obj, 1).toInt32());
  return reinterpret_cast<void*>(static_cast<uintptr_t>((high << 32) | low));
}

}  // namespace v8
