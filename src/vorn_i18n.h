#ifndef SRC_VORN_I18N_H_
#define SRC_VORN_I18N_H_

#include <cstddef>
#include <cstdint>

#include "util.h"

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

}  // namespace i18n
}  // namespace vorn

#endif  // SRC_VORN_I18N_H_
