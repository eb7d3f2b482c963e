// Trace-event call sites: each looks its category group's enabled byte up
// once and tests it on every pass, so a disabled site costs a load and a
// test; arguments are built only when the group records.
#ifndef SRC_TRACING_TRACE_EVENT_H_
#define SRC_TRACING_TRACE_EVENT_H_

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "libplatform/v8-tracing.h"
#include "tracing/traced_value.h"
#include "v8-platform.h"

namespace vorn {
namespace tracing {

class Agent;

class TraceEventHelper {
 public:
  static v8::TracingController* GetTracingController();
  static void SetTracingController(v8::TracingController* controller);
  static Agent* GetAgent();
  static void SetAgent(Agent* agent);

  static inline const uint8_t* GetCategoryGroupEnabled(const char* group) {
    v8::TracingController* controller = GetTracingController();
    static const uint8_t disabled = 0;
    if (controller == nullptr) return &disabled;
    return controller->GetCategoryGroupEnabled(group);
  }
};

// A string argument copied into the event when it is recorded.
struct TraceStringWithCopy {
  explicit TraceStringWithCopy(const char* s) : str(s) {}
  const char* str;
};

// Argument values as the controller takes them.
inline void SetTraceValue(bool v, uint8_t* type, uint64_t* value) {
  *type = v8::platform::tracing::TRACE_VALUE_TYPE_BOOL;
  *value = v ? 1 : 0;
}
template <typename T>
inline typename std::enable_if<std::is_integral<T>::value &&
                               std::is_signed<T>::value>::type
SetTraceValue(T v, uint8_t* type, uint64_t* value) {
  *type = v8::platform::tracing::TRACE_VALUE_TYPE_INT;
  *value = static_cast<uint64_t>(static_cast<int64_t>(v));
}
template <typename T>
inline typename std::enable_if<std::is_integral<T>::value &&
                               std::is_unsigned<T>::value &&
                               !std::is_same<T, bool>::value>::type
SetTraceValue(T v, uint8_t* type, uint64_t* value) {
  *type = v8::platform::tracing::TRACE_VALUE_TYPE_UINT;
  *value = static_cast<uint64_t>(v);
}
inline void SetTraceValue(double v, uint8_t* type, uint64_t* value) {
  *type = v8::platform::tracing::TRACE_VALUE_TYPE_DOUBLE;
  static_assert(sizeof(double) == sizeof(uint64_t), "double size");
  memcpy(value, &v, sizeof(v));
}
inline void SetTraceValue(const char* v, uint8_t* type, uint64_t* value) {
  *type = v8::platform::tracing::TRACE_VALUE_TYPE_STRING;
  *value = reinterpret_cast<uintptr_t>(v);
}
inline void SetTraceValue(TraceStringWithCopy v, uint8_t* type,
                          uint64_t* value) {
  *type = v8::platform::tracing::TRACE_VALUE_TYPE_COPY_STRING;
  *value = reinterpret_cast<uintptr_t>(v.str);
}
inline void SetTraceValue(const std::string& v, uint8_t* type,
                          uint64_t* value) {
  SetTraceValue(TraceStringWithCopy(v.c_str()), type, value);
}
inline void SetTraceValue(const void* v, uint8_t* type, uint64_t* value) {
  *type = v8::platform::tracing::TRACE_VALUE_TYPE_POINTER;
  *value = reinterpret_cast<uintptr_t>(v);
}
template <typename T>
inline void SetTraceValue(std::unique_ptr<T>&& v, uint8_t* type,
                          uint64_t* value) {
  *type = v8::platform::tracing::TRACE_VALUE_TYPE_CONVERTABLE;
  *value = reinterpret_cast<uintptr_t>(
      static_cast<v8::ConvertableToTraceFormat*>(v.release()));
}

// Hands the event to the process-wide controller; convertible arguments
// are owned from here on and freed when not recorded. 0 without one.
uint64_t AddTraceEventImpl(char phase, const uint8_t* category_group_enabled,
                           const char* name, const char* scope, uint64_t id,
                           uint64_t bind_id, int32_t num_args,
                           const char** arg_names, const uint8_t* arg_types,
                           const uint64_t* arg_values, unsigned int flags);
// A metadata event, kept by the agent; nothing without one.
void AddMetadataEventImpl(const uint8_t* category_group_enabled,
                          const char* name, int32_t num_args,
                          const char** arg_names, const uint8_t* arg_types,
                          const uint64_t* arg_values, unsigned int flags);

// Ids given as object addresses carry the mangle bit besides the id bit.
struct TraceId {
  template <typename T>
  TraceId(T* ptr)  // NOLINT(runtime/explicit)
      : value(reinterpret_cast<uintptr_t>(ptr)),
        flags(v8::platform::tracing::TRACE_EVENT_FLAG_HAS_ID |
              v8::platform::tracing::TRACE_EVENT_FLAG_MANGLE_ID) {}
  template <typename T, typename = typename std::enable_if<
                            std::is_arithmetic<T>::value>::type>
  TraceId(T v)  // NOLINT(runtime/explicit)
      : value(static_cast<uint64_t>(static_cast<int64_t>(v))),
        flags(v8::platform::tracing::TRACE_EVENT_FLAG_HAS_ID) {}
  uint64_t value;
  unsigned int flags;
};

inline uint64_t AddEvent(char phase, const uint8_t* enabled, const char* name,
                         uint64_t id, unsigned int flags) {
  return AddTraceEventImpl(phase, enabled, name, nullptr, id, 0, 0, nullptr,
                           nullptr, nullptr, flags);
}
template <typename A>
inline uint64_t AddEvent(char phase, const uint8_t* enabled, const char* name,
                         uint64_t id, unsigned int flags, const char* n1,
                         A&& v1) {
  const char* names[1] = {n1};
  uint8_t types[1];
  uint64_t values[1];
  SetTraceValue(std::forward<A>(v1), &types[0], &values[0]);
  return AddTraceEventImpl(phase, enabled, name, nullptr, id, 0, 1, names,
                           types, values, flags);
}
template <typename A, typename B>
inline uint64_t AddEvent(char phase, const uint8_t* enabled, const char* name,
                         uint64_t id, unsigned int flags, const char* n1,
                         A&& v1, const char* n2, B&& v2) {
  const char* names[2] = {n1, n2};
  uint8_t types[2];
  uint64_t values[2];
  SetTraceValue(std::forward<A>(v1), &types[0], &values[0]);
  SetTraceValue(std::forward<B>(v2), &types[1], &values[1]);
  return AddTraceEventImpl(phase, enabled, name, nullptr, id, 0, 2, names,
                           types, values, flags);
}

// Ends a complete ('X') event when the scope closes.
class ScopedTracer {
 public:
  ScopedTracer() = default;
  ~ScopedTracer();
  void Initialize(const uint8_t* category_group_enabled, const char* name,
                  uint64_t event_handle) {
    data_.category_group_enabled = category_group_enabled;
    data_.name = name;
    data_.event_handle = event_handle;
    p_data_ = &data_;
  }
  ScopedTracer(const ScopedTracer&) = delete;
  ScopedTracer& operator=(const ScopedTracer&) = delete;

