// Stack traces: SavedFrame chains read as V8 shows frames, CallSite objects
// for Error.prepareStackTrace, and the StackTrace/StackFrame handles.
#include <js/Promise.h>
#include <js/WeakMap.h>

#include <atomic>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "errors.h"
#include "jobs.h"
#include "value_util.h"

namespace v8 {
namespace internal {

namespace {

// Eval origins nest once per eval level; deeper chains are cut short.
constexpr int kMaxEvalNesting = 8;
// How far down the stack the frame that ran an eval is looked for.
constexpr int kMaxEvalCallerSearch = 64;

// One SavedFrame as SpiderMonkey records it; absent when only self-hosted
// frames are left.
struct RawFrame {
  bool present = false;
  std::u16string source;
  std::u16string name;
  bool has_name = false;
  std::u16string cause;
  bool has_cause = false;
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t source_id = 0;
  // A self-hosted built-in shown as V8 shows its own (Array.map): the
  // type it is listed under.
  const char16_t* builtin_type = nullptr;
};

// The self-hosted functions whose frames V8 lists as built-in frames, by
// the name SpiderMonkey records, with the type V8 shows them under.
const char16_t* BuiltinType(const std::u16string& name) {
  static const struct {
    const char16_t* name;
    const char16_t* type;
  } kBuiltins[] = {
      {u"map", u"Array"},         {u"forEach", u"Array"},
      {u"filter", u"Array"},      {u"reduce", u"Array"},
      {u"reduceRight", u"Array"}, {u"some", u"Array"},
      {u"every", u"Array"},       {u"find", u"Array"},
      {u"findIndex", u"Array"},   {u"findLast", u"Array"},
      {u"findLastIndex", u"Array"}, {u"flatMap", u"Array"},
      {u"from", u"Array"},        {u"sort", u"Array"},
      {u"replace", u"String"},    {u"replaceAll", u"String"},
  };
  for (const auto& b : kBuiltins) {
    if (name == b.name) return b.type;
  }
  return nullptr;
}

// The link below `frame`: its synchronous parent, else (across an await or
// another async hop) its async parent.
void NextFrame(JSContext* cx, JS::HandleObject frame,
               JS::MutableHandleObject next, bool* via_async) {
  constexpr auto kAll = JS::SavedFrameSelfHosted::Include;
  next.set(nullptr);
  *via_async = false;
  JS::GetSavedFrameParent(cx, nullptr, frame, next, kAll);
  if (next == nullptr) {
    JS::GetSavedFrameAsyncParent(cx, nullptr, frame, next, kAll);
    *via_async = next != nullptr;
  }
}

// SpiderMonkey hands a script's name back one character per byte, so a
// name given as UTF-8 (the layer passes no other) comes back as its bytes:
// decoded here when they are valid UTF-8, left alone otherwise.
void DecodeUtf8Name(std::u16string* name) {
  bool wide = false;
  for (char16_t c : *name) {
    if (c > 0xFF) return;
    if (c >= 0x80) wide = true;
  }
  if (!wide) return;
  const std::string bytes(name->begin(), name->end());
  std::u16string decoded(bytes.size(), u'\0');
  bool valid;
  decoded.resize(DecodeUtf8(reinterpret_cast<const uint8_t*>(bytes.data()),
                            bytes.size(), decoded.data(), &valid));
  if (valid) *name = std::move(decoded);
}

// Reads the frame shown for the chain position `frame`: the first at or
// below it that is not self-hosted, left in `shown`. An async cause may sit
// on any frame in between, or only be implied by an async link.
bool ReadRawFrame(JSContext* cx, JS::HandleObject frame, bool via_async,
                  RawFrame* out, JS::MutableHandleObject shown,
                  bool show_builtins = false) {
  constexpr auto kAll = JS::SavedFrameSelfHosted::Include;
  *out = RawFrame();
  shown.set(nullptr);
  JS::RootedString str(cx);
  JS::RootedString cause(cx);
  JS::RootedObject w(cx, frame);
  JS::RootedObject next(cx);
  bool async_link = via_async;
  bool self_hosted = false;
  while (w != nullptr) {
    if (cause == nullptr) {
      JS::GetSavedFrameAsyncCause(cx, nullptr, w, &cause, kAll);
    }
    str = nullptr;
    JS::GetSavedFrameSource(cx, nullptr, w, &str, kAll);
    if (str == nullptr) str = JS_GetEmptyString(cx);
    if (!JS_StringEqualsLiteral(cx, str, "self-hosted", &self_hosted)) {
      return false;
    }
    if (!self_hosted) break;
    if (show_builtins && cause == nullptr && !async_link) {
      str = nullptr;
      JS::GetSavedFrameFunctionDisplayName(cx, nullptr, w, &str, kAll);
      std::u16string name;
      if (str != nullptr && !AppendJSString(cx, str, &name)) return false;
      if ((out->builtin_type = BuiltinType(name)) != nullptr) {
        shown.set(w);
        out->present = true;
        out->has_name = true;
        out->name = std::move(name);
        return true;
      }
    }
    bool link = false;
    NextFrame(cx, w, &next, &link);
    async_link = async_link || link;
    w = next;
  }
  if (w == nullptr) return true;
  shown.set(w);
  out->present = true;
  if (cause != nullptr) {
    out->has_cause = true;
    if (!AppendJSString(cx, cause, &out->cause)) return false;
  } else if (async_link) {
    // SpiderMonkey leaves the cause of some awaits unnamed.
    out->has_cause = true;
    out->cause = u"async";
  }
  if (!AppendJSString(cx, str, &out->source)) return false;
  DecodeUtf8Name(&out->source);
  JS::GetSavedFrameLine(cx, nullptr, shown, &out->line, kAll);
  JS::GetSavedFrameColumn(cx, nullptr, shown, &out->column, kAll);
  JS::GetSavedFrameSourceId(cx, nullptr, shown, &out->source_id, kAll);
  str = nullptr;
  JS::GetSavedFrameFunctionDisplayName(cx, nullptr, shown, &str, kAll);
  if (str != nullptr) {
    out->has_name = true;
    if (!AppendJSString(cx, str, &out->name)) return false;
  }
  return true;
}

bool EndsWith(const std::u16string& s, const std::u16string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StartsWith(const std::u16string& s, const std::u16string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// SpiderMonkey infers display names such as "outer/<" (an anonymous
// function inside outer) or "Foo.prototype.bar"; V8 shows the first as
// anonymous and the second as the method "Foo.bar".
void NormalizeName(const RawFrame& raw, FrameInfo* info) {
  if (!raw.has_name) return;
  std::u16string name = raw.name;
  size_t slash = name.rfind(u'/');
  if (slash != std::u16string::npos) name = name.substr(slash + 1);
  if (name.empty() || name.back() == u'<') return;
  if (StartsWith(name, u"this.")) name = name.substr(5);
  // A function stored under a computed key, `a["b"]`, is "a.b" to V8.
  for (size_t open = name.find(u"[\""); open != std::u16string::npos;
       open = name.find(u"[\"", open + 1)) {
    size_t close = name.find(u"\"]", open + 2);
    if (close == std::u16string::npos) break;
    name = name.substr(0, open) + u"." +
           name.substr(open + 2, close - open - 2) + name.substr(close + 2);
  }
  static const std::u16string kProto = u".prototype.";
  size_t proto = name.find(kProto);
  if (proto != std::u16string::npos && proto > 0) {
    info->type_name = name.substr(0, proto);
    info->method_name = name.substr(proto + kProto.size());
    info->has_type_name = true;
    info->has_method_name = !info->method_name.empty();
    info->is_toplevel = false;
    name = info->type_name + u"." + info->method_name;
  }
  info->function_name = name;
  info->has_function_name = true;
}

// Eval'd code is named "<caller source> line <N> > eval" (or "> Function"
// for the Function constructor); splits that into the caller's source and
// line.
bool ParseEvalSource(const std::u16string& source, std::u16string* caller,
                     uint32_t* line) {
  std::u16string rest;
  if (EndsWith(source, u" > eval")) {
    rest = source.substr(0, source.size() - 7);
  } else if (EndsWith(source, u" > Function")) {
    rest = source.substr(0, source.size() - 11);
  } else {
    return false;
  }
  size_t at = rest.rfind(u" line ");
  if (at == std::u16string::npos) return false;
  uint32_t n = 0;
  for (size_t i = at + 6; i < rest.size(); ++i) {
    if (rest[i] < u'0' || rest[i] > u'9') return false;
    n = n * 10 + (rest[i] - u'0');
  }
  *caller = rest.substr(0, at);
  *line = n;
  return true;
}

bool DescribeFrame(JSContext* cx, JS::HandleObject frame, const RawFrame& raw,
                   int depth, FrameInfo* info);

// SpiderMonkey marks a WebAssembly frame by this bit in its column (the
// rest is the function's index) and gives the byte offset in the module as
// its line.
constexpr uint32_t kWasmFunctionIndexFlag = 0x80000000u;

// The module's URL, "wasm://wasm/" and eight hex digits: the frame keeps no
// module bytes, so they hash what names the module instead, the source it
// was compiled from and its id.
std::u16string WasmModuleUrl(const RawFrame& raw) {
  uint32_t hash = 2166136261u;
  auto mix = [&hash](uint32_t c) {
    hash ^= c;
    hash *= 16777619u;
  };
  for (char16_t c : raw.source) mix(c);
  for (int shift = 0; shift < 32; shift += 8) mix((raw.source_id >> shift) & 0xff);
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string url = u"wasm://wasm/";
  for (int shift = 28; shift >= 0; shift -= 4) url += kHex[(hash >> shift) & 0xf];
  return url;
}

void DescribeWasmFrame(const RawFrame& raw, FrameInfo* info) {
  info->is_wasm = true;
  info->wasm_function_index = raw.column & ~kWasmFunctionIndexFlag;
  info->line = 1;
  info->column = raw.line + 1;
  info->file_name = WasmModuleUrl(raw);
  info->has_file_name = true;
  // Called on its instance, not as a script's top level.
  info->is_toplevel = false;
  // A name SpiderMonkey made up from the index is no name: the location
  // shows the index already.
  if (raw.has_name && !raw.name.empty() &&
      raw.name != u"wasm-function[" +
                      NumberToU16(info->wasm_function_index) + u"]") {
    info->function_name = raw.name;
    info->has_function_name = true;
  }
}

// "eval at caller (file:line:col)": the frame below `frame` that ran the
// eval, found by its source and line; without it, just the caller's line.
bool EvalOrigin(JSContext* cx, JS::HandleObject frame,
                const std::u16string& caller_source, uint32_t caller_line,
                int depth, std::u16string* out) {
  JS::RootedObject f(cx);
  JS::RootedObject shown(cx);
  bool via_async = false;
  // An awaiter's frame is not a SavedFrame: nothing below it to search.
  if (frame != nullptr) NextFrame(cx, frame, &f, &via_async);
  RawFrame below;
  for (int i = 0; f != nullptr && i < kMaxEvalCallerSearch; ++i) {
    if (!ReadRawFrame(cx, f, via_async, &below, &shown)) return false;
    if (!below.present) break;
    if (below.source == caller_source && below.line == caller_line) {
      FrameInfo caller;
      if (!DescribeFrame(cx, shown, below, depth + 1, &caller)) return false;
      *out = u"eval at ";
      *out += caller.has_function_name ? caller.function_name : u"<anonymous>";
      *out += u" (";
      if (caller.has_file_name) {
        *out += caller.file_name;
      } else {
        if (caller.is_eval) *out += caller.eval_origin + u", ";
        *out += u"<anonymous>";
      }
      *out += u":" + NumberToU16(caller.line) + u":" +
              NumberToU16(caller.column) + u")";
      return true;
    }
    NextFrame(cx, shown, &f, &via_async);
  }
  *out = u"eval at <anonymous> (" + caller_source + u":" +
         NumberToU16(caller_line) + u")";
  return true;
}

bool DescribeFrame(JSContext* cx, JS::HandleObject frame, const RawFrame& raw,
                   int depth, FrameInfo* info) {
  *info = FrameInfo();
  if (raw.builtin_type != nullptr) {
    info->function_name = raw.name;
    info->has_function_name = true;
    info->type_name = raw.builtin_type;
    info->has_type_name = true;
    info->is_toplevel = false;
    info->is_builtin = true;
    return true;
  }
  info->script_id = raw.source_id;
  if (raw.column & kWasmFunctionIndexFlag) {
    DescribeWasmFrame(raw, info);
    return true;
  }
  info->line = raw.line;
  info->column = raw.column > 0
                     ? Utf16Column(IsolateImpl::FromCx(cx), raw.source,
                                   static_cast<int>(raw.line), raw.column - 1) + 1
                     : 0;
  NormalizeName(raw, info);
  std::u16string caller_source;
  uint32_t caller_line = 0;
  if (depth < kMaxEvalNesting &&
      ParseEvalSource(raw.source, &caller_source, &caller_line)) {
    info->is_eval = true;
    // The top level of eval'd code is called "eval", as in V8.
    if (!info->has_function_name) {
      info->function_name = u"eval";
      info->has_function_name = true;
    }
    return EvalOrigin(cx, frame, caller_source, caller_line, depth,
                      &info->eval_origin);
  }
  info->file_name = raw.source;
  info->has_file_name = true;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Awaiting callers
//
// Past an await, V8 lists the async functions that are awaiting the one
// that runs, found from the function's promise. The same walk is done here
// over SpiderMonkey's promise records, when a stack is captured; the
// objects are told apart by their class names, as they have no public
// layout (reaction records hold the generator of an await and the
// combinator data of a Promise.all element; generators hold their promise).
// Where each awaiter is suspended comes from the await-sites Debugger
// (await_sites.cc), so no stack is recorded per promise.

namespace {

// The awaiters noted per captured stack: a weak map from the top
// SavedFrame to a list of entries, each an async function with the line,
// column and source id of the await it is suspended at, or a Promise
// combinator element (its marker, then zeros). A list holds its entries in
// reserved slots after their count, so that reading and comparing them is
// cheap.
constexpr uint32_t kMaxAwaiters = 32;
constexpr uint32_t kEntrySlots = 4;
const JSClass kAwaiterListClass = {
    "AwaiterList", JSCLASS_HAS_RESERVED_SLOTS(1 + kEntrySlots * kMaxAwaiters),
    nullptr,       nullptr,
    nullptr,       nullptr};
// Where a function's suspended frames wait, by its script and the resume
// index of the await: (line, column, source id).
struct AwaitPlace {
  int32_t line;
  int32_t column;
  int32_t source;
};
struct PlaceKeyHash {
  size_t operator()(const std::pair<JSScript*, int32_t>& key) const {
    return std::hash<void*>()(key.first) ^
           (static_cast<size_t>(key.second) * 0x9e3779b97f4a7c15u);
  }
};
using AwaitPlaces =
    std::unordered_map<std::pair<JSScript*, int32_t>, AwaitPlace, PlaceKeyHash>;

struct AwaiterTable {
  explicit AwaiterTable(IsolateImpl* iso) : iso(iso) {
    // Scripts are freed or moved only by a major collection, which
    // forgets the places (and any walk in progress sees the epoch change).
    JS_AddFinalizeCallback(iso->cx(), OnFinalize, this);
    tracer = iso->AddRootTracer(
        [this](JSTracer* trc) {
          JS::TraceEdge(trc, &map, "awaiters");
          JS::TraceEdge(trc, &last_walk, "awaiter walk");
          JS::TraceEdge(trc, &last_entries, "awaiter walk entries");
          JS::TraceEdge(trc, &last_top, "awaiters key");
          JS::TraceEdge(trc, &last_value, "awaiters value");
        });
  }
  ~AwaiterTable() {
    JS_RemoveFinalizeCallback(iso->cx(), OnFinalize);
    iso->RemoveRootTracer(tracer);
  }
  static void OnFinalize(JS::GCContext*, JSFinalizeStatus status, void* data) {
    if (status != JSFINALIZE_GROUP_PREPARE) return;
    auto* table = static_cast<AwaiterTable*>(data);
    table->places.clear();
    ++table->epoch;
  }
  IsolateImpl* iso;
  JS::Heap<JSObject*> map;
  // Where functions' frames were found suspended, and the last walk placed
  // (PlaceAwaiters).
  AwaitPlaces places;
  uint64_t epoch = 0;
  JS::Heap<JSObject*> last_walk;
  JS::Heap<JSObject*> last_entries;
  // The entry last noted or read: a loop capturing the same stack finds
  // it without a lookup.
  JS::Heap<JSObject*> last_top;
  JS::Heap<JS::Value> last_value;
  size_t tracer = 0;
};

PerIsolate<AwaiterTable> g_awaiters;

// Every context shares the isolate's compartment; stacks captured in
// another one (the promise hooks' debugger) are left out.
bool SameCompartment(JSObject* a, JSObject* b) {
  return JS::GetCompartment(a) == JS::GetCompartment(b);
}

uint32_t ListLength(JSObject* list) {
  return static_cast<uint32_t>(JS::GetReservedSlot(list, 0).toInt32());
}

// How many promises a walk follows at most (chains of plain reactions
// included).
constexpr int kMaxAwaitSteps = 256;

enum Combinator : int32_t { kAll = 1, kAllSettled = 2, kAny = 3 };
constexpr int kCombinatorShift = 24;

// A SpiderMonkey class known by its name, compared by address once seen.
class KnownClass {
 public:
  explicit KnownClass(const char* name) : name_(name) {}
  bool Of(JSObject* obj) {
    const JSClass* clasp = JS::GetClass(obj);
    const JSClass* known = clasp_.load(std::memory_order_relaxed);
    if (known != nullptr) return clasp == known;
    if (std::strcmp(clasp->name, name_) != 0) return false;
    clasp_.store(clasp, std::memory_order_relaxed);
    return true;
  }

 private:
  const char* name_;
  std::atomic<const JSClass*> clasp_{nullptr};
};

KnownClass kReactionClass("PromiseReactionRecord");
KnownClass kAsyncFunctionClass("AsyncFunctionGenerator");
KnownClass kAsyncGeneratorClass("AsyncGenerator");
KnownClass kRequestClass("AsyncGeneratorRequest");
KnownClass kPromiseClass("Promise");
KnownClass kCombinatorClass("PromiseCombinatorDataHolder");

// Where objects of one class keep an object of class `target` (a
// function, without one): the first reserved slot holding one, found by a
// scan and tried first from then on.
class SlotOf {
 public:
  explicit SlotOf(KnownClass* target) : target_(target) {}
  JSObject* In(JSObject* obj) {
    const JSClass* clasp = JS::GetClass(obj);
    uint32_t slots = JSCLASS_RESERVED_SLOTS(clasp);
    uint32_t hint = hint_.load(std::memory_order_relaxed);
    if (hint < slots && Holds(JS::GetReservedSlot(obj, hint))) {
      return &JS::GetReservedSlot(obj, hint).toObject();
    }
    for (uint32_t i = 0; i < slots; ++i) {
      if (Holds(JS::GetReservedSlot(obj, i))) {
        hint_.store(i, std::memory_order_relaxed);
        return &JS::GetReservedSlot(obj, i).toObject();
      }
    }
    return nullptr;
  }

 private:
  bool Holds(const JS::Value& v) {
    if (!v.isObject()) return false;
    return target_ != nullptr ? target_->Of(&v.toObject())
                              : js::IsFunctionObject(&v.toObject());
  }
  KnownClass* target_;
  std::atomic<uint32_t> hint_{0};
};

SlotOf kReactionAsyncFunction(&kAsyncFunctionClass);
SlotOf kReactionAsyncGenerator(&kAsyncGeneratorClass);
SlotOf kReactionPromise(&kPromiseClass);
SlotOf kGeneratorCallee(nullptr);
SlotOf kGeneratorPromise(&kPromiseClass);
SlotOf kGeneratorRequest(&kRequestClass);
SlotOf kRequestPromise(&kPromiseClass);
SlotOf kPromiseReaction(&kReactionClass);
SlotOf kCombinatorPromise(&kPromiseClass);

JSObject* GeneratorOfReaction(JSObject* reaction) {
  JSObject* gen = kReactionAsyncFunction.In(reaction);
  return gen != nullptr ? gen : kReactionAsyncGenerator.In(reaction);
}

// The promise whose settling resumes the generator's awaiter: an async
// function's own, or that of the request an async generator is serving.
JSObject* PromiseOfGenerator(JSObject* gen) {
  if (kAsyncFunctionClass.Of(gen)) return kGeneratorPromise.In(gen);
  JSObject* request = kGeneratorRequest.In(gen);
  return request != nullptr ? kRequestPromise.In(request) : nullptr;
}

// The promise's only reaction while it is pending; null for none, for
// several (held in an array), or once it has settled (the slot then holds
// the result, which scripts can never make a reaction record).
JSObject* OnlyReaction(JSObject* promise) {
  return kPromiseReaction.In(promise);
}

// A combinator's element function keeps the combinator's data and the
// element's index in its extended slots.
JSObject* CombinatorData(const JS::Value& v, int32_t* index) {
  if (!v.isObject() || !js::IsFunctionObject(&v.toObject()) ||
      !js::FunctionHasNativeReserved(&v.toObject())) {
    return nullptr;
  }
  const JS::Value& data = js::GetFunctionNativeReserved(&v.toObject(), 0);
  const JS::Value& i = js::GetFunctionNativeReserved(&v.toObject(), 1);
  if (!data.isObject() || !i.isInt32() ||
      !kCombinatorClass.Of(&data.toObject())) {
    return nullptr;
  }
  *index = i.toInt32();
  return &data.toObject();
}

// Promise.all reacts to an element with its element function and the
// result's reject function; allSettled with two element functions; any
// with the result's resolve function and an element function.
JSObject* CombinatorOfReaction(JSObject* reaction, int32_t* marker) {
  JS::Value handlers[2];
  int n = 0;
  const JSClass* clasp = JS::GetClass(reaction);
  for (uint32_t i = 0; i < JSCLASS_RESERVED_SLOTS(clasp) && n < 2; ++i) {
    const JS::Value& v = JS::GetReservedSlot(reaction, i);
    if (v.isObject() && js::IsFunctionObject(&v.toObject())) handlers[n++] = v;
  }
  if (n < 2) return nullptr;
  int32_t on_fulfilled = 0, on_rejected = 0;
  JSObject* fulfilled = CombinatorData(handlers[0], &on_fulfilled);
  JSObject* rejected = CombinatorData(handlers[1], &on_rejected);
  JSObject* data = fulfilled != nullptr ? fulfilled : rejected;
  if (data == nullptr) return nullptr;
  Combinator kind = fulfilled == nullptr ? kAny
                    : rejected == nullptr ? kAll
                                          : kAllSettled;
  int32_t index = fulfilled != nullptr ? on_fulfilled : on_rejected;
  *marker = (kind << kCombinatorShift) | (index & ((1 << kCombinatorShift) - 1));
  return kCombinatorPromise.In(data);
}

// Appends the awaiters of the running job, as V8 finds them, in threes:
// from the promise of the generator the job resumes, each promise's only
// reaction names the next awaiting generator (appended as its function,
// the promise it awaits and itself), a combinator element (its marker and
// two nulls, continuing with the combinator's promise), or a plain
// reaction (continuing with the promise it settles). False when the job
// resumes no generator, so that its stack has no await to follow. With
// `from_job`, the function the job resumes comes first, with true: it
// runs, so no await of its own is known. Nothing here can collect.
bool WalkAwaiters(JSObject* job, int limit, bool from_job,
                  JS::RootedValueVector* out) {
  if (!js::IsFunctionObject(job) || !js::FunctionHasNativeReserved(job)) {
    return false;
  }
  const JS::Value& record = js::GetFunctionNativeReserved(job, 0);
  if (!record.isObject() ||
      !kReactionClass.Of(&record.toObject())) {
    return false;
  }
  JSObject* gen = GeneratorOfReaction(&record.toObject());
  if (gen == nullptr) return false;
  JSObject* promise = PromiseOfGenerator(gen);
  limit = std::min(limit, static_cast<int>(kMaxAwaiters) - 1);
  // Room for everything first: no append below may allocate.
  if (!out->reserve(3 * static_cast<size_t>(limit) + 3)) return false;
  if (JSObject* callee = from_job ? kGeneratorCallee.In(gen) : nullptr) {
    out->infallibleAppend(JS::ObjectValue(*callee));
    out->infallibleAppend(JS::TrueValue());
    out->infallibleAppend(JS::NullValue());
  }
  int kept = 0;
  for (int step = 0; promise != nullptr && kept < limit &&
                     step < kMaxAwaitSteps;
       ++step) {
    JSObject* reaction = OnlyReaction(promise);
    if (reaction == nullptr) break;
    int32_t marker = 0;
    if ((gen = GeneratorOfReaction(reaction)) != nullptr) {
      JSObject* callee = kGeneratorCallee.In(gen);
      if (callee == nullptr) break;
      out->infallibleAppend(JS::ObjectValue(*callee));
      out->infallibleAppend(JS::ObjectValue(*promise));
      out->infallibleAppend(JS::ObjectValue(*gen));
      promise = PromiseOfGenerator(gen);
    } else if (JSObject* next = CombinatorOfReaction(reaction, &marker)) {
      promise = next;
      out->infallibleAppend(JS::Int32Value(marker));
      out->infallibleAppend(JS::NullValue());
      out->infallibleAppend(JS::NullValue());
    } else {
      promise = kReactionPromise.In(reaction);
      continue;
    }
    ++kept;
  }
  return true;
}

// A suspended generator's resume index: the first Int32 among its slots
// (the generator's own come before those of async generators, whose state
// is an Int32 too). -1 when there is none.
int32_t ResumeIndexOf(JSObject* gen) {
  const JSClass* clasp = JS::GetClass(gen);
  for (uint32_t i = 0; i < JSCLASS_RESERVED_SLOTS(clasp); ++i) {
    const JS::Value& v = JS::GetReservedSlot(gen, i);
    if (v.isInt32()) return v.toInt32();
  }
  return -1;
}

JSObject* AwaiterMap(JSContext* cx, IsolateImpl* iso, bool create);

// The last walk placed, with the resume index of each of its generators,
// and the entries it gave: a loop making errors under the same awaiters
// reuses them without a lookup per generator.
const JSClass kAwaiterWalkClass = {
    "AwaiterWalk", JSCLASS_HAS_RESERVED_SLOTS(1 + 4 * kMaxAwaiters),
    nullptr,       nullptr,
    nullptr,       nullptr};

bool SameWalk(JSObject* noted, const JS::RootedValueVector& walk) {
  if (noted == nullptr || ListLength(noted) != walk.length()) return false;
  size_t n = walk.length();
  for (size_t i = 0; i < n; ++i) {
    if (JS::GetReservedSlot(noted, 1 + i) != walk[i]) return false;
  }
  for (size_t i = 2, k = 0; i < n; i += 3, ++k) {
    if (walk[i].isObject() &&
        JS::GetReservedSlot(noted, 1 + n + k).toInt32() !=
            ResumeIndexOf(&walk[i].toObject())) {
      return false;
    }
  }
  return true;
}

bool NoteWalk(JSContext* cx, AwaiterTable* table,
              const JS::RootedValueVector& walk,
              const JS::RootedValueVector& entries) {
  table->last_walk = nullptr;
  table->last_entries = nullptr;
  if (walk.length() + walk.length() / 3 > 4 * kMaxAwaiters ||
      entries.length() > kEntrySlots * kMaxAwaiters) {
    return true;
  }
  JS::RootedObject noted(
      cx, JS_NewObjectWithGivenProto(cx, &kAwaiterWalkClass, nullptr));
  JS::RootedObject list(
      cx, JS_NewObjectWithGivenProto(cx, &kAwaiterListClass, nullptr));
  if (noted == nullptr || list == nullptr) return false;
  size_t n = walk.length();
  JS::SetReservedSlot(noted, 0, JS::Int32Value(static_cast<int32_t>(n)));
  for (size_t i = 0; i < n; ++i) JS::SetReservedSlot(noted, 1 + i, walk[i]);
  for (size_t i = 2, k = 0; i < n; i += 3, ++k) {
    JS::SetReservedSlot(
        noted, 1 + n + k,
        JS::Int32Value(walk[i].isObject() ? ResumeIndexOf(&walk[i].toObject())
                                          : -1));
  }
  JS::SetReservedSlot(list, 0,
                      JS::Int32Value(static_cast<int32_t>(entries.length())));
  for (size_t i = 0; i < entries.length(); ++i) {
    JS::SetReservedSlot(list, 1 + i, entries[i]);
  }
  table->last_walk = noted;
  table->last_entries = list;
  return true;
}

// Turns the threes of a walk into the entries of a list: each awaiting
// function with where it is suspended, the running one with the line its
// function starts on, each combinator marker with zeros. Places are kept
// by script and resume index; one not seen before is read through the
// await-sites Debugger, which costs microseconds.
bool PlaceAwaiters(JSContext* cx, const JS::RootedValueVector& walk,
                   JS::RootedValueVector* entries) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  AwaiterTable* table = g_awaiters.Get(iso);
  if (SameWalk(table->last_walk, walk)) {
    JSObject* list = table->last_entries;
    uint32_t length = ListLength(list);
    if (!entries->reserve(length)) return false;
    for (uint32_t i = 0; i < length; ++i) {
      entries->infallibleAppend(JS::GetReservedSlot(list, 1 + i));
    }
    return true;
  }
  struct Pending {
    std::pair<JSScript*, int32_t> key{nullptr, -1};
    bool known = false;
    AwaitPlace place{0, 0, 0};
  };
  std::vector<Pending> pending(walk.length() / 3);
  JS::RootedValueVector triples(cx);
  JS::RootedFunction fun(cx);
  for (size_t i = 0, k = 0; i + 2 < walk.length(); i += 3, ++k) {
    if (!walk[i + 2].isObject()) continue;
    fun = JS_GetObjectFunction(&walk[i].toObject());
    JSScript* script = fun != nullptr ? JS_GetFunctionScript(cx, fun) : nullptr;
    if (script == nullptr && JS_IsExceptionPending(cx)) {
      JS_ClearPendingException(cx);
    }
    pending[k].key = {script, ResumeIndexOf(&walk[i + 2].toObject())};
    auto it = script != nullptr ? table->places.find(pending[k].key)
                                : table->places.end();
    if (it != table->places.end()) {
      pending[k].known = true;
      pending[k].place = it->second;
      continue;
    }
    JSObject* global = JS::GetNonCCWObjectGlobal(&walk[i + 1].toObject());
    if (!triples.append(JS::ObjectValue(*global)) ||
        !triples.append(walk[i]) || !triples.append(walk[i + 1])) {
      return false;
    }
  }
  uint64_t epoch = table->epoch;
  JS::RootedValueVector located(cx);
  if (!LocateAwaits(cx, triples, &located)) return false;
  // Script addresses noted before a major collection may be stale now.
  bool keep = table->epoch == epoch;
  size_t next = 0;
  // A walk with a generator left unplaced (no script may run now) is not
  // kept for the next one.
  bool complete = true;
  for (size_t i = 0, k = 0; i + 2 < walk.length(); i += 3, ++k) {
    int32_t line = 0, column = 0, source = 0;
    if (pending[k].known) {
      line = pending[k].place.line;
      column = pending[k].place.column;
      source = pending[k].place.source;
    } else if (walk[i + 2].isObject()) {
      if (next + 2 < located.length()) {
        line = located[next].toInt32();
        column = located[next + 1].toInt32();
        source = located[next + 2].toInt32();
      }
      next += 3;
      complete = complete && line != 0;
      if (line != 0 && keep && pending[k].key.first != nullptr) {
        table->places[pending[k].key] = {line, column, source};
      }
    } else if (walk[i + 1].isTrue()) {
      fun = JS_GetObjectFunction(&walk[i].toObject());
      JSScript* script =
          fun != nullptr ? JS_GetFunctionScript(cx, fun) : nullptr;
      if (script == nullptr && JS_IsExceptionPending(cx)) {
        JS_ClearPendingException(cx);
      }
      if (script != nullptr) {
        line = static_cast<int32_t>(JS_GetScriptBaseLineNumber(cx, script));
      }
    }
    if (!walk[i].isInt32() && line == 0) continue;
    if (!entries->append(walk[i]) || !entries->append(JS::Int32Value(line)) ||
        !entries->append(JS::Int32Value(column)) ||
        !entries->append(JS::Int32Value(source))) {
      return false;
    }
  }
  if (!complete) {
    table->last_walk = nullptr;
    table->last_entries = nullptr;
    return true;
  }
  return NoteWalk(cx, table, walk, *entries);
}

JSObject* AwaiterMap(JSContext* cx, IsolateImpl* iso, bool create) {
  AwaiterTable* table = g_awaiters.Get(iso);
  if (table->map == nullptr && create) {
    JS::RootedObject global(cx, iso->first_global());
    JSAutoRealm ar(cx, global);
    table->map = JS::NewWeakMapObject(cx);
  }
  return table->map;
}

// The awaiters noted for `top`, or null.
bool LookupAwaiters(JSContext* cx, JS::HandleObject top,
                    JS::MutableHandleObject out) {
  out.set(nullptr);
  if (top == nullptr) return true;
  AwaiterTable* table = g_awaiters.Get(IsolateImpl::FromCx(cx));
  JS::RootedValue value(cx);
  if (table->last_top == top) {
    value = table->last_value;
  } else {
    JS::RootedObject map(cx, table->map);
    if (map == nullptr || !SameCompartment(map, top)) return true;
    JSAutoRealm ar(cx, map);
    if (!JS::GetWeakMapEntry(cx, map, top, &value)) return false;
    table->last_top = top;
    table->last_value = value;
  }
  if (value.isObject()) out.set(&value.toObject());
  return true;
}

FrameInfo CombinatorFrame(int32_t marker) {
  FrameInfo info;
  int kind = marker >> kCombinatorShift;
  info.function_name = kind == kAll          ? u"Promise.all"
                       : kind == kAllSettled ? u"Promise.allSettled"
                                             : u"Promise.any";
  info.has_function_name = true;
  info.promise_index = marker & ((1 << kCombinatorShift) - 1);
  info.is_promise_all = kind == kAll;
  info.is_async = true;
  return info;
}

// The frames past the first await of the stack `top`: the awaiters noted
// for it (or given), each where it was suspended when the stack was
// captured.
bool AppendAwaiters(JSContext* cx, JS::HandleObject top, JS::HandleValue given,
                    int limit, std::vector<FrameInfo>* out) {
  JS::RootedObject awaiters(cx);
  if (!given.isUndefined()) {
    if (given.isObject()) awaiters = &given.toObject();
  } else if (!LookupAwaiters(cx, top, &awaiters)) {
    return false;
  }
  if (awaiters == nullptr) return true;
  uint32_t length = ListLength(awaiters);
  JS::RootedString str(cx);
  JS::RootedFunction fun(cx);
  RawFrame raw;
  for (uint32_t i = 0; i + kEntrySlots <= length &&
                       static_cast<int>(out->size()) < limit;
       i += kEntrySlots) {
    const JS::Value& entry = JS::GetReservedSlot(awaiters, 1 + i);
    if (entry.isInt32()) {
      out->push_back(CombinatorFrame(entry.toInt32()));
      continue;
    }
    if (!entry.isObject()) break;
    fun = JS_GetObjectFunction(&entry.toObject());
    if (fun == nullptr) break;
    raw = RawFrame();
    raw.present = true;
    raw.line = static_cast<uint32_t>(
        JS::GetReservedSlot(awaiters, 2 + i).toInt32());
    raw.column = static_cast<uint32_t>(
        JS::GetReservedSlot(awaiters, 3 + i).toInt32());
    raw.source_id = static_cast<uint32_t>(
        JS::GetReservedSlot(awaiters, 4 + i).toInt32());
    str = JS_GetFunctionDisplayId(fun);
    if (str != nullptr) {
      raw.has_name = true;
      if (!AppendJSString(cx, str, &raw.name)) return false;
    }
    if (JSScript* script = JS_GetFunctionScript(cx, fun)) {
      const char* file = JS_GetScriptFilename(script);
      if (file != nullptr) {
        for (const char* c = file; *c != '\0'; ++c) {
          raw.source += static_cast<char16_t>(static_cast<unsigned char>(*c));
        }
        DecodeUtf8Name(&raw.source);
      }
    } else if (JS_IsExceptionPending(cx)) {
      JS_ClearPendingException(cx);
    }
    FrameInfo info;
    if (!DescribeFrame(cx, nullptr, raw, 0, &info)) return false;
    info.is_async = true;
    out->push_back(std::move(info));
  }
  return true;
}

bool SameAwaiters(const JS::Value& noted, const JS::RootedValueVector& now) {
  if (!noted.isObject()) return noted.isFalse() && now.empty();
  JSObject* list = &noted.toObject();
  if (ListLength(list) != now.length()) return false;
  for (size_t i = 0; i < now.length(); ++i) {
    if (JS::GetReservedSlot(list, 1 + i) != now[i]) return false;
  }
  return true;
}

}  // namespace

bool RecordAwaiters(JSContext* cx, JS::HandleObject top, int limit,
                    bool from_job) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  if (top == nullptr) return true;
  JS::RootedValueVector walk(cx);
  if (iso->running_job == nullptr || limit <= 0 ||
      !WalkAwaiters(*iso->running_job, limit, from_job, &walk)) {
    // No awaiters for this capture, whatever an equal stack captured
    // under awaiters had: the stack state made next reads them from here.
    AwaiterTable* table = g_awaiters.Get(iso);
    table->last_top = top;
    table->last_value = JS::FalseValue();
    return true;
  }
  JS::RootedValueVector awaiters(cx);
  if (!PlaceAwaiters(cx, walk, &awaiters)) return false;
  AwaiterTable* table = g_awaiters.Get(iso);
  if (table->last_top == top && SameAwaiters(table->last_value, awaiters)) {
    return true;
  }
  JS::RootedObject map(cx, AwaiterMap(cx, iso, true));
  if (map == nullptr) return false;
  if (!SameCompartment(map, top)) return true;
  JSAutoRealm ar(cx, map);
  // An empty walk is noted too: SpiderMonkey hands out the same SavedFrame
  // for a stack captured again unchanged, which mostly has the same
  // awaiters as before (left as they are).
  JS::RootedValue value(cx);
  if (!JS::GetWeakMapEntry(cx, map, top, &value)) return false;
  table->last_top = top;
  table->last_value = value;
  if (SameAwaiters(value, awaiters)) return true;
  value.setBoolean(false);
  if (!awaiters.empty()) {
    JSObject* list =
        JS_NewObjectWithGivenProto(cx, &kAwaiterListClass, nullptr);
    if (list == nullptr) return false;
    JS::SetReservedSlot(list, 0, JS::Int32Value(awaiters.length()));
    for (size_t i = 0; i < awaiters.length(); ++i) {
      JS::SetReservedSlot(list, 1 + i, awaiters[i]);
    }
    value.setObject(*list);
  }
  table->last_value = value;
  return JS::SetWeakMapEntry(cx, map, top, value);
}

bool CaptureStack(JSContext* cx, int max_frames, JS::MutableHandleObject out) {
  out.set(nullptr);
  bool ok = max_frames <= 0
                ? JS::CaptureCurrentStack(cx, out,
                                          JS::StackCapture(JS::AllFrames()))
                : JS::CaptureCurrentStack(
                      cx, out,
                      JS::StackCapture(
                          JS::MaxFrames(static_cast<uint32_t>(max_frames))));
  return ok && RecordAwaiters(cx, out, max_frames <= 0 ? INT_MAX : max_frames);
}

JS::Value NotedAwaiters(JSContext* cx, JS::HandleObject top) {
  JS::RootedObject awaiters(cx);
  if (!LookupAwaiters(cx, top, &awaiters)) {
    // Only a failed lookup of the weak map; the stack reads without them.
    JS_ClearPendingException(cx);
    return JS::UndefinedValue();
  }
  return awaiters != nullptr ? JS::ObjectValue(*awaiters) : JS::NullValue();
}

bool CollectFrames(JSContext* cx, JS::HandleObject top, int limit,
                   std::vector<FrameInfo>* out, JS::HandleValue awaiters) {
  out->clear();
  JS::RootedObject frame(cx, top);
  JS::RootedObject shown(cx);
  bool via_async = false;
  RawFrame raw;
  while (static_cast<int>(out->size()) < limit) {
    if (frame != nullptr &&
        !ReadRawFrame(cx, frame, via_async, &raw, &shown, true)) {
      return false;
    }
    if (frame == nullptr || !raw.present) {
      // Below a resumed async function there is only the job.
      return AppendAwaiters(cx, top, awaiters, limit, out);
    }
    if (raw.has_cause) {
      // V8 follows awaits only; other async callers (promise reactions,
      // timers) end the trace.
      if (raw.cause != u"async") break;
      return AppendAwaiters(cx, top, awaiters, limit, out);
    }
    FrameInfo info;
    if (!DescribeFrame(cx, shown, raw, 0, &info)) return false;
    if (!info.is_builtin && !info.is_wasm &&
        !ApplyCallInfo(cx, shown, &info)) {
      return false;
    }
    out->push_back(std::move(info));
    NextFrame(cx, shown, &frame, &via_async);
  }
  return true;
}

namespace {

std::u16string HexToU16(uint32_t n) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string s;
  do {
    s.insert(s.begin(), kHex[n & 0xf]);
    n >>= 4;
  } while (n != 0);
  return s;
}

}  // namespace

std::u16string FormatFrame(const FrameInfo& f) {
  std::u16string s;
  if (f.is_async) s += u"async ";
  if (f.promise_index >= 0) {
    return s + f.function_name + u" (index " +
           NumberToU16(static_cast<uint32_t>(f.promise_index)) + u")";
  }
  if (f.is_wasm) {
    std::u16string location =
        f.has_file_name && !f.file_name.empty() ? f.file_name : u"<anonymous>";
    location += u":wasm-function[" + NumberToU16(f.wasm_function_index) +
                u"]:0x" + HexToU16(f.column > 0 ? f.column - 1 : 0);
    if (!f.has_function_name || f.function_name.empty()) return s + location;
    return s + f.function_name + u" (" + location + u")";
  }
  std::u16string location;
  if (f.has_file_name && !f.file_name.empty()) {
    location = f.file_name;
  } else {
    if (f.is_eval && !f.eval_origin.empty()) location = f.eval_origin + u", ";
    location += u"<anonymous>";
  }
  if (f.line != 0) {
    location += u":" + NumberToU16(f.line);
    if (f.column != 0) location += u":" + NumberToU16(f.column);
  }
  if (f.is_constructor) {
    s += u"new ";
    s += f.has_function_name && !f.function_name.empty() ? f.function_name
                                                         : u"<anonymous>";
  } else if (!f.is_toplevel) {
    // A method call: "Type.method", without repeating what the function
    // name already says.
    if (f.has_function_name) {
      if (f.has_type_name && !StartsWith(f.function_name, f.type_name + u".")) {
        s += f.type_name + u".";
      }
      s += f.function_name;
      if (f.has_method_name && f.function_name != f.method_name &&
          !EndsWith(f.function_name, u"." + f.method_name)) {
        s += u" [as " + f.method_name + u"]";
      }
    } else {
      if (f.has_type_name) s += f.type_name + u".";
      s += f.has_method_name ? f.method_name : u"<anonymous>";
    }
  } else if (f.has_function_name && !f.function_name.empty()) {
    s += f.function_name;
  } else {
    return s + location;
  }
  return s + u" (" + location + u")";
}

// ---------------------------------------------------------------------------
// CallSite

namespace {

enum CallSiteSlot : uint32_t {
  kFunctionName,
  kFileName,
  kLine,
  kColumn,
  kEvalOrigin,
  kTypeName,
  kMethodName,
  kFlags,
  kScriptId,
  kPromiseIndex,
  kThis,
  kFunction,
  kWasmFunctionIndex,
  kCallSiteSlots
};

enum CallSiteFlag : int32_t {
  kAsync = 1,
  kEval = 2,
  kToplevel = 4,
  kPromiseAll = 8,
  kConstructor = 16,
  kBuiltin = 32,
  kWasm = 64
};

const JSClass kCallSiteClass = {
    "CallSite", JSCLASS_HAS_RESERVED_SLOTS(kCallSiteSlots),
    nullptr,    nullptr,
    nullptr,    nullptr};

const JSClass kStackTraceClass = {"StackTrace", JSCLASS_HAS_RESERVED_SLOTS(1),
                                  nullptr,      nullptr,
                                  nullptr,      nullptr};

bool SetStringSlot(JSContext* cx, JS::HandleObject obj, uint32_t slot,
                   bool present, const std::u16string& s,
                   const JS::Value& absent) {
  if (!present) {
    JS::SetReservedSlot(obj, slot, absent);
    return true;
  }
  JSString* str = NewJSString(cx, s);
  if (str == nullptr) return false;
  JS::SetReservedSlot(obj, slot, JS::StringValue(str));
  return true;
}

bool ReadStringSlot(JSContext* cx, JSObject* obj, uint32_t slot,
                    std::u16string* out) {
  JS::Value v = JS::GetReservedSlot(obj, slot);
  out->clear();
  if (!v.isString()) return false;
  return AppendJSString(cx, v.toString(), out);
}

FrameInfo FrameFromCallSite(JSContext* cx, JSObject* site) {
  FrameInfo f;
  f.has_function_name =
      ReadStringSlot(cx, site, kFunctionName, &f.function_name);
  f.has_file_name = ReadStringSlot(cx, site, kFileName, &f.file_name);
  ReadStringSlot(cx, site, kEvalOrigin, &f.eval_origin);
  f.has_type_name = ReadStringSlot(cx, site, kTypeName, &f.type_name);
  f.has_method_name = ReadStringSlot(cx, site, kMethodName, &f.method_name);
  JS::Value line = JS::GetReservedSlot(site, kLine);
  JS::Value column = JS::GetReservedSlot(site, kColumn);
  f.line = line.isInt32() ? line.toInt32() : 0;
  f.column = column.isInt32() ? column.toInt32() : 0;
  int32_t flags = JS::GetReservedSlot(site, kFlags).toInt32();
  f.is_async = flags & kAsync;
  f.is_eval = flags & kEval;
  f.is_toplevel = flags & kToplevel;
  f.script_id = JS::GetReservedSlot(site, kScriptId).toInt32();
  JS::Value index = JS::GetReservedSlot(site, kPromiseIndex);
  f.promise_index = index.isInt32() ? index.toInt32() : -1;
  f.is_promise_all = flags & kPromiseAll;
  f.is_constructor = flags & kConstructor;
  f.is_builtin = flags & kBuiltin;
  if (flags & kWasm) {
    f.is_wasm = true;
    f.wasm_function_index = static_cast<uint32_t>(
        JS::GetReservedSlot(site, kWasmFunctionIndex).toInt32());
  }
  return f;
}

bool ThisCallSite(JSContext* cx, const JS::CallArgs& args, const char* method,
                  JS::MutableHandleObject out) {
  if (args.thisv().isObject() &&
      JS::GetClass(&args.thisv().toObject()) == &kCallSiteClass) {
    out.set(&args.thisv().toObject());
    return true;
  }
  std::string message = std::string("CallSite method ") + method +
                        " expects CallSite as receiver";
  return ThrowTypeError(cx, message.c_str());
}

template <uint32_t kSlot>
bool CallSiteSlotGetter(JSContext* cx, unsigned argc, JS::Value* vp,
                        const char* name) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject site(cx);
  if (!ThisCallSite(cx, args, name, &site)) return false;
  args.rval().set(JS::GetReservedSlot(site, kSlot));
  return true;
}

template <int32_t kFlag>
bool CallSiteFlagGetter(JSContext* cx, unsigned argc, JS::Value* vp,
                        const char* name) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject site(cx);
  if (!ThisCallSite(cx, args, name, &site)) return false;
  args.rval().setBoolean(JS::GetReservedSlot(site, kFlags).toInt32() & kFlag);
  return true;
}

bool CallSiteConstant(JSContext* cx, unsigned argc, JS::Value* vp,
                      const char* name, const JS::Value& value) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject site(cx);
  if (!ThisCallSite(cx, args, name, &site)) return false;
  args.rval().set(value);
  return true;
}

#define SLOT_METHOD(fn, slot, name)                      \
  bool fn(JSContext* cx, unsigned argc, JS::Value* vp) { \
    return CallSiteSlotGetter<slot>(cx, argc, vp, name); \
  }
#define FLAG_METHOD(fn, flag, name)                      \
  bool fn(JSContext* cx, unsigned argc, JS::Value* vp) { \
    return CallSiteFlagGetter<flag>(cx, argc, vp, name); \
  }
#define CONSTANT_METHOD(fn, value, name)                 \
  bool fn(JSContext* cx, unsigned argc, JS::Value* vp) { \
    return CallSiteConstant(cx, argc, vp, name, value);  \
  }

SLOT_METHOD(CallSiteGetTypeName, kTypeName, "getTypeName")
SLOT_METHOD(CallSiteGetFunctionName, kFunctionName, "getFunctionName")
SLOT_METHOD(CallSiteGetMethodName, kMethodName, "getMethodName")
SLOT_METHOD(CallSiteGetFileName, kFileName, "getFileName")
SLOT_METHOD(CallSiteGetScriptNameOrSourceURL, kFileName,
            "getScriptNameOrSourceURL")
SLOT_METHOD(CallSiteGetLineNumber, kLine, "getLineNumber")
SLOT_METHOD(CallSiteGetColumnNumber, kColumn, "getColumnNumber")
SLOT_METHOD(CallSiteGetEvalOrigin, kEvalOrigin, "getEvalOrigin")
FLAG_METHOD(CallSiteIsToplevel, kToplevel, "isToplevel")
FLAG_METHOD(CallSiteIsEval, kEval, "isEval")
FLAG_METHOD(CallSiteIsAsync, kAsync, "isAsync")
// Undefined for strict code, as in V8, and for captures that were made
// while no Error.prepareStackTrace could see them.
SLOT_METHOD(CallSiteGetThis, kThis, "getThis")
SLOT_METHOD(CallSiteGetFunction, kFunction, "getFunction")
CONSTANT_METHOD(CallSiteIsNative, JS::FalseValue(), "isNative")
FLAG_METHOD(CallSiteIsConstructor, kConstructor, "isConstructor")
FLAG_METHOD(CallSiteIsPromiseAll, kPromiseAll, "isPromiseAll")
SLOT_METHOD(CallSiteGetPromiseIndex, kPromiseIndex, "getPromiseIndex")

#undef SLOT_METHOD
#undef FLAG_METHOD
#undef CONSTANT_METHOD

bool CallSiteToString(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject site(cx);
  if (!ThisCallSite(cx, args, "toString", &site)) return false;
  JSString* str = NewJSString(cx, FormatFrame(FrameFromCallSite(cx, site)));
  if (str == nullptr) return false;
  args.rval().setString(str);
  return true;
}

const JSFunctionSpec kCallSiteMethods[] = {
    JS_FN("getThis", CallSiteGetThis, 0, 0),
    JS_FN("getTypeName", CallSiteGetTypeName, 0, 0),
    JS_FN("getFunction", CallSiteGetFunction, 0, 0),
    JS_FN("getFunctionName", CallSiteGetFunctionName, 0, 0),
    JS_FN("getMethodName", CallSiteGetMethodName, 0, 0),
    JS_FN("getFileName", CallSiteGetFileName, 0, 0),
    JS_FN("getLineNumber", CallSiteGetLineNumber, 0, 0),
    JS_FN("getColumnNumber", CallSiteGetColumnNumber, 0, 0),
    JS_FN("getEvalOrigin", CallSiteGetEvalOrigin, 0, 0),
    JS_FN("getScriptNameOrSourceURL", CallSiteGetScriptNameOrSourceURL, 0, 0),
    JS_FN("isToplevel", CallSiteIsToplevel, 0, 0),
    JS_FN("isEval", CallSiteIsEval, 0, 0),
    JS_FN("isNative", CallSiteIsNative, 0, 0),
    JS_FN("isConstructor", CallSiteIsConstructor, 0, 0),
    JS_FN("isAsync", CallSiteIsAsync, 0, 0),
    JS_FN("isPromiseAll", CallSiteIsPromiseAll, 0, 0),
    JS_FN("getPromiseIndex", CallSiteGetPromiseIndex, 0, 0),
    JS_FN("toString", CallSiteToString, 0, 0),
    JS_FS_END};

}  // namespace

