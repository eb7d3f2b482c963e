// The debugging port's server and connections over a fake target: the
// discovery documents, the Host rule, the WebSocket upgrade, frames in and
// out, and the refusals of bad input; and the IO thread's target ids. The
// server's loop runs on the test thread; the client is a plain blocking
// socket read without waiting.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inspector/protocol/values.h"
#include "inspector/vorn_string.h"
#include "inspector_io.h"
#include "inspector_socket.h"
#include "inspector_socket_server.h"

namespace {

using vorn::inspector::InspectorSocketServer;
using vorn::inspector::InspectPublishUid;
using vorn::inspector::SocketServerDelegate;
namespace protocol = vorn::inspector::protocol;

constexpr char kTargetId[] = "5bd9b2a9-0000-4000-8000-00000000abcd";
constexpr char kRefusal[] =
    "HTTP/1.0 400 Bad Request\r\n"
    "Content-Type: text/html; charset=UTF-8\r\n\r\n"
    "WebSockets request was expected\r\n";

// What the server told its delegate; outlives the delegate, which the
// server frees when it stops.
struct Events {
  std::vector<int> started;
  std::vector<int> ended;
  std::vector<std::string> messages;
  bool delegate_destroyed = false;
  std::string title = "app.js";
  std::string url = "file:///work/app.js";
};

class FakeDelegate : public SocketServerDelegate {
 public:
  explicit FakeDelegate(Events* events) : events_(events) {}
  ~FakeDelegate() override { events_->delegate_destroyed = true; }
  void AssignServer(InspectorSocketServer* server) override {}
  void StartSession(int session_id, const std::string&) override {
    events_->started.push_back(session_id);
  }
  void EndSession(int session_id) override {
    events_->ended.push_back(session_id);
  }
  void MessageReceived(int, const std::string& message) override {
    events_->messages.push_back(message);
  }
  std::vector<std::string> GetTargetIds() override { return {kTargetId}; }
  std::string GetTargetTitle(const std::string&) override {
    return events_->title;
  }
  std::string GetTargetUrl(const std::string&) override { return events_->url; }

