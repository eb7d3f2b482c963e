// Value: type predicates, conversions and comparisons.
#include <js/ArrayBuffer.h>
#include <js/BigInt.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Equality.h>
#include <js/Modules.h>
#include <js/Proxy.h>
#include <js/SharedArrayBuffer.h>
#include <js/SourceText.h>
#include <js/String.h>
#include <js/WasmModule.h>
#include <js/experimental/TypedData.h>
#include <js/friend/ErrorMessages.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "value_util.h"

namespace v8 {

using internal::AllocScope;
using internal::ContextScope;
using internal::IsolateImpl;
using internal::MakeLocal;
using internal::NumberVal;
using internal::ValueOf;

namespace {

// The object behind `v` when it is one SpiderMonkey implements itself.
// Proxies (scripted ones and the layer's interceptor objects) are never
// a Map, an Array... to V8, whatever their target is.
JSObject* PlainObjectOf(const JS::Value& v) {
  if (!v.isObject()) return nullptr;
  JSObject* obj = &v.toObject();
  return js::IsProxy(obj) ? nullptr : obj;
}

js::ESClass ClassOf(const JS::Value& v) {
  JSObject* obj = PlainObjectOf(v);
  if (obj == nullptr) return js::ESClass::Other;
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject rooted(cx, obj);
  js::ESClass cls;
  // Cannot fail for objects that are not proxies.
  if (!JS::GetBuiltinClass(cx, rooted, &cls)) {
    JS_ClearPendingException(cx);
    return js::ESClass::Other;
  }
  return cls;
}

bool HasClass(const JS::Value& v, JSProtoKey key) {
  JSObject* obj = PlainObjectOf(v);
  return obj != nullptr && JS::GetClass(obj) == js::ProtoKeyToClass(key);
}

bool HasClassNamed(const JS::Value& v, const char* name) {
  JSObject* obj = PlainObjectOf(v);
  return obj != nullptr && std::strcmp(JS::GetClass(obj)->name, name) == 0 &&
         JSCLASS_CACHED_PROTO_KEY(JS::GetClass(obj)) == JSProto_Null;
}

// Each element type has one class for its typed arrays, the one its
// constructor's key names: a compare instead of two calls that unwrap.
bool IsTypedArrayOf(const JS::Value& v, JSProtoKey key) {
  JSObject* obj = PlainObjectOf(v);
  return obj != nullptr && JS::GetClass(obj) == js::ProtoKeyToClass(key);
}

// SpiderMonkey does not expose a function's kind; async and generator
// functions are told apart by the intrinsic prototype they were made with.
bool FunctionHasIntrinsicProto(const JS::Value& v, JSProtoKey key1,
                               JSProtoKey key2) {
  JSObject* obj = PlainObjectOf(v);
  if (obj == nullptr || !JS_ObjectIsFunction(obj)) return false;
  if (JS_IsFunctionBound(JS_GetObjectFunction(obj))) return false;
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject fn(cx, obj);
  JSAutoRealm ar(cx, fn);
  JS::RootedObject proto(cx);
  if (!JS_GetPrototype(cx, fn, &proto)) {
    JS_ClearPendingException(cx);
    return false;
  }
  if (proto == nullptr) return false;
  for (JSProtoKey key : {key1, key2}) {
    JS::RootedObject intrinsic(cx);
    if (!JS_GetClassPrototype(cx, key, &intrinsic)) {
      JS_ClearPendingException(cx);
      return false;
    }
    if (intrinsic == proto) return true;
  }
  return false;
}

// Module namespaces are proxies of an internal handler; its family is
// learnt once from the namespace of an empty module.
const void* ModuleNamespaceFamily() {
  static std::atomic<const void*> family{nullptr};
  const void* known = family.load();
  if (known != nullptr) return known;
  IsolateImpl* iso = internal::CurrentIsolate();
  AllocScope scope(iso);
  scope.Require("v8::Value::IsModuleNamespaceObject()");
  JSContext* cx = scope.cx();
  JS::CompileOptions options(cx);
  options.setFileAndLine("", 1);
  JS::SourceText<char16_t> source;
  if (!source.init(cx, u"", 0, JS::SourceOwnership::Borrowed)) {
    internal::Fatal("v8::Value::IsModuleNamespaceObject()", "out of memory");
  }
  JS::RootedObject module(cx, JS::CompileModule(cx, options, source));
  if (module == nullptr || !JS::ModuleInstantiate(cx, module)) {
    internal::Fatal("v8::Value::IsModuleNamespaceObject()",
                    "cannot make a module namespace");
  }
  JS::RootedObject ns(cx, JS::GetModuleNamespace(cx, module));
  if (ns == nullptr || !js::IsProxy(ns)) {
    internal::Fatal("v8::Value::IsModuleNamespaceObject()",
                    "cannot make a module namespace");
  }
  known = js::GetProxyHandler(ns)->family();
  family.store(known);
  return known;
}

// ToIntegerOrInfinity, with -0 as +0.
double ToIntegerOrInfinity(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  return d == 0 ? 0 : d;
}

int64_t NumberToInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// -0 counts as the integer 0. Script-side integer validators accept -0,
// and a binding's integer check must not fail on a value they let through;
// every conversion of it gives 0.
bool DoubleIsInt32(double d) {
  return d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d);
}

bool DoubleIsUint32(double d) {
  return d >= 0 && d <= 4294967295.0 && d == std::trunc(d);
}

// A canonical array index ("0", or no leading zero), at most 2^32 - 2.
bool StringToArrayIndex(JSContext* cx, JSString* str, uint32_t* index) {
  size_t length = JS::GetStringLength(str);
  if (length == 0 || length > 10) return false;
  char16_t units[10];
  if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(units, length), str)) {
    return false;
  }
  if (units[0] == '0' && length > 1) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (units[i] < '0' || units[i] > '9') return false;
    value = value * 10 + (units[i] - '0');
  }
  if (value > 4294967294u) return false;
  *index = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Predicates

bool Value::IsUndefined() const { return ValueOf(this).isUndefined(); }
bool Value::IsNull() const { return ValueOf(this).isNull(); }
bool Value::IsNullOrUndefined() const {
  return ValueOf(this).isNullOrUndefined();
}
bool Value::IsTrue() const { return ValueOf(this).isTrue(); }
bool Value::IsFalse() const { return ValueOf(this).isFalse(); }
bool Value::IsName() const {
  JS::Value v = ValueOf(this);
  return v.isString() || v.isSymbol();
}
bool Value::IsString() const { return ValueOf(this).isString(); }
bool Value::IsSymbol() const { return ValueOf(this).isSymbol(); }
bool Value::IsObject() const { return ValueOf(this).isObject(); }
bool Value::IsBigInt() const { return ValueOf(this).isBigInt(); }
bool Value::IsBoolean() const { return ValueOf(this).isBoolean(); }
bool Value::IsNumber() const { return ValueOf(this).isNumber(); }

bool Value::IsFunction() const {
  JS::Value v = ValueOf(this);
  return v.isObject() && JS::IsCallable(&v.toObject());
}

bool Value::IsExternal() const {
  JS::Value v = ValueOf(this);
  return v.isObject() && JS::GetClass(&v.toObject()) == internal::ExternalClass();
}

bool Value::IsInt32() const {
  JS::Value v = ValueOf(this);
  if (v.isInt32()) return true;
  return v.isDouble() && DoubleIsInt32(v.toDouble());
}

bool Value::IsUint32() const {
  JS::Value v = ValueOf(this);
  if (v.isInt32()) return v.toInt32() >= 0;
  return v.isDouble() && DoubleIsUint32(v.toDouble());
}

