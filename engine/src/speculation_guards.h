// The JIT's guards against a script reading memory through mispredicted
// branches, turned off. Scripts here are the program itself, with the whole
// process at their disposal: the guards protect nothing, and cost a quarter
// of a process.nextTick. The bare engine of bench/streams' floor
// (engine/tools) turns them off the same way, to compare like with like.
#ifndef ENGINE_SRC_SPECULATION_GUARDS_H_
#define ENGINE_SRC_SPECULATION_GUARDS_H_

#include <jsapi.h>

namespace v8 {
namespace internal {

inline void DisableSpeculationGuards(JSContext* cx) {
  for (JSJitCompilerOption option :
       {JSJITCOMPILER_SPECTRE_INDEX_MASKING,
        JSJITCOMPILER_SPECTRE_OBJECT_MITIGATIONS,
        JSJITCOMPILER_SPECTRE_STRING_MITIGATIONS,
        JSJITCOMPILER_SPECTRE_VALUE_MASKING,
        JSJITCOMPILER_SPECTRE_JIT_TO_CXX_CALLS}) {
    JS_SetGlobalJitCompilerOption(cx, option, 0);
  }
}

}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_SPECULATION_GUARDS_H_
