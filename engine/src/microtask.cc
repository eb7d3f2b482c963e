// Microtasks. SpiderMonkey hands every promise job to our JS::JobQueue;
// jobs go to the queue of the context the job belongs to (its own
// MicrotaskQueue, else the isolate's default one) in order with the
// microtasks the embedder enqueues, and run when the queue's policy says.
//
// Promise hooks. kInit and kResolve come from the promise watcher of
// vm_context.cc, which runs while any hook is set (when a promise is made
// and when it settles; the parent is undefined). kBefore / kAfter wrap each
// promise job here, with the promise SpiderMonkey passes or, for await
// jobs, the promise of the async function they resume.
#include <js/GCAPI.h>
#include <js/Interrupt.h>
#include <js/Promise.h>
#include <mozilla/Maybe.h>

#include <deque>

#include "api.h"
#include "jobs.h"

namespace v8 {
namespace internal {

class MicrotaskState;

namespace {

// Queued objects are held through JS::Heap (barriered, traced from the
// isolate's roots), so that collections may move them.
struct Microtask {
  enum Kind : uint8_t { kPromiseJob, kFunction, kCallback };
  explicit Microtask(Kind kind) : kind(kind) {}
  Kind kind;
  JS::Heap<JSObject*> function;  // the job, or the embedder's function
  JS::Heap<JSObject*> promise;   // the promise a promise job settles
  MicrotaskCallback callback = nullptr;
  void* data = nullptr;
};

// A deque never moves its elements on push_back/pop_front, so the store
// buffer's pointers to them stay valid.
using MicrotaskList = std::deque<Microtask>;

void TraceMicrotasks(JSTracer* trc, MicrotaskList* jobs) {
  for (Microtask& job : *jobs) {
    JS::TraceEdge(trc, &job.function, "microtask");
    JS::TraceEdge(trc, &job.promise, "microtask promise");
  }
}

}  // namespace

class MicrotaskQueueImpl : public v8::MicrotaskQueue {
 public:
  MicrotaskQueueImpl(MicrotaskState* state, MicrotasksPolicy policy);
  ~MicrotaskQueueImpl() override;

  void EnqueueMicrotask(Isolate* isolate, Local<Function> microtask) override;
  void EnqueueMicrotask(Isolate* isolate, MicrotaskCallback callback,
                        void* data) override;
  void AddMicrotasksCompletedCallback(
      MicrotasksCompletedCallbackWithData callback, void* data) override;
  void RemoveMicrotasksCompletedCallback(
      MicrotasksCompletedCallbackWithData callback, void* data) override;
  void PerformCheckpoint(Isolate* isolate) override;
  bool IsRunningMicrotasks() const override { return running_; }
  int GetMicrotasksScopeDepth() const override { return scope_depth_; }

  void Push(Microtask::Kind kind, JSObject* function, JSObject* promise,
            MicrotaskCallback callback = nullptr, void* data = nullptr) {
    AwaitsMustQueue();
    Microtask& job = jobs_.emplace_back(kind);
    job.function = function;
    job.promise = promise;
    job.callback = callback;
    job.data = data;
  }
  // SpiderMonkey may resume an async function at once instead of queueing
  // an await job when that job would run next anyway; anything queued
  // first takes that back.
  void AwaitsMustQueue();
  // The isolate counts its kAuto queues, so that calls returning to the
  // embedder look for a checkpoint only when one may be due.
  void SetPolicy(MicrotasksPolicy policy);
  bool ShouldPerformCheckpoint() const;
  // Runs jobs until the queue is empty, then the completed callbacks.
  void Run();
  void Detach() {
    state_ = nullptr;
    jobs_.clear();
  }

