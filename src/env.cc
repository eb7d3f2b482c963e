#include "tracing/trace_event.h"
#include "env.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "debug_utils.h"
#include "handle_wrap.h"
#include "inspector/worker_inspector.h"
#include "inspector_agent.h"
#include "req_wrap.h"
#include "vorn_allocator.h"
#include "vorn_errors.h"
#include "vorn_internals.h"
#include "vorn_perf.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Context;
using v8::Float64Array;
using v8::Function;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::NewStringType;
using v8::Number;
using v8::Object;
using v8::Private;
using v8::String;
using v8::Symbol;
using v8::Value;

int const ContextEmbedderTag::kVornContextTag = 0x6e6f;
void* const ContextEmbedderTag::kVornContextTagPtr = const_cast<void*>(
    static_cast<const void*>(&ContextEmbedderTag::kVornContextTag));

// ---- IsolateData ------------------------------------------------------------

IsolateData::IsolateData(Isolate* isolate, uv_loop_t* event_loop,
                         MultiIsolatePlatform* platform,
                         ArrayBufferAllocator* vorn_allocator)
    : isolate_(isolate),
      event_loop_(event_loop),
      platform_(platform),
      allocator_(vorn_allocator),
      vorn_allocator_(vorn_allocator == nullptr ? nullptr
                                                : vorn_allocator->GetImpl()) {
  // A copy of the process-wide per-isolate options (defaults before they
  // are parsed).
  options_ = per_process::cli_options
                 ? std::make_shared<PerIsolateOptions>(
                       *per_process::cli_options->per_isolate)
                 : std::make_shared<PerIsolateOptions>();
  CreateProperties();
}

IsolateData::~IsolateData() = default;

void IsolateData::CreateProperties() {
  HandleScope handle_scope(isolate_);
#define V(PropertyName, StringValue)                                          \
  PropertyName##_.Set(                                                        \
      isolate_,                                                               \
      Private::New(isolate_, String::NewFromOneByte(                          \
                                 isolate_,                                    \
                                 reinterpret_cast<const uint8_t*>(StringValue), \
                                 NewStringType::kInternalized,                \
                                 sizeof(StringValue) - 1)                     \
                                 .ToLocalChecked()));
  PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(V)
#undef V
#define V(PropertyName, StringValue)                                          \
  PropertyName##_.Set(                                                        \
      isolate_,                                                               \
      Symbol::New(isolate_, String::NewFromOneByte(                           \
                                isolate_,                                     \
                                reinterpret_cast<const uint8_t*>(StringValue), \
                                NewStringType::kInternalized,                 \
                                sizeof(StringValue) - 1)                      \
                                .ToLocalChecked()));
  PER_ISOLATE_SYMBOL_PROPERTIES(V)
#undef V
#define V(PropertyName, StringValue)                                          \
  PropertyName##_.Set(                                                        \
      isolate_, String::NewFromOneByte(                                       \
                    isolate_, reinterpret_cast<const uint8_t*>(StringValue),  \
                    NewStringType::kInternalized, sizeof(StringValue) - 1)    \
                    .ToLocalChecked());
  PER_ISOLATE_STRING_PROPERTIES(V)
#undef V

  static const char* const provider_names[] = {
#define V(PROVIDER) #PROVIDER,
      VORN_ASYNC_PROVIDER_TYPES(V)
#undef V
  };
  for (int i = 0; i < PROVIDERS_LENGTH; i++) {
    async_wrap_providers_[i].Set(
        isolate_, String::NewFromOneByte(
                      isolate_,
                      reinterpret_cast<const uint8_t*>(provider_names[i]),
                      NewStringType::kInternalized)
                      .ToLocalChecked());
  }

  // The base of every native class: two internal fields.
  v8::Local<v8::FunctionTemplate> templ = v8::FunctionTemplate::New(isolate_);
  templ->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  set_base_object_ctor_template(templ);

  // Binding objects that carry binding data.
  v8::Local<v8::FunctionTemplate> binding_templ =
      v8::FunctionTemplate::New(isolate_);
  binding_templ->Inherit(templ);
  binding_templ->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  set_binding_data_ctor_template(binding_templ);

  // The template of process.env, installed on every realm's process object.
  CreateEnvProxyTemplate(isolate_, this);
}

void IsolateData::MemoryInfo(MemoryTracker* tracker) const {}

// ---- AsyncHooks -------------------------------------------------------------

