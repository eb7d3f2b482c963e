// Name resolution against real peers, started here for each test suite: a
// dnsmasq serving test/fixtures/dns/zone.conf, a second one authoritative for
// auth.conf's zone, a UDP server answering with hand-made malformed replies,
// and a socket that never answers. The scripts of test/fixtures/dns/ run
// against them through environment variables carrying the ports.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cares_wrap.h"
#include "gtest/gtest.h"
#include "run_vorn.h"

namespace {

using vorn_test::Fixture;
using vorn_test::RunVorn;

// A UDP (or TCP) socket on 127.0.0.1 with a kernel-chosen port when `port`
// is 0; -1 on failure.
int BindLoopback(uint16_t port, uint16_t* bound_port, int type = SOCK_DGRAM) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  if (bound_port != nullptr) *bound_port = ntohs(addr.sin_port);
  return fd;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One dnsmasq child on a free loopback port.
class Dnsmasq {
 public:
  // `conf` is the configuration text; the file lives in `dir`. A port
  // taken between the probe and dnsmasq's bind makes it exit: try another.
  bool Start(const std::string& dir, const std::string& name,
             const std::string& conf) {
    conf_path_ = dir + "/" + name;
    std::ofstream(conf_path_) << conf;
    for (int attempt = 0; attempt < 20; attempt++) {
      if (StartOnFreePort()) return true;
    }
    return false;
  }

  void Stop() {
    Kill();
    if (!conf_path_.empty()) unlink(conf_path_.c_str());
  }

  uint16_t port() const { return port_; }

 private:
  bool StartOnFreePort() {
    // dnsmasq binds the port for both UDP and TCP: both must be free.
    int probe = BindLoopback(0, &port_);
    if (probe < 0) return false;
    int tcp_probe = BindLoopback(port_, nullptr, SOCK_STREAM);
    close(probe);
    if (tcp_probe < 0) return false;
    close(tcp_probe);

    // Built before fork: the child only calls async-signal-safe functions.
    const std::string port_arg = "--port=" + std::to_string(port_);
    const std::string conf_arg = "--conf-file=" + conf_path_;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      execlp("dnsmasq", "dnsmasq", "--no-daemon", "--no-resolv", "--no-hosts",
             port_arg.c_str(), "--listen-address=127.0.0.1",
             "--bind-interfaces", conf_arg.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Up once it holds the port; loaded machines start it slowly.
    for (int i = 0; i < 300; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      int fd = BindLoopback(port_, nullptr);
      if (fd < 0) return true;
      close(fd);
      usleep(50 * 1000);
    }
    Kill();
    return false;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string conf_path_;
};

// ---- Malformed replies ------------------------------------------------------

void PutU16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v >> 8));
  out->push_back(static_cast<char>(v & 0xff));
}

void PutU32(std::string* out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v >> 16));
  PutU16(out, static_cast<uint16_t>(v & 0xffff));
}

// A resource record header whose owner is the question name (offset 12).
void PutRecord(std::string* out, uint16_t type, uint32_t ttl, uint16_t rdlen) {
  PutU16(out, 0xc00c);
  PutU16(out, type);
  PutU16(out, 1);
  PutU32(out, ttl);
  PutU16(out, rdlen);
}

void PutSoa(std::string* out, uint32_t serial) {
  PutRecord(out, 6, 60, 2 + 2 + 20);
  PutU16(out, 0xc00c);  // primary server: the question name
  PutU16(out, 0xc00c);  // mailbox: the question name
  PutU32(out, serial);
  PutU32(out, 0x80000000u);  // refresh, read as signed
  PutU32(out, 30);
  PutU32(out, 40);
  PutU32(out, 50);
}

// Queries for "drop.fake" seen since the last "drops.fake".
std::atomic<int> dropped_queries{0};

// The reply for a query, chosen by the first label of its name; empty for
// no reply.
std::string MakeReply(const unsigned char* q, size_t qlen) {
  if (qlen < 13) return "";
  size_t p = 12;
  while (p < qlen && q[p] != 0) p += q[p] + 1u;
  p += 1 + 4;
  if (p > qlen) return "";
  const std::string question(reinterpret_cast<const char*>(q) + 12, p - 12);
  const std::string label(reinterpret_cast<const char*>(q) + 13, q[12]);

  auto header = [&](uint16_t flags, uint16_t ancount) {
    std::string out(reinterpret_cast<const char*>(q), 2);  // id
    PutU16(&out, flags);
    PutU16(&out, 1);
    PutU16(&out, ancount);
    PutU16(&out, 0);
    PutU16(&out, 0);
    return out + question;
  };
  const uint16_t kOk = 0x8180;
  const size_t answer_offset = 12 + question.size();

  std::string out;
  if (label == "trunc") {  // one answer announced, none sent
    out = header(kOk, 1);
  } else if (label == "badptr") {  // owner name points past the message
    out = header(kOk, 1);
    PutU16(&out, 0xc0ff);
    PutU16(&out, 1);
    PutU16(&out, 1);
    PutU32(&out, 60);
    PutU16(&out, 4);
    PutU32(&out, 0x0a000001);
  } else if (label == "loop") {  // owner name points at itself
    out = header(kOk, 1);
    PutU16(&out, static_cast<uint16_t>(0xc000 | answer_offset));
    PutU16(&out, 1);
    PutU16(&out, 1);
    PutU32(&out, 60);
    PutU16(&out, 4);
    PutU32(&out, 0x0a000001);
  } else if (label == "rdlen") {  // record data longer than the message
    out = header(kOk, 1);
    PutRecord(&out, 1, 60, 200);
    PutU32(&out, 0x0a000001);
  } else if (label == "soacut") {  // SOA names without their numbers
    out = header(kOk, 1);
    PutRecord(&out, 6, 60, 2);
    out.push_back('\0');
    out.push_back('\0');
  } else if (label == "soatwo") {  // one A, then two SOA records
    out = header(kOk, 3);
    PutRecord(&out, 1, 77, 4);
    PutU32(&out, 0x0a090909);
    PutSoa(&out, 1);
    PutSoa(&out, 2);
  } else if (label == "txtnul") {  // a NUL inside a character string
    out = header(kOk, 2);
    PutRecord(&out, 16, 60, 6);
    out += std::string("\x03" "a\0b" "\x01" "c", 6);
    PutRecord(&out, 16, 60, 2);
    out += "\x01" "d";
  } else if (label == "drop") {  // counted, never answered
    dropped_queries++;
  } else if (label == "drops") {  // the count as the last address byte
    out = header(kOk, 1);
    PutRecord(&out, 1, 60, 4);
    PutU32(&out, 0x0a000000u |
                     static_cast<uint32_t>(dropped_queries.exchange(0)));
  } else if (label == "servfail") {
    out = header(0x8182, 0);
  } else if (label == "short") {  // shorter than a header: ignored
    out = std::string(reinterpret_cast<const char*>(q), 5);
  }
  return out;
}

