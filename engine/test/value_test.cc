// Values and primitives: type predicates, conversions, comparisons, numbers,
// BigInts, symbols, wrapper objects and PrimitiveArray.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;
using v8::BigInt;
using v8::Context;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Symbol;
using v8::TryCatch;
using v8::Value;

class ValueTest : public EngineTest {};

// ---------------------------------------------------------------------------
// Predicates: every case is checked against every predicate, so a predicate
// that answers true too often fails as surely as one that never does.

using Predicate = bool (Value::*)() const;
struct NamedPredicate {
  const char* name;
  Predicate fn;
};

#define PRED(name) {#name, &Value::name}
const NamedPredicate kPredicates[] = {
    PRED(IsUndefined),       PRED(IsNull),           PRED(IsNullOrUndefined),
    PRED(IsTrue),            PRED(IsFalse),          PRED(IsName),
    PRED(IsString),          PRED(IsSymbol),         PRED(IsFunction),
    PRED(IsArray),           PRED(IsObject),         PRED(IsBigInt),
    PRED(IsBoolean),         PRED(IsNumber),         PRED(IsExternal),
    PRED(IsInt32),           PRED(IsUint32),         PRED(IsDate),
    PRED(IsArgumentsObject), PRED(IsBigIntObject),   PRED(IsBooleanObject),
    PRED(IsNumberObject),    PRED(IsStringObject),   PRED(IsSymbolObject),
    PRED(IsNativeError),     PRED(IsRegExp),         PRED(IsAsyncFunction),
    PRED(IsGeneratorFunction), PRED(IsGeneratorObject), PRED(IsPromise),
    PRED(IsMap),             PRED(IsSet),            PRED(IsMapIterator),
    PRED(IsSetIterator),     PRED(IsWeakMap),        PRED(IsWeakSet),
    PRED(IsWeakRef),         PRED(IsArrayBuffer),    PRED(IsArrayBufferView),
    PRED(IsTypedArray),      PRED(IsUint8Array),     PRED(IsUint8ClampedArray),
    PRED(IsInt8Array),       PRED(IsUint16Array),    PRED(IsInt16Array),
    PRED(IsUint32Array),     PRED(IsInt32Array),     PRED(IsFloat32Array),
    PRED(IsFloat64Array),    PRED(IsBigInt64Array),  PRED(IsBigUint64Array),
    PRED(IsDataView),        PRED(IsSharedArrayBuffer), PRED(IsProxy),
    PRED(IsWasmMemoryObject), PRED(IsWasmModuleObject),
    PRED(IsModuleNamespaceObject),
};
#undef PRED

struct PredicateCase {
  const char* source;
  std::set<std::string> expected;
};

const std::set<std::string> kObj = {"IsObject"};
std::set<std::string> Obj(std::set<std::string> more) {
  more.insert("IsObject");
  return more;
}
std::set<std::string> View(const char* kind) {
  return Obj({"IsArrayBufferView", "IsTypedArray", kind});
}

const PredicateCase kPredicateCases[] = {
    {"undefined", {"IsUndefined", "IsNullOrUndefined"}},
    {"null", {"IsNull", "IsNullOrUndefined"}},
    {"true", {"IsTrue", "IsBoolean"}},
    {"false", {"IsFalse", "IsBoolean"}},
    {"'text'", {"IsString", "IsName"}},
    {"''", {"IsString", "IsName"}},
    {"Symbol('s')", {"IsSymbol", "IsName"}},
    {"1", {"IsNumber", "IsInt32", "IsUint32"}},
    {"0", {"IsNumber", "IsInt32", "IsUint32"}},
    // -0 is the integer 0 to native code (script validators accept it).
    {"-0", {"IsNumber", "IsInt32", "IsUint32"}},
    {"-1", {"IsNumber", "IsInt32"}},
    {"1.5", {"IsNumber"}},
    {"2 ** 31", {"IsNumber", "IsUint32"}},
    {"2 ** 32 - 1", {"IsNumber", "IsUint32"}},
    {"2 ** 32", {"IsNumber"}},
    {"-(2 ** 31)", {"IsNumber", "IsInt32"}},
    {"Math.sqrt(16)", {"IsNumber", "IsInt32", "IsUint32"}},
    {"NaN", {"IsNumber"}},
    {"Infinity", {"IsNumber"}},
    {"10n", {"IsBigInt"}},
    {"({})", kObj},
    {"Object.create(null)", kObj},
    {"[]", Obj({"IsArray"})},
    {"new Proxy([], {})", Obj({"IsProxy"})},
    {"new Proxy(function() {}, {})", Obj({"IsProxy", "IsFunction"})},
    {"new Proxy(new Map(), {})", Obj({"IsProxy"})},
    {"(function() {})", Obj({"IsFunction"})},
    {"(() => 1)", Obj({"IsFunction"})},
    {"(class {})", Obj({"IsFunction"})},
    {"Math.max", Obj({"IsFunction"})},
    {"(async function() {})", Obj({"IsFunction", "IsAsyncFunction"})},
    {"(async () => 1)", Obj({"IsFunction", "IsAsyncFunction"})},
    {"({ async m() {} }).m", Obj({"IsFunction", "IsAsyncFunction"})},
    {"(function*() {})", Obj({"IsFunction", "IsGeneratorFunction"})},
    {"(async function*() {})",
     Obj({"IsFunction", "IsAsyncFunction", "IsGeneratorFunction"})},
    {"(async function() {}).bind(null)", Obj({"IsFunction"})},
    {"(function*() {})()", Obj({"IsGeneratorObject"})},
    {"(async function*() {})()", Obj({"IsGeneratorObject"})},
    {"(function() { return arguments; })()", Obj({"IsArgumentsObject"})},
    {"(function() { 'use strict'; return arguments; })()",
     Obj({"IsArgumentsObject"})},
    {"new Date(0)", Obj({"IsDate"})},
    {"/x/g", Obj({"IsRegExp"})},
    {"new Error('e')", Obj({"IsNativeError"})},
    {"new RangeError('e')", Obj({"IsNativeError"})},
    {"new (class extends TypeError {})()", Obj({"IsNativeError"})},
    {"({ name: 'Error', message: 'fake' })", kObj},
    {"Promise.resolve(1)", Obj({"IsPromise"})},
    {"new Map()", Obj({"IsMap"})},
    {"new Set()", Obj({"IsSet"})},
    {"new Map().entries()", Obj({"IsMapIterator"})},
    {"new Set().values()", Obj({"IsSetIterator"})},
    {"new WeakMap()", Obj({"IsWeakMap"})},
    {"new WeakSet()", Obj({"IsWeakSet"})},
    {"new WeakRef({})", Obj({"IsWeakRef"})},
    {"Object(1)", Obj({"IsNumberObject"})},
    {"Object('s')", Obj({"IsStringObject"})},
    {"Object(false)", Obj({"IsBooleanObject"})},
    {"Object(Symbol())", Obj({"IsSymbolObject"})},
    {"Object(1n)", Obj({"IsBigIntObject"})},
    {"new ArrayBuffer(8)", Obj({"IsArrayBuffer"})},
    {"new SharedArrayBuffer(8)", Obj({"IsSharedArrayBuffer"})},
    {"new DataView(new ArrayBuffer(8))", Obj({"IsArrayBufferView", "IsDataView"})},
    {"new Uint8Array(1)", View("IsUint8Array")},
    {"new Uint8ClampedArray(1)", View("IsUint8ClampedArray")},
    {"new Int8Array(1)", View("IsInt8Array")},
    {"new Uint16Array(1)", View("IsUint16Array")},
    {"new Int16Array(1)", View("IsInt16Array")},
    {"new Uint32Array(1)", View("IsUint32Array")},
    {"new Int32Array(1)", View("IsInt32Array")},
    {"new Float32Array(1)", View("IsFloat32Array")},
    {"new Float64Array(1)", View("IsFloat64Array")},
    {"new BigInt64Array(1)", View("IsBigInt64Array")},
    {"new BigUint64Array(1)", View("IsBigUint64Array")},
    // Subclasses (Buffer is one), views on a buffer, data outside the cell,
    // and a view behind a proxy.
    {"new (class extends Uint8Array {})(4)", View("IsUint8Array")},
    {"new (class extends Float64Array {})(1)", View("IsFloat64Array")},
    {"new Uint8Array(new ArrayBuffer(16), 4, 8)", View("IsUint8Array")},
    {"new Uint16Array(new SharedArrayBuffer(8))", View("IsUint16Array")},
    {"new Int32Array(100000)", View("IsInt32Array")},
    {"new Proxy(new Uint8Array(1), {})", Obj({"IsProxy"})},
    {"new WebAssembly.Memory({ initial: 1 })", Obj({"IsWasmMemoryObject"})},
    {"new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]))",
     Obj({"IsWasmModuleObject"})},
};

TEST_F(ValueTest, PredicatesMatchExactlyTheirKinds) {
  for (const PredicateCase& c : kPredicateCases) {
    HandleScope scope(isolate());
    Local<Value> v = Run(c.source);
    for (const NamedPredicate& p : kPredicates) {
      bool expected = c.expected.count(p.name) != 0;
      EXPECT_EQ(expected, ((*v)->*p.fn)()) << c.source << " " << p.name;
    }
  }
}

TEST_F(ValueTest, ExternalIsAnObjectOfItsOwnKind) {
  int target = 0;
  Local<Value> external = v8::External::New(isolate(), &target);
  EXPECT_TRUE(external->IsExternal());
  EXPECT_FALSE(Run("({})")->IsExternal());
  EXPECT_FALSE(v8::Integer::New(isolate(), 1)->IsExternal());
}

