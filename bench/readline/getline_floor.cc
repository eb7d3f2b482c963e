// A C getline loop counting the lines of a file: the floor of the
// 60-byte-line row of bench/readline/run.sh.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: getline_floor FILE\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "r");
  if (f == nullptr) {
    perror(argv[1]);
    return 1;
  }
  char* line = nullptr;
  size_t cap = 0;
  unsigned long long lines = 0;
  while (getline(&line, &cap, f) != -1) lines++;
  free(line);
  fclose(f);
  printf("%llu\n", lines);
  return 0;
}
