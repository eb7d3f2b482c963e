// The isolate's stack sampler, shared by the inspector's CPU profiler and
// the --prof tick log.
//
// A thread of its own asks the isolate for an interrupt at each tick; the
// interrupt callback, on the isolate's thread, captures the script stack
// and hands it to every client. A tick that finds the previous request
// still waiting counts as time outside script (the isolate was in native
// code or waiting for events), with an empty stack.
#ifndef ENGINE_SRC_SAMPLER_H_
#define ENGINE_SRC_SAMPLER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "api.h"

namespace v8 {
namespace internal {

// A function seen on a sampled stack. Positions are 0-based and give the
// function's start; a frame whose function could not be found keeps the
// position it was sampled at.
struct SampledFunction {
  int id;  // the same for every position in the function
  std::u16string name;
  std::u16string url;
  uint32_t source_id;
  int line;
  int column;
};

class SamplerClient {
 public:
  virtual ~SamplerClient() = default;
  // On the isolate's thread. `stack` holds position ids (one per distinct
  // place a frame was sampled at), innermost first; it is empty for a tick
  // outside script. `time_us` is on the clock of
  // SamplerNowMicros.
  virtual void OnSample(int64_t time_us, const std::vector<int>& stack) = 0;
};

// Starts sampling for `client` every `interval_us` microseconds (the
// shortest interval of all clients wins). On the isolate's thread.
void AddSamplerClient(IsolateImpl* iso, SamplerClient* client,
                      int64_t interval_us);
// Delivers the ticks still owed to the client, then forgets it; the thread
// stops with the last client.
void RemoveSamplerClient(IsolateImpl* iso, SamplerClient* client);
// The function around a sampled position; it is looked up the first time
// (which runs script), so not from inside OnSample unless needed there.
const SampledFunction* SampledFunctionAt(IsolateImpl* iso, int position);
// The start (0-based) of the function around a 1-based position of a
// source, as the sampler finds it; false when none is found.
bool FindFunctionStart(IsolateImpl* iso, const std::u16string& url, uint32_t line,
                       uint32_t column, int* start_line, int* start_column);
// Monotonic microseconds.
int64_t SamplerNowMicros();

// Stops the sampling threads of every isolate, for the process's exit:
// clients then get no more ticks.
void StopSamplerThreads();

// Called from the isolate's interrupt callback.
void TakePendingSample(IsolateImpl* iso);

// flags.cc: --prof and --logfile.
bool ProfFlag();
std::string LogfileFlag();
bool LogfilePerIsolateFlag();
// tick_log.cc: starts the tick log of a new isolate when --prof is set.
void MaybeStartTickLog(IsolateImpl* iso);

}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_SAMPLER_H_