TEST_F(ValueTest, PredicatesSurviveCollection) {
  Local<Value> map = Run("new Map([[1, 2]])");
  Local<Value> gen = Run("(function*() {})");
  Local<Value> symbol_object = Run("Object(Symbol('x'))");
  Collect();
  EXPECT_TRUE(map->IsMap());
  EXPECT_TRUE(gen->IsGeneratorFunction());
  EXPECT_TRUE(symbol_object->IsSymbolObject());
}

// ---------------------------------------------------------------------------
// Conversions

struct ConversionCase {
  const char* source;
  const char* string;
  double number;
  int32_t int32;
  uint32_t uint32;
  int64_t integer;
  bool boolean;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kMaxI64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinI64 = std::numeric_limits<int64_t>::min();

const ConversionCase kConversions[] = {
    {"undefined", "undefined", kNaN, 0, 0, 0, false},
    {"null", "null", 0, 0, 0, 0, false},
    {"true", "true", 1, 1, 1, 1, true},
    {"false", "false", 0, 0, 0, 0, false},
    {"''", "", 0, 0, 0, 0, false},
    {"'  12  '", "  12  ", 12, 12, 12, 12, true},
    {"'0x10'", "0x10", 16, 16, 16, 16, true},
    {"'abc'", "abc", kNaN, 0, 0, 0, true},
    {"-1.5", "-1.5", -1.5, -1, 4294967295u, -1, true},
    {"-0", "0", -0.0, 0, 0, 0, false},
    {"2 ** 32 + 5", "4294967301", 4294967301.0, 5, 5, 4294967301, true},
    {"2 ** 31", "2147483648", 2147483648.0, -2147483647 - 1, 2147483648u,
     2147483648, true},
    {"1e20", "100000000000000000000", 1e20, 1661992960, 1661992960u, kMaxI64,
     true},
    {"-Infinity", "-Infinity", -INFINITY, 0, 0, kMinI64, true},
    {"NaN", "NaN", kNaN, 0, 0, 0, false},
    {"[5]", "5", 5, 5, 5, 5, true},
    {"[1, 2]", "1,2", kNaN, 0, 0, 0, true},
    {"({ valueOf() { return 7; }, toString() { return 'x'; } })", "x", 7, 7,
     7, 7, true},
    {"new Date(3)", nullptr, 3, 3, 3, 3, true},
};

TEST_F(ValueTest, ConversionsFollowScriptSemantics) {
  Local<Context> ctx = context();
  for (const ConversionCase& c : kConversions) {
    HandleScope scope(isolate());
    Local<Value> v = Run(c.source);
    if (c.string != nullptr) {
      EXPECT_EQ(c.string, Str(v->ToString(ctx).ToLocalChecked())) << c.source;
    }
    double number = v->NumberValue(ctx).FromJust();
    Local<Number> as_number = v->ToNumber(ctx).ToLocalChecked();
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(number)) << c.source;
      EXPECT_TRUE(std::isnan(as_number->Value())) << c.source;
    } else {
      EXPECT_EQ(c.number, number) << c.source;
      EXPECT_EQ(std::signbit(c.number), std::signbit(number)) << c.source;
      EXPECT_EQ(c.number, as_number->Value()) << c.source;
    }
    EXPECT_EQ(c.int32, v->Int32Value(ctx).FromJust()) << c.source;
    EXPECT_EQ(c.int32, v->ToInt32(ctx).ToLocalChecked()->Value()) << c.source;
    EXPECT_EQ(c.uint32, v->Uint32Value(ctx).FromJust()) << c.source;
    EXPECT_EQ(c.uint32, v->ToUint32(ctx).ToLocalChecked()->Value()) << c.source;
    EXPECT_EQ(c.integer, v->IntegerValue(ctx).FromJust()) << c.source;
    EXPECT_EQ(c.boolean, v->BooleanValue(isolate())) << c.source;
    EXPECT_EQ(c.boolean, v->ToBoolean(isolate())->Value()) << c.source;
  }
}

TEST_F(ValueTest, ToIntegerTruncatesTowardZero) {
  struct {
    const char* source;
    double expected;
  } cases[] = {{"3.7", 3}, {"-3.7", -3}, {"NaN", 0}, {"-0", 0},
               {"'42.9'", 42}, {"Infinity", INFINITY}, {"-0.5", 0}};
  for (const auto& c : cases) {
    Local<Number> i = Run(c.source)->ToInteger(context()).ToLocalChecked();
    EXPECT_EQ(c.expected, i->Value()) << c.source;
    EXPECT_EQ(std::signbit(c.expected), std::signbit(i->Value())) << c.source;
  }
}

TEST_F(ValueTest, ToPrimitiveToObjectAndToBigInt) {
  Local<Context> ctx = context();
  Local<Value> prim =
      Run("({ [Symbol.toPrimitive](hint) { return hint; } })")
          ->ToPrimitive(ctx)
          .ToLocalChecked();
  EXPECT_EQ("default", Str(prim));
  Local<Value> five = Integer::New(isolate(), 5);
  EXPECT_TRUE(five->ToPrimitive(ctx).ToLocalChecked()->StrictEquals(five));

  Local<Object> boxed = V8Str("ab")->ToObject(ctx).ToLocalChecked();
  EXPECT_TRUE(boxed->IsStringObject());
  Local<Object> obj = Run("({})").As<Object>();
  EXPECT_TRUE(obj->ToObject(ctx).ToLocalChecked()->StrictEquals(obj));

  Local<BigInt> from_string = V8Str("123")->ToBigInt(ctx).ToLocalChecked();
  EXPECT_EQ(123, from_string->Int64Value());
  EXPECT_EQ(1, v8::True(isolate())->ToBigInt(ctx).ToLocalChecked()->Int64Value());
}

// Conversions run script and can throw: the result is empty, the exception
// lands in the TryCatch and nothing stays pending.
TEST_F(ValueTest, ThrowingConversionsGiveEmptyResults) {
  Local<Context> ctx = context();
  struct Case {
    const char* source;
    const char* error;
    bool (*convert)(Local<Context>, Local<Value>);
  };
  const Case cases[] = {
      {"Symbol()", "TypeError",
       [](Local<Context> c, Local<Value> v) { return v->ToString(c).IsEmpty(); }},
      {"Symbol()", "TypeError",
       [](Local<Context> c, Local<Value> v) { return v->ToNumber(c).IsEmpty(); }},
      {"1n", "TypeError",
       [](Local<Context> c, Local<Value> v) {
         return v->NumberValue(c).IsNothing();
       }},
      {"1", "TypeError",
       [](Local<Context> c, Local<Value> v) { return v->ToBigInt(c).IsEmpty(); }},
      {"'1.5'", "SyntaxError",
       [](Local<Context> c, Local<Value> v) { return v->ToBigInt(c).IsEmpty(); }},
      {"undefined", "TypeError",
       [](Local<Context> c, Local<Value> v) { return v->ToObject(c).IsEmpty(); }},
      {"null", "TypeError",
       [](Local<Context> c, Local<Value> v) { return v->ToObject(c).IsEmpty(); }},
      {"({ toString() { throw new RangeError('no'); } })", "RangeError",
       [](Local<Context> c, Local<Value> v) { return v->ToString(c).IsEmpty(); }},
      {"({ valueOf() { throw new EvalError('no'); } })", "EvalError",
       [](Local<Context> c, Local<Value> v) {
         return v->Int32Value(c).IsNothing();
       }},
      {"({ valueOf() { throw new EvalError('no'); } })", "EvalError",
       [](Local<Context> c, Local<Value> v) {
         return v->Uint32Value(c).IsNothing();
       }},
      {"({ valueOf() { throw new EvalError('no'); } })", "EvalError",
       [](Local<Context> c, Local<Value> v) {
         return v->IntegerValue(c).IsNothing();
       }},
      {"({ valueOf() { throw new EvalError('no'); } })", "EvalError",
       [](Local<Context> c, Local<Value> v) { return v->ToInteger(c).IsEmpty(); }},
      {"({ valueOf() { throw new EvalError('no'); } })", "EvalError",
       [](Local<Context> c, Local<Value> v) { return v->ToInt32(c).IsEmpty(); }},
      {"({ valueOf() { throw new EvalError('no'); } })", "EvalError",
       [](Local<Context> c, Local<Value> v) { return v->ToUint32(c).IsEmpty(); }},
      {"({ valueOf() { return {}; }, toString() { return {}; } })", "TypeError",
       [](Local<Context> c, Local<Value> v) {
         return v->ToPrimitive(c).IsEmpty();
       }},
      {"({ toString() { throw new URIError('no'); } })", "URIError",
       [](Local<Context> c, Local<Value> v) {
         return v->ToArrayIndex(c).IsEmpty();
       }},
      {"({ [Symbol.toPrimitive]() { throw new TypeError('eq'); } })", "TypeError",
       [](Local<Context> c, Local<Value> v) {
         return v->Equals(c, v8::Integer::New(c->GetIsolate(), 1)).IsNothing();
       }},
  };
  for (const Case& c : cases) {
    HandleScope scope(isolate());
    Local<Value> v = Run(c.source);
    TryCatch try_catch(isolate());
    EXPECT_TRUE(c.convert(ctx, v)) << c.source << " -> " << c.error;
    ASSERT_TRUE(try_catch.HasCaught()) << c.source << " -> " << c.error;
    Local<Value> name =
        try_catch.Exception().As<Object>()->Get(ctx, V8Str("name")).ToLocalChecked();
    EXPECT_EQ(c.error, Str(name)) << c.source;
  }
  EXPECT_EQ(3, Run("1 + 2")->Int32Value(ctx).FromJust());
}

