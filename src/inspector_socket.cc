// The connections of the debugging port. A connection starts with an HTTP
// handler that parses GET requests with our HTTP/1 parser; an accepted
// WebSocket upgrade moves the TCP handle to a frame handler that takes
// unfragmented masked text frames and sends unmasked ones.
#include "inspector_socket.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "base64.h"
#include "orvex.h"
#include "util.h"

namespace vorn {
namespace inspector {

namespace {

constexpr char kRefusal[] =
    "HTTP/1.0 400 Bad Request\r\n"
    "Content-Type: text/html; charset=UTF-8\r\n\r\n"
    "WebSockets request was expected\r\n";
constexpr char kUpgradeAnswer[] =
    "HTTP/1.1 101 Switching Protocols\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Accept: ";
constexpr char kWsMagic[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr char kCloseFrame[] = {'\x88', '\x00'};

constexpr uint8_t kFinBit = 0x80;
constexpr uint8_t kRsv1Bit = 0x40;
constexpr uint8_t kRsv2Bit = 0x20;
constexpr uint8_t kRsv3Bit = 0x10;
constexpr uint8_t kOpCodeMask = 0x0f;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kPayloadLengthMask = 0x7f;
constexpr uint8_t kOpCodeText = 0x1;
constexpr uint8_t kOpCodeClose = 0x8;
constexpr size_t kMaxSingleBytePayloadLength = 125;
constexpr size_t kTwoBytePayloadLengthField = 126;
constexpr size_t kEightBytePayloadLengthField = 127;
constexpr size_t kMaskingKeyWidth = 4;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool EqualsIgnoreCase(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string StripPort(const std::string& host_with_port) {
  size_t colon = host_with_port.rfind(':');
  if (colon == std::string::npos) return host_with_port;
  size_t bracket = host_with_port.rfind(']');
  if (bracket != std::string::npos && bracket > colon) return host_with_port;
  return host_with_port.substr(0, colon);
}

bool IsIPAddress(const std::string& host) {
  if (host.find('\0') != std::string::npos) return false;
  if (host.length() >= 4 && host.front() == '[' && host.back() == ']') {
    // Zone ids ("%eth0") name an interface of this machine, not an address.
    if (host.length() > 47 || host.find('%') != std::string::npos) return false;
    std::string inner = host.substr(1, host.length() - 2);
    unsigned char addr[16];
    if (uv_inet_pton(AF_INET6, inner.c_str(), addr) != 0) return false;
    return std::any_of(addr, addr + 16, [](unsigned char b) { return b != 0; });
  }
  unsigned char addr[4];
  if (uv_inet_pton(AF_INET, host.c_str(), addr) != 0) return false;
  return addr[0] != 0;
}

enum class FrameResult { kIncomplete, kText, kClose, kError };

// Decodes the frame at the front of `buffer`; `bytes_consumed` is its whole
// size and `payload` its unmasked content.
FrameResult DecodeFrame(const std::vector<char>& buffer, size_t* bytes_consumed,
                        std::vector<char>* payload) {
  size_t size = buffer.size();
  if (size < 2) return FrameResult::kIncomplete;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(buffer.data());
  uint8_t first = p[0];
  uint8_t second = p[1];
  if ((first & kFinBit) == 0 || (first & (kRsv2Bit | kRsv3Bit)) != 0)
    return FrameResult::kError;
  uint8_t opcode = first & kOpCodeMask;
  if (opcode != kOpCodeText && opcode != kOpCodeClose)
    return FrameResult::kError;
  if ((second & kMaskBit) == 0) return FrameResult::kError;
  // Compressed frames were never negotiated.
  if ((first & kRsv1Bit) != 0) return FrameResult::kError;

  size_t header = 2;
  uint64_t length = second & kPayloadLengthMask;
  if (length == kTwoBytePayloadLengthField) {
    if (size < 4) return FrameResult::kIncomplete;
    length = (static_cast<uint64_t>(p[2]) << 8) | p[3];
    header = 4;
  } else if (length == kEightBytePayloadLengthField) {
    if (size < 10) return FrameResult::kIncomplete;
    length = 0;
    for (int i = 2; i < 10; i++) length = (length << 8) | p[i];
    if (length & (1ull << 63)) return FrameResult::kError;
    header = 10;
  }
  // Known before the payload arrives: a peer cannot make us buffer more.
  if (length > kMaxWsMessageSize) return FrameResult::kError;
  size_t total = header + kMaskingKeyWidth + static_cast<size_t>(length);
  if (size < total) return FrameResult::kIncomplete;

  const uint8_t* key = p + header;
  const uint8_t* data = key + kMaskingKeyWidth;
  payload->resize(static_cast<size_t>(length));
  for (size_t i = 0; i < length; i++)
    (*payload)[i] = static_cast<char>(data[i] ^ key[i % kMaskingKeyWidth]);
  *bytes_consumed = total;
  return opcode == kOpCodeClose ? FrameResult::kClose : FrameResult::kText;
}

std::vector<char> EncodeFrame(const std::vector<char>& message) {
  std::vector<char> frame;
  size_t length = message.size();
  frame.reserve(length + 10);
  frame.push_back(static_cast<char>(kFinBit | kOpCodeText));
  if (length <= kMaxSingleBytePayloadLength) {
    frame.push_back(static_cast<char>(length));
  } else if (length <= 0xffff) {
    frame.push_back(static_cast<char>(kTwoBytePayloadLengthField));
    frame.push_back(static_cast<char>(length >> 8));
    frame.push_back(static_cast<char>(length & 0xff));
  } else {
    frame.push_back(static_cast<char>(kEightBytePayloadLengthField));
    uint64_t wide = length;
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((wide >> shift) & 0xff));
  }
  frame.insert(frame.end(), message.begin(), message.end());
  return frame;
}

void AllocateBuffer(uv_handle_t* handle, size_t suggested, uv_buf_t* buf) {
  *buf = uv_buf_init(new char[suggested], static_cast<unsigned>(suggested));
}

}  // namespace

bool IsAllowedHost(const std::string& host_with_port) {
  std::string host = StripPort(host_with_port);
  return host.empty() || IsIPAddress(host) ||
         EqualsIgnoreCase(host, "localhost");
}

std::string WsAcceptValue(const std::string& key) {
  std::string input = key + kWsMagic;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
       digest);
  char encoded[32];
  size_t written = base64_encode(reinterpret_cast<const char*>(digest),
                                 sizeof(digest), encoded, sizeof(encoded));
  return std::string(encoded, written);
}

// ---- The TCP handle and its writes ----------------------------------------

class TcpHolder {
 public:
  static void DisconnectAndDispose(TcpHolder* holder);
  using Pointer = std::unique_ptr<TcpHolder, void (*)(TcpHolder*)>;

  static Pointer Accept(uv_stream_t* server,
                        InspectorSocket::DelegatePointer delegate);
  void SetHandler(ProtocolHandler* handler) { handler_ = handler; }
  int WriteRaw(const std::vector<char>& buffer, uv_write_cb write_cb);
  uv_tcp_t* tcp() { return &tcp_; }
  InspectorSocket::Delegate* delegate() { return delegate_.get(); }

 private:
  explicit TcpHolder(InspectorSocket::DelegatePointer delegate)
      : delegate_(std::move(delegate)) {}
  static void OnClosed(uv_handle_t* handle);
  static void OnDataReceivedCb(uv_stream_t* stream, ssize_t nread,
                               const uv_buf_t* buf);

  uv_tcp_t tcp_;
  InspectorSocket::DelegatePointer delegate_;
  ProtocolHandler* handler_ = nullptr;
  std::vector<char> buffer_;
};

class ProtocolHandler {
 public:
  ProtocolHandler(InspectorSocket* inspector, TcpHolder::Pointer tcp);

  virtual void AcceptUpgrade(const std::string& accept_key) = 0;
  virtual void OnData(std::vector<char>* data) = 0;
  virtual void OnEof() = 0;
  virtual void Write(const std::vector<char> data) = 0;
  virtual void CancelHandshake() = 0;
  virtual void Shutdown() = 0;

