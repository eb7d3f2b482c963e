// Promises: SpiderMonkey's own promise objects. A Resolver handle points at
// its promise, as in V8, and settles it through JS::ResolvePromise/Reject.
#include "api.h"
#include "jobs.h"

namespace v8 {

using internal::IsolateImpl;

namespace {

JSObject* PromiseOf(const void* handle_target) {
  return &internal::ValueAt(static_cast<const internal::Slot*>(handle_target))
              .toObject();
}

// Settles a pending promise; a promise already settled is left alone.
Maybe<bool> Settle(Local<Context> context, const void* self,
                   Local<Value> value, bool reject) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  internal::CallDepthScope depth(iso, context);
  JS::RootedObject promise(cx, PromiseOf(self));
  if (JS::GetPromiseState(promise) != JS::PromiseState::Pending) {
    return Just(true);
  }
  JS::RootedValue v(cx, value.IsEmpty() ? JS::UndefinedValue()
                                        : internal::ValueOf(value));
  bool ok = reject ? JS::RejectPromise(cx, promise, v)
                   : JS::ResolvePromise(cx, promise, v);
  if (!ok) {
    iso->ReportFailure();
    return Nothing<bool>();
  }
  if (internal::HasPromiseHook(iso)) {
    internal::RunPromiseHook(iso, PromiseHookType::kResolve, promise,
                             JS::UndefinedHandleValue);
  }
  return Just(true);
}

MaybeLocal<Promise> AddReactions(Local<Context> context, const void* self,
                                 Local<Function> on_fulfilled,
                                 Local<Function> on_rejected) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  internal::CallDepthScope depth(iso, context);
  JS::RootedObject promise(cx, PromiseOf(self));
  JS::RootedObject fulfilled(
      cx, on_fulfilled.IsEmpty() ? nullptr : internal::ObjectOf(on_fulfilled));
  JS::RootedObject rejected(
      cx, on_rejected.IsEmpty() ? nullptr : internal::ObjectOf(on_rejected));
  JSObject* result =
      JS::CallOriginalPromiseThen(cx, promise, fulfilled, rejected);
  if (result == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Promise>();
  }
  return iso->NewLocal<Promise>(result);
}

}  // namespace

MaybeLocal<Promise::Resolver> Promise::Resolver::New(Local<Context> context) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (promise == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Resolver>();
  }
  if (internal::HasPromiseHook(iso)) {
    internal::RunPromiseHook(iso, PromiseHookType::kInit, promise,
                             JS::UndefinedHandleValue);
  }
  return iso->NewLocal<Resolver>(promise.get());
}

Local<Promise> Promise::Resolver::GetPromise() {
  return internal::CurrentIsolate()->NewLocal<Promise>(PromiseOf(this));
}

Maybe<bool> Promise::Resolver::Resolve(Local<Context> context,
                                       Local<Value> value) {
  return Settle(context, this, value, false);
}

Maybe<bool> Promise::Resolver::Reject(Local<Context> context,
                                      Local<Value> value) {
  return Settle(context, this, value, true);
}

MaybeLocal<Promise> Promise::Catch(Local<Context> context,
                                   Local<Function> handler) {
  return AddReactions(context, this, Local<Function>(), handler);
}

MaybeLocal<Promise> Promise::Then(Local<Context> context,
                                  Local<Function> handler) {
  return AddReactions(context, this, handler, Local<Function>());
}

MaybeLocal<Promise> Promise::Then(Local<Context> context,
                                  Local<Function> on_fulfilled,
                                  Local<Function> on_rejected) {
  return AddReactions(context, this, on_fulfilled, on_rejected);
}

bool Promise::HasHandler() const {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject promise(cx, PromiseOf(this));
  return JS::GetPromiseIsHandled(promise);
}

Local<Value> Promise::Result() {
  IsolateImpl* iso = internal::CurrentIsolate();
  JS::RootedObject promise(iso->cx(), PromiseOf(this));
  if (JS::GetPromiseState(promise) == JS::PromiseState::Pending) {
    internal::Fatal("v8::Promise::Result()", "Promise is still pending");
  }
  return iso->NewLocal<Value>(JS::GetPromiseResult(promise));
}

Promise::PromiseState Promise::State() {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject promise(cx, PromiseOf(this));
  switch (JS::GetPromiseState(promise)) {
    case JS::PromiseState::Pending:
      return kPending;
    case JS::PromiseState::Fulfilled:
      return kFulfilled;
    case JS::PromiseState::Rejected:
      return kRejected;
  }
  return kPending;
}

void Promise::MarkAsHandled() {
  JSContext* cx = internal::CurrentCxInRealm("v8::Promise::MarkAsHandled()");
  JS::RootedObject promise(cx, PromiseOf(this));
  if (!JS::SetAnyPromiseIsHandled(cx, promise)) {
    IsolateImpl::FromCx(cx)->ReportFailure();
  }
}

void Promise::MarkAsSilent() {}

}  // namespace v8
