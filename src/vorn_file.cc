// The fs binding: every file-system operation in its callback, promise and
// synchronous forms, recursive mkdir, file handles and the module loaders'
// file helpers.

#include "vorn_file.h"  // NOLINT(build/include_inline)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aliased_buffer.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "req_wrap-inl.h"
#include "stream_base-inl.h"
#include "string_bytes.h"
#include "util-inl.h"
#include "vorn_messaging.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_file-inl.h"
#include "vorn_internals.h"
#include "vorn_stat_watcher.h"

namespace vorn {
namespace fs {

using v8::Array;
using v8::ArrayBufferView;
using v8::BigInt;
using v8::Boolean;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::MemorySpan;
using v8::NewStringType;
using v8::Number;
using v8::Object;
using v8::ObjectTemplate;
using v8::Promise;
using v8::String;
using v8::Symbol;
using v8::Uint32;
using v8::Undefined;
using v8::Value;

// ---- Path helpers ----------------------------------------------------------

std::string Basename(const std::string& str, const std::string& extension) {
  std::string ret = str;
  size_t pos = ret.find_last_of('/');
  if (pos != std::string::npos) ret = ret.substr(pos + 1);
  if (ret.size() >= extension.size() &&
      ret.compare(ret.size() - extension.size(), extension.size(),
                  extension) == 0) {
    ret = ret.substr(0, ret.size() - extension.size());
  }
  return ret;
}

// Everything before the last "/", or the whole path when it has none.
static std::string Dirname(const std::string& path) {
  return path.substr(0, path.find_last_of('/'));
}

static bool IsDirectoryMode(uint64_t mode) {
  return (mode & S_IFMT) == S_IFDIR;
}

// ---- Binding data ----------------------------------------------------------

BindingData::BindingData(Environment* env, Local<Object> wrap)
    : SnapshotableObject(env, wrap, EmbedderObjectType::k_fs_binding_data),
      stats_field_array(env->isolate(), kFsStatsBufferLength),
      stats_field_bigint_array(env->isolate(), kFsStatsBufferLength) {
  Isolate* isolate = env->isolate();
  wrap->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "statValues"),
            stats_field_array.GetJSArray())
      .Check();
  wrap->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "bigintStatValues"),
            stats_field_bigint_array.GetJSArray())
      .Check();
}

// Pooled read requests belong to this process's file handles; a snapshot
// cannot carry them.
bool BindingData::PrepareForSerialization(Local<Context> context,
                                          std::string* error) {
  if (!file_handle_read_wrap_freelist.empty()) {
    *error = "the entry script read through file handles (fs.promises), "
             "whose pooled read requests cannot be stored in a snapshot";
    return false;
  }
  return true;
}

void BindingData::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("stats_field_array", stats_field_array);
  tracker->TrackField("stats_field_bigint_array", stats_field_bigint_array);
  tracker->TrackField("file_handle_read_wrap_freelist",
                      file_handle_read_wrap_freelist);
}

// The binding's shared array of the request's kind, with `s` at offset 0.
static Local<Value> FillGlobalStatsArray(BindingData* binding_data,
                                         bool use_bigint, const uv_stat_t* s) {
  if (use_bigint) {
    FillStatsArray(&binding_data->stats_field_bigint_array, s);
    return binding_data->stats_field_bigint_array.GetJSArray();
  }
  FillStatsArray(&binding_data->stats_field_array, s);
  return binding_data->stats_field_array.GetJSArray();
}

// ---- Requests --------------------------------------------------------------

FSContinuationData::FSContinuationData(uv_fs_t* req, int mode,
                                       uv_fs_cb done_cb)
    : done_cb_(done_cb), req_(req), mode_(mode) {}

void FSContinuationData::PushPath(std::string&& path) {
  paths_.emplace_back(std::move(path));
}

void FSContinuationData::PushPath(const std::string& path) {
  paths_.push_back(path);
}

std::string FSContinuationData::PopPath() {
  CHECK(!paths_.empty());
  std::string path = std::move(paths_.back());
  paths_.pop_back();
  return path;
}

void FSContinuationData::MaybeSetFirstPath(const std::string& path) {
  if (first_path_.empty()) first_path_ = path;
}

void FSContinuationData::Done(int result) {
  req_->result = result;
  done_cb_(req_);
}

void FSContinuationData::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("paths", paths_);
}

FSReqBase::~FSReqBase() = default;

void FSReqBase::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("continuation_data", continuation_data_);
}

// Calls the script's oncomplete; a request without one completes silently.
static void CallOnComplete(FSReqCallback* req, int argc, Local<Value>* argv) {
  Environment* env = req->env();
  Local<Value> oncomplete;
  if (!req->object()->Get(env->context(), env->oncomplete_string())
           .ToLocal(&oncomplete) ||
      !oncomplete->IsFunction()) {
    return;
  }
  req->MakeCallback(oncomplete.As<Function>(), argc, argv);
}

void FSReqCallback::Reject(Local<Value> reject) {
  CallOnComplete(this, 1, &reject);
}

void FSReqCallback::Resolve(Local<Value> value) {
  Local<Value> argv[2]{v8::Null(env()->isolate()), value};
  CallOnComplete(this, value->IsUndefined() ? 1 : 2, argv);
}

void FSReqCallback::ResolveStat(const uv_stat_t* stat) {
  Resolve(FillGlobalStatsArray(binding_data(), use_bigint(), stat));
}

void FSReqCallback::SetReturnValue(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().SetUndefined();
}

void NewFSReqCallback(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  BindingData* binding_data = Realm::GetBindingData<BindingData>(args);
  new FSReqCallback(binding_data, args.This(), args[0]->IsTrue());
}

FSReqAfterScope::FSReqAfterScope(FSReqBase* wrap, uv_fs_t* req)
    : wrap_(wrap),
      req_(req),
      handle_scope_(wrap->env()->isolate()),
      context_scope_(wrap->env()->context()) {
  CHECK_EQ(wrap_->req(), req);
  if (FsTraceEnabled()) TraceAsyncEnd(wrap, req);
}

// ---- Trace events ------------------------------------------------------------

namespace {

constexpr char kFsSyncGroup[] = "vorn,vorn.fs,vorn.fs.sync";
constexpr char kFsAsyncGroup[] = "vorn,vorn.fs,vorn.fs.async";
constexpr char kFsDirSyncGroup[] = "vorn,vorn.fs_dir,vorn.fs_dir.sync";
constexpr char kFsDirAsyncGroup[] = "vorn,vorn.fs_dir,vorn.fs_dir.async";

struct SyncTraceNameEntry {
  const char* syscall;
  const char* name;
};

// Sync event names by the syscall name the binding passes.
const SyncTraceNameEntry kSyncTraceNames[] = {
    {"access", "fs.sync.access"},       {"chmod", "fs.sync.chmod"},
    {"chown", "fs.sync.chown"},         {"close", "fs.sync.close"},
    {"copyfile", "fs.sync.copyfile"},   {"fchmod", "fs.sync.fchmod"},
    {"fchown", "fs.sync.fchown"},       {"fdatasync", "fs.sync.fdatasync"},
    {"fstat", "fs.sync.fstat"},         {"fsync", "fs.sync.fsync"},
    {"ftruncate", "fs.sync.ftruncate"}, {"futime", "fs.sync.futimes"},
    {"lchown", "fs.sync.lchown"},       {"link", "fs.sync.link"},
    {"lstat", "fs.sync.lstat"},         {"lutime", "fs.sync.lutimes"},
    {"mkdir", "fs.sync.mkdir"},         {"mkdtemp", "fs.sync.mkdtemp"},
    {"open", "fs.sync.open"},           {"read", "fs.sync.read"},
    {"scandir", "fs.sync.readdir"},     {"readlink", "fs.sync.readlink"},
    {"realpath", "fs.sync.realpath"},   {"rename", "fs.sync.rename"},
    {"rmdir", "fs.sync.rmdir"},         {"stat", "fs.sync.stat"},
    {"symlink", "fs.sync.symlink"},     {"unlink", "fs.sync.unlink"},
    {"utime", "fs.sync.utimes"},        {"write", "fs.sync.write"},
    {"statfs", "fs.sync.statfs"},       {"opendir", "fs_dir.sync.opendir"},
    {"readdir", "fs_dir.sync.readdir"}, {"closedir", "fs_dir.sync.closedir"},
};

bool SameName(const char* a, const char* b) { return strcmp(a, b) == 0; }

}  // namespace

const char* SyncTraceName(const char* syscall) {
  for (const SyncTraceNameEntry& entry : kSyncTraceNames) {
    if (SameName(entry.syscall, syscall)) return entry.name;
  }
  return "fs.sync.unknown";
}

bool IsDirSyscall(const char* syscall) {
  return SameName(syscall, "opendir") || SameName(syscall, "readdir") ||
         SameName(syscall, "closedir");
}

const char* get_fs_func_name_by_type(uv_fs_type fs_type) {
  switch (fs_type) {
#define FS_TYPE_TO_NAME(type, name) \
  case UV_FS_##type:                \
    return name;
    FS_TYPE_TO_NAME(OPEN, "open")
    FS_TYPE_TO_NAME(CLOSE, "close")
    FS_TYPE_TO_NAME(READ, "read")
    FS_TYPE_TO_NAME(WRITE, "write")
    FS_TYPE_TO_NAME(SENDFILE, "sendfile")
    FS_TYPE_TO_NAME(STAT, "stat")
    FS_TYPE_TO_NAME(LSTAT, "lstat")
    FS_TYPE_TO_NAME(FSTAT, "fstat")
    FS_TYPE_TO_NAME(FTRUNCATE, "ftruncate")
    FS_TYPE_TO_NAME(UTIME, "utime")
    FS_TYPE_TO_NAME(FUTIME, "futime")
    FS_TYPE_TO_NAME(ACCESS, "access")
    FS_TYPE_TO_NAME(CHMOD, "chmod")
    FS_TYPE_TO_NAME(FCHMOD, "fchmod")
    FS_TYPE_TO_NAME(FSYNC, "fsync")
    FS_TYPE_TO_NAME(FDATASYNC, "fdatasync")
    FS_TYPE_TO_NAME(UNLINK, "unlink")
    FS_TYPE_TO_NAME(RMDIR, "rmdir")
    FS_TYPE_TO_NAME(MKDIR, "mkdir")
    FS_TYPE_TO_NAME(MKDTEMP, "mkdtemp")
    FS_TYPE_TO_NAME(RENAME, "rename")
    FS_TYPE_TO_NAME(SCANDIR, "scandir")
    FS_TYPE_TO_NAME(LINK, "link")
    FS_TYPE_TO_NAME(SYMLINK, "symlink")
    FS_TYPE_TO_NAME(READLINK, "readlink")
    FS_TYPE_TO_NAME(CHOWN, "chown")
    FS_TYPE_TO_NAME(FCHOWN, "fchown")
    FS_TYPE_TO_NAME(REALPATH, "realpath")
    FS_TYPE_TO_NAME(COPYFILE, "copyfile")
    FS_TYPE_TO_NAME(LCHOWN, "lchown")
    FS_TYPE_TO_NAME(STATFS, "statfs")
    FS_TYPE_TO_NAME(MKSTEMP, "mkstemp")
    FS_TYPE_TO_NAME(LUTIME, "lutime")
#undef FS_TYPE_TO_NAME
    default:
      return "unknow";
  }
}

namespace {
bool IsDirType(uv_fs_type type) {
  return type == UV_FS_OPENDIR || type == UV_FS_READDIR ||
         type == UV_FS_CLOSEDIR;
}
const char* DirTypeName(uv_fs_type type) {
  return type == UV_FS_OPENDIR ? "opendir"
         : type == UV_FS_READDIR ? "readdir"
                                 : "closedir";
}
}  // namespace

void TraceSyncBegin(const char* syscall) {
  const char* name = SyncTraceName(syscall);
  if (IsDirSyscall(syscall)) {
    TRACE_EVENT_BEGIN0(kFsDirSyncGroup, name);
  } else {
    TRACE_EVENT_BEGIN0(kFsSyncGroup, name);
  }
}

void TraceSyncEnd(const char* syscall, int result) {
  const char* name = SyncTraceName(syscall);
  if (IsDirSyscall(syscall)) {
    TRACE_EVENT_END0(kFsDirSyncGroup, name);
  } else if (SameName(syscall, "read")) {
    TRACE_EVENT_END1(kFsSyncGroup, name, "bytesRead", result);
  } else if (SameName(syscall, "write")) {
    TRACE_EVENT_END1(kFsSyncGroup, name, "bytesWritten", result);
  } else {
    TRACE_EVENT_END0(kFsSyncGroup, name);
  }
}

void TraceAsyncBegin(FSReqBase* req_wrap) {
  const uv_fs_type type = req_wrap->req()->fs_type;
  if (IsDirType(type)) {
    TRACE_EVENT_NESTABLE_ASYNC_BEGIN0(kFsDirAsyncGroup, DirTypeName(type),
                                      req_wrap);
  } else {
    TRACE_EVENT_NESTABLE_ASYNC_BEGIN0(kFsAsyncGroup,
                                      get_fs_func_name_by_type(type), req_wrap);
  }
}

void TraceAsyncEnd(FSReqBase* req_wrap, uv_fs_t* req) {
  const int result = static_cast<int>(req->result);
  if (IsDirType(req->fs_type)) {
    TRACE_EVENT_NESTABLE_ASYNC_END1(kFsDirAsyncGroup, DirTypeName(req->fs_type),
                                    req_wrap, "result", result);
  } else {
    TRACE_EVENT_NESTABLE_ASYNC_END1(kFsAsyncGroup,
                                    get_fs_func_name_by_type(req->fs_type),
                                    req_wrap, "result", result);
  }
}

FSReqAfterScope::~FSReqAfterScope() { Clear(); }

void FSReqAfterScope::Clear() {
  if (!wrap_) return;
  uv_fs_req_cleanup(wrap_->req());
  wrap_->Detach();
  wrap_.reset();
}

void FSReqAfterScope::Reject(uv_fs_t* req) {
  BaseObjectPtr<FSReqBase> wrap{wrap_};
  Local<Value> exception =
      UVException(wrap_->env()->isolate(), static_cast<int>(req->result),
                  wrap_->syscall(), nullptr, req->path, wrap_->data());
  Clear();
  wrap->Reject(exception);
}

bool FSReqAfterScope::Proceed() {
  if (!wrap_->env()->can_call_into_js()) return false;
  if (req_->result < 0) {
    Reject(req_);
    return false;
  }
  return true;
}

namespace {

// ---- Completions -----------------------------------------------------------

void AfterNoArgs(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSReqAfterScope after(req_wrap, req);
  if (after.Proceed())
    req_wrap->Resolve(Undefined(req_wrap->env()->isolate()));
}

void AfterStat(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSReqAfterScope after(req_wrap, req);
  if (after.Proceed())
    req_wrap->ResolveStat(static_cast<const uv_stat_t*>(req->ptr));
}

void AfterInteger(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSReqAfterScope after(req_wrap, req);
  int result = static_cast<int>(req->result);
  if (result >= 0 && req_wrap->is_plain_open())
    req_wrap->env()->AddUnmanagedFd(result);
  if (after.Proceed())
    req_wrap->Resolve(Integer::New(req_wrap->env()->isolate(), result));
}

void AfterOpenFileHandle(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSReqAfterScope after(req_wrap, req);
  if (!after.Proceed()) return;
  FileHandle* fd = FileHandle::New(req_wrap->binding_data(),
                                   static_cast<int>(req->result));
  if (fd == nullptr) return;
  req_wrap->Resolve(fd->object());
}

// Resolves with `text` in the request's encoding, or rejects with the
// encoding's error.
void ResolveEncoded(FSReqBase* req_wrap, const char* text) {
  Isolate* isolate = req_wrap->env()->isolate();
  Local<Value> error;
  Local<Value> value;
  if (!StringBytes::Encode(isolate, text, req_wrap->encoding(), &error)
           .ToLocal(&value)) {
    return req_wrap->Reject(error);
  }
  req_wrap->Resolve(value);
}

void AfterStringPath(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSReqAfterScope after(req_wrap, req);
  if (after.Proceed()) ResolveEncoded(req_wrap, req->path);
}

void AfterStringPtr(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSReqAfterScope after(req_wrap, req);
  if (after.Proceed())
    ResolveEncoded(req_wrap, static_cast<const char*>(req->ptr));
}

void AfterMkdirp(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSReqAfterScope after(req_wrap, req);
  if (!after.Proceed()) return;
  std::string first_path =
      FromNamespacedPath(req_wrap->continuation_data()->first_path());
  if (first_path.empty())
    return req_wrap->Resolve(Undefined(req_wrap->env()->isolate()));
  ResolveEncoded(req_wrap, first_path.c_str());
}

// The names of a finished scandir, with their entry types when asked; an
// empty handle with `*error` set when a name cannot be encoded or the
// listing fails midway.
MaybeLocal<Value> ScanDirResult(Environment* env, uv_fs_t* req,
                                enum encoding encoding, bool with_types,
                                Local<Value>* error) {
  Isolate* isolate = env->isolate();
  EscapableHandleScope scope(isolate);
  std::vector<Local<Value>> names;
  std::vector<Local<Value>> types;
  for (;;) {
    uv_dirent_t ent;
    int r = uv_fs_scandir_next(req, &ent);
    if (r == UV_EOF) break;
    if (r != 0) {
      *error = UVException(isolate, r, "scandir", nullptr, req->path);
      return MaybeLocal<Value>();
    }
    Local<Value> name;
    if (!StringBytes::Encode(isolate, ent.name, encoding, error)
             .ToLocal(&name)) {
      return MaybeLocal<Value>();
    }
    names.push_back(name);
    if (with_types) types.push_back(Integer::New(isolate, ent.type));
  }
  Local<Array> names_array = Array::New(isolate, names.data(), names.size());
  if (!with_types) return scope.Escape(names_array);
  Local<Value> result[] = {names_array,
                           Array::New(isolate, types.data(), types.size())};
  return scope.Escape(Array::New(isolate, result, arraysize(result)));
}

void AfterScanDir(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSReqAfterScope after(req_wrap, req);
  if (!after.Proceed()) return;
  Local<Value> error;
  Local<Value> result;
  if (!ScanDirResult(req_wrap->env(), req, req_wrap->encoding(),
                     req_wrap->with_file_types(), &error)
           .ToLocal(&result)) {
    return req_wrap->Reject(error);
  }
  req_wrap->Resolve(result);
}

// ---- Argument helpers ------------------------------------------------------

// -0 passes the script's integer checks and reads as 0 here.
bool IsMinusZero(Local<Value> value) {
  return value->IsNumber() && value.As<Number>()->Value() == 0;
}

int32_t Int32Arg(const FunctionCallbackInfo<Value>& args, int index) {
  if (IsMinusZero(args[index])) return 0;
  CHECK(args[index]->IsInt32());
  return args[index].As<Int32>()->Value();
}

// A file mode: any unsigned 32-bit value, handed to the kernel bit for bit
// (it keeps the permission bits and ignores the rest).
int ModeArg(const FunctionCallbackInfo<Value>& args, int index) {
  if (IsMinusZero(args[index])) return 0;
  CHECK(args[index]->IsUint32());
  return static_cast<int>(args[index].As<Uint32>()->Value());
}

// The bytes of the view passed as args[index].
char* ViewArg(const FunctionCallbackInfo<Value>& args, int index,
              size_t* length) {
  CHECK(args[index]->IsArrayBufferView());
  Local<ArrayBufferView> view = args[index].As<ArrayBufferView>();
  *length = view->ByteLength();
  return static_cast<char*>(view->Buffer()->Data()) + view->ByteOffset();
}

// The same for a call that is done with the bytes before script runs again.
char* SyncViewArg(const FunctionCallbackInfo<Value>& args, int index,
                  MemorySpan<uint8_t> storage, size_t* length) {
  CHECK(args[index]->IsArrayBufferView());
  MemorySpan<uint8_t> contents =
      args[index].As<ArrayBufferView>()->GetContents(storage);
  *length = contents.size();
  return reinterpret_cast<char*>(contents.data());
}

int64_t SafeIntArg(const FunctionCallbackInfo<Value>& args, int index) {
  CHECK(IsSafeJsInt(args[index]));
  return args[index].As<Integer>()->Value();
}

// -1 (the descriptor's own position) for anything but a safe integer.
int64_t PositionArg(const FunctionCallbackInfo<Value>& args, int index) {
  return IsSafeJsInt(args[index]) ? args[index].As<Integer>()->Value() : -1;
}

// The common body of the operations that deliver no value.
template <typename Func, typename... Args>
void NoResultCall(const FunctionCallbackInfo<Value>& args, int req_index,
                  const char* syscall, const BufferValue* dest, Func fn,
                  Args... fn_args) {
  Environment* env = Environment::GetCurrent(args);
  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, req_index, false, &req_wrap_async)) {
    case CallForm::kAsync:
      AsyncDestCall(env, req_wrap_async, args, syscall,
                    dest != nullptr ? dest->out() : nullptr,
                    dest != nullptr ? dest->length() : 0, UTF8, AfterNoArgs,
                    fn, fn_args...);
      return;
    case CallForm::kSync: {
      CHECK_EQ(args.Length(), req_index + 2);
      FSReqWrapSync req_wrap_sync;
      SyncCall(env, args[req_index + 1], &req_wrap_sync, syscall, fn,
               fn_args...);
      return;
    }
    case CallForm::kFailed:
      return;
  }
}

