// ClientHelloParser: reads the session id, the server name and the ticket
// offer from a client's first TLS record without consuming a byte of it,
// so that a server can load a stored session before OpenSSL sees the
// record.
#ifndef SRC_CRYPTO_CRYPTO_CLIENTHELLO_H_
#define SRC_CRYPTO_CRYPTO_CLIENTHELLO_H_

#include <cstddef>
#include <cstdint>

namespace vorn {
namespace crypto {

class ClientHelloParser {
 public:
  // The facts of one ClientHello; the pointers point into the bytes given
  // to Parse and live only during the hello callback.
  class ClientHello {
   public:
    uint8_t session_size() const { return session_size_; }
    const uint8_t* session_id() const { return session_id_; }
    bool has_ticket() const { return has_ticket_; }
    uint16_t servername_size() const { return servername_size_; }
    const uint8_t* servername() const { return servername_; }

   private:
    uint8_t session_size_ = 0;
    const uint8_t* session_id_ = nullptr;
    bool has_ticket_ = false;
    uint16_t servername_size_ = 0;
    const uint8_t* servername_ = nullptr;

    friend class ClientHelloParser;
  };

  using OnHelloCb = void (*)(void* arg, const ClientHello& hello);
  using OnEndCb = void (*)(void* arg);

  enum State {
    kWaitingRecordHeader = 0,
    kWaitingHello = 1,
    kPaused = 2,
    kEnded = 3,
  };

  // The largest record the caller hands over in one block: the first
  // buffer of the TLS wrapper's input BIO.
  static constexpr size_t kMaxRecordLength = 16384;
  static constexpr size_t kRecordHeaderLength = 5;

  // Starts waiting for a record; does nothing unless ended.
  void Start(OnHelloCb on_hello, OnEndCb on_end, void* arg);
  // Runs the end callback once, whatever the state was.
  void End();
  void Reset();

  // Offers the bytes received so far, always from the start of the record;
  // returns without a decision until the whole record is there.
  void Parse(const uint8_t* data, size_t avail);

  bool IsPaused() const { return state_ == kPaused; }
  bool IsEnded() const { return state_ == kEnded; }
  State state() const { return state_; }

 private:
  enum RecordType : uint8_t {
    kChangeCipherSpec = 20,
    kAlert = 21,
    kHandshake = 22,
    kApplicationData = 23,
  };
  enum HandshakeType : uint8_t { kClientHello = 1 };
  enum ExtensionType : uint16_t { kServerName = 0, kTLSSessionTicket = 35 };
  enum ServerNameType : uint8_t { kServernameHostname = 0 };

  bool ParseRecordHeader(const uint8_t* data, size_t avail);
  void ParseHeader(const uint8_t* data, size_t avail);
  bool ParseTLSClientHello(const uint8_t* data, size_t avail);
  void ParseExtension(uint16_t type, const uint8_t* data, size_t len);

  State state_ = kEnded;
  OnHelloCb on_hello_ = nullptr;
  OnEndCb on_end_ = nullptr;
  void* callback_arg_ = nullptr;
  size_t record_length_ = 0;
  size_t body_offset_ = 0;
  uint8_t session_id_length_ = 0;
  const uint8_t* session_id_ = nullptr;
  uint16_t server_name_length_ = 0;
  const uint8_t* server_name_ = nullptr;
  uint16_t ticket_length_ = 0xffff;
  const uint8_t* ticket_ = nullptr;
};

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_CLIENTHELLO_H_
