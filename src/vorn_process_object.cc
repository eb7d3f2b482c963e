// The native half of `process`: what never changes for the build is set when
// the realm is made; what depends on the run is patched in before user code.

#include <unistd.h>  // getpid(), getppid()

#include "tracing/trace_event.h"
#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_metadata.h"
#include "vorn_mutex.h"

namespace vorn {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Name;
using v8::NewStringType;
using v8::None;
using v8::Object;
using v8::PropertyCallbackInfo;
using v8::ReadOnly;
using v8::SideEffectType;
using v8::String;
using v8::Value;

namespace process {
// The _rawDebug native, shared with the process_methods binding.
void RawDebug(const FunctionCallbackInfo<Value>& args);
}  // namespace process

namespace {

// Guards the environment's inspector port, which the inspector thread reads.
Mutex debug_port_mutex;

void ProcessTitleGetter(Local<Name> property,
                        const PropertyCallbackInfo<Value>& info) {
  std::string title = GetProcessTitle("vorn");
  info.GetReturnValue().Set(
      String::NewFromUtf8(info.GetIsolate(), title.data(),
                          NewStringType::kNormal,
                          static_cast<int>(title.size()))
          .ToLocalChecked());
}

void ProcessTitleSetter(Local<Name> property, Local<Value> value,
                        const PropertyCallbackInfo<void>& info) {
  Utf8Value title(info.GetIsolate(), value);
  // A value that cannot become a string (a Symbol) has thrown.
  if (*title == nullptr) return;
  TRACE_EVENT_METADATA1("__metadata", "process_name", "name",
                        tracing::TraceStringWithCopy(*title));
  uv_set_process_title(*title);
}

void GetParentProcessId(Local<Name> property,
                        const PropertyCallbackInfo<Value>& info) {
  // Read at every access: the parent changes when the process is
  // re-parented.
  info.GetReturnValue().Set(uv_os_getppid());
}

void DebugPortGetter(Local<Name> property,
                     const PropertyCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  int port;
  {
    Mutex::ScopedLock lock(debug_port_mutex);
    port = env->options()->get_debug_options()->inspect_port.port();
  }
  info.GetReturnValue().Set(port);
}

void DebugPortSetter(Local<Name> property, Local<Value> value,
                     const PropertyCallbackInfo<void>& info) {
  Environment* env = Environment::GetCurrent(info);
  // A value that cannot be converted counts as 0.
  int32_t port = value->Int32Value(env->context()).FromMaybe(0);

  if ((port != 0 && port < 1024) || port > 65535) {
    THROW_ERR_OUT_OF_RANGE(
        env->isolate(), "process.debugPort must be 0 or in range 1024 to 65535");
    return;
  }

  Mutex::ScopedLock lock(debug_port_mutex);
  env->options()->get_debug_options()->inspect_port.set_port(port);
}

// A string of the version record; over-long text is an error, not a crash.
MaybeLocal<Value> VersionValue(Local<Context> context,
                               const std::string& text) {
  return ToV8Value(context, text);
}

}  // namespace

MaybeLocal<Object> CreateProcessObject(Realm* realm) {
  Isolate* isolate = realm->isolate();
  v8::EscapableHandleScope scope(isolate);
  Local<Context> context = realm->context();

  Local<FunctionTemplate> process_template = FunctionTemplate::New(isolate);
  process_template->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "process"));
  Local<Function> process_ctor;
  Local<Object> process;
  if (!process_template->GetFunction(context).ToLocal(&process_ctor) ||
      !process_ctor->NewInstance(context).ToLocal(&process)) {
    return MaybeLocal<Object>();
  }

  Environment* env = realm->env();

  // Tells scripts whether the process is exiting.
  if (process
          ->SetPrivate(context, env->exit_info_private_symbol(),
                       env->exiting().GetJSArray())
          .IsNothing()) {
    return MaybeLocal<Object>();
  }

  auto define_read_only = [&](Local<Object> target, const char* name,
                              Local<Value> value) {
    return target->DefineOwnProperty(context, OneByteString(isolate, name),
                                     value, ReadOnly);
  };

  Local<Value> version;
  if (!VersionValue(context, VORN_VERSION).ToLocal(&version) ||
      define_read_only(process, "version", version).IsNothing()) {
    return MaybeLocal<Object>();
  }

  Local<Object> versions = Object::New(isolate);
  const Metadata::Versions& record = per_process::metadata.versions;
#define V(key)                                                                \
  if (!record.key.empty()) {                                                  \
    Local<Value> value;                                                       \
    if (!VersionValue(context, record.key).ToLocal(&value) ||                 \
        define_read_only(versions, #key, value).IsNothing()) {                \
      return MaybeLocal<Object>();                                            \
    }                                                                         \
  }
  VORN_VERSIONS_KEYS(V)
#undef V
  if (define_read_only(process, "versions", versions).IsNothing())
    return MaybeLocal<Object>();

  Local<Value> arch;
  Local<Value> platform;
  if (!VersionValue(context, per_process::metadata.arch).ToLocal(&arch) ||
      define_read_only(process, "arch", arch).IsNothing() ||
      !VersionValue(context, per_process::metadata.platform)
           .ToLocal(&platform) ||
      define_read_only(process, "platform", platform).IsNothing()) {
    return MaybeLocal<Object>();
  }

  Local<Object> release = Object::New(isolate);
  Local<Value> name;
  Local<Value> lts;
  // lts is defined even when empty.
  if (!VersionValue(context, per_process::metadata.release.name)
           .ToLocal(&name) ||
      define_read_only(release, "name", name).IsNothing() ||
      !VersionValue(context, per_process::metadata.release.lts)
           .ToLocal(&lts) ||
      define_read_only(release, "lts", lts).IsNothing() ||
      define_read_only(process, "release", release).IsNothing()) {
    return MaybeLocal<Object>();
  }

  SetMethod(context, process, "_rawDebug", process::RawDebug);

  return scope.Escape(process);
}

void PatchProcessObject(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  Environment* env = Environment::GetCurrent(context);
  CHECK(args[0]->IsObject());
  Local<Object> process = args[0].As<Object>();

  // process.title: on threads that do not own the process state the name
  // cannot be changed.
  CHECK(process
            ->SetAccessor(context, FIXED_ONE_BYTE_STRING(isolate, "title"),
                          ProcessTitleGetter,
                          env->owns_process_state() ? ProcessTitleSetter
                                                    : nullptr,
                          Local<Value>(), v8::DEFAULT, None,
                          SideEffectType::kHasNoSideEffect)
            .FromJust());

  Local<Value> argv;
  Local<Value> exec_argv;
  Local<Value> exec_path;
  if (!ToV8Value(context, env->argv()).ToLocal(&argv) ||
      process->Set(context, FIXED_ONE_BYTE_STRING(isolate, "argv"), argv)
          .IsNothing() ||
      !ToV8Value(context, env->exec_argv()).ToLocal(&exec_argv) ||
      process
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "execArgv"), exec_argv)
          .IsNothing()) {
    return;
  }

  if (process
          ->DefineOwnProperty(context, FIXED_ONE_BYTE_STRING(isolate, "pid"),
                              Integer::New(isolate, uv_os_getpid()), ReadOnly)
          .IsNothing()) {
    return;
  }

  CHECK(process
            ->SetAccessor(context, FIXED_ONE_BYTE_STRING(isolate, "ppid"),
                          GetParentProcessId)
            .FromJust());

  if (!ToV8Value(context, env->exec_path()).ToLocal(&exec_path) ||
      process
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "execPath"), exec_path)
          .IsNothing()) {
    return;
  }

  CHECK(process
            ->SetAccessor(context, FIXED_ONE_BYTE_STRING(isolate, "debugPort"),
                          DebugPortGetter,
                          env->owns_process_state() ? DebugPortSetter
                                                    : nullptr,
                          Local<Value>())
            .FromJust());
}

void RegisterProcessExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(process::RawDebug);
  registry->Register(GetParentProcessId);
  registry->Register(DebugPortSetter);
  registry->Register(DebugPortGetter);
  registry->Register(ProcessTitleSetter);
  registry->Register(ProcessTitleGetter);
}

}  // namespace vorn

VORN_BINDING_EXTERNAL_REFERENCE(process_object,
                                vorn::RegisterProcessExternalReferences)
