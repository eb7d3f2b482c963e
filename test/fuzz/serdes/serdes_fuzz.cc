// libFuzzer target over the engine's value deserializer, driven the way the
// message reader drives it: a delegate that answers host objects, shared
// buffers and compiled modules by id from small fixed lists, and two moved
// buffers announced by index. Random, truncated or crafted bytes must end
// in a value or a thrown error, never a crash or an out-of-bounds read.
//
// The first byte picks the mode: even bytes read a message as it arrives
// (header, value); odd ones also read raw host-object fields afterwards,
// as a transferable's FinalizeTransferRead does.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "libplatform/libplatform.h"
#include "v8.h"

namespace {

struct Engine {
  std::unique_ptr<v8::Platform> platform;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator;
  v8::Isolate* isolate = nullptr;
  v8::Global<v8::Context> context;
  std::vector<v8::Global<v8::Object>> host_objects;
  v8::Global<v8::SharedArrayBuffer> shared;
};

Engine* engine = nullptr;

class Delegate : public v8::ValueDeserializer::Delegate {
 public:
  v8::MaybeLocal<v8::Object> ReadHostObject(v8::Isolate* isolate) override {
    uint32_t id;
    if (!deserializer->ReadUint32(&id)) return {};
    if (id == 0xFFFFFFFF) {
      v8::Local<v8::Value> value;
      if (!deserializer->ReadValue(isolate->GetCurrentContext()).ToLocal(&value))
        return {};
      if (!value->IsObject()) return Throw(isolate);
      return value.As<v8::Object>();
    }
    if (id >= engine->host_objects.size()) return Throw(isolate);
    return engine->host_objects[id].Get(isolate);
  }

  v8::MaybeLocal<v8::SharedArrayBuffer> GetSharedArrayBufferFromId(
      v8::Isolate* isolate, uint32_t id) override {
    if (id != 0) {
      Throw(isolate);
      return {};
    }
    return engine->shared.Get(isolate);
  }

  v8::MaybeLocal<v8::WasmModuleObject> GetWasmModuleFromId(
      v8::Isolate* isolate, uint32_t id) override {
    Throw(isolate);
    return {};
  }

  v8::ValueDeserializer* deserializer = nullptr;

 private:
  v8::MaybeLocal<v8::Object> Throw(v8::Isolate* isolate) {
    isolate->ThrowException(v8::Exception::Error(
        v8::String::NewFromUtf8Literal(isolate, "bad id")));
    return {};
  }
};

void SetUp() {
  engine = new Engine();
  engine->platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(engine->platform.get());
  v8::V8::Initialize();
  engine->allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = engine->allocator.get();
  engine->isolate = v8::Isolate::New(params);
  engine->isolate->Enter();
  v8::HandleScope scope(engine->isolate);
  v8::Local<v8::Context> context = v8::Context::New(engine->isolate);
  engine->context.Reset(engine->isolate, context);
  context->Enter();
  for (int i = 0; i < 3; i++) {
    engine->host_objects.emplace_back(engine->isolate,
                                      v8::Object::New(engine->isolate));
  }
  engine->shared.Reset(engine->isolate,
                       v8::SharedArrayBuffer::New(engine->isolate, 16));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (engine == nullptr) SetUp();
  if (size == 0) return 0;
  v8::Isolate* isolate = engine->isolate;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = engine->context.Get(isolate);
  v8::TryCatch try_catch(isolate);

  const bool read_fields = data[0] & 1;
  Delegate delegate;
  v8::ValueDeserializer deserializer(isolate, data + 1, size - 1, &delegate);
  delegate.deserializer = &deserializer;
  for (uint32_t i = 0; i < 2; i++) {
    deserializer.TransferArrayBuffer(i, v8::ArrayBuffer::New(isolate, 8));
  }
  if (deserializer.ReadHeader(context).IsNothing()) return 0;
  v8::Local<v8::Value> value;
  if (!deserializer.ReadValue(context).ToLocal(&value)) return 0;
  if (read_fields) {
    uint32_t u32;
    uint64_t u64;
    double d;
    const void* bytes;
    if (deserializer.ReadUint32(&u32) && deserializer.ReadUint64(&u64) &&
        deserializer.ReadDouble(&d)) {
      (void)deserializer.ReadRawBytes(u32 % 64, &bytes);
    }
    (void)deserializer.ReadValue(context);
  }
  return 0;
}
