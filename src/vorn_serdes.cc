// Binding "serdes": the engine's value serializer and deserializer, with
// every host-object decision delegated to methods of the script object.
#include <cstring>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {

using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::SharedArrayBuffer;
using v8::String;
using v8::Value;
using v8::ValueDeserializer;
using v8::ValueSerializer;

namespace serdes {

namespace {

// The script method `name` of `object`, or an empty handle when the object
// has none (the engine's default applies) or reading it threw.
MaybeLocal<Function> ScriptMethod(Environment* env, Local<Object> object,
                                  const char* name, bool* threw) {
  Local<Value> value;
  *threw = !object->Get(env->context(), OneByteString(env->isolate(), name))
                .ToLocal(&value);
  if (*threw || !value->IsFunction()) return {};
  return value.As<Function>();
}

void ThrowPlainError(Environment* env, const char* message) {
  env->isolate()->ThrowException(
      v8::Exception::Error(OneByteString(env->isolate(), message)));
}

class SerializerContext : public BaseObject, public ValueSerializer::Delegate {
 public:
  SerializerContext(Environment* env, Local<Object> wrap)
      : BaseObject(env, wrap), serializer_(env->isolate(), this) {
    MakeWeak();
  }

  void ThrowDataCloneError(Local<String> message) override {
    Local<Value> arg = message;
    bool threw;
    Local<Function> fn;
    if (!ScriptMethod(env(), object(), "_getDataCloneError", &threw)
             .ToLocal(&fn)) {
      // Without the script's error factory the message still reaches the
      // caller, as a plain error.
      if (!threw) env()->isolate()->ThrowException(v8::Exception::Error(message));
      return;
    }
    Local<Value> error;
    if (fn->Call(env()->context(), object(), 1, &arg).ToLocal(&error))
      env()->isolate()->ThrowException(error);
  }

  Maybe<bool> WriteHostObject(Isolate* isolate, Local<Object> input) override {
    bool threw;
    Local<Function> fn;
    if (!ScriptMethod(env(), object(), "_writeHostObject", &threw)
             .ToLocal(&fn)) {
      if (threw) return Nothing<bool>();
      return ValueSerializer::Delegate::WriteHostObject(isolate, input);
    }
    Local<Value> arg = input;
    Local<Value> ret;
    if (!fn->Call(env()->context(), object(), 1, &arg).ToLocal(&ret))
      return Nothing<bool>();
    return Just(true);
  }