TEST_F(ValueTest, ToArrayIndexAcceptsOnlyCanonicalIndices) {
  struct {
    const char* source;
    int64_t expected;  // -1: no index
  } cases[] = {
      {"5", 5},           {"0", 0},           {"'7'", 7},
      {"'007'", -1},      {"'-1'", -1},       {"-1", -1},
      {"1.5", -1},        {"'1e3'", -1},      {"''", -1},
      {"'4294967294'", 4294967294}, {"'4294967295'", -1},
      {"4294967294", 4294967294},   {"2 ** 32", -1},
      {"'12a'", -1},      {"({ toString() { return '9'; } })", 9},
  };
  for (const auto& c : cases) {
    HandleScope scope(isolate());
    TryCatch try_catch(isolate());
    Local<v8::Uint32> index;
    bool ok = Run(c.source)->ToArrayIndex(context()).ToLocal(&index);
    EXPECT_FALSE(try_catch.HasCaught()) << c.source;
    if (c.expected < 0) {
      EXPECT_FALSE(ok) << c.source;
    } else {
      ASSERT_TRUE(ok) << c.source;
      EXPECT_EQ(c.expected, index->Value()) << c.source;
    }
  }
}

TEST_F(ValueTest, ToDetailStringNeverThrowsForSymbolsOrBadObjects) {
  struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"Symbol('desc')", "Symbol(desc)"},
      {"Symbol()", "Symbol()"},
      {"Symbol.iterator", "Symbol(Symbol.iterator)"},
      {"1.5", "1.5"},
      {"'s'", "s"},
      {"[1, [2]]", "1,2"},
      {"({ toString() { throw 1; } })", "#<Object>"},
  };
  for (const auto& c : cases) {
    HandleScope scope(isolate());
    TryCatch try_catch(isolate());
    Local<String> s;
    ASSERT_TRUE(Run(c.source)->ToDetailString(context()).ToLocal(&s)) << c.source;
    EXPECT_EQ(c.expected, Str(s)) << c.source;
    EXPECT_FALSE(try_catch.HasCaught()) << c.source;
  }
}

// ---------------------------------------------------------------------------
// Comparisons

TEST_F(ValueTest, EqualityFlavours) {
  struct {
    const char* a;
    const char* b;
    bool loose;
    bool strict;
    bool same;
  } cases[] = {
      {"1", "1.0", true, true, true},
      {"0", "-0", true, true, false},
      {"NaN", "NaN", false, false, true},
      {"'1'", "1", true, false, false},
      {"null", "undefined", true, false, false},
      {"'ab'", "['a', 'b'].join('')", true, true, true},
      {"'\\u00e9\\u20ac'", "String.fromCharCode(0xe9, 0x20ac)", true, true, true},
      {"'\\u00e9'", "'e'", false, false, false},
      {"1n", "BigInt(1)", true, true, true},
      {"1n", "1", true, false, false},
      {"2n ** 70n", "2n ** 70n", true, true, true},
      {"({})", "({})", false, false, false},
      {"globalThis.o = {}", "o", true, true, true},
      {"Symbol.iterator", "Symbol.iterator", true, true, true},
      {"Symbol('a')", "Symbol('a')", false, false, false},
      {"true", "1", true, false, false},
  };
  for (const auto& c : cases) {
    HandleScope scope(isolate());
    Local<Value> a = Run(c.a);
    Local<Value> b = Run(c.b);
    EXPECT_EQ(c.loose, a->Equals(context(), b).FromJust()) << c.a << " == " << c.b;
    EXPECT_EQ(c.strict, a->StrictEquals(b)) << c.a << " === " << c.b;
    EXPECT_EQ(c.same, a->SameValue(b)) << c.a << " same " << c.b;
  }
}

TEST_F(ValueTest, TypeOf) {
  struct {
    const char* source;
    const char* type;
  } cases[] = {
      {"undefined", "undefined"}, {"null", "object"},   {"1", "number"},
      {"1.5", "number"},          {"'s'", "string"},    {"true", "boolean"},
      {"Symbol()", "symbol"},     {"1n", "bigint"},     {"({})", "object"},
      {"[]", "object"},           {"(() => 1)", "function"},
      {"(class {})", "function"}, {"new Proxy(function() {}, {})", "function"},
  };
  for (const auto& c : cases) {
    HandleScope scope(isolate());
    EXPECT_EQ(c.type, Str(Run(c.source)->TypeOf(isolate()))) << c.source;
  }
}

TEST_F(ValueTest, InstanceOfUsesHasInstance) {
  Local<Context> ctx = context();
  Local<Value> array = Run("[]");
  EXPECT_TRUE(array->InstanceOf(ctx, Run("Array").As<Object>()).FromJust());
  EXPECT_FALSE(array->InstanceOf(ctx, Run("Map").As<Object>()).FromJust());
  Local<Object> even = Run("({ [Symbol.hasInstance](v) { return v % 2 === 0; } })")
                           .As<Object>();
  EXPECT_TRUE(Integer::New(isolate(), 4)->InstanceOf(ctx, even).FromJust());
  EXPECT_FALSE(Integer::New(isolate(), 3)->InstanceOf(ctx, even).FromJust());

  const char* throwing[][2] = {
      {"({})", "TypeError"},
      {"({ [Symbol.hasInstance]: 1 })", "TypeError"},
      {"({ [Symbol.hasInstance]() { throw new RangeError('x'); } })", "RangeError"},
  };
  for (auto& c : throwing) {
    TryCatch try_catch(isolate());
    EXPECT_TRUE(array->InstanceOf(ctx, Run(c[0]).As<Object>()).IsNothing()) << c[0];
    ASSERT_TRUE(try_catch.HasCaught()) << c[0];
    EXPECT_EQ(c[1], Str(try_catch.Exception().As<Object>()
                            ->Get(ctx, V8Str("name"))
                            .ToLocalChecked()))
        << c[0];
  }
}

