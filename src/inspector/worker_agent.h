// The VornWorker domain: a front end of the main thread attaches to every
// worker of the process and talks to each worker's inspector, its messages
// wrapped in sendMessageToWorker and receivedMessageFromWorker.
#ifndef SRC_INSPECTOR_WORKER_AGENT_H_
#define SRC_INSPECTOR_WORKER_AGENT_H_

#include <memory>
#include <string>
#include <unordered_map>

#include "inspector/protocol/dispatcher.h"

namespace vorn {
namespace inspector {

class InspectorSession;
class MainThreadHandle;
class WorkerManager;
class WorkerManagerEventHandle;

namespace protocol {
namespace VornWorker {

namespace Metainfo {
constexpr char domainName[] = "VornWorker";
constexpr char commandPrefix[] = "VornWorker.";
constexpr char version[] = "1.0";
}  // namespace Metainfo

class Backend {
 public:
  virtual ~Backend() = default;
  virtual DispatchResponse sendMessageToWorker(const String& message,
                                               const String& session_id) = 0;
  virtual DispatchResponse enable(bool wait_for_debugger_on_start) = 0;
  virtual DispatchResponse disable() = 0;
  virtual DispatchResponse detach(const String& session_id) = 0;
};

class Frontend {
 public:
  explicit Frontend(FrontendChannel* channel) : channel_(channel) {}
  void attachedToWorker(const String& session_id, const String& title,
                        const String& url, bool waiting_for_debugger);
  void detachedFromWorker(const String& session_id);
  void receivedMessageFromWorker(const String& session_id,
                                 const String& message);
  void flush();

 private:
  void Send(const char* method, std::unique_ptr<DictionaryValue> params);
  FrontendChannel* channel_;
};

struct Dispatcher {
  static void wire(UberDispatcher* uber, Backend* backend);
};

}  // namespace VornWorker

class VornWorkers;

// One per session of the main thread.
class WorkerAgent : public VornWorker::Backend {
 public:
  explicit WorkerAgent(std::weak_ptr<WorkerManager> manager);
  ~WorkerAgent() override;

  void Wire(UberDispatcher* dispatcher);

  DispatchResponse sendMessageToWorker(const String& message,
                                       const String& session_id) override;
  DispatchResponse enable(bool wait_for_debugger_on_start) override;
  DispatchResponse disable() override;
  DispatchResponse detach(const String& session_id) override;

 private:
  std::shared_ptr<VornWorker::Frontend> frontend_;
  std::weak_ptr<WorkerManager> manager_;
  std::unique_ptr<WorkerManagerEventHandle> event_handle_;
  std::shared_ptr<VornWorkers> workers_;
};

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_WORKER_AGENT_H_