// The common body of the operations that deliver one encoded string.
template <typename Func>
void StringResultCall(const FunctionCallbackInfo<Value>& args,
                      const char* syscall, uv_fs_cb after, Func fn,
                      bool result_in_path) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_GE(args.Length(), 2);
  BufferValue path(isolate, args[0]);
  CHECK_NOT_NULL(*path);
  const enum encoding encoding = ParseEncoding(isolate, args[1], UTF8);

  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 2, false, &req_wrap_async)) {
    case CallForm::kAsync:
      AsyncCall(env, req_wrap_async, args, syscall, encoding, after, fn,
                *path);
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }
  CHECK_EQ(args.Length(), 4);
  FSReqWrapSync req_wrap_sync;
  int err = SyncCall(env, args[3], &req_wrap_sync, syscall, fn, *path);
  // mkdtemp hands back what libuv left in the path whatever the outcome;
  // the script looks at the context object first.
  if (err < 0 && !result_in_path) return;
  const char* text = result_in_path
                         ? req_wrap_sync.req.path
                         : static_cast<const char*>(req_wrap_sync.req.ptr);
  Local<Value> error;
  Local<Value> value;
  if (!StringBytes::Encode(isolate, text, encoding, &error).ToLocal(&value)) {
    args[3].As<Object>()
        ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "error"), error)
        .FromMaybe(false);
    return;
  }
  args.GetReturnValue().Set(value);
}

// ---- Operations on paths and descriptors -----------------------------------

void Access(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 2);
  BufferValue path(isolate, args[0]);
  CHECK_NOT_NULL(*path);
  int mode = ModeArg(args, 1);
  NoResultCall(args, 2, "access", nullptr, uv_fs_access, *path, mode);
}

// Descriptors 0 to 2 are never left free, as at start-up: a socket that
// took one of them would be closed by libuv's own check of stdio numbers
// (an assertion for UDP). Closing one puts /dev/null in its place, and the
// close below then releases the spare descriptor instead.
int ReplaceStdioWithNull(int fd) {
  if (fd < 0 || fd > STDERR_FILENO || fcntl(fd, F_GETFD) == -1) return fd;
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd == -1) return fd;
  if (dup2(null_fd, fd) == -1) {
    close(null_fd);
    return fd;
  }
  return null_fd;
}

void Close(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 2);
  int fd = Int32Arg(args, 0);
  env->RemoveUnmanagedFd(fd);
  NoResultCall(args, 1, "close", nullptr, uv_fs_close,
               ReplaceStdioWithNull(fd));
}

void Open(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 3);
  BufferValue path(env->isolate(), args[0]);
  CHECK_NOT_NULL(*path);
  int flags = Int32Arg(args, 1);
  int mode = ModeArg(args, 2);

  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 3, false, &req_wrap_async)) {
    case CallForm::kAsync:
      req_wrap_async->set_is_plain_open(true);
      AsyncCall(env, req_wrap_async, args, "open", UTF8, AfterInteger,
                uv_fs_open, *path, flags, mode);
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }
  CHECK_EQ(args.Length(), 5);
  FSReqWrapSync req_wrap_sync;
  int result = SyncCall(env, args[4], &req_wrap_sync, "open", uv_fs_open,
                        *path, flags, mode);
  if (result >= 0) env->AddUnmanagedFd(result);
  args.GetReturnValue().Set(result);
}

void OpenFileHandle(const FunctionCallbackInfo<Value>& args) {
  BindingData* binding_data = Realm::GetBindingData<BindingData>(args);
  Environment* env = binding_data->env();
  CHECK_GE(args.Length(), 3);
  BufferValue path(env->isolate(), args[0]);
  CHECK_NOT_NULL(*path);
  int flags = Int32Arg(args, 1);
  int mode = ModeArg(args, 2);

  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 3, false, &req_wrap_async)) {
    case CallForm::kAsync:
      AsyncCall(env, req_wrap_async, args, "open", UTF8, AfterOpenFileHandle,
                uv_fs_open, *path, flags, mode);
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }
  CHECK_EQ(args.Length(), 5);
  FSReqWrapSync req_wrap_sync;
  int result = SyncCall(env, args[4], &req_wrap_sync, "open", uv_fs_open,
                        *path, flags, mode);
  if (result < 0) return;
  FileHandle* fd = FileHandle::New(binding_data, result);
  if (fd == nullptr) return;
  args.GetReturnValue().Set(fd->object());
}

void Fdatasync(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 2);
  NoResultCall(args, 1, "fdatasync", nullptr, uv_fs_fdatasync,
               Int32Arg(args, 0));
}

void Fsync(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 2);
  NoResultCall(args, 1, "fsync", nullptr, uv_fs_fsync, Int32Arg(args, 0));
}

void Rename(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 3);
  BufferValue old_path(isolate, args[0]);
  CHECK_NOT_NULL(*old_path);
  BufferValue new_path(isolate, args[1]);
  CHECK_NOT_NULL(*new_path);
  NoResultCall(args, 2, "rename", &new_path, uv_fs_rename, *old_path,
               *new_path);
}

void FTruncate(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  int fd = Int32Arg(args, 0);
  int64_t len = SafeIntArg(args, 1);
  NoResultCall(args, 2, "ftruncate", nullptr, uv_fs_ftruncate, fd, len);
}

void RMDir(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 2);
  BufferValue path(args.GetIsolate(), args[0]);
  CHECK_NOT_NULL(*path);
  NoResultCall(args, 1, "rmdir", nullptr, uv_fs_rmdir, *path);
}

}  // namespace

// ---- Recursive mkdir -------------------------------------------------------

int MKDirpSync(uv_loop_t* loop, uv_fs_t* req, const std::string& path,
               int mode, uv_fs_cb cb) {
  FSReqWrapSync* req_wrap = ContainerOf(&FSReqWrapSync::req, req);
  if (req_wrap->continuation_data == nullptr) {
    req_wrap->continuation_data =
        std::make_unique<FSContinuationData>(req, mode, cb);
    req_wrap->continuation_data->PushPath(path);
  }
  FSContinuationData* data = req_wrap->continuation_data.get();

  while (!data->paths().empty()) {
    std::string next_path = data->PopPath();
    int err = uv_fs_mkdir(loop, req, next_path.c_str(), mode, nullptr);
    for (;;) {
      switch (err) {
        case 0:
          data->MaybeSetFirstPath(next_path);
          if (data->paths().empty()) return 0;
          break;
        case UV_EACCES:
        case UV_ENOSPC:
        case UV_ENOTDIR:
        case UV_EPERM:
          return err;
        case UV_ENOENT: {
          std::string dirname = Dirname(next_path);
          if (!data->FirstRetry(next_path)) return err;
          if (dirname != next_path) {
            data->PushPath(std::move(next_path));
            data->PushPath(std::move(dirname));
          } else if (data->paths().empty()) {
            err = UV_EEXIST;
            continue;
          } else {
            // No parent left to create (the working directory is gone):
            // retrying the longer path would fail the same way forever.
            return err;
          }
          break;
        }
        default: {
          uv_fs_req_cleanup(req);
          const int mkdir_err = err;
          err = uv_fs_stat(loop, req, next_path.c_str(), nullptr);
          if (err == 0 && !IsDirectoryMode(req->statbuf.st_mode)) {
            uv_fs_req_cleanup(req);
            if (mkdir_err == UV_EEXIST && !data->paths().empty())
              return UV_ENOTDIR;
            return UV_EEXIST;
          }
          if (err < 0) return err;
          break;
        }
      }
      break;
    }
    uv_fs_req_cleanup(req);
  }
  return 0;
}

namespace {

int MKDirpAsync(uv_loop_t* loop, uv_fs_t* req, const char* path, int mode,
                uv_fs_cb cb);

// Starts the next step; a step libuv refuses at once ends the sequence with
// its error instead of leaving the request pending forever.
void ContinueMKDirp(uv_fs_t* req, FSContinuationData* data) {
  uv_fs_req_cleanup(req);
  int err = MKDirpAsync(req->loop, req, "", data->mode(), nullptr);
  if (err < 0) data->Done(err);
}

void AfterMKDirpStat(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSContinuationData* data = req_wrap->continuation_data();
  const int err = static_cast<int>(req->result);
  const bool is_dir = err == 0 && IsDirectoryMode(req->statbuf.st_mode);
  if (data->mkdir_error() == UV_EEXIST && !data->paths().empty()) {
    if (is_dir) return ContinueMKDirp(req, data);
    return data->Done(UV_ENOTDIR);
  }
  if (err < 0) return data->Done(err);
  data->Done(is_dir ? 0 : UV_EEXIST);
}

void AfterMKDirpStep(uv_fs_t* req) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  FSContinuationData* data = req_wrap->continuation_data();
  int err = static_cast<int>(req->result);
  std::string path = req->path;
  switch (err) {
    case 0:
      data->MaybeSetFirstPath(path);
      if (data->paths().empty()) return data->Done(0);
      return ContinueMKDirp(req, data);
    case UV_EACCES:
    case UV_ENOTDIR:
    case UV_EPERM:
      return data->Done(err);
    case UV_ENOENT: {
      std::string dirname = Dirname(path);
      if (!data->FirstRetry(path)) return data->Done(err);
      if (dirname != path) {
        data->PushPath(std::move(path));
        data->PushPath(std::move(dirname));
        return ContinueMKDirp(req, data);
      }
      // No parent left to create: see MKDirpSync.
      if (!data->paths().empty()) return data->Done(err);
      err = UV_EEXIST;
      break;
    }
    default:
      break;
  }
  uv_fs_req_cleanup(req);
  data->set_mkdir_error(err);
  int stat_err = uv_fs_stat(req->loop, req, path.c_str(), AfterMKDirpStat);
  if (stat_err < 0) data->Done(stat_err);
}

int MKDirpAsync(uv_loop_t* loop, uv_fs_t* req, const char* path, int mode,
                uv_fs_cb cb) {
  FSReqBase* req_wrap = FSReqBase::from_req(req);
  if (req_wrap->continuation_data() == nullptr) {
    req_wrap->set_continuation_data(
        std::make_unique<FSContinuationData>(req, mode, cb));
    req_wrap->continuation_data()->PushPath(path);
  }
  std::string next_path = req_wrap->continuation_data()->PopPath();
  return uv_fs_mkdir(loop, req, next_path.c_str(), mode, AfterMKDirpStep);
}

int CallMKDirpSync(Environment* env, const FunctionCallbackInfo<Value>& args,
                   FSReqWrapSync* req_wrap, const char* path, int mode) {
  env->PrintSyncTrace();
  int err = MKDirpSync(env->event_loop(), &req_wrap->req, path, mode, nullptr);
  if (err < 0) SetSyncError(env, args[4], err, "mkdir");
  return err;
}

