// Binding `worker`: the native Worker, which owns a thread with its own loop,
// isolate and environment, and the per-thread values its scripts read.
#include "tracing/trace_event.h"
#include "vorn_worker.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <pthread.h>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "inspector_agent.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_heap_utils.h"
#include "vorn_internals.h"
#include "vorn_options-inl.h"
#include "vorn_perf.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::Boolean;
using v8::Context;
using v8::Float64Array;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Locker;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Null;
using v8::Number;
using v8::Object;
using v8::ResourceConstraints;
using v8::SealHandleScope;
using v8::String;
using v8::TryCatch;
using v8::Undefined;
using v8::Value;

namespace worker {

constexpr double kMB = 1024 * 1024;

template <typename... Args>
inline void WorkerDebug(Worker* w, const char* format, Args&&... args) {
  Environment* env = w->env();
  if (!GetEnabledDebugList(env)->enabled(DebugCategory::WORKER)) return;
  FWrite(stderr,
         "Worker (" + std::to_string(static_cast<int64_t>(w->get_async_id())) +
             ") " + SPrintF(format, std::forward<Args>(args)...) + "\n");
}

Worker::Worker(Environment* env, Local<Object> wrap, const std::string& url,
               std::shared_ptr<PerIsolateOptions> per_isolate_opts,
               std::vector<std::string>&& exec_argv,
               std::shared_ptr<KVStore> env_vars)
    : AsyncWrap(env, wrap, AsyncWrap::PROVIDER_WORKER),
      per_isolate_opts_(per_isolate_opts),
      exec_argv_(exec_argv),
      platform_(env->isolate_data()->platform()),
      thread_id_(AllocateEnvironmentThreadId().id),
      env_vars_(env_vars) {
  // The child thread writes debug lines through the parent's list: made
  // here, on the parent's thread, before the child exists.
  GetEnabledDebugList(env);
  WorkerDebug(this, "Creating new worker instance with thread id %llu",
              thread_id_);

  // The parent's end of the internal port pair; the child's end waits here
  // until the child environment takes it.
  MessagePort* parent_port = MessagePort::New(env, env->context());
  if (parent_port == nullptr) {
    // Execution is terminating.
    return;
  }

  child_port_data_ = std::make_unique<MessagePortData>(nullptr);
  MessagePort::Entangle(parent_port, child_port_data_.get());

  object()
      ->Set(env->context(),
            FIXED_ONE_BYTE_STRING(env->isolate(), "messagePort"),
            parent_port->object())
      .Check();

  object()
      ->Set(env->context(), FIXED_ONE_BYTE_STRING(env->isolate(), "threadId"),
            Number::New(env->isolate(), static_cast<double>(thread_id_)))
      .Check();

  argv_ = std::vector<std::string>{env->argv()[0]};

  inspector_parent_handle_ =
      GetInspectorParentHandle(env, ThreadId{thread_id_}, url.c_str());

  // A worker whose thread never starts dies with its script object.
  MakeWeak();

  WorkerDebug(this, "Preparation for worker %llu finished", thread_id_);
}

bool Worker::is_stopped() const {
  Mutex::ScopedLock lock(mutex_);
  if (env_ != nullptr) return env_->is_stopping();
  return stopped_;
}

void Worker::UpdateResourceConstraints(ResourceConstraints* constraints) {
  constraints->set_stack_limit(reinterpret_cast<uint32_t*>(stack_base_));

  if (resource_limits_[kMaxYoungGenerationSizeMb] > 0) {
    constraints->set_max_young_generation_size_in_bytes(
        static_cast<size_t>(resource_limits_[kMaxYoungGenerationSizeMb] * kMB));
  } else {
    resource_limits_[kMaxYoungGenerationSizeMb] =
        constraints->max_young_generation_size_in_bytes() / kMB;
  }

  if (resource_limits_[kMaxOldGenerationSizeMb] > 0) {
    constraints->set_max_old_generation_size_in_bytes(
        static_cast<size_t>(resource_limits_[kMaxOldGenerationSizeMb] * kMB));
  } else {
    resource_limits_[kMaxOldGenerationSizeMb] =
        constraints->max_old_generation_size_in_bytes() / kMB;
  }

  if (resource_limits_[kCodeRangeSizeMb] > 0) {
    constraints->set_code_range_size_in_bytes(
        static_cast<size_t>(resource_limits_[kCodeRangeSizeMb] * kMB));
  } else {
    resource_limits_[kCodeRangeSizeMb] =
        constraints->code_range_size_in_bytes() / kMB;
  }
}

// The child thread's loop, isolate and isolate data, from set-up to
// disposal; lives on the child thread's stack for the length of Run().
class WorkerThreadData {
 public:
  explicit WorkerThreadData(Worker* w) : w_(w) {
    int ret = uv_loop_init(&loop_);
    if (ret != 0) {
      char err_buf[128];
      uv_err_name_r(ret, err_buf, sizeof(err_buf));
      w->Exit(1, "ERR_WORKER_INIT_FAILED", err_buf);
      return;
    }
    loop_init_failed_ = false;
    uv_loop_configure(&loop_, UV_METRICS_IDLE_TIME);
    std::string thread_name = "WorkerThread " + std::to_string(w->thread_id_);
    TRACE_EVENT_METADATA1("__metadata", "thread_name", "name",
                          tracing::TraceStringWithCopy(thread_name.c_str()));

    std::shared_ptr<ArrayBufferAllocator> allocator =
        ArrayBufferAllocator::Create();
    Isolate::CreateParams params;
    SetIsolateCreateParamsForVorn(&params);
    params.array_buffer_allocator_shared = allocator;

    // The engine's defaults fill what the script left open, so that the
    // limits read back show the sizes in use.
    params.constraints.ConfigureDefaults(uv_get_total_memory(), 0);
    w->UpdateResourceConstraints(&params.constraints);

    // The engine makes isolates in one step, so the platform learns of it
    // right after.
    Isolate* isolate = Isolate::New(params);
    if (isolate == nullptr) {
      w->Exit(1, "ERR_WORKER_INIT_FAILED", "Failed to create new Isolate");
      return;
    }

    w->platform_->RegisterIsolate(isolate, &loop_);
    SetIsolateUpForVorn(isolate);

    // Before any heap-limit callback of the environment's diagnostics.
    isolate->AddNearHeapLimitCallback(Worker::NearHeapLimit, w);

    {
      Locker locker(isolate);
      Isolate::Scope isolate_scope(isolate);
      isolate->SetStackLimit(w->stack_base_);

      HandleScope handle_scope(isolate);
      isolate_data_.reset(
          CreateIsolateData(isolate, &loop_, w_->platform_, allocator.get()));
      CHECK(isolate_data_);
      if (w_->per_isolate_opts_)
        isolate_data_->set_options(std::move(w_->per_isolate_opts_));
      isolate_data_->set_worker_context(w_);
    }
    allocator_ = std::move(allocator);

    Mutex::ScopedLock lock(w_->mutex_);
    w_->isolate_ = isolate;
  }

