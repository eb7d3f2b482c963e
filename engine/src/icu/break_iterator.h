// ICU's break iterators for Intl.Segmenter. SpiderMonkey carries an ICU of
// its own whose headers shadow the system's, so the system ICU is reached
// only from this directory, built without SpiderMonkey's include path; the
// interface uses no ICU or engine types.
#ifndef ENGINE_SRC_ICU_BREAK_ITERATOR_H_
#define ENGINE_SRC_ICU_BREAK_ITERATOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace v8 {
namespace internal {
namespace icu_break {

enum class Kind { kGrapheme, kWord, kSentence };

class BreakIterator {
 public:
  // Null when ICU has no rules for `kind` (it falls back to the root
  // locale's otherwise).
  static std::unique_ptr<BreakIterator> Open(Kind kind, const char* locale);
  ~BreakIterator();
  BreakIterator(const BreakIterator&) = delete;
  BreakIterator& operator=(const BreakIterator&) = delete;

  // A copy reading `text`, which must outlive it; null on failure.
  std::unique_ptr<BreakIterator> CloneFor(const char16_t* text,
                                          int32_t length) const;

  // The first boundary after `offset`, or -1 past the last.
  int32_t Following(int32_t offset);
  // The last boundary before `offset`, or -1.
  int32_t Preceding(int32_t offset);
  // For word iterators: whether the segment ending at the boundary last
  // found is a word (letters, numbers, ideographs), not spaces or punctuation.
  bool LastSegmentIsWordLike();

 private:
  explicit BreakIterator(void* iterator) : iterator_(iterator) {}
  void* iterator_;
};

// The locales ICU has break rules for, as BCP 47 tags ("en-US").
std::vector<std::string> AvailableLocaleTags();
// A POSIX or ICU locale name ("de_DE") as a BCP 47 tag, or "".
std::string ToLanguageTag(const char* name);

}  // namespace icu_break
}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_ICU_BREAK_ITERATOR_H_
