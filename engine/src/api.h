// The engine layer's private core: how handles, isolates and contexts map
// onto SpiderMonkey. Only files under engine/src include this.
#ifndef ENGINE_SRC_API_H_
#define ENGINE_SRC_API_H_

#include <jsapi.h>
#include <jsfriendapi.h>
#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/Context.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/shadow/Object.h>
#include <js/shadow/Shape.h>
#include <js/RealmOptions.h>
#include <js/SavedFrameAPI.h>
#include <js/Stack.h>
#include <js/Symbol.h>
#include <js/TracingAPI.h>
#include <js/Value.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "v8.h"

namespace v8 {
namespace internal {

static_assert(sizeof(Slot) == sizeof(JS::Value), "a slot holds a JS::Value");

// ---------------------------------------------------------------------------
// Slots and handles. Every public handle type points at a slot holding a
// JS::Value. Values (strings, objects, numbers...) are stored as themselves;
// contexts as their global object; private symbols as symbols; records
// that are not script values (templates, signatures) as a private pointer.

inline JS::Value& ValueAt(Slot* slot) {
  return *reinterpret_cast<JS::Value*>(slot);
}
inline const JS::Value& ValueAt(const Slot* slot) {
  return *reinterpret_cast<const JS::Value*>(slot);
}
template <class T>
inline JS::Value ValueOf(const T* handle_target) {
  return *reinterpret_cast<const JS::Value*>(handle_target);
}
template <class T>
inline JS::Value ValueOf(Local<T> local) {
  return ValueAt(local.slot());
}
template <class T>
inline JSObject* ObjectOf(const T* handle_target) {
  return &ValueOf(handle_target).toObject();
}
template <class T>
inline JSObject* ObjectOf(Local<T> local) {
  return &ValueOf(local).toObject();
}

// The per-isolate arena behind HandleScope: fixed-size blocks that never
// move, traced as GC roots from the first slot to `next`.
class HandleArena {
 public:
  static constexpr size_t kBlockSize = 1022;

  ~HandleArena();

  V8_INLINE Slot* Create(const JS::Value& v) {
    if (V8_UNLIKELY(next == limit)) Extend();
    Slot* slot = next++;
    ValueAt(slot) = v;
    return slot;
  }
  // A scope opens at the current position and closing it returns there;
  // blocks only need dropping when the scope moved on to a new one.
  struct Mark {
    Slot* next;
    Slot* limit;
  };
  V8_INLINE Mark Open() {
    level++;
    return {next, limit};
  }
  V8_INLINE void Close(const Mark& mark) {
    level--;
    CloseTo(mark);
  }
  // Handles made since `mark` are dropped without leaving a scope: for
  // code that adds its handles to the innermost open scope for a while.
  V8_INLINE void CloseTo(const Mark& mark) {
    next = mark.next;
    if (V8_UNLIKELY(limit != mark.limit)) {
      limit = mark.limit;
      Shrink();
    }
  }
  // Whether `n` slots fit in the current block of an open scope that
  // allows handles. Outside every scope and inside a sealed one there is
  // never room (the arena starts empty, closing the outermost scope empties
  // it again, and a seal sets `limit` to `next`), so the room alone says.
  V8_INLINE bool HasRoomInOpenScope(size_t n) const {
    return static_cast<size_t>(limit - next) >= n;
  }

  void Extend();
  // `n` contiguous slots (n <= kBlockSize), left uninitialised.
  V8_INLINE Slot* Reserve(size_t n) {
    if (V8_UNLIKELY(static_cast<size_t>(limit - next) < n)) Extend();
    Slot* slots = next;
    next += n;
    return slots;
  }
  // Drops blocks beyond the one holding `limit` (after a scope closes).
  void Shrink();
  void Trace(JSTracer* trc);
  size_t Count() const;

  Slot* next = nullptr;
  Slot* limit = nullptr;
  int level = 0;
  int sealed_level = 0;
  std::vector<Slot*> blocks;
  // For each block but the last, where `next` stood when it was left: a seal
  // (or a Reserve() that did not fit) leaves the rest of that block to stale
  // values of closed scopes, which are no roots.
  std::vector<Slot*> filled_to;
  Slot* spare = nullptr;
};

// A global handle: the value first, so that a Slot* to it is a handle.
struct GlobalNode {
  enum State : uint8_t { kFree, kStrong, kWeak, kPending, kEternal };

