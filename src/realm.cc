#include "realm.h"

#include "env.h"
#include "vorn_builtins.h"
#include "vorn_internals.h"
#include "vorn_binding.h"

namespace vorn {

using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::HandleScope;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Value;

Realm::Realm(Environment* env, Local<Context> context)
    : env_(env), isolate_(context->GetIsolate()) {
  context_.Reset(isolate_, context);
  CreateProperties();
}

void Realm::CreateProperties() {
  HandleScope handle_scope(isolate_);
  Local<Context> ctx = context();
  // The primordials made by the per-context scripts (NewContext); a bare
  // context has none, and none are made here.
  Local<v8::Private> key = v8::Private::ForApi(
      isolate_,
      FIXED_ONE_BYTE_STRING(isolate_, "vorn:per_context_binding_exports"));
  Local<Value> per_context_bindings;
  Local<Value> primordials_value;
  if (ctx->Global()->GetPrivate(ctx, key).ToLocal(&per_context_bindings) &&
      per_context_bindings->IsObject() &&
      per_context_bindings.As<Object>()
          ->Get(ctx, FIXED_ONE_BYTE_STRING(isolate_, "primordials"))
          .ToLocal(&primordials_value) &&
      primordials_value->IsObject()) {
    set_primordials(primordials_value.As<Object>());
  }
}

Realm::~Realm() {
  CHECK_EQ(base_object_count_, 0);
}

void Realm::MemoryInfo(MemoryTracker* tracker) const {}

void Realm::RunCleanup() {
  // Binding data first: its strong pointers would otherwise keep objects.
  binding_data_store_.clear();
  cleanup_queue_.Drain();
}

MaybeLocal<Value> Realm::ExecuteBootstrapper(
    const char* id, std::vector<Local<Value>>* arguments) {
  EscapableHandleScope scope(isolate_);
  Local<Context> ctx = context();
  Local<Function> fn;
  MaybeLocal<Value> result;
  if (builtins::BuiltinLoader::LookupAndCompile(ctx, id, env_).ToLocal(&fn)) {
    result = fn->Call(ctx, v8::Undefined(isolate_),
                      static_cast<int>(arguments->size()), arguments->data());
  }
  // A failed bootstrap leaves the async stack of the throwing script.
  if (result.IsEmpty()) env_->async_hooks()->clear_async_id_stack();
  return scope.EscapeMaybe(result);
}

MaybeLocal<Value> Realm::RunBootstrapping() {
  EscapableHandleScope scope(isolate_);
  CHECK(!has_run_bootstrapping_code_);
  Local<Context> ctx = context();

  Local<Object> process;
  if (!CreateProcessObject(this).ToLocal(&process)) return MaybeLocal<Value>();
  set_process_object(process);

  Local<Function> get_linked_binding;
  Local<Function> get_internal_binding;
  if (!NewFunctionTemplate(isolate_, binding::GetLinkedBinding)
           ->GetFunction(ctx)
           .ToLocal(&get_linked_binding) ||
      !NewFunctionTemplate(isolate_, binding::GetInternalBinding)
           ->GetFunction(ctx)
           .ToLocal(&get_internal_binding)) {
    return MaybeLocal<Value>();
  }

  std::vector<Local<Value>> loaders_args = {process, get_linked_binding,
                                            get_internal_binding,
                                            primordials()};
  Local<Value> loader_exports;
  if (!ExecuteBootstrapper("internal/bootstrap/loaders", &loaders_args)
           .ToLocal(&loader_exports)) {
    return MaybeLocal<Value>();
  }
  CHECK(loader_exports->IsObject());
  Local<Object> loader_exports_obj = loader_exports.As<Object>();
  Local<Value> internal_binding_fn;
  Local<Value> require_fn;
  if (!loader_exports_obj
           ->Get(ctx, FIXED_ONE_BYTE_STRING(isolate_, "internalBinding"))
           .ToLocal(&internal_binding_fn) ||
      !loader_exports_obj->Get(ctx, FIXED_ONE_BYTE_STRING(isolate_, "require"))
           .ToLocal(&require_fn)) {
    return MaybeLocal<Value>();
  }
  CHECK(internal_binding_fn->IsFunction());
  CHECK(require_fn->IsFunction());
  set_internal_binding_loader(internal_binding_fn.As<Function>());
  set_builtin_module_require(require_fn.As<Function>());

  std::vector<Local<Value>> bootstrap_args = {
      process, builtin_module_require(), internal_binding_loader(),
      primordials()};
  std::vector<const char*> scripts = {"internal/bootstrap/vorn"};
  if (!env_->no_browser_globals())
    scripts.push_back("internal/bootstrap/browser");
  scripts.push_back(env_->is_main_thread()
                        ? "internal/bootstrap/switches/is_main_thread"
                        : "internal/bootstrap/switches/is_not_main_thread");
  scripts.push_back(
      env_->owns_process_state()
          ? "internal/bootstrap/switches/does_own_process_state"
          : "internal/bootstrap/switches/does_not_own_process_state");

  Local<Value> result;
  for (const char* id : scripts) {
    if (!ExecuteBootstrapper(id, &bootstrap_args).ToLocal(&result))
      return MaybeLocal<Value>();
  }

  // process.env is one instance of the environment-variable proxy.
  Local<v8::ObjectTemplate> env_proxy = env_->env_proxy_template();
  if (!env_proxy.IsEmpty()) {
    Local<Object> env_var_proxy;
    if (!env_proxy->NewInstance(ctx).ToLocal(&env_var_proxy) ||
        process->Set(ctx, FIXED_ONE_BYTE_STRING(isolate_, "env"), env_var_proxy)
            .IsNothing()) {
      return MaybeLocal<Value>();
    }
  }

  has_run_bootstrapping_code_ = true;
  base_object_created_by_bootstrap_ = base_object_count_;
  return scope.Escape(result);
}

}  // namespace vorn
