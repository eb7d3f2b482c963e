#include "vorn_platform.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "env-inl.h"
#include "tracing/trace_event.h"
#include "util.h"
#include "vorn_internals.h"


namespace vorn {

// ---- TaskQueue ------------------------------------------------------------

template <class T>
TaskQueue<T>::TaskQueue() {
  CHECK_EQ(uv_mutex_init(&lock_), 0);
  CHECK_EQ(uv_cond_init(&tasks_available_), 0);
  CHECK_EQ(uv_cond_init(&tasks_drained_), 0);
}

template <class T>
TaskQueue<T>::~TaskQueue() {
  uv_cond_destroy(&tasks_drained_);
  uv_cond_destroy(&tasks_available_);
  uv_mutex_destroy(&lock_);
}

template <class T>
void TaskQueue<T>::Push(std::unique_ptr<T> task) {
  uv_mutex_lock(&lock_);
  outstanding_tasks_++;
  task_queue_.push_back(std::move(task));
  uv_cond_signal(&tasks_available_);
  uv_mutex_unlock(&lock_);
}

template <class T>
std::unique_ptr<T> TaskQueue<T>::TryPop() {
  uv_mutex_lock(&lock_);
  std::unique_ptr<T> result;
  if (!task_queue_.empty()) {
    result = std::move(task_queue_.front());
    task_queue_.pop_front();
  }
  uv_mutex_unlock(&lock_);
  return result;
}

template <class T>
std::unique_ptr<T> TaskQueue<T>::WaitPop() {
  uv_mutex_lock(&lock_);
  while (task_queue_.empty() && !stopped_) uv_cond_wait(&tasks_available_, &lock_);
  std::unique_ptr<T> result;
  if (!stopped_) {
    result = std::move(task_queue_.front());
    task_queue_.pop_front();
  }
  uv_mutex_unlock(&lock_);
  return result;
}

template <class T>
void TaskQueue<T>::MarkDone() {
  uv_mutex_lock(&lock_);
  if (--outstanding_tasks_ == 0) uv_cond_broadcast(&tasks_drained_);
  uv_mutex_unlock(&lock_);
}

template <class T>
void TaskQueue<T>::BlockingDrain() {
  uv_mutex_lock(&lock_);
  while (outstanding_tasks_ > 0) uv_cond_wait(&tasks_drained_, &lock_);
  uv_mutex_unlock(&lock_);
}

template <class T>
void TaskQueue<T>::Halt() {
  uv_mutex_lock(&lock_);
  stopped_ = true;
  uv_cond_broadcast(&tasks_available_);
  uv_mutex_unlock(&lock_);
}

template <class T>
std::deque<std::unique_ptr<T>> TaskQueue<T>::TakeAll() {
  uv_mutex_lock(&lock_);
  std::deque<std::unique_ptr<T>> result;
  result.swap(task_queue_);
  uv_mutex_unlock(&lock_);
  return result;
}

template <class T>
int TaskQueue<T>::outstanding() {
  uv_mutex_lock(&lock_);
  int n = outstanding_tasks_;
  uv_mutex_unlock(&lock_);
  return n;
}

template class TaskQueue<v8::Task>;
template class TaskQueue<DelayedTask>;

// ---- Worker threads -------------------------------------------------------

namespace {

// Nobody waits for a worker to start: a task posted before then waits in
// the queue, and start-up does not pay for the scheduler waking each one.
void PlatformWorkerThread(void* data) {
  TaskQueue<v8::Task>* pending_worker_tasks =
      static_cast<TaskQueue<v8::Task>*>(data);
  TRACE_EVENT_METADATA1("__metadata", "thread_name", "name",
                        "PlatformWorkerThread");

  while (std::unique_ptr<v8::Task> task = pending_worker_tasks->WaitPop()) {
    task->Run();
    // Destroyed before it counts as done, so a drain sees what it owned freed.
    task.reset();
    pending_worker_tasks->MarkDone();
  }
}

uint64_t DelayInMilliseconds(double delay_in_seconds) {
  return static_cast<uint64_t>(llround(delay_in_seconds * 1000));
}

}  // namespace

class WorkerThreadsTaskRunner::DelayedTaskScheduler {
 public:
  explicit DelayedTaskScheduler(TaskQueue<v8::Task>* tasks)
      : pending_worker_tasks_(tasks) {}

