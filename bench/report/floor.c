// The C floor of bench/report: the least work of the report's handle walk
// for N loopback connections: the two reverse lookups (local and remote
// end) of each of the 2N sockets, as getnameinfo with a numeric service,
// each written as an endpoint line into a buffer. Prints milliseconds.
//   report_floor N
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 2000;
  static char out[1 << 16];
  size_t used = 0;
  FILE* sink = fopen("/dev/null", "w");
  double start = now_ms();
  for (long i = 0; i < 4 * n; i++) {
    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)(30000 + i % 20000));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo((struct sockaddr*)&address, sizeof(address), host,
                    sizeof(host), service, sizeof(service),
                    NI_NUMERICSERV) != 0) {
      return 1;
    }
    if (used > sizeof(out) - 512) {
      fwrite(out, 1, used, sink);
      used = 0;
    }
    used += snprintf(out + used, sizeof(out) - used,
                     "{\"host\": \"%s\", \"port\": %s}\n", host, service);
  }
  fwrite(out, 1, used, sink);
  fclose(sink);
  printf("%.3f\n", now_ms() - start);
  return 0;
}
