/* The string functions the parser uses, for the freestanding
 * WebAssembly build (defined in wasm.c). */
#ifndef ORVEX_WASM_STRING_H_
#define ORVEX_WASM_STRING_H_
#include <stddef.h>
void* memcpy(void* to, const void* from, size_t n);
void* memset(void* to, int byte, size_t n);
int memcmp(const void* a, const void* b, size_t n);
#endif
