/* The byte-level machine: one switch over the states of orvex_internal.h.
 *
 * Every byte is consumed by the state it arrives in and nothing looks back,
 * so the machine stops at any byte (end of input, pause, error) and the next
 * call resumes in orvex_t.current. Literals keep their match position in
 * orvex_t.index. States that only act (call a callback, take a decision) run
 * even at the end of the input; the others wait for a byte.
 */
#include <string.h>

#include "orvex_internal.h"

#define CR '\r'
#define LF '\n'
#define SP ' '
#define HTAB '\t'
#define FF '\f'

/* ---- Character classes ------------------------------------------------- */

enum {
  C_URL_SERVER = 1 << 0,
  C_URL_PATH = 1 << 1,
  C_URL_QUERY = 1 << 2,
  C_URL_FRAGMENT = 1 << 3,
  C_HEADER_TOKEN = 1 << 4,
  C_HEADER_VALUE = 1 << 5,
  C_TOKEN_LIST = 1 << 6,
  C_CHUNK_EXT = 1 << 7,
  C_ALPHA = 1 << 8,
  C_METHOD = 1 << 9
};

#define IN(c, lo, hi) ((c) >= (lo) && (c) <= (hi))
#define IS_SERVER(c)                                                          \
  ((c) == '!' || IN(c, '$', '.') || IN(c, '0', ';') || (c) == '=' ||          \
   IN(c, 'A', '[') || (c) == ']' || (c) == '_' || IN(c, 'a', 'z') || (c) == '~')
#define IS_PATH(c)                                                            \
  ((c) == HTAB || (c) == FF || (c) == '!' || (c) == '"' || IN(c, '$', '>') || \
   IN(c, '@', '~') || (c) >= 0x80)
#define IS_QUERY(c)                                                           \
  ((c) == HTAB || (c) == FF || (c) == '!' || (c) == '"' || IN(c, '$', '~') || \
   (c) >= 0x80)
#define IS_FRAGMENT(c) ((c) == HTAB || (c) == FF || IN(c, '!', '~') || (c) >= 0x80)
#define IS_TOKEN(c)                                                           \
  ((c) == SP || (c) == '!' || IN(c, '#', '\'') || (c) == '*' || (c) == '+' || \
   (c) == '-' || (c) == '.' || IN(c, '0', '9') || IN(c, 'A', 'Z') ||          \
   IN(c, '^', 'z') || (c) == '|' || (c) == '~')
#define IS_VALUE(c) ((c) == HTAB || IN(c, SP, '~') || (c) >= 0x80)
#define IS_TOKEN_LIST(c)                                                      \
  ((c) == HTAB || IN(c, SP, '+') || IN(c, '-', '~') || (c) >= 0x80)
#define IS_ALPHA(c) (IN(c, 'A', 'Z') || IN(c, 'a', 'z'))
#define IS_METHOD(c) (IN(c, 'A', 'Z') || (c) == '_' || (c) == '-')

#define CLASS_OF(c)                                                           \
  (uint16_t)((IS_SERVER(c) ? C_URL_SERVER : 0) | (IS_PATH(c) ? C_URL_PATH : 0) | \
             (IS_QUERY(c) ? C_URL_QUERY : 0) |                                \
             (IS_FRAGMENT(c) ? C_URL_FRAGMENT : 0) |                          \
             (IS_TOKEN(c) ? C_HEADER_TOKEN : 0) |                             \
             (IS_VALUE(c) ? C_HEADER_VALUE : 0) |                             \
             (IS_TOKEN_LIST(c) ? C_TOKEN_LIST : 0) |                          \
             (IS_VALUE(c) ? C_CHUNK_EXT : 0) | (IS_ALPHA(c) ? C_ALPHA : 0) |  \
             (IS_METHOD(c) ? C_METHOD : 0))

#define CLASS_ROW(b)                                                          \
  CLASS_OF((b) + 0), CLASS_OF((b) + 1), CLASS_OF((b) + 2), CLASS_OF((b) + 3), \
  CLASS_OF((b) + 4), CLASS_OF((b) + 5), CLASS_OF((b) + 6), CLASS_OF((b) + 7), \
  CLASS_OF((b) + 8), CLASS_OF((b) + 9), CLASS_OF((b) + 10), CLASS_OF((b) + 11), \
  CLASS_OF((b) + 12), CLASS_OF((b) + 13), CLASS_OF((b) + 14), CLASS_OF((b) + 15)

static const uint16_t char_class[256] = {
    CLASS_ROW(0x00), CLASS_ROW(0x10), CLASS_ROW(0x20), CLASS_ROW(0x30),
    CLASS_ROW(0x40), CLASS_ROW(0x50), CLASS_ROW(0x60), CLASS_ROW(0x70),
    CLASS_ROW(0x80), CLASS_ROW(0x90), CLASS_ROW(0xA0), CLASS_ROW(0xB0),
    CLASS_ROW(0xC0), CLASS_ROW(0xD0), CLASS_ROW(0xE0), CLASS_ROW(0xF0),
};

#define HAS(c, cls) (char_class[(unsigned char)(c)] & (cls))

static int orvex__little_endian(void) {
  const uint16_t one = 1;
  return *(const unsigned char*)&one == 1;
}

/* Skips header value bytes, eight at a time while no word holds a control
 * byte or DEL (HTAB stops the fast path; the table then takes it). */
static const char* skip_value(const char* p, const char* endp) {
  const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  while (endp - p >= 8) {
    uint64_t w, del, found;
    memcpy(&w, p, 8);
    del = w ^ (0x7F * ones);
    found = (((w - 0x20 * ones) & ~w) | ((del - ones) & ~del)) & highs;
    if (found == 0) {
      p += 8;
      continue;
    }
    /* The lowest flagged byte is a true hit (borrows only run upward);
     * the word is read as little-endian through the byte order check. */
    if (!orvex__little_endian()) break;
    p += __builtin_ctzll(found) / 8;
    if (*p != HTAB) return p;
    p++;
  }
  while (p < endp && HAS(*p, C_HEADER_VALUE)) p++;
  return p;
}

static const char* skip_token(const char* p, const char* endp) {
  while (endp - p >= 4 && HAS(p[0], C_HEADER_TOKEN) && HAS(p[1], C_HEADER_TOKEN) &&
         HAS(p[2], C_HEADER_TOKEN) && HAS(p[3], C_HEADER_TOKEN)) {
    p += 4;
  }
  while (p < endp && HAS(*p, C_HEADER_TOKEN)) p++;
  return p;
}

static int hex_value(unsigned char c) {
  if (IN(c, '0', '9')) return c - '0';
  if (IN(c, 'a', 'f')) return c - 'a' + 10;
  if (IN(c, 'A', 'F')) return c - 'A' + 10;
  return -1;
}

static unsigned char to_lower(unsigned char c) {
  return IN(c, 'A', 'Z') ? (unsigned char)(c | 0x20) : c;
}

/* ---- Methods ------------------------------------------------------------ */

const char* const orvex__method_names[ORVEX_METHOD_COUNT] = {
#define METHOD_NAME(num, name, string) #string,
    ORVEX_METHOD_MAP(METHOD_NAME)
#undef METHOD_NAME
};

