// The builtin script loader: the process-wide owner of the builtin sources
// compiled into the library, their categories and their code cache, and the
// `builtins` binding through which the bootstrap loader compiles them.
#ifndef SRC_VORN_BUILTINS_H_
#define SRC_VORN_BUILTINS_H_

#include <uv.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

// External string resources over text that outlives every string made from
// it (the library image, or a buffer the loader keeps): V8 frees only the
// resource object, never the text.
class NonOwningExternalOneByteResource
    : public v8::String::ExternalOneByteStringResource {
 public:
  NonOwningExternalOneByteResource(const uint8_t* data, size_t length)
      : data_(data), length_(length) {}
  const char* data() const override {
    return reinterpret_cast<const char*>(data_);
  }
  size_t length() const override { return length_; }

 private:
  const uint8_t* data_;
  size_t length_;
};

class NonOwningExternalTwoByteResource
    : public v8::String::ExternalStringResource {
 public:
  NonOwningExternalTwoByteResource(const uint16_t* data, size_t length)
      : data_(data), length_(length) {}
  const uint16_t* data() const override { return data_; }
  size_t length() const override { return length_; }

 private:
  const uint16_t* data_;
  size_t length_;
};

// One source text the loader does not own: Latin-1 or UTF-16.
class UnionBytes {
 public:
  UnionBytes(const uint8_t* data, size_t length)
      : one_bytes_(data), two_bytes_(nullptr), length_(length) {}
  UnionBytes(const uint16_t* data, size_t length)
      : one_bytes_(nullptr), two_bytes_(data), length_(length) {}

  bool is_one_byte() const { return one_bytes_ != nullptr; }
  const uint8_t* one_bytes_data() const;
  const uint16_t* two_bytes_data() const;
  size_t length() const { return length_; }
  // An external string over the text; failing to make one is fatal.
  v8::Local<v8::String> ToStringChecked(v8::Isolate* isolate) const;

 private:
  const uint8_t* one_bytes_;
  const uint16_t* two_bytes_;
  size_t length_;
};

namespace builtins {

// What tools/js2c.cc and tools/code_cache_gen.cc emit; the tables end with an
// entry whose id is null.
struct BuiltinSourceEntry {
  const char* id;
  const uint8_t* one_byte;
  const uint16_t* two_byte;
  size_t length;
};
struct BuiltinCodeCacheEntry {
  const char* id;
  const uint8_t* data;
  size_t length;
};
extern const BuiltinSourceEntry kBuiltinSources[];
extern const size_t kBuiltinSourceCount;
extern const uint8_t config_raw[];
extern const size_t config_raw_length;
extern const BuiltinCodeCacheEntry kBuiltinCodeCaches[];
extern const size_t kBuiltinCodeCacheCount;

// The parameter names of the function compiled for `id`, by id family. Shared
// with the build-time cache generator, whose caches must match them.
struct BuiltinParameters {
  const char* const* names;
  size_t count;
};
inline BuiltinParameters GetBuiltinParameters(std::string_view id) {
  static const char* const kLoaders[] = {"process", "getLinkedBinding",
                                         "getInternalBinding", "primordials"};
  static const char* const kPerContext[] = {"exports", "primordials"};
  static const char* const kBootstrap[] = {"process", "require",
                                           "internalBinding", "primordials"};
  static const char* const kEmbedderMain[] = {"process", "require"};
  static const char* const kModule[] = {"exports", "require", "module",
                                        "process", "internalBinding",
                                        "primordials"};
  auto starts = [&](std::string_view prefix) {
    return id.substr(0, prefix.size()) == prefix;
  };
  if (id == "internal/bootstrap/loaders") return {kLoaders, 4};
  if (starts("internal/per_context/")) return {kPerContext, 2};
  if (starts("internal/main/")) return {kBootstrap, 4};
  if (starts("embedder_main_")) return {kEmbedderMain, 2};
  if (starts("internal/bootstrap/")) return {kBootstrap, 4};
  return {kModule, 6};
}

// Resource names of builtins, in stack traces and in the code cache key.
inline std::string BuiltinResourceName(std::string_view id) {
  return "vorn:" + std::string(id);
}

struct CodeCacheInfo {
  std::string id;
  std::vector<uint8_t> data;
};

class BuiltinLoader {
 public:
  enum class Result { kCompiledWithCache = 0, kCompiledWithoutCache = 1 };

