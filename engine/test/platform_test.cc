// The default platform: foreground tasks (immediate, delayed, non-nestable,
// idle), worker threads, jobs, clocks, and SpiderMonkey's helper threads
// running on the platform's workers.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine_test.h"
#include "libplatform/libplatform.h"
#include "v8-platform.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class FnTask : public v8::Task {
 public:
  explicit FnTask(std::function<void()> fn, std::atomic<int>* destroyed = nullptr)
      : fn_(std::move(fn)), destroyed_(destroyed) {}
  ~FnTask() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  void Run() override { fn_(); }

 private:
  std::function<void()> fn_;
  std::atomic<int>* destroyed_;
};

std::unique_ptr<v8::Task> MakeTask(std::function<void()> fn) {
  return std::make_unique<FnTask>(std::move(fn));
}

// Waits until `n` arrivals, or fails after a generous timeout.
class Latch {
 public:
  explicit Latch(int n) : count_(n) {}
  void Arrive() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--count_ <= 0) cv_.notify_all();
  }
  bool Wait(milliseconds timeout = milliseconds(10000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_;
};

class PlatformTest : public ::testing::Test {
 protected:
  static constexpr int kWorkers = 3;

  std::unique_ptr<v8::Platform> platform_ = v8::platform::NewDefaultPlatform(
      kWorkers, v8::platform::IdleTaskSupport::kEnabled);
  // Foreground runners are keyed by isolate; the platform never looks
  // inside one, so any address serves.
  int key_storage_ = 0;
  v8::Isolate* key() { return reinterpret_cast<v8::Isolate*>(&key_storage_); }
  std::shared_ptr<v8::TaskRunner> runner() {
    return platform_->GetForegroundTaskRunner(key());
  }
  bool Pump(v8::platform::MessageLoopBehavior behavior =
                v8::platform::MessageLoopBehavior::kDoNotWait) {
    return v8::platform::PumpMessageLoop(platform_.get(), key(), behavior);
  }
};

TEST_F(PlatformTest, ForegroundTasksRunOneAtATimeInPostingOrder) {
  std::string order;
  auto r = runner();
  EXPECT_EQ(r, runner()) << "one runner per isolate";
  for (char c : std::string("abc")) r->PostTask(MakeTask([&order, c] { order += c; }));
  EXPECT_TRUE(Pump());
  EXPECT_EQ(order, "a");
  EXPECT_TRUE(Pump());
  EXPECT_TRUE(Pump());
  EXPECT_EQ(order, "abc");
  EXPECT_FALSE(Pump());
}

TEST_F(PlatformTest, DelayedTasksWaitForTheirDeadline) {
  std::string order;
  auto r = runner();
  auto start = steady_clock::now();
  r->PostDelayedTask(MakeTask([&] { order += "late,"; }), 0.4);
  r->PostDelayedTask(MakeTask([&] { order += "soon,"; }), 0.2);
  r->PostNonNestableDelayedTask(MakeTask([&] { order += "later,"; }), 0.5);
  r->PostTask(MakeTask([&] { order += "now,"; }));
  EXPECT_TRUE(Pump());
  EXPECT_FALSE(Pump()) << "no delayed task is due yet";
  using v8::platform::MessageLoopBehavior;
  EXPECT_TRUE(Pump(MessageLoopBehavior::kWaitForWork));
  EXPECT_GE(steady_clock::now() - start, milliseconds(200));
  EXPECT_TRUE(Pump(MessageLoopBehavior::kWaitForWork));
  EXPECT_TRUE(Pump(MessageLoopBehavior::kWaitForWork));
  EXPECT_GE(steady_clock::now() - start, milliseconds(500));
  EXPECT_EQ(order, "now,soon,late,later,");
}

TEST_F(PlatformTest, NestedPumpingSkipsNonNestableTasks) {
  std::string order;
  auto r = runner();
  EXPECT_TRUE(r->NonNestableTasksEnabled());
  r->PostTask(MakeTask([&] {
    order += "outer,";
    EXPECT_TRUE(Pump());  // runs the nestable one, passing over the other
    EXPECT_FALSE(Pump());
    order += "outer-end,";
  }));
  r->PostNonNestableTask(MakeTask([&] { order += "non-nestable,"; }));
  r->PostTask(MakeTask([&] { order += "nestable,"; }));
  EXPECT_TRUE(Pump());
  EXPECT_TRUE(Pump());
  EXPECT_FALSE(Pump());
  EXPECT_EQ(order, "outer,nestable,outer-end,non-nestable,");
}

class FnIdleTask : public v8::IdleTask {
 public:
  explicit FnIdleTask(std::function<void(double)> fn) : fn_(std::move(fn)) {}
  void Run(double deadline) override { fn_(deadline); }

 private:
  std::function<void(double)> fn_;
};

TEST_F(PlatformTest, IdleTasksRunWithADeadline) {
  auto r = runner();
  ASSERT_TRUE(r->IdleTasksEnabled());
  EXPECT_TRUE(platform_->IdleTasksEnabled(key()));
  std::vector<double> deadlines;
  for (int i = 0; i < 2; ++i) {
    r->PostIdleTask(std::make_unique<FnIdleTask>(
        [&](double deadline) { deadlines.push_back(deadline); }));
  }
  EXPECT_FALSE(Pump()) << "idle tasks wait for idle time";
  double before = platform_->MonotonicallyIncreasingTime();
  v8::platform::RunIdleTasks(platform_.get(), key(), 0.5);
  ASSERT_EQ(deadlines.size(), 2u);
  EXPECT_GT(deadlines[0], before);
  EXPECT_LE(deadlines[0], before + 0.6);

  auto plain = v8::platform::NewDefaultPlatform(1);
  EXPECT_FALSE(plain->IdleTasksEnabled(key()));
  EXPECT_FALSE(plain->GetForegroundTaskRunner(key())->IdleTasksEnabled());
}

TEST_F(PlatformTest, IsolateShutdownDropsItsTasks) {
  std::atomic<int> destroyed{0};
  int ran = 0;
  auto r = runner();
  r->PostTask(std::make_unique<FnTask>([&] { ++ran; }, &destroyed));
  r->PostDelayedTask(std::make_unique<FnTask>([&] { ++ran; }, &destroyed), 0.1);
  v8::platform::NotifyIsolateShutdown(platform_.get(), key());
  EXPECT_EQ(destroyed, 2);
  EXPECT_FALSE(Pump());
  // The old runner may still be held; what it gets now is dropped too.
  r->PostTask(std::make_unique<FnTask>([&] { ++ran; }, &destroyed));
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(ran, 0);
}

TEST_F(PlatformTest, WorkerTasksRunOnWorkerThreads) {
  EXPECT_EQ(platform_->NumberOfWorkerThreads(), kWorkers);
  constexpr int kTasks = 60;
  Latch latch(kTasks);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  auto task = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    latch.Arrive();
  };
  for (int i = 0; i < kTasks; ++i) {
    switch (i % 3) {
      case 0:
        platform_->CallOnWorkerThread(MakeTask(task));
        break;
      case 1:
        platform_->CallBlockingTaskOnWorkerThread(MakeTask(task));
        break;
      case 2:
        platform_->CallLowPriorityTaskOnWorkerThread(MakeTask(task));
        break;
    }
  }
  ASSERT_TRUE(latch.Wait());
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(threads.size(), static_cast<size_t>(kWorkers));
}

