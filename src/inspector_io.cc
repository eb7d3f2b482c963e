// The inspector's IO thread: its loop runs the debugging port's server, and
// a queue carries the environment's replies to it. Sessions of the port are
// cross-thread sessions on the environment's inspector.
#include "inspector_io.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "crypto/crypto_util.h"
#include "debug_utils.h"
#include "inspector/main_thread_interface.h"
#include "inspector/vorn_string.h"
#include "inspector_agent.h"
#include "util.h"

namespace vorn {
namespace inspector {

using v8_inspector::StringBuffer;
using v8_inspector::StringView;

enum class TransportAction { kKill, kSendMessage, kStop };

namespace {

std::string ScriptPath(uv_loop_t* loop, const std::string& script_name) {
  std::string script_path;
  if (!script_name.empty()) {
    uv_fs_t req;
    req.ptr = nullptr;
    if (uv_fs_realpath(loop, &req, script_name.c_str(), nullptr) == 0) {
      CHECK_NOT_NULL(req.ptr);
      script_path = std::string(static_cast<char*>(req.ptr));
    }
    uv_fs_req_cleanup(&req);
  }
  return script_path;
}

class RequestToServer {
 public:
  RequestToServer(TransportAction action, int session_id,
                  std::unique_ptr<StringBuffer> message)
      : action_(action),
        session_id_(session_id),
        message_(std::move(message)) {}

  void Dispatch(InspectorSocketServer* server) const {
    switch (action_) {
      case TransportAction::kKill:
        server->TerminateConnections();
        [[fallthrough]];
      case TransportAction::kStop:
        server->Stop();
        break;
      case TransportAction::kSendMessage:
        server->Send(session_id_, protocol::StringUtil::StringViewToUtf8(
                                      message_->string()));
        break;
    }
  }

 private:
  TransportAction action_;
  int session_id_;
  std::unique_ptr<StringBuffer> message_;
};

class RequestQueueData;

}  // namespace

// What other threads hold to reach the IO thread; once the queue data is
// gone every post is dropped.
class RequestQueue {
 public:
  explicit RequestQueue(RequestQueueData* data) : data_(data) {}

  void Reset() {
    Mutex::ScopedLock scoped_lock(lock_);
    data_ = nullptr;
  }

  void Post(int session_id, TransportAction action,
            std::unique_ptr<StringBuffer> message);

  bool Expired() {
    Mutex::ScopedLock scoped_lock(lock_);
    return data_ == nullptr;
  }

 private:
  RequestQueueData* data_;
  Mutex lock_;
};

namespace {

class RequestQueueData {
 public:
  using MessageQueue = std::deque<RequestToServer>;

  explicit RequestQueueData(uv_loop_t* loop)
      : handle_(std::make_shared<RequestQueue>(this)) {
    async_.data = this;
    CHECK_EQ(0, uv_async_init(loop, &async_, [](uv_async_t* async) {
               static_cast<RequestQueueData*>(async->data)->DoDispatch();
             }));
  }

  // Runs when the last owner lets go, on the IO thread.
  static void CloseAndFree(RequestQueueData* queue) {
    queue->handle_->Reset();
    queue->handle_.reset();
    uv_close(reinterpret_cast<uv_handle_t*>(&queue->async_),
             [](uv_handle_t* handle) {
               delete static_cast<RequestQueueData*>(handle->data);
             });
  }

  void Post(int session_id, TransportAction action,
            std::unique_ptr<StringBuffer> message) {
    Mutex::ScopedLock scoped_lock(state_lock_);
    bool notify = messages_.empty();
    messages_.emplace_back(action, session_id, std::move(message));
    if (notify) CHECK_EQ(0, uv_async_send(&async_));
  }

  void SetServer(InspectorSocketServer* server) { server_ = server; }
  std::shared_ptr<RequestQueue> handle() { return handle_; }

 private:
  ~RequestQueueData() = default;

  MessageQueue GetMessages() {
    Mutex::ScopedLock scoped_lock(state_lock_);
    MessageQueue messages;
    messages_.swap(messages);
    return messages;
  }

  void DoDispatch() {
    if (server_ == nullptr) return;
    for (const auto& request : GetMessages()) request.Dispatch(server_);
  }

  std::shared_ptr<RequestQueue> handle_;
  uv_async_t async_;
  InspectorSocketServer* server_ = nullptr;
  MessageQueue messages_;
  Mutex state_lock_;  // guards messages_
};

}  // namespace

void RequestQueue::Post(int session_id, TransportAction action,
                        std::unique_ptr<StringBuffer> message) {
  Mutex::ScopedLock scoped_lock(lock_);
  if (data_ != nullptr) data_->Post(session_id, action, std::move(message));
}

namespace {

// Carries one session's replies and notifications to the IO thread.
class IoSessionDelegate : public InspectorSessionDelegate {
 public:
  IoSessionDelegate(std::shared_ptr<RequestQueue> queue, int id)
      : request_queue_(queue), id_(id) {}
  void SendMessageToFrontend(const StringView& view) override {
    request_queue_->Post(id_, TransportAction::kSendMessage,
                         StringBuffer::create(view));
  }

 private:
  std::shared_ptr<RequestQueue> request_queue_;
  int id_;
};

// Joins the server's WebSocket sessions to inspector sessions; lives on
// the IO thread, owned by the server.
class InspectorIoDelegate : public SocketServerDelegate {
 public:
  InspectorIoDelegate(std::shared_ptr<RequestQueueData> queue,
                      std::shared_ptr<MainThreadHandle> main_thread,
                      const std::string& target_id,
                      const std::string& script_path,
                      const std::string& script_name)
      : request_queue_(queue),
        main_thread_(main_thread),
        script_name_(script_name),
        script_path_(script_path),
        target_id_(target_id) {}

