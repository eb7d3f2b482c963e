// The bare engine's start as its own shell makes it for `-e 0`: a context,
// the self-hosted code, one global with the standard classes, "0"
// evaluated, shut down. The start-up benchmark's floor links it, so that
// what the engine alone costs is measured against the same library.

#include <js/CompilationAndEvaluation.h>
#include <js/Initialization.h>
#include <js/RealmOptions.h>
#include <js/SourceText.h>
#include <jsapi.h>

namespace {

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS,
                              &JS::DefaultGlobalClassOps, nullptr, nullptr,
                              nullptr};

}  // namespace

bool RunBareEngine() {
  if (!JS_Init()) return false;
  bool ok = false;
  JSContext* cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  if (cx != nullptr && JS::InitSelfHostedCode(cx)) {
    JS::RealmOptions options;
    JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr,
                                                   JS::FireOnNewGlobalHook,
                                                   options));
    if (global != nullptr) {
      JSAutoRealm ar(cx, global);
      JS::CompileOptions compile(cx);
      compile.setFileAndLine("-e", 1);
      JS::SourceText<mozilla::Utf8Unit> source;
      JS::RootedValue result(cx);
      ok = JS::InitRealmStandardClasses(cx) &&
           source.init(cx, "0", 1, JS::SourceOwnership::Borrowed) &&
           JS::Evaluate(cx, compile, source, &result);
    }
  }
  if (cx != nullptr) JS_DestroyContext(cx);
  JS_ShutDown();
  return ok;
}