  // The loop and its wake-up handle are made here, so that tasks can be
  // posted at once, without waiting for the thread to start.
  std::unique_ptr<uv_thread_t> Start() {
    auto start_thread = [](void* data) {
      static_cast<DelayedTaskScheduler*>(data)->Run();
    };
    loop_.data = this;
    CHECK_EQ(uv_loop_init(&loop_), 0);
    flush_tasks_.data = this;
    CHECK_EQ(uv_async_init(&loop_, &flush_tasks_, FlushTasks), 0);
    std::unique_ptr<uv_thread_t> t{new uv_thread_t()};
    CHECK_EQ(uv_thread_create(t.get(), start_thread, this), 0);
    return t;
  }

  void PostDelayedTask(std::unique_ptr<v8::Task> task, double delay_in_seconds) {
    tasks_.Push(std::make_unique<ScheduleTask>(this, std::move(task),
                                               delay_in_seconds));
    uv_async_send(&flush_tasks_);
  }

  void Stop() {
    tasks_.Push(std::make_unique<StopTask>(this));
    uv_async_send(&flush_tasks_);
  }

 private:
  void Run() {
    TRACE_EVENT_METADATA1("__metadata", "thread_name", "name",
                          "DelayedTaskSchedulerThread");
    uv_run(&loop_, UV_RUN_DEFAULT);
    CHECK_EQ(uv_loop_close(&loop_), 0);
  }

  static void FlushTasks(uv_async_t* flush_tasks) {
    DelayedTaskScheduler* scheduler =
        static_cast<DelayedTaskScheduler*>(flush_tasks->data);
    while (std::unique_ptr<v8::Task> task = scheduler->tasks_.TryPop())
      task->Run();
  }

  class StopTask : public v8::Task {
   public:
    explicit StopTask(DelayedTaskScheduler* scheduler) : scheduler_(scheduler) {}

    void Run() override {
      std::vector<uv_timer_t*> timers(scheduler_->timers_.begin(),
                                      scheduler_->timers_.end());
      // Tasks that are not due yet are dropped without running.
      for (uv_timer_t* timer : timers) scheduler_->TakeTimerTask(timer);
      uv_close(reinterpret_cast<uv_handle_t*>(&scheduler_->flush_tasks_),
               [](uv_handle_t* handle) {});
    }

   private:
    DelayedTaskScheduler* scheduler_;
  };

  class ScheduleTask : public v8::Task {
   public:
    ScheduleTask(DelayedTaskScheduler* scheduler,
                 std::unique_ptr<v8::Task> task, double delay_in_seconds)
        : scheduler_(scheduler),
          task_(std::move(task)),
          delay_in_seconds_(delay_in_seconds) {}

    void Run() override {
      uint64_t delay_millis = DelayInMilliseconds(delay_in_seconds_);
      uv_timer_t* timer = new uv_timer_t();
      CHECK_EQ(uv_timer_init(&scheduler_->loop_, timer), 0);
      timer->data = task_.release();
      CHECK_EQ(uv_timer_start(timer, RunTask, delay_millis, 0), 0);
      scheduler_->timers_.insert(timer);
    }

   private:
    DelayedTaskScheduler* scheduler_;
    std::unique_ptr<v8::Task> task_;
    double delay_in_seconds_;
  };

  static void RunTask(uv_timer_t* timer) {
    DelayedTaskScheduler* scheduler =
        ContainerOfLoop(timer->loop);
    scheduler->pending_worker_tasks_->Push(scheduler->TakeTimerTask(timer));
  }

  static DelayedTaskScheduler* ContainerOfLoop(uv_loop_t* loop) {
    return static_cast<DelayedTaskScheduler*>(loop->data);
  }

  std::unique_ptr<v8::Task> TakeTimerTask(uv_timer_t* timer) {
    std::unique_ptr<v8::Task> task(static_cast<v8::Task*>(timer->data));
    uv_timer_stop(timer);
    uv_close(reinterpret_cast<uv_handle_t*>(timer), [](uv_handle_t* handle) {
      delete reinterpret_cast<uv_timer_t*>(handle);
    });
    timers_.erase(timer);
    return task;
  }

