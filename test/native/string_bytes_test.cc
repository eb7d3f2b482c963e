// Strings to bytes and back in every encoding, and the base64 codec.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base64.h"
#include "core_test_fixture.h"
#include "string_bytes.h"
#include "vorn_buffer.h"

namespace {

using v8::Local;
using v8::String;
using v8::Value;
using vorn::StringBytes;

std::u16string ToU16(v8::Isolate* isolate, Local<Value> value) {
  String::Value units(isolate, value);
  return std::u16string(reinterpret_cast<const char16_t*>(*units),
                        units.length());
}

Local<String> FromU16(v8::Isolate* isolate, const std::u16string& text) {
  return String::NewFromTwoByte(isolate,
                                reinterpret_cast<const uint16_t*>(text.data()),
                                v8::NewStringType::kNormal,
                                static_cast<int>(text.size()))
      .ToLocalChecked();
}

class StringBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Buffers need a prototype; a plain object serves here.
    setup_.env()->set_buffer_prototype_object(v8::Object::New(isolate()));
  }
  v8::Isolate* isolate() { return setup_.isolate(); }

  vorn_test::CoreSetup setup_;
};

TEST(ParseEncodingTest, NamesAndFallback) {
  struct Case {
    const char* name;
    vorn::encoding expected;
  };
  const Case cases[] = {
      {"utf8", vorn::UTF8},        {"UTF-8", vorn::UTF8},
      {"uTf8", vorn::UTF8},        {"ucs2", vorn::UCS2},
      {"UCS-2", vorn::UCS2},       {"Utf16LE", vorn::UCS2},
      {"utf-16le", vorn::UCS2},    {"latin1", vorn::LATIN1},
      {"BINARY", vorn::LATIN1},    {"binary", vorn::LATIN1},
      {"buffer", vorn::BUFFER},    {"Base64", vorn::BASE64},
      {"Base64Url", vorn::BASE64URL}, {"hex", vorn::HEX},
      {"HEX", vorn::HEX},          {"ascii", vorn::ASCII},
      {"ASCII", vorn::ASCII},
      // Everything below falls back.
      {"utf16", vorn::HEX},        {"utf-16", vorn::HEX},
      {"latin-1", vorn::HEX},      {"us-ascii", vorn::HEX},
      {"", vorn::HEX},             {"utf8 ", vorn::HEX},
      {"base", vorn::HEX},         {"x", vorn::HEX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn::ParseEncoding(c.name, vorn::HEX), c.expected) << c.name;
  }
}

TEST_F(StringBytesTest, ParseEncodingOfValues) {
  v8::HandleScope scope(isolate());
  EXPECT_EQ(vorn::ParseEncoding(isolate(), v8::Number::New(isolate(), 1),
                                vorn::UCS2),
            vorn::UCS2);
  // Text behind an embedded NUL is ignored.
  EXPECT_EQ(vorn::ParseEncoding(isolate(), FromU16(isolate(), u"hex\0zz"),
                                vorn::UCS2),
            vorn::HEX);
}

