#include "module_wrap.h"

#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_contextify.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_watchdog.h"

namespace vorn {
namespace loader {

using contextify::ContextifyContext;
using contextify::Registries;
using contextify::ShouldNotAbortScope;
using errors::TryCatchScope;
using v8::Array;
using v8::ArrayBufferView;
using v8::Context;
using v8::Data;
using v8::EscapableHandleScope;
using v8::FixedArray;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::IntegrityLevel;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::MicrotaskQueue;
using v8::Module;
using v8::ModuleRequest;
using v8::Name;
using v8::Number;
using v8::Object;
using v8::PrimitiveArray;
using v8::Promise;
using v8::ScriptCompiler;
using v8::ScriptOrigin;
using v8::String;
using v8::UnboundModuleScript;
using v8::Undefined;
using v8::Value;

ModuleWrap::ModuleWrap(Environment* env, Local<Object> object,
                       Local<Module> module, Local<String> url,
                       Local<Object> context_object,
                       Local<Value> synthetic_evaluation_steps)
    : BaseObject(env, object),
      module_(env->isolate(), module),
      id_(Registries::NextId(&Registries::Get(env)->module_id)) {
  object->SetInternalField(kModuleSlot, Undefined(env->isolate()));
  object->SetInternalField(kURLSlot, url);
  object->SetInternalField(kSyntheticEvaluationStepsSlot,
                           synthetic_evaluation_steps);
  object->SetInternalField(kContextObjectSlot, context_object);
  if (!synthetic_evaluation_steps->IsUndefined()) synthetic_ = true;
  MakeWeak();
  Registries::Get(env)->id_to_module_map.emplace(id_, this);
}

ModuleWrap::~ModuleWrap() {
  Registries* registries = Registries::Find(env());
  if (registries != nullptr) {
    HandleScope scope(env()->isolate());
    Local<Module> module = module_.Get(env()->isolate());
    registries->id_to_module_map.erase(id_);
    auto range =
        registries->hash_to_module_map.equal_range(module->GetIdentityHash());
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == this) {
        registries->hash_to_module_map.erase(it);
        break;
      }
    }
  }
}

void ModuleWrap::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("resolve_cache",
                              resolve_cache_.size() * sizeof(void*) * 2);
}

Local<Context> ModuleWrap::context() const {
  Local<Value> obj = object()->GetInternalField(kContextObjectSlot);
  if (obj.IsEmpty() || !obj->IsObject()) return {};
  return obj.As<Object>()->GetCreationContext().ToLocalChecked();
}

ModuleWrap* ModuleWrap::GetFromModule(Environment* env, Local<Module> module) {
  Registries* registries = Registries::Find(env);
  if (registries == nullptr) return nullptr;
  auto range =
      registries->hash_to_module_map.equal_range(module->GetIdentityHash());
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second->module_ == module) return it->second;
  }
  return nullptr;
}

ModuleWrap* ModuleWrap::GetFromID(Environment* env, uint64_t id) {
  Registries* registries = Registries::Find(env);
  if (registries == nullptr) return nullptr;
  auto it = registries->id_to_module_map.find(id);
  return it == registries->id_to_module_map.end() ? nullptr : it->second;
}

namespace {

// The (key, value, position) triples of a request as a null-prototype
// object of key to value.
Local<Object> CreateImportAssertionContainer(Environment* env,
                                             Local<Context> context,
                                             Local<FixedArray> raw) {
  Isolate* isolate = env->isolate();
  Local<Object> assertions =
      Object::New(isolate, v8::Null(isolate), nullptr, nullptr, 0);
  for (int i = 0; i + 1 < raw->Length(); i += 3) {
    assertions
        ->Set(context, raw->Get(context, i).As<String>(),
              raw->Get(context, i + 1).As<Value>())
        .ToChecked();
  }
  return assertions;
}

// Rethrows a caught error with the source line and arrow attached, unless
// execution is terminating.
void RethrowWithSourceLine(Environment* env, TryCatchScope* try_catch) {
  if (!try_catch->HasCaught() || try_catch->HasTerminated()) return;
  CHECK(!try_catch->Message().IsEmpty());
  CHECK(!try_catch->Exception().IsEmpty());
  AppendExceptionLine(env, try_catch->Exception(), try_catch->Message(),
                      ErrorHandlingMode::MODULE_ERROR);
  try_catch->ReThrow();
}

}  // namespace

