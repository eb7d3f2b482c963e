// SpiderMonkey's own JSON.parse in a bare realm beside a context of the
// layer's, for bench/engine to weigh the layer's JSON.parse against.
#pragma once

#include "v8.h"

// Compiles `source` (a function of one count) in a bare realm that shares
// `context`'s compartment; false if that failed.
bool MakeBareJsonLoop(v8::Local<v8::Context> context, const char* source);
// Calls the loop with `count`; false if it threw.
bool RunBareJsonLoop(int count);
// Lets the loop go, before its isolate is disposed.
void DropBareJsonLoop();
