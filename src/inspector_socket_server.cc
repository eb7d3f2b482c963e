// The debugging port's listening sockets, its sessions and the discovery
// documents (/json, /json/list, /json/version, /json/protocol).
#include "inspector_socket_server.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "util.h"
#include "vorn_metadata.h"

namespace vorn {
namespace inspector {

// The protocol description, compressed when the library is built: three
// bytes of decompressed length (big-endian), then a zlib stream.
extern const uint8_t kProtocolJson[];
extern const size_t kProtocolJsonSize;

namespace {

constexpr char kHelpUrl[] = "https://vorn.dev/docs/inspector";
constexpr char kFaviconUrl[] = "https://vorn.dev/favicon.ico";
constexpr char kFrontendBase[] = "devtools://devtools/bundled/";

// Compares the front of `path` with `expected` ignoring ASCII case; on a
// match returns what follows a '/' (or "" at the end), else null.
const char* MatchPathSegment(const char* path, const char* expected) {
  size_t len = strlen(expected);
  if (strncasecmp(path, expected, len) != 0) return nullptr;
  if (path[len] == '/') return path + len + 1;
  if (path[len] == '\0') return path + len;
  return nullptr;
}

void AppendUtf8Replacement(std::string* out) { *out += "\\ufffd"; }

// The length of the well-formed UTF-8 sequence at `p` (0 when it is not).
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  unsigned char c = p[0];
  size_t n;
  uint32_t min;
  uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xe0) == 0xc0) {
    n = 2, min = 0x80, cp = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3, min = 0x800, cp = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (size_t i = 1; i < n; i++) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

void SendHttpResponse(InspectorSocket* socket, const std::string& response,
                      int code) {
  char header[132];
  snprintf(header, sizeof(header),
           "HTTP/1.0 %d OK\r\n"
           "Content-Type: application/json; charset=UTF-8\r\n"
           "Cache-Control: no-cache\r\n"
           "Content-Length: %zu\r\n\r\n",
           code, response.size());
  socket->Write(header, strlen(header));
  if (!response.empty()) socket->Write(response.data(), response.size());
}

void SendVersionResponse(InspectorSocket* socket) {
  std::string body = "{\n  \"Browser\": \"vorn.js/" VORN_VERSION
                     "\",\n  \"Protocol-Version\": \"1.1\"\n} ";
  SendHttpResponse(socket, body, 200);
}

void SendProtocolJson(InspectorSocket* socket) {
  CHECK_GT(kProtocolJsonSize, 3u);
  size_t length = (static_cast<size_t>(kProtocolJson[0]) << 16) |
                  (static_cast<size_t>(kProtocolJson[1]) << 8) |
                  kProtocolJson[2];
  z_stream strm;
  memset(&strm, 0, sizeof(strm));
  CHECK_EQ(Z_OK, inflateInit(&strm));
  std::string data(length, '\0');
  strm.next_in = const_cast<Bytef*>(kProtocolJson + 3);
  strm.avail_in = static_cast<uInt>(kProtocolJsonSize - 3);
  strm.next_out = reinterpret_cast<Bytef*>(&data[0]);
  strm.avail_out = static_cast<uInt>(length);
  CHECK_EQ(Z_STREAM_END, inflate(&strm, Z_FINISH));
  CHECK_EQ(0, strm.avail_out);
  CHECK_EQ(Z_OK, inflateEnd(&strm));
  SendHttpResponse(socket, data, 200);
}

// One object of the target list, its keys in ascending order.
std::string MapToString(const std::map<std::string, std::string>& object) {
  std::string json = "{\n";
  bool first = true;
  for (const auto& entry : object) {
    if (!first) json += ",\n";
    first = false;
    json += "  \"" + JsonEscape(entry.first) + "\": \"" +
            JsonEscape(entry.second) + "\"";
  }
  json += "\n} ";
  return json;
}

std::string FormatHostPort(const std::string& host, int port) {
  std::string text =
      host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return text + ":" + std::to_string(port);
}

std::string FormatAddress(const std::string& host_port,
                          const std::string& target_id, bool include_protocol) {
  return (include_protocol ? "ws://" : "") + host_port + "/" + target_id;
}

}  // namespace

std::string JsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t size = text.size();
  for (size_t i = 0; i < size;) {
    unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      i++;
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
      i++;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      i++;
    } else {
      size_t n = Utf8SequenceLength(p + i, size - i);
      if (n == 0) {
        AppendUtf8Replacement(&out);
        i++;
      } else {
        out.append(text, i, n);
        i += n;
      }
    }
  }
  return out;
}

std::string FormatWsAddress(const std::string& host, int port,
                            const std::string& target_id,
                            bool include_protocol) {
  return FormatAddress(FormatHostPort(host, port), target_id, include_protocol);
}

// ---- Sessions ---------------------------------------------------------------

class SocketSession {
 public:
  SocketSession(InspectorSocketServer* server, int id, int server_port)
      : id_(id), server_port_(server_port) {}

  void Close() { ws_socket_.reset(); }
  void Send(const std::string& message) {
    if (ws_socket_) ws_socket_->Write(message.data(), message.size());
  }
  void Own(InspectorSocket::Pointer ws_socket) {
    ws_socket_ = std::move(ws_socket);
  }
  int id() const { return id_; }
  int server_port() const { return server_port_; }
  InspectorSocket* ws_socket() { return ws_socket_.get(); }
  void Accept(const std::string& ws_key) { ws_socket_->AcceptUpgrade(ws_key); }
  void Decline() { ws_socket_->CancelHandshake(); }

  class Delegate : public InspectorSocket::Delegate {
   public:
    Delegate(InspectorSocketServer* server, int session_id)
        : server_(server), session_id_(session_id) {}
    ~Delegate() override { server_->SessionTerminated(session_id_); }

    void OnHttpGet(const std::string& host, const std::string& path) override {
      if (!server_->HandleGetRequest(session_id_, host, path)) {
        SocketSession* session = server_->Session(session_id_);
        if (session != nullptr) session->Decline();
      }
    }
    void OnSocketUpgrade(const std::string& host, const std::string& path,
                         const std::string& ws_key) override {
      std::string id = path.empty() ? path : path.substr(1);
      server_->SessionStarted(session_id_, id, ws_key);
    }
    void OnWsFrame(const std::vector<char>& data) override {
      server_->MessageReceived(session_id_,
                               std::string(data.data(), data.size()));
    }

   private:
    InspectorSocketServer* server_;
    int session_id_;
  };

 private:
  const int id_;
  InspectorSocket::Pointer ws_socket_;
  const int server_port_;
};

class ServerSocket {
 public:
  explicit ServerSocket(InspectorSocketServer* server) : server_(server) {}

  int Listen(sockaddr* addr, uv_loop_t* loop) {
    uv_tcp_t* server = &tcp_socket_;
    CHECK_EQ(0, uv_tcp_init(loop, server));
    int err = uv_tcp_bind(server, addr, 0);
    if (err == 0) {
      err = uv_listen(reinterpret_cast<uv_stream_t*>(server), 511,
                      SocketConnectedCallback);
    }
    if (err == 0) err = DetectPort();
    return err;
  }

  static void CloseServerSocket(ServerSocket* server) {
    uv_close(reinterpret_cast<uv_handle_t*>(&server->tcp_socket_),
             FreeOnCloseCallback);
  }

  int port() const { return port_; }

 private:
  static ServerSocket* FromTcpSocket(uv_stream_t* socket) {
    return reinterpret_cast<ServerSocket*>(socket);
  }
  static void SocketConnectedCallback(uv_stream_t* tcp_socket, int status) {
    if (status != 0) return;
    ServerSocket* server_socket = FromTcpSocket(tcp_socket);
    server_socket->server_->Accept(server_socket->port_, tcp_socket);
  }
  static void FreeOnCloseCallback(uv_handle_t* tcp_socket) {
    delete reinterpret_cast<ServerSocket*>(tcp_socket);
  }
  int DetectPort() {
    sockaddr_storage addr;
    int len = sizeof(addr);
    int err = uv_tcp_getsockname(&tcp_socket_,
                                 reinterpret_cast<sockaddr*>(&addr), &len);
    if (err != 0) return err;
    int port;
    if (addr.ss_family == AF_INET6)
      port = reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port;
    else
      port = reinterpret_cast<sockaddr_in*>(&addr)->sin_port;
    port_ = ntohs(static_cast<uint16_t>(port));
    return 0;
  }

