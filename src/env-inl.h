// Inline parts of Environment, AsyncHooks and Realm.
#ifndef SRC_ENV_INL_H_
#define SRC_ENV_INL_H_

#include "env.h"

#include <utility>

namespace vorn {

// ---- Environment ----------------------------------------------------------

inline Environment* Environment::GetCurrent(v8::Isolate* isolate) {
  v8::HandleScope handle_scope(isolate);
  // Outside every context the current one is empty, which is no vorn
  // context.
  return GetCurrent(isolate->GetCurrentContext());
}

inline Environment* Environment::GetCurrent(v8::Local<v8::Context> context) {
  if (!ContextEmbedderTag::IsVornContext(context)) return nullptr;
  return static_cast<Environment*>(context->GetAlignedPointerFromEmbedderData(
      ContextEmbedderIndex::kEnvironment));
}

inline Environment* Environment::GetCurrent(
    const v8::FunctionCallbackInfo<v8::Value>& info) {
  return GetCurrent(info.GetIsolate()->GetCurrentContext());
}

template <typename T>
inline Environment* Environment::GetCurrent(
    const v8::PropertyCallbackInfo<T>& info) {
  return GetCurrent(info.GetIsolate()->GetCurrentContext());
}

inline v8::Local<v8::Context> Environment::context() const {
  return principal_realm_->context();
}

inline v8::Local<v8::Value> Environment::process_object_or_undefined() const {
  v8::Local<v8::Object> process = process_object();
  if (process.IsEmpty()) return v8::Undefined(isolate_);
  return process;
}

inline double Environment::new_async_id() {
  async_hooks_.async_id_fields()[AsyncHooks::kAsyncIdCounter] += 1;
  return async_hooks_.async_id_fields()[AsyncHooks::kAsyncIdCounter];
}

inline double Environment::execution_async_id() {
  return async_hooks_.async_id_fields()[AsyncHooks::kExecutionAsyncId];
}

inline double Environment::trigger_async_id() {
  return async_hooks_.async_id_fields()[AsyncHooks::kTriggerAsyncId];
}

inline double Environment::get_default_trigger_async_id() {
  double default_trigger_async_id =
      async_hooks_.async_id_fields()[AsyncHooks::kDefaultTriggerAsyncId];
  // Unset: the resource is triggered by the callback that runs now.
  if (default_trigger_async_id < 0)
    default_trigger_async_id = execution_async_id();
  return default_trigger_async_id;
}

template <typename Fn>
inline void Environment::SetImmediate(Fn&& cb, CallbackFlags::Flags flags) {
  auto callback = native_immediates_.CreateCallback(std::forward<Fn>(cb), flags);
  native_immediates_.Push(std::move(callback));
  if (flags & CallbackFlags::kRefed) {
    if (immediate_info_.ref_count() == 0) ToggleImmediateRef(true);
    immediate_info_.ref_count_inc(1);
  }
}

template <typename Fn>
inline void Environment::SetImmediateThreadsafe(Fn&& cb,
                                                CallbackFlags::Flags flags) {
  auto callback = native_immediates_threadsafe_.CreateCallback(
      std::forward<Fn>(cb), flags);
  {
    Mutex::ScopedLock lock(native_immediates_threadsafe_mutex_);
    native_immediates_threadsafe_.Push(std::move(callback));
    if (task_queues_async_initialized_) uv_async_send(&task_queues_async_);
  }
}

template <typename Fn>
inline void Environment::RequestInterrupt(Fn&& cb) {
  auto callback = native_immediates_interrupts_.CreateCallback(
      std::forward<Fn>(cb), CallbackFlags::kRefed);
  {
    Mutex::ScopedLock lock(native_immediates_threadsafe_mutex_);
    native_immediates_interrupts_.Push(std::move(callback));
    if (task_queues_async_initialized_) uv_async_send(&task_queues_async_);
  }
  RequestInterruptFromV8();
}

template <typename T, typename OnCloseCallback>
inline void Environment::CloseHandle(T* handle, OnCloseCallback callback) {
  handle_cleanup_waiting_++;
  static_assert(sizeof(T) >= sizeof(uv_handle_t), "T is a libuv handle");
  static_assert(offsetof(T, data) == offsetof(uv_handle_t, data),
                "T is a libuv handle");
  static_assert(offsetof(T, close_cb) == offsetof(uv_handle_t, close_cb),
                "T is a libuv handle");
  struct CloseData {
    Environment* env;
    OnCloseCallback callback;
    void* original_data;
  };
  handle->data =
      new CloseData{this, std::move(callback), handle->data};
  uv_close(reinterpret_cast<uv_handle_t*>(handle), [](uv_handle_t* handle) {
    std::unique_ptr<CloseData> data{static_cast<CloseData*>(handle->data)};
    data->env->handle_cleanup_waiting_--;
    handle->data = data->original_data;
    data->callback(reinterpret_cast<T*>(handle));
  });
}

// ---- AsyncHooks -----------------------------------------------------------

inline Environment* AsyncHooks::env() {
  return ContainerOf(&Environment::async_hooks_, this);
}

inline v8::Local<v8::Array> AsyncHooks::js_execution_async_resources() {
  if (js_execution_async_resources_.IsEmpty()) [[unlikely]] {
    js_execution_async_resources_.Reset(isolate_, v8::Array::New(isolate_));
  }
  // Made once and held for the environment's life: the held handle's own
  // slot serves as the local one.
  return v8::Local<v8::Array>::FromSlot(js_execution_async_resources_.slot());
}

inline v8::Local<v8::Object> AsyncHooks::native_execution_async_resource(
    size_t i) {
  if (i >= native_execution_async_resources_.size()) return {};
  const NativeResource& entry = native_execution_async_resources_[i];
  if (!entry.scoped.IsEmpty())
    return v8::Local<v8::Object>::New(isolate_, entry.scoped);
  return entry.held.Get(isolate_);
}

inline void AsyncHooks::SetJSPromiseHooks(v8::Local<v8::Function> init,
                                          v8::Local<v8::Function> before,
                                          v8::Local<v8::Function> after,
                                          v8::Local<v8::Function> resolve) {
  js_promise_hooks_[0].Reset(isolate_, init);
  js_promise_hooks_[1].Reset(isolate_, before);
  js_promise_hooks_[2].Reset(isolate_, after);
  js_promise_hooks_[3].Reset(isolate_, resolve);
}

inline void AsyncHooks::InstallPromiseHooks(v8::Local<v8::Context> ctx) {
  auto get = [&](size_t i) {
    return js_promise_hooks_[i].IsEmpty() ? v8::Local<v8::Function>()
                                          : js_promise_hooks_[i].Get(isolate_);
  };
  // Nothing to install, and installing empty hooks would attach nothing.
  if (js_promise_hooks_[0].IsEmpty() && js_promise_hooks_[1].IsEmpty() &&
      js_promise_hooks_[2].IsEmpty() && js_promise_hooks_[3].IsEmpty()) {
    return;
  }
  ctx->SetPromiseHooks(get(0), get(1), get(2), get(3));
}

inline v8::Local<v8::String> AsyncHooks::provider_string(int idx) {
  return env()->isolate_data()->async_wrap_provider(idx);
}

inline void AsyncHooks::no_force_checks() { fields_[kCheck] -= 1; }

inline void AsyncHooks::push_async_context(
    double async_id, double trigger_async_id,
    v8::Local<v8::Object> resource, bool scoped) {
  if (fields_[kCheck] > 0) {
    CHECK_GE(async_id, -1);
    CHECK_GE(trigger_async_id, -1);
  }
  uint32_t offset = fields_[kStackLength];
  if (offset * 2 >= async_ids_stack_.Length()) grow_async_ids_stack();
  async_ids_stack_[2 * offset] = async_id_fields_[kExecutionAsyncId];
  async_ids_stack_[2 * offset + 1] = async_id_fields_[kTriggerAsyncId];
  fields_[kStackLength] += 1;
  async_id_fields_[kExecutionAsyncId] = async_id;
  async_id_fields_[kTriggerAsyncId] = trigger_async_id;

  if (!resource.IsEmpty()) {
    // The vector keeps its length between callbacks: only the entry changes.
    if (native_execution_async_resources_.size() <= offset)
      native_execution_async_resources_.resize(offset + 1);
    NativeResource& entry = native_execution_async_resources_[offset];
    if (scoped) {
      entry.held.Reset();
      entry.scoped = resource;
    } else {
      entry.scoped.Clear();
      entry.held.Reset(isolate_, resource);
    }
  }
}

inline bool AsyncHooks::pop_async_context(double async_id) {
  if (fields_[kStackLength] == 0) return false;
  if (fields_[kCheck] > 0 && async_id_fields_[kExecutionAsyncId] != async_id)
      [[unlikely]] {
    FailWithCorruptedAsyncStack(async_id);
  }
  uint32_t offset = fields_[kStackLength] - 1;
  async_id_fields_[kExecutionAsyncId] = async_ids_stack_[2 * offset];
  async_id_fields_[kTriggerAsyncId] = async_ids_stack_[2 * offset + 1];
  fields_[kStackLength] = offset;

  for (size_t i = offset; i < native_execution_async_resources_.size(); i++) {
    native_execution_async_resources_[i].held.Reset();
    native_execution_async_resources_[i].scoped.Clear();
  }
  if (!js_execution_async_resources_.IsEmpty()) {
    v8::Local<v8::Array> resources = js_execution_async_resources();
    if (resources->Length() > offset) {
      v8::HandleScope handle_scope(isolate_);
      v8::Local<v8::Context> context = env()->context();
      (void)resources
          ->Set(context, env()->length_string(),
                v8::Integer::NewFromUnsigned(isolate_, offset))
          .FromMaybe(false);
    }
  }
  return fields_[kStackLength] > 0;
}

inline void AsyncHooks::clear_async_id_stack() {
  if (env()->can_call_into_js() && !js_execution_async_resources_.IsEmpty()) {
    v8::HandleScope handle_scope(isolate_);
    (void)js_execution_async_resources()
        ->Set(env()->context(), env()->length_string(),
              v8::Integer::NewFromUnsigned(isolate_, 0))
        .FromMaybe(false);
  }
  native_execution_async_resources_.clear();
  async_id_fields_[kExecutionAsyncId] = 0;
  async_id_fields_[kTriggerAsyncId] = 0;
  fields_[kStackLength] = 0;
}

inline void AsyncHooks::forget_scoped_resource(
    size_t offset, v8::Local<v8::Object> resource) {
  if (offset >= native_execution_async_resources_.size()) return;
  NativeResource& entry = native_execution_async_resources_[offset];
  // The same handle, not just the same object: another scope may hold it.
  if (*entry.scoped == *resource) entry.scoped.Clear();
}

// ---- Realm ----------------------------------------------------------------

inline Realm* Realm::GetCurrent(v8::Isolate* isolate) {
  v8::HandleScope handle_scope(isolate);
  return GetCurrent(isolate->GetCurrentContext());
}

inline Realm* Realm::GetCurrent(v8::Local<v8::Context> context) {
  if (!ContextEmbedderTag::IsVornContext(context)) return nullptr;
  return static_cast<Realm*>(
      context->GetAlignedPointerFromEmbedderData(ContextEmbedderIndex::kRealm));
}

inline Realm* Realm::GetCurrent(
    const v8::FunctionCallbackInfo<v8::Value>& info) {
  return GetCurrent(info.GetIsolate()->GetCurrentContext());
}

inline IsolateData* Realm::isolate_data() const {
  return env_->isolate_data();
}

inline void Realm::TrackBaseObject(BaseObject* bo) {
  AddCleanupHook(BaseObject::DeleteMe, bo);
  base_object_count_++;
}

inline void Realm::UntrackBaseObject(BaseObject* bo) {
  RemoveCleanupHook(BaseObject::DeleteMe, bo);
  base_object_count_--;
}

inline BindingDataStore* Realm::GetBindingDataStore(
    v8::Local<v8::Context> context) {
  if (!ContextEmbedderTag::IsVornContext(context)) return nullptr;
  return static_cast<BindingDataStore*>(
      context->GetAlignedPointerFromEmbedderData(
          ContextEmbedderIndex::kBindingDataStoreIndex));
}

template <typename T>
inline T* Realm::GetBindingData(v8::Local<v8::Context> context) {
  BindingDataStore* map = GetBindingDataStore(context);
  CHECK_NOT_NULL(map);
  T* result = static_cast<T*>(map->Find(std::string_view(T::type_name)));
  CHECK_NOT_NULL(result);
  return result;
}

template <typename T>
inline T* Realm::GetBindingData(
    const v8::FunctionCallbackInfo<v8::Value>& info) {
  return GetBindingData<T>(info.GetIsolate()->GetCurrentContext());
}

template <typename T, typename U>
inline T* Realm::GetBindingData(const v8::PropertyCallbackInfo<U>& info) {
  return GetBindingData<T>(info.GetIsolate()->GetCurrentContext());
}

template <typename T, typename... Args>
inline T* Realm::AddBindingData(v8::Local<v8::Context> context,
                                v8::Local<v8::Object> target, Args&&... args) {
  DCHECK_EQ(GetCurrent(context), this);
  BaseObjectPtr<T> item =
      MakeDetachedBaseObject<T>(env_, target, std::forward<Args>(args)...);
  BindingDataStore* map = GetBindingDataStore(context);
  CHECK_NOT_NULL(map);
  bool added = map->Add(std::string_view(T::type_name), item);
  CHECK(added);
  return item.get();
}

// A getter reads the held handle's own slot instead of making a handle, so
// what it returns is good only until that property is set again. Each is
// set while the realm starts; the async hooks trampoline changes later too,
// but its one caller is done with the old value by then.
#define V(PropertyName, TypeName)                                             \
  inline v8::Local<TypeName> Realm::PropertyName() const {                    \
    return v8::Local<TypeName>::FromSlot(PropertyName##_.slot());             \
  }                                                                           \
  inline void Realm::set_##PropertyName(v8::Local<TypeName> value) {          \
    PropertyName##_.Reset(isolate_, value);                                   \
  }
PER_REALM_STRONG_PERSISTENT_VALUES(V)
#undef V

}  // namespace vorn

#include "base_object-inl.h"

#endif  // SRC_ENV_INL_H_
