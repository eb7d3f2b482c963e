// Receivers, callees and construct calls of stack frames.
//
// SpiderMonkey's saved frames record where each frame was, not what it was
// called on. Only the Debugger sees a live frame's `this`, callee and
// whether it constructs, and asking it is dear: the realm becomes a
// debuggee until the next microtask checkpoint, which throws away its
// compiled code (about half a millisecond), and the frames read become
// observable. So what a
// frame's text needs (the receiver's type name, the method name, whether it
// constructs or runs at top level) is kept per SavedFrame: SpiderMonkey
// hands out one SavedFrame object per position and chain of callers, so a
// stack captured again from the same place is found in the table and the
// Debugger is asked only about frames it has not seen. Receivers and
// callees themselves (CallSite getThis/getFunction) are read at every
// capture made while a script-level Error.prepareStackTrace is installed,
// the only time a script can reach them. Walks are rationed (below).
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Debug.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>
#include <js/WeakMap.h>
#include <js/Wrapper.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "errors.h"
#include "jobs.h"

namespace v8 {
namespace internal {

namespace {

// Runs in a hidden global of its own compartment. walk(global, max,
// values) lists the frames of `global`'s realm from the newest, five
// entries each: source id, line, callee, receiver and flags (construct
// call, module code, arrow function, not a function's code and, when
// `values`, strict code).
constexpr char kWalkerSource[] = R"js(
(function () {
  const dbg = new Debugger();
  const strictness = new WeakMap();
  // Whether the frame's code is strict: a function made there and called
  // plainly sees `this` undefined. There is no other way to tell a sloppy
  // method from a strict one; asked once per script.
  function isStrict(frame) {
    const script = frame.script;
    let strict = strictness.get(script);
    if (strict === undefined) {
      try {
        const c = frame.eval('(function () { return this; })()');
        strict = c !== null && 'return' in c && c.return === undefined;
      } catch {
        strict = true;  // when in doubt, nothing is shown
      }
      strictness.set(script, strict);
    }
    return strict;
  }
  function plain(v) {
    if (v instanceof Debugger.Object) return v.unsafeDereference();
    // Optimized out or otherwise unavailable.
    if (v !== null && typeof v === 'object') return undefined;
    return v;
  }
  function walk(global, max, values) {
    // Kept a debuggee until release(): walks in a row pay for it once.
    if (!dbg.hasDebuggee(global)) dbg.addDebuggee(global);
    const out = [];
    {
      let f = dbg.getNewestFrame();
      for (let n = 0; f !== null && n < max; f = f.older, n++) {
        // A frame that cannot be read is left out; pairing skips it.
        try {
          const script = f.script;
          if (script === null) continue;
          let flags = 0;
          const callee = f.callee;
          if (f.type !== 'call') flags |= 8;
          if (f.constructing) flags |= 1;
          if (callee !== null && callee.isArrowFunction) flags |= 4;
          if (f.type === 'module') flags |= 2;
          else if (values && isStrict(f)) flags |= 16;
          let id = script.source.id;
          if (typeof id !== 'number') id = -1;
          const line = script.getOffsetLocation(f.offset).lineNumber;
          let self;
          try {
            if (!(flags & 4)) self = plain(f.this);
          } catch {}
          out.push(id, line,
                   callee === null ? undefined : callee.unsafeDereference(),
                   self, flags);
        } catch {}
      }
    }
    return out;
  }
  walk.release = () => dbg.removeAllDebuggees();
  return walk;
})
)js";

enum WalkFlag : int32_t {
  kWalkConstructing = 1,
  kWalkModule = 2,
  kWalkStrict = 16,
  kWalkArrow = 4,
  kWalkNotFunction = 8
};
constexpr int kWalkStride = 5;

const JSClass kWalkerGlobalClass = {
    "FrameWalker", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
    JS_NULL_CLASS_SPEC, JS_NULL_CLASS_EXT, JS_NULL_OBJECT_OPS};

// What the table keeps per SavedFrame.
enum InfoSlot : uint32_t { kInfoType, kInfoMethod, kInfoFlags, kInfoSlots };
const JSClass kCallInfoClass = {"CallInfo",
                                JSCLASS_HAS_RESERVED_SLOTS(kInfoSlots),
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};

// A walk makes the realm a debuggee until the next microtask checkpoint,
// which costs the realm its compiled code. Walks are therefore rationed: a
// burst, then a few per second; past that, frames read as their SavedFrames
// alone say.
constexpr double kWalkBurst = 200;
constexpr double kWalksPerSecond = 4;
// The stacks of the last walks are kept alive, so that a collection does
// not drop their SavedFrames (and what was noted for them) while the
// program still captures them.
constexpr size_t kKeptStacks = 1024;

struct CallInfoTable {
  explicit CallInfoTable(IsolateImpl* iso)
      : iso(iso), kept(kKeptStacks), last_refill(Clock::now()) {
    tracer = iso->AddRootTracer([this](JSTracer* trc) {
      JS::TraceEdge(trc, &walker_global, "frame walker global");
      JS::TraceEdge(trc, &walker, "frame walker");
      JS::TraceEdge(trc, &map, "call infos");
      JS::TraceEdge(trc, &last_top, "call infos key");
      for (JS::Heap<JSObject*>& stack : kept) {
        JS::TraceEdge(trc, &stack, "walked stack");
      }
    });
  }
  using Clock = std::chrono::steady_clock;
  // Takes one walk from the ration, if any is left.
  bool TakeWalk() {
    Clock::time_point now = Clock::now();
    double seconds = std::chrono::duration<double>(now - last_refill).count();
    last_refill = now;
    walks = std::min(kWalkBurst, walks + seconds * kWalksPerSecond);
    if (walks < 1) return false;
    walks -= 1;
    return true;
  }
  void Keep(JSObject* stack) {
    kept[kept_next] = stack;
    kept_next = (kept_next + 1) % kept.size();
  }
  ~CallInfoTable() { iso->RemoveRootTracer(tracer); }
  IsolateImpl* iso;
  JS::Heap<JSObject*> walker_global;
  JS::Heap<JS::Value> walker;
  JS::Heap<JSObject*> map;
  // The top of the stack last noted: a loop capturing the same stack finds
  // it without a lookup.
  JS::Heap<JSObject*> last_top;
  std::vector<JS::Heap<JSObject*>> kept;
  // A microtask will let go of the walked realms.
  bool release_queued = false;
  size_t kept_next = 0;
  double walks = kWalkBurst;
  Clock::time_point last_refill;
  bool failed = false;
  size_t tracer = 0;
  // "prepareStackTrace", read at every capture: atomized once.
  jsid prepare_key = JS::PropertyKey::Void();
};

PerIsolate<CallInfoTable> g_call_infos;

bool StartWalker(JSContext* cx, CallInfoTable* table) {
  JS::RootedObject global(cx);
  JS::RootedValue setup(cx);
  if (!NewDebuggerRealm(cx, &kWalkerGlobalClass, "frame-walker", kWalkerSource,
                        &global, &setup)) {
    return false;
  }
  JSAutoRealm ar(cx, global);
  JS::RootedValue walker(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, setup,
                JS::HandleValueArray::empty(), &walker)) {
    return false;
  }
  table->walker_global = global;
  table->walker = walker;
  return true;
}

JSObject* InfoMap(JSContext* cx, CallInfoTable* table, bool create) {
  if (table->map == nullptr && create) {
    JS::RootedObject global(cx, table->iso->first_global());
    JSAutoRealm ar(cx, global);
    table->map = JS::NewWeakMapObject(cx);
  }
  return table->map;
}

JSObject* Unwrapped(const JS::Value& v) {
  return v.isObject() ? js::UncheckedUnwrap(&v.toObject()) : nullptr;
}

// Lets go of the realms walks made debuggees, once the script that
// captured has run: a debuggee's throws and awaits are slower.
void ReleaseDebuggees(void* data) {
  auto* table = static_cast<CallInfoTable*>(data);
  table->release_queued = false;
  if (table->walker_global == nullptr) return;
  JSContext* cx = table->iso->cx();
  JS::RootedObject walker_global(cx, table->walker_global);
  JSAutoRealm ar(cx, walker_global);
  JS::RootedObject walker(cx, &table->walker.get().toObject());
  JS::RootedValue ignored(cx);
  if (!JS_CallFunctionName(cx, walker, "release",
                           JS::HandleValueArray::empty(), &ignored)) {
    JS_ClearPendingException(cx);
  }
}

// The frames of the walk, in the caller's realm: receivers and callees
// unwrapped from the walker's compartment.
bool Walk(JSContext* cx, CallInfoTable* table, int max, bool values,
          JS::MutableHandleValueVector out) {
  JS::RootedObject here(cx, JS::CurrentGlobalOrNull(cx));
  if (here == nullptr) return true;
  if (table->walker_global == nullptr) {
    if (table->failed) return true;
    if (!StartWalker(cx, table)) {
      // Without the walker, frames read as they did before it.
      table->failed = true;
      JS_ClearPendingException(cx);
      return true;
    }
  }
  JS::RootedValue result(cx);
  {
    JS::RootedObject walker_global(cx, table->walker_global);
    JSAutoRealm ar(cx, walker_global);
    JS::RootedObject debuggee(cx, here);
    if (!JS_WrapObject(cx, &debuggee)) return false;
    JS::RootedValueArray<3> args(cx);
    args[0].setObject(*debuggee);
    args[1].setInt32(max);
    args[2].setBoolean(values);
    JS::RootedValue walker(cx, table->walker);
    if (!table->release_queued) {
      table->release_queued = true;
      table->iso->api()->EnqueueMicrotask(ReleaseDebuggees, table);
    }
    if (!JS::Call(cx, JS::UndefinedHandleValue, walker, args, &result)) {
      return false;
    }
    if (!result.isObject()) return true;
    JS::RootedObject array(cx, &result.toObject());
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length)) return false;
    JS::RootedValue v(cx);
    for (uint32_t i = 0; i < length; ++i) {
      if (!JS_GetElement(cx, array, i, &v) || !out.append(v)) return false;
    }
  }
  for (JS::Value& v : out) {
    if (JSObject* obj = Unwrapped(v)) v.setObject(*obj);
  }
  return true;
}

