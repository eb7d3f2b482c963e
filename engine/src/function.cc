// Native functions: the trampoline from scripts into FunctionCallbacks,
// callback return values, and v8::Function.
#include <js/ScriptPrivate.h>

#include <dlfcn.h>
#include <unwind.h>

#include <cstring>

#include "errors.h"
#include "template_records.h"

namespace v8 {
namespace internal {

namespace {

using Info = FunctionCallbackInfo<Value>;

// The callee, receiver and arguments of an embedder call, rooted. They sit
// in handle slots of the caller's innermost scope, dropped again when the
// call returns: cheaper than Rooted values and a rooted array, and they do
// not outlive the call in the caller's scope.
class CallArguments {
 public:
  V8_INLINE CallArguments(IsolateImpl* iso, JSContext* cx, const JS::Value& fun,
                          Local<Value> recv, int argc, Local<Value>* argv)
      : arena_(iso->arena()),
        mark_{arena_.next, arena_.limit},
        argc_(argc < 0 ? 0 : argc) {
    JS::Value* out;
    if (V8_LIKELY(static_cast<size_t>(argc_) + 2 <= HandleArena::kBlockSize)) {
      out = reinterpret_cast<JS::Value*>(arena_.Reserve(argc_ + 2));
    } else {
      out = reinterpret_cast<JS::Value*>(arena_.Reserve(2));
      large_.emplace(cx);
      if (!large_->resize(argc_)) Fatal("v8::Function::Call()", "out of memory");
    }
    out[0] = fun;
    out[1] = recv.IsEmpty() ? JS::UndefinedValue() : ValueOf(recv);
    JS::Value* values = large_.isSome() ? large_->begin() : out + 2;
    for (int i = 0; i < argc_; ++i) {
      values[i] = argv[i].IsEmpty() ? JS::UndefinedValue() : ValueOf(argv[i]);
    }
    callee_ = out;
    values_ = values;
  }
  V8_INLINE ~CallArguments() { arena_.CloseTo(mark_); }
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;

  JS::HandleValue callee() const {
    return JS::HandleValue::fromMarkedLocation(callee_);
  }
  JS::HandleValue receiver() const {
    return JS::HandleValue::fromMarkedLocation(callee_ + 1);
  }
  JS::HandleValueArray get() const {
    return JS::HandleValueArray::fromMarkedLocation(argc_, values_);
  }

