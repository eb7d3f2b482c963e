// ES modules. A Module handle holds SpiderMonkey's module object; the
// module's private value is our record (kModuleRecordClass) holding what
// V8's API needs beyond it: a ScriptOrModule record (name, host options, id),
// the source, the resolved imports and, for synthetic modules, the steps.
// The stencil a module was instantiated from is not kept: a code cache,
// rarely asked for, compiles the source again, and a graph of thousands of
// modules holds some kilobytes less each.
//
// Synthetic modules are generated source text modules: one hidden binding
// per export, and a body that hands a setter for those bindings to the
// evaluation steps through import.meta, so exports stay live bindings.
#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Modules.h>
#include <js/Promise.h>
#include <js/SourceText.h>
#include <js/String.h>
#include <js/Transcoding.h>
#include <js/experimental/JSStencil.h>
#include <mozilla/Maybe.h>
#include <mozilla/RefPtr.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "api.h"
#include "jobs.h"

namespace v8 {
namespace internal {

namespace {

// SpiderMonkey 102 keeps these in its module object's reserved slots and
// has no public getters for them.
constexpr uint32_t kSmStatusSlot = 3;
constexpr uint32_t kSmErrorSlot = 4;
constexpr uint32_t kSmAsyncSlot = 16;
enum SmStatus { kSmUnlinked, kSmLinking, kSmLinked, kSmEvaluating,
                kSmEvaluatingAsync, kSmEvaluated };

enum RecordSlot : uint32_t {
  kRecModule,       // the module object
  kRecScript,       // ScriptOrModule record (script.cc)
  kRecSource,       // source string
  kRecHash,         // int32 identity hash
  kRecSteps,        // synthetic: evaluation steps (private), else undefined
  kRecExportNames,  // synthetic: array of export names
  kRecSetter,       // synthetic: setter of the export bindings, once run
  kRecResolved,     // object: request key -> resolved module
  kRecColumnOffset, // int32
  kRecCacheKey,     // int32: the code cache key of the source and origin,
                    // undefined until a code cache is made
  kRecName,         // the resource name
  kRecLineOffset,   // int32
  kRecSlotCount
};

const JSClass kModuleRecordClass = {
    "ModuleRecord", JSCLASS_HAS_RESERVED_SLOTS(kRecSlotCount), nullptr,
    nullptr, nullptr, nullptr,
};

// Module code caches: a header (magic, version tag, key of the source and
// origin, 0) and the encoded stencil.
constexpr uint32_t kModuleCacheMagic = 0x4d524f56;  // "VORM"


// The offset of a request is worked out from its line and column when it
// is first asked for, unless its assertions needed it already.
enum RequestSlot : uint32_t { kReqSpecifier, kReqOffset, kReqAssertions,
                              kReqLine, kReqColumn, kReqRecord,
                              kReqSlotCount };
const JSClass kModuleRequestClass = {
    "ModuleRequest", JSCLASS_HAS_RESERVED_SLOTS(kReqSlotCount), nullptr,
    nullptr, nullptr, nullptr,
};

// SpiderMonkey's module class, learnt from the first module compiled.
std::atomic<const JSClass*> g_module_class{nullptr};

struct ModuleState {
  explicit ModuleState(IsolateImpl* iso) {}
  struct Instantiation {
    Local<Context> context;
    Module::ResolveModuleCallback callback;
  };
  std::vector<Instantiation> instantiations;
  HostImportModuleDynamicallyCallback dynamic_import = nullptr;
  HostInitializeImportMetaObjectCallback import_meta = nullptr;
  uint32_t next_hash = 0x2f6b1d3;
};
PerIsolate<ModuleState> g_state;

bool IsRecord(const JS::Value& v) {
  return v.isObject() && JS::GetClass(&v.toObject()) == &kModuleRecordClass;
}

JSObject* ModuleRecordOf(JSObject* module) {
  return &JS::GetModulePrivate(module).toObject();
}

std::u16string CharsOf(JSContext* cx, JSString* str) {
  JS::RootedString root(cx, str);
  JS::UniqueTwoByteChars chars = JS_CopyStringCharsZ(cx, root);
  if (!chars) {
    JS_ClearPendingException(cx);
    return std::u16string();
  }
  return std::u16string(chars.get(), JS_GetStringLength(root));
}

std::string Utf8Of(JSContext* cx, JSString* str) {
  JS::RootedString root(cx, str);
  JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, root);
  if (!utf8) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  return std::string(utf8.get());
}

// SpiderMonkey reports 1-based lines and 0-based columns, counted in code
// points; the first line's columns count from the origin's column offset.
int OffsetOf(const std::u16string& src, uint32_t line, uint32_t column,
             int column_offset) {
  size_t i = 0;
  for (uint32_t l = 1; l < line && i < src.size(); ++i) {
    if (src[i] == '\n') ++l;
  }
  int col = static_cast<int>(column);
  if (line <= 1) col -= column_offset;
  if (col <= 0) return static_cast<int>(i);
  return static_cast<int>(
      i + Utf16ColumnOnLine(src.data() + i, src.size() - i,
                            static_cast<uint32_t>(col)));
}

// SpiderMonkey 102 hands the assertions of one import to the requests
// after it too; a request only has them when an assert clause follows its
// specifier (on the same line, as the grammar requires).
bool HasAssertClause(const std::u16string& src, int offset) {
  size_t i = static_cast<size_t>(offset);
  if (i >= src.size() || (src[i] != '\'' && src[i] != '"')) return true;
  char16_t quote = src[i++];
  while (i < src.size() && src[i] != quote) i += src[i] == '\\' ? 2 : 1;
  ++i;
  for (;;) {
    while (i < src.size() && (src[i] == ' ' || src[i] == '\t')) ++i;
    if (i + 1 < src.size() && src[i] == '/' && src[i + 1] == '*') {
      size_t end = src.find(u"*/", i + 2);
      if (end == std::u16string::npos) return false;
      i = end + 2;
      continue;
    }
    break;
  }
  static const char16_t kAssert[] = u"assert";
  if (src.compare(i, 6, kAssert) != 0) return false;
  char16_t next = i + 6 < src.size() ? src[i + 6] : u' ';
  return !(std::isalnum(next) || next == '_' || next == '$');
}

// Whether the request `request` of `module` really has the assertions
// SpiderMonkey reports for it.
bool RequestHasAssertions(JSContext* cx, JS::HandleObject module,
                          JS::HandleObject record, JS::HandleObject request,
                          int* offset) {
  JS::RootedObject requested(cx, JS::GetRequestedModules(cx, module));
  uint32_t length = 0;
  if (requested == nullptr || !JS::GetArrayLength(cx, requested, &length)) {
    JS_ClearPendingException(cx);
    return true;
  }
  JS::RootedValue item(cx);
  for (uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, requested, i, &item)) {
      JS_ClearPendingException(cx);
      return true;
    }
    if (&JS::GetReservedSlot(&item.toObject(), 0).toObject() != request) continue;
    uint32_t line = 0, column = 0;
    JS::GetRequestedModuleSourcePos(cx, item, &line, &column);
    std::u16string source =
        CharsOf(cx, JS::GetReservedSlot(record, kRecSource).toString());
    int column_offset = JS::GetReservedSlot(record, kRecColumnOffset).toInt32();
    *offset = OffsetOf(source, line, column, column_offset);
    return HasAssertClause(source, *offset);
  }
  return true;
}

