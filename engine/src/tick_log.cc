// The --prof tick log: the sampler's ticks in the text form of V8's log,
// which the runtime's --prof-process reads.
//
// Each sampled function gets a made-up code range the first time it is
// seen (its code-creation line comes before the first tick that uses it);
// a tick names the innermost function's range as its pc and its callers'
// ranges as its stack. Ticks outside script have pc 0 and the state
// EXTERNAL. Lines are buffered and the file is flushed when the isolate
// goes away or the process exits.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "isolate_services.h"
#include "sampler.h"

namespace v8 {
namespace internal {

namespace {

constexpr uint64_t kCodeBase = 0x10000000;
constexpr uint64_t kCodeSize = 0x100;
// V8's VM states.
constexpr int kStateJS = 0;
constexpr int kStateExternal = 6;

// The log's field escapes: a comma would split the field, a line break
// the line.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case ',': out += "\\x2C"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

class TickLog : public SamplerClient {
 public:
  TickLog(IsolateImpl* iso, FILE* file) : iso_(iso), file_(file), start_(SamplerNowMicros()) {}

  void Begin(int64_t interval_us) {
    // The version V8::GetVersion reports: its embedder suffix, then the
    // release-candidate flag.
    fprintf(file_, "v8-version,10,2,154,26,-vorn,0\n");
    fprintf(file_, "v8-platform,linux,linux\n");
    WriteSharedLibraries();
    fprintf(file_, "profiler,begin,%" PRId64 "\n", interval_us);
  }

  void OnSample(int64_t time_us, const std::vector<int>& stack) override {
    if (ended_) return;
    int64_t t = time_us - start_;
    if (stack.empty()) {
      fprintf(file_, "tick,0x0,%" PRId64 ",0,0x0,%d\n", t, kStateExternal);
      return;
    }
    // The log must name a function before a tick uses it, so positions are
    // resolved here.
    ids_.clear();
    for (int position : stack) {
      const SampledFunction* f = SampledFunctionAt(iso_, position);
      if (f == nullptr) continue;
      ids_.push_back(f->id);
      if (static_cast<size_t>(f->id) < logged_.size() && logged_[f->id]) continue;
      if (static_cast<size_t>(f->id) >= logged_.size()) logged_.resize(f->id + 1, false);
      logged_[f->id] = true;
      std::string name = Escape(Utf8FromUtf16(f->name)) + " " + Escape(Utf8FromUtf16(f->url)) + ":" +
                         std::to_string(f->line + 1) + ":" + std::to_string(f->column + 1);
      fprintf(file_, "code-creation,JS,0,%" PRId64 ",0x%" PRIx64 ",%" PRIu64 ",%s,0x%" PRIx64 ",~\n",
              t, Address(f->id), kCodeSize, name.c_str(), Address(f->id));
    }
    if (ids_.empty()) {
      fprintf(file_, "tick,0x0,%" PRId64 ",0,0x0,%d\n", t, kStateExternal);
      return;
    }
    fprintf(file_, "tick,0x%" PRIx64 ",%" PRId64 ",0,0x0,%d", Address(ids_[0]) + 1, t, kStateJS);
    for (size_t i = 1; i < ids_.size(); ++i) fprintf(file_, ",0x%" PRIx64, Address(ids_[i]) + 1);
    fputc('\n', file_);
  }

  void End() {
    if (file_ == nullptr) return;
    fprintf(file_, "profiler,end\n");
    fclose(file_);
    file_ = nullptr;
  }
  // At exit, with the isolate still in place: no tick comes after this.
  void EndAtExit() {
    if (file_ == nullptr || ended_) return;
    ended_ = true;
    fprintf(file_, "profiler,end\n");
    fflush(file_);
  }

 private:
  static uint64_t Address(int id) { return kCodeBase + static_cast<uint64_t>(id) * kCodeSize; }

  void WriteSharedLibraries() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::set<std::string> seen;
    while (std::getline(maps, line)) {
      unsigned long long start = 0, end = 0, offset = 0;
      char perms[8] = {0};
      int path_at = 0;
      if (sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s %n", &start, &end, perms, &offset,
                 &path_at) < 4 ||
          path_at <= 0 || perms[2] != 'x') {
        continue;
      }
      std::string path = line.substr(path_at);
      if (path.empty() || path[0] != '/' || !seen.insert(path).second) continue;
      fprintf(file_, "shared-library,%s,0x%llx,0x%llx,0\n", Escape(path).c_str(), start, end);
    }
  }

  IsolateImpl* iso_;
  FILE* file_;
  int64_t start_;
  std::vector<bool> logged_;
  std::vector<int> ids_;
  bool ended_ = false;
};

std::mutex g_logs_mutex;
std::set<TickLog*>& Logs() {
  static auto* logs = new std::set<TickLog*>();
  return *logs;
}

// The log of a program that exits without disposing its isolate is whole
// too, ended after its last tick.
void EndLogsAtExit() {
  StopSamplerThreads();
  std::lock_guard<std::mutex> lock(g_logs_mutex);
  for (TickLog* log : Logs()) log->EndAtExit();
}

std::string LogPath(IsolateImpl* iso) {
  std::string name = LogfileFlag();
  if (name.empty()) name = "v8.log";
  if (name == "-") return name;
  if (!LogfilePerIsolateFlag()) return name;
  char prefix[64];
  snprintf(prefix, sizeof(prefix), "isolate-%p-%d-", static_cast<void*>(iso), getpid());
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return prefix + name;
  return name.substr(0, slash + 1) + prefix + name.substr(slash + 1);
}

}  // namespace

void MaybeStartTickLog(IsolateImpl* iso) {
  if (!ProfFlag()) return;
  std::string path = LogPath(iso);
  FILE* file = path == "-" ? fdopen(dup(1), "w") : fopen(path.c_str(), "w");
  if (file == nullptr) {
    fprintf(stderr, "Cannot open the profiler log %s\n", path.c_str());
    return;
  }
  auto* log = new TickLog(iso, file);
  constexpr int64_t kInterval = 1000;
  log->Begin(kInterval);
  {
    std::lock_guard<std::mutex> lock(g_logs_mutex);
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(EndLogsAtExit);
    }
    Logs().insert(log);
  }
  AddSamplerClient(iso, log, kInterval);
  iso->dispose_hooks.insert(iso->dispose_hooks.begin(), [iso, log] {
    RemoveSamplerClient(iso, log);
    {
      std::lock_guard<std::mutex> lock(g_logs_mutex);
      Logs().erase(log);
    }
    log->End();
    delete log;
  });
}

}  // namespace internal
}  // namespace v8