// ---------------------------------------------------------------------------
// Numbers

TEST_F(ValueTest, NumberAndIntegerHandles) {
  Local<Integer> neg = Integer::New(isolate(), -7);
  EXPECT_TRUE(neg->IsInt32());
  EXPECT_EQ(-7, neg->Value());
  EXPECT_EQ(-7, neg.As<v8::Int32>()->Value());

  Local<Integer> big = Integer::NewFromUnsigned(isolate(), 4000000000u);
  EXPECT_TRUE(big->IsUint32());
  EXPECT_FALSE(big->IsInt32());
  EXPECT_EQ(4000000000, big->Value());
  EXPECT_EQ(4000000000u, big.As<v8::Uint32>()->Value());

  Local<Number> whole = Number::New(isolate(), 3.0);
  EXPECT_TRUE(whole->IsInt32());
  EXPECT_TRUE(whole->StrictEquals(Integer::New(isolate(), 3)));

  // A NaN with payload bits from the embedder stays a plain NaN.
  uint64_t bits = 0xfff9deadbeef0001ull;
  double odd_nan;
  std::memcpy(&odd_nan, &bits, sizeof odd_nan);
  Local<Number> nan = Number::New(isolate(), odd_nan);
  EXPECT_TRUE(nan->IsNumber());
  EXPECT_TRUE(std::isnan(nan->Value()));
  context()->Global()->Set(context(), V8Str("n"), nan).Check();
  EXPECT_TRUE(Run("typeof n === 'number' && n !== n")->IsTrue());
}

TEST_F(ValueTest, OddballsAndBooleans) {
  EXPECT_TRUE(v8::Undefined(isolate())->IsUndefined());
  EXPECT_TRUE(v8::Null(isolate())->IsNull());
  EXPECT_TRUE(v8::True(isolate())->Value());
  EXPECT_FALSE(v8::False(isolate())->Value());
  EXPECT_TRUE(v8::Boolean::New(isolate(), true)->IsTrue());
  EXPECT_TRUE(v8::Boolean::New(isolate(), false)->StrictEquals(Run("false")));
}

// ---------------------------------------------------------------------------
// BigInt

TEST_F(ValueTest, BigIntFromAndTo64Bits) {
  struct {
    const char* source;
    int64_t i64;
    bool i64_lossless;
    uint64_t u64;
    bool u64_lossless;
  } cases[] = {
      {"0n", 0, true, 0, true},
      {"-1n", -1, true, UINT64_MAX, false},
      {"2n ** 63n - 1n", INT64_MAX, true, uint64_t{INT64_MAX}, true},
      {"-(2n ** 63n)", INT64_MIN, true, uint64_t{1} << 63, false},
      {"2n ** 63n", INT64_MIN, false, uint64_t{1} << 63, true},
      {"2n ** 64n - 1n", -1, false, UINT64_MAX, true},
      {"2n ** 64n + 5n", 5, false, 5, false},
  };
  for (const auto& c : cases) {
    HandleScope scope(isolate());
    Local<BigInt> bi = Run(c.source).As<BigInt>();
    bool lossless = !c.i64_lossless;
    EXPECT_EQ(c.i64, bi->Int64Value(&lossless)) << c.source;
    EXPECT_EQ(c.i64_lossless, lossless) << c.source;
    lossless = !c.u64_lossless;
    EXPECT_EQ(c.u64, bi->Uint64Value(&lossless)) << c.source;
    EXPECT_EQ(c.u64_lossless, lossless) << c.source;
  }
  EXPECT_TRUE(BigInt::New(isolate(), INT64_MIN)->StrictEquals(Run("-(2n ** 63n)")));
  EXPECT_TRUE(BigInt::NewFromUnsigned(isolate(), UINT64_MAX)
                  ->StrictEquals(Run("2n ** 64n - 1n")));
}

