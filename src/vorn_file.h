// The fs binding: its requests in three calling forms, the binding data with
// the shared stat arrays, recursive mkdir and file handles.
#ifndef SRC_VORN_FILE_H_
#define SRC_VORN_FILE_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "aliased_buffer.h"
#include "base_object.h"
#include "memory_tracker.h"
#include "req_wrap.h"
#include "stream_base.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_snapshotable.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class ExternalReferenceRegistry;

namespace fs {

class FileHandleReadWrap;

// Elements of one stat record; the shared arrays hold two records.
constexpr size_t kFsStatsFieldsNumber = 18;
constexpr size_t kFsStatsBufferLength = kFsStatsFieldsNumber * 2;

class BindingData : public SnapshotableObject {
 public:
  BindingData(Environment* env, v8::Local<v8::Object> wrap);

  bool PrepareForSerialization(v8::Local<v8::Context> context,
                               std::string* error) override;

  AliasedFloat64Array stats_field_array;
  AliasedBigInt64Array stats_field_bigint_array;

  std::vector<BaseObjectPtr<FileHandleReadWrap>>
      file_handle_read_wrap_freelist;

  // Object templates of the script-invisible classes, made by Initialize.
  v8::Global<v8::ObjectTemplate> fsreqpromise_template;
  v8::Global<v8::ObjectTemplate> filehandle_template;
  v8::Global<v8::ObjectTemplate> filehandle_close_req_template;
  v8::Global<v8::ObjectTemplate> filehandle_read_wrap_template;

  // Cleared by the first garbage-collection close of a file handle.
  bool emit_filehandle_deprecation_warning = true;

  static constexpr const char* type_name = "vorn::fs::BindingData";

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_SELF_SIZE(BindingData)
  SET_MEMORY_INFO_NAME(BindingData)
};

// Copies one libuv stat result into `fields` at element `offset`.
template <typename NativeT, typename V8T>
void FillStatsArray(AliasedBufferBase<NativeT, V8T>* fields,
                    const uv_stat_t* s, const size_t offset = 0);

// The state of one recursive mkdir, on the request that runs it.
class FSContinuationData : public MemoryRetainer {
 public:
  FSContinuationData(uv_fs_t* req, int mode, uv_fs_cb done_cb);

  void PushPath(std::string&& path);
  void PushPath(const std::string& path);
  std::string PopPath();
  // Only the first directory the sequence created is kept.
  void MaybeSetFirstPath(const std::string& path);
  void Done(int result);

  int mode() const { return mode_; }
  // The code of the mkdir whose path the asynchronous driver stats.
  int mkdir_error() const { return mkdir_error_; }
  void set_mkdir_error(int err) { mkdir_error_ = err; }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::string& first_path() const { return first_path_; }
  // False when `path` met ENOENT before: its parent then existed, so a
  // second ENOENT (a parent that takes no children, as in /proc) is final.
  bool FirstRetry(const std::string& path) { return retried_.insert(path).second; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(FSContinuationData)
  SET_SELF_SIZE(FSContinuationData)

 private:
  uv_fs_cb done_cb_;
  uv_fs_t* req_;
  int mode_;
  int mkdir_error_ = 0;
  std::vector<std::string> paths_;
  std::string first_path_;
  std::set<std::string> retried_;
};

class FSReqBase : public ReqWrap<uv_fs_t> {
 public:
  typedef MaybeStackBuffer<char, 64> FSReqBuffer;

  inline FSReqBase(BindingData* binding_data, v8::Local<v8::Object> req,
                   AsyncWrap::ProviderType type, bool use_bigint);
  ~FSReqBase() override;

  inline void Init(const char* syscall, const char* data, size_t len,
                   enum encoding encoding);
  inline FSReqBuffer& Init(const char* syscall, size_t len,
                           enum encoding encoding);

  virtual void Reject(v8::Local<v8::Value> reject) = 0;
  virtual void Resolve(v8::Local<v8::Value> value) = 0;
  virtual void ResolveStat(const uv_stat_t* stat) = 0;
  virtual void SetReturnValue(
      const v8::FunctionCallbackInfo<v8::Value>& args) = 0;

  const char* syscall() const { return syscall_; }
  const char* data() const { return has_data_ ? *buffer_ : nullptr; }
  enum encoding encoding() const { return encoding_; }
  bool use_bigint() const { return use_bigint_; }
  bool is_plain_open() const { return is_plain_open_; }
  bool with_file_types() const { return with_file_types_; }

  void set_is_plain_open(bool value) { is_plain_open_ = value; }
  void set_with_file_types(bool value) { with_file_types_ = value; }

