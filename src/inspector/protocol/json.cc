// The streaming JSON parser and writer, and the CBOR <-> JSON conversions.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "inspector/protocol/encoding.h"
#include "inspector/protocol/json_lexer.h"

namespace vorn {
namespace inspector {
namespace protocol {
namespace json {

namespace {

using namespace json_lexer;  // NOLINT(build/namespaces)

// Nesting limit of the streaming parser.
constexpr int kStackLimit = 300;

const char kBase64Table[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <typename C>
void Append(C* out, const char* text) {
  out->insert(out->end(), text, text + strlen(text));
}

template <typename C>
void AppendUnicodeEscape(C* out, uint16_t unit) {
  static const char kHex[] = "0123456789abcdef";
  char text[7] = {'\\', 'u', kHex[(unit >> 12) & 0xf], kHex[(unit >> 8) & 0xf],
                  kHex[(unit >> 4) & 0xf], kHex[unit & 0xf], 0};
  Append(out, text);
}

// Writes compact JSON text; containers are tracked to place separators.
template <typename C>
class JSONEncoder : public StreamingParserHandler {
 public:
  JSONEncoder(const Platform* platform, C* out, Status* status)
      : platform_(platform), out_(out), status_(status) {
    *status_ = Status();
    state_.push_back(State{Container::NONE, 0});
  }

  void HandleMapBegin() override {
    if (!status_->ok()) return;
    StartItem();
    state_.push_back(State{Container::MAP, 0});
    out_->push_back('{');
  }
  void HandleMapEnd() override {
    if (!status_->ok()) return;
    state_.pop_back();
    out_->push_back('}');
  }
  void HandleArrayBegin() override {
    if (!status_->ok()) return;
    StartItem();
    state_.push_back(State{Container::ARRAY, 0});
    out_->push_back('[');
  }
  void HandleArrayEnd() override {
    if (!status_->ok()) return;
    state_.pop_back();
    out_->push_back(']');
  }
  void HandleString16(span<uint16_t> chars) override {
    if (!status_->ok()) return;
    StartItem();
    out_->push_back('"');
    for (uint16_t unit : chars) {
      if (!AppendShortEscape(unit)) {
        if (unit >= 0x20 && unit <= 0x7e)
          out_->push_back(static_cast<char>(unit));
        else
          AppendUnicodeEscape(out_, unit);
      }
    }
    out_->push_back('"');
  }
  void HandleString8(span<uint8_t> chars) override {
    if (!status_->ok()) return;
    StartItem();
    out_->push_back('"');
    for (size_t i = 0; i < chars.size(); ++i) {
      uint8_t c = chars[i];
      if (AppendShortEscape(c)) continue;
      if (c >= 0x20 && c <= 0x7e) {
        out_->push_back(static_cast<char>(c));
      } else if (c < 0x20) {
        AppendUnicodeEscape(out_, c);
      } else {
        i = AppendUTF8Sequence(chars, i);
      }
    }
    out_->push_back('"');
  }
  void HandleBinary(span<uint8_t> bytes) override {
    if (!status_->ok()) return;
    StartItem();
    out_->push_back('"');
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
      uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      for (int shift = 18; shift >= 0; shift -= 6)
        out_->push_back(kBase64Table[(n >> shift) & 0x3f]);
    }
    size_t left = bytes.size() - i;
    if (left > 0) {
      uint32_t n = bytes[i] << 16;
      if (left == 2) n |= bytes[i + 1] << 8;
      out_->push_back(kBase64Table[(n >> 18) & 0x3f]);
      out_->push_back(kBase64Table[(n >> 12) & 0x3f]);
      out_->push_back(left == 2 ? kBase64Table[(n >> 6) & 0x3f] : '=');
      out_->push_back('=');
    }
    out_->push_back('"');
  }
  void HandleDouble(double value) override {
    if (!status_->ok()) return;
    StartItem();
    if (!std::isfinite(value)) {
      Append(out_, "null");
      return;
    }
    std::unique_ptr<char[]> text = platform_->DToStr(value);
    const char* p = text.get();
    if (p[0] == '.') {
      out_->push_back('0');
    } else if (p[0] == '-' && p[1] == '.') {
      Append(out_, "-0");
      ++p;
    }
    Append(out_, p);
  }
  void HandleInt32(int32_t value) override {
    if (!status_->ok()) return;
    StartItem();
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    Append(out_, text);
  }
  void HandleBool(bool value) override {
    if (!status_->ok()) return;
    StartItem();
    Append(out_, value ? "true" : "false");
  }
  void HandleNull() override {
    if (!status_->ok()) return;
    StartItem();
    Append(out_, "null");
  }
  void HandleError(Status error) override {
    if (!status_->ok()) return;
    *status_ = error;
    out_->clear();
  }

 private:
  enum class Container { NONE, MAP, ARRAY };
  struct State {
    Container container;
    int size;
  };

  void StartItem() {
    State& state = state_.back();
    if (state.size > 0)
      out_->push_back(state.container == Container::MAP && state.size % 2 ? ':' : ',');
    ++state.size;
  }

  bool AppendShortEscape(uint16_t c) {
    const char* text;
    switch (c) {
      case '"': text = "\\\""; break;
      case '\\': text = "\\\\"; break;
      case '\b': text = "\\b"; break;
      case '\f': text = "\\f"; break;
      case '\n': text = "\\n"; break;
      case '\r': text = "\\r"; break;
      case '\t': text = "\\t"; break;
      default: return false;
    }
    Append(out_, text);
    return true;
  }

  // Decodes the sequence whose lead byte is at `i` and writes it escaped;
  // returns the index of its last byte. Malformed sequences write nothing.
  size_t AppendUTF8Sequence(span<uint8_t> chars, size_t i) {
    uint8_t c = chars[i];
    int more;
    uint32_t code_point;
    if ((c & 0xe0) == 0xc0) {
      more = 1;
      code_point = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      more = 2;
      code_point = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      more = 3;
      code_point = c & 0x07;
    } else {
      return i;
    }
    if (i + more >= chars.size()) return i;
    for (int k = 1; k <= more; ++k) {
      uint8_t continuation = chars[i + k];
      if ((continuation & 0xc0) == 0x80)
        code_point = (code_point << 6) | (continuation & 0x3f);
    }
    if (code_point < 0x7f || code_point > 0x10ffff) return i + more;
    if (code_point <= 0xffff) {
      AppendUnicodeEscape(out_, static_cast<uint16_t>(code_point));
    } else {
      code_point -= 0x10000;
      AppendUnicodeEscape(out_, static_cast<uint16_t>(0xd800 + (code_point >> 10)));
      AppendUnicodeEscape(out_, static_cast<uint16_t>(0xdc00 + (code_point & 0x3ff)));
    }
    return i + more;
  }

  const Platform* platform_;
  C* out_;
  Status* status_;
  std::vector<State> state_;
};

template <typename Char>
class JsonParser {
 public:
  JsonParser(const Platform* platform, StreamingParserHandler* handler)
      : platform_(platform), handler_(handler) {}

