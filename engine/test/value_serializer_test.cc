#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine_test.h"

namespace {

using v8::Local;
using v8::Value;
using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(
        static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

Bytes Take(v8::ValueSerializer* serializer) {
  std::pair<uint8_t*, size_t> released = serializer->Release();
  Bytes out(released.first, released.first + released.second);
  free(released.first);
  return out;
}

class ValueSerializerTest : public engine_test::EngineTest {
 protected:
  // The header and `value`; empty (with `error` set) when writing threw.
  Bytes Write(Local<Value> value,
              v8::ValueSerializer::Delegate* delegate = nullptr,
              std::string* error = nullptr) {
    v8::TryCatch try_catch(isolate());
    v8::ValueSerializer serializer(isolate(), delegate);
    serializer.WriteHeader();
    if (serializer.WriteValue(context(), value).IsNothing()) {
      EXPECT_TRUE(try_catch.HasCaught());
      if (error != nullptr) *error = Str(try_catch.Exception());
      return Bytes();
    }
    EXPECT_FALSE(try_catch.HasCaught());
    return Take(&serializer);
  }

  v8::MaybeLocal<Value> Read(
      const Bytes& bytes, v8::ValueDeserializer::Delegate* delegate = nullptr) {
    v8::ValueDeserializer deserializer(isolate(), bytes.data(), bytes.size(),
                                       delegate);
    if (deserializer.ReadHeader(context()).IsNothing()) return {};
    return deserializer.ReadValue(context());
  }

  // Serializes the value of `source`, collects, reads it back into the
  // global `r` and returns `check`'s verdict.
  bool RoundTrip(const char* source, const char* check) {
    Bytes bytes = Write(Run(source));
    if (bytes.empty()) return false;
    Collect();
    Local<Value> result;
    v8::TryCatch try_catch(isolate());
    if (!Read(bytes).ToLocal(&result)) {
      ADD_FAILURE() << "read failed: " << Str(try_catch.Exception());
      return false;
    }
    Collect();
    EXPECT_TRUE(
        context()->Global()->Set(context(), V8Str("r"), result).FromJust());
    return Run(check)->BooleanValue(isolate());
  }
};

TEST_F(ValueSerializerTest, WritesV8sBytes) {
  struct Case {
    const char* source;
    const char* hex;  // after the ff0f header
  } cases[] = {
      {"undefined", "5f"},
      {"null", "30"},
      {"true", "54"},
      {"false", "46"},
      {"7", "490e"},
      {"-1", "4901"},
      {"2147483647", "49feffffff0f"},
      {"0.5", "4e000000000000e03f"},
      {"-0", "4e0000000000000080"},
      {"2 ** 31", "4e000000000000e041"},
      {"'abc'", "2203616263"},
      {"'\\xe9'", "2201e9"},
      {"'\\u20ac'", "6302ac20"},
      // The two-byte string is padded to an even offset.
      {"['a', '\\u20ac']",
       "4102220161006302ac202400"
       "02"},
      {"0n", "5a00"},
      {"1n", "5a100100000000000000"},
      {"-(2n ** 64n)",
       "5a21"
       "0000000000000000"
       "0100000000000000"},
      {"({a: 1})", "6f22016149027b01"},
      {"({1: 2})", "6f490249047b01"},
      {"[1, 2]",
       "41024902490424"
       "0002"},
      {"[, 1]", "610249024902400102"},
      {"new Date(0)", "440000000000000000"},
      {"/ab/gi",
       "5222026162"
       "03"},
      {"new Map([[1, 2]])", "3b490249043a02"},
      {"new Set([1])", "2749022c01"},
      {"new Boolean(true)", "79"},
      {"new Boolean(false)", "78"},
      {"new Number(1)", "6e000000000000f03f"},
      {"new String('a')", "73220161"},
      {"Object(1n)", "7a100100000000000000"},
      {"new Uint8Array([1, 2]).buffer", "42020102"},
      {"new Uint8Array([1, 2])",
       "42020102"
       "5642000200"},
      {"new DataView(new ArrayBuffer(4), 1, 2)",
       "420400000000"
       "563f010200"},
      {"(() => { const o = {}; return [o, o]; })()", "41026f7b005e01240002"},
  };
  for (const Case& c : cases) {
    v8::HandleScope scope(isolate());
    EXPECT_EQ(Hex(Write(Run(c.source))), std::string("ff0f") + c.hex)
        << c.source;
  }
}

TEST_F(ValueSerializerTest, ReadsWhatV8WritesForms) {
  // Forms V8 writes that our writer does not produce itself.
  struct Case {
    const char* hex;
    const char* check;
  } cases[] = {
      {"ff0f55ffffffff0f", "r === 4294967295"},
      {"ff0f530461c3a962", "r === 'a\\xe9b'"},
      {"ff0f3f02490e", "r === 7"},
      {"ff0f00004902", "r === 1"},
      {"ff0d4203000102"
       "5642010100",
       "r instanceof Uint8Array && r[0] === 1"},
      {"ff0f41024e000000000000f83f2d2400"
       "02",
       "r.length === 2 && r[0] === 1.5 && !(1 in r)"},
  };
  for (const Case& c : cases) {
    v8::HandleScope scope(isolate());
    v8::TryCatch try_catch(isolate());
    Local<Value> result;
    ASSERT_TRUE(Read(FromHex(c.hex)).ToLocal(&result))
        << c.hex << ": " << Str(try_catch.Exception());
    ASSERT_TRUE(
        context()->Global()->Set(context(), V8Str("r"), result).FromJust());
    EXPECT_TRUE(Run(c.check)->BooleanValue(isolate())) << c.hex;
  }
}

TEST_F(ValueSerializerTest, RoundTripsEveryKind) {
  struct Case {
    const char* source;
    const char* check;
  } cases[] = {
      {"-0", "Object.is(r, -0)"},
      {"NaN", "Number.isNaN(r)"},
      {"'\\ud800x\\u00e9\\u4e2d'", "r === '\\ud800x\\u00e9\\u4e2d'"},
      {"'x'.repeat(100000)", "r.length === 100000"},
      {"2n ** 200n - 7n", "r === 2n ** 200n - 7n"},
      {"-(2n ** 70n)", "r === -(2n ** 70n)"},
      {"({a: 1, b: 'x', c: [1, 2, {d: null}], 0: true})",
       "Object.keys(r).join() === '0,a,b,c' && r.c[2].d === null && r[0]"},
      {"(() => { const o = {n: 1}; o.self = o; return o; })()",
       "r.self === r && r.n === 1"},
      {"(() => { const o = {}; return [o, {o}, new Map([[o, o]])]; })()",
       "r[0] === r[1].o && r[2].get(r[0]) === r[0]"},
      {"(() => { const a = []; a[5] = 1; a.x = 2; return a; })()",
       "r.length === 6 && !(0 in r) && r[5] === 1 && r.x === 2"},
      {"(() => { const a = [1, 'b']; a.p = 'q'; return a; })()",
       "Array.isArray(r) && r.length === 2 && r[1] === 'b' && r.p === 'q'"},
      {"(() => { const a = []; a.length = 4294967295; return a; })()",
       "r.length === 4294967295"},
      {"new Map([[1, 'a'], [{}, [2]]])",
       "r instanceof Map && r.get(1) === 'a' && [...r.keys()][1] instanceof "
       "Object"},
      {"new Set(['a', 1, 'a'])", "r instanceof Set && r.size === 2"},
      {"new Date(1e12)", "r instanceof Date && r.getTime() === 1e12"},
      {"new Date(NaN)", "r instanceof Date && isNaN(r.getTime())"},
      {"/a+b/gimsuy",
       "r instanceof RegExp && r.source === 'a+b' && r.flags === 'gimsuy'"},
      {"/x/d", "r.hasIndices"},
      {"new Number(-0.5)", "typeof r === 'object' && r.valueOf() === -0.5"},
      {"new String('\\u20ac')",
       "r instanceof String && r.valueOf() === '\\u20ac'"},
      {"Object(5n)", "typeof r === 'object' && r.valueOf() === 5n"},
      {"new Float64Array([1.5, -2])",
       "r instanceof Float64Array && r.length === 2 && r[1] === -2"},
      {"new BigInt64Array([-3n])",
       "r instanceof BigInt64Array && r[0] === -3n"},
      {"new Uint8ClampedArray([300])",
       "r instanceof Uint8ClampedArray && r[0] === 255"},
      {"(() => { const b = new ArrayBuffer(8);"
       "  return [new Uint8Array(b, 2, 4), new Int16Array(b), b]; })()",
       "r[0].buffer === r[1].buffer && r[2] === r[0].buffer &&"
       "r[0].byteOffset === 2 && r[0].length === 4 && r[1].length === 4"},
      {"new DataView(new ArrayBuffer(8), 2)",
       "r instanceof DataView && r.byteOffset === 2 && r.byteLength === 6"},
      {"new RangeError('bad')",
       "r instanceof RangeError && r.message === 'bad' &&"
       "typeof r.stack === 'string' && !Object.keys(r).length"},
      {"(() => { const e = new Error('x'); e.name = 'Custom'; return e; })()",
       "Object.getPrototypeOf(r) === Error.prototype && r.message === 'x'"},
      {"new TypeError()",
       "r instanceof TypeError && !r.hasOwnProperty('message')"},
      {"(() => { const e = new SyntaxError('s'); e.stack = 'at sender'; return "
       "e; })()",
       "r instanceof SyntaxError && r.stack === 'at sender'"},
      {"({get g() { return 42; }})",
       "Object.getOwnPropertyDescriptor(r, 'g').value === 42"},
      {"({[Symbol('s')]: 1, a: 2})",
       "Object.getOwnPropertySymbols(r).length === 0 && r.a === 2"},
      {"Object.defineProperty({a: 1}, 'h', {value: 2, enumerable: false})",
       "!('h' in r) && r.a === 1"},
      {"new (class Foo { constructor() { this.x = 1; } })",
       "Object.getPrototypeOf(r) === Object.prototype && r.x === 1"},
      {"JSON.parse('{\"__proto__\": 1}')",
       "Object.getPrototypeOf(r) === Object.prototype &&"
       "Object.getOwnPropertyDescriptor(r, '__proto__').value === 1"},
      // A getter empties the rest of a dense array while it is written.
      {"(() => { const a = [{get x() { a.length = 1; return 0; }}, 2, 3];"
       "  return a; })()",
       "r.length === 3 && r[0].x === 0 && !(1 in r) && !(2 in r)"},
  };
  for (const Case& c : cases) {
    v8::HandleScope scope(isolate());
    EXPECT_TRUE(RoundTrip(c.source, c.check)) << c.source;
  }
}

TEST_F(ValueSerializerTest, GettersRunAsScript) {
  Local<Value> value =
      Run("globalThis.ran = false;"
          "({get g() { Promise.resolve().then(() => { ran = true; }); return "
          "1; }})");
  EXPECT_FALSE(Write(value).empty());
  // The checkpoint after the outermost call ran the getter's job.
  EXPECT_TRUE(Run("ran")->BooleanValue(isolate()));
}

TEST_F(ValueSerializerTest, UnclonableValuesThrow) {
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"Symbol('x')", "Error: Symbol(x) could not be cloned."},
      {"new WeakMap()", "Error: #<WeakMap> could not be cloned."},
      {"new Proxy({}, {})", "Error: #<Object> could not be cloned."},
      {"Promise.resolve()", "Error: #<Promise> could not be cloned."},
      {"({f() {}})", "Error: f() {} could not be cloned."},
      {"[1, () => 1]", "Error: () => 1 could not be cloned."},
      {"new SharedArrayBuffer(4)",
       "Error: #<SharedArrayBuffer> could not be cloned."},
      {"({get a() { throw new TypeError('boom'); }})", "TypeError: boom"},
      {"globalThis", nullptr},
      {"(function () { return arguments; })()", nullptr},
      {"(() => { let a = []; for (let i = 0; i < 1e6; i++) a = [a]; return a; "
       "})()",
       nullptr},
  };
  for (const Case& c : cases) {
    v8::HandleScope scope(isolate());
    std::string error;
    EXPECT_TRUE(Write(Run(c.source), nullptr, &error).empty()) << c.source;
    if (c.message != nullptr) {
      EXPECT_EQ(error, c.message) << c.source;
    }
  }

