#include "vorn_buffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "env-inl.h"
#include "string_bytes.h"
#include "string_search.h"
#include "util-inl.h"
#include "vorn_allocator.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_mutex.h"

namespace vorn {

using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::Context;
using v8::EscapableHandleScope;
using v8::FunctionCallbackInfo;
using v8::Global;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Number;
using v8::Object;
using v8::SharedArrayBuffer;
using v8::String;
using v8::Uint32;
using v8::Uint32Array;
using v8::Uint8Array;
using v8::Value;

namespace {

// Room for the longest UTF-8 form of `str`, to write it without a pass
// that counts its bytes first: memory that is never written is never
// touched, and the store shrinks to what was written. 0 where more than
// kMostUnwritten bytes of it might go unused: then the count is cheaper
// than the risk of not getting them.
size_t Utf8Room(Local<String> str) {
  constexpr size_t kMostUnwritten = size_t{1} << 30;
  const size_t units = static_cast<size_t>(str->Length());
  const size_t room = units * (str->IsOneByte() ? 2 : 3);
  return room - units > kMostUnwritten ? 0 : room;
}

}  // namespace

namespace Buffer {

namespace {

// Tracks one Buffer over caller memory so that its free callback runs
// exactly once, on the owning environment's thread, whichever comes first:
// the engine releasing the memory or the environment's teardown.
class CallbackInfo {
 public:
  // The Buffer over the memory, with the ArrayBuffer marked untransferable.
  static MaybeLocal<Uint8Array> CreateTrackedBuffer(Environment* env,
                                                    char* data,
                                                    size_t length,
                                                    FreeCallback callback,
                                                    void* hint);

  CallbackInfo(const CallbackInfo&) = delete;
  CallbackInfo& operator=(const CallbackInfo&) = delete;

 private:
  static void CleanupHook(void* data);
  void OnBackingStoreFree();
  void RunFreeCallbackOnce();
  CallbackInfo(Environment* env,
               FreeCallback callback,
               char* data,
               void* hint);

  Global<ArrayBuffer> persistent_;
  Mutex mutex_;  // Guards callback_.
  FreeCallback callback_;
  char* const data_;
  void* const hint_;
  Environment* const env_;
};

Local<Value> MarkUntransferable(Environment* env, Local<ArrayBuffer> ab) {
  if (ab->SetPrivate(env->context(),
                     env->untransferable_object_private_symbol(),
                     v8::True(env->isolate()))
          .IsNothing()) {
    return Local<Value>();
  }
  return ab;
}

MaybeLocal<Uint8Array> CallbackInfo::CreateTrackedBuffer(
    Environment* env,
    char* data,
    size_t length,
    FreeCallback callback,
    void* hint) {
  CHECK_NOT_NULL(callback);
  CHECK_IMPLIES(data == nullptr, length == 0);

  CallbackInfo* self = new CallbackInfo(env, callback, data, hint);
  // Empty memory is not tied to the record: engines differ on whether they
  // call a deleter for it, and the record must be released exactly once.
  std::unique_ptr<BackingStore> bs =
      data == nullptr
          ? ArrayBuffer::NewBackingStore(nullptr, 0, BackingStore::EmptyDeleter,
                                         nullptr)
          : ArrayBuffer::NewBackingStore(
                data, length,
                [](void*, size_t, void* arg) {
                  static_cast<CallbackInfo*>(arg)->OnBackingStoreFree();
                },
                self);
  Local<ArrayBuffer> ab = ArrayBuffer::New(env->isolate(), std::move(bs));
  if (data != nullptr) {
    self->persistent_.Reset(env->isolate(), ab);
    self->persistent_.SetWeak();
  }

  MaybeLocal<Uint8Array> ui;
  if (!MarkUntransferable(env, ab).IsEmpty()) ui = New(env, ab, 0, length);

  if (data == nullptr) {
    // The callback still runs later, on the environment's thread. The view
    // is made first because the engine refuses views over a detached
    // buffer.
    ab->Detach();
    self->OnBackingStoreFree();
  }
  return ui;
}

CallbackInfo::CallbackInfo(Environment* env,
                           FreeCallback callback,
                           char* data,
                           void* hint)
    : callback_(callback), data_(data), hint_(hint), env_(env) {
  env->AddCleanupHook(CleanupHook, this);
  env->isolate()->AdjustAmountOfExternalAllocatedMemory(sizeof(*this));
}

void CallbackInfo::CleanupHook(void* data) {
  CallbackInfo* self = static_cast<CallbackInfo*>(data);
  {
    HandleScope handle_scope(self->env_->isolate());
    Local<ArrayBuffer> ab = self->persistent_.Get(self->env_->isolate());
    if (!ab.IsEmpty() && ab->IsDetachable()) {
      ab->Detach();
      self->persistent_.Reset();
    }
  }
  // The record itself goes when the engine releases the memory.
  self->RunFreeCallbackOnce();
}

void CallbackInfo::RunFreeCallbackOnce() {
  FreeCallback callback;
  {
    Mutex::ScopedLock lock(mutex_);
    callback = callback_;
    callback_ = nullptr;
  }
  if (callback != nullptr) {
    env_->RemoveCleanupHook(CleanupHook, this);
    env_->isolate()->AdjustAmountOfExternalAllocatedMemory(
        -static_cast<int64_t>(sizeof(*this)));
    callback(data_, hint_);
  }
}

// Runs on whatever thread drops the last reference to the memory.
void CallbackInfo::OnBackingStoreFree() {
  std::unique_ptr<CallbackInfo> self{this};
  Mutex::ScopedLock lock(mutex_);
  // Teardown ran the callback already: only the record is left to free,
  // and the environment may be gone.
  if (callback_ == nullptr) return;
  env_->SetImmediateThreadsafe(
      [self = std::move(self)](Environment* env) {
        CHECK_EQ(self->env_, env);
        self->RunFreeCallbackOnce();
      });
}

}  // namespace

bool HasInstance(Local<Value> val) {
  return val->IsArrayBufferView();
}

bool HasInstance(Local<Object> obj) {
  return obj->IsArrayBufferView();
}

char* Data(Local<Value> val) {
  CHECK(val->IsArrayBufferView());
  Local<ArrayBufferView> ui = val.As<ArrayBufferView>();
  return static_cast<char*>(ui->Buffer()->Data()) + ui->ByteOffset();
}

char* Data(Local<Object> obj) {
  return Data(obj.As<Value>());
}

size_t Length(Local<Value> val) {
  CHECK(val->IsArrayBufferView());
  return val.As<ArrayBufferView>()->ByteLength();
}

size_t Length(Local<Object> obj) {
  return Length(obj.As<Value>());
}

MaybeLocal<Uint8Array> New(Environment* env,
                           Local<ArrayBuffer> ab,
                           size_t byte_offset,
                           size_t length) {
  CHECK(!env->buffer_prototype_object().IsEmpty());
  Local<Uint8Array> ui = Uint8Array::New(ab, byte_offset, length);
  if (ui->SetPrototype(env->context(), env->buffer_prototype_object())
          .IsNothing()) {
    return MaybeLocal<Uint8Array>();
  }
  return ui;
}

MaybeLocal<Uint8Array> New(Isolate* isolate,
                           Local<ArrayBuffer> ab,
                           size_t byte_offset,
                           size_t length) {
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr) {
    THROW_ERR_BUFFER_CONTEXT_NOT_AVAILABLE(isolate);
    return MaybeLocal<Uint8Array>();
  }
  return New(env, ab, byte_offset, length);
}

MaybeLocal<Object> New(Environment* env, size_t length) {
  Isolate* isolate = env->isolate();
  EscapableHandleScope scope(isolate);
  if (length > kMaxLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    return Local<Object>();
  }
  Local<ArrayBuffer> ab;
  {
    NoZeroFillScope no_zero_fill(env->isolate_data());
    std::unique_ptr<BackingStore> bs =
        ArrayBuffer::NewBackingStore(isolate, length);
    CHECK(bs);
    ab = ArrayBuffer::New(isolate, std::move(bs));
  }
  Local<Object> obj;
  if (!New(env, ab, 0, ab->ByteLength()).ToLocal(&obj)) return Local<Object>();
  return scope.Escape(obj);
}

MaybeLocal<Object> New(Isolate* isolate, size_t length) {
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr) {
    THROW_ERR_BUFFER_CONTEXT_NOT_AVAILABLE(isolate);
    return MaybeLocal<Object>();
  }
  return New(env, length);
}

