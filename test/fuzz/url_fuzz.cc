// libFuzzer target over the URL parser and the host parser. The first byte
// picks the mode; the rest is the input. A successful parse must serialize
// to a text that parses back to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn_url.h"

namespace {

using vorn::url::URL;
using vorn::url::url_data;

void CheckStable(const url_data& url) {
  if (url.flags & vorn::url::URL_FLAGS_FAILED) return;
  const std::string href = URL::SerializeURL(url, false);
  URL again(href);
  if ((again.flags() & vorn::url::URL_FLAGS_FAILED) || again.href() != href) {
    fprintf(stderr, "href does not parse back: \"%s\" -> \"%s\"\n", href.c_str(),
            again.href().c_str());
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const char* input = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  switch (mode % 4) {
    case 0: {  // a URL alone
      url_data url;
      URL::Parse(input, length, vorn::url::kUnknownState, &url, false, nullptr,
                 false);
      CheckStable(url);
      break;
    }
    case 1: {  // a reference against a base: the text before the first NUL
      const char* nul = static_cast<const char*>(memchr(input, '\0', length));
      const size_t base_length = nul != nullptr ? nul - input : length;
      url_data base;
      URL::Parse(input, base_length, vorn::url::kUnknownState, &base, false,
                 nullptr, false);
      const size_t rest = nul != nullptr ? length - base_length - 1 : 0;
      url_data url;
      URL::Parse(nul != nullptr ? nul + 1 : input + length, rest,
                 vorn::url::kUnknownState, &url, false, &base,
                 !(base.flags & vorn::url::URL_FLAGS_FAILED));
      CheckStable(url);
      break;
    }
    case 2: {  // a setter: any override state on a parsed URL
      static const char* const kRecords[] = {"http://u:p@h:8/a/b?q#f",
                                             "file:///C:/x", "foo://h/p",
                                             "mailto:x"};
      url_data url;
      const char* record = kRecords[(mode >> 2) % 4];
      URL::Parse(record, strlen(record), vorn::url::kUnknownState, &url, false,
                 nullptr, false);
      URL::Parse(input, length,
                 static_cast<vorn::url::url_parse_state>((mode >> 4) % 22 - 1),
                 &url, true, nullptr, false);
      break;
    }
    case 3: {  // a host, of a special scheme or not
      std::string host;
      vorn::url::ParseHost(std::string(input, length), &host, (mode & 4) != 0);
      break;
    }
  }
  return 0;
}
