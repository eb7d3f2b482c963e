// The JSON dialect both protocol parsers accept: whitespace and comments,
// and the tokens over 8-bit or 16-bit characters.
#ifndef SRC_INSPECTOR_PROTOCOL_JSON_LEXER_H_
#define SRC_INSPECTOR_PROTOCOL_JSON_LEXER_H_

#include <cstddef>

namespace vorn {
namespace inspector {
namespace protocol {
namespace json_lexer {

enum Token {
  ObjectBegin = 0,
  ObjectEnd = 1,
  ArrayBegin = 2,
  ArrayEnd = 3,
  StringLiteral = 4,
  Number = 5,
  BoolTrue = 6,
  BoolFalse = 7,
  NullToken = 8,
  ListSeparator = 9,
  ObjectPairSeparator = 10,
  InvalidToken = 11,
  NoInput = 12,
};

template <typename Char>
bool IsSpace(Char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0d);
}

template <typename Char>
bool IsHex(Char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

template <typename Char>
int HexValue(Char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// A comment that is not closed is not skipped: the next token starts at its
// slash.
template <typename Char>
const Char* SkipComment(const Char* start, const Char* end) {
  if (end - start < 2 || start[0] != '/') return start;
  if (start[1] == '/') {
    for (const Char* p = start + 2; p < end; ++p) {
      if (*p == '\n' || *p == '\r') return p + 1;
    }
    return end;
  }
  if (start[1] == '*') {
    for (const Char* p = start + 2; p + 1 < end; ++p) {
      if (p[0] == '*' && p[1] == '/') return p + 2;
    }
  }
  return start;
}

template <typename Char>
const Char* SkipWhitespaceAndComments(const Char* start, const Char* end) {
  while (start < end) {
    if (IsSpace(*start)) {
      ++start;
    } else if (*start == '/') {
      const Char* after = SkipComment(start, end);
      if (after == start) return start;
      start = after;
    } else {
      return start;
    }
  }
  return start;
}

template <typename Char>
bool ReadDigits(const Char** p, const Char* end, bool allow_leading_zero) {
  const Char* start = *p;
  while (*p < end && **p >= '0' && **p <= '9') ++*p;
  if (*p == start) return false;
  return allow_leading_zero || *start != '0' || *p - start == 1;
}

template <typename Char>
bool ReadNumber(const Char* start, const Char* end, const Char** token_end) {
  const Char* p = start;
  if (p < end && *p == '-') ++p;
  if (!ReadDigits(&p, end, false)) return false;
  if (p < end && *p == '.') {
    ++p;
    if (!ReadDigits(&p, end, true)) return false;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (!ReadDigits(&p, end, true)) return false;
  }
  *token_end = p;
  return true;
}

template <typename Char>
bool ReadHexDigits(const Char** p, const Char* end, int count) {
  if (end - *p < count) return false;
  for (int i = 0; i < count; ++i) {
    if (!IsHex((*p)[i])) return false;
  }
  *p += count;
  return true;
}

template <typename Char>
bool ReadString(const Char* start, const Char* end, const Char** token_end) {
  const Char* p = start + 1;
  while (p < end) {
    Char c = *p++;
    if (c == '"') {
      *token_end = p;
      return true;
    }
    if (c != '\\') continue;
    if (p == end) return false;
    c = *p++;
    switch (c) {
      case 'x':
        if (!ReadHexDigits(&p, end, 2)) return false;
        break;
      case 'u':
        if (!ReadHexDigits(&p, end, 4)) return false;
        break;
      case '"': case '/': case '\\': case 'b': case 'f':
      case 'n': case 'r': case 't': case 'v':
        break;
      default:
        return false;
    }
  }
  return false;
}

template <typename Char>
bool ReadLiteral(const Char* start, const Char* end, const char* word,
                 const Char** token_end) {
  const Char* p = start;
  for (; *word; ++word, ++p) {
    if (p == end || *p != static_cast<Char>(*word)) return false;
  }
  *token_end = p;
  return true;
}

// Reads the token at `start` (after whitespace and comments); its end goes
// to `token_end`. The end of the input is NoInput.
template <typename Char>
Token ParseToken(const Char* start, const Char* end, const Char** token_start,
                 const Char** token_end) {
  start = SkipWhitespaceAndComments(start, end);
  *token_start = start;
  *token_end = start;
  if (start == end) return NoInput;
  switch (*start) {
    case 'n':
      return ReadLiteral(start, end, "null", token_end) ? NullToken : InvalidToken;
    case 't':
      return ReadLiteral(start, end, "true", token_end) ? BoolTrue : InvalidToken;
    case 'f':
      return ReadLiteral(start, end, "false", token_end) ? BoolFalse : InvalidToken;
    case '[': *token_end = start + 1; return ArrayBegin;
    case ']': *token_end = start + 1; return ArrayEnd;
    case ',': *token_end = start + 1; return ListSeparator;
    case '{': *token_end = start + 1; return ObjectBegin;
    case '}': *token_end = start + 1; return ObjectEnd;
    case ':': *token_end = start + 1; return ObjectPairSeparator;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': case '-':
      return ReadNumber(start, end, token_end) ? Number : InvalidToken;
    case '"':
      return ReadString(start, end, token_end) ? StringLiteral : InvalidToken;
    default:
      return InvalidToken;
  }
}

}  // namespace json_lexer
}  // namespace protocol
}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_PROTOCOL_JSON_LEXER_H_
