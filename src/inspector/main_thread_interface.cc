#include "inspector/main_thread_interface.h"

#include <chrono>

#include "env-inl.h"
#include "inspector/vorn_string.h"
#include "util-inl.h"

namespace vorn {
namespace inspector {

using v8_inspector::StringBuffer;
using v8_inspector::StringView;

std::unique_ptr<StringBuffer> Utf8ToStringView(const std::string& message) {
  return protocol::Utf8ToStringBuffer(message);
}

namespace {

std::unique_ptr<StringBuffer> CopyStringView(const StringView& view) {
  return StringBuffer::create(view);
}

// The real session of a cross-thread one, living on the owning thread.
class MainThreadSessionState {
 public:
  MainThreadSessionState(MainThreadInterface* thread, bool prevent_shutdown)
      : home_(thread), blocks_shutdown_(prevent_shutdown) {}

  static std::unique_ptr<MainThreadSessionState> Create(
      MainThreadInterface* thread, bool prevent_shutdown) {
    return std::make_unique<MainThreadSessionState>(thread, prevent_shutdown);
  }

  void Connect(std::unique_ptr<InspectorSessionDelegate> delegate) {
    Agent* agent = home_->inspector_agent();
    if (agent == nullptr) return;
    v8::HandleScope scope(agent->env()->isolate());
    local_session_ = agent->Connect(std::move(delegate), blocks_shutdown_);
  }

  void Dispatch(std::unique_ptr<StringBuffer> message) {
    if (!local_session_) return;
    v8::HandleScope scope(home_->inspector_agent()->env()->isolate());
    local_session_->Dispatch(message->string());
  }

 private:
  MainThreadInterface* home_;
  bool blocks_shutdown_;
  std::unique_ptr<InspectorSession> local_session_;
};

class CrossThreadInspectorSession : public InspectorSession {
 public:
  CrossThreadInspectorSession(
      int id, std::shared_ptr<MainThreadHandle> thread,
      std::unique_ptr<InspectorSessionDelegate> delegate,
      bool prevent_shutdown)
      : state_(thread, id) {
    thread->Post(NewCreateRequest(
        id, [prevent_shutdown](MainThreadInterface* home) {
          return MainThreadSessionState::Create(home, prevent_shutdown);
        }));
    state_.Call(&MainThreadSessionState::Connect, std::move(delegate));
  }

  void Dispatch(const StringView& message) override {
    state_.Call(&MainThreadSessionState::Dispatch, CopyStringView(message));
  }

 private:
  AnotherThreadObjectReference<MainThreadSessionState> state_;
};

class ThreadSafeDelegate : public InspectorSessionDelegate {
 public:
  ThreadSafeDelegate(std::shared_ptr<MainThreadHandle> thread, int object_id)
      : thread_(thread), delegate_(thread, object_id) {}

  void SendMessageToFrontend(const StringView& message) override {
    delegate_.Call([m = CopyStringView(message)](
                       InspectorSessionDelegate* delegate) {
      delegate->SendMessageToFrontend(m->string());
    });
  }