// new ModuleWrap(url, context, source, lineOffset, columnOffset[, cachedData])
// new ModuleWrap(url, context, exportNames, syntheticEvaluationSteps)
void ModuleWrap::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  CHECK_GE(args.Length(), 3);

  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Object> that = args.This();

  CHECK(args[0]->IsString());
  Local<String> url = args[0].As<String>();

  Local<Context> context;
  std::shared_ptr<MicrotaskQueue> microtask_queue;
  if (args[1]->IsUndefined()) {
    context = that->GetCreationContext().ToLocalChecked();
  } else {
    CHECK(args[1]->IsObject());
    ContextifyContext* contextify_context =
        ContextifyContext::ContextFromContextifiedSandbox(
            env, args[1].As<Object>());
    CHECK_NOT_NULL(contextify_context);
    context = contextify_context->context();
    if (context.IsEmpty()) return;
    microtask_queue = contextify_context->microtask_queue();
  }

  int line_offset = 0;
  int column_offset = 0;
  bool synthetic = args[2]->IsArray();
  if (synthetic) {
    // new ModuleWrap(url, context, exportNames, syntheticExecutionFunction)
    CHECK(args[3]->IsFunction());
  } else {
    // new ModuleWrap(url, context, source, lineOffset, columOffset, cachedData)
    CHECK(args[2]->IsString());
    CHECK(args[3]->IsNumber());
    line_offset = args[3].As<Int32>()->Value();
    CHECK(args[4]->IsNumber());
    column_offset = args[4].As<Int32>()->Value();
  }

  Registries* registries = Registries::Get(env);
  // The id the record takes in its constructor.
  uint64_t id = registries->module_id;
  Local<PrimitiveArray> host_defined_options = contextify::HostDefinedOptionsFor(
      isolate, kReferrerModule, id);

  ShouldNotAbortScope no_abort_scope(env);
  TryCatchScope try_catch(env);

  Local<Module> module;
  {
    Context::Scope context_scope(context);
    if (synthetic) {
      CHECK(args[2]->IsArray());
      Local<Array> export_names_arr = args[2].As<Array>();
      uint32_t len = export_names_arr->Length();
      std::vector<Local<String>> export_names(len);
      for (uint32_t i = 0; i < len; i++) {
        Local<Value> export_name_val =
            export_names_arr->Get(context, i).ToLocalChecked();
        CHECK(export_name_val->IsString());
        export_names[i] = export_name_val.As<String>();
      }
      module = Module::CreateSyntheticModule(
          isolate, url, export_names, SyntheticModuleEvaluationStepsCallback);
    } else {
      std::unique_ptr<ScriptCompiler::CachedData> cached_data;
      if (!args[5]->IsUndefined()) {
        CHECK(args[5]->IsArrayBufferView());
        Local<ArrayBufferView> view = args[5].As<ArrayBufferView>();
        // Copied: a small script buffer may move while it is read.
        size_t length = view->ByteLength();
        uint8_t* data = new uint8_t[length > 0 ? length : 1];
        view->CopyContents(data, length);
        cached_data.reset(new ScriptCompiler::CachedData(
            data, static_cast<int>(length),
            ScriptCompiler::CachedData::BufferOwned));
      }

      Local<String> source_text = args[2].As<String>();
      ScriptOrigin origin(isolate, url, line_offset, column_offset, true, -1,
                          Local<Value>(), false, false, true,
                          host_defined_options);
      ScriptCompiler::Source source(source_text, origin, cached_data.release());
      ScriptCompiler::CompileOptions options =
          source.GetCachedData() == nullptr
              ? ScriptCompiler::kNoCompileOptions
              : ScriptCompiler::kConsumeCodeCache;
      if (!ScriptCompiler::CompileModule(isolate, &source, options)
               .ToLocal(&module)) {
        RethrowWithSourceLine(env, &try_catch);
        return;
      }
      if (options == ScriptCompiler::kConsumeCodeCache &&
          source.GetCachedData()->rejected) {
        THROW_ERR_VM_MODULE_CACHED_DATA_REJECTED(
            env, "cachedData buffer was rejected");
        try_catch.ReThrow();
        return;
      }
    }
  }

  if (!that->Set(context, env->url_string(), url).FromMaybe(false)) {
    return;
  }

  ModuleWrap* obj =
      new ModuleWrap(env, that, module, url, context->GetExtrasBindingObject(),
                     synthetic ? args[3] : Undefined(isolate).As<Value>());
  CHECK_EQ(obj->id_, id);
  obj->microtask_queue_ = std::move(microtask_queue);
  registries->hash_to_module_map.emplace(module->GetIdentityHash(), obj);

  that->SetIntegrityLevel(context, IntegrityLevel::kFrozen);
  args.GetReturnValue().Set(that);
}

