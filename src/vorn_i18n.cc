#include "vorn_i18n.h"

#include <unicode/uidna.h>

#include <climits>

#include "util-inl.h"

namespace vorn {
namespace i18n {

namespace {

constexpr uint32_t kIgnoredHyphenErrors = UIDNA_ERROR_LEADING_HYPHEN |
                                          UIDNA_ERROR_TRAILING_HYPHEN |
                                          UIDNA_ERROR_HYPHEN_3_4;
constexpr uint32_t kIgnoredLengthErrors = UIDNA_ERROR_EMPTY_LABEL |
                                          UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

using IdnaConvert = int32_t (*)(const UIDNA*, const char*, int32_t, char*,
                                int32_t, UIDNAInfo*, UErrorCode*);

// Runs one UTS #46 conversion into `buf`, growing it once when ICU asks for
// more room. Returns ICU's label errors through `errors`.
int32_t Convert(MaybeStackBuffer<char>* buf, const char* input, size_t length,
                uint32_t options, IdnaConvert convert, uint32_t* errors) {
  buf->SetLength(0);
  // ICU takes 32-bit lengths; a longer name is never a valid domain.
  if (length > static_cast<size_t>(INT32_MAX)) return -1;
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* uidna = uidna_openUTS46(options, &status);
  if (U_FAILURE(status)) return -1;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t len =
      convert(uidna, input, static_cast<int32_t>(length), **buf,
              static_cast<int32_t>(buf->capacity()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    buf->AllocateSufficientStorage(len);
    info = UIDNA_INFO_INITIALIZER;
    len = convert(uidna, input, static_cast<int32_t>(length), **buf,
                  static_cast<int32_t>(buf->capacity()), &info, &status);
  }
  uidna_close(uidna);
  if (U_FAILURE(status)) {
    buf->SetLength(0);
    return -1;
  }
  *errors = info.errors;
  buf->SetLength(len);
  return len;
}

}  // namespace

int32_t ToASCII(MaybeStackBuffer<char>* buf, const char* input, size_t length,
                idna_mode mode) {
  uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                     UIDNA_NONTRANSITIONAL_TO_ASCII;
  if (mode == idna_mode::kStrict) options |= UIDNA_USE_STD3_RULES;
  uint32_t errors = 0;
  int32_t len =
      Convert(buf, input, length, options, uidna_nameToASCII_UTF8, &errors);
  if (len < 0) return -1;
  errors &= ~kIgnoredHyphenErrors;
  if (mode != idna_mode::kStrict) errors &= ~kIgnoredLengthErrors;
  if (mode != idna_mode::kLenient && errors != 0) {
    buf->SetLength(0);
    return -1;
  }
  return len;
}

int32_t ToUnicode(MaybeStackBuffer<char>* buf, const char* input,
                  size_t length) {
  uint32_t errors = 0;
  return Convert(buf, input, length, UIDNA_NONTRANSITIONAL_TO_UNICODE,
                 uidna_nameToUnicodeUTF8, &errors);
}

}  // namespace i18n
}  // namespace vorn
