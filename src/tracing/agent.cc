#include "tracing/agent.h"

#include <algorithm>

#include "debug_utils.h"
#include "tracing/trace_event.h"
#include "tracing/vorn_trace_buffer.h"
#include "util.h"

namespace vorn {
namespace tracing {

// Stops recording for the span of a client change (a blocking flush, so
// every writer has all events of the old configuration) and restarts with
// the new union.
class Agent::ScopedSuspendTracing {
 public:
  ScopedSuspendTracing(TracingController* controller, Agent* agent,
                       bool do_suspend = true)
      : controller_(do_suspend ? controller : nullptr), agent_(agent) {
    if (controller_ == nullptr) return;
    CHECK(agent_->started_);
    controller_->StopTracing();
  }
  ~ScopedSuspendTracing() {
    if (controller_ == nullptr) return;
    std::unique_ptr<TraceConfig> config = agent_->CreateTraceConfig();
    if (config != nullptr) controller_->StartTracing(config.release());
  }

 private:
  TracingController* controller_;
  Agent* agent_;
};

int64_t TracingController::CurrentTimestampMicroseconds() {
  return static_cast<int64_t>(uv_hrtime() / 1000);
}

void TracingController::AddMetadataEvent(
    const unsigned char* category_group_enabled, const char* name,
    int num_args, const char** arg_names, const unsigned char* arg_types,
    const uint64_t* arg_values,
    std::unique_ptr<v8::ConvertableToTraceFormat>* convertable_values,
    unsigned int flags) {
  auto event = std::make_unique<TraceObject>();
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  // Names and string arguments are copied: the event outlives the caller.
  event->Initialize('M', category_group_enabled, name, nullptr, 0, 0,
                    num_args, arg_names, arg_types, arg_values,
                    convertable_values,
                    v8::platform::tracing::TRACE_EVENT_FLAG_COPY,
                    CurrentTimestampMicroseconds(),
                    static_cast<int64_t>(ts.tv_sec) * 1000000 +
                        ts.tv_nsec / 1000);
  Agent* agent = TraceEventHelper::GetAgent();
  if (agent != nullptr) agent->AddMetadataEvent(std::move(event));
}

TraceClientHandle& TraceClientHandle::operator=(
    TraceClientHandle&& other) noexcept {
  if (this != &other) {
    reset();
    agent_ = other.agent_;
    id_ = other.id_;
    other.agent_ = nullptr;
  }
  return *this;
}

void TraceClientHandle::enable(const std::set<std::string>& categories) {
  if (agent_ != nullptr) agent_->Enable(id_, categories);
}

void TraceClientHandle::disable(const std::set<std::string>& categories) {
  if (agent_ != nullptr) agent_->Disable(id_, categories);
}

void TraceClientHandle::reset() {
  if (agent_ != nullptr) agent_->Disconnect(id_);
  agent_ = nullptr;
}

Agent::Agent() : tracing_controller_(new TracingController()) {
  tracing_controller_->Initialize(nullptr);
  CHECK_EQ(0, uv_loop_init(&tracing_loop_));
  CHECK_EQ(0, uv_async_init(&tracing_loop_, &initialize_writer_async_,
                            [](uv_async_t* async) {
                              Agent* agent = ContainerOf(
                                  &Agent::initialize_writer_async_, async);
                              agent->InitializeWritersOnThread();
                            }));
  uv_unref(reinterpret_cast<uv_handle_t*>(&initialize_writer_async_));
}

Agent::~Agent() {
  std::unordered_map<int, Writer> writers;
  {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    categories_.clear();
    writers.swap(writers_);
  }
  writers.clear();  // each writes its closing text and closes its file
  StopTracing();
  uv_close(reinterpret_cast<uv_handle_t*>(&initialize_writer_async_), nullptr);
  uv_run(&tracing_loop_, UV_RUN_ONCE);
  CheckedUvLoopClose(&tracing_loop_);
}

TracingController* Agent::GetTracingController() {
  CHECK_NOT_NULL(tracing_controller_);
  return tracing_controller_.get();
}

void Agent::ThreadCb(void* arg) {
  Agent* agent = static_cast<Agent*>(arg);
  agent->agent_thread_id_ = uv_thread_self();
  agent->thread_running_.store(true);
  uv_run(&agent->tracing_loop_, UV_RUN_DEFAULT);
  agent->thread_running_.store(false);
}

bool Agent::IsAgentThread() const {
  if (!thread_running_.load()) return false;
  uv_thread_t self = uv_thread_self();
  return uv_thread_equal(&self, &agent_thread_id_);
}

void Agent::Start() {
  if (started_) return;
  auto* buffer = new VornTraceBuffer(VornTraceBuffer::kBufferChunks, this,
                                     &tracing_loop_);
  tracing_controller_->Initialize(buffer);
  // The buffer's handles keep the loop alive until it is destroyed.
  CHECK_EQ(0, uv_thread_create(&thread_, ThreadCb, this));
  started_ = true;
}

TraceClientHandle Agent::AddClient(const std::set<std::string>& categories,
                                   std::unique_ptr<AsyncTraceWriter> writer,
                                   UseDefaultCategoryMode mode) {
  Start();
  std::multiset<std::string> use_categories(categories.begin(),
                                            categories.end());
  if (mode == kAddDefaultCategories) {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    const std::multiset<std::string>& defaults = categories_[kDefaultClientId];
    for (const std::string& c : defaults) {
      if (use_categories.count(c) == 0) use_categories.insert(c);
    }
  }
  ScopedSuspendTracing suspend(tracing_controller_.get(), this);
  AsyncTraceWriter* raw_writer = writer.get();
  int id;
  {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    id = next_client_id_++;
    writers_[id] = Writer(std::move(writer));
    categories_[id] = use_categories;
  }
  {
    std::unique_lock<std::mutex> lock(initialize_writer_mutex_);
    to_be_initialized_.insert(raw_writer);
    CHECK_EQ(0, uv_async_send(&initialize_writer_async_));
    initialize_writer_condvar_.wait(lock, [&] {
      return to_be_initialized_.count(raw_writer) == 0;
    });
  }
  return TraceClientHandle(this, id);
}

void Agent::InitializeWritersOnThread() {
  std::lock_guard<std::mutex> lock(initialize_writer_mutex_);
  while (!to_be_initialized_.empty()) {
    AsyncTraceWriter* head = *to_be_initialized_.begin();
    head->InitializeOnThread(&tracing_loop_);
    to_be_initialized_.erase(head);
  }
  initialize_writer_condvar_.notify_all();
}

void Agent::Enable(int id, const std::set<std::string>& categories) {
  if (categories.empty()) return;
  ScopedSuspendTracing suspend(tracing_controller_.get(), this,
                               id != kDefaultClientId);
  std::lock_guard<std::mutex> lock(clients_mutex_);
  categories_[id].insert(categories.begin(), categories.end());
}

void Agent::Disable(int id, const std::set<std::string>& categories) {
  if (id == kDefaultClientId && categories.empty()) return;
  ScopedSuspendTracing suspend(tracing_controller_.get(), this,
                               id != kDefaultClientId);
  std::lock_guard<std::mutex> lock(clients_mutex_);
  std::multiset<std::string>& own = categories_[id];
  for (const std::string& category : categories) {
    auto it = own.find(category);
    if (it != own.end()) own.erase(it);
  }
}

void Agent::Disconnect(int id) {
  if (id == kDefaultClientId) return;
  Writer writer;
  {
    std::lock_guard<std::mutex> lock(clients_mutex_);
    auto it = writers_.find(id);
    if (it != writers_.end()) writer = it->second;
  }
  if (writer) {
    std::lock_guard<std::mutex> lock(initialize_writer_mutex_);
    to_be_initialized_.erase(writer.get());
  }
  {
    ScopedSuspendTracing suspend(tracing_controller_.get(), this);
    std::unique_lock<std::mutex> lock(clients_mutex_);
    writers_.erase(id);
    categories_.erase(id);
    // A flush on the agent thread may still hold the writer: it is
    // destroyed here once that flush has let it go, never on that thread.
    if (writer) {
      writer_released_.wait(lock, [&] { return writer.use_count() == 1; });
    }
  }
  writer.reset();
}

std::vector<Agent::Writer> Agent::SnapshotWriters() const {
  std::lock_guard<std::mutex> lock(clients_mutex_);
  std::vector<Writer> writers;
  writers.reserve(writers_.size());
  for (const auto& entry : writers_) writers.push_back(entry.second);
  return writers;
}

void Agent::AppendTraceEvent(TraceObject* trace_event) {
  std::vector<Writer> writers = SnapshotWriters();
  for (const Writer& writer : writers) writer->AppendTraceEvent(trace_event);
  writers.clear();
  std::lock_guard<std::mutex> lock(clients_mutex_);
  writer_released_.notify_all();
}

void Agent::AddMetadataEvent(std::unique_ptr<TraceObject> event) {
  std::lock_guard<std::mutex> lock(metadata_events_mutex_);
  metadata_events_.push_back(std::move(event));
}

void Agent::Flush(bool blocking) {
  std::vector<Writer> writers = SnapshotWriters();
  {
    std::lock_guard<std::mutex> lock(metadata_events_mutex_);
    for (const auto& event : metadata_events_) {
      for (const Writer& writer : writers)
        writer->AppendTraceEvent(event.get());
    }
  }
  for (const Writer& writer : writers) writer->Flush(blocking);
  writers.clear();
  std::lock_guard<std::mutex> lock(clients_mutex_);
  writer_released_.notify_all();
}

std::set<std::string> Agent::UnionOfCategories() const {
  std::set<std::string> result;
  for (const auto& entry : categories_)
    result.insert(entry.second.begin(), entry.second.end());
  return result;
}

std::unique_ptr<TraceConfig> Agent::CreateTraceConfig() const {
  std::lock_guard<std::mutex> lock(clients_mutex_);
  if (categories_.empty()) return nullptr;
  auto config = std::make_unique<TraceConfig>();
  for (const std::string& category : UnionOfCategories())
    config->AddIncludedCategory(category.c_str());
  return config;
}

std::string Agent::GetEnabledCategories() const {
  std::lock_guard<std::mutex> lock(clients_mutex_);
  std::string result;
  for (const std::string& category : UnionOfCategories()) {
    if (!result.empty()) result += ',';
    result += category;
  }
  return result;
}

void Agent::StopTracing() {
  if (!started_) return;
  tracing_controller_->StopTracing();
  // Destroying the buffer closes its handles on the agent thread; with the
  // writers gone first, the loop then ends by itself.
  tracing_controller_->Initialize(nullptr);
  started_ = false;
  CHECK_EQ(0, uv_thread_join(&thread_));
}

}  // namespace tracing
}  // namespace vorn
