// Hooks run at teardown, newest first.
#ifndef SRC_CLEANUP_QUEUE_H_
#define SRC_CLEANUP_QUEUE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace vorn {

class BaseObject;

class CleanupQueue {
 public:
  typedef void (*Callback)(void*);

  CleanupQueue() = default;
  CleanupQueue(const CleanupQueue&) = delete;
  CleanupQueue& operator=(const CleanupQueue&) = delete;
  ~CleanupQueue();

  // Adding a (callback, arg) pair already present is fatal; removing an
  // absent one does nothing.
  void Add(Callback cb, void* arg);
  void Remove(Callback cb, void* arg);
  bool Contains(Callback cb, void* arg) const {
    return cleanup_hooks_.count(CleanupHookCallback{cb, arg, 0}) != 0;
  }
  bool empty() const { return cleanup_hooks_.empty(); }
  size_t size() const { return cleanup_hooks_.size(); }

  // Runs every hook, newest first, each removed before it runs; hooks added
  // meanwhile run too.
  void Drain();

  // The native objects among the hooks, in the order the hook set holds them.
  template <typename T>
  void ForEachBaseObject(T&& iterator) const;
  // The same objects oldest first, for walks that must repeat exactly.
  template <typename T>
  void ForEachBaseObjectInOrder(T&& iterator) const;

  class CleanupHookCallback {
   public:
    CleanupHookCallback(Callback fn, void* arg, uint64_t insertion_order)
        : fn_(fn), arg_(arg), insertion_order_counter_(insertion_order) {}

    // Only (fn, arg) identify an entry.
    struct Equal {
      bool operator()(const CleanupHookCallback& a,
                      const CleanupHookCallback& b) const {
        return a.fn_ == b.fn_ && a.arg_ == b.arg_;
      }
    };
    struct Hash {
      size_t operator()(const CleanupHookCallback& cb) const {
        return std::hash<void*>()(cb.arg_) ^
               (std::hash<void*>()(reinterpret_cast<void*>(cb.fn_)) << 1);
      }
    };

    Callback fn() const { return fn_; }
    void* arg() const { return arg_; }
    uint64_t insertion_order_counter() const {
      return insertion_order_counter_;
    }

   private:
    friend class CleanupQueue;
    Callback fn_;
    void* arg_;
    uint64_t insertion_order_counter_;
  };

 private:
  BaseObject* GetBaseObject(const CleanupHookCallback& callback) const;

  std::unordered_set<CleanupHookCallback, CleanupHookCallback::Hash,
                     CleanupHookCallback::Equal>
      cleanup_hooks_;
  uint64_t cleanup_hook_counter_ = 0;
};

template <typename T>
void CleanupQueue::ForEachBaseObject(T&& iterator) const {
  for (const CleanupHookCallback& hook : cleanup_hooks_) {
    BaseObject* obj = GetBaseObject(hook);
    if (obj != nullptr) iterator(obj);
  }
}

template <typename T>
void CleanupQueue::ForEachBaseObjectInOrder(T&& iterator) const {
  std::vector<const CleanupHookCallback*> hooks;
  hooks.reserve(cleanup_hooks_.size());
  for (const CleanupHookCallback& hook : cleanup_hooks_) hooks.push_back(&hook);
  std::sort(hooks.begin(), hooks.end(),
            [](const CleanupHookCallback* a, const CleanupHookCallback* b) {
              return a->insertion_order_counter_ < b->insertion_order_counter_;
            });
  for (const CleanupHookCallback* hook : hooks) {
    BaseObject* obj = GetBaseObject(*hook);
    if (obj != nullptr) iterator(obj);
  }
}

}  // namespace vorn

#endif  // SRC_CLEANUP_QUEUE_H_
