// The add-on environment and the helpers every part of the stable C
// interface shares: the call discipline, the status record and references.
#ifndef SRC_VORN_API_INTERNAL_H_
#define SRC_VORN_API_INTERNAL_H_

#include <climits>
#include <cstring>
#include <string>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_api.h"

namespace v8impl {

class RefBase;

// Membership in one of the environment's two lists, newest first, so that
// teardown reaches every reference still alive.
class RefTracker {
 public:
  RefTracker() = default;
  virtual ~RefTracker() = default;
  virtual void Finalize(bool is_env_teardown) {}

  void Link(RefTracker* list) {
    prev_ = list;
    next_ = list->next_;
    if (next_ != nullptr) next_->prev_ = this;
    list->next_ = this;
  }
  void Unlink() {
    if (prev_ != nullptr) prev_->next_ = next_;
    if (next_ != nullptr) next_->prev_ = prev_;
    prev_ = nullptr;
    next_ = nullptr;
  }
  static void FinalizeAll(RefTracker* list) {
    while (list->next_ != nullptr) list->next_->Finalize(true);
  }

 private:
  RefTracker* next_ = nullptr;
  RefTracker* prev_ = nullptr;
};


}  // namespace v8impl

struct vrapi_env__ {
  explicit vrapi_env__(v8::Local<v8::Context> context, std::string file_name)
      : isolate(context->GetIsolate()),
        context_persistent(isolate, context),
        file_name(std::move(file_name)) {
    CHECK_NOT_NULL(vorn::Environment::GetCurrent(context));
  }
  ~vrapi_env__() {
    last_exception.Reset();
    context_persistent.Reset();
  }

  v8::Local<v8::Context> context() const {
    return context_persistent.Get(isolate);
  }
  vorn::Environment* runtime_env() const {
    return vorn::Environment::GetCurrent(context());
  }
  bool can_call_into_js() const {
    vorn::Environment* env = runtime_env();
    return env != nullptr && env->can_call_into_js();
  }
  void Ref() { refs++; }
  void Unref() {
    if (--refs == 0) DeleteMe();
  }

  // Finalizers run at once during teardown, else from a native immediate:
  // never inside a garbage collection.
  void CallFinalizer(vrapi_finalize cb, void* data, void* hint);

  void DeleteMe() {
    in_teardown = true;
    // Finalizers may delete plain references: those go second.
    v8impl::RefTracker::FinalizeAll(&finalizing_reflist);
    v8impl::RefTracker::FinalizeAll(&reflist);
    delete this;
  }

  v8::Isolate* const isolate;
  v8::Global<v8::Context> context_persistent;
  v8::Global<v8::Value> last_exception;
  v8impl::RefTracker reflist;
  v8impl::RefTracker finalizing_reflist;
  vrapi_extended_error_info last_error{};
  int open_handle_scopes = 0;
  int open_callback_scopes = 0;
  int refs = 1;
  std::string file_name;
  bool in_teardown = false;
  // The add-on's one slot of per-environment data.
  v8impl::RefBase* instance_data = nullptr;
};

namespace v8impl {

using v8::Local;
using v8::Value;

inline vrapi_value JsValue(Local<Value> local) {
  vrapi_value v;
  memcpy(&v, &local, sizeof(v));
  return v;
}

inline Local<Value> V8Value(vrapi_value v) {
  Local<Value> local;
  memcpy(static_cast<void*>(&local), &v, sizeof(v));
  return local;
}

inline vrapi_status SetStatus(vrapi_env env, vrapi_status status) {
  env->last_error.error_code = status;
  env->last_error.engine_error_code = 0;
  env->last_error.engine_reserved = nullptr;
  return status;
}

inline vrapi_status Clear(vrapi_env env) {
  env->last_error = {};
  return vrapi_ok;
}

// The trap of the script discipline: whatever the call raised is parked as
// the environment's last exception when the call returns.
class ScriptCall {
 public:
  explicit ScriptCall(vrapi_env env) : env_(env), try_catch_(env->isolate) {}
  ~ScriptCall() {
    if (try_catch_.HasCaught()) {
      env_->last_exception.Reset(env_->isolate, try_catch_.Exception());
    }
  }
  bool HasCaught() const { return try_catch_.HasCaught(); }

 private:
  vrapi_env env_;
  v8::TryCatch try_catch_;
};

#define CHECK_ENV(env)                                                       \
  do {                                                                       \
    if ((env) == nullptr) return vrapi_invalid_arg;                          \
  } while (0)

#define CHECK_ARG(env, arg)                                                  \
  do {                                                                       \
    if ((arg) == nullptr) return SetStatus((env), vrapi_invalid_arg);        \
  } while (0)

#define RETURN_STATUS_IF_FALSE(env, condition, status)                       \
  do {                                                                       \
    if (!(condition)) return SetStatus((env), (status));                     \
  } while (0)

// The script-calling prologue: refuse while an exception is parked or
// script may not run, then open the trap.
#define SCRIPT_PROLOGUE(env)                                                 \
  CHECK_ENV(env);                                                            \
  if (!(env)->last_exception.IsEmpty() || !(env)->can_call_into_js())        \
    return SetStatus((env), vrapi_pending_exception);                        \
  Clear(env);                                                                \
  ScriptCall script_call(env)

#define SCRIPT_RETURN(env)                                                   \
  return script_call.HasCaught() ? SetStatus((env), vrapi_pending_exception) \
                                 : vrapi_ok

// The vrapi_is_* predicates: the argument checks, then one test of the
// value, which runs no script.
template <typename Test>
vrapi_status TestValue(vrapi_env env, vrapi_value value, bool* result,
                       Test&& test) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  *result = test(V8Value(value));
  return Clear(env);
}

// Runs add-on code; an exception it left parked goes to `handler`.
void HandleUncaughtCallbackException(vrapi_env env, bool always_fatal,
                                     Local<Value> error);

template <typename Call, typename Handler>
void CallIntoModule(vrapi_env env, Call&& call, Handler&& handler) {
  const int handle_scopes_before = env->open_handle_scopes;
  const int callback_scopes_before = env->open_callback_scopes;
  Clear(env);
  call(env);
  CHECK_EQ(env->open_handle_scopes, handle_scopes_before);
  CHECK_EQ(env->open_callback_scopes, callback_scopes_before);
  if (!env->last_exception.IsEmpty()) {
    handler(env, env->last_exception.Get(env->isolate));
    env->last_exception.Reset();
  }
}

void ThrowIntoScript(vrapi_env env, Local<Value> value);

// An exception a finalizer leaves behind has no script frame to go to: it
// is the process's uncaught exception.
void TriggerFatalException(vrapi_env env, Local<Value> error);

// Runs a callback that no script frame waits for (finalizers, async
// completions, thread-safe calls). An exception it leaves is the process's
// uncaught exception when `always_fatal` or the option says so; otherwise
// it is dropped with a deprecation warning.
template <typename Call>
void CallbackIntoModule(vrapi_env env, bool always_fatal, Call&& call) {
  CallIntoModule(env, call, [always_fatal](vrapi_env e, Local<Value> error) {
    HandleUncaughtCallbackException(e, always_fatal, error);
  });
}

// A counted, tracked finalizer without a script value.
class RefBase : public RefTracker {
 public:
  RefBase(vrapi_env env, uint32_t count, bool delete_self, vrapi_finalize cb,
          void* data, void* hint)
      : env_(env), cb_(cb), data_(data), hint_(hint), count_(count),
        delete_self_(delete_self) {
    Link(cb != nullptr ? &env->finalizing_reflist : &env->reflist);
  }
  ~RefBase() override { Unlink(); }

  void* Data() const { return data_; }
  uint32_t RefCount() const { return count_; }
  virtual uint32_t Ref() { return ++count_; }
  virtual uint32_t Unref() { return count_ == 0 ? 0 : --count_; }

  // Freed now unless its weak callback may still be on its way.
  static void Delete(RefBase* ref) {
    if (ref->count_ != 0 || ref->delete_self_ || ref->finalize_ran_) {
      delete ref;
    } else {
      ref->delete_self_ = true;
    }
  }

  void Finalize(bool is_env_teardown) override {
    if (is_env_teardown && count_ > 0) count_ = 0;
    if (cb_ != nullptr) {
      vrapi_finalize cb = cb_;
      cb_ = nullptr;
      env_->CallFinalizer(cb, data_, hint_);
    }
    if (delete_self_ || is_env_teardown) {
      Delete(this);
    } else {
      finalize_ran_ = true;
    }
  }

 protected:
  vrapi_env env_;

 private:
  vrapi_finalize cb_;
  void* data_;
  void* hint_;
  uint32_t count_;
  bool delete_self_;
  bool finalize_ran_ = false;
};

// Strong above count 0, weak at 0. The engine's weak callbacks get a cell
// that is emptied when the reference no longer wants them.
class Reference : public RefBase {
 public:
  static Reference* New(vrapi_env env, Local<Value> value, uint32_t count,
                        bool delete_self, vrapi_finalize cb = nullptr,
                        void* data = nullptr, void* hint = nullptr) {
    return new Reference(env, value, count, delete_self, cb, data, hint);
  }

  ~Reference() override {
    if (!second_pass_scheduled_) delete cell_;
    value_.Reset();
  }

  uint32_t Ref() override {
    uint32_t count = RefBase::Ref();
    if (count == 1) ClearWeak();
    return count;
  }
  uint32_t Unref() override {
    uint32_t before = RefCount();
    uint32_t count = RefBase::Unref();
    if (before == 1 && count == 0) SetWeak();
    return count;
  }
  Local<Value> Get() const { return value_.Get(env_->isolate); }

  void Finalize(bool is_env_teardown) override {
    if (is_env_teardown) ClearWeak();
    RefBase::Finalize(is_env_teardown);
  }

 private:
  Reference(vrapi_env env, Local<Value> value, uint32_t count,
            bool delete_self, vrapi_finalize cb, void* data, void* hint)
      : RefBase(env, count, delete_self, cb, data, hint),
        value_(env->isolate, value),
        cell_(new Reference*(nullptr)),
        is_symbol_(!value.IsEmpty() && value->IsSymbol()) {
    if (count == 0) SetWeak();
  }

  void SetWeak() {
    // The engine cannot hold symbols weakly: such a reference stays strong.
    if (cell_ == nullptr || value_.IsEmpty() || is_symbol_) return;
    *cell_ = this;
    value_.SetWeak(cell_, FirstPass, v8::WeakCallbackType::kParameter);
  }
  void ClearWeak() {
    if (!value_.IsEmpty()) value_.ClearWeak();
    if (cell_ != nullptr) *cell_ = nullptr;
  }

  static void FirstPass(const v8::WeakCallbackInfo<Reference*>& info) {
    Reference* ref = *info.GetParameter();
    if (ref == nullptr) return;
    ref->value_.Reset();
    ref->second_pass_scheduled_ = true;
    info.SetSecondPassCallback(SecondPass);
  }
  static void SecondPass(const v8::WeakCallbackInfo<Reference*>& info) {
    Reference** cell = info.GetParameter();
    Reference* ref = *cell;
    delete cell;
    if (ref == nullptr) return;
    ref->cell_ = nullptr;
    ref->second_pass_scheduled_ = false;
    ref->Finalize(false);
  }

  v8::Global<Value> value_;
  Reference** cell_;
  const bool is_symbol_;
  bool second_pass_scheduled_ = false;
};


}  // namespace v8impl

#endif  // SRC_VORN_API_INTERNAL_H_
