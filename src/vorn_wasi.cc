// Binding "wasi": the script ends of the WASI preview 1 calls. Each call
// checks its arguments, checks every guest range it will touch against the
// bound memory, runs the sylk call and writes the results into guest
// memory only when it succeeded; the result is the WASI errno.

#include "vorn_wasi.h"

#include <cinttypes>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "base_object-inl.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "util-inl.h"
#include "v8-wasm.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace wasi {

using v8::Array;
using v8::ArrayBuffer;
using v8::BigInt;
using v8::Context;
using v8::Exception;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Value;
using v8::WasmMemoryObject;

namespace {

Local<Value> WASIException(Local<Context> context, sylk_errno_t err,
                           const char* syscall) {
  Isolate* isolate = context->GetIsolate();
  const char* name = sylk_embedder_err_code_to_string(err);
  std::string message = std::string(name) + ", " + syscall;
  Local<Object> error =
      Exception::Error(OneByteString(isolate, message.c_str())).As<Object>();
  if (error
          ->Set(context, OneByteString(isolate, "errno"),
                Integer::New(isolate, err))
          .IsNothing() ||
      error
          ->Set(context, OneByteString(isolate, "code"),
                OneByteString(isolate, name))
          .IsNothing() ||
      error
          ->Set(context, OneByteString(isolate, "syscall"),
                OneByteString(isolate, syscall))
          .IsNothing()) {
    return Local<Value>();
  }
  return error;
}

// One call's protocol: argument count and kinds, the receiver, the started
// check, the debug line, the memory and the range checks. A failing step
// sets the result (or throws) and every later step does nothing.
class Call {
 public:
  Call(const FunctionCallbackInfo<Value>& args, const char* name,
       int expected)
      : args_(args), name_(name), ok_(args.Length() == expected) {}

  Call& U32(uint32_t* out) {
    if (!ok_) return *this;
    Local<Value> value = args_[index_++];
    double d;
    if (!value->IsNumber() ||
        !((d = value.As<Number>()->Value()) >= 0 && d <= 4294967295.0 &&
          std::floor(d) == d)) {
      ok_ = false;
      return *this;
    }
    *out = static_cast<uint32_t>(d);
    Log(*out);
    return *this;
  }
  Call& U16(uint16_t* out) {
    uint32_t v = 0;
    U32(&v);
    *out = static_cast<uint16_t>(v);
    if (ok_) values_[count_ - 1] = *out;
    return *this;
  }
  Call& U8(uint8_t* out) {
    uint32_t v = 0;
    U32(&v);
    *out = static_cast<uint8_t>(v);
    if (ok_) values_[count_ - 1] = *out;
    return *this;
  }
  Call& U64(uint64_t* out) {
    if (!ok_) return *this;
    Local<Value> value = args_[index_++];
    if (!value->IsBigInt()) {
      ok_ = false;
      return *this;
    }
    *out = value.As<BigInt>()->Uint64Value();
    Log(*out);
    return *this;
  }
  Call& S64(int64_t* out) {
    if (!ok_) return *this;
    Local<Value> value = args_[index_++];
    if (!value->IsBigInt()) {
      ok_ = false;
      return *this;
    }
    *out = value.As<BigInt>()->Int64Value();
    signed_ = count_;
    Log(static_cast<uint64_t>(*out));
    return *this;
  }

  // Steps 1 to 5: the WASI object, or null when the call is over.
  WASI* Begin(const char* debug_name = nullptr,
              std::initializer_list<size_t> shown = {}) {
    if (!ok_) {
      args_.GetReturnValue().Set(SYLK_EINVAL);
      return nullptr;
    }
    WASI* wasi = Unwrap<WASI>(args_.This());
    if (wasi == nullptr) return nullptr;
    if (!wasi->has_memory()) {
      THROW_ERR_WASI_NOT_STARTED(wasi->env());
      return nullptr;
    }
    EnabledDebugList* list = GetEnabledDebugList(wasi->env());
    if (list->enabled(DebugCategory::WASI)) {
      std::string line = debug_name != nullptr ? debug_name : name_;
      line += '(';
      bool first = true;
      auto add = [&](int i) {
        if (!first) line += ", ";
        line += i == signed_ ? std::to_string(static_cast<int64_t>(values_[i]))
                             : std::to_string(values_[i]);
        first = false;
      };
      if (shown.size() > 0) {
        for (size_t i : shown) add(static_cast<int>(i));
      } else {
        for (int i = 0; i < count_; i++) add(i);
      }
      line += ")\n";
      FPrintF(stderr, "%s", line.c_str());
    }
    wasi->backingStore(&memory_, &memory_size_);
    return wasi;
  }

  // Step 7: a guest range; false (and 61) when it leaves the memory.
  bool Check(uint64_t offset, uint64_t size) {
    if (sylk_serdes_check_bounds(offset, memory_size_, size)) return true;
    Return(SYLK_EOVERFLOW);
    return false;
  }
  bool CheckArray(uint64_t offset, uint64_t size, uint64_t count) {
    if (sylk_serdes_check_array_bounds(offset, memory_size_, size, count))
      return true;
    Return(SYLK_EOVERFLOW);
    return false;
  }

