// Where suspended async functions wait. SpiderMonkey keeps no stack per
// promise while async stack capture is off, but its Debugger reaches the
// frame of an async function (or generator) suspended at an await through
// the reactions of the promise it awaits, and that frame knows its offset.
// The Debugger here has no debuggees, so no script runs slower for it; it
// lives in a hidden global of its own compartment, like the promise
// watcher's.
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Debug.h>
#include <js/SourceText.h>
#include <js/Wrapper.h>

#include <cstring>

#include "errors.h"
#include "jobs.h"

namespace v8 {
namespace internal {

namespace {

const JSClass kAwaitSitesGlobalClass = {
    "AwaitSites", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
    JS_NULL_CLASS_SPEC, JS_NULL_CLASS_EXT, JS_NULL_OBJECT_OPS};

// locate([global, function, promise, ...]): for each triple, the line,
// column (1-based, 0 when unknown) and source id of where `function`'s
// suspended frame awaits `promise`.
constexpr char kAwaitSitesSource[] = R"js(
(function () {
  const dbg = new Debugger();
  return function locate(list) {
    const out = [];
    for (let i = 0; i + 2 < list.length; i += 3) {
      let line = 0, column = 0, source = 0;
      const global = dbg.makeGlobalObjectReference(list[i]);
      const reactions = global.makeDebuggeeValue(list[i + 2]).getPromiseReactions();
      for (const r of reactions) {
        if (r instanceof Debugger.Frame && r.callee &&
            r.callee.unsafeDereference() === list[i + 1]) {
          const where = r.script.getOffsetLocation(r.offset);
          line = where.lineNumber;
          column = where.columnNumber + 1;
          source = r.script.source.id;
          break;
        }
      }
      out.push(line, column, source);
    }
    return out;
  };
}))js";

struct AwaitSites {
  explicit AwaitSites(IsolateImpl* iso) : iso(iso) {
    tracer = iso->AddRootTracer([this](JSTracer* trc) {
      JS::TraceEdge(trc, &global, "await sites global");
      JS::TraceEdge(trc, &locate, "await sites locate");
    });
  }
  ~AwaitSites() { iso->RemoveRootTracer(tracer); }
  IsolateImpl* iso;
  JS::Heap<JSObject*> global;
  JS::Heap<JSObject*> locate;
  bool failed = false;
  size_t tracer = 0;
};

PerIsolate<AwaitSites> g_await_sites;

bool StartAgent(JSContext* cx, AwaitSites* sites) {
  JS::RootedObject global(cx);
  JS::RootedValue setup(cx);
  if (!NewDebuggerRealm(cx, &kAwaitSitesGlobalClass, "await-sites",
                        kAwaitSitesSource, &global, &setup)) {
    return false;
  }
  JSAutoRealm ar(cx, global);
  JS::RootedValue locate(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, setup,
                JS::HandleValueArray::empty(), &locate) ||
      !locate.isObject()) {
    return false;
  }
  sites->global = global;
  sites->locate = &locate.toObject();
  return true;
}

}  // namespace

bool LocateAwaits(JSContext* cx, JS::HandleValueVector triples,
                  JS::MutableHandleValueVector out) {
  out.clear();
  size_t count = triples.length() / 3;
  if (count == 0) return true;
  AwaitSites* sites = g_await_sites.Get(IsolateImpl::FromCx(cx));
  // A capture made while an exception is on its way (a message being made
  // for it) must leave it alone: no script runs then.
  if (sites->failed || JS_IsExceptionPending(cx)) return true;
  JS::RootedValue result(cx);
  {
    if (sites->global == nullptr) {
      bool started = StartAgent(cx, sites);
      if (!started) {
        // Positions are a nicety of stack traces: without the agent they
        // are left out rather than failing the capture.
        if (!JS_IsExceptionPending(cx)) return false;
        JS_ClearPendingException(cx);
        sites->failed = true;
        return true;
      }
    }
    JS::RootedObject global(cx, sites->global);
    JSAutoRealm ar(cx, global);
    JS::RootedObject list(cx, JS::NewArrayObject(cx, triples.length()));
    if (list == nullptr) return false;
    JS::RootedValue v(cx);
    for (size_t i = 0; i < triples.length(); ++i) {
      v = triples[i];
      if (!JS_WrapValue(cx, &v) || !JS_SetElement(cx, list, i, v)) {
        return false;
      }
    }
    JS::RootedValueArray<1> args(cx);
    args[0].setObject(*list);
    JS::RootedValue locate(cx, JS::ObjectValue(*sites->locate));
    if (!JS::Call(cx, JS::UndefinedHandleValue, locate, args, &result)) {
      if (!JS_IsExceptionPending(cx)) return false;
      JS_ClearPendingException(cx);
      return true;
    }
    if (!result.isObject()) return true;
    JS::RootedObject numbers(cx, &result.toObject());
    if (!out.reserve(3 * count)) return false;
    for (size_t i = 0; i < 3 * count; ++i) {
      if (!JS_GetElement(cx, numbers, i, &v)) return false;
      double d = v.isNumber() ? v.toNumber() : 0;
      out.infallibleAppend(
          JS::Int32Value(d >= 0 && d <= INT32_MAX ? static_cast<int32_t>(d)
                                                  : 0));
    }
  }
  return true;
}

}  // namespace internal
}  // namespace v8