AsyncHooks::AsyncHooks(Isolate* isolate)
    : isolate_(isolate),
      async_ids_stack_(isolate, 16 * 2),
      fields_(isolate, kFieldsCount),
      async_id_fields_(isolate, kUidFieldsCount) {
  // Without an environment yet: the plain reset of the ids.
  async_id_fields_[kExecutionAsyncId] = 0;
  async_id_fields_[kTriggerAsyncId] = 0;
  fields_[kStackLength] = 0;
  // Checks on by default; --no-force-async-hooks-checks lowers it.
  fields_[AsyncHooks::kCheck] = 1;
  // The counter starts at 1: the first id handed out is 2 (1 is the
  // bootstrap's own execution id).
  async_id_fields_[AsyncHooks::kAsyncIdCounter] = 1;
  async_id_fields_[AsyncHooks::kDefaultTriggerAsyncId] = -1;
}

void AsyncHooks::grow_async_ids_stack() {
  async_ids_stack_.reserve(async_ids_stack_.Length() * 3);
  Environment* env = this->env();
  if (env->principal_realm() == nullptr) return;
  Local<Object> binding = env->async_hooks_binding();
  if (binding.IsEmpty()) return;
  HandleScope handle_scope(isolate_);
  (void)binding
      ->Set(env->context(), env->async_ids_stack_string(),
            async_ids_stack_.GetJSArray())
      .FromMaybe(false);
}

void AsyncHooks::FailWithCorruptedAsyncStack(double expected_async_id) {
  fprintf(stderr,
          "Error: async hook stack has become corrupted ("
          "actual: %.f, expected: %.f)\n",
          async_id_fields_.GetValue(kExecutionAsyncId), expected_async_id);
  DumpBacktrace(stderr);
  fflush(stderr);
  if (!env()->abort_on_uncaught_exception()) exit(1);
  fprintf(stderr, "\n");
  fflush(stderr);
  ABORT();
}

void AsyncHooks::MemoryInfo(MemoryTracker* tracker) const {}

AsyncHooks::DefaultTriggerAsyncIdScope::DefaultTriggerAsyncIdScope(
    Environment* env, double default_trigger_async_id)
    : async_id_fields_ref_(&env->async_hooks()->async_id_fields()) {
  if (env->async_hooks()->fields()[AsyncHooks::kCheck] > 0) {
    CHECK_GE(default_trigger_async_id, 0);
  }
  old_default_trigger_async_id_ =
      (*async_id_fields_ref_)[AsyncHooks::kDefaultTriggerAsyncId];
  (*async_id_fields_ref_)[AsyncHooks::kDefaultTriggerAsyncId] =
      default_trigger_async_id;
}

AsyncHooks::DefaultTriggerAsyncIdScope::~DefaultTriggerAsyncIdScope() {
  (*async_id_fields_ref_)[AsyncHooks::kDefaultTriggerAsyncId] =
      old_default_trigger_async_id_;
}

void ImmediateInfo::MemoryInfo(MemoryTracker* tracker) const {}
void TickInfo::MemoryInfo(MemoryTracker* tracker) const {}

// ---- Environment ------------------------------------------------------------

