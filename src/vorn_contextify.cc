// vm contexts: a context whose global forwards every property access to a
// user object (the sandbox), scripts compiled once and run in any context,
// functions compiled from a body and parameter names, and per-context
// microtask queues.

#include "tracing/trace_event.h"
#include "vorn_contextify.h"

#include <mutex>

#include "base_object-inl.h"
#include "env-inl.h"
#include "inspector_agent.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_watchdog.h"

namespace vorn {

using errors::TryCatchScope;
using v8::Array;
using v8::ArrayBufferView;
using v8::Boolean;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Global;
using v8::HandleScope;
using v8::IndexedPropertyHandlerConfiguration;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::MicrotaskQueue;
using v8::MicrotasksPolicy;
using v8::Name;
using v8::NamedPropertyHandlerConfiguration;
using v8::NewStringType;
using v8::Nothing;
using v8::Number;
using v8::Object;
using v8::ObjectTemplate;
using v8::PrimitiveArray;
using v8::Promise;
using v8::PropertyAttribute;
using v8::PropertyCallbackInfo;
using v8::PropertyDescriptor;
using v8::PropertyHandlerFlags;
using v8::Script;
using v8::ScriptCompiler;
using v8::ScriptOrigin;
using v8::String;
using v8::Symbol;
using v8::Uint32;
using v8::UnboundScript;
using v8::Value;
using v8::WeakCallbackInfo;
using v8::WeakCallbackType;

namespace contextify {

// ---- Registries -------------------------------------------------------------

namespace {

std::mutex registries_mutex;
std::unordered_map<Environment*, std::unique_ptr<Registries>>* all_registries;

}  // namespace

Registries* Registries::Find(Environment* env) {
  std::lock_guard<std::mutex> lock(registries_mutex);
  if (all_registries == nullptr) return nullptr;
  auto it = all_registries->find(env);
  return it == all_registries->end() ? nullptr : it->second.get();
}

Registries* Registries::Get(Environment* env) {
  Registries* found = Find(env);
  if (found != nullptr) return found;
  auto* made = new Registries();
  {
    std::lock_guard<std::mutex> lock(registries_mutex);
    if (all_registries == nullptr) {
      all_registries =
          new std::unordered_map<Environment*, std::unique_ptr<Registries>>();
    }
    (*all_registries)[env].reset(made);
  }
  env->AddCleanupHook(
      [](void* arg) {
        std::lock_guard<std::mutex> lock(registries_mutex);
        all_registries->erase(static_cast<Environment*>(arg));
      },
      env);
  return made;
}

Local<PrimitiveArray> HostDefinedOptionsFor(Isolate* isolate,
                                            ReferrerType type, uint64_t id) {
  Local<PrimitiveArray> options =
      PrimitiveArray::New(isolate, kHostOptionsLength);
  options->Set(isolate, kReferrerTypeSlot, Integer::New(isolate, type));
  options->Set(isolate, kReferrerIdSlot,
              Number::New(isolate, static_cast<double>(id)));
  return options;
}

namespace {

// Cached data is copied: a script's small buffer may move during the
// compile that reads it.
ScriptCompiler::CachedData* CachedDataFromView(Local<Value> value) {
  if (value->IsUndefined()) return nullptr;
  CHECK(value->IsArrayBufferView());
  Local<ArrayBufferView> view = value.As<ArrayBufferView>();
  size_t length = view->ByteLength();
  uint8_t* data = new uint8_t[length > 0 ? length : 1];
  view->CopyContents(data, length);
  return new ScriptCompiler::CachedData(
      data, static_cast<int>(length),
      ScriptCompiler::CachedData::BufferOwned);
}

MaybeLocal<Object> BufferFromCache(Environment* env,
                                   ScriptCompiler::CachedData* cache) {
  std::unique_ptr<ScriptCompiler::CachedData> owned(cache);
  if (!owned) return Buffer::New(env, 0);
  return Buffer::Copy(env, reinterpret_cast<const char*>(owned->data),
                      owned->length);
}

}  // namespace

// ---- MicrotaskQueueWrap -----------------------------------------------------

MicrotaskQueueWrap::MicrotaskQueueWrap(Environment* env, Local<Object> obj)
    : BaseObject(env, obj),
      microtask_queue_(
          MicrotaskQueue::New(env->isolate(), MicrotasksPolicy::kExplicit)) {
  MakeWeak();
}

void MicrotaskQueueWrap::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  new MicrotaskQueueWrap(Environment::GetCurrent(args), args.This());
}

void MicrotaskQueueWrap::Init(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Local<FunctionTemplate> tmpl = NewFunctionTemplate(isolate, New);
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      ContextifyScript::kInternalFieldCount);
  env->set_microtask_queue_ctor_template(tmpl);
  SetConstructorFunction(env->context(), target, "MicrotaskQueue", tmpl);
}

// ---- ContextifyContext ------------------------------------------------------

ContextifyContext::ContextifyContext(Environment* env, Local<Object> wrapper,
                                     Local<Context> v8_context,
                                     const ContextOptions& options)
    : BaseObject(env, wrapper),
      microtask_queue_wrap_(options.microtask_queue_wrap) {
  context_.Reset(env->isolate(), v8_context);
  Local<Value> global_this;
  if (v8_context->Global()
          ->GetRealNamedProperty(v8_context,
                                 FIXED_ONE_BYTE_STRING(env->isolate(), "globalThis"))
          .ToLocal(&global_this) &&
      global_this->IsObject()) {
    global_this_.Reset(env->isolate(), global_this.As<Object>());
    global_this_.SetWeak();
  }
  v8_context->SetAlignedPointerInEmbedderData(
      ContextEmbedderIndex::kContextifyContext, this);
  // The context dies when nothing refers to it; the handle then empties.
  context_.SetWeak();
}

