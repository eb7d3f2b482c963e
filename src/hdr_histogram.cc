#include "hdr_histogram.h"

#include <cmath>
#include <limits>

namespace vorn {

namespace {

int32_t BucketsToCover(int64_t value, int32_t sub_bucket_count,
                       int32_t unit_magnitude) {
  int64_t smallest_untrackable = static_cast<int64_t>(sub_bucket_count)
                                 << unit_magnitude;
  int32_t buckets = 1;
  while (smallest_untrackable <= value) {
    if (smallest_untrackable > INT64_MAX / 2) return buckets + 1;
    smallest_untrackable <<= 1;
    buckets++;
  }
  return buckets;
}

int32_t Log2Floor(int64_t value) { return 63 - __builtin_clzll(value); }

}  // namespace

std::unique_ptr<HdrHistogram> HdrHistogram::Create(int64_t lowest,
                                                   int64_t highest,
                                                   int figures) {
  if (lowest < 1 || figures < 1 || figures > 5) return nullptr;
  if (lowest > INT64_MAX / 2 || lowest * 2 > highest) return nullptr;

  int64_t largest_single_unit = 2;
  for (int i = 0; i < figures; i++) largest_single_unit *= 10;
  int32_t sub_bucket_count_magnitude =
      static_cast<int32_t>(std::ceil(std::log2(largest_single_unit)));
  int32_t half_magnitude =
      (sub_bucket_count_magnitude > 1 ? sub_bucket_count_magnitude : 1) - 1;
  int32_t unit_magnitude = Log2Floor(lowest);
  // Every stored value must fit 63 bits together with its sub-bucket.
  if (unit_magnitude + half_magnitude > 61) return nullptr;

  std::unique_ptr<HdrHistogram> h(new HdrHistogram());
  h->lowest_discernible_value_ = lowest;
  h->highest_trackable_value_ = highest;
  h->significant_figures_ = figures;
  h->unit_magnitude_ = unit_magnitude;
  h->sub_bucket_half_count_magnitude_ = half_magnitude;
  h->sub_bucket_count_ = 1 << (half_magnitude + 1);
  h->sub_bucket_half_count_ = h->sub_bucket_count_ / 2;
  h->sub_bucket_mask_ = static_cast<int64_t>(h->sub_bucket_count_ - 1)
                        << unit_magnitude;
  h->bucket_count_ = BucketsToCover(highest, h->sub_bucket_count_,
                                    unit_magnitude);
  h->counts_.assign(
      static_cast<size_t>(h->bucket_count_ + 1) * h->sub_bucket_half_count_, 0);
  return h;
}

int32_t HdrHistogram::BucketIndex(int64_t value) const {
  // The mask keeps values of bucket 0 in bucket 0.
  int32_t pow2_ceiling = 64 - __builtin_clzll(value | sub_bucket_mask_);
  return pow2_ceiling - unit_magnitude_ - (sub_bucket_half_count_magnitude_ + 1);
}

int32_t HdrHistogram::SubBucketIndex(int64_t value,
                                     int32_t bucket_index) const {
  return static_cast<int32_t>(value >> (bucket_index + unit_magnitude_));
}

int32_t HdrHistogram::CountsIndex(int32_t bucket_index,
                                  int32_t sub_bucket_index) const {
  int32_t bucket_base = (bucket_index + 1) << sub_bucket_half_count_magnitude_;
  return bucket_base + (sub_bucket_index - sub_bucket_half_count_);
}

int32_t HdrHistogram::CountsIndexFor(int64_t value) const {
  int32_t bucket_index = BucketIndex(value);
  return CountsIndex(bucket_index, SubBucketIndex(value, bucket_index));
}

int64_t HdrHistogram::ValueFromIndex(int32_t bucket_index,
                                     int32_t sub_bucket_index) const {
  return static_cast<int64_t>(sub_bucket_index)
         << (bucket_index + unit_magnitude_);
}

int64_t HdrHistogram::ValueAtIndex(int32_t index) const {
  int32_t bucket_index = (index >> sub_bucket_half_count_magnitude_) - 1;
  int32_t sub_bucket_index =
      (index & (sub_bucket_half_count_ - 1)) + sub_bucket_half_count_;
  if (bucket_index < 0) {
    sub_bucket_index -= sub_bucket_half_count_;
    bucket_index = 0;
  }
  return ValueFromIndex(bucket_index, sub_bucket_index);
}

int64_t HdrHistogram::SizeOfEquivalentValueRange(int64_t value) const {
  int32_t bucket_index = BucketIndex(value);
  int32_t sub_bucket_index = SubBucketIndex(value, bucket_index);
  int32_t adjusted =
      sub_bucket_index >= sub_bucket_count_ ? bucket_index + 1 : bucket_index;
  return INT64_C(1) << (unit_magnitude_ + adjusted);
}

int64_t HdrHistogram::LowestEquivalentValue(int64_t value) const {
  int32_t bucket_index = BucketIndex(value);
  return ValueFromIndex(bucket_index, SubBucketIndex(value, bucket_index));
}

int64_t HdrHistogram::HighestEquivalentValue(int64_t value) const {
  return LowestEquivalentValue(value) + SizeOfEquivalentValueRange(value) - 1;
}

int64_t HdrHistogram::MedianEquivalentValue(int64_t value) const {
  return LowestEquivalentValue(value) + (SizeOfEquivalentValueRange(value) >> 1);
}

bool HdrHistogram::RecordValues(int64_t value, int64_t count) {
  if (value < 0) return false;
  int32_t index = CountsIndexFor(value);
  if (index < 0 || static_cast<size_t>(index) >= counts_.size()) return false;
  counts_[index] += count;
  total_count_ += count;
  if (value != 0 && value < min_value_) min_value_ = value;
  if (value > max_value_) max_value_ = value;
  return true;
}

size_t HdrHistogram::RecordBatch(const double* values, size_t n) {
  int64_t* counts = counts_.data();
  const size_t counts_len = counts_.size();
  int64_t min_value = min_value_;
  int64_t max_value = max_value_;
  size_t taken = 0;
  for (size_t i = 0; i < n; i++) {
    int64_t value = static_cast<int64_t>(values[i]);
    if (value < 0) continue;
    int32_t index = CountsIndexFor(value);
    if (index < 0 || static_cast<size_t>(index) >= counts_len) continue;
    counts[index]++;
    taken++;
    if (value != 0 && value < min_value) min_value = value;
    if (value > max_value) max_value = value;
  }
  total_count_ += static_cast<int64_t>(taken);
  min_value_ = min_value;
  max_value_ = max_value;
  return taken;
}

void HdrHistogram::Reset() {
  std::fill(counts_.begin(), counts_.end(), 0);
  total_count_ = 0;
  min_value_ = INT64_MAX;
  max_value_ = 0;
}

int64_t HdrHistogram::Min() const {
  if (counts_[0] > 0) return 0;
  if (min_value_ == INT64_MAX) return INT64_MAX;
  return LowestEquivalentValue(min_value_);
}

int64_t HdrHistogram::Max() const {
  if (max_value_ == 0) return 0;
  return HighestEquivalentValue(max_value_);
}

double HdrHistogram::Mean() const {
  // Doubles: the sum of a long run of large values would overflow 64 bits.
  double total = 0;
  for (size_t i = 0; i < counts_.size(); i++) {
    if (counts_[i] == 0) continue;
    total += static_cast<double>(counts_[i]) *
             static_cast<double>(
                 MedianEquivalentValue(ValueAtIndex(static_cast<int32_t>(i))));
  }
  return total / static_cast<double>(total_count_);
}

double HdrHistogram::Stddev() const {
  double mean = Mean();
  double deviation_total = 0;
  for (size_t i = 0; i < counts_.size(); i++) {
    if (counts_[i] == 0) continue;
    double dev = static_cast<double>(MedianEquivalentValue(
                     ValueAtIndex(static_cast<int32_t>(i)))) - mean;
    deviation_total += dev * dev * static_cast<double>(counts_[i]);
  }
  return std::sqrt(deviation_total / static_cast<double>(total_count_));
}

int64_t HdrHistogram::ValueAtPercentile(double percentile) const {
  double requested = percentile < 100.0 ? percentile : 100.0;
  int64_t count_at_percentile = static_cast<int64_t>(
      (requested / 100) * static_cast<double>(total_count_) + 0.5);
  if (count_at_percentile < 1) count_at_percentile = 1;
  int64_t total = 0;
  for (size_t i = 0; i < counts_.size(); i++) {
    total += counts_[i];
    if (total >= count_at_percentile) {
      int64_t value = ValueAtIndex(static_cast<int32_t>(i));
      return percentile == 0.0 ? LowestEquivalentValue(value)
                               : HighestEquivalentValue(value);
    }
  }
  return 0;
}

int64_t HdrHistogram::Add(const HdrHistogram& from) {
  // A copy of the counts, so that adding a histogram to itself reads what
  // it held before.
  const std::vector<int64_t> counts = from.counts_;
  int64_t dropped = 0;
  for (size_t i = 0; i < counts.size(); i++) {
    if (counts[i] == 0) continue;
    int64_t value = from.ValueAtIndex(static_cast<int32_t>(i));
    if (!RecordValues(value, counts[i])) dropped += counts[i];
  }
  return dropped;
}

size_t HdrHistogram::MemorySize() const {
  return sizeof(*this) + counts_.size() * sizeof(int64_t);
}

HdrHistogram::PercentileIterator::PercentileIterator(
    const HdrHistogram& h, int32_t ticks_per_half_distance)
    : h_(h),
      ticks_per_half_distance_(ticks_per_half_distance),
      total_count_(h.total_count_) {}

bool HdrHistogram::PercentileIterator::MoveNext() {
  if (!HasNext() ||
      static_cast<size_t>(counts_index_ + 1) >= h_.counts_.size()) {
    return false;
  }
  counts_index_++;
  count_ = h_.counts_[counts_index_];
  cumulative_count_ += count_;
  value_ = h_.ValueAtIndex(counts_index_);
  return true;
}

bool HdrHistogram::PercentileIterator::Next() {
  if (!HasNext()) {
    if (seen_last_value_) return false;
    seen_last_value_ = true;
    percentile_ = 100.0;
    return true;
  }
  if (counts_index_ == -1 && !MoveNext()) return false;
  do {
    double current = 100.0 * static_cast<double>(cumulative_count_) /
                     static_cast<double>(total_count_);
    if (count_ != 0 && percentile_to_iterate_to_ <= current) {
      percentile_ = percentile_to_iterate_to_;
      if (percentile_ >= 100.0) {
        // Reported once; the end of the walk reports it again.
        percentile_to_iterate_to_ = std::numeric_limits<double>::infinity();
        return true;
      }
      int64_t exponent =
          static_cast<int64_t>(std::log2(100.0 / (100.0 - percentile_))) + 1;
      double ticks = static_cast<double>(ticks_per_half_distance_) *
                     std::ldexp(1.0, static_cast<int>(exponent));
      double next = percentile_ + 100.0 / ticks;
      // Rounding may land on 100 (or past it) once the steps are tiny.
      percentile_to_iterate_to_ = next < 100.0 ? next : 100.0;
      return true;
    }
  } while (MoveNext());
  return true;
}

}  // namespace vorn
