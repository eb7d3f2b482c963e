// The platform: worker tasks, delayed worker tasks, per-isolate foreground
// queues on their loop, unregistration and its finished callbacks.

#include <gtest/gtest.h>
#include <uv.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core_test_fixture.h"
#include "v8.h"
#include "vorn_platform.h"

namespace {

using vorn::VornPlatform;

// Counts how many tasks ran and how many were destroyed.
struct Counters {
  std::atomic<int> ran{0};
  std::atomic<int> destroyed{0};
};

class CountingTask : public v8::Task {
 public:
  explicit CountingTask(Counters* c, std::function<void()> then = {})
      : c_(c), then_(std::move(then)) {}
  ~CountingTask() override { c_->destroyed++; }
  void Run() override {
    c_->ran++;
    if (then_) then_();
  }

 private:
  Counters* c_;
  std::function<void()> then_;
};

std::unique_ptr<v8::Task> Count(Counters* c, std::function<void()> then = {}) {
  return std::make_unique<CountingTask>(c, std::move(then));
}

// The test process's platform, shared with the core tests as the engine's.
vorn::MultiIsolatePlatform* Platform() { return vorn_test::CorePlatform(); }

class PlatformIsolateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = Platform();
    ASSERT_EQ(uv_loop_init(&loop_), 0);
    allocator_.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    params_.array_buffer_allocator = allocator_.get();
    isolate_ = v8::Isolate::New(params_);
    platform_->RegisterIsolate(isolate_, &loop_);
  }

  void TearDown() override {
    if (isolate_ != nullptr) Unregister();
    isolate_->Dispose();
    EXPECT_EQ(uv_loop_close(&loop_), 0);
  }

  // Unregisters and runs the loop until the finished callbacks have run.
  void Unregister() {
    if (unregistered_) return;
    unregistered_ = true;
    bool finished = false;
    platform_->AddIsolateFinishedCallback(
        isolate_, [](void* data) { *static_cast<bool*>(data) = true; },
        &finished);
    platform_->UnregisterIsolate(isolate_);
    EXPECT_FALSE(finished);
    while (!finished) uv_run(&loop_, UV_RUN_ONCE);
  }

  // Keeps the loop alive for `ms` with a timer of its own, since the
  // platform's handles never do.
  void RunLoopFor(uint64_t ms) {
    uv_timer_t timer;
    uv_timer_init(&loop_, &timer);
    uv_timer_start(&timer, [](uv_timer_t*) {}, ms, 0);
    uv_run(&loop_, UV_RUN_DEFAULT);
    uv_close(reinterpret_cast<uv_handle_t*>(&timer), nullptr);
    uv_run(&loop_, UV_RUN_NOWAIT);
  }

  std::shared_ptr<v8::TaskRunner> Runner() {
    return platform_->GetForegroundTaskRunner(isolate_);
  }

  vorn::MultiIsolatePlatform* platform_;
  uv_loop_t loop_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  v8::Isolate::CreateParams params_;
  v8::Isolate* isolate_ = nullptr;
  bool unregistered_ = false;
};

TEST_F(PlatformIsolateTest, WorkerTasksAreWaitedForByDrain) {
  Counters c;
  for (int i = 0; i < 20; i++) {
    platform_->CallOnWorkerThread(Count(&c, [] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }));
  }
  platform_->DrainTasks(isolate_);
  EXPECT_EQ(c.ran, 20);
  EXPECT_EQ(c.destroyed, 20);
}

TEST_F(PlatformIsolateTest, DelayedWorkerTaskWaitsForItsDelay) {
  Counters c;
  auto start = std::chrono::steady_clock::now();
  platform_->CallDelayedOnWorkerThread(Count(&c), 0.05);
  // Not queued yet, so a drain does not wait for it.
  platform_->DrainTasks(isolate_);
  EXPECT_EQ(c.ran, 0);
  while (c.ran == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(45));
}