void EnsureHooks(IsolateImpl* iso);

// The key and value pairs of a SpiderMonkey module request's assertions,
// kept in its second reserved slot as objects of one property each.
bool AssertionsOf(JSContext* cx, JS::HandleObject request,
                  JS::MutableHandleValueVector out) {
  const JSClass* clasp = JS::GetClass(request);
  if (std::strcmp(clasp->name, "ModuleRequest") != 0 ||
      JSCLASS_RESERVED_SLOTS(clasp) < 2) {
    Fatal("v8::Module", "unexpected module request layout");
  }
  JS::RootedValue list(cx, JS::GetReservedSlot(request, 1));
  if (!list.isObject()) return true;
  JS::RootedObject array(cx, &list.toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  JS::RootedValue entry(cx);
  JS::RootedValue key(cx);
  JS::RootedValue value(cx);
  for (uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, array, i, &entry)) return false;
    if (!entry.isObject()) continue;
    JS::RootedObject entry_obj(cx, &entry.toObject());
    JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
    if (!JS_Enumerate(cx, entry_obj, &ids)) return false;
    for (size_t k = 0; k < ids.length(); ++k) {
      if (!JS_IdToValue(cx, ids[k], &key) ||
          !JS_GetPropertyById(cx, entry_obj, ids[k], &value) ||
          !out.append(key) || !out.append(value)) {
        return false;
      }
    }
  }
  return true;
}

// A script array of the pairs, with `offset` after each pair when
// `with_offsets` (V8 lays out static imports' assertions in triples).
JSObject* AssertionArray(JSContext* cx, JS::HandleValueVector pairs,
                         bool with_offsets, int offset) {
  JS::RootedValueVector items(cx);
  for (size_t i = 0; i + 1 < pairs.length(); i += 2) {
    if (!items.append(pairs[i]) || !items.append(pairs[i + 1])) return nullptr;
    if (with_offsets && !items.append(JS::Int32Value(offset))) return nullptr;
  }
  return JS::NewArrayObject(cx, items);
}

// The cache key of a request: its specifier and assertions.
bool RequestKey(JSContext* cx, JS::HandleString specifier,
                JS::HandleValueVector pairs, std::u16string* key) {
  *key = CharsOf(cx, specifier);
  for (size_t i = 0; i < pairs.length(); ++i) {
    key->push_back(u'\0');
    if (!pairs[i].isString()) continue;
    *key += CharsOf(cx, pairs[i].toString());
  }
  return true;
}

Local<Context> CurrentContextLocal(IsolateImpl* iso, JSContext* cx) {
  JSObject* global = JS::CurrentGlobalOrNull(cx);
  if (global == nullptr || JS::GetClass(global) != GlobalClass()) {
    Fatal("v8::Module", "module code runs outside a context");
  }
  return iso->NewLocal<Context>(global);
}