MaybeLocal<Object> Copy(Environment* env, const char* data, size_t length) {
  Isolate* isolate = env->isolate();
  EscapableHandleScope scope(isolate);
  if (length > kMaxLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    return Local<Object>();
  }
  Local<ArrayBuffer> ab;
  {
    NoZeroFillScope no_zero_fill(env->isolate_data());
    std::unique_ptr<BackingStore> bs =
        ArrayBuffer::NewBackingStore(isolate, length);
    CHECK(bs);
    if (length > 0) memcpy(bs->Data(), data, length);
    ab = ArrayBuffer::New(isolate, std::move(bs));
  }
  Local<Object> obj;
  if (!New(env, ab, 0, ab->ByteLength()).ToLocal(&obj)) return Local<Object>();
  return scope.Escape(obj);
}

MaybeLocal<Object> Copy(Isolate* isolate, const char* data, size_t length) {
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr) {
    THROW_ERR_BUFFER_CONTEXT_NOT_AVAILABLE(isolate);
    return MaybeLocal<Object>();
  }
  return Copy(env, data, length);
}

MaybeLocal<Object> New(Environment* env,
                       char* data,
                       size_t length,
                       FreeCallback callback,
                       void* hint) {
  Isolate* isolate = env->isolate();
  EscapableHandleScope scope(isolate);
  if (length > kMaxLength) {
    THROW_ERR_BUFFER_TOO_LARGE(isolate);
    callback(data, hint);
    return Local<Object>();
  }
  Local<Uint8Array> obj;
  if (!CallbackInfo::CreateTrackedBuffer(env, data, length, callback, hint)
           .ToLocal(&obj)) {
    return Local<Object>();
  }
  return scope.Escape(obj);
}

MaybeLocal<Object> New(Isolate* isolate,
                       char* data,
                       size_t length,
                       FreeCallback callback,
                       void* hint) {
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr) {
    callback(data, hint);
    THROW_ERR_BUFFER_CONTEXT_NOT_AVAILABLE(isolate);
    return MaybeLocal<Object>();
  }
  return New(env, data, length, callback, hint);
}

MaybeLocal<Object> New(Environment* env, char* data, size_t length) {
  Isolate* isolate = env->isolate();
  if (length > 0) {
    CHECK_NOT_NULL(data);
    if (length > kMaxLength) {
      THROW_ERR_BUFFER_TOO_LARGE(isolate);
      free(data);
      return Local<Object>();
    }
  }
  EscapableHandleScope scope(isolate);
  std::unique_ptr<BackingStore> bs = ArrayBuffer::NewBackingStore(
      data, length, [](void* data, size_t, void*) { free(data); }, nullptr);
  Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, std::move(bs));
  Local<Object> obj;
  if (!New(env, ab, 0, length).ToLocal(&obj)) return Local<Object>();
  return scope.Escape(obj);
}

