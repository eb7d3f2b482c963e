// Start-up cost of the vorn program: wall time and peak resident memory of
// `vorn --version` and `vorn -e 0`, against the bare SpiderMonkey shell
// running "0" (js102 -e 0) and against startup_floor (what any start-up
// must do), the commands interleaved round by round; each ratio is taken
// within a round. Built and run by hand: see run.sh.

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

// Median, min and max of a's per-round ratio to b.
struct Ratio {
  double median, min, max;
};
Ratio RoundRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size(); i++) r.push_back(a[i] / b[i]);
  return {Median(r), *std::min_element(r.begin(), r.end()),
          *std::max_element(r.begin(), r.end())};
}

std::vector<double> AsDoubles(const std::vector<long>& v) {
  return std::vector<double>(v.begin(), v.end());
}

const Command& Find(const std::vector<Command>& commands, const char* label) {
  for (const Command& c : commands) {
    if (c.label == label) return c;
  }
  fprintf(stderr, "no command %s\n", label);
  exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s /path/to/vorn /path/to/js102 /path/to/startup_floor [runs [/path/to/vorn-without-code-cache [freeze_floor.js]]]\n",
            argv[0]);
    return 2;
  }
  const std::string vorn = argv[1];
  const std::string shell = argv[2];
  const std::string floor = argv[3];
  const int runs = argc > 4 ? atoi(argv[4]) : 20;
  const std::string freeze_floor = argc > 6 ? argv[6] : "";

  std::vector<Command> commands = {
      {"js102 -e 0", {shell, "-e", "0"}, {}, {}},
      {"floor", {floor}, {}, {}},
      {"vorn --version", {vorn, "--version"}, {}, {}},
      {"vorn -e 0", {vorn, "-e", "0"}, {}, {}},
      {"vorn frozen -e 0", {vorn, "--frozen-intrinsics", "-e", "0"}, {}, {}},
  };
  if (!freeze_floor.empty())
    commands.push_back({"js102 freezing", {shell, "-f", freeze_floor}, {}, {}});
  if (argc > 5 && argv[5][0] != '\0')
    commands.push_back({"vorn -e 0, no cache", {argv[5], "-e", "0"}, {}, {}});
  MeasureInTurn(&commands, runs);

  // Per-round ratios against js102 -e 0 and against the floor, both run in
  // the same round.
  const Command& peer = commands[0];
  const Command& base = commands[1];
  printf("%-20s %8s %9s  %-19s %-19s %-19s %-19s\n", "command (median)",
         "wall ms", "RSS KiB", "wall x js102", "RSS x js102", "wall x floor",
         "RSS x floor");
  for (const Command& c : commands) {
    Ratio rows[] = {RoundRatio(c.walls, peer.walls),
                    RoundRatio(AsDoubles(c.rss), AsDoubles(peer.rss)),
                    RoundRatio(c.walls, base.walls),
                    RoundRatio(AsDoubles(c.rss), AsDoubles(base.rss))};
    printf("%-20s %8.2f %9ld", c.label.c_str(), Median(c.walls), Median(c.rss));
    for (const Ratio& r : rows) printf("  %4.2fx (%4.2f-%4.2f)", r.median, r.min, r.max);
    printf("\n");
  }
  printf("targets: vorn -e 0 <= 1.3x js102 in wall time, <= 1.5x in peak RSS\n");
  const Command& plain = Find(commands, "vorn -e 0");
  const Command& frozen = Find(commands, "vorn frozen -e 0");
  // --frozen-intrinsics against the plain start-up, beside what the bare
  // engine spends freezing the same language intrinsics.
  printf("%-20s %10.2f x vorn -e 0 (+%.2f ms)\n", "frozen intrinsics",
         Median(frozen.walls) / Median(plain.walls),
         Median(frozen.walls) - Median(plain.walls));
  if (!freeze_floor.empty()) {
    const Command& freezing = Find(commands, "js102 freezing");
    const double base_wall = Median(peer.walls);
    printf("%-20s %10.2f x js102 -e 0 (+%.2f ms)\n", "floor: js102 freezing",
           Median(freezing.walls) / base_wall, Median(freezing.walls) - base_wall);
  }
  return 0;
}