  FSContinuationData* continuation_data() const {
    return continuation_data_.get();
  }
  void set_continuation_data(std::unique_ptr<FSContinuationData> data) {
    continuation_data_ = std::move(data);
  }

  static FSReqBase* from_req(uv_fs_t* req) {
    return static_cast<FSReqBase*>(ReqWrap::FromRequest(req));
  }

  FSReqBase(const FSReqBase&) = delete;
  FSReqBase& operator=(const FSReqBase&) = delete;

  void MemoryInfo(MemoryTracker* tracker) const override;

  BindingData* binding_data() { return binding_data_.get(); }

 private:
  std::unique_ptr<FSContinuationData> continuation_data_;
  enum encoding encoding_ = UTF8;
  bool has_data_ = false;
  bool use_bigint_ = false;
  bool is_plain_open_ = false;
  bool with_file_types_ = false;
  const char* syscall_ = nullptr;

  BaseObjectPtr<BindingData> binding_data_;

  // The destination of a two-path operation, or the bytes of a string write.
  FSReqBuffer buffer_;
};

class FSReqCallback final : public FSReqBase {
 public:
  inline FSReqCallback(BindingData* binding_data, v8::Local<v8::Object> req,
                       bool use_bigint);

  void Reject(v8::Local<v8::Value> reject) override;
  void Resolve(v8::Local<v8::Value> value) override;
  void ResolveStat(const uv_stat_t* stat) override;
  void SetReturnValue(
      const v8::FunctionCallbackInfo<v8::Value>& args) override;

  SET_MEMORY_INFO_NAME(FSReqCallback)
  SET_SELF_SIZE(FSReqCallback)

  FSReqCallback(const FSReqCallback&) = delete;
  FSReqCallback& operator=(const FSReqCallback&) = delete;
};

template <typename AliasedBufferT>
class FSReqPromise final : public FSReqBase {
 public:
  // The internal field that holds the request's promise resolver.
  static constexpr int kResolverField = BaseObject::kInternalFieldCount;
  static constexpr int kInternalFieldCount = kResolverField + 1;

  static inline FSReqPromise* New(BindingData* binding_data, bool use_bigint);
  inline ~FSReqPromise() override;

  inline void Reject(v8::Local<v8::Value> reject) override;
  inline void Resolve(v8::Local<v8::Value> value) override;
  inline void ResolveStat(const uv_stat_t* stat) override;
  inline void SetReturnValue(
      const v8::FunctionCallbackInfo<v8::Value>& args) override;
  inline void MemoryInfo(MemoryTracker* tracker) const override;

  SET_MEMORY_INFO_NAME(FSReqPromise)
  SET_SELF_SIZE(FSReqPromise)

  FSReqPromise(const FSReqPromise&) = delete;
  FSReqPromise& operator=(const FSReqPromise&) = delete;

  inline FSReqPromise(BindingData* binding_data, v8::Local<v8::Object> obj,
                      bool use_bigint);

 private:
  // The resolver kept as the script object's `promise`.
  inline v8::MaybeLocal<v8::Promise::Resolver> GetResolver();

  bool finished_ = false;
  std::unique_ptr<AliasedBufferT> stats_field_array_;
};

// Opened first by every completion: holds the request until the scope ends
// and settles failures.
class FSReqAfterScope final {
 public:
  FSReqAfterScope(FSReqBase* wrap, uv_fs_t* req);
  ~FSReqAfterScope();
  void Clear();

  bool Proceed();

  void Reject(uv_fs_t* req);

  FSReqAfterScope(const FSReqAfterScope&) = delete;
  FSReqAfterScope& operator=(const FSReqAfterScope&) = delete;

 private:
  BaseObjectPtr<FSReqBase> wrap_;
  uv_fs_t* req_ = nullptr;
  v8::HandleScope handle_scope_;
  v8::Context::Scope context_scope_;
};

// The request of a synchronous call, on the caller's stack.
class FSReqWrapSync {
 public:
  FSReqWrapSync() { memset(&req, 0, sizeof(req)); }
  ~FSReqWrapSync() { uv_fs_req_cleanup(&req); }

  uv_fs_t req;
  std::unique_ptr<FSContinuationData> continuation_data;

