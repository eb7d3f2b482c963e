#include "vorn_url.h"

#include <uv.h>

#include <cstring>
#include <string>
#include <string_view>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_i18n.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::Null;
using v8::Object;
using v8::PropertyAttribute;
using v8::String;
using v8::Undefined;
using v8::Value;

namespace url {

// ---- Percent-encode sets and the escape table -------------------------------

namespace {

struct Bitmap {
  uint8_t bits[32];
};

constexpr Bitmap With(Bitmap set, std::string_view chars) {
  for (char c : chars) {
    const unsigned char b = static_cast<unsigned char>(c);
    set.bits[b >> 3] |= static_cast<uint8_t>(1 << (b & 7));
  }
  return set;
}

constexpr Bitmap C0Controls() {
  Bitmap set{};
  for (int b = 0; b < 0x100; b++) {
    if (b < 0x20 || b >= 0x7F) set.bits[b >> 3] |= static_cast<uint8_t>(1 << (b & 7));
  }
  return set;
}

constexpr Bitmap kC0ControlSet = C0Controls();
constexpr Bitmap kFragmentSet = With(kC0ControlSet, " \"<>`");
constexpr Bitmap kQueryNonSpecialSet = With(kC0ControlSet, " \"#<>");
constexpr Bitmap kQuerySpecialSet = With(kQueryNonSpecialSet, "'");
constexpr Bitmap kPathSet = With(kQueryNonSpecialSet, "?`{}");
constexpr Bitmap kUserinfoSet = With(kPathSet, "/:;=@[\\]^|");

struct HexTable {
  char text[1024];
};

constexpr HexTable MakeHexTable() {
  HexTable table{};
  constexpr char digits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; b++) {
    table.text[b * 4] = '%';
    table.text[b * 4 + 1] = digits[b >> 4];
    table.text[b * 4 + 2] = digits[b & 15];
    table.text[b * 4 + 3] = '\0';
  }
  return table;
}

constexpr HexTable kHexTable = MakeHexTable();

}  // namespace

namespace table_data {
const char (&hex)[1024] = kHexTable.text;
const uint8_t (&C0_CONTROL_ENCODE_SET)[32] = kC0ControlSet.bits;
const uint8_t (&FRAGMENT_ENCODE_SET)[32] = kFragmentSet.bits;
const uint8_t (&PATH_ENCODE_SET)[32] = kPathSet.bits;
const uint8_t (&USERINFO_ENCODE_SET)[32] = kUserinfoSet.bits;
const uint8_t (&QUERY_ENCODE_SET_NONSPECIAL)[32] = kQueryNonSpecialSet.bits;
const uint8_t (&QUERY_ENCODE_SET_SPECIAL)[32] = kQuerySpecialSet.bits;
}  // namespace table_data

// ---- Byte classes and small helpers -----------------------------------------

namespace {

// Marks the end of the input; distinct from every byte value.
constexpr int kEOL = -1;

inline bool BitAt(const uint8_t set[], unsigned char b) {
  return (set[b >> 3] & (1 << (b & 7))) != 0;
}

inline bool IsASCIIDigit(int ch) { return ch >= '0' && ch <= '9'; }
inline bool IsASCIIHexDigit(int ch) {
  return IsASCIIDigit(ch) || (ch >= 'a' && ch <= 'f') ||
         (ch >= 'A' && ch <= 'F');
}
inline bool IsASCIIAlpha(int ch) {
  return (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z';
}
inline bool IsASCIIAlphanumeric(int ch) {
  return IsASCIIDigit(ch) || IsASCIIAlpha(ch);
}
inline char ASCIILowercase(int ch) {
  return static_cast<char>(IsASCIIAlpha(ch) ? (ch | 0x20) : ch);
}

inline unsigned hex2bin(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return 10 + (ch - 'A');
  if (ch >= 'a' && ch <= 'f') return 10 + (ch - 'a');
  UNREACHABLE();
}

// Tested on opaque hosts.
constexpr Bitmap kForbiddenHostSet =
    With(Bitmap{}, std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));
// Tested on domains after IDNA: every control, space and DEL as well.
constexpr Bitmap kForbiddenDomainSet = [] {
  Bitmap set = With(Bitmap{}, "#%/:<>?@[\\]^|");
  for (int b = 0; b <= 0x20; b++) set.bits[b >> 3] |= static_cast<uint8_t>(1 << (b & 7));
  set.bits[0x7F >> 3] |= static_cast<uint8_t>(1 << (0x7F & 7));
  return set;
}();

// "." or "%2e", either case.
bool IsSingleDotSegment(std::string_view s) {
  if (s.size() == 1) return s[0] == '.';
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}

bool IsDoubleDotSegment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      if (s[0] != '.' && s[0] != '%') return false;
      return (s[0] == '.' && s[1] == '%' && s[2] == '2' &&
              (s[3] | 0x20) == 'e') ||
             (s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e' &&
              s[3] == '.');
    case 6:
      return s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e' &&
             s[3] == '%' && s[4] == '2' && (s[5] | 0x20) == 'e';
    default:
      return false;
  }
}

bool IsWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && IsASCIIAlpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool IsNormalizedWindowsDriveLetter(std::string_view s) {
  return s.size() >= 2 && IsASCIIAlpha(static_cast<unsigned char>(s[0])) &&
         s[1] == ':';
}

// Whether the input from p starts with a drive letter that ends there or
// at a separator.
bool StartsWithWindowsDriveLetter(const char* p, const char* end) {
  const size_t remaining = end - p;
  if (remaining < 2 || !IsASCIIAlpha(static_cast<unsigned char>(p[0])) ||
      (p[1] != ':' && p[1] != '|')) {
    return false;
  }
  if (remaining == 2) return true;
  return p[2] == '/' || p[2] == '\\' || p[2] == '?' || p[2] == '#';
}

}  // namespace

bool IsSpecial(const std::string& scheme) {
  return scheme == "ftp:" || scheme == "file:" || scheme == "http:" ||
         scheme == "https:" || scheme == "ws:" || scheme == "wss:";
}

int NormalizePort(const std::string& scheme, int port) {
  if ((port == 21 && scheme == "ftp:") || (port == 80 && scheme == "http:") ||
      (port == 443 && scheme == "https:") || (port == 80 && scheme == "ws:") ||
      (port == 443 && scheme == "wss:")) {
    return -1;
  }
  return port;
}

