// The inspector agent and its client: the engine's inspector back end bound
// to one environment, the sessions connected to it and the nested message
// loop that serves them while the thread is paused or waits for a debugger.
#include "inspector_agent.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "env-inl.h"
#include "inspector/main_thread_interface.h"
#include "inspector/protocol/dispatcher.h"
#include "inspector/protocol/values.h"
#include "inspector/tracing_agent.h"
#include "inspector/vorn_string.h"
#include "inspector/worker_agent.h"
#include "inspector/worker_inspector.h"
#include "inspector_io.h"
#include "util-inl.h"
#include "vorn_errors.h"
#include "vorn_internals.h"
#include "vorn_url.h"
#include "vorn_watchdog.h"

namespace vorn {
namespace inspector {

using protocol::DictionaryValue;
using protocol::DispatchResponse;
using protocol::StringUtil;
using v8::Context;
using v8::Function;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Message;
using v8::Object;
using v8::Value;
using v8_inspector::StringBuffer;
using v8_inspector::StringView;
using v8_inspector::V8Inspector;
using v8_inspector::V8InspectorClient;

namespace {

// Every context and session of the runtime lives in this group.
constexpr int kContextGroupId = 1;

std::unique_ptr<StringBuffer> ToProtocolString(Isolate* isolate,
                                               Local<Value> value) {
  v8::String::Value text(isolate, value);
  return StringBuffer::create(
      StringView(reinterpret_cast<const uint16_t*>(*text), text.length()));
}

// The VornRuntime domain: a front end can ask to be told when the runtime
// only waits for it to disconnect, and then keeps the context alive.
class RuntimeAgent : public protocol::DispatcherBase {
 public:
  explicit RuntimeAgent(protocol::FrontendChannel* channel)
      : DispatcherBase(channel) {}

  bool canDispatch(const protocol::String& method) override {
    return method == "VornRuntime.notifyWhenWaitingForDisconnect";
  }

  void dispatch(int call_id, const protocol::String& method,
                const protocol::String& message,
                std::unique_ptr<DictionaryValue> object) override {
    DictionaryValue* params = object ? object->getObject("params") : nullptr;
    bool enabled;
    if (params == nullptr || !params->getBoolean("enabled", &enabled)) {
      reportProtocolError(call_id, DispatchResponse::kInvalidParams,
                          kInvalidParamsString, nullptr);
      return;
    }
    notify_ = enabled;
    sendResponse(call_id, DispatchResponse::OK());
  }

  bool notifyWaitingForDisconnect() {
    if (!notify_) return false;
    channel()->sendProtocolNotification(
        protocol::InternalResponse::createNotification(
            "VornRuntime.waitingForDisconnect"));
    return true;
  }

 private:
  bool notify_ = false;
};

}  // namespace

class ChannelImpl final : public V8Inspector::Channel,
                          public protocol::FrontendChannel {
 public:
  ChannelImpl(Environment* env, V8Inspector* inspector,
              std::unique_ptr<InspectorSessionDelegate> delegate,
              bool prevent_shutdown)
      : env_(env),
        frontend_(std::move(delegate)),
        blocks_shutdown_(prevent_shutdown) {
    v8_session_ = inspector->connect(kContextGroupId, this, StringView());
    runtime_dispatcher_ = std::make_unique<protocol::UberDispatcher>(this);
    // Only the main thread knows the workers of the process.
    std::shared_ptr<WorkerManager> workers =
        env->inspector_agent()->GetWorkerManager();
    if (workers) {
      worker_domain_ = std::make_unique<protocol::WorkerAgent>(workers);
      worker_domain_->Wire(runtime_dispatcher_.get());
    }
    auto runtime = std::make_unique<RuntimeAgent>(this);
    runtime_domain_ = runtime.get();
    runtime_dispatcher_->registerBackend("VornRuntime", std::move(runtime));
    tracing_agent_ = std::make_unique<protocol::TracingAgent>(env);
    tracing_agent_->Wire(runtime_dispatcher_.get());
  }

  ~ChannelImpl() override {
    if (tracing_agent_) tracing_agent_->disable();
    tracing_agent_.reset();
    if (worker_domain_) {
      worker_domain_->disable();
      worker_domain_.reset();
    }
    runtime_dispatcher_.reset();
    v8_session_.reset();
  }

