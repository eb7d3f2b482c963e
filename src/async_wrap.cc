// Binding `async_wrap`: async resources and the native half of the async
// hooks (shared counters, the id stack, the destroy queue, promise hooks).
#include "tracing/trace_event.h"
#include "async_wrap.h"

#include <cinttypes>
#include <memory>

#include "async_wrap-inl.h"
#include "debug_utils.h"
#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Global;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::String;
using v8::Uint32;
using v8::Undefined;
using v8::Value;
using v8::WeakCallbackInfo;
using v8::WeakCallbackType;

const char* const AsyncWrap::provider_names[PROVIDERS_LENGTH] = {
#define V(PROVIDER) #PROVIDER,
    VORN_ASYNC_PROVIDER_TYPES(V)
#undef V
};

#define V(PROVIDER)                                                           \
  static_assert(static_cast<int>(AsyncWrap::PROVIDER_##PROVIDER) ==           \
                static_cast<int>(::vorn::PROVIDER_##PROVIDER));
VORN_ASYNC_PROVIDER_TYPES(V)
#undef V

namespace {

// For results whose failure is reported elsewhere (a fatal scope).
template <typename T>
inline void Ignore(T&&) {}

constexpr errors::TryCatchScope::CatchMode kFatal =
    errors::TryCatchScope::CatchMode::kFatal;

constexpr PropertyAttribute kReadOnlyDontDelete =
    static_cast<PropertyAttribute>(ReadOnly | v8::DontDelete);

// Before, after and promise resolve: one counter test, then the hook in a
// fatal scope (the script dispatchers end the process themselves first).
void Emit(Environment* env, double async_id, AsyncHooks::Fields type,
          Local<Function> fn) {
  AsyncHooks* hooks = env->async_hooks();
  if (hooks->fields()[type] == 0 || !env->can_call_into_js()) return;
  if (fn.IsEmpty()) return;
  HandleScope handle_scope(env->isolate());
  Local<Value> async_id_value = Number::New(env->isolate(), async_id);
  errors::TryCatchScope try_catch(env, kFatal);
  Ignore(fn->Call(env->context(), Undefined(env->isolate()), 1,
                  &async_id_value));
}

void DestroyParamCleanupHook(void* ptr) {
  delete static_cast<AsyncWrap::DestroyParam*>(ptr);
}

}  // namespace

// ---- Emitters ---------------------------------------------------------------

void AsyncWrap::EmitAsyncInit(Environment* env, Local<Object> object,
                              Local<String> type, double async_id,
                              double trigger_async_id) {
  CHECK(!object.IsEmpty());
  CHECK(!type.IsEmpty());
  AsyncHooks* hooks = env->async_hooks();
  if (hooks->fields()[AsyncHooks::kInit] == 0) return;
  Local<Function> init_fn = env->async_hooks_init_function();
  if (init_fn.IsEmpty()) return;

  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Local<Value> argv[] = {Number::New(isolate, async_id), type,
                         Number::New(isolate, trigger_async_id), object};
  errors::TryCatchScope try_catch(env, kFatal);
  Ignore(init_fn->Call(env->context(), object, arraysize(argv), argv));
}

void AsyncWrap::EmitBefore(Environment* env, double async_id) {
  Emit(env, async_id, AsyncHooks::kBefore, env->async_hooks_before_function());
}

void AsyncWrap::EmitAfter(Environment* env, double async_id) {
  Emit(env, async_id, AsyncHooks::kAfter, env->async_hooks_after_function());
}

void AsyncWrap::EmitPromiseResolve(Environment* env, double async_id) {
  Emit(env, async_id, AsyncHooks::kPromiseResolve,
       env->async_hooks_promise_resolve_function());
}

void AsyncWrap::DestroyAsyncIdsCallback(Environment* env) {
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Local<Function> fn = env->async_hooks_destroy_function();
  errors::TryCatchScope try_catch(env, kFatal);

  // Ids queued while a batch runs are delivered by the next round.
  do {
    std::vector<double> destroy_async_id_list;
    destroy_async_id_list.swap(*env->destroy_async_id_list());
    if (!env->can_call_into_js()) return;
    if (fn.IsEmpty()) return;
    for (double async_id : destroy_async_id_list) {
      HandleScope scope(isolate);
      Local<Value> async_id_value = Number::New(isolate, async_id);
      MaybeLocal<Value> ret =
          fn->Call(env->context(), Undefined(isolate), 1, &async_id_value);
      if (ret.IsEmpty()) return;
    }
  } while (!env->destroy_async_id_list()->empty());
}

void AsyncWrap::EmitDestroy(Environment* env, double async_id) {
  if (env->async_hooks()->fields()[AsyncHooks::kDestroy] == 0 ||
      !env->can_call_into_js()) {
    return;
  }

  std::vector<double>* list = env->destroy_async_id_list();
  if (list->empty()) {
    env->SetImmediate(&DestroyAsyncIdsCallback, CallbackFlags::kUnrefed);
  }

  // A long burst is drained at the next interrupt or microtask checkpoint.
  if (list->size() == kMaxQueuedDestroyIds) {
    env->RequestInterrupt([](Environment* env) {
      HandleScope scope(env->isolate());
      Local<Context> context = env->context();
      // The environment may be gone when the microtask runs: it is looked
      // up again from the isolate then.
      auto deliver = [](void* data) {
        Environment* env =
            Environment::GetCurrent(static_cast<Isolate*>(data));
        if (env != nullptr) DestroyAsyncIdsCallback(env);
      };
      Isolate* isolate = env->isolate();
      v8::MicrotaskQueue* queue = context->GetMicrotaskQueue();
      if (queue != nullptr)
        queue->EnqueueMicrotask(isolate, deliver, isolate);
      else
        isolate->EnqueueMicrotask(deliver, isolate);
    });
  }

  list->push_back(async_id);
}

void AsyncWrap::EmitDestroy(bool from_gc) {
  AsyncWrap::EmitDestroy(env(), async_id_);
  async_id_ = -1;

  // The public resource goes back to the handle object itself.
  if (!from_gc && !persistent().IsEmpty()) {
    HandleScope handle_scope(env()->isolate());
    Ignore(object()->Set(env()->context(), env()->resource_symbol(),
                         object()));
  }
}

// ---- Construction and identity ----------------------------------------------

AsyncWrap::AsyncWrap(Environment* env, Local<Object> object)
    : BaseObject(env, object) {}

AsyncWrap::AsyncWrap(Environment* env, Local<Object> object,
                     ProviderType provider, double execution_async_id)
    : AsyncWrap(env, object, provider, execution_async_id, false) {}

AsyncWrap::AsyncWrap(Environment* env, Local<Object> object,
                     ProviderType provider, double execution_async_id,
                     bool silent)
    : AsyncWrap(env, object) {
  CHECK_NE(provider, PROVIDER_NONE);
  provider_type_ = provider;
  AsyncReset(object, execution_async_id, silent);
  done_initializing_ = true;
}

AsyncWrap::AsyncWrap(Environment* env, Local<Object> object,
                     ProviderType provider, double execution_async_id,
                     double trigger_async_id)
    : AsyncWrap(env, object, provider, execution_async_id, true) {
  trigger_async_id_ = trigger_async_id;
}

namespace {

constexpr char kAsyncHooksTraceGroup[] = "vorn,vorn.async_hooks";

const char* const provider_callback_names[AsyncWrap::PROVIDERS_LENGTH] = {
#define V(PROVIDER) #PROVIDER "_CALLBACK",
    VORN_ASYNC_PROVIDER_TYPES(V)
#undef V
};

const char* ProviderName(AsyncWrap::ProviderType type, bool callback) {
  if (type < 0 || type >= AsyncWrap::PROVIDERS_LENGTH)
    UNREACHABLE("Unreachable code reached");
  return callback ? provider_callback_names[type]
                  : AsyncWrap::provider_names[type];
}

}  // namespace

void AsyncWrap::EmitTraceEventBefore() {
  TRACE_EVENT_NESTABLE_ASYNC_BEGIN0(kAsyncHooksTraceGroup,
                                    ProviderName(provider_type(), true),
                                    static_cast<int64_t>(get_async_id()));
}

void AsyncWrap::EmitTraceEventAfter(ProviderType type, double async_id) {
  TRACE_EVENT_NESTABLE_ASYNC_END0(kAsyncHooksTraceGroup,
                                  ProviderName(type, true),
                                  static_cast<int64_t>(async_id));
}

void AsyncWrap::EmitTraceEventDestroy() {
  TRACE_EVENT_NESTABLE_ASYNC_END0(kAsyncHooksTraceGroup,
                                  ProviderName(provider_type(), false),
                                  static_cast<int64_t>(get_async_id()));
}

AsyncWrap::~AsyncWrap() {
  EmitTraceEventDestroy();
  EmitDestroy(true);
}

void AsyncWrap::AsyncReset(double execution_async_id, bool silent) {
  AsyncReset(object(), execution_async_id, silent);
}

void AsyncWrap::AsyncReset(Local<Object> resource, double execution_async_id,
                           bool silent) {
  CHECK_NE(provider_type(), PROVIDER_NONE);

  // The resource was in use: its old id is retired first.
  if (async_id_ != -1) EmitDestroy();

  async_id_ = execution_async_id == -1 ? env()->new_async_id()
                                       : execution_async_id;
  trigger_async_id_ = env()->get_default_trigger_async_id();

  {
    HandleScope handle_scope(env()->isolate());
    Local<Object> obj = object();
    CHECK(!obj.IsEmpty());
    if (resource != obj) {
      Ignore(obj->Set(env()->context(), env()->resource_symbol(), resource));
    }
  }

  {
    VORN_TRACE_CATEGORY_FLAG(kAsyncHooksTraceGroup, flag);
    if (VORN_TRACE_ENABLED(flag)) {
      auto data = tracing::TracedValue::Create();
      data->SetInteger("executionAsyncId",
                       static_cast<int>(env()->execution_async_id()));
      data->SetInteger("triggerAsyncId",
                       static_cast<int>(get_trigger_async_id()));
      const tracing::TraceId id(static_cast<int64_t>(get_async_id()));
      tracing::AddEvent('b', flag, ProviderName(provider_type(), false),
                        id.value, id.flags, "data", std::move(data));
    }
  }

  if (silent) return;
  EmitAsyncInit(env(), resource,
                env()->async_hooks()->provider_string(provider_type()),
                async_id_, trigger_async_id_);
}

Local<Object> AsyncWrap::GetOwner() {
  return GetOwner(env(), object());
}

Local<Object> AsyncWrap::GetOwner(Environment* env, Local<Object> obj) {
  v8::EscapableHandleScope handle_scope(env->isolate());
  CHECK(!obj.IsEmpty());
  v8::TryCatch ignore_exceptions(env->isolate());
  while (true) {
    Local<Value> owner;
    if (!obj->Get(env->context(), env->owner_symbol()).ToLocal(&owner) ||
        !owner->IsObject()) {
      return handle_scope.Escape(obj);
    }
    obj = owner.As<Object>();
  }
}

std::string AsyncWrap::diagnostic_name() const {
  char buf[96];
  snprintf(buf, sizeof(buf), " (%" PRIu64 ":%" PRId64 ")", env()->thread_id(),
           static_cast<int64_t>(async_id_));
  return std::string(MemoryInfoName()) + buf;
}

const char* AsyncWrap::MemoryInfoName() const {
  return provider_names[provider_type_];
}

bool AsyncWrap::IsDoneInitializing() const { return done_initializing_; }

// ---- Binding methods --------------------------------------------------------

namespace {

void SetupHooks(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsObject());
  // Once per realm: later scripts cannot install dispatchers of their own.
  CHECK(env->async_hooks_init_function().IsEmpty());
  Local<Object> fn_obj = args[0].As<Object>();

  struct HookSlot {
    const char* name;
    void (Environment::*set)(Local<Function>);
  };
  static const HookSlot kHookSlots[] = {
      {"init", &Environment::set_async_hooks_init_function},
      {"before", &Environment::set_async_hooks_before_function},
      {"after", &Environment::set_async_hooks_after_function},
      {"destroy", &Environment::set_async_hooks_destroy_function},
      {"promise_resolve",
       &Environment::set_async_hooks_promise_resolve_function},
  };
  for (const HookSlot& slot : kHookSlots) {
    Local<Value> v =
        fn_obj->Get(env->context(), OneByteString(env->isolate(), slot.name))
            .ToLocalChecked();
    CHECK(v->IsFunction());
    (env->*slot.set)(v.As<Function>());
  }
}

void SetPromiseHooks(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  auto fn_or_empty = [&](int i) {
    return args[i]->IsFunction() ? args[i].As<Function>() : Local<Function>();
  };
  env->ResetPromiseHooks(fn_or_empty(0), fn_or_empty(1), fn_or_empty(2),
                         fn_or_empty(3));
}

void RegisterDestroyHook(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsNumber());
  CHECK(args.Length() == 2 || args[2]->IsObject());

  Isolate* isolate = args.GetIsolate();
  auto param = std::make_unique<AsyncWrap::DestroyParam>();
  param->asyncId = args[1].As<Number>()->Value();
  param->env = Environment::GetCurrent(args);
  param->target.Reset(isolate, args[0].As<Object>());
  if (args.Length() > 2) param->propBag.Reset(isolate, args[2].As<Object>());
  // Owned from here by whichever runs first: the weak callback or the
  // environment's cleanup.
  AsyncWrap::DestroyParam* p = param.release();
  p->target.SetWeak(p, AsyncWrap::WeakCallback, WeakCallbackType::kParameter);
  p->env->AddCleanupHook(DestroyParamCleanupHook, p);
}

}  // namespace

void AsyncWrap::WeakCallback(const WeakCallbackInfo<DestroyParam>& info) {
  HandleScope scope(info.GetIsolate());
  std::unique_ptr<DestroyParam> p{info.GetParameter()};
  Environment* env = p->env;
  env->RemoveCleanupHook(DestroyParamCleanupHook, p.get());

  if (p->propBag.IsEmpty()) {
    EmitDestroy(env, p->asyncId);
    return;
  }
  // An explicit emitDestroy marked the bag: the id was reported already.
  Local<Object> prop_bag = p->propBag.Get(info.GetIsolate());
  Local<Value> val;
  if (!prop_bag->Get(env->context(), env->destroyed_string()).ToLocal(&val))
    return;
  if (val->IsFalse()) EmitDestroy(env, p->asyncId);
}

void AsyncWrap::SetCallbackTrampoline(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (args[0]->IsFunction()) {
    env->set_async_hooks_callback_trampoline(args[0].As<Function>());
  } else {
    env->set_async_hooks_callback_trampoline(Local<Function>());
  }
}

void AsyncWrap::GetAsyncId(const FunctionCallbackInfo<Value>& args) {
  AsyncWrap* wrap;
  args.GetReturnValue().Set(-1);
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  args.GetReturnValue().Set(wrap->get_async_id());
}

void AsyncWrap::PushAsyncContext(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  double async_id = args[0]->NumberValue(env->context()).FromJust();
  double trigger_async_id = args[1]->NumberValue(env->context()).FromJust();
  env->async_hooks()->push_async_context(async_id, trigger_async_id, {});
}

void AsyncWrap::PopAsyncContext(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  double async_id = args[0]->NumberValue(env->context()).FromJust();
  args.GetReturnValue().Set(env->async_hooks()->pop_async_context(async_id));
}

void AsyncWrap::ExecutionAsyncResource(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uint32_t index;
  if (!args[0]->Uint32Value(env->context()).To(&index)) return;
  Local<Object> resource =
      env->async_hooks()->native_execution_async_resource(index);
  if (resource.IsEmpty()) return;
  args.GetReturnValue().Set(resource);
}

void AsyncWrap::ClearAsyncIdStack(const FunctionCallbackInfo<Value>& args) {
  Environment::GetCurrent(args)->async_hooks()->clear_async_id_stack();
}

void AsyncWrap::AsyncReset(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsObject());
  AsyncWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  double execution_async_id =
      args[1]->IsNumber() ? args[1].As<Number>()->Value() : -1;
  wrap->AsyncReset(args[0].As<Object>(), execution_async_id);
}