  ~WorkerThreadData() {
    WorkerDebug(w_, "Worker %llu dispose isolate", w_->thread_id_);
    Isolate* isolate;
    {
      Mutex::ScopedLock lock(w_->mutex_);
      isolate = w_->isolate_;
      w_->isolate_ = nullptr;
    }

    if (isolate != nullptr) {
      CHECK(!loop_init_failed_);
      bool platform_finished = false;

      isolate_data_.reset();

      w_->platform_->AddIsolateFinishedCallback(
          isolate, [](void* data) { *static_cast<bool*>(data) = true; },
          &platform_finished);

      // The isolate leaves the platform before it is disposed of.
      w_->platform_->UnregisterIsolate(isolate);

      isolate->Dispose();

      // The platform closes its handles for the isolate on this loop.
      while (!platform_finished) {
        uv_run(&loop_, UV_RUN_ONCE);
      }
    }
    if (!loop_init_failed_) {
      CheckedUvLoopClose(&loop_);
    }
  }

  bool loop_is_usable() const { return !loop_init_failed_; }

 private:
  Worker* const w_;
  uv_loop_t loop_;
  bool loop_init_failed_ = true;
  DeleteFnPtr<IsolateData, FreeIsolateData> isolate_data_;
  std::shared_ptr<ArrayBufferAllocator> allocator_;

