// Primitives other than strings: oddballs, numbers, BigInts, symbols, the
// primitive wrapper objects and PrimitiveArray.
#include <js/BigInt.h>
#include <js/Conversions.h>
#include <js/String.h>
#include <js/friend/ErrorMessages.h>
#include <mozilla/Span.h>

#include <cmath>
#include <limits>
#include <string>

#include "value_util.h"

namespace v8 {

using internal::AllocScope;
using internal::IsolateImpl;
using internal::MakeLocal;
using internal::NumberVal;
using internal::ValueOf;

// ---------------------------------------------------------------------------
// Oddballs

Local<Primitive> Undefined(Isolate* isolate) {
  return IsolateImpl::From(isolate)->undefined();
}
Local<Primitive> Null(Isolate* isolate) {
  return IsolateImpl::From(isolate)->null();
}
Local<Boolean> True(Isolate* isolate) {
  return IsolateImpl::From(isolate)->true_value();
}
Local<Boolean> False(Isolate* isolate) {
  return IsolateImpl::From(isolate)->false_value();
}

bool Boolean::Value() const { return ValueOf(this).toBoolean(); }

Local<Boolean> Boolean::New(Isolate* isolate, bool value) {
  return value ? True(isolate) : False(isolate);
}

// ---------------------------------------------------------------------------
// Numbers

double Number::Value() const { return ValueOf(this).toNumber(); }

Local<Number> Number::New(Isolate* isolate, double value) {
  return IsolateImpl::From(isolate)->NewLocal<Number>(NumberVal(value));
}

Local<Integer> Integer::New(Isolate* isolate, int32_t value) {
  return IsolateImpl::From(isolate)->NewLocal<Integer>(JS::Int32Value(value));
}

Local<Integer> Integer::NewFromUnsigned(Isolate* isolate, uint32_t value) {
  // An int32 when it fits, as the double path would give, without it.
  return IsolateImpl::From(isolate)->NewLocal<Integer>(JS::NumberValue(value));
}

int64_t Integer::Value() const {
  JS::Value v = ValueOf(this);
  if (v.isInt32()) return v.toInt32();
  double d = v.toNumber();
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

int32_t Int32::Value() const {
  JS::Value v = ValueOf(this);
  return v.isInt32() ? v.toInt32() : JS::ToInt32(v.toNumber());
}

uint32_t Uint32::Value() const {
  JS::Value v = ValueOf(this);
  return v.isInt32() ? static_cast<uint32_t>(v.toInt32())
                     : JS::ToUint32(v.toNumber());
}

// ---------------------------------------------------------------------------
// BigInt

namespace {

// The magnitude of `bi` as little-endian 64-bit words, and its sign.
void BigIntWords(JS::BigInt* raw, bool* negative,
                 std::vector<uint64_t>* words) {
  words->clear();
  *negative = JS::BigIntIsNegative(raw);
  uint64_t u;
  if (JS::BigIntFits(raw, &u)) {
    if (u != 0) words->push_back(u);
    return;
  }
  int64_t i;
  if (JS::BigIntFits(raw, &i)) {
    // Negative and within int64; the magnitude of INT64_MIN is 2^63.
    words->push_back(0 - static_cast<uint64_t>(i));
    return;
  }
  // Larger ones go through their hexadecimal text.
  IsolateImpl* iso = internal::CurrentIsolate();
  AllocScope scope(iso);
  scope.Require("v8::BigInt::ToWordsArray()");
  JSContext* cx = scope.cx();
  JS::Rooted<JS::BigInt*> bi(cx, raw);
  JS::RootedString hex(cx, JS::BigIntToString(cx, bi, 16));
  if (hex == nullptr) internal::Fatal("v8::BigInt::ToWordsArray()", "out of memory");
  JSLinearString* linear = JS_EnsureLinearString(cx, hex);
  if (linear == nullptr) internal::Fatal("v8::BigInt::ToWordsArray()", "out of memory");
  JS::AutoCheckCannotGC nogc;
  size_t length = JS::GetLinearStringLength(linear);
  size_t begin = *negative ? 1 : 0;
  uint64_t word = 0;
  int shift = 0;
  for (size_t pos = length; pos > begin; --pos) {
    char16_t c = JS::GetLinearStringCharAt(linear, pos - 1);
    uint64_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    word |= digit << shift;
    shift += 4;
    if (shift == 64) {
      words->push_back(word);
      word = 0;
      shift = 0;
    }
  }
  if (shift != 0) words->push_back(word);
  while (!words->empty() && words->back() == 0) words->pop_back();
}

}  // namespace

Local<BigInt> BigInt::New(Isolate* isolate, int64_t value) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  AllocScope scope(iso);
  scope.Require("v8::BigInt::New()");
  JS::BigInt* bi = JS::NumberToBigInt(scope.cx(), value);
  if (bi == nullptr) internal::Fatal("v8::BigInt::New()", "out of memory");
  return MakeLocal<BigInt>(iso, JS::BigIntValue(bi));
}

Local<BigInt> BigInt::NewFromUnsigned(Isolate* isolate, uint64_t value) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  AllocScope scope(iso);
  scope.Require("v8::BigInt::NewFromUnsigned()");
  JS::BigInt* bi = JS::NumberToBigInt(scope.cx(), value);
  if (bi == nullptr) {
    internal::Fatal("v8::BigInt::NewFromUnsigned()", "out of memory");
  }
  return MakeLocal<BigInt>(iso, JS::BigIntValue(bi));
}

