// Substring search over 8-bit and 16-bit characters, in both directions:
// single character, linear, then Boyer-Moore-Horspool and Boyer-Moore once
// the cheaper strategies have spent their budget.
#ifndef SRC_STRING_SEARCH_H_
#define SRC_STRING_SEARCH_H_

#include <cstdint>
#include <cstring>

#include "util.h"

namespace vorn {
namespace stringsearch {

// A view over characters; a backward view reads them from the end, so the
// forward algorithms search backwards unchanged.
template <typename T>
class Vector {
 public:
  Vector(T* data, size_t length, bool isForward)
      : start_(data), length_(length), is_forward_(isForward) {
    CHECK(length > 0 && data != nullptr);
  }

  const T* start() const { return start_; }
  size_t length() const { return length_; }
  bool forward() const { return is_forward_; }

  T& operator[](size_t index) const {
    DCHECK_LT(index, length_);
    return start_[is_forward_ ? index : (length_ - index - 1)];
  }

 private:
  T* start_;
  size_t length_;
  bool is_forward_;
};

template <typename Char>
class StringSearch {
 public:
  typedef stringsearch::Vector<const Char> Vector;

  explicit StringSearch(Vector pattern)
      : pattern_(pattern), start_(0) {
    const size_t pattern_length = pattern_.length();
    CHECK_GT(pattern_length, 0);
    if (pattern_length > kBMMaxShift) start_ = pattern_length - kBMMaxShift;
    if (pattern_length < kBMMinPatternLength) {
      strategy_ = pattern_length == 1 ? kSingleChar : kLinear;
    } else {
      strategy_ = kInitial;
    }
  }

  size_t Search(Vector subject, size_t index) {
    switch (strategy_) {
      case kBoyerMooreHorspool:
        return BoyerMooreHorspoolSearch(subject, index);
      case kBoyerMoore:
        return BoyerMooreSearch(subject, index);
      case kInitial:
        return InitialSearch(subject, index);
      case kLinear:
        return LinearSearch(subject, index);
      case kSingleChar:
        return SingleCharSearch(subject, index);
    }
    UNREACHABLE();
  }

  // The most pattern characters the Boyer-Moore tables describe.
  static constexpr size_t kBMMaxShift = 250;
  // Shorter patterns never pay for tables.
  static constexpr size_t kBMMinPatternLength = 8;
  static constexpr int kBMAlphabetSize = 256;

 private:
  enum Strategy {
    kBoyerMooreHorspool,
    kBoyerMoore,
    kInitial,
    kLinear,
    kSingleChar,
  };

  size_t SingleCharSearch(Vector subject, size_t start_index) {
    return FindFirstCharacter(pattern_, subject, start_index);
  }

  size_t LinearSearch(Vector subject, size_t start_index) {
    const size_t n = subject.length() - pattern_.length();
    for (size_t i = start_index; i <= n; i++) {
      i = FindFirstCharacter(pattern_, subject, i);
      if (i == subject.length()) return subject.length();
      DCHECK_LE(i, n);
      bool matches = true;
      for (size_t j = 1; j < pattern_.length(); j++) {
        if (pattern_[j] != subject[i + j]) {
          matches = false;
          break;
        }
      }
      if (matches) return i;
    }
    return subject.length();
  }

  size_t InitialSearch(Vector subject, size_t index) {
    const size_t pattern_length = pattern_.length();
    // Linear work is allowed until badness turns positive: roughly ten
    // candidates plus four characters per pattern character.
    int64_t badness = -10 - (static_cast<int64_t>(pattern_length) << 2);
    for (size_t i = index, n = subject.length() - pattern_length; i <= n;
         i++) {
      badness++;
      if (badness <= 0) {
        i = FindFirstCharacter(pattern_, subject, i);
        if (i == subject.length()) return subject.length();
        DCHECK_LE(i, n);
        size_t j = 1;
        do {
          if (pattern_[j] != subject[i + j]) break;
          j++;
        } while (j < pattern_length);
        if (j == pattern_length) return i;
        badness += j;
      } else {
        PopulateBoyerMooreHorspoolTable();
        strategy_ = kBoyerMooreHorspool;
        return BoyerMooreHorspoolSearch(subject, i);
      }
    }
    return subject.length();
  }

