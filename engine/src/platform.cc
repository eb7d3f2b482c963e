// The default platform: a pool of worker threads, one foreground task
// runner per isolate, jobs, clocks and a tracing controller that records
// nothing. SpiderMonkey's helper-thread work runs on the current
// platform's workers.
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "api.h"
// After api.h: it needs jstypes.h first.
#include <js/HelperThreadAPI.h>
#include <js/Initialization.h>

#include "libplatform/libplatform.h"
#include "v8-platform.h"

namespace v8 {

double Platform::SystemClockTimeMillis() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch())
      .count();
}

namespace internal {
namespace {

std::atomic<Platform*> g_platform{nullptr};

double MonotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point FromSeconds(double seconds) {
  using namespace std::chrono;
  return steady_clock::time_point(
      duration_cast<steady_clock::duration>(duration<double>(seconds)));
}

// ---------------------------------------------------------------------------
// Worker threads

class WorkerPool {
 public:
  static constexpr size_t kStackSize = 4 * 1024 * 1024;

  explicit WorkerPool(int count) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    for (int i = 0; i < count; ++i) {
      pthread_t thread;
      if (pthread_create(&thread, &attr, &WorkerPool::ThreadMain, this) != 0) {
        Fatal("v8::platform::NewDefaultPlatform()",
              "cannot start a worker thread");
      }
      threads_.push_back(thread);
    }
    pthread_attr_destroy(&attr);
  }

  ~WorkerPool() {
    std::deque<std::unique_ptr<Task>> dropped[3];
    std::multimap<double, std::pair<TaskPriority, std::unique_ptr<Task>>>
        dropped_delayed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      terminated_ = true;
      for (int i = 0; i < 3; ++i) dropped[i].swap(queues_[i]);
      dropped_delayed.swap(delayed_);
    }
    cv_.notify_all();
    for (pthread_t thread : threads_) pthread_join(thread, nullptr);
  }

  int size() const { return static_cast<int>(threads_.size()); }