 private:
  HandleArena& arena_;
  HandleArena::Mark mark_;
  int argc_;
  JS::Value* callee_ = nullptr;
  JS::Value* values_ = nullptr;
  mozilla::Maybe<JS::RootedValueVector> large_;
};

// Whether `obj` was made from the instance template of `tmpl` itself, the
// usual receiver of a method, tested without a call.
V8_INLINE bool IsOwnInstance(FunctionTemplateRecord* tmpl, JSObject* obj) {
  ObjectTemplateRecord* instance = tmpl->instance_template;
  // Only instance classes are ever stored there, so slot 0 is a record.
  return instance != nullptr && instance->instance_class != nullptr &&
         JS::GetClass(obj) == instance->instance_class &&
         JS::GetReservedSlot(obj, kInstanceTemplateSlot).toPrivate() ==
             static_cast<RecordHeader*>(instance);
}

bool ReceiverMatches(FunctionTemplateRecord* record, JSObject* receiver) {
  if (record->signature != nullptr &&
      !IsOwnInstance(record->signature, receiver) &&
      !IsTemplateInstance(record->signature, receiver)) {
    return false;
  }
  if (!record->accept_any_receiver && !IsTemplateInstance(record, receiver)) {
    return false;
  }
  return true;
}

// A callback that gave up through NativeCallbackAbort has had its frames
// unwound; what it asked to throw is thrown as if the callback had thrown it
// last.
V8_NOINLINE void ThrowAborted(IsolateImpl* iso,
                              const NativeCallbackAbort& abort) {
  HandleScope scope(iso->api());
  iso->api()->ThrowException(abort.MakeException(iso->api()));
}

// Runs `callback` over `implicit` (this, holder, data already set) and the
// call's arguments; leaves the result in implicit[kReturnValueIndex]. The
// caller has opened the callback's handle scope.
V8_INLINE bool RunCallback(IsolateImpl* iso, FunctionCallback callback,
                           JS::Value* implicit, const JS::CallArgs& args,
                           bool receiver_pending) {
  bool construct = args.isConstructing();
  if (construct) implicit[Info::kNewTargetIndex] = args.newTarget();
  Info info(reinterpret_cast<Slot*>(implicit),
            reinterpret_cast<Slot*>(args.array()),
            static_cast<int>(args.length()), iso->api(), construct,
            receiver_pending);
  iso->EnterCallback();
  try {
    callback(info);
  } catch (const NativeCallbackAbort& abort) {
    ThrowAborted(iso, abort);
  }
  return iso->LeaveCallback();
}

// The implicit values live in the callback's handle scope, so they are
// rooted like any Local and cost a pointer bump.
V8_INLINE JS::Value* ReserveImplicit(IsolateImpl* iso) {
  auto* implicit = reinterpret_cast<JS::Value*>(
      iso->arena().Reserve(Info::kArgsLength));
  for (int i = 0; i < Info::kArgsLength; ++i) {
    implicit[i] = JS::UndefinedValue();
  }
  return implicit;
}

}  // namespace

bool g_direct_function_slots = false;

namespace {

JSFunction* NewReservedFunction(JSContext* cx, JSNative native, unsigned nargs,
                                unsigned flags, JS::HandleId name) {
  return name.isVoid()
             ? js::NewFunctionWithReserved(cx, native, nargs, flags, nullptr)
             : js::NewFunctionByIdWithReserved(cx, native, nargs, flags, name);
}

bool ProbeNative(JSContext*, unsigned, JS::Value*) { return false; }

}  // namespace

bool DirectFunctionSlots(JSContext* cx) {
  // Settled once, on a function made for the purpose: every native function
  // of the process has the same layout.
  static const bool direct = [cx] {
    JSFunction* fun =
        NewReservedFunction(cx, ProbeNative, 0, 0, JS::VoidHandlePropertyKey);
    if (fun == nullptr) Fatal("v8::Function", "out of memory");
    JS::RootedObject fn(cx, JS_GetFunctionObject(fun));
    auto* shadow = reinterpret_cast<JS::shadow::Object*>(fn.get());
    if (shadow->numFixedSlots() < kFirstExtendedFixedSlot + 2) return false;
    static int markers[2];
    for (size_t i = 0; i < 2; ++i) {
      js::SetFunctionNativeReserved(fn, i, JS::PrivateValue(&markers[i]));
    }
    bool same = true;
    for (size_t i = 0; i < 2; ++i) {
      const JS::Value& slot = shadow->fixedSlots()[kFirstExtendedFixedSlot + i];
      same = same &&
             slot.asRawBits() == JS::PrivateValue(&markers[i]).asRawBits();
    }
    g_direct_function_slots = same;
    return same;
  }();
  return direct;
}

JSObject* NewNativeFunction(JSContext* cx, JSNative native, unsigned nargs,
                            unsigned flags, JS::HandleId name,
                            const JS::Value& slot0, const JS::Value& slot1) {
  DirectFunctionSlots(cx);
  JSFunction* fun = NewReservedFunction(cx, native, nargs, flags, name);
  if (fun == nullptr) return nullptr;
  JSObject* fn = JS_GetFunctionObject(fun);
  js::SetFunctionNativeReserved(fn, 0, slot0);
  js::SetFunctionNativeReserved(fn, 1, slot1);
  return fn;
}

bool ThrowIllegalInvocation(JSContext* cx) {
  return ThrowTypeError(cx, "Illegal invocation");
}

bool FunctionTrampoline(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject* callee = &args.callee();
  auto* record = static_cast<FunctionTemplateRecord*>(
      static_cast<RecordHeader*>(FunctionSlot(callee, 0).toPrivate()));
  IsolateImpl* iso = record->isolate;
  CallbackHandleScope scope(iso);
  JS::Value* implicit = ReserveImplicit(iso);
  implicit[Info::kDataIndex] = FunctionSlot(callee, 1);

  bool checks_receiver =
      record->signature != nullptr || !record->accept_any_receiver;
  bool receiver_pending = false;
  if (args.isConstructing()) {
    JS::RootedObject instance(cx);
    if (!NewTemplateInstance(cx, InstanceTemplateOf(record), &args, nullptr,
                             &instance)) {
      return false;
    }
    implicit[Info::kThisIndex].setObject(*instance);
  } else if (args.thisv().isObject()) {
    implicit[Info::kThisIndex] = args.thisv();
  } else if (args.thisv().isNullOrUndefined() && !checks_receiver) {
    // Sloppy-mode receiver: the global, found when the callback asks.
    receiver_pending = true;
  } else {
    JS::RootedObject receiver(cx);
    if (!args.computeThis(cx, &receiver)) return false;
    implicit[Info::kThisIndex].setObject(*receiver);
  }
  if (V8_UNLIKELY(checks_receiver) && !args.isConstructing() &&
      !ReceiverMatches(record, &implicit[Info::kThisIndex].toObject())) {
    return ThrowIllegalInvocation(cx);
  }
  implicit[Info::kHolderIndex] = implicit[Info::kThisIndex];

  if (record->callback != nullptr &&
      !RunCallback(iso, record->callback, implicit, args, receiver_pending)) {
    return false;
  }
  const JS::Value& result = implicit[Info::kReturnValueIndex];
  if (args.isConstructing() && !result.isObject()) {
    args.rval().set(implicit[Info::kThisIndex]);
  } else {
    args.rval().set(result);
  }
  return true;
}

// The common call: not a construct call, with an object receiver when the
// template checks receivers, run with only the steps such a call needs.
// Every call from a script into the runtime comes through here; anything
// else takes FunctionTrampoline.
// The callback's handles go into the current scope, which is reset
// afterwards, rather than into one of its own: a scope of its own differs
// only by its level, which matters only when no scope is open or the
// innermost one is sealed, and those calls (and those that would need a new
// block) take the full path.
template <bool kDirectSlots, bool kChecksReceiver>
bool FastFunctionTrampoline(JSContext* cx, unsigned argc, JS::Value* vp) {
  // A construct call's receiver is a magic value: neither an object nor
  // null or undefined.
  const JS::Value thisv = vp[1];
  bool receiver_pending = false;
  if (V8_UNLIKELY(!thisv.isObject())) {
    if (kChecksReceiver || !thisv.isNullOrUndefined()) {
      return FunctionTrampoline(cx, argc, vp);
    }
    receiver_pending = true;
  }
  JSObject* callee = &vp[0].toObject();
  auto* record =
      static_cast<FunctionTemplateRecord*>(static_cast<RecordHeader*>(
          FunctionSlotOf<kDirectSlots>(callee, 0).toPrivate()));
  // A receiver the template rejects gets its error from the full path.
  if (kChecksReceiver &&
      V8_UNLIKELY(!ReceiverMatches(record, &thisv.toObject()))) {
    return FunctionTrampoline(cx, argc, vp);
  }
  IsolateImpl* iso = record->isolate;
  HandleArena& arena = iso->arena();
  Slot* const mark_next = arena.next;
  Slot* const mark_limit = arena.limit;
  if (V8_UNLIKELY(!arena.HasRoomInOpenScope(Info::kArgsLength))) {
    return FunctionTrampoline(cx, argc, vp);
  }
  arena.next = mark_next + Info::kArgsLength;
  // The implicit values are the first slots of the call's handles, rooted
  // like any Local. A sloppy-mode receiver (undefined or null) stands in
  // until the callback asks for the global.
  auto* implicit = reinterpret_cast<JS::Value*>(mark_next);
  implicit[Info::kThisIndex] = thisv;
  implicit[Info::kHolderIndex] = thisv;
  implicit[Info::kNewTargetIndex].setUndefined();
  implicit[Info::kDataIndex] = FunctionSlotOf<kDirectSlots>(callee, 1);
  implicit[Info::kReturnValueIndex].setUndefined();
  implicit[Info::kReturnValueDefaultValueIndex].setUndefined();
  Info info(mark_next, reinterpret_cast<Slot*>(vp + 2), static_cast<int>(argc),
            iso->api(), false, receiver_pending);
  iso->EnterCallback();
  try {
    record->callback(info);
  } catch (const NativeCallbackAbort& abort) {
    ThrowAborted(iso, abort);
  }
  bool ok = iso->LeaveCallback();
  vp[0] = implicit[Info::kReturnValueIndex];
  arena.CloseTo({mark_next, mark_limit});
  return ok;
}

JSNative TrampolineFor(JSContext* cx, const FunctionTemplateRecord* record) {
  if (record->callback == nullptr) return FunctionTrampoline;
  bool checks = record->signature != nullptr || !record->accept_any_receiver;
  if (DirectFunctionSlots(cx)) {
    return checks ? FastFunctionTrampoline<true, true>
                  : FastFunctionTrampoline<true, false>;
  }
  return checks ? FastFunctionTrampoline<false, true>
                : FastFunctionTrampoline<false, false>;
}

bool InvokeFunctionCallback(JSContext* cx, IsolateImpl* iso,
                            FunctionCallback callback, const JS::Value& data,
                            const JS::CallArgs& args, JS::HandleObject this_obj,
                            JS::HandleObject holder) {
  CallbackHandleScope scope(iso);
  JS::Value* implicit = ReserveImplicit(iso);
  implicit[Info::kDataIndex] = data;
  implicit[Info::kThisIndex].setObject(*this_obj);
  implicit[Info::kHolderIndex].setObject(*holder);
  if (!RunCallback(iso, callback, implicit, args, false)) return false;
  const JS::Value& result = implicit[Info::kReturnValueIndex];
  if (args.isConstructing() && !result.isObject()) {
    args.rval().setObject(*this_obj);
  } else {
    args.rval().set(result);
  }
  return true;
}

// The scripts script.cc compiles carry their UnboundScript record as the
// script's private value, and that record knows the id.
int ScriptIdOf(JSScript* script) {
  JS::Value priv = JS::GetScriptPrivate(script);
  if (!priv.isObject() ||
      std::strcmp(JS::GetClass(&priv.toObject())->name, "UnboundScript") != 0) {
    return 0;
  }
  IsolateImpl* iso = CurrentIsolate();
  HandleScope scope(iso->api());
  return iso->NewLocal<UnboundScript>(priv)->GetId();
}

}  // namespace internal

// ---------------------------------------------------------------------------
// NativeCallbackAbort

NativeCallbackAbort::~NativeCallbackAbort() = default;

namespace {

struct UnwindWalk {
  const void* own_base;
  bool reached_entry = false;
  int frames = 0;
};

// The functions that call a template's callback inside a try block.
bool IsCatchingEntry(uintptr_t start) {
  using internal::FastFunctionTrampoline;
  static const uintptr_t entries[] = {
      reinterpret_cast<uintptr_t>(&internal::FunctionTrampoline),
      reinterpret_cast<uintptr_t>(&internal::InvokeFunctionCallback),
      reinterpret_cast<uintptr_t>(&FastFunctionTrampoline<true, true>),
      reinterpret_cast<uintptr_t>(&FastFunctionTrampoline<true, false>),
      reinterpret_cast<uintptr_t>(&FastFunctionTrampoline<false, true>),
      reinterpret_cast<uintptr_t>(&FastFunctionTrampoline<false, false>),
  };
  for (uintptr_t entry : entries) {
    if (entry == start) return true;
  }
  return false;
}

_Unwind_Reason_Code VisitFrame(_Unwind_Context* context, void* data) {
  auto* walk = static_cast<UnwindWalk*>(data);
  uintptr_t ip = _Unwind_GetIP(context);
  if (ip == 0) return _URC_END_OF_STACK;
  if (IsCatchingEntry(_Unwind_GetRegionStart(context))) {
    walk->reached_entry = true;
    return _URC_END_OF_STACK;
  }
  // A frame of the engine or of any other library may hold state that
  // unwinding would not put right.
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(ip - 1), &info) == 0 ||
      info.dli_fbase != walk->own_base || ++walk->frames > 512) {
    return _URC_END_OF_STACK;
  }
  return _URC_NO_REASON;
}

}  // namespace

