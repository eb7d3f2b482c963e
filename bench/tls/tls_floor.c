/* The C floor of the TLS benchmark: OpenSSL over blocking loopback sockets,
 * one connection at a time, TLS 1.3 with TLS_AES_128_GCM_SHA256.
 *   tls_floor send CERT KEY BYTES   accepts one connection on a free port
 *                                   (printed first), sends BYTES, ends
 *   tls_floor fetch PORT BYTES      reads to the end from 127.0.0.1:PORT;
 *                                   prints the seconds from connect on
 *   tls_floor accept CERT KEY       handshakes every connection (for
 *                                   s_time) until killed */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static void die(const char* what) {
  fprintf(stderr, "tls_floor: %s\n", what);
  ERR_print_errors_fp(stderr);
  exit(1);
}

static SSL_CTX* new_context(const SSL_METHOD* method) {
  SSL_CTX* ctx = SSL_CTX_new(method);
  if (ctx == NULL ||
      !SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) ||
      !SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256"))
    die("context");
  return ctx;
}

static SSL_CTX* server_context(const char* cert, const char* key) {
  SSL_CTX* ctx = new_context(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(ctx, cert) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1)
    die("certificate or key");
  return ctx;
}

static int listen_any(void) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr = {0};
  socklen_t len = sizeof(addr);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, (struct sockaddr*)&addr, sizeof(addr)) != 0 ||
      listen(fd, 511) != 0 ||
      getsockname(fd, (struct sockaddr*)&addr, &len) != 0)
    die("listen");
  printf("%d\n", ntohs(addr.sin_port));
  fflush(stdout);
  return fd;
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static int send_bytes(const char* cert, const char* key, long long total) {
  static char block[1 << 20];
  SSL_CTX* ctx = server_context(cert, key);
  int lfd = listen_any();
  int fd = accept(lfd, NULL, NULL);
  SSL* ssl = SSL_new(ctx);
  memset(block, 'a', sizeof(block));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) die("handshake");
  for (long long left = total; left > 0;) {
    int n = left < (long long)sizeof(block) ? (int)left : (int)sizeof(block);
    int w = SSL_write(ssl, block, n);
    if (w <= 0) die("write");
    left -= w;
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  close(fd);
  close(lfd);
  SSL_CTX_free(ctx);
  return 0;
}

static int fetch(int port, long long total) {
  static char buf[1 << 16];
  SSL_CTX* ctx = new_context(TLS_client_method());
  struct sockaddr_in addr = {0};
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  long long got = 0;
  double start = now();
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&addr, sizeof(addr)) != 0) die("connect");
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) != 1) die("handshake");
  for (;;) {
    int n = SSL_read(ssl, buf, sizeof(buf));
    if (n <= 0) break;  /* close_notify, or a peer that just closes */
    got += n;
  }
  double secs = now() - start;
  SSL_free(ssl);
  close(fd);
  SSL_CTX_free(ctx);
  if (got != total) {
    fprintf(stderr, "tls_floor: got %lld of %lld bytes\n", got, total);
    return 1;
  }
  printf("%.6f\n", secs);
  return 0;
}

static int accept_all(const char* cert, const char* key) {
  SSL_CTX* ctx = server_context(cert, key);
  int lfd = listen_any();
  signal(SIGPIPE, SIG_IGN);
  for (;;) {
    int fd = accept(lfd, NULL, NULL);
    if (fd < 0) continue;
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) SSL_shutdown(ssl);
    ERR_clear_error();
    SSL_free(ssl);
    close(fd);
  }
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc == 5 && strcmp(argv[1], "send") == 0)
    return send_bytes(argv[2], argv[3], atoll(argv[4]));
  if (argc == 4 && strcmp(argv[1], "fetch") == 0)
    return fetch(atoi(argv[2]), atoll(argv[3]));
  if (argc == 4 && strcmp(argv[1], "accept") == 0)
    return accept_all(argv[2], argv[3]);
  fprintf(stderr,
          "usage: tls_floor send CERT KEY BYTES | fetch PORT BYTES |"
          " accept CERT KEY\n");
  return 2;
}