// link(resolver) -> an array of the resolver's promises in request order.
void ModuleWrap::Link(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();

  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsFunction());

  Local<Object> that = args.This();

  ModuleWrap* obj;
  ASSIGN_OR_RETURN_UNWRAP(&obj, that);

  if (obj->linked_) return;
  obj->linked_ = true;

  Local<Function> resolver_arg = args[0].As<Function>();

  Local<Context> mod_context = obj->context();
  Local<Module> module = obj->module_.Get(isolate);

  Local<FixedArray> module_requests = module->GetModuleRequests();
  const int module_requests_length = module_requests->Length();
  MaybeStackBuffer<Local<Value>, 16> promises(module_requests_length);

  // call the dependency resolve callbacks
  for (int i = 0; i < module_requests_length; i++) {
    Local<ModuleRequest> module_request =
        module_requests->Get(env->context(), i).As<ModuleRequest>();
    Local<String> specifier = module_request->GetSpecifier();
    Utf8Value specifier_utf8(env->isolate(), specifier);
    std::string specifier_std(*specifier_utf8, specifier_utf8.length());

    Local<FixedArray> raw_assertions = module_request->GetImportAssertions();
    Local<Object> assertions =
        CreateImportAssertionContainer(env, mod_context, raw_assertions);

    Local<Value> argv[] = {
        specifier,
        assertions,
    };

    MaybeLocal<Value> maybe_resolve_return_value =
        resolver_arg->Call(mod_context, that, arraysize(argv), argv);
    if (maybe_resolve_return_value.IsEmpty()) {
      return;
    }
    Local<Value> resolve_return_value =
        maybe_resolve_return_value.ToLocalChecked();
    if (!resolve_return_value->IsPromise()) {
      THROW_ERR_VM_MODULE_LINK_FAILURE(
          env, "request for '%s' did not return promise", specifier_std);
      return;
    }
    Local<Promise> resolve_promise = resolve_return_value.As<Promise>();
    obj->resolve_cache_[specifier_std].Reset(env->isolate(), resolve_promise);

    promises[i] = resolve_promise;
  }

  args.GetReturnValue().Set(
      Array::New(isolate, promises.out(), promises.length()));
}

void ModuleWrap::Instantiate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj;
  ASSIGN_OR_RETURN_UNWRAP(&obj, args.This());
  Local<Context> context = obj->context();
  Local<Module> module = obj->module_.Get(isolate);
  TryCatchScope try_catch(env);
  static_cast<void>(module->InstantiateModule(context, ResolveModuleCallback));

  // A second instantiate can resolve nothing.
  obj->resolve_cache_.clear();
  RethrowWithSourceLine(env, &try_catch);
}

// evaluate(timeout, breakOnSigint)
void ModuleWrap::Evaluate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  ModuleWrap* obj;
  ASSIGN_OR_RETURN_UNWRAP(&obj, args.This());
  Local<Context> context = obj->context();
  Local<Module> module = obj->module_.Get(isolate);

  CHECK_EQ(args.Length(), 2);
  CHECK(args[0]->IsNumber());
  int64_t timeout = args[0]->IntegerValue(env->context()).FromJust();
  CHECK(args[1]->IsBoolean());
  bool break_on_sigint = args[1]->IsTrue();

  ShouldNotAbortScope no_abort_scope(env);
  MaybeLocal<Value> result;
  GuardOutcome outcome;
  {
    TryCatchScope try_catch(env);
    outcome = RunGuarded(env, timeout, break_on_sigint,
                         obj->microtask_queue_.get(), &result,
                         [&]() { return module->Evaluate(context); });
    if (outcome == GuardOutcome::kDone) {
      if (result.IsEmpty()) CHECK(try_catch.HasCaught());
      if (try_catch.HasCaught()) {
        if (!try_catch.HasTerminated()) try_catch.ReThrow();
        return;
      }
    }
  }
  // Thrown outside the TryCatch, which saw the termination.
  if (outcome != GuardOutcome::kDone) {
    ThrowGuardError(env, outcome, timeout);
    return;
  }
  args.GetReturnValue().Set(result.ToLocalChecked());
}

