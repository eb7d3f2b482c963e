// Messages of the orvex tests, shared with the fuzzer's seed corpus writer.
// Each trace is what one whole-buffer parse reports, callback by callback:
//   mb         on_message_begin          url(..) url.   on_url, on_url_complete
//   st(..) st. on_status, complete       hf(..) hf.     header field, complete
//   hv(..) hv. header value, complete    hc(m v ka up)  on_headers_complete with
//   body(..)   on_body                   method or status, version, keep-alive, upgrade
//   ch(n)      on_chunk_header (size)    cc             on_chunk_complete
//   mc         on_message_complete       upgrade@n      HPE_PAUSED_UPGRADE at offset n
//   finish=..  a failing orvex_finish    error(..)      a parse error
// CR and LF show as \r and \n.
#ifndef TEST_NATIVE_HTTPPARSER_CASES_H_
#define TEST_NATIVE_HTTPPARSER_CASES_H_

#include <cstdint>

#include "orvex.h"

struct OrvexMessageCase {
  const char* name;
  orvex_type_t type;
  const char* input;
  const char* trace;
  int headers_complete_result = 0;
  uint8_t lenient = 0;
};

inline const OrvexMessageCase kOrvexMessageCases[] = {
    // Requests.
    {"get_with_headers", HTTP_REQUEST,
     "GET /index.html HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n\r\n",
     "mb url(/index.html) url. hf(Host) hf. hv(example.com) hv. hf(Accept) hf. hv(*/*) hv. "
     "hc(GET 1.1 ka=1 up=0) mc"},
    {"post_counted_body", HTTP_REQUEST,
     "POST /submit HTTP/1.1\r\nCONTENT-LENGTH: 005 \r\n\r\nhello",
     "mb url(/submit) url. hf(CONTENT-LENGTH) hf. hv(005 ) hv. hc(POST 1.1 ka=1 up=0) "
     "body(hello) mc"},
    {"chunked_with_extensions_and_trailers", HTTP_REQUEST,
     "POST /c HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
     "5;ext=1\r\nhello\r\nA \r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n",
     "mb url(/c) url. hf(Transfer-Encoding) hf. hv(gzip, chunked) hv. hc(POST 1.1 ka=1 up=0) "
     "ch(5) body(hello) cc ch(10) body(0123456789) cc ch(0) hf(X-Trailer) hf. hv(t) hv. cc mc"},
    {"pipelined_keep_alive", HTTP_REQUEST,
     "GET /a HTTP/1.1\r\n\r\n\r\nHEAD /b HTTP/1.1\r\nConnection: close\r\n\r\nGET /ignored",
     "mb url(/a) url. hc(GET 1.1 ka=1 up=0) mc mb url(/b) url. hf(Connection) hf. hv(close) "
     "hv. hc(HEAD 1.1 ka=0 up=0) mc"},
    {"http10_closes", HTTP_REQUEST, "GET / HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\n\r\n",
     "mb url(/) url. hc(GET 1.0 ka=0 up=0) mc"},
    {"http10_keep_alive_token", HTTP_REQUEST,
     "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\nGET /2 HTTP/1.1\r\n\r\n",
     "mb url(/) url. hf(Connection) hf. hv(Keep-Alive) hv. hc(GET 1.0 ka=1 up=0) mc "
     "mb url(/2) url. hc(GET 1.1 ka=1 up=0) mc"},
    {"absolute_url_and_spaces", HTTP_REQUEST,
     "\r\n\r\nOPTIONS  http://user@host:8080/p?q=1?#f  HTTP/1.1\r\n\r\n",
     "mb url(http://user@host:8080/p?q=1?#f) url. hc(OPTIONS 1.1 ka=1 up=0) mc"},
    {"versions_0_9_and_2_0", HTTP_REQUEST,
     "GET / HTTP/0.9\r\nConnection: keep-alive\r\n\r\nGET / HTTP/2.0\r\n\r\nGET /",
     "mb url(/) url. hf(Connection) hf. hv(keep-alive) hv. hc(GET 0.9 ka=1 up=0) mc "
     "mb url(/) url. hc(GET 2.0 ka=0 up=0) mc"},
    {"url_forms", HTTP_REQUEST,
     "GET http://a@b@c/ HTTP/1.1\r\n\r\nGET /\xC3\xA9?\xFF\t#\x80? HTTP/1.1\r\n\r\n"
     "CONNECT /p HTTP/1.1\r\n\r\n",
     "mb url(http://a@b@c/) url. hc(GET 1.1 ka=1 up=0) mc mb url(/\\xc3\\xa9?\\xff\\x09#\\x80?) "
     "url. hc(GET 1.1 ka=1 up=0) mc mb url(/p) url. hc(CONNECT 1.1 ka=1 up=1) mc upgrade@79"},
    {"http09_request", HTTP_REQUEST, "GET /old\r\n\r\n",
     "mb url(/old) url. hc(GET 0.9 ka=0 up=0) mc"},
    {"connect_upgrades", HTTP_REQUEST,
     "CONNECT host:443 HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n",
     "mb url(host:443) url. hc(CONNECT 1.1 ka=1 up=1) mc upgrade@29 mb url(/) url. "
     "hc(GET 1.1 ka=1 up=0) mc"},
    {"upgrade_after_body", HTTP_REQUEST,
     "GET /ws HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\nUpgrade: ws\r\n"
     "Content-Length: 2\r\n\r\nhi\x01\x02",
     "mb url(/ws) url. hf(Connection) hf. hv(keep-alive, Upgrade) hv. hf(Upgrade) hf. "
     "hv(ws) hv. hf(Content-Length) hf. hv(2) hv. hc(GET 1.1 ka=1 up=1) body(hi) mc "
     "upgrade@87 mb error(HPE_INVALID_METHOD:Invalid method encountered@87)"},
    {"continuation_and_empty_values", HTTP_REQUEST,
     "GET / HTTP/1.1\r\nX-A: a\r\n b\r\nX-Empty:\r\n:\r\nX Y:  \t\r\n\r\n",
     "mb url(/) url. hf(X-A) hf. hv(a) hv( b) hv. hf(X-Empty) hf. hv() hv. hf() hf. hv() hv. "
     "hf(X Y) hf. hv() hv. hc(GET 1.1 ka=1 up=0) mc"},
    {"connection_tokens", HTTP_REQUEST,
     "GET / HTTP/1.1\r\nConnection: closed\r\nProxy-Connection: close\t\r\n\r\n"
     "GET / HTTP/1.1\r\n\r\n",
     "mb url(/) url. hf(Connection) hf. hv(closed) hv. hf(Proxy-Connection) hf. hv(close\\x09) "
     "hv. hc(GET 1.1 ka=1 up=0) mc mb url(/) url. hc(GET 1.1 ka=1 up=0) mc"},
    {"special_name_lookalikes", HTTP_REQUEST,
     "GET / HTTP/1.1\r\nContent-Lengthx: abc\r\nConnectio: close\r\nUpgrade:\r\n"
     "Transfer-Encodings: chunked\r\n\r\n",
     "mb url(/) url. hf(Content-Lengthx) hf. hv(abc) hv. hf(Connectio) hf. hv(close) hv. "
     "hf(Upgrade) hf. hv() hv. hf(Transfer-Encodings) hf. hv(chunked) hv. "
     "hc(GET 1.1 ka=1 up=0) mc"},
    {"rtsp_and_ice", HTTP_REQUEST,
     "GET_PARAMETER rtsp://h/s RTSP/1.0\r\nConnection: keep-alive\r\n\r\n"
     "SOURCE /m ICE/1.0\r\n\r\n",
     "mb url(rtsp://h/s) url. hf(Connection) hf. hv(keep-alive) hv. "
     "hc(GET_PARAMETER 1.0 ka=1 up=0) mc mb url(/m) url. hc(SOURCE 1.0 ka=0 up=0) mc"},
    {"any_type_head_request", HTTP_ANY, "HEAD / HTTP/1.1\r\n\r\nPUT /x HTTP/1.1\r\n\r\n",
     "mb url(/) url. hc(HEAD 1.1 ka=1 up=0) mc mb url(/x) url. hc(PUT 1.1 ka=1 up=0) mc"},
    {"lenient_header_value", HTTP_REQUEST,
     "GET / HTTP/1.1\r\nX: a\x01z\nContent-Length : 1\r\n\r\nZ",
     "mb url(/) url. hf(X) hf. hv(a\\x01z) hv. hf(Content-Length ) hf. hv(1) hv. "
     "hc(GET 1.1 ka=1 up=0) body(Z) mc",
     0, ORVEX_LENIENT_HEADERS},

    // Responses.
    {"response_counted", HTTP_RESPONSE,
     "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcHTTP/1.1 204 No Content\r\n\r\n",
     "mb st(OK) st. hf(Content-Length) hf. hv(3) hv. hc(200 1.1 ka=1 up=0) body(abc) mc "
     "mb st(No Content) st. hc(204 1.1 ka=1 up=0) mc"},
    {"response_until_eof", HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n\r\nall of\r\nthis",
     "mb st(OK) st. hc(200 1.1 ka=0 up=0) body(all of\\r\\nthis) mc"},
    {"response_chunked_not_last", HTTP_RESPONSE,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n5\r\nhello",
     "mb st(OK) st. hf(Transfer-Encoding) hf. hv(chunked, gzip) hv. hc(200 1.1 ka=0 up=0) "
     "body(5\\r\\nhello) mc"},
    {"response_chunked", HTTP_RESPONSE,
     "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\ntransfer-encoding: CHUNKED\r\n\r\n"
     "3\r\nabc\r\n0\r\n\r\nHTTP/1.1 304 Not Modified\r\n\r\n",
     "mb st(OK) st. hf(Connection) hf. hv(keep-alive) hv. hf(transfer-encoding) hf. "
     "hv(CHUNKED) hv. hc(200 1.0 ka=1 up=0) ch(3) body(abc) cc ch(0) cc mc "
     "mb st(Not Modified) st. hc(304 1.1 ka=1 up=0) mc"},
    {"response_switching_protocols", HTTP_RESPONSE,
     "HTTP/1.1 101 Switching Protocols\r\nConnection: upgrade\r\nUpgrade: h2c\r\n\r\nRAW",
     "mb st(Switching Protocols) st. hf(Connection) hf. hv(upgrade) hv. hf(Upgrade) hf. "
     "hv(h2c) hv. hc(101 1.1 ka=1 up=1) mc upgrade@71 "
     "mb error(HPE_INVALID_CONSTANT:Expected HTTP/@71)"},
    {"response_upgrade_refused", HTTP_RESPONSE,
     "HTTP/1.1 200 OK\r\nConnection: upgrade\r\nUpgrade: h2c\r\nContent-Length: 0\r\n\r\n",
     "mb st(OK) st. hf(Connection) hf. hv(upgrade) hv. hf(Upgrade) hf. hv(h2c) hv. "
     "hf(Content-Length) hf. hv(0) hv. hc(200 1.1 ka=1 up=0) mc"},
    {"response_status_forms", HTTP_RESPONSE,
     "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\nHTTP/1.1  odd reason \r\nContent-Length: 0\r\n\r\n",
     "mb st. hf(Content-Length) hf. hv(0) hv. hc(200 1.1 ka=1 up=0) mc "
     "mb st(odd reason ) st. hf(Content-Length) hf. hv(0) hv. hc(0 1.1 ka=1 up=0) mc"},
    {"response_to_head", HTTP_RESPONSE,
     "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n",
     "mb st(OK) st. hf(Content-Length) hf. hv(10) hv. hc(200 1.1 ka=1 up=0) mc "
     "mb st(OK) st. hf(Content-Length) hf. hv(10) hv. hc(200 1.1 ka=1 up=0) mc",
     1},
    {"any_type_response", HTTP_ANY, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n"
     "Content-Length: 1\r\n\r\nx",
     "mb st(Continue) st. hc(100 1.1 ka=1 up=0) mc mb st(Not Found) st. hf(Content-Length) "
     "hf. hv(1) hv. hc(404 1.1 ka=1 up=0) body(x) mc"},
};

