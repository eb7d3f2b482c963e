// vm contexts and code generation from strings.
//
// Contextified globals. A SpiderMonkey global cannot be a proxy, so a
// context whose global template has named or indexed interceptors gets an
// interceptor proxy over its real global (NewInterceptorProxy), and its
// scripts are compiled with a non-syntactic scope and run with that proxy
// as the object environment in front of the global. SpiderMonkey makes the
// innermost object of such a chain the variables object, so free names
// (`x = 1`, `typeof x`), `var` and function declarations and `delete x` all
// reach the interceptors, which fall back to the real global for built-ins.
// The global's own `globalThis` is the proxy, so `'x' in globalThis` and
// `Object.keys(globalThis)` see the interceptors too. What still lands on
// the real global (a sloppy `x = 1` to an unknown name, Global()->Set) is
// moved to the proxy by the global's addProperty hook. Modules, which run
// against the global itself, reach the interceptors through a second proxy
// that is the global's prototype.
//
// Promise hooks of a context (Context::SetPromiseHooks). SpiderMonkey has
// no creation or settlement hooks for embedders, but its Debugger has: a
// hidden Debugger in a compartment of its own watches every context
// (onNewPromise, onPromiseSettled) once some context sets hooks, and calls
// the context's init and resolve functions through Debugger.Object.call
// (debuggee code may not run from a debugger hook otherwise: the jobs the
// hooks queue wait for the next checkpoint, and an exception the watcher
// cannot report inside its hook is reported by a microtask). So init runs
// synchronously when script makes a promise, in the async context of its
// maker. The parent is not known there and is passed as undefined. before
// and after bracket each reaction job (microtask.cc): the promise of a
// then() job is the derived promise; an await job has none of its own and
// uses the promise of the async function it resumes.
//
// Code generation. The JSSecurityCallbacks hook SpiderMonkey asks before
// eval, new Function and wasm compilation checks the current context's
// flag and the isolate's callbacks.
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/ContextOptions.h>
#include <js/Debug.h>
#include <js/Principals.h>
#include <js/Promise.h>
#include <js/PropertyDescriptor.h>
#include <js/SourceText.h>
#include <js/Wrapper.h>
#include <js/friend/StackLimits.h>
#include <mozilla/Maybe.h>

#include <cstring>
#include <deque>
#include <string>

#include "api.h"
#include "jobs.h"
#include "template_records.h"

namespace v8 {
namespace internal {

namespace {

struct CodeGenCallbacks {
  explicit CodeGenCallbacks(IsolateImpl*) {}
  ModifyCodeGenerationFromStringsCallback2 modify = nullptr;
  AllowWasmCodeGenerationCallback wasm = nullptr;
};

PerIsolate<CodeGenCallbacks> g_codegen;

bool CodeGenAllowed(JSContext* cx, JS::RuntimeCode kind, JS::HandleString code) {
  if (kind == JS::RuntimeCode::JS) {
    RecordDynamicSource(IsolateImpl::FromCx(cx), cx, code);
  }
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  if (global == nullptr || JS::GetClass(global) != GlobalClass()) return true;
  ContextData* data = GetContextData(global);
  IsolateImpl* iso = data->isolate;
  CodeGenCallbacks* callbacks = g_codegen.Get(iso);
  if (kind == JS::RuntimeCode::WASM) {
    // Without a callback, wasm follows the context's switch, as in V8.
    if (callbacks->wasm == nullptr) return data->allow_codegen;
    HandleScope scope(iso->api());
    iso->EnterCallback();
    bool allowed = callbacks->wasm(iso->NewLocal<Context>(global.get()),
                                   iso->empty_string());
    if (!iso->LeaveCallback()) return false;
    return allowed;
  }
  if (data->allow_codegen) return true;
  if (callbacks->modify != nullptr) {
    HandleScope scope(iso->api());
    iso->EnterCallback();
    Local<Value> source = code != nullptr
                              ? iso->NewLocal<Value>(code.get())
                              : Local<Value>(iso->empty_string());
    ModifyCodeGenerationFromStringsResult result =
        callbacks->modify(iso->NewLocal<Context>(global.get()), source, false);
    if (!iso->LeaveCallback()) return false;
    Local<String> modified;
    if (result.codegen_allowed && result.modified_source.ToLocal(&modified)) {
      bool same = false;
      JS::RootedString other(cx, ValueOf(modified).toString());
      int32_t order = 1;
      if (code != nullptr && JS_CompareStrings(cx, code, other, &order)) {
        same = order == 0;
      }
      // SpiderMonkey compiles the string it was given; it cannot take
      // another one in its place.
      if (!same) {
        Fatal("v8::Isolate::SetModifyCodeGenerationFromStringsCallback()",
              "replacing the source of eval/Function is not supported");
      }
    }
    if (result.codegen_allowed) return true;
  }
  // SpiderMonkey throws its own EvalError when the hook says no, over any
  // exception set here, so the context's message cannot be used.
  return false;
}

const JSSecurityCallbacks kSecurityCallbacks = {CodeGenAllowed, nullptr};

}  // namespace

void InstallCodeGenChecks(JSContext* cx) {
  if (JS_GetSecurityCallbacks(cx) != &kSecurityCallbacks) {
    JS_SetSecurityCallbacks(cx, &kSecurityCallbacks);
  }
}

bool SetUpContextifiedGlobal(JSContext* cx, JS::HandleObject global,
                             ObjectTemplate* handle_record) {
  auto* tmpl = reinterpret_cast<ObjectTemplateRecord*>(
      reinterpret_cast<RecordHeader*>(handle_record));
  if (!tmpl->has_interceptors()) return true;
  JS::RootedObject proxy(cx, NewInterceptorProxy(cx, global, handle_record));
  if (proxy == nullptr) return false;
  JS::RootedValue self(cx, JS::ObjectValue(*proxy));
  if (!JS_DefineProperty(cx, global, "globalThis", self, 0)) return false;
  GetContextData(global)->vm_scope = proxy;
  // Module code cannot run in front of the proxy (modules have no
  // non-syntactic scope): a second interceptor proxy as the global's
  // prototype gives its free names the interceptors after the global's own
  // properties.
  JS::RootedObject proto(cx);
  if (!JS_GetPrototype(cx, global, &proto) || proto == nullptr) return false;
  JS::RootedObject proto_proxy(cx,
                               NewInterceptorProxy(cx, proto, handle_record));
  if (proto_proxy == nullptr) return false;
  return JS_SetPrototype(cx, global, proto_proxy);
}

JSObject* ContextifiedScope(JSObject* global) {
  if (global == nullptr || JS::GetClass(global) != GlobalClass()) {
    return nullptr;
  }
  return GetContextData(global)->vm_scope;
}

bool ContextifiedGlobalAddProperty(JSContext* cx, JS::HandleObject global,
                                   JS::HandleId id, JS::HandleValue v) {
  const JS::Value& slot = JS::GetReservedSlot(global, kGlobalContextData);
  if (slot.isUndefined()) return true;
  auto* data = static_cast<ContextData*>(slot.toPrivate());
  if (!data->vm_scope || data->vm_forwarding) return true;
  // In V8 such a write reaches the global's interceptors: take it off the
  // real global and hand it to them. SpiderMonkey allows removing the
  // property here (it does so itself when the hook fails).
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (!JS_GetOwnPropertyDescriptorById(cx, global, id, &desc)) return false;
  if (desc.isNothing() || !desc->configurable()) return true;
  JS::ObjectOpResult deleted;
  if (!JS_DeletePropertyById(cx, global, id, deleted)) return false;
  if (!deleted.ok()) return true;
  JS::RootedObject proxy(cx, data->vm_scope);
  data->vm_forwarding = true;
  bool ok;
  if (desc->isDataDescriptor() && desc->writable() && desc->enumerable()) {
    ok = JS_SetPropertyById(cx, proxy, id, v);
  } else {
    JS::Rooted<JS::PropertyDescriptor> pd(cx, *desc);
    ok = JS_DefinePropertyById(cx, proxy, id, pd);
  }
  data->vm_forwarding = false;
  return ok;
}

namespace {

void DeferHookException(IsolateImpl* iso, JS::HandleValue error,
                        JSObject* global);

// SpiderMonkey hands this an exception that escapes a Debugger hook, to
// report in the given global. The watcher's hooks throw only when the
// stack runs out before they can call the promise hooks, and reporting
// there would run script inside the hook: a microtask reports it.
struct DeferringEnvironmentPreparer : public js::ScriptEnvironmentPreparer {
  explicit DeferringEnvironmentPreparer(IsolateImpl* iso) : iso(iso) {}
  void invoke(JS::HandleObject global, Closure& closure) override {
    JSContext* cx = iso->cx();
    JSAutoRealm ar(cx, global);
    if (closure(cx)) return;
    JS::RootedValue error(cx);
    // The context the script that made the promise runs in.
    JSObject* context = iso->entered_contexts().empty()
                            ? nullptr
                            : iso->entered_contexts().back();
    if (JS_GetPendingException(cx, &error)) {
      DeferHookException(iso, error, context);
    }
    JS_ClearPendingException(cx);
  }
  IsolateImpl* iso;
};

struct AsyncHooks {
  explicit AsyncHooks(IsolateImpl* iso) : iso(iso), preparer(iso) {
    tracer = iso->AddRootTracer([this](JSTracer* trc) {
      JS::TraceEdge(trc, &watcher_global, "promise watcher");
      for (auto& [error, global] : deferred) {
        JS::TraceEdge(trc, &error, "promise hook exception");
        JS::TraceEdge(trc, &global, "promise hook global");
      }
    });
  }
  ~AsyncHooks() { iso->RemoveRootTracer(tracer); }

  IsolateImpl* iso;
  DeferringEnvironmentPreparer preparer;
  size_t tracer = 0;
  JS::Heap<JSObject*> watcher_global;
  // Exceptions of hooks that could not even be reported for want of stack,
  // with the global of their promise, for a microtask to report.
  std::deque<std::pair<JS::Heap<JS::Value>, JS::Heap<JSObject*>>> deferred;
  bool enabled = false;
  int contexts_with_hooks = 0;
};

PerIsolate<AsyncHooks> g_async_hooks;

const JSClass kWatcherGlobalClass = {
    "PromiseWatcher", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
    JS_NULL_CLASS_SPEC, JS_NULL_CLASS_EXT, JS_NULL_OBJECT_OPS};

ContextData* ContextOfObject(JSObject* obj) {
  JSObject* global = JS::GetNonCCWObjectGlobal(obj);
  if (global == nullptr || JS::GetClass(global) != GlobalClass()) {
    return nullptr;
  }
  return GetContextData(global);
}

constexpr int kReportHookException = -1;

// SpiderMonkey skips a Debugger's promise hooks without a word once the
// stack is nearly spent, so a promise made there would get no event and a
// hook that recurses would stop with no error. A hook that would run this
// close to the end reports the overflow instead, while there is room to.
constexpr size_t kPromiseHookStackReserve = 256 * 1024;

bool ScriptFacingError(JSContext* cx, JS::MutableHandleValue error);

// Runs in the promise's own realm (called through Debugger.Object.call):
// the isolate's hook for creation and settlement, then the context's; or,
// with kReportHookException, hands the listeners the exception a failed
// call of the trampoline left, as of a job's exception.
bool PromiseEventTrampoline(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < 2 || !args[0].isInt32() || !args[1].isObject()) {
    return true;
  }
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  if (args[0].toInt32() == kReportHookException) {
    JS::RootedValue error(cx, args.get(2));
    if (!ScriptFacingError(cx, &error)) return false;
    iso->ReportUncaught(error, nullptr);
    return true;
  }
  js::AutoCheckRecursionLimit recursion(cx);
  if (!recursion.checkWithExtra(cx, kPromiseHookStackReserve)) return false;
  JS::RootedObject promise(cx, &args[1].toObject());
  PromiseHookType type = args[0].toInt32() == 0 ? PromiseHookType::kInit
                                                : PromiseHookType::kResolve;
  if (HasIsolatePromiseHook(iso)) {
    RunPromiseHook(iso, type, promise, JS::UndefinedHandleValue);
  }
  RunContextPromiseHook(iso, type, promise);
  return true;
}

// An error made in the watcher's own realm (its stack ran out) reaches
// scripts as a copy made in the current realm: the watcher's objects lead
// to its Debugger.
bool ScriptFacingError(JSContext* cx, JS::MutableHandleValue error) {
  if (!error.isObject()) return JS_WrapValue(cx, error);
  JS::RootedObject original(cx, js::UncheckedUnwrap(&error.toObject()));
  if (ContextOfObject(original) != nullptr) return JS_WrapValue(cx, error);
  std::string text = "too much recursion";
  JSExnType type = JSEXN_INTERNALERR;
  {
    JSAutoRealm ar(cx, original);
    if (JSErrorReport* report = JS_ErrorFromException(cx, original)) {
      if (report->message()) text = report->message().c_str();
      type = static_cast<JSExnType>(report->exnType);
    }
    JS_ClearPendingException(cx);
  }
  JS::RootedString message(cx, JS_NewStringCopyZ(cx, text.c_str()));
  JS::RootedString file(cx, JS_GetEmptyString(cx));
  if (message == nullptr) return false;
  JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx);
  return JS::CreateError(cx, type, nullptr, file, 0, 0, nullptr, message,
                         cause, error);
}

void ReportDeferredHookExceptions(void* data) {
  IsolateImpl* iso = static_cast<IsolateImpl*>(data);
  AsyncHooks* hooks = g_async_hooks.Get(iso);
  JSContext* cx = iso->cx();
  while (!hooks->deferred.empty()) {
    JS::RootedValue error(cx, hooks->deferred.front().first);
    JS::RootedObject global(cx, hooks->deferred.front().second);
    hooks->deferred.pop_front();
    if (global == nullptr || ContextOfObject(global) == nullptr) continue;
    HandleScope scope(iso->api());
    Context::Scope context_scope(iso->NewLocal<Context>(global.get()));
    if (!ScriptFacingError(cx, &error)) {
      JS_ClearPendingException(cx);
      continue;
    }
    iso->ReportUncaught(error, nullptr);
  }
}

void DeferHookException(IsolateImpl* iso, JS::HandleValue error,
                        JSObject* global) {
  AsyncHooks* hooks = g_async_hooks.Get(iso);
  JS::Value value = error;
  if (value.isObject()) value.setObject(*js::UncheckedUnwrap(&value.toObject()));
  if (hooks->deferred.empty()) {
    iso->api()->EnqueueMicrotask(ReportDeferredHookExceptions, iso);
  }
  hooks->deferred.emplace_back(value, global);
}

// defer(error, promise): a hook's exception that could not be reported in
// the hook; the next checkpoint reports it. Runs no script.
bool DeferHookExceptionNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < 2 || !args[1].isObject()) return true;
  JSObject* global =
      JS::GetNonCCWObjectGlobal(js::UncheckedUnwrap(&args[1].toObject()));
  DeferHookException(IsolateImpl::FromCx(cx), args[0], global);
  return true;
}

