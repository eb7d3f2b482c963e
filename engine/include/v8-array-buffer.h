#ifndef INCLUDE_V8_ARRAY_BUFFER_H_
#define INCLUDE_V8_ARRAY_BUFFER_H_

#include <cstddef>
#include <memory>

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-memory-span.h"
#include "v8-object.h"

namespace v8 {

class SharedArrayBuffer;

namespace internal {
struct BackingStoreState;
}  // namespace internal

enum class ArrayBufferCreationMode { kInternalized, kExternalized };
enum class BackingStoreInitializationMode { kZeroInitialized, kUninitialized };

// The memory behind an ArrayBuffer or SharedArrayBuffer. Its address never
// changes while anyone holds the store, and the memory stays valid until the
// last holder lets go, even if the buffer is detached or collected first.
// The memory is released (a deleter called, the allocator's Free...) on
// whatever thread drops the last reference, exactly once.
class V8_EXPORT BackingStore {
 public:
  ~BackingStore();

  void* Data() const { return data_; }
  size_t ByteLength() const { return byte_length_; }
  bool IsShared() const { return is_shared_; }
  // Whether the memory may be handed to another isolate by moving the store.
  bool IsResizableByUserJavaScript() const { return false; }

  void operator delete(void* ptr) { ::operator delete(ptr); }

  using DeleterCallback = void (*)(void* data, size_t length,
                                   void* deleter_data);
  static void EmptyDeleter(void* data, size_t length, void* deleter_data);

  // Only for stores made by ArrayBuffer::NewBackingStore(isolate, length):
  // moves the bytes to memory of the new size from the same allocator.
  static std::unique_ptr<BackingStore> Reallocate(
      Isolate* isolate, std::unique_ptr<BackingStore> backing_store,
      size_t byte_length);

  BackingStore(const BackingStore&) = delete;
  BackingStore& operator=(const BackingStore&) = delete;

 private:
  BackingStore(void* data, size_t byte_length, bool is_shared);

  void* data_;
  size_t byte_length_;
  bool is_shared_;
  // Who owns the memory and how it is released; engine-private.
  internal::BackingStoreState* state_ = nullptr;

  friend class internal::IsolateImpl;
  friend struct BackingStoreAccess;
};

class V8_EXPORT ArrayBuffer : public Object {
 public:
  // Memory for buffers made by the engine; embedders may supply their own.
  class V8_EXPORT Allocator {
   public:
    virtual ~Allocator() = default;
    virtual void* Allocate(size_t length) = 0;
    virtual void* AllocateUninitialized(size_t length) = 0;
    virtual void Free(void* data, size_t length) = 0;
    virtual void* Reallocate(void* data, size_t old_length, size_t new_length);
    // calloc/malloc/free; the caller owns the result.
    static Allocator* NewDefaultAllocator();
  };

  size_t ByteLength() const;
  // Zeroed memory from the isolate's allocator.
  static Local<ArrayBuffer> New(Isolate* isolate, size_t byte_length);
  static Local<ArrayBuffer> New(Isolate* isolate,
                                std::shared_ptr<BackingStore> backing_store);
  static std::unique_ptr<BackingStore> NewBackingStore(Isolate* isolate,
                                                       size_t byte_length);
  static std::unique_ptr<BackingStore> NewBackingStore(
      void* data, size_t byte_length, BackingStore::DeleterCallback deleter,
      void* deleter_data);

  bool IsDetachable() const;
  bool WasDetached() const;
  void Detach();
  // Throws (and returns Nothing) when a detach key is set and `key` is not it.
  V8_WARN_UNUSED_RESULT Maybe<bool> Detach(Local<Value> key);
  void SetDetachKey(Local<Value> key);
  // The same store for every call while someone holds it. For a buffer made
  // by a script the store keeps the buffer alive and its bytes in place.
  std::shared_ptr<BackingStore> GetBackingStore();
  // Stays valid while the buffer lives and is not detached.
  void* Data() const;

  V8_INLINE static ArrayBuffer* Cast(v8::Data* data) {
    return static_cast<ArrayBuffer*>(data);
  }

  static const int kInternalFieldCount = 2;
  static const int kEmbedderFieldCount = 2;
};

// A typed array or a DataView over a range of a buffer.
class V8_EXPORT ArrayBufferView : public Object {
 public:
  // The buffer under the view, made now if the engine kept the bytes inside
  // the view itself.
  Local<ArrayBuffer> Buffer();
  size_t ByteOffset();
  size_t ByteLength();
  // Copies up to `byte_length` bytes of the view; returns how many it copied.
  size_t CopyContents(void* dest, size_t byte_length);
  // The layer's own (V8 has no such call): copies up to `byte_length` bytes
  // of `source` into the view's bytes where they are, without making a
  // buffer; returns how many it copied.
  size_t WriteContents(const void* source, size_t byte_length);
  // The view's bytes: where they may move (kept inside a cell, or in the
  // young generation), copied into `storage`; otherwise where they are,
  // without making a buffer. Valid until script runs again; the storage
  // should hold kMaxMovableContents bytes, or a buffer is made after all.
  static constexpr size_t kMaxMovableContents = 1024;
  MemorySpan<uint8_t> GetContents(MemorySpan<uint8_t> storage);
  // The layer's own (V8 has no such call): how many buffers Buffer() made
  // on this thread for views above kMaxMovableContents bytes that had none.
  // Each such buffer is a copy of the view's bytes.
  static uint64_t LargeBuffersMade();
  // False while the bytes still live inside the view (no buffer made yet).
  bool HasBuffer() const;

  V8_INLINE static ArrayBufferView* Cast(v8::Data* data) {
    return static_cast<ArrayBufferView*>(data);
  }

  static const int kInternalFieldCount = 2;
  static const int kEmbedderFieldCount = 2;
};

// Memory that several isolates (threads) can see at once.
class V8_EXPORT SharedArrayBuffer : public Object {
 public:
  size_t ByteLength() const;
  static Local<SharedArrayBuffer> New(Isolate* isolate, size_t byte_length);
  // The store must come from a SharedArrayBuffer (of any isolate) or from
  // SharedArrayBuffer::NewBackingStore(isolate, length).
  static Local<SharedArrayBuffer> New(
      Isolate* isolate, std::shared_ptr<BackingStore> backing_store);
  static std::unique_ptr<BackingStore> NewBackingStore(Isolate* isolate,
                                                       size_t byte_length);
  // Shared memory the engine does not allocate itself cannot back a
  // SharedArrayBuffer here; this fails loudly.
  static std::unique_ptr<BackingStore> NewBackingStore(
      void* data, size_t byte_length, BackingStore::DeleterCallback deleter,
      void* deleter_data);
  std::shared_ptr<BackingStore> GetBackingStore();
  void* Data() const;

  V8_INLINE static SharedArrayBuffer* Cast(v8::Data* data) {
    return static_cast<SharedArrayBuffer*>(data);
  }

  static const int kInternalFieldCount = 2;
};

}  // namespace v8

#endif  // INCLUDE_V8_ARRAY_BUFFER_H_