static const uint8_t method_lengths[ORVEX_METHOD_COUNT] = {
#define METHOD_LENGTH(num, name, string) sizeof(#string) - 1,
    ORVEX_METHOD_MAP(METHOD_LENGTH)
#undef METHOD_LENGTH
};

/* A whole method token, when the input holds it at once. */
static int lookup_method(const char* p, size_t len) {
  int m;
  for (m = 0; m < ORVEX_METHOD_COUNT; m++) {
    const char* name = orvex__method_names[m];
    size_t i;
    if (method_lengths[m] != len || name[0] != p[0]) continue;
    for (i = 1; i < len && name[i] == p[i]; i++) {
    }
    if (i == len) return m;
  }
  return -1;
}

/* The method whose name continues the matched prefix (that of `current`,
 * `index` bytes long) with `c`; a name of exactly index + 1 bytes wins so
 * that the prefix always names a method when one has that name. */
static int step_method(int current, int index, unsigned char c) {
  int m, found = -1;
  for (m = 0; m < ORVEX_METHOD_COUNT; m++) {
    if (method_lengths[m] <= index || (unsigned char)orvex__method_names[m][index] != c) {
      continue;
    }
    if (index > 0 && memcmp(orvex__method_names[m], orvex__method_names[current], index) != 0) {
      continue;
    }
    if (method_lengths[m] == index + 1) return m;
    if (found < 0) found = m;
  }
  return found;
}

/* ---- Literals ------------------------------------------------------------ */

enum { LIT_MISMATCH = -1, LIT_MORE = 0, LIT_DONE = 1 };

/* Matches `lit` from parser->index on; on a mismatch *pp is left at the
 * differing byte. `fold` compares case-insensitively (lit is lowercase). */
static int match_literal(orvex_t* s, const char** pp, const char* endp,
                         const char* lit, int len, int fold) {
  const char* p = *pp;
  int index = s->index;
  while (index < len) {
    unsigned char c;
    if (p == endp) {
      s->index = index;
      *pp = p;
      return LIT_MORE;
    }
    c = (unsigned char)*p;
    if (fold) c = to_lower(c);
    if (c != (unsigned char)lit[index]) {
      s->index = 0;
      *pp = p;
      return LIT_MISMATCH;
    }
    p++;
    index++;
  }
  s->index = 0;
  *pp = p;
  return LIT_DONE;
}

#define LITERAL(lit) (lit), (int)(sizeof(lit) - 1)

/* Special header names, indexed from ORVEX__S_HF_CONNECTION. */
static const struct {
  const char* name;
  int len;
  uint8_t header_state;
} special_headers[] = {
    {LITERAL("connection"), HS_CONNECTION},
    {LITERAL("content-length"), HS_CONTENT_LENGTH},
    {LITERAL("proxy-connection"), HS_CONNECTION},
    {LITERAL("transfer-encoding"), HS_TRANSFER_ENCODING},
    {LITERAL("upgrade"), HS_UPGRADE},
};

/* Connection tokens, indexed from ORVEX__S_HV_CONN_CLOSE. */
static const struct {
  const char* name;
  int len;
  uint8_t header_state;
} connection_tokens[] = {
    {LITERAL("close"), HS_CONNECTION_CLOSE},
    {LITERAL("keep-alive"), HS_CONNECTION_KEEP_ALIVE},
    {LITERAL("upgrade"), HS_CONNECTION_UPGRADE},
};

/* ---- Callback dispatchers ---------------------------------------------- */

/* Here rather than in api.c so that the machine calls them inline. */
/* Notification dispatchers: a null callback counts as success. */
#define ORVEX_NOTIFY_DISPATCHER(name)                                         \
  int orvex__##name(orvex_t* parser, const char* p, const char* endp) {       \
    orvex_cb cb = parser->settings != NULL ? parser->settings->name : NULL;   \
    return cb != NULL ? cb(parser) : 0;                                       \
  }

ORVEX_NOTIFY_DISPATCHER(on_message_begin)
ORVEX_NOTIFY_DISPATCHER(on_url_complete)
ORVEX_NOTIFY_DISPATCHER(on_status_complete)
ORVEX_NOTIFY_DISPATCHER(on_header_field_complete)
ORVEX_NOTIFY_DISPATCHER(on_header_value_complete)
ORVEX_NOTIFY_DISPATCHER(on_headers_complete)
ORVEX_NOTIFY_DISPATCHER(on_message_complete)
ORVEX_NOTIFY_DISPATCHER(on_chunk_header)
ORVEX_NOTIFY_DISPATCHER(on_chunk_complete)
#undef ORVEX_NOTIFY_DISPATCHER

/* Data dispatchers: -1 becomes HPE_USER with a reason naming the callback;
 * any other result is the callback's own code and reason. */
#define ORVEX_DATA_DISPATCHER(name)                                           \
  int orvex__##name(orvex_t* parser, const char* p, const char* endp) {       \
    orvex_data_cb cb = parser->settings != NULL ? parser->settings->name : NULL; \
    int err;                                                                  \
    if (cb == NULL) return 0;                                                 \
    err = cb(parser, p, (size_t)(endp - p));                                  \
    if (err == -1) {                                                          \
      err = HPE_USER;                                                         \
      parser->reason = "Span callback error in " #name;                      \
    }                                                                         \
    return err;                                                               \
  }

ORVEX_DATA_DISPATCHER(on_url)
ORVEX_DATA_DISPATCHER(on_status)
ORVEX_DATA_DISPATCHER(on_header_field)
ORVEX_DATA_DISPATCHER(on_header_value)
ORVEX_DATA_DISPATCHER(on_body)
#undef ORVEX_DATA_DISPATCHER

/* ---- Stopping ------------------------------------------------------------ */

/* A fatal error: the record is dead until orvex_init or orvex_reset. */
static int fail(orvex_t* s, int code, const char* reason, const char* pos) {
  s->error = code;
  s->reason = reason;
  s->error_pos = pos;
  s->current = ORVEX__S_DEAD;
  s->span_pos = NULL;
  return code;
}

/* A stop the caller may resume from (pause, upgrade, data callback result);
 * the reason is left to whoever set it unless one is given. */
static int stop(orvex_t* s, int code, const char* reason, const char* pos, int resume) {
  s->error = code;
  if (reason != NULL) s->reason = reason;
  s->error_pos = pos;
  s->current = resume;
  return code;
}

/* Closes the open span at p. A span carried over from the previous call
 * that ends at the first byte of this one has nothing left to deliver. */
static int span_end(orvex_t* s, const char* p, int* resumed) {
  const char* start = s->span_pos;
  s->span_pos = NULL;
  if (*resumed) {
    *resumed = 0;
    if (start == p) return 0;
  }
  return s->span_cb(s, start, p);
}

/* The open span goes to its callback before a parse error; the parse error
 * is what the caller sees. */
static int deliver_and_fail(orvex_t* s, const char* end, int* resumed, int code,
                            const char* reason, const char* pos) {
  (void)span_end(s, end, resumed);
  return fail(s, code, reason, pos);
}