bool Value::IsArray() const {
  return ClassOf(ValueOf(this)) == js::ESClass::Array;
}
bool Value::IsDate() const { return ClassOf(ValueOf(this)) == js::ESClass::Date; }
bool Value::IsArgumentsObject() const {
  return ClassOf(ValueOf(this)) == js::ESClass::Arguments;
}
bool Value::IsBigIntObject() const {
  return ClassOf(ValueOf(this)) == js::ESClass::BigInt;
}
bool Value::IsBooleanObject() const {
  return ClassOf(ValueOf(this)) == js::ESClass::Boolean;
}
bool Value::IsNumberObject() const {
  return ClassOf(ValueOf(this)) == js::ESClass::Number;
}
bool Value::IsStringObject() const {
  return ClassOf(ValueOf(this)) == js::ESClass::String;
}
bool Value::IsSymbolObject() const {
  return HasClass(ValueOf(this), JSProto_Symbol);
}
bool Value::IsNativeError() const {
  return ClassOf(ValueOf(this)) == js::ESClass::Error;
}
bool Value::IsRegExp() const {
  return ClassOf(ValueOf(this)) == js::ESClass::RegExp;
}
bool Value::IsAsyncFunction() const {
  return FunctionHasIntrinsicProto(ValueOf(this), JSProto_AsyncFunction,
                                   JSProto_AsyncGeneratorFunction);
}
bool Value::IsGeneratorFunction() const {
  return FunctionHasIntrinsicProto(ValueOf(this), JSProto_GeneratorFunction,
                                   JSProto_AsyncGeneratorFunction);
}
bool Value::IsGeneratorObject() const {
  JS::Value v = ValueOf(this);
  return HasClassNamed(v, "Generator") || HasClassNamed(v, "AsyncGenerator");
}
bool Value::IsPromise() const {
  return ClassOf(ValueOf(this)) == js::ESClass::Promise;
}
bool Value::IsMap() const { return ClassOf(ValueOf(this)) == js::ESClass::Map; }
bool Value::IsSet() const { return ClassOf(ValueOf(this)) == js::ESClass::Set; }
bool Value::IsMapIterator() const {
  return ClassOf(ValueOf(this)) == js::ESClass::MapIterator;
}
bool Value::IsSetIterator() const {
  return ClassOf(ValueOf(this)) == js::ESClass::SetIterator;
}
bool Value::IsWeakMap() const { return HasClass(ValueOf(this), JSProto_WeakMap); }
bool Value::IsWeakSet() const { return HasClass(ValueOf(this), JSProto_WeakSet); }
bool Value::IsWeakRef() const { return HasClass(ValueOf(this), JSProto_WeakRef); }

bool Value::IsArrayBuffer() const {
  JSObject* obj = PlainObjectOf(ValueOf(this));
  return obj != nullptr && JS::IsArrayBufferObject(obj);
}
bool Value::IsSharedArrayBuffer() const {
  JSObject* obj = PlainObjectOf(ValueOf(this));
  return obj != nullptr && JS::IsSharedArrayBufferObject(obj);
}
bool Value::IsArrayBufferView() const {
  JSObject* obj = PlainObjectOf(ValueOf(this));
  return obj != nullptr && JS_IsArrayBufferViewObject(obj);
}
bool Value::IsTypedArray() const {
  JSObject* obj = PlainObjectOf(ValueOf(this));
  return obj != nullptr && JS_IsTypedArrayObject(obj);
}
bool Value::IsDataView() const {
  JSObject* obj = PlainObjectOf(ValueOf(this));
  return obj != nullptr && JS::GetClass(obj) == js::ProtoKeyToClass(JSProto_DataView);
}
bool Value::IsUint8Array() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_Uint8Array);
}
bool Value::IsUint8ClampedArray() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_Uint8ClampedArray);
}
bool Value::IsInt8Array() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_Int8Array);
}
bool Value::IsUint16Array() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_Uint16Array);
}
bool Value::IsInt16Array() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_Int16Array);
}
bool Value::IsUint32Array() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_Uint32Array);
}
bool Value::IsInt32Array() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_Int32Array);
}
bool Value::IsFloat32Array() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_Float32Array);
}
bool Value::IsFloat64Array() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_Float64Array);
}
bool Value::IsBigInt64Array() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_BigInt64Array);
}
bool Value::IsBigUint64Array() const {
  return IsTypedArrayOf(ValueOf(this), JSProto_BigUint64Array);
}

bool Value::IsProxy() const {
  JS::Value v = ValueOf(this);
  return v.isObject() && js::IsScriptedProxy(&v.toObject());
}

bool Value::IsWasmMemoryObject() const {
  return HasClass(ValueOf(this), JSProto_WasmMemory);
}
bool Value::IsWasmModuleObject() const {
  return HasClass(ValueOf(this), JSProto_WasmModule);
}

bool Value::IsModuleNamespaceObject() const {
  JS::Value v = ValueOf(this);
  if (!v.isObject()) return false;
  JSObject* obj = &v.toObject();
  if (!js::IsProxy(obj) || js::IsScriptedProxy(obj)) return false;
  const void* family = js::GetProxyHandler(obj)->family();
  return family == ModuleNamespaceFamily();
}

// ---------------------------------------------------------------------------
// Conversions

MaybeLocal<Primitive> Value::ToPrimitive(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedValue v(cx, ValueOf(this));
  if (v.isObject()) {
    JS::RootedObject obj(cx, &v.toObject());
    if (!JS::ToPrimitive(cx, obj, JSTYPE_UNDEFINED, &v)) {
      scope.isolate()->ReportFailure();
      return MaybeLocal<Primitive>();
    }
  }
  return scope.isolate()->NewLocal<Primitive>(v.get());
}

