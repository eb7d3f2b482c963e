// The pool of fixed-size output blocks: alignment, reuse, and how much free
// memory it keeps mapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "vorn_block_pool.h"

namespace {

using vorn::BlockPool;

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kPerRegion = 4;
constexpr size_t kRegion = kBlock * kPerRegion;

std::vector<void*> TakeAll(BlockPool* pool, size_t n) {
  std::vector<void*> blocks;
  for (size_t i = 0; i < n; i++) {
    void* block = pool->Take();
    EXPECT_NE(block, nullptr);
    blocks.push_back(block);
  }
  return blocks;
}

TEST(BlockPoolTest, BlocksAreDistinctWritableAndInAlignedRegions) {
  BlockPool pool(kBlock, kPerRegion, 8, 8);
  std::vector<void*> blocks = TakeAll(&pool, 10);
  std::set<uintptr_t> starts;
  std::set<uintptr_t> regions;
  for (void* block : blocks) {
    uintptr_t at = reinterpret_cast<uintptr_t>(block);
    EXPECT_EQ(at % kBlock, 0u);
    starts.insert(at);
    regions.insert(at & ~(kRegion - 1));
    memset(block, 0xab, kBlock);
  }
  EXPECT_EQ(starts.size(), 10u);
  EXPECT_EQ(regions.size(), 3u);
  EXPECT_EQ(pool.mapped_regions(), 3u);
  EXPECT_EQ(pool.taken_blocks(), 10u);
  for (void* block : blocks) pool.Give(block);
  EXPECT_EQ(pool.taken_blocks(), 0u);
}

TEST(BlockPoolTest, LastGivenBackIsTakenFirst) {
  BlockPool pool(kBlock, kPerRegion, 8, 8);
  std::vector<void*> blocks = TakeAll(&pool, 3);
  pool.Give(blocks[0]);
  pool.Give(blocks[2]);
  EXPECT_EQ(pool.Take(), blocks[2]);
  EXPECT_EQ(pool.Take(), blocks[0]);
  EXPECT_EQ(pool.mapped_regions(), 1u);
}

// While some block is still taken (a stream runs), free regions up to the
// first limit stay mapped; once none is, the second limit applies.
TEST(BlockPoolTest, FreeRegionsKeptUpToTheLimits) {
  struct Case {
    size_t kept_free, kept_idle, regions_used;
    size_t mapped_while_one_taken, mapped_when_idle;
  } cases[] = {
      {2, 1, 6, 3, 1},  // the region still in use and two free ones
      {8, 1, 6, 6, 1},
      {8, 0, 6, 6, 0},
      {0, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kept_free << "/" << c.kept_idle
                                    << " over " << c.regions_used);
    BlockPool pool(kBlock, kPerRegion, c.kept_free, c.kept_idle);
    std::vector<void*> blocks = TakeAll(&pool, c.regions_used * kPerRegion);
    EXPECT_EQ(pool.mapped_regions(), c.regions_used);
    void* last = blocks.back();
    blocks.pop_back();
    for (void* block : blocks) pool.Give(block);
    EXPECT_EQ(pool.mapped_regions(), c.mapped_while_one_taken);
    pool.Give(last);
    EXPECT_EQ(pool.mapped_regions(), c.mapped_when_idle);
    // What is kept still serves, and what was unmapped is mapped again.
    blocks = TakeAll(&pool, c.regions_used * kPerRegion);
    for (void* block : blocks) memset(block, 1, kBlock);
    EXPECT_EQ(pool.mapped_regions(), c.regions_used);
    for (void* block : blocks) pool.Give(block);
  }
}

// Blocks come back on whatever thread finalizes their buffer.
TEST(BlockPoolTest, TakeAndGiveFromManyThreads) {
  BlockPool pool(kBlock, kPerRegion, 2, 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&pool, t] {
      std::vector<void*> held;
      for (int i = 0; i < 2000; i++) {
        void* block = pool.Take();
        ASSERT_NE(block, nullptr);
        // Each block is ours alone until given back.
        memset(block, t, 64);
        held.push_back(block);
        if (held.size() > static_cast<size_t>(i % 7)) {
          for (void* b : held) {
            ASSERT_EQ(*static_cast<unsigned char*>(b), t);
            pool.Give(b);
          }
          held.clear();
        }
      }
      for (void* b : held) pool.Give(b);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(pool.taken_blocks(), 0u);
  EXPECT_LE(pool.mapped_regions(), 1u);
}

}  // namespace
