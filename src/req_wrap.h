// Native owners of libuv requests: weak until submitted, strong and counted
// as waiting while libuv holds them, freed after their completion callback.
#ifndef SRC_REQ_WRAP_H_
#define SRC_REQ_WRAP_H_

#include "async_wrap.h"
#include "util.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;

class ReqWrapBase {
 public:
  explicit inline ReqWrapBase(Environment* env);

  virtual ~ReqWrapBase() = default;

  virtual void Cancel() = 0;
  virtual AsyncWrap* GetAsyncWrap() = 0;

 private:
  friend int GenDebugSymbols();
  friend class ReqWrapQueue;

  ListNode<ReqWrapBase> req_wrap_queue_;
};

// The environment's list of live request wraps, newest last.
class ReqWrapQueue
    : public ListHead<ReqWrapBase, &ReqWrapBase::req_wrap_queue_> {};

template <typename T>
class ReqWrap : public AsyncWrap, public ReqWrapBase {
 public:
  inline ReqWrap(Environment* env, v8::Local<v8::Object> object,
                 AsyncWrap::ProviderType provider);
  inline ~ReqWrap() override;

  // Starts the request: `fn` gets the loop first when it takes one, and the
  // completion callback among `args` is routed through the wrap.
  template <typename LibuvFunction, typename... Args>
  inline int Submit(LibuvFunction fn, Args... args);

  // Does nothing unless the request was submitted.
  inline void Cancel() final;
  inline AsyncWrap* GetAsyncWrap() override;

  inline T* req() { return &req_; }
  static inline ReqWrap* FromRequest(T* req);

  // Readies a finished request for another Submit (pooled file-handle reads).
  inline void Reset();

 private:
  friend int GenDebugSymbols();
  template <typename ReqT, typename U>
  friend struct MakeLibuvRequestCallback;

  typedef void (*callback_t)();
  callback_t original_callback_ = nullptr;

 protected:
  // Embedded, so the completion finds the wrap by address (FromRequest).
  T req_;
};

}  // namespace vorn

#endif  // SRC_REQ_WRAP_H_
