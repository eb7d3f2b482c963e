#include "vorn_errors.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "debug_utils.h"
#include "env-inl.h"
#include "inspector_agent.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_metadata.h"
#include "vorn_options.h"

namespace vorn {

// Written by the diagnostics area; until it is linked in, no report is made.
std::string TriggerVornReport(v8::Isolate* isolate, Environment* env,
                              const char* message, const char* trigger,
                              const std::string& name,
                              v8::Local<v8::Value> error) __attribute__((weak));

using v8::Boolean;
using v8::Context;
using v8::Exception;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Int32;
using v8::Isolate;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Message;
using v8::Object;
using v8::ScriptOrigin;
using v8::StackFrame;
using v8::StackTrace;
using v8::String;
using v8::Undefined;
using v8::Value;

// ---- Per-environment error state -------------------------------------------

namespace {

// What the errors binding and the printers remember per environment.
struct ErrorState {
  bool source_maps_enabled = false;
  // The arrow of a fatal non-error is printed at most once.
  bool printed_error = false;
};

std::mutex error_state_mutex;
std::unordered_map<Environment*, ErrorState> error_states;

void ForgetErrorState(void* arg) {
  std::lock_guard<std::mutex> lock(error_state_mutex);
  error_states.erase(static_cast<Environment*>(arg));
}

// Runs `fn` on the environment's record, made on first use.
template <typename Fn>
auto WithErrorState(Environment* env, Fn&& fn) {
  std::unique_lock<std::mutex> lock(error_state_mutex);
  auto it = error_states.find(env);
  if (it == error_states.end()) {
    it = error_states.emplace(env, ErrorState()).first;
    lock.unlock();
    env->AddCleanupHook(ForgetErrorState, env);
    lock.lock();
    it = error_states.find(env);
  }
  return fn(it->second);
}

}  // namespace

namespace errors {

bool SourceMapsEnabled(Environment* env) {
  return WithErrorState(env,
                        [](ErrorState& s) { return s.source_maps_enabled; });
}

}  // namespace errors

// ---- Error factories -------------------------------------------------------

namespace errors_internal {

Local<Object> MakeCodedError(Isolate* isolate,
                             Local<Value> (*make)(Local<String>),
                             const char* code, const std::string& message) {
  Local<String> js_message;
  if (!String::NewFromUtf8(isolate, message.data(), v8::NewStringType::kNormal,
                           static_cast<int>(message.size()))
           .ToLocal(&js_message)) {
    // Only an over-long text fails; keep the code and lose the text.
    js_message = String::Empty(isolate);
  }
  Local<Object> e =
      make(js_message)->ToObject(isolate->GetCurrentContext()).ToLocalChecked();
  Local<String> js_code = OneByteString(isolate, code);
  e->Set(isolate->GetCurrentContext(), OneByteString(isolate, "code"), js_code)
      .Check();
  return e;
}

}  // namespace errors_internal

void ThrowErrStringTooLong(Isolate* isolate) {
  THROW_ERR_STRING_TOO_LONG(
      isolate, "Cannot create a string longer than 0x%x characters",
      static_cast<uint32_t>(String::kMaxLength));
}

// ---- Fatal errors ----------------------------------------------------------

std::string FormatFatalErrorMessage(const char* location, const char* message) {
  if (location != nullptr) {
    return SPrintF("FATAL ERROR: %s %s\n", location, message);
  }
  return SPrintF("FATAL ERROR: %s\n", message);
}

static bool ReportOnFatalError() {
  // The options may be replaced while another thread reads them.
  uv_mutex_lock(&per_process::cli_options_mutex);
  const bool report = per_process::cli_options &&
                      per_process::cli_options->report_on_fatalerror;
  uv_mutex_unlock(&per_process::cli_options_mutex);
  return report;
}

static void MaybeWriteFatalReport(const char* message, const char* trigger) {
  if (TriggerVornReport == nullptr || !ReportOnFatalError()) return;
  Isolate* isolate = Isolate::TryGetCurrent();
  Environment* env = nullptr;
  if (isolate != nullptr && isolate->InContext()) {
    HandleScope scope(isolate);
    env = Environment::GetCurrent(isolate);
  }
  TriggerVornReport(isolate, env, message, trigger, "", Local<Value>());
}

void OnFatalError(const char* location, const char* message) {
  ThrowToScriptCaller(location != nullptr && *location != '\0'
                          ? SPrintF("%s %s", location, message)
                          : std::string(message));
  FWrite(stderr, FormatFatalErrorMessage(location, message));
  MaybeWriteFatalReport(message, "FatalError");
  fflush(stderr);
  ABORT();
}

void FatalError(const char* location, const char* message) {
  OnFatalError(location, message);
}

void OOMErrorHandler(const char* location, bool is_heap_oom) {
  const char* message =
      is_heap_oom ? "Allocation failed - JavaScript heap out of memory"
                  : "Allocation failed - process out of memory";
  FWrite(stderr, FormatFatalErrorMessage(location, message));
  MaybeWriteFatalReport(message, "OOMError");
  fflush(stderr);
  ABORT();
}

// ---- Source arrows --------------------------------------------------------

static std::string GetErrorSourceFromSourceMap(Environment* env,
                                               Local<Context> context,
                                               Local<Message> message,
                                               bool* added_exception_line) {
  Isolate* isolate = env->isolate();
  Local<Function> fn = env->get_source_map_error_source();
  if (fn.IsEmpty()) return std::string();
  v8::TryCatch try_catch(isolate);
  HandleScope handle_scope(isolate);
  // Lines are 1-based, columns 0-based, as the script helper expects.
  Local<Value> argv[] = {
      message->GetScriptResourceName(),
      v8::Int32::New(isolate, message->GetLineNumber(context).FromMaybe(0)),
      v8::Int32::New(isolate, message->GetStartColumn(context).FromMaybe(0))};
  Local<Value> result;
  if (!fn->Call(context, Undefined(isolate), arraysize(argv), argv)
           .ToLocal(&result) ||
      !result->IsString()) {
    return std::string();
  }
  *added_exception_line = true;
  return Utf8Value(isolate, result).ToString();
}

std::string GetErrorSource(Isolate* isolate, Local<Context> context,
                           Local<Message> message, bool* added_exception_line) {
  *added_exception_line = false;
  Local<String> source_line;
  if (!message->GetSourceLine(context).ToLocal(&source_line)) {
    return std::string();
  }
  Utf8Value encoded_source(isolate, source_line);
  std::string sourceline = encoded_source.ToString();

  Environment* env = Environment::GetCurrent(isolate);
  ScriptOrigin origin = message->GetScriptOrigin();
  // The script side knows which files have maps (a CommonJS module's origin
  // carries no map URL), so it is asked whenever maps are on.
  if (env != nullptr && errors::SourceMapsEnabled(env)) {
    std::string source = GetErrorSourceFromSourceMap(env, context, message,
                                                     added_exception_line);
    if (*added_exception_line) return source;
  }

  Utf8Value filename(isolate, message->GetScriptResourceName());
  const int linenum = message->GetLineNumber(context).FromMaybe(0);
  // An error without a place gets no source block rather than a wrong one.
  if (linenum <= 0 || !message->GetScriptResourceName()->IsString()) {
    return std::string();
  }

  // The first line of a script may start at a column offset.
  const int script_start =
      (linenum - origin.LineOffset()) == 1 ? origin.ColumnOffset() : 0;
  int start = message->GetStartColumn(context).FromMaybe(0);
  int end = message->GetEndColumn(context).FromMaybe(0);
  if (start >= script_start) {
    start -= script_start;
    end -= script_start;
  }

  std::string buf = SPrintF("%s:%i\n%s\n", filename, linenum, sourceline);
  *added_exception_line = true;

  // Columns count UTF-16 units, so the caret line is laid out over those.
  TwoByteValue units(isolate, source_line);
  if (start > end || start < 0 || static_cast<size_t>(end) > units.length()) {
    return buf;
  }
  std::string underline;
  for (int i = 0; i < start; i++) underline += units[i] == '\t' ? '\t' : ' ';
  for (int i = start; i < end; i++) underline += '^';
  // An empty range still points somewhere.
  if (start == end) underline += '^';
  return buf + underline + "\n";
}

void AppendExceptionLine(Environment* env, Local<Value> er,
                         Local<Message> message, enum ErrorHandlingMode mode) {
  if (message.IsEmpty()) return;

  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Local<Context> context = env->context();
  Local<Object> err_obj;
  if (!er.IsEmpty() && er->IsObject()) {
    err_obj = er.As<Object>();
    // An arrow stored earlier stays.
    Local<Value> lvalue;
    if (!err_obj->GetPrivate(context, env->arrow_message_private_symbol())
             .ToLocal(&lvalue) ||
        lvalue->IsString()) {
      return;
    }
  }

  bool added_exception_line = false;
  std::string source =
      GetErrorSource(isolate, context, message, &added_exception_line);
  if (!added_exception_line) return;

  MaybeLocal<Value> arrow_str = ToV8Value(context, source, isolate);
  const bool can_set_arrow = !arrow_str.IsEmpty() && !err_obj.IsEmpty();
  // Values that are not errors keep no arrow: a fatal one is printed here.
  if (!can_set_arrow || (mode == FATAL_ERROR && !err_obj->IsNativeError())) {
    const bool already_printed = WithErrorState(env, [](ErrorState& s) {
      const bool was = s.printed_error;
      s.printed_error = true;
      return was;
    });
    if (already_printed) return;
    FPrintF(stderr, "\n%s", source);
    return;
  }

  CHECK(err_obj
            ->SetPrivate(context, env->arrow_message_private_symbol(),
                         arrow_str.ToLocalChecked())
            .FromMaybe(false));
}

// ---- Printing -------------------------------------------------------------

void PrintStackTrace(Isolate* isolate, Local<StackTrace> stack) {
  for (int i = 0; i < stack->GetFrameCount(); i++) {
    Local<StackFrame> stack_frame = stack->GetFrame(isolate, i);
    Utf8Value fn_name_s(isolate, stack_frame->GetFunctionName());
    Utf8Value script_name(isolate, stack_frame->GetScriptName());
    const int line_number = stack_frame->GetLineNumber();
    const int column = stack_frame->GetColumn();

    if (stack_frame->IsEval()) {
      if (stack_frame->GetScriptId() == Message::kNoScriptIdInfo) {
        FPrintF(stderr, "    at [eval]:%i:%i\n", line_number, column);
      } else {
        FPrintF(stderr, "    at [eval] (%s:%i:%i)\n", script_name, line_number,
                column);
      }
      break;
    }

    if (fn_name_s.length() == 0) {
      FPrintF(stderr, "    at %s:%i:%i\n", script_name, line_number, column);
    } else {
      FPrintF(stderr, "    at %s (%s:%i:%i)\n", fn_name_s, script_name,
              line_number, column);
    }
  }
  fflush(stderr);
}

static void PrintException(Isolate* isolate, Local<Context> context,
                           Local<Value> err, Local<Message> message) {
  Utf8Value reason(isolate,
                   err->ToDetailString(context).FromMaybe(Local<String>()));
  bool added_exception_line = false;
  std::string source =
      GetErrorSource(isolate, context, message, &added_exception_line);
  if (!source.empty()) FPrintF(stderr, "%s\n", source);
  FPrintF(stderr, "%s\n", reason);

  Local<StackTrace> stack = message->GetStackTrace();
  if (!stack.IsEmpty()) PrintStackTrace(isolate, stack);
}

void PrintCaughtException(Isolate* isolate, Local<Context> context,
                          const v8::TryCatch& try_catch) {
  CHECK(try_catch.HasCaught());
  PrintException(isolate, context, try_catch.Exception(), try_catch.Message());
}

static bool IsExceptionDecorated(Environment* env, Local<Value> er) {
  if (!er.IsEmpty() && er->IsObject()) {
    Local<Object> err_obj = er.As<Object>();
    auto maybe_value =
        err_obj->GetPrivate(env->context(), env->decorated_private_symbol());
    Local<Value> decorated;
    return maybe_value.ToLocal(&decorated) && decorated->IsTrue();
  }
  return false;
}

enum class EnhanceFatalException { kEnhance, kDontEnhance };

// The runtime's own scripts throw only errors: a non-error placed in one was
// rethrown there (from a promise's rejection, a `finally`), and where it was
// thrown first is not known. The rethrow's place would only mislead.
static bool IsPlacedAtRethrow(Isolate* isolate, Local<Value> error,
                              Local<Message> message) {
  if (error->IsNativeError()) return false;
  Utf8Value name(isolate, message->GetScriptResourceName());
  return name.ToStringView().substr(0, 5) == "vorn:";
}

static void ReportFatalExceptionImpl(Environment* env, Local<Value> error,
                                     Local<Message> message,
                                     EnhanceFatalException enhance_stack) {
  if (!env->can_call_into_js())
    enhance_stack = EnhanceFatalException::kDontEnhance;

  Isolate* isolate = env->isolate();
  CHECK(!error.IsEmpty());
  CHECK(!message.IsEmpty());
  HandleScope scope(isolate);
  Local<Context> context = env->context();

  const bool placed_at_rethrow = IsPlacedAtRethrow(isolate, error, message);
  if (!placed_at_rethrow) AppendExceptionLine(env, error, message, FATAL_ERROR);

  Local<Value> arrow;
  Local<Value> stack_trace;
  const bool decorated = IsExceptionDecorated(env, error);

  // Debuggers see the exception before the enhancers after them change it.
  auto report_to_inspector = [&]() {
    if (env->inspector_agent() != nullptr)
      env->inspector_agent()->ReportUncaughtException(error, message);
  };

  if (!error->IsObject()) {
    // AppendExceptionLine() has printed the arrow of a non-object already.
    stack_trace = Undefined(isolate);
    report_to_inspector();
  } else {
    Local<Object> err_obj = error.As<Object>();

    auto enhance_with = [&](Local<Function> enhancer) {
      Local<Value> enhanced;
      Local<Value> argv[] = {err_obj};
      if (!enhancer.IsEmpty() &&
          enhancer->Call(context, Undefined(isolate), arraysize(argv), argv)
              .ToLocal(&enhanced)) {
        stack_trace = enhanced;
      }
    };

    switch (enhance_stack) {
      case EnhanceFatalException::kEnhance:
        enhance_with(env->enhance_fatal_stack_before_inspector());
        report_to_inspector();
        enhance_with(env->enhance_fatal_stack_after_inspector());
        break;
      case EnhanceFatalException::kDontEnhance:
        if (!err_obj->Get(context, env->stack_string()).ToLocal(&stack_trace))
          stack_trace = Undefined(isolate);
        report_to_inspector();
        break;
    }
    // Without enhancers (early in start-up) the plain stack is printed.
    if (stack_trace.IsEmpty() &&
        !err_obj->Get(context, env->stack_string()).ToLocal(&stack_trace)) {
      stack_trace = Undefined(isolate);
    }

    if (!err_obj->GetPrivate(context, env->arrow_message_private_symbol())
             .ToLocal(&arrow)) {
      arrow = Local<Value>();
    }
  }

  Utf8Value trace(isolate, stack_trace);
  std::string report_message = "Exception";

  // Errors without a stack (and thrown non-errors) print name and message.
  if (trace.length() > 0 && !stack_trace->IsUndefined()) {
    if (arrow.IsEmpty() || !arrow->IsString() || decorated) {
      FPrintF(stderr, "%s\n", trace);
    } else {
      Utf8Value arrow_string(isolate, arrow);
      FPrintF(stderr, "%s\n%s\n", arrow_string, trace);
    }
  } else {
    MaybeLocal<Value> message_value;
    MaybeLocal<Value> name_value;

    if (error->IsObject()) {
      Local<Object> err_obj = error.As<Object>();
      message_value = err_obj->Get(context, env->message_string());
      name_value = err_obj->Get(context, env->name_string());
    }

    if (message_value.IsEmpty() ||
        message_value.ToLocalChecked()->IsUndefined() || name_value.IsEmpty() ||
        name_value.ToLocalChecked()->IsUndefined()) {
      // Not an error object: print it as it is.
      Utf8Value message_string(isolate, error);
      FPrintF(stderr, "%s\n",
              *message_string ? message_string.ToString()
                              : "<toString() threw exception>");
    } else {
      Utf8Value name_string(isolate, name_value.ToLocalChecked());
      Utf8Value message_string(isolate, message_value.ToLocalChecked());
      // A report names the error by its message when it has one.
      report_message = message_string.ToString();

      if (arrow.IsEmpty() || !arrow->IsString() || decorated) {
        FPrintF(stderr, "%s: %s\n", name_string, message_string);
      } else {
        Utf8Value arrow_string(isolate, arrow);
        FPrintF(stderr, "%s\n%s: %s\n", arrow_string, name_string,
                message_string);
      }
    }

    if (!env->options()->trace_uncaught && !placed_at_rethrow) {
      std::string argv0;
      if (!env->argv().empty()) argv0 = env->argv()[0];
      if (argv0.empty()) argv0 = "vorn";
      const size_t slash = argv0.find_last_of('/');
      if (slash != std::string::npos) argv0 = argv0.substr(slash + 1);
      FPrintF(stderr,
              "(Use `%s --trace-uncaught ...` to show where the exception "
              "was thrown)\n",
              argv0);
    }
  }

  if (env->isolate_data()->options()->report_uncaught_exception &&
      TriggerVornReport != nullptr) {
    TriggerVornReport(isolate, env, report_message.c_str(), "Exception", "",
                      error);
  }

  if (env->options()->trace_uncaught && !placed_at_rethrow) {
    Local<StackTrace> trace_at = message->GetStackTrace();
    if (!trace_at.IsEmpty()) {
      FPrintF(stderr, "Thrown at:\n");
      PrintStackTrace(isolate, trace_at);
    }
  }

  if (env->options()->extra_info_on_fatal_exception) {
    FPrintF(stderr, "\nVorn.js %s\n", VORN_VERSION);
  }

  fflush(stderr);
}

void ReportFatalException(Environment* env, Local<Value> error,
                          Local<Message> message) {
  ReportFatalExceptionImpl(env, error, message,
                           EnhanceFatalException::kEnhance);
}

namespace errors {

TryCatchScope::~TryCatchScope() {
  if (HasCaught() && !HasTerminated() && mode_ == CatchMode::kFatal) {
    HandleScope scope(env_->isolate());
    Local<Value> exception = Exception();
    Local<v8::Message> message = Message();
    EnhanceFatalException enhance = CanContinue()
                                        ? EnhanceFatalException::kEnhance
                                        : EnhanceFatalException::kDontEnhance;
    if (message.IsEmpty())
      message = v8::Exception::CreateMessage(env_->isolate(), exception);
    ReportFatalExceptionImpl(env_, exception, message, enhance);
    env_->Exit(kExceptionInFatalExceptionHandler);
  }
}

void DecorateErrorStack(Environment* env, const TryCatchScope& try_catch) {
  Local<Value> exception = try_catch.Exception();

  if (!exception->IsObject()) return;

  Local<Object> err_obj = exception.As<Object>();

  if (IsExceptionDecorated(env, err_obj)) return;

  AppendExceptionLine(env, exception, try_catch.Message(), CONTEXTIFY_ERROR);
  // Failures below leave the error as it was.
  TryCatchScope try_catch_scope(env);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  MaybeLocal<Value> stack = err_obj->Get(context, env->stack_string());
  Local<Value> arrow;
  if (!err_obj->GetPrivate(context, env->arrow_message_private_symbol())
           .ToLocal(&arrow) ||
      !arrow->IsString()) {
    return;
  }

  if (stack.IsEmpty() || !stack.ToLocalChecked()->IsString()) return;

  Local<String> decorated_stack =
      String::Concat(isolate,
                     String::Concat(isolate, arrow.As<String>(),
                                    FIXED_ONE_BYTE_STRING(isolate, "\n")),
                     stack.ToLocalChecked().As<String>());
  if (err_obj->Set(context, env->stack_string(), decorated_stack)
          .FromMaybe(false)) {
    err_obj
        ->SetPrivate(context, env->decorated_private_symbol(),
                     v8::True(isolate))
        .FromMaybe(false);
  }
}

void TriggerUncaughtException(Isolate* isolate, Local<Value> error,
                              Local<Message> message, bool from_promise) {
  CHECK(!error.IsEmpty());
  HandleScope scope(isolate);

  if (message.IsEmpty()) message = Exception::CreateMessage(isolate, error);

  CHECK(isolate->InContext());
  Local<Context> context = isolate->GetCurrentContext();
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) {
    // A context that is not ours has nobody to hand the error to.
    PrintException(isolate, context, error, message);
    ABORT();
  }

