#include "vorn_blob.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "threadpoolwork-inl.h"
#include "util-inl.h"
#include "vorn_messaging.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Undefined;
using v8::Value;

namespace {

// Parts at most this long are copied into a store of our own instead of
// taking over the script's buffer: the engine keeps such small bytes inside
// the buffer's GC cell and would have to pin it for as long as the Blob
// lives.
constexpr size_t kCopySmallPartLimit = 256;

// Reads of at most this many bytes in at most kMaxSyncEntries pieces are
// copied on the calling thread; the hop to the pool would cost more.
constexpr size_t kMaxSyncLength = 4095;
constexpr size_t kMaxSyncEntries = 3;

// Copies every entry in order into `destination` (of exactly `length` bytes).
void CopyEntries(const std::vector<BlobEntry>& entries, size_t length,
                 BackingStore* destination) {
  if (length == 0) return;
  uint8_t* out = static_cast<uint8_t*>(destination->Data());
  size_t total = 0;
  for (const BlobEntry& entry : entries) {
    CHECK_LE(entry.length, length - total);
    if (entry.length == 0) continue;
    const uint8_t* from = static_cast<const uint8_t*>(entry.store->Data());
    memcpy(out + total, from + entry.offset, entry.length);
    total += entry.length;
  }
}

// Memory for a read, or null when there is none to be had. It is left
// uninitialised, as the copy writes every byte.
std::shared_ptr<BackingStore> NewDestination(Isolate* isolate, size_t length) {
  if (length == 0) return ArrayBuffer::NewBackingStore(isolate, 0);
  char* data = UncheckedMalloc(length);
  if (data == nullptr) return nullptr;
  return ArrayBuffer::NewBackingStore(
      data, length, [](void* data, size_t, void*) { free(data); }, nullptr);
}

// The entry for a fresh view the script hands over: the Blob becomes the
// only owner of its bytes and the view's buffer is detached.
BlobEntry TakeOverView(Isolate* isolate, Local<ArrayBufferView> view) {
  CHECK_EQ(view->ByteOffset(), 0);
  size_t length = view->ByteLength();
  Local<ArrayBuffer> buffer = view->Buffer();
  std::shared_ptr<BackingStore> store;
  if (length <= kCopySmallPartLimit) {
    store = ArrayBuffer::NewBackingStore(isolate, length);
    if (length > 0) view->CopyContents(store->Data(), length);
  } else {
    store = buffer->GetBackingStore();
  }
  buffer->Detach();
  return BlobEntry{std::move(store), length, 0};
}

}  // namespace

// ---- Blob -----------------------------------------------------------------

Local<FunctionTemplate> Blob::GetConstructorTemplate(Environment* env) {
  Local<FunctionTemplate> tmpl = env->blob_constructor_template();
  if (!tmpl.IsEmpty()) return tmpl;
  Isolate* isolate = env->isolate();
  tmpl = NewFunctionTemplate(isolate, nullptr);
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  tmpl->Inherit(BaseObject::GetConstructorTemplate(env));
  tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "Blob"));
  SetProtoMethod(isolate, tmpl, "toArrayBuffer", ToArrayBuffer);
  SetProtoMethod(isolate, tmpl, "slice", ToSlice);
  env->set_blob_constructor_template(tmpl);
  return tmpl;
}

bool Blob::HasInstance(Environment* env, Local<Value> object) {
  return GetConstructorTemplate(env)->HasInstance(object);
}

BaseObjectPtr<Blob> Blob::Create(Environment* env,
                                 const std::vector<BlobEntry>& entries,
                                 size_t length) {
  HandleScope scope(env->isolate());
  Local<Function> ctor;
  if (!GetConstructorTemplate(env)->GetFunction(env->context()).ToLocal(&ctor))
    return BaseObjectPtr<Blob>();
  Local<Object> obj;
  if (!ctor->NewInstance(env->context()).ToLocal(&obj))
    return BaseObjectPtr<Blob>();
  return MakeBaseObject<Blob>(env, obj, entries, length);
}

Blob::Blob(Environment* env, Local<Object> obj,
           const std::vector<BlobEntry>& entries, size_t length)
    : BaseObject(env, obj), entries_(entries), length_(length) {
  MakeWeak();
}

