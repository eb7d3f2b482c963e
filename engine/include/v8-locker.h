// Locker and Unlocker: V8's per-isolate lock.
//
// A SpiderMonkey context is bound to the thread that made it, so an isolate
// here cannot migrate between threads: the lock is a recursive mutex with an
// owner, and taking it on any thread but the isolate's is a fatal error.
#ifndef INCLUDE_V8_LOCKER_H_
#define INCLUDE_V8_LOCKER_H_

#include "v8-internal.h"

namespace v8 {

class Isolate;

// Gives up the isolate's lock (all levels of it) for its extent.
class V8_EXPORT Unlocker {
 public:
  V8_INLINE explicit Unlocker(Isolate* isolate) { Initialize(isolate); }
  ~Unlocker();
  Unlocker(const Unlocker&) = delete;
  void operator=(const Unlocker&) = delete;

 private:
  void Initialize(Isolate* isolate);

  Isolate* isolate_ = nullptr;
  int saved_depth_ = 0;
};

// Holds the isolate's lock for its extent; nests on the same thread.
class V8_EXPORT Locker {
 public:
  V8_INLINE explicit Locker(Isolate* isolate) { Initialize(isolate); }
  ~Locker();
  Locker(const Locker&) = delete;
  void operator=(const Locker&) = delete;

  // Whether the calling thread holds the lock of `isolate`.
  static bool IsLocked(Isolate* isolate);
  // Whether any Locker was ever made in this process.
  static bool IsActive();
  static bool WasEverUsed() { return IsActive(); }

 private:
  void Initialize(Isolate* isolate);

  bool has_lock_ = false;
  bool top_level_ = true;
  Isolate* isolate_ = nullptr;
};

}  // namespace v8

#endif  // INCLUDE_V8_LOCKER_H_
