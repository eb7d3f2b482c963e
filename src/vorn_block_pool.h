// Fixed-size blocks carved from large aligned mappings, for output memory
// that streams hand out in quick succession (compression output). A block
// freed by its buffer's finalizer goes back to the pool and is handed out
// again while its pages are still mapped, so a long stream does not fault in
// fresh pages for each block; the mappings ask for huge pages, so the pages
// it does fault in come 2 MiB at a time.
#ifndef SRC_VORN_BLOCK_POOL_H_
#define SRC_VORN_BLOCK_POOL_H_

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vorn_mutex.h"

namespace vorn {

class BlockPool {
 public:
  // Regions of `block_size * blocks_per_region` bytes (a power of two),
  // aligned to their size. Up to `kept_free_regions` regions with no block
  // taken stay mapped for the next blocks, and up to `kept_idle_regions`
  // once no block at all is taken; any more are unmapped.
  BlockPool(size_t block_size, size_t blocks_per_region,
            size_t kept_free_regions, size_t kept_idle_regions);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A block whose bytes are left as they are (a reused block holds what it
  // held), or nullptr when no memory could be mapped. Any thread.
  void* Take();
  // Hands back a block from Take() of this pool. Any thread.
  void Give(void* block);

  size_t block_size() const { return block_size_; }
  size_t mapped_regions() const;
  size_t taken_blocks() const;

  // Compression streams' output blocks: 256 KiB, the output of one trip
  // to the thread pool. Never destroyed, as finalizers may give blocks back
  // until the process ends.
  static BlockPool* ForStreamOutput();

 private:
  uintptr_t RegionOf(const void* block) const {
    return reinterpret_cast<uintptr_t>(block) & ~(region_size_ - 1);
  }
  bool MapRegion();
  void UnmapRegion(uintptr_t region);

  const size_t block_size_;
  const size_t blocks_per_region_;
  const size_t region_size_;
  const size_t kept_free_regions_;
  const size_t kept_idle_regions_;

  mutable Mutex mutex_;
  // Last given back first: its pages are the likeliest to be in cache.
  std::vector<char*> free_;
  // Blocks taken, by region start.
  std::unordered_map<uintptr_t, size_t> regions_;
  size_t free_regions_ = 0;
  size_t taken_ = 0;
};

}  // namespace vorn

#endif  // SRC_VORN_BLOCK_POOL_H_