void Blob::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  CHECK(args[0]->IsArray());
  CHECK(args[1]->IsUint32());
  Local<Array> sources = args[0].As<Array>();
  size_t length = args[1].As<Uint32>()->Value();

  std::vector<BlobEntry> entries;
  size_t total = 0;
  // The length is read again each round, as the array is the script's.
  for (uint32_t i = 0; i < sources->Length(); i++) {
    Local<Value> item;
    if (!sources->Get(context, i).ToLocal(&item)) return;
    if (item->IsArrayBufferView()) {
      entries.push_back(TakeOverView(isolate, item.As<ArrayBufferView>()));
      total += entries.back().length;
      continue;
    }
    CHECK(HasInstance(env, item));
    Blob* part;
    ASSIGN_OR_RETURN_UNWRAP(&part, item);
    entries.insert(entries.end(), part->entries_.begin(), part->entries_.end());
    total += part->length_;
  }
  CHECK_EQ(total, length);

  BaseObjectPtr<Blob> blob = Create(env, entries, length);
  if (blob) args.GetReturnValue().Set(blob->object());
}

MaybeLocal<Value> Blob::GetArrayBuffer(Environment* env) {
  EscapableHandleScope scope(env->isolate());
  std::shared_ptr<BackingStore> store = NewDestination(env->isolate(), length_);
  if (!store) {
    THROW_ERR_MEMORY_ALLOCATION_FAILED(env);
    return MaybeLocal<Value>();
  }
  CopyEntries(entries_, length_, store.get());
  return scope.Escape(ArrayBuffer::New(env->isolate(), std::move(store)));
}

void Blob::ToArrayBuffer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Blob* blob;
  ASSIGN_OR_RETURN_UNWRAP(&blob, args.This());
  Local<Value> result;
  if (blob->GetArrayBuffer(env).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void Blob::ToSlice(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Blob* blob;
  ASSIGN_OR_RETURN_UNWRAP(&blob, args.This());
  CHECK(args[0]->IsUint32());
  CHECK(args[1]->IsUint32());
  size_t start = args[0].As<Uint32>()->Value();
  size_t end = args[1].As<Uint32>()->Value();
  BaseObjectPtr<Blob> slice = blob->Slice(env, start, end);
  if (slice) args.GetReturnValue().Set(slice->object());
}

BaseObjectPtr<Blob> Blob::Slice(Environment* env, size_t start, size_t end) {
  CHECK_LE(start, length_);
  CHECK_LE(end, length_);
  CHECK_LE(start, end);

  size_t total = end - start;
  std::vector<BlobEntry> pieces;
  size_t remaining = total;
  // The first entry that reaches past `start`, found by halving: a Blob
  // of many parts is often read slice after slice.
  if (entry_ends_.size() != entries_.size()) {
    entry_ends_.clear();
    size_t sum = 0;
    for (const BlobEntry& entry : entries_)
      entry_ends_.push_back(sum += entry.length);
  }
  size_t first =
      std::upper_bound(entry_ends_.begin(), entry_ends_.end(), start) -
      entry_ends_.begin();
  size_t skip = first == 0 ? start : start - entry_ends_[first - 1];
  for (size_t i = first; i < entries_.size(); i++) {
    const BlobEntry& entry = entries_[i];
    if (remaining == 0) break;
    if (skip >= entry.length) {
      skip -= entry.length;
      continue;
    }
    size_t take = std::min(remaining, entry.length - skip);
    pieces.push_back(BlobEntry{entry.store, take, entry.offset + skip});
    remaining -= take;
    skip = 0;
  }
  return Create(env, pieces, total);
}

void Blob::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("store", length_);
}

// ---- FixedSizeBlobCopyJob -------------------------------------------------

FixedSizeBlobCopyJob::FixedSizeBlobCopyJob(Environment* env,
                                           Local<Object> object, Blob* blob,
                                           Mode mode)
    : AsyncWrap(env, object, AsyncWrap::PROVIDER_FIXEDSIZEBLOBCOPY),
      ThreadPoolWork(env, "blob"),
      mode_(mode),
      source_(blob->entries()),
      length_(blob->length()) {
  // An asynchronous job keeps itself alive until its work has come back.
  if (mode == Mode::SYNC) MakeWeak();
}

