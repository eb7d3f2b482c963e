// A sampling profile of the script code a run executes, for the benchmarks'
// READMEs: no profiler on this machine names the engine's compiled script
// functions. A thread asks the isolate for an interrupt every `interval`
// microseconds; the interrupt records the running script's frames. Loaded
// by sampler.cjs (see there); `start(interval, depth)` and `stop()`, which
// returns the tables as text.
//
// The engine runs an interrupt only at a function's entry or a loop's head,
// so native work (a compile, a system call) is counted at the first script
// function entered after it returns, and the samples that came due meanwhile
// land on the entries right after that one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn.h"

namespace {

struct Profile {
  std::map<std::string, long> self;
  std::map<std::string, long> inclusive;
  long samples = 0;
  int depth = 16;
};

Profile profile;
std::atomic<bool> running{false};
// One request at a time: interrupts asked for back to back, while the last
// is still being handled, can make the engine's regexp code throw "too much
// recursion" in the sampled program.
std::atomic<bool> requested{false};
std::thread* ticker = nullptr;

std::string FrameKey(v8::Isolate* isolate, v8::Local<v8::StackFrame> frame) {
  v8::String::Utf8Value function(isolate, frame->GetFunctionName());
  v8::String::Utf8Value script(isolate, frame->GetScriptName());
  std::string name = *function != nullptr && function.length() > 0 ?
      *function : "(anonymous)";
  return name + " " + (*script != nullptr ? *script : "?") + ":" +
         std::to_string(frame->GetLineNumber());
}

void Sample(v8::Isolate* isolate, void*) {
  requested = false;
  if (!running) return;
  v8::HandleScope scope(isolate);
  v8::Local<v8::StackTrace> stack =
      v8::StackTrace::CurrentStackTrace(isolate, profile.depth);
  const int count = stack->GetFrameCount();
  if (count == 0) return;
  profile.samples++;
  std::vector<std::string> seen;
  for (int i = 0; i < count; i++) {
    std::string key = FrameKey(isolate, stack->GetFrame(isolate, i));
    if (i == 0) profile.self[key]++;
    // A recursive function counts once a sample.
    if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
      profile.inclusive[key]++;
      seen.push_back(std::move(key));
    }
  }
}

void Start(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  if (running || !args[0]->IsInt32() || args[0].As<v8::Int32>()->Value() <= 0) {
    isolate->ThrowException(v8::Exception::TypeError(v8::String::NewFromUtf8Literal(
        isolate, "start(interval, depth): a positive interval, not already started")));
    return;
  }
  const int interval = args[0].As<v8::Int32>()->Value();
  if (args[1]->IsInt32() && args[1].As<v8::Int32>()->Value() > 0)
    profile.depth = args[1].As<v8::Int32>()->Value();
  running = true;
  ticker = new std::thread([isolate, interval] {
    while (running) {
      std::this_thread::sleep_for(std::chrono::microseconds(interval));
      if (!requested.exchange(true)) isolate->RequestInterrupt(Sample, nullptr);
    }
  });
}

std::string Table(const char* title, const std::map<std::string, long>& counts,
                  size_t rows) {
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& entry : counts) sorted.emplace_back(entry.second, entry.first);
  std::sort(sorted.rbegin(), sorted.rend());
  std::string out = std::string(title) + " (" + std::to_string(profile.samples) +
                    " samples)\n";
  char line[64];
  for (size_t i = 0; i < sorted.size() && i < rows; i++) {
    snprintf(line, sizeof(line), "%7ld %5.1f%%  ", sorted[i].first,
             100.0 * sorted[i].first / std::max(profile.samples, 1L));
    out += line + sorted[i].second + "\n";
  }
  return out;
}

void Stop(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  if (ticker == nullptr) return;
  running = false;
  ticker->join();
  delete ticker;
  ticker = nullptr;
  const size_t rows = args[0]->IsInt32() ? args[0].As<v8::Int32>()->Value() : 40;
  std::string text = Table("self", profile.self, rows) + "\n" +
                     Table("inclusive", profile.inclusive, rows);
  args.GetReturnValue().Set(
      v8::String::NewFromUtf8(isolate, text.c_str()).ToLocalChecked());
}

void Init(v8::Local<v8::Object> exports, v8::Local<v8::Value>,
          v8::Local<v8::Context> context, void*) {
  v8::Isolate* isolate = context->GetIsolate();
  exports->Set(context, v8::String::NewFromUtf8Literal(isolate, "start"),
               v8::Function::New(context, Start).ToLocalChecked()).Check();
  exports->Set(context, v8::String::NewFromUtf8Literal(isolate, "stop"),
               v8::Function::New(context, Stop).ToLocalChecked()).Check();
}

}  // namespace

VORN_MODULE_CONTEXT_AWARE(script_sampler, Init)
