// The runtime's array-buffer allocator, whose zero-fill switch the Buffer
// code shares with scripts.
#ifndef SRC_VORN_ALLOCATOR_H_
#define SRC_VORN_ALLOCATOR_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "vorn.h"
#include "vorn_mutex.h"

namespace vorn {

class Environment;

class VornArrayBufferAllocator : public ArrayBufferAllocator {
 public:
  // Non-zero: Allocate() zero-fills. Scripts hold its four bytes.
  inline uint32_t* zero_fill_field() { return &zero_fill_field_; }

  void* Allocate(size_t size) override;
  void* AllocateUninitialized(size_t size) override;
  void Free(void* data, size_t size) override;
  void* Reallocate(void* data, size_t old_size, size_t size) override;
  virtual void RegisterPointer(void* data, size_t size) {
    total_mem_usage_.fetch_add(size, std::memory_order_relaxed);
  }
  virtual void UnregisterPointer(void* data, size_t size) {
    total_mem_usage_.fetch_sub(size, std::memory_order_relaxed);
  }

  // Bytes allocated and not yet freed.
  uint64_t total_mem_usage() const {
    return total_mem_usage_.load(std::memory_order_relaxed);
  }

  VornArrayBufferAllocator* GetImpl() final { return this; }

 private:
  uint32_t zero_fill_field_ = 1;
  std::atomic<uint64_t> total_mem_usage_{0};
};

// Checks that every free and reallocation matches a live allocation.
class DebuggingArrayBufferAllocator final : public VornArrayBufferAllocator {
 public:
  ~DebuggingArrayBufferAllocator() override;
  void* Allocate(size_t size) override;
  void* AllocateUninitialized(size_t size) override;
  void Free(void* data, size_t size) override;
  void* Reallocate(void* data, size_t old_size, size_t size) override;
  void RegisterPointer(void* data, size_t size) override;
  void UnregisterPointer(void* data, size_t size) override;

 private:
  void RegisterPointerInternal(void* data, size_t size);
  void UnregisterPointerInternal(void* data, size_t size);
  Mutex mutex_;
  std::unordered_map<void*, size_t> allocations_;
};

// While it lives, backing stores of the environment's isolate are not
// zero-filled.
class NoZeroFillScope {
 public:
  explicit NoZeroFillScope(IsolateData* isolate_data);
  explicit NoZeroFillScope(Environment* env);
  ~NoZeroFillScope();
  NoZeroFillScope(const NoZeroFillScope&) = delete;
  NoZeroFillScope& operator=(const NoZeroFillScope&) = delete;

 private:
  VornArrayBufferAllocator* allocator_;
};

// A backing store of `size` bytes that are not zero-filled, for memory the
// caller writes whole before any script can see it.
std::unique_ptr<v8::BackingStore> NewUninitializedStore(Environment* env,
                                                        size_t size);

}  // namespace vorn

#endif  // SRC_VORN_ALLOCATOR_H_
