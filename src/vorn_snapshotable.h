#ifndef SRC_VORN_SNAPSHOTABLE_H_
#define SRC_VORN_SNAPSHOTABLE_H_

// Native objects whose state a startup snapshot records. The build walks
// them in the order they were made and stores one record each; a start
// from the snapshot replays the build, walks the same objects again and
// puts the recorded fields back before any user code runs.

#include <cstdint>
#include <string>
#include <vector>

#include "base_object.h"

namespace vorn {

class Realm;

#define SERIALIZABLE_OBJECT_TYPES(V)                                          \
  V(fs_binding_data, vorn::fs::BindingData)                                   \
  V(v8_binding_data, vorn::v8::BindingData)                                   \
  V(blob_binding_data, vorn::BlobBindingData)                                 \
  V(process_binding_data, vorn::process::BindingData)                         \
  V(util_weak_reference, vorn::util::WeakReference)

enum class EmbedderObjectType : uint8_t {
#define V(PropertyName, NativeType) k_##PropertyName,
  SERIALIZABLE_OBJECT_TYPES(V)
#undef V
};

// The record of one object, laid out as raw bytes in host order: byte 0 the
// type, bytes 8 to 15 the whole record's length.
struct InternalFieldInfoBase {
  EmbedderObjectType type;
  uint64_t length;

  static constexpr size_t kBaseSize = 16;
};

struct WeakReferenceFieldInfo : InternalFieldInfoBase {
  uint64_t target = 0;  // 0: no target
  uint64_t reference_count = 0;

  static constexpr size_t kSize = 32;
};

class SnapshotableObject : public BaseObject {
 public:
  SnapshotableObject(Environment* env, v8::Local<v8::Object> object,
                     EmbedderObjectType type);

  bool is_snapshotable() const override { return true; }
  // False with `error` set when the object's state cannot be recorded; the
  // build then writes no blob.
  virtual bool PrepareForSerialization(v8::Local<v8::Context> context,
                                       std::string* error);
  // The object's record; binding data records are the base alone.
  virtual std::vector<uint8_t> Serialize(int index);
  // Puts back what Serialize recorded (the record's type already matches).
  virtual bool Restore(v8::Local<v8::Context> context,
                       const std::vector<uint8_t>& record);

  EmbedderObjectType type() const { return type_; }
  const char* GetTypeNameChars() const;

 protected:
  std::vector<uint8_t> BaseRecord(size_t length) const;

 private:
  EmbedderObjectType type_;
};

const char* EmbedderObjectTypeName(EmbedderObjectType type);

// The principal realm's snapshotable objects in the order they were made.
std::vector<SnapshotableObject*> CollectSnapshotableObjects(Realm* realm);

// Records every object (after preparing it); false with `error` set when
// one cannot be recorded.
bool SerializeSnapshotableObjects(Realm* realm,
                                  std::vector<std::vector<uint8_t>>* records,
                                  std::vector<std::string>* type_names,
                                  std::string* error);

// After a replay: the same objects in the same order take their records
// back. False with `error` set when the replay made other objects.
bool RestoreSnapshotableObjects(
    Realm* realm, const std::vector<std::vector<uint8_t>>& records,
    std::string* error);

}  // namespace vorn

#endif  // SRC_VORN_SNAPSHOTABLE_H_