  void handleFrontendMessage(const StringView& message) {
    std::string raw = StringUtil::StringViewToUtf8(message);
    std::unique_ptr<protocol::Value> value =
        StringUtil::parseMessage(raw, false);
    if (value && !DictionaryValue::cast(value.get())) value.reset();
    int call_id;
    std::string method;
    if (!runtime_dispatcher_->parseCommand(value.get(), &call_id, &method))
      return;
    std::unique_ptr<StringBuffer> method_view = Utf8ToStringView(method);
    if (v8_inspector::V8InspectorSession::canDispatchMethod(
            method_view->string())) {
      DispatchToEngine(method, value.get(), message);
    } else {
      runtime_dispatcher_->dispatch(call_id, method, std::move(value), raw);
    }
  }

  // An evaluation with a timeout (the REPL's previews, where an endless
  // loop must not hang the prompt) is ended by a watchdog.
  void DispatchToEngine(const std::string& method, protocol::Value* value,
                        const StringView& message) {
    DictionaryValue* params =
        method == "Runtime.evaluate"
            ? DictionaryValue::cast(value)->getObject("params")
            : nullptr;
    double timeout = 0;
    if (params == nullptr || !params->getDouble("timeout", &timeout) ||
        !(timeout > 0)) {
      v8_session_->dispatchProtocolMessage(message);
      return;
    }
    Isolate* isolate = env_->isolate();
    bool timed_out = false;
    {
      Watchdog watchdog(isolate, static_cast<uint64_t>(timeout), &timed_out);
      v8_session_->dispatchProtocolMessage(message);
    }
    if (timed_out) isolate->CancelTerminateExecution();
  }

  void pauseOnNextStatement(const std::string& reason) {
    std::unique_ptr<StringBuffer> buffer = Utf8ToStringView(reason);
    v8_session_->schedulePauseOnNextStatement(buffer->string(),
                                              buffer->string());
  }

  bool announceWaitingForDisconnect() {
    keeps_context_ = runtime_domain_->notifyWaitingForDisconnect();
    return keeps_context_;
  }

  bool blocksShutdown() const { return blocks_shutdown_; }
  bool keepsContext() const { return keeps_context_; }

 private:
  void sendResponse(int call_id,
                    std::unique_ptr<StringBuffer> message) override {
    frontend_->SendMessageToFrontend(message->string());
  }
  void sendNotification(std::unique_ptr<StringBuffer> message) override {
    frontend_->SendMessageToFrontend(message->string());
  }
  void flushProtocolNotifications() override {}

  void sendProtocolResponse(
      int call_id, std::unique_ptr<protocol::Serializable> message) override {
    SendSerialized(message.get());
  }
  void sendProtocolNotification(
      std::unique_ptr<protocol::Serializable> message) override {
    SendSerialized(message.get());
  }
  void fallThrough(int call_id, const protocol::String& method,
                   const protocol::String& message) override {}

  void SendSerialized(protocol::Serializable* message) {
    std::unique_ptr<StringBuffer> buffer =
        Utf8ToStringView(message->serializeToJSON());
    frontend_->SendMessageToFrontend(buffer->string());
  }

  Environment* env_;
  RuntimeAgent* runtime_domain_ = nullptr;
  std::unique_ptr<protocol::WorkerAgent> worker_domain_;
  std::unique_ptr<InspectorSessionDelegate> frontend_;
  std::unique_ptr<v8_inspector::V8InspectorSession> v8_session_;
  std::unique_ptr<protocol::UberDispatcher> runtime_dispatcher_;
  std::unique_ptr<protocol::TracingAgent> tracing_agent_;
  bool blocks_shutdown_;
  bool keeps_context_ = false;
};

class VornInspectorClient : public V8InspectorClient {
 public:
  VornInspectorClient(Environment* env, bool is_main)
      : environment_(env), is_main_thread_(is_main) {
    v8_inspector_ = V8Inspector::create(env->isolate(), this);
    std::string name =
        is_main ? GetHumanReadableProcessName()
                : "Worker[" + std::to_string(env->thread_id()) + "]";
    ContextInfo info(name);
    info.is_default = true;
    announceContext(env->context(), info);
  }

  ~VornInspectorClient() override {
    sessions_.clear();
    for (auto& timer : timers_by_data_) {
      uv_close(reinterpret_cast<uv_handle_t*>(timer.second.release()),
               [](uv_handle_t* handle) {
                 delete reinterpret_cast<RepeatingTimer*>(handle);
               });
    }
  }