  FSReqWrapSync(const FSReqWrapSync&) = delete;
  FSReqWrapSync& operator=(const FSReqWrapSync&) = delete;
};

// Returns the request of the asynchronous forms, or null for the synchronous
// one (and when a promise request could not be made: an exception is then
// pending).
FSReqBase* GetReqWrap(const v8::FunctionCallbackInfo<v8::Value>& args,
                      int index, bool use_bigint = false);

// An open descriptor owned by a script object; reads as a native stream.
class FileHandle final : public AsyncWrap, public StreamBase {
 public:
  enum InternalFields {
    kFileHandleBaseField = StreamBase::kInternalFieldCount,
    kClosingPromiseSlot,
    kFileHandleFieldCount
  };

  static FileHandle* New(BindingData* binding_data, int fd,
                         v8::Local<v8::Object> obj = v8::Local<v8::Object>(),
                         int64_t offset = -1, int64_t length = -1);
  ~FileHandle() override;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);

  int GetFD() override { return fd_; }

  // close(): the promise of the one close of this handle.
  static void Close(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ReleaseFD(const v8::FunctionCallbackInfo<v8::Value>& args);

  TransferMode GetTransferMode() const override;
  std::unique_ptr<worker::TransferData> TransferForMessaging() override;

  // The descriptor is gone (closed, released): the handle is closed.
  void AfterClose();

  // The stream: read-only, closing on shutdown.
  int ReadStart() override;
  int ReadStop() override;
  bool IsAlive() override { return !closed_; }
  bool IsClosing() override { return closing_; }
  AsyncWrap* GetAsyncWrap() override { return this; }
  ShutdownWrap* CreateShutdownWrap(v8::Local<v8::Object> object) override;
  int DoShutdown(ShutdownWrap* req_wrap) override;
  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(FileHandle)
  SET_SELF_SIZE(FileHandle)

  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  class CloseReq final : public ReqWrap<uv_fs_t> {
   public:
    CloseReq(Environment* env, v8::Local<v8::Object> obj,
             v8::Local<v8::Promise::Resolver> promise,
             v8::Local<v8::Value> ref);
    ~CloseReq() override;

    FileHandle* file_handle();

    void MemoryInfo(MemoryTracker* tracker) const override;
    SET_MEMORY_INFO_NAME(CloseReq)
    SET_SELF_SIZE(CloseReq)

    void Resolve();
    void Reject(v8::Local<v8::Value> reason);

    static CloseReq* from_req(uv_fs_t* req) {
      return static_cast<CloseReq*>(ReqWrap::FromRequest(req));
    }

    CloseReq(const CloseReq&) = delete;
    CloseReq& operator=(const CloseReq&) = delete;

   private:
    v8::Global<v8::Promise::Resolver> promise_{};
    v8::Global<v8::Value> ref_{};
  };

 private:
  FileHandle(BindingData* binding_data, v8::Local<v8::Object> obj, int fd);

  // The closing of a handle dropped without close(): synchronous, reported
  // through immediates because no script may run during collection.
  void Close();

  v8::MaybeLocal<v8::Promise> ClosePromise();

  static void OnReadDone(uv_fs_t* req);
  static void OnShutdownDone(uv_fs_t* req);

  int fd_;
  bool closing_ = false;
  bool closed_ = false;
  bool reading_ = false;
  int64_t read_offset_ = -1;
  int64_t read_length_ = -1;

  BaseObjectPtr<FileHandleReadWrap> current_read_;

  BaseObjectPtr<BindingData> binding_data_;
};

// One stream read of a file handle; idle ones wait in the binding data.
class FileHandleReadWrap final : public ReqWrap<uv_fs_t> {
 public:
  FileHandleReadWrap(FileHandle* handle, v8::Local<v8::Object> obj);
  ~FileHandleReadWrap() override;

  static FileHandleReadWrap* from_req(uv_fs_t* req) {
    return static_cast<FileHandleReadWrap*>(ReqWrap::FromRequest(req));
  }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(FileHandleReadWrap)
  SET_SELF_SIZE(FileHandleReadWrap)

 private:
  // Strong while the read is in flight: the script side may reach the
  // handle only through the callbacks this read is about to call, so the
  // collector would otherwise finalize it under the read.
  BaseObjectPtr<FileHandle> file_handle_;
  uv_buf_t buffer_;

  friend class FileHandle;
};

// Basename("/usr/bin/prog.exe", ".exe") is "prog".
std::string Basename(const std::string& str, const std::string& extension);
// Namespaced paths do not exist on this platform.
inline std::string FromNamespacedPath(std::string path) { return path; }

// Runs a whole recursive mkdir on the calling thread; 0 or a libuv error.
int MKDirpSync(uv_loop_t* loop, uv_fs_t* req, const std::string& path,
               int mode, uv_fs_cb cb = nullptr);

}  // namespace fs
}  // namespace vorn

#endif  // SRC_VORN_FILE_H_
