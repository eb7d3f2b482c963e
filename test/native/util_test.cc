// Buffers, string conversions, splitting, formatting and file names.
#include "util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "debug_utils.h"
#include "memory_tracker.h"
#include "vorn_mutex.h"

namespace {

using vorn::MaybeStackBuffer;

TEST(MaybeStackBufferTest, GrowthKeepsContentsAndMovesToHeapPastCapacity) {
  struct Case {
    size_t first;
    size_t second;
    bool allocated_after;
  };
  const Case cases[] = {
      {0, 10, false},      // stays inline
      {10, 1024, false},   // exactly the inline capacity
      {10, 1025, true},    // one past: heap
      {100, 5000, true},   // inline contents copied to the heap
      {2000, 8000, true},  // heap block grown again
      {2000, 10, true},    // shrinking only sets the length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " -> " << c.second);
    MaybeStackBuffer<char> buf;
    buf.AllocateSufficientStorage(c.first);
    for (size_t i = 0; i < c.first; i++)
      buf[i] = static_cast<char>('a' + i % 26);
    buf.AllocateSufficientStorage(c.second);
    EXPECT_EQ(buf.length(), c.second);
    EXPECT_GE(buf.capacity(), c.second);
    EXPECT_EQ(buf.IsAllocated(), c.allocated_after);
    for (size_t i = 0; i < std::min(c.first, c.second); i++) {
      ASSERT_EQ(buf[i], static_cast<char>('a' + i % 26)) << "index " << i;
    }
  }
}

TEST(MaybeStackBufferTest, ReleaseHandsOverTheHeapBlock) {
  MaybeStackBuffer<uint16_t, 8> buf;
  buf.AllocateSufficientStorage(9);
  ASSERT_TRUE(buf.IsAllocated());
  uint16_t* block = buf.out();
  buf.Release();
  EXPECT_FALSE(buf.IsAllocated());
  EXPECT_EQ(buf.length(), 0u);
  EXPECT_EQ(buf.capacity(), 8u);
  free(block);
}

void TerminatorPastCapacity() {
  MaybeStackBuffer<char, 4> buf;
  buf.SetLengthAndZeroTerminate(4);
}

void IndexPastLength() {
  MaybeStackBuffer<char, 4> buf;
  buf.SetLength(2);
  (void)buf[2];
}

void GrowInvalidated() {
  MaybeStackBuffer<char, 4> buf;
  buf.Invalidate();
  buf.AllocateSufficientStorage(8);
}

TEST(MaybeStackBufferDeathTest, MisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(TerminatorPastCapacity(),
               "Assertion `\\(length \\+ 1\\) <= \\(capacity\\(\\)\\)' failed");
  EXPECT_DEATH(IndexPastLength(),
               "Assertion `\\(index\\) < \\(length\\(\\)\\)' failed");
  EXPECT_DEATH(GrowInvalidated(), "Assertion `!IsInvalidated\\(\\)' failed");
}

class StringValueTest : public testing::Test {
 protected:
  vorn_test::CoreSetup setup_;
};

TEST_F(StringValueTest, Utf8TwoByteAndBufferForms) {
  struct Case {
    const char* source;      // script whose completion value is converted
    bool utf8_null;          // Utf8Value holds null data
    std::string utf8;        // Utf8Value bytes
    size_t two_byte_length;  // TwoByteValue units
    bool buffer_null;        // BufferValue holds null data
    std::string buffer;      // BufferValue bytes
  };
  const Case cases[] = {
      {"'abc'", false, "abc", 3, false, "abc"},
      {"''", false, "", 0, false, ""},
      {"'\\u00e9'", false, "\xc3\xa9", 1, false, "\xc3\xa9"},
      {"'\\ud83d\\ude00'", false, "\xf0\x9f\x98\x80", 2, false,
       "\xf0\x9f\x98\x80"},
      // A lone surrogate becomes U+FFFD.
      {"'a\\ud800b'", false,
       "a\xef\xbf\xbd"
       "b",
       3, false,
       "a\xef\xbf\xbd"
       "b"},
      {"'x\\u0000y'", false, std::string("x\0y", 3), 3, false,
       std::string("x\0y", 3)},
      {"42", false, "42", 2, true, ""},
      {"null", false, "null", 4, true, ""},
      {"new Uint8Array([104, 105])", false, "104,105", 7, false, "hi"},
      {"new DataView(new Uint8Array([1, 2, 3]).buffer, 1)", false,
       "[object DataView]", 17, false, "\x02\x03"},
      {"new Uint16Array([0x4241]).subarray(0, 1)", false, "16961", 5, false,
       "AB"},
      {"({ toString() { throw new Error('no'); } })", true, "", 0, true, ""},
  };
  v8::Isolate* isolate = setup_.isolate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    v8::HandleScope scope(isolate);
    v8::Local<v8::Value> value = setup_.Run(c.source);
    ASSERT_FALSE(value.IsEmpty());
    {
      v8::TryCatch try_catch(isolate);
      vorn::Utf8Value utf8(isolate, value);
      EXPECT_EQ(*utf8 == nullptr, c.utf8_null);
      if (!c.utf8_null) {
        EXPECT_EQ(utf8.ToString(), c.utf8);
        EXPECT_EQ(utf8.out()[utf8.length()], '\0');
      }
      EXPECT_EQ(try_catch.HasCaught(), c.utf8_null);
    }
    {
      v8::TryCatch try_catch(isolate);
      vorn::TwoByteValue units(isolate, value);
      EXPECT_EQ(units.length(), c.two_byte_length);
    }
    {
      v8::TryCatch try_catch(isolate);
      vorn::BufferValue bytes(isolate, value);
      EXPECT_EQ(*bytes == nullptr, c.buffer_null);
      if (!c.buffer_null) {
        EXPECT_EQ(bytes.ToString(), c.buffer);
        EXPECT_EQ(bytes.out()[bytes.length()], '\0');
      }
    }
  }
}

