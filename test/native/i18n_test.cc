#include "vorn_i18n.h"

#include <unicode/ucal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "util-inl.h"

namespace {

using vorn::MaybeStackBuffer;
using vorn::i18n::idna_mode;

struct IdnaCase {
  const char* input;
  idna_mode mode;
  const char* ascii;  // nullptr: the conversion fails
};

TEST(I18n, ToASCII) {
  const IdnaCase cases[] = {
      {"example.com", idna_mode::kDefault, "example.com"},
      {"EXAMPLE.com", idna_mode::kDefault, "example.com"},
      {"\xC3\xA4" "bc.de", idna_mode::kDefault, "xn--bc-uia.de"},
      {"-abc-.de", idna_mode::kDefault, "-abc-.de"},
      {"a..b", idna_mode::kDefault, "a..b"},
      {"a..b", idna_mode::kStrict, nullptr},
      {"a_b", idna_mode::kStrict, nullptr},
      {"a\xEF\xBF\xBD" "b", idna_mode::kDefault, nullptr},
      // Lenient keeps what ICU made of the label.
      {"a\xEF\xBF\xBD" "b", idna_mode::kLenient, "a\xEF\xBF\xBD" "b"},
  };
  for (const IdnaCase& c : cases) {
    MaybeStackBuffer<char> buf;
    int32_t len = vorn::i18n::ToASCII(&buf, c.input, strlen(c.input), c.mode);
    if (c.ascii == nullptr) {
      EXPECT_EQ(len, -1) << c.input;
      EXPECT_EQ(buf.length(), 0u) << c.input;
    } else {
      ASSERT_GE(len, 0) << c.input;
      EXPECT_EQ(std::string(*buf, buf.length()), c.ascii) << c.input;
    }
  }
}

TEST(I18n, ToUnicodeAndLongNames) {
  MaybeStackBuffer<char> buf;
  ASSERT_GE(vorn::i18n::ToUnicode(&buf, "xn--bc-uia.de", 13), 0);
  EXPECT_EQ(std::string(*buf, buf.length()), "\xC3\xA4" "bc.de");

  // Longer than the inline storage: the buffer grows and the result is whole.
  std::string name;
  for (int i = 0; i < 300; i++) name += "\xC3\xA4.";
  MaybeStackBuffer<char> out;
  int32_t len = vorn::i18n::ToASCII(&out, name.data(), name.size());
  ASSERT_GT(len, 1024);
  EXPECT_EQ(std::string(*out, 8), "xn--4ca.");
}

}  // namespace

namespace {

// \uXXXX and \x{XXXX} escapes of the conformance file, to UTF-8.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t cp = 0;
    size_t end = i;
    if (text.compare(i, 2, "\\u") == 0 && i + 6 <= text.size()) {
      cp = std::stoul(text.substr(i + 2, 4), nullptr, 16);
      end = i + 5;
    } else if (text.compare(i, 3, "\\x{") == 0) {
      size_t close = text.find('}', i);
      cp = std::stoul(text.substr(i + 3, close - i - 3), nullptr, 16);
      end = close;
    } else {
      out += text[i];
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    i = end;
  }
  return out;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Every row of Unicode's IDNA conformance file through the strict mode,
// whose options are the file's, less the hyphen checks.
TEST(I18n, StrictToASCIIConformance) {
  const std::string file = std::string(VORN_TEST_FIXTURES) +
                           "/../../out/deps/idna/usr/share/cargo/registry/"
                           "idna-0.3.0/tests/IdnaTestV2.txt";
  std::ifstream in(file);
  ASSERT_TRUE(in.good()) << file << " (tools/install-deps.sh unpacks it)";
  std::string line;
  int rows = 0;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string col; std::getline(ss, col, ';');)
      cols.push_back(Unescape(Trim(col)));
    cols.resize(7);
    const std::string& source = cols[0];
    const std::string unicode = cols[1].empty() ? source : cols[1];
    const std::string ascii = cols[3].empty() ? unicode : cols[3];
    std::string status = cols[4].empty() ? cols[2] : cols[4];
    // The hyphen checks are never errors here.
    for (const char* code : {"V2", "V3"}) {
      for (size_t at; (at = status.find(code)) != std::string::npos;)
        status.erase(at, 2);
    }
    const bool fails = status.find_first_not_of("[], ") != std::string::npos;
    rows++;

    MaybeStackBuffer<char> buf;
    int32_t len = vorn::i18n::ToASCII(&buf, source.data(), source.size(),
                                      idna_mode::kStrict);
    if (fails) {
      EXPECT_EQ(len, -1) << "line " << number << ": " << source;
    } else {
      ASSERT_GE(len, 0) << "line " << number << ": " << source;
      EXPECT_EQ(std::string(*buf, buf.length()), ascii)
          << "line " << number << ": " << source;
    }
  }
  EXPECT_GT(rows, 6000);
}

}  // namespace

