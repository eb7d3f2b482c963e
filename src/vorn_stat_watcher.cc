// StatWatcher: polls a path's stat and calls onchange(status, stats) with
// the current record at element 0 and the previous one at element 18.

#include "vorn_stat_watcher.h"  // NOLINT(build/include_inline)

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "util-inl.h"
#include "vorn_external_reference.h"
#include "vorn_file-inl.h"

namespace vorn {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Uint32;
using v8::Value;

void StatWatcher::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);

  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, StatWatcher::New);
  t->InstanceTemplate()->SetInternalFieldCount(
      StatWatcher::kInternalFieldCount);
  t->Inherit(HandleWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, t, "start", StatWatcher::Start);

  SetConstructorFunction(env->context(), target, "StatWatcher", t);
}

void StatWatcher::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(StatWatcher::New);
  registry->Register(StatWatcher::Start);
}

StatWatcher::StatWatcher(fs::BindingData* binding_data, Local<Object> wrap,
                         bool use_bigint)
    : HandleWrap(binding_data->env(), wrap,
                 reinterpret_cast<uv_handle_t*>(&watcher_),
                 AsyncWrap::PROVIDER_STATWATCHER),
      use_bigint_(use_bigint),
      binding_data_(binding_data) {
  CHECK_EQ(0, uv_fs_poll_init(env()->event_loop(), &watcher_));
}

void StatWatcher::Callback(uv_fs_poll_t* handle, int status,
                           const uv_stat_t* prev, const uv_stat_t* curr) {
  StatWatcher* wrap = ContainerOf(&StatWatcher::watcher_, handle);
  Environment* env = wrap->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  fs::BindingData* data = wrap->binding_data_.get();
  Local<Value> arr;
  if (wrap->use_bigint_) {
    fs::FillStatsArray(&data->stats_field_bigint_array, curr);
    fs::FillStatsArray(&data->stats_field_bigint_array, prev,
                       fs::kFsStatsFieldsNumber);
    arr = data->stats_field_bigint_array.GetJSArray();
  } else {
    fs::FillStatsArray(&data->stats_field_array, curr);
    fs::FillStatsArray(&data->stats_field_array, prev,
                       fs::kFsStatsFieldsNumber);
    arr = data->stats_field_array.GetJSArray();
  }

  Local<Value> onchange;
  if (!wrap->object()
           ->Get(env->context(), env->onchange_string())
           .ToLocal(&onchange) ||
      !onchange->IsFunction()) {
    return;
  }
  Local<Value> argv[2] = {Integer::New(env->isolate(), status), arr};
  wrap->MakeCallback(onchange.As<Function>(), arraysize(argv), argv);
}

void StatWatcher::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  fs::BindingData* binding_data =
      Realm::GetBindingData<fs::BindingData>(args);
  // Owned by its script object until closed.
  new StatWatcher(binding_data, args.This(), args[0]->IsTrue());
}

void StatWatcher::Start(const FunctionCallbackInfo<Value>& args) {
  CHECK_EQ(args.Length(), 2);

  StatWatcher* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  CHECK(!uv_is_active(wrap->GetHandle()));

  Utf8Value path(args.GetIsolate(), args[0]);
  CHECK_NOT_NULL(*path);

  CHECK(args[1]->IsUint32());
  const uint32_t interval = args[1].As<Uint32>()->Value();

  int err = uv_fs_poll_start(&wrap->watcher_, Callback, *path, interval);
  if (err != 0) {
    args.GetReturnValue().Set(err);
  }
}

}  // namespace vorn