  void Post(std::unique_ptr<Task> task, TaskPriority priority) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (terminated_) return;
      queues_[Index(priority)].push_back(std::move(task));
    }
    cv_.notify_one();
  }

  void PostDelayed(std::unique_ptr<Task> task, double delay_in_seconds) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (terminated_) return;
      delayed_.emplace(MonotonicSeconds() + std::max(0.0, delay_in_seconds),
                       std::make_pair(TaskPriority::kUserVisible,
                                      std::move(task)));
    }
    // A sleeping worker must recompute its wake-up time.
    cv_.notify_all();
  }

 private:
  // Highest priority first.
  static int Index(TaskPriority priority) {
    switch (priority) {
      case TaskPriority::kUserBlocking:
        return 0;
      case TaskPriority::kUserVisible:
        return 1;
      case TaskPriority::kBestEffort:
        return 2;
    }
    return 1;
  }

  static void* ThreadMain(void* arg) {
    pthread_setname_np(pthread_self(), "vorn-worker");
    static_cast<WorkerPool*>(arg)->Loop();
    return nullptr;
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!terminated_) {
      double now = MonotonicSeconds();
      while (!delayed_.empty() && delayed_.begin()->first <= now) {
        auto node = delayed_.extract(delayed_.begin());
        queues_[Index(node.mapped().first)].push_back(
            std::move(node.mapped().second));
      }
      std::unique_ptr<Task> task;
      for (auto& queue : queues_) {
        if (!queue.empty()) {
          task = std::move(queue.front());
          queue.pop_front();
          break;
        }
      }
      if (task) {
        lock.unlock();
        task->Run();
        task.reset();
        lock.lock();
        continue;
      }
      if (delayed_.empty()) {
        cv_.wait(lock);
      } else {
        cv_.wait_until(lock, FromSeconds(delayed_.begin()->first));
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Task>> queues_[3];
  std::multimap<double, std::pair<TaskPriority, std::unique_ptr<Task>>>
      delayed_;
  bool terminated_ = false;
  std::vector<pthread_t> threads_;
};

// ---------------------------------------------------------------------------
// Foreground task runner: the tasks of one isolate, run by whoever pumps
// the message loop on the isolate's thread.

class ForegroundTaskRunner final : public TaskRunner {
 public:
  enum Nestability { kNestable, kNonNestable };

  explicit ForegroundTaskRunner(platform::IdleTaskSupport idle_support)
      : idle_support_(idle_support) {}

  void PostTask(std::unique_ptr<Task> task) override {
    Push(std::move(task), kNestable);
  }
  void PostNonNestableTask(std::unique_ptr<Task> task) override {
    Push(std::move(task), kNonNestable);
  }
  void PostDelayedTask(std::unique_ptr<Task> task, double delay) override {
    PushDelayed(std::move(task), delay, kNestable);
  }
  void PostNonNestableDelayedTask(std::unique_ptr<Task> task,
                                  double delay) override {
    PushDelayed(std::move(task), delay, kNonNestable);
  }
  void PostIdleTask(std::unique_ptr<IdleTask> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (terminated_) return;
    idle_.push_back(std::move(task));
  }
  bool IdleTasksEnabled() override {
    return idle_support_ == platform::IdleTaskSupport::kEnabled;
  }
  bool NonNestableTasksEnabled() const override { return true; }
  bool NonNestableDelayedTasksEnabled() const override { return true; }

  // The next task that may run now; with `wait`, blocks until there is one
  // (or the runner is terminated).
  std::unique_ptr<Task> Pop(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!terminated_) {
      double now = MonotonicSeconds();
      while (!delayed_.empty() && delayed_.begin()->first <= now) {
        auto node = delayed_.extract(delayed_.begin());
        queue_.push_back(std::move(node.mapped()));
      }
      // Inside a running task only nestable tasks may run.
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (nesting_depth_ == 0 || it->first == kNestable) {
          std::unique_ptr<Task> task = std::move(it->second);
          queue_.erase(it);
          return task;
        }
      }
      if (!wait) break;
      if (delayed_.empty()) {
        cv_.wait(lock);
      } else {
        cv_.wait_until(lock, FromSeconds(delayed_.begin()->first));
      }
    }
    return nullptr;
  }

  std::unique_ptr<IdleTask> PopIdle() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (terminated_ || idle_.empty()) return nullptr;
    std::unique_ptr<IdleTask> task = std::move(idle_.front());
    idle_.pop_front();
    return task;
  }

  void Terminate() {
    std::deque<std::pair<Nestability, std::unique_ptr<Task>>> queue;
    std::multimap<double, std::pair<Nestability, std::unique_ptr<Task>>>
        delayed;
    std::deque<std::unique_ptr<IdleTask>> idle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      terminated_ = true;
      queue.swap(queue_);
      delayed.swap(delayed_);
      idle.swap(idle_);
    }
    cv_.notify_all();
    // The tasks die here, outside the lock: their destructors may post.
  }

  // Marks the extent of a running task, for nested pumping.
  void EnterTask() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++nesting_depth_;
  }
  void LeaveTask() {
    std::lock_guard<std::mutex> lock(mutex_);
    --nesting_depth_;
  }

 private:
  void Push(std::unique_ptr<Task> task, Nestability nestability) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (terminated_) return;
      queue_.emplace_back(nestability, std::move(task));
    }
    cv_.notify_all();
  }
  void PushDelayed(std::unique_ptr<Task> task, double delay,
                   Nestability nestability) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (terminated_) return;
      delayed_.emplace(MonotonicSeconds() + std::max(0.0, delay),
                       std::make_pair(nestability, std::move(task)));
    }
    cv_.notify_all();
  }

  const platform::IdleTaskSupport idle_support_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<Nestability, std::unique_ptr<Task>>> queue_;
  // Equal deadlines keep their posting order.
  std::multimap<double, std::pair<Nestability, std::unique_ptr<Task>>>
      delayed_;
  std::deque<std::unique_ptr<IdleTask>> idle_;
  int nesting_depth_ = 0;
  bool terminated_ = false;
};

// ---------------------------------------------------------------------------
// Jobs

class JobState : public std::enable_shared_from_this<JobState> {
 public:
  static constexpr uint8_t kInvalidTaskId = 0xff;

  JobState(Platform* platform, std::unique_ptr<JobTask> job_task,
           TaskPriority priority, size_t num_worker_threads)
      : platform_(platform),
        job_task_(std::move(job_task)),
        priority_(priority),
        num_worker_threads_(std::min<size_t>(num_worker_threads, 63)) {}

