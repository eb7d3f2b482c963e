// Binding "fs_event_wrap": the FSEvent handle over libuv's change
// notifications (inotify on this platform).

#include <cstring>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "memory_tracker-inl.h"
#include "string_bytes.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Context;
using v8::DontDelete;
using v8::DontEnum;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::Signature;
using v8::String;
using v8::Value;

namespace {

class FSEventWrap : public HandleWrap {
 public:
  static void Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static void New(const FunctionCallbackInfo<Value>& args);
  static void Start(const FunctionCallbackInfo<Value>& args);
  static void GetInitialized(const FunctionCallbackInfo<Value>& args);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(FSEventWrap)
  SET_SELF_SIZE(FSEventWrap)

 private:
  static const encoding kDefaultEncoding = UTF8;

  FSEventWrap(Environment* env, Local<Object> object);
  ~FSEventWrap() override = default;

  static void OnEvent(uv_fs_event_t* handle, const char* filename, int events,
                      int status);

  uv_fs_event_t handle_;
  enum encoding encoding_ = kDefaultEncoding;
};

FSEventWrap::FSEventWrap(Environment* env, Local<Object> object)
    : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&handle_),
                 AsyncWrap::PROVIDER_FSEVENTWRAP) {
  // Nothing to close until start has initialised the libuv handle.
  MarkAsUninitialized();
}

void FSEventWrap::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  Environment* env = Environment::GetCurrent(args);
  // Owned by its script object until closed.
  new FSEventWrap(env, args.This());
}

void FSEventWrap::GetInitialized(const FunctionCallbackInfo<Value>& args) {
  FSEventWrap* wrap = Unwrap<FSEventWrap>(args.This());
  // Once its close has completed the native side is gone: not started.
  args.GetReturnValue().Set(wrap != nullptr && !wrap->IsHandleClosing());
}

void FSEventWrap::Start(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  FSEventWrap* wrap = Unwrap<FSEventWrap>(args.This());
  CHECK_NOT_NULL(wrap);
  CHECK(wrap->IsHandleClosing());  // a second start is a script fault

  const int argc = args.Length();
  CHECK_GE(argc, 4);

  BufferValue path(env->isolate(), args[0]);
  CHECK_NOT_NULL(*path);

  unsigned int flags = 0;
  if (args[2]->IsTrue()) flags |= UV_FS_EVENT_RECURSIVE;

  wrap->encoding_ = ParseEncoding(env->isolate(), args[3], kDefaultEncoding);

  int err = uv_fs_event_init(env->event_loop(), &wrap->handle_);
  if (err != 0) {
    return args.GetReturnValue().Set(err);
  }

  err = uv_fs_event_start(&wrap->handle_, OnEvent, *path, flags);
  wrap->MarkAsInitialized();

  if (err != 0) {
    // Closed at once, without a close callback: initialized reads false.
    wrap->Close();
    return args.GetReturnValue().Set(err);
  }

  // A watcher that is not persistent must not keep the loop alive.
  if (!args[1]->IsTrue()) {
    uv_unref(reinterpret_cast<uv_handle_t*>(&wrap->handle_));
  }

  args.GetReturnValue().Set(err);
}

void FSEventWrap::OnEvent(uv_fs_event_t* handle, const char* filename,
                          int events, int status) {
  FSEventWrap* wrap = static_cast<FSEventWrap*>(handle->data);
  Environment* env = wrap->env();
  Isolate* isolate = env->isolate();

  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());

  CHECK_EQ(wrap->persistent().IsEmpty(), false);

  // Rename wins over change when libuv reports both.
  Local<String> event_string;
  if (status) {
    event_string = String::Empty(isolate);
  } else if (events & UV_RENAME) {
    event_string = FIXED_ONE_BYTE_STRING(isolate, "rename");
  } else if (events & UV_CHANGE) {
    event_string = FIXED_ONE_BYTE_STRING(isolate, "change");
  } else {
    UNREACHABLE("bad fs events flag");
  }

  Local<Value> argv[] = {
    Integer::New(isolate, status),
    event_string,
    v8::Null(isolate),
  };

  if (filename != nullptr) {
    Local<Value> error;
    MaybeLocal<Value> fn = StringBytes::Encode(
        isolate, filename, strlen(filename), wrap->encoding_, &error);
    if (fn.IsEmpty()) {
      // The name is still worth having: its raw bytes, flagged as invalid.
      argv[0] = Integer::New(isolate, UV_EINVAL);
      fn = StringBytes::Encode(isolate, filename, strlen(filename), BUFFER,
                               &error);
    }
    if (!fn.ToLocal(&argv[2])) return;
  }

  Local<Value> onchange;
  if (!wrap->object()
           ->Get(env->context(), env->onchange_string())
           .ToLocal(&onchange) ||
      !onchange->IsFunction()) {
    return;
  }
  wrap->MakeCallback(onchange.As<v8::Function>(), arraysize(argv), argv);
}

void FSEventWrap::Initialize(Local<Object> target, Local<Value> unused,
                             Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(
      FSEventWrap::kInternalFieldCount);
  t->Inherit(HandleWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, t, "start", Start);

  Local<FunctionTemplate> get_initialized_templ =
      NewFunctionTemplate(isolate, GetInitialized, Signature::New(isolate, t),
                          v8::ConstructorBehavior::kThrow,
                          v8::SideEffectType::kHasNoSideEffect);
  t->PrototypeTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "initialized"), get_initialized_templ,
      Local<FunctionTemplate>(),
      static_cast<PropertyAttribute>(ReadOnly | DontDelete | DontEnum));

  SetConstructorFunction(context, target, "FSEvent", t);
}

void FSEventWrap::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Start);
  registry->Register(GetInitialized);
}

}  // namespace

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(fs_event_wrap,
                                    vorn::FSEventWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(fs_event_wrap,
                                vorn::FSEventWrap::RegisterExternalReferences)
