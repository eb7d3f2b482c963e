// The stream protocol's bodies: listeners, requests, and StreamBase's script
// methods with the one write path every native stream shares.
#include "stream_base.h"

#include <climits>
#include <cstring>
#include <memory>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "stream_base-inl.h"
#include "string_bytes.h"
#include "util-inl.h"
#include "vorn.h"
#include "vorn_buffer.h"
#include "vorn_allocator.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::ConstructorBehavior;
using v8::Context;
using v8::DontDelete;
using v8::DontEnum;
using v8::External;
using v8::Function;
using v8::FunctionCallback;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::MemorySpan;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::SideEffectType;
using v8::Signature;
using v8::String;
using v8::True;
using v8::Value;

namespace {

// Strings up to this many bytes are encoded on the stack and tried at once.
constexpr size_t kStackStringSize = 16384;
// Buffers up to this size are tried from a copy even when they have an
// ArrayBuffer: its bytes may lie inside its cell, and copying is cheaper
// than pinning them.
constexpr size_t kCopiedWriteInline = 256;
static_assert(kCopiedWriteInline <= v8::ArrayBufferView::kMaxMovableContents,
              "small writes are copied by GetContents");
// Longer UTF-8 strings are measured exactly; the bound would waste memory.
constexpr int kExactUtf8Length = 65535;

// The bytes `string` needs in `enc`: exact for long UTF-8, else the bound.
v8::Maybe<size_t> StorageNeed(Isolate* isolate, Local<String> string,
                              enum encoding enc) {
  const size_t length = static_cast<size_t>(string->Length());
  // The string is one already: the bounds of the common encodings need no
  // conversion or handle scope.
  switch (enc) {
    case UTF8:
      if (length > kExactUtf8Length)
        return StringBytes::Size(isolate, string, enc);
      return v8::Just(3 * length);
    case ASCII:
    case LATIN1:
      return v8::Just(length);
    case UCS2:
      return v8::Just(2 * length);
    default:
      return StringBytes::StorageSize(isolate, string, enc);
  }
}

// The handle a write sends along an IPC pipe, stored as the request's
// "handle" so it outlives the write: 0, UV_EINVAL when the object carries
// no handle, or -1 when the store failed.
int AttachSendHandle(Environment* env, Local<Object> req_wrap_obj,
                     Local<Object> send_handle_obj, uv_stream_t** send_handle) {
  HandleWrap* wrap =
      BaseObject::FromJSObjectChecked<HandleWrap>(send_handle_obj);
  if (wrap == nullptr) return UV_EINVAL;
  *send_handle = reinterpret_cast<uv_stream_t*>(wrap->GetHandle());
  if (req_wrap_obj
          ->Set(env->context(), FIXED_ONE_BYTE_STRING(env->isolate(), "handle"),
                send_handle_obj)
          .IsNothing()) {
    return -1;
  }
  return 0;
}

// Stores the stream's failure text as the request's "error" and clears it.
bool StoreStreamError(Environment* env, StreamResource* stream,
                      Local<Object> req_wrap_obj) {
  const char* msg = stream->Error();
  if (msg == nullptr) return true;
  bool stored = !req_wrap_obj.IsEmpty() &&
                req_wrap_obj
                    ->Set(env->context(),
                          FIXED_ONE_BYTE_STRING(env->isolate(), "error"),
                          OneByteString(env->isolate(), msg))
                    .IsJust();
  stream->ClearError();
  return stored;
}

// The "onread" slot: a function, stored in the stream object's field.
// No signature guards these, so the receiver may be any binding's object:
// only a stream's (or one whose native part is not attached yet) has the
// field.
bool HasOnreadField(Local<Object> holder) {
  BaseObject* base = BaseObject::FromJSObject(holder);
  if (base != nullptr) return dynamic_cast<StreamBase*>(base) != nullptr;
  return holder->InternalFieldCount() > StreamBase::kOnReadFunctionField;
}

void OnreadGetter(const FunctionCallbackInfo<Value>& args) {
  Local<Object> holder = args.This();
  if (!HasOnreadField(holder)) return;
  args.GetReturnValue().Set(
      holder->GetInternalField(StreamBase::kOnReadFunctionField));
}

void OnreadSetter(const FunctionCallbackInfo<Value>& args) {
  Local<Object> holder = args.This();
  Local<Value> value = args[0];
  CHECK(value->IsFunction());
  if (!HasOnreadField(holder)) {
    return THROW_ERR_INVALID_THIS(args.GetIsolate(), "Illegal invocation");
  }
  holder->SetInternalField(StreamBase::kOnReadFunctionField, value);
}

}  // namespace