bool OwnDataOrAccessor(JSContext* cx, JS::HandleObject obj, JS::HandleId id,
                       JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>>
                           desc) {
  return JS_GetOwnPropertyDescriptorById(cx, obj, id, desc);
}

bool IsFunctionNamed(JSContext* cx, const JS::Value& v, bool skip_object,
                     std::u16string* name) {
  if (!v.isObject() || !JS_ObjectIsFunction(&v.toObject())) return false;
  JSString* id = JS_GetFunctionDisplayId(JS_GetObjectFunction(&v.toObject()));
  if (id == nullptr || JS_GetStringLength(id) == 0) return false;
  std::u16string s;
  if (!AppendJSString(cx, id, &s)) return false;
  if (skip_object && s == u"Object") return false;
  *name = std::move(s);
  return true;
}

// V8's name for the type of a receiver, read without running script: a
// Symbol.toStringTag or a prototype's `constructor` along the chain, else
// the object's class.
bool TypeName(JSContext* cx, JS::HandleObject receiver, std::u16string* out) {
  out->clear();
  if (js::IsProxy(receiver)) {
    *out = u"Proxy";
    return true;
  }
  // A static method: its receiver is the class.
  if (JS_ObjectIsFunction(receiver) &&
      IsFunctionNamed(cx, JS::ObjectValue(*receiver), false, out)) {
    return true;
  }
  JS::RootedObject o(cx, receiver);
  JS::RootedId tag(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(
                           cx, JS::SymbolCode::toStringTag)));
  JS::RootedString ctor_name(cx, JS_AtomizeAndPinString(cx, "constructor"));
  JS::RootedId ctor(cx);
  if (ctor_name == nullptr || !JS_StringToId(cx, ctor_name, &ctor)) {
    return false;
  }
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  for (int depth = 0; o != nullptr && depth < 64; ++depth) {
    if (js::IsProxy(o)) break;
    if (!OwnDataOrAccessor(cx, o, tag, &desc)) return false;
    if (desc.isSome() && desc->isDataDescriptor() &&
        desc->value().isString()) {
      return AppendJSString(cx, desc->value().toString(), out);
    }
    if (o != receiver) {
      if (!OwnDataOrAccessor(cx, o, ctor, &desc)) return false;
      if (desc.isSome() && desc->isDataDescriptor() &&
          IsFunctionNamed(cx, desc->value(), true, out)) {
        return true;
      }
    }
    if (!JS_GetPrototype(cx, o, &o)) return false;
  }
  *out = JS_ObjectIsFunction(receiver) ? u"Function"
                                       : U16(JS::GetClass(receiver)->name);
  return true;
}