bool InitCallSitePrototype(JSContext* cx, JS::HandleObject proto) {
  return JS_DefineFunctions(cx, proto, kCallSiteMethods);
}

JSObject* NewCallSite(JSContext* cx, JS::HandleObject proto,
                      const FrameInfo& f) {
  JS::RootedObject site(cx,
                        JS_NewObjectWithGivenProto(cx, &kCallSiteClass, proto));
  if (site == nullptr) return nullptr;
  if (!SetStringSlot(cx, site, kFunctionName, f.has_function_name,
                     f.function_name, JS::NullValue()) ||
      !SetStringSlot(cx, site, kFileName, f.has_file_name, f.file_name,
                     JS::UndefinedValue()) ||
      !SetStringSlot(cx, site, kEvalOrigin, f.is_eval, f.eval_origin,
                     JS::UndefinedValue()) ||
      !SetStringSlot(cx, site, kTypeName, f.has_type_name, f.type_name,
                     JS::NullValue()) ||
      !SetStringSlot(cx, site, kMethodName, f.has_method_name, f.method_name,
                     JS::NullValue())) {
    return nullptr;
  }
  JS::SetReservedSlot(site, kLine,
                      f.line != 0 ? JS::Int32Value(f.line) : JS::NullValue());
  JS::SetReservedSlot(
      site, kColumn,
      f.column != 0 ? JS::Int32Value(f.column) : JS::NullValue());
  int32_t flags = (f.is_async ? kAsync : 0) | (f.is_eval ? kEval : 0) |
                  (f.is_toplevel ? kToplevel : 0) |
                  (f.is_promise_all ? kPromiseAll : 0) |
                  (f.is_constructor ? kConstructor : 0) |
                  (f.is_builtin ? kBuiltin : 0) | (f.is_wasm ? kWasm : 0);
  JS::SetReservedSlot(site, kThis, JS::UndefinedValue());
  JS::SetReservedSlot(site, kFunction, JS::UndefinedValue());
  JS::SetReservedSlot(site, kPromiseIndex,
                      f.promise_index >= 0 ? JS::Int32Value(f.promise_index)
                                           : JS::NullValue());
  JS::SetReservedSlot(
      site, kWasmFunctionIndex,
      JS::Int32Value(static_cast<int32_t>(f.wasm_function_index)));
  JS::SetReservedSlot(site, kFlags, JS::Int32Value(flags));
  JS::SetReservedSlot(site, kScriptId,
                      JS::Int32Value(static_cast<int32_t>(f.script_id)));
  return site;
}