// StreamListener

StreamListener::~StreamListener() {
  if (stream_ != nullptr) stream_->RemoveStreamListener(this);
}

void StreamListener::PassReadErrorToPreviousListener(ssize_t nread) {
  CHECK_NOT_NULL(previous_listener_);
  previous_listener_->OnStreamRead(nread, uv_buf_init(nullptr, 0));
}

void StreamListener::OnStreamAfterShutdown(ShutdownWrap* w, int status) {
  CHECK_NOT_NULL(previous_listener_);
  previous_listener_->OnStreamAfterShutdown(w, status);
}

void StreamListener::OnStreamAfterWrite(WriteWrap* w, int status) {
  CHECK_NOT_NULL(previous_listener_);
  previous_listener_->OnStreamAfterWrite(w, status);
}

// StreamResource

StreamResource::~StreamResource() {
  // A listener may change the chain from OnStreamDestroy, so re-read it.
  while (listener_ != nullptr) {
    StreamListener* listener = listener_;
    listener->OnStreamDestroy();
    if (listener == listener_) RemoveStreamListener(listener_);
  }
}

int StreamResource::DoTryWrite(uv_buf_t** bufs, size_t* count) {
  return 0;
}

const char* StreamResource::Error() const { return nullptr; }

void StreamResource::ClearError() {}

// Requests

void WriteWrap::SetBackingStore(std::unique_ptr<BackingStore> bs) {
  CHECK(!backing_store_);
  backing_store_ = std::move(bs);
}

void WriteWrap::OnDone(int status) {
  stream()->EmitAfterWrite(this, status);
  Dispose();
}

void ShutdownWrap::OnDone(int status) {
  stream()->EmitAfterShutdown(this, status);
  Dispose();
}

// Standard listeners

namespace {

// One block per thread that streams reading at once read into. A read well
// below its size is copied out into memory of its own length, which costs
// less than allocating a fresh block for every read and shrinking it after.
constexpr size_t kReadBlockSize = kStreamReadBlockSize;
constexpr size_t kCopiedReadLimit = 16 * 1024;
constexpr uint32_t kBufferProbeReads = 64;

struct ReadBlock {
  std::unique_ptr<char[]> data;
  bool lent = false;
};
thread_local ReadBlock read_block;

bool IsReadBlock(const uv_buf_t& buf) {
  return buf.base != nullptr && buf.base == read_block.data.get();
}

}  // namespace

char* StreamReadBlock() {
  if (!read_block.data) read_block.data.reset(new char[kReadBlockSize]);
  return read_block.data.get();
}

uv_buf_t EmitToJSStreamListener::OnStreamAlloc(size_t suggested_size) {
  CHECK_NOT_NULL(stream_);
  StreamBase* stream = static_cast<StreamBase*>(stream_);
  if (!reads_large_ && !read_block.lent && stream->ReadsAtOnce()) {
    read_block.lent = true;
    return uv_buf_init(StreamReadBlock(), kReadBlockSize);
  }
  return stream->stream_env()->allocate_managed_buffer(suggested_size);
}

void EmitToJSStreamListener::OnStreamRead(ssize_t nread, const uv_buf_t& buf_) {
  CHECK_NOT_NULL(stream_);
  StreamBase* stream = static_cast<StreamBase*>(stream_);
  Environment* env = stream->stream_env();
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());
  // From here the read memory belongs to this call.
  std::unique_ptr<BackingStore> bs;
  const bool in_block = IsReadBlock(buf_);
  if (in_block) {
    read_block.lent = false;
  } else {
    bs = env->release_managed_buffer(buf_);
  }

  if (nread <= 0) {
    if (nread < 0) stream->CallJSOnreadMethod(nread, Local<ArrayBuffer>());
    return;
  }

  const size_t length = static_cast<size_t>(nread);
  const bool large = length > kCopiedReadLimit;
  reads_large_ = large && !stream->reads_into_block();
  if (in_block) {
    CHECK_LE(length, kReadBlockSize);
    // The script copies the bytes out before anything reads again, into a
    // typed array that gets an ArrayBuffer only when someone asks for it:
    // such chunks die young, while an ArrayBuffer is only ever freed by a
    // full collection.
    if (stream->reads_into_block()) {
      if (!large || !chunks_get_buffers_ ||
          ++reads_since_probe_ == kBufferProbeReads) {
        reads_since_probe_ = 0;
        const uint64_t buffers_made = ArrayBufferView::LargeBuffersMade();
        stream->CallJSOnreadMethod(nread, Local<ArrayBuffer>());
        // A piped chunk is written (or hashed, ...) within the call.
        if (large) {
          chunks_get_buffers_ =
              ArrayBufferView::LargeBuffersMade() != buffers_made;
        }
        return;
      }
    }
    {
      NoZeroFillScope no_zero_fill_scope(env);
      bs = ArrayBuffer::NewBackingStore(isolate, length);
    }
    memcpy(bs->Data(), buf_.base, length);
  } else {
    CHECK_NOT_NULL(bs);
    CHECK_LE(length, bs->ByteLength());
    // A full read keeps its memory as it is.
    if (length != bs->ByteLength())
      bs = BackingStore::Reallocate(isolate, std::move(bs), nread);
  }
  stream->CallJSOnreadMethod(nread, ArrayBuffer::New(isolate, std::move(bs)));
}

uv_buf_t CustomBufferJSListener::OnStreamAlloc(size_t suggested_size) {
  return buffer_;
}

void CustomBufferJSListener::OnStreamRead(ssize_t nread, const uv_buf_t& buf) {
  CHECK_NOT_NULL(stream_);
  StreamBase* stream = static_cast<StreamBase*>(stream_);
  Environment* env = stream->stream_env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  // An end without a buffer: there are no bytes to point at.
  if (nread == UV_EOF && buf.base == nullptr) {
    stream->CallJSOnreadMethod(nread, Local<ArrayBuffer>());
    return;
  }

  CHECK_EQ(buf.base, buffer_.base);

  MaybeLocal<Value> ret =
      stream->CallJSOnreadMethod(nread, Local<ArrayBuffer>(), 0);
  Local<Value> next_buf_v;
  if (ret.ToLocal(&next_buf_v) && !next_buf_v->IsUndefined()) {
    CHECK(next_buf_v->IsArrayBufferView());
    buffer_.base = Buffer::Data(next_buf_v);
    buffer_.len = Buffer::Length(next_buf_v);
  }
}

void ReportWritesToJSStreamListener::OnStreamAfterReqFinished(
    StreamReq* req_wrap, int status) {
  StreamBase* stream = req_wrap->stream();
  Environment* env = stream->stream_env();
  if (env->is_stopping()) return;
  AsyncWrap* async_wrap = req_wrap->GetAsyncWrap();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  CHECK(!async_wrap->persistent().IsEmpty());
  Local<Object> req_wrap_obj = async_wrap->object();

  Local<Value> argv[] = {Integer::New(env->isolate(), status),
                         stream->GetObject(),
                         v8::Undefined(env->isolate())};

  const char* msg = stream->Error();
  if (msg != nullptr) {
    argv[2] = OneByteString(env->isolate(), msg);
    stream->ClearError();
  }

  Local<String> oncomplete = env->oncomplete_string();
  if (req_wrap_obj->Has(env->context(), oncomplete).FromMaybe(false))
    async_wrap->MakeCallback(oncomplete, arraysize(argv), argv);
}

void ReportWritesToJSStreamListener::OnStreamAfterWrite(WriteWrap* req_wrap,
                                                        int status) {
  OnStreamAfterReqFinished(req_wrap, status);
}

void ReportWritesToJSStreamListener::OnStreamAfterShutdown(
    ShutdownWrap* req_wrap, int status) {
  OnStreamAfterReqFinished(req_wrap, status);
}

// StreamBase

bool StreamBase::IsIPCPipe() { return false; }

int StreamBase::GetFD() { return -1; }

Local<Object> StreamBase::GetObject() { return GetAsyncWrap()->object(); }

ShutdownWrap* StreamBase::CreateShutdownWrap(Local<Object> object) {
  auto* wrap = new SimpleShutdownWrap<AsyncWrap>(this, object);
  return wrap;
}

WriteWrap* StreamBase::CreateWriteWrap(Local<Object> object) {
  auto* wrap = new SimpleWriteWrap<AsyncWrap>(this, object);
  return wrap;
}