  char* memory() const { return memory_; }
  size_t memory_size() const { return memory_size_; }
  void Return(sylk_errno_t err) { args_.GetReturnValue().Set(err); }

 private:
  // The converted arguments, kept for the debug line.
  void Log(uint64_t value) { values_[count_++] = value; }

  const FunctionCallbackInfo<Value>& args_;
  const char* name_;
  bool ok_;
  int index_ = 0;
  uint64_t values_[9];
  int count_ = 0;
  int signed_ = -1;
  char* memory_ = nullptr;
  size_t memory_size_ = 0;
};

// The guest's iovec array as host buffers, checked record by record.
template <typename Vec>
bool ReadVectors(Call* call, uint32_t offset, uint32_t count,
                 std::vector<Vec>* out) {
  out->resize(count);
  sylk_errno_t err;
  if constexpr (std::is_same_v<Vec, sylk_iovec_t>) {
    err = sylk_serdes_readv_iovec_t(call->memory(), call->memory_size(),
                                    offset, out->data(), count);
  } else {
    err = sylk_serdes_readv_ciovec_t(call->memory(), call->memory_size(),
                                     offset, out->data(), count);
  }
  if (err == SYLK_ESUCCESS) return true;
  call->Return(err);
  return false;
}

// ---- Arguments and environment ---------------------------------------------

// args_get and environ_get: the library fills a host pointer array, which
// is turned into guest offsets inside the guest's buffer.
template <sylk_errno_t (*Get)(sylk_t*, char**, char*)>
void ListGet(const FunctionCallbackInfo<Value>& args, const char* name,
             bool environ) {
  uint32_t list_ptr;
  uint32_t buf_ptr;
  Call call(args, name, 2);
  call.U32(&list_ptr).U32(&buf_ptr);
  WASI* wasi = call.Begin();
  if (wasi == nullptr) return;
  sylk_t* sylk = wasi->sylk();
  const uint32_t count = environ ? sylk->envc : sylk->argc;
  const uint32_t size = environ ? sylk->env_buf_size : sylk->argv_buf_size;
  if (!call.Check(buf_ptr, size) || !call.CheckArray(list_ptr, 4, count))
    return;
  // Nothing to copy is a success: the guest asked for an empty list.
  if (count == 0) return call.Return(SYLK_ESUCCESS);
  std::vector<char*> pointers(count);
  char* buf = call.memory() + buf_ptr;
  sylk_errno_t err = Get(sylk, pointers.data(), buf);
  if (err == SYLK_ESUCCESS) {
    for (uint32_t i = 0; i < count; i++) {
      sylk_serdes_write_uint32_t(call.memory(), list_ptr + i * 4,
                                 buf_ptr + (pointers[i] - pointers[0]));
    }
  }
  call.Return(err);
}

template <sylk_errno_t (*Get)(sylk_t*, sylk_size_t*, sylk_size_t*)>
void SizesGet(const FunctionCallbackInfo<Value>& args, const char* name) {
  uint32_t count_ptr;
  uint32_t size_ptr;
  Call call(args, name, 2);
  call.U32(&count_ptr).U32(&size_ptr);
  WASI* wasi = call.Begin();
  if (wasi == nullptr) return;
  if (!call.Check(count_ptr, 4) || !call.Check(size_ptr, 4)) return;
  sylk_size_t count;
  sylk_size_t size;
  sylk_errno_t err = Get(wasi->sylk(), &count, &size);
  if (err == SYLK_ESUCCESS) {
    sylk_serdes_write_size_t(call.memory(), count_ptr, count);
    sylk_serdes_write_size_t(call.memory(), size_ptr, size);
  }
  call.Return(err);
}

void ArgsGet(const FunctionCallbackInfo<Value>& args) {
  ListGet<sylk_args_get>(args, "args_get", false);
}
void ArgsSizesGet(const FunctionCallbackInfo<Value>& args) {
  SizesGet<sylk_args_sizes_get>(args, "args_sizes_get");
}
void EnvironGet(const FunctionCallbackInfo<Value>& args) {
  ListGet<sylk_environ_get>(args, "environ_get", true);
}
void EnvironSizesGet(const FunctionCallbackInfo<Value>& args) {
  SizesGet<sylk_environ_sizes_get>(args, "environ_sizes_get");
}

// ---- Clocks -----------------------------------------------------------------

void ClockResGet(const FunctionCallbackInfo<Value>& args) {
  uint32_t clock_id;
  uint32_t resolution_ptr;
  Call call(args, "clock_res_get", 2);
  call.U32(&clock_id).U32(&resolution_ptr);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(resolution_ptr, 8)) return;
  sylk_timestamp_t resolution;
  sylk_errno_t err = sylk_clock_res_get(wasi->sylk(), clock_id, &resolution);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_timestamp_t(call.memory(), resolution_ptr, resolution);
  call.Return(err);
}

void ClockTimeGet(const FunctionCallbackInfo<Value>& args) {
  uint32_t clock_id;
  uint64_t precision;
  uint32_t time_ptr;
  Call call(args, "clock_time_get", 3);
  call.U32(&clock_id).U64(&precision).U32(&time_ptr);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(time_ptr, 8)) return;
  sylk_timestamp_t time;
  sylk_errno_t err =
      sylk_clock_time_get(wasi->sylk(), clock_id, precision, &time);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_timestamp_t(call.memory(), time_ptr, time);
  call.Return(err);
}

// ---- Descriptor calls ---------------------------------------------------

// Reads an argument into the integer type a sylk call takes.
void Read(Call* call, uint32_t* out) { call->U32(out); }
void Read(Call* call, uint16_t* out) { call->U16(out); }
void Read(Call* call, uint8_t* out) { call->U8(out); }
void Read(Call* call, uint64_t* out) { call->U64(out); }

// The calls whose arguments are all integers passed straight through: the
// argument list is read off the sylk function's own parameter types.
template <auto Fn>
struct ScalarCall;

template <typename... Ts, sylk_errno_t (*Fn)(sylk_t*, Ts...)>
struct ScalarCall<Fn> {
  static void Run(const FunctionCallbackInfo<Value>& args, const char* name) {
    Call call(args, name, sizeof...(Ts));
    std::tuple<Ts...> values{};
    std::apply([&](auto&... v) { (Read(&call, &v), ...); }, values);
    WASI* wasi = call.Begin();
    if (wasi == nullptr) return;
    call.Return(std::apply(
        [&](auto... v) { return Fn(wasi->sylk(), v...); }, values));
  }
};

void FdAdvise(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_fd_advise>::Run(args, "fd_advise");
}

void FdAllocate(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_fd_allocate>::Run(args, "fd_allocate");
}

void FdClose(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_fd_close>::Run(args, "fd_close");
}
void FdDatasync(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_fd_datasync>::Run(args, "fd_datasync");
}
void FdSync(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_fd_sync>::Run(args, "fd_sync");
}

void FdFdstatGet(const FunctionCallbackInfo<Value>& args) {
  uint32_t fd;
  uint32_t buf;
  Call call(args, "fd_fdstat_get", 2);
  call.U32(&fd).U32(&buf);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(buf, SYLK_SERDES_SIZE_fdstat_t)) return;
  sylk_fdstat_t stats;
  sylk_errno_t err = sylk_fd_fdstat_get(wasi->sylk(), fd, &stats);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_fdstat_t(call.memory(), buf, &stats);
  call.Return(err);
}

void FdFdstatSetFlags(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_fd_fdstat_set_flags>::Run(args, "fd_fdstat_set_flags");
}

void FdFdstatSetRights(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_fd_fdstat_set_rights>::Run(args, "fd_fdstat_set_rights");
}

void FdFilestatGet(const FunctionCallbackInfo<Value>& args) {
  uint32_t fd;
  uint32_t buf;
  Call call(args, "fd_filestat_get", 2);
  call.U32(&fd).U32(&buf);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(buf, SYLK_SERDES_SIZE_filestat_t))
    return;
  sylk_filestat_t stats;
  sylk_errno_t err = sylk_fd_filestat_get(wasi->sylk(), fd, &stats);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_filestat_t(call.memory(), buf, &stats);
  call.Return(err);
}

void FdFilestatSetSize(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_fd_filestat_set_size>::Run(args, "fd_filestat_set_size");
}

void FdFilestatSetTimes(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_fd_filestat_set_times>::Run(args, "fd_filestat_set_times");
}

// fd_read, fd_write, fd_pread, fd_pwrite: (fd, iovs, iovs_len, [offset],
// count_ptr).
template <typename Vec, bool kPositioned>
void ReadWrite(const FunctionCallbackInfo<Value>& args, const char* name,
               const char* debug_name) {
  uint32_t fd;
  uint32_t iovs;
  uint32_t iovs_len;
  uint64_t offset = 0;
  uint32_t count_ptr;
  Call call(args, name, kPositioned ? 5 : 4);
  call.U32(&fd).U32(&iovs).U32(&iovs_len);
  if constexpr (kPositioned) call.U64(&offset);
  call.U32(&count_ptr);
  WASI* wasi = call.Begin(debug_name);
  if (wasi == nullptr) return;
  std::vector<Vec> vecs;
  if (!call.CheckArray(iovs, SYLK_SERDES_SIZE_iovec_t, iovs_len) ||
      !call.Check(count_ptr, 4) ||
      !ReadVectors(&call, iovs, iovs_len, &vecs)) {
    return;
  }
  sylk_size_t count;
  sylk_errno_t err;
  sylk_t* sylk = wasi->sylk();
  if constexpr (std::is_same_v<Vec, sylk_iovec_t>) {
    err = kPositioned
              ? sylk_fd_pread(sylk, fd, vecs.data(), iovs_len, offset, &count)
              : sylk_fd_read(sylk, fd, vecs.data(), iovs_len, &count);
  } else {
    err = kPositioned
              ? sylk_fd_pwrite(sylk, fd, vecs.data(), iovs_len, offset, &count)
              : sylk_fd_write(sylk, fd, vecs.data(), iovs_len, &count);
  }
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_size_t(call.memory(), count_ptr, count);
  call.Return(err);
}

void FdPread(const FunctionCallbackInfo<Value>& args) {
  ReadWrite<sylk_iovec_t, true>(args, "fd_pread", "sylk_fd_pread");
}
void FdPwrite(const FunctionCallbackInfo<Value>& args) {
  ReadWrite<sylk_ciovec_t, true>(args, "fd_pwrite", "sylk_fd_pwrite");
}
void FdRead(const FunctionCallbackInfo<Value>& args) {
  ReadWrite<sylk_iovec_t, false>(args, "fd_read", nullptr);
}
void FdWrite(const FunctionCallbackInfo<Value>& args) {
  ReadWrite<sylk_ciovec_t, false>(args, "fd_write", nullptr);
}

void FdPrestatGet(const FunctionCallbackInfo<Value>& args) {
  uint32_t fd;
  uint32_t buf;
  Call call(args, "fd_prestat_get", 2);
  call.U32(&fd).U32(&buf);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(buf, SYLK_SERDES_SIZE_prestat_t)) return;
  sylk_prestat_t prestat;
  sylk_errno_t err = sylk_fd_prestat_get(wasi->sylk(), fd, &prestat);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_prestat_t(call.memory(), buf, &prestat);
  call.Return(err);
}

void FdPrestatDirName(const FunctionCallbackInfo<Value>& args) {
  uint32_t fd;
  uint32_t path;
  uint32_t path_len;
  Call call(args, "fd_prestat_dir_name", 3);
  call.U32(&fd).U32(&path).U32(&path_len);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(path, path_len)) return;
  call.Return(sylk_fd_prestat_dir_name(wasi->sylk(), fd, call.memory() + path,
                                       path_len));
}

void FdReaddir(const FunctionCallbackInfo<Value>& args) {
  uint32_t fd;
  uint32_t buf;
  uint32_t buf_len;
  uint64_t cookie;
  uint32_t bufused_ptr;
  Call call(args, "fd_readdir", 5);
  call.U32(&fd).U32(&buf).U32(&buf_len).U64(&cookie).U32(&bufused_ptr);
  WASI* wasi = call.Begin("sylk_fd_readdir");
  if (wasi == nullptr || !call.Check(buf, buf_len) ||
      !call.Check(bufused_ptr, 4)) {
    return;
  }
  sylk_size_t bufused;
  sylk_errno_t err = sylk_fd_readdir(wasi->sylk(), fd, call.memory() + buf,
                                     buf_len, cookie, &bufused);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_size_t(call.memory(), bufused_ptr, bufused);
  call.Return(err);
}

void FdRenumber(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_fd_renumber>::Run(args, "fd_renumber");
}

void FdSeek(const FunctionCallbackInfo<Value>& args) {
  uint32_t fd;
  int64_t offset;
  uint8_t whence;
  uint32_t newoffset_ptr;
  Call call(args, "fd_seek", 4);
  call.U32(&fd).S64(&offset).U8(&whence).U32(&newoffset_ptr);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(newoffset_ptr, 8)) return;
  sylk_filesize_t newoffset;
  sylk_errno_t err =
      sylk_fd_seek(wasi->sylk(), fd, offset, whence, &newoffset);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_filesize_t(call.memory(), newoffset_ptr, newoffset);
  call.Return(err);
}

void FdTell(const FunctionCallbackInfo<Value>& args) {
  uint32_t fd;
  uint32_t offset_ptr;
  Call call(args, "fd_tell", 2);
  call.U32(&fd).U32(&offset_ptr);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(offset_ptr, 8)) return;
  sylk_filesize_t offset;
  sylk_errno_t err = sylk_fd_tell(wasi->sylk(), fd, &offset);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_filesize_t(call.memory(), offset_ptr, offset);
  call.Return(err);
}

// ---- Path calls -------------------------------------------------------------

// The calls that take (fd, path, path_len) and nothing else.
template <sylk_errno_t (*Fn)(sylk_t*, sylk_fd_t, const char*, sylk_size_t)>
void FdPath(const FunctionCallbackInfo<Value>& args, const char* name) {
  uint32_t fd;
  uint32_t path;
  uint32_t path_len;
  Call call(args, name, 3);
  call.U32(&fd).U32(&path).U32(&path_len);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(path, path_len)) return;
  call.Return(Fn(wasi->sylk(), fd, call.memory() + path, path_len));
}

void PathCreateDirectory(const FunctionCallbackInfo<Value>& args) {
  FdPath<sylk_path_create_directory>(args, "path_create_directory");
}
void PathRemoveDirectory(const FunctionCallbackInfo<Value>& args) {
  FdPath<sylk_path_remove_directory>(args, "path_remove_directory");
}
void PathUnlinkFile(const FunctionCallbackInfo<Value>& args) {
  FdPath<sylk_path_unlink_file>(args, "path_unlink_file");
}

void PathFilestatGet(const FunctionCallbackInfo<Value>& args) {
  uint32_t fd;
  uint32_t flags;
  uint32_t path;
  uint32_t path_len;
  uint32_t buf;
  Call call(args, "path_filestat_get", 5);
  call.U32(&fd).U32(&flags).U32(&path).U32(&path_len).U32(&buf);
  WASI* wasi = call.Begin(nullptr, {0, 2, 3});
  if (wasi == nullptr || !call.Check(path, path_len) ||
      !call.Check(buf, SYLK_SERDES_SIZE_filestat_t)) {
    return;
  }
  sylk_filestat_t stats;
  sylk_errno_t err = sylk_path_filestat_get(
      wasi->sylk(), fd, flags, call.memory() + path, path_len, &stats);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_filestat_t(call.memory(), buf, &stats);
  call.Return(err);
}

void PathFilestatSetTimes(const FunctionCallbackInfo<Value>& args) {
  uint32_t fd;
  uint32_t flags;
  uint32_t path;
  uint32_t path_len;
  uint64_t atim;
  uint64_t mtim;
  uint16_t fst_flags;
  Call call(args, "path_filestat_set_times", 7);
  call.U32(&fd).U32(&flags).U32(&path).U32(&path_len).U64(&atim).U64(&mtim)
      .U16(&fst_flags);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(path, path_len)) return;
  call.Return(sylk_path_filestat_set_times(wasi->sylk(), fd, flags,
                                           call.memory() + path, path_len,
                                           atim, mtim, fst_flags));
}

void PathLink(const FunctionCallbackInfo<Value>& args) {
  uint32_t old_fd;
  uint32_t old_flags;
  uint32_t old_path;
  uint32_t old_path_len;
  uint32_t new_fd;
  uint32_t new_path;
  uint32_t new_path_len;
  Call call(args, "path_link", 7);
  call.U32(&old_fd).U32(&old_flags).U32(&old_path).U32(&old_path_len)
      .U32(&new_fd).U32(&new_path).U32(&new_path_len);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(old_path, old_path_len) ||
      !call.Check(new_path, new_path_len)) {
    return;
  }
  call.Return(sylk_path_link(wasi->sylk(), old_fd, old_flags,
                             call.memory() + old_path, old_path_len, new_fd,
                             call.memory() + new_path, new_path_len));
}

void PathOpen(const FunctionCallbackInfo<Value>& args) {
  uint32_t dirfd;
  uint32_t dirflags;
  uint32_t path;
  uint32_t path_len;
  uint32_t oflags;
  uint64_t rights_base;
  uint64_t rights_inheriting;
  uint32_t fdflags;
  uint32_t fd_ptr;
  Call call(args, "path_open", 9);
  call.U32(&dirfd).U32(&dirflags).U32(&path).U32(&path_len).U32(&oflags)
      .U64(&rights_base).U64(&rights_inheriting).U32(&fdflags).U32(&fd_ptr);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(path, path_len) ||
      !call.Check(fd_ptr, 4)) {
    return;
  }
  sylk_fd_t fd;
  sylk_errno_t err = sylk_path_open(
      wasi->sylk(), dirfd, dirflags, call.memory() + path, path_len,
      static_cast<sylk_oflags_t>(oflags), rights_base, rights_inheriting,
      static_cast<sylk_fdflags_t>(fdflags), &fd);
  if (err == SYLK_ESUCCESS) sylk_serdes_write_fd_t(call.memory(), fd_ptr, fd);
  call.Return(err);
}

void PathReadlink(const FunctionCallbackInfo<Value>& args) {
  uint32_t fd;
  uint32_t path;
  uint32_t path_len;
  uint32_t buf;
  uint32_t buf_len;
  uint32_t bufused_ptr;
  Call call(args, "path_readlink", 6);
  call.U32(&fd).U32(&path).U32(&path_len).U32(&buf).U32(&buf_len)
      .U32(&bufused_ptr);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(path, path_len) ||
      !call.Check(buf, buf_len) || !call.Check(bufused_ptr, 4)) {
    return;
  }
  sylk_size_t bufused;
  sylk_errno_t err =
      sylk_path_readlink(wasi->sylk(), fd, call.memory() + path, path_len,
                         call.memory() + buf, buf_len, &bufused);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_size_t(call.memory(), bufused_ptr, bufused);
  call.Return(err);
}

void PathRename(const FunctionCallbackInfo<Value>& args) {
  uint32_t old_fd;
  uint32_t old_path;
  uint32_t old_path_len;
  uint32_t new_fd;
  uint32_t new_path;
  uint32_t new_path_len;
  Call call(args, "path_rename", 6);
  call.U32(&old_fd).U32(&old_path).U32(&old_path_len).U32(&new_fd)
      .U32(&new_path).U32(&new_path_len);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(old_path, old_path_len) ||
      !call.Check(new_path, new_path_len)) {
    return;
  }
  call.Return(sylk_path_rename(wasi->sylk(), old_fd, call.memory() + old_path,
                               old_path_len, new_fd, call.memory() + new_path,
                               new_path_len));
}

void PathSymlink(const FunctionCallbackInfo<Value>& args) {
  uint32_t old_path;
  uint32_t old_path_len;
  uint32_t fd;
  uint32_t new_path;
  uint32_t new_path_len;
  Call call(args, "path_symlink", 5);
  call.U32(&old_path).U32(&old_path_len).U32(&fd).U32(&new_path)
      .U32(&new_path_len);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(old_path, old_path_len) ||
      !call.Check(new_path, new_path_len)) {
    return;
  }
  call.Return(sylk_path_symlink(wasi->sylk(), call.memory() + old_path,
                                old_path_len, fd, call.memory() + new_path,
                                new_path_len));
}

// ---- Polling, process, random, sockets ------------------------------------

void PollOneoff(const FunctionCallbackInfo<Value>& args) {
  uint32_t in;
  uint32_t out;
  uint32_t nsubscriptions;
  uint32_t nevents_ptr;
  Call call(args, "poll_oneoff", 4);
  call.U32(&in).U32(&out).U32(&nsubscriptions).U32(&nevents_ptr);
  WASI* wasi = call.Begin();
  if (wasi == nullptr ||
      !call.CheckArray(in, SYLK_SERDES_SIZE_subscription_t, nsubscriptions) ||
      !call.CheckArray(out, SYLK_SERDES_SIZE_event_t, nsubscriptions) ||
      !call.Check(nevents_ptr, 4)) {
    return;
  }
  std::vector<sylk_subscription_t> subscriptions(nsubscriptions);
  std::vector<sylk_event_t> events(nsubscriptions);
  for (uint32_t i = 0; i < nsubscriptions; i++) {
    sylk_serdes_read_subscription_t(
        call.memory(), in + i * SYLK_SERDES_SIZE_subscription_t,
        &subscriptions[i]);
  }
  sylk_size_t nevents;
  sylk_errno_t err =
      sylk_poll_oneoff(wasi->sylk(), subscriptions.data(), events.data(),
                       nsubscriptions, &nevents);
  if (err == SYLK_ESUCCESS) {
    // The poll may have taken a while, but nothing ran script: the memory
    // cannot have moved.
    sylk_serdes_write_size_t(call.memory(), nevents_ptr, nevents);
    for (uint32_t i = 0; i < nsubscriptions; i++) {
      if (i >= nevents) events[i] = sylk_event_t{};
      sylk_serdes_write_event_t(call.memory(),
                                out + i * SYLK_SERDES_SIZE_event_t, &events[i]);
    }
  }
  call.Return(err);
}

void ProcExit(const FunctionCallbackInfo<Value>& args) {
  uint32_t code;
  Call call(args, "proc_exit", 1);
  call.U32(&code);
  WASI* wasi = call.Begin();
  if (wasi == nullptr) return;
  // The environment's exit, as process.exit takes it: in a worker it ends
  // that thread only, and the process leaves through its usual teardown.
  wasi->env()->Exit(static_cast<int>(code));
}

void ProcRaise(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_proc_raise>::Run(args, "proc_raise");
}

void RandomGet(const FunctionCallbackInfo<Value>& args) {
  uint32_t buf;
  uint32_t buf_len;
  Call call(args, "random_get", 2);
  call.U32(&buf).U32(&buf_len);
  WASI* wasi = call.Begin();
  if (wasi == nullptr || !call.Check(buf, buf_len)) return;
  call.Return(sylk_random_get(wasi->sylk(), call.memory() + buf, buf_len));
}

void SchedYield(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_sched_yield>::Run(args, "sched_yield");
}

void SockRecv(const FunctionCallbackInfo<Value>& args) {
  uint32_t sock;
  uint32_t ri_data;
  uint32_t ri_data_len;
  uint16_t ri_flags;
  uint32_t ro_datalen_ptr;
  uint32_t ro_flags_ptr;
  Call call(args, "sock_recv", 6);
  call.U32(&sock).U32(&ri_data).U32(&ri_data_len).U16(&ri_flags)
      .U32(&ro_datalen_ptr).U32(&ro_flags_ptr);
  WASI* wasi = call.Begin();
  std::vector<sylk_iovec_t> vecs;
  if (wasi == nullptr ||
      !call.CheckArray(ri_data, SYLK_SERDES_SIZE_iovec_t, ri_data_len) ||
      !call.Check(ro_datalen_ptr, 4) || !call.Check(ro_flags_ptr, 4) ||
      !ReadVectors(&call, ri_data, ri_data_len, &vecs)) {
    return;
  }
  sylk_size_t datalen;
  sylk_roflags_t flags;
  sylk_errno_t err = sylk_sock_recv(wasi->sylk(), sock, vecs.data(),
                                    ri_data_len, ri_flags, &datalen, &flags);
  if (err == SYLK_ESUCCESS) {
    sylk_serdes_write_size_t(call.memory(), ro_datalen_ptr, datalen);
    sylk_serdes_write_roflags_t(call.memory(), ro_flags_ptr, flags);
  }
  call.Return(err);
}

