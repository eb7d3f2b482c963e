/* tarsel: finds the names a CommonJS file exports, and the modules it
 * re-exports, from its UTF-16 text alone. Plain C without libc, so that the
 * same code builds natively and for wasm32. Not reentrant: one parse at a
 * time per process (or per WebAssembly instance). */
#ifndef TARSEL_H_
#define TARSEL_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tarsel_record_kind {
  TARSEL_EXPORT = 1,          /* name: an exported name */
  TARSEL_REEXPORT = 2,        /* name: a re-exported specifier */
  TARSEL_UNSAFE_GETTER = 3,   /* name: left out of the exports */
  TARSEL_CLEAR_REEXPORTS = 4, /* module.exports was replaced */
  TARSEL_STAR_BINDING = 5,    /* name: a local; value: the specifier it was
                                 required from (value_len -1: undecodable) */
  TARSEL_STAR_REEXPORT = 6,   /* name: a local whose binding is re-exported */
} tarsel_record_kind;

typedef enum tarsel_error {
  TARSEL_OK = 0,
  TARSEL_UNEXPECTED_CLOSING_BRACKET,
  TARSEL_UNEXPECTED_CLOSING_BRACE,
  TARSEL_UNTERMINATED_BRACES,
  TARSEL_UNTERMINATED_TEMPLATE,
  TARSEL_UNTERMINATED_STRING,
  TARSEL_UNTERMINATED_REGEX,
  TARSEL_UNTERMINATED_REGEX_CLASS,
  TARSEL_IMPORT_STATEMENT,
  TARSEL_IMPORT_META,
  TARSEL_EXPORT_STATEMENT,
  TARSEL_NESTING_TOO_DEEP,
} tarsel_error;

/* Records arrive in detection order. Names that do not decode (a bad escape
 * or an unpaired surrogate) are not reported; name and value point into the
 * source or into the scratch buffer and are valid during the call only. */
typedef struct tarsel_sink {
  void (*record)(struct tarsel_sink* sink, tarsel_record_kind kind,
                 const uint16_t* name, uint32_t name_len,
                 const uint16_t* value, int32_t value_len);
} tarsel_sink;

/* Lexes source[0, length). scratch must hold length code units (decoded
 * string names go there). Returns TARSEL_OK, or the error with the index it
 * was found at in *error_pos; records already given stay valid. */
tarsel_error tarsel_parse(const uint16_t* source, uint32_t length,
                          uint16_t* scratch, tarsel_sink* sink,
                          uint32_t* error_pos);

/* The 1-based line and column of index in source; "\r\n", "\r" and "\n"
 * each end a line. */
void tarsel_line_column(const uint16_t* source, uint32_t length, uint32_t index,
                        uint32_t* line, uint32_t* column);

#ifdef __cplusplus
}
#endif

#endif /* TARSEL_H_ */
