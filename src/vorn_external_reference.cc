#include "vorn_external_reference.h"

#include "base_object.h"

// The bindings whose callbacks a snapshot may refer to, in their fixed order.
// A line reads V(name) once the binding's RegisterExternalReferences is in
// the tree and X(name) until then.
#define EXTERNAL_REFERENCE_BINDINGS(V, X)                                     \
  V(async_wrap)                                                               \
  V(binding)                                                                  \
  V(blob)                                                                     \
  V(buffer)                                                                   \
  V(builtins)                                                                 \
  V(cares_wrap)                                                               \
  V(contextify)                                                               \
  V(credentials)                                                              \
  V(env_var)                                                                  \
  V(errors)                                                                   \
  V(fs)                                                                       \
  V(fs_dir)                                                                   \
  V(fs_event_wrap)                                                            \
  V(handle_wrap)                                                              \
  V(heap_utils)                                                               \
  V(messaging)                                                                \
  V(mksnapshot)                                                               \
  V(options)                                                                  \
  V(os)                                                                       \
  V(performance)                                                              \
  V(process_methods)                                                          \
  V(process_object)                                                           \
  V(process_wrap)                                                             \
  V(report)                                                                   \
  V(task_queue)                                                               \
  V(tcp_wrap)                                                                 \
  V(tty_wrap)                                                                 \
  X(url)                                                                      \
  V(util)                                                                     \
  V(pipe_wrap)                                                                \
  V(serdes)                                                                   \
  V(string_decoder)                                                           \
  V(stream_wrap)                                                              \
  V(js_stream)                                                                \
  V(stream_pipe)                                                              \
  V(signal_wrap)                                                              \
  V(spawn_sync)                                                               \
  V(trace_events)                                                             \
  V(timers)                                                                   \
  V(types)                                                                    \
  V(uv)                                                                       \
  V(v8)                                                                       \
  X(zlib)                                                                     \
  V(wasi)                                                                     \
  V(wasm_web_api)                                                             \
  V(worker)                                                                   \
  V(inspector)                                                                \
  V(profiler)                                                                 \
  V(icu)                                                                      \
  V(crypto)                                                                   \
  X(tls_wrap)

#define EXTERNAL_REFERENCE_DECLARE(modname)                                   \
  extern "C" void _register_external_reference_##modname(                     \
      vorn::ExternalReferenceRegistry* registry);
#define EXTERNAL_REFERENCE_ABSENT(modname)
EXTERNAL_REFERENCE_BINDINGS(EXTERNAL_REFERENCE_DECLARE, EXTERNAL_REFERENCE_ABSENT)
#undef EXTERNAL_REFERENCE_DECLARE

namespace vorn {

ExternalReferenceRegistry::ExternalReferenceRegistry() {
  Register(BaseObject::LazilyInitializedJSTemplateConstructor);
#define EXTERNAL_REFERENCE_CALL(modname) _register_external_reference_##modname(this);
  EXTERNAL_REFERENCE_BINDINGS(EXTERNAL_REFERENCE_CALL, EXTERNAL_REFERENCE_ABSENT)
#undef EXTERNAL_REFERENCE_CALL
}

const std::vector<intptr_t>& ExternalReferenceRegistry::external_references() {
  if (!is_finalized_) {
    external_references_.push_back(0);
    is_finalized_ = true;
  }
  return external_references_;
}

}  // namespace vorn