struct OrvexErrorCase {
  const char* name;
  orvex_type_t type;
  const char* input;
  orvex_errno_t code;
  const char* reason;
  int position;
  uint8_t lenient = 0;
};

#define ORVEX_REQ_HEAD "GET / HTTP/1.1\r\n"
#define ORVEX_RES_HEAD "HTTP/1.1 200 OK\r\n"

inline const OrvexErrorCase kOrvexErrorCases[] = {
    // Start lines.
    {"lowercase_method", HTTP_REQUEST, "get / HTTP/1.1\r\n", HPE_INVALID_METHOD,
     "Invalid method encountered", 0},
    {"unknown_method", HTTP_REQUEST, "GEX / HTTP/1.1\r\n", HPE_INVALID_METHOD,
     "Invalid method encountered", 2},
    {"method_too_long", HTTP_REQUEST, "GETX / HTTP/1.1\r\n", HPE_INVALID_METHOD,
     "Expected space after method", 3},
    {"bad_url_start", HTTP_REQUEST, "GET %2F HTTP/1.1\r\n", HPE_INVALID_URL,
     "Unexpected start char in url", 4},
    {"url_start_cr", HTTP_REQUEST, "GET \r\n", HPE_INVALID_URL, "Invalid characters in url", 5},
    {"url_schema_space", HTTP_REQUEST, "GET http HTTP/1.1\r\n", HPE_INVALID_URL,
     "Invalid characters in url", 9},
    {"url_schema_char", HTTP_REQUEST, "GET ht1p://a/ HTTP/1.1\r\n", HPE_INVALID_URL,
     "Unexpected char in url schema", 6},
    {"url_schema_slash", HTTP_REQUEST, "GET http:/a HTTP/1.1\r\n", HPE_INVALID_URL,
     "Unexpected char in url schema", 10},
    {"url_server_char", HTTP_REQUEST, "GET http://host#f HTTP/1.1\r\n", HPE_INVALID_URL,
     "Unexpected char in url server", 15},
    {"url_server_high_byte", HTTP_REQUEST, "GET http://h\xC3\xA9/ HTTP/1.1\r\n", HPE_INVALID_URL,
     "Unexpected char in url server", 12},
    {"url_double_at", HTTP_REQUEST, "GET http://a@@b/ HTTP/1.1\r\n", HPE_INVALID_URL,
     "Double @ in url", 14},
    {"url_path_control", HTTP_REQUEST, "GET /\x01 HTTP/1.1\r\n", HPE_INVALID_URL,
     "Invalid char in url path", 5},
    {"url_path_del", HTTP_REQUEST, "GET /a\x7F HTTP/1.1\r\n", HPE_INVALID_URL,
     "Invalid char in url path", 6},
    {"url_query_del", HTTP_REQUEST, "GET /?\x7F HTTP/1.1\r\n", HPE_INVALID_URL,
     "Invalid char in url query", 6},
    {"url_fragment_del", HTTP_REQUEST, "GET /#\x7F HTTP/1.1\r\n", HPE_INVALID_URL,
     "Invalid char in url fragment start", 6},
    {"url_bare_cr", HTTP_REQUEST, "GET /\rX", HPE_INVALID_URL, "Expected CRLF", 6},
    {"protocol_word", HTTP_REQUEST, "GET / HTTX/1.1\r\n", HPE_INVALID_CONSTANT,
     "Expected HTTP/", 9},
    {"protocol_first_byte", HTTP_REQUEST, "GET / XTTP/1.1\r\n", HPE_INVALID_CONSTANT,
     "Expected HTTP/", 6},
    {"rtsp_method_with_http", HTTP_REQUEST, "DESCRIBE / HTTP/1.1\r\n", HPE_INVALID_CONSTANT,
     "Invalid method for HTTP/x.x request", 16},
    {"ice_needs_source", HTTP_REQUEST, "GET / ICE/1.0\r\n", HPE_INVALID_CONSTANT,
     "Expected SOURCE method for ICE/x.x request", 10},
    {"http_method_with_rtsp", HTTP_REQUEST, "PUT / RTSP/1.0\r\n", HPE_INVALID_CONSTANT,
     "Invalid method for RTSP/x.x request", 11},
    {"major_version", HTTP_REQUEST, "GET / HTTP/x.1\r\n", HPE_INVALID_VERSION,
     "Invalid major version", 11},
    {"two_digit_major", HTTP_REQUEST, "GET / HTTP/10.0\r\n", HPE_INVALID_VERSION, "Expected dot",
     12},
    {"minor_version", HTTP_REQUEST, "GET / HTTP/1.x\r\n", HPE_INVALID_VERSION,
     "Invalid minor version", 13},
    {"version_1_2", HTTP_REQUEST, "GET / HTTP/1.2\r\n", HPE_INVALID_VERSION,
     "Invalid HTTP version", 14},
    {"version_3_0", HTTP_RESPONSE, "HTTP/3.0 200 OK\r\n", HPE_INVALID_VERSION,
     "Invalid HTTP version", 8},
    {"space_after_version", HTTP_REQUEST, "GET / HTTP/1.1 \r\n", HPE_INVALID_VERSION,
     "Expected CRLF after version", 14},
    {"bare_cr_after_version", HTTP_REQUEST, "GET / HTTP/1.1\rX", HPE_INVALID_VERSION,
     "Expected CRLF after version", 15},
    {"bad_preface", HTTP_REQUEST, "PRI * HTTP/2.0\r\n\r\nSX\r\n\r\n", HPE_INVALID_VERSION,
     "Expected HTTP/2 Connection Preface", 19},
    {"h2_preface", HTTP_REQUEST, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\nframes", HPE_PAUSED_H2_UPGRADE,
     "Pause on PRI/Upgrade", 24},
    {"response_prefix", HTTP_RESPONSE, "HTTX/1.1 200 OK\r\n", HPE_INVALID_CONSTANT,
     "Expected HTTP/", 3},
    {"any_type_bad_word", HTTP_ANY, "HELLO / HTTP/1.1\r\n", HPE_INVALID_CONSTANT,
     "Invalid word encountered", 2},
    {"any_type_broken_head", HTTP_ANY, "HEAP / HTTP/1.1\r\n", HPE_INVALID_CONSTANT,
     "Invalid word encountered", 3},
    {"space_after_response_version", HTTP_RESPONSE, "HTTP/1.1-200 OK\r\n", HPE_INVALID_VERSION,
     "Expected space after version", 8},
    {"status_overflow", HTTP_RESPONSE, "HTTP/1.1 1000 OK\r\n", HPE_INVALID_STATUS,
     "Response overflow", 13},
    {"status_letter", HTTP_RESPONSE, "HTTP/1.1 2x OK\r\n", HPE_INVALID_STATUS,
     "Invalid response status", 10},
    {"status_line_bare_cr", HTTP_RESPONSE, "HTTP/1.1 200 OK\rX: y\r\n\r\n", HPE_LF_EXPECTED,
     "Missing expected LF after response line", 16},

    // Header names and values.
    {"header_token", HTTP_REQUEST, ORVEX_REQ_HEAD "X@Y: 1\r\n\r\n", HPE_INVALID_HEADER_TOKEN,
     "Invalid header token", 17},
    {"header_name_without_colon", HTTP_REQUEST, ORVEX_REQ_HEAD "Host\r\n\r\n",
     HPE_INVALID_HEADER_TOKEN, "Invalid header token", 20},
    {"space_before_colon", HTTP_REQUEST, ORVEX_REQ_HEAD "Content-Length : 1\r\n\r\n",
     HPE_INVALID_HEADER_TOKEN, "Invalid header field char", 31},
    {"value_control_byte", HTTP_REQUEST, ORVEX_REQ_HEAD "X: a\x01\r\n\r\n",
     HPE_INVALID_HEADER_TOKEN, "Invalid header value char", 20},
    {"value_bare_lf", HTTP_REQUEST, ORVEX_REQ_HEAD "X: a\nY: b\r\n\r\n", HPE_INVALID_HEADER_TOKEN,
     "Invalid header value char", 20},
    {"empty_value_bare_lf", HTTP_REQUEST, ORVEX_REQ_HEAD "X:\n\r\n", HPE_INVALID_HEADER_TOKEN,
     "Invalid header value char", 19},
    {"value_bare_cr", HTTP_REQUEST, ORVEX_REQ_HEAD "X: a\rY: b\r\n\r\n", HPE_LF_EXPECTED,
     "Missing expected LF after header value", 21},
    {"empty_value_bare_cr", HTTP_REQUEST, ORVEX_REQ_HEAD "X:\rY: b\r\n\r\n", HPE_LF_EXPECTED,
     "Missing expected LF after header value", 19},
    {"headers_end_bare_cr", HTTP_REQUEST, ORVEX_REQ_HEAD "\rX", HPE_LF_EXPECTED,
     "Missing expected LF after headers", 17},
    {"duplicate_content_length", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx",
     HPE_UNEXPECTED_CONTENT_LENGTH, "Duplicate Content-Length", 51},
    {"continued_content_length", HTTP_REQUEST, ORVEX_REQ_HEAD "Content-Length: 1\r\n 2\r\n\r\n",
     HPE_UNEXPECTED_CONTENT_LENGTH, "Duplicate Content-Length", 35},
    {"content_length_two_numbers", HTTP_REQUEST, ORVEX_REQ_HEAD "Content-Length: 1 2\r\n\r\n",
     HPE_INVALID_CONTENT_LENGTH, "Invalid character in Content-Length", 34},
    {"content_length_htab", HTTP_REQUEST, ORVEX_REQ_HEAD "Content-Length: 5\t\r\n\r\n",
     HPE_INVALID_CONTENT_LENGTH, "Invalid character in Content-Length", 33},
    {"content_length_sign", HTTP_REQUEST, ORVEX_REQ_HEAD "Content-Length: -1\r\n\r\n",
     HPE_INVALID_CONTENT_LENGTH, "Invalid character in Content-Length", 32},
    {"content_length_empty", HTTP_REQUEST, ORVEX_REQ_HEAD "Content-Length:\r\n\r\n",
     HPE_INVALID_CONTENT_LENGTH, "Empty Content-Length", 33},
    {"content_length_overflow", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Content-Length: 18446744073709551616\r\n\r\n", HPE_INVALID_CONTENT_LENGTH,
     "Content-Length overflow", 52},
    {"content_length_with_chunked", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     HPE_UNEXPECTED_CONTENT_LENGTH, "Content-Length can't be present with Transfer-Encoding", 65},
    {"chunked_then_other_coding", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked, gzip\r\n\r\n", HPE_INVALID_TRANSFER_ENCODING,
     "Invalid `Transfer-Encoding` header value", 43},
    {"second_transfer_encoding", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
     HPE_INVALID_TRANSFER_ENCODING, "Invalid `Transfer-Encoding` header value", 64},
    {"request_not_chunked", HTTP_REQUEST, ORVEX_REQ_HEAD "Transfer-Encoding: gzip\r\n\r\n",
     HPE_INVALID_TRANSFER_ENCODING, "Request has invalid `Transfer-Encoding`", 43},
    {"chunked_continued", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked\r\n x\r\n\r\n", HPE_INVALID_TRANSFER_ENCODING,
     "Request has invalid `Transfer-Encoding`", 50},

    // Chunked bodies.
    {"chunk_size_letter", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked\r\n\r\nzz\r\n", HPE_INVALID_CHUNK_SIZE,
     "Invalid character in chunk size", 46},
    {"chunk_size_bare_lf", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked\r\n\r\n5\nhello\r\n", HPE_INVALID_CHUNK_SIZE,
     "Invalid character in chunk size", 47},
    {"chunk_size_overflow", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
     HPE_INVALID_CHUNK_SIZE, "Chunk size overflow", 63},
    {"chunk_extension_control", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked\r\n\r\n5;a\x01\r\n", HPE_STRICT,
     "Invalid character in chunk parameters", 49},
    {"chunk_size_bare_cr", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked\r\n\r\n5\rhello\r\n", HPE_LF_EXPECTED,
     "Missing expected LF after chunk size", 48},
    {"chunk_extension_bare_cr", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked\r\n\r\n5;x\rhello\r\n", HPE_LF_EXPECTED,
     "Missing expected LF after chunk size", 50},
    {"chunk_data_not_cr", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked\r\n\r\n2\r\nabXY0\r\n\r\n", HPE_CR_EXPECTED,
     "Missing expected CR after chunk data", 51},
    {"chunk_data_not_lf", HTTP_REQUEST,
     ORVEX_REQ_HEAD "Transfer-Encoding: chunked\r\n\r\n2\r\nab\rY0\r\n\r\n", HPE_LF_EXPECTED,
     "Missing expected LF after chunk data", 52},
};

#endif  // TEST_NATIVE_HTTPPARSER_CASES_H_
