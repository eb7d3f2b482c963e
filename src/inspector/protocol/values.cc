#include "inspector/protocol/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "inspector/protocol/dispatcher.h"
#include "inspector/protocol/encoding.h"
#include "inspector/protocol/json_lexer.h"
#include "util.h"

namespace vorn {
namespace inspector {
namespace protocol {

namespace {

// Nesting limit of the value parsers.
constexpr int kStackLimit = 1000;

void WriteDoubleJSON(double value, StringBuilder* output) {
  if (!std::isfinite(value)) {
    *output << "null";
    return;
  }
  // The shortest text that reads back as the same double: six significant
  // digits would change timestamps and ids on their way to the front end.
  char text[32];
  auto result = std::to_chars(text, text + sizeof(text), value);
  output->write(text, result.ptr - text);
}

template <typename C>
void WriteString8(const String& s, C* out) {
  cbor::EncodeString8(span<uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()),
                      out);
}

}  // namespace

// ---- Value ---------------------------------------------------------------

bool Value::asBoolean(bool*) const { return false; }
bool Value::asDouble(double*) const { return false; }
bool Value::asInteger(int*) const { return false; }
bool Value::asString(String*) const { return false; }
bool Value::asBinary(Binary*) const { return false; }

void Value::writeJSON(StringBuilder* output) const { *output << "null"; }
void Value::writeBinary(std::vector<uint8_t>* bytes) const {
  bytes->push_back(cbor::kEncodedNull);
}
std::unique_ptr<Value> Value::clone() const { return Value::null(); }

String Value::toJSONString() const {
  StringBuilder result;
  writeJSON(&result);
  return result.str();
}

std::vector<uint8_t> Value::serializeToBinary() {
  std::vector<uint8_t> bytes;
  writeBinary(&bytes);
  return bytes;
}

bool FundamentalValue::asBoolean(bool* output) const {
  if (type() != TypeBoolean) return false;
  *output = bool_value_;
  return true;
}

bool FundamentalValue::asDouble(double* output) const {
  if (type() == TypeDouble) {
    *output = double_value_;
    return true;
  }
  if (type() == TypeInteger) {
    *output = integer_value_;
    return true;
  }
  return false;
}

bool FundamentalValue::asInteger(int* output) const {
  if (type() != TypeInteger) return false;
  *output = integer_value_;
  return true;
}

void FundamentalValue::writeJSON(StringBuilder* output) const {
  switch (type()) {
    case TypeBoolean: *output << (bool_value_ ? "true" : "false"); break;
    case TypeInteger: *output << integer_value_; break;
    default: WriteDoubleJSON(double_value_, output); break;
  }
}

void FundamentalValue::writeBinary(std::vector<uint8_t>* bytes) const {
  switch (type()) {
    case TypeBoolean:
      bytes->push_back(bool_value_ ? cbor::kEncodedTrue : cbor::kEncodedFalse);
      break;
    case TypeInteger: cbor::EncodeInt32(integer_value_, bytes); break;
    default: cbor::EncodeDouble(double_value_, bytes); break;
  }
}

std::unique_ptr<Value> FundamentalValue::clone() const {
  switch (type()) {
    case TypeBoolean: return create(bool_value_);
    case TypeInteger: return create(integer_value_);
    default: return create(double_value_);
  }
}

bool StringValue::asString(String* output) const {
  *output = string_value_;
  return true;
}
void StringValue::writeJSON(StringBuilder* output) const {
  StringUtil::builderAppendQuotedString(*output, string_value_);
}
void StringValue::writeBinary(std::vector<uint8_t>* bytes) const {
  WriteString8(string_value_, bytes);
}
std::unique_ptr<Value> StringValue::clone() const { return create(string_value_); }

bool BinaryValue::asBinary(Binary* output) const {
  *output = binary_value_;
  return true;
}
// Binary values hold no bytes; they are written as null.
void BinaryValue::writeJSON(StringBuilder* output) const { *output << "null"; }
void BinaryValue::writeBinary(std::vector<uint8_t>* bytes) const {
  bytes->push_back(cbor::kEncodedNull);
}
std::unique_ptr<Value> BinaryValue::clone() const { return create(binary_value_); }

void SerializedValue::writeJSON(StringBuilder* output) const { *output << json_; }
void SerializedValue::writeBinary(std::vector<uint8_t>* bytes) const {
  bytes->insert(bytes->end(), binary_.begin(), binary_.end());
}
std::unique_ptr<Value> SerializedValue::clone() const {
  return std::unique_ptr<SerializedValue>(new SerializedValue(json_, binary_));
}

// ---- DictionaryValue -----------------------------------------------------

void DictionaryValue::setBoolean(const String& name, bool value) {
  setValue(name, FundamentalValue::create(value));
}
void DictionaryValue::setInteger(const String& name, int value) {
  setValue(name, FundamentalValue::create(value));
}
void DictionaryValue::setDouble(const String& name, double value) {
  setValue(name, FundamentalValue::create(value));
}
void DictionaryValue::setString(const String& name, const String& value) {
  setValue(name, StringValue::create(value));
}
void DictionaryValue::setObject(const String& name, std::unique_ptr<DictionaryValue> value) {
  setValue(name, std::move(value));
}
void DictionaryValue::setArray(const String& name, std::unique_ptr<ListValue> value) {
  setValue(name, std::move(value));
}

void DictionaryValue::setValue(const String& name, std::unique_ptr<Value> value) {
  auto it = data_.find(name);
  if (it != data_.end()) {
    it->second = std::move(value);
    return;
  }
  order_.push_back(name);
  data_.emplace(name, std::move(value));
}

Value* DictionaryValue::get(const String& name) const {
  auto it = data_.find(name);
  return it == data_.end() ? nullptr : it->second.get();
}

bool DictionaryValue::getBoolean(const String& name, bool* output) const {
  Value* value = get(name);
  return value && value->asBoolean(output);
}
bool DictionaryValue::getInteger(const String& name, int* output) const {
  Value* value = get(name);
  return value && value->asInteger(output);
}
bool DictionaryValue::getDouble(const String& name, double* output) const {
  Value* value = get(name);
  return value && value->asDouble(output);
}
bool DictionaryValue::getString(const String& name, String* output) const {
  Value* value = get(name);
  return value && value->asString(output);
}
DictionaryValue* DictionaryValue::getObject(const String& name) const {
  return DictionaryValue::cast(get(name));
}
ListValue* DictionaryValue::getArray(const String& name) const {
  return ListValue::cast(get(name));
}

DictionaryValue::Entry DictionaryValue::at(size_t index) const {
  const String& key = order_[index];
  return std::make_pair(key, data_.find(key)->second.get());
}

bool DictionaryValue::booleanProperty(const String& name, bool default_value) const {
  bool result = default_value;
  getBoolean(name, &result);
  return result;
}
int DictionaryValue::integerProperty(const String& name, int default_value) const {
  int result = default_value;
  getInteger(name, &result);
  return result;
}
double DictionaryValue::doubleProperty(const String& name, double default_value) const {
  double result = default_value;
  getDouble(name, &result);
  return result;
}

void DictionaryValue::remove(const String& name) {
  if (data_.erase(name) == 0) return;
  for (auto it = order_.begin(); it != order_.end(); ++it) {
    if (*it == name) {
      order_.erase(it);
      break;
    }
  }
}

void DictionaryValue::writeJSON(StringBuilder* output) const {
  output->put('{');
  for (size_t i = 0; i < order_.size(); ++i) {
    auto it = data_.find(order_[i]);
    CHECK(it != data_.end());
    if (i) output->put(',');
    StringUtil::builderAppendQuotedString(*output, it->first);
    output->put(':');
    it->second->writeJSON(output);
  }
  output->put('}');
}

void DictionaryValue::writeBinary(std::vector<uint8_t>* bytes) const {
  cbor::EnvelopeEncoder encoder;
  encoder.EncodeStart(bytes);
  bytes->push_back(cbor::EncodeIndefiniteLengthMapStart());
  for (const String& key : order_) {
    auto it = data_.find(key);
    CHECK(it != data_.end());
    WriteString8(key, bytes);
    it->second->writeBinary(bytes);
  }
  bytes->push_back(cbor::EncodeStop());
  encoder.EncodeStop(bytes);
}

std::unique_ptr<Value> DictionaryValue::clone() const {
  std::unique_ptr<DictionaryValue> result = DictionaryValue::create();
  for (const String& key : order_) result->setValue(key, data_.find(key)->second->clone());
  return result;
}

// ---- ListValue -----------------------------------------------------------

void ListValue::writeJSON(StringBuilder* output) const {
  output->put('[');
  for (size_t i = 0; i < data_.size(); ++i) {
    if (i) output->put(',');
    data_[i]->writeJSON(output);
  }
  output->put(']');
}

void ListValue::writeBinary(std::vector<uint8_t>* bytes) const {
  cbor::EnvelopeEncoder encoder;
  encoder.EncodeStart(bytes);
  bytes->push_back(cbor::EncodeIndefiniteLengthArrayStart());
  for (const auto& value : data_) value->writeBinary(bytes);
  bytes->push_back(cbor::EncodeStop());
  encoder.EncodeStop(bytes);
}

std::unique_ptr<Value> ListValue::clone() const {
  std::unique_ptr<ListValue> result = ListValue::create();
  for (const auto& value : data_) result->pushValue(value->clone());
  return result;
}

// ---- Object --------------------------------------------------------------

std::unique_ptr<Object> Object::fromValue(Value* value, ErrorSupport* errors) {
  DictionaryValue* dictionary = DictionaryValue::cast(value);
  if (!dictionary) {
    errors->addError("object expected");
    return nullptr;
  }
  return std::make_unique<Object>(DictionaryValue::cast(dictionary->clone()));
}

std::unique_ptr<DictionaryValue> Object::toValue() const {
  return DictionaryValue::cast(object_->clone());
}

std::unique_ptr<Object> Object::clone() const {
  return std::make_unique<Object>(DictionaryValue::cast(object_->clone()));
}

// ---- JSON escaping -------------------------------------------------------

namespace {

template <typename Char>
void EscapeStringForJSON(const Char* chars, unsigned length, StringBuilder* output) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned i = 0; i < length; ++i) {
    uint16_t c = chars[i];
    switch (c) {
      case '\b': *output << "\\b"; continue;
      case '\f': *output << "\\f"; continue;
      case '\n': *output << "\\n"; continue;
      case '\r': *output << "\\r"; continue;
      case '\t': *output << "\\t"; continue;
      case '"': *output << "\\\""; continue;
      case '\\': *output << "\\\\"; continue;
    }
    if (c >= 0x20 && c <= 0x7e) {
      output->put(static_cast<char>(c));
    } else {
      char text[6] = {'\\', 'u', kHex[(c >> 12) & 0xf], kHex[(c >> 8) & 0xf],
                      kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
      output->write(text, 6);
    }
  }
}

}  // namespace

void escapeLatinStringForJSON(const uint8_t* chars, unsigned length, StringBuilder* output) {
  EscapeStringForJSON(chars, length, output);
}
void escapeWideStringForJSON(const uint16_t* chars, unsigned length, StringBuilder* output) {
  EscapeStringForJSON(chars, length, output);
}

// ---- The value parser ----------------------------------------------------

namespace {

using namespace json_lexer;  // NOLINT(build/namespaces)

void AppendUTF8(uint32_t code_point, String* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  }
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// Reads the escape after a backslash at `p`; false for the ones the
// protocol does not decode (\x among them).
template <typename Char>
bool DecodeEscape(const Char** p, uint16_t* unit) {
  Char c = *(*p)++;
  switch (c) {
    case '"': case '/': case '\\': *unit = c; return true;
    case 'b': *unit = '\b'; return true;
    case 'f': *unit = '\f'; return true;
    case 'n': *unit = '\n'; return true;
    case 'r': *unit = '\r'; return true;
    case 't': *unit = '\t'; return true;
    case 'v': *unit = '\v'; return true;
    case 'u': {
      const Char* h = *p;
      *unit = static_cast<uint16_t>((HexValue(h[0]) << 12) | (HexValue(h[1]) << 8) |
                                    (HexValue(h[2]) << 4) | HexValue(h[3]));
      *p += 4;
      return true;
    }
    default:
      return false;
  }
}

bool DecodeString(const uint16_t* start, const uint16_t* end, String* output) {
  std::u16string units;
  while (start < end) {
    uint16_t c = *start++;
    if (c == '\\' && !DecodeEscape(&start, &c)) return false;
    units.push_back(c);
  }
  *output = StringUtil::fromUTF16(reinterpret_cast<const uint16_t*>(units.data()),
                                  units.size());
  return true;
}

// Raw bytes are copied; escaped units are added as UTF-8, with an escaped
// surrogate pair joined into one character and a lone surrogate replaced,
// so the result is always valid where the input was.
bool DecodeString(const uint8_t* start, const uint8_t* end, String* output) {
  output->clear();
  while (start < end) {
    uint8_t c = *start++;
    if (c != '\\') {
      output->push_back(static_cast<char>(c));
      continue;
    }
    uint16_t unit;
    if (!DecodeEscape(&start, &unit)) return false;
    if (IsHighSurrogate(unit) && end - start >= 6 && start[0] == '\\' && start[1] == 'u') {
      const uint8_t* next = start + 1;
      uint16_t low;
      DecodeEscape(&next, &low);
      if (IsLowSurrogate(low)) {
        AppendUTF8(0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00), output);
        start = next;
        continue;
      }
    }
    AppendUTF8(IsHighSurrogate(unit) || IsLowSurrogate(unit) ? 0xfffd : unit, output);
  }
  return true;
}

template <typename Char>
std::unique_ptr<Value> BuildValue(const Char* start, const Char* end,
                                  const Char** value_end, int depth) {
  if (depth > kStackLimit) return nullptr;
  std::unique_ptr<Value> result;
  const Char* token_start;
  const Char* token_end;
  Token token = ParseToken(start, end, &token_start, &token_end);
  switch (token) {
    case NullToken:
      result = Value::null();
      break;
    case BoolTrue:
    case BoolFalse:
      result = FundamentalValue::create(token == BoolTrue);
      break;
    case Number: {
      std::string text;
      for (const Char* p = token_start; p < token_end; ++p) {
        if (*p >= 0x80) return nullptr;
        text.push_back(static_cast<char>(*p));
      }
      bool ok;
      double value = StringUtil::toDouble(text.data(), text.size(), &ok);
      if (!ok) return nullptr;
      if (value >= std::numeric_limits<int>::min() &&
          value <= std::numeric_limits<int>::max() && static_cast<int>(value) == value)
        result = FundamentalValue::create(static_cast<int>(value));
      else
        result = FundamentalValue::create(value);
      break;
    }
    case StringLiteral: {
      String value;
      if (!DecodeString(token_start + 1, token_end - 1, &value)) return nullptr;
      result = StringValue::create(value);
      break;
    }
    case ArrayBegin: {
      std::unique_ptr<ListValue> array = ListValue::create();
      start = token_end;
      token = ParseToken(start, end, &token_start, &token_end);
      while (token != ArrayEnd) {
        std::unique_ptr<Value> item = BuildValue(start, end, &token_end, depth + 1);
        if (!item) return nullptr;
        array->pushValue(std::move(item));
        start = token_end;
        token = ParseToken(start, end, &token_start, &token_end);
        if (token == ListSeparator) {
          start = token_end;
          token = ParseToken(start, end, &token_start, &token_end);
          if (token == ArrayEnd) return nullptr;
        } else if (token != ArrayEnd) {
          return nullptr;
        }
      }
      result = std::move(array);
      break;
    }
    case ObjectBegin: {
      std::unique_ptr<DictionaryValue> object = DictionaryValue::create();
      start = token_end;
      token = ParseToken(start, end, &token_start, &token_end);
      while (token != ObjectEnd) {
        if (token != StringLiteral) return nullptr;
        String key;
        if (!DecodeString(token_start + 1, token_end - 1, &key)) return nullptr;
        start = token_end;
        token = ParseToken(start, end, &token_start, &token_end);
        if (token != ObjectPairSeparator) return nullptr;
        start = token_end;
        std::unique_ptr<Value> member = BuildValue(start, end, &token_end, depth + 1);
        if (!member) return nullptr;
        object->setValue(key, std::move(member));
        start = token_end;
        token = ParseToken(start, end, &token_start, &token_end);
        if (token == ListSeparator) {
          start = token_end;
          token = ParseToken(start, end, &token_start, &token_end);
          if (token != StringLiteral) return nullptr;
        } else if (token != ObjectEnd) {
          return nullptr;
        }
      }
      result = std::move(object);
      break;
    }
    default:
      return nullptr;
  }
  *value_end = SkipWhitespaceAndComments(token_end, end);
  return result;
}

template <typename Char>
std::unique_ptr<Value> ParseJSONTmpl(const Char* characters, unsigned length) {
  const Char* end = characters + length;
  const Char* value_end;
  std::unique_ptr<Value> value = BuildValue(characters, end, &value_end, 0);
  if (!value || value_end != end) return nullptr;
  return value;
}

// ---- Reading CBOR --------------------------------------------------------

std::unique_ptr<Value> ParseValueFromCBOR(cbor::CBORTokenizer* tokenizer, int depth);

bool ReadCBORString(cbor::CBORTokenizer* tokenizer, String* out) {
  if (tokenizer->TokenTag() == cbor::CBORTokenTag::STRING8) {
    span<uint8_t> bytes = tokenizer->GetString8();
    *out = StringUtil::fromUTF8(bytes.data(), bytes.size());
    return true;
  }
  if (tokenizer->TokenTag() == cbor::CBORTokenTag::STRING16) {
    span<uint8_t> wire = tokenizer->GetString16WireRep();
    std::vector<uint16_t> units(wire.size() / 2);
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<uint16_t>(wire[2 * i] | (wire[2 * i + 1] << 8));
    *out = StringUtil::fromUTF16(units.data(), units.size());
    return true;
  }
  return false;
}

std::unique_ptr<DictionaryValue> ParseMapFromCBOR(cbor::CBORTokenizer* tokenizer, int depth) {
  std::unique_ptr<DictionaryValue> object = DictionaryValue::create();
  tokenizer->Next();
  while (tokenizer->TokenTag() != cbor::CBORTokenTag::STOP) {
    String key;
    if (!ReadCBORString(tokenizer, &key)) return nullptr;
    tokenizer->Next();
    std::unique_ptr<Value> member = ParseValueFromCBOR(tokenizer, depth);
    if (!member) return nullptr;
    object->setValue(key, std::move(member));
  }
  tokenizer->Next();
  return object;
}

std::unique_ptr<Value> ParseValueFromCBOR(cbor::CBORTokenizer* tokenizer, int depth) {
  if (depth > kStackLimit) return nullptr;
  if (tokenizer->TokenTag() == cbor::CBORTokenTag::ENVELOPE) tokenizer->EnterEnvelope();
  std::unique_ptr<Value> result;
  switch (tokenizer->TokenTag()) {
    case cbor::CBORTokenTag::TRUE_VALUE: result = FundamentalValue::create(true); break;
    case cbor::CBORTokenTag::FALSE_VALUE: result = FundamentalValue::create(false); break;
    case cbor::CBORTokenTag::NULL_VALUE: result = Value::null(); break;
    case cbor::CBORTokenTag::INT32:
      result = FundamentalValue::create(static_cast<int>(tokenizer->GetInt32()));
      break;
    case cbor::CBORTokenTag::DOUBLE:
      result = FundamentalValue::create(tokenizer->GetDouble());
      break;
    case cbor::CBORTokenTag::STRING8:
    case cbor::CBORTokenTag::STRING16: {
      String value;
      ReadCBORString(tokenizer, &value);
      result = StringValue::create(value);
      break;
    }
    case cbor::CBORTokenTag::MAP_START:
      return ParseMapFromCBOR(tokenizer, depth + 1);
    case cbor::CBORTokenTag::ARRAY_START: {
      std::unique_ptr<ListValue> array = ListValue::create();
      tokenizer->Next();
      while (tokenizer->TokenTag() != cbor::CBORTokenTag::STOP) {
        std::unique_ptr<Value> item = ParseValueFromCBOR(tokenizer, depth + 1);
        if (!item) return nullptr;
        array->pushValue(std::move(item));
      }
      tokenizer->Next();
      return array;
    }
    default:
      // Stop, end of input, errors and binary values (which carry no data
      // here) end the parse.
      return nullptr;
  }
  tokenizer->Next();
  return result;
}

}  // namespace

std::unique_ptr<Value> parseJSONCharacters(const uint8_t* characters, unsigned length) {
  return ParseJSONTmpl(characters, length);
}
std::unique_ptr<Value> parseJSONCharacters(const uint16_t* characters, unsigned length) {
  return ParseJSONTmpl(characters, length);
}

std::unique_ptr<Value> Value::parseBinary(const uint8_t* data, size_t size) {
  if (size == 0 || data[0] != cbor::kInitialByteForEnvelope) return nullptr;
  cbor::CBORTokenizer tokenizer(span<uint8_t>(data, size));
  if (tokenizer.TokenTag() == cbor::CBORTokenTag::ERROR_VALUE) return nullptr;
  tokenizer.EnterEnvelope();
  if (tokenizer.TokenTag() != cbor::CBORTokenTag::MAP_START) return nullptr;
  std::unique_ptr<DictionaryValue> result = ParseMapFromCBOR(&tokenizer, 1);
  if (!result || tokenizer.TokenTag() != cbor::CBORTokenTag::DONE) return nullptr;
  return result;
}

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn
