#include "inspector/worker_agent.h"

#include "inspector/main_thread_interface.h"
#include "inspector/vorn_string.h"
#include "inspector/worker_inspector.h"
#include "util-inl.h"

namespace vorn {
namespace inspector {
namespace protocol {

// ---- The domain's frontend and dispatcher -----------------------------------

namespace VornWorker {

void Frontend::Send(const char* method,
                    std::unique_ptr<DictionaryValue> params) {
  if (channel_ == nullptr) return;
  channel_->sendProtocolNotification(
      InternalResponse::createNotification(method, std::move(params)));
}

void Frontend::attachedToWorker(const String& session_id, const String& title,
                                const String& url, bool waiting_for_debugger) {
  std::unique_ptr<DictionaryValue> info = DictionaryValue::create();
  info->setString("workerId", session_id);
  info->setString("type", "worker");
  info->setString("title", title);
  info->setString("url", url);
  std::unique_ptr<DictionaryValue> params = DictionaryValue::create();
  params->setString("sessionId", session_id);
  params->setObject("workerInfo", std::move(info));
  params->setBoolean("waitingForDebugger", waiting_for_debugger);
  Send("VornWorker.attachedToWorker", std::move(params));
}

void Frontend::detachedFromWorker(const String& session_id) {
  std::unique_ptr<DictionaryValue> params = DictionaryValue::create();
  params->setString("sessionId", session_id);
  Send("VornWorker.detachedFromWorker", std::move(params));
}

void Frontend::receivedMessageFromWorker(const String& session_id,
                                         const String& message) {
  std::unique_ptr<DictionaryValue> params = DictionaryValue::create();
  params->setString("sessionId", session_id);
  params->setString("message", message);
  Send("VornWorker.receivedMessageFromWorker", std::move(params));
}

void Frontend::flush() {
  if (channel_ != nullptr) channel_->flushProtocolNotifications();
}

namespace {

enum class Command { kSendMessageToWorker, kEnable, kDisable, kDetach };

struct CommandInfo {
  const char* method;
  Command command;
};

constexpr CommandInfo kCommands[] = {
    {"VornWorker.sendMessageToWorker", Command::kSendMessageToWorker},
    {"VornWorker.enable", Command::kEnable},
    {"VornWorker.disable", Command::kDisable},
    {"VornWorker.detach", Command::kDetach},
};

// Reads one declared parameter; a missing or mistyped one is reported
// under its name.
class ParamReader {
 public:
  ParamReader(DictionaryValue* params, ErrorSupport* errors)
      : params_(params), errors_(errors) {}

  String Text(const char* name) {
    String value;
    errors_->setName(name);
    Value* raw = params_ != nullptr ? params_->get(name) : nullptr;
    if (raw == nullptr || !raw->asString(&value))
      errors_->addError("string value expected");
    return value;
  }

  bool Boolean(const char* name) {
    bool value = false;
    errors_->setName(name);
    Value* raw = params_ != nullptr ? params_->get(name) : nullptr;
    if (raw == nullptr || !raw->asBoolean(&value))
      errors_->addError("boolean value expected");
    return value;
  }

 private:
  DictionaryValue* params_;
  ErrorSupport* errors_;
};

class DispatcherImpl : public DispatcherBase {
 public:
  DispatcherImpl(FrontendChannel* channel, Backend* backend)
      : DispatcherBase(channel), backend_(backend) {
    for (const CommandInfo& info : kCommands)
      commands_.emplace(info.method, info.command);
  }

  bool canDispatch(const String& method) override {
    return commands_.count(method) != 0;
  }

  void dispatch(int call_id, const String& method, const String& message,
                std::unique_ptr<DictionaryValue> object) override {
    auto it = commands_.find(method);
    if (it == commands_.end()) return;
    DictionaryValue* params =
        object ? DictionaryValue::cast(object->get("params")) : nullptr;
    ErrorSupport errors;
    errors.push();
    ParamReader read(params, &errors);
    String text, session_id;
    bool wait = false;
    switch (it->second) {
      case Command::kSendMessageToWorker:
        text = read.Text("message");
        session_id = read.Text("sessionId");
        break;
      case Command::kEnable:
        wait = read.Boolean("waitForDebuggerOnStart");
        break;
      case Command::kDisable:
        break;
      case Command::kDetach:
        session_id = read.Text("sessionId");
        break;
    }
    errors.pop();
    if (errors.hasErrors()) {
      reportProtocolError(call_id, DispatchResponse::kInvalidParams,
                          kInvalidParamsString, &errors);
      return;
    }
    // The back end may end this session (and this dispatcher) on its way.
    std::unique_ptr<DispatcherBase::WeakPtr> weak = weakPtr();
    DispatchResponse response;
    switch (it->second) {
      case Command::kSendMessageToWorker:
        response = backend_->sendMessageToWorker(text, session_id);
        break;
      case Command::kEnable:
        response = backend_->enable(wait);
        break;
      case Command::kDisable:
        response = backend_->disable();
        break;
      case Command::kDetach:
        response = backend_->detach(session_id);
        break;
    }
    if (response.status() == DispatchResponse::kFallThrough) {
      channel()->fallThrough(call_id, method, message);
      return;
    }
    if (weak->get() != nullptr) weak->get()->sendResponse(call_id, response);
  }