constexpr char kTrampolineKey[] = "promise_hooks.trampoline";

// lookup(kind, promise): the trampoline of the promise's context, wrapped
// for the watcher, or undefined when no hook there wants the event.
bool LookupHook(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (args.length() < 2 || !args[0].isInt32() || !args[1].isObject()) {
    return true;
  }
  int kind = args[0].toInt32();
  if (kind < 0 || kind >= kPromiseHookKinds) return true;
  JSObject* promise = js::UncheckedUnwrap(&args[1].toObject());
  ContextData* data = ContextOfObject(promise);
  if (data == nullptr) return true;
  if (!data->promise_hooks[kind].get().isObject() &&
      !HasIsolatePromiseHook(data->isolate)) {
    return true;
  }
  JS::RootedObject global(cx, JS::GetNonCCWObjectGlobal(promise));
  JS::RootedValue trampoline(cx);
  auto it = data->named_values.find(kTrampolineKey);
  if (it != data->named_values.end()) {
    trampoline = it->second.get();
  } else {
    JSAutoRealm ar(cx, global);
    JSFunction* fn =
        JS_NewFunction(cx, PromiseEventTrampoline, 2, 0, "promiseHook");
    if (fn == nullptr) return false;
    trampoline.setObject(*JS_GetFunctionObject(fn));
    data->named_values[kTrampolineKey] = trampoline;
  }
  if (!JS_WrapValue(cx, &trampoline)) return false;
  args.rval().set(trampoline);
  return true;
}