void AppendOrEscape(std::string* str, unsigned char ch,
                    const uint8_t encode_set[]) {
  if (BitAt(encode_set, ch)) {
    str->append(table_data::hex + ch * 4, 3);
  } else {
    str->push_back(static_cast<char>(ch));
  }
}

std::string PercentDecode(const char* input, size_t len) {
  std::string dest;
  if (len == 0) return dest;
  dest.reserve(len);
  const char* pointer = input;
  const char* end = input + len;
  while (pointer < end) {
    const char ch = pointer[0];
    const size_t remaining = end - pointer - 1;
    if (ch != '%' || remaining < 2 ||
        !IsASCIIHexDigit(static_cast<unsigned char>(pointer[1])) ||
        !IsASCIIHexDigit(static_cast<unsigned char>(pointer[2]))) {
      dest.push_back(ch);
      pointer++;
      continue;
    }
    dest.push_back(static_cast<char>(hex2bin(pointer[1]) * 16 +
                                     hex2bin(pointer[2])));
    pointer += 3;
  }
  return dest;
}

void ShortenUrlPath(url_data* url) {
  if (url->path.empty()) return;
  if (url->path.size() == 1 && url->scheme == "file:" &&
      IsNormalizedWindowsDriveLetter(url->path[0])) {
    return;
  }
  url->path.pop_back();
}

// ---- Hosts -----------------------------------------------------------------

namespace {

enum class HostType {
  H_FAILED,
  H_DOMAIN,
  H_IPV4,
  H_IPV6,
  H_OPAQUE,
};

// One host, parsed once and serialized once.
class URLHost {
 public:
  void ParseHost(const char* input, size_t length, bool is_special,
                 bool unicode = false);
  void ParseIPv4Host(const char* input, size_t length);
  void ParseIPv6Host(const char* input, size_t length);
  void ParseOpaqueHost(const char* input, size_t length);

  bool ParsingFailed() const { return type_ == HostType::H_FAILED; }
  std::string ToStringMove();

 private:
  void SetOpaque(std::string&& text) {
    type_ = HostType::H_OPAQUE;
    text_ = std::move(text);
  }
  void SetDomain(std::string&& text) {
    type_ = HostType::H_DOMAIN;
    text_ = std::move(text);
  }

  HostType type_ = HostType::H_FAILED;
  union {
    uint32_t ipv4;
    uint16_t ipv6[8];
  } value_ = {0};
  // The domain or the opaque host.
  std::string text_;
};

bool ToASCII(const std::string& input, std::string* output) {
  MaybeStackBuffer<char> buf;
  if (i18n::ToASCII(&buf, input.data(), input.size(),
                    i18n::idna_mode::kDefault) < 0 ||
      buf.length() == 0) {
    return false;
  }
  output->assign(*buf, buf.length());
  return true;
}

bool ToUnicode(const std::string& input, std::string* output) {
  MaybeStackBuffer<char> buf;
  if (i18n::ToUnicode(&buf, input.data(), input.size()) < 0) return false;
  output->assign(*buf, buf.length());
  return true;
}

// One IPv4 part, or -1 when it is not a number in its base.
int64_t ParseIPv4Number(const char* start, const char* end) {
  if (end == start) return -1;
  unsigned radix = 10;
  if (end - start >= 2 && start[0] == '0') {
    if (start[1] == 'x' || start[1] == 'X') {
      radix = 16;
      start += 2;
    } else {
      radix = 8;
      start += 1;
    }
  }
  if (end == start) return 0;
  constexpr int64_t kMax = INT64_MAX;
  int64_t value = 0;
  for (const char* p = start; p < end; p++) {
    const int ch = static_cast<unsigned char>(*p);
    unsigned digit;
    if (radix == 8) {
      if (ch < '0' || ch > '7') return -1;
      digit = ch - '0';
    } else if (radix == 10) {
      if (!IsASCIIDigit(ch)) return -1;
      digit = ch - '0';
    } else {
      if (!IsASCIIHexDigit(ch)) return -1;
      digit = hex2bin(static_cast<char>(ch));
    }
    // Saturates: any value this large fails the range checks anyway.
    if (value > (kMax - digit) / radix) {
      value = kMax;
    } else {
      value = value * radix + digit;
    }
  }
  return value;
}

// Whether the last dot-separated part (a single trailing empty part aside)
// is a number, which makes the whole text an IPv4 address or nothing.
bool EndsInANumber(std::string_view text) {
  if (text.empty()) return false;
  std::string_view rest = text;
  if (rest.back() == '.') {
    rest.remove_suffix(1);
    // The only part was the empty one.
    if (rest.empty()) return false;
  }
  const size_t dot = rest.rfind('.');
  std::string_view last =
      dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && IsASCIIDigit(static_cast<unsigned char>(c));
  if (digits) return true;
  return ParseIPv4Number(last.data(), last.data() + last.size()) != -1;
}

void URLHost::ParseIPv4Host(const char* input, size_t length) {
  CHECK_EQ(type_, HostType::H_FAILED);
  const char* pointer = input;
  const char* mark = input;
  const char* end = pointer + length;
  int parts = 0;
  int too_big = 0;
  uint64_t numbers[4];

  if (length == 0) return;
  while (pointer <= end) {
    const int ch = pointer < end ? static_cast<unsigned char>(*pointer) : kEOL;
    const bool last_byte = end - pointer == 1;
    if (ch == '.' || ch == kEOL) {
      if (++parts > 4) return;
      if (pointer == mark) return;
      const int64_t n = ParseIPv4Number(mark, pointer);
      if (n < 0) return;
      if (n > 255) too_big++;
      numbers[parts - 1] = static_cast<uint64_t>(n);
      mark = pointer + 1;
      // A single trailing dot ends the last part.
      if (ch == '.' && last_byte) break;
    }
    pointer++;
  }
  static constexpr uint64_t kPow256[] = {1, 256, 65536, 16777216,
                                         4294967296ULL};
  const uint64_t last = numbers[parts - 1];
  if (too_big > 1 || (too_big == 1 && last <= 255) ||
      last >= kPow256[5 - parts]) {
    return;
  }
  uint32_t value = static_cast<uint32_t>(last);
  for (int i = 0; i < parts - 1; i++) {
    value += static_cast<uint32_t>(numbers[i] * kPow256[3 - i]);
  }
  type_ = HostType::H_IPV4;
  value_.ipv4 = value;
}

void URLHost::ParseIPv6Host(const char* input, size_t length) {
  CHECK_EQ(type_, HostType::H_FAILED);
  // The address parser stops at a NUL; a host with one inside is no address.
  if (memchr(input, '\0', length) != nullptr) return;
  MaybeStackBuffer<char, 1024> buf(length + 1);
  memcpy(*buf, input, length);
  buf[length] = '\0';
  unsigned char bytes[16];
  if (uv_inet_pton(AF_INET6, *buf, bytes) != 0) return;
  for (int i = 0; i < 8; i++) {
    value_.ipv6[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  }
  type_ = HostType::H_IPV6;
}

void URLHost::ParseOpaqueHost(const char* input, size_t length) {
  CHECK_EQ(type_, HostType::H_FAILED);
  std::string output;
  output.reserve(length);
  for (size_t i = 0; i < length; i++) {
    const unsigned char ch = static_cast<unsigned char>(input[i]);
    if (BitAt(kForbiddenHostSet.bits, ch)) return;
    AppendOrEscape(&output, ch, table_data::C0_CONTROL_ENCODE_SET);
  }
  SetOpaque(std::move(output));
}

void URLHost::ParseHost(const char* input, size_t length, bool is_special,
                        bool unicode) {
  CHECK_EQ(type_, HostType::H_FAILED);
  if (length == 0) return;
  if (input[0] == '[') {
    if (input[length - 1] != ']') return;
    return ParseIPv6Host(input + 1, length - 2);
  }
  if (!is_special) return ParseOpaqueHost(input, length);

  std::string decoded = PercentDecode(input, length);
  if (!ToASCII(decoded, &decoded)) return;
  for (char c : decoded) {
    if (BitAt(kForbiddenDomainSet.bits, static_cast<unsigned char>(c))) return;
  }
  if (EndsInANumber(decoded)) {
    return ParseIPv4Host(decoded.data(), decoded.size());
  }
  if (unicode && !ToUnicode(decoded, &decoded)) return;
  SetDomain(std::move(decoded));
}

std::string URLHost::ToStringMove() {
  std::string out;
  switch (type_) {
    case HostType::H_DOMAIN:
    case HostType::H_OPAQUE:
      out = std::move(text_);
      break;
    case HostType::H_IPV4: {
      out.reserve(15);
      for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((value_.ipv4 >> shift) & 0xFF);
        if (shift > 0) out += '.';
      }
      break;
    }
    case HostType::H_IPV6: {
      // The first longest run of two or more zero pieces becomes "::".
      int start = -1, run = 0;
      for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && value_.ipv6[j] == 0) j++;
        if (j - i > run && j - i >= 2) {
          start = i;
          run = j - i;
        }
        i = j == i ? i + 1 : j;
      }
      out.reserve(41);
      out += '[';
      char piece[5];
      for (int i = 0; i < 8;) {
        if (i == start) {
          out += i == 0 ? "::" : ":";
          i += run;
          continue;
        }
        snprintf(piece, sizeof(piece), "%x", value_.ipv6[i]);
        out += piece;
        if (++i < 8) out += ':';
      }
      out += ']';
      break;
    }
    case HostType::H_FAILED:
      break;
  }
  type_ = HostType::H_FAILED;
  return out;
}

}  // namespace