 private:
  struct Data {
    const uint8_t* category_group_enabled;
    const char* name;
    uint64_t event_handle;
  };
  Data* p_data_ = nullptr;
  Data data_;
};

constexpr uint8_t kEnabledMask =
    v8::platform::tracing::kEnabledForRecording |
    v8::platform::tracing::kEnabledForEventCallback;

}  // namespace tracing
}  // namespace vorn

#define VORN_TRACE_CONCAT2(a, b) a##b
#define VORN_TRACE_CONCAT(a, b) VORN_TRACE_CONCAT2(a, b)
#define VORN_TRACE_UID(name) VORN_TRACE_CONCAT(vorn_trace_##name, __LINE__)

// The cached enabled byte of one call site.
#define VORN_TRACE_CATEGORY_FLAG(group, var)                                  \
  static std::atomic<const uint8_t*> VORN_TRACE_UID(cache){nullptr};          \
  const uint8_t* var = VORN_TRACE_UID(cache).load(std::memory_order_relaxed); \
  if (var == nullptr) {                                                       \
    var = ::vorn::tracing::TraceEventHelper::GetCategoryGroupEnabled(group);  \
    VORN_TRACE_UID(cache).store(var, std::memory_order_seq_cst);              \
  }

#define VORN_TRACE_ENABLED(var) ((*(var) & ::vorn::tracing::kEnabledMask) != 0)

