// The interface through which the engine asks its embedder for threads,
// tasks and time.
#ifndef V8_V8_PLATFORM_H_
#define V8_V8_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "v8config.h"

namespace v8 {

class Isolate;

enum class TaskPriority : uint8_t {
  kBestEffort,
  kUserVisible,
  kUserBlocking,
};

class Task {
 public:
  virtual ~Task() = default;
  virtual void Run() = 0;
};

class IdleTask {
 public:
  virtual ~IdleTask() = default;
  virtual void Run(double deadline_in_seconds) = 0;
};

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void PostTask(std::unique_ptr<Task> task) = 0;
  virtual void PostNonNestableTask(std::unique_ptr<Task>) {}
  virtual void PostDelayedTask(std::unique_ptr<Task> task,
                               double delay_in_seconds) = 0;
  virtual void PostNonNestableDelayedTask(std::unique_ptr<Task>,
                                          double /*delay_in_seconds*/) {}
  virtual void PostIdleTask(std::unique_ptr<IdleTask> task) = 0;
  virtual bool IdleTasksEnabled() = 0;
  virtual bool NonNestableTasksEnabled() const { return false; }
  virtual bool NonNestableDelayedTasksEnabled() const { return false; }

  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
};

class JobDelegate {
 public:
  virtual bool ShouldYield() = 0;
  virtual void NotifyConcurrencyIncrease() = 0;
  virtual uint8_t GetTaskId() = 0;
  virtual bool IsJoiningThread() const = 0;

 protected:
  virtual ~JobDelegate() = default;
};

class JobHandle {
 public:
  virtual ~JobHandle() = default;
  virtual void NotifyConcurrencyIncrease() = 0;
  virtual void Join() = 0;
  virtual void Cancel() = 0;
  virtual void CancelAndDetach() = 0;
  virtual bool IsActive() = 0;
  virtual bool IsValid() = 0;
  virtual bool UpdatePriorityEnabled() const { return false; }
  virtual void UpdatePriority(TaskPriority /*new_priority*/) {}
};

class JobTask {
 public:
  virtual ~JobTask() = default;
  virtual void Run(JobDelegate* delegate) = 0;
  virtual size_t GetMaxConcurrency(size_t worker_count) const = 0;
};

class ConvertableToTraceFormat {
 public:
  virtual ~ConvertableToTraceFormat() = default;
  virtual void AppendAsTraceFormat(std::string* out) const = 0;
};

class TracingController {
 public:
  virtual ~TracingController() = default;
  virtual const uint8_t* GetCategoryGroupEnabled(const char* /*name*/) {
    static uint8_t no = 0;
    return &no;
  }
  virtual uint64_t AddTraceEvent(
      char /*phase*/, const uint8_t* /*category_enabled_flag*/,
      const char* /*name*/, const char* /*scope*/, uint64_t /*id*/,
      uint64_t /*bind_id*/, int32_t /*num_args*/, const char** /*arg_names*/,
      const uint8_t* /*arg_types*/, const uint64_t* /*arg_values*/,
      std::unique_ptr<ConvertableToTraceFormat>* /*arg_convertables*/,
      unsigned int /*flags*/) {
    return 0;
  }
  virtual uint64_t AddTraceEventWithTimestamp(
      char /*phase*/, const uint8_t* /*category_enabled_flag*/,
      const char* /*name*/, const char* /*scope*/, uint64_t /*id*/,
      uint64_t /*bind_id*/, int32_t /*num_args*/, const char** /*arg_names*/,
      const uint8_t* /*arg_types*/, const uint64_t* /*arg_values*/,
      std::unique_ptr<ConvertableToTraceFormat>* /*arg_convertables*/,
      unsigned int /*flags*/, int64_t /*timestamp*/) {
    return 0;
  }
  virtual void UpdateTraceEventDuration(
      const uint8_t* /*category_enabled_flag*/, const char* /*name*/,
      uint64_t /*handle*/) {}

  class TraceStateObserver {
   public:
    virtual ~TraceStateObserver() = default;
    virtual void OnTraceEnabled() = 0;
    virtual void OnTraceDisabled() = 0;
  };
  virtual void AddTraceStateObserver(TraceStateObserver*) {}
  virtual void RemoveTraceStateObserver(TraceStateObserver*) {}
};

class PageAllocator;

class Platform {
 public:
  virtual ~Platform() = default;

  virtual PageAllocator* GetPageAllocator() { return nullptr; }
  virtual void OnCriticalMemoryPressure() {}

  virtual int NumberOfWorkerThreads() = 0;
  virtual std::shared_ptr<TaskRunner> GetForegroundTaskRunner(
      Isolate* isolate) = 0;
  virtual void CallOnWorkerThread(std::unique_ptr<Task> task) = 0;
  virtual void CallBlockingTaskOnWorkerThread(std::unique_ptr<Task> task) {
    CallOnWorkerThread(std::move(task));
  }
  virtual void CallLowPriorityTaskOnWorkerThread(std::unique_ptr<Task> task) {
    CallOnWorkerThread(std::move(task));
  }
  virtual void CallDelayedOnWorkerThread(std::unique_ptr<Task> task,
                                         double delay_in_seconds) = 0;
  virtual bool IdleTasksEnabled(Isolate* /*isolate*/) { return false; }
  virtual std::unique_ptr<JobHandle> PostJob(
      TaskPriority priority, std::unique_ptr<JobTask> job_task) = 0;
  virtual double MonotonicallyIncreasingTime() = 0;
  virtual double CurrentClockTimeMillis() = 0;
  virtual TracingController* GetTracingController() = 0;

  using StackTracePrinter = void (*)();
  virtual StackTracePrinter GetStackTracePrinter() { return nullptr; }

 protected:
  static double SystemClockTimeMillis();
};

}  // namespace v8

#endif  // V8_V8_PLATFORM_H_
