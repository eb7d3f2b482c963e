#include "vorn_binding.h"

#include <cstring>

#include "env.h"
#include "util.h"
#include "vorn_builtins.h"
#include "vorn_constants.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

// The 56 internal bindings in their fixed registration order. A binding's
// line reads V(name) once its source file is in the tree and X(name) until
// then, so that the order never changes as bindings land.
#define VORN_BUILTIN_BINDINGS(V, X)                                           \
  V(async_wrap)                                                               \
  V(blob)                                                                     \
  V(block_list)                                                               \
  V(buffer)                                                                   \
  V(builtins)                                                                 \
  V(cares_wrap)                                                               \
  V(config)                                                                   \
  V(contextify)                                                               \
  V(credentials)                                                              \
  V(errors)                                                                   \
  V(fs)                                                                       \
  V(fs_dir)                                                                   \
  V(fs_event_wrap)                                                            \
  V(heap_utils)                                                               \
  V(http2)                                                                    \
  V(http_parser)                                                              \
  V(inspector)                                                                \
  V(js_stream)                                                                \
  V(js_udp_wrap)                                                              \
  V(messaging)                                                                \
  V(module_wrap)                                                              \
  V(mksnapshot)                                                               \
  V(options)                                                                  \
  V(os)                                                                       \
  V(performance)                                                              \
  V(pipe_wrap)                                                                \
  V(process_wrap)                                                             \
  V(process_methods)                                                          \
  V(report)                                                                   \
  V(serdes)                                                                   \
  V(signal_wrap)                                                              \
  V(spawn_sync)                                                               \
  V(stream_pipe)                                                              \
  V(stream_wrap)                                                              \
  V(string_decoder)                                                           \
  V(symbols)                                                                  \
  V(task_queue)                                                               \
  V(tcp_wrap)                                                                 \
  V(timers)                                                                   \
  V(trace_events)                                                             \
  V(tty_wrap)                                                                 \
  V(types)                                                                    \
  V(udp_wrap)                                                                 \
  V(url)                                                                      \
  V(util)                                                                     \
  V(uv)                                                                       \
  V(v8)                                                                       \
  V(wasi)                                                                     \
  V(wasm_web_api)                                                             \
  V(watchdog)                                                                 \
  V(worker)                                                                   \
  V(zlib)                                                                     \
  V(crypto)                                                                   \
  V(tls_wrap)                                                                 \
  V(icu)                                                                      \
  V(profiler)

#define VORN_BINDING_DECLARE(modname) extern "C" void _register_##modname();
#define VORN_BINDING_ABSENT(modname)
VORN_BUILTIN_BINDINGS(VORN_BINDING_DECLARE, VORN_BINDING_ABSENT)
#undef VORN_BINDING_DECLARE

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

bool vorn_is_initialized = false;

namespace {

// Written only during the single-threaded start of the process.
vorn_module* modlist_internal = nullptr;
vorn_module* modlist_linked = nullptr;
thread_local vorn_module* thread_local_modpending = nullptr;

Local<Object> InitInternalModule(Environment* env, vorn_module* mod) {
  Local<Context> context = env->principal_realm()->context();
  Local<Object> exports = env->binding_data_ctor_template()
                              ->InstanceTemplate()
                              ->NewInstance(context)
                              .ToLocalChecked();
  CHECK_NULL(mod->nm_register_func);
  CHECK_NOT_NULL(mod->nm_context_register_func);
  mod->nm_context_register_func(exports, v8::Undefined(env->isolate()), context,
                                mod->nm_priv);
  return exports;
}

// The environment's own linked bindings; its mutex is held only for the
// search, never while a register function runs.
vorn_module* FindEnvironmentLinkedBinding(Environment* env, const char* name) {
  Mutex::ScopedLock lock(*env->extra_linked_bindings_mutex());
  return binding::FindModule(env->extra_linked_bindings_head(), name,
                             NM_F_LINKED_BINDING);
}

}  // namespace

namespace binding {

void RegisterBuiltinModules() {
#define VORN_BINDING_CALL(modname) _register_##modname();
  VORN_BUILTIN_BINDINGS(VORN_BINDING_CALL, VORN_BINDING_ABSENT)
#undef VORN_BINDING_CALL
}

vorn_module* FindModule(vorn_module* list, const char* name,
                        unsigned int flag) {
  vorn_module* mp;
  for (mp = list; mp != nullptr; mp = mp->nm_link) {
    if (strcmp(mp->nm_modname, name) == 0) break;
  }
  CHECK(mp == nullptr || (mp->nm_flags & flag) != 0);
  return mp;
}

vorn_module* TakePendingModule() {
  vorn_module* mp = thread_local_modpending;
  thread_local_modpending = nullptr;
  return mp;
}

vorn_module* internal_module_list() { return modlist_internal; }
vorn_module* linked_module_list() { return modlist_linked; }

void GetInternalBinding(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK(args[0]->IsString());
  Utf8Value name(isolate, args[0]);
  Local<Context> context = env->context();
  Local<Object> exports;
  if (vorn_module* mod = FindModule(modlist_internal, *name, NM_F_INTERNAL_BINDING)) {
    exports = InitInternalModule(env, mod);
  } else if (strcmp(*name, "constants") == 0) {
    exports = Object::New(isolate);
    CHECK(exports->SetPrototype(context, v8::Null(isolate)).FromJust());
    DefineConstants(isolate, exports);
  } else if (strcmp(*name, "natives") == 0) {
    exports = builtins::BuiltinLoader::GetSourceObject(context);
    CHECK(exports
              ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "config"),
                    builtins::BuiltinLoader::GetConfigString(isolate)
                        .ToLocalChecked())
              .FromJust());
  } else {
    THROW_ERR_INVALID_MODULE(isolate, "No such module: %s", *name);
    return;
  }
  args.GetReturnValue().Set(exports);
}

void GetLinkedBinding(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  CHECK(args[0]->IsString());
  Utf8Value name(isolate, args[0]);

  vorn_module* mod = nullptr;
  // The nearest environment that has the name wins, then the process list.
  for (Environment* e = env; e != nullptr && mod == nullptr;
       e = e->worker_parent_env()) {
    mod = FindEnvironmentLinkedBinding(e, *name);
  }
  if (mod == nullptr) mod = FindModule(modlist_linked, *name, NM_F_LINKED_BINDING);
  if (mod == nullptr) {
    THROW_ERR_INVALID_MODULE(isolate, "No such module was linked: %s", *name);
    return;
  }

  Local<Context> context = env->context();
  Local<Object> module = Object::New(isolate);
  Local<Object> exports = Object::New(isolate);
  Local<String> exports_string = FIXED_ONE_BYTE_STRING(isolate, "exports");
  if (module->Set(context, exports_string, exports).IsNothing()) return;

  if (mod->nm_context_register_func != nullptr) {
    mod->nm_context_register_func(exports, module, context, mod->nm_priv);
  } else if (mod->nm_register_func != nullptr) {
    mod->nm_register_func(exports, module, mod->nm_priv);
  } else {
    THROW_ERR_INVALID_MODULE(isolate,
                             "Linked module has no declared entry point.");
    return;
  }
  // A register function may replace module.exports.
  Local<Value> effective_exports;
  if (module->Get(context, exports_string).ToLocal(&effective_exports)) {
    args.GetReturnValue().Set(effective_exports);
  }
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetLinkedBinding);
  registry->Register(GetInternalBinding);
}

}  // namespace binding

void AddLinkedBinding(Environment* env, const vorn_module& mod) {
  CHECK_NOT_NULL(env);
  Mutex::ScopedLock lock(*env->extra_linked_bindings_mutex());
  std::list<vorn_module>* list = env->extra_linked_bindings();
  vorn_module* previous = list->empty() ? nullptr : &list->back();
  list->push_back(mod);
  // Lookups insist on the linked flag; a host record without it would abort.
  list->back().nm_flags |= NM_F_LINKED_BINDING;
  list->back().nm_link = nullptr;
  if (previous != nullptr) previous->nm_link = &list->back();
}

void AddLinkedBinding(Environment* env, const char* name,
                      addon_context_register_func fn, void* priv) {
  vorn_module mod = {
      VORN_MODULE_VERSION, NM_F_LINKED_BINDING, nullptr, nullptr, nullptr,
      fn, name, priv, nullptr};
  AddLinkedBinding(env, mod);
}

}  // namespace vorn

#undef VORN_BINDING_ABSENT

extern "C" void vorn_module_register(void* m) {
  auto* mp = static_cast<vorn::vorn_module*>(m);
  if (mp->nm_flags & vorn::NM_F_INTERNAL_BINDING) {
    mp->nm_link = vorn::modlist_internal;
    vorn::modlist_internal = mp;
  } else if (!vorn::vorn_is_initialized) {
    // A host's static constructors register process-wide linked bindings.
    mp->nm_flags = vorn::NM_F_LINKED_BINDING;
    mp->nm_link = vorn::modlist_linked;
    vorn::modlist_linked = mp;
  } else {
    vorn::thread_local_modpending = mp;
  }
}

VORN_BINDING_EXTERNAL_REFERENCE(binding,
                                vorn::binding::RegisterExternalReferences)