  void AssignServer(InspectorSocketServer* server) override {
    request_queue_->SetServer(server);
  }

  void StartSession(int session_id, const std::string& target_id) override {
    std::unique_ptr<InspectorSession> session =
        main_thread_->Connect(std::make_unique<IoSessionDelegate>(
                                  request_queue_->handle(), session_id),
                              true);
    if (session) {
      sessions_[session_id] = std::move(session);
      fprintf(stderr, "Debugger attached.\n");
      fflush(stderr);
    }
  }

  void MessageReceived(int session_id, const std::string& message) override {
    auto session = sessions_.find(session_id);
    if (session == sessions_.end()) return;
    std::unique_ptr<StringBuffer> buffer =
        protocol::Utf8ToStringBuffer(message);
    session->second->Dispatch(buffer->string());
  }

  void EndSession(int session_id) override { sessions_.erase(session_id); }

  std::vector<std::string> GetTargetIds() override { return {target_id_}; }

  std::string GetTargetTitle(const std::string& id) override {
    return script_name_.empty() ? GetHumanReadableProcessName() : script_name_;
  }

  std::string GetTargetUrl(const std::string& id) override {
    return "file://" + script_path_;
  }

 private:
  std::shared_ptr<RequestQueueData> request_queue_;
  std::shared_ptr<MainThreadHandle> main_thread_;
  std::unordered_map<int, std::unique_ptr<InspectorSession>> sessions_;
  const std::string script_name_;
  const std::string script_path_;
  const std::string target_id_;
};

}  // namespace

std::string GenerateID() {
  uint16_t buffer[8];
  CHECK(crypto::CSPRNG(buffer, sizeof(buffer)));
  char uuid[256];
  snprintf(uuid, sizeof(uuid), "%04x%04x-%04x-%04x-%04x-%04x%04x%04x",
           buffer[0], buffer[1], buffer[2], (buffer[3] & 0x0fff) | 0x4000,
           (buffer[4] & 0x3fff) | 0x8000, buffer[5], buffer[6], buffer[7]);
  return uuid;
}

std::unique_ptr<InspectorIo> InspectorIo::Start(
    std::shared_ptr<MainThreadHandle> main_thread, const std::string& path,
    std::shared_ptr<ExclusiveAccess<HostPort>> host_port,
    const InspectPublishUid& inspect_publish_uid) {
  auto io = std::unique_ptr<InspectorIo>(
      new InspectorIo(main_thread, path, host_port, inspect_publish_uid));
  if (io->request_queue_->Expired()) return nullptr;  // the thread has ended
  return io;
}

InspectorIo::InspectorIo(std::shared_ptr<MainThreadHandle> main_thread,
                         const std::string& path,
                         std::shared_ptr<ExclusiveAccess<HostPort>> host_port,
                         const InspectPublishUid& inspect_publish_uid)
    : main_thread_(main_thread),
      host_port_(host_port),
      inspect_publish_uid_(inspect_publish_uid),
      script_name_(path),
      id_(GenerateID()) {
  Mutex::ScopedLock scoped_lock(thread_start_lock_);
  CHECK_EQ(uv_thread_create(&thread_, InspectorIo::ThreadMain, this), 0);
  while (!thread_started_) thread_start_condition_.Wait(scoped_lock);
}

InspectorIo::~InspectorIo() {
  request_queue_->Post(0, TransportAction::kKill, nullptr);
  CHECK_EQ(0, uv_thread_join(&thread_));
}

void InspectorIo::StopAcceptingNewConnections() {
  request_queue_->Post(0, TransportAction::kStop, nullptr);
}

void InspectorIo::ThreadMain(void* io) {
  static_cast<InspectorIo*>(io)->ThreadMain();
}

void InspectorIo::ThreadMain() {
  uv_loop_t loop;
  loop.data = nullptr;
  CHECK_EQ(0, uv_loop_init(&loop));
  std::shared_ptr<RequestQueueData> queue(new RequestQueueData(&loop),
                                          RequestQueueData::CloseAndFree);
  std::string script_path = ScriptPath(&loop, script_name_);
  auto delegate = std::make_unique<InspectorIoDelegate>(
      queue, main_thread_, id_, script_path, script_name_);
  std::string host;
  int port;
  {
    ExclusiveAccess<HostPort>::Scoped host_port(host_port_.get());
    host = host_port->host();
    port = host_port->port();
  }
  InspectorSocketServer server(std::move(delegate), &loop, host, port,
                               inspect_publish_uid_, stderr);
  request_queue_ = queue->handle();
  // From here the server's delegate holds the only reference.
  queue.reset();
  {
    Mutex::ScopedLock scoped_lock(thread_start_lock_);
    if (server.Start()) {
      ExclusiveAccess<HostPort>::Scoped host_port(host_port_.get());
      host_port->set_port(server.Port());
    }
    thread_started_ = true;
    thread_start_condition_.Broadcast(scoped_lock);
  }
  uv_run(&loop, UV_RUN_DEFAULT);
  CheckedUvLoopClose(&loop);
}

std::string InspectorIo::GetWsUrl() const {
  ExclusiveAccess<HostPort>::Scoped host_port(host_port_.get());
  return FormatWsAddress(host_port->host(), host_port->port(), id_, true);
}

}  // namespace inspector
}  // namespace vorn
