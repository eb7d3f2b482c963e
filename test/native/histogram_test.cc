// The HDR histogram against statistics computed exactly from the recorded
// values, its layout limits, and vorn::Histogram's counts and locking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "hdr_histogram.h"
#include "histogram.h"

namespace {

using vorn::HdrHistogram;

// The largest relative error the layout allows for `figures`.
double Precision(int figures) { return std::pow(10.0, -figures); }

struct Table {
  const char* name;
  int64_t lowest;
  int64_t highest;
  int figures;
  int64_t max_value;  // values drawn from [lowest, max_value]
  bool log_uniform;
  int count;
};

const Table kTables[] = {
    {"small uniform, 3 figures", 1, INT64_MAX, 3, 1000, false, 20000},
    {"wide log-uniform, 3 figures", 1, INT64_MAX, 3, INT64_C(1) << 50, true,
     50000},
    {"latencies in ns, 1 figure", 1000, INT64_MAX, 1, 10000000000, true,
     30000},
    {"5 figures", 1, INT64_C(1) << 40, 5, INT64_C(1) << 40, true, 20000},
    {"2 figures, lowest 1024", 1024, INT64_C(1) << 45, 2, INT64_C(1) << 44,
     true, 20000},
};

std::vector<int64_t> Draw(const Table& t, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<int64_t> values;
  values.reserve(t.count);
  for (int i = 0; i < t.count; i++) {
    int64_t v;
    if (t.log_uniform) {
      std::uniform_real_distribution<double> d(std::log2(double(t.lowest)),
                                               std::log2(double(t.max_value)));
      v = static_cast<int64_t>(std::exp2(d(rng)));
    } else {
      std::uniform_int_distribution<int64_t> d(t.lowest, t.max_value);
      v = d(rng);
    }
    values.push_back(std::max(v, t.lowest));
  }
  return values;
}

TEST(HdrHistogram, StatisticsMatchExactValuesWithinThePrecision) {
  for (const Table& t : kTables) {
    SCOPED_TRACE(t.name);
    auto h = HdrHistogram::Create(t.lowest, t.highest, t.figures);
    ASSERT_NE(h, nullptr);
    std::vector<int64_t> values = Draw(t, 42);
    for (int64_t v : values) ASSERT_TRUE(h->RecordValue(v));
    std::sort(values.begin(), values.end());
    const double eps = Precision(t.figures);
    // A value stands for its bucket: within the precision above the
    // exact value, or within one unit of the lowest discernible value.
    auto near = [&](double got, double exact) {
      return std::fabs(got - exact) <= exact * eps + double(t.lowest);
    };

    EXPECT_EQ(h->TotalCount(), t.count);
    EXPECT_TRUE(near(double(h->Min()), double(values.front())));
    EXPECT_LE(h->Min(), values.front());
    EXPECT_TRUE(near(double(h->Max()), double(values.back())));
    EXPECT_GE(h->Max(), values.back());

    for (double p : {0.001, 1.0, 10.0, 25.0, 50.0, 75.0, 90.0, 99.0, 99.9,
                     99.99, 100.0}) {
      SCOPED_TRACE(p);
      int64_t rank = std::max<int64_t>(
          1, static_cast<int64_t>(p / 100 * t.count + 0.5));
      int64_t exact = values[rank - 1];
      int64_t got = h->ValueAtPercentile(p);
      EXPECT_GE(got, exact);
      EXPECT_TRUE(near(double(got), double(exact))) << got << " vs " << exact;
    }

    double mean = 0;
    for (int64_t v : values) mean += double(v);
    mean /= t.count;
    double var = 0;
    for (int64_t v : values) var += (double(v) - mean) * (double(v) - mean);
    double stddev = std::sqrt(var / t.count);
    EXPECT_NEAR(h->Mean(), mean, mean * eps + t.lowest);
    EXPECT_NEAR(h->Stddev(), stddev, (mean + stddev) * eps + t.lowest);
  }
}

TEST(HdrHistogram, ParametersTheLayoutRefuses) {
  struct Case {
    int64_t lowest, highest;
    int figures;
    bool ok;
  } cases[] = {
      {1, 2, 3, true},           {1, INT64_MAX, 5, true},
      {0, 100, 3, false},        {-5, 100, 3, false},
      {10, 19, 3, false},        {10, 20, 3, true},
      {1, 100, 0, false},        {1, 100, 6, false},
      // 2^60 as the unit with 5 figures needs more than 62 bits.
      {INT64_C(1) << 60, INT64_MAX, 5, false},
      {INT64_C(1) << 50, INT64_MAX, 3, true},
      {INT64_MAX, INT64_MAX, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lowest << " " << c.highest << " "
                                    << c.figures);
    EXPECT_EQ(HdrHistogram::Create(c.lowest, c.highest, c.figures) != nullptr,
              c.ok);
  }
}

TEST(HdrHistogram, EmptyAndEdgeValues) {
  auto h = HdrHistogram::Create(1, 10, 3);
  EXPECT_EQ(h->Min(), INT64_MAX);
  EXPECT_EQ(h->Max(), 0);
  EXPECT_TRUE(std::isnan(h->Mean()));
  EXPECT_TRUE(std::isnan(h->Stddev()));
  // The buckets reach beyond the requested highest value.
  EXPECT_TRUE(h->RecordValue(1000));
  EXPECT_FALSE(h->RecordValue(1000000));
  EXPECT_FALSE(h->RecordValue(-1));
  EXPECT_EQ(h->TotalCount(), 1);
  EXPECT_EQ(h->Min(), 1000);
  h->Reset();
  EXPECT_EQ(h->TotalCount(), 0);
  EXPECT_EQ(h->Min(), INT64_MAX);

  // An empty walk reports 100 once, with 0.
  HdrHistogram::PercentileIterator it(*h, 1);
  std::vector<std::pair<double, int64_t>> steps;
  while (it.Next()) steps.emplace_back(it.percentile(), it.value());
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].first, 100.0);
  EXPECT_EQ(steps[0].second, 0);
}

TEST(HdrHistogram, PercentileWalkRisesAndEndsAtTheMaximum) {
  auto h = HdrHistogram::Create(1, INT64_MAX, 3);
  for (int64_t v = 1; v <= 10000; v++) h->RecordValue(v);
  HdrHistogram::PercentileIterator it(*h, 1);
  double last_p = -1;
  int64_t last_v = 0;
  int steps = 0;
  while (it.Next()) {
    EXPECT_GE(it.percentile(), last_p);
    EXPECT_GE(it.value(), last_v);
    last_p = it.percentile();
    last_v = it.value();
    ASSERT_LT(++steps, 1000);
  }
  EXPECT_EQ(last_p, 100.0);
  EXPECT_EQ(h->LowestEquivalentValue(last_v), h->LowestEquivalentValue(10000));
}

TEST(Histogram, RecordCountsAndExceeds) {
  auto h = vorn::Histogram::Create({1, 10, 3});
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->Record(1000));
  EXPECT_FALSE(h->Record(1000000));
  EXPECT_EQ(h->Count(), 1u);
  EXPECT_EQ(h->Exceeds(), 1u);
  EXPECT_EQ(h->RecordDelta(), 0u);  // only remembers the time
  EXPECT_EQ(h->Count(), 1u);
  EXPECT_GT(h->RecordDelta(), 0u);
  h->Reset();
  EXPECT_EQ(h->Count(), 0u);
  EXPECT_EQ(h->Exceeds(), 0u);
  EXPECT_EQ(h->RecordDelta(), 0u);
  EXPECT_EQ(vorn::Histogram::Create({0, 10, 3}), nullptr);
}

TEST(Histogram, AddMergesCountsAndReportsDropped) {
  auto narrow = vorn::Histogram::Create({1, 10, 3});
  auto wide = vorn::Histogram::Create({});
  wide->Record(5);
  wide->Record(1 << 30);
  EXPECT_EQ(narrow->Add(wide.get()), 1u);
  EXPECT_EQ(narrow->Count(), 2u);  // the other's counts, as recorded there
  EXPECT_EQ(narrow->Max(), 5);

  // Adding a histogram to itself doubles it and does not deadlock.
  EXPECT_EQ(wide->Add(wide.get()), 0u);
  EXPECT_EQ(wide->Count(), 4u);
  EXPECT_EQ(wide->Percentile(50), 5);
}

TEST(Histogram, ConcurrentRecordingAndMergingLoseNothing) {
  auto shared = vorn::Histogram::Create({});
  auto sink = vorn::Histogram::Create({});
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 1; i <= kPerThread; i++) shared->Record(i + t);
    });
  }
  // Merges while the workers record; two histograms merged each into the
  // other from two threads do not deadlock (the locks go in a fixed order).
  std::thread merger([&] {
    for (int i = 0; i < 200; i++) {
      auto scratch = vorn::Histogram::Create({});
      scratch->Add(shared.get());
      EXPECT_LE(scratch->Count(), uint64_t(kThreads) * kPerThread);
      sink->Add(scratch.get());
    }
  });
  std::thread reverse([&] {
    for (int i = 0; i < 200; i++) {
      auto scratch = vorn::Histogram::Create({});
      scratch->Add(sink.get());
      sink->Add(scratch.get());
      sink->Reset();
    }
  });
  for (auto& th : threads) th.join();
  merger.join();
  reverse.join();
  EXPECT_EQ(shared->Count(), uint64_t(kThreads) * kPerThread);
  auto copy = vorn::Histogram::Create({});
  copy->Add(shared.get());
  EXPECT_EQ(copy->Count(), uint64_t(kThreads) * kPerThread);
}

}  // namespace
