/* orvex: the HTTP/1 message parser of vorn.
 *
 * A caller embeds one orvex_t per connection, points it at a table of
 * callbacks and feeds it the connection's bytes in pieces of any size. The
 * library allocates nothing, blocks on nothing and has no mutable globals.
 */
#ifndef ORVEX_H_
#define ORVEX_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct orvex__internal_s orvex__internal_t;
typedef orvex__internal_t orvex_t;
typedef struct orvex_settings_s orvex_settings_t;

typedef int (*orvex_data_cb)(orvex_t* parser, const char* at, size_t length);
typedef int (*orvex_cb)(orvex_t* parser);
/* The machine's own view of a data callback: the span is [start, end). */
typedef int (*orvex__span_cb)(orvex_t* parser, const char* start, const char* end);

struct orvex__internal_s {
  int32_t index;
  const char* span_pos;
  orvex__span_cb span_cb;
  int32_t error;
  const char* reason;
  const char* error_pos;
  void* data;
  int32_t current;
  uint64_t content_length;
  uint8_t type;
  uint8_t method;
  uint8_t http_major;
  uint8_t http_minor;
  uint8_t header_state;
  uint8_t lenient_flags;
  uint8_t upgrade;
  uint8_t finish;
  uint16_t flags;
  uint16_t status_code;
  const orvex_settings_t* settings;
};

/* A null pointer behaves as a callback returning 0. */
struct orvex_settings_s {
  orvex_cb on_message_begin;
  orvex_data_cb on_url;
  orvex_data_cb on_status;
  orvex_data_cb on_header_field;
  orvex_data_cb on_header_value;
  orvex_cb on_headers_complete;
  orvex_data_cb on_body;
  orvex_cb on_message_complete;
  orvex_cb on_chunk_header;
  orvex_cb on_chunk_complete;
  orvex_cb on_url_complete;
  orvex_cb on_status_complete;
  orvex_cb on_header_field_complete;
  orvex_cb on_header_value_complete;
};

typedef enum {
  HTTP_ANY = 0,
  HTTP_REQUEST = 1,
  HTTP_RESPONSE = 2
} orvex_type_t;

typedef enum {
  FINISH_NONE = 0,
  FINISH_AT_EOF = 1,
  FINISH_IN_MESSAGE = 2
} orvex_finish_t;

#define ORVEX_ERRNO_MAP(XX)                                                   \
  XX(0, OK)                                                                   \
  XX(1, INTERNAL)                                                             \
  XX(2, STRICT)                                                               \
  XX(3, LF_EXPECTED)                                                          \
  XX(4, UNEXPECTED_CONTENT_LENGTH)                                            \
  XX(5, CLOSED_CONNECTION)                                                    \
  XX(6, INVALID_METHOD)                                                       \
  XX(7, INVALID_URL)                                                          \
  XX(8, INVALID_CONSTANT)                                                     \
  XX(9, INVALID_VERSION)                                                      \
  XX(10, INVALID_HEADER_TOKEN)                                                \
  XX(11, INVALID_CONTENT_LENGTH)                                              \
  XX(12, INVALID_CHUNK_SIZE)                                                  \
  XX(13, INVALID_STATUS)                                                      \
  XX(14, INVALID_EOF_STATE)                                                   \
  XX(15, INVALID_TRANSFER_ENCODING)                                           \
  XX(16, CB_MESSAGE_BEGIN)                                                    \
  XX(17, CB_HEADERS_COMPLETE)                                                 \
  XX(18, CB_MESSAGE_COMPLETE)                                                 \
  XX(19, CB_CHUNK_HEADER)                                                     \
  XX(20, CB_CHUNK_COMPLETE)                                                   \
  XX(21, PAUSED)                                                              \
  XX(22, PAUSED_UPGRADE)                                                      \
  XX(23, PAUSED_H2_UPGRADE)                                                   \
  XX(24, USER)                                                                \
  ORVEX_ERRNO_MAP_LATEST(XX)

/* ORVEX_LEGACY builds the library's earlier interface, the one the fetch
 * library's WebAssembly parser mirrors: error codes 0 to 24 and the leniency
 * bits 0x1, 0x2 and 0x4 only. */