 private:
  Events* events_;
};

class InspectorServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, uv_loop_init(&loop_)); }

  void StartServer(InspectPublishUid publish = {}) {
    out_ = open_memstream(&out_text_, &out_size_);
    server_ =
        new InspectorSocketServer(std::make_unique<FakeDelegate>(&events_),
                                  &loop_, "127.0.0.1", 0, publish, out_);
    ASSERT_TRUE(server_->Start());
    port_ = server_->Port();
    ASSERT_GT(port_, 0);
  }

  void TearDown() override {
    for (int fd : clients_) close(fd);
    if (server_ != nullptr) {
      server_->Stop();
      server_->TerminateConnections();
      Spin([&] { return server_->done(); });
      uv_run(&loop_, UV_RUN_DEFAULT);
      delete server_;
    }
    EXPECT_EQ(0, uv_loop_close(&loop_));
    if (out_ != nullptr) fclose(out_);
    free(out_text_);
  }

  std::string Output() {
    fflush(out_);
    return std::string(out_text_, out_size_);
  }

  // Runs the loop until `done` holds, at most five seconds.
  bool Spin(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      uv_run(&loop_, UV_RUN_NOWAIT);
      usleep(200);
    }
    return true;
  }

  int Connect() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    clients_.push_back(fd);
    return fd;
  }

  void Send(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += n;
      } else {
        // Let the server drain what it was sent so far.
        uv_run(&loop_, UV_RUN_NOWAIT);
      }
    }
  }

  // Reads until `want` bytes arrived or the server closed (closed_ then).
  std::string Read(int fd, size_t want) {
    std::string data;
    closed_ = false;
    Spin([&] {
      char chunk[65536];
      ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
      if (n > 0) data.append(chunk, n);
      if (n == 0 || (n < 0 && errno != EAGAIN)) closed_ = true;
      return closed_ || data.size() >= want;
    });
    return data;
  }

  std::string ReadToClose(int fd) { return Read(fd, SIZE_MAX); }

  std::string Get(const std::string& path,
                  const std::string& host_lines = "Host: localhost:9229\r\n") {
    int fd = Connect();
    Send(fd, "GET " + path + " HTTP/1.1\r\n" + host_lines + "\r\n");
    std::string head = ReadHttp(fd);
    return head;
  }

  // One HTTP answer: the head, then as many bytes as Content-Length says.
  std::string ReadHttp(int fd) {
    std::string data;
    closed_ = false;
    Spin([&] {
      char chunk[65536];
      ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
      if (n > 0) data.append(chunk, n);
      if (n == 0 || (n < 0 && errno != EAGAIN)) closed_ = true;
      size_t end = data.find("\r\n\r\n");
      if (end == std::string::npos) return closed_;
      size_t length_at = data.find("Content-Length: ");
      if (length_at == std::string::npos || length_at > end) return true;
      size_t length = std::stoul(data.substr(length_at + 16));
      return closed_ || data.size() >= end + 4 + length;
    });
    return data;
  }

  static std::string Body(const std::string& response) {
    size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
  }

  // An upgraded connection to the target.
  int OpenSession() {
    int fd = Connect();
    size_t before = events_.started.size();
    Send(fd, std::string("GET /") + kTargetId +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                 "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    std::string answer = Read(fd, 129);
    EXPECT_EQ(answer,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    EXPECT_TRUE(Spin([&] { return events_.started.size() > before; }));
    return fd;
  }

  // A client frame: masked, with the given first byte.
  static std::string Frame(const std::string& payload, uint8_t first = 0x81,
                           bool masked = true) {
    std::string frame(1, static_cast<char>(first));
    uint8_t mask_bit = masked ? 0x80 : 0;
    size_t n = payload.size();
    if (n <= 125) {
      frame += static_cast<char>(mask_bit | n);
    } else if (n <= 0xffff) {
      frame += static_cast<char>(mask_bit | 126);
      frame += static_cast<char>(n >> 8);
      frame += static_cast<char>(n & 0xff);
    } else {
      frame += static_cast<char>(mask_bit | 127);
      for (int shift = 56; shift >= 0; shift -= 8)
        frame += static_cast<char>((static_cast<uint64_t>(n) >> shift) & 0xff);
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked) frame.append(key, 4);
    for (size_t i = 0; i < n; i++)
      frame += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
    return frame;
  }

  uv_loop_t loop_;
  InspectorSocketServer* server_ = nullptr;
  Events events_;
  int port_ = 0;
  bool closed_ = false;
  std::vector<int> clients_;
  FILE* out_ = nullptr;
  char* out_text_ = nullptr;
  size_t out_size_ = 0;
};

TEST_F(InspectorServerTest, ReadyMessageNamesTheBoundPort) {
  StartServer();
  std::string address =
      "ws://127.0.0.1:" + std::to_string(port_) + "/" + kTargetId;
  EXPECT_EQ(Output(), "Debugger listening on " + address +
                          "\nFor help, see: https://vorn.dev/docs/inspector\n");
  EXPECT_EQ(vorn::inspector::FormatWsAddress("::1", 9229, "x", true),
            "ws://[::1]:9229/x");
}

TEST_F(InspectorServerTest, DiscoveryPaths) {
  StartServer();
  struct Case {
    const char* path;
    const char* expect;  // in the body; null: refused
  } cases[] = {
      {"/json", kTargetId},
      {"/json/", kTargetId},
      {"/json/list", kTargetId},
      {"/JSON/LIST", kTargetId},
      {"/json/list/anything", kTargetId},
      {"/json/version", "\"Protocol-Version\": \"1.1\""},
      {"/json/Version", "\"Browser\": \"vorn.js/v"},
      {"/json/protocol", "\"VornRuntime\""},
      {"/json?x", nullptr},
      {"/json/unknown", nullptr},
      {"/jsonx", nullptr},
      {"/", nullptr},
      {"/favicon.ico", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string response = Get(c.path);
    if (c.expect == nullptr) {
      EXPECT_EQ(response, kRefusal);
      EXPECT_TRUE(closed_ || ReadToClose(clients_.back()).empty());
      continue;
    }
    EXPECT_EQ(response.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(Body(response).find(c.expect), std::string::npos);
    std::unique_ptr<protocol::Value> json =
        protocol::StringUtil::parseJSON(Body(response));
    EXPECT_NE(json, nullptr) << Body(response);
  }
}

TEST_F(InspectorServerTest, ProtocolDescribesTheServedDomains) {
  StartServer();
  std::unique_ptr<protocol::DictionaryValue> doc =
      protocol::DictionaryValue::cast(
          protocol::StringUtil::parseJSON(Body(Get("/json/protocol"))));
  ASSERT_NE(doc, nullptr);
  protocol::ListValue* domains = doc->getArray("domains");
  ASSERT_NE(domains, nullptr);
  std::vector<std::string> names;
  for (size_t i = 0; i < domains->size(); i++) {
    std::string name;
    protocol::DictionaryValue::cast(domains->at(i))->getString("domain", &name);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Runtime", "Debugger", "Console", "Schema", "Profiler",
                       "HeapProfiler", "VornWorker", "VornRuntime",
                       "VornTracing"}));
}

TEST_F(InspectorServerTest, TargetList) {
  StartServer();
  std::unique_ptr<protocol::ListValue> list = protocol::ListValue::cast(
      protocol::StringUtil::parseJSON(Body(Get("/json/list"))));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 1u);
  auto* target = protocol::DictionaryValue::cast(list->at(0));
  std::string value;
  ASSERT_TRUE(target->getString("webSocketDebuggerUrl", &value));
  EXPECT_EQ(value, std::string("ws://localhost:9229/") + kTargetId);
  ASSERT_TRUE(target->getString("devtoolsFrontendUrl", &value));
  EXPECT_EQ(value,
            std::string("devtools://devtools/bundled/js_app.html?experiments="
                        "true&v8only=true&ws=localhost:9229/") +
                kTargetId);
  ASSERT_TRUE(target->getString("type", &value));
  EXPECT_EQ(value, "vorn");
  ASSERT_TRUE(target->getString("url", &value));
  EXPECT_EQ(value, "file:///work/app.js");

  // Without a Host the address is the connection's own.
  list = protocol::ListValue::cast(
      protocol::StringUtil::parseJSON(Body(Get("/json", ""))));
  ASSERT_NE(list, nullptr);
  protocol::DictionaryValue::cast(list->at(0))
      ->getString("webSocketDebuggerUrl", &value);
  EXPECT_EQ(value, "ws://127.0.0.1:" + std::to_string(port_) + "/" + kTargetId);
}

