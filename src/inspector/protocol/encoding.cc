#include "inspector/protocol/encoding.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stack>

namespace vorn {
namespace inspector {
namespace protocol {

namespace {

const char* const kErrorTexts[] = {
    "OK",
    "JSON: unprocessed input remains",
    "JSON: stack limit exceeded",
    "JSON: no input",
    "JSON: invalid token",
    "JSON: invalid number",
    "JSON: invalid string",
    "JSON: unexpected array end",
    "JSON: comma or array end expected",
    "JSON: string literal expected",
    "JSON: colon expected",
    "JSON: unexpected map end",
    "JSON: comma or map end expected",
    "JSON: value expected",
    "CBOR: invalid int32",
    "CBOR: invalid double",
    "CBOR: invalid envelope",
    "CBOR: invalid string8",
    "CBOR: invalid string16",
    "CBOR: invalid binary",
    "CBOR: unsupported value",
    "CBOR: no input",
    "CBOR: invalid start byte",
    "CBOR: unexpected eof expected value",
    "CBOR: unexpected eof in array",
    "CBOR: unexpected eof in map",
    "CBOR: invalid map key",
    "CBOR: stack limit exceeded",
    "CBOR: trailing junk",
    "CBOR: map start expected",
    "CBOR: map stop expected",
    "CBOR: envelope size limit exceeded",
};
constexpr size_t kErrorCount = sizeof(kErrorTexts) / sizeof(kErrorTexts[0]);

}  // namespace

std::string Status::ToASCIIString() const {
  size_t code = static_cast<size_t>(error);
  if (code == 0) return "OK";
  if (code >= kErrorCount) return "INVALID ERROR CODE";
  char pos_text[32];
  snprintf(pos_text, sizeof(pos_text), "%lu", static_cast<unsigned long>(pos));
  return std::string(kErrorTexts[code]) + " at position " + pos_text;
}

namespace cbor {

namespace {

constexpr uint8_t kMajorTypeBitShift = 5;
constexpr uint8_t kAdditionalInformationMask = 0x1f;
constexpr uint8_t kAdditionalInformation1Byte = 24;
constexpr uint8_t kAdditionalInformation2Bytes = 25;
constexpr uint8_t kAdditionalInformation4Bytes = 26;
constexpr uint8_t kAdditionalInformation8Bytes = 27;
constexpr uint64_t kMaxValidLength = (uint64_t{1} << 62) - 1;
// Nesting limit of the streaming parser.
constexpr int kStackLimit = 300;

uint8_t EncodeInitialByte(MajorType type, uint8_t additional_info) {
  return static_cast<uint8_t>((static_cast<uint8_t>(type) << kMajorTypeBitShift) |
                              (additional_info & kAdditionalInformationMask));
}

template <typename C>
void WriteBytesMostSignificantFirst(uint64_t v, int count, C* out) {
  for (int shift = (count - 1) * 8; shift >= 0; shift -= 8)
    out->push_back(static_cast<uint8_t>(v >> shift));
}

uint64_t ReadBytesMostSignificantFirst(span<uint8_t> in, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = (v << 8) | in[i];
  return v;
}

template <typename C>
void WriteTokenStartTmpl(MajorType type, uint64_t value, C* out) {
  if (value < 24) {
    out->push_back(EncodeInitialByte(type, static_cast<uint8_t>(value)));
  } else if (value <= 0xff) {
    out->push_back(EncodeInitialByte(type, kAdditionalInformation1Byte));
    WriteBytesMostSignificantFirst(value, 1, out);
  } else if (value <= 0xffff) {
    out->push_back(EncodeInitialByte(type, kAdditionalInformation2Bytes));
    WriteBytesMostSignificantFirst(value, 2, out);
  } else if (value <= 0xffffffffULL) {
    out->push_back(EncodeInitialByte(type, kAdditionalInformation4Bytes));
    WriteBytesMostSignificantFirst(value, 4, out);
  } else {
    out->push_back(EncodeInitialByte(type, kAdditionalInformation8Bytes));
    WriteBytesMostSignificantFirst(value, 8, out);
  }
}

template <typename C>
void EncodeInt32Tmpl(int32_t value, C* out) {
  if (value >= 0) {
    WriteTokenStartTmpl(MajorType::UNSIGNED, static_cast<uint64_t>(value), out);
  } else {
    uint64_t magnitude = static_cast<uint64_t>(-(static_cast<int64_t>(value) + 1));
    WriteTokenStartTmpl(MajorType::NEGATIVE, magnitude, out);
  }
}

template <typename C>
void EncodeDoubleTmpl(double value, C* out) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof(bits));
  out->push_back(kInitialByteForDouble);
  WriteBytesMostSignificantFirst(bits, 8, out);
}

template <typename C>
void EncodeString8Tmpl(span<uint8_t> in, C* out) {
  WriteTokenStartTmpl(MajorType::STRING, in.size(), out);
  out->insert(out->end(), in.begin(), in.end());
}

template <typename C>
void EncodeString16Tmpl(span<uint16_t> in, C* out) {
  WriteTokenStartTmpl(MajorType::BYTE_STRING, uint64_t{in.size()} * 2, out);
  for (uint16_t unit : in) {
    out->push_back(static_cast<uint8_t>(unit));
    out->push_back(static_cast<uint8_t>(unit >> 8));
  }
}

template <typename C>
void EncodeFromLatin1Tmpl(span<uint8_t> latin1, C* out) {
  size_t high = 0;
  for (uint8_t ch : latin1) high += ch >= 0x80;
  if (high == 0) return EncodeString8Tmpl(latin1, out);
  WriteTokenStartTmpl(MajorType::STRING, latin1.size() + high, out);
  for (uint8_t ch : latin1) {
    if (ch < 0x80) {
      out->push_back(ch);
    } else {
      out->push_back(static_cast<uint8_t>(0xc0 | (ch >> 6)));
      out->push_back(static_cast<uint8_t>(0x80 | (ch & 0x3f)));
    }
  }
}

template <typename C>
void EncodeFromUTF16Tmpl(span<uint16_t> utf16, C* out) {
  for (uint16_t unit : utf16) {
    if (unit >= 0x80) return EncodeString16Tmpl(utf16, out);
  }
  WriteTokenStartTmpl(MajorType::STRING, utf16.size(), out);
  for (uint16_t unit : utf16) out->push_back(static_cast<uint8_t>(unit));
}

template <typename C>
void EncodeBinaryTmpl(span<uint8_t> in, C* out) {
  out->push_back(kExpectedConversionToBase64Tag);
  WriteTokenStartTmpl(MajorType::BYTE_STRING, in.size(), out);
  out->insert(out->end(), in.begin(), in.end());
}

template <typename C>
class CBOREncoder : public StreamingParserHandler {
 public:
  CBOREncoder(C* out, Status* status) : out_(out), status_(status) {
    *status_ = Status();
  }