TEST_F(PlatformIsolateTest, ForegroundTasksRunOnTheLoopAndDrainRunsFollowUps) {
  Counters c;
  auto runner = Runner();
  // A task that posts another one: the second runs in a later flush.
  runner->PostTask(Count(&c, [&] { runner->PostTask(Count(&c)); }));
  EXPECT_EQ(c.ran, 0);
  platform_->DrainTasks(isolate_);
  EXPECT_EQ(c.ran, 2);

  // Posting wakes the loop, and the wake-up handle does not keep it alive.
  runner->PostTask(Count(&c));
  RunLoopFor(5);
  EXPECT_EQ(c.ran, 3);
  EXPECT_EQ(uv_run(&loop_, UV_RUN_DEFAULT), 0);
}

TEST_F(PlatformIsolateTest, DelayedForegroundTasks) {
  Counters c;
  auto runner = Runner();
  runner->PostDelayedTask(Count(&c), 0.0004);  // a 0 ms timer
  runner->PostDelayedTask(Count(&c), 100.0);   // never due in this test
  EXPECT_TRUE(platform_->FlushForegroundTasks(isolate_));
  EXPECT_FALSE(platform_->FlushForegroundTasks(isolate_));
  // The waiting timers do not keep the loop alive.
  EXPECT_EQ(uv_run(&loop_, UV_RUN_DEFAULT), 0);
  EXPECT_EQ(c.ran, 0);
  RunLoopFor(20);
  EXPECT_EQ(c.ran, 1);
  Unregister();
  EXPECT_EQ(c.ran, 1);
  EXPECT_EQ(c.destroyed, 2);
}

TEST_F(PlatformIsolateTest, PostAfterUnregisterIsDropped) {
  Counters c;
  auto runner = Runner();
  runner->PostTask(Count(&c));  // queued, dropped by the unregistration
  Unregister();
  runner->PostTask(Count(&c));
  runner->PostDelayedTask(Count(&c), 0);
  EXPECT_EQ(c.ran, 0);
  EXPECT_EQ(c.destroyed, 3);
}

TEST_F(PlatformIsolateTest, FinishedCallbackOfAnUnknownIsolateRunsAtOnce) {
  Unregister();
  bool called = false;
  platform_->AddIsolateFinishedCallback(
      isolate_, [](void* data) { *static_cast<bool*>(data) = true; }, &called);
  EXPECT_TRUE(called);
}

// Posts from another thread while the isolate is being unregistered must
// not touch the closed wake-up handle, and no task may be left behind.
TEST_F(PlatformIsolateTest, PostsRacingWithUnregistration) {
  for (int round = 0; round < 20; round++) {
    Counters c;
    auto runner = Runner();
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread poster([&] {
      while (!stop) {
        runner->PostTask(Count(&c));
        posted++;
      }
    });
    while (posted < 100) std::this_thread::yield();
    Unregister();
    int after = posted;
    while (posted < after + 100) std::this_thread::yield();
    stop = true;
    poster.join();
    // Every task has either run or been dropped while the record is still
    // alive: none is left in a queue that nobody flushes.
    EXPECT_EQ(c.destroyed, posted.load()) << "round " << round;
    EXPECT_EQ(c.ran, 0) << "round " << round;
    runner.reset();
    // Fresh registration for the next round.
    unregistered_ = false;
    if (round + 1 < 20) {
      platform_->RegisterIsolate(isolate_, &loop_);
    } else {
      unregistered_ = true;
    }
  }
}

class CountingJob : public v8::JobTask {
 public:
  explicit CountingJob(std::atomic<int>* left) : left_(left) {}
  void Run(v8::JobDelegate* delegate) override {
    // Two workers share the counter: take one unit at a time, atomically.
    while (!delegate->ShouldYield()) {
      int units = left_->load();
      if (units <= 0) return;
      left_->compare_exchange_weak(units, units - 1);
    }
  }
  size_t GetMaxConcurrency(size_t worker_count) const override {
    return left_->load() > 0 ? 2 : 0;
  }

 private:
  std::atomic<int>* left_;
};

