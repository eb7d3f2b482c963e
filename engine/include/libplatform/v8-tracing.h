// The platform's trace-event recorder: trace objects, chunks of them, the
// buffer interface, the category configuration, the JSON event writer and a
// controller that records into a buffer. Nothing here knows the engine.
#ifndef V8_LIBPLATFORM_V8_TRACING_H_
#define V8_LIBPLATFORM_V8_TRACING_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "v8-platform.h"
#include "v8config.h"

namespace v8 {
namespace platform {
namespace tracing {

// Argument value types and event flags, as trace macros pass them.
enum : uint8_t {
  TRACE_VALUE_TYPE_BOOL = 1,
  TRACE_VALUE_TYPE_UINT = 2,
  TRACE_VALUE_TYPE_INT = 3,
  TRACE_VALUE_TYPE_DOUBLE = 4,
  TRACE_VALUE_TYPE_POINTER = 5,
  TRACE_VALUE_TYPE_STRING = 6,
  TRACE_VALUE_TYPE_COPY_STRING = 7,
  TRACE_VALUE_TYPE_CONVERTABLE = 8,
};
enum : unsigned int {
  TRACE_EVENT_FLAG_NONE = 0,
  TRACE_EVENT_FLAG_COPY = 1 << 0,
  TRACE_EVENT_FLAG_HAS_ID = 1 << 1,
  TRACE_EVENT_FLAG_SCOPE_OFFSET = 1 << 2,
  TRACE_EVENT_FLAG_MANGLE_ID = 1 << 2,
  TRACE_EVENT_FLAG_FLOW_IN = 1 << 8,
  TRACE_EVENT_FLAG_FLOW_OUT = 1 << 9,
};
// Bits of a category group's enabled byte.
enum : uint8_t {
  kEnabledForRecording = 1 << 0,
  kEnabledForEventCallback = 1 << 2,
};

constexpr int kTraceMaxNumArgs = 2;

class V8_PLATFORM_EXPORT TraceObject {
 public:
  union ArgValue {
    uint64_t as_uint;
    int64_t as_int;
    double as_double;
    const void* as_pointer;
    const char* as_string;
  };

  TraceObject() = default;
  ~TraceObject();
  TraceObject(const TraceObject&) = delete;
  TraceObject& operator=(const TraceObject&) = delete;

  // Strings are copied when `flags` has TRACE_EVENT_FLAG_COPY (names and
  // string arguments) or the argument type is TRACE_VALUE_TYPE_COPY_STRING;
  // convertible arguments are taken from `arg_convertables`.
  void Initialize(char phase, const uint8_t* category_enabled_flag,
                  const char* name, const char* scope, uint64_t id,
                  uint64_t bind_id, int num_args, const char** arg_names,
                  const uint8_t* arg_types, const uint64_t* arg_values,
                  std::unique_ptr<ConvertableToTraceFormat>* arg_convertables,
                  unsigned int flags, int64_t timestamp,
                  int64_t cpu_timestamp);
  void UpdateDuration(int64_t timestamp, int64_t cpu_timestamp);
  // Marks a reserved slot as not yet filled (a flush skips it).
  void ClearName() { name_ = nullptr; }

  int pid() const { return pid_; }
  int tid() const { return tid_; }
  char phase() const { return phase_; }
  const uint8_t* category_enabled_flag() const {
    return category_enabled_flag_;
  }
  const char* name() const { return name_; }
  const char* scope() const { return scope_; }
  uint64_t id() const { return id_; }
  uint64_t bind_id() const { return bind_id_; }
  int num_args() const { return num_args_; }
  const char** arg_names() { return arg_names_; }
  uint8_t* arg_types() { return arg_types_; }
  ArgValue* arg_values() { return arg_values_; }
  std::unique_ptr<ConvertableToTraceFormat>* arg_convertables() {
    return arg_convertables_;
  }
  unsigned int flags() const { return flags_; }
  int64_t ts() const { return ts_; }
  int64_t tts() const { return tts_; }
  uint64_t duration() const { return duration_; }
  uint64_t cpu_duration() const { return cpu_duration_; }

 private:
  int pid_ = 0;
  int tid_ = 0;
  char phase_ = 0;
  const char* name_ = nullptr;
  const char* scope_ = nullptr;
  const uint8_t* category_enabled_flag_ = nullptr;
  uint64_t id_ = 0;
  uint64_t bind_id_ = 0;
  int num_args_ = 0;
  const char* arg_names_[kTraceMaxNumArgs] = {};
  uint8_t arg_types_[kTraceMaxNumArgs] = {};
  ArgValue arg_values_[kTraceMaxNumArgs] = {};
  std::unique_ptr<ConvertableToTraceFormat>
      arg_convertables_[kTraceMaxNumArgs];
  char* parameter_copy_storage_ = nullptr;
  unsigned int flags_ = 0;
  int64_t ts_ = 0;
  int64_t tts_ = 0;
  uint64_t duration_ = 0;
  uint64_t cpu_duration_ = 0;
};

class V8_PLATFORM_EXPORT TraceWriter {
 public:
  TraceWriter() = default;
  virtual ~TraceWriter() = default;
  virtual void AppendTraceEvent(TraceObject* trace_event) = 0;
  virtual void Flush() = 0;

  // Writes `{"traceEvents":[` now, one object per event, `]}` when
  // destroyed.
  static TraceWriter* CreateJSONTraceWriter(std::ostream& stream);
  // The same with another key than "traceEvents".
  static TraceWriter* CreateJSONTraceWriter(std::ostream& stream,
                                            const std::string& tag);
};

class V8_PLATFORM_EXPORT TraceBufferChunk {
 public:
  static constexpr size_t kChunkSize = 64;

  explicit TraceBufferChunk(uint32_t seq) : seq_(seq) {}

  void Reset(uint32_t new_seq) {
    next_free_ = 0;
    seq_ = new_seq;
  }
  bool IsFull() const { return next_free_ == kChunkSize; }
  TraceObject* AddTraceEvent(size_t* event_index) {
    *event_index = next_free_++;
    return &chunk_[*event_index];
  }
  TraceObject* GetEventAt(size_t index) { return &chunk_[index]; }
  uint32_t seq() const { return seq_; }
  size_t size() const { return next_free_; }

 private:
  size_t next_free_ = 0;
  TraceObject chunk_[kChunkSize];
  uint32_t seq_;
};

class V8_PLATFORM_EXPORT TraceBuffer {
 public:
  // Fills a slot while the buffer still guards it.
  using Initializer = void (*)(TraceObject* slot, void* data);

  TraceBuffer() = default;
  virtual ~TraceBuffer() = default;
  virtual TraceObject* AddTraceEvent(uint64_t* handle) = 0;
  virtual TraceObject* GetEventByHandle(uint64_t handle) = 0;
  virtual bool Flush() = 0;

  // Reserve and fill in one step; buffers that flush from another thread
  // override these so that a flush never sees a slot half written.
  virtual uint64_t AddAndInitialize(Initializer init, void* data);
  virtual void UpdateDuration(uint64_t handle, int64_t timestamp,
                              int64_t cpu_timestamp);

  static const size_t kRingBufferChunks = 1024;
};

class V8_PLATFORM_EXPORT TraceConfig {
 public:
  TraceConfig() = default;
  void AddIncludedCategory(const char* included_category);
  const std::vector<std::string>& included_categories() const {
    return included_categories_;
  }
  // True when any comma-separated member of the group is included.
  bool IsCategoryGroupEnabled(const char* category_group) const;

 private:
  std::vector<std::string> included_categories_;
};

class V8_PLATFORM_EXPORT TracingController : public v8::TracingController {
 public:
  TracingController();
  ~TracingController() override;
  TracingController(const TracingController&) = delete;
  TracingController& operator=(const TracingController&) = delete;

  // Takes the buffer (null allowed).
  void Initialize(TraceBuffer* trace_buffer);

  const uint8_t* GetCategoryGroupEnabled(const char* category_group) override;
  uint64_t AddTraceEvent(
      char phase, const uint8_t* category_enabled_flag, const char* name,
      const char* scope, uint64_t id, uint64_t bind_id, int32_t num_args,
      const char** arg_names, const uint8_t* arg_types,
      const uint64_t* arg_values,
      std::unique_ptr<ConvertableToTraceFormat>* arg_convertables,
      unsigned int flags) override;
  uint64_t AddTraceEventWithTimestamp(
      char phase, const uint8_t* category_enabled_flag, const char* name,
      const char* scope, uint64_t id, uint64_t bind_id, int32_t num_args,
      const char** arg_names, const uint8_t* arg_types,
      const uint64_t* arg_values,
      std::unique_ptr<ConvertableToTraceFormat>* arg_convertables,
      unsigned int flags, int64_t timestamp) override;
  void UpdateTraceEventDuration(const uint8_t* category_enabled_flag,
                                const char* name, uint64_t handle) override;

  void AddTraceStateObserver(
      v8::TracingController::TraceStateObserver* observer) override;
  void RemoveTraceStateObserver(
      v8::TracingController::TraceStateObserver* observer) override;

  // Takes the configuration; every group with an included member records.
  void StartTracing(TraceConfig* trace_config);
  // Stops recording, tells the observers, then flushes the buffer.
  void StopTracing();

  // The group name behind an enabled byte this controller handed out.
  static const char* GetCategoryGroupName(const uint8_t* category_enabled);

  bool recording() const { return recording_.load(); }

 protected:
  virtual int64_t CurrentTimestampMicroseconds();
  virtual int64_t CurrentCpuTimestampMicroseconds();

 private:
  void UpdateCategoryGroupEnabledFlags();
  void UpdateCategoryGroupEnabledFlag(size_t index);

  // Guards the configuration, the observers and buffer replacement; the
  // buffer itself is used under the shared side by producers.
  std::mutex mutex_;
  std::shared_mutex buffer_mutex_;
  std::unique_ptr<TraceBuffer> trace_buffer_;
  std::unique_ptr<TraceConfig> trace_config_;
  std::unordered_set<v8::TracingController::TraceStateObserver*> observers_;
  std::atomic<bool> recording_{false};
};

}  // namespace tracing
}  // namespace platform
}  // namespace v8

#endif  // V8_LIBPLATFORM_V8_TRACING_H_