void MKDir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_GE(args.Length(), 4);
  BufferValue path(isolate, args[0]);
  CHECK_NOT_NULL(*path);
  int mode = ModeArg(args, 1);
  CHECK(args[2]->IsBoolean());
  const bool mkdirp = args[2]->IsTrue();

  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 3, false, &req_wrap_async)) {
    case CallForm::kAsync:
      if (mkdirp) {
        AsyncCall(env, req_wrap_async, args, "mkdir", UTF8, AfterMkdirp,
                  MKDirpAsync, *path, mode);
      } else {
        AsyncCall(env, req_wrap_async, args, "mkdir", UTF8, AfterNoArgs,
                  uv_fs_mkdir, *path, mode);
      }
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }
  CHECK_EQ(args.Length(), 5);
  FSReqWrapSync req_wrap_sync;
  if (!mkdirp) {
    SyncCall(env, args[4], &req_wrap_sync, "mkdir", uv_fs_mkdir, *path, mode);
    return;
  }
  int err = CallMKDirpSync(env, args, &req_wrap_sync, *path, mode);
  if (err != 0 || req_wrap_sync.continuation_data == nullptr) return;
  const std::string& first_path =
      req_wrap_sync.continuation_data->first_path();
  if (first_path.empty()) return;
  Local<Value> error;
  Local<Value> value;
  if (!StringBytes::Encode(isolate, first_path.c_str(), UTF8, &error)
           .ToLocal(&value)) {
    args[4].As<Object>()
        ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "error"), error)
        .FromMaybe(false);
    return;
  }
  args.GetReturnValue().Set(value);
}

void ReadDir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_GE(args.Length(), 3);
  BufferValue path(isolate, args[0]);
  CHECK_NOT_NULL(*path);
  const enum encoding encoding = ParseEncoding(isolate, args[1], UTF8);
  const bool with_types = args[2]->IsTrue();

  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 3, false, &req_wrap_async)) {
    case CallForm::kAsync:
      req_wrap_async->set_with_file_types(with_types);
      AsyncCall(env, req_wrap_async, args, "scandir", encoding, AfterScanDir,
                uv_fs_scandir, *path, 0 /*flags*/);
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }
  CHECK_EQ(args.Length(), 5);
  FSReqWrapSync req_wrap_sync;
  int err = SyncCall(env, args[4], &req_wrap_sync, "scandir", uv_fs_scandir,
                     *path, 0 /*flags*/);
  if (err < 0) return;
  Local<Value> error;
  Local<Value> result;
  if (!ScanDirResult(env, &req_wrap_sync.req, encoding, with_types, &error)
           .ToLocal(&result)) {
    args[4].As<Object>()
        ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "error"), error)
        .FromMaybe(false);
    return;
  }
  args.GetReturnValue().Set(result);
}

// stat, lstat and fstat: the shared array in the synchronous form.
template <typename Func, typename Target>
void StatCall(const FunctionCallbackInfo<Value>& args, const char* syscall,
              Func fn, Target target) {
  BindingData* binding_data = Realm::GetBindingData<BindingData>(args);
  Environment* env = binding_data->env();
  const bool use_bigint = args[1]->IsTrue();
  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 2, use_bigint, &req_wrap_async)) {
    case CallForm::kAsync:
      AsyncCall(env, req_wrap_async, args, syscall, UTF8, AfterStat, fn,
                target);
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }
  CHECK_EQ(args.Length(), 4);
  FSReqWrapSync req_wrap_sync;
  int err = SyncCall(env, args[3], &req_wrap_sync, syscall, fn, target);
  if (err != 0) return;
  args.GetReturnValue().Set(FillGlobalStatsArray(
      binding_data, use_bigint,
      static_cast<const uv_stat_t*>(req_wrap_sync.req.ptr)));
}

void Stat(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 2);
  BufferValue path(args.GetIsolate(), args[0]);
  CHECK_NOT_NULL(*path);
  StatCall(args, "stat", uv_fs_stat, *path);
}

void LStat(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  BufferValue path(args.GetIsolate(), args[0]);
  CHECK_NOT_NULL(*path);
  StatCall(args, "lstat", uv_fs_lstat, *path);
}

void FStat(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 2);
  StatCall(args, "fstat", uv_fs_fstat, Int32Arg(args, 0));
}

void Link(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 3);
  BufferValue src(isolate, args[0]);
  CHECK_NOT_NULL(*src);
  BufferValue dest(isolate, args[1]);
  CHECK_NOT_NULL(*dest);
  NoResultCall(args, 2, "link", &dest, uv_fs_link, *src, *dest);
}

void Symlink(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 4);
  BufferValue target(isolate, args[0]);
  CHECK_NOT_NULL(*target);
  BufferValue path(isolate, args[1]);
  CHECK_NOT_NULL(*path);
  int flags = Int32Arg(args, 2);
  NoResultCall(args, 3, "symlink", &path, uv_fs_symlink, *target, *path,
               flags);
}

void ReadLink(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  StringResultCall(args, "readlink", AfterStringPtr, uv_fs_readlink, false);
}

void Unlink(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 2);
  BufferValue path(args.GetIsolate(), args[0]);
  CHECK_NOT_NULL(*path);
  NoResultCall(args, 1, "unlink", nullptr, uv_fs_unlink, *path);
}

void RealPath(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  StringResultCall(args, "realpath", AfterStringPtr, uv_fs_realpath, false);
}

void CopyFile(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 3);
  BufferValue src(isolate, args[0]);
  CHECK_NOT_NULL(*src);
  BufferValue dest(isolate, args[1]);
  CHECK_NOT_NULL(*dest);
  int mode = Int32Arg(args, 2);
  NoResultCall(args, 3, "copyfile", &dest, uv_fs_copyfile, *src, *dest, mode);
}

void Chmod(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 2);
  BufferValue path(args.GetIsolate(), args[0]);
  CHECK_NOT_NULL(*path);
  NoResultCall(args, 2, "chmod", nullptr, uv_fs_chmod, *path,
               ModeArg(args, 1));
}

void FChmod(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 2);
  int fd = Int32Arg(args, 0);
  NoResultCall(args, 2, "fchmod", nullptr, uv_fs_fchmod, fd,
               ModeArg(args, 1));
}

// Ids arrive within -1 .. 2^32 - 1; -1 becomes 4294967295 ("leave as is").
uv_uid_t IdArg(const FunctionCallbackInfo<Value>& args, int index) {
  return static_cast<uint32_t>(SafeIntArg(args, index));
}

template <typename Func, typename Target>
void ChownCall(const FunctionCallbackInfo<Value>& args, const char* syscall,
               Func fn, Target target) {
  uv_uid_t uid = IdArg(args, 1);
  uv_gid_t gid = static_cast<uv_gid_t>(IdArg(args, 2));
  NoResultCall(args, 3, syscall, nullptr, fn, target, uid, gid);
}

void Chown(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  BufferValue path(args.GetIsolate(), args[0]);
  CHECK_NOT_NULL(*path);
  ChownCall(args, "chown", uv_fs_chown, *path);
}

void FChown(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  ChownCall(args, "fchown", uv_fs_fchown, Int32Arg(args, 0));
}

void LChown(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  BufferValue path(args.GetIsolate(), args[0]);
  CHECK_NOT_NULL(*path);
  ChownCall(args, "lchown", uv_fs_lchown, *path);
}

template <typename Func, typename Target>
void UTimesCall(const FunctionCallbackInfo<Value>& args, const char* syscall,
                Func fn, Target target) {
  CHECK(args[1]->IsNumber());
  CHECK(args[2]->IsNumber());
  const double atime = args[1].As<Number>()->Value();
  const double mtime = args[2].As<Number>()->Value();
  NoResultCall(args, 3, syscall, nullptr, fn, target, atime, mtime);
}

void UTimes(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  BufferValue path(args.GetIsolate(), args[0]);
  CHECK_NOT_NULL(*path);
  UTimesCall(args, "utime", uv_fs_utime, *path);
}

void FUTimes(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  UTimesCall(args, "futime", uv_fs_futime, Int32Arg(args, 0));
}

void LUTimes(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  BufferValue path(args.GetIsolate(), args[0]);
  CHECK_NOT_NULL(*path);
  UTimesCall(args, "lutime", uv_fs_lutime, *path);
}

void Mkdtemp(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 2);
  StringResultCall(args, "mkdtemp", AfterStringPath, uv_fs_mkdtemp, true);
}

// ---- Reads and writes ------------------------------------------------------

// The common tail of the five transfers: the byte count in every form.
template <typename Func, typename... Args>
void TransferCall(const FunctionCallbackInfo<Value>& args, int req_index,
                  const char* syscall, Func fn, Args... fn_args) {
  Environment* env = Environment::GetCurrent(args);
  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, req_index, false, &req_wrap_async)) {
    case CallForm::kAsync:
      AsyncCall(env, req_wrap_async, args, syscall, UTF8, AfterInteger, fn,
                fn_args...);
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }
  CHECK_EQ(args.Length(), req_index + 2);
  FSReqWrapSync req_wrap_sync;
  int result = SyncCall(env, args[req_index + 1], &req_wrap_sync, syscall, fn,
                        fn_args...);
  args.GetReturnValue().Set(result);
}

void Read(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 5);
  int fd = Int32Arg(args, 0);
  size_t buffer_length;
  char* buffer_data = ViewArg(args, 1, &buffer_length);

  const int64_t off_64 = SafeIntArg(args, 2);
  CHECK_GE(off_64, 0);
  CHECK_LT(static_cast<uint64_t>(off_64), buffer_length);
  const size_t off = static_cast<size_t>(off_64);

  CHECK(args[3]->IsInt32());
  const int32_t len = args[3].As<Int32>()->Value();
  CHECK(len >= 0 && static_cast<size_t>(len) <= buffer_length - off);

  CHECK(IsSafeJsInt(args[4]) || args[4]->IsBigInt());
  const int64_t pos = args[4]->IsNumber()
                          ? args[4].As<Integer>()->Value()
                          : args[4].As<BigInt>()->Int64Value();

  uv_buf_t uvbuf = uv_buf_init(buffer_data + off, len);
  TransferCall(args, 5, "read", uv_fs_read, fd, &uvbuf, 1, pos);
}

// ---- Whole-buffer reads in steps -------------------------------------------

// readFile of a file of known size reads it in steps of bounded size; one
// pool job making all the steps saves a loop round trip per step.
struct SteppedRead {
  uv_work_t work;
  uv_fs_t* req;
  uv_fs_cb cb;
  uv_file fd;
  char* data;
  size_t length;
  size_t step;
  ssize_t result = 0;
};

// Runs on a pool thread: reads at the descriptor's position until the
// buffer is full, the file ends or a read fails.
void SteppedReadWork(uv_work_t* work) {
  SteppedRead* job = ContainerOf(&SteppedRead::work, work);
  size_t total = 0;
  while (total < job->length) {
    uv_fs_t read_req;
    const size_t chunk = std::min(job->step, job->length - total);
    uv_buf_t buf =
        uv_buf_init(job->data + total, static_cast<unsigned int>(chunk));
    ssize_t n = uv_fs_read(job->req->loop, &read_req, job->fd, &buf, 1, -1,
                           nullptr);
    uv_fs_req_cleanup(&read_req);
    if (n < 0) {
      job->result = n;
      return;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  job->result = static_cast<ssize_t>(total);
}

void SteppedReadDone(uv_work_t* work, int status) {
  std::unique_ptr<SteppedRead> job(ContainerOf(&SteppedRead::work, work));
  job->req->result = status < 0 ? status : job->result;
  job->cb(job->req);
}

// Has the shape of a libuv fs function, so that the request is dispatched,
// settled and cleaned up as any read. The request looks to libuv like a
// read that is not queued: uv_cancel answers busy, the cleanup frees nothing.
int ReadInSteps(uv_loop_t* loop, uv_fs_t* req, uv_file fd, char* data,
                size_t length, size_t step, uv_fs_cb cb) {
  CHECK_NOT_NULL(cb);
  req->type = UV_FS;
  req->fs_type = UV_FS_READ;
  req->loop = loop;
  req->cb = cb;
  req->result = 0;
  req->ptr = nullptr;
  req->path = nullptr;
  req->new_path = nullptr;
  req->bufs = nullptr;
  req->work_req.loop = loop;
  req->work_req.work = nullptr;
  auto job = std::make_unique<SteppedRead>();
  job->req = req;
  job->cb = cb;
  job->fd = fd;
  job->data = data;
  job->length = length;
  job->step = step;
  int err = uv_queue_work(loop, &job->work, SteppedReadWork, SteppedReadDone);
  if (err == 0) job.release();  // owned by the queued work until done
  return err;
}

// readInSteps(fd, buffer, step, req): fills the whole buffer from the
// descriptor's position, reading at most `step` bytes at a time; settles
// with the bytes read. Asynchronous only.
void ReadBufferInSteps(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 4);
  Environment* env = Environment::GetCurrent(args);
  int fd = Int32Arg(args, 0);
  size_t buffer_length;
  char* buffer_data = ViewArg(args, 1, &buffer_length);
  CHECK_LE(buffer_length, static_cast<size_t>(INT32_MAX));
  const int32_t step = Int32Arg(args, 2);
  CHECK_GT(step, 0);
  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 3, false, &req_wrap_async)) {
    case CallForm::kAsync:
      AsyncCall(env, req_wrap_async, args, "read", UTF8, AfterInteger,
                ReadInSteps, fd, buffer_data, buffer_length,
                static_cast<size_t>(step));
      return;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      break;
  }
  UNREACHABLE("readInSteps has no synchronous form");
}

// One range per element of a script array of buffers.
void CollectBuffers(const FunctionCallbackInfo<Value>& args,
                    MaybeStackBuffer<uv_buf_t, 1024>* iovs) {
  Local<Context> context = args.GetIsolate()->GetCurrentContext();
  CHECK(args[1]->IsArray());
  Local<Array> chunks = args[1].As<Array>();
  iovs->AllocateSufficientStorage(chunks->Length());
  for (uint32_t i = 0; i < iovs->length(); i++) {
    Local<Value> chunk = chunks->Get(context, i).ToLocalChecked();
    CHECK(chunk->IsArrayBufferView());
    Local<ArrayBufferView> view = chunk.As<ArrayBufferView>();
    (*iovs)[i] = uv_buf_init(
        static_cast<char*>(view->Buffer()->Data()) + view->ByteOffset(),
        static_cast<unsigned int>(view->ByteLength()));
  }
}

void ReadBuffers(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  int fd = Int32Arg(args, 0);
  MaybeStackBuffer<uv_buf_t, 1024> iovs;
  CollectBuffers(args, &iovs);
  const int64_t pos = PositionArg(args, 2);
  TransferCall(args, 3, "read", uv_fs_read, fd, *iovs,
               static_cast<unsigned int>(iovs.length()), pos);
}

void WriteBuffer(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 4);
  int fd = Int32Arg(args, 0);
  size_t buffer_length;
  // A write made now reads the bytes where they are: a view without a
  // buffer (a stream's chunk) would otherwise get one made and filled.
  uint8_t storage[ArrayBufferView::kMaxMovableContents];
  char* buffer_data =
      args.Length() > 5 && args[5]->IsUndefined()
          ? SyncViewArg(args, 1, MemorySpan<uint8_t>(storage, sizeof storage),
                        &buffer_length)
          : ViewArg(args, 1, &buffer_length);

  const int64_t off_64 = SafeIntArg(args, 2);
  CHECK_GE(off_64, 0);
  CHECK_LE(static_cast<uint64_t>(off_64), buffer_length);
  const size_t off = static_cast<size_t>(off_64);

  CHECK(args[3]->IsInt32());
  const int32_t len_32 = args[3].As<Int32>()->Value();
  CHECK_GE(len_32, 0);
  const size_t len = static_cast<size_t>(len_32);
  CHECK_LE(len, buffer_length);
  CHECK_GE(off + len, off);
  CHECK_LE(off + len, buffer_length);

  const int64_t pos = PositionArg(args, 4);
  uv_buf_t uvbuf = uv_buf_init(buffer_data + off, static_cast<unsigned>(len));
  TransferCall(args, 5, "write", uv_fs_write, fd, &uvbuf, 1, pos);
}

void WriteBuffers(const FunctionCallbackInfo<Value>& args) {
  CHECK_GE(args.Length(), 3);
  int fd = Int32Arg(args, 0);
  MaybeStackBuffer<uv_buf_t, 1024> iovs;
  CollectBuffers(args, &iovs);
  const int64_t pos = PositionArg(args, 2);
  TransferCall(args, 3, "write", uv_fs_write, fd, *iovs,
               static_cast<unsigned int>(iovs.length()), pos);
}

// writeString(fd, string, position, encoding, req[, ctx]).
void WriteString(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_GE(args.Length(), 4);
  const int fd = Int32Arg(args, 0);
  Local<Value> value = args[1];
  const int64_t pos = PositionArg(args, 2);
  const enum encoding enc = ParseEncoding(isolate, args[3], UTF8);

  FSReqBase* req_wrap_async;
  const CallForm form = GetCallForm(args, 4, false, &req_wrap_async);
  if (form == CallForm::kFailed) return;

  if (form == CallForm::kAsync) {
    // A value whose conversion throws still completes its request, with the
    // exception as the error, so that no caller waits forever.
    v8::TryCatch try_catch(isolate);
    size_t len;
    if (!StringBytes::StorageSize(isolate, value, enc).To(&len)) {
      if (!try_catch.CanContinue()) {
        try_catch.ReThrow();
        return;
      }
      Local<Value> exception = try_catch.Exception();
      try_catch.Reset();
      req_wrap_async->Reject(exception);
      req_wrap_async->SetReturnValue(args);
      return;
    }
    FSReqBase::FSReqBuffer& stack_buffer =
        req_wrap_async->Init("write", len, enc);
    len = StringBytes::Write(isolate, *stack_buffer, len, value, enc);
    stack_buffer.SetLengthAndZeroTerminate(len);
    uv_buf_t uvbuf = uv_buf_init(*stack_buffer, static_cast<unsigned>(len));
    int err = req_wrap_async->Submit(uv_fs_write, fd, &uvbuf, 1, pos,
                                     AfterInteger);
    req_wrap_async->SetReturnValue(args);
    if (err < 0) {
      uv_fs_t* uv_req = req_wrap_async->req();
      uv_req->result = err;
      uv_req->path = nullptr;
      AfterInteger(uv_req);  // frees the request
    }
    return;
  }

  CHECK_EQ(args.Length(), 6);
  // A string kept outside the engine heap is written from its own memory
  // when its bytes already are the encoding's (the string cannot change or
  // go while this call runs).
  char* data = nullptr;
  size_t len = 0;
  if (value->IsString()) {
    Local<String> str = value.As<String>();
    if ((enc == ASCII || enc == LATIN1) && str->IsExternalOneByte()) {
      const auto* ext = str->GetExternalOneByteStringResource();
      data = const_cast<char*>(ext->data());
      len = ext->length();
    } else if (enc == UCS2 && str->IsExternalTwoByte()) {
      const auto* ext = str->GetExternalStringResource();
      data = reinterpret_cast<char*>(const_cast<uint16_t*>(ext->data()));
      len = ext->length() * sizeof(uint16_t);
    }
  }
  MaybeStackBuffer<char, 64> stack_buffer;
  if (data == nullptr) {
    if (!StringBytes::StorageSize(isolate, value, enc).To(&len)) return;
    stack_buffer.AllocateSufficientStorage(len + 1);
    len = StringBytes::Write(isolate, *stack_buffer, len, value, enc);
    stack_buffer.SetLengthAndZeroTerminate(len);
    data = *stack_buffer;
  }
  uv_buf_t uvbuf = uv_buf_init(data, static_cast<unsigned>(len));
  FSReqWrapSync req_wrap_sync;
  int bytes_written = SyncCall(env, args[5], &req_wrap_sync, "write",
                               uv_fs_write, fd, &uvbuf, 1, pos);
  args.GetReturnValue().Set(bytes_written);
}

// ---- Module-loader helpers -------------------------------------------------

// Frees a request's libuv resources on every way out.
struct FSReqScope {
  uv_fs_t req;
  ~FSReqScope() { uv_fs_req_cleanup(&req); }
};

void InternalModuleStat(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  CHECK(args[0]->IsString());
  Utf8Value path(env->isolate(), args[0]);

  FSReqScope scope;
  int rc = uv_fs_stat(env->event_loop(), &scope.req, *path, nullptr);
  if (rc == 0) {
    // Only the directory bit: block devices and sockets count as 1 too.
    const uv_stat_t* const s = static_cast<const uv_stat_t*>(scope.req.ptr);
    rc = !!(s->st_mode & S_IFDIR);
  }

  args.GetReturnValue().Set(rc);
}

// Whether the text mentions any key the loaders care about, by position of
// quote pairs alone: keys and string values alike are candidates.
bool ContainsModuleKeys(const char* p, const char* end) {
  const char* pos[2] = {nullptr, nullptr};
  int n = 0;
  while (p < end) {
    char c = *p++;
    if (c == '\\') {
      // The byte after a backslash is consumed with it; a consumed
      // backslash escapes the next byte in turn, so a quote right after any
      // backslash is never counted.
      while (p < end && *p++ == '\\') {
      }
      continue;
    }
    if (c != '"') continue;

    pos[n++] = p;
    if (n < 2) continue;
    n = 0;

    size_t length = pos[1] - pos[0] - 1;
    const char* word = pos[0];
    bool match = (length == 4 && (memcmp(word, "main", 4) == 0 ||
                                  memcmp(word, "name", 4) == 0 ||
                                  memcmp(word, "type", 4) == 0)) ||
                 (length == 7 && (memcmp(word, "exports", 7) == 0 ||
                                  memcmp(word, "imports", 7) == 0));
    // A match right at the end of the file does not count.
    if (match) return p < end;
  }
  return false;
}

