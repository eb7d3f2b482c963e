// Start-up cost of the vorn program: wall time and peak resident memory of
// `vorn --version` and `vorn -e 0`, against the bare SpiderMonkey shell
// running "0" (js102 -e 0). Built and run by hand: see run.sh.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

struct Sample {
  double wall_ms;
  long max_rss_kib;
  int status;
};

// Runs argv once with stdout and stderr on /dev/null.
Sample RunOnce(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          usage.ru_maxrss, status};
}

struct Result {
  std::string label;
  double wall_ms;  // median
  long max_rss_kib;  // median
};

Result Measure(const std::string& label, const std::vector<std::string>& argv,
               int runs) {
  std::vector<double> walls;
  std::vector<long> rss;
  for (int i = 0; i < runs; i++) {
    Sample s = RunOnce(argv);
    if (!WIFEXITED(s.status) || WEXITSTATUS(s.status) != 0) {
      fprintf(stderr, "%s: exited with status %d\n", label.c_str(), s.status);
      exit(1);
    }
    walls.push_back(s.wall_ms);
    rss.push_back(s.max_rss_kib);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(rss.begin(), rss.end());
  return {label, walls[runs / 2], rss[runs / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s /path/to/vorn /path/to/js102 [runs]\n", argv[0]);
    return 2;
  }
  const std::string vorn = argv[1];
  const std::string shell = argv[2];
  const int runs = argc > 3 ? atoi(argv[3]) : 20;

  Result baseline = Measure("js102 -e 0", {shell, "-e", "0"}, runs);
  std::vector<Result> results = {
      Measure("vorn --version", {vorn, "--version"}, runs),
      Measure("vorn -e 0", {vorn, "-e", "0"}, runs),
  };

  printf("%-16s %10s %12s %10s %10s\n", "command", "wall ms", "peak RSS KiB",
         "wall x", "RSS x");
  printf("%-16s %10.2f %12ld %10s %10s\n", baseline.label.c_str(),
         baseline.wall_ms, baseline.max_rss_kib, "1.00", "1.00");
  for (const Result& r : results) {
    printf("%-16s %10.2f %12ld %10.2f %10.2f\n", r.label.c_str(), r.wall_ms,
           r.max_rss_kib, r.wall_ms / baseline.wall_ms,
           static_cast<double>(r.max_rss_kib) / baseline.max_rss_kib);
  }
  return 0;
}
