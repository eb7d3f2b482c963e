// Process-wide start and end of the engine, and fatal errors.
#include <js/Initialization.h>

#include <cstdio>
#include <cstdlib>

#include "api.h"

namespace v8 {
namespace internal {

namespace {
enum class EngineState { kNew, kRunning, kDead };
EngineState g_state = EngineState::kNew;
}  // namespace


void Fatal(const char* location, const char* message) {
  if (!CallFatalErrorHandler(location, message)) {
    if (location != nullptr && *location != '\0') {
      fprintf(stderr, "FATAL ERROR: %s %s\n", location, message);
    } else {
      fprintf(stderr, "FATAL ERROR: %s\n", message);
    }
    fflush(stderr);
  }
  abort();
}

}  // namespace internal

namespace api_internal {

void ToLocalEmpty() {
  internal::Fatal("v8::ToLocalChecked", "Empty MaybeLocal");
}

void FromJustIsNothing() {
  internal::Fatal("v8::FromJust", "Maybe value is Nothing");
}

}  // namespace api_internal

bool V8::Initialize() {
  if (internal::g_state != internal::EngineState::kNew) {
    internal::Fatal("v8::V8::Initialize()", "the engine was started already");
  }
  // Flags such as --jitless must be set before JS_Init; helper threads must
  // be routed to the platform after it and before the first context.
  internal::ApplyFlagsBeforeInit();
  if (!JS_Init()) internal::Fatal("v8::V8::Initialize()", "JS_Init failed");
  internal::InstallHelperThreadCallback();
  internal::g_state = internal::EngineState::kRunning;
  return true;
}

bool V8::Dispose() {
  if (internal::g_state == internal::EngineState::kRunning) {
    JS_ShutDown();
    internal::g_state = internal::EngineState::kDead;
  }
  return true;
}

bool V8::IsDead() { return internal::g_state == internal::EngineState::kDead; }

// SpiderMonkey carries its own ICU set-up; its data comes with the system
// ICU library it was built against.
bool V8::InitializeICU(const char*) { return true; }

bool V8::InitializeICUDefaultLocation(const char*, const char*) {
  return true;
}

bool V8::EnableWebAssemblyTrapHandler(bool) { return true; }

}  // namespace v8