MaybeLocal<Object> New(Isolate* isolate, char* data, size_t length) {
  Environment* env = Environment::GetCurrent(isolate);
  if (env == nullptr) {
    free(data);
    THROW_ERR_BUFFER_CONTEXT_NOT_AVAILABLE(isolate);
    return MaybeLocal<Object>();
  }
  return New(env, data, length);
}

MaybeLocal<Object> New(Isolate* isolate,
                       Local<String> string,
                       enum encoding enc) {
  EscapableHandleScope scope(isolate);
  size_t length = enc == UTF8 || enc == BUFFER ? Utf8Room(string) : 0;
  if (length == 0 && !StringBytes::Size(isolate, string, enc).To(&length)) {
    return Local<Object>();
  }
  size_t actual = 0;
  std::unique_ptr<BackingStore> store;
  if (length > 0) {
    store = ArrayBuffer::NewBackingStore(isolate, length);
    if (!store) {
      THROW_ERR_MEMORY_ALLOCATION_FAILED(isolate, "Failed to allocate memory");
      return Local<Object>();
    }
    actual = StringBytes::Write(isolate, static_cast<char*>(store->Data()),
                                length, string, enc);
    CHECK(actual <= length);
    if (actual > 0 && actual < length) {
      store = BackingStore::Reallocate(isolate, std::move(store), actual);
    }
  }
  Local<Object> obj;
  if (actual == 0) {
    // Nothing decoded (a hex string with no valid pair): an empty Buffer.
    if (!New(isolate, 0).ToLocal(&obj)) return Local<Object>();
    return scope.Escape(obj);
  }
  Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, std::move(store));
  if (!New(isolate, ab, 0, actual).ToLocal(&obj)) return Local<Object>();
  return scope.Escape(obj);
}

MaybeLocal<Value> DecodeUtf8(Isolate* isolate,
                             const char* data,
                             size_t length,
                             bool keep_bom,
                             Local<Value>* error) {
  if (!keep_bom && length >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    data += 3;
    length -= 3;
  }
  if (length == 0) return String::Empty(isolate);
  MaybeLocal<Value> text = StringBytes::Encode(isolate, data, length, UTF8, error);
  CHECK(!text.IsEmpty() || !error->IsEmpty());
  return text;
}

}  // namespace Buffer

namespace buffer {

// ---- Argument helpers ----------------------------------------------------

// The bytes a method writes into: taken after every conversion of its
// arguments, since a conversion may run script code that detaches them.
struct WritableBytes {
  char* data;
  size_t length;
};

WritableBytes GetWritableBytes(Local<Value> value) {
  Local<ArrayBufferView> view = value.As<ArrayBufferView>();
  const size_t length = view->ByteLength();
  if (length == 0) return {nullptr, 0};
  char* data = static_cast<char*>(view->Buffer()->Data()) + view->ByteOffset();
  CHECK_NOT_NULL(data);
  return {data, length};
}

bool ThrowUnlessBuffer(Environment* env, Local<Value> value) {
  if (Buffer::HasInstance(value)) return true;
  THROW_ERR_INVALID_ARG_TYPE(env, "argument must be a buffer");
  return false;
}

// Undefined gives the default; a negative index throws "Index out of
// range". False when an exception is pending.
bool ReadIndexArgument(Environment* env,
                       Local<Value> arg,
                       size_t def,
                       size_t* ret) {
  if (arg->IsUndefined()) {
    *ret = def;
    return true;
  }
  int64_t tmp_i;
  if (!arg->IntegerValue(env->context()).To(&tmp_i)) return false;
  if (tmp_i < 0) {
    THROW_ERR_OUT_OF_RANGE(env, "Index out of range");
    return false;
  }
  *ret = static_cast<size_t>(tmp_i);
  return true;
}

int NormalizeCompareVal(int val, size_t a_length, size_t b_length) {
  if (val == 0) {
    if (a_length > b_length) return 1;
    if (a_length < b_length) return -1;
    return 0;
  }
  return val > 0 ? 1 : -1;
}

// A search offset as a truncated integer; the script has clamped it.
int64_t SearchOffsetArgument(Local<Value> arg) {
  const double d = arg.As<Number>()->Value();
  if (std::isnan(d)) return 0;
  if (d >= 9.0e18) return INT64_MAX;
  if (d <= -9.0e18) return INT64_MIN / 2;
  return static_cast<int64_t>(d);
}

// Where a search starts, counted from the front; -1 when nothing can match.
int64_t NormalizeSearchOffset(size_t length,
                              int64_t offset_i64,
                              int64_t needle_length,
                              bool is_forward) {
  const int64_t length_i64 = static_cast<int64_t>(length);
  if (offset_i64 < 0) {
    if (offset_i64 + length_i64 >= 0) return length_i64 + offset_i64;
    if (is_forward || needle_length == 0) return 0;
    return -1;
  }
  if (offset_i64 + needle_length <= length_i64) return offset_i64;
  if (needle_length == 0) return length_i64;
  if (is_forward) return -1;
  return length_i64 - 1;
}

// ---- Slices and writes per encoding ---------------------------------------

template <enum encoding encoding>
void StringSlice(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  if (!ThrowUnlessBuffer(env, args.This())) return;
  if (args.This().As<ArrayBufferView>()->ByteLength() == 0) {
    return args.GetReturnValue().SetEmptyString();
  }
  size_t start;
  size_t end;
  if (!ReadIndexArgument(env, args[0], 0, &start)) return;
  if (!ReadIndexArgument(env, args[1],
                         args.This().As<ArrayBufferView>()->ByteLength(),
                         &end)) {
    return;
  }
  ArrayBufferViewContents<char> buffer(args.This());
  if (end < start) end = start;
  if (end > buffer.length()) {
    return THROW_ERR_OUT_OF_RANGE(env, "Index out of range");
  }
  Local<Value> error;
  Local<Value> result;
  if (!StringBytes::Encode(isolate, buffer.data() + start, end - start,
                           encoding, &error)
           .ToLocal(&result)) {
    CHECK(!error.IsEmpty());
    isolate->ThrowException(error);
    return;
  }
  args.GetReturnValue().Set(result);
}

template <enum encoding encoding>
void StringWrite(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!ThrowUnlessBuffer(env, args.This())) return;
  if (!args[0]->IsString()) {
    return THROW_ERR_INVALID_ARG_TYPE(env, "argument must be a string");
  }
  Local<String> str = args[0].As<String>();
  size_t offset;
  if (!ReadIndexArgument(env, args[1], 0, &offset)) return;
  const size_t ts_length = args.This().As<ArrayBufferView>()->ByteLength();
  if (offset > ts_length) {
    return THROW_ERR_BUFFER_OUT_OF_BOUNDS(
        env, "\"offset\" is outside of buffer bounds");
  }
  size_t max_length;
  if (!ReadIndexArgument(env, args[2], ts_length - offset, &max_length)) {
    return;
  }
  const WritableBytes target = GetWritableBytes(args.This());
  if (offset > target.length) {
    return THROW_ERR_BUFFER_OUT_OF_BOUNDS(
        env, "\"offset\" is outside of buffer bounds");
  }
  max_length = std::min(target.length - offset, max_length);
  if (max_length == 0) return args.GetReturnValue().Set(0);
  const size_t written = StringBytes::Write(
      env->isolate(), target.data + offset, max_length, str, encoding);
  args.GetReturnValue().Set(static_cast<double>(written));
}

