#include "util.h"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "debug_utils.h"
#include "env-inl.h"
#include "vorn_errors.h"
#include "vorn_internals.h"

namespace vorn {

using v8::ArrayBufferView;
using v8::Context;
using v8::FunctionCallback;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::NewStringType;
using v8::Object;
using v8::Signature;
using v8::String;
using v8::Template;
using v8::Value;

// ---- Fatal checks ------------------------------------------------------

std::string FormatAssertionMessage(const std::string& process_name,
                                   const AssertionInfo& info) {
  const char* function = info.function != nullptr ? info.function : "";
  return SPrintF("%s: %s:%s%s Assertion `%s' failed.\n", process_name,
                 info.file_line, function, *function != '\0' ? ":" : "",
                 info.message);
}

namespace {

// A check that failed inside a native function that a user's script called
// directly (through the deprecated process.binding(), say) blames the
// script's arguments, not the runtime: the call throws instead of ending
// the process.
class ScriptCallCheckFailure final : public v8::NativeCallbackAbort {
 public:
  explicit ScriptCallCheckFailure(std::string what) : what_(std::move(what)) {}

  Local<Value> MakeException(Isolate* isolate) const override {
    return errors_internal::MakeCodedError(
        isolate, v8::Exception::Error, "ERR_INTERNAL_ASSERTION",
        what_ +
            "\nThis is caused by either a bug in vorn or incorrect usage of "
            "vorn internals.\nPlease report it to the vorn developers.");
  }

 private:
  std::string what_;
};

bool FailedInScriptCall() {
  if (!v8::NativeCallbackAbort::CanUnwind()) return false;
  Isolate* isolate = Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  // Scripts given the internals on purpose see the checks as they are.
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr || env->options()->expose_internals) return false;
  Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(isolate, 1);
  if (stack->GetFrameCount() == 0) return false;
  Local<String> name = stack->GetFrame(isolate, 0)->GetScriptName();
  if (name.IsEmpty()) return true;
  Utf8Value utf8(isolate, name);
  // Builtins' own calls keep failing loudly: there the fault is ours.
  return strncmp(*utf8, "vorn:", 5) != 0;
}

}  // namespace

void ThrowToScriptCaller(std::string what) {
  if (FailedInScriptCall()) throw ScriptCallCheckFailure(std::move(what));
}

void Assert(const AssertionInfo& info) {
  // A check failing while the first one is reported must not recurse.
  static thread_local bool reporting = false;
  if (!reporting) {
    std::string place = info.file_line;
    size_t src = place.rfind("/src/");
    if (src != std::string::npos) place.erase(0, src + 1);
    ThrowToScriptCaller(
        SPrintF("Assertion `%s' failed (%s)", info.message, place));
  }
  if (reporting) {
    fprintf(stderr, "%s: Assertion `%s' failed.\n", info.file_line,
            info.message);
    fflush(stderr);
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
    _exit(128 + SIGABRT);
  }
  reporting = true;
  FWrite(stderr, FormatAssertionMessage(GetHumanReadableProcessName(), info));
  fflush(stderr);
  Abort();
}

void LowMemoryNotification() {
  if (!per_process::v8_initialized) return;
  Isolate* isolate = Isolate::TryGetCurrent();
  // A pool thread has no isolate; there is nothing to collect from there.
  if (isolate != nullptr) isolate->LowMemoryNotification();
}

uint64_t GuessMemoryAvailableToTheProcess() {
  const uint64_t free_in_system = uv_get_free_memory();
  const uint64_t allowed = uv_get_constrained_memory();
  if (allowed == 0) return free_in_system;
  size_t rss;
  if (uv_resident_set_memory(&rss) != 0) return free_in_system;
  if (allowed < rss) return 0;
  return std::min<uint64_t>(allowed - rss, free_in_system);
}

// ---- String conversions --------------------------------------------------

// Writes a string's UTF-8 form (lone surrogates as U+FFFD) into a buffer.
static void MakeUtf8String(Isolate* isolate, Local<String> string,
                           MaybeStackBuffer<char>* target) {
  size_t storage = static_cast<size_t>(string->Utf8Length(isolate)) + 1;
  target->AllocateSufficientStorage(storage);
  const int flags = String::NO_NULL_TERMINATION | String::REPLACE_INVALID_UTF8;
  const int length = string->WriteUtf8(
      isolate, target->out(), static_cast<int>(storage), nullptr, flags);
  target->SetLengthAndZeroTerminate(static_cast<size_t>(length));
}

Utf8Value::Utf8Value(Isolate* isolate, Local<Value> value) {
  if (value.IsEmpty()) return;
  Local<String> string;
  if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&string)) {
    Invalidate();
    return;
  }
  MakeUtf8String(isolate, string, this);
}

TwoByteValue::TwoByteValue(Isolate* isolate, Local<Value> value) {
  if (value.IsEmpty()) return;
  Local<String> string;
  if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&string)) {
    Invalidate();
    return;
  }
  const size_t length = static_cast<size_t>(string->Length());
  AllocateSufficientStorage(length + 1);
  string->Write(isolate, out(), 0, static_cast<int>(length),
                String::NO_NULL_TERMINATION);
  SetLengthAndZeroTerminate(length);
}

BufferValue::BufferValue(Isolate* isolate, Local<Value> value) {
  // Paths may come as strings or as bytes; anything else has no bytes.
  if (!value.IsEmpty() && value->IsString()) {
    MakeUtf8String(isolate, value.As<String>(), this);
    return;
  }
  if (!value.IsEmpty() && value->IsArrayBufferView()) {
    Local<ArrayBufferView> view = value.As<ArrayBufferView>();
    const size_t length = view->ByteLength();
    AllocateSufficientStorage(length + 1);
    view->CopyContents(out(), length);
    SetLengthAndZeroTerminate(length);
    return;
  }
  Invalidate();
}

std::vector<std::string> SplitString(const std::string& in, char delim,
                                     bool skip_empty) {
  std::vector<std::string> out;
  if (in.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t end = in.find(delim, start);
    std::string item = in.substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    if (!(skip_empty && item.empty())) out.push_back(std::move(item));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

void SwapBytes16(char* data, size_t nbytes) {
  CHECK_EQ(nbytes % 2, 0);
  for (size_t i = 0; i + 1 < nbytes; i += 2) std::swap(data[i], data[i + 1]);
}

// ---- Templates and methods ---------------------------------------------

Local<FunctionTemplate> NewFunctionTemplate(Isolate* isolate,
                                            FunctionCallback callback,
                                            Local<Signature> signature,
                                            v8::ConstructorBehavior behavior,
                                            v8::SideEffectType side_effect) {
  return FunctionTemplate::New(isolate, callback, Local<Value>(), signature, 0,
                               behavior, side_effect);
}

static void SetMethodImpl(Local<Context> context, Local<Object> that,
                          const char* name, FunctionCallback callback,
                          v8::SideEffectType side_effect) {
  Isolate* isolate = context->GetIsolate();
  Local<v8::Function> function =
      NewFunctionTemplate(isolate, callback, Local<Signature>(),
                          v8::ConstructorBehavior::kThrow, side_effect)
          ->GetFunction(context)
          .ToLocalChecked();
  // Bindings install methods once, at start-up; failure is an internal bug.
  Local<String> name_string =
      String::NewFromUtf8(isolate, name, NewStringType::kInternalized)
          .ToLocalChecked();
  that->Set(context, name_string, function).Check();
  function->SetName(name_string);
}

void SetMethod(Local<Context> context, Local<Object> that, const char* name,
               FunctionCallback callback) {
  SetMethodImpl(context, that, name, callback,
                v8::SideEffectType::kHasSideEffect);
}

void SetFastMethod(Local<Context> context, Local<Object> that, const char* name,
                   FunctionCallback slow_callback,
                   const v8::CFunction* c_function) {
  SetMethod(context, that, name, slow_callback);
}

void SetMethodNoSideEffect(Local<Context> context, Local<Object> that,
                           const char* name, FunctionCallback callback) {
  SetMethodImpl(context, that, name, callback,
                v8::SideEffectType::kHasNoSideEffect);
}

static void SetTemplateMethodImpl(Isolate* isolate, Local<Template> that,
                                  const char* name, FunctionCallback callback,
                                  v8::SideEffectType side_effect) {
  Local<FunctionTemplate> t =
      NewFunctionTemplate(isolate, callback, Local<Signature>(),
                          v8::ConstructorBehavior::kThrow, side_effect);
  Local<String> name_string =
      String::NewFromUtf8(isolate, name, NewStringType::kInternalized)
          .ToLocalChecked();
  that->Set(name_string, t);
  t->SetClassName(name_string);
}

void SetMethod(Isolate* isolate, Local<Template> that, const char* name,
               FunctionCallback callback) {
  SetTemplateMethodImpl(isolate, that, name, callback,
                        v8::SideEffectType::kHasSideEffect);
}

void SetMethodNoSideEffect(Isolate* isolate, Local<Template> that,
                           const char* name, FunctionCallback callback) {
  SetTemplateMethodImpl(isolate, that, name, callback,
                        v8::SideEffectType::kHasNoSideEffect);
}

static void SetProtoMethodImpl(Isolate* isolate, Local<FunctionTemplate> that,
                               const char* name, FunctionCallback callback,
                               v8::SideEffectType side_effect) {
  // Methods only work on instances of the class they were installed on.
  Local<Signature> signature = Signature::New(isolate, that);
  Local<FunctionTemplate> t =
      NewFunctionTemplate(isolate, callback, signature,
                          v8::ConstructorBehavior::kThrow, side_effect);
  Local<String> name_string =
      String::NewFromUtf8(isolate, name, NewStringType::kInternalized)
          .ToLocalChecked();
  that->PrototypeTemplate()->Set(name_string, t);
  t->SetClassName(name_string);
}

void SetProtoMethod(Isolate* isolate, Local<FunctionTemplate> that,
                    const char* name, FunctionCallback callback) {
  SetProtoMethodImpl(isolate, that, name, callback,
                     v8::SideEffectType::kHasSideEffect);
}

void SetProtoMethodNoSideEffect(Isolate* isolate, Local<FunctionTemplate> that,
                                const char* name, FunctionCallback callback) {
  SetProtoMethodImpl(isolate, that, name, callback,
                     v8::SideEffectType::kHasNoSideEffect);
}

void SetInstanceMethod(Isolate* isolate, Local<FunctionTemplate> that,
                       const char* name, FunctionCallback callback) {
  Local<Signature> signature = Signature::New(isolate, that);
  Local<FunctionTemplate> t = NewFunctionTemplate(
      isolate, callback, signature, v8::ConstructorBehavior::kThrow,
      v8::SideEffectType::kHasSideEffect);
  Local<String> name_string =
      String::NewFromUtf8(isolate, name, NewStringType::kInternalized)
          .ToLocalChecked();
  that->InstanceTemplate()->Set(name_string, t);
  t->SetClassName(name_string);
}

void SetConstructorFunction(Local<Context> context, Local<Object> that,
                            const char* name, Local<FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag) {
  Isolate* isolate = context->GetIsolate();
  SetConstructorFunction(context, that, OneByteString(isolate, name), tmpl,
                         flag);
}

void SetConstructorFunction(Local<Context> context, Local<Object> that,
                            Local<String> name, Local<FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag) {
  if (LIKELY(flag == SetConstructorFunctionFlag::SET_CLASS_NAME))
    tmpl->SetClassName(name);
  that->Set(context, name, tmpl->GetFunction(context).ToLocalChecked()).Check();
}

void SetConstructorFunction(Isolate* isolate, Local<Template> that,
                            const char* name, Local<FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag) {
  SetConstructorFunction(isolate, that, OneByteString(isolate, name), tmpl,
                         flag);
}

void SetConstructorFunction(Isolate* isolate, Local<Template> that,
                            Local<String> name, Local<FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag) {
  if (LIKELY(flag == SetConstructorFunctionFlag::SET_CLASS_NAME))
    tmpl->SetClassName(name);
  that->Set(name, tmpl);
}

// ---- Files -------------------------------------------------------------

int ReadFileSync(std::string* result, const char* path) {
  uv_fs_t req;
  uv_file file = uv_fs_open(nullptr, &req, path, O_RDONLY, 0, nullptr);
  uv_fs_req_cleanup(&req);
  if (file < 0) return file;

  auto defer_close = [&]() {
    uv_fs_t close_req;
    CHECK_EQ(0, uv_fs_close(nullptr, &close_req, file, nullptr));
    uv_fs_req_cleanup(&close_req);
  };

  result->clear();
  char buffer[8192];
  uv_buf_t buf = uv_buf_init(buffer, sizeof(buffer));
  while (true) {
    const int r =
        uv_fs_read(nullptr, &req, file, &buf, 1, result->size(), nullptr);
    uv_fs_req_cleanup(&req);
    if (r < 0) {
      defer_close();
      return r;
    }
    if (r == 0) break;
    result->append(buf.base, static_cast<size_t>(r));
  }
  defer_close();
  return 0;
}

int WriteFileSync(const char* path, uv_buf_t buf) {
  uv_fs_t req;
  int fd = uv_fs_open(nullptr, &req, path, O_WRONLY | O_CREAT | O_TRUNC,
                      S_IWUSR | S_IRUSR, nullptr);
  uv_fs_req_cleanup(&req);
  if (fd < 0) return fd;

  // Short writes are retried so that the file holds all of the text.
  int err = 0;
  while (buf.len > 0) {
    err = uv_fs_write(nullptr, &req, fd, &buf, 1, -1, nullptr);
    uv_fs_req_cleanup(&req);
    if (err < 0) break;
    buf.base += err;
    buf.len -= static_cast<size_t>(err);
    err = 0;
  }

  const int close_err = uv_fs_close(nullptr, &req, fd, nullptr);
  uv_fs_req_cleanup(&req);
  if (err < 0) return err;
  return close_err < 0 ? close_err : 0;
}

int WriteFileSync(Isolate* isolate, const char* path, Local<String> string) {
  Utf8Value utf8(isolate, string);
  uv_buf_t buf = uv_buf_init(utf8.out(), static_cast<unsigned>(utf8.length()));
  return WriteFileSync(path, buf);
}

// ---- Time, names, signals ------------------------------------------------

double GetCurrentTimeInMicroseconds() {
  constexpr double kMicrosecondsPerSecond = 1e6;
  uv_timeval64_t tv;
  CHECK_EQ(0, uv_gettimeofday(&tv));
  return kMicrosecondsPerSecond * static_cast<double>(tv.tv_sec) +
         static_cast<double>(tv.tv_usec);
}

std::string GetProcessTitle(const char* default_title) {
  std::string buf(16, '\0');
  for (;;) {
    const int rc = uv_get_process_title(buf.data(), buf.size());
    if (rc == 0) break;
    // Titles longer than 1 MiB are not worth reading.
    if (rc != UV_ENOBUFS || buf.size() >= 1024 * 1024) return default_title;
    buf.resize(2 * buf.size());
  }
  // The title is NUL-terminated; the buffer may be larger.
  buf.resize(strlen(buf.data()));
  return buf;
}

std::string GetHumanReadableProcessName() {
  return SPrintF("%s[%d]", GetProcessTitle("vorn"), uv_os_getpid());
}

const char* signo_string(int signo) {
#define SIGNO_CASE(e) \
  case e:             \
    return #e;
  switch (signo) {
    SIGNO_CASE(SIGHUP)
    SIGNO_CASE(SIGINT)
    SIGNO_CASE(SIGQUIT)
    SIGNO_CASE(SIGILL)
    SIGNO_CASE(SIGTRAP)
    SIGNO_CASE(SIGABRT)
    SIGNO_CASE(SIGBUS)
    SIGNO_CASE(SIGFPE)
    SIGNO_CASE(SIGKILL)
    SIGNO_CASE(SIGUSR1)
    SIGNO_CASE(SIGSEGV)
    SIGNO_CASE(SIGUSR2)
    SIGNO_CASE(SIGPIPE)
    SIGNO_CASE(SIGALRM)
    SIGNO_CASE(SIGTERM)
    SIGNO_CASE(SIGSTKFLT)
    SIGNO_CASE(SIGCHLD)
    SIGNO_CASE(SIGCONT)
    SIGNO_CASE(SIGSTOP)
    SIGNO_CASE(SIGTSTP)
    SIGNO_CASE(SIGTTIN)
    SIGNO_CASE(SIGTTOU)
    SIGNO_CASE(SIGURG)
    SIGNO_CASE(SIGXCPU)
    SIGNO_CASE(SIGXFSZ)
    SIGNO_CASE(SIGVTALRM)
    SIGNO_CASE(SIGPROF)
    SIGNO_CASE(SIGWINCH)
    SIGNO_CASE(SIGIO)
    SIGNO_CASE(SIGPWR)
    SIGNO_CASE(SIGSYS)
    default:
      return "";
  }
#undef SIGNO_CASE
}

// ---- Diagnostic file names -------------------------------------------------

void DiagnosticFilename::LocalTime(struct tm* tm_struct) {
  struct timeval time_val;
  gettimeofday(&time_val, nullptr);
  localtime_r(&time_val.tv_sec, tm_struct);
}

std::string DiagnosticFilename::MakeFilename(uint64_t thread_id,
                                             const char* prefix,
                                             const char* ext) {
  // Several files of one second still get distinct names.
  static std::atomic<int> seq{0};
  struct tm tm_struct;
  LocalTime(&tm_struct);
  char date_time[32];
  snprintf(date_time, sizeof(date_time), "%04d%02d%02d.%02d%02d%02d",
           tm_struct.tm_year + 1900, tm_struct.tm_mon + 1, tm_struct.tm_mday,
           tm_struct.tm_hour, tm_struct.tm_min, tm_struct.tm_sec);
  char sequence[16];
  snprintf(sequence, sizeof(sequence), "%03d", ++seq);
  return SPrintF("%s.%s.%d.%d.%s.%s", prefix, date_time, uv_os_getpid(),
                 thread_id, sequence, ext);
}

}  // namespace vorn