  size_t BoyerMooreHorspoolSearch(Vector subject, size_t start_index) {
    const size_t subject_length = subject.length();
    const size_t pattern_length = pattern_.length();
    const int32_t* char_occurrences = bad_char_table_;
    int64_t badness = -static_cast<int64_t>(pattern_length);

    const Char last_char = pattern_[pattern_length - 1];
    const int64_t last_char_shift =
        static_cast<int64_t>(pattern_length) - 1 -
        CharOccurrence(char_occurrences, last_char);

    size_t index = start_index;
    while (index <= subject_length - pattern_length) {
      size_t j = pattern_length - 1;
      Char subject_char;
      while (last_char != (subject_char = subject[index + j])) {
        const int64_t bc_occ = CharOccurrence(char_occurrences, subject_char);
        const int64_t shift = static_cast<int64_t>(j) - bc_occ;
        index += shift;
        badness += 1 - shift;
        if (index > subject_length - pattern_length) return subject_length;
      }
      j--;
      while (pattern_[j] == subject[index + j]) {
        if (j == 0) return index;
        j--;
      }
      index += last_char_shift;
      // Horspool's skips stayed short: the good-suffix shifts pay off now.
      badness += static_cast<int64_t>(pattern_length - j) - last_char_shift;
      if (badness > 0) {
        PopulateBoyerMooreTable();
        strategy_ = kBoyerMoore;
        return BoyerMooreSearch(subject, index);
      }
    }
    return subject_length;
  }

  size_t BoyerMooreSearch(Vector subject, size_t start_index) {
    const size_t subject_length = subject.length();
    const size_t pattern_length = pattern_.length();
    const size_t start = start_;
    const int32_t* bad_char_occurrence = bad_char_table_;
    const int32_t* good_suffix_shift = good_suffix_shift_table();

    const Char last_char = pattern_[pattern_length - 1];
    size_t index = start_index;
    while (index <= subject_length - pattern_length) {
      size_t j = pattern_length - 1;
      Char c;
      while (last_char != (c = subject[index + j])) {
        const int64_t shift =
            static_cast<int64_t>(j) - CharOccurrence(bad_char_occurrence, c);
        index += shift;
        if (index > subject_length - pattern_length) return subject_length;
      }
      while (pattern_[j] == (c = subject[index + j])) {
        if (j == 0) return index;
        j--;
      }
      if (j < start) {
        // The mismatch lies before the covered tail of the pattern.
        index += pattern_length - 1 -
                 CharOccurrence(bad_char_occurrence, last_char);
      } else {
        const int64_t gs_shift = good_suffix_shift[j + 1];
        const int64_t bc_occ = CharOccurrence(bad_char_occurrence, c);
        const int64_t shift = static_cast<int64_t>(j) - bc_occ;
        index += gs_shift > shift ? gs_shift : shift;
      }
    }
    return subject_length;
  }

  void PopulateBoyerMooreHorspoolTable() {
    const size_t pattern_length = pattern_.length();
    int32_t* bad_char_occurrence = bad_char_table_;
    const size_t start = start_;
    // Characters before the covered tail give the shift of their start.
    const int32_t table_value = start == 0 ? -1 : static_cast<int32_t>(start) - 1;
    for (int i = 0; i < kBMAlphabetSize; i++) {
      bad_char_occurrence[i] = table_value;
    }
    for (size_t i = start; i + 1 < pattern_length; i++) {
      bad_char_occurrence[CharIndex(pattern_[i])] = static_cast<int32_t>(i);
    }
  }