ContextifyContext::~ContextifyContext() {
  // Collected: the record dies with its sandbox, which the context holds,
  // so the context is unreachable too and may go in this very collection;
  // it is not touched. Deleted at teardown, the context may still run
  // scripts: its interceptors then find no record and pass through.
  if (!collected_ && !context_.IsEmpty()) {
    HandleScope scope(env()->isolate());
    context_.Get(env()->isolate())
        ->SetAlignedPointerInEmbedderData(
            ContextEmbedderIndex::kContextifyContext, nullptr);
  }
  context_.Reset();
  global_this_.Reset();
}

void ContextifyContext::OnGCCollect() {
  collected_ = true;
  delete this;
}

void ContextifyContext::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("microtask_queue_wrap",
                      microtask_queue_wrap_ ? microtask_queue_wrap_->object()
                                            : Local<Object>());
}

Local<Object> ContextifyContext::sandbox() const {
  return context()->GetEmbedderData(ContextEmbedderIndex::kSandboxObject)
      .As<Object>();
}

void ContextifyContext::InitializeGlobalTemplates(IsolateData* isolate_data) {
  if (!isolate_data->contextify_global_template().IsEmpty()) return;
  Isolate* isolate = isolate_data->isolate();
  Local<FunctionTemplate> global_func_template = FunctionTemplate::New(isolate);
  Local<ObjectTemplate> global_object_template =
      global_func_template->InstanceTemplate();

  // The engine asks whether a bare name exists before it reads or writes
  // it; the query answers that without running the sandbox's getters.
  NamedPropertyHandlerConfiguration config(
      PropertyGetterCallback, PropertySetterCallback, PropertyQueryCallback,
      PropertyDeleterCallback, PropertyEnumeratorCallback,
      PropertyDefinerCallback, PropertyDescriptorCallback, {},
      PropertyHandlerFlags::kHasNoSideEffect);
  IndexedPropertyHandlerConfiguration indexed_config(
      IndexedPropertyGetterCallback, IndexedPropertySetterCallback,
      IndexedPropertyQueryCallback, IndexedPropertyDeleterCallback,
      PropertyEnumeratorCallback, IndexedPropertyDefinerCallback,
      IndexedPropertyDescriptorCallback, {},
      PropertyHandlerFlags::kHasNoSideEffect);
  global_object_template->SetHandler(config);
  global_object_template->SetHandler(indexed_config);
  isolate_data->set_contextify_global_template(global_object_template);

  Local<FunctionTemplate> wrapper_func_template =
      BaseObject::MakeLazilyInitializedJSTemplate(isolate_data);
  isolate_data->set_contextify_wrapper_template(
      wrapper_func_template->InstanceTemplate());
}

MaybeLocal<Context> ContextifyContext::CreateV8Context(
    Isolate* isolate, Local<ObjectTemplate> object_template,
    MicrotaskQueue* queue) {
  EscapableHandleScope scope(isolate);
  Local<Context> ctx =
      Context::New(isolate, nullptr, object_template, {}, {}, queue);
  if (ctx.IsEmpty()) return MaybeLocal<Context>();
  // The base set-up of every runtime context: WebAssembly allowed until
  // the options say otherwise.
  ctx->SetEmbedderData(ContextEmbedderIndex::kAllowWasmCodeGeneration,
                       v8::True(isolate));
  return scope.Escape(ctx);
}

BaseObjectPtr<ContextifyContext> ContextifyContext::New(
    Environment* env, Local<Object> sandbox, const ContextOptions& options) {
  InitializeGlobalTemplates(env->isolate_data());
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);

  MicrotaskQueue* queue =
      options.microtask_queue_wrap
          ? options.microtask_queue_wrap->microtask_queue().get()
          : env->context()->GetMicrotaskQueue();
  Local<Context> v8_context;
  if (!CreateV8Context(isolate, env->contextify_global_template(), queue)
           .ToLocal(&v8_context)) {
    return BaseObjectPtr<ContextifyContext>();
  }
  if (InitializeContextRuntime(v8_context).IsNothing()) {
    return BaseObjectPtr<ContextifyContext>();
  }

  Local<Context> main_context = env->context();
  v8_context->SetSecurityToken(main_context->GetSecurityToken());
  v8_context->SetEmbedderData(ContextEmbedderIndex::kSandboxObject, sandbox);
  // Every eval then asks the runtime's callback, which reads slot 36.
  v8_context->AllowCodeGenerationFromStrings(false);
  v8_context->SetEmbedderData(
      ContextEmbedderIndex::kAllowCodeGenerationFromStrings,
      options.allow_code_gen_strings);
  v8_context->SetEmbedderData(ContextEmbedderIndex::kAllowWasmCodeGeneration,
                              options.allow_code_gen_wasm);

  Utf8Value name_val(isolate, options.name);
  ContextInfo info(*name_val);
  if (!options.origin.IsEmpty()) {
    Utf8Value origin_val(isolate, options.origin);
    info.origin = *origin_val;
  }

  BaseObjectPtr<ContextifyContext> result;
  Local<Object> wrapper;
  {
    Context::Scope context_scope(v8_context);
    Local<String> ctor_name = sandbox->GetConstructorName();
    if (!ctor_name->Equals(v8_context, env->object_string()).FromMaybe(true)) {
      if (v8_context->Global()
              ->DefineOwnProperty(v8_context, Symbol::GetToStringTag(isolate),
                                  ctor_name, v8::DontEnum)
              .IsNothing()) {
        return BaseObjectPtr<ContextifyContext>();
      }
    }

    env->AssignToContext(v8_context, nullptr, info);

    if (!env->contextify_wrapper_template()
             ->NewInstance(v8_context)
             .ToLocal(&wrapper)) {
      return BaseObjectPtr<ContextifyContext>();
    }
    result = MakeBaseObject<ContextifyContext>(env, wrapper, v8_context,
                                               options);
    result->MakeWeak();
  }

  if (sandbox
          ->SetPrivate(main_context, env->contextify_context_private_symbol(),
                       wrapper)
          .IsNothing()) {
    return BaseObjectPtr<ContextifyContext>();
  }
  return result;
}

