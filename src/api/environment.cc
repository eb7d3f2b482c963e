// Embedding interface: isolates, contexts and environments.
#include <atomic>

#include "env.h"
#include "inspector/worker_inspector.h"
#include "inspector_agent.h"
#include "vorn_allocator.h"
#include "vorn_builtins.h"
#include "vorn_errors.h"
#include "vorn_internals.h"
#include "vorn_options.h"

namespace vorn {

using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::HandleScope;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::ObjectTemplate;
using v8::Private;
using v8::String;
using v8::Value;

// ---- Isolate set-up -----------------------------------------------------------

bool AllowWasmCodeGenerationCallback(Local<Context> context,
                                     Local<String> source) {
  Local<Value> wasm_code_gen = context->GetEmbedderData(
      ContextEmbedderIndex::kAllowWasmCodeGeneration);
  return wasm_code_gen->IsUndefined() || wasm_code_gen->IsTrue();
}

v8::ModifyCodeGenerationFromStringsResult ModifyCodeGenerationFromStrings(
    Local<Context> context, Local<Value> source, bool is_code_like) {
  // With source maps on, generated code may carry one: the script side
  // caches it; its errors never reach the code being generated.
  Environment* env = Environment::GetCurrent(context);
  if (env != nullptr && source->IsString() &&
      errors::SourceMapsEnabled(env) && env->can_call_into_js()) {
    Local<Function> maybe_cache =
        env->principal_realm()->maybe_cache_generated_source_map();
    if (!maybe_cache.IsEmpty()) {
      Isolate* isolate = context->GetIsolate();
      v8::TryCatch try_catch(isolate);
      Local<Value> argv[] = {source};
      if (maybe_cache
              ->Call(context, v8::Undefined(isolate), arraysize(argv), argv)
              .IsEmpty()) {
        try_catch.Reset();
      }
    }
  }

  Local<Value> allow_code_gen = context->GetEmbedderData(
      ContextEmbedderIndex::kAllowCodeGenerationFromStrings);
  bool codegen_allowed =
      allow_code_gen->IsUndefined() || allow_code_gen->IsTrue();
  return {codegen_allowed, {}};
}

namespace {

void OnMessage(Local<v8::Message> message, Local<Value> error) {
  Isolate* isolate = message->GetIsolate();
  switch (message->ErrorLevel()) {
    case v8::kMessageWarning: {
      Environment* env = Environment::GetCurrent(isolate);
      if (env == nullptr) return;
      // Engine warnings are not surfaced to scripts yet.
      return;
    }
    case v8::kMessageError:
      errors::TriggerUncaughtException(isolate, error, message);
      break;
    default:
      break;
  }
}

// Formats `error.stack` through the script's callback (set by
// errors.setPrepareStackTraceCallback) with (global, error, call sites).
MaybeLocal<Value> PrepareStackTraceCallback(Local<Context> context,
                                            Local<Value> exception,
                                            v8::Local<v8::Array> trace) {
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) return exception->ToString(context).FromMaybe(Local<Value>());
  // vm contexts have no realm of their own: the principal realm formats.
  Realm* realm = Realm::GetCurrent(context);
  if (realm == nullptr) realm = env->principal_realm();
  Local<Function> prepare = realm->prepare_stack_trace_callback();
  if (prepare.IsEmpty())
    return exception->ToString(context).FromMaybe(Local<Value>());
  Isolate* isolate = context->GetIsolate();
  Local<Value> args[] = {context->Global(), exception, trace};
  v8::TryCatch try_catch(isolate);
  MaybeLocal<Value> result = prepare->Call(
      context, v8::Undefined(isolate), arraysize(args), args);
  // The exception belongs to whoever read `stack`.
  if (try_catch.HasCaught() && !try_catch.HasTerminated()) try_catch.ReThrow();
  return result;
}

bool ShouldAbortOnUncaughtException(Isolate* isolate) {
  Environment* env = Environment::GetCurrent(isolate);
  return env != nullptr &&
         (env->is_main_thread() || !env->is_stopping()) &&
         env->abort_on_uncaught_exception() &&
         env->should_abort_on_uncaught_toggle()[0] &&
         env->should_not_abort_scope_counter() == 0;
}

}  // namespace

void SetIsolateCreateParamsForVorn(Isolate::CreateParams* params) {
  const uint64_t constrained_memory = uv_get_constrained_memory();
  const uint64_t total_memory = constrained_memory > 0
                                    ? std::min(uv_get_total_memory(),
                                               constrained_memory)
                                    : uv_get_total_memory();
  // A quarter of the memory for the old generation, at most 4 GiB.
  if (total_memory > 0 &&
      params->constraints.max_old_generation_size_in_bytes() == 0) {
    const uint64_t limit = std::min<uint64_t>(total_memory / 4, 4ull << 30);
    params->constraints.set_max_old_generation_size_in_bytes(limit);
  }
}

