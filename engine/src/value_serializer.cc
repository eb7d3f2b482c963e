// ValueSerializer and ValueDeserializer: V8's structured-clone wire format
// (version 15) over SpiderMonkey objects.
#include <js/ArrayBuffer.h>
#include <js/BigInt.h>
#include <js/Class.h>
#include <js/Date.h>
#include <js/ForOfIterator.h>
#include <js/GCHashTable.h>
#include <js/GCVector.h>
#include <js/MapAndSet.h>
#include <js/RegExp.h>
#include <js/RegExpFlags.h>
#include <js/SharedArrayBuffer.h>
#include <js/String.h>
#include <js/WasmModule.h>
#include <js/experimental/TypedData.h>
#include <js/friend/StackLimits.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "api.h"
#include "errors.h"
#include "v8-value-serializer.h"

namespace v8 {
namespace internal {
namespace {

constexpr uint32_t kLatestVersion = 15;
// Streams older than this use the legacy format, which is not read here.
constexpr uint32_t kMinimumVersion = 13;

enum Tag : uint8_t {
  kVersion = 0xFF,
  kPadding = '\0',
  kVerifyObjectCount = '?',
  kTheHole = '-',
  kUndefined = '_',
  kNull = '0',
  kTrue = 'T',
  kFalse = 'F',
  kInt32 = 'I',
  kUint32 = 'U',
  kDouble = 'N',
  kBigInt = 'Z',
  kUtf8String = 'S',
  kOneByteString = '"',
  kTwoByteString = 'c',
  kObjectReference = '^',
  kBeginJSObject = 'o',
  kEndJSObject = '{',
  kBeginSparseJSArray = 'a',
  kEndSparseJSArray = '@',
  kBeginDenseJSArray = 'A',
  kEndDenseJSArray = '$',
  kDate = 'D',
  kTrueObject = 'y',
  kFalseObject = 'x',
  kNumberObject = 'n',
  kBigIntObject = 'z',
  kStringObject = 's',
  kRegExp = 'R',
  kBeginJSMap = ';',
  kEndJSMap = ':',
  kBeginJSSet = '\'',
  kEndJSSet = ',',
  kArrayBuffer = 'B',
  kArrayBufferTransfer = 't',
  kArrayBufferView = 'V',
  kSharedArrayBuffer = 'u',
  kWasmModuleTransfer = 'w',
  kHostObject = '\\',
  kError = 'r',
};

enum ViewTag : uint8_t {
  kInt8Array = 'b',
  kUint8Array = 'B',
  kUint8ClampedArray = 'C',
  kInt16Array = 'w',
  kUint16Array = 'W',
  kInt32Array = 'd',
  kUint32Array = 'D',
  kFloat32Array = 'f',
  kFloat64Array = 'F',
  kBigInt64Array = 'q',
  kBigUint64Array = 'Q',
  kDataView = '?',
};

enum ErrorTag : uint8_t {
  kEvalErrorPrototype = 'E',
  kRangeErrorPrototype = 'R',
  kReferenceErrorPrototype = 'F',
  kSyntaxErrorPrototype = 'S',
  kTypeErrorPrototype = 'T',
  kUriErrorPrototype = 'U',
  kErrorMessage = 'm',
  kErrorStack = 's',
  kErrorEnd = '.',
};

// V8's regexp flag bits, in the order the stream uses.
enum : uint32_t {
  kRxGlobal = 1 << 0,
  kRxIgnoreCase = 1 << 1,
  kRxMultiline = 1 << 2,
  kRxSticky = 1 << 3,
  kRxUnicode = 1 << 4,
  kRxDotAll = 1 << 5,
  kRxLinear = 1 << 6,
  kRxHasIndices = 1 << 7,
};

const struct {
  uint32_t v8;
  uint8_t sm;
} kRegExpFlagMap[] = {
    {kRxGlobal, JS::RegExpFlag::Global},
    {kRxIgnoreCase, JS::RegExpFlag::IgnoreCase},
    {kRxMultiline, JS::RegExpFlag::Multiline},
    {kRxSticky, JS::RegExpFlag::Sticky},
    {kRxUnicode, JS::RegExpFlag::Unicode},
    {kRxDotAll, JS::RegExpFlag::DotAll},
    {kRxHasIndices, JS::RegExpFlag::HasIndices},
};

const struct {
  JSExnType type;
  uint8_t tag;
  const char* name;
} kErrorKinds[] = {
    {JSEXN_EVALERR, kEvalErrorPrototype, "EvalError"},
    {JSEXN_RANGEERR, kRangeErrorPrototype, "RangeError"},
    {JSEXN_REFERENCEERR, kReferenceErrorPrototype, "ReferenceError"},
    {JSEXN_SYNTAXERR, kSyntaxErrorPrototype, "SyntaxError"},
    {JSEXN_TYPEERR, kTypeErrorPrototype, "TypeError"},
    {JSEXN_URIERR, kUriErrorPrototype, "URIError"},
};

using ObjectIdMap =
    JS::GCHashMap<JSObject*, uint32_t, js::MovableCellHasher<JSObject*>,
                  js::SystemAllocPolicy>;
using IdObjectMap =
    JS::GCHashMap<uint32_t, JSObject*, mozilla::DefaultHasher<uint32_t>,
                  js::SystemAllocPolicy>;
using ValueList = JS::GCVector<JS::Value, 0, js::SystemAllocPolicy>;

Local<String> NewMessage(Isolate* isolate, const std::u16string& text) {
  return String::NewFromTwoByte(
             isolate, reinterpret_cast<const uint16_t*>(text.data()),
             NewStringType::kNormal, static_cast<int>(text.size()))
      .ToLocalChecked();
}

// "<value> could not be cloned.", with the value shown as V8 shows it in
// messages ("#<Object>", a function's source, "Symbol(x)").
Local<String> CloneErrorMessage(Isolate* isolate, Local<Value> value) {
  JSContext* cx = IsolateImpl::From(isolate)->cx();
  JS::RootedValue v(cx, ValueOf(value));
  std::u16string text;
  if (!NoSideEffectsToString(cx, v, &text)) {
    JS_ClearPendingException(cx);
    text = U16("#<Object>");
  }
  text += U16(" could not be cloned.");
  return NewMessage(isolate, text);
}

void ThrowError(Isolate* isolate, Local<String> message) {
  isolate->ThrowException(Exception::Error(message));
}

void ThrowError(Isolate* isolate, const char* message) {
  ThrowError(isolate, NewMessage(isolate, U16(message)));
}

const char kDeserializeError[] = "Unable to deserialize cloned data.";

}  // namespace
}  // namespace internal

// ---------------------------------------------------------------------------
// Default delegates

using internal::IsolateImpl;

Maybe<bool> ValueSerializer::Delegate::WriteHostObject(Isolate* isolate,
                                                       Local<Object> object) {
  internal::ThrowError(isolate, internal::CloneErrorMessage(isolate, object));
  return Nothing<bool>();
}

Maybe<uint32_t> ValueSerializer::Delegate::GetSharedArrayBufferId(
    Isolate* isolate, Local<SharedArrayBuffer> shared_array_buffer) {
  internal::ThrowError(isolate, internal::CloneErrorMessage(
                                    isolate, shared_array_buffer.As<Value>()));
  return Nothing<uint32_t>();
}

Maybe<uint32_t> ValueSerializer::Delegate::GetWasmModuleTransferId(
    Isolate*, Local<WasmModuleObject>) {
  // No id: the serializer reports the module as unclonable.
  return Nothing<uint32_t>();
}

void* ValueSerializer::Delegate::ReallocateBufferMemory(void* old_buffer,
                                                        size_t size,
                                                        size_t* actual_size) {
  *actual_size = size;
  return std::realloc(old_buffer, size);
}

void ValueSerializer::Delegate::FreeBufferMemory(void* buffer) {
  std::free(buffer);
}

bool ValueSerializer::Delegate::HasCustomHostObject(Isolate*) { return false; }

Maybe<bool> ValueSerializer::Delegate::IsHostObject(Isolate*,
                                                    Local<Object> object) {
  uint32_t count = 0;
  internal::InternalFieldHolder(internal::ObjectOf(object), &count);
  return Just(count > 0);
}

MaybeLocal<Object> ValueDeserializer::Delegate::ReadHostObject(
    Isolate* isolate) {
  internal::ThrowError(isolate, internal::kDeserializeError);
  return MaybeLocal<Object>();
}

MaybeLocal<WasmModuleObject> ValueDeserializer::Delegate::GetWasmModuleFromId(
    Isolate* isolate, uint32_t) {
  internal::ThrowError(isolate, internal::kDeserializeError);
  return MaybeLocal<WasmModuleObject>();
}

MaybeLocal<SharedArrayBuffer>
ValueDeserializer::Delegate::GetSharedArrayBufferFromId(Isolate* isolate,
                                                        uint32_t) {
  internal::ThrowError(isolate, internal::kDeserializeError);
  return MaybeLocal<SharedArrayBuffer>();
}

// ---------------------------------------------------------------------------
// Serializer

struct ValueSerializer::PrivateData {
  PrivateData(IsolateImpl* iso, Delegate* delegate)
      : iso(iso),
        delegate(delegate),
        id_map(iso->cx()),
        transfer_map(iso->cx()) {}