TEST_F(PlatformTest, DelayedWorkerTasksWaitForTheirDeadline) {
  Latch latch(2);
  std::mutex mutex;
  std::vector<std::string> order;
  auto start = steady_clock::now();
  steady_clock::duration late_at{};
  // Each task lets go of `mutex` before it arrives: once the latch opens
  // the test returns and the mutex is gone.
  platform_->CallDelayedOnWorkerThread(MakeTask([&] {
                                         {
                                           std::lock_guard<std::mutex> l(mutex);
                                           order.push_back("late");
                                           late_at = steady_clock::now() - start;
                                         }
                                         latch.Arrive();
                                       }),
                                       0.3);
  platform_->CallDelayedOnWorkerThread(MakeTask([&] {
                                         {
                                           std::lock_guard<std::mutex> l(mutex);
                                           order.push_back("soon");
                                         }
                                         latch.Arrive();
                                       }),
                                       0.1);
  ASSERT_TRUE(latch.Wait());
  EXPECT_EQ(order, (std::vector<std::string>{"soon", "late"}));
  EXPECT_GE(late_at, milliseconds(300));
}

// ---------------------------------------------------------------------------
// Jobs

// What a CountingJob did; outlives the job, which its handle owns.
struct JobProgress {
  explicit JobProgress(size_t items, size_t capacity = 0)
      : remaining(items), done(std::max(items, capacity)) {}

