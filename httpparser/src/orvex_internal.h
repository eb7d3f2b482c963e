/* Private to the library: the state ids, the header states and the body
 * decisions shared by the machine and the functions it calls. */
#ifndef ORVEX_INTERNAL_H_
#define ORVEX_INTERNAL_H_

#include <stdlib.h>

#include "orvex.h"

/* The earlier interface has no transfer-encoding or version leniency, and
 * reports a chunk not ended by CR LF with its strict-mode code. */
#ifdef ORVEX_LEGACY
#define ORVEX__LENIENT_TE 0
#define ORVEX__LENIENT_ANY_VERSION 0
#define ORVEX__CHUNK_CR_ERROR HPE_STRICT
#define ORVEX__CHUNK_EXT_ERROR HPE_STRICT
#else
#define ORVEX__LENIENT_TE ORVEX_LENIENT_TRANSFER_ENCODING
#define ORVEX__LENIENT_ANY_VERSION ORVEX_LENIENT_VERSION
#define ORVEX__CHUNK_CR_ERROR HPE_CR_EXPECTED
#define ORVEX__CHUNK_EXT_ERROR HPE_CHUNK_EXTENSIONS_OVERFLOW
#endif

/* The state ids stored in orvex_t.current. */
#define ORVEX__STATE_MAP(XX)                                                  \
  XX(DEAD)                                                                    \
  XX(START)                                                                   \
  XX(MESSAGE_TYPE)                                                            \
  XX(ANY_H)                                                                   \
  XX(ANY_HEAD)                                                                \
  XX(ANY_HTTP)                                                                \
  XX(RES_HTTP)                                                                \
  XX(METHOD)                                                                  \
  XX(AFTER_METHOD)                                                            \
  XX(URL_START)                                                               \
  XX(URL_SCHEMA)                                                              \
  XX(URL_SLASH1)                                                              \
  XX(URL_SLASH2)                                                              \
  XX(URL_SERVER)                                                              \
  XX(URL_SERVER_AT)                                                           \
  XX(URL_PATH)                                                                \
  XX(URL_QUERY)                                                               \
  XX(URL_FRAGMENT)                                                            \
  XX(URL_DONE)                                                                \
  XX(URL_LF)                                                                  \
  XX(REQ_PROTO)                                                               \
  XX(REQ_HTTP)                                                                \
  XX(REQ_ICE)                                                                 \
  XX(REQ_RTSP)                                                                \
  XX(VERSION_MAJOR)                                                           \
  XX(VERSION_DOT)                                                             \
  XX(VERSION_MINOR)                                                           \
  XX(REQ_LINE_END)                                                            \
  XX(REQ_LINE_LF)                                                             \
  XX(PRI_PREFACE)                                                             \
  XX(RES_SP)                                                                  \
  XX(RES_STATUS)                                                              \
  XX(RES_STATUS_START)                                                        \
  XX(RES_REASON)                                                              \
  XX(RES_REASON_DONE)                                                         \
  XX(RES_LINE_LF)                                                             \
  XX(HEADER_LINE_START)                                                       \
  XX(HEADERS_END_LF)                                                          \
  XX(HF_CONNECTION)                                                           \
  XX(HF_CONTENT_LENGTH)                                                       \
  XX(HF_PROXY_CONNECTION)                                                     \
  XX(HF_TRANSFER_ENCODING)                                                    \
  XX(HF_UPGRADE)                                                              \
  XX(HF_AFTER_SPECIAL)                                                        \
  XX(HF_GENERAL)                                                              \
  XX(HF_COMPLETE)                                                             \
  XX(HV_START)                                                                \
  XX(HV_EMPTY_LF)                                                             \
  XX(HV_EMPTY)                                                                \
  XX(HV_GENERAL)                                                              \
  XX(HV_CONN_TOKEN)                                                           \
  XX(HV_CONN_CLOSE)                                                           \
  XX(HV_CONN_KEEP_ALIVE)                                                      \
  XX(HV_CONN_UPGRADE)                                                         \
  XX(HV_CONN_AFTER)                                                           \
  XX(HV_CONN_OTHER)                                                           \
  XX(HV_CL_FIRST)                                                             \
  XX(HV_CL_DIGITS)                                                            \
  XX(HV_CL_WS)                                                                \
  XX(HV_TE_FIRST)                                                             \
  XX(HV_TE_TOKEN)                                                             \
  XX(HV_TE_CHUNKED)                                                           \
  XX(HV_TE_AFTER_CHUNKED)                                                     \
  XX(HV_TE_OTHER)                                                             \
  XX(HV_LENIENT)                                                              \
  XX(HV_BARE_LF)                                                              \
  XX(HV_CR)                                                                   \
  XX(HV_LF)                                                                   \
  XX(HV_NEXT_LINE)                                                            \
  XX(HV_COMPLETE)                                                             \
  XX(HEADERS_END)                                                             \
  XX(BODY_DECISION)                                                           \
  XX(BODY_COUNTED)                                                            \
  XX(BODY_EOF)                                                                \
  XX(CHUNK_SIZE_START)                                                        \
  XX(CHUNK_SIZE)                                                              \
  XX(CHUNK_EXT)                                                               \
  XX(CHUNK_SIZE_LF)                                                           \
  XX(CHUNK_HEADER)                                                            \
  XX(CHUNK_SIZE_CHECK)                                                        \
  XX(CHUNK_DATA)                                                              \
  XX(CHUNK_DATA_CR)                                                           \
  XX(CHUNK_DATA_LF)                                                           \
  XX(CHUNK_COMPLETE)                                                          \
  XX(MESSAGE_COMPLETE)                                                        \
  XX(AFTER_COMPLETE)                                                          \
  XX(MESSAGE_END)                                                             \
  XX(CLOSED)

enum orvex__state {
#define ORVEX__STATE_ENUM(name) ORVEX__S_##name,
  ORVEX__STATE_MAP(ORVEX__STATE_ENUM)
#undef ORVEX__STATE_ENUM
  ORVEX__STATE_COUNT
};

#define ORVEX__STATE_INITIAL ORVEX__S_START

/* orvex_t.header_state */
enum orvex__header_state {
  HS_GENERAL = 0,
  HS_CONNECTION = 1,
  HS_CONTENT_LENGTH = 2,
  HS_TRANSFER_ENCODING = 3,
  HS_UPGRADE = 4,
  HS_CONNECTION_KEEP_ALIVE = 5,
  HS_CONNECTION_CLOSE = 6,
  HS_CONNECTION_UPGRADE = 7,
  HS_TRANSFER_ENCODING_CHUNKED = 8
};

/* Results of orvex__after_headers_complete. */
enum orvex__body_kind {
  ORVEX__BODY_NONE = 0,
  ORVEX__BODY_UPGRADE = 1,
  ORVEX__BODY_CHUNKED = 2,
  ORVEX__BODY_COUNTED = 3,
  ORVEX__BODY_UNTIL_EOF = 4,
  ORVEX__BODY_INVALID_TE = 5
};

extern const char* const orvex__method_names[ORVEX_METHOD_COUNT];

#endif /* ORVEX_INTERNAL_H_ */
