// The platform's trace-event recorder (libplatform/v8-tracing.h).
#include "libplatform/v8-tracing.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

namespace v8 {
namespace platform {
namespace tracing {

namespace {

int CurrentThreadId() {
  static thread_local int tid = static_cast<int>(syscall(SYS_gettid));
  return tid;
}

// getpid() is a system call on every event otherwise; a forked child reads
// its own again.
std::atomic<int> g_pid{0};
int CurrentProcessId() {
  int pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    static std::once_flag once;
    std::call_once(once, [] {
      pthread_atfork(nullptr, nullptr, [] { g_pid.store(0); });
    });
    pid = static_cast<int>(getpid());
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

// Category groups live for the whole process at fixed addresses, so a call
// site may cache the address of its enabled byte.
constexpr size_t kMaxCategoryGroups = 200;
const char* g_category_groups[kMaxCategoryGroups] = {
    "toplevel",
    "tracing categories exhausted; must increase kMaxCategoryGroups",
    "__metadata",
};
uint8_t g_category_group_enabled[kMaxCategoryGroups] = {};
constexpr size_t kCategoryExhausted = 1;
constexpr size_t kCategoryMetadata = 2;
std::atomic<size_t> g_category_index{3};
std::mutex g_category_mutex;
// The controller whose configuration the enabled bytes reflect.
std::atomic<TracingController*> g_recording_controller{nullptr};

void StoreFlag(size_t index, uint8_t value) {
  __atomic_store_n(&g_category_group_enabled[index], value, __ATOMIC_RELAXED);
}

void AppendJsonString(std::ostream& out, const char* s) {
  out << '"';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
       *p != 0; ++p) {
    switch (*p) {
      case '"':
        out << "\\\"";
        break;
      case '\\':
        out << "\\\\";
        break;
      case '\b':
        out << "\\b";
        break;
      case '\f':
        out << "\\f";
        break;
      case '\n':
        out << "\\n";
        break;
      case '\r':
        out << "\\r";
        break;
      case '\t':
        out << "\\t";
        break;
      default:
        if (*p < 0x20) {
          char buf[8];
          snprintf(buf, sizeof(buf), "\\u%04X", *p);
          out << buf;
        } else {
          out << static_cast<char>(*p);
        }
    }
  }
  out << '"';
}

class JSONTraceWriter : public TraceWriter {
 public:
  JSONTraceWriter(std::ostream& stream, const std::string& tag)
      : stream_(stream) {
    stream_ << "{\"" << tag << "\":[";
  }
  ~JSONTraceWriter() override { stream_ << "]}"; }

  void AppendTraceEvent(TraceObject* e) override {
    if (append_comma_) stream_ << ",";
    append_comma_ = true;
    // Names and categories are escaped: names from scripts may hold any
    // character, and a stray quotation mark would break the whole file.
    stream_ << "{\"pid\":" << e->pid() << ",\"tid\":" << e->tid()
            << ",\"ts\":" << e->ts() << ",\"tts\":" << e->tts()
            << ",\"ph\":\"" << e->phase() << "\",\"cat\":";
    AppendJsonString(stream_, TracingController::GetCategoryGroupName(
                                  e->category_enabled_flag()));
    stream_ << ",\"name\":";
    AppendJsonString(stream_, e->name());
    stream_ << ",\"dur\":" << e->duration()
            << ",\"tdur\":" << e->cpu_duration();
    if (e->flags() & TRACE_EVENT_FLAG_HAS_ID) {
      if (e->scope() != nullptr) {
        stream_ << ",\"scope\":";
        AppendJsonString(stream_, e->scope());
      }
      char id[32];
      snprintf(id, sizeof(id), "0x%" PRIx64, e->id());
      stream_ << ",\"id\":\"" << id << "\"";
    }
    if (e->flags() & (TRACE_EVENT_FLAG_FLOW_IN | TRACE_EVENT_FLAG_FLOW_OUT)) {
      char id[32];
      snprintf(id, sizeof(id), "0x%" PRIx64, e->bind_id());
      stream_ << ",\"bind_id\":\"" << id << "\"";
      if (e->flags() & TRACE_EVENT_FLAG_FLOW_IN) stream_ << ",\"flow_in\":true";
      if (e->flags() & TRACE_EVENT_FLAG_FLOW_OUT)
        stream_ << ",\"flow_out\":true";
    }
    stream_ << ",\"args\":{";
    for (int i = 0; i < e->num_args(); ++i) {
      if (i > 0) stream_ << ",";
      AppendJsonString(stream_, e->arg_names()[i]);
      stream_ << ":";
      AppendArgValue(e->arg_types()[i], e->arg_values()[i],
                     e->arg_convertables()[i].get());
    }
    stream_ << "}}";
  }

  void Flush() override {}

