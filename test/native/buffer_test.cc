// The native Buffer interface, and the buffer and string_decoder bindings
// as scripts reach them.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "run_vorn.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"

namespace vorn {
namespace buffer {
// The binding's search, called directly so that its allocation can be made
// to fail.
void IndexOfString(const v8::FunctionCallbackInfo<v8::Value>& args);
}  // namespace buffer
}  // namespace vorn

namespace {

using v8::Local;
using v8::Object;
using v8::Value;

class BufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_.env()->set_buffer_prototype_object(Object::New(isolate()));
  }
  v8::Isolate* isolate() { return setup_.isolate(); }
  vorn::Environment* env() { return setup_.env(); }

  // Turns the loop, waiting up to a second for `done`. A referenced timer
  // keeps the loop polling, as a running program's handles would, so that
  // immediates queued from other threads get their wake-up.
  template <typename Fn>
  void RunLoopUntil(Fn&& done) {
    uv_timer_t keep_alive;
    uv_timer_init(setup_.loop(), &keep_alive);
    uv_timer_start(&keep_alive, [](uv_timer_t*) {}, 10, 10);
    for (int i = 0; i < 100 && !done(); i++) {
      uv_run(setup_.loop(), UV_RUN_ONCE);
    }
    uv_close(reinterpret_cast<uv_handle_t*>(&keep_alive), nullptr);
    uv_run(setup_.loop(), UV_RUN_NOWAIT);
  }
  void RunLoop() {
    int turns = 0;
    RunLoopUntil([&] { return ++turns > 5; });
  }

  std::string CodeOf(Local<Value> error) {
    Local<Value> code =
        error.As<Object>()
            ->Get(setup_.context(), vorn::OneByteString(isolate(), "code"))
            .ToLocalChecked();
    v8::String::Utf8Value text(isolate(), code);
    return *text;
  }

  vorn_test::CoreSetup setup_;
};

struct FreeRecord {
  int calls = 0;
  char* data = nullptr;
  uv_thread_t thread;
};

void CountFree(char* data, void* hint) {
  FreeRecord* record = static_cast<FreeRecord*>(hint);
  record->calls++;
  record->data = data;
  record->thread = uv_thread_self();
}

TEST_F(BufferTest, ReadsEveryView) {
  v8::HandleScope scope(isolate());
  Local<v8::ArrayBuffer> ab = v8::ArrayBuffer::New(isolate(), 32);
  char* base = static_cast<char*>(ab->Data());
  struct Case {
    Local<Object> view;
    size_t offset;
    size_t length;
  };
  const Case cases[] = {
      {v8::Uint8Array::New(ab, 3, 10), 3, 10},
      {v8::Float64Array::New(ab, 8, 2), 8, 16},
      {v8::DataView::New(ab, 5, 7), 5, 7},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(vorn::Buffer::HasInstance(c.view));
    EXPECT_EQ(vorn::Buffer::Data(c.view), base + c.offset);
    EXPECT_EQ(vorn::Buffer::Length(c.view), c.length);
  }
  EXPECT_FALSE(vorn::Buffer::HasInstance(Local<Value>(ab)));
  EXPECT_FALSE(vorn::Buffer::HasInstance(Local<Value>(Object::New(isolate()))));
}

TEST_F(BufferTest, CreatesWithTheBufferPrototype) {
  v8::HandleScope scope(isolate());
  Local<Object> copy =
      vorn::Buffer::Copy(isolate(), "abc", 3).ToLocalChecked();
  EXPECT_EQ(std::string(vorn::Buffer::Data(copy), 3), "abc");
  EXPECT_TRUE(copy->GetPrototype()->StrictEquals(
      env()->buffer_prototype_object()));
  EXPECT_EQ(vorn::Buffer::Length(
                vorn::Buffer::New(isolate(), 17).ToLocalChecked()),
            17u);
  char* owned = static_cast<char*>(malloc(4));
  memcpy(owned, "wxyz", 4);
  Local<Object> taken =
      vorn::Buffer::New(isolate(), owned, 4).ToLocalChecked();
  EXPECT_EQ(vorn::Buffer::Data(taken), owned);
}