  void NotifyConcurrencyIncrease() {
    size_t to_post;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      to_post = WorkersToPostLocked();
    }
    // A joining thread may now find work too.
    worker_released_.notify_all();
    PostWorkers(to_post);
  }

  void Join() {
    std::unique_lock<std::mutex> lock(mutex_);
    joining_ = true;
    while (true) {
      size_t others = active_workers_;
      size_t max = canceled_ ? 0 : job_task_->GetMaxConcurrency(others);
      if (others < max) {
        // The joining thread takes part, as one more worker.
        ++active_workers_;
        size_t to_post = WorkersToPostLocked();
        lock.unlock();
        PostWorkers(to_post);
        {
          Delegate delegate(this, true);
          job_task_->Run(&delegate);
        }
        lock.lock();
        --active_workers_;
        continue;
      }
      if (others == 0) break;
      worker_released_.wait(lock);
    }
    // Done: workers still queued find nothing to do.
    canceled_ = true;
    joining_ = false;
  }

  void Cancel() {
    std::unique_lock<std::mutex> lock(mutex_);
    canceled_ = true;
    worker_released_.wait(lock, [this] { return active_workers_ == 0; });
  }

  void CancelAndDetach() {
    std::lock_guard<std::mutex> lock(mutex_);
    canceled_ = true;
  }

  bool IsActive() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (canceled_) return active_workers_ != 0;
    return job_task_->GetMaxConcurrency(active_workers_) != 0 ||
           active_workers_ != 0;
  }

  void UpdatePriority(TaskPriority priority) {
    std::lock_guard<std::mutex> lock(mutex_);
    priority_ = priority;
  }

  // The body of every worker task posted for the job.
  void RunWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --pending_tasks_;
      if (canceled_ || active_workers_ >= CappedMaxLocked(active_workers_)) {
        return;
      }
      ++active_workers_;
    }
    Delegate delegate(this, false);
    while (true) {
      job_task_->Run(&delegate);
      size_t to_post;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t max = canceled_ ? 0 : CappedMaxLocked(active_workers_ - 1);
        if (active_workers_ > max) {
          --active_workers_;
          worker_released_.notify_all();
          return;
        }
        to_post = WorkersToPostLocked();
      }
      PostWorkers(to_post);
    }
  }

 private:
  class Delegate final : public JobDelegate {
   public:
    Delegate(JobState* state, bool joining)
        : state_(state), joining_(joining) {}
    ~Delegate() override {
      if (task_id_ != kInvalidTaskId) state_->ReleaseTaskId(task_id_);
    }
    bool ShouldYield() override {
      // Once told to yield, a worker keeps being told so.
      yielded_ = yielded_ || state_->canceled_.load();
      return yielded_;
    }
    void NotifyConcurrencyIncrease() override {
      state_->NotifyConcurrencyIncrease();
    }
    uint8_t GetTaskId() override {
      if (task_id_ == kInvalidTaskId) task_id_ = state_->AcquireTaskId();
      return task_id_;
    }
    bool IsJoiningThread() const override { return joining_; }

   private:
    JobState* const state_;
    const bool joining_;
    bool yielded_ = false;
    uint8_t task_id_ = kInvalidTaskId;
  };

  class WorkerTask final : public Task {
   public:
    explicit WorkerTask(std::shared_ptr<JobState> state)
        : state_(std::move(state)) {}
    void Run() override { state_->RunWorker(); }

   private:
    std::shared_ptr<JobState> state_;
  };

  // At most one Run() per worker thread, plus the joining thread.
  size_t CappedMaxLocked(size_t worker_count) {
    return std::min(job_task_->GetMaxConcurrency(worker_count),
                    num_worker_threads_ + (joining_ ? 1 : 0));
  }

  size_t WorkersToPostLocked() {
    if (canceled_ || num_worker_threads_ == 0) return 0;
    size_t max = CappedMaxLocked(active_workers_);
    size_t have = active_workers_ + pending_tasks_;
    size_t to_post = max > have ? max - have : 0;
    pending_tasks_ += to_post;
    return to_post;
  }

  void PostWorkers(size_t count) {
    TaskPriority priority;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      priority = priority_;
    }
    for (size_t i = 0; i < count; ++i) {
      auto task = std::make_unique<WorkerTask>(shared_from_this());
      switch (priority) {
        case TaskPriority::kUserBlocking:
          platform_->CallBlockingTaskOnWorkerThread(std::move(task));
          break;
        case TaskPriority::kUserVisible:
          platform_->CallOnWorkerThread(std::move(task));
          break;
        case TaskPriority::kBestEffort:
          platform_->CallLowPriorityTaskOnWorkerThread(std::move(task));
          break;
      }
    }
  }

  uint8_t AcquireTaskId() {
    uint64_t ids = assigned_task_ids_.load();
    while (true) {
      uint8_t id = 0;
      while (id < 64 && (ids & (uint64_t{1} << id)) != 0) ++id;
      if (id == 64) Fatal("v8::JobDelegate::GetTaskId()", "no free task id");
      if (assigned_task_ids_.compare_exchange_weak(ids,
                                                   ids | (uint64_t{1} << id))) {
        return id;
      }
    }
  }
  void ReleaseTaskId(uint8_t id) {
    assigned_task_ids_.fetch_and(~(uint64_t{1} << id));
  }

  Platform* const platform_;
  const std::unique_ptr<JobTask> job_task_;
  std::mutex mutex_;
  std::condition_variable worker_released_;
  TaskPriority priority_;
  const size_t num_worker_threads_;
  size_t active_workers_ = 0;
  size_t pending_tasks_ = 0;
  bool joining_ = false;
  std::atomic<bool> canceled_{false};
  std::atomic<uint64_t> assigned_task_ids_{0};
};