void SockSend(const FunctionCallbackInfo<Value>& args) {
  uint32_t sock;
  uint32_t si_data;
  uint32_t si_data_len;
  uint16_t si_flags;
  uint32_t so_datalen_ptr;
  Call call(args, "sock_send", 5);
  call.U32(&sock).U32(&si_data).U32(&si_data_len).U16(&si_flags)
      .U32(&so_datalen_ptr);
  WASI* wasi = call.Begin();
  std::vector<sylk_ciovec_t> vecs;
  if (wasi == nullptr ||
      !call.CheckArray(si_data, SYLK_SERDES_SIZE_ciovec_t, si_data_len) ||
      !call.Check(so_datalen_ptr, 4) ||
      !ReadVectors(&call, si_data, si_data_len, &vecs)) {
    return;
  }
  sylk_size_t datalen;
  sylk_errno_t err = sylk_sock_send(wasi->sylk(), sock, vecs.data(),
                                    si_data_len, si_flags, &datalen);
  if (err == SYLK_ESUCCESS)
    sylk_serdes_write_size_t(call.memory(), so_datalen_ptr, datalen);
  call.Return(err);
}

void SockShutdown(const FunctionCallbackInfo<Value>& args) {
  ScalarCall<sylk_sock_shutdown>::Run(args, "sock_shutdown");
}

#define WASI_CALLS(V)                                                          \
  V("args_get", ArgsGet)                                                       \
  V("args_sizes_get", ArgsSizesGet)                                            \
  V("clock_res_get", ClockResGet)                                              \
  V("clock_time_get", ClockTimeGet)                                            \
  V("environ_get", EnvironGet)                                                 \
  V("environ_sizes_get", EnvironSizesGet)                                      \
  V("fd_advise", FdAdvise)                                                     \
  V("fd_allocate", FdAllocate)                                                 \
  V("fd_close", FdClose)                                                       \
  V("fd_datasync", FdDatasync)                                                 \
  V("fd_fdstat_get", FdFdstatGet)                                              \
  V("fd_fdstat_set_flags", FdFdstatSetFlags)                                   \
  V("fd_fdstat_set_rights", FdFdstatSetRights)                                 \
  V("fd_filestat_get", FdFilestatGet)                                          \
  V("fd_filestat_set_size", FdFilestatSetSize)                                 \
  V("fd_filestat_set_times", FdFilestatSetTimes)                               \
  V("fd_pread", FdPread)                                                       \
  V("fd_prestat_get", FdPrestatGet)                                            \
  V("fd_prestat_dir_name", FdPrestatDirName)                                   \
  V("fd_pwrite", FdPwrite)                                                     \
  V("fd_read", FdRead)                                                         \
  V("fd_readdir", FdReaddir)                                                   \
  V("fd_renumber", FdRenumber)                                                 \
  V("fd_seek", FdSeek)                                                         \
  V("fd_sync", FdSync)                                                         \
  V("fd_tell", FdTell)                                                         \
  V("fd_write", FdWrite)                                                       \
  V("path_create_directory", PathCreateDirectory)                              \
  V("path_filestat_get", PathFilestatGet)                                      \
  V("path_filestat_set_times", PathFilestatSetTimes)                           \
  V("path_link", PathLink)                                                     \
  V("path_open", PathOpen)                                                     \
  V("path_readlink", PathReadlink)                                             \
  V("path_remove_directory", PathRemoveDirectory)                              \
  V("path_rename", PathRename)                                                 \
  V("path_symlink", PathSymlink)                                               \
  V("path_unlink_file", PathUnlinkFile)                                        \
  V("poll_oneoff", PollOneoff)                                                 \
  V("proc_exit", ProcExit)                                                     \
  V("proc_raise", ProcRaise)                                                   \
  V("random_get", RandomGet)                                                   \
  V("sched_yield", SchedYield)                                                 \
  V("sock_recv", SockRecv)                                                     \
  V("sock_send", SockSend)                                                     \
  V("sock_shutdown", SockShutdown)

// Copies of the script's strings, freed whatever the constructor did: the
// library keeps its own.
std::vector<std::string> StringList(Isolate* isolate, Local<Context> context,
                                    Local<Array> array) {
  std::vector<std::string> out;
  const uint32_t length = array->Length();
  out.reserve(length);
  for (uint32_t i = 0; i < length; i++) {
    Local<Value> value = array->Get(context, i).ToLocalChecked();
    CHECK(value->IsString());
    Utf8Value text(isolate, value);
    out.emplace_back(*text, text.length());
  }
  return out;
}

}  // namespace

