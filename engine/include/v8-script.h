#ifndef INCLUDE_V8_SCRIPT_H_
#define INCLUDE_V8_SCRIPT_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "v8-data.h"
#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-message.h"
#include "v8-primitive.h"
#include "v8-value.h"

namespace v8 {

class Context;
class Function;
class Isolate;
class Module;
class Object;
class UnboundModuleScript;
class PrimitiveArray;
class Script;

// The script (or later module) that running code came from, as
// handed to the embedder for dynamic import.
class V8_EXPORT ScriptOrModule : public Data {
 public:
  Local<Value> GetResourceName();
  Local<PrimitiveArray> GetHostDefinedOptions();
  Local<Data> HostDefinedOptions();

  V8_INLINE static ScriptOrModule* Cast(Data* data) {
    return static_cast<ScriptOrModule*>(data);
  }
};

// Compiled code not tied to any context; bind it to run it.
class V8_EXPORT UnboundScript : public Data {
 public:
  Local<Script> BindToCurrentContext();
  int GetId() const;
  Local<Value> GetScriptName();
  Local<Value> GetSourceURL();
  Local<Value> GetSourceMappingURL();
  // The line (0-based, counting the origin's line offset) of a position in
  // the source.
  int GetLineNumber(int code_pos = 0);

  static const int kNoScriptId = 0;

  V8_INLINE static UnboundScript* Cast(Data* data) {
    return static_cast<UnboundScript*>(data);
  }
};

// Compiled code bound to the context it runs in.
class V8_EXPORT Script : public Data {
 public:
  static V8_WARN_UNUSED_RESULT MaybeLocal<Script> Compile(
      Local<Context> context, Local<String> source,
      ScriptOrigin* origin = nullptr);

  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Run(Local<Context> context);
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Run(Local<Context> context,
                                              Local<Data> host_defined_options);

  Local<UnboundScript> GetUnboundScript();
  Local<Value> GetResourceName();

  V8_INLINE static Script* Cast(Data* data) {
    return static_cast<Script*>(data);
  }
};

enum class ScriptType { kClassic, kModule };

class V8_EXPORT ScriptCompiler {
 public:
  class ConsumeCodeCacheTask;

  // Bytes of a code cache, owned or borrowed according to buffer_policy.
  struct V8_EXPORT CachedData {
    enum BufferPolicy { BufferNotOwned, BufferOwned };

    CachedData()
        : data(nullptr),
          length(0),
          rejected(false),
          buffer_policy(BufferNotOwned) {}
    CachedData(const uint8_t* data, int length,
               BufferPolicy buffer_policy = BufferNotOwned);
    ~CachedData();

    CachedData(const CachedData&) = delete;
    CachedData& operator=(const CachedData&) = delete;

    const uint8_t* data;
    int length;
    bool rejected;
    BufferPolicy buffer_policy;
  };

  // Source text with its origin. Owns the cached data passed to it.
  class Source {
   public:
    V8_INLINE Source(Local<String> source_string, const ScriptOrigin& origin,
                     CachedData* cached_data = nullptr,
                     ConsumeCodeCacheTask* /* consume_cache_task */ = nullptr)
        : source_string(source_string),
          resource_name(origin.ResourceName()),
          resource_line_offset(origin.LineOffset()),
          resource_column_offset(origin.ColumnOffset()),
          resource_options(origin.Options()),
          source_map_url(origin.SourceMapUrl()),
          host_defined_options(origin.GetHostDefinedOptions()),
          cached_data(cached_data) {}
    V8_INLINE explicit Source(
        Local<String> source_string, CachedData* cached_data = nullptr,
        ConsumeCodeCacheTask* /* consume_cache_task */ = nullptr)
        : source_string(source_string), cached_data(cached_data) {}
    V8_INLINE ~Source() = default;

    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    V8_INLINE const CachedData* GetCachedData() const {
      return cached_data.get();
    }
    V8_INLINE const ScriptOriginOptions& GetResourceOptions() const {
      return resource_options;
    }

   private:
    friend class ScriptCompiler;

    Local<String> source_string;
    Local<Value> resource_name;
    int resource_line_offset = 0;
    int resource_column_offset = 0;
    ScriptOriginOptions resource_options;
    Local<Value> source_map_url;
    Local<Data> host_defined_options;
    std::unique_ptr<CachedData> cached_data;
  };

  enum CompileOptions {
    kNoCompileOptions = 0,
    kConsumeCodeCache,
    kEagerCompile,
  };

