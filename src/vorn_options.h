// The option records of every level (process, isolate, environment,
// inspector) and the table-driven parser that fills them from the command
// line and from VORN_OPTIONS.
#ifndef SRC_VORN_OPTIONS_H_
#define SRC_VORN_OPTIONS_H_

#include <uv.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "util.h"

namespace vorn {

class HostPort {
 public:
  HostPort(const std::string& host_name, int port)
      : host_name_(host_name), port_(port) {}
  HostPort(const HostPort&) = default;
  HostPort& operator=(const HostPort&) = default;

  const std::string& host() const { return host_name_; }
  int port() const {
    CHECK_GE(port_, 0);
    return port_;
  }
  void set_port(int port) { port_ = port; }

  // A parsed value replaces only the parts it carries.
  void Update(const HostPort& other) {
    if (!other.host_name_.empty()) host_name_ = other.host_name_;
    if (other.port_ >= 0) port_ = other.port_;
  }

 private:
  std::string host_name_;
  int port_;
};

class Options {
 public:
  virtual void CheckOptions(std::vector<std::string>* errors,
                            std::vector<std::string>* argv) {}
  virtual ~Options() = default;
};

class DebugOptions : public Options {
 public:
  DebugOptions() = default;
  DebugOptions(const DebugOptions&) = default;
  DebugOptions& operator=(const DebugOptions&) = default;

  bool inspector_attach_allowed = true;
  bool inspect = false;
  // --debug and --debug-brk: retired, only to report them.
  bool debug = false;
  bool inspect_brk = false;
  bool inspect_brk_vorn = false;
  std::string inspect_publish_uid = "stderr,http";
  bool publish_uid_stderr = false;
  bool publish_uid_http = false;
  HostPort inspect_port{"127.0.0.1", 9229};

  bool wait_for_connect() const { return inspect_brk || inspect_brk_vorn; }

  void CheckOptions(std::vector<std::string>* errors,
                    std::vector<std::string>* argv) override;
};

class EnvironmentOptions : public Options {
 public:
  bool abort_on_uncaught_exception = false;
  std::vector<std::string> conditions;
  std::string dns_result_order;
  bool enable_source_maps = false;
  bool experimental_fetch = true;
  bool experimental_global_customevent = false;
  bool experimental_global_webcrypto = false;
  bool experimental_network_imports = false;
  std::string experimental_specifier_resolution;
  bool experimental_wasm_modules = false;
  bool experimental_import_meta_resolve = false;
  std::string input_type;
  std::string experimental_policy;
  std::string policy_integrity;
  bool has_policy_integrity_string = false;
  bool experimental_repl_await = true;
  bool experimental_vm_modules = false;
  bool expose_internals = false;
  bool force_vorn_api_uncaught_exceptions_policy = false;
  bool frozen_intrinsics = false;
  int64_t heapsnapshot_near_heap_limit = 0;
  std::string heapsnapshot_signal;
  uint64_t max_http_header_size = 16 * 1024;
  bool deprecation = true;
  bool force_async_hooks_checks = true;
  bool addons = true;
  bool global_search_paths = true;
  bool warnings = true;
  bool force_context_aware = false;
  bool pending_deprecation = false;
  bool preserve_symlinks = false;
  bool preserve_symlinks_main = false;
  bool prof_process = false;
  bool update_assert_snapshot = false;
  std::string cpu_prof_dir;
  uint64_t cpu_prof_interval = 1000;
  std::string cpu_prof_name;
  bool cpu_prof = false;
  std::string heap_prof_dir;
  std::string heap_prof_name;
  uint64_t heap_prof_interval = 512 * 1024;
  bool heap_prof = false;
  std::string redirect_warnings;
  std::string diagnostic_dir;
  bool test = false;
  std::vector<std::string> test_name_pattern;
  bool test_only = false;
  bool test_udp_no_try_send = false;
  bool throw_deprecation = false;
  bool trace_atomics_wait = false;
  bool trace_deprecation = false;
  bool trace_exit = false;
  bool trace_sync_io = false;
  bool trace_tls = false;
  bool trace_uncaught = false;
  bool trace_warnings = false;
  bool extra_info_on_fatal_exception = true;
  std::string unhandled_rejections;
  std::vector<std::string> experimental_loader;
  bool verify_base_objects = false;
  bool watch = false;
  bool watch_preserve_output = false;
  std::vector<std::string> watch_path;
  bool check = false;
  bool has_eval_string = false;
  bool experimental_wasi_unstable_preview1 = false;
  std::string eval;
  bool print = false;
  bool interactive = false;
  bool insecure_http_parser = false;
  bool tls_min_v1_0 = false;
  bool tls_min_v1_1 = false;
  bool tls_min_v1_2 = false;
  bool tls_min_v1_3 = false;
  bool tls_max_v1_2 = false;
  bool tls_max_v1_3 = false;
  std::string tls_keylog;
  std::vector<std::string> require;