void FixedSizeBlobCopyJob::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args.IsConstructCall());
  CHECK(args[0]->IsObject());
  CHECK(Blob::HasInstance(env, args[0]));
  Blob* blob;
  ASSIGN_OR_RETURN_UNWRAP(&blob, args[0]);
  Mode mode = blob->length() > kMaxSyncLength ||
                      blob->entries().size() > kMaxSyncEntries
                  ? Mode::ASYNC
                  : Mode::SYNC;
  new FixedSizeBlobCopyJob(env, args.This(), blob, mode);
}

void FixedSizeBlobCopyJob::Run(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  FixedSizeBlobCopyJob* job;
  ASSIGN_OR_RETURN_UNWRAP(&job, args.This());
  // A second run would overwrite a destination the pool may be filling.
  if (job->destination_) return;
  job->destination_ = NewDestination(env->isolate(), job->length_);
  if (!job->destination_) return THROW_ERR_MEMORY_ALLOCATION_FAILED(env);
  if (job->mode() == Mode::ASYNC) return job->ScheduleWork();
  job->DoThreadPoolWork();
  args.GetReturnValue().Set(
      ArrayBuffer::New(env->isolate(), job->destination_));
}

void FixedSizeBlobCopyJob::DoThreadPoolWork() {
  CopyEntries(source_, length_, destination_.get());
}

void FixedSizeBlobCopyJob::AfterThreadPoolWork(int status) {
  Environment* env = AsyncWrap::env();
  CHECK_EQ(mode_, Mode::ASYNC);
  CHECK(status == 0 || status == UV_ECANCELED);
  std::unique_ptr<FixedSizeBlobCopyJob> ptr(this);
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  Local<Value> args[2];
  if (status == UV_ECANCELED) {
    args[0] = Number::New(env->isolate(), status);
    args[1] = Undefined(env->isolate());
  } else {
    args[0] = Undefined(env->isolate());
    args[1] = ArrayBuffer::New(env->isolate(), destination_);
  }
  // Nothing to deliver once the environment is going away.
  if (!env->can_call_into_js()) return;
  Local<Value> ondone;
  if (object()->Get(env->context(), env->ondone_string()).ToLocal(&ondone) &&
      ondone->IsFunction()) {
    MakeCallback(ondone.As<Function>(), arraysize(args), args);
  }
}

void FixedSizeBlobCopyJob::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("source", length_);
  if (destination_)
    tracker->TrackFieldWithSize("destination", destination_->ByteLength());
}

void FixedSizeBlobCopyJob::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> job = NewFunctionTemplate(isolate, New);
  job->Inherit(AsyncWrap::GetConstructorTemplate(env));
  job->InstanceTemplate()->SetInternalFieldCount(
      AsyncWrap::kInternalFieldCount);
  SetProtoMethod(isolate, job, "run", Run);
  SetConstructorFunction(env->context(), target, "FixedSizeBlobCopyJob", job);
}

void FixedSizeBlobCopyJob::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Run);
}

// ---- The object-URL store -------------------------------------------------

BlobBindingData::StoredDataObject::StoredDataObject(
    const BaseObjectPtr<Blob>& blob, size_t length, const std::string& type)
    : blob(blob), length(length), type(type) {}

void BlobBindingData::StoredDataObject::MemoryInfo(
    MemoryTracker* tracker) const {
  tracker->TrackField("blob", blob);
  tracker->TrackFieldWithSize("type", type.length());
}

BlobBindingData::BlobBindingData(Environment* env, Local<Object> wrap)
    : SnapshotableObject(env, wrap, EmbedderObjectType::k_blob_binding_data) {}

BlobBindingData::~BlobBindingData() { data_objects_.clear(); }

void BlobBindingData::store_data_object(const std::string& uuid,
                                        const StoredDataObject& object) {
  data_objects_[uuid] = object;
}

void BlobBindingData::revoke_data_object(const std::string& uuid) {
  auto it = data_objects_.find(uuid);
  if (it == data_objects_.end()) return;
  data_objects_.erase(it);
  CHECK_EQ(data_objects_.find(uuid), data_objects_.end());
}

