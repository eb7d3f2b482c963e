#include "histogram.h"

#include <cmath>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "util-inl.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_messaging.h"

namespace vorn {

using v8::BigInt;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Map;
using v8::Number;
using v8::Object;
using v8::Value;

// ---- Histogram --------------------------------------------------------------

std::shared_ptr<Histogram> Histogram::Create(const Options& options) {
  std::unique_ptr<HdrHistogram> hdr =
      HdrHistogram::Create(options.lowest, options.highest, options.figures);
  if (!hdr) return nullptr;
  return std::shared_ptr<Histogram>(new Histogram(std::move(hdr)));
}

bool Histogram::Record(int64_t value) {
  Mutex::ScopedLock lock(mutex_);
  bool recorded = histogram_->RecordValue(value);
  if (recorded)
    count_++;
  else
    exceeds_++;
  return recorded;
}

void Histogram::RecordMany(const double* values, size_t count) {
  Mutex::ScopedLock lock(mutex_);
  size_t taken = histogram_->RecordBatch(values, count);
  count_ += taken;
  exceeds_ += count - taken;
}

uint64_t Histogram::RecordDelta() {
  Mutex::ScopedLock lock(mutex_);
  // Read under the lock, so deltas of different threads never run backwards.
  uint64_t now = uv_hrtime();
  uint64_t delta = 0;
  if (prev_ > 0) {
    CHECK_GE(now, prev_);
    delta = now - prev_;
    if (histogram_->RecordValue(static_cast<int64_t>(delta)))
      count_++;
    else
      exceeds_++;
  }
  prev_ = now;
  return delta;
}

void Histogram::Reset() {
  Mutex::ScopedLock lock(mutex_);
  histogram_->Reset();
  count_ = 0;
  prev_ = 0;
  exceeds_ = 0;
}

int64_t Histogram::Min() {
  Mutex::ScopedLock lock(mutex_);
  return histogram_->Min();
}

int64_t Histogram::Max() {
  Mutex::ScopedLock lock(mutex_);
  return histogram_->Max();
}

double Histogram::Mean() {
  Mutex::ScopedLock lock(mutex_);
  return histogram_->Mean();
}

double Histogram::Stddev() {
  Mutex::ScopedLock lock(mutex_);
  return histogram_->Stddev();
}

int64_t Histogram::Percentile(double percentile) {
  Mutex::ScopedLock lock(mutex_);
  CHECK_GT(percentile, 0);
  CHECK_LE(percentile, 100);
  return histogram_->ValueAtPercentile(percentile);
}

void Histogram::Percentiles(const std::function<void(double, int64_t)>& fn) {
  Mutex::ScopedLock lock(mutex_);
  HdrHistogram::PercentileIterator iter(*histogram_, 1);
  while (iter.Next()) fn(iter.percentile(), iter.value());
}

uint64_t Histogram::Count() {
  Mutex::ScopedLock lock(mutex_);
  return count_;
}

uint64_t Histogram::Exceeds() {
  Mutex::ScopedLock lock(mutex_);
  return exceeds_;
}

uint64_t Histogram::AddLocked(Histogram* other) {
  count_ += other->count_;
  exceeds_ += other->exceeds_;
  if (other->prev_ > prev_) prev_ = other->prev_;
  return static_cast<uint64_t>(histogram_->Add(*other->histogram_));
}

uint64_t Histogram::Add(Histogram* other) {
  if (other == this) {
    Mutex::ScopedLock lock(mutex_);
    return AddLocked(other);
  }
  // A fixed order, so two threads merging each into the other cannot
  // deadlock.
  Histogram* first = this < other ? this : other;
  Histogram* second = this < other ? other : this;
  Mutex::ScopedLock first_lock(first->mutex_);
  Mutex::ScopedLock second_lock(second->mutex_);
  return AddLocked(other);
}

size_t Histogram::GetMemorySize() {
  Mutex::ScopedLock lock(mutex_);
  return histogram_->MemorySize();
}

void Histogram::MemoryInfo(MemoryTracker* tracker) const {
  size_t size;
  {
    Mutex::ScopedLock lock(mutex_);
    size = histogram_->MemorySize();
  }
  if (size > 0) tracker->TrackFieldWithSize("histogram", size);
}

// ---- Getters shared by both script handles -----------------------------------

namespace {

template <typename T>
Histogram* HistogramOf(const FunctionCallbackInfo<Value>& args) {
  T* holder = Unwrap<T>(args.Holder());
  return holder == nullptr ? nullptr : holder->histogram().get();
}

template <typename T>
void GetCount(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  args.GetReturnValue().Set(static_cast<double>(h->Count()));
}

template <typename T>
void GetCountBigInt(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  args.GetReturnValue().Set(BigInt::NewFromUnsigned(args.GetIsolate(), h->Count()));
}

template <typename T>
void GetExceeds(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  args.GetReturnValue().Set(static_cast<double>(h->Exceeds()));
}

template <typename T>
void GetExceedsBigInt(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  args.GetReturnValue().Set(
      BigInt::NewFromUnsigned(args.GetIsolate(), h->Exceeds()));
}

template <typename T>
void GetMin(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  args.GetReturnValue().Set(static_cast<double>(h->Min()));
}

template <typename T>
void GetMinBigInt(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  args.GetReturnValue().Set(BigInt::New(args.GetIsolate(), h->Min()));
}

template <typename T>
void GetMax(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  args.GetReturnValue().Set(static_cast<double>(h->Max()));
}

template <typename T>
void GetMaxBigInt(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  args.GetReturnValue().Set(BigInt::New(args.GetIsolate(), h->Max()));
}

template <typename T>
void GetMean(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  args.GetReturnValue().Set(h->Mean());
}

template <typename T>
void GetStddev(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  args.GetReturnValue().Set(h->Stddev());
}

// The script layer validates first; a bad percentile from elsewhere is a
// range error, never an assertion.
bool ReadPercentile(const FunctionCallbackInfo<Value>& args, double* out) {
  if (!args[0]->IsNumber()) {
    THROW_ERR_INVALID_ARG_TYPE(args.GetIsolate(),
                               "The \"percentile\" argument must be a number");
    return false;
  }
  double p = args[0].As<Number>()->Value();
  if (!(p > 0 && p <= 100)) {
    THROW_ERR_OUT_OF_RANGE(args.GetIsolate(),
                           "The \"percentile\" argument is out of range");
    return false;
  }
  *out = p;
  return true;
}

template <typename T>
void GetPercentile(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  double p;
  if (!ReadPercentile(args, &p)) return;
  args.GetReturnValue().Set(static_cast<double>(h->Percentile(p)));
}

template <typename T>
void GetPercentileBigInt(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  double p;
  if (!ReadPercentile(args, &p)) return;
  args.GetReturnValue().Set(BigInt::New(args.GetIsolate(), h->Percentile(p)));
}

template <typename T, bool kBigInt>
void FillPercentiles(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  if (!args[0]->IsMap()) {
    THROW_ERR_INVALID_ARG_TYPE(args.GetIsolate(),
                               "The \"map\" argument must be a Map");
    return;
  }
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  Local<Map> map = args[0].As<Map>();
  // Map::Set runs no script, so filling under the histogram's lock is safe.
  bool failed = false;
  h->Percentiles([&](double percentile, int64_t value) {
    if (failed) return;
    Local<Value> v = kBigInt ? Local<Value>(BigInt::New(isolate, value))
                             : Local<Value>(Number::New(
                                   isolate, static_cast<double>(value)));
    failed = map->Set(context, Number::New(isolate, percentile), v).IsEmpty();
  });
}

template <typename T>
void DoReset(const FunctionCallbackInfo<Value>& args) {
  Histogram* h = HistogramOf<T>(args);
  if (h == nullptr) return;
  h->Reset();
}

template <typename T>
void InstallGetters(Isolate* isolate, Local<FunctionTemplate> tmpl) {
  SetProtoMethodNoSideEffect(isolate, tmpl, "count", GetCount<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "countBigInt", GetCountBigInt<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "exceeds", GetExceeds<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "exceedsBigInt",
                             GetExceedsBigInt<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "min", GetMin<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "minBigInt", GetMinBigInt<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "max", GetMax<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "maxBigInt", GetMaxBigInt<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "mean", GetMean<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "stddev", GetStddev<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "percentile", GetPercentile<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "percentileBigInt",
                             GetPercentileBigInt<T>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "percentiles",
                             FillPercentiles<T, false>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "percentilesBigInt",
                             FillPercentiles<T, true>);
  SetProtoMethod(isolate, tmpl, "reset", DoReset<T>);
}

template <typename T>
void RegisterGetters(ExternalReferenceRegistry* registry) {
  registry->Register(GetCount<T>);
  registry->Register(GetCountBigInt<T>);
  registry->Register(GetExceeds<T>);
  registry->Register(GetExceedsBigInt<T>);
  registry->Register(GetMin<T>);
  registry->Register(GetMinBigInt<T>);
  registry->Register(GetMax<T>);
  registry->Register(GetMaxBigInt<T>);
  registry->Register(GetMean<T>);
  registry->Register(GetStddev<T>);
  registry->Register(GetPercentile<T>);
  registry->Register(GetPercentileBigInt<T>);
  registry->Register(FillPercentiles<T, false>);
  registry->Register(FillPercentiles<T, true>);
  registry->Register(DoReset<T>);
}

// A Number or BigInt argument as a signed 64-bit value; false when it does
// not fit (NaN, beyond 64 bits, or a lossy BigInt).
bool ToInt64(Local<Value> value, int64_t* out) {
  if (value->IsBigInt()) {
    bool lossless;
    *out = value.As<BigInt>()->Int64Value(&lossless);
    return lossless;
  }
  double d = value.As<Number>()->Value();
  // 2^63 itself does not fit; -2^63 does.
  if (std::isnan(d) || d >= 9223372036854775808.0 ||
      d < -9223372036854775808.0) {
    return false;
  }
  *out = static_cast<int64_t>(d);
  return true;
}

}  // namespace

// ---- HistogramBase ------------------------------------------------------------

HistogramBase::HistogramBase(Environment* env, Local<Object> wrap,
                             std::shared_ptr<Histogram> histogram)
    : BaseObject(env, wrap), HistogramImpl(std::move(histogram)) {
  MakeWeak();
}

void HistogramBase::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("histogram", histogram_);
}