  std::string GetHost() const;
  InspectorSocket* inspector() const { return inspector_; }
  // Write completions learn through this whether their handler still lives.
  std::weak_ptr<ProtocolHandler*> token() const { return token_; }

 protected:
  virtual ~ProtocolHandler() = default;
  int WriteRaw(const std::vector<char>& buffer, uv_write_cb write_cb);
  InspectorSocket::Delegate* delegate();

  InspectorSocket* const inspector_;
  TcpHolder::Pointer tcp_;

 private:
  std::shared_ptr<ProtocolHandler*> token_ =
      std::make_shared<ProtocolHandler*>(this);
};

namespace {

struct WriteRequest {
  WriteRequest(ProtocolHandler* handler, const std::vector<char>& buffer)
      : handler(handler ? handler->token() : std::weak_ptr<ProtocolHandler*>()),
        storage(buffer),
        buf(uv_buf_init(storage.data(),
                        static_cast<unsigned>(storage.size()))) {
    req.data = this;
  }

  static WriteRequest* from_write_req(uv_write_t* req) {
    return static_cast<WriteRequest*>(req->data);
  }
  // The handler that wrote, or null when it has been freed since.
  ProtocolHandler* live_handler() const {
    std::shared_ptr<ProtocolHandler*> alive = handler.lock();
    return alive ? *alive : nullptr;
  }
  static void Cleanup(uv_write_t* req, int status) {
    delete from_write_req(req);
  }

  std::weak_ptr<ProtocolHandler*> handler;
  std::vector<char> storage;
  uv_write_t req;
  uv_buf_t buf;
};

}  // namespace

TcpHolder::Pointer TcpHolder::Accept(
    uv_stream_t* server, InspectorSocket::DelegatePointer delegate) {
  TcpHolder* holder = new TcpHolder(std::move(delegate));
  uv_stream_t* stream = reinterpret_cast<uv_stream_t*>(&holder->tcp_);
  int err = uv_tcp_init(server->loop, &holder->tcp_);
  if (err != 0) {
    delete holder;
    return Pointer(nullptr, DisconnectAndDispose);
  }
  err = uv_accept(server, stream);
  if (err == 0) err = uv_read_start(stream, AllocateBuffer, OnDataReceivedCb);
  if (err != 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(stream), OnClosed);
    return Pointer(nullptr, DisconnectAndDispose);
  }
  return Pointer(holder, DisconnectAndDispose);
}

int TcpHolder::WriteRaw(const std::vector<char>& buffer, uv_write_cb write_cb) {
  WriteRequest* wr = new WriteRequest(handler_, buffer);
  uv_stream_t* stream = reinterpret_cast<uv_stream_t*>(&tcp_);
  int err = uv_write(&wr->req, stream, &wr->buf, 1, write_cb);
  if (err < 0) {
    delete wr;
    return 1;
  }
  return 0;
}

void TcpHolder::DisconnectAndDispose(TcpHolder* holder) {
  uv_close(reinterpret_cast<uv_handle_t*>(&holder->tcp_), OnClosed);
}

void TcpHolder::OnClosed(uv_handle_t* handle) {
  // The handle is the first field; freeing the holder destroys the
  // delegate, which tells the server that the connection is gone.
  delete reinterpret_cast<TcpHolder*>(handle);
}

void TcpHolder::OnDataReceivedCb(uv_stream_t* stream, ssize_t nread,
                                 const uv_buf_t* buf) {
  TcpHolder* holder = reinterpret_cast<TcpHolder*>(stream);
  if (nread > 0)
    holder->buffer_.insert(holder->buffer_.end(), buf->base, buf->base + nread);
  delete[] buf->base;
  if (holder->handler_ == nullptr) return;
  if (nread < 0)
    holder->handler_->OnEof();
  else
    holder->handler_->OnData(&holder->buffer_);
}

ProtocolHandler::ProtocolHandler(InspectorSocket* inspector,
                                 TcpHolder::Pointer tcp)
    : inspector_(inspector), tcp_(std::move(tcp)) {
  CHECK_NOT_NULL(tcp_);
  tcp_->SetHandler(this);
}

int ProtocolHandler::WriteRaw(const std::vector<char>& buffer,
                              uv_write_cb write_cb) {
  if (!tcp_) return 1;
  return tcp_->WriteRaw(buffer, write_cb);
}

InspectorSocket::Delegate* ProtocolHandler::delegate() {
  return tcp_ ? tcp_->delegate() : nullptr;
}

std::string ProtocolHandler::GetHost() const {
  if (!tcp_) return std::string();
  sockaddr_storage addr;
  int len = sizeof(addr);
  if (uv_tcp_getsockname(tcp_->tcp(), reinterpret_cast<sockaddr*>(&addr),
                         &len) != 0) {
    return std::string();
  }
  char ip[46];
  int err =
      addr.ss_family == AF_INET6
          ? uv_ip6_name(reinterpret_cast<sockaddr_in6*>(&addr), ip, sizeof(ip))
          : uv_ip4_name(reinterpret_cast<sockaddr_in*>(&addr), ip, sizeof(ip));
  return err == 0 ? std::string(ip) : std::string();
}

// ---- WebSocket --------------------------------------------------------------

namespace {

class WsHandler : public ProtocolHandler {
 public:
  WsHandler(InspectorSocket* inspector, TcpHolder::Pointer tcp)
      : ProtocolHandler(inspector, std::move(tcp)) {}

