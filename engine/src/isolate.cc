// Isolates: one SpiderMonkey context each, bound to the thread that made it.
#include <js/ContextOptions.h>
#include <js/GCAPI.h>
#include <js/Conversions.h>
#include <js/Initialization.h>
#include <js/Warnings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api.h"
#include "build_id.h"
#include "v8-platform.h"

namespace v8 {
namespace internal {

uintptr_t ThreadStackBase();  // interrupt.cc

namespace {

// The isolate made on this thread (SpiderMonkey allows one live context per
// thread) and the one entered through Isolate::Enter.
thread_local IsolateImpl* t_thread_isolate = nullptr;
thread_local Isolate* t_entered_isolate = nullptr;

// The smallest young generation, V8's first semi-space size. SpiderMonkey's
// own 256 KiB is outgrown at once: start-up alone makes over a megabyte of
// objects. A larger one lets garbage holding native memory (external array
// buffers) pile up between collections.
constexpr uint32_t kStartNurseryBytes = 1024 * 1024;
constexpr uint32_t kMinNurseryBytes = 256 * 1024;

void WarningReporter(JSContext* cx, JSErrorReport* report) {
  // SpiderMonkey's own warnings (e.g. about deprecated syntax) are not
  // something V8 reports; drop them.
}

}  // namespace

IsolateImpl* IsolateImpl::Current() { return t_thread_isolate; }

IsolateImpl* CurrentIsolate() {
  IsolateImpl* iso = t_thread_isolate;
  if (iso == nullptr) {
    Fatal("v8::Isolate::GetCurrent()", "No isolate on this thread");
  }
  return iso;
}

JSContext* CurrentCx() { return CurrentIsolate()->cx(); }

JSContext* CurrentCxInRealm(const char* api_name) {
  JSContext* cx = CurrentCx();
  if (JS::GetCurrentRealmOrNull(cx) == nullptr) {
    Fatal(api_name, "No context is entered");
  }
  return cx;
}

IsolateImpl::IsolateImpl(const Isolate::CreateParams& params) {
  if (t_thread_isolate != nullptr) {
    Fatal("v8::Isolate::New()",
          "An isolate already lives on this thread; SpiderMonkey allows one");
  }
  owner_thread_ = std::this_thread::get_id();
  allocator_shared_ = params.array_buffer_allocator_shared;
  allocator_ = params.array_buffer_allocator != nullptr
                   ? params.array_buffer_allocator
                   : allocator_shared_.get();

  const Flags& flags = GetFlags();
  // SpiderMonkey's own default: no limit below the address space.
  uint32_t max_bytes = 0xffffffffu;
  size_t max_old = params.constraints.max_old_generation_size_in_bytes();
  if (flags.max_old_space_size_mb != 0) {
    max_old = flags.max_old_space_size_mb * 1024 * 1024;
  }
  if (max_old != 0) {
    max_bytes = max_old > 0xffffffffu ? 0xffffffffu
                                      : static_cast<uint32_t>(max_old);
  }
  uint32_t nursery = JS::DefaultNurseryMaxBytes;
  size_t max_young = params.constraints.max_young_generation_size_in_bytes();
  if (max_young != 0) {
    // The young generation is the nursery; SpiderMonkey refuses one below
    // its smallest size.
    nursery = static_cast<uint32_t>(
        std::clamp<size_t>(max_young, kMinNurseryBytes, 0xffffffffu));
  }
  if (flags.max_semi_space_size_mb != 0) {
    nursery = static_cast<uint32_t>(flags.max_semi_space_size_mb * 1024 * 1024);
  }
  cx_ = JS_NewContext(max_bytes);
  if (cx_ == nullptr) Fatal("v8::Isolate::New()", "JS_NewContext failed");
  JS_SetContextPrivate(cx_, this);
  t_thread_isolate = this;
  // Modules: `import ... assert { type: 'json' }` must parse.
  JS::ContextOptionsRef(cx_).setImportAssertions(flags.harmony_import_assertions);
  // A saved stack per promise and job doubles the cost of awaits; stacks
  // across await find their awaiters without it (stack_trace.cc). Only the
  // promise watcher needs them (SpiderMonkey reports a promise to the
  // Debugger only when it records one), so capture is off until it runs
  // (vm_context.cc), and then only in debuggee realms. A realm that is a
  // debuggee for other reasons (a stack walk, the inspector) records none:
  // a walk would otherwise cost every promise made until the next
  // checkpoint a stack of its own.
  JS::ContextOptionsRef(cx_).setAsyncStackCaptureDebuggeeOnly(true);
  JS::ContextOptionsRef(cx_).setAsyncStack(false);

  // Weak handles are swept without read barriers; incremental marking
  // would need them.
  JS_SetGCParameter(cx_, JSGC_INCREMENTAL_GC_ENABLED, 0);
  JS_SetGCParameter(cx_, JSGC_MAX_NURSERY_BYTES, nursery);
  // Most of what start-up allocates lives on; a small nursery copies it out
  // on each of its first collections.
  JS_SetGCParameter(cx_, JSGC_MIN_NURSERY_BYTES,
                    std::min<uint32_t>(nursery, kStartNurseryBytes));
  // The engine sizes the nursery only when it collects, so the first one
  // would keep its default 256 KiB and collect in the middle of start-up
  // with most of it alive. Collecting it while still empty resizes it now
  // (no public call does a nursery collection; turning nursery strings on,
  // which they already are, empties it first).
  JS::EnableNurseryStrings(cx_);

  size_t stack_bytes = flags.stack_size_kb * 1024;
  // A stack limit from the constraints (a thread of the embedder's own
  // size) replaces the flag's quota.
  if (params.constraints.stack_limit() != nullptr) {
    uintptr_t base = ThreadStackBase();
    uintptr_t limit = reinterpret_cast<uintptr_t>(params.constraints.stack_limit());
    uintptr_t here = reinterpret_cast<uintptr_t>(&base);
    if (base != 0 && limit < here) stack_bytes = base - limit;
  }
  JS_SetNativeStackQuota(cx_, stack_bytes);
  // The embedded stencil is decoded in place; bytes made by another engine
  // version are skipped here and SpiderMonkey also refuses a build id that
  // differs, so either way it falls back to compiling the library.
  EnsureStencilBuildId();
  JS::SelfHostedCache self_hosted;
  if (std::strcmp(kSelfHostedCacheVersion, JS_GetImplementationVersion()) == 0) {
    self_hosted = JS::SelfHostedCache(kSelfHostedCache, kSelfHostedCacheLength);
  }
  if (!JS::InitSelfHostedCode(cx_, self_hosted)) {
    Fatal("v8::Isolate::New()", "JS::InitSelfHostedCode failed");
  }
  js::SetStackFormat(cx_, js::StackFormat::V8);
  JS::SetWarningReporter(cx_, WarningReporter);

  // A hidden global, entered for the isolate's whole life, gives the
  // isolate a realm before any context exists (embedders make strings and
  // symbols then) and the compartment that every context joins.
  {
    JS::RealmOptions options;
    options.creationOptions().setNewCompartmentAndZone();
    JSObject* hidden = JS_NewGlobalObject(cx_, GlobalClass(), nullptr,
                                          JS::FireOnNewGlobalHook, options);
    if (hidden == nullptr) Fatal("v8::Isolate::New()", "no isolate realm");
    first_global_ = hidden;
    JS::SetReservedSlot(hidden, kGlobalContextData,
                        JS::PrivateValue(new ContextData(this)));
    JS::EnterRealm(cx_, hidden);
  }

  roots_[0] = JS::UndefinedValue();
  roots_[1] = JS::NullValue();
  roots_[2] = JS::BooleanValue(true);
  roots_[3] = JS::BooleanValue(false);
  roots_[4] = JS::StringValue(JS_GetEmptyString(cx_));

  root_set_ = std::make_unique<JS::PersistentRooted<IsolateRootSet>>(
      cx_, IsolateRootSet{this});
  JS_AddWeakPointerZonesCallback(cx_, WeakPointerCallback, this);
  JS_SetGCCallback(cx_, GCCallback, this);

  stress_interval_ = flags.gc_interval > 0 ? flags.gc_interval
                     : flags.gc_stress ? 97
                                       : 0;
  stress_countdown_ = stress_interval_;

  JS::SetHostCleanupFinalizationRegistryCallback(cx_, OnFinalizationCleanup,
                                                 this);
  InstallInterruptHandler(this);
  InstallJobQueue(this);
  // Async wasm compiles and WebAssembly.compileStreaming (wasm.cc).
  InstallWasmHooks(this);
  // SpiderMonkey refuses Atomics.wait on a context until told otherwise;
  // V8 isolates allow it unless the embedder says no. A wait is still woken
  // by interrupts, so termination reaches it.
  if (params.allow_atomics_wait) JS_SetFutexCanWait(cx_);
  SetAtomicsCanWait(this, params.allow_atomics_wait);
  if (params.fatal_error_callback != nullptr) {
    api()->SetFatalErrorHandler(params.fatal_error_callback);
  }
  if (params.oom_error_callback != nullptr) {
    api()->SetOOMErrorHandler(params.oom_error_callback);
  }
}

IsolateImpl::~IsolateImpl() {
  for (auto& hook : dispose_hooks) hook();
  dispose_hooks.clear();
  root_tracers_.clear();
  root_set_.reset();
  JS_RemoveWeakPointerZonesCallback(cx_, WeakPointerCallback);
  JS_SetGCCallback(cx_, nullptr, nullptr);
  JS::LeaveRealm(cx_, nullptr);
  first_global_ = nullptr;
  JS_DestroyContext(cx_);
  cx_ = nullptr;
  if (t_thread_isolate == this) t_thread_isolate = nullptr;
}

void IsolateImpl::NoHandleScope() {
  Fatal("v8::HandleScope::CreateHandle()",
        "Cannot create a handle without a HandleScope");
}

void IsolateImpl::StressCollect() {
  stress_countdown_ = stress_interval_;
  // Collections from inside SpiderMonkey callbacks that run during a GC
  // (e.g. finalizers) are not allowed; skip those points.
  if (JS::RuntimeHeapIsBusy()) return;
  CollectAllGarbage(true, false);
}

void IsolateImpl::CollectAllGarbage(bool shrinking, bool run_second_pass) {
  JS::PrepareForFullGC(cx_);
  JS::NonIncrementalGC(cx_, shrinking ? JS::GCOptions::Shrink
                                      : JS::GCOptions::Normal,
                       JS::GCReason::API);
  if (run_second_pass) RunSecondPassCallbacks();
}

size_t IsolateImpl::AddRootTracer(RootTracer tracer) {
  size_t id = next_tracer_id_++;
  root_tracers_.emplace_back(id, std::move(tracer));
  return id;
}

void IsolateImpl::RemoveRootTracer(size_t id) {
  for (auto it = root_tracers_.begin(); it != root_tracers_.end(); ++it) {
    if (it->first == id) {
      root_tracers_.erase(it);
      return;
    }
  }
}

void IsolateRootSet::trace(JSTracer* trc) { isolate->TraceRoots(trc); }

void IsolateImpl::TraceRoots(JSTracer* trc) {
  IsolateImpl* self = this;
  bool minor = JS::RuntimeHeapIsMinorCollecting();
  self->arena_.Trace(trc);
  self->globals_.TraceStrong(trc, minor);
  if (self->has_scheduled_exception()) {
    JS::TraceRoot(trc, &self->scheduled_.exception, "scheduled exception");
    if (self->scheduled_.stack != nullptr) {
      JS::TraceRoot(trc, &self->scheduled_.stack, "scheduled stack");
    }
  }
  for (TryCatch* t = self->try_catch_top_; t != nullptr; t = t->next_) {
    JS::TraceRoot(trc, reinterpret_cast<JS::Value*>(&t->exception_),
                  "try-catch exception");
    JS::TraceRoot(trc, reinterpret_cast<JS::Value*>(&t->stack_),
                  "try-catch stack");
    JS::TraceRoot(trc, reinterpret_cast<JS::Value*>(&t->message_),
                  "try-catch message");
  }
  if (self->first_global_ != nullptr) {
    JS::TraceRoot(trc, &self->first_global_, "first global");
  }
  for (JSObject*& g : self->entered_) {
    JS::TraceRoot(trc, &g, "entered context");
  }
  for (Cleanup& c : self->cleanups_) {
    JS::TraceRoot(trc, &c.function, "finalization cleanup");
    JS::TraceRoot(trc, &c.incumbent, "finalization incumbent");
  }
  for (auto& entry : self->root_tracers_) entry.second(trc);
}

// ---------------------------------------------------------------------------
// Work that must run soon but outside the collector: second-pass weak
// callbacks and FinalizationRegistry cleanups, in one foreground task.

namespace {

class DeferredGCWorkTask : public Task {
 public:
  explicit DeferredGCWorkTask(IsolateImpl* isolate) : isolate_(isolate) {}
  void Run() override {
    isolate_->RunSecondPassCallbacks();
    isolate_->RunFinalizationCleanups();
  }

 private:
  IsolateImpl* isolate_;
};

}  // namespace

void IsolateImpl::PostForegroundTask() {
  Platform* platform = CurrentPlatform();
  if (task_posted_ || platform == nullptr) return;
  task_posted_ = true;
  platform->GetForegroundTaskRunner(api())->PostTask(
      std::make_unique<DeferredGCWorkTask>(this));
}

void ScheduleSecondPassCallbacks(IsolateImpl* isolate) {
  isolate->PostForegroundTask();
}

void IsolateImpl::OnFinalizationCleanup(JSFunction* cleanup,
                                        JSObject* incumbent, void* data) {
  IsolateImpl* self = static_cast<IsolateImpl*>(data);
  self->cleanups_.push_back({cleanup, incumbent});
  self->PostForegroundTask();
}

void IsolateImpl::RunFinalizationCleanups() {
  task_posted_ = false;
  std::vector<Cleanup> pending;
  pending.swap(cleanups_);
  JS::RootedValueVector functions(cx_);
  for (Cleanup& c : pending) {
    if (!functions.append(JS::ObjectValue(*JS_GetFunctionObject(c.function)))) {
      Fatal("v8::FinalizationRegistry", "out of memory");
    }
  }
  HandleScope scope(api());
  for (size_t i = 0; i < functions.length(); ++i) {
    JS::RootedObject fn(cx_, &functions[i].toObject());
    JSAutoRealm ar(cx_, fn);
    JS::RootedValue rval(cx_);
    if (!JS::Call(cx_, JS::UndefinedHandleValue, functions[i],
                  JS::HandleValueArray::empty(), &rval)) {
      ReportFailure();
    }
  }
}

void IsolateImpl::WeakPointerCallback(JSTracer* trc, void* data) {
  IsolateImpl* self = static_cast<IsolateImpl*>(data);
  self->globals_.SweepWeak(trc, &self->dead_weak_);
}

void IsolateImpl::GCCallback(JSContext* cx, JSGCStatus status,
                             JS::GCReason reason, void* data) {
  IsolateImpl* self = static_cast<IsolateImpl*>(data);
  if (status == JSGC_BEGIN) {
    OnGCBegin(self, false);
    return;
  }
  self->RunFirstPassCallbacks();
  OnGCEnd(self, false);
  if (!self->second_pass_.empty()) ScheduleSecondPassCallbacks(self);
}

// ---------------------------------------------------------------------------
// Exception routing

void IsolateImpl::ReportFailure() {
  if (!JS_IsExceptionPending(cx_)) {
    // A failure without an exception is termination (or an uncatchable
    // error such as over-recursion reported as such).
    TryCatch* t = try_catch_top_;
    if (t != nullptr && t->callback_depth_ == callback_depth()) {
      t->has_caught_ = true;
      t->has_terminated_ = true;
      t->exception_ = JS::NullValue().asRawBits();
      t->stack_ = JS::NullValue().asRawBits();
    }
    if (callback_depth() > 0) {
      SetScheduled(true);
      scheduled_.terminated = true;
      scheduled_.exception = JS::UndefinedValue();
      scheduled_.stack = nullptr;
    } else {
      // Unwound to the embedder: the termination is over, as in V8.
      terminating_ = false;
    }
    return;
  }
  JS::ExceptionStack es(cx_);
  if (!JS::StealPendingExceptionStack(cx_, &es)) {
    JS_ClearPendingException(cx_);
  }
  Throw(es.exception(), es.stack());
}

void IsolateImpl::Throw(const JS::Value& exception, JSObject* stack) {
  TryCatch* t = try_catch_top_;
  if (t != nullptr && t->callback_depth_ == callback_depth()) {
    t->has_caught_ = true;
    t->has_terminated_ = false;
    t->exception_ = exception.asRawBits();
    t->stack_ = stack != nullptr ? JS::ObjectValue(*stack).asRawBits()
                                 : JS::NullValue().asRawBits();
    t->message_ = JS::UndefinedValue().asRawBits();
    if (t->is_verbose_) {
      JS::RootedValue keep(cx_, exception);
      JS::RootedObject frames(cx_, stack);
      MaybeAbortOnUncaught(keep, frames);
      DispatchUncaughtToListeners(this, keep, frames);
    }
    return;
  }
  if (callback_depth() > 0) {
    // The native callback rethrows it into the script when it returns.
    SetScheduled(true);
    scheduled_.terminated = false;
    scheduled_.exception = exception;
    scheduled_.stack = stack;
    return;
  }
  ReportUncaught(exception, stack);
}

void IsolateImpl::ReportUncaught(const JS::Value& exception, JSObject* stack) {
  JS::RootedValue value(cx_, exception);
  JS::RootedObject frames(cx_, stack);
  MaybeAbortOnUncaught(value, frames);
  DispatchUncaughtToListeners(this, value, frames);
}

// V8 decides at the throw; here the exception has already unwound to the
// embedder when it is known to be uncaught, so the core shows that point.
void IsolateImpl::MaybeAbortOnUncaught(const JS::Value& exception,
                                       JSObject* stack) {
  if (!GetFlags().abort_on_uncaught_exception) return;
  if (abort_on_uncaught_callback != nullptr &&
      !abort_on_uncaught_callback(api())) {
    return;
  }
  JS::RootedValue value(cx_, exception);
  JS::RootedObject frames(cx_, stack);
  std::string text = "(unprintable)";
  if (JS::RootedString str(cx_, JS::ToString(cx_, value)); str != nullptr) {
    if (JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx_, str)) text = utf8.get();
  }
  JS_ClearPendingException(cx_);
  fprintf(stderr, "Uncaught %s\n", text.c_str());
  if (frames != nullptr) {
    JS::RootedString trace(cx_);
    if (JS::BuildStackString(cx_, nullptr, frames, &trace, 0,
                             js::StackFormat::V8)) {
      if (JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx_, trace)) {
        fprintf(stderr, "FROM\n%s\n", utf8.get());
      }
    }
  }
  fflush(stderr);
  abort();
}

