/* Holds COUNT kept-alive connections to 127.0.0.1:PORT open, from the
 * source address SRC: each sends one GET (none with "-n") and reads its
 * answer, then the client prints "ready" and waits for its standard input
 * to close.
 *   idle_client PORT COUNT SRC [-n] */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: idle_client PORT COUNT SRC [-n]\n");
    return 2;
  }
  int port = atoi(argv[1]);
  int count = atoi(argv[2]);
  int send_request = !(argc > 4 && strcmp(argv[4], "-n") == 0);
  static const char request[] =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
  int* fds = calloc(count, sizeof(int));
  struct sockaddr_in to = {0}, from = {0};
  to.sin_family = from.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  inet_pton(AF_INET, argv[3], &from.sin_addr);
  for (int i = 0; i < count; i++) {
    fds[i] = socket(AF_INET, SOCK_STREAM, 0);
    if (fds[i] < 0 || bind(fds[i], (struct sockaddr*)&from, sizeof(from)) != 0 ||
        connect(fds[i], (struct sockaddr*)&to, sizeof(to)) != 0) {
      perror("idle_client: connect");
      return 1;
    }
    if (send_request &&
        write(fds[i], request, sizeof(request) - 1) != sizeof(request) - 1) {
      perror("idle_client: write");
      return 1;
    }
  }
  if (send_request) {
    /* Each answer is small: one read that ends with the body is enough. */
    char buf[4096];
    for (int i = 0; i < count; i++) {
      struct pollfd p = {fds[i], POLLIN, 0};
      if (poll(&p, 1, 30000) != 1 || read(fds[i], buf, sizeof(buf)) <= 0) {
        fprintf(stderr, "idle_client: no answer on connection %d\n", i);
        return 1;
      }
    }
  }
  printf("ready\n");
  fflush(stdout);
  while (read(0, &count, 1) > 0) {
  }
  return 0;
}
