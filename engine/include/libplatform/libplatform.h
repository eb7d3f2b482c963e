// The default platform: worker threads, one foreground task queue per
// isolate, jobs, and the message-loop helpers embedders pump it with.
#ifndef V8_LIBPLATFORM_LIBPLATFORM_H_
#define V8_LIBPLATFORM_LIBPLATFORM_H_

#include <cstddef>
#include <memory>

#include "v8-platform.h"
#include "v8config.h"

namespace v8 {
namespace platform {

enum class IdleTaskSupport { kDisabled, kEnabled };
// kEnabled makes GetStackTracePrinter() print the native stack; no signal
// handlers are installed (SpiderMonkey owns SIGSEGV for WebAssembly).
enum class InProcessStackDumping { kDisabled, kEnabled };
enum class MessageLoopBehavior : bool {
  kDoNotWait = false,
  kWaitForWork = true,
};

// `thread_pool_size` 0 picks one worker per processor but one, at most 16.
V8_PLATFORM_EXPORT std::unique_ptr<v8::Platform> NewDefaultPlatform(
    int thread_pool_size = 0,
    IdleTaskSupport idle_task_support = IdleTaskSupport::kDisabled,
    InProcessStackDumping in_process_stack_dumping =
        InProcessStackDumping::kDisabled,
    std::unique_ptr<v8::TracingController> tracing_controller = {});

// A JobHandle whose workers are posted to `platform` (any Platform).
V8_PLATFORM_EXPORT std::unique_ptr<v8::JobHandle> NewDefaultJobHandle(
    v8::Platform* platform, v8::TaskPriority priority,
    std::unique_ptr<v8::JobTask> job_task, size_t num_worker_threads);

// Runs one ready foreground task of `isolate`; with kWaitForWork, blocks
// until one is ready. Returns whether a task ran. `platform` must come
// from NewDefaultPlatform.
V8_PLATFORM_EXPORT bool PumpMessageLoop(
    v8::Platform* platform, v8::Isolate* isolate,
    MessageLoopBehavior behavior = MessageLoopBehavior::kDoNotWait);

// Runs idle tasks of `isolate` for up to `idle_time_in_seconds`.
V8_PLATFORM_EXPORT void RunIdleTasks(v8::Platform* platform,
                                     v8::Isolate* isolate,
                                     double idle_time_in_seconds);

// Drops the foreground queue of `isolate`; later posts to it are ignored.
V8_PLATFORM_EXPORT void NotifyIsolateShutdown(v8::Platform* platform,
                                              v8::Isolate* isolate);

}  // namespace platform
}  // namespace v8

#endif  // V8_LIBPLATFORM_LIBPLATFORM_H_