bool NewCallSiteArray(JSContext* cx, JS::HandleObject proto,
                      const std::vector<FrameInfo>& frames,
                      JS::MutableHandleObject out, JS::HandleObject values) {
  out.set(JS::NewArrayObject(cx, frames.size()));
  if (out == nullptr) return false;
  JS::RootedObject site(cx);
  JS::RootedValue v(cx);
  // The values are listed for the frames of script before the first await.
  uint32_t script_frame = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    site = NewCallSite(cx, proto, frames[i]);
    if (site == nullptr) return false;
    if (values != nullptr && !frames[i].is_builtin && !frames[i].is_async) {
      uint32_t n = script_frame++;
      if (!JS_GetElement(cx, values, 2 * n, &v)) return false;
      JS::SetReservedSlot(site, kThis, v);
      if (!JS_GetElement(cx, values, 2 * n + 1, &v)) return false;
      JS::SetReservedSlot(site, kFunction, v);
    }
    if (!JS_DefineElement(cx, out, static_cast<uint32_t>(i), site,
                          JSPROP_ENUMERATE)) {
      return false;
    }
  }
  return true;
}

JSObject* NewStackTraceObject(JSContext* cx,
                              const std::vector<FrameInfo>& frames) {
  JS::RootedObject array(cx);
  if (!NewCallSiteArray(cx, nullptr, frames, &array)) return nullptr;
  JSObject* trace = JS_NewObjectWithGivenProto(cx, &kStackTraceClass, nullptr);
  if (trace == nullptr) return nullptr;
  JS::SetReservedSlot(trace, 0, JS::ObjectValue(*array));
  return trace;
}

