/* The least a WebSocket server can do for the client: one connection at a
 * time, the upgrade answered, and every masked text frame sent back
 * unmasked at once. Prints its WebSocket address. Build:
 *   cc -O2 -o floor floor.c -lcrypto
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int read_full(int fd, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, buf + got, n - got);
    if (r <= 0) return -1;
    got += (size_t)r;
  }
  return 0;
}

static int handshake(int fd) {
  char head[8192];
  size_t len = 0;
  while (len < sizeof(head) - 1) {
    ssize_t r = read(fd, head + len, sizeof(head) - 1 - len);
    if (r <= 0) return -1;
    len += (size_t)r;
    head[len] = 0;
    if (strstr(head, "\r\n\r\n")) break;
  }
  char* key = strcasestr(head, "Sec-WebSocket-Key:");
  if (!key) return -1;
  key += 18;
  while (*key == ' ') key++;
  size_t key_len = strcspn(key, "\r\n");
  char input[256];
  if (key_len > 200) return -1;
  memcpy(input, key, key_len);
  strcpy(input + key_len, "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1((unsigned char*)input, strlen(input), digest);
  unsigned char accept[64];
  EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
  char reply[256];
  int n = snprintf(reply, sizeof(reply),
                   "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n",
                   accept);
  return write(fd, reply, (size_t)n) == n ? 0 : -1;
}

static void serve(int fd) {
  static unsigned char buf[1 << 20];
  if (handshake(fd) != 0) return;
  for (;;) {
    unsigned char h[14];
    if (read_full(fd, h, 2) != 0) return;
    if ((h[0] & 0x0f) == 0x8) return; /* close */
    uint64_t n = h[1] & 0x7f;
    if (n == 126) {
      if (read_full(fd, h + 2, 2) != 0) return;
      n = ((uint64_t)h[2] << 8) | h[3];
    } else if (n == 127) {
      return; /* the client's messages are small */
    }
    unsigned char mask[4];
    if (n > sizeof(buf) - 4 || read_full(fd, mask, 4) != 0) return;
    if (read_full(fd, buf + 4, (size_t)n) != 0) return;
    for (uint64_t i = 0; i < n; i++) buf[4 + i] ^= mask[i % 4];
    size_t header;
    if (n <= 125) {
      buf[2] = 0x81, buf[3] = (unsigned char)n, header = 2;
    } else {
      buf[0] = 0x81, buf[1] = 126, buf[2] = (unsigned char)(n >> 8),
      buf[3] = (unsigned char)n, header = 4;
    }
    unsigned char* out = buf + 4 - header;
    if (write(fd, out, header + n) != (ssize_t)(header + n)) return;
  }
}

int main(void) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr = {0};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t addr_len = sizeof(addr);
  if (bind(listener, (struct sockaddr*)&addr, sizeof(addr)) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, (struct sockaddr*)&addr, &addr_len) != 0) {
    perror("floor");
    return 1;
  }
  printf("ws://127.0.0.1:%d/\n", ntohs(addr.sin_port));
  fflush(stdout);
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    serve(fd);
    close(fd);
  }
}