bool NativeCallbackAbort::CanUnwind() {
  Isolate* isolate = Isolate::TryGetCurrent();
  if (isolate == nullptr ||
      internal::IsolateImpl::From(isolate)->callback_depth() == 0) {
    return false;
  }
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&VisitFrame), &self) == 0) return false;
  UnwindWalk walk{self.dli_fbase};
  _Unwind_Backtrace(VisitFrame, &walk);
  return walk.reached_entry;
}

using internal::IsolateImpl;
using internal::Slot;
using internal::ValueAt;

// ---------------------------------------------------------------------------
// ReturnValue

namespace api_internal {

void SetReturnBoolean(Slot* slot, bool value) {
  ValueAt(slot) = JS::BooleanValue(value);
}
void SetReturnNumber(Slot* slot, double value) {
  ValueAt(slot) = JS::NumberValue(value);
}
void SetReturnInt32(Slot* slot, int32_t value) {
  ValueAt(slot) = JS::Int32Value(value);
}
void SetReturnUint32(Slot* slot, uint32_t value) {
  ValueAt(slot) = JS::NumberValue(value);
}
void SetReturnNull(Slot* slot) { ValueAt(slot) = JS::NullValue(); }
void SetReturnUndefined(Slot* slot) { ValueAt(slot) = JS::UndefinedValue(); }
void SetReturnEmptyString(Slot* slot) {
  ValueAt(slot) = ValueAt(internal::CurrentIsolate()->empty_string().slot());
}

void ResolveGlobalReceiver(Slot* implicit_args, const Slot* values) {
  using Info = FunctionCallbackInfo<Value>;
  // The callee precedes the receiver, which precedes the arguments.
  JSObject* callee = &ValueAt(values - 2).toObject();
  JS::Value global = JS::ObjectValue(*JS::GetNonCCWObjectGlobal(callee));
  ValueAt(implicit_args + Info::kThisIndex) = global;
  ValueAt(implicit_args + Info::kHolderIndex) = global;
}

Slot* GetReturnValue(Isolate* isolate, Slot* slot) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  const JS::Value& v = ValueAt(slot);
  // An interceptor's slot holds a marker until the callback sets a result.
  if (v.isMagic()) return iso->undefined().slot();
  return iso->NewHandle(v);
}

}  // namespace api_internal

