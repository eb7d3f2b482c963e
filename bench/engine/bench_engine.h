// The engine started once for a benchmark program, with one isolate.
#ifndef BENCH_ENGINE_BENCH_ENGINE_H_
#define BENCH_ENGINE_BENCH_ENGINE_H_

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

#endif  // BENCH_ENGINE_BENCH_ENGINE_H_
