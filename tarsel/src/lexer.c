/* The lexer proper. It follows lib/internal/deps/tarsel/lexer.js step for
 * step (same names, same positions), so that both builds give the same
 * result and stop at the same index: change both together.
 *
 * Errors do not unwind: fail() records the first one and empties the input
 * (end = 0), after which every read gives -1 and every form falls through
 * to its failure path, so the scan ends at once. */
#include "tarsel.h"

#include "tarsel_id_tables.h"

#define MAX_DEPTH 1024

enum { kImport, kExportAssign, kExportStar };

static const uint16_t* source;
static int32_t end;
static int32_t length;
static int32_t pos;
static int32_t open_token_depth;
static int32_t open_token_pos_stack[MAX_DEPTH];
static uint8_t open_class_pos_stack[MAX_DEPTH];
static int32_t template_stack[MAX_DEPTH];
static int next_brace_is_class;
static int32_t template_depth;
static int32_t template_stack_depth;
static int32_t last_token_pos;
static int last_slash_was_division;
/* The string literal (quotes included) of the last require() at depth 0. */
static int32_t last_star_start;
static int32_t last_star_end;
static uint16_t* scratch;
static tarsel_sink* sink;
static tarsel_error error;
static int32_t error_pos;

static int32_t at(int32_t p) {
  return (uint32_t)p < (uint32_t)end ? source[p] : -1;
}

static void fail(tarsel_error e) {
  if (error != TARSEL_OK) return;
  error = e;
  error_pos = pos < 0 ? 0 : (pos > length ? length : pos);
  end = 0;
}

static int starts_with(const char* word, int32_t p) {
  if (p < 0) return 0;
  for (; *word; word++, p++) {
    if (at(p) != (unsigned char)*word) return 0;
  }
  return 1;
}

static int32_t word_length(const char* w) {
  int32_t n = 0;
  while (w[n]) n++;
  return n;
}

static int starts_with_range(int32_t start, int32_t stop, int32_t p) {
  for (int32_t i = start; i < stop; i++, p++) {
    if (at(p) != at(i)) return 0;
  }
  return 1;
}

/* ---- characters ---------------------------------------------------------- */

static int is_br(int32_t c) { return c == 10 || c == 13; }

static int is_br_or_ws(int32_t c) { return (c > 8 && c < 14) || c == 32 || c == 160; }

static int is_punctuator(int32_t c) {
  return c == 33 || c == 37 || c == 38 || (c > 39 && c < 48) || (c > 57 && c < 64) ||
         c == 91 || c == 93 || c == 94 || (c > 122 && c < 127);
}

static int is_expression_punctuator(int32_t c) {
  return is_punctuator(c) && c != 41 && c != 93 && c != 125 && c != 47;
}

static int keyword_start(int32_t p) {
  if (p == 0) return 1;
  int32_t c = at(p - 1);
  return is_br_or_ws(c) || (is_punctuator(c) && c != 46);
}

static int in_ranges(const uint32_t (*ranges)[2], int32_t count, int32_t cp) {
  int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    if ((uint32_t)cp < ranges[mid][0]) hi = mid - 1;
    else if ((uint32_t)cp > ranges[mid][1]) lo = mid + 1;
    else return 1;
  }
  return 0;
}

static int is_identifier_start(int32_t cp) {
  if (cp < 0) return 0;
  if (cp < 128) return (cp >= 97 && cp <= 122) || (cp >= 65 && cp <= 90) || cp == 36 || cp == 95;
  return in_ranges(tarsel_id_start, TARSEL_ID_START_COUNT, cp);
}

static int is_identifier_char(int32_t cp) {
  if (cp < 0) return 0;
  if (cp < 128) {
    return (cp >= 97 && cp <= 122) || (cp >= 65 && cp <= 90) || (cp >= 48 && cp <= 57) ||
           cp == 36 || cp == 95;
  }
  return cp == 0x200C || cp == 0x200D ||
         in_ranges(tarsel_id_continue, TARSEL_ID_CONTINUE_COUNT, cp);
}

static int32_t code_point_at(int32_t p) {
  int32_t c = at(p);
  if ((c & 0xFC00) == 0xD800) {
    int32_t low = at(p + 1);
    if (low >= 0 && (low & 0xFC00) == 0xDC00) return ((c - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
  }
  return c;
}

/* ---- records ------------------------------------------------------------- */

static int32_t hex_value(int32_t p, int32_t count) {
  int32_t v = 0;
  for (int32_t n = 0; n < count; n++) {
    int32_t d = at(p + n), digit;
    if (d >= 48 && d <= 57) digit = d - 48;
    else if (d >= 97 && d <= 102) digit = d - 87;
    else if (d >= 65 && d <= 70) digit = d - 55;
    else return -1;
    v = v * 16 + digit;
    if (v > 0x10FFFF) return -1;
  }
  return v;
}

/* Evaluates the string literal source[start, stop) into scratch; returns its
 * length, or -1 for a malformed escape or an unpaired surrogate. */
static int32_t decode(int32_t start, int32_t stop) {
  int32_t n = 0;
  int32_t last = stop - 1;
  int32_t i = start + 1;
  while (i < last) {
    int32_t c = at(i);
    if (c != 92) {
      scratch[n++] = (uint16_t)c;
      i++;
      continue;
    }
    c = at(++i);
    i++;
    switch (c) {
      case 110: scratch[n++] = '\n'; break;
      case 116: scratch[n++] = '\t'; break;
      case 114: scratch[n++] = '\r'; break;
      case 98: scratch[n++] = '\b'; break;
      case 102: scratch[n++] = '\f'; break;
      case 118: scratch[n++] = '\v'; break;
      case 13:
        if (at(i) == 10) i++;
        break;
      case 10: case 0x2028: case 0x2029:
        break;
      case 120: {
        int32_t v = hex_value(i, 2);
        if (v < 0) return -1;
        scratch[n++] = (uint16_t)v;
        i += 2;
        break;
      }
      case 117: {
        int32_t v;
        if (at(i) == 123) {
          int32_t close = i + 1;
          while (close < last && at(close) != 125) close++;
          if (close >= last || close == i + 1) return -1;
          v = hex_value(i + 1, close - i - 1);
          if (v < 0) return -1;
          i = close + 1;
        } else {
          v = hex_value(i, 4);
          if (v < 0) return -1;
          i += 4;
        }
        if (v > 0xFFFF) {
          v -= 0x10000;
          scratch[n++] = (uint16_t)(0xD800 + (v >> 10));
          scratch[n++] = (uint16_t)(0xDC00 + (v & 0x3FF));
        } else {
          scratch[n++] = (uint16_t)v;
        }
        break;
      }
      default:
        if (c >= 48 && c <= 55) {
          int32_t v = c - 48;
          int32_t max_digits = c <= 51 ? 3 : 2;
          for (int32_t k = 1; k < max_digits; k++) {
            int32_t d = at(i);
            if (!(d >= 48 && d <= 55)) break;
            v = v * 8 + d - 48;
            i++;
          }
          scratch[n++] = (uint16_t)v;
        } else if (c >= 0) {
          scratch[n++] = (uint16_t)c;
        }
    }
  }
  for (int32_t j = 0; j < n; j++) {
    int32_t unit = scratch[j] & 0xFC00;
    if (unit == 0xD800) {
      if (++j >= n || (scratch[j] & 0xFC00) != 0xDC00) return -1;
    } else if (unit == 0xDC00) {
      return -1;
    }
  }
  return n;
}

static void emit_raw(tarsel_record_kind kind, int32_t start, int32_t stop) {
  if (error != TARSEL_OK) return;
  sink->record(sink, kind, source + start, (uint32_t)(stop - start), 0, 0);
}

static void emit_decoded(tarsel_record_kind kind, int32_t start, int32_t stop) {
  if (error != TARSEL_OK) return;
  int32_t n = decode(start, stop);
  if (n >= 0) sink->record(sink, kind, scratch, (uint32_t)n, 0, 0);
}

static void emit_star_binding(int32_t id_start, int32_t id_end) {
  if (error != TARSEL_OK || last_star_start < 0) return;
  int32_t n = decode(last_star_start, last_star_end);
  sink->record(sink, TARSEL_STAR_BINDING, source + id_start, (uint32_t)(id_end - id_start),
               scratch, n);
}

/* ---- scanning pieces ----------------------------------------------------- */

static void line_comment(void) {
  pos++;
  while (pos + 1 < end && !is_br(at(pos + 1))) pos++;
}

static void block_comment(void) {
  pos += 2;
  while (pos < end) {
    if (at(pos) == 42 && at(pos + 1) == 47) {
      pos++;
      return;
    }
    pos++;
  }
  pos = end - 1;
}

static int32_t comment_whitespace(void) {
  for (;;) {
    int32_t ch = at(pos);
    if (ch == 47) {
      int32_t next = at(pos + 1);
      if (next == 47) line_comment();
      else if (next == 42) block_comment();
      else return ch;
    } else if (!is_br_or_ws(ch)) {
      return ch;
    }
    pos++;
  }
}

static void string_literal(int32_t quote) {
  while (++pos < end) {
    int32_t ch = at(pos);
    if (ch == quote) return;
    if (ch == 92) {
      if (++pos < end && at(pos) == 13 && at(pos + 1) == 10) pos++;
    } else if (is_br(ch)) {
      break;
    }
  }
  fail(TARSEL_UNTERMINATED_STRING);
}

static int open_level(int is_class) {
  if (open_token_depth == MAX_DEPTH) {
    fail(TARSEL_NESTING_TOO_DEEP);
    return 0;
  }
  open_class_pos_stack[open_token_depth] = (uint8_t)is_class;
  open_token_pos_stack[open_token_depth++] = last_token_pos;
  return 1;
}

static void template_string(void) {
  while (++pos < end) {
    int32_t ch = at(pos);
    if (ch == 36 && at(pos + 1) == 123) {
      pos++;
      /* template_stack_depth never exceeds open_token_depth */
      if (open_token_depth == MAX_DEPTH) {
        fail(TARSEL_NESTING_TOO_DEEP);
        return;
      }
      template_stack[template_stack_depth++] = template_depth;
      open_level(0);
      template_depth = open_token_depth;
      return;
    }
    if (ch == 96) return;
    if (ch == 92) pos++;
  }
  fail(TARSEL_UNTERMINATED_TEMPLATE);
}

static void regex_character_class(void) {
  while (++pos < end) {
    int32_t ch = at(pos);
    if (ch == 93) return;
    if (ch == 92) pos++;
    else if (is_br(ch)) break;
  }
  fail(TARSEL_UNTERMINATED_REGEX_CLASS);
}

static void regular_expression(void) {
  while (++pos < end) {
    int32_t ch = at(pos);
    if (ch == 47) return;
    if (ch == 91) {
      regex_character_class();
    } else if (ch == 92) {
      pos++;
    } else if (is_br(ch)) {
      break;
    }
  }
  fail(TARSEL_UNTERMINATED_REGEX);
}

static int identifier(void) {
  int32_t start = pos;
  int32_t cp = code_point_at(pos);
  if (!is_identifier_start(cp)) return 0;
  pos += cp > 0xFFFF ? 2 : 1;
  while (pos < end) {
    cp = code_point_at(pos);
    if (is_identifier_char(cp)) {
      pos += cp > 0xFFFF ? 2 : 1;
    } else if (cp == 92) {
      pos = start;
      return 0;
    } else {
      break;
    }
  }
  return 1;
}

static int read_preceding_keyword(int32_t p, const char* keyword) {
  int32_t start = p - word_length(keyword) + 1;
  return start >= 0 && starts_with(keyword, start) && keyword_start(start);
}

static int is_paren_keyword(int32_t p) {
  return read_preceding_keyword(p, "if") || read_preceding_keyword(p, "while") ||
         read_preceding_keyword(p, "for");
}

static int is_expression_terminator(int32_t p) {
  switch (at(p)) {
    case 62: return at(p - 1) == 61;
    case 59:
    case 41: return 1;
  }
  return read_preceding_keyword(p, "finally") || read_preceding_keyword(p, "catch") ||
         read_preceding_keyword(p, "else");
}

static const char* const expression_keywords[] = {
    "case", "debugger", "delete", "do", "else", "in", "instanceof", "new",
    "return", "throw", "typeof", "void", "yield", "await",
};

static int slash_starts_regex(void) {
  if (last_token_pos == -1) return 1;
  int32_t last = at(last_token_pos);
  if (is_expression_punctuator(last)) {
    int32_t before = at(last_token_pos - 1);
    if (last == 46 && before > 47 && before < 58) return 0;
    if ((last == 43 || last == 45) && before == last) return 0;
    return 1;
  }
  switch (last) {
    case 41: return is_paren_keyword(open_token_pos_stack[open_token_depth]);
    case 125:
      return open_class_pos_stack[open_token_depth] == 1 ||
             is_expression_terminator(open_token_pos_stack[open_token_depth]);
    case 47: return last_slash_was_division;
  }
  for (unsigned i = 0; i < sizeof expression_keywords / sizeof expression_keywords[0]; i++) {
    if (read_preceding_keyword(last_token_pos, expression_keywords[i])) return 1;
  }
  return 0;
}

/* ---- token helpers for the fixed forms ----------------------------------- */

static int eat(int32_t c) {
  if (comment_whitespace() != c) return 0;
  pos++;
  return 1;
}

static int eat_word(const char* w) {
  comment_whitespace();
  if (!starts_with(w, pos)) return 0;
  pos += word_length(w);
  return 1;
}

/* The identifier source[start, stop) written out again at pos. */
static int eat_same(int32_t start, int32_t stop) {
  comment_whitespace();
  if (!starts_with_range(start, stop, pos)) return 0;
  pos += stop - start;
  return 1;
}

static int eat_string(void) {
  int32_t ch = comment_whitespace();
  if (ch != 39 && ch != 34) return 0;
  string_literal(ch);
  pos++;
  return 1;
}

static int eat_quoted(const char* text) {
  int32_t q = comment_whitespace();
  if (q != 39 && q != 34) return 0;
  if (!starts_with(text, pos + 1) || at(pos + 1 + word_length(text)) != q) return 0;
  pos += word_length(text) + 2;
  return 1;
}

static int eat_identifier(void) {
  comment_whitespace();
  return identifier();
}

static int eat_target(void) {
  if (comment_whitespace() == 109) {
    if (!eat_word("module") || !eat(46)) return 0;
  }
  return eat_word("exports");
}

static int looking_at_word(const char* w) {
  comment_whitespace();
  return starts_with(w, pos);
}

static int eat_return(void) {
  if (!eat_word("return")) return 0;
  if (comment_whitespace() == 59) pos++;
  return 1;
}

static int eat_getter(void) {
  if (!eat_word("get")) return 0;
  if (comment_whitespace() == 58) {
    pos++;
    if (!eat_word("function")) return 0;
    int32_t after_word = pos;
    if (comment_whitespace() != 40 && (pos == after_word || !identifier())) return 0;
  }
  return eat(40) && eat(41) && eat(123) && eat_word("return");
}

static int eat_getter_end(void) {
  if (comment_whitespace() == 59) pos++;
  return eat(125);
}

static int eat_has_own_property_call(int32_t k_start, int32_t k_end) {
  if (!eat_word("Object") || !eat(46)) return 0;
  if (looking_at_word("prototype")) {
    pos += 9;
    if (!eat(46)) return 0;
  }
  return eat_word("hasOwnProperty") && eat(46) && eat_word("call") && eat(40) &&
         eat_identifier() && eat(44) && eat_same(k_start, k_end) && eat(41);
}

/* ---- the forms ----------------------------------------------------------- */

static int try_parse_require(int kind) {
  int32_t revert_pos = pos;
  if (starts_with("equire", pos + 1)) {
    pos += 7;
    int32_t ch = comment_whitespace();
    if (ch == 40) {
      pos++;
      ch = comment_whitespace();
      int32_t start = pos;
      if (ch == 39 || ch == 34) {
        string_literal(ch);
        int32_t stop = ++pos;
        ch = comment_whitespace();
        if (ch == 41) {
          if (kind == kImport) {
            last_star_start = start;
            last_star_end = stop;
          } else {
            emit_decoded(TARSEL_REEXPORT, start, stop);
          }
          return 1;
        }
      }
    }
  }
  pos = revert_pos;
  return 0;
}

static int ends_word(int32_t p, const char* word) {
  return starts_with(word, p - word_length(word) + 1);
}

static void try_backtrack_add_star_export_binding(int32_t b) {
  while (b >= 0 && is_br_or_ws(at(b))) b--;
  if (at(b) != 61) return;
  b--;
  while (b >= 0 && is_br_or_ws(at(b))) b--;
  int32_t id_end = b + 1;
  int starts_identifier = 0;
  while (b >= 0) {
    int32_t cp = at(b);
    int32_t len = 1;
    if (cp == 92) return;
    if ((cp & 0xFC00) == 0xDC00 && b > 0) {
      int32_t high = at(b - 1);
      if ((high & 0xFC00) == 0xD800) {
        cp = ((high - 0xD800) << 10) + (cp - 0xDC00) + 0x10000;
        len = 2;
      }
    }
    if (!is_identifier_char(cp)) break;
    starts_identifier = is_identifier_start(cp);
    b -= len;
  }
  if (!starts_identifier || b == id_end - 1 || !is_br_or_ws(at(b))) return;
  int32_t id_start = b + 1;
  while (b >= 0 && is_br_or_ws(at(b))) b--;
  if (!ends_word(b, "var") && !ends_word(b, "let") && !ends_word(b, "const")) return;
  emit_star_binding(id_start, id_end);
}

static void try_parse_object_literal(void) {
  int32_t revert_pos = pos - 1;
  while (pos++ < end) {
    int32_t ch = comment_whitespace();
    int32_t start = pos;
    if (identifier()) {
      int32_t stop = pos;
      ch = comment_whitespace();
      if (ch == 58) {
        pos++;
        comment_whitespace();
        if (!identifier()) break;
        ch = comment_whitespace();
      }
      emit_raw(TARSEL_EXPORT, start, stop);
    } else if (ch == 46 && starts_with("..", pos + 1)) {
      pos += 3;
      ch = comment_whitespace();
      if (ch == 114 && try_parse_require(kExportAssign)) {
        pos++;
      } else if (!identifier()) {
        break;
      }
      ch = comment_whitespace();
    } else if (ch == 39 || ch == 34) {
      string_literal(ch);
      int32_t stop = ++pos;
      if (comment_whitespace() != 58) break;
      pos++;
      comment_whitespace();
      if (!identifier()) break;
      emit_decoded(TARSEL_EXPORT, start, stop);
      ch = comment_whitespace();
    } else {
      break;
    }
    if (ch == 125) return;
    if (ch != 44) break;
  }
  pos = revert_pos;
}

static void try_parse_exports_dot_assign(int assign) {
  pos += 7;
  int32_t revert_pos = pos - 1;
  int32_t ch = comment_whitespace();
  switch (ch) {
    case 46: {
      pos++;
      comment_whitespace();
      int32_t start = pos;
      if (identifier()) {
        int32_t stop = pos;
        if (comment_whitespace() == 61) {
          emit_raw(TARSEL_EXPORT, start, stop);
          return;
        }
      }
      break;
    }
    case 91: {
      pos++;
      ch = comment_whitespace();
      if (ch != 39 && ch != 34) break;
      int32_t start = pos;
      string_literal(ch);
      int32_t stop = ++pos;
      if (comment_whitespace() != 93) break;
      pos++;
      if (comment_whitespace() != 61) break;
      emit_decoded(TARSEL_EXPORT, start, stop);
      break;
    }
    case 61:
      if (!assign) break;
      if (error == TARSEL_OK) sink->record(sink, TARSEL_CLEAR_REEXPORTS, 0, 0, 0, 0);
      pos++;
      ch = comment_whitespace();
      if (ch == 123) {
        try_parse_object_literal();
        return;
      }
      if (ch == 114) try_parse_require(kExportAssign);
      break;
  }
  pos = revert_pos;
}

static void try_parse_module_exports_dot_assign(void) {
  pos += 6;
  int32_t revert_pos = pos - 1;
  int32_t ch = comment_whitespace();
  if (ch == 46) {
    pos++;
    ch = comment_whitespace();
    if (ch == 101 && starts_with("xports", pos + 1)) {
      try_parse_exports_dot_assign(1);
      return;
    }
  }
  pos = revert_pos;
}

enum { kOtherShape, kValueFound, kGetterRead };

static int read_descriptor(void) {
  if (!eat(44) || !eat(123)) return kOtherShape;
  if (comment_whitespace() == 101) {
    if (!eat_word("enumerable") || !eat(58) || !eat_word("true") || !eat(44)) return kOtherShape;
  }
  if (comment_whitespace() == 118) {
    return eat_word("value") && eat(58) ? kValueFound : kOtherShape;
  }
  if (!eat_getter() || !eat_identifier()) return kOtherShape;
  int32_t ch = comment_whitespace();
  if (ch == 46) {
    pos++;
    if (!eat_identifier()) return kOtherShape;
  } else if (ch == 91) {
    pos++;
    if (!eat_string() || !eat(93)) return kOtherShape;
  }
  if (!eat_getter_end()) return kOtherShape;
  if (comment_whitespace() == 44) pos++;
  return eat(125) && comment_whitespace() == 41 ? kGetterRead : kOtherShape;
}

static int try_parse_define_property(void) {
  if (!eat(40) || !eat_target() || !eat(44)) return 0;
  int32_t ch = comment_whitespace();
  if (ch != 39 && ch != 34) return 0;
  int32_t start = pos;
  string_literal(ch);
  int32_t stop = ++pos;
  int shape = read_descriptor();
  if (shape == kGetterRead) {
    emit_decoded(TARSEL_EXPORT, start, stop);
    return 1;
  }
  emit_decoded(shape == kValueFound ? TARSEL_EXPORT : TARSEL_UNSAFE_GETTER, start, stop);
  return 0;
}

static int try_parse_keys_for_each(void) {
  if (!eat(40)) return 0;
  comment_whitespace();
  int32_t x_start = pos;
  if (!identifier()) return 0;
  int32_t x_end = pos;
  if (!eat(41) || !eat(46) || !eat_word("forEach") || !eat(40) || !eat_word("function") ||
      !eat(40)) {
    return 0;
  }
  comment_whitespace();
  int32_t k_start = pos;
  if (!identifier()) return 0;
  int32_t k_end = pos;
  if (!eat(41) || !eat(123) || !eat_word("if") || !eat(40) || !eat_same(k_start, k_end)) return 0;

  if (comment_whitespace() == 61) {
    if (!eat_word("===") || !eat_quoted("default") || !eat_word("||") ||
        !eat_same(k_start, k_end) || !eat_word("===") || !eat_quoted("__esModule") || !eat(41) ||
        !eat_return()) {
      return 0;
    }
    if (looking_at_word("if")) {
      int32_t save = pos;
      if (!(eat_word("if") && eat(40) && eat_has_own_property_call(k_start, k_end) && eat(41) &&
            eat_return())) {
        pos = save;
      }
    }
    if (looking_at_word("if")) {
      int32_t save = pos;
      if (!(eat_word("if") && eat(40) && eat_same(k_start, k_end) && eat_word("in") &&
            is_br_or_ws(at(pos)) && eat_target() && eat_word("&&") && eat_target() && eat(91) &&
            eat_same(k_start, k_end) && eat(93) && eat_word("===") && eat_same(x_start, x_end) &&
            eat(91) && eat_same(k_start, k_end) && eat(93) && eat(41) && eat_return())) {
        pos = save;
      }
    }
  } else {
    if (!eat_word("!==") || !eat_quoted("default")) return 0;
    if (comment_whitespace() == 38) {
      if (!eat_word("&&") || !eat(33)) return 0;
      int32_t save = pos;
      if (!eat_has_own_property_call(k_start, k_end)) {
        pos = save;
        if (!eat_identifier() || !eat(46) || !eat_word("hasOwnProperty") || !eat(40) ||
            !eat_same(k_start, k_end) || !eat(41)) {
          return 0;
        }
      }
    }
    if (!eat(41)) return 0;
  }

  if (comment_whitespace() == 79) {
    if (!eat_word("Object") || !eat(46) || !eat_word("defineProperty") || !eat(40) ||
        !eat_target() || !eat(44) || !eat_same(k_start, k_end) || !eat(44) || !eat(123) ||
        !eat_word("enumerable") || !eat(58) || !eat_word("true") || !eat(44) || !eat_getter() ||
        !eat_same(x_start, x_end) || !eat(91) || !eat_same(k_start, k_end) || !eat(93) ||
        !eat_getter_end() || !eat(125) || !eat(41)) {
      return 0;
    }
  } else {
    if (!eat_target() || !eat(91) || !eat_same(k_start, k_end) || !eat(93) || !eat(61) ||
        !eat_same(x_start, x_end) || !eat(91) || !eat_same(k_start, k_end) || !eat(93)) {
      return 0;
    }
  }
  if (comment_whitespace() == 59) pos++;
  if (!eat(125) || comment_whitespace() != 41) return 0;
  emit_raw(TARSEL_STAR_REEXPORT, x_start, x_end);
  return 1;
}

static void try_parse_object_define_or_keys(int keys) {
  pos += 6;
  int32_t revert_pos = pos - 1;
  int32_t ch = comment_whitespace();
  if (ch == 46) {
    pos++;
    ch = comment_whitespace();
    if (ch == 100 && starts_with("efineProperty", pos + 1)) {
      pos += 14;
      if (try_parse_define_property()) return;
    } else if (keys && ch == 107 && starts_with("eys", pos + 1)) {
      pos += 4;
      if (try_parse_keys_for_each()) return;
    }
  }
  pos = revert_pos;
}

static void throw_if_import_statement(void) {
  int32_t start_pos = pos;
  pos += 6;
  int32_t ch = comment_whitespace();
  switch (ch) {
    case 40:
      open_level(0);
      return;
    case 46:
      fail(TARSEL_IMPORT_META);
      return;
  }
  if (pos == start_pos + 6 && ch != 39 && ch != 34 && ch != 123 && ch != 42) {
    pos = start_pos;
    return;
  }
  fail(TARSEL_IMPORT_STATEMENT);
}

static void throw_if_export_statement(void) {
  pos += 6;
  int32_t cur_pos = pos;
  int32_t ch = comment_whitespace();
  if (pos == cur_pos && !is_punctuator(ch)) {
    pos = cur_pos - 1;
    return;
  }
  fail(TARSEL_EXPORT_STATEMENT);
}

/* ---- the main scan ------------------------------------------------------- */

static void parse_source(void) {
  if (at(0) == 35 && at(1) == 33) {
    pos = 2;
    while (pos < end && !is_br(at(pos))) pos++;
  }
  while (++pos < end) {
    int32_t ch = at(pos);
    if (ch == 32 || (ch < 14 && ch > 8)) continue;

    if (open_token_depth == 0) {
      switch (ch) {
        case 105:
          if (starts_with("mport", pos + 1) && keyword_start(pos)) throw_if_import_statement();
          last_token_pos = pos;
          continue;
        case 114: {
          int32_t start_pos = pos;
          if (try_parse_require(kImport) && keyword_start(start_pos)) {
            try_backtrack_add_star_export_binding(start_pos - 1);
          }
          last_token_pos = pos;
          continue;
        }
        case 95:
          if (starts_with("interopRequireWildcard", pos + 1) &&
              (keyword_start(pos) || at(pos - 1) == 46)) {
            int32_t start_pos = pos;
            pos += 23;
            if (at(pos) == 40) {
              open_level(0);
              if (at(pos + 1) == 114) {
                pos++;
                if (try_parse_require(kImport)) {
                  if (keyword_start(start_pos)) try_backtrack_add_star_export_binding(start_pos - 1);
                } else {
                  pos--;
                }
              }
            } else {
              pos--;
            }
          } else if (starts_with("_export", pos + 1) && (keyword_start(pos) || at(pos - 1) == 46)) {
            pos += 8;
            if (starts_with("Star", pos)) pos += 4;
            if (at(pos) == 40) {
              open_level(0);
              if (at(pos + 1) == 114) {
                pos++;
                if (!try_parse_require(kExportStar)) pos--;
              }
            } else {
              pos--;
            }
          }
          last_token_pos = pos;
          continue;
      }
    }

    switch (ch) {
      case 101:
        if (starts_with("xport", pos + 1) && keyword_start(pos)) {
          if (at(pos + 6) == 115) try_parse_exports_dot_assign(0);
          else if (open_token_depth == 0) throw_if_export_statement();
        }
        break;
      case 99:
        if (starts_with("lass", pos + 1) && keyword_start(pos) && is_br_or_ws(at(pos + 5))) {
          next_brace_is_class = 1;
        }
        break;
      case 109:
        if (starts_with("odule", pos + 1) && keyword_start(pos)) {
          try_parse_module_exports_dot_assign();
        }
        break;
      case 79:
        if (starts_with("bject", pos + 1) && keyword_start(pos)) {
          try_parse_object_define_or_keys(open_token_depth == 0);
        }
        break;
      case 40:
        open_level(0);
        break;
      case 41:
        if (open_token_depth == 0) {
          fail(TARSEL_UNEXPECTED_CLOSING_BRACKET);
          return;
        }
        open_token_depth--;
        break;
      case 123:
        open_level(next_brace_is_class);
        next_brace_is_class = 0;
        break;
      case 125:
        if (open_token_depth == 0) {
          fail(TARSEL_UNEXPECTED_CLOSING_BRACE);
          return;
        }
        if (open_token_depth-- == template_depth) {
          template_depth = template_stack[--template_stack_depth];
          template_string();
        } else if (template_depth != -1 && open_token_depth < template_depth) {
          fail(TARSEL_UNEXPECTED_CLOSING_BRACE);
          return;
        }
        break;
      case 39:
      case 34:
        string_literal(ch);
        break;
      case 47: {
        int32_t next = at(pos + 1);
        if (next == 47) {
          line_comment();
          continue;
        }
        if (next == 42) {
          block_comment();
          continue;
        }
        if (slash_starts_regex()) {
          regular_expression();
          last_slash_was_division = 0;
        } else {
          last_slash_was_division = 1;
        }
        break;
      }
      case 96:
        template_string();
        break;
    }
    last_token_pos = pos;
  }
  if (error != TARSEL_OK) return;
  if (template_depth != -1) fail(TARSEL_UNTERMINATED_TEMPLATE);
  else if (open_token_depth != 0) fail(TARSEL_UNTERMINATED_BRACES);
}

tarsel_error tarsel_parse(const uint16_t* text, uint32_t text_length, uint16_t* scratch_buffer,
                          tarsel_sink* record_sink, uint32_t* out_error_pos) {
  source = text;
  length = end = text_length > 0x7FFFFFF0u ? 0x7FFFFFF0 : (int32_t)text_length;
  pos = -1;
  open_token_depth = 0;
  next_brace_is_class = 0;
  template_depth = -1;
  template_stack_depth = 0;
  last_token_pos = -1;
  last_slash_was_division = 0;
  last_star_start = last_star_end = -1;
  scratch = scratch_buffer;
  sink = record_sink;
  error = TARSEL_OK;
  error_pos = 0;
  parse_source();
  *out_error_pos = (uint32_t)error_pos;
  source = 0;
  scratch = 0;
  sink = 0;
  return error;
}

void tarsel_line_column(const uint16_t* text, uint32_t text_length, uint32_t index,
                        uint32_t* line, uint32_t* column) {
  uint32_t l = 1, line_start = 0;
  if (index > text_length) index = text_length;
  for (uint32_t i = 0; i < index; i++) {
    if (text[i] == 10 || (text[i] == 13 && (i + 1 >= text_length || text[i + 1] != 10))) {
      l++;
      line_start = i + 1;
    }
  }
  *line = l;
  *column = index - line_start + 1;
}
