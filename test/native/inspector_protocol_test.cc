// The inspector protocol library: values, both JSON parsers, CBOR, the JSON
// writer, the conversions, the dispatcher and the string adapter.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inspector/protocol/dispatcher.h"
#include "inspector/protocol/encoding.h"
#include "inspector/protocol/values.h"
#include "inspector/vorn_string.h"

namespace {

using namespace vorn::inspector::protocol;  // NOLINT(build/namespaces)

using Bytes = std::vector<uint8_t>;

class TestPlatform : public json::Platform {
 public:
  bool StrToD(const char* str, double* result) const override {
    char* end;
    *result = strtod(str, &end);
    return *end == 0;
  }
  std::unique_ptr<char[]> DToStr(double value) const override {
    auto text = std::make_unique<char[]>(32);
    auto result = std::to_chars(text.get(), text.get() + 31, value);
    *result.ptr = 0;
    return text;
  }
};

// Hands out a fixed text, to check how the writer repairs it.
class FixedTextPlatform : public TestPlatform {
 public:
  explicit FixedTextPlatform(const char* text) : text_(text) {}
  std::unique_ptr<char[]> DToStr(double) const override {
    auto text = std::make_unique<char[]>(strlen(text_) + 1);
    strcpy(text.get(), text_);
    return text;
  }

 private:
  const char* text_;
};

// Records parse events as text, one token each.
class EventLog : public StreamingParserHandler {
 public:
  void HandleMapBegin() override { log += "{ "; }
  void HandleMapEnd() override { log += "} "; }
  void HandleArrayBegin() override { log += "[ "; }
  void HandleArrayEnd() override { log += "] "; }
  void HandleString8(span<uint8_t> chars) override {
    log += "s8:" + std::string(chars.begin(), chars.end()) + " ";
  }
  void HandleString16(span<uint16_t> chars) override {
    log += "s16:";
    for (uint16_t unit : chars) {
      char text[8];
      snprintf(text, sizeof(text), unit < 0x80 ? "%c" : "<%04x>", unit);
      log += text;
    }
    log += " ";
  }
  void HandleBinary(span<uint8_t> bytes) override { log += "bin" + std::to_string(bytes.size()) + " "; }
  void HandleDouble(double value) override { log += "d:" + std::to_string(value) + " "; }
  void HandleInt32(int32_t value) override { log += "i:" + std::to_string(value) + " "; }
  void HandleBool(bool value) override { log += value ? "true " : "false "; }
  void HandleNull() override { log += "null "; }
  void HandleError(Status error) override {
    status = error;
    log += "error ";
  }