  IsolateImpl* iso;
  Delegate* delegate;
  uint8_t* buffer = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  bool out_of_memory = false;
  bool views_as_host_objects = false;
  bool has_custom_host_object = false;
  // Set when the failure was reported through ThrowException (by us or the
  // delegate) rather than left pending on the JSContext.
  bool thrown = false;
  uint32_t next_id = 0;
  JS::PersistentRooted<internal::ObjectIdMap> id_map;
  JS::PersistentRooted<internal::ObjectIdMap> transfer_map;

  JSContext* cx() const { return iso->cx(); }
  Isolate* isolate() const { return iso->api(); }

  // Room for `n` more bytes, or null (and out_of_memory) when none.
  uint8_t* Reserve(size_t n) {
    if (out_of_memory) return nullptr;
    if (size + n > capacity) {
      size_t wanted = std::max(size + n, capacity * 2 + 64);
      size_t actual = wanted;
      void* grown = delegate != nullptr ? delegate->ReallocateBufferMemory(
                                              buffer, wanted, &actual)
                                        : std::realloc(buffer, wanted);
      if (grown == nullptr) {
        out_of_memory = true;
        return nullptr;
      }
      buffer = static_cast<uint8_t*>(grown);
      capacity = std::max(actual, size + n);
    }
    uint8_t* at = buffer + size;
    size += n;
    return at;
  }
  void WriteByte(uint8_t b) {
    if (uint8_t* p = Reserve(1)) *p = b;
  }
  void WriteTag(uint8_t tag) { WriteByte(tag); }
  void WriteBytes(const void* src, size_t n) {
    if (n == 0) return;
    if (uint8_t* p = Reserve(n)) memcpy(p, src, n);
  }
  void WriteVarint(uint64_t v) {
    uint8_t bytes[10];
    size_t n = 0;
    do {
      bytes[n] = (v & 0x7F) | 0x80;
      v >>= 7;
      n++;
    } while (v != 0);
    bytes[n - 1] &= 0x7F;
    WriteBytes(bytes, n);
  }
  void WriteZigZag(int32_t v) {
    WriteVarint((static_cast<uint32_t>(v) << 1) ^
                static_cast<uint32_t>(v >> 31));
  }
  void WriteDouble(double d) { WriteBytes(&d, sizeof d); }
  static size_t VarintSize(uint64_t v) {
    size_t n = 1;
    while (v >= 0x80) {
      v >>= 7;
      n++;
    }
    return n;
  }

  bool ThrowCloneError(Local<String> message) {
    thrown = true;
    if (delegate != nullptr) {
      delegate->ThrowDataCloneError(message);
    } else {
      internal::ThrowError(isolate(), message);
    }
    return false;
  }
  bool ThrowCloneError(const char* message) {
    return ThrowCloneError(
        internal::NewMessage(isolate(), internal::U16(message)));
  }
  bool ThrowUnclonable(JS::HandleValue v) {
    return ThrowCloneError(
        internal::CloneErrorMessage(isolate(), iso->NewLocal<Value>(v.get())));
  }
  bool CheckMemory() {
    if (!out_of_memory) return true;
    return ThrowCloneError("Data cannot be cloned, out of memory.");
  }

