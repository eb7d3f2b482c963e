#include "vorn_main_instance.h"

#include "env-inl.h"
#include "vorn_internals.h"
#include "vorn_options.h"
#include "vorn_builtins.h"
#include "vorn_snapshot_builder.h"

namespace vorn {

using v8::Context;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Locker;

VornMainInstance::VornMainInstance(const SnapshotData* snapshot_data,
                                   uv_loop_t* event_loop,
                                   MultiIsolatePlatform* platform,
                                   const std::vector<std::string>& args,
                                   const std::vector<std::string>& exec_args)
    : args_(args),
      exec_args_(exec_args),
      array_buffer_allocator_(ArrayBufferAllocator::Create()),
      platform_(platform),
      event_loop_(event_loop),
      isolate_data_(nullptr),
      isolate_params_(std::make_unique<Isolate::CreateParams>()),
      snapshot_data_(snapshot_data) {
  isolate_params_->array_buffer_allocator = array_buffer_allocator_.get();
  SetIsolateCreateParamsForVorn(isolate_params_.get());

  // The engine makes an isolate in one step and posts nothing for it before
  // New returns, so registering right after is in time.
  isolate_ = Isolate::New(*isolate_params_);
  CHECK_NOT_NULL(isolate_);
  platform_->RegisterIsolate(isolate_, event_loop_);

  isolate_data_.reset(CreateIsolateData(isolate_, event_loop_, platform_,
                                        array_buffer_allocator_.get()));
  IsolateSettings settings;
  SetIsolateMiscHandlers(isolate_, settings);
  SetIsolateErrorHandlers(isolate_, settings);
  isolate_data_->set_max_young_gen_size(
      isolate_params_->constraints.max_young_generation_size_in_bytes());
}

VornMainInstance::VornMainInstance(Isolate* isolate, uv_loop_t* event_loop,
                                   MultiIsolatePlatform* platform,
                                   const std::vector<std::string>& args,
                                   const std::vector<std::string>& exec_args)
    : args_(args),
      exec_args_(exec_args),
      isolate_(isolate),
      platform_(platform),
      event_loop_(event_loop),
      isolate_data_(CreateIsolateData(isolate, event_loop, platform, nullptr)) {
  IsolateSettings settings;
  SetIsolateMiscHandlers(isolate_, settings);
}

std::unique_ptr<VornMainInstance> VornMainInstance::Create(
    Isolate* isolate, uv_loop_t* event_loop, MultiIsolatePlatform* platform,
    const std::vector<std::string>& args,
    const std::vector<std::string>& exec_args) {
  return std::unique_ptr<VornMainInstance>(
      new VornMainInstance(isolate, event_loop, platform, args, exec_args));
}

void VornMainInstance::Dispose() {
  CHECK(!isolate_params_);
  platform_->DrainTasks(isolate_);
}

VornMainInstance::~VornMainInstance() {
  isolate_data_.reset();
  if (!isolate_params_) return;
  // The platform's handles for the isolate close on its loop; wait for them
  // so the loop can be closed afterwards.
  bool finished = false;
  platform_->AddIsolateFinishedCallback(
      isolate_, [](void* data) { *static_cast<bool*>(data) = true; },
      &finished);
  platform_->UnregisterIsolate(isolate_);
  isolate_->Dispose();
  while (!finished) uv_run(event_loop_, UV_RUN_ONCE);
}

int VornMainInstance::Run() {
  Locker locker(isolate_);
  Isolate::Scope isolate_scope(isolate_);
  HandleScope handle_scope(isolate_);

  int exit_code = 0;
  Environment* env = CreateMainEnvironment(&exit_code);
  CHECK_NOT_NULL(env);
  {
    Context::Scope context_scope(env->context());
    Run(&exit_code, env);
  }
  FreeEnvironment(env);
  return exit_code;
}

void VornMainInstance::Run(int* exit_code, Environment* env) {
  if (*exit_code != 0) return;
  if (snapshot_data_ != nullptr) {
    // The replay is the first thing that runs in the environment.
    env->InitializeLibuv();
    env->InitializeDiagnostics();
    *exit_code = SnapshotBuilder::Replay(env, snapshot_data_);
    if (*exit_code != 0) return;
    StartExecution(env, StartExecutionCallback{});
  } else {
    LoadEnvironment(env, StartExecutionCallback{});
  }
  // Nothing means the environment was stopped before its loop ended.
  *exit_code = SpinEventLoop(env).FromMaybe(1);
  if (snapshot_out_ != nullptr && *exit_code == 0)
    *exit_code = SnapshotBuilder::Collect(env, snapshot_out_);
}

Environment* VornMainInstance::CreateMainEnvironment(int* exit_code) {
  *exit_code = 0;
  // The engine cannot restore a heap: a start from a snapshot bootstraps
  // as usual, with the build's code cache, and then replays the build.
  if (snapshot_data_ != nullptr)
    builtins::BuiltinLoader::RefreshCodeCache(snapshot_data_->code_cache);
  Local<Context> context = NewContext(isolate_);
  CHECK(!context.IsEmpty());
  Context::Scope context_scope(context);
  return CreateEnvironment(isolate_data_.get(), context, args_, exec_args_,
                           EnvironmentFlags::kDefaultFlags);
}

}  // namespace vorn