static void apply_header_state(orvex_t* s) {
  switch (s->header_state) {
    case HS_CONNECTION_KEEP_ALIVE:
      s->flags |= ORVEX_FLAG_KEEP_ALIVE;
      s->header_state = HS_CONNECTION;
      break;
    case HS_CONNECTION_CLOSE:
      s->flags |= ORVEX_FLAG_CLOSE;
      s->header_state = HS_CONNECTION;
      break;
    case HS_CONNECTION_UPGRADE:
      s->flags |= ORVEX_FLAG_CONNECTION_UPGRADE;
      s->header_state = HS_CONNECTION;
      break;
    case HS_TRANSFER_ENCODING_CHUNKED:
      s->flags |= ORVEX_FLAG_CHUNKED;
      break;
    default:
      break;
  }
}

/* The state that reads a header value (or a continuation of one). */
static int value_state(orvex_t* s) {
  switch (s->header_state) {
    case HS_CONNECTION:
      return ORVEX__S_HV_CONN_TOKEN;
    case HS_CONTENT_LENGTH:
      return ORVEX__S_HV_CL_FIRST;
    case HS_TRANSFER_ENCODING:
      return ORVEX__S_HV_TE_FIRST;
    case HS_UPGRADE:
      s->flags |= ORVEX_FLAG_UPGRADE;
      s->header_state = HS_GENERAL;
      return ORVEX__S_HV_GENERAL;
    default:
      return ORVEX__S_HV_GENERAL;
  }
}

static int valid_version(const orvex_t* s) {
  return (s->http_major == 1 && (s->http_minor == 0 || s->http_minor == 1)) ||
         (s->http_major == 2 && s->http_minor == 0) ||
         (s->http_major == 0 && s->http_minor == 9);
}

/* ---- The machine --------------------------------------------------------- */

#define NEED_BYTE()                                                           \
  do {                                                                        \
    if (p == endp) goto suspend;                                              \
  } while (0)

#define SPAN_START(cb)                                                        \
  do {                                                                        \
    s->span_pos = p;                                                          \
    s->span_cb = (cb);                                                        \
    resumed_span = 0;                                                         \
  } while (0)

/* Ends the open span at `at`; a failing callback stops with error_pos at
 * `pos` and the resumption in `resume`. */
#define SPAN_END(at, pos, resume)                                             \
  do {                                                                        \
    int span_err_ = span_end(s, (at), &resumed_span);                                        \
    if (span_err_ != 0) return stop(s, span_err_, NULL, (pos), (resume));     \
  } while (0)

/* Calls a notification: HPE_PAUSED stops resumably in `resume`, any other
 * nonzero result is the callback's fixed error. */
#define NOTIFY(cb, pause_reason, err_code, err_reason, resume)                \
  do {                                                                        \
    int notify_err_ = cb(s, p, endp);                                         \
    if (notify_err_ != 0) {                                                   \
      if (notify_err_ == HPE_PAUSED)                                          \
        return stop(s, HPE_PAUSED, (pause_reason), p, (resume));              \
      return fail(s, (err_code), (err_reason), p);                            \
    }                                                                         \
  } while (0)

/* Not wrapped in do-while: `continue` must reach the machine's loop. Never
 * used inside an inner loop. */
#define GOTO(st)                                                              \
  {                                                                           \
    state = (st);                                                             \
    continue;                                                                 \
  }

