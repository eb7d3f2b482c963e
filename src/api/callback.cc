// Calls from native code into scripts: callback scopes with async context,
// tick and microtask processing when the outermost scope closes.
#include "async_wrap.h"
#include "env.h"
#include "vorn_errors.h"
#include "vorn_internals.h"

namespace vorn {

using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Value;

CallbackScope::CallbackScope(Isolate* isolate, Local<Object> object,
                             async_context asyncContext)
    : CallbackScope(Environment::GetCurrent(isolate), object, asyncContext) {}

CallbackScope::CallbackScope(Environment* env, Local<Object> object,
                             async_context asyncContext)
    : private_(new InternalCallbackScope(
          env, object, asyncContext, InternalCallbackScope::kHoldResource)),
      try_catch_(env->isolate()) {
  try_catch_.SetVerbose(true);
}

CallbackScope::~CallbackScope() {
  if (try_catch_.HasCaught()) private_->MarkAsFailed();
  delete private_;
}

void PerformMicrotaskCheckpoint(Environment* env) {
  v8::MicrotaskQueue* queue = env->context()->GetMicrotaskQueue();
  if (queue != nullptr)
    queue->PerformCheckpoint(env->isolate());
  else
    env->isolate()->PerformMicrotaskCheckpoint();
}

namespace {

// The callback runs the queued ticks and asks for the microtasks, which
// run from here between its calls: a promise job then has no script below
// it, and the engine resumes an async function past an await of a settled
// value only when nothing else is on the stack. It answers false once
// neither queue has work left, and is not called again when the
// microtasks queued no tick and left no rejection to report. False when
// the callback threw or scripts can no longer run.
bool RunTicks(Environment* env) {
  Isolate* isolate = env->isolate();
  Local<Function> tick_callback = env->tick_callback_function();
  // Before bootstrap has set the tick callback there is nothing to run.
  if (tick_callback.IsEmpty()) return true;
  Local<Context> context = env->context();
  TickInfo* tick_info = env->tick_info();
  Local<Value> after_microtasks = v8::False(isolate);
  for (;;) {
    Local<Value> more;
    if (!tick_callback
             ->Call(context, env->process_object_or_undefined(), 1,
                    &after_microtasks)
             .ToLocal(&more)) {
      return false;
    }
    if (!more->IsTrue()) return true;
    PerformMicrotaskCheckpoint(env);
    if (!env->can_call_into_js() || isolate->IsExecutionTerminating())
      return false;
    if (!tick_info->has_tick_scheduled() &&
        !tick_info->has_rejection_to_warn()) {
      return true;
    }
    after_microtasks = v8::True(isolate);
  }
}

}  // namespace

InternalCallbackScope::InternalCallbackScope(Environment* env,
                                             Local<Object> object,
                                             const async_context& asyncContext,
                                             int flags)
    : env_(env),
      async_context_(asyncContext),
      object_(object),
      skip_hooks_(flags & kSkipAsyncHooks),
      skip_task_queues_(flags & kSkipTaskQueues),
      hold_resource_(flags & kHoldResource) {
  CHECK_NOT_NULL(env);
  env->PushAsyncCallbackScope();

  if (!env->can_call_into_js()) {
    failed_ = true;
    return;
  }

  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  // The environment's own context must be the one entered (or one of its
  // other contexts); its own is the usual one and needs no embedder data.
  Local<Context> current = isolate->GetCurrentContext();
  CHECK(current == env->context() || Environment::GetCurrent(current) == env);

  resource_offset_ = env->async_hooks()->fields()[AsyncHooks::kStackLength];
  env->async_hooks()->push_async_context(async_context_.async_id,
                                         async_context_.trigger_async_id,
                                         object, !hold_resource_);
  pushed_ids_ = true;

  if (asyncContext.async_id != 0 && !skip_hooks_) {
    AsyncWrap::EmitBefore(env, asyncContext.async_id);
  }
}

InternalCallbackScope::~InternalCallbackScope() {
  Close();
  // Closed without its pop (scripts could no longer run): the stack must
  // not keep a handle that ends with this scope.
  if (pushed_ids_ && !hold_resource_)
    env_->async_hooks()->forget_scoped_resource(resource_offset_, object_);
  env_->PopAsyncCallbackScope();
}

void InternalCallbackScope::Close() {
  if (closed_) return;
  closed_ = true;

  Isolate* isolate = env_->isolate();
  if (!env_->can_call_into_js()) return;
  auto perform_stopping_check = [&]() {
    if (env_->is_stopping()) {
      MarkAsFailed();
      env_->async_hooks()->clear_async_id_stack();
    }
  };
  perform_stopping_check();

  if (!failed_ && async_context_.async_id != 0 && !skip_hooks_) {
    AsyncWrap::EmitAfter(env_, async_context_.async_id);
  }

  if (pushed_ids_) {
    env_->async_hooks()->pop_async_context(async_context_.async_id);
    pushed_ids_ = false;
  }

  if (failed_) return;

  if (env_->async_callback_scope_depth() > 1 || skip_task_queues_) return;

  TickInfo* tick_info = env_->tick_info();

  if (!env_->can_call_into_js()) return;

  HandleScope handle_scope(isolate);
  // No tick and no rejection to report: promise jobs are all that remain.
  if (!tick_info->has_tick_scheduled() && !tick_info->has_rejection_to_warn()) {
    PerformMicrotaskCheckpoint(env_);
    perform_stopping_check();
  }

  // With hooks enabled, the outermost scope must have unwound every push.
  if (env_->async_hooks()->fields()[AsyncHooks::kTotals]) {
    CHECK_EQ(env_->execution_async_id(), 0);
    CHECK_EQ(env_->trigger_async_id(), 0);
  }

  // Microtasks may have scheduled ticks or left rejections.
  if (!tick_info->has_tick_scheduled() && !tick_info->has_rejection_to_warn()) {
    return;
  }

  if (!env_->can_call_into_js()) return;
  if (!RunTicks(env_)) failed_ = true;
  perform_stopping_check();
}

bool InternalCallbackScope::RunTaskQueues() {
  if (!env_->can_call_into_js()) return false;
  HandleScope handle_scope(env_->isolate());
  TickInfo* tick_info = env_->tick_info();
  if (!tick_info->has_tick_scheduled() && !tick_info->has_rejection_to_warn()) {
    PerformMicrotaskCheckpoint(env_);
    if (!env_->can_call_into_js()) return false;
    if (!tick_info->has_tick_scheduled() &&
        !tick_info->has_rejection_to_warn()) {
      return true;
    }
  }
  return RunTicks(env_);
}

MaybeLocal<Value> InternalMakeCallback(Environment* env, Local<Object> resource,
                                       Local<Object> recv,
                                       const Local<Function> callback, int argc,
                                       Local<Value> argv[],
                                       async_context asyncContext) {
  CHECK(!recv.IsEmpty());
  Local<Function> hook_cb = env->async_hooks_callback_trampoline();
  int flags = InternalCallbackScope::kNoFlags;
  bool use_async_hooks_trampoline = false;
  AsyncHooks* async_hooks = env->async_hooks();
  if (!hook_cb.IsEmpty()) {
    // The trampoline emits before and after itself.
    flags = InternalCallbackScope::kSkipAsyncHooks;
    use_async_hooks_trampoline =
        async_hooks->fields()[AsyncHooks::kBefore] +
            async_hooks->fields()[AsyncHooks::kAfter] +
            async_hooks->fields()[AsyncHooks::kUsesExecutionAsyncResource] >
        0;
  }

  InternalCallbackScope scope(env, resource, asyncContext, flags);
  if (scope.Failed()) return MaybeLocal<Value>();

  MaybeLocal<Value> ret;
  Local<Context> context = env->context();
  if (use_async_hooks_trampoline) {
    MaybeStackBuffer<Local<Value>, 16> args(3 + argc);
    args[0] = Number::New(env->isolate(), asyncContext.async_id);
    args[1] = resource;
    args[2] = callback;
    for (int i = 0; i < argc; i++) args[i + 3] = argv[i];
    ret = hook_cb->Call(context, recv, static_cast<int>(args.length()), &args[0]);
  } else {
    ret = callback->Call(context, recv, argc, argv);
  }

  if (ret.IsEmpty()) {
    scope.MarkAsFailed();
    return MaybeLocal<Value>();
  }

  scope.Close();
  if (scope.Failed()) return MaybeLocal<Value>();
  return ret;
}

MaybeLocal<Value> MakeCallback(Isolate* isolate, Local<Object> recv,
                               const char* method, int argc,
                               Local<Value> argv[], async_context asyncContext) {
  Local<String> method_string =
      String::NewFromUtf8(isolate, method).ToLocalChecked();
  return MakeCallback(isolate, recv, method_string, argc, argv, asyncContext);
}

MaybeLocal<Value> MakeCallback(Isolate* isolate, Local<Object> recv,
                               Local<String> symbol, int argc,
                               Local<Value> argv[], async_context asyncContext) {
  // Looking the method up may throw: an empty result then.
  Local<Value> callback_v;
  if (!recv->Get(isolate->GetCurrentContext(), symbol).ToLocal(&callback_v))
    return MaybeLocal<Value>();
  if (!callback_v->IsFunction()) {
    // Nothing to call and no exception pending: undefined, not empty.
    return v8::Undefined(isolate);
  }
  Local<Function> callback = callback_v.As<Function>();
  return MakeCallback(isolate, recv, callback, argc, argv, asyncContext);
}

MaybeLocal<Value> MakeCallback(Isolate* isolate, Local<Object> recv,
                               Local<Function> callback, int argc,
                               Local<Value> argv[], async_context asyncContext) {
  // The environment of the function's creation context, entered.
  Environment* env =
      Environment::GetCurrent(callback->GetCreationContext().ToLocalChecked());
  CHECK_NOT_NULL(env);
  Context::Scope context_scope(env->context());
  MaybeLocal<Value> ret =
      InternalMakeCallback(env, recv, recv, callback, argc, argv, asyncContext);
  if (ret.IsEmpty() && env->async_callback_scope_depth() == 0) {
    // Nothing else would report it: no scope is open above this call.
    return v8::Undefined(isolate);
  }
  return ret;
}

MaybeLocal<Value> MakeSyncCallback(Isolate* isolate, Local<Object> recv,
                                   Local<Function> callback, int argc,
                                   Local<Value> argv[]) {
  Environment* env =
      Environment::GetCurrent(callback->GetCreationContext().ToLocalChecked());
  CHECK_NOT_NULL(env);
  if (!env->can_call_into_js()) return Local<Value>();

  Local<Context> context = env->context();
  Context::Scope context_scope(context);
  if (env->async_callback_scope_depth()) {
    // A scope is open: ticks and microtasks run when it closes.
    return callback->Call(context, recv, argc, argv);
  }
  // Otherwise a scope of its own, so ticks and microtasks run afterwards.
  return InternalMakeCallback(env, env->process_object(), recv, callback, argc,
                              argv, async_context{0, 0});
}

// ---- Async resources made by embedders -------------------------------------

async_id AsyncHooksGetExecutionAsyncId(Isolate* isolate) {
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr) return -1;
  return env->execution_async_id();
}

