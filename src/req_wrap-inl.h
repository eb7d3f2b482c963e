#ifndef SRC_REQ_WRAP_INL_H_
#define SRC_REQ_WRAP_INL_H_

#include <type_traits>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "req_wrap.h"
#include "util-inl.h"

namespace vorn {

ReqWrapBase::ReqWrapBase(Environment* env) {
  CHECK(env->has_run_bootstrapping_code());
  env->req_wrap_queue()->PushBack(this);
}

template <typename T>
ReqWrap<T>::ReqWrap(Environment* env, v8::Local<v8::Object> object,
                    AsyncWrap::ProviderType provider)
    : AsyncWrap(env, object, provider), ReqWrapBase(env) {
  MakeWeak();
  Reset();
}

template <typename T>
ReqWrap<T>::~ReqWrap() = default;

template <typename T>
void ReqWrap<T>::Reset() {
  original_callback_ = nullptr;
  req_.data = nullptr;
}

template <typename T>
ReqWrap<T>* ReqWrap<T>::FromRequest(T* req) {
  return ContainerOf(&ReqWrap<T>::req_, req);
}

template <typename T>
void ReqWrap<T>::Cancel() {
  // Only requests waiting for the thread pool can be cancelled; libuv
  // answers every other kind with an error, which changes nothing.
  if (req_.data == this) uv_cancel(reinterpret_cast<uv_req_t*>(&req_));
}

template <typename T>
AsyncWrap* ReqWrap<T>::GetAsyncWrap() {
  return this;
}

// Any argument that is not the completion callback passes through unchanged.
template <typename ReqT, typename T>
struct MakeLibuvRequestCallback {
  static T For(ReqWrap<ReqT>* req_wrap, T v) {
    static_assert(!std::is_function<T>::value,
                  "pass a function pointer, not a function");
    return v;
  }
};

// The completion callback: one static trampoline per request type and
// signature, the real callback stored in the wrap.
template <typename ReqT, typename... Args>
struct MakeLibuvRequestCallback<ReqT, void (*)(ReqT*, Args...)> {
  using F = void (*)(ReqT* req, Args... args);

  static void Wrapper(ReqT* req, Args... args) {
    BaseObjectPtr<ReqWrap<ReqT>> req_wrap{ReqWrap<ReqT>::FromRequest(req)};
    req_wrap->Detach();
    req_wrap->env()->DecreaseWaitingRequestCounter();
    F original_callback = reinterpret_cast<F>(req_wrap->original_callback_);
    original_callback(req, args...);
  }

  static F For(ReqWrap<ReqT>* req_wrap, F v) {
    CHECK_EQ(req_wrap->original_callback_, nullptr);
    req_wrap->original_callback_ =
        reinterpret_cast<typename ReqWrap<ReqT>::callback_t>(v);
    return Wrapper;
  }
};

// Calls the libuv function with the loop first when it takes one.
template <typename ReqT, typename T>
struct CallLibuvFunction;

template <typename ReqT, typename... Args>
struct CallLibuvFunction<ReqT, int (*)(ReqT*, Args...)> {
  using T = int (*)(ReqT*, Args...);
  template <typename... PassedArgs>
  static int Call(T fn, uv_loop_t* loop, ReqT* req, PassedArgs... args) {
    return fn(req, args...);
  }
};

template <typename ReqT, typename... Args>
struct CallLibuvFunction<ReqT, int (*)(uv_loop_t*, ReqT*, Args...)> {
  using T = int (*)(uv_loop_t*, ReqT*, Args...);
  template <typename... PassedArgs>
  static int Call(T fn, uv_loop_t* loop, ReqT* req, PassedArgs... args) {
    return fn(loop, req, args...);
  }
};

// A libuv function without a result (uv_pipe_connect) always succeeds.
template <typename ReqT, typename... Args>
struct CallLibuvFunction<ReqT, void (*)(ReqT*, Args...)> {
  using T = void (*)(ReqT*, Args...);
  template <typename... PassedArgs>
  static int Call(T fn, uv_loop_t* loop, ReqT* req, PassedArgs... args) {
    fn(req, args...);
    return 0;
  }
};

template <typename T>
template <typename LibuvFunction, typename... Args>
int ReqWrap<T>::Submit(LibuvFunction fn, Args... args) {
  req_.data = this;
  int err = CallLibuvFunction<T, LibuvFunction>::Call(
      fn, env()->event_loop(), req(),
      MakeLibuvRequestCallback<T, Args>::For(this, args)...);
  if (err >= 0) {
    ClearWeak();
    env()->IncreaseWaitingRequestCounter();
  }
  return err;
}

}  // namespace vorn

#endif  // SRC_REQ_WRAP_INL_H_