TEST(PlatformTest, JobsRunOnThePool) {
  VornPlatform platform(2, nullptr);
  std::atomic<int> left{1000};
  auto handle = platform.PostJob(v8::TaskPriority::kUserVisible,
                                 std::make_unique<CountingJob>(&left));
  ASSERT_NE(handle, nullptr);
  handle->Join();
  EXPECT_EQ(left, 0);
}

class ForeignDelegate : public vorn::IsolatePlatformDelegate {
 public:
  std::shared_ptr<v8::TaskRunner> GetForegroundTaskRunner() override {
    return nullptr;
  }
  bool IdleTasksEnabled() override { return false; }
};

TEST(PlatformTest, ForeignDelegateIsolates) {
  VornPlatform platform(1, nullptr);
  ForeignDelegate delegate;
  auto* key = reinterpret_cast<v8::Isolate*>(&delegate);
  platform.RegisterIsolate(key, &delegate);
  EXPECT_FALSE(platform.FlushForegroundTasks(key));
  platform.DrainTasks(key);  // returns at once
  EXPECT_FALSE(platform.IdleTasksEnabled(key));
  platform.UnregisterIsolate(key);
}

TEST(PlatformTest, PoolSizes) {
  struct {
    int requested;
    int expected_threads;
  } cases[] = {
      {1, 2},
      {3, 4},
      {0, std::max(1, static_cast<int>(uv_available_parallelism()) - 1) + 1},
      {-5, std::max(1, static_cast<int>(uv_available_parallelism()) - 1) + 1},
  };
  for (const auto& c : cases) {
    VornPlatform platform(c.requested, nullptr);
    EXPECT_EQ(platform.NumberOfWorkerThreads(), c.expected_threads)
        << c.requested;
    EXPECT_NE(platform.GetTracingController(), nullptr);
  }
}

std::atomic<int> threads_allowed{0};
int FlakyThreadCreate(uv_thread_t* tid, uv_thread_cb entry, void* arg) {
  if (threads_allowed-- <= 0) return UV_EAGAIN;
  return uv_thread_create(tid, entry, arg);
}

// A pool thread that cannot be created must not make start-up wait for it.
TEST(PlatformTest, PoolThreadCreationFailureDoesNotHang) {
  for (int allowed : {0, 1, 3}) {
    threads_allowed = allowed;
    auto start = std::chrono::steady_clock::now();
    VornPlatform platform(4, nullptr, nullptr, FlakyThreadCreate);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(platform.NumberOfWorkerThreads(), allowed + 1);
    if (allowed > 0) {
      Counters c;
      platform.CallOnWorkerThread(Count(&c));
      while (c.ran == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    platform.Shutdown();
    platform.Shutdown();  // a second call does nothing
  }
}

// process.exit() shuts the platform down with the main isolate still
// registered; that must not abort.
TEST(PlatformTest, ShutdownWithAnIsolateStillRegistered) {
  auto* loop = new uv_loop_t;  // keeps the open handle; never closed
  ASSERT_EQ(uv_loop_init(loop), 0);
  int key;
  auto* isolate = reinterpret_cast<v8::Isolate*>(&key);
  {
    VornPlatform platform(1, nullptr);
    platform.RegisterIsolate(isolate, loop);
    platform.Shutdown();
  }
  SUCCEED();
}

TEST(PlatformTest, ShutdownDropsQueuedAndNotYetDueTasks) {
  Counters c;
  {
    VornPlatform platform(1, nullptr);
    std::atomic<bool> release{false};
    // Holds the only pool thread so the next task stays queued.
    platform.CallOnWorkerThread(Count(&c, [&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    while (c.ran == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    platform.CallOnWorkerThread(Count(&c));
    platform.CallDelayedOnWorkerThread(Count(&c), 100.0);
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
    platform.Shutdown();  // the running task finishes first
    releaser.join();
  }
  EXPECT_EQ(c.ran, 1);
  EXPECT_EQ(c.destroyed, 3);
}

}  // namespace
