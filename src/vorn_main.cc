#include "vorn.h"

#if defined(__SANITIZE_ADDRESS__)
// In sanitizer builds an allocation too large to meet fails as it does with
// the system allocator (the runtime then reports ENOMEM or a RangeError)
// instead of ending the process.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

int main(int argc, char** argv) { return vorn::Start(argc, argv); }