async_id AsyncHooksGetTriggerAsyncId(Isolate* isolate) {
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr) return -1;
  return env->trigger_async_id();
}

async_context EmitAsyncInit(Isolate* isolate, Local<Object> resource,
                            const char* name, async_id trigger_async_id) {
  HandleScope handle_scope(isolate);
  Local<String> type = String::NewFromUtf8(isolate, name).ToLocalChecked();
  return EmitAsyncInit(isolate, resource, type, trigger_async_id);
}

async_context EmitAsyncInit(Isolate* isolate, Local<Object> resource,
                            Local<String> name, async_id trigger_async_id) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);

  // Default to the current trigger id when none is given.
  if (trigger_async_id == -1)
    trigger_async_id = env->get_default_trigger_async_id();

  async_context context = {env->new_async_id(), trigger_async_id};
  AsyncWrap::EmitAsyncInit(env, resource, name, context.async_id,
                           context.trigger_async_id);
  return context;
}

void EmitAsyncDestroy(Isolate* isolate, async_context asyncContext) {
  EmitAsyncDestroy(Environment::GetCurrent(isolate), asyncContext);
}

void EmitAsyncDestroy(Environment* env, async_context asyncContext) {
  if (env == nullptr || asyncContext.async_id <= 0) return;
  AsyncWrap::EmitDestroy(env, asyncContext.async_id);
}