  friend class Worker;
};

size_t Worker::NearHeapLimit(void* data, size_t current_heap_limit,
                             size_t initial_heap_limit) {
  Worker* worker = static_cast<Worker*>(data);
  // Give the heap room to wind down the script while it is terminated.
  constexpr size_t kExtraHeapAllowance = 16 * 1024 * 1024;
  size_t new_limit = current_heap_limit + kExtraHeapAllowance;
  Environment* env = worker->env();
  if (GetEnabledDebugList(env)->enabled(DebugCategory::DIAGNOSTICS)) {
    FPrintF(stderr, "Throwing ERR_WORKER_OUT_OF_MEMORY, new_limit=%lu\n",
            new_limit);
  }
  worker->Exit(1, "ERR_WORKER_OUT_OF_MEMORY", "JS heap out of memory");
  return new_limit;
}

void Worker::Run() {
  WorkerDebug(this, "Creating isolate for worker with id %llu", thread_id_);
  CHECK_NOT_NULL(platform_);

  WorkerThreadData data(this);
  if (isolate_ == nullptr) return;
  CHECK(data.loop_is_usable());

  WorkerDebug(this, "Starting worker with id %llu", thread_id_);
  {
    Locker locker(isolate_);
    Isolate::Scope isolate_scope(isolate_);
    SealHandleScope outer_seal(isolate_);

    DeleteFnPtr<Environment, FreeEnvironment> env_;
    auto cleanup_env = [&]() {
      // The child's port belongs to this isolate: let go of it first.
      child_port_.Reset();
      if (!env_) return;
      env_->set_can_call_into_js(false);

      {
        Mutex::ScopedLock lock(mutex_);
        stopped_ = true;
        this->env_ = nullptr;
      }

      env_.reset();
    };
    struct RunOnExit {
      std::function<void()> fn;
      ~RunOnExit() { fn(); }
    } on_exit{[&]() {
      isolate_->CancelTerminateExecution();
      cleanup_env();
    }};

    if (is_stopped()) return;
    {
      HandleScope handle_scope(isolate_);
      Local<Context> context;
      {
        // Errors raised while the context is made stay on this thread.
        TryCatch try_catch(isolate_);
        context = NewContext(isolate_);
      }
      if (context.IsEmpty()) {
        Exit(1, "ERR_WORKER_INIT_FAILED", "Failed to create new Context");
        return;
      }

      if (is_stopped()) return;
      CHECK(!context.IsEmpty());
      Context::Scope context_scope(context);
      {
        env_.reset(CreateEnvironment(
            data.isolate_data_.get(), context, std::move(argv_),
            std::move(exec_argv_),
            static_cast<EnvironmentFlags::Flags>(environment_flags_),
            ThreadId{thread_id_}, std::move(inspector_parent_handle_)));
        if (is_stopped()) return;
        CHECK_NOT_NULL(env_);
        env_->set_env_vars(std::move(env_vars_));
        env_->set_worker_parent_env(env());
        SetProcessExitHandler(env_.get(), [this](Environment*, int exit_code) {
          Exit(exit_code);
        });
      }
      {
        Mutex::ScopedLock lock(mutex_);
        if (stopped_) return;
        this->env_ = env_.get();
      }
      WorkerDebug(this, "Created Environment for worker with id %llu",
                  thread_id_);
      if (is_stopped()) return;
      // Asked by a debugger of the main thread to wait for it; terminate()
      // ends the wait.
      if (env_->inspector_agent() != nullptr)
        env_->inspector_agent()->WaitForParentFrontend();
      if (is_stopped()) return;
      {
        if (!CreateEnvMessagePort(env_.get())) {
          return;
        }

        WorkerDebug(this, "Created message port for worker %llu", thread_id_);
        if (LoadEnvironment(env_.get(), StartExecutionCallback{}).IsEmpty())
          return;

        WorkerDebug(this, "Loaded environment for worker %llu", thread_id_);
      }
    }

    {
      Maybe<int> exit_code = SpinEventLoop(env_.get());
      Mutex::ScopedLock lock(mutex_);
      if (exit_code_ == 0 && exit_code.IsJust()) {
        exit_code_ = exit_code.FromJust();
      }

      WorkerDebug(this, "Exiting thread for worker %llu with exit code %d",
                  thread_id_, exit_code_);
    }
  }

  WorkerDebug(this, "Worker %llu thread stops", thread_id_);
}

bool Worker::CreateEnvMessagePort(Environment* env) {
  HandleScope handle_scope(isolate_);
  std::unique_ptr<MessagePortData> data;
  {
    Mutex::ScopedLock lock(mutex_);
    data = std::move(child_port_data_);
  }

  MessagePort* child_port =
      MessagePort::New(env, env->context(), std::move(data));
  // Null when execution was terminated meanwhile.
  if (child_port != nullptr) child_port_.Reset(isolate_, child_port->object());
  return child_port != nullptr;
}

void Worker::JoinThread() {
  if (!tid_.has_value()) return;
  CHECK_EQ(uv_thread_join(&tid_.value()), 0);
  OnThreadJoined();
}

bool Worker::JoinThreadBefore(uint64_t deadline) {
  if (!tid_.has_value()) return true;
  // pthread_timedjoin_np waits on the wall clock.
  uint64_t now = uv_hrtime();
  uint64_t wait = deadline > now ? deadline - now : 0;
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += static_cast<time_t>(wait / 1000000000);
  until.tv_nsec += static_cast<long>(wait % 1000000000);  // NOLINT(runtime/int)
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec++;
    until.tv_nsec -= 1000000000;
  }
  if (pthread_timedjoin_np(tid_.value(), nullptr, &until) != 0) return false;
  OnThreadJoined();
  return true;
}