bool Holds(const mozilla::Maybe<JS::PropertyDescriptor>& desc, JSObject* fn) {
  if (desc.isNothing()) return false;
  if (desc->isDataDescriptor()) {
    return desc->value().isObject() && &desc->value().toObject() == fn;
  }
  return desc->getter() == fn || desc->setter() == fn;
}

// The property of the receiver (or along its chain) that holds the
// callee: first by the function's own name, else among the enumerable
// own properties, as V8 looks for it; none when two hold it.
bool MethodName(JSContext* cx, JS::HandleObject receiver, JS::HandleObject fn,
                std::u16string* out, bool* found) {
  *found = false;
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  JSString* own = JS_GetFunctionId(JS_GetObjectFunction(fn));
  if (own != nullptr && JS_GetStringLength(own) > 0) {
    std::u16string name;
    if (!AppendJSString(cx, own, &name)) return false;
    if (name.compare(0, 4, u"get ") == 0 || name.compare(0, 4, u"set ") == 0) {
      name = name.substr(4);
    }
    JSString* atom = NewJSString(cx, name);
    if (atom == nullptr) return false;
    JS::RootedString rooted(cx, atom);
    JS::RootedId id(cx);
    if (!JS_StringToId(cx, rooted, &id)) return false;
    JS::RootedObject o(cx, receiver);
    for (int depth = 0; o != nullptr && depth < 64; ++depth) {
      if (js::IsProxy(o)) break;
      if (!JS_GetOwnPropertyDescriptorById(cx, o, id, &desc)) return false;
      if (desc.isSome()) {
        if (Holds(desc.get(), fn)) {
          *out = std::move(name);
          *found = true;
          return true;
        }
        break;
      }
      if (!JS_GetPrototype(cx, o, &o)) return false;
    }
  }
  JS::RootedObject o(cx, receiver);
  JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
  JS::RootedId id(cx);
  for (int depth = 0; o != nullptr && depth < 64; ++depth) {
    if (js::IsProxy(o)) break;
    ids.clear();
    if (!JS_Enumerate(cx, o, &ids)) return false;
    // A dictionary of thousands of entries is no method table.
    if (ids.length() > 1024) break;
    for (size_t i = 0; i < ids.length(); ++i) {
      id = ids[i];
      if (!id.isString()) continue;
      if (!JS_GetOwnPropertyDescriptorById(cx, o, id, &desc)) return false;
      if (!Holds(desc.get(), fn)) continue;
      if (*found) {
        *found = false;
        out->clear();
        return true;
      }
      *found = true;
      out->clear();
      if (!AppendJSString(cx, id.toString(), out)) return false;
    }
    if (!JS_GetPrototype(cx, o, &o)) return false;
  }
  return true;
}