void InternalModuleReadJSON(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  uv_loop_t* loop = env->event_loop();

  CHECK(args[0]->IsString());
  Utf8Value path(isolate, args[0]);

  if (strlen(*path) != path.length()) {
    // A NUL byte in the path: no such file.
    return args.GetReturnValue().Set(Array::New(isolate));
  }

  int fd;
  {
    FSReqScope open_req;
    fd = uv_fs_open(loop, &open_req.req, *path, O_RDONLY, 0, nullptr);
  }
  if (fd < 0) {
    return args.GetReturnValue().Set(Array::New(isolate));
  }

  struct CloseOnExit {
    uv_loop_t* loop;
    int fd;
    ~CloseOnExit() {
      FSReqScope close_req;
      CHECK_EQ(0, uv_fs_close(loop, &close_req.req, fd, nullptr));
    }
  } close_on_exit{loop, fd};

  constexpr size_t kBlockSize = 32 << 10;
  std::vector<char> chars;
  int64_t offset = 0;
  ssize_t numchars;
  do {
    const size_t start = chars.size();
    chars.resize(start + kBlockSize);

    uv_buf_t buf;
    buf.base = &chars[start];
    buf.len = kBlockSize;

    FSReqScope read_req;
    numchars = uv_fs_read(loop, &read_req.req, fd, &buf, 1, offset, nullptr);
    if (numchars < 0) {
      return args.GetReturnValue().Set(Array::New(isolate));
    }
    offset += numchars;
  } while (static_cast<size_t>(numchars) == kBlockSize);

  size_t start = 0;
  if (offset >= 3 && 0 == memcmp(chars.data(), "\xEF\xBB\xBF", 3)) {
    start = 3;  // Skip the UTF-8 byte-order mark.
  }

  const size_t size = offset - start;
  // Too long for a script string: the loader gets an error to report
  // instead of a text it cannot have.
  if (size > static_cast<size_t>(String::kMaxLength))
    return ThrowErrStringTooLong(isolate);
  bool contains_keys =
      ContainsModuleKeys(chars.data() + start, chars.data() + offset);

  Local<String> text;
  if (!String::NewFromUtf8(isolate, chars.data() + start,
                           NewStringType::kNormal, static_cast<int>(size))
           .ToLocal(&text)) {
    return;  // its exception is pending
  }
  Local<Value> values[] = {text, Boolean::New(isolate, contains_keys)};
  args.GetReturnValue().Set(Array::New(isolate, values, arraysize(values)));
}

// ---- Whole small files -----------------------------------------------------

// A whole-file read of a small regular file in one thread-pool trip: as
// open, fstat, read and close, each waking a pool thread, it costs four.
class SmallFileRead final {
 public:
  SmallFileRead(FSReqBase* req, const char* path, int flags, size_t max_size,
                bool as_handle, bool as_text)
      : req_(req),
        path_(path),
        flags_(flags),
        max_size_(max_size),
        as_handle_(as_handle),
        as_text_(as_text) {
    work_.data = this;
  }

  // Queues the read; the request settles from the loop.
  static void Start(Environment* env, std::unique_ptr<SmallFileRead> job) {
    CHECK_EQ(uv_queue_work(env->event_loop(), &job->work_, Work, After), 0);
    env->IncreaseWaitingRequestCounter();
    job.release();  // owned by the queued work until After
  }

  SmallFileRead(const SmallFileRead&) = delete;
  SmallFileRead& operator=(const SmallFileRead&) = delete;

 private:
  void Fail(const char* syscall) {
    err_ = -errno;
    syscall_ = syscall;
  }

  // Runs on a pool thread: plain system calls, as libuv makes them.
  static void Work(uv_work_t* work) {
    SmallFileRead* job = static_cast<SmallFileRead*>(work->data);
    int fd;
    do {
      fd = open(job->path_.c_str(), job->flags_ | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return job->Fail("open");

    struct stat st;
    if (fstat(fd, &st) != 0) {
      job->Fail("fstat");
      close(fd);
      return;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    if (S_ISREG(st.st_mode) && size != 0 && size <= job->max_size_)
      job->data_ = MallocedBuffer<char>(UncheckedMalloc<char>(size), size);
    // Anything else is read on from the open descriptor.
    if (job->data_.is_empty()) {
      job->fd_ = fd;
      return;
    }
    // Up to the stat size or the end, whichever comes first.
    while (job->length_ < size) {
      ssize_t n =
          read(fd, job->data_.data + job->length_, size - job->length_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        job->Fail("read");
        close(fd);
        return;
      }
      if (n == 0) break;
      job->length_ += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && errno != EINTR && errno != EINPROGRESS)
      job->Fail("close");
  }

  static void After(uv_work_t* work, int status) {
    std::unique_ptr<SmallFileRead> job(
        static_cast<SmallFileRead*>(work->data));
    FSReqBase* req = job->req_.get();
    Environment* env = req->env();
    env->DecreaseWaitingRequestCounter();
    if (status < 0 && job->err_ == 0) {
      job->err_ = status;
      job->syscall_ = "open";
    }
    if (!env->can_call_into_js()) {
      if (job->fd_ >= 0) close(job->fd_);
      return;
    }
    Isolate* isolate = env->isolate();
    HandleScope handle_scope(isolate);
    Context::Scope context_scope(env->context());
    if (job->err_ < 0) {
      const bool with_path = strcmp(job->syscall_, "open") == 0;
      return req->Reject(UVException(isolate, job->err_, job->syscall_,
                                     nullptr,
                                     with_path ? job->path_.c_str() : nullptr,
                                     nullptr));
    }
    if (job->fd_ >= 0 && !job->as_handle_)
      return req->Resolve(Integer::New(isolate, job->fd_));
    if (job->fd_ >= 0) {
      FileHandle* handle = FileHandle::New(req->binding_data(), job->fd_);
      if (handle == nullptr) return;
      return req->Resolve(handle->object());
    }
    if (job->as_text_) return job->ResolveText(req);
    Local<Object> buffer;
    if (Buffer::New(env, job->data_.release(), job->length_).ToLocal(&buffer))
      req->Resolve(buffer);
  }

  // The contents as a UTF-8 decoder that drops a leading BOM gives them.
  void ResolveText(FSReqBase* req) {
    Local<Value> error;
    Local<Value> text;
    if (!Buffer::DecodeUtf8(req->env()->isolate(), data_.data, length_,
                            false, &error)
             .ToLocal(&text)) {
      return req->Reject(error);
    }
    req->Resolve(text);
  }

  uv_work_t work_;
  BaseObjectPtr<FSReqBase> req_;
  std::string path_;
  int flags_;
  size_t max_size_;
  bool as_handle_;
  bool as_text_;
  int err_ = 0;
  const char* syscall_ = nullptr;
  int fd_ = -1;
  MallocedBuffer<char> data_;  // the contents, up to the stat size
  size_t length_ = 0;
};

// readFileSmall(path, flags, maxSize, req[, asText]): a regular file of 1 to
// maxSize bytes settles as a Buffer of its contents, read and closed (with
// `asText`, as their UTF-8 text without a leading BOM); anything else as the
// open descriptor for the caller to read on: a FileHandle in the promise
// form, the number in the callback form.
void ReadFileSmall(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 4);
  BufferValue path(env->isolate(), args[0]);
  CHECK_NOT_NULL(*path);
  const int flags = Int32Arg(args, 1);
  CHECK(args[2]->IsNumber());
  const double max_size = args[2].As<Number>()->Value();
  CHECK_GE(max_size, 0);

  FSReqBase* req_wrap_async;
  switch (GetCallForm(args, 3, false, &req_wrap_async)) {
    case CallForm::kAsync:
      break;
    case CallForm::kFailed:
      return;
    case CallForm::kSync:
      UNREACHABLE();
  }
  req_wrap_async->Init("open", nullptr, 0, UTF8);
  req_wrap_async->SetReturnValue(args);
  SmallFileRead::Start(env, std::make_unique<SmallFileRead>(
                                req_wrap_async, *path, flags,
                                static_cast<size_t>(max_size),
                                !args[3]->IsObject(), args[4]->IsTrue()));
}

// ---- Module texts ----------------------------------------------------------

// readModuleText(path[, size]): the whole text of a regular file of 1 to
// kModuleTextMaxSize bytes, opened, read and closed in one synchronous call
// instead of four binding calls. undefined for anything else (a failed
// call, a NUL in the path, another kind of file, an empty or larger one, a
// short read): the loader then reads it through readFileSync, which reports
// what went wrong as ever. `size` is what the loader's lstat of this very
// name just found, a regular file of that many bytes: the file is then read
// without an fstat of its own, and any other length read is left to
// readFileSync too.
constexpr size_t kModuleTextMaxSize = 16 << 20;

// The file's bytes when it holds exactly `expected` of them: one read asks
// for a byte more, so a file that grew since its lstat is not cut short.
MallocedBuffer<char> ReadExpectedSize(int fd, size_t expected) {
  MallocedBuffer<char> data(UncheckedMalloc<char>(expected + 1), expected + 1);
  if (data.is_empty()) return data;
  size_t done = 0;
  while (done <= expected) {
    const size_t wanted = expected + 1 - done;
    const ssize_t n = read(fd, data.data + done, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
    // A regular file reads short only at its end.
    if (static_cast<size_t>(n) < wanted) break;
  }
  if (done != expected) return MallocedBuffer<char>();
  data.Truncate(expected);
  return data;
}

// The file's bytes, or an empty buffer for every case the caller leaves
// to readFileSync.
MallocedBuffer<char> ReadWholeRegularFile(const char* path, size_t expected,
                                          size_t* length) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return MallocedBuffer<char>();

  MallocedBuffer<char> data;
  struct stat st;
  if (expected > 0) {
    data = ReadExpectedSize(fd, expected);
    *length = expected;
  } else if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
             static_cast<size_t>(st.st_size) <= kModuleTextMaxSize) {
    const size_t size = static_cast<size_t>(st.st_size);
    data = MallocedBuffer<char>(UncheckedMalloc<char>(size), size);
    size_t done = 0;
    while (!data.is_empty() && done < size) {
      const ssize_t n = read(fd, data.data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        data = MallocedBuffer<char>();
      } else {
        done += static_cast<size_t>(n);
      }
    }
    *length = done;
  }
  if (close(fd) != 0 && errno != EINTR && errno != EINPROGRESS)
    return MallocedBuffer<char>();
  return data;
}

void ReadModuleText(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK(args[0]->IsString());
  Utf8Value path(isolate, args[0]);
  if (strlen(*path) != path.length()) return;

  // Sizes out of range take the path that looks for itself.
  size_t expected = 0;
  if (args[1]->IsNumber()) {
    const double size = args[1].As<Number>()->Value();
    if (size >= 1 && size <= static_cast<double>(kModuleTextMaxSize) &&
        size == static_cast<double>(static_cast<size_t>(size))) {
      expected = static_cast<size_t>(size);
    }
  }

  size_t length = 0;
  MallocedBuffer<char> data = ReadWholeRegularFile(*path, expected, &length);
  if (data.is_empty()) return;

  Local<Value> error;
  Local<Value> text;
  if (!StringBytes::Encode(isolate, data.data, length, UTF8, &error)
           .ToLocal(&text)) {
    CHECK(!error.IsEmpty());
    isolate->ThrowException(error);
    return;
  }
  args.GetReturnValue().Set(text);
}

}  // namespace