class DefaultJobHandle final : public JobHandle {
 public:
  explicit DefaultJobHandle(std::shared_ptr<JobState> state)
      : state_(std::move(state)) {}
  ~DefaultJobHandle() override {
    if (state_) {
      Fatal("v8::JobHandle::~JobHandle()",
            "a job must be joined, canceled or detached before its handle "
            "goes away");
    }
  }

  void NotifyConcurrencyIncrease() override {
    if (state_) state_->NotifyConcurrencyIncrease();
  }
  void Join() override {
    Valid("v8::JobHandle::Join()");
    state_->Join();
    state_.reset();
  }
  void Cancel() override {
    Valid("v8::JobHandle::Cancel()");
    state_->Cancel();
    state_.reset();
  }
  void CancelAndDetach() override {
    Valid("v8::JobHandle::CancelAndDetach()");
    state_->CancelAndDetach();
    state_.reset();
  }
  bool IsActive() override { return state_ && state_->IsActive(); }
  bool IsValid() override { return state_ != nullptr; }
  bool UpdatePriorityEnabled() const override { return true; }
  void UpdatePriority(TaskPriority new_priority) override {
    if (state_) state_->UpdatePriority(new_priority);
  }

 private:
  void Valid(const char* where) {
    if (!state_) Fatal(where, "the job was already joined or canceled");
  }

  std::shared_ptr<JobState> state_;
};

// ---------------------------------------------------------------------------
// The platform