enum InfoFlag : int32_t {
  kInfoConstructor = 1,
  kInfoToplevel = 2,
  kInfoStrict = 4,
  kInfoScriptCode = 8,
  kInfoNone = 16
};

JSObject* NoInfo(JSContext* cx) {
  JSObject* info = JS_NewObjectWithGivenProto(cx, &kCallInfoClass, nullptr);
  if (info == nullptr) return nullptr;
  JS::SetReservedSlot(info, kInfoType, JS::NullValue());
  JS::SetReservedSlot(info, kInfoMethod, JS::NullValue());
  JS::SetReservedSlot(info, kInfoFlags, JS::Int32Value(kInfoNone));
  return info;
}

// The CallInfo of one walked frame.
JSObject* MakeInfo(JSContext* cx, JS::HandleValue callee,
                   JS::HandleValue receiver, int32_t walk_flags) {
  int32_t flags = 0;
  if (walk_flags & kWalkConstructing) flags |= kInfoConstructor;
  if (walk_flags & (kWalkStrict | kWalkModule)) flags |= kInfoStrict;
  if (walk_flags & kWalkNotFunction) flags |= kInfoScriptCode;
  std::u16string type, method;
  bool has_type = false, has_method = false;
  JS::RootedObject self(cx);
  if (receiver.isObject()) {
    self = &receiver.toObject();
  } else if (!receiver.isNullOrUndefined()) {
    // A primitive receiver of a strict method: named as its wrapper, its
    // methods looked for on the wrapper's prototype.
    has_type = true;
    JSProtoKey key = receiver.isString()    ? JSProto_String
                     : receiver.isNumber()  ? JSProto_Number
                     : receiver.isBoolean() ? JSProto_Boolean
                     : receiver.isSymbol()  ? JSProto_Symbol
                                            : JSProto_BigInt;
    type = key == JSProto_String    ? u"String"
           : key == JSProto_Number  ? u"Number"
           : key == JSProto_Boolean ? u"Boolean"
           : key == JSProto_Symbol  ? u"Symbol"
                                    : u"BigInt";
    JS::RootedObject proto(cx);
    if (!JS_GetClassPrototype(cx, key, &proto)) return nullptr;
    if (callee.isObject() && JS_ObjectIsFunction(&callee.toObject())) {
      JS::RootedObject fn(cx, &callee.toObject());
      if (!MethodName(cx, proto, fn, &method, &has_method)) return nullptr;
    }
  }
  // A contextified global's code runs with its interceptor proxy as `this`.
  bool toplevel =
      !has_type &&
      (self == nullptr || JS_IsGlobalObject(self) ||
       self == ContextifiedScope(JS::GetNonCCWObjectGlobal(self)));
  if (toplevel && !(flags & kInfoConstructor)) flags |= kInfoToplevel;
  if (self != nullptr && !toplevel && !(flags & kInfoConstructor)) {
    if (!TypeName(cx, self, &type)) return nullptr;
    has_type = !type.empty();
    if (callee.isObject() && JS_ObjectIsFunction(&callee.toObject())) {
      JS::RootedObject fn(cx, &callee.toObject());
      if (!MethodName(cx, self, fn, &method, &has_method)) return nullptr;
    }
  }
  JS::RootedObject info(
      cx, JS_NewObjectWithGivenProto(cx, &kCallInfoClass, nullptr));
  if (info == nullptr) return nullptr;
  JS::SetReservedSlot(info, kInfoType, JS::NullValue());
  JS::SetReservedSlot(info, kInfoMethod, JS::NullValue());
  if (has_type) {
    JSString* s = NewJSString(cx, type);
    if (s == nullptr) return nullptr;
    JS::SetReservedSlot(info, kInfoType, JS::StringValue(s));
  }
  if (has_method) {
    JSString* s = NewJSString(cx, method);
    if (s == nullptr) return nullptr;
    JS::SetReservedSlot(info, kInfoMethod, JS::StringValue(s));
  }
  JS::SetReservedSlot(info, kInfoFlags, JS::Int32Value(flags));
  return info;
}

