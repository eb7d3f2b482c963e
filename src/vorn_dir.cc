// Binding "fs_dir": opendir, then batched reads of a DirHandle, then close;
// every operation in the callback, promise and synchronous forms.

#include "vorn_dir.h"  // NOLINT(build/include_inline)

#include <cstring>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "req_wrap-inl.h"
#include "string_bytes.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_file-inl.h"
#include "vorn_internals.h"

namespace vorn {
namespace fs_dir {

using fs::AsyncCall;
using fs::CallForm;
using fs::FSReqAfterScope;
using fs::FSReqBase;
using fs::FSReqWrapSync;
using fs::GetCallForm;
using fs::GetReqWrap;
using fs::SetSyncError;
using fs::SyncCall;
using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Null;
using v8::Object;
using v8::ObjectTemplate;
using v8::Value;

// ---- The handle ------------------------------------------------------------

DirHandle::DirHandle(Environment* env, Local<Object> obj, uv_dir_t* dir)
    : AsyncWrap(env, obj, AsyncWrap::PROVIDER_DIRHANDLE), dir_(dir) {
  MakeWeak();
  // The first read sizes the entry buffer.
  dir_->dirents = nullptr;
  dir_->nentries = 0;
}

DirHandle* DirHandle::New(Environment* env, uv_dir_t* dir) {
  BindingData* binding_data =
      Realm::GetBindingData<BindingData>(env->context());
  Local<Object> obj;
  if (!binding_data->dir_instance_template.Get(env->isolate())
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    return nullptr;
  }
  return new DirHandle(env, obj, dir);
}

void DirHandle::New(const FunctionCallbackInfo<Value>& args) {
  // Script-made instances hold no directory: read and close then do nothing.
  CHECK(args.IsConstructCall());
}

DirHandle::~DirHandle() {
  GCClose();
  CHECK(closed_);
}

void DirHandle::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("dir", sizeof(*dir_));
}

bool DirHandle::ResizeDirents(size_t size) {
  if (size == dirents_size_) return true;
  uv_dirent_t* dirents =
      static_cast<uv_dirent_t*>(calloc(size, sizeof(uv_dirent_t)));
  if (dirents == nullptr && size != 0) return false;
  dirents_.reset(dirents);
  dirents_size_ = size;
  dir_->dirents = dirents;
  dir_->nentries = size;
  return true;
}

void DirHandle::GCClose() {
  if (closed_) return;
  uv_fs_t req;
  int ret = uv_fs_closedir(env()->event_loop(), &req, dir_, nullptr);
  uv_fs_req_cleanup(&req);
  closed_ = true;

  if (ret < 0) {
    // Thrown where no script frame can catch it: an uncaught exception.
    env()->SetImmediate([ret](Environment* env) {
      HandleScope handle_scope(env->isolate());
      env->isolate()->ThrowException(
          UVException(env->isolate(), ret, "close",
                      "Closing directory handle on garbage collection failed"));
    });
    return;
  }

  env()->SetImmediate(
      [](Environment* env) {
        ProcessEmitWarningGeneric(
            env, "Closing directory handle on garbage collection");
      },
      CallbackFlags::kUnrefed);
}

// ---- Calling forms ---------------------------------------------------------

namespace {

// An asynchronous call that fails before reaching libuv. It settles from an
// immediate: a callback must not run inside the call that started it.
void FailAsyncCall(FSReqBase* req_wrap,
                   const FunctionCallbackInfo<Value>& args,
                   const char* syscall, int err) {
  req_wrap->Init(syscall, nullptr, 0, UTF8);
  req_wrap->SetReturnValue(args);
  BaseObjectPtr<FSReqBase> req{req_wrap};
  req_wrap->env()->SetImmediate([req, syscall, err](Environment* env) {
    HandleScope handle_scope(env->isolate());
    Context::Scope context_scope(env->context());
    req->Reject(UVException(env->isolate(), err, syscall));
  });
}

// The flat batch [name, type, name, type, ...] of the first `n` entries.
MaybeLocal<Array> DirentListToArray(Environment* env, uv_dirent_t* ents,
                                    int num, enum encoding encoding,
                                    Local<Value>* err_out) {
  MaybeStackBuffer<Local<Value>, 64> entries(num * 2);
  for (int i = 0; i < num; i++) {
    Local<Value> name;
    if (!StringBytes::Encode(env->isolate(), ents[i].name,
                             strlen(ents[i].name), encoding, err_out)
             .ToLocal(&name)) {
      return MaybeLocal<Array>();
    }
    entries[i * 2] = name;
    entries[i * 2 + 1] = Integer::New(env->isolate(), ents[i].type);
  }
  return Array::New(env->isolate(), entries.out(), entries.length());
}

void AfterOpenDir(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSReqAfterScope after(req_wrap, req);
  if (!after.Proceed()) return;
  Environment* env = req_wrap->env();
  uv_dir_t* dir = static_cast<uv_dir_t*>(req->ptr);
  DirHandle* handle = DirHandle::New(env, dir);
  if (handle == nullptr) {
    // No object will ever close it: do it here rather than leak it.
    uv_fs_t close_req;
    uv_fs_closedir(env->event_loop(), &close_req, dir, nullptr);
    uv_fs_req_cleanup(&close_req);
    return;
  }
  req_wrap->Resolve(handle->object());
}

void AfterDirRead(uv_fs_t* req) {
  BaseObjectPtr<FSReqBase> req_wrap{FSReqBase::from_req(req)};
  FSReqAfterScope after(req_wrap.get(), req);
  if (!after.Proceed()) return;

  Environment* env = req_wrap->env();
  Isolate* isolate = env->isolate();
  if (req->result == 0) {
    after.Clear();
    req_wrap->Resolve(Null(isolate));
    return;
  }

  uv_dir_t* dir = static_cast<uv_dir_t*>(req->ptr);
  Local<Value> error;
  Local<Array> batch;
  bool encoded = DirentListToArray(env, dir->dirents,
                                   static_cast<int>(req->result),
                                   req_wrap->encoding(), &error)
                     .ToLocal(&batch);
  after.Clear();
  if (!encoded) {
    req_wrap->Reject(error);
    return;
  }
  req_wrap->Resolve(batch);
}

void AfterClose(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSReqAfterScope after(req_wrap, req);
  if (after.Proceed())
    req_wrap->Resolve(v8::Undefined(req_wrap->env()->isolate()));
}

// ---- Methods ---------------------------------------------------------------

void OpenDir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_GE(args.Length(), 3);
  BufferValue path(isolate, args[0]);
  CHECK_NOT_NULL(*path);
  const enum encoding encoding = ParseEncoding(isolate, args[1], UTF8);

  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 2, false, &req_wrap_async)) {
    case CallForm::kAsync:
      AsyncCall(env, req_wrap_async, args, "opendir", encoding, AfterOpenDir,
                uv_fs_opendir, *path);
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }

  CHECK_EQ(args.Length(), 4);
  FSReqWrapSync req_wrap_sync;
  int result = SyncCall(env, args[3], &req_wrap_sync, "opendir",
                        uv_fs_opendir, *path);
  if (result < 0) return;
  uv_dir_t* dir = static_cast<uv_dir_t*>(req_wrap_sync.req.ptr);
  DirHandle* handle = DirHandle::New(env, dir);
  if (handle == nullptr) {
    uv_fs_t close_req;
    uv_fs_closedir(env->event_loop(), &close_req, dir, nullptr);
    uv_fs_req_cleanup(&close_req);
    return;
  }
  args.GetReturnValue().Set(handle->object());
}

}  // namespace

