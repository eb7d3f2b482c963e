// The process-wide tracing agent: the controller that records events, the
// double buffer they land in, the agent thread with its private loop that
// empties the buffer, and the clients whose writers receive every event.
#ifndef SRC_TRACING_AGENT_H_
#define SRC_TRACING_AGENT_H_

#include <uv.h>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "libplatform/v8-tracing.h"

namespace vorn {
namespace tracing {

using v8::platform::tracing::TraceConfig;
using v8::platform::tracing::TraceObject;

class Agent;

// A trace sink. Events are handed to it still owned by the caller.
class AsyncTraceWriter {
 public:
  virtual ~AsyncTraceWriter() = default;
  virtual void AppendTraceEvent(TraceObject* trace_event) = 0;
  // When blocking, returns once what was appended reached its destination.
  virtual void Flush(bool blocking) = 0;
  // Once, on the agent thread, before the first event.
  virtual void InitializeOnThread(uv_loop_t* loop) {}
};

class TracingController : public v8::platform::tracing::TracingController {
 public:
  TracingController() = default;

  int64_t CurrentTimestampMicroseconds() override;
  // Records a metadata event, which the agent keeps and replays at every
  // flush; dropped when no agent exists.
  void AddMetadataEvent(
      const unsigned char* category_group_enabled, const char* name,
      int num_args, const char** arg_names, const unsigned char* arg_types,
      const uint64_t* arg_values,
      std::unique_ptr<v8::ConvertableToTraceFormat>* convertable_values,
      unsigned int flags);
};

class TraceClientHandle {
 public:
  TraceClientHandle() = default;
  TraceClientHandle(Agent* agent, int id) : agent_(agent), id_(id) {}
  ~TraceClientHandle() { reset(); }
  TraceClientHandle(TraceClientHandle&& other) noexcept { *this = std::move(other); }
  TraceClientHandle& operator=(TraceClientHandle&& other) noexcept;
  TraceClientHandle(const TraceClientHandle&) = delete;
  TraceClientHandle& operator=(const TraceClientHandle&) = delete;

  void enable(const std::set<std::string>& categories);
  void disable(const std::set<std::string>& categories);
  // Disconnects the client (nothing for the default handle's id -1).
  void reset();

  Agent* agent() const { return agent_; }
  int id() const { return id_; }
  bool is_default_handle() const { return agent_ != nullptr && id_ == -1; }

 private:
  Agent* agent_ = nullptr;
  int id_ = 0;
};

class Agent {
 public:
  enum UseDefaultCategoryMode { kAddDefaultCategories, kOwnCategoriesOnly };
  static constexpr int kDefaultClientId = -1;

  Agent();
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  TracingController* GetTracingController();

  void Start();
  TraceClientHandle DefaultHandle() { return TraceClientHandle(this, -1); }
  TraceClientHandle AddClient(const std::set<std::string>& categories,
                              std::unique_ptr<AsyncTraceWriter> writer,
                              UseDefaultCategoryMode mode);
  void Enable(int id, const std::set<std::string>& categories);
  void Disable(int id, const std::set<std::string>& categories);
  void Disconnect(int id);

  std::string GetEnabledCategories() const;
  std::unique_ptr<TraceConfig> CreateTraceConfig() const;

  // From the trace buffer's flushes, on whichever thread flushes.
  void AppendTraceEvent(TraceObject* trace_event);
  void AddMetadataEvent(std::unique_ptr<TraceObject> event);
  void Flush(bool blocking);

  void StopTracing();

  // True on the agent's own thread, where nothing may wait for it.
  bool IsAgentThread() const;

  int next_client_id_for_testing() const { return next_client_id_; }

 private:
  class ScopedSuspendTracing;
  using Writer = std::shared_ptr<AsyncTraceWriter>;

  static void ThreadCb(void* arg);
  void InitializeWritersOnThread();
  std::vector<Writer> SnapshotWriters() const;
  std::set<std::string> UnionOfCategories() const;

  uv_thread_t thread_;
  uv_loop_t tracing_loop_;
  bool started_ = false;
  std::atomic<bool> thread_running_{false};
  uv_thread_t agent_thread_id_;

  int next_client_id_ = 1;
  // The client tables; changed by client calls and read by flushes on the
  // agent thread, always under this lock. A writer removed from the table
  // is destroyed only once no flush holds it any more.
  mutable std::mutex clients_mutex_;
  std::condition_variable writer_released_;
  std::unordered_map<int, std::multiset<std::string>> categories_;
  std::unordered_map<int, Writer> writers_;

  std::unique_ptr<TracingController> tracing_controller_;

  std::mutex initialize_writer_mutex_;
  std::condition_variable initialize_writer_condvar_;
  uv_async_t initialize_writer_async_;
  std::set<AsyncTraceWriter*> to_be_initialized_;

  std::mutex metadata_events_mutex_;
  std::list<std::unique_ptr<TraceObject>> metadata_events_;
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_AGENT_H_