WASI::WASI(Environment* env, Local<Object> object, sylk_options_t* options)
    : BaseObject(env, object) {
  MakeWeak();
  alloc_info_ = MakeAllocator();
  options->allocator = &alloc_info_;
  sylk_errno_t err = sylk_init(&sylk_instance_, options);
  if (err != SYLK_ESUCCESS) {
    Local<Value> exception =
        WASIException(env->context(), err, "sylk_init");
    if (!exception.IsEmpty()) env->isolate()->ThrowException(exception);
  }
}

WASI::~WASI() {
  sylk_destroy(&sylk_instance_);
  CHECK_EQ(current_sylk_memory_, 0);
}

void WASI::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  CHECK_EQ(args.Length(), 4);
  for (int i = 0; i < 4; i++) CHECK(args[i]->IsArray());
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Array> argv = args[0].As<Array>();
  Local<Array> envv = args[1].As<Array>();
  Local<Array> preopens = args[2].As<Array>();
  Local<Array> stdio = args[3].As<Array>();
  CHECK_EQ(stdio->Length(), 3);
  CHECK_EQ(preopens->Length() % 2, 0);

  sylk_options_t options;
  sylk_options_init(&options);
  options.fd_table_size = 3;
  int32_t* stdio_fds[] = {&options.in, &options.out, &options.err};
  for (uint32_t i = 0; i < 3; i++) {
    *stdio_fds[i] = stdio->Get(context, i)
                        .ToLocalChecked()
                        ->Int32Value(context)
                        .FromJust();
  }

  std::vector<std::string> arg_strings = StringList(isolate, context, argv);
  std::vector<std::string> env_strings = StringList(isolate, context, envv);
  std::vector<std::string> preopen_strings =
      StringList(isolate, context, preopens);

  std::vector<const char*> arg_ptrs;
  for (const std::string& s : arg_strings) arg_ptrs.push_back(s.c_str());
  std::vector<const char*> env_ptrs;
  for (const std::string& s : env_strings) env_ptrs.push_back(s.c_str());
  env_ptrs.push_back(nullptr);
  std::vector<sylk_preopen_t> preopen_records(preopen_strings.size() / 2);
  for (size_t k = 0; k < preopen_records.size(); k++) {
    preopen_records[k].mapped_path = preopen_strings[2 * k].c_str();
    preopen_records[k].real_path = preopen_strings[2 * k + 1].c_str();
  }
  options.argc = static_cast<uint32_t>(arg_ptrs.size());
  options.argv = arg_ptrs.empty() ? nullptr : arg_ptrs.data();
  options.envp = env_ptrs.data();
  options.preopenc = static_cast<uint32_t>(preopen_records.size());
  options.preopens = preopen_records.empty() ? nullptr : preopen_records.data();

  new WASI(env, args.This(), &options);
}

void WASI::SetMemory(const FunctionCallbackInfo<Value>& args) {
  WASI* wasi = Unwrap<WASI>(args.This());
  if (wasi == nullptr) return;
  CHECK_EQ(args.Length(), 1);
  if (!args[0]->IsWasmMemoryObject()) {
    THROW_ERR_INVALID_ARG_TYPE(
        wasi->env(),
        "\"instance.exports.memory\" property must be a WebAssembly.Memory "
        "object");
    return;
  }
  wasi->memory_.Reset(wasi->env()->isolate(), args[0].As<Object>());
}

void WASI::backingStore(char** data, size_t* size) {
  Local<Object> memory = memory_.Get(env()->isolate());
  Local<ArrayBuffer> buffer =
      WasmMemoryObject::Cast(*memory)->Buffer();
  *size = buffer->ByteLength();
  *data = static_cast<char*>(buffer->Data());
  CHECK(*data != nullptr || *size == 0);
}

void WASI::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("memory", memory_);
  tracker->TrackFieldWithSize("sylk_memory", current_sylk_memory_);
}

void WASI::CheckAllocatedSize(size_t previous_size) const {
  CHECK_GE(current_sylk_memory_, previous_size);
}

void WASI::IncreaseAllocatedSize(size_t size) { current_sylk_memory_ += size; }

void WASI::DecreaseAllocatedSize(size_t size) { current_sylk_memory_ -= size; }

void WASI::ReportExternalMemory(int64_t change) {
  env()->isolate()->AdjustAmountOfExternalAllocatedMemory(change);
}

static void Initialize(Local<Object> target, Local<Value> unused,
                       Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> tmpl = NewFunctionTemplate(isolate, WASI::New);
  tmpl->InstanceTemplate()->SetInternalFieldCount(WASI::kInternalFieldCount);
  tmpl->Inherit(BaseObject::GetConstructorTemplate(env));
#define V(name, fn) SetProtoMethod(isolate, tmpl, name, fn);
  WASI_CALLS(V)
#undef V
  SetProtoMethod(isolate, tmpl, "_setMemory", WASI::SetMemory);
  SetConstructorFunction(context, target, "WASI", tmpl);
}

static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(WASI::New);
  registry->Register(WASI::SetMemory);
#define V(name, fn) registry->Register(fn);
  WASI_CALLS(V)
#undef V
}

}  // namespace wasi
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(wasi, vorn::wasi::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(wasi, vorn::wasi::RegisterExternalReferences)