AsyncResource::AsyncResource(Isolate* isolate, Local<Object> resource,
                             const char* name, async_id trigger_async_id)
    : env_(Environment::GetCurrent(isolate)), resource_(isolate, resource) {
  CHECK_NOT_NULL(env_);
  async_context_ = EmitAsyncInit(isolate, resource, name, trigger_async_id);
}

AsyncResource::~AsyncResource() { EmitAsyncDestroy(env_, async_context_); }

MaybeLocal<Value> AsyncResource::MakeCallback(Local<Function> callback,
                                              int argc, Local<Value>* argv) {
  return vorn::MakeCallback(env_->isolate(), get_resource(), callback, argc,
                            argv, async_context_);
}

MaybeLocal<Value> AsyncResource::MakeCallback(const char* method, int argc,
                                              Local<Value>* argv) {
  return vorn::MakeCallback(env_->isolate(), get_resource(), method, argc,
                            argv, async_context_);
}

MaybeLocal<Value> AsyncResource::MakeCallback(Local<String> symbol, int argc,
                                              Local<Value>* argv) {
  return vorn::MakeCallback(env_->isolate(), get_resource(), symbol, argc,
                            argv, async_context_);
}

Local<Object> AsyncResource::get_resource() {
  return resource_.Get(env_->isolate());
}

async_id AsyncResource::get_async_id() const { return async_context_.async_id; }

async_id AsyncResource::get_trigger_async_id() const {
  return async_context_.trigger_async_id;
}

AsyncResource::CallbackScope::CallbackScope(AsyncResource* res)
    : vorn::CallbackScope(res->env_, res->resource_.Get(res->env_->isolate()),
                          res->async_context_) {}

}  // namespace vorn