bool ParseHost(const std::string& input, std::string* output,
               bool is_special) {
  if (input.empty()) {
    output->clear();
    return true;
  }
  URLHost host;
  host.ParseHost(input.data(), input.size(), is_special);
  if (host.ParsingFailed()) return false;
  *output = host.ToStringMove();
  return true;
}

// ---- The basic URL parser -----------------------------------------------------

namespace {

// Copies of base components for relative references; the port always.
enum CopyParts {
  kCopyCredentials = 1,
  kCopyHost = 2,
  kCopyPath = 4,
  kCopyQuery = 8,
};

void CopyFromBase(url_data* url, const url_data* base, int parts) {
  if (parts & kCopyCredentials) {
    if (base->flags & URL_FLAGS_HAS_USERNAME) {
      url->flags |= URL_FLAGS_HAS_USERNAME;
      url->username = base->username;
    }
    if (base->flags & URL_FLAGS_HAS_PASSWORD) {
      url->flags |= URL_FLAGS_HAS_PASSWORD;
      url->password = base->password;
    }
  }
  if ((parts & kCopyHost) && (base->flags & URL_FLAGS_HAS_HOST)) {
    url->flags |= URL_FLAGS_HAS_HOST;
    url->host = base->host;
  }
  if ((parts & kCopyPath) && (base->flags & URL_FLAGS_HAS_PATH)) {
    url->flags |= URL_FLAGS_HAS_PATH;
    url->path = base->path;
  }
  if ((parts & kCopyQuery) && (base->flags & URL_FLAGS_HAS_QUERY)) {
    url->flags |= URL_FLAGS_HAS_QUERY;
    url->query = base->query;
  }
  url->port = base->port;
}

inline void SetSpecial(url_data* url, bool special) {
  if (special) {
    url->flags |= URL_FLAGS_SPECIAL;
  } else {
    url->flags &= ~URL_FLAGS_SPECIAL;
  }
}

}  // namespace