JSObject* ResolveHook(JSContext* cx, JS::HandleValue referencing_private,
                      JS::HandleObject request) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  if (!IsRecord(referencing_private)) {
    JS_ReportErrorASCII(cx, "imports are only resolved for API modules");
    return nullptr;
  }
  JS::RootedObject record(cx, &referencing_private.toObject());
  JS::RootedString specifier(cx, JS::GetModuleRequestSpecifier(cx, request));
  if (specifier == nullptr) return nullptr;
  JS::RootedValueVector pairs(cx);
  if (!AssertionsOf(cx, request, &pairs)) return nullptr;
  int offset = 0;
  if (!pairs.empty()) {
    JS::RootedObject module(cx,
                            &JS::GetReservedSlot(record, kRecModule).toObject());
    if (!RequestHasAssertions(cx, module, record, request, &offset)) {
      pairs.clear();
    }
  }
  // A request without assertions is keyed by its specifier, an atom
  // already, so that the engine's repeated lookups copy no text.
  JS::RootedId id(cx);
  std::u16string key;
  if (pairs.empty()) {
    if (!JS_StringToId(cx, specifier, &id)) return nullptr;
  } else {
    RequestKey(cx, specifier, pairs, &key);
  }
  JS::RootedObject cache(cx,
                         &JS::GetReservedSlot(record, kRecResolved).toObject());
  JS::RootedValue found(cx);
  if (pairs.empty() ? !JS_GetPropertyById(cx, cache, id, &found)
                    : !JS_GetUCProperty(cx, cache, key.data(), key.size(),
                                        &found)) {
    return nullptr;
  }
  if (found.isObject()) return &found.toObject();

  ModuleState* state = g_state.Get(iso);
  if (state->instantiations.empty()) {
    std::string name = Utf8Of(cx, specifier);
    JS_ReportErrorUTF8(cx, "module '%s' was not resolved", name.c_str());
    return nullptr;
  }
  ModuleState::Instantiation top = state->instantiations.back();
  HandleScope handles(iso->api());
  Local<String> specifier_local = iso->NewLocal<String>(specifier.get());
  JS::RootedObject assertions(cx, AssertionArray(cx, pairs, true, offset));
  if (assertions == nullptr) return nullptr;
  Local<FixedArray> assertions_local = iso->NewLocal<FixedArray>(assertions.get());
  Local<Module> referrer = iso->NewLocal<Module>(
      JS::GetReservedSlot(record, kRecModule));
  iso->EnterCallback();
  MaybeLocal<Module> result =
      top.callback(top.context, specifier_local, assertions_local, referrer);
  if (!iso->LeaveCallback()) return nullptr;
  Local<Module> resolved;
  if (!result.ToLocal(&resolved)) {
    std::string name = Utf8Of(cx, specifier);
    JS_ReportErrorUTF8(cx, "Cannot resolve module '%s'", name.c_str());
    return nullptr;
  }
  JS::RootedObject target(cx, ObjectOf(resolved));
  if (pairs.empty() ? !JS_DefinePropertyById(cx, cache, id, target,
                                             JSPROP_ENUMERATE)
                    : !JS_DefineUCProperty(cx, cache, key.data(), key.size(),
                                           target, JSPROP_ENUMERATE)) {
    return nullptr;
  }
  return target;
}

bool RunSyntheticSteps(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JS::RootedObject record(
      cx, &js::GetFunctionNativeReserved(&args.callee(), 0).toObject());
  JS::SetReservedSlot(record, kRecSetter, args.get(0));
  auto steps = reinterpret_cast<Module::SyntheticModuleEvaluationSteps>(
      JS::GetReservedSlot(record, kRecSteps).toPrivate());
  HandleScope handles(iso->api());
  Local<Context> context = CurrentContextLocal(iso, cx);
  Local<Module> module =
      iso->NewLocal<Module>(JS::GetReservedSlot(record, kRecModule));
  iso->EnterCallback();
  MaybeLocal<Value> result = steps(context, module);
  if (!iso->LeaveCallback()) return false;
  if (result.IsEmpty()) {
    JS_ReportErrorASCII(cx, "synthetic module evaluation failed");
    return false;
  }
  args.rval().setUndefined();
  return true;
}

bool MetadataHook(JSContext* cx, JS::HandleValue private_value,
                  JS::HandleObject meta) {
  if (!IsRecord(private_value)) return true;
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JS::RootedObject record(cx, &private_value.toObject());
  if (!JS::GetReservedSlot(record, kRecSteps).isUndefined()) {
    JSFunction* run = js::NewFunctionWithReserved(cx, RunSyntheticSteps, 1, 0,
                                                  "run");
    if (run == nullptr) return false;
    JS::RootedObject fun(cx, JS_GetFunctionObject(run));
    js::SetFunctionNativeReserved(fun, 0, JS::ObjectValue(*record));
    return JS_DefineProperty(cx, meta, "run", fun, 0);
  }
  ModuleState* state = g_state.Get(iso);
  if (state->import_meta == nullptr) return true;
  HandleScope handles(iso->api());
  Local<Context> context = CurrentContextLocal(iso, cx);
  Local<Module> module =
      iso->NewLocal<Module>(JS::GetReservedSlot(record, kRecModule));
  Local<Object> meta_local = iso->NewLocal<Object>(meta.get());
  iso->EnterCallback();
  state->import_meta(context, module, meta_local);
  return iso->LeaveCallback();
}

bool DynamicImportHook(JSContext* cx, JS::HandleValue referencing_private,
                       JS::HandleObject request, JS::HandleObject promise) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  ModuleState* state = g_state.Get(iso);
  if (state->dynamic_import == nullptr) {
    JS_ReportErrorASCII(cx, "dynamic import is not supported here");
    return false;
  }
  HandleScope handles(iso->api());
  JS::RootedValue script_record(cx, referencing_private);
  if (IsRecord(script_record)) {
    script_record = JS::GetReservedSlot(&script_record.toObject(), kRecScript);
  }
  Local<Data> host_options;
  Local<Value> resource_name = iso->undefined();
  if (script_record.isObject()) {
    Local<ScriptOrModule> referrer =
        iso->NewLocal<ScriptOrModule>(script_record.get());
    host_options = referrer->HostDefinedOptions();
    resource_name = referrer->GetResourceName();
  } else {
    host_options = PrimitiveArray::New(iso->api(), 0);
  }
  JS::RootedString specifier(cx, JS::GetModuleRequestSpecifier(cx, request));
  if (specifier == nullptr) return false;
  JS::RootedValueVector pairs(cx);
  if (!AssertionsOf(cx, request, &pairs)) return false;
  JS::RootedObject assertions(cx, AssertionArray(cx, pairs, false, 0));
  if (assertions == nullptr) return false;
  Local<Context> context = CurrentContextLocal(iso, cx);
  iso->EnterCallback();
  MaybeLocal<Promise> result = state->dynamic_import(
      context, host_options, resource_name,
      iso->NewLocal<String>(specifier.get()),
      iso->NewLocal<FixedArray>(assertions.get()));
  JS::RootedValue settled(cx);
  if (!iso->LeaveCallback()) {
    // The callback threw: the import's promise rejects with it.
    if (!JS_GetPendingException(cx, &settled)) return false;
    JS_ClearPendingException(cx);
    return JS::RejectPromise(cx, promise, settled);
  }
  Local<Promise> embedder_promise;
  if (!result.ToLocal(&embedder_promise)) {
    JS_ReportErrorASCII(cx, "dynamic import failed");
    return false;
  }
  // Resolving with the embedder's promise makes ours follow it.
  settled = ValueOf(embedder_promise);
  return JS::ResolvePromise(cx, promise, settled);
}

