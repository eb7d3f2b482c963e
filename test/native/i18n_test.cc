#include "vorn_i18n.h"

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