  void PopulateBoyerMooreTable() {
    const size_t pattern_length = pattern_.length();
    // Both tables are indexed by pattern index, shifted down by start.
    const size_t start = start_;
    const size_t length = pattern_length - start;
    int32_t* shift_table = good_suffix_shift_table();
    int32_t* suffix_table = this->suffix_table();

    for (size_t i = start; i < pattern_length; i++) {
      shift_table[i] = static_cast<int32_t>(length);
    }
    shift_table[pattern_length] = 1;
    suffix_table[pattern_length] = static_cast<int32_t>(pattern_length + 1);

    const Char last_char = pattern_[pattern_length - 1];
    size_t suffix = pattern_length + 1;
    {
      size_t i = pattern_length;
      while (i > start) {
        const Char c = pattern_[i - 1];
        while (suffix <= pattern_length && c != pattern_[suffix - 1]) {
          if (static_cast<size_t>(shift_table[suffix]) == length) {
            shift_table[suffix] = static_cast<int32_t>(suffix - i);
          }
          suffix = suffix_table[suffix];
        }
        suffix_table[--i] = static_cast<int32_t>(--suffix);
        if (suffix == pattern_length) {
          // No suffix to extend, so we check against last_char only.
          while ((i > start) && (pattern_[i - 1] != last_char)) {
            if (static_cast<size_t>(shift_table[pattern_length]) == length) {
              shift_table[pattern_length] =
                  static_cast<int32_t>(pattern_length - i);
            }
            suffix_table[--i] = static_cast<int32_t>(pattern_length);
          }
          if (i > start) {
            suffix_table[--i] = static_cast<int32_t>(--suffix);
          }
        }
      }
    }
    // The shifts of suffixes that do not reappear come from the longest
    // suffix that is also a prefix of the covered tail.
    if (suffix < pattern_length) {
      for (size_t i = start; i <= pattern_length; i++) {
        if (static_cast<size_t>(shift_table[i]) == length) {
          shift_table[i] = static_cast<int32_t>(suffix - start);
        }
        if (i == suffix) suffix = suffix_table[suffix];
      }
    }
  }

  // Both Boyer-Moore tables cover pattern indices start_ to the end.
  int32_t* good_suffix_shift_table() { return good_suffix_shift_table_ - start_; }
  int32_t* suffix_table() { return suffix_table_ - start_; }

  static inline int CharIndex(Char c) { return static_cast<uint8_t>(c); }

  static inline int64_t CharOccurrence(const int32_t* bad_char_occurrence,
                                       Char char_code) {
    return bad_char_occurrence[CharIndex(char_code)];
  }

  // The first candidate position from index on whose first character
  // matches, scanned with memchr/memrchr over the subject's memory.
  static size_t FindFirstCharacter(Vector pattern,
                                   Vector subject,
                                   size_t index);

