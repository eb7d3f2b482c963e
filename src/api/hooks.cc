// Embedding interface: at-exit callbacks, cleanup hooks, process exit and
// the beforeExit/exit events.
#include <unistd.h>

#include "async_wrap.h"
#include "env.h"
#include "vorn_errors.h"
#include "vorn_internals.h"

namespace vorn {

using v8::Context;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Object;
using v8::String;
using v8::Value;

void RunAtExit(Environment* env) { env->RunAtExitCallbacks(); }

void AtExit(Environment* env, void (*cb)(void* arg), void* arg) {
  CHECK_NOT_NULL(env);
  env->AtExit(cb, arg);
}

namespace {

// Calls process.emit(name, code) inside a callback scope.
Maybe<bool> EmitProcessEvent(Environment* env, const char* event,
                             Local<Value> code) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Object> process = env->process_object();
  if (process.IsEmpty()) return Just(true);
  Local<Value> emit_v;
  if (!process->Get(context, env->emit_string()).ToLocal(&emit_v))
    return Nothing<bool>();
  if (!emit_v->IsFunction()) return Just(true);
  Local<Value> argv[] = {OneByteString(isolate, event), code};
  InternalCallbackScope callback_scope(env, Object::New(isolate), {0, 0});
  if (callback_scope.Failed()) return Nothing<bool>();
  if (emit_v.As<v8::Function>()
          ->Call(context, process, arraysize(argv), argv)
          .IsEmpty()) {
    callback_scope.MarkAsFailed();
    return Nothing<bool>();
  }
  return Just(true);
}

Maybe<int> ReadExitCode(Environment* env) {
  Local<Value> code_v;
  if (!env->process_object()
           ->Get(env->context(), env->exit_code_string())
           .ToLocal(&code_v)) {
    return Nothing<int>();
  }
  if (code_v->IsUndefined()) return Just(0);
  int code = 0;
  if (!code_v->Int32Value(env->context()).To(&code)) return Nothing<int>();
  return Just(code);
}

}  // namespace

Maybe<bool> EmitProcessBeforeExit(Environment* env) {
  if (!env->can_call_into_js()) return Nothing<bool>();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  // Destroy hooks queued so far run before the event.
  AsyncWrap::DestroyAsyncIdsCallback(env);
  if (!env->can_call_into_js()) return Nothing<bool>();
  if (env->process_object().IsEmpty()) return Just(true);
  Local<Value> exit_code;
  Maybe<int> code = ReadExitCode(env);
  if (code.IsNothing()) return Nothing<bool>();
  exit_code = Integer::New(env->isolate(), code.FromJust());
  return EmitProcessEvent(env, "beforeExit", exit_code);
}

Maybe<int> EmitProcessExit(Environment* env) {
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());
  if (env->process_object().IsEmpty()) return Just(0);

  // Scripts see process._exiting before the listeners run.
  env->exiting()[0] = 1;
  Local<Object> process = env->process_object();
  if (process
          ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "_exiting"),
                v8::True(isolate))
          .IsNothing()) {
    return Nothing<int>();
  }
  Maybe<int> code = ReadExitCode(env);
  if (code.IsNothing()) return Nothing<int>();
  if (EmitProcessEvent(env, "exit", Integer::New(isolate, code.FromJust()))
          .IsNothing()) {
    return Nothing<int>();
  }
  // A listener may have changed process.exitCode.
  return ReadExitCode(env);
}

void DefaultProcessExitHandler(Environment* env, int exit_code) {
  // Called from inside scripts (process.exit): native objects on the stack
  // must stay, so no cleanup runs here; the process ends.
  env->set_can_call_into_js(false);
  env->set_stopping(true);
  // Workers still run script, collect or walk their heaps with the engine
  // the exit is about to tear down: they are stopped and joined first. One
  // that cannot be stopped in time means static destructors it could still
  // be using must not run, as below.
  const bool workers_stopped = env->stop_sub_worker_contexts_within(2000);
  fflush(stdout);
  fflush(stderr);
  if (!workers_stopped) {
    ResetStdio();
    _exit(exit_code);
  }
  // The engine's background work may wait for a collection of the main
  // thread to go on; finishing one lets it end, so the join below returns.
  env->isolate()->LowMemoryNotification();
  // No platform thread may outlive the engine while the process exits. An
  // engine task that waits for the main thread (which is here, inside a
  // script, and never returns to it) would keep the join waiting for ever:
  // after a bounded wait the process ends without running the static
  // destructors those threads could still be using.
  if (!DisposePlatformWithin(2000)) {
    ResetStdio();
    _exit(exit_code);
  }
  exit(exit_code);
}

void SetProcessExitHandler(Environment* env,
                           std::function<void(Environment*, int)>&& handler) {
  env->set_process_exit_handler(std::move(handler));
}

// ---- Cleanup hooks -------------------------------------------------------------

void AddEnvironmentCleanupHook(Isolate* isolate, void (*fun)(void* arg),
                               void* arg) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  env->AddCleanupHook(fun, arg);
}

void RemoveEnvironmentCleanupHook(Isolate* isolate, void (*fun)(void* arg),
                                  void* arg) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  env->RemoveCleanupHook(fun, arg);
}

// The record of one asynchronous hook; shared by its handle and, while it
// runs, by the environment's waiting-request count.
struct Environment::AsyncCleanupHookInfo final {
  Environment* env;
  void (*fun)(void*, void (*)(void*), void*);
  void* arg;
  bool started = false;
  // Keeps itself alive until `done` ran.
  std::shared_ptr<AsyncCleanupHookInfo> self;

  static void Run(void* data) {
    AsyncCleanupHookInfo* info = static_cast<AsyncCleanupHookInfo*>(data);
    info->started = true;
    info->env->IncreaseWaitingRequestCounter();
    info->fun(info->arg, Done, info);
  }

  static void Done(void* data) {
    AsyncCleanupHookInfo* info = static_cast<AsyncCleanupHookInfo*>(data);
    Environment* env = info->env;
    env->DecreaseWaitingRequestCounter();
    info->self.reset();
  }
};

struct ACHHandle final {
  std::shared_ptr<Environment::AsyncCleanupHookInfo> info;
};

void DeleteACHHandle::operator()(ACHHandle* handle) const { delete handle; }

ACHHandle* AddEnvironmentCleanupHookInternal(
    Isolate* isolate, void (*fun)(void* arg, void (*cb)(void*), void* cbarg),
    void* arg) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  auto info = std::make_shared<Environment::AsyncCleanupHookInfo>();
  info->env = env;
  info->fun = fun;
  info->arg = arg;
  info->self = info;
  env->AddCleanupHook(Environment::AsyncCleanupHookInfo::Run, info.get());
  return new ACHHandle{info};
}

void RemoveEnvironmentCleanupHookInternal(ACHHandle* handle) {
  if (handle == nullptr || !handle->info) return;
  // Once started it finishes through its done callback.
  if (handle->info->started) return;
  handle->info->env->RemoveCleanupHook(Environment::AsyncCleanupHookInfo::Run,
                                       handle->info.get());
  handle->info->self.reset();
}

void RequestInterrupt(Environment* env, void (*fun)(void* arg), void* arg) {
  env->RequestInterrupt([fun, arg](Environment* env) {
    // Interrupts may run at teardown, after scripts stopped.
    fun(arg);
  });
}

}  // namespace vorn
