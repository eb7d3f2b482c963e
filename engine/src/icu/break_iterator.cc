#include "break_iterator.h"

#include <unicode/ubrk.h>
#include <unicode/uloc.h>

namespace v8 {
namespace internal {
namespace icu_break {

namespace {

UBreakIterator* Raw(void* p) { return static_cast<UBreakIterator*>(p); }

}  // namespace

std::unique_ptr<BreakIterator> BreakIterator::Open(Kind kind,
                                                   const char* locale) {
  UBreakIteratorType type = kind == Kind::kGrapheme ? UBRK_CHARACTER
                            : kind == Kind::kWord   ? UBRK_WORD
                                                    : UBRK_SENTENCE;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* iterator = ubrk_open(type, locale, nullptr, 0, &status);
  if (U_FAILURE(status)) {
    if (iterator != nullptr) ubrk_close(iterator);
    return nullptr;
  }
  return std::unique_ptr<BreakIterator>(new BreakIterator(iterator));
}

BreakIterator::~BreakIterator() { ubrk_close(Raw(iterator_)); }

std::unique_ptr<BreakIterator> BreakIterator::CloneFor(const char16_t* text,
                                                       int32_t length) const {
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* clone = ubrk_clone(Raw(iterator_), &status);
  if (U_FAILURE(status)) return nullptr;
  std::unique_ptr<BreakIterator> out(new BreakIterator(clone));
  ubrk_setText(clone, reinterpret_cast<const UChar*>(text), length, &status);
  if (U_FAILURE(status)) return nullptr;
  return out;
}

int32_t BreakIterator::Following(int32_t offset) {
  int32_t next = ubrk_following(Raw(iterator_), offset);
  return next == UBRK_DONE ? -1 : next;
}

int32_t BreakIterator::Preceding(int32_t offset) {
  int32_t previous = ubrk_preceding(Raw(iterator_), offset);
  return previous == UBRK_DONE ? -1 : previous;
}

bool BreakIterator::LastSegmentIsWordLike() {
  // Statuses below UBRK_WORD_NONE_LIMIT mark spaces and punctuation.
  return ubrk_getRuleStatus(Raw(iterator_)) >= UBRK_WORD_NONE_LIMIT;
}

std::vector<std::string> AvailableLocaleTags() {
  std::vector<std::string> out;
  int32_t count = ubrk_countAvailable();
  for (int32_t i = 0; i < count; i++) {
    std::string tag = ToLanguageTag(ubrk_getAvailable(i));
    if (!tag.empty()) out.push_back(tag);
  }
  return out;
}

std::string ToLanguageTag(const char* name) {
  char tag[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uloc_toLanguageTag(name, tag, sizeof tag, /*strict=*/false, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING ||
      length <= 0) {
    return "";
  }
  return std::string(tag, length);
}

}  // namespace icu_break
}  // namespace internal
}  // namespace v8