// ---------------------------------------------------------------------------
// Function

const int Function::kLineOffsetNotFound = -1;

MaybeLocal<Function> Function::New(Local<Context> context,
                                   FunctionCallback callback, Local<Value> data,
                                   int length, ConstructorBehavior behavior,
                                   SideEffectType) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  internal::FunctionTemplateRecord* record =
      internal::TemplateState::Get(iso)->CallbackRecord(callback, behavior);
  unsigned flags =
      behavior == ConstructorBehavior::kAllow ? JSFUN_CONSTRUCTOR : 0;
  JS::RootedObject fn(
      cx, internal::NewNativeFunction(
              cx, internal::TrampolineFor(cx, record),
              length < 0 ? 0 : static_cast<unsigned>(length), flags,
              JS::VoidHandlePropertyKey,
              JS::PrivateValue(static_cast<internal::RecordHeader*>(record)),
              data.IsEmpty() ? JS::UndefinedValue() : internal::ValueOf(data)));
  if (fn == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Function>();
  }
  if (behavior == ConstructorBehavior::kAllow) {
    // Constructed instances inherit from fn.prototype, as with V8.
    JS::RootedObject proto(cx, JS_NewPlainObject(cx));
    if (proto == nullptr ||
        !JS_DefineProperty(cx, proto, "constructor", fn, 0) ||
        !JS_DefineProperty(cx, fn, "prototype", proto, JSPROP_PERMANENT)) {
      iso->ReportFailure();
      return MaybeLocal<Function>();
    }
  }
  return iso->NewLocal<Function>(fn.get());
}