  void runMessageLoopOnPause(int context_group_id) override {
    awaiting_resume_ = true;
    runNestedLoop();
  }
  void quitMessageLoopOnPause() override { awaiting_resume_ = false; }
  bool isPaused() const { return in_nested_loop_ && awaiting_resume_; }
  void runIfWaitingForDebugger(int context_group_id) override {
    awaiting_frontend_ = false;
  }

  Local<Context> ensureDefaultContextInGroup(int group) override {
    return environment_->context();
  }

  void installAdditionalCommandLineAPI(Local<Context> context,
                                       Local<Object> target) override {
    Local<Function> installer =
        environment_->inspector_console_extension_installer();
    if (installer.IsEmpty()) return;
    Local<Value> argv[] = {target};
    // The installer's failures are not the evaluation's.
    v8::TryCatch try_catch(environment_->isolate());
    (void)installer->Call(context, target, 1, argv).IsEmpty();
  }

  double currentTimeMS() override {
    uv_timeval64_t tv;
    if (uv_gettimeofday(&tv) != 0) return 0;
    return static_cast<double>(tv.tv_sec) * 1000 +
           static_cast<double>(tv.tv_usec) / 1000;
  }

  void startRepeatingTimer(double interval_s, TimerCallback callback,
                           void* data) override {
    CHECK_EQ(timers_by_data_.count(data), 0);
    auto timer = std::make_unique<RepeatingTimer>();
    timer->callback = callback;
    timer->data = data;
    CHECK_EQ(uv_timer_init(environment_->event_loop(), &timer->handle), 0);
    uint64_t period = static_cast<uint64_t>(1000 * interval_s);
    uv_timer_start(
        &timer->handle,
        [](uv_timer_t* handle) {
          RepeatingTimer* t = reinterpret_cast<RepeatingTimer*>(handle);
          t->callback(t->data);
        },
        period, period);
    uv_unref(reinterpret_cast<uv_handle_t*>(&timer->handle));
    timers_by_data_[data] = std::move(timer);
  }

  void cancelTimer(void* data) override {
    auto it = timers_by_data_.find(data);
    if (it == timers_by_data_.end()) return;
    uv_close(reinterpret_cast<uv_handle_t*>(it->second.release()),
             [](uv_handle_t* handle) {
               delete reinterpret_cast<RepeatingTimer*>(handle);
             });
    timers_by_data_.erase(it);
  }

  void maxAsyncCallStackDepthChanged(int depth) override {
    if (awaiting_disconnects_) return;
    Agent* agent = environment_->inspector_agent();
    if (agent == nullptr) return;
    if (depth == 0)
      agent->DisableAsyncHook();
    else
      agent->EnableAsyncHook();
  }

  std::unique_ptr<StringBuffer> resourceNameToUrl(
      const StringView& resource_name) override {
    std::string name = StringUtil::StringViewToUtf8(resource_name);
    if (name.empty() || name[0] != '/') return nullptr;
    url::URL url = url::URL::FromFilePath(name);
    return Utf8ToStringView(url.href());
  }

  void announceContext(Local<Context> context, const ContextInfo& info) {
    std::unique_ptr<StringBuffer> name = Utf8ToStringView(info.name);
    std::unique_ptr<StringBuffer> origin = Utf8ToStringView(info.origin);
    std::unique_ptr<StringBuffer> aux = Utf8ToStringView(
        info.is_default ? "{\"isDefault\":true}" : "{\"isDefault\":false}");
    v8_inspector::V8ContextInfo v8info(context, kContextGroupId,
                                       name->string());
    v8info.origin = origin->string();
    v8info.auxData = aux->string();
    v8_inspector_->contextCreated(v8info);
  }

  void reportUncaughtException(Local<Value> error, Local<Message> message) {
    Isolate* isolate = environment_->isolate();
    Local<Context> context = environment_->context();
    int script_id = message->GetScriptOrigin().ScriptId();
    Local<v8::StackTrace> stack_trace = message->GetStackTrace();
    // A stack whose top frame is the message's script says where already.
    if (!stack_trace.IsEmpty() && stack_trace->GetFrameCount() > 0 &&
        script_id == stack_trace->GetFrame(isolate, 0)->GetScriptId()) {
      script_id = 0;
    }
    static const uint8_t kUncaught[] = "Uncaught";
    v8_inspector_->exceptionThrown(
        context, StringView(kUncaught, sizeof(kUncaught) - 1), error,
        ToProtocolString(isolate, message->Get())->string(),
        ToProtocolString(isolate, message->GetScriptResourceName())->string(),
        message->GetLineNumber(context).FromMaybe(0),
        message->GetStartColumn(context).FromMaybe(0),
        v8_inspector_->createStackTrace(stack_trace), script_id);
  }

