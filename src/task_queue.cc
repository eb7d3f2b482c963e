// Binding `task_queue`: microtasks, the tick callback, tick info and
// promise rejection events for "internal/process/task_queues" and
// "internal/process/promises".
#include "tracing/trace_event.h"
#include "env.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {
namespace task_queue {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::Promise;
using v8::PromiseRejectEvent;
using v8::PromiseRejectMessage;
using v8::Value;

void EnqueueMicrotask(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK(args[0]->IsFunction());
  // Contexts without a queue of their own use the isolate's.
  v8::MicrotaskQueue* queue = isolate->GetCurrentContext()->GetMicrotaskQueue();
  if (queue != nullptr)
    queue->EnqueueMicrotask(isolate, args[0].As<Function>());
  else
    isolate->EnqueueMicrotask(args[0].As<Function>());
}

void RunMicrotasks(const FunctionCallbackInfo<Value>& args) {
  PerformMicrotaskCheckpoint(Environment::GetCurrent(args));
}

// Between two timers or immediates: leaves queued promise jobs for the
// native caller to run with less on the stack (and says so); with none,
// completes the checkpoint here, which releases the WeakRef targets the
// last callback kept alive.
void CheckpointUnlessQueued(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (env->isolate()->HasPendingMicrotasks(
          env->context()->GetMicrotaskQueue())) {
    args.GetReturnValue().Set(true);
    return;
  }
  PerformMicrotaskCheckpoint(env);
  args.GetReturnValue().Set(false);
}

void SetTickCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  env->set_tick_callback_function(args[0].As<Function>());
}

// Hands engine rejection events to the script's callback as
// (type, promise, reason).
void PromiseRejectCallback(PromiseRejectMessage message) {
  Local<Promise> promise = message.GetPromise();
  Isolate* isolate = promise->GetIsolate();
  PromiseRejectEvent event = message.GetEvent();

  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr || !env->can_call_into_js()) return;

  Local<Function> callback = env->promise_reject_callback();
  // Bootstrap has not set it yet.
  if (callback.IsEmpty()) return;

  Local<Value> value;
  Local<Value> type = Number::New(isolate, event);

  // Process-wide counts, shown in traces as a counter.
  static std::atomic<int64_t> unhandled_rejections{0};
  static std::atomic<int64_t> rejections_handled_after{0};
  if (event == v8::kPromiseRejectWithNoHandler) {
    value = message.GetValue();
    unhandled_rejections++;
    TRACE_COUNTER2("vorn,vorn.promises,vorn.promises.rejections",
                   "rejections", "unhandled", unhandled_rejections.load(),
                   "handledAfter", rejections_handled_after.load());
  } else if (event == v8::kPromiseHandlerAddedAfterReject) {
    value = v8::Undefined(isolate);
    rejections_handled_after++;
    TRACE_COUNTER2("vorn,vorn.promises,vorn.promises.rejections",
                   "rejections", "unhandled", unhandled_rejections.load(),
                   "handledAfter", rejections_handled_after.load());
  } else if (event == v8::kPromiseResolveAfterResolved ||
             event == v8::kPromiseRejectAfterResolved) {
    value = message.GetValue();
  } else {
    return;
  }
  if (value.IsEmpty()) value = v8::Undefined(isolate);

  Local<Value> args[] = {type, promise, value};
  // A throw here is reported as uncaught by the verbose scope.
  errors::TryCatchScope try_catch(env);
  try_catch.SetVerbose(true);
  if (callback->Call(env->context(), v8::Undefined(isolate), arraysize(args),
                     args)
          .IsEmpty()) {
    return;
  }
}

void SetPromiseRejectCallback(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  env->set_promise_reject_callback(args[0].As<Function>());
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  SetMethod(context, target, "enqueueMicrotask", EnqueueMicrotask);
  SetMethod(context, target, "setTickCallback", SetTickCallback);
  SetMethod(context, target, "runMicrotasks", RunMicrotasks);
  SetMethod(context, target, "checkpointUnlessQueued", CheckpointUnlessQueued);
  // [kHasTickScheduled, kHasRejectionToWarn]
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "tickInfo"),
            env->tick_info()->fields().GetJSArray())
      .Check();

  Local<Object> events = Object::New(isolate);
#define V(name)                                                               \
  events                                                                      \
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, #name),                   \
            Number::New(isolate, v8::name))                                   \
      .Check();
  V(kPromiseRejectWithNoHandler)
  V(kPromiseHandlerAddedAfterReject)
  V(kPromiseResolveAfterResolved)
  V(kPromiseRejectAfterResolved)
#undef V
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "promiseRejectEvents"),
            events)
      .Check();
  SetMethod(context, target, "setPromiseRejectCallback",
            SetPromiseRejectCallback);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(EnqueueMicrotask);
  registry->Register(SetTickCallback);
  registry->Register(RunMicrotasks);
  registry->Register(CheckpointUnlessQueued);
  registry->Register(SetPromiseRejectCallback);
}

}  // namespace task_queue
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(task_queue, vorn::task_queue::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(task_queue,
                                vorn::task_queue::RegisterExternalReferences)
