#include "vorn_allocator.h"

#include <cstdlib>
#include <cstring>

#include "env.h"
#include "util.h"
#include "vorn_options.h"

namespace vorn {

namespace {
bool ZeroFillAll() {
  // Read once: the option is fixed after start-up.
  static const bool zero_fill_all_buffers =
      per_process::cli_options && per_process::cli_options->zero_fill_buffers;
  return zero_fill_all_buffers;
}
}  // namespace

std::unique_ptr<ArrayBufferAllocator> ArrayBufferAllocator::Create(bool debug) {
  if (debug || (per_process::cli_options &&
                per_process::cli_options->debug_arraybuffer_allocations)) {
    return std::make_unique<DebuggingArrayBufferAllocator>();
  }
  return std::make_unique<VornArrayBufferAllocator>();
}

void* VornArrayBufferAllocator::Allocate(size_t size) {
  void* ret;
  if (zero_fill_field_ || ZeroFillAll())
    ret = calloc(size > 0 ? size : 1, 1);
  else
    ret = malloc(size > 0 ? size : 1);
  if (ret != nullptr) total_mem_usage_.fetch_add(size, std::memory_order_relaxed);
  return ret;
}

void* VornArrayBufferAllocator::AllocateUninitialized(size_t size) {
  void* ret = malloc(size > 0 ? size : 1);
  if (ret != nullptr) total_mem_usage_.fetch_add(size, std::memory_order_relaxed);
  return ret;
}

void* VornArrayBufferAllocator::Reallocate(void* data, size_t old_size,
                                           size_t size) {
  void* ret = realloc(data, size > 0 ? size : 1);
  if (ret == nullptr) return nullptr;
  // New bytes are zero, as from Allocate.
  if (size > old_size)
    memset(static_cast<char*>(ret) + old_size, 0, size - old_size);
  total_mem_usage_.fetch_add(size - old_size, std::memory_order_relaxed);
  return ret;
}

void VornArrayBufferAllocator::Free(void* data, size_t size) {
  total_mem_usage_.fetch_sub(size, std::memory_order_relaxed);
  free(data);
}

DebuggingArrayBufferAllocator::~DebuggingArrayBufferAllocator() {
  CHECK(allocations_.empty());
}

void* DebuggingArrayBufferAllocator::Allocate(size_t size) {
  Mutex::ScopedLock lock(mutex_);
  void* data = VornArrayBufferAllocator::Allocate(size);
  RegisterPointerInternal(data, size);
  return data;
}

void* DebuggingArrayBufferAllocator::AllocateUninitialized(size_t size) {
  Mutex::ScopedLock lock(mutex_);
  void* data = VornArrayBufferAllocator::AllocateUninitialized(size);
  RegisterPointerInternal(data, size);
  return data;
}

void DebuggingArrayBufferAllocator::Free(void* data, size_t size) {
  Mutex::ScopedLock lock(mutex_);
  UnregisterPointerInternal(data, size);
  VornArrayBufferAllocator::Free(data, size);
}

void* DebuggingArrayBufferAllocator::Reallocate(void* data, size_t old_size,
                                                size_t size) {
  Mutex::ScopedLock lock(mutex_);
  void* ret = VornArrayBufferAllocator::Reallocate(data, old_size, size);
  if (ret == nullptr) {
    if (size == 0) UnregisterPointerInternal(data, old_size);
    return nullptr;
  }
  if (data != nullptr) {
    auto it = allocations_.find(data);
    CHECK_NE(it, allocations_.end());
    allocations_.erase(it);
  }
  RegisterPointerInternal(ret, size);
  return ret;
}

void DebuggingArrayBufferAllocator::RegisterPointer(void* data, size_t size) {
  Mutex::ScopedLock lock(mutex_);
  VornArrayBufferAllocator::RegisterPointer(data, size);
  RegisterPointerInternal(data, size);
}

void DebuggingArrayBufferAllocator::UnregisterPointer(void* data, size_t size) {
  Mutex::ScopedLock lock(mutex_);
  VornArrayBufferAllocator::UnregisterPointer(data, size);
  UnregisterPointerInternal(data, size);
}

void DebuggingArrayBufferAllocator::UnregisterPointerInternal(void* data,
                                                              size_t size) {
  if (data == nullptr) return;
  auto it = allocations_.find(data);
  CHECK_NE(it, allocations_.end());
  if (size > 0) {
    // The size given when freeing must be the allocated one.
    CHECK_EQ(it->second, size);
  }
  allocations_.erase(it);
}

void DebuggingArrayBufferAllocator::RegisterPointerInternal(void* data,
                                                            size_t size) {
  if (data == nullptr) return;
  CHECK_EQ(allocations_.count(data), 0);
  allocations_[data] = size;
}

NoZeroFillScope::NoZeroFillScope(IsolateData* isolate_data)
    : allocator_(isolate_data->vorn_allocator()) {
  if (allocator_ != nullptr) *allocator_->zero_fill_field() = 0;
}

NoZeroFillScope::NoZeroFillScope(Environment* env)
    : NoZeroFillScope(env->isolate_data()) {}

NoZeroFillScope::~NoZeroFillScope() {
  if (allocator_ != nullptr) *allocator_->zero_fill_field() = 1;
}

std::unique_ptr<v8::BackingStore> NewUninitializedStore(Environment* env,
                                                        size_t size) {
  NoZeroFillScope no_zero_fill_scope(env);
  return v8::ArrayBuffer::NewBackingStore(env->isolate(), size);
}

}  // namespace vorn