Local<FunctionTemplate> HistogramBase::GetConstructorTemplate(
    Environment* env) {
  Local<FunctionTemplate> tmpl = env->histogram_ctor_template();
  if (!tmpl.IsEmpty()) return tmpl;
  Isolate* isolate = env->isolate();
  tmpl = NewFunctionTemplate(isolate, New);
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  tmpl->Inherit(BaseObject::GetConstructorTemplate(env));
  tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "Histogram"));
  InstallGetters<HistogramBase>(isolate, tmpl);
  SetProtoMethod(isolate, tmpl, "record", Record);
  SetProtoMethod(isolate, tmpl, "recordMany", RecordMany);
  SetProtoMethod(isolate, tmpl, "recordDelta", RecordDelta);
  SetProtoMethod(isolate, tmpl, "add", Add);
  env->set_histogram_ctor_template(tmpl);
  return tmpl;
}

bool HistogramBase::HasInstance(Environment* env, Local<Value> value) {
  return GetConstructorTemplate(env)->HasInstance(value);
}

BaseObjectPtr<HistogramBase> HistogramBase::Create(
    Environment* env, std::shared_ptr<Histogram> histogram) {
  Local<Object> obj;
  if (!GetConstructorTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    return BaseObjectPtr<HistogramBase>();
  }
  return MakeBaseObject<HistogramBase>(env, obj, std::move(histogram));
}