  void Parse(const Char* start, size_t length) {
    start_pos_ = start;
    const Char* end = start + length;
    const Char* value_end = nullptr;
    ParseValue(start, end, &value_end, 0);
    if (error_) return;
    if (value_end != end) HandleError(Error::JSON_PARSER_UNPROCESSED_INPUT_REMAINS, value_end);
  }

 private:
  void HandleError(Error error, const Char* pos) {
    if (error_) return;
    error_ = true;
    handler_->HandleError(Status(error, static_cast<size_t>(pos - start_pos_)));
  }

  bool DecodeString(const Char* start, const Char* end, std::vector<uint16_t>* out) {
    while (start < end) {
      uint16_t c = *start++;
      if (c == '\\') {
        c = *start++;
        switch (c) {
          case '"': case '/': case '\\': break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'v': c = '\v'; break;
          case 'u':
            c = static_cast<uint16_t>((HexValue(start[0]) << 12) | (HexValue(start[1]) << 8) |
                                      (HexValue(start[2]) << 4) | HexValue(start[3]));
            start += 4;
            break;
          default:
            return false;
        }
        out->push_back(c);
        continue;
      }
      if (sizeof(Char) == 2 || c < 0x80) {
        out->push_back(c);
        continue;
      }
      int more;
      uint32_t code_point;
      if ((c & 0xe0) == 0xc0) {
        more = 1;
        code_point = c & 0x1f;
      } else if ((c & 0xf0) == 0xe0) {
        more = 2;
        code_point = c & 0x0f;
      } else if ((c & 0xf8) == 0xf0) {
        more = 3;
        code_point = c & 0x07;
      } else {
        return false;
      }
      if (end - start < more) return false;
      for (int k = 0; k < more; ++k) {
        uint16_t continuation = *start++;
        if ((continuation & 0xc0) != 0x80) return false;
        code_point = (code_point << 6) | (continuation & 0x3f);
      }
      if (code_point < 0x80 || code_point > 0x10ffff) return false;
      if (code_point <= 0xffff) {
        out->push_back(static_cast<uint16_t>(code_point));
      } else {
        code_point -= 0x10000;
        out->push_back(static_cast<uint16_t>(0xd800 + (code_point >> 10)));
        out->push_back(static_cast<uint16_t>(0xdc00 + (code_point & 0x3ff)));
      }
    }
    return true;
  }

