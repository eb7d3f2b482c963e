/* The library around the state machine: the record's life cycle, the
 * callback dispatchers and the decisions the machine takes at fixed points. */
#include <string.h>

#include "orvex_internal.h"

void orvex_settings_init(orvex_settings_t* settings) {
  memset(settings, 0, sizeof(*settings));
}

void orvex_init(orvex_t* parser, orvex_type_t type, const orvex_settings_t* settings) {
  memset(parser, 0, sizeof(*parser));
  parser->current = ORVEX__STATE_INITIAL;
  parser->type = (uint8_t)type;
  parser->settings = settings;
}

void orvex_reset(orvex_t* parser) {
  orvex_type_t type = (orvex_type_t)parser->type;
  const orvex_settings_t* settings = parser->settings;
  void* data = parser->data;
  uint8_t lenient_flags = parser->lenient_flags;

  orvex_init(parser, type, settings);
  parser->data = data;
  parser->lenient_flags = lenient_flags;
}

orvex_errno_t orvex_execute(orvex_t* parser, const char* data, size_t len) {
  return (orvex_errno_t)orvex__internal_execute(parser, data, data + len);
}

orvex_errno_t orvex_finish(orvex_t* parser) {
  int err;
  if (parser->error != 0) return HPE_OK;
  switch (parser->finish) {
    case FINISH_NONE:
      return HPE_OK;
    case FINISH_AT_EOF:
      err = orvex__on_message_complete(parser, NULL, NULL);
      return err != 0 ? (orvex_errno_t)err : HPE_OK;
    case FINISH_IN_MESSAGE:
      parser->reason = "Invalid EOF state";
      return HPE_INVALID_EOF_STATE;
    default:
      abort();
  }
}

void orvex_pause(orvex_t* parser) {
  if (parser->error != HPE_OK) return;
  parser->error = HPE_PAUSED;
  parser->reason = "Paused";
}

void orvex_resume(orvex_t* parser) {
  if (parser->error != HPE_PAUSED) return;
  parser->error = HPE_OK;
}

void orvex_resume_after_upgrade(orvex_t* parser) {
  if (parser->error != HPE_PAUSED_UPGRADE) return;
  parser->error = HPE_OK;
}

orvex_errno_t orvex_get_errno(const orvex_t* parser) {
  return (orvex_errno_t)parser->error;
}

const char* orvex_get_error_reason(const orvex_t* parser) {
  return parser->reason;
}

void orvex_set_error_reason(orvex_t* parser, const char* reason) {
  parser->reason = reason;
}

const char* orvex_get_error_pos(const orvex_t* parser) {
  return parser->error_pos;
}

const char* orvex_errno_name(orvex_errno_t err) {
  static const char* const names[ORVEX_ERRNO_COUNT] = {
#define ORVEX_ERRNO_NAME(num, name) "HPE_" #name,
      ORVEX_ERRNO_MAP(ORVEX_ERRNO_NAME)
#undef ORVEX_ERRNO_NAME
  };
  return names[err];
}

const char* orvex_method_name(orvex_method_t method) {
  return orvex__method_names[method];
}

static void set_lenient(orvex_t* parser, int enabled, uint8_t bit) {
  if (enabled) {
    parser->lenient_flags |= bit;
  } else {
    parser->lenient_flags &= (uint8_t)~bit;
  }
}

void orvex_set_lenient_headers(orvex_t* parser, int enabled) {
  set_lenient(parser, enabled, ORVEX_LENIENT_HEADERS);
}

void orvex_set_lenient_chunked_length(orvex_t* parser, int enabled) {
  set_lenient(parser, enabled, ORVEX_LENIENT_CHUNKED_LENGTH);
}

void orvex_set_lenient_keep_alive(orvex_t* parser, int enabled) {
  set_lenient(parser, enabled, ORVEX_LENIENT_KEEP_ALIVE);
}

#ifndef ORVEX_LEGACY
void orvex_set_lenient_transfer_encoding(orvex_t* parser, int enabled) {
  set_lenient(parser, enabled, ORVEX_LENIENT_TRANSFER_ENCODING);
}
#endif

int orvex_message_needs_eof(const orvex_t* parser) {
  if (parser->type == HTTP_REQUEST) return 0;
  if ((parser->status_code >= 100 && parser->status_code < 200) ||
      parser->status_code == 204 || parser->status_code == 304) {
    return 0;
  }
  if (parser->flags & ORVEX_FLAG_SKIP_BODY) return 0;
  if ((parser->flags & ORVEX_FLAG_TRANSFER_ENCODING) &&
      !(parser->flags & ORVEX_FLAG_CHUNKED)) {
    return 1;
  }
  if (parser->flags & (ORVEX_FLAG_CHUNKED | ORVEX_FLAG_CONTENT_LENGTH)) return 0;
  return 1;
}

int orvex_should_keep_alive(const orvex_t* parser) {
  if (parser->http_major > 0 && parser->http_minor > 0) {
    if (parser->flags & ORVEX_FLAG_CLOSE) return 0;
  } else if (!(parser->flags & ORVEX_FLAG_KEEP_ALIVE)) {
    return 0;
  }
  return !orvex_message_needs_eof(parser);
}

int orvex__before_headers_complete(orvex_t* parser, const char* p, const char* endp) {
  if ((parser->flags & ORVEX_FLAG_UPGRADE) &&
      (parser->flags & ORVEX_FLAG_CONNECTION_UPGRADE)) {
    parser->upgrade = parser->type == HTTP_REQUEST || parser->status_code == 101;
  } else {
    parser->upgrade = parser->method == HTTP_CONNECT;
  }
  return 0;
}

int orvex__after_headers_complete(orvex_t* parser, const char* p, const char* endp) {
  int has_body = (parser->flags & ORVEX_FLAG_CHUNKED) || parser->content_length != 0;

  if (parser->upgrade &&
      (parser->method == HTTP_CONNECT || (parser->flags & ORVEX_FLAG_SKIP_BODY) ||
       !has_body)) {
    return ORVEX__BODY_UPGRADE;
  }
  if (!parser->upgrade && (parser->flags & ORVEX_FLAG_SKIP_BODY)) {
    return ORVEX__BODY_NONE;
  }
  if (parser->flags & ORVEX_FLAG_CHUNKED) return ORVEX__BODY_CHUNKED;
  if (parser->flags & ORVEX_FLAG_TRANSFER_ENCODING) {
    if (parser->type == HTTP_REQUEST &&
        !(parser->lenient_flags &
          (ORVEX_LENIENT_CHUNKED_LENGTH | ORVEX__LENIENT_TE))) {
      return ORVEX__BODY_INVALID_TE;
    }
    return ORVEX__BODY_UNTIL_EOF;
  }
  if (parser->flags & ORVEX_FLAG_CONTENT_LENGTH) {
    return parser->content_length != 0 ? ORVEX__BODY_COUNTED : ORVEX__BODY_NONE;
  }
  return orvex_message_needs_eof(parser) ? ORVEX__BODY_UNTIL_EOF : ORVEX__BODY_NONE;
}

int orvex__after_message_complete(orvex_t* parser, const char* p, const char* endp) {
  int keep_alive = orvex_should_keep_alive(parser);
  parser->finish = FINISH_NONE;
  parser->flags = 0;
  return keep_alive;
}
