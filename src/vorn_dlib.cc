// process.dlopen(): opening add-on libraries, finding how each announces
// itself and running its register function into module.exports.
#include "vorn_dlib.h"

#include <dlfcn.h>

#include <atomic>
#include <unordered_map>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_mutex.h"
#include "vorn_options.h"

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace binding {

namespace {

typedef void (*v108_entry)(Local<Object> exports, Local<Value> module,
                           Local<Context> context);

class GlobalHandleMap {
 public:
  GlobalHandleMap() { map_.max_load_factor(1.0f); }
  // At process exit: the records the runtime allocated for libraries that
  // stay mapped (every add-on of the main thread).
  ~GlobalHandleMap() {
    for (auto& [handle, entry] : map_) {
      if (entry.delete_record_at_zero) delete entry.record;
    }
  }

  void set(void* handle, vorn_module* mp) {
    CHECK_NOT_NULL(handle);
    Mutex::ScopedLock lock(mutex_);
    Entry& entry = map_[handle];
    entry.record = mp;
    entry.delete_record_at_zero = (mp->nm_flags & NM_F_HEAP_RECORD) != 0;
    entry.refcount++;
  }

  vorn_module* get_and_increase_refcount(void* handle) {
    CHECK_NOT_NULL(handle);
    Mutex::ScopedLock lock(mutex_);
    auto it = map_.find(handle);
    if (it == map_.end()) return nullptr;
    it->second.refcount++;
    return it->second.record;
  }

  void erase(void* handle) {
    CHECK_NOT_NULL(handle);
    Mutex::ScopedLock lock(mutex_);
    auto it = map_.find(handle);
    if (it == map_.end()) return;
    CHECK_GE(it->second.refcount, 1);
    if (--it->second.refcount == 0) {
      // The flag was copied when stored: the library, and a record in its
      // data, may be gone by now.
      if (it->second.delete_record_at_zero) delete it->second.record;
      map_.erase(it);
    }
  }

  size_t size() {
    Mutex::ScopedLock lock(mutex_);
    return map_.size();
  }

  uint32_t refcount(void* handle) {
    Mutex::ScopedLock lock(mutex_);
    auto it = map_.find(handle);
    return it == map_.end() ? 0 : it->second.refcount;
  }

 private:
  struct Entry {
    uint32_t refcount = 0;
    bool delete_record_at_zero = false;
    vorn_module* record = nullptr;
  };
  Mutex mutex_;
  std::unordered_map<void*, Entry> map_{1};
};

GlobalHandleMap global_handle_map;

Mutex& dlib_load_mutex() {
  static Mutex* mutex = new Mutex();
  return *mutex;
}

// musl's dlclose() never unloads; its absence of glibc's version symbol is
// the test, made once.
bool LibcMayBeMusl() {
  static std::atomic<bool> probed{false};
  static std::atomic<bool> may_be_musl{false};
  if (!probed.load()) {
    may_be_musl.store(dlsym(RTLD_DEFAULT, "gnu_get_libc_version") == nullptr);
    probed.store(true);
  }
  return may_be_musl.load();
}

std::string VersionMismatchMessage(const std::string& file_name, int version) {
  return SPrintF(
      "The module '%s'\n"
      "was compiled against a different Vorn.js version using\n"
      "VORN_MODULE_VERSION %d. This version of Vorn.js requires\n"
      "VORN_MODULE_VERSION %d. Please try re-compiling or re-installing\n"
      "the module (for instance, using `vorn-pkg rebuild` or "
      "`vorn-pkg install`).",
      file_name, version, VORN_MODULE_VERSION);
}

}  // namespace

DLib::DLib(const char* file_name, int flags)
    : file_name_(file_name), flags_(flags) {}

bool DLib::Open() {
  handle_ = dlopen(file_name_.c_str(), flags_);
  if (handle_ != nullptr) return true;
  const char* text = dlerror();
  error_text_ = text != nullptr ? text : "";
  return false;
}

void DLib::Close() {
  if (handle_ == nullptr) return;
  if (LibcMayBeMusl()) return;
  if (dlclose(handle_) == 0 && in_handle_map_) global_handle_map.erase(handle_);
  handle_ = nullptr;
}

void* DLib::GetSymbolAddress(const char* name) { return dlsym(handle_, name); }

void DLib::SaveInGlobalHandleMap(vorn_module* mp) {
  in_handle_map_ = true;
  global_handle_map.set(handle_, mp);
}

vorn_module* DLib::GetSavedModuleFromGlobalHandleMap() {
  in_handle_map_ = true;
  return global_handle_map.get_and_increase_refcount(handle_);
}

uint32_t HandleMapRefCount(void* handle) {
  return global_handle_map.refcount(handle);
}

size_t HandleMapSize() { return global_handle_map.size(); }

namespace {

// The entries that initialise an add-on themselves run without the load
// mutex, so that they may load further add-ons on this thread.
bool CallEntry(DLib* dlib, void* entry, Mutex::ScopedLock* lock,
               Local<Object> exports, Local<Value> module,
               Local<Context> context, bool stable_interface) {
  Mutex::ScopedUnlock unlock(*lock);
  if (stable_interface) {
    return RegisterStableModule(dlib, exports, module, context, entry);
  }
  reinterpret_cast<v108_entry>(entry)(exports, module, context);
  return true;
}

bool LoadStep(Environment* env, DLib* dlib, Local<Object> exports,
              Local<Value> module, Local<Context> context) {
  Isolate* isolate = env->isolate();
  Mutex::ScopedLock lock(dlib_load_mutex());

  const bool opened = dlib->Open();
  vorn_module* mp = TakePendingModule();
  if (!opened) {
    THROW_ERR_DLOPEN_FAILED(isolate, dlib->error_text());
    return false;
  }

  if (mp != nullptr) {
    if (mp->nm_context_register_func == nullptr &&
        env->options()->force_context_aware) {
      dlib->Close();
      THROW_ERR_NON_CONTEXT_AWARE_DISABLED(isolate);
      return false;
    }
    mp->nm_dso_handle = dlib->handle();
    dlib->SaveInGlobalHandleMap(mp);
  } else {
    if (void* entry = dlib->GetSymbolAddress("vorn_register_module_v108")) {
      return CallEntry(dlib, entry, &lock, exports, module, context, false);
    }
    if (void* entry = dlib->GetSymbolAddress("vrapi_register_module_v1")) {
      return CallEntry(dlib, entry, &lock, exports, module, context, true);
    }
    mp = dlib->GetSavedModuleFromGlobalHandleMap();
    if (mp == nullptr || mp->nm_context_register_func == nullptr) {
      dlib->Close();
      THROW_ERR_DLOPEN_FAILED(
          isolate, SPrintF("Module did not self-register: '%s'.",
                           dlib->file_name()));
      return false;
    }
  }

  if (mp->nm_version != -1 && mp->nm_version != VORN_MODULE_VERSION) {
    if (void* entry = dlib->GetSymbolAddress("vorn_register_module_v108")) {
      return CallEntry(dlib, entry, &lock, exports, module, context, false);
    }
    // Read before closing: the record usually lives in the library.
    const int version = mp->nm_version;
    dlib->Close();
    THROW_ERR_DLOPEN_FAILED(isolate,
                            VersionMismatchMessage(dlib->file_name(), version));
    return false;
  }
  CHECK_EQ(mp->nm_flags & NM_F_BUILTIN, 0);

  {
    Mutex::ScopedUnlock unlock(lock);
    if (mp->nm_context_register_func != nullptr) {
      mp->nm_context_register_func(exports, module, context, mp->nm_priv);
      return true;
    }
    if (mp->nm_register_func != nullptr) {
      mp->nm_register_func(exports, module, mp->nm_priv);
      return true;
    }
  }
  dlib->Close();
  THROW_ERR_DLOPEN_FAILED(isolate, "Module has no declared entry point.");
  return false;
}

}  // namespace

void DLOpen(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();

  if (env->no_native_addons()) {
    THROW_ERR_DLOPEN_DISABLED(isolate);
    return;
  }

  // A record left pending would be handed to the wrong library.
  CHECK_NULL(TakePendingModule());

  if (args.Length() < 2) {
    THROW_ERR_MISSING_ARGS(isolate,
                           "process.dlopen needs at least 2 arguments");
    return;
  }

  int32_t flags = RTLD_LAZY;
  if (args.Length() > 2) {
    bool converted;
    {
      // The conversion's own exception gives way to the coded one.
      v8::TryCatch try_catch(isolate);
      converted = args[2]->Int32Value(env->context()).To(&flags);
    }
    if (!converted) {
      THROW_ERR_INVALID_ARG_TYPE(isolate, "flag argument must be an integer.");
      return;
    }
  }

  Local<Context> context = env->context();
  Local<Object> module;
  Local<Object> exports;
  Local<Value> exports_v;
  if (!args[0]->ToObject(context).ToLocal(&module) ||
      !module->Get(context, FIXED_ONE_BYTE_STRING(isolate, "exports")).ToLocal(&exports_v) ||
      !exports_v->ToObject(context).ToLocal(&exports)) {
    return;
  }

  Utf8Value filename(isolate, args[1]);
  env->TryLoadAddon(*filename, flags, [&](DLib* dlib) {
    return LoadStep(env, dlib, exports, module, context);
  });
}

}  // namespace binding
}  // namespace vorn
