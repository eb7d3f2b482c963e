// How other threads reach an environment's inspector: a queue of requests
// run on the environment's own thread, a registry of objects living there
// addressed by integer ids, and handles that expire with the queue.
#ifndef SRC_INSPECTOR_MAIN_THREAD_INTERFACE_H_
#define SRC_INSPECTOR_MAIN_THREAD_INTERFACE_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "inspector_agent.h"
#include "v8-inspector.h"

namespace vorn {
namespace inspector {

class MainThreadInterface;

// Work for the owning thread; runs there once, then is deleted.
class Request {
 public:
  virtual void Call(MainThreadInterface* thread) = 0;
  virtual ~Request() = default;
};

class Deletable {
 public:
  virtual ~Deletable() = default;
};

// UTF-8 text as the 16-bit buffer that sessions and transports exchange;
// ill-formed input becomes U+FFFD.
std::unique_ptr<v8_inspector::StringBuffer> Utf8ToStringView(
    const std::string& message);

// A thread-safe way into a MainThreadInterface. It outlives the interface
// and then refuses every post.
class MainThreadHandle : public std::enable_shared_from_this<MainThreadHandle> {
 public:
  explicit MainThreadHandle(MainThreadInterface* main_thread)
      : target_(main_thread) {}
  ~MainThreadHandle();

  // A session whose messages are dispatched on the owning thread; any
  // thread may use it. On an expired handle it does nothing.
  std::unique_ptr<InspectorSession> Connect(
      std::unique_ptr<InspectorSessionDelegate> delegate,
      bool prevent_shutdown);
  // Owning thread only: a delegate that any thread may call, always run on
  // this one.
  std::unique_ptr<InspectorSessionDelegate> MakeDelegateThreadSafe(
      std::unique_ptr<InspectorSessionDelegate> delegate);

  int TakeObjectId() { return ++object_count_; }
  // False (and the request dropped unrun) once the interface is gone.
  bool Post(std::unique_ptr<Request> request);
  bool Expired();

 private:
  void Reset();

  MainThreadInterface* target_;
  std::mutex target_lock_;
  std::atomic<int> object_count_{1};

  friend class MainThreadInterface;
};

class MainThreadInterface
    : public std::enable_shared_from_this<MainThreadInterface> {
 public:
  explicit MainThreadInterface(Agent* agent);
  ~MainThreadInterface();

  void DispatchMessages();
  // Runs the queued requests on the owning thread's next interrupt.
  void ScheduleDispatch();
  void Post(std::unique_ptr<Request> request);
  // Blocks until a request is queued, or the environment is stopping.
  bool WaitForFrontendEvent();
  std::shared_ptr<MainThreadHandle> GetHandle();
  Agent* inspector_agent() const { return agent_; }

  void AddObject(int id, std::unique_ptr<Deletable> object);
  Deletable* GetObject(int id);
  Deletable* GetObjectIfExists(int id);
  void RemoveObject(int id);

 private:
  using MessageQueue = std::deque<std::unique_ptr<Request>>;

  MessageQueue incoming_requests_;
  std::mutex incoming_lock_;
  MessageQueue draining_requests_;
  bool draining_ = false;
  std::condition_variable incoming_cond_;
  Agent* const agent_;
  std::shared_ptr<MainThreadHandle> own_handle_;
  std::unordered_map<int, std::unique_ptr<Deletable>> managed_objects_;
};

template <typename T>
class DeletableWrapper : public Deletable {
 public:
  explicit DeletableWrapper(std::unique_ptr<T> object)
      : object_(std::move(object)) {}
  static T* Get(MainThreadInterface* thread, int id) {
    return static_cast<DeletableWrapper<T>*>(thread->GetObject(id))
        ->object_.get();
  }

 private:
  std::unique_ptr<T> object_;
};

template <typename T>
std::unique_ptr<Deletable> WrapInDeletable(std::unique_ptr<T> object) {
  return std::make_unique<DeletableWrapper<T>>(std::move(object));
}

template <typename Factory>
class CreateObjectRequest : public Request {
 public:
  CreateObjectRequest(int object_id, Factory factory)
      : object_id_(object_id), factory_(std::move(factory)) {}
  void Call(MainThreadInterface* thread) override {
    thread->AddObject(object_id_, WrapInDeletable(factory_(thread)));
  }

 private:
  int object_id_;
  Factory factory_;
};

template <typename Factory>
std::unique_ptr<Request> NewCreateRequest(int object_id, Factory factory) {
  return std::make_unique<CreateObjectRequest<Factory>>(object_id,
                                                        std::move(factory));
}

class DeleteRequest : public Request {
 public:
  explicit DeleteRequest(int object_id) : object_id_(object_id) {}
  void Call(MainThreadInterface* thread) override {
    thread->RemoveObject(object_id_);
  }

 private:
  int object_id_;
};

template <typename Target, typename Fn>
class CallRequest : public Request {
 public:
  CallRequest(int id, Fn fn) : id_(id), fn_(std::move(fn)) {}
  void Call(MainThreadInterface* thread) override {
    fn_(DeletableWrapper<Target>::Get(thread, id_));
  }

 private:
  int id_;
  Fn fn_;
};

// A reference held on one thread to an object in another thread's
// registry; dropping it deletes the object there.
template <typename T>
class AnotherThreadObjectReference {
 public:
  AnotherThreadObjectReference(std::shared_ptr<MainThreadHandle> thread,
                               int object_id)
      : thread_(thread), object_id_(object_id) {}

  AnotherThreadObjectReference(const AnotherThreadObjectReference&) = delete;
  AnotherThreadObjectReference& operator=(const AnotherThreadObjectReference&) =
      delete;

  ~AnotherThreadObjectReference() {
    // Nothing to delete once the other thread's registry is gone.
    thread_->Post(std::make_unique<DeleteRequest>(object_id_));
  }

  template <typename Fn>
  void Call(Fn fn) const {
    using R = CallRequest<T, Fn>;
    thread_->Post(std::make_unique<R>(object_id_, std::move(fn)));
  }

  template <typename Arg>
  void Call(void (T::*fn)(Arg), Arg argument) const {
    Call([fn, argument = std::move(argument)](T* target) mutable {
      (target->*fn)(std::move(argument));
    });
  }

 private:
  std::shared_ptr<MainThreadHandle> thread_;
  const int object_id_;
};

}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_MAIN_THREAD_INTERFACE_H_
