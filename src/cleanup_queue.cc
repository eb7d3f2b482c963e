#include "cleanup_queue.h"

#include <algorithm>
#include <vector>

#include "base_object.h"
#include "util.h"

namespace vorn {

CleanupQueue::~CleanupQueue() = default;

void CleanupQueue::Add(Callback cb, void* arg) {
  auto insertion_info = cleanup_hooks_.emplace(cb, arg, cleanup_hook_counter_++);
  // Each (callback, arg) pair is registered once.
  CHECK_EQ(insertion_info.second, true);
}

void CleanupQueue::Remove(Callback cb, void* arg) {
  CleanupHookCallback search{cb, arg, 0};
  cleanup_hooks_.erase(search);
}

void CleanupQueue::Drain() {
  // Newest first; a hook may add or remove others, so the set is read
  // again after each run.
  while (!cleanup_hooks_.empty()) {
    std::vector<CleanupHookCallback> callbacks(cleanup_hooks_.begin(),
                                               cleanup_hooks_.end());
    std::sort(callbacks.begin(), callbacks.end(),
              [](const CleanupHookCallback& a, const CleanupHookCallback& b) {
                return a.insertion_order_counter_ > b.insertion_order_counter_;
              });
    for (const CleanupHookCallback& cb : callbacks) {
      // Removed meanwhile by an earlier hook.
      if (cleanup_hooks_.count(cb) == 0) continue;
      cleanup_hooks_.erase(cb);
      cb.fn_(cb.arg_);
    }
  }
}

BaseObject* CleanupQueue::GetBaseObject(
    const CleanupHookCallback& callback) const {
  if (callback.fn_ == BaseObject::DeleteMe)
    return static_cast<BaseObject*>(callback.arg_);
  return nullptr;
}

}  // namespace vorn
