// Typed arrays and DataViews over ArrayBuffers and SharedArrayBuffers.
#include <js/ArrayBuffer.h>
#include <js/ArrayBufferMaybeShared.h>
#include <js/SharedArrayBuffer.h>
#include <js/experimental/TypedData.h>

#include <algorithm>
#include <cstring>

#include "api.h"

namespace v8 {

using internal::IsolateImpl;

namespace {

// A handle for a fresh object. The value goes through a rooted cell because
// making the handle may collect (stress mode) and move the object.
template <class T>
Local<T> NewObjectLocal(IsolateImpl* iso, JSObject* obj) {
  JS::RootedValue value(iso->cx(), JS::ObjectValue(*obj));
  return iso->NewLocal<T>(value.get());
}

// Views share the buffer slot of SpiderMonkey's ArrayBufferViewObject: it
// holds no object while a small typed array keeps its bytes inline.
constexpr size_t kViewBufferSlot = 0;

using MakeView = JSObject* (*)(JSContext* cx, JS::Handle<JSObject*> buffer,
                               size_t byte_offset, int64_t length);

JSObject* MakeDataView(JSContext* cx, JS::Handle<JSObject*> buffer,
                       size_t byte_offset, int64_t length) {
  return JS_NewDataView(cx, buffer, byte_offset, static_cast<size_t>(length));
}

// A view of `length` elements of `element_size` bytes from `byte_offset`.
// Ranges that do not fit are a programming error, as in V8.
template <class T>
Local<T> NewView(const char* api, Local<Object> buffer_handle, bool shared,
                 size_t byte_offset, size_t length, size_t element_size,
                 MakeView make) {
  JSContext* cx = internal::CurrentCxInRealm(api);
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JS::RootedObject buffer(cx, internal::ObjectOf(buffer_handle));
  size_t buffer_length = shared ? JS::GetSharedArrayBufferByteLength(buffer)
                                : JS::GetArrayBufferByteLength(buffer);
  if (byte_offset % element_size != 0) {
    internal::Fatal(api, "start offset must be a multiple of the element size");
  }
  if (length > TypedArray::kMaxLength || byte_offset > buffer_length ||
      length > (buffer_length - byte_offset) / element_size) {
    internal::Fatal(api, "the view does not fit in its buffer");
  }
  JSObject* view =
      make(cx, buffer, byte_offset, static_cast<int64_t>(length));
  if (view == nullptr) {
    // A detached buffer, for instance: SpiderMonkey threw a TypeError.
    iso->ReportFailure();
    return Local<T>();
  }
  return NewObjectLocal<T>(iso, view);
}

}  // namespace

// ---------------------------------------------------------------------------
// ArrayBufferView

namespace {
thread_local uint64_t large_buffers_made = 0;
}  // namespace

uint64_t ArrayBufferView::LargeBuffersMade() { return large_buffers_made; }

Local<ArrayBuffer> ArrayBufferView::Buffer() {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject view(cx, internal::ObjectOf(this));
  if (!HasBuffer() && ByteLength() > kMaxMovableContents) large_buffers_made++;
  JSAutoRealm ar(cx, view);
  bool shared;
  // Moves inline bytes out of the view into a new buffer, so that they no
  // longer travel with the view's cell.
  JSObject* buffer = JS_GetArrayBufferViewBuffer(cx, view, &shared);
  if (buffer == nullptr) {
    JS_ClearPendingException(cx);
    internal::Fatal("v8::ArrayBufferView::Buffer", "out of memory");
  }
  return NewObjectLocal<ArrayBuffer>(iso, buffer);
}

size_t ArrayBufferView::ByteOffset() {
  return JS_GetArrayBufferViewByteOffset(internal::ObjectOf(this));
}

size_t ArrayBufferView::ByteLength() {
  return JS_GetArrayBufferViewByteLength(internal::ObjectOf(this));
}

namespace {

// Runs `copy(bytes, count)` over the view's first `count` bytes where they
// are, count being at most `byte_length`; returns count.
template <typename Copy>
size_t WithViewBytes(JSObject* view, size_t byte_length, Copy copy) {
  size_t count = std::min(byte_length, JS_GetArrayBufferViewByteLength(view));
  if (count == 0) return 0;
  JS::AutoCheckCannotGC nogc;
  bool shared;
  copy(static_cast<uint8_t*>(const_cast<void*>(
           JS_GetArrayBufferViewData(view, &shared, nogc))),
       count);
  return count;
}

}  // namespace

size_t ArrayBufferView::CopyContents(void* dest, size_t byte_length) {
  return WithViewBytes(
      internal::ObjectOf(this), byte_length,
      [&](uint8_t* bytes, size_t n) { memcpy(dest, bytes, n); });
}

size_t ArrayBufferView::WriteContents(const void* source, size_t byte_length) {
  return WithViewBytes(
      internal::ObjectOf(this), byte_length,
      [&](uint8_t* bytes, size_t n) { memcpy(bytes, source, n); });
}

MemorySpan<uint8_t> ArrayBufferView::GetContents(MemorySpan<uint8_t> storage) {
  JSObject* view = internal::ObjectOf(this);
  const size_t length = JS_GetArrayBufferViewByteLength(view);
  if (length == 0) return {};
  {
    JS::AutoCheckCannotGC nogc;
    bool shared;
    uint8_t* data = static_cast<uint8_t*>(
        const_cast<void*>(JS_GetArrayBufferViewData(view, &shared, nogc)));
    // Bytes of a view without a buffer above the young generation's largest
    // buffer live in memory of their own, which no collection moves. A
    // buffer's own bytes may sit in its cell, so they are only read in
    // place when they are large.
    if (length > kMaxMovableContents) return {data, length};
    if (length <= storage.size()) {
      memcpy(storage.data(), data, length);
      return {storage.data(), length};
    }
  }
  uint8_t* data = static_cast<uint8_t*>(Buffer()->Data()) + ByteOffset();
  return {data, length};
}

bool ArrayBufferView::HasBuffer() const {
  return JS::GetReservedSlot(internal::ObjectOf(this), kViewBufferSlot)
      .isObject();
}

size_t TypedArray::Length() {
  return JS_GetTypedArrayLength(internal::ObjectOf(this));
}

// ---------------------------------------------------------------------------
// Typed array kinds

#define VORN_DEFINE_TYPED_ARRAY(Name, Element)                                \
  Local<Name##Array> Name##Array::New(Local<ArrayBuffer> array_buffer,         \
                                      size_t byte_offset, size_t length) {     \
    return NewView<Name##Array>("v8::" #Name "Array::New", array_buffer,       \
                                false, byte_offset, length, sizeof(Element),   \
                                JS_New##Name##ArrayWithBuffer);                \
  }                                                                            \
  Local<Name##Array> Name##Array::New(                                         \
      Local<SharedArrayBuffer> shared_array_buffer, size_t byte_offset,        \
      size_t length) {                                                         \
    return NewView<Name##Array>("v8::" #Name "Array::New",                     \
                                shared_array_buffer, true, byte_offset,        \
                                length, sizeof(Element),                       \
                                JS_New##Name##ArrayWithBuffer);                \
  }

