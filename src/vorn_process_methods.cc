// The process_methods binding: clocks, usage figures, working directory,
// file-mode mask, signals, exit and raw stderr output for `process`.

#include <signal.h>
#include <sys/stat.h>  // umask()
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "inspector_agent.h"
#include "req_wrap.h"
#include "util-inl.h"
#include "vorn_allocator.h"
#include "vorn_binding.h"
#include "vorn_dlib.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_mutex.h"
#include "vorn_snapshotable.h"

namespace vorn {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Context;
using v8::Float64Array;
using v8::FunctionCallbackInfo;
using v8::HeapStatistics;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace per_process {
// Serialises every read and change of the process-wide file-mode mask.
Mutex umask_mutex;
}  // namespace per_process

namespace process {

class BindingData : public SnapshotableObject {
 public:
  BindingData(Environment* env, Local<Object> object);

  static constexpr const char* type_name = "vorn::process::BindingData";

  static void SlowHrtime(const FunctionCallbackInfo<Value>& args);
  static void SlowBigInt(const FunctionCallbackInfo<Value>& args);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(BindingData)
  SET_SELF_SIZE(BindingData)

 private:
  static constexpr size_t kBufferSize = 12;

  void NumberImpl();
  void BigIntImpl();

  v8::Global<ArrayBuffer> array_buffer_;
  std::shared_ptr<BackingStore> backing_store_;
};

BindingData::BindingData(Environment* env, Local<Object> object)
    : SnapshotableObject(env, object,
                         EmbedderObjectType::k_process_binding_data) {
  Isolate* isolate = env->isolate();
  Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, kBufferSize);
  array_buffer_.Reset(isolate, ab);
  object
      ->Set(env->context(), FIXED_ONE_BYTE_STRING(isolate, "hrtimeBuffer"), ab)
      .Check();
  backing_store_ = ab->GetBackingStore();
}

void BindingData::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("array_buffer", array_buffer_);
}

// Seconds split in two 32-bit words, then the remaining nanoseconds.
void BindingData::NumberImpl() {
  uint64_t t = uv_hrtime();
  uint32_t* fields = static_cast<uint32_t*>(backing_store_->Data());
  uint64_t seconds = t / 1000000000;
  fields[0] = static_cast<uint32_t>(seconds >> 32);
  fields[1] = static_cast<uint32_t>(seconds & 0xffffffff);
  fields[2] = static_cast<uint32_t>(t % 1000000000);
}

void BindingData::BigIntImpl() {
  uint64_t t = uv_hrtime();
  uint64_t* fields = static_cast<uint64_t*>(backing_store_->Data());
  fields[0] = t;
}

void BindingData::SlowHrtime(const FunctionCallbackInfo<Value>& args) {
  Realm::GetBindingData<BindingData>(args)->NumberImpl();
}

void BindingData::SlowBigInt(const FunctionCallbackInfo<Value>& args) {
  Realm::GetBindingData<BindingData>(args)->BigIntImpl();
}

// The mask from /proc/self/status ("Umask:\t0022"), so that reading it never
// sets a temporary 0 that other threads could see; -1 when the kernel does
// not report it.
int ReadUmaskFromProc() {
  std::string status;
  if (ReadFileSync(&status, "/proc/self/status") != 0) return -1;
  size_t at = status.find("\nUmask:");
  if (at == std::string::npos) return -1;
  const char* start = status.c_str() + at + strlen("\nUmask:");
  char* end;
  long mask = strtol(start, &end, 8);
  if (end == start || mask < 0 || mask > 0777) return -1;
  return static_cast<int>(mask);
}

// Signals whose default action ends the process. Those that stop, continue
// or are ignored by default (SIGCHLD, SIGCONT, SIGURG, SIGWINCH, ...) are
// not listed.
constexpr int kSignalsEndingProcess[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,  SIGKILL,   SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
    SIGPWR,  SIGSYS,
};

// Whether sending `sig` to this process will most likely end it, so that
// the at-exit callbacks must run first.
bool SignalEndsProcess(int sig) {
  bool ends = false;
  for (int candidate : kSignalsEndingProcess) ends |= candidate == sig;
  if (!ends) return false;

  struct sigaction action;
  if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
    return false;

  // SIGUSR1 stays blocked for the inspector, which it starts.
  if (sig == SIGUSR1) {
    sigset_t mask;
    if (pthread_sigmask(SIG_SETMASK, nullptr, &mask) == 0 &&
        sigismember(&mask, SIGUSR1) == 1) {
      return false;
    }
  }
  return !HasSignalJSHandler(sig);
}

namespace {

// The working-directory buffers hold this many bytes.
constexpr size_t PATH_MAX_BYTES = 4096;

void ThrowUV(Environment* env, int err, const char* syscall,
             const char* path = nullptr, const char* dest = nullptr) {
  env->isolate()->ThrowException(
      UVException(env->isolate(), err, syscall, nullptr, path, dest));
}

// The result arrays are made once per thread by the script; anything else
// is an internal error.
double* Float64Fields(Local<Value> value, size_t length) {
  CHECK(value->IsFloat64Array());
  Local<Float64Array> array = value.As<Float64Array>();
  CHECK_EQ(array->Length(), length);
  return static_cast<double*>(array->Buffer()->Data()) +
         array->ByteOffset() / sizeof(double);
}

double MicroSeconds(const uv_timeval_t& tv) {
  return 1e6 * static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec);
}

void CPUUsage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uv_rusage_t rusage;

  int err = uv_getrusage(&rusage);
  if (err) return ThrowUV(env, err, "uv_getrusage");

  double* fields = Float64Fields(args[0], 2);
  fields[0] = MicroSeconds(rusage.ru_utime);
  fields[1] = MicroSeconds(rusage.ru_stime);
}

void Cwd(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->has_run_bootstrapping_code());
  char buf[PATH_MAX_BYTES];
  size_t cwd_len = sizeof(buf);
  int err = uv_cwd(buf, &cwd_len);
  if (err) return ThrowUV(env, err, "uv_cwd");

  Local<String> cwd;
  if (String::NewFromUtf8(env->isolate(), buf, v8::NewStringType::kNormal,
                          static_cast<int>(cwd_len))
          .ToLocal(&cwd)) {
    args.GetReturnValue().Set(cwd);
  }
}

void Chdir(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->owns_process_state());

  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value path(env->isolate(), args[0]);
  int err = uv_chdir(*path);
  if (err) {
    // The error names the directory we stayed in and the one asked for.
    char buf[PATH_MAX_BYTES] = "";
    size_t cwd_len = sizeof(buf);
    if (uv_cwd(buf, &cwd_len) != 0) buf[0] = '\0';
    return ThrowUV(env, err, "chdir", buf, *path);
  }
}

void Umask(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->has_run_bootstrapping_code());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsUndefined() || args[0]->IsUint32());
  Mutex::ScopedLock scoped_lock(per_process::umask_mutex);

  uint32_t old;
  if (args[0]->IsUndefined()) {
    int from_proc = ReadUmaskFromProc();
    if (from_proc >= 0) {
      old = static_cast<uint32_t>(from_proc);
    } else {
      // Only where the kernel does not report the mask: set and restore.
      old = umask(0);
      umask(static_cast<mode_t>(old));
    }
  } else {
    int oct = args[0].As<Uint32>()->Value();
    old = umask(static_cast<mode_t>(oct));
  }

  args.GetReturnValue().Set(old);
}

void Rss(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  size_t rss;
  int err = uv_resident_set_memory(&rss);
  if (err) return ThrowUV(env, err, "uv_resident_set_memory");

  args.GetReturnValue().Set(static_cast<double>(rss));
}

void MemoryUsage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  Isolate* isolate = env->isolate();
  // V8 memory usage
  HeapStatistics v8_heap_stats;
  isolate->GetHeapStatistics(&v8_heap_stats);

  VornArrayBufferAllocator* array_buffer_allocator =
      env->isolate_data()->vorn_allocator();

  double* fields = Float64Fields(args[0], 5);

  size_t rss;
  int err = uv_resident_set_memory(&rss);
  if (err) return ThrowUV(env, err, "uv_resident_set_memory");

  fields[0] = static_cast<double>(rss);
  fields[1] = static_cast<double>(v8_heap_stats.total_heap_size());
  fields[2] = static_cast<double>(v8_heap_stats.used_heap_size());
  fields[3] = static_cast<double>(v8_heap_stats.external_memory());
  fields[4] = array_buffer_allocator == nullptr
                  ? 0
                  : static_cast<double>(
                        array_buffer_allocator->total_mem_usage());
}

void ResourceUsage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  uv_rusage_t rusage;
  int err = uv_getrusage(&rusage);
  if (err) return ThrowUV(env, err, "uv_getrusage");

  double* fields = Float64Fields(args[0], 16);
  fields[0] = MicroSeconds(rusage.ru_utime);
  fields[1] = MicroSeconds(rusage.ru_stime);
  fields[2] = static_cast<double>(rusage.ru_maxrss);
  fields[3] = static_cast<double>(rusage.ru_ixrss);
  fields[4] = static_cast<double>(rusage.ru_idrss);
  fields[5] = static_cast<double>(rusage.ru_isrss);
  fields[6] = static_cast<double>(rusage.ru_minflt);
  fields[7] = static_cast<double>(rusage.ru_majflt);
  fields[8] = static_cast<double>(rusage.ru_nswap);
  fields[9] = static_cast<double>(rusage.ru_inblock);
  fields[10] = static_cast<double>(rusage.ru_oublock);
  fields[11] = static_cast<double>(rusage.ru_msgsnd);
  fields[12] = static_cast<double>(rusage.ru_msgrcv);
  fields[13] = static_cast<double>(rusage.ru_nsignals);
  fields[14] = static_cast<double>(rusage.ru_nvcsw);
  fields[15] = static_cast<double>(rusage.ru_nivcsw);
}

void Kill(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Local<Context> context = env->context();

  if (args.Length() < 2) {
    THROW_ERR_MISSING_ARGS(env->isolate(), "Bad argument.");
    return;
  }

  int pid;
  if (!args[0]->Int32Value(context).To(&pid)) return;
  int sig;
  if (!args[1]->Int32Value(context).To(&sig)) return;

  uv_pid_t own_pid = uv_os_getpid();
  bool targets_self =
      pid == 0 || pid == -1 || pid == own_pid || pid == -own_pid;
  if (sig > 0 && targets_self && SignalEndsProcess(sig)) {
    RunAtExit(env);
  }

  int err = uv_kill(pid, sig);
  args.GetReturnValue().Set(err);
}

void RawDebugImpl(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.Length() == 1 && args[0]->IsString() &&
        "must be called with a single string");
  Utf8Value message(args.GetIsolate(), args[0]);
  fprintf(stderr, "%s\n", *message);
  fflush(stderr);
}

void DebugProcess(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  if (args.Length() < 1) {
    THROW_ERR_MISSING_ARGS(env->isolate(), "Invalid number of arguments.");
    return;
  }

  if (!args[0]->IsNumber()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The \"pid\" argument must be of type number.");
    return;
  }
  // One process: 0 and negative numbers would signal whole process groups
  // (-1 every process this user may signal), which SIGUSR1 terminates.
  const double value = args[0].As<Number>()->Value();
  if (!(value >= 1 && value <= INT32_MAX && value == static_cast<int32_t>(value))) {
    THROW_ERR_INVALID_ARG_VALUE(env, "The \"pid\" argument must be a process id.");
    return;
  }
  pid_t pid = static_cast<pid_t>(value);
  int r = kill(pid, SIGUSR1);

  if (r != 0) {
    env->isolate()->ThrowException(
        ErrnoException(env->isolate(), errno, "kill"));
  }
}

void DebugEnd(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (env->inspector_agent() != nullptr) env->inspector_agent()->Stop();
}

void Abort(const FunctionCallbackInfo<Value>& args) { vorn::Abort(); }

void CauseSegfault(const FunctionCallbackInfo<Value>& args) {
  // Deliberately writes to address 0.
  volatile void** d = static_cast<volatile void**>(nullptr);
  *d = nullptr;
}

// One entry per wrap: its public owner object, or its name for the info
// lists.
Local<Value> ActiveEntry(Environment* env, AsyncWrap* w, bool info) {
  if (info) return OneByteString(env->isolate(), w->MemoryInfoName());
  return w->GetOwner();
}

// Requests whose script object is gone are skipped; handles only count
// while they keep the loop alive.
template <bool kInfo>
void ListActiveRequests(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  std::vector<Local<Value>> result;
  for (ReqWrapBase* req : *env->req_wrap_queue()) {
    AsyncWrap* w = req->GetAsyncWrap();
    if (w->persistent().IsEmpty()) continue;
    result.push_back(ActiveEntry(env, w, kInfo));
  }
  args.GetReturnValue().Set(
      v8::Array::New(env->isolate(), result.data(), result.size()));
}