bool LookupInfo(JSContext* cx, CallInfoTable* table, JS::HandleObject frame,
                JS::MutableHandleObject out) {
  out.set(nullptr);
  JS::RootedObject map(cx, InfoMap(cx, table, false));
  if (map == nullptr || frame == nullptr) return true;
  if (JS::GetCompartment(map) != JS::GetCompartment(frame)) return true;
  JSAutoRealm ar(cx, map);
  JS::RootedValue v(cx);
  if (!JS::GetWeakMapEntry(cx, map, frame, &v)) return false;
  if (v.isObject()) out.set(&v.toObject());
  return true;
}

// The SavedFrames of `top` that a walk pairs with, newest first: those of
// script (self-hosted and async ones end or skip the list).
bool ScriptFrames(JSContext* cx, JS::HandleObject top, int max,
                  JS::MutableHandleObjectVector frames,
                  std::vector<uint32_t>* ids, std::vector<uint32_t>* lines) {
  constexpr auto kAll = JS::SavedFrameSelfHosted::Include;
  JS::RootedObject f(cx, top);
  JS::RootedString source(cx);
  JS::RootedString cause(cx);
  JS::RootedObject next(cx);
  for (int n = 0; f != nullptr && n < max; ++n) {
    cause = nullptr;
    JS::GetSavedFrameAsyncCause(cx, nullptr, f, &cause, kAll);
    if (cause != nullptr) break;  // the rest ran before an await
    source = nullptr;
    JS::GetSavedFrameSource(cx, nullptr, f, &source, kAll);
    bool self_hosted = false;
    if (source != nullptr &&
        !JS_StringEqualsLiteral(cx, source, "self-hosted", &self_hosted)) {
      return false;
    }
    if (!self_hosted) {
      uint32_t id = 0, line = 0;
      JS::GetSavedFrameSourceId(cx, nullptr, f, &id, kAll);
      JS::GetSavedFrameLine(cx, nullptr, f, &line, kAll);
      if (!frames.append(f)) return false;
      ids->push_back(id);
      lines->push_back(line);
    }
    next = nullptr;
    JS::GetSavedFrameParent(cx, nullptr, f, &next, kAll);
    f = next;
  }
  return true;
}

