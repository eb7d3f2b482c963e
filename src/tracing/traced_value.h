// A small JSON builder for structured trace-event arguments.
#ifndef SRC_TRACING_TRACED_VALUE_H_
#define SRC_TRACING_TRACED_VALUE_H_

#include <memory>
#include <string>

#include "v8-platform.h"

namespace vorn {
namespace tracing {

class TracedValue : public v8::ConvertableToTraceFormat {
 public:
  ~TracedValue() override = default;

  static std::unique_ptr<TracedValue> Create();
  static std::unique_ptr<TracedValue> CreateArray();

  // Inside dictionaries. Names are written as given, not escaped.
  void SetInteger(const char* name, int value);
  void SetDouble(const char* name, double value);
  void SetBoolean(const char* name, bool value);
  void SetNull(const char* name);
  void SetString(const char* name, const char* value);
  void SetString(const char* name, const std::string& value) {
    SetString(name, value.c_str());
  }
  void BeginDictionary(const char* name);
  void BeginArray(const char* name);

  // Inside arrays.
  void AppendInteger(int value);
  void AppendDouble(double value);
  void AppendBoolean(bool value);
  void AppendNull();
  void AppendString(const char* value);
  void AppendString(const std::string& value) { AppendString(value.c_str()); }
  void BeginArray();
  void BeginDictionary();

  void EndDictionary();
  void EndArray();

  void AppendAsTraceFormat(std::string* out) const override;

  TracedValue(const TracedValue&) = delete;
  TracedValue& operator=(const TracedValue&) = delete;

 private:
  explicit TracedValue(bool root_is_array = false);

  void WriteComma();
  void WriteName(const char* name);

  std::string data_;
  bool first_item_ = true;
  bool root_is_array_;
};

// JSON text of a number; non-finite values become strings.
std::string DoubleToCString(double v);
// A JSON string literal of UTF-8 text; ill-formed input becomes U+FFFD.
std::string EscapeString(const char* value);

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_TRACED_VALUE_H_