  uv_tcp_t tcp_socket_;
  InspectorSocketServer* server_;
  int port_ = -1;
};

// ---- The server -------------------------------------------------------------

InspectorSocketServer::InspectorSocketServer(
    std::unique_ptr<SocketServerDelegate> delegate, uv_loop_t* loop,
    const std::string& host, int port,
    const InspectPublishUid& inspect_publish_uid, FILE* out)
    : loop_(loop),
      delegate_(std::move(delegate)),
      host_(host),
      port_(port),
      inspect_publish_uid_(inspect_publish_uid),
      out_(out) {
  delegate_->AssignServer(this);
}

InspectorSocketServer::~InspectorSocketServer() = default;

void InspectorSocketServer::CloseServerSocket(ServerSocket* server) {
  ServerSocket::CloseServerSocket(server);
}

void InspectorSocketServer::PrintDebuggerReadyMessage(const char* verb) {
  if (!inspect_publish_uid_.console || out_ == nullptr || !delegate_) return;
  std::vector<std::string> ids = delegate_->GetTargetIds();
  for (const auto& server_socket : server_sockets_) {
    for (const std::string& id : ids) {
      fprintf(out_, "Debugger %s on %s\n", verb,
              FormatWsAddress(host_, server_socket->port(), id, true).c_str());
    }
  }
  fprintf(out_, "For help, see: %s\n", kHelpUrl);
  fflush(out_);
}

void InspectorSocketServer::SessionStarted(int session_id,
                                           const std::string& id,
                                           const std::string& ws_key) {
  SocketSession* session = Session(session_id);
  if (session == nullptr || !delegate_) return;
  std::vector<std::string> ids = delegate_->GetTargetIds();
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
    session->Decline();
    return;
  }
  connected_sessions_[session_id].first = id;
  session->Accept(ws_key);
  delegate_->StartSession(session_id, id);
}

void InspectorSocketServer::SessionTerminated(int session_id) {
  auto it = connected_sessions_.find(session_id);
  if (it == connected_sessions_.end()) return;
  bool was_attached = !it->second.first.empty();
  if (was_attached && delegate_) delegate_->EndSession(session_id);
  connected_sessions_.erase(it);
  if (!connected_sessions_.empty()) return;
  if (was_attached && state_ == ServerState::kRunning &&
      !server_sockets_.empty()) {
    PrintDebuggerReadyMessage("ending");
  }
  if (state_ == ServerState::kStopped) delegate_.reset();
}

bool InspectorSocketServer::HandleGetRequest(int session_id,
                                             const std::string& host,
                                             const std::string& path) {
  SocketSession* session = Session(session_id);
  if (session == nullptr) return true;
  InspectorSocket* socket = session->ws_socket();
  if (socket == nullptr) return true;
  if (!inspect_publish_uid_.http) {
    SendHttpResponse(socket, "", 404);
    return true;
  }
  const char* command = MatchPathSegment(path.c_str(), "/json");
  if (command == nullptr) return false;
  if (command[0] == '\0' || MatchPathSegment(command, "list") != nullptr) {
    SendListResponse(socket, host, session);
    return true;
  }
  if (MatchPathSegment(command, "protocol") != nullptr) {
    SendProtocolJson(socket);
    return true;
  }
  if (MatchPathSegment(command, "version") != nullptr) {
    SendVersionResponse(socket);
    return true;
  }
  return false;
}

