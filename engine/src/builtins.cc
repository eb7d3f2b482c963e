// What every context gets beyond SpiderMonkey's own built-ins: V8's error
// machinery (own, lazily formatted `stack`, Error.captureStackTrace,
// Error.stackTraceLimit, Error.prepareStackTrace) and the language
// built-ins of V8 10.2 that SpiderMonkey 102 lacks.
//
// SpiderMonkey gives errors an inherited Error.prototype.stack accessor and
// has no hook that runs when an error is made (its error interceptor is
// compiled out of release builds). So each Error constructor is replaced by
// a native one that constructs through the original (new.target passed on,
// so subclasses work) and then defines the own `stack` accessor V8 errors
// have. Errors SpiderMonkey makes itself (a TypeError from `null.x`) never
// pass through a constructor: the accessor on Error.prototype serves them
// and, on first read, turns `stack` into an own property.
#include <js/ArrayBuffer.h>
#include <js/Conversions.h>
#include <js/JSON.h>
#include <js/Proxy.h>
#include <js/String.h>
#include <js/WeakMap.h>
#include <js/experimental/TypedData.h>

#include <climits>
#include <cmath>

#include "errors.h"
#include "jobs.h"

namespace v8 {
namespace internal {

uintptr_t ThreadStackBase();  // interrupt.cc

namespace {

const char kRealmKey[] = "vorn.errors";

// The per-realm record: a script-invisible object whose slots hold the
// realm's error machinery; it lives in ContextData::named_values and in
// reserved slot 0 of the natives that need it.
enum RealmSlot : uint32_t {
  kStackStates,  // WeakMap: error -> stack state
  kErrorCtor,
  kCallSiteProto,
  kStackGetter,
  kStackSetter,
  kFirstCtor,  // one constructor per JSExnType
  kRealmSlots = kFirstCtor + JSEXN_ERROR_LIMIT
};

const JSClass kErrorRealmClass = {
    "ErrorRealm", JSCLASS_HAS_RESERVED_SLOTS(kRealmSlots),
    nullptr,      nullptr,
    nullptr,      nullptr};

// What an error's `stack` is made from: the frames captured when it was
// made, the Error.stackTraceLimit of that moment (-1: no stack at all),
// and the formatted value once read; and the async functions awaiting
// when it was made. kValues: the frames' receivers and callees, when a
// script could see them.
enum StateSlot : uint32_t {
  kFrames, kLimit, kValue, kStateFlags, kAwaiters, kValues, kStateSlots
};
// kOwned: the holder has (or had) its own `stack`, so the one inherited
// from Error.prototype must no longer answer for it once that is deleted.
enum StateFlag : int32_t { kFormatted = 1, kFormatting = 2, kOwned = 4 };

const JSClass kStackStateClass = {
    "ErrorStack", JSCLASS_HAS_RESERVED_SLOTS(kStateSlots),
    nullptr,      nullptr,
    nullptr,      nullptr};

// The frames captured beyond the limit where not all are, so that
// self-hosted frames (captured, never shown) do not eat into it.
constexpr int kCaptureSlack = 32;

// How deep the native stack may be for an error's stack to be captured
// whole; past it the script's stack is likely a deep recursion.
constexpr uintptr_t kDeepNativeStack = 24 * 1024;

// Captures the stack of an error that shows `limit` frames. Whole where
// the stack is shallow: a capture with a limit cannot reuse the frames
// saved by earlier captures, so it would walk the whole stack again each
// time. Deep in a recursion, walking every fresh frame costs more than
// that: there at least `at_least` frames are captured, and the self-hosted
// slack past the limit.
bool CaptureForError(JSContext* cx, int limit, int at_least,
                     JS::MutableHandleObject stack) {
  static thread_local uintptr_t base = ThreadStackBase();
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (base == 0 || here > base || base - here < kDeepNativeStack) {
    return JS::CaptureCurrentStack(cx, stack,
                                   JS::StackCapture(JS::AllFrames()));
  }
  int max = std::max(
      at_least, std::min(limit, INT_MAX - kCaptureSlack) + kCaptureSlack);
  return JS::CaptureCurrentStack(
      cx, stack, JS::StackCapture(JS::MaxFrames(static_cast<uint32_t>(max))));
}

JSObject* CalleeRecord(const JS::CallArgs& args) {
  return &js::GetFunctionNativeReserved(&args.callee(), 0).toObject();
}

JSObject* RecordOfGlobal(JSObject* global) {
  if (global == nullptr || JS::GetClass(global) != GlobalClass()) {
    return nullptr;
  }
  ContextData* data = GetContextData(global);
  if (data == nullptr) return nullptr;
  auto it = data->named_values.find(kRealmKey);
  if (it == data->named_values.end() || !it->second.get().isObject()) {
    return nullptr;
  }
  return &it->second.get().toObject();
}

// The keys every error's capture looks up, atomized once per isolate: a
// lookup by name atomizes it again each time.
struct ErrorKeys {
  explicit ErrorKeys(IsolateImpl*) {}
  jsid stack = JS::PropertyKey::Void();
  jsid stack_trace_limit = JS::PropertyKey::Void();
};

PerIsolate<ErrorKeys> g_error_keys;

// Null (with an exception pending) when the name cannot be atomized.
bool PinnedKey(JSContext* cx, jsid* slot, const char* name,
               JS::MutableHandleId out) {
  if (V8_UNLIKELY(slot->isVoid())) {
    JSString* atom = JS_AtomizeAndPinString(cx, name);
    if (atom == nullptr) return false;
    *slot = JS::PropertyKey::fromPinnedString(atom);
  }
  out.set(*slot);
  return true;
}

bool StackKey(JSContext* cx, JS::MutableHandleId out) {
  ErrorKeys* keys = g_error_keys.Get(IsolateImpl::FromCx(cx));
  return PinnedKey(cx, &keys->stack, "stack", out);
}

bool ReadStackTraceLimit(JSContext* cx, JS::HandleObject record, int* limit) {
  *limit = -1;
  JS::RootedObject error_ctor(
      cx, &JS::GetReservedSlot(record, kErrorCtor).toObject());
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  JS::RootedId key(cx);
  ErrorKeys* keys = g_error_keys.Get(IsolateImpl::FromCx(cx));
  // Read as V8 does: a data property, without running getters.
  if (!PinnedKey(cx, &keys->stack_trace_limit, "stackTraceLimit", &key) ||
      !JS_GetOwnPropertyDescriptorById(cx, error_ctor, key, &desc)) {
    return false;
  }
  if (desc.isNothing() || !desc->isDataDescriptor() ||
      !desc->value().isNumber()) {
    return true;
  }
  double d = desc->value().toNumber();
  if (!(d > 0)) {
    *limit = 0;
  } else if (d >= INT_MAX) {
    *limit = INT_MAX;
  } else {
    *limit = static_cast<int>(d);
  }
  return true;
}

bool GetState(JSContext* cx, JS::HandleObject record, JS::HandleObject obj,
              JS::MutableHandleObject state) {
  state.set(nullptr);
  JS::RootedObject map(cx,
                       &JS::GetReservedSlot(record, kStackStates).toObject());
  JS::RootedValue v(cx);
  if (!JS::GetWeakMapEntry(cx, map, obj, &v)) return false;
  if (v.isObject()) state.set(&v.toObject());
  return true;
}

bool SetState(JSContext* cx, JS::HandleObject record, JS::HandleObject obj,
              JS::HandleObject frames, int limit,
              JS::MutableHandleObject state) {
  state.set(JS_NewObjectWithGivenProto(cx, &kStackStateClass, nullptr));
  if (state == nullptr) return false;
  JS::SetReservedSlot(
      state, kFrames,
      frames != nullptr ? JS::ObjectValue(*frames) : JS::NullValue());
  JS::SetReservedSlot(state, kLimit, JS::Int32Value(limit));
  JS::SetReservedSlot(state, kValue, JS::UndefinedValue());
  JS::SetReservedSlot(state, kStateFlags, JS::Int32Value(0));
  JS::SetReservedSlot(state, kAwaiters,
                      frames != nullptr ? NotedAwaiters(cx, frames)
                                        : JS::NullValue());
  JS::SetReservedSlot(state, kValues, JS::NullValue());
  JS::RootedObject map(cx,
                       &JS::GetReservedSlot(record, kStackStates).toObject());
  JS::RootedValue v(cx, JS::ObjectValue(*state));
  return JS::SetWeakMapEntry(cx, map, obj, v);
}

int32_t StateFlags(JSObject* state) {
  return JS::GetReservedSlot(state, kStateFlags).toInt32();
}

void SetStateFlags(JSObject* state, int32_t flags) {
  JS::SetReservedSlot(state, kStateFlags, JS::Int32Value(flags));
}

bool SetStateValue(JSContext* cx, JS::HandleObject record,
                   JS::HandleObject obj, JS::HandleValue state) {
  JS::RootedObject map(cx,
                       &JS::GetReservedSlot(record, kStackStates).toObject());
  return JS::SetWeakMapEntry(cx, map, obj, state);
}

// Gives `obj` its own `stack`, formatted on first read. A define that fails
// (frozen, a non-configurable `stack`, a proxy refusing it) throws and
// leaves the stack `obj` had. Through a proxy the define goes where its
// trap puts it; when that is the target's own `stack`, reading it there
// gives the same stack.
bool AttachStack(JSContext* cx, JS::HandleObject record, JS::HandleObject obj,
                 JS::HandleObject frames, int limit,
                 JS::HandleObject values = nullptr) {
  JS::RootedObject previous(cx);
  if (!GetState(cx, record, obj, &previous)) return false;
  JS::RootedObject state(cx);
  if (!SetState(cx, record, obj, frames, limit, &state)) return false;
  SetStateFlags(state, kOwned);
  if (values != nullptr) {
    JS::SetReservedSlot(state, kValues, JS::ObjectValue(*values));
  }
  JS::RootedObject getter(
      cx, &JS::GetReservedSlot(record, kStackGetter).toObject());
  JS::RootedObject setter(
      cx, &JS::GetReservedSlot(record, kStackSetter).toObject());
  JS::RootedId key(cx);
  if (!StackKey(cx, &key)) return false;
  if (!JS_DefinePropertyById(cx, obj, key, getter, setter, 0)) {
    JS::RootedValue exception(cx);
    if (!JS_GetPendingException(cx, &exception)) return false;  // terminating
    JS_ClearPendingException(cx);
    JS::RootedValue old(cx, previous != nullptr ? JS::ObjectValue(*previous)
                                                : JS::UndefinedValue());
    if (!SetStateValue(cx, record, obj, old)) return false;
    JS_SetPendingException(cx, exception);
    return false;
  }
  if (!js::IsProxy(obj)) return true;
  // A target that is a proxy (or a wrapper) is left alone: looking at it
  // would run its traps.
  JS::RootedObject target(cx, js::GetProxyTargetObject(obj));
  if (target == nullptr || js::IsProxy(target)) return true;
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (!JS_GetOwnPropertyDescriptorById(cx, target, key, &desc)) return false;
  if (desc.isNothing() || !desc->isAccessorDescriptor() ||
      desc->getter() != getter) {
    return true;
  }
  JS::RootedValue shared(cx, JS::ObjectValue(*state));
  return SetStateValue(cx, record, target, shared);
}

// The header line of a stack: Error.prototype.toString's algorithm, run on
// the error whatever its own toString is.
bool ErrorToString(JSContext* cx, JS::HandleValue v, std::u16string* out) {
  if (!v.isObject()) {
    return ThrowTypeError(
        cx, "Method Error.prototype.toString called on incompatible receiver");
  }
  JS::RootedObject obj(cx, &v.toObject());
  JS::RootedValue name(cx);
  JS::RootedValue message(cx);
  std::u16string name_str = u"Error";
  std::u16string message_str;
  if (!JS_GetProperty(cx, obj, "name", &name)) return false;
  if (!name.isUndefined()) {
    JSString* s = JS::ToString(cx, name);
    if (s == nullptr) return false;
    name_str.clear();
    if (!AppendJSString(cx, s, &name_str)) return false;
  }
  if (!JS_GetProperty(cx, obj, "message", &message)) return false;
  if (!message.isUndefined()) {
    JSString* s = JS::ToString(cx, message);
    if (s == nullptr || !AppendJSString(cx, s, &message_str)) return false;
  }
  if (name_str.empty()) {
    *out += message_str;
  } else if (message_str.empty()) {
    *out += name_str;
  } else {
    *out += name_str + u": " + message_str;
  }
  return true;
}

// As V8: a header that throws shows what it threw instead.
bool AppendErrorHeader(JSContext* cx, JS::HandleValue error,
                       std::u16string* out) {
  std::u16string header;
  if (ErrorToString(cx, error, &header)) {
    *out += header;
    return true;
  }
  JS::RootedValue thrown(cx);
  if (!JS_GetPendingException(cx, &thrown)) return false;  // terminating
  JS_ClearPendingException(cx);
  header.clear();
  if (ErrorToString(cx, thrown, &header)) {
    *out += u"<error: " + header + u">";
    return true;
  }
  if (!JS_IsExceptionPending(cx)) return false;
  JS_ClearPendingException(cx);
  *out += u"<error>";
  return true;
}

// The value of `holder.stack`: the embedder's prepare callback if it set
// one, else Error.prepareStackTrace if it is a function, else V8's format.
bool FormatStack(JSContext* cx, JS::HandleObject record,
                 JS::HandleObject holder, JS::HandleObject state,
                 bool allow_callbacks, JS::MutableHandleValue result) {
  JS::RootedObject frames(cx);
  JS::Value frames_value = JS::GetReservedSlot(state, kFrames);
  if (frames_value.isObject()) frames = &frames_value.toObject();
  int limit = JS::GetReservedSlot(state, kLimit).toInt32();
  JS::RootedObject values(cx);
  JS::Value values_value = JS::GetReservedSlot(state, kValues);
  if (values_value.isObject()) values = &values_value.toObject();
  std::vector<FrameInfo> infos;
  JS::RootedValue awaiters(cx, JS::GetReservedSlot(state, kAwaiters));
  if (!CollectFrames(cx, frames, limit, &infos, awaiters)) return false;

  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  ErrorsIsolateState* errors = GetErrorsState(iso);
  JS::RootedValue error(cx, JS::ObjectValue(*holder));
  JS::RootedObject callsite_proto(
      cx, &JS::GetReservedSlot(record, kCallSiteProto).toObject());
  JS::RootedObject sites(cx);

  if (allow_callbacks && errors->prepare_callback != nullptr) {
    if (!NewCallSiteArray(cx, callsite_proto, infos, &sites, values)) {
      return false;
    }
    JS::RootedObject global(cx, JS::GetNonCCWObjectGlobal(holder));
    HandleScope scope(iso->api());
    Local<Context> context = iso->NewLocal<Context>(JS::ObjectValue(*global));
    Local<Value> error_handle = iso->NewLocal<Value>(error);
    Local<Array> sites_handle = iso->NewLocal<Array>(JS::ObjectValue(*sites));
    iso->EnterCallback();
    MaybeLocal<Value> value =
        errors->prepare_callback(context, error_handle, sites_handle);
    if (!iso->LeaveCallback()) return false;
    Local<Value> v;
    if (value.ToLocal(&v)) {
      result.set(ValueOf(v));
    } else {
      result.setUndefined();
    }
    return true;
  }

  if (allow_callbacks && errors->js_prepare_depth == 0) {
    JS::RootedValue error_ctor(cx, JS::GetReservedSlot(record, kErrorCtor));
    JS::RootedObject error_ctor_obj(cx, &error_ctor.toObject());
    JS::RootedValue prepare(cx);
    if (!JS_GetProperty(cx, error_ctor_obj, "prepareStackTrace", &prepare)) {
      return false;
    }
    if (prepare.isObject() && JS_ObjectIsFunction(&prepare.toObject())) {
      if (!NewCallSiteArray(cx, callsite_proto, infos, &sites, values)) {
        return false;
      }
      JS::RootedValueArray<2> args(cx);
      args[0].set(error);
      args[1].setObject(*sites);
      ++errors->js_prepare_depth;
      bool ok = JS::Call(cx, error_ctor, prepare, args, result);
      --errors->js_prepare_depth;
      return ok;
    }
  }

  std::u16string text;
  if (!AppendErrorHeader(cx, error, &text)) return false;
  for (const FrameInfo& frame : infos) {
    text += u"\n    at ";
    text += FormatFrame(frame);
  }
  JSString* str = NewJSString(cx, text);
  if (str == nullptr) return false;
  result.setString(str);
  return true;
}

// The object along `start`'s prototype chain that owns a stack: one given
// a state at construction or by captureStackTrace, or an error made by
// SpiderMonkey itself, which gets its state now (with today's limit).
bool FindStackHolder(JSContext* cx, JS::HandleObject record,
                     JS::HandleObject start, JS::MutableHandleObject holder,
                     JS::MutableHandleObject state) {
  holder.set(nullptr);
  state.set(nullptr);
  JS::RootedObject o(cx, start);
  for (int depth = 0; o != nullptr && depth < 1000; ++depth) {
    if (!GetState(cx, record, o, state)) return false;
    if (state != nullptr) {
      holder.set(o);
      return true;
    }
    // A proxy is a holder only when captured on; its prototype is not
    // walked, which would run its traps.
    if (js::IsProxy(o)) return true;
    if (JS_GetErrorType(JS::ObjectValue(*o)).isSome()) {
      int limit;
      if (!ReadStackTraceLimit(cx, record, &limit)) return false;
      // Made by SpiderMonkey, so its awaiters are those of the first read.
      JS::RootedObject frames(cx, JS::ExceptionStackOrNull(o));
      if (!RecordAwaiters(cx, frames, limit, true) ||
          !SetState(cx, record, o, frames, limit, state)) {
        return false;
      }
      holder.set(o);
      return true;
    }
    if (!JS_GetPrototype(cx, o, &o)) return false;
  }
  return true;
}

bool StackGetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The callee's slot is the return value's: read it first.
  JS::RootedObject callee(cx, &args.callee());
  JS::RootedObject record(cx, CalleeRecord(args));
  args.rval().setUndefined();
  if (!args.thisv().isObject()) return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  JS::RootedObject holder(cx);
  JS::RootedObject state(cx);
  if (!FindStackHolder(cx, record, self, &holder, &state)) return false;
  if (state == nullptr) return true;
  if (JS::GetReservedSlot(state, kLimit).toInt32() < 0) return true;
  JS::RootedId key(cx);
  if (!StackKey(cx, &key)) return false;
  int32_t flags = StateFlags(state);
  if (flags & kOwned) {
    bool has_own = false;
    if (!JS_HasOwnPropertyById(cx, holder, key, &has_own)) return false;
    if (!has_own) return true;  // deleted
  }
  if (flags & kFormatted) {
    args.rval().set(JS::GetReservedSlot(state, kValue));
    return true;
  }
  if (flags & kFormatting) {
    // Read again while its own formatting runs: the plain format, uncached.
    return FormatStack(cx, record, holder, state, false, args.rval());
  }
  SetStateFlags(state, flags | kFormatting);
  bool ok = FormatStack(cx, record, holder, state, true, args.rval());
  SetStateFlags(state, StateFlags(state) & ~kFormatting);
  if (!ok) return false;
  JS::SetReservedSlot(state, kValue, args.rval());
  SetStateFlags(state, StateFlags(state) | kFormatted);