void AsyncWrap::GetProviderType(const FunctionCallbackInfo<Value>& args) {
  AsyncWrap* wrap;
  args.GetReturnValue().Set(AsyncWrap::PROVIDER_NONE);
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  args.GetReturnValue().Set(static_cast<int32_t>(wrap->provider_type()));
}

void AsyncWrap::QueueDestroyAsyncId(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsNumber());
  AsyncWrap::EmitDestroy(Environment::GetCurrent(args),
                         args[0].As<Number>()->Value());
}

// ---- Templates and the binding ----------------------------------------------

Local<FunctionTemplate> AsyncWrap::GetConstructorTemplate(Environment* env) {
  Local<FunctionTemplate> tmpl = env->async_wrap_ctor_template();
  if (tmpl.IsEmpty()) {
    Isolate* isolate = env->isolate();
    tmpl = NewFunctionTemplate(isolate, nullptr);
    tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "AsyncWrap"));
    tmpl->Inherit(BaseObject::GetConstructorTemplate(env));
    SetProtoMethod(isolate, tmpl, "getAsyncId", AsyncWrap::GetAsyncId);
    SetProtoMethod(isolate, tmpl, "asyncReset", AsyncWrap::AsyncReset);
    SetProtoMethod(isolate, tmpl, "getProviderType",
                   AsyncWrap::GetProviderType);
    env->set_async_wrap_ctor_template(tmpl);
  }
  return tmpl;
}