MaybeLocal<BigInt> BigInt::NewFromWords(Local<Context> context, int sign_bit,
                                        int word_count, const uint64_t* words) {
  internal::ContextScope scope(context);
  JSContext* cx = scope.cx();
  IsolateImpl* iso = scope.isolate();
  int used = word_count;
  while (used > 0 && words[used - 1] == 0) --used;
  // SpiderMonkey's BigInts hold at most 2^20 bits.
  constexpr int kMaxWords = (1 << 20) / 64;
  if (word_count < 0 || used > kMaxWords) {
    JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr,
                              JSMSG_BIGINT_TOO_LARGE);
    iso->ReportFailure();
    return MaybeLocal<BigInt>();
  }
  std::string hex;
  hex.reserve(static_cast<size_t>(used) * 16 + 2);
  if (sign_bit != 0 && used > 0) hex.push_back('-');
  static const char kDigits[] = "0123456789abcdef";
  for (int w = used - 1; w >= 0; --w) {
    for (int shift = 60; shift >= 0; shift -= 4) {
      hex.push_back(kDigits[(words[w] >> shift) & 0xf]);
    }
  }
  if (used == 0) hex.push_back('0');
  JS::BigInt* bi = JS::SimpleStringToBigInt(
      cx, mozilla::Span<const char>(hex.data(), hex.size()), 16);
  if (bi == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<BigInt>();
  }
  return MakeLocal<BigInt>(iso, JS::BigIntValue(bi));
}

uint64_t BigInt::Uint64Value(bool* lossless) const {
  JS::BigInt* bi = ValueOf(this).toBigInt();
  if (lossless != nullptr) {
    uint64_t exact;
    *lossless = JS::BigIntFits(bi, &exact);
  }
  return JS::ToBigUint64(bi);
}

int64_t BigInt::Int64Value(bool* lossless) const {
  JS::BigInt* bi = ValueOf(this).toBigInt();
  if (lossless != nullptr) {
    int64_t exact;
    *lossless = JS::BigIntFits(bi, &exact);
  }
  return JS::ToBigInt64(bi);
}

int BigInt::WordCount() const {
  bool negative;
  std::vector<uint64_t> words;
  BigIntWords(ValueOf(this).toBigInt(), &negative, &words);
  return static_cast<int>(words.size());
}

void BigInt::ToWordsArray(int* sign_bit, int* word_count,
                          uint64_t* words) const {
  bool negative;
  std::vector<uint64_t> digits;
  BigIntWords(ValueOf(this).toBigInt(), &negative, &digits);
  *sign_bit = negative ? 1 : 0;
  size_t n = std::min(static_cast<size_t>(std::max(*word_count, 0)),
                      digits.size());
  for (size_t i = 0; i < n; ++i) words[i] = digits[i];
  *word_count = static_cast<int>(digits.size());
}

// ---------------------------------------------------------------------------
// Symbols

int Name::GetIdentityHash() {
  JS::Value v = ValueOf(this);
  IsolateImpl* iso = internal::CurrentIsolate();
  if (v.isString()) return internal::StringHash(iso->cx(), v.toString());
  return internal::ValueRecord::Get(iso)->SymbolHash(v.toSymbol());
}

Local<Value> Symbol::Description(Isolate* isolate) const {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JS::RootedSymbol sym(iso->cx(), ValueOf(this).toSymbol());
  JSString* desc = JS::GetSymbolDescription(sym);
  if (desc == nullptr) return iso->undefined();
  return MakeLocal<Value>(iso, JS::StringValue(desc));
}

Local<Symbol> Symbol::New(Isolate* isolate, Local<String> description) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  AllocScope scope(iso);
  scope.Require("v8::Symbol::New()");
  JSContext* cx = scope.cx();
  JS::RootedString desc(cx, description.IsEmpty()
                                ? nullptr
                                : ValueOf(description).toString());
  JS::Symbol* sym = JS::NewSymbol(cx, desc);
  if (sym == nullptr) internal::Fatal("v8::Symbol::New()", "out of memory");
  return MakeLocal<Symbol>(iso, JS::SymbolValue(sym));
}

