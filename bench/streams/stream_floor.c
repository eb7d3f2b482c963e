/* The floor of bench/streams/run.sh: standard input to standard output
 * in 64 KiB reads and writes (the runtime's stream chunk), with one
 * buffer. */
#include <unistd.h>

int main(void) {
  static char chunk[64 * 1024];
  for (;;) {
    ssize_t n = read(0, chunk, sizeof(chunk));
    if (n == 0) return 0;
    if (n < 0) return 1;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(1, chunk + done, n - done);
      if (w <= 0) return 1;
      done += w;
    }
  }
}
