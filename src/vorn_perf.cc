// Binding "performance": the milestones and observer counts, the time
// origin, the loop's idle time, garbage-collection entries and the
// event-loop-delay histogram.
#include "tracing/trace_event.h"
#include "vorn_perf.h"

#include <cstring>

#include "histogram.h"
#include "memory_tracker-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_perf-inl.h"

namespace vorn {
namespace performance {

using v8::Context;
using v8::DontDelete;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::GCCallbackFlags;
using v8::GCType;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::String;
using v8::Uint32;
using v8::Value;

// Taken by the library's static initialisers, that is when it is loaded.
const uint64_t timeOrigin = uv_hrtime();
const double timeOriginTimestamp = GetCurrentTimeInMicroseconds();
uint64_t performance_v8_start = 0;

namespace {

constexpr size_t kRootSize = 72;
constexpr size_t kObserversOffset = 48;

// The engine's collection kinds and callback flags, by their V8 values.
#define VORN_PERFORMANCE_GC_CONSTANTS(V)                                      \
  V(VORN_PERFORMANCE_GC_MAJOR, v8::kGCTypeMarkSweepCompact)                   \
  V(VORN_PERFORMANCE_GC_MINOR, v8::kGCTypeScavenge)                           \
  V(VORN_PERFORMANCE_GC_INCREMENTAL, v8::kGCTypeIncrementalMarking)           \
  V(VORN_PERFORMANCE_GC_WEAKCB, v8::kGCTypeProcessWeakCallbacks)              \
  V(VORN_PERFORMANCE_GC_FLAGS_NO, v8::kNoGCCallbackFlags)                     \
  V(VORN_PERFORMANCE_GC_FLAGS_CONSTRUCT_RETAINED,                             \
    v8::kGCCallbackFlagConstructRetainedObjectInfos)                          \
  V(VORN_PERFORMANCE_GC_FLAGS_FORCED, v8::kGCCallbackFlagForced)              \
  V(VORN_PERFORMANCE_GC_FLAGS_SYNCHRONOUS_PHANTOM_PROCESSING,                 \
    v8::kGCCallbackFlagSynchronousPhantomCallbackProcessing)                  \
  V(VORN_PERFORMANCE_GC_FLAGS_ALL_AVAILABLE_GARBAGE,                          \
    v8::kGCCallbackFlagCollectAllAvailableGarbage)                            \
  V(VORN_PERFORMANCE_GC_FLAGS_ALL_EXTERNAL_MEMORY,                            \
    v8::kGCCallbackFlagCollectAllExternalMemory)                              \
  V(VORN_PERFORMANCE_GC_FLAGS_SCHEDULE_IDLE, v8::kGCCallbackScheduleIdleGarbageCollection)

}  // namespace

const char* GetPerformanceMilestoneName(PerformanceMilestone milestone) {
  switch (milestone) {
#define V(name, label)                                                        \
  case VORN_PERFORMANCE_MILESTONE_##name:                                     \
    return label;
    VORN_PERFORMANCE_MILESTONES(V)
#undef V
    default:
      UNREACHABLE();
  }
}

const char* GetPerformanceEntryTypeName(PerformanceEntryType type) {
  switch (type) {
#define V(name, label)                                                        \
  case VORN_PERFORMANCE_ENTRY_TYPE_##name:                                    \
    return label;
    VORN_PERFORMANCE_ENTRY_TYPES(V)
#undef V
    default:
      UNREACHABLE();
  }
}

PerformanceEntryType ToPerformanceEntryTypeEnum(const char* type) {
#define V(name, label)                                                        \
  if (strcmp(type, label) == 0) return VORN_PERFORMANCE_ENTRY_TYPE_##name;
  VORN_PERFORMANCE_ENTRY_TYPES(V)
#undef V
  return VORN_PERFORMANCE_ENTRY_TYPE_INVALID;
}

PerformanceState::PerformanceState(Isolate* isolate)
    : root(isolate, kRootSize),
      milestones(isolate, 0, VORN_PERFORMANCE_MILESTONE_INVALID, root),
      observers(isolate, kObserversOffset, VORN_PERFORMANCE_ENTRY_TYPE_INVALID,
                root) {
  for (size_t i = 0; i < milestones.Length(); i++) milestones[i] = -1.0;
}

void PerformanceState::Mark(PerformanceMilestone milestone,
                            uint64_t timestamp) {
  milestones[milestone] = static_cast<double>(timestamp);
  VORN_TRACE_CATEGORY_FLAG("vorn,vorn.bootstrap", flag);
  if (VORN_TRACE_ENABLED(flag)) {
    v8::TracingController* controller =
        tracing::TraceEventHelper::GetTracingController();
    if (controller != nullptr) {
      controller->AddTraceEventWithTimestamp(
          'I', flag, GetPerformanceMilestoneName(milestone), nullptr, 0, 0, 0,
          nullptr, nullptr, nullptr, nullptr, 0,
          static_cast<int64_t>(timestamp / 1000));
    }
  }
}

MaybeLocal<Object> GCPerformanceEntryTraits::GetDetails(
    Environment* env, const GCPerformanceEntry& entry) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Object> obj = Object::New(isolate);
  if (obj->Set(context, env->kind_string(),
               Integer::NewFromUnsigned(isolate, entry.details.kind))
          .IsNothing() ||
      obj->Set(context, env->flags_string(),
               Integer::NewFromUnsigned(isolate, entry.details.flags))
          .IsNothing()) {
    return MaybeLocal<Object>();
  }
  return obj;
}

namespace {

void MarkMilestone(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  int32_t index;
  if (!args[0]->Int32Value(env->context()).To(&index)) return;
  // Only the six milestones are stamped; anything else is ignored.
  if (index < 0 || index >= VORN_PERFORMANCE_MILESTONE_INVALID) return;
  env->performance_state()->Mark(static_cast<PerformanceMilestone>(index));
}

void SetupPerformanceObservers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  env->set_performance_entry_callback(args[0].As<Function>());
}

// Inside a collection no script may run: the entry waits for an immediate.
void MarkGarbageCollectionStart(Isolate* isolate, GCType type,
                                GCCallbackFlags flags, void* data) {
  Environment* env = static_cast<Environment*>(data);
  PerformanceState* state = env->performance_state();
  if (state->gc_in_progress_type != 0) return;
  state->gc_start_mark = uv_hrtime();
  state->gc_in_progress_type = static_cast<uint16_t>(type);
}

void MarkGarbageCollectionEnd(Isolate* isolate, GCType type,
                              GCCallbackFlags flags, void* data) {
  Environment* env = static_cast<Environment*>(data);
  PerformanceState* state = env->performance_state();
  if (type != state->gc_in_progress_type) return;
  state->gc_in_progress_type = 0;
  if (state->observers[VORN_PERFORMANCE_ENTRY_TYPE_GC] == 0) return;

  double start_time =
      static_cast<double>(state->gc_start_mark - timeOrigin) / 1e6;
  double duration = static_cast<double>(uv_hrtime()) / 1e6 -
                    static_cast<double>(state->gc_start_mark) / 1e6;
  auto entry = std::make_unique<GCPerformanceEntry>(
      "gc", start_time, duration,
      GCPerformanceEntryTraits::Details{type, flags});
  // Unreferenced: pending entries never keep the loop alive.
  env->SetImmediate(
      [entry = std::move(entry)](Environment* env) { entry->Notify(env); },
      CallbackFlags::kUnrefed);
}

void GarbageCollectionCleanupHook(void* data) {
  Environment* env = static_cast<Environment*>(data);
  env->performance_state()->gc_in_progress_type = 0;
  env->isolate()->RemoveGCPrologueCallback(MarkGarbageCollectionStart, data);
  env->isolate()->RemoveGCEpilogueCallback(MarkGarbageCollectionEnd, data);
}

void InstallGarbageCollectionTracking(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  env->performance_state()->gc_in_progress_type = 0;
  env->isolate()->AddGCPrologueCallback(MarkGarbageCollectionStart,
                                        static_cast<void*>(env));
  env->isolate()->AddGCEpilogueCallback(MarkGarbageCollectionEnd,
                                        static_cast<void*>(env));
  env->AddCleanupHook(GarbageCollectionCleanupHook, env);
}

void RemoveGarbageCollectionTracking(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  env->RemoveCleanupHook(GarbageCollectionCleanupHook, env);
  GarbageCollectionCleanupHook(env);
}

void Notify(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Utf8Value type(env->isolate(), args[0]);
  PerformanceEntryType entry_type = ToPerformanceEntryTypeEnum(*type);
  if (entry_type == VORN_PERFORMANCE_ENTRY_TYPE_INVALID) return;
  if (env->performance_state()->observers[entry_type] == 0) return;
  // Without an installed callback there is nobody to tell.
  Local<Function> callback = env->performance_entry_callback();
  if (callback.IsEmpty()) return;
  Local<Value> entry = args[1];
  (void)callback->Call(env->context(), v8::Undefined(env->isolate()), 1,
                       &entry);
}

void LoopIdleTime(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uint64_t idle_time = uv_metrics_idle_time(env->event_loop());
  args.GetReturnValue().Set(static_cast<double>(idle_time) / 1e6);
}

// Milliseconds since the time origin: performance.now() without building
// the array of process.hrtime().
void Now(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(static_cast<double>(uv_hrtime() - timeOrigin) /
                            1e6);
}

void GetTimeOrigin(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(static_cast<double>(timeOrigin) / 1e6);
}

void GetTimeOriginTimeStamp(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(timeOriginTimestamp / 1000);
}

void ELDHistogramTick(Histogram& histogram) {
  histogram.RecordDelta();
  // Counter trace events "delay", "min", "max", "mean" and "stddev" of
  // "vorn,vorn.perf,vorn.perf.event_loop" go here once trace events exist.
}

void CreateELDHistogram(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  int64_t resolution;
  if (!args[0]->IntegerValue(env->context()).To(&resolution)) return;
  CHECK_GT(resolution, 0);
  // Resolutions beyond the 32-bit timer interval are clamped to it.
  int32_t interval = resolution > INT32_MAX ? INT32_MAX
                                            : static_cast<int32_t>(resolution);
  std::shared_ptr<Histogram> histogram =
      Histogram::Create(Histogram::Options{1000, INT64_MAX, 3});
  CHECK(histogram);
  BaseObjectPtr<IntervalHistogram> wrap = IntervalHistogram::Create(
      env, interval, ELDHistogramTick, std::move(histogram));
  if (wrap) args.GetReturnValue().Set(wrap->object());
}

void MarkBootstrapComplete(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  env->performance_state()->Mark(VORN_PERFORMANCE_MILESTONE_BOOTSTRAP_COMPLETE);
}

void DefineConstant(Local<Context> context, Local<Object> target,
                    const char* name, double value, bool enumerable) {
  Isolate* isolate = context->GetIsolate();
  PropertyAttribute attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete);
  if (!enumerable)
    attributes = static_cast<PropertyAttribute>(attributes | v8::DontEnum);
  target
      ->DefineOwnProperty(context, OneByteString(isolate, name),
                          Number::New(isolate, value), attributes)
      .Check();
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  PerformanceState* state = env->performance_state();

  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "observerCounts"),
            state->observers.GetJSArray())
      .Check();
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "milestones"),
            state->milestones.GetJSArray())
      .Check();

  Local<FunctionTemplate> entry_template = FunctionTemplate::New(isolate);
  Local<String> entry_name = FIXED_ONE_BYTE_STRING(isolate, "PerformanceEntry");
  entry_template->SetClassName(entry_name);
  Local<Function> entry_fn =
      entry_template->GetFunction(context).ToLocalChecked();
  target->Set(context, entry_name, entry_fn).Check();
  env->set_performance_entry_template(entry_fn);

  SetMethod(context, target, "markMilestone", MarkMilestone);
  SetMethod(context, target, "setupObservers", SetupPerformanceObservers);
  SetMethod(context, target, "installGarbageCollectionTracking",
            InstallGarbageCollectionTracking);
  SetMethod(context, target, "removeGarbageCollectionTracking",
            RemoveGarbageCollectionTracking);
  SetMethod(context, target, "notify", Notify);
  SetMethod(context, target, "loopIdleTime", LoopIdleTime);
  SetMethodNoSideEffect(context, target, "now", Now);
  SetMethod(context, target, "getTimeOrigin", GetTimeOrigin);
  SetMethod(context, target, "getTimeOriginTimestamp", GetTimeOriginTimeStamp);
  SetMethod(context, target, "createELDHistogram", CreateELDHistogram);
  SetMethod(context, target, "markBootstrapComplete", MarkBootstrapComplete);

  Local<Object> constants = Object::New(isolate);