// makeContext(sandbox, name, origin, strings, wasm, microtaskQueue)
void ContextifyContext::MakeContext(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 6);
  CHECK(args[0]->IsObject());
  Local<Object> sandbox = args[0].As<Object>();
  // The script layer returns an existing context instead.
  CHECK(!sandbox
             ->HasPrivate(env->context(),
                          env->contextify_context_private_symbol())
             .FromJust());

  ContextOptions options;
  CHECK(args[1]->IsString());
  options.name = args[1].As<String>();
  CHECK(args[2]->IsString() || args[2]->IsUndefined());
  if (args[2]->IsString()) options.origin = args[2].As<String>();
  CHECK(args[3]->IsBoolean());
  options.allow_code_gen_strings = args[3].As<Boolean>();
  CHECK(args[4]->IsBoolean());
  options.allow_code_gen_wasm = args[4].As<Boolean>();
  if (args[5]->IsObject() &&
      !env->microtask_queue_ctor_template().IsEmpty() &&
      env->microtask_queue_ctor_template()->HasInstance(args[5])) {
    options.microtask_queue_wrap.reset(
        Unwrap<MicrotaskQueueWrap>(args[5].As<Object>()));
  }

  TryCatchScope try_catch(env);
  BaseObjectPtr<ContextifyContext> context_ptr =
      ContextifyContext::New(env, sandbox, options);
  if (try_catch.HasCaught()) {
    if (!try_catch.HasTerminated()) try_catch.ReThrow();
    return;
  }
}

ContextifyContext* ContextifyContext::ContextFromContextifiedSandbox(
    Environment* env, Local<Object> sandbox) {
  Local<Value> wrapper;
  if (!sandbox
           ->GetPrivate(env->context(), env->contextify_context_private_symbol())
           .ToLocal(&wrapper)) {
    return nullptr;
  }
  if (!wrapper->IsObject()) return nullptr;
  return Unwrap<ContextifyContext>(wrapper.As<Object>());
}

void ContextifyContext::IsContext(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsObject());
  Local<Object> sandbox = args[0].As<Object>();
  Maybe<bool> result = sandbox->HasPrivate(
      env->context(), env->contextify_context_private_symbol());
  args.GetReturnValue().Set(result.FromMaybe(false));
}

ContextifyContext* ContextifyContext::Get(Local<Object> object) {
  Local<Context> context;
  if (!object->GetCreationContext().ToLocal(&context)) return nullptr;
  if (!ContextEmbedderTag::IsVornContext(context)) return nullptr;
  return static_cast<ContextifyContext*>(
      context->GetAlignedPointerFromEmbedderData(
          ContextEmbedderIndex::kContextifyContext));
}

template <typename T>
ContextifyContext* ContextifyContext::Get(const PropertyCallbackInfo<T>& args) {
  // The holder is the global as scripts of the context see it.
  return Get(args.Holder());
}

bool ContextifyContext::IsStillInitializing(const ContextifyContext* ctx) {
  return ctx == nullptr || ctx->context_.IsEmpty();
}

// ---- Interceptors -----------------------------------------------------------
//
// Scripts of the context see the sandbox's properties as globals; their own
// globals land on the sandbox. While the context is still being set up no
// record is found and every access reaches the real global, so the built-ins
// are installed there.

void ContextifyContext::PropertyGetterCallback(
    Local<Name> property, const PropertyCallbackInfo<Value>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;

  Local<Context> context = ctx->context();
  Local<Object> sandbox = ctx->sandbox();
  MaybeLocal<Value> maybe_rv =
      sandbox->GetRealNamedProperty(context, property);
  if (maybe_rv.IsEmpty()) {
    maybe_rv = ctx->global_proxy()->GetRealNamedProperty(context, property);
  }
  Local<Value> rv;
  if (maybe_rv.ToLocal(&rv)) {
    if (rv == sandbox) rv = ctx->global_this();
    args.GetReturnValue().Set(rv);
  }
}

void ContextifyContext::PropertyQueryCallback(
    Local<Name> property, const PropertyCallbackInfo<Integer>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;

  Local<Context> context = ctx->context();
  PropertyAttribute attributes;
  if (ctx->sandbox()
          ->GetRealNamedPropertyAttributes(context, property)
          .To(&attributes) ||
      ctx->global_proxy()
          ->GetRealNamedPropertyAttributes(context, property)
          .To(&attributes)) {
    args.GetReturnValue().Set(static_cast<int32_t>(attributes));
  }
}

void ContextifyContext::PropertySetterCallback(
    Local<Name> property, Local<Value> value,
    const PropertyCallbackInfo<Value>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;

  Local<Context> context = ctx->context();
  PropertyAttribute attributes = PropertyAttribute::None;
  bool is_declared_on_global_proxy =
      ctx->global_proxy()
          ->GetRealNamedPropertyAttributes(context, property)
          .To(&attributes);
  bool read_only = static_cast<int>(attributes) &
                   static_cast<int>(PropertyAttribute::ReadOnly);
  if (read_only) return;  // the engine's own rules for the global apply

  attributes = PropertyAttribute::None;
  bool is_declared_on_sandbox =
      ctx->sandbox()
          ->GetRealNamedPropertyAttributes(context, property)
          .To(&attributes);
  // A read-only sandbox property keeps its value.
  if (static_cast<int>(attributes) &
      static_cast<int>(PropertyAttribute::ReadOnly)) {
    args.GetReturnValue().Set(value);
    return;
  }

  // A strict store of a non-function to a bare name declared nowhere is
  // left to the engine, which raises its ReferenceError. (This engine
  // asks whether a bare name exists before it stores to it, so such a
  // store normally fails before it gets here.)
  bool is_contextual_store = args.This() != ctx->global_this();
  if (!is_declared_on_global_proxy && !is_declared_on_sandbox &&
      args.ShouldThrowOnError() && is_contextual_store &&
      !value->IsFunction()) {
    return;
  }

  static_cast<void>(ctx->sandbox()->Set(context, property, value));
  args.GetReturnValue().Set(value);
}