  void ParseValue(const Char* start, const Char* end, const Char** value_end, int depth) {
    if (depth > kStackLimit) {
      HandleError(Error::JSON_PARSER_STACK_LIMIT_EXCEEDED, start);
      return;
    }
    const Char* token_start;
    const Char* token_end;
    Token token = ParseToken(start, end, &token_start, &token_end);
    switch (token) {
      case NoInput:
        return HandleError(Error::JSON_PARSER_NO_INPUT, token_start);
      case InvalidToken:
        return HandleError(Error::JSON_PARSER_INVALID_TOKEN, token_start);
      case NullToken:
        handler_->HandleNull();
        break;
      case BoolTrue:
      case BoolFalse:
        handler_->HandleBool(token == BoolTrue);
        break;
      case Number: {
        std::string text;
        for (const Char* p = token_start; p < token_end; ++p) {
          if (*p >= 0x80) return HandleError(Error::JSON_PARSER_INVALID_NUMBER, token_start);
          text.push_back(static_cast<char>(*p));
        }
        double value;
        if (!platform_->StrToD(text.c_str(), &value))
          return HandleError(Error::JSON_PARSER_INVALID_NUMBER, token_start);
        if (value >= -2147483648.0 && value <= 2147483647.0 &&
            value == static_cast<int32_t>(value))
          handler_->HandleInt32(static_cast<int32_t>(value));
        else
          handler_->HandleDouble(value);
        break;
      }
      case StringLiteral: {
        std::vector<uint16_t> units;
        if (!DecodeString(token_start + 1, token_end - 1, &units))
          return HandleError(Error::JSON_PARSER_INVALID_STRING, token_start);
        handler_->HandleString16(span<uint16_t>(units.data(), units.size()));
        break;
      }
      case ArrayBegin: {
        handler_->HandleArrayBegin();
        start = token_end;
        token = ParseToken(start, end, &token_start, &token_end);
        while (token != ArrayEnd) {
          ParseValue(start, end, &start, depth + 1);
          if (error_) return;
          token = ParseToken(start, end, &token_start, &token_end);
          if (token == ListSeparator) {
            start = token_end;
            token = ParseToken(start, end, &token_start, &token_end);
            if (token == ArrayEnd)
              return HandleError(Error::JSON_PARSER_UNEXPECTED_ARRAY_END, token_start);
          } else if (token != ArrayEnd) {
            return HandleError(Error::JSON_PARSER_COMMA_OR_ARRAY_END_EXPECTED, token_start);
          }
        }
        handler_->HandleArrayEnd();
        break;
      }
      case ObjectBegin: {
        handler_->HandleMapBegin();
        start = token_end;
        token = ParseToken(start, end, &token_start, &token_end);
        while (token != ObjectEnd) {
          if (token != StringLiteral)
            return HandleError(Error::JSON_PARSER_STRING_LITERAL_EXPECTED, token_start);
          std::vector<uint16_t> key;
          if (!DecodeString(token_start + 1, token_end - 1, &key))
            return HandleError(Error::JSON_PARSER_INVALID_STRING, token_start);
          handler_->HandleString16(span<uint16_t>(key.data(), key.size()));
          start = token_end;
          token = ParseToken(start, end, &token_start, &token_end);
          if (token != ObjectPairSeparator)
            return HandleError(Error::JSON_PARSER_COLON_EXPECTED, token_start);
          start = token_end;
          ParseValue(start, end, &start, depth + 1);
          if (error_) return;
          token = ParseToken(start, end, &token_start, &token_end);
          if (token == ListSeparator) {
            start = token_end;
            token = ParseToken(start, end, &token_start, &token_end);
            if (token == ObjectEnd)
              return HandleError(Error::JSON_PARSER_UNEXPECTED_MAP_END, token_start);
          } else if (token != ObjectEnd) {
            return HandleError(Error::JSON_PARSER_COMMA_OR_MAP_END_EXPECTED, token_start);
          }
        }
        handler_->HandleMapEnd();
        break;
      }
      default:
        return HandleError(Error::JSON_PARSER_VALUE_EXPECTED, token_start);
    }
    *value_end = SkipWhitespaceAndComments(token_end, end);
  }

