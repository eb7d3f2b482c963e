// The protocol's value tree: what commands are parsed into and what results
// and events are built from, written as JSON text or CBOR bytes.
#ifndef SRC_INSPECTOR_PROTOCOL_VALUES_H_
#define SRC_INSPECTOR_PROTOCOL_VALUES_H_

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inspector/vorn_string.h"

namespace vorn {
namespace inspector {
namespace protocol {

class ErrorSupport;

class Serializable {
 public:
  virtual String serializeToJSON() = 0;
  virtual std::vector<uint8_t> serializeToBinary() = 0;
  virtual ~Serializable() = default;
};

class Value : public Serializable {
 public:
  enum ValueType {
    TypeNull = 0,
    TypeBoolean,
    TypeInteger,
    TypeDouble,
    TypeString,
    TypeBinary,
    TypeObject,
    TypeArray,
    TypeSerialized,
  };

  ~Value() override = default;

  static std::unique_ptr<Value> null() { return std::unique_ptr<Value>(new Value()); }
  static std::unique_ptr<Value> parseBinary(const uint8_t* data, size_t size);

  ValueType type() const { return type_; }
  int kind() const { return type_; }
  bool isNull() const { return type_ == TypeNull; }

  virtual bool asBoolean(bool* output) const;
  virtual bool asDouble(double* output) const;
  virtual bool asInteger(int* output) const;
  virtual bool asString(String* output) const;
  virtual bool asBinary(Binary* output) const;

  virtual void writeJSON(StringBuilder* output) const;
  virtual void writeBinary(std::vector<uint8_t>* bytes) const;
  virtual std::unique_ptr<Value> clone() const;

  String toJSONString() const;
  String serializeToJSON() override { return toJSONString(); }
  std::vector<uint8_t> serializeToBinary() override;

 protected:
  Value() : type_(TypeNull) {}
  explicit Value(ValueType type) : type_(type) {}

 private:
  ValueType type_;
};

class FundamentalValue : public Value {
 public:
  static std::unique_ptr<FundamentalValue> create(bool value) {
    return std::unique_ptr<FundamentalValue>(new FundamentalValue(value));
  }
  static std::unique_ptr<FundamentalValue> create(int value) {
    return std::unique_ptr<FundamentalValue>(new FundamentalValue(value));
  }
  static std::unique_ptr<FundamentalValue> create(double value) {
    return std::unique_ptr<FundamentalValue>(new FundamentalValue(value));
  }

  bool asBoolean(bool* output) const override;
  bool asDouble(double* output) const override;
  bool asInteger(int* output) const override;
  void writeJSON(StringBuilder* output) const override;
  void writeBinary(std::vector<uint8_t>* bytes) const override;
  std::unique_ptr<Value> clone() const override;

 private:
  explicit FundamentalValue(bool value) : Value(TypeBoolean), bool_value_(value) {}
  explicit FundamentalValue(int value) : Value(TypeInteger), integer_value_(value) {}
  explicit FundamentalValue(double value) : Value(TypeDouble), double_value_(value) {}

  union {
    bool bool_value_;
    double double_value_;
    int integer_value_;
  };
};

class StringValue : public Value {
 public:
  static std::unique_ptr<StringValue> create(const String& value) {
    return std::unique_ptr<StringValue>(new StringValue(value));
  }
  static std::unique_ptr<StringValue> create(const char* value) {
    return std::unique_ptr<StringValue>(new StringValue(value));
  }

  bool asString(String* output) const override;
  void writeJSON(StringBuilder* output) const override;
  void writeBinary(std::vector<uint8_t>* bytes) const override;
  std::unique_ptr<Value> clone() const override;

 private:
  explicit StringValue(const String& value) : Value(TypeString), string_value_(value) {}
  String string_value_;
};

// Carries no data: no domain of the runtime sends binary values.
class BinaryValue : public Value {
 public:
  static std::unique_ptr<BinaryValue> create(Binary value) {
    return std::unique_ptr<BinaryValue>(new BinaryValue(value));
  }

  bool asBinary(Binary* output) const override;
  void writeJSON(StringBuilder* output) const override;
  void writeBinary(std::vector<uint8_t>* bytes) const override;
  std::unique_ptr<Value> clone() const override;

 private:
  explicit BinaryValue(Binary value) : Value(TypeBinary), binary_value_(value) {}
  Binary binary_value_;
};

// Already-encoded JSON text or CBOR bytes, embedded as they are.
class SerializedValue : public Value {
 public:
  static std::unique_ptr<SerializedValue> fromJSON(const String& value) {
    return std::unique_ptr<SerializedValue>(new SerializedValue(value));
  }
  static std::unique_ptr<SerializedValue> fromBinary(std::vector<uint8_t> value) {
    return std::unique_ptr<SerializedValue>(new SerializedValue(std::move(value)));
  }

