// Binding "process_wrap": the Process handle, one child started on the
// environment's loop. "internal/child_process" validates every option before
// it reaches spawn(), so a malformed record here is our own bug.
#include <memory>
#include <string>
#include <vector>

#include "async_wrap-inl.h"
#include "child_spawn.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "memory_tracker-inl.h"
#include "stream_wrap.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

Local<String> Name(Isolate* isolate, const char* name) {
  return String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized)
      .ToLocalChecked();
}

// Owns the strings of one argv-style vector until uv_spawn has copied them.
class CStringVector {
 public:
  void Push(std::string s) { strings_.push_back(std::move(s)); }
  char** Get() {
    pointers_.clear();
    for (std::string& s : strings_) pointers_.push_back(&s[0]);
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

class ProcessWrap : public HandleWrap {
 public:
  static void Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ProcessWrap)
  SET_SELF_SIZE(ProcessWrap)

 protected:
  void OnClose() override { child_.OnHandleClosed(); }

 private:
  ProcessWrap(Environment* env, Local<Object> object)
      : HandleWrap(env, object, child_.handle(),
                   AsyncWrap::PROVIDER_PROCESSWRAP) {
    MarkAsUninitialized();
  }

  static void New(const FunctionCallbackInfo<Value>& args);
  static void Spawn(const FunctionCallbackInfo<Value>& args);
  static void Kill(const FunctionCallbackInfo<Value>& args);
  static void OnExit(SpawnedChild* child, int64_t exit_status,
                     int term_signal);
  static int ParseStdioOptions(Environment* env, Local<Object> js_options,
                               std::vector<uv_stdio_container_t>* stdio);

  SpawnedChild child_;
};

void ProcessWrap::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  new ProcessWrap(Environment::GetCurrent(args), args.This());
}

Local<Value> Get(Environment* env, Local<Object> obj, const char* key) {
  return obj->Get(env->context(), Name(env->isolate(), key)).ToLocalChecked();
}

// 0, or UV_EINVAL for a handle that only looks like a stream from script.
int ProcessWrap::ParseStdioOptions(Environment* env, Local<Object> js_options,
                                   std::vector<uv_stdio_container_t>* stdio) {
  Local<Context> context = env->context();
  Local<Value> list_value = Get(env, js_options, "stdio");
  CHECK(list_value->IsArray());
  Local<Array> list = list_value.As<Array>();
  uint32_t count = list->Length();
  stdio->assign(count, uv_stdio_container_t{});
  for (uint32_t i = 0; i < count; i++) {
    Local<Value> entry_value = list->Get(context, i).ToLocalChecked();
    CHECK(entry_value->IsObject());
    Local<Object> entry = entry_value.As<Object>();
    Local<Value> type = Get(env, entry, "type");
    uv_stdio_container_t& c = (*stdio)[i];
    auto stream_of = [&]() -> uv_stream_t* {
      Local<Value> handle = Get(env, entry, "handle");
      Local<FunctionTemplate> sw = env->libuv_stream_wrap_ctor_template();
      if (!handle->IsObject() || !sw->HasInstance(handle)) return nullptr;
      LibuvStreamWrap* wrap = Unwrap<LibuvStreamWrap>(handle.As<Object>());
      return wrap == nullptr ? nullptr : wrap->stream();
    };
    if (type->StrictEquals(Name(env->isolate(), "ignore"))) {
      c.flags = UV_IGNORE;
    } else if (type->StrictEquals(Name(env->isolate(), "pipe"))) {
      c.flags = static_cast<uv_stdio_flags>(UV_CREATE_PIPE | UV_READABLE_PIPE |
                                            UV_WRITABLE_PIPE);
      c.data.stream = stream_of();
      if (c.data.stream == nullptr) return UV_EINVAL;
    } else if (type->StrictEquals(Name(env->isolate(), "overlapped"))) {
      c.flags = static_cast<uv_stdio_flags>(UV_CREATE_PIPE | UV_READABLE_PIPE |
                                            UV_WRITABLE_PIPE |
                                            UV_OVERLAPPED_PIPE);
      c.data.stream = stream_of();
      if (c.data.stream == nullptr) return UV_EINVAL;
    } else if (type->StrictEquals(Name(env->isolate(), "wrap"))) {
      c.flags = UV_INHERIT_STREAM;
      c.data.stream = stream_of();
      if (c.data.stream == nullptr) return UV_EINVAL;
    } else {
      Local<Value> fd = Get(env, entry, "fd");
      CHECK(fd->IsNumber());
      c.flags = UV_INHERIT_FD;
      c.data.fd = fd->Int32Value(context).FromJust();
    }
  }
  return 0;
}

void ProcessWrap::Spawn(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  ProcessWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());

  Local<Object> js_options = args[0]->ToObject(context).ToLocalChecked();

  uv_process_options_t options{};

  Local<Value> uid = Get(env, js_options, "uid");
  if (!uid->IsUndefined() && !uid->IsNull()) {
    CHECK(uid->IsInt32());
    options.flags |= UV_PROCESS_SETUID;
    options.uid = static_cast<uv_uid_t>(uid.As<Int32>()->Value());
  }
  Local<Value> gid = Get(env, js_options, "gid");
  if (!gid->IsUndefined() && !gid->IsNull()) {
    CHECK(gid->IsInt32());
    options.flags |= UV_PROCESS_SETGID;
    options.gid = static_cast<uv_gid_t>(gid.As<Int32>()->Value());
  }

  Local<Value> file_value = Get(env, js_options, "file");
  CHECK(file_value->IsString());
  Utf8Value file(isolate, file_value);
  options.file = *file;

  auto copy_vector = [&](const char* key, CStringVector* out) {
    Local<Value> value = Get(env, js_options, key);
    if (!value->IsArray()) return false;
    Local<Array> list = value.As<Array>();
    uint32_t n = list->Length();
    for (uint32_t i = 0; i < n; i++) {
      Local<Value> element = list->Get(context, i).ToLocalChecked();
      Utf8Value s(isolate, element->ToString(context).ToLocalChecked());
      out->Push(std::string(*s, s.length()));
    }
    return true;
  };

  CStringVector argv;
  if (copy_vector("args", &argv)) options.args = argv.Get();

  Local<Value> cwd_value = Get(env, js_options, "cwd");
  std::string cwd;
  if (cwd_value->IsString()) {
    Utf8Value s(isolate, cwd_value);
    cwd.assign(*s, s.length());
    if (!cwd.empty()) options.cwd = cwd.c_str();
  }

  CStringVector envp;
  if (copy_vector("envPairs", &envp)) options.env = envp.Get();

  std::vector<uv_stdio_container_t> stdio;
  if (int err = ParseStdioOptions(env, js_options, &stdio)) {
    args.GetReturnValue().Set(err);
    return;
  }
  options.stdio = stdio.data();
  options.stdio_count = static_cast<int>(stdio.size());

  if (Get(env, js_options, "windowsHide")->IsTrue())
    options.flags |= UV_PROCESS_WINDOWS_HIDE;
  if (env->hide_console_windows())
    options.flags |= UV_PROCESS_WINDOWS_HIDE_CONSOLE;
  if (Get(env, js_options, "windowsVerbatimArguments")->IsTrue())
    options.flags |= UV_PROCESS_WINDOWS_VERBATIM_ARGUMENTS;
  if (Get(env, js_options, "detached")->IsTrue())
    options.flags |= UV_PROCESS_DETACHED;

  int err = wrap->child_.Spawn(env->event_loop(), options, OnExit);
  // Without a child there is no handle: closing the wrap then does nothing.
  if (err == 0) {
    wrap->MarkAsInitialized();
    CHECK_EQ(wrap->child_.handle()->data, wrap);
    wrap->object()
        ->Set(context, env->pid_string(),
              Integer::New(isolate, wrap->child_.pid()))
        .Check();
  }
  args.GetReturnValue().Set(err);
}

void ProcessWrap::Kill(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ProcessWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  int signal = args[0]->Int32Value(env->context()).FromJust();
  args.GetReturnValue().Set(wrap->child_.Kill(signal));
}

void ProcessWrap::OnExit(SpawnedChild* child, int64_t exit_status,
                         int term_signal) {
  ProcessWrap* wrap = ContainerOf(&ProcessWrap::child_, child);
  Environment* env = wrap->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  const char* name = term_signal > 0 ? signo_string(term_signal) : "";
  Local<Value> argv[] = {
      Number::New(env->isolate(), static_cast<double>(exit_status)),
      OneByteString(env->isolate(), name),
  };
  wrap->MakeCallback(env->onexit_string(), arraysize(argv), argv);
}

void ProcessWrap::Initialize(Local<Object> target, Local<Value> unused,
                             Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> constructor = NewFunctionTemplate(isolate, New);
  constructor->InstanceTemplate()->SetInternalFieldCount(
      ProcessWrap::kInternalFieldCount);
  constructor->Inherit(HandleWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, constructor, "spawn", Spawn);
  SetProtoMethod(isolate, constructor, "kill", Kill);
  SetConstructorFunction(context, target, "Process", constructor);
}

void ProcessWrap::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Spawn);
  registry->Register(Kill);
}

}  // namespace
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(process_wrap,
                                    vorn::ProcessWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(process_wrap,
                                vorn::ProcessWrap::RegisterExternalReferences)
