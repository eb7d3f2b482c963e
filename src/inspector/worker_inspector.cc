#include "inspector/worker_inspector.h"

#include <vector>

#include "env-inl.h"
#include "inspector/main_thread_interface.h"
#include "util-inl.h"

namespace vorn {
namespace inspector {

namespace {

class WorkerStartedRequest : public Request {
 public:
  WorkerStartedRequest(uint64_t id, const std::string& url,
                       std::shared_ptr<MainThreadHandle> worker_thread,
                       bool waiting)
      : id_(id),
        info_(BuildWorkerTitle(id), url, worker_thread),
        waiting_(waiting) {}
  void Call(MainThreadInterface* thread) override {
    std::shared_ptr<WorkerManager> manager =
        thread->inspector_agent()->GetWorkerManager();
    if (manager) manager->WorkerStarted(id_, info_, waiting_);
  }

 private:
  static std::string BuildWorkerTitle(uint64_t id) {
    return "Worker " + std::to_string(static_cast<int32_t>(id));
  }

  uint64_t id_;
  WorkerInfo info_;
  bool waiting_;
};

class WorkerFinishedRequest : public Request {
 public:
  explicit WorkerFinishedRequest(uint64_t worker_id) : worker_id_(worker_id) {}
  void Call(MainThreadInterface* thread) override {
    std::shared_ptr<WorkerManager> manager =
        thread->inspector_agent()->GetWorkerManager();
    if (manager) manager->WorkerFinished(worker_id_);
  }

 private:
  uint64_t worker_id_;
};

}  // namespace

ParentInspectorHandle::ParentInspectorHandle(
    uint64_t id, const std::string& url,
    std::shared_ptr<MainThreadHandle> parent_thread, bool wait_for_connect)
    : worker_id_(id),
      url_(url),
      parent_thread_(parent_thread),
      wait_for_connect_(wait_for_connect) {}

ParentInspectorHandle::~ParentInspectorHandle() {
  parent_thread_->Post(std::make_unique<WorkerFinishedRequest>(worker_id_));
}

void ParentInspectorHandle::WorkerStarted(
    std::shared_ptr<MainThreadHandle> worker_thread, bool waiting) {
  parent_thread_->Post(std::make_unique<WorkerStartedRequest>(
      worker_id_, url_, worker_thread, waiting));
}

std::unique_ptr<InspectorSession> ParentInspectorHandle::Connect(
    std::unique_ptr<InspectorSessionDelegate> delegate,
    bool prevent_shutdown) const {
  return parent_thread_->Connect(std::move(delegate), prevent_shutdown);
}

void WorkerManager::WorkerFinished(uint64_t session_id) {
  children_.erase(session_id);
}

void WorkerManager::WorkerStarted(uint64_t session_id, const WorkerInfo& info,
                                  bool waiting) {
  // A worker that already ended is never announced.
  if (info.worker_thread == nullptr || info.worker_thread->Expired()) return;
  children_.emplace(session_id, info);
  // A delegate's front end may unregister delegates while it is told.
  std::vector<int> ids;
  for (const auto& delegate : delegates_) ids.push_back(delegate.first);
  for (int id : ids) {
    auto it = delegates_.find(id);
    if (it == delegates_.end()) continue;
    it->second->WorkerCreated(info.title, info.url, waiting,
                              info.worker_thread);
  }
}

std::unique_ptr<ParentInspectorHandle> WorkerManager::NewParentHandle(
    uint64_t thread_id, const std::string& url) {
  bool wait = !waiting_delegates_.empty();
  return std::make_unique<ParentInspectorHandle>(thread_id, url, main_thread_,
                                                 wait);
}

void WorkerManager::RemoveAttachDelegate(int id) {
  waiting_delegates_.erase(id);
  // Out of the table before it goes: its destructor may call back here.
  auto it = delegates_.find(id);
  if (it == delegates_.end()) return;
  std::unique_ptr<WorkerDelegate> delegate = std::move(it->second);
  delegates_.erase(it);
}

std::unique_ptr<WorkerManagerEventHandle> WorkerManager::SetAutoAttach(
    std::unique_ptr<WorkerDelegate> attach_delegate) {
  int id = ++next_delegate_id_;
  delegates_[id] = std::move(attach_delegate);
  std::vector<WorkerInfo> running;
  for (const auto& worker : children_) running.push_back(worker.second);
  // Workers already running are reported as not waiting, whatever they do.
  for (const WorkerInfo& worker : running) {
    auto it = delegates_.find(id);
    if (it == delegates_.end()) break;
    if (worker.worker_thread == nullptr) continue;
    it->second->WorkerCreated(worker.title, worker.url, false,
                              worker.worker_thread);
  }
  return std::make_unique<WorkerManagerEventHandle>(shared_from_this(), id);
}

void WorkerManager::SetWaitOnStartForDelegate(int id, bool wait) {
  if (wait)
    waiting_delegates_.insert(id);
  else
    waiting_delegates_.erase(id);
}

void WorkerManagerEventHandle::SetWaitOnStart(bool wait_on_start) {
  manager_->SetWaitOnStartForDelegate(id_, wait_on_start);
}

WorkerManagerEventHandle::~WorkerManagerEventHandle() {
  manager_->RemoveAttachDelegate(id_);
}

}  // namespace inspector
}  // namespace vorn