bool IsolateImpl::RethrowScheduled() {
  SetScheduled(false);
  if (scheduled_.terminated) return false;
  JS::RootedValue exception(cx_, scheduled_.exception);
  JS::RootedObject stack(cx_, scheduled_.stack);
  scheduled_.exception = JS::UndefinedValue();
  scheduled_.stack = nullptr;
  JS::ExceptionStack es(cx_, exception, stack);
  JS::SetPendingExceptionStack(cx_, es);
  return false;
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Isolate

using internal::IsolateImpl;

// The engine's own sizes where none is set: the nursery's default maximum
// for the young generation, a quarter of the memory (at most 4 GiB) for the
// old one. There is no code range to size.
void ResourceConstraints::ConfigureDefaults(uint64_t physical_memory,
                                            uint64_t virtual_memory_limit) {
  if (max_young_generation_size_ == 0)
    max_young_generation_size_ = JS::DefaultNurseryMaxBytes;
  if (max_old_generation_size_ == 0 && physical_memory > 0) {
    max_old_generation_size_ =
        std::min<uint64_t>(physical_memory / 4, uint64_t{4} << 30);
  }
}

void ResourceConstraints::ConfigureDefaultsFromHeapSize(
    size_t initial_heap_size_in_bytes, size_t maximum_heap_size_in_bytes) {
  if (maximum_heap_size_in_bytes != 0)
    max_old_generation_size_ = maximum_heap_size_in_bytes;
  if (initial_heap_size_in_bytes != 0)
    initial_old_generation_size_ = initial_heap_size_in_bytes;
  if (max_young_generation_size_ == 0)
    max_young_generation_size_ = JS::DefaultNurseryMaxBytes;
}

Isolate::CreateParams::CreateParams() = default;
Isolate::CreateParams::~CreateParams() = default;

Isolate* Isolate::Allocate() {
  internal::Fatal("v8::Isolate::Allocate()",
                  "use Isolate::New(); isolates are made in one step");
}

void Isolate::Initialize(Isolate*, const CreateParams&) {
  internal::Fatal("v8::Isolate::Initialize()",
                  "use Isolate::New(); isolates are made in one step");
}

Isolate* Isolate::New(const CreateParams& params) {
  return (new IsolateImpl(params))->api();
}

Isolate* Isolate::GetCurrent() {
  if (internal::t_entered_isolate == nullptr) {
    internal::Fatal("v8::Isolate::GetCurrent()", "No isolate is entered");
  }
  return internal::t_entered_isolate;
}

Isolate* Isolate::TryGetCurrent() { return internal::t_entered_isolate; }

void Isolate::Enter() {
  IsolateImpl* iso = IsolateImpl::From(this);
  if (std::this_thread::get_id() != iso->owner_thread()) {
    internal::Fatal("v8::Isolate::Enter()",
                    "An isolate can only run on the thread that made it");
  }
  if (iso->entry_count++ == 0) {
    iso->previous_current = internal::t_entered_isolate;
  }
  internal::t_entered_isolate = this;
}

void Isolate::Exit() {
  IsolateImpl* iso = IsolateImpl::From(this);
  if (iso->entry_count <= 0) {
    internal::Fatal("v8::Isolate::Exit()", "Isolate was not entered");
  }
  if (--iso->entry_count == 0) {
    internal::t_entered_isolate = iso->previous_current;
    iso->previous_current = nullptr;
  }
}

void Isolate::Dispose() {
  IsolateImpl* iso = IsolateImpl::From(this);
  if (iso->entry_count > 0) {
    internal::Fatal("v8::Isolate::Dispose()",
                    "Disposing the isolate that is entered by a thread");
  }
  delete iso;
}

void Isolate::SetData(uint32_t slot, void* data) {
  if (slot >= GetNumberOfDataSlots()) {
    internal::Fatal("v8::Isolate::SetData()", "slot out of range");
  }
  IsolateImpl::From(this)->embedder_data[slot] = data;
}

void* Isolate::GetData(uint32_t slot) {
  if (slot >= GetNumberOfDataSlots()) {
    internal::Fatal("v8::Isolate::GetData()", "slot out of range");
  }
  return IsolateImpl::From(this)->embedder_data[slot];
}

uint32_t Isolate::GetNumberOfDataSlots() {
  return sizeof(IsolateImpl::embedder_data) / sizeof(void*);
}

void Isolate::SetAbortOnUncaughtExceptionCallback(bool (*callback)(Isolate*)) {
  IsolateImpl::From(this)->abort_on_uncaught_callback = callback;
}

Local<Value> Isolate::ThrowException(Local<Value> exception) {
  IsolateImpl* iso = IsolateImpl::From(this);
  JS::Value v = exception.IsEmpty() ? JS::UndefinedValue()
                                    : internal::ValueOf(exception);
  JSContext* cx = iso->cx();
  JS::RootedValue value(cx, v);
  JS::RootedObject stack(cx);
  // Errors carry the stack of their creation; anything else gets the stack
  // of the throw, as with a throw statement.
  if (value.isObject()) {
    JS::RootedObject error(cx, &value.toObject());
    stack = JS::ExceptionStackOrNull(error);
  }
  if (stack == nullptr && JS::GetCurrentRealmOrNull(cx) != nullptr) {
    if (!JS::CaptureCurrentStack(cx, &stack,
                                 JS::StackCapture(JS::MaxFrames(16)))) {
      JS_ClearPendingException(cx);
      stack = nullptr;
    }
  }
  iso->Throw(value, stack);
  return Undefined(this);
}

}  // namespace v8