  v8::HandleScope scope(isolate());
  // Objects with interceptors are host objects, not plain ones.
  Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate());
  tmpl->SetHandler(v8::NamedPropertyHandlerConfiguration());
  std::string host_error;
  EXPECT_TRUE(
      Write(tmpl->NewInstance(context()).ToLocalChecked(), nullptr, &host_error)
          .empty());
  EXPECT_EQ(host_error, "Error: #<Object> could not be cloned.");

  Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(isolate(), 8);
  buffer->Detach();
  std::string error;
  EXPECT_TRUE(Write(buffer, nullptr, &error).empty());
  EXPECT_EQ(error,
            "Error: An ArrayBuffer is detached and could not be cloned.");
}

// A delegate that throws its own errors and keeps host objects' first
// internal field as a number.
class HostDelegate : public v8::ValueSerializer::Delegate,
                     public v8::ValueDeserializer::Delegate {
 public:
  explicit HostDelegate(v8::Isolate* isolate) : isolate_(isolate) {
    Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate);
    tmpl->SetInternalFieldCount(1);
    template_.Reset(isolate, tmpl);
  }
  Local<v8::Object> NewHost(int n) {
    Local<v8::Object> obj = template_.Get(isolate_)
                                ->NewInstance(isolate_->GetCurrentContext())
                                .ToLocalChecked();
    obj->SetInternalField(0, v8::Integer::New(isolate_, n));
    return obj;
  }

  void ThrowDataCloneError(Local<v8::String> message) override {
    messages.push_back(*v8::String::Utf8Value(isolate_, message));
    isolate_->ThrowException(v8::Exception::TypeError(message));
  }
  v8::Maybe<bool> WriteHostObject(v8::Isolate* isolate,
                                  Local<v8::Object> object) override {
    writes++;
    isolate->RequestGarbageCollectionForTesting(
        v8::Isolate::kFullGarbageCollection);
    int n = object->GetInternalField(0)
                ->Int32Value(isolate->GetCurrentContext())
                .FromJust();
    if (n < 0) {
      isolate->ThrowException(v8::Exception::Error(
          v8::String::NewFromUtf8Literal(isolate, "negative")));
      return v8::Nothing<bool>();
    }
    serializer->WriteUint32(static_cast<uint32_t>(n));
    return v8::Just(true);
  }
  v8::MaybeLocal<v8::Object> ReadHostObject(v8::Isolate*) override {
    uint32_t n;
    if (!deserializer->ReadUint32(&n)) return {};
    return NewHost(static_cast<int>(n));
  }

  v8::Isolate* isolate_;
  v8::Global<v8::ObjectTemplate> template_;
  v8::ValueSerializer* serializer = nullptr;
  v8::ValueDeserializer* deserializer = nullptr;
  std::vector<std::string> messages;
  int writes = 0;
};

TEST_F(ValueSerializerTest, HostObjectsGoThroughTheDelegate) {
  HostDelegate delegate(isolate());
  Local<v8::Object> host = delegate.NewHost(77);
  ASSERT_TRUE(context()->Global()->Set(context(), V8Str("h"), host).FromJust());

  v8::ValueSerializer serializer(isolate(), &delegate);
  delegate.serializer = &serializer;
  serializer.WriteHeader();
  ASSERT_TRUE(serializer.WriteValue(context(), Run("[h, {h}, h]")).FromJust());
  EXPECT_EQ(delegate.writes, 1);
  Bytes bytes = Take(&serializer);
  EXPECT_EQ(Hex(bytes),
            "ff0f41035c4d6f220168"
            "5e017b01"
            "5e01240003");

  v8::ValueDeserializer deserializer(isolate(), bytes.data(), bytes.size(),
                                     &delegate);
  delegate.deserializer = &deserializer;
  ASSERT_TRUE(deserializer.ReadHeader(context()).FromJust());
  EXPECT_EQ(deserializer.GetWireFormatVersion(), 15u);
  Local<Value> result = deserializer.ReadValue(context()).ToLocalChecked();
  Collect();
  ASSERT_TRUE(
      context()->Global()->Set(context(), V8Str("r"), result).FromJust());
  EXPECT_TRUE(Run("r[0] === r[1].h && r[0] === r[2] && r[0] !== h")
                  ->BooleanValue(isolate()));
  EXPECT_EQ(result.As<v8::Object>()
                ->Get(context(), 0)
                .ToLocalChecked()
                .As<v8::Object>()
                ->GetInternalField(0)
                ->Int32Value(context())
                .FromJust(),
            77);

  // The delegate's own exceptions and its clone errors reach the caller.
  {
    v8::TryCatch try_catch(isolate());
    v8::ValueSerializer failing(isolate(), &delegate);
    delegate.serializer = &failing;
    EXPECT_TRUE(
        failing.WriteValue(context(), delegate.NewHost(-1)).IsNothing());
    EXPECT_EQ(Str(try_catch.Exception()), "Error: negative");
  }
  {
    v8::TryCatch try_catch(isolate());
    v8::ValueSerializer failing(isolate(), &delegate);
    EXPECT_TRUE(
        failing.WriteValue(context(), Run("Symbol.iterator")).IsNothing());
    EXPECT_EQ(Str(try_catch.Exception()),
              "TypeError: Symbol(Symbol.iterator) could not be cloned.");
    ASSERT_EQ(delegate.messages.size(), 1u);
  }
  // Without a delegate a host object cannot be written or read.
  std::string error;
  EXPECT_TRUE(Write(delegate.NewHost(1), nullptr, &error).empty());
  EXPECT_EQ(error, "Error: #<Object> could not be cloned.");
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(Read(bytes).IsEmpty());
  EXPECT_EQ(Str(try_catch.Exception()),
            "Error: Unable to deserialize cloned data.");
}

TEST_F(ValueSerializerTest, CustomHostObjectsAndViewsAsHostObjects) {
  struct Delegate : v8::ValueSerializer::Delegate {
    void ThrowDataCloneError(Local<v8::String>) override { ADD_FAILURE(); }
    bool HasCustomHostObject(v8::Isolate*) override { return true; }
    v8::Maybe<bool> IsHostObject(v8::Isolate* isolate,
                                 Local<v8::Object> object) override {
      return object->Has(isolate->GetCurrentContext(),
                         v8::String::NewFromUtf8Literal(isolate, "tagged"));
    }
    v8::Maybe<bool> WriteHostObject(v8::Isolate*, Local<v8::Object>) override {
      serializer->WriteRawBytes("!", 1);
      return v8::Just(true);
    }
    v8::ValueSerializer* serializer = nullptr;
  } delegate;
  v8::ValueSerializer serializer(isolate(), &delegate);
  delegate.serializer = &serializer;
  serializer.SetTreatArrayBufferViewsAsHostObjects(true);
  ASSERT_TRUE(
      serializer
          .WriteValue(context(), Run("[{tagged: 1}, {}, new Uint8Array(2)]"))
          .FromJust());
  EXPECT_EQ(Hex(Take(&serializer)), "41035c216f7b005c21240003");
}

TEST_F(ValueSerializerTest, TransferredBuffersAreReferences) {
  Local<v8::ArrayBuffer> sent =
      Run("globalThis.ab = new ArrayBuffer(8)").As<v8::ArrayBuffer>();
  v8::ValueSerializer serializer(isolate());
  serializer.WriteHeader();
  serializer.TransferArrayBuffer(3, sent);
  ASSERT_TRUE(
      serializer.WriteValue(context(), Run("[ab, new Uint16Array(ab, 2, 1)]"))
          .FromJust());
  Bytes bytes = Take(&serializer);
  EXPECT_EQ(Hex(bytes),
            "ff0f4102"
            "7403"
            "5e01"
            "5657020200"
            "240002");

  Local<v8::ArrayBuffer> received = v8::ArrayBuffer::New(isolate(), 8);
  static_cast<uint8_t*>(received->Data())[2] = 9;
  v8::ValueDeserializer deserializer(isolate(), bytes.data(), bytes.size());
  deserializer.TransferArrayBuffer(3, received);
  ASSERT_TRUE(deserializer.ReadHeader(context()).FromJust());
  Local<Value> result = deserializer.ReadValue(context()).ToLocalChecked();
  ASSERT_TRUE(
      context()->Global()->Set(context(), V8Str("r"), result).FromJust());
  ASSERT_TRUE(
      context()->Global()->Set(context(), V8Str("got"), received).FromJust());
  EXPECT_TRUE(Run("r[0] === got && r[1].buffer === got && r[1][0] === 9")
                  ->BooleanValue(isolate()));

  // Without the transfer the stream does not read.
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(Read(bytes).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
}

TEST_F(ValueSerializerTest, RawValuesForHostObjects) {
  v8::ValueSerializer serializer(isolate());
  serializer.WriteUint32(300);
  serializer.WriteUint64(0xFFFFFFFFFFFFFFFFull);
  serializer.WriteDouble(-2.5);
  serializer.WriteRawBytes("xyz", 3);
  Bytes bytes = Take(&serializer);
  EXPECT_EQ(Hex(bytes),
            "ac02ffffffffffffffffff01"
            "00000000000004c0"
            "78797a");

  v8::ValueDeserializer deserializer(isolate(), bytes.data(), bytes.size());
  uint32_t u32;
  uint64_t u64;
  double d;
  const void* raw;
  ASSERT_TRUE(deserializer.ReadUint32(&u32));
  ASSERT_TRUE(deserializer.ReadUint64(&u64));
  ASSERT_TRUE(deserializer.ReadDouble(&d));
  ASSERT_TRUE(deserializer.ReadRawBytes(3, &raw));
  EXPECT_EQ(u32, 300u);
  EXPECT_EQ(u64, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(d, -2.5);
  EXPECT_EQ(memcmp(raw, "xyz", 3), 0);
  EXPECT_FALSE(deserializer.ReadUint32(&u32));
  EXPECT_FALSE(deserializer.ReadDouble(&d));
  EXPECT_FALSE(deserializer.ReadRawBytes(1, &raw));
}

TEST_F(ValueSerializerTest, BufferMemoryComesFromTheDelegate) {
  struct Delegate : v8::ValueSerializer::Delegate {
    void ThrowDataCloneError(Local<v8::String> text) override {
      message = *v8::String::Utf8Value(v8::Isolate::GetCurrent(), text);
    }
    void* ReallocateBufferMemory(void* old, size_t size,
                                 size_t* actual) override {
      reallocs++;
      if (size > limit) return nullptr;
      *actual = size + 100;
      return realloc(old, *actual);
    }
    void FreeBufferMemory(void* buffer) override {
      frees++;
      free(buffer);
    }
    int reallocs = 0;
    int frees = 0;
    size_t limit = SIZE_MAX;
    std::string message;
  } delegate;
  {
    v8::ValueSerializer serializer(isolate(), &delegate);
    serializer.WriteHeader();
    ASSERT_TRUE(
        serializer.WriteValue(context(), Run("'y'.repeat(1000)")).FromJust());
    std::pair<uint8_t*, size_t> released = serializer.Release();
    EXPECT_EQ(released.second, 1005u);
    EXPECT_GE(delegate.reallocs, 1);
    delegate.FreeBufferMemory(released.first);
  }
  EXPECT_EQ(delegate.frees, 1);
  {
    // An unreleased buffer goes back to the delegate with the serializer.
    v8::ValueSerializer serializer(isolate(), &delegate);
    serializer.WriteHeader();
  }
  EXPECT_EQ(delegate.frees, 2);
  {
    delegate.limit = 500;
    v8::ValueSerializer serializer(isolate(), &delegate);
    EXPECT_TRUE(
        serializer.WriteValue(context(), Run("'y'.repeat(1000)")).IsNothing());
    EXPECT_EQ(delegate.message, "Data cannot be cloned, out of memory.");
  }
}

TEST_F(ValueSerializerTest, RejectsBadHeaders) {
  for (const char* hex : {"", "00", "5f", "ff", "ff10", "ff0c5f", "ff8080"}) {
    v8::TryCatch try_catch(isolate());
    Bytes bytes = FromHex(hex);
    v8::ValueDeserializer deserializer(isolate(), bytes.data(), bytes.size());
    EXPECT_TRUE(deserializer.ReadHeader(context()).IsNothing()) << hex;
    EXPECT_EQ(Str(try_catch.Exception()),
              "Error: Unable to deserialize cloned data due to invalid or "
              "unsupported version.")
        << hex;
  }
}

TEST_F(ValueSerializerTest, MalformedStreamsFailCleanly) {
  std::string deep = "ff0f";
  for (int i = 0; i < 200000; i++) deep += "6f";
  const char* cases[] = {
      "ff0f",            // nothing
      "ff0f49",          // truncated varint
      "ff0f4e0000",      // truncated double
      "ff0f2205616263",  // string longer than the data
      "ff0f6303616263",  // odd two-byte length
      "ff0f5e00",        // reference to nothing
      "ff0f6f5e007b01",  // reference to an object not yet made... as a key
      "ff0f6f22016149027b02",  // wrong property count
      "ff0f41ffffffff0f",      // dense length beyond the data
      "ff0f4101490224000003",  // wrong array length
      "ff0f420401020304564402"
      "0400",  // misaligned Uint32Array
      "ff0f420401020304564200"
      "0800",  // view beyond its buffer
      "ff0f42040102030456420000"
      "01",  // length-tracking view
      "ff0f5202"
      "6162"
      "00",                // regexp source is not a string
      "ff0f52220161ff01",  // unknown regexp flags
      "ff0f7258",          // unknown error tag
      "ff0f3b49023a02",    // odd map
      "ff0f6f6f7b017b01",  // object as a key
      "ff0f7401",          // unknown transfer
      "ff0f7500",          // shared buffer without a delegate
      "ff0f5c",            // host object without a delegate
      "ff0f5aff",          // truncated bigint
      "ff0f21",            // unknown tag
  };
  for (const char* hex : cases) {
    v8::HandleScope scope(isolate());
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(Read(FromHex(hex)).IsEmpty()) << hex;
    EXPECT_TRUE(try_catch.HasCaught()) << hex;
  }
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(Read(FromHex(deep)).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
}

TEST_F(ValueSerializerTest, MutatedStreamsNeverCrash) {
  Bytes valid = Write(
      Run("(() => { const o = {s: 'str\\u20ac', n: -1.5, b: 2n ** 65n, d: new "
          "Date(5),"
          "  r: /x/g, m: new Map([[1, [2, , 3]]]), set: new Set(['q']),"
          "  e: new TypeError('t'), box: [new Number(1), Object('s'), "
          "Object(true)]};"
          "  const buf = new ArrayBuffer(16);"
          "  o.views = [new Uint8Array(buf, 1, 3), new Float32Array(buf, 4, 2),"
          "             new DataView(buf)];"
          "  o.self = o; o.arr = [o, o.m]; return o; })()"));
  ASSERT_FALSE(valid.empty());
  for (size_t n = 0; n < valid.size(); n++) {
    v8::HandleScope scope(isolate());
    v8::TryCatch try_catch(isolate());
    Bytes prefix(valid.begin(), valid.begin() + n);
    EXPECT_TRUE(Read(prefix).IsEmpty()) << n;
  }
  std::mt19937 random(1234);
  int read = 0;
  for (int round = 0; round < 3000; round++) {
    v8::HandleScope scope(isolate());
    v8::TryCatch try_catch(isolate());
    Bytes mutated = valid;
    int edits = 1 + random() % 4;
    for (int e = 0; e < edits; e++) {
      size_t at = 2 + random() % (mutated.size() - 2);
      switch (random() % 3) {
        case 0:
          mutated[at] = static_cast<uint8_t>(random());
          break;
        case 1:
          mutated.erase(mutated.begin() + at);
          break;
        default:
          mutated.insert(mutated.begin() + at, static_cast<uint8_t>(random()));
      }
    }
    Local<Value> result;
    if (Read(mutated).ToLocal(&result)) {
      read++;
    } else {
      EXPECT_TRUE(try_catch.HasCaught());
    }
    if (round % 500 == 0) Collect();
  }
  EXPECT_LT(read, 3000);
}

TEST_F(ValueSerializerTest, WasmModulesTravelAsTransferIds) {
  if (Run("typeof WebAssembly")->StrictEquals(V8Str("undefined"))) {
    GTEST_SKIP() << "no WebAssembly";
  }
  struct Delegate : v8::ValueSerializer::Delegate,
                    v8::ValueDeserializer::Delegate {
    void ThrowDataCloneError(Local<v8::String>) override { ADD_FAILURE(); }
    v8::Maybe<uint32_t> GetWasmModuleTransferId(
        v8::Isolate* isolate, Local<v8::WasmModuleObject> module) override {
      sent.Reset(isolate, module);
      return v8::Just(5u);
    }
    v8::MaybeLocal<v8::WasmModuleObject> GetWasmModuleFromId(
        v8::Isolate* isolate, uint32_t id) override {
      if (id != 5) return {};
      return sent.Get(isolate);
    }
    v8::Global<v8::WasmModuleObject> sent;
  } delegate;
  Local<Value> module =
      Run("globalThis.m = new WebAssembly.Module("
          "  new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]))");
  Bytes bytes = Write(module, &delegate);
  EXPECT_EQ(Hex(bytes), "ff0f7705");
  Collect();
  v8::ValueDeserializer deserializer(isolate(), bytes.data(), bytes.size(),
                                     &delegate);
  ASSERT_TRUE(deserializer.ReadHeader(context()).FromJust());
  EXPECT_TRUE(deserializer.ReadValue(context()).ToLocalChecked()->StrictEquals(
      Run("m")));

  std::string error;
  EXPECT_TRUE(Write(module, nullptr, &error).empty());
  EXPECT_EQ(error, "Error: #<Module> could not be cloned.");
}

// Serializes in one isolate and reads on another thread's isolate; shared
// buffers cross as their backing stores.
TEST_F(ValueSerializerTest, CrossesIsolatesAndThreads) {
  struct Delegate : v8::ValueSerializer::Delegate,
                    v8::ValueDeserializer::Delegate {
    void ThrowDataCloneError(Local<v8::String>) override { ADD_FAILURE(); }
    v8::Maybe<uint32_t> GetSharedArrayBufferId(
        v8::Isolate*, Local<v8::SharedArrayBuffer> sab) override {
      stores.push_back(sab->GetBackingStore());
      return v8::Just(static_cast<uint32_t>(stores.size() - 1));
    }
    v8::MaybeLocal<v8::SharedArrayBuffer> GetSharedArrayBufferFromId(
        v8::Isolate* isolate, uint32_t id) override {
      if (id >= stores.size()) return {};
      return v8::SharedArrayBuffer::New(isolate, stores[id]);
    }
    std::vector<std::shared_ptr<v8::BackingStore>> stores;
  } delegate;

  Run("globalThis.sab = new SharedArrayBuffer(8);"
      "globalThis.view = new Int32Array(sab)");
  Bytes bytes;
  {
    v8::ValueSerializer serializer(isolate(), &delegate);
    serializer.WriteHeader();
    ASSERT_TRUE(
        serializer
            .WriteValue(context(),
                        Run("({view, again: sab, text: 'hi', n: [1.5]})"))
            .FromJust());
    bytes = Take(&serializer);
  }
  ASSERT_EQ(delegate.stores.size(), 1u);

  std::string seen;
  std::thread other([&] {
    engine_test::WithIsolate([&](v8::Isolate* isolate,
                                 Local<v8::Context> context) {
      v8::ValueDeserializer deserializer(isolate, bytes.data(), bytes.size(),
                                         &delegate);
      Local<Value> result;
      if (deserializer.ReadHeader(context).FromMaybe(false) &&
          deserializer.ReadValue(context).ToLocal(&result)) {
        context->Global()
            ->Set(context, v8::String::NewFromUtf8Literal(isolate, "r"), result)
            .Check();
        Local<v8::String> code = v8::String::NewFromUtf8Literal(
            isolate,
            "r.view[1] = 99;"
            "`${r.view.buffer === r.again} ${r.again instanceof "
            "SharedArrayBuffer} "
            "${r.text} ${r.n[0]}`");
        Local<Value> out = v8::Script::Compile(context, code)
                               .ToLocalChecked()
                               ->Run(context)
                               .ToLocalChecked();
        seen = *v8::String::Utf8Value(isolate, out);
      }
      isolate->RequestGarbageCollectionForTesting(
          v8::Isolate::kFullGarbageCollection);
    });
  });
  other.join();
  EXPECT_EQ(seen, "true true hi 1.5");
  EXPECT_EQ(Run("view[1]")->Int32Value(context()).FromJust(), 99);
}

}  // namespace