MaybeLocal<Value> StreamBase::CallJSOnreadMethod(ssize_t nread,
                                                 Local<ArrayBuffer> ab,
                                                 size_t offset) {
  Environment* env = env_;
  env->stream_base_state()[kReadBytesOrError] = static_cast<int32_t>(nread);
  env->stream_base_state()[kArrayBufferOffset] = static_cast<int32_t>(offset);

  Local<Value> argv[] = {ab.IsEmpty() ? v8::Undefined(env->isolate()).As<Value>()
                                      : ab.As<Value>()};

  AsyncWrap* wrap = GetAsyncWrap();
  CHECK_NOT_NULL(wrap);
  Local<Value> onread =
      wrap->object()->GetInternalField(StreamBase::kOnReadFunctionField);
  CHECK(onread->IsFunction());
  return wrap->MakeCallback(onread.As<Function>(), arraysize(argv), argv);
}

int StreamBase::Shutdown(Local<Object> req_wrap_obj) {
  Environment* env = env_;
  HandleScope handle_scope(env->isolate());

  if (req_wrap_obj.IsEmpty()) {
    if (!env->shutdown_wrap_template()
             ->NewInstance(env->context())
             .ToLocal(&req_wrap_obj)) {
      return UV_EBUSY;
    }
    StreamReq::ResetObject(req_wrap_obj);
  }

  BaseObjectPtr<AsyncWrap> req_wrap_ptr;
  ShutdownWrap* req_wrap;
  {
    AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(
        env, GetAsyncWrap()->get_async_id());
    req_wrap = CreateShutdownWrap(req_wrap_obj);
    if (req_wrap != nullptr) req_wrap_ptr.reset(req_wrap->GetAsyncWrap());
  }
  int err = DoShutdown(req_wrap);

  // Also for 1: nothing completes the request later.
  if (err != 0 && req_wrap != nullptr) req_wrap->Dispose();

  // A request the stream accepted lives on whatever is answered here.
  if (!StoreStreamError(env, this, req_wrap_obj)) return UV_EBUSY;
  return err;
}

StreamWriteResult StreamBase::Write(uv_buf_t* bufs, size_t count,
                                    uv_stream_t* send_handle,
                                    Local<Object> req_wrap_obj,
                                    bool skip_try_write) {
  Environment* env = env_;
  int err;

  size_t total_bytes = 0;
  for (size_t i = 0; i < count; ++i) total_bytes += bufs[i].len;
  bytes_written_ += total_bytes;

  if (send_handle == nullptr && !skip_try_write) {
    err = DoTryWrite(&bufs, &count);
    if (err != 0 || count == 0) {
      return StreamWriteResult{false, err, nullptr, total_bytes, {}};
    }
  }

  HandleScope handle_scope(env->isolate());

  if (req_wrap_obj.IsEmpty()) {
    if (!env->write_wrap_template()
             ->NewInstance(env->context())
             .ToLocal(&req_wrap_obj)) {
      return StreamWriteResult{false, UV_EBUSY, nullptr, 0, {}};
    }
    StreamReq::ResetObject(req_wrap_obj);
  }

  AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(
      env, GetAsyncWrap()->get_async_id());
  WriteWrap* req_wrap = CreateWriteWrap(req_wrap_obj);
  BaseObjectPtr<AsyncWrap> req_wrap_ptr(req_wrap->GetAsyncWrap());

  err = DoWrite(req_wrap, bufs, count, send_handle);
  bool async = err == 0;

  if (!async) {
    req_wrap->Dispose();
    req_wrap = nullptr;
  }

  // A request in flight stays in the result, so its caller still hands it
  // the memory it writes from.
  if (!StoreStreamError(env, this, req_wrap_obj)) {
    return StreamWriteResult{async, UV_EBUSY, req_wrap, 0,
                             std::move(req_wrap_ptr)};
  }

  return StreamWriteResult{async, err, req_wrap, total_bytes,
                           std::move(req_wrap_ptr)};
}

template <int (StreamBase::*Method)(const FunctionCallbackInfo<Value>& args)>
void StreamBase::JSMethod(const FunctionCallbackInfo<Value>& args) {
  StreamBase* wrap = StreamBase::FromObject(args.Holder().As<Object>());
  if (wrap == nullptr) return;

  if (!wrap->IsAlive()) return args.GetReturnValue().Set(UV_EINVAL);

  AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(
      wrap->env_, wrap->GetAsyncWrap()->get_async_id());
  args.GetReturnValue().Set((wrap->*Method)(args));
}

int StreamBase::ReadStartJS(const FunctionCallbackInfo<Value>& args) {
  return ReadStart();
}

int StreamBase::ReadStopJS(const FunctionCallbackInfo<Value>& args) {
  return ReadStop();
}

namespace {

// A request must be an object the stream binding made (ShutdownWrap or
// WriteWrap): any other lacks the fields that hold the native request, and
// a native object of another kind would have its own overwritten.
bool IsStreamRequest(Local<FunctionTemplate> request_template,
                     Local<Value> value) {
  return !request_template.IsEmpty() && request_template->HasInstance(value);
}

int ThrowNotARequest(Environment* env, const char* kind) {
  THROW_ERR_INVALID_ARG_TYPE(
      env, "The \"req\" argument must be an instance of %s", kind);
  return UV_EINVAL;
}

}  // namespace

int StreamBase::Shutdown(const FunctionCallbackInfo<Value>& args) {
  if (!IsStreamRequest(env_->shutdown_wrap_constructor_template(), args[0])) {
    return ThrowNotARequest(env_, "ShutdownWrap");
  }
  Local<Object> req_wrap_obj = args[0].As<Object>();
  return Shutdown(req_wrap_obj);
}

int StreamBase::UseUserBuffer(const FunctionCallbackInfo<Value>& args) {
  CHECK(Buffer::HasInstance(args[0]));
  uv_buf_t buf = uv_buf_init(Buffer::Data(args[0]),
                             static_cast<unsigned int>(Buffer::Length(args[0])));
  // Owned by the chain: it deletes itself when the stream goes.
  PushStreamListener(new CustomBufferJSListener(buf));
  return 0;
}

int StreamBase::UseReadBlock(const FunctionCallbackInfo<Value>& args) {
  reads_into_block_ = true;
  return 0;
}

int StreamBase::Writev(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();

  if (!IsStreamRequest(env->write_wrap_constructor_template(), args[0])) {
    return ThrowNotARequest(env, "WriteWrap");
  }
  CHECK(args[1]->IsArray());

  Local<Object> req_wrap_obj = args[0].As<Object>();
  Local<Array> chunks = args[1].As<Array>();
  bool all_buffers = args[2]->IsTrue();

  size_t count;
  if (all_buffers)
    count = chunks->Length();
  else
    count = chunks->Length() >> 1;

  MaybeStackBuffer<uv_buf_t, 16> bufs(count);

  size_t storage_size = 0;
  size_t offset;

  if (!all_buffers) {
    // Sizing pass: the strings share one store.
    for (size_t i = 0; i < count; i++) {
      Local<Value> chunk;
      if (!chunks->Get(context, i * 2).ToLocal(&chunk)) return -1;

      if (Buffer::HasInstance(chunk)) continue;

      Local<String> string;
      if (!chunk->ToString(context).ToLocal(&string)) return -1;
      Local<Value> next_chunk;
      if (!chunks->Get(context, i * 2 + 1).ToLocal(&next_chunk)) return -1;
      enum encoding encoding = ParseEncoding(isolate, next_chunk);
      size_t chunk_size;
      if (!StorageNeed(isolate, string, encoding).To(&chunk_size)) return -1;
      storage_size += chunk_size;
    }

    if (storage_size > INT_MAX) return UV_ENOBUFS;
  } else {
    for (size_t i = 0; i < count; i++) {
      Local<Value> chunk;
      if (!chunks->Get(context, i).ToLocal(&chunk)) return -1;
      CHECK(chunk->IsArrayBufferView());
      bufs[i].base = Buffer::Data(chunk);
      bufs[i].len = Buffer::Length(chunk);
    }
  }

  // A small batch's strings are encoded on the stack and the batch is tried
  // at once: what the kernel takes needs no memory of its own.
  std::unique_ptr<BackingStore> bs;
  char stack_storage[kStackStringSize];
  const bool on_stack = storage_size > 0 && storage_size <= kStackStringSize;
  char* storage = nullptr;
  if (on_stack) {
    storage = stack_storage;
  } else if (storage_size > 0) {
    bs = NewUninitializedStore(env, storage_size);
    storage = static_cast<char*>(bs->Data());
  }

  offset = 0;
  if (!all_buffers) {
    for (size_t i = 0; i < count; i++) {
      Local<Value> chunk;
      if (!chunks->Get(context, i * 2).ToLocal(&chunk)) return -1;

      if (Buffer::HasInstance(chunk)) {
        bufs[i].base = Buffer::Data(chunk);
        bufs[i].len = Buffer::Length(chunk);
        continue;
      }

      CHECK_LE(offset, storage_size);
      // Empty strings alone leave no store; they write nothing.
      char* str_storage = storage != nullptr ? storage + offset : nullptr;
      size_t str_size = storage_size - offset;

      Local<String> string;
      if (!chunk->ToString(context).ToLocal(&string)) return -1;
      Local<Value> next_chunk;
      if (!chunks->Get(context, i * 2 + 1).ToLocal(&next_chunk)) return -1;
      enum encoding encoding = ParseEncoding(isolate, next_chunk);
      str_size =
          StringBytes::Write(isolate, str_storage, str_size, string, encoding);
      bufs[i].base = str_storage;
      bufs[i].len = str_size;
      offset += str_size;
    }
  }

  if (on_stack) return WritevFromStack(*bufs, count, stack_storage, offset,
                                       req_wrap_obj);

  StreamWriteResult res = Write(*bufs, count, nullptr, req_wrap_obj);
  SetWriteResult(res);
  if (res.wrap != nullptr && storage_size > 0)
    res.wrap->SetBackingStore(std::move(bs));
  return res.err;
}