namespace {

// Data of 2^31 bytes and more reaches ICU in pieces. Cut into tiny pieces,
// every pair must give exactly what one piece gives, failures included.
TEST(I18n, TranscodeInPieces) {
  using vorn::i18n::Transcode;
  const std::string utf8 =
      "h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80 \xC3\xBF\xE2\x82\xAC" "ab";
  std::string ucs2;
  for (unsigned char c : std::string("h\xE9llo \x80"))
    ucs2 += std::string{static_cast<char>(c), 0};
  ucs2 += std::string("\x3D\xD8\x00\xDE\x00\xD8" "A\0", 8);  // pair, lone
  const std::string latin1 = "h\xE9llo \xFF\x80\x7F";
  const std::string bad_utf8 = "ab\xE2\x82" "cd\xFF" "ef";
  // Past the 1024 inline elements, so that the output grows between pieces.
  std::string long_utf8, long_ucs2;
  for (int i = 0; i < 300; i++) {
    long_utf8 += utf8;
    long_ucs2 += ucs2.substr(0, ucs2.size() - 4);
  }

  struct Input {
    const std::string* bytes;
    enum vorn::encoding from;
  };
  const Input inputs[] = {{&utf8, vorn::UTF8},
                          {&ucs2, vorn::UCS2},
                          {&latin1, vorn::LATIN1},
                          {&latin1, vorn::ASCII},
                          {&bad_utf8, vorn::UTF8},
                          {&long_utf8, vorn::UTF8},
                          {&long_ucs2, vorn::UCS2}};
  const enum vorn::encoding targets[] = {vorn::UTF8, vorn::UCS2,
                                         vorn::LATIN1, vorn::ASCII};
  for (const Input& input : inputs) {
    for (enum vorn::encoding to : targets) {
      MaybeStackBuffer<char> whole;
      UErrorCode expected = Transcode(&whole, input.bytes->data(),
                                      input.bytes->size(), input.from, to);
      for (size_t piece = 4; piece < 10; piece++) {
        MaybeStackBuffer<char> out;
        UErrorCode status = Transcode(&out, input.bytes->data(),
                                      input.bytes->size(), input.from, to,
                                      piece);
        EXPECT_EQ(status, expected)
            << input.from << "->" << to << " in pieces of " << piece;
        EXPECT_EQ(std::string(*out, out.length()),
                  std::string(*whole, whole.length()))
            << input.from << "->" << to << " in pieces of " << piece;
      }
    }
  }

  MaybeStackBuffer<char> out;
  EXPECT_EQ(Transcode(&out, "ab", 2, vorn::HEX, vorn::UTF8),
            U_ILLEGAL_ARGUMENT_ERROR);
  EXPECT_EQ(Transcode(&out, "", 0, vorn::UTF8, vorn::UCS2), U_ZERO_ERROR);
  EXPECT_EQ(out.length(), 0u);
}

}  // namespace

namespace {

// Decoders see long input in pieces and grow their output as ICU asks; the
// text comes out the same, and a limit on the output is an error.
TEST(I18n, DecodeInPiecesAndLimits) {
  struct Case {
    const char* converter;
    std::string bytes;
  };
  const Case cases[] = {
      {"utf-8", "h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80\xFF" "ab\xE2\x82"},
      {"shift_jis", "\x82\xA0\x82\xA2" "abc\x88\x9F\x82"},
      {"gb18030", "\x81\x30\x81\x30" "a\x95\x32\x82\x36" "b"},
      {"utf-16le", std::string("a\0\x3D\xD8\x00\xDE" "b", 7)},
  };
  for (const Case& c : cases) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* whole_conv = ucnv_open(c.converter, &status);
    UConverter* piece_conv = ucnv_open(c.converter, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << c.converter;
    MaybeStackBuffer<UChar> whole;
    ASSERT_EQ(vorn::i18n::Decode(whole_conv, c.bytes.data(), c.bytes.size(),
                                 true, 2 * c.bytes.size(), SIZE_MAX, &whole),
              U_ZERO_ERROR);
    for (size_t piece = 4; piece < 8; piece++) {
      // No room at first: every unit comes from growing.
      MaybeStackBuffer<UChar> out;
      EXPECT_EQ(vorn::i18n::Decode(piece_conv, c.bytes.data(), c.bytes.size(),
                                   true, 0, SIZE_MAX, &out, piece),
                U_ZERO_ERROR);
      EXPECT_EQ(std::u16string(*out, out.length()),
                std::u16string(*whole, whole.length()))
          << c.converter << " in pieces of " << piece;
      ucnv_reset(piece_conv);
    }
    MaybeStackBuffer<UChar> limited;
    EXPECT_EQ(vorn::i18n::Decode(piece_conv, c.bytes.data(), c.bytes.size(),
                                 true, 2 * c.bytes.size(), 2, &limited),
              U_BUFFER_OVERFLOW_ERROR);
    EXPECT_EQ(limited.length(), 0u);
    ucnv_close(whole_conv);
    ucnv_close(piece_conv);
  }
}

}  // namespace

namespace {

TEST(I18n, ProcessWideSetUp) {
  // The data ICU was built with stays in use.
  EXPECT_TRUE(vorn::i18n::InitializeICUDirectory(""));

  UChar saved[128];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t saved_length =
      ucal_getDefaultTimeZone(saved, 128, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  vorn::i18n::SetDefaultTimeZone("Asia/Kolkata");
  UChar id[128];
  const int32_t length = ucal_getDefaultTimeZone(id, 128, &status);
  EXPECT_EQ(std::u16string(id, length), u"Asia/Kolkata");
  saved[saved_length] = 0;
  ucal_setDefaultTimeZone(saved, &status);
  EXPECT_TRUE(U_SUCCESS(status));
}

}  // namespace
