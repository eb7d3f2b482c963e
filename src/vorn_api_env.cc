// The stable C interface's ties to the runtime Environment and its loop:
// cleanup hooks, async contexts and callback scopes, make_callback, the
// fatal exception entry, async work on the thread pool and thread-safe
// functions that hand items from any thread to the loop thread.
#include <atomic>
#include <deque>
#include <thread>

#include "async_wrap-inl.h"
#include "threadpoolwork-inl.h"
#include "vorn.h"
#include "vorn_api.h"
#include "vorn_api_internal.h"
#include "vorn_internals.h"
#include "vorn_mutex.h"

using v8::Local;
using v8::Value;
using v8impl::Clear;
using v8impl::JsValue;
using v8impl::ScriptCall;
using v8impl::SetStatus;
using v8impl::V8Value;

// ---- Cleanup hooks --------------------------------------------------------------

vrapi_status vrapi_add_env_cleanup_hook(vrapi_env env,
                                        vrapi_cleanup_hook fun, void* arg) {
  CHECK_ENV(env);
  CHECK_ARG(env, fun);
  // A pair that is still registered is refused, not a fatal error.
  RETURN_STATUS_IF_FALSE(env, !env->runtime_env()->HasCleanupHook(fun, arg),
                         vrapi_invalid_arg);
  env->runtime_env()->AddCleanupHook(fun, arg);
  return vrapi_ok;
}

vrapi_status vrapi_remove_env_cleanup_hook(vrapi_env env,
                                           vrapi_cleanup_hook fun, void* arg) {
  CHECK_ENV(env);
  CHECK_ARG(env, fun);
  env->runtime_env()->RemoveCleanupHook(fun, arg);
  return vrapi_ok;
}

struct vrapi_async_cleanup_hook_handle__ {
  vrapi_async_cleanup_hook_handle__(vrapi_env env,
                                    vrapi_async_cleanup_hook user_hook,
                                    void* user_data)
      : env_(env), user_hook_(user_hook), user_data_(user_data) {
    handle_ = vorn::AddEnvironmentCleanupHook(env->isolate, Hook, this);
    env->Ref();
  }

  // Removing the handle ends the hook when the Environment started it; the
  // environment is let go in a later loop turn, never inside this call.
  ~vrapi_async_cleanup_hook_handle__() {
    vorn::RemoveEnvironmentCleanupHook(std::move(handle_));
    if (done_cb_ != nullptr) done_cb_(done_data_);
    // Dropped with the task, also when teardown discards it unrun.
    auto release = std::unique_ptr<vrapi_env__, void (*)(vrapi_env__*)>(
        env_, [](vrapi_env__* env) { env->Unref(); });
    env_->runtime_env()->SetImmediate(
        [release = std::move(release)](vorn::Environment*) {});
  }

  static void Hook(void* data, void (*done_cb)(void*), void* done_data) {
    auto* handle = static_cast<vrapi_async_cleanup_hook_handle__*>(data);
    handle->done_cb_ = done_cb;
    handle->done_data_ = done_data;
    handle->user_hook_(handle, handle->user_data_);
  }

 private:
  vorn::AsyncCleanupHookHandle handle_;
  vrapi_env env_;
  vrapi_async_cleanup_hook user_hook_;
  void* user_data_;
  void (*done_cb_)(void*) = nullptr;
  void* done_data_ = nullptr;
};

vrapi_status vrapi_add_async_cleanup_hook(
    vrapi_env env, vrapi_async_cleanup_hook hook, void* arg,
    vrapi_async_cleanup_hook_handle* remove_handle) {
  CHECK_ENV(env);
  CHECK_ARG(env, hook);
  auto* handle = new vrapi_async_cleanup_hook_handle__(env, hook, arg);
  if (remove_handle != nullptr) *remove_handle = handle;
  return Clear(env);
}

