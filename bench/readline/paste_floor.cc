// The floor of bench/readline/paste.sh: a raw-mode terminal reader that
// echoes each read as it comes, until a carriage return, then prints how
// many bytes it took: the least any line editor does for a paste.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main() {
  termios saved;
  if (tcgetattr(0, &saved) != 0) return 1;
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  if (write(1, "> ", 2) != 2) return 1;
  char buf[65536];
  size_t total = 0;
  for (;;) {
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) break;
    char* cr = static_cast<char*>(memchr(buf, '\r', static_cast<size_t>(n)));
    size_t take = cr ? static_cast<size_t>(cr - buf) : static_cast<size_t>(n);
    if (write(1, buf, take) != static_cast<ssize_t>(take)) break;
    total += take;
    if (cr) break;
  }
  tcsetattr(0, TCSANOW, &saved);
  std::printf("\r\nGOT %zu\r\n", total);
  return 0;
}
