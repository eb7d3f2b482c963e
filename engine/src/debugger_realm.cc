// The engine's own helpers that watch script through a Debugger (the
// inspector's agent, the promise watcher, the sampler's resolver, the
// await-site locator and the frame walker) each live in a global of their
// own compartment that no Debugger can see.
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Debug.h>
#include <js/SourceText.h>

#include <cstring>

#include "api.h"

namespace v8 {
namespace internal {

bool NewDebuggerRealm(JSContext* cx, const JSClass* global_class,
                      const char* file, const char* source,
                      JS::MutableHandleObject global,
                      JS::MutableHandleValue setup) {
  JS::RealmOptions options;
  options.creationOptions().setNewCompartmentAndZone().setInvisibleToDebugger(
      true);
  global.set(JS_NewGlobalObject(cx, global_class, nullptr,
                                JS::DontFireOnNewGlobalHook, options));
  if (global == nullptr) return false;
  JSAutoRealm ar(cx, global);
  if (!JS::InitRealmStandardClasses(cx) ||
      !JS_DefineDebuggerObject(cx, global)) {
    return false;
  }
  JS::CompileOptions compile(cx);
  compile.setFileAndLine(file, 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  return text.init(cx, source, std::strlen(source),
                   JS::SourceOwnership::Borrowed) &&
         JS::Evaluate(cx, compile, text, setup);
}

}  // namespace internal
}  // namespace v8
