// The HTTP/2 layer's pure parts: packed header text, the counting
// allocator handed to nghttp2, padding, error-code translation and the
// statistics arithmetic.
#include "vorn_http2.h"

#include <gtest/gtest.h>

#include "stream_base-inl.h"

#include <string>
#include <vector>

namespace {

using vorn::UnpackHeaderText;
using vorn::http2::MillisSince;
using vorn::http2::PaddedLength;
using vorn::http2::RunningMean;
using vorn::http2::TranslateNghttp2ErrorCode;

struct Entry {
  uint8_t* name;
  uint8_t* value;
  size_t namelen;
  size_t valuelen;
  uint8_t flags;
};

// The bytes of a literal, its NULs included.
template <size_t N>
std::string Text(const char (&s)[N]) {
  return std::string(s, N - 1);
}

std::string Name(const Entry& e) {
  return std::string(reinterpret_cast<char*>(e.name), e.namelen);
}
std::string Value(const Entry& e) {
  return std::string(reinterpret_cast<char*>(e.value), e.valuelen);
}

TEST(Http2HeaderText, Unpacks) {
  struct Case {
    std::string text;
    size_t count;
    ssize_t result;
    // name, value, flags of each entry when result > 0
    std::vector<std::tuple<std::string, std::string, int>> entries;
  };
  const std::string zero(1, '\0');
  const std::vector<Case> cases = {
      {Text(":status\0" "200\0\0"), 1, 1, {{":status", "200", 0}}},
      {Text(":status\0" "200\0\x01"), 1, 1, {{":status", "200", 1}}},
      {Text("a\0" "1\0\0" "bb\0\0\x01"), 2, 2,
       {{"a", "1", 0}, {"bb", "", 1}}},
      // More entries than counted: one entry the library refuses.
      {Text("a\0" "1\0\0" "b\0" "2\0\0"), 1, 1, {{zero, zero, 0}}},
      // Fewer entries than counted, or an entry cut short: refused.
      {Text("a\0" "1\0\0"), 2, -1, {}},
      {Text("a\0" "1\0"), 1, -1, {}},
      {Text("a\0" "1"), 1, -1, {}},
      {Text("abc"), 1, -1, {}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::vector<Entry> entries(std::max<size_t>(c.count, 1));
    const ssize_t n = UnpackHeaderText<Entry, true>(text.data(), text.size(),
                                                    c.count, entries.data());
    ASSERT_EQ(n, c.result) << c.text;
    for (ssize_t i = 0; i < n; i++) {
      EXPECT_EQ(Name(entries[i]), std::get<0>(c.entries[i]));
      EXPECT_EQ(Value(entries[i]), std::get<1>(c.entries[i]));
      EXPECT_EQ(entries[i].flags, std::get<2>(c.entries[i]));
    }
  }
}

TEST(Http2HeaderText, UnpacksOrigins) {
  std::string one = "https://a.example" + std::string(1, '\0');
  std::vector<Entry> entries(2);
  EXPECT_EQ((UnpackHeaderText<Entry, false>(one.data(), one.size(), 1,
                                            entries.data())),
            1);
  EXPECT_EQ(entries[0].namelen, 17u);

  std::string two = one + "https://b.example" + std::string(1, '\0');
  EXPECT_EQ((UnpackHeaderText<Entry, false>(two.data(), two.size(), 1,
                                            entries.data())),
            1);
  EXPECT_EQ(Name(entries[0]), std::string(1, '\0'));
  EXPECT_EQ((UnpackHeaderText<Entry, false>(two.data(), two.size(), 3,
                                            entries.data())),
            -1);
}

// A stand-in owner for the allocator: the counters a session keeps.
class CountingOwner
    : public vorn::mem::NgLibMemoryManager<CountingOwner, nghttp2_mem> {
 public:
  void CheckAllocatedSize(size_t previous) const {
    ASSERT_GE(allocated, previous);
  }
  void IncreaseAllocatedSize(size_t n) { allocated += n; }
  void DecreaseAllocatedSize(size_t n) { allocated -= n; }
  void ReportExternalMemory(int64_t change) { external += change; }

  uint64_t allocated = 0;
  int64_t external = 0;
};

TEST(Http2Memory, CountsEveryBlock) {
  CountingOwner owner;
  nghttp2_mem mem = owner.MakeAllocator();
  constexpr size_t kHeader = sizeof(size_t);

  EXPECT_EQ(mem.malloc(0, mem.mem_user_data), nullptr);
  EXPECT_EQ(owner.allocated, 0u);
  EXPECT_EQ(mem.calloc(0, 16, mem.mem_user_data), nullptr);
  EXPECT_EQ(mem.calloc(16, 0, mem.mem_user_data), nullptr);

  void* a = mem.malloc(100, mem.mem_user_data);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(owner.allocated, 100 + kHeader);
  a = mem.realloc(a, 300, mem.mem_user_data);
  EXPECT_EQ(owner.allocated, 300 + kHeader);
  EXPECT_EQ(owner.external, static_cast<int64_t>(300 + kHeader));

  auto* z = static_cast<uint8_t*>(mem.calloc(4, 8, mem.mem_user_data));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 32; i++) EXPECT_EQ(z[i], 0);
  EXPECT_EQ(owner.allocated, 300 + 32 + 2 * kHeader);

  // An untracked block changes no counter when it grows or goes.
  owner.StopTrackingMemory(z);
  EXPECT_EQ(owner.allocated, 300 + kHeader);
  z = static_cast<uint8_t*>(mem.realloc(z, 64, mem.mem_user_data));
  EXPECT_EQ(owner.allocated, 300 + kHeader);
  mem.free(z, mem.mem_user_data);
  EXPECT_EQ(owner.allocated, 300 + kHeader);

  // Realloc to 0 frees the block and its whole account.
  EXPECT_EQ(mem.realloc(a, 0, mem.mem_user_data), nullptr);
  EXPECT_EQ(owner.allocated, 0u);
  EXPECT_EQ(owner.external, 0);
  mem.free(nullptr, mem.mem_user_data);
}

TEST(Http2Padding, Strategies) {
  using vorn::http2::PADDING_STRATEGY_ALIGNED;
  using vorn::http2::PADDING_STRATEGY_MAX;
  using vorn::http2::PADDING_STRATEGY_NONE;
  struct Case {
    vorn::http2::PaddingStrategy strategy;
    size_t length, max, padded;
  } cases[] = {
      {PADDING_STRATEGY_ALIGNED, 7, 1000, 7},
      {PADDING_STRATEGY_ALIGNED, 0, 1000, 7},
      {PADDING_STRATEGY_ALIGNED, 10, 1000, 15},
      {PADDING_STRATEGY_ALIGNED, 100, 1000, 103},
      {PADDING_STRATEGY_ALIGNED, 10, 12, 12},
      {PADDING_STRATEGY_MAX, 10, 256, 256},
      {PADDING_STRATEGY_NONE, 10, 256, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PaddedLength(c.strategy, c.length, c.max), c.padded) << c.length;
}

TEST(Http2Errors, Translation) {
  const std::pair<int, int32_t> cases[] = {
      {NGHTTP2_ERR_REFUSED_STREAM, NGHTTP2_REFUSED_STREAM},
      {NGHTTP2_ERR_HTTP_MESSAGING, NGHTTP2_PROTOCOL_ERROR},
      {NGHTTP2_ERR_HTTP_HEADER, NGHTTP2_PROTOCOL_ERROR},
      {NGHTTP2_ERR_FLOW_CONTROL, NGHTTP2_FLOW_CONTROL_ERROR},
      {NGHTTP2_ERR_HEADER_COMP, NGHTTP2_COMPRESSION_ERROR},
      {NGHTTP2_ERR_FRAME_SIZE_ERROR, NGHTTP2_FRAME_SIZE_ERROR},
      {NGHTTP2_ERR_STREAM_CLOSED, NGHTTP2_STREAM_CLOSED},
      {NGHTTP2_ERR_PROTO, NGHTTP2_PROTOCOL_ERROR},
      {-534, NGHTTP2_INTERNAL_ERROR},
      {0, NGHTTP2_INTERNAL_ERROR},
  };
  for (const auto& [lib, wire] : cases)
    EXPECT_EQ(TranslateNghttp2ErrorCode(lib), wire) << lib;
}

TEST(Http2Statistics, TimesAndMeans) {
  // An event that never happened reads 0, never a wrapped difference.
  EXPECT_EQ(MillisSince(0, 5000000), 0);
  EXPECT_EQ(MillisSince(4000000, 5000000), 0);
  EXPECT_EQ(MillisSince(7000000, 5000000), 2);

  // The average stream duration is the mean of every destroyed stream.
  double mean = 0;
  const double durations[] = {10, 20, 60};
  uint64_t n = 0;
  for (double d : durations) mean = RunningMean(mean, ++n, d);
  EXPECT_DOUBLE_EQ(mean, 30);
}

}  // namespace