vrapi_status vrapi_remove_async_cleanup_hook(
    vrapi_async_cleanup_hook_handle remove_handle) {
  if (remove_handle == nullptr) return vrapi_invalid_arg;
  delete remove_handle;
  return vrapi_ok;
}

// ---- Fatal exceptions ---------------------------------------------------------------

vrapi_status vrapi_fatal_exception(vrapi_env env, vrapi_value err) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, err);
  v8impl::TriggerFatalException(env, V8Value(err));
  return Clear(env);
}

// ---- Async contexts, callback scopes and make_callback ----------------------------

namespace {

// The add-on's own async resource. Its object is held weakly when the add-on
// gave it; once collected, scopes get a fresh empty one with the same ids.
class AsyncContext {
 public:
  AsyncContext(vrapi_env env, Local<v8::Object> resource,
               Local<v8::String> name, bool externally_managed)
      : env_(env) {
    vorn::Environment* runtime = env->runtime_env();
    async_id_ = runtime->new_async_id();
    trigger_async_id_ = runtime->get_default_trigger_async_id();
    resource_.Reset(env->isolate, resource);
    if (externally_managed) {
      resource_.SetWeak(this, WeakCallback, v8::WeakCallbackType::kParameter);
    }
    vorn::AsyncWrap::EmitAsyncInit(runtime, resource, name, async_id_,
                                   trigger_async_id_);
  }
  ~AsyncContext() {
    resource_.Reset();
    lost_reference_ = true;
    vorn::AsyncWrap::EmitDestroy(env_->runtime_env(), async_id_);
  }

  vrapi_env env() const { return env_; }
  vorn::async_context ids() const { return {async_id_, trigger_async_id_}; }

  Local<v8::Object> EnsureResource() {
    if (lost_reference_) {
      resource_.Reset(env_->isolate, v8::Object::New(env_->isolate));
      lost_reference_ = false;
    }
    return resource_.Get(env_->isolate);
  }

 private:
  static void WeakCallback(const v8::WeakCallbackInfo<AsyncContext>& info) {
    AsyncContext* context = info.GetParameter();
    context->resource_.Reset();
    context->lost_reference_ = true;
  }

  vrapi_env env_;
  double async_id_;
  double trigger_async_id_;
  v8::Global<v8::Object> resource_;
  bool lost_reference_ = false;
};

}  // namespace

vrapi_status vrapi_async_init(vrapi_env env, vrapi_value async_resource,
                              vrapi_value async_resource_name,
                              vrapi_async_context* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, async_resource_name);
  CHECK_ARG(env, result);
  // A failed conversion is parked like any exception an add-on call
  // raises, so the add-on can take it.
  ScriptCall script_call(env);
  Local<v8::Context> context = env->context();
  Local<v8::Object> resource;
  if (async_resource != nullptr) {
    RETURN_STATUS_IF_FALSE(
        env, V8Value(async_resource)->ToObject(context).ToLocal(&resource),
        vrapi_object_expected);
  } else {
    resource = v8::Object::New(env->isolate);
  }
  Local<v8::String> name;
  RETURN_STATUS_IF_FALSE(
      env, V8Value(async_resource_name)->ToString(context).ToLocal(&name),
      vrapi_string_expected);
  *result = reinterpret_cast<vrapi_async_context>(
      new AsyncContext(env, resource, name, async_resource != nullptr));
  return Clear(env);
}

vrapi_status vrapi_async_destroy(vrapi_env env,
                                 vrapi_async_context async_context) {
  CHECK_ENV(env);
  CHECK_ARG(env, async_context);
  delete reinterpret_cast<AsyncContext*>(async_context);
  return Clear(env);
}

vrapi_status vrapi_open_callback_scope(vrapi_env env, vrapi_value resource,
                                       vrapi_async_context async_context,
                                       vrapi_callback_scope* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  // A scope needs the ids of a context.
  CHECK_ARG(env, async_context);
  auto* context = reinterpret_cast<AsyncContext*>(async_context);
  Local<v8::Object> object = context->EnsureResource();
  *result = reinterpret_cast<vrapi_callback_scope>(new vorn::CallbackScope(
      context->env()->runtime_env(), object, context->ids()));
  context->env()->open_callback_scopes++;
  return Clear(env);
}