int orvex__internal_execute(orvex_t* s, const char* p, const char* endp) {
  int state;
  int resumed_span = 0;
  unsigned char c;

  if (s->error != 0) return s->error;
  if (s->span_pos != NULL) {
    s->span_pos = p;
    resumed_span = 1;
  }
  state = s->current;

  for (;;) {
    switch (state) {
      /* -- Between messages and the message type -- */
      case ORVEX__S_START:
        while (p < endp && (*p == CR || *p == LF)) p++;
        NEED_BYTE();
        s->finish = FINISH_IN_MESSAGE;
        s->content_length = 0;
        /* A new message switches nothing until its headers say so. */
        s->upgrade = 0;
        NOTIFY(orvex__on_message_begin, "on_message_begin pause", HPE_CB_MESSAGE_BEGIN,
               "`on_message_begin` callback error", ORVEX__S_MESSAGE_TYPE);
        GOTO(ORVEX__S_MESSAGE_TYPE);

      case ORVEX__S_MESSAGE_TYPE:
        NEED_BYTE();
        s->index = 0;
        if (s->type == HTTP_REQUEST) GOTO(ORVEX__S_METHOD);
        if (s->type == HTTP_RESPONSE) GOTO(ORVEX__S_RES_HTTP);
        if (*p != 'H') {
          s->type = HTTP_REQUEST;
          GOTO(ORVEX__S_METHOD);
        }
        p++;
        GOTO(ORVEX__S_ANY_H);

      case ORVEX__S_ANY_H:
        NEED_BYTE();
        if (*p == 'E') {
          p++;
          GOTO(ORVEX__S_ANY_HEAD);
        }
        if (*p == 'T') {
          p++;
          GOTO(ORVEX__S_ANY_HTTP);
        }
        return fail(s, HPE_INVALID_CONSTANT, "Invalid word encountered", p);

      case ORVEX__S_ANY_HEAD:
        switch (match_literal(s, &p, endp, LITERAL("AD"), 0)) {
          case LIT_MORE:
            goto suspend;
          case LIT_MISMATCH:
            return fail(s, HPE_INVALID_CONSTANT, "Invalid word encountered", p);
        }
        s->method = HTTP_HEAD;
        s->type = HTTP_REQUEST;
        GOTO(ORVEX__S_AFTER_METHOD);

      case ORVEX__S_ANY_HTTP:
        switch (match_literal(s, &p, endp, LITERAL("TP/"), 0)) {
          case LIT_MORE:
            goto suspend;
          case LIT_MISMATCH:
            return fail(s, HPE_INVALID_CONSTANT, "Invalid word encountered", p);
        }
        s->type = HTTP_RESPONSE;
        GOTO(ORVEX__S_VERSION_MAJOR);

      case ORVEX__S_RES_HTTP:
        switch (match_literal(s, &p, endp, LITERAL("HTTP/"), 0)) {
          case LIT_MORE:
            goto suspend;
          case LIT_MISMATCH:
            return fail(s, HPE_INVALID_CONSTANT, "Expected HTTP/", p);
        }
        GOTO(ORVEX__S_VERSION_MAJOR);

      /* -- Request line -- */
      case ORVEX__S_METHOD: {
        int m;
        NEED_BYTE();
        if (s->index == 0) {
          /* The whole token is in this input: look it up at once. */
          const char* q = p;
          while (q < endp && HAS(*q, C_METHOD)) q++;
          if (q < endp && (m = lookup_method(p, (size_t)(q - p))) >= 0) {
            s->method = (uint8_t)m;
            p = q;
            GOTO(ORVEX__S_AFTER_METHOD);
          }
        }
        m = step_method(s->method, s->index, (unsigned char)*p);
        if (m >= 0) {
          s->method = (uint8_t)m;
          s->index++;
          p++;
          GOTO(ORVEX__S_METHOD);
        }
        if (s->index > 0 && method_lengths[s->method] == s->index) {
          s->index = 0;
          GOTO(ORVEX__S_AFTER_METHOD);
        }
        s->index = 0;
        return fail(s, HPE_INVALID_METHOD, "Invalid method encountered", p);
      }

      case ORVEX__S_AFTER_METHOD:
        NEED_BYTE();
        if (*p != SP) return fail(s, HPE_INVALID_METHOD, "Expected space after method", p);
        p++;
        GOTO(ORVEX__S_URL_START);

      case ORVEX__S_URL_START:
        while (p < endp && *p == SP) p++;
        NEED_BYTE();
        SPAN_START(orvex__on_url);
        if (s->method == HTTP_CONNECT) GOTO(ORVEX__S_URL_SERVER);
        c = (unsigned char)*p;
        if (c == '*' || c == '/') {
          p++;
          GOTO(ORVEX__S_URL_PATH);
        }
        if (HAS(c, C_ALPHA)) {
          p++;
          GOTO(ORVEX__S_URL_SCHEMA);
        }
        if (c == CR || c == LF) return fail(s, HPE_INVALID_URL, "Invalid characters in url", p + 1);
        return fail(s, HPE_INVALID_URL, "Unexpected start char in url", p);

      case ORVEX__S_URL_SCHEMA:
        while (p < endp && HAS(*p, C_ALPHA)) p++;
        NEED_BYTE();
        c = (unsigned char)*p;
        if (c == ':') {
          p++;
          GOTO(ORVEX__S_URL_SLASH1);
        }
        if (c == CR || c == LF || c == SP) {
          return fail(s, HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        return fail(s, HPE_INVALID_URL, "Unexpected char in url schema", p);

      case ORVEX__S_URL_SLASH1:
        NEED_BYTE();
        c = (unsigned char)*p;
        if (c == '/') {
          p++;
          GOTO(ORVEX__S_URL_SLASH2);
        }
        if (c == CR || c == LF || c == SP) {
          return fail(s, HPE_INVALID_URL, "Invalid characters in url", p + 1);
        }
        return fail(s, HPE_INVALID_URL, "Unexpected char in url schema", p);

      case ORVEX__S_URL_SLASH2:
        NEED_BYTE();
        if (*p != '/') return fail(s, HPE_INVALID_URL, "Unexpected char in url schema", p);
        p++;
        GOTO(ORVEX__S_URL_SERVER);

      case ORVEX__S_URL_SERVER:
      case ORVEX__S_URL_SERVER_AT:
        if (state == ORVEX__S_URL_SERVER) {
          while (p < endp && HAS(*p, C_URL_SERVER)) p++;
          NEED_BYTE();
        } else {
          NEED_BYTE();
          if (HAS(*p, C_URL_SERVER)) {
            p++;
            GOTO(ORVEX__S_URL_SERVER);
          }
        }
        switch (*p) {
          case '/':
            p++;
            GOTO(ORVEX__S_URL_PATH);
          case '?':
            p++;
            GOTO(ORVEX__S_URL_QUERY);
          case '@':
            if (state == ORVEX__S_URL_SERVER_AT) {
              return fail(s, HPE_INVALID_URL, "Double @ in url", p + 1);
            }
            p++;
            GOTO(ORVEX__S_URL_SERVER_AT);
          case SP:
          case CR:
          case LF:
            goto url_end;
        }
        return fail(s, HPE_INVALID_URL, "Unexpected char in url server", p);

      case ORVEX__S_URL_PATH:
        while (p < endp && HAS(*p, C_URL_PATH)) p++;
        NEED_BYTE();
        switch (*p) {
          case '?':
            p++;
            GOTO(ORVEX__S_URL_QUERY);
          case '#':
            p++;
            GOTO(ORVEX__S_URL_FRAGMENT);
          case SP:
          case CR:
          case LF:
            goto url_end;
        }
        return fail(s, HPE_INVALID_URL, "Invalid char in url path", p);

      case ORVEX__S_URL_QUERY:
        while (p < endp && HAS(*p, C_URL_QUERY)) p++;
        NEED_BYTE();
        switch (*p) {
          case '#':
            p++;
            GOTO(ORVEX__S_URL_FRAGMENT);
          case SP:
          case CR:
          case LF:
            goto url_end;
        }
        return fail(s, HPE_INVALID_URL, "Invalid char in url query", p);

      case ORVEX__S_URL_FRAGMENT:
        while (p < endp && HAS(*p, C_URL_FRAGMENT)) p++;
        NEED_BYTE();
        if (*p == SP || *p == CR || *p == LF) goto url_end;
        return fail(s, HPE_INVALID_URL, "Invalid char in url fragment start", p);

      url_end:
        SPAN_END(p, p, ORVEX__S_URL_DONE);
        GOTO(ORVEX__S_URL_DONE);

      case ORVEX__S_URL_DONE:
        NEED_BYTE();
        if (*p == SP) {
          p++;
          (void)orvex__on_url_complete(s, p, endp);
          GOTO(ORVEX__S_REQ_PROTO);
        }
        if (*p == CR) {
          p++;
          GOTO(ORVEX__S_URL_LF);
        }
        goto http09;

      case ORVEX__S_URL_LF:
        NEED_BYTE();
        if (*p != LF) return fail(s, HPE_INVALID_URL, "Expected CRLF", p);
      http09:
        p++;
        s->http_major = 0;
        s->http_minor = 9;
        (void)orvex__on_url_complete(s, p, endp);
        GOTO(ORVEX__S_HEADER_LINE_START);

      case ORVEX__S_REQ_PROTO:
        while (p < endp && *p == SP) p++;
        NEED_BYTE();
        /* The usual line ending, taken whole; anything else goes byte by
         * byte below with the same outcome. */
        if (endp - p >= 10 && s->method < HTTP_PRI && p[0] == 'H' && p[1] == 'T' &&
            p[2] == 'T' && p[3] == 'P' && p[4] == '/' && p[5] == '1' && p[6] == '.' &&
            (p[7] == '1' || p[7] == '0') && p[8] == CR && p[9] == LF) {
          s->http_major = 1;
          s->http_minor = (uint8_t)(p[7] - '0');
          p += 10;
          GOTO(ORVEX__S_HEADER_LINE_START);
        }
        s->index = 0;
        switch (*p) {
          case 'H':
            GOTO(ORVEX__S_REQ_HTTP);
          case 'I':
            GOTO(ORVEX__S_REQ_ICE);
          case 'R':
            GOTO(ORVEX__S_REQ_RTSP);
        }
        return fail(s, HPE_INVALID_CONSTANT, "Expected HTTP/", p);

      case ORVEX__S_REQ_HTTP:
        switch (match_literal(s, &p, endp, LITERAL("HTTP/"), 0)) {
          case LIT_MORE:
            goto suspend;
          case LIT_MISMATCH:
            return fail(s, HPE_INVALID_CONSTANT, "Expected HTTP/", p);
        }
        if (s->method > HTTP_PRI) {
          return fail(s, HPE_INVALID_CONSTANT, "Invalid method for HTTP/x.x request", p);
        }
        GOTO(ORVEX__S_VERSION_MAJOR);

      case ORVEX__S_REQ_ICE:
        switch (match_literal(s, &p, endp, LITERAL("ICE/"), 0)) {
          case LIT_MORE:
            goto suspend;
          case LIT_MISMATCH:
            return fail(s, HPE_INVALID_CONSTANT, "Expected HTTP/", p);
        }
        if (s->method != HTTP_SOURCE) {
          return fail(s, HPE_INVALID_CONSTANT, "Expected SOURCE method for ICE/x.x request", p);
        }
        GOTO(ORVEX__S_VERSION_MAJOR);

      case ORVEX__S_REQ_RTSP:
        switch (match_literal(s, &p, endp, LITERAL("RTSP/"), 0)) {
          case LIT_MORE:
            goto suspend;
          case LIT_MISMATCH:
            return fail(s, HPE_INVALID_CONSTANT, "Expected HTTP/", p);
        }
        if (s->method != HTTP_GET && s->method != HTTP_POST && s->method != HTTP_OPTIONS &&
            s->method < HTTP_DESCRIBE) {
          return fail(s, HPE_INVALID_CONSTANT, "Invalid method for RTSP/x.x request", p);
        }
        GOTO(ORVEX__S_VERSION_MAJOR);

      /* -- Version, shared by both start lines -- */
      case ORVEX__S_VERSION_MAJOR:
        NEED_BYTE();
        if (!IN(*p, '0', '9')) return fail(s, HPE_INVALID_VERSION, "Invalid major version", p);
        s->http_major = (uint8_t)(*p - '0');
        p++;
        GOTO(ORVEX__S_VERSION_DOT);

      case ORVEX__S_VERSION_DOT:
        NEED_BYTE();
        if (*p != '.') return fail(s, HPE_INVALID_VERSION, "Expected dot", p);
        p++;
        GOTO(ORVEX__S_VERSION_MINOR);

      case ORVEX__S_VERSION_MINOR:
        NEED_BYTE();
        if (!IN(*p, '0', '9')) return fail(s, HPE_INVALID_VERSION, "Invalid minor version", p);
        s->http_minor = (uint8_t)(*p - '0');
        p++;
        if (!(s->lenient_flags & ORVEX__LENIENT_ANY_VERSION) && !valid_version(s)) {
          return fail(s, HPE_INVALID_VERSION, "Invalid HTTP version", p);
        }
        if (s->type == HTTP_RESPONSE) GOTO(ORVEX__S_RES_SP);
        if (s->method == HTTP_PRI) {
          s->index = 0;
          GOTO(ORVEX__S_PRI_PREFACE);
        }
        GOTO(ORVEX__S_REQ_LINE_END);

      case ORVEX__S_REQ_LINE_END:
        NEED_BYTE();
        if (*p == LF) {
          p++;
          GOTO(ORVEX__S_HEADER_LINE_START);
        }
        if (*p != CR) return fail(s, HPE_INVALID_VERSION, "Expected CRLF after version", p);
        p++;
        GOTO(ORVEX__S_REQ_LINE_LF);

      case ORVEX__S_REQ_LINE_LF:
        NEED_BYTE();
        if (*p != LF) return fail(s, HPE_INVALID_VERSION, "Expected CRLF after version", p);
        p++;
        GOTO(ORVEX__S_HEADER_LINE_START);

      case ORVEX__S_PRI_PREFACE:
        switch (match_literal(s, &p, endp, LITERAL("\r\n\r\nSM\r\n\r\n"), 0)) {
          case LIT_MORE:
            goto suspend;
          case LIT_MISMATCH:
            return fail(s, HPE_INVALID_VERSION, "Expected HTTP/2 Connection Preface", p);
        }
        return fail(s, HPE_PAUSED_H2_UPGRADE, "Pause on PRI/Upgrade", p);

      /* -- Status line -- */
      case ORVEX__S_RES_SP:
        NEED_BYTE();
        if (*p != SP) return fail(s, HPE_INVALID_VERSION, "Expected space after version", p);
        p++;
        s->status_code = 0;
        GOTO(ORVEX__S_RES_STATUS);

      case ORVEX__S_RES_STATUS:
        NEED_BYTE();
        c = (unsigned char)*p;
        if (IN(c, '0', '9')) {
          p++;
          s->status_code = (uint16_t)(s->status_code * 10 + (c - '0'));
          if (s->status_code > 999) return fail(s, HPE_INVALID_STATUS, "Response overflow", p);
          GOTO(ORVEX__S_RES_STATUS);
        }
        if (c == SP) {
          p++;
          GOTO(ORVEX__S_RES_STATUS_START);
        }
        if (c == CR || c == LF) GOTO(ORVEX__S_RES_REASON_DONE);
        return fail(s, HPE_INVALID_STATUS, "Invalid response status", p);

      case ORVEX__S_RES_STATUS_START:
        NEED_BYTE();
        if (*p == CR || *p == LF) GOTO(ORVEX__S_RES_REASON_DONE);
        SPAN_START(orvex__on_status);
        GOTO(ORVEX__S_RES_REASON);

      case ORVEX__S_RES_REASON:
        while (p < endp && *p != CR && *p != LF) p++;
        NEED_BYTE();
        SPAN_END(p, p, ORVEX__S_RES_REASON_DONE);
        GOTO(ORVEX__S_RES_REASON_DONE);

      case ORVEX__S_RES_REASON_DONE:
        NEED_BYTE();
        if (*p == CR) {
          p++;
          GOTO(ORVEX__S_RES_LINE_LF);
        }
        p++;
        (void)orvex__on_status_complete(s, p, endp);
        GOTO(ORVEX__S_HEADER_LINE_START);

      case ORVEX__S_RES_LINE_LF:
        NEED_BYTE();
        /* The byte after the CR must be LF; only the lenient mode takes
         * any byte there. */
        if (*p != LF && !(s->lenient_flags & ORVEX_LENIENT_HEADERS)) {
          return fail(s, HPE_LF_EXPECTED, "Missing expected LF after response line", p);
        }
        p++;
        (void)orvex__on_status_complete(s, p, endp);
        GOTO(ORVEX__S_HEADER_LINE_START);

      /* -- Header names -- */
      case ORVEX__S_HEADER_LINE_START:
      header_line_start:
        NEED_BYTE();
        c = (unsigned char)*p;
        if (c == LF) {
          p++;
          GOTO(ORVEX__S_HEADERS_END);
        }
        if (c == CR) {
          p++;
          GOTO(ORVEX__S_HEADERS_END_LF);
        }
        SPAN_START(orvex__on_header_field);
        s->index = 0;
        switch (to_lower(c)) {
          case 'c':
            GOTO(ORVEX__S_HF_CONNECTION);
          case 'p':
            GOTO(ORVEX__S_HF_PROXY_CONNECTION);
          case 't':
            GOTO(ORVEX__S_HF_TRANSFER_ENCODING);
          case 'u':
            GOTO(ORVEX__S_HF_UPGRADE);
        }
        s->header_state = HS_GENERAL;
        state = ORVEX__S_HF_GENERAL;
        goto header_field_general;

      case ORVEX__S_HEADERS_END_LF:
        NEED_BYTE();
        if (*p != LF && !(s->lenient_flags & ORVEX_LENIENT_HEADERS)) {
          return fail(s, HPE_LF_EXPECTED, "Missing expected LF after headers", p);
        }
        p++;
        GOTO(ORVEX__S_HEADERS_END);

      case ORVEX__S_HF_CONNECTION:
      case ORVEX__S_HF_CONTENT_LENGTH:
      case ORVEX__S_HF_PROXY_CONNECTION:
      case ORVEX__S_HF_TRANSFER_ENCODING:
      case ORVEX__S_HF_UPGRADE: {
        int which = state - ORVEX__S_HF_CONNECTION;
        int mismatch = 0;
        while (s->index < special_headers[which].len) {
          if (p == endp) {
            state = ORVEX__S_HF_CONNECTION + which;
            goto suspend;
          }
          c = to_lower((unsigned char)*p);
          if (c != (unsigned char)special_headers[which].name[s->index]) {
            /* "connection" and "content-length" part at their fourth byte. */
            if (which == 0 && s->index == 3 && c == 't') {
              which = 1;
              continue;
            }
            mismatch = 1;
            break;
          }
          p++;
          s->index++;
        }
        s->index = 0;
        if (mismatch) {
          s->header_state = HS_GENERAL;
          GOTO(ORVEX__S_HF_GENERAL);
        }
        s->header_state = special_headers[which].header_state;
        GOTO(ORVEX__S_HF_AFTER_SPECIAL);
      }

      case ORVEX__S_HF_AFTER_SPECIAL:
        NEED_BYTE();
        if (*p == ':') goto header_field_end;
        if (*p == SP) {
          p++;
          if (s->lenient_flags & ORVEX_LENIENT_HEADERS) GOTO(ORVEX__S_HF_AFTER_SPECIAL);
          return deliver_and_fail(s, p, &resumed_span, HPE_INVALID_HEADER_TOKEN,
                                  "Invalid header field char", p);
        }
        s->header_state = HS_GENERAL;
        GOTO(ORVEX__S_HF_GENERAL);

      case ORVEX__S_HF_GENERAL:
      header_field_general:
        p = skip_token(p, endp);
        NEED_BYTE();
        if (*p != ':') return fail(s, HPE_INVALID_HEADER_TOKEN, "Invalid header token", p);
      header_field_end:
        SPAN_END(p, p + 1, ORVEX__S_HF_COMPLETE);
        p++;
        state = ORVEX__S_HF_COMPLETE;
        /* fall through */

      case ORVEX__S_HF_COMPLETE:
        (void)orvex__on_header_field_complete(s, p, endp);
        state = ORVEX__S_HV_START;
        /* fall through */

      /* -- Header values -- */
      case ORVEX__S_HV_START:
        while (p < endp && (*p == SP || *p == HTAB)) p++;
        NEED_BYTE();
        if (*p == LF) {
          p++;
          if (s->lenient_flags & ORVEX_LENIENT_HEADERS) GOTO(ORVEX__S_HV_EMPTY);
          return fail(s, HPE_INVALID_HEADER_TOKEN, "Invalid header value char", p);
        }
        if (*p == CR) {
          p++;
          GOTO(ORVEX__S_HV_EMPTY_LF);
        }
        SPAN_START(orvex__on_header_value);
        state = value_state(s);
        if (state == ORVEX__S_HV_GENERAL) goto header_value_general;
        continue;

      case ORVEX__S_HV_EMPTY_LF:
        NEED_BYTE();
        if (*p != LF && !(s->lenient_flags & ORVEX_LENIENT_HEADERS)) {
          return fail(s, HPE_LF_EXPECTED, "Missing expected LF after header value", p);
        }
        p++;
        GOTO(ORVEX__S_HV_EMPTY);

      case ORVEX__S_HV_EMPTY: {
        int err;
        NEED_BYTE();
        if (*p == SP || *p == HTAB) GOTO(ORVEX__S_HV_START);
        if (s->header_state == HS_CONTENT_LENGTH) {
          return fail(s, HPE_INVALID_CONTENT_LENGTH, "Empty Content-Length", p);
        }
        apply_header_state(s);
        err = orvex__on_header_value(s, p, p);
        if (err != 0) return stop(s, err, NULL, p, ORVEX__S_HV_COMPLETE);
        GOTO(ORVEX__S_HV_COMPLETE);
      }

      case ORVEX__S_HV_GENERAL:
      header_value_general:
        p = skip_value(p, endp);
        NEED_BYTE();
        goto value_end;

      case ORVEX__S_HV_CONN_TOKEN:
        while (p < endp && (*p == SP || *p == HTAB)) p++;
        NEED_BYTE();
        s->index = 0;
        switch (to_lower((unsigned char)*p)) {
          case 'c':
            GOTO(ORVEX__S_HV_CONN_CLOSE);
          case 'k':
            GOTO(ORVEX__S_HV_CONN_KEEP_ALIVE);
          case 'u':
            GOTO(ORVEX__S_HV_CONN_UPGRADE);
          case ',':
            p++;
            GOTO(ORVEX__S_HV_CONN_TOKEN);
        }
        GOTO(ORVEX__S_HV_CONN_OTHER);

      case ORVEX__S_HV_CONN_CLOSE:
      case ORVEX__S_HV_CONN_KEEP_ALIVE:
      case ORVEX__S_HV_CONN_UPGRADE: {
        int which = state - ORVEX__S_HV_CONN_CLOSE;
        int r = match_literal(s, &p, endp, connection_tokens[which].name,
                              connection_tokens[which].len, 1);
        if (r == LIT_MORE) goto suspend;
        if (r == LIT_MISMATCH) GOTO(ORVEX__S_HV_CONN_OTHER);
        s->header_state = connection_tokens[which].header_state;
        GOTO(ORVEX__S_HV_CONN_AFTER);
      }

      case ORVEX__S_HV_CONN_AFTER:
        while (p < endp && *p == SP) p++;
        NEED_BYTE();
        if (*p == ',') {
          apply_header_state(s);
          p++;
          GOTO(ORVEX__S_HV_CONN_TOKEN);
        }
        if (*p == CR || *p == LF) goto value_end;
        s->header_state = HS_GENERAL;
        GOTO(ORVEX__S_HV_GENERAL);

      case ORVEX__S_HV_CONN_OTHER:
        while (p < endp && HAS(*p, C_TOKEN_LIST)) p++;
        NEED_BYTE();
        if (*p == ',') {
          p++;
          GOTO(ORVEX__S_HV_CONN_TOKEN);
        }
        goto value_end;

      case ORVEX__S_HV_CL_FIRST:
        NEED_BYTE();
        if (s->flags & ORVEX_FLAG_CONTENT_LENGTH) {
          return fail(s, HPE_UNEXPECTED_CONTENT_LENGTH, "Duplicate Content-Length", p);
        }
        GOTO(ORVEX__S_HV_CL_DIGITS);

      case ORVEX__S_HV_CL_DIGITS:
        for (;;) {
          NEED_BYTE();
          c = (unsigned char)*p;
          if (!IN(c, '0', '9')) break;
          p++;
          if (s->content_length > (UINT64_MAX - (c - '0')) / 10) {
            return deliver_and_fail(s, p, &resumed_span, HPE_INVALID_CONTENT_LENGTH,
                                    "Content-Length overflow", p);
          }
          s->content_length = s->content_length * 10 + (c - '0');
        }
        if (c == CR || c == LF) {
          s->flags |= ORVEX_FLAG_CONTENT_LENGTH;
          goto value_end;
        }
        if (c == SP) {
          p++;
          GOTO(ORVEX__S_HV_CL_WS);
        }
        return deliver_and_fail(s, p, &resumed_span, HPE_INVALID_CONTENT_LENGTH,
                                "Invalid character in Content-Length", p);

      case ORVEX__S_HV_CL_WS:
        while (p < endp && *p == SP) p++;
        NEED_BYTE();
        if (*p == CR || *p == LF) {
          s->flags |= ORVEX_FLAG_CONTENT_LENGTH;
          goto value_end;
        }
        return deliver_and_fail(s, p, &resumed_span, HPE_INVALID_CONTENT_LENGTH,
                                "Invalid character in Content-Length", p);

      case ORVEX__S_HV_TE_FIRST:
        NEED_BYTE();
        /* A second Transfer-Encoding after chunked would let two hops
         * disagree on where a request ends. */
        if ((s->flags & ORVEX_FLAG_CHUNKED) && s->type == HTTP_REQUEST &&
            !(s->lenient_flags & ORVEX__LENIENT_TE)) {
          return deliver_and_fail(s, p, &resumed_span, HPE_INVALID_TRANSFER_ENCODING,
                                  "Invalid `Transfer-Encoding` header value", p + 1);
        }
        s->flags |= ORVEX_FLAG_TRANSFER_ENCODING;
        s->flags &= (uint16_t)~ORVEX_FLAG_CHUNKED;
        GOTO(ORVEX__S_HV_TE_TOKEN);

      case ORVEX__S_HV_TE_TOKEN:
        while (p < endp && (*p == SP || *p == HTAB)) p++;
        NEED_BYTE();
        s->index = 0;
        if (to_lower((unsigned char)*p) == 'c') GOTO(ORVEX__S_HV_TE_CHUNKED);
        if (*p == ',') {
          p++;
          GOTO(ORVEX__S_HV_TE_TOKEN);
        }
        GOTO(ORVEX__S_HV_TE_OTHER);

      case ORVEX__S_HV_TE_CHUNKED:
        switch (match_literal(s, &p, endp, LITERAL("chunked"), 1)) {
          case LIT_MORE:
            goto suspend;
          case LIT_MISMATCH:
            GOTO(ORVEX__S_HV_TE_OTHER);
        }
        GOTO(ORVEX__S_HV_TE_AFTER_CHUNKED);

      case ORVEX__S_HV_TE_AFTER_CHUNKED:
        while (p < endp && *p == SP) p++;
        NEED_BYTE();
        if (*p == CR || *p == LF) {
          s->header_state = HS_TRANSFER_ENCODING_CHUNKED;
          goto value_end;
        }
        if (*p == ',') {
          if (s->type == HTTP_REQUEST &&
              !(s->lenient_flags & ORVEX__LENIENT_TE)) {
            return deliver_and_fail(s, p, &resumed_span, HPE_INVALID_TRANSFER_ENCODING,
                                    "Invalid `Transfer-Encoding` header value", p + 1);
          }
          p++;
          GOTO(ORVEX__S_HV_TE_TOKEN);
        }
        GOTO(ORVEX__S_HV_TE_OTHER);

      case ORVEX__S_HV_TE_OTHER:
        while (p < endp && HAS(*p, C_TOKEN_LIST)) p++;
        NEED_BYTE();
        if (*p == ',') {
          p++;
          GOTO(ORVEX__S_HV_TE_TOKEN);
        }
        goto value_end;

      value_end:
        /* p is at the first byte outside the value being scanned. */
        if (*p == CR) {
          SPAN_END(p, p, ORVEX__S_HV_CR);
          p++;
          /* The common line end, CR LF and a new header name, in one step. */
          if (endp - p >= 2 && p[0] == LF && p[1] != SP && p[1] != HTAB) {
            p++;
            if (s->header_state > HS_UPGRADE) apply_header_state(s);
            (void)orvex__on_header_value_complete(s, p, endp);
            state = ORVEX__S_HEADER_LINE_START;
            goto header_line_start;
          }
          GOTO(ORVEX__S_HV_LF);
        }
        if (s->lenient_flags & ORVEX_LENIENT_HEADERS) GOTO(ORVEX__S_HV_LENIENT);
        return deliver_and_fail(s, p, &resumed_span, HPE_INVALID_HEADER_TOKEN,
                                "Invalid header value char", p);

      case ORVEX__S_HV_LENIENT:
        while (p < endp && *p != CR && *p != LF) p++;
        NEED_BYTE();
        if (*p == CR) {
          SPAN_END(p, p, ORVEX__S_HV_CR);
          p++;
          GOTO(ORVEX__S_HV_LF);
        }
        SPAN_END(p, p, ORVEX__S_HV_BARE_LF);
        p++;
        GOTO(ORVEX__S_HV_NEXT_LINE);

      case ORVEX__S_HV_BARE_LF:
      case ORVEX__S_HV_CR:
        NEED_BYTE();
        p++;
        GOTO(state == ORVEX__S_HV_CR ? ORVEX__S_HV_LF : ORVEX__S_HV_NEXT_LINE);

      case ORVEX__S_HV_LF:
        NEED_BYTE();
        if (*p != LF) {
          return fail(s, HPE_LF_EXPECTED, "Missing expected LF after header value", p);
        }
        p++;
        GOTO(ORVEX__S_HV_NEXT_LINE);

      case ORVEX__S_HV_NEXT_LINE:
        NEED_BYTE();
        if (*p == SP || *p == HTAB) {
          /* A continuation line: chunked was not the last token after all. */
          if (s->header_state == HS_TRANSFER_ENCODING_CHUNKED) s->header_state = HS_GENERAL;
          SPAN_START(orvex__on_header_value);
          GOTO(value_state(s));
        }
        apply_header_state(s);
        GOTO(ORVEX__S_HV_COMPLETE);

      case ORVEX__S_HV_COMPLETE:
        (void)orvex__on_header_value_complete(s, p, endp);
        GOTO(ORVEX__S_HEADER_LINE_START);

      /* -- End of the header section -- */
      case ORVEX__S_HEADERS_END: {
        int r;
        if (s->flags & ORVEX_FLAG_TRAILING) {
          NOTIFY(orvex__on_chunk_complete, "on_chunk_complete pause", HPE_CB_CHUNK_COMPLETE,
                 "`on_chunk_complete` callback error", ORVEX__S_MESSAGE_COMPLETE);
          GOTO(ORVEX__S_MESSAGE_COMPLETE);
        }
        /* Both framings at once is the classic smuggling vector. */
        if ((s->flags & ORVEX_FLAG_CONTENT_LENGTH) && (s->flags & ORVEX_FLAG_TRANSFER_ENCODING) &&
            !(s->lenient_flags & ORVEX_LENIENT_CHUNKED_LENGTH)) {
          return fail(s, HPE_UNEXPECTED_CONTENT_LENGTH,
                      "Content-Length can't be present with Transfer-Encoding", p);
        }
        (void)orvex__before_headers_complete(s, p, endp);
        r = orvex__on_headers_complete(s, p, endp);
        switch (r) {
          case 0:
            break;
          case 1:
            s->flags |= ORVEX_FLAG_SKIP_BODY;
            break;
          case 2:
            s->upgrade = 1;
            s->flags |= ORVEX_FLAG_SKIP_BODY;
            break;
          case HPE_PAUSED:
            return stop(s, HPE_PAUSED, "Paused by on_headers_complete", p, ORVEX__S_BODY_DECISION);
          default:
            return fail(s, HPE_CB_HEADERS_COMPLETE, "User callback error", p);
        }
        GOTO(ORVEX__S_BODY_DECISION);
      }

      case ORVEX__S_BODY_DECISION:
        switch (orvex__after_headers_complete(s, p, endp)) {
          case ORVEX__BODY_NONE:
          case ORVEX__BODY_UPGRADE:
            GOTO(ORVEX__S_MESSAGE_COMPLETE);
          case ORVEX__BODY_CHUNKED:
            s->content_length = 0;
            GOTO(ORVEX__S_CHUNK_SIZE_START);
          case ORVEX__BODY_COUNTED:
            GOTO(ORVEX__S_BODY_COUNTED);
          case ORVEX__BODY_UNTIL_EOF:
            s->finish = FINISH_AT_EOF;
            GOTO(ORVEX__S_BODY_EOF);
          default:
            return fail(s, HPE_INVALID_TRANSFER_ENCODING,
                        "Request has invalid `Transfer-Encoding`", p);
        }

      /* -- Bodies -- */
      case ORVEX__S_BODY_COUNTED:
      case ORVEX__S_CHUNK_DATA: {
        uint64_t avail;
        NEED_BYTE();
        if (s->span_pos == NULL) SPAN_START(orvex__on_body);
        avail = (uint64_t)(endp - p);
        if (avail < s->content_length) {
          s->content_length -= avail;
          p = endp;
          goto suspend;
        }
        p += s->content_length;
        s->content_length = 0;
        if (state == ORVEX__S_BODY_COUNTED) {
          SPAN_END(p, p, ORVEX__S_MESSAGE_COMPLETE);
          GOTO(ORVEX__S_MESSAGE_COMPLETE);
        }
        SPAN_END(p, p, ORVEX__S_CHUNK_DATA_CR);
        GOTO(ORVEX__S_CHUNK_DATA_CR);
      }

      case ORVEX__S_BODY_EOF:
        NEED_BYTE();
        if (s->span_pos == NULL) SPAN_START(orvex__on_body);
        p = endp;
        goto suspend;

      case ORVEX__S_CHUNK_SIZE_START: {
        int d;
        NEED_BYTE();
        d = hex_value((unsigned char)*p);
        if (d < 0) return fail(s, HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size", p);
        s->content_length = (uint64_t)d;
        p++;
        GOTO(ORVEX__S_CHUNK_SIZE);
      }

      case ORVEX__S_CHUNK_SIZE: {
        int d;
        for (;;) {
          NEED_BYTE();
          d = hex_value((unsigned char)*p);
          if (d < 0) break;
          p++;
          if (s->content_length >> 60) {
            return fail(s, HPE_INVALID_CHUNK_SIZE, "Chunk size overflow", p);
          }
          s->content_length = s->content_length * 16 + (uint64_t)d;
        }
        if (*p == CR) {
          p++;
          GOTO(ORVEX__S_CHUNK_SIZE_LF);
        }
        if (*p == SP || *p == ';') {
          p++;
          /* index counts the extension bytes, across calls. */
          s->index = 1;
          GOTO(ORVEX__S_CHUNK_EXT);
        }
        return fail(s, HPE_INVALID_CHUNK_SIZE, "Invalid character in chunk size", p);
      }

      case ORVEX__S_CHUNK_EXT: {
        const char* start = p;
        const char* limit = p + (ORVEX_MAX_CHUNK_EXTENSIONS - s->index);
        if (limit > endp) limit = endp;
        while (p < limit && HAS(*p, C_CHUNK_EXT)) p++;
        s->index += (int32_t)(p - start);
        NEED_BYTE();
        if (*p != CR) {
          if (s->index >= ORVEX_MAX_CHUNK_EXTENSIONS && HAS(*p, C_CHUNK_EXT)) {
            return fail(s, ORVEX__CHUNK_EXT_ERROR, "Chunk extensions overflow", p);
          }
          return fail(s, HPE_STRICT, "Invalid character in chunk parameters", p);
        }
        s->index = 0;
        p++;
        GOTO(ORVEX__S_CHUNK_SIZE_LF);
      }

      case ORVEX__S_CHUNK_SIZE_LF:
        NEED_BYTE();
        /* Chunk framing is never lenient: a bare CR here is a smuggling
         * vector between hops that read it differently. */
        if (*p != LF) return fail(s, HPE_LF_EXPECTED, "Missing expected LF after chunk size", p);
        p++;
        GOTO(ORVEX__S_CHUNK_HEADER);

      case ORVEX__S_CHUNK_HEADER:
        NOTIFY(orvex__on_chunk_header, "on_chunk_header pause", HPE_CB_CHUNK_HEADER,
               "`on_chunk_header` callback error", ORVEX__S_CHUNK_SIZE_CHECK);
        GOTO(ORVEX__S_CHUNK_SIZE_CHECK);

      case ORVEX__S_CHUNK_SIZE_CHECK:
        if (s->content_length == 0) {
          s->flags |= ORVEX_FLAG_TRAILING;
          GOTO(ORVEX__S_HEADER_LINE_START);
        }
        GOTO(ORVEX__S_CHUNK_DATA);

      case ORVEX__S_CHUNK_DATA_CR:
        NEED_BYTE();
        if (*p != CR) return fail(s, ORVEX__CHUNK_CR_ERROR, "Missing expected CR after chunk data", p);
        p++;
        GOTO(ORVEX__S_CHUNK_DATA_LF);

      case ORVEX__S_CHUNK_DATA_LF:
        NEED_BYTE();
        if (*p != LF) return fail(s, HPE_LF_EXPECTED, "Missing expected LF after chunk data", p);
        p++;
        GOTO(ORVEX__S_CHUNK_COMPLETE);

      case ORVEX__S_CHUNK_COMPLETE:
        s->content_length = 0;
        NOTIFY(orvex__on_chunk_complete, "on_chunk_complete pause", HPE_CB_CHUNK_COMPLETE,
               "`on_chunk_complete` callback error", ORVEX__S_CHUNK_SIZE_START);
        GOTO(ORVEX__S_CHUNK_SIZE_START);

      /* -- End of a message -- */
      case ORVEX__S_MESSAGE_COMPLETE:
        NOTIFY(orvex__on_message_complete, "on_message_complete pause", HPE_CB_MESSAGE_COMPLETE,
               "`on_message_complete` callback error", ORVEX__S_AFTER_COMPLETE);
        GOTO(ORVEX__S_AFTER_COMPLETE);

      case ORVEX__S_AFTER_COMPLETE:
        if (s->upgrade) {
          return stop(s, HPE_PAUSED_UPGRADE, "Pause on CONNECT/Upgrade", p, ORVEX__S_MESSAGE_END);
        }
        GOTO(ORVEX__S_MESSAGE_END);

      case ORVEX__S_MESSAGE_END:
        if (orvex__after_message_complete(s, p, endp) ||
            (s->lenient_flags & ORVEX_LENIENT_KEEP_ALIVE)) {
          GOTO(ORVEX__S_START);
        }
        GOTO(ORVEX__S_CLOSED);

      case ORVEX__S_CLOSED:
        /* Nothing more may follow on this connection: ignore it. */
        p = endp;
        goto suspend;

      default:
        /* The dead state is never run (the error is sticky), and no other
         * id can come from input. */
        abort();
    }
  }

suspend:
  s->current = state;
  if (s->span_pos != NULL) {
    int err = s->span_cb(s, s->span_pos, endp);
    if (err != 0) {
      s->error = err;
      s->error_pos = endp;
      return err;
    }
  }
  return 0;
}