  ~WsHandler() override {
    if (close_timer_ != nullptr) {
      close_timer_->data = nullptr;
      uv_close(reinterpret_cast<uv_handle_t*>(close_timer_),
               [](uv_handle_t* handle) {
                 delete reinterpret_cast<uv_timer_t*>(handle);
               });
    }
  }

  void AcceptUpgrade(const std::string& accept_key) override {}
  void CancelHandshake() override {}

  void OnEof() override {
    tcp_.reset();
    if (dispose_) delete this;
  }

  void OnData(std::vector<char>* data) override {
    while (!data->empty()) {
      size_t consumed = 0;
      std::vector<char> payload;
      FrameResult result = DecodeFrame(*data, &consumed, &payload);
      if (result == FrameResult::kIncomplete) return;
      if (result == FrameResult::kError) {
        OnEof();
        return;
      }
      if (result == FrameResult::kClose) {
        // Whatever follows a close frame is not read.
        data->clear();
        if (close_received_) return;
        close_received_ = true;
        (this->*on_close_received_)();
        return;
      }
      data->erase(data->begin(), data->begin() + consumed);
      InspectorSocket::Delegate* target = delegate();
      if (target != nullptr) target->OnWsFrame(payload);
      if (!tcp_) return;
    }
  }

  void Write(const std::vector<char> data) override {
    WriteRaw(EncodeFrame(data), WriteRequest::Cleanup);
  }

  void Shutdown() override {
    if (tcp_) {
      dispose_ = true;
      StartCloseTimer();
      SendClose();
    } else {
      delete this;
    }
  }

 private:
  using Callback = void (WsHandler::*)();

  static void OnCloseFrameWritten(uv_write_t* req, int status) {
    WriteRequest* wr = WriteRequest::from_write_req(req);
    WsHandler* handler = static_cast<WsHandler*>(wr->live_handler());
    delete wr;
    if (handler != nullptr) (handler->*(handler->on_close_sent_))();
  }

  void WaitForCloseReply() { on_close_received_ = &WsHandler::OnEof; }

  // A peer that never answers our close frame must not keep the
  // connection, and with it the IO thread and its joiner, for ever.
  void StartCloseTimer() {
    close_timer_ = new uv_timer_t;
    CHECK_EQ(0, uv_timer_init(tcp_->tcp()->loop, close_timer_));
    close_timer_->data = this;
    uv_timer_start(
        close_timer_,
        [](uv_timer_t* timer) {
          WsHandler* handler = static_cast<WsHandler*>(timer->data);
          if (handler != nullptr) handler->OnEof();
        },
        kCloseReplyTimeoutMs, 0);
  }