  const Platform* platform_;
  StreamingParserHandler* handler_;
  const Char* start_pos_ = nullptr;
  bool error_ = false;
};

template <typename C>
Status ConvertCBORToJSONTmpl(const Platform& platform, span<uint8_t> cbor, C* out) {
  Status status;
  std::unique_ptr<StreamingParserHandler> encoder = NewJSONEncoder(&platform, out, &status);
  cbor::ParseCBOR(cbor, encoder.get());
  return status;
}

template <typename Char, typename C>
Status ConvertJSONToCBORTmpl(const Platform& platform, span<Char> json, C* out) {
  Status status;
  std::unique_ptr<StreamingParserHandler> encoder = cbor::NewCBOREncoder(out, &status);
  ParseJSON(platform, json, encoder.get());
  return status;
}

}  // namespace

std::unique_ptr<StreamingParserHandler> NewJSONEncoder(const Platform* platform,
                                                       std::vector<uint8_t>* out,
                                                       Status* status) {
  return std::make_unique<JSONEncoder<std::vector<uint8_t>>>(platform, out, status);
}
std::unique_ptr<StreamingParserHandler> NewJSONEncoder(const Platform* platform,
                                                       std::string* out,
                                                       Status* status) {
  return std::make_unique<JSONEncoder<std::string>>(platform, out, status);
}

void ParseJSON(const Platform& platform, span<uint8_t> chars,
               StreamingParserHandler* handler) {
  JsonParser<uint8_t>(&platform, handler).Parse(chars.data(), chars.size());
}
void ParseJSON(const Platform& platform, span<uint16_t> chars,
               StreamingParserHandler* handler) {
  JsonParser<uint16_t>(&platform, handler).Parse(chars.data(), chars.size());
}

Status ConvertCBORToJSON(const Platform& platform, span<uint8_t> cbor,
                         std::vector<uint8_t>* json) {
  return ConvertCBORToJSONTmpl(platform, cbor, json);
}
Status ConvertCBORToJSON(const Platform& platform, span<uint8_t> cbor, std::string* json) {
  return ConvertCBORToJSONTmpl(platform, cbor, json);
}
Status ConvertJSONToCBOR(const Platform& platform, span<uint8_t> json,
                         std::vector<uint8_t>* cbor) {
  return ConvertJSONToCBORTmpl(platform, json, cbor);
}
Status ConvertJSONToCBOR(const Platform& platform, span<uint16_t> json,
                         std::vector<uint8_t>* cbor) {
  return ConvertJSONToCBORTmpl(platform, json, cbor);
}
Status ConvertJSONToCBOR(const Platform& platform, span<uint8_t> json, std::string* cbor) {
  return ConvertJSONToCBORTmpl(platform, json, cbor);
}
Status ConvertJSONToCBOR(const Platform& platform, span<uint16_t> json,
                         std::string* cbor) {
  return ConvertJSONToCBORTmpl(platform, json, cbor);
}

}  // namespace json
}  // namespace protocol
}  // namespace inspector
}  // namespace vorn
