// The C floor of bench/readline/run.sh: counts the lines of a file with
// read() and memchr, the least any line reader has to do.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: lines_floor FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  std::vector<char> buf(64 * 1024);
  unsigned long long lines = 0;
  bool partial = false;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) {
    const char* p = buf.data();
    const char* end = p + n;
    while (const char* nl = static_cast<const char*>(memchr(p, '\n', end - p))) {
      lines++;
      p = nl + 1;
    }
    partial = p != end;
  }
  close(fd);
  if (n < 0) {
    perror("read");
    return 1;
  }
  if (partial) lines++;
  printf("%llu\n", lines);
  return 0;
}