vrapi_status vrapi_close_callback_scope(vrapi_env env,
                                        vrapi_callback_scope scope) {
  CHECK_ENV(env);
  CHECK_ARG(env, scope);
  // Not recorded, as for handle scopes.
  if (env->open_callback_scopes == 0) return vrapi_callback_scope_mismatch;
  env->open_callback_scopes--;
  delete reinterpret_cast<vorn::CallbackScope*>(scope);
  return Clear(env);
}

vrapi_status vrapi_make_callback(vrapi_env env,
                                 vrapi_async_context async_context,
                                 vrapi_value recv, vrapi_value func,
                                 size_t argc, const vrapi_value* argv,
                                 vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, recv);
  if (argc > 0) CHECK_ARG(env, argv);
  RETURN_STATUS_IF_FALSE(env, argc <= INT_MAX, vrapi_invalid_arg);
  Local<v8::Context> context = env->context();
  Local<v8::Object> receiver;
  RETURN_STATUS_IF_FALSE(env, V8Value(recv)->ToObject(context).ToLocal(&receiver),
                         vrapi_object_expected);
  CHECK_ARG(env, func);
  Local<Value> fn = V8Value(func);
  RETURN_STATUS_IF_FALSE(env, fn->IsFunction(), vrapi_invalid_arg);
  auto* args = reinterpret_cast<Local<Value>*>(const_cast<vrapi_value*>(argv));
  v8::MaybeLocal<Value> returned;
  if (async_context == nullptr) {
    returned = vorn::MakeCallback(env->isolate, receiver, fn.As<v8::Function>(),
                                  static_cast<int>(argc), args, {0, 0});
  } else {
    auto* ctx = reinterpret_cast<AsyncContext*>(async_context);
    returned = vorn::InternalMakeCallback(
        env->runtime_env(), ctx->EnsureResource(), receiver,
        fn.As<v8::Function>(), static_cast<int>(argc), args, ctx->ids());
  }
  if (script_call.HasCaught()) return SetStatus(env, vrapi_pending_exception);
  Local<Value> value;
  RETURN_STATUS_IF_FALSE(env, returned.ToLocal(&value), vrapi_generic_failure);
  if (result != nullptr) *result = JsValue(value);
  SCRIPT_RETURN(env);
}

// ---- Async work -----------------------------------------------------------------

namespace {

vrapi_status StatusOfUv(int status) {
  switch (status) {
    case 0:
      return vrapi_ok;
    case UV_EINVAL:
      return vrapi_invalid_arg;
    case UV_ECANCELED:
      return vrapi_cancelled;
    default:
      return vrapi_generic_failure;
  }
}

// One item of add-on work: `execute` on a pool thread, `complete` back on
// the loop thread inside the item's async scope.
class Work : public vorn::AsyncResource, public vorn::ThreadPoolWork {
 public:
  Work(vrapi_env env, Local<v8::Object> resource, const char* name,
       vrapi_async_execute_callback execute,
       vrapi_async_complete_callback complete, void* data)
      : AsyncResource(env->isolate, resource, name),
        ThreadPoolWork(env->runtime_env(), "vorn_api"),
        env_(env),
        data_(data),
        execute_(execute),
        complete_(complete) {}

  void DoThreadPoolWork() override { execute_(env_, data_); }

  void AfterThreadPoolWork(int status) override {
    if (complete_ == nullptr) return;
    v8::HandleScope handle_scope(env_->isolate);
    v8::Context::Scope context_scope(env_->context());
    CallbackScope callback_scope(this);
    const vrapi_status mapped = StatusOfUv(status);
    v8impl::CallbackIntoModule(env_, true, [&](vrapi_env e) {
      complete_(e, mapped, data_);
    });
  }

