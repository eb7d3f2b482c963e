#include "tracing/traced_value.h"

#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

namespace vorn {
namespace tracing {

namespace {

// The next code point of NUL-terminated UTF-8 at `*p`, advancing `*p`;
// U+FFFD for an ill-formed sequence, which consumes only its valid prefix.
uint32_t NextCodePoint(const unsigned char** p) {
  const unsigned char* s = *p;
  const unsigned char lead = *s++;
  uint32_t cp;
  int extra;
  uint32_t min;
  if (lead < 0x80) {
    *p = s;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    cp = lead & 0x1F;
    extra = 1;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    cp = lead & 0x0F;
    extra = 2;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    cp = lead & 0x07;
    extra = 3;
    min = 0x10000;
  } else {
    *p = s;
    return 0xFFFD;
  }
  for (int i = 0; i < extra; ++i) {
    const unsigned char c = *s;
    // The second byte's range depends on the lead (no overlongs, no
    // surrogates, nothing above U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 0) {
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    if (c < lo || c > hi) {
      *p = s;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
    ++s;
  }
  *p = s;
  return cp >= min ? cp : 0xFFFD;
}

void AppendEscapedUnit(std::string* out, uint32_t unit) {
  char buf[8];
  snprintf(buf, sizeof(buf), "\\u%04X", unit);
  *out += buf;
}

}  // namespace

std::string DoubleToCString(double v) {
  if (std::isnan(v)) return "\"NaN\"";
  if (std::isinf(v)) return v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  if (v == 0) return "0";
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << v;
  return out.str();
}

std::string EscapeString(const char* value) {
  std::string result = "\"";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(value);
  while (*p != 0) {
    const uint32_t c = NextCodePoint(&p);
    switch (c) {
      case '\b':
        result += "\\b";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\f':
        result += "\\f";
        break;
      case '\r':
        result += "\\r";
        break;
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      default:
        if (c >= 32 && c <= 126) {
          result += static_cast<char>(c);
        } else if (c > 0xFFFF) {
          const uint32_t v = c - 0x10000;
          AppendEscapedUnit(&result, 0xD800 + (v >> 10));
          AppendEscapedUnit(&result, 0xDC00 + (v & 0x3FF));
        } else {
          AppendEscapedUnit(&result, c);
        }
    }
  }
  result += "\"";
  return result;
}

std::unique_ptr<TracedValue> TracedValue::Create() {
  return std::unique_ptr<TracedValue>(new TracedValue(false));
}

std::unique_ptr<TracedValue> TracedValue::CreateArray() {
  return std::unique_ptr<TracedValue>(new TracedValue(true));
}

TracedValue::TracedValue(bool root_is_array) : root_is_array_(root_is_array) {}

void TracedValue::WriteComma() {
  if (first_item_) {
    first_item_ = false;
  } else {
    data_ += ',';
  }
}

void TracedValue::WriteName(const char* name) {
  WriteComma();
  data_ += '"';
  data_ += name;
  data_ += "\":";
}

void TracedValue::SetInteger(const char* name, int value) {
  WriteName(name);
  data_ += std::to_string(value);
}

void TracedValue::SetDouble(const char* name, double value) {
  WriteName(name);
  data_ += DoubleToCString(value);
}

void TracedValue::SetBoolean(const char* name, bool value) {
  WriteName(name);
  data_ += value ? "true" : "false";
}

void TracedValue::SetNull(const char* name) {
  WriteName(name);
  data_ += "null";
}

void TracedValue::SetString(const char* name, const char* value) {
  WriteName(name);
  data_ += EscapeString(value);
}

void TracedValue::BeginDictionary(const char* name) {
  WriteName(name);
  data_ += '{';
  first_item_ = true;
}

void TracedValue::BeginArray(const char* name) {
  WriteName(name);
  data_ += '[';
  first_item_ = true;
}

void TracedValue::AppendInteger(int value) {
  WriteComma();
  data_ += std::to_string(value);
}

void TracedValue::AppendDouble(double value) {
  WriteComma();
  data_ += DoubleToCString(value);
}

void TracedValue::AppendBoolean(bool value) {
  WriteComma();
  data_ += value ? "true" : "false";
}

void TracedValue::AppendNull() {
  WriteComma();
  data_ += "null";
}

void TracedValue::AppendString(const char* value) {
  WriteComma();
  data_ += EscapeString(value);
}

void TracedValue::BeginArray() {
  WriteComma();
  data_ += '[';
  first_item_ = true;
}

void TracedValue::BeginDictionary() {
  WriteComma();
  data_ += '{';
  first_item_ = true;
}

void TracedValue::EndDictionary() {
  data_ += '}';
  first_item_ = false;
}

void TracedValue::EndArray() {
  data_ += ']';
  first_item_ = false;
}

void TracedValue::AppendAsTraceFormat(std::string* out) const {
  *out += root_is_array_ ? '[' : '{';
  *out += data_;
  *out += root_is_array_ ? ']' : '}';
}

}  // namespace tracing
}  // namespace vorn
