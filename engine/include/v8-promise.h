#ifndef INCLUDE_V8_PROMISE_H_
#define INCLUDE_V8_PROMISE_H_

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-object.h"

namespace v8 {

class Context;
class Function;

class V8_EXPORT Promise : public Object {
 public:
  // The state of a promise; a pending promise may already be resolved to
  // another promise or thenable.
  enum PromiseState { kPending, kFulfilled, kRejected };

  // The capability to settle one promise. In this engine the resolver and
  // its promise are the same object, as in V8.
  class V8_EXPORT Resolver : public Object {
   public:
    static V8_WARN_UNUSED_RESULT MaybeLocal<Resolver> New(
        Local<Context> context);
    Local<Promise> GetPromise();
    // Both do nothing once the promise is no longer pending.
    V8_WARN_UNUSED_RESULT Maybe<bool> Resolve(Local<Context> context,
                                              Local<Value> value);
    V8_WARN_UNUSED_RESULT Maybe<bool> Reject(Local<Context> context,
                                             Local<Value> value);

    V8_INLINE static Resolver* Cast(Data* data) {
      return static_cast<Resolver*>(data);
    }
  };

  V8_WARN_UNUSED_RESULT MaybeLocal<Promise> Catch(Local<Context> context,
                                                  Local<Function> handler);
  V8_WARN_UNUSED_RESULT MaybeLocal<Promise> Then(Local<Context> context,
                                                 Local<Function> handler);
  V8_WARN_UNUSED_RESULT MaybeLocal<Promise> Then(Local<Context> context,
                                                 Local<Function> on_fulfilled,
                                                 Local<Function> on_rejected);

  // True once a reaction was added or the promise was marked handled.
  bool HasHandler() const;
  // The fulfillment value or rejection reason; fatal while pending.
  Local<Value> Result();
  PromiseState State();
  // Keeps a rejection of this promise from being reported as unhandled.
  void MarkAsHandled();
  // Only affects the debugger in V8; there is none here.
  void MarkAsSilent();

  static const int kEmbedderFieldCount = 0;

  V8_INLINE static Promise* Cast(Data* data) {
    return static_cast<Promise*>(data);
  }
};

}  // namespace v8

#endif  // INCLUDE_V8_PROMISE_H_