  std::atomic<size_t> remaining;
  std::vector<std::atomic<int>> done;
  std::atomic<int> running{0};
  std::atomic<int> max_running{0};
  std::mutex mutex;
  std::set<uint8_t> ids;
  std::set<std::thread::id> threads;
  bool joined = false;
  milliseconds item_delay{0};
};

// Units of work taken one at a time by whoever runs the job.
class CountingJob : public v8::JobTask {
 public:
  explicit CountingJob(JobProgress* p) : p_(p) {}

  void Run(v8::JobDelegate* delegate) override {
    int now = ++p_->running;
    int seen = p_->max_running.load();
    while (now > seen && !p_->max_running.compare_exchange_weak(seen, now)) {
    }
    uint8_t id = delegate->GetTaskId();
    {
      std::lock_guard<std::mutex> lock(p_->mutex);
      EXPECT_TRUE(p_->ids.insert(id).second) << "task id in use: " << int(id);
      if (delegate->IsJoiningThread()) p_->joined = true;
      p_->threads.insert(std::this_thread::get_id());
    }
    while (!delegate->ShouldYield()) {
      size_t left = p_->remaining.load();
      if (left == 0) break;
      if (!p_->remaining.compare_exchange_weak(left, left - 1)) continue;
      ++p_->done[left - 1];
      if (p_->item_delay.count() > 0) std::this_thread::sleep_for(p_->item_delay);
    }
    {
      std::lock_guard<std::mutex> lock(p_->mutex);
      p_->ids.erase(id);
    }
    --p_->running;
  }

  size_t GetMaxConcurrency(size_t worker_count) const override {
    // Items left plus the ones being worked on.
    return p_->remaining.load() + worker_count;
  }

 private:
  JobProgress* p_;
};

TEST_F(PlatformTest, JoinRunsEveryItemOnceAcrossWorkers) {
  JobProgress progress(400);
  progress.item_delay = milliseconds(1);
  auto handle = platform_->PostJob(v8::TaskPriority::kUserVisible,
                                   std::make_unique<CountingJob>(&progress));
  EXPECT_TRUE(handle->IsValid());
  EXPECT_TRUE(handle->IsActive());
  handle->Join();
  EXPECT_FALSE(handle->IsValid());
  EXPECT_EQ(progress.remaining, 0u);
  for (size_t i = 0; i < progress.done.size(); ++i) {
    ASSERT_EQ(progress.done[i], 1) << "item " << i;
  }
  EXPECT_LE(progress.max_running, kWorkers + 1);
  EXPECT_GE(progress.max_running, 2) << "the work should be shared";
  EXPECT_EQ(progress.running, 0);
}