Environment::Environment(IsolateData* isolate_data, Isolate* isolate,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& exec_args,
                         EnvironmentFlags::Flags flags, ThreadId thread_id)
    : isolate_(isolate),
      isolate_data_(isolate_data),
      async_hooks_(isolate),
      immediate_info_(isolate),
      tick_info_(isolate),
      timer_base_(uv_now(isolate_data->event_loop())),
      stream_base_state_(isolate, kNumStreamBaseStateFields),
      timeout_info_(isolate, 1),
      should_abort_on_uncaught_toggle_(isolate, 1),
      exiting_(isolate, 1),
      environment_start_time_(uv_hrtime()),
      argv_(args),
      exec_argv_(exec_args),
      flags_(flags),
      thread_id_(thread_id.id == static_cast<uint64_t>(-1)
                     ? AllocateEnvironmentThreadId().id
                     : thread_id.id) {
  // The main thread's environment owns the process state by default.
  if (flags_ & EnvironmentFlags::kDefaultFlags) {
    const_cast<uint64_t&>(flags_) = flags_ | EnvironmentFlags::kOwnsProcessState |
                                    EnvironmentFlags::kOwnsInspector;
  }
  // Abort on uncaught exceptions unless a script turns it off.
  should_abort_on_uncaught_toggle_[0] = 1;

  performance_state_ =
      std::make_unique<performance::PerformanceState>(isolate);
  handle_wrap_queue_ = std::make_unique<HandleWrapQueue>();
  req_wrap_queue_ = std::make_unique<ReqWrapQueue>();

  // A copy, so that changes made through this environment stay in it.
  options_ = std::make_shared<EnvironmentOptions>(
      *isolate_data->options()->per_env);
  trace_sync_io_ = false;
  heap_snapshot_near_heap_limit_ = static_cast<uint32_t>(std::min<int64_t>(
      options_->heapsnapshot_near_heap_limit, UINT32_MAX));
  inspector_agent_ = std::make_unique<inspector::Agent>(this);

  if (!args.empty()) {
    char exec_path_buf[4096];
    size_t exec_path_len = sizeof(exec_path_buf);
    if (uv_exepath(exec_path_buf, &exec_path_len) == 0)
      exec_path_ = std::string(exec_path_buf, exec_path_len);
    else
      exec_path_ = args[0];
  }
  if (!options_->force_async_hooks_checks) async_hooks_.no_force_checks();
  // The real process environment; a worker is given a copy of its own.
  env_vars_ = per_process::system_environment;
  // The native debug categories are those of the environment's variables
  // at its creation.
  GetEnabledDebugList(this);
}

Environment::Environment(IsolateData* isolate_data, Local<Context> context,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& exec_args,
                         EnvironmentFlags::Flags flags, ThreadId thread_id)
    : Environment(isolate_data, context->GetIsolate(), args, exec_args, flags,
                  thread_id) {
  InitializeMainContext(context);
}

void Environment::InitializeMainContext(Local<Context> context) {
  principal_realm_ = std::make_unique<Realm>(this, context);
  AssignToContext(context, principal_realm_.get(), ContextInfo(""));

  performance_state_->Mark(performance::VORN_PERFORMANCE_MILESTONE_ENVIRONMENT,
                           environment_start_time_);
  performance_state_->Mark(performance::VORN_PERFORMANCE_MILESTONE_VORN_START,
                           per_process::vorn_start_time);
  if (per_process::v8_initialized) {
    performance_state_->Mark(performance::VORN_PERFORMANCE_MILESTONE_V8_START,
                             performance::performance_v8_start);
  }
}

Environment::~Environment() {
  if (heapsnapshot_near_heap_limit_callback_added_) {
    RemoveHeapSnapshotNearHeapLimitCallback(0);
  }
  isolate_->GetHeapProfiler()->RemoveBuildEmbedderGraphCallback(
      Environment::BuildEmbedderGraph, this);
  // Never given a context: nothing was bound to one.
  if (!principal_realm_) {
    cleanup_queue_.Drain();
    return;
  }
  HandleScope handle_scope(isolate());
  // A handle of its own: the realm, which holds the context, goes first.
  Local<Context> ctx = Local<Context>::New(isolate(), context());
  Context::Scope context_scope(ctx);

  // Binding data and native objects go with the realm, before the
  // context slots are cleared.
  if (principal_realm_) principal_realm_->RunCleanup();
  // The engine's inspector goes while the context is still whole.
  inspector_agent_.reset();
  ctx->SetAlignedPointerInEmbedderData(ContextEmbedderIndex::kEnvironment,
                                       nullptr);
  ctx->SetAlignedPointerInEmbedderData(ContextEmbedderIndex::kRealm, nullptr);
  ctx->SetAlignedPointerInEmbedderData(
      ContextEmbedderIndex::kBindingDataStoreIndex, nullptr);

  // An engine interrupt still pending owns its data: tell it not to run,
  // then let the engine deliver it by calling into a script once.
  bool pending = true;
  if (interrupt_data_->compare_exchange_strong(pending, false)) {
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Script> script;
    if (v8::Script::Compile(ctx, FIXED_ONE_BYTE_STRING(isolate(),
                                                       "(function() {})()"))
            .ToLocal(&script)) {
      (void)script->Run(ctx).IsEmpty();
    }
  }
  CHECK(cleanup_queue_.empty());
  principal_realm_.reset();

  // The main thread's add-ons stay mapped until the process exits.
  if (!is_main_thread()) {
    for (binding::DLib& dlib : loaded_addons_) dlib.Close();
  }
}

namespace profiler {
void StartProfilers(Environment* env);  // inspector_profiler.cc
}  // namespace profiler

