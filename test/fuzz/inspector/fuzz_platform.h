// Number text for the streaming parser and writer under fuzzing.
#ifndef TEST_FUZZ_INSPECTOR_FUZZ_PLATFORM_H_
#define TEST_FUZZ_INSPECTOR_FUZZ_PLATFORM_H_

#include <charconv>
#include <cstdlib>
#include <memory>

#include "inspector/protocol/encoding.h"

class FuzzPlatform : public vorn::inspector::protocol::json::Platform {
 public:
  bool StrToD(const char* str, double* result) const override {
    char* end;
    *result = strtod(str, &end);
    return *end == 0;
  }
  std::unique_ptr<char[]> DToStr(double value) const override {
    auto text = std::make_unique<char[]>(32);
    *std::to_chars(text.get(), text.get() + 31, value).ptr = 0;
    return text;
  }
};

[[noreturn]] inline void FuzzFail(const char* what) {
  fprintf(stderr, "%s\n", what);
  abort();
}

#endif  // TEST_FUZZ_INSPECTOR_FUZZ_PLATFORM_H_