FSReqBase* GetReqWrap(const FunctionCallbackInfo<Value>& args, int index,
                      bool use_bigint) {
  Local<Value> value = args[index];
  if (value->IsObject()) {
    // Another binding's object in the request's place is refused here;
    // GetCallForm sees the pending exception.
    BaseObject* base = BaseObject::FromJSObject(value);
    FSReqBase* req = dynamic_cast<FSReqBase*>(base);
    if (base != nullptr && req == nullptr) {
      THROW_ERR_INVALID_ARG_TYPE(Environment::GetCurrent(args),
                                 "The argument must be an FSReqCallback");
    }
    return req;
  }

  Realm* realm = Realm::GetCurrent(args);
  if (value->StrictEquals(realm->fs_use_promises_symbol())) {
    BindingData* binding_data = Realm::GetBindingData<BindingData>(args);
    if (use_bigint) {
      return FSReqPromise<AliasedBigInt64Array>::New(binding_data, use_bigint);
    }
    return FSReqPromise<AliasedFloat64Array>::New(binding_data, use_bigint);
  }
  return nullptr;
}

// ---- File handles ----------------------------------------------------------

FileHandle::FileHandle(BindingData* binding_data, Local<Object> obj, int fd)
    : AsyncWrap(binding_data->env(), obj, AsyncWrap::PROVIDER_FILEHANDLE),
      StreamBase(binding_data->env()),
      fd_(fd),
      binding_data_(binding_data) {
  MakeWeak();
  StreamBase::AttachToObject(GetObject());
  obj->SetInternalField(kClosingPromiseSlot,
                        Undefined(binding_data->env()->isolate()));
}

FileHandle* FileHandle::New(BindingData* binding_data, int fd,
                            Local<Object> obj, int64_t offset,
                            int64_t length) {
  Environment* env = binding_data->env();
  if (obj.IsEmpty() &&
      !binding_data->filehandle_template.Get(env->isolate())
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    return nullptr;
  }
  FileHandle* handle = new FileHandle(binding_data, obj, fd);
  handle->read_offset_ = offset;
  handle->read_length_ = length;
  return handle;
}

void FileHandle::New(const FunctionCallbackInfo<Value>& args) {
  BindingData* binding_data = Realm::GetBindingData<BindingData>(args);
  CHECK(args.IsConstructCall());
  CHECK(args[0]->IsInt32());
  const int64_t offset =
      args[1]->IsNumber() ? args[1].As<Integer>()->Value() : -1;
  const int64_t length =
      args[2]->IsNumber() ? args[2].As<Integer>()->Value() : -1;
  FileHandle::New(binding_data, args[0].As<Int32>()->Value(), args.This(),
                  offset, length);
}

FileHandle::~FileHandle() {
  CHECK(!closing_);  // a close in flight keeps the object alive
  Close();
  CHECK(closed_);
}

void FileHandle::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("current_read", current_read_);
}

namespace {

// A descriptor on its way to another thread; closed if it never arrives.
class FileHandleTransferData : public worker::TransferData {
 public:
  explicit FileHandleTransferData(int fd) : fd_(fd) {}
  ~FileHandleTransferData() override {
    if (fd_ < 0) return;
    uv_fs_t req;
    uv_fs_close(nullptr, &req, fd_, nullptr);
    uv_fs_req_cleanup(&req);
  }

  BaseObjectPtr<BaseObject> Deserialize(
      Environment* env, Local<Context> context,
      std::unique_ptr<worker::TransferData> self) override {
    BindingData* bd = Realm::GetBindingData<BindingData>(context);
    if (bd == nullptr) return {};
    FileHandle* handle = FileHandle::New(bd, fd_);
    if (handle == nullptr) return {};
    fd_ = -1;
    return BaseObjectPtr<BaseObject>(handle);
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(FileHandleTransferData)
  SET_SELF_SIZE(FileHandleTransferData)

 private:
  int fd_;
};

}  // namespace

BaseObject::TransferMode FileHandle::GetTransferMode() const {
  // A handle being read or closed stays where it is.
  if (reading_ || closing_ || closed_) return TransferMode::kUntransferable;
  return TransferMode::kTransferable;
}

std::unique_ptr<worker::TransferData> FileHandle::TransferForMessaging() {
  if (reading_ || closing_ || closed_) return {};
  auto data = std::make_unique<FileHandleTransferData>(fd_);
  // The descriptor now belongs to the message: this handle is done with it.
  fd_ = -1;
  closed_ = true;
  return data;
}

void FileHandle::Close() {
  if (closed_ || closing_) return;
  CHECK_NE(fd_, -1);
  uv_fs_t req;
  int ret = uv_fs_close(env()->event_loop(), &req, fd_, nullptr);
  uv_fs_req_cleanup(&req);

  const int fd = fd_;
  AfterClose();

  if (ret < 0) {
    // No script may run during collection: the error is thrown from an
    // immediate, where nothing can catch it.
    env()->SetImmediate([fd, ret](Environment* env) {
      char msg[70];
      snprintf(msg, arraysize(msg),
               "Closing file descriptor %d on garbage collection failed", fd);
      HandleScope handle_scope(env->isolate());
      env->isolate()->ThrowException(
          UVException(env->isolate(), ret, "close", msg));
    });
    return;
  }

  // Only the number is captured: an immediate left at teardown must not
  // hold the binding data past its realm.
  env()->SetImmediate(
      [fd](Environment* env) {
        ProcessEmitWarning(env,
                           "Closing file descriptor %d on garbage collection",
                           fd);
        HandleScope handle_scope(env->isolate());
        BindingData* binding_data =
            Realm::GetBindingData<BindingData>(env->context());
        if (binding_data->emit_filehandle_deprecation_warning) {
          binding_data->emit_filehandle_deprecation_warning = false;
          ProcessEmitDeprecationWarning(
              env,
              "Closing a FileHandle object on garbage collection is "
              "deprecated. Please close FileHandle objects explicitly using "
              "FileHandle.prototype.close(). In the future, an error will be "
              "thrown if a file descriptor is closed during garbage "
              "collection.",
              "DEP0137");
        }
      },
      CallbackFlags::kUnrefed);
}

void FileHandle::AfterClose() {
  closing_ = false;
  closed_ = true;
  fd_ = -1;
  if (reading_ && !persistent().IsEmpty()) EmitRead(UV_EOF);
}

int FileHandle::ReadStart() {
  if (!IsAlive() || IsClosing()) return UV_EOF;
  // Making the read wrap and its buffer may collect: stay alive through it.
  BaseObjectPtr<FileHandle> self{this};

  reading_ = true;
  if (current_read_) return 0;

  if (read_length_ == 0) {
    EmitRead(UV_EOF);
    return 0;
  }

  Isolate* isolate = env()->isolate();
  BaseObjectPtr<FileHandleReadWrap> read_wrap;
  {
    HandleScope handle_scope(isolate);
    AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(env(),
                                                         get_async_id());
    auto& freelist = binding_data_->file_handle_read_wrap_freelist;
    if (!freelist.empty()) {
      read_wrap = std::move(freelist.back());
      freelist.pop_back();
      // Each read is an async resource of its own.
      Local<Object> resource = Object::New(isolate);
      resource
          ->Set(env()->context(), FIXED_ONE_BYTE_STRING(isolate, "handle"),
                read_wrap->object())
          .FromMaybe(false);
      read_wrap->AsyncReset(resource);
      read_wrap->file_handle_ = self;
    } else {
      Local<Object> wrap_obj;
      if (!binding_data_->filehandle_read_wrap_template.Get(isolate)
               ->NewInstance(env()->context())
               .ToLocal(&wrap_obj)) {
        return UV_EBUSY;
      }
      read_wrap = MakeDetachedBaseObject<FileHandleReadWrap>(this, wrap_obj);
    }
  }

  constexpr int64_t kMaxRead = 65536;
  const int64_t recommended_read =
      read_length_ >= 0 && read_length_ <= kMaxRead ? read_length_ : kMaxRead;
  read_wrap->buffer_ = EmitAlloc(static_cast<size_t>(recommended_read));

  current_read_ = std::move(read_wrap);
  int err = current_read_->Submit(uv_fs_read, fd_, &current_read_->buffer_, 1,
                                  read_offset_, OnReadDone);
  if (err < 0) {
    current_read_.reset();
    return err;
  }
  return 0;
}

void FileHandle::OnReadDone(uv_fs_t* req) {
  BaseObjectPtr<FileHandleReadWrap> read_wrap{
      FileHandleReadWrap::from_req(req)};
  BaseObjectPtr<FileHandle> handle = std::move(read_wrap->file_handle_);
  CHECK_EQ(read_wrap.get(), handle->current_read_.get());
  handle->current_read_.reset();

  ssize_t result = req->result;
  const uv_buf_t buffer = read_wrap->buffer_;
  uv_fs_req_cleanup(req);

  auto& freelist = handle->binding_data_->file_handle_read_wrap_freelist;
  if (freelist.size() < 100) {
    read_wrap->Reset();
    freelist.emplace_back(std::move(read_wrap));
  }

  if (result >= 0) {
    if (handle->read_length_ >= 0 && handle->read_length_ < result)
      result = static_cast<ssize_t>(handle->read_length_);
    if (handle->read_length_ != -1) handle->read_length_ -= result;
    if (handle->read_offset_ != -1) handle->read_offset_ += result;
  }
  // Nothing read: the end of the file or of the requested range.
  if (result == 0) result = UV_EOF;

  handle->EmitRead(result, buffer);

  if (handle->reading_) handle->ReadStart();
}

int FileHandle::ReadStop() {
  reading_ = false;
  return 0;
}

ShutdownWrap* FileHandle::CreateShutdownWrap(Local<Object> object) {
  return new SimpleShutdownWrap<ReqWrap<uv_fs_t>>(this, object);
}

int FileHandle::DoShutdown(ShutdownWrap* req_wrap) {
  if (closing_ || closed_) {
    req_wrap->Complete(0);
    return 1;
  }
  auto* wrap = static_cast<SimpleShutdownWrap<ReqWrap<uv_fs_t>>*>(req_wrap);
  closing_ = true;
  CHECK_NE(fd_, -1);
  int err = wrap->Submit(uv_fs_close, fd_, OnShutdownDone);
  if (err < 0) {
    // Not started: the descriptor is left as it was.
    closing_ = false;
    return err;
  }
  return 0;
}

void FileHandle::OnShutdownDone(uv_fs_t* req) {
  auto* wrap = static_cast<SimpleShutdownWrap<ReqWrap<uv_fs_t>>*>(
      ReqWrap<uv_fs_t>::FromRequest(req));
  FileHandle* handle = static_cast<FileHandle*>(wrap->stream());
  handle->AfterClose();
  const int result = static_cast<int>(req->result);
  uv_fs_req_cleanup(req);
  wrap->Complete(result);
}

// File handles are read-only streams.
int FileHandle::DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
                        uv_stream_t* send_handle) {
  return UV_ENOSYS;
}