void Worker::OnThreadJoined() {
  tid_.reset();

  env()->remove_sub_worker_context(this);

  // Teardown of the parent: nobody is left to be told.
  if (!env()->can_call_into_js()) return;

  {
    HandleScope handle_scope(env()->isolate());
    Context::Scope context_scope(env()->context());

    // The port pair is gone with the child.
    object()
        ->Set(env()->context(),
              FIXED_ONE_BYTE_STRING(env()->isolate(), "messagePort"),
              Undefined(env()->isolate()))
        .Check();

    Local<Value> args[] = {
        Integer::New(env()->isolate(), exit_code_),
        custom_error_ != nullptr
            ? OneByteString(env()->isolate(), custom_error_).As<Value>()
            : Null(env()->isolate()).As<Value>(),
        !custom_error_str_.empty()
            ? OneByteString(env()->isolate(), custom_error_str_.c_str())
                  .As<Value>()
            : Null(env()->isolate()).As<Value>(),
    };

    MakeCallback(env()->onexit_string(), arraysize(args), args);
  }
}

Worker::~Worker() {
  Mutex::ScopedLock lock(mutex_);

  CHECK(stopped_);
  CHECK_NULL(env_);
  CHECK(!tid_.has_value());

  WorkerDebug(this, "Worker %llu destroyed", thread_id_);
}

void Worker::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();

  CHECK(args.IsConstructCall());

  if (env->isolate_data()->platform() == nullptr) {
    THROW_ERR_MISSING_PLATFORM_FOR_WORKER(env);
    return;
  }

  std::string url;
  std::shared_ptr<PerIsolateOptions> per_isolate_opts = nullptr;
  std::shared_ptr<KVStore> env_vars = nullptr;

  std::vector<std::string> exec_argv_out;

  // Argument 0: the URL, shown only as the worker's name to tools.
  if (!args[0]->IsNullOrUndefined()) {
    Utf8Value value(
        isolate, args[0]->ToString(env->context()).FromMaybe(Local<String>()));
    url.append(value.out(), value.length());
  }

  if (args[1]->IsNull()) {
    // A copy of the parent's variables.
    env_vars = env->env_vars()->Clone(isolate);
  } else if (args[1]->IsObject()) {
    // An explicit set of variables.
    env_vars = KVStore::CreateMapKVStore();
    if (env_vars
            ->AssignFromObject(isolate->GetCurrentContext(),
                               args[1].As<Object>())
            .IsNothing()) {
      return;
    }
  } else {
    // The parent's store, shared.
    env_vars = env->env_vars();
  }

  if (args[1]->IsObject() || args[2]->IsArray()) {
    per_isolate_opts.reset(new PerIsolateOptions());

    HandleEnvOptions(per_isolate_opts->per_env, [&env_vars](const char* name) {
      return env_vars->Get(name).value_or("");
    });

    std::optional<std::string> vorn_options = env_vars->Get("VORN_OPTIONS");
    if (vorn_options.has_value()) {
      std::vector<std::string> errors{};
      std::vector<std::string> env_argv =
          ParseVornOptionsEnvVar(*vorn_options, &errors);
      // The parser expects a program name first.
      env_argv.insert(env_argv.begin(), "");
      std::vector<std::string> invalid_args{};
      options_parser::Parse(&env_argv, nullptr, &invalid_args,
                            per_isolate_opts.get(),
                            options_parser::kAllowedInEnvironment, &errors);
      if (!errors.empty() && args[1]->IsObject()) {
        // Only an environment given by the script is its fault; the
        // parent's own (copied or shared) was accepted at start-up.
        Local<Value> error;
        if (!ToV8Value(env->context(), errors).ToLocal(&error)) return;
        Local<String> key =
            FIXED_ONE_BYTE_STRING(env->isolate(), "invalidVornOptions");
        // A failed Set leaves its exception for the script.
        args.This()->Set(env->context(), key, error).IsNothing();
        return;
      }
    }
  }

  if (args[2]->IsArray()) {
    Local<Array> array = args[2].As<Array>();
    // The parser expects a program name first.
    std::vector<std::string> exec_argv = {""};
    uint32_t length = array->Length();
    for (uint32_t i = 0; i < length; i++) {
      Local<Value> arg;
      if (!array->Get(env->context(), i).ToLocal(&arg)) {
        return;
      }
      Local<String> arg_v8;
      if (!arg->ToString(env->context()).ToLocal(&arg_v8)) {
        return;
      }
      Utf8Value arg_utf8_value(args.GetIsolate(), arg_v8);
      std::string arg_string(arg_utf8_value.out(), arg_utf8_value.length());
      exec_argv.push_back(arg_string);
    }

    std::vector<std::string> invalid_args{};
    std::vector<std::string> errors{};
    // Options the per-isolate parser does not take (engine options and
    // unknown ones) land in invalid_args.
    options_parser::Parse(&exec_argv, &exec_argv_out, &invalid_args,
                          per_isolate_opts.get(),
                          options_parser::kDisallowedInEnvironment, &errors);

    invalid_args.erase(invalid_args.begin());
    if (errors.size() > 0 || invalid_args.size() > 0) {
      Local<Value> error;
      if (!ToV8Value(env->context(), errors.size() > 0 ? errors : invalid_args)
               .ToLocal(&error)) {
        return;
      }
      Local<String> key =
          FIXED_ONE_BYTE_STRING(env->isolate(), "invalidExecArgv");
      // A failed Set leaves its exception for the script.
      args.This()->Set(env->context(), key, error).IsNothing();
      return;
    }
  } else {
    exec_argv_out = env->exec_argv();
  }

  Worker* worker = new Worker(env, args.This(), url, per_isolate_opts,
                              std::move(exec_argv_out), env_vars);

  CHECK(args[3]->IsFloat64Array());
  Local<Float64Array> limit_info = args[3].As<Float64Array>();
  CHECK_EQ(limit_info->Length(), kTotalResourceLimitCount);
  limit_info->CopyContents(worker->resource_limits_,
                           sizeof(worker->resource_limits_));

  CHECK(args[4]->IsBoolean());
  if (args[4]->IsTrue() || env->flags() & EnvironmentFlags::kTrackUnmanagedFds)
    worker->environment_flags_ |= EnvironmentFlags::kTrackUnmanagedFds;
  if (env->flags() & EnvironmentFlags::kHideConsoleWindows)
    worker->environment_flags_ |= EnvironmentFlags::kHideConsoleWindows;
  if (env->flags() & EnvironmentFlags::kNoNativeAddons)
    worker->environment_flags_ |= EnvironmentFlags::kNoNativeAddons;
  if (env->flags() & EnvironmentFlags::kNoGlobalSearchPaths)
    worker->environment_flags_ |= EnvironmentFlags::kNoGlobalSearchPaths;
  if (env->flags() & EnvironmentFlags::kNoBrowserGlobals)
    worker->environment_flags_ |= EnvironmentFlags::kNoBrowserGlobals;
}

void Worker::StartThread(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Mutex::ScopedLock lock(w->mutex_);
  if (w->tid_.has_value()) return;

  w->stopped_ = false;

  if (w->resource_limits_[kStackSizeMb] > 0) {
    if (w->resource_limits_[kStackSizeMb] * kMB < kMinStackSize) {
      w->stack_size_ = kMinStackSize;
      w->resource_limits_[kStackSizeMb] = kMinStackSize / kMB;
    } else {
      w->stack_size_ =
          static_cast<size_t>(w->resource_limits_[kStackSizeMb] * kMB);
    }
  } else {
    w->resource_limits_[kStackSizeMb] = w->stack_size_ / kMB;
  }

  uv_thread_options_t thread_options;
  thread_options.flags = UV_THREAD_HAS_STACK_SIZE;
  thread_options.stack_size = w->stack_size_;

  // Held from here until the join: the thread must not lose its object.
  w->self_ = BaseObjectPtr<Worker>(w);

  uv_thread_t tid;
  int ret = uv_thread_create_ex(
      &tid, &thread_options,
      [](void* arg) {
        Worker* w = static_cast<Worker*>(arg);
        const uintptr_t stack_top = reinterpret_cast<uintptr_t>(&arg);

        // Native frames need room below the script's stack limit; on the
        // smallest stacks they get half of it, so that script still has the
        // other half instead of a limit at its very first frame.
        size_t buffer = std::min(kStackBufferSize, w->stack_size_ / 2);
        w->stack_base_ = stack_top - (w->stack_size_ - buffer);

        w->Run();

        Mutex::ScopedLock lock(w->mutex_);
        BaseObjectPtr<Worker> self = std::move(w->self_);
        w->env()->SetImmediateThreadsafe(
            [self = std::move(self)](Environment* env) mutable {
              if (self->has_ref_) env->add_refs(-1);
              self->JoinThread();
              // Gone once the last reference (this one) drops.
              self->Detach();
              self.reset();
            },
            CallbackFlags::kRefed);
      },
      static_cast<void*>(w));

  if (ret == 0) {
    w->tid_ = tid;
    // The object survives until the thread has been joined.
    w->ClearWeak();

    if (w->has_ref_) w->env()->add_refs(1);

    w->env()->add_sub_worker_context(w);
  } else {
    w->stopped_ = true;
    w->self_.reset();

    char err_buf[128];
    uv_err_name_r(ret, err_buf, sizeof(err_buf));
    {
      Isolate* isolate = w->env()->isolate();
      HandleScope handle_scope(isolate);
      THROW_ERR_WORKER_INIT_FAILED(isolate, err_buf);
    }
  }
}

void Worker::StopThread(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());

  WorkerDebug(w, "Worker %llu is getting stopped by parent", w->thread_id_);
  w->Exit(1);
}

void Worker::Ref(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->has_ref_ && w->tid_.has_value()) {
    w->has_ref_ = true;
    w->env()->add_refs(1);
  }
}

void Worker::HasRef(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  args.GetReturnValue().Set(w->has_ref_);
}

void Worker::Unref(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (w->has_ref_ && w->tid_.has_value()) {
    w->has_ref_ = false;
    w->env()->add_refs(-1);
  }
}

void Worker::GetResourceLimits(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  args.GetReturnValue().Set(w->GetResourceLimits(args.GetIsolate()));
}

Local<Float64Array> Worker::GetResourceLimits(Isolate* isolate) const {
  Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, sizeof(resource_limits_));

  memcpy(ab->Data(), resource_limits_, sizeof(resource_limits_));
  return Float64Array::New(ab, 0, kTotalResourceLimitCount);
}

void Worker::Exit(int code, const char* error_code, const char* error_message) {
  Mutex::ScopedLock lock(mutex_);
  WorkerDebug(this, "Worker %llu called Exit(%d, %s, %s)", thread_id_, code,
              error_code != nullptr ? error_code : "(null)",
              error_message != nullptr ? error_message : "(null)");

  if (error_code != nullptr) {
    custom_error_ = error_code;
    custom_error_str_ = error_message != nullptr ? error_message : "";
  }

  if (env_ != nullptr) {
    exit_code_ = code;
    env_->ExitEnv();
  } else {
    stopped_ = true;
  }
}

namespace {

// The script object the parent gets back from takeHeapSnapshot(): its
// `ondone` receives the snapshot stream, or nothing when the worker ended
// before the snapshot could be taken.
class WorkerHeapSnapshotTaker : public AsyncWrap {
 public:
  WorkerHeapSnapshotTaker(Environment* env, Local<Object> obj)
      : AsyncWrap(env, obj, AsyncWrap::PROVIDER_WORKERHEAPSNAPSHOT) {}

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(WorkerHeapSnapshotTaker)
  SET_SELF_SIZE(WorkerHeapSnapshotTaker)
};

// A snapshot request on its way through the worker's thread. The taker is
// the parent thread's object, so it only ever changes hands by moving and
// always goes home: with the snapshot, or without one when the worker's
// environment dropped the request unrun (it ended first) or the heap could
// not be walked. A request is never released on the worker's thread, and
// the parent's promise always settles.
class HeapSnapshotRequest {
 public:
  HeapSnapshotRequest(Environment* parent,
                      BaseObjectPtr<WorkerHeapSnapshotTaker> taker)
      : parent_(parent), taker_(std::move(taker)) {}
  HeapSnapshotRequest(const HeapSnapshotRequest&) = delete;
  HeapSnapshotRequest& operator=(const HeapSnapshotRequest&) = delete;

  ~HeapSnapshotRequest() {
    if (taker_) Reply(nullptr);
  }

  // On the worker's thread, inside its isolate.
  void Run(Environment* worker_env) {
    heap::HeapSnapshotPointer snapshot(
        worker_env->isolate()->GetHeapProfiler()->TakeHeapSnapshot());
    Reply(std::move(snapshot));
  }

 private:
  void Reply(heap::HeapSnapshotPointer snapshot) {
    // The parent joins its workers before it goes, so it is still here; an
    // answer it drops at its own teardown is released on its own thread.
    parent_->SetImmediateThreadsafe(
        [taker = std::move(taker_), snapshot = std::move(snapshot)](
            Environment* env) mutable {
          Deliver(env, std::move(taker), std::move(snapshot));
        },
        CallbackFlags::kUnrefed);
  }

  static void Deliver(Environment* env,
                      BaseObjectPtr<WorkerHeapSnapshotTaker> taker,
                      heap::HeapSnapshotPointer snapshot) {
    Isolate* isolate = env->isolate();
    HandleScope handle_scope(isolate);
    Context::Scope context_scope(env->context());
    AsyncHooks::DefaultTriggerAsyncIdScope trigger_id_scope(
        env, taker->get_async_id());

    Local<Value> arg = Undefined(isolate);
    BaseObjectPtr<AsyncWrap> stream;
    if (snapshot) {
      stream = heap::CreateHeapSnapshotStream(env, std::move(snapshot));
      if (!stream) return;
      arg = stream->object();
    }
    Local<Value> ondone;
    if (!taker->object()
             ->Get(env->context(), env->ondone_string())
             .ToLocal(&ondone) ||
        !ondone->IsFunction()) {
      return;
    }
    taker->MakeCallback(ondone.As<Function>(), 1, &arg);
  }

  Environment* parent_;
  BaseObjectPtr<WorkerHeapSnapshotTaker> taker_;
};

}  // namespace

void Worker::TakeHeapSnapshot(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  WorkerDebug(w, "Worker %llu taking heap snapshot", w->thread_id_);

  Environment* env = w->env();
  AsyncHooks::DefaultTriggerAsyncIdScope trigger_id_scope(
      env, w->get_async_id());
  Local<Object> wrap;
  if (!env->worker_heap_snapshot_taker_template()
           ->NewInstance(env->context())
           .ToLocal(&wrap)) {
    return;
  }
  BaseObjectPtr<WorkerHeapSnapshotTaker> taker =
      MakeDetachedBaseObject<WorkerHeapSnapshotTaker>(env, wrap);

  Mutex::ScopedLock lock(w->mutex_);
  // Not started, or already ended: no taker, and the script rejects.
  if (w->stopped_ || w->env_ == nullptr) return;
  auto request = std::make_unique<HeapSnapshotRequest>(env, std::move(taker));
  w->env_->RequestInterrupt(
      [request = std::move(request)](Environment* worker_env) {
        request->Run(worker_env);
      });
  args.GetReturnValue().Set(wrap);
}

void Worker::LoopIdleTime(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());

  Mutex::ScopedLock lock(w->mutex_);
  // is_stopped() takes the same lock.
  if (w->stopped_ || w->env_ == nullptr) return args.GetReturnValue().Set(-1);

  uint64_t idle_time = uv_metrics_idle_time(w->env_->event_loop());
  args.GetReturnValue().Set(1.0 * idle_time / 1e6);
}

void Worker::LoopStartTime(const FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());

  Mutex::ScopedLock lock(w->mutex_);
  // is_stopped() takes the same lock.
  if (w->stopped_ || w->env_ == nullptr) return args.GetReturnValue().Set(-1);

  // Unset (negative) until the worker's loop has started: an "online"
  // worker may still be finishing its bootstrap.
  double loop_start_time = w->env_->performance_state()->milestones
      [performance::VORN_PERFORMANCE_MILESTONE_LOOP_START];
  if (loop_start_time < 0) return args.GetReturnValue().Set(-1);
  args.GetReturnValue().Set(
      (loop_start_time - static_cast<double>(performance::timeOrigin)) / 1e6);
}

