// Chooses the one entry script that decides what the process does, by a
// fixed priority, and runs it.

#include <string>
#include <vector>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_internals.h"
#include "vorn_options-inl.h"

namespace vorn {

using v8::Context;
using v8::Function;
using v8::Undefined;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::Value;

MaybeLocal<Value> StartExecution(Environment* env, const char* main_script_id) {
  v8::EscapableHandleScope scope(env->isolate());
  CHECK_NOT_NULL(main_script_id);
  Realm* realm = env->principal_realm();

  std::vector<Local<Value>> arguments = {env->process_object(),
                                         env->builtin_module_require(),
                                         env->internal_binding_loader(),
                                         env->primordials()};

  MaybeLocal<Value> result =
      realm->ExecuteBootstrapper(main_script_id, &arguments);
  if (result.IsEmpty()) return MaybeLocal<Value>();
  return scope.EscapeMaybe(result);
}

namespace {

// The entry script of a command-line run, by the fixed priority; the
// embedder's callback, a snapshot's main function and workers are handled
// by the caller first.
const char* SelectMainScript(Environment* env) {
  const EnvironmentOptions& options = *env->options();
  const std::vector<std::string>& argv = env->argv();
  // The script name or first non-option argument; empty when there is none.
  const std::string first_argument = argv.size() > 1 ? argv[1] : "";

  if (first_argument == "inspect") return "internal/main/inspect";
  if (per_process::cli_options->build_snapshot)
    return "internal/main/mksnapshot";
  if (per_process::cli_options->help) return "internal/main/print_help";
  if (options.prof_process) return "internal/main/prof_process";
  if ((options.has_eval_string || options.print) && !options.interactive)
    return "internal/main/eval_string";
  if (options.check) return "internal/main/check_syntax";
  if (options.test) return "internal/main/test_runner";
  if (options.watch) return "internal/main/watch_mode";
  if (!first_argument.empty() && first_argument != "-")
    return "internal/main/run_main_module";
  if (options.interactive || uv_guess_handle(STDIN_FILENO) == UV_TTY)
    return "internal/main/repl";
  return "internal/main/eval_stdin";
}

}  // namespace

MaybeLocal<Value> StartExecution(Environment* env, StartExecutionCallback cb) {
  JoinRandomSourceCheck();
  v8::EscapableHandleScope scope(env->isolate());
  // Ticks and microtasks queued by the entry script run when this closes.
  InternalCallbackScope callback_scope(
      env, Object::New(env->isolate()), {1, 0},
      InternalCallbackScope::kSkipAsyncHooks);

  if (cb != nullptr) {
    if (StartExecution(env, "internal/main/environment").IsEmpty())
      return MaybeLocal<Value>();
    StartExecutionCallbackInfo info = {env->process_object(),
                                       env->builtin_module_require()};
    MaybeLocal<Value> result = cb(info);
    if (result.IsEmpty()) return MaybeLocal<Value>();
    return scope.EscapeMaybe(result);
  }

  // A startup snapshot's main function replaces the usual entry.
  if (!env->snapshot_deserialize_main().IsEmpty()) {
    // Cleared only after the call: the handle reads through the slot.
    MaybeLocal<Value> result = env->snapshot_deserialize_main()->Call(
        env->context(), Undefined(env->isolate()), 0, nullptr);
    env->set_snapshot_deserialize_main(Local<Function>());
    return scope.EscapeMaybe(result);
  }

  if (!env->is_main_thread()) {
    return scope.EscapeMaybe(
        StartExecution(env, "internal/main/worker_thread"));
  }

  return scope.EscapeMaybe(StartExecution(env, SelectMainScript(env)));
}

}  // namespace vorn