  MicrotaskState* state_;
  MicrotasksPolicy policy_;
  int scope_depth_ = 0;
  bool running_ = false;
  MicrotaskList jobs_;
  std::vector<std::pair<MicrotasksCompletedCallbackWithData, void*>>
      completed_callbacks_;
};

namespace {

// Stands in for the job queue once an isolate's state is gone, so that
// SpiderMonkey never reaches freed memory while the context is torn down.
class DeadMicrotaskState : public JS::JobQueue {
 public:
  JSObject* getIncumbentGlobal(JSContext* cx) override {
    return JS::CurrentGlobalOrNull(cx);
  }
  bool enqueuePromiseJob(JSContext*, JS::HandleObject, JS::HandleObject,
                         JS::HandleObject, JS::HandleObject) override {
    return true;
  }
  void runJobs(JSContext*) override {}
  bool empty() const override { return true; }

 private:
  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override {
    return js::MakeUnique<SavedJobQueue>();
  }
};

DeadMicrotaskState g_dead_microtask_state;

}  // namespace

class MicrotaskState : public JS::JobQueue {
 public:
  explicit MicrotaskState(IsolateImpl* iso)
      : iso(iso), default_queue(this, MicrotasksPolicy::kAuto) {
    tracer_ = iso->AddRootTracer([this](JSTracer* trc) {
      for (MicrotaskQueueImpl* q : queues) TraceMicrotasks(trc, &q->jobs_);
    });
  }

  ~MicrotaskState() override {
    iso->RemoveRootTracer(tracer_);
    JS::SetJobQueue(iso->cx(), &g_dead_microtask_state);
    JS::SetPromiseRejectionTrackerCallback(iso->cx(), nullptr, nullptr);
    // Queues the embedder still owns outlive us; they must not reach back.
    for (MicrotaskQueueImpl* q : queues) q->Detach();
    queues.clear();
  }

  JSObject* getIncumbentGlobal(JSContext* cx) override {
    return JS::CurrentGlobalOrNull(cx);
  }

  bool enqueuePromiseJob(JSContext* /* cx */, JS::HandleObject promise,
                         JS::HandleObject job,
                         JS::HandleObject /* allocation_site */,
                         JS::HandleObject /* incumbent_global */) override {
    QueueFor(job)->Push(Microtask::kPromiseJob, job, promise);
    return true;
  }

  // SpiderMonkey calls this only at the end of each Debugger hook. The one
  // Debugger is the promise watcher, whose hooks run script (the promise
  // hooks) and so may queue jobs; running them there would run script from
  // inside the hook, which the Debugger forbids. They wait for the next
  // checkpoint, as they would without the watcher.
  void runJobs(JSContext*) override {}

  bool empty() const override {
    for (MicrotaskQueueImpl* q : queues) {
      if (!q->jobs_.empty()) return false;
    }
    return true;
  }

  // The queue of the context `obj` belongs to.
  MicrotaskQueueImpl* QueueFor(JSObject* obj) {
    JSObject* global = JS::GetNonCCWObjectGlobal(obj);
    if (global == nullptr || JS::GetClass(global) != GlobalClass()) {
      return &default_queue;
    }
    return QueueOfContext(GetContextData(global));
  }

  MicrotaskQueueImpl* QueueFor(Local<Context> context) {
    return QueueOfContext(GetContextData(context));
  }

  // A context's own queue, while it exists: one the embedder destroyed
  // too early falls back to the default queue instead of freed memory.
  MicrotaskQueueImpl* QueueOfContext(ContextData* data) {
    auto* own = static_cast<MicrotaskQueueImpl*>(data->microtask_queue);
    if (own == nullptr ||
        std::find(queues.begin(), queues.end(), own) == queues.end()) {
      return &default_queue;
    }
    return own;
  }

  IsolateImpl* iso;
  // Every queue of the isolate, the default one included; before it, so
  // that the default queue can register itself.
  std::vector<MicrotaskQueueImpl*> queues;
  MicrotaskQueueImpl default_queue;
  int suppressions = 0;
  PromiseRejectCallback reject_callback = nullptr;
  PromiseHook promise_hook = nullptr;

 private:
  // The Debugger sets the queue aside while its hooks run. The watcher's
  // hooks queue jobs only for the script they call, and those belong after
  // the jobs already queued, as without the watcher: the queue stays put.
  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override {
    auto saved = js::MakeUnique<SavedJobQueue>();
    if (!saved) JS_ReportOutOfMemory(cx);
    return saved;
  }

  size_t tracer_ = 0;
};

namespace {

PerIsolate<MicrotaskState> g_jobs;

MicrotaskState* Jobs(IsolateImpl* iso) { return g_jobs.Get(iso); }

// Hands the exception a job left pending to the message listeners: a job's
// failure never reaches a TryCatch of whoever started the checkpoint.
void ReportJobException(IsolateImpl* iso) {
  JSContext* cx = iso->cx();
  JS::ExceptionStack es(cx);
  if (!JS::StealPendingExceptionStack(cx, &es)) {
    JS_ClearPendingException(cx);
    return;
  }
  // Listeners get a realm even when the checkpoint was started outside
  // any context: the thrown object's, if it is one.
  mozilla::Maybe<JSAutoRealm> realm;
  if (JS::GetCurrentRealmOrNull(cx) == nullptr && es.exception().isObject()) {
    realm.emplace(cx, &es.exception().toObject());
  }
  iso->ReportUncaught(es.exception(), es.stack());
}

void RejectionTracker(JSContext* cx, bool /* muted_errors */,
                      JS::HandleObject promise,
                      JS::PromiseRejectionHandlingState state, void* data) {
  MicrotaskState* jobs = static_cast<MicrotaskState*>(data);
  PromiseRejectCallback callback = jobs->reject_callback;
  if (callback == nullptr) return;
  IsolateImpl* iso = jobs->iso;
  JS::AutoSaveExceptionState saved(cx);
  HandleScope scope(iso->api());
  Local<Promise> local = iso->NewLocal<Promise>(promise.get());
  // SpiderMonkey reports only these two events: it has no notion of a
  // resolve or reject after the promise was already resolved, so
  // kPromiseResolveAfterResolved / kPromiseRejectAfterResolved never fire.
  PromiseRejectEvent event;
  Local<Value> value;
  if (state == JS::PromiseRejectionHandlingState::Unhandled) {
    event = kPromiseRejectWithNoHandler;
    value = iso->NewLocal<Value>(JS::GetPromiseResult(promise));
  } else {
    event = kPromiseHandlerAddedAfterReject;
    value = iso->undefined();
  }
  iso->EnterCallback();
  callback(PromiseRejectMessage(local, event, value));
  if (!iso->LeaveCallback()) {
    if (JS_IsExceptionPending(cx)) ReportJobException(iso);
  }
}

}  // namespace

void RunPromiseHook(IsolateImpl* iso, PromiseHookType type,
                    JS::HandleObject promise, JS::HandleValue parent) {
  PromiseHook hook = Jobs(iso)->promise_hook;
  if (hook == nullptr) return;
  JSContext* cx = iso->cx();
  JS::AutoSaveExceptionState saved(cx);
  HandleScope scope(iso->api());
  iso->EnterCallback();
  hook(type, iso->NewLocal<Promise>(promise.get()),
       iso->NewLocal<Value>(parent.get()));
  if (!iso->LeaveCallback()) {
    if (JS_IsExceptionPending(cx)) ReportJobException(iso);
  }
}

bool HasPromiseHook(IsolateImpl* /* iso */) {
  // The promise watcher reports Resolver promises like any other.
  return false;
}

bool HasIsolatePromiseHook(IsolateImpl* iso) {
  return Jobs(iso)->promise_hook != nullptr;
}

void InstallJobQueue(IsolateImpl* isolate) {
  JS::SetJobQueue(isolate->cx(), Jobs(isolate));
}

// ---------------------------------------------------------------------------
// MicrotaskQueueImpl

MicrotaskQueueImpl::MicrotaskQueueImpl(MicrotaskState* state,
                                       MicrotasksPolicy policy)
    : state_(state), policy_(MicrotasksPolicy::kExplicit) {
  state->queues.push_back(this);
  SetPolicy(policy);
}

void MicrotaskQueueImpl::SetPolicy(MicrotasksPolicy policy) {
  if (state_ != nullptr && policy != policy_) {
    if (policy == MicrotasksPolicy::kAuto) {
      ++state_->iso->auto_microtask_queues;
    } else if (policy_ == MicrotasksPolicy::kAuto) {
      --state_->iso->auto_microtask_queues;
    }
  }
  policy_ = policy;
}

MicrotaskQueueImpl::~MicrotaskQueueImpl() {
  if (state_ == nullptr) return;
  SetPolicy(MicrotasksPolicy::kExplicit);
  auto& queues = state_->queues;
  auto it = std::find(queues.begin(), queues.end(), this);
  if (it != queues.end()) queues.erase(it);
}

void MicrotaskQueueImpl::EnqueueMicrotask(Isolate* /* isolate */,
                                          Local<Function> microtask) {
  if (state_ == nullptr) return;
  Push(Microtask::kFunction, ObjectOf(microtask), nullptr);
}

void MicrotaskQueueImpl::EnqueueMicrotask(Isolate* /* isolate */,
                                          MicrotaskCallback callback,
                                          void* data) {
  if (state_ == nullptr) return;
  Push(Microtask::kCallback, nullptr, nullptr, callback, data);
}

void MicrotaskQueueImpl::AddMicrotasksCompletedCallback(
    MicrotasksCompletedCallbackWithData callback, void* data) {
  auto entry = std::make_pair(callback, data);
  auto& list = completed_callbacks_;
  if (std::find(list.begin(), list.end(), entry) != list.end()) return;
  list.push_back(entry);
}

void MicrotaskQueueImpl::RemoveMicrotasksCompletedCallback(
    MicrotasksCompletedCallbackWithData callback, void* data) {
  auto entry = std::make_pair(callback, data);
  auto& list = completed_callbacks_;
  auto it = std::find(list.begin(), list.end(), entry);
  if (it != list.end()) list.erase(it);
}

void MicrotaskQueueImpl::AwaitsMustQueue() {
  if (state_ != nullptr) JS::JobQueueMayNotBeEmpty(state_->iso->cx());
}

bool MicrotaskQueueImpl::ShouldPerformCheckpoint() const {
  return state_ != nullptr && !running_ && scope_depth_ == 0 &&
         state_->suppressions == 0;
}

void MicrotaskQueueImpl::PerformCheckpoint(Isolate* /* isolate */) {
  if (!ShouldPerformCheckpoint()) return;
  Run();
}

void MicrotaskQueueImpl::Run() {
  if (state_ == nullptr) return;
  IsolateImpl* iso = state_->iso;
  JSContext* cx = iso->cx();
  running_ = true;
  while (!jobs_.empty()) {
    // Interrupts are served between jobs, as V8's stack guard does on each
    // microtask call; SpiderMonkey checks them only at loop heads.
    if (iso->terminating() || !JS_CheckForInterrupt(cx)) {
      // Termination: the rest of the queue is dropped, as in V8, and the
      // termination goes on to whoever handles it.
      jobs_.clear();
      if (JS_IsExceptionPending(cx)) JS_ClearPendingException(cx);
      iso->ReportFailure();
      break;
    }
    Microtask::Kind kind = jobs_.front().kind;
    JS::RootedObject function(cx, jobs_.front().function);
    JS::RootedObject promise(cx, jobs_.front().promise);
    MicrotaskCallback callback = jobs_.front().callback;
    void* data = jobs_.front().data;
    jobs_.pop_front();
    bool ok = true;
    if (kind == Microtask::kCallback) {
      HandleScope scope(iso->api());
      iso->EnterCallback();
      callback(data);
      ok = iso->LeaveCallback();
      if (!ok && JS_IsExceptionPending(cx)) {
        ReportJobException(iso);
        continue;
      }
    } else {
      JSAutoRealm ar(cx, function);
      bool watched = PromiseWatcherRunning(iso);
      JS::RootedObject hook_promise(
          cx, watched ? PromiseOfJob(function, promise) : nullptr);
      bool hooks = hook_promise != nullptr && state_->promise_hook != nullptr;
      if (hooks) {
        RunPromiseHook(iso, PromiseHookType::kBefore, hook_promise,
                       JS::UndefinedHandleValue);
      }
      if (watched && hook_promise != nullptr) {
        RunContextPromiseHook(iso, PromiseHookType::kBefore, hook_promise);
      }
      JS::RootedValue result(cx);
      JSObject* const* outer_job = iso->running_job;
      iso->running_job = function.address();
      // The last job may resume its async function past an await of a
      // settled value without a job of its own: nothing could run between
      // them. Not with promise hooks, which see each await's promise.
      bool last = !watched && state_->promise_hook == nullptr &&
                  state_->empty();
      if (last) JS::JobQueueIsEmpty(cx);
      ok = JS::Call(cx, JS::UndefinedHandleValue, function,
                    JS::HandleValueArray::empty(), &result);
      if (last) JS::JobQueueMayNotBeEmpty(cx);
      iso->running_job = outer_job;
      if (!ok && JS_IsExceptionPending(cx)) {
        ReportJobException(iso);
        ok = true;
      }
      if (ok && watched && hook_promise != nullptr) {
        RunContextPromiseHook(iso, PromiseHookType::kAfter, hook_promise);
      }
      if (ok && hooks) {
        RunPromiseHook(iso, PromiseHookType::kAfter, hook_promise,
                       JS::UndefinedHandleValue);
      }
    }
    if (!ok) {
      // Terminated inside the job.
      jobs_.clear();
      iso->ReportFailure();
      break;
    }
  }
  running_ = false;
  // WeakRef targets kept alive for the duration of the job may go now.
  JS::ClearKeptObjects(cx);
  if (completed_callbacks_.empty()) return;
  // A callback may add or remove callbacks.
  auto callbacks = completed_callbacks_;
  for (auto& entry : callbacks) entry.first(iso->api(), entry.second);
}

// ---------------------------------------------------------------------------
// CallDepthScope

void CallDepthScope::OutermostCallReturned() {
  MicrotaskState* jobs = Jobs(isolate_);
  // Script is still on the stack under a native callback that made this
  // call without a scope of its own around the outer one.
  if (isolate_->callback_depth() != 0) return;
  if (isolate_->terminating() || isolate_->has_scheduled_exception()) return;
  MicrotaskQueueImpl* queue = jobs->QueueFor(context_);
  if (queue->policy_ != MicrotasksPolicy::kAuto) return;
  queue->PerformCheckpoint(isolate_->api());
}

}  // namespace internal

using internal::IsolateImpl;
using internal::Jobs;
using internal::MicrotaskQueueImpl;

// ---------------------------------------------------------------------------
// MicrotaskQueue, MicrotasksScope

std::unique_ptr<MicrotaskQueue> MicrotaskQueue::New(Isolate* isolate,
                                                    MicrotasksPolicy policy) {
  return std::make_unique<MicrotaskQueueImpl>(
      Jobs(IsolateImpl::From(isolate)), policy);
}

namespace {
MicrotaskQueueImpl* QueueOrDefault(Isolate* isolate, MicrotaskQueue* queue) {
  if (queue != nullptr) return static_cast<MicrotaskQueueImpl*>(queue);
  return &Jobs(IsolateImpl::From(isolate))->default_queue;
}
}  // namespace

MicrotasksScope::MicrotasksScope(Isolate* isolate, Type type)
    : MicrotasksScope(isolate, nullptr, type) {}

MicrotasksScope::MicrotasksScope(Isolate* isolate,
                                 MicrotaskQueue* microtask_queue, Type type)
    : isolate_(isolate),
      microtask_queue_(QueueOrDefault(isolate, microtask_queue)),
      run_(type == kRunMicrotasks) {
  if (run_) ++microtask_queue_->scope_depth_;
}

MicrotasksScope::~MicrotasksScope() {
  if (!run_) return;
  --microtask_queue_->scope_depth_;
  if (microtask_queue_->policy_ == MicrotasksPolicy::kScoped &&
      !IsolateImpl::From(isolate_)->has_scheduled_exception()) {
    microtask_queue_->PerformCheckpoint(isolate_);
  }
}

void MicrotasksScope::PerformCheckpoint(Isolate* isolate) {
  QueueOrDefault(isolate, nullptr)->PerformCheckpoint(isolate);
}

int MicrotasksScope::GetCurrentDepth(Isolate* isolate) {
  return QueueOrDefault(isolate, nullptr)->scope_depth_;
}

bool MicrotasksScope::IsRunningMicrotasks(Isolate* isolate) {
  return QueueOrDefault(isolate, nullptr)->running_;
}

// ---------------------------------------------------------------------------
// The isolate's microtask and promise services

Isolate::SuppressMicrotaskExecutionScope::SuppressMicrotaskExecutionScope(
    Isolate* isolate, MicrotaskQueue* /* microtask_queue */)
    : isolate_(isolate) {
  ++Jobs(IsolateImpl::From(isolate))->suppressions;
}

Isolate::SuppressMicrotaskExecutionScope::~SuppressMicrotaskExecutionScope() {
  --Jobs(IsolateImpl::From(isolate_))->suppressions;
}

void Isolate::SetMicrotasksPolicy(MicrotasksPolicy policy) {
  Jobs(IsolateImpl::From(this))->default_queue.SetPolicy(policy);
}

MicrotasksPolicy Isolate::GetMicrotasksPolicy() const {
  IsolateImpl* iso = IsolateImpl::From(const_cast<Isolate*>(this));
  return Jobs(iso)->default_queue.policy_;
}

void Isolate::PerformMicrotaskCheckpoint() {
  Jobs(IsolateImpl::From(this))->default_queue.PerformCheckpoint(this);
}

bool Isolate::HasPendingMicrotasks(MicrotaskQueue* queue) {
  return !QueueOrDefault(this, queue)->jobs_.empty();
}

void Isolate::EnqueueMicrotask(Local<Function> microtask) {
  internal::MicrotaskState* jobs = Jobs(IsolateImpl::From(this));
  jobs->QueueFor(internal::ObjectOf(microtask))
      ->EnqueueMicrotask(this, microtask);
}

void Isolate::EnqueueMicrotask(MicrotaskCallback callback, void* data) {
  Jobs(IsolateImpl::From(this))
      ->default_queue.EnqueueMicrotask(this, callback, data);
}

void Isolate::AddMicrotasksCompletedCallback(
    MicrotasksCompletedCallbackWithData callback, void* data) {
  Jobs(IsolateImpl::From(this))
      ->default_queue.AddMicrotasksCompletedCallback(callback, data);
}

void Isolate::RemoveMicrotasksCompletedCallback(
    MicrotasksCompletedCallbackWithData callback, void* data) {
  Jobs(IsolateImpl::From(this))
      ->default_queue.RemoveMicrotasksCompletedCallback(callback, data);
}

void Isolate::SetPromiseRejectCallback(PromiseRejectCallback callback) {
  IsolateImpl* iso = IsolateImpl::From(this);
  internal::MicrotaskState* jobs = Jobs(iso);
  jobs->reject_callback = callback;
  JS::SetPromiseRejectionTrackerCallback(
      iso->cx(), callback != nullptr ? internal::RejectionTracker : nullptr,
      jobs);
}

void Isolate::SetPromiseHook(PromiseHook hook) {
  IsolateImpl* iso = IsolateImpl::From(this);
  Jobs(iso)->promise_hook = hook;
  JS::JobQueueMayNotBeEmpty(iso->cx());
  internal::UpdatePromiseWatcher(iso);
}

}  // namespace v8