  void HandleMapBegin() override { OpenContainer(kInitialByteIndefiniteLengthMap); }
  void HandleArrayBegin() override {
    OpenContainer(kInitialByteIndefiniteLengthArray);
  }
  void HandleMapEnd() override { CloseContainer(); }
  void HandleArrayEnd() override { CloseContainer(); }
  void HandleString8(span<uint8_t> chars) override {
    if (status_->ok()) EncodeString8Tmpl(chars, out_);
  }
  void HandleString16(span<uint16_t> chars) override {
    if (status_->ok()) EncodeFromUTF16Tmpl(chars, out_);
  }
  void HandleBinary(span<uint8_t> bytes) override {
    if (status_->ok()) EncodeBinaryTmpl(bytes, out_);
  }
  void HandleDouble(double value) override {
    if (status_->ok()) EncodeDoubleTmpl(value, out_);
  }
  void HandleInt32(int32_t value) override {
    if (status_->ok()) EncodeInt32Tmpl(value, out_);
  }
  void HandleBool(bool value) override {
    if (status_->ok()) out_->push_back(value ? kEncodedTrue : kEncodedFalse);
  }
  void HandleNull() override {
    if (status_->ok()) out_->push_back(kEncodedNull);
  }
  void HandleError(Status error) override {
    if (!status_->ok()) return;
    *status_ = error;
    out_->clear();
  }