TEST_F(BufferTest, FromStringKeepsOnlyWhatDecodes) {
  v8::HandleScope scope(isolate());
  struct Case {
    const char* text;
    vorn::encoding enc;
    std::string bytes;
  };
  const Case cases[] = {
      {"zz", vorn::HEX, ""},
      {"12zz", vorn::HEX, "\x12"},
      {"", vorn::UTF8, ""},
      {"aGk= trailing", vorn::BASE64, "hi"},
  };
  for (const Case& c : cases) {
    Local<Object> buf =
        vorn::Buffer::New(isolate(), vorn::OneByteString(isolate(), c.text),
                          c.enc)
            .ToLocalChecked();
    EXPECT_EQ(std::string(vorn::Buffer::Data(buf), vorn::Buffer::Length(buf)),
              c.bytes)
        << c.text;
  }
}

TEST_F(BufferTest, RefusesMoreThanKMaxLength) {
  v8::HandleScope scope(isolate());
  const size_t too_large = vorn::Buffer::kMaxLength + 1;
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(vorn::Buffer::New(isolate(), too_large).IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    EXPECT_EQ(CodeOf(try_catch.Exception()), "ERR_BUFFER_TOO_LARGE");
  }
  {
    // The owning form frees what it was given (checked by the leak
    // detector of a sanitizer build).
    v8::TryCatch try_catch(isolate());
    char* data = static_cast<char*>(malloc(16));
    EXPECT_TRUE(vorn::Buffer::New(isolate(), data, too_large).IsEmpty());
    EXPECT_TRUE(try_catch.HasCaught());
  }
  {
    v8::TryCatch try_catch(isolate());
    FreeRecord record;
    char data[4];
    EXPECT_TRUE(vorn::Buffer::New(isolate(), data, too_large, CountFree,
                                  &record)
                    .IsEmpty());
    EXPECT_EQ(record.calls, 1);
    EXPECT_TRUE(try_catch.HasCaught());
  }
}

TEST_F(BufferTest, WithoutAnEnvironmentMemoryIsReleased) {
  v8::HandleScope scope(isolate());
  Local<v8::Context> bare = v8::Context::New(isolate());
  v8::Context::Scope context_scope(bare);
  v8::TryCatch try_catch(isolate());
  FreeRecord record;
  char data[4];
  EXPECT_TRUE(
      vorn::Buffer::New(isolate(), data, 4, CountFree, &record).IsEmpty());
  EXPECT_EQ(record.calls, 1);
  ASSERT_TRUE(try_catch.HasCaught());
  EXPECT_EQ(CodeOf(try_catch.Exception()), "ERR_BUFFER_CONTEXT_NOT_AVAILABLE");
  try_catch.Reset();
  EXPECT_TRUE(
      vorn::Buffer::New(isolate(), static_cast<char*>(malloc(8)), 8).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
}

TEST_F(BufferTest, ExternalCallbackRunsOnceOnTheLoopThread) {
  FreeRecord record;
  static char data[] = "external";
  {
    v8::HandleScope scope(isolate());
    Local<Object> buf =
        vorn::Buffer::New(isolate(), data, 8, CountFree, &record)
            .ToLocalChecked();
    EXPECT_EQ(vorn::Buffer::Data(buf), data);
  }
  EXPECT_EQ(record.calls, 0);
  isolate()->LowMemoryNotification();
  RunLoopUntil([&] { return record.calls > 0; });
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(record.data, data);
  const uv_thread_t self = uv_thread_self();
  EXPECT_TRUE(uv_thread_equal(&record.thread, &self));
  isolate()->LowMemoryNotification();
  RunLoop();
  EXPECT_EQ(record.calls, 1);
}

TEST_F(BufferTest, ExternalEmptyBufferCallsBackLater) {
  FreeRecord record;
  {
    v8::HandleScope scope(isolate());
    Local<Object> buf =
        vorn::Buffer::New(isolate(), nullptr, 0, CountFree, &record)
            .ToLocalChecked();
    EXPECT_EQ(vorn::Buffer::Length(buf), 0u);
    EXPECT_EQ(record.calls, 0);  // Not during the call.
  }
  RunLoopUntil([&] { return record.calls > 0; });
  EXPECT_EQ(record.calls, 1);
}

TEST_F(BufferTest, TeardownDetachesLiveExternalBuffers) {
  FreeRecord record;
  static char data[] = "kept";
  v8::Global<Object> kept;
  {
    v8::HandleScope scope(isolate());
    kept.Reset(isolate(),
               vorn::Buffer::New(isolate(), data, 4, CountFree, &record)
                   .ToLocalChecked());
  }
  // What the engine still holds is released with the isolate afterwards.
  setup_.env()->RunCleanup();
  EXPECT_EQ(record.calls, 1);
  {
    v8::HandleScope scope(isolate());
    EXPECT_EQ(vorn::Buffer::Length(kept.Get(isolate())), 0u);
  }
  kept.Reset();
}

// The process's data size in bytes, which RLIMIT_DATA limits.
size_t DataSegmentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmData:", 0) == 0) {
      return std::stoul(line.substr(7)) * 1024;
    }
  }
  return 0;
}

