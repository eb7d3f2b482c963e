// Binding "js_stream": JSStream, a native stream whose input and output are
// script callbacks ("onwrite", "onshutdown", "onreadstart", "onreadstop",
// "isClosing"); the script feeds reads in with readBuffer and emitEOF.
#include "js_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "stream_base-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using errors::TryCatchScope;
using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

JSStream::JSStream(Environment* env, Local<Object> obj)
    : AsyncWrap(env, obj, AsyncWrap::PROVIDER_JSSTREAM),
      StreamBase(env) {
  MakeWeak();
  StreamBase::AttachToObject(obj);
}

int JSStream::CallScript(Local<String> name, int argc, Local<Value>* argv) {
  HandleScope scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  TryCatchScope try_catch(env());
  Local<Value> value;
  int value_int = UV_EPROTO;
  if (!MakeCallback(name, argc, argv).ToLocal(&value) ||
      !value->Int32Value(env()->context()).To(&value_int)) {
    value_int = UV_EPROTO;
    if (try_catch.HasCaught() && !try_catch.HasTerminated())
      errors::TriggerUncaughtException(env()->isolate(), try_catch);
  }
  return value_int;
}

bool JSStream::IsAlive() {
  return true;
}

bool JSStream::IsClosing() {
  HandleScope scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  TryCatchScope try_catch(env());
  Local<Value> value;
  if (!MakeCallback(env()->isclosing_string(), 0, nullptr).ToLocal(&value)) {
    if (try_catch.HasCaught() && !try_catch.HasTerminated())
      errors::TriggerUncaughtException(env()->isolate(), try_catch);
    return true;
  }
  return value->IsTrue();
}

int JSStream::ReadStart() {
  return CallScript(env()->onreadstart_string(), 0, nullptr);
}

int JSStream::ReadStop() {
  return CallScript(env()->onreadstop_string(), 0, nullptr);
}

int JSStream::DoShutdown(ShutdownWrap* req_wrap) {
  HandleScope scope(env()->isolate());
  Local<Value> argv[] = {req_wrap->object()};
  return CallScript(env()->onshutdown_string(), arraysize(argv), argv);
}

int JSStream::DoWrite(WriteWrap* w,
                      uv_buf_t* bufs,
                      size_t count,
                      uv_stream_t* send_handle) {
  CHECK_NULL(send_handle);

  HandleScope scope(env()->isolate());
  Context::Scope context_scope(env()->context());

  // The script gets copies: native memory may be gone before it looks.
  MaybeStackBuffer<Local<Value>, 16> bufs_arr(count);
  for (size_t i = 0; i < count; i++) {
    Local<Object> copy;
    if (!Buffer::Copy(env(), bufs[i].base, bufs[i].len).ToLocal(&copy))
      return UV_ENOBUFS;
    bufs_arr[i] = copy;
  }

  Local<Value> argv[] = {
      w->object(),
      Array::New(env()->isolate(), bufs_arr.out(), count),
  };
  return CallScript(env()->onwrite_string(), arraysize(argv), argv);
}

void JSStream::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  Environment* env = Environment::GetCurrent(args);
  // Weak: lives as long as its script object.
  new JSStream(env, args.This());
}

template <class Wrap>
void JSStream::Finish(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[1]->IsInt32());
  // The request comes from the script: any binding's object may stand there.
  Wrap* w;
  ASSIGN_OR_THROW_UNWRAP_ARG(&w, args[0], "a stream request");
  w->Complete(args[1].As<Int32>()->Value());
}

void JSStream::ReadBuffer(const FunctionCallbackInfo<Value>& args) {
  JSStream* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());

  ArrayBufferViewContents<char> buffer;
  buffer.ReadValue(args[0]);
  const char* data = buffer.data();
  size_t remaining = buffer.length();

  // Delivered in as many reads as the listener's buffers need. A read's
  // count reaches scripts as a 32-bit integer, so no read is longer.
  constexpr size_t kMaxReadLength = INT32_MAX;
  while (remaining != 0) {
    const size_t wanted = std::min(remaining, kMaxReadLength);
    uv_buf_t buf = wrap->EmitAlloc(wanted);
    // An empty buffer for a positive request would never make progress.
    CHECK_GT(buf.len, 0);
    size_t len = std::min(wanted, static_cast<size_t>(buf.len));
    memcpy(buf.base, data, len);
    data += len;
    remaining -= len;
    wrap->EmitRead(static_cast<ssize_t>(len), buf);
  }
}

void JSStream::EmitEOF(const FunctionCallbackInfo<Value>& args) {
  JSStream* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());

  wrap->EmitRead(UV_EOF);
}

void JSStream::Initialize(Local<Object> target,
                          Local<Value> unused,
                          Local<Context> context,
                          void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(
      StreamBase::kInternalFieldCount);
  t->Inherit(AsyncWrap::GetConstructorTemplate(env));

  SetProtoMethod(isolate, t, "finishWrite", Finish<WriteWrap>);
  SetProtoMethod(isolate, t, "finishShutdown", Finish<ShutdownWrap>);
  SetProtoMethod(isolate, t, "readBuffer", ReadBuffer);
  SetProtoMethod(isolate, t, "emitEOF", EmitEOF);

  StreamBase::AddMethods(env, t);
  SetConstructorFunction(context, target, "JSStream", t);
}

void JSStream::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Finish<WriteWrap>);
  registry->Register(Finish<ShutdownWrap>);
  registry->Register(ReadBuffer);
  registry->Register(EmitEOF);
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(js_stream, vorn::JSStream::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(js_stream,
                                vorn::JSStream::RegisterExternalReferences)