  JS::Value value;
  State state = kFree;
  WeakCallbackType weak_type = WeakCallbackType::kParameter;
  // Weak without a callback: clear the owner's handle at this address.
  Slot** phantom_location = nullptr;
  void* parameter = nullptr;
  void (*callback)(const WeakCallbackInfo<void>&) = nullptr;
  void* fields[kEmbedderFieldsInWeakCallback] = {nullptr, nullptr};
  GlobalNode* next_free = nullptr;
  class IsolateImpl* isolate = nullptr;
};

class GlobalTable {
 public:
  static constexpr size_t kBlockSize = 256;
  ~GlobalTable();

  GlobalNode* Allocate(IsolateImpl* isolate, const JS::Value& v);
  void Free(GlobalNode* node);
  void TraceStrong(JSTracer* trc, bool minor);
  // Called from the weak-pointer callback: clears dead weak handles and
  // queues their callbacks.
  void SweepWeak(JSTracer* trc, std::vector<GlobalNode*>* dead);
  size_t Count() const { return in_use_; }

 private:
  std::vector<GlobalNode*> blocks_;
  GlobalNode* free_ = nullptr;
  size_t in_use_ = 0;
  // Handles made since the last minor collection whose value was young: a
  // handle's value never changes once set, and a minor collection tenures
  // everything it keeps, so only these can point into the nursery.
  std::vector<GlobalNode*> young_;
};

// Engine flags set by V8::SetFlagsFromString; read when isolates are made.
struct Flags {
  bool expose_gc = false;
  bool jitless = false;
  bool gc_stress = false;     // full collections at handle allocation
  int gc_interval = 0;        // collect every n handle allocations
  int stack_trace_limit = 10;
  size_t stack_size_kb = 984;
  size_t max_old_space_size_mb = 0;
  size_t max_semi_space_size_mb = 0;
  bool harmony_import_assertions = true;
  bool abort_on_uncaught_exception = false;
  int random_seed = 0;  // 0: Math.random is seeded from the system
};
V8_EXPORT Flags& GetFlags();

// Per-context record, reachable from the global's reserved slot and traced
// by the global's class, so a context dies with its global.
struct ContextData {
  explicit ContextData(IsolateImpl* isolate) : isolate(isolate) {}
  void Trace(JSTracer* trc);

  IsolateImpl* isolate;
  std::vector<JS::Heap<JS::Value>> embedder_data;
  std::vector<void*> aligned_pointers;
  JS::Heap<JS::Value> security_token;
  // One function per template per context.
  std::unordered_map<const void*, JS::Heap<JSObject*>> template_functions;
  // Objects that other areas (errors, promises, microtasks) keep per realm.
  std::unordered_map<std::string, JS::Heap<JS::Value>> named_values;
  MicrotaskQueue* microtask_queue = nullptr;
  bool allow_codegen = true;
  JS::Heap<JS::Value> codegen_error_message;
  // vm_context.cc: the interceptor proxy of a contextified context, and
  // whether a global property is being moved onto it.
  JS::Heap<JSObject*> vm_scope;
  bool vm_forwarding = false;
  // Context::SetPromiseHooks: init, before, after, resolve (or undefined).
  JS::Heap<JS::Value> promise_hooks[4];
};
constexpr int kPromiseHookKinds = 4;

// Reserved slots of every global object made by Context::New (the ones
// SpiderMonkey leaves to the application). Like template instances, whose
// slot 0 names their template, internal fields start at slot 1; a global's
// slot 0 holds its ContextData instead.
enum GlobalSlot : uint32_t {
  kGlobalContextData = 0,
  kGlobalFirstInternalField = 1,
};
constexpr uint32_t kGlobalInternalFields = JSCLASS_GLOBAL_APPLICATION_SLOTS - 1;
const JSClass* GlobalClass();

// Inline: embedders reach it through the context accessors on every
// callback.
inline ContextData* GetContextData(JSObject* global) {
  return static_cast<ContextData*>(
      JS::GetReservedSlot(global, kGlobalContextData).toPrivate());
}
inline ContextData* GetContextData(Local<Context> context) {
  return GetContextData(ObjectOf(context));
}

// Something that lives on the isolate and holds script values must say
// how to trace them; the isolate calls every registered tracer as roots.
using RootTracer = std::function<void(JSTracer*)>;

// The isolate's roots, registered as one persistent root: unlike extra-roots
// tracers, persistent roots are traced by minor collections too, which move
// nursery objects that handles point at.
struct IsolateRootSet {
  IsolateImpl* isolate;
  void trace(JSTracer* trc);
};

class V8_EXPORT IsolateImpl {
 public:
  explicit IsolateImpl(const Isolate::CreateParams& params);
  ~IsolateImpl();