bool SupportedAssertions(JSContext* cx, JS::ImportAssertionVector& values) {
  return values.append(JS::ImportAssertion::Type);
}

void EnsureHooks(IsolateImpl* iso) {
  JSRuntime* rt = JS_GetRuntime(iso->cx());
  if (JS::GetModuleResolveHook(rt) == ResolveHook) return;
  JS::SetModuleResolveHook(rt, ResolveHook);
  JS::SetModuleMetadataHook(rt, MetadataHook);
  JS::SetModuleDynamicImportHook(rt, DynamicImportHook);
  JS::SetSupportedAssertionsHook(rt, SupportedAssertions);
}

// Wraps a freshly compiled module object with our record.
JSObject* NewModuleRecord(IsolateImpl* iso, JSContext* cx,
                          JS::HandleObject module, Local<Value> name,
                          Local<Data> host_options, Local<String> source,
                          int line_offset, int column_offset,
                          mozilla::Maybe<uint32_t> cache_key) {
  const JSClass* known = g_module_class.load();
  if (known == nullptr) {
    const JS::Value& status = JS::GetReservedSlot(module, kSmStatusSlot);
    if (!status.isInt32() || status.toInt32() != kSmUnlinked) {
      Fatal("v8::ScriptCompiler::CompileModule()",
            "unexpected module object layout");
    }
    g_module_class.store(JS::GetClass(module));
  }
  JS::RootedObject script_record(
      cx, NewScriptOrModuleRecord(iso, cx, name, host_options, source));
  if (script_record == nullptr) return nullptr;
  JS::RootedObject resolved(cx, JS_NewObjectWithGivenProto(cx, nullptr, nullptr));
  if (resolved == nullptr) return nullptr;
  JS::RootedObject record(cx, JS_NewObject(cx, &kModuleRecordClass));
  if (record == nullptr) return nullptr;
  ModuleState* state = g_state.Get(iso);
  state->next_hash = state->next_hash * 1103515245u + 12345u;
  JS::SetReservedSlot(record, kRecModule, JS::ObjectValue(*module));
  JS::SetReservedSlot(record, kRecScript, JS::ObjectValue(*script_record));
  JS::SetReservedSlot(record, kRecSource, ValueOf(source));
  JS::SetReservedSlot(record, kRecHash,
                      JS::Int32Value((state->next_hash >> 1) | 1));
  JS::SetReservedSlot(record, kRecResolved, JS::ObjectValue(*resolved));
  JS::SetReservedSlot(record, kRecColumnOffset, JS::Int32Value(column_offset));
  JS::SetReservedSlot(record, kRecLineOffset, JS::Int32Value(line_offset));
  JS::SetReservedSlot(record, kRecName,
                      name.IsEmpty() ? JS::UndefinedValue() : ValueOf(name));
  if (cache_key.isSome()) {
    JS::SetReservedSlot(record, kRecCacheKey,
                        JS::Int32Value(static_cast<int32_t>(*cache_key)));
  }
  JS::SetModulePrivate(module, JS::ObjectValue(*record));
  return record;
}

// The origin a module's source is compiled with, for the module itself and
// for the code caches made from it.
void SetModuleOrigin(JS::CompileOptions* options, const std::string& filename,
                     int line_offset, int column_offset) {
  options->setFileAndLine(filename.c_str(),
                          line_offset > 0 ? line_offset + 1 : 1)
      .setColumn(column_offset > 0 ? column_offset : 0);
}

already_AddRefed<JS::Stencil> CompileModuleStencil(
    JSContext* cx, const JS::CompileOptions& options, const char16_t* units,
    size_t length) {
  JS::SourceText<char16_t> text;
  if (!text.init(cx, units, length, JS::SourceOwnership::Borrowed)) {
    return nullptr;
  }
  return JS::CompileModuleScriptToStencil(cx, options, text);
}

// Compiles through a stencil, decoded from `cache` when it fits.
// `chars`, when given, are the source's characters, compiled in place.
JSObject* CompileModuleObject(JSContext* cx, JS::HandleString source,
                              const std::u16string* chars,
                              const std::string& filename, int line_offset,
                              int column_offset,
                              ScriptCompiler::CachedData* cache,
                              uint32_t key) {
  JS::CompileOptions options(cx);
  SetModuleOrigin(&options, filename, line_offset, column_offset);
  RefPtr<JS::Stencil> stencil;
  if (cache != nullptr) {
    stencil = DecodeCodeCache(cx, options, cache, kModuleCacheMagic, key);
    cache->rejected = !stencil;
  }
  if (!stencil) {
    JS::UniqueTwoByteChars copy;
    const char16_t* units;
    size_t length;
    if (chars != nullptr) {
      units = chars->data();
      length = chars->size();
    } else {
      length = JS_GetStringLength(source);
      copy = JS_CopyStringCharsZ(cx, source);
      if (!copy) return nullptr;
      units = copy.get();
    }
    stencil = CompileModuleStencil(cx, options, units, length);
    if (!stencil) return nullptr;
  }
  JS::InstantiateOptions instantiate_options(options);
  return JS::InstantiateModuleStencil(cx, instantiate_options, stencil);
}

// Compiling needs a realm; outside any context use the isolate's own.
struct CompileRealm {
  CompileRealm(IsolateImpl* iso, const char* api) {
    JSContext* cx = iso->cx();
    if (JS::GetCurrentRealmOrNull(cx) != nullptr) return;
    if (iso->first_global() == nullptr) Fatal(api, "the isolate has no context");
    realm.emplace(cx, iso->first_global());
  }
  mozilla::Maybe<JSAutoRealm> realm;
};

JSObject* ModuleOf(const Module* module) { return ObjectOf(module); }

}  // namespace

bool IsModuleObject(const JS::Value& v) {
  const JSClass* known = g_module_class.load();
  return known != nullptr && v.isObject() && JS::GetClass(&v.toObject()) == known;
}

}  // namespace internal

using internal::IsolateImpl;

// ---------------------------------------------------------------------------
// Compiling

MaybeLocal<Module> ScriptCompiler::CompileModule(
    Isolate* isolate, Source* source, CompileOptions options,
    NoCacheReason /* no_cache_reason */) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  internal::CompileRealm realm(iso, "v8::ScriptCompiler::CompileModule()");
  if (!source->resource_options.IsModule()) {
    internal::Fatal("v8::ScriptCompiler::CompileModule()",
                    "the origin is not marked as a module");
  }
  if (source->source_string.IsEmpty()) {
    internal::Fatal("v8::ScriptCompiler::CompileModule()", "source is empty");
  }
  internal::EnsureHooks(iso);
  JS::RootedString text(cx, internal::ValueOf(source->source_string).toString());
  std::u16string chars = internal::CharsOf(cx, text);
  std::string filename;
  if (!source->resource_name.IsEmpty() &&
      internal::ValueOf(source->resource_name).isString()) {
    filename = internal::Utf8Of(
        cx, internal::ValueOf(source->resource_name).toString());
    internal::RecordScriptSource(
        iso, filename, chars.data(), chars.size(),
        std::max(source->resource_line_offset, 0),
        std::max(source->resource_column_offset, 0));
  }
  ScriptCompiler::CachedData* cache =
      options == kConsumeCodeCache ? source->cached_data.get() : nullptr;
  // The key ties a code cache to the source and origin: worked out here
  // only to check a cache offered, else when one is made.
  mozilla::Maybe<uint32_t> key;
  if (cache != nullptr) {
    key.emplace(internal::SourceCacheKey(chars.data(), chars.size(), filename,
                                         source->resource_line_offset,
                                         source->resource_column_offset));
  }
  JS::RootedObject module(
      cx, internal::CompileModuleObject(cx, text, &chars, filename,
                                        source->resource_line_offset,
                                        source->resource_column_offset, cache,
                                        key.valueOr(0)));
  if (module == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Module>();
  }
  if (internal::NewModuleRecord(iso, cx, module, source->resource_name,
                                source->host_defined_options,
                                source->source_string,
                                source->resource_line_offset,
                                source->resource_column_offset,
                                key) == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Module>();
  }
  return iso->NewLocal<Module>(module.get());
}

ScriptCompiler::CachedData* ScriptCompiler::CreateCodeCache(
    Local<UnboundModuleScript> unbound_module_script) {
  JSContext* cx = internal::CurrentCx();
  internal::CompileRealm realm(IsolateImpl::FromCx(cx),
                               "v8::ScriptCompiler::CreateCodeCache()");
  JS::RootedObject record(cx, internal::ObjectOf(unbound_module_script));
  // Synthetic modules have no source of their own to cache.
  if (!JS::GetReservedSlot(record, internal::kRecSteps).isUndefined()) {
    return nullptr;
  }
  const JS::Value& name = JS::GetReservedSlot(record, internal::kRecName);
  std::string filename =
      name.isString() ? internal::Utf8Of(cx, name.toString()) : std::string();
  std::u16string chars = internal::CharsOf(
      cx, JS::GetReservedSlot(record, internal::kRecSource).toString());
  const int line_offset =
      JS::GetReservedSlot(record, internal::kRecLineOffset).toInt32();
  const int column_offset =
      JS::GetReservedSlot(record, internal::kRecColumnOffset).toInt32();
  JS::Value key_value = JS::GetReservedSlot(record, internal::kRecCacheKey);
  if (key_value.isUndefined()) {
    uint32_t key = internal::SourceCacheKey(chars.data(), chars.size(),
                                            filename, line_offset,
                                            column_offset);
    key_value = JS::Int32Value(static_cast<int32_t>(key));
    JS::SetReservedSlot(record, internal::kRecCacheKey, key_value);
  }
  uint32_t key = static_cast<uint32_t>(key_value.toInt32());
  // The same source and origin compile to the stencil the module was made
  // from.
  JS::CompileOptions options(cx);
  internal::SetModuleOrigin(&options, filename, line_offset, column_offset);
  RefPtr<JS::Stencil> stencil = internal::CompileModuleStencil(
      cx, options, chars.data(), chars.size());
  if (!stencil) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return internal::EncodeCodeCache(cx, stencil, internal::kModuleCacheMagic,
                                   key);
}

