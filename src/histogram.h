// Latency histograms: vorn::Histogram (an HDR histogram under a mutex, shared
// between threads through shared pointers) and the two script handles over
// it, the recordable Histogram of the performance binding and the timer-driven
// IntervalHistogram of the event-loop-delay monitor.
#ifndef SRC_HISTOGRAM_H_
#define SRC_HISTOGRAM_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "base_object.h"
#include "handle_wrap.h"
#include "hdr_histogram.h"
#include "memory_tracker.h"
#include "uv.h"
#include "v8.h"
#include "vorn_mutex.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

class Histogram : public MemoryRetainer {
 public:
  struct Options {
    int64_t lowest = 1;
    int64_t highest = INT64_MAX;
    int figures = 3;
  };

  // Null when the HDR layout refuses the options.
  static std::shared_ptr<Histogram> Create(const Options& options);
  ~Histogram() override = default;

  // True when counted; a value beyond the trackable range counts as exceeding.
  bool Record(int64_t value);
  // Records a batch under one lock; the values are positive safe integers.
  void RecordMany(const double* values, size_t count);
  // Records the nanoseconds since the previous call; the first call after
  // creation or reset only remembers the time and answers 0.
  uint64_t RecordDelta();
  void Reset();

  int64_t Min();
  int64_t Max();
  double Mean();
  double Stddev();
  int64_t Percentile(double percentile);
  // fn(percentile, value) for every step of the percentile walk, under the
  // lock; fn must not run script.
  void Percentiles(const std::function<void(double, int64_t)>& fn);
  uint64_t Count();
  uint64_t Exceeds();

  // Merges `other` into this histogram holding both locks (taken in address
  // order, once when both are the same), so a merge is never torn by a
  // thread recording into either; returns the values that did not fit.
  uint64_t Add(Histogram* other);

  size_t GetMemorySize();

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Histogram)
  SET_SELF_SIZE(Histogram)

 private:
  explicit Histogram(std::unique_ptr<HdrHistogram> hdr)
      : histogram_(std::move(hdr)) {}
  uint64_t AddLocked(Histogram* other);

  std::unique_ptr<HdrHistogram> histogram_;
  uint64_t prev_ = 0;
  uint64_t exceeds_ = 0;
  uint64_t count_ = 0;
  mutable Mutex mutex_;
};

class HistogramImpl {
 public:
  explicit HistogramImpl(std::shared_ptr<Histogram> histogram)
      : histogram_(std::move(histogram)) {}
  const std::shared_ptr<Histogram>& histogram() const { return histogram_; }

 protected:
  std::shared_ptr<Histogram> histogram_;
};

// The binding's Histogram class: made by createHistogram, recorded by scripts.
class HistogramBase : public BaseObject, public HistogramImpl {
 public:
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static bool HasInstance(Environment* env, v8::Local<v8::Value> value);

  static BaseObjectPtr<HistogramBase> Create(
      Environment* env, std::shared_ptr<Histogram> histogram);

  HistogramBase(Environment* env, v8::Local<v8::Object> wrap,
                std::shared_ptr<Histogram> histogram);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(HistogramBase)
  SET_SELF_SIZE(HistogramBase)

  // Clones share the native histogram: what either thread records, both see.
  TransferMode GetTransferMode() const override {
    return TransferMode::kCloneable;
  }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

  class HistogramTransferData;

 private:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Record(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RecordMany(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RecordDelta(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Add(const v8::FunctionCallbackInfo<v8::Value>& args);
};

// A libuv timer that runs an action on the shared histogram at every tick.
class IntervalHistogram : public HandleWrap, public HistogramImpl {
 public:
  using OnInterval = std::function<void(Histogram&)>;
  enum StartFlags { kNone = 0, kReset = 1 };

  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  static BaseObjectPtr<IntervalHistogram> Create(Environment* env,
                                                 int32_t interval,
                                                 OnInterval on_interval,
                                                 std::shared_ptr<Histogram>
                                                     histogram);

  IntervalHistogram(Environment* env, v8::Local<v8::Object> wrap,
                    int32_t interval, OnInterval on_interval,
                    std::shared_ptr<Histogram> histogram);

  void OnStart(StartFlags flags);
  void OnStop();

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(IntervalHistogram)
  SET_SELF_SIZE(IntervalHistogram)

  // Arrives as a plain Histogram handle over the same histogram, without
  // the timer.
  TransferMode GetTransferMode() const override {
    return TransferMode::kCloneable;
  }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

 private:
  static void TimerCB(uv_timer_t* handle);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Stop(const v8::FunctionCallbackInfo<v8::Value>& args);

  bool enabled_ = false;
  int32_t interval_;
  OnInterval on_interval_;
  uv_timer_t timer_;
};

}  // namespace vorn

#endif  // SRC_HISTOGRAM_H_
