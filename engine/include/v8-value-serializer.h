#ifndef INCLUDE_V8_VALUE_SERIALIZER_H_
#define INCLUDE_V8_VALUE_SERIALIZER_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"

namespace v8 {

class ArrayBuffer;
class Context;
class Isolate;
class Object;
class SharedArrayBuffer;
class String;
class Value;
class WasmModuleObject;

// Writes values in V8's structured-clone wire format (version 15).
class V8_EXPORT ValueSerializer {
 public:
  class V8_EXPORT Delegate {
   public:
    virtual ~Delegate() = default;

    // Must throw (Isolate::ThrowException) an error carrying `message`.
    virtual void ThrowDataCloneError(Local<String> message) = 0;
    // Called for host objects (objects with internal fields, or those
    // IsHostObject accepts); the default throws.
    virtual Maybe<bool> WriteHostObject(Isolate* isolate, Local<Object> object);
    // An id the receiving side turns back into the same shared memory; the
    // default throws.
    virtual Maybe<uint32_t> GetSharedArrayBufferId(
        Isolate* isolate, Local<SharedArrayBuffer> shared_array_buffer);
    virtual Maybe<uint32_t> GetWasmModuleTransferId(
        Isolate* isolate, Local<WasmModuleObject> module);
    // Buffer memory; the defaults are realloc and free.
    virtual void* ReallocateBufferMemory(void* old_buffer, size_t size,
                                         size_t* actual_size);
    virtual void FreeBufferMemory(void* buffer);
    // When true, IsHostObject decides which plain objects are host objects.
    virtual bool HasCustomHostObject(Isolate* isolate);
    virtual Maybe<bool> IsHostObject(Isolate* isolate, Local<Object> object);
  };

  explicit ValueSerializer(Isolate* isolate);
  ValueSerializer(Isolate* isolate, Delegate* delegate);
  ~ValueSerializer();

  void WriteHeader();
  V8_WARN_UNUSED_RESULT Maybe<bool> WriteValue(Local<Context> context,
                                               Local<Value> value);
  // The caller owns the buffer (free it with the delegate's
  // FreeBufferMemory, or free() without a delegate).
  V8_WARN_UNUSED_RESULT std::pair<uint8_t*, size_t> Release();
  // `array_buffer` is written as a reference to `transfer_id`.
  void TransferArrayBuffer(uint32_t transfer_id,
                           Local<ArrayBuffer> array_buffer);
  void SetTreatArrayBufferViewsAsHostObjects(bool mode);

  // For host objects.
  void WriteUint32(uint32_t value);
  void WriteUint64(uint64_t value);
  void WriteDouble(double value);
  void WriteRawBytes(const void* source, size_t length);

  ValueSerializer(const ValueSerializer&) = delete;
  void operator=(const ValueSerializer&) = delete;

 private:
  struct PrivateData;
  PrivateData* private_;
};

// Reads what ValueSerializer wrote. The data must outlive the deserializer.
class V8_EXPORT ValueDeserializer {
 public:
  class V8_EXPORT Delegate {
   public:
    virtual ~Delegate() = default;
    // The defaults throw.
    virtual MaybeLocal<Object> ReadHostObject(Isolate* isolate);
    virtual MaybeLocal<WasmModuleObject> GetWasmModuleFromId(
        Isolate* isolate, uint32_t transfer_id);
    virtual MaybeLocal<SharedArrayBuffer> GetSharedArrayBufferFromId(
        Isolate* isolate, uint32_t clone_id);
  };

  ValueDeserializer(Isolate* isolate, const uint8_t* data, size_t size);
  ValueDeserializer(Isolate* isolate, const uint8_t* data, size_t size,
                    Delegate* delegate);
  ~ValueDeserializer();

  // Throws and returns Nothing for a missing header or an unknown version.
  V8_WARN_UNUSED_RESULT Maybe<bool> ReadHeader(Local<Context> context);
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> ReadValue(Local<Context> context);

  void TransferArrayBuffer(uint32_t transfer_id,
                           Local<ArrayBuffer> array_buffer);
  void TransferSharedArrayBuffer(uint32_t id,
                                 Local<SharedArrayBuffer> shared_array_buffer);

  // Valid after ReadHeader.
  uint32_t GetWireFormatVersion() const;

  // For host objects.
  V8_WARN_UNUSED_RESULT bool ReadUint32(uint32_t* value);
  V8_WARN_UNUSED_RESULT bool ReadUint64(uint64_t* value);
  V8_WARN_UNUSED_RESULT bool ReadDouble(double* value);
  V8_WARN_UNUSED_RESULT bool ReadRawBytes(size_t length, const void** data);

  ValueDeserializer(const ValueDeserializer&) = delete;
  void operator=(const ValueDeserializer&) = delete;

 private:
  struct PrivateData;
  PrivateData* private_;
};

}  // namespace v8

#endif  // INCLUDE_V8_VALUE_SERIALIZER_H_