// ---- Creation and measuring ----------------------------------------------

void SetBufferPrototype(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsObject());
  env->set_buffer_prototype_object(args[0].As<Object>());
}

void CreateFromString(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsInt32());
  const enum encoding enc =
      static_cast<enum encoding>(args[1].As<Int32>()->Value());
  Local<Object> buf;
  if (Buffer::New(args.GetIsolate(), args[0].As<String>(), enc).ToLocal(&buf)) {
    args.GetReturnValue().Set(buf);
  }
}

void DecodeUTF8(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_GE(args.Length(), 1);
  if (!(args[0]->IsArrayBuffer() || args[0]->IsSharedArrayBuffer() ||
        args[0]->IsArrayBufferView())) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env,
        "The \"list\" argument must be an instance of SharedArrayBuffer, "
        "ArrayBuffer or ArrayBufferView.");
  }
  ArrayBufferViewContents<char> buffer(args[0]);
  Local<Value> error;
  Local<Value> result;
  if (!Buffer::DecodeUtf8(isolate, buffer.data(), buffer.length(),
                          args[1]->IsTrue(), &error)
           .ToLocal(&result)) {
    isolate->ThrowException(error);
    return;
  }
  args.GetReturnValue().Set(result);
}

void ByteLengthUtf8(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  args.GetReturnValue().Set(
      args[0].As<String>()->Utf8Length(args.GetIsolate()));
}

// ---- Copying and comparing -------------------------------------------------

void Copy(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!ThrowUnlessBuffer(env, args[0])) return;
  if (!ThrowUnlessBuffer(env, args[1])) return;
  size_t target_start;
  size_t source_start;
  size_t source_end;
  if (!ReadIndexArgument(env, args[2], 0, &target_start)) return;
  if (!ReadIndexArgument(env, args[3], 0, &source_start)) return;
  if (!ReadIndexArgument(env, args[4], Buffer::Length(args[0]), &source_end)) {
    return;
  }
  ArrayBufferViewContents<char> source(args[0]);
  const WritableBytes target = GetWritableBytes(args[1]);

  if (target_start >= target.length || source_start >= source_end) {
    return args.GetReturnValue().Set(0);
  }
  if (source_start > source.length()) {
    return THROW_ERR_OUT_OF_RANGE(
        env, "The value of \"sourceStart\" is out of range.");
  }
  const size_t to_copy =
      std::min({source_end - source_start, target.length - target_start,
                source.length() - source_start});
  memmove(target.data + target_start, source.data() + source_start, to_copy);
  args.GetReturnValue().Set(static_cast<double>(to_copy));
}

void Compare(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!ThrowUnlessBuffer(env, args[0])) return;
  if (!ThrowUnlessBuffer(env, args[1])) return;
  ArrayBufferViewContents<char> a(args[0]);
  ArrayBufferViewContents<char> b(args[1]);
  const size_t cmp_length = std::min(a.length(), b.length());
  const int val = NormalizeCompareVal(
      cmp_length > 0 ? memcmp(a.data(), b.data(), cmp_length) : 0, a.length(),
      b.length());
  args.GetReturnValue().Set(val);
}