void URL::Parse(const char* input, size_t len,
                enum url_parse_state state_override, url_data* url,
                bool has_url, const url_data* base, bool has_base) {
  const char* p = input;
  const char* end = input + len;

  if (!has_url) {
    while (p < end && static_cast<unsigned char>(*p) <= 0x20) p++;
    while (end > p && static_cast<unsigned char>(end[-1]) <= 0x20) end--;
  }

  // Tabs and newlines are removed; the input is copied only when it has one.
  std::string stripped;
  for (const char* q = p; q < end; q++) {
    if (*q == '\t' || *q == '\n' || *q == '\r') {
      stripped.reserve(end - p);
      for (const char* r = p; r < end; r++) {
        if (*r != '\t' && *r != '\n' && *r != '\r') stripped.push_back(*r);
      }
      p = stripped.data();
      end = p + stripped.size();
      break;
    }
  }
  const char* const start = p;
  len = end - start;

  const bool has_state_override = state_override != kUnknownState;
  enum url_parse_state state = kSchemeStart;
  if (has_state_override) {
    if (static_cast<unsigned int>(state_override) > kFragment) {
      url->flags |= URL_FLAGS_INVALID_PARSE_STATE;
      return;
    }
    state = state_override;
  }

  bool at_seen = false;
  bool password_token_seen = false;
  bool bracket_seen = false;
  std::string buffer;
  buffer.reserve(len);

  // pos runs up to and including len, where ch is the end marker. A state
  // that reprocesses sets `again`; one that skips moves pos once more.
  for (size_t pos = 0; pos <= len;) {
    const int ch = pos < len ? static_cast<unsigned char>(start[pos]) : kEOL;
    bool special = (url->flags & URL_FLAGS_SPECIAL) != 0;
    bool special_back_slash = special && ch == '\\';
    bool again = false;

    switch (state) {
      case kSchemeStart:
        if (IsASCIIAlpha(ch)) {
          buffer += ASCIILowercase(ch);
          state = kScheme;
        } else if (!has_state_override) {
          state = kNoScheme;
          again = true;
        } else {
          url->flags |= URL_FLAGS_FAILED;
          return;
        }
        break;
      case kScheme:
        if (IsASCIIAlphanumeric(ch) || ch == '+' || ch == '-' || ch == '.') {
          buffer += ASCIILowercase(ch);
        } else if (ch == ':' || (has_state_override && ch == kEOL)) {
          if (has_state_override && buffer.empty()) {
            url->flags |= URL_FLAGS_TERMINATED;
            return;
          }
          buffer += ':';
          const bool new_is_special = IsSpecial(buffer);
          if (has_state_override) {
            if (special != new_is_special ||
                (buffer == "file:" &&
                 ((url->flags & URL_FLAGS_HAS_USERNAME) ||
                  (url->flags & URL_FLAGS_HAS_PASSWORD) || url->port != -1)) ||
                (url->scheme == "file:" && url->host.empty())) {
              url->flags |= URL_FLAGS_TERMINATED;
              return;
            }
          }
          url->scheme = std::move(buffer);
          buffer.clear();
          url->port = NormalizePort(url->scheme, url->port);
          SetSpecial(url, new_is_special);
          if (has_state_override) return;
          if (url->scheme == "file:") {
            state = kFile;
          } else if (new_is_special && has_base &&
                     url->scheme == base->scheme) {
            state = kSpecialRelativeOrAuthority;
          } else if (new_is_special) {
            state = kSpecialAuthoritySlashes;
          } else if (pos + 1 < len && start[pos + 1] == '/') {
            state = kPathOrAuthority;
            pos++;
          } else {
            url->flags |= URL_FLAGS_CANNOT_BE_BASE | URL_FLAGS_HAS_PATH;
            url->path.emplace_back("");
            state = kCannotBeBase;
          }
        } else if (!has_state_override) {
          buffer.clear();
          state = kNoScheme;
          pos = 0;
          again = true;
        } else {
          url->flags |= URL_FLAGS_FAILED;
          return;
        }
        break;
      case kNoScheme: {
        const bool base_cannot_be_base =
            has_base && (base->flags & URL_FLAGS_CANNOT_BE_BASE);
        if (!has_base || (base_cannot_be_base && ch != '#')) {
          url->flags |= URL_FLAGS_FAILED;
          return;
        } else if (base_cannot_be_base) {
          url->scheme = base->scheme;
          SetSpecial(url, IsSpecial(url->scheme));
          CopyFromBase(url, base, kCopyPath | kCopyQuery);
          url->port = -1;
          url->flags |= URL_FLAGS_CANNOT_BE_BASE;
          state = kFragment;
        } else if (base->scheme != "file:") {
          state = kRelative;
          again = true;
        } else {
          url->scheme = "file:";
          url->flags |= URL_FLAGS_SPECIAL;
          state = kFile;
          again = true;
        }
        break;
      }
      case kSpecialRelativeOrAuthority:
        if (ch == '/' && pos + 1 < len && start[pos + 1] == '/') {
          state = kSpecialAuthorityIgnoreSlashes;
          pos++;
        } else {
          state = kRelative;
          again = true;
        }
        break;
      case kPathOrAuthority:
        if (ch == '/') {
          state = kAuthority;
        } else {
          state = kPath;
          again = true;
        }
        break;
      case kRelative:
        // Reachable without a base only through an explicit override.
        if (!has_base) {
          url->flags |= URL_FLAGS_FAILED;
          return;
        }
        url->scheme = base->scheme;
        special = IsSpecial(url->scheme);
        SetSpecial(url, special);
        special_back_slash = special && ch == '\\';
        switch (ch) {
          case kEOL:
            CopyFromBase(url, base,
                         kCopyCredentials | kCopyHost | kCopyQuery | kCopyPath);
            break;
          case '/':
            state = kRelativeSlash;
            break;
          case '?':
            CopyFromBase(url, base, kCopyCredentials | kCopyHost | kCopyPath);
            state = kQuery;
            break;
          case '#':
            CopyFromBase(url, base,
                         kCopyCredentials | kCopyHost | kCopyQuery | kCopyPath);
            state = kFragment;
            break;
          default:
            if (special_back_slash) {
              state = kRelativeSlash;
            } else {
              CopyFromBase(url, base, kCopyCredentials | kCopyHost);
              if (base->flags & URL_FLAGS_HAS_PATH) {
                url->flags |= URL_FLAGS_HAS_PATH;
                url->path = base->path;
                ShortenUrlPath(url);
              }
              state = kPath;
              again = true;
            }
        }
        break;
      case kRelativeSlash:
        if (IsSpecial(url->scheme) && (ch == '/' || ch == '\\')) {
          state = kSpecialAuthorityIgnoreSlashes;
        } else if (ch == '/') {
          state = kAuthority;
        } else {
          if (!has_base) {
            url->flags |= URL_FLAGS_FAILED;
            return;
          }
          CopyFromBase(url, base, kCopyCredentials | kCopyHost);
          state = kPath;
          again = true;
        }
        break;
      case kSpecialAuthoritySlashes:
        state = kSpecialAuthorityIgnoreSlashes;
        if (ch == '/' && pos + 1 < len && start[pos + 1] == '/') {
          pos++;
        } else {
          again = true;
        }
        break;
      case kSpecialAuthorityIgnoreSlashes:
        if (ch != '/' && ch != '\\') {
          state = kAuthority;
          again = true;
        }
        break;
      case kAuthority:
        if (ch == '@') {
          if (at_seen) buffer.insert(0, "%40");
          at_seen = true;
          if (!buffer.empty() && buffer[0] != ':') {
            url->flags |= URL_FLAGS_HAS_USERNAME;
          }
          for (char c : buffer) {
            const unsigned char b = static_cast<unsigned char>(c);
            if (b == ':') {
              url->flags |= URL_FLAGS_HAS_PASSWORD;
              if (!password_token_seen) {
                password_token_seen = true;
                continue;
              }
            }
            AppendOrEscape(password_token_seen ? &url->password : &url->username,
                           b, table_data::USERINFO_ENCODE_SET);
          }
          buffer.clear();
        } else if (ch == kEOL || ch == '/' || ch == '?' || ch == '#' ||
                   special_back_slash) {
          if (at_seen && buffer.empty()) {
            url->flags |= URL_FLAGS_FAILED;
            return;
          }
          pos -= buffer.size();
          buffer.clear();
          state = kHost;
          again = true;
        } else {
          buffer += static_cast<char>(ch);
        }
        break;
      case kHost:
      case kHostname:
        if (has_state_override && url->scheme == "file:") {
          state = kFileHost;
          again = true;
        } else if (ch == ':' && !bracket_seen) {
          if (buffer.empty()) {
            url->flags |= URL_FLAGS_FAILED;
            return;
          }
          if (state_override == kHostname) return;
          url->flags |= URL_FLAGS_HAS_HOST;
          if (!ParseHost(buffer, &url->host, special)) {
            url->flags |= URL_FLAGS_FAILED;
            return;
          }
          buffer.clear();
          state = kPort;
        } else if (ch == kEOL || ch == '/' || ch == '?' || ch == '#' ||
                   special_back_slash) {
          if (special && buffer.empty()) {
            url->flags |= URL_FLAGS_FAILED;
            return;
          }
          if (has_state_override && buffer.empty() &&
              (!url->username.empty() || !url->password.empty() ||
               url->port != -1)) {
            url->flags |= URL_FLAGS_TERMINATED;
            return;
          }
          url->flags |= URL_FLAGS_HAS_HOST;
          if (!ParseHost(buffer, &url->host, special)) {
            url->flags |= URL_FLAGS_FAILED;
            return;
          }
          if (has_state_override) return;
          buffer.clear();
          state = kPathStart;
          again = true;
        } else {
          if (ch == '[') bracket_seen = true;
          if (ch == ']') bracket_seen = false;
          buffer += static_cast<char>(ch);
        }
        break;
      case kPort:
        if (IsASCIIDigit(ch)) {
          buffer += static_cast<char>(ch);
        } else if (has_state_override || ch == kEOL || ch == '/' ||
                   ch == '?' || ch == '#' || special_back_slash) {
          if (!buffer.empty()) {
            int port = 0;
            for (char c : buffer) {
              port = port * 10 + (c - '0');
              if (port > 0xFFFF) {
                // A host setter keeps its host and drops the bad port.
                if (state_override == kHost) {
                  url->port = -1;
                } else {
                  url->flags |= URL_FLAGS_FAILED;
                }
                return;
              }
            }
            url->port = NormalizePort(url->scheme, port);
            if (url->port == -1) url->flags |= URL_FLAGS_IS_DEFAULT_SCHEME_PORT;
            buffer.clear();
          } else if (has_state_override) {
            if (state_override == kHost) {
              url->port = -1;
            } else {
              url->flags |= URL_FLAGS_TERMINATED;
            }
            return;
          }
          state = kPathStart;
          again = true;
        } else {
          url->flags |= URL_FLAGS_FAILED;
          return;
        }
        break;
      case kFile:
        url->scheme = "file:";
        url->host.clear();
        url->flags |= URL_FLAGS_HAS_HOST;
        if (ch == '/' || ch == '\\') {
          state = kFileSlash;
        } else if (has_base && base->scheme == "file:") {
          switch (ch) {
            case kEOL:
              CopyFromBase(url, base, kCopyHost | kCopyPath | kCopyQuery);
              url->port = -1;
              break;
            case '?':
              CopyFromBase(url, base, kCopyHost | kCopyPath);
              url->port = -1;
              url->flags |= URL_FLAGS_HAS_QUERY;
              url->query.clear();
              state = kQuery;
              break;
            case '#':
              CopyFromBase(url, base, kCopyHost | kCopyPath | kCopyQuery);
              url->port = -1;
              url->flags |= URL_FLAGS_HAS_FRAGMENT;
              url->fragment.clear();
              state = kFragment;
              break;
            default:
              url->query.clear();
              CopyFromBase(url, base, kCopyHost | kCopyPath);
              url->port = -1;
              if (StartsWithWindowsDriveLetter(start + pos, end)) {
                url->path.clear();
              } else {
                ShortenUrlPath(url);
              }
              state = kPath;
              again = true;
              break;
          }
        } else {
          state = kPath;
          again = true;
        }
        break;
      case kFileSlash:
        if (ch == '/' || ch == '\\') {
          state = kFileHost;
        } else {
          if (has_base && base->scheme == "file:") {
            url->flags |= URL_FLAGS_HAS_HOST;
            url->host = base->host;
            if (!StartsWithWindowsDriveLetter(start + pos, end) &&
                !base->path.empty() &&
                IsNormalizedWindowsDriveLetter(base->path[0])) {
              url->flags |= URL_FLAGS_HAS_PATH;
              url->path.push_back(base->path[0]);
            }
          }
          state = kPath;
          again = true;
        }
        break;
      case kFileHost:
        if (ch == kEOL || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          if (!has_state_override && IsWindowsDriveLetter(buffer)) {
            // The drive letter stays in the buffer as the first segment.
            state = kPath;
          } else if (buffer.empty()) {
            url->flags |= URL_FLAGS_HAS_HOST;
            url->host.clear();
            if (has_state_override) return;
            state = kPathStart;
          } else {
            std::string host;
            if (!ParseHost(buffer, &host, special)) {
              url->flags |= URL_FLAGS_FAILED;
              return;
            }
            if (host == "localhost") host.clear();
            url->flags |= URL_FLAGS_HAS_HOST;
            url->host = std::move(host);
            if (has_state_override) return;
            buffer.clear();
            state = kPathStart;
          }
          again = true;
        } else {
          buffer += static_cast<char>(ch);
        }
        break;
      case kPathStart:
        if (IsSpecial(url->scheme)) {
          state = kPath;
          again = ch != '/' && ch != '\\';
        } else if (!has_state_override && ch == '?') {
          url->flags |= URL_FLAGS_HAS_QUERY;
          url->query.clear();
          state = kQuery;
        } else if (!has_state_override && ch == '#') {
          url->flags |= URL_FLAGS_HAS_FRAGMENT;
          url->fragment.clear();
          state = kFragment;
        } else if (ch != kEOL) {
          state = kPath;
          again = ch != '/';
        } else if (has_state_override && !(url->flags & URL_FLAGS_HAS_HOST)) {
          url->flags |= URL_FLAGS_HAS_PATH;
          url->path.emplace_back("");
        }
        break;
      case kPath:
        if (ch == kEOL || ch == '/' || special_back_slash ||
            (!has_state_override && (ch == '?' || ch == '#'))) {
          const bool slash = ch == '/' || special_back_slash;
          if (IsDoubleDotSegment(buffer)) {
            ShortenUrlPath(url);
            if (!slash) {
              url->flags |= URL_FLAGS_HAS_PATH;
              url->path.emplace_back("");
            }
          } else if (IsSingleDotSegment(buffer)) {
            if (!slash) {
              url->flags |= URL_FLAGS_HAS_PATH;
              url->path.emplace_back("");
            }
          } else {
            if (url->scheme == "file:" && url->path.empty() &&
                IsWindowsDriveLetter(buffer)) {
              buffer[1] = ':';
            }
            url->flags |= URL_FLAGS_HAS_PATH;
            url->path.emplace_back(std::move(buffer));
          }
          buffer.clear();
          if (ch == '?') {
            url->flags |= URL_FLAGS_HAS_QUERY;
            url->query.clear();
            state = kQuery;
          } else if (ch == '#') {
            url->flags |= URL_FLAGS_HAS_FRAGMENT;
            url->fragment.clear();
            state = kFragment;
          }
        } else {
          AppendOrEscape(&buffer, static_cast<unsigned char>(ch),
                         table_data::PATH_ENCODE_SET);
        }
        break;
      case kCannotBeBase:
        switch (ch) {
          case '?':
            state = kQuery;
            break;
          case '#':
            state = kFragment;
            break;
          default:
            if (url->path.empty()) {
              url->path.emplace_back("");
            } else if (ch != kEOL) {
              AppendOrEscape(&url->path[0], static_cast<unsigned char>(ch),
                             table_data::C0_CONTROL_ENCODE_SET);
            }
        }
        break;
      case kQuery:
        if (ch == kEOL || (!has_state_override && ch == '#')) {
          url->flags |= URL_FLAGS_HAS_QUERY;
          url->query = std::move(buffer);
          buffer.clear();
          if (ch == '#') state = kFragment;
        } else {
          AppendOrEscape(&buffer, static_cast<unsigned char>(ch),
                         special ? table_data::QUERY_ENCODE_SET_SPECIAL
                                 : table_data::QUERY_ENCODE_SET_NONSPECIAL);
        }
        break;
      case kFragment:
        if (ch == kEOL) {
          url->flags |= URL_FLAGS_HAS_FRAGMENT;
          url->fragment = std::move(buffer);
        } else {
          AppendOrEscape(&buffer, static_cast<unsigned char>(ch),
                         table_data::FRAGMENT_ENCODE_SET);
        }
        break;
      default:
        UNREACHABLE();
    }

    if (!again) pos++;
  }
}

// ---- Serialization and file paths -------------------------------------------

std::string URL::SerializeURL(const url_data& url, bool exclude_fragment) {
  size_t size = url.scheme.size() + url.username.size() +
                url.password.size() + url.host.size() + url.query.size() +
                url.fragment.size() + 10;
  for (const std::string& segment : url.path) size += segment.size() + 1;
  std::string output;
  output.reserve(size);

  output += url.scheme;
  if (url.flags & URL_FLAGS_HAS_HOST) {
    output += "//";
    if (url.flags & (URL_FLAGS_HAS_USERNAME | URL_FLAGS_HAS_PASSWORD)) {
      if (url.flags & URL_FLAGS_HAS_USERNAME) output += url.username;
      if (url.flags & URL_FLAGS_HAS_PASSWORD) {
        output += ':';
        output += url.password;
      }
      output += '@';
    }
    output += url.host;
    if (url.port != -1) {
      output += ':';
      output += std::to_string(url.port);
    }
  }
  if (url.flags & URL_FLAGS_CANNOT_BE_BASE) {
    if (!url.path.empty()) output += url.path[0];
  } else {
    // Keeps "//x" from reading as a host when the URL has none.
    if (!(url.flags & URL_FLAGS_HAS_HOST) && url.path.size() > 1 &&
        url.path[0].empty()) {
      output += "/.";
    }
    for (const std::string& segment : url.path) {
      output += '/';
      output += segment;
    }
  }
  if (url.flags & URL_FLAGS_HAS_QUERY) {
    output += '?';
    output += url.query;
  }
  if (!exclude_fragment && (url.flags & URL_FLAGS_HAS_FRAGMENT)) {
    output += '#';
    output += url.fragment;
  }
  return output;
}