  // Teardown has started; scripts can no longer see the error.
  if (!env->can_call_into_js()) return;

  Local<Object> process_object = env->process_object();
  Local<Value> fatal_exception_function;
  if (process_object.IsEmpty() ||
      !process_object->Get(env->context(), env->fatal_exception_string())
           .ToLocal(&fatal_exception_function) ||
      !fatal_exception_function->IsFunction()) {
    ReportFatalExceptionImpl(env, error, message,
                             EnhanceFatalException::kDontEnhance);
    env->Exit(kInvalidFatalExceptionMonkeyPatching);
    return;
  }

  MaybeLocal<Value> maybe_handled;
  if (env->can_call_into_js()) {
    // A throw from the handler itself is fatal (exit code 7).
    TryCatchScope try_catch(env, TryCatchScope::CatchMode::kFatal);
    try_catch.SetVerbose(false);
    Local<Value> argv[2] = {error, Boolean::New(isolate, from_promise)};
    maybe_handled = fatal_exception_function.As<Function>()->Call(
        env->context(), process_object, arraysize(argv), argv);
  }

  Local<Value> handled;
  if (!maybe_handled.ToLocal(&handled)) return;

  // Someone listened: execution goes on.
  if (!handled->IsFalse()) return;

  ReportFatalExceptionImpl(env, error, message,
                           EnhanceFatalException::kEnhance);
  RunAtExit(env);