 private:
  void AppendArgValue(uint8_t type, TraceObject::ArgValue value,
                      ConvertableToTraceFormat* convertable) {
    switch (type) {
      case TRACE_VALUE_TYPE_BOOL:
        stream_ << (value.as_uint ? "true" : "false");
        break;
      case TRACE_VALUE_TYPE_UINT:
        stream_ << value.as_uint;
        break;
      case TRACE_VALUE_TYPE_INT:
        stream_ << value.as_int;
        break;
      case TRACE_VALUE_TYPE_DOUBLE: {
        const double v = value.as_double;
        if (std::isnan(v)) {
          stream_ << "\"NaN\"";
        } else if (std::isinf(v)) {
          stream_ << (v < 0 ? "\"-Infinity\"" : "\"Infinity\"");
        } else {
          std::ostringstream out;
          out.imbue(std::locale::classic());
          out << v;
          std::string real = out.str();
          // Keep it a real number for readers that tell them apart.
          if (real.find_first_of(".eE") == std::string::npos) real += ".0";
          stream_ << real;
        }
        break;
      }
      case TRACE_VALUE_TYPE_POINTER: {
        char buf[32];
        snprintf(buf, sizeof(buf), "\"0x%" PRIx64 "\"",
                 static_cast<uint64_t>(
                     reinterpret_cast<uintptr_t>(value.as_pointer)));
        stream_ << buf;
        break;
      }
      case TRACE_VALUE_TYPE_STRING:
      case TRACE_VALUE_TYPE_COPY_STRING:
        if (value.as_string == nullptr) {
          stream_ << "\"nullptr\"";
        } else {
          AppendJsonString(stream_, value.as_string);
        }
        break;
      case TRACE_VALUE_TYPE_CONVERTABLE: {
        std::string arg;
        if (convertable != nullptr) convertable->AppendAsTraceFormat(&arg);
        stream_ << (arg.empty() ? "null" : arg);
        break;
      }
      default:
        stream_ << "null";
    }
  }