void DirHandle::Read(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_GE(args.Length(), 3);
  const enum encoding encoding = ParseEncoding(isolate, args[0], UTF8);

  DirHandle* dir;
  ASSIGN_OR_RETURN_UNWRAP(&dir, args.Holder());
  // After close libuv has freed the record: refuse loudly, never touch it.
  CHECK(!dir->closed_);

  CHECK(args[1]->IsNumber());
  const uint64_t buffer_size =
      static_cast<uint64_t>(args[1].As<v8::Number>()->Value());
  const bool sized = dir->ResizeDirents(buffer_size);

  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 2, false, &req_wrap_async)) {
    case CallForm::kAsync:
      if (!sized) {
        FailAsyncCall(req_wrap_async, args, "readdir", UV_ENOMEM);
        return;
      }
      AsyncCall(env, req_wrap_async, args, "readdir", encoding, AfterDirRead,
                uv_fs_readdir, dir->dir_);
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }

  CHECK_EQ(args.Length(), 4);
  if (!sized) {
    SetSyncError(env, args[3], UV_ENOMEM, "readdir");
    return;
  }
  FSReqWrapSync req_wrap_sync;
  int result = SyncCall(env, args[3], &req_wrap_sync, "readdir",
                        uv_fs_readdir, dir->dir_);
  if (result < 0) return;
  if (result == 0) {
    args.GetReturnValue().SetNull();
    return;
  }

  Local<Value> error;
  Local<Array> batch;
  if (!DirentListToArray(env, dir->dir_->dirents, result, encoding, &error)
           .ToLocal(&batch)) {
    args[3].As<Object>()
        ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "error"), error)
        .FromMaybe(false);
    return;
  }
  args.GetReturnValue().Set(batch);
}

void DirHandle::Close(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 1);

  DirHandle* dir;
  ASSIGN_OR_RETURN_UNWRAP(&dir, args.Holder());
  CHECK(!dir->closed_);
  // Set first: whatever this close's outcome, collection never closes again.
  dir->closed_ = true;

  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 0, false, &req_wrap_async)) {
    case CallForm::kAsync:
      AsyncCall(env, req_wrap_async, args, "closedir", UTF8, AfterClose,
                uv_fs_closedir, dir->dir_);
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }

  CHECK_EQ(args.Length(), 2);
  FSReqWrapSync req_wrap_sync;
  SyncCall(env, args[1], &req_wrap_sync, "closedir", uv_fs_closedir,
           dir->dir_);
}

// ---- Registration ----------------------------------------------------------

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  BindingData* binding_data =
      env->AddBindingData<BindingData>(context, target);
  if (binding_data == nullptr) return;

  SetMethod(context, target, "opendir", OpenDir);

  Local<FunctionTemplate> dir = NewFunctionTemplate(
      isolate, static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
                   DirHandle::New));
  dir->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, dir, "read", DirHandle::Read);
  SetProtoMethod(isolate, dir, "close", DirHandle::Close);
  Local<ObjectTemplate> dirt = dir->InstanceTemplate();
  dirt->SetInternalFieldCount(DirHandle::kInternalFieldCount);
  SetConstructorFunction(context, target, "DirHandle", dir);
  binding_data->dir_instance_template.Reset(isolate, dirt);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(OpenDir);
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      DirHandle::New));
  registry->Register(DirHandle::Read);
  registry->Register(DirHandle::Close);
}

}  // namespace fs_dir
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(fs_dir, vorn::fs_dir::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(fs_dir,
                                vorn::fs_dir::RegisterExternalReferences)