FileHandle::CloseReq::CloseReq(Environment* env, Local<Object> obj,
                               Local<Promise::Resolver> promise,
                               Local<Value> ref)
    : ReqWrap(env, obj, AsyncWrap::PROVIDER_FILEHANDLECLOSEREQ) {
  promise_.Reset(env->isolate(), promise);
  ref_.Reset(env->isolate(), ref);
}

FileHandle::CloseReq::~CloseReq() {
  uv_fs_req_cleanup(req());
  promise_.Reset();
  ref_.Reset();
}

void FileHandle::CloseReq::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("promise", promise_);
  tracker->TrackField("ref", ref_);
}

FileHandle* FileHandle::CloseReq::file_handle() {
  HandleScope scope(env()->isolate());
  Local<Value> val = ref_.Get(env()->isolate());
  return Unwrap<FileHandle>(val.As<Object>());
}

void FileHandle::CloseReq::Resolve() {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  InternalCallbackScope callback_scope(
      this->env(), object(), {get_async_id(), get_trigger_async_id()});
  Local<Promise::Resolver> resolver = promise_.Get(isolate);
  resolver->Resolve(env()->context(), Undefined(isolate)).FromMaybe(false);
}

void FileHandle::CloseReq::Reject(Local<Value> reason) {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  InternalCallbackScope callback_scope(
      this->env(), object(), {get_async_id(), get_trigger_async_id()});
  Local<Promise::Resolver> resolver = promise_.Get(isolate);
  resolver->Reject(env()->context(), reason).FromMaybe(false);
}

namespace {

void AfterFileHandleClose(uv_fs_t* req) {
  BaseObjectPtr<FileHandle::CloseReq> close(
      FileHandle::CloseReq::from_req(req));
  CHECK(close);
  FileHandle* handle = close->file_handle();
  CHECK_NOT_NULL(handle);
  handle->AfterClose();
  if (!close->env()->can_call_into_js()) return;
  const int result = static_cast<int>(req->result);
  if (result < 0) {
    HandleScope scope(close->env()->isolate());
    close->Reject(UVException(close->env()->isolate(), result, "close"));
  } else {
    close->Resolve();
  }
}

}  // namespace

MaybeLocal<Promise> FileHandle::ClosePromise() {
  Isolate* isolate = env()->isolate();
  EscapableHandleScope scope(isolate);
  Local<Context> context = env()->context();

  Local<Value> maybe_promise = object()->GetInternalField(kClosingPromiseSlot);
  if (!maybe_promise->IsUndefined()) {
    CHECK(maybe_promise->IsPromise());
    return scope.Escape(maybe_promise.As<Promise>());
  }

  CHECK(!closed_);
  CHECK(!closing_);
  CHECK(!reading_);

  Local<Promise::Resolver> resolver =
      Promise::Resolver::New(context).ToLocalChecked();
  Local<Promise> promise = resolver->GetPromise();

  Local<Object> close_req_obj;
  if (!binding_data_->filehandle_close_req_template.Get(isolate)
           ->NewInstance(context)
           .ToLocal(&close_req_obj)) {
    return MaybeLocal<Promise>();
  }
  closing_ = true;
  object()->SetInternalField(kClosingPromiseSlot, promise);

  CloseReq* req = new CloseReq(env(), close_req_obj, resolver, object());
  CHECK_NE(fd_, -1);
  int ret = req->Submit(uv_fs_close, fd_, AfterFileHandleClose);
  if (ret < 0) {
    // Not started: the handle still ends closed and the promise rejected.
    BaseObjectPtr<CloseReq> owner(req);
    owner->Detach();
    AfterClose();
    req->Reject(UVException(isolate, ret, "close"));
  }
  return scope.Escape(promise);
}

void FileHandle::Close(const FunctionCallbackInfo<Value>& args) {
  FileHandle* fd;
  ASSIGN_OR_RETURN_UNWRAP(&fd, args.Holder());
  Local<Promise> ret;
  if (!fd->ClosePromise().ToLocal(&ret)) return;
  args.GetReturnValue().Set(ret);
}

void FileHandle::ReleaseFD(const FunctionCallbackInfo<Value>& args) {
  FileHandle* fd;
  ASSIGN_OR_RETURN_UNWRAP(&fd, args.Holder());
  fd->AfterClose();
}

FileHandleReadWrap::FileHandleReadWrap(FileHandle* handle, Local<Object> obj)
    : ReqWrap(handle->env(), obj, AsyncWrap::PROVIDER_FSREQCALLBACK),
      file_handle_(handle),
      buffer_(uv_buf_init(nullptr, 0)) {}

FileHandleReadWrap::~FileHandleReadWrap() = default;

void FileHandleReadWrap::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("buffer", buffer_.len);
  tracker->TrackField("file_handle", file_handle_);
}

// ---- Initialisation --------------------------------------------------------

namespace {

// The class template of a script-invisible request object.
Local<ObjectTemplate> RequestTemplate(
    Environment* env, const char* name,
    int field_count = BaseObject::kInternalFieldCount) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = FunctionTemplate::New(isolate);
  t->Inherit(AsyncWrap::GetConstructorTemplate(env));
  t->SetClassName(OneByteString(isolate, name));
  Local<ObjectTemplate> instance = t->InstanceTemplate();
  instance->SetInternalFieldCount(field_count);
  return instance;
}

#define FS_METHODS(V)                                                         \
  V("access", Access)                                                         \
  V("close", Close)                                                           \
  V("open", Open)                                                             \
  V("openFileHandle", OpenFileHandle)                                         \
  V("read", Read)                                                             \
  V("readBuffers", ReadBuffers)                                               \
  V("readInSteps", ReadBufferInSteps)                                         \
  V("fdatasync", Fdatasync)                                                   \
  V("fsync", Fsync)                                                           \
  V("rename", Rename)                                                         \
  V("ftruncate", FTruncate)                                                   \
  V("rmdir", RMDir)                                                           \
  V("mkdir", MKDir)                                                           \
  V("readdir", ReadDir)                                                       \
  V("internalModuleReadJSON", InternalModuleReadJSON)                         \
  V("internalModuleStat", InternalModuleStat)                                 \
  V("stat", Stat)                                                             \
  V("lstat", LStat)                                                           \
  V("fstat", FStat)                                                           \
  V("link", Link)                                                             \
  V("symlink", Symlink)                                                       \
  V("readlink", ReadLink)                                                     \
  V("unlink", Unlink)                                                         \
  V("writeBuffer", WriteBuffer)                                               \
  V("writeBuffers", WriteBuffers)                                             \
  V("writeString", WriteString)                                               \
  V("realpath", RealPath)                                                     \
  V("copyFile", CopyFile)                                                     \
  V("chmod", Chmod)                                                           \
  V("fchmod", FChmod)                                                         \
  V("chown", Chown)                                                           \
  V("fchown", FChown)                                                         \
  V("lchown", LChown)                                                         \
  V("utimes", UTimes)                                                         \
  V("futimes", FUTimes)                                                       \
  V("lutimes", LUTimes)                                                       \
  V("mkdtemp", Mkdtemp)                                                       \
  V("readFileSmall", ReadFileSmall)                                           \
  V("readModuleText", ReadModuleText)

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  CHECK_NOT_NULL(env);
  Isolate* isolate = env->isolate();
  BindingData* const binding_data =
      env->AddBindingData<BindingData>(context, target);
  if (binding_data == nullptr) return;

#define V(name, fn) SetMethod(context, target, name, fn);
  FS_METHODS(V)
#undef V

  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "kFsStatsFieldsNumber"),
            Integer::New(isolate, kFsStatsFieldsNumber))
      .Check();

  StatWatcher::Initialize(env, target);

  Local<FunctionTemplate> fst = NewFunctionTemplate(isolate, NewFSReqCallback);
  fst->InstanceTemplate()->SetInternalFieldCount(
      FSReqBase::kInternalFieldCount);
  fst->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetConstructorFunction(context, target, "FSReqCallback", fst);

  binding_data->filehandle_read_wrap_template.Reset(
      isolate, RequestTemplate(env, "FileHandleReqWrap"));
  binding_data->fsreqpromise_template.Reset(
      isolate,
      RequestTemplate(env, "FSReqPromise",
                      FSReqPromise<AliasedFloat64Array>::kInternalFieldCount));

  Local<FunctionTemplate> fd = NewFunctionTemplate(
      isolate, static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
                   FileHandle::New));
  fd->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, fd, "close",
                 static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
                     FileHandle::Close));
  SetProtoMethod(isolate, fd, "releaseFD", FileHandle::ReleaseFD);
  Local<ObjectTemplate> fdt = fd->InstanceTemplate();
  fdt->SetInternalFieldCount(FileHandle::kFileHandleFieldCount);
  StreamBase::AddMethods(env, fd);
  SetConstructorFunction(context, target, "FileHandle", fd);
  binding_data->filehandle_template.Reset(isolate, fdt);

  binding_data->filehandle_close_req_template.Reset(
      isolate, RequestTemplate(env, "FileHandleCloseReq"));

  Local<Symbol> use_promises_symbol =
      Symbol::New(isolate, FIXED_ONE_BYTE_STRING(isolate, "use promises"));
  env->set_fs_use_promises_symbol(use_promises_symbol);
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "kUsePromises"),
            use_promises_symbol)
      .Check();
}

using BindingMethod = void (*)(const FunctionCallbackInfo<Value>&);

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  StatWatcher::RegisterExternalReferences(registry);
#define V(name, fn) registry->Register(fn);
  FS_METHODS(V)
#undef V
  registry->Register(NewFSReqCallback);
  registry->Register(static_cast<BindingMethod>(FileHandle::New));
  registry->Register(static_cast<BindingMethod>(FileHandle::Close));
  registry->Register(FileHandle::ReleaseFD);
  StreamBase::RegisterExternalReferences(registry);
}

}  // namespace

}  // namespace fs
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(fs, vorn::fs::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(fs, vorn::fs::RegisterExternalReferences)