  bool WriteString(JSString* s);
  bool WriteBigIntContents(JS::BigInt* b);
  bool WriteValue(JS::HandleValue v);
  bool WriteReceiver(JS::HandleObject obj);
  bool WriteHostObject(JS::HandleObject obj);
  bool WriteProperties(JS::HandleObject obj, JS::HandleIdVector ids,
                       uint32_t* written);
  bool WritePlainObject(JS::HandleObject obj);
  bool WriteArray(JS::HandleObject obj);
  bool WriteMapOrSet(JS::HandleObject obj, bool is_map);
  bool WriteArrayBuffer(JS::HandleObject obj);
  bool WriteView(JS::HandleObject obj);
  bool WriteError(JS::HandleObject obj);
};

bool ValueSerializer::PrivateData::WriteString(JSString* str) {
  JSContext* cx = this->cx();
  JS::RootedString s(cx, str);
  JSLinearString* linear = JS_EnsureLinearString(cx, s);
  if (linear == nullptr) return false;
  size_t length = JS::GetLinearStringLength(linear);
  // Reserve() calls the delegate: take the characters again after it.
  if (JS::LinearStringHasLatin1Chars(linear)) {
    WriteTag(internal::kOneByteString);
    WriteVarint(length);
    uint8_t* p = Reserve(length);
    if (p != nullptr && length > 0) {
      JS::AutoCheckCannotGC nogc;
      memcpy(
          p,
          JS::GetLatin1LinearStringChars(nogc, JS_ASSERT_STRING_IS_LINEAR(s)),
          length);
    }
  } else {
    size_t bytes = length * 2;
    // Two-byte data starts at an even offset of the whole buffer.
    if ((size + 1 + VarintSize(bytes)) & 1) WriteTag(internal::kPadding);
    WriteTag(internal::kTwoByteString);
    WriteVarint(bytes);
    uint8_t* p = Reserve(bytes);
    if (p != nullptr) {
      JS::AutoCheckCannotGC nogc;
      memcpy(
          p,
          JS::GetTwoByteLinearStringChars(nogc, JS_ASSERT_STRING_IS_LINEAR(s)),
          bytes);
    }
  }
  return true;
}

// A sign bit and the byte length of the digits, then 64-bit digits, least
// significant first.
bool ValueSerializer::PrivateData::WriteBigIntContents(JS::BigInt* big) {
  JSContext* cx = this->cx();
  JS::Rooted<JS::BigInt*> b(cx, big);
  JS::RootedString hex(cx, JS::BigIntToString(cx, b, 16));
  if (!hex) return false;
  std::u16string chars;
  if (!internal::AppendJSString(cx, hex, &chars)) return false;
  bool negative = !chars.empty() && chars[0] == u'-';
  if (negative) chars.erase(0, 1);
  if (chars == u"0") chars.clear();
  size_t digits = (chars.size() + 15) / 16;
  std::vector<uint8_t> bytes(digits * 8, 0);
  for (size_t i = 0; i < chars.size(); i++) {
    char16_t c = chars[chars.size() - 1 - i];
    uint8_t nibble = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
    bytes[i / 2] |= nibble << ((i & 1) * 4);
  }
  WriteVarint((static_cast<uint64_t>(bytes.size()) << 1) | (negative ? 1 : 0));
  WriteBytes(bytes.data(), bytes.size());
  return true;
}

bool ValueSerializer::PrivateData::WriteValue(JS::HandleValue v) {
  if (out_of_memory) return CheckMemory();
  if (v.isUndefined()) {
    WriteTag(internal::kUndefined);
  } else if (v.isNull()) {
    WriteTag(internal::kNull);
  } else if (v.isBoolean()) {
    WriteTag(v.toBoolean() ? internal::kTrue : internal::kFalse);
  } else if (v.isInt32()) {
    WriteTag(internal::kInt32);
    WriteZigZag(v.toInt32());
  } else if (v.isDouble()) {
    // V8 keeps integral numbers in int32 range as small integers; -0 is not
    // one of them.
    double d = v.toDouble();
    if (d >= -2147483648.0 && d <= 2147483647.0 &&
        static_cast<int32_t>(d) == d && !(d == 0 && std::signbit(d))) {
      WriteTag(internal::kInt32);
      WriteZigZag(static_cast<int32_t>(d));
    } else {
      WriteTag(internal::kDouble);
      WriteDouble(d);
    }
  } else if (v.isString()) {
    if (!WriteString(v.toString())) return false;
  } else if (v.isBigInt()) {
    WriteTag(internal::kBigInt);
    if (!WriteBigIntContents(v.toBigInt())) return false;
  } else if (v.isObject()) {
    JS::RootedObject obj(cx(), &v.toObject());
    if (JS_IsArrayBufferViewObject(obj) && !views_as_host_objects &&
        !id_map.has(obj)) {
      // A view's buffer goes first, so that it has the lower id.
      bool shared;
      JS::RootedObject buffer(cx(),
                              JS_GetArrayBufferViewBuffer(cx(), obj, &shared));
      if (!buffer || !WriteReceiver(buffer)) return false;
    }
    return WriteReceiver(obj);
  } else {
    return ThrowUnclonable(v);
  }
  return CheckMemory();
}

bool ValueSerializer::PrivateData::WriteReceiver(JS::HandleObject obj) {
  JSContext* cx = this->cx();
  if (auto p = id_map.lookup(obj)) {
    WriteTag(internal::kObjectReference);
    WriteVarint(p->value());
    return CheckMemory();
  }
  uint32_t id = next_id++;
  if (!id_map.put(obj, id)) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  JS::RootedValue value(cx, JS::ObjectValue(*obj));
  if (JS::IsCallable(obj)) return ThrowUnclonable(value);
  js::AutoCheckRecursionLimit recursion(cx);
  if (!recursion.check(cx)) return false;

  if (JS_IsArrayBufferViewObject(obj)) {
    return views_as_host_objects ? WriteHostObject(obj) : WriteView(obj);
  }
  uint32_t field_count = 0;
  JSObject* holder = internal::InternalFieldHolder(obj, &field_count);
  js::ESClass cls = js::ESClass::Other;
  if (holder != nullptr && JS_IsGlobalObject(obj))
    return ThrowUnclonable(value);
  if (holder == nullptr) {
    if (js::IsProxy(obj)) return ThrowUnclonable(value);
    if (!JS::GetBuiltinClass(cx, obj, &cls)) return false;
  }
  if (holder != nullptr || cls == js::ESClass::Object) {
    bool is_host = field_count > 0;
    if (has_custom_host_object) {
      Maybe<bool> answer =
          delegate->IsHostObject(isolate(), iso->NewLocal<Object>(obj.get()));
      if (answer.IsNothing()) {
        thrown = true;
        return false;
      }
      is_host = answer.FromJust();
    }
    // Objects with interceptors are host objects too, as in V8.
    if (is_host || (holder != nullptr && js::IsProxy(obj))) {
      return WriteHostObject(obj);
    }
    return WritePlainObject(obj);
  }
  switch (cls) {
    case js::ESClass::Array:
      return WriteArray(obj);
    case js::ESClass::Date: {
      double ms;
      if (!js::DateGetMsecSinceEpoch(cx, obj, &ms)) return false;
      WriteTag(internal::kDate);
      WriteDouble(ms);
      return CheckMemory();
    }
    case js::ESClass::Boolean:
    case js::ESClass::Number:
    case js::ESClass::String:
    case js::ESClass::BigInt: {
      // Wrappers of primitives keep the primitive in their first reserved
      // slot; reading it runs no script, as in V8.
      JS::RootedValue inner(cx, JS::GetReservedSlot(obj, 0));
      if (inner.isBoolean()) {
        WriteTag(inner.toBoolean() ? internal::kTrueObject
                                   : internal::kFalseObject);
      } else if (inner.isNumber()) {
        WriteTag(internal::kNumberObject);
        WriteDouble(inner.toNumber());
      } else if (inner.isString()) {
        WriteTag(internal::kStringObject);
        if (!WriteString(inner.toString())) return false;
      } else if (inner.isBigInt()) {
        WriteTag(internal::kBigIntObject);
        if (!WriteBigIntContents(inner.toBigInt())) return false;
      } else {
        return ThrowUnclonable(value);
      }
      return CheckMemory();
    }
    case js::ESClass::RegExp: {
      JS::RootedString source(cx, JS::GetRegExpSource(cx, obj));
      if (!source) return false;
      JS::RegExpFlags sm_flags = JS::GetRegExpFlags(cx, obj);
      uint32_t flags = 0;
      for (const auto& f : internal::kRegExpFlagMap) {
        if (sm_flags.value() & f.sm) flags |= f.v8;
      }
      WriteTag(internal::kRegExp);
      if (!WriteString(source)) return false;
      WriteVarint(flags);
      return CheckMemory();
    }
    case js::ESClass::Map:
      return WriteMapOrSet(obj, true);
    case js::ESClass::Set:
      return WriteMapOrSet(obj, false);
    case js::ESClass::ArrayBuffer:
    case js::ESClass::SharedArrayBuffer:
      return WriteArrayBuffer(obj);
    case js::ESClass::Error:
      return WriteError(obj);
    default:
      break;
  }
  if (JS::IsWasmModuleObject(obj) && delegate != nullptr) {
    Maybe<uint32_t> transfer_id = delegate->GetWasmModuleTransferId(
        isolate(), iso->NewLocal<WasmModuleObject>(obj.get()));
    if (transfer_id.IsJust()) {
      WriteTag(internal::kWasmModuleTransfer);
      WriteVarint(transfer_id.FromJust());
      return CheckMemory();
    }
    if (JS_IsExceptionPending(cx) || iso->has_scheduled_exception()) {
      return false;
    }
  }
  return ThrowUnclonable(value);
}

bool ValueSerializer::PrivateData::WriteHostObject(JS::HandleObject obj) {
  WriteTag(internal::kHostObject);
  if (delegate == nullptr) {
    JS::RootedValue value(cx(), JS::ObjectValue(*obj));
    return ThrowUnclonable(value);
  }
  Maybe<bool> ok =
      delegate->WriteHostObject(isolate(), iso->NewLocal<Object>(obj.get()));
  if (ok.IsNothing()) {
    thrown = true;
    return false;
  }
  return CheckMemory();
}

// Own enumerable string-keyed properties, read with [[Get]]; one a getter
// deleted is skipped.
bool ValueSerializer::PrivateData::WriteProperties(JS::HandleObject obj,
                                                   JS::HandleIdVector ids,
                                                   uint32_t* written) {
  JSContext* cx = this->cx();
  JS::RootedId id(cx);
  JS::RootedValue key(cx), value(cx);
  *written = 0;
  for (size_t i = 0; i < ids.length(); i++) {
    id = ids[i];
    bool has;
    if (!JS_HasOwnPropertyById(cx, obj, id, &has)) return false;
    if (!has) continue;
    if (!JS_GetPropertyById(cx, obj, id, &value)) return false;
    if (id.isInt()) {
      key.setInt32(id.toInt());
    } else {
      key = js::IdToValue(id);
    }
    if (!WriteValue(key) || !WriteValue(value)) return false;
    (*written)++;
  }
  return true;
}

bool ValueSerializer::PrivateData::WritePlainObject(JS::HandleObject obj) {
  JS::RootedIdVector ids(cx());
  if (!js::GetPropertyKeys(cx(), obj, JSITER_OWNONLY, &ids)) return false;
  WriteTag(internal::kBeginJSObject);
  uint32_t written;
  if (!WriteProperties(obj, ids, &written)) return false;
  WriteTag(internal::kEndJSObject);
  WriteVarint(written);
  return CheckMemory();
}

// Arrays whose elements are all present go out densely (elements, then the
// other properties); V8 decides by its elements kind, so arrays it keeps
// holey but full may differ in form, not in what they read back as.
bool ValueSerializer::PrivateData::WriteArray(JS::HandleObject obj) {
  JSContext* cx = this->cx();
  uint32_t length;
  if (!JS::GetArrayLength(cx, obj, &length)) return false;
  JS::RootedIdVector ids(cx);
  if (!js::GetPropertyKeys(cx, obj, JSITER_OWNONLY, &ids)) return false;
  size_t index_count = 0;
  for (size_t i = 0; i < ids.length(); i++) {
    if (ids[i].isInt() && static_cast<uint32_t>(ids[i].toInt()) < length) {
      index_count++;
    }
  }
  uint32_t written;
  if (index_count == length) {
    WriteTag(internal::kBeginDenseJSArray);
    WriteVarint(length);
    JS::RootedValue element(cx);
    JS::RootedId eid(cx);
    for (uint32_t i = 0; i < length; i++) {
      bool has;
      eid = JS::PropertyKey::Int(static_cast<int32_t>(i));
      if (!JS_HasOwnPropertyById(cx, obj, eid, &has)) {
        return false;
      }
      if (!has) {
        // A getter emptied the slot after we chose the dense form.
        WriteTag(internal::kTheHole);
        continue;
      }
      if (!JS_GetElement(cx, obj, i, &element) || !WriteValue(element)) {
        return false;
      }
    }
    JS::RootedIdVector rest(cx);
    for (size_t i = 0; i < ids.length(); i++) {
      if (ids[i].isInt() && static_cast<uint32_t>(ids[i].toInt()) < length) {
        continue;
      }
      if (!rest.append(ids[i])) return false;
    }
    if (!WriteProperties(obj, rest, &written)) return false;
    WriteTag(internal::kEndDenseJSArray);
  } else {
    WriteTag(internal::kBeginSparseJSArray);
    WriteVarint(length);
    if (!WriteProperties(obj, ids, &written)) return false;
    WriteTag(internal::kEndSparseJSArray);
  }
  WriteVarint(written);
  WriteVarint(length);
  return CheckMemory();
}

bool ValueSerializer::PrivateData::WriteMapOrSet(JS::HandleObject obj,
                                                 bool is_map) {
  JSContext* cx = this->cx();
  // Take the entries first: writing them can run getters that change the
  // collection.
  JS::RootedValue iterable(cx);
  if (!(is_map ? JS::MapEntries(cx, obj, &iterable)
               : JS::SetValues(cx, obj, &iterable))) {
    return false;
  }
  JS::RootedValueVector entries(cx);
  JS::ForOfIterator it(cx);
  if (!it.init(iterable)) return false;
  JS::RootedValue item(cx), half(cx);
  while (true) {
    bool done;
    if (!it.next(&item, &done)) return false;
    if (done) break;
    if (is_map) {
      JS::RootedObject pair(cx, &item.toObject());
      for (uint32_t k = 0; k < 2; k++) {
        if (!JS_GetElement(cx, pair, k, &half) || !entries.append(half)) {
          return false;
        }
      }
    } else if (!entries.append(item)) {
      return false;
    }
  }
  WriteTag(is_map ? internal::kBeginJSMap : internal::kBeginJSSet);
  for (size_t i = 0; i < entries.length(); i++) {
    if (!WriteValue(entries[i])) return false;
  }
  WriteTag(is_map ? internal::kEndJSMap : internal::kEndJSSet);
  WriteVarint(entries.length());
  return CheckMemory();
}

bool ValueSerializer::PrivateData::WriteArrayBuffer(JS::HandleObject obj) {
  JSContext* cx = this->cx();
  if (JS::IsSharedArrayBufferObject(obj)) {
    if (delegate == nullptr) {
      JS::RootedValue value(cx, JS::ObjectValue(*obj));
      return ThrowUnclonable(value);
    }
    Maybe<uint32_t> clone_id = delegate->GetSharedArrayBufferId(
        isolate(), iso->NewLocal<SharedArrayBuffer>(obj.get()));
    if (clone_id.IsNothing()) {
      thrown = true;
      return false;
    }
    WriteTag(internal::kSharedArrayBuffer);
    WriteVarint(clone_id.FromJust());
    return CheckMemory();
  }
  if (auto p = transfer_map.lookup(obj)) {
    WriteTag(internal::kArrayBufferTransfer);
    WriteVarint(p->value());
    return CheckMemory();
  }
  if (JS::IsDetachedArrayBufferObject(obj)) {
    return ThrowCloneError(
        "An ArrayBuffer is detached and could not be cloned.");
  }
  size_t length = JS::GetArrayBufferByteLength(obj);
  if (length > UINT32_MAX) {
    return ThrowCloneError("Data cannot be cloned, out of memory.");
  }
  WriteTag(internal::kArrayBuffer);
  WriteVarint(length);
  uint8_t* p = Reserve(length);
  if (p != nullptr && length > 0) {
    JS::AutoCheckCannotGC nogc;
    bool shared;
    memcpy(p, JS::GetArrayBufferData(obj, &shared, nogc), length);
  }
  return CheckMemory();
}

bool ValueSerializer::PrivateData::WriteView(JS::HandleObject obj) {
  uint8_t tag;
  if (!JS_IsTypedArrayObject(obj)) {
    tag = internal::kDataView;
  } else {
    switch (JS_GetArrayBufferViewType(obj)) {
      case js::Scalar::Int8:
        tag = internal::kInt8Array;
        break;
      case js::Scalar::Uint8:
        tag = internal::kUint8Array;
        break;
      case js::Scalar::Uint8Clamped:
        tag = internal::kUint8ClampedArray;
        break;
      case js::Scalar::Int16:
        tag = internal::kInt16Array;
        break;
      case js::Scalar::Uint16:
        tag = internal::kUint16Array;
        break;
      case js::Scalar::Int32:
        tag = internal::kInt32Array;
        break;
      case js::Scalar::Uint32:
        tag = internal::kUint32Array;
        break;
      case js::Scalar::Float32:
        tag = internal::kFloat32Array;
        break;
      case js::Scalar::Float64:
        tag = internal::kFloat64Array;
        break;
      case js::Scalar::BigInt64:
        tag = internal::kBigInt64Array;
        break;
      case js::Scalar::BigUint64:
        tag = internal::kBigUint64Array;
        break;
      default: {
        JS::RootedValue value(cx(), JS::ObjectValue(*obj));
        return ThrowUnclonable(value);
      }
    }
  }
  bool shared;
  JS::RootedObject buffer(cx(),
                          JS_GetArrayBufferViewBuffer(cx(), obj, &shared));
  if (!buffer) return false;
  if (!shared && JS::IsDetachedArrayBufferObject(buffer)) {
    return ThrowCloneError(
        "An ArrayBuffer is detached and could not be cloned.");
  }
  WriteTag(internal::kArrayBufferView);
  WriteTag(tag);
  WriteVarint(JS_GetArrayBufferViewByteOffset(obj));
  WriteVarint(JS_GetArrayBufferViewByteLength(obj));
  // Flags: length-tracking and resizable-backed views do not exist here.
  WriteVarint(0);
  return CheckMemory();
}

bool ValueSerializer::PrivateData::WriteError(JS::HandleObject obj) {
  JSContext* cx = this->cx();
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> message_desc(cx);
  if (!JS_GetOwnPropertyDescriptor(cx, obj, "message", &message_desc)) {
    return false;
  }
  WriteTag(internal::kError);
  JS::RootedValue name(cx);
  if (!JS_GetProperty(cx, obj, "name", &name)) return false;
  JS::RootedString name_str(cx, JS::ToString(cx, name));
  if (!name_str) return false;
  for (const auto& kind : internal::kErrorKinds) {
    bool match;
    if (!JS_StringEqualsAscii(cx, name_str, kind.name, &match)) return false;
    if (match) {
      WriteVarint(kind.tag);
      break;
    }
  }
  if (message_desc.isSome() && message_desc->isDataDescriptor()) {
    JS::RootedValue message(cx, message_desc->value());
    JS::RootedString message_str(cx, JS::ToString(cx, message));
    if (!message_str) return false;
    WriteVarint(internal::kErrorMessage);
    if (!WriteString(message_str)) return false;
  }
  JS::RootedValue stack(cx);
  if (!JS_GetProperty(cx, obj, "stack", &stack)) return false;
  if (stack.isString()) {
    WriteVarint(internal::kErrorStack);
    if (!WriteString(stack.toString())) return false;
  }
  WriteVarint(internal::kErrorEnd);
  return CheckMemory();
}

ValueSerializer::ValueSerializer(Isolate* isolate)
    : ValueSerializer(isolate, nullptr) {}

ValueSerializer::ValueSerializer(Isolate* isolate, Delegate* delegate)
    : private_(new PrivateData(IsolateImpl::From(isolate), delegate)) {
  if (delegate != nullptr) {
    private_->has_custom_host_object = delegate->HasCustomHostObject(isolate);
  }
}

ValueSerializer::~ValueSerializer() {
  if (private_->buffer != nullptr) {
    if (private_->delegate != nullptr) {
      private_->delegate->FreeBufferMemory(private_->buffer);
    } else {
      std::free(private_->buffer);
    }
  }
  delete private_;
}

void ValueSerializer::WriteHeader() {
  private_->WriteTag(internal::kVersion);
  private_->WriteVarint(internal::kLatestVersion);
}

Maybe<bool> ValueSerializer::WriteValue(Local<Context> context,
                                        Local<Value> value) {
  internal::ContextScope scope(context);
  // Getters run as script: the outermost call ends with a microtask
  // checkpoint, as in V8.
  internal::CallDepthScope call_depth(private_->iso, context);
  HandleScope handle_scope(private_->isolate());
  JSContext* cx = scope.cx();
  JS::RootedValue v(cx, internal::ValueOf(value));
  private_->thrown = false;
  if (private_->WriteValue(v)) return Just(true);
  if (JS_IsExceptionPending(cx) || !private_->thrown) {
    private_->iso->ReportFailure();
  }
  return Nothing<bool>();
}

std::pair<uint8_t*, size_t> ValueSerializer::Release() {
  std::pair<uint8_t*, size_t> result(private_->buffer, private_->size);
  private_->buffer = nullptr;
  private_->size = 0;
  private_->capacity = 0;
  return result;
}

void ValueSerializer::TransferArrayBuffer(uint32_t transfer_id,
                                          Local<ArrayBuffer> array_buffer) {
  if (!private_->transfer_map.put(internal::ObjectOf(array_buffer),
                                  transfer_id)) {
    internal::Fatal("v8::ValueSerializer::TransferArrayBuffer",
                    "out of memory");
  }
}

void ValueSerializer::SetTreatArrayBufferViewsAsHostObjects(bool mode) {
  private_->views_as_host_objects = mode;
}

void ValueSerializer::WriteUint32(uint32_t value) {
  private_->WriteVarint(value);
}
void ValueSerializer::WriteUint64(uint64_t value) {
  private_->WriteVarint(value);
}
void ValueSerializer::WriteDouble(double value) {
  private_->WriteDouble(value);
}
void ValueSerializer::WriteRawBytes(const void* source, size_t length) {
  private_->WriteBytes(source, length);
}

// ---------------------------------------------------------------------------
// Deserializer

struct ValueDeserializer::PrivateData {
  PrivateData(IsolateImpl* iso, const uint8_t* data, size_t size,
              Delegate* delegate)
      : iso(iso),
        delegate(delegate),
        position(data),
        end(data + size),
        objects(iso->cx()),
        transfers(iso->cx()) {}