  TaskQueue<v8::Task>* pending_worker_tasks_;
  TaskQueue<v8::Task> tasks_;
  uv_loop_t loop_;
  uv_async_t flush_tasks_;
  std::unordered_set<uv_timer_t*> timers_;
};

WorkerThreadsTaskRunner::WorkerThreadsTaskRunner(int thread_pool_size,
                                                 ThreadCreate thread_create) {
  if (thread_create == nullptr) thread_create = uv_thread_create;
  delayed_task_scheduler_ =
      std::make_unique<DelayedTaskScheduler>(&pending_worker_tasks_);
  threads_.push_back(delayed_task_scheduler_->Start());

  for (int i = 0; i < thread_pool_size; i++) {
    std::unique_ptr<uv_thread_t> t{new uv_thread_t()};
    if (thread_create(t.get(), PlatformWorkerThread, &pending_worker_tasks_) != 0)
      break;
    threads_.push_back(std::move(t));
  }
}

WorkerThreadsTaskRunner::~WorkerThreadsTaskRunner() = default;

void WorkerThreadsTaskRunner::PostTask(std::unique_ptr<v8::Task> task) {
  pending_worker_tasks_.Push(std::move(task));
}

void WorkerThreadsTaskRunner::PostDelayedTask(std::unique_ptr<v8::Task> task,
                                              double delay_in_seconds) {
  delayed_task_scheduler_->PostDelayedTask(std::move(task), delay_in_seconds);
}

void WorkerThreadsTaskRunner::BlockingDrain() {
  pending_worker_tasks_.BlockingDrain();
}

void WorkerThreadsTaskRunner::Shutdown() {
  pending_worker_tasks_.Halt();
  delayed_task_scheduler_->Stop();
  for (size_t i = 0; i < threads_.size(); i++)
    CHECK_EQ(0, uv_thread_join(threads_[i].get()));
}

bool WorkerThreadsTaskRunner::ShutdownWithin(uint64_t timeout_ms) {
  pending_worker_tasks_.Halt();
  delayed_task_scheduler_->Stop();
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeout_ms / 1000);
  deadline.tv_nsec += static_cast<long>((timeout_ms % 1000) * 1000000);
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec++;
    deadline.tv_nsec -= 1000000000;
  }
  for (size_t i = 0; i < threads_.size(); i++) {
    if (pthread_timedjoin_np(*threads_[i], nullptr, &deadline) != 0)
      return false;
  }
  return true;
}

int WorkerThreadsTaskRunner::NumberOfWorkerThreads() const {
  return static_cast<int>(threads_.size());
}

// ---- Per-isolate foreground queues -----------------------------------------

PerIsolatePlatformData::PerIsolatePlatformData(v8::Isolate* isolate,
                                               uv_loop_t* loop)
    : isolate_(isolate), loop_(loop) {
  CHECK_EQ(uv_mutex_init(&post_mutex_), 0);
  flush_tasks_ = new uv_async_t();
  CHECK_EQ(0, uv_async_init(loop, flush_tasks_, FlushTasks));
  flush_tasks_->data = static_cast<void*>(this);
  // A waiting foreground queue never keeps the loop alive.
  uv_unref(reinterpret_cast<uv_handle_t*>(flush_tasks_));
}

PerIsolatePlatformData::~PerIsolatePlatformData() {
  CHECK(flush_tasks_ == nullptr);
  uv_mutex_destroy(&post_mutex_);
}

std::shared_ptr<v8::TaskRunner>
PerIsolatePlatformData::GetForegroundTaskRunner() {
  return shared_from_this();
}

void PerIsolatePlatformData::FlushTasks(uv_async_t* handle) {
  auto platform_data = static_cast<PerIsolatePlatformData*>(handle->data);
  platform_data->FlushForegroundTasksInternal();
}

void PerIsolatePlatformData::PostIdleTask(std::unique_ptr<v8::IdleTask> task) {
  UNREACHABLE();
}

void PerIsolatePlatformData::PostTask(std::unique_ptr<v8::Task> task) {
  uv_mutex_lock(&post_mutex_);
  // After Shutdown the task is dropped; the handle may already be closed.
  if (flush_tasks_ != nullptr) {
    foreground_tasks_.Push(std::move(task));
    uv_async_send(flush_tasks_);
  }
  uv_mutex_unlock(&post_mutex_);
}

void PerIsolatePlatformData::PostDelayedTask(std::unique_ptr<v8::Task> task,
                                             double delay_in_seconds) {
  uv_mutex_lock(&post_mutex_);
  if (flush_tasks_ != nullptr) {
    std::unique_ptr<DelayedTask> delayed(new DelayedTask());
    delayed->task = std::move(task);
    delayed->platform_data = shared_from_this();
    delayed->timeout = delay_in_seconds;
    foreground_delayed_tasks_.Push(std::move(delayed));
    uv_async_send(flush_tasks_);
  }
  uv_mutex_unlock(&post_mutex_);
}