  int32_t bad_char_table_[kBMAlphabetSize];
  int32_t good_suffix_shift_table_[kBMMaxShift + 1];
  int32_t suffix_table_[kBMMaxShift + 1];
  Vector pattern_;
  Strategy strategy_;
  size_t start_;
};

template <>
inline size_t StringSearch<uint8_t>::FindFirstCharacter(Vector pattern,
                                                        Vector subject,
                                                        size_t index) {
  const uint8_t pattern_first_char = pattern[0];
  const size_t subj_len = subject.length();
  const size_t max_n = (subject.length() - pattern.length() + 1);
  if (index >= max_n) return subj_len;

  if (subject.forward()) {
    const void* pos = memchr(subject.start() + index, pattern_first_char,
                             max_n - index);
    if (pos == nullptr) return subj_len;
    return static_cast<const uint8_t*>(pos) - subject.start();
  }
  // Backward: the candidates are the memory units from pattern length - 1
  // up to subj_len - 1 - index.
  const void* pos = memrchr(subject.start() + pattern.length() - 1,
                                pattern_first_char, max_n - index);
  if (pos == nullptr) return subj_len;
  return subj_len - (static_cast<const uint8_t*>(pos) - subject.start()) - 1;
}

template <>
inline size_t StringSearch<uint16_t>::FindFirstCharacter(Vector pattern,
                                                         Vector subject,
                                                         size_t index) {
  const uint16_t pattern_first_char = pattern[0];
  // The larger byte: text mostly below U+0100 has zero high bytes, which
  // would stop the scan at every unit.
  const uint8_t search_byte =
      static_cast<uint8_t>((pattern_first_char & 0xFF) >
                                   (pattern_first_char >> 8)
                               ? (pattern_first_char & 0xFF)
                               : (pattern_first_char >> 8));
  const size_t subj_len = subject.length();
  const size_t max_n = (subject.length() - pattern.length() + 1);
  const uint8_t* const base = reinterpret_cast<const uint8_t*>(subject.start());

  size_t pos = index;
  while (pos < max_n) {
    const void* hit;
    if (subject.forward()) {
      CHECK_LE(pos, max_n);
      hit = memchr(base + pos * 2, search_byte, (max_n - pos) * 2);
    } else {
      CHECK_LE(pos, subj_len);
      hit = memrchr(base + (pattern.length() - 1) * 2, search_byte,
                        (max_n - pos) * 2);
    }
    if (hit == nullptr) return subj_len;
    const size_t unit =
        static_cast<size_t>(static_cast<const uint8_t*>(hit) - base) / 2;
    pos = subject.forward() ? unit : subj_len - unit - 1;
    if (subject[pos] == pattern_first_char) return pos;
    pos++;
  }
  return subj_len;
}

template <typename Char>
size_t SearchString(Vector<const Char> subject,
                    Vector<const Char> pattern,
                    size_t start_index) {
  StringSearch<Char> search(pattern);
  return search.Search(subject, start_index);
}

}  // namespace stringsearch

// The first match at or after start_index (forward), or the last match that
// begins at or before it (backward); haystack_length when there is none.
template <typename Char>
size_t SearchString(const Char* haystack,
                    size_t haystack_length,
                    const Char* needle,
                    size_t needle_length,
                    size_t start_index,
                    bool is_forward) {
  if (haystack_length < needle_length) return haystack_length;
  if constexpr (sizeof(Char) == 1) {
    // Bytes go to libc, whose searches read a vector at a time.
    const size_t diff = haystack_length - needle_length;
    if (is_forward) {
      if (start_index > diff) return haystack_length;
      const void* at =
          needle_length == 1
              ? memchr(haystack + start_index, needle[0],
                       haystack_length - start_index)
              : memmem(haystack + start_index, haystack_length - start_index,
                       needle, needle_length);
      return at == nullptr ? haystack_length
                           : static_cast<const Char*>(at) - haystack;
    }
    if (needle_length == 1) {
      const size_t last = start_index < diff ? start_index : diff;
      const void* at = memrchr(haystack, needle[0], last + 1);
      return at == nullptr ? haystack_length
                           : static_cast<const Char*>(at) - haystack;
    }
  }
  stringsearch::Vector<const Char> v_needle(needle, needle_length,
                                            is_forward);
  stringsearch::Vector<const Char> v_haystack(haystack, haystack_length,
                                              is_forward);
  const size_t diff = haystack_length - needle_length;
  size_t relative_start_index;
  if (is_forward) {
    relative_start_index = start_index;
  } else if (diff < start_index) {
    relative_start_index = 0;
  } else {
    relative_start_index = diff - start_index;
  }
  const size_t pos = stringsearch::SearchString(v_haystack, v_needle,
                                                relative_start_index);
  if (pos == haystack_length) return pos;
  return is_forward ? pos : diff - pos;
}

}  // namespace vorn

#endif  // SRC_STRING_SEARCH_H_