URL URL::FromFilePath(const std::string& file_path) {
  URL url;
  Parse("file://", 7, kUnknownState, &url.context_, false, nullptr, false);
  // "%" is escaped so that the path parser never decodes it.
  std::string escaped;
  escaped.reserve(file_path.size());
  for (char c : file_path) {
    escaped += c;
    if (c == '%') escaped += "25";
  }
  url.context_.path.clear();
  Parse(escaped.data(), escaped.size(), kPathStart, &url.context_, true,
        nullptr, false);
  return url;
}

std::string URL::ToFilePath() const {
  if (context_.scheme != "file:") return "";
  if ((context_.flags & URL_FLAGS_HAS_HOST) && !context_.host.empty()) {
    return "";
  }
  std::string path;
  for (const std::string& segment : context_.path) {
    std::string decoded = PercentDecode(segment.data(), segment.size());
    if (decoded.find('/') != std::string::npos) return "";
    path += '/';
    path += decoded;
  }
  return path;
}

// ---- The url binding ---------------------------------------------------------

namespace {

Local<String> Utf8String(Isolate* isolate, const std::string& text) {
  return String::NewFromUtf8(isolate, text.data(), NewStringType::kNormal,
                             static_cast<int>(text.size()))
      .ToLocalChecked();
}

Local<String> GetSpecial(Environment* env, const std::string& scheme) {
  if (scheme == "ftp:") return env->ftp_string();
  if (scheme == "file:") return env->file_string();
  if (scheme == "http:") return env->http_string();
  if (scheme == "https:") return env->https_string();
  if (scheme == "ws:") return env->ws_string();
  if (scheme == "wss:") return env->wss_string();
  UNREACHABLE();
}

constexpr int kArgCount = 9;

// The nine values handed to the completion callback and the url constructor.
bool SetArgs(Environment* env, Local<Value> argv[kArgCount],
             const url_data& url) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  argv[0] = Integer::NewFromUnsigned(isolate, url.flags);
  // Chosen by the scheme itself: a context object made by hand may carry a
  // special flag beside another scheme.
  argv[1] = IsSpecial(url.scheme)
                ? GetSpecial(env, url.scheme).As<Value>()
                : OneByteString(isolate, url.scheme.data(),
                                static_cast<int>(url.scheme.size()))
                      .As<Value>();
  argv[2] = (url.flags & URL_FLAGS_HAS_USERNAME)
                ? Utf8String(isolate, url.username).As<Value>()
                : Undefined(isolate).As<Value>();
  argv[3] = (url.flags & URL_FLAGS_HAS_PASSWORD)
                ? Utf8String(isolate, url.password).As<Value>()
                : Undefined(isolate).As<Value>();
  argv[4] = (url.flags & URL_FLAGS_HAS_HOST)
                ? Utf8String(isolate, url.host).As<Value>()
                : Null(isolate).As<Value>();
  argv[5] = url.port >= 0 ? Integer::New(isolate, url.port).As<Value>()
                          : Null(isolate).As<Value>();
  argv[6] = Undefined(isolate);
  if (url.flags & URL_FLAGS_HAS_PATH) {
    if (!ToV8Value(context, url.path, isolate).ToLocal(&argv[6])) return false;
  }
  argv[7] = (url.flags & URL_FLAGS_HAS_QUERY)
                ? Utf8String(isolate, url.query).As<Value>()
                : Null(isolate).As<Value>();
  argv[8] = (url.flags & URL_FLAGS_HAS_FRAGMENT)
                ? Utf8String(isolate, url.fragment).As<Value>()
                : Null(isolate).As<Value>();
  return true;
}