VORN_DEFINE_TYPED_ARRAY(Uint8, uint8_t)
VORN_DEFINE_TYPED_ARRAY(Uint8Clamped, uint8_t)
VORN_DEFINE_TYPED_ARRAY(Int8, int8_t)
VORN_DEFINE_TYPED_ARRAY(Uint16, uint16_t)
VORN_DEFINE_TYPED_ARRAY(Int16, int16_t)
VORN_DEFINE_TYPED_ARRAY(Uint32, uint32_t)
VORN_DEFINE_TYPED_ARRAY(Int32, int32_t)
VORN_DEFINE_TYPED_ARRAY(Float32, float)
VORN_DEFINE_TYPED_ARRAY(Float64, double)
VORN_DEFINE_TYPED_ARRAY(BigInt64, int64_t)
VORN_DEFINE_TYPED_ARRAY(BigUint64, uint64_t)

#undef VORN_DEFINE_TYPED_ARRAY

Local<DataView> DataView::New(Local<ArrayBuffer> array_buffer,
                              size_t byte_offset, size_t length) {
  return NewView<DataView>("v8::DataView::New", array_buffer, false,
                           byte_offset, length, 1, MakeDataView);
}

Local<DataView> DataView::New(Local<SharedArrayBuffer> shared_array_buffer,
                              size_t byte_offset, size_t length) {
  return NewView<DataView>("v8::DataView::New", shared_array_buffer, true,
                           byte_offset, length, 1, MakeDataView);
}

}  // namespace v8
