// The protocol library's string types and the conversions it needs between
// UTF-8 strings, the inspector's string views, messages and numbers.
#ifndef SRC_INSPECTOR_VORN_STRING_H_
#define SRC_INSPECTOR_VORN_STRING_H_

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "v8-inspector.h"

namespace vorn {
namespace inspector {
namespace protocol {

class Value;

using String = std::string;
using StringBuilder = std::ostringstream;

// The protocol's binary type. No domain of the runtime carries binary data,
// so it holds none.
class Binary {
 public:
  const uint8_t* data() const { return nullptr; }
  size_t size() const { return 0; }
};

struct StringUtil {
  static String StringViewToUtf8(v8_inspector::StringView view);
  static String fromUTF8(const uint8_t* data, size_t length) {
    return String(reinterpret_cast<const char*>(data), length);
  }
  static String fromUTF16(const uint16_t* data, size_t length);
  static const uint8_t* CharactersUTF8(const String& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
  }
  // Code points, not bytes.
  static size_t CharacterCount(const String& s);

  static void builderAppend(StringBuilder& builder, char c) { builder.put(c); }
  static void builderAppend(StringBuilder& builder, const String& s) { builder << s; }
  static void builderAppend(StringBuilder& builder, const char* s, size_t length) {
    builder.write(s, length);
  }
  static void builderAppendQuotedString(StringBuilder& builder, const String& s);
  static void builderReserve(StringBuilder&, unsigned) {}
  static String builderToString(StringBuilder& builder) { return builder.str(); }

  static String fromInteger(int number) { return std::to_string(number); }
  static String fromInteger(size_t number) { return std::to_string(number); }
  // Six significant digits, as a standard stream in the classic locale.
  static String fromDouble(double number);
  static double toDouble(const char* s, size_t length, bool* ok);

  static std::unique_ptr<Value> parseJSON(const String& json);
  static std::unique_ptr<Value> parseJSON(v8_inspector::StringView view);
  static std::unique_ptr<Value> parseMessage(const std::string& message, bool binary);
  static std::string jsonToMessage(String message) { return message; }
  static std::string binaryToMessage(std::vector<uint8_t> message) {
    return std::string(message.begin(), message.end());
  }

  // The UTF-16 form of a UTF-8 string, for handing text to the engine side.
  static std::u16string toUTF16(const String& s);
};

// JSON text of a UTF-8 string as a UTF-16 buffer, for the session boundary.
std::unique_ptr<v8_inspector::StringBuffer> Utf8ToStringBuffer(const String& s);

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_VORN_STRING_H_