// The record of the URL a setter changes: only what the state machine needs
// to decide; path, query and fragment start empty.
bool HarvestContext(Environment* env, url_data* url, Local<Object> object) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Value> value;
  if (!object->Get(context, env->flags_string()).ToLocal(&value)) return false;
  if (value->IsInt32()) {
    url->flags |= value.As<Int32>()->Value() &
                  (URL_FLAGS_SPECIAL | URL_FLAGS_CANNOT_BE_BASE |
                   URL_FLAGS_HAS_USERNAME | URL_FLAGS_HAS_PASSWORD |
                   URL_FLAGS_HAS_HOST);
  }
  if (!object->Get(context, env->scheme_string()).ToLocal(&value)) return false;
  if (value->IsString()) url->scheme = Utf8Value(isolate, value).ToString();
  if (!object->Get(context, env->port_string()).ToLocal(&value)) return false;
  if (value->IsInt32()) url->port = value.As<Int32>()->Value();
  if (url->flags & URL_FLAGS_HAS_USERNAME) {
    if (!object->Get(context, env->username_string()).ToLocal(&value)) {
      return false;
    }
    Local<Value> username = value;
    CHECK(username->IsString());
    url->username = Utf8Value(isolate, username).ToString();
  }
  if (url->flags & URL_FLAGS_HAS_PASSWORD) {
    if (!object->Get(context, env->password_string()).ToLocal(&value)) {
      return false;
    }
    Local<Value> password = value;
    CHECK(password->IsString());
    url->password = Utf8Value(isolate, password).ToString();
  }
  if (!object->Get(context, env->host_string()).ToLocal(&value)) return false;
  if (value->IsString()) url->host = Utf8Value(isolate, value).ToString();
  return true;
}

// The base of a constructor call, read from its context object.
bool HarvestBase(Environment* env, url_data* base, Local<Object> object) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<Value> value;
  if (!object->Get(context, env->flags_string()).ToLocal(&value)) return false;
  if (value->IsInt32()) base->flags = value.As<Int32>()->Value();
  if (!object->Get(context, env->port_string()).ToLocal(&value)) return false;
  if (value->IsInt32()) base->port = value.As<Int32>()->Value();
  if (!object->Get(context, env->scheme_string()).ToLocal(&value)) return false;
  base->scheme = Utf8Value(isolate, value).ToString();

  struct Component {
    Local<String> name;
    std::string* target;
    int flag;
    bool flag_when_empty;
  } components[] = {
      {env->username_string(), &base->username, URL_FLAGS_HAS_USERNAME, false},
      {env->password_string(), &base->password, URL_FLAGS_HAS_PASSWORD, false},
      {env->host_string(), &base->host, URL_FLAGS_HAS_HOST, true},
      {env->query_string(), &base->query, URL_FLAGS_HAS_QUERY, true},
      {env->fragment_string(), &base->fragment, URL_FLAGS_HAS_FRAGMENT, true},
  };
  for (const Component& c : components) {
    if (!object->Get(context, c.name).ToLocal(&value)) return false;
    if (!value->IsString()) continue;
    *c.target = Utf8Value(isolate, value).ToString();
    if (c.flag_when_empty || !c.target->empty()) base->flags |= c.flag;
  }

  if (!object->Get(context, env->path_string()).ToLocal(&value)) return false;
  if (value->IsArray()) {
    Local<Array> array = value.As<Array>();
    base->flags |= URL_FLAGS_HAS_PATH;
    const uint32_t length = array->Length();
    for (uint32_t i = 0; i < length; i++) {
      Local<Value> element;
      if (!array->Get(context, i).ToLocal(&element)) return false;
      if (element->IsString()) {
        base->path.emplace_back(Utf8Value(isolate, element).ToString());
      }
    }
  }
  return true;
}

void Parse(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 5);
  CHECK(args[0]->IsString());
  CHECK(args[2]->IsUndefined() || args[2]->IsNull() || args[2]->IsObject());
  CHECK(args[3]->IsUndefined() || args[3]->IsNull() || args[3]->IsObject());
  CHECK(args[4]->IsFunction());
  CHECK(args[5]->IsUndefined() || args[5]->IsFunction());

  Isolate* isolate = env->isolate();
  Utf8Value input(isolate, args[0]);
  enum url_parse_state state_override = kUnknownState;
  if (args[1]->IsNumber()) {
    state_override = static_cast<enum url_parse_state>(
        args[1]->Uint32Value(env->context()).FromJust());
  }

  HandleScope handle_scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);

  const bool has_context = args[3]->IsObject();
  const bool has_base = args[2]->IsObject();
  url_data url;
  url_data base;
  if (has_context && !HarvestContext(env, &url, args[3].As<Object>())) return;
  if (has_base && !HarvestBase(env, &base, args[2].As<Object>())) return;

  URL::Parse(*input, input.length(), state_override, &url, has_context, &base,
             has_base);
  if ((url.flags & URL_FLAGS_INVALID_PARSE_STATE) ||
      (state_override != kUnknownState && (url.flags & URL_FLAGS_TERMINATED))) {
    return;
  }

  if (url.flags & URL_FLAGS_FAILED) {
    if (args[5]->IsFunction()) {
      Local<Value> flags = Integer::NewFromUnsigned(isolate, url.flags);
      // The result is not used; an exception reaches the caller of parse.
      if (args[5].As<Function>()->Call(context, args.This(), 1, &flags)
              .IsEmpty()) {
        return;
      }
    }
    return;
  }
  Local<Value> argv[kArgCount];
  if (!SetArgs(env, argv, url)) return;
  if (args[4].As<Function>()->Call(context, args.This(), kArgCount, argv)
          .IsEmpty()) {
    return;
  }
}