  void SendClose() {
    std::vector<char> frame(kCloseFrame, kCloseFrame + sizeof(kCloseFrame));
    if (WriteRaw(frame, OnCloseFrameWritten) != 0) OnEof();
  }

  void CloseFrameReceived() {
    on_close_sent_ = &WsHandler::OnEof;
    SendClose();
  }

  Callback on_close_sent_ = &WsHandler::WaitForCloseReply;
  Callback on_close_received_ = &WsHandler::CloseFrameReceived;
  bool dispose_ = false;
  bool close_received_ = false;
  uv_timer_t* close_timer_ = nullptr;
};

// ---- HTTP -------------------------------------------------------------------

struct ParsedRequest {
  std::string path;
  bool upgrade;
  bool is_get;
  std::string ws_key;
  std::string host;
  // More than one Host field (in any case) makes the request ambiguous.
  bool host_conflict;
};

class HttpHandler : public ProtocolHandler {
 public:
  HttpHandler(InspectorSocket* inspector, TcpHolder::Pointer tcp)
      : ProtocolHandler(inspector, std::move(tcp)) {
    orvex_settings_init(&settings_);
    settings_.on_url = OnPath;
    settings_.on_header_field = OnHeaderField;
    settings_.on_header_value = OnHeaderValue;
    settings_.on_message_complete = OnMessageComplete;
    orvex_init(&parser_, HTTP_REQUEST, &settings_);
    parser_.data = this;
  }

  void AcceptUpgrade(const std::string& accept_key) override {
    std::string reply = kUpgradeAnswer + WsAcceptValue(accept_key) + "\r\n\r\n";
    if (WriteRaw(std::vector<char>(reply.begin(), reply.end()),
                 WriteRequest::Cleanup) != 0) {
      tcp_.reset();
      return;
    }
    // The new handler takes the connection; this one is freed by the switch.
    inspector_->SwitchProtocol(new WsHandler(inspector_, std::move(tcp_)));
  }

  void CancelHandshake() override {
    if (refused_) return;
    refused_ = true;
    std::vector<char> reply(kRefusal, kRefusal + sizeof(kRefusal) - 1);
    if (WriteRaw(reply, ThenCloseAndReportFailure) != 0) tcp_.reset();
  }

  void OnEof() override { tcp_.reset(); }

  void OnData(std::vector<char>* data) override {
    if (refused_) {
      data->clear();
      return;
    }
    orvex_errno_t err = orvex_execute(&parser_, data->data(), data->size());
    if (err == HPE_PAUSED_UPGRADE) {
      orvex_resume_after_upgrade(&parser_);
      err = HPE_OK;
    }
    data->clear();
    if (err != HPE_OK) {
      CancelHandshake();
      return;
    }
    // A delegate's answer may switch this handler away (an accepted
    // upgrade frees it), so only the moved-out list is used after a call.
    std::vector<ParsedRequest> requests = std::move(requests_);
    requests_.clear();
    InspectorSocket::Delegate* target = delegate();
    for (const ParsedRequest& request : requests) {
      if (request.host_conflict || !IsAllowedHost(request.host) ||
          !request.is_get) {
        CancelHandshake();
        return;
      }
      if (!request.upgrade) {
        target->OnHttpGet(request.host, request.path);
        if (refused_ || !tcp_) return;
        continue;
      }
      if (request.ws_key.empty()) {
        CancelHandshake();
        return;
      }
      target->OnSocketUpgrade(request.host, request.path, request.ws_key);
      return;
    }
  }

  void Write(const std::vector<char> data) override {
    WriteRaw(data, WriteRequest::Cleanup);
  }

  void Shutdown() override { delete this; }

 private:
  static HttpHandler* From(orvex_t* parser) {
    return static_cast<HttpHandler*>(parser->data);
  }

  // The head is counted as it is stored: request target, field names and
  // values. Past the limit the parser stops with an error.
  bool Grow(size_t length) {
    head_size_ += length;
    return head_size_ <= kMaxHttpHeadSize;
  }