  enum NoCacheReason {
    kNoCacheNoReason = 0,
    kNoCacheBecauseCachingDisabled,
    kNoCacheBecauseNoResource,
    kNoCacheBecauseInlineScript,
    kNoCacheBecauseModule,
    kNoCacheBecauseStreamingSource,
    kNoCacheBecauseInspector,
    kNoCacheBecauseScriptTooSmall,
    kNoCacheBecauseCacheTooCold,
    kNoCacheBecauseV8Extension,
    kNoCacheBecauseExtensionModule,
    kNoCacheBecausePacScript,
    kNoCacheBecauseInDocumentWrite,
    kNoCacheBecauseResourceWithNoCacheHandler,
    kNoCacheBecauseDeferredProduceCodeCache,
  };

  static V8_WARN_UNUSED_RESULT MaybeLocal<UnboundScript> CompileUnboundScript(
      Isolate* isolate, Source* source,
      CompileOptions options = kNoCompileOptions,
      NoCacheReason no_cache_reason = kNoCacheNoReason);

  static V8_WARN_UNUSED_RESULT MaybeLocal<Script> Compile(
      Local<Context> context, Source* source,
      CompileOptions options = kNoCompileOptions,
      NoCacheReason no_cache_reason = kNoCacheNoReason);

  // A function whose body is the source, with the given parameter names,
  // whose scope sees the extension objects' properties before the global.
  static V8_WARN_UNUSED_RESULT MaybeLocal<Function> CompileFunction(
      Local<Context> context, Source* source, size_t arguments_count = 0,
      Local<String> arguments[] = nullptr, size_t context_extension_count = 0,
      Local<Object> context_extensions[] = nullptr,
      CompileOptions options = kNoCompileOptions,
      NoCacheReason no_cache_reason = kNoCacheNoReason);

  static V8_WARN_UNUSED_RESULT MaybeLocal<Function> CompileFunctionInContext(
      Local<Context> context, Source* source, size_t arguments_count,
      Local<String> arguments[], size_t context_extension_count,
      Local<Object> context_extensions[],
      CompileOptions options = kNoCompileOptions,
      NoCacheReason no_cache_reason = kNoCacheNoReason,
      Local<ScriptOrModule>* script_or_module_out = nullptr);

  // The layer's own (V8 has no such call). CompileFunction from a cache
  // whose body is text (Latin-1 or UTF-16) that stays unchanged and alive
  // for the whole process (a host's builtin compiled into it). `cached_data`
  // must have been made by this build from exactly that body, origin and
  // parameters, and the body must carry no sourceURL comment: the body is
  // then not read here, and is copied into the heap only when something
  // asks for it (toString, a debugger, an error's source line). When the
  // cache does not decode, returns empty with nothing pending and sets
  // `rejected`: the caller compiles from the text instead. The bytes of
  // `cached_data` must stay unchanged and alive for the whole process too:
  // the decoded functions run their bytecode from them in place.
  static V8_WARN_UNUSED_RESULT MaybeLocal<Function>
  CompileFunctionFromStaticSource(Local<Context> context, const uint8_t* body,
                                  size_t body_length, const ScriptOrigin& origin,
                                  size_t arguments_count,
                                  Local<String> arguments[],
                                  CachedData* cached_data);
  static V8_WARN_UNUSED_RESULT MaybeLocal<Function>
  CompileFunctionFromStaticSource(Local<Context> context, const uint16_t* body,
                                  size_t body_length, const ScriptOrigin& origin,
                                  size_t arguments_count,
                                  Local<String> arguments[],
                                  CachedData* cached_data);

  // Changes whenever cached data made by this build cannot be used.
  static uint32_t CachedDataVersionTag();

  // The caller owns the result. Null when no cache can be made.
  static CachedData* CreateCodeCache(Local<UnboundScript> unbound_script);
  static CachedData* CreateCodeCacheForFunction(Local<Function> function);

  // Modules (module.cc). The source's origin must be marked as a module.
  static V8_WARN_UNUSED_RESULT MaybeLocal<Module> CompileModule(
      Isolate* isolate, Source* source,
      CompileOptions options = kNoCompileOptions,
      NoCacheReason no_cache_reason = kNoCacheNoReason);
  static CachedData* CreateCodeCache(
      Local<UnboundModuleScript> unbound_module_script);
};

}  // namespace v8

#endif  // INCLUDE_V8_SCRIPT_H_