  Local<Value> code;
  if (process_object->Get(env->context(), env->exit_code_string())
          .ToLocal(&code) &&
      code->IsInt32()) {
    env->Exit(code.As<Int32>()->Value());
  } else {
    env->Exit(kGenericUserError);
  }
}

void TriggerUncaughtException(Isolate* isolate, const v8::TryCatch& try_catch) {
  // A terminated run has nothing to report.
  if (!try_catch.CanContinue()) return;
  // A verbose try-catch has handed it to the message listener already.
  if (try_catch.IsVerbose()) return;
  CHECK(!try_catch.HasTerminated());
  CHECK(try_catch.HasCaught());
  HandleScope scope(isolate);
  TriggerUncaughtException(isolate, try_catch.Exception(), try_catch.Message());
}

// ---- The errors binding ---------------------------------------------------

static void SetPrepareStackTraceCallback(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  env->set_prepare_stack_trace_callback(args[0].As<Function>());
}

static void SetSourceMapsEnabled(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsBoolean());
  const bool enabled = args[0]->IsTrue();
  WithErrorState(env, [enabled](ErrorState& s) {
    s.source_maps_enabled = enabled;
    return 0;
  });
}

static void SetMaybeCacheGeneratedSourceMap(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  env->set_maybe_cache_generated_source_map(args[0].As<Function>());
}

static void SetGetSourceMapErrorSource(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  env->set_get_source_map_error_source(args[0].As<Function>());
}

static void SetEnhanceStackForFatalException(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  CHECK(args[1]->IsFunction());
  env->set_enhance_fatal_stack_before_inspector(args[0].As<Function>());
  env->set_enhance_fatal_stack_after_inspector(args[1].As<Function>());
}

// Used by the inspection code: a text form that runs no user code.
static void NoSideEffectsToString(const FunctionCallbackInfo<Value>& args) {
  Local<Context> context = args.GetIsolate()->GetCurrentContext();
  Local<String> detail_string;
  if (args[0]->ToDetailString(context).ToLocal(&detail_string))
    args.GetReturnValue().Set(detail_string);
}

static void TriggerUncaughtExceptionBinding(
    const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Environment* env = Environment::GetCurrent(isolate);
  Local<Value> exception = args[0];
  Local<Message> message = Exception::CreateMessage(isolate, exception);
  if (env != nullptr && env->abort_on_uncaught_exception()) {
    ReportFatalExceptionImpl(env, exception, message,
                             EnhanceFatalException::kEnhance);
    ABORT();
  }
  const bool from_promise = args[1]->IsTrue();
  TriggerUncaughtException(isolate, exception, message, from_promise);
}

// Calls `fn`; when it throws, calls `cleanup` and throws the same value on
// with the stack of its first throw. A script's `finally` would rethrow it
// from the cleanup's own line, and a thrown non-error would be placed there.
static void CallCleaningUpOnThrow(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  CHECK(args[0]->IsFunction());
  CHECK(args[1]->IsFunction());
  v8::TryCatch try_catch(isolate);
  Local<Value> result;
  if (args[0].As<Function>()->Call(context, Undefined(isolate), 0, nullptr)
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
    return;
  }
  if (!try_catch.CanContinue()) {
    try_catch.ReThrow();
    return;
  }
  // An error of the cleanup replaces the first one, as in `finally`.
  if (args[1].As<Function>()->Call(context, Undefined(isolate), 0, nullptr)
          .IsEmpty()) {
    // Its exception is the one caught now.
  }
  try_catch.ReThrow();
}

static void Initialize(Local<Object> target, Local<Value> unused,
                       Local<Context> context, void* priv) {
  SetMethod(context, target, "callCleaningUpOnThrow", CallCleaningUpOnThrow);
  SetMethod(context, target, "setPrepareStackTraceCallback",
            SetPrepareStackTraceCallback);
  SetMethod(context, target, "setGetSourceMapErrorSource",
            SetGetSourceMapErrorSource);
  SetMethod(context, target, "setSourceMapsEnabled", SetSourceMapsEnabled);
  SetMethod(context, target, "setMaybeCacheGeneratedSourceMap",
            SetMaybeCacheGeneratedSourceMap);
  SetMethod(context, target, "setEnhanceStackForFatalException",
            SetEnhanceStackForFatalException);
  SetMethodNoSideEffect(context, target, "noSideEffectsToString",
                        NoSideEffectsToString);
  SetMethod(context, target, "triggerUncaughtException",
            TriggerUncaughtExceptionBinding);
}

static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SetPrepareStackTraceCallback);
  registry->Register(SetGetSourceMapErrorSource);
  registry->Register(SetSourceMapsEnabled);
  registry->Register(SetMaybeCacheGeneratedSourceMap);
  registry->Register(SetEnhanceStackForFatalException);
  registry->Register(NoSideEffectsToString);
  registry->Register(TriggerUncaughtExceptionBinding);
  registry->Register(CallCleaningUpOnThrow);
}

}  // namespace errors

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(errors, vorn::errors::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(errors,
                                vorn::errors::RegisterExternalReferences)