void CompareOffset(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!ThrowUnlessBuffer(env, args[0])) return;
  if (!ThrowUnlessBuffer(env, args[1])) return;
  size_t target_start;
  size_t source_start;
  size_t target_end;
  size_t source_end;
  if (!ReadIndexArgument(env, args[2], 0, &target_start)) return;
  if (!ReadIndexArgument(env, args[3], 0, &source_start)) return;
  if (!ReadIndexArgument(env, args[4], Buffer::Length(args[1]), &target_end)) {
    return;
  }
  if (!ReadIndexArgument(env, args[5], Buffer::Length(args[0]), &source_end)) {
    return;
  }
  ArrayBufferViewContents<char> source(args[0]);
  ArrayBufferViewContents<char> target(args[1]);

  if (source_start > source.length()) {
    return THROW_ERR_OUT_OF_RANGE(
        env, "The value of \"sourceStart\" is out of range.");
  }
  if (target_start > target.length()) {
    return THROW_ERR_OUT_OF_RANGE(
        env, "The value of \"targetStart\" is out of range.");
  }
  CHECK_LE(source_start, source_end);
  CHECK_LE(target_start, target_end);

  // Bounded by what both buffers hold, so an end past the target's length
  // never reads outside it.
  const size_t to_cmp =
      std::min({source_end - source_start, target_end - target_start,
                source.length() - source_start, target.length() - target_start});
  const int val = NormalizeCompareVal(
      to_cmp > 0 ? memcmp(source.data() + source_start,
                          target.data() + target_start, to_cmp)
                 : 0,
      source_end - source_start, target_end - target_start);
  args.GetReturnValue().Set(val);
}

// ---- Fill -------------------------------------------------------------------

// fill(buffer, value, start, end, encoding): undefined when filled, -1 when
// the value yields no bytes, -2 for a range outside the buffer.
void Fill(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> ctx = env->context();
  if (!ThrowUnlessBuffer(env, args[0])) return;

  size_t start = 0;
  size_t end = 0;
  if (!ReadIndexArgument(env, args[2], 0, &start)) return;
  if (!ReadIndexArgument(env, args[3], 0, &end)) return;
  if (end > Buffer::Length(args[0]) || start > end) {
    return args.GetReturnValue().Set(-2);
  }

  if (!args[1]->IsString() && !Buffer::HasInstance(args[1])) {
    uint32_t val;
    if (!args[1]->Uint32Value(ctx).To(&val)) return;
    // The conversion may have run script code that shrank the buffer.
    const WritableBytes target = GetWritableBytes(args[0]);
    if (end > target.length) return args.GetReturnValue().Set(-2);
    if (end > start) memset(target.data + start, val & 255, end - start);
    return;
  }

  const WritableBytes target = GetWritableBytes(args[0]);
  const size_t fill_length = end - start;
  char* const dst = target.data + start;
  size_t str_length;

  if (Buffer::HasInstance(args[1])) {
    ArrayBufferViewContents<char> fill_obj(args[1]);
    str_length = fill_obj.length();
    const size_t n = std::min(str_length, fill_length);
    if (n > 0) memmove(dst, fill_obj.data(), n);
  } else {
    Local<String> str_obj = args[1].As<String>();
    const enum encoding enc = ParseEncoding(isolate, args[4], UTF8);
    if (enc == UTF8) {
      Utf8Value str(isolate, str_obj);
      str_length = str.length();
      const size_t n = std::min(str_length, fill_length);
      if (n > 0) memcpy(dst, *str, n);
    } else if (enc == UCS2) {
      TwoByteValue str(isolate, str_obj);
      str_length = str.length() * sizeof(uint16_t);
      const size_t n = std::min(str_length, fill_length);
      if (n > 0) memcpy(dst, *str, n);
    } else {
      str_length =
          fill_length == 0
              ? 0
              : StringBytes::Write(isolate, dst, fill_length, str_obj, enc);
    }
  }

  if (str_length >= fill_length) return;
  if (str_length == 0) return args.GetReturnValue().Set(-1);

  // Doubles the filled prefix with block copies.
  size_t in_there = str_length;
  char* ptr = dst + str_length;
  while (in_there < fill_length - in_there) {
    memcpy(ptr, dst, in_there);
    ptr += in_there;
    in_there *= 2;
  }
  if (in_there < fill_length) memcpy(ptr, dst, fill_length - in_there);
}

// ---- Searching --------------------------------------------------------------

