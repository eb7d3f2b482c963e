#include "vorn_i18n.h"

#include <string>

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
