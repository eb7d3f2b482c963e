#include "vorn_snapshotable.h"

#include <cstring>

#include "debug_utils.h"
#include "env-inl.h"
#include "realm.h"
#include "util.h"

namespace vorn {

using v8::Context;
using v8::HandleScope;
using v8::Local;
using v8::Object;

SnapshotableObject::SnapshotableObject(Environment* env, Local<Object> object,
                                       EmbedderObjectType type)
    : BaseObject(env->principal_realm(), object), type_(type) {}

const char* EmbedderObjectTypeName(EmbedderObjectType type) {
  switch (type) {
#define V(PropertyName, NativeType)                                           \
  case EmbedderObjectType::k_##PropertyName:                                  \
    return #NativeType;
    SERIALIZABLE_OBJECT_TYPES(V)
#undef V
  }
  UNREACHABLE();
}

const char* SnapshotableObject::GetTypeNameChars() const {
  return EmbedderObjectTypeName(type_);
}

bool SnapshotableObject::PrepareForSerialization(Local<Context> context,
                                                 std::string* error) {
  return true;
}

std::vector<uint8_t> SnapshotableObject::BaseRecord(size_t length) const {
  CHECK_GE(length, InternalFieldInfoBase::kBaseSize);
  std::vector<uint8_t> record(length, 0);
  record[0] = static_cast<uint8_t>(type_);
  const uint64_t length64 = length;
  memcpy(record.data() + 8, &length64, sizeof(length64));
  return record;
}

std::vector<uint8_t> SnapshotableObject::Serialize(int index) {
  return BaseRecord(InternalFieldInfoBase::kBaseSize);
}

bool SnapshotableObject::Restore(Local<Context> context,
                                 const std::vector<uint8_t>& record) {
  return record.size() == InternalFieldInfoBase::kBaseSize;
}

std::vector<SnapshotableObject*> CollectSnapshotableObjects(Realm* realm) {
  std::vector<SnapshotableObject*> objects;
  realm->ForEachBaseObjectInOrder([&](BaseObject* obj) {
    if (obj->is_snapshotable())
      objects.push_back(static_cast<SnapshotableObject*>(obj));
  });
  return objects;
}

bool SerializeSnapshotableObjects(Realm* realm,
                                  std::vector<std::vector<uint8_t>>* records,
                                  std::vector<std::string>* type_names,
                                  std::string* error) {
  HandleScope scope(realm->isolate());
  Local<Context> context = realm->context();
  const bool trace =
      per_process::enabled_debug_list.enabled(DebugCategory::MKSNAPSHOT);
  int i = 0;
  for (SnapshotableObject* obj : CollectSnapshotableObjects(realm)) {
    if (trace) {
      fprintf(stderr, "Serialize snapshotable object %i (%p), type=%s\n", i,
              static_cast<void*>(obj), obj->GetTypeNameChars());
    }
    if (!obj->PrepareForSerialization(context, error)) return false;
    records->push_back(obj->Serialize(i));
    type_names->push_back(obj->GetTypeNameChars());
    i++;
  }
  return true;
}

bool RestoreSnapshotableObjects(
    Realm* realm, const std::vector<std::vector<uint8_t>>& records,
    std::string* error) {
  HandleScope scope(realm->isolate());
  Local<Context> context = realm->context();
  std::vector<SnapshotableObject*> objects = CollectSnapshotableObjects(realm);
  if (per_process::enabled_debug_list.enabled(DebugCategory::MKSNAPSHOT)) {
    for (size_t i = 0; i < objects.size(); i++) {
      fprintf(stderr, "Restore snapshotable object %zu (%p), type=%s\n", i,
              static_cast<void*>(objects[i]), objects[i]->GetTypeNameChars());
    }
  }
  // Objects are matched to records type by type, each in the order it was
  // made: the bootstrap may load bindings in another order when it replays.
  constexpr size_t kTypes =
      static_cast<size_t>(EmbedderObjectType::k_util_weak_reference) + 1;
  std::vector<const std::vector<uint8_t>*> by_type[kTypes];
  for (size_t i = 0; i < records.size(); i++) {
    const std::vector<uint8_t>& record = records[i];
    uint64_t length = 0;
    if (record.size() >= InternalFieldInfoBase::kBaseSize)
      memcpy(&length, record.data() + 8, sizeof(length));
    if (record.size() < InternalFieldInfoBase::kBaseSize ||
        length != record.size() || record[0] >= kTypes) {
      *error = "record " + std::to_string(i) + " is malformed";
      return false;
    }
    by_type[record[0]].push_back(&record);
  }
  size_t next[kTypes] = {};
  for (SnapshotableObject* obj : objects) {
    const size_t type = static_cast<size_t>(obj->type());
    if (next[type] == by_type[type].size()) {
      *error = std::string("the replay made a ") + obj->GetTypeNameChars() +
               " that the build did not";
      return false;
    }
    if (!obj->Restore(context, *by_type[type][next[type]++])) {
      *error = std::string("a record of ") + obj->GetTypeNameChars() +
               " does not fit";
      return false;
    }
  }
  for (size_t type = 0; type < kTypes; type++) {
    if (next[type] != by_type[type].size()) {
      *error = std::string("the build made a ") +
               EmbedderObjectTypeName(static_cast<EmbedderObjectType>(type)) +
               " that the replay did not";
      return false;
    }
  }
  return true;
}

}  // namespace vorn
