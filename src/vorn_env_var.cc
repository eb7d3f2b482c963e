// The environment-variable stores and the interceptors behind process.env.

#include <time.h>  // tzset()
#include <uv.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_mutex.h"

namespace vorn {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Name;
using v8::NamedPropertyHandlerConfiguration;
using v8::NewStringType;
using v8::Nothing;
using v8::Object;
using v8::ObjectTemplate;
using v8::PropertyCallbackInfo;
using v8::PropertyDescriptor;
using v8::PropertyHandlerFlags;
using v8::String;
using v8::Value;

class RealEnvStore final : public KVStore {
 public:
  MaybeLocal<String> Get(Isolate* isolate, Local<String> key) const override;
  std::optional<std::string> Get(const char* key) const override;
  void Set(Isolate* isolate, Local<String> key, Local<String> value) override;
  int32_t Query(const char* key) const override;
  int32_t Query(Isolate* isolate, Local<String> key) const override;
  void Delete(Isolate* isolate, Local<String> key) override;
  Local<Array> Enumerate(Isolate* isolate) const override;
};

class MapKVStore final : public KVStore {
 public:
  MaybeLocal<String> Get(Isolate* isolate, Local<String> key) const override;
  std::optional<std::string> Get(const char* key) const override;
  void Set(Isolate* isolate, Local<String> key, Local<String> value) override;
  int32_t Query(const char* key) const override;
  int32_t Query(Isolate* isolate, Local<String> key) const override;
  void Delete(Isolate* isolate, Local<String> key) override;
  Local<Array> Enumerate(Isolate* isolate) const override;

  std::shared_ptr<KVStore> Clone(Isolate* isolate) const override;

  MapKVStore() = default;
  MapKVStore(const MapKVStore& other) : KVStore(), map_(other.map_) {}

