// Binding "report": writes and returns diagnostic reports and reads and
// changes the report settings behind process.report.
#include <sstream>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_options.h"
#include "vorn_report.h"

namespace vorn {
namespace report {

using v8::Boolean;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// writeReport(message, trigger, file, error): the name written, or "".
void WriteReport(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 4);
  Utf8Value message(isolate, args[0]);
  Utf8Value trigger(isolate, args[1]);
  std::string filename;
  if (args[2]->IsString()) filename = Utf8Value(isolate, args[2]).ToString();
  filename = TriggerVornReport(env, *message, *trigger, filename, args[3]);
  args.GetReturnValue().Set(
      String::NewFromUtf8(isolate, filename.c_str()).ToLocalChecked());
}

// getReport(error): the report as indented JSON text.
void GetReport(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_EQ(args.Length(), 1);
  Local<Value> error;
  if (args[0]->IsObject()) error = args[0];
  std::ostringstream out;
  GetVornReport(env, "JavaScript API", "GetReport", error, out);
  Local<String> text;
  if (String::NewFromUtf8(isolate, out.str().c_str(),
                          v8::NewStringType::kNormal,
                          static_cast<int>(out.str().size()))
          .ToLocal(&text)) {
    args.GetReturnValue().Set(text);
  }
}

// The process-wide settings, each copied under the options mutex.
template <typename T>
T ReadProcessOption(T PerProcessOptions::*member) {
  uv_mutex_lock(&per_process::cli_options_mutex);
  T value = (*per_process::cli_options).*member;
  uv_mutex_unlock(&per_process::cli_options_mutex);
  return value;
}

template <typename T>
void WriteProcessOption(T PerProcessOptions::*member, T value) {
  uv_mutex_lock(&per_process::cli_options_mutex);
  (*per_process::cli_options).*member = std::move(value);
  uv_mutex_unlock(&per_process::cli_options_mutex);
}

void GetCompact(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(
      ReadProcessOption(&PerProcessOptions::report_compact));
}

void SetCompact(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  WriteProcessOption(&PerProcessOptions::report_compact,
                     args[0]->BooleanValue(isolate));
}

void GetDirectory(const FunctionCallbackInfo<Value>& args) {
  std::string directory = ReadProcessOption(&PerProcessOptions::report_dir);
  args.GetReturnValue().Set(
      String::NewFromUtf8(args.GetIsolate(), directory.c_str())
          .ToLocalChecked());
}

void SetDirectory(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Utf8Value directory(args.GetIsolate(), args[0]);
  WriteProcessOption(&PerProcessOptions::report_dir, directory.ToString());
}

void GetFilename(const FunctionCallbackInfo<Value>& args) {
  std::string filename =
      ReadProcessOption(&PerProcessOptions::report_filename);
  args.GetReturnValue().Set(
      String::NewFromUtf8(args.GetIsolate(), filename.c_str())
          .ToLocalChecked());
}

void SetFilename(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Utf8Value filename(args.GetIsolate(), args[0]);
  WriteProcessOption(&PerProcessOptions::report_filename,
                     filename.ToString());
}

void ShouldReportOnFatalError(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(
      ReadProcessOption(&PerProcessOptions::report_on_fatalerror));
}

void SetReportOnFatalError(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsBoolean());
  WriteProcessOption(&PerProcessOptions::report_on_fatalerror,
                     args[0]->IsTrue());
}

// The per-isolate settings belong to the calling thread alone.
void GetSignal(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const std::string& signal = env->isolate_data()->options()->report_signal;
  args.GetReturnValue().Set(
      String::NewFromUtf8(env->isolate(), signal.c_str()).ToLocalChecked());
}

void SetSignal(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  Utf8Value signal(env->isolate(), args[0]);
  env->isolate_data()->options()->report_signal = signal.ToString();
}

void ShouldReportOnSignal(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  args.GetReturnValue().Set(env->isolate_data()->options()->report_on_signal);
}

void SetReportOnSignal(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsBoolean());
  env->isolate_data()->options()->report_on_signal = args[0]->IsTrue();
}

void ShouldReportOnUncaughtException(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  args.GetReturnValue().Set(
      env->isolate_data()->options()->report_uncaught_exception);
}

void SetReportOnUncaughtException(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsBoolean());
  env->isolate_data()->options()->report_uncaught_exception = args[0]->IsTrue();
}

// For the tests of the fatal paths (--expose-internals only): both abort.
void TriggerFatalError(const FunctionCallbackInfo<Value>& args) {
  Utf8Value message(args.GetIsolate(), args[0]);
  FatalError("vorn::report::TriggerFatalError", *message);
}

void TriggerOOMError(const FunctionCallbackInfo<Value>& args) {
  OOMErrorHandler(nullptr, args[0]->IsTrue());
}

void Initialize(Local<Object> target,
                Local<Value> unused,
                Local<Context> context,
                void* priv) {
  SetMethod(context, target, "writeReport", WriteReport);
  SetMethod(context, target, "getReport", GetReport);
  SetMethod(context, target, "getCompact", GetCompact);
  SetMethod(context, target, "setCompact", SetCompact);
  SetMethod(context, target, "getDirectory", GetDirectory);
  SetMethod(context, target, "setDirectory", SetDirectory);
  SetMethod(context, target, "getFilename", GetFilename);
  SetMethod(context, target, "setFilename", SetFilename);
  SetMethod(context, target, "getSignal", GetSignal);
  SetMethod(context, target, "setSignal", SetSignal);
  SetMethod(context, target, "shouldReportOnFatalError",
            ShouldReportOnFatalError);
  SetMethod(context, target, "setReportOnFatalError", SetReportOnFatalError);
  SetMethod(context, target, "shouldReportOnSignal", ShouldReportOnSignal);
  SetMethod(context, target, "setReportOnSignal", SetReportOnSignal);
  SetMethod(context, target, "shouldReportOnUncaughtException",
            ShouldReportOnUncaughtException);
  SetMethod(context, target, "setReportOnUncaughtException",
            SetReportOnUncaughtException);
  Environment* env = Environment::GetCurrent(context);
  if (env->options()->expose_internals) {
    SetMethod(context, target, "triggerFatalError", TriggerFatalError);
    SetMethod(context, target, "triggerOOMError", TriggerOOMError);
  }
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(WriteReport);
  registry->Register(GetReport);
  registry->Register(GetCompact);
  registry->Register(SetCompact);
  registry->Register(GetDirectory);
  registry->Register(SetDirectory);
  registry->Register(GetFilename);
  registry->Register(SetFilename);
  registry->Register(GetSignal);
  registry->Register(SetSignal);
  registry->Register(ShouldReportOnFatalError);
  registry->Register(SetReportOnFatalError);
  registry->Register(ShouldReportOnSignal);
  registry->Register(SetReportOnSignal);
  registry->Register(ShouldReportOnUncaughtException);
  registry->Register(SetReportOnUncaughtException);
  registry->Register(TriggerFatalError);
  registry->Register(TriggerOOMError);
}

}  // namespace
}  // namespace report
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(report, vorn::report::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(report, vorn::report::RegisterExternalReferences)