MaybeLocal<BigInt> Value::ToBigInt(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedValue v(cx, ValueOf(this));
  if (!v.isBigInt()) {
    JS::BigInt* bi = JS::ToBigInt(cx, v);
    if (bi == nullptr) {
      scope.isolate()->ReportFailure();
      return MaybeLocal<BigInt>();
    }
    v.setBigInt(bi);
  }
  return scope.isolate()->NewLocal<BigInt>(v.get());
}

MaybeLocal<Number> Value::ToNumber(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedValue v(cx, ValueOf(this));
  if (!v.isNumber()) {
    double d;
    if (!JS::ToNumber(cx, v, &d)) {
      scope.isolate()->ReportFailure();
      return MaybeLocal<Number>();
    }
    v.set(NumberVal(d));
  }
  return scope.isolate()->NewLocal<Number>(v.get());
}

MaybeLocal<String> Value::ToString(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedValue v(cx, ValueOf(this));
  if (!v.isString()) {
    JSString* str = JS::ToString(cx, v);
    if (str == nullptr) {
      scope.isolate()->ReportFailure();
      return MaybeLocal<String>();
    }
    v.setString(str);
  }
  return scope.isolate()->NewLocal<String>(v.get());
}

MaybeLocal<String> Value::ToDetailString(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  IsolateImpl* iso = scope.isolate();
  JS::RootedValue v(cx, ValueOf(this));
  if (v.isString()) return iso->NewLocal<String>(v.get());
  if (v.isSymbol()) {
    // String(symbol): "Symbol(description)".
    JS::RootedSymbol sym(cx, v.toSymbol());
    JS::RootedString desc(cx, JS::GetSymbolDescription(sym));
    JS::RootedString prefix(cx, JS_NewStringCopyZ(cx, "Symbol("));
    JS::RootedString suffix(cx, JS_NewStringCopyZ(cx, ")"));
    JS::RootedString result(cx);
    if (prefix != nullptr && suffix != nullptr) {
      result = desc != nullptr ? JS_ConcatStrings(cx, prefix, desc) : prefix;
      if (result != nullptr) result = JS_ConcatStrings(cx, result, suffix);
    }
    if (result == nullptr) {
      iso->ReportFailure();
      return MaybeLocal<String>();
    }
    return MakeLocal<String>(iso, JS::StringValue(result));
  }
  JS::RootedString str(cx, JS::ToString(cx, v));
  if (str == nullptr && v.isObject() && JS_IsExceptionPending(cx)) {
    // A detail string is for diagnostics and does not throw: an object
    // whose conversion throws is described by its class.
    JS_ClearPendingException(cx);
    std::string text = std::string("#<") +
                       JS::GetClass(&v.toObject())->name + ">";
    str = JS_NewStringCopyN(cx, text.data(), text.size());
  }
  if (str == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<String>();
  }
  return MakeLocal<String>(iso, JS::StringValue(str));
}

MaybeLocal<Object> Value::ToObject(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedValue v(cx, ValueOf(this));
  if (!v.isObject()) {
    JSObject* obj = JS::ToObject(cx, v);
    if (obj == nullptr) {
      scope.isolate()->ReportFailure();
      return MaybeLocal<Object>();
    }
    v.setObject(*obj);
  }
  return scope.isolate()->NewLocal<Object>(v.get());
}

MaybeLocal<Integer> Value::ToInteger(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedValue v(cx, ValueOf(this));
  if (!v.isInt32()) {
    double d;
    if (!JS::ToNumber(cx, v, &d)) {
      scope.isolate()->ReportFailure();
      return MaybeLocal<Integer>();
    }
    v.set(NumberVal(ToIntegerOrInfinity(d)));
  }
  return scope.isolate()->NewLocal<Integer>(v.get());
}

MaybeLocal<Uint32> Value::ToUint32(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedValue v(cx, ValueOf(this));
  if (!IsUint32()) {
    uint32_t u;
    if (!JS::ToUint32(cx, v, &u)) {
      scope.isolate()->ReportFailure();
      return MaybeLocal<Uint32>();
    }
    v.set(NumberVal(u));
  }
  return scope.isolate()->NewLocal<Uint32>(v.get());
}