void EncodeAuthSet(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value value(env->isolate(), args[0]);
  std::string output;
  output.reserve(value.length());
  for (size_t i = 0; i < value.length(); i++) {
    AppendOrEscape(&output, static_cast<unsigned char>(value[i]),
                   table_data::USERINFO_ENCODE_SET);
  }
  args.GetReturnValue().Set(Utf8String(env->isolate(), output));
}

void DomainTo(const FunctionCallbackInfo<Value>& args, bool unicode) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value value(env->isolate(), args[0]);
  URLHost host;
  host.ParseHost(*value, value.length(), true, unicode);
  if (host.ParsingFailed()) {
    args.GetReturnValue().Set(String::Empty(env->isolate()));
    return;
  }
  args.GetReturnValue().Set(Utf8String(env->isolate(), host.ToStringMove()));
}

void DomainToASCII(const FunctionCallbackInfo<Value>& args) {
  DomainTo(args, false);
}

void DomainToUnicode(const FunctionCallbackInfo<Value>& args) {
  DomainTo(args, true);
}

// The characters a plain path segment is made of: those the path state
// copies as they are, without the ones that need a closer look.
bool IsPlainPathChar(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case '@': case '-':
      return true;
  }
  return false;
}

// `dir` up to its last '/', as a slice to lastIndexOf('/') would leave it
// (without a '/', the last character goes).
void CutToLastSlash(std::string* dir) {
  const size_t slash = dir->rfind('/');
  dir->resize(slash != std::string::npos ? slash
                                         : (dir->empty() ? 0 : dir->size() - 1));
}

// plainRelativePathname(input, basePathname): the pathname that the relative
// `input`, all plain path characters and '/', names against the file whose
// pathname is `basePathname`; undefined when the input is not plain or the
// result is empty. The resolver asks it for nearly every import, and the
// same walk over the characters costs several times more in script.
void PlainRelativePathname(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsString());
  Local<String> input_string = args[0].As<String>();
  Local<String> base_string = args[1].As<String>();
  // Other characters are never plain; a two-byte base is left to the
  // caller's full resolution.
  if (!input_string->IsOneByte() || !base_string->IsOneByte()) return;
  MaybeStackBuffer<uint8_t, 256> input(input_string->Length());
  input_string->WriteOneByte(isolate, *input, 0, -1, String::NO_NULL_TERMINATION);
  input.SetLength(input_string->Length());
  MaybeStackBuffer<uint8_t, 256> base(base_string->Length());
  base_string->WriteOneByte(isolate, *base, 0, -1, String::NO_NULL_TERMINATION);
  base.SetLength(base_string->Length());

  std::string dir(reinterpret_cast<const char*>(*base), base.length());
  CutToLastSlash(&dir);
  const size_t length = input.length();
  size_t start = 0;
  for (size_t i = 0; i <= length; i++) {
    if (i < length && input[i] != '/') {
      if (!IsPlainPathChar(input[i])) return;
      continue;
    }
    const bool last = i == length;
    const size_t segment_length = i - start;
    if (segment_length == 2 && input[start] == '.' && input[start + 1] == '.') {
      if (!dir.empty()) CutToLastSlash(&dir);
      if (last) dir += '/';
    } else if (segment_length == 1 && input[start] == '.') {
      if (last) dir += '/';
    } else {
      dir += '/';
      dir.append(reinterpret_cast<const char*>(*input) + start, segment_length);
    }
    start = i + 1;
  }
  if (dir.empty()) return;
  Local<String> result;
  if (String::NewFromOneByte(isolate,
                             reinterpret_cast<const uint8_t*>(dir.data()),
                             NewStringType::kNormal, static_cast<int>(dir.size()))
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

void SetURLConstructor(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsFunction());
  env->set_url_constructor_function(args[0].As<Function>());
}

}  // namespace

MaybeLocal<Value> URL::ToObject(Environment* env) const {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Context::Scope context_scope(context);

  if (context_.flags & URL_FLAGS_FAILED) return MaybeLocal<Value>();

  Local<Value> argv[kArgCount];
  if (!SetArgs(env, argv, context_)) return MaybeLocal<Value>();

  MaybeLocal<Value> ret;
  {
    errors::TryCatchScope try_catch(env, errors::TryCatchScope::CatchMode::kFatal);
    ret = env->url_constructor_function()->Call(context, Undefined(isolate),
                                                kArgCount, argv);
  }
  return ret;
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Isolate* isolate = context->GetIsolate();
  SetMethod(context, target, "parse", Parse);
  SetMethodNoSideEffect(context, target, "encodeAuth", EncodeAuthSet);
  SetMethodNoSideEffect(context, target, "domainToASCII", DomainToASCII);
  SetMethodNoSideEffect(context, target, "domainToUnicode", DomainToUnicode);
  SetMethod(context, target, "setURLConstructor", SetURLConstructor);
  SetMethodNoSideEffect(context, target, "plainRelativePathname",
                        PlainRelativePathname);

  constexpr PropertyAttribute kConstant =
      static_cast<PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
  auto define = [&](const char* name, int value) {
    target
        ->DefineOwnProperty(context, OneByteString(isolate, name),
                            Integer::New(isolate, value), kConstant)
        .Check();
  };
#define XX(name, _) define(#name, name);
  FLAGS(XX)
#undef XX
#define XX(name) define(#name, name);
  PARSESTATES(XX)
#undef XX
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(Parse);
  registry->Register(EncodeAuthSet);
  registry->Register(DomainToASCII);
  registry->Register(DomainToUnicode);
  registry->Register(SetURLConstructor);
  registry->Register(PlainRelativePathname);
}

}  // namespace url
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(url, vorn::url::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(url, vorn::url::RegisterExternalReferences)
