// The floor of `vorn -e 0`: the least that any start-up of the runtime
// must do, in one process linked against the same system libraries as
// libdezoz2.so (all of them loaded and relocated, as the runtime's start
// needs each for its version text), with none of the runtime's own code:
//   - read each library's version, as the process object's versions do;
//   - set up OpenSSL with its configuration file and check the random
//     source with a zero-length request;
//   - read ICU's time-zone and CLDR data versions;
//   - start the engine as the bare shell does (`js102 -e 0`): a context,
//     the self-hosted code, one global, evaluate "0", shut down.
// So floor / js102 is what the libraries alone cost, and vorn / floor what
// the runtime's own start (platform, builtins, bootstrap) adds to it.

#include <js/CompilationAndEvaluation.h>
#include <js/Initialization.h>
#include <js/RealmOptions.h>
#include <js/SourceText.h>
#include <jsapi.h>

#include <cstdio>
#include <cstring>

#include "startup_floor.h"

namespace {

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS,
                              &JS::DefaultGlobalClassOps, nullptr, nullptr,
                              nullptr};

bool RunEngine() {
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

}  // namespace

// With arguments, only the steps named (versions, openssl, icu, engine)
// run, to show what each adds; `none` only loads the libraries.
int main(int argc, char** argv) {
  struct Step {
    const char* name;
    bool (*run)();
  };
  const Step steps[] = {
      {"versions", [] { return ReadLibraryVersions() != 0; }},
      {"openssl", StartOpenSsl},
      {"icu", ReadIcuVersions},
      {"engine", RunEngine},
  };
  for (const Step& step : steps) {
    bool wanted = argc == 1;
    for (int i = 1; i < argc; i++) wanted |= std::strcmp(argv[i], step.name) == 0;
    if (wanted && !step.run()) {
      fprintf(stderr, "startup_floor: %s failed\n", step.name);
      return 1;
    }
  }
  return 0;
}
