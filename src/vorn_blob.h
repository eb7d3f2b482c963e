// Blobs: immutable byte sequences made of windows into shared backing
// stores, and the per-environment store of object URLs.
#ifndef SRC_VORN_BLOB_H_
#define SRC_VORN_BLOB_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "async_wrap.h"
#include "base_object.h"
#include "env.h"
#include "memory_tracker.h"
#include "threadpoolwork-inl.h"
#include "v8.h"
#include "vorn_snapshotable.h"

namespace vorn {

class ExternalReferenceRegistry;

// One piece of a Blob: `length` bytes of `store` starting at `offset`.
struct BlobEntry {
  std::shared_ptr<v8::BackingStore> store;
  size_t length;
  size_t offset;
};

class Blob : public BaseObject {
 public:
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ToArrayBuffer(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ToSlice(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void StoreDataObject(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetDataObject(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RevokeDataObject(const v8::FunctionCallbackInfo<v8::Value>& args);

  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static bool HasInstance(Environment* env, v8::Local<v8::Value> object);

  static BaseObjectPtr<Blob> Create(Environment* env,
                                    const std::vector<BlobEntry>& entries,
                                    size_t length);

  Blob(Environment* env, v8::Local<v8::Object> obj,
       const std::vector<BlobEntry>& entries, size_t length);

  BaseObjectPtr<Blob> Slice(Environment* env, size_t start, size_t end);
  v8::MaybeLocal<v8::Value> GetArrayBuffer(Environment* env);

  const std::vector<BlobEntry>& entries() const { return entries_; }
  size_t length() const { return length_; }

  // A Blob is immutable: a clone shares its bytes, on any thread.
  TransferMode GetTransferMode() const override {
    return TransferMode::kCloneable;
  }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Blob)
  SET_SELF_SIZE(Blob)

 private:
  std::vector<BlobEntry> entries_;
  size_t length_ = 0;
  // Where each entry ends, made on the first slice.
  std::vector<size_t> entry_ends_;
};

// One read of a Blob into a new ArrayBuffer: on the calling thread for
// small Blobs, on the thread pool otherwise.
class FixedSizeBlobCopyJob : public AsyncWrap, public ThreadPoolWork {
 public:
  enum class Mode { SYNC, ASYNC };

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Run(const v8::FunctionCallbackInfo<v8::Value>& args);

  bool IsNotIndicativeOfMemoryLeakAtExit() const override { return true; }

  void DoThreadPoolWork() override;
  void AfterThreadPoolWork(int status) override;

  Mode mode() const { return mode_; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(FixedSizeBlobCopyJob)
  SET_SELF_SIZE(FixedSizeBlobCopyJob)

 private:
  FixedSizeBlobCopyJob(Environment* env, v8::Local<v8::Object> object,
                       Blob* blob, Mode mode);

  Mode mode_;
  std::vector<BlobEntry> source_;
  std::shared_ptr<v8::BackingStore> destination_;
  size_t length_ = 0;
};

// The object-URL table of one environment: id -> Blob, held strongly until
// revoked or until the environment ends.
class BlobBindingData : public SnapshotableObject {
 public:
  BlobBindingData(Environment* env, v8::Local<v8::Object> wrap);
  ~BlobBindingData() override;

  struct StoredDataObject : public MemoryRetainer {
    BaseObjectPtr<Blob> blob;
    size_t length = 0;
    std::string type;

    StoredDataObject() = default;
    StoredDataObject(const BaseObjectPtr<Blob>& blob, size_t length,
                     const std::string& type);

    void MemoryInfo(MemoryTracker* tracker) const override;
    SET_SELF_SIZE(StoredDataObject)
    SET_MEMORY_INFO_NAME(StoredDataObject)
  };

  void store_data_object(const std::string& uuid,
                         const StoredDataObject& object);
  void revoke_data_object(const std::string& uuid);
  StoredDataObject get_data_object(const std::string& uuid);

  static constexpr const char* type_name = "vorn::BlobBindingData";

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_SELF_SIZE(BlobBindingData)
  SET_MEMORY_INFO_NAME(BlobBindingData)

 private:
  std::unordered_map<std::string, StoredDataObject> data_objects_;
};

}  // namespace vorn

#endif  // SRC_VORN_BLOB_H_