  Maybe<uint32_t> GetSharedArrayBufferId(
      Isolate* isolate, Local<SharedArrayBuffer> buffer) override {
    bool threw;
    Local<Function> fn;
    if (!ScriptMethod(env(), object(), "_getSharedArrayBufferId", &threw)
             .ToLocal(&fn)) {
      if (threw) return Nothing<uint32_t>();
      return ValueSerializer::Delegate::GetSharedArrayBufferId(isolate,
                                                               buffer);
    }
    Local<Value> arg = buffer;
    Local<Value> id;
    if (!fn->Call(env()->context(), object(), 1, &arg).ToLocal(&id))
      return Nothing<uint32_t>();
    return id->Uint32Value(env()->context());
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(SerializerContext)
  SET_SELF_SIZE(SerializerContext)

  static void New(const FunctionCallbackInfo<Value>& args);
  static void WriteHeader(const FunctionCallbackInfo<Value>& args);
  static void WriteValue(const FunctionCallbackInfo<Value>& args);
  static void ReleaseBuffer(const FunctionCallbackInfo<Value>& args);
  static void TransferArrayBuffer(const FunctionCallbackInfo<Value>& args);
  static void WriteUint32(const FunctionCallbackInfo<Value>& args);
  static void WriteUint64(const FunctionCallbackInfo<Value>& args);
  static void WriteDouble(const FunctionCallbackInfo<Value>& args);
  static void WriteRawBytes(const FunctionCallbackInfo<Value>& args);
  static void SetTreatArrayBufferViewsAsHostObjects(
      const FunctionCallbackInfo<Value>& args);

 private:
  ValueSerializer serializer_;
};

class DeserializerContext : public BaseObject,
                            public ValueDeserializer::Delegate {
 public:
  DeserializerContext(Environment* env, Local<Object> wrap,
                      Local<Value> buffer)
      : BaseObject(env, wrap),
        data_(reinterpret_cast<const uint8_t*>(Buffer::Data(buffer))),
        length_(Buffer::Length(buffer)),
        deserializer_(env->isolate(), data_, length_, this) {
    // The bytes stay alive as long as this object.
    object()->Set(env->context(), OneByteString(env->isolate(), "buffer"),
                  buffer).Check();
    MakeWeak();
  }

  MaybeLocal<Object> ReadHostObject(Isolate* isolate) override {
    bool threw;
    Local<Function> fn;
    if (!ScriptMethod(env(), object(), "_readHostObject", &threw)
             .ToLocal(&fn)) {
      if (threw) return {};
      return ValueDeserializer::Delegate::ReadHostObject(isolate);
    }
    // The engine layer lets the delegate run script while it reads.
    Local<Value> ret;
    if (!fn->Call(env()->context(), object(), 0, nullptr).ToLocal(&ret))
      return {};
    if (!ret->IsObject()) {
      env()->isolate()->ThrowException(v8::Exception::TypeError(
          OneByteString(isolate, "readHostObject must return an object")));
      return {};
    }
    return ret.As<Object>();
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(DeserializerContext)
  SET_SELF_SIZE(DeserializerContext)

  static void New(const FunctionCallbackInfo<Value>& args);
  static void ReadHeader(const FunctionCallbackInfo<Value>& args);
  static void ReadValue(const FunctionCallbackInfo<Value>& args);
  static void TransferArrayBuffer(const FunctionCallbackInfo<Value>& args);
  static void GetWireFormatVersion(const FunctionCallbackInfo<Value>& args);
  static void ReadUint32(const FunctionCallbackInfo<Value>& args);
  static void ReadUint64(const FunctionCallbackInfo<Value>& args);
  static void ReadDouble(const FunctionCallbackInfo<Value>& args);
  static void ReadRawBytes(const FunctionCallbackInfo<Value>& args);

 private:
  const uint8_t* data_;
  const size_t length_;
  ValueDeserializer deserializer_;
};

void SerializerContext::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    return THROW_ERR_CONSTRUCT_CALL_REQUIRED(
        env, "Class constructor Serializer cannot be invoked without 'new'");
  }
  new SerializerContext(env, args.This());
}

void SerializerContext::WriteHeader(const FunctionCallbackInfo<Value>& args) {
  SerializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  ctx->serializer_.WriteHeader();
}

void SerializerContext::WriteValue(const FunctionCallbackInfo<Value>& args) {
  SerializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  Maybe<bool> ret = ctx->serializer_.WriteValue(
      ctx->env()->principal_realm()->context(), args[0]);
  if (ret.IsJust()) args.GetReturnValue().Set(ret.FromJust());
}

void SerializerContext::ReleaseBuffer(
    const FunctionCallbackInfo<Value>& args) {
  SerializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  // The serializer's own memory becomes the Buffer's.
  std::pair<uint8_t*, size_t> ret = ctx->serializer_.Release();
  Local<Object> buf;
  if (Buffer::New(ctx->env(), reinterpret_cast<char*>(ret.first), ret.second)
          .ToLocal(&buf)) {
    args.GetReturnValue().Set(buf);
  }
}

void SerializerContext::TransferArrayBuffer(
    const FunctionCallbackInfo<Value>& args) {
  SerializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  Maybe<uint32_t> id = args[0]->Uint32Value(ctx->env()->context());
  if (id.IsNothing()) return;
  if (!args[1]->IsArrayBuffer()) {
    return THROW_ERR_INVALID_ARG_TYPE(ctx->env(),
                                      "arrayBuffer must be an ArrayBuffer");
  }
  ctx->serializer_.TransferArrayBuffer(id.FromJust(),
                                       args[1].As<ArrayBuffer>());
}

void SerializerContext::WriteUint32(const FunctionCallbackInfo<Value>& args) {
  SerializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  Maybe<uint32_t> value = args[0]->Uint32Value(ctx->env()->context());
  if (value.IsNothing()) return;
  ctx->serializer_.WriteUint32(value.FromJust());
}

void SerializerContext::WriteUint64(const FunctionCallbackInfo<Value>& args) {
  SerializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  Maybe<uint32_t> hi = args[0]->Uint32Value(ctx->env()->context());
  Maybe<uint32_t> lo = args[1]->Uint32Value(ctx->env()->context());
  if (hi.IsNothing() || lo.IsNothing()) return;
  ctx->serializer_.WriteUint64(static_cast<uint64_t>(hi.FromJust()) << 32 |
                               lo.FromJust());
}

void SerializerContext::WriteDouble(const FunctionCallbackInfo<Value>& args) {
  SerializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  Maybe<double> value = args[0]->NumberValue(ctx->env()->context());
  if (value.IsNothing()) return;
  ctx->serializer_.WriteDouble(value.FromJust());
}

void SerializerContext::WriteRawBytes(
    const FunctionCallbackInfo<Value>& args) {
  SerializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  if (!args[0]->IsArrayBufferView()) {
    return THROW_ERR_INVALID_ARG_TYPE(
        ctx->env(), "source must be a TypedArray or a DataView");
  }
  ctx->serializer_.WriteRawBytes(Buffer::Data(args[0]),
                                 Buffer::Length(args[0]));
}

void SerializerContext::SetTreatArrayBufferViewsAsHostObjects(
    const FunctionCallbackInfo<Value>& args) {
  SerializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  ctx->serializer_.SetTreatArrayBufferViewsAsHostObjects(
      args[0]->BooleanValue(ctx->env()->isolate()));
}

void DeserializerContext::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    return THROW_ERR_CONSTRUCT_CALL_REQUIRED(
        env, "Class constructor Deserializer cannot be invoked without 'new'");
  }
  if (!args[0]->IsArrayBufferView()) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env, "buffer must be a TypedArray or a DataView");
  }
  new DeserializerContext(env, args.This(), args[0]);
}