void PerIsolatePlatformData::PostNonNestableTask(
    std::unique_ptr<v8::Task> task) {
  PostTask(std::move(task));
}

void PerIsolatePlatformData::PostNonNestableDelayedTask(
    std::unique_ptr<v8::Task> task, double delay_in_seconds) {
  PostDelayedTask(std::move(task), delay_in_seconds);
}

void PerIsolatePlatformData::AddShutdownCallback(void (*callback)(void*),
                                                 void* data) {
  shutdown_callbacks_.push_back({callback, data});
}

void PerIsolatePlatformData::Shutdown() {
  uv_mutex_lock(&post_mutex_);
  if (flush_tasks_ == nullptr) {
    uv_mutex_unlock(&post_mutex_);
    return;
  }
  uv_async_t* flush_tasks = flush_tasks_;
  // From here on posts are dropped, so nothing can be stranded in a queue
  // that is no longer flushed.
  flush_tasks_ = nullptr;
  uv_mutex_unlock(&post_mutex_);

  foreground_delayed_tasks_.TakeAll();
  foreground_tasks_.TakeAll();
  scheduled_delayed_tasks_.clear();

  self_reference_ = shared_from_this();
  uv_close(reinterpret_cast<uv_handle_t*>(flush_tasks),
           [](uv_handle_t* handle) {
             std::unique_ptr<uv_async_t> flush_tasks{
                 reinterpret_cast<uv_async_t*>(handle)};
             PerIsolatePlatformData* platform_data =
                 static_cast<PerIsolatePlatformData*>(flush_tasks->data);
             platform_data->DecreaseHandleCount();
             platform_data->self_reference_.reset();
           });
}

void PerIsolatePlatformData::DecreaseHandleCount() {
  CHECK_GE(uv_handle_count_, 1);
  if (--uv_handle_count_ == 0) {
    for (const auto& callback : shutdown_callbacks_) callback.cb(callback.data);
  }
}

void PerIsolatePlatformData::RunForegroundTask(std::unique_ptr<v8::Task> task) {
  if (isolate_->IsExecutionTerminating()) return;
  Environment* env = Environment::GetCurrent(isolate_);
  if (env == nullptr) {
    task->Run();
    return;
  }
  // Inside an environment the task runs in a callback scope, so ticks and
  // microtasks are processed after it.
  v8::HandleScope scope(isolate_);
  InternalCallbackScope cb_scope(env, v8::Object::New(isolate_), {0, 0},
                                 InternalCallbackScope::kNoFlags);
  task->Run();
}

void PerIsolatePlatformData::DeleteFromScheduledTasks(DelayedTask* task) {
  auto it = std::find_if(scheduled_delayed_tasks_.begin(),
                         scheduled_delayed_tasks_.end(),
                         [task](const DelayedTaskPointer& delayed) -> bool {
                           return delayed.get() == task;
                         });
  CHECK(it != scheduled_delayed_tasks_.end());
  scheduled_delayed_tasks_.erase(it);
}

void PerIsolatePlatformData::RunForegroundTask(uv_timer_t* handle) {
  DelayedTask* delayed = static_cast<DelayedTask*>(handle->data);
  delayed->platform_data->RunForegroundTask(std::move(delayed->task));
  delayed->platform_data->DeleteFromScheduledTasks(delayed);
}

bool PerIsolatePlatformData::FlushForegroundTasksInternal() {
  bool did_work = false;

  while (std::unique_ptr<DelayedTask> delayed =
             foreground_delayed_tasks_.TryPop()) {
    did_work = true;
    uint64_t delay_millis = DelayInMilliseconds(delayed->timeout);
    delayed->timer.data = static_cast<void*>(delayed.get());
    uv_timer_init(loop_, &delayed->timer);
    uv_timer_start(&delayed->timer, RunForegroundTask, delay_millis, 0);
    uv_unref(reinterpret_cast<uv_handle_t*>(&delayed->timer));
    uv_handle_count_++;

    scheduled_delayed_tasks_.emplace_back(
        delayed.release(), [](DelayedTask* delayed) {
          uv_close(reinterpret_cast<uv_handle_t*>(&delayed->timer),
                   [](uv_handle_t* handle) {
                     std::unique_ptr<DelayedTask> task{
                         static_cast<DelayedTask*>(handle->data)};
                     task->platform_data->DecreaseHandleCount();
                   });
        });
  }

  std::deque<std::unique_ptr<v8::Task>> tasks = foreground_tasks_.TakeAll();
  for (std::unique_ptr<v8::Task>& task : tasks) {
    did_work = true;
    RunForegroundTask(std::move(task));
  }
  return did_work;
}

