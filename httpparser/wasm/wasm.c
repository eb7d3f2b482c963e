/* The WebAssembly face of the parser, for the fetch library's HTTP/1
 * client. Parser records and input buffers live in this module's memory;
 * the script copies each socket chunk into a buffer it got from malloc and
 * calls orvex_execute. Callbacks go to the wasm_on_* imports with the record
 * as their first argument, so one instance serves every connection. */
#include <stddef.h>
#include <stdint.h>

#include "orvex.h"
#include "../src/orvex_internal.h"

#define WASM_EXPORT(name) __attribute__((export_name(#name)))
#define WASM_IMPORT(name) __attribute__((import_module("env"), import_name(#name)))

WASM_IMPORT(wasm_on_message_begin) int wasm_on_message_begin(orvex_t* p);
WASM_IMPORT(wasm_on_url) int wasm_on_url(orvex_t* p, const char* at, size_t length);
WASM_IMPORT(wasm_on_status) int wasm_on_status(orvex_t* p, const char* at, size_t length);
WASM_IMPORT(wasm_on_header_field)
int wasm_on_header_field(orvex_t* p, const char* at, size_t length);
WASM_IMPORT(wasm_on_header_value)
int wasm_on_header_value(orvex_t* p, const char* at, size_t length);
WASM_IMPORT(wasm_on_headers_complete)
int wasm_on_headers_complete(orvex_t* p, int status_code, int upgrade, int keep_alive);
WASM_IMPORT(wasm_on_body) int wasm_on_body(orvex_t* p, const char* at, size_t length);
WASM_IMPORT(wasm_on_message_complete) int wasm_on_message_complete(orvex_t* p);

void* memcpy(void* to, const void* from, size_t n) {
  unsigned char* d = to;
  const unsigned char* s = from;
  while (n--) *d++ = *s++;
  return to;
}

void* memset(void* to, int byte, size_t n) {
  unsigned char* d = to;
  while (n--) *d++ = (unsigned char)byte;
  return to;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = a;
  const unsigned char* y = b;
  for (; n > 0; n--, x++, y++) {
    if (*x != *y) return *x - *y;
  }
  return 0;
}

/* A first-fit free list over blocks that carry their size in front: the
 * script holds few blocks (one record per socket, one input buffer grown
 * in 4096-byte steps), so nothing smarter pays. */
typedef struct block_s {
  size_t size; /* of the payload, a multiple of 16 */
  struct block_s* next_free;
} block_t;

extern unsigned char __heap_base;
static uintptr_t heap_end;
static block_t* free_list;

#define HEADER 16

WASM_EXPORT(malloc) void* wasm_malloc(size_t size) {
  size = (size + 15) & ~(size_t)15;
  if (size == 0) size = 16;
  for (block_t** at = &free_list; *at != NULL; at = &(*at)->next_free) {
    block_t* b = *at;
    if (b->size >= size) {
      *at = b->next_free;
      return (unsigned char*)b + HEADER;
    }
  }
  if (heap_end == 0) heap_end = ((uintptr_t)&__heap_base + 15) & ~(uintptr_t)15;
  uintptr_t need = heap_end + HEADER + size;
  uintptr_t have = __builtin_wasm_memory_size(0) * 65536u;
  if (need > have &&
      __builtin_wasm_memory_grow(0, (need - have + 65535u) / 65536u) == (size_t)-1) {
    return NULL;
  }
  block_t* b = (block_t*)heap_end;
  b->size = size;
  heap_end = need;
  return (unsigned char*)b + HEADER;
}

WASM_EXPORT(free) void wasm_free(void* ptr) {
  if (ptr == NULL) return;
  block_t* b = (block_t*)((unsigned char*)ptr - HEADER);
  b->next_free = free_list;
  free_list = b;
}

static int on_headers_complete(orvex_t* p) {
  return wasm_on_headers_complete(p, p->status_code, p->upgrade, orvex_should_keep_alive(p));
}

static const orvex_settings_t settings = {
    .on_message_begin = wasm_on_message_begin,
    .on_url = wasm_on_url,
    .on_status = wasm_on_status,
    .on_header_field = wasm_on_header_field,
    .on_header_value = wasm_on_header_value,
    .on_headers_complete = on_headers_complete,
    .on_body = wasm_on_body,
    .on_message_complete = wasm_on_message_complete,
};

WASM_EXPORT(orvex_alloc) orvex_t* orvex_alloc(int type) {
  orvex_t* p = wasm_malloc(sizeof(orvex_t));
  if (p != NULL) orvex_init(p, (orvex_type_t)type, &settings);
  return p;
}

WASM_EXPORT(orvex_status_code) int orvex_status_code(const orvex_t* p) { return p->status_code; }
WASM_EXPORT(orvex_flags) int orvex_flags(const orvex_t* p) { return p->flags; }
WASM_EXPORT(orvex_lenient_flags) int orvex_lenient_flags(const orvex_t* p) {
  return p->lenient_flags;
}
WASM_EXPORT(orvex_set_lenient_flags) void orvex_set_lenient_flags(orvex_t* p, int flags) {
  p->lenient_flags = (uint8_t)flags;
}
/* How many of the next input bytes the parser takes as body without
 * reading them (a counted body, chunk data, a body up to EOF): the script
 * need not copy those into this memory. */
WASM_EXPORT(orvex_body_left) uint32_t orvex_body_left(const orvex_t* p) {
  if (p->error != 0) return 0;
  switch (p->current) {
    case ORVEX__S_BODY_COUNTED:
    case ORVEX__S_CHUNK_DATA:
      return p->content_length > UINT32_MAX ? UINT32_MAX : (uint32_t)p->content_length;
    case ORVEX__S_BODY_EOF:
      return UINT32_MAX;
    default:
      return 0;
  }
}

WASM_EXPORT(orvex_http_major) int orvex_http_major(const orvex_t* p) { return p->http_major; }
WASM_EXPORT(orvex_http_minor) int orvex_http_minor(const orvex_t* p) { return p->http_minor; }