void SetIsolateErrorHandlers(Isolate* isolate, const IsolateSettings& s) {
  if (s.flags & MESSAGE_LISTENER_WITH_ERROR_LEVEL) {
    isolate->AddMessageListenerWithErrorLevel(
        OnMessage, v8::kMessageError |
                       v8::kMessageWarning);
  }
  isolate->SetAbortOnUncaughtExceptionCallback(ShouldAbortOnUncaughtException);
  isolate->SetFatalErrorHandler(s.fatal_error_callback != nullptr
                                    ? s.fatal_error_callback
                                    : OnFatalError);
  isolate->SetOOMErrorHandler(s.oom_error_callback != nullptr
                                  ? s.oom_error_callback
                                  : OOMErrorHandler);
  if ((s.flags & SHOULD_NOT_SET_PREPARE_STACK_TRACE_CALLBACK) == 0) {
    isolate->SetPrepareStackTraceCallback(
        s.prepare_stack_trace_callback != nullptr
            ? s.prepare_stack_trace_callback
            : PrepareStackTraceCallback);
  }
}

void SetIsolateMiscHandlers(Isolate* isolate, const IsolateSettings& s) {
  isolate->SetMicrotasksPolicy(s.policy);
  bool fetch;
  {
    uv_mutex_lock(&per_process::cli_options_mutex);
    fetch = per_process::cli_options->per_isolate->per_env->experimental_fetch;
    uv_mutex_unlock(&per_process::cli_options_mutex);
  }
  if (fetch) {
    isolate->SetWasmStreamingCallback(
        wasm_web_api::StartStreamingCompilation);
  }
  isolate->SetAllowWasmCodeGenerationCallback(
      s.allow_wasm_code_generation_callback != nullptr
          ? s.allow_wasm_code_generation_callback
          : AllowWasmCodeGenerationCallback);
  isolate->SetModifyCodeGenerationFromStringsCallback(
      s.modify_code_generation_from_strings_callback != nullptr
          ? s.modify_code_generation_from_strings_callback
          : ModifyCodeGenerationFromStrings);
  if ((s.flags & SHOULD_NOT_SET_PROMISE_REJECTION_CALLBACK) == 0) {
    isolate->SetPromiseRejectCallback(s.promise_reject_callback != nullptr
                                          ? s.promise_reject_callback
                                          : task_queue::PromiseRejectCallback);
  }
}

void SetIsolateUpForVorn(Isolate* isolate, const IsolateSettings& settings) {
  SetIsolateErrorHandlers(isolate, settings);
  SetIsolateMiscHandlers(isolate, settings);
}

void SetIsolateUpForVorn(Isolate* isolate) {
  IsolateSettings settings;
  SetIsolateUpForVorn(isolate, settings);
}

namespace {

// The engine makes an isolate in one step, so it is registered with the
// platform right after it exists and before anything runs on it.
Isolate* NewIsolate(Isolate::CreateParams* params, uv_loop_t* event_loop,
                    MultiIsolatePlatform* platform) {
  Isolate* isolate = Isolate::New(*params);
  if (isolate == nullptr) return nullptr;
  if (platform != nullptr) platform->RegisterIsolate(isolate, event_loop);
  SetIsolateUpForVorn(isolate);
  return isolate;
}

}  // namespace

Isolate* NewIsolate(ArrayBufferAllocator* allocator, uv_loop_t* event_loop,
                    MultiIsolatePlatform* platform) {
  Isolate::CreateParams params;
  if (allocator != nullptr) params.array_buffer_allocator = allocator;
  SetIsolateCreateParamsForVorn(&params);
  return NewIsolate(&params, event_loop, platform);
}

Isolate* NewIsolate(std::shared_ptr<ArrayBufferAllocator> allocator,
                    uv_loop_t* event_loop, MultiIsolatePlatform* platform) {
  Isolate::CreateParams params;
  params.array_buffer_allocator_shared = allocator;
  SetIsolateCreateParamsForVorn(&params);
  return NewIsolate(&params, event_loop, platform);
}

// ---- Allocators -----------------------------------------------------------------

ArrayBufferAllocator* CreateArrayBufferAllocator() {
  return ArrayBufferAllocator::Create().release();
}

void FreeArrayBufferAllocator(ArrayBufferAllocator* allocator) {
  delete allocator;
}

// ---- Isolate data ---------------------------------------------------------------

IsolateData* CreateIsolateData(Isolate* isolate, uv_loop_t* loop,
                               MultiIsolatePlatform* platform,
                               ArrayBufferAllocator* allocator) {
  return new IsolateData(isolate, loop, platform, allocator);
}