void PrintNativeStack() {
  void* frames[64];
  int count = backtrace(frames, 64);
  std::fprintf(stderr, "\n==== C stack trace ===============================\n\n");
  std::fflush(stderr);
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

class DefaultPlatform;
std::mutex g_default_platforms_mutex;
std::set<DefaultPlatform*> g_default_platforms;

class DefaultPlatform final : public Platform {
 public:
  DefaultPlatform(int thread_pool_size, platform::IdleTaskSupport idle_support,
                  platform::InProcessStackDumping stack_dumping,
                  std::unique_ptr<TracingController> tracing_controller)
      : idle_support_(idle_support),
        stack_dumping_(stack_dumping),
        tracing_controller_(tracing_controller
                                ? std::move(tracing_controller)
                                : std::make_unique<TracingController>()),
        workers_(PoolSize(thread_pool_size)) {
    std::lock_guard<std::mutex> lock(g_default_platforms_mutex);
    g_default_platforms.insert(this);
  }

  ~DefaultPlatform() override {
    {
      std::lock_guard<std::mutex> lock(g_default_platforms_mutex);
      g_default_platforms.erase(this);
    }
    std::unordered_map<Isolate*, std::shared_ptr<ForegroundTaskRunner>> runners;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      runners.swap(runners_);
    }
    for (auto& entry : runners) entry.second->Terminate();
    Platform* self = this;
    g_platform.compare_exchange_strong(self, nullptr);
  }

  static DefaultPlatform* From(Platform* platform, const char* where) {
    std::lock_guard<std::mutex> lock(g_default_platforms_mutex);
    auto it = g_default_platforms.find(static_cast<DefaultPlatform*>(platform));
    if (it == g_default_platforms.end()) {
      Fatal(where, "the platform was not made by NewDefaultPlatform()");
    }
    return *it;
  }

  static bool IsDefault(Platform* platform) {
    std::lock_guard<std::mutex> lock(g_default_platforms_mutex);
    return g_default_platforms.count(static_cast<DefaultPlatform*>(platform)) !=
           0;
  }

  int NumberOfWorkerThreads() override { return workers_.size(); }

  std::shared_ptr<TaskRunner> GetForegroundTaskRunner(
      Isolate* isolate) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& runner = runners_[isolate];
    if (!runner) runner = std::make_shared<ForegroundTaskRunner>(idle_support_);
    return runner;
  }

  void CallOnWorkerThread(std::unique_ptr<Task> task) override {
    workers_.Post(std::move(task), TaskPriority::kUserVisible);
  }
  void CallBlockingTaskOnWorkerThread(std::unique_ptr<Task> task) override {
    workers_.Post(std::move(task), TaskPriority::kUserBlocking);
  }
  void CallLowPriorityTaskOnWorkerThread(std::unique_ptr<Task> task) override {
    workers_.Post(std::move(task), TaskPriority::kBestEffort);
  }
  void CallDelayedOnWorkerThread(std::unique_ptr<Task> task,
                                 double delay_in_seconds) override {
    workers_.PostDelayed(std::move(task), delay_in_seconds);
  }
  bool IdleTasksEnabled(Isolate*) override {
    return idle_support_ == platform::IdleTaskSupport::kEnabled;
  }
  std::unique_ptr<JobHandle> PostJob(
      TaskPriority priority, std::unique_ptr<JobTask> job_task) override {
    return platform::NewDefaultJobHandle(this, priority, std::move(job_task),
                                         NumberOfWorkerThreads());
  }
  double MonotonicallyIncreasingTime() override { return MonotonicSeconds(); }
  double CurrentClockTimeMillis() override { return SystemClockTimeMillis(); }
  TracingController* GetTracingController() override {
    return tracing_controller_.get();
  }
  StackTracePrinter GetStackTracePrinter() override {
    return stack_dumping_ == platform::InProcessStackDumping::kEnabled
               ? &PrintNativeStack
               : nullptr;
  }

  bool PumpMessageLoop(Isolate* isolate, bool wait) {
    std::shared_ptr<ForegroundTaskRunner> runner = Runner(isolate);
    if (!runner) return false;
    std::unique_ptr<Task> task = runner->Pop(wait);
    if (!task) return false;
    runner->EnterTask();
    task->Run();
    runner->LeaveTask();
    return true;
  }

  void RunIdleTasks(Isolate* isolate, double idle_time_in_seconds) {
    std::shared_ptr<ForegroundTaskRunner> runner = Runner(isolate);
    if (!runner) return;
    double deadline = MonotonicSeconds() + idle_time_in_seconds;
    while (MonotonicSeconds() < deadline) {
      std::unique_ptr<IdleTask> task = runner->PopIdle();
      if (!task) return;
      task->Run(deadline);
    }
  }

  void NotifyIsolateShutdown(Isolate* isolate) {
    std::shared_ptr<ForegroundTaskRunner> runner;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = runners_.find(isolate);
      if (it == runners_.end()) return;
      runner = std::move(it->second);
      runners_.erase(it);
    }
    runner->Terminate();
  }

 private:
  static int PoolSize(int requested) {
    constexpr int kMaxThreadPoolSize = 16;
    if (requested < 1) {
      long processors = sysconf(_SC_NPROCESSORS_ONLN);
      requested = static_cast<int>(processors) - 1;
    }
    return std::max(1, std::min(requested, kMaxThreadPoolSize));
  }

  std::shared_ptr<ForegroundTaskRunner> Runner(Isolate* isolate) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = runners_.find(isolate);
    return it == runners_.end() ? nullptr : it->second;
  }

  const platform::IdleTaskSupport idle_support_;
  const platform::InProcessStackDumping stack_dumping_;
  std::unique_ptr<TracingController> tracing_controller_;
  std::mutex mutex_;
  std::unordered_map<Isolate*, std::shared_ptr<ForegroundTaskRunner>> runners_;
  // Last, so that the workers stop before anything they could touch.
  WorkerPool workers_;
};