namespace {

JSObject* FrameObject(const StackFrame* frame) {
  JSObject* obj = ObjectOf(frame);
  if (JS::GetClass(obj) != &kCallSiteClass) {
    Fatal("v8::StackFrame", "not a stack frame");
  }
  return obj;
}

Local<String> FrameString(const StackFrame* frame, uint32_t slot) {
  JS::Value v = JS::GetReservedSlot(FrameObject(frame), slot);
  if (!v.isString()) return Local<String>();
  return CurrentIsolate()->NewLocal<String>(v);
}

int FrameInt(const StackFrame* frame, uint32_t slot) {
  JS::Value v = JS::GetReservedSlot(FrameObject(frame), slot);
  return v.isInt32() ? v.toInt32() : 0;
}

}  // namespace

// Stack traces from outside any context are made in the first context.
static JSContext* StackCx(IsolateImpl* iso,
                          std::optional<AnyRealmScope>* scope) {
  scope->emplace(iso, nullptr);
  if (!(*scope)->ok()) {
    Fatal("v8::StackTrace", "no context to capture a stack trace in");
  }
  return iso->cx();
}

}  // namespace internal

using internal::IsolateImpl;

int StackFrame::GetLineNumber() const {
  return internal::FrameInt(this, internal::kLine);
}