void FreeIsolateData(IsolateData* isolate_data) { delete isolate_data; }

InspectorParentHandle::~InspectorParentHandle() = default;

namespace {

// What the embedder holds between making a worker and starting it.
struct InspectorParentHandleImpl : public InspectorParentHandle {
  explicit InspectorParentHandleImpl(
      std::unique_ptr<inspector::ParentInspectorHandle> handle)
      : impl(std::move(handle)) {}
  std::unique_ptr<inspector::ParentInspectorHandle> impl;
};

}  // namespace

std::unique_ptr<InspectorParentHandle> GetInspectorParentHandle(
    Environment* env, ThreadId thread_id, const char* url) {
  CHECK_NOT_NULL(env);
  CHECK_NE(thread_id.id, static_cast<uint64_t>(-1));
  // A parent without an inspector (--test, --watch, the embedder's flag)
  // starts its workers without one to report to.
  if (!env->should_create_inspector() || env->inspector_agent() == nullptr)
    return {};
  std::unique_ptr<inspector::ParentInspectorHandle> handle =
      env->inspector_agent()->GetParentHandle(thread_id.id,
                                              url != nullptr ? url : "");
  if (!handle) return {};
  return std::make_unique<InspectorParentHandleImpl>(std::move(handle));
}

ThreadId AllocateEnvironmentThreadId() {
  static std::atomic<uint64_t> next_thread_id{0};
  return ThreadId{next_thread_id++};
}

// ---- Contexts -------------------------------------------------------------------

Maybe<bool> InitializeContextRuntime(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  HandleScope handle_scope(isolate);

  // Undefined slots allow; the vm layer and the options write them.
  context->SetEmbedderData(ContextEmbedderIndex::kAllowCodeGenerationFromStrings,
                           v8::True(isolate));
  context->SetEmbedderData(ContextEmbedderIndex::kAllowWasmCodeGeneration,
                           v8::True(isolate));
  // Every eval and new Function then passes the code-generation callback,
  // which decides from the slot above and hands the text to the map cache.
  context->AllowCodeGenerationFromStrings(false);

  Local<Object> global = context->Global();
  // --disable-proto removes or poisons Object.prototype.__proto__.
  std::string disable_proto;
  {
    uv_mutex_lock(&per_process::cli_options_mutex);
    disable_proto = per_process::cli_options->disable_proto;
    uv_mutex_unlock(&per_process::cli_options_mutex);
  }
  if (!disable_proto.empty()) {
    Local<Value> object_v;
    Local<Value> prototype_v;
    Local<String> proto_string = FIXED_ONE_BYTE_STRING(isolate, "__proto__");
    if (!global->Get(context, FIXED_ONE_BYTE_STRING(isolate, "Object"))
             .ToLocal(&object_v) ||
        !object_v.As<Object>()
             ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "prototype"))
             .ToLocal(&prototype_v)) {
      return Nothing<bool>();
    }
    Local<Object> prototype = prototype_v.As<Object>();
    if (disable_proto == "delete") {
      if (prototype->Delete(context, proto_string).IsNothing())
        return Nothing<bool>();
    } else if (disable_proto == "throw") {
      Local<Value> thrower;
      if (!Function::New(context,
                         [](const v8::FunctionCallbackInfo<Value>& info) {
                           Isolate* isolate = info.GetIsolate();
                           Local<Value> error = v8::Exception::Error(
                               FIXED_ONE_BYTE_STRING(
                                   isolate,
                                   "Accessing Object.prototype.__proto__ has "
                                   "been disallowed with --disable-proto=throw"));
                           if (error.As<Object>()
                                   ->Set(isolate->GetCurrentContext(),
                                         FIXED_ONE_BYTE_STRING(isolate, "code"),
                                         FIXED_ONE_BYTE_STRING(
                                             isolate, "ERR_PROTO_ACCESS"))
                                   .IsJust()) {
                             isolate->ThrowException(error);
                           }
                         })
               .ToLocal(&thrower)) {
        return Nothing<bool>();
      }
      v8::PropertyDescriptor descriptor(thrower, thrower);
      descriptor.set_enumerable(false);
      descriptor.set_configurable(true);
      if (prototype->DefineProperty(context, proto_string, descriptor)
              .IsNothing()) {
        return Nothing<bool>();
      }
    } else if (disable_proto != "") {
      fprintf(stderr, "invalid --disable-proto mode: %s\n",
              disable_proto.c_str());
      return Nothing<bool>();
    }
  }
  return Just(true);
}

Maybe<bool> InitializeMainContextForSnapshot(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  HandleScope handle_scope(isolate);
  // Slots of later subsystems are undefined until they fill them.
  context->SetEmbedderData(ContextEmbedderIndex::kAllowWasmCodeGeneration,
                           v8::True(isolate));
  if (GetPerContextExports(context).IsEmpty()) return Nothing<bool>();
  return Just(true);
}

Maybe<bool> InitializeContext(Local<Context> context) {
  if (InitializeMainContextForSnapshot(context).IsNothing())
    return Nothing<bool>();
  return InitializeContextRuntime(context);
}

Local<Context> NewContext(Isolate* isolate,
                          Local<ObjectTemplate> object_template) {
  Local<Context> context = Context::New(isolate, nullptr, object_template);
  if (context.IsEmpty()) return context;
  if (InitializeContext(context).IsNothing()) return Local<Context>();
  return context;
}

// ---- Environments ---------------------------------------------------------------

Environment* CreateEnvironment(
    IsolateData* isolate_data, Local<Context> context,
    const std::vector<std::string>& args,
    const std::vector<std::string>& exec_args, EnvironmentFlags::Flags flags,
    ThreadId thread_id,
    std::unique_ptr<InspectorParentHandle> inspector_parent_handle) {
  Isolate* isolate = context->GetIsolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(context);
  Environment* env = new Environment(isolate_data, context, args, exec_args,
                                     flags, thread_id);
  std::unique_ptr<inspector::ParentInspectorHandle> parent_handle;
  if (inspector_parent_handle) {
    parent_handle = std::move(
        static_cast<InspectorParentHandleImpl*>(inspector_parent_handle.get())
            ->impl);
  }
  env->InitializeInspector(std::move(parent_handle));
  if (env->principal_realm()->RunBootstrapping().IsEmpty()) {
    FreeEnvironment(env);
    return nullptr;
  }
  return env;
}

MaybeLocal<Value> LoadEnvironment(Environment* env,
                                  StartExecutionCallback cb) {
  env->InitializeLibuv();
  env->InitializeDiagnostics();
  return StartExecution(env, std::move(cb));
}

MaybeLocal<Value> LoadEnvironment(Environment* env,
                                  const char* main_script_source_utf8) {
  CHECK_NOT_NULL(main_script_source_utf8);
  return LoadEnvironment(
      env, [&](const StartExecutionCallbackInfo& info) -> MaybeLocal<Value> {
        std::string name = "embedder_main_" + std::to_string(env->thread_id());
        Isolate* isolate = env->isolate();
        Local<Context> context = env->context();
        Local<String> source;
        if (!String::NewFromUtf8(isolate, main_script_source_utf8)
                 .ToLocal(&source)) {
          return MaybeLocal<Value>();
        }
        // Compiled as a function of (process, require).
        Local<String> params[] = {FIXED_ONE_BYTE_STRING(isolate, "process"),
                                  FIXED_ONE_BYTE_STRING(isolate, "require")};
        v8::ScriptOrigin origin(
            isolate, String::NewFromUtf8(isolate, name.c_str()).ToLocalChecked());
        v8::ScriptCompiler::Source script_source(source, origin);
        Local<Function> fn;
        if (!v8::ScriptCompiler::CompileFunction(context, &script_source,
                                                 arraysize(params), params)
                 .ToLocal(&fn)) {
          return MaybeLocal<Value>();
        }
        Local<Value> argv[] = {info.process_object, info.native_require};
        return fn->Call(context, v8::Undefined(isolate), arraysize(argv), argv);
      });
}

Environment* GetCurrentEnvironment(Local<Context> context) {
  return Environment::GetCurrent(context);
}

IsolateData* GetEnvironmentIsolateData(Environment* env) {
  return env->isolate_data();
}

ArrayBufferAllocator* GetArrayBufferAllocator(IsolateData* isolate_data) {
  return isolate_data->array_buffer_allocator();
}

MultiIsolatePlatform* GetMultiIsolatePlatform(Environment* env) {
  return GetMultiIsolatePlatform(env->isolate_data());
}

MultiIsolatePlatform* GetMultiIsolatePlatform(IsolateData* env) {
  return env->platform();
}

void FreeEnvironment(Environment* env) {
  Isolate* isolate = env->isolate();
  // Cleanup calls no script: RunCleanup clears can_call_into_js first.
  {
    HandleScope handle_scope(isolate);
    Context::Scope context_scope(env->context());
    env->set_stopping(true);
    env->RunCleanup();
    RunAtExit(env);
  }

  // Tasks posted during cleanup may still reference the environment.
  MultiIsolatePlatform* platform = env->isolate_data()->platform();
  if (platform != nullptr) platform->DrainTasks(isolate);

  delete env;
}

}  // namespace vorn
