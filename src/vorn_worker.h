// Worker threads: one thread with its own loop, isolate and environment per
// worker, driven from the parent through the `worker` binding.
#ifndef SRC_VORN_WORKER_H_
#define SRC_VORN_WORKER_H_

#include <optional>
#include <string>
#include <vector>

#include "async_wrap.h"
#include "uv.h"
#include "vorn.h"
#include "vorn_messaging.h"
#include "vorn_mutex.h"
#include "vorn_options.h"

namespace vorn {
namespace worker {

enum ResourceLimits {
  kMaxYoungGenerationSizeMb,
  kMaxOldGenerationSizeMb,
  kCodeRangeSizeMb,
  kStackSizeMb,
  kTotalResourceLimitCount
};

class Worker : public AsyncWrap {
 public:
  Worker(Environment* env, v8::Local<v8::Object> wrap, const std::string& url,
         std::shared_ptr<PerIsolateOptions> per_isolate_opts,
         std::vector<std::string>&& exec_argv,
         std::shared_ptr<KVStore> env_vars);
  ~Worker() override;

  // Runs on the child thread.
  void Run();

  // Stops the child from any thread; the code and error are reported to the
  // parent's `onexit`.
  void Exit(int code, const char* error_code = nullptr,
            const char* error_message = nullptr);

  // Parent thread: waits for the child thread and reports the exit.
  void JoinThread();
  // As JoinThread, waiting only until `deadline` (uv_hrtime() nanoseconds);
  // false when the thread still runs then.
  bool JoinThreadBefore(uint64_t deadline);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(Worker)
  SET_SELF_SIZE(Worker)
  bool IsNotIndicativeOfMemoryLeakAtExit() const override { return true; }

  bool is_stopped() const;
  // Queues `task` on the child's environment while it exists; otherwise the
  // task is dropped unrun.
  template <typename Fn>
  void RequestInterrupt(Fn&& task) {
    Mutex::ScopedLock lock(mutex_);
    if (env_ != nullptr) env_->RequestInterrupt(std::forward<Fn>(task));
  }
  const double* resource_limits() const { return resource_limits_; }
  v8::Local<v8::Object> child_port(v8::Isolate* isolate) const {
    return child_port_.Get(isolate);
  }

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void StartThread(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void StopThread(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HasRef(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Ref(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Unref(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetResourceLimits(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  v8::Local<v8::Float64Array> GetResourceLimits(v8::Isolate* isolate) const;
  static void TakeHeapSnapshot(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LoopIdleTime(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LoopStartTime(const v8::FunctionCallbackInfo<v8::Value>& args);

 private:
  bool CreateEnvMessagePort(Environment* env);
  // The rest of a join, once the thread has ended.
  void OnThreadJoined();
  static size_t NearHeapLimit(void* data, size_t current_heap_limit,
                              size_t initial_heap_limit);
  void UpdateResourceConstraints(v8::ResourceConstraints* constraints);

  std::shared_ptr<PerIsolateOptions> per_isolate_opts_;
  std::vector<std::string> exec_argv_;
  std::vector<std::string> argv_;

  MultiIsolatePlatform* platform_;
  v8::Isolate* isolate_ = nullptr;
  std::optional<uv_thread_t> tid_;

  // Guards the fields below it that both threads touch.
  mutable Mutex mutex_;

  const char* custom_error_ = nullptr;
  std::string custom_error_str_;
  int exit_code_ = 0;
  uint64_t thread_id_ = -1;
  uintptr_t stack_base_ = 0;
  // Made here, handed to the child environment: the worker's link to the
  // main thread's inspector.
  std::unique_ptr<InspectorParentHandle> inspector_parent_handle_;

  double resource_limits_[kTotalResourceLimitCount];

  // The default; a smaller stack given by script is raised to kMinStackSize.
  static constexpr size_t kStackSize = 4 * 1024 * 1024;
  static constexpr size_t kMinStackSize = 192 * 1024;
  // Room left below the script's stack limit for native frames.
  static constexpr size_t kStackBufferSize = 192 * 1024;
  size_t stack_size_ = kStackSize;

  std::unique_ptr<MessagePortData> child_port_data_;
  std::shared_ptr<KVStore> env_vars_;

  // The child's end of the port pair, in the child isolate.
  v8::Global<v8::Object> child_port_;

  bool stopped_ = true;
  bool has_ref_ = true;
  uint64_t environment_flags_ = EnvironmentFlags::kNoFlags;

  // Set while the child environment runs script.
  Environment* env_ = nullptr;

  // Keeps this object alive from the thread start until the join.
  BaseObjectPtr<Worker> self_;

  friend class WorkerThreadData;
};

}  // namespace worker
}  // namespace vorn

#endif  // SRC_VORN_WORKER_H_