int StackFrame::GetColumn() const {
  return internal::FrameInt(this, internal::kColumn);
}

int StackFrame::GetScriptId() const {
  return internal::FrameInt(this, internal::kScriptId);
}

Local<String> StackFrame::GetScriptName() const {
  return internal::FrameString(this, internal::kFileName);
}

Local<String> StackFrame::GetScriptNameOrSourceURL() const {
  return internal::FrameString(this, internal::kFileName);
}

Local<String> StackFrame::GetFunctionName() const {
  Local<String> name = internal::FrameString(this, internal::kFunctionName);
  if (!name.IsEmpty() &&
      JS_GetStringLength(internal::ValueOf(name).toString()) == 0) {
    return Local<String>();
  }
  return name;
}

bool StackFrame::IsEval() const {
  return internal::FrameInt(this, internal::kFlags) & internal::kEval;
}

bool StackFrame::IsConstructor() const {
  return internal::FrameInt(this, internal::kFlags) & internal::kConstructor;
}

bool StackFrame::IsWasm() const {
  return internal::FrameInt(this, internal::kFlags) & internal::kWasm;
}

bool StackFrame::IsUserJavaScript() const { return !IsWasm(); }

int StackTrace::GetFrameCount() const {
  JSObject* trace = internal::ObjectOf(this);
  JSObject* array = &JS::GetReservedSlot(trace, 0).toObject();
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject rooted(cx, array);
  uint32_t length = 0;
  std::optional<JSAutoRealm> ar;
  if (JS::GetCurrentRealmOrNull(cx) == nullptr) ar.emplace(cx, rooted);
  if (!JS::GetArrayLength(cx, rooted, &length)) {
    JS_ClearPendingException(cx);
    return 0;
  }
  return static_cast<int>(length);
}