Local<Module> Module::CreateSyntheticModule(
    Isolate* isolate, Local<String> module_name,
    const std::vector<Local<String>>& export_names,
    SyntheticModuleEvaluationSteps evaluation_steps) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  internal::CompileRealm realm(iso, "v8::Module::CreateSyntheticModule()");
  internal::EnsureHooks(iso);
  auto steps_bits = reinterpret_cast<uintptr_t>(evaluation_steps);
  if (evaluation_steps == nullptr || (steps_bits & 1) != 0) {
    internal::Fatal("v8::Module::CreateSyntheticModule()",
                    "unusable evaluation steps");
  }
  // let $0, $1; export { $0 as "a", $1 as "b" };
  // import.meta.run((i, v) => { switch (i) { case 0: $0 = v; break; ... } });
  std::u16string src;
  std::u16string exports = u"export {";
  std::u16string cases;
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  for (size_t i = 0; i < export_names.size(); ++i) {
    std::string n = std::to_string(i);
    std::u16string var = u"$" + std::u16string(n.begin(), n.end());
    src += u"let " + var + u";";
    exports += (i ? u", " : u" ") + var + u" as \"";
    // Printable ASCII stands for itself in the string literal; every other
    // unit, the quote and the backslash are written as \uXXXX escapes.
    for (char16_t c : internal::CharsOf(
             cx, internal::ValueOf(export_names[i]).toString())) {
      if (c >= 0x20 && c < 0x7f && c != u'"' && c != u'\\') {
        exports += c;
        continue;
      }
      const char16_t escape[] = {u'\\', u'u', kHex[c >> 12], kHex[(c >> 8) & 15],
                                 kHex[(c >> 4) & 15], kHex[c & 15]};
      exports.append(escape, 6);
    }
    exports += u"\"";
    cases += u"case " + std::u16string(n.begin(), n.end()) + u": " + var +
             u" = v; break;";
  }
  src += exports + u" };\nimport.meta.run((i, v) => { switch (i) {" + cases +
         u"} });\n";
  JS::RootedString text(cx, JS_NewUCStringCopyN(cx, src.data(), src.size()));
  if (text == nullptr) internal::Fatal("v8::Module::CreateSyntheticModule()",
                                       "out of memory");
  std::string filename = internal::Utf8Of(
      cx, internal::ValueOf(module_name).toString());
  JS::RootedObject module(
      cx, internal::CompileModuleObject(cx, text, nullptr, filename, 0, 0,
                                        nullptr, 0));
  if (module == nullptr) {
    internal::Fatal("v8::Module::CreateSyntheticModule()",
                    "cannot make the module");
  }
  JS::RootedValueVector names(cx);
  for (const Local<String>& name : export_names) {
    if (!names.append(internal::ValueOf(name))) {
      internal::Fatal("v8::Module::CreateSyntheticModule()", "out of memory");
    }
  }
  JS::RootedObject names_array(cx, JS::NewArrayObject(cx, names));
  Local<String> source = iso->NewLocal<String>(text.get());
  JS::RootedObject record(
      cx, names_array == nullptr
              ? nullptr
              : internal::NewModuleRecord(iso, cx, module, module_name,
                                          Local<Data>(), source, 0, 0,
                                          mozilla::Nothing()));
  if (record == nullptr) {
    internal::Fatal("v8::Module::CreateSyntheticModule()", "out of memory");
  }
  JS::SetReservedSlot(record, internal::kRecSteps,
                      JS::PrivateValue(reinterpret_cast<void*>(steps_bits)));
  JS::SetReservedSlot(record, internal::kRecExportNames,
                      JS::ObjectValue(*names_array));
  return iso->NewLocal<Module>(module.get());
}

Maybe<bool> Module::SetSyntheticModuleExport(Isolate* isolate,
                                             Local<String> export_name,
                                             Local<Value> export_value) {
  JSContext* cx =
      internal::CurrentCxInRealm("v8::Module::SetSyntheticModuleExport()");
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JS::RootedObject record(cx, internal::ModuleRecordOf(internal::ModuleOf(this)));
  if (JS::GetReservedSlot(record, internal::kRecSteps).isUndefined()) {
    internal::Fatal("v8::Module::SetSyntheticModuleExport()",
                    "not a synthetic module");
  }
  JS::RootedValue setter(cx, JS::GetReservedSlot(record, internal::kRecSetter));
  if (!setter.isObject()) {
    internal::Fatal("v8::Module::SetSyntheticModuleExport()",
                    "exports are set from the evaluation steps on");
  }
  JS::RootedObject names(
      cx, &JS::GetReservedSlot(record, internal::kRecExportNames).toObject());
  uint32_t length = 0;
  JS::RootedValue name(cx);
  JS::RootedString wanted(cx, internal::ValueOf(export_name).toString());
  if (!JS::GetArrayLength(cx, names, &length)) {
    iso->ReportFailure();
    return Nothing<bool>();
  }
  for (uint32_t i = 0; i < length; ++i) {
    int32_t order = 1;
    if (!JS_GetElement(cx, names, i, &name) ||
        !JS_CompareStrings(cx, name.toString(), wanted, &order)) {
      iso->ReportFailure();
      return Nothing<bool>();
    }
    if (order != 0) continue;
    JS::RootedValueArray<2> args(cx);
    args[0].setInt32(static_cast<int32_t>(i));
    args[1].set(internal::ValueOf(export_value));
    JS::RootedValue ignored(cx);
    if (!JS_CallFunctionValue(cx, nullptr, setter, args, &ignored)) {
      iso->ReportFailure();
      return Nothing<bool>();
    }
    return Just(true);
  }
  std::string utf8 = internal::Utf8Of(cx, wanted);
  JS_ReportErrorUTF8(cx, "Module export '%s' is not defined", utf8.c_str());
  iso->ReportFailure();
  return Nothing<bool>();
}

// ---------------------------------------------------------------------------
// Linking and evaluation