// Any script path or Host value must still give valid JSON, the values
// intact where they are valid text.
TEST_F(InspectorServerTest, DiscoveryEscapesEveryValue) {
  StartServer();
  events_.title = "a\"b\\c\nd\x01 \xc3\xa9 \xff";
  events_.url = "file:///tmp/q\"uote";
  std::string body = Body(Get("/json/list", "Host: localhost:\"9229\\\r\n"));
  std::unique_ptr<protocol::ListValue> list =
      protocol::ListValue::cast(protocol::StringUtil::parseJSON(body));
  ASSERT_NE(list, nullptr) << body;
  auto* target = protocol::DictionaryValue::cast(list->at(0));
  std::string value;
  target->getString("title", &value);
  EXPECT_EQ(value, "a\"b\\c\nd\x01 \xc3\xa9 \xef\xbf\xbd");
  target->getString("url", &value);
  EXPECT_EQ(value, events_.url);
  target->getString("webSocketDebuggerUrl", &value);
  EXPECT_EQ(value, std::string("ws://localhost:\"9229\\/") + kTargetId);
}

TEST_F(InspectorServerTest, HostRule) {
  StartServer();
  struct Case {
    const char* host_lines;
    bool allowed;
  } cases[] = {
      {"Host: localhost:9229\r\n", true},
      {"Host: LOCALHOST\r\n", true},
      {"Host: 127.0.0.1\r\n", true},
      {"Host: [::1]:9229\r\n", true},
      {"", true},
      {"Hostname: evil.example\r\n", true},
      {"Host: localhostx\r\n", false},
      {"Host: localhost.evil.example\r\n", false},
      {"Host: 0.1.2.3\r\n", false},
      {"Host: [::]\r\n", false},
      {"Host: [::1%1]\r\n", false},
      {"Host: evil.example:9229\r\n", false},
      // Two Host fields are one request with two answers to the rebinding
      // check: refused whatever their case.
      {"Host: localhost\r\nhost: localhost\r\n", false},
      {"Host: evil.example\r\nhost: localhost\r\n", false},
      {"Host: localhost\r\nHost: localhost\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_lines);
    std::string response = Get("/json/version", c.host_lines);
    if (c.allowed)
      EXPECT_EQ(response.rfind("HTTP/1.0 200 OK", 0), 0u) << response;
    else
      EXPECT_EQ(response, kRefusal);
  }
}

TEST_F(InspectorServerTest, BadRequestsAreRefusedAndClosed) {
  StartServer();
  const std::string big_field = "X-Big: " + std::string(20000, 'a') + "\r\n";
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"not HTTP", "GARBAGE\r\n\r\n"},
      {"POST", "POST /json HTTP/1.1\r\nHost: localhost\r\n\r\n"},
      {"HEAD", "HEAD /json HTTP/1.1\r\nHost: localhost\r\n\r\n"},
      {"upgrade without key",
       "GET /" + std::string(kTargetId) +
           " HTTP/1.1\r\nHost: localhost\r\nConnection: Upgrade\r\n"
           "Upgrade: websocket\r\n\r\n"},
      {"upgrade to another target",
       "GET /other HTTP/1.1\r\nHost: localhost\r\nConnection: Upgrade\r\n"
       "Upgrade: websocket\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"},
      {"head past the limit",
       "GET /json HTTP/1.1\r\nHost: localhost\r\n" + big_field + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = Connect();
    Send(fd, c.request);
    EXPECT_EQ(ReadToClose(fd), kRefusal);
    EXPECT_TRUE(closed_);
  }
  EXPECT_TRUE(events_.started.empty());
}

