// The protocol's wire encodings: the status every encoder and parser reports,
// the event interface parsers drive, the CBOR subset with its envelopes, the
// streaming JSON parser and writer, and the conversions between the two.
#ifndef SRC_INSPECTOR_PROTOCOL_ENCODING_H_
#define SRC_INSPECTOR_PROTOCOL_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vorn {
namespace inspector {
namespace protocol {

template <typename T>
class span {
 public:
  constexpr span() : data_(nullptr), size_(0) {}
  constexpr span(const T* data, size_t size) : data_(data), size_(size) {}

  const T* data() const { return data_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  const T& operator[](size_t index) const { return data_[index]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  span subspan(size_t offset, size_t count) const {
    return span(data_ + offset, count);
  }
  span subspan(size_t offset) const {
    return span(data_ + offset, size_ - offset);
  }

 private:
  const T* data_;
  size_t size_;
};

inline span<uint8_t> SpanFrom(const std::vector<uint8_t>& v) {
  return span<uint8_t>(v.data(), v.size());
}
inline span<uint8_t> SpanFrom(const std::string& s) {
  return span<uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
inline span<uint8_t> SpanFrom(const char* s) {
  return span<uint8_t>(reinterpret_cast<const uint8_t*>(s), __builtin_strlen(s));
}

enum class Error {
  OK = 0,
  JSON_PARSER_UNPROCESSED_INPUT_REMAINS = 1,
  JSON_PARSER_STACK_LIMIT_EXCEEDED = 2,
  JSON_PARSER_NO_INPUT = 3,
  JSON_PARSER_INVALID_TOKEN = 4,
  JSON_PARSER_INVALID_NUMBER = 5,
  JSON_PARSER_INVALID_STRING = 6,
  JSON_PARSER_UNEXPECTED_ARRAY_END = 7,
  JSON_PARSER_COMMA_OR_ARRAY_END_EXPECTED = 8,
  JSON_PARSER_STRING_LITERAL_EXPECTED = 9,
  JSON_PARSER_COLON_EXPECTED = 10,
  JSON_PARSER_UNEXPECTED_MAP_END = 11,
  JSON_PARSER_COMMA_OR_MAP_END_EXPECTED = 12,
  JSON_PARSER_VALUE_EXPECTED = 13,
  CBOR_INVALID_INT32 = 14,
  CBOR_INVALID_DOUBLE = 15,
  CBOR_INVALID_ENVELOPE = 16,
  CBOR_INVALID_STRING8 = 17,
  CBOR_INVALID_STRING16 = 18,
  CBOR_INVALID_BINARY = 19,
  CBOR_UNSUPPORTED_VALUE = 20,
  CBOR_NO_INPUT = 21,
  CBOR_INVALID_START_BYTE = 22,
  CBOR_UNEXPECTED_EOF_EXPECTED_VALUE = 23,
  CBOR_UNEXPECTED_EOF_IN_ARRAY = 24,
  CBOR_UNEXPECTED_EOF_IN_MAP = 25,
  CBOR_INVALID_MAP_KEY = 26,
  CBOR_STACK_LIMIT_EXCEEDED = 27,
  CBOR_TRAILING_JUNK = 28,
  CBOR_MAP_START_EXPECTED = 29,
  CBOR_MAP_STOP_EXPECTED = 30,
  CBOR_ENVELOPE_SIZE_LIMIT_EXCEEDED = 31,
};

struct Status {
  static constexpr size_t npos() { return std::numeric_limits<size_t>::max(); }

  Status() = default;
  Status(Error error, size_t pos) : error(error), pos(pos) {}

  bool ok() const { return error == Error::OK; }
  std::string ToASCIIString() const;

  Error error = Error::OK;
  size_t pos = npos();
};

// Receives the events of one parse; a parser reports at most one error and
// sends nothing after it.
class StreamingParserHandler {
 public:
  virtual ~StreamingParserHandler() = default;
  virtual void HandleMapBegin() = 0;
  virtual void HandleMapEnd() = 0;
  virtual void HandleArrayBegin() = 0;
  virtual void HandleArrayEnd() = 0;
  virtual void HandleString8(span<uint8_t> chars) = 0;
  virtual void HandleString16(span<uint16_t> chars) = 0;
  virtual void HandleBinary(span<uint8_t> bytes) = 0;
  virtual void HandleDouble(double value) = 0;
  virtual void HandleInt32(int32_t value) = 0;
  virtual void HandleBool(bool value) = 0;
  virtual void HandleNull() = 0;
  virtual void HandleError(Status error) = 0;
};

namespace cbor {

enum class MajorType {
  UNSIGNED = 0,
  NEGATIVE = 1,
  BYTE_STRING = 2,
  STRING = 3,
  ARRAY = 4,
  MAP = 5,
  TAG = 6,
  SIMPLE_VALUE = 7,
};

constexpr uint8_t kInitialByteForEnvelope = 0xd8;
constexpr uint8_t kInitialByteFor32BitLengthByteString = 0x5a;
constexpr uint8_t kExpectedConversionToBase64Tag = 0xd6;
constexpr uint8_t kInitialByteForDouble = 0xfb;
constexpr uint8_t kEncodedTrue = 0xf5;
constexpr uint8_t kEncodedFalse = 0xf4;
constexpr uint8_t kEncodedNull = 0xf6;
constexpr uint8_t kInitialByteIndefiniteLengthMap = 0xbf;
constexpr uint8_t kInitialByteIndefiniteLengthArray = 0x9f;
constexpr uint8_t kStopByte = 0xff;
// Envelope header: start byte, byte-string byte, 4-byte big-endian length.
constexpr size_t kEnvelopeHeaderSize = 6;

inline uint8_t InitialByteForEnvelope() { return kInitialByteForEnvelope; }
inline uint8_t InitialByteFor32BitLengthByteString() {
  return kInitialByteFor32BitLengthByteString;
}
inline uint8_t EncodeTrue() { return kEncodedTrue; }
inline uint8_t EncodeFalse() { return kEncodedFalse; }
inline uint8_t EncodeNull() { return kEncodedNull; }
inline uint8_t EncodeIndefiniteLengthMapStart() {
  return kInitialByteIndefiniteLengthMap;
}
inline uint8_t EncodeIndefiniteLengthArrayStart() {
  return kInitialByteIndefiniteLengthArray;
}
inline uint8_t EncodeStop() { return kStopByte; }

bool IsCBORMessage(span<uint8_t> msg);

namespace internals {
// The standard header in its shortest form.
void WriteTokenStart(MajorType type, uint64_t value, std::vector<uint8_t>* out);
void WriteTokenStart(MajorType type, uint64_t value, std::string* out);
// Bytes the header used, or 0 when it cannot be read.
size_t ReadTokenStart(span<uint8_t> bytes, MajorType* type, uint64_t* value);
}  // namespace internals

void EncodeInt32(int32_t value, std::vector<uint8_t>* out);
void EncodeInt32(int32_t value, std::string* out);
void EncodeDouble(double value, std::vector<uint8_t>* out);
void EncodeDouble(double value, std::string* out);
void EncodeString8(span<uint8_t> in, std::vector<uint8_t>* out);
void EncodeString8(span<uint8_t> in, std::string* out);
void EncodeString16(span<uint16_t> in, std::vector<uint8_t>* out);
void EncodeString16(span<uint16_t> in, std::string* out);
void EncodeFromLatin1(span<uint8_t> latin1, std::vector<uint8_t>* out);
void EncodeFromLatin1(span<uint8_t> latin1, std::string* out);
void EncodeFromUTF16(span<uint16_t> utf16, std::vector<uint8_t>* out);
void EncodeFromUTF16(span<uint16_t> utf16, std::string* out);
void EncodeBinary(span<uint8_t> in, std::vector<uint8_t>* out);
void EncodeBinary(span<uint8_t> in, std::string* out);

// Frames one map or array: the length is filled in when it closes.
class EnvelopeEncoder {
 public:
  void EncodeStart(std::vector<uint8_t>* out);
  void EncodeStart(std::string* out);
  bool EncodeStop(std::vector<uint8_t>* out);
  bool EncodeStop(std::string* out);

 private:
  size_t byte_size_pos_ = 0;
};

std::unique_ptr<StreamingParserHandler> NewCBOREncoder(
    std::vector<uint8_t>* out, Status* status);
std::unique_ptr<StreamingParserHandler> NewCBOREncoder(std::string* out,
                                                       Status* status);

enum class CBORTokenTag {
  ERROR_VALUE = 0,
  TRUE_VALUE = 1,
  FALSE_VALUE = 2,
  NULL_VALUE = 3,
  INT32 = 4,
  DOUBLE = 5,
  STRING8 = 6,
  STRING16 = 7,
  BINARY = 8,
  MAP_START = 9,
  ARRAY_START = 10,
  STOP = 11,
  ENVELOPE = 12,
  DONE = 13,
};

class CBORTokenizer {
 public:
  explicit CBORTokenizer(span<uint8_t> bytes);

  CBORTokenTag TokenTag() const { return token_tag_; }
  // Moves past the current token; stays on an error or the end.
  void Next();
  // On an envelope token: moves to the first token of its content.
  void EnterEnvelope();
  protocol::Status Status() const { return status_; }
  // Where the current token starts (the input size once done).
  size_t Position() const { return position_; }

  int32_t GetInt32() const;
  double GetDouble() const;
  span<uint8_t> GetString8() const;
  // Little-endian unit pairs, as on the wire.
  span<uint8_t> GetString16WireRep() const;
  span<uint8_t> GetBinary() const;
  span<uint8_t> GetEnvelopeContents() const;

 private:
  void ReadNextToken(bool enter_envelope);
  void SetToken(CBORTokenTag tag, size_t length);
  void SetError(Error error);

  span<uint8_t> bytes_;
  CBORTokenTag token_tag_ = CBORTokenTag::DONE;
  protocol::Status status_;
  size_t token_byte_length_ = 0;
  MajorType token_start_type_ = MajorType::UNSIGNED;
  uint64_t token_start_internal_value_ = 0;
  size_t position_ = Status::npos();
};

void ParseCBOR(span<uint8_t> bytes, StreamingParserHandler* handler);

// Adds a member to a finished message in place.
Status AppendString8EntryToCBORMap(span<uint8_t> string8_key,
                                   span<uint8_t> string8_value,
                                   std::vector<uint8_t>* cbor);
Status AppendString8EntryToCBORMap(span<uint8_t> string8_key,
                                   span<uint8_t> string8_value,
                                   std::string* cbor);

}  // namespace cbor

namespace json {

// Number text for the streaming parser and writer, supplied by the caller.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual bool StrToD(const char* str, double* result) const = 0;
  virtual std::unique_ptr<char[]> DToStr(double value) const = 0;
};

std::unique_ptr<StreamingParserHandler> NewJSONEncoder(
    const Platform* platform, std::vector<uint8_t>* out, Status* status);
std::unique_ptr<StreamingParserHandler> NewJSONEncoder(const Platform* platform,
                                                       std::string* out,
                                                       Status* status);

void ParseJSON(const Platform& platform, span<uint8_t> chars,
               StreamingParserHandler* handler);
void ParseJSON(const Platform& platform, span<uint16_t> chars,
               StreamingParserHandler* handler);

Status ConvertCBORToJSON(const Platform& platform, span<uint8_t> cbor,
                         std::vector<uint8_t>* json);
Status ConvertCBORToJSON(const Platform& platform, span<uint8_t> cbor,
                         std::string* json);
Status ConvertJSONToCBOR(const Platform& platform, span<uint8_t> json,
                         std::vector<uint8_t>* cbor);
Status ConvertJSONToCBOR(const Platform& platform, span<uint16_t> json,
                         std::vector<uint8_t>* cbor);
Status ConvertJSONToCBOR(const Platform& platform, span<uint8_t> json,
                         std::string* cbor);
Status ConvertJSONToCBOR(const Platform& platform, span<uint16_t> json,
                         std::string* cbor);

}  // namespace json

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_PROTOCOL_ENCODING_H_
