/* The freestanding WebAssembly build has no C library: abort() is the
 * trap instruction. */
#ifndef ORVEX_WASM_STDLIB_H_
#define ORVEX_WASM_STDLIB_H_
#include <stddef.h>
#define abort() __builtin_trap()
#endif