// ---------------------------------------------------------------------------
// SpiderMonkey's helper threads

class HelperThreadTask final : public Task {
 public:
  void Run() override { JS::RunHelperThreadTask(); }
};

void DispatchHelperThreadTask(JS::DispatchReason) {
  Platform* platform = g_platform.load();
  if (platform == nullptr) {
    Fatal("v8::V8::Initialize()",
          "SpiderMonkey posted background work with no platform");
  }
  platform->CallOnWorkerThread(std::make_unique<HelperThreadTask>());
}

}  // namespace

Platform* CurrentPlatform() { return g_platform.load(); }

void ApplyFlagsBeforeInit() {
  if (GetFlags().jitless) JS::DisableJitBackend();
}

void InstallHelperThreadCallback() {
  // SpiderMonkey makes its helper-thread state in JS_Init and starts its
  // own threads with the first JSContext: the callback fits in between.
  if (!JS_IsInitialized()) {
    ApplyFlagsBeforeInit();
    return;
  }
  Platform* platform = g_platform.load();
  if (platform == nullptr) {
    Fatal("v8::V8::Initialize()", "V8::InitializePlatform() must come first");
  }
  int threads = std::max(1, platform->NumberOfWorkerThreads());
  // SpiderMonkey sizes its stack limit on helper threads from this; for a
  // platform we did not make, stay well inside a default thread stack.
  size_t stack_size = DefaultPlatform::IsDefault(platform)
                          ? WorkerPool::kStackSize
                          : 1024 * 1024;
  JS::SetHelperThreadTaskCallback(DispatchHelperThreadTask, threads,
                                  stack_size);
}

}  // namespace internal

void V8::InitializePlatform(Platform* platform) {
  Platform* expected = nullptr;
  if (!internal::g_platform.compare_exchange_strong(expected, platform) &&
      expected != platform) {
    internal::Fatal("v8::V8::InitializePlatform()",
                    "a platform is already initialized");
  }
}

void V8::DisposePlatform() { internal::g_platform.store(nullptr); }

namespace platform {

std::unique_ptr<v8::Platform> NewDefaultPlatform(
    int thread_pool_size, IdleTaskSupport idle_task_support,
    InProcessStackDumping in_process_stack_dumping,
    std::unique_ptr<v8::TracingController> tracing_controller) {
  return std::make_unique<internal::DefaultPlatform>(
      thread_pool_size, idle_task_support, in_process_stack_dumping,
      std::move(tracing_controller));
}

std::unique_ptr<v8::JobHandle> NewDefaultJobHandle(
    v8::Platform* platform, v8::TaskPriority priority,
    std::unique_ptr<v8::JobTask> job_task, size_t num_worker_threads) {
  auto state = std::make_shared<internal::JobState>(
      platform, std::move(job_task), priority, num_worker_threads);
  state->NotifyConcurrencyIncrease();
  return std::make_unique<internal::DefaultJobHandle>(std::move(state));
}

bool PumpMessageLoop(v8::Platform* platform, v8::Isolate* isolate,
                     MessageLoopBehavior behavior) {
  return internal::DefaultPlatform::From(platform,
                                         "v8::platform::PumpMessageLoop()")
      ->PumpMessageLoop(isolate, behavior == MessageLoopBehavior::kWaitForWork);
}

void RunIdleTasks(v8::Platform* platform, v8::Isolate* isolate,
                  double idle_time_in_seconds) {
  internal::DefaultPlatform::From(platform, "v8::platform::RunIdleTasks()")
      ->RunIdleTasks(isolate, idle_time_in_seconds);
}

void NotifyIsolateShutdown(v8::Platform* platform, v8::Isolate* isolate) {
  internal::DefaultPlatform::From(platform,
                                  "v8::platform::NotifyIsolateShutdown()")
      ->NotifyIsolateShutdown(isolate);
}

}  // namespace platform
}  // namespace v8