  // From now on `stack` is a plain data property, as V8 shows it. Not on a
  // proxy: a read must not run its defineProperty trap; the cached value
  // keeps serving there.
  if (js::IsProxy(holder)) return true;
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (!JS_GetOwnPropertyDescriptorById(cx, holder, key, &desc)) return false;
  bool ours = desc.isNothing() ||
              (desc->isAccessorDescriptor() && desc->getter() == callee);
  if (ours && (desc.isNothing() || desc->configurable())) {
    if (JS_DefinePropertyById(cx, holder, key, args.rval(), 0)) {
      SetStateFlags(state, StateFlags(state) | kOwned);
    } else {
      // Frozen or not extensible: the cached value keeps serving.
      JS_ClearPendingException(cx);
    }
  }
  return true;
}

bool StackSetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (!args.thisv().isObject()) return true;
  JS::RootedObject self(cx, &args.thisv().toObject());
  JS::RootedId key(cx);
  return StackKey(cx, &key) &&
         JS_DefinePropertyById(cx, self, key, args.get(0), 0);
}

// Notes what the frames of a stack just captured were called on, while
// they are live; a failure there costs the frames their receivers only.
bool NoteCalls(JSContext* cx, JS::HandleObject record, JS::HandleObject frames,
               int limit, bool cut, JS::MutableHandleObject values) {
  values.set(nullptr);
  if (frames == nullptr || limit <= 0) return true;
  JS::RootedObject error_ctor(
      cx, &JS::GetReservedSlot(record, kErrorCtor).toObject());
  bool want = WantsCallSiteValues(cx, error_ctor);
  if (NoteCallInfos(cx, frames, limit, want, cut, values)) return true;
  values.set(nullptr);
  if (!JS_IsExceptionPending(cx)) return false;  // terminating
  JS_ClearPendingException(cx);
  return true;
}

// The kind of error the constructor `callee` makes, if it is one that
// NewErrorWithStack can make itself.
bool PlainErrorKind(JSObject* record, JSObject* callee, JSExnType* type) {
  for (int32_t t = JSEXN_ERR; t <= JSEXN_URIERR; ++t) {
    if (t == JSEXN_AGGREGATEERR) continue;  // takes its errors first
    const JS::Value& ctor =
        JS::GetReservedSlot(record, kFirstCtor + static_cast<uint32_t>(t));
    if (ctor.isObject() && &ctor.toObject() == callee) {
      *type = static_cast<JSExnType>(t);
      return true;
    }
  }
  return false;
}

// The prototype an error constructed for `new_target` gets, when finding
// it runs no script: the callee's own (null: the realm's), or a data
// property `prototype` holding an object.
bool QuietPrototype(JSContext* cx, JS::HandleObject new_target,
                    JSObject* callee, JS::MutableHandleObject proto,
                    bool* quiet) {
  *quiet = false;
  proto.set(nullptr);
  if (new_target == callee) {
    *quiet = true;
    return true;
  }
  if (js::IsProxy(new_target)) return true;
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (!JS_GetOwnPropertyDescriptor(cx, new_target, "prototype", &desc)) {
    return false;
  }
  if (desc.isNothing() || !desc->isDataDescriptor() ||
      !desc->value().isObject()) {
    return true;
  }
  proto.set(&desc->value().toObject());
  *quiet = true;
  return true;
}

// What SpiderMonkey's Error constructor does, with the stack captured
// whole: its own capture stops at 128 frames, and a capture with a limit
// cannot reuse the frames saved by earlier ones, so each error walked the
// whole stack down to the module loader again. The arguments are read in
// its order: message, the options' cause, then (without options) the
// file name and line SpiderMonkey takes as second and third arguments.
bool NewErrorWithStack(JSContext* cx, const JS::CallArgs& args,
                       JS::HandleObject record, JSExnType type,
                       JS::HandleObject proto, JS::MutableHandleObject error,
                       int* limit) {
  JS::RootedString message(cx);
  if (args.hasDefined(0)) {
    message = JS::ToString(cx, args[0]);
    if (message == nullptr) return false;
  }
  bool has_options = args.get(1).isObject();
  JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
  if (has_options) {
    JS::RootedObject options(cx, &args[1].toObject());
    bool has_cause = false;
    if (!JS_HasProperty(cx, options, "cause", &has_cause)) return false;
    if (has_cause) {
      JS::RootedValue value(cx);
      if (!JS_GetProperty(cx, options, "cause", &value)) return false;
      cause = mozilla::Some(value.get());
    }
  }
  JS::RootedString file(cx);
  if (!has_options && args.length() > 1) {
    file = JS::ToString(cx, args[1]);
    if (file == nullptr) return false;
  }
  bool has_line = !has_options && args.length() > 2;
  uint32_t line = 0;
  uint32_t column = 0;
  if (has_line && !JS::ToUint32(cx, args[2], &line)) return false;

  // As many frames as SpiderMonkey's own capture takes, at the least.
  JS::RootedObject stack(cx);
  if (!ReadStackTraceLimit(cx, record, limit) ||
      !CaptureForError(cx, *limit, 128, &stack)) {
    return false;
  }
  // Placed at the newest frame of script, as the constructor places it;
  // where none runs (only natives, or frames before an await), nowhere.
  constexpr auto kExclude = JS::SavedFrameSelfHosted::Exclude;
  JS::RootedString frame_file(cx);
  uint32_t frame_line = 0;
  uint32_t frame_column = 1;
  JS::RootedString async_cause(cx);
  if (stack != nullptr &&
      JS::GetSavedFrameAsyncCause(cx, nullptr, stack, &async_cause,
                                  kExclude) == JS::SavedFrameResult::Ok &&
      async_cause == nullptr &&
      JS::GetSavedFrameSource(cx, nullptr, stack, &frame_file, kExclude) ==
          JS::SavedFrameResult::Ok) {
    JS::GetSavedFrameLine(cx, nullptr, stack, &frame_line, kExclude);
    JS::GetSavedFrameColumn(cx, nullptr, stack, &frame_column, kExclude);
  } else {
    frame_file = nullptr;
  }
  if (file == nullptr) {
    file = frame_file != nullptr ? frame_file.get() : JS_GetEmptyString(cx);
  }
  if (!has_line) {
    line = frame_line;
    column = frame_column;
    IsolateImpl* iso = IsolateImpl::FromCx(cx);
    if (frame_file != nullptr && column > 0 && AnyAstralSource(iso)) {
      // The frame's name comes back one byte per character: its UTF-8.
      JS::UniqueChars name = JS_EncodeStringToLatin1(cx, frame_file);
      if (!name) return false;
      column = Utf16Column(iso, std::string(name.get()), static_cast<int>(line),
                           column - 1) + 1;
    }
  }
  JS::RootedValue made(cx);
  if (!JS::CreateError(cx, type, stack, file, line, column, nullptr, message,
                       cause, &made)) {
    return false;
  }
  error.set(&made.toObject());
  return proto == nullptr || JS_SetPrototype(cx, error, proto);
}

// Error, TypeError...: make the error as SpiderMonkey's constructor does,
// then attach the stack. Called without `new` they construct too, as in V8.
bool ErrorConstructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject record(cx, CalleeRecord(args));
  JS::RootedValue original(cx,
                           js::GetFunctionNativeReserved(&args.callee(), 1));
  JS::RootedObject new_target(cx, args.isConstructing()
                                      ? &args.newTarget().toObject()
                                      : &args.callee());
  JS::RootedObject error(cx);
  JS::RootedObject proto(cx);
  JSExnType type;
  bool quiet = false;
  // The error must be made in the realm whose machinery keeps its stack.
  if (JS::GetCurrentRealmOrNull(cx) == JS::GetObjectRealmOrNull(record) &&
      PlainErrorKind(record, &args.callee(), &type) &&
      !QuietPrototype(cx, new_target, &args.callee(), &proto, &quiet)) {
    return false;
  }
  int limit;
  if (quiet) {
    // No script runs after it reads the limit.
    if (!NewErrorWithStack(cx, args, record, type, proto, &error, &limit)) {
      return false;
    }
  } else if (!JS::Construct(cx, original, new_target,
                            JS::HandleValueArray::fromMarkedLocation(
                                args.length(), args.array()),
                            &error) ||
             !ReadStackTraceLimit(cx, record, &limit)) {
    return false;
  }
  JS::RootedObject frames(cx, JS::ExceptionStackOrNull(error));
  if (!RecordAwaiters(cx, frames, limit)) return false;
  JS::RootedObject values(cx);
  if (!NoteCalls(cx, record, frames, limit, false, &values) ||
      !AttachStack(cx, record, error, frames, limit, values)) {
    return false;
  }
  args.rval().setObject(*error);
  return true;
}

bool SameName(JSContext* cx, JSString* a, JSString* b, bool* same) {
  if (a == nullptr || b == nullptr) {
    *same = a == b;
    return true;
  }
  int32_t order;
  if (!JS_CompareStrings(cx, a, b, &order)) return false;
  *same = order == 0;
  return true;
}

// Frames keep no function identity; the frame of `fun` is the youngest
// with its display name at or below the line where its code starts.
bool FramesBelowFunction(JSContext* cx, JS::HandleObject stack,
                         JS::HandleFunction fun, JS::MutableHandleObject out) {
  out.set(nullptr);
  JS::RootedString name(cx, JS_GetFunctionDisplayId(fun));
  uint32_t first_line = 0;
  // Natives have no script (and no frames to find).
  JS::RootedScript script(cx, JS_GetFunctionScript(cx, fun));
  if (script != nullptr) {
    first_line = JS_GetScriptBaseLineNumber(cx, script);
  } else if (JS_IsExceptionPending(cx)) {
    return false;
  }
  constexpr auto kExclude = JS::SavedFrameSelfHosted::Exclude;
  JS::RootedObject frame(cx, stack);
  JS::RootedString frame_name(cx);
  JS::RootedObject next(cx);
  while (frame != nullptr) {
    frame_name = nullptr;
    if (JS::GetSavedFrameFunctionDisplayName(cx, nullptr, frame, &frame_name,
                                             kExclude) !=
        JS::SavedFrameResult::Ok) {
      return true;
    }
    uint32_t line = 0;
    JS::GetSavedFrameLine(cx, nullptr, frame, &line, kExclude);
    bool same = false;
    if (!SameName(cx, frame_name, name, &same)) return false;
    next = nullptr;
    JS::GetSavedFrameParent(cx, nullptr, frame, &next, kExclude);
    if (next == nullptr) {
      JS::GetSavedFrameAsyncParent(cx, nullptr, frame, &next, kExclude);
    }
    if (same && line >= first_line) {
      out.set(next);
      return true;
    }
    frame = next;
  }
  return true;
}

