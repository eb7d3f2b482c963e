// Embedding interface: the event loop and the one-environment helper.
#include "env.h"
#include "debug_utils.h"
#include "vorn_perf.h"
#include "vorn_allocator.h"
#include "vorn_internals.h"
#include "vorn_errors.h"
#include "vorn_options.h"

namespace vorn {

using v8::Context;
using v8::Function;
using v8::HandleScope;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Locker;
using v8::Maybe;
using v8::Nothing;
using v8::SealHandleScope;

Maybe<int> SpinEventLoop(Environment* env) {
  return SpinEventLoopInternal(env, true);
}

namespace {

// While a snapshot is built, a loop that ran dry gets the serialize
// callbacks; they may start more work. False when one threw.
bool RunSnapshotSerializeCallback(Environment* env) {
  if (!per_process::cli_options->build_snapshot) return true;
  Local<Function> callback = env->snapshot_serialize_callback();
  if (callback.IsEmpty()) return true;
  Isolate* isolate = env->isolate();
  v8::TryCatch try_catch(isolate);
  if (callback->Call(env->context(), v8::Undefined(isolate), 0, nullptr)
          .IsEmpty()) {
    if (try_catch.HasCaught() && !try_catch.HasTerminated())
      errors::TriggerUncaughtException(isolate, try_catch);
    return false;
  }
  return true;
}

}  // namespace

Maybe<int> SpinEventLoopInternal(Environment* env, bool emit_exit) {
  CHECK_NOT_NULL(env);
  MultiIsolatePlatform* platform = GetMultiIsolatePlatform(env);
  CHECK_NOT_NULL(platform);

  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());
  if (env->is_stopping()) return Nothing<int>();

  env->set_trace_sync_io(env->options()->trace_sync_io);
  env->performance_state()->Mark(
      performance::VORN_PERFORMANCE_MILESTONE_LOOP_START);
  {
    bool more;
    do {
      if (env->is_stopping()) break;
      uv_run(env->event_loop(), UV_RUN_DEFAULT);
      if (env->is_stopping()) break;

      platform->DrainTasks(isolate);

      more = uv_loop_alive(env->event_loop());
      if (more && !env->is_stopping()) continue;

      if (EmitProcessBeforeExit(env).IsNothing()) break;
      if (!RunSnapshotSerializeCallback(env)) break;

      // beforeExit listeners may have scheduled more work.
      more = uv_loop_alive(env->event_loop());
    } while (more == true && !env->is_stopping());
  }
  if (per_process::cli_options->build_snapshot)
    env->set_snapshot_serialize_callback(Local<Function>());
  env->set_trace_sync_io(false);
  env->performance_state()->Mark(
      performance::VORN_PERFORMANCE_MILESTONE_LOOP_EXIT);
  if (env->is_stopping()) return Nothing<int>();

  if (!emit_exit) return Just(0);
  return EmitProcessExit(env);
}

struct CommonEnvironmentSetup::Impl {
  MultiIsolatePlatform* platform = nullptr;
  uv_loop_t loop;
  std::shared_ptr<ArrayBufferAllocator> allocator;
  Isolate* isolate = nullptr;
  IsolateData* isolate_data = nullptr;
  Environment* env = nullptr;
  v8::Global<Context> context;
};

CommonEnvironmentSetup::CommonEnvironmentSetup(
    MultiIsolatePlatform* platform, std::vector<std::string>* errors,
    std::function<Environment*(const CommonEnvironmentSetup*)> make_env)
    : impl_(new Impl()) {
  CHECK_NOT_NULL(platform);
  CHECK_NOT_NULL(errors);

  impl_->platform = platform;
  uv_loop_t* loop = &impl_->loop;
  // Closed with CheckedUvLoopClose when the setup is destroyed.
  int ret = uv_loop_init(loop);
  if (ret != 0) {
    errors->push_back(std::string("Failed to initialize loop: ") +
                      uv_err_name(ret));
    return;
  }
  loop->data = this;
  // So that performance.vornTiming.idleTime and eventLoopUtilization() work
  // on an embedder's loop too.
  uv_loop_configure(loop, UV_METRICS_IDLE_TIME);

  impl_->allocator = ArrayBufferAllocator::Create();
  impl_->isolate = NewIsolate(impl_->allocator, &impl_->loop, platform);
  Isolate* isolate = impl_->isolate;
  if (isolate == nullptr) {
    errors->push_back("Failed to create isolate");
    return;
  }

  {
    Isolate::Scope isolate_scope(isolate);
    impl_->isolate_data = CreateIsolateData(isolate, loop, platform,
                                            impl_->allocator.get());

    HandleScope handle_scope(isolate);
    Local<Context> context = NewContext(isolate);
    impl_->context.Reset(isolate, context);
    if (context.IsEmpty()) {
      errors->push_back("Failed to initialize V8 Context");
      return;
    }

    Context::Scope context_scope(context);
    impl_->env = make_env(this);
    if (impl_->env == nullptr) errors->push_back("Failed to create Environment");
  }
}

CommonEnvironmentSetup::~CommonEnvironmentSetup() {
  if (impl_->isolate != nullptr) {
    Isolate* isolate = impl_->isolate;
    {
      Isolate::Scope isolate_scope(isolate);
      impl_->context.Reset();
      if (impl_->env != nullptr) FreeEnvironment(impl_->env);
      if (impl_->isolate_data != nullptr) FreeIsolateData(impl_->isolate_data);
    }

    bool platform_finished = false;
    impl_->platform->AddIsolateFinishedCallback(
        isolate, [](void* data) { *static_cast<bool*>(data) = true; },
        &platform_finished);
    impl_->platform->UnregisterIsolate(isolate);
    isolate->Dispose();

    // The platform reports the isolate finished through the loop.
    while (!platform_finished) uv_run(&impl_->loop, UV_RUN_ONCE);
  }

  if (impl_->isolate != nullptr || impl_->env != nullptr ||
      impl_->isolate_data != nullptr) {
    CheckedUvLoopClose(&impl_->loop);
  }

  delete impl_;
}

uv_loop_t* CommonEnvironmentSetup::event_loop() const { return &impl_->loop; }

std::shared_ptr<ArrayBufferAllocator>
CommonEnvironmentSetup::array_buffer_allocator() const {
  return impl_->allocator;
}

Isolate* CommonEnvironmentSetup::isolate() const { return impl_->isolate; }

IsolateData* CommonEnvironmentSetup::isolate_data() const {
  return impl_->isolate_data;
}

Environment* CommonEnvironmentSetup::env() const { return impl_->env; }

Local<Context> CommonEnvironmentSetup::context() const {
  return impl_->context.Get(impl_->isolate);
}

}  // namespace vorn
