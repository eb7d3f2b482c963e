// Datagram sockets against socat over 127.0.0.1 and ::1: socat sends to a
// vorn socket, receives from one, and answers a connected vorn socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "run_vorn.h"

namespace {

using vorn_test::Fixture;
using vorn_test::RunResult;
using vorn_test::RunVorn;

struct Family {
  const char* type;     // the dgram type
  const char* host;     // loopback literal
  const char* socat;    // socat's address prefix
  int domain;
};
const Family kFamilies[] = {
    {"udp4", "127.0.0.1", "UDP4", AF_INET},
    {"udp6", "::1", "UDP6", AF_INET6},
};

// A port nobody uses at the moment.
int FreePort(int domain) {
  int fd = socket(domain, SOCK_DGRAM, 0);
  sockaddr_storage addr{};
  socklen_t len;
  if (domain == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof(*in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    len = sizeof(*in6);
  }
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(domain == AF_INET
                   ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                   : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

std::string SocatHost(const Family& f) {
  return f.domain == AF_INET ? f.host : std::string("[") + f.host + "]";
}

// Runs `command` in the background; the returned id stops it.
std::string Background(const std::string& command) {
  char tmpl[] = "/tmp/vorn-socat-pid-XXXXXX";
  int fd = mkstemp(tmpl);
  close(fd);
  std::string line = "(" + command + ") > /dev/null 2>&1 & echo $! > " + tmpl;
  EXPECT_EQ(system(line.c_str()), 0);
  return tmpl;
}

void Stop(const std::string& pid_file) {
  std::string line = "pkill -P $(cat " + pid_file + ") 2>/dev/null; kill $(cat " +
                     pid_file + ") 2>/dev/null; rm -f " + pid_file;
  system(line.c_str());
}

TEST(DgramPeers, SocatSendsToVorn) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.type);
    const int port = FreePort(f.domain);
    const std::string sender = Background(
        "for i in $(seq 100); do printf 'from socat' | socat -u - " +
        std::string(f.socat) + "-SENDTO:" + SocatHost(f) + ":" +
        std::to_string(port) + "; sleep 0.1; done");
    RunResult r = RunVorn(
        {Fixture("dgram/peer.js"), "recv", f.type, std::to_string(port)});
    Stop(sender);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string family = f.domain == AF_INET ? "IPv4" : "IPv6";
    EXPECT_NE(r.out.find("from socat from " + family + " " + f.host +
                         " size 10"),
              std::string::npos)
        << r.out;
  }
}

TEST(DgramPeers, VornSendsToSocat) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.type);
    const int port = FreePort(f.domain);
    char out[] = "/tmp/vorn-socat-out-XXXXXX";
    close(mkstemp(out));
    const std::string receiver = Background(
        "socat -u " + std::string(f.socat) + "-RECVFROM:" +
        std::to_string(port) + ",bind=" + SocatHost(f) + " OPEN:" + out +
        ",creat,trunc");
    RunResult r = RunVorn({Fixture("dgram/peer.js"), "send", f.type,
                           std::to_string(port), "from vorn"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Stop(receiver);
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "from vorn");
    unlink(out);
  }
}

TEST(DgramPeers, ConnectedSocketGetsSocatsAnswer) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.type);
    const int port = FreePort(f.domain);
    const std::string echo = Background(
        "socat " + std::string(f.socat) + "-RECVFROM:" + std::to_string(port) +
        ",bind=" + SocatHost(f) + " SYSTEM:'tr a-z A-Z'");
    RunResult r = RunVorn({Fixture("dgram/peer.js"), "ask", f.type,
                           std::to_string(port), "shout this"});
    Stop(echo);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "SHOUT THIS\n");
  }
}

}  // namespace