TEST_F(InspectorServerTest, PipelinedGetsAreAnsweredInOrder) {
  StartServer();
  int fd = Connect();
  Send(fd,
       "GET /json/version HTTP/1.1\r\nHost: localhost\r\n\r\n"
       "GET /json/list HTTP/1.1\r\nHost: localhost\r\n\r\n");
  std::string both;
  ASSERT_TRUE(Spin([&] {
    char chunk[4096];
    ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n > 0) both.append(chunk, n);
    return both.find("webSocketDebuggerUrl") != std::string::npos;
  }));
  size_t version = both.find("Protocol-Version");
  ASSERT_NE(version, std::string::npos);
  EXPECT_LT(version, both.find(kTargetId));
}

TEST_F(InspectorServerTest, PublishFlags) {
  StartServer({false, false});
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Get("/json/list"),
            "HTTP/1.0 404 OK\r\nContent-Type: application/json; "
            "charset=UTF-8\r\nCache-Control: no-cache\r\n"
            "Content-Length: 0\r\n\r\n");
  // Sessions still open.
  OpenSession();
}

TEST_F(InspectorServerTest, IncomingFrameLengths) {
  StartServer();
  int fd = OpenSession();
  // 7-bit, 16-bit and 64-bit length fields, at their edges.
  const size_t lengths[] = {0, 1, 125, 126, 127, 65535, 65536, 200000};
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    std::string payload(length, 'x');
    for (size_t i = 0; i < length; i++)
      payload[i] = static_cast<char>('a' + i % 26);
    events_.messages.clear();
    Send(fd, Frame(payload));
    ASSERT_TRUE(Spin([&] { return !events_.messages.empty(); }));
    EXPECT_EQ(events_.messages[0], payload);
  }
}

TEST_F(InspectorServerTest, FramesSplitAndJoined) {
  StartServer();
  int fd = OpenSession();
  // Header, key and payload arrive a byte at a time.
  std::string frame = Frame(std::string(300, 'q'));
  for (char c : frame) {
    Send(fd, std::string(1, c));
    uv_run(&loop_, UV_RUN_NOWAIT);
  }
  ASSERT_TRUE(Spin([&] { return events_.messages.size() == 1; }));
  EXPECT_EQ(events_.messages[0], std::string(300, 'q'));
  // Two frames in one write, delivered in order.
  Send(fd, Frame("one") + Frame("two"));
  ASSERT_TRUE(Spin([&] { return events_.messages.size() == 3; }));
  EXPECT_EQ(events_.messages[1], "one");
  EXPECT_EQ(events_.messages[2], "two");
}