void ContextifyContext::PropertyDescriptorCallback(
    Local<Name> property, const PropertyCallbackInfo<Value>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;

  Local<Context> context = ctx->context();
  Local<Object> sandbox = ctx->sandbox();
  if (sandbox->HasOwnProperty(context, property).FromMaybe(false)) {
    Local<Value> desc;
    if (sandbox->GetOwnPropertyDescriptor(context, property).ToLocal(&desc)) {
      args.GetReturnValue().Set(desc);
    }
  }
}

void ContextifyContext::PropertyDefinerCallback(
    Local<Name> property, const PropertyDescriptor& desc,
    const PropertyCallbackInfo<Value>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;

  Local<Context> context = ctx->context();
  Isolate* isolate = context->GetIsolate();
  PropertyAttribute attributes = PropertyAttribute::None;
  bool is_declared =
      ctx->global_proxy()
          ->GetRealNamedPropertyAttributes(context, property)
          .To(&attributes);
  bool read_only = static_cast<int>(attributes) &
                   static_cast<int>(PropertyAttribute::ReadOnly);
  if (is_declared && read_only) return;

  Local<Object> sandbox = ctx->sandbox();
  auto define_prop_on_sandbox = [&](PropertyDescriptor* desc_for_sandbox) {
    if (desc.has_enumerable()) {
      desc_for_sandbox->set_enumerable(desc.enumerable());
    }
    if (desc.has_configurable()) {
      desc_for_sandbox->set_configurable(desc.configurable());
    }
    // The engine then defines the property on the global as well.
    static_cast<void>(sandbox->DefineProperty(context, property, *desc_for_sandbox));
  };

  if (desc.has_get() || desc.has_set()) {
    PropertyDescriptor desc_for_sandbox(
        desc.has_get() ? desc.get() : Undefined(isolate).As<Value>(),
        desc.has_set() ? desc.set() : Undefined(isolate).As<Value>());
    define_prop_on_sandbox(&desc_for_sandbox);
  } else {
    Local<Value> value =
        desc.has_value() ? desc.value() : Undefined(isolate).As<Value>();
    if (desc.has_writable()) {
      PropertyDescriptor desc_for_sandbox(value, desc.writable());
      define_prop_on_sandbox(&desc_for_sandbox);
    } else {
      PropertyDescriptor desc_for_sandbox(value);
      define_prop_on_sandbox(&desc_for_sandbox);
    }
  }
}

void ContextifyContext::PropertyDeleterCallback(
    Local<Name> property, const PropertyCallbackInfo<Boolean>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;

  Maybe<bool> success = ctx->sandbox()->Delete(ctx->context(), property);
  if (success.FromMaybe(false)) return;
  // A failed delete (a non-configurable property) reports false.
  args.GetReturnValue().Set(false);
}

void ContextifyContext::PropertyEnumeratorCallback(
    const PropertyCallbackInfo<Array>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;

  Local<Array> properties;
  if (!ctx->sandbox()->GetPropertyNames(ctx->context()).ToLocal(&properties)) {
    return;
  }
  args.GetReturnValue().Set(properties);
}

namespace {

// An index as the property name it stands for; above 2^31 too.
Local<String> IndexName(Local<Context> context, uint32_t index) {
  return Uint32::NewFromUnsigned(context->GetIsolate(), index)
      ->ToString(context)
      .ToLocalChecked();
}

}  // namespace

void ContextifyContext::IndexedPropertyGetterCallback(
    uint32_t index, const PropertyCallbackInfo<Value>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;
  PropertyGetterCallback(IndexName(ctx->context(), index), args);
}

void ContextifyContext::IndexedPropertyQueryCallback(
    uint32_t index, const PropertyCallbackInfo<Integer>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;
  PropertyQueryCallback(IndexName(ctx->context(), index), args);
}

void ContextifyContext::IndexedPropertySetterCallback(
    uint32_t index, Local<Value> value,
    const PropertyCallbackInfo<Value>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;
  PropertySetterCallback(IndexName(ctx->context(), index), value, args);
}

void ContextifyContext::IndexedPropertyDescriptorCallback(
    uint32_t index, const PropertyCallbackInfo<Value>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;
  PropertyDescriptorCallback(IndexName(ctx->context(), index), args);
}

void ContextifyContext::IndexedPropertyDefinerCallback(
    uint32_t index, const PropertyDescriptor& desc,
    const PropertyCallbackInfo<Value>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;
  PropertyDefinerCallback(IndexName(ctx->context(), index), desc, args);
}

void ContextifyContext::IndexedPropertyDeleterCallback(
    uint32_t index, const PropertyCallbackInfo<Boolean>& args) {
  ContextifyContext* ctx = ContextifyContext::Get(args);
  if (IsStillInitializing(ctx)) return;

  Maybe<bool> success = ctx->sandbox()->Delete(ctx->context(), index);
  if (success.FromMaybe(false)) return;
  args.GetReturnValue().Set(false);
}

// ---- compileFunction ----------------------------------------------------------