namespace {

// The worker's end of the port pair with its parent; undefined on the main
// thread.
void GetEnvMessagePort(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Worker* w = env->isolate_data()->worker_context();
  if (w == nullptr) return;
  Local<Object> port = w->child_port(env->isolate());
  CHECK(!port.IsEmpty());
  CHECK_EQ(port->GetCreationContext().ToLocalChecked()->GetIsolate(),
           args.GetIsolate());
  args.GetReturnValue().Set(port);
}

void InitWorker(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  {
    Local<FunctionTemplate> w = NewFunctionTemplate(isolate, Worker::New);

    w->InstanceTemplate()->SetInternalFieldCount(Worker::kInternalFieldCount);
    w->Inherit(AsyncWrap::GetConstructorTemplate(env));

    SetProtoMethod(isolate, w, "startThread", Worker::StartThread);
    SetProtoMethod(isolate, w, "stopThread", Worker::StopThread);
    SetProtoMethod(isolate, w, "hasRef", Worker::HasRef);
    SetProtoMethod(isolate, w, "ref", Worker::Ref);
    SetProtoMethod(isolate, w, "unref", Worker::Unref);
    SetProtoMethod(isolate, w, "getResourceLimits", Worker::GetResourceLimits);
    SetProtoMethod(isolate, w, "takeHeapSnapshot", Worker::TakeHeapSnapshot);
    SetProtoMethod(isolate, w, "loopIdleTime", Worker::LoopIdleTime);
    SetProtoMethod(isolate, w, "loopStartTime", Worker::LoopStartTime);

    SetConstructorFunction(context, target, "Worker", w);
  }

  {
    // Not on the binding: takers are only made by takeHeapSnapshot().
    Local<FunctionTemplate> wst = FunctionTemplate::New(isolate);
    wst->InstanceTemplate()->SetInternalFieldCount(
        WorkerHeapSnapshotTaker::kInternalFieldCount);
    wst->Inherit(AsyncWrap::GetConstructorTemplate(env));
    wst->SetClassName(
        FIXED_ONE_BYTE_STRING(isolate, "WorkerHeapSnapshotTaker"));
    env->set_worker_heap_snapshot_taker_template(wst->InstanceTemplate());
  }

  SetMethod(context, target, "getEnvMessagePort", GetEnvMessagePort);

  target
      ->Set(env->context(), FIXED_ONE_BYTE_STRING(env->isolate(), "threadId"),
            Number::New(isolate, static_cast<double>(env->thread_id())))
      .Check();

  target
      ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "isMainThread"),
            Boolean::New(isolate, env->is_main_thread()))
      .Check();

  target
      ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "ownsProcessState"),
            Boolean::New(isolate, env->owns_process_state()))
      .Check();

  if (!env->is_main_thread()) {
    target
        ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "resourceLimits"),
              env->isolate_data()->worker_context()->GetResourceLimits(isolate))
        .Check();
  }

#define SET_CONSTANT(name)                                                   \
  target                                                                     \
      ->DefineOwnProperty(                                                   \
          context, FIXED_ONE_BYTE_STRING(isolate, #name),                    \
          Integer::New(isolate, name),                                       \
          static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete)) \
      .Check();
  SET_CONSTANT(kMaxYoungGenerationSizeMb)
  SET_CONSTANT(kMaxOldGenerationSizeMb)
  SET_CONSTANT(kCodeRangeSizeMb)
  SET_CONSTANT(kStackSizeMb)
  SET_CONSTANT(kTotalResourceLimitCount)
#undef SET_CONSTANT
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetEnvMessagePort);
  registry->Register(Worker::New);
  registry->Register(Worker::StartThread);
  registry->Register(Worker::StopThread);
  registry->Register(Worker::HasRef);
  registry->Register(Worker::Ref);
  registry->Register(Worker::Unref);
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      Worker::GetResourceLimits));
  registry->Register(Worker::TakeHeapSnapshot);
  registry->Register(Worker::LoopIdleTime);
  registry->Register(Worker::LoopStartTime);
}

}  // anonymous namespace

}  // namespace worker

void Environment::add_sub_worker_context(worker::Worker* context) {
  sub_worker_contexts_.insert(context);
}

void Environment::remove_sub_worker_context(worker::Worker* context) {
  sub_worker_contexts_.erase(context);
}

void Environment::stop_sub_worker_contexts() {
  while (!sub_worker_contexts_.empty()) {
    worker::Worker* w = *sub_worker_contexts_.begin();
    remove_sub_worker_context(w);
    w->Exit(1);
    w->JoinThread();
  }
}

bool Environment::stop_sub_worker_contexts_within(uint64_t timeout_ms) {
  // All are told first, so they stop side by side.
  for (worker::Worker* w : sub_worker_contexts_) w->Exit(1);
  const uint64_t deadline = uv_hrtime() + timeout_ms * 1000000;
  while (!sub_worker_contexts_.empty()) {
    worker::Worker* w = *sub_worker_contexts_.begin();
    // A thread blocked outside script (a read of an idle pipe, say) cannot
    // be stopped: it is left to the process's end.
    if (!w->JoinThreadBefore(deadline)) return false;
    remove_sub_worker_context(w);
  }
  return true;
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(worker, vorn::worker::InitWorker)
VORN_BINDING_EXTERNAL_REFERENCE(worker,
                                vorn::worker::RegisterExternalReferences)