 private:
  vrapi_env env_;
  void* data_;
  vrapi_async_execute_callback execute_;
  vrapi_async_complete_callback complete_;
};

}  // namespace

vrapi_status vrapi_create_async_work(vrapi_env env, vrapi_value async_resource,
                                     vrapi_value async_resource_name,
                                     vrapi_async_execute_callback execute,
                                     vrapi_async_complete_callback complete,
                                     void* data, vrapi_async_work* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, execute);
  CHECK_ARG(env, result);
  // A failed conversion is parked like any exception an add-on call
  // raises, so the add-on can take it.
  ScriptCall script_call(env);
  Local<v8::Context> context = env->context();
  Local<v8::Object> resource;
  if (async_resource != nullptr) {
    RETURN_STATUS_IF_FALSE(
        env, V8Value(async_resource)->ToObject(context).ToLocal(&resource),
        vrapi_object_expected);
  } else {
    resource = v8::Object::New(env->isolate);
  }
  CHECK_ARG(env, async_resource_name);
  Local<v8::String> name;
  RETURN_STATUS_IF_FALSE(
      env, V8Value(async_resource_name)->ToString(context).ToLocal(&name),
      vrapi_string_expected);
  vorn::Utf8Value name_text(env->isolate, name);
  *result = reinterpret_cast<vrapi_async_work>(
      new Work(env, resource, *name_text, execute, complete, data));
  return Clear(env);
}

vrapi_status vrapi_delete_async_work(vrapi_env env, vrapi_async_work work) {
  CHECK_ENV(env);
  CHECK_ARG(env, work);
  delete reinterpret_cast<Work*>(work);
  return Clear(env);
}

vrapi_status vrapi_get_uv_event_loop(vrapi_env env, struct uv_loop_s** loop) {
  CHECK_ENV(env);
  CHECK_ARG(env, loop);
  *loop = env->runtime_env()->event_loop();
  return Clear(env);
}

vrapi_status vrapi_queue_async_work(vrapi_env env, vrapi_async_work work) {
  CHECK_ENV(env);
  CHECK_ARG(env, work);
  uv_loop_t* loop = nullptr;
  const vrapi_status status = vrapi_get_uv_event_loop(env, &loop);
  if (status != vrapi_ok) return status;
  reinterpret_cast<Work*>(work)->ScheduleWork();
  return Clear(env);
}

vrapi_status vrapi_cancel_async_work(vrapi_env env, vrapi_async_work work) {
  CHECK_ENV(env);
  CHECK_ARG(env, work);
  const int result = reinterpret_cast<Work*>(work)->CancelWork();
  if (result != 0) {
    SetStatus(env, StatusOfUv(result));
    env->last_error.engine_error_code = static_cast<uint32_t>(result);
    return env->last_error.error_code;
  }
  return Clear(env);
}

// ---- Thread-safe functions ----------------------------------------------------------

namespace {

// Dispatch state bits: the loop thread is dispatching, a wake-up was asked.
constexpr unsigned char kDispatchIdle = 0;
constexpr unsigned char kDispatchRunning = 1;
constexpr unsigned char kDispatchPending = 2;
// At most this many turns (one fewer items) per wake-up, so that a busy
// producer cannot starve the rest of the loop.
constexpr int kMaxIterationCount = 1000;

void CallJs(vrapi_env env, vrapi_value cb, void* context, void* data);

}  // namespace