// compileFunction(code, filename, lineOffset, columnOffset, cachedData,
//                 produceCachedData, parsingContext, contextExtensions, params,
//                 commonJS)
// With commonJS true (the CommonJS loader's module functions) the result is
// the function alone: its import() takes `filename`, the resource name, as
// its referrer, and it needs no cache key nor registry entry.
void ContextifyContext::CompileFunction(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();

  CHECK(args[0]->IsString());
  Local<String> code = args[0].As<String>();
  CHECK(args[1]->IsString());
  Local<String> filename = args[1].As<String>();
  CHECK(args[2]->IsNumber());
  int line_offset = args[2].As<Int32>()->Value();
  CHECK(args[3]->IsNumber());
  int column_offset = args[3].As<Int32>()->Value();
  CHECK(args[4]->IsUndefined() || args[4]->IsArrayBufferView());
  CHECK(args[5]->IsBoolean());
  bool produce_cached_data = args[5]->IsTrue();

  Local<Context> parsing_context = context;
  if (!args[6]->IsUndefined()) {
    CHECK(args[6]->IsObject());
    ContextifyContext* sandbox =
        ContextFromContextifiedSandbox(env, args[6].As<Object>());
    CHECK_NOT_NULL(sandbox);
    parsing_context = sandbox->context();
    // A collected context cannot compile anything.
    if (parsing_context.IsEmpty()) return;
  }

  Local<Array> context_extensions_array;
  if (!args[7]->IsUndefined()) {
    CHECK(args[7]->IsArray());
    context_extensions_array = args[7].As<Array>();
  }
  Local<Array> params_array;
  if (!args[8]->IsUndefined()) {
    CHECK(args[8]->IsArray());
    params_array = args[8].As<Array>();
  }

  const bool common_js = args[9]->IsTrue();
  CHECK_IMPLIES(common_js, !produce_cached_data);

  std::unique_ptr<ScriptCompiler::CachedData> cached_data(
      CachedDataFromView(args[4]));

  Registries* registries = Registries::Get(env);
  uint64_t id = 0;
  Local<PrimitiveArray> host_defined_options;
  if (common_js) {
    // Never written after it is made, so one serves every module.
    Global<PrimitiveArray>& shared = registries->commonjs_host_options;
    if (shared.IsEmpty()) {
      shared.Reset(isolate,
                   HostDefinedOptionsFor(isolate, kReferrerCommonJS, id));
    }
    host_defined_options = shared.Get(isolate);
  } else {
    id = Registries::NextId(&registries->function_id);
    host_defined_options =
        HostDefinedOptionsFor(isolate, kReferrerFunction, id);
  }
  ScriptOrigin origin(isolate, filename, line_offset, column_offset, true, -1,
                      Local<Value>(), false, false, false,
                      host_defined_options);
  ScriptCompiler::Source source(code, origin, cached_data.release());
  ScriptCompiler::CompileOptions options =
      source.GetCachedData() != nullptr ? ScriptCompiler::kConsumeCodeCache
                                        : ScriptCompiler::kNoCompileOptions;

  TryCatchScope try_catch(env);
  Context::Scope scope(parsing_context);

  // The loader's five names fit on the stack; longer lists go to the heap.
  MaybeStackBuffer<Local<Object>, 4> context_extensions;
  if (!context_extensions_array.IsEmpty()) {
    const uint32_t count = context_extensions_array->Length();
    context_extensions.AllocateSufficientStorage(count);
    for (uint32_t n = 0; n < count; n++) {
      Local<Value> val;
      if (!context_extensions_array->Get(context, n).ToLocal(&val)) return;
      // The script layer lets no other value through.
      CHECK(val->IsObject());
      context_extensions[n] = val.As<Object>();
    }
  }
  MaybeStackBuffer<Local<String>, 8> params;
  if (params_array.IsEmpty() && common_js) {
    // Without a list, a CommonJS module function takes the wrapper's names:
    // the loader passes none, which saves reading its list every time.
    static const char* const kNames[] = {"exports", "require", "module",
                                         "__filename", "__dirname"};
    constexpr size_t kCount = arraysize(kNames);
    static_assert(kCount == sizeof(Registries::commonjs_params) /
                                sizeof(Registries::commonjs_params[0]));
    params.AllocateSufficientStorage(kCount);
    for (size_t n = 0; n < kCount; n++) {
      Global<String>& name = registries->commonjs_params[n];
      if (name.IsEmpty()) {
        name.Reset(isolate, String::NewFromUtf8(isolate, kNames[n],
                                                NewStringType::kInternalized)
                                .ToLocalChecked());
      }
      params[n] = name.Get(isolate);
    }
  } else if (!params_array.IsEmpty()) {
    // Asked once: every module passes the same short list.
    const uint32_t count = params_array->Length();
    params.AllocateSufficientStorage(count);
    for (uint32_t n = 0; n < count; n++) {
      Local<Value> val;
      if (!params_array->Get(context, n).ToLocal(&val)) return;
      CHECK(val->IsString());
      params[n] = val.As<String>();
    }
  }

  MaybeLocal<Function> maybe_fn = ScriptCompiler::CompileFunction(
      parsing_context, &source, params.length(), params.out(),
      context_extensions.length(), context_extensions.out(), options);

  Local<Function> fn;
  if (!maybe_fn.ToLocal(&fn)) {
    if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
      errors::DecorateErrorStack(env, try_catch);
      try_catch.ReThrow();
    }
    return;
  }
  if (common_js) {
    args.GetReturnValue().Set(fn);
    return;
  }

  Local<Object> cache_key;
  if (!env->compiled_fn_entry_template()->NewInstance(context).ToLocal(
          &cache_key)) {
    return;
  }
  CompiledFnEntry* entry = new CompiledFnEntry(env, cache_key, id, fn);
  registries->id_to_function_map.emplace(id, entry);

  Local<Object> result = Object::New(isolate);
  if (result->Set(parsing_context, env->function_string(), fn).IsNothing())
    return;
  if (result->Set(parsing_context, env->cache_key_string(), cache_key)
          .IsNothing())
    return;
  Local<Value> source_map_url = fn->GetScriptOrigin().SourceMapUrl();
  if (source_map_url.IsEmpty()) source_map_url = Undefined(isolate);
  if (result
          ->Set(parsing_context, env->source_map_url_string(), source_map_url)
          .IsNothing())
    return;

  if (produce_cached_data) {
    Local<Object> buf;
    bool produced = false;
    std::unique_ptr<ScriptCompiler::CachedData> cache(
        ScriptCompiler::CreateCodeCacheForFunction(fn));
    if (cache) {
      if (!BufferFromCache(env, cache.release()).ToLocal(&buf)) return;
      if (result->Set(parsing_context, env->cached_data_string(), buf)
              .IsNothing())
        return;
      produced = true;
    }
    if (result
            ->Set(parsing_context, env->cached_data_produced_string(),
                  Boolean::New(isolate, produced))
            .IsNothing())
      return;
  }

  args.GetReturnValue().Set(result);
}

// ---- CompiledFnEntry ----------------------------------------------------------

CompiledFnEntry::CompiledFnEntry(Environment* env, Local<Object> object,
                                 uint64_t id, Local<Function> fn)
    : BaseObject(env, object), id_(id), fn_(env->isolate(), fn) {
  // Lives as long as the function: its cache key is kept alive by it.
  fn_.SetWeak(this, WeakCallback, WeakCallbackType::kParameter);
}