void ModuleWrap::GetNamespace(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj;
  ASSIGN_OR_RETURN_UNWRAP(&obj, args.This());

  Local<Module> module = obj->module_.Get(isolate);

  switch (module->GetStatus()) {
    case Module::Status::kUninstantiated:
    case Module::Status::kInstantiating:
      isolate->ThrowException(v8::Exception::Error(FIXED_ONE_BYTE_STRING(
          isolate, "cannot get namespace, module has not been instantiated")));
      return;
    case Module::Status::kInstantiated:
    case Module::Status::kEvaluating:
    case Module::Status::kEvaluated:
    case Module::Status::kErrored:
      break;
    default:
      UNREACHABLE();
  }

  Local<Value> result = module->GetModuleNamespace();
  args.GetReturnValue().Set(result);
}

void ModuleWrap::GetStatus(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj;
  ASSIGN_OR_RETURN_UNWRAP(&obj, args.This());

  Local<Module> module = obj->module_.Get(isolate);

  args.GetReturnValue().Set(module->GetStatus());
}

void ModuleWrap::GetStaticDependencySpecifiers(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ModuleWrap* obj;
  ASSIGN_OR_RETURN_UNWRAP(&obj, args.This());

  Local<Module> module = obj->module_.Get(env->isolate());

  Local<FixedArray> module_requests = module->GetModuleRequests();
  int count = module_requests->Length();

  MaybeStackBuffer<Local<Value>, 16> specifiers(count);

  for (int i = 0; i < count; i++) {
    Local<ModuleRequest> module_request =
        module_requests->Get(env->context(), i).As<ModuleRequest>();
    specifiers[i] = module_request->GetSpecifier();
  }

  args.GetReturnValue().Set(
      Array::New(env->isolate(), specifiers.out(), count));
}

void ModuleWrap::GetError(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  ModuleWrap* obj;
  ASSIGN_OR_RETURN_UNWRAP(&obj, args.This());

  Local<Module> module = obj->module_.Get(isolate);
  args.GetReturnValue().Set(module->GetException());
}

MaybeLocal<Module> ModuleWrap::ResolveModuleCallback(
    Local<Context> context, Local<String> specifier,
    Local<FixedArray> import_assertions, Local<Module> referrer) {
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) {
    Isolate* isolate = context->GetIsolate();
    THROW_ERR_EXECUTION_ENVIRONMENT_NOT_AVAILABLE(isolate);
    return MaybeLocal<Module>();
  }

  Isolate* isolate = env->isolate();

  Utf8Value specifier_utf8(isolate, specifier);
  std::string specifier_std(*specifier_utf8, specifier_utf8.length());

  ModuleWrap* dependent = GetFromModule(env, referrer);
  if (dependent == nullptr) {
    THROW_ERR_VM_MODULE_LINK_FAILURE(
        env, "request for '%s' is from invalid module", specifier_std);
    return MaybeLocal<Module>();
  }

  if (dependent->resolve_cache_.count(specifier_std) != 1) {
    THROW_ERR_VM_MODULE_LINK_FAILURE(
        env, "request for '%s' is not in cache", specifier_std);
    return MaybeLocal<Module>();
  }

  Local<Promise> resolve_promise =
      dependent->resolve_cache_[specifier_std].Get(isolate);

  if (resolve_promise->State() != Promise::kFulfilled) {
    THROW_ERR_VM_MODULE_LINK_FAILURE(
        env, "request for '%s' is not yet fulfilled", specifier_std);
    return MaybeLocal<Module>();
  }

  Local<Value> result = resolve_promise->Result();
  ModuleWrap* module =
      result->IsObject() ? Unwrap<ModuleWrap>(result.As<Object>()) : nullptr;
  if (!result->IsObject() || module == nullptr) {
    THROW_ERR_VM_MODULE_LINK_FAILURE(
        env, "request for '%s' did not return an object", specifier_std);
    return MaybeLocal<Module>();
  }

  return module->module_.Get(isolate);
}

namespace {

MaybeLocal<Promise> ImportModuleDynamically(
    Local<Context> context, Local<Data> host_defined_options,
    Local<Value> resource_name, Local<String> specifier,
    Local<FixedArray> import_assertions) {
  Isolate* isolate = context->GetIsolate();
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) {
    THROW_ERR_EXECUTION_ENVIRONMENT_NOT_AVAILABLE(isolate);
    return MaybeLocal<Promise>();
  }

  EscapableHandleScope handle_scope(isolate);

  Local<Function> import_callback =
      env->host_import_module_dynamically_callback();

