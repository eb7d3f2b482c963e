#ifndef INCLUDE_V8_WASM_H_
#define INCLUDE_V8_WASM_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "v8-local-handle.h"
#include "v8-memory-span.h"
#include "v8-object.h"

namespace v8 {

class ArrayBuffer;
class Isolate;
class Value;
class WasmStreaming;

namespace internal {
// The engine's compiled module, shareable between isolates and threads.
struct CompiledWasmModuleData;
}  // namespace internal

// A buffer with its owner.
struct OwnedBuffer {
  std::unique_ptr<const uint8_t[]> buffer;
  size_t size = 0;
  OwnedBuffer(std::unique_ptr<const uint8_t[]> buffer, size_t size)
      : buffer(std::move(buffer)), size(size) {}
  OwnedBuffer() = default;
};

// Compiled code of a wasm module, not bound to any isolate: a module object
// made from it in another isolate (on another thread) shares the code.
class V8_EXPORT CompiledWasmModule {
 public:
  // The engine cannot serialize compiled code: fails loudly.
  OwnedBuffer Serialize();
  // The engine keeps no copy of a module's bytes: fails loudly.
  MemorySpan<const uint8_t> GetWireBytesRef();
  const std::string& source_url() const { return source_url_; }

 private:
  friend class WasmModuleObject;
  friend class WasmStreaming;
  CompiledWasmModule(std::shared_ptr<internal::CompiledWasmModuleData> data,
                     const char* source_url, size_t url_length);

  std::shared_ptr<internal::CompiledWasmModuleData> data_;
  std::string source_url_;
};

class V8_EXPORT WasmMemoryObject : public Object {
 public:
  WasmMemoryObject() = delete;
  Local<ArrayBuffer> Buffer();
  V8_INLINE static WasmMemoryObject* Cast(Value* value) {
    return static_cast<WasmMemoryObject*>(value);
  }
};

class V8_EXPORT WasmModuleObject : public Object {
 public:
  WasmModuleObject() = delete;

  // A module object in the current context of `isolate` over `compiled`.
  static MaybeLocal<WasmModuleObject> FromCompiledModule(
      Isolate* isolate, const CompiledWasmModule& compiled_module);
  CompiledWasmModule GetCompiledModule();
  // Compiles synchronously in the current context; a CompileError is thrown
  // (and the result empty) for malformed bytes.
  static MaybeLocal<WasmModuleObject> Compile(
      Isolate* isolate, MemorySpan<const uint8_t> wire_bytes);

  V8_INLINE static WasmModuleObject* Cast(Value* value) {
    return static_cast<WasmModuleObject*>(value);
  }
};

// The embedder's side of WebAssembly.compileStreaming and
// instantiateStreaming: the streaming callback unpacks this from
// info.Data() and feeds the bytes of info[0], then finishes or aborts.
class V8_EXPORT WasmStreaming final {
 public:
  class WasmStreamingImpl;

  // Would be told of the compiled module so that the embedder can cache it.
  class Client {
   public:
    virtual ~Client() = default;
    virtual void OnModuleCompiled(CompiledWasmModule compiled_module) = 0;
  };

  explicit WasmStreaming(std::unique_ptr<WasmStreamingImpl> impl);
  ~WasmStreaming();

  void OnBytesReceived(const uint8_t* bytes, size_t size);
  void Finish(bool can_use_compiled_module = true);
  // Rejects the compilation's promise with `exception`. With none, V8
  // leaves the promise pending; the engine cannot, and rejects it with an
  // Error "WebAssembly streaming was aborted", as it does for a stream
  // dropped unfinished.
  void Abort(MaybeLocal<Value> exception);
  // The engine has no cache of compiled modules: always false (the bytes
  // are refused and the module is compiled from the wire bytes).
  bool SetCompiledModuleBytes(const uint8_t* bytes, size_t size);
  // The engine cannot report the compiled module: fails loudly.
  void SetClient(std::shared_ptr<Client> client);
  void SetUrl(const char* url, size_t length);

  static std::shared_ptr<WasmStreaming> Unpack(Isolate* isolate,
                                               Local<Value> value);

 private:
  std::unique_ptr<WasmStreamingImpl> impl_;
};

}  // namespace v8

#endif  // INCLUDE_V8_WASM_H_