void InspectorSocketServer::SendListResponse(InspectorSocket* socket,
                                             const std::string& host,
                                             SocketSession* session) {
  if (!delegate_) return;
  std::string detected_host = host;
  if (detected_host.empty()) {
    detected_host = FormatHostPort(socket->GetHost(), session->server_port());
  }
  std::string body = "[ ";
  bool first = true;
  for (const std::string& id : delegate_->GetTargetIds()) {
    std::string address = FormatAddress(detected_host, id, false);
    std::map<std::string, std::string> target;
    target["description"] = "vorn.js instance";
    target["devtoolsFrontendUrl"] = GetFrontendURL(false, address);
    target["devtoolsFrontendUrlCompat"] = GetFrontendURL(true, address);
    target["faviconUrl"] = kFaviconUrl;
    target["id"] = id;
    target["title"] = delegate_->GetTargetTitle(id);
    target["type"] = "vorn";
    target["url"] = delegate_->GetTargetUrl(id);
    target["webSocketDebuggerUrl"] = "ws://" + address;
    if (!first) body += ", ";
    first = false;
    body += MapToString(target);
  }
  body += "]\n\n";
  SendHttpResponse(socket, body, 200);
}

std::string InspectorSocketServer::GetFrontendURL(
    bool is_compat, const std::string& formatted_address) {
  std::string url = kFrontendBase;
  url += is_compat ? "inspector" : "js_app";
  url += ".html?experiments=true&v8only=true&ws=";
  url += formatted_address;
  return url;
}

bool InspectorSocketServer::Start() {
  CHECK_NOT_NULL(delegate_);
  CHECK_EQ(state_, ServerState::kNew);
  std::unique_ptr<SocketServerDelegate> delegate_holder;
  // No sessions can arrive while the addresses are tried.
  delegate_holder.swap(delegate_);
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_flags = AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  uv_getaddrinfo_t req;
  const std::string port_string = std::to_string(port_);
  int err = uv_getaddrinfo(loop_, &req, nullptr, host_.c_str(),
                           port_string.c_str(), &hints);
  if (err < 0) {
    if (out_ != nullptr) {
      fprintf(out_, "Unable to resolve \"%s\": %s\n", host_.c_str(),
              uv_strerror(err));
    }
    return false;
  }
  for (addrinfo* address = req.addrinfo; address != nullptr;
       address = address->ai_next) {
    ServerSocketPtr server_socket(new ServerSocket(this), CloseServerSocket);
    err = server_socket->Listen(address->ai_addr, loop_);
    if (err == 0) server_sockets_.push_back(std::move(server_socket));
  }
  uv_freeaddrinfo(req.addrinfo);

  if (server_sockets_.empty()) {
    if (out_ != nullptr) {
      fprintf(out_, "Starting inspector on %s:%d failed: %s\n", host_.c_str(),
              port_, uv_strerror(err));
      fflush(out_);
    }
    return false;
  }
  delegate_.swap(delegate_holder);
  state_ = ServerState::kRunning;
  PrintDebuggerReadyMessage("listening");
  return true;
}

void InspectorSocketServer::Stop() {
  if (state_ == ServerState::kStopped) return;
  CHECK_EQ(state_, ServerState::kRunning);
  state_ = ServerState::kStopped;
  server_sockets_.clear();
  if (connected_sessions_.empty()) delegate_.reset();
}

void InspectorSocketServer::TerminateConnections() {
  for (const auto& key_value : connected_sessions_)
    key_value.second.second->Close();
}

int InspectorSocketServer::Port() const {
  if (!server_sockets_.empty()) return server_sockets_[0]->port();
  return port_;
}

void InspectorSocketServer::Accept(int server_port,
                                   uv_stream_t* server_socket) {
  auto session =
      std::make_unique<SocketSession>(this, next_session_id_++, server_port);
  InspectorSocket::DelegatePointer delegate =
      std::make_unique<SocketSession::Delegate>(this, session->id());
  InspectorSocket::Pointer inspector =
      InspectorSocket::Accept(server_socket, std::move(delegate));
  if (inspector) {
    session->Own(std::move(inspector));
    connected_sessions_[session->id()].second = std::move(session);
  }
}

void InspectorSocketServer::Send(int session_id, const std::string& message) {
  SocketSession* session = Session(session_id);
  if (session != nullptr) session->Send(message);
}

SocketSession* InspectorSocketServer::Session(int session_id) {
  auto it = connected_sessions_.find(session_id);
  return it == connected_sessions_.end() ? nullptr : it->second.second.get();
}

}  // namespace inspector
}  // namespace vorn
