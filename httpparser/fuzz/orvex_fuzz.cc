// libFuzzer target for orvex. Input layout: byte 0 picks the parser type,
// byte 1 the leniency flags (low five bits) and the on_headers_complete
// result (top two bits), byte 2 seeds the splits; the rest is the
// stream of messages. Every piece handed to the parser lives in its own
// allocation of exactly its size, so AddressSanitizer sees any read outside
// it; the target checks that every span lies inside the piece it came from
// and that a parse in random pieces reports what the whole parse reports.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orvex.h"
#include "trace.h"

namespace {

struct Event {
  std::string name;
  std::string data;
  bool is_data;
};

struct Run {
  orvex_t parser;  // first, so callbacks find the run from the record
  orvex_settings_t settings;
  const char* piece_begin = nullptr;
  const char* piece_end = nullptr;
  int headers_complete_result = 0;
  std::vector<Event> events;
};

Run* Of(orvex_t* p) { return reinterpret_cast<Run*>(p); }

void Note(orvex_t* p, const char* name) { Of(p)->events.push_back({name, "", false}); }

int Data(orvex_t* p, const char* name, const char* at, size_t n) {
  Run* r = Of(p);
  if (n > 0 && (at < r->piece_begin || at + n > r->piece_end)) abort();  // span outside input
  if (!r->events.empty() && r->events.back().is_data && r->events.back().name == name) {
    r->events.back().data.append(at, n);  // merge the pieces of one span
  } else {
    r->events.push_back({name, std::string(at, n), true});
  }
  return 0;
}

#define DATA_CB(fn, name) \
  int fn(orvex_t* p, const char* at, size_t n) { return Data(p, name, at, n); }
#define NOTE_CB(fn, name) \
  int fn(orvex_t* p) {    \
    Note(p, name);        \
    return 0;             \
  }
DATA_CB(OnUrl, "url")
DATA_CB(OnStatus, "st")
DATA_CB(OnHeaderField, "hf")
DATA_CB(OnHeaderValue, "hv")
DATA_CB(OnBody, "body")
NOTE_CB(OnMessageBegin, "mb")
NOTE_CB(OnMessageComplete, "mc")
NOTE_CB(OnChunkHeader, "ch")
NOTE_CB(OnChunkComplete, "cc")
NOTE_CB(OnUrlComplete, "url.")
NOTE_CB(OnStatusComplete, "st.")
NOTE_CB(OnHeaderFieldComplete, "hf.")
NOTE_CB(OnHeaderValueComplete, "hv.")

int OnHeadersComplete(orvex_t* p) {
  Note(p, "hc");
  return Of(p)->headers_complete_result;
}

struct Outcome {
  int code = 0;
  std::string reason;
  size_t position = 0;
};

// Parses `input` in pieces cut at `cuts`; resumes after every upgrade.
Outcome Parse(Run* r, uint8_t type, uint8_t lenient, const std::string& input,
              const std::vector<size_t>& cuts) {
  SetTraceCallbacks(&r->settings);
  orvex_init(&r->parser, static_cast<orvex_type_t>(type), &r->settings);
  r->parser.lenient_flags = lenient & 0x1F;
  // The top bits pick what on_headers_complete answers: go on, no body (a
  // response to HEAD) or a protocol switch.
  r->headers_complete_result = (lenient >> 6) % 3;

  Outcome out;
  size_t start = 0;
  std::vector<size_t> bounds = cuts;
  bounds.push_back(input.size());
  for (size_t end : bounds) {
    size_t len = end - start;
    char* piece = static_cast<char*>(malloc(len == 0 ? 1 : len));
    memcpy(piece, input.data() + start, len);
    r->piece_begin = piece;
    r->piece_end = piece + len;
    const char* data = piece;
    size_t left = len;
    for (;;) {
      int err = orvex_execute(&r->parser, data, left);
      if (err == HPE_OK) break;
      const char* pos = orvex_get_error_pos(&r->parser);
      if (pos < piece || pos > piece + len) abort();  // error position outside input
      out.position = start + static_cast<size_t>(pos - piece);
      if (err == HPE_PAUSED_UPGRADE) {
        r->events.push_back({"upgrade@" + std::to_string(out.position), "", false});
        orvex_resume_after_upgrade(&r->parser);
        left -= static_cast<size_t>(pos - data);
        data = pos;
        continue;
      }
      out.code = err;
      out.reason = orvex_get_error_reason(&r->parser);
      break;
    }
    free(piece);
    if (out.code != 0) return out;
    start = end;
  }
  out.code = orvex_finish(&r->parser);
  if (out.code != 0) out.reason = orvex_get_error_reason(&r->parser);
  out.position = input.size();
  return out;
}

// After a parse error the span under way is dropped by a whole parse but
// partly delivered by a split one; compare what came before it.
void DropOpenSpan(std::vector<Event>* events) {
  while (!events->empty() && events->back().is_data) events->pop_back();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 3) return 0;
  uint8_t type = bytes[0] % 3;
  uint8_t lenient = bytes[1];
  uint32_t seed = bytes[2] * 2654435761u + 1;
  std::string input(reinterpret_cast<const char*>(bytes) + 3, size - 3);

  std::vector<size_t> cuts;
  size_t at = 0;
  while (input.size() > 0) {
    seed = seed * 1103515245u + 12345u;
    at += 1 + (seed >> 16) % 24;
    if (at >= input.size()) break;
    cuts.push_back(at);
  }

  Run whole;
  Outcome a = Parse(&whole, type, lenient, input, {});
  Run split;
  Outcome b = Parse(&split, type, lenient, input, cuts);
  if (a.code != b.code || a.reason != b.reason || a.position != b.position) abort();
  if (a.code != HPE_OK && a.code != HPE_INVALID_EOF_STATE) {
    DropOpenSpan(&whole.events);
    DropOpenSpan(&split.events);
  }
  if (whole.events.size() != split.events.size()) abort();
  for (size_t i = 0; i < whole.events.size(); i++) {
    if (whole.events[i].name != split.events[i].name ||
        whole.events[i].data != split.events[i].data) {
      abort();
    }
  }
  return 0;
}
