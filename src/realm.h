// The state of one context: its bootstrap, its native objects and their
// cleanup, its binding data and its strong values.
#ifndef SRC_REALM_H_
#define SRC_REALM_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base_object.h"
#include "cleanup_queue.h"
#include "env_properties.h"
#include "v8.h"

namespace vorn {

class Environment;
class IsolateData;

// Binding data by type name, owned by the realm; context slot 35 points
// at it so that binding methods find it from their calling context. Binding
// methods look their data up on every call, so names seen before are found
// by the address and length of the name (a type names itself with the same
// literal wherever it asks), the map only the first time.
class BindingDataStore {
 public:
  BaseObject* Find(std::string_view name) {
    for (const Seen& seen : seen_) {
      if (seen.name == name.data() && seen.length == name.size()) {
        return seen.data;
      }
    }
    auto it = map_.find(name);
    if (it == map_.end()) return nullptr;
    seen_.push_back({name.data(), name.size(), it->second.get()});
    return it->second.get();
  }
  // False when `name` is taken.
  bool Add(std::string_view name, BaseObjectPtr<BaseObject> data) {
    return map_.emplace(std::string(name), std::move(data)).second;
  }
  void clear() {
    seen_.clear();
    map_.clear();
  }
  bool empty() const { return map_.empty(); }

 private:
  struct Seen {
    const char* name;
    size_t length;
    BaseObject* data;
  };
  std::vector<Seen> seen_;
  std::map<std::string, BaseObjectPtr<BaseObject>, std::less<>> map_;
};

class Realm : public MemoryRetainer {
 public:
  Realm(Environment* env, v8::Local<v8::Context> context);
  ~Realm() override;
  Realm(const Realm&) = delete;
  Realm& operator=(const Realm&) = delete;

  SET_MEMORY_INFO_NAME(Realm)
  SET_SELF_SIZE(Realm)
  void MemoryInfo(MemoryTracker* tracker) const override;

  // The realm of a context (slot 38), or null.
  static inline Realm* GetCurrent(v8::Isolate* isolate);
  static inline Realm* GetCurrent(v8::Local<v8::Context> context);
  static inline Realm* GetCurrent(
      const v8::FunctionCallbackInfo<v8::Value>& info);

  // Compiles the builtin `id` and calls it with receiver undefined and
  // `arguments`; empty when compiling or the call failed (the async-id
  // stack is then cleared).
  v8::MaybeLocal<v8::Value> ExecuteBootstrapper(
      const char* id, std::vector<v8::Local<v8::Value>>* arguments);
  // Runs the bootstrap scripts in their fixed order; empty on failure.
  v8::MaybeLocal<v8::Value> RunBootstrapping();
  bool has_run_bootstrapping_code() const {
    return has_run_bootstrapping_code_;
  }

  // Deletes the remaining native objects (their DeleteMe hooks).
  void RunCleanup();
  inline bool has_pending_cleanup() const {
    return !cleanup_queue_.empty() || !binding_data_store_.empty();
  }

  inline Environment* env() const { return env_; }
  inline v8::Isolate* isolate() const { return isolate_; }
  inline IsolateData* isolate_data() const;
  // The realm holds its context from start to end: a use reads the held
  // handle's own slot instead of making a handle of its own.
  v8::Local<v8::Context> context() const {
    return v8::Local<v8::Context>::FromSlot(context_.slot());
  }

  // Native objects of the realm: each one's DeleteMe hook.
  inline void AddCleanupHook(CleanupQueue::Callback fn, void* arg) {
    cleanup_queue_.Add(fn, arg);
  }
  inline void RemoveCleanupHook(CleanupQueue::Callback fn, void* arg) {
    cleanup_queue_.Remove(fn, arg);
  }
  template <typename T>
  void ForEachBaseObject(T&& iterator) const {
    cleanup_queue_.ForEachBaseObject(std::forward<T>(iterator));
  }
  template <typename T>
  void ForEachBaseObjectInOrder(T&& iterator) const {
    cleanup_queue_.ForEachBaseObjectInOrder(std::forward<T>(iterator));
  }
  inline void TrackBaseObject(BaseObject* bo);
  inline void UntrackBaseObject(BaseObject* bo);
  inline int64_t base_object_created_after_bootstrap() const {
    return base_object_count_ - base_object_created_by_bootstrap_;
  }
  inline int64_t base_object_count() const { return base_object_count_; }

  // Creates the binding data T(env, target, args...) and enters it under
  // T::type_name (anything convertible to std::string_view); a name
  // entered twice is fatal.
  template <typename T, typename... Args>
  inline T* AddBindingData(v8::Local<v8::Context> context,
                           v8::Local<v8::Object> target, Args&&... args);
  // The binding data T of the calling context; none is fatal.
  template <typename T, typename U>
  static inline T* GetBindingData(const v8::PropertyCallbackInfo<U>& info);
  static inline BindingDataStore* GetBindingDataStore(
      v8::Local<v8::Context> context);
  template <typename T>
  static inline T* GetBindingData(
      const v8::FunctionCallbackInfo<v8::Value>& info);
  template <typename T>
  static inline T* GetBindingData(v8::Local<v8::Context> context);
  inline BindingDataStore* binding_data_store() { return &binding_data_store_; }

#define V(PropertyName, TypeName)                                             \
  inline v8::Local<TypeName> PropertyName() const;                            \
  inline void set_##PropertyName(v8::Local<TypeName> value);
  PER_REALM_STRONG_PERSISTENT_VALUES(V)
#undef V

 private:
  void CreateProperties();

  Environment* env_;
  v8::Isolate* isolate_;
  v8::Global<v8::Context> context_;
  bool has_run_bootstrapping_code_ = false;

  int64_t base_object_count_ = 0;
  int64_t base_object_created_by_bootstrap_ = 0;

  BindingDataStore binding_data_store_;
  CleanupQueue cleanup_queue_;

#define V(PropertyName, TypeName) v8::Global<TypeName> PropertyName##_;
  PER_REALM_STRONG_PERSISTENT_VALUES(V)
#undef V
};

}  // namespace vorn

#endif  // SRC_REALM_H_