 private:
  std::shared_ptr<MainThreadHandle> thread_;
  AnotherThreadObjectReference<InspectorSessionDelegate> delegate_;
};

}  // namespace

MainThreadInterface::MainThreadInterface(Agent* agent) : agent_(agent) {}

MainThreadInterface::~MainThreadInterface() {
  if (own_handle_) own_handle_->Reset();
  // Objects may post while they go (a session deleting its peer on
  // another thread); posts to this interface already fail.
  std::unordered_map<int, std::unique_ptr<Deletable>> objects =
      std::move(managed_objects_);
  objects.clear();
  own_handle_.reset();
}

void MainThreadInterface::Post(std::unique_ptr<Request> request) {
  CHECK_NOT_NULL(agent_);
  std::unique_lock<std::mutex> lock(incoming_lock_);
  bool needs_notify = incoming_requests_.empty();
  incoming_requests_.push_back(std::move(request));
  if (needs_notify) ScheduleDispatch();
  incoming_cond_.notify_all();
}

void MainThreadInterface::ScheduleDispatch() {
  std::weak_ptr<MainThreadInterface> weak_self = weak_from_this();
  agent_->env()->RequestInterrupt([weak_self](Environment*) {
    if (auto iface = weak_self.lock()) iface->DispatchMessages();
  });
}

bool MainThreadInterface::WaitForFrontendEvent() {
  // A request that paused the thread from inside DispatchMessages must not
  // keep the nested loop from running the ones after it.
  draining_ = false;
  if (!draining_requests_.empty()) return true;
  std::unique_lock<std::mutex> lock(incoming_lock_);
  Environment* env = agent_->env();
  // A stopping environment (a worker being terminated) is not woken by a
  // request; look at it now and then.
  while (incoming_requests_.empty() && !env->is_stopping())
    incoming_cond_.wait_for(lock, std::chrono::milliseconds(100));
  return true;
}

void MainThreadInterface::DispatchMessages() {
  if (draining_ || agent_->making_client()) return;
  draining_ = true;
  for (;;) {
    if (draining_requests_.empty()) {
      std::unique_lock<std::mutex> lock(incoming_lock_);
      draining_requests_.swap(incoming_requests_);
    }
    if (draining_requests_.empty()) break;
    std::unique_ptr<Request> request = std::move(draining_requests_.front());
    draining_requests_.pop_front();
    v8::SealHandleScope seal_handle_scope(agent_->env()->isolate());
    request->Call(this);
  }
  draining_ = false;
}

std::shared_ptr<MainThreadHandle> MainThreadInterface::GetHandle() {
  if (!own_handle_) own_handle_ = std::make_shared<MainThreadHandle>(this);
  return own_handle_;
}

void MainThreadInterface::AddObject(int id, std::unique_ptr<Deletable> object) {
  CHECK_NOT_NULL(object);
  managed_objects_[id] = std::move(object);
}

void MainThreadInterface::RemoveObject(int id) {
  auto it = managed_objects_.find(id);
  CHECK(it != managed_objects_.end());
  // Out of the table before it goes: its destructor may look again.
  std::unique_ptr<Deletable> object = std::move(it->second);
  managed_objects_.erase(it);
}

Deletable* MainThreadInterface::GetObject(int id) {
  Deletable* object = GetObjectIfExists(id);
  CHECK_NOT_NULL(object);
  return object;
}

Deletable* MainThreadInterface::GetObjectIfExists(int id) {
  auto it = managed_objects_.find(id);
  return it == managed_objects_.end() ? nullptr : it->second.get();
}

MainThreadHandle::~MainThreadHandle() {
  std::lock_guard<std::mutex> lock(target_lock_);
  CHECK_NULL(target_);
}

std::unique_ptr<InspectorSession> MainThreadHandle::Connect(
    std::unique_ptr<InspectorSessionDelegate> delegate,
    bool prevent_shutdown) {
  return std::make_unique<CrossThreadInspectorSession>(
      TakeObjectId(), shared_from_this(), std::move(delegate),
      prevent_shutdown);
}

bool MainThreadHandle::Post(std::unique_ptr<Request> request) {
  std::lock_guard<std::mutex> lock(target_lock_);
  if (target_ == nullptr) return false;
  target_->Post(std::move(request));
  return true;
}

bool MainThreadHandle::Expired() {
  std::lock_guard<std::mutex> lock(target_lock_);
  return target_ == nullptr;
}

void MainThreadHandle::Reset() {
  std::lock_guard<std::mutex> lock(target_lock_);
  target_ = nullptr;
}

std::unique_ptr<InspectorSessionDelegate>
MainThreadHandle::MakeDelegateThreadSafe(
    std::unique_ptr<InspectorSessionDelegate> delegate) {
  int id = TakeObjectId();
  {
    std::lock_guard<std::mutex> lock(target_lock_);
    CHECK_NOT_NULL(target_);
    target_->AddObject(id, WrapInDeletable(std::move(delegate)));
  }
  return std::make_unique<ThreadSafeDelegate>(shared_from_this(), id);
}

}  // namespace inspector
}  // namespace vorn
