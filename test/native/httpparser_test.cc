// orvex, the HTTP/1 parser: traces of whole and split parses, errors,
// pausing, upgrades and leniency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../../httpparser/fuzz/trace.h"
#include "httpparser_cases.h"
#include "orvex.h"

// Name the table rows in failure messages.
void PrintTo(const OrvexMessageCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const OrvexErrorCase& c, std::ostream* os) { *os << c.name; }

namespace {

struct Event {
  std::string name;
  std::string data;
  bool is_data;
};

// One recorded parse. The parser record comes first so that callbacks can
// recover the recorder from the record's address.
struct Recorder {
  orvex_t parser;
  orvex_settings_t settings;
  std::vector<Event> events;
  int headers_complete_result = 0;
  // Per-callback results, to drive pauses and failures.
  int fail_on_header_value = 0;
  int pause_in_header_value = 0;
  int message_begin_result = 0;
  int headers_complete_once = -1;
  int chunk_header_result = 0;
  int chunk_complete_result = 0;
  int message_complete_result = 0;
};

Recorder* Of(orvex_t* p) { return reinterpret_cast<Recorder*>(p); }

std::string Escape(const char* at, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(at[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      snprintf(buf, sizeof(buf), "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Note(orvex_t* p, const char* name) { Of(p)->events.push_back({name, "", false}); }

void NoteData(orvex_t* p, const char* name, const char* at, size_t length) {
  Of(p)->events.push_back({name, Escape(at, length), true});
}

int OnMessageBegin(orvex_t* p) {
  Note(p, "mb");
  return Of(p)->message_begin_result;
}
int OnUrl(orvex_t* p, const char* at, size_t n) {
  NoteData(p, "url", at, n);
  return 0;
}
int OnStatus(orvex_t* p, const char* at, size_t n) {
  NoteData(p, "st", at, n);
  return 0;
}
int OnHeaderField(orvex_t* p, const char* at, size_t n) {
  NoteData(p, "hf", at, n);
  return 0;
}
int OnHeaderValue(orvex_t* p, const char* at, size_t n) {
  Recorder* r = Of(p);
  NoteData(p, "hv", at, n);
  if (r->pause_in_header_value) orvex_pause(p);
  return r->fail_on_header_value;
}
int OnHeadersComplete(orvex_t* p) {
  char buf[96];
  std::string what = p->type == HTTP_REQUEST
                         ? orvex_method_name(static_cast<orvex_method_t>(p->method))
                         : std::to_string(p->status_code);
  snprintf(buf, sizeof(buf), "%s %d.%d ka=%d up=%d", what.c_str(), p->http_major, p->http_minor,
           orvex_should_keep_alive(p), p->upgrade);
  Of(p)->events.push_back({"hc", buf, true});
  Recorder* r = Of(p);
  if (r->headers_complete_once >= 0) {
    int result = r->headers_complete_once;
    r->headers_complete_once = -1;
    return result;
  }
  return r->headers_complete_result;
}
int OnBody(orvex_t* p, const char* at, size_t n) {
  NoteData(p, "body", at, n);
  return 0;
}
int OnMessageComplete(orvex_t* p) {
  Note(p, "mc");
  return Of(p)->message_complete_result;
}
int OnChunkHeader(orvex_t* p) {
  Of(p)->events.push_back({"ch", std::to_string(p->content_length), true});
  return Of(p)->chunk_header_result;
}
int OnChunkComplete(orvex_t* p) {
  Note(p, "cc");
  return Of(p)->chunk_complete_result;
}
int OnUrlComplete(orvex_t* p) {
  Note(p, "url.");
  return 0;
}
int OnStatusComplete(orvex_t* p) {
  Note(p, "st.");
  return 0;
}
int OnHeaderFieldComplete(orvex_t* p) {
  Note(p, "hf.");
  return 0;
}
int OnHeaderValueComplete(orvex_t* p) {
  Note(p, "hv.");
  return 0;
}

void Init(Recorder* r, orvex_type_t type, uint8_t lenient = 0) {
  SetTraceCallbacks(&r->settings);
  orvex_init(&r->parser, type, &r->settings);
  r->parser.lenient_flags = lenient;
}

std::string Render(const std::vector<Event>& events, bool merge) {
  std::vector<Event> merged;
  for (const Event& e : events) {
    // Only zero-length spans of a kind that may be empty stay separate.
    if (merge && e.is_data && !merged.empty() && merged.back().is_data &&
        merged.back().name == e.name && e.name != "hc" && e.name != "ch" &&
        e.name[0] != 'e') {
      merged.back().data += e.data;
      continue;
    }
    merged.push_back(e);
  }
  std::string out;
  for (const Event& e : merged) {
    if (!out.empty()) out += ' ';
    out += e.name;
    if (e.is_data) out += "(" + e.data + ")";
  }
  return out;
}

// Feeds `input` in pieces cut at `cuts` (increasing offsets), resuming after
// each upgrade, then signals the end of input. Returns the rendered trace.
std::string Trace(const OrvexMessageCase& c, const std::vector<size_t>& cuts, bool merge) {
  Recorder r;
  Init(&r, c.type, c.lenient);
  r.headers_complete_result = c.headers_complete_result;
  std::string input = c.input;
  std::vector<size_t> bounds = cuts;
  bounds.push_back(input.size());
  size_t start = 0;
  bool stopped = false;
  for (size_t end : bounds) {
    // Each piece in its own allocation, so ASan sees any read past it.
    std::vector<char> piece(input.begin() + start, input.begin() + end);
    const char* data = piece.data();
    size_t len = piece.size();
    while (!stopped) {
      orvex_errno_t err = orvex_execute(&r.parser, data, len);
      if (err == HPE_OK) break;
      size_t at = start + (orvex_get_error_pos(&r.parser) - piece.data());
      if (err == HPE_PAUSED_UPGRADE) {
        r.events.push_back({"upgrade@" + std::to_string(at), "", false});
        orvex_resume_after_upgrade(&r.parser);
        len -= orvex_get_error_pos(&r.parser) - data;
        data = orvex_get_error_pos(&r.parser);
        continue;
      }
      r.events.push_back({"error", std::string(orvex_errno_name(err)) + ":" +
                                       orvex_get_error_reason(&r.parser) + "@" +
                                       std::to_string(at),
                          true});
      stopped = true;
    }
    if (stopped) break;
    start = end;
  }
  if (!stopped) {
    orvex_errno_t err = orvex_finish(&r.parser);
    if (err != HPE_OK) {
      r.events.push_back({"finish=" + std::string(orvex_errno_name(err)), "", false});
    }
  }
  return Render(r.events, merge);
}

class OrvexMessages : public testing::TestWithParam<OrvexMessageCase> {};

TEST(OrvexLimits, ContentLengthTakesAllSixtyFourBits) {
  orvex_t parser;
  orvex_init(&parser, HTTP_REQUEST, nullptr);
  const char* input = "PUT / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\nabc";
  ASSERT_EQ(orvex_execute(&parser, input, strlen(input)), HPE_OK);
  EXPECT_EQ(parser.content_length, UINT64_MAX - 3);
  EXPECT_EQ(parser.flags, ORVEX_FLAG_CONTENT_LENGTH);
}

// Chunk extensions are bounded: a chunk-size line may carry at most
// ORVEX_MAX_CHUNK_EXTENSIONS bytes of them, however the line is split.
TEST(OrvexLimits, ChunkExtensionsAreBounded) {
  const std::string head =
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5";
  struct Row {
    size_t extension;  // bytes from the ';' to the CR
    orvex_errno_t expected;
  };
  const Row rows[] = {
      {ORVEX_MAX_CHUNK_EXTENSIONS, HPE_OK},
      {ORVEX_MAX_CHUNK_EXTENSIONS + 1, HPE_CHUNK_EXTENSIONS_OVERFLOW},
      {ORVEX_MAX_CHUNK_EXTENSIONS * 64, HPE_CHUNK_EXTENSIONS_OVERFLOW},
  };
  for (const Row& row : rows) {
    std::string input = head + ";" + std::string(row.extension - 1, 'x') +
                        "\r\nhello\r\n0\r\n\r\n";
    for (size_t piece : {input.size(), size_t{1000}, size_t{1}}) {
      orvex_t parser;
      orvex_init(&parser, HTTP_REQUEST, nullptr);
      orvex_errno_t err = HPE_OK;
      size_t at = 0;
      for (size_t off = 0; off < input.size() && err == HPE_OK; off += piece) {
        size_t len = std::min(piece, input.size() - off);
        err = orvex_execute(&parser, input.data() + off, len);
        if (err != HPE_OK) at = off + (orvex_get_error_pos(&parser) - (input.data() + off));
      }
      ASSERT_EQ(err, row.expected) << row.extension << " in pieces of " << piece;
      if (err == HPE_OK) continue;
      EXPECT_STREQ(orvex_get_error_reason(&parser), "Chunk extensions overflow");
      EXPECT_EQ(at, head.size() + ORVEX_MAX_CHUNK_EXTENSIONS);
    }
  }
  EXPECT_STREQ(orvex_errno_name(HPE_CHUNK_EXTENSIONS_OVERFLOW),
               "HPE_CHUNK_EXTENSIONS_OVERFLOW");
}

TEST_P(OrvexMessages, WholeBufferGivesTheTrace) {
  EXPECT_EQ(Trace(GetParam(), {}, false), GetParam().trace);
}

TEST_P(OrvexMessages, EverySplitGivesTheSameMergedTrace) {
  const OrvexMessageCase& c = GetParam();
  std::string whole = Trace(c, {}, true);
  size_t n = strlen(c.input);
  for (size_t cut = 0; cut <= n; cut++) {
    ASSERT_EQ(Trace(c, {cut}, true), whole) << "split at " << cut;
  }
  std::vector<size_t> every_byte;
  for (size_t i = 1; i < n; i++) every_byte.push_back(i);
  EXPECT_EQ(Trace(c, every_byte, true), whole) << "one byte per call";
}

INSTANTIATE_TEST_SUITE_P(Table, OrvexMessages, testing::ValuesIn(kOrvexMessageCases),
                         [](const testing::TestParamInfo<OrvexMessageCase>& info) {
                           return std::string(info.param.name);
                         });

struct ErrorOutcome {
  orvex_errno_t code;
  std::string reason;
  long position;
};

// Parses `input` cut at `cut` (or whole) and reports the first error.
ErrorOutcome ParseError(const OrvexErrorCase& c, size_t cut) {
  Recorder r;
  Init(&r, c.type, c.lenient);
  std::string input = c.input;
  size_t pieces[2][2] = {{0, cut}, {cut, input.size()}};
  for (auto& range : pieces) {
    std::vector<char> piece(input.begin() + range[0], input.begin() + range[1]);
    orvex_errno_t err = orvex_execute(&r.parser, piece.data(), piece.size());
    if (err != HPE_OK) {
      return {err, orvex_get_error_reason(&r.parser),
              static_cast<long>(range[0] + (orvex_get_error_pos(&r.parser) - piece.data()))};
    }
  }
  return {HPE_OK, "", -1};
}

class OrvexErrors : public testing::TestWithParam<OrvexErrorCase> {};

TEST_P(OrvexErrors, CodeReasonAndPositionForEverySplit) {
  const OrvexErrorCase& c = GetParam();
  for (size_t cut = 0; cut <= strlen(c.input); cut++) {
    ErrorOutcome out = ParseError(c, cut);
    ASSERT_EQ(orvex_errno_name(out.code), std::string(orvex_errno_name(c.code))) << "cut " << cut;
    ASSERT_EQ(out.reason, c.reason) << "cut " << cut;
    ASSERT_EQ(out.position, c.position) << "cut " << cut;
  }
}

TEST_P(OrvexErrors, RecordStaysDead) {
  const OrvexErrorCase& c = GetParam();
  Recorder r;
  Init(&r, c.type, c.lenient);
  ASSERT_EQ(orvex_execute(&r.parser, c.input, strlen(c.input)), c.code);
  size_t before = r.events.size();
  EXPECT_EQ(orvex_execute(&r.parser, "GET / HTTP/1.1\r\n\r\n", 18), c.code);
  EXPECT_EQ(r.events.size(), before);
  orvex_resume(&r.parser);
  orvex_resume_after_upgrade(&r.parser);
  EXPECT_EQ(orvex_get_errno(&r.parser), c.code);
}

INSTANTIATE_TEST_SUITE_P(Table, OrvexErrors, testing::ValuesIn(kOrvexErrorCases),
                         [](const testing::TestParamInfo<OrvexErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// Each leniency flag: an input that fails without it and parses with it.
struct LenientCase {
  const char* name;
  orvex_type_t type;
  uint8_t flag;
  const char* input;
  orvex_errno_t strict_error;
  const char* lenient_trace;
};

const LenientCase kLenientCases[] = {
    {"headers_control_byte", HTTP_REQUEST, ORVEX_LENIENT_HEADERS,
     "GET / HTTP/1.1\r\nX: \x7f\r\n\r\n", HPE_INVALID_HEADER_TOKEN,
     "mb url(/) url. hf(X) hf. hv(\\x7f) hv. hc(GET 1.1 ka=1 up=0) mc"},
    {"headers_empty_value_bare_lf", HTTP_REQUEST, ORVEX_LENIENT_HEADERS,
     "GET / HTTP/1.1\r\nX:\n\r\n", HPE_INVALID_HEADER_TOKEN,
     "mb url(/) url. hf(X) hf. hv() hv. hc(GET 1.1 ka=1 up=0) mc"},
    {"headers_bare_cr_after_status", HTTP_RESPONSE, ORVEX_LENIENT_HEADERS,
     "HTTP/1.1 204 OK\rX\r\n", HPE_LF_EXPECTED, "mb st(OK) st. hc(204 1.1 ka=1 up=0) mc"},
    {"headers_bare_cr_ends_headers", HTTP_REQUEST, ORVEX_LENIENT_HEADERS,
     "GET / HTTP/1.1\r\n\rX", HPE_LF_EXPECTED, "mb url(/) url. hc(GET 1.1 ka=1 up=0) mc"},
    {"chunked_length", HTTP_REQUEST, ORVEX_LENIENT_CHUNKED_LENGTH,
     "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
     "1\r\nx\r\n0\r\n\r\n",
     HPE_UNEXPECTED_CONTENT_LENGTH,
     "mb url(/) url. hf(Content-Length) hf. hv(3) hv. hf(Transfer-Encoding) hf. hv(chunked) hv. "
     "hc(POST 1.1 ka=1 up=0) ch(1) body(x) cc ch(0) cc mc"},
    {"chunked_length_reads_to_eof", HTTP_REQUEST, ORVEX_LENIENT_CHUNKED_LENGTH,
     "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nraw", HPE_INVALID_TRANSFER_ENCODING,
     "mb url(/) url. hf(Transfer-Encoding) hf. hv(gzip) hv. hc(POST 1.1 ka=1 up=0) body(raw) mc"},
    {"transfer_encoding_after_chunked", HTTP_REQUEST, ORVEX_LENIENT_TRANSFER_ENCODING,
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\nraw",
     HPE_INVALID_TRANSFER_ENCODING,
     "mb url(/) url. hf(Transfer-Encoding) hf. hv(chunked, gzip) hv. hc(POST 1.1 ka=1 up=0) "
     "body(raw) mc"},
    {"transfer_encoding_repeated", HTTP_REQUEST, ORVEX_LENIENT_TRANSFER_ENCODING,
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     HPE_INVALID_TRANSFER_ENCODING,
     "mb url(/) url. hf(Transfer-Encoding) hf. hv(chunked) hv. hf(Transfer-Encoding) hf. "
     "hv(chunked) hv. hc(POST 1.1 ka=1 up=0) ch(0) cc mc"},
    {"version", HTTP_REQUEST, ORVEX_LENIENT_VERSION, "GET / HTTP/3.7\r\n\r\n",
     HPE_INVALID_VERSION, "mb url(/) url. hc(GET 3.7 ka=1 up=0) mc"},
};

void PrintTo(const LenientCase& c, std::ostream* os) { *os << c.name; }

class OrvexLenient : public testing::TestWithParam<LenientCase> {};

TEST_P(OrvexLenient, FailsWithoutTheFlagAndParsesWithIt) {
  const LenientCase& c = GetParam();
  OrvexMessageCase strict{c.name, c.type, c.input, "", 0, 0};
  std::string strict_trace = Trace(strict, {}, false);
  EXPECT_NE(strict_trace.find(std::string("error(") + orvex_errno_name(c.strict_error)),
            std::string::npos)
      << strict_trace;
  OrvexMessageCase lenient{c.name, c.type, c.input, "", 0, c.flag};
  EXPECT_EQ(Trace(lenient, {}, false), c.lenient_trace);
  size_t n = strlen(c.input);
  for (size_t cut = 0; cut <= n; cut++) {
    ASSERT_EQ(Trace(lenient, {cut}, true), Trace(lenient, {}, true)) << "split at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OrvexLenient, testing::ValuesIn(kLenientCases),
                         [](const testing::TestParamInfo<LenientCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(OrvexLenient, KeepAliveParsesAfterAClosingMessage) {
  const char* input = "GET / HTTP/1.0\r\n\r\nGET /2 HTTP/1.0\r\n\r\n";
  OrvexMessageCase strict{"keep_alive", HTTP_REQUEST, input, "", 0, 0};
  EXPECT_EQ(Trace(strict, {}, false), "mb url(/) url. hc(GET 1.0 ka=0 up=0) mc");
  OrvexMessageCase lenient{"keep_alive", HTTP_REQUEST, input, "", 0, ORVEX_LENIENT_KEEP_ALIVE};
  EXPECT_EQ(Trace(lenient, {}, false),
            "mb url(/) url. hc(GET 1.0 ka=0 up=0) mc mb url(/2) url. hc(GET 1.0 ka=0 up=0) mc");
}

TEST(OrvexLenient, SettersFlipOnlyTheirBit) {
  struct {
    void (*set)(orvex_t*, int);
    uint8_t bit;
  } const setters[] = {
      {orvex_set_lenient_headers, ORVEX_LENIENT_HEADERS},
      {orvex_set_lenient_chunked_length, ORVEX_LENIENT_CHUNKED_LENGTH},
      {orvex_set_lenient_keep_alive, ORVEX_LENIENT_KEEP_ALIVE},
      {orvex_set_lenient_transfer_encoding, ORVEX_LENIENT_TRANSFER_ENCODING},
  };
  for (const auto& s : setters) {
    orvex_t parser;
    orvex_init(&parser, HTTP_REQUEST, nullptr);
    parser.lenient_flags = ORVEX_LENIENT_VERSION;
    s.set(&parser, 1);
    EXPECT_EQ(parser.lenient_flags, ORVEX_LENIENT_VERSION | s.bit);
    orvex_reset(&parser);
    EXPECT_EQ(parser.lenient_flags, ORVEX_LENIENT_VERSION | s.bit);
    s.set(&parser, 0);
    EXPECT_EQ(parser.lenient_flags, ORVEX_LENIENT_VERSION);
  }
}

// ---- Pausing, callback results and the end of input ---------------------

const char kTwoRequests[] =
    "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nhiGET /b HTTP/1.1\r\n\r\n";

TEST(OrvexPause, CallbackPausesResumeWhereTheyStopped) {
  // Each notification that may pause, the reason it leaves and the trace up
  // to the pause; a resumption must then produce the rest of the trace.
  struct {
    const char* what;
    const char* input;
    int Recorder::*result;
    const char* reason;
    const char* before;
  } const cases[] = {
      {"message_begin", kTwoRequests, &Recorder::message_begin_result, "on_message_begin pause",
       "mb"},
      {"headers_complete", kTwoRequests, &Recorder::headers_complete_once,
       "Paused by on_headers_complete",
       "mb url(/a) url. hf(Content-Length) hf. hv(2) hv. hc(POST 1.1 ka=1 up=0)"},
      {"message_complete", kTwoRequests, &Recorder::message_complete_result,
       "on_message_complete pause",
       "mb url(/a) url. hf(Content-Length) hf. hv(2) hv. hc(POST 1.1 ka=1 up=0) body(hi) mc"},
      {"chunk_header", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
       &Recorder::chunk_header_result, "on_chunk_header pause",
       "mb url(/) url. hf(Transfer-Encoding) hf. hv(chunked) hv. hc(POST 1.1 ka=1 up=0) ch(2)"},
      {"chunk_complete",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
       &Recorder::chunk_complete_result, "on_chunk_complete pause",
       "mb url(/) url. hf(Transfer-Encoding) hf. hv(chunked) hv. hc(POST 1.1 ka=1 up=0) ch(2) "
       "body(hi) cc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder unpaused;
    Init(&unpaused, HTTP_REQUEST);
    ASSERT_EQ(orvex_execute(&unpaused.parser, c.input, strlen(c.input)), HPE_OK);
    std::string full = Render(unpaused.events, false);

    Recorder r;
    Init(&r, HTTP_REQUEST);
    r.*c.result = HPE_PAUSED;
    ASSERT_EQ(orvex_execute(&r.parser, c.input, strlen(c.input)), HPE_PAUSED);
    EXPECT_STREQ(orvex_get_error_reason(&r.parser), c.reason);
    EXPECT_EQ(Render(r.events, false), c.before);
    // A paused record refuses input until resumed.
    EXPECT_EQ(orvex_execute(&r.parser, c.input, strlen(c.input)), HPE_PAUSED);
    EXPECT_EQ(Render(r.events, false), c.before);
    r.*c.result = c.result == &Recorder::headers_complete_once ? -1 : 0;
    orvex_resume(&r.parser);
    const char* rest = orvex_get_error_pos(&r.parser);
    ASSERT_EQ(orvex_execute(&r.parser, rest, strlen(c.input) - (rest - c.input)), HPE_OK);
    EXPECT_EQ(Render(r.events, false), full);
  }
}

TEST(OrvexPause, PauseInsideACallbackStopsTheNextCall) {
  Recorder r;
  Init(&r, HTTP_REQUEST);
  r.pause_in_header_value = 1;
  const char* input = "GET / HTTP/1.1\r\nA: b\r\n\r\n";
  EXPECT_EQ(orvex_execute(&r.parser, input, strlen(input)), HPE_OK);
  EXPECT_EQ(Render(r.events, false), "mb url(/) url. hf(A) hf. hv(b) hv. hc(GET 1.1 ka=1 up=0) mc");
  EXPECT_EQ(orvex_execute(&r.parser, input, strlen(input)), HPE_PAUSED);
  EXPECT_STREQ(orvex_get_error_reason(&r.parser), "Paused");
  orvex_resume(&r.parser);
  r.pause_in_header_value = 0;
  EXPECT_EQ(orvex_execute(&r.parser, input, strlen(input)), HPE_OK);
}

TEST(OrvexPause, PauseAndResumeOnlyTouchTheirCodes) {
  orvex_t parser;
  orvex_init(&parser, HTTP_REQUEST, nullptr);
  orvex_resume(&parser);
  EXPECT_EQ(orvex_get_errno(&parser), HPE_OK);
  orvex_pause(&parser);
  EXPECT_EQ(orvex_get_errno(&parser), HPE_PAUSED);
  orvex_resume_after_upgrade(&parser);
  EXPECT_EQ(orvex_get_errno(&parser), HPE_PAUSED);
  orvex_resume(&parser);
  EXPECT_EQ(orvex_get_errno(&parser), HPE_OK);
  ASSERT_EQ(orvex_execute(&parser, "GET", 3), HPE_OK);
  ASSERT_EQ(orvex_execute(&parser, "X", 1), HPE_INVALID_METHOD);
  orvex_pause(&parser);
  EXPECT_EQ(orvex_get_errno(&parser), HPE_INVALID_METHOD);
}

TEST(OrvexCallbacks, DataCallbackResults) {
  struct {
    int result;
    orvex_errno_t code;
    const char* reason;
  } const cases[] = {
      {-1, HPE_USER, "Span callback error in on_header_value"},
      {HPE_PAUSED, HPE_PAUSED, "kept"},
      {HPE_USER, HPE_USER, "kept"},
  };
  const char* input = "GET / HTTP/1.1\r\nA: b\r\n\r\n";
  for (const auto& c : cases) {
    Recorder r;
    Init(&r, HTTP_REQUEST);
    r.fail_on_header_value = c.result;
    orvex_set_error_reason(&r.parser, "kept");
    EXPECT_EQ(orvex_execute(&r.parser, input, strlen(input)), c.code);
    EXPECT_STREQ(orvex_get_error_reason(&r.parser), c.reason);
    // The value span ended at the CR.
    EXPECT_EQ(orvex_get_error_pos(&r.parser) - input, 20);
  }
  // A pause from a data callback resumes right after its span.
  Recorder r;
  Init(&r, HTTP_REQUEST);
  r.fail_on_header_value = HPE_PAUSED;
  ASSERT_EQ(orvex_execute(&r.parser, input, strlen(input)), HPE_PAUSED);
  r.fail_on_header_value = 0;
  orvex_resume(&r.parser);
  const char* rest = orvex_get_error_pos(&r.parser);
  ASSERT_EQ(orvex_execute(&r.parser, rest, strlen(input) - (rest - input)), HPE_OK);
  EXPECT_EQ(Render(r.events, false), "mb url(/) url. hf(A) hf. hv(b) hv. hc(GET 1.1 ka=1 up=0) mc");
}

TEST(OrvexCallbacks, NotificationFailuresHaveFixedCodes) {
  struct {
    int Recorder::*result;
    const char* input;
    orvex_errno_t code;
    const char* reason;
  } const cases[] = {
      {&Recorder::message_begin_result, kTwoRequests, HPE_CB_MESSAGE_BEGIN,
       "`on_message_begin` callback error"},
      {&Recorder::headers_complete_once, kTwoRequests, HPE_CB_HEADERS_COMPLETE,
       "User callback error"},
      {&Recorder::message_complete_result, kTwoRequests, HPE_CB_MESSAGE_COMPLETE,
       "`on_message_complete` callback error"},
      {&Recorder::chunk_header_result, "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n",
       HPE_CB_CHUNK_HEADER, "`on_chunk_header` callback error"},
      {&Recorder::chunk_complete_result,
       "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", HPE_CB_CHUNK_COMPLETE,
       "`on_chunk_complete` callback error"},
  };
  for (const auto& c : cases) {
    Recorder r;
    Init(&r, HTTP_REQUEST);
    r.*c.result = 7;
    EXPECT_EQ(orvex_execute(&r.parser, c.input, strlen(c.input)), c.code);
    EXPECT_STREQ(orvex_get_error_reason(&r.parser), c.reason);
  }
}

TEST(OrvexCallbacks, NullSettingsAndEmptyInput) {
  orvex_settings_t settings;
  orvex_settings_init(&settings);
  orvex_t parser;
  orvex_init(&parser, HTTP_REQUEST, &settings);
  EXPECT_EQ(orvex_execute(&parser, kTwoRequests, strlen(kTwoRequests)), HPE_OK);
  // No bytes while a span is open gives one zero-length piece.
  Recorder r;
  Init(&r, HTTP_REQUEST);
  ASSERT_EQ(orvex_execute(&r.parser, "GET /ab", 7), HPE_OK);
  ASSERT_EQ(orvex_execute(&r.parser, "", 0), HPE_OK);
  EXPECT_EQ(Render(r.events, false), "mb url(/ab) url()");
}

TEST(OrvexCallbacks, HeadersCompleteTwoSwitchesProtocols) {
  Recorder r;
  Init(&r, HTTP_REQUEST);
  r.headers_complete_result = 2;
  const char* input = "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
  ASSERT_EQ(orvex_execute(&r.parser, input, strlen(input)), HPE_PAUSED_UPGRADE);
  EXPECT_STREQ(orvex_get_error_reason(&r.parser), "Pause on CONNECT/Upgrade");
  EXPECT_EQ(orvex_get_error_pos(&r.parser) - input, 37);
  EXPECT_EQ(r.parser.upgrade, 1);
}

TEST(OrvexUpgrade, ResumedRecordReadsTheNextMessageAfresh) {
  Recorder r;
  Init(&r, HTTP_REQUEST);
  const char* input = "CONNECT h:1 HTTP/1.1\r\n\r\nGET /\x01";
  ASSERT_EQ(orvex_execute(&r.parser, input, strlen(input)), HPE_PAUSED_UPGRADE);
  EXPECT_EQ(r.parser.upgrade, 1);
  const char* rest = orvex_get_error_pos(&r.parser);
  EXPECT_EQ(rest - input, 24);
  // Still paused: nothing is parsed until the caller resumes.
  EXPECT_EQ(orvex_execute(&r.parser, rest, strlen(rest)), HPE_PAUSED_UPGRADE);
  orvex_resume_after_upgrade(&r.parser);
  EXPECT_EQ(orvex_execute(&r.parser, rest, strlen(rest)), HPE_INVALID_URL);
  // A failure in the next message must not read as a protocol switch.
  EXPECT_EQ(r.parser.upgrade, 0);
}

TEST(OrvexFinish, EndOfInputByState) {
  struct {
    orvex_type_t type;
    const char* input;
    orvex_errno_t result;
    const char* trace_tail;
  } const cases[] = {
      {HTTP_REQUEST, "", HPE_OK, ""},
      {HTTP_REQUEST, "\r\n", HPE_OK, ""},
      {HTTP_REQUEST, "GET / HTTP/1.1\r\n", HPE_INVALID_EOF_STATE, "url."},
      {HTTP_REQUEST, "GET / HTTP/1.1\r\n\r\n", HPE_OK, "mc"},
      {HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n\r\nbody", HPE_OK, "mc"},
      {HTTP_RESPONSE, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nbody", HPE_INVALID_EOF_STATE,
       "body"},
      {HTTP_REQUEST, "get", HPE_OK, "mb"},  // the record already holds an error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Recorder r;
    Init(&r, c.type);
    orvex_execute(&r.parser, c.input, strlen(c.input));
    orvex_errno_t stored = orvex_get_errno(&r.parser);
    EXPECT_EQ(orvex_finish(&r.parser), c.result);
    EXPECT_EQ(orvex_get_errno(&r.parser), stored);  // finish never stores its result
    if (c.result == HPE_INVALID_EOF_STATE) {
      EXPECT_STREQ(orvex_get_error_reason(&r.parser), "Invalid EOF state");
    }
    if (*c.trace_tail != '\0') {
      ASSERT_FALSE(r.events.empty());
      EXPECT_EQ(r.events.back().name, c.trace_tail);
    }
  }
}

TEST(OrvexApi, NamesAndDecisions) {
  EXPECT_STREQ(orvex_errno_name(HPE_OK), "HPE_OK");
  EXPECT_STREQ(orvex_errno_name(HPE_INVALID_TRANSFER_ENCODING), "HPE_INVALID_TRANSFER_ENCODING");
  EXPECT_STREQ(orvex_errno_name(HPE_CR_EXPECTED), "HPE_CR_EXPECTED");
  EXPECT_STREQ(orvex_method_name(HTTP_DELETE), "DELETE");
  EXPECT_STREQ(orvex_method_name(HTTP_MSEARCH), "M-SEARCH");
  EXPECT_STREQ(orvex_method_name(HTTP_PRI), "PRI");
  EXPECT_STREQ(orvex_method_name(HTTP_FLUSH), "FLUSH");

  // Every method name parses to its own number, whole or split.
  for (int m = 0; m < ORVEX_METHOD_COUNT; m++) {
    if (m == HTTP_PRI) continue;
    const char* protocol = m == HTTP_SOURCE     ? "ICE/1.0"
                           : m >= HTTP_DESCRIBE ? "RTSP/1.0"
                                                : "HTTP/1.1";
    std::string line = std::string(orvex_method_name(static_cast<orvex_method_t>(m))) + " / " +
                       protocol + "\r\n";
    for (size_t cut = 0; cut <= line.size(); cut++) {
      orvex_t parser;
      orvex_init(&parser, HTTP_REQUEST, nullptr);
      ASSERT_EQ(orvex_execute(&parser, line.data(), cut), HPE_OK) << line;
      ASSERT_EQ(orvex_execute(&parser, line.data() + cut, line.size() - cut), HPE_OK) << line;
      ASSERT_EQ(parser.method, m) << line;
    }
  }

  orvex_t parser;
  orvex_init(&parser, HTTP_REQUEST, nullptr);
  parser.data = &parser;
  parser.lenient_flags = ORVEX_LENIENT_HEADERS;
  orvex_execute(&parser, "GET / HTTP/1.1\r\n", 16);
  orvex_reset(&parser);
  EXPECT_EQ(parser.data, &parser);
  EXPECT_EQ(parser.type, HTTP_REQUEST);
  EXPECT_EQ(parser.lenient_flags, ORVEX_LENIENT_HEADERS);
  EXPECT_EQ(parser.finish, FINISH_NONE);
  EXPECT_EQ(parser.index, 0);
}

}  // namespace
