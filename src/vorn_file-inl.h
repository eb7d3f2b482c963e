#ifndef SRC_VORN_FILE_INL_H_
#define SRC_VORN_FILE_INL_H_

#include <cstring>
#include <memory>

#include "aliased_buffer.h"
#include "env-inl.h"
#include "req_wrap-inl.h"
#include "stream_base-inl.h"
#include "tracing/trace_event.h"
#include "util-inl.h"
#include "vorn_file.h"
#include "vorn_internals.h"

namespace vorn {
namespace fs {

template <typename NativeT, typename V8T>
void FillStatsArray(AliasedBufferBase<NativeT, V8T>* fields,
                    const uv_stat_t* s, const size_t offset) {
  // Counts are unsigned 64-bit; as doubles they stay exact up to 2^53.
#define SET_FIELD_WITH_STAT(stat_offset, stat)                                \
  fields->SetValue(offset + static_cast<size_t>(stat_offset),                 \
                   static_cast<NativeT>(stat))
  // Times go through a double in both forms so that both lose precision
  // above 2^53 the same way.
#define SET_FIELD_WITH_TIME_STAT(stat_offset, stat)                           \
  fields->SetValue(offset + static_cast<size_t>(stat_offset),                 \
                   static_cast<NativeT>(static_cast<double>(stat)))

  SET_FIELD_WITH_STAT(0, s->st_dev);
  SET_FIELD_WITH_STAT(1, s->st_mode);
  SET_FIELD_WITH_STAT(2, s->st_nlink);
  SET_FIELD_WITH_STAT(3, s->st_uid);
  SET_FIELD_WITH_STAT(4, s->st_gid);
  SET_FIELD_WITH_STAT(5, s->st_rdev);
  SET_FIELD_WITH_STAT(6, s->st_blksize);
  SET_FIELD_WITH_STAT(7, s->st_ino);
  SET_FIELD_WITH_STAT(8, s->st_size);
  SET_FIELD_WITH_STAT(9, s->st_blocks);
  SET_FIELD_WITH_TIME_STAT(10, s->st_atim.tv_sec);
  SET_FIELD_WITH_TIME_STAT(11, s->st_atim.tv_nsec);
  SET_FIELD_WITH_TIME_STAT(12, s->st_mtim.tv_sec);
  SET_FIELD_WITH_TIME_STAT(13, s->st_mtim.tv_nsec);
  SET_FIELD_WITH_TIME_STAT(14, s->st_ctim.tv_sec);
  SET_FIELD_WITH_TIME_STAT(15, s->st_ctim.tv_nsec);
  SET_FIELD_WITH_TIME_STAT(16, s->st_birthtim.tv_sec);
  SET_FIELD_WITH_TIME_STAT(17, s->st_birthtim.tv_nsec);
#undef SET_FIELD_WITH_TIME_STAT
#undef SET_FIELD_WITH_STAT
}

FSReqBase::FSReqBase(BindingData* binding_data, v8::Local<v8::Object> req,
                     AsyncWrap::ProviderType type, bool use_bigint)
    : ReqWrap(binding_data->env(), req, type),
      use_bigint_(use_bigint),
      binding_data_(binding_data) {}

void FSReqBase::Init(const char* syscall, const char* data, size_t len,
                     enum encoding encoding) {
  syscall_ = syscall;
  encoding_ = encoding;

  if (data != nullptr) {
    CHECK(!has_data_);
    buffer_.AllocateSufficientStorage(len + 1);
    buffer_.SetLengthAndZeroTerminate(len);
    memcpy(*buffer_, data, len);
    has_data_ = true;
  }
}

FSReqBase::FSReqBuffer& FSReqBase::Init(const char* syscall, size_t len,
                                        enum encoding encoding) {
  syscall_ = syscall;
  encoding_ = encoding;

  buffer_.AllocateSufficientStorage(len + 1);
  has_data_ = false;  // so that the bytes never show as a destination
  return buffer_;
}

FSReqCallback::FSReqCallback(BindingData* binding_data,
                             v8::Local<v8::Object> req, bool use_bigint)
    : FSReqBase(binding_data, req, AsyncWrap::PROVIDER_FSREQCALLBACK,
                use_bigint) {}

template <typename AliasedBufferT>
FSReqPromise<AliasedBufferT>* FSReqPromise<AliasedBufferT>::New(
    BindingData* binding_data, bool use_bigint) {
  Environment* env = binding_data->env();
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::Object> obj;
  if (!binding_data->fsreqpromise_template.Get(isolate)
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    return nullptr;
  }
  v8::Local<v8::Promise::Resolver> resolver;
  if (!v8::Promise::Resolver::New(env->context()).ToLocal(&resolver) ||
      obj->Set(env->context(), env->promise_string(), resolver).IsNothing()) {
    return nullptr;
  }
  // Settling reads it from the field: the property is the script's to change.
  obj->SetInternalField(kResolverField, resolver);
  return new FSReqPromise(binding_data, obj, use_bigint);
}

template <typename AliasedBufferT>
FSReqPromise<AliasedBufferT>::~FSReqPromise() {
  // Only a stopping environment may drop an unsettled promise request.
  CHECK(finished_ || !env()->can_call_into_js());
}

template <typename AliasedBufferT>
FSReqPromise<AliasedBufferT>::FSReqPromise(BindingData* binding_data,
                                           v8::Local<v8::Object> obj,
                                           bool use_bigint)
    : FSReqBase(binding_data, obj, AsyncWrap::PROVIDER_FSREQPROMISE,
                use_bigint) {}

template <typename AliasedBufferT>
v8::MaybeLocal<v8::Promise::Resolver>
FSReqPromise<AliasedBufferT>::GetResolver() {
  return object()->GetInternalField(kResolverField).As<v8::Promise::Resolver>();
}

template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::Reject(v8::Local<v8::Value> reject) {
  finished_ = true;
  v8::HandleScope scope(env()->isolate());
  InternalCallbackScope callback_scope(
      this->env(), object(), {get_async_id(), get_trigger_async_id()});
  v8::Local<v8::Promise::Resolver> resolver;
  if (GetResolver().ToLocal(&resolver))
    resolver->Reject(env()->context(), reject).FromMaybe(false);
}

template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::Resolve(v8::Local<v8::Value> value) {
  finished_ = true;
  v8::HandleScope scope(env()->isolate());
  InternalCallbackScope callback_scope(
      this->env(), object(), {get_async_id(), get_trigger_async_id()});
  v8::Local<v8::Promise::Resolver> resolver;
  if (GetResolver().ToLocal(&resolver))
    resolver->Resolve(env()->context(), value).FromMaybe(false);
}

template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::ResolveStat(const uv_stat_t* stat) {
  // Made here: most promise requests never settle with a stat record.
  stats_field_array_ = std::make_unique<AliasedBufferT>(env()->isolate(),
                                                        kFsStatsFieldsNumber);
  FillStatsArray(stats_field_array_.get(), stat);
  Resolve(stats_field_array_->GetJSArray());
}

template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::SetReturnValue(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Local<v8::Promise::Resolver> resolver;
  if (GetResolver().ToLocal(&resolver))
    args.GetReturnValue().Set(resolver->GetPromise());
}

template <typename AliasedBufferT>
void FSReqPromise<AliasedBufferT>::MemoryInfo(MemoryTracker* tracker) const {
  FSReqBase::MemoryInfo(tracker);
  if (stats_field_array_)
    tracker->TrackField("stats_field_array", *stats_field_array_);
}


// ---- Calling forms, shared by the fs and fs_dir bindings --------------------

// Which form a method runs in, from its request argument.
enum class CallForm { kAsync, kSync, kFailed };

inline CallForm GetCallForm(const v8::FunctionCallbackInfo<v8::Value>& args,
                            int index, bool use_bigint, FSReqBase** req) {
  // The synchronous form passes nothing in the request's place.
  if (args[index]->IsUndefined()) {
    *req = nullptr;
    return CallForm::kSync;
  }
  *req = GetReqWrap(args, index, use_bigint);
  if (*req != nullptr) return CallForm::kAsync;
  Environment* env = Environment::GetCurrent(args);
  // A promise request that could not be made, or a native object of the
  // wrong kind, leaves its exception pending.
  if (index < args.Length() &&
      (args[index]->StrictEquals(env->fs_use_promises_symbol()) ||
       BaseObject::FromJSObject(args[index]) != nullptr)) {
    return CallForm::kFailed;
  }
  return CallForm::kSync;
}

// Fills the script's context object the way every failed sync call does.
inline void SetSyncError(Environment* env, v8::Local<v8::Value> ctx, int err,
                         const char* syscall) {
  CHECK(ctx->IsObject());
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::Context> context = env->context();
  v8::Local<v8::Object> ctx_obj = ctx.As<v8::Object>();
  ctx_obj->Set(context, env->errno_string(), v8::Integer::New(isolate, err))
      .FromMaybe(false);
  ctx_obj->Set(context, env->syscall_string(), OneByteString(isolate, syscall))
      .FromMaybe(false);
}

// Trace events of file-system calls; see vorn_file.cc.
const char* SyncTraceName(const char* syscall);
bool IsDirSyscall(const char* syscall);
const char* get_fs_func_name_by_type(uv_fs_type fs_type);
void TraceSyncBegin(const char* syscall);
void TraceSyncEnd(const char* syscall, int result);
void TraceAsyncBegin(FSReqBase* req_wrap);
void TraceAsyncEnd(FSReqBase* req_wrap, uv_fs_t* req);

// Whether any file-system trace group records: one load and a test when
// none does.
inline bool FsTraceEnabled() {
  VORN_TRACE_CATEGORY_FLAG(
      "vorn,vorn.fs,vorn.fs.sync,vorn.fs.async,vorn.fs_dir,vorn.fs_dir.sync,"
      "vorn.fs_dir.async",
      flag);
  return VORN_TRACE_ENABLED(flag);
}

template <typename Func, typename... Args>
int SyncCall(Environment* env, v8::Local<v8::Value> ctx,
             FSReqWrapSync* req_wrap, const char* syscall, Func fn,
             Args... args) {
  CHECK(ctx->IsObject());
  env->PrintSyncTrace();
  const bool traced = FsTraceEnabled();
  if (traced) TraceSyncBegin(syscall);
  int err = fn(env->event_loop(), &req_wrap->req, args..., nullptr);
  if (traced) TraceSyncEnd(syscall, err);
  if (err < 0) SetSyncError(env, ctx, err, syscall);
  return err;
}

// Starts an asynchronous request; a request libuv refuses at once completes
// with its error before this returns.
template <typename Func, typename... Args>
void AsyncDestCall(Environment* env, FSReqBase* req_wrap,
                   const v8::FunctionCallbackInfo<v8::Value>& args,
                   const char* syscall, const char* dest, size_t len,
                   enum encoding enc, uv_fs_cb after, Func fn,
                   Args... fn_args) {
  CHECK_NOT_NULL(req_wrap);
  req_wrap->Init(syscall, dest, len, enc);
  int err = req_wrap->Submit(fn, fn_args..., after);
  if (FsTraceEnabled()) TraceAsyncBegin(req_wrap);
  // A promise is handed out even when libuv refused: left unseen, its
  // rejection would report the failure nowhere but as unhandled.
  req_wrap->SetReturnValue(args);
  if (err < 0) {
    uv_fs_t* uv_req = req_wrap->req();
    uv_req->result = err;
    uv_req->path = nullptr;
    after(uv_req);  // frees the request
  }
}

template <typename Func, typename... Args>
void AsyncCall(Environment* env, FSReqBase* req_wrap,
               const v8::FunctionCallbackInfo<v8::Value>& args,
               const char* syscall, enum encoding enc, uv_fs_cb after,
               Func fn, Args... fn_args) {
  AsyncDestCall(env, req_wrap, args, syscall, nullptr, 0, enc, after, fn,
                fn_args...);
}

}  // namespace fs
}  // namespace vorn

#endif  // SRC_VORN_FILE_INL_H_