Maybe<bool> Module::InstantiateModule(Local<Context> context,
                                      ResolveModuleCallback callback) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  internal::ModuleState* state = internal::g_state.Get(iso);
  JS::RootedObject module(cx, internal::ModuleOf(this));
  // SpiderMonkey binds a module to the realm it was compiled in.
  if (internal::RealmOf(module) != internal::RealmOf(internal::ObjectOf(context))) {
    internal::Fatal("v8::Module::InstantiateModule()",
                    "a module is instantiated in the context it was compiled in");
  }
  state->instantiations.push_back({context, callback});
  bool ok = JS::ModuleInstantiate(cx, module);
  state->instantiations.pop_back();
  if (!ok) {
    iso->ReportFailure();
    return Nothing<bool>();
  }
  return Just(true);
}

MaybeLocal<Value> Module::Evaluate(Local<Context> context) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  internal::CallDepthScope depth(iso, context);
  JS::RootedObject module(cx, internal::ModuleOf(this));
  Status status = GetStatus();
  if (status < kInstantiated) {
    internal::Fatal("v8::Module::Evaluate()", "the module is not instantiated");
  }
  JS::RootedValue result(cx);
  if (!JS::ModuleEvaluate(cx, module, &result)) {
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  if (!result.isObject()) {
    JSObject* promise = JS::CallOriginalPromiseResolve(cx, result);
    if (promise == nullptr) {
      iso->ReportFailure();
      return MaybeLocal<Value>();
    }
    result.setObject(*promise);
  }
  return iso->NewLocal<Value>(result.get());
}

// ---------------------------------------------------------------------------
// Inspection

Module::Status Module::GetStatus() const {
  JSObject* module = internal::ModuleOf(this);
  const JS::Value& status = JS::GetReservedSlot(module, internal::kSmStatusSlot);
  switch (status.toInt32()) {
    case internal::kSmUnlinked: return kUninstantiated;
    case internal::kSmLinking: return kInstantiating;
    case internal::kSmLinked: return kInstantiated;
    case internal::kSmEvaluating: return kEvaluating;
    default:
      return JS::GetReservedSlot(module, internal::kSmErrorSlot).isUndefined()
                 ? kEvaluated
                 : kErrored;
  }
}

Local<Value> Module::GetException() const {
  if (GetStatus() != kErrored) {
    internal::Fatal("v8::Module::GetException()", "the module has not errored");
  }
  return internal::CurrentIsolate()->NewLocal<Value>(
      JS::GetReservedSlot(internal::ModuleOf(this), internal::kSmErrorSlot));
}

Local<FixedArray> Module::GetModuleRequests() const {
  JSContext* cx = internal::CurrentCxInRealm("v8::Module::GetModuleRequests()");
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JS::RootedObject module(cx, internal::ModuleOf(this));
  JS::RootedObject record(cx, internal::ModuleRecordOf(module));
  auto fail = [&] {
    iso->ReportFailure();
    internal::Fatal("v8::Module::GetModuleRequests()", "out of memory");
  };
  JS::RootedObject requested(cx);
  uint32_t length = 0;
  // Synthetic modules import nothing.
  if (JS::GetReservedSlot(record, internal::kRecSteps).isUndefined()) {
    requested = JS::GetRequestedModules(cx, module);
    if (requested == nullptr || !JS::GetArrayLength(cx, requested, &length)) {
      fail();
    }
  }
  // The source is read only for requests with assertions to check.
  std::u16string source;
  bool have_source = false;
  int column_offset =
      JS::GetReservedSlot(record, internal::kRecColumnOffset).toInt32();
  JS::RootedValueVector items(cx);
  JS::RootedValue item(cx);
  for (uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, requested, i, &item)) fail();
    uint32_t line = 0, column = 0;
    JS::GetRequestedModuleSourcePos(cx, item, &line, &column);
    JS::RootedString specifier(cx, JS::GetRequestedModuleSpecifier(cx, item));
    JS::RootedObject sm_request(
        cx, &JS::GetReservedSlot(&item.toObject(), 0).toObject());
    JS::RootedValueVector pairs(cx);
    if (specifier == nullptr ||
        !internal::AssertionsOf(cx, sm_request, &pairs)) {
      fail();
    }
    JS::Value offset_value = JS::UndefinedValue();
    int offset = 0;
    if (!pairs.empty()) {
      if (!have_source) {
        source = internal::CharsOf(
            cx, JS::GetReservedSlot(record, internal::kRecSource).toString());
        have_source = true;
      }
      offset = internal::OffsetOf(source, line, column, column_offset);
      offset_value = JS::Int32Value(offset);
      if (!internal::HasAssertClause(source, offset)) pairs.clear();
    }
    JS::RootedObject assertions(
        cx, internal::AssertionArray(cx, pairs, true, offset));
    JS::RootedObject request(cx, JS_NewObject(cx, &internal::kModuleRequestClass));
    if (assertions == nullptr || request == nullptr) fail();
    JS::SetReservedSlot(request, internal::kReqSpecifier,
                        JS::StringValue(specifier));
    JS::SetReservedSlot(request, internal::kReqOffset, offset_value);
    JS::SetReservedSlot(request, internal::kReqLine,
                        JS::Int32Value(static_cast<int32_t>(line)));
    JS::SetReservedSlot(request, internal::kReqColumn,
                        JS::Int32Value(static_cast<int32_t>(column)));
    JS::SetReservedSlot(request, internal::kReqRecord, JS::ObjectValue(*record));
    JS::SetReservedSlot(request, internal::kReqAssertions,
                        JS::ObjectValue(*assertions));
    if (!items.append(JS::ObjectValue(*request))) fail();
  }
  JS::RootedObject array(cx, JS::NewArrayObject(cx, items));
  if (array == nullptr) fail();
  return iso->NewLocal<FixedArray>(array.get());
}