TEST_F(StringBytesTest, EncodeEveryEncoding) {
  struct Case {
    std::string bytes;
    vorn::encoding enc;
    std::u16string expected;
  };
  const Case cases[] = {
      {"", vorn::UTF8, u""},
      {"", vorn::HEX, u""},
      {"\xE9\x41", vorn::ASCII, u"iA"},
      {std::string(20, '\xC1'), vorn::ASCII, std::u16string(20, u'A')},
      {"\xE9\xFF", vorn::LATIN1, u"\u00E9\u00FF"},
      {"plain ascii, longer than two words", vorn::UTF8,
       u"plain ascii, longer than two words"},
      {"plain ascii, then \xC3\xA9", vorn::UTF8, u"plain ascii, then \u00E9"},
      {"\xE2\x82\xAC", vorn::UTF8, u"\u20AC"},
      {"\xE2\x82", vorn::UTF8, u"\uFFFD"},
      {"\x80x", vorn::UTF8, u"\uFFFDx"},
      {"\xF0\x9F\x98\x80", vorn::UTF8, u"\U0001F600"},
      {"\xED\xA0\x80", vorn::UTF8, u"\uFFFD\uFFFD\uFFFD"},
      {"A", vorn::UCS2, u""},
      {std::string("A\0B\0C", 5), vorn::UCS2, u"AB"},
      {"\x3D\xD8", vorn::UCS2, u"\xD83D"},
      {"\x01", vorn::BASE64, u"AQ=="},
      {"\x01", vorn::BASE64URL, u"AQ"},
      {"\x01\x02", vorn::BASE64, u"AQI="},
      {"\x01\x02", vorn::BASE64URL, u"AQI"},
      {"\x01\x02\x03", vorn::BASE64, u"AQID"},
      {"\x01\x02\x03", vorn::BASE64URL, u"AQID"},
      {"\xFB\xFF\xBF", vorn::BASE64, u"+/+/"},
      {"\xFB\xFF\xBF", vorn::BASE64URL, u"-_-_"},
      {"hello world", vorn::BASE64, u"aGVsbG8gd29ybGQ="},
      {std::string("\x00\x0F\xA0\xFF", 4), vorn::HEX, u"000fa0ff"},
  };
  v8::HandleScope scope(isolate());
  for (const Case& c : cases) {
    Local<Value> error;
    Local<Value> result;
    ASSERT_TRUE(StringBytes::Encode(isolate(), c.bytes.data(), c.bytes.size(),
                                    c.enc, &error)
                    .ToLocal(&result))
        << c.bytes;
    EXPECT_EQ(ToU16(isolate(), result), c.expected)
        << "encoding " << c.enc << " of " << c.bytes.size() << " bytes";
  }
}

TEST_F(StringBytesTest, EncodeUcs2AtOddAddressMatchesEven) {
  v8::HandleScope scope(isolate());
  alignas(2) char storage[8] = {'x', 'A', 0, 'B', 0, 'C', 0, 0};
  Local<Value> error;
  Local<Value> odd = StringBytes::Encode(isolate(), storage + 1, 5, vorn::UCS2,
                                         &error)
                         .ToLocalChecked();
  EXPECT_EQ(ToU16(isolate(), odd), u"AB");
}

TEST_F(StringBytesTest, EncodeBufferGivesBufferCopies) {
  v8::HandleScope scope(isolate());
  Local<Value> error;
  for (const std::string& bytes : {std::string(), std::string("abc")}) {
    Local<Value> result =
        StringBytes::Encode(isolate(), bytes.data(), bytes.size(),
                            vorn::BUFFER, &error)
            .ToLocalChecked();
    ASSERT_TRUE(vorn::Buffer::HasInstance(result));
    EXPECT_EQ(std::string(vorn::Buffer::Data(result),
                          vorn::Buffer::Length(result)),
              bytes);
  }
}

TEST_F(StringBytesTest, EncodeFailuresReportErrorsWithoutThrowing) {
  v8::HandleScope scope(isolate());
  v8::TryCatch try_catch(isolate());
  struct Case {
    size_t length;
    vorn::encoding enc;
    const char* code;
  };
  // The lengths are refused before any byte is read.
  const char byte = 0;
  const Case cases[] = {
      {(size_t{1} << 32) + 1, vorn::LATIN1, "ERR_BUFFER_TOO_LARGE"},
      {(size_t{1} << 32) + 1, vorn::UTF8, "ERR_BUFFER_TOO_LARGE"},
      {vorn::kStringMaxLength + 1, vorn::UTF8, "ERR_STRING_TOO_LONG"},
      {vorn::kStringMaxLength + 1, vorn::LATIN1, "ERR_STRING_TOO_LONG"},
  };
  for (const Case& c : cases) {
    Local<Value> error;
    EXPECT_TRUE(
        StringBytes::Encode(isolate(), &byte, c.length, c.enc, &error).IsEmpty());
    ASSERT_FALSE(error.IsEmpty());
    Local<Value> code =
        error.As<v8::Object>()
            ->Get(setup_.context(), vorn::OneByteString(isolate(), "code"))
            .ToLocalChecked();
    EXPECT_EQ(ToU16(isolate(), code),
              std::u16string(c.code, c.code + strlen(c.code)));
  }
  EXPECT_FALSE(try_catch.HasCaught());
}

