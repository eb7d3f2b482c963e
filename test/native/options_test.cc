// The option parser over tables of argument lists: kinds, aliases,
// implications, negations, VORN_OPTIONS permissions and tokenising.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vorn_options.h"

namespace {

using vorn::PerProcessOptions;
using vorn::options_parser::kAllowedInEnvironment;
using vorn::options_parser::kDisallowedInEnvironment;
using vorn::options_parser::OptionEnvvarSettings;

using Args = std::vector<std::string>;

struct ParseOutcome {
  Args args;
  Args exec_args;
  Args v8_args;
  Args errors;
  std::shared_ptr<PerProcessOptions> options =
      std::make_shared<PerProcessOptions>();
};

ParseOutcome ParseArgs(Args args,
                       OptionEnvvarSettings settings = kDisallowedInEnvironment) {
  ParseOutcome out;
  out.args = std::move(args);
  out.args.insert(out.args.begin(), "vorn");
  vorn::options_parser::Parse(&out.args, &out.exec_args, &out.v8_args,
                              out.options.get(), settings, &out.errors);
  return out;
}

vorn::EnvironmentOptions* Env(const ParseOutcome& o) {
  return o.options->per_isolate->per_env.get();
}

TEST(OptionsTableTest, HoldsEveryOptionOfEveryLevel) {
  const auto& parser = vorn::options_parser::ProcessParser();
  EXPECT_EQ(parser.options().size(), 145u);
  EXPECT_EQ(parser.aliases().size(), 22u);
  EXPECT_EQ(parser.implications().size(), 13u);
  // The per-isolate parser lacks the 34 process options.
  EXPECT_EQ(vorn::options_parser::IsolateParser().options().size(), 111u);
}

TEST(OptionsTableTest, HiddenOptionsAndPermissions) {
  const std::set<std::string> hidden = {
      "--debug-arraybuffer-allocations", "--vorn-snapshot",
      "--security-revert", "[ssl_openssl_cert_store]",
      "--experimental-shadow-realm", "--max-old-space-size",
      "--max-semi-space-size", "--perf-basic-prof",
      "--perf-basic-prof-only-functions", "--perf-prof",
      "--perf-prof-unwinding-info", "--stack-trace-limit",
      "--experimental-top-level-await", "--harmony-shadow-realm",
      "[has_policy_integrity_string]", "--expose-internals",
      "--test-udp-no-try-send", "--verify-base-objects", "[has_eval_string]",
      "--experimental-abortcontroller", "--experimental-json-modules",
      "--experimental-modules", "--experimental-worker",
      "--experimental-report", "--http-parser", "--vrapi-modules", "--debug",
      "--debug-brk", "--inspect-brk-vorn"};
  const std::set<std::string> not_in_env = {
      "--build-snapshot", "--security-revert", "--completion-bash", "--help",
      "--v8-options", "--version", "[ssl_openssl_cert_store]",
      "--harmony-shadow-realm", "[has_policy_integrity_string]",
      "--expose-internals", "--prof-process", "--cpu-prof-dir",
      "--cpu-prof-interval", "--cpu-prof-name", "--cpu-prof",
      "--heap-prof-dir", "--heap-prof-name", "--heap-prof-interval",
      "--heap-prof", "--test", "--test-name-pattern", "--test-udp-no-try-send",
      "--check", "[has_eval_string]", "--eval", "--print", "--interactive",
      "--prof", "--debug", "--debug-brk", "--inspect-brk-vorn"};
  const std::set<std::string> default_true = {
      "--experimental-fetch", "--experimental-repl-await", "--deprecation",
      "--force-async-hooks-checks", "--addons", "--global-search-paths",
      "--warnings", "--extra-info-on-fatal-exception"};
  for (const auto& [name, info] :
       vorn::options_parser::ProcessParser().options()) {
    EXPECT_EQ(info.help_text.empty(), hidden.count(name) == 1) << name;
    EXPECT_EQ(info.env_setting == kDisallowedInEnvironment,
              not_in_env.count(name) == 1)
        << name;
    EXPECT_EQ(info.default_is_true, default_true.count(name) == 1) << name;
  }
}

TEST(OptionsTableTest, DefaultsOfFreshRecords) {
  PerProcessOptions p;
  EXPECT_EQ(p.v8_pool_size, 4);
  EXPECT_TRUE(p.vorn_snapshot);
  EXPECT_EQ(p.use_largepages, "off");
  EXPECT_EQ(p.trace_event_file_pattern, "vorn_trace.${rotation}.log");
  EXPECT_EQ(p.tls_cipher_list.rfind("TLS_AES_256_GCM_SHA384:", 0), 0u);
  const auto& e = *p.per_isolate->per_env;
  EXPECT_EQ(e.max_http_header_size, 16384u);
  EXPECT_EQ(e.heap_prof_interval, 524288u);
  EXPECT_TRUE(e.warnings);
  EXPECT_EQ(e.debug_options().inspect_port.host(), "127.0.0.1");
  EXPECT_EQ(e.debug_options().inspect_port.port(), 9229);
  EXPECT_EQ(p.per_isolate->report_signal, "SIGUSR2");
}

// Each case: arguments, then what must hold afterwards.
struct ValueCase {
  Args args;
  std::function<bool(const ParseOutcome&)> holds;
  const char* what;
};

TEST(OptionsParserTest, KindsAliasesImplicationsAndNegations) {
  const ValueCase cases[] = {
      {{"--title", "x", "--trace_warnings", "script.js", "a"},
       [](const ParseOutcome& o) {
         return o.options->title == "x" && Env(o)->trace_warnings &&
                o.args == Args{"vorn", "script.js", "a"} &&
                o.exec_args == Args{"--title", "x", "--trace_warnings"};
       },
       "string, underscore spelling, args and exec_args"},
      {{"--inspect=9230"},
       [](const ParseOutcome& o) {
         const auto& d = Env(o)->debug_options();
         return d.inspect && d.inspect_port.port() == 9230 &&
                d.inspect_port.host() == "127.0.0.1";
       },
       "--inspect= alias"},
      {{"--inspect-brk"},
       [](const ParseOutcome& o) { return Env(o)->debug_options().inspect; },
       "--inspect-brk implies --inspect"},
      {{"-p", "1+1"},
       [](const ParseOutcome& o) {
         return Env(o)->print && Env(o)->eval == "1+1" &&
                Env(o)->has_eval_string &&
                o.exec_args == Args{"-p", "1+1"} && o.args == Args{"vorn"};
       },
       "-p <arg> expands to --print --eval"},
      {{"-e", "x", "f.js"},
       [](const ParseOutcome& o) {
         return Env(o)->eval == "x" && o.args == Args{"vorn", "f.js"};
       },
       "-e"},
      {{"--no-warnings", "--no-deprecation"},
       [](const ParseOutcome& o) {
         return !Env(o)->warnings && !Env(o)->deprecation;
       },
       "boolean negation"},
      {{"--warnings=false"},
       [](const ParseOutcome& o) { return Env(o)->warnings; },
       "inline value of a boolean is ignored"},
      {{"--title", "\\-x"},
       [](const ParseOutcome& o) { return o.options->title == "-x"; },
       "escaped leading dash"},
      {{"--title", ""},
       [](const ParseOutcome& o) {
         return o.errors.empty() && o.options->title.empty();
       },
       "empty next argument is a value"},
      {{"--max-old-space-size=100"},
       [](const ParseOutcome& o) {
         return o.v8_args == Args{"vorn", "--max-old-space-size=100"};
       },
       "V8 option with inline value"},
      {{"--max-old-space-size", "100"},
       [](const ParseOutcome& o) {
         return o.v8_args == Args{"vorn", "--max-old-space-size"} &&
                o.args == Args{"vorn", "100"};
       },
       "V8 option takes no value"},
      {{"--some-engine-flag", "x.js"},
       [](const ParseOutcome& o) {
         return o.v8_args == Args{"vorn", "--some-engine-flag"} &&
                o.args == Args{"vorn", "x.js"};
       },
       "unknown option goes to V8 from the command line"},
      {{"--", "--title", "x"},
       [](const ParseOutcome& o) {
         return o.options->title.empty() &&
                o.args == Args{"vorn", "--title", "x"} && o.exec_args.empty();
       },
       "-- ends option parsing"},
      {{"--prof-process", "--title", "x"},
       [](const ParseOutcome& o) {
         return Env(o)->prof_process && o.options->title.empty() &&
                o.args == Args{"vorn", "--title", "x"};
       },
       "--prof-process ends option parsing"},
      {{"-", "--title", "x"},
       [](const ParseOutcome& o) {
         return o.args == Args{"vorn", "-", "--title", "x"};
       },
       "- is a non-option argument"},
      {{"--require", "a", "-r", "b"},
       [](const ParseOutcome& o) { return Env(o)->require == Args{"a", "b"}; },
       "list accumulates"},
      {{"--v8-pool-size", " -3x"},
       [](const ParseOutcome& o) { return o.options->v8_pool_size == -3; },
       "integer: leading blank and sign, stops at a non-digit"},
      {{"--v8-pool-size=99999999999999999999999"},
       [](const ParseOutcome& o) {
         return o.options->v8_pool_size == INT64_MAX;
       },
       "integer clamps"},
      {{"--max-http-header-size=100"},
       [](const ParseOutcome& o) { return Env(o)->max_http_header_size == 100; },
       "unsigned"},
      {{"--trace-events-enabled"},
       [](const ParseOutcome& o) {
         return o.options->trace_event_categories == "v8,vorn,vorn.async_hooks";
       },
       "alias with a value"},
      {{"--use-openssl-ca"},
       [](const ParseOutcome& o) { return o.options->ssl_openssl_cert_store; },
       "implication on a bracketed switch"},
      {{"--vorn-memory-debug"},
       [](const ParseOutcome& o) {
         return o.options->debug_arraybuffer_allocations &&
                Env(o)->verify_base_objects;
       },
       "implications across levels"},
      {{"--experimental-shadow-realm"},
       [](const ParseOutcome& o) {
         return o.options->per_isolate->experimental_shadow_realm &&
                o.v8_args == Args{"vorn", "--harmony-shadow-realm"};
       },
       "implication adds a V8 flag"},
      {{"--harmony-shadow-realm", "--no-harmony-shadow-realm"},
       [](const ParseOutcome& o) {
         return !o.options->per_isolate->experimental_shadow_realm;
       },
       "negated implication"},
      {{"--inspect-port=[::1]:9230"},
       [](const ParseOutcome& o) {
         const auto& p = Env(o)->debug_options().inspect_port;
         return p.host() == "::1" && p.port() == 9230;
       },
       "bracketed IPv6 host and port"},
      {{"--inspect-port=localhost"},
       [](const ParseOutcome& o) {
         const auto& p = Env(o)->debug_options().inspect_port;
         return p.host() == "localhost" && p.port() == 9229;
       },
       "host alone"},
      {{"--inspect-port=0"},
       [](const ParseOutcome& o) {
         return o.errors.empty() &&
                Env(o)->debug_options().inspect_port.port() == 0;
       },
       "port 0"},
      {{"--inspect-publish-uid=stderr,,http"},
       [](const ParseOutcome& o) {
         const auto& d = Env(o)->debug_options();
         return o.errors.empty() && d.publish_uid_stderr && d.publish_uid_http;
       },
       "publish uid list"},
      {{"--secure-heap=65536", "--secure-heap-min=1"},
       [](const ParseOutcome& o) {
         return o.errors.empty() && o.options->secure_heap_min == 2;
       },
       "secure heap minimum raised to 2"},
      {{"--cpu-prof", "--diagnostic-dir=d"},
       [](const ParseOutcome& o) { return Env(o)->cpu_prof_dir == "d"; },
       "cpu profile directory from the diagnostic directory"},
  };
  for (const ValueCase& c : cases) {
    ParseOutcome o = ParseArgs(c.args);
    EXPECT_TRUE(o.errors.empty())
        << c.what << ": " << (o.errors.empty() ? "" : o.errors[0]);
    EXPECT_TRUE(c.holds(o)) << c.what;
  }
}

struct ErrorCase {
  Args args;
  OptionEnvvarSettings settings;
  std::string error;
};

TEST(OptionsParserTest, Errors) {
  const ErrorCase cases[] = {
      {{"--no-title"}, kDisallowedInEnvironment,
       "--no-title is an invalid negation because it is not a boolean option"},
      {{"--title"}, kDisallowedInEnvironment, "--title requires an argument"},
      {{"--title", "-x"}, kDisallowedInEnvironment,
       "--title requires an argument"},
      {{"--title="}, kDisallowedInEnvironment, "--title= requires an argument"},
      {{"--inspect-port=80"}, kDisallowedInEnvironment,
       " must be 0 or in range 1024 to 65535."},
      {{"--inspect-port=70000"}, kDisallowedInEnvironment,
       " must be 0 or in range 1024 to 65535."},
      {{"--max-http-header-size=-1"}, kDisallowedInEnvironment,
       "invalid value for --max-http-header-size"},
      {{"--secure-heap=3"}, kDisallowedInEnvironment,
       "--secure-heap must be a power of 2"},
      {{"--secure-heap=65536", "--secure-heap-min=100"},
       kDisallowedInEnvironment, "--secure-heap-min must be a power of 2"},
      {{"--use-largepages=maybe"}, kDisallowedInEnvironment,
       "invalid value for --use-largepages"},
      {{"--input-type=x"}, kDisallowedInEnvironment,
       "--input-type must be \"module\" or \"commonjs\""},
      {{"--unhandled-rejections=loud"}, kDisallowedInEnvironment,
       "invalid value for --unhandled-rejections"},
      {{"--check", "-e", "1"}, kDisallowedInEnvironment,
       "either --check or --eval can be used, not both"},
      {{"--watch"}, kDisallowedInEnvironment,
       "--watch requires specifying a file"},
      {{"--test", "--watch-path=x"}, kDisallowedInEnvironment,
       "--watch-path cannot be used in combination with --test"},
      {{"--cpu-prof-dir", "d"}, kDisallowedInEnvironment,
       "--cpu-prof-dir must be used with --cpu-prof"},
      {{"--heap-prof-interval=5"}, kDisallowedInEnvironment,
       "--heap-prof-interval must be used with --heap-prof"},
      {{"--inspect-publish-uid=file"}, kDisallowedInEnvironment,
       "--inspect-publish-uid destination can be stderr or http"},
      {{"--debug"}, kDisallowedInEnvironment,
       "[DEP0062]: `vorn --debug` and `vorn --debug-brk` are invalid. Please "
       "use `vorn --inspect` and `vorn --inspect-brk` instead."},
      {{"--use-openssl-ca", "--use-bundled-ca"}, kDisallowedInEnvironment,
       "either --use-openssl-ca or --use-bundled-ca can be used, not both"},
      {{"--tls-min-v1.3", "--tls-max-v1.2"}, kDisallowedInEnvironment,
       "either --tls-min-v1.3 or --tls-max-v1.2 can be used, not both"},
      // VORN_OPTIONS permissions.
      {{"--eval=1"}, kAllowedInEnvironment,
       "--eval= is not allowed in VORN_OPTIONS"},
      {{"--prof"}, kAllowedInEnvironment, "--prof is not allowed in VORN_OPTIONS"},
      {{"--harmony-shadow-realm"}, kAllowedInEnvironment,
       "--harmony-shadow-realm is not allowed in VORN_OPTIONS"},
      {{"--some-engine-flag"}, kAllowedInEnvironment,
       "--some-engine-flag is not allowed in VORN_OPTIONS"},
      {{"--"}, kAllowedInEnvironment, "-- is not allowed in VORN_OPTIONS"},
      {{"--expose-internals"}, kAllowedInEnvironment,
       "--expose-internals is not allowed in VORN_OPTIONS"},
  };
  for (const ErrorCase& c : cases) {
    ParseOutcome o = ParseArgs(c.args, c.settings);
    ASSERT_FALSE(o.errors.empty()) << c.args[0];
    EXPECT_EQ(o.errors[0], c.error) << c.args[0];
  }
}

TEST(OptionsParserTest, SplitHostPort) {
  struct {
    const char* text;
    const char* host;
    int port;
    bool error;
  } cases[] = {
      {"9230", "", 9230, false},
      {"localhost", "localhost", 9229, false},
      {"0.0.0.0:9230", "0.0.0.0", 9230, false},
      {"[::1]:9230", "::1", 9230, false},
      {"[::1]", "::1", 9229, false},
      {"host:", "host", 0, false},
      {"0", "", 0, false},
      {"", "", 0, false},
      {"host:80", "host", 80, true},
      {"host:65536", "host", 65536, true},
      {"host:12ab", "host", 12, true},
  };
  for (const auto& c : cases) {
    Args errors;
    vorn::HostPort hp = vorn::options_parser::SplitHostPort(c.text, &errors);
    EXPECT_EQ(hp.host(), c.host) << c.text;
    EXPECT_EQ(hp.port(), c.port) << c.text;
    EXPECT_EQ(!errors.empty(), c.error) << c.text;
  }
}

TEST(OptionsParserTest, AllowedInEnvironment) {
  // A V8 option allowed there still reaches V8; implications apply.
  ParseOutcome o = ParseArgs({"--max-old-space-size=8", "--inspect-brk",
                              "--experimental-shadow-realm", "script.js", "x"},
                             kAllowedInEnvironment);
  EXPECT_TRUE(o.errors.empty()) << o.errors[0];
  EXPECT_EQ(o.v8_args, (Args{"vorn", "--max-old-space-size=8",
                             "--harmony-shadow-realm"}));
  EXPECT_TRUE(Env(o)->debug_options().inspect);
}

struct EnvVarCase {
  std::string text;
  Args args;
  std::string error;
};

TEST(OptionsEnvVarTest, Tokenising) {
  const EnvVarCase cases[] = {
      {"--title \"a b\" --trace-warnings", {"--title", "a b", "--trace-warnings"},
       ""},
      {"--title=\"a b\" --trace-warnings", {"--title=a b", "--trace-warnings"},
       ""},
      {"   ", {}, ""},
      {"\"\"", {}, ""},
      {"a\"\"b", {"ab"}, ""},
      {"\"a\\\"b\"", {"a\"b"}, ""},
      {"a\\b", {"a\\b"}, ""},
      {"a\tb", {"a\tb"}, ""},
      {"  x   y ", {"x", "y"}, ""},
      {"\"abc\\", {"abc"}, "invalid value for VORN_OPTIONS (invalid escape)\n"},
      {"--title \"abc", {"--title", "abc"},
       "invalid value for VORN_OPTIONS (unterminated string)\n"},
  };
  for (const EnvVarCase& c : cases) {
    Args errors;
    Args args = vorn::ParseVornOptionsEnvVar(c.text, &errors);
    EXPECT_EQ(args, c.args) << c.text;
    if (c.error.empty()) {
      EXPECT_TRUE(errors.empty()) << c.text;
    } else {
      ASSERT_EQ(errors.size(), 1u) << c.text;
      EXPECT_EQ(errors[0], c.error) << c.text;
    }
  }
}

TEST(OptionsEnvVarTest, EnvironmentSwitches) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string preset_redirect;
    bool pending, symlinks, symlinks_main;
    std::string redirect;
  } cases[] = {
      {{{"VORN_PENDING_DEPRECATION", "1"}, {"VORN_PRESERVE_SYMLINKS", "true"}},
       "", true, false, false, ""},
      {{{"VORN_PRESERVE_SYMLINKS", "1"},
        {"VORN_PRESERVE_SYMLINKS_MAIN", "1"},
        {"VORN_REDIRECT_WARNINGS", "w.txt"}},
       "", false, true, true, "w.txt"},
      {{{"VORN_REDIRECT_WARNINGS", "w.txt"}}, "kept", false, false, false,
       "kept"},
  };
  for (const Case& c : cases) {
    auto env = std::make_shared<vorn::EnvironmentOptions>();
    env->redirect_warnings = c.preset_redirect;
    vorn::HandleEnvOptions(env, [&](const char* name) -> std::string {
      auto it = c.vars.find(name);
      return it == c.vars.end() ? "" : it->second;
    });
    EXPECT_EQ(env->pending_deprecation, c.pending);
    EXPECT_EQ(env->preserve_symlinks, c.symlinks);
    EXPECT_EQ(env->preserve_symlinks_main, c.symlinks_main);
    EXPECT_EQ(env->redirect_warnings, c.redirect);
  }
}

TEST(OptionsCompletionTest, ListsOptionsAndAliasesButNoSwitches) {
  std::string text = vorn::options_parser::GetBashCompletion();
  EXPECT_EQ(text.rfind("_vorn_complete() {\n", 0), 0u);
  EXPECT_NE(text.find(" --title "), std::string::npos);
  EXPECT_NE(text.find("-pe"), std::string::npos);
  EXPECT_EQ(text.find("[has_eval_string]"), std::string::npos);
  EXPECT_EQ(text.find(" ' -- "), std::string::npos);  // last blank removed
  const std::string tail = "-F _vorn_complete vorn vorn_g";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

}  // namespace
