#ifndef SRC_VORN_MUTEX_H_
#define SRC_VORN_MUTEX_H_

#include <utility>

#include "util.h"
#include "uv.h"

namespace vorn {

template <typename Traits>
class ConditionVariableBase;
template <typename Traits>
class MutexBase;
struct LibuvMutexTraits;
struct LibuvRwlockTraits;

using ConditionVariable = ConditionVariableBase<LibuvMutexTraits>;
using Mutex = MutexBase<LibuvMutexTraits>;

// A value together with the mutex that guards it; Scoped borrows it.
template <typename T, typename MutexT = Mutex>
class ExclusiveAccess {
 public:
  ExclusiveAccess() = default;

  template <typename... Args>
  explicit ExclusiveAccess(Args&&... args)
      : item_(std::forward<Args>(args)...) {}

  ExclusiveAccess(const ExclusiveAccess&) = delete;
  ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;

  class Scoped {
   public:
    // The parent keeps the item alive while this borrow exists.
    explicit Scoped(ExclusiveAccess* access)
        : lock_(access->mutex_), access_(access) {}

    T& operator*() const { return access_->item_; }
    T* operator->() const { return &access_->item_; }

   private:
    typename MutexT::ScopedLock lock_;
    ExclusiveAccess* access_;
  };

 private:
  MutexT mutex_;
  T item_;
};

template <typename Traits>
class MutexBase {
 public:
  inline MutexBase();
  inline ~MutexBase();
  inline void Lock();
  inline void Unlock();

  MutexBase(const MutexBase&) = delete;
  MutexBase& operator=(const MutexBase&) = delete;

  class ScopedLock;
  class ScopedUnlock;

  class ScopedLock {
   public:
    inline explicit ScopedLock(const MutexBase& mutex);
    inline explicit ScopedLock(const ScopedUnlock& scoped_unlock);
    inline ~ScopedLock();

    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

   private:
    template <typename>
    friend class ConditionVariableBase;
    friend class ScopedUnlock;
    const MutexBase& mutex_;
  };

  class ScopedUnlock {
   public:
    inline explicit ScopedUnlock(const ScopedLock& scoped_lock);
    inline ~ScopedUnlock();

    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

   private:
    friend class ScopedLock;
    const MutexBase& mutex_;
  };

 private:
  template <typename>
  friend class ConditionVariableBase;
  mutable typename Traits::MutexT mutex_;
};

template <typename Traits>
class ConditionVariableBase {
 public:
  using ScopedLock = typename MutexBase<Traits>::ScopedLock;

  inline ConditionVariableBase();
  inline ~ConditionVariableBase();
  inline void Broadcast(const ScopedLock&);
  inline void Signal(const ScopedLock&);
  inline void Wait(const ScopedLock& scoped_lock);

  ConditionVariableBase(const ConditionVariableBase&) = delete;
  ConditionVariableBase& operator=(const ConditionVariableBase&) = delete;

 private:
  typename Traits::CondT cond_;
};

struct LibuvMutexTraits {
  using CondT = uv_cond_t;
  using MutexT = uv_mutex_t;