void IndexOfString(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK(args[1]->IsString());
  CHECK(args[2]->IsNumber());
  CHECK(args[3]->IsInt32());
  CHECK(args[4]->IsBoolean());
  const enum encoding enc =
      static_cast<enum encoding>(args[3].As<Int32>()->Value());
  if (!ThrowUnlessBuffer(env, args[0])) return;

  Local<String> needle = args[1].As<String>();
  const int64_t offset_i64 = SearchOffsetArgument(args[2]);
  const bool is_forward = args[4]->IsTrue();

  size_t needle_length;
  if (!StringBytes::Size(isolate, needle, enc).To(&needle_length)) return;

  ArrayBufferViewContents<char> buffer(args[0]);
  const char* haystack = buffer.data();
  // UCS2 searches whole code units only.
  const size_t haystack_length =
      enc == UCS2 ? buffer.length() & ~static_cast<size_t>(1)
                  : buffer.length();

  const int64_t opt_offset = NormalizeSearchOffset(
      haystack_length, offset_i64, static_cast<int64_t>(needle_length),
      is_forward);

  if (needle_length == 0) {
    // Found at the normalised offset, as String.prototype.indexOf does.
    return args.GetReturnValue().Set(static_cast<double>(opt_offset));
  }
  if (haystack_length == 0 || opt_offset <= -1) {
    return args.GetReturnValue().Set(-1);
  }
  const size_t offset = static_cast<size_t>(opt_offset);
  CHECK_LT(offset, haystack_length);
  if ((is_forward && needle_length + offset > haystack_length) ||
      needle_length > haystack_length) {
    return args.GetReturnValue().Set(-1);
  }

  size_t result = haystack_length;
  if (enc == UCS2) {
    String::Value needle_value(isolate, needle);
    if (*needle_value == nullptr || haystack_length < 2 ||
        needle_value.length() < 1) {
      return args.GetReturnValue().Set(-1);
    }
    // Code units are read from an aligned copy when the bytes are not.
    MaybeStackBuffer<uint16_t> aligned;
    const uint16_t* units = reinterpret_cast<const uint16_t*>(haystack);
    if (reinterpret_cast<uintptr_t>(haystack) % alignof(uint16_t) != 0) {
      aligned.AllocateSufficientStorage(haystack_length / 2);
      memcpy(aligned.out(), haystack, haystack_length);
      units = aligned.out();
    }
    const size_t found =
        SearchString(units, haystack_length / 2, *needle_value,
                     static_cast<size_t>(needle_value.length()), offset / 2,
                     is_forward);
    result = found == haystack_length / 2 ? haystack_length : found * 2;
  } else if (enc == UTF8) {
    String::Utf8Value needle_value(isolate, needle);
    if (*needle_value == nullptr) return args.GetReturnValue().Set(-1);
    result = SearchString(reinterpret_cast<const uint8_t*>(haystack),
                          haystack_length,
                          reinterpret_cast<const uint8_t*>(*needle_value),
                          static_cast<size_t>(needle_value.length()), offset,
                          is_forward);
  } else if (enc == LATIN1) {
    uint8_t* needle_data = UncheckedMalloc<uint8_t>(needle_length);
    if (needle_data == nullptr) {
      // Not "not found": the search could not run at all.
      return THROW_ERR_MEMORY_ALLOCATION_FAILED(env);
    }
    needle->WriteOneByte(isolate, needle_data, 0,
                         static_cast<int>(needle_length),
                         String::NO_NULL_TERMINATION);
    result = SearchString(reinterpret_cast<const uint8_t*>(haystack),
                          haystack_length, needle_data, needle_length, offset,
                          is_forward);
    free(needle_data);
  }

  args.GetReturnValue().Set(
      result == haystack_length ? -1.0 : static_cast<double>(result));
}

void IndexOfBuffer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[1]->IsObject());
  CHECK(args[2]->IsNumber());
  CHECK(args[3]->IsInt32());
  CHECK(args[4]->IsBoolean());
  const enum encoding enc =
      static_cast<enum encoding>(args[3].As<Int32>()->Value());
  if (!ThrowUnlessBuffer(env, args[0])) return;
  if (!ThrowUnlessBuffer(env, args[1])) return;

  ArrayBufferViewContents<char> haystack_contents(args[0]);
  ArrayBufferViewContents<char> needle_contents(args[1]);
  const int64_t offset_i64 = SearchOffsetArgument(args[2]);
  const bool is_forward = args[4]->IsTrue();

  const char* haystack = haystack_contents.data();
  const size_t haystack_length = haystack_contents.length();
  const char* needle = needle_contents.data();
  const size_t needle_length = needle_contents.length();

  const int64_t opt_offset = NormalizeSearchOffset(
      haystack_length, offset_i64, static_cast<int64_t>(needle_length),
      is_forward);

  if (needle_length == 0) {
    return args.GetReturnValue().Set(static_cast<double>(opt_offset));
  }
  if (haystack_length == 0 || opt_offset <= -1) {
    return args.GetReturnValue().Set(-1);
  }
  const size_t offset = static_cast<size_t>(opt_offset);
  CHECK_LT(offset, haystack_length);
  if ((is_forward && needle_length + offset > haystack_length) ||
      needle_length > haystack_length) {
    return args.GetReturnValue().Set(-1);
  }

  if (enc == UCS2) {
    if (haystack_length < 2 || needle_length < 2) {
      return args.GetReturnValue().Set(-1);
    }
    MaybeStackBuffer<uint16_t> haystack_aligned;
    MaybeStackBuffer<uint16_t> needle_aligned;
    const uint16_t* h = reinterpret_cast<const uint16_t*>(haystack);
    const uint16_t* n = reinterpret_cast<const uint16_t*>(needle);
    if (reinterpret_cast<uintptr_t>(haystack) % alignof(uint16_t) != 0) {
      haystack_aligned.AllocateSufficientStorage(haystack_length / 2);
      memcpy(haystack_aligned.out(), haystack, haystack_length / 2 * 2);
      h = haystack_aligned.out();
    }
    if (reinterpret_cast<uintptr_t>(needle) % alignof(uint16_t) != 0) {
      needle_aligned.AllocateSufficientStorage(needle_length / 2);
      memcpy(needle_aligned.out(), needle, needle_length / 2 * 2);
      n = needle_aligned.out();
    }
    const size_t found = SearchString(h, haystack_length / 2, n,
                                      needle_length / 2, offset / 2,
                                      is_forward);
    return args.GetReturnValue().Set(
        found == haystack_length / 2 ? -1.0 : static_cast<double>(found * 2));
  }

  const size_t result =
      SearchString(reinterpret_cast<const uint8_t*>(haystack), haystack_length,
                   reinterpret_cast<const uint8_t*>(needle), needle_length,
                   offset, is_forward);
  args.GetReturnValue().Set(
      result == haystack_length ? -1.0 : static_cast<double>(result));
}

