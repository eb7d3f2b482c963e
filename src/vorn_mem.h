// Allocators handed to C libraries that count every block they give out, so
// a session can weigh the library's memory against its own limit and the
// engine's garbage collector sees it as external memory.
#ifndef SRC_VORN_MEM_H_
#define SRC_VORN_MEM_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util-inl.h"

namespace vorn {
namespace mem {

// Every block carries one word in front of it: the size of the whole
// allocation, header included, or 0 once the block has left the account.
//
// `Class` supplies CheckAllocatedSize(previous), IncreaseAllocatedSize(n),
// DecreaseAllocatedSize(n) and ReportExternalMemory(signed difference);
// `AllocatorStruct` is the library's allocator record (user data, malloc,
// free, calloc, realloc in that order, as nghttp2_mem has them).
template <typename Class, typename AllocatorStruct>
class NgLibMemoryManager {
 public:
  static constexpr size_t kHeaderSize = sizeof(size_t);

  // Takes `ptr` out of the account: its memory now belongs to whoever the
  // owner handed it to, and freeing it later changes no counter.
  virtual void StopTrackingMemory(void* ptr) {
    size_t* header = HeaderOf(ptr);
    Class* manager = static_cast<Class*>(this);
    manager->DecreaseAllocatedSize(*header);
    manager->ReportExternalMemory(-static_cast<int64_t>(*header));
    *header = 0;
  }

  AllocatorStruct MakeAllocator() {
    return AllocatorStruct{static_cast<Class*>(this), MallocImpl, FreeImpl,
                           CallocImpl, ReallocImpl};
  }

  static void* ReallocImpl(void* ptr, size_t size, void* user_data) {
    Class* manager = static_cast<Class*>(user_data);
    if (size > 0) size += kHeaderSize;

    char* original = nullptr;
    size_t previous = 0;
    if (ptr != nullptr) {
      original = reinterpret_cast<char*>(HeaderOf(ptr));
      previous = *HeaderOf(ptr);
      if (previous == 0) {
        // Untracked: only the memory itself changes hands.
        if (size == 0) {
          free(original);
          return nullptr;
        }
        char* grown = static_cast<char*>(UncheckedRealloc(original, size));
        if (grown == nullptr) return nullptr;
        *reinterpret_cast<size_t*>(grown) = 0;
        return grown + kHeaderSize;
      }
    }
    manager->CheckAllocatedSize(previous);

    char* mem = nullptr;
    if (size == 0) {
      free(original);
    } else {
      mem = static_cast<char*>(UncheckedRealloc(original, size));
    }

    if (mem != nullptr) {
      const int64_t difference =
          static_cast<int64_t>(size) - static_cast<int64_t>(previous);
      manager->IncreaseAllocatedSize(size - previous);
      manager->ReportExternalMemory(difference);
      *reinterpret_cast<size_t*>(mem) = size;
      return mem + kHeaderSize;
    }
    if (size == 0) {
      manager->DecreaseAllocatedSize(previous);
      manager->ReportExternalMemory(-static_cast<int64_t>(previous));
    }
    // Out of memory: the old block and the account stay as they were.
    return nullptr;
  }

  static void* MallocImpl(size_t size, void* user_data) {
    if (size == 0) return nullptr;
    return ReallocImpl(nullptr, size, user_data);
  }

  static void FreeImpl(void* ptr, void* user_data) {
    if (ptr == nullptr) return;
    CHECK_NULL(ReallocImpl(ptr, 0, user_data));
  }

  static void* CallocImpl(size_t nmemb, size_t size, void* user_data) {
    const size_t real_size = MultiplyWithOverflowCheck(nmemb, size);
    void* mem = MallocImpl(real_size, user_data);
    if (mem != nullptr) memset(mem, 0, real_size);
    return mem;
  }

 protected:
  virtual ~NgLibMemoryManager() = default;

 private:
  static size_t* HeaderOf(void* ptr) {
    return reinterpret_cast<size_t*>(static_cast<char*>(ptr) - kHeaderSize);
  }
};

}  // namespace mem
}  // namespace vorn

#endif  // SRC_VORN_MEM_H_
