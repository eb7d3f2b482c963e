// The C floor of URL parsing: URL::Parse over the web platform table's
// valid rows (written by bench.js --dump), repeated to 1,000,000 parses,
// each reference parsed with its base as the script layer does.
//
//   url_bench ROWS_FILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vorn_url.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: url_bench ROWS_FILE\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  struct Row {
    std::string input;
    std::string base;
    bool has_base;
  };
  std::vector<Row> rows;
  for (size_t pos = 0; pos < text.size();) {
    size_t input_length, base_length;
    int has_base;
    const size_t eol = text.find('\n', pos);
    if (eol == std::string::npos ||
        sscanf(text.substr(pos, eol - pos).c_str(), "%zu %zu %d", &input_length,
               &base_length, &has_base) != 3 ||
        eol + 1 + input_length + base_length > text.size()) {
      fprintf(stderr, "bad rows file\n");
      return 1;
    }
    pos = eol + 1;
    rows.push_back({text.substr(pos, input_length),
                    text.substr(pos + input_length, base_length),
                    has_base != 0});
    pos += input_length + base_length;
  }
  if (rows.empty()) return 1;

  using vorn::url::URL;
  using vorn::url::url_data;
  const size_t repeat = (1000000 + rows.size() - 1) / rows.size();
  size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (size_t r = 0; r < repeat; r++) {
    for (const Row& row : rows) {
      url_data base;
      if (row.has_base) {
        URL::Parse(row.base.data(), row.base.size(), vorn::url::kUnknownState,
                   &base, false, nullptr, false);
      }
      url_data url;
      URL::Parse(row.input.data(), row.input.size(), vorn::url::kUnknownState,
                 &url, false, &base, row.has_base);
      sink += url.flags;
    }
  }
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;
  printf("%zu parses of %zu valid table rows\n", repeat * rows.size(),
         rows.size());
  printf("%-44s %8.0f ms\n", "URL::Parse (C floor)", took.count() * 1e3);
  return sink == 1 ? 1 : 0;
}
