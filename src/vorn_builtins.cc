#include "vorn_builtins.h"

#include <unicode/unistr.h>

#include <cstring>
#include <unordered_map>

#include "debug_utils.h"
#include "env.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_mutex.h"

namespace vorn {

using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Name;
using v8::Object;
using v8::PropertyCallbackInfo;
using v8::ScriptCompiler;
using v8::ScriptOrigin;
using v8::String;
using v8::Value;

const uint8_t* UnionBytes::one_bytes_data() const {
  CHECK_NOT_NULL(one_bytes_);
  return one_bytes_;
}

const uint16_t* UnionBytes::two_bytes_data() const {
  CHECK_NOT_NULL(two_bytes_);
  return two_bytes_;
}

Local<String> UnionBytes::ToStringChecked(Isolate* isolate) const {
  if (is_one_byte()) {
    return String::NewExternalOneByte(
               isolate,
               new NonOwningExternalOneByteResource(one_bytes_data(), length_))
        .ToLocalChecked();
  }
  return String::NewExternalTwoByte(
             isolate,
             new NonOwningExternalTwoByteResource(two_bytes_data(), length_))
      .ToLocalChecked();
}

namespace builtins {

namespace {

bool CodeCacheDebug() {
  return per_process::enabled_debug_list.enabled(DebugCategory::CODE_CACHE);
}

bool StartsWith(const std::string& s, std::string_view prefix) {
  return std::string_view(s).substr(0, prefix.size()) == prefix;
}

Local<v8::Set> ToV8Set(Local<Context> context,
                       const std::set<std::string>& ids) {
  Isolate* isolate = context->GetIsolate();
  Local<v8::Set> set = v8::Set::New(isolate);
  for (const std::string& id : ids) {
    set->Add(context, OneByteString(isolate, id.c_str(), id.size()))
        .ToLocalChecked();
  }
  return set;
}

}  // namespace

BuiltinLoader BuiltinLoader::instance_;

BuiltinLoader::BuiltinLoader()
    : config_(GetConfig()), has_code_cache_(false) {
  CHECK_EQ(uv_rwlock_init(&table_lock_), 0);
  CHECK_EQ(uv_mutex_init(&code_cache_mutex_), 0);
  LoadJavaScriptSource();
  LoadEmbeddedCodeCache();
}

BuiltinLoader::~BuiltinLoader() {
  uv_mutex_destroy(&code_cache_mutex_);
  uv_rwlock_destroy(&table_lock_);
  externalized_sources_.clear();
  code_cache_.clear();
  source_.clear();
  builtin_categories_.can_be_required.clear();
  builtin_categories_.cannot_be_required.clear();
}

BuiltinLoader* BuiltinLoader::GetInstance() { return &instance_; }

void BuiltinLoader::LoadJavaScriptSource() {
  for (const BuiltinSourceEntry* e = kBuiltinSources; e->id != nullptr; e++) {
    instance_.source_.emplace(
        e->id, e->one_byte != nullptr ? UnionBytes(e->one_byte, e->length)
                                      : UnionBytes(e->two_byte, e->length));
  }
}

UnionBytes BuiltinLoader::GetConfig() {
  return UnionBytes(config_raw, config_raw_length);
}

// The caches made at build time stay in the library image: each entry only
// points at its bytes, so start-up copies nothing.
void BuiltinLoader::LoadEmbeddedCodeCache() {
  for (const BuiltinCodeCacheEntry* e = kBuiltinCodeCaches; e->id != nullptr;
       e++) {
    code_cache_[e->id] = std::make_unique<ScriptCompiler::CachedData>(
        e->data, static_cast<int>(e->length),
        ScriptCompiler::CachedData::BufferNotOwned);
    if (embedded_begin_ == nullptr || e->data < embedded_begin_)
      embedded_begin_ = e->data;
    if (e->data + e->length > embedded_end_) embedded_end_ = e->data + e->length;
  }
}

bool BuiltinLoader::IsEmbeddedCache(
    const ScriptCompiler::CachedData* data) const {
  return data->data >= embedded_begin_ &&
         data->data + data->length <= embedded_end_;
}

const UnionBytes* BuiltinLoader::FindSource(const char* id) {
  uv_rwlock_rdlock(&instance_.table_lock_);
  auto it = instance_.source_.find(id);
  // Map nodes never move, so the pointer outlives the lock.
  const UnionBytes* found = it == instance_.source_.end() ? nullptr : &it->second;
  uv_rwlock_rdunlock(&instance_.table_lock_);
  return found;
}

bool BuiltinLoader::Exists(const char* id) {
  return instance_.FindSource(id) != nullptr;
}

bool BuiltinLoader::Add(const char* id, const UnionBytes& source) {
  uv_rwlock_wrlock(&instance_.table_lock_);
  bool inserted = instance_.source_.emplace(id, source).second;
  uv_rwlock_wrunlock(&instance_.table_lock_);
  return inserted;
}

bool BuiltinLoader::AddExternalizedBuiltin(const char* id,
                                           const char* filename) {
  std::string contents;
  if (ReadFileSync(&contents, filename) != 0) {
    FPrintF(stderr, "Cannot load externalized builtin: \"%s:%s\".\n", id,
            filename);
    ABORT();
  }
  icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(contents);
  auto buffer = std::make_unique<std::u16string>(
      reinterpret_cast<const char16_t*>(utf16.getBuffer()), utf16.length());
  UnionBytes source(reinterpret_cast<const uint16_t*>(buffer->data()),
                    buffer->size());
  uv_rwlock_wrlock(&instance_.table_lock_);
  instance_.externalized_sources_.push_back(std::move(buffer));
  uv_rwlock_wrunlock(&instance_.table_lock_);
  return Add(id, source);
}

const UnionBytes& BuiltinLoader::SourceOrAbort(const char* id) {
  const UnionBytes* source = FindSource(id);
  if (source == nullptr) {
    FPrintF(stderr, "Cannot find native builtin: \"%s\".\n", id);
    ABORT();
  }
  return *source;
}

MaybeLocal<String> BuiltinLoader::LoadBuiltinSource(Isolate* isolate,
                                                    const char* id) {
  return SourceOrAbort(id).ToStringChecked(isolate);
}

Local<Object> BuiltinLoader::GetSourceObject(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> out = Object::New(isolate);
  for (const std::string& id : GetBuiltinIds()) {
    Local<String> source = FindSource(id.c_str())->ToStringChecked(isolate);
    out->Set(context, OneByteString(isolate, id.c_str(), id.size()), source)
        .Check();
  }
  return out;
}

MaybeLocal<String> BuiltinLoader::GetConfigString(Isolate* isolate) {
  return instance_.config_.ToStringChecked(isolate);
}

std::vector<std::string> BuiltinLoader::GetBuiltinIds() {
  std::vector<std::string> ids;
  uv_rwlock_rdlock(&instance_.table_lock_);
  ids.reserve(instance_.source_.size());
  for (const auto& entry : instance_.source_) ids.push_back(entry.first);
  uv_rwlock_rdunlock(&instance_.table_lock_);
  return ids;
}

// Computed once, under the table's write lock: two threads asking first must
// not both fill the sets.
void BuiltinLoader::InitializeBuiltinCategories() {
  uv_rwlock_wrlock(&table_lock_);
  if (!builtin_categories_.is_initialized) {
    static const char* const kProtectedPrefixes[] = {
        "internal/bootstrap/", "internal/per_context/", "internal/deps/",
        "internal/main/"};
    std::set<std::string>& can = builtin_categories_.can_be_required;
    std::set<std::string>& cannot = builtin_categories_.cannot_be_required;
    can = {"internal/deps/tarsel/lexer"};
    cannot = {"sys", "wasi", "internal/test/binding",
              "internal/v8_prof_polyfill", "internal/v8_prof_processor"};
    for (const auto& entry : source_) {
      const std::string& id = entry.first;
      for (const char* prefix : kProtectedPrefixes) {
        if (strlen(prefix) > id.size()) continue;
        if (StartsWith(id, prefix) && can.count(id) == 0) cannot.insert(id);
      }
    }
    for (const auto& entry : source_) {
      if (cannot.count(entry.first) == 0) can.insert(entry.first);
    }
    builtin_categories_.is_initialized = true;
  }
  uv_rwlock_wrunlock(&table_lock_);
}

const std::set<std::string>& BuiltinLoader::GetCanBeRequired() {
  instance_.InitializeBuiltinCategories();
  return instance_.builtin_categories_.can_be_required;
}

const std::set<std::string>& BuiltinLoader::GetCannotBeRequired() {
  instance_.InitializeBuiltinCategories();
  return instance_.builtin_categories_.cannot_be_required;
}

bool BuiltinLoader::CanBeRequired(const char* id) {
  return GetCanBeRequired().count(id) == 1;
}

bool BuiltinLoader::CannotBeRequired(const char* id) {
  return GetCannotBeRequired().count(id) == 1;
}

MaybeLocal<Function> BuiltinLoader::LookupAndCompileInternal(
    Local<Context> context, const char* id, Result* result) {
  Isolate* isolate = context->GetIsolate();
  EscapableHandleScope scope(isolate);

  const UnionBytes& text = SourceOrAbort(id);

  std::string filename = BuiltinResourceName(id);
  ScriptOrigin origin(isolate,
                      OneByteString(isolate, filename.c_str(), filename.size()),
                      0, 0, true, -1);

  std::unique_ptr<ScriptCompiler::CachedData> cached;
  {
    uv_mutex_lock(&instance_.code_cache_mutex_);
    auto it = instance_.code_cache_.find(id);
    if (it != instance_.code_cache_.end()) {
      cached = std::move(it->second);
      instance_.code_cache_.erase(it);
    }
    uv_mutex_unlock(&instance_.code_cache_mutex_);
  }
  const bool has_cache = cached != nullptr;
  ScriptCompiler::CompileOptions options =
      has_cache ? ScriptCompiler::kConsumeCodeCache
                : ScriptCompiler::kEagerCompile;
  if (CodeCacheDebug()) {
    FPrintF(stderr, "Compiling %s %s code cache\n", id,
            has_cache ? "with" : "without");
  }

  BuiltinParameters params = GetBuiltinParameters(id);
  std::vector<Local<String>> names;
  names.reserve(params.count);
  for (size_t i = 0; i < params.count; i++) {
    names.push_back(OneByteString(isolate, params.names[i]));
  }

  // A cache built with this library from this very text needs no check
  // against it, so the text stays unread until a script asks for it.
  if (has_cache && IsEmbeddedCache(cached.get())) {
    MaybeLocal<Function> maybe =
        text.is_one_byte()
            ? ScriptCompiler::CompileFunctionFromStaticSource(
                  context, text.one_bytes_data(), text.length(), origin,
                  names.size(), names.data(), cached.get())
            : ScriptCompiler::CompileFunctionFromStaticSource(
                  context, text.two_bytes_data(), text.length(), origin,
                  names.size(), names.data(), cached.get());
    Local<Function> fn;
    if (maybe.ToLocal(&fn)) {
      *result = Result::kCompiledWithCache;
      if (CodeCacheDebug()) {
        FPrintF(stderr, "Code cache of %s (BufferNotOwned) is accepted\n", id);
      }
      uv_mutex_lock(&instance_.code_cache_mutex_);
      instance_.code_cache_[id] = std::move(cached);
      uv_mutex_unlock(&instance_.code_cache_mutex_);
      return scope.Escape(fn);
    }
    if (!cached->rejected) return {};
    cached->rejected = false;
  }

  Local<String> source = text.ToStringChecked(isolate);

  // The source owns the taken cache from here on and frees it in every case.
  ScriptCompiler::Source script_source(source, origin, cached.release());
  Local<Function> fn;
  if (!ScriptCompiler::CompileFunction(context, &script_source, names.size(),
                                       names.data(), 0, nullptr, options)
           .ToLocal(&fn)) {
    return {};
  }

  if (has_cache) {
    const ScriptCompiler::CachedData* data = script_source.GetCachedData();
    *result = data->rejected ? Result::kCompiledWithoutCache
                             : Result::kCompiledWithCache;
    if (CodeCacheDebug()) {
      FPrintF(stderr, "Code cache of %s (%s) %s\n", id,
              data->buffer_policy == ScriptCompiler::CachedData::BufferNotOwned
                  ? "BufferNotOwned"
                  : "BufferOwned",
              data->rejected ? "is rejected" : "is accepted");
    }
  } else {
    *result = Result::kCompiledWithoutCache;
  }

  // An accepted cache is kept as it is: making a new one recompiles the
  // whole source, which would cost more than the cache saves.
  std::unique_ptr<ScriptCompiler::CachedData> fresh;
  const ScriptCompiler::CachedData* used = script_source.GetCachedData();
  if (used != nullptr && !used->rejected) {
    if (used->buffer_policy == ScriptCompiler::CachedData::BufferNotOwned) {
      fresh = std::make_unique<ScriptCompiler::CachedData>(
          used->data, used->length, ScriptCompiler::CachedData::BufferNotOwned);
    } else {
      uint8_t* copy = new uint8_t[used->length];
      memcpy(copy, used->data, used->length);
      fresh = std::make_unique<ScriptCompiler::CachedData>(
          copy, used->length, ScriptCompiler::CachedData::BufferOwned);
    }
  } else {
    fresh.reset(ScriptCompiler::CreateCodeCacheForFunction(fn));
  }
  CHECK_NOT_NULL(fresh);
  {
    uv_mutex_lock(&instance_.code_cache_mutex_);
    // A cache another thread stored meanwhile is freed here.
    instance_.code_cache_[id] = std::move(fresh);
    uv_mutex_unlock(&instance_.code_cache_mutex_);
  }
  return scope.Escape(fn);
}

MaybeLocal<Function> BuiltinLoader::LookupAndCompile(Local<Context> context,
                                                     const char* id,
                                                     Environment* env,
                                                     Result* result) {
  Result outcome;
  MaybeLocal<Function> fn = instance_.LookupAndCompileInternal(context, id, &outcome);
  if (fn.IsEmpty()) return fn;
  if (env != nullptr) RecordResult(id, outcome, env);
  if (result != nullptr) *result = outcome;
  return fn;
}

void BuiltinLoader::RecordResult(const char* id, Result result,
                                 Environment* env) {
  if (result == Result::kCompiledWithCache) {
    env->builtins_with_cache.insert(id);
  } else {
    env->builtins_without_cache.insert(id);
  }
}

bool BuiltinLoader::CompileAllBuiltins(Local<Context> context) {
  bool all_succeeded = true;
  for (const std::string& id : GetBuiltinIds()) {
    if (StartsWith(id, "internal/deps/v8/tools/")) continue;
    v8::TryCatch try_catch(context->GetIsolate());
    if (LookupAndCompile(context, id.c_str(), nullptr)
            .IsEmpty()) {
      if (CodeCacheDebug()) {
        FPrintF(stderr, "Failed to compile code cache for %s\n", id.c_str());
      }
      PrintCaughtException(context->GetIsolate(), context, try_catch);
      all_succeeded = false;
    }
  }
  return all_succeeded;
}

const ScriptCompiler::CachedData* BuiltinLoader::GetCodeCache(const char* id) {
  uv_mutex_lock(&instance_.code_cache_mutex_);
  auto it = instance_.code_cache_.find(id);
  const ScriptCompiler::CachedData* found =
      it == instance_.code_cache_.end() ? nullptr : it->second.get();
  uv_mutex_unlock(&instance_.code_cache_mutex_);
  return found;
}

void BuiltinLoader::CopyCodeCache(std::vector<CodeCacheInfo>* out) {
  uv_mutex_lock(&instance_.code_cache_mutex_);
  for (const auto& [id, data] : instance_.code_cache_) {
    out->push_back({id, std::vector<uint8_t>(data->data, data->data + data->length)});
  }
  uv_mutex_unlock(&instance_.code_cache_mutex_);
}

void BuiltinLoader::RefreshCodeCache(const std::vector<CodeCacheInfo>& in) {
  uv_mutex_lock(&instance_.code_cache_mutex_);
  for (const CodeCacheInfo& info : in) {
    uint8_t* bytes = new uint8_t[info.data.size()];
    if (!info.data.empty()) memcpy(bytes, info.data.data(), info.data.size());
    instance_.code_cache_[info.id] = std::make_unique<ScriptCompiler::CachedData>(
        bytes, static_cast<int>(info.data.size()),
        ScriptCompiler::CachedData::BufferOwned);
  }
  instance_.has_code_cache_ = true;
  uv_mutex_unlock(&instance_.code_cache_mutex_);
}

bool BuiltinLoader::has_code_cache() {
  uv_mutex_lock(&instance_.code_cache_mutex_);
  bool has = instance_.has_code_cache_;
  uv_mutex_unlock(&instance_.code_cache_mutex_);
  return has;
}

// ---- the `builtins` binding -------------------------------------------------

void BuiltinLoader::ConfigStringGetter(Local<Name> property,
                                       const PropertyCallbackInfo<Value>& info) {
  Local<String> config;
  if (GetConfigString(info.GetIsolate()).ToLocal(&config)) {
    info.GetReturnValue().Set(config);
  }
}

void BuiltinLoader::BuiltinIdsGetter(Local<Name> property,
                                     const PropertyCallbackInfo<Value>& info) {
  Isolate* isolate = info.GetIsolate();
  std::vector<std::string> ids = GetBuiltinIds();
  std::vector<Local<Value>> values;
  values.reserve(ids.size());
  for (const std::string& id : ids) {
    values.push_back(OneByteString(isolate, id.c_str(), id.size()));
  }
  info.GetReturnValue().Set(v8::Array::New(isolate, values.data(), values.size()));
}

void BuiltinLoader::GetBuiltinCategories(
    Local<Name> property, const PropertyCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  std::set<std::string> can = GetCanBeRequired();
  std::set<std::string> cannot = GetCannotBeRequired();
  // Tracing is process-wide state that only the owning thread may switch.
  if (!env->owns_process_state()) {
    can.erase("trace_events");
    cannot.insert("trace_events");
  }
  Local<Object> result = Object::New(isolate);
  if (result->Set(context, OneByteString(isolate, "cannotBeRequired"),
                  ToV8Set(context, cannot)).IsNothing() ||
      result->Set(context, OneByteString(isolate, "canBeRequired"),
                  ToV8Set(context, can)).IsNothing()) {
    return;
  }
  info.GetReturnValue().Set(result);
}

void BuiltinLoader::GetCacheUsage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  std::vector<Local<Value>> in_snapshot;
  for (const std::string& id : env->builtins_in_snapshot) {
    in_snapshot.push_back(OneByteString(isolate, id.c_str(), id.size()));
  }
  Local<Object> result = Object::New(isolate);
  if (result->Set(context, OneByteString(isolate, "compiledWithCache"),
                  ToV8Set(context, env->builtins_with_cache)).IsNothing() ||
      result->Set(context, OneByteString(isolate, "compiledWithoutCache"),
                  ToV8Set(context, env->builtins_without_cache)).IsNothing() ||
      result->Set(context, OneByteString(isolate, "compiledInSnapshot"),
                  v8::Array::New(isolate, in_snapshot.data(), in_snapshot.size()))
          .IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(result);
}

void BuiltinLoader::CompileFunction(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  Utf8Value id(env->isolate(), args[0]);
  Local<Function> fn;
  if (LookupAndCompile(env->context(), *id, env).ToLocal(&fn)) {
    args.GetReturnValue().Set(fn);
  }
}

void BuiltinLoader::HasCachedBuiltins(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(has_code_cache());
}

void BuiltinLoader::Initialize(Local<Object> target, Local<Value> unused,
                               Local<Context> context, void* priv) {
  Isolate* isolate = context->GetIsolate();
  const struct {
    const char* name;
    v8::AccessorNameGetterCallback getter;
  } accessors[] = {
      {"config", ConfigStringGetter},
      {"builtinIds", BuiltinIdsGetter},
      {"builtinCategories", GetBuiltinCategories},
  };
  for (const auto& accessor : accessors) {
    target
        ->SetAccessor(context, OneByteString(isolate, accessor.name),
                      accessor.getter, nullptr, MaybeLocal<Value>(),
                      v8::DEFAULT, v8::ReadOnly,
                      v8::SideEffectType::kHasNoSideEffect)
        .Check();
  }
  SetMethod(context, target, "getCacheUsage", GetCacheUsage);
  SetMethod(context, target, "compileFunction", CompileFunction);
  SetMethod(context, target, "hasCachedBuiltins", HasCachedBuiltins);
  // Scripts must not swap the compiler out from under the loader.
  target->SetIntegrityLevel(context, v8::IntegrityLevel::kFrozen).Check();
}

void BuiltinLoader::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(ConfigStringGetter);
  registry->Register(BuiltinIdsGetter);
  registry->Register(GetBuiltinCategories);
  registry->Register(GetCacheUsage);
  registry->Register(CompileFunction);
  registry->Register(HasCachedBuiltins);
}

}  // namespace builtins