MaybeLocal<Int32> Value::ToInt32(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedValue v(cx, ValueOf(this));
  if (!IsInt32()) {
    int32_t i;
    if (!JS::ToInt32(cx, v, &i)) {
      scope.isolate()->ReportFailure();
      return MaybeLocal<Int32>();
    }
    v.setInt32(i);
  } else if (v.isDouble()) {
    v.setInt32(static_cast<int32_t>(v.toDouble()));
  }
  return scope.isolate()->NewLocal<Int32>(v.get());
}

MaybeLocal<Uint32> Value::ToArrayIndex(Local<Context> context) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  IsolateImpl* iso = scope.isolate();
  JS::RootedValue v(cx, ValueOf(this));
  if (v.isInt32() && v.toInt32() >= 0) return iso->NewLocal<Uint32>(v.get());
  JS::RootedString str(cx, JS::ToString(cx, v));
  if (str == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Uint32>();
  }
  uint32_t index;
  if (!StringToArrayIndex(cx, str, &index)) {
    // Not an index: empty, without an exception (unless out of memory).
    if (JS_IsExceptionPending(cx)) iso->ReportFailure();
    return MaybeLocal<Uint32>();
  }
  return iso->NewLocal<Uint32>(NumberVal(index));
}

Local<Boolean> Value::ToBoolean(Isolate* isolate) const {
  return Boolean::New(isolate, BooleanValue(isolate));
}

bool Value::BooleanValue(Isolate* isolate) const {
  JS::Value v = ValueOf(this);
  if (v.isBoolean()) return v.toBoolean();
  if (v.isInt32()) return v.toInt32() != 0;
  if (v.isNullOrUndefined()) return false;
  JS::RootedValue rooted(IsolateImpl::From(isolate)->cx(), v);
  return JS::ToBoolean(rooted);
}

Maybe<double> Value::NumberValue(Local<Context> context) const {
  JS::Value raw = ValueOf(this);
  if (raw.isNumber()) return Just(raw.toNumber());
  ContextScope scope(context);
  JS::RootedValue v(scope.cx(), raw);
  double d;
  if (!JS::ToNumber(scope.cx(), v, &d)) {
    scope.isolate()->ReportFailure();
    return Nothing<double>();
  }
  return Just(d);
}

Maybe<int64_t> Value::IntegerValue(Local<Context> context) const {
  JS::Value raw = ValueOf(this);
  if (raw.isInt32()) return Just<int64_t>(raw.toInt32());
  if (raw.isDouble()) return Just(NumberToInt64(raw.toDouble()));
  ContextScope scope(context);
  JS::RootedValue v(scope.cx(), raw);
  double d;
  if (!JS::ToNumber(scope.cx(), v, &d)) {
    scope.isolate()->ReportFailure();
    return Nothing<int64_t>();
  }
  return Just(NumberToInt64(d));
}

Maybe<uint32_t> Value::Uint32Value(Local<Context> context) const {
  JS::Value raw = ValueOf(this);
  if (raw.isInt32()) return Just(static_cast<uint32_t>(raw.toInt32()));
  if (raw.isDouble()) return Just(JS::ToUint32(raw.toDouble()));
  ContextScope scope(context);
  JS::RootedValue v(scope.cx(), raw);
  uint32_t u;
  if (!JS::ToUint32(scope.cx(), v, &u)) {
    scope.isolate()->ReportFailure();
    return Nothing<uint32_t>();
  }
  return Just(u);
}

Maybe<int32_t> Value::Int32Value(Local<Context> context) const {
  JS::Value raw = ValueOf(this);
  if (raw.isInt32()) return Just(raw.toInt32());
  if (raw.isDouble()) return Just(JS::ToInt32(raw.toDouble()));
  ContextScope scope(context);
  JS::RootedValue v(scope.cx(), raw);
  int32_t i;
  if (!JS::ToInt32(scope.cx(), v, &i)) {
    scope.isolate()->ReportFailure();
    return Nothing<int32_t>();
  }
  return Just(i);
}

// ---------------------------------------------------------------------------
// Comparisons

Maybe<bool> Value::Equals(Local<Context> context, Local<Value> that) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedValue a(cx, ValueOf(this));
  JS::RootedValue b(cx, ValueOf(that));
  bool equal;
  if (!JS::LooselyEqual(cx, a, b, &equal)) {
    scope.isolate()->ReportFailure();
    return Nothing<bool>();
  }
  return Just(equal);
}