TEST_F(BufferTest, Latin1SearchReportsAFailedAllocation) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process instead";
#endif
  v8::HandleScope scope(isolate());
  setup_.SetGlobalFunction("indexOfString", vorn::buffer::IndexOfString);
  // The needle's one-byte copy is the only large allocation of the call.
  setup_.Run(
      "globalThis.needle = 'a'.repeat(64 * 1024 * 1024);"
      "globalThis.haystack = new Uint8Array(64 * 1024 * 1024 + 1);");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
  const size_t used = DataSegmentBytes();
  ASSERT_GT(used, 0u);
  rlimit tight = saved;
  tight.rlim_cur = used + (32 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &tight), 0);
  v8::TryCatch try_catch(isolate());
  const v8::MaybeLocal<Value> result =
      v8::Script::Compile(
          setup_.context(),
          vorn::OneByteString(isolate(),
                              "indexOfString(haystack, needle, 0, 4, true)"))
          .ToLocalChecked()
          ->Run(setup_.context());
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &saved), 0);
  EXPECT_TRUE(result.IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught()) << "the search answered instead";
  EXPECT_EQ(CodeOf(try_catch.Exception()), "ERR_MEMORY_ALLOCATION_FAILED");
}

// ---- The bindings through the runtime --------------------------------------

// The replacement character as the runtime prints it.
#define FFFD "\xEF\xBF\xBD"

struct ScriptCase {
  const char* expression;
  const char* expected;  // JSON of the result, or "throw:CODE".
};

// Runs every expression in one process; the answers come back in order.
void RunScriptTable(const std::vector<ScriptCase>& cases) {
  std::ostringstream script;
  script << "'use strict';\n"
            "const { internalBinding } = require('internal/test/binding');\n"
            "const b = internalBinding('buffer');\n"
            "const sd = internalBinding('string_decoder');\n"
            "const B = require('buffer').Buffer;\n"
            "const { StringDecoder } = require('string_decoder');\n"
            "const show = (v) => typeof v === 'string' ? JSON.stringify(v) :\n"
            "  ArrayBuffer.isView(v) ? '[' + Array.from(v) + ']' :\n"
            "  v === undefined ? 'undefined' : JSON.stringify(v);\n"
            "function check(f) {\n"
            "  let out;\n"
            "  try { out = show(f()); } catch (e) { out = 'throw:' + e.code; }\n"
            "  process.stdout.write(out + '\\n');\n"
            "}\n";
  for (const ScriptCase& c : cases) {
    script << "check(() => { " << c.expression << " });\n";
  }
  vorn_test::RunResult result = vorn_test::RunVorn(
      {"--expose-internals", "--no-warnings", "-e", script.str()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream lines(result.out);
  for (const ScriptCase& c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.expected) << c.expression;
  }
}

TEST(BufferBindingTest, FillCompareAndCopy) {
  RunScriptTable({
      {"const x = B.alloc(8); b.fill(x, 'abc', 0, 8, 'utf8'); return x;",
       "[97,98,99,97,98,99,97,98]"},
      {"const x = B.alloc(4); b.fill(x, B.from([1, 2, 3]), 1, 3); return x;",
       "[0,1,2,0]"},
      {"const x = B.alloc(4, 9); return [b.fill(x, 'zz', 0, 4, 'hex'), ...x];",
       "[-1,9,9,9,9]"},
      {"return b.fill(B.alloc(4), 'a', 0, 5, 'utf8');", "-2"},
      {"return b.fill(B.alloc(4), 'a', 3, 2, 'utf8');", "-2"},
      {"const x = B.alloc(3); b.fill(x, true, 0, 3); return x;", "[1,1,1]"},
      {"const x = B.from([1, 2, 3, 4, 5, 6]);"
       " b.fill(x, x.subarray(0, 2), 2, 6); return x;",
       "[1,2,1,2,1,2]"},
      {"const x = B.alloc(5); b.fill(x, '\\u20ac', 0, 5, 'utf16le'); return x;",
       "[172,32,172,32,172]"},
      {"return b.fill(B.alloc(4), 'a', -1, 2);", "throw:ERR_OUT_OF_RANGE"},
      {"return b.compare(B.from('ab'), B.from('abc'));", "-1"},
      {"return b.compare(B.alloc(0), B.alloc(0));", "0"},
      {"return b.compare(B.from('b'), B.from('abc'));", "1"},
      {"return b.compare({}, B.alloc(0));", "throw:ERR_INVALID_ARG_TYPE"},
      {"return b.compareOffset(B.from('xabc'), B.from('abcd'), 0, 1, 3, 4);",
       "0"},
      {"return b.compareOffset(B.from('abc'), B.from('abcd'), 0, 0, 4, 3);",
       "-1"},
      {"return b.compareOffset(B.from('abc'), B.from('ab'), 0, 4, 2, 4);",
       "throw:ERR_OUT_OF_RANGE"},
      {"return b.compareOffset(B.from('abc'), B.from('ab'), 3, 0, 3, 3);",
       "throw:ERR_OUT_OF_RANGE"},
      // An end past the target's length never reads outside it (a sanitizer
      // build checks the bytes; the result compares the range lengths).
      {"return b.compareOffset(B.alloc(200, 1), B.alloc(100, 1), 0, 0, 4000,"
       " 200);",
       "-1"},
      {"const x = B.from('abcdef'); return [b.copy(x, x, 2, 0, 4), ...x];",
       "[4,97,98,97,98,99,100]"},
      {"return b.copy(B.alloc(4), B.alloc(2), 2, 100, 101);", "0"},
      {"return b.copy(B.alloc(4), B.alloc(2), 0, 5, 6);",
       "throw:ERR_OUT_OF_RANGE"},
      {"const t = B.alloc(3); return [b.copy(B.from('abcdef'), t, 1, 2), ...t];",
       "[2,0,99,100]"},
  });
}

TEST(BufferBindingTest, IndexOfForms) {
  RunScriptTable({
      {"return b.indexOfNumber(B.from('xAy'), 321, 0, true);", "1"},
      {"return b.indexOfNumber(B.from('AxA'), 65, 5, false);", "2"},
      {"return b.indexOfNumber(B.from('AxA'), 65, -10, false);", "-1"},
      {"return b.indexOfString(B.from('abc'), '', 10, 1, true);", "3"},
      {"return b.indexOfString(B.from('abc'), '', -10, 1, false);", "0"},
      {"return b.indexOfString(B.from('abc'), 'c', 3, 1, true);", "-1"},
      {"return b.indexOfString(B.from('abcabc'), 'abc', 10, 1, false);", "3"},
      {"return b.indexOfString(B.from('abc'), 'a', -10, 1, false);", "-1"},
      {"return b.indexOfString(B.from('ab'), 'abc', 0, 1, true);", "-1"},
      {"return b.indexOfString(B.alloc(0), 'a', 0, 1, true);", "-1"},
      {"return b.indexOfString(B.from('\\u00e9a\\u20ac', 'utf8'), '\\u20ac',"
       " 0, 1, true);",
       "3"},
      {"return b.indexOfString(B.from('xa'), '\\u0161', 0, 4, true);", "1"},
      {"return b.indexOfString(B.from('abc'), 'bbbb', 0, 5, true);", "-1"},
      {"return b.indexOfString(B.from('a'), 'a', 0, 3, true);", "-1"},
      {"return b.indexOfString(B.from('abcd', 'utf16le'), 'b', 3, 3, true);",
       "2"},
      {"return b.indexOfString(B.from([0x61, 0, 0x62]), 'b', 0, 3, true);",
       "-1"},
      {"const x = B.alloc(9); x.write('\\u4e00\\u00e9', 1, 'utf16le');"
       " return b.indexOfString(x.subarray(1), '\\u00e9', 0, 3, true);",
       "2"},
      {"const x = B.alloc(9); x.write('\\u4e00\\u00e9', 1, 'utf16le');"
       " return b.indexOfString(x.subarray(1), '\\u4e00', 0, 3, false);",
       "0"},
      {"return b.indexOfBuffer(B.from('abcbc'), B.from('bc'), 10, 1, false);",
       "3"},
      {"return b.indexOfBuffer(B.from('abcbc'), B.from('bc'), 2, 1, true);",
       "3"},
      {"return b.indexOfBuffer(B.from('abc', 'utf16le'),"
       " B.from('c', 'utf16le'), 0, 3, true);",
       "4"},
      {"return b.indexOfBuffer(B.from('abc'), B.from('c'), 0, 3, true);",
       "-1"},
      {"return b.indexOfBuffer(B.from('abcde'), {}, 0, 1, true);",
       "throw:ERR_INVALID_ARG_TYPE"},
      {"const h = B.alloc(3000, 'ab'); h.write('abz', 2990);"
       " return [b.indexOfBuffer(h, B.from('ab'.repeat(200) + 'z'), 0, 1,"
       " true), b.indexOfString(h, 'ababz', 2999, 1, false)];",
       "[2592,2988]"},
  });
}

TEST(BufferBindingTest, SlicesWritesAndTextPaths) {
  RunScriptTable({
      {"return B.alloc(0).utf8Slice(-1, 5);", "\"\""},
      {"return B.from('abc').latin1Slice(2, 1);", "\"\""},
      {"return B.from('abc').hexSlice(0, 4);", "throw:ERR_OUT_OF_RANGE"},
      {"return B.from('abc').asciiSlice(-1, 2);", "throw:ERR_OUT_OF_RANGE"},
      {"return B.from([0xfb, 0xff]).base64urlSlice(0, 2);", "\"-_8\""},
      {"return B.from([0xe9, 0x41]).asciiSlice();", "\"iA\""},
      {"return B.from('abc').utf8Write('x', 3);", "0"},
      {"return B.from('abc').utf8Write('x', 4);",
       "throw:ERR_BUFFER_OUT_OF_BOUNDS"},
      {"return B.from('abc').utf8Write(1, 0);", "throw:ERR_INVALID_ARG_TYPE"},
      {"const x = B.alloc(4); return [x.ucs2Write('abc', 1), ...x];",
       "[2,0,97,0,0]"},
      {"const x = B.alloc(4); return [x.hexWrite('a1b2c3', 1, 1), ...x];",
       "[1,0,161,0,0]"},
      {"return b.decodeUTF8(new Uint8Array([0xef, 0xbb, 0xbf]));", "\"\""},
      {"return b.decodeUTF8(new Uint8Array([0xef, 0xbb, 0xbf]), true)"
       ".charCodeAt(0);",
       "65279"},
      {"return b.decodeUTF8('x');", "throw:ERR_INVALID_ARG_TYPE"},
      {"return b.decodeUTF8(new Uint8Array([0xe2, 0x28]).buffer);",
       "\"" FFFD "(\""},
      {"return b.encodeUtf8String('\\ud800');", "[239,191,189]"},
      {"const r = new Uint32Array(2); const d = new Uint8Array(4);"
       " b.encodeInto('a\\u20acb', d, r); return [...r, ...d];",
       "[2,4,97,226,130,172]"},
      {"const r = new Uint32Array(2); const d = new Uint8Array(3);"
       " b.encodeInto('a\\u{1f600}', d, r); return [...r];",
       "[1,1]"},
      {"return b.detachArrayBuffer(new SharedArrayBuffer(4));", "undefined"},
      {"const a = new Uint8Array([1, 2]).buffer; const n = b.detachArrayBuffer(a);"
       " return [a.byteLength, ...new Uint8Array(n)];",
       "[0,1,2]"},
      {"const d = new ArrayBuffer(4); b.copyArrayBuffer(d, 1,"
       " new Uint8Array([7, 8, 9]).buffer, 1, 2); return new Uint8Array(d);",
       "[0,8,9,0]"},
      {"return b.swap16(B.from([1, 2, 3, 4]));", "[2,1,4,3]"},
      {"return b.swap32(B.from([1, 2, 3, 4]));", "[4,3,2,1]"},
      {"return b.swap64(B.from([1, 2, 3, 4, 5, 6, 7, 8]));",
       "[8,7,6,5,4,3,2,1]"},
      {"return [b.kMaxLength, b.kStringMaxLength];", "[4294967296,536870888]"},
      {"return b.byteLengthUtf8('\\u20ac\\ud800');", "6"},
      {"return b.createFromString('aGk=', 2);", "[104,105]"},
      {"const t = b.getZeroFillToggle(); return t.length;", "1"},
  });
}

// Offsets and lengths at and past the ends, on views larger than the inline
// copies of small views, so a sanitizer build sees every stray access.
TEST(BufferBindingTest, RangesStayInsideTheViews) {
  RunScriptTable({
      {"const x = B.alloc(100, 'a').subarray(10, 90);"
       " return x.latin1Slice(70, 80).length;",
       "10"},
      {"return B.alloc(100).subarray(10, 90).latin1Slice(0, 81);",
       "throw:ERR_OUT_OF_RANGE"},
      {"const p = B.alloc(100); const x = p.subarray(10, 90);"
       " const n = x.utf8Write('\u20ac'.repeat(40), 75);"
       " return [n, p[85], p[90], p[99]];",
       "[3,226,0,0]"},
      {"const p = B.alloc(100); const x = p.subarray(10, 90);"
       " return [x.ucs2Write('abcdef', 77), p[87], p[89], p[90]];",
       "[2,97,0,0]"},
      {"const p = B.alloc(100); const x = p.subarray(10, 90);"
       " return [x.hexWrite('ff'.repeat(100), 78, 9), p[90]];",
       "[2,0]"},
      {"const p = B.alloc(100); const x = p.subarray(10, 90);"
       " return [x.base64Write('/'.repeat(400), 76), p[90]];",
       "[4,0]"},
      {"const p = B.alloc(100); const x = p.subarray(10, 90);"
       " return [x.asciiWrite('z'.repeat(100), 0, 1000), p[90]];",
       "[80,0]"},
      {"const p = B.alloc(100); b.fill(p.subarray(10, 90), 'xyz', 70, 80);"
       " return [p[79], p[89], p[90]];",
       "[0,120,0]"},
      {"const p = B.alloc(100); return b.fill(p.subarray(10, 90), 'x', 0, 81);",
       "-2"},
      {"const p = B.alloc(100); const x = p.subarray(10, 90);"
       " b.fill(x, 'abcd', 0, 80, 'base64'); return [p[89], p[90]];",
       "[183,0]"},
      {"const p = B.alloc(100, 1); const t = B.alloc(100, 2);"
       " return [b.copy(p, t.subarray(0, 80), 75, 0), t[79], t[80]];",
       "[5,1,2]"},
      {"const p = B.alloc(100, 1); return b.copy(p.subarray(0, 80),"
       " B.alloc(100), 0, 79, 1000);",
       "1"},
      {"const h = B.alloc(100, 'a').subarray(10, 90);"
       " return [b.indexOfString(h, 'aab', 0, 1, true),"
       " b.indexOfString(h, 'a'.repeat(81), 0, 1, false),"
       " b.indexOfBuffer(h, B.alloc(80, 'a'), 1, 1, true),"
       " b.indexOfBuffer(h, B.alloc(80, 'a'), 100, 1, false),"
       " b.indexOfNumber(h, 97, 1000, false), b.indexOfNumber(h, 98, 0, true)];",
       "[-1,-1,-1,0,79,-1]"},
      {"const p = B.alloc(100); p.write('ab', 90, 'utf16le');"
       " const h = p.subarray(10, 91);"
       " return b.indexOfString(h, 'a', 0, 3, true);",
       "-1"},  // The unit would need the byte past the view.
      {"const p = B.alloc(100); p.write('ab', 90, 'latin1');"
       " return b.indexOfString(p.subarray(10, 91), 'ab', 0, 3, true);",
       "-1"},
      {"return b.compareOffset(B.alloc(100), B.alloc(100).subarray(0, 80), 0,"
       " 0, 100, 100);",
       "0"},
  });
}

TEST(StringDecoderBindingTest, ChunkBoundaries) {
  RunScriptTable({
      {"const d = new StringDecoder('utf8');"
       " return [d.write(B.from([0xe2])), d.write(B.from([0x82, 0xac]))];",
       "[\"\",\"€\"]"},
      {"const d = new StringDecoder('utf8'); const e = B.from('\\u{1f600}');"
       " return [d.write(e.subarray(0, 2)), d.write(e.subarray(2))];",
       "[\"\",\"😀\"]"},
      {"const d = new StringDecoder('utf8'); const e = B.from('\\u{1f600}');"
       " return [...e].map((x) => d.write(B.from([x])));",
       "[\"\",\"\",\"\",\"😀\"]"},
      {"const d = new StringDecoder('utf8');"
       " return [d.write(B.from([0xe2])), d.write(B.from([0x41]))];",
       "[\"\",\"" FFFD "A\"]"},
      {"const d = new StringDecoder('utf8');"
       " return [d.write(B.from([0x80])), d.end()];",
       "[\"" FFFD "\",\"\"]"},
      {"const d = new StringDecoder('utf8');"
       " return [d.write(B.from([0x61, 0xf8])), d.end()];",
       "[\"a" FFFD "\",\"\"]"},
      {"const d = new StringDecoder('utf8');"
       " return [d.write(B.from([0xc3, 0xa9])), d.end()];",
       "[\"é\",\"\"]"},
      {"const d = new StringDecoder('utf8');"
       " return [d.write(B.from([0xf0, 0x9f])), d.end()];",
       "[\"\",\"" FFFD "\"]"},
      {"const d = new StringDecoder('utf16le');"
       " return [d.write(B.from([0x61, 0, 0x62])), d.end()];",
       "[\"a\",\"\"]"},
      {"const d = new StringDecoder('utf16le'); const e = B.from('a\\u{1f600}',"
       " 'utf16le'); return [d.write(e.subarray(0, 4)), d.write(e.subarray(4))];",
       "[\"a\",\"😀\"]"},
      {"const d = new StringDecoder('utf16le');"
       " return [d.write(B.from([0x3d, 0xd8])), d.end().charCodeAt(0)];",
       "[\"\",55357]"},
      {"const d = new StringDecoder('base64');"
       " return [d.write(B.from([1, 2, 3, 4])), d.end()];",
       "[\"AQID\",\"BA==\"]"},
      {"const d = new StringDecoder('base64url');"
       " return [d.write(B.from([1, 2, 3, 4])), d.end()];",
       "[\"AQID\",\"BA\"]"},
      {"const d = new StringDecoder('base64');"
       " return [d.write(B.from([1])), d.write(B.from([2])),"
       " d.write(B.from([3]))];",
       "[\"\",\"\",\"AQID\"]"},
      {"const d = new StringDecoder('hex');"
       " return [d.write(B.from([1, 255])), d.end()];",
       "[\"01ff\",\"\"]"},
      {"const d = new StringDecoder('latin1');"
       " return [d.write(B.from([0xe9])), d.end()];",
       "[\"é\",\"\"]"},
      {"const d = new StringDecoder('utf8'); d.write(B.from([0xe2]));"
       " return [d.write(B.alloc(0)), d.write(B.from([0x82, 0xac, 0x41]))];",
       "[\"\",\"€A\"]"},
      // A state record whose encoding the native side does not decode is
      // refused with a coded error, never an internal assertion.
      {"const s = B.alloc(sd.kSize); s[sd.kEncodingField] = 6;"
       " return sd.decode(s, B.from('a'));",
       "throw:ERR_UNKNOWN_ENCODING"},
      {"const s = B.alloc(sd.kSize); s[sd.kEncodingField] = 200;"
       " return sd.flush(s);",
       "throw:ERR_UNKNOWN_ENCODING"},
      {"B.isEncoding = () => true; return new StringDecoder('buffer');",
       "throw:ERR_UNKNOWN_ENCODING"},
      {"return sd.encodings;",
       "[\"ascii\",\"utf8\",\"base64\",\"utf16le\",\"latin1\",\"hex\","
       "\"buffer\",\"base64url\"]"},
  });
}

}  // namespace