int StreamBase::WritevFromStack(uv_buf_t* bufs, size_t count, char* storage,
                                size_t storage_used,
                                Local<Object> req_wrap_obj) {
  size_t total = 0;
  for (size_t i = 0; i < count; i++) total += bufs[i].len;
  uv_buf_t* rest = bufs;
  size_t rest_count = count;
  int err = DoTryWrite(&rest, &rest_count);
  if (err != 0 || rest_count == 0) {
    bytes_written_ += total;
    SetWriteResult(StreamWriteResult{false, err, nullptr, total, {}});
    return err;
  }

  // What waits and lies on the stack moves into a store the request keeps
  // (an empty string's chunk may point just past the strings); buffer
  // chunks stay where they are, kept alive by the request's script side.
  const char* storage_end = storage + storage_used;
  auto on_stack = [&](const uv_buf_t& buf) {
    return buf.base >= storage && buf.base <= storage_end;
  };
  size_t rest_bytes = 0;
  size_t moved = 0;
  for (size_t i = 0; i < rest_count; i++) {
    rest_bytes += rest[i].len;
    if (on_stack(rest[i])) moved += rest[i].len;
  }
  std::unique_ptr<BackingStore> bs;
  if (moved > 0) bs = NewUninitializedStore(env_, moved);
  char* to = bs ? static_cast<char*>(bs->Data()) : nullptr;
  for (size_t i = 0; i < rest_count; i++) {
    if (!on_stack(rest[i])) continue;
    if (rest[i].len > 0) memcpy(to, rest[i].base, rest[i].len);
    rest[i].base = to;
    to += rest[i].len;
  }
  const size_t sent_now = total - rest_bytes;
  bytes_written_ += sent_now;

  StreamWriteResult res =
      Write(rest, rest_count, nullptr, req_wrap_obj, /* skip_try_write */ true);
  res.bytes += sent_now;
  SetWriteResult(res);
  if (res.wrap != nullptr && bs) res.wrap->SetBackingStore(std::move(bs));
  return res.err;
}

bool StreamBase::TryWriteAtOnce(char* data, size_t length, int* err,
                                size_t* sent_now) {
  uv_buf_t buf = uv_buf_init(data, static_cast<unsigned int>(length));
  uv_buf_t* bufs = &buf;
  size_t count = 1;
  *err = DoTryWrite(&bufs, &count);
  *sent_now = count == 0 ? length : length - bufs[0].len;
  bytes_written_ += *sent_now;
  if (*err != 0 || count == 0) {
    SetWriteResult(StreamWriteResult{false, *err, nullptr, length, {}});
    return true;
  }
  return false;
}