  void writeJSON(StringBuilder* output) const override;
  void writeBinary(std::vector<uint8_t>* bytes) const override;
  std::unique_ptr<Value> clone() const override;

 private:
  explicit SerializedValue(const String& json) : Value(TypeSerialized), json_(json) {}
  explicit SerializedValue(std::vector<uint8_t> binary)
      : Value(TypeSerialized), binary_(std::move(binary)) {}
  SerializedValue(const String& json, const std::vector<uint8_t>& binary)
      : Value(TypeSerialized), json_(json), binary_(binary) {}

  String json_;
  std::vector<uint8_t> binary_;
};

class ListValue;

class DictionaryValue : public Value {
 public:
  using Entry = std::pair<String, Value*>;

  static std::unique_ptr<DictionaryValue> create() {
    return std::unique_ptr<DictionaryValue>(new DictionaryValue());
  }
  static DictionaryValue* cast(Value* value) {
    return value && value->type() == TypeObject ? static_cast<DictionaryValue*>(value)
                                                : nullptr;
  }
  // Destroys a value of another kind.
  static std::unique_ptr<DictionaryValue> cast(std::unique_ptr<Value> value) {
    if (!cast(value.get())) return nullptr;
    return std::unique_ptr<DictionaryValue>(static_cast<DictionaryValue*>(value.release()));
  }

  void writeJSON(StringBuilder* output) const override;
  void writeBinary(std::vector<uint8_t>* bytes) const override;
  std::unique_ptr<Value> clone() const override;

  size_t size() const { return data_.size(); }

  void setBoolean(const String& name, bool value);
  void setInteger(const String& name, int value);
  void setDouble(const String& name, double value);
  void setString(const String& name, const String& value);
  void setValue(const String& name, std::unique_ptr<Value> value);
  void setObject(const String& name, std::unique_ptr<DictionaryValue> value);
  void setArray(const String& name, std::unique_ptr<ListValue> value);

  bool getBoolean(const String& name, bool* output) const;
  bool getInteger(const String& name, int* output) const;
  bool getDouble(const String& name, double* output) const;
  bool getString(const String& name, String* output) const;

  DictionaryValue* getObject(const String& name) const;
  ListValue* getArray(const String& name) const;
  Value* get(const String& name) const;
  Entry at(size_t index) const;

  bool booleanProperty(const String& name, bool default_value) const;
  int integerProperty(const String& name, int default_value) const;
  double doubleProperty(const String& name, double default_value) const;
  void remove(const String& name);

 private:
  DictionaryValue() : Value(TypeObject) {}

  std::unordered_map<String, std::unique_ptr<Value>> data_;
  std::vector<String> order_;
};

class ListValue : public Value {
 public:
  static std::unique_ptr<ListValue> create() {
    return std::unique_ptr<ListValue>(new ListValue());
  }
  static ListValue* cast(Value* value) {
    return value && value->type() == TypeArray ? static_cast<ListValue*>(value) : nullptr;
  }
  static std::unique_ptr<ListValue> cast(std::unique_ptr<Value> value) {
    if (!cast(value.get())) return nullptr;
    return std::unique_ptr<ListValue>(static_cast<ListValue*>(value.release()));
  }

  void writeJSON(StringBuilder* output) const override;
  void writeBinary(std::vector<uint8_t>* bytes) const override;
  std::unique_ptr<Value> clone() const override;

  void pushValue(std::unique_ptr<Value> value) { data_.push_back(std::move(value)); }
  Value* at(size_t index) const { return data_[index].get(); }
  size_t size() const { return data_.size(); }

 private:
  ListValue() : Value(TypeArray) {}
  std::vector<std::unique_ptr<Value>> data_;
};

// A free-form object parameter of a generated domain type.
class Object {
 public:
  explicit Object(std::unique_ptr<DictionaryValue> object) : object_(std::move(object)) {}
  static std::unique_ptr<Object> fromValue(Value* value, ErrorSupport* errors);
  std::unique_ptr<DictionaryValue> toValue() const;
  std::unique_ptr<Object> clone() const;

 private:
  std::unique_ptr<DictionaryValue> object_;
};

void escapeLatinStringForJSON(const uint8_t* chars, unsigned length, StringBuilder* output);
void escapeWideStringForJSON(const uint16_t* chars, unsigned length, StringBuilder* output);

std::unique_ptr<Value> parseJSONCharacters(const uint8_t* characters, unsigned length);
std::unique_ptr<Value> parseJSONCharacters(const uint16_t* characters, unsigned length);

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_PROTOCOL_VALUES_H_