void IndexOfNumber(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[1]->IsUint32());
  CHECK(args[2]->IsNumber());
  CHECK(args[3]->IsBoolean());
  if (!ThrowUnlessBuffer(env, args[0])) return;

  ArrayBufferViewContents<char> buffer(args[0]);
  const uint32_t needle = args[1].As<Uint32>()->Value();
  const int64_t offset_i64 = SearchOffsetArgument(args[2]);
  const bool is_forward = args[3]->IsTrue();

  const int64_t opt_offset =
      NormalizeSearchOffset(buffer.length(), offset_i64, 1, is_forward);
  if (opt_offset <= -1 || buffer.length() == 0) {
    return args.GetReturnValue().Set(-1);
  }
  const size_t offset = static_cast<size_t>(opt_offset);
  CHECK_LT(offset, buffer.length());

  const void* ptr;
  if (is_forward) {
    ptr = memchr(buffer.data() + offset, needle & 255, buffer.length() - offset);
  } else {
    ptr = memrchr(buffer.data(), needle & 255, offset + 1);
  }
  const char* ptr_char = static_cast<const char*>(ptr);
  args.GetReturnValue().Set(
      ptr != nullptr ? static_cast<double>(ptr_char - buffer.data()) : -1.0);
}

// ---- ArrayBuffers for web streams -------------------------------------------

void DetachArrayBuffer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args[0]->IsArrayBuffer()) return;
  Local<ArrayBuffer> buf = args[0].As<ArrayBuffer>();
  if (!buf->IsDetachable()) return;
  std::shared_ptr<BackingStore> store = buf->GetBackingStore();
  buf->Detach();
  args.GetReturnValue().Set(ArrayBuffer::New(env->isolate(), store));
}

void CopyArrayBuffer(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsArrayBuffer() || args[0]->IsSharedArrayBuffer());
  CHECK(args[1]->IsUint32());
  CHECK(args[2]->IsArrayBuffer() || args[2]->IsSharedArrayBuffer());
  CHECK(args[3]->IsUint32());
  CHECK(args[4]->IsUint32());

  auto bytes_of = [](Local<Value> value, char** data, size_t* length) {
    if (value->IsArrayBuffer()) {
      Local<ArrayBuffer> ab = value.As<ArrayBuffer>();
      *data = static_cast<char*>(ab->Data());
      *length = ab->ByteLength();
    } else {
      Local<SharedArrayBuffer> sab = value.As<SharedArrayBuffer>();
      *data = static_cast<char*>(sab->Data());
      *length = sab->ByteLength();
    }
  };
  char* destination;
  size_t destination_length;
  char* source;
  size_t source_length;
  bytes_of(args[0], &destination, &destination_length);
  bytes_of(args[2], &source, &source_length);

  const uint64_t destination_offset = args[1].As<Uint32>()->Value();
  const uint64_t source_offset = args[3].As<Uint32>()->Value();
  const uint64_t bytes_to_copy = args[4].As<Uint32>()->Value();

  CHECK_LE(destination_offset + bytes_to_copy, destination_length);
  CHECK_LE(source_offset + bytes_to_copy, source_length);
  if (bytes_to_copy > 0) {
    memmove(destination + destination_offset, source + source_offset,
            bytes_to_copy);
  }
}

// ---- Byte swaps ---------------------------------------------------------------

template <size_t kUnit>
void Swap(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!ThrowUnlessBuffer(env, args[0])) return;
  const WritableBytes bytes = GetWritableBytes(args[0]);
  if (bytes.length > 0) CHECK_EQ(bytes.length % kUnit, 0);
  for (size_t i = 0; i + kUnit <= bytes.length; i += kUnit) {
    std::reverse(bytes.data + i, bytes.data + i + kUnit);
  }
  args.GetReturnValue().Set(args[0]);
}

// ---- Text encoding fast paths ----------------------------------------------------

void EncodeInto(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK_GE(args.Length(), 3);
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsUint8Array());
  CHECK(args[2]->IsUint32Array());

  Local<String> source = args[0].As<String>();
  Local<Uint8Array> dest = args[1].As<Uint8Array>();
  const WritableBytes target = GetWritableBytes(dest);
  Local<Uint32Array> results = args[2].As<Uint32Array>();
  CHECK_GE(results->Length(), 2);

  int nchars = 0;
  int written = 0;
  if (target.length > 0) {
    const int capacity = static_cast<int>(
        std::min(target.length, static_cast<size_t>(INT_MAX)));
    written = source->WriteUtf8(
        isolate, target.data, capacity, &nchars,
        String::NO_NULL_TERMINATION | String::REPLACE_INVALID_UTF8);
  }
  uint32_t* result = reinterpret_cast<uint32_t*>(
      static_cast<char*>(results->Buffer()->Data()) + results->ByteOffset());
  result[0] = static_cast<uint32_t>(nchars);
  result[1] = static_cast<uint32_t>(written);
}

void EncodeUtf8String(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());

  Local<String> str = args[0].As<String>();
  size_t room = Utf8Room(str);
  if (room == 0) room = str->Utf8Length(isolate);
  std::unique_ptr<BackingStore> bs;
  {
    NoZeroFillScope no_zero_fill(env->isolate_data());
    bs = ArrayBuffer::NewBackingStore(isolate, room);
  }
  CHECK(bs);
  size_t length = 0;
  if (room > 0) {
    length = str->WriteUtf8(
        isolate, static_cast<char*>(bs->Data()),
        static_cast<int>(std::min(room, static_cast<size_t>(INT_MAX))),
        nullptr, String::NO_NULL_TERMINATION | String::REPLACE_INVALID_UTF8);
    if (length < room) bs = BackingStore::Reallocate(isolate, std::move(bs), length);
  }
  Local<ArrayBuffer> ab = ArrayBuffer::New(isolate, std::move(bs));
  args.GetReturnValue().Set(Uint8Array::New(ab, 0, length));
}