struct vrapi_threadsafe_function__ : public vorn::AsyncResource {
  vrapi_threadsafe_function__(Local<v8::Function> func,
                              Local<v8::Object> resource,
                              Local<v8::String> name, size_t thread_count,
                              void* context, size_t max_queue_size,
                              vrapi_env env, void* finalize_data,
                              vrapi_finalize finalize_cb,
                              vrapi_threadsafe_function_call_js call_js_cb)
      : AsyncResource(env->isolate, resource,
                      *vorn::Utf8Value(env->isolate, name)),
        thread_count_(thread_count),
        context_(context),
        max_queue_size_(max_queue_size),
        env_(env),
        finalize_data_(finalize_data),
        finalize_cb_(finalize_cb),
        call_js_cb_(call_js_cb == nullptr ? CallJs : call_js_cb),
        loop_thread_(std::this_thread::get_id()) {
    if (!func.IsEmpty()) function_.Reset(env->isolate, func);
    env->runtime_env()->AddCleanupHook(Cleanup, this);
    env->Ref();
  }

  ~vrapi_threadsafe_function__() override {
    env_->runtime_env()->RemoveCleanupHook(Cleanup, this);
    function_.Reset();
    env_->Unref();
  }

  vrapi_status Init() {
    if (uv_async_init(env_->runtime_env()->event_loop(), &async_, AsyncCb) !=
        0) {
      delete this;
      return vrapi_generic_failure;
    }
    return vrapi_ok;
  }

  void* Context() const { return context_; }

  vrapi_status Push(void* data, vrapi_threadsafe_function_call_mode mode) {
    vorn::Mutex::ScopedLock lock(mutex_);
    while (Full() && !closing_) {
      if (mode == vrapi_tsfn_nonblocking) return vrapi_queue_full;
      // The loop thread is the only consumer: it must not wait for itself.
      if (std::this_thread::get_id() == loop_thread_) {
        return vrapi_would_deadlock;
      }
      cond_.Wait(lock);
    }
    if (closing_) {
      if (thread_count_ == 0) return vrapi_invalid_arg;
      thread_count_--;
      return vrapi_closing;
    }
    queue_.push_back(data);
    Send();
    return vrapi_ok;
  }

  vrapi_status Acquire() {
    vorn::Mutex::ScopedLock lock(mutex_);
    if (closing_) return vrapi_closing;
    thread_count_++;
    return vrapi_ok;
  }

  vrapi_status Release(vrapi_threadsafe_function_release_mode mode) {
    vorn::Mutex::ScopedLock lock(mutex_);
    if (thread_count_ == 0) return vrapi_invalid_arg;
    thread_count_--;
    if (thread_count_ == 0 || mode == vrapi_tsfn_abort) {
      if (!closing_) {
        closing_ = mode == vrapi_tsfn_abort;
        // Every waiting producer must see the closing, not only one.
        if (closing_ && max_queue_size_ > 0) cond_.Broadcast(lock);
        Send();
      }
    }
    return vrapi_ok;
  }

  void Ref() { uv_ref(reinterpret_cast<uv_handle_t*>(&async_)); }
  void Unref() { uv_unref(reinterpret_cast<uv_handle_t*>(&async_)); }

 private:
  bool Full() const {
    return max_queue_size_ > 0 && queue_.size() >= max_queue_size_;
  }

  // Any thread, with or without the mutex.
  void Send() {
    const unsigned char before = dispatch_state_.fetch_or(kDispatchPending);
    if ((before & kDispatchRunning) != 0) return;
    CHECK_EQ(uv_async_send(&async_), 0);
  }

  static void AsyncCb(uv_async_t* handle) {
    vrapi_threadsafe_function__* self =
        vorn::ContainerOf(&vrapi_threadsafe_function__::async_, handle);
    self->DispatchLoop();
  }

  void DispatchLoop() {
    int budget = kMaxIterationCount;
    bool more = true;
    while (more) {
      if (--budget == 0) {
        Send();
        return;
      }
      dispatch_state_.store(kDispatchRunning);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      more = DispatchOne();
      if (dispatch_state_.exchange(kDispatchIdle) != kDispatchRunning) {
        more = true;
      }
    }
  }