Location Module::SourceOffsetToLocation(int offset) const {
  JSContext* cx =
      internal::CurrentCxInRealm("v8::Module::SourceOffsetToLocation()");
  JSObject* record = internal::ModuleRecordOf(internal::ModuleOf(this));
  std::u16string source = internal::CharsOf(
      cx, JS::GetReservedSlot(record, internal::kRecSource).toString());
  int line = 0;
  int column = 0;
  for (int i = 0; i < offset && i < static_cast<int>(source.size()); ++i) {
    if (source[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return Location(line, column);
}

int Module::GetIdentityHash() const {
  return JS::GetReservedSlot(internal::ModuleRecordOf(internal::ModuleOf(this)),
                             internal::kRecHash)
      .toInt32();
}

Local<Value> Module::GetModuleNamespace() {
  JSContext* cx = internal::CurrentCxInRealm("v8::Module::GetModuleNamespace()");
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  if (GetStatus() < kInstantiated) {
    internal::Fatal("v8::Module::GetModuleNamespace()",
                    "the module is not instantiated");
  }
  JS::RootedObject module(cx, internal::ModuleOf(this));
  JS::RootedObject ns(cx, JS::GetModuleNamespace(cx, module));
  if (ns == nullptr) {
    iso->ReportFailure();
    return Local<Value>();
  }
  return iso->NewLocal<Value>(ns.get());
}

Local<UnboundModuleScript> Module::GetUnboundModuleScript() {
  if (!IsSourceTextModule()) {
    internal::Fatal("v8::Module::GetUnboundModuleScript()",
                    "not a source text module");
  }
  return internal::CurrentIsolate()->NewLocal<UnboundModuleScript>(
      JS::GetModulePrivate(internal::ModuleOf(this)));
}

int Module::ScriptId() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  HandleScope handles(iso->api());
  JSObject* record = internal::ModuleRecordOf(internal::ModuleOf(this));
  return iso->NewLocal<UnboundScript>(
                JS::GetReservedSlot(record, internal::kRecScript))
      ->GetId();
}

bool Module::IsGraphAsync() const {
  JSContext* cx = internal::CurrentCxInRealm("v8::Module::IsGraphAsync()");
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  if (GetStatus() < kInstantiated) {
    internal::Fatal("v8::Module::IsGraphAsync()", "the module is not instantiated");
  }
  JS::RootedValueVector pending(cx);
  JS::RootedValueVector seen(cx);
  if (!pending.append(JS::ObjectValue(*internal::ModuleOf(this)))) {
    internal::Fatal("v8::Module::IsGraphAsync()", "out of memory");
  }
  JS::RootedObject module(cx);
  JS::RootedObject cache(cx);
  JS::RootedValue dep(cx);
  while (!pending.empty()) {
    module = &pending.back().toObject();
    pending.popBack();
    bool visited = false;
    for (size_t i = 0; i < seen.length(); ++i) {
      visited |= &seen[i].toObject() == module;
    }
    if (visited) continue;
    if (!seen.append(JS::ObjectValue(*module))) return false;
    if (JS::GetReservedSlot(module, internal::kSmAsyncSlot).isTrue()) {
      return true;
    }
    cache = &JS::GetReservedSlot(internal::ModuleRecordOf(module),
                                 internal::kRecResolved)
                 .toObject();
    JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
    if (!JS_Enumerate(cx, cache, &ids)) {
      iso->ReportFailure();
      return false;
    }
    for (size_t i = 0; i < ids.length(); ++i) {
      if (!JS_GetPropertyById(cx, cache, ids[i], &dep) || !pending.append(dep)) {
        iso->ReportFailure();
        return false;
      }
    }
  }
  return false;
}

bool Module::IsSourceTextModule() const { return !IsSyntheticModule(); }

bool Module::IsSyntheticModule() const {
  return !JS::GetReservedSlot(internal::ModuleRecordOf(internal::ModuleOf(this)),
                              internal::kRecSteps)
              .isUndefined();
}

// ---------------------------------------------------------------------------
// ModuleRequest

Local<String> ModuleRequest::GetSpecifier() const {
  return internal::CurrentIsolate()->NewLocal<String>(JS::GetReservedSlot(
      internal::ObjectOf(this), internal::kReqSpecifier));
}

int ModuleRequest::GetSourceOffset() const {
  JSObject* request = internal::ObjectOf(this);
  const JS::Value& offset = JS::GetReservedSlot(request, internal::kReqOffset);
  if (offset.isInt32()) return offset.toInt32();
  JSContext* cx = internal::CurrentCx();
  JSObject* record = &JS::GetReservedSlot(request, internal::kReqRecord).toObject();
  std::u16string source = internal::CharsOf(
      cx, JS::GetReservedSlot(record, internal::kRecSource).toString());
  return internal::OffsetOf(
      source,
      static_cast<uint32_t>(JS::GetReservedSlot(request, internal::kReqLine).toInt32()),
      static_cast<uint32_t>(JS::GetReservedSlot(request, internal::kReqColumn).toInt32()),
      JS::GetReservedSlot(record, internal::kRecColumnOffset).toInt32());
}

Local<FixedArray> ModuleRequest::GetImportAssertions() const {
  return internal::CurrentIsolate()->NewLocal<FixedArray>(JS::GetReservedSlot(
      internal::ObjectOf(this), internal::kReqAssertions));
}

// ---------------------------------------------------------------------------
// Isolate hooks

void Isolate::SetHostImportModuleDynamicallyCallback(
    HostImportModuleDynamicallyCallback callback) {
  IsolateImpl* iso = IsolateImpl::From(this);
  internal::EnsureHooks(iso);
  internal::g_state.Get(iso)->dynamic_import = callback;
}

void Isolate::SetHostInitializeImportMetaObjectCallback(
    HostInitializeImportMetaObjectCallback callback) {
  IsolateImpl* iso = IsolateImpl::From(this);
  internal::EnsureHooks(iso);
  internal::g_state.Get(iso)->import_meta = callback;
}

}  // namespace v8