TEST_F(PlatformTest, JoinWithoutWorkersRunsOnTheJoiningThread) {
  JobProgress progress(50);
  auto handle = v8::platform::NewDefaultJobHandle(
      platform_.get(), v8::TaskPriority::kUserBlocking,
      std::make_unique<CountingJob>(&progress), 0);
  EXPECT_EQ(progress.remaining, 50u) << "nothing runs before Join";
  handle->Join();
  EXPECT_EQ(progress.remaining, 0u);
  EXPECT_TRUE(progress.joined);
  EXPECT_EQ(progress.threads,
            std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(PlatformTest, NotifyConcurrencyIncreaseStartsNewWork) {
  JobProgress progress(0, 30);
  auto handle = platform_->PostJob(v8::TaskPriority::kBestEffort,
                                   std::make_unique<CountingJob>(&progress));
  EXPECT_FALSE(handle->IsActive());
  progress.remaining += 30;
  handle->NotifyConcurrencyIncrease();
  auto deadline = steady_clock::now() + milliseconds(10000);
  while (progress.remaining != 0 && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  EXPECT_EQ(progress.remaining, 0u) << "workers should have taken the new items";
  EXPECT_FALSE(progress.joined);
  handle->Join();
}

// Runs until told to yield.
class EndlessJob : public v8::JobTask {
 public:
  void Run(v8::JobDelegate* delegate) override {
    ++running_;
    ++runs_;
    while (!delegate->ShouldYield()) std::this_thread::yield();
    EXPECT_TRUE(delegate->ShouldYield()) << "a yield request stays";
    --running_;
  }
  size_t GetMaxConcurrency(size_t) const override { return 2; }

  std::atomic<int> running_{0};
  std::atomic<int> runs_{0};
};

TEST_F(PlatformTest, CancelStopsAJobThatNeverEnds) {
  for (bool detach : {false, true}) {
    SCOPED_TRACE(detach ? "CancelAndDetach" : "Cancel");
    auto job = std::make_shared<EndlessJob>();
    struct Forward : v8::JobTask {
      std::shared_ptr<EndlessJob> job;
      void Run(v8::JobDelegate* d) override { job->Run(d); }
      size_t GetMaxConcurrency(size_t n) const override {
        return job->GetMaxConcurrency(n);
      }
    };
    auto forward = std::make_unique<Forward>();
    forward->job = job;
    auto handle =
        platform_->PostJob(v8::TaskPriority::kUserVisible, std::move(forward));
    auto deadline = steady_clock::now() + milliseconds(10000);
    while (job->runs_ == 0 && steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_GT(job->runs_, 0);
    EXPECT_TRUE(handle->IsActive());
    if (detach) {
      handle->CancelAndDetach();
      while (job->running_ != 0 && steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    } else {
      handle->Cancel();
    }
    EXPECT_EQ(job->running_, 0);
    EXPECT_FALSE(handle->IsValid());
    EXPECT_FALSE(handle->IsActive());
  }
}

// ---------------------------------------------------------------------------
// Clocks, tracing, stack dumping

TEST_F(PlatformTest, ClocksCountSecondsAndEpochMilliseconds) {
  double t0 = platform_->MonotonicallyIncreasingTime();
  std::this_thread::sleep_for(milliseconds(30));
  double t1 = platform_->MonotonicallyIncreasingTime();
  EXPECT_GE(t1 - t0, 0.025);
  EXPECT_LT(t1 - t0, 5.0);
  double wall = std::chrono::duration<double, std::milli>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  EXPECT_NEAR(platform_->CurrentClockTimeMillis(), wall, 1000.0);
}

TEST_F(PlatformTest, TracingControllerAndStackPrinter) {
  v8::TracingController* tracing = platform_->GetTracingController();
  ASSERT_NE(tracing, nullptr);
  const uint8_t* enabled = tracing->GetCategoryGroupEnabled("v8");
  ASSERT_NE(enabled, nullptr);
  EXPECT_EQ(*enabled, 0) << "the default controller records nothing";
  EXPECT_EQ(platform_->GetStackTracePrinter(), nullptr);

  auto own = std::make_unique<v8::TracingController>();
  v8::TracingController* raw = own.get();
  auto dumping = v8::platform::NewDefaultPlatform(
      1, v8::platform::IdleTaskSupport::kDisabled,
      v8::platform::InProcessStackDumping::kEnabled, std::move(own));
  EXPECT_EQ(dumping->GetTracingController(), raw);
  EXPECT_NE(dumping->GetStackTracePrinter(), nullptr);
}

// ---------------------------------------------------------------------------
// SpiderMonkey's helper threads

std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name +
                       "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

class HelperThreadTest : public engine_test::EngineTest {};

TEST_F(HelperThreadTest, BackgroundWorkRunsOnPlatformWorkers) {
  // A collection over plenty of garbage hands sweeping and freeing to
  // helper tasks; it only completes if the platform runs them.
  Run("let keep = []; for (let i = 0; i < 200000; i++) keep.push({i, s: 'x' + i});"
      "keep = null;");
  // The second collection waits for the first one's background sweeping.
  Collect();
  Collect();
  std::vector<std::string> names = ThreadNames();
  int workers = 0;
  for (const std::string& name : names) {
    EXPECT_NE(name, "JS Helper") << "SpiderMonkey started its own threads";
    if (name == "vorn-worker") ++workers;
  }
  EXPECT_GT(workers, 0);
}

}  // namespace
