// The C floor of bench/url/run.sh, one case a run; prints the seconds it
// took (CLOCK_MONOTONIC, after one untimed run):
//   url_bench ROWS_FILE url     URL::Parse over the web platform table's
//                               valid rows (written by bench.js --dump),
//                               repeated to 200,000 parses, each
//                               reference parsed with its base as the
//                               script layer does
//   url_bench ROWS_FILE legacy  each row's input alone, 200,000 parses
//   url_bench - query-parse     the 1 MB query bench.js builds, split into
//                               decoded name-value pairs
//   url_bench - query-serialize those pairs form-encoded back into text
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "vorn_url.h"

namespace {

struct Row {
  std::string input;
  std::string base;
  bool has_base;
};

bool ReadRows(const char* file, std::vector<Row>* rows) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  for (size_t pos = 0; pos < text.size();) {
    size_t input_length, base_length;
    int has_base;
    const size_t eol = text.find('\n', pos);
    if (eol == std::string::npos ||
        sscanf(text.substr(pos, eol - pos).c_str(), "%zu %zu %d", &input_length,
               &base_length, &has_base) != 3 ||
        eol + 1 + input_length + base_length > text.size()) {
      return false;
    }
    pos = eol + 1;
    rows->push_back({text.substr(pos, input_length),
                     text.substr(pos + input_length, base_length),
                     has_base != 0});
    pos += input_length + base_length;
  }
  return !rows->empty();
}

size_t ParseRows(const std::vector<Row>& rows, size_t total, bool with_base) {
  using vorn::url::URL;
  using vorn::url::url_data;
  const size_t repeat = (total + rows.size() - 1) / rows.size();
  size_t sink = 0;
  for (size_t r = 0; r < repeat; r++) {
    for (const Row& row : rows) {
      const bool has_base = with_base && row.has_base;
      url_data base;
      if (has_base) {
        URL::Parse(row.base.data(), row.base.size(), vorn::url::kUnknownState,
                   &base, false, nullptr, false);
      }
      url_data url;
      URL::Parse(row.input.data(), row.input.size(), vorn::url::kUnknownState,
                 &url, false, &base, has_base);
      sink += url.flags;
    }
  }
  return sink;
}

// The query of bench.js: pairs "key<i % 97>=v%20<i>+x%C3%A9" joined by '&'
// until they hold 1 MiB.
std::string MakeQuery() {
  std::string query;
  size_t size = 0;
  char pair[64];
  for (int i = 0; size < (1u << 20); i++) {
    const int n = snprintf(pair, sizeof(pair), "key%d=v%%20%d+x%%C3%%A9", i % 97, i);
    if (!query.empty()) query += '&';
    query.append(pair, n);
    size += n + 1;
  }
  return query;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' is a space, "%XY" a byte, anything else itself.
std::string Decode(const char* p, const char* end) {
  std::string out;
  out.reserve(end - p);
  for (; p < end; p++) {
    int hi, lo;
    if (*p == '+') {
      out += ' ';
    } else if (*p == '%' && end - p > 2 && (hi = Hex(p[1])) >= 0 && (lo = Hex(p[2])) >= 0) {
      out += static_cast<char>(hi << 4 | lo);
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs ParseQuery(const std::string& query) {
  Pairs pairs;
  const char* p = query.data();
  const char* end = p + query.size();
  while (p < end) {
    const char* amp = static_cast<const char*>(memchr(p, '&', end - p));
    if (amp == nullptr) amp = end;
    if (amp > p) {
      const char* eq = static_cast<const char*>(memchr(p, '=', amp - p));
      const char* name_end = eq == nullptr ? amp : eq;
      pairs.emplace_back(Decode(p, name_end),
                         eq == nullptr ? std::string() : Decode(eq + 1, amp));
    }
    p = amp + 1;
  }
  return pairs;
}

// The form-urlencoded serializer: alphanumerics and *-._ stay, a space is
// '+', every other byte "%XY".
void Encode(const std::string& in, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : in) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        c == '*' || c == '-' || c == '.' || c == '_') {
      *out += static_cast<char>(c);
    } else if (c == ' ') {
      *out += '+';
    } else {
      *out += '%';
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    }
  }
}

std::string Serialize(const Pairs& pairs) {
  std::string out;
  for (const auto& pair : pairs) {
    if (!out.empty()) out += '&';
    Encode(pair.first, &out);
    out += '=';
    Encode(pair.second, &out);
  }
  return out;
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: url_bench ROWS_FILE|- url|legacy|query-parse|query-serialize\n");
    return 2;
  }
  const std::string what = argv[2];
  std::vector<Row> rows;
  if ((what == "url" || what == "legacy") && !ReadRows(argv[1], &rows)) {
    fprintf(stderr, "%s: bad rows file\n", argv[1]);
    return 1;
  }
  const std::string query = MakeQuery();
  const Pairs pairs = ParseQuery(query);
  size_t sink = 0;
  double took = 0;
  for (int pass = 0; pass < 2; pass++) {
    const double start = Now();
    if (what == "url") {
      sink += ParseRows(rows, 200000, true);
    } else if (what == "legacy") {
      sink += ParseRows(rows, 200000, false);
    } else if (what == "query-parse") {
      sink += ParseQuery(query).size();
    } else if (what == "query-serialize") {
      sink += Serialize(pairs).size();
    } else {
      fprintf(stderr, "url_bench: unknown case %s\n", what.c_str());
      return 2;
    }
    took = Now() - start;
  }
  fprintf(stderr, "%zu\n", sink);
  printf("%.6f\n", took);
  return 0;
}