MaybeLocal<Object> Function::NewInstance(Local<Context> context, int argc,
                                         Local<Value> argv[]) const {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  internal::CallDepthScope depth(iso, context);
  if (!JS::IsConstructor(internal::ObjectOf(this))) {
    internal::ThrowTypeError(cx, "Function is not a constructor");
    iso->ReportFailure();
    return MaybeLocal<Object>();
  }
  JS::RootedObject result(cx);
  bool ok;
  {
    internal::CallArguments args(iso, cx, internal::ValueOf(this), Local<Value>(),
                                 argc, argv);
    ok = JS::Construct(cx, args.callee(), args.get(), &result);
  }
  if (!ok) {
    iso->ReportFailure();
    return MaybeLocal<Object>();
  }
  return iso->NewLocal<Object>(result.get());
}

MaybeLocal<Object> Function::NewInstanceWithSideEffectType(
    Local<Context> context, int argc, Local<Value> argv[],
    SideEffectType) const {
  return NewInstance(context, argc, argv);
}

MaybeLocal<Value> Function::Call(Local<Context> context, Local<Value> recv,
                                 int argc, Local<Value> argv[]) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  internal::CallDepthScope depth(iso, context);
  // The result goes straight into the handle the caller gets, made before
  // the call's own slots so that it outlives them.
  internal::Slot* result = iso->NewHandle(JS::UndefinedValue());
  bool ok;
  {
    internal::CallArguments args(iso, cx, internal::ValueOf(this), recv, argc,
                                 argv);
    ok = JS::Call(cx, args.receiver(), args.callee(), args.get(),
                  JS::MutableHandleValue::fromMarkedLocation(
                      &internal::ValueAt(result)));
  }
  if (!ok) {
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  return Local<Value>::FromSlot(result);
}