TEST_F(InspectorServerTest, OutgoingFrameLengths) {
  StartServer();
  int fd = OpenSession();
  struct Case {
    size_t length;
    std::string header;
  } cases[] = {
      {5, std::string("\x81\x05", 2)},
      {125, std::string("\x81\x7d", 2)},
      {126, std::string("\x81\x7e\x00\x7e", 4)},
      {65535, std::string("\x81\x7e\xff\xff", 4)},
      {65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string payload(c.length, 'z');
    server_->Send(events_.started.back(), payload);
    std::string frame = Read(fd, c.header.size() + c.length);
    EXPECT_EQ(frame, c.header + payload);
  }
}

TEST_F(InspectorServerTest, BadFramesDisconnect) {
  StartServer();
  std::string huge_header("\x81\xff\x00\x00\x00\x00\x10\x00\x00\x00", 10);
  std::string top_bit_header("\x81\xff\x80\x00\x00\x00\x00\x00\x00\x05", 10);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unmasked", Frame("hi", 0x81, false)},
      {"fragment", Frame("hi", 0x01)},
      {"continuation", Frame("hi", 0x80)},
      {"binary", Frame("hi", 0x82)},
      {"ping", Frame("", 0x89)},
      {"compressed", Frame("hi", 0xc1)},
      {"reserved bits", Frame("hi", 0xb1)},
      {"64-bit length with its top bit", top_bit_header},
      // A length past the message limit is refused before its payload.
      {"announced length past the limit", huge_header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = OpenSession();
    int session = events_.started.back();
    Send(fd, c.bytes);
    EXPECT_EQ(ReadToClose(fd), "");
    EXPECT_TRUE(closed_);
    EXPECT_TRUE(Spin([&] {
      return !events_.ended.empty() && events_.ended.back() == session;
    }));
  }
  EXPECT_TRUE(events_.messages.empty());
}

TEST_F(InspectorServerTest, PeerVanishingMidFrame) {
  StartServer();
  int fd = OpenSession();
  std::string frame = Frame(std::string(1000, 'v'));
  Send(fd, frame.substr(0, 500));
  uv_run(&loop_, UV_RUN_NOWAIT);
  close(fd);
  clients_.pop_back();
  EXPECT_TRUE(Spin([&] { return events_.ended.size() == 1; }));
  EXPECT_TRUE(events_.messages.empty());
}

TEST_F(InspectorServerTest, CloseHandshakes) {
  StartServer();
  // The client closes first: answered with a close frame, then closed.
  int fd = OpenSession();
  Send(fd, Frame("", 0x88));
  EXPECT_EQ(ReadToClose(fd), std::string("\x88\x00", 2));
  EXPECT_TRUE(closed_);
  EXPECT_TRUE(Spin([&] { return events_.ended.size() == 1; }));

  // The server closes first and waits for the client's close frame.
  fd = OpenSession();
  server_->TerminateConnections();
  EXPECT_EQ(Read(fd, 2), std::string("\x88\x00", 2));
  EXPECT_EQ(events_.ended.size(), 1u);
  Send(fd, Frame("", 0x88));
  EXPECT_EQ(ReadToClose(fd), "");
  EXPECT_TRUE(Spin([&] { return events_.ended.size() == 2; }));

  // A client that never answers is let go after a while, so that closing
  // the port cannot hang on it.
  fd = OpenSession();
  server_->TerminateConnections();
  EXPECT_EQ(Read(fd, 2), std::string("\x88\x00", 2));
  EXPECT_EQ(ReadToClose(fd), "");
  EXPECT_TRUE(closed_);
  EXPECT_TRUE(Spin([&] { return events_.ended.size() == 3; }));
}

TEST_F(InspectorServerTest, EndingMessageAndStop) {
  StartServer();
  std::string listening = Output();
  int fd = OpenSession();
  Send(fd, Frame("", 0x88));
  ReadToClose(fd);
  ASSERT_TRUE(Spin([&] { return events_.ended.size() == 1; }));
  std::string ending = Output().substr(listening.size());
  EXPECT_EQ(ending.rfind("Debugger ending on ws://127.0.0.1:", 0), 0u)
      << ending;
  EXPECT_NE(ending.find("For help, see: "), std::string::npos);

  // After Stop an open session goes on; its end frees the delegate and
  // prints nothing more.
  fd = OpenSession();
  server_->Stop();
  EXPECT_FALSE(events_.delegate_destroyed);
  Send(fd, Frame("still here"));
  ASSERT_TRUE(Spin([&] { return !events_.messages.empty(); }));
  size_t printed = Output().size();
  Send(fd, Frame("", 0x88));
  ReadToClose(fd);
  EXPECT_TRUE(Spin([&] { return events_.delegate_destroyed; }));
  EXPECT_EQ(Output().size(), printed);
}

TEST(InspectorSocketTest, AcceptValueAndHostRule) {
  // The example handshake of the WebSocket protocol's definition.
  EXPECT_EQ(vorn::inspector::WsAcceptValue("dGhlIHNhbXBsZSBub25jZQ=="),
            "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_FALSE(vorn::inspector::IsAllowedHost(std::string("127.0.0.1\0x", 11)));
  EXPECT_TRUE(vorn::inspector::IsAllowedHost("[2001:db8::1]:80"));
}

TEST(InspectorSocketTest, JsonEscape) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"q\"b\\", "q\\\"b\\\\"},
      {"\n\t\x1f\x7f", "\\u000a\\u0009\\u001f\\u007f"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"\xff\xc3", "\\ufffd\\ufffd"},
      {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},  // a lone surrogate
      {"\xc0\xaf", "\\ufffd\\ufffd"},             // an overlong '/'
  };
  for (const Case& c : cases)
    EXPECT_EQ(vorn::inspector::JsonEscape(c.in), c.out);
}

}  // namespace

namespace {

TEST(InspectorIoTest, TargetIdsAreRandomVersion4Uuids) {
  const std::regex uuid(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; i++) {
    std::string id = vorn::inspector::GenerateID();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
