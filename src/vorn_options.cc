// The option tables of every level, the consistency checks, the
// VORN_OPTIONS tokeniser, the environment switches and the completion script.

#include "vorn_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "env-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_options-inl.h"

namespace vorn {

namespace per_process {

uv_mutex_t cli_options_mutex;

namespace {
// Runs before cli_options and the parsers, which are defined below it.
struct CliOptionsMutexInit {
  CliOptionsMutexInit() { CHECK_EQ(uv_mutex_init(&cli_options_mutex), 0); }
  ~CliOptionsMutexInit() { uv_mutex_destroy(&cli_options_mutex); }
} cli_options_mutex_init;
}  // namespace

std::shared_ptr<PerProcessOptions> cli_options{new PerProcessOptions()};

}  // namespace per_process

namespace {

bool IsPowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

std::vector<std::string> SplitNonEmpty(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

constexpr const char* kDefaultCipherList =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:"
    "TLS_AES_128_GCM_SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA256:"
    "ECDHE-RSA-AES256-SHA384:DHE-RSA-AES256-SHA384:"
    "ECDHE-RSA-AES256-SHA256:DHE-RSA-AES256-SHA256:HIGH:!aNULL:!eNULL:"
    "!EXPORT:!DES:!RC4:!MD5:!PSK:!SRP:!CAMELLIA";

}  // namespace

PerProcessOptions::PerProcessOptions() : tls_cipher_list(kDefaultCipherList) {}

void DebugOptions::CheckOptions(std::vector<std::string>* errors,
                                std::vector<std::string>* argv) {
  if (debug) {
    errors->push_back(
        "[DEP0062]: `vorn --debug` and `vorn --debug-brk` are invalid. "
        "Please use `vorn --inspect` and `vorn --inspect-brk` instead.");
  }
  publish_uid_stderr = false;
  publish_uid_http = false;
  for (const std::string& destination :
       SplitNonEmpty(inspect_publish_uid, ',')) {
    if (destination == "stderr") {
      publish_uid_stderr = true;
    } else if (destination == "http") {
      publish_uid_http = true;
    } else {
      errors->push_back(
          "--inspect-publish-uid destination can be stderr or http");
    }
  }
}

void EnvironmentOptions::CheckOptions(std::vector<std::string>* errors,
                                      std::vector<std::string>* argv) {
  if (has_policy_integrity_string) {
    if (experimental_policy.empty())
      errors->push_back(
          "--policy-integrity requires --experimental-policy be enabled");
    if (policy_integrity.empty())
      errors->push_back("--policy-integrity cannot be empty");
  }
  if (!input_type.empty() && input_type != "commonjs" &&
      input_type != "module") {
    errors->push_back("--input-type must be \"module\" or \"commonjs\"");
  }
  if (!experimental_specifier_resolution.empty() &&
      experimental_specifier_resolution != "vorn" &&
      experimental_specifier_resolution != "explicit") {
    errors->push_back("invalid value for --experimental-specifier-resolution");
  }
  if (check && has_eval_string)
    errors->push_back("either --check or --eval can be used, not both");
  if (!unhandled_rejections.empty() &&
      unhandled_rejections != "warn-with-error-code" &&
      unhandled_rejections != "throw" && unhandled_rejections != "strict" &&
      unhandled_rejections != "warn" && unhandled_rejections != "none") {
    errors->push_back("invalid value for --unhandled-rejections");
  }
  if (tls_min_v1_3 && tls_max_v1_2)
    errors->push_back(
        "either --tls-min-v1.3 or --tls-max-v1.2 can be used, not both");
  if (heapsnapshot_near_heap_limit < 0)
    errors->push_back("--heapsnapshot-near-heap-limit must not be negative");

  if (test) {
    if (check)
      errors->push_back("either --test or --check can be used, not both");
    if (has_eval_string)
      errors->push_back("either --test or --eval can be used, not both");
    if (interactive)
      errors->push_back("either --test or --interactive can be used, not both");
    if (!watch_path.empty())
      errors->push_back("--watch-path cannot be used in combination with --test");
    debug_options_.inspector_attach_allowed = false;
  }

  if (watch) {
    if (check) {
      errors->push_back("either --watch or --check can be used, not both");
    } else if (has_eval_string) {
      errors->push_back("either --watch or --eval can be used, not both");
    } else if (interactive) {
      errors->push_back(
          "either --watch or --interactive can be used, not both");
    } else if (!test && (argv->size() < 2 || (*argv)[1].empty())) {
      // `--test --watch` may find its files itself.
      errors->push_back("--watch requires specifying a file");
    }
    debug_options_.inspector_attach_allowed = false;
  }

  if (cpu_prof) {
    if (cpu_prof_dir.empty()) cpu_prof_dir = diagnostic_dir;
  } else {
    if (!cpu_prof_name.empty())
      errors->push_back("--cpu-prof-name must be used with --cpu-prof");
    if (!cpu_prof_dir.empty())
      errors->push_back("--cpu-prof-dir must be used with --cpu-prof");
    // An explicit default interval cannot be told from none.
    if (cpu_prof_interval != 1000)
      errors->push_back("--cpu-prof-interval must be used with --cpu-prof");
  }

  if (heap_prof) {
    if (heap_prof_dir.empty()) heap_prof_dir = diagnostic_dir;
  } else {
    if (!heap_prof_name.empty())
      errors->push_back("--heap-prof-name must be used with --heap-prof");
    if (!heap_prof_dir.empty())
      errors->push_back("--heap-prof-dir must be used with --heap-prof");
    if (heap_prof_interval != 512 * 1024)
      errors->push_back("--heap-prof-interval must be used with --heap-prof");
  }

  debug_options_.CheckOptions(errors, argv);
}

void PerIsolateOptions::CheckOptions(std::vector<std::string>* errors,
                                     std::vector<std::string>* argv) {
  per_env->CheckOptions(errors, argv);
}

void PerProcessOptions::CheckOptions(std::vector<std::string>* errors,
                                     std::vector<std::string>* argv) {
  if (use_openssl_ca && use_bundled_ca) {
    errors->push_back(
        "either --use-openssl-ca or --use-bundled-ca can be used, not both");
  }
  if (secure_heap >= 2) {
    if (!IsPowerOfTwo(secure_heap))
      errors->push_back("--secure-heap must be a power of 2");
    secure_heap_min =
        std::min({secure_heap, secure_heap_min, static_cast<int64_t>(INT_MAX)});
    secure_heap_min = std::max(static_cast<int64_t>(2), secure_heap_min);
    if (!IsPowerOfTwo(secure_heap_min))
      errors->push_back("--secure-heap-min must be a power of 2");
  }
  if (use_largepages != "off" && use_largepages != "on" &&
      use_largepages != "silent") {
    errors->push_back("invalid value for --use-largepages");
  }
  per_isolate->CheckOptions(errors, argv);
}

namespace options_parser {

DebugOptionsParser::DebugOptionsParser() {
  AddOption("--inspect-port", "set host:port for inspector",
            &DebugOptions::inspect_port, kAllowedInEnvironment);
  AddAlias("--debug-port", "--inspect-port");

  AddOption("--inspect",
            "activate inspector on host:port (default: 127.0.0.1:9229)",
            &DebugOptions::inspect, kAllowedInEnvironment);
  AddAlias("--inspect=", {"--inspect-port", "--inspect"});

  AddOption("--debug", "", &DebugOptions::debug);
  AddOption("--debug-brk", "", &DebugOptions::debug);
  AddAlias("--debug=", "--debug");
  AddAlias("--debug-brk=", "--debug-brk");

  AddOption("--inspect-brk",
            "activate inspector on host:port and break at start of user "
            "script",
            &DebugOptions::inspect_brk, kAllowedInEnvironment);
  Implies("--inspect-brk", "--inspect");
  AddAlias("--inspect-brk=", {"--inspect-port", "--inspect-brk"});

  AddOption("--inspect-brk-vorn", "", &DebugOptions::inspect_brk_vorn);
  Implies("--inspect-brk-vorn", "--inspect");
  AddAlias("--inspect-brk-vorn=", {"--inspect-port", "--inspect-brk-vorn"});

  AddOption("--inspect-publish-uid",
            "comma separated list of destinations for inspector uid"
            "(default: stderr,http)",
            &DebugOptions::inspect_publish_uid, kAllowedInEnvironment);
}

EnvironmentOptionsParser::EnvironmentOptionsParser() {
  using E = EnvironmentOptions;
  AddOption("--conditions",
            "additional user conditions for conditional exports and imports",
            &E::conditions, kAllowedInEnvironment);
  AddAlias("-C", "--conditions");
  AddOption("--diagnostic-dir",
            "set dir for all output files"
            " (default: current working directory)",
            &E::diagnostic_dir, kAllowedInEnvironment);
  AddOption("--dns-result-order",
            "set default value of verbatim in dns.lookup. Options are "
            "'ipv4first' (IPv4 addresses are placed before IPv6 addresses) "
            "'verbatim' (addresses are in the order the DNS resolver "
            "returned)",
            &E::dns_result_order, kAllowedInEnvironment);
  AddOption("--enable-source-maps", "Source Map V3 support for stack traces",
            &E::enable_source_maps, kAllowedInEnvironment);
  AddOption("--experimental-abortcontroller", "", NoOp{},
            kAllowedInEnvironment);
  AddOption("--experimental-fetch", "experimental Fetch API",
            &E::experimental_fetch, kAllowedInEnvironment, true);
  AddOption("--experimental-global-customevent",
            "expose experimental CustomEvent on the global scope",
            &E::experimental_global_customevent, kAllowedInEnvironment);
  AddOption("--experimental-global-webcrypto",
            "expose experimental Web Crypto API on the global scope",
            &E::experimental_global_webcrypto, kAllowedInEnvironment);
  AddOption("--experimental-json-modules", "", NoOp{}, kAllowedInEnvironment);
  AddOption("--experimental-loader",
            "use the specified module as a custom loader",
            &E::experimental_loader, kAllowedInEnvironment);
  AddAlias("--loader", "--experimental-loader");
  AddOption("--experimental-modules", "", NoOp{}, kAllowedInEnvironment);
  AddOption("--experimental-network-imports",
            "experimental https: support for the ES Module loader",
            &E::experimental_network_imports, kAllowedInEnvironment);
  AddOption("--experimental-wasm-modules", "experimental ES Module support "
            "for webassembly modules",
            &E::experimental_wasm_modules, kAllowedInEnvironment);
  AddOption("--experimental-import-meta-resolve",
            "experimental ES Module import.meta.resolve() support",
            &E::experimental_import_meta_resolve, kAllowedInEnvironment);
  AddOption("--experimental-policy", "use the specified file as a security "
            "policy",
            &E::experimental_policy, kAllowedInEnvironment);
  AddOption("[has_policy_integrity_string]", "",
            &E::has_policy_integrity_string);
  AddOption("--policy-integrity", "ensure the security policy contents match "
            "the specified integrity",
            &E::policy_integrity, kAllowedInEnvironment);
  Implies("--policy-integrity", "[has_policy_integrity_string]");
  AddOption("--experimental-repl-await",
            "disable experimental await keyword support in REPL",
            &E::experimental_repl_await, kAllowedInEnvironment, true);
  AddOption("--experimental-vm-modules", "experimental ES Module support in "
            "vm module",
            &E::experimental_vm_modules, kAllowedInEnvironment);
  AddOption("--experimental-worker", "", NoOp{}, kAllowedInEnvironment);
  AddOption("--experimental-report", "", NoOp{}, kAllowedInEnvironment);
  AddOption("--experimental-wasi-unstable-preview1",
            "experimental WASI support",
            &E::experimental_wasi_unstable_preview1, kAllowedInEnvironment);
  AddOption("--expose-internals", "", &E::expose_internals);
  AddOption("--frozen-intrinsics",
            "experimental frozen intrinsics support",
            &E::frozen_intrinsics, kAllowedInEnvironment);
  AddOption("--heapsnapshot-signal",
            "Generate heap snapshot on specified signal",
            &E::heapsnapshot_signal, kAllowedInEnvironment);
  AddOption("--heapsnapshot-near-heap-limit",
            "Generate heap snapshots whenever V8 is approaching "
            "the heap limit. No more than the specified number of "
            "heap snapshots will be generated.",
            &E::heapsnapshot_near_heap_limit, kAllowedInEnvironment);
  AddOption("--http-parser", "", NoOp{}, kAllowedInEnvironment);
  AddOption("--insecure-http-parser",
            "use an insecure HTTP parser that accepts invalid HTTP headers",
            &E::insecure_http_parser, kAllowedInEnvironment);
  AddOption("--input-type",
            "set module type for string input",
            &E::input_type, kAllowedInEnvironment);
  AddOption("--experimental-specifier-resolution",
            "Select extension resolution algorithm for es modules; "
            "either 'explicit' (default) or 'vorn'",
            &E::experimental_specifier_resolution, kAllowedInEnvironment);
  AddAlias("--es-module-specifier-resolution",
           "--experimental-specifier-resolution");
  AddOption("--deprecation", "silence deprecation warnings", &E::deprecation,
            kAllowedInEnvironment, true);
  AddOption("--force-async-hooks-checks",
            "disable checks for async_hooks", &E::force_async_hooks_checks,
            kAllowedInEnvironment, true);
  AddOption("--addons", "disable loading native addons", &E::addons,
            kAllowedInEnvironment, true);
  AddOption("--global-search-paths",
            "disable global module search paths", &E::global_search_paths,
            kAllowedInEnvironment, true);
  AddOption("--warnings", "silence all process warnings", &E::warnings,
            kAllowedInEnvironment, true);
  AddOption("--force-context-aware",
            "disable loading non-context-aware addons",
            &E::force_context_aware, kAllowedInEnvironment);
  AddOption("--pending-deprecation", "emit pending deprecation warnings",
            &E::pending_deprecation, kAllowedInEnvironment);
  AddOption("--preserve-symlinks",
            "preserve symbolic links when resolving", &E::preserve_symlinks,
            kAllowedInEnvironment);
  AddOption("--preserve-symlinks-main",
            "preserve symbolic links when resolving the main module",
            &E::preserve_symlinks_main, kAllowedInEnvironment);
  AddOption("--prof-process",
            "process V8 profiler output generated using --prof",
            &E::prof_process);
  // Everything after --prof-process belongs to the profile processor.
  AddAlias("--prof-process", {"--prof-process", "--"});
  AddOption("--cpu-prof",
            "Start the V8 CPU profiler on start up, and write the CPU profile "
            "to disk before exit. If --cpu-prof-dir is not specified, write "
            "the profile to the current working directory.",
            &E::cpu_prof);
  AddOption("--cpu-prof-name",
            "specified file name of the V8 CPU profile generated with "
            "--cpu-prof",
            &E::cpu_prof_name);
  AddOption("--cpu-prof-interval",
            "specified sampling interval in microseconds for the V8 CPU "
            "profile generated with --cpu-prof. (default: 1000)",
            &E::cpu_prof_interval);
  AddOption("--cpu-prof-dir",
            "Directory where the V8 profiles generated by --cpu-prof will be "
            "placed. Does not affect --prof.",
            &E::cpu_prof_dir);
  AddOption("--heap-prof",
            "Start the V8 heap profiler on start up, and write the heap "
            "profile to disk before exit. If --heap-prof-dir is not "
            "specified, write the profile to the current working directory.",
            &E::heap_prof);
  AddOption("--heap-prof-name",
            "specified file name of the V8 heap profile generated with "
            "--heap-prof",
            &E::heap_prof_name);
  AddOption("--heap-prof-dir",
            "Directory where the V8 heap profiles generated by --heap-prof "
            "will be placed.",
            &E::heap_prof_dir);
  AddOption("--heap-prof-interval",
            "specified sampling interval in bytes for the V8 heap "
            "profile generated with --heap-prof. (default: 512 * 1024)",
            &E::heap_prof_interval);
  AddOption("--max-http-header-size",
            "set the maximum size of HTTP headers (default: 16384 (16KB))",
            &E::max_http_header_size, kAllowedInEnvironment);
  AddOption("--redirect-warnings", "write warnings to file instead of stderr",
            &E::redirect_warnings, kAllowedInEnvironment);
  AddOption("--test", "launch test runner on startup", &E::test);
  AddOption("--test-name-pattern",
            "run tests whose name matches this regular expression",
            &E::test_name_pattern);
  AddOption("--test-only", "run tests with 'only' option set", &E::test_only,
            kAllowedInEnvironment);
  AddOption("--test-udp-no-try-send", "", &E::test_udp_no_try_send);
  AddOption("--throw-deprecation", "throw an exception on deprecations",
            &E::throw_deprecation, kAllowedInEnvironment);
  AddOption("--trace-atomics-wait",
            "trace Atomics.wait() operations", &E::trace_atomics_wait,
            kAllowedInEnvironment);
  AddOption("--trace-deprecation", "show stack traces on deprecations",
            &E::trace_deprecation, kAllowedInEnvironment);
  AddOption("--trace-exit",
            "show stack trace when an environment exits", &E::trace_exit,
            kAllowedInEnvironment);
  AddOption("--trace-sync-io",
            "show stack trace when use of sync IO is detected after the "
            "first tick",
            &E::trace_sync_io, kAllowedInEnvironment);
  AddOption("--trace-tls", "prints TLS packet trace information to stderr",
            &E::trace_tls, kAllowedInEnvironment);
  AddOption("--trace-uncaught",
            "show stack traces for the `throw` behind uncaught exceptions",
            &E::trace_uncaught, kAllowedInEnvironment);
  AddOption("--trace-warnings", "show stack traces on process warnings",
            &E::trace_warnings, kAllowedInEnvironment);
  AddOption("--extra-info-on-fatal-exception",
            "hide extra information on fatal exception that causes exit",
            &E::extra_info_on_fatal_exception, kAllowedInEnvironment, true);
  AddOption("--unhandled-rejections",
            "define unhandled rejections behavior. Options are 'strict' "
            "(always raise an error), 'throw' (raise an error unless "
            "'unhandledRejection' hook is set), 'warn' (log a warning), "
            "'none' (silence warnings), 'warn-with-error-code' (log a warning "
            "and set exit code 1 unless 'unhandledRejection' hook is set). "
            "(default: throw)",
            &E::unhandled_rejections, kAllowedInEnvironment);
  AddOption("--verify-base-objects", "", &E::verify_base_objects,
            kAllowedInEnvironment);
  AddOption("--watch", "run in watch mode", &E::watch, kAllowedInEnvironment);
  AddOption("--watch-path", "path to watch", &E::watch_path,
            kAllowedInEnvironment);
  Implies("--watch-path", "--watch");
  AddOption("--watch-preserve-output",
            "preserve outputs on watch mode restart",
            &E::watch_preserve_output, kAllowedInEnvironment);
  AddOption("--check", "syntax check script without executing", &E::check);
  AddAlias("-c", "--check");
  AddOption("[has_eval_string]", "", &E::has_eval_string);
  AddOption("--eval", "evaluate script", &E::eval);
  Implies("--eval", "[has_eval_string]");
  AddOption("--print", "evaluate script and print result", &E::print);
  AddAlias("-e", "--eval");
  AddAlias("--print <arg>", "-pe");
  AddAlias("-pe", {"--print", "--eval"});
  AddAlias("-p", "--print");
  AddOption("--require", "module to preload (option can be repeated)",
            &E::require, kAllowedInEnvironment);
  AddAlias("-r", "--require");
  AddOption("--interactive",
            "always enter the REPL even if stdin does not appear to be a "
            "terminal",
            &E::interactive);
  AddAlias("-i", "--interactive");
  AddOption("--update-assert-snapshot",
            "update assert snapshot files", &E::update_assert_snapshot,
            kAllowedInEnvironment);
  AddOption("--vrapi-modules", "", NoOp{}, kAllowedInEnvironment);
  AddOption("--tls-keylog",
            "log TLS decryption keys to named file for traffic analysis",
            &E::tls_keylog, kAllowedInEnvironment);
  AddOption("--tls-min-v1.0",
            "set default TLS minimum to TLSv1.0 (default: TLSv1.2)",
            &E::tls_min_v1_0, kAllowedInEnvironment);
  AddOption("--tls-min-v1.1",
            "set default TLS minimum to TLSv1.1 (default: TLSv1.2)",
            &E::tls_min_v1_1, kAllowedInEnvironment);
  AddOption("--tls-min-v1.2",
            "set default TLS minimum to TLSv1.2 (default: TLSv1.2)",
            &E::tls_min_v1_2, kAllowedInEnvironment);
  AddOption("--tls-min-v1.3",
            "set default TLS minimum to TLSv1.3 (default: TLSv1.2)",
            &E::tls_min_v1_3, kAllowedInEnvironment);
  AddOption("--tls-max-v1.2",
            "set default TLS maximum to TLSv1.2 (default: TLSv1.3)",
            &E::tls_max_v1_2, kAllowedInEnvironment);
  AddOption("--tls-max-v1.3",
            "set default TLS maximum to TLSv1.3 (default: TLSv1.3)",
            &E::tls_max_v1_3, kAllowedInEnvironment);
  AddOption("--force-vorn-api-uncaught-exceptions-policy",
            "enforces 'uncaughtException' event on Vorn API asynchronous "
            "callbacks",
            &E::force_vorn_api_uncaught_exceptions_policy,
            kAllowedInEnvironment);
  AddOption("--prof", "Generate V8 profiler output.", V8Option{});
}

PerIsolateOptionsParser::PerIsolateOptionsParser(
    const EnvironmentOptionsParser& eop) {
  using I = PerIsolateOptions;
  AddOption("--track-heap-objects",
            "track heap object allocations for heap snapshots",
            &I::track_heap_objects, kAllowedInEnvironment);
  AddOption("--abort-on-uncaught-exception",
            "aborting instead of exiting causes a core file to be generated "
            "for analysis",
            V8Option{}, kAllowedInEnvironment);
  AddOption("--interpreted-frames-native-stack",
            "help system profilers to translate JavaScript interpreted "
            "frames",
            V8Option{}, kAllowedInEnvironment);
  AddOption("--max-old-space-size", "", V8Option{}, kAllowedInEnvironment);
  AddOption("--max-semi-space-size", "", V8Option{}, kAllowedInEnvironment);
  AddOption("--perf-basic-prof", "", V8Option{}, kAllowedInEnvironment);
  AddOption("--perf-basic-prof-only-functions", "", V8Option{},
            kAllowedInEnvironment);
  AddOption("--perf-prof", "", V8Option{}, kAllowedInEnvironment);
  AddOption("--perf-prof-unwinding-info", "", V8Option{},
            kAllowedInEnvironment);
  AddOption("--stack-trace-limit", "", V8Option{}, kAllowedInEnvironment);
  AddOption("--disallow-code-generation-from-strings",
            "disallow eval and friends", V8Option{}, kAllowedInEnvironment);
  AddOption("--huge-max-old-generation-size",
            "increase default maximum heap size on machines with 16GB memory "
            "or more",
            V8Option{}, kAllowedInEnvironment);
  AddOption("--jitless", "disable runtime allocation of executable memory",
            V8Option{}, kAllowedInEnvironment);
  AddOption("--report-uncaught-exception",
            "generate diagnostic report on uncaught exceptions",
            &I::report_uncaught_exception, kAllowedInEnvironment);
  AddOption("--report-on-signal",
            "generate diagnostic report upon receiving signals",
            &I::report_on_signal, kAllowedInEnvironment);
  AddOption("--report-signal",
            "causes diagnostic report to be produced on provided signal, "
            "unsupported in Windows. (default: SIGUSR2)",
            &I::report_signal, kAllowedInEnvironment);
  Implies("--report-signal", "--report-on-signal");
  AddOption("--experimental-top-level-await", "", NoOp{},
            kAllowedInEnvironment);
  AddOption("--experimental-shadow-realm", "", &I::experimental_shadow_realm,
            kAllowedInEnvironment);
  AddOption("--harmony-shadow-realm", "", V8Option{});
  Implies("--experimental-shadow-realm", "--harmony-shadow-realm");
  Implies("--harmony-shadow-realm", "--experimental-shadow-realm");
  ImpliesNot("--no-harmony-shadow-realm", "--experimental-shadow-realm");

  Insert(eop, &PerIsolateOptions::get_per_env_options);
}

PerProcessOptionsParser::PerProcessOptionsParser(
    const PerIsolateOptionsParser& iop) {
  using P = PerProcessOptions;
  AddOption("--title", "the process title to use on startup", &P::title,
            kAllowedInEnvironment);
  AddOption("--trace-event-categories",
            "comma separated list of trace event categories to record",
            &P::trace_event_categories, kAllowedInEnvironment);
  AddOption("--trace-event-file-pattern",
            "Template string specifying the filepath for the trace-events "
            "data, it supports ${rotation} and ${pid}.",
            &P::trace_event_file_pattern, kAllowedInEnvironment);
  AddAlias("--trace-events-enabled",
           {"--trace-event-categories", "v8,vorn,vorn.async_hooks"});
  AddOption("--v8-pool-size", "set V8's thread pool size", &P::v8_pool_size,
            kAllowedInEnvironment);
  AddOption("--zero-fill-buffers",
            "automatically zero-fill all newly allocated Buffer and "
            "SlowBuffer instances",
            &P::zero_fill_buffers, kAllowedInEnvironment);
  AddOption("--debug-arraybuffer-allocations", "",
            &P::debug_arraybuffer_allocations, kAllowedInEnvironment);
  AddOption("--disable-proto",
            "disable Object.prototype.__proto__", &P::disable_proto,
            kAllowedInEnvironment);
  AddOption("--build-snapshot",
            "Generate a snapshot blob when the process exits. Currently only "
            "supported in the vorn_mksnapshot binary.",
            &P::build_snapshot);
  AddOption("--vorn-snapshot", "", &P::vorn_snapshot, kAllowedInEnvironment);
  AddOption("--snapshot-blob",
            "Path to the snapshot blob that's either the result of snapshot "
            "building, or the blob that is used to restore the application "
            "state",
            &P::snapshot_blob, kAllowedInEnvironment);
  AddOption("--security-revert", "", &P::security_revert);
  AddAlias("--security-reverts", "--security-revert");
  AddOption("--completion-bash", "print source-able bash completion script",
            &P::completion_bash);
  AddOption("--help", "print vorn command line options", &P::help);
  AddAlias("-h", "--help");
  AddOption("--version", "print Vorn.js version", &P::version);
  AddAlias("-v", "--version");
  AddOption("--v8-options", "print V8 command line options", &P::v8_options);
  AddOption("--report-compact",
            "output compact single-line JSON",
            &P::report_compact, kAllowedInEnvironment);
  AddOption("--report-dir",
            "define custom report pathname. (default: current working "
            "directory)",
            &P::report_dir, kAllowedInEnvironment);
  AddAlias("--report-directory", "--report-dir");
  AddOption("--report-filename",
            "define custom report file name. (default: "
            "YYYYMMDD.HHMMSS.PID.SEQUENCE#.txt)",
            &P::report_filename, kAllowedInEnvironment);
  AddOption("--report-on-fatalerror",
            "generate diagnostic report on fatal (internal) errors",
            &P::report_on_fatalerror, kAllowedInEnvironment);
  AddOption("--icu-data-dir",
            "set ICU data load path to dir (overrides VORN_ICU_DATA) (note: "
            "linked-in ICU data is present)",
            &P::icu_data_dir, kAllowedInEnvironment);
  AddOption("--openssl-config",
            "load OpenSSL configuration from the specified file (overrides "
            "OPENSSL_CONF)",
            &P::openssl_config, kAllowedInEnvironment);
  AddOption("--tls-cipher-list", "use an alternative default TLS cipher list",
            &P::tls_cipher_list, kAllowedInEnvironment);
  AddOption("--use-openssl-ca", "use OpenSSL's default CA store",
            &P::use_openssl_ca, kAllowedInEnvironment);
  AddOption("--use-bundled-ca", "use bundled CA store (default)",
            &P::use_bundled_ca, kAllowedInEnvironment);
  AddOption("[ssl_openssl_cert_store]", "", &P::ssl_openssl_cert_store);
  Implies("--use-openssl-ca", "[ssl_openssl_cert_store]");
  ImpliesNot("--use-bundled-ca", "[ssl_openssl_cert_store]");
  AddOption("--enable-fips", "enable FIPS crypto at startup", &P::enable_fips,
            kAllowedInEnvironment);
  AddOption("--force-fips", "force FIPS crypto (cannot be disabled)",
            &P::force_fips_crypto, kAllowedInEnvironment);
  AddOption("--secure-heap",
            "total size of the OpenSSL secure heap", &P::secure_heap,
            kAllowedInEnvironment);
  AddOption("--secure-heap-min",
            "minimum allocation size from the OpenSSL secure heap",
            &P::secure_heap_min, kAllowedInEnvironment);
  AddOption("--openssl-legacy-provider",
            "enable OpenSSL 3.0 legacy provider",
            &P::openssl_legacy_provider, kAllowedInEnvironment);
  AddOption("--openssl-shared-config",
            "enable OpenSSL shared configuration",
            &P::openssl_shared_config, kAllowedInEnvironment);
  AddOption("--use-largepages",
            "Map the Vorn.js static code to large pages. Options are 'off' "
            "(the default value, meaning do not map), 'on' (map and ignore "
            "failure, reporting it to stderr), or 'silent' (map and silently "
            "ignore failure)",
            &P::use_largepages, kAllowedInEnvironment);
  AddOption("--trace-sigint", "enable printing JavaScript stacktrace on "
            "SIGINT",
            &P::trace_sigint, kAllowedInEnvironment);

  Insert(iop, &PerProcessOptions::get_per_isolate_options);

  // Its implications reach down to the environment level, which Insert
  // has just brought in.
  AddOption("--vorn-memory-debug",
            "Run with extra debug checks for memory leaks in Vorn.js itself",
            NoOp{}, kAllowedInEnvironment);
  Implies("--vorn-memory-debug", "--debug-arraybuffer-allocations");
  Implies("--vorn-memory-debug", "--verify-base-objects");
}

namespace {
// Constructed after per_process::cli_options (same translation unit, later
// definition), destroyed before it.
const DebugOptionsParser _dop_instance{};
const EnvironmentOptionsParser _eop_instance{_dop_instance};
const PerIsolateOptionsParser _piop_instance{_eop_instance};
const PerProcessOptionsParser _ppop_instance{_piop_instance};
}  // namespace

const PerProcessOptionsParser& ProcessParser() { return _ppop_instance; }
const PerIsolateOptionsParser& IsolateParser() { return _piop_instance; }

template <>
void Parse(std::vector<std::string>* const args,
           std::vector<std::string>* const exec_args,
           std::vector<std::string>* const v8_args,
           PerProcessOptions* const options,
           OptionEnvvarSettings required_env_settings,
           std::vector<std::string>* const errors) {
  _ppop_instance.Parse(args, exec_args, v8_args, options,
                       required_env_settings, errors);
}

template <>
void Parse(std::vector<std::string>* const args,
           std::vector<std::string>* const exec_args,
           std::vector<std::string>* const v8_args,
           PerIsolateOptions* const options,
           OptionEnvvarSettings required_env_settings,
           std::vector<std::string>* const errors) {
  _piop_instance.Parse(args, exec_args, v8_args, options,
                       required_env_settings, errors);
}

template <>
void Parse(std::vector<std::string>* const args,
           std::vector<std::string>* const exec_args,
           std::vector<std::string>* const v8_args,
           DebugOptions* const options,
           OptionEnvvarSettings required_env_settings,
           std::vector<std::string>* const errors) {
  _dop_instance.Parse(args, exec_args, v8_args, options,
                      required_env_settings, errors);
}

namespace {
// Parses a port; the value is returned even when it is refused, since the
// error fails the parse anyway.
int ParseAndValidatePort(const std::string& port,
                         std::vector<std::string>* errors) {
  char* endptr;
  errno = 0;
  const unsigned long result = strtoul(port.c_str(), &endptr, 10);
  if (errno != 0 || *endptr != '\0' || (result != 0 && result < 1024) ||
      result > 65535) {
    errors->push_back(" must be 0 or in range 1024 to 65535.");
  }
  return static_cast<int>(result);
}
}  // namespace

HostPort SplitHostPort(const std::string& arg,
                       std::vector<std::string>* errors) {
  if (!arg.empty() && arg.front() == '[' && arg.back() == ']')
    return HostPort{arg.substr(1, arg.size() - 2), 9229};

  const std::string::size_type colon = arg.rfind(':');
  if (colon == std::string::npos) {
    for (char c : arg) {
      if (c < '0' || c > '9') return HostPort{arg, 9229};
    }
    return HostPort{"", ParseAndValidatePort(arg, errors)};
  }
  std::string host = arg.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return HostPort{host, ParseAndValidatePort(arg.substr(colon + 1), errors)};
}

std::string GetBashCompletion() {
  uv_mutex_lock(&per_process::cli_options_mutex);
  const PerProcessOptionsParser& p = _ppop_instance;
  std::string out =
      "_vorn_complete() {\n"
      "  local cur_word options\n"
      "  cur_word=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "  if [[ \"${cur_word}\" == -* ]] ; then\n"
      "    COMPREPLY=( $(compgen -W '";
  for (const auto& item : p.options()) {
    if (item.first[0] != '[') out += item.first + " ";
  }
  for (const auto& item : p.aliases()) out += item.first + " ";
  if (!p.aliases().empty()) out.pop_back();
  out +=
      "' -- \"${cur_word}\") )\n"
      "    return 0\n"
      "  else\n"
      "    COMPREPLY=( $(compgen -f \"${cur_word}\") )\n"
      "    return 0\n"
      "  fi\n"
      "}\n"
      "complete -o filenames -o nospace -o bashdefault -F _vorn_complete "
      "vorn vorn_g";
  uv_mutex_unlock(&per_process::cli_options_mutex);
  return out;
}

}  // namespace options_parser

std::vector<std::string> ParseVornOptionsEnvVar(
    const std::string& text, std::vector<std::string>* errors) {
  std::vector<std::string> env_argv;
  bool is_in_string = false;
  bool will_start_new_arg = true;
  for (size_t index = 0; index < text.size(); ++index) {
    char c = text[index];
    if (c == '\\' && is_in_string) {
      if (index + 1 == text.size()) {
        errors->push_back("invalid value for VORN_OPTIONS (invalid escape)\n");
        return env_argv;
      }
      c = text[++index];
    } else if (c == ' ' && !is_in_string) {
      will_start_new_arg = true;
      continue;
    } else if (c == '"') {
      is_in_string = !is_in_string;
      continue;
    }
    if (will_start_new_arg) {
      env_argv.emplace_back(1, c);
      will_start_new_arg = false;
    } else {
      env_argv.back() += c;
    }
  }
  if (is_in_string)
    errors->push_back("invalid value for VORN_OPTIONS (unterminated string)\n");
  return env_argv;
}

namespace options_parser {
namespace {

using v8::Boolean;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Map;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::String;
using v8::Undefined;
using v8::Value;

// Option values depend on the run; reading them during bootstrap would put
// run-dependent state into a startup snapshot.
bool CheckBootstrapped(Environment* env) {
  if (env->has_run_bootstrapping_code()) return true;
  Isolate* isolate = env->isolate();
  isolate->ThrowException(v8::Exception::Error(FIXED_ONE_BYTE_STRING(
      isolate, "Should not query options before bootstrapping is done")));
  return false;
}

// The primordials' SafeMap.prototype, which user code cannot tamper with.
v8::MaybeLocal<Object> SafeMapPrototype(Environment* env) {
  Local<Object> cached = env->primordials_safe_map_prototype_object();
  if (!cached.IsEmpty()) return cached;
  Local<Context> context = env->context();
  Isolate* isolate = env->isolate();
  Local<Value> safe_map;
  Local<Value> prototype;
  if (!env->primordials()
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "SafeMap"))
           .ToLocal(&safe_map) ||
      !safe_map->IsObject() ||
      !safe_map.As<Object>()
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "prototype"))
           .ToLocal(&prototype) ||
      !prototype->IsObject()) {
    return {};
  }
  env->set_primordials_safe_map_prototype_object(prototype.As<Object>());
  return prototype.As<Object>();
}

v8::MaybeLocal<Value> OptionValue(Environment* env, const std::string& name,
                                  const PerProcessOptionsParser::OptionInfo& info,
                                  PerProcessOptions* options) {
  Local<Context> context = env->context();
  Isolate* isolate = env->isolate();
  switch (info.type) {
    case kNoOp:
    case kV8Option:
      if (name == "--abort-on-uncaught-exception")
        return Boolean::New(isolate, env->options()->abort_on_uncaught_exception);
      return Undefined(isolate);
    case kBoolean:
      return Boolean::New(isolate, *info.field->template Lookup<bool>(options));
    case kInteger:
      return Number::New(isolate, static_cast<double>(
                                      *info.field->template Lookup<int64_t>(options)));
    case kUInteger:
      return Number::New(isolate, static_cast<double>(
                                      *info.field->template Lookup<uint64_t>(options)));
    case kString:
      return ToV8Value(context,
                       *info.field->template Lookup<std::string>(options));
    case kStringList:
      return ToV8Value(
          context,
          *info.field->template Lookup<std::vector<std::string>>(options));
    case kHostPort: {
      const HostPort& host_port =
          *info.field->template Lookup<HostPort>(options);
      Local<Object> object = Object::New(isolate);
      Local<Value> host;
      if (!ToV8Value(context, host_port.host()).ToLocal(&host) ||
          object->Set(context, env->host_string(), host).IsNothing() ||
          object
              ->Set(context, env->port_string(),
                    Integer::New(isolate, host_port.port()))
              .IsNothing()) {
        return {};
      }
      return object;
    }
  }
  UNREACHABLE();
}

// Re-points the shared process record at the calling thread's records for
// its lifetime, so the parser's accessors read the caller's own values.
// Made only while cli_options_mutex is held; restored on every path.
class ScopedThreadOptions {
 public:
  explicit ScopedThreadOptions(Environment* env)
      : per_isolate_(per_process::cli_options->per_isolate) {
    per_process::cli_options->per_isolate = env->isolate_data()->options();
    per_env_ = per_process::cli_options->per_isolate->per_env;
    per_process::cli_options->per_isolate->per_env = env->options();
  }
  ~ScopedThreadOptions() {
    per_process::cli_options->per_isolate->per_env = per_env_;
    per_process::cli_options->per_isolate = per_isolate_;
  }
  ScopedThreadOptions(const ScopedThreadOptions&) = delete;
  ScopedThreadOptions& operator=(const ScopedThreadOptions&) = delete;

 private:
  std::shared_ptr<PerIsolateOptions> per_isolate_;
  std::shared_ptr<EnvironmentOptions> per_env_;
};

struct ScopedCliOptionsLock {
  ScopedCliOptionsLock() { uv_mutex_lock(&per_process::cli_options_mutex); }
  ~ScopedCliOptionsLock() {
    uv_mutex_unlock(&per_process::cli_options_mutex);
  }
};

// getCLIOptionValue(name, unknown): the value of one option, converted as in
// getCLIOptions(), or `unknown` when there is no such option. Start-up reads
// a few options; converting the whole table for them costs far more.
void GetCLIOptionValue(const FunctionCallbackInfo<Value>& args) {
  ScopedCliOptionsLock lock;
  Environment* env = Environment::GetCurrent(args);
  if (!CheckBootstrapped(env)) return;
  CHECK(args[0]->IsString());
  Utf8Value name(env->isolate(), args[0]);
  const PerProcessOptionsParser& parser = ProcessParser();
  const auto it = parser.options().find(*name);
  if (it == parser.options().end()) {
    args.GetReturnValue().Set(args[1]);
    return;
  }
  ScopedThreadOptions thread_options(env);
  Local<Value> value;
  if (!OptionValue(env, it->first, it->second, per_process::cli_options.get())
           .ToLocal(&value)) {
    return;
  }
  args.GetReturnValue().Set(value);
}

void GetCLIOptions(const FunctionCallbackInfo<Value>& args) {
  ScopedCliOptionsLock lock;
  Environment* env = Environment::GetCurrent(args);
  if (!CheckBootstrapped(env)) return;
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  ScopedThreadOptions thread_options(env);

  const PerProcessOptionsParser& parser = ProcessParser();
  Local<Object> safe_map_prototype;
  if (!SafeMapPrototype(env).ToLocal(&safe_map_prototype)) return;
  Local<Map> options = Map::New(isolate);
  if (options->SetPrototype(context, safe_map_prototype).IsNothing()) return;
  // Every entry is a fresh ordinary object with the same five keys: made in
  // one call with its members defined in place, which costs about half of
  // five separate [[Set]]s per option at every start.
  Local<Value> object_prototype = Object::New(isolate)->GetPrototype();
  Local<v8::Name> entry_names[] = {
      env->help_text_string(), env->env_var_settings_string(),
      env->type_string(), env->default_is_true_string(), env->value_string()};
  for (const auto& item : parser.options()) {
    const auto& info = item.second;
    Local<Value> value;
    if (!OptionValue(env, item.first, info, per_process::cli_options.get())
             .ToLocal(&value)) {
      return;
    }
    Local<Value> name;
    Local<Value> help_text;
    if (!ToV8Value(context, item.first).ToLocal(&name) ||
        !ToV8Value(context, info.help_text).ToLocal(&help_text)) {
      return;
    }
    Local<Value> entry_values[] = {
        help_text,
        Integer::New(isolate, static_cast<int>(info.env_setting)),
        Integer::New(isolate, static_cast<int>(info.type)),
        Boolean::New(isolate, info.default_is_true), value};
    static_assert(std::size(entry_names) == std::size(entry_values));
    Local<Object> entry = Object::New(isolate, object_prototype, entry_names,
                                      entry_values, std::size(entry_names));
    if (options->Set(context, name, entry).IsEmpty()) return;
  }

  Local<Map> aliases = Map::New(isolate);
  if (aliases->SetPrototype(context, safe_map_prototype).IsNothing()) return;
  for (const auto& item : parser.aliases()) {
    Local<Value> name;
    Local<Value> expansion;
    if (!ToV8Value(context, item.first).ToLocal(&name) ||
        !ToV8Value(context, item.second).ToLocal(&expansion) ||
        aliases->Set(context, name, expansion).IsEmpty()) {
      return;
    }
  }

  Local<Object> result = Object::New(isolate);
  if (result->Set(context, env->options_string(), options).IsNothing() ||
      result->Set(context, env->aliases_string(), aliases).IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(result);
}

void GetEmbedderOptions(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!CheckBootstrapped(env)) return;
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Object> result = Object::New(isolate);
  if (result
          ->Set(context, env->should_not_register_esm_loader_string(),
                Boolean::New(isolate, env->should_not_register_esm_loader()))
          .IsNothing() ||
      result
          ->Set(context, env->no_global_search_paths_string(),
                Boolean::New(isolate, env->no_global_search_paths()))
          .IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(result);
}

// Read-only, not deletable constants.
void DefineConstants(Local<Context> context, Local<Object> target,
                     const char* name,
                     std::initializer_list<std::pair<const char*, int>> values) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> object = Object::New(isolate);
  const auto attributes =
      static_cast<PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
  for (const auto& value : values) {
    object
        ->DefineOwnProperty(context, OneByteString(isolate, value.first),
                            Integer::New(isolate, value.second), attributes)
        .Check();
  }
  target->Set(context, OneByteString(isolate, name), object).Check();
}

}  // namespace

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  SetMethodNoSideEffect(context, target, "getCLIOptions", GetCLIOptions);
  SetMethodNoSideEffect(context, target, "getCLIOptionValue",
                        GetCLIOptionValue);
  SetMethodNoSideEffect(context, target, "getEmbedderOptions",
                        GetEmbedderOptions);
  DefineConstants(context, target, "envSettings",
                  {{"kAllowedInEnvironment", kAllowedInEnvironment},
                   {"kDisallowedInEnvironment", kDisallowedInEnvironment}});
  DefineConstants(context, target, "types",
                  {{"kNoOp", kNoOp},
                   {"kV8Option", kV8Option},
                   {"kBoolean", kBoolean},
                   {"kInteger", kInteger},
                   {"kUInteger", kUInteger},
                   {"kString", kString},
                   {"kHostPort", kHostPort},
                   {"kStringList", kStringList}});
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetCLIOptions);
  registry->Register(GetCLIOptionValue);
  registry->Register(GetEmbedderOptions);
}

}  // namespace options_parser

void HandleEnvOptions(std::shared_ptr<EnvironmentOptions> env_options,
                      std::function<std::string(const char*)> getter) {
  env_options->pending_deprecation =
      getter("VORN_PENDING_DEPRECATION") == "1";
  env_options->preserve_symlinks = getter("VORN_PRESERVE_SYMLINKS") == "1";
  env_options->preserve_symlinks_main =
      getter("VORN_PRESERVE_SYMLINKS_MAIN") == "1";
  if (env_options->redirect_warnings.empty())
    env_options->redirect_warnings = getter("VORN_REDIRECT_WARNINGS");
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(options, vorn::options_parser::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(options,
                                vorn::options_parser::RegisterExternalReferences)
