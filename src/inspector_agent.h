// The inspector agent of an environment: it owns the client that binds the
// engine's inspector back end to the environment, opens sessions and makes
// the environment wait for a front end.
#ifndef SRC_INSPECTOR_AGENT_H_
#define SRC_INSPECTOR_AGENT_H_

#include <memory>
#include <string>
#include <vector>

#include "v8-inspector.h"
#include "v8.h"
#include "vorn_mutex.h"
#include "vorn_options.h"

namespace vorn {

class Environment;
struct ContextInfo;

namespace inspector {

class MainThreadHandle;
class MainThreadInterface;
class ParentInspectorHandle;
class VornInspectorClient;
class WorkerManager;
class InspectorIo;

// One protocol connection, as seen by whatever carries its messages.
class InspectorSession {
 public:
  virtual ~InspectorSession() = default;
  virtual void Dispatch(const v8_inspector::StringView& message) = 0;
};

// Where the messages of a session for its front end go (UTF-16 JSON).
class InspectorSessionDelegate {
 public:
  virtual ~InspectorSessionDelegate() = default;
  virtual void SendMessageToFrontend(
      const v8_inspector::StringView& message) = 0;
};

class Agent {
 public:
  explicit Agent(Environment* env);
  ~Agent();

  // Creates the client; starts the server when --inspect asks for it.
  bool Start(const std::string& path, const DebugOptions& options,
             bool is_main);
  bool StartIoThread();
  // Any thread: asks the environment's thread to start the server.
  void RequestIoThreadStart();
  void Stop();
  bool IsListening() const { return server_ != nullptr; }
  bool IsActive();
  // Paused in the debugger: no script may run until it resumes.
  bool IsPaused();

  void WaitForConnect();
  // A worker whose parent's worker debugger asked it to wait: blocks until
  // released through a session, or until the worker is stopped.
  void WaitForParentFrontend();
  void WaitForDisconnect();
  void ReportUncaughtException(v8::Local<v8::Value> error,
                               v8::Local<v8::Message> message);

  std::unique_ptr<InspectorSession> Connect(
      std::unique_ptr<InspectorSessionDelegate> delegate,
      bool prevent_shutdown);
  // A worker's session with the inspector of its parent's main thread; its
  // messages come back on this thread.
  std::unique_ptr<InspectorSession> ConnectToMainThread(
      std::unique_ptr<InspectorSessionDelegate> delegate,
      bool prevent_shutdown);

  // Workers: the handle the parent made, reporting this worker's start and
  // end to the main thread.
  void SetParentHandle(std::unique_ptr<ParentInspectorHandle> parent_handle);
  bool HasParentHandle() const { return parent_handle_ != nullptr; }
  std::unique_ptr<ParentInspectorHandle> GetParentHandle(
      uint64_t thread_id, const std::string& url);
  // The main thread's registry of workers; null in a worker.
  std::shared_ptr<WorkerManager> GetWorkerManager();
  // How other threads post to this environment's inspector.
  std::shared_ptr<MainThreadHandle> GetThreadHandle();
  MainThreadInterface* thread_interface() const {
    return thread_interface_.get();
  }

  void PauseOnNextJavascriptStatement(const std::string& reason);
  void ContextCreated(v8::Local<v8::Context> context, const ContextInfo& info);
  void ContextDestroyed(v8::Local<v8::Context> context);
  std::string GetWsUrl() const;

  void RegisterAsyncHook(v8::Isolate* isolate, v8::Local<v8::Function> enable,
                         v8::Local<v8::Function> disable);
  void EnableAsyncHook();
  void DisableAsyncHook();
  void AsyncTaskScheduled(const v8_inspector::StringView& name, void* task,
                          bool recurring);
  void AsyncTaskCanceled(void* task);
  void AsyncTaskStarted(void* task);
  void AsyncTaskFinished(void* task);
  void AllAsyncTasksCanceled();

  Environment* env() const { return parent_env_; }
  const DebugOptions& options() const { return options_copy_; }
  VornInspectorClient* client() const { return client_.get(); }
  // The engine's inspector is made when first needed: it costs start-up
  // time and memory that a program never debugged should not pay.
  bool EnsureClient();
  bool making_client() const { return making_client_; }

 private:
  // Throws into the isolate when the environment may not have an inspector
  // and none was made; false then.
  bool HasClientOrThrow();
  void StartDebugSignalHandler();
  bool StartServer();
  void ToggleAsyncHook(v8::Isolate* isolate, v8::Local<v8::Function> fn);

  Environment* parent_env_;
  std::shared_ptr<VornInspectorClient> client_;
  std::unique_ptr<ParentInspectorHandle> parent_handle_;
  // Made on first use, like the client, and gone before it: the sessions
  // registered here disconnect from the client as they go.
  std::shared_ptr<MainThreadInterface> thread_interface_;
  std::shared_ptr<WorkerManager> worker_manager_;
  // Set exactly while the debugging port is open.
  std::unique_ptr<InspectorIo> server_;
  // The address the server listens on; its thread writes the bound port.
  std::shared_ptr<ExclusiveAccess<HostPort>> server_address_;
  bool starting_io_thread_ = false;
  struct PendingContext {
    v8::Global<v8::Context> context;
    std::string name;
    std::string origin;
  };
  std::vector<PendingContext> pending_contexts_;
  bool is_main_ = true;
  bool started_ = false;
  bool making_client_ = false;
  bool told_waiting_for_disconnect_ = false;
  bool wait_for_parent_frontend_ = false;
  std::string script_path_;
  DebugOptions options_copy_;
  bool pending_enable_async_hook_ = false;
  bool pending_disable_async_hook_ = false;
};

}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_AGENT_H_