CompiledFnEntry::~CompiledFnEntry() {
  Registries* registries = Registries::Find(env());
  if (registries != nullptr) {
    auto it = registries->id_to_function_map.find(id_);
    if (it != registries->id_to_function_map.end() && it->second == this) {
      registries->id_to_function_map.erase(it);
    }
  }
  fn_.ClearWeak();
  fn_.Reset();
}

void CompiledFnEntry::WeakCallback(
    const WeakCallbackInfo<CompiledFnEntry>& data) {
  CompiledFnEntry* entry = data.GetParameter();
  delete entry;
}

// ---- measureMemory -------------------------------------------------------------

namespace {

// { jsMemoryEstimate, jsMemoryRange: [low, high] } in bytes.
Local<Object> MemoryEstimate(Local<Context> context, double estimate,
                             double low, double high) {
  Isolate* isolate = context->GetIsolate();
  Local<Value> range[] = {Number::New(isolate, low),
                          Number::New(isolate, high)};
  Local<Name> names[] = {FIXED_ONE_BYTE_STRING(isolate, "jsMemoryEstimate"),
                         FIXED_ONE_BYTE_STRING(isolate, "jsMemoryRange")};
  Local<Value> values[] = {Number::New(isolate, estimate),
                           Array::New(isolate, range, arraysize(range))};
  return Object::New(isolate, v8::Null(isolate), names, values,
                     arraysize(names));
}

}  // namespace

// measureMemory(mode, execution): the engine keeps one heap for all
// contexts of the isolate, so the estimate is the used heap, shared by the
// current context and the others; eager and default execution both answer
// from the current statistics.
void ContextifyContext::MeasureMemory(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsInt32());
  CHECK(args[1]->IsInt32());
  int32_t mode = args[0].As<Int32>()->Value();
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  Local<Promise::Resolver> resolver;
  if (!Promise::Resolver::New(context).ToLocal(&resolver)) return;

  v8::HeapStatistics stats;
  isolate->GetHeapStatistics(&stats);
  double used = static_cast<double>(stats.used_heap_size());
  double total = static_cast<double>(stats.total_heap_size());
  Local<Object> result = Object::New(isolate);
  if (result
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "total"),
                MemoryEstimate(context, used, used, total))
          .IsNothing()) {
    return;
  }
  if (mode == 1) {
    if (result
            ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "current"),
                  MemoryEstimate(context, used, 0, used))
            .IsNothing() ||
        result
            ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "other"),
                  Array::New(isolate, 0))
            .IsNothing()) {
      return;
    }
  }
  if (resolver->Resolve(context, result).IsNothing()) return;
  args.GetReturnValue().Set(resolver->GetPromise());
}

// ---- ContextifyScript ---------------------------------------------------------

ContextifyScript::ContextifyScript(Environment* env, Local<Object> object)
    : BaseObject(env, object) {
  MakeWeak();
  Registries* registries = Registries::Get(env);
  id_ = Registries::NextId(&registries->script_id);
  registries->id_to_script_map.emplace(id_, this);
}

ContextifyScript::~ContextifyScript() {
  Registries* registries = Registries::Find(env());
  if (registries != nullptr) registries->id_to_script_map.erase(id_);
}

void ContextifyScript::Init(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Local<String> class_name =
      FIXED_ONE_BYTE_STRING(isolate, "ContextifyScript");

  Local<FunctionTemplate> script_tmpl = NewFunctionTemplate(isolate, New);
  script_tmpl->InstanceTemplate()->SetInternalFieldCount(
      ContextifyScript::kInternalFieldCount);
  script_tmpl->SetClassName(class_name);
  SetProtoMethod(isolate, script_tmpl, "createCachedData", CreateCachedData);
  SetProtoMethod(isolate, script_tmpl, "runInContext", RunInContext);

  Local<Context> context = env->context();
  target
      ->Set(context, class_name,
            script_tmpl->GetFunction(context).ToLocalChecked())
      .Check();
  env->set_script_context_constructor_template(script_tmpl);
}

void ContextifyScript::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(CreateCachedData);
  registry->Register(RunInContext);
}

bool ContextifyScript::InstanceOf(Environment* env, const Local<Value>& value) {
  return !value.IsEmpty() &&
         env->script_context_constructor_template()->HasInstance(value);
}