Local<StackFrame> StackTrace::GetFrame(Isolate* isolate, uint32_t index) const {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  JS::RootedObject array(
      cx, &JS::GetReservedSlot(internal::ObjectOf(this), 0).toObject());
  std::optional<JSAutoRealm> ar;
  if (JS::GetCurrentRealmOrNull(cx) == nullptr) ar.emplace(cx, array);
  JS::RootedValue frame(cx);
  if (!JS_GetElement(cx, array, index, &frame) || !frame.isObject()) {
    JS_ClearPendingException(cx);
    return Local<StackFrame>();
  }
  return iso->NewLocal<StackFrame>(frame);
}

Local<StackTrace> StackTrace::CurrentStackTrace(Isolate* isolate,
                                                int frame_limit,
                                                StackTraceOptions /*options*/) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  std::optional<internal::AnyRealmScope> scope;
  JSContext* cx = internal::StackCx(iso, &scope);
  std::vector<internal::FrameInfo> frames;
  JS::RootedObject stack(cx);
  if (frame_limit > 0) {
    // Self-hosted frames are captured but not shown: leave room for them.
    if (!internal::CaptureStack(cx, frame_limit + 32, &stack) ||
        !internal::CollectFrames(cx, stack, frame_limit, &frames)) {
      JS_ClearPendingException(cx);
      frames.clear();
    }
  }
  JSObject* trace = internal::NewStackTraceObject(cx, frames);
  if (trace == nullptr) {
    internal::Fatal("v8::StackTrace::CurrentStackTrace", "out of memory");
  }
  return iso->NewLocal<StackTrace>(trace);
}

Local<String> StackTrace::CurrentScriptNameOrSourceURL(Isolate* isolate) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  std::optional<internal::AnyRealmScope> scope;
  JSContext* cx = internal::StackCx(iso, &scope);
  JS::RootedObject stack(cx);
  std::vector<internal::FrameInfo> frames;
  if (!internal::CaptureStack(cx, 32, &stack) ||
      !internal::CollectFrames(cx, stack, 1, &frames)) {
    JS_ClearPendingException(cx);
    return Local<String>();
  }
  if (frames.empty() || !frames[0].has_file_name) return Local<String>();
  JSString* name = internal::NewJSString(cx, frames[0].file_name);
  if (name == nullptr) {
    JS_ClearPendingException(cx);
    return Local<String>();
  }
  return iso->NewLocal<String>(name);
}

}  // namespace v8