  static int OnPath(orvex_t* parser, const char* at, size_t length) {
    HttpHandler* handler = From(parser);
    if (!handler->Grow(length)) return -1;
    handler->path_.append(at, length);
    return 0;
  }

  static int OnHeaderField(orvex_t* parser, const char* at, size_t length) {
    HttpHandler* handler = From(parser);
    if (!handler->Grow(length)) return -1;
    if (handler->parsing_value_) {
      handler->parsing_value_ = false;
      handler->current_header_.clear();
    }
    handler->current_header_.append(at, length);
    return 0;
  }

  static int OnHeaderValue(orvex_t* parser, const char* at, size_t length) {
    HttpHandler* handler = From(parser);
    if (!handler->Grow(length)) return -1;
    if (!handler->parsing_value_) {
      handler->parsing_value_ = true;
      handler->fields_.emplace_back(handler->current_header_, std::string());
    }
    handler->fields_.back().second.append(at, length);
    return 0;
  }

  static int OnMessageComplete(orvex_t* parser) {
    HttpHandler* handler = From(parser);
    ParsedRequest request;
    request.path = std::move(handler->path_);
    request.upgrade = parser->upgrade != 0;
    request.is_get = parser->method == HTTP_GET;
    int key_fields = 0;
    int host_fields = 0;
    std::string host;
    for (const auto& field : handler->fields_) {
      if (EqualsIgnoreCase(field.first, "Sec-WebSocket-Key")) {
        request.ws_key = field.second;
        key_fields++;
      } else if (EqualsIgnoreCase(field.first, "Host")) {
        host = field.second;
        host_fields++;
      }
    }
    if (key_fields != 1) request.ws_key.clear();
    request.host = host;
    request.host_conflict = host_fields > 1;
    handler->requests_.push_back(std::move(request));
    handler->path_.clear();
    handler->fields_.clear();
    handler->current_header_.clear();
    handler->parsing_value_ = false;
    handler->head_size_ = 0;
    return 0;
  }

  static void ThenCloseAndReportFailure(uv_write_t* req, int status) {
    WriteRequest* wr = WriteRequest::from_write_req(req);
    ProtocolHandler* handler = wr->live_handler();
    delete wr;
    if (handler != nullptr) handler->inspector()->SwitchProtocol(nullptr);
  }

  bool parsing_value_ = false;
  bool refused_ = false;
  size_t head_size_ = 0;
  orvex_t parser_;
  orvex_settings_t settings_;
  std::vector<ParsedRequest> requests_;
  std::string current_header_;
  // In the order received; repeated fields are kept apart so that a
  // duplicate Host can be told from a missing one.
  std::vector<std::pair<std::string, std::string>> fields_;
  std::string path_;
};

}  // namespace

// ---- The connection ---------------------------------------------------------

InspectorSocket::Pointer InspectorSocket::Accept(uv_stream_t* server,
                                                 DelegatePointer delegate) {
  TcpHolder::Pointer tcp = TcpHolder::Accept(server, std::move(delegate));
  if (!tcp) return nullptr;
  InspectorSocket* inspector = new InspectorSocket();
  inspector->SwitchProtocol(new HttpHandler(inspector, std::move(tcp)));
  return Pointer(inspector);
}

InspectorSocket::~InspectorSocket() = default;

void InspectorSocket::Shutdown(ProtocolHandler* handler) {
  handler->Shutdown();
}

void InspectorSocket::AcceptUpgrade(const std::string& accept_key) {
  if (protocol_handler_) protocol_handler_->AcceptUpgrade(accept_key);
}

void InspectorSocket::CancelHandshake() {
  if (protocol_handler_) protocol_handler_->CancelHandshake();
}

std::string InspectorSocket::GetHost() {
  return protocol_handler_ ? protocol_handler_->GetHost() : std::string();
}

void InspectorSocket::SwitchProtocol(ProtocolHandler* handler) {
  protocol_handler_.reset(handler);
}

void InspectorSocket::Write(const char* data, size_t len) {
  if (protocol_handler_)
    protocol_handler_->Write(std::vector<char>(data, data + len));
}

}  // namespace inspector
}  // namespace vorn