#ifdef ORVEX_LEGACY
#define ORVEX_ERRNO_MAP_LATEST(XX)
#else
#define ORVEX_ERRNO_MAP_LATEST(XX)                                            \
  XX(25, CR_EXPECTED)                                                         \
  XX(26, CHUNK_EXTENSIONS_OVERFLOW)
#endif

/* The most bytes of chunk extensions (from the first SP or ";" after the
 * chunk size up to the CR) that one chunk-size line may carry: a peer could
 * otherwise keep a connection busy reading one line for ever. */
#define ORVEX_MAX_CHUNK_EXTENSIONS 16384

typedef enum {
#define ORVEX_ERRNO_ENUM(num, name) HPE_##name = num,
  ORVEX_ERRNO_MAP(ORVEX_ERRNO_ENUM)
#undef ORVEX_ERRNO_ENUM
} orvex_errno_t;

/* 0 to 33 HTTP, 34 the HTTP/2 preface, 35 to 45 RTSP. */
#define ORVEX_METHOD_MAP(XX)                                                  \
  XX(0, DELETE, DELETE)                                                       \
  XX(1, GET, GET)                                                             \
  XX(2, HEAD, HEAD)                                                           \
  XX(3, POST, POST)                                                           \
  XX(4, PUT, PUT)                                                             \
  XX(5, CONNECT, CONNECT)                                                     \
  XX(6, OPTIONS, OPTIONS)                                                     \
  XX(7, TRACE, TRACE)                                                         \
  XX(8, COPY, COPY)                                                           \
  XX(9, LOCK, LOCK)                                                           \
  XX(10, MKCOL, MKCOL)                                                        \
  XX(11, MOVE, MOVE)                                                          \
  XX(12, PROPFIND, PROPFIND)                                                  \
  XX(13, PROPPATCH, PROPPATCH)                                                \
  XX(14, SEARCH, SEARCH)                                                      \
  XX(15, UNLOCK, UNLOCK)                                                      \
  XX(16, BIND, BIND)                                                          \
  XX(17, REBIND, REBIND)                                                      \
  XX(18, UNBIND, UNBIND)                                                      \
  XX(19, ACL, ACL)                                                            \
  XX(20, REPORT, REPORT)                                                      \
  XX(21, MKACTIVITY, MKACTIVITY)                                              \
  XX(22, CHECKOUT, CHECKOUT)                                                  \
  XX(23, MERGE, MERGE)                                                        \
  XX(24, MSEARCH, M-SEARCH)                                                   \
  XX(25, NOTIFY, NOTIFY)                                                      \
  XX(26, SUBSCRIBE, SUBSCRIBE)                                                \
  XX(27, UNSUBSCRIBE, UNSUBSCRIBE)                                            \
  XX(28, PATCH, PATCH)                                                        \
  XX(29, PURGE, PURGE)                                                        \
  XX(30, MKCALENDAR, MKCALENDAR)                                              \
  XX(31, LINK, LINK)                                                          \
  XX(32, UNLINK, UNLINK)                                                      \
  XX(33, SOURCE, SOURCE)                                                      \
  XX(34, PRI, PRI)                                                            \
  XX(35, DESCRIBE, DESCRIBE)                                                  \
  XX(36, ANNOUNCE, ANNOUNCE)                                                  \
  XX(37, SETUP, SETUP)                                                        \
  XX(38, PLAY, PLAY)                                                          \
  XX(39, PAUSE, PAUSE)                                                        \
  XX(40, TEARDOWN, TEARDOWN)                                                  \
  XX(41, GET_PARAMETER, GET_PARAMETER)                                        \
  XX(42, SET_PARAMETER, SET_PARAMETER)                                        \
  XX(43, REDIRECT, REDIRECT)                                                  \
  XX(44, RECORD, RECORD)                                                      \
  XX(45, FLUSH, FLUSH)

typedef enum {
#define ORVEX_METHOD_ENUM(num, name, string) HTTP_##name = num,
  ORVEX_METHOD_MAP(ORVEX_METHOD_ENUM)
#undef ORVEX_METHOD_ENUM
} orvex_method_t;

#define ORVEX_METHOD_COUNT 46
#ifdef ORVEX_LEGACY
#define ORVEX_ERRNO_COUNT 25
#else
#define ORVEX_ERRNO_COUNT 27
#endif