  static IsolateImpl* From(Isolate* isolate) {
    return reinterpret_cast<IsolateImpl*>(isolate);
  }
  static IsolateImpl* FromCx(JSContext* cx) {
    return static_cast<IsolateImpl*>(JS_GetContextPrivate(cx));
  }
  static IsolateImpl* Current();
  Isolate* api() { return reinterpret_cast<Isolate*>(this); }
  JSContext* cx() const { return cx_; }

  // Handles.
  V8_INLINE Slot* NewHandle(const JS::Value& v) {
    if (V8_UNLIKELY(arena_.level == 0)) NoHandleScope();
    // Store first: `v` may be the only reference, and the stress collection
    // can move what it points at.
    Slot* slot = arena_.Create(v);
    if (V8_UNLIKELY(stress_countdown_ > 0) && --stress_countdown_ == 0) {
      StressCollect();
    }
    return slot;
  }
  template <class T>
  V8_INLINE Local<T> NewLocal(const JS::Value& v) {
    return Local<T>::FromSlot(NewHandle(v));
  }
  template <class T>
  V8_INLINE Local<T> NewLocal(JSObject* obj) {
    return Local<T>::FromSlot(NewHandle(JS::ObjectValue(*obj)));
  }
  template <class T>
  V8_INLINE Local<T> NewLocal(JSString* str) {
    return Local<T>::FromSlot(NewHandle(JS::StringValue(str)));
  }
  HandleArena& arena() { return arena_; }
  GlobalTable& globals() { return globals_; }
  [[noreturn]] void NoHandleScope();
  void StressCollect();

  // Always-available slots for the oddballs.
  Local<Primitive> undefined() { return Local<Primitive>::FromSlot(reinterpret_cast<Slot*>(&roots_[0])); }
  Local<Primitive> null() { return Local<Primitive>::FromSlot(reinterpret_cast<Slot*>(&roots_[1])); }
  Local<Boolean> true_value() { return Local<Boolean>::FromSlot(reinterpret_cast<Slot*>(&roots_[2])); }
  Local<Boolean> false_value() { return Local<Boolean>::FromSlot(reinterpret_cast<Slot*>(&roots_[3])); }
  Local<String> empty_string() { return Local<String>::FromSlot(reinterpret_cast<Slot*>(&roots_[4])); }

  // Exceptions. After any SpiderMonkey call that failed, call
  // ReportFailure(): it takes the pending exception (or notes termination)
  // and hands it to the innermost TryCatch, to the native callback that will
  // rethrow it on return, or, at top level, to the message listeners.
  void ReportFailure();
  // ThrowException: the same routes for a value thrown by native code.
  void Throw(const JS::Value& exception, JSObject* stack);
  bool has_scheduled_exception() const {
    return (callback_state_ & kScheduledBit) != 0;
  }
  // Native callbacks bracket their call with these; Leave() returns false
  // (and makes the exception pending on cx) if the callback threw. The
  // scheduled flag is the top bit of the depth word, so leaving is one
  // decrement and one sign test.
  V8_INLINE void EnterCallback() { ++callback_state_; }
  V8_INLINE bool LeaveCallback() {
    if (V8_UNLIKELY(static_cast<int32_t>(--callback_state_) < 0)) {
      return RethrowScheduled();
    }
    return true;
  }
  // Makes the scheduled exception pending on cx; always false.
  bool RethrowScheduled();
  int callback_depth() const {
    return static_cast<int>(callback_state_ & ~kScheduledBit);
  }
  TryCatch* try_catch_top() const { return try_catch_top_; }
  void set_try_catch_top(TryCatch* t) { try_catch_top_ = t; }
  // With --abort-on-uncaught-exception: ends the process when `exception`
  // reached the embedder uncaught and the embedder's callback agrees.
  void MaybeAbortOnUncaught(const JS::Value& exception, JSObject* stack);
  bool (*abort_on_uncaught_callback)(Isolate*) = nullptr;
  // Handles an exception nobody caught (message listeners, then dropped).
  void ReportUncaught(const JS::Value& exception, JSObject* stack);