template <bool kInfo>
void ListActiveHandles(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  std::vector<Local<Value>> result;
  for (HandleWrap* w : *env->handle_wrap_queue()) {
    // A handle closing because its script object was collected has none.
    if (!HandleWrap::HasRef(w) || w->persistent().IsEmpty()) continue;
    result.push_back(ActiveEntry(env, w, kInfo));
  }
  args.GetReturnValue().Set(
      v8::Array::New(env->isolate(), result.data(), result.size()));
}

void GetActiveRequests(const FunctionCallbackInfo<Value>& args) {
  ListActiveRequests<false>(args);
}

void GetActiveRequestsInfo(const FunctionCallbackInfo<Value>& args) {
  ListActiveRequests<true>(args);
}

void GetActiveHandles(const FunctionCallbackInfo<Value>& args) {
  ListActiveHandles<false>(args);
}

void GetActiveHandlesInfo(const FunctionCallbackInfo<Value>& args) {
  ListActiveHandles<true>(args);
}

void ReallyExit(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  RunAtExit(env);
  int code = args[0]->Int32Value(env->context()).FromMaybe(0);
  env->Exit(code);
}

void Uptime(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  uv_update_time(env->event_loop());
  double uptime =
      static_cast<double>(uv_hrtime() - per_process::vorn_start_time);
  args.GetReturnValue().Set(uptime / 1e9);
}

}  // namespace

void RawDebug(const FunctionCallbackInfo<Value>& args) { RawDebugImpl(args); }

static void Initialize(Local<Object> target, Local<Value> unused,
                       Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  BindingData* const binding_data =
      env->AddBindingData<BindingData>(context, target);
  if (binding_data == nullptr) return;

  SetFastMethod(context, target, "hrtime", BindingData::SlowHrtime);
  SetFastMethod(context, target, "hrtimeBigInt", BindingData::SlowBigInt);

  // Only the thread that owns the process state may change it.
  if (env->owns_process_state()) {
    SetMethod(context, target, "_debugProcess", DebugProcess);
    SetMethod(context, target, "abort", Abort);
    SetMethod(context, target, "causeSegfault", CauseSegfault);
    SetMethod(context, target, "chdir", Chdir);
  }

  SetMethod(context, target, "umask", Umask);
  SetMethod(context, target, "memoryUsage", MemoryUsage);
  SetMethod(context, target, "rss", Rss);
  SetMethod(context, target, "cpuUsage", CPUUsage);
  SetMethod(context, target, "resourceUsage", ResourceUsage);

  SetMethod(context, target, "_debugEnd", DebugEnd);
  SetMethod(context, target, "_getActiveRequestsInfo", GetActiveRequestsInfo);
  SetMethod(context, target, "_getActiveRequests", GetActiveRequests);
  SetMethod(context, target, "_getActiveHandles", GetActiveHandles);
  SetMethod(context, target, "_getActiveHandlesInfo", GetActiveHandlesInfo);
  SetMethod(context, target, "_kill", Kill);
  SetMethod(context, target, "_rawDebug", RawDebug);

  SetMethodNoSideEffect(context, target, "cwd", Cwd);
  SetMethod(context, target, "dlopen", binding::DLOpen);
  SetMethod(context, target, "reallyExit", ReallyExit);
  SetMethodNoSideEffect(context, target, "uptime", Uptime);
  SetMethod(context, target, "patchProcessObject", PatchProcessObject);
}

static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(BindingData::SlowHrtime);
  registry->Register(BindingData::SlowBigInt);

  registry->Register(DebugProcess);
  registry->Register(DebugEnd);
  registry->Register(Abort);
  registry->Register(CauseSegfault);
  registry->Register(Chdir);

  registry->Register(Umask);
  registry->Register(RawDebug);
  registry->Register(MemoryUsage);
  registry->Register(Rss);
  registry->Register(CPUUsage);
  registry->Register(ResourceUsage);

  registry->Register(GetActiveRequests);
  registry->Register(GetActiveRequestsInfo);
  registry->Register(GetActiveHandles);
  registry->Register(GetActiveHandlesInfo);
  registry->Register(Kill);

  registry->Register(Cwd);
  registry->Register(binding::DLOpen);
  registry->Register(ReallyExit);
  registry->Register(Uptime);
  registry->Register(PatchProcessObject);
}

}  // namespace process
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(process_methods,
                                    vorn::process::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(process_methods,
                                vorn::process::RegisterExternalReferences)