typedef enum {
  ORVEX_FLAG_KEEP_ALIVE = 0x1,
  ORVEX_FLAG_CLOSE = 0x2,
  ORVEX_FLAG_CONNECTION_UPGRADE = 0x4,
  ORVEX_FLAG_CHUNKED = 0x8,
  ORVEX_FLAG_UPGRADE = 0x10,
  ORVEX_FLAG_CONTENT_LENGTH = 0x20,
  ORVEX_FLAG_SKIP_BODY = 0x40,
  ORVEX_FLAG_TRAILING = 0x80,
  ORVEX_FLAG_TRANSFER_ENCODING = 0x200
} orvex_flags_t;

typedef enum {
  ORVEX_LENIENT_HEADERS = 0x1,
  ORVEX_LENIENT_CHUNKED_LENGTH = 0x2,
  ORVEX_LENIENT_KEEP_ALIVE = 0x4,
#ifndef ORVEX_LEGACY
  ORVEX_LENIENT_TRANSFER_ENCODING = 0x8,
  ORVEX_LENIENT_VERSION = 0x10
#endif
} orvex_lenient_flags_t;

void orvex_settings_init(orvex_settings_t* settings);
void orvex_init(orvex_t* parser, orvex_type_t type, const orvex_settings_t* settings);
void orvex_reset(orvex_t* parser);

/* Returns 0 when every byte was consumed, else the error code; the bytes
 * before orvex_get_error_pos() were consumed. */
orvex_errno_t orvex_execute(orvex_t* parser, const char* data, size_t len);
orvex_errno_t orvex_finish(orvex_t* parser);

void orvex_pause(orvex_t* parser);
void orvex_resume(orvex_t* parser);
void orvex_resume_after_upgrade(orvex_t* parser);

orvex_errno_t orvex_get_errno(const orvex_t* parser);
const char* orvex_get_error_reason(const orvex_t* parser);
void orvex_set_error_reason(orvex_t* parser, const char* reason);
const char* orvex_get_error_pos(const orvex_t* parser);

const char* orvex_errno_name(orvex_errno_t err);
const char* orvex_method_name(orvex_method_t method);

void orvex_set_lenient_headers(orvex_t* parser, int enabled);
void orvex_set_lenient_chunked_length(orvex_t* parser, int enabled);
void orvex_set_lenient_keep_alive(orvex_t* parser, int enabled);
#ifndef ORVEX_LEGACY
void orvex_set_lenient_transfer_encoding(orvex_t* parser, int enabled);
#endif

int orvex_message_needs_eof(const orvex_t* parser);
int orvex_should_keep_alive(const orvex_t* parser);

/* Called by the machine at fixed points; exported, not meant for callers. */
int orvex__internal_execute(orvex_t* parser, const char* start, const char* end);
int orvex__before_headers_complete(orvex_t* parser, const char* p, const char* endp);
int orvex__after_headers_complete(orvex_t* parser, const char* p, const char* endp);
int orvex__after_message_complete(orvex_t* parser, const char* p, const char* endp);

int orvex__on_message_begin(orvex_t* parser, const char* p, const char* endp);
int orvex__on_url(orvex_t* parser, const char* p, const char* endp);
int orvex__on_url_complete(orvex_t* parser, const char* p, const char* endp);
int orvex__on_status(orvex_t* parser, const char* p, const char* endp);
int orvex__on_status_complete(orvex_t* parser, const char* p, const char* endp);
int orvex__on_header_field(orvex_t* parser, const char* p, const char* endp);
int orvex__on_header_field_complete(orvex_t* parser, const char* p, const char* endp);
int orvex__on_header_value(orvex_t* parser, const char* p, const char* endp);
int orvex__on_header_value_complete(orvex_t* parser, const char* p, const char* endp);
int orvex__on_headers_complete(orvex_t* parser, const char* p, const char* endp);
int orvex__on_body(orvex_t* parser, const char* p, const char* endp);
int orvex__on_message_complete(orvex_t* parser, const char* p, const char* endp);
int orvex__on_chunk_header(orvex_t* parser, const char* p, const char* endp);
int orvex__on_chunk_complete(orvex_t* parser, const char* p, const char* endp);

#ifdef __cplusplus
}
#endif

#endif /* ORVEX_H_ */