// Another hold on the same histogram, for the receiving thread.
class HistogramBase::HistogramTransferData : public worker::TransferData {
 public:
  explicit HistogramTransferData(std::shared_ptr<Histogram> histogram)
      : histogram_(std::move(histogram)) {}

  BaseObjectPtr<BaseObject> Deserialize(
      Environment* env, Local<Context> context,
      std::unique_ptr<worker::TransferData> self) override {
    return HistogramBase::Create(env, std::move(histogram_));
  }

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("histogram", histogram_);
  }
  SET_MEMORY_INFO_NAME(HistogramTransferData)
  SET_SELF_SIZE(HistogramTransferData)

 private:
  std::shared_ptr<Histogram> histogram_;
};

std::unique_ptr<worker::TransferData> HistogramBase::CloneForMessaging()
    const {
  return std::make_unique<HistogramTransferData>(histogram_);
}

void HistogramBase::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(env);
    return;
  }
  Histogram::Options options;
  bool fits = (args[0]->IsNumber() || args[0]->IsBigInt()) &&
              (args[1]->IsNumber() || args[1]->IsBigInt()) &&
              args[2]->IsUint32() && ToInt64(args[0], &options.lowest) &&
              ToInt64(args[1], &options.highest);
  if (fits) options.figures = static_cast<int>(args[2].As<v8::Uint32>()->Value());
  // Layouts that the HDR histogram refuses are the caller's error, not the
  // end of the process.
  std::shared_ptr<Histogram> histogram =
      fits ? Histogram::Create(options) : nullptr;
  if (!histogram) {
    THROW_ERR_OUT_OF_RANGE(env,
                           "The histogram's lowest, highest and figures "
                           "cannot be tracked together");
    return;
  }
  new HistogramBase(env, args.This(), std::move(histogram));
}

