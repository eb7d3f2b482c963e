// Atomics.waitAsync, which SpiderMonkey 102 lacks, an Atomics.notify
// that wakes its waiters as well as those of Atomics.wait, and an
// Atomics.wait that reports to the isolate's AtomicsWaitCallback.
//
// Async waiters of every thread sit in one process-wide list, in the order
// they started to wait, keyed by the address of the shared memory cell.
// Waking one takes it off the list under the lock and posts a task to the
// foreground runner of the isolate that waits, which resolves the promise
// on that isolate's thread; a timeout is a delayed task on the same runner
// that resolves only if the waiter is still listed. The promise, and the
// typed array that keeps the shared memory (and so the address) alive, are
// rooted by the waiting isolate until then, and dropped with it.
#include <js/BigInt.h>
#include <js/Conversions.h>
#include <js/Promise.h>
#include <js/Wrapper.h>
#include <js/experimental/TypedData.h>

#include <cmath>
#include <list>
#include <unordered_map>

#include "errors.h"
#include "jobs.h"
#include "v8-platform.h"

namespace v8 {
namespace internal {

namespace {

struct WaitState;

// What tasks and other threads know of a waiting isolate; `state` is
// cleared on the isolate's own thread when it is disposed.
struct WaitOwner {
  IsolateImpl* isolate = nullptr;
  WaitState* state = nullptr;
};

struct Waiter {
  const void* address;
  uint64_t id;
  std::shared_ptr<WaitOwner> owner;
  std::shared_ptr<TaskRunner> runner;
};

std::mutex g_waiters_mutex;
std::list<Waiter>& Waiters() {
  static auto* waiters = new std::list<Waiter>();
  return *waiters;
}

struct Pending {
  Pending(JSContext* cx, JSObject* promise, JSObject* array)
      : promise(cx, promise), array(cx, array) {}
  JS::PersistentRootedObject promise;
  JS::PersistentRootedObject array;
};

struct WaitState {
  explicit WaitState(IsolateImpl* isolate)
      : owner(std::make_shared<WaitOwner>()) {
    owner->isolate = isolate;
    owner->state = this;
  }
  ~WaitState() {
    owner->state = nullptr;
    std::lock_guard<std::mutex> lock(g_waiters_mutex);
    Waiters().remove_if([this](const Waiter& w) { return w.owner == owner; });
  }
  std::shared_ptr<WaitOwner> owner;
  uint64_t next_id = 1;
  std::unordered_map<uint64_t, std::unique_ptr<Pending>> pending;
};

PerIsolate<WaitState> g_wait_state;

// Settles waiter `id` of `owner` with "ok" or "timed-out", on its thread.
void Settle(const std::shared_ptr<WaitOwner>& owner, uint64_t id,
            const char* result) {
  WaitState* state = owner->state;
  if (state == nullptr) return;
  auto it = state->pending.find(id);
  if (it == state->pending.end()) return;
  std::unique_ptr<Pending> pending = std::move(it->second);
  state->pending.erase(it);
  IsolateImpl* iso = owner->isolate;
  JSContext* cx = iso->cx();
  HandleScope handles(iso->api());
  JS::RootedObject promise(cx, pending->promise);
  pending.reset();
  JSAutoRealm ar(cx, promise);
  // The end of a task, as for any callback: kAuto microtasks run after it.
  CallDepthScope depth(iso, iso->NewLocal<Context>(JS::CurrentGlobalOrNull(cx)));
  JSString* str = JS_NewStringCopyZ(cx, result);
  JS::RootedValue value(cx, JS::StringValue(str));
  if (str == nullptr || !JS::ResolvePromise(cx, promise, value)) {
    iso->ReportFailure();
  }
}

class NotifiedTask final : public Task {
 public:
  NotifiedTask(std::shared_ptr<WaitOwner> owner, uint64_t id)
      : owner_(std::move(owner)), id_(id) {}
  void Run() override { Settle(owner_, id_, "ok"); }

 private:
  std::shared_ptr<WaitOwner> owner_;
  uint64_t id_;
};

class TimeoutTask final : public Task {
 public:
  TimeoutTask(std::shared_ptr<WaitOwner> owner, uint64_t id)
      : owner_(std::move(owner)), id_(id) {}
  void Run() override {
    {
      // Already notified (its task is on the way) or dropped: nothing to do.
      std::lock_guard<std::mutex> lock(g_waiters_mutex);
      auto& waiters = Waiters();
      auto it = std::find_if(waiters.begin(), waiters.end(),
                             [this](const Waiter& w) {
                               return w.id == id_ && w.owner == owner_;
                             });
      if (it == waiters.end()) return;
      waiters.erase(it);
    }
    Settle(owner_, id_, "timed-out");
  }

 private:
  std::shared_ptr<WaitOwner> owner_;
  uint64_t id_;
};

// ---------------------------------------------------------------------------
// Arguments

bool ThrowWithText(JSContext* cx, JSExnType type, const std::u16string& text) {
  JSString* str = NewJSString(cx, text);
  if (str == nullptr) return false;
  JS::RootedValue message(cx, JS::StringValue(str));
  JS::RootedValue error(cx);
  if (!MakeError(cx, type, message, &error)) return false;
  JS_SetPendingException(cx, error);
  return false;
}

// "[object Int32Array]" for objects, the value itself for primitives.
bool Describe(JSContext* cx, JS::HandleValue v, std::u16string* out) {
  if (!v.isObject()) return NoSideEffectsToString(cx, v, out);
  JSObject* obj = js::CheckedUnwrapStatic(&v.toObject());
  *out = U16("[object ") +
         U16(obj != nullptr ? JS::GetClass(obj)->name : "Object") + U16("]");
  return true;
}

// `array` is a bare pointer: a caller that may collect after validating
// roots it and writes the rooted (possibly moved) object back before
// CellAddress reads it.
struct Cell {
  JSObject* array = nullptr;  // unwrapped
  bool is_bigint = false;
  uint64_t index = 0;
};

// An Int32Array or BigInt64Array on shared memory and an index inside it.
bool ValidateCell(JSContext* cx, JS::HandleValue array_value,
                  JS::HandleValue index_value, Cell* cell) {
  JSObject* array = array_value.isObject()
                        ? js::CheckedUnwrapStatic(&array_value.toObject())
                        : nullptr;
  js::Scalar::Type type = js::Scalar::MaxTypedArrayViewType;
  if (array != nullptr && JS_IsTypedArrayObject(array)) {
    type = JS_GetArrayBufferViewType(array);
  }
  if (type != js::Scalar::Int32 && type != js::Scalar::BigInt64) {
    std::u16string shown;
    if (!Describe(cx, array_value, &shown)) return false;
    return ThrowWithText(cx, JSEXN_TYPEERR,
                         shown + U16(" is not an int32 or BigInt64 typed array."));
  }
  if (!JS_GetTypedArraySharedness(array)) {
    std::u16string shown;
    if (!Describe(cx, array_value, &shown)) return false;
    return ThrowWithText(cx, JSEXN_TYPEERR,
                         shown + U16(" is not a shared typed array."));
  }
  double index = 0;
  if (!index_value.isUndefined()) {
    if (!JS::ToNumber(cx, index_value, &index)) return false;
    index = std::isnan(index) ? 0 : std::trunc(index);
  }
  if (index < 0 || index >= static_cast<double>(JS_GetTypedArrayLength(array))) {
    return ThrowWithText(cx, JSEXN_RANGEERR, U16("Invalid atomic access index"));
  }
  cell->array = array;
  cell->is_bigint = type == js::Scalar::BigInt64;
  cell->index = static_cast<uint64_t>(index);
  return true;
}

const void* CellAddress(const Cell& cell) {
  JS::AutoCheckCannotGC nogc;
  bool shared = false;
  auto* data = static_cast<const char*>(
      JS_GetArrayBufferViewData(cell.array, &shared, nogc));
  return data + cell.index * (cell.is_bigint ? 8 : 4);
}

bool NewResult(JSContext* cx, bool async, JS::HandleValue value,
               JS::MutableHandleValue out) {
  JS::RootedObject result(cx, JS_NewPlainObject(cx));
  if (result == nullptr ||
      !JS_DefineProperty(cx, result, "async",
                         async ? JS::TrueHandleValue : JS::FalseHandleValue,
                         JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, result, "value", value, JSPROP_ENUMERATE)) {
    return false;
  }
  out.setObject(*result);
  return true;
}

bool NewStringResult(JSContext* cx, const char* text,
                     JS::MutableHandleValue out) {
  JSString* str = JS_NewStringCopyZ(cx, text);
  if (str == nullptr) return false;
  JS::RootedValue value(cx, JS::StringValue(str));
  return NewResult(cx, false, value, out);
}

// ---------------------------------------------------------------------------
// Atomics.waitAsync(typedArray, index, value[, timeout])

bool WaitAsync(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Cell cell;
  if (!ValidateCell(cx, args.get(0), args.get(1), &cell)) return false;
  JS::RootedObject array(cx, cell.array);
  int64_t expected = 0;
  if (cell.is_bigint) {
    JS::BigInt* big = JS::ToBigInt(cx, args.get(2));
    if (big == nullptr) return false;
    expected = JS::ToBigInt64(big);
  } else {
    int32_t v = 0;
    if (!JS::ToInt32(cx, args.get(2), &v)) return false;
    expected = v;
  }
  double timeout = INFINITY;
  if (!args.get(3).isUndefined()) {
    if (!JS::ToNumber(cx, args.get(3), &timeout)) return false;
    timeout = std::isnan(timeout) ? INFINITY : std::max(timeout, 0.0);
  }

  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  Platform* platform = CurrentPlatform();
  if (platform == nullptr) {
    return ThrowTypeError(cx, "Atomics.waitAsync needs a platform to post tasks to");
  }
  // Made before the lock is taken; unused if the wait ends at once.
  JS::RootedObject promise(cx, JS::NewPromiseObject(cx, nullptr));
  if (promise == nullptr) return false;
  WaitState* state = g_wait_state.Get(iso);
  uint64_t id = state->next_id++;
  std::shared_ptr<TaskRunner> runner =
      platform->GetForegroundTaskRunner(iso->api());
  // The conversions above may have run a collection that moved the array.
  cell.array = array;
  {
    // The value is read under the lock that notify takes, so a store and
    // notify on another thread either changes what is read here or finds
    // this waiter listed.
    std::lock_guard<std::mutex> lock(g_waiters_mutex);
    const void* address = CellAddress(cell);
    int64_t current =
        cell.is_bigint
            ? __atomic_load_n(static_cast<const int64_t*>(address),
                              __ATOMIC_SEQ_CST)
            : __atomic_load_n(static_cast<const int32_t*>(address),
                              __ATOMIC_SEQ_CST);
    if (current != expected) {
      return NewStringResult(cx, "not-equal", args.rval());
    }
    if (timeout == 0) return NewStringResult(cx, "timed-out", args.rval());
    Waiters().push_back({address, id, state->owner, runner});
  }
  state->pending.emplace(id, std::make_unique<Pending>(cx, promise, array));
  if (std::isfinite(timeout)) {
    runner->PostNonNestableDelayedTask(
        std::make_unique<TimeoutTask>(state->owner, id), timeout / 1000.0);
  }
  JS::RootedValue promise_value(cx, JS::ObjectValue(*promise));
  return NewResult(cx, true, promise_value, args.rval());
}

// ---------------------------------------------------------------------------
// Atomics.notify(typedArray, index[, count])

enum NotifySlot { kOriginalNotify };

bool Notify(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue original(
      cx, js::GetFunctionNativeReserved(&args.callee(), kOriginalNotify));
  JSObject* unwrapped = args.get(0).isObject()
                            ? js::CheckedUnwrapStatic(&args.get(0).toObject())
                            : nullptr;
  // Anything but shared memory can have no async waiters: the engine's own
  // notify checks it and answers.
  if (unwrapped == nullptr || !JS_IsTypedArrayObject(unwrapped) ||
      !JS_GetTypedArraySharedness(unwrapped)) {
    return JS::Call(cx, args.thisv(), original,
                    JS::HandleValueArray::fromMarkedLocation(
                        argc, args.array()),
                    args.rval());
  }
  Cell cell;
  if (!ValidateCell(cx, args.get(0), args.get(1), &cell)) return false;
  JS::RootedObject array(cx, cell.array);
  double count = INFINITY;
  if (!args.get(2).isUndefined()) {
    if (!JS::ToNumber(cx, args.get(2), &count)) return false;
    count = std::isnan(count) ? 0 : std::max(std::trunc(count), 0.0);
  }
  // The count's conversion may have run a collection that moved the array.
  cell.array = array;
  std::vector<Waiter> woken;
  {
    std::lock_guard<std::mutex> lock(g_waiters_mutex);
    const void* address = CellAddress(cell);
    auto& waiters = Waiters();
    for (auto it = waiters.begin();
         it != waiters.end() && static_cast<double>(woken.size()) < count;) {
      if (it->address == address) {
        woken.push_back(std::move(*it));
        it = waiters.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Waiter& w : woken) {
    w.runner->PostNonNestableTask(
        std::make_unique<NotifiedTask>(std::move(w.owner), w.id));
  }
  // The rest of the count goes to the waiters of Atomics.wait.
  double woken_sync = 0;
  double rest = count - static_cast<double>(woken.size());
  if (rest > 0) {
    JS::RootedValueArray<3> argv(cx);
    argv[0].set(args.get(0));
    argv[1].setNumber(static_cast<double>(cell.index));
    argv[2].setNumber(rest);
    JS::RootedValue result(cx);
    if (!JS::Call(cx, args.thisv(), original, argv, &result)) return false;
    if (result.isNumber()) woken_sync = result.toNumber();
  }
  args.rval().setNumber(static_cast<double>(woken.size()) + woken_sync);
  return true;
}

// ---------------------------------------------------------------------------
// Atomics.wait(typedArray, index, value[, timeout]) observed

// The isolate's observer, and the wait its thread is in, if any. Wake()
// may come from any thread: `active` and `woken` are under the lock.
struct WaitHooks {
  explicit WaitHooks(IsolateImpl*) {}
  Isolate::AtomicsWaitCallback callback = nullptr;
  void* data = nullptr;
  bool can_wait = false;
  std::mutex mutex;
  bool active = false;
  bool woken = false;
};

PerIsolate<WaitHooks> g_wait_hooks;

class WakeHandle final : public Isolate::AtomicsWaitWakeHandle {
 public:
  WakeHandle(JSContext* cx, WaitHooks* hooks) : cx_(cx), hooks_(hooks) {
    std::lock_guard<std::mutex> lock(hooks_->mutex);
    hooks_->active = true;
    hooks_->woken = false;
  }
  ~WakeHandle() { Finish(); }

  void Wake() {
    std::lock_guard<std::mutex> lock(hooks_->mutex);
    if (!hooks_->active || hooks_->woken) return;
    hooks_->woken = true;
    JS_RequestInterruptCallback(cx_);
  }

  bool woken() {
    std::lock_guard<std::mutex> lock(hooks_->mutex);
    return hooks_->woken;
  }

  // Ends the wait; answers whether Wake() stopped it.
  bool Finish() {
    std::lock_guard<std::mutex> lock(hooks_->mutex);
    bool woken = hooks_->woken;
    hooks_->active = false;
    hooks_->woken = false;
    return woken;
  }

 private:
  JSContext* cx_;
  WaitHooks* hooks_;
};

enum WaitSlot { kOriginalWait };

bool CallOriginal(JSContext* cx, const JS::CallArgs& args, unsigned argc,
                  JS::HandleValue original) {
  return JS::Call(cx, args.thisv(), original,
                  JS::HandleValueArray::fromMarkedLocation(argc, args.array()),
                  args.rval());
}

bool Wait(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue original(
      cx, js::GetFunctionNativeReserved(&args.callee(), kOriginalWait));
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  WaitHooks* hooks = g_wait_hooks.Get(iso);
  // Unobserved, or refused on this thread (the engine's own error): the
  // engine's wait as it is.
  if (hooks->callback == nullptr || !hooks->can_wait) {
    return CallOriginal(cx, args, argc, original);
  }

  // The arguments are converted once, in the engine's order, and passed on
  // converted, so that conversions with side effects run once.
  Cell cell;
  if (!ValidateCell(cx, args.get(0), args.get(1), &cell)) return false;
  JS::RootedObject array(cx, cell.array);
  JS::RootedValueArray<4> argv(cx);
  argv[0].set(args.get(0));
  argv[1].setNumber(static_cast<double>(cell.index));
  int64_t expected = 0;
  if (cell.is_bigint) {
    JS::RootedBigInt big(cx, JS::ToBigInt(cx, args.get(2)));
    if (big == nullptr) return false;
    expected = JS::ToBigInt64(big);
    argv[2].setBigInt(big);
  } else {
    int32_t v = 0;
    if (!JS::ToInt32(cx, args.get(2), &v)) return false;
    expected = v;
    argv[2].setInt32(v);
  }
  double timeout = INFINITY;
  if (!args.get(3).isUndefined()) {
    if (!JS::ToNumber(cx, args.get(3), &timeout)) return false;
    timeout = std::isnan(timeout) ? INFINITY : std::max(timeout, 0.0);
  }
  argv[3].setNumber(timeout);

  bool shared = false;
  JS::RootedObject buffer(cx, JS_GetArrayBufferViewBuffer(cx, array, &shared));
  if (buffer == nullptr) return false;
  const size_t offset = JS_GetTypedArrayByteOffset(array) +
                        cell.index * (cell.is_bigint ? 8 : 4);
  HandleScope scope(iso->api());
  Local<SharedArrayBuffer> local = iso->NewLocal<SharedArrayBuffer>(buffer.get());
  Isolate::AtomicsWaitCallback callback = hooks->callback;
  void* data = hooks->data;

  using Event = Isolate::AtomicsWaitEvent;
  bool ok;
  bool woken;
  bool stopped_early;
  {
    WakeHandle handle(cx, hooks);
    callback(Event::kStartWait, local, offset, expected, timeout, &handle,
             data);
    // Woken already (by the callback itself): the engine's wait would not
    // see the interrupt, asked for before it waits.
    stopped_early = handle.woken();
    ok = stopped_early ||
         JS::Call(cx, args.thisv(), original, argv, args.rval());
    woken = handle.Finish();
  }
  Event event = Event::kTerminatedExecution;
  if (stopped_early || (!ok && woken && !JS_IsExceptionPending(cx) &&
                        !iso->terminating_flag())) {
    // Stopped through Wake(): the wait ends as a timed-out one.
    JSString* str = JS_NewStringCopyZ(cx, "timed-out");
    if (str == nullptr) return false;
    args.rval().setString(str);
    ok = true;
    event = Event::kAPIStopped;
  } else if (ok && args.rval().isString()) {
    JSString* result = args.rval().toString();
    bool match = false;
    if (JS_StringEqualsAscii(cx, result, "ok", &match) && match) {
      event = Event::kWokenUp;
    } else if (JS_StringEqualsAscii(cx, result, "not-equal", &match) &&
               match) {
      event = Event::kNotEqual;
    } else {
      event = Event::kTimedOut;
    }
  } else if (!ok && JS_IsExceptionPending(cx)) {
    // An error of the engine's own (out of memory): no wait to report.
    return false;
  }
  callback(event, local, offset, expected, timeout, nullptr, data);
  return ok;
}

}  // namespace

void SetAtomicsCanWait(IsolateImpl* iso, bool can_wait) {
  g_wait_hooks.Get(iso)->can_wait = can_wait;
}

bool ConsumeAtomicsWake(IsolateImpl* iso) {
  WaitHooks* hooks = g_wait_hooks.Get(iso);
  std::lock_guard<std::mutex> lock(hooks->mutex);
  return hooks->active && hooks->woken;
}

bool InstallWaitAsync(JSContext* cx, JS::HandleObject global) {
  JS::RootedValue atomics_value(cx);
  if (!JS_GetProperty(cx, global, "Atomics", &atomics_value)) return false;
  if (!atomics_value.isObject()) return true;
  JS::RootedObject atomics(cx, &atomics_value.toObject());
  JS::RootedValue original(cx);
  if (!JS_GetProperty(cx, atomics, "notify", &original)) return false;
  if (!original.isObject()) return true;
  JSFunction* fun = js::NewFunctionWithReserved(cx, Notify, 3, 0, "notify");
  if (fun == nullptr) return false;
  JS::RootedObject notify(cx, JS_GetFunctionObject(fun));
  js::SetFunctionNativeReserved(notify, kOriginalNotify, original);
  if (!JS_DefineProperty(cx, atomics, "notify", notify, 0) ||
      !JS_DefineFunction(cx, atomics, "waitAsync", WaitAsync, 4, 0)) {
    return false;
  }
  JS::RootedValue original_wait(cx);
  if (!JS_GetProperty(cx, atomics, "wait", &original_wait)) return false;
  if (!original_wait.isObject()) return true;
  JSFunction* wait_fun = js::NewFunctionWithReserved(cx, Wait, 4, 0, "wait");
  if (wait_fun == nullptr) return false;
  JS::RootedObject wait(cx, JS_GetFunctionObject(wait_fun));
  js::SetFunctionNativeReserved(wait, kOriginalWait, original_wait);
  return JS_DefineProperty(cx, atomics, "wait", wait, 0);
}

}  // namespace internal

void Isolate::AtomicsWaitWakeHandle::Wake() {
  static_cast<internal::WakeHandle*>(this)->Wake();
}

void Isolate::SetAtomicsWaitCallback(AtomicsWaitCallback callback,
                                     void* data) {
  internal::WaitHooks* hooks =
      internal::g_wait_hooks.Get(internal::IsolateImpl::From(this));
  hooks->callback = callback;
  hooks->data = data;
}
}  // namespace v8