#define V(name, value) DefineConstant(context, constants, #name, value, true);
  VORN_PERFORMANCE_GC_CONSTANTS(V)
#undef V
#define V(name, _)                                                            \
  DefineConstant(context, constants, "VORN_PERFORMANCE_ENTRY_TYPE_" #name,    \
                 VORN_PERFORMANCE_ENTRY_TYPE_##name, false);
  VORN_PERFORMANCE_ENTRY_TYPES(V)
#undef V
#define V(name, _)                                                            \
  DefineConstant(context, constants, "VORN_PERFORMANCE_MILESTONE_" #name,     \
                 VORN_PERFORMANCE_MILESTONE_##name, false);
  VORN_PERFORMANCE_MILESTONES(V)
#undef V
  target
      ->DefineOwnProperty(context, FIXED_ONE_BYTE_STRING(isolate, "constants"),
                          constants,
                          static_cast<PropertyAttribute>(ReadOnly | DontDelete))
      .Check();

  HistogramBase::Initialize(env, target);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(MarkMilestone);
  registry->Register(SetupPerformanceObservers);
  registry->Register(InstallGarbageCollectionTracking);
  registry->Register(RemoveGarbageCollectionTracking);
  registry->Register(Notify);
  registry->Register(LoopIdleTime);
  registry->Register(Now);
  registry->Register(GetTimeOrigin);
  registry->Register(GetTimeOriginTimeStamp);
  registry->Register(CreateELDHistogram);
  registry->Register(MarkBootstrapComplete);
  HistogramBase::RegisterExternalReferences(registry);
  IntervalHistogram::RegisterExternalReferences(registry);
}

}  // namespace
}  // namespace performance
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(performance,
                                    vorn::performance::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(performance,
                                vorn::performance::RegisterExternalReferences)