  IsolateImpl* iso;
  Delegate* delegate;
  const uint8_t* position;
  const uint8_t* end;
  uint32_t version = 0;
  uint32_t next_id = 0;
  bool thrown = false;
  // Objects by id; undefined for ids not yet filled in.
  JS::PersistentRooted<internal::ValueList> objects;
  JS::PersistentRooted<internal::IdObjectMap> transfers;

  JSContext* cx() const { return iso->cx(); }
  Isolate* isolate() const { return iso->api(); }

  bool ReadByte(uint8_t* b) {
    if (position >= end) return false;
    *b = *position++;
    return true;
  }
  template <class T>
  bool ReadVarint(T* out) {
    T value = 0;
    unsigned shift = 0;
    uint8_t byte;
    do {
      if (!ReadByte(&byte)) return false;
      // Bits beyond the type's width are dropped, as V8 does.
      if (shift < sizeof(T) * 8) {
        value |= static_cast<T>(byte & 0x7F) << shift;
        shift += 7;
      }
    } while (byte & 0x80);
    *out = value;
    return true;
  }
  bool ReadZigZag(int32_t* out) {
    uint32_t u;
    if (!ReadVarint(&u)) return false;
    *out = static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
    return true;
  }
  bool ReadDouble(double* out) {
    if (end - position < static_cast<ptrdiff_t>(sizeof(double))) return false;
    memcpy(out, position, sizeof(double));
    position += sizeof(double);
    return true;
  }
  bool ReadRaw(size_t n, const uint8_t** out) {
    if (static_cast<size_t>(end - position) < n) return false;
    *out = position;
    position += n;
    return true;
  }
  bool PeekTag(uint8_t* tag) {
    const uint8_t* p = position;
    while (p < end && *p == internal::kPadding) p++;
    if (p >= end) return false;
    *tag = *p;
    return true;
  }
  bool ReadTag(uint8_t* tag) {
    do {
      if (!ReadByte(tag)) return false;
    } while (*tag == internal::kPadding);
    return true;
  }
  size_t Remaining() const { return end - position; }

