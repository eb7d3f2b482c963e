/* libFuzzer target over the lexer, built natively with ASan and UBSan.
 * The input is read as UTF-8 where it is valid; every other byte becomes a
 * lone low surrogate (0xDC00 + byte), so that mutations also reach the
 * surrogate handling. Every record must point into the source or the
 * scratch buffer, and an error index must lie within the source. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "tarsel.h"

static const uint16_t* source;
static uint32_t source_length;
static const uint16_t* scratch;

static int inside(const uint16_t* p, uint32_t n, const uint16_t* base, uint32_t length) {
  return p >= base && p + n <= base + length;
}

static void check(const uint16_t* p, uint32_t n) {
  if (n == 0) return;
  if (!inside(p, n, source, source_length) && !inside(p, n, scratch, source_length)) abort();
}

static void record(tarsel_sink* sink, tarsel_record_kind kind, const uint16_t* name,
                   uint32_t name_len, const uint16_t* value, int32_t value_len) {
  (void)sink;
  if (kind < TARSEL_EXPORT || kind > TARSEL_STAR_REEXPORT) abort();
  check(name, name_len);
  if (value_len > 0) check(value, (uint32_t)value_len);
}

static uint32_t decode_utf8(const uint8_t* in, size_t size, uint16_t* out) {
  uint32_t n = 0;
  for (size_t i = 0; i < size;) {
    uint32_t c = in[i], extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    int ok = c < 0x80 || (c >= 0xC2 && c <= 0xF4 && i + extra < size);
    if (c >= 0x80 && ok) {
      c &= 0x3F >> extra;
      for (uint32_t k = 1; k <= extra && ok; k++) {
        ok = (in[i + k] & 0xC0) == 0x80;
        c = (c << 6) | (in[i + k] & 0x3F);
      }
      ok = ok && c <= 0x10FFFF && (extra < 2 || c >= (extra == 2 ? 0x800u : 0x10000u));
    }
    if (!ok) {
      out[n++] = (uint16_t)(0xDC00 + in[i++]);
    } else if (c >= 0x10000) {
      c -= 0x10000;
      out[n++] = (uint16_t)(0xD800 + (c >> 10));
      out[n++] = (uint16_t)(0xDC00 + (c & 0x3FF));
      i += extra + 1;
    } else {
      out[n++] = (uint16_t)c;
      i += extra + 1;
    }
  }
  return n;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  /* Exactly-sized buffers, so that ASan sees any read or write past them. */
  uint16_t* units = malloc((size + 1) * sizeof(uint16_t));
  uint32_t n = decode_utf8(data, size, units);
  uint16_t* text = malloc((n ? n : 1) * sizeof(uint16_t));
  uint16_t* scratch_buffer = malloc((n ? n : 1) * sizeof(uint16_t));
  memcpy(text, units, n * sizeof(uint16_t));
  free(units);
  source = text;
  source_length = n;
  scratch = scratch_buffer;
  tarsel_sink sink = {record};
  uint32_t error_pos = 0;
  tarsel_error error = tarsel_parse(text, n, scratch_buffer, &sink, &error_pos);
  if (error != TARSEL_OK && error_pos > n) abort();
  free(text);
  free(scratch_buffer);
  return 0;
}
