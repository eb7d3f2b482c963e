// The engine platform: a pool of background threads, a thread that holds
// delayed background tasks back, and per-isolate foreground queues drained
// on each isolate's own libuv loop.
#ifndef SRC_VORN_PLATFORM_H_
#define SRC_VORN_PLATFORM_H_

#include <uv.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "libplatform/libplatform.h"
#include "v8-platform.h"
#include "vorn.h"

namespace vorn {

template <class T>
class TaskQueue {
 public:
  TaskQueue();
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  void Push(std::unique_ptr<T> task);
  std::unique_ptr<T> TryPop();
  std::unique_ptr<T> WaitPop();
  void MarkDone();
  void BlockingDrain();
  void Halt();
  std::deque<std::unique_ptr<T>> TakeAll();
  int outstanding();

 private:
  uv_mutex_t lock_;
  uv_cond_t tasks_available_;
  uv_cond_t tasks_drained_;
  int outstanding_tasks_ = 0;
  bool stopped_ = false;
  std::deque<std::unique_ptr<T>> task_queue_;
};

struct DelayedTask {
  std::unique_ptr<v8::Task> task;
  uv_timer_t timer;
  double timeout;
  std::shared_ptr<class PerIsolatePlatformData> platform_data;
};

class PerIsolatePlatformData
    : public IsolatePlatformDelegate,
      public v8::TaskRunner,
      public std::enable_shared_from_this<PerIsolatePlatformData> {
 public:
  PerIsolatePlatformData(v8::Isolate* isolate, uv_loop_t* loop);
  ~PerIsolatePlatformData() override;

  std::shared_ptr<v8::TaskRunner> GetForegroundTaskRunner() override;
  void PostTask(std::unique_ptr<v8::Task> task) override;
  void PostIdleTask(std::unique_ptr<v8::IdleTask> task) override;
  void PostDelayedTask(std::unique_ptr<v8::Task> task,
                       double delay_in_seconds) override;
  bool IdleTasksEnabled() override { return false; }

  void PostNonNestableTask(std::unique_ptr<v8::Task> task) override;
  void PostNonNestableDelayedTask(std::unique_ptr<v8::Task> task,
                                  double delay_in_seconds) override;
  bool NonNestableTasksEnabled() const override { return true; }
  bool NonNestableDelayedTasksEnabled() const override { return true; }

  void AddShutdownCallback(void (*callback)(void*), void* data);
  void Shutdown();

  // True when any task was run or scheduled.
  bool FlushForegroundTasksInternal();

  const uv_loop_t* event_loop() const { return loop_; }

 private:
  void DeleteFromScheduledTasks(DelayedTask* task);
  void DecreaseHandleCount();

  static void FlushTasks(uv_async_t* handle);
  void RunForegroundTask(std::unique_ptr<v8::Task> task);
  static void RunForegroundTask(uv_timer_t* timer);

  struct ShutdownCallback {
    void (*cb)(void*);
    void* data;
  };
  std::vector<ShutdownCallback> shutdown_callbacks_;
  std::shared_ptr<PerIsolatePlatformData> self_reference_;
  int uv_handle_count_ = 1;

  v8::Isolate* const isolate_;
  uv_loop_t* const loop_;
  uv_async_t* flush_tasks_ = nullptr;
  // Guards flush_tasks_ against a post racing with Shutdown: the test, the
  // push and the wake-up happen as one step.
  uv_mutex_t post_mutex_;
  TaskQueue<v8::Task> foreground_tasks_;
  TaskQueue<DelayedTask> foreground_delayed_tasks_;

  using DelayedTaskPointer =
      std::unique_ptr<DelayedTask, void (*)(DelayedTask*)>;
  std::vector<DelayedTaskPointer> scheduled_delayed_tasks_;
};

class WorkerThreadsTaskRunner {
 public:
  // `thread_create` stands in for uv_thread_create (tests make it fail).
  using ThreadCreate = int (*)(uv_thread_t*, uv_thread_cb, void*);
  explicit WorkerThreadsTaskRunner(int thread_pool_size,
                                   ThreadCreate thread_create = nullptr);
  ~WorkerThreadsTaskRunner();

