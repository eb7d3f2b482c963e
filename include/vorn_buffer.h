// The native interface for handing bytes to scripts as Buffers and for
// reading the bytes of any ArrayBufferView.
#ifndef VORN_BUFFER_H_
#define VORN_BUFFER_H_

#include "vorn.h"

namespace vorn {

namespace Buffer {

static constexpr size_t kMaxLength = v8::TypedArray::kMaxLength;

typedef void (*FreeCallback)(char* data, void* hint);

VORN_EXPORT bool HasInstance(v8::Local<v8::Value> val);
VORN_EXPORT bool HasInstance(v8::Local<v8::Object> val);
VORN_EXPORT char* Data(v8::Local<v8::Value> val);
VORN_EXPORT char* Data(v8::Local<v8::Object> val);
VORN_EXPORT size_t Length(v8::Local<v8::Value> val);
VORN_EXPORT size_t Length(v8::Local<v8::Object> val);

// A new Buffer of `length` bytes, not zero-filled.
VORN_EXPORT v8::MaybeLocal<v8::Object> New(v8::Isolate* isolate,
                                           size_t length);
// A new Buffer holding the string's bytes in the encoding.
VORN_EXPORT v8::MaybeLocal<v8::Object> New(v8::Isolate* isolate,
                                           v8::Local<v8::String> string,
                                           enum encoding enc = UTF8);
// A copy of `len` bytes at `data`.
VORN_EXPORT v8::MaybeLocal<v8::Object> Copy(v8::Isolate* isolate,
                                            const char* data,
                                            size_t len);
// Over caller memory: callback(data, hint) runs once, on the thread of the
// isolate's environment, when the memory is no longer used.
VORN_EXPORT v8::MaybeLocal<v8::Object> New(v8::Isolate* isolate,
                                           char* data,
                                           size_t length,
                                           FreeCallback callback,
                                           void* hint);
// Takes ownership of `data`, which must come from malloc().
VORN_EXPORT v8::MaybeLocal<v8::Object> New(v8::Isolate* isolate,
                                           char* data,
                                           size_t length);
// A Uint8Array with the Buffer prototype over a range of an ArrayBuffer.
VORN_EXPORT v8::MaybeLocal<v8::Uint8Array> New(
    v8::Isolate* isolate,
    v8::Local<v8::ArrayBuffer> ab,
    size_t byte_offset,
    size_t length);

}  // namespace Buffer

}  // namespace vorn

#endif  // VORN_BUFFER_H_
