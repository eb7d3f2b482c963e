// Text services over ICU: IDNA (UTS #46) for the URL parser and the icu
// binding, whole-buffer transcoding, the process-wide ICU set-up.
#ifndef SRC_VORN_I18N_H_
#define SRC_VORN_I18N_H_

#include <unicode/ucnv.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "util.h"
#include "vorn.h"

namespace vorn {
namespace i18n {

enum class idna_mode {
  // UTS #46 processing; hyphen placement and DNS lengths are not errors.
  kDefault = 0,
  // Label errors are ignored; only an ICU failure status fails.
  kLenient = 1,
  // Adds the STD3 ASCII rules and the DNS length limits.
  kStrict = 2,
};

// Both return the output length, or -1 with the buffer's length set to 0.
int32_t ToASCII(MaybeStackBuffer<char>* buf, const char* input, size_t length,
                idna_mode mode = idna_mode::kDefault);
int32_t ToUnicode(MaybeStackBuffer<char>* buf, const char* input,
                  size_t length);

// ICU takes lengths and capacities as int32_t; longer data goes to it in
// pieces of at most this many units.
constexpr size_t kMaxIcuLength = INT32_MAX;

// Converts `length` bytes between two of ASCII, UTF8, UCS2 and LATIN1 into
// `out`. Any other pair gives U_ILLEGAL_ARGUMENT_ERROR, a result longer than
// a Buffer U_BUFFER_OVERFLOW_ERROR. `piece` (at least 4, the longest UTF-8
// character) bounds the lengths each ICU call sees.
UErrorCode Transcode(MaybeStackBuffer<char>* out, const char* source,
                     size_t length, enum encoding from, enum encoding to,
                     size_t piece = kMaxIcuLength);

// Runs a decoder over `length` bytes into `out` (UTF-16 units), starting
// with room for `capacity` units and growing up to `max_units`; `flush` ends
// the stream. Returns ICU's status, U_BUFFER_OVERFLOW_ERROR past the limit.
UErrorCode Decode(UConverter* converter, const char* source, size_t length,
                  bool flush, size_t capacity, size_t max_units,
                  MaybeStackBuffer<UChar>* out, size_t piece = kMaxIcuLength);

// InitializeICUDirectory and SetDefaultTimeZone are in vorn.h.

}  // namespace i18n
}  // namespace vorn

#endif  // SRC_VORN_I18N_H_