  void forgetContext(Local<Context> context) {
    v8_inspector_->contextDestroyed(context);
  }

  int connectFrontend(std::unique_ptr<InspectorSessionDelegate> delegate,
                      bool prevent_shutdown) {
    int id = session_counter_++;
    sessions_[id] = std::make_unique<ChannelImpl>(
        environment_, v8_inspector_.get(), std::move(delegate), prevent_shutdown);
    return id;
  }

  void disconnectSession(int id) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    bool kept = it->second->keepsContext();
    // Out of the table first: a reply sent while the channel goes must
    // not find it.
    std::unique_ptr<ChannelImpl> channel = std::move(it->second);
    sessions_.erase(it);
    channel.reset();
    if (kept) {
      for (const auto& entry : sessions_) {
        if (entry.second->keepsContext()) return;
      }
      HandleScope scope(environment_->isolate());
      forgetContext(environment_->context());
    }
    if (awaiting_disconnects_ && !is_main_thread_)
      awaiting_disconnects_ = false;
    // The debugger that asked this worker to wait left without releasing
    // it; no other one knows it waits.
    if (awaits_parent_frontend_ && !hasBlockingSessions())
      awaiting_frontend_ = false;
  }

  void routeMessage(int id, const StringView& message) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    it->second->handleFrontendMessage(message);
  }

  void pauseSessionsOnNextStatement(const std::string& reason) {
    for (const auto& entry : sessions_)
      entry.second->pauseOnNextStatement(reason);
  }

  bool announceWaitingForDisconnect() {
    bool any = false;
    // Every session is asked, not just until the first one answers.
    for (const auto& entry : sessions_) {
      if (entry.second->announceWaitingForDisconnect()) any = true;
    }
    return any;
  }

  bool hasSessions() const { return !sessions_.empty(); }
  bool hasBlockingSessions() const {
    for (const auto& entry : sessions_) {
      if (entry.second->blocksShutdown()) return true;
    }
    return false;
  }

  void awaitFrontend() {
    awaiting_frontend_ = true;
    runNestedLoop();
  }
  // A worker told to wait: the parent's worker debugger will come. From
  // now on a release through a session counts, even before the wait.
  void expectParentFrontend() {
    awaits_parent_frontend_ = true;
    awaiting_frontend_ = true;
  }
  void awaitParentFrontend() {
    if (awaits_parent_frontend_ && awaiting_frontend_) runNestedLoop();
    awaits_parent_frontend_ = false;
    awaiting_frontend_ = false;
  }
  void awaitDisconnects() {
    awaiting_disconnects_ = true;
    runNestedLoop();
  }

  V8Inspector* inspector() const { return v8_inspector_.get(); }
  bool is_main_thread() const { return is_main_thread_; }

 private:
  struct RepeatingTimer {
    uv_timer_t handle;
    TimerCallback callback;
    void* data;
  };

  bool shouldRunLoop() const {
    if (awaiting_frontend_) return true;
    return (awaiting_resume_ || awaiting_disconnects_) &&
           hasBlockingSessions();
  }

  // A front end that could release this thread: a session from another
  // thread, the debugging server, or the parent's worker debugger.
  bool frontendMayArrive() const {
    Agent* agent = environment_->inspector_agent();
    return hasBlockingSessions() || agent->IsListening() ||
           awaits_parent_frontend_;
  }

  void runNestedLoop() {
    if (in_nested_loop_) return;
    // Messages reach this thread only from other threads; without a
    // transport from one, nothing could ever end the wait.
    if (awaiting_frontend_ && !frontendMayArrive()) awaiting_frontend_ = false;
    if (!shouldRunLoop()) return;
    Agent* agent = environment_->inspector_agent();
    agent->GetThreadHandle();
    MainThreadInterface* thread = agent->thread_interface();
    in_nested_loop_ = true;
    while (shouldRunLoop() && !environment_->is_stopping()) {
      thread->WaitForFrontendEvent();
      environment_->RunAndClearInterrupts();
      // Requests left over from a batch that paused have no interrupt.
      thread->DispatchMessages();
    }
    in_nested_loop_ = false;
  }

  Environment* environment_;
  bool is_main_thread_;
  bool in_nested_loop_ = false;
  std::unique_ptr<V8Inspector> v8_inspector_;
  std::unordered_map<void*, std::unique_ptr<RepeatingTimer>> timers_by_data_;
  std::map<int, std::unique_ptr<ChannelImpl>> sessions_;
  int session_counter_ = 1;
  bool awaiting_resume_ = false;
  bool awaiting_frontend_ = false;
  bool awaiting_disconnects_ = false;
  bool awaits_parent_frontend_ = false;
};