bool CaptureStackTrace(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject record(cx, CalleeRecord(args));
  if (!args.get(0).isObject()) return ThrowTypeError(cx, "Invalid argument");
  JS::RootedObject target(cx, &args[0].toObject());
  int limit;
  if (!ReadStackTraceLimit(cx, record, &limit)) return false;
  JS::RootedObject frames(cx);
  JS::RootedFunction fun(cx);
  // Only a plain function names frames to skip; anything else (a bound
  // function included) keeps the whole stack, as in V8.
  if (args.get(1).isObject() && JS_ObjectIsFunction(&args[1].toObject())) {
    fun = JS_GetObjectFunction(&args[1].toObject());
    if (JS_IsFunctionBound(fun)) fun = nullptr;
  }
  if (limit > 0) {
    JS::RootedObject stack(cx);
    if (fun != nullptr) {
      // Only the frames below `fun` are kept, and their awaiters are walked
      // for them alone: a walk for the whole stack would be thrown away.
      if (!JS::CaptureCurrentStack(cx, &stack,
                                   JS::StackCapture(JS::AllFrames())) ||
          !FramesBelowFunction(cx, stack, fun, &frames) ||
          !RecordAwaiters(cx, frames, limit)) {
        return false;
      }
    } else {
      int max = std::min(limit, INT_MAX - kCaptureSlack) + kCaptureSlack;
      if (!CaptureForError(cx, limit, 0, &stack) ||
          !RecordAwaiters(cx, stack, max)) {
        return false;
      }
      frames = stack;
    }
  }
  JS::RootedObject values(cx);
  if (!NoteCalls(cx, record, frames, limit, fun != nullptr, &values) ||
      !AttachStack(cx, record, target, frames, limit, values)) {
    return false;
  }
  args.rval().setUndefined();
  return true;
}

