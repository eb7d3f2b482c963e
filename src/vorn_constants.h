// The constants object of internalBinding('constants'): system, file-system,
// crypto, compression, dynamic-loading and trace-event constants.
#ifndef SRC_VORN_CONSTANTS_H_
#define SRC_VORN_CONSTANTS_H_

#include "v8.h"

namespace vorn {

// Fills a fresh null-prototype `target` with os (errno, signals, priority,
// dlopen), fs, crypto, zlib and trace.
void DefineConstants(v8::Isolate* isolate, v8::Local<v8::Object> target);

}  // namespace vorn

#endif  // SRC_VORN_CONSTANTS_H_