namespace {

class SameThreadInspectorSession : public InspectorSession {
 public:
  SameThreadInspectorSession(int id,
                             std::shared_ptr<VornInspectorClient> client)
      : session_id_(id), client_(client) {}
  ~SameThreadInspectorSession() override {
    if (auto client = client_.lock()) client->disconnectSession(session_id_);
  }
  void Dispatch(const StringView& message) override {
    if (auto client = client_.lock()) client->routeMessage(session_id_, message);
  }

 private:
  int session_id_;
  std::weak_ptr<VornInspectorClient> client_;
};

}  // namespace

Agent::Agent(Environment* env)
    : parent_env_(env), options_copy_(*env->options()->get_debug_options()) {}

Agent::~Agent() {
  // The end of a worker is reported first; the sessions that other threads
  // opened go before the client they are connected to.
  parent_handle_.reset();
  worker_manager_.reset();
  thread_interface_.reset();
  client_.reset();
}

bool Agent::Start(const std::string& path, const DebugOptions& options,
                  bool is_main) {
  script_path_ = path;
  options_copy_ = options;
  is_main_ = is_main;
  started_ = true;
  if (parent_env_->owns_inspector()) StartDebugSignalHandler();
  parent_env_->AtExit(
      [](void* arg) {
        Agent* agent = static_cast<Agent*>(arg);
        if (agent->IsActive()) agent->WaitForDisconnect();
      },
      this);
  if (parent_handle_) {
    // A worker serves no port; it reports to the main thread. The wait it
    // may be asked for comes once the worker can be stopped during it.
    wait_for_parent_frontend_ =
        parent_handle_->WaitForConnect() && EnsureClient();
    if (wait_for_parent_frontend_) client_->expectParentFrontend();
    parent_handle_->WorkerStarted(GetThreadHandle(), wait_for_parent_frontend_);
    return true;
  }
  if (!options.inspect || !options.inspector_attach_allowed) return false;
  if (!is_main) return false;  // a worker reports to its parent instead
  if (!StartIoThread()) return false;
  // --inspect-brk and --inspect-brk-vorn: nothing runs before a front end
  // says so.
  if (options.wait_for_connect()) client_->awaitFrontend();
  return true;
}

bool Agent::EnsureClient() {
  if (client_) return true;
  if (!started_) return false;
  Isolate* isolate = parent_env_->isolate();
  HandleScope scope(isolate);
  // Making the engine's inspector runs script, and with it interrupts:
  // requests from other threads wait until the client is in place.
  making_client_ = true;
  client_ = std::make_shared<VornInspectorClient>(parent_env_, is_main_);
  making_client_ = false;
  if (thread_interface_) thread_interface_->ScheduleDispatch();
  std::vector<PendingContext> pending = std::move(pending_contexts_);
  pending_contexts_.clear();
  for (PendingContext& entry : pending) {
    if (entry.context.IsEmpty()) continue;
    ContextInfo info(entry.name);
    info.origin = entry.origin;
    client_->announceContext(entry.context.Get(isolate), info);
  }
  return true;
}

bool Agent::HasClientOrThrow() {
  if (EnsureClient()) return true;
  CHECK(!parent_env_->should_create_inspector());
  Isolate* isolate = parent_env_->isolate();
  isolate->ThrowException(FIXED_ONE_BYTE_STRING(
      isolate, "This Environment was initialized without a V8::Inspector"));
  return false;
}

// ---- The debugging port -----------------------------------------------------