// SpiderMonkey writes native functions over three lines; V8 on one.
bool FunctionToString(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue original(cx,
                           js::GetFunctionNativeReserved(&args.callee(), 0));
  if (!JS::Call(cx, args.thisv(), original, JS::HandleValueArray::empty(),
                args.rval())) {
    return false;
  }
  if (!args.rval().isString()) return true;
  static const char16_t kNativeBody[] = u"() {\n    [native code]\n}";
  constexpr size_t kBodyLength = sizeof(kNativeBody) / sizeof(char16_t) - 1;
  JS::RootedString str(cx, args.rval().toString());
  size_t length = JS_GetStringLength(str);
  if (length < kBodyLength) return true;
  for (size_t i = 0; i < kBodyLength; ++i) {
    char16_t c;
    if (!JS_GetStringCharAt(cx, str, length - kBodyLength + i, &c)) {
      return false;
    }
    if (c != kNativeBody[i]) return true;
  }
  std::u16string text;
  if (!AppendJSString(cx, str, &text)) return false;
  text.resize(length - kBodyLength);
  if (text.find(u'\n') != std::u16string::npos) return true;
  text += u"() { [native code] }";
  JSString* result = NewJSString(cx, text);
  if (result == nullptr) return false;
  args.rval().setString(result);
  return true;
}

JSObject* NewNative(JSContext* cx, JSNative native, unsigned length,
                    unsigned flags, const char* name, JS::HandleObject record);

// ---------------------------------------------------------------------------
// Reflection that leaves out the symbols standing for privates:
// Object.getOwnPropertySymbols, Reflect.ownKeys (arrays of keys) and
// Object.getOwnPropertyDescriptors (an object keyed by them).

enum class KeyResult : int32_t { kArray, kDescriptors };

bool WithoutPrivateKeys(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue original(cx,
                           js::GetFunctionNativeReserved(&args.callee(), 0));
  auto kind = static_cast<KeyResult>(
      js::GetFunctionNativeReserved(&args.callee(), 1).toInt32());
  JS::RootedValueVector call_args(cx);
  for (unsigned i = 0; i < args.length(); ++i) {
    if (!call_args.append(args[i])) return false;
  }
  if (!JS::Call(cx, args.thisv(), original, call_args, args.rval())) {
    return false;
  }
  if (!args.rval().isObject()) return true;
  JS::RootedObject result(cx, &args.rval().toObject());
  if (kind == KeyResult::kDescriptors) {
    JS::RootedIdVector ids(cx);
    if (!js::GetPropertyKeys(cx, result, JSITER_OWNONLY | JSITER_SYMBOLS |
                                             JSITER_SYMBOLSONLY | JSITER_HIDDEN,
                             &ids)) {
      return false;
    }
    for (size_t i = 0; i < ids.length(); ++i) {
      JS::ObjectOpResult deleted;
      if (ids[i].isSymbol() && IsPrivateSymbol(cx, ids[i].toSymbol()) &&
          !JS_DeletePropertyById(cx, result, ids[i], deleted)) {
        return false;
      }
    }
    return true;
  }
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, result, &length)) return false;
  JS::RootedValueVector kept(cx);
  JS::RootedValue key(cx);
  bool dropped = false;
  for (uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, result, i, &key)) return false;
    if (key.isSymbol() && IsPrivateSymbol(cx, key.toSymbol())) {
      dropped = true;
      continue;
    }
    if (!kept.append(key)) return false;
  }
  if (!dropped) return true;
  JSObject* filtered = JS::NewArrayObject(cx, kept);
  if (filtered == nullptr) return false;
  args.rval().setObject(*filtered);
  return true;
}