 private:
  Backend* backend_;
  std::unordered_map<String, Command> commands_;
};

}  // namespace

void Dispatcher::wire(UberDispatcher* uber, Backend* backend) {
  auto dispatcher = std::make_unique<DispatcherImpl>(uber->channel(), backend);
  uber->setupRedirects({});
  uber->registerBackend(Metainfo::domainName, std::move(dispatcher));
}

}  // namespace VornWorker

// ---- Worker sessions of one front end ---------------------------------------

class VornWorkers : public std::enable_shared_from_this<VornWorkers> {
 public:
  VornWorkers(std::weak_ptr<VornWorker::Frontend> frontend,
              std::shared_ptr<MainThreadHandle> thread)
      : frontend_(frontend), main_thread_(thread) {}

  void WorkerCreated(const std::string& title, const std::string& url,
                     bool waiting, std::shared_ptr<MainThreadHandle> target);
  void Receive(const std::string& id, const std::string& message);
  void Send(const std::string& id, const std::string& message);
  void Detached(const std::string& id);

 private:
  std::weak_ptr<VornWorker::Frontend> frontend_;
  std::shared_ptr<MainThreadHandle> main_thread_;
  std::unordered_map<std::string, std::unique_ptr<InspectorSession>> sessions_;
  int next_target_id_ = 0;
};

namespace {

class AgentWorkerInspectorDelegate : public WorkerDelegate {
 public:
  explicit AgentWorkerInspectorDelegate(std::shared_ptr<VornWorkers> workers)
      : workers_(workers) {}

  void WorkerCreated(const std::string& title, const std::string& url,
                     bool waiting,
                     std::shared_ptr<MainThreadHandle> target) override {
    workers_->WorkerCreated(title, url, waiting, target);
  }

 private:
  std::shared_ptr<VornWorkers> workers_;
};

// Where a worker session's messages arrive, on the main thread.
class ParentInspectorSessionDelegate : public InspectorSessionDelegate {
 public:
  ParentInspectorSessionDelegate(const std::string& id,
                                 std::shared_ptr<VornWorkers> workers)
      : id_(id), workers_(workers) {}

  // The worker's side ended (or the session was dropped here).
  ~ParentInspectorSessionDelegate() override { workers_->Detached(id_); }

  void SendMessageToFrontend(
      const v8_inspector::StringView& message) override {
    workers_->Send(id_, StringUtil::StringViewToUtf8(message));
  }

 private:
  std::string id_;
  std::shared_ptr<VornWorkers> workers_;
};

}  // namespace

void VornWorkers::WorkerCreated(const std::string& title,
                                const std::string& url, bool waiting,
                                std::shared_ptr<MainThreadHandle> target) {
  std::shared_ptr<VornWorker::Frontend> frontend = frontend_.lock();
  if (!frontend) return;
  std::string id = std::to_string(++next_target_id_);
  auto delegate = main_thread_->MakeDelegateThreadSafe(
      std::make_unique<ParentInspectorSessionDelegate>(id, shared_from_this()));
  std::unique_ptr<InspectorSession> session =
      target->Connect(std::move(delegate), true);
  sessions_[id] = std::move(session);
  frontend->attachedToWorker(id, title, url, waiting);
}

void VornWorkers::Receive(const std::string& id, const std::string& message) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  it->second->Dispatch(Utf8ToStringView(message)->string());
}

void VornWorkers::Send(const std::string& id, const std::string& message) {
  if (std::shared_ptr<VornWorker::Frontend> frontend = frontend_.lock())
    frontend->receivedMessageFromWorker(id, message);
}

void VornWorkers::Detached(const std::string& id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  std::unique_ptr<InspectorSession> session = std::move(it->second);
  sessions_.erase(it);
  session.reset();
  if (std::shared_ptr<VornWorker::Frontend> frontend = frontend_.lock())
    frontend->detachedFromWorker(id);
}

// ---- The back end -----------------------------------------------------------

WorkerAgent::WorkerAgent(std::weak_ptr<WorkerManager> manager)
    : manager_(manager) {}

WorkerAgent::~WorkerAgent() {
  workers_.reset();
  event_handle_.reset();
}

void WorkerAgent::Wire(UberDispatcher* dispatcher) {
  frontend_ = std::make_shared<VornWorker::Frontend>(dispatcher->channel());
  VornWorker::Dispatcher::wire(dispatcher, this);
  std::shared_ptr<WorkerManager> manager = manager_.lock();
  CHECK_NOT_NULL(manager);
  workers_ = std::make_shared<VornWorkers>(frontend_, manager->MainThread());
}

DispatchResponse WorkerAgent::sendMessageToWorker(const String& message,
                                                  const String& session_id) {
  workers_->Receive(session_id, message);
  return DispatchResponse::OK();
}

DispatchResponse WorkerAgent::enable(bool wait_for_debugger_on_start) {
  std::shared_ptr<WorkerManager> manager = manager_.lock();
  if (!manager) return DispatchResponse::OK();
  if (!event_handle_) {
    // Running workers are attached (and announced) before the reply.
    event_handle_ = manager->SetAutoAttach(
        std::make_unique<AgentWorkerInspectorDelegate>(workers_));
  }
  event_handle_->SetWaitOnStart(wait_for_debugger_on_start);
  return DispatchResponse::OK();
}

DispatchResponse WorkerAgent::disable() {
  event_handle_.reset();
  return DispatchResponse::OK();
}

DispatchResponse WorkerAgent::detach(const String& session_id) {
  workers_->Detached(session_id);
  return DispatchResponse::OK();
}

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn
