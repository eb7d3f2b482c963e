// Binding "wasm_web_api": streaming WebAssembly compilation. The engine
// hands each WebAssembly.compileStreaming/instantiateStreaming to
// StartStreamingCompilation; the response is read by a script function
// (internal/wasm_web_api) that feeds a WasmStreamingObject.

#include <memory>

#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "realm.h"
#include "util-inl.h"
#include "v8-wasm.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {
namespace wasm_web_api {

using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::Value;
using v8::WasmStreaming;

class WasmStreamingObject final : public BaseObject {
 public:
  WasmStreamingObject(Environment* env, Local<Object> object)
      : BaseObject(env, object) {
    MakeWeak();
  }

  static Local<Function> Initialize(Environment* env);
  static MaybeLocal<Object> Create(Environment* env,
                                   std::shared_ptr<WasmStreaming> streaming);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackFieldWithSize("streaming", wasm_size_);
  }
  SET_MEMORY_INFO_NAME(WasmStreamingObject)
  SET_SELF_SIZE(WasmStreamingObject)

 private:
  static void New(const FunctionCallbackInfo<Value>& args);
  static void SetURL(const FunctionCallbackInfo<Value>& args);
  static void Push(const FunctionCallbackInfo<Value>& args);
  static void Finish(const FunctionCallbackInfo<Value>& args);
  static void Abort(const FunctionCallbackInfo<Value>& args);

  // The receiver's streaming object, or null when the receiver carries
  // none.
  static WasmStreamingObject* From(const FunctionCallbackInfo<Value>& args) {
    WasmStreamingObject* obj = Unwrap<WasmStreamingObject>(args.This());
    if (obj != nullptr) CHECK(obj->streaming_);
    return obj;
  }

  std::shared_ptr<WasmStreaming> streaming_;
  size_t wasm_size_ = 0;
};

Local<Function> WasmStreamingObject::Initialize(Environment* env) {
  Realm* realm = env->principal_realm();
  Local<Function> existing = realm->wasm_streaming_object_constructor();
  if (!existing.IsEmpty()) return existing;

  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->Inherit(BaseObject::GetConstructorTemplate(env));
  t->InstanceTemplate()->SetInternalFieldCount(
      WasmStreamingObject::kInternalFieldCount);
  SetProtoMethod(isolate, t, "setURL", SetURL);
  SetProtoMethod(isolate, t, "push", Push);
  SetProtoMethod(isolate, t, "finish", Finish);
  SetProtoMethod(isolate, t, "abort", Abort);

  Local<Function> ctor;
  if (t->GetFunction(env->context()).ToLocal(&ctor))
    realm->set_wasm_streaming_object_constructor(ctor);
  return ctor;
}

MaybeLocal<Object> WasmStreamingObject::Create(
    Environment* env, std::shared_ptr<WasmStreaming> streaming) {
  Local<Function> ctor = Initialize(env);
  Local<Object> obj;
  if (ctor.IsEmpty() ||
      !ctor->NewInstance(env->context(), 0, nullptr).ToLocal(&obj)) {
    return MaybeLocal<Object>();
  }
  CHECK(streaming);
  WasmStreamingObject* wrapper = Unwrap<WasmStreamingObject>(obj);
  CHECK_NOT_NULL(wrapper);
  wrapper->streaming_ = std::move(streaming);
  wrapper->wasm_size_ = 0;
  return obj;
}

void WasmStreamingObject::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  Environment* env = Environment::GetCurrent(args);
  new WasmStreamingObject(env, args.This());
}

void WasmStreamingObject::SetURL(const FunctionCallbackInfo<Value>& args) {
  WasmStreamingObject* obj = From(args);
  if (obj == nullptr) return;
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value url(obj->env()->isolate(), args[0]);
  obj->streaming_->SetUrl(url.out(), url.length());
}

void WasmStreamingObject::Push(const FunctionCallbackInfo<Value>& args) {
  WasmStreamingObject* obj = From(args);
  if (obj == nullptr) return;
  CHECK_EQ(args.Length(), 1);
  Local<Value> chunk = args[0];
  const uint8_t* bytes;
  size_t length;
  if (chunk->IsArrayBufferView()) {
    Local<ArrayBufferView> view = chunk.As<ArrayBufferView>();
    bytes = static_cast<const uint8_t*>(view->Buffer()->Data()) +
            view->ByteOffset();
    length = view->ByteLength();
  } else if (chunk->IsArrayBuffer()) {
    Local<ArrayBuffer> buffer = chunk.As<ArrayBuffer>();
    bytes = static_cast<const uint8_t*>(buffer->Data());
    length = buffer->ByteLength();
  } else {
    THROW_ERR_INVALID_ARG_TYPE(
        obj->env(), "chunk must be an ArrayBufferView or an ArrayBuffer");
    return;
  }
  obj->streaming_->OnBytesReceived(bytes, length);
  obj->wasm_size_ += length;
}

void WasmStreamingObject::Finish(const FunctionCallbackInfo<Value>& args) {
  WasmStreamingObject* obj = From(args);
  if (obj == nullptr) return;
  CHECK_EQ(args.Length(), 0);
  obj->streaming_->Finish();
}

void WasmStreamingObject::Abort(const FunctionCallbackInfo<Value>& args) {
  WasmStreamingObject* obj = From(args);
  if (obj == nullptr) return;
  CHECK_EQ(args.Length(), 1);
  obj->streaming_->Abort(args[0]);
}

void WasmStreamingObject::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(SetURL);
  registry->Register(Push);
  registry->Register(Finish);
  registry->Register(Abort);
}

void StartStreamingCompilation(const FunctionCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  Isolate* isolate = env->isolate();
  std::shared_ptr<WasmStreaming> streaming =
      WasmStreaming::Unpack(isolate, info.Data());
  Local<Object> state;
  if (!WasmStreamingObject::Create(env, streaming).ToLocal(&state)) return;

  CHECK_EQ(info.Length(), 1);
  Local<Function> impl =
      env->principal_realm()->wasm_streaming_compilation_impl();
  if (impl.IsEmpty()) {
    // Only an embedder that skipped pre-execution gets here.
    Local<Value> error = ERR_INVALID_ARG_VALUE(
        isolate, "WebAssembly streaming compilation is not available");
    streaming->Abort(error);
    return;
  }
  Local<Value> args[] = {state, info[0]};
  Local<Value> result;
  if (!impl->Call(env->context(), info.This(), 2, args).ToLocal(&result))
    return;
  CHECK(result->IsUndefined());
}

void SetImplementation(const FunctionCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  Realm* realm = env->principal_realm();
  // Anything but a function clears it.
  realm->set_wasm_streaming_compilation_impl(
      info.Length() > 0 && info[0]->IsFunction() ? info[0].As<Function>()
                                                 : Local<Function>());
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  SetMethod(context, target, "setImplementation", SetImplementation);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SetImplementation);
  registry->Register(StartStreamingCompilation);
  WasmStreamingObject::RegisterExternalReferences(registry);
}

}  // namespace wasm_web_api
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(wasm_web_api,
                                    vorn::wasm_web_api::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(wasm_web_api,
                                vorn::wasm_web_api::RegisterExternalReferences)
