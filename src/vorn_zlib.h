// Compression: the constants shared by the compression streams and the
// constants binding.
#ifndef SRC_VORN_ZLIB_H_
#define SRC_VORN_ZLIB_H_

#include "v8.h"

namespace vorn {

// Defines the compression constants (zlib's flush values, return codes,
// levels and strategies, the stream modes, the option bounds, brotli's
// operations, parameters and decoder codes) on `target`, read-only and not
// deletable, in the current context.
void DefineZlibConstants(v8::Local<v8::Value> target);

}  // namespace vorn

#endif  // SRC_VORN_ZLIB_H_