  DebugOptions debug_options_;
  DebugOptions* get_debug_options() { return &debug_options_; }
  const DebugOptions& debug_options() const { return debug_options_; }

  void CheckOptions(std::vector<std::string>* errors,
                    std::vector<std::string>* argv) override;
};

class PerIsolateOptions : public Options {
 public:
  std::shared_ptr<EnvironmentOptions> per_env{new EnvironmentOptions()};
  bool track_heap_objects = false;
  bool report_uncaught_exception = false;
  bool report_on_signal = false;
  bool experimental_shadow_realm = false;
  std::string report_signal = "SIGUSR2";

  EnvironmentOptions* get_per_env_options() { return per_env.get(); }

  void CheckOptions(std::vector<std::string>* errors,
                    std::vector<std::string>* argv) override;
};

class PerProcessOptions : public Options {
 public:
  std::shared_ptr<PerIsolateOptions> per_isolate{new PerIsolateOptions()};
  std::string title;
  std::string trace_event_categories;
  std::string trace_event_file_pattern = "vorn_trace.${rotation}.log";
  int64_t v8_pool_size = 4;
  bool zero_fill_buffers = false;
  bool debug_arraybuffer_allocations = false;
  std::string disable_proto;
  bool build_snapshot = false;
  bool vorn_snapshot = true;
  std::string snapshot_blob;
  std::vector<std::string> security_revert;
  bool completion_bash = false;
  bool help = false;
  bool v8_options = false;
  bool version = false;
  std::string icu_data_dir;
  std::string openssl_config;
  std::string tls_cipher_list;
  int64_t secure_heap = 0;
  int64_t secure_heap_min = 2;
  bool ssl_openssl_cert_store = false;
  bool use_openssl_ca = false;
  bool use_bundled_ca = false;
  bool enable_fips = false;
  bool force_fips_crypto = false;
  bool openssl_legacy_provider = false;
  bool openssl_shared_config = false;
  bool report_on_fatalerror = false;
  bool report_compact = false;
  std::string report_dir;
  std::string report_filename;
  std::string use_largepages = "off";
  bool trace_sigint = false;
  // The whole argument list, for the diagnostic report.
  std::vector<std::string> cmdline;

  PerProcessOptions();
  PerIsolateOptions* get_per_isolate_options() { return per_isolate.get(); }

  void CheckOptions(std::vector<std::string>* errors,
                    std::vector<std::string>* argv) override;
};

// Splits VORN_OPTIONS into arguments (no program name); errors end the
// start-up with exit code 9.
std::vector<std::string> ParseVornOptionsEnvVar(
    const std::string& text, std::vector<std::string>* errors);

// Applies the VORN_PENDING_DEPRECATION, VORN_PRESERVE_SYMLINKS,
// VORN_PRESERVE_SYMLINKS_MAIN and VORN_REDIRECT_WARNINGS switches.
void HandleEnvOptions(std::shared_ptr<EnvironmentOptions> env_options,
                      std::function<std::string(const char*)> getter);
void HandleEnvOptions(std::shared_ptr<EnvironmentOptions> env_options);

namespace options_parser {

enum OptionEnvvarSettings {
  kAllowedInEnvironment = 0,
  kDisallowedInEnvironment = 1,
};

enum OptionType {
  kNoOp = 0,
  kV8Option = 1,
  kBoolean = 2,
  kInteger = 3,
  kUInteger = 4,
  kString = 5,
  kHostPort = 6,
  kStringList = 7,
};

HostPort SplitHostPort(const std::string& arg,
                       std::vector<std::string>* errors);

// Tags for options without a member.
struct NoOp {};
struct V8Option {};

// The cursor over one parse: arguments are erased from `underlying` as they
// are taken, and alias expansions are served first from `pending_args`.
struct ArgsInfo {
  ArgsInfo(std::vector<std::string>* args, std::vector<std::string>* exec_args)
      : underlying(args), exec_args(exec_args) {}

  size_t remaining() const { return underlying->size() - 1; }
  bool empty() const { return pending_args.empty() && remaining() == 0; }
  const std::string& program_name() const { return underlying->at(0); }
  std::string& first() {
    return pending_args.empty() ? underlying->at(1) : pending_args.front();
  }
  std::string pop_first() {
    std::string ret;
    if (pending_args.empty()) {
      ret = std::move(underlying->at(1));
      underlying->erase(underlying->begin() + 1);
      if (exec_args != nullptr && ret != "--") exec_args->push_back(ret);
    } else {
      ret = std::move(pending_args.front());
      pending_args.erase(pending_args.begin());
    }
    return ret;
  }

  std::vector<std::string>* underlying;
  std::vector<std::string>* exec_args;
  std::vector<std::string> pending_args;
};

template <typename Options>
class OptionsParser {
 public:
  virtual ~OptionsParser() = default;

  // Where a member lives inside a record of type Options.
  class BaseOptionField {
   public:
    virtual ~BaseOptionField() = default;
    virtual void* LookupImpl(Options* options) const = 0;

    template <typename T>
    T* Lookup(Options* options) const {
      return static_cast<T*>(LookupImpl(options));
    }
  };

  template <typename T>
  class SimpleOptionField : public BaseOptionField {
   public:
    explicit SimpleOptionField(T Options::*field) : field_(field) {}
    void* LookupImpl(Options* options) const override {
      return static_cast<void*>(&(options->*field_));
    }

   private:
    T Options::*field_;
  };

  struct OptionInfo {
    OptionType type;
    std::shared_ptr<BaseOptionField> field;
    OptionEnvvarSettings env_setting;
    std::string help_text;
    bool default_is_true = false;
  };

  struct Implication {
    OptionType type;
    std::string name;
    std::shared_ptr<BaseOptionField> target_field;
    bool target_value;
  };

  void AddOption(const char* name, const char* help_text,
                 bool Options::*field,
                 OptionEnvvarSettings env_setting = kDisallowedInEnvironment,
                 bool default_is_true = false);
  void AddOption(const char* name, const char* help_text,
                 int64_t Options::*field,
                 OptionEnvvarSettings env_setting = kDisallowedInEnvironment);
  void AddOption(const char* name, const char* help_text,
                 uint64_t Options::*field,
                 OptionEnvvarSettings env_setting = kDisallowedInEnvironment);
  void AddOption(const char* name, const char* help_text,
                 std::string Options::*field,
                 OptionEnvvarSettings env_setting = kDisallowedInEnvironment);
  void AddOption(const char* name, const char* help_text,
                 std::vector<std::string> Options::*field,
                 OptionEnvvarSettings env_setting = kDisallowedInEnvironment);
  void AddOption(const char* name, const char* help_text,
                 HostPort Options::*field,
                 OptionEnvvarSettings env_setting = kDisallowedInEnvironment);
  void AddOption(const char* name, const char* help_text, NoOp no_op_tag,
                 OptionEnvvarSettings env_setting = kDisallowedInEnvironment);
  void AddOption(const char* name, const char* help_text,
                 V8Option v8_option_tag,
                 OptionEnvvarSettings env_setting = kDisallowedInEnvironment);

  void AddAlias(const char* from, const char* to);
  void AddAlias(const char* from, const std::vector<std::string>& to);
  void AddAlias(const char* from,
                const std::initializer_list<std::string>& to);

  void Implies(const char* from, const char* to);
  void ImpliesNot(const char* from, const char* to);

  // Takes over every option, alias and implication of a nested record's
  // parser, reaching the nested record through `get_child`.
  template <typename ChildOptions>
  void Insert(const OptionsParser<ChildOptions>& child_options_parser,
              ChildOptions* (Options::*get_child)());

  void Parse(std::vector<std::string>* const args,
             std::vector<std::string>* const exec_args,
             std::vector<std::string>* const v8_args, Options* const options,
             OptionEnvvarSettings required_env_settings,
             std::vector<std::string>* const errors) const;

  using OptionsMap = std::unordered_map<std::string, OptionInfo>;
  using AliasesMap =
      std::unordered_map<std::string, std::vector<std::string>>;
  using ImplicationsMap = std::unordered_multimap<std::string, Implication>;

  const OptionsMap& options() const { return options_; }
  const AliasesMap& aliases() const { return aliases_; }
  const ImplicationsMap& implications() const { return implications_; }

  template <typename T>
  static T* Lookup(const std::shared_ptr<BaseOptionField>& field,
                   Options* options) {
    return field->template Lookup<T>(options);
  }

 private:
  template <typename ChildOptions>
  class AdaptedField : public BaseOptionField {
   public:
    AdaptedField(
        std::shared_ptr<typename OptionsParser<ChildOptions>::BaseOptionField>
            original,
        ChildOptions* (Options::*get_child)())
        : original_(original), get_child_(get_child) {}
    void* LookupImpl(Options* options) const override {
      return original_->LookupImpl((options->*get_child_)());
    }

   private:
    std::shared_ptr<typename OptionsParser<ChildOptions>::BaseOptionField>
        original_;
    ChildOptions* (Options::*get_child_)();
  };

  template <typename ChildOptions>
  static std::shared_ptr<BaseOptionField> Convert(
      std::shared_ptr<typename OptionsParser<ChildOptions>::BaseOptionField>
          original,
      ChildOptions* (Options::*get_child)());
  template <typename ChildOptions>
  static typename OptionsParser<Options>::OptionInfo Convert(
      typename OptionsParser<ChildOptions>::OptionInfo original,
      ChildOptions* (Options::*get_child)());
  template <typename ChildOptions>
  static typename OptionsParser<Options>::Implication Convert(
      typename OptionsParser<ChildOptions>::Implication original,
      ChildOptions* (Options::*get_child)());

  void AddImplication(const char* from, const char* to, bool value);

  OptionsMap options_;
  AliasesMap aliases_;
  ImplicationsMap implications_;

  template <typename OtherOptions>
  friend class OptionsParser;
};

class DebugOptionsParser : public OptionsParser<DebugOptions> {
 public:
  DebugOptionsParser();
};

class EnvironmentOptionsParser : public OptionsParser<EnvironmentOptions> {
 public:
  EnvironmentOptionsParser();
  explicit EnvironmentOptionsParser(const DebugOptionsParser& dop)
      : EnvironmentOptionsParser() {
    Insert(dop, &EnvironmentOptions::get_debug_options);
  }
};

class PerIsolateOptionsParser : public OptionsParser<PerIsolateOptions> {
 public:
  PerIsolateOptionsParser() = delete;
  explicit PerIsolateOptionsParser(const EnvironmentOptionsParser& eop);
};

class PerProcessOptionsParser : public OptionsParser<PerProcessOptions> {
 public:
  PerProcessOptionsParser() = delete;
  explicit PerProcessOptionsParser(const PerIsolateOptionsParser& iop);
};

// Parses with the level parser of the record type (process, isolate or
// inspector level); messages go to `errors`, nothing is printed.
template <typename OptionsType>
void Parse(std::vector<std::string>* const args,
           std::vector<std::string>* const exec_args,
           std::vector<std::string>* const v8_args,
           OptionsType* const options,
           OptionEnvvarSettings required_env_settings,
           std::vector<std::string>* const errors);

template <>
void Parse(std::vector<std::string>* const args,
           std::vector<std::string>* const exec_args,
           std::vector<std::string>* const v8_args,
           PerProcessOptions* const options,
           OptionEnvvarSettings required_env_settings,
           std::vector<std::string>* const errors);
template <>
void Parse(std::vector<std::string>* const args,
           std::vector<std::string>* const exec_args,
           std::vector<std::string>* const v8_args,
           PerIsolateOptions* const options,
           OptionEnvvarSettings required_env_settings,
           std::vector<std::string>* const errors);
template <>
void Parse(std::vector<std::string>* const args,
           std::vector<std::string>* const exec_args,
           std::vector<std::string>* const v8_args,
           DebugOptions* const options,
           OptionEnvvarSettings required_env_settings,
           std::vector<std::string>* const errors);

// The level parsers, built when the library is loaded.
const PerProcessOptionsParser& ProcessParser();
const PerIsolateOptionsParser& IsolateParser();

// The completion script printed for --completion-bash; takes
// per_process::cli_options_mutex itself.
std::string GetBashCompletion();

}  // namespace options_parser

namespace per_process {
extern uv_mutex_t cli_options_mutex;
extern std::shared_ptr<PerProcessOptions> cli_options;
}  // namespace per_process

}  // namespace vorn

#endif  // SRC_VORN_OPTIONS_H_
