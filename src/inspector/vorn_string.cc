#include "inspector/vorn_string.h"

#include <unicode/bytestream.h>
#include <unicode/unistr.h>

#include <locale>

#include "inspector/protocol/values.h"

namespace vorn {
namespace inspector {
namespace protocol {

namespace {

class OwnedStringBuffer : public v8_inspector::StringBuffer {
 public:
  explicit OwnedStringBuffer(std::u16string text) : text_(std::move(text)) {}
  v8_inspector::StringView string() const override {
    return v8_inspector::StringView(reinterpret_cast<const uint16_t*>(text_.data()),
                                    text_.size());
  }

 private:
  std::u16string text_;
};

}  // namespace

String StringUtil::StringViewToUtf8(v8_inspector::StringView view) {
  if (view.length() == 0) return String();
  if (view.is8Bit())
    return String(reinterpret_cast<const char*>(view.characters8()), view.length());
  icu::UnicodeString utf16(reinterpret_cast<const UChar*>(view.characters16()),
                           static_cast<int32_t>(view.length()));
  // Sized for the common case; a text whose UTF-8 form is longer is
  // converted again into the size the first pass counted.
  String result(view.length() * 2, '\0');
  for (;;) {
    icu::CheckedArrayByteSink sink(&result[0], static_cast<int32_t>(result.size()));
    utf16.toUTF8(sink);
    result.resize(sink.NumberOfBytesAppended());
    if (!sink.Overflowed()) return result;
  }
}

String StringUtil::fromUTF16(const uint16_t* data, size_t length) {
  icu::UnicodeString utf16(reinterpret_cast<const UChar*>(data), static_cast<int32_t>(length));
  String result;
  icu::StringByteSink<String> sink(&result);
  utf16.toUTF8(sink);
  return result;
}

std::u16string StringUtil::toUTF16(const String& s) {
  icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(s);
  return std::u16string(reinterpret_cast<const char16_t*>(utf16.getBuffer()), utf16.length());
}

size_t StringUtil::CharacterCount(const String& s) {
  return icu::UnicodeString::fromUTF8(s).countChar32();
}

void StringUtil::builderAppendQuotedString(StringBuilder& builder, const String& s) {
  builder.put('"');
  if (!s.empty()) {
    std::u16string utf16 = toUTF16(s);
    escapeWideStringForJSON(reinterpret_cast<const uint16_t*>(utf16.data()),
                            static_cast<unsigned>(utf16.size()), &builder);
  }
  builder.put('"');
}

String StringUtil::fromDouble(double number) {
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream << number;
  return stream.str();
}

double StringUtil::toDouble(const char* s, size_t length, bool* ok) {
  std::istringstream stream(std::string(s, length));
  stream.imbue(std::locale::classic());
  double result = 0;
  stream >> result;
  *ok = !stream.fail() && !stream.bad();
  return result;
}

std::unique_ptr<Value> StringUtil::parseJSON(const String& json) {
  if (json.empty()) return nullptr;
  std::u16string utf16 = toUTF16(json);
  return parseJSONCharacters(reinterpret_cast<const uint16_t*>(utf16.data()),
                             static_cast<unsigned>(utf16.size()));
}

std::unique_ptr<Value> StringUtil::parseJSON(v8_inspector::StringView view) {
  if (view.length() == 0) return nullptr;
  if (view.is8Bit())
    return parseJSONCharacters(view.characters8(), static_cast<unsigned>(view.length()));
  return parseJSONCharacters(view.characters16(), static_cast<unsigned>(view.length()));
}

std::unique_ptr<Value> StringUtil::parseMessage(const std::string& message, bool binary) {
  if (binary)
    return Value::parseBinary(reinterpret_cast<const uint8_t*>(message.data()), message.size());
  return parseJSON(message);
}

std::unique_ptr<v8_inspector::StringBuffer> Utf8ToStringBuffer(const String& s) {
  return std::make_unique<OwnedStringBuffer>(StringUtil::toUTF16(s));
}

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn
