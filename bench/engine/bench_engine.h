// The engine started once for a benchmark program, with one isolate.
#ifndef BENCH_ENGINE_BENCH_ENGINE_H_
#define BENCH_ENGINE_BENCH_ENGINE_H_

#include <chrono>
#include <memory>

#include "libplatform/libplatform.h"
#include "v8.h"

class BenchEngine {
 public:
  BenchEngine()
      : platform_(v8::platform::NewDefaultPlatform()),
        allocator_(v8::ArrayBuffer::Allocator::NewDefaultAllocator()) {
    v8::V8::InitializePlatform(platform_.get());
    v8::V8::Initialize();
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator_.get();
    isolate_ = v8::Isolate::New(params);
  }
  ~BenchEngine() {
    isolate_->Dispose();
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
  }
  BenchEngine(const BenchEngine&) = delete;
  BenchEngine& operator=(const BenchEngine&) = delete;

  v8::Isolate* isolate() const { return isolate_; }

 private:
  std::unique_ptr<v8::Platform> platform_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  v8::Isolate* isolate_ = nullptr;
};

// Gives `context` a global now(): steady-clock milliseconds, for scripts
// that time their own loops.
inline void InstallNow(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  auto now = [](const v8::FunctionCallbackInfo<v8::Value>& info) {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    info.GetReturnValue().Set(
        std::chrono::duration<double, std::milli>(since).count());
  };
  context->Global()
      ->Set(context, v8::String::NewFromUtf8Literal(isolate, "now"),
            v8::FunctionTemplate::New(isolate, now)
                ->GetFunction(context)
                .ToLocalChecked())
      .Check();
}

// The best of `runs` timings of `run_ms()` (milliseconds for `n`
// operations), in nanoseconds per operation.
template <typename RunMs>
double BestNs(RunMs&& run_ms, int n, int runs) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    double ms = run_ms();
    if (ms < best) best = ms;
  }
  return best * 1e6 / n;
}

#endif  // BENCH_ENGINE_BENCH_ENGINE_H_