  std::string log;
  Status status;
};

Status StreamJSON(const std::string& text, std::string* log = nullptr) {
  TestPlatform platform;
  EventLog events;
  json::ParseJSON(platform, SpanFrom(text), &events);
  if (log) *log = events.log;
  return events.status;
}

Status StreamJSON16(const std::u16string& text, std::string* log = nullptr) {
  TestPlatform platform;
  EventLog events;
  json::ParseJSON(platform,
                  span<uint16_t>(reinterpret_cast<const uint16_t*>(text.data()), text.size()),
                  &events);
  if (log) *log = events.log;
  return events.status;
}

std::unique_ptr<Value> ParseValue(const std::string& text) {
  return parseJSONCharacters(reinterpret_cast<const uint8_t*>(text.data()),
                             static_cast<unsigned>(text.size()));
}

std::string Nested(int depth, const char* open, const char* inner, const char* close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

Status ParseCBORBytes(const Bytes& bytes, std::string* log = nullptr) {
  EventLog events;
  cbor::ParseCBOR(SpanFrom(bytes), &events);
  if (log) *log = events.log;
  return events.status;
}

// A message of `depth` maps, each the member "a" of the one around it,
// around the member "a": 1.
Bytes NestedMaps(int depth) {
  std::unique_ptr<DictionaryValue> inner = DictionaryValue::create();
  inner->setInteger("a", 1);
  for (int i = 1; i < depth; ++i) {
    std::unique_ptr<DictionaryValue> outer = DictionaryValue::create();
    outer->setObject("a", std::move(inner));
    inner = std::move(outer);
  }
  return inner->serializeToBinary();
}

// ---- Values ---------------------------------------------------------------

TEST(InspectorProtocolValues, ObjectKeepsFirstInsertionOrder) {
  std::unique_ptr<DictionaryValue> object = DictionaryValue::create();
  object->setInteger("b", 1);
  object->setInteger("a", 2);
  object->setInteger("b", 3);
  EXPECT_EQ(object->toJSONString(), "{\"b\":3,\"a\":2}");
  object->remove("a");
  object->setBoolean("a", true);
  object->remove("missing");
  EXPECT_EQ(object->toJSONString(), "{\"b\":3,\"a\":true}");
  EXPECT_EQ(object->at(1).first, "a");
}

TEST(InspectorProtocolValues, GettersMatchKinds) {
  std::unique_ptr<DictionaryValue> object = DictionaryValue::create();
  object->setInteger("i", 7);
  object->setDouble("d", 1.5);
  object->setString("s", "x");
  double d = 0;
  int i = 0;
  EXPECT_TRUE(object->getDouble("i", &d));
  EXPECT_EQ(d, 7);
  EXPECT_FALSE(object->getInteger("d", &i));
  EXPECT_EQ(i, 0);
  EXPECT_EQ(object->integerProperty("s", 42), 42);
  EXPECT_FALSE(object->booleanProperty("missing", false));
  EXPECT_EQ(object->getObject("s"), nullptr);
  EXPECT_EQ(object->getArray("missing"), nullptr);
}

TEST(InspectorProtocolValues, JSONText) {
  struct Case {
    std::unique_ptr<Value> value;
    const char* json;
  };
  Case cases[] = {
      {FundamentalValue::create(std::nan("")), "null"},
      {FundamentalValue::create(HUGE_VAL), "null"},
      {FundamentalValue::create(0), "0"},
      {FundamentalValue::create(-12), "-12"},
      {FundamentalValue::create(0.5), "0.5"},
      // Doubles keep every digit on the wire.
      {FundamentalValue::create(1735372800123.5), "1735372800123.5"},
      {StringValue::create("\xc3\xa9"), "\"\\u00E9\""},
      {StringValue::create("a\tb\"/\\"), "\"a\\tb\\\"/\\\\\""},
      {StringValue::create(""), "\"\""},
      {Value::null(), "null"},
      {ListValue::create(), "[]"},
      {SerializedValue::fromJSON("{\"x\":1}"), "{\"x\":1}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value->toJSONString(), c.json);
}

TEST(InspectorProtocolValues, EmptyObjectAsCBORIsAMessage) {
  std::unique_ptr<DictionaryValue> object = DictionaryValue::create();
  EXPECT_EQ(object->toJSONString(), "{}");
  Bytes bytes = object->serializeToBinary();
  EXPECT_EQ(bytes, (Bytes{0xd8, 0x5a, 0, 0, 0, 2, 0xbf, 0xff}));
  EXPECT_TRUE(cbor::IsCBORMessage(SpanFrom(bytes)));
}

TEST(InspectorProtocolValues, CBORRoundTrip) {
  std::unique_ptr<Value> value = ParseValue(
      "{\"n\":null,\"t\":true,\"i\":-25,\"d\":2.5,\"s\":\"\\u00e9x\","
      "\"a\":[1,[],{}],\"o\":{\"k\":\"v\"}}");
  ASSERT_TRUE(value);
  Bytes bytes = value->serializeToBinary();
  std::unique_ptr<Value> back = Value::parseBinary(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toJSONString(), value->toJSONString());
}

TEST(InspectorProtocolValues, ParseBinaryRejects) {
  Bytes message = DictionaryValue::create()->serializeToBinary();
  Bytes trailing = message;
  trailing.push_back(0xf6);
  Bytes array = ListValue::create()->serializeToBinary();
  const Bytes cases[] = {
      {},
      {0x7b, 0x7d},
      array,
      trailing,
      {0xd8, 0x5a, 0, 0, 0, 3, 0xbf, 0x61},  // truncated key
      {0xd8, 0x5a, 0, 0, 0, 4, 0xbf, 0x01, 0x01, 0xff},  // integer key
      {0xd8, 0x5a, 0, 0, 0, 5, 0xbf, 0x61, 'a', 0xd6, 0x40, 0xff},  // binary
  };
  for (const Bytes& bytes : cases)
    EXPECT_EQ(Value::parseBinary(bytes.data(), bytes.size()), nullptr);
}

TEST(InspectorProtocolValues, ParseBinaryDepthLimit) {
  Bytes ok = NestedMaps(1000);
  EXPECT_NE(Value::parseBinary(ok.data(), ok.size()), nullptr);
  Bytes deep = NestedMaps(1001);
  EXPECT_EQ(Value::parseBinary(deep.data(), deep.size()), nullptr);
}

TEST(InspectorProtocolValues, CloneIsIndependent) {
  std::unique_ptr<Value> source = ParseValue("{\"a\":{\"b\":[1]},\"c\":2}");
  std::unique_ptr<DictionaryValue> copy = DictionaryValue::cast(source->clone());
  copy->getObject("a")->setInteger("b", 5);
  copy->setInteger("z", 1);
  EXPECT_EQ(source->toJSONString(), "{\"a\":{\"b\":[1]},\"c\":2}");
  EXPECT_EQ(copy->toJSONString(), "{\"a\":{\"b\":5},\"c\":2,\"z\":1}");
}

TEST(InspectorProtocolValues, ObjectFromValue) {
  ErrorSupport errors;
  std::unique_ptr<Value> array = ListValue::create();
  EXPECT_EQ(Object::fromValue(array.get(), &errors), nullptr);
  EXPECT_EQ(errors.errors(), ": object expected");
  std::unique_ptr<Value> object = ParseValue("{\"x\":1}");
  std::unique_ptr<Object> wrapped = Object::fromValue(object.get(), &errors);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->toValue()->toJSONString(), "{\"x\":1}");
}

// ---- JSON parsing -------------------------------------------------------------

TEST(InspectorProtocolJSON, ValueParser) {
  struct Case {
    const char* text;
    const char* json;  // nullptr: the parse fails
  };
  const Case cases[] = {
      {"", nullptr},
      {"{\"a\":1,}", nullptr},
      {"[1,]", nullptr},
      {"/* c */ [ ] // d", "[]"},
      {"\n{}/**/", "{}"},
      {"/* x */5// y", "5"},
      {"5 /* open", nullptr},
      {"true1", nullptr},
      {"-0", "0"},
      {"1.0", "1"},
      {"1e3", "1000"},
      {"1.5", "1.5"},
      {"3e9", "3e+09"},
      {"2147483648", "2147483648"},
      {"-2147483648", "-2147483648"},
      {"01", nullptr},
      {"1.", nullptr},
      {".5", nullptr},
      {"+1", nullptr},
      {"1e", nullptr},
      {"\"\\x41\"", nullptr},
      {"\"\\q\"", nullptr},
      {"\"\\v\"", "\"\\u000B\""},
      {"\"\\u00e9\"", "\"\\u00E9\""},
      {"\"\\ud83d\\ude00\"", "\"\\uD83D\\uDE00\""},
      {"\"\\ud83d\"", "\"\\uFFFD\""},
      {"{\"a\":1,\"a\":2,\"b\":3}", "{\"a\":2,\"b\":3}"},
      {"{1:2}", nullptr},
      {"[1 2]", nullptr},
      {"\"open", nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Value> value = ParseValue(c.text);
    if (!c.json) {
      EXPECT_EQ(value, nullptr) << c.text;
      continue;
    }
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->toJSONString(), c.json) << c.text;
  }
  std::unique_ptr<Value> integer = ParseValue("-0");
  EXPECT_EQ(integer->type(), Value::TypeInteger);
  EXPECT_EQ(ParseValue("2147483648")->type(), Value::TypeDouble);
}

TEST(InspectorProtocolJSON, ValueParserDepthLimit) {
  EXPECT_NE(ParseValue(Nested(1000, "[", "1", "]")), nullptr);
  EXPECT_EQ(ParseValue(Nested(1001, "[", "1", "]")), nullptr);
}

TEST(InspectorProtocolJSON, ValueParser16BitStrings) {
  std::u16string text = u"\"\u00e9\"";
  std::unique_ptr<Value> value =
      parseJSONCharacters(reinterpret_cast<const uint16_t*>(text.data()), text.size());
  String s;
  ASSERT_TRUE(value && value->asString(&s));
  EXPECT_EQ(s, "\xc3\xa9");
  std::u16string escaped = u"\"\\u00e9\"";
  value = parseJSONCharacters(reinterpret_cast<const uint16_t*>(escaped.data()),
                              escaped.size());
  ASSERT_TRUE(value && value->asString(&s));
  EXPECT_EQ(s, "\xc3\xa9");
}

TEST(InspectorProtocolJSON, StreamingErrors) {
  struct Case {
    const char* text;
    Error error;
    size_t pos;
  };
  const Case cases[] = {
      {"", Error::JSON_PARSER_NO_INPUT, 0},
      {"{\"a\":1,}", Error::JSON_PARSER_UNEXPECTED_MAP_END, 7},
      {"[1,]", Error::JSON_PARSER_UNEXPECTED_ARRAY_END, 3},
      {"{\"a\" 1}", Error::JSON_PARSER_COLON_EXPECTED, 5},
      {"{1:2}", Error::JSON_PARSER_STRING_LITERAL_EXPECTED, 1},
      {"[1 2]", Error::JSON_PARSER_COMMA_OR_ARRAY_END_EXPECTED, 3},
      {"{\"a\":1 2}", Error::JSON_PARSER_COMMA_OR_MAP_END_EXPECTED, 7},
      {"5 /* open", Error::JSON_PARSER_UNPROCESSED_INPUT_REMAINS, 2},
      {"true1", Error::JSON_PARSER_UNPROCESSED_INPUT_REMAINS, 4},
      {" 01", Error::JSON_PARSER_INVALID_TOKEN, 1},
      {"1.", Error::JSON_PARSER_INVALID_TOKEN, 0},
      {".5", Error::JSON_PARSER_INVALID_TOKEN, 0},
      {"+1", Error::JSON_PARSER_INVALID_TOKEN, 0},
      {"1e", Error::JSON_PARSER_INVALID_TOKEN, 0},
      {"[\"\\x41\"]", Error::JSON_PARSER_INVALID_STRING, 1},
      {"\"\xc0\xaf\"", Error::JSON_PARSER_INVALID_STRING, 0},
      {"\"\xe9\"", Error::JSON_PARSER_INVALID_STRING, 0},
      {"\"\xf0\x9f\x98\"", Error::JSON_PARSER_INVALID_STRING, 0},
      {"[,]", Error::JSON_PARSER_VALUE_EXPECTED, 1},
  };
  for (const Case& c : cases) {
    Status status = StreamJSON(c.text);
    EXPECT_EQ(status.error, c.error) << c.text;
    EXPECT_EQ(status.pos, c.pos) << c.text;
  }
}

TEST(InspectorProtocolJSON, StreamingEvents) {
  struct Case {
    const char* text;
    const char* log;
  };
  const Case cases[] = {
      {"{\"a\":[1,true,null,2.5]}", "{ s16:a [ i:1 true null d:2.500000 ] } "},
      {"\"\xef\xbf\xbf\"", "s16:<ffff> "},
      {"\"\xf0\x9f\x98\x80\"", "s16:<d83d><de00> "},
      {"\"\\v\"", "s16:\v "},
      {"-0", "i:0 "},
      {"2147483648", "d:2147483648.000000 "},
      {"-2147483648", "i:-2147483648 "},
  };
  for (const Case& c : cases) {
    std::string log;
    EXPECT_TRUE(StreamJSON(c.text, &log).ok()) << c.text;
    EXPECT_EQ(log, c.log) << c.text;
  }
  std::string log;
  EXPECT_TRUE(StreamJSON16(u"[\"\u00e9\"]", &log).ok());
  EXPECT_EQ(log, "[ s16:<00e9> ] ");
  EXPECT_EQ(StreamJSON16(u"[1\u00e9]").error, Error::JSON_PARSER_COMMA_OR_ARRAY_END_EXPECTED);
}

TEST(InspectorProtocolJSON, StreamingDepthLimit) {
  EXPECT_TRUE(StreamJSON(Nested(300, "[", "1", "]")).ok());
  Status status = StreamJSON(Nested(301, "[", "1", "]"));
  EXPECT_EQ(status.error, Error::JSON_PARSER_STACK_LIMIT_EXCEEDED);
  EXPECT_EQ(status.pos, 301u);
}

// ---- CBOR ------------------------------------------------------------------

TEST(InspectorProtocolCBOR, TokenStartSizes) {
  const struct {
    uint64_t value;
    size_t size;
  } cases[] = {{23, 1}, {24, 2}, {255, 2}, {256, 3}, {65535, 3},
               {65536, 5}, {0xffffffffULL, 5}, {0x100000000ULL, 9}};
  for (const auto& c : cases) {
    Bytes out;
    cbor::internals::WriteTokenStart(cbor::MajorType::UNSIGNED, c.value, &out);
    EXPECT_EQ(out.size(), c.size) << c.value;
    cbor::MajorType type;
    uint64_t value;
    EXPECT_EQ(cbor::internals::ReadTokenStart(SpanFrom(out), &type, &value), c.size);
    EXPECT_EQ(value, c.value);
  }
  cbor::MajorType type;
  uint64_t value;
  const Bytes reserved = {0x1c};
  EXPECT_EQ(cbor::internals::ReadTokenStart(SpanFrom(reserved), &type, &value), 0u);
  const Bytes short_header = {0x19, 0x01};
  EXPECT_EQ(cbor::internals::ReadTokenStart(SpanFrom(short_header), &type, &value), 0u);
}

TEST(InspectorProtocolCBOR, Encodings) {
  struct Case {
    Bytes bytes;
    Bytes expected;
  };
  auto encode_int = [](int32_t v) { Bytes out; cbor::EncodeInt32(v, &out); return out; };
  auto latin1 = [](Bytes in) { Bytes out; cbor::EncodeFromLatin1(SpanFrom(in), &out); return out; };
  auto utf16 = [](std::u16string in) {
    Bytes out;
    cbor::EncodeFromUTF16(
        span<uint16_t>(reinterpret_cast<const uint16_t*>(in.data()), in.size()), &out);
    return out;
  };
  const Case cases[] = {
      {encode_int(-1), {0x20}},
      {encode_int(-24), {0x37}},
      {encode_int(-25), {0x38, 0x18}},
      {encode_int(INT32_MIN), {0x3a, 0x7f, 0xff, 0xff, 0xff}},
      {latin1({0xe9}), {0x62, 0xc3, 0xa9}},
      {latin1({'a', 'b', 'c'}), {0x63, 'a', 'b', 'c'}},
      {utf16(u"ab"), {0x62, 'a', 'b'}},
      {utf16(u"\u00e9"), {0x42, 0xe9, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, c.expected);
  std::string as_string;
  cbor::EncodeInt32(-25, &as_string);
  EXPECT_EQ(as_string, "\x38\x18");
}

TEST(InspectorProtocolCBOR, TokenizerInts) {
  Bytes min = {0x3a, 0x7f, 0xff, 0xff, 0xff};
  cbor::CBORTokenizer tokenizer(SpanFrom(min));
  ASSERT_EQ(tokenizer.TokenTag(), cbor::CBORTokenTag::INT32);
  EXPECT_EQ(tokenizer.GetInt32(), INT32_MIN);
  tokenizer.Next();
  EXPECT_EQ(tokenizer.TokenTag(), cbor::CBORTokenTag::DONE);
  Bytes too_big = {0x1a, 0x80, 0x00, 0x00, 0x00};
  cbor::CBORTokenizer rejected(SpanFrom(too_big));
  EXPECT_EQ(rejected.TokenTag(), cbor::CBORTokenTag::ERROR_VALUE);
  EXPECT_EQ(rejected.Status().error, Error::CBOR_INVALID_INT32);
  rejected.Next();
  EXPECT_EQ(rejected.TokenTag(), cbor::CBORTokenTag::ERROR_VALUE);
}

TEST(InspectorProtocolCBOR, TokenizerErrors) {
  struct Case {
    Bytes bytes;
    Error error;
  };
  const Case cases[] = {
      {{0x43, 1, 2, 3}, Error::CBOR_INVALID_STRING16},
      {{0x65, 'a'}, Error::CBOR_INVALID_STRING8},
      {{0xfb, 0, 0}, Error::CBOR_INVALID_DOUBLE},
      {{0xd6, 0x45, 1}, Error::CBOR_INVALID_BINARY},
      {{0xd6, 0x61, 'a'}, Error::CBOR_INVALID_BINARY},
      {{0xd8, 0x5a, 0, 0, 0, 9}, Error::CBOR_INVALID_ENVELOPE},
      {{0xd8, 0x40, 0, 0, 0, 0}, Error::CBOR_INVALID_ENVELOPE},
      {{0x80}, Error::CBOR_UNSUPPORTED_VALUE},
      {{0xa0}, Error::CBOR_UNSUPPORTED_VALUE},
      {{0xf9, 0, 0}, Error::CBOR_UNSUPPORTED_VALUE},
  };
  for (const Case& c : cases) {
    cbor::CBORTokenizer tokenizer(SpanFrom(c.bytes));
    EXPECT_EQ(tokenizer.TokenTag(), cbor::CBORTokenTag::ERROR_VALUE);
    EXPECT_EQ(tokenizer.Status().error, c.error) << int(c.bytes[0]);
    EXPECT_EQ(tokenizer.Status().pos, 0u);
  }
}

TEST(InspectorProtocolCBOR, ParseErrors) {
  Bytes message = DictionaryValue::create()->serializeToBinary();
  Bytes trailing = message;
  trailing.push_back(0xf6);
  Bytes unterminated = {0xd8, 0x5a, 0, 0, 0, 4, 0xbf, 0x61, 'a', 0x9f};
  Bytes int_key = {0xd8, 0x5a, 0, 0, 0, 4, 0xbf, 0x01, 0x01, 0xff};
  Bytes double_envelope = {0xd8, 0x5a, 0, 0, 0, 14, 0xbf, 0x61, 'a', 0xd8, 0x5a, 0, 0, 0,
                           2, 0xd8, 0x5a, 0, 0, 0, 0, 0xff};
  struct Case {
    Bytes bytes;
    Error error;
    size_t pos;
  };
  const Case cases[] = {
      {{}, Error::CBOR_NO_INPUT, 0},
      {{'{', '}'}, Error::CBOR_INVALID_START_BYTE, 0},
      {ListValue::create()->serializeToBinary(), Error::CBOR_MAP_START_EXPECTED, 6},
      {trailing, Error::CBOR_TRAILING_JUNK, 8},
      {unterminated, Error::CBOR_UNEXPECTED_EOF_IN_ARRAY, 10},
      {int_key, Error::CBOR_INVALID_MAP_KEY, 7},
      {{0xd8, 0x5a, 0, 0, 0, 3, 0xbf, 0x61, 'a'}, Error::CBOR_UNEXPECTED_EOF_EXPECTED_VALUE, 9},
      {{0xd8, 0x5a, 0, 0, 0, 1, 0xbf}, Error::CBOR_UNEXPECTED_EOF_IN_MAP, 7},
      {double_envelope, Error::CBOR_UNSUPPORTED_VALUE, 15},
  };
  for (const Case& c : cases) {
    Status status = ParseCBORBytes(c.bytes);
    EXPECT_EQ(status.error, c.error) << status.ToASCIIString();
    EXPECT_EQ(status.pos, c.pos) << status.ToASCIIString();
  }
}

TEST(InspectorProtocolCBOR, ParseDepthLimit) {
  EXPECT_TRUE(ParseCBORBytes(NestedMaps(300)).ok());
  std::string log;
  Status status = ParseCBORBytes(NestedMaps(301), &log);
  EXPECT_EQ(status.error, Error::CBOR_STACK_LIMIT_EXCEEDED);
  // The innermost key arrives before the error.
  EXPECT_NE(log.find("{ s8:a error"), std::string::npos);
}

TEST(InspectorProtocolCBOR, StringsAndArraysParse) {
  std::unique_ptr<Value> value = ParseValue("{\"a\":[\"x\",\"\\u00e9\",[]],\"b\":1.5}");
  std::string log;
  EXPECT_TRUE(ParseCBORBytes(value->serializeToBinary(), &log).ok());
  EXPECT_EQ(log, "{ s8:a [ s8:x s8:\xc3\xa9 [ ] ] s8:b d:1.500000 } ");
}

TEST(InspectorProtocolCBOR, IsCBORMessage) {
  EXPECT_FALSE(cbor::IsCBORMessage(SpanFrom(Bytes{0xd8, 0x5a, 0, 0, 0})));
  EXPECT_TRUE(cbor::IsCBORMessage(SpanFrom(Bytes{0xd8, 0x5a, 0, 0, 0, 0})));
}

TEST(InspectorProtocolCBOR, AppendEntry) {
  Bytes message = {0xd8, 0x5a, 0, 0, 0, 2, 0xbf, 0xff};
  Status status = cbor::AppendString8EntryToCBORMap(SpanFrom("a"), SpanFrom("b"), &message);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(message, (Bytes{0xd8, 0x5a, 0, 0, 0, 6, 0xbf, 0x61, 'a', 0x61, 'b', 0xff}));

  struct Case {
    Bytes bytes;
    Error error;
    size_t pos;
  };
  const Case cases[] = {
      {{0xd8, 0x5a, 0, 0, 0, 2, 0xbf, 0xff, 0xf6}, Error::CBOR_INVALID_ENVELOPE, 0},
      {{0xf6}, Error::CBOR_INVALID_ENVELOPE, 0},
      {{0xd8, 0x5a, 0, 0, 0, 2, 0x9f, 0xff}, Error::CBOR_MAP_START_EXPECTED, 6},
      {{0xd8, 0x5a, 0, 0, 0, 2, 0xbf, 0xf6}, Error::CBOR_MAP_STOP_EXPECTED, 7},
      {{0xd8, 0x5a, 0, 0, 0, 7}, Error::CBOR_INVALID_ENVELOPE, 0},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.bytes;
    status = cbor::AppendString8EntryToCBORMap(SpanFrom("a"), SpanFrom("b"), &bytes);
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(status.pos, c.pos);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(InspectorProtocolCBOR, StatusText) {
  EXPECT_EQ(Status().ToASCIIString(), "OK");
  EXPECT_EQ(Status(Error::CBOR_TRAILING_JUNK, 8).ToASCIIString(),
            "CBOR: trailing junk at position 8");
  EXPECT_EQ(Status(static_cast<Error>(32), 0).ToASCIIString(), "INVALID ERROR CODE");
}

// ---- JSON writer and conversions ------------------------------------------

std::string WriteString8(const Bytes& bytes) {
  TestPlatform platform;
  std::string out;
  Status status;
  auto encoder = json::NewJSONEncoder(&platform, &out, &status);
  encoder->HandleString8(SpanFrom(bytes));
  return out;
}

TEST(InspectorProtocolJSONEncoder, String8) {
  struct Case {
    Bytes bytes;
    const char* json;
  };
  const Case cases[] = {
      {{0xc3, 0xa9}, "\"\\u00e9\""},
      {{0xf0, 0x9f, 0x98, 0x80}, "\"\\ud83d\\ude00\""},
      {{0xef, 0xbf, 0xbf}, "\"\\uffff\""},
      {{0x7f}, "\"\""},
      {{0xc0, 0x80}, "\"\""},
      {{0x80}, "\"\""},
      {{0x01}, "\"\\u0001\""},
      {{'a', 0xc3}, "\"a\""},
      {{'"', '\\', '\n', '/'}, "\"\\\"\\\\\\n/\""},
  };
  for (const Case& c : cases) EXPECT_EQ(WriteString8(c.bytes), c.json);
}

TEST(InspectorProtocolJSONEncoder, NumbersAndSeparators) {
  TestPlatform platform;
  std::string out;
  Status status;
  auto encoder = json::NewJSONEncoder(&platform, &out, &status);
  encoder->HandleMapBegin();
  std::u16string key = u"\u00e9";
  encoder->HandleString16(span<uint16_t>(reinterpret_cast<const uint16_t*>(key.data()), 1));
  encoder->HandleArrayBegin();
  encoder->HandleInt32(1);
  encoder->HandleBool(true);
  encoder->HandleNull();
  encoder->HandleDouble(std::nan(""));
  const uint8_t bytes[] = {'a', 'b', 'c', 'd'};
  encoder->HandleBinary(span<uint8_t>(bytes, 4));
  encoder->HandleArrayEnd();
  encoder->HandleMapEnd();
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(out, "{\"\\u00e9\":[1,true,null,null,\"YWJjZA==\"]}");

  const struct {
    const char* text;
    const char* json;
  } repairs[] = {{".25", "0.25"}, {"-.25", "-0.25"}, {"1.5", "1.5"}};
  for (const auto& c : repairs) {
    FixedTextPlatform fixed(c.text);
    std::string text;
    auto writer = json::NewJSONEncoder(&fixed, &text, &status);
    writer->HandleDouble(0.25);
    EXPECT_EQ(text, c.json);
  }
}

TEST(InspectorProtocolJSONEncoder, Conversions) {
  TestPlatform platform;
  Bytes cbor;
  EXPECT_TRUE(json::ConvertJSONToCBOR(platform, SpanFrom("{}"), &cbor).ok());
  EXPECT_EQ(cbor, (Bytes{0xd8, 0x5a, 0, 0, 0, 2, 0xbf, 0xff}));
  std::string text;
  EXPECT_TRUE(json::ConvertCBORToJSON(platform, SpanFrom(cbor), &text).ok());
  EXPECT_EQ(text, "{}");

  std::string source = "{\"a\":[1,true,null],\"\\u00e9\":\"x\\u00e9\",\"d\":-0.5}";
  std::string binary;
  EXPECT_TRUE(json::ConvertJSONToCBOR(platform, SpanFrom(source), &binary).ok());
  text.clear();
  EXPECT_TRUE(json::ConvertCBORToJSON(platform, SpanFrom(binary), &text).ok());
  EXPECT_EQ(text, "{\"a\":[1,true,null],\"\\u00e9\":\"x\\u00e9\",\"d\":-0.5}");

  text = "leftover";
  Status status = json::ConvertCBORToJSON(platform, span<uint8_t>(), &text);
  EXPECT_EQ(status.error, Error::CBOR_NO_INPUT);
  EXPECT_EQ(status.pos, 0u);
  EXPECT_TRUE(text.empty());
  cbor.clear();
  status = json::ConvertJSONToCBOR(platform, SpanFrom("[1,]"), &cbor);
  EXPECT_EQ(status.error, Error::JSON_PARSER_UNEXPECTED_ARRAY_END);
  EXPECT_EQ(status.pos, 3u);
  EXPECT_TRUE(cbor.empty());
}

// ---- Dispatcher ------------------------------------------------------------

class RecordingChannel : public FrontendChannel {
 public:
  void sendProtocolResponse(int callId, std::unique_ptr<Serializable> message) override {
    sent.push_back(message->serializeToJSON());
  }
  void sendProtocolNotification(std::unique_ptr<Serializable> message) override {
    sent.push_back(message->serializeToJSON());
  }
  void fallThrough(int callId, const String& method, const String&) override {
    sent.push_back("fallThrough " + std::to_string(callId) + " " + method);
  }
  void flushProtocolNotifications() override {}

  std::vector<std::string> sent;
};

class TestDispatcher : public DispatcherBase {
 public:
  class PendingReply : public Callback {
   public:
    using Callback::Callback;
    using Callback::fallThroughIfActive;
    using Callback::sendIfActive;
  };

  TestDispatcher(FrontendChannel* channel, std::string accepted)
      : DispatcherBase(channel), accepted_(std::move(accepted)) {}
  bool canDispatch(const String& method) override { return method == accepted_; }
  void dispatch(int callId, const String& method, const String&,
                std::unique_ptr<DictionaryValue> message) override {
    reached.push_back(method);
    sendResponse(callId, DispatchResponse::OK());
  }

  std::vector<std::string> reached;

 private:
  std::string accepted_;
};

TEST(InspectorProtocolDispatcher, ParseCommand) {
  struct Case {
    const char* text;
    const char* sent;  // nullptr: accepted
  };
  const Case cases[] = {
      {"{", "{\"error\":{\"code\":-32700,\"message\":\"Message must be a valid JSON\"}}"},
      {"[1]", "{\"error\":{\"code\":-32600,\"message\":\"Message must be an object\"}}"},
      {"{\"id\":1.5,\"method\":\"A.b\"}",
       "{\"error\":{\"code\":-32600,\"message\":\"Message must have integer 'id' property\"}}"},
      {"{\"method\":\"A.b\"}",
       "{\"error\":{\"code\":-32600,\"message\":\"Message must have integer 'id' property\"}}"},
      {"{\"id\":3,\"method\":5}",
       "{\"error\":{\"code\":-32600,\"message\":\"Message must have string 'method' "
       "property\"},\"id\":3}"},
      {"{\"id\":1.0,\"method\":\"A.b\"}", nullptr},
  };
  for (const Case& c : cases) {
    RecordingChannel channel;
    UberDispatcher dispatcher(&channel);
    std::unique_ptr<Value> message = StringUtil::parseJSON(String(c.text));
    int id = -1;
    String method;
    bool ok = dispatcher.parseCommand(message.get(), &id, &method);
    if (!c.sent) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(id, 1);
      EXPECT_EQ(method, "A.b");
      EXPECT_TRUE(channel.sent.empty());
      continue;
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(channel.sent.size(), 1u) << c.text;
    EXPECT_EQ(channel.sent[0], c.sent);
  }
}

TEST(InspectorProtocolDispatcher, RoutingAndRedirects) {
  RecordingChannel channel;
  UberDispatcher dispatcher(&channel);
  auto b = std::make_unique<TestDispatcher>(&channel, "B.y");
  TestDispatcher* b_raw = b.get();
  dispatcher.registerBackend("B", std::move(b));
  dispatcher.setupRedirects({{"A.x", "B.y"}, {"A.z", "B.z"}});
  EXPECT_TRUE(dispatcher.canDispatch("A.x"));
  EXPECT_FALSE(dispatcher.canDispatch("A.z"));
  const struct {
    const char* method;
    const char* sent;
  } cases[] = {
      {"A.x", "{\"id\":7,\"result\":{}}"},
      {"A.z", "{\"error\":{\"code\":-32601,\"message\":\"'B.z' wasn't found\"},\"id\":7}"},
      {"Foo", "{\"error\":{\"code\":-32601,\"message\":\"'Foo' wasn't found\"},\"id\":7}"},
      {"Missing.enable",
       "{\"error\":{\"code\":-32601,\"message\":\"'Missing.enable' wasn't found\"},\"id\":7}"},
  };
  for (const auto& c : cases) {
    channel.sent.clear();
    dispatcher.dispatch(7, c.method, Value::null(), "");
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(channel.sent[0], c.sent);
  }
  EXPECT_EQ(b_raw->reached, std::vector<std::string>{"B.y"});
}

TEST(InspectorProtocolDispatcher, Responses) {
  RecordingChannel channel;
  TestDispatcher dispatcher(&channel, "");
  dispatcher.sendResponse(1, DispatchResponse::Error("x"));
  dispatcher.sendResponse(2, DispatchResponse::InvalidParams("bad"));
  dispatcher.sendResponse(3, DispatchResponse::InternalError());
  ErrorSupport errors;
  errors.push();
  errors.setName("outer");
  errors.push();
  errors.setName("flag");
  errors.addError("boolean value expected");
  errors.pop();
  errors.addError("object expected");
  errors.pop();
  dispatcher.reportProtocolError(4, DispatchResponse::kInvalidParams,
                                 DispatcherBase::kInvalidParamsString, &errors);
  const std::vector<std::string> expected = {
      "{\"error\":{\"code\":-32000,\"message\":\"x\"},\"id\":1}",
      "{\"error\":{\"code\":-32602,\"message\":\"bad\"},\"id\":2}",
      "{\"error\":{\"code\":-32603,\"message\":\"Internal error\"},\"id\":3}",
      "{\"error\":{\"code\":-32602,\"message\":\"Invalid parameters\",\"data\":"
      "\"outer.flag: boolean value expected; outer: object expected\"},\"id\":4}",
  };
  EXPECT_EQ(channel.sent, expected);
}

TEST(InspectorProtocolDispatcher, MessagesGiveTheirParametersOnce) {
  std::unique_ptr<DictionaryValue> params = DictionaryValue::create();
  params->setInteger("x", 1);
  std::unique_ptr<Serializable> note =
      InternalResponse::createNotification("D.e", std::move(params));
  EXPECT_EQ(note->serializeToJSON(), "{\"method\":\"D.e\",\"params\":{\"x\":1}}");
  EXPECT_EQ(note->serializeToJSON(), "{\"method\":\"D.e\",\"params\":{}}");
  std::unique_ptr<Serializable> response = InternalResponse::createResponse(5, nullptr);
  EXPECT_EQ(response->serializeToJSON(), "{\"id\":5,\"result\":{}}");

  std::unique_ptr<DictionaryValue> binary_params = DictionaryValue::create();
  binary_params->setString("k", "v");
  std::unique_ptr<Serializable> binary =
      InternalResponse::createResponse(2, std::move(binary_params));
  Bytes bytes = binary->serializeToBinary();
  std::unique_ptr<Value> back = Value::parseBinary(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toJSONString(), "{\"id\":2,\"result\":{\"k\":\"v\"}}");

  auto raw = InternalRawNotification::fromJSON("{\"method\":\"x\"}");
  EXPECT_EQ(raw->serializeToJSON(), "{\"method\":\"x\"}");
  EXPECT_EQ(raw->serializeToJSON(), "");
}

TEST(InspectorProtocolDispatcher, WeakReferencesAndCallbacks) {
  RecordingChannel channel;
  auto dispatcher = std::make_unique<TestDispatcher>(&channel, "");
  TestDispatcher::PendingReply reply(dispatcher->weakPtr(), 9, "D.m", "{}");
  TestDispatcher::PendingReply second(dispatcher->weakPtr(), 10, "D.m", "{}");
  TestDispatcher::PendingReply third(dispatcher->weakPtr(), 11, "D.m", "{}");
  reply.sendIfActive(nullptr, DispatchResponse::OK());
  reply.sendIfActive(nullptr, DispatchResponse::OK());
  third.fallThroughIfActive();
  EXPECT_EQ(channel.sent,
            (std::vector<std::string>{"{\"id\":9,\"result\":{}}", "fallThrough 11 D.m"}));
  dispatcher->clearFrontend();
  second.sendIfActive(nullptr, DispatchResponse::OK());
  EXPECT_EQ(channel.sent.size(), 2u);
  // A weak pointer that outlives its dispatcher stays inert.
  std::unique_ptr<DispatcherBase::WeakPtr> weak = dispatcher->weakPtr();
  dispatcher.reset();
  EXPECT_EQ(weak->get(), nullptr);
}

// ---- String adapter -----------------------------------------------------

TEST(InspectorProtocolStrings, Conversions) {
  const uint16_t e_acute[] = {0xe9};
  EXPECT_EQ(StringUtil::StringViewToUtf8(v8_inspector::StringView(e_acute, 1)), "\xc3\xa9");
  std::vector<uint16_t> cjk(1000, 0x4e2d);
  EXPECT_EQ(StringUtil::StringViewToUtf8(v8_inspector::StringView(cjk.data(), cjk.size())).size(),
            3000u);
  const uint16_t lone[] = {0xd800, 'a'};
  EXPECT_EQ(StringUtil::StringViewToUtf8(v8_inspector::StringView(lone, 2)), "\xef\xbf\xbd" "a");
  const uint8_t latin[] = {'h', 'i'};
  EXPECT_EQ(StringUtil::StringViewToUtf8(v8_inspector::StringView(latin, 2)), "hi");
  EXPECT_EQ(StringUtil::StringViewToUtf8(v8_inspector::StringView()), "");
  EXPECT_EQ(StringUtil::CharacterCount("\xc3\xa9"), 1u);
  StringBuilder builder;
  StringUtil::builderAppendQuotedString(builder, "");
  EXPECT_EQ(builder.str(), "\"\"");
}

TEST(InspectorProtocolStrings, Numbers) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"}, {100, "100"}, {1234567, "1.23457e+06"},
               {2.5e-7, "2.5e-07"}, {1e21, "1e+21"}, {1.0 / 3, "0.333333"}};
  for (const auto& c : cases) EXPECT_EQ(StringUtil::fromDouble(c.value), c.text);
  const struct {
    const char* text;
    double value;
    bool ok;
  } reads[] = {{" 1.5", 1.5, true}, {"12abc", 12, true}, {"", 0, false}, {"abc", 0, false}};
  for (const auto& c : reads) {
    bool ok;
    double value = StringUtil::toDouble(c.text, strlen(c.text), &ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) EXPECT_EQ(value, c.value);
  }
}

TEST(InspectorProtocolStrings, ParseMessage) {
  EXPECT_EQ(StringUtil::parseJSON(String()), nullptr);
  EXPECT_EQ(StringUtil::parseMessage("{\"a\":1}", false)->toJSONString(), "{\"a\":1}");
  std::vector<uint8_t> bytes = ParseValue("{\"a\":1}")->serializeToBinary();
  EXPECT_EQ(StringUtil::parseMessage(StringUtil::binaryToMessage(bytes), true)->toJSONString(),
            "{\"a\":1}");
  const uint16_t wide[] = {'[', '1', ']'};
  EXPECT_EQ(StringUtil::parseJSON(v8_inspector::StringView(wide, 3))->toJSONString(), "[1]");
}

}  // namespace