TEST_F(StringValueTest, LongStringsLeaveTheInlineStorage) {
  v8::Isolate* isolate = setup_.isolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Value> value = setup_.Run("'\\u00e9'.repeat(3000)");
  vorn::Utf8Value utf8(isolate, value);
  EXPECT_TRUE(utf8.IsAllocated());
  EXPECT_EQ(utf8.length(), 6000u);
  vorn::TwoByteValue units(isolate, value);
  EXPECT_EQ(units.length(), 3000u);
  EXPECT_EQ(units[2999], 0xe9);
}

TEST_F(StringValueTest, ToV8ValueOfVectorsAndNumbers) {
  v8::Isolate* isolate = setup_.isolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = setup_.context();
  std::vector<std::string> list = {"a", "\xc3\xa9", ""};
  v8::Local<v8::Value> array = vorn::ToV8Value(context, list).ToLocalChecked();
  context->Global()
      ->Set(context, vorn::OneByteString(isolate, "list"), array)
      .Check();
  EXPECT_TRUE(setup_
                  .Run("list.length === 3 && list[1] === '\\u00e9' && "
                       "list[2] === ''")
                  ->IsTrue());
  EXPECT_TRUE(vorn::ToV8Value(context, 7).ToLocalChecked()->IsInt32());
  EXPECT_TRUE(
      vorn::ToV8Value(context, uint64_t{1} << 40).ToLocalChecked()->IsNumber());
  EXPECT_EQ(
      vorn::ToV8Value(context, -1.5).ToLocalChecked().As<v8::Number>()->Value(),
      -1.5);
}

TEST_F(StringValueTest, ArrayBufferViewContentsReadsEveryBufferKind) {
  const std::pair<const char*, std::string> cases[] = {
      {"new Uint8Array([1, 2, 3])", "\x01\x02\x03"},
      {"new Uint8Array([1, 2, 3, 4]).subarray(1, 3)", "\x02\x03"},
      {"new Uint8Array(100).fill(7).subarray(90)", std::string(10, '\x07')},
      {"new Uint8Array(200).fill(9)", std::string(200, '\x09')},
      {"new Uint8Array([5, 6]).buffer", "\x05\x06"},
      {"new Uint8Array(new SharedArrayBuffer(2)).fill(8).buffer", "\x08\x08"},
      {"new DataView(new Uint8Array([1, 2, 3]).buffer, 2)", "\x03"},
      {"new Uint8Array(0)", ""},
  };
  for (const auto& [source, expected] : cases) {
    v8::HandleScope scope(setup_.isolate());
    vorn::ArrayBufferViewContents<char> contents(setup_.Run(source));
    ASSERT_EQ(contents.length(), expected.size()) << source;
    EXPECT_EQ(std::string(contents.data(), contents.length()), expected)
        << source;
  }
}

