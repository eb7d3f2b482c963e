// High dynamic range histogram: counts of integer values in buckets whose
// width grows with the value, so that every value is kept to a fixed number
// of significant decimal figures across the whole trackable range.
//
// Layout: bucket 0 holds `sub_bucket_count` sub-buckets of width
// 2^unit_magnitude; every later bucket covers twice the range of the one
// before with `sub_bucket_count / 2` sub-buckets (its lower half overlaps the
// earlier buckets and is not stored). Not thread-safe: vorn::Histogram holds
// the lock.
#ifndef SRC_HDR_HISTOGRAM_H_
#define SRC_HDR_HISTOGRAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vorn {

class HdrHistogram {
 public:
  // Null when the parameters are refused: lowest below 1, highest below
  // twice lowest, figures outside 1 to 5, or a layout beyond 62 bits.
  static std::unique_ptr<HdrHistogram> Create(int64_t lowest, int64_t highest,
                                              int figures);

  // False (and nothing counted) for a negative value or one beyond the
  // last bucket.
  bool RecordValue(int64_t value) { return RecordValues(value, 1); }
  bool RecordValues(int64_t value, int64_t count);
  // Records each value once; answers how many were taken.
  size_t RecordBatch(const double* values, size_t n);
  void Reset();

  // The empty histogram reports INT64_MAX as its minimum and 0 as its
  // maximum; mean and standard deviation are then NaN.
  int64_t Min() const;
  int64_t Max() const;
  double Mean() const;
  double Stddev() const;
  int64_t ValueAtPercentile(double percentile) const;
  int64_t TotalCount() const { return total_count_; }

  // Records every value of `from` here; returns how many did not fit.
  int64_t Add(const HdrHistogram& from);

  size_t MemorySize() const;

  int64_t LowestEquivalentValue(int64_t value) const;
  int64_t HighestEquivalentValue(int64_t value) const;
  int64_t MedianEquivalentValue(int64_t value) const;
  int64_t SizeOfEquivalentValueRange(int64_t value) const;

  // Walks the percentiles with `ticks_per_half_distance` reports for each
  // halving of the distance to 100; 100 is reported last, also when the
  // histogram is empty.
  class PercentileIterator {
   public:
    PercentileIterator(const HdrHistogram& h, int32_t ticks_per_half_distance);
    bool Next();
    double percentile() const { return percentile_; }
    int64_t value() const { return value_; }

   private:
    bool HasNext() const { return cumulative_count_ < total_count_; }
    bool MoveNext();

    const HdrHistogram& h_;
    int32_t ticks_per_half_distance_;
    int32_t counts_index_ = -1;
    int64_t total_count_;
    int64_t count_ = 0;
    int64_t cumulative_count_ = 0;
    int64_t value_ = 0;
    double percentile_to_iterate_to_ = 0.0;
    double percentile_ = 0.0;
    bool seen_last_value_ = false;
  };

 private:
  HdrHistogram() = default;

  int32_t BucketIndex(int64_t value) const;
  int32_t SubBucketIndex(int64_t value, int32_t bucket_index) const;
  int32_t CountsIndex(int32_t bucket_index, int32_t sub_bucket_index) const;
  int32_t CountsIndexFor(int64_t value) const;
  int64_t ValueFromIndex(int32_t bucket_index, int32_t sub_bucket_index) const;
  int64_t ValueAtIndex(int32_t index) const;

  int64_t lowest_discernible_value_ = 0;
  int64_t highest_trackable_value_ = 0;
  int32_t unit_magnitude_ = 0;
  int32_t significant_figures_ = 0;
  int32_t sub_bucket_half_count_magnitude_ = 0;
  int32_t sub_bucket_half_count_ = 0;
  int64_t sub_bucket_mask_ = 0;
  int32_t sub_bucket_count_ = 0;
  int32_t bucket_count_ = 0;
  int64_t min_value_ = INT64_MAX;
  int64_t max_value_ = 0;
  int64_t total_count_ = 0;
  std::vector<int64_t> counts_;
};

}  // namespace vorn

#endif  // SRC_HDR_HISTOGRAM_H_