 private:
  void OpenContainer(uint8_t start_byte) {
    if (!status_->ok()) return;
    envelopes_.emplace_back();
    envelopes_.back().EncodeStart(out_);
    out_->push_back(start_byte);
  }
  void CloseContainer() {
    if (!status_->ok()) return;
    out_->push_back(kStopByte);
    if (!envelopes_.back().EncodeStop(out_)) {
      HandleError(Status(Error::CBOR_ENVELOPE_SIZE_LIMIT_EXCEEDED, out_->size()));
      return;
    }
    envelopes_.pop_back();
  }

  C* out_;
  std::vector<EnvelopeEncoder> envelopes_;
  Status* status_;
};

template <typename C>
void EnvelopeStart(C* out, size_t* byte_size_pos) {
  out->push_back(kInitialByteForEnvelope);
  out->push_back(kInitialByteFor32BitLengthByteString);
  *byte_size_pos = out->size();
  out->resize(out->size() + 4);
}

template <typename C>
bool EnvelopeStop(C* out, size_t byte_size_pos) {
  if (byte_size_pos == 0) return false;
  uint64_t size = out->size() - (byte_size_pos + 4);
  if (size > 0xffffffffULL) return false;
  for (int i = 0; i < 4; ++i)
    (*out)[byte_size_pos + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  return true;
}

template <typename C>
Status AppendString8EntryTmpl(span<uint8_t> key, span<uint8_t> value, C* cbor) {
  span<uint8_t> bytes(reinterpret_cast<const uint8_t*>(cbor->data()), cbor->size());
  CBORTokenizer tokenizer(bytes);
  if (tokenizer.TokenTag() == CBORTokenTag::ERROR_VALUE) return tokenizer.Status();
  if (tokenizer.TokenTag() != CBORTokenTag::ENVELOPE ||
      tokenizer.GetEnvelopeContents().size() + kEnvelopeHeaderSize != bytes.size())
    return Status(Error::CBOR_INVALID_ENVELOPE, 0);
  span<uint8_t> contents = tokenizer.GetEnvelopeContents();
  if (contents.empty() || contents[0] != kInitialByteIndefiniteLengthMap)
    return Status(Error::CBOR_MAP_START_EXPECTED, kEnvelopeHeaderSize);
  if (bytes[bytes.size() - 1] != kStopByte)
    return Status(Error::CBOR_MAP_STOP_EXPECTED, bytes.size() - 1);
  cbor->pop_back();
  EncodeString8Tmpl(key, cbor);
  EncodeString8Tmpl(value, cbor);
  cbor->push_back(kStopByte);
  uint64_t new_size = cbor->size() - kEnvelopeHeaderSize;
  if (new_size > 0xffffffffULL)
    return Status(Error::CBOR_ENVELOPE_SIZE_LIMIT_EXCEEDED, 0);
  for (int i = 0; i < 4; ++i)
    (*cbor)[2 + i] = static_cast<uint8_t>(new_size >> (24 - 8 * i));
  return Status();
}

}  // namespace

bool IsCBORMessage(span<uint8_t> msg) {
  return msg.size() >= kEnvelopeHeaderSize &&
         msg[0] == kInitialByteForEnvelope &&
         msg[1] == kInitialByteFor32BitLengthByteString;
}

namespace internals {

void WriteTokenStart(MajorType type, uint64_t value, std::vector<uint8_t>* out) {
  WriteTokenStartTmpl(type, value, out);
}
void WriteTokenStart(MajorType type, uint64_t value, std::string* out) {
  WriteTokenStartTmpl(type, value, out);
}

size_t ReadTokenStart(span<uint8_t> bytes, MajorType* type, uint64_t* value) {
  if (bytes.empty()) return 0;
  uint8_t initial = bytes[0];
  *type = static_cast<MajorType>(initial >> kMajorTypeBitShift);
  uint8_t info = initial & kAdditionalInformationMask;
  if (info < 24) {
    *value = info;
    return 1;
  }
  int count;
  switch (info) {
    case kAdditionalInformation1Byte: count = 1; break;
    case kAdditionalInformation2Bytes: count = 2; break;
    case kAdditionalInformation4Bytes: count = 4; break;
    case kAdditionalInformation8Bytes: count = 8; break;
    default: return 0;
  }
  if (bytes.size() < static_cast<size_t>(count) + 1) return 0;
  *value = ReadBytesMostSignificantFirst(bytes.subspan(1), count);
  return count + 1;
}

}  // namespace internals

void EncodeInt32(int32_t value, std::vector<uint8_t>* out) { EncodeInt32Tmpl(value, out); }
void EncodeInt32(int32_t value, std::string* out) { EncodeInt32Tmpl(value, out); }
void EncodeDouble(double value, std::vector<uint8_t>* out) { EncodeDoubleTmpl(value, out); }
void EncodeDouble(double value, std::string* out) { EncodeDoubleTmpl(value, out); }
void EncodeString8(span<uint8_t> in, std::vector<uint8_t>* out) { EncodeString8Tmpl(in, out); }
void EncodeString8(span<uint8_t> in, std::string* out) { EncodeString8Tmpl(in, out); }
void EncodeString16(span<uint16_t> in, std::vector<uint8_t>* out) { EncodeString16Tmpl(in, out); }
void EncodeString16(span<uint16_t> in, std::string* out) { EncodeString16Tmpl(in, out); }
void EncodeFromLatin1(span<uint8_t> in, std::vector<uint8_t>* out) { EncodeFromLatin1Tmpl(in, out); }
void EncodeFromLatin1(span<uint8_t> in, std::string* out) { EncodeFromLatin1Tmpl(in, out); }
void EncodeFromUTF16(span<uint16_t> in, std::vector<uint8_t>* out) { EncodeFromUTF16Tmpl(in, out); }
void EncodeFromUTF16(span<uint16_t> in, std::string* out) { EncodeFromUTF16Tmpl(in, out); }
void EncodeBinary(span<uint8_t> in, std::vector<uint8_t>* out) { EncodeBinaryTmpl(in, out); }
void EncodeBinary(span<uint8_t> in, std::string* out) { EncodeBinaryTmpl(in, out); }

void EnvelopeEncoder::EncodeStart(std::vector<uint8_t>* out) { EnvelopeStart(out, &byte_size_pos_); }
void EnvelopeEncoder::EncodeStart(std::string* out) { EnvelopeStart(out, &byte_size_pos_); }
bool EnvelopeEncoder::EncodeStop(std::vector<uint8_t>* out) { return EnvelopeStop(out, byte_size_pos_); }
bool EnvelopeEncoder::EncodeStop(std::string* out) { return EnvelopeStop(out, byte_size_pos_); }

std::unique_ptr<StreamingParserHandler> NewCBOREncoder(std::vector<uint8_t>* out,
                                                       Status* status) {
  return std::make_unique<CBOREncoder<std::vector<uint8_t>>>(out, status);
}
std::unique_ptr<StreamingParserHandler> NewCBOREncoder(std::string* out,
                                                       Status* status) {
  return std::make_unique<CBOREncoder<std::string>>(out, status);
}

Status AppendString8EntryToCBORMap(span<uint8_t> key, span<uint8_t> value,
                                   std::vector<uint8_t>* cbor) {
  return AppendString8EntryTmpl(key, value, cbor);
}
Status AppendString8EntryToCBORMap(span<uint8_t> key, span<uint8_t> value,
                                   std::string* cbor) {
  return AppendString8EntryTmpl(key, value, cbor);
}

// ---- Tokenizer ---------------------------------------------------------

CBORTokenizer::CBORTokenizer(span<uint8_t> bytes) : bytes_(bytes) {
  ReadNextToken(false);
}

void CBORTokenizer::Next() {
  if (token_tag_ == CBORTokenTag::ERROR_VALUE || token_tag_ == CBORTokenTag::DONE)
    return;
  ReadNextToken(false);
}

void CBORTokenizer::EnterEnvelope() {
  if (token_tag_ != CBORTokenTag::ENVELOPE) return;
  ReadNextToken(true);
}

int32_t CBORTokenizer::GetInt32() const {
  // The tokenizer only accepts header values up to 2^31-1.
  if (token_start_type_ == MajorType::UNSIGNED)
    return static_cast<int32_t>(token_start_internal_value_);
  return static_cast<int32_t>(-static_cast<int64_t>(token_start_internal_value_) - 1);
}

double CBORTokenizer::GetDouble() const {
  uint64_t bits = ReadBytesMostSignificantFirst(bytes_.subspan(position_ + 1), 8);
  double value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

span<uint8_t> CBORTokenizer::GetString8() const {
  size_t length = static_cast<size_t>(token_start_internal_value_);
  return bytes_.subspan(position_ + (token_byte_length_ - length), length);
}

span<uint8_t> CBORTokenizer::GetString16WireRep() const { return GetString8(); }
span<uint8_t> CBORTokenizer::GetBinary() const { return GetString8(); }

span<uint8_t> CBORTokenizer::GetEnvelopeContents() const {
  size_t length = static_cast<size_t>(token_start_internal_value_);
  return bytes_.subspan(position_ + kEnvelopeHeaderSize, length);
}

void CBORTokenizer::SetToken(CBORTokenTag tag, size_t length) {
  token_tag_ = tag;
  token_byte_length_ = length;
}

void CBORTokenizer::SetError(Error error) {
  token_tag_ = CBORTokenTag::ERROR_VALUE;
  status_ = protocol::Status(error, position_);
}

void CBORTokenizer::ReadNextToken(bool enter_envelope) {
  if (position_ == Status::npos())
    position_ = 0;
  else
    position_ += enter_envelope ? kEnvelopeHeaderSize : token_byte_length_;
  status_ = protocol::Status();
  if (position_ >= bytes_.size()) {
    token_tag_ = CBORTokenTag::DONE;
    return;
  }
  size_t remaining = bytes_.size() - position_;
  span<uint8_t> rest = bytes_.subspan(position_);
  switch (rest[0]) {
    case kStopByte: return SetToken(CBORTokenTag::STOP, 1);
    case kInitialByteIndefiniteLengthMap: return SetToken(CBORTokenTag::MAP_START, 1);
    case kInitialByteIndefiniteLengthArray: return SetToken(CBORTokenTag::ARRAY_START, 1);
    case kEncodedTrue: return SetToken(CBORTokenTag::TRUE_VALUE, 1);
    case kEncodedFalse: return SetToken(CBORTokenTag::FALSE_VALUE, 1);
    case kEncodedNull: return SetToken(CBORTokenTag::NULL_VALUE, 1);
    case kInitialByteForDouble:
      if (remaining < 9) return SetError(Error::CBOR_INVALID_DOUBLE);
      return SetToken(CBORTokenTag::DOUBLE, 9);
    case kExpectedConversionToBase64Tag: {
      size_t header = internals::ReadTokenStart(rest.subspan(1), &token_start_type_,
                                                &token_start_internal_value_);
      if (!header || token_start_type_ != MajorType::BYTE_STRING ||
          token_start_internal_value_ > kMaxValidLength ||
          token_start_internal_value_ > remaining - 1 - header)
        return SetError(Error::CBOR_INVALID_BINARY);
      return SetToken(CBORTokenTag::BINARY,
                      1 + header + static_cast<size_t>(token_start_internal_value_));
    }
    case kInitialByteForEnvelope: {
      if (remaining < kEnvelopeHeaderSize ||
          rest[1] != kInitialByteFor32BitLengthByteString)
        return SetError(Error::CBOR_INVALID_ENVELOPE);
      uint64_t length = ReadBytesMostSignificantFirst(rest.subspan(2), 4);
      if (length > remaining - kEnvelopeHeaderSize)
        return SetError(Error::CBOR_INVALID_ENVELOPE);
      token_start_type_ = MajorType::BYTE_STRING;
      token_start_internal_value_ = length;
      return SetToken(CBORTokenTag::ENVELOPE,
                      kEnvelopeHeaderSize + static_cast<size_t>(length));
    }
    default: {
      size_t header = internals::ReadTokenStart(rest, &token_start_type_,
                                                &token_start_internal_value_);
      switch (token_start_type_) {
        case MajorType::UNSIGNED:
        case MajorType::NEGATIVE:
          if (!header || token_start_internal_value_ > 0x7fffffffULL)
            return SetError(Error::CBOR_INVALID_INT32);
          return SetToken(CBORTokenTag::INT32, header);
        case MajorType::BYTE_STRING:
          if (!header || token_start_internal_value_ % 2 != 0 ||
              token_start_internal_value_ > kMaxValidLength ||
              token_start_internal_value_ > remaining - header)
            return SetError(Error::CBOR_INVALID_STRING16);
          return SetToken(CBORTokenTag::STRING16,
                          header + static_cast<size_t>(token_start_internal_value_));
        case MajorType::STRING:
          if (!header || token_start_internal_value_ > kMaxValidLength ||
              token_start_internal_value_ > remaining - header)
            return SetError(Error::CBOR_INVALID_STRING8);
          return SetToken(CBORTokenTag::STRING8,
                          header + static_cast<size_t>(token_start_internal_value_));
        default:
          return SetError(Error::CBOR_UNSUPPORTED_VALUE);
      }
    }
  }
}

// ---- Streaming parser --------------------------------------------------

namespace {

class CBORParser {
 public:
  CBORParser(CBORTokenizer* tokenizer, StreamingParserHandler* out)
      : tokenizer_(tokenizer), out_(out) {}

  bool ParseValue(int depth);
  bool ParseMap(int depth);

  void Fail(Status status) { out_->HandleError(status); }
  void Fail(Error error) { Fail(Status(error, CurrentPosition())); }
  size_t CurrentPosition() const { return tokenizer_->Position(); }

 private:
  CBORTokenizer* tokenizer_;
  StreamingParserHandler* out_;
};

std::vector<uint16_t> UnitsFromWire(span<uint8_t> wire) {
  std::vector<uint16_t> units(wire.size() / 2);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<uint16_t>(wire[2 * i] | (wire[2 * i + 1] << 8));
  return units;
}

}  // namespace

namespace {

bool CBORParser::ParseValue(int depth) {
  if (depth > kStackLimit) {
    Fail(Error::CBOR_STACK_LIMIT_EXCEEDED);
    return false;
  }
  if (tokenizer_->TokenTag() == CBORTokenTag::ENVELOPE) tokenizer_->EnterEnvelope();
  switch (tokenizer_->TokenTag()) {
    case CBORTokenTag::ERROR_VALUE:
      Fail(tokenizer_->Status());
      return false;
    case CBORTokenTag::DONE:
      Fail(Error::CBOR_UNEXPECTED_EOF_EXPECTED_VALUE);
      return false;
    case CBORTokenTag::TRUE_VALUE:
    case CBORTokenTag::FALSE_VALUE:
      out_->HandleBool(tokenizer_->TokenTag() == CBORTokenTag::TRUE_VALUE);
      tokenizer_->Next();
      return true;
    case CBORTokenTag::NULL_VALUE:
      out_->HandleNull();
      tokenizer_->Next();
      return true;
    case CBORTokenTag::INT32:
      out_->HandleInt32(tokenizer_->GetInt32());
      tokenizer_->Next();
      return true;
    case CBORTokenTag::DOUBLE:
      out_->HandleDouble(tokenizer_->GetDouble());
      tokenizer_->Next();
      return true;
    case CBORTokenTag::STRING8:
      out_->HandleString8(tokenizer_->GetString8());
      tokenizer_->Next();
      return true;
    case CBORTokenTag::STRING16: {
      std::vector<uint16_t> units = UnitsFromWire(tokenizer_->GetString16WireRep());
      out_->HandleString16(span<uint16_t>(units.data(), units.size()));
      tokenizer_->Next();
      return true;
    }
    case CBORTokenTag::BINARY:
      out_->HandleBinary(tokenizer_->GetBinary());
      tokenizer_->Next();
      return true;
    case CBORTokenTag::MAP_START:
      return ParseMap(depth + 1);
    case CBORTokenTag::ARRAY_START: {
      tokenizer_->Next();
      out_->HandleArrayBegin();
      while (tokenizer_->TokenTag() != CBORTokenTag::STOP) {
        if (tokenizer_->TokenTag() == CBORTokenTag::DONE) {
          Fail(Error::CBOR_UNEXPECTED_EOF_IN_ARRAY);
          return false;
        }
        if (tokenizer_->TokenTag() == CBORTokenTag::ERROR_VALUE) {
          Fail(tokenizer_->Status());
          return false;
        }
        if (!ParseValue(depth + 1)) return false;
      }
      out_->HandleArrayEnd();
      tokenizer_->Next();
      return true;
    }
    default:
      Fail(Error::CBOR_UNSUPPORTED_VALUE);
      return false;
  }
}

bool CBORParser::ParseMap(int depth) {
  out_->HandleMapBegin();
  tokenizer_->Next();
  while (tokenizer_->TokenTag() != CBORTokenTag::STOP) {
    if (tokenizer_->TokenTag() == CBORTokenTag::DONE) {
      Fail(Error::CBOR_UNEXPECTED_EOF_IN_MAP);
      return false;
    }
    if (tokenizer_->TokenTag() == CBORTokenTag::ERROR_VALUE) {
      Fail(tokenizer_->Status());
      return false;
    }
    if (tokenizer_->TokenTag() == CBORTokenTag::STRING8) {
      out_->HandleString8(tokenizer_->GetString8());
    } else if (tokenizer_->TokenTag() == CBORTokenTag::STRING16) {
      std::vector<uint16_t> units = UnitsFromWire(tokenizer_->GetString16WireRep());
      out_->HandleString16(span<uint16_t>(units.data(), units.size()));
    } else {
      Fail(Error::CBOR_INVALID_MAP_KEY);
      return false;
    }
    tokenizer_->Next();
    if (!ParseValue(depth)) return false;
  }
  out_->HandleMapEnd();
  tokenizer_->Next();
  return true;
}

}  // namespace

void ParseCBOR(span<uint8_t> bytes, StreamingParserHandler* handler) {
  if (bytes.empty()) {
    handler->HandleError(Status(Error::CBOR_NO_INPUT, 0));
    return;
  }
  if (bytes[0] != kInitialByteForEnvelope) {
    handler->HandleError(Status(Error::CBOR_INVALID_START_BYTE, 0));
    return;
  }
  CBORTokenizer tokenizer(bytes);
  if (tokenizer.TokenTag() == CBORTokenTag::ERROR_VALUE) {
    handler->HandleError(tokenizer.Status());
    return;
  }
  CBORParser parser(&tokenizer, handler);
  tokenizer.EnterEnvelope();
  if (tokenizer.TokenTag() != CBORTokenTag::MAP_START) {
    if (tokenizer.TokenTag() == CBORTokenTag::ERROR_VALUE)
      handler->HandleError(tokenizer.Status());
    else
      handler->HandleError(Status(Error::CBOR_MAP_START_EXPECTED, tokenizer.Position()));
    return;
  }
  if (!parser.ParseMap(1)) return;
  if (tokenizer.TokenTag() == CBORTokenTag::DONE) return;
  if (tokenizer.TokenTag() == CBORTokenTag::ERROR_VALUE) {
    handler->HandleError(tokenizer.Status());
    return;
  }
  handler->HandleError(Status(Error::CBOR_TRAILING_JUNK, tokenizer.Position()));
}

}  // namespace cbor

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn
