// The process-wide start and end of the runtime: stdio, signals, resource
// limits, options, ICU, OpenSSL, the platform and the engine, then the main
// instance and the exit code.

#include "vorn.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <uv.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include "crypto/crypto_context.h"
#include "crypto/crypto_util.h"
#include "debug_utils.h"
#include "v8.h"
#include "vorn_binding.h"
#include "vorn_i18n.h"
#include "vorn_internals.h"
#include "vorn_perf.h"
#include "vorn_main_instance.h"
#include "vorn_metadata.h"
#include "vorn_options.h"
#include "vorn_platform.h"
#include "vorn_snapshot_builder.h"
#include "tracing/agent.h"
#include "tracing/trace_event.h"
#include "tracing/traced_value.h"
#include "tracing/vorn_trace_writer.h"

namespace vorn {

namespace per_process {
uint64_t vorn_start_time = 0;
bool v8_initialized = false;
}  // namespace per_process

namespace {

std::atomic<uint64_t> init_process_flags{0};
std::atomic<bool> init_called{false};

struct StdioState {
  int flags = -1;
  bool is_tty = false;
  dev_t device = 0;
  ino_t inode = 0;
  struct termios termios;
};
StdioState stdio[3];

using SigactionHandler = void (*)(int, siginfo_t*, void*);
std::atomic<SigactionHandler> previous_sigsegv_action{nullptr};

std::string conf_section_name = "vornjs_conf";

// Names the process, its main thread and its versions in every trace.
class VornTraceStateObserver
    : public v8::TracingController::TraceStateObserver {
 public:
  void OnTraceEnabled() override {
    char title[1024] = "vorn";
    uv_get_process_title(title, sizeof(title));
    if (title[0] == '\0') strcpy(title, "vorn");  // NOLINT
    TRACE_EVENT_METADATA1("__metadata", "process_name", "name",
                          tracing::TraceStringWithCopy(title));
    TRACE_EVENT_METADATA1("__metadata", "thread_name", "name",
                          "JavaScriptMainThread");

    auto trace_process = tracing::TracedValue::Create();
    trace_process->BeginDictionary("versions");
#define V(key) \
    trace_process->SetString(#key, per_process::metadata.versions.key.c_str());
    VORN_VERSIONS_KEYS(V)
#undef V
    trace_process->EndDictionary();
    trace_process->SetString("arch", per_process::metadata.arch.c_str());
    trace_process->SetString("platform",
                             per_process::metadata.platform.c_str());
    trace_process->BeginDictionary("release");
    trace_process->SetString("name",
                             per_process::metadata.release.name.c_str());
    trace_process->EndDictionary();
    TRACE_EVENT_METADATA1("__metadata", "vorn", "process",
                          std::move(trace_process));
  }
  void OnTraceDisabled() override {}
};

std::set<std::string> ParseCategories(const std::string& list) {
  std::set<std::string> categories;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) categories.insert(list.substr(start, end - start));
    start = end + 1;
  }
  return categories;
}

struct V8Platform {
  bool initialized_ = false;
  std::unique_ptr<tracing::Agent> tracing_agent_;
  std::unique_ptr<VornTraceStateObserver> trace_state_observer_;
  tracing::TraceClientHandle tracing_file_writer_;
  std::unique_ptr<VornPlatform> platform_;

  // A process that ends through exit() from elsewhere still completes its
  // trace files, before the members go in reverse order.
  ~V8Platform() { StopTracingAgent(); }

  void InitializeTracing() {
    tracing_agent_ = std::make_unique<tracing::Agent>();
    tracing::TraceEventHelper::SetAgent(tracing_agent_.get());
    trace_state_observer_ = std::make_unique<VornTraceStateObserver>();
    tracing_agent_->GetTracingController()->AddTraceStateObserver(
        trace_state_observer_.get());
    tracing_file_writer_ = tracing_agent_->DefaultHandle();
    if (!per_process::cli_options->trace_event_categories.empty())
      StartTracingAgent();
  }

  void StartTracingAgent() {
    if (!tracing_file_writer_.is_default_handle()) return;
    std::set<std::string> categories =
        ParseCategories(per_process::cli_options->trace_event_categories);
    tracing_file_writer_ = tracing_agent_->AddClient(
        categories,
        std::make_unique<tracing::VornTraceWriter>(
            per_process::cli_options->trace_event_file_pattern),
        tracing::Agent::kAddDefaultCategories);
  }

  // Writes out everything recorded and closes the trace files; the agent
  // itself stays until the platform is gone.
  // Idempotent; also the path of process.exit(), so that trace files are
  // complete documents however the process ends.
  void StopTracingAgent() {
    if (tracing_agent_ == nullptr) return;
    tracing::TraceEventHelper::SetAgent(nullptr);
    tracing_file_writer_.reset();
    tracing_agent_->GetTracingController()->RemoveTraceStateObserver(
        trace_state_observer_.get());
    tracing_agent_->StopTracing();
  }

  void TearDownTracing() {
    StopTracingAgent();
    tracing_agent_.reset();
    trace_state_observer_.reset();
  }
} v8_platform;

bool HasFlag(uint64_t flags, ProcessFlags::Flags flag) {
  return (flags & flag) != 0;
}

using credentials::SafeGetenv;

std::string GetenvOrEmpty(const char* key) {
  std::string value;
  SafeGetenv(key, &value);
  return value;
}

void ResetSignalHandlers() {
  struct sigaction act;
  memset(&act, 0, sizeof(act));
  for (unsigned nr = 1; nr < 32; nr += 1) {
    if (nr == SIGKILL || nr == SIGSTOP) continue;
    act.sa_handler = (nr == SIGPIPE || nr == SIGXFSZ) ? SIG_IGN : SIG_DFL;
    CHECK_EQ(0, sigaction(nr, &act, nullptr));
  }
}

void SignalExit(int signo, siginfo_t* info, void* ucontext) {
  ResetStdio();
  raise(signo);
}

void TrapWebAssemblyOrContinue(int signo, siginfo_t* info, void* ucontext) {
  SigactionHandler previous = previous_sigsegv_action.load();
  if (previous != nullptr) {
    previous(signo, info, ucontext);
  } else {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = SIG_DFL;
    sigaction(signo, &sa, nullptr);
    ResetStdio();
    raise(signo);
  }
}

void RaiseOpenFileLimit() {
  struct rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == lim.rlim_max)
    return;
  if (lim.rlim_max != RLIM_INFINITY) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    return;
  }
  // An unlimited hard limit: find the largest soft limit the system takes.
  rlim_t min = lim.rlim_cur;
  rlim_t max = 1 << 20;
  do {
    lim.rlim_cur = min + (max - min) / 2;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
      max = lim.rlim_cur;
    } else {
      min = lim.rlim_cur;
    }
  } while (min + 1 < max);
}

void PlatformInit(ProcessFlags::Flags flags) {
  init_process_flags.store(flags);
  const bool stdio_alone = HasFlag(flags, ProcessFlags::kLeaveStdioAlone);
  const bool signals_alone = HasFlag(flags, ProcessFlags::kLeaveSignalsAlone);

  if (!stdio_alone) {
    atexit(ResetStdio);
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);
    for (int fd = 0; fd <= 2; fd++) {
      struct stat st;
      if (fstat(fd, &st) == 0) {
        stdio[fd].device = st.st_dev;
        stdio[fd].inode = st.st_ino;
        continue;
      }
      CHECK_EQ(errno, EBADF);
      // A missing descriptor would be taken by the next file opened.
      int null_fd;
      do {
        null_fd = open("/dev/null", O_RDWR);
      } while (null_fd < 0 && errno == EINTR);
      CHECK_GE(null_fd, 0);
      if (null_fd != fd) {
        int err;
        do {
          err = dup2(null_fd, fd);
        } while (err < 0 && errno == EINTR);
        CHECK_EQ(err, fd);
        close(null_fd);
      }
      CHECK_EQ(fstat(fd, &st), 0);
      stdio[fd].device = st.st_dev;
      stdio[fd].inode = st.st_ino;
    }
  }

  if (!signals_alone) {
    // SIGUSR1 stays blocked for the inspector's signal thread.
    sigset_t sigmask;
    sigemptyset(&sigmask);
    sigaddset(&sigmask, SIGUSR1);
    CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &sigmask, nullptr));
    ResetSignalHandlers();
  }

  if (!stdio_alone) {
    for (int fd = 0; fd <= 2; fd++) {
      StdioState& s = stdio[fd];
      do {
        s.flags = fcntl(fd, F_GETFL);
      } while (s.flags == -1 && errno == EINTR);
      CHECK_NE(s.flags, -1);
      if (uv_guess_handle(fd) != UV_TTY) continue;
      s.is_tty = true;
      int err;
      do {
        err = tcgetattr(fd, &s.termios);
      } while (err == -1 && errno == EINTR);
      CHECK_EQ(err, 0);
    }
  }

  if (!signals_alone) {
    RegisterSignalHandler(SIGINT, SignalExit, true);
    RegisterSignalHandler(SIGTERM, SignalExit, true);
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = TrapWebAssemblyOrContinue;
    sa.sa_flags = SA_SIGINFO;
    CHECK_EQ(sigaction(SIGSEGV, &sa, nullptr), 0);
    v8::V8::EnableWebAssemblyTrapHandler(false);
  }

  if (!HasFlag(flags, ProcessFlags::kKeepResourceLimits)) RaiseOpenFileLimit();
}

int ProcessGlobalArgs(std::vector<std::string>* args,
                      std::vector<std::string>* exec_args,
                      std::vector<std::string>* errors,
                      options_parser::OptionEnvvarSettings settings) {
  std::vector<std::string> v8_args;
  uv_mutex_lock(&per_process::cli_options_mutex);
  struct Unlock {
    ~Unlock() { uv_mutex_unlock(&per_process::cli_options_mutex); }
  } unlock;

  options_parser::Parse(args, exec_args, &v8_args,
                        per_process::cli_options.get(), settings, errors);
  if (!errors->empty()) return 9;

  for (const std::string& cve : per_process::cli_options->security_revert) {
    errors->push_back("Error: Attempt to revert an unknown CVE [" + cve + "]");
    return 12;
  }

  const std::string& proto = per_process::cli_options->disable_proto;
  if (!proto.empty() && proto != "delete" && proto != "throw") {
    errors->push_back("invalid mode passed to --disable-proto");
    return 12;
  }

  auto has = [&](const char* flag) {
    return std::find(v8_args.begin(), v8_args.end(), flag) != v8_args.end();
  };
  if (!has("--no-harmony-import-assertions"))
    v8_args.emplace_back("--harmony-import-assertions");
  if (has("--abort-on-uncaught-exception") ||
      has("--abort_on_uncaught_exception")) {
    per_process::cli_options->per_isolate->per_env
        ->abort_on_uncaught_exception = true;
  }
  if (has("--prof")) uv_loop_configure(uv_default_loop(), UV_LOOP_BLOCK_SIGNAL, SIGPROF);

  // V8 takes what it knows; whatever is left over is a bad option.
  std::vector<char*> v8_args_as_char_ptr(v8_args.size());
  for (size_t i = 0; i < v8_args.size(); ++i)
    v8_args_as_char_ptr[i] = v8_args[i].data();
  int argc = static_cast<int>(v8_args.size());
  v8::V8::SetFlagsFromCommandLine(&argc, v8_args_as_char_ptr.data(), true);
  for (int i = 1; i < argc; i++)
    errors->push_back("bad option: " + std::string(v8_args_as_char_ptr[i]));
  return argc > 1 ? 9 : 0;
}

std::string OpenSSLErrorLines() {
  std::string out;
  ERR_print_errors_cb(
      [](const char* str, size_t len, void* u) -> int {
        std::string* text = static_cast<std::string*>(u);
        text->append(str, len);
        if (text->empty() || text->back() != '\n') text->push_back('\n');
        return 1;
      },
      &out);
  return out;
}

int OpenSSLReasonCode() {
  unsigned long err = ERR_peek_error();  // the earliest queued error
  return ERR_GET_REASON(err);
}

class InitializationResultImpl final : public InitializationResult {
 public:
  int exit_code() const override { return exit_code_; }
  bool early_return() const override { return early_return_; }
  const std::vector<std::string>& args() const override { return args_; }
  const std::vector<std::string>& exec_args() const override {
    return exec_args_;
  }
  const std::vector<std::string>& errors() const override { return errors_; }
  MultiIsolatePlatform* platform() const override { return platform_; }

  int exit_code_ = 0;
  std::vector<std::string> args_;
  std::vector<std::string> exec_args_;
  std::vector<std::string> errors_;
  bool early_return_ = false;
  MultiIsolatePlatform* platform_ = nullptr;
};

// The check that the random source works builds OpenSSL's generators, some
// milliseconds that bootstrap does not need, so it runs beside bootstrap
// and is joined before the first user code runs (and before the process
// ends); a failure ends the process as before. OpenSSL serialises a
// concurrent first use.
uv_thread_t random_check_thread;
std::atomic<bool> random_check_running{false};

void CheckRandomSource(void*) {
  CHECK(crypto::CSPRNG(nullptr, 0));
}

void StartRandomSourceCheck() {
  if (uv_thread_create(&random_check_thread, CheckRandomSource, nullptr) != 0) {
    CheckRandomSource(nullptr);
    return;
  }
  random_check_running = true;
}

}  // namespace

// The first user code or any thread that ends the process may come here;
// one of them joins.
void JoinRandomSourceCheck() {
  if (!random_check_running.exchange(false)) return;
  CHECK_EQ(uv_thread_join(&random_check_thread), 0);
}

namespace {

// OpenSSL's exit handler only frees its tables, memory the ending process
// gives back anyway; sanitizer builds keep it for their leak checks.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kOpenSSLInitExtra = 0;
#else
constexpr uint64_t kOpenSSLInitExtra = OPENSSL_INIT_NO_ATEXIT;
#endif

int ConfigureOpenSSL(InitializationResultImpl* result) {
  if (per_process::cli_options->openssl_shared_config)
    conf_section_name = "openssl_conf";
  std::string conf_file = per_process::cli_options->openssl_config;
  if (conf_file.empty()) SafeGetenv("OPENSSL_CONF", &conf_file);

  std::unique_ptr<OPENSSL_INIT_SETTINGS, decltype(&OPENSSL_INIT_free)>
      settings(OPENSSL_INIT_new(), OPENSSL_INIT_free);
  if (!conf_file.empty())
    OPENSSL_INIT_set_config_filename(settings.get(), conf_file.c_str());
  OPENSSL_INIT_set_config_appname(settings.get(), conf_section_name.c_str());
  OPENSSL_INIT_set_config_file_flags(settings.get(),
                                     CONF_MFLAGS_IGNORE_MISSING_FILE);
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG | kOpenSSLInitExtra,
                      settings.get());

  const char* failure = nullptr;
  if (ERR_peek_error() != 0) {
    failure = "OpenSSL configuration error:\n";
  } else if (!crypto::ProcessFipsOptions()) {
    failure = "OpenSSL error when trying to enable FIPS:\n";
  }
  if (failure != nullptr) {
    result->exit_code_ = OpenSSLReasonCode();
    if (result->exit_code_ == 0) result->exit_code_ = 1;
    result->early_return_ = true;
    result->errors_.push_back(failure + OpenSSLErrorLines());
    return result->exit_code_;
  }

  StartRandomSourceCheck();
  // The engine layer declares V8::SetEntropySource but does not define it
  // (SpiderMonkey seeds itself), so no source is handed over.
  return 0;
}

int MapStaticCodeToLargePages() { return 95; }

const char* LargePagesError(int status) {
  switch (status) {
    case 0:
      return "OK";
    case 2:
      return "failed to find text region";
    case 13:
      return "Large pages are not enabled.";
    case 95:
      return "Mapping to large pages is not supported.";
    case -1:
      return "Mapping code to large pages failed. Reverting to default page "
             "size.";
  }
  return "Unknown error";
}

}  // namespace

InitializationResult::~InitializationResult() = default;

tracing::Agent* GetTracingAgent() { return v8_platform.tracing_agent_.get(); }

tracing::TraceClientHandle* GetTracingFileWriter() {
  return v8_platform.tracing_agent_ != nullptr
             ? &v8_platform.tracing_file_writer_
             : nullptr;
}

void StartTracingAgent() {
  if (v8_platform.tracing_agent_ != nullptr) v8_platform.StartTracingAgent();
}

void DisposePlatform() {
  JoinRandomSourceCheck();
  v8_platform.StopTracingAgent();
  if (v8_platform.initialized_) v8_platform.platform_->Shutdown();
}

bool DisposePlatformWithin(uint64_t timeout_ms) {
  JoinRandomSourceCheck();
  // Trace files are completed before anything else ends.
  v8_platform.StopTracingAgent();
  return !v8_platform.initialized_ ||
         v8_platform.platform_->ShutdownWithin(timeout_ms);
}

void ResetStdio() {
  if (HasFlag(init_process_flags.load(), ProcessFlags::kLeaveStdioAlone))
    return;
  uv_tty_reset_mode();
  for (int fd = 0; fd <= 2; ++fd) {
    StdioState& s = stdio[fd];
    if (s.flags == -1) continue;  // never saved
    struct stat st;
    if (fstat(fd, &st) != 0) {
      CHECK_EQ(errno, EBADF);  // the program closed it
      continue;
    }
    // Reopened by the program on another file: leave it alone.
    if (s.device != st.st_dev || s.inode != st.st_ino) continue;

    int flags;
    do {
      flags = fcntl(fd, F_GETFL);
    } while (flags == -1 && errno == EINTR);
    CHECK_NE(flags, -1);
    if ((flags ^ s.flags) & O_NONBLOCK) {
      flags = (flags & ~O_NONBLOCK) | (s.flags & O_NONBLOCK);
      int err;
      do {
        err = fcntl(fd, F_SETFL, flags);
      } while (err == -1 && errno == EINTR);
      CHECK_NE(err, -1);
    }

    if (s.is_tty) {
      // A background job changing terminal attributes gets SIGTTOU.
      sigset_t sa;
      sigemptyset(&sa);
      sigaddset(&sa, SIGTTOU);
      CHECK_EQ(0, pthread_sigmask(SIG_BLOCK, &sa, nullptr));
      int err;
      do {
        err = tcsetattr(fd, TCSANOW, &s.termios);
      } while (err == -1 && errno == EINTR);
      CHECK_EQ(0, pthread_sigmask(SIG_UNBLOCK, &sa, nullptr));
      if (err != 0) CHECK_EQ(errno, EPERM);
    }
  }
}

void RegisterSignalHandler(int signal, SigactionHandler handler,
                           bool reset_handler) {
  CHECK_NOT_NULL(handler);
  if (signal == SIGSEGV) {
    CHECK(!reset_handler);
    previous_sigsegv_action.store(handler);
    return;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  // Only the signal number is used by these handlers.
  sa.sa_handler =
      reinterpret_cast<void (*)(int)>(reinterpret_cast<void*>(handler));
  sa.sa_flags = reset_handler ? SA_RESETHAND : 0;
  sigfillset(&sa.sa_mask);
  CHECK_EQ(sigaction(signal, &sa, nullptr), 0);
}

void HandleEnvOptions(std::shared_ptr<EnvironmentOptions> env_options) {
  HandleEnvOptions(env_options, GetenvOrEmpty);
}

int InitializeVornWithArgs(std::vector<std::string>* argv,
                           std::vector<std::string>* exec_argv,
                           std::vector<std::string>* errors) {
  return InitializeVornWithArgs(argv, exec_argv, errors,
                                ProcessFlags::kNoFlags);
}

int InitializeVornWithArgs(std::vector<std::string>* argv,
                           std::vector<std::string>* exec_argv,
                           std::vector<std::string>* errors,
                           ProcessFlags::Flags flags) {
  CHECK(!init_called.exchange(true));
  per_process::vorn_start_time = uv_hrtime();

  binding::RegisterBuiltinModules();

  if (!HasFlag(flags, ProcessFlags::kInheritStdio) &&
      !HasFlag(flags, ProcessFlags::kLeaveStdioAlone)) {
    uv_disable_stdio_inheritance();
  }

  per_process::cli_options->cmdline = *argv;
  HandleEnvOptions(per_process::cli_options->per_isolate->per_env);

  if (!HasFlag(flags, ProcessFlags::kIgnoreVornOptionsEnv)) {
    std::string vorn_options;
    if (SafeGetenv("VORN_OPTIONS", &vorn_options)) {
      std::vector<std::string> env_argv =
          ParseVornOptionsEnvVar(vorn_options, errors);
      if (!errors->empty()) return 9;
      env_argv.insert(env_argv.begin(), argv->at(0));
      int exit_code = ProcessGlobalArgs(&env_argv, nullptr, errors,
                                        options_parser::kAllowedInEnvironment);
      if (exit_code != 0) return exit_code;
    }
  }

  if (!HasFlag(flags, ProcessFlags::kIgnoreCommandLine)) {
    int exit_code = ProcessGlobalArgs(argv, exec_argv, errors,
                                      options_parser::kDisallowedInEnvironment);
    if (exit_code != 0) return exit_code;
  }

  if (!per_process::cli_options->title.empty())
    uv_set_process_title(per_process::cli_options->title.c_str());

  if (!HasFlag(flags, ProcessFlags::kSkipIcu)) {
    if (per_process::cli_options->icu_data_dir.empty())
      SafeGetenv("VORN_ICU_DATA", &per_process::cli_options->icu_data_dir);
    if (!i18n::InitializeICUDirectory(
            per_process::cli_options->icu_data_dir)) {
      errors->push_back(
          "could not initialize ICU (check VORN_ICU_DATA or --icu-data-dir "
          "parameters)\n");
      return 9;
    }
    per_process::metadata.versions.InitializeIntlVersions();
  }

  vorn_is_initialized = true;
  return 0;
}

std::unique_ptr<InitializationResult> InitializeOncePerProcess(
    const std::vector<std::string>& args, ProcessFlags::Flags flags) {
  auto result = std::make_unique<InitializationResultImpl>();
  result->args_ = args;

  if (!HasFlag(flags, ProcessFlags::kSkipDebugVariables))
    per_process::enabled_debug_list.Parse();

  PlatformInit(flags);

  result->exit_code_ = InitializeVornWithArgs(&result->args_,
                                              &result->exec_args_,
                                              &result->errors_, flags);
  if (result->exit_code_ != 0) {
    result->early_return_ = true;
    return result;
  }

  const std::string& largepages = per_process::cli_options->use_largepages;
  if (!HasFlag(flags, ProcessFlags::kSkipLargePages) &&
      (largepages == "on" || largepages == "silent")) {
    int status = MapStaticCodeToLargePages();
    if (status != 0 && largepages == "on")
      result->errors_.push_back(LargePagesError(status));
  }

  if (!HasFlag(flags, ProcessFlags::kSilentInfoOptions)) {
    if (per_process::cli_options->version) {
      printf("%s\n", VORN_VERSION);
      result->early_return_ = true;
      return result;
    }
    if (per_process::cli_options->completion_bash) {
      printf("%s\n", options_parser::GetBashCompletion().c_str());
      result->early_return_ = true;
      return result;
    }
    if (per_process::cli_options->v8_options) {
      // The engine's parser prints its options and ends the process.
      char program[] = "vorn";
      char help[] = "--help";
      char* v8_argv[] = {program, help, nullptr};
      int v8_argc = 2;
      v8::V8::SetFlagsFromCommandLine(&v8_argc, v8_argv, true);
      result->early_return_ = true;
      return result;
    }
  }

  if (!HasFlag(flags, ProcessFlags::kSkipOpenSsl)) {
    if (ConfigureOpenSSL(result.get()) != 0) return result;
    // Only once the configuration is loaded: parsing certificates before
    // would have OpenSSL load its default configuration instead.
    std::string extra_ca_certs;
    if (SafeGetenv("VORN_EXTRA_CA_CERTS", &extra_ca_certs))
      crypto::UseExtraCaCerts(extra_ca_certs);
  }

  if (!HasFlag(flags, ProcessFlags::kSkipPlatform)) {
    CHECK(!v8_platform.initialized_);
    v8_platform.initialized_ = true;
    v8_platform.InitializeTracing();
    v8_platform.platform_ = std::make_unique<VornPlatform>(
        static_cast<int>(per_process::cli_options->v8_pool_size),
        v8_platform.tracing_agent_->GetTracingController());
    v8::V8::InitializePlatform(v8_platform.platform_.get());
    result->platform_ = v8_platform.platform_.get();
  }

  if (!HasFlag(flags, ProcessFlags::kSkipV8Init)) v8::V8::Initialize();
  performance::performance_v8_start = uv_hrtime();
  per_process::v8_initialized = true;
  return result;
}

namespace {

// What every end of the process restores first: the random-source check
// joined, stdio and signal handlers as they were, the engine marked down.
void RestoreProcessState(uint64_t flags) {
  JoinRandomSourceCheck();
  ResetStdio();
  if (!HasFlag(flags, ProcessFlags::kLeaveSignalsAlone)) ResetSignalHandlers();
  per_process::v8_initialized = false;
}

}  // namespace

void TearDownOncePerProcess() {
  const uint64_t flags = init_process_flags.load();
  RestoreProcessState(flags);
  if (!HasFlag(flags, ProcessFlags::kSkipV8Init)) v8::V8::Dispose();

  if (!HasFlag(flags, ProcessFlags::kSkipPlatform)) {
    v8::V8::DisposePlatform();
    if (v8_platform.initialized_) {
      v8_platform.initialized_ = false;
      v8_platform.StopTracingAgent();
      v8_platform.platform_->Shutdown();
      v8_platform.platform_.reset();
      v8_platform.TearDownTracing();
    }
  }
}

namespace {

// Sanitizer builds tear the engine down completely for their leak checks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFullEngineTeardown = true;
#else
constexpr bool kFullEngineTeardown = false;
#endif

// Kept as long as the main instance that reads it.
std::unique_ptr<SnapshotData> snapshot_data;

int LoadSnapshotDataAndRun(const InitializationResult* result,
                           bool* engine_kept) {
  const std::string& blob = per_process::cli_options->snapshot_blob;
  if (!blob.empty()) {
    FILE* fp = fopen(blob.c_str(), "rb");
    if (fp == nullptr) {
      fprintf(stderr, "Cannot open %s", blob.c_str());
      return 1;
    }
    snapshot_data = std::make_unique<SnapshotData>();
    const bool read = SnapshotData::FromBlob(snapshot_data.get(), fp);
    fclose(fp);
    if (!read) return 1;
  }
  auto main_instance = std::make_unique<VornMainInstance>(
      snapshot_data.get(), uv_default_loop(), result->platform(),
      result->args(), result->exec_args());
  const int exit_code = main_instance->Run();
  // Run() has already freed the environment: exit handlers, cleanup hooks
  // and handle closing are done. What is left is the engine's final
  // collection of every object, memory the ending process gives back anyway.
  if (!kFullEngineTeardown) {
    main_instance.release();  // deliberately kept until the process ends
    *engine_kept = true;
  }
  return exit_code;
}

// A --build-snapshot run: the program runs as the build, and the blob is
// written only when it ended well.
int GenerateAndWriteSnapshotData(const InitializationResult* result) {
  SnapshotData data;
  int exit_code;
  {
    const SnapshotData* no_snapshot = nullptr;
    VornMainInstance main_instance(no_snapshot, uv_default_loop(),
                                   result->platform(), result->args(),
                                   result->exec_args());
    main_instance.set_snapshot_output(&data);
    exit_code = main_instance.Run();
  }
  if (exit_code != 0) return exit_code;
  std::string path = per_process::cli_options->snapshot_blob;
  if (path.empty()) path = "snapshot.blob";
  return SnapshotBuilder::WriteBlob(data, path);
}

}  // namespace

int Start(int argc, char** argv) {
  CHECK_GT(argc, 0);
  argv = uv_setup_args(argc, argv);
  std::vector<std::string> args(argv, argv + argc);

  std::unique_ptr<InitializationResult> result =
      InitializeOncePerProcess(args, ProcessFlags::kNoFlags);
  for (const std::string& error : result->errors())
    fprintf(stderr, "%s: %s\n", result->args().at(0).c_str(), error.c_str());
  if (result->early_return()) return result->exit_code();

  uv_loop_configure(uv_default_loop(), UV_METRICS_IDLE_TIME);

  int exit_code;
  bool engine_kept = false;
  if (per_process::cli_options->build_snapshot) {
    if (result->args().size() < 2) {
      fprintf(stderr,
              "--build-snapshot must be used with an entry point script.\n"
              "Usage: vorn --build-snapshot /path/to/entry.js\n");
      exit_code = 9;
    } else {
      exit_code = GenerateAndWriteSnapshotData(result.get());
    }
  } else {
    exit_code = LoadSnapshotDataAndRun(result.get(), &engine_kept);
  }

  if (engine_kept) {
    // The same end as process.exit(): process state restored, platform
    // threads stopped, the engine left to the process exit.
    RestoreProcessState(init_process_flags.load());
    DisposePlatform();
    return exit_code;
  }
  TearDownOncePerProcess();
  return exit_code;
}

}  // namespace vorn