bool Value::StrictEquals(Local<Value> that) const {
  JS::Value va = ValueOf(this);
  JS::Value vb = ValueOf(that);
  if (va.isNumber() && vb.isNumber()) return va.toNumber() == vb.toNumber();
  if (va.type() != vb.type()) return false;
  if (!va.isString() && !va.isBigInt()) return va == vb;
  AllocScope scope(internal::CurrentIsolate());
  JSContext* cx = scope.cx();
  JS::RootedValue a(cx, va);
  JS::RootedValue b(cx, vb);
  bool equal;
  if (!JS::StrictlyEqual(cx, a, b, &equal)) {
    internal::Fatal("v8::Value::StrictEquals()", "out of memory");
  }
  return equal;
}

bool Value::SameValue(Local<Value> that) const {
  JS::Value va = ValueOf(this);
  JS::Value vb = ValueOf(that);
  if (va.isNumber() && vb.isNumber()) {
    double x = va.toNumber();
    double y = vb.toNumber();
    if (std::isnan(x)) return std::isnan(y);
    return x == y && std::signbit(x) == std::signbit(y);
  }
  if (va.type() != vb.type()) return false;
  if (!va.isString() && !va.isBigInt()) return va == vb;
  AllocScope scope(internal::CurrentIsolate());
  JSContext* cx = scope.cx();
  JS::RootedValue a(cx, va);
  JS::RootedValue b(cx, vb);
  bool same;
  if (!JS::SameValue(cx, a, b, &same)) {
    internal::Fatal("v8::Value::SameValue()", "out of memory");
  }
  return same;
}

Local<String> Value::TypeOf(Isolate* isolate) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  JS::RootedValue v(cx, ValueOf(this));
  const char* name = "undefined";
  switch (JS_TypeOfValue(cx, v)) {
    case JSTYPE_UNDEFINED: name = "undefined"; break;
    case JSTYPE_OBJECT: name = "object"; break;
    case JSTYPE_FUNCTION: name = "function"; break;
    case JSTYPE_STRING: name = "string"; break;
    case JSTYPE_NUMBER: name = "number"; break;
    case JSTYPE_BOOLEAN: name = "boolean"; break;
    case JSTYPE_SYMBOL: name = "symbol"; break;
    case JSTYPE_BIGINT: name = "bigint"; break;
    default: break;
  }
  // Pinned atoms need no realm; these names are permanent atoms anyway.
  JSString* str = JS_AtomizeAndPinString(cx, name);
  if (str == nullptr) internal::Fatal("v8::Value::TypeOf()", "out of memory");
  return MakeLocal<String>(iso, JS::StringValue(str));
}

Maybe<bool> Value::InstanceOf(Local<Context> context, Local<Object> object) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  IsolateImpl* iso = scope.isolate();
  JS::RootedValue v(cx, ValueOf(this));
  JS::RootedObject target(cx, internal::ObjectOf(object));
  // The instanceof operator: target[@@hasInstance] first, then
  // OrdinaryHasInstance for callables.
  JS::RootedId has_instance(
      cx, JS::PropertyKey::Symbol(
              JS::GetWellKnownSymbol(cx, JS::SymbolCode::hasInstance)));
  JS::RootedValue handler(cx);
  if (!JS_GetPropertyById(cx, target, has_instance, &handler)) {
    iso->ReportFailure();
    return Nothing<bool>();
  }
  if (!handler.isNullOrUndefined()) {
    if (!handler.isObject() || !JS::IsCallable(&handler.toObject())) {
      JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr,
                                JSMSG_NOT_FUNCTION, "Symbol.hasInstance");
      iso->ReportFailure();
      return Nothing<bool>();
    }
    JS::RootedValue this_value(cx, JS::ObjectValue(*target));
    JS::RootedValueArray<1> args(cx);
    args[0].set(v);
    JS::RootedValue result(cx);
    if (!JS::Call(cx, this_value, handler, args, &result)) {
      iso->ReportFailure();
      return Nothing<bool>();
    }
    return Just(JS::ToBoolean(result));
  }
  if (!JS::IsCallable(target)) {
    JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr,
                              JSMSG_BAD_INSTANCEOF_RHS, "object");
    iso->ReportFailure();
    return Nothing<bool>();
  }
  bool result;
  if (!JS::OrdinaryHasInstance(cx, target, v, &result)) {
    iso->ReportFailure();
    return Nothing<bool>();
  }
  return Just(result);
}

}  // namespace v8
