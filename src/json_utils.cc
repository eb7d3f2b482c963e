#include "json_utils.h"

#include <cinttypes>
#include <cstdio>

namespace vorn {

std::string EscapeJsonChars(const std::string& str) {
  // Indexed by the byte; the short forms where JSON has them.
  static const char* const control_symbols[0x20] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005",
      "\\u0006", "\\u0007", "\\b",     "\\t",     "\\n",     "\\u000b",
      "\\f",     "\\r",     "\\u000e", "\\u000f", "\\u0010", "\\u0011",
      "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d",
      "\\u001e", "\\u001f"};

  std::string ret;
  size_t last_pos = 0;
  size_t pos = 0;
  for (; pos < str.size(); ++pos) {
    std::string replace;
    const unsigned char c = static_cast<unsigned char>(str[pos]);
    if (c == '\\') {
      replace = "\\\\";
    } else if (c == '"') {
      replace = "\\\"";
    } else if (c < 0x20) {
      replace = control_symbols[c];
    } else {
      continue;
    }
    ret.append(str, last_pos, pos - last_pos);
    ret += replace;
    last_pos = pos + 1;
  }
  ret.append(str, last_pos, std::string::npos);
  return ret;
}

std::string Reindent(const std::string& str, int indent_depth) {
  if (indent_depth <= 0) return str;
  const std::string indent(indent_depth, ' ');
  std::string out;
  std::string::size_type pos = 0;
  for (;;) {
    std::string::size_type prev_pos = pos;
    pos = str.find('\n', pos);
    out.append(indent);
    if (pos == std::string::npos) {
      out.append(str, prev_pos, std::string::npos);
      break;
    }
    pos++;
    out.append(str, prev_pos, pos - prev_pos);
  }
  return out;
}

std::string HexAddress(uint64_t value) {
  char buffer[2 + 16 + 1];
  snprintf(buffer, sizeof(buffer), "0x%016" PRIx64, value);
  return buffer;
}

}  // namespace vorn
