// Start-up cost of the vorn program: wall time and peak resident memory of
// `vorn --version` and `vorn -e 0`, against the bare SpiderMonkey shell
// running "0" (js102 -e 0), the commands interleaved round by round; each
// ratio is taken within a round. Built and run by hand: see run.sh.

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

struct Command {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> walls;
  std::vector<long> rss;
};

// Median of a sample.
template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs every command `runs` times, one run of each in turn, so that a change
// in the machine's load moves all of them alike.
void MeasureInTurn(std::vector<Command>* commands, int runs) {
  for (int i = 0; i < runs; i++) {
    for (Command& c : *commands) {
      Sample s = RunOnce(c.argv);
      if (!WIFEXITED(s.status) || WEXITSTATUS(s.status) != 0) {
        fprintf(stderr, "%s: exited with status %d\n", c.label.c_str(), s.status);
        exit(1);
      }
      c.walls.push_back(s.wall_ms);
      c.rss.push_back(s.max_rss_kib);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s /path/to/vorn /path/to/js102 [runs [/path/to/vorn-without-code-cache [freeze_floor.js]]]\n",
            argv[0]);
    return 2;
  }
  const std::string vorn = argv[1];
  const std::string shell = argv[2];
  const int runs = argc > 3 ? atoi(argv[3]) : 20;
  const std::string freeze_floor = argc > 5 ? argv[5] : "";

  std::vector<Command> commands = {
      {"js102 -e 0", {shell, "-e", "0"}, {}, {}},
      {"vorn --version", {vorn, "--version"}, {}, {}},
      {"vorn -e 0", {vorn, "-e", "0"}, {}, {}},
      {"vorn frozen -e 0", {vorn, "--frozen-intrinsics", "-e", "0"}, {}, {}},
  };
  if (!freeze_floor.empty())
    commands.push_back({"js102 freezing", {shell, "-f", freeze_floor}, {}, {}});
  if (argc > 4 && argv[4][0] != '\0')
    commands.push_back({"vorn -e 0, no cache", {argv[4], "-e", "0"}, {}, {}});
  MeasureInTurn(&commands, runs);

  // Per-round ratios against js102 -e 0, run in the same round.
  printf("%-20s %10s %12s   %-22s %-22s\n", "command (median)", "wall ms", "peak RSS KiB",
         "wall x js102 (range)", "RSS x js102 (range)");
  for (const Command& c : commands) {
    std::vector<double> wall_ratio, rss_ratio;
    for (int i = 0; i < runs; i++) {
      wall_ratio.push_back(c.walls[i] / commands[0].walls[i]);
      rss_ratio.push_back(static_cast<double>(c.rss[i]) / commands[0].rss[i]);
    }
    printf("%-20s %10.2f %12ld   %5.2fx (%.2f-%.2f)    %5.2fx (%.2f-%.2f)\n", c.label.c_str(),
           Median(c.walls), Median(c.rss), Median(wall_ratio),
           *std::min_element(wall_ratio.begin(), wall_ratio.end()),
           *std::max_element(wall_ratio.begin(), wall_ratio.end()), Median(rss_ratio),
           *std::min_element(rss_ratio.begin(), rss_ratio.end()),
           *std::max_element(rss_ratio.begin(), rss_ratio.end()));
  }
  printf("targets: vorn -e 0 <= 1.3x js102 in wall time, <= 1.5x in peak RSS\n");
  const double base_wall = Median(commands[0].walls);
  // --frozen-intrinsics against the plain start-up, beside what the bare
  // engine spends freezing the same language intrinsics.
  printf("%-20s %10.2f x vorn -e 0 (+%.2f ms)\n", "frozen intrinsics",
         Median(commands[3].walls) / Median(commands[2].walls),
         Median(commands[3].walls) - Median(commands[2].walls));
  if (!freeze_floor.empty()) {
    printf("%-20s %10.2f x js102 -e 0 (+%.2f ms)\n", "floor: js102 freezing",
           Median(commands[4].walls) / base_wall, Median(commands[4].walls) - base_wall);
  }
  return 0;
}