#define VORN_TRACE_ADD(phase, group, name, id, flags, ...)                 \
  do {                                                                     \
    VORN_TRACE_CATEGORY_FLAG(group, VORN_TRACE_UID(flag));                 \
    if (VORN_TRACE_ENABLED(VORN_TRACE_UID(flag))) {                        \
      ::vorn::tracing::AddEvent(phase, VORN_TRACE_UID(flag), name, id,     \
                                flags, ##__VA_ARGS__);                     \
    }                                                                      \
  } while (0)

#define TRACE_EVENT_CATEGORY_GROUP_ENABLED(group, ret)                      \
  do {                                                                      \
    VORN_TRACE_CATEGORY_FLAG(group, VORN_TRACE_UID(flag));                  \
    *(ret) = VORN_TRACE_ENABLED(VORN_TRACE_UID(flag));                      \
  } while (0)

#define TRACE_EVENT_BEGIN0(group, name) VORN_TRACE_ADD('B', group, name, 0, 0)
#define TRACE_EVENT_BEGIN1(group, name, n1, v1) \
  VORN_TRACE_ADD('B', group, name, 0, 0, n1, v1)
#define TRACE_EVENT_BEGIN2(group, name, n1, v1, n2, v2) \
  VORN_TRACE_ADD('B', group, name, 0, 0, n1, v1, n2, v2)
#define TRACE_EVENT_END0(group, name) VORN_TRACE_ADD('E', group, name, 0, 0)
#define TRACE_EVENT_END1(group, name, n1, v1) \
  VORN_TRACE_ADD('E', group, name, 0, 0, n1, v1)
#define TRACE_EVENT_END2(group, name, n1, v1, n2, v2) \
  VORN_TRACE_ADD('E', group, name, 0, 0, n1, v1, n2, v2)
#define TRACE_EVENT_INSTANT0(group, name) \
  VORN_TRACE_ADD('I', group, name, 0, 0)
#define TRACE_EVENT_INSTANT1(group, name, n1, v1) \
  VORN_TRACE_ADD('I', group, name, 0, 0, n1, v1)

#define VORN_TRACE_ASYNC(phase, group, name, event_id, ...)                  \
  do {                                                                       \
    VORN_TRACE_CATEGORY_FLAG(group, VORN_TRACE_UID(flag));                   \
    if (VORN_TRACE_ENABLED(VORN_TRACE_UID(flag))) {                          \
      const ::vorn::tracing::TraceId VORN_TRACE_UID(idv)(event_id);          \
      ::vorn::tracing::AddEvent(phase, VORN_TRACE_UID(flag), name,           \
                                VORN_TRACE_UID(idv).value,                   \
                                VORN_TRACE_UID(idv).flags, ##__VA_ARGS__);   \
    }                                                                        \
  } while (0)

#define TRACE_EVENT_NESTABLE_ASYNC_BEGIN0(group, name, id) \
  VORN_TRACE_ASYNC('b', group, name, id)
#define TRACE_EVENT_NESTABLE_ASYNC_BEGIN1(group, name, id, n1, v1) \
  VORN_TRACE_ASYNC('b', group, name, id, n1, v1)
#define TRACE_EVENT_NESTABLE_ASYNC_BEGIN2(group, name, id, n1, v1, n2, v2) \
  VORN_TRACE_ASYNC('b', group, name, id, n1, v1, n2, v2)
#define TRACE_EVENT_NESTABLE_ASYNC_END0(group, name, id) \
  VORN_TRACE_ASYNC('e', group, name, id)
#define TRACE_EVENT_NESTABLE_ASYNC_END1(group, name, id, n1, v1) \
  VORN_TRACE_ASYNC('e', group, name, id, n1, v1)
#define TRACE_EVENT_NESTABLE_ASYNC_END2(group, name, id, n1, v1, n2, v2) \
  VORN_TRACE_ASYNC('e', group, name, id, n1, v1, n2, v2)

#define TRACE_COUNTER1(group, name, value) \
  VORN_TRACE_ADD('C', group, name, 0, 0, "value", value)
#define TRACE_COUNTER2(group, name, n1, v1, n2, v2) \
  VORN_TRACE_ADD('C', group, name, 0, 0, n1, v1, n2, v2)

// A complete event over the rest of the enclosing scope.
#define TRACE_EVENT0(group, name)                                            \
  ::vorn::tracing::ScopedTracer VORN_TRACE_UID(tracer);                      \
  do {                                                                       \
    VORN_TRACE_CATEGORY_FLAG(group, VORN_TRACE_UID(flag));                   \
    if (VORN_TRACE_ENABLED(VORN_TRACE_UID(flag))) {                          \
      VORN_TRACE_UID(tracer).Initialize(                                     \
          VORN_TRACE_UID(flag), name,                                        \
          ::vorn::tracing::AddEvent('X', VORN_TRACE_UID(flag), name, 0, 0)); \
    }                                                                        \
  } while (0)
#define TRACE_EVENT1(group, name, n1, v1)                                    \
  ::vorn::tracing::ScopedTracer VORN_TRACE_UID(tracer);                      \
  do {                                                                       \
    VORN_TRACE_CATEGORY_FLAG(group, VORN_TRACE_UID(flag));                   \
    if (VORN_TRACE_ENABLED(VORN_TRACE_UID(flag))) {                          \
      VORN_TRACE_UID(tracer).Initialize(                                     \
          VORN_TRACE_UID(flag), name,                                        \
          ::vorn::tracing::AddEvent('X', VORN_TRACE_UID(flag), name, 0, 0,   \
                                    n1, v1));                                \
    }                                                                        \
  } while (0)

#define TRACE_EVENT_METADATA1(group, name, n1, v1)                           \
  do {                                                                       \
    VORN_TRACE_CATEGORY_FLAG(group, VORN_TRACE_UID(flag));                   \
    if (VORN_TRACE_ENABLED(VORN_TRACE_UID(flag))) {                          \
      const char* VORN_TRACE_UID(names)[1] = {n1};                           \
      uint8_t VORN_TRACE_UID(types)[1];                                      \
      uint64_t VORN_TRACE_UID(values)[1];                                    \
      ::vorn::tracing::SetTraceValue(v1, &VORN_TRACE_UID(types)[0],          \
                                     &VORN_TRACE_UID(values)[0]);            \
      ::vorn::tracing::AddMetadataEventImpl(                                 \
          VORN_TRACE_UID(flag), name, 1, VORN_TRACE_UID(names),              \
          VORN_TRACE_UID(types), VORN_TRACE_UID(values), 0);                 \
    }                                                                        \
  } while (0)

#endif  // SRC_TRACING_TRACE_EVENT_H_