int StreamBase::WriteBuffer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!IsStreamRequest(env->write_wrap_constructor_template(), args[0])) {
    return ThrowNotARequest(env, "WriteWrap");
  }

  if (!args[1]->IsUint8Array()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "Second argument must be a buffer");
    return 0;
  }

  Local<Object> req_wrap_obj = args[0].As<Object>();
  Local<ArrayBufferView> view = args[1].As<ArrayBufferView>();
  const size_t length = view->ByteLength();

  uv_stream_t* send_handle = nullptr;

  if (args[2]->IsObject() && IsIPCPipe()) {
    int err = AttachSendHandle(env, req_wrap_obj, args[2].As<Object>(),
                               &send_handle);
    if (err != 0) return err;
  }

  // Asking a view for its memory gives it an ArrayBuffer of its own when it
  // has none yet, and pins small buffers' bytes in place: costs a write that
  // completes at once does not need. Such writes are tried from the view's
  // contents (a copy for small ones); only what waits needs the memory.
  const bool tried = send_handle == nullptr &&
                     (length <= kCopiedWriteInline || !view->HasBuffer());
  size_t sent_now = 0;
  if (tried) {
    uint8_t storage[ArrayBufferView::kMaxMovableContents];
    MemorySpan<uint8_t> contents =
        view->GetContents(MemorySpan<uint8_t>(storage, sizeof storage));
    int err;
    if (TryWriteAtOnce(reinterpret_cast<char*>(contents.data()), length, &err,
                       &sent_now)) {
      return err;
    }
  }

  // The rest is written from the view's own memory, which the request keeps.
  uv_buf_t buf = uv_buf_init(Buffer::Data(args[1]) + sent_now,
                             static_cast<unsigned int>(length - sent_now));
  StreamWriteResult res = Write(&buf, 1, send_handle, req_wrap_obj, tried);
  res.bytes += sent_now;
  SetWriteResult(res);

  return res.err;
}

template <enum encoding enc>
int StreamBase::WriteString(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  if (!IsStreamRequest(env->write_wrap_constructor_template(), args[0])) {
    return ThrowNotARequest(env, "WriteWrap");
  }
  CHECK(args[1]->IsString());

  Local<Object> req_wrap_obj = args[0].As<Object>();
  Local<String> string = args[1].As<String>();
  Local<Object> send_handle_obj;
  if (args[2]->IsObject()) send_handle_obj = args[2].As<Object>();

  size_t storage_size;
  if (!StorageNeed(isolate, string, enc).To(&storage_size)) return -1;

  if (storage_size > INT_MAX) return UV_ENOBUFS;

  // A handle to send cannot go with a synchronous write.
  bool try_write = storage_size <= kStackStringSize &&
                   (!IsIPCPipe() || send_handle_obj.IsEmpty());

  std::unique_ptr<BackingStore> bs;
  size_t data_size;
  size_t sent_now = 0;

  if (try_write) {
    char stack_storage[kStackStringSize];
    data_size =
        StringBytes::Write(isolate, stack_storage, storage_size, string, enc);
    int err;
    if (TryWriteAtOnce(stack_storage, data_size, &err, &sent_now)) return err;

    // Only the unwritten rest is kept, in a store of exactly its size.
    data_size -= sent_now;
    bs = NewUninitializedStore(env, data_size);
    memcpy(static_cast<char*>(bs->Data()), stack_storage + sent_now, data_size);
  } else {
    bs = NewUninitializedStore(env, storage_size);
    data_size = StringBytes::Write(isolate, static_cast<char*>(bs->Data()),
                                   storage_size, string, enc);
  }

  CHECK_LE(data_size, storage_size);

  uv_buf_t buf = uv_buf_init(static_cast<char*>(bs->Data()),
                             static_cast<unsigned int>(data_size));

  uv_stream_t* send_handle = nullptr;

  if (IsIPCPipe() && !send_handle_obj.IsEmpty()) {
    int err =
        AttachSendHandle(env, req_wrap_obj, send_handle_obj, &send_handle);
    if (err != 0) return err;
  }

  StreamWriteResult res =
      Write(&buf, 1, send_handle, req_wrap_obj, try_write);
  res.bytes += sent_now;

  SetWriteResult(res);
  if (res.wrap != nullptr) res.wrap->SetBackingStore(std::move(bs));

  return res.err;
}

// Accessors

void StreamBase::GetFD(const FunctionCallbackInfo<Value>& args) {
  StreamBase* wrap = StreamBase::FromObject(args.This().As<Object>());
  if (wrap == nullptr) return args.GetReturnValue().Set(UV_EINVAL);

  if (!wrap->IsAlive()) return args.GetReturnValue().Set(UV_EINVAL);

  args.GetReturnValue().Set(wrap->GetFD());
}