Local<Symbol> Symbol::For(Isolate* isolate, Local<String> description) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  AllocScope scope(iso);
  scope.Require("v8::Symbol::For()");
  JSContext* cx = scope.cx();
  JS::RootedString key(cx, ValueOf(description).toString());
  JS::Symbol* sym = JS::GetSymbolFor(cx, key);
  if (sym == nullptr) internal::Fatal("v8::Symbol::For()", "out of memory");
  return MakeLocal<Symbol>(iso, JS::SymbolValue(sym));
}

Local<Symbol> Symbol::ForApi(Isolate* isolate, Local<String> description) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  AllocScope scope(iso);
  scope.Require("v8::Symbol::ForApi()");
  JSContext* cx = scope.cx();
  JS::RootedString key(cx, ValueOf(description).toString());
  JS::Symbol* sym = internal::ValueRecord::Get(iso)->ApiSymbol(cx, key);
  return MakeLocal<Symbol>(iso, JS::SymbolValue(sym));
}

namespace {

Local<Symbol> WellKnown(Isolate* isolate, JS::SymbolCode code) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  return MakeLocal<Symbol>(
      iso, JS::SymbolValue(JS::GetWellKnownSymbol(iso->cx(), code)));
}

}  // namespace

Local<Symbol> Symbol::GetAsyncIterator(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::asyncIterator);
}
Local<Symbol> Symbol::GetHasInstance(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::hasInstance);
}
Local<Symbol> Symbol::GetIsConcatSpreadable(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::isConcatSpreadable);
}
Local<Symbol> Symbol::GetIterator(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::iterator);
}
Local<Symbol> Symbol::GetMatch(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::match);
}
Local<Symbol> Symbol::GetReplace(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::replace);
}
Local<Symbol> Symbol::GetSearch(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::search);
}
Local<Symbol> Symbol::GetSplit(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::split);
}
Local<Symbol> Symbol::GetToPrimitive(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::toPrimitive);
}
Local<Symbol> Symbol::GetToStringTag(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::toStringTag);
}
Local<Symbol> Symbol::GetUnscopables(Isolate* isolate) {
  return WellKnown(isolate, JS::SymbolCode::unscopables);
}

// ---------------------------------------------------------------------------
// PrimitiveArray: never handed to scripts, so it need not be an array. A
// short one (every compiled script and module function gets one of ten
// host-defined options) keeps its items in reserved slots: made, filled and
// read without the generic element paths. Longer ones are plain arrays.

namespace internal {
namespace {

constexpr uint32_t kPrimitiveArrayLengthSlot = 0;
constexpr uint32_t kPrimitiveArrayInlineItems = 15;  // 16 fixed slots in all

const JSClass kPrimitiveArrayClass = {
    "PrimitiveArray",
    JSCLASS_HAS_RESERVED_SLOTS(kPrimitiveArrayInlineItems + 1),
    nullptr, nullptr, nullptr, nullptr,
};

bool IsInlinePrimitiveArray(JSObject* obj) {
  return JS::GetClass(obj) == &kPrimitiveArrayClass;
}

uint32_t PrimitiveArrayLength(JSContext* cx, JS::HandleObject array,
                              const char* api_name) {
  if (IsInlinePrimitiveArray(array)) {
    return JS::GetReservedSlot(array, kPrimitiveArrayLengthSlot).toInt32();
  }
  JSAutoRealm ar(cx, array);
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) Fatal(api_name, "not an array");
  return length;
}

}  // namespace
}  // namespace internal

Local<PrimitiveArray> PrimitiveArray::New(Isolate* isolate, int length) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  AllocScope scope(iso);
  scope.Require("v8::PrimitiveArray::New()");
  JSContext* cx = scope.cx();
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  JSObject* array = nullptr;
  if (n <= internal::kPrimitiveArrayInlineItems) {
    // Reserved slots start out undefined, as the items must.
    array = JS_NewObject(cx, &internal::kPrimitiveArrayClass);
    if (array != nullptr) {
      JS::SetReservedSlot(array, internal::kPrimitiveArrayLengthSlot,
                          JS::Int32Value(static_cast<int32_t>(n)));
    }
  } else {
    JS::RootedValueVector items(cx);
    if (!items.resize(n)) {
      internal::Fatal("v8::PrimitiveArray::New()", "out of memory");
    }
    array = JS::NewArrayObject(cx, items);
  }
  if (array == nullptr) {
    internal::Fatal("v8::PrimitiveArray::New()", "out of memory");
  }
  return MakeLocal<PrimitiveArray>(iso, JS::ObjectValue(*array));
}