void Environment::InitializeInspector(
    std::unique_ptr<inspector::ParentInspectorHandle> parent_handle) {
  if (!should_create_inspector()) return;
  // A worker announces its own URL; the main thread the first argument.
  std::string path = argv_.size() > 1 ? argv_[1] : std::string();
  if (parent_handle) {
    path = parent_handle->url();
    inspector_agent_->SetParentHandle(std::move(parent_handle));
  }
  const DebugOptions& debug_options = *options_->get_debug_options();
  bool started = inspector_agent_->Start(path, debug_options, is_main_thread());
  // Profilers need no server, but a requested one that failed stops them.
  if (started || !debug_options.inspect) profiler::StartProfilers(this);
  if (!started) return;
  if (debug_options.inspect_brk_vorn)
    inspector_agent_->PauseOnNextJavascriptStatement("Break at bootstrap");
}

void Environment::AssignToContext(Local<Context> context, Realm* realm,
                                  const ContextInfo& info) {
  context->SetAlignedPointerInEmbedderData(ContextEmbedderIndex::kEnvironment,
                                           this);
  context->SetAlignedPointerInEmbedderData(ContextEmbedderIndex::kRealm,
                                           realm);
  // A vm context has no realm of its own and shares the principal one's
  // binding data.
  Realm* data_realm = realm != nullptr ? realm : principal_realm_.get();
  context->SetAlignedPointerInEmbedderData(
      ContextEmbedderIndex::kBindingDataStoreIndex,
      data_realm->binding_data_store());
  // Filled in by vm contexts.
  context->SetAlignedPointerInEmbedderData(
      ContextEmbedderIndex::kContextifyContext, nullptr);
  ContextEmbedderTag::TagVornContext(context);
  async_hooks_.InstallPromiseHooks(context);
  // Collected vm contexts leave empty handles behind; drop them now and
  // then so that a program making many contexts does not grow the list.
  if (contexts_.size() % 1024 == 1023) {
    contexts_.remove_if([](const v8::Global<Context>& el) {
      return el.IsEmpty();
    });
  }
  contexts_.emplace_back(isolate_, context);
  contexts_.back().SetWeak();
  if (inspector_agent_) inspector_agent_->ContextCreated(context, info);
}

void Environment::UntrackContext(Local<Context> context) {
  HandleScope handle_scope(isolate_);
  contexts_.remove_if([&](v8::Global<Context>& el) {
    return el.IsEmpty() || el.Get(isolate_) == context;
  });
}

void Environment::ResetPromiseHooks(Local<Function> init,
                                    Local<Function> before,
                                    Local<Function> after,
                                    Local<Function> resolve) {
  async_hooks_.SetJSPromiseHooks(init, before, after, resolve);
  for (auto it = contexts_.begin(); it != contexts_.end();) {
    if (it->IsEmpty()) {
      it = contexts_.erase(it);
      continue;
    }
    HandleScope handle_scope(isolate_);
    it->Get(isolate_)->SetPromiseHooks(init, before, after, resolve);
    it++;
  }
}

void Environment::MemoryInfo(MemoryTracker* tracker) const {}

void Environment::InitializeLibuv() {
  HandleScope handle_scope(isolate());
  Context::Scope context_scope(context());

  CHECK_EQ(0, uv_timer_init(event_loop(), timer_handle()));
  uv_unref(reinterpret_cast<uv_handle_t*>(timer_handle()));

  CHECK_EQ(0, uv_check_init(event_loop(), immediate_check_handle()));
  uv_unref(reinterpret_cast<uv_handle_t*>(immediate_check_handle()));
  CHECK_EQ(0, uv_idle_init(event_loop(), immediate_idle_handle()));
  CHECK_EQ(0, uv_check_start(immediate_check_handle(), CheckImmediate));

  CHECK_EQ(0, uv_async_init(event_loop(), &task_queues_async_,
                            [](uv_async_t* async) {
                              Environment* env = ContainerOf(
                                  &Environment::task_queues_async_, async);
                              env->RunTaskQueueWakeup();
                            }));
  uv_unref(reinterpret_cast<uv_handle_t*>(&task_queues_async_));
  {
    Mutex::ScopedLock lock(native_immediates_threadsafe_mutex_);
    task_queues_async_initialized_ = true;
    // Work queued from other threads before the handle existed.
    if (native_immediates_threadsafe_.size() > 0 ||
        native_immediates_interrupts_.size() > 0) {
      uv_async_send(&task_queues_async_);
    }
  }
  libuv_initialized_ = true;
  // Immediates queued before the handles existed.
  if (immediate_info_.ref_count() > 0) ToggleImmediateRef(true);

  // The handles are closed by CleanupHandles at teardown.
  AddCleanupHook(
      [](void* arg) {
        Environment* env = static_cast<Environment*>(arg);
        if (!env->libuv_initialized_) return;
        env->CloseHandle(env->timer_handle(), [](uv_timer_t*) {});
        env->CloseHandle(env->immediate_check_handle(), [](uv_check_t*) {});
        env->CloseHandle(env->immediate_idle_handle(), [](uv_idle_t*) {});
        env->CloseHandle(&env->task_queues_async_, [](uv_async_t*) {});
        Mutex::ScopedLock lock(env->native_immediates_threadsafe_mutex_);
        env->task_queues_async_initialized_ = false;
      },
      this);
}

namespace {

// --trace-atomics-wait: a line for each wait as it starts and ends, printed
// on the thread that waits.
void AtomicsWaitCallback(Isolate::AtomicsWaitEvent event,
                         Local<v8::SharedArrayBuffer> array_buffer,
                         size_t offset_in_bytes, int64_t value,
                         double timeout_in_ms,
                         Isolate::AtomicsWaitWakeHandle* stop_handle,
                         void* data) {
  Environment* env = static_cast<Environment*>(data);
  const char* message = "(unknown event)";
  switch (event) {
    case Isolate::AtomicsWaitEvent::kStartWait:
      message = "started";
      break;
    case Isolate::AtomicsWaitEvent::kWokenUp:
      message = "was woken up by another thread";
      break;
    case Isolate::AtomicsWaitEvent::kTimedOut:
      message = "timed out";
      break;
    case Isolate::AtomicsWaitEvent::kTerminatedExecution:
      message = "was stopped by terminated execution";
      break;
    case Isolate::AtomicsWaitEvent::kAPIStopped:
      message = "was stopped through the embedder API";
      break;
    case Isolate::AtomicsWaitEvent::kNotEqual:
      message = "did not wait because the values mismatched";
      break;
  }
  fprintf(stderr, "(vorn:%d) [Thread %" PRIu64 "] Atomics.wait(%p + %zx, %" PRId64
          ", %.f) %s\n",
          static_cast<int>(uv_os_getpid()), env->thread_id(),
          array_buffer->Data(), offset_in_bytes, value, timeout_in_ms, message);
}

void RemoveAtomicsWaitCallback(void* data) {
  static_cast<Environment*>(data)->isolate()->SetAtomicsWaitCallback(nullptr,
                                                                     nullptr);
}

}  // namespace

void Environment::InitializeDiagnostics() {
  isolate_->GetHeapProfiler()->AddBuildEmbedderGraphCallback(
      Environment::BuildEmbedderGraph, this);
  if (heap_snapshot_near_heap_limit_ > 0) {
    AddHeapSnapshotNearHeapLimitCallback();
  }
  if (options()->trace_atomics_wait) {
    isolate_->SetAtomicsWaitCallback(AtomicsWaitCallback, this);
    AddCleanupHook(RemoveAtomicsWaitCallback, this);
  }
  if (options()->trace_uncaught) {
    // "Thrown at:" of an uncaught exception shows where it was thrown.
    isolate()->SetCaptureStackTraceForUncaughtExceptions(true, 10);
  }
}

void Environment::RunTaskQueueWakeup() {
  RunAndClearInterrupts();
  // Thread-safe immediates join the ordinary queue for the next check phase.
  NativeImmediateQueue threadsafe;
  {
    Mutex::ScopedLock lock(native_immediates_threadsafe_mutex_);
    threadsafe = std::move(native_immediates_threadsafe_);
  }
  bool any_refed = false;
  while (auto cb = threadsafe.Shift()) {
    if (cb->flags() & CallbackFlags::kRefed) {
      immediate_info_.ref_count_inc(1);
      any_refed = true;
    }
    native_immediates_.Push(std::move(cb));
  }
  if (any_refed) ToggleImmediateRef(true);
}

void Environment::RequestInterruptFromV8() {
  // At most one engine interrupt outstanding; the shared flag outlives the
  // environment so that a late interrupt finds it gone.
  bool expected = false;
  if (!interrupt_data_->compare_exchange_strong(expected, true)) return;
  auto* data = new std::pair<Environment*, std::shared_ptr<std::atomic<bool>>>(
      this, interrupt_data_);
  isolate()->RequestInterrupt(
      [](Isolate* isolate, void* raw) {
        std::unique_ptr<
            std::pair<Environment*, std::shared_ptr<std::atomic<bool>>>>
            data(static_cast<std::pair<Environment*,
                                       std::shared_ptr<std::atomic<bool>>>*>(
                raw));
        bool expected = true;
        // Cleared when the environment went away or ran the queue itself.
        if (!data->second->compare_exchange_strong(expected, false)) return;
        Environment* env = data->first;
        bool outer = env->interrupting_script_;
        env->interrupting_script_ = true;
        env->RunAndClearInterrupts();
        env->interrupting_script_ = outer;
      },
      data);
}

void Environment::RunAndClearInterrupts() {
  while (native_immediates_interrupts_.size() > 0) {
    NativeImmediateQueue queue;
    {
      Mutex::ScopedLock lock(native_immediates_threadsafe_mutex_);
      queue = std::move(native_immediates_interrupts_);
    }
    while (auto head = queue.Shift()) head->Call(this);
  }
}

void Environment::RunAndClearNativeImmediates(bool only_refed) {
  TRACE_EVENT0("vorn,vorn.environment", "RunAndClearNativeImmediates");
  size_t ref_count = 0;
  // A callback that throws leaves the rest for the next turn, as if it were
  // the last one.
  auto drain_list = [&](NativeImmediateQueue* queue) {
    while (auto head = queue->Shift()) {
      bool is_refed = head->flags() & CallbackFlags::kRefed;
      if (is_refed) ref_count++;
      if (is_refed || !only_refed) {
        HandleScope handle_scope(isolate());
        v8::TryCatch try_catch(isolate());
        head->Call(this);
        // A throwing callback is an uncaught exception; the rest still run.
        if (try_catch.HasCaught() && !try_catch.HasTerminated() &&
            can_call_into_js()) {
          errors::TriggerUncaughtException(isolate(), try_catch);
        }
      }
    }
  };
  // Only what was queued before this turn runs now.
  NativeImmediateQueue queue = std::move(native_immediates_);
  drain_list(&queue);

  immediate_info_.ref_count_dec(static_cast<uint32_t>(ref_count));
  if (immediate_info_.ref_count() == 0) {
    // Script immediates may still hold references.
    ToggleImmediateRef(false);
  }
}

void Environment::CheckImmediate(uv_check_t* handle) {
  TRACE_EVENT0("vorn,vorn.environment", "CheckImmediate");
  Environment* env = ContainerOf(&Environment::immediate_check_handle_, handle);
  if (env->is_stopping()) return;
  HandleScope scope(env->isolate());
  Context::Scope context_scope(env->context());

  env->RunAndClearNativeImmediates();

  if (env->immediate_info()->count() == 0 || !env->can_call_into_js()) return;

  do {
    Local<Function> cb = env->immediate_callback_function();
    if (cb.IsEmpty()) break;
    InternalCallbackScope callback_scope(env, Object::New(env->isolate()),
                                         {0, 0});
    Local<Value> arg = v8::Undefined(env->isolate());
    // True: stopped for the ticks and microtasks queued between two
    // immediates, to go on once they have run. A throw (from an immediate
    // or a tick) ends this scope; the rest of the run goes on in another.
    for (;;) {
      Local<Value> ret;
      if (!cb->Call(env->context(), env->process_object_or_undefined(), 0,
                    &arg)
               .ToLocal(&ret)) {
        callback_scope.MarkAsFailed();
        break;
      }
      if (!ret->IsTrue()) break;
      if (!callback_scope.RunTaskQueues()) {
        callback_scope.MarkAsFailed();
        break;
      }
    }
  } while (env->immediate_info()->has_outstanding() && env->can_call_into_js());

  if (env->immediate_info()->ref_count() == 0) env->ToggleImmediateRef(false);
}

void Environment::ToggleImmediateRef(bool ref) {
  if (!libuv_initialized_ || is_stopping()) return;
  if (ref) {
    // The idle handle keeps the loop from blocking in poll.
    uv_idle_start(immediate_idle_handle(), [](uv_idle_t*) {});
  } else {
    uv_idle_stop(immediate_idle_handle());
  }
}

void Environment::add_refs(int64_t diff) {
  task_queues_async_refs_ += diff;
  CHECK_GE(task_queues_async_refs_, 0);
  if (!libuv_initialized_) return;
  if (task_queues_async_refs_ == 0)
    uv_unref(reinterpret_cast<uv_handle_t*>(&task_queues_async_));
  else
    uv_ref(reinterpret_cast<uv_handle_t*>(&task_queues_async_));
}

uint64_t Environment::GetNowUint64() {
  uv_update_time(event_loop());
  uint64_t now = uv_now(event_loop());
  CHECK_GE(now, timer_base());
  return now - timer_base();
}

Local<Value> Environment::GetNow() {
  return Number::New(isolate(), static_cast<double>(GetNowUint64()));
}

void Environment::ScheduleTimer(int64_t duration) {
  if (!libuv_initialized_ || is_stopping()) return;
  // libuv takes an unsigned timeout: a negative one would mean "never".
  uv_timer_start(timer_handle(), RunTimers, duration > 0 ? duration : 0, 0);
}

void Environment::ToggleTimerRef(bool ref) {
  if (!libuv_initialized_ || is_stopping()) return;
  if (ref)
    uv_ref(reinterpret_cast<uv_handle_t*>(timer_handle()));
  else
    uv_unref(reinterpret_cast<uv_handle_t*>(timer_handle()));
}

void Environment::RunTimers(uv_timer_t* handle) {
  TRACE_EVENT0("vorn,vorn.environment", "RunTimers");
  Environment* env = ContainerOf(&Environment::timer_handle_, handle);
  if (!env->can_call_into_js()) return;
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  Local<Value> process = env->process_object_or_undefined();
  InternalCallbackScope scope(env, Object::New(env->isolate()), {0, 0});
  Local<Function> cb = env->timers_callback_function();
  if (cb.IsEmpty()) return;
  Local<Value> ret;
  Local<Value> arg = env->GetNow();
  // A callback that throws is retried on the next turn; keep going while
  // the exception is handled and scripts may still run. True: stopped for
  // the ticks and microtasks queued between two timers, to go on (with the
  // same time) once they have run; a tick that throws there is handled the
  // same way.
  for (;;) {
    errors::TryCatchScope try_catch(env);
    try_catch.SetVerbose(true);
    ret = cb->Call(env->context(), process, 1, &arg).FromMaybe(Local<Value>());
    if (ret.IsEmpty()) {
      // Stopped while the callback ran.
      if (!env->can_call_into_js()) return;
      continue;
    }
    if (!ret->IsTrue()) break;
    if (!scope.RunTaskQueues() && !env->can_call_into_js()) return;
  }

  // The script returns the next expiry: 0 means none, and the sign says
  // whether the timer keeps the loop alive.
  int64_t expiry_ms = ret->IntegerValue(env->context()).FromMaybe(0);
  uv_handle_t* h = reinterpret_cast<uv_handle_t*>(handle);
  if (expiry_ms != 0) {
    int64_t duration_ms =
        llabs(expiry_ms) - (uv_now(env->event_loop()) - env->timer_base());
    env->ScheduleTimer(duration_ms > 0 ? duration_ms : 1);
    if (expiry_ms > 0)
      uv_ref(h);
    else
      uv_unref(h);
  } else {
    uv_unref(h);
  }
}

void Environment::RunCleanup() {
  TRACE_EVENT0("vorn,vorn.environment", "RunCleanup");
  set_can_call_into_js(false);
  stop_sub_worker_contexts();
  CleanupHandles();

  // Hooks may close handles and queue further hooks; native objects go
  // with their realm's queue.
  while (!cleanup_queue_.empty() || handle_cleanup_waiting_ != 0 ||
         request_waiting_ != 0 ||
         (principal_realm_ && principal_realm_->has_pending_cleanup())) {
    if (principal_realm_) principal_realm_->RunCleanup();
    cleanup_queue_.Drain();
    CleanupHandles();
  }
  // Native immediates still queued own what they captured.
  while (native_immediates_.Shift()) {
  }
  {
    Mutex::ScopedLock lock(native_immediates_threadsafe_mutex_);
    while (native_immediates_threadsafe_.Shift()) {
    }
  }
}