// ---- Zero-fill toggle -----------------------------------------------------------

void GetZeroFillToggle(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  VornArrayBufferAllocator* allocator = env->isolate_data()->vorn_allocator();
  Local<ArrayBuffer> ab;
  if (allocator == nullptr) {
    // A plain engine allocator always zero-fills; writes do nothing.
    ab = ArrayBuffer::New(env->isolate(), sizeof(uint32_t));
  } else {
    uint32_t* zero_fill_field = allocator->zero_fill_field();
    std::unique_ptr<BackingStore> backing = ArrayBuffer::NewBackingStore(
        zero_fill_field, sizeof(*zero_fill_field), BackingStore::EmptyDeleter,
        nullptr);
    ab = ArrayBuffer::New(env->isolate(), std::move(backing));
  }
  if (ab->SetPrivate(env->context(),
                     env->untransferable_object_private_symbol(),
                     v8::True(env->isolate()))
          .IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(Uint32Array::New(ab, 0, 1));
}

// ---- Binding ----------------------------------------------------------------------

#define SLICE_WRITE_ENCODINGS(V)                                              \
  V(ascii, ASCII)                                                             \
  V(base64, BASE64)                                                           \
  V(base64url, BASE64URL)                                                     \
  V(latin1, LATIN1)                                                           \
  V(hex, HEX)                                                                 \
  V(ucs2, UCS2)                                                               \
  V(utf8, UTF8)

void Initialize(Local<Object> target,
                Local<Value> unused,
                Local<Context> context,
                void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  SetMethod(context, target, "setBufferPrototype", SetBufferPrototype);
  // Unsafe buffers' memory, left unfilled unless every buffer is zeroed.
  if (per_process::cli_options == nullptr ||
      !per_process::cli_options->zero_fill_buffers) {
    Local<String> key = FIXED_ONE_BYTE_STRING(isolate, "newUnfilledArrayBuffer");
    target
        ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "createUnsafeArrayBuffer"),
              context->GetExtrasBindingObject()->Get(context, key).ToLocalChecked())
        .Check();
  }
  SetMethodNoSideEffect(context, target, "createFromString", CreateFromString);
  SetMethodNoSideEffect(context, target, "decodeUTF8", DecodeUTF8);
  SetMethodNoSideEffect(context, target, "byteLengthUtf8", ByteLengthUtf8);
  SetMethod(context, target, "copy", Copy);
  SetMethodNoSideEffect(context, target, "compare", Compare);
  SetMethodNoSideEffect(context, target, "compareOffset", CompareOffset);
  SetMethod(context, target, "fill", Fill);
  SetMethodNoSideEffect(context, target, "indexOfBuffer", IndexOfBuffer);
  SetMethodNoSideEffect(context, target, "indexOfNumber", IndexOfNumber);
  SetMethodNoSideEffect(context, target, "indexOfString", IndexOfString);
  SetMethod(context, target, "detachArrayBuffer", DetachArrayBuffer);
  SetMethod(context, target, "copyArrayBuffer", CopyArrayBuffer);
  SetMethod(context, target, "swap16", Swap<2>);
  SetMethod(context, target, "swap32", Swap<4>);
  SetMethod(context, target, "swap64", Swap<8>);
  SetMethod(context, target, "encodeInto", EncodeInto);
  SetMethodNoSideEffect(context, target, "encodeUtf8String", EncodeUtf8String);

  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "kMaxLength"),
            Number::New(isolate, static_cast<double>(Buffer::kMaxLength)))
      .Check();
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "kStringMaxLength"),
            Integer::New(isolate, static_cast<int32_t>(kStringMaxLength)))
      .Check();

#define V(name, enc)                                                          \
  SetMethodNoSideEffect(context, target, #name "Slice", StringSlice<enc>);
  SLICE_WRITE_ENCODINGS(V)
#undef V
#define V(name, enc) SetMethod(context, target, #name "Write", StringWrite<enc>);
  SLICE_WRITE_ENCODINGS(V)
#undef V

  SetMethod(context, target, "getZeroFillToggle", GetZeroFillToggle);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SetBufferPrototype);
  registry->Register(CreateFromString);
  registry->Register(DecodeUTF8);
  registry->Register(ByteLengthUtf8);
  registry->Register(Copy);
  registry->Register(Compare);
  registry->Register(CompareOffset);
  registry->Register(Fill);
  registry->Register(IndexOfBuffer);
  registry->Register(IndexOfNumber);
  registry->Register(IndexOfString);
  registry->Register(Swap<2>);
  registry->Register(Swap<4>);
  registry->Register(Swap<8>);
  registry->Register(EncodeInto);
  registry->Register(EncodeUtf8String);
#define V(name, enc) registry->Register(StringSlice<enc>);
  SLICE_WRITE_ENCODINGS(V)
#undef V
#define V(name, enc) registry->Register(StringWrite<enc>);
  SLICE_WRITE_ENCODINGS(V)
#undef V
  registry->Register(GetZeroFillToggle);
  registry->Register(DetachArrayBuffer);
  registry->Register(CopyArrayBuffer);
}

#undef SLICE_WRITE_ENCODINGS

}  // namespace buffer

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(buffer, vorn::buffer::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(buffer,
                                vorn::buffer::RegisterExternalReferences)