  // Termination (an uncatchable failure).
  bool terminating() const { return terminating_.load(); }
  std::atomic<bool>& terminating_flag() { return terminating_; }

  // Contexts. The first global is the isolate's own hidden realm: always
  // there, never handed out as a context, joined by every context.
  JSObject* first_global() const { return first_global_; }
  std::vector<JSObject*>& entered_contexts() { return entered_; }
  std::vector<JS::Realm*>& entered_realms() { return entered_realms_; }

  // Roots held by other areas of the layer.
  size_t AddRootTracer(RootTracer tracer);
  void RemoveRootTracer(size_t id);


  void* embedder_data[32] = {};
  ArrayBuffer::Allocator* allocator() const { return allocator_; }
  std::thread::id owner_thread() const { return owner_thread_; }

  // Weak callbacks.
  void RunFirstPassCallbacks();
  void RunSecondPassCallbacks();
  // A full collection; forced ones (for tests, low-memory notifications)
  // also run the second-pass weak callbacks before returning, as V8 does.
  void CollectAllGarbage(bool shrinking, bool run_second_pass = true);

  // FinalizationRegistry cleanup jobs that SpiderMonkey asked for; they run
  // in a foreground task, as V8 runs them.
  void RunFinalizationCleanups();

  // Hooks for areas that want to know when the isolate goes away.
  std::vector<std::function<void()>> dispose_hooks;

  int entry_count = 0;
  Isolate* previous_current = nullptr;
  // API calls running script (CallDepthScope), and the microtask queues
  // whose policy is kAuto, which run a checkpoint when the outermost call
  // returns (microtask.cc).
  int script_call_depth = 0;
  int auto_microtask_queues = 0;
  // The promise job the job queue is running (the Rooted that holds it),
  // or null: stack capture starts its walk of awaiting callers there.
  JSObject* const* running_job = nullptr;

 private:
  friend struct IsolateRootSet;
  void TraceRoots(JSTracer* trc);
  static void WeakPointerCallback(JSTracer* trc, void* data);
  static void GCCallback(JSContext* cx, JSGCStatus status, JS::GCReason reason,
                         void* data);

  JSContext* cx_ = nullptr;
  std::unique_ptr<JS::PersistentRooted<IsolateRootSet>> root_set_;
  HandleArena arena_;
  GlobalTable globals_;
  JS::Value roots_[5];
  int stress_countdown_ = 0;
  int stress_interval_ = 0;

  // Whether an exception thrown by native code waits for its callback to
  // return (scheduled_ holds it), in callback_state_.
  static constexpr uint32_t kScheduledBit = 0x80000000u;
  void SetScheduled(bool has) {
    callback_state_ = has ? callback_state_ | kScheduledBit
                          : callback_state_ & ~kScheduledBit;
  }
  struct Scheduled {
    bool terminated = false;
    JS::Value exception;
    JSObject* stack = nullptr;
  } scheduled_;
  // The number of native callbacks running, and kScheduledBit.
  uint32_t callback_state_ = 0;
  TryCatch* try_catch_top_ = nullptr;
  std::atomic<bool> terminating_{false};

  JSObject* first_global_ = nullptr;
  std::vector<JSObject*> entered_;
  std::vector<JS::Realm*> entered_realms_;

  std::vector<std::pair<size_t, RootTracer>> root_tracers_;
  size_t next_tracer_id_ = 1;

  std::vector<GlobalNode*> dead_weak_;
  struct SecondPass {
    void (*callback)(const WeakCallbackInfo<void>&);
    void* parameter;
    void* fields[kEmbedderFieldsInWeakCallback];
  };
  std::vector<SecondPass> second_pass_;
  struct Cleanup {
    JSFunction* function;
    JSObject* incumbent;
  };
  std::vector<Cleanup> cleanups_;
  bool task_posted_ = false;
  static void OnFinalizationCleanup(JSFunction* cleanup, JSObject* incumbent,
                                    void* data);
  friend void ScheduleSecondPassCallbacks(IsolateImpl* isolate);
  void PostForegroundTask();

  ArrayBuffer::Allocator* allocator_ = nullptr;
  std::shared_ptr<ArrayBuffer::Allocator> allocator_shared_;
  std::thread::id owner_thread_;