void Environment::CleanupHandles() {
  {
    Mutex::ScopedLock lock(native_immediates_threadsafe_mutex_);
    task_queues_async_initialized_ = task_queues_async_initialized_ &&
                                     libuv_initialized_;
  }
  RunAndClearInterrupts();

  // Cancelled requests still complete once, through their callbacks; a
  // callback may open further handles, so every turn closes again.
  for (;;) {
    for (ReqWrapBase* request : *req_wrap_queue_) request->Cancel();
    for (HandleWrap* handle : *handle_wrap_queue_) handle->Close();
    if (handle_cleanup_waiting_ == 0 && request_waiting_ == 0 &&
        handle_wrap_queue_->IsEmpty()) {
      break;
    }
    uv_run(event_loop(), UV_RUN_ONCE);
  }
}

void Environment::AtExit(void (*cb)(void* arg), void* arg) {
  at_exit_functions_.push_front(ExitCallback{cb, arg});
}

void Environment::RunAtExitCallbacks() {
  // Taken out first, so a second call runs nothing.
  std::list<ExitCallback> callbacks;
  callbacks.swap(at_exit_functions_);
  for (ExitCallback at_exit : callbacks) at_exit.cb_(at_exit.arg_);
}

uv_buf_t Environment::allocate_managed_buffer(const size_t suggested_size) {
  std::unique_ptr<BackingStore> bs;
  {
    NoZeroFillScope no_zero_fill_scope(this);
    bs = ArrayBuffer::NewBackingStore(isolate(), suggested_size);
  }
  uv_buf_t buf = uv_buf_init(static_cast<char*>(bs->Data()), bs->ByteLength());
  released_allocated_buffers_.emplace(buf.base, std::move(bs));
  return buf;
}

std::unique_ptr<BackingStore> Environment::release_managed_buffer(
    const uv_buf_t& buf) {
  std::unique_ptr<BackingStore> bs;
  if (buf.base != nullptr) {
    auto it = released_allocated_buffers_.find(buf.base);
    CHECK_NE(it, released_allocated_buffers_.end());
    bs = std::move(it->second);
    released_allocated_buffers_.erase(it);
  }
  return bs;
}

std::string Environment::GetCwd() {
  char cwd[4096];
  size_t size = sizeof(cwd);
  if (uv_cwd(cwd, &size) == 0) return std::string(cwd, size);
  // The directory of the executable, up to its last slash.
  const size_t slash = exec_path_.rfind('/');
  if (slash != std::string::npos) return exec_path_.substr(0, slash);
  return exec_path_;
}

void Environment::PrintSyncTrace() const {
  if (!trace_sync_io_) return;
  HandleScope handle_scope(isolate_);
  fprintf(stderr, "(vorn:%d) WARNING: Detected use of sync API\n",
          uv_os_getpid());
  PrintStackTrace(isolate_, v8::StackTrace::CurrentStackTrace(
                                isolate_, 10, v8::StackTrace::kDetailed));
}

void Environment::AddUnmanagedFd(int fd) {
  if (!tracks_unmanaged_fds()) return;
  auto result = unmanaged_fds_.insert(fd);
  if (!result.second) {
    ProcessEmitWarning(this, "File descriptor %d opened in unmanaged mode twice",
                       fd);
  }
}

void Environment::RemoveUnmanagedFd(int fd) {
  if (!tracks_unmanaged_fds()) return;
  size_t removed_count = unmanaged_fds_.erase(fd);
  if (removed_count == 0) {
    ProcessEmitWarning(this,
                       "File descriptor %d closed but not opened in unmanaged "
                       "mode",
                       fd);
  }
}

void Environment::Exit(int exit_code) {
  if (options()->trace_exit) {
    HandleScope handle_scope(isolate());
    if (is_main_thread()) {
      fprintf(stderr, "(vorn:%d) ", uv_os_getpid());
    } else {
      fprintf(stderr, "(vorn:%d, thread:%" PRIu64 ") ", uv_os_getpid(),
              thread_id());
    }
    fprintf(stderr, "WARNING: Exited the environment with code %d\n",
            exit_code);
    PrintStackTrace(isolate(), v8::StackTrace::CurrentStackTrace(
                                   isolate(), 10, v8::StackTrace::kDetailed));
  }
  process_exit_handler_(this, exit_code);
}

void Environment::ExitEnv() {
  set_can_call_into_js(false);
  set_stopping(true);
  isolate_->TerminateExecution();
  // An interrupt, not an immediate: a stopping environment no longer starts
  // its idle handle, so an idle loop would never reach the check phase.
  RequestInterrupt([](Environment* env) { uv_stop(env->event_loop()); });
}

}  // namespace vorn