TEST_F(ValueTest, BigIntWordsRoundTrip) {
  struct {
    const char* source;
    int sign;
    std::vector<uint64_t> words;
  } cases[] = {
      {"0n", 0, {}},
      {"1n", 0, {1}},
      {"-1n", 1, {1}},
      {"-(2n ** 63n)", 1, {uint64_t{1} << 63}},
      {"2n ** 64n", 0, {0, 1}},
      {"-(2n ** 64n - 1n)", 1, {UINT64_MAX}},
      {"2n ** 128n - 1n", 0, {UINT64_MAX, UINT64_MAX}},
      {"-(0x123456789abcdef0fedcba9876543210n)", 1,
       {0xfedcba9876543210ull, 0x123456789abcdef0ull}},
  };
  for (const auto& c : cases) {
    HandleScope scope(isolate());
    Local<BigInt> bi = Run(c.source).As<BigInt>();
    EXPECT_EQ(static_cast<int>(c.words.size()), bi->WordCount()) << c.source;
    int sign = -1;
    int count = 4;
    uint64_t words[4] = {};
    bi->ToWordsArray(&sign, &count, words);
    EXPECT_EQ(c.sign, sign) << c.source;
    ASSERT_EQ(static_cast<int>(c.words.size()), count) << c.source;
    for (size_t i = 0; i < c.words.size(); ++i) {
      EXPECT_EQ(c.words[i], words[i]) << c.source << " word " << i;
    }
    Local<BigInt> back =
        BigInt::NewFromWords(context(), c.sign, count, words).ToLocalChecked();
    EXPECT_TRUE(back->StrictEquals(bi)) << c.source;
  }
}

TEST_F(ValueTest, BigIntWordsEdgeCases) {
  // A short buffer gets the low words; the count says how many there are.
  Local<BigInt> wide = Run("2n ** 128n + 7n").As<BigInt>();
  int sign;
  int count = 1;
  uint64_t low[2] = {0, 0xabcd};
  wide->ToWordsArray(&sign, &count, low);
  EXPECT_EQ(3, count);
  EXPECT_EQ(7u, low[0]);
  EXPECT_EQ(0xabcdu, low[1]);

  // Negative zero does not exist; high zero words do not matter.
  uint64_t zeros[3] = {0, 0, 0};
  EXPECT_TRUE(BigInt::NewFromWords(context(), 1, 3, zeros)
                  .ToLocalChecked()
                  ->StrictEquals(Run("0n")));
  uint64_t padded[3] = {9, 0, 0};
  EXPECT_TRUE(BigInt::NewFromWords(context(), 1, 3, padded)
                  .ToLocalChecked()
                  ->StrictEquals(Run("-9n")));

  TryCatch try_catch(isolate());
  std::vector<uint64_t> huge(1 << 15, 1);
  EXPECT_TRUE(
      BigInt::NewFromWords(context(), 0, static_cast<int>(huge.size()), huge.data())
          .IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
}

// ---------------------------------------------------------------------------
// Symbols

TEST_F(ValueTest, SymbolsAndTheirRegistries) {
  Local<Context> ctx = context();
  Local<Symbol> plain = Symbol::New(isolate(), V8Str("desc"));
  EXPECT_EQ("desc", Str(plain->Description(isolate())));
  EXPECT_TRUE(Symbol::New(isolate())->Description(isolate())->IsUndefined());
  EXPECT_FALSE(plain->StrictEquals(Symbol::New(isolate(), V8Str("desc"))));

  Local<Symbol> shared = Symbol::For(isolate(), V8Str("key"));
  EXPECT_TRUE(shared->StrictEquals(Run("Symbol.for('key')")));

  // ForApi is a registry of its own, stable per description.
  Local<Symbol> api = Symbol::ForApi(isolate(), V8Str("key"));
  EXPECT_FALSE(api->StrictEquals(shared));
  Collect();
  EXPECT_TRUE(api->StrictEquals(Symbol::ForApi(isolate(), V8Str("key"))));
  EXPECT_FALSE(api->StrictEquals(Symbol::ForApi(isolate(), V8Str("other"))));
  EXPECT_EQ("key", Str(api->Description(isolate())));

  context()->Global()->Set(ctx, V8Str("s"), plain).Check();
  EXPECT_EQ("Symbol(desc)", Str(Run("String(s)")));
}

TEST_F(ValueTest, WellKnownSymbols) {
  struct {
    Local<Symbol> (*getter)(Isolate*);
    const char* name;
  } cases[] = {
      {Symbol::GetAsyncIterator, "asyncIterator"},
      {Symbol::GetHasInstance, "hasInstance"},
      {Symbol::GetIsConcatSpreadable, "isConcatSpreadable"},
      {Symbol::GetIterator, "iterator"},
      {Symbol::GetMatch, "match"},
      {Symbol::GetReplace, "replace"},
      {Symbol::GetSearch, "search"},
      {Symbol::GetSplit, "split"},
      {Symbol::GetToPrimitive, "toPrimitive"},
      {Symbol::GetToStringTag, "toStringTag"},
      {Symbol::GetUnscopables, "unscopables"},
  };
  for (const auto& c : cases) {
    std::string source = std::string("Symbol.") + c.name;
    EXPECT_TRUE(c.getter(isolate())->StrictEquals(Run(source.c_str()))) << c.name;
  }
}

TEST_F(ValueTest, IdentityHashes) {
  // Strings hash by content, whatever their representation.
  Local<String> flat = V8Str("hello world, hello hashes");
  Local<String> rope = Run("var h = 'hello world, '; h + 'hello hashes'").As<String>();
  EXPECT_EQ(flat->GetIdentityHash(), rope->GetIdentityHash());
  EXPECT_NE(0, flat->GetIdentityHash());

  // Symbols keep theirs across collections that move things.
  std::vector<Local<Symbol>> symbols;
  std::vector<int> hashes;
  std::set<int> distinct;
  for (int i = 0; i < 100; ++i) {
    symbols.push_back(Symbol::New(isolate(), V8Str("same")));
    hashes.push_back(symbols.back()->GetIdentityHash());
    EXPECT_NE(0, hashes.back());
    distinct.insert(hashes.back());
  }
  EXPECT_GT(distinct.size(), 90u);
  Run("for (let i = 0; i < 10000; i++) Symbol(String(i));");
  Collect();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(hashes[i], symbols[i]->GetIdentityHash()) << i;
  }
}

