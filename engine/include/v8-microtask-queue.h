#ifndef INCLUDE_V8_MICROTASK_QUEUE_H_
#define INCLUDE_V8_MICROTASK_QUEUE_H_

#include <cstddef>
#include <memory>

#include "v8-callbacks.h"
#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-microtask.h"

namespace v8 {

class Function;
class Isolate;

namespace internal {
class MicrotaskQueueImpl;
}  // namespace internal

// A queue of microtasks. Each isolate has a default one; contexts made
// with their own queue run their promise jobs there.
class V8_EXPORT MicrotaskQueue {
 public:
  static std::unique_ptr<MicrotaskQueue> New(
      Isolate* isolate, MicrotasksPolicy policy = MicrotasksPolicy::kAuto);

  virtual ~MicrotaskQueue() = default;

  virtual void EnqueueMicrotask(Isolate* isolate,
                                Local<Function> microtask) = 0;
  virtual void EnqueueMicrotask(Isolate* isolate, MicrotaskCallback callback,
                                void* data = nullptr) = 0;
  virtual void AddMicrotasksCompletedCallback(
      MicrotasksCompletedCallbackWithData callback, void* data = nullptr) = 0;
  virtual void RemoveMicrotasksCompletedCallback(
      MicrotasksCompletedCallbackWithData callback, void* data = nullptr) = 0;
  // Runs the queue unless it is running already or a MicrotasksScope that
  // runs microtasks is open on it.
  virtual void PerformCheckpoint(Isolate* isolate) = 0;
  virtual bool IsRunningMicrotasks() const = 0;
  virtual int GetMicrotasksScopeDepth() const = 0;

  MicrotaskQueue(const MicrotaskQueue&) = delete;
  MicrotaskQueue& operator=(const MicrotaskQueue&) = delete;

 private:
  friend class internal::MicrotaskQueueImpl;
  MicrotaskQueue() = default;
};

// With the kScoped policy, the outermost kRunMicrotasks scope runs the
// queue's checkpoint when it closes.
class V8_EXPORT V8_NODISCARD MicrotasksScope {
 public:
  enum Type { kRunMicrotasks, kDoNotRunMicrotasks };

  MicrotasksScope(Isolate* isolate, Type type);
  MicrotasksScope(Isolate* isolate, MicrotaskQueue* microtask_queue,
                  Type type);
  ~MicrotasksScope();

  static void PerformCheckpoint(Isolate* isolate);
  static int GetCurrentDepth(Isolate* isolate);
  static bool IsRunningMicrotasks(Isolate* isolate);

  MicrotasksScope(const MicrotasksScope&) = delete;
  MicrotasksScope& operator=(const MicrotasksScope&) = delete;

 private:
  Isolate* const isolate_;
  internal::MicrotaskQueueImpl* const microtask_queue_;
  bool run_;
};

}  // namespace v8

#endif  // INCLUDE_V8_MICROTASK_QUEUE_H_
