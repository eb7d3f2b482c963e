// The binding registry: the lists of `vorn_module` records behind
// internalBinding() and process._linkedBinding(), and the macros with which
// each native binding registers itself.
#ifndef SRC_VORN_BINDING_H_
#define SRC_VORN_BINDING_H_

#include "v8.h"
#include "vorn.h"

namespace vorn {

// Bits of vorn_module::nm_flags.
enum ModuleFlags : unsigned int {
  NM_F_BUILTIN = 1 << 0,
  NM_F_LINKED_BINDING = 1 << 1,
  NM_F_INTERNAL_BINDING = 1 << 2,
  NM_F_HEAP_RECORD = 1 << 3,
};

// False until process initialisation has finished; until then records that
// are not internal become process-wide linked bindings.
VORN_EXPORT extern bool vorn_is_initialized;

class Environment;
class ExternalReferenceRegistry;

namespace binding {

// Calls every internal binding's _register_ function, in the fixed order.
void RegisterBuiltinModules();

// The first record of `list` named `name`; a found record without `flag`
// is a fatal error.
vorn_module* FindModule(vorn_module* list, const char* name, unsigned int flag);

// The record an add-on registered on this thread while being opened (read
// and cleared by add-on loading).
vorn_module* TakePendingModule();

// Heads of the process-wide lists, newest first.
vorn_module* internal_module_list();
vorn_module* linked_module_list();

void GetInternalBinding(const v8::FunctionCallbackInfo<v8::Value>& args);
void GetLinkedBinding(const v8::FunctionCallbackInfo<v8::Value>& args);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);

}  // namespace binding
}  // namespace vorn

// Used at namespace scope in a binding's source file. The functions have C
// linkage so that the macros work inside any namespace and
// RegisterBuiltinModules() finds them by name alone.
#define VORN_BINDING_CONTEXT_AWARE_CPP(modname, regfunc, priv, flags)       \
  extern "C" void _register_##modname() {                                  \
    static vorn::vorn_module _module = {                                   \
        VORN_MODULE_VERSION,                                               \
        flags,                                                             \
        nullptr,                                                           \
        __FILE__,                                                          \
        nullptr,                                                           \
        (vorn::addon_context_register_func)(regfunc),                      \
        #modname,                                                          \
        priv,                                                              \
        nullptr};                                                          \
    vorn_module_register(&_module);                                        \
  }

#define VORN_BINDING_CONTEXT_AWARE_INTERNAL(modname, regfunc)               \
  VORN_BINDING_CONTEXT_AWARE_CPP(modname, regfunc, nullptr,                 \
                                 vorn::NM_F_INTERNAL_BINDING)

// Defines _register_external_reference_<modname>(registry), called by the
// external-reference registry in its fixed order.
#define VORN_BINDING_EXTERNAL_REFERENCE(modname, func)                      \
  extern "C" void _register_external_reference_##modname(                   \
      vorn::ExternalReferenceRegistry* registry) {                          \
    func(registry);                                                         \
  }

#endif  // SRC_VORN_BINDING_H_
