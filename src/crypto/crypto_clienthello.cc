#include "crypto/crypto_clienthello.h"

namespace vorn {
namespace crypto {

namespace {
inline uint16_t ReadUint16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
}  // namespace

void ClientHelloParser::Start(OnHelloCb on_hello, OnEndCb on_end, void* arg) {
  if (!IsEnded()) return;
  Reset();
  state_ = kWaitingRecordHeader;
  on_hello_ = on_hello;
  on_end_ = on_end;
  callback_arg_ = arg;
}

void ClientHelloParser::End() {
  if (state_ == kEnded) return;
  state_ = kEnded;
  if (on_end_ != nullptr) {
    OnEndCb on_end = on_end_;
    on_end_ = nullptr;
    on_end(callback_arg_);
  }
}

void ClientHelloParser::Reset() {
  record_length_ = 0;
  body_offset_ = 0;
  session_id_length_ = 0;
  session_id_ = nullptr;
  server_name_length_ = 0;
  server_name_ = nullptr;
  ticket_length_ = 0xffff;
  ticket_ = nullptr;
}

void ClientHelloParser::Parse(const uint8_t* data, size_t avail) {
  switch (state_) {
    case kWaitingRecordHeader:
      if (!ParseRecordHeader(data, avail)) break;
      [[fallthrough]];
    case kWaitingHello:
      ParseHeader(data, avail);
      break;
    case kPaused:
    case kEnded:
      break;
  }
}

bool ClientHelloParser::ParseRecordHeader(const uint8_t* data, size_t avail) {
  if (avail < kRecordHeaderLength) return false;
  switch (data[0]) {
    case kChangeCipherSpec:
    case kAlert:
    case kHandshake:
    case kApplicationData:
      break;
    default:
      End();
      return false;
  }
  state_ = kWaitingHello;
  body_offset_ = kRecordHeaderLength;
  record_length_ = ReadUint16(data + 3);
  // A record that cannot arrive in one block would never complete here:
  // OpenSSL gets it instead of the handshake waiting for ever.
  if (body_offset_ + record_length_ > kMaxRecordLength) {
    End();
    return false;
  }
  return true;
}

void ClientHelloParser::ParseHeader(const uint8_t* data, size_t avail) {
  if (record_length_ <= 5) return End();
  if (body_offset_ + record_length_ > avail) return;

  // Only this record counts: a later one in the same block (early data
  // after the hello) must not be read as extensions.
  const size_t end = body_offset_ + record_length_;
  const uint8_t* body = data + body_offset_;
  // The client version of TLS 1.0 to 1.2; TLS 1.3 clients send 3.3 too.
  if (body[4] != 3 || body[5] < 1 || body[5] > 3) return End();

  if (body[0] == kClientHello) {
    if (state_ != kWaitingHello) return End();
    if (!ParseTLSClientHello(data, end)) return End();
    // Never hand out bytes from beyond the record.
    if (session_id_ == nullptr || session_id_length_ > 32 ||
        session_id_ + session_id_length_ > data + end) {
      return End();
    }
  }

  state_ = kPaused;
  ClientHello hello;
  hello.session_size_ = session_id_length_;
  hello.session_id_ = session_id_;
  hello.has_ticket_ = ticket_ != nullptr && ticket_length_ != 0;
  hello.servername_size_ = server_name_length_;
  hello.servername_ = server_name_;
  on_hello_(callback_arg_, hello);
}

bool ClientHelloParser::ParseTLSClientHello(const uint8_t* data, size_t avail) {
  // After the handshake header, the client version and the random.
  const size_t session_offset = body_offset_ + 4 + 2 + 32;
  if (session_offset + 1 >= avail) return false;
  session_id_length_ = data[session_offset];
  session_id_ = data + session_offset + 1;

  const size_t cipher_offset = session_offset + 1 + session_id_length_;
  if (cipher_offset + 1 >= avail) return false;
  const size_t comp_offset =
      cipher_offset + 2 + ReadUint16(data + cipher_offset);
  if (comp_offset >= avail) return false;
  const size_t extensions_offset = comp_offset + 1 + data[comp_offset];
  if (extensions_offset > avail) return false;
  if (extensions_offset == avail) return true;

  // The total length of the extensions is not needed: the record bounds
  // the walk.
  size_t offset = extensions_offset + 2;
  if (offset > avail) return false;
  while (offset < avail) {
    if (offset + 4 > avail) return false;
    const uint16_t type = ReadUint16(data + offset);
    const uint16_t length = ReadUint16(data + offset + 2);
    offset += 4;
    if (offset + length > avail) return false;
    ParseExtension(type, data + offset, length);
    offset += length;
  }
  return true;
}

void ClientHelloParser::ParseExtension(uint16_t type,
                                       const uint8_t* data,
                                       size_t len) {
  switch (type) {
    case kServerName: {
      if (len < 2) return;
      const size_t list_length = ReadUint16(data);
      if (list_length + 2 > len || list_length == 0 || len <= 4) return;
      // The last host name of the list wins.
      for (size_t offset = 2; offset < list_length + 2;) {
        if (offset + 3 > len) return;
        if (data[offset] != kServernameHostname) return;
        const uint16_t name_length = ReadUint16(data + offset + 1);
        offset += 3;
        if (offset + name_length > len) return;
        server_name_ = data + offset;
        server_name_length_ = name_length;
        offset += name_length;
      }
      break;
    }
    case kTLSSessionTicket:
      // Only the offer matters, not the ticket's bytes.
      ticket_length_ = static_cast<uint16_t>(len);
      ticket_ = data + len;
      break;
    default:
      break;
  }
}

}  // namespace crypto
}  // namespace vorn