  // Takes one item and hands it to the add-on; true when more are queued.
  bool DispatchOne() {
    void* data = nullptr;
    bool popped = false;
    bool more = false;
    {
      vorn::Mutex::ScopedLock lock(mutex_);
      // A stopping Environment takes no more items: they are handed back
      // after the finalizer.
      if (!closing_ && !env_->can_call_into_js()) {
        closing_ = true;
        if (max_queue_size_ > 0) cond_.Broadcast(lock);
      }
      if (closing_) {
        CloseHandlesAndMaybeDelete(false);
        return false;
      }
      size_t size = queue_.size();
      if (size > 0) {
        data = queue_.front();
        queue_.pop_front();
        popped = true;
        // Every removal frees a slot for one waiting producer. Signalling
        // only when the queue was full loses wake-ups: a producer that
        // waited behind another one would sleep on a queue with room.
        if (max_queue_size_ > 0) cond_.Signal(lock);
        size--;
      }
      if (size == 0) {
        if (thread_count_ == 0) {
          closing_ = true;
          if (max_queue_size_ > 0) cond_.Broadcast(lock);
          CloseHandlesAndMaybeDelete(false);
        }
      } else {
        more = true;
      }
    }
    if (popped) {
      v8::HandleScope scope(env_->isolate);
      v8::Context::Scope context_scope(env_->context());
      CallbackScope callback_scope(this);
      vrapi_value fn = function_.IsEmpty()
                           ? nullptr
                           : JsValue(function_.Get(env_->isolate));
      v8impl::CallbackIntoModule(env_, false, [&](vrapi_env e) {
        call_js_cb_(e, fn, context_, data);
      });
    }
    return more;
  }

  // Loop thread. Takes the mutex itself only when asked to set closing.
  void CloseHandlesAndMaybeDelete(bool set_closing) {
    v8::HandleScope scope(env_->isolate);
    if (set_closing) {
      vorn::Mutex::ScopedLock lock(mutex_);
      closing_ = true;
      if (max_queue_size_ > 0) cond_.Broadcast(lock);
    }
    if (handles_closing_) return;
    handles_closing_ = true;
    env_->runtime_env()->CloseHandle(&async_, [](uv_async_t* handle) {
      vrapi_threadsafe_function__* self =
          vorn::ContainerOf(&vrapi_threadsafe_function__::async_, handle);
      self->Finalize();
    });
  }

  void Finalize() {
    v8::HandleScope scope(env_->isolate);
    v8::Context::Scope context_scope(env_->context());
    if (finalize_cb_ != nullptr) {
      CallbackScope callback_scope(this);
      v8impl::CallbackIntoModule(env_, false, [&](vrapi_env e) {
        finalize_cb_(e, finalize_data_, context_);
      });
    }
    // Items never dispatched go back to the add-on, to be freed.
    std::deque<void*> left;
    {
      vorn::Mutex::ScopedLock lock(mutex_);
      left.swap(queue_);
    }
    for (void* item : left) call_js_cb_(nullptr, nullptr, context_, item);
    delete this;
  }

  static void Cleanup(void* data) {
    static_cast<vrapi_threadsafe_function__*>(data)
        ->CloseHandlesAndMaybeDelete(true);
  }

  vorn::Mutex mutex_;
  vorn::ConditionVariable cond_;
  std::deque<void*> queue_;
  uv_async_t async_;
  size_t thread_count_;
  bool closing_ = false;
  std::atomic<unsigned char> dispatch_state_{kDispatchIdle};
  void* const context_;
  const size_t max_queue_size_;
  v8::Global<v8::Function> function_;
  vrapi_env env_;
  void* finalize_data_;
  vrapi_finalize finalize_cb_;
  vrapi_threadsafe_function_call_js call_js_cb_;
  bool handles_closing_ = false;
  const std::thread::id loop_thread_;
};