// ---- VornPlatform -----------------------------------------------------------

namespace {
void PrintNativeStack() {
  fputc('\n', stderr);
  DumpBacktrace(stderr);
  fflush(stderr);
}
}  // namespace

VornPlatform::VornPlatform(int thread_pool_size,
                           v8::TracingController* tracing_controller,
                           v8::PageAllocator* page_allocator,
                           WorkerThreadsTaskRunner::ThreadCreate thread_create)
    : page_allocator_(page_allocator) {
  CHECK_EQ(uv_mutex_init(&per_isolate_mutex_), 0);
  if (tracing_controller == nullptr) {
    own_tracing_controller_ = std::make_unique<v8::TracingController>();
    tracing_controller = own_tracing_controller_.get();
  }
  tracing_controller_ = tracing_controller;
  // Trace macros find the controller through the process-wide pointer.
  SetTracingController(tracing_controller);
  if (thread_pool_size < 1)
    thread_pool_size = static_cast<int>(uv_available_parallelism()) - 1;
  if (thread_pool_size < 1) thread_pool_size = 1;
  worker_thread_task_runner_ = std::make_shared<WorkerThreadsTaskRunner>(
      thread_pool_size, thread_create);
}

VornPlatform::~VornPlatform() {
  Shutdown();
  worker_thread_task_runner_.reset();
  // A controller of our own must not outlive us in the process-wide slot.
  if (GetTracingController() == tracing_controller_)
    SetTracingController(nullptr);
  uv_mutex_destroy(&per_isolate_mutex_);
}

void VornPlatform::RegisterIsolate(v8::Isolate* isolate, uv_loop_t* loop) {
  uv_mutex_lock(&per_isolate_mutex_);
  auto delegate = std::make_shared<PerIsolatePlatformData>(isolate, loop);
  IsolatePlatformDelegate* ptr = delegate.get();
  auto insertion = per_isolate_.emplace(
      isolate, std::make_pair(ptr, std::move(delegate)));
  CHECK(insertion.second);
  uv_mutex_unlock(&per_isolate_mutex_);
}

void VornPlatform::RegisterIsolate(v8::Isolate* isolate,
                                   IsolatePlatformDelegate* delegate) {
  uv_mutex_lock(&per_isolate_mutex_);
  auto insertion = per_isolate_.emplace(
      isolate, std::make_pair(delegate,
                              std::shared_ptr<PerIsolatePlatformData>{}));
  CHECK(insertion.second);
  uv_mutex_unlock(&per_isolate_mutex_);
}

void VornPlatform::UnregisterIsolate(v8::Isolate* isolate) {
  uv_mutex_lock(&per_isolate_mutex_);
  auto existing_it = per_isolate_.find(isolate);
  CHECK(existing_it != per_isolate_.end());
  auto& existing = existing_it->second;
  if (existing.second) existing.second->Shutdown();
  per_isolate_.erase(existing_it);
  uv_mutex_unlock(&per_isolate_mutex_);
}

void VornPlatform::AddIsolateFinishedCallback(v8::Isolate* isolate,
                                              void (*cb)(void*), void* data) {
  uv_mutex_lock(&per_isolate_mutex_);
  auto it = per_isolate_.find(isolate);
  if (it == per_isolate_.end()) {
    uv_mutex_unlock(&per_isolate_mutex_);
    cb(data);
    return;
  }
  CHECK(it->second.second);
  it->second.second->AddShutdownCallback(cb, data);
  uv_mutex_unlock(&per_isolate_mutex_);
}

bool VornPlatform::ShutdownWithin(uint64_t timeout_ms) {
  if (has_shut_down_) return true;
  if (!worker_thread_task_runner_->ShutdownWithin(timeout_ms)) return false;
  worker_threads_joined_ = true;
  Shutdown();
  return true;
}

