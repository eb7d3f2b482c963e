// The VornTracing domain: a session records trace events through the
// process-wide tracing agent and receives them in batches as
// VornTracing.dataCollected notifications.
#ifndef SRC_INSPECTOR_TRACING_AGENT_H_
#define SRC_INSPECTOR_TRACING_AGENT_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "inspector/protocol/dispatcher.h"
#include "tracing/agent.h"

namespace vorn {
class Environment;

namespace inspector {
namespace protocol {
namespace VornTracing {

struct Metainfo {
  static const char kDomainName[];
  static const char kCommandPrefix[];
  static const char kVersion[];
};

class TraceConfig {
 public:
  // Null, with the reasons in `errors`, for a value of the wrong shape.
  static std::unique_ptr<TraceConfig> fromValue(Value* value, ErrorSupport* errors);

  bool hasRecordMode() const { return has_record_mode_; }
  const String& getRecordMode() const { return record_mode_; }
  const std::vector<String>& getIncludedCategories() const { return included_categories_; }

 private:
  bool has_record_mode_ = false;
  String record_mode_;
  std::vector<String> included_categories_;
};

class Frontend {
 public:
  explicit Frontend(FrontendChannel* channel) : channel_(channel) {}
  void tracingComplete();
  // Passes prepared notification text to the channel unchanged.
  void sendRawJSONNotification(String notification);

 private:
  FrontendChannel* channel_;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual DispatchResponse getCategories(std::vector<String>* categories) = 0;
  virtual DispatchResponse start(std::unique_ptr<TraceConfig> trace_config) = 0;
  virtual DispatchResponse stop() = 0;
  virtual DispatchResponse disable() { return DispatchResponse::OK(); }
};

class Dispatcher {
 public:
  static void wire(UberDispatcher* uber, Backend* backend);
};

}  // namespace VornTracing

// Where a writer on the trace agent's thread leaves its batches for the
// session on the main thread. The session drains it from a native
// immediate, or at once when it stops recording; once the session is gone
// the link is cut and later batches are dropped.
class TracingFrontendLink : public std::enable_shared_from_this<TracingFrontendLink> {
 public:
  TracingFrontendLink(Environment* env, std::weak_ptr<VornTracing::Frontend> frontend)
      : env_(env), frontend_(std::move(frontend)) {}

  // From any thread.
  void Post(std::string message);
  // On the main thread: sends every queued batch in order.
  void Drain();
  void Cut();

 private:
  std::mutex mutex_;
  Environment* env_;
  std::weak_ptr<VornTracing::Frontend> frontend_;
  std::vector<std::string> queue_;
  bool drain_scheduled_ = false;
};

class TracingAgent : public VornTracing::Backend {
 public:
  explicit TracingAgent(Environment* env);
  ~TracingAgent() override;

  void Wire(UberDispatcher* dispatcher);

  DispatchResponse getCategories(std::vector<String>* categories) override;
  DispatchResponse start(std::unique_ptr<VornTracing::TraceConfig> trace_config) override;
  DispatchResponse stop() override;

 private:
  void DisconnectClient();

  Environment* env_;
  tracing::TraceClientHandle trace_client_;
  std::shared_ptr<VornTracing::Frontend> frontend_;
  std::shared_ptr<TracingFrontendLink> link_;
};

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_TRACING_AGENT_H_