TEST_F(StringBytesTest, LargeResultsAreExternal) {
  v8::HandleScope scope(isolate());
  std::string bytes(vorn::kExternStringMinLength * 2, 'a');
  Local<Value> error;
  struct Case {
    size_t length;
    vorn::encoding enc;
    bool external;
  };
  const Case cases[] = {
      {vorn::kExternStringMinLength - 1, vorn::LATIN1, false},
      {vorn::kExternStringMinLength, vorn::LATIN1, true},
      {(vorn::kExternStringMinLength - 1) * 2, vorn::UCS2, false},
      {vorn::kExternStringMinLength * 2, vorn::UCS2, true},
      {vorn::kExternStringMinLength, vorn::HEX, true},
  };
  for (const Case& c : cases) {
    Local<Value> result = StringBytes::Encode(isolate(), bytes.data(),
                                              c.length, c.enc, &error)
                              .ToLocalChecked();
    // The engine keeps one-byte text in its own heap whatever it is given,
    // so only two-byte results can be seen staying outside.
    if (c.enc == vorn::UCS2) {
      EXPECT_EQ(result.As<String>()->IsExternalTwoByte(), c.external)
          << c.length << " bytes";
    }
    EXPECT_EQ(static_cast<size_t>(result.As<String>()->Length()),
              c.enc == vorn::UCS2 ? c.length / 2
              : c.enc == vorn::HEX ? c.length * 2
                                   : c.length);
  }
}

TEST_F(StringBytesTest, WriteEveryEncoding) {
  struct Case {
    std::u16string input;
    vorn::encoding enc;
    size_t buflen;
    std::string expected;
  };
  const Case cases[] = {
      {u"abc", vorn::LATIN1, 10, "abc"},
      {u"\u0100\u00E9", vorn::LATIN1, 10, std::string("\x00\xE9", 2)},
      {u"\u0100", vorn::ASCII, 10, std::string(1, '\0')},
      {u"abcdef", vorn::ASCII, 3, "abc"},
      {u"\u20AC", vorn::UTF8, 10, "\xE2\x82\xAC"},
      {u"\xD800", vorn::UTF8, 10, "\xEF\xBF\xBD"},
      {u"a\xDC00z", vorn::UTF8, 10, "a\xEF\xBF\xBDz"},
      // Only whole characters fit.
      {u"a\u20AC", vorn::UTF8, 3, "a"},
      {u"\U0001F600", vorn::UTF8, 3, ""},
      {u"AB", vorn::UCS2, 5, std::string("A\0B\0", 4)},
      {u"AB", vorn::UCS2, 1, ""},
      {u"0g12", vorn::HEX, 10, ""},
      {u"12zz34", vorn::HEX, 10, "\x12"},
      {u"123", vorn::HEX, 10, "\x12"},
      {u"aBcD", vorn::HEX, 10, "\xAB\xCD"},
      {u"aabbcc", vorn::HEX, 2, "\xAA\xBB"},
      // Units above 0xFF are read by their low byte.
      {u"\u0131\u0132", vorn::HEX, 10, "\x12"},
      {u"aGVsbG8=", vorn::BASE64, 10, "hello"},
      {u"aGVsbG8", vorn::BASE64, 10, "hello"},
      {u"aG Vs\nbG\r8=", vorn::BASE64, 10, "hello"},
      {u"aGVs\tbG8", vorn::BASE64, 10, "hello"},
      {u"+/+/", vorn::BASE64, 10, "\xFB\xFF\xBF"},
      {u"-_-_", vorn::BASE64, 10, "\xFB\xFF\xBF"},
      {u"-_+/", vorn::BASE64URL, 10, "\xFB\xFF\xBF"},
      {u"aGk=aGk=", vorn::BASE64, 10, "hi"},
      {u"QQ", vorn::BASE64, 10, "A"},
      {u"QUI", vorn::BASE64, 10, "AB"},
      {u"QUJDR", vorn::BASE64, 10, "ABC"},
      {u"QUJDRA", vorn::BASE64, 10, "ABCD"},
      {u"aGVsbG8=", vorn::BASE64, 3, "hel"},
      // Units above 0xFF count as their low byte.
      {u"\u0151UJD", vorn::BASE64, 10, "ABC"},
  };
  v8::HandleScope scope(isolate());
  for (const Case& c : cases) {
    std::vector<char> buf(c.buflen + 1, '\x7E');
    const size_t written = StringBytes::Write(
        isolate(), buf.data(), c.buflen, FromU16(isolate(), c.input), c.enc);
    EXPECT_EQ(std::string(buf.data(), written), c.expected)
        << "encoding " << c.enc << ", case " << (&c - cases);
    EXPECT_EQ(buf[c.buflen], '\x7E') << "wrote past buflen";
  }
}

