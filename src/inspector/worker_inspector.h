// Links each worker's inspector to the main thread: a worker reports its
// start and end through a ParentInspectorHandle, and the main thread's
// WorkerManager tells the registered delegates about every running worker.
#ifndef SRC_INSPECTOR_WORKER_INSPECTOR_H_
#define SRC_INSPECTOR_WORKER_INSPECTOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "inspector_agent.h"

namespace vorn {
namespace inspector {

class MainThreadHandle;
class WorkerManager;

class WorkerDelegate {
 public:
  virtual void WorkerCreated(const std::string& title, const std::string& url,
                             bool waiting,
                             std::shared_ptr<MainThreadHandle> target) = 0;
  virtual ~WorkerDelegate() = default;
};

// The owner's token for one registration; dropping it unregisters.
class WorkerManagerEventHandle {
 public:
  WorkerManagerEventHandle(std::shared_ptr<WorkerManager> manager, int id)
      : manager_(manager), id_(id) {}
  ~WorkerManagerEventHandle();
  void SetWaitOnStart(bool wait_on_start);

 private:
  std::shared_ptr<WorkerManager> manager_;
  int id_;
};

struct WorkerInfo {
  WorkerInfo(const std::string& target_title, const std::string& target_url,
             std::shared_ptr<MainThreadHandle> worker_thread)
      : title(target_title), url(target_url), worker_thread(worker_thread) {}
  std::string title;
  std::string url;
  std::shared_ptr<MainThreadHandle> worker_thread;
};

class ParentInspectorHandle {
 public:
  ParentInspectorHandle(uint64_t id, const std::string& url,
                        std::shared_ptr<MainThreadHandle> parent_thread,
                        bool wait_for_connect);
  ~ParentInspectorHandle();

  // For a worker started by the worker this handle belongs to: it reports
  // to the same main thread.
  std::unique_ptr<ParentInspectorHandle> NewParentInspectorHandle(
      uint64_t thread_id, const std::string& url) {
    return std::make_unique<ParentInspectorHandle>(thread_id, url,
                                                   parent_thread_,
                                                   wait_for_connect_);
  }
  void WorkerStarted(std::shared_ptr<MainThreadHandle> worker_thread,
                     bool waiting);
  bool WaitForConnect() const { return wait_for_connect_; }
  const std::string& url() const { return url_; }
  std::unique_ptr<InspectorSession> Connect(
      std::unique_ptr<InspectorSessionDelegate> delegate,
      bool prevent_shutdown) const;

 private:
  uint64_t worker_id_;
  std::string url_;
  std::shared_ptr<MainThreadHandle> parent_thread_;
  bool wait_for_connect_;
};

class WorkerManager : public std::enable_shared_from_this<WorkerManager> {
 public:
  explicit WorkerManager(std::shared_ptr<MainThreadHandle> thread)
      : main_thread_(thread) {}

  std::unique_ptr<ParentInspectorHandle> NewParentHandle(
      uint64_t thread_id, const std::string& url);
  void WorkerStarted(uint64_t session_id, const WorkerInfo& info,
                     bool waiting);
  void WorkerFinished(uint64_t session_id);
  std::unique_ptr<WorkerManagerEventHandle> SetAutoAttach(
      std::unique_ptr<WorkerDelegate> attach_delegate);
  void SetWaitOnStartForDelegate(int id, bool wait);
  void RemoveAttachDelegate(int id);
  std::shared_ptr<MainThreadHandle> MainThread() { return main_thread_; }

 private:
  std::shared_ptr<MainThreadHandle> main_thread_;
  std::unordered_map<uint64_t, WorkerInfo> children_;
  std::unordered_map<int, std::unique_ptr<WorkerDelegate>> delegates_;
  std::unordered_set<int> waiting_delegates_;
  int next_delegate_id_ = 0;
};

}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_WORKER_INSPECTOR_H_