namespace {

// The function behind `self`, or null for other callables (proxies,
// callable instances).
JSFunction* FunctionOf(const Function* self) {
  JSObject* obj = internal::ObjectOf(self);
  return js::IsFunctionObject(obj) ? JS_GetObjectFunction(obj) : nullptr;
}

Local<Value> StringOrEmpty(IsolateImpl* iso, JSString* str) {
  if (str == nullptr) return iso->empty_string();
  return iso->NewLocal<Value>(str);
}

}  // namespace

void Function::SetName(Local<String> name) {
  JSContext* cx = internal::CurrentCxInRealm("v8::Function::SetName()");
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JS::RootedObject fn(cx, internal::ObjectOf(this));
  JS::RootedValue value(cx, internal::ValueOf(name));
  // "name" is configurable on every function; stack frames keep the
  // compiled name, which SpiderMonkey cannot change.
  if (!JS_DefineProperty(cx, fn, "name", value, JSPROP_READONLY)) {
    iso->ReportFailure();
  }
}

Local<Value> Function::GetName() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject fn(cx, internal::ObjectOf(this));
  JSAutoRealm ar(cx, fn);
  // An own string "name" (as SetName leaves it) wins over the compiled one.
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (JS_GetOwnPropertyDescriptor(cx, fn, "name", &desc)) {
    if (desc.isSome() && desc->hasValue() && desc->value().isString()) {
      return iso->NewLocal<Value>(desc->value());
    }
  } else {
    JS_ClearPendingException(cx);
  }
  JSFunction* fun = FunctionOf(this);
  return StringOrEmpty(iso, fun != nullptr ? JS_GetFunctionId(fun) : nullptr);
}

Local<Value> Function::GetInferredName() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSFunction* fun = FunctionOf(this);
  if (fun == nullptr || JS_GetFunctionId(fun) != nullptr) {
    return iso->empty_string();
  }
  return StringOrEmpty(iso, JS_GetFunctionDisplayId(fun));
}

Local<Value> Function::GetDebugName() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  Local<Value> name = GetName();
  if (internal::ValueOf(name).isString() &&
      JS_GetStringLength(internal::ValueOf(name).toString()) != 0) {
    return name;
  }
  JSFunction* fun = FunctionOf(this);
  return StringOrEmpty(iso,
                       fun != nullptr ? JS_GetFunctionDisplayId(fun) : nullptr);
}

namespace {

// The script of a scripted function, or null (natives, bound functions).
JSScript* ScriptOfFunction(JSContext* cx, JS::HandleObject fn) {
  if (!js::IsFunctionObject(fn)) return nullptr;
  JS::RootedFunction fun(cx, JS_GetObjectFunction(fn));
  if (JS_IsFunctionBound(fun)) return nullptr;
  JSAutoRealm ar(cx, fn);
  // Null for natives; compiles lazily parsed functions.
  JSScript* script = JS_GetFunctionScript(cx, fun);
  if (script == nullptr) JS_ClearPendingException(cx);
  return script;
}

}  // namespace

