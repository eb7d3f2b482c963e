// Performance state of an environment: the process milestones and the
// observer counts that native code and the performance scripts share, and
// native performance entries (garbage collection, HTTP/2) delivered to the
// script observers.
#ifndef SRC_VORN_PERF_H_
#define SRC_VORN_PERF_H_

#include <cstdint>
#include <string>

#include "aliased_buffer.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

namespace performance {

// Nanoseconds of uv_hrtime() when the library was loaded, and the wall
// clock (microseconds since the epoch) read right after it.
extern const uint64_t timeOrigin;
extern const double timeOriginTimestamp;
// uv_hrtime() right after the runtime initialised the engine.
extern uint64_t performance_v8_start;

#define VORN_PERFORMANCE_MILESTONES(V)                                        \
  V(ENVIRONMENT, "environment")                                               \
  V(VORN_START, "vornStart")                                                  \
  V(V8_START, "v8Start")                                                      \
  V(LOOP_START, "loopStart")                                                  \
  V(LOOP_EXIT, "loopExit")                                                    \
  V(BOOTSTRAP_COMPLETE, "bootstrapComplete")

#define VORN_PERFORMANCE_ENTRY_TYPES(V)                                       \
  V(GC, "gc")                                                                 \
  V(HTTP, "http")                                                             \
  V(HTTP2, "http2")                                                           \
  V(NET, "net")                                                               \
  V(DNS, "dns")

enum PerformanceMilestone {
#define V(name, _) VORN_PERFORMANCE_MILESTONE_##name,
  VORN_PERFORMANCE_MILESTONES(V)
#undef V
  VORN_PERFORMANCE_MILESTONE_INVALID
};

enum PerformanceEntryType {
#define V(name, _) VORN_PERFORMANCE_ENTRY_TYPE_##name,
  VORN_PERFORMANCE_ENTRY_TYPES(V)
#undef V
  VORN_PERFORMANCE_ENTRY_TYPE_INVALID
};

const char* GetPerformanceMilestoneName(PerformanceMilestone milestone);
const char* GetPerformanceEntryTypeName(PerformanceEntryType type);
// Exact names only; anything else is VORN_PERFORMANCE_ENTRY_TYPE_INVALID.
PerformanceEntryType ToPerformanceEntryTypeEnum(const char* type);

class PerformanceState {
 public:
  explicit PerformanceState(v8::Isolate* isolate);

  // Bytes 0-47: six doubles; 48-67: five counts; 68-71: padding.
  AliasedUint8Array root;
  AliasedFloat64Array milestones;
  AliasedUint32Array observers;

  uint16_t gc_in_progress_type = 0;
  uint64_t gc_start_mark = 0;

  // `timestamp` in nanoseconds of the uv_hrtime() clock.
  void Mark(PerformanceMilestone milestone, uint64_t timestamp = uv_hrtime());
};

// A native entry; Traits gives its type and builds its script detail.
template <typename Traits>
struct PerformanceEntry {
  using Details = typename Traits::Details;
  std::string name;
  double start_time;
  double duration;
  Details details;

  PerformanceEntry(const std::string& name, double start_time,
                   double duration, const Details& details)
      : name(name), start_time(start_time), duration(duration),
        details(details) {}

  // On the environment's thread, outside garbage collection: hands the
  // entry to the realm's entry callback when its type still has observers.
  void Notify(Environment* env);
};

struct GCPerformanceEntryTraits {
  struct Details {
    v8::GCType kind;
    v8::GCCallbackFlags flags;
  };
  static constexpr PerformanceEntryType kType = VORN_PERFORMANCE_ENTRY_TYPE_GC;
  static v8::MaybeLocal<v8::Object> GetDetails(
      Environment* env, const PerformanceEntry<GCPerformanceEntryTraits>& entry);
};

using GCPerformanceEntry = PerformanceEntry<GCPerformanceEntryTraits>;

}  // namespace performance
}  // namespace vorn

#endif  // SRC_VORN_PERF_H_
