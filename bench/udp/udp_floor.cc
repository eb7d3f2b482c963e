// The least a datagram exchange costs on this machine: plain sockets.
//   udp_floor recv <port>                 prints datagrams and bytes seen
//   udp_floor send <port> <count> <size>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int buf = 8 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof(buf));
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof(buf));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(atoi(argv[2]));
  if (strcmp(argv[1], "recv") == 0) {
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 1;
    printf("ready\n");
    fflush(stdout);
    std::vector<char> data(65536);
    long received = 0, bytes = 0;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, received == 0 ? 30000 : 500) > 0) {
      ssize_t n = recv(fd, data.data(), data.size(), 0);
      if (n < 0) break;
      received++;
      bytes += n;
    }
    printf("%ld %ld\n", received, bytes);
    return 0;
  }
  if (argc < 5) return 2;
  long count = atol(argv[3]);
  std::vector<char> data(atoi(argv[4]), 'x');
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  for (long i = 0; i < count; i++) {
    while (send(fd, data.data(), data.size(), 0) < 0) usleep(10);
  }
  return 0;
}