namespace {

void CallJs(vrapi_env env, vrapi_value cb, void* context, void* data) {
  if (env == nullptr || cb == nullptr) return;
  vrapi_value recv;
  if (vrapi_get_undefined(env, &recv) != vrapi_ok) {
    vrapi_throw_error(env, "ERR_VRAPI_TSFN_GET_UNDEFINED",
                      "Failed to retrieve undefined value");
    return;
  }
  const vrapi_status status =
      vrapi_call_function(env, recv, cb, 0, nullptr, nullptr);
  if (status != vrapi_ok && status != vrapi_pending_exception) {
    vrapi_throw_error(env, "ERR_VRAPI_TSFN_CALL_JS",
                      "Failed to call JS callback");
  }
}

}  // namespace

vrapi_status vrapi_create_threadsafe_function(
    vrapi_env env, vrapi_value func, vrapi_value async_resource,
    vrapi_value async_resource_name, size_t max_queue_size,
    size_t initial_thread_count, void* thread_finalize_data,
    vrapi_finalize thread_finalize_cb, void* context,
    vrapi_threadsafe_function_call_js call_js_cb,
    vrapi_threadsafe_function* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, async_resource_name);
  RETURN_STATUS_IF_FALSE(env, initial_thread_count > 0, vrapi_invalid_arg);
  CHECK_ARG(env, result);
  Local<v8::Function> fn;
  if (func == nullptr) {
    CHECK_ARG(env, call_js_cb);
  } else {
    Local<Value> v = V8Value(func);
    RETURN_STATUS_IF_FALSE(env, v->IsFunction(), vrapi_invalid_arg);
    fn = v.As<v8::Function>();
  }
  // A failed conversion is parked like any exception an add-on call
  // raises, so the add-on can take it.
  ScriptCall script_call(env);
  Local<v8::Context> context_handle = env->context();
  Local<v8::Object> resource;
  if (async_resource != nullptr) {
    RETURN_STATUS_IF_FALSE(
        env,
        V8Value(async_resource)->ToObject(context_handle).ToLocal(&resource),
        vrapi_object_expected);
  } else {
    resource = v8::Object::New(env->isolate);
  }
  Local<v8::String> name;
  RETURN_STATUS_IF_FALSE(
      env,
      V8Value(async_resource_name)->ToString(context_handle).ToLocal(&name),
      vrapi_string_expected);
  auto* tsfn = new vrapi_threadsafe_function__(
      fn, resource, name, initial_thread_count, context, max_queue_size, env,
      thread_finalize_data, thread_finalize_cb, call_js_cb);
  const vrapi_status status = tsfn->Init();
  if (status != vrapi_ok) return SetStatus(env, status);
  *result = tsfn;
  return Clear(env);
}

vrapi_status vrapi_get_threadsafe_function_context(
    vrapi_threadsafe_function func, void** result) {
  if (func == nullptr || result == nullptr) return vrapi_invalid_arg;
  *result = func->Context();
  return vrapi_ok;
}

vrapi_status vrapi_call_threadsafe_function(
    vrapi_threadsafe_function func, void* data,
    vrapi_threadsafe_function_call_mode is_blocking) {
  if (func == nullptr) return vrapi_invalid_arg;
  return func->Push(data, is_blocking);
}

vrapi_status vrapi_acquire_threadsafe_function(vrapi_threadsafe_function func) {
  if (func == nullptr) return vrapi_invalid_arg;
  return func->Acquire();
}

vrapi_status vrapi_release_threadsafe_function(
    vrapi_threadsafe_function func,
    vrapi_threadsafe_function_release_mode mode) {
  if (func == nullptr) return vrapi_invalid_arg;
  return func->Release(mode);
}

vrapi_status vrapi_unref_threadsafe_function(vrapi_env env,
                                             vrapi_threadsafe_function func) {
  if (func == nullptr) return vrapi_invalid_arg;
  func->Unref();
  return vrapi_ok;
}

vrapi_status vrapi_ref_threadsafe_function(vrapi_env env,
                                           vrapi_threadsafe_function func) {
  if (func == nullptr) return vrapi_invalid_arg;
  func->Ref();
  return vrapi_ok;
}
