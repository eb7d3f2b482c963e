// Contexts: each one is a SpiderMonkey realm with its own global, and all
// realms of an isolate share one compartment so objects pass freely.
#include "api.h"

namespace v8 {
namespace internal {

namespace {

void TraceGlobal(JSTracer* trc, JSObject* global) {
  JS_GlobalObjectTraceHook(trc, global);
  const JS::Value& slot = JS::GetReservedSlot(global, kGlobalContextData);
  if (slot.isUndefined()) return;
  static_cast<ContextData*>(slot.toPrivate())->Trace(trc);
}

void FinalizeGlobal(JS::GCContext* gcx, JSObject* global) {
  const JS::Value& slot = JS::GetReservedSlot(global, kGlobalContextData);
  if (slot.isUndefined()) return;
  delete static_cast<ContextData*>(slot.toPrivate());
}

const JSClassOps kGlobalClassOps = {
    ContextifiedGlobalAddProperty,  // addProperty
    nullptr,                        // delProperty
    nullptr,                        // enumerate
    JS_NewEnumerateStandardClasses, // newEnumerate
    JS_ResolveStandardClass,        // resolve
    JS_MayResolveStandardClass,     // mayResolve
    FinalizeGlobal,                 // finalize
    nullptr,                        // call
    nullptr,                        // construct
    TraceGlobal,                    // trace
};

const JSClass kGlobalClass = {
    "global",
    JSCLASS_GLOBAL_FLAGS | JSCLASS_FOREGROUND_FINALIZE,
    &kGlobalClassOps,
    JS_NULL_CLASS_SPEC,
    JS_NULL_CLASS_EXT,
    JS_NULL_OBJECT_OPS,
};

}  // namespace

const JSClass* GlobalClass() { return &kGlobalClass; }

void ContextData::Trace(JSTracer* trc) {
  for (auto& v : embedder_data) JS::TraceEdge(trc, &v, "embedder data");
  JS::TraceEdge(trc, &security_token, "security token");
  JS::TraceEdge(trc, &codegen_error_message, "codegen error message");
  JS::TraceEdge(trc, &vm_scope, "vm scope");
  for (auto& hook : promise_hooks) JS::TraceEdge(trc, &hook, "promise hook");
  for (auto& entry : template_functions) {
    JS::TraceEdge(trc, &entry.second, "template function");
  }
  for (auto& entry : named_values) {
    JS::TraceEdge(trc, &entry.second, "context value");
  }
}

}  // namespace internal

using internal::ContextData;
using internal::IsolateImpl;

Local<Context> Context::New(Isolate* isolate, ExtensionConfiguration*,
                            MaybeLocal<ObjectTemplate> global_template,
                            MaybeLocal<Value> global_object,
                            DeserializeInternalFieldsCallback,
                            MicrotaskQueue* microtask_queue) {
  if (!global_object.IsEmpty()) {
    internal::Fatal("v8::Context::New()",
                    "reusing a global object is not supported");
  }
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();

  JS::RealmOptions options;
  JS::RealmCreationOptions& creation = options.creationOptions();
  creation.setExistingCompartment(iso->first_global());
  creation.setWeakRefsEnabled(JS::WeakRefSpecifier::EnabledWithoutCleanupSome);
  creation.setSharedMemoryAndAtomicsEnabled(true);
  creation.setDefineSharedArrayBufferConstructor(true);
  creation.setToSourceEnabled(false);

  JS::RootedObject global(
      cx, JS_NewGlobalObject(cx, &internal::kGlobalClass, nullptr,
                             JS::DontFireOnNewGlobalHook, options));
  if (global == nullptr) {
    iso->ReportFailure();
    return Local<Context>();
  }
  {
    JSAutoRealm ar(cx, global);
    auto* data = new ContextData(iso);
    data->microtask_queue = microtask_queue;
    JS::SetReservedSlot(global, internal::kGlobalContextData,
                        JS::PrivateValue(data));
    bool ok = JS::InitRealmStandardClasses(cx);
    Local<ObjectTemplate> tmpl;
    if (ok && global_template.ToLocal(&tmpl)) {
      ok = internal::ApplyGlobalTemplate(
          cx, global,
          static_cast<ObjectTemplate*>(internal::ValueOf(tmpl).toPrivate()));
    }
    ok = ok && internal::InstallContextBuiltins(cx, global);
    if (ok && !tmpl.IsEmpty()) {
      ok = internal::SetUpContextifiedGlobal(
          cx, global,
          static_cast<ObjectTemplate*>(internal::ValueOf(tmpl).toPrivate()));
    }
    internal::InstallCodeGenChecks(cx);
    if (!ok) {
      iso->ReportFailure();
      return Local<Context>();
    }
    JS_FireOnNewGlobalObject(cx, global);
  }
  return iso->NewLocal<Context>(global.get());
}

Local<Object> Context::Global() {
  JSObject* global = internal::ObjectOf(this);
  return internal::GetContextData(global)->isolate->NewLocal<Object>(global);
}

void Context::DetachGlobal() {
  // A SpiderMonkey global cannot be separated from its realm; keep it.
}

Isolate* Context::GetIsolate() {
  return internal::GetContextData(internal::ObjectOf(this))->isolate->api();
}

MicrotaskQueue* Context::GetMicrotaskQueue() {
  return internal::GetContextData(internal::ObjectOf(this))->microtask_queue;
}

void Context::SetSecurityToken(Local<Value> token) {
  internal::GetContextData(internal::ObjectOf(this))->security_token =
      internal::ValueOf(token);
}

void Context::UseDefaultSecurityToken() {
  internal::GetContextData(internal::ObjectOf(this))->security_token =
      JS::UndefinedValue();
}

Local<Value> Context::GetSecurityToken() {
  ContextData* data = internal::GetContextData(internal::ObjectOf(this));
  return data->isolate->NewLocal<Value>(data->security_token.get());
}

void Context::Enter() {
  JSObject* global = internal::ObjectOf(this);
  IsolateImpl* iso = internal::GetContextData(global)->isolate;
  iso->entered_contexts().push_back(global);
  // JS::EnterRealm nests; the matching LeaveRealm restores the realm that
  // was current before, which Exit() does not need to know.
  JS::Realm* old = JS::EnterRealm(iso->cx(), global);
  iso->entered_realms().push_back(old);
}

void Context::Exit() {
  JSObject* global = internal::ObjectOf(this);
  IsolateImpl* iso = internal::GetContextData(global)->isolate;
  auto& entered = iso->entered_contexts();
  if (entered.empty() || entered.back() != global) {
    internal::Fatal("v8::Context::Exit()",
                    "Cannot exit non-entered context");
  }
  entered.pop_back();
  JS::Realm* old = iso->entered_realms().back();
  iso->entered_realms().pop_back();
  JS::LeaveRealm(iso->cx(), old);
}

uint32_t Context::GetNumberOfEmbedderDataFields() {
  ContextData* data = internal::GetContextData(internal::ObjectOf(this));
  return static_cast<uint32_t>(std::max(data->embedder_data.size(),
                                        data->aligned_pointers.size()));
}

Local<Value> Context::GetEmbedderData(int index) {
  ContextData* data = internal::GetContextData(internal::ObjectOf(this));
  if (index < 0 || static_cast<size_t>(index) >= data->embedder_data.size()) {
    return data->isolate->undefined();
  }
  return data->isolate->NewLocal<Value>(data->embedder_data[index].get());
}

void Context::SetEmbedderData(int index, Local<Value> value) {
  if (index < 0) internal::Fatal("v8::Context::SetEmbedderData()", "bad index");
  ContextData* data = internal::GetContextData(internal::ObjectOf(this));
  if (static_cast<size_t>(index) >= data->embedder_data.size()) {
    data->embedder_data.resize(index + 1);
  }
  data->embedder_data[index] =
      value.IsEmpty() ? JS::UndefinedValue() : internal::ValueOf(value);
}

void* Context::GetAlignedPointerFromEmbedderData(int index) {
  ContextData* data = internal::GetContextData(internal::ObjectOf(this));
  if (index < 0 ||
      static_cast<size_t>(index) >= data->aligned_pointers.size()) {
    return nullptr;
  }
  return data->aligned_pointers[index];
}

void Context::SetAlignedPointerInEmbedderData(int index, void* value) {
  if (index < 0) {
    internal::Fatal("v8::Context::SetAlignedPointerInEmbedderData()",
                    "bad index");
  }
  ContextData* data = internal::GetContextData(internal::ObjectOf(this));
  if (static_cast<size_t>(index) >= data->aligned_pointers.size()) {
    data->aligned_pointers.resize(index + 1, nullptr);
  }
  data->aligned_pointers[index] = value;
}

void Context::AllowCodeGenerationFromStrings(bool allow) {
  internal::GetContextData(internal::ObjectOf(this))->allow_codegen = allow;
}

bool Context::IsCodeGenerationFromStringsAllowed() const {
  return internal::GetContextData(internal::ObjectOf(this))->allow_codegen;
}

void Context::SetErrorMessageForCodeGenerationFromStrings(
    Local<String> message) {
  internal::GetContextData(internal::ObjectOf(this))->codegen_error_message =
      internal::ValueOf(message);
}

// ---------------------------------------------------------------------------
// The isolate's view of contexts.

// The isolate's hidden realm (see IsolateImpl) is not a context.
bool Isolate::InContext() {
  IsolateImpl* iso = IsolateImpl::From(this);
  JSObject* global = JS::CurrentGlobalOrNull(iso->cx());
  return global != nullptr && global != iso->first_global();
}

Local<Context> Isolate::GetCurrentContext() {
  IsolateImpl* iso = IsolateImpl::From(this);
  JSObject* global = JS::CurrentGlobalOrNull(iso->cx());
  if (global == nullptr || global == iso->first_global()) {
    return Local<Context>();
  }
  return iso->NewLocal<Context>(global);
}

Local<Context> Isolate::GetEnteredOrMicrotaskContext() {
  IsolateImpl* iso = IsolateImpl::From(this);
  if (iso->entered_contexts().empty()) return GetCurrentContext();
  return iso->NewLocal<Context>(iso->entered_contexts().back());
}

Local<Context> Isolate::GetIncumbentContext() { return GetCurrentContext(); }

}  // namespace v8
