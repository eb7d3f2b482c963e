// The callbacks of a recorded orvex parse, one per traced event. The tests
// and the fuzz target each define these handlers in their own file.
#ifndef HTTPPARSER_FUZZ_TRACE_H_
#define HTTPPARSER_FUZZ_TRACE_H_

#include <cstddef>

#include "orvex.h"

namespace {

int OnMessageBegin(orvex_t* p);
int OnUrl(orvex_t* p, const char* at, size_t n);
int OnStatus(orvex_t* p, const char* at, size_t n);
int OnHeaderField(orvex_t* p, const char* at, size_t n);
int OnHeaderValue(orvex_t* p, const char* at, size_t n);
int OnHeadersComplete(orvex_t* p);
int OnBody(orvex_t* p, const char* at, size_t n);
int OnMessageComplete(orvex_t* p);
int OnChunkHeader(orvex_t* p);
int OnChunkComplete(orvex_t* p);
int OnUrlComplete(orvex_t* p);
int OnStatusComplete(orvex_t* p);
int OnHeaderFieldComplete(orvex_t* p);
int OnHeaderValueComplete(orvex_t* p);

// Resets `s` and routes every callback to the handler of its event.
void SetTraceCallbacks(orvex_settings_t* s) {
  orvex_settings_init(s);
  s->on_message_begin = OnMessageBegin;
  s->on_url = OnUrl;
  s->on_status = OnStatus;
  s->on_header_field = OnHeaderField;
  s->on_header_value = OnHeaderValue;
  s->on_headers_complete = OnHeadersComplete;
  s->on_body = OnBody;
  s->on_message_complete = OnMessageComplete;
  s->on_chunk_header = OnChunkHeader;
  s->on_chunk_complete = OnChunkComplete;
  s->on_url_complete = OnUrlComplete;
  s->on_status_complete = OnStatusComplete;
  s->on_header_field_complete = OnHeaderFieldComplete;
  s->on_header_value_complete = OnHeaderValueComplete;
}

}  // namespace

#endif  // HTTPPARSER_FUZZ_TRACE_H_