void DeserializerContext::ReadHeader(const FunctionCallbackInfo<Value>& args) {
  DeserializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  Maybe<bool> ret = ctx->deserializer_.ReadHeader(
      ctx->env()->principal_realm()->context());
  if (ret.IsJust()) args.GetReturnValue().Set(ret.FromJust());
}

void DeserializerContext::ReadValue(const FunctionCallbackInfo<Value>& args) {
  DeserializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  Local<Value> ret;
  if (ctx->deserializer_.ReadValue(ctx->env()->principal_realm()->context())
          .ToLocal(&ret)) {
    args.GetReturnValue().Set(ret);
  }
}

void DeserializerContext::TransferArrayBuffer(
    const FunctionCallbackInfo<Value>& args) {
  DeserializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  Maybe<uint32_t> id = args[0]->Uint32Value(ctx->env()->context());
  if (id.IsNothing()) return;
  if (args[1]->IsArrayBuffer()) {
    ctx->deserializer_.TransferArrayBuffer(id.FromJust(),
                                           args[1].As<ArrayBuffer>());
    return;
  }
  if (args[1]->IsSharedArrayBuffer()) {
    ctx->deserializer_.TransferSharedArrayBuffer(
        id.FromJust(), args[1].As<SharedArrayBuffer>());
    return;
  }
  THROW_ERR_INVALID_ARG_TYPE(
      ctx->env(), "arrayBuffer must be an ArrayBuffer or SharedArrayBuffer");
}

void DeserializerContext::GetWireFormatVersion(
    const FunctionCallbackInfo<Value>& args) {
  DeserializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  args.GetReturnValue().Set(ctx->deserializer_.GetWireFormatVersion());
}

void DeserializerContext::ReadUint32(const FunctionCallbackInfo<Value>& args) {
  DeserializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  uint32_t value;
  if (!ctx->deserializer_.ReadUint32(&value))
    return ThrowPlainError(ctx->env(), "ReadUint32() failed");
  args.GetReturnValue().Set(value);
}

void DeserializerContext::ReadUint64(const FunctionCallbackInfo<Value>& args) {
  DeserializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  uint64_t value;
  if (!ctx->deserializer_.ReadUint64(&value))
    return ThrowPlainError(ctx->env(), "ReadUint64() failed");
  Isolate* isolate = ctx->env()->isolate();
  Local<Value> halves[] = {
      Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(value >> 32)),
      Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(value)),
  };
  args.GetReturnValue().Set(v8::Array::New(isolate, halves, 2));
}

void DeserializerContext::ReadDouble(const FunctionCallbackInfo<Value>& args) {
  DeserializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  double value;
  if (!ctx->deserializer_.ReadDouble(&value))
    return ThrowPlainError(ctx->env(), "ReadDouble() failed");
  args.GetReturnValue().Set(value);
}

void DeserializerContext::ReadRawBytes(
    const FunctionCallbackInfo<Value>& args) {
  DeserializerContext* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());
  Maybe<int64_t> length = args[0]->IntegerValue(ctx->env()->context());
  if (length.IsNothing()) return;
  const void* data;
  if (length.FromJust() < 0 ||
      !ctx->deserializer_.ReadRawBytes(static_cast<size_t>(length.FromJust()),
                                       &data)) {
    return ThrowPlainError(ctx->env(), "ReadRawBytes() failed");
  }
  const uint8_t* position = static_cast<const uint8_t*>(data);
  CHECK_GE(position, ctx->data_);
  CHECK_LE(position + length.FromJust(), ctx->data_ + ctx->length_);
  const uint32_t offset = static_cast<uint32_t>(position - ctx->data_);
  CHECK_EQ(ctx->data_ + offset, position);
  args.GetReturnValue().Set(offset);
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> ser =
      NewFunctionTemplate(isolate, SerializerContext::New);
  ser->InstanceTemplate()->SetInternalFieldCount(
      SerializerContext::kInternalFieldCount);
  ser->Inherit(BaseObject::GetConstructorTemplate(env));
  SetProtoMethod(isolate, ser, "writeHeader", SerializerContext::WriteHeader);
  SetProtoMethod(isolate, ser, "writeValue", SerializerContext::WriteValue);
  SetProtoMethod(isolate, ser, "releaseBuffer",
                 SerializerContext::ReleaseBuffer);
  SetProtoMethod(isolate, ser, "transferArrayBuffer",
                 SerializerContext::TransferArrayBuffer);
  SetProtoMethod(isolate, ser, "writeUint32", SerializerContext::WriteUint32);
  SetProtoMethod(isolate, ser, "writeUint64", SerializerContext::WriteUint64);
  SetProtoMethod(isolate, ser, "writeDouble", SerializerContext::WriteDouble);
  SetProtoMethod(isolate, ser, "writeRawBytes",
                 SerializerContext::WriteRawBytes);
  SetProtoMethod(isolate, ser, "_setTreatArrayBufferViewsAsHostObjects",
                 SerializerContext::SetTreatArrayBufferViewsAsHostObjects);
  ser->ReadOnlyPrototype();
  SetConstructorFunction(context, target, "Serializer", ser);

  Local<FunctionTemplate> des =
      NewFunctionTemplate(isolate, DeserializerContext::New);
  des->InstanceTemplate()->SetInternalFieldCount(
      DeserializerContext::kInternalFieldCount);
  des->Inherit(BaseObject::GetConstructorTemplate(env));
  des->SetLength(1);
  SetProtoMethod(isolate, des, "readHeader", DeserializerContext::ReadHeader);
  SetProtoMethod(isolate, des, "readValue", DeserializerContext::ReadValue);
  SetProtoMethod(isolate, des, "getWireFormatVersion",
                 DeserializerContext::GetWireFormatVersion);
  SetProtoMethod(isolate, des, "transferArrayBuffer",
                 DeserializerContext::TransferArrayBuffer);
  SetProtoMethod(isolate, des, "readUint32", DeserializerContext::ReadUint32);
  SetProtoMethod(isolate, des, "readUint64", DeserializerContext::ReadUint64);
  SetProtoMethod(isolate, des, "readDouble", DeserializerContext::ReadDouble);
  SetProtoMethod(isolate, des, "_readRawBytes",
                 DeserializerContext::ReadRawBytes);
  des->ReadOnlyPrototype();
  SetConstructorFunction(context, target, "Deserializer", des);
}

}  // namespace

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SerializerContext::New);
  registry->Register(SerializerContext::WriteHeader);
  registry->Register(SerializerContext::WriteValue);
  registry->Register(SerializerContext::ReleaseBuffer);
  registry->Register(SerializerContext::TransferArrayBuffer);
  registry->Register(SerializerContext::WriteUint32);
  registry->Register(SerializerContext::WriteUint64);
  registry->Register(SerializerContext::WriteDouble);
  registry->Register(SerializerContext::WriteRawBytes);
  registry->Register(SerializerContext::SetTreatArrayBufferViewsAsHostObjects);
  registry->Register(DeserializerContext::New);
  registry->Register(DeserializerContext::ReadHeader);
  registry->Register(DeserializerContext::ReadValue);
  registry->Register(DeserializerContext::GetWireFormatVersion);
  registry->Register(DeserializerContext::TransferArrayBuffer);
  registry->Register(DeserializerContext::ReadUint32);
  registry->Register(DeserializerContext::ReadUint64);
  registry->Register(DeserializerContext::ReadDouble);
  registry->Register(DeserializerContext::ReadRawBytes);
}

}  // namespace serdes
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(serdes, vorn::serdes::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(serdes,
                                vorn::serdes::RegisterExternalReferences)