void HistogramBase::Record(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  HistogramBase* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.Holder());
  if (!args[0]->IsNumber() && !args[0]->IsBigInt()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The \"val\" argument must be a number");
    return;
  }
  int64_t value;
  if (!ToInt64(args[0], &value) || value < 1) {
    THROW_ERR_OUT_OF_RANGE(env, "value is out of range");
    return;
  }
  self->histogram_->Record(value);
}

// A batch of values the script checked already: positive safe integers.
void HistogramBase::RecordMany(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  HistogramBase* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.Holder());
  if (!args[0]->IsFloat64Array() || !args[1]->IsUint32()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "recordMany takes a Float64Array and a count");
    return;
  }
  Local<v8::Float64Array> array = args[0].As<v8::Float64Array>();
  size_t count = args[1].As<v8::Uint32>()->Value();
  size_t length = array->Length();
  if (count > length) count = length;
  // A copy: the engine may move a small buffer's bytes.
  std::vector<double> copy(count);
  if (count > 0) array->CopyContents(copy.data(), count * sizeof(double));
  for (double v : copy) {
    // Refuse what the script layer would have refused.
    if (!(v >= 1 && v <= 9007199254740991.0)) {
      THROW_ERR_OUT_OF_RANGE(env, "value is out of range");
      return;
    }
  }
  self->histogram_->RecordMany(copy.data(), copy.size());
}

void HistogramBase::RecordDelta(const FunctionCallbackInfo<Value>& args) {
  HistogramBase* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.Holder());
  self->histogram_->RecordDelta();
}

void HistogramBase::Add(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  HistogramBase* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.Holder());
  if (!HasInstance(env, args[0])) {
    THROW_ERR_INVALID_ARG_TYPE(env,
                               "The \"other\" argument must be a Histogram");
    return;
  }
  HistogramBase* other;
  ASSIGN_OR_RETURN_UNWRAP(&other, args[0]);
  uint64_t dropped = self->histogram_->Add(other->histogram_.get());
  args.GetReturnValue().Set(static_cast<double>(dropped));
}

