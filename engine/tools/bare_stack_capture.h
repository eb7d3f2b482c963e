// The least a layer must do to capture a stack: SpiderMonkey's own
// capture of the running script's frames, as a native for benchmarks.
#ifndef ENGINE_TOOLS_BARE_STACK_CAPTURE_H_
#define ENGINE_TOOLS_BARE_STACK_CAPTURE_H_

#include "v8.h"

// Defines target[name](): captures the stack (at most 42 frames, the
// layer's limit of 10 plus its slack for self-hosted frames) and drops it.
bool DefineBareCaptureNative(v8::Local<v8::Object> target, const char* name);

#endif  // ENGINE_TOOLS_BARE_STACK_CAPTURE_H_