  bool AddObject(uint32_t id, JSObject* obj) {
    if (objects.length() <= id && !objects.resize(id + 1)) return false;
    objects[id].setObject(*obj);
    return true;
  }
  bool Delegated() {
    thrown = true;
    return false;
  }

  bool ReadValue(JS::MutableHandleValue out);
  bool ReadValueInternal(JS::MutableHandleValue out);
  bool ReadString(JS::MutableHandleValue out);
  bool ReadBigIntContents(JS::MutableHandle<JS::BigInt*> out);
  bool ReadProperties(JS::HandleObject obj, uint8_t end_tag, uint32_t* count);
  bool ReadPlainObject(JS::MutableHandleValue out);
  bool ReadArray(bool dense, JS::MutableHandleValue out);
  bool ReadMapOrSet(bool is_map, JS::MutableHandleValue out);
  bool ReadArrayBuffer(JS::MutableHandleValue out);
  bool ReadView(JS::HandleObject buffer, JS::MutableHandleValue out);
  bool ReadError(JS::MutableHandleValue out);
};

bool ValueDeserializer::PrivateData::ReadValue(JS::MutableHandleValue out) {
  js::AutoCheckRecursionLimit recursion(cx());
  if (!recursion.check(cx())) return false;
  if (!ReadValueInternal(out)) return false;
  // A view follows its buffer, whatever form the buffer took.
  uint8_t tag;
  if (out.isObject() && (JS::IsArrayBufferObject(&out.toObject()) ||
                         JS::IsSharedArrayBufferObject(&out.toObject()))) {
    if (PeekTag(&tag) && tag == internal::kArrayBufferView) {
      ReadTag(&tag);
      JS::RootedObject buffer(cx(), &out.toObject());
      return ReadView(buffer, out);
    }
  }
  return true;
}

bool ValueDeserializer::PrivateData::ReadString(JS::MutableHandleValue out) {
  if (!ReadValue(out)) return false;
  return out.isString();
}

bool ValueDeserializer::PrivateData::ReadBigIntContents(
    JS::MutableHandle<JS::BigInt*> out) {
  uint32_t bitfield;
  if (!ReadVarint(&bitfield)) return false;
  size_t byte_length = (bitfield >> 1) & 0x3FFFFFFF;
  const uint8_t* bytes;
  if (!ReadRaw(byte_length, &bytes)) return false;
  std::string hex;
  if (bitfield & 1) hex.push_back('-');
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = byte_length; i-- > 0;) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0xF]);
  }
  if (byte_length == 0) hex.push_back('0');
  out.set(JS::SimpleStringToBigInt(
      cx(), mozilla::Span<const char>(hex.data(), hex.size()), 16));
  return out != nullptr;
}