  friend class v8::TryCatch;
};

inline JS::Realm* RealmOf(JSObject* obj) {
  return reinterpret_cast<JS::shadow::Object*>(obj)->shape->base->realm;
}

// Enters the realm of `context` for the extent of an API call; most calls
// come from code already running in it, and skip the switch.
class V8_NODISCARD ContextScope {
 public:
  explicit ContextScope(Local<Context> context)
      : isolate_(GetContextData(ObjectOf(context))->isolate) {
    JSObject* global = ObjectOf(context);
    JSContext* cx = isolate_->cx();
    if (js::GetContextRealm(cx) != RealmOf(global)) {
      entered_ = true;
      old_ = JS::EnterRealm(cx, global);
    }
  }
  ~ContextScope() {
    if (entered_) JS::LeaveRealm(isolate_->cx(), old_);
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  IsolateImpl* isolate() const { return isolate_; }
  JSContext* cx() const { return isolate_->cx(); }

 private:
  IsolateImpl* isolate_;
  JS::Realm* old_ = nullptr;
  bool entered_ = false;
};

// Script sources by resource name, kept so that messages can show the
// source line of runtime errors too (script.cc).
void RecordScriptSource(IsolateImpl* isolate, const std::string& name,
                        const char16_t* chars, size_t length,
                        int line_offset = 0, int column_offset = 0);
bool GetScriptSourceLine(IsolateImpl* isolate, const std::string& name,
                         int line_number, std::u16string* line);
// The engine counts columns in code points, V8's API in UTF-16 units: a
// 0-based column on line `line_number` (1-based, as the engine
// numbers it) of the script recorded under `name`, as a UTF-16 column.
// Left as it is when the source is not kept or holds no character outside
// the BMP. `name` as the engine gives it: UTF-8, or decoded to UTF-16.
uint32_t Utf16Column(IsolateImpl* isolate, const std::string& name,
                     int line_number, uint32_t column);
uint32_t Utf16Column(IsolateImpl* isolate, const std::u16string& name,
                     int line_number, uint32_t column);
// The UTF-16 column of the 0-based code point column `column` counted
// from the start of `line` (a column past its end counts one unit a point).
uint32_t Utf16ColumnOnLine(const char16_t* line, size_t length,
                           uint32_t column);
// Whether any kept source holds a character outside the BMP: while none
// does, no column needs converting.
bool AnyAstralSource(IsolateImpl* isolate);
// Code about to be compiled by eval or the Function constructor: kept under
// the name the engine gives it ("<caller> line <N> > eval") when it holds a
// character outside the BMP, so that its columns convert too.
void RecordDynamicSource(IsolateImpl* isolate, JSContext* cx,
                         JS::HandleString code);

// Installs what every new context needs beyond SpiderMonkey's own
// built-ins: V8-compatible error stacks and missing built-ins (builtins.cc).
bool InstallContextBuiltins(JSContext* cx, JS::HandleObject global);

// Intl.Segmenter over ICU's break iterators (intl_segmenter.cc).
bool InstallSegmenter(JSContext* cx, JS::HandleObject global);
// Atomics.waitAsync, and Atomics.notify waking its waiters
// (atomics_wait_async.cc).
bool InstallWaitAsync(JSContext* cx, JS::HandleObject global);
// Whether Atomics.wait may block the isolate's thread (set once, as it is
// made); and whether a wait that Wake() stopped is to end now, which the
// interrupt callback asks (atomics_wait_async.cc).
void SetAtomicsCanWait(IsolateImpl* iso, bool can_wait);
bool ConsumeAtomicsWake(IsolateImpl* iso);

// Math.random from a fixed seed, for --random-seed (builtins.cc).
bool InstallSeededRandom(JSContext* cx, JS::HandleObject global, int seed);

// UTF-8 of UTF-16 text, a lone surrogate as U+FFFD (string.cc).
std::string Utf8FromUtf16(const std::u16string& text);

// Makes a global of a new compartment that no Debugger sees, with the
// standard classes and `Debugger`, and evaluates `source` there into
// `setup`; the caller enters `global`'s realm to use what it made. False
// with an exception pending, or none when the global could not be made
// (debugger_realm.cc).
bool NewDebuggerRealm(JSContext* cx, const JSClass* global_class,
                      const char* file, const char* source,
                      JS::MutableHandleObject global,
                      JS::MutableHandleValue setup);

// Copies a global template's properties onto a new global (template.cc).
bool ApplyGlobalTemplate(JSContext* cx, JS::HandleObject global,
                         ObjectTemplate* tmpl);

// Reports an uncaught exception to the message listeners (message.cc).
void DispatchUncaughtToListeners(IsolateImpl* isolate, const JS::Value& error,
                                 JSObject* stack);

// Hooks that other files of the layer provide to the isolate.
// Termination: an interrupt that fails without an exception (interrupt.cc).
void InstallInterruptHandler(IsolateImpl* isolate);
// Our JS::JobQueue for promise jobs and microtasks (microtask.cc).
void InstallJobQueue(IsolateImpl* isolate);
// GC prologue and epilogue callbacks of the embedder (heap.cc).
void OnGCBegin(IsolateImpl* isolate, bool minor);
void OnGCEnd(IsolateImpl* isolate, bool minor);
// Arranges for RunSecondPassCallbacks to run soon, outside the GC.
void ScheduleSecondPassCallbacks(IsolateImpl* isolate);

// ---------------------------------------------------------------------------
// Scripts, promises and microtasks (script.cc, microtask.cc).
//
// Brackets every API call that runs script (Script::Run, Function::Call,
// Object::CallAsFunction, Function::NewInstance...). When the outermost one
// returns, a queue with the kAuto policy (the context's own, else the
// isolate's) runs its microtask checkpoint, as in V8.
class V8_NODISCARD CallDepthScope {
 public:
  V8_INLINE CallDepthScope(IsolateImpl* isolate, Local<Context> context)
      : isolate_(isolate), context_(context) {
    ++isolate->script_call_depth;
  }
  // Only a queue with the kAuto policy has anything to do here; embedders
  // that run their checkpoints themselves pay a decrement and a test.
  V8_INLINE ~CallDepthScope() {
    if (--isolate_->script_call_depth == 0 &&
        V8_UNLIKELY(isolate_->auto_microtask_queues != 0)) {
      OutermostCallReturned();
    }
  }
  CallDepthScope(const CallDepthScope&) = delete;
  CallDepthScope& operator=(const CallDepthScope&) = delete;

 private:
  void OutermostCallReturned();

  IsolateImpl* isolate_;
  Local<Context> context_;
};

// The isolate of the calling thread, for API calls without a context
// argument. Fails loudly when no isolate is entered or no context is.
IsolateImpl* CurrentIsolate();
JSContext* CurrentCx();
// Like CurrentCx() but the cx must be inside some realm.
JSContext* CurrentCxInRealm(const char* api_name);

// ---------------------------------------------------------------------------
// Objects area (object.cc, container.cc): classes other areas test for.
// v8::External values are objects of this class (Value::IsExternal).
const JSClass* ExternalClass();
// v8::Private values are objects of this class (Data::IsPrivate); they are
// never handed to scripts.
const JSClass* PrivateClass();
// The symbol that stands for a private in scripts, and whether a symbol is one.
JS::Value PrivateSymbolValue(JSObject* priv);
bool IsPrivateSymbol(JSContext* cx, JS::Symbol* symbol);

// ---------------------------------------------------------------------------
// Functions and templates (function.cc, template.cc, interceptor.cc).
//
// Template, Signature and AccessorSignature handles hold JS::PrivateValue of
// a record that begins with this header.
enum class RecordKind : uint8_t {
  kFunctionTemplate = 1,
  kObjectTemplate,
  kSignature,
  kAccessorSignature,
};
struct RecordHeader {
  RecordKind kind;
};
// The record behind `v` if it is a live template or signature of `isolate`
// (a private value is indistinguishable from some doubles by its bits).
const RecordHeader* TemplateRecordOf(IsolateImpl* isolate, const JS::Value& v);

// The object whose reserved slots hold `obj`'s internal fields (field i in
// slot i + 1) and their number: template instances, the target of an
// interceptor proxy, context globals. Null (count 0) for other objects.
// Safe to call during GC sweeping.
JSObject* InternalFieldHolder(JSObject* obj, uint32_t* count);

// A proxy over `target` that runs the named and indexed interceptors of
// `tmpl` and falls back to `target`. A context global cannot be a proxy, so
// code emulating interceptors on a global (vm contexts) can put this in
// front of it. Null with an exception pending on failure.
JSObject* NewInterceptorProxy(JSContext* cx, JS::HandleObject target,
                              ObjectTemplate* tmpl);

// The id UnboundScript::GetId() reports for the script a function's code
// came from, or 0 when it has none.
int ScriptIdOf(JSScript* script);


// ---------------------------------------------------------------------------
// Platform, flags and isolate services (platform.cc, flags.cc, heap.cc,
// interrupt.cc).

// The platform given to V8::InitializePlatform, or null.
Platform* CurrentPlatform();
// V8::Initialize calls ApplyFlagsBeforeInit() before JS_Init (--jitless
// must precede it), and InstallHelperThreadCallback() after JS_Init and
// before any JSContext exists: it routes SpiderMonkey's helper-thread work
// to the platform's workers (SpiderMonkey makes that state in JS_Init and
// starts its own threads with the first JSContext). Called before JS_Init,
// InstallHelperThreadCallback() only applies the flags.
void ApplyFlagsBeforeInit();
void InstallHelperThreadCallback();
// Sets the build id that encoded stencils carry (once per process).
void EnsureStencilBuildId();
// Defines the global gc() function (or the --expose-gc-as name); contexts
// get it when --expose-gc is set. Returns false with an exception pending.
bool InstallGcFunction(JSContext* cx, JS::HandleObject global);
// The flags and their help, for --help and --v8-options.
V8_EXPORT void PrintFlagHelp(FILE* out);
// The current value of a flag as it would be written after '=' ("true",
// "984"), or empty for an unknown flag.
V8_EXPORT std::string FlagValue(const char* name);
// Calls the embedder's fatal error handler (the current isolate's, else the
// process-wide one). Returns false when none is set; Fatal() then prints
// "FATAL ERROR: <location> <message>" itself. Fatal() aborts either way.
bool CallFatalErrorHandler(const char* location, const char* message);

// ---------------------------------------------------------------------------
// vm contexts and code generation (vm_context.cc).
//
// Called by Context::New after the global template applied: a template with
// interceptors makes the context contextified (see ContextifiedScope).
bool SetUpContextifiedGlobal(JSContext* cx, JS::HandleObject global,
                             ObjectTemplate* tmpl);
// The interceptor proxy a contextified context's scripts run in front of
// its global, or null for an ordinary context. Scripts for such a context
// are compiled with a non-syntactic scope and run with it as their
// environment.
JSObject* ContextifiedScope(JSObject* global);
// The addProperty hook of context globals: on a contextified global, a
// property made there (a sloppy `x = 1`, Global()->Set) moves to the proxy.
bool ContextifiedGlobalAddProperty(JSContext* cx, JS::HandleObject global,
                                   JS::HandleId id, JS::HandleValue v);
// Promise hooks. The watcher behind both the context hooks and the
// isolate's SetPromiseHook: once running, it reports the creation and
// settlement of every promise, so the job queue must not approximate them.
// UpdatePromiseWatcher turns it on while some hook is set, off once all
// are cleared (a context that dies with hooks set keeps it on).
void UpdatePromiseWatcher(IsolateImpl* iso);
bool PromiseWatcherRunning(IsolateImpl* iso);
// Whether the isolate has a SetPromiseHook hook (microtask.cc).
bool HasIsolatePromiseHook(IsolateImpl* iso);
// The promise a job runs for: `promise` as the job queue got it, else the
// promise of the async function an await job resumes, or null.
JSObject* PromiseOfJob(JSObject* job, JSObject* promise);
// Calls the hook of that type of `promise`'s context, if it has one.
void RunContextPromiseHook(IsolateImpl* iso, PromiseHookType type,
                           JS::HandleObject promise);
// Makes eval/new Function/wasm consult the context's flag and the
// isolate's callbacks. Idempotent.
void InstallCodeGenChecks(JSContext* cx);

// ---------------------------------------------------------------------------
// Modules (module.cc).

// True for SpiderMonkey's module objects, which Module handles hold.
bool IsModuleObject(const JS::Value& v);


// ---------------------------------------------------------------------------
// WebAssembly (wasm.cc).

// Lets SpiderMonkey settle async wasm compilations in the isolate's
// foreground tasks and hand WebAssembly.compileStreaming to the embedder.
void InstallWasmHooks(IsolateImpl* isolate);

}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_API_H_
