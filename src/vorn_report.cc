// The diagnostic report document and its entry points: the header, the
// script stack and heap, the native stack, resource usage, the loop's
// handles, the workers' own reports and the system sections.
#include "vorn_report.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <features.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <cwctype>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "debug_utils-inl.h"
#include "env-inl.h"
#include "json_utils.h"
#include "util-inl.h"
#include "vorn_internals.h"
#include "vorn_metadata.h"
#include "vorn_mutex.h"
#include "vorn_options.h"
#include "vorn_worker.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::HandleScope;
using v8::HeapSpaceStatistics;
using v8::HeapStatistics;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::StackFrame;
using v8::StackTrace;
using v8::String;
using v8::TryCatch;
using v8::Value;

namespace report {

namespace {

constexpr int kReportVersion = 3;
constexpr int kMaxScriptFrames = 10;
constexpr int kMaxNativeFrames = 256;

// A stream over a file descriptor that remembers the first failed write, so
// that a report cut short (a full disk) is reported, not announced as done.
class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof(buffer_)); }
  ~FdStreamBuf() override { sync(); }

  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  bool Flush() {
    const char* data = pbase();
    size_t left = pptr() - pbase();
    while (left > 0 && error_ == 0) {
      ssize_t n = write(fd_, data, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        break;
      }
      data += n;
      left -= n;
    }
    setp(buffer_, buffer_ + sizeof(buffer_));
    return error_ == 0;
  }

  int fd_;
  int error_ = 0;
  char buffer_[64 * 1024];
};

struct ReportOptions {
  std::string filename;
  std::string directory;
  bool compact = false;
};

ReportOptions ReadReportOptions() {
  ReportOptions options;
  uv_mutex_lock(&per_process::cli_options_mutex);
  if (per_process::cli_options) {
    options.filename = per_process::cli_options->report_filename;
    options.directory = per_process::cli_options->report_dir;
    options.compact = per_process::cli_options->report_compact;
  }
  uv_mutex_unlock(&per_process::cli_options_mutex);
  return options;
}

// Whole seconds since the process started, never 0.
double ProcessUptimeSeconds() {
  uint64_t elapsed = uv_hrtime() - per_process::vorn_start_time;
  uint64_t seconds = elapsed / 1000000000;
  return seconds == 0 ? 1.0 : static_cast<double>(seconds);
}

std::string DecimalString(uint64_t value) {
  char buffer[32];
  snprintf(buffer, sizeof(buffer), "%" PRIu64, value);
  return buffer;
}

void PrintNetworkInterfaceInfo(JSONWriter* writer) {
  uv_interface_address_t* interfaces;
  int count;
  if (uv_interface_addresses(&interfaces, &count) != 0) return;
  writer->json_arraystart("networkInterfaces");
  for (int i = 0; i < count; i++) {
    const uv_interface_address_t& entry = interfaces[i];
    char mac[18];
    const unsigned char* phys =
        reinterpret_cast<const unsigned char*>(entry.phys_addr);
    snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", phys[0],
             phys[1], phys[2], phys[3], phys[4], phys[5]);
    char address[INET6_ADDRSTRLEN] = "";
    char netmask[INET6_ADDRSTRLEN] = "";
    writer->json_entrystart();
    writer->json_keyvalue("name", entry.name);
    writer->json_keyvalue("internal", entry.is_internal != 0);
    writer->json_keyvalue("mac", mac);
    if (entry.address.address4.sin_family == AF_INET) {
      uv_ip4_name(&entry.address.address4, address, sizeof(address));
      uv_ip4_name(&entry.netmask.netmask4, netmask, sizeof(netmask));
      writer->json_keyvalue("address", address);
      writer->json_keyvalue("netmask", netmask);
      writer->json_keyvalue("family", "IPv4");
    } else if (entry.address.address4.sin_family == AF_INET6) {
      uv_ip6_name(&entry.address.address6, address, sizeof(address));
      uv_ip6_name(&entry.netmask.netmask6, netmask, sizeof(netmask));
      writer->json_keyvalue("address", address);
      writer->json_keyvalue("netmask", netmask);
      writer->json_keyvalue("family", "IPv6");
      writer->json_keyvalue("scopeid",
                            static_cast<uint32_t>(
                                entry.address.address6.sin6_scope_id));
    } else {
      writer->json_keyvalue("family", "unknown");
    }
    writer->json_entryend();
  }
  writer->json_arrayend();
  uv_free_interface_addresses(interfaces, count);
}

