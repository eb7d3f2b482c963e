#ifndef INCLUDE_V8_MICROTASK_H_
#define INCLUDE_V8_MICROTASK_H_

// MicrotaskCallback, MicrotasksCompletedCallbackWithData and
// MicrotasksPolicy live with the other callback types.
#include "v8-callbacks.h"

#endif  // INCLUDE_V8_MICROTASK_H_