bool ValueDeserializer::PrivateData::ReadValueInternal(
    JS::MutableHandleValue out) {
  JSContext* cx = this->cx();
  uint8_t tag;
  if (!ReadTag(&tag)) return false;
  switch (tag) {
    case internal::kVerifyObjectCount: {
      uint32_t ignored;
      if (!ReadVarint(&ignored)) return false;
      return ReadValue(out);
    }
    case internal::kUndefined:
      out.setUndefined();
      return true;
    case internal::kNull:
      out.setNull();
      return true;
    case internal::kTrue:
      out.setBoolean(true);
      return true;
    case internal::kFalse:
      out.setBoolean(false);
      return true;
    case internal::kInt32: {
      int32_t i;
      if (!ReadZigZag(&i)) return false;
      out.setInt32(i);
      return true;
    }
    case internal::kUint32: {
      uint32_t u;
      if (!ReadVarint(&u)) return false;
      out.setNumber(u);
      return true;
    }
    case internal::kDouble: {
      double d;
      if (!ReadDouble(&d)) return false;
      out.setNumber(JS::CanonicalizeNaN(d));
      return true;
    }
    case internal::kBigInt: {
      JS::Rooted<JS::BigInt*> big(cx);
      if (!ReadBigIntContents(&big)) return false;
      out.setBigInt(big);
      return true;
    }
    case internal::kUtf8String:
    case internal::kOneByteString:
    case internal::kTwoByteString: {
      uint32_t byte_length;
      const uint8_t* bytes;
      if (!ReadVarint(&byte_length) || !ReadRaw(byte_length, &bytes)) {
        return false;
      }
      JSString* s;
      if (tag == internal::kUtf8String) {
        s = JS_NewStringCopyUTF8N(
            cx,
            JS::UTF8Chars(reinterpret_cast<const char*>(bytes), byte_length));
      } else if (tag == internal::kOneByteString) {
        s = JS_NewStringCopyN(cx, reinterpret_cast<const char*>(bytes),
                              byte_length);
      } else {
        if (byte_length & 1) return false;
        std::u16string chars(byte_length / 2, u'\0');
        memcpy(chars.data(), bytes, byte_length);
        s = JS_NewUCStringCopyN(cx, chars.data(), chars.size());
      }
      if (s == nullptr) return false;
      out.setString(s);
      return true;
    }
    case internal::kObjectReference: {
      uint32_t id;
      if (!ReadVarint(&id) || id >= objects.length() ||
          !objects[id].isObject()) {
        return false;
      }
      out.set(objects[id]);
      return true;
    }
    case internal::kBeginJSObject:
      return ReadPlainObject(out);
    case internal::kBeginSparseJSArray:
      return ReadArray(false, out);
    case internal::kBeginDenseJSArray:
      return ReadArray(true, out);
    case internal::kDate: {
      uint32_t id = next_id++;
      double ms;
      if (!ReadDouble(&ms)) return false;
      JSObject* date = JS::NewDateObject(cx, JS::TimeClip(ms));
      if (date == nullptr || !AddObject(id, date)) return false;
      out.setObject(*date);
      return true;
    }
    case internal::kTrueObject:
    case internal::kFalseObject:
    case internal::kNumberObject:
    case internal::kBigIntObject:
    case internal::kStringObject: {
      uint32_t id = next_id++;
      JS::RootedValue inner(cx);
      if (tag == internal::kTrueObject || tag == internal::kFalseObject) {
        inner.setBoolean(tag == internal::kTrueObject);
      } else if (tag == internal::kNumberObject) {
        double d;
        if (!ReadDouble(&d)) return false;
        inner.setNumber(JS::CanonicalizeNaN(d));
      } else if (tag == internal::kBigIntObject) {
        JS::Rooted<JS::BigInt*> big(cx);
        if (!ReadBigIntContents(&big)) return false;
        inner.setBigInt(big);
      } else if (!ReadString(&inner)) {
        return false;
      }
      JS::RootedObject boxed(cx);
      if (!JS_ValueToObject(cx, inner, &boxed) || !AddObject(id, boxed)) {
        return false;
      }
      out.setObject(*boxed);
      return true;
    }
    case internal::kRegExp: {
      uint32_t id = next_id++;
      JS::RootedValue source(cx);
      uint32_t flags;
      if (!ReadString(&source) || !ReadVarint(&flags)) return false;
      // Only the flags V8 knows, and not the linear engine's, which it
      // accepts only behind a flag.
      if ((flags & ~((internal::kRxHasIndices << 1) - 1)) ||
          (flags & internal::kRxLinear)) {
        return false;
      }
      uint8_t sm_flags = 0;
      for (const auto& f : internal::kRegExpFlagMap) {
        if (flags & f.v8) sm_flags |= f.sm;
      }
      std::u16string chars;
      if (!internal::AppendJSString(cx, source.toString(), &chars)) {
        return false;
      }
      JSObject* rx = JS::NewUCRegExpObject(cx, chars.data(), chars.size(),
                                           JS::RegExpFlags(sm_flags));
      if (rx == nullptr || !AddObject(id, rx)) return false;
      out.setObject(*rx);
      return true;
    }
    case internal::kBeginJSMap:
      return ReadMapOrSet(true, out);
    case internal::kBeginJSSet:
      return ReadMapOrSet(false, out);
    case internal::kArrayBuffer:
      return ReadArrayBuffer(out);
    case internal::kArrayBufferTransfer: {
      uint32_t id = next_id++;
      uint32_t transfer_id;
      if (!ReadVarint(&transfer_id)) return false;
      auto p = transfers.lookup(transfer_id);
      if (!p) return false;
      JS::RootedObject buffer(cx, p->value());
      if (!AddObject(id, buffer)) return false;
      out.setObject(*buffer);
      return true;
    }
    case internal::kSharedArrayBuffer: {
      uint32_t id = next_id++;
      uint32_t clone_id;
      if (!ReadVarint(&clone_id) || delegate == nullptr) return false;
      Local<SharedArrayBuffer> sab;
      if (!delegate->GetSharedArrayBufferFromId(isolate(), clone_id)
               .ToLocal(&sab)) {
        return Delegated();
      }
      JS::RootedObject buffer(cx, internal::ObjectOf(sab));
      if (!AddObject(id, buffer)) return false;
      out.setObject(*buffer);
      return true;
    }
    case internal::kWasmModuleTransfer: {
      uint32_t id = next_id++;
      uint32_t transfer_id;
      if (!ReadVarint(&transfer_id) || delegate == nullptr) return false;
      Local<WasmModuleObject> module;
      if (!delegate->GetWasmModuleFromId(isolate(), transfer_id)
               .ToLocal(&module)) {
        return Delegated();
      }
      JS::RootedObject obj(cx, internal::ObjectOf(module));
      if (!AddObject(id, obj)) return false;
      out.setObject(*obj);
      return true;
    }
    case internal::kHostObject: {
      uint32_t id = next_id++;
      Local<Object> host;
      if (delegate == nullptr) return false;
      if (!delegate->ReadHostObject(isolate()).ToLocal(&host)) {
        return Delegated();
      }
      JS::RootedObject obj(cx, internal::ObjectOf(host));
      if (!AddObject(id, obj)) return false;
      out.setObject(*obj);
      return true;
    }
    case internal::kError:
      return ReadError(out);
    default:
      return false;
  }
}