  auto reject = [&]() -> MaybeLocal<Promise> {
    Local<Promise::Resolver> resolver;
    if (!Promise::Resolver::New(context).ToLocal(&resolver)) return {};
    Local<Value> error = v8::Exception::TypeError(
        FIXED_ONE_BYTE_STRING(isolate, "Invalid host defined options"));
    if (resolver->Reject(context, error).IsNothing()) return {};
    return handle_scope.EscapeMaybe(MaybeLocal<Promise>(resolver->GetPromise()));
  };

  Local<PrimitiveArray> options;
  if (host_defined_options.IsEmpty() ||
      (options = host_defined_options.As<PrimitiveArray>()).IsEmpty() ||
      options->Length() != kHostOptionsLength) {
    return reject();
  }

  Local<Value> object;
  int type = options->Get(isolate, kReferrerTypeSlot)
                 ->Int32Value(context)
                 .FromJust();
  uint64_t id = static_cast<uint64_t>(
      options->Get(isolate, kReferrerIdSlot).As<Number>()->Value());
  // A referrer that is gone (collected while its code runs) has no entry.
  Registries* registries = Registries::Find(env);
  if (registries == nullptr) return reject();
  if (type == kReferrerScript) {
    auto it = registries->id_to_script_map.find(id);
    if (it == registries->id_to_script_map.end()) return reject();
    object = it->second->object();
  } else if (type == kReferrerModule) {
    ModuleWrap* wrap = ModuleWrap::GetFromID(env, id);
    if (wrap == nullptr) return reject();
    object = wrap->object();
  } else if (type == kReferrerFunction) {
    auto it = registries->id_to_function_map.find(id);
    if (it == registries->id_to_function_map.end()) return reject();
    object = it->second->object();
  } else if (type == kReferrerCommonJS) {
    // The callback takes the file name for the referrer's record: the
    // module function's resource name.
    if (!resource_name->IsString()) return reject();
    object = resource_name;
  } else {
    UNREACHABLE();
  }
  if (import_callback.IsEmpty()) return reject();

  Local<Object> assertions =
      CreateImportAssertionContainer(env, context, import_assertions);

  Local<Value> import_args[] = {
      object,
      Local<Value>(specifier),
      assertions,
  };

  Local<Value> result;
  if (import_callback
          ->Call(context, Undefined(isolate), arraysize(import_args),
                 import_args)
          .ToLocal(&result)) {
    CHECK(result->IsPromise());
    return handle_scope.Escape(result.As<Promise>());
  }

  return MaybeLocal<Promise>();
}

}  // namespace

void ModuleWrap::SetImportModuleDynamicallyCallback(
    const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Environment* env = Environment::GetCurrent(args);
  HandleScope handle_scope(isolate);

  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsFunction());
  Local<Function> import_callback = args[0].As<Function>();
  env->set_host_import_module_dynamically_callback(import_callback);

  isolate->SetHostImportModuleDynamicallyCallback(ImportModuleDynamically);
}

void ModuleWrap::HostInitializeImportMetaObjectCallback(
    Local<Context> context, Local<Module> module, Local<Object> meta) {
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) return;
  ModuleWrap* module_wrap = GetFromModule(env, module);

  if (module_wrap == nullptr) {
    return;
  }

  Local<Object> wrap = module_wrap->object();
  Local<Function> callback =
      env->host_initialize_import_meta_object_callback();
  if (callback.IsEmpty()) return;
  Local<Value> args[] = {wrap, meta};
  TryCatchScope try_catch(env);
  static_cast<void>(callback->Call(
      context, Undefined(env->isolate()), arraysize(args), args));
  if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
    try_catch.ReThrow();
  }
}

void ModuleWrap::SetInitializeImportMetaObjectCallback(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();

  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsFunction());
  Local<Function> import_meta_callback = args[0].As<Function>();
  env->set_host_initialize_import_meta_object_callback(import_meta_callback);

  isolate->SetHostInitializeImportMetaObjectCallback(
      HostInitializeImportMetaObjectCallback);
}