void HistogramBase::Initialize(Environment* env, Local<Object> target) {
  SetConstructorFunction(env->context(), target, "Histogram",
                         GetConstructorTemplate(env),
                         SetConstructorFunctionFlag::NONE);
}

void HistogramBase::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  RegisterGetters<HistogramBase>(registry);
  registry->Register(Record);
  registry->Register(RecordMany);
  registry->Register(RecordDelta);
  registry->Register(Add);
}

// ---- IntervalHistogram --------------------------------------------------------

IntervalHistogram::IntervalHistogram(Environment* env, Local<Object> wrap,
                                     int32_t interval, OnInterval on_interval,
                                     std::shared_ptr<Histogram> histogram)
    : HandleWrap(env, wrap, reinterpret_cast<uv_handle_t*>(&timer_),
                 AsyncWrap::PROVIDER_ELDHISTOGRAM),
      HistogramImpl(std::move(histogram)),
      interval_(interval),
      on_interval_(std::move(on_interval)) {
  MakeWeak();
  CHECK_EQ(uv_timer_init(env->event_loop(), &timer_), 0);
  // Measuring never decides whether the process exits, started or not.
  uv_unref(reinterpret_cast<uv_handle_t*>(&timer_));
}

Local<FunctionTemplate> IntervalHistogram::GetConstructorTemplate(
    Environment* env) {
  Local<FunctionTemplate> tmpl = env->intervalhistogram_constructor_template();
  if (!tmpl.IsEmpty()) return tmpl;
  Isolate* isolate = env->isolate();
  // No constructor: made only by createELDHistogram.
  tmpl = NewFunctionTemplate(isolate, nullptr);
  tmpl->Inherit(HandleWrap::GetConstructorTemplate(env));
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "IntervalHistogram"));
  InstallGetters<IntervalHistogram>(isolate, tmpl);
  SetProtoMethod(isolate, tmpl, "start", Start);
  SetProtoMethod(isolate, tmpl, "stop", Stop);
  env->set_intervalhistogram_constructor_template(tmpl);
  return tmpl;
}

BaseObjectPtr<IntervalHistogram> IntervalHistogram::Create(
    Environment* env, int32_t interval, OnInterval on_interval,
    std::shared_ptr<Histogram> histogram) {
  Local<Object> obj;
  if (!GetConstructorTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    return BaseObjectPtr<IntervalHistogram>();
  }
  return MakeBaseObject<IntervalHistogram>(
      env, obj, interval, std::move(on_interval), std::move(histogram));
}

void IntervalHistogram::TimerCB(uv_timer_t* handle) {
  IntervalHistogram* self = ContainerOf(&IntervalHistogram::timer_, handle);
  self->on_interval_(*self->histogram_);
}

void IntervalHistogram::OnStart(StartFlags flags) {
  if (enabled_ || IsHandleClosing()) return;
  enabled_ = true;
  if (flags == kReset) histogram_->Reset();
  uv_timer_start(&timer_, TimerCB, interval_, interval_);
}

void IntervalHistogram::OnStop() {
  if (!enabled_ || IsHandleClosing()) return;
  enabled_ = false;
  uv_timer_stop(&timer_);
}

void IntervalHistogram::Start(const FunctionCallbackInfo<Value>& args) {
  IntervalHistogram* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.Holder());
  self->OnStart(args[0]->IsTrue() ? kReset : kNone);
}

void IntervalHistogram::Stop(const FunctionCallbackInfo<Value>& args) {
  IntervalHistogram* self;
  ASSIGN_OR_RETURN_UNWRAP(&self, args.Holder());
  self->OnStop();
}

std::unique_ptr<worker::TransferData> IntervalHistogram::CloneForMessaging()
    const {
  return std::make_unique<HistogramBase::HistogramTransferData>(histogram_);
}

void IntervalHistogram::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("histogram", histogram_);
}

void IntervalHistogram::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  RegisterGetters<IntervalHistogram>(registry);
  registry->Register(Start);
  registry->Register(Stop);
}

}  // namespace vorn