bool InstallPrivateKeyFilters(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject object_ctor(cx);
  JS::RootedValue reflect(cx);
  if (!JS_GetClassObject(cx, JSProto_Object, &object_ctor) ||
      !JS_GetProperty(cx, global, "Reflect", &reflect) || !reflect.isObject()) {
    return false;
  }
  JS::RootedObject reflect_obj(cx, &reflect.toObject());
  struct Target {
    JS::HandleObject holder;
    const char* name;
    unsigned length;
    KeyResult kind;
  } targets[] = {
      {object_ctor, "getOwnPropertySymbols", 1, KeyResult::kArray},
      {object_ctor, "getOwnPropertyDescriptors", 1, KeyResult::kDescriptors},
      {reflect_obj, "ownKeys", 1, KeyResult::kArray},
  };
  for (const Target& t : targets) {
    JS::RootedValue original(cx);
    if (!JS_GetProperty(cx, t.holder, t.name, &original)) return false;
    JS::RootedObject fn(cx,
                        NewNative(cx, WithoutPrivateKeys, t.length, 0, t.name,
                                  nullptr));
    if (fn == nullptr) return false;
    js::SetFunctionNativeReserved(fn, 0, original);
    js::SetFunctionNativeReserved(
        fn, 1, JS::Int32Value(static_cast<int32_t>(t.kind)));
    if (!JS_DefineProperty(cx, t.holder, t.name, fn, 0)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// findLast / findLastIndex for arrays (generic) and typed arrays.

constexpr double kMaxSafeInteger = 9007199254740991.0;

bool LengthOfArrayLike(JSContext* cx, JS::HandleObject obj, uint64_t* length) {
  JS::RootedValue v(cx);
  if (!JS_GetProperty(cx, obj, "length", &v)) return false;
  double d;
  if (!JS::ToNumber(cx, v, &d)) return false;
  if (!(d > 0)) {
    *length = 0;
  } else if (d >= kMaxSafeInteger) {
    *length = static_cast<uint64_t>(kMaxSafeInteger);
  } else {
    *length = static_cast<uint64_t>(std::floor(d));
  }
  return true;
}

bool IndexToId(JSContext* cx, uint64_t index, JS::MutableHandleId id) {
  if (index <= UINT32_MAX) {
    return JS_IndexToId(cx, static_cast<uint32_t>(index), id);
  }
  JS::RootedValue v(cx, JS::DoubleValue(static_cast<double>(index)));
  return JS_ValueToId(cx, v, id);
}

template <bool kReturnIndex, bool kTyped>
bool FindLast(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const char* method = kReturnIndex ? "findLastIndex" : "findLast";
  JS::RootedObject obj(cx);
  uint64_t length = 0;
  if (kTyped) {
    if (!args.thisv().isObject() ||
        !JS_IsTypedArrayObject(&args.thisv().toObject())) {
      return ThrowTypeError(cx, "this is not a typed array.");
    }
    obj = &args.thisv().toObject();
    bool shared = false;
    JS::RootedObject buffer(cx, JS_GetArrayBufferViewBuffer(cx, obj, &shared));
    if (buffer == nullptr) return false;
    if (!shared && JS::IsDetachedArrayBufferObject(buffer)) {
      std::string message =
          std::string("Cannot perform %TypedArray%.prototype.") + method +
          " on a detached ArrayBuffer";
      return ThrowTypeError(cx, message.c_str());
    }
    length = JS_GetTypedArrayLength(obj);
  } else {
    obj = JS::ToObject(cx, args.thisv());
    if (obj == nullptr || !LengthOfArrayLike(cx, obj, &length)) return false;
  }
  JS::RootedValue predicate(cx, args.get(0));
  if (!predicate.isObject() || !JS::IsCallable(&predicate.toObject())) {
    std::u16string what;
    if (!NoSideEffectsToString(cx, predicate, &what)) return false;
    what += u" is not a function";
    JS::RootedString text(cx, NewJSString(cx, what));
    if (text == nullptr) return false;
    JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, text);
    if (!utf8) return false;
    return ThrowTypeError(cx, utf8.get());
  }
  JS::RootedValue this_arg(cx, args.get(1));
  JS::RootedId id(cx);
  JS::RootedValue element(cx);
  JS::RootedValue result(cx);
  JS::RootedValueArray<3> call_args(cx);
  for (uint64_t k = length; k-- > 0;) {
    if (!IndexToId(cx, k, &id) || !JS_GetPropertyById(cx, obj, id, &element)) {
      return false;
    }
    call_args[0].set(element);
    call_args[1].setNumber(static_cast<double>(k));
    call_args[2].setObject(*obj);
    if (!JS::Call(cx, this_arg, predicate, call_args, &result)) return false;
    if (JS::ToBoolean(result)) {
      if (kReturnIndex) {
        args.rval().setNumber(static_cast<double>(k));
      } else {
        args.rval().set(element);
      }
      return true;
    }
  }
  if (kReturnIndex) {
    args.rval().setInt32(-1);
  } else {
    args.rval().setUndefined();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Installation

JSObject* NewNative(JSContext* cx, JSNative native, unsigned length,
                    unsigned flags, const char* name, JS::HandleObject record) {
  JSFunction* fun =
      js::NewFunctionWithReserved(cx, native, length, flags, name);
  if (fun == nullptr) return nullptr;
  JSObject* obj = JS_GetFunctionObject(fun);
  if (record != nullptr) {
    js::SetFunctionNativeReserved(obj, 0, JS::ObjectValue(*record));
  }
  return obj;
}

// Replaces the constructor `original` by a V8-style one in `holder`
// (the global, or WebAssembly) and returns it.
JSObject* WrapErrorConstructor(JSContext* cx, JS::HandleObject record,
                               JS::HandleObject holder, const char* name,
                               unsigned length, JSExnType type,
                               JS::HandleObject original,
                               JS::HandleObject parent) {
  JS::RootedValue proto_value(cx);
  if (!JS_GetProperty(cx, original, "prototype", &proto_value) ||
      !proto_value.isObject()) {
    return nullptr;
  }
  JS::RootedObject proto(cx, &proto_value.toObject());
  JS::RootedObject ctor(cx, NewNative(cx, ErrorConstructor, length,
                                      JSFUN_CONSTRUCTOR, name, record));
  if (ctor == nullptr) return nullptr;
  js::SetFunctionNativeReserved(ctor, 1, JS::ObjectValue(*original));
  if (!JS_DefineProperty(cx, ctor, "prototype", proto,
                         JSPROP_READONLY | JSPROP_PERMANENT) ||
      !JS_DefineProperty(cx, proto, "constructor", ctor, 0) ||
      !JS_DefineProperty(cx, holder, name, ctor, 0)) {
    return nullptr;
  }
  if (parent != nullptr && !JS_SetPrototype(cx, ctor, parent)) return nullptr;
  JS::SetReservedSlot(record, kFirstCtor + static_cast<uint32_t>(type),
                      JS::ObjectValue(*ctor));
  return ctor;
}

bool InstallErrors(JSContext* cx, JS::HandleObject global,
                   JS::HandleObject record) {
  JS::RootedObject map(cx, JS::NewWeakMapObject(cx));
  JS::RootedObject callsite_proto(cx, JS_NewPlainObject(cx));
  if (map == nullptr || callsite_proto == nullptr ||
      !InitCallSitePrototype(cx, callsite_proto)) {
    return false;
  }
  JS::SetReservedSlot(record, kStackStates, JS::ObjectValue(*map));
  JS::SetReservedSlot(record, kCallSiteProto, JS::ObjectValue(*callsite_proto));
  JS::RootedObject getter(cx,
                          NewNative(cx, StackGetter, 0, 0, "stack", record));
  JS::RootedObject setter(cx,
                          NewNative(cx, StackSetter, 1, 0, "stack", record));
  if (getter == nullptr || setter == nullptr) return false;
  JS::SetReservedSlot(record, kStackGetter, JS::ObjectValue(*getter));
  JS::SetReservedSlot(record, kStackSetter, JS::ObjectValue(*setter));

  struct Kind {
    JSProtoKey key;
    JSExnType type;
    const char* name;
    unsigned length;
  };
  static const Kind kKinds[] = {
      {JSProto_Error, JSEXN_ERR, "Error", 1},
      {JSProto_EvalError, JSEXN_EVALERR, "EvalError", 1},
      {JSProto_RangeError, JSEXN_RANGEERR, "RangeError", 1},
      {JSProto_ReferenceError, JSEXN_REFERENCEERR, "ReferenceError", 1},
      {JSProto_SyntaxError, JSEXN_SYNTAXERR, "SyntaxError", 1},
      {JSProto_TypeError, JSEXN_TYPEERR, "TypeError", 1},
      {JSProto_URIError, JSEXN_URIERR, "URIError", 1},
      {JSProto_AggregateError, JSEXN_AGGREGATEERR, "AggregateError", 2},
  };
  JS::RootedObject error_ctor(cx);
  JS::RootedObject original(cx);
  for (const Kind& kind : kKinds) {
    if (!JS_GetClassObject(cx, kind.key, &original)) return false;
    JSObject* ctor =
        WrapErrorConstructor(cx, record, global, kind.name, kind.length,
                             kind.type, original, error_ctor);
    if (ctor == nullptr) return false;
    if (kind.type == JSEXN_ERR) error_ctor = ctor;
  }
  JS::SetReservedSlot(record, kErrorCtor, JS::ObjectValue(*error_ctor));

  // Running out of stack throws SpiderMonkey's InternalError; V8 throws a
  // RangeError, and scripts guarding deep recursion test for one.
  JS::RootedObject internal_proto(cx);
  JS::RootedObject range_proto(cx);
  JS::RootedValue range_ctor(cx);
  JS::RootedString range_name(cx, JS_NewStringCopyZ(cx, "RangeError"));
  if (range_name == nullptr ||
      !JS_GetClassPrototype(cx, JSProto_InternalError, &internal_proto) ||
      !JS_GetClassPrototype(cx, JSProto_RangeError, &range_proto) ||
      !JS_GetProperty(cx, global, "RangeError", &range_ctor) ||
      !JS_SetPrototype(cx, internal_proto, range_proto) ||
      !JS_DefineProperty(cx, internal_proto, "name", range_name, 0) ||
      !JS_DefineProperty(cx, internal_proto, "constructor", range_ctor, 0)) {
    return false;
  }

  // WebAssembly's errors are errors too, when the realm has WebAssembly.
  static const Kind kWasmKinds[] = {
      {JSProto_Null, JSEXN_WASMCOMPILEERROR, "CompileError", 1},
      {JSProto_Null, JSEXN_WASMLINKERROR, "LinkError", 1},
      {JSProto_Null, JSEXN_WASMRUNTIMEERROR, "RuntimeError", 1},
  };
  JS::RootedValue wasm(cx);
  if (!JS_GetProperty(cx, global, "WebAssembly", &wasm)) return false;
  if (wasm.isObject()) {
    JS::RootedObject wasm_obj(cx, &wasm.toObject());
    JS::RootedValue v(cx);
    for (const Kind& kind : kWasmKinds) {
      if (!JS_GetProperty(cx, wasm_obj, kind.name, &v)) return false;
      if (!v.isObject()) continue;
      original = &v.toObject();
      if (WrapErrorConstructor(cx, record, wasm_obj, kind.name, kind.length,
                               kind.type, original, error_ctor) == nullptr) {
        return false;
      }
    }
  }

  JS::RootedObject capture(
      cx, NewNative(cx, CaptureStackTrace, 2, 0, "captureStackTrace", record));
  if (capture == nullptr ||
      !JS_DefineProperty(cx, error_ctor, "captureStackTrace", capture, 0) ||
      !JS_DefineProperty(cx, error_ctor, "stackTraceLimit",
                         GetFlags().stack_trace_limit, JSPROP_ENUMERATE)) {
    return false;
  }
  JS::RootedObject error_proto(cx);
  if (!JS_GetClassPrototype(cx, JSProto_Error, &error_proto) ||
      !JS_DefineProperty(cx, error_proto, "stack", getter, setter, 0)) {
    return false;
  }
  return true;
}

bool InstallFunctionToString(JSContext* cx) {
  JS::RootedObject function_proto(cx);
  JS::RootedValue original(cx);
  if (!JS_GetClassPrototype(cx, JSProto_Function, &function_proto) ||
      !JS_GetProperty(cx, function_proto, "toString", &original)) {
    return false;
  }
  JS::RootedObject to_string(
      cx, NewNative(cx, FunctionToString, 0, 0, "toString", nullptr));
  if (to_string == nullptr) return false;
  js::SetFunctionNativeReserved(to_string, 0, original);
  return JS_DefineProperty(cx, function_proto, "toString", to_string, 0);
}

bool InstallFindLast(JSContext* cx) {
  JS::RootedObject array_proto(cx);
  JS::RootedObject typed_proto(cx);
  if (!JS_GetClassPrototype(cx, JSProto_Array, &array_proto) ||
      !JS_GetClassPrototype(cx, JSProto_Uint8Array, &typed_proto) ||
      !JS_GetPrototype(cx, typed_proto, &typed_proto) ||
      typed_proto == nullptr) {
    return false;
  }
  if (!JS_DefineFunction(cx, array_proto, "findLast", FindLast<false, false>, 1,
                         0) ||
      !JS_DefineFunction(cx, array_proto, "findLastIndex",
                         FindLast<true, false>, 1, 0) ||
      !JS_DefineFunction(cx, typed_proto, "findLast", FindLast<false, true>, 1,
                         0) ||
      !JS_DefineFunction(cx, typed_proto, "findLastIndex", FindLast<true, true>,
                         1, 0)) {
    return false;
  }
  // `with (array)` must not see the new names, like the other methods.
  JS::RootedId unscopables_id(
      cx, JS::PropertyKey::Symbol(
              JS::GetWellKnownSymbol(cx, JS::SymbolCode::unscopables)));
  JS::RootedValue unscopables(cx);
  if (!JS_GetPropertyById(cx, array_proto, unscopables_id, &unscopables)) {
    return false;
  }
  if (unscopables.isObject()) {
    JS::RootedObject u(cx, &unscopables.toObject());
    if (!JS_DefineProperty(cx, u, "findLast", JS::TrueHandleValue,
                           JSPROP_ENUMERATE) ||
        !JS_DefineProperty(cx, u, "findLastIndex", JS::TrueHandleValue,
                           JSPROP_ENUMERATE)) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

// xorshift128+, seeded per context from --random-seed, so that runs with
// the same seed see the same Math.random() sequence.
struct SeededRandomState {
  uint64_t s0, s1;
};

void FinalizeSeededRandom(JS::GCContext*, JSObject* obj) {
  delete static_cast<SeededRandomState*>(JS::GetReservedSlot(obj, 0).toPrivate());
}

const JSClassOps kSeededRandomOps = {nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, FinalizeSeededRandom,
                                     nullptr, nullptr, nullptr};
const JSClass kSeededRandomClass = {
    "SeededRandom",
    JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
    &kSeededRandomOps, nullptr, nullptr, nullptr};

uint64_t SplitMix64(uint64_t* x) {
  uint64_t z = (*x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

bool SeededRandom(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject* holder = &js::GetFunctionNativeReserved(&args.callee(), 0).toObject();
  auto* state =
      static_cast<SeededRandomState*>(JS::GetReservedSlot(holder, 0).toPrivate());
  uint64_t s1 = state->s0;
  uint64_t s0 = state->s1;
  state->s0 = s0;
  s1 ^= s1 << 23;
  s1 ^= s1 >> 17;
  s1 ^= s0;
  s1 ^= s0 >> 26;
  state->s1 = s1;
  // 53 random bits as a double in [0, 1).
  args.rval().setDouble(static_cast<double>((state->s0 + state->s1) >> 11) *
                        (1.0 / 9007199254740992.0));
  return true;
}

}  // namespace

bool InstallSeededRandom(JSContext* cx, JS::HandleObject global, int seed) {
  JS::RootedObject holder(cx, JS_NewObject(cx, &kSeededRandomClass));
  if (holder == nullptr) return false;
  uint64_t x = static_cast<uint64_t>(static_cast<uint32_t>(seed));
  auto* state = new SeededRandomState{SplitMix64(&x), SplitMix64(&x)};
  JS::SetReservedSlot(holder, 0, JS::PrivateValue(state));
  JSFunction* fun = js::NewFunctionWithReserved(cx, SeededRandom, 0, 0, "random");
  if (fun == nullptr) return false;
  JS::RootedObject fn(cx, JS_GetFunctionObject(fun));
  js::SetFunctionNativeReserved(fn, 0, JS::ObjectValue(*holder));
  JS::RootedValue math(cx);
  if (!JS_GetProperty(cx, global, "Math", &math) || !math.isObject()) {
    return false;
  }
  JS::RootedObject math_obj(cx, &math.toObject());
  // Like the original: writable, configurable, not enumerable.
  return JS_DefineProperty(cx, math_obj, "random", fn, 0);
}

// JSON.parse with V8's error texts. The parse itself is SpiderMonkey's,
// called as its own JSON.parse calls it; only a failure costs more: its
// message ("JSON.parse: <what> at line L column C of the JSON data") gives
// the place, from which V8's text is made.
bool JsonErrorPosition(JSContext* cx, JS::HandleString text,
                       const std::string& message, uint32_t* position) {
  static const char kAtLine[] = " at line ";
  size_t at = message.rfind(kAtLine);
  unsigned line = 0, column = 0;
  if (at == std::string::npos ||
      sscanf(message.c_str() + at, " at line %u column %u", &line, &column) !=
          2 ||
      line == 0 || column == 0) {
    return false;
  }
  // Lines end at "\n", "\r" or "\r\n", as the parser counts them.
  size_t length = JS_GetStringLength(text);
  uint32_t index = 0;
  for (unsigned l = 1; l < line && index < length; index++) {
    char16_t c;
    if (!JS_GetStringCharAt(cx, text, index, &c)) return false;
    if (c == '\r' || c == '\n') {
      char16_t next = 0;
      if (c == '\r' && index + 1 < length &&
          !JS_GetStringCharAt(cx, text, index + 1, &next)) {
        return false;
      }
      if (next == '\n') index++;
      l++;
    }
  }
  *position = index + column - 1;
  return true;
}

// Replaces the pending SyntaxError of a failed parse of `text` by one with
// V8's text. Anything else (out of memory, a reviver's throw) stays.
bool RethrowJsonError(JSContext* cx, JS::HandleString text) {
  JS::RootedValue exception(cx);
  if (!JS_GetPendingException(cx, &exception) || !exception.isObject()) {
    return false;
  }
  JS::RootedObject error(cx, &exception.toObject());
  JSErrorReport* report = JS_ErrorFromException(cx, error);
  if (report == nullptr || report->exnType != JSEXN_SYNTAXERR ||
      !report->message()) {
    return false;
  }
  std::string message = report->message().c_str();
  if (message.rfind("JSON.parse: ", 0) != 0) return false;
  uint32_t position = 0;
  if (!JsonErrorPosition(cx, text, message, &position)) return false;
  JS_ClearPendingException(cx);
  std::u16string v8_text;
  auto append = [&v8_text](const char* ascii) {
    for (; *ascii != '\0'; ascii++) v8_text.push_back(*ascii);
  };
  if (position >= JS_GetStringLength(text)) {
    append("Unexpected end of JSON input");
  } else {
    char16_t c;
    if (!JS_GetStringCharAt(cx, text, position, &c)) return false;
    if (c == '"') {
      append("Unexpected string");
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      append("Unexpected number");
    } else {
      append("Unexpected token ");
      v8_text.push_back(c);
    }
    append(" in JSON at position ");
    append(std::to_string(position).c_str());
  }
  JS::RootedValue text_value(
      cx, JS::StringValue(JS_NewUCStringCopyN(cx, v8_text.data(),
                                              v8_text.size())));
  if (text_value.toString() == nullptr) return false;
  JS::RootedValue v8_error(cx);
  if (!MakeError(cx, JSEXN_SYNTAXERR, text_value, &v8_error)) return false;
  JS_SetPendingException(cx, v8_error);
  return false;
}

bool JsonParse(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedString text(cx, JS::ToString(cx, args.get(0)));
  if (text == nullptr) return false;
  if (JS_ParseJSONWithReviver(cx, text, args.get(1), args.rval())) return true;
  return RethrowJsonError(cx, text);
}

bool InstallJsonParse(JSContext* cx, JS::HandleObject global) {
  JS::RootedValue json(cx);
  if (!JS_GetProperty(cx, global, "JSON", &json)) return false;
  if (!json.isObject()) return true;
  JS::RootedObject json_obj(cx, &json.toObject());
  return JS_DefineFunction(cx, json_obj, "parse", JsonParse, 2, 0) != nullptr;
}

bool InstallContextBuiltins(JSContext* cx, JS::HandleObject global) {
  JSAutoRealm ar(cx, global);
  JS::RootedObject record(
      cx, JS_NewObjectWithGivenProto(cx, &kErrorRealmClass, nullptr));
  if (record == nullptr || !InstallErrors(cx, global, record) ||
      !InstallFunctionToString(cx) || !InstallFindLast(cx) ||
      !InstallPrivateKeyFilters(cx, global) || !InstallGcFunction(cx, global) ||
      !InstallJsonParse(cx, global) || !InstallSegmenter(cx, global) ||
      !InstallWaitAsync(cx, global)) {
    return false;
  }
  if (GetFlags().random_seed != 0 &&
      !InstallSeededRandom(cx, global, GetFlags().random_seed)) {
    return false;
  }
  if (JS::GetClass(global) == GlobalClass()) {
    if (ContextData* data = GetContextData(global)) {
      data->named_values[kRealmKey] = JS::ObjectValue(*record);
    }
  }
  return true;
}

JSObject* CurrentErrorRealm(JSContext* cx) {
  return RecordOfGlobal(JS::CurrentGlobalOrNull(cx));
}

bool MakeError(JSContext* cx, JSExnType type, JS::HandleValue message,
               JS::MutableHandleValue out) {
  JS::RootedObject record(cx, CurrentErrorRealm(cx));
  if (record != nullptr) {
    JS::RootedValue ctor(
        cx,
        JS::GetReservedSlot(record, kFirstCtor + static_cast<uint32_t>(type)));
    if (ctor.isObject()) {
      JS::RootedValueArray<1> args(cx);
      args[0].set(message);
      JS::RootedObject error(cx);
      if (!JS::Construct(cx, ctor,
                         message.isUndefined() ? JS::HandleValueArray::empty()
                                               : JS::HandleValueArray(args),
                         &error)) {
        return false;
      }
      out.setObject(*error);
      return true;
    }
  }
  if (type == JSEXN_WASMCOMPILEERROR || type == JSEXN_WASMLINKERROR ||
      type == JSEXN_WASMRUNTIMEERROR) {
    Fatal("v8::Exception", "WebAssembly is not available in this context");
  }
  // A context made without our built-ins: a plain SpiderMonkey error.
  JS::RootedObject stack(cx);
  if (!CaptureStack(cx, 128, &stack)) return false;
  JS::RootedString file(cx, JS_GetEmptyString(cx));
  JS::RootedString text(cx, JS_GetEmptyString(cx));
  if (!message.isUndefined()) {
    text = JS::ToString(cx, message);
    if (text == nullptr) return false;
  }
  JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
  return JS::CreateError(cx, type, stack, file, 0, 0, nullptr, text, cause,
                         out);
}

JSObject* ErrorCapturedFrames(JSContext* cx, JS::HandleValue error) {
  if (!error.isObject()) return nullptr;
  JS::RootedObject obj(cx, &error.toObject());
  JS::RootedObject record(cx, RecordOfGlobal(JS::GetNonCCWObjectGlobal(obj)));
  if (record != nullptr) {
    JS::RootedObject state(cx);
    if (!GetState(cx, record, obj, &state)) {
      JS_ClearPendingException(cx);
    } else if (state != nullptr) {
      JS::Value frames = JS::GetReservedSlot(state, kFrames);
      return frames.isObject() ? &frames.toObject() : nullptr;
    }
  }
  return JS::ExceptionStackOrNull(obj);
}

}  // namespace internal
}  // namespace v8
