#ifndef SRC_VORN_URL_H_
#define SRC_VORN_URL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "v8.h"

namespace vorn {

class Environment;

namespace url {

#define PARSESTATES(XX)                                                       \
  XX(kSchemeStart)                                                            \
  XX(kScheme)                                                                 \
  XX(kNoScheme)                                                               \
  XX(kSpecialRelativeOrAuthority)                                             \
  XX(kPathOrAuthority)                                                        \
  XX(kRelative)                                                               \
  XX(kRelativeSlash)                                                          \
  XX(kSpecialAuthoritySlashes)                                                \
  XX(kSpecialAuthorityIgnoreSlashes)                                          \
  XX(kAuthority)                                                              \
  XX(kHost)                                                                   \
  XX(kHostname)                                                               \
  XX(kPort)                                                                   \
  XX(kFile)                                                                   \
  XX(kFileSlash)                                                              \
  XX(kFileHost)                                                               \
  XX(kPathStart)                                                              \
  XX(kPath)                                                                   \
  XX(kCannotBeBase)                                                           \
  XX(kQuery)                                                                  \
  XX(kFragment)

#define FLAGS(XX)                                                             \
  XX(URL_FLAGS_NONE, 0)                                                       \
  XX(URL_FLAGS_FAILED, 0x01)                                                  \
  XX(URL_FLAGS_CANNOT_BE_BASE, 0x02)                                          \
  XX(URL_FLAGS_INVALID_PARSE_STATE, 0x04)                                     \
  XX(URL_FLAGS_TERMINATED, 0x08)                                              \
  XX(URL_FLAGS_SPECIAL, 0x10)                                                 \
  XX(URL_FLAGS_HAS_USERNAME, 0x20)                                            \
  XX(URL_FLAGS_HAS_PASSWORD, 0x40)                                            \
  XX(URL_FLAGS_HAS_HOST, 0x80)                                                \
  XX(URL_FLAGS_HAS_PATH, 0x100)                                               \
  XX(URL_FLAGS_HAS_QUERY, 0x200)                                              \
  XX(URL_FLAGS_HAS_FRAGMENT, 0x400)                                           \
  XX(URL_FLAGS_IS_DEFAULT_SCHEME_PORT, 0x800)

enum url_parse_state {
  kUnknownState = -1,
#define XX(name) name,
  PARSESTATES(XX)
#undef XX
};

enum url_flags {
#define XX(name, val) name = val,
  FLAGS(XX)
#undef XX
};

// The parsed-URL record. Presence of a component is told by its flag; the
// strings hold UTF-8 with everything outside the component's set escaped.
struct url_data {
  int32_t flags = URL_FLAGS_NONE;
  int port = -1;
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;
  std::string query;
  std::string fragment;
  std::vector<std::string> path;
};

namespace table_data {
// Entry b is "%XX\0" for byte b.
extern const char (&hex)[1024];
// 32-byte bitmaps: byte b is in a set when bit (b % 8) of byte (b / 8) is 1.
extern const uint8_t (&C0_CONTROL_ENCODE_SET)[32];
extern const uint8_t (&FRAGMENT_ENCODE_SET)[32];
extern const uint8_t (&PATH_ENCODE_SET)[32];
extern const uint8_t (&USERINFO_ENCODE_SET)[32];
extern const uint8_t (&QUERY_ENCODE_SET_NONSPECIAL)[32];
extern const uint8_t (&QUERY_ENCODE_SET_SPECIAL)[32];
}  // namespace table_data

bool IsSpecial(const std::string& scheme);
int NormalizePort(const std::string& scheme, int port);
void AppendOrEscape(std::string* str, unsigned char ch, const uint8_t encode_set[]);
std::string PercentDecode(const char* input, size_t len);
void ShortenUrlPath(url_data* url);
// The host parser for URL records: '' for an empty text, false for an
// invalid host (the output is then left alone).
bool ParseHost(const std::string& input, std::string* output, bool is_special);

class URL {
 public:
  // The basic URL parser. It never throws; the outcome is in url->flags.
  static void Parse(const char* input, size_t len,
                    enum url_parse_state state_override, url_data* url,
                    bool has_url, const url_data* base, bool has_base);

  URL(const char* input, size_t len) {
    Parse(input, len, kUnknownState, &context_, false, nullptr, false);
  }
  URL(const char* input, size_t len, const URL* base) {
    Parse(input, len, kUnknownState, &context_, false,
          base != nullptr ? &base->context_ : nullptr, base != nullptr);
  }
  explicit URL(const std::string& input) : URL(input.data(), input.size()) {}
  URL(const std::string& input, const URL& base)
      : URL(input.data(), input.size(), &base) {}

  int32_t flags() const { return context_.flags; }
  int port() const { return context_.port; }
  const std::string& protocol() const { return context_.scheme; }
  const std::string& username() const { return context_.username; }
  const std::string& password() const { return context_.password; }
  const std::string& host() const { return context_.host; }
  const std::string& query() const { return context_.query; }
  const std::string& fragment() const { return context_.fragment; }
  const std::vector<std::string>& path() const { return context_.path; }
  const url_data& context() const { return context_; }
  std::string href() const { return SerializeURL(context_, false); }

  // The URL text of a record; exclude_fragment leaves the "#..." part out.
  static std::string SerializeURL(const url_data& url, bool exclude_fragment);
  // The file: URL of a file-system path.
  static URL FromFilePath(const std::string& file_path);
  // The POSIX path of a file: URL, or '' when it has none.
  std::string ToFilePath() const;
  // A script URL object for the record (the url constructor function must
  // have been set by the script module).
  v8::MaybeLocal<v8::Value> ToObject(Environment* env) const;

 private:
  URL() = default;
  url_data context_;
};

}  // namespace url
}  // namespace vorn

#endif  // SRC_VORN_URL_H_