// Returns watch(on): while on, every global is a debuggee and promise
// events are reported; off, the Debugger lets go of all of them, so that
// an isolate without hooks runs at full speed.
constexpr char kWatcherSource[] = R"js(
(function (lookup, defer) {
  const dbg = new Debugger();
  // Script runs only inside the Debugger's own call: anywhere else in a
  // hook it is refused.
  function fire(kind, p) {
    const hook = lookup(kind, p.unsafeDereference());
    if (hook === undefined) return;
    const trampoline = p.makeDebuggeeValue(hook);
    const c = trampoline.call(undefined, kind, p);
    if (failed(c) && failed(trampoline.call(undefined, -1, p, c.throw))) {
      const e = c.throw;
      defer(e instanceof Debugger.Object ? e.unsafeDereference() : e,
            p.unsafeDereference());
    }
  }
  function failed(c) {
    return c !== null && 'throw' in c;
  }
  return function watch(on) {
    if (on) {
      dbg.addAllGlobalsAsDebuggees();
      dbg.onNewGlobalObject = g => { dbg.addDebuggee(g); };
      dbg.onNewPromise = p => fire(0, p);
      dbg.onPromiseSettled = p => fire(3, p);
    } else {
      dbg.onNewGlobalObject = undefined;
      dbg.onNewPromise = undefined;
      dbg.onPromiseSettled = undefined;
      dbg.removeAllDebuggees();
    }
  };
}))js";

bool StartWatcher(IsolateImpl* iso, AsyncHooks* hooks) {
  JSContext* cx = iso->cx();
  JS::RootedObject global(cx);
  JS::RootedValue setup(cx);
  if (!NewDebuggerRealm(cx, &kWatcherGlobalClass, "promise-watcher",
                        kWatcherSource, &global, &setup)) {
    return false;
  }
  js::SetScriptEnvironmentPreparer(cx, &hooks->preparer);
  JSAutoRealm ar(cx, global);
  JS::RootedObject lookup(
      cx, JS_GetFunctionObject(JS_NewFunction(cx, LookupHook, 2, 0, "lookup")));
  JS::RootedObject defer(cx, JS_GetFunctionObject(JS_NewFunction(
                                 cx, DeferHookExceptionNative, 2, 0, "defer")));
  if (lookup == nullptr || defer == nullptr) return false;
  JS::RootedValueArray<2> args(cx);
  args[0].setObject(*lookup);
  args[1].setObject(*defer);
  JS::RootedValue watch(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, setup, args, &watch) ||
      !JS_DefineProperty(cx, global, "watch", watch, 0)) {
    return false;
  }
  hooks->watcher_global = global;
  return true;
}

bool SetWatching(IsolateImpl* iso, AsyncHooks* hooks, bool on) {
  JSContext* cx = iso->cx();
  if (!hooks->watcher_global && !StartWatcher(iso, hooks)) return false;
  JS::RootedObject global(cx, hooks->watcher_global);
  JSAutoRealm ar(cx, global);
  JS::RootedValue watch(cx);
  if (!JS_GetProperty(cx, global, "watch", &watch)) return false;
  JS::RootedValueArray<1> args(cx);
  args[0].setBoolean(on);
  JS::RootedValue ignored(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, watch, args, &ignored)) {
    return false;
  }
  hooks->enabled = on;
  return true;
}

bool HasHooks(const ContextData* data) {
  for (const auto& hook : data->promise_hooks) {
    if (hook.get().isObject()) return true;
  }
  return false;
}

// The promise an await job resumes for: SpiderMonkey passes none, but the
// job's reaction record holds the async function's generator, which holds
// the function's promise.
JSObject* PromiseOfAwaitJob(JSObject* job) {
  if (!js::IsFunctionObject(job) || !js::FunctionHasNativeReserved(job)) {
    return nullptr;
  }
  const JS::Value& record = js::GetFunctionNativeReserved(job, 0);
  if (!record.isObject()) return nullptr;
  JSObject* reaction = &record.toObject();
  const JSClass* clasp = JS::GetClass(reaction);
  if (std::strcmp(clasp->name, "PromiseReactionRecord") != 0) return nullptr;
  for (uint32_t i = 0; i < JSCLASS_RESERVED_SLOTS(clasp); ++i) {
    const JS::Value& v = JS::GetReservedSlot(reaction, i);
    if (!v.isObject()) continue;
    JSObject* generator = &v.toObject();
    const JSClass* gen_class = JS::GetClass(generator);
    if (std::strcmp(gen_class->name, "AsyncFunctionGenerator") != 0) continue;
    for (uint32_t j = 0; j < JSCLASS_RESERVED_SLOTS(gen_class); ++j) {
      const JS::Value& p = JS::GetReservedSlot(generator, j);
      if (!p.isObject()) continue;
      JSObject* candidate = &p.toObject();
      // Nothing here can collect, so a bare location serves as a handle.
      if (JS::IsPromiseObject(JS::HandleObject::fromMarkedLocation(&candidate))) {
        return candidate;
      }
    }
  }
  return nullptr;
}

}  // namespace