// ---------------------------------------------------------------------------
// Wrapper objects and PrimitiveArray

TEST_F(ValueTest, PrimitiveWrapperObjects) {
  Local<Value> number = v8::NumberObject::New(isolate(), 2.5);
  EXPECT_TRUE(number->IsNumberObject());
  EXPECT_EQ(2.5, number.As<v8::NumberObject>()->ValueOf());

  Local<Value> boolean = v8::BooleanObject::New(isolate(), true);
  EXPECT_TRUE(boolean->IsBooleanObject());
  EXPECT_TRUE(boolean.As<v8::BooleanObject>()->ValueOf());

  Local<Value> string = v8::StringObject::New(isolate(), V8Str("wrapped"));
  EXPECT_TRUE(string->IsStringObject());
  EXPECT_EQ("wrapped", Str(string.As<v8::StringObject>()->ValueOf()));

  Local<Symbol> sym = Symbol::New(isolate(), V8Str("s"));
  Local<Value> symbol = v8::SymbolObject::New(isolate(), sym);
  EXPECT_TRUE(symbol->IsSymbolObject());
  EXPECT_TRUE(symbol.As<v8::SymbolObject>()->ValueOf()->StrictEquals(sym));

  Local<Value> bigint = v8::BigIntObject::New(isolate(), -3);
  EXPECT_TRUE(bigint->IsBigIntObject());
  Collect();
  EXPECT_EQ(-3, bigint.As<v8::BigIntObject>()->ValueOf()->Int64Value());

  // Script-made wrappers unwrap the same way.
  EXPECT_EQ(7, Run("Object(7)").As<v8::NumberObject>()->ValueOf());
  EXPECT_EQ("abc", Str(Run("new String('abc')").As<v8::StringObject>()->ValueOf()));
  EXPECT_FALSE(Run("new Boolean(false)").As<v8::BooleanObject>()->ValueOf());
}

TEST_F(ValueTest, PrimitiveArray) {
  Local<v8::PrimitiveArray> array = v8::PrimitiveArray::New(isolate(), 3);
  EXPECT_EQ(3, array->Length());
  EXPECT_TRUE(array->Get(isolate(), 2)->IsUndefined());
  array->Set(isolate(), 0, V8Str("zero"));
  array->Set(isolate(), 1, Integer::New(isolate(), 1));
  Collect();
  EXPECT_EQ("zero", Str(array->Get(isolate(), 0)));
  EXPECT_EQ(1, array->Get(isolate(), 1).As<Integer>()->Value());
}

// Short arrays keep their items in place and long ones in an array: both
// sides of the limit hold every item across a collection.
TEST_F(ValueTest, PrimitiveArrayLengths) {
  for (int length : {0, 1, 10, 14, 15, 16, 17, 40}) {
    SCOPED_TRACE(length);
    HandleScope scope(isolate());
    Local<v8::PrimitiveArray> array =
        v8::PrimitiveArray::New(isolate(), length);
    ASSERT_EQ(length, array->Length());
    for (int i = 0; i < length; i++) {
      EXPECT_TRUE(array->Get(isolate(), i)->IsUndefined());
    }
    // Strings made now live in the nursery and move at the collection.
    for (int i = 0; i < length; i += 2) {
      array->Set(isolate(), i, V8Str(("item " + std::to_string(i)).c_str()));
    }
    for (int i = 1; i < length; i += 2) {
      array->Set(isolate(), i, Integer::New(isolate(), i * 3));
    }
    Collect();
    ASSERT_EQ(length, array->Length());
    for (int i = 0; i < length; i++) {
      Local<v8::Primitive> item = array->Get(isolate(), i);
      if (i % 2 == 0) {
        EXPECT_EQ("item " + std::to_string(i), Str(item));
      } else {
        EXPECT_EQ(i * 3, item.As<Integer>()->Value());
      }
    }
  }
}

}  // namespace