void StreamBase::GetBytesRead(const FunctionCallbackInfo<Value>& args) {
  StreamBase* wrap = StreamBase::FromObject(args.This().As<Object>());
  if (wrap == nullptr) return args.GetReturnValue().Set(0);

  // As a double: exact up to 2^53 bytes.
  args.GetReturnValue().Set(static_cast<double>(wrap->bytes_read_));
}

void StreamBase::GetBytesWritten(const FunctionCallbackInfo<Value>& args) {
  StreamBase* wrap = StreamBase::FromObject(args.This().As<Object>());
  if (wrap == nullptr) return args.GetReturnValue().Set(0);

  args.GetReturnValue().Set(static_cast<double>(wrap->bytes_written_));
}

void StreamBase::GetExternal(const FunctionCallbackInfo<Value>& args) {
  StreamBase* wrap = StreamBase::FromObject(args.This().As<Object>());
  if (wrap == nullptr) return;

  Local<External> ext = External::New(args.GetIsolate(), wrap);
  args.GetReturnValue().Set(ext);
}

void StreamBase::AddMethod(Environment* env,
                           Local<Signature> signature,
                           enum PropertyAttribute attributes,
                           Local<FunctionTemplate> t,
                           FunctionCallback stream_method,
                           Local<String> string) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> templ =
      NewFunctionTemplate(isolate, stream_method, signature,
                          ConstructorBehavior::kThrow,
                          SideEffectType::kHasNoSideEffect);
  t->PrototypeTemplate()->SetAccessorProperty(
      string, templ, Local<FunctionTemplate>(), attributes);
}

// The methods in one table, so AddMethods and the external references agree.
#define STREAM_BASE_METHODS(V)                                                \
  V("readStart", &StreamBase::ReadStartJS)                                    \
  V("readStop", &StreamBase::ReadStopJS)                                      \
  V("shutdown", &StreamBase::Shutdown)                                        \
  V("useUserBuffer", &StreamBase::UseUserBuffer)                              \
  V("useReadBlock", &StreamBase::UseReadBlock)                                \
  V("writev", &StreamBase::Writev)                                            \
  V("writeBuffer", &StreamBase::WriteBuffer)                                  \
  V("writeAsciiString", &StreamBase::WriteString<ASCII>)                      \
  V("writeUtf8String", &StreamBase::WriteString<UTF8>)                        \
  V("writeUcs2String", &StreamBase::WriteString<UCS2>)                        \
  V("writeLatin1String", &StreamBase::WriteString<LATIN1>)

void StreamBase::AddMethods(Environment* env, Local<FunctionTemplate> t) {
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);

  enum PropertyAttribute attributes =
      static_cast<PropertyAttribute>(ReadOnly | DontDelete | DontEnum);
  Local<Signature> sig = Signature::New(isolate, t);

  AddMethod(env, sig, attributes, t, GetFD, env->fd_string());
  AddMethod(env, sig, attributes, t, GetExternal,
            FIXED_ONE_BYTE_STRING(isolate, "_externalStream"));
  AddMethod(env, sig, attributes, t, GetBytesRead, env->bytes_read_string());
  AddMethod(env, sig, attributes, t, GetBytesWritten,
            env->bytes_written_string());
#define V(name, method) SetProtoMethod(isolate, t, name, JSMethod<method>);
  STREAM_BASE_METHODS(V)
#undef V

  t->PrototypeTemplate()->Set(FIXED_ONE_BYTE_STRING(isolate, "isStreamBase"),
                              True(isolate));
  t->PrototypeTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "onread"),
      NewFunctionTemplate(isolate, OnreadGetter, Local<Signature>(),
                          ConstructorBehavior::kThrow,
                          SideEffectType::kHasNoSideEffect),
      NewFunctionTemplate(isolate, OnreadSetter, Local<Signature>(),
                          ConstructorBehavior::kThrow),
      static_cast<PropertyAttribute>(DontDelete | DontEnum));
}

void StreamBase::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  // Both the stream and the file-system bindings call this.
  static bool is_registered = false;
  if (is_registered) return;
  registry->Register(GetFD);
  registry->Register(GetExternal);
  registry->Register(GetBytesRead);
  registry->Register(GetBytesWritten);
#define V(name, method) registry->Register(JSMethod<method>);
  STREAM_BASE_METHODS(V)
#undef V
  registry->Register(OnreadGetter);
  registry->Register(OnreadSetter);
  is_registered = true;
}

}  // namespace vorn