// new ContextifyScript(code, filename[, lineOffset, columnOffset, cachedData,
//                      produceCachedData, parsingContext])
void ContextifyScript::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();

  // vm.Script's parent class is reachable from scripts, so what its own
  // subclass always passes is checked here rather than asserted.
  if (!args.IsConstructCall()) {
    return THROW_ERR_CONSTRUCT_CALL_REQUIRED(
        env, "Class constructor ContextifyScript cannot be invoked without 'new'");
  }
  const int argc = args.Length();
  if (argc != 2 && argc != 7) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env, "ContextifyScript takes code and filename, or seven arguments");
  }
  if (!args[0]->IsString() || !args[1]->IsString()) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env, "The \"code\" and \"filename\" arguments must be of type string");
  }
  Local<String> code = args[0].As<String>();
  Local<String> filename = args[1].As<String>();
  TRACE_EVENT1("vorn,vorn.vm,vorn.vm.script", "ContextifyScript::New",
               "filename", std::string(*Utf8Value(isolate, filename)));

  int line_offset = 0;
  int column_offset = 0;
  bool produce_cached_data = false;
  Local<Context> parsing_context = context;
  std::unique_ptr<ScriptCompiler::CachedData> cached_data;

  if (argc == 7) {
    if (!args[2]->IsNumber() || !args[3]->IsNumber() ||
        !(args[4]->IsUndefined() || args[4]->IsArrayBufferView()) ||
        !args[5]->IsBoolean() ||
        !(args[6]->IsUndefined() || args[6]->IsObject())) {
      return THROW_ERR_INVALID_ARG_TYPE(
          env, "Invalid ContextifyScript options: lineOffset, columnOffset, "
               "cachedData, produceCachedData or parsingContext");
    }
    line_offset = args[2]->Int32Value(context).FromJust();
    column_offset = args[3]->Int32Value(context).FromJust();
    cached_data.reset(CachedDataFromView(args[4]));
    produce_cached_data = args[5]->IsTrue();
    if (!args[6]->IsUndefined()) {
      ContextifyContext* sandbox =
          ContextifyContext::ContextFromContextifiedSandbox(
              env, args[6].As<Object>());
      if (sandbox == nullptr) {
        return THROW_ERR_INVALID_ARG_TYPE(
            env, "The \"parsingContext\" argument must be an vm.Context");
      }
      parsing_context = sandbox->context();
      if (parsing_context.IsEmpty()) return;
    }
  }

  ContextifyScript* contextify_script =
      new ContextifyScript(env, args.This());

  Local<PrimitiveArray> host_defined_options =
      HostDefinedOptionsFor(isolate, kReferrerScript, contextify_script->id());
  ScriptOrigin origin(isolate, filename, line_offset, column_offset, true, -1,
                      Local<Value>(), false, false, false,
                      host_defined_options);
  ScriptCompiler::Source source(code, origin, cached_data.release());
  ScriptCompiler::CompileOptions compile_options =
      source.GetCachedData() != nullptr ? ScriptCompiler::kConsumeCodeCache
                                        : ScriptCompiler::kNoCompileOptions;

  TryCatchScope try_catch(env);
  ShouldNotAbortScope no_abort_scope(env);
  Context::Scope scope(parsing_context);

  MaybeLocal<UnboundScript> maybe_v8_script =
      ScriptCompiler::CompileUnboundScript(isolate, &source, compile_options);

  Local<UnboundScript> v8_script;
  if (!maybe_v8_script.ToLocal(&v8_script)) {
    errors::DecorateErrorStack(env, try_catch);
    if (!try_catch.HasTerminated()) try_catch.ReThrow();
    return;
  }
  contextify_script->script_.Reset(isolate, v8_script);

  Local<Object> self = args.This();
  if (compile_options == ScriptCompiler::kConsumeCodeCache) {
    if (self->Set(context, env->cached_data_rejected_string(),
                  Boolean::New(isolate, source.GetCachedData()->rejected))
            .IsNothing())
      return;
  } else if (produce_cached_data) {
    std::unique_ptr<ScriptCompiler::CachedData> cache(
        ScriptCompiler::CreateCodeCache(v8_script));
    bool produced = cache != nullptr;
    if (produced) {
      Local<Object> buf;
      if (!BufferFromCache(env, cache.release()).ToLocal(&buf)) return;
      if (self->Set(context, env->cached_data_string(), buf).IsNothing())
        return;
    }
    if (self->Set(context, env->cached_data_produced_string(),
                  Boolean::New(isolate, produced))
            .IsNothing())
      return;
  }
  static_cast<void>(self->Set(context, env->source_map_url_string(),
                v8_script->GetSourceMappingURL()));
}

void ContextifyScript::CreateCachedData(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ContextifyScript* wrapped_script;
  ASSIGN_OR_RETURN_UNWRAP(&wrapped_script, args.Holder());
  if (wrapped_script->script_.IsEmpty()) {
    args.GetReturnValue().Set(Buffer::New(env, 0).ToLocalChecked());
    return;
  }
  Local<UnboundScript> unbound_script =
      wrapped_script->script_.Get(env->isolate());
  Local<Object> buf;
  if (BufferFromCache(env, ScriptCompiler::CreateCodeCache(unbound_script))
          .ToLocal(&buf)) {
    args.GetReturnValue().Set(buf);
  }
}

// runInContext(contextifiedObject, timeout, displayErrors, breakOnSigint,
//              breakFirstLine)
void ContextifyScript::RunInContext(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  ContextifyScript* wrapped_script;
  ASSIGN_OR_RETURN_UNWRAP(&wrapped_script, args.Holder());

  // Reachable from scripts through vm.Script's parent prototype: the
  // arguments the subclass always passes are checked, not asserted.
  if (args.Length() != 5 || !(args[0]->IsObject() || args[0]->IsNull()) ||
      !args[1]->IsNumber() || !args[2]->IsBoolean() ||
      !args[3]->IsBoolean() || !args[4]->IsBoolean()) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env, "runInContext takes contextifiedObject, timeout, displayErrors, "
             "breakOnSigint and breakOnFirstLine");
  }
  TRACE_EVENT0("vorn,vorn.vm,vorn.vm.script", "RunInContext");

  Local<Context> context;
  std::shared_ptr<MicrotaskQueue> microtask_queue;

  if (args[0]->IsObject()) {
    Local<Object> sandbox = args[0].As<Object>();
    ContextifyContext* contextify_context =
        ContextifyContext::ContextFromContextifiedSandbox(env, sandbox);
    if (contextify_context == nullptr) {
      return THROW_ERR_INVALID_ARG_TYPE(
          env, "The \"contextifiedObject\" argument must be an vm.Context");
    }
    CHECK_EQ(contextify_context->env(), env);
    context = contextify_context->context();
    if (context.IsEmpty()) return;
    microtask_queue = contextify_context->microtask_queue();
  } else {
    context = env->context();
  }

  int64_t timeout = args[1]->IntegerValue(env->context()).FromJust();
  bool display_errors = args[2]->IsTrue();
  bool break_on_sigint = args[3]->IsTrue();
  bool break_on_first_line = args[4]->IsTrue();

  EvalMachine(context, env, timeout, display_errors, break_on_sigint,
              break_on_first_line, microtask_queue, args);
}

