// Timing helpers shared by the benchmarks: the best of several runs of a
// function or of a shell command, and writing their input files.
#ifndef BENCH_BENCH_TIMING_H_
#define BENCH_BENCH_TIMING_H_

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

extern char** environ;

namespace bench {

inline double Seconds(const std::function<void()>& fn, int repeat) {
  double best = 1e30;
  for (int i = 0; i < repeat; i++) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

// Wall time of `sh -c command`, best of `repeat`; negative if it failed.
inline double ToolSeconds(const std::string& command, int repeat) {
  double best = 1e30;
  for (int i = 0; i < repeat; i++) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr,
                    const_cast<char**>(argv), environ) != 0) {
      return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    if (took.count() < best) best = took.count();
  }
  return best;
}

inline void WriteFile(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(data.data(), 1, data.size(), f) != data.size()) {
    perror(path.c_str());
    exit(1);
  }
  fclose(f);
}

}  // namespace bench

#endif  // BENCH_BENCH_TIMING_H_