  static inline int cond_init(CondT* cond) { return uv_cond_init(cond); }
  static inline int mutex_init(MutexT* mutex) { return uv_mutex_init(mutex); }
  static inline void cond_broadcast(CondT* cond) { uv_cond_broadcast(cond); }
  static inline void cond_destroy(CondT* cond) { uv_cond_destroy(cond); }
  static inline void cond_signal(CondT* cond) { uv_cond_signal(cond); }
  static inline void cond_wait(CondT* cond, MutexT* mutex) {
    uv_cond_wait(cond, mutex);
  }
  static inline void mutex_destroy(MutexT* mutex) { uv_mutex_destroy(mutex); }
  static inline void mutex_lock(MutexT* mutex) { uv_mutex_lock(mutex); }
  static inline void mutex_unlock(MutexT* mutex) { uv_mutex_unlock(mutex); }
};

template <typename Traits>
ConditionVariableBase<Traits>::ConditionVariableBase() {
  CHECK_EQ(0, Traits::cond_init(&cond_));
}

template <typename Traits>
ConditionVariableBase<Traits>::~ConditionVariableBase() {
  Traits::cond_destroy(&cond_);
}

template <typename Traits>
void ConditionVariableBase<Traits>::Broadcast(const ScopedLock&) {
  Traits::cond_broadcast(&cond_);
}

template <typename Traits>
void ConditionVariableBase<Traits>::Signal(const ScopedLock&) {
  Traits::cond_signal(&cond_);
}

template <typename Traits>
void ConditionVariableBase<Traits>::Wait(const ScopedLock& scoped_lock) {
  Traits::cond_wait(&cond_, &scoped_lock.mutex_.mutex_);
}

template <typename Traits>
MutexBase<Traits>::MutexBase() {
  CHECK_EQ(0, Traits::mutex_init(&mutex_));
}

template <typename Traits>
MutexBase<Traits>::~MutexBase() {
  Traits::mutex_destroy(&mutex_);
}

template <typename Traits>
void MutexBase<Traits>::Lock() {
  Traits::mutex_lock(&mutex_);
}

template <typename Traits>
void MutexBase<Traits>::Unlock() {
  Traits::mutex_unlock(&mutex_);
}

template <typename Traits>
MutexBase<Traits>::ScopedLock::ScopedLock(const MutexBase& mutex)
    : mutex_(mutex) {
  Traits::mutex_lock(&mutex_.mutex_);
}

template <typename Traits>
MutexBase<Traits>::ScopedLock::ScopedLock(const ScopedUnlock& scoped_unlock)
    : ScopedLock(scoped_unlock.mutex_) {}

template <typename Traits>
MutexBase<Traits>::ScopedLock::~ScopedLock() {
  Traits::mutex_unlock(&mutex_.mutex_);
}

template <typename Traits>
MutexBase<Traits>::ScopedUnlock::ScopedUnlock(const ScopedLock& scoped_lock)
    : mutex_(scoped_lock.mutex_) {
  Traits::mutex_unlock(&mutex_.mutex_);
}

template <typename Traits>
MutexBase<Traits>::ScopedUnlock::~ScopedUnlock() {
  Traits::mutex_lock(&mutex_.mutex_);
}

// A reader-writer lock over libuv's rwlock.
class RwLock {
 public:
  RwLock() { CHECK_EQ(0, uv_rwlock_init(&lock_)); }
  ~RwLock() { uv_rwlock_destroy(&lock_); }
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  void LockRead() { uv_rwlock_rdlock(&lock_); }
  void UnlockRead() { uv_rwlock_rdunlock(&lock_); }
  void LockWrite() { uv_rwlock_wrlock(&lock_); }
  void UnlockWrite() { uv_rwlock_wrunlock(&lock_); }

  class ScopedReadLock {
   public:
    explicit ScopedReadLock(RwLock& lock) : lock_(lock) { lock_.LockRead(); }
    ~ScopedReadLock() { lock_.UnlockRead(); }
    ScopedReadLock(const ScopedReadLock&) = delete;
    ScopedReadLock& operator=(const ScopedReadLock&) = delete;

   private:
    RwLock& lock_;
  };

  class ScopedWriteLock {
   public:
    explicit ScopedWriteLock(RwLock& lock) : lock_(lock) { lock_.LockWrite(); }
    ~ScopedWriteLock() { lock_.UnlockWrite(); }
    ScopedWriteLock(const ScopedWriteLock&) = delete;
    ScopedWriteLock& operator=(const ScopedWriteLock&) = delete;

   private:
    RwLock& lock_;
  };

 private:
  uv_rwlock_t lock_;
};

}  // namespace vorn

#endif  // SRC_VORN_MUTEX_H_