MaybeLocal<Value> ModuleWrap::SyntheticModuleEvaluationStepsCallback(
    Local<Context> context, Local<Module> module) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  ModuleWrap* obj = GetFromModule(env, module);
  CHECK_NOT_NULL(obj);

  TryCatchScope try_catch(env);
  Local<Function> synthetic_evaluation_steps =
      obj->object()
          ->GetInternalField(kSyntheticEvaluationStepsSlot)
          .As<Value>()
          .As<Function>();
  // The steps run once.
  obj->object()->SetInternalField(kSyntheticEvaluationStepsSlot,
                                  Undefined(isolate));
  MaybeLocal<Value> ret =
      synthetic_evaluation_steps->Call(context, obj->object(), 0, nullptr);
  if (ret.IsEmpty()) {
    CHECK(try_catch.HasCaught());
  }
  if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
    CHECK(!try_catch.Message().IsEmpty());
    CHECK(!try_catch.Exception().IsEmpty());
    try_catch.ReThrow();
    return MaybeLocal<Value>();
  }

  Local<Promise::Resolver> resolver;
  if (!Promise::Resolver::New(context).ToLocal(&resolver)) {
    return MaybeLocal<Value>();
  }

  resolver->Resolve(context, Undefined(isolate)).ToChecked();
  return resolver->GetPromise();
}

void ModuleWrap::SetSyntheticExport(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Object> that = args.This();

  ModuleWrap* obj;
  ASSIGN_OR_RETURN_UNWRAP(&obj, that);

  CHECK(obj->synthetic_);

  CHECK_EQ(args.Length(), 2);

  CHECK(args[0]->IsString());
  Local<String> export_name = args[0].As<String>();

  Local<Value> export_value = args[1];

  Local<Module> module = obj->module_.Get(isolate);
  static_cast<void>(
      module->SetSyntheticModuleExport(isolate, export_name, export_value));
}

void ModuleWrap::CreateCachedData(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Object> that = args.This();

  ModuleWrap* obj;
  ASSIGN_OR_RETURN_UNWRAP(&obj, that);

  CHECK(!obj->synthetic_);

  Local<Module> module = obj->module_.Get(isolate);

  CHECK_LT(module->GetStatus(), Module::Status::kEvaluating);

  Local<UnboundModuleScript> unbound_module_script =
      module->GetUnboundModuleScript();
  std::unique_ptr<ScriptCompiler::CachedData> cached_data(
      ScriptCompiler::CreateCodeCache(unbound_module_script));
  Environment* env = Environment::GetCurrent(args);
  if (!cached_data) {
    args.GetReturnValue().Set(Buffer::New(env, 0).ToLocalChecked());
  } else {
    MaybeLocal<Object> buf =
        Buffer::Copy(env,
                     reinterpret_cast<const char*>(cached_data->data),
                     cached_data->length);
    args.GetReturnValue().Set(buf.ToLocalChecked());
  }
}

void ModuleWrap::Initialize(Local<Object> target, Local<Value> unused,
                            Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<FunctionTemplate> tpl = NewFunctionTemplate(isolate, New);
  tpl->InstanceTemplate()->SetInternalFieldCount(
      ModuleWrap::kInternalFieldCount);
  tpl->Inherit(BaseObject::GetConstructorTemplate(env));

  SetProtoMethod(isolate, tpl, "link", Link);
  SetProtoMethod(isolate, tpl, "instantiate", Instantiate);
  SetProtoMethod(isolate, tpl, "evaluate", Evaluate);
  SetProtoMethod(isolate, tpl, "setExport", SetSyntheticExport);
  SetProtoMethodNoSideEffect(isolate, tpl, "createCachedData",
                             CreateCachedData);
  SetProtoMethodNoSideEffect(isolate, tpl, "getNamespace", GetNamespace);
  SetProtoMethodNoSideEffect(isolate, tpl, "getStatus", GetStatus);
  SetProtoMethodNoSideEffect(isolate, tpl, "getError", GetError);
  SetProtoMethodNoSideEffect(isolate, tpl, "getStaticDependencySpecifiers",
                             GetStaticDependencySpecifiers);

  SetConstructorFunction(context, target, "ModuleWrap", tpl);

  SetMethod(context, target, "setImportModuleDynamicallyCallback",
            SetImportModuleDynamicallyCallback);
  SetMethod(context, target, "setInitializeImportMetaObjectCallback",
            SetInitializeImportMetaObjectCallback);

#define V(name)                                                                \
  target                                                                       \
      ->Set(context,                                                           \
            FIXED_ONE_BYTE_STRING(env->isolate(), #name),                      \
            Integer::New(env->isolate(), Module::Status::name))                \
      .FromJust()
  V(kUninstantiated);
  V(kInstantiating);
  V(kInstantiated);
  V(kEvaluating);
  V(kEvaluated);
  V(kErrored);
#undef V
}

}  // namespace loader
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(module_wrap,
                                    vorn::loader::ModuleWrap::Initialize)
