// The search strategies against a plain character-by-character search, in
// both directions, on texts built to make each strategy give up.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "string_search.h"

namespace {

template <typename Char>
size_t NaiveSearch(const std::vector<Char>& haystack,
                   const std::vector<Char>& needle,
                   size_t start,
                   bool forward) {
  const size_t L = haystack.size();
  const size_t N = needle.size();
  if (L < N) return L;
  auto matches_at = [&](size_t i) {
    for (size_t j = 0; j < N; j++) {
      if (haystack[i + j] != needle[j]) return false;
    }
    return true;
  };
  if (forward) {
    for (size_t i = start; i + N <= L; i++) {
      if (matches_at(i)) return i;
    }
    return L;
  }
  for (size_t i = std::min(start, L - N) + 1; i-- > 0;) {
    if (matches_at(i)) return i;
  }
  return L;
}

template <typename Char>
void ExpectSameAsNaive(const std::vector<Char>& haystack,
                       const std::vector<Char>& needle,
                       const std::string& label) {
  const size_t L = haystack.size();
  const size_t starts[] = {0, 1, L / 3, L / 2, L - needle.size(), L - 1};
  for (bool forward : {true, false}) {
    for (size_t start : starts) {
      if (start >= L) continue;
      EXPECT_EQ(vorn::SearchString(haystack.data(), L, needle.data(),
                                   needle.size(), start, forward),
                NaiveSearch(haystack, needle, start, forward))
          << label << (forward ? " forward" : " backward") << " from "
          << start;
    }
  }
}

// Texts that defeat the cheap strategies: long runs of one character with
// the needle's near misses, so the linear budget runs out and Horspool's
// skips stay short.
template <typename Char>
void RunPatternTable(Char a, Char b) {
  const size_t lengths[] = {1, 2, 7, 8, 249, 250, 251, 1000};
  std::mt19937 rng(3);
  for (size_t n : lengths) {
    // aaaa...ab needle in aaaa... with near misses, and the match at the end.
    std::vector<Char> needle(n, a);
    needle.back() = b;
    std::vector<Char> haystack(n * 12 + 500, a);
    for (size_t i = n; i < haystack.size(); i += n + 3) haystack[i] = b;
    ExpectSameAsNaive(haystack, needle, "runs n=" + std::to_string(n));
    haystack.insert(haystack.end(), needle.begin(), needle.end());
    ExpectSameAsNaive(haystack, needle, "runs+end n=" + std::to_string(n));
    // The needle at the very start only.
    std::vector<Char> front(needle);
    front.insert(front.end(), n * 4 + 20, a);
    ExpectSameAsNaive(front, needle, "front n=" + std::to_string(n));

    // Random text over two letters with planted copies.
    std::vector<Char> text(n * 8 + 300);
    for (Char& c : text) c = (rng() & 1) ? a : b;
    std::vector<Char> pattern(text.begin() + n, text.begin() + 2 * n);
    ExpectSameAsNaive(text, pattern, "random n=" + std::to_string(n));
  }
}

TEST(StringSearchTest, OneByteStrategiesMatchNaive) {
  RunPatternTable<uint8_t>('a', 'b');
}

TEST(StringSearchTest, TwoByteStrategiesMatchNaive) {
  // Same low bytes, different high bytes: the bad-character table only sees
  // the low byte.
  RunPatternTable<uint16_t>(0x4E61, 0x0061);
  RunPatternTable<uint16_t>(0x00E9, 0x4E00);
}

TEST(StringSearchTest, EdgesOfTheRange) {
  const std::vector<uint8_t> hay = {'a', 'b', 'c', 'a', 'b', 'c'};
  struct Case {
    std::vector<uint8_t> needle;
    size_t start;
    bool forward;
    size_t expected;
  };
  const Case cases[] = {
      {{'a', 'b', 'c'}, 3, true, 3},   // A match at the offset counts.
      {{'a', 'b', 'c'}, 3, false, 3},
      {{'a', 'b', 'c'}, 2, false, 0},
      {{'a', 'b', 'c'}, 5, false, 3},  // Starts beyond L - N are clamped.
      {{'a', 'b', 'c'}, 4, true, 6},
      {{'c'}, 0, false, 6},  // Backward from 0 only sees position 0.
      {{'a'}, 0, false, 0},
      {{'a', 'b', 'c', 'a', 'b', 'c', 'a'}, 0, true, 6},  // Longer needle.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn::SearchString(hay.data(), hay.size(), c.needle.data(),
                                 c.needle.size(), c.start, c.forward),
              c.expected)
        << "case " << (&c - cases);
  }
}

TEST(StringSearchTest, TwoByteFirstCharacterScan) {
  // U+4E00 has the larger high byte, U+00E9 the larger low byte.
  std::vector<uint16_t> text(300, 0x0041);
  text[100] = 0x4E00;
  text[200] = 0x00E9;
  text[201] = 0xE900;  // Holds the searched byte in the other half.
  for (uint16_t first : {0x4E00, 0x00E9}) {
    const std::vector<uint16_t> needle = {first, 0x0041};
    ExpectSameAsNaive(text, needle, "first " + std::to_string(first));
  }
}

}  // namespace