bool ContextifyScript::EvalMachine(Local<Context> context, Environment* env,
                                   const int64_t timeout,
                                   const bool display_errors,
                                   const bool break_on_sigint,
                                   const bool break_on_first_line,
                                   std::shared_ptr<MicrotaskQueue> mtask_queue,
                                   const FunctionCallbackInfo<Value>& args) {
  Context::Scope context_scope(context);

  if (!env->can_call_into_js()) return false;
  if (!ContextifyScript::InstanceOf(env, args.Holder())) {
    THROW_ERR_INVALID_THIS(
        env, "Script methods can only be called on script instances.");
    return false;
  }
  ContextifyScript* wrapped_script;
  ASSIGN_OR_RETURN_UNWRAP(&wrapped_script, args.Holder(), false);
  if (wrapped_script->script_.IsEmpty()) return false;

  GuardOutcome outcome;
  MaybeLocal<Value> result;
  {
    TryCatchScope try_catch(env);
    Local<UnboundScript> unbound_script =
        wrapped_script->script_.Get(env->isolate());
    Local<Script> script = unbound_script->BindToCurrentContext();
    if (script.IsEmpty()) {
      if (try_catch.HasCaught() && !try_catch.HasTerminated())
        try_catch.ReThrow();
      return false;
    }
    if (break_on_first_line && env->inspector_agent() != nullptr)
      env->inspector_agent()->PauseOnNextJavascriptStatement("Break on start");

    outcome = RunGuarded(env, timeout, break_on_sigint, mtask_queue.get(),
                         &result, [&]() { return script->Run(context); });
    if (outcome == GuardOutcome::kDone && try_catch.HasCaught()) {
      if (display_errors) errors::DecorateErrorStack(env, try_catch);
      // A termination not caused by this run's guards stays one.
      if (!try_catch.HasTerminated()) try_catch.ReThrow();
      return false;
    }
  }
  // Thrown outside the TryCatch, which saw the termination.
  if (outcome != GuardOutcome::kDone) {
    ThrowGuardError(env, outcome, timeout);
    return false;
  }

  Local<Value> value;
  if (!result.ToLocal(&value)) return false;
  args.GetReturnValue().Set(value);
  return true;
}

// ---- Binding ---------------------------------------------------------------------

namespace {

void StartSigintWatchdog(const FunctionCallbackInfo<Value>& args) {
  int ret = SigintWatchdogHelper::GetInstance()->Start();
  args.GetReturnValue().Set(ret == 0);
}

void StopSigintWatchdog(const FunctionCallbackInfo<Value>& args) {
  bool had_pending_signals = SigintWatchdogHelper::GetInstance()->Stop();
  args.GetReturnValue().Set(had_pending_signals);
}

void WatchdogHasPendingSigint(const FunctionCallbackInfo<Value>& args) {
  bool ret = SigintWatchdogHelper::GetInstance()->HasPendingSignal();
  args.GetReturnValue().Set(ret);
}

}  // namespace

void ContextifyContext::Init(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  SetMethod(context, target, "makeContext", MakeContext);
  SetMethod(context, target, "isContext", IsContext);
  SetMethod(context, target, "compileFunction", CompileFunction);
  SetMethod(context, target, "measureMemory", MeasureMemory);

  // Cache keys are made for every compiled module and never seen by
  // scripts: a template without a constructor makes them under
  // Object.prototype with no lookup of a constructor's "prototype".
  Local<ObjectTemplate> fn_entry = ObjectTemplate::New(isolate);
  fn_entry->SetInternalFieldCount(CompiledFnEntry::kInternalFieldCount);
  env->set_compiled_fn_entry_template(fn_entry);
}

void ContextifyContext::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(MakeContext);
  registry->Register(IsContext);
  registry->Register(CompileFunction);
  registry->Register(PropertyGetterCallback);
  registry->Register(PropertySetterCallback);
  registry->Register(PropertyQueryCallback);
  registry->Register(PropertyDescriptorCallback);
  registry->Register(PropertyDeleterCallback);
  registry->Register(PropertyEnumeratorCallback);
  registry->Register(PropertyDefinerCallback);
  registry->Register(IndexedPropertyGetterCallback);
  registry->Register(IndexedPropertySetterCallback);
  registry->Register(IndexedPropertyQueryCallback);
  registry->Register(IndexedPropertyDescriptorCallback);
  registry->Register(IndexedPropertyDeleterCallback);
  registry->Register(IndexedPropertyDefinerCallback);
  registry->Register(MeasureMemory);
}

namespace {

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  ContextifyContext::Init(env, target);
  ContextifyScript::Init(env, target);
  MicrotaskQueueWrap::Init(env, target);

  SetMethod(context, target, "startSigintWatchdog", StartSigintWatchdog);
  SetMethod(context, target, "stopSigintWatchdog", StopSigintWatchdog);
  // Used in tests.
  SetMethodNoSideEffect(context, target, "watchdogHasPendingSigint",
                        WatchdogHasPendingSigint);

  // The measureMemory constants, frozen in place.
  Local<Object> constants = Object::New(isolate);
  Local<Object> measure_memory = Object::New(isolate);
  Local<Object> memory_execution = Object::New(isolate);
  Local<Object> memory_mode = Object::New(isolate);
  auto read_only = static_cast<PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
  auto define = [&](Local<Object> on, const char* name, Local<Value> value) {
    on->DefineOwnProperty(context, OneByteString(isolate, name), value,
                          read_only)
        .Check();
  };
  define(memory_mode, "SUMMARY", Integer::New(isolate, 0));
  define(memory_mode, "DETAILED", Integer::New(isolate, 1));
  define(memory_execution, "DEFAULT", Integer::New(isolate, 0));
  define(memory_execution, "EAGER", Integer::New(isolate, 1));
  define(measure_memory, "mode", memory_mode);
  define(measure_memory, "execution", memory_execution);
  constants
      ->DefineOwnProperty(context, OneByteString(isolate, "measureMemory"),
                          measure_memory, v8::ReadOnly)
      .Check();
  target->Set(context, env->constants_string(), constants).Check();
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  ContextifyContext::RegisterExternalReferences(registry);
  ContextifyScript::RegisterExternalReferences(registry);
  registry->Register(MicrotaskQueueWrap::New);
  registry->Register(StartSigintWatchdog);
  registry->Register(StopSigintWatchdog);
  registry->Register(WatchdogHasPendingSigint);
}

}  // namespace

}  // namespace contextify
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(contextify, vorn::contextify::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(contextify,
                                vorn::contextify::RegisterExternalReferences)