void PrintVersionInformation(JSONWriter* writer) {
  const Metadata& metadata = per_process::metadata;
  writer->json_keyvalue("vornjsVersion", "v" + metadata.versions.vorn);

  using GlibcVersionFn = const char* (*)();
  auto glibc_version = reinterpret_cast<GlibcVersionFn>(
      dlsym(RTLD_DEFAULT, "gnu_get_libc_version"));
  if (glibc_version != nullptr)
    writer->json_keyvalue("glibcVersionRuntime", glibc_version());
  // The libc headers this runtime was compiled against.
  writer->json_keyvalue("glibcVersionCompiler",
                        std::to_string(__GLIBC__) + "." +
                            std::to_string(__GLIBC_MINOR__));

  writer->json_keyvalue("wordSize", static_cast<int>(sizeof(void*) * 8));
  writer->json_keyvalue("arch", metadata.arch);
  writer->json_keyvalue("platform", metadata.platform);

  writer->json_objectstart("componentVersions");
  const Metadata::Versions& v = metadata.versions;
  writer->json_keyvalue("vorn", v.vorn);
  writer->json_keyvalue("v8", v.v8);
  // The engine that actually runs the scripts, beside the API level above.
  if (!v.spidermonkey.empty())
    writer->json_keyvalue("spidermonkey", v.spidermonkey);
  writer->json_keyvalue("uv", v.uv);
  writer->json_keyvalue("zlib", v.zlib);
  writer->json_keyvalue("brotli", v.brotli);
  writer->json_keyvalue("ares", v.ares);
  writer->json_keyvalue("modules", v.modules);
  writer->json_keyvalue("nghttp2", v.nghttp2);
  writer->json_keyvalue("vrapi", v.vrapi);
  writer->json_keyvalue("orvex", v.orvex);
  writer->json_keyvalue("sylk", v.sylk);
  writer->json_keyvalue("openssl", v.openssl);
  writer->json_keyvalue("cldr", v.cldr);
  writer->json_keyvalue("icu", v.icu);
  writer->json_keyvalue("tz", v.tz);
  writer->json_keyvalue("unicode", v.unicode);
  writer->json_keyvalue("ngtcp2", v.ngtcp2);
  writer->json_keyvalue("nghttp3", v.nghttp3);
  writer->json_objectend();

  writer->json_objectstart("release");
  writer->json_keyvalue("name", metadata.release.name);
  writer->json_keyvalue("lts", metadata.release.lts);
  writer->json_objectend();

  uv_utsname_t os_info;
  if (uv_os_uname(&os_info) == 0) {
    writer->json_keyvalue("osName", os_info.sysname);
    writer->json_keyvalue("osRelease", os_info.release);
    writer->json_keyvalue("osVersion", os_info.version);
    writer->json_keyvalue("osMachine", os_info.machine);
  }

  uv_cpu_info_t* cpu_info;
  int cpu_count;
  if (uv_cpu_info(&cpu_info, &cpu_count) == 0) {
    writer->json_arraystart("cpus");
    for (int i = 0; i < cpu_count; i++) {
      writer->json_entrystart();
      writer->json_keyvalue("model", cpu_info[i].model);
      writer->json_keyvalue("speed", cpu_info[i].speed);
      writer->json_keyvalue("user", cpu_info[i].cpu_times.user);
      writer->json_keyvalue("nice", cpu_info[i].cpu_times.nice);
      writer->json_keyvalue("sys", cpu_info[i].cpu_times.sys);
      writer->json_keyvalue("idle", cpu_info[i].cpu_times.idle);
      writer->json_keyvalue("irq", cpu_info[i].cpu_times.irq);
      writer->json_entryend();
    }
    writer->json_arrayend();
    uv_free_cpu_info(cpu_info, cpu_count);
  }

  PrintNetworkInterfaceInfo(writer);

  char host[UV_MAXHOSTNAMESIZE];
  size_t host_size = sizeof(host);
  if (uv_os_gethostname(host, &host_size) == 0)
    writer->json_keyvalue("host", host);
}

void PrintEmptyJavaScriptStack(JSONWriter* writer) {
  writer->json_keyvalue("message", "No stack.");
  writer->json_arraystart("stack");
  writer->json_element("Unavailable.");
  writer->json_arrayend();
  writer->json_objectstart("errorProperties");
  writer->json_objectend();
}

// The current script stack, for a report that has no error of its own.
void PrintCurrentJavaScriptStack(JSONWriter* writer, Isolate* isolate,
                                 const char* trigger) {
  if (strcmp(trigger, "OOMError") == 0) {
    // Nothing may be allocated on the engine's heap now.
    PrintEmptyJavaScriptStack(writer);
    return;
  }
  HandleScope scope(isolate);
  Local<StackTrace> stack = StackTrace::CurrentStackTrace(
      isolate, kMaxScriptFrames,
      static_cast<StackTrace::StackTraceOptions>(
          StackTrace::kDetailed | StackTrace::kExposeFramesAcrossSecurityOrigins));
  if (stack.IsEmpty() || stack->GetFrameCount() == 0) {
    PrintEmptyJavaScriptStack(writer);
    return;
  }
  writer->json_keyvalue("message", trigger);
  writer->json_arraystart("stack");
  for (int i = 0; i < stack->GetFrameCount(); i++) {
    Local<StackFrame> frame = stack->GetFrame(isolate, i);
    Local<String> function_name = frame->GetFunctionName();
    Local<String> script_name = frame->GetScriptName();
    std::string function_text;
    std::string script_text;
    if (!function_name.IsEmpty())
      function_text = Utf8Value(isolate, function_name).ToString();
    if (!script_name.IsEmpty())
      script_text = Utf8Value(isolate, script_name).ToString();
    writer->json_element(SPrintF("at %s (%s:%d:%d)", function_text,
                                 script_text, frame->GetLineNumber(),
                                 frame->GetColumn()));
  }
  writer->json_arrayend();
  writer->json_objectstart("errorProperties");
  writer->json_objectend();
}

void PrintErrorProperties(JSONWriter* writer, Isolate* isolate,
                          Local<Value> error) {
  writer->json_objectstart("errorProperties");
  if (error->IsObject()) {
    TryCatch try_catch(isolate);
    Local<Object> object = error.As<Object>();
    Local<Context> context = isolate->GetCurrentContext();
    Local<Array> names;
    if (object->GetOwnPropertyNames(context).ToLocal(&names)) {
      for (uint32_t i = 0; i < names->Length(); i++) {
        Local<Value> name;
        Local<Value> value;
        Local<String> value_string;
        if (!names->Get(context, i).ToLocal(&name) || !name->IsString() ||
            !object->Get(context, name).ToLocal(&value) ||
            !value->ToString(context).ToLocal(&value_string)) {
          try_catch.Reset();
          continue;
        }
        Utf8Value key(isolate, name);
        if (key == "stack" || key == "message") continue;
        writer->json_keyvalue(key.ToString(),
                              Utf8Value(isolate, value_string).ToString());
      }
    }
  }
  writer->json_objectend();
}

void PrintJavaScriptErrorStack(JSONWriter* writer, Isolate* isolate,
                               Local<Value> error, const char* trigger) {
  if (error.IsEmpty()) {
    PrintCurrentJavaScriptStack(writer, isolate, trigger);
    return;
  }
  TryCatch try_catch(isolate);
  HandleScope scope(isolate);
  Local<Context> context = isolate->GetCurrentContext();
  std::optional<std::string> text;
  Local<String> string;
  if (error->IsSymbol()) {
    if (error->ToDetailString(context).ToLocal(&string))
      text = Utf8Value(isolate, string).ToString();
  } else if (error->IsObject()) {
    Local<Value> stack;
    if (error.As<Object>()
            ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "stack"))
            .ToLocal(&stack) &&
        stack->IsString()) {
      text = Utf8Value(isolate, stack).ToString();
    }
  } else if (error->ToString(context).ToLocal(&string)) {
    text = Utf8Value(isolate, string).ToString();
  }
  if (!text) {
    PrintEmptyJavaScriptStack(writer);
    return;
  }

  size_t line_end = text->find('\n');
  if (line_end == std::string::npos) {
    writer->json_keyvalue("message", *text);
  } else {
    writer->json_keyvalue("message", text->substr(0, line_end));
    writer->json_arraystart("stack");
    while (line_end != std::string::npos) {
      size_t start = line_end + 1;
      line_end = text->find('\n', start);
      std::string line = text->substr(
          start, line_end == std::string::npos ? std::string::npos
                                               : line_end - start);
      size_t first = 0;
      while (first < line.size() &&
             iswspace(static_cast<unsigned char>(line[first]))) {
        first++;
      }
      writer->json_element(line.substr(first));
    }
    writer->json_arrayend();
  }
  PrintErrorProperties(writer, isolate, error);
}

void PrintGCStatistics(JSONWriter* writer, Isolate* isolate) {
  HeapStatistics stats;
  isolate->GetHeapStatistics(&stats);
  writer->json_objectstart("javascriptHeap");
  writer->json_keyvalue("totalMemory", stats.total_heap_size());
  writer->json_keyvalue("executableMemory", stats.total_heap_size_executable());
  writer->json_keyvalue("totalCommittedMemory", stats.total_physical_size());
  writer->json_keyvalue("availableMemory", stats.total_available_size());
  writer->json_keyvalue("totalGlobalHandlesMemory",
                        stats.total_global_handles_size());
  writer->json_keyvalue("usedGlobalHandlesMemory",
                        stats.used_global_handles_size());
  writer->json_keyvalue("usedMemory", stats.used_heap_size());
  writer->json_keyvalue("memoryLimit", stats.heap_size_limit());
  writer->json_keyvalue("mallocedMemory", stats.malloced_memory());
  writer->json_keyvalue("externalMemory", stats.external_memory());
  writer->json_keyvalue("peakMallocedMemory", stats.peak_malloced_memory());
  writer->json_keyvalue("nativeContextCount", stats.number_of_native_contexts());
  writer->json_keyvalue("detachedContextCount",
                        stats.number_of_detached_contexts());
  writer->json_keyvalue("doesZapGarbage",
                        static_cast<int>(stats.does_zap_garbage() ? 1 : 0));

  writer->json_objectstart("heapSpaces");
  for (size_t i = 0; i < isolate->NumberOfHeapSpaces(); i++) {
    HeapSpaceStatistics space;
    if (!isolate->GetHeapSpaceStatistics(&space, i)) continue;
    writer->json_objectstart(space.space_name());
    writer->json_keyvalue("memorySize", space.space_size());
    writer->json_keyvalue("committedMemory", space.physical_space_size());
    writer->json_keyvalue("capacity",
                          space.space_used_size() + space.space_available_size());
    writer->json_keyvalue("used", space.space_used_size());
    writer->json_keyvalue("available", space.space_available_size());
    writer->json_objectend();
  }
  writer->json_objectend();
  writer->json_objectend();
}

void PrintNativeStack(JSONWriter* writer) {
  auto symbols = NativeSymbolDebuggingContext::New();
  void* frames[kMaxNativeFrames];
  const int count = symbols->GetStackTrace(frames, kMaxNativeFrames);
  writer->json_arraystart("nativeStack");
  // The first frame is this function's own.
  for (int i = 1; i < count; i++) {
    writer->json_entrystart();
    writer->json_keyvalue("pc", HexAddress(frames[i]));
    writer->json_keyvalue("symbol", symbols->LookupSymbol(frames[i]).Display());
    writer->json_entryend();
  }
  writer->json_arrayend();
}

void PrintCpuUsage(JSONWriter* writer, double user, double kernel,
                   double uptime) {
  writer->json_keyvalue("userCpuSeconds", user);
  writer->json_keyvalue("kernelCpuSeconds", kernel);
  writer->json_keyvalue("cpuConsumptionPercent", (user + kernel) / uptime * 100);
  writer->json_keyvalue("userCpuConsumptionPercent", user / uptime * 100);
  writer->json_keyvalue("kernelCpuConsumptionPercent", kernel / uptime * 100);
}

void PrintResourceUsage(JSONWriter* writer) {
  const double uptime = ProcessUptimeSeconds();

  writer->json_objectstart("resourceUsage");
  const uint64_t free_memory = uv_get_free_memory();
  writer->json_keyvalue("free_memory", DecimalString(free_memory));
  writer->json_keyvalue("total_memory", DecimalString(uv_get_total_memory()));
  size_t rss;
  const bool have_rss = uv_resident_set_memory(&rss) == 0;
  if (have_rss) writer->json_keyvalue("rss", DecimalString(rss));
  const uint64_t constrained = uv_get_constrained_memory();
  if (constrained != 0)
    writer->json_keyvalue("constrained_memory", DecimalString(constrained));
  uint64_t available = free_memory;
  if (constrained != 0 && have_rss && constrained >= rss)
    available = constrained - rss;
  writer->json_keyvalue("available_memory", DecimalString(available));

  uv_rusage_t usage;
  if (uv_getrusage(&usage) == 0) {
    double user = usage.ru_utime.tv_sec + 0.000001 * usage.ru_utime.tv_usec;
    double kernel = usage.ru_stime.tv_sec + 0.000001 * usage.ru_stime.tv_usec;
    PrintCpuUsage(writer, user, kernel, uptime);
    writer->json_keyvalue("maxRss", DecimalString(usage.ru_maxrss * 1024));
    writer->json_objectstart("pageFaults");
    writer->json_keyvalue("IORequired", usage.ru_majflt);
    writer->json_keyvalue("IONotRequired", usage.ru_minflt);
    writer->json_objectend();
    writer->json_objectstart("fsActivity");
    writer->json_keyvalue("reads", usage.ru_inblock);
    writer->json_keyvalue("writes", usage.ru_oublock);
    writer->json_objectend();
  }
  writer->json_objectend();

  struct rusage thread_usage;
  if (getrusage(RUSAGE_THREAD, &thread_usage) == 0) {
    writer->json_objectstart("uvthreadResourceUsage");
    double user = thread_usage.ru_utime.tv_sec +
                  0.000001 * thread_usage.ru_utime.tv_usec;
    double kernel = thread_usage.ru_stime.tv_sec +
                    0.000001 * thread_usage.ru_stime.tv_usec;
    PrintCpuUsage(writer, user, kernel, uptime);
    writer->json_objectstart("fsActivity");
    writer->json_keyvalue("reads", thread_usage.ru_inblock);
    writer->json_keyvalue("writes", thread_usage.ru_oublock);
    writer->json_objectend();
    writer->json_objectend();
  }
}

void PrintLoop(JSONWriter* writer, Environment* env) {
  writer->json_arraystart("libuv");
  if (env != nullptr) {
    uv_loop_t* loop = env->event_loop();
    uv_walk(loop, WalkHandle, writer);
    writer->json_entrystart();
    writer->json_keyvalue("type", "loop");
    writer->json_keyvalue("is_active", uv_loop_alive(loop) != 0);
    writer->json_keyvalue("address", HexAddress(loop));
    writer->json_keyvalue("loopIdleTimeSeconds",
                          uv_metrics_idle_time(loop) / 1e9);
    writer->json_entryend();
  }
  writer->json_arrayend();
}

// What the workers hand back. A request that is dropped unrun (its worker
// ended before it could take it) still answers, so the wait always ends.
struct WorkerReports {
  Mutex mutex;
  ConditionVariable answered_cv;
  std::vector<std::string> reports;
  size_t expected = 0;
  size_t answered = 0;
  std::string trigger;
};

class WorkerReportRequest {
 public:
  explicit WorkerReportRequest(std::shared_ptr<WorkerReports> reports)
      : reports_(std::move(reports)) {}
  ~WorkerReportRequest() { Answer(std::nullopt); }

  void Run(Environment* worker_env) {
    std::ostringstream out;
    {
      HandleScope scope(worker_env->isolate());
      Context::Scope context_scope(worker_env->context());
      GetVornReport(worker_env, "Worker thread subreport",
                    reports_->trigger.c_str(), Local<Value>(), out);
    }
    Answer(out.str());
  }

 private:
  void Answer(std::optional<std::string> report) {
    if (!reports_) return;
    std::shared_ptr<WorkerReports> reports = std::move(reports_);
    Mutex::ScopedLock lock(reports->mutex);
    if (report) reports->reports.push_back(std::move(*report));
    reports->answered++;
    reports->answered_cv.Signal(lock);
  }

  std::shared_ptr<WorkerReports> reports_;
};

void PrintWorkers(JSONWriter* writer, Environment* env, const char* trigger) {
  writer->json_arraystart("workers");
  if (env != nullptr && !env->sub_worker_contexts_.empty()) {
    auto reports = std::make_shared<WorkerReports>();
    reports->trigger = trigger;
    for (worker::Worker* w : env->sub_worker_contexts_) {
      auto request = std::make_shared<WorkerReportRequest>(reports);
      {
        Mutex::ScopedLock lock(reports->mutex);
        reports->expected++;
      }
      // A worker without a running environment drops the request at once,
      // which counts as its answer.
      w->RequestInterrupt([request](Environment* worker_env) {
        request->Run(worker_env);
      });
    }
    Mutex::ScopedLock lock(reports->mutex);
    while (reports->answered < reports->expected)
      reports->answered_cv.Wait(lock);
    for (const std::string& text : reports->reports)
      writer->json_element(JSONWriter::RawJSON(text));
  }
  writer->json_arrayend();
}

void PrintEnvironmentVariables(JSONWriter* writer) {
  writer->json_objectstart("environmentVariables");
  uv_env_item_t* items = nullptr;
  int count = 0;
  int rc;
  {
    Mutex::ScopedLock lock(per_process::env_var_mutex);
    rc = uv_os_environ(&items, &count);
  }
  if (rc == 0) {
    for (int i = 0; i < count; i++)
      writer->json_keyvalue(items[i].name, items[i].value);
    uv_os_free_environ(items, count);
  }
  writer->json_objectend();
}

void PrintUserLimits(JSONWriter* writer) {
  static const struct {
    const char* key;
    int resource;
  } limits[] = {
      {"core_file_size_blocks", RLIMIT_CORE},
      {"data_seg_size_kbytes", RLIMIT_DATA},
      {"file_size_blocks", RLIMIT_FSIZE},
      {"max_locked_memory_bytes", RLIMIT_MEMLOCK},
      {"max_memory_size_kbytes", RLIMIT_RSS},
      {"open_files", RLIMIT_NOFILE},
      {"stack_size_bytes", RLIMIT_STACK},
      {"cpu_time_seconds", RLIMIT_CPU},
      {"max_user_processes", RLIMIT_NPROC},
      {"virtual_memory_kbytes", RLIMIT_AS},
  };
  auto write_limit = [writer](const char* key, rlim_t value) {
    if (value == RLIM_INFINITY)
      writer->json_keyvalue(key, "unlimited");
    else
      writer->json_keyvalue(key, static_cast<uint64_t>(value));
  };
  writer->json_objectstart("userLimits");
  for (const auto& row : limits) {
    struct rlimit limit;
    if (getrlimit(row.resource, &limit) != 0) continue;
    writer->json_objectstart(row.key);
    write_limit("soft", limit.rlim_cur);
    write_limit("hard", limit.rlim_max);
    writer->json_objectend();
  }
  writer->json_objectend();
}

void PrintSystemInformation(JSONWriter* writer) {
  PrintEnvironmentVariables(writer);
  PrintUserLimits(writer);
  writer->json_arraystart("sharedObjects");
  for (const std::string& library :
       NativeSymbolDebuggingContext::GetLoadedLibraries()) {
    writer->json_element(library);
  }
  writer->json_arrayend();
}

}  // namespace

void WriteVornReport(Isolate* isolate, Environment* env, const char* message,
                     const char* trigger, const std::string& filename,
                     std::ostream& out, Local<Value> error, bool compact) {
  // The closing "Z" of the event time says universal time.
  struct tm event_time;
  time_t now = time(nullptr);
  gmtime_r(&now, &event_time);
  const uv_pid_t pid = uv_os_getpid();

  std::ios saved_format(nullptr);
  saved_format.copyfmt(out);

  JSONWriter writer(out, compact);
  writer.json_entrystart();

  writer.json_objectstart("header");
  writer.json_keyvalue("reportVersion", kReportVersion);
  writer.json_keyvalue("event", message);
  writer.json_keyvalue("trigger", trigger);
  if (filename.empty())
    writer.json_keyvalue("filename", JSONWriter::Null{});
  else
    writer.json_keyvalue("filename", filename);
  char time_text[64];
  snprintf(time_text, sizeof(time_text), "%4d-%02d-%02dT%02d:%02d:%02dZ",
           event_time.tm_year + 1900, event_time.tm_mon + 1,
           event_time.tm_mday, event_time.tm_hour, event_time.tm_min,
           event_time.tm_sec);
  writer.json_keyvalue("dumpEventTime", time_text);
  uv_timeval64_t timestamp;
  if (uv_gettimeofday(&timestamp) == 0) {
    writer.json_keyvalue(
        "dumpEventTimeStamp",
        std::to_string(timestamp.tv_sec * 1000 + timestamp.tv_usec / 1000));
  }
  writer.json_keyvalue("processId", pid);
  if (env != nullptr)
    writer.json_keyvalue("threadId", env->thread_id());
  else
    writer.json_keyvalue("threadId", JSONWriter::Null{});

  char cwd[4096];
  size_t cwd_size = sizeof(cwd);
  if (uv_cwd(cwd, &cwd_size) == 0) writer.json_keyvalue("cwd", cwd);

  if (per_process::cli_options && !per_process::cli_options->cmdline.empty()) {
    writer.json_arraystart("commandLine");
    for (const std::string& arg : per_process::cli_options->cmdline)
      writer.json_element(arg);
    writer.json_arrayend();
  }

  PrintVersionInformation(&writer);
  writer.json_objectend();

  if (isolate != nullptr) {
    writer.json_objectstart("javascriptStack");
    PrintJavaScriptErrorStack(&writer, isolate, error, trigger);
    writer.json_objectend();
    PrintGCStatistics(&writer, isolate);
  }

  PrintNativeStack(&writer);
  PrintResourceUsage(&writer);
  PrintLoop(&writer, env);
  PrintWorkers(&writer, env, trigger);
  PrintSystemInformation(&writer);

  writer.json_objectend();
  out.copyfmt(saved_format);
}

}  // namespace report

namespace {

Environment* EnvironmentOfIsolate(Isolate* isolate) {
  if (isolate == nullptr || !isolate->InContext()) return nullptr;
  HandleScope scope(isolate);
  return Environment::GetCurrent(isolate->GetCurrentContext());
}

void PrintOpenFailure(const char* what, const std::string& filename,
                      const std::string& directory, int error) {
  std::string text = "\n";
  text += what;
  text += filename;
  if (!directory.empty()) text += " directory: " + directory;
  text += " (errno: " + std::to_string(error) + ")\n";
  FWrite(stderr, text);
  fflush(stderr);
}

}  // namespace

std::string TriggerVornReport(Isolate* isolate, Environment* env,
                              const char* message, const char* trigger,
                              const std::string& name, Local<Value> error) {
  report::ReportOptions options = report::ReadReportOptions();
  std::string filename = name;
  if (filename.empty()) filename = options.filename;
  const bool generated = filename.empty();
  if (generated) {
    filename = DiagnosticFilename::MakeFilename(
        env != nullptr ? env->thread_id() : 0, "report", "json");
  }

  const bool to_stdout = filename == "stdout";
  const bool to_stderr = filename == "stderr";
  std::string path;
  int fd;
  if (to_stdout) {
    fd = STDOUT_FILENO;
  } else if (to_stderr) {
    // Whatever stdio still holds comes first.
    fflush(stderr);
    fd = STDERR_FILENO;
  } else {
    path = options.directory.empty() ? filename
                                     : options.directory + "/" + filename;
    // A report holds the whole environment: it is for its owner only. A
    // generated name is new by definition, so nothing planted under it
    // (a link in a shared directory) is followed.
    fd = open(path.c_str(),
              O_WRONLY | O_CREAT | O_CLOEXEC | (generated ? O_EXCL : O_TRUNC),
              0600);
    if (fd < 0) {
      PrintOpenFailure("Failed to open Vorn.js report file: ", filename,
                       options.directory, errno);
      return "";
    }
    FWrite(stderr, "\nWriting Vorn.js report to file: " + filename);
    fflush(stderr);
  }

  int write_error;
  {
    report::FdStreamBuf buffer(fd);
    std::ostream out(&buffer);
    report::WriteVornReport(isolate, env, message, trigger, filename, out,
                            error, options.compact);
    buffer.pubsync();
    write_error = buffer.error();
  }
  if (!to_stdout && !to_stderr) {
    struct stat info;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A full disk may only show when the file is closed.
    if (close(fd) != 0 && write_error == 0) write_error = errno;
    if (write_error != 0) {
      // Half a report is worse than none: the reader would take it as
      // whole. Only a plain file is removed, never a device or a pipe.
      if (regular) unlink(path.c_str());
      PrintOpenFailure("Failed to write Vorn.js report file: ", filename,
                       options.directory, write_error);
      return "";
    }
  } else if (write_error != 0) {
    return "";
  }

  if (!to_stderr) {
    FWrite(stderr, "\nVorn.js report completed\n");
    fflush(stderr);
  }
  return filename;
}

std::string TriggerVornReport(Isolate* isolate, const char* message,
                              const char* trigger, const std::string& name,
                              Local<Value> error) {
  return TriggerVornReport(isolate, EnvironmentOfIsolate(isolate), message,
                           trigger, name, error);
}

std::string TriggerVornReport(Environment* env, const char* message,
                              const char* trigger, const std::string& name,
                              Local<Value> error) {
  return TriggerVornReport(env != nullptr ? env->isolate() : nullptr, env,
                           message, trigger, name, error);
}

void GetVornReport(Isolate* isolate, const char* message, const char* trigger,
                   Local<Value> error, std::ostream& out) {
  report::WriteVornReport(isolate, EnvironmentOfIsolate(isolate), message,
                          trigger, "", out, error, false);
}

void GetVornReport(Environment* env, const char* message, const char* trigger,
                   Local<Value> error, std::ostream& out) {
  report::WriteVornReport(env != nullptr ? env->isolate() : nullptr, env,
                          message, trigger, "", out, error, false);
}

}  // namespace vorn
