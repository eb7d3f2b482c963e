// Load generator for bench/net/run.sh, the same for every server measured.
//   client throughput <port> <bytes>        one connection: send <bytes>,
//                                            read them back, print seconds
//   client accept <port> <count> <parallel> <count> connections, each sends
//                                            one byte, waits for its echo and
//                                            closes; print connections/second
//   client pingpong <port> <connections> <bytes> <seconds>
//                                            each connection sends <bytes>,
//                                            waits for all of them back and
//                                            sends again; print round trips
//                                            per second over all of them
// Both talk to 127.0.0.1 and check what comes back.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "client: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

int ConnectNonBlocking(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) Die("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
      errno != EINPROGRESS) {
    Die("connect");
  }
  return fd;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes and reads at once so that neither side's buffers fill up and stall.
int Throughput(int port, long long total) {
  std::vector<unsigned char> out(256 * 1024), in(256 * 1024);
  for (size_t i = 0; i < out.size(); i++) out[i] = static_cast<unsigned char>(i * 131 + 7);
  int fd = ConnectNonBlocking(port);
  auto start = std::chrono::steady_clock::now();
  long long sent = 0, received = 0;
  bool shut = false;
  while (received < total) {
    pollfd p{fd, static_cast<short>(POLLIN | (sent < total ? POLLOUT : 0)), 0};
    if (poll(&p, 1, 10000) <= 0) Die("poll (stalled)");
    if ((p.revents & POLLOUT) && sent < total) {
      size_t offset = sent % out.size();
      size_t want = std::min<long long>(out.size() - offset, total - sent);
      ssize_t n = write(fd, out.data() + offset, want);
      if (n > 0) sent += n;
      else if (n < 0 && errno != EAGAIN) Die("write");
    }
    if (sent == total && !shut) {
      shutdown(fd, SHUT_WR);
      shut = true;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(fd, in.data(), in.size());
      if (n == 0) break;
      if (n < 0) {
        if (errno == EAGAIN) continue;
        Die("read");
      }
      // What is sent repeats with the period of `out`: compare piecewise.
      for (ssize_t done = 0; done < n;) {
        size_t offset = (received + done) % out.size();
        size_t span = std::min<size_t>(out.size() - offset, n - done);
        if (std::memcmp(in.data() + done, out.data() + offset, span) != 0) {
          std::fprintf(stderr, "client: wrong data near byte %lld\n", received + done);
          return 1;
        }
        done += span;
      }
      received += n;
    }
  }
  double seconds = Seconds(start);
  close(fd);
  if (received != total) {
    std::fprintf(stderr, "client: got %lld of %lld bytes back\n", received, total);
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}

// Keeps <parallel> connections in flight; a connection counts once its
// echoed byte proves the server accepted and served it.
int Accept(int port, long long count, int parallel) {
  enum State { kConnecting, kWaitingEcho };
  struct Slot { int fd; State state; };
  std::vector<Slot> slots;
  long long started = 0, done = 0;
  auto start = std::chrono::steady_clock::now();
  while (done < count) {
    while (static_cast<int>(slots.size()) < parallel && started < count) {
      slots.push_back({ConnectNonBlocking(port), kConnecting});
      started++;
    }
    std::vector<pollfd> polls;
    for (const Slot& s : slots) {
      polls.push_back({s.fd, static_cast<short>(s.state == kConnecting ? POLLOUT : POLLIN), 0});
    }
    if (poll(polls.data(), polls.size(), 10000) <= 0) Die("poll (stalled)");
    for (size_t i = slots.size(); i-- > 0;) {
      if (polls[i].revents == 0) continue;
      Slot& s = slots[i];
      if (s.state == kConnecting) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
          errno = err;
          Die("connect");
        }
        if (write(s.fd, "x", 1) != 1) Die("write");
        s.state = kWaitingEcho;
        continue;
      }
      char c;
      ssize_t n = read(s.fd, &c, 1);
      if (n < 0 && errno == EAGAIN) continue;
      if (n != 1 || c != 'x') {
        std::fprintf(stderr, "client: connection closed without its echo\n");
        return 1;
      }
      close(s.fd);
      slots[i] = slots.back();
      slots.pop_back();
      done++;
    }
  }
  std::printf("%.0f\n", count / Seconds(start));
  return 0;
}

// Every connection keeps one message in flight; the first second is not
// counted, so that all of them are connected and warm.
int PingPong(int port, int connections, size_t bytes, double seconds) {
  struct Conn {
    int fd;
    size_t got;
  };
  std::vector<unsigned char> message(bytes), in(bytes);
  for (size_t i = 0; i < bytes; i++) message[i] = static_cast<unsigned char>(i * 31 + 1);
  std::vector<Conn> conns;
  std::vector<pollfd> polls;
  for (int i = 0; i < connections; i++) {
    int fd = ConnectNonBlocking(port);
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 10000) <= 0) Die("poll (connect)");
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      errno = err;
      Die("connect");
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (write(fd, message.data(), bytes) != static_cast<ssize_t>(bytes)) Die("write");
    conns.push_back({fd, 0});
    polls.push_back({fd, POLLIN, 0});
  }
  const auto start = std::chrono::steady_clock::now();
  long long trips = 0;
  double counted_from = 1.0;
  long long trips_at_start = -1;
  for (;;) {
    double now = Seconds(start);
    if (trips_at_start < 0 && now >= counted_from) trips_at_start = trips;
    if (now >= counted_from + seconds) break;
    if (poll(polls.data(), polls.size(), 10000) <= 0) Die("poll (stalled)");
    for (size_t i = 0; i < conns.size(); i++) {
      if (polls[i].revents == 0) continue;
      Conn& c = conns[i];
      ssize_t n = read(c.fd, in.data() + c.got, bytes - c.got);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) Die("read (closed)");
      c.got += n;
      if (c.got < bytes) continue;
      if (std::memcmp(in.data(), message.data(), bytes) != 0) {
        std::fprintf(stderr, "client: wrong echo\n");
        return 1;
      }
      c.got = 0;
      trips++;
      if (write(c.fd, message.data(), bytes) != static_cast<ssize_t>(bytes)) Die("write");
    }
  }
  for (const Conn& c : conns) close(c.fd);
  std::printf("%.0f\n", (trips - trips_at_start) / seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "throughput" && argc == 4) {
    return Throughput(std::atoi(argv[2]), std::atoll(argv[3]));
  }
  if (mode == "accept" && argc == 5) {
    return Accept(std::atoi(argv[2]), std::atoll(argv[3]), std::atoi(argv[4]));
  }
  if (mode == "pingpong" && argc == 6) {
    return PingPong(std::atoi(argv[2]), std::atoi(argv[3]), std::atoll(argv[4]),
                    std::atof(argv[5]));
  }
  std::fprintf(stderr,
               "usage: client throughput <port> <bytes>\n"
               "       client accept <port> <count> <parallel>\n"
               "       client pingpong <port> <connections> <bytes> <seconds>\n");
  return 2;
}
