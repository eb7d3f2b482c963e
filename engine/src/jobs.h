// Shared by script.cc, promise.cc and microtask.cc: per-isolate records of
// this part of the layer and the hooks between promises and the job queue.
#ifndef ENGINE_SRC_JOBS_H_
#define ENGINE_SRC_JOBS_H_

#include <js/CompileOptions.h>
#include <js/Promise.h>
#include <js/experimental/JSStencil.h>

#include "api.h"

namespace v8 {
namespace internal {

// One T per isolate, made on first use and deleted when the isolate is
// disposed. An isolate lives on one thread, so the last lookup is cached
// per thread; the table behind it is for the rare thread with several.
template <class T>
class PerIsolate {
 public:
  T* Get(IsolateImpl* iso) {
    if (V8_LIKELY(cache_.iso == iso && cache_.owner == this)) {
      return cache_.record;
    }
    T* record;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = records_.find(iso);
      if (it == records_.end()) {
        record = new T(iso);
        records_.emplace(iso, record);
        iso->dispose_hooks.push_back([this, iso] { Drop(iso); });
      } else {
        record = it->second;
      }
    }
    cache_ = {this, iso, record};
    return record;
  }

 private:
  void Drop(IsolateImpl* iso) {
    T* record = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = records_.find(iso);
      if (it == records_.end()) return;
      record = it->second;
      records_.erase(it);
    }
    if (cache_.iso == iso) cache_ = {};
    delete record;
  }

  struct Cache {
    PerIsolate* owner = nullptr;
    IsolateImpl* iso = nullptr;
    T* record = nullptr;
  };
  static thread_local Cache cache_;
  std::mutex mutex_;
  std::unordered_map<IsolateImpl*, T*> records_;
};

template <class T>
thread_local typename PerIsolate<T>::Cache PerIsolate<T>::cache_;

// The key of a code cache: the source with the origin parts baked into its
// stencil (script.cc; for char16_t and Latin-1 characters).
template <class Char>
uint32_t SourceCacheKey(const Char* chars, size_t n,
                        const std::string& filename, int line_offset,
                        int column_offset);

// Code caches (script.cc): a header tying the bytes to this build, to the
// kind of code (`magic`) and to the source and origin (`key`), then the
// encoded stencil. Decoding gives null when the data does not fit.
already_AddRefed<JS::Stencil> DecodeCodeCache(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    const ScriptCompiler::CachedData* data, uint32_t magic, uint32_t key);
ScriptCompiler::CachedData* EncodeCodeCache(JSContext* cx,
                                            JS::Stencil* stencil,
                                            uint32_t magic, uint32_t key);

// Promise hooks: the embedder's, if any (microtask.cc). HasPromiseHook:
// whether code making or settling promises must report them itself (no:
// the promise watcher of vm_context.cc sees them all).
void RunPromiseHook(IsolateImpl* iso, PromiseHookType type,
                    JS::HandleObject promise, JS::HandleValue parent);
bool HasPromiseHook(IsolateImpl* iso);

// The record behind a ScriptOrModule handle (script.cc): the value that
// JS::GetScriptedCallerPrivate returns while code compiled through the API
// runs. Code compiled elsewhere (modules) can make one and set it as its
// private value. `source` may be empty.
JSObject* NewScriptOrModuleRecord(IsolateImpl* iso, JSContext* cx,
                                  Local<Value> resource_name,
                                  Local<Data> host_defined_options,
                                  Local<String> source);

}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_JOBS_H_
