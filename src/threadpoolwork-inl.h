// Work run on the libuv thread pool that finishes on the environment's
// thread.
#ifndef SRC_THREADPOOLWORK_INL_H_
#define SRC_THREADPOOLWORK_INL_H_

#include <uv.h>

#include "env.h"
#include "tracing/trace_event.h"
#include "util.h"

namespace vorn {

class ThreadPoolWork {
 public:
  // `type` names the work in traces ("blob", "zlib", the crypto jobs).
  explicit inline ThreadPoolWork(Environment* env, const char* type)
      : env_(env), type_(type) {
    CHECK_NOT_NULL(env);
  }
  inline virtual ~ThreadPoolWork() = default;

  // Counts a waiting request (it keeps the loop alive) and queues the work.
  inline void ScheduleWork();
  // libuv's result: 0, or an error when the work already started.
  inline int CancelWork();

  // On a pool thread.
  virtual void DoThreadPoolWork() = 0;
  // On the environment's thread; status 0, or UV_ECANCELED when cancelled.
  virtual void AfterThreadPoolWork(int status) = 0;

  Environment* env() const { return env_; }
  const char* type() const { return type_; }

 private:
  Environment* env_;
  uv_work_t work_req_;
  const char* type_;
};

void ThreadPoolWork::ScheduleWork() {
  env_->IncreaseWaitingRequestCounter();
  TRACE_EVENT_NESTABLE_ASYNC_BEGIN0(
      "vorn,vorn.threadpoolwork,vorn.threadpoolwork.async", type_, this);
  int status = uv_queue_work(
      env_->event_loop(), &work_req_,
      [](uv_work_t* req) {
        ThreadPoolWork* self = ContainerOf(&ThreadPoolWork::work_req_, req);
        TRACE_EVENT_BEGIN0(
            "vorn,vorn.threadpoolwork,vorn.threadpoolwork.sync", self->type_);
        self->DoThreadPoolWork();
        TRACE_EVENT_END0(
            "vorn,vorn.threadpoolwork,vorn.threadpoolwork.sync", self->type_);
      },
      [](uv_work_t* req, int status) {
        ThreadPoolWork* self = ContainerOf(&ThreadPoolWork::work_req_, req);
        self->env_->DecreaseWaitingRequestCounter();
        TRACE_EVENT_NESTABLE_ASYNC_END1(
            "vorn,vorn.threadpoolwork,vorn.threadpoolwork.async", self->type_,
            self, "result", status);
        self->AfterThreadPoolWork(status);
      });
  CHECK_EQ(status, 0);
}

int ThreadPoolWork::CancelWork() {
  return uv_cancel(reinterpret_cast<uv_req_t*>(&work_req_));
}

}  // namespace vorn

#endif  // SRC_THREADPOOLWORK_INL_H_