namespace {

// SIGUSR1 opens the port. The handler only posts the semaphore; a watcher
// thread, made once per process, takes it to the owning environment's
// thread through an async handle and an interrupt.
uv_async_t start_io_thread_async;
std::atomic<bool> start_io_thread_async_initialized{false};
// Guards the agent to start: kept apart from the handle, so that closing
// the handle never races the watcher reading it.
Mutex start_io_thread_async_mutex;
Agent* start_io_thread_agent = nullptr;
uv_sem_t start_io_thread_semaphore;
bool start_io_thread_watcher_started = false;

void StartIoThreadAsyncCallback(uv_async_t* handle) {
  Agent* agent;
  {
    Mutex::ScopedLock lock(start_io_thread_async_mutex);
    agent = start_io_thread_agent;
  }
  if (agent != nullptr) agent->StartIoThread();
}

void* StartIoThreadMain(void* unused) {
  for (;;) {
    uv_sem_wait(&start_io_thread_semaphore);
    Mutex::ScopedLock lock(start_io_thread_async_mutex);
    if (start_io_thread_agent != nullptr)
      start_io_thread_agent->RequestIoThreadStart();
  }
  return nullptr;
}

void StartIoThreadWakeup(int signo, siginfo_t* info, void* ucontext) {
  uv_sem_post(&start_io_thread_semaphore);
}

// The watcher starts with every signal blocked, so SIGUSR1 always reaches
// the thread that unblocks it.
bool StartWatcherThread() {
  CHECK_EQ(0, uv_sem_init(&start_io_thread_semaphore, 0));
  pthread_attr_t attr;
  CHECK_EQ(0, pthread_attr_init(&attr));
  CHECK_EQ(0, pthread_attr_setstacksize(&attr, 32768));
  CHECK_EQ(0, pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED));
  sigset_t sigmask;
  sigfillset(&sigmask);
  sigset_t savemask;
  CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &sigmask, &savemask));
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, StartIoThreadMain, nullptr);
  CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &savemask, nullptr));
  CHECK_EQ(0, pthread_attr_destroy(&attr));
  if (err != 0) {
    fprintf(stderr, "vorn[%u]: pthread_create: %s\n",
            static_cast<unsigned>(uv_os_getpid()), strerror(err));
    fflush(stderr);
    return false;
  }
  return true;
}

}  // namespace

void Agent::StartDebugSignalHandler() {
  Mutex::ScopedLock lock(start_io_thread_async_mutex);
  // An embedder's second environment that owns the inspector while the
  // first one lives gets no signal path of its own.
  if (start_io_thread_async_initialized.exchange(true)) return;
  CHECK_EQ(0, uv_async_init(parent_env_->event_loop(), &start_io_thread_async,
                            StartIoThreadAsyncCallback));
  uv_unref(reinterpret_cast<uv_handle_t*>(&start_io_thread_async));
  start_io_thread_agent = this;
  parent_env_->AddCleanupHook(
      [](void* data) {
        Environment* env = static_cast<Environment*>(data);
        {
          Mutex::ScopedLock lock(start_io_thread_async_mutex);
          start_io_thread_agent = nullptr;
        }
        env->CloseHandle(&start_io_thread_async, [](uv_async_t*) {
          CHECK(start_io_thread_async_initialized.exchange(false));
        });
      },
      parent_env_);
  // The watcher of an earlier environment still waits on the semaphore.
  if (!start_io_thread_watcher_started) {
    if (!StartWatcherThread()) return;
    start_io_thread_watcher_started = true;
  }
  RegisterSignalHandler(SIGUSR1, StartIoThreadWakeup);
  sigset_t sigmask;
  sigemptyset(&sigmask);
  sigaddset(&sigmask, SIGUSR1);
  CHECK_EQ(0, pthread_sigmask(SIG_UNBLOCK, &sigmask, nullptr));
}

void Agent::RequestIoThreadStart() {
  // Under --test and --watch nobody may attach.
  if (!options_copy_.inspector_attach_allowed) return;
  CHECK(start_io_thread_async_initialized);
  uv_async_send(&start_io_thread_async);
  // Reaches a thread busy running script, which the async handle would not.
  parent_env_->RequestInterrupt([this](Environment*) { StartIoThread(); });
  CHECK(start_io_thread_async_initialized);
  uv_async_send(&start_io_thread_async);
}

bool Agent::StartIoThread() {
  if (IsListening()) return true;
  // Making the client runs script, where the signal's interrupt may call
  // in again: one start at a time.
  if (starting_io_thread_) return false;
  starting_io_thread_ = true;
  bool started = StartServer();
  starting_io_thread_ = false;
  return started;
}