TEST_F(StringValueTest, IsSafeJsIntTable) {
  const std::pair<const char*, bool> cases[] = {
      {"0", true},           {"-1", true},
      {"2 ** 53 - 1", true}, {"-(2 ** 53 - 1)", true},
      {"2 ** 53", false},    {"1.5", false},
      {"NaN", false},        {"Infinity", false},
      {"'1'", false},        {"1n", false},
  };
  for (const auto& [source, expected] : cases) {
    v8::HandleScope scope(setup_.isolate());
    EXPECT_EQ(vorn::IsSafeJsInt(setup_.Run(source)), expected) << source;
  }
}

TEST(AllocationTest, SizesAndZeroing) {
  EXPECT_EQ(vorn::Malloc<int>(0), nullptr);
  EXPECT_EQ(vorn::Calloc<int>(0), nullptr);
  int* zeroed = vorn::Calloc<int>(64);
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; i++) ASSERT_EQ(zeroed[i], 0);
  zeroed = vorn::Realloc(zeroed, 128);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(zeroed[63], 0);                      // kept while growing
  EXPECT_EQ(vorn::Realloc(zeroed, 0), nullptr);  // frees
}

TEST(SplitStringTest, Table) {
  struct Case {
    std::string in;
    bool skip_empty;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"", true, {}},
      {"", false, {}},
      {"a", true, {"a"}},
      {"a,b,c", true, {"a", "b", "c"}},
      {"a,,b", true, {"a", "b"}},
      {"a,,b", false, {"a", "", "b"}},
      {"a,", false, {"a", ""}},
      {",a", false, {"", "a"}},
      {",", true, {}},
      {",", false, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + (c.skip_empty ? " (skip)" : " (keep)"));
    EXPECT_EQ(vorn::SplitString(c.in, ',', c.skip_empty), c.out);
  }
}

TEST(SPrintFTest, ConversionsTable) {
  int x = 0;
  const char* null_text = nullptr;
  struct Case {
    std::string expected;
    std::function<std::string()> format;
  };
  const Case cases[] = {
      {"plain", [] { return vorn::SPrintF("plain"); }},
      {"100%", [] { return vorn::SPrintF("100%%"); }},
      {"a-b", [] { return vorn::SPrintF("%s-%s", "a", std::string("b")); }},
      {"(null)", [&] { return vorn::SPrintF("%s", null_text); }},
      {"-7 7 42", [] { return vorn::SPrintF("%d %u %i", -7, 7u, 42L); }},
      {"18446744073709551615",
       [] { return vorn::SPrintF("%lu", ~uint64_t{0}); }},
      {"12 -3",
       [] { return vorn::SPrintF("%zu %zd", size_t{12}, ssize_t{-3}); }},
      {"ff FF 10", [] { return vorn::SPrintF("%x %X %o", 255, 255, 8); }},
      {"ffffffff", [] { return vorn::SPrintF("%x", -1); }},
      {"0x1fffffe8", [] { return vorn::SPrintF("0x%x", 0x1fffffe8); }},
      {"true false", [] { return vorn::SPrintF("%d %s", true, false); }},
      {"A", [] { return vorn::SPrintF("%c", 'A'); }},
      {"65", [] { return vorn::SPrintF("%d", 'A'); }},
      {"1.5", [] { return vorn::SPrintF("%s", 1.5); }},
      {" 7|7 |007|-07",
       [] { return vorn::SPrintF("%2d|%-2d|%03d|%03d", 7, 7, 7, -7); }},
      {"ab", [] { return vorn::SPrintF("%.2s", "abc"); }},
      {"% s", [] { return vorn::SPrintF("%% %s", "s"); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.format(), c.expected);
  }
  // Pointers print as the host's "0x..." form.
  EXPECT_TRUE(
      std::regex_match(vorn::SPrintF("%p", &x), std::regex("0x[0-9a-f]+")));
}

TEST(SPrintFDeathTest, ArgumentsAndConversionsMustMatch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(vorn::SPrintF("no conversion", 1),
               "Assertion `\\(p\\) != nullptr' failed");
  EXPECT_DEATH(vorn::SPrintF("%s and %s", "one"), "Assertion");
  EXPECT_DEATH(vorn::SPrintF("%y", 1), "unknown conversion");
}

TEST(AssertTest, MessageForm) {
  struct Case {
    vorn::AssertionInfo info;
    std::string expected;
  };
  const Case cases[] = {
      {{"../src/a.cc:12", "(x) == (y)", "void f()"},
       "vorn[7]: ../src/a.cc:12:void f(): Assertion `(x) == (y)' failed.\n"},
      {{"b.cc:3", "ok", ""}, "vorn[7]: b.cc:3: Assertion `ok' failed.\n"},
      {{"b.cc:3", "ok", nullptr}, "vorn[7]: b.cc:3: Assertion `ok' failed.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn::FormatAssertionMessage("vorn[7]", c.info), c.expected);
  }
}

void FailingCheck() { CHECK_EQ(1 + 1, 3); }

TEST(AssertDeathTest, CheckPrintsNameLocationFunctionAndBacktrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = vorn::GetHumanReadableProcessName();
  EXPECT_TRUE(std::regex_match(name, std::regex(".+\\[[0-9]+\\]")));
  // The process name, then file:line:function:, then the condition, then at
  // least one backtrace frame.
  EXPECT_DEATH(FailingCheck(),
               "\\[[0-9]+\\]: .*util_test\\.cc:[0-9]+:.*: Assertion "
               "`\\(1 \\+ 1\\) == \\(3\\)' failed\\.\n 1: 0x");
  EXPECT_DEATH(vorn::MultiplyWithOverflowCheck<size_t>(SIZE_MAX / 2, 3),
               "Assertion `\\(b\\) == \\(ret / a\\)' failed");
}

TEST(DiagnosticFilenameTest, PatternAndSequence) {
  const std::string first = *vorn::DiagnosticFilename(7, "report", "json");
  const std::string second =
      vorn::DiagnosticFilename::MakeFilename(0, "Heap", "heapsnapshot");
  const std::string pid = std::to_string(getpid());
  std::smatch m1, m2;
  ASSERT_TRUE(std::regex_match(first, m1,
                               std::regex("report\\.[0-9]{8}\\.[0-9]{6}\\." +
                                          pid + "\\.7\\.([0-9]{3,})\\.json")))
      << first;
  ASSERT_TRUE(
      std::regex_match(second, m2,
                       std::regex("Heap\\.[0-9]{8}\\.[0-9]{6}\\." + pid +
                                  "\\.0\\.([0-9]{3,})\\.heapsnapshot")))
      << second;
  EXPECT_EQ(std::stoi(m2[1]), std::stoi(m1[1]) + 1);
}

TEST(SignoStringTest, Table) {
  const std::pair<int, const char*> cases[] = {
      {SIGHUP, "SIGHUP"},
      {SIGINT, "SIGINT"},
      {SIGKILL, "SIGKILL"},
      {SIGSEGV, "SIGSEGV"},
      {SIGWINCH, "SIGWINCH"},
      {SIGSYS, "SIGSYS"},
      {0, ""},
      {-1, ""},
      {SIGRTMIN + 1, ""},
  };
  for (const auto& [signo, name] : cases) {
    EXPECT_STREQ(vorn::signo_string(signo), name) << signo;
  }
}

TEST(FileSyncTest, WriteThenRead) {
  char dir_template[] = "/tmp/vorn-util-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string path = std::string(dir_template) + "/f.txt";
  std::string text(20000, 'x');
  text += "end";
  uv_buf_t buf = uv_buf_init(text.data(), static_cast<unsigned>(text.size()));
  ASSERT_EQ(vorn::WriteFileSync(path.c_str(), buf), 0);
  std::string read_back;
  ASSERT_EQ(vorn::ReadFileSync(&read_back, path.c_str()), 0);
  EXPECT_EQ(read_back, text);
  EXPECT_EQ(vorn::ReadFileSync(&read_back, (path + ".missing").c_str()),
            UV_ENOENT);
  EXPECT_EQ(vorn::WriteFileSync((path + "/below-a-file").c_str(), buf),
            UV_ENOTDIR);
  unlink(path.c_str());
  rmdir(dir_template);
}

struct Item {
  int value;
  vorn::ListNode<Item> node;
};

TEST(ListHeadTest, OrderAndRemoval) {
  Item a{1, {}}, b{2, {}}, c{3, {}};
  vorn::ListHead<Item, &Item::node> list;
  list.PushBack(&b);
  list.PushBack(&c);
  list.PushFront(&a);
  std::vector<int> seen;
  for (Item* item : list) seen.push_back(item->value);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  b.node.Remove();
  EXPECT_EQ(list.PopFront(), &a);
  EXPECT_EQ(list.PopFront(), &c);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.PopFront(), nullptr);
}

TEST(EnabledDebugListTest, ParsesCommaSeparatedNames) {
  struct Case {
    const char* list;
    std::vector<vorn::DebugCategory> enabled;
    std::vector<vorn::DebugCategory> disabled;
  };
  using vorn::DebugCategory;
  const Case cases[] = {
      {"", {}, {DebugCategory::WORKER, DebugCategory::CODE_CACHE}},
      {"CODE_CACHE", {DebugCategory::CODE_CACHE}, {DebugCategory::WASI}},
      {"worker,wasi,UNKNOWN",
       {DebugCategory::WORKER, DebugCategory::WASI},
       {DebugCategory::TLSWRAP}},
      {",DIAGNOSTICS,,", {DebugCategory::DIAGNOSTICS}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    vorn::EnabledDebugList list;
    list.Parse(std::string(c.list));
    for (DebugCategory cat : c.enabled) EXPECT_TRUE(list.enabled(cat));
    for (DebugCategory cat : c.disabled) EXPECT_FALSE(list.enabled(cat));
  }
}

TEST(ExclusiveAccessTest, ScopedBorrowSeesTheValue) {
  vorn::ExclusiveAccess<std::string> shared("a");
  {
    vorn::ExclusiveAccess<std::string>::Scoped borrowed(&shared);
    borrowed->append("b");
  }
  vorn::ExclusiveAccess<std::string>::Scoped again(&shared);
  EXPECT_EQ(*again, "ab");
}

namespace memory_tracking {

// Records what the tracker reports.
class RecordingGraph : public vorn::EmbedderGraph {
 public:
  Node* V8Node(const v8::Local<v8::Value>& value) override { return nullptr; }
  Node* AddNode(std::unique_ptr<Node> node) override {
    nodes.push_back(std::move(node));
    return nodes.back().get();
  }
  void AddEdge(Node* from, Node* to, const char* name) override {
    edges.push_back(std::string(from->Name()) + "->" + to->Name() + ":" +
                    (name != nullptr ? name : ""));
  }
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<std::string> edges;
};

class Leaf : public vorn::MemoryRetainer {
 public:
  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(Leaf)
  SET_SELF_SIZE(Leaf)
};

class Holder : public vorn::MemoryRetainer {
 public:
  explicit Holder(const Leaf* leaf) : leaf_(leaf) {}
  void MemoryInfo(vorn::MemoryTracker* tracker) const override {
    tracker->TrackField("leaf", leaf_);
    tracker->TrackField("name", name_);
    tracker->TrackFieldWithSize("scratch", 0);
    tracker->TrackFieldWithSize("buffer", 64);
  }
  SET_MEMORY_INFO_NAME(Holder)
  SET_SELF_SIZE(Holder)

 private:
  const Leaf* leaf_;
  std::string name_ = "twelve bytes";
};

class MemoryTrackerTest : public testing::Test {
 protected:
  vorn_test::CoreSetup setup_;
};

TEST_F(MemoryTrackerTest, SharedRetainersAreOneEntry) {
  RecordingGraph graph;
  Leaf leaf;
  Holder a(&leaf), b(&leaf);
  vorn::MemoryTracker tracker(setup_.isolate(), &graph);
  tracker.Track(&a);
  tracker.Track(&b);
  tracker.Track(&a);  // seen before: no new entry
  size_t leaves = 0, holders = 0;
  for (const auto& node : graph.nodes) {
    const std::string name = node->Name();
    if (name == "Leaf") leaves++;
    if (name == "Holder") holders++;
  }
  EXPECT_EQ(leaves, 1u);
  EXPECT_EQ(holders, 2u);
  // Both holders link to the one leaf; empty sizes add nothing.
  EXPECT_EQ(std::count(graph.edges.begin(), graph.edges.end(),
                       std::string("Holder->Leaf:leaf")),
            2);
  EXPECT_EQ(std::count(graph.edges.begin(), graph.edges.end(),
                       std::string("Holder->std::basic_string:name")),
            2);
  EXPECT_EQ(std::count(graph.edges.begin(), graph.edges.end(),
                       std::string("Holder->buffer:buffer")),
            2);
  for (const std::string& edge : graph.edges) {
    EXPECT_EQ(edge.find("scratch"), std::string::npos) << edge;
  }
}

}  // namespace memory_tracking

}  // namespace