bool PromiseWatcherRunning(IsolateImpl* iso) {
  return g_async_hooks.Get(iso)->enabled;
}

void UpdatePromiseWatcher(IsolateImpl* iso) {
  AsyncHooks* state = g_async_hooks.Get(iso);
  bool wanted = state->contexts_with_hooks > 0 || HasIsolatePromiseHook(iso);
  if (wanted == state->enabled) return;
  // An await skipped from now on would hide its promise from the hooks.
  if (wanted) JS::JobQueueMayNotBeEmpty(iso->cx());
  JS::AutoSaveExceptionState saved(iso->cx());
  // Only an exhausted stack or heap makes this fail (a hook that changes
  // hooks, recursing): the script that changed them gets the exception,
  // and the next change starts over, as the watcher may be half set.
  if (!SetWatching(iso, state, wanted)) state->enabled = false;
  // The watcher hears of promises that record a stack (isolate.cc).
  JS::ContextOptionsRef(iso->cx()).setAsyncStack(state->enabled);
}

JSObject* PromiseOfJob(JSObject* job, JSObject* promise) {
  return promise != nullptr ? promise : PromiseOfAwaitJob(job);
}

void RunContextPromiseHook(IsolateImpl* iso, PromiseHookType type,
                           JS::HandleObject promise) {
  int kind = type == PromiseHookType::kBefore  ? 1
             : type == PromiseHookType::kAfter ? 2
             : type == PromiseHookType::kInit  ? 0
                                               : 3;
  ContextData* data = ContextOfObject(promise);
  if (data == nullptr || !data->promise_hooks[kind].get().isObject()) return;
  JSContext* cx = iso->cx();
  JS::RootedValue hook(cx, data->promise_hooks[kind].get());
  JS::RootedValueArray<1> args(cx);
  args[0].setObject(*promise);
  JS::RootedValue ignored(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, hook, args, &ignored)) {
    JS::ExceptionStack es(cx);
    if (JS::StealPendingExceptionStack(cx, &es)) {
      iso->ReportUncaught(es.exception(), es.stack());
    } else {
      JS_ClearPendingException(cx);
    }
  }
}

}  // namespace internal

using internal::IsolateImpl;

void Context::SetPromiseHooks(Local<Function> init_hook,
                              Local<Function> before_hook,
                              Local<Function> after_hook,
                              Local<Function> resolve_hook) {
  internal::ContextData* data =
      internal::GetContextData(internal::ObjectOf(this));
  IsolateImpl* iso = data->isolate;
  Local<Function> hooks[] = {init_hook, before_hook, after_hook, resolve_hook};
  bool had = internal::HasHooks(data);
  for (int i = 0; i < internal::kPromiseHookKinds; ++i) {
    data->promise_hooks[i] = hooks[i].IsEmpty() ? JS::UndefinedValue()
                                                : internal::ValueOf(hooks[i]);
  }
  internal::g_async_hooks.Get(iso)->contexts_with_hooks +=
      static_cast<int>(internal::HasHooks(data)) - static_cast<int>(had);
  internal::UpdatePromiseWatcher(iso);
}

void Isolate::SetModifyCodeGenerationFromStringsCallback(
    ModifyCodeGenerationFromStringsCallback2 callback) {
  IsolateImpl* iso = IsolateImpl::From(this);
  internal::g_codegen.Get(iso)->modify = callback;
  internal::InstallCodeGenChecks(iso->cx());
}

void Isolate::SetAllowWasmCodeGenerationCallback(
    AllowWasmCodeGenerationCallback callback) {
  IsolateImpl* iso = IsolateImpl::From(this);
  internal::g_codegen.Get(iso)->wasm = callback;
  internal::InstallCodeGenChecks(iso->cx());
}

}  // namespace v8