int PrimitiveArray::Length() const {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject array(cx, internal::ObjectOf(this));
  return static_cast<int>(
      internal::PrimitiveArrayLength(cx, array, "v8::PrimitiveArray::Length()"));
}

void PrimitiveArray::Set(Isolate* isolate, int index, Local<Primitive> item) {
  JSContext* cx = IsolateImpl::From(isolate)->cx();
  JS::RootedObject array(cx, internal::ObjectOf(this));
  uint32_t length =
      internal::PrimitiveArrayLength(cx, array, "v8::PrimitiveArray::Set()");
  if (index < 0 || static_cast<uint32_t>(index) >= length) {
    internal::Fatal("v8::PrimitiveArray::Set()", "index out of bounds");
  }
  if (internal::IsInlinePrimitiveArray(array)) {
    JS::SetReservedSlot(array, static_cast<uint32_t>(index) + 1, ValueOf(item));
    return;
  }
  // One realm entry for the store.
  JSAutoRealm ar(cx, array);
  JS::RootedValue value(cx, ValueOf(item));
  if (!JS_SetElement(cx, array, static_cast<uint32_t>(index), value)) {
    internal::Fatal("v8::PrimitiveArray::Set()", "out of memory");
  }
}

Local<Primitive> PrimitiveArray::Get(Isolate* isolate, int index) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  JS::RootedObject array(cx, internal::ObjectOf(this));
  uint32_t length =
      internal::PrimitiveArrayLength(cx, array, "v8::PrimitiveArray::Get()");
  if (index < 0 || static_cast<uint32_t>(index) >= length) {
    internal::Fatal("v8::PrimitiveArray::Get()", "index out of bounds");
  }
  if (internal::IsInlinePrimitiveArray(array)) {
    return iso->NewLocal<Primitive>(
        JS::GetReservedSlot(array, static_cast<uint32_t>(index) + 1));
  }
  JSAutoRealm ar(cx, array);
  JS::RootedValue value(cx);
  if (!JS_GetElement(cx, array, static_cast<uint32_t>(index), &value)) {
    internal::Fatal("v8::PrimitiveArray::Get()", "out of memory");
  }
  return iso->NewLocal<Primitive>(value.get());
}

// ---------------------------------------------------------------------------
// Primitive wrapper objects. SpiderMonkey keeps the wrapped primitive in
// the first reserved slot of Number, String, Boolean, Symbol and BigInt
// objects.

namespace {

Local<Value> Wrap(Isolate* isolate, const JS::Value& primitive,
                  const char* api_name) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = internal::CurrentCxInRealm(api_name);
  JS::RootedValue v(cx, primitive);
  JSObject* obj = JS::ToObject(cx, v);
  if (obj == nullptr) internal::Fatal(api_name, "out of memory");
  return MakeLocal<Value>(iso, JS::ObjectValue(*obj));
}

JS::Value Unwrapped(const void* handle_target) {
  return JS::GetReservedSlot(
      &ValueOf(static_cast<const Value*>(handle_target)).toObject(), 0);
}

}  // namespace

Local<Value> NumberObject::New(Isolate* isolate, double value) {
  return Wrap(isolate, NumberVal(value), "v8::NumberObject::New()");
}

double NumberObject::ValueOf() const { return Unwrapped(this).toNumber(); }

Local<Value> BigIntObject::New(Isolate* isolate, int64_t value) {
  Local<BigInt> bi = BigInt::New(isolate, value);
  return Wrap(isolate, internal::ValueOf(bi), "v8::BigIntObject::New()");
}

Local<BigInt> BigIntObject::ValueOf() const {
  return MakeLocal<BigInt>(internal::CurrentIsolate(), Unwrapped(this));
}

Local<Value> BooleanObject::New(Isolate* isolate, bool value) {
  return Wrap(isolate, JS::BooleanValue(value), "v8::BooleanObject::New()");
}

bool BooleanObject::ValueOf() const { return Unwrapped(this).toBoolean(); }

Local<Value> StringObject::New(Isolate* isolate, Local<String> value) {
  return Wrap(isolate, internal::ValueOf(value), "v8::StringObject::New()");
}

Local<String> StringObject::ValueOf() const {
  return MakeLocal<String>(internal::CurrentIsolate(), Unwrapped(this));
}

Local<Value> SymbolObject::New(Isolate* isolate, Local<Symbol> value) {
  return Wrap(isolate, internal::ValueOf(value), "v8::SymbolObject::New()");
}

Local<Symbol> SymbolObject::ValueOf() const {
  return MakeLocal<Symbol>(internal::CurrentIsolate(), Unwrapped(this));
}

}  // namespace v8
