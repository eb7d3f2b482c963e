#include "vorn_block_pool.h"

#include <sys/mman.h>

#include <algorithm>

#include "util.h"

namespace vorn {

BlockPool::BlockPool(size_t block_size, size_t blocks_per_region,
                     size_t kept_free_regions, size_t kept_idle_regions)
    : block_size_(block_size),
      blocks_per_region_(blocks_per_region),
      region_size_(block_size * blocks_per_region),
      kept_free_regions_(kept_free_regions),
      kept_idle_regions_(kept_idle_regions) {
  CHECK_GT(block_size, 0);
  CHECK_GT(blocks_per_region, 0);
  CHECK_EQ(region_size_ & (region_size_ - 1), 0);
}

BlockPool::~BlockPool() {
  for (const auto& region : regions_) {
    munmap(reinterpret_cast<void*>(region.first), region_size_);
  }
}

bool BlockPool::MapRegion() {
  // Twice the size, then the unaligned ends cut off: huge pages need the
  // region aligned to their size.
  size_t span = region_size_ * 2;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t region = (start + region_size_ - 1) & ~(region_size_ - 1);
  if (region > start) munmap(mapped, region - start);
  uintptr_t end = start + span;
  if (end > region + region_size_) {
    munmap(reinterpret_cast<void*>(region + region_size_),
           end - region - region_size_);
  }
#ifdef MADV_HUGEPAGE
  // Refused where the kernel has no huge pages; the blocks work the same.
  madvise(reinterpret_cast<void*>(region), region_size_, MADV_HUGEPAGE);
#endif
  regions_.emplace(region, 0);
  free_regions_++;
  // Pushed last to first, so that blocks are taken in address order.
  for (size_t i = blocks_per_region_; i-- > 0;) {
    free_.push_back(reinterpret_cast<char*>(region) + i * block_size_);
  }
  return true;
}

void BlockPool::UnmapRegion(uintptr_t region) {
  free_.erase(std::remove_if(free_.begin(), free_.end(),
                             [&](char* block) {
                               return RegionOf(block) == region;
                             }),
              free_.end());
  regions_.erase(region);
  free_regions_--;
  munmap(reinterpret_cast<void*>(region), region_size_);
}

void* BlockPool::Take() {
  Mutex::ScopedLock lock(mutex_);
  if (free_.empty() && !MapRegion()) return nullptr;
  char* block = free_.back();
  free_.pop_back();
  size_t& taken = regions_[RegionOf(block)];
  if (taken++ == 0) free_regions_--;
  taken_++;
  return block;
}

void BlockPool::Give(void* block) {
  Mutex::ScopedLock lock(mutex_);
  uintptr_t region = RegionOf(block);
  auto it = regions_.find(region);
  CHECK(it != regions_.end());
  CHECK_GT(it->second, 0);
  free_.push_back(static_cast<char*>(block));
  taken_--;
  if (--it->second != 0) return;
  if (++free_regions_ > kept_free_regions_) UnmapRegion(region);
  // Nothing taken: the stream that used the regions is over.
  if (taken_ == 0) {
    while (free_regions_ > kept_idle_regions_) {
      UnmapRegion(RegionOf(free_.front()));
    }
  }
}

size_t BlockPool::mapped_regions() const {
  Mutex::ScopedLock lock(mutex_);
  return regions_.size();
}

size_t BlockPool::taken_blocks() const {
  Mutex::ScopedLock lock(mutex_);
  return taken_;
}

BlockPool* BlockPool::ForStreamOutput() {
  // 2 MiB regions, the huge page size. A stream's output is freed by the
  // collections that external memory starts, one per 32 MiB handed out, so
  // 32 MiB of free regions carry a long stream from one to the next; once no
  // block is taken, 4 MiB are kept.
  static BlockPool* pool = new BlockPool(256 * 1024, 8, 16, 2);
  return pool;
}

}  // namespace vorn
