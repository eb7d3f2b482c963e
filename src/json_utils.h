// A streaming JSON writer: every character goes straight to the stream, so
// a report can be written while the heap or the process is in trouble.
#ifndef SRC_JSON_UTILS_H_
#define SRC_JSON_UTILS_H_

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>

namespace vorn {

// The body of a JSON string: quotes, backslashes and control bytes escaped,
// every other byte (UTF-8 included) copied as it is.
std::string EscapeJsonChars(const std::string& str);
// Prefixes every line of `str` with `indentation` spaces.
std::string Reindent(const std::string& str, int indentation);
// "0x" and 16 lower-case hexadecimal digits.
std::string HexAddress(uint64_t value);
inline std::string HexAddress(const void* pointer) {
  return HexAddress(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

class JSONWriter {
 public:
  JSONWriter(std::ostream& out, bool compact) : out_(out), compact_(compact) {}

  struct Null {};
  // A finished JSON document, placed as a value at the current indentation.
  struct RawJSON {
    explicit RawJSON(const std::string& str) : value(str) {}
    std::string value;
  };

  // An object without a key: the document, or one entry of an array.
  inline void json_entrystart() {
    if (state_ == kAfterValue) out_ << ',';
    advance();
    out_ << '{';
    indent_ += 2;
    state_ = kObjectStart;
  }
  inline void json_entryend() {
    indent_ -= 2;
    advance();
    out_ << '}';
    state_ = kAfterValue;
  }

  template <typename T>
  inline void json_objectstart(T key) {
    if (state_ == kAfterValue) out_ << ',';
    advance();
    write_string(key);
    out_ << ':';
    if (!compact_) out_ << ' ';
    out_ << '{';
    indent_ += 2;
    state_ = kObjectStart;
  }

  template <typename T>
  inline void json_arraystart(T key) {
    if (state_ == kAfterValue) out_ << ',';
    advance();
    write_string(key);
    out_ << ':';
    if (!compact_) out_ << ' ';
    out_ << '[';
    indent_ += 2;
    state_ = kObjectStart;
  }

  inline void json_objectend() {
    indent_ -= 2;
    advance();
    out_ << '}';
    if (indent_ == 0) {
      // The document ends its last line.
      out_ << '\n';
    }
    state_ = kAfterValue;
  }

  inline void json_arrayend() {
    indent_ -= 2;
    advance();
    out_ << ']';
    state_ = kAfterValue;
  }

  template <typename T, typename U>
  inline void json_keyvalue(const T& key, const U& value) {
    if (state_ == kAfterValue) out_ << ',';
    advance();
    write_string(key);
    out_ << ':';
    if (!compact_) out_ << ' ';
    write_value(value);
    state_ = kAfterValue;
  }

  template <typename U>
  inline void json_element(const U& value) {
    if (state_ == kAfterValue) out_ << ',';
    advance();
    write_value(value);
    state_ = kAfterValue;
  }

  inline void write_string(const std::string& str) {
    out_ << '"' << EscapeJsonChars(str) << '"';
  }
  inline void write_string(const char* str) { write_string(std::string(str)); }

 private:
  template <typename T,
            typename = std::enable_if_t<std::numeric_limits<T>::is_specialized>>
  inline void write_value(T number) {
    if constexpr (std::is_same<T, bool>::value)
      out_ << (number ? "true" : "false");
    else
      out_ << number;
  }

  inline void write_value(Null) { out_ << "null"; }
  inline void write_value(const char* str) { write_string(str); }
  inline void write_value(const std::string& str) { write_string(str); }
  inline void write_value(const RawJSON& raw) {
    out_ << Reindent(raw.value, indent_);
  }

  inline void advance() {
    if (compact_) return;
    out_ << '\n';
    for (int i = 0; i < indent_; i++) out_ << ' ';
  }

  enum JSONState { kObjectStart, kAfterValue };
  std::ostream& out_;
  bool compact_;
  int indent_ = 0;
  int state_ = kObjectStart;
};

}  // namespace vorn

#endif  // SRC_JSON_UTILS_H_
