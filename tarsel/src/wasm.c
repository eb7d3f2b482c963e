/* The WebAssembly face of the lexer, for internal/deps/tarsel/dist/lexer.
 * The script copies the source as UTF-16 to __heap_base (having grown the
 * memory to four bytes per character: the source, then the scratch space)
 * and calls parse(length); the records follow, each four 32-bit words
 * (kind, name length, value length, index of the name in the source or -1)
 * and the UTF-16 name (unless it is in the source) and value, each padded
 * to 4 bytes. Memory is grown here when the records need more. */
#include "tarsel.h"

#define WASM_EXPORT(name) __attribute__((export_name(#name)))

#define PARSE_OUT_OF_MEMORY 255

extern unsigned char __heap_base;

static const uint16_t* source_start;
static const uint16_t* source_end;
static uint8_t* records_start;
static uint8_t* records_end;
static int out_of_memory;
static uint32_t last_error_pos;
static uint32_t last_error_line;
static uint32_t last_error_column;

static uint32_t padded(uint32_t units) { return (units * 2 + 3) & ~3u; }

static int reserve(uint32_t bytes) {
  uintptr_t need = (uintptr_t)records_end + bytes;
  uintptr_t have = __builtin_wasm_memory_size(0) * 65536u;
  if (need <= have) return 1;
  uintptr_t pages = (need - have + 65535u) / 65536u;
  return __builtin_wasm_memory_grow(0, pages) != (uintptr_t)-1;
}

static void put_units(const uint16_t* units, uint32_t n) {
  uint16_t* to = (uint16_t*)records_end;
  for (uint32_t i = 0; i < n; i++) to[i] = units[i];
  records_end += padded(n);
}

static void record(tarsel_sink* sink, tarsel_record_kind kind, const uint16_t* name,
                   uint32_t name_len, const uint16_t* value, int32_t value_len) {
  (void)sink;
  uint32_t value_units = value_len > 0 ? (uint32_t)value_len : 0;
  int in_source = name >= source_start && name < source_end;
  uint32_t name_units = in_source ? 0 : name_len;
  if (out_of_memory || !reserve(16 + padded(name_units) + padded(value_units))) {
    out_of_memory = 1;
    return;
  }
  uint32_t* header = (uint32_t*)records_end;
  header[0] = (uint32_t)kind;
  header[1] = name_len;
  header[2] = (uint32_t)value_len;
  header[3] = in_source ? (uint32_t)(name - source_start) : (uint32_t)-1;
  records_end += 16;
  put_units(name, name_units);
  put_units(value, value_units);
}

WASM_EXPORT(parse) uint32_t parse(uint32_t length) {
  uint16_t* source = (uint16_t*)&__heap_base;
  uint16_t* scratch = source + length;
  source_start = source;
  source_end = scratch;
  records_start = records_end = (uint8_t*)(((uintptr_t)(scratch + length) + 4) & ~(uintptr_t)3);
  out_of_memory = 0;
  tarsel_sink sink = {record};
  tarsel_error error = tarsel_parse(source, length, scratch, &sink, &last_error_pos);
  if (out_of_memory) return PARSE_OUT_OF_MEMORY;
  if (error != TARSEL_OK) {
    tarsel_line_column(source, length, last_error_pos, &last_error_line, &last_error_column);
  }
  return (uint32_t)error;
}

WASM_EXPORT(error_pos) uint32_t error_pos(void) { return last_error_pos; }
WASM_EXPORT(error_line) uint32_t error_line(void) { return last_error_line; }
WASM_EXPORT(error_column) uint32_t error_column(void) { return last_error_column; }
WASM_EXPORT(records) uint32_t records(void) { return (uint32_t)(uintptr_t)records_start; }
WASM_EXPORT(records_end) uint32_t records_end_pos(void) { return (uint32_t)(uintptr_t)records_end; }