TEST_F(StringBytesTest, WriteUcs2AtOddAddressMatchesEven) {
  v8::HandleScope scope(isolate());
  Local<String> str = FromU16(isolate(), u"\u20ACxyz");
  alignas(2) char even[10] = {};
  alignas(2) char storage[11] = {};
  EXPECT_EQ(StringBytes::WriteUCS2(isolate(), even, 8, str, 0), 8u);
  EXPECT_EQ(StringBytes::WriteUCS2(isolate(), storage + 1, 8, str, 0), 8u);
  EXPECT_EQ(memcmp(even, storage + 1, 8), 0);
  EXPECT_EQ(StringBytes::WriteUCS2(isolate(), storage + 1, 5, str, 0), 4u);
}

TEST_F(StringBytesTest, SizeAndStorageSize) {
  struct Case {
    std::u16string input;
    vorn::encoding enc;
    size_t size;
    size_t storage;
  };
  const Case cases[] = {
      {u"0123456789", vorn::UTF8, 10, 30},
      {u"\u20AC\xD800", vorn::UTF8, 6, 6},
      {u"abc", vorn::UCS2, 6, 6},
      {u"123", vorn::HEX, 1, 1},
      {u"a", vorn::BASE64, 0, 0},
      {u"aGk=", vorn::BASE64, 2, 3},
      {u"aG==", vorn::BASE64, 1, 3},
      {u"a G k", vorn::BASE64, 4, 4},  // Whitespace counts as symbols.
      {u"abc", vorn::LATIN1, 3, 3},
  };
  v8::HandleScope scope(isolate());
  for (const Case& c : cases) {
    Local<String> str = FromU16(isolate(), c.input);
    EXPECT_EQ(StringBytes::Size(isolate(), str, c.enc).FromJust(), c.size)
        << "case " << (&c - cases);
    EXPECT_EQ(StringBytes::StorageSize(isolate(), str, c.enc).FromJust(),
              c.storage)
        << "case " << (&c - cases);
  }
  // A Buffer is measured by its bytes for LATIN1 and BUFFER only.
  Local<v8::Object> buf =
      vorn::Buffer::Copy(isolate(), "12345678", 8).ToLocalChecked();
  EXPECT_EQ(StringBytes::Size(isolate(), buf, vorn::LATIN1).FromJust(), 8u);
  EXPECT_EQ(StringBytes::StorageSize(isolate(), buf, vorn::BUFFER).FromJust(),
            8u);
}