bool Agent::StartServer() {
  if (!HasClientOrThrow()) return false;
  // inspector.open() and process.debugPort change the environment's
  // address; the server takes it as it is now.
  DebugOptions* env_options = parent_env_->options()->get_debug_options();
  server_address_ =
      std::make_shared<ExclusiveAccess<HostPort>>(env_options->inspect_port);
  InspectPublishUid publish;
  publish.console = options_copy_.publish_uid_stderr;
  publish.http = options_copy_.publish_uid_http;
  server_ = InspectorIo::Start(GetThreadHandle(), script_path_,
                               server_address_, publish);
  if (!server_) return false;
  {
    ExclusiveAccess<HostPort>::Scoped address(server_address_.get());
    env_options->inspect_port.set_port(address->port());
  }

  // The cluster primary passes the news on to its workers.
  Isolate* isolate = parent_env_->isolate();
  if (!parent_env_->can_call_into_js()) return true;
  HandleScope scope(isolate);
  Local<Context> context = parent_env_->context();
  Context::Scope context_scope(context);
  Local<Object> process = parent_env_->process_object();
  Local<Value> emit;
  if (process.IsEmpty() ||
      !process->Get(context, FIXED_ONE_BYTE_STRING(isolate, "emit"))
           .ToLocal(&emit) ||
      !emit->IsFunction()) {
    return true;  // before bootstrap there is nobody to tell
  }
  Local<Object> message = Object::New(isolate);
  if (message
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "cmd"),
                FIXED_ONE_BYTE_STRING(isolate, "VORN_DEBUG_ENABLED"))
          .IsJust()) {
    (void)ProcessEmit(parent_env_, "internalMessage", message).IsEmpty();
  }
  return true;
}

void Agent::Stop() { server_.reset(); }

std::string Agent::GetWsUrl() const {
  return server_ ? server_->GetWsUrl() : std::string();
}

bool Agent::IsActive() {
  return client_ != nullptr && (IsListening() || client_->hasSessions());
}

bool Agent::IsPaused() { return client_ != nullptr && client_->isPaused(); }

void Agent::WaitForParentFrontend() {
  if (!wait_for_parent_frontend_) return;
  wait_for_parent_frontend_ = false;
  client_->awaitParentFrontend();
}

void Agent::WaitForConnect() {
  if (!HasClientOrThrow()) return;
  client_->awaitFrontend();
}

void Agent::WaitForDisconnect() {
  bool is_worker = parent_handle_ != nullptr || !is_main_;
  parent_handle_.reset();
  // Nothing to wait for without an inspector or a session.
  if (!client_) return;
  // Said once, though a fatal exception waits before the exit does.
  if (client_->hasBlockingSessions() && !is_worker &&
      !told_waiting_for_disconnect_) {
    told_waiting_for_disconnect_ = true;
    fprintf(stderr, "Waiting for the debugger to disconnect...\n");
    fflush(stderr);
  }
  HandleScope scope(parent_env_->isolate());
  if (!client_->announceWaitingForDisconnect()) {
    client_->forgetContext(parent_env_->context());
  } else if (is_worker) {
    client_->awaitDisconnects();
  }
  if (IsListening()) {
    server_->StopAcceptingNewConnections();
    client_->awaitDisconnects();
  }
}

void Agent::ReportUncaughtException(Local<Value> error,
                                    Local<Message> message) {
  // Front ends on other threads see it as a debugger on the port does;
  // in-process sessions die with the thread and are not told.
  if (!client_ || !(IsListening() || client_->hasBlockingSessions())) return;
  HandleScope scope(parent_env_->isolate());
  client_->reportUncaughtException(error, message);
  WaitForDisconnect();
}

std::unique_ptr<InspectorSession> Agent::Connect(
    std::unique_ptr<InspectorSessionDelegate> delegate,
    bool prevent_shutdown) {
  if (!HasClientOrThrow()) return nullptr;
  int id = client_->connectFrontend(std::move(delegate), prevent_shutdown);
  return std::make_unique<SameThreadInspectorSession>(id, client_);
}

std::unique_ptr<InspectorSession> Agent::ConnectToMainThread(
    std::unique_ptr<InspectorSessionDelegate> delegate,
    bool prevent_shutdown) {
  if (!started_ && !HasClientOrThrow()) return nullptr;
  CHECK_NOT_NULL(parent_handle_);
  // This worker's own inspector is not needed: only the delegate lives here.
  return parent_handle_->Connect(
      GetThreadHandle()->MakeDelegateThreadSafe(std::move(delegate)),
      prevent_shutdown);
}

void Agent::SetParentHandle(
    std::unique_ptr<ParentInspectorHandle> parent_handle) {
  parent_handle_ = std::move(parent_handle);
}

std::unique_ptr<ParentInspectorHandle> Agent::GetParentHandle(
    uint64_t thread_id, const std::string& url) {
  if (!started_) return nullptr;
  if (parent_handle_)
    return parent_handle_->NewParentInspectorHandle(thread_id, url);
  std::shared_ptr<WorkerManager> manager = GetWorkerManager();
  // A worker whose own end was already reported has nobody to report to.
  if (!manager) return nullptr;
  return manager->NewParentHandle(thread_id, url);
}