  BuiltinLoader(const BuiltinLoader&) = delete;
  BuiltinLoader& operator=(const BuiltinLoader&) = delete;

  static BuiltinLoader* GetInstance();

  static bool Exists(const char* id);
  static bool Add(const char* id, const UnionBytes& source);
  static bool AddExternalizedBuiltin(const char* id, const char* filename);
  static v8::MaybeLocal<v8::String> LoadBuiltinSource(v8::Isolate* isolate,
                                                      const char* id);
  static v8::Local<v8::Object> GetSourceObject(v8::Local<v8::Context> context);
  static v8::MaybeLocal<v8::String> GetConfigString(v8::Isolate* isolate);
  static std::vector<std::string> GetBuiltinIds();

  static const std::set<std::string>& GetCanBeRequired();
  static const std::set<std::string>& GetCannotBeRequired();
  static bool CanBeRequired(const char* id);
  static bool CannotBeRequired(const char* id);

  // Records the outcome in `env` when one is given, and hands it back in
  // `result` for callers that keep their own books.
  static v8::MaybeLocal<v8::Function> LookupAndCompile(
      v8::Local<v8::Context> context, const char* id, Environment* env,
      Result* result = nullptr);
  static bool CompileAllBuiltins(v8::Local<v8::Context> context);

  static const v8::ScriptCompiler::CachedData* GetCodeCache(const char* id);
  static void CopyCodeCache(std::vector<CodeCacheInfo>* out);
  static void RefreshCodeCache(const std::vector<CodeCacheInfo>& in);
  static bool has_code_cache();

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);

 private:
  using BuiltinSourceMap = std::map<std::string, UnionBytes>;
  using BuiltinCodeCacheMap =
      std::unordered_map<std::string,
                         std::unique_ptr<v8::ScriptCompiler::CachedData>>;

  struct BuiltinCategories {
    bool is_initialized = false;
    std::set<std::string> can_be_required;
    std::set<std::string> cannot_be_required;
  };

  BuiltinLoader();
  ~BuiltinLoader();

  static void LoadJavaScriptSource();
  static UnionBytes GetConfig();
  void InitializeBuiltinCategories();
  void LoadEmbeddedCodeCache();
  bool IsEmbeddedCache(const v8::ScriptCompiler::CachedData* data) const;
  static const UnionBytes* FindSource(const char* id);
  static const UnionBytes& SourceOrAbort(const char* id);
  v8::MaybeLocal<v8::Function> LookupAndCompileInternal(
      v8::Local<v8::Context> context, const char* id, Result* result);
  static void RecordResult(const char* id, Result result, Environment* env);

  static void ConfigStringGetter(v8::Local<v8::Name> property,
                                 const v8::PropertyCallbackInfo<v8::Value>& info);
  static void BuiltinIdsGetter(v8::Local<v8::Name> property,
                               const v8::PropertyCallbackInfo<v8::Value>& info);
  static void GetBuiltinCategories(
      v8::Local<v8::Name> property,
      const v8::PropertyCallbackInfo<v8::Value>& info);
  static void GetCacheUsage(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CompileFunction(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HasCachedBuiltins(const v8::FunctionCallbackInfo<v8::Value>& args);

  static BuiltinLoader instance_;

  BuiltinCategories builtin_categories_;
  BuiltinSourceMap source_;
  BuiltinCodeCacheMap code_cache_;
  UnionBytes config_;
  std::vector<std::unique_ptr<std::u16string>> externalized_sources_;
  // Guards the source table and the categories: an embedder may add a main
  // script while a worker thread reads the table or asks for categories.
  uv_rwlock_t table_lock_;
  uv_mutex_t code_cache_mutex_;
  bool has_code_cache_;
  // The bytes of the caches built into the library, made from source_.
  const uint8_t* embedded_begin_ = nullptr;
  const uint8_t* embedded_end_ = nullptr;
};

}  // namespace builtins
}  // namespace vorn

#endif  // SRC_VORN_BUILTINS_H_