// Whether every frame of `frames` that a stack of `limit` frames shows is
// known to run strict code (or not to be walkable), from earlier walks.
bool AllStrict(JSContext* cx, CallInfoTable* table,
               JS::HandleObjectVector frames, int limit) {
  JS::RootedObject info(cx);
  JS::RootedObject frame(cx);
  size_t n = std::min(frames.length(), static_cast<size_t>(limit));
  for (size_t i = 0; i < n; ++i) {
    frame = frames[i];
    if (!LookupInfo(cx, table, frame, &info)) {
      JS_ClearPendingException(cx);
      return false;
    }
    if (info == nullptr) return false;
    int32_t flags = JS::GetReservedSlot(info, kInfoFlags).toInt32();
    if (!(flags & (kInfoStrict | kInfoNone))) return false;
  }
  return true;
}

// How many SavedFrames are noted past the capture limit (self-hosted
// frames are captured but not shown).
constexpr int kWalkSlack = 32;

}  // namespace

bool NoteCallInfos(JSContext* cx, JS::HandleObject top, int limit,
                   bool want_values, bool cut,
                   JS::MutableHandleObject values) {
  values.set(nullptr);
  if (top == nullptr || limit <= 0) return true;
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  CallInfoTable* table = g_call_infos.Get(iso);
  if (table->failed) return true;
  JS::RootedObject info(cx);
  // A SavedFrame noted before stands for its callers too: they were noted
  // with it.
  if (!want_values) {
    if (table->last_top == top) return true;
    if (!LookupInfo(cx, table, top, &info)) return false;
    if (info != nullptr) {
      table->last_top = top;
      return true;
    }
  }
  int max = limit >= INT_MAX - kWalkSlack ? INT_MAX : limit + kWalkSlack;
  JS::RootedObjectVector frames(cx);
  std::vector<uint32_t> ids, lines;
  if (!ScriptFrames(cx, top, max, &frames, &ids, &lines)) return false;
  size_t unknown = frames.length();
  for (size_t i = 0; i < frames.length(); ++i) {
    if (!LookupInfo(cx, table, frames[i], &info)) return false;
    if (info != nullptr) {
      unknown = i;
      break;
    }
  }
  if (want_values) {
    // Known to be strict from an earlier walk that read values: their
    // receivers and callees stay hidden, nothing to read.
    if (unknown == 0 && AllStrict(cx, table, frames, limit)) return true;
    // Strictness is found only by such walks: every frame is noted again.
    unknown = frames.length();
  }
  if (unknown == 0) return true;
  if (!table->TakeWalk()) return true;
  table->Keep(top);
  JS::RootedValueVector walked(cx);
  // The walk also sees frames SavedFrames do not list (other realms'), and
  // those above `top` that Error.captureStackTrace leaves out.
  size_t walk_max =
      (want_values ? frames.length() : unknown) + 8 + (cut ? 256 : 0);
  if (!Walk(cx, table, static_cast<int>(std::min<size_t>(walk_max, INT_MAX)),
            want_values, &walked)) {
    return false;
  }
  JS::RootedObject map(cx, InfoMap(cx, table, true));
  if (map == nullptr) return false;
  if (want_values) {
    values.set(JS::NewArrayObject(cx, 2 * frames.length()));
    if (values == nullptr) return false;
  }
  // Pairs each SavedFrame with the next walked frame of the same source
  // and line: frames of other realms are in only one of the lists.
  size_t w = 0;
  JS::RootedValue callee(cx), receiver(cx), v(cx);
  JS::RootedObject key(cx);
  for (size_t i = 0; i < frames.length(); ++i) {
    size_t k = w;
    for (; k + kWalkStride <= walked.length(); k += kWalkStride) {
      const JS::Value& id = walked[k];
      bool same_source = !id.isInt32() || id.toInt32() < 0 ||
                         static_cast<uint32_t>(id.toInt32()) == ids[i];
      if (same_source && walked[k + 1].isInt32() &&
          static_cast<uint32_t>(walked[k + 1].toInt32()) == lines[i]) {
        break;
      }
    }
    bool paired = k + kWalkStride <= walked.length();
    int32_t flags = 0;
    if (paired) {
      w = k + kWalkStride;
      callee = walked[k + 2];
      receiver = walked[k + 3];
      flags = walked[k + 4].isInt32() ? walked[k + 4].toInt32() : 0;
    } else {
      callee.setUndefined();
      receiver.setUndefined();
    }
    if (i < unknown) {
      // An unpaired frame is noted as such, so that it is not asked about
      // again.
      info = paired ? MakeInfo(cx, callee, receiver, flags) : NoInfo(cx);
      if (info == nullptr) return false;
      JSAutoRealm ar(cx, map);
      v.setObject(*info);
      key = frames[i];
      if (!JS::SetWeakMapEntry(cx, map, key, v)) return false;
    }
    if (want_values && paired) {
      // Strict code hides both, as in V8; script top-level code also its
      // function.
      bool strict = flags & (kWalkStrict | kWalkModule);
      if (strict) receiver.setUndefined();
      if (strict || (flags & kWalkNotFunction)) callee.setUndefined();
      if (!JS_SetElement(cx, values, static_cast<uint32_t>(2 * i), receiver) ||
          !JS_SetElement(cx, values, static_cast<uint32_t>(2 * i + 1),
                         callee)) {
        return false;
      }
    }
  }
  table->last_top = top;
  return true;
}