TEST(Utf8ValidationTest, WellFormedOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii text, longer than a word", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xC0\x80", false},                  // overlong NUL
      {"\xE0\x9F\xBF", false},              // overlong three-byte form
      {"\xED\xA0\x80", false},              // surrogate
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"abcdefgh\xE2\x82", false},           // cut at the end
      {"\x80", false},
      {"\xE2\x28\xA1", false},
      {"\xF8\x88\x80\x80\x80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn::IsValidUtf8(c.bytes.data(), c.bytes.size()), c.valid)
        << "case " << (&c - cases);
  }
}

// ---- The codec alone: every length and every position of a skipped
// character, against a plain reference.

std::string ReferenceBase64(const std::string& in, bool url) {
  const char* table =
      url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
          : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8 |
                       uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
  }
  if (in.size() - i == 1) {
    out += table[uint8_t(in[i]) >> 2];
    out += table[(uint8_t(in[i]) & 3) << 4];
    if (!url) out += "==";
  } else if (in.size() - i == 2) {
    const uint32_t v = uint8_t(in[i]) << 8 | uint8_t(in[i + 1]);
    out += table[v >> 10];
    out += table[(v >> 4) & 63];
    out += table[(v << 2) & 63];
    if (!url) out += "=";
  }
  return out;
}

std::string Decode(const std::string& text) {
  std::string out(text.size(), '\0');
  out.resize(vorn::base64_decode(out.data(), out.size(), text.data(),
                                 text.size()));
  return out;
}

TEST(Base64CodecTest, EncodeMatchesReferenceAtEveryLength) {
  std::mt19937 rng(7);
  for (size_t n = 0; n < 300; n++) {
    std::string in(n, '\0');
    for (char& c : in) c = static_cast<char>(rng());
    for (bool url : {false, true}) {
      const vorn::Base64Mode mode =
          url ? vorn::Base64Mode::URL : vorn::Base64Mode::NORMAL;
      std::string out(vorn::Base64EncodedSize(n, mode), '\0');
      vorn::base64_encode(in.data(), n, out.data(), out.size(), mode);
      ASSERT_EQ(out, ReferenceBase64(in, url)) << n << " bytes";
      ASSERT_EQ(Decode(out), in) << n << " bytes";
    }
  }
}

TEST(Base64CodecTest, SkippedCharactersAnywhereInLongText) {
  std::mt19937 rng(11);
  std::string in(3000, '\0');
  for (char& c : in) c = static_cast<char>(rng());
  const std::string clean = ReferenceBase64(in, false);
  ASSERT_EQ(Decode(clean), in);
  // Every kind of skipped byte at positions that split the vector blocks
  // and the groups differently.
  for (const char skipped : {'\n', ' ', '\t', '*', '\x80', '\r'}) {
    for (size_t pos : {0, 1, 31, 32, 33, 100, 1001, 3998}) {
      std::string text = clean;
      text.insert(pos, 1, skipped);
      ASSERT_EQ(Decode(text), in) << "byte " << int(skipped) << " at " << pos;
    }
  }
  // Line breaks every 76 symbols, as MIME writes them.
  std::string wrapped;
  for (size_t i = 0; i < clean.size(); i += 76) {
    wrapped += clean.substr(i, 76) + "\r\n";
  }
  EXPECT_EQ(Decode(wrapped), in);
  // "=" ends decoding even inside a long clean run.
  std::string cut = clean;
  cut[400] = '=';
  EXPECT_EQ(Decode(cut), in.substr(0, 300));
}

TEST(Base64CodecTest, DecodeNeverWritesPastTheDestination) {
  const std::string text = ReferenceBase64(std::string(200, 'x'), false);
  for (size_t dstlen : {0, 1, 2, 3, 4, 23, 24, 25, 100, 199}) {
    std::vector<char> dst(dstlen + 1, '\x7E');
    const size_t n =
        vorn::base64_decode(dst.data(), dstlen, text.data(), text.size());
    EXPECT_EQ(n, dstlen);
    EXPECT_EQ(dst[dstlen], '\x7E') << dstlen;
  }
}

}  // namespace
