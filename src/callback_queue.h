// A first-in first-out queue of one-shot callbacks that own what they
// capture, with an atomic size so other threads can read it.
#ifndef SRC_CALLBACK_QUEUE_H_
#define SRC_CALLBACK_QUEUE_H_

#include <atomic>
#include <memory>
#include <utility>

namespace vorn {

namespace CallbackFlags {
enum Flags { kUnrefed = 0, kRefed = 1 };
}

template <typename R, typename... Args>
class CallbackQueue {
 public:
  class Callback {
   public:
    explicit inline Callback(CallbackFlags::Flags flags) : flags_(flags) {}
    virtual ~Callback() = default;
    virtual R Call(Args... args) = 0;

    inline CallbackFlags::Flags flags() const { return flags_; }

   private:
    inline std::unique_ptr<Callback> get_next() { return std::move(next_); }
    inline void set_next(std::unique_ptr<Callback> next) {
      next_ = std::move(next);
    }

    CallbackFlags::Flags flags_;
    std::unique_ptr<Callback> next_;

    friend class CallbackQueue;
  };

  template <typename Fn>
  inline std::unique_ptr<Callback> CreateCallback(Fn&& fn,
                                                  CallbackFlags::Flags flags) {
    return std::make_unique<CallbackImpl<Fn>>(std::forward<Fn>(fn), flags);
  }

  inline std::unique_ptr<Callback> Shift() {
    std::unique_ptr<Callback> ret = std::move(head_);
    if (ret) {
      head_ = ret->get_next();
      if (!head_) tail_ = nullptr;
      size_--;
    }
    return ret;
  }

  inline void Push(std::unique_ptr<Callback> cb) {
    Callback* prev_tail = tail_;
    size_++;
    tail_ = cb.get();
    if (prev_tail != nullptr)
      prev_tail->set_next(std::move(cb));
    else
      head_ = std::move(cb);
  }

  inline size_t size() const { return size_.load(); }

  CallbackQueue() = default;
  CallbackQueue(CallbackQueue&& other) noexcept
      : size_(other.size_.load()),
        head_(std::move(other.head_)),
        tail_(other.tail_) {
    other.tail_ = nullptr;
    other.size_ = 0;
  }
  CallbackQueue& operator=(CallbackQueue&& other) noexcept {
    if (this != &other) {
      // Unlink iteratively so a long queue does not recurse in destructors.
      while (Shift()) {
      }
      head_ = std::move(other.head_);
      tail_ = other.tail_;
      size_ = other.size_.load();
      other.tail_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  ~CallbackQueue() {
    while (Shift()) {
    }
  }

 private:
  template <typename Fn>
  class CallbackImpl final : public Callback {
   public:
    CallbackImpl(Fn&& callback, CallbackFlags::Flags flags)
        : Callback(flags), callback_(std::move(callback)) {}
    R Call(Args... args) override { return callback_(args...); }

   private:
    Fn callback_;
  };

  std::atomic<size_t> size_{0};
  std::unique_ptr<Callback> head_;
  Callback* tail_ = nullptr;
};

}  // namespace vorn

#endif  // SRC_CALLBACK_QUEUE_H_
