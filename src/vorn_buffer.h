// The Buffer interface for runtime code that already holds its Environment.
#ifndef SRC_VORN_BUFFER_H_
#define SRC_VORN_BUFFER_H_

#include "../include/vorn_buffer.h"
#include "util.h"

namespace vorn {

class Environment;

namespace Buffer {

v8::MaybeLocal<v8::Uint8Array> New(Environment* env,
                                   v8::Local<v8::ArrayBuffer> ab,
                                   size_t byte_offset,
                                   size_t length);
// Not zero-filled: the caller overwrites it.
v8::MaybeLocal<v8::Object> New(Environment* env, size_t size);
v8::MaybeLocal<v8::Object> Copy(Environment* env, const char* data, size_t len);
// Takes ownership of malloc'd `data`.
v8::MaybeLocal<v8::Object> New(Environment* env, char* data, size_t length);
v8::MaybeLocal<v8::Object> New(Environment* env,
                               char* data,
                               size_t length,
                               FreeCallback callback,
                               void* hint);

// UTF-8 bytes as TextDecoder gives them: malformed sequences replaced and,
// unless `keep_bom`, a leading byte-order mark dropped. Empty, with `*error`
// set to what to throw or reject with, when the text cannot be made.
v8::MaybeLocal<v8::Value> DecodeUtf8(v8::Isolate* isolate,
                                     const char* data,
                                     size_t length,
                                     bool keep_bom,
                                     v8::Local<v8::Value>* error);

// The contents of a MaybeStackBuffer: copied from inline storage, taken
// over from the heap.
template <typename T>
v8::MaybeLocal<v8::Object> New(Environment* env, MaybeStackBuffer<T>* buf) {
  v8::MaybeLocal<v8::Object> ret;
  char* src = reinterpret_cast<char*>(buf->out());
  const size_t len_in_bytes = buf->length() * sizeof(buf->out()[0]);
  if (buf->IsInvalidated()) return ret;
  if (buf->IsAllocated()) {
    // The owning form frees the memory itself when it fails.
    ret = New(env, src, len_in_bytes);
    buf->Release();
  } else {
    ret = Copy(env, src, len_in_bytes);
  }
  return ret;
}

}  // namespace Buffer

}  // namespace vorn

#endif  // SRC_VORN_BUFFER_H_