 private:
  mutable Mutex mutex_;
  std::unordered_map<std::string, std::string> map_;
};

namespace per_process {
Mutex env_var_mutex;
std::shared_ptr<KVStore> system_environment = std::make_shared<RealEnvStore>();
}  // namespace per_process

namespace {

// TZ changes must reach the C library and the engine's Date at once.
void DateTimeConfigurationChangeNotification(Isolate* isolate,
                                             const char* key) {
  if (strcmp(key, "TZ") != 0) return;
  tzset();
  isolate->DateTimeConfigurationChangeNotification(
      Isolate::TimeZoneDetection::kRedetect);
}

// The DEP0104 warning is due once per environment.
bool EmitProcessEnvWarning(Environment* env) {
  bool due = env->process_env_warning_due;
  env->process_env_warning_due = false;
  return due;
}

}  // namespace

std::optional<std::string> GetRealEnvVar(const char* key) {
  Mutex::ScopedLock lock(per_process::env_var_mutex);
  MaybeStackBuffer<char, 256> val;
  size_t init_sz = 256;
  int ret = uv_os_getenv(key, *val, &init_sz);
  if (ret == UV_ENOBUFS) {
    // The buffer was too small; libuv told the size it needs.
    val.AllocateSufficientStorage(init_sz);
    ret = uv_os_getenv(key, *val, &init_sz);
  }
  if (ret < 0) return std::nullopt;
  return std::string(*val, init_sz);
}

std::optional<std::string> RealEnvStore::Get(const char* key) const {
  return GetRealEnvVar(key);
}

MaybeLocal<String> RealEnvStore::Get(Isolate* isolate,
                                     Local<String> property) const {
  Utf8Value key(isolate, property);
  std::optional<std::string> value = Get(*key);
  if (!value.has_value()) return MaybeLocal<String>();
  return String::NewFromUtf8(isolate, value->data(), NewStringType::kNormal,
                             static_cast<int>(value->size()));
}

void RealEnvStore::Set(Isolate* isolate, Local<String> property,
                       Local<String> value) {
  Mutex::ScopedLock lock(per_process::env_var_mutex);
  Utf8Value key(isolate, property);
  Utf8Value val(isolate, value);
  // A name the system refuses (empty, or holding "=") is ignored.
  uv_os_setenv(*key, *val);
  DateTimeConfigurationChangeNotification(isolate, *key);
}

int32_t RealEnvStore::Query(const char* key) const {
  Mutex::ScopedLock lock(per_process::env_var_mutex);
  char val[2];
  size_t init_sz = sizeof(val);
  int ret = uv_os_getenv(key, val, &init_sz);
  if (ret == UV_ENOENT) return -1;
  return 0;
}

int32_t RealEnvStore::Query(Isolate* isolate, Local<String> property) const {
  Utf8Value key(isolate, property);
  return Query(*key);
}

void RealEnvStore::Delete(Isolate* isolate, Local<String> property) {
  Mutex::ScopedLock lock(per_process::env_var_mutex);
  Utf8Value key(isolate, property);
  uv_os_unsetenv(*key);
  DateTimeConfigurationChangeNotification(isolate, *key);
}

Local<Array> RealEnvStore::Enumerate(Isolate* isolate) const {
  Mutex::ScopedLock lock(per_process::env_var_mutex);
  uv_env_item_t* items;
  int count;
  CHECK_EQ(uv_os_environ(&items, &count), 0);
  struct FreeEnviron {
    uv_env_item_t* items;
    int count;
    ~FreeEnviron() { uv_os_free_environ(items, count); }
  } free_environ{items, count};

  MaybeStackBuffer<Local<Value>, 256> env_v(count);
  int env_v_index = 0;
  for (int i = 0; i < count; i++) {
    Local<String> name;
    if (!String::NewFromUtf8(isolate, items[i].name).ToLocal(&name)) {
      THROW_ERR_STRING_TOO_LONG(
          isolate, "Cannot create a string longer than 0x%x characters",
          0x1fffffe8);
      return Local<Array>();
    }
    env_v[env_v_index++] = name;
  }

  return Array::New(isolate, env_v.out(), env_v_index);
}

std::shared_ptr<KVStore> KVStore::Clone(Isolate* isolate) const {
  HandleScope handle_scope(isolate);
  Local<Context> context = isolate->GetCurrentContext();

  std::shared_ptr<KVStore> copy = KVStore::CreateMapKVStore();
  Local<Array> keys = Enumerate(isolate);
  // A name too long for a string left an exception: an empty copy results.
  if (keys.IsEmpty()) return copy;
  uint32_t keys_length = keys->Length();
  for (uint32_t i = 0; i < keys_length; i++) {
    Local<Value> key = keys->Get(context, i).ToLocalChecked();
    CHECK(key->IsString());
    Local<String> value;
    // Another thread may have removed it since the names were listed.
    if (!Get(isolate, key.As<String>()).ToLocal(&value)) continue;
    copy->Set(isolate, key.As<String>(), value);
  }
  return copy;
}

std::optional<std::string> MapKVStore::Get(const char* key) const {
  Mutex::ScopedLock lock(mutex_);
  auto it = map_.find(key);
  return it == map_.end() ? std::nullopt : std::make_optional(it->second);
}

MaybeLocal<String> MapKVStore::Get(Isolate* isolate, Local<String> key) const {
  Utf8Value str(isolate, key);
  std::optional<std::string> value = Get(*str);
  if (!value.has_value()) return MaybeLocal<String>();
  return String::NewFromUtf8(isolate, value->data(), NewStringType::kNormal,
                             static_cast<int>(value->size()));
}

void MapKVStore::Set(Isolate* isolate, Local<String> key, Local<String> value) {
  Mutex::ScopedLock lock(mutex_);
  Utf8Value key_str(isolate, key);
  Utf8Value value_str(isolate, value);
  if (*key_str != nullptr && key_str.length() > 0 && *value_str != nullptr) {
    map_[std::string(*key_str, key_str.length())] =
        std::string(*value_str, value_str.length());
  }
}

int32_t MapKVStore::Query(const char* key) const {
  Mutex::ScopedLock lock(mutex_);
  return map_.find(key) == map_.end() ? -1 : 0;
}

int32_t MapKVStore::Query(Isolate* isolate, Local<String> key) const {
  Utf8Value str(isolate, key);
  return Query(*str);
}

void MapKVStore::Delete(Isolate* isolate, Local<String> key) {
  Mutex::ScopedLock lock(mutex_);
  Utf8Value str(isolate, key);
  map_.erase(std::string(*str, str.length()));
}

Local<Array> MapKVStore::Enumerate(Isolate* isolate) const {
  Mutex::ScopedLock lock(mutex_);
  std::vector<Local<Value>> values;
  values.reserve(map_.size());
  for (const auto& pair : map_) {
    values.emplace_back(
        String::NewFromUtf8(isolate, pair.first.data(), NewStringType::kNormal,
                            static_cast<int>(pair.first.size()))
            .ToLocalChecked());
  }
  return Array::New(isolate, values.data(), values.size());
}

std::shared_ptr<KVStore> MapKVStore::Clone(Isolate* isolate) const {
  Mutex::ScopedLock lock(mutex_);
  return std::make_shared<MapKVStore>(*this);
}

std::shared_ptr<KVStore> KVStore::CreateMapKVStore() {
  return std::make_shared<MapKVStore>();
}

Maybe<bool> KVStore::AssignFromObject(Local<Context> context,
                                      Local<Object> entries) {
  Isolate* isolate = context->GetIsolate();
  HandleScope handle_scope(isolate);
  Local<Array> keys;
  if (!entries->GetOwnPropertyNames(context).ToLocal(&keys))
    return Nothing<bool>();
  uint32_t keys_length = keys->Length();
  for (uint32_t i = 0; i < keys_length; i++) {
    Local<Value> key;
    if (!keys->Get(context, i).ToLocal(&key)) return Nothing<bool>();
    // Array indices come back as numbers and are not names of variables.
    if (!key->IsString()) continue;

    Local<Value> value;
    Local<String> value_string;
    if (!entries->Get(context, key).ToLocal(&value) ||
        !value->ToString(context).ToLocal(&value_string)) {
      return Nothing<bool>();
    }

    Set(isolate, key.As<String>(), value_string);
  }
  return Just(true);
}

Maybe<bool> KVStore::AssignToObject(Isolate* isolate, Local<Context> context,
                                    Local<Object> object) {
  HandleScope scope(isolate);
  Local<Array> keys = Enumerate(isolate);
  if (keys.IsEmpty()) return Nothing<bool>();
  uint32_t keys_length = keys->Length();
  for (uint32_t i = 0; i < keys_length; i++) {
    Local<Value> key;
    Local<String> value;
    bool ok = keys->Get(context, i).ToLocal(&key);
    ok = ok && key->IsString();
    ok = ok && Get(isolate, key.As<String>()).ToLocal(&value);
    ok = ok && object->Set(context, key, value).To(&ok);
    if (!ok) return Nothing<bool>();
  }
  return Just(true);
}

namespace {

void EnvGetter(Local<Name> property, const PropertyCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  CHECK(env->has_run_bootstrapping_code());
  if (property->IsSymbol()) {
    return info.GetReturnValue().SetUndefined();
  }
  CHECK(property->IsString());
  MaybeLocal<String> value_string =
      env->env_vars()->Get(env->isolate(), property.As<String>());
  if (!value_string.IsEmpty()) {
    info.GetReturnValue().Set(value_string.ToLocalChecked());
  }
}

void EnvSetter(Local<Name> property, Local<Value> value,
               const PropertyCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  CHECK(env->has_run_bootstrapping_code());
  // Values other than strings, numbers and booleans were once accepted
  // silently; that is deprecated.
  if (env->options()->pending_deprecation && !value->IsString() &&
      !value->IsNumber() && !value->IsBoolean() &&
      EmitProcessEnvWarning(env)) {
    if (ProcessEmitDeprecationWarning(
            env,
            "Assigning any value other than a string, number, or boolean to a "
            "process.env property is deprecated. Please make sure to convert "
            "the value to a string before setting process.env with it.",
            "DEP0104")
            .IsNothing())
      return;
  }

  Local<String> key;
  Local<String> value_string;
  if (!property->ToString(env->context()).ToLocal(&key) ||
      !value->ToString(env->context()).ToLocal(&value_string)) {
    return;
  }

  env->env_vars()->Set(env->isolate(), key, value_string);

  // The value as given, whether or not the store kept it.
  info.GetReturnValue().Set(value);
}

void EnvQuery(Local<Name> property, const PropertyCallbackInfo<Integer>& info) {
  Environment* env = Environment::GetCurrent(info);
  CHECK(env->has_run_bootstrapping_code());
  if (property->IsString()) {
    int32_t rc = env->env_vars()->Query(env->isolate(), property.As<String>());
    if (rc != -1) info.GetReturnValue().Set(rc);
  }
}

void EnvDeleter(Local<Name> property,
                const PropertyCallbackInfo<Boolean>& info) {
  Environment* env = Environment::GetCurrent(info);
  CHECK(env->has_run_bootstrapping_code());
  if (property->IsString()) {
    env->env_vars()->Delete(env->isolate(), property.As<String>());
  }

  // Deleting a missing variable still reports success.
  info.GetReturnValue().Set(true);
}

void EnvEnumerator(const PropertyCallbackInfo<Array>& info) {
  Environment* env = Environment::GetCurrent(info);
  CHECK(env->has_run_bootstrapping_code());

  Local<Array> names = env->env_vars()->Enumerate(env->isolate());
  if (!names.IsEmpty()) info.GetReturnValue().Set(names);
}

void EnvDefiner(Local<Name> property, const PropertyDescriptor& desc,
                const PropertyCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  if (desc.has_value()) {
    if (!desc.has_writable() || !desc.has_enumerable() ||
        !desc.has_configurable()) {
      THROW_ERR_INVALID_OBJECT_DEFINE_PROPERTY(
          env->isolate(),
          "'process.env' only accepts a configurable, writable, and "
          "enumerable data descriptor");
    } else if (!desc.writable() || !desc.enumerable() ||
               !desc.configurable()) {
      THROW_ERR_INVALID_OBJECT_DEFINE_PROPERTY(
          env->isolate(),
          "'process.env' only accepts a configurable, writable, and "
          "enumerable data descriptor");
    } else {
      return EnvSetter(property, desc.value(), info);
    }
  } else if (desc.has_get() || desc.has_set()) {
    THROW_ERR_INVALID_OBJECT_DEFINE_PROPERTY(
        env->isolate(),
        "'process.env' does not accept an accessor(getter/setter) descriptor");
  } else {
    THROW_ERR_INVALID_OBJECT_DEFINE_PROPERTY(
        env->isolate(),
        "'process.env' only accepts a configurable, writable, and "
        "enumerable data descriptor");
  }
}

}  // namespace

void CreateEnvProxyTemplate(Isolate* isolate, IsolateData* isolate_data) {
  HandleScope scope(isolate);
  if (!isolate_data->env_proxy_template().IsEmpty()) return;
  Local<FunctionTemplate> env_proxy_ctor_template =
      FunctionTemplate::New(isolate);
  Local<ObjectTemplate> env_proxy_template =
      ObjectTemplate::New(isolate, env_proxy_ctor_template);
  env_proxy_template->SetHandler(NamedPropertyHandlerConfiguration(
      EnvGetter, EnvSetter, EnvQuery, EnvDeleter, EnvEnumerator, EnvDefiner,
      nullptr, Local<Value>(), PropertyHandlerFlags::kHasNoSideEffect));
  isolate_data->set_env_proxy_template(env_proxy_template);
  isolate_data->set_env_proxy_ctor_template(env_proxy_ctor_template);
}

void RegisterEnvVarExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(EnvGetter);
  registry->Register(EnvSetter);
  registry->Register(EnvQuery);
  registry->Register(EnvDeleter);
  registry->Register(EnvEnumerator);
  registry->Register(EnvDefiner);
}

}  // namespace vorn

VORN_BINDING_EXTERNAL_REFERENCE(env_var, vorn::RegisterEnvVarExternalReferences)