std::shared_ptr<WorkerManager> Agent::GetWorkerManager() {
  if (!started_ || !is_main_) return nullptr;
  if (!worker_manager_)
    worker_manager_ = std::make_shared<WorkerManager>(GetThreadHandle());
  return worker_manager_;
}

std::shared_ptr<MainThreadHandle> Agent::GetThreadHandle() {
  if (!thread_interface_)
    thread_interface_ = std::make_shared<MainThreadInterface>(this);
  return thread_interface_->GetHandle();
}

void Agent::PauseOnNextJavascriptStatement(const std::string& reason) {
  if (client_) client_->pauseSessionsOnNextStatement(reason);
}

void Agent::ContextCreated(Local<Context> context, const ContextInfo& info) {
  if (client_) {
    client_->announceContext(context, info);
    return;
  }
  // The main context is announced by the client itself.
  if (context == parent_env_->context()) return;
  if (pending_contexts_.size() % 256 == 255) {
    std::erase_if(pending_contexts_, [](const PendingContext& entry) {
      return entry.context.IsEmpty();
    });
  }
  pending_contexts_.push_back(
      {v8::Global<Context>(parent_env_->isolate(), context), info.name,
       info.origin});
  pending_contexts_.back().context.SetWeak();
}

void Agent::ContextDestroyed(Local<Context> context) {
  if (client_) client_->forgetContext(context);
}

void Agent::RegisterAsyncHook(Isolate* isolate, Local<Function> enable,
                              Local<Function> disable) {
  parent_env_->set_inspector_enable_async_hooks(enable);
  parent_env_->set_inspector_disable_async_hooks(disable);
  if (pending_enable_async_hook_) {
    CHECK(!pending_disable_async_hook_);
    pending_enable_async_hook_ = false;
    EnableAsyncHook();
  } else if (pending_disable_async_hook_) {
    pending_disable_async_hook_ = false;
    DisableAsyncHook();
  }
}

void Agent::EnableAsyncHook() {
  HandleScope scope(parent_env_->isolate());
  Local<Function> enable = parent_env_->inspector_enable_async_hooks();
  if (!enable.IsEmpty()) {
    ToggleAsyncHook(parent_env_->isolate(), enable);
  } else if (pending_disable_async_hook_) {
    CHECK(!pending_enable_async_hook_);
    pending_disable_async_hook_ = false;
  } else {
    pending_enable_async_hook_ = true;
  }
}

void Agent::DisableAsyncHook() {
  HandleScope scope(parent_env_->isolate());
  Local<Function> disable = parent_env_->inspector_disable_async_hooks();
  if (!disable.IsEmpty()) {
    ToggleAsyncHook(parent_env_->isolate(), disable);
  } else if (pending_enable_async_hook_) {
    CHECK(!pending_disable_async_hook_);
    pending_enable_async_hook_ = false;
  } else {
    pending_disable_async_hook_ = true;
  }
}

void Agent::ToggleAsyncHook(Isolate* isolate, Local<Function> fn) {
  if (!parent_env_->can_call_into_js()) return;
  HandleScope scope(isolate);
  Local<Context> context = parent_env_->context();
  Context::Scope context_scope(context);
  v8::TryCatch try_catch(isolate);
  if (fn->Call(context, v8::Undefined(isolate), 0, nullptr).IsEmpty() &&
      !try_catch.HasTerminated()) {
    PrintCaughtException(isolate, context, try_catch);
    FatalError("\nvorn::inspector::Agent::ToggleAsyncHook",
               "Cannot toggle Inspector's AsyncHook, please report this.");
  }
}

void Agent::AsyncTaskScheduled(const StringView& name, void* task,
                               bool recurring) {
  if (client_) client_->inspector()->asyncTaskScheduled(name, task, recurring);
}
void Agent::AsyncTaskCanceled(void* task) {
  if (client_) client_->inspector()->asyncTaskCanceled(task);
}
void Agent::AsyncTaskStarted(void* task) {
  if (client_) client_->inspector()->asyncTaskStarted(task);
}
void Agent::AsyncTaskFinished(void* task) {
  if (client_) client_->inspector()->asyncTaskFinished(task);
}
void Agent::AllAsyncTasksCanceled() {
  if (client_) client_->inspector()->allAsyncTasksCanceled();
}

}  // namespace inspector
}  // namespace vorn