bool ValueDeserializer::PrivateData::ReadProperties(JS::HandleObject obj,
                                                    uint8_t end_tag,
                                                    uint32_t* count) {
  JSContext* cx = this->cx();
  JS::RootedValue key(cx), value(cx);
  JS::RootedId id(cx);
  *count = 0;
  while (true) {
    uint8_t tag;
    if (!PeekTag(&tag)) return false;
    if (tag == end_tag) {
      ReadTag(&tag);
      return true;
    }
    if (!ReadValue(&key)) return false;
    if (!key.isString() && !key.isNumber()) return false;
    if (!ReadValue(&value)) return false;
    if (!JS_ValueToId(cx, key, &id) ||
        !JS_DefinePropertyById(cx, obj, id, value, JSPROP_ENUMERATE)) {
      return false;
    }
    (*count)++;
  }
}

bool ValueDeserializer::PrivateData::ReadPlainObject(
    JS::MutableHandleValue out) {
  uint32_t id = next_id++;
  JS::RootedObject obj(cx(), JS_NewPlainObject(cx()));
  if (!obj || !AddObject(id, obj)) return false;
  uint32_t count, expected;
  if (!ReadProperties(obj, internal::kEndJSObject, &count) ||
      !ReadVarint(&expected) || count != expected) {
    return false;
  }
  out.setObject(*obj);
  return true;
}

bool ValueDeserializer::PrivateData::ReadArray(bool dense,
                                               JS::MutableHandleValue out) {
  JSContext* cx = this->cx();
  uint32_t length;
  if (!ReadVarint(&length)) return false;
  // Every dense element takes at least a byte.
  if (dense && length > Remaining()) return false;
  uint32_t id = next_id++;
  JS::RootedObject array(cx, JS::NewArrayObject(cx, dense ? length : 0));
  if (!array || !AddObject(id, array)) return false;
  if (!dense && !JS::SetArrayLength(cx, array, length)) return false;
  if (dense) {
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; i++) {
      uint8_t tag;
      if (!PeekTag(&tag)) return false;
      if (tag == internal::kTheHole) {
        ReadTag(&tag);
        continue;
      }
      if (!ReadValue(&element) ||
          !JS_DefineElement(cx, array, i, element, JSPROP_ENUMERATE)) {
        return false;
      }
    }
  }
  uint32_t count, expected_count, expected_length;
  if (!ReadProperties(
          array,
          dense ? internal::kEndDenseJSArray : internal::kEndSparseJSArray,
          &count) ||
      !ReadVarint(&expected_count) || !ReadVarint(&expected_length) ||
      count != expected_count || length != expected_length) {
    return false;
  }
  out.setObject(*array);
  return true;
}

bool ValueDeserializer::PrivateData::ReadMapOrSet(bool is_map,
                                                  JS::MutableHandleValue out) {
  JSContext* cx = this->cx();
  uint32_t id = next_id++;
  JS::RootedObject obj(cx,
                       is_map ? JS::NewMapObject(cx) : JS::NewSetObject(cx));
  if (!obj || !AddObject(id, obj)) return false;
  uint8_t end_tag = is_map ? internal::kEndJSMap : internal::kEndJSSet;
  uint32_t count = 0;
  JS::RootedValue key(cx), value(cx);
  while (true) {
    uint8_t tag;
    if (!PeekTag(&tag)) return false;
    if (tag == end_tag) {
      ReadTag(&tag);
      break;
    }
    if (!ReadValue(&key)) return false;
    if (is_map) {
      if (!ReadValue(&value) || !JS::MapSet(cx, obj, key, value)) return false;
      count += 2;
    } else {
      if (!JS::SetAdd(cx, obj, key)) return false;
      count++;
    }
  }
  uint32_t expected;
  if (!ReadVarint(&expected) || expected != count) return false;
  out.setObject(*obj);
  return true;
}

bool ValueDeserializer::PrivateData::ReadArrayBuffer(
    JS::MutableHandleValue out) {
  uint32_t id = next_id++;
  uint32_t byte_length;
  const uint8_t* bytes;
  if (!ReadVarint(&byte_length) || !ReadRaw(byte_length, &bytes)) {
    return false;
  }
  Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate(), byte_length);
  if (byte_length > 0) memcpy(buffer->Data(), bytes, byte_length);
  JS::RootedObject obj(cx(), internal::ObjectOf(buffer));
  if (!AddObject(id, obj)) return false;
  out.setObject(*obj);
  return true;
}

bool ValueDeserializer::PrivateData::ReadView(JS::HandleObject buffer,
                                              JS::MutableHandleValue out) {
  JSContext* cx = this->cx();
  uint8_t tag;
  uint32_t offset, byte_length, flags = 0;
  if (!ReadByte(&tag) || !ReadVarint(&offset) || !ReadVarint(&byte_length)) {
    return false;
  }
  if (version >= 14 && !ReadVarint(&flags)) return false;
  // Length-tracking views need resizable buffers, which do not exist here.
  if (flags != 0) return false;
  uint32_t id = next_id++;
  size_t buffer_length = JS::IsSharedArrayBufferObject(buffer)
                             ? JS::GetSharedArrayBufferByteLength(buffer)
                             : JS::GetArrayBufferByteLength(buffer);
  if (offset > buffer_length || byte_length > buffer_length - offset) {
    return false;
  }
  JSObject* view = nullptr;
  auto typed = [&](size_t element_size, auto make) -> JSObject* {
    if (offset % element_size != 0 || byte_length % element_size != 0) {
      return nullptr;
    }
    return make(cx, buffer, offset, byte_length / element_size);
  };
  switch (tag) {
    case internal::kInt8Array:
      view = typed(1, JS_NewInt8ArrayWithBuffer);
      break;
    case internal::kUint8Array:
      view = typed(1, JS_NewUint8ArrayWithBuffer);
      break;
    case internal::kUint8ClampedArray:
      view = typed(1, JS_NewUint8ClampedArrayWithBuffer);
      break;
    case internal::kInt16Array:
      view = typed(2, JS_NewInt16ArrayWithBuffer);
      break;
    case internal::kUint16Array:
      view = typed(2, JS_NewUint16ArrayWithBuffer);
      break;
    case internal::kInt32Array:
      view = typed(4, JS_NewInt32ArrayWithBuffer);
      break;
    case internal::kUint32Array:
      view = typed(4, JS_NewUint32ArrayWithBuffer);
      break;
    case internal::kFloat32Array:
      view = typed(4, JS_NewFloat32ArrayWithBuffer);
      break;
    case internal::kFloat64Array:
      view = typed(8, JS_NewFloat64ArrayWithBuffer);
      break;
    case internal::kBigInt64Array:
      view = typed(8, JS_NewBigInt64ArrayWithBuffer);
      break;
    case internal::kBigUint64Array:
      view = typed(8, JS_NewBigUint64ArrayWithBuffer);
      break;
    case internal::kDataView:
      view = JS_NewDataView(cx, buffer, offset, byte_length);
      break;
    default:
      return false;
  }
  if (view == nullptr || !AddObject(id, view)) return false;
  out.setObject(*view);
  return true;
}

bool ValueDeserializer::PrivateData::ReadError(JS::MutableHandleValue out) {
  JSContext* cx = this->cx();
  uint32_t id = next_id++;
  JSExnType type = JSEXN_ERR;
  JS::RootedValue message(cx), stack(cx);
  while (true) {
    uint8_t tag;
    if (!ReadVarint(&tag)) return false;
    if (tag == internal::kErrorEnd) break;
    if (tag == internal::kErrorMessage) {
      if (!ReadString(&message)) return false;
      continue;
    }
    if (tag == internal::kErrorStack) {
      if (!ReadString(&stack)) return false;
      continue;
    }
    bool known = false;
    for (const auto& kind : internal::kErrorKinds) {
      if (kind.tag == tag) {
        type = kind.type;
        known = true;
      }
    }
    if (!known) return false;
  }
  JS::RootedValue error(cx);
  if (!internal::MakeError(cx, type, message, &error)) return false;
  JS::RootedObject obj(cx, &error.toObject());
  // The stack is the sender's; without one the error has none.
  if (!JS_DefineProperty(cx, obj, "stack", stack, 0) || !AddObject(id, obj)) {
    return false;
  }
  out.set(error);
  return true;
}

ValueDeserializer::ValueDeserializer(Isolate* isolate, const uint8_t* data,
                                     size_t size)
    : ValueDeserializer(isolate, data, size, nullptr) {}

ValueDeserializer::ValueDeserializer(Isolate* isolate, const uint8_t* data,
                                     size_t size, Delegate* delegate)
    : private_(
          new PrivateData(IsolateImpl::From(isolate), data, size, delegate)) {}

ValueDeserializer::~ValueDeserializer() { delete private_; }

Maybe<bool> ValueDeserializer::ReadHeader(Local<Context> context) {
  internal::ContextScope scope(context);
  PrivateData* d = private_;
  uint8_t tag;
  bool ok = d->position < d->end && *d->position == internal::kVersion;
  if (ok) {
    d->ReadTag(&tag);
    ok = d->ReadVarint(&d->version) &&
         d->version >= internal::kMinimumVersion &&
         d->version <= internal::kLatestVersion;
  }
  if (!ok) {
    HandleScope handle_scope(d->isolate());
    internal::ThrowError(d->isolate(),
                         "Unable to deserialize cloned data due to invalid or "
                         "unsupported version.");
    return Nothing<bool>();
  }
  return Just(true);
}

MaybeLocal<Value> ValueDeserializer::ReadValue(Local<Context> context) {
  internal::ContextScope scope(context);
  internal::CallDepthScope call_depth(private_->iso, context);
  JSContext* cx = scope.cx();
  EscapableHandleScope handle_scope(private_->isolate());
  JS::RootedValue result(cx);
  private_->thrown = false;
  if (private_->ReadValue(&result)) {
    return handle_scope.Escape(private_->iso->NewLocal<Value>(result.get()));
  }
  if (JS_IsExceptionPending(cx) || private_->iso->terminating()) {
    private_->iso->ReportFailure();
  } else if (!private_->thrown) {
    internal::ThrowError(private_->isolate(), internal::kDeserializeError);
  }
  return MaybeLocal<Value>();
}

void ValueDeserializer::TransferArrayBuffer(uint32_t transfer_id,
                                            Local<ArrayBuffer> array_buffer) {
  if (!private_->transfers.put(transfer_id, internal::ObjectOf(array_buffer))) {
    internal::Fatal("v8::ValueDeserializer::TransferArrayBuffer",
                    "out of memory");
  }
}

void ValueDeserializer::TransferSharedArrayBuffer(
    uint32_t id, Local<SharedArrayBuffer> shared_array_buffer) {
  if (!private_->transfers.put(id, internal::ObjectOf(shared_array_buffer))) {
    internal::Fatal("v8::ValueDeserializer::TransferSharedArrayBuffer",
                    "out of memory");
  }
}

uint32_t ValueDeserializer::GetWireFormatVersion() const {
  return private_->version;
}

bool ValueDeserializer::ReadUint32(uint32_t* value) {
  return private_->ReadVarint(value);
}
bool ValueDeserializer::ReadUint64(uint64_t* value) {
  return private_->ReadVarint(value);
}
bool ValueDeserializer::ReadDouble(double* value) {
  return private_->ReadDouble(value);
}
bool ValueDeserializer::ReadRawBytes(size_t length, const void** data) {
  const uint8_t* p;
  if (!private_->ReadRaw(length, &p)) return false;
  *data = p;
  return true;
}

}  // namespace v8