bool ApplyCallInfo(JSContext* cx, JS::HandleObject frame, FrameInfo* out) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JS::RootedObject info(cx);
  if (!LookupInfo(cx, g_call_infos.Get(iso), frame, &info)) return false;
  if (info == nullptr) return true;
  int32_t flags = JS::GetReservedSlot(info, kInfoFlags).toInt32();
  if (flags & kInfoNone) return true;
  out->is_constructor = flags & kInfoConstructor;
  out->is_toplevel = (flags & kInfoToplevel) != 0;
  if (out->is_constructor || out->is_toplevel) {
    // Names inferred from the source ("Foo.bar") say nothing of a receiver.
    out->has_type_name = out->has_method_name = false;
    out->type_name.clear();
    out->method_name.clear();
    return true;
  }
  JS::Value type = JS::GetReservedSlot(info, kInfoType);
  JS::Value method = JS::GetReservedSlot(info, kInfoMethod);
  out->has_type_name = type.isString();
  out->type_name.clear();
  if (type.isString() &&
      !AppendJSString(cx, type.toString(), &out->type_name)) {
    return false;
  }
  out->has_method_name = method.isString();
  out->method_name.clear();
  if (method.isString() &&
      !AppendJSString(cx, method.toString(), &out->method_name)) {
    return false;
  }
  return true;
}

bool WantsCallSiteValues(JSContext* cx, JS::HandleObject error_ctor) {
  CallInfoTable* table = g_call_infos.Get(IsolateImpl::FromCx(cx));
  if (V8_UNLIKELY(table->prepare_key.isVoid())) {
    JSString* atom = JS_AtomizeAndPinString(cx, "prepareStackTrace");
    if (atom == nullptr) {
      JS_ClearPendingException(cx);
      return false;
    }
    table->prepare_key = JS::PropertyKey::fromPinnedString(atom);
  }
  JS::RootedId key(cx, table->prepare_key);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (!JS_GetOwnPropertyDescriptorById(cx, error_ctor, key, &desc)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return desc.isSome() && desc->isDataDescriptor() &&
         desc->value().isObject() &&
         JS_ObjectIsFunction(&desc->value().toObject());
}

}  // namespace internal
}  // namespace v8