void VornPlatform::Shutdown() {
  if (has_shut_down_) return;
  has_shut_down_ = true;
  if (!worker_threads_joined_) worker_thread_task_runner_->Shutdown();
  uv_mutex_lock(&per_isolate_mutex_);
  // An isolate still registered here (the process is exiting from inside a
  // script) keeps its record: destroying it with its wake-up handle open is
  // fatal, and the process is about to end anyway.
  static auto* still_registered =
      new std::vector<std::shared_ptr<PerIsolatePlatformData>>();
  for (auto& entry : per_isolate_) {
    if (entry.second.second) still_registered->push_back(entry.second.second);
  }
  per_isolate_.clear();
  uv_mutex_unlock(&per_isolate_mutex_);
}

int VornPlatform::NumberOfWorkerThreads() {
  return worker_thread_task_runner_->NumberOfWorkerThreads();
}

void VornPlatform::DrainTasks(v8::Isolate* isolate) {
  std::shared_ptr<PerIsolatePlatformData> per_isolate = ForVornIsolate(isolate);
  if (!per_isolate) return;
  do {
    worker_thread_task_runner_->BlockingDrain();
  } while (per_isolate->FlushForegroundTasksInternal());
}

bool VornPlatform::FlushForegroundTasks(v8::Isolate* isolate) {
  std::shared_ptr<PerIsolatePlatformData> per_isolate = ForVornIsolate(isolate);
  if (!per_isolate) return false;
  return per_isolate->FlushForegroundTasksInternal();
}

void VornPlatform::CallOnWorkerThread(std::unique_ptr<v8::Task> task) {
  worker_thread_task_runner_->PostTask(std::move(task));
}

void VornPlatform::CallDelayedOnWorkerThread(std::unique_ptr<v8::Task> task,
                                             double delay_in_seconds) {
  worker_thread_task_runner_->PostDelayedTask(std::move(task),
                                              delay_in_seconds);
}

IsolatePlatformDelegate* VornPlatform::ForIsolate(v8::Isolate* isolate) {
  uv_mutex_lock(&per_isolate_mutex_);
  auto it = per_isolate_.find(isolate);
  CHECK(it != per_isolate_.end());
  IsolatePlatformDelegate* delegate = it->second.first;
  uv_mutex_unlock(&per_isolate_mutex_);
  return delegate;
}

std::shared_ptr<PerIsolatePlatformData> VornPlatform::ForVornIsolate(
    v8::Isolate* isolate) {
  uv_mutex_lock(&per_isolate_mutex_);
  auto it = per_isolate_.find(isolate);
  CHECK(it != per_isolate_.end());
  std::shared_ptr<PerIsolatePlatformData> data = it->second.second;
  uv_mutex_unlock(&per_isolate_mutex_);
  return data;
}

bool VornPlatform::IdleTasksEnabled(v8::Isolate* isolate) {
  return ForIsolate(isolate)->IdleTasksEnabled();
}

std::shared_ptr<v8::TaskRunner> VornPlatform::GetForegroundTaskRunner(
    v8::Isolate* isolate) {
  return ForIsolate(isolate)->GetForegroundTaskRunner();
}

double VornPlatform::MonotonicallyIncreasingTime() {
  return static_cast<double>(uv_hrtime()) / 1e9;
}

double VornPlatform::CurrentClockTimeMillis() {
  return SystemClockTimeMillis();
}

v8::TracingController* VornPlatform::GetTracingController() {
  return tracing_controller_;
}

v8::Platform::StackTracePrinter VornPlatform::GetStackTracePrinter() {
  return PrintNativeStack;
}

v8::PageAllocator* VornPlatform::GetPageAllocator() { return page_allocator_; }

std::unique_ptr<v8::JobHandle> VornPlatform::PostJob(
    v8::TaskPriority priority, std::unique_ptr<v8::JobTask> job_task) {
  return v8::platform::NewDefaultJobHandle(
      this, priority, std::move(job_task), NumberOfWorkerThreads());
}

// ---- Embedding entry points -------------------------------------------------

std::unique_ptr<MultiIsolatePlatform> MultiIsolatePlatform::Create(
    int thread_pool_size, v8::TracingController* tracing_controller,
    v8::PageAllocator* page_allocator) {
  return std::make_unique<VornPlatform>(thread_pool_size, tracing_controller,
                                        page_allocator);
}

MultiIsolatePlatform* CreatePlatform(int thread_pool_size,
                                     v8::TracingController* tracing_controller) {
  return MultiIsolatePlatform::Create(thread_pool_size, tracing_controller)
      .release();
}

void FreePlatform(MultiIsolatePlatform* platform) { delete platform; }

}  // namespace vorn