class FakeServer {
 public:
  bool Start() {
    fd_ = BindLoopback(0, &port_);
    if (fd_ < 0) return false;
    thread_ = std::thread([this]() { Serve(); });
    return true;
  }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  uint16_t port() const { return port_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd pfd{fd_, POLLIN, 0};
      if (poll(&pfd, 1, 50) <= 0) continue;
      unsigned char buf[1024];
      sockaddr_storage from;
      socklen_t from_len = sizeof(from);
      ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0,
                           reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n <= 0) continue;
      std::string reply = MakeReply(buf, static_cast<size_t>(n));
      if (reply.empty()) continue;
      sendto(fd_, reply.data(), reply.size(), 0,
             reinterpret_cast<sockaddr*>(&from), from_len);
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class DnsPeersTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    char dir_template[] = "/tmp/vorn-dns-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) return;
    dir_ = dir_template;

    // Past 256 addresses the TTL tables overflow; the reply goes over TCP.
    std::string zone = ReadFile(Fixture("dns/zone.conf"));
    for (int i = 1; i <= 300; i++) {
      zone += "host-record=many.test,10.2." + std::to_string(i / 256) + "." +
              std::to_string(i % 256) + "\n";
    }
    // Checked by each test, so that a peer that did not start fails it
    // (a fatal failure here would only skip it).
    peers_up_ =
        zone_.Start(dir_, "zone.conf", zone) &&
        auth_.Start(dir_, "auth.conf", ReadFile(Fixture("dns/auth.conf"))) &&
        fake_.Start() &&
        (silent_fd_ = BindLoopback(0, &silent_port_)) >= 0;
  }

  static void TearDownTestSuite() {
    zone_.Stop();
    auth_.Stop();
    fake_.Stop();
    if (silent_fd_ >= 0) close(silent_fd_);
    rmdir(dir_.c_str());
  }

  static bool peers_up_;
  static std::string dir_;
  static Dnsmasq zone_;
  static Dnsmasq auth_;
  static FakeServer fake_;
  static int silent_fd_;
  static uint16_t silent_port_;
};

bool DnsPeersTest::peers_up_ = false;
std::string DnsPeersTest::dir_;
Dnsmasq DnsPeersTest::zone_;
Dnsmasq DnsPeersTest::auth_;
FakeServer DnsPeersTest::fake_;
int DnsPeersTest::silent_fd_ = -1;
uint16_t DnsPeersTest::silent_port_ = 0;

TEST_P(DnsPeersTest, ScriptPasses) {
  ASSERT_TRUE(peers_up_) << "dnsmasq or the hand-made servers did not start";
  auto result = RunVorn(
      {Fixture(std::string("dns/") + GetParam())},
      {"DNS_PORT=" + std::to_string(zone_.port()),
       "AUTH_PORT=" + std::to_string(auth_.port()),
       "FAKE_PORT=" + std::to_string(fake_.port()),
       "SILENT_PORT=" + std::to_string(silent_port_)});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "ok\n") << result.err;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DnsPeersTest,
                         ::testing::Values("queries.js", "failures.js"));

TEST(DnsErrorCodes, EveryStatusHasItsCode) {
  const struct {
    int status;
    const char* code;
  } cases[] = {
      {1, "ENODATA"},
      {4, "ENOTFOUND"},
      {10, "EBADRESP"},
      {11, "ECONNREFUSED"},
      {12, "ETIMEOUT"},
      {21, "ENOTINITIALIZED"},
      {24, "ECANCELLED"},
      {0, "UNKNOWN_ARES_ERROR"},
      {25, "UNKNOWN_ARES_ERROR"},
      {-1, "UNKNOWN_ARES_ERROR"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(vorn::cares_wrap::ToErrorCodeString(c.status), c.code)
        << c.status;
  }
}

}  // namespace