  std::ostream& stream_;
  bool append_comma_ = false;
};

}  // namespace

// ---- TraceObject -------------------------------------------------------------

TraceObject::~TraceObject() { delete[] parameter_copy_storage_; }

void TraceObject::Initialize(
    char phase, const uint8_t* category_enabled_flag, const char* name,
    const char* scope, uint64_t id, uint64_t bind_id, int num_args,
    const char** arg_names, const uint8_t* arg_types,
    const uint64_t* arg_values,
    std::unique_ptr<ConvertableToTraceFormat>* arg_convertables,
    unsigned int flags, int64_t timestamp, int64_t cpu_timestamp) {
  pid_ = CurrentProcessId();
  tid_ = CurrentThreadId();
  phase_ = phase;
  category_enabled_flag_ = category_enabled_flag;
  scope_ = scope;
  id_ = id;
  bind_id_ = bind_id;
  flags_ = flags;
  ts_ = timestamp;
  tts_ = cpu_timestamp;
  duration_ = 0;
  cpu_duration_ = 0;
  num_args_ = num_args < kTraceMaxNumArgs ? num_args : kTraceMaxNumArgs;
  if (num_args_ < 0) num_args_ = 0;
  for (int i = 0; i < kTraceMaxNumArgs; ++i) arg_convertables_[i].reset();
  for (int i = 0; i < num_args_; ++i) {
    arg_names_[i] = arg_names[i];
    arg_types_[i] = arg_types[i];
    arg_values_[i].as_uint = arg_values[i];
    if (arg_types_[i] == TRACE_VALUE_TYPE_CONVERTABLE &&
        arg_convertables != nullptr) {
      arg_convertables_[i] = std::move(arg_convertables[i]);
    }
  }

  const bool copy = (flags & TRACE_EVENT_FLAG_COPY) != 0;
  // Everything to copy goes into one block.
  size_t alloc = 0;
  if (copy) {
    alloc += strlen(name) + 1;
    for (int i = 0; i < num_args_; ++i) alloc += strlen(arg_names_[i]) + 1;
  }
  for (int i = 0; i < num_args_; ++i) {
    const bool is_string =
        arg_types_[i] == TRACE_VALUE_TYPE_COPY_STRING ||
        (copy && arg_types_[i] == TRACE_VALUE_TYPE_STRING);
    if (is_string && arg_values_[i].as_string != nullptr)
      alloc += strlen(arg_values_[i].as_string) + 1;
  }
  delete[] parameter_copy_storage_;
  parameter_copy_storage_ = nullptr;
  if (alloc == 0) {
    name_ = name;
    return;
  }
  parameter_copy_storage_ = new char[alloc];
  char* p = parameter_copy_storage_;
  auto copy_string = [&p](const char* s) {
    const size_t n = strlen(s) + 1;
    memcpy(p, s, n);
    const char* result = p;
    p += n;
    return result;
  };
  const char* stored_name = copy ? copy_string(name) : name;
  if (copy) {
    for (int i = 0; i < num_args_; ++i) arg_names_[i] = copy_string(arg_names_[i]);
  }
  for (int i = 0; i < num_args_; ++i) {
    const bool is_string =
        arg_types_[i] == TRACE_VALUE_TYPE_COPY_STRING ||
        (copy && arg_types_[i] == TRACE_VALUE_TYPE_STRING);
    if (is_string && arg_values_[i].as_string != nullptr)
      arg_values_[i].as_string = copy_string(arg_values_[i].as_string);
  }
  // Last: a set name is what tells a filled slot from a reserved one.
  name_ = stored_name;
}

void TraceObject::UpdateDuration(int64_t timestamp, int64_t cpu_timestamp) {
  duration_ = static_cast<uint64_t>(timestamp - ts_);
  cpu_duration_ = static_cast<uint64_t>(cpu_timestamp - tts_);
}

// ---- TraceWriter, TraceBuffer, TraceConfig -----------------------------------

TraceWriter* TraceWriter::CreateJSONTraceWriter(std::ostream& stream) {
  return new JSONTraceWriter(stream, "traceEvents");
}

TraceWriter* TraceWriter::CreateJSONTraceWriter(std::ostream& stream,
                                                const std::string& tag) {
  return new JSONTraceWriter(stream, tag);
}

uint64_t TraceBuffer::AddAndInitialize(Initializer init, void* data) {
  uint64_t handle = 0;
  TraceObject* slot = AddTraceEvent(&handle);
  if (slot != nullptr) init(slot, data);
  return slot != nullptr ? handle : 0;
}

void TraceBuffer::UpdateDuration(uint64_t handle, int64_t timestamp,
                                 int64_t cpu_timestamp) {
  TraceObject* event = GetEventByHandle(handle);
  if (event != nullptr) event->UpdateDuration(timestamp, cpu_timestamp);
}

void TraceConfig::AddIncludedCategory(const char* included_category) {
  included_categories_.push_back(included_category);
}

bool TraceConfig::IsCategoryGroupEnabled(const char* category_group) const {
  const char* p = category_group;
  while (*p != 0) {
    const char* end = strchr(p, ',');
    const size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
    for (const std::string& c : included_categories_) {
      if (c.size() == len && memcmp(c.data(), p, len) == 0) return true;
    }
    if (end == nullptr) break;
    p = end + 1;
  }
  return false;
}

// ---- TracingController -------------------------------------------------------

TracingController::TracingController() = default;

TracingController::~TracingController() {
  StopTracing();
  TracingController* self = this;
  g_recording_controller.compare_exchange_strong(self, nullptr);
}

void TracingController::Initialize(TraceBuffer* trace_buffer) {
  std::unique_ptr<TraceBuffer> old;
  {
    std::unique_lock<std::shared_mutex> lock(buffer_mutex_);
    old = std::move(trace_buffer_);
    trace_buffer_.reset(trace_buffer);
  }
  // Destroyed outside the lock: a buffer may wait for its own thread.
}

int64_t TracingController::CurrentTimestampMicroseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t TracingController::CurrentCpuTimestampMicroseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

const uint8_t* TracingController::GetCategoryGroupEnabled(
    const char* category_group) {
  // Fast path: the group was seen before.
  size_t count = g_category_index.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i) {
    if (strcmp(g_category_groups[i], category_group) == 0)
      return &g_category_group_enabled[i];
  }
  std::lock_guard<std::mutex> lock(g_category_mutex);
  count = g_category_index.load(std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i) {
    if (strcmp(g_category_groups[i], category_group) == 0)
      return &g_category_group_enabled[i];
  }
  if (count >= kMaxCategoryGroups)
    return &g_category_group_enabled[kCategoryExhausted];
  g_category_groups[count] = strdup(category_group);
  UpdateCategoryGroupEnabledFlag(count);
  g_category_index.store(count + 1, std::memory_order_release);
  return &g_category_group_enabled[count];
}

const char* TracingController::GetCategoryGroupName(
    const uint8_t* category_enabled) {
  const uint8_t* base = g_category_group_enabled;
  if (category_enabled < base || category_enabled >= base + kMaxCategoryGroups)
    return "";
  return g_category_groups[category_enabled - base];
}

void TracingController::UpdateCategoryGroupEnabledFlag(size_t index) {
  uint8_t flag = 0;
  TracingController* recording = g_recording_controller.load();
  if (recording != nullptr && recording->recording_.load()) {
    const char* group = g_category_groups[index];
    if (index == kCategoryMetadata ||
        (recording->trace_config_ != nullptr &&
         recording->trace_config_->IsCategoryGroupEnabled(group))) {
      flag = kEnabledForRecording;
    }
  }
  StoreFlag(index, flag);
}

void TracingController::UpdateCategoryGroupEnabledFlags() {
  std::lock_guard<std::mutex> lock(g_category_mutex);
  const size_t count = g_category_index.load();
  for (size_t i = 0; i < count; ++i) UpdateCategoryGroupEnabledFlag(i);
}

namespace {

struct EventArgs {
  char phase;
  const uint8_t* category_enabled_flag;
  const char* name;
  const char* scope;
  uint64_t id;
  uint64_t bind_id;
  int32_t num_args;
  const char** arg_names;
  const uint8_t* arg_types;
  const uint64_t* arg_values;
  std::unique_ptr<ConvertableToTraceFormat>* arg_convertables;
  unsigned int flags;
  int64_t timestamp;
  int64_t cpu_timestamp;
};

void InitializeSlot(TraceObject* slot, void* data) {
  const EventArgs* a = static_cast<const EventArgs*>(data);
  slot->Initialize(a->phase, a->category_enabled_flag, a->name, a->scope,
                   a->id, a->bind_id, a->num_args, a->arg_names, a->arg_types,
                   a->arg_values, a->arg_convertables, a->flags, a->timestamp,
                   a->cpu_timestamp);
}

}  // namespace

uint64_t TracingController::AddTraceEvent(
    char phase, const uint8_t* category_enabled_flag, const char* name,
    const char* scope, uint64_t id, uint64_t bind_id, int32_t num_args,
    const char** arg_names, const uint8_t* arg_types,
    const uint64_t* arg_values,
    std::unique_ptr<ConvertableToTraceFormat>* arg_convertables,
    unsigned int flags) {
  return AddTraceEventWithTimestamp(
      phase, category_enabled_flag, name, scope, id, bind_id, num_args,
      arg_names, arg_types, arg_values, arg_convertables, flags,
      CurrentTimestampMicroseconds());
}

uint64_t TracingController::AddTraceEventWithTimestamp(
    char phase, const uint8_t* category_enabled_flag, const char* name,
    const char* scope, uint64_t id, uint64_t bind_id, int32_t num_args,
    const char** arg_names, const uint8_t* arg_types,
    const uint64_t* arg_values,
    std::unique_ptr<ConvertableToTraceFormat>* arg_convertables,
    unsigned int flags, int64_t timestamp) {
  if (!recording_.load(std::memory_order_acquire)) return 0;
  // The thread CPU clock is a system call (no fast path like the monotonic
  // clock): read only where a thread duration is reported, for complete
  // events; the others carry a thread time of 0.
  const int64_t cpu_timestamp =
      phase == 'X' ? CurrentCpuTimestampMicroseconds() : 0;
  EventArgs args{phase,      category_enabled_flag,
                 name,       scope,
                 id,         bind_id,
                 num_args,   arg_names,
                 arg_types,  arg_values,
                 arg_convertables, flags,
                 timestamp,  cpu_timestamp};
  std::shared_lock<std::shared_mutex> lock(buffer_mutex_);
  if (trace_buffer_ == nullptr) return 0;
  return trace_buffer_->AddAndInitialize(InitializeSlot, &args);
}

void TracingController::UpdateTraceEventDuration(
    const uint8_t* category_enabled_flag, const char* name, uint64_t handle) {
  const int64_t now = CurrentTimestampMicroseconds();
  const int64_t cpu_now = CurrentCpuTimestampMicroseconds();
  std::shared_lock<std::shared_mutex> lock(buffer_mutex_);
  if (trace_buffer_ == nullptr) return;
  trace_buffer_->UpdateDuration(handle, now, cpu_now);
}

void TracingController::StartTracing(TraceConfig* trace_config) {
  std::unordered_set<TraceStateObserver*> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_config_.reset(trace_config);
    g_recording_controller.store(this);
    recording_.store(true);
    UpdateCategoryGroupEnabledFlags();
    observers = observers_;
  }
  for (TraceStateObserver* o : observers) o->OnTraceEnabled();
}

void TracingController::StopTracing() {
  bool expected = true;
  if (!recording_.compare_exchange_strong(expected, false)) return;
  UpdateCategoryGroupEnabledFlags();
  std::unordered_set<TraceStateObserver*> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observers = observers_;
  }
  for (TraceStateObserver* o : observers) o->OnTraceDisabled();
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_lock<std::shared_mutex> buffer_lock(buffer_mutex_);
  if (trace_buffer_ != nullptr) trace_buffer_->Flush();
}

void TracingController::AddTraceStateObserver(TraceStateObserver* observer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.insert(observer);
    if (!recording_.load()) return;
  }
  observer->OnTraceEnabled();
}

void TracingController::RemoveTraceStateObserver(TraceStateObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.erase(observer);
}

}  // namespace tracing
}  // namespace platform
}  // namespace v8