int Function::GetScriptLineNumber() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject fn(cx, internal::ObjectOf(this));
  JSScript* script = ScriptOfFunction(cx, fn);
  if (script == nullptr) return kLineOffsetNotFound;
  return static_cast<int>(JS_GetScriptBaseLineNumber(cx, script)) - 1;
}

int Function::GetScriptColumnNumber() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject fn(cx, internal::ObjectOf(this));
  JSScript* script = ScriptOfFunction(cx, fn);
  if (script == nullptr) return kLineOffsetNotFound;
  // SpiderMonkey's API knows a function's line but not its column: find
  // the function's own source text in its line of the recorded source.
  JSAutoRealm ar(cx, fn);
  const char* filename = JS_GetScriptFilename(script);
  std::u16string line;
  if (filename == nullptr ||
      !internal::GetScriptSourceLine(
          iso, filename, JS_GetScriptBaseLineNumber(cx, script), &line)) {
    return kLineOffsetNotFound;
  }
  JS::RootedFunction fun(cx, JS_GetObjectFunction(fn));
  JS::RootedString text(cx, JS_DecompileFunction(cx, fun));
  if (text == nullptr) {
    JS_ClearPendingException(cx);
    return kLineOffsetNotFound;
  }
  JS::UniqueTwoByteChars chars(JS_CopyStringCharsZ(cx, text));
  if (!chars) {
    JS_ClearPendingException(cx);
    return kLineOffsetNotFound;
  }
  std::u16string source(chars.get(), JS_GetStringLength(text));
  std::u16string first_line = source.substr(0, source.find(u'\n'));
  size_t start = line.find(first_line);
  if (first_line.empty() || start == std::u16string::npos) {
    return kLineOffsetNotFound;
  }
  // V8 places a function at its parameter list.
  size_t params = first_line.find(u'(');
  size_t body = first_line.find_first_of(u"{=");
  if (params != std::u16string::npos && params < body) start += params;
  return static_cast<int>(start);
}

int Function::ScriptId() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject fn(cx, internal::ObjectOf(this));
  JSScript* script = ScriptOfFunction(cx, fn);
  // V8's kNoScriptId.
  if (script == nullptr) return 0;
  return internal::ScriptIdOf(script);
}

ScriptOrigin Function::GetScriptOrigin() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject fn(cx, internal::ObjectOf(this));
  JSScript* script = ScriptOfFunction(cx, fn);
  JS::Value priv =
      script == nullptr ? JS::UndefinedValue() : JS::GetScriptPrivate(script);
  if (!priv.isObject() ||
      std::strcmp(JS::GetClass(&priv.toObject())->name, "UnboundScript") != 0) {
    return ScriptOrigin(iso->api(), iso->undefined());
  }
  Local<UnboundScript> unbound = iso->NewLocal<UnboundScript>(priv);
  return ScriptOrigin(iso->api(), unbound->GetScriptName(), 0, 0, false,
                      unbound->GetId(), unbound->GetSourceMappingURL());
}

Local<Value> Function::GetBoundFunction() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSFunction* fun = FunctionOf(this);
  if (fun == nullptr || !JS_IsFunctionBound(fun)) return iso->undefined();
  return iso->NewLocal<Value>(JS_GetBoundFunctionTarget(fun));
}

MaybeLocal<String> Function::FunctionProtoToString(Local<Context> context) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  JS::RootedObject obj(cx, internal::ObjectOf(this));
  JS::RootedString str(cx);
  if (js::IsFunctionObject(obj)) {
    JS::RootedFunction fun(cx, JS_GetObjectFunction(obj));
    str = JS_DecompileFunction(cx, fun);
  } else {
    str = JS_NewStringCopyZ(cx, "function () { [native code] }");
  }
  if (str == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<String>();
  }
  return iso->NewLocal<String>(str.get());
}

}  // namespace v8
