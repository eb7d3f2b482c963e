// Strings: creation from UTF-8, Latin-1 and UTF-16, the Write family,
// Utf8Value and String::Value, comparison, and external strings.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::String;
using v8::TryCatch;
using v8::Value;

class StringTest : public EngineTest {
 protected:
  Local<String> FromUnits(const std::u16string& units) {
    return String::NewFromTwoByte(isolate(),
                                  reinterpret_cast<const uint16_t*>(units.data()),
                                  NewStringType::kNormal,
                                  static_cast<int>(units.size()))
        .ToLocalChecked();
  }
  std::u16string Units(Local<String> str) {
    std::u16string out(str->Length(), u'\0');
    str->Write(isolate(), reinterpret_cast<uint16_t*>(out.data()), 0, -1,
               String::NO_NULL_TERMINATION);
    return out;
  }
};

std::string Hex(const std::u16string& units) {
  std::string out;
  char buf[8];
  for (char16_t u : units) {
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

std::string HexBytes(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Creation

TEST_F(StringTest, NewFromUtf8ReplacesInvalidSequences) {
  struct {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xFF", u"\uFFFD"},
      {"\x80x", u"\uFFFDx"},
      {"\xC3", u"\uFFFD"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},
      {"\xE2\x82", u"\uFFFD"},
      {"\xE2\x82x", u"\uFFFDx"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"ok\xE2\x82\xACok\xF0\x9F\x98\x80!", u"ok\u20ACok\U0001F600!"},
  };
  for (const auto& c : cases) {
    HandleScope scope(isolate());
    for (NewStringType type : {NewStringType::kNormal, NewStringType::kInternalized}) {
      Local<String> str =
          String::NewFromUtf8(isolate(), c.bytes.data(), type,
                              static_cast<int>(c.bytes.size()))
              .ToLocalChecked();
      EXPECT_EQ(Hex(c.units), Hex(Units(str))) << HexBytes(c.bytes);
    }
  }
}

TEST_F(StringTest, CreationLengthsAndEncodings) {
  // -1 means NUL-terminated for every encoding.
  EXPECT_EQ(3, String::NewFromUtf8(isolate(), "abc\0def").ToLocalChecked()->Length());
  const uint8_t latin1[] = {'c', 0xE9, 0xFF, 0};
  Local<String> one = String::NewFromOneByte(isolate(), latin1).ToLocalChecked();
  EXPECT_EQ(Hex(u"c\u00E9\u00FF"), Hex(Units(one)));
  EXPECT_TRUE(one->IsOneByte());
  const uint16_t two[] = {0xD800, 'x', 0xDC00, 0};
  Local<String> lone = String::NewFromTwoByte(isolate(), two).ToLocalChecked();
  EXPECT_EQ(Hex(u"\xD800x\xDC00"), Hex(Units(lone)));
  EXPECT_FALSE(lone->IsOneByte());

  EXPECT_EQ(0, String::NewFromUtf8(isolate(), "", NewStringType::kNormal, 0)
                   .ToLocalChecked()
                   ->Length());
  EXPECT_EQ(0, String::Empty(isolate())->Length());
  Local<String> literal = String::NewFromUtf8Literal(isolate(), "lit\xC3\xA9");
  EXPECT_EQ("lit\xC3\xA9", Str(literal));

  // Past the maximum length: empty, without an exception.
  TryCatch try_catch(isolate());
  EXPECT_TRUE(String::NewFromOneByte(isolate(), latin1, NewStringType::kNormal,
                                     String::kMaxLength + 1)
                  .IsEmpty());
  EXPECT_FALSE(try_catch.HasCaught());
}

TEST_F(StringTest, InternalizedStringsWorkAsKeys) {
  Local<String> key = String::NewFromUtf8(isolate(), "k\xC3\xA9y",
                                          NewStringType::kInternalized)
                          .ToLocalChecked();
  context()->Global()->Set(context(), key, v8::Integer::New(isolate(), 5)).Check();
  EXPECT_EQ(5, Run("globalThis['k\\u00e9y']")->Int32Value(context()).FromJust());
  EXPECT_TRUE(key->StrictEquals(V8Str("k\xC3\xA9y")));
}

TEST_F(StringTest, OneByteProperties) {
  struct {
    const char* source;
    bool contains_only_one_byte;
  } cases[] = {
      {"'plain'", true},
      {"'caf\\u00e9 \\u00ff'", true},
      {"'\\u20ac'", false},
      {"'\\ud83d\\ude00'", false},
      // A slice of a two-byte string may keep the two-byte storage.
      {"('\\u20ac' + 'abcdefghijklmnopqrstuvwxyz0123456789').slice(1)", true},
      {"'abc'.repeat(100) + '\\u0100'", false},
  };
  for (const auto& c : cases) {
    Local<String> str = Run(c.source).As<String>();
    EXPECT_EQ(c.contains_only_one_byte, str->ContainsOnlyOneByte()) << c.source;
    if (str->IsOneByte()) {
      EXPECT_TRUE(str->ContainsOnlyOneByte()) << c.source;
    }
    if (!c.contains_only_one_byte) {
      EXPECT_FALSE(str->IsOneByte()) << c.source;
    }
  }
}

// ---------------------------------------------------------------------------
// Write and WriteOneByte

TEST_F(StringTest, WriteRanges) {
  struct {
    int start;
    int length;
    int options;
    std::u16string expected;  // what lands in the buffer, NUL included
    int written;
  } cases[] = {
      {0, -1, 0, std::u16string(u"h\u20ACllo\0", 6), 5},
      {0, -1, String::NO_NULL_TERMINATION, u"h\u20ACllo", 5},
      {1, 2, 0, u"\u20ACl", 2},
      {1, 10, 0, std::u16string(u"\u20ACllo\0", 5), 4},
      {3, -1, 0, std::u16string(u"lo\0", 3), 2},
      {5, -1, 0, std::u16string(u"\0", 1), 0},
      {0, 0, 0, u"", 0},
  };
  Local<String> strings[] = {FromUnits(u"h\u20ACllo"),
                             Run("'h' + '\\u20ac' + 'llo'").As<String>()};
  for (Local<String> str : strings) {
    for (const auto& c : cases) {
      std::u16string buffer(8, u'#');
      int n = str->Write(isolate(), reinterpret_cast<uint16_t*>(buffer.data()),
                         c.start, c.length, c.options);
      EXPECT_EQ(c.written, n) << c.start << "," << c.length;
      EXPECT_EQ(Hex(c.expected), Hex(buffer.substr(0, c.expected.size())))
          << c.start << "," << c.length;
      EXPECT_EQ(u'#', buffer[c.expected.size()]) << c.start << "," << c.length;
    }
  }
}

TEST_F(StringTest, WriteOneByteTruncatesUnits) {
  struct {
    std::u16string units;
    int start;
    int length;
    std::string expected;
  } cases[] = {
      {u"caf\u00E9", 0, -1, std::string("caf\xE9\0", 5)},
      {u"\u20AC!", 0, -1, std::string("\xAC!\0", 3)},
      {u"abcdef", 2, 3, "cde"},
      {u"ab", 0, 5, std::string("ab\0", 3)},
  };
  for (const auto& c : cases) {
    Local<String> str = FromUnits(c.units);
    std::string buffer(8, '#');
    int n = str->WriteOneByte(isolate(), reinterpret_cast<uint8_t*>(buffer.data()),
                              c.start, c.length);
    EXPECT_EQ(HexBytes(c.expected), HexBytes(buffer.substr(0, c.expected.size())));
    EXPECT_EQ('#', buffer[c.expected.size()]);
    EXPECT_EQ(static_cast<int>(c.expected.size()) -
                  (c.expected.back() == '\0' ? 1 : 0),
              n);
  }
}

// ---------------------------------------------------------------------------
// WriteUtf8

struct Utf8Case {
  std::u16string units;
  int capacity;
  int options;
  std::string bytes;  // written, NUL included when there is one
  int nchars;
};

const Utf8Case kUtf8Cases[] = {
    {u"abc", -1, 0, std::string("abc\0", 4), 3},
    {u"abc", -1, String::NO_NULL_TERMINATION, "abc", 3},
    {u"abc", 3, 0, "abc", 3},
    {u"abc", 2, 0, "ab", 2},
    {u"abc", 0, 0, "", 0},
    {std::u16string(u"a\0b", 3), -1, 0, std::string("a\0b\0", 4), 3},
    {u"\u00E9", 1, 0, std::string("\0", 1), 0},
    {u"\u20ACx", 3, 0, "\xE2\x82\xAC", 1},
    {u"\U0001F600", 3, 0, std::string("\0", 1), 0},
    {u"\U0001F600", 4, 0, "\xF0\x9F\x98\x80", 2},
    {u"\U0001F600", 5, 0, std::string("\xF0\x9F\x98\x80\0", 5), 2},
    {u"\xD800", -1, 0, std::string("\xED\xA0\x80\0", 4), 1},
    {u"\xDC00z", -1, 0, std::string("\xED\xB0\x80z\0", 5), 2},
    {u"\xD800", -1, String::REPLACE_INVALID_UTF8,
     std::string("\xEF\xBF\xBD\0", 4), 1},
    {u"\xDBFF\xD800", -1, String::REPLACE_INVALID_UTF8,
     std::string("\xEF\xBF\xBD\xEF\xBF\xBD\0", 7), 2},
    {u"\xDC00\xD800", 3, String::REPLACE_INVALID_UTF8, "\xEF\xBF\xBD", 1},
};

TEST_F(StringTest, WriteUtf8) {
  for (const Utf8Case& c : kUtf8Cases) {
    Local<String> str = FromUnits(c.units);
    std::string buffer(16, '#');
    int nchars = -1;
    int n = str->WriteUtf8(isolate(), buffer.data(), c.capacity, &nchars,
                           c.options);
    EXPECT_EQ(static_cast<int>(c.bytes.size()), n) << Hex(c.units) << " cap " << c.capacity;
    EXPECT_EQ(HexBytes(c.bytes), HexBytes(buffer.substr(0, c.bytes.size())))
        << Hex(c.units) << " cap " << c.capacity;
    EXPECT_EQ('#', buffer[c.bytes.size()]) << Hex(c.units) << " cap " << c.capacity;
    EXPECT_EQ(c.nchars, nchars) << Hex(c.units) << " cap " << c.capacity;
  }
}

// Every capacity from nothing to more than enough: the output is always
// the longest run of whole characters that fits, then a NUL if room is left.
TEST_F(StringTest, WriteUtf8NeverSplitsACharacter) {
  struct Piece {
    std::u16string units;
    std::string utf8;
  };
  const Piece pieces[] = {{u"a", "a"},
                          {u"\u00E9", "\xC3\xA9"},
                          {u"\u20AC", "\xE2\x82\xAC"},
                          {u"\U0001F600", "\xF0\x9F\x98\x80"},
                          {u"b", "b"},
                          {u"\U00010000", "\xF0\x90\x80\x80"}};
  std::u16string units;
  std::string full;
  for (const Piece& p : pieces) {
    units += p.units;
    full += p.utf8;
  }
  Local<String> strings[] = {FromUnits(units),
                             Run("'a\\u00e9' + '\\u20ac\\ud83d\\ude00b\\ud800\\udc00'")
                                 .As<String>()};
  for (Local<String> str : strings) {
    EXPECT_EQ(static_cast<int>(full.size()), str->Utf8Length(isolate()));
    for (int capacity = 0; capacity <= static_cast<int>(full.size()) + 1; ++capacity) {
      size_t bytes = 0;
      int chars = 0;
      for (const Piece& p : pieces) {
        if (bytes + p.utf8.size() > static_cast<size_t>(capacity)) break;
        bytes += p.utf8.size();
        chars += static_cast<int>(p.units.size());
      }
      std::string expected = full.substr(0, bytes);
      if (bytes < static_cast<size_t>(capacity)) expected.push_back('\0');
      std::string buffer(full.size() + 4, '#');
      int nchars = -1;
      int n = str->WriteUtf8(isolate(), buffer.data(), capacity, &nchars);
      EXPECT_EQ(static_cast<int>(expected.size()), n) << "capacity " << capacity;
      EXPECT_EQ(HexBytes(expected), HexBytes(buffer.substr(0, expected.size())))
          << "capacity " << capacity;
      EXPECT_EQ('#', buffer[expected.size()]) << "capacity " << capacity;
      EXPECT_EQ(chars, nchars) << "capacity " << capacity;
    }
  }
}

TEST_F(StringTest, Utf8LengthCountsLoneSurrogatesAsThree) {
  struct {
    std::u16string units;
    int length;
  } cases[] = {{u"", 0},          {u"abc", 3},        {u"\u00E9", 2},
               {u"\u07FF", 2},    {u"\u0800", 3},     {u"\uFFFF", 3},
               {u"\U0001F600", 4}, {u"\xD800", 3},    {u"\xDC00\xD800", 6},
               {std::u16string(u"\0", 1), 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.length, FromUnits(c.units)->Utf8Length(isolate())) << Hex(c.units);
  }
}

// ---------------------------------------------------------------------------
// Utf8Value and String::Value

TEST_F(StringTest, Utf8ValueConvertsAndReplaces) {
  struct {
    const char* source;
    std::string expected;
  } cases[] = {
      {"'plain'", "plain"},
      {"'caf\\u00e9'", "caf\xC3\xA9"},
      {"'a\\u0000b'", std::string("a\0b", 3)},
      {"'x\\ud800y'", "x\xEF\xBF\xBDy"},
      {"'\\ud83d\\ude00'", "\xF0\x9F\x98\x80"},
      {"1.5", "1.5"},
      {"[1, 'two']", "1,two"},
      {"({ toString() { return 'custom'; } })", "custom"},
  };
  for (const auto& c : cases) {
    String::Utf8Value utf8(isolate(), Run(c.source));
    ASSERT_NE(nullptr, *utf8) << c.source;
    EXPECT_EQ(static_cast<int>(c.expected.size()), utf8.length()) << c.source;
    EXPECT_EQ(HexBytes(c.expected), HexBytes(std::string(*utf8, utf8.length())))
        << c.source;
    EXPECT_EQ('\0', (*utf8)[utf8.length()]) << c.source;
  }
}

TEST_F(StringTest, Utf8ValueOfAThrowingObjectIsNull) {
  TryCatch outer(isolate());
  Local<Value> bad = Run("({ toString() { throw new Error('no'); } })");
  {
    String::Utf8Value utf8(isolate(), bad);
    EXPECT_EQ(nullptr, *utf8);
    EXPECT_EQ(0, utf8.length());
    String::Value units(isolate(), bad);
    EXPECT_EQ(nullptr, *units);
    EXPECT_EQ(0, units.length());
  }
  EXPECT_FALSE(outer.HasCaught());
  String::Utf8Value empty(isolate(), Local<Value>());
  EXPECT_EQ(nullptr, *empty);
  EXPECT_EQ("ok", Str(Run("'ok'")));
}

TEST_F(StringTest, StringValueGivesUnits) {
  String::Value value(isolate(), Run("'a\\u20ac\\ud800' + 5"));
  ASSERT_NE(nullptr, *value);
  EXPECT_EQ(4, value.length());
  std::u16string units(reinterpret_cast<const char16_t*>(*value), value.length());
  EXPECT_EQ(Hex(u"a\u20AC\xD800" u"5"), Hex(units));
  EXPECT_EQ(0, (*value)[4]);
}

// Long strings take the paths that work a word at a time and write into
// the new string's own memory: every piece is tried at every offset from
// a word boundary, with a long ASCII run between repeats.
TEST_F(StringTest, LongStringsConvertLikeShortOnes) {
  struct Piece {
    std::string utf8;       // what NewFromUtf8 is given
    std::u16string units;   // what it makes
    std::string reencoded;  // what WriteUtf8 gives back for those units
    bool one_byte;          // whether the long string is one-byte
  } pieces[] = {
      {"x", u"x", "x", true},
      {"\xC3\xA9", u"\u00E9", "\xC3\xA9", true},
      {"\xE2\x82\xAC", u"\u20AC", "\xE2\x82\xAC", false},
      {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80", false},
      {"\xFF", u"\uFFFD", "\xEF\xBF\xBD", false},
      {"\xE2\x82", u"\uFFFD", "\xEF\xBF\xBD", false},
  };
  const std::string run(37, 'a');
  for (const Piece& p : pieces) {
    for (size_t shift = 0; shift < 8; ++shift) {
      HandleScope scope(isolate());
      std::string utf8(shift, 'b');
      std::u16string units(shift, u'b');
      std::string reencoded(shift, 'b');
      while (utf8.size() < 600) {
        utf8 += p.utf8 + run;
        units += p.units + std::u16string(run.begin(), run.end());
        reencoded += p.reencoded + run;
      }
      Local<String> str =
          String::NewFromUtf8(isolate(), utf8.data(), NewStringType::kNormal,
                              static_cast<int>(utf8.size()))
              .ToLocalChecked();
      ASSERT_EQ(Hex(units), Hex(Units(str))) << HexBytes(p.utf8) << shift;
      EXPECT_EQ(p.one_byte, str->IsOneByte()) << HexBytes(p.utf8);
      EXPECT_EQ(static_cast<int>(reencoded.size()), str->Utf8Length(isolate()));
      // Room for the worst case, and exactly enough.
      for (size_t room : {units.size() * 3, reencoded.size()}) {
        std::string out(room, '#');
        int nchars = 0;
        int n = str->WriteUtf8(isolate(), out.data(), static_cast<int>(room),
                               &nchars, String::NO_NULL_TERMINATION);
        out.resize(n);
        EXPECT_EQ(HexBytes(reencoded), HexBytes(out)) << HexBytes(p.utf8);
        EXPECT_EQ(static_cast<int>(units.size()), nchars);
      }
    }
  }
}

size_t WriteAbc(void* data, uint8_t* chars, size_t capacity) {
  size_t* calls = static_cast<size_t*>(data);
  ++*calls;
  // Writes less than it may, as a decoder that met bad input does.
  size_t n = capacity - capacity / 4;
  for (size_t i = 0; i < n; ++i) chars[i] = "abc\xE9"[i % 4];
  return n;
}

TEST_F(StringTest, NewOneByteInPlaceTakesWhatWasWritten) {
  for (size_t capacity : {1, 4, 100, 256, 257, 5000}) {
    HandleScope scope(isolate());
    size_t calls = 0;
    Local<String> str =
        String::NewOneByteInPlace(isolate(), capacity, WriteAbc, &calls)
            .ToLocalChecked();
    EXPECT_EQ(1u, calls);
    const size_t n = capacity - capacity / 4;
    ASSERT_EQ(static_cast<int>(n), str->Length()) << capacity;
    EXPECT_TRUE(str->IsOneByte());
    std::u16string expected;
    for (size_t i = 0; i < n; ++i) expected += u"abc\u00E9"[i % 4];
    EXPECT_EQ(Hex(expected), Hex(Units(str))) << capacity;
  }
  // Nothing written, nothing asked, or too much asked: the writer is not
  // called past the maximum length, and no exception is left.
  TryCatch try_catch(isolate());
  size_t calls = 0;
  EXPECT_EQ(0, String::NewOneByteInPlace(isolate(), 0, WriteAbc, &calls)
                   .ToLocalChecked()->Length());
  EXPECT_TRUE(String::NewOneByteInPlace(isolate(), String::kMaxLength + 1,
                                        WriteAbc, &calls)
                  .IsEmpty());
  EXPECT_EQ(0u, calls);
  EXPECT_FALSE(try_catch.HasCaught());
}

TEST_F(StringTest, ValueViewReadsCharactersInPlace) {
  struct {
    const char* source;
    bool one_byte;
    std::u16string units;
  } cases[] = {
      {"'caf\\u00e9'", true, u"caf\u00E9"},
      {"'a\\u20ac\\ud800'", false, u"a\u20AC\xD800"},
      {"''", true, u""},
      // A rope is flattened first.
      {"(function (a) { return a + 'tail' + a; })('x'.repeat(300))", true,
       std::u16string(300, u'x') + u"tail" + std::u16string(300, u'x')},
  };
  for (const auto& c : cases) {
    HandleScope scope(isolate());
    Local<String> str = Run(c.source).As<String>();
    String::ValueView view(isolate(), str);
    ASSERT_EQ(c.one_byte, view.is_one_byte()) << c.source;
    ASSERT_EQ(static_cast<int>(c.units.size()), view.length()) << c.source;
    std::u16string units;
    for (int i = 0; i < view.length(); ++i) {
      units += view.is_one_byte() ? view.data8()[i] : view.data16()[i];
    }
    EXPECT_EQ(Hex(c.units), Hex(units)) << c.source;
  }
}

// ---------------------------------------------------------------------------
// Concat and comparison

TEST_F(StringTest, ConcatAndStringEquals) {
  Local<String> left = V8Str("caf");
  Local<String> right = FromUnits(u"\u00E9\u20AC");
  Local<String> joined = String::Concat(isolate(), left, right);
  EXPECT_EQ(5, joined->Length());
  Collect();
  EXPECT_EQ(Hex(u"caf\u00E9\u20AC"), Hex(Units(joined)));
  EXPECT_EQ("caf\xC3\xA9\xE2\x82\xAC", Str(joined));

  struct {
    Local<String> a;
    Local<String> b;
    bool equal;
  } cases[] = {
      {joined, FromUnits(u"caf\u00E9\u20AC"), true},
      {V8Str("abc"), Run("'a' + 'bc'").As<String>(), true},
      {V8Str("abc"), V8Str("abd"), false},
      {V8Str("ab"), V8Str("abc"), false},
      {V8Str("\xC3\xA9"), FromUnits(u"\u00E9"), true},
      {V8Str(""), String::Empty(isolate()), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.equal, c.a->StringEquals(c.b)) << Str(c.a) << " vs " << Str(c.b);
    EXPECT_EQ(c.equal, c.b->StringEquals(c.a)) << Str(c.b) << " vs " << Str(c.a);
  }
}

// ---------------------------------------------------------------------------
// External strings

class CountingResource : public String::ExternalStringResource {
 public:
  CountingResource(std::u16string text, int* disposed)
      : text_(std::move(text)), disposed_(disposed) {}
  const uint16_t* data() const override {
    return reinterpret_cast<const uint16_t*>(text_.data());
  }
  size_t length() const override { return text_.size(); }

 protected:
  void Dispose() override {
    ++*disposed_;
    delete this;
  }

 private:
  std::u16string text_;
  int* disposed_;
};

class CountingOneByteResource : public String::ExternalOneByteStringResource {
 public:
  CountingOneByteResource(std::string text, int* disposed)
      : text_(std::move(text)), disposed_(disposed) {}
  const char* data() const override { return text_.data(); }
  size_t length() const override { return text_.size(); }

 protected:
  void Dispose() override {
    ++*disposed_;
    delete this;
  }

 private:
  std::string text_;
  int* disposed_;
};

TEST_F(StringTest, ExternalTwoByteStrings) {
  int disposed = 0;
  auto* resource = new CountingResource(u"external \u20AC text", &disposed);
  v8::Global<String> keep;
  {
    HandleScope scope(isolate());
    Local<String> str =
        String::NewExternalTwoByte(isolate(), resource).ToLocalChecked();
    EXPECT_TRUE(str->IsExternal());
    EXPECT_TRUE(str->IsExternalTwoByte());
    EXPECT_FALSE(str->IsExternalOneByte());
    EXPECT_EQ(resource, str->GetExternalStringResource());
    String::Encoding encoding;
    EXPECT_EQ(resource, str->GetExternalStringResourceBase(&encoding));
    EXPECT_EQ(String::TWO_BYTE_ENCODING, encoding);
    context()->Global()->Set(context(), V8Str("ext"), str).Check();
    keep.Reset(isolate(), str);
  }
  {
    HandleScope scope(isolate());
    EXPECT_EQ("external \xE2\x82\xAC text!", Str(Run("ext + '!'")));
    Run("ext = undefined");
  }
  Collect();
  EXPECT_EQ(0, disposed);
  {
    HandleScope scope(isolate());
    Local<String> str = keep.Get(isolate());
    EXPECT_EQ(resource, str->GetExternalStringResource());
    EXPECT_EQ("external \xE2\x82\xAC text", Str(str));
  }
  keep.Reset();
  Collect();
  EXPECT_EQ(1, disposed);

  // Ordinary strings are not external.
  Local<String> plain = V8Str("plain");
  EXPECT_FALSE(plain->IsExternal());
  EXPECT_EQ(nullptr, plain->GetExternalStringResource());
  String::Encoding encoding;
  EXPECT_EQ(nullptr, plain->GetExternalStringResourceBase(&encoding));
  EXPECT_EQ(String::ONE_BYTE_ENCODING, encoding);
}

TEST_F(StringTest, ManyExternalStringsAreEachDisposedOnce) {
  int disposed = 0;
  constexpr int kCount = 300;
  {
    HandleScope scope(isolate());
    for (int i = 0; i < kCount; ++i) {
      auto* r = new CountingResource(u"short-lived " + std::u16string(i % 7, u'x'),
                                     &disposed);
      Local<String> str = String::NewExternalTwoByte(isolate(), r).ToLocalChecked();
      if (i % 50 == 0) Collect();
      EXPECT_EQ(r, str->GetExternalStringResource());
    }
  }
  Collect();
  EXPECT_EQ(kCount, disposed);
  Collect();
  EXPECT_EQ(kCount, disposed);
}

TEST_F(StringTest, ExternalEdgeCases) {
  int disposed = 0;
  // An empty resource is not kept.
  Local<String> empty =
      String::NewExternalTwoByte(isolate(), new CountingResource(u"", &disposed))
          .ToLocalChecked();
  EXPECT_EQ(0, empty->Length());
  EXPECT_EQ(1, disposed);

  // One-byte resources are copied into an ordinary string and released.
  Local<String> copied =
      String::NewExternalOneByte(
          isolate(), new CountingOneByteResource("caf\xE9", &disposed))
          .ToLocalChecked();
  EXPECT_EQ(2, disposed);
  EXPECT_EQ("caf\xC3\xA9", Str(copied));
  EXPECT_FALSE(copied->IsExternal());
  EXPECT_EQ(nullptr, copied->GetExternalOneByteStringResource());

  // Existing strings cannot be made external; the resource stays ours.
  Local<String> str = V8Str("not external");
  EXPECT_FALSE(str->CanMakeExternal());
  auto* resource = new CountingResource(u"not external", &disposed);
  EXPECT_FALSE(str->MakeExternal(resource));
  EXPECT_FALSE(str->IsExternal());
  delete resource;
  EXPECT_EQ(2, disposed);
}

// Resources still alive when the isolate goes are disposed with it. An
// isolate per thread: this one gets a thread of its own.
TEST(StringTeardownTest, IsolateDisposalReleasesExternalResources) {
  int disposed = 0;
  std::thread worker([&disposed] {
    std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(
        v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    Isolate::CreateParams params;
    params.array_buffer_allocator = allocator.get();
    Isolate* isolate = Isolate::New(params);
    {
      Isolate::Scope isolate_scope(isolate);
      HandleScope scope(isolate);
      Local<v8::Context> context = v8::Context::New(isolate);
      v8::Context::Scope context_scope(context);
      Local<String> str =
          String::NewExternalTwoByte(isolate,
                                     new CountingResource(u"kept", &disposed))
              .ToLocalChecked();
      context->Global()->Set(context, String::NewFromUtf8Literal(isolate, "k"), str)
          .Check();
    }
    EXPECT_EQ(0, disposed);
    isolate->Dispose();
  });
  worker.join();
  EXPECT_EQ(1, disposed);
}

}  // namespace