void AsyncWrap::Initialize(Local<Object> target, Local<Value> unused,
                           Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);

  SetMethod(context, target, "setupHooks", SetupHooks);
  SetMethod(context, target, "setCallbackTrampoline", SetCallbackTrampoline);
  SetMethod(context, target, "pushAsyncContext", PushAsyncContext);
  SetMethod(context, target, "popAsyncContext", PopAsyncContext);
  SetMethod(context, target, "executionAsyncResource", ExecutionAsyncResource);
  SetMethod(context, target, "clearAsyncIdStack", ClearAsyncIdStack);
  SetMethod(context, target, "queueDestroyAsyncId", QueueDestroyAsyncId);
  SetMethod(context, target, "setPromiseHooks", SetPromiseHooks);
  SetMethod(context, target, "registerDestroyHook", RegisterDestroyHook);

  AsyncHooks* hooks = env->async_hooks();
  auto define = [&](Local<Object> obj, Local<String> name, Local<Value> value) {
    obj->DefineOwnProperty(context, name, value, kReadOnlyDontDelete).Check();
  };
  define(target, FIXED_ONE_BYTE_STRING(isolate, "async_hook_fields"),
         hooks->fields().GetJSArray());
  define(target, FIXED_ONE_BYTE_STRING(isolate, "async_id_fields"),
         hooks->async_id_fields().GetJSArray());
  define(target, FIXED_ONE_BYTE_STRING(isolate, "execution_async_resources"),
         hooks->js_execution_async_resources());
  target
      ->Set(context, env->async_ids_stack_string(),
            hooks->async_ids_stack().GetJSArray())
      .Check();

  Local<Object> constants = Object::New(isolate);
  struct NamedConstant {
    const char* name;
    uint32_t value;
  };
  static const NamedConstant kConstants[] = {
      {"kInit", AsyncHooks::kInit},
      {"kBefore", AsyncHooks::kBefore},
      {"kAfter", AsyncHooks::kAfter},
      {"kDestroy", AsyncHooks::kDestroy},
      {"kPromiseResolve", AsyncHooks::kPromiseResolve},
      {"kTotals", AsyncHooks::kTotals},
      {"kCheck", AsyncHooks::kCheck},
      {"kExecutionAsyncId", AsyncHooks::kExecutionAsyncId},
      {"kTriggerAsyncId", AsyncHooks::kTriggerAsyncId},
      {"kAsyncIdCounter", AsyncHooks::kAsyncIdCounter},
      {"kDefaultTriggerAsyncId", AsyncHooks::kDefaultTriggerAsyncId},
      {"kUsesExecutionAsyncResource", AsyncHooks::kUsesExecutionAsyncResource},
      {"kStackLength", AsyncHooks::kStackLength},
  };
  for (const NamedConstant& c : kConstants) {
    define(constants, OneByteString(isolate, c.name),
           Integer::NewFromUnsigned(isolate, c.value));
  }
  define(target, env->constants_string(), constants);

  Local<Object> providers = Object::New(isolate);
  for (int i = 0; i < PROVIDERS_LENGTH; i++) {
    define(providers, OneByteString(isolate, provider_names[i]),
           Integer::New(isolate, i));
  }
  define(target, FIXED_ONE_BYTE_STRING(isolate, "Providers"), providers);

  // Until setupHooks runs, native code calls no script hook.
  env->set_async_hooks_init_function(Local<Function>());
  env->set_async_hooks_before_function(Local<Function>());
  env->set_async_hooks_after_function(Local<Function>());
  env->set_async_hooks_destroy_function(Local<Function>());
  env->set_async_hooks_promise_resolve_function(Local<Function>());
  env->set_async_hooks_callback_trampoline(Local<Function>());
  env->set_async_hooks_binding(target);
}

void AsyncWrap::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(SetupHooks);
  registry->Register(SetCallbackTrampoline);
  registry->Register(PushAsyncContext);
  registry->Register(PopAsyncContext);
  registry->Register(ExecutionAsyncResource);
  registry->Register(ClearAsyncIdStack);
  registry->Register(QueueDestroyAsyncId);
  registry->Register(SetPromiseHooks);
  registry->Register(RegisterDestroyHook);
  registry->Register(GetAsyncId);
  registry->Register(AsyncReset);
  registry->Register(GetProviderType);
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(async_wrap, vorn::AsyncWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(async_wrap,
                                vorn::AsyncWrap::RegisterExternalReferences)