BlobBindingData::StoredDataObject BlobBindingData::get_data_object(
    const std::string& uuid) {
  auto it = data_objects_.find(uuid);
  if (it == data_objects_.end()) return StoredDataObject();
  return it->second;
}

void BlobBindingData::MemoryInfo(MemoryTracker* tracker) const {
  size_t size = 0;
  for (const auto& pair : data_objects_)
    size += pair.first.length() + sizeof(pair.second);
  tracker->TrackFieldWithSize("data_objects", size);
}

void Blob::StoreDataObject(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  BlobBindingData* binding_data = Realm::GetBindingData<BlobBindingData>(args);
  CHECK(args[0]->IsString());
  CHECK(HasInstance(env, args[1]));
  CHECK(args[2]->IsUint32());
  CHECK(args[3]->IsString());
  Utf8Value id(env->isolate(), args[0]);
  Blob* blob;
  ASSIGN_OR_THROW_UNWRAP_ARG(&blob, args[1], "a Blob");
  size_t length = args[2].As<Uint32>()->Value();
  Utf8Value type(env->isolate(), args[3]);
  binding_data->store_data_object(
      id.ToString(), BlobBindingData::StoredDataObject(
                         BaseObjectPtr<Blob>(blob), length, type.ToString()));
}

void Blob::GetDataObject(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  BlobBindingData* binding_data = Realm::GetBindingData<BlobBindingData>(args);
  CHECK(args[0]->IsString());
  Utf8Value id(isolate, args[0]);
  BlobBindingData::StoredDataObject stored =
      binding_data->get_data_object(id.ToString());
  if (!stored.blob) return;
  Local<Value> type;
  if (!String::NewFromUtf8(isolate, stored.type.c_str(),
                           v8::NewStringType::kNormal,
                           static_cast<int>(stored.type.length()))
           .ToLocal(&type)) {
    return;
  }
  Local<Value> elements[] = {
      stored.blob->object(),
      Uint32::NewFromUnsigned(isolate, static_cast<uint32_t>(stored.length)),
      type,
  };
  args.GetReturnValue().Set(Array::New(isolate, elements, arraysize(elements)));
}

void Blob::RevokeDataObject(const FunctionCallbackInfo<Value>& args) {
  BlobBindingData* binding_data = Realm::GetBindingData<BlobBindingData>(args);
  CHECK(args[0]->IsString());
  Utf8Value id(args.GetIsolate(), args[0]);
  binding_data->revoke_data_object(id.ToString());
}

// ---- Registration ---------------------------------------------------------

void Blob::Initialize(Local<Object> target, Local<Value> unused,
                      Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  BlobBindingData* binding_data =
      env->AddBindingData<BlobBindingData>(context, target);
  if (binding_data == nullptr) return;

  SetMethod(context, target, "createBlob", New);
  SetMethod(context, target, "storeDataObject", StoreDataObject);
  SetMethod(context, target, "getDataObject", GetDataObject);
  SetMethod(context, target, "revokeDataObject", RevokeDataObject);
  FixedSizeBlobCopyJob::Initialize(env, target);
}

void Blob::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(ToArrayBuffer);
  registry->Register(ToSlice);
  registry->Register(StoreDataObject);
  registry->Register(GetDataObject);
  registry->Register(RevokeDataObject);
  FixedSizeBlobCopyJob::RegisterExternalReferences(registry);
}

namespace {

class BlobTransferData : public worker::TransferData {
 public:
  BlobTransferData(const std::vector<BlobEntry>& entries, size_t length)
      : entries_(entries), length_(length) {}

  BaseObjectPtr<BaseObject> Deserialize(
      Environment* env, v8::Local<v8::Context> context,
      std::unique_ptr<worker::TransferData> self) override {
    return Blob::Create(env, entries_, length_);
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(BlobTransferData)
  SET_SELF_SIZE(BlobTransferData)

 private:
  std::vector<BlobEntry> entries_;
  size_t length_;
};

}  // namespace

std::unique_ptr<worker::TransferData> Blob::CloneForMessaging() const {
  return std::make_unique<BlobTransferData>(entries_, length_);
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(blob, vorn::Blob::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(blob, vorn::Blob::RegisterExternalReferences)