// ---- per-context scripts ------------------------------------------------------

v8::MaybeLocal<Object> GetPerContextExports(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  EscapableHandleScope scope(isolate);
  Local<Object> global = context->Global();
  Local<v8::Private> key = v8::Private::ForApi(
      isolate, FIXED_ONE_BYTE_STRING(isolate, "vorn:per_context_binding_exports"));
  Local<Value> existing;
  if (!global->GetPrivate(context, key).ToLocal(&existing)) return {};
  if (existing->IsObject()) return scope.Escape(existing.As<Object>());
  Local<Object> exports = Object::New(isolate);
  if (global->SetPrivate(context, key, exports).IsNothing() ||
      InitializePrimordials(context).IsNothing()) {
    return {};
  }
  return scope.Escape(exports);
}

v8::Maybe<bool> InitializePrimordials(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(context);
  Local<Object> exports;
  Local<Object> primordials = Object::New(isolate);
  if (primordials->SetPrototype(context, v8::Null(isolate)).IsNothing() ||
      !GetPerContextExports(context).ToLocal(&exports) ||
      exports->Set(context, FIXED_ONE_BYTE_STRING(isolate, "primordials"),
                   primordials).IsNothing()) {
    return v8::Nothing<bool>();
  }
  // The engine's uncurryThis and applyBind are much faster to call than
  // bound functions, and its copyProps makes the copies of the built-ins'
  // members natively, as copySafeMembers those of the safe classes; the
  // primordials script takes them from here and drops the copiers again.
  Local<Object> extras = context->GetExtrasBindingObject();
  for (const char* name :
       {"uncurryThis", "applyBind", "uncurryGetter", "copyProps",
        "copySafeMembers"}) {
    Local<String> key = OneByteString(isolate, name);
    Local<Value> fn;
    if (!extras->Get(context, key).ToLocal(&fn) ||
        primordials->Set(context, key, fn).IsNothing()) {
      return v8::Nothing<bool>();
    }
  }
  static const char* const kPerContextScripts[] = {
      "internal/per_context/primordials", "internal/per_context/domexception",
      "internal/per_context/messageport"};
  for (const char* id : kPerContextScripts) {
    Local<Value> arguments[] = {exports, primordials};
    Local<Function> fn;
    if (!builtins::BuiltinLoader::LookupAndCompile(context, id, nullptr)
             .ToLocal(&fn) ||
        fn->Call(context, v8::Undefined(isolate), arraysize(arguments), arguments)
            .IsEmpty()) {
      return v8::Nothing<bool>();
    }
  }
  return v8::Just(true);
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(builtins,
                                    vorn::builtins::BuiltinLoader::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(
    builtins, vorn::builtins::BuiltinLoader::RegisterExternalReferences)