  void PostTask(std::unique_ptr<v8::Task> task);
  void PostDelayedTask(std::unique_ptr<v8::Task> task, double delay_in_seconds);
  void BlockingDrain();
  void Shutdown();
  // The same with a bound on the wait for the threads to finish their tasks:
  // false when one is still busy, which is then left running.
  bool ShutdownWithin(uint64_t timeout_ms);
  int NumberOfWorkerThreads() const;

 private:
  class DelayedTaskScheduler;
  TaskQueue<v8::Task> pending_worker_tasks_;
  std::unique_ptr<DelayedTaskScheduler> delayed_task_scheduler_;
  std::vector<std::unique_ptr<uv_thread_t>> threads_;
};

class VornPlatform : public MultiIsolatePlatform {
 public:
  VornPlatform(int thread_pool_size, v8::TracingController* tracing_controller,
               v8::PageAllocator* page_allocator = nullptr,
               WorkerThreadsTaskRunner::ThreadCreate thread_create = nullptr);
  ~VornPlatform() override;

  void DrainTasks(v8::Isolate* isolate) override;
  void Shutdown();
  // For a process that ends from inside a script: false when a background
  // task did not end within `timeout_ms`, and nothing else was torn down.
  bool ShutdownWithin(uint64_t timeout_ms);

  // v8::Platform
  int NumberOfWorkerThreads() override;
  void CallOnWorkerThread(std::unique_ptr<v8::Task> task) override;
  void CallDelayedOnWorkerThread(std::unique_ptr<v8::Task> task,
                                 double delay_in_seconds) override;
  bool IdleTasksEnabled(v8::Isolate* isolate) override;
  double MonotonicallyIncreasingTime() override;
  double CurrentClockTimeMillis() override;
  v8::TracingController* GetTracingController() override;
  bool FlushForegroundTasks(v8::Isolate* isolate) override;
  std::unique_ptr<v8::JobHandle> PostJob(
      v8::TaskPriority priority,
      std::unique_ptr<v8::JobTask> job_task) override;
  std::shared_ptr<v8::TaskRunner> GetForegroundTaskRunner(
      v8::Isolate* isolate) override;
  StackTracePrinter GetStackTracePrinter() override;
  v8::PageAllocator* GetPageAllocator() override;

  // MultiIsolatePlatform
  void RegisterIsolate(v8::Isolate* isolate, uv_loop_t* loop) override;
  void RegisterIsolate(v8::Isolate* isolate,
                       IsolatePlatformDelegate* delegate) override;
  void UnregisterIsolate(v8::Isolate* isolate) override;
  void AddIsolateFinishedCallback(v8::Isolate* isolate,
                                  void (*callback)(void*),
                                  void* data) override;

 private:
  IsolatePlatformDelegate* ForIsolate(v8::Isolate* isolate);
  std::shared_ptr<PerIsolatePlatformData> ForVornIsolate(v8::Isolate* isolate);

  uv_mutex_t per_isolate_mutex_;
  using DelegatePair = std::pair<IsolatePlatformDelegate*,
                                 std::shared_ptr<PerIsolatePlatformData>>;
  std::unordered_map<v8::Isolate*, DelegatePair> per_isolate_;

  std::unique_ptr<v8::TracingController> own_tracing_controller_;
  v8::TracingController* tracing_controller_;
  v8::PageAllocator* page_allocator_;
  std::shared_ptr<WorkerThreadsTaskRunner> worker_thread_task_runner_;
  bool has_shut_down_ = false;
  bool worker_threads_joined_ = false;
};

}  // namespace vorn

#endif  // SRC_VORN_PLATFORM_H_
