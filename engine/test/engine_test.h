// Shared fixture for the engine layer's tests: one isolate and one entered
// context per test.
#ifndef ENGINE_TEST_ENGINE_TEST_H_
#define ENGINE_TEST_ENGINE_TEST_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "libplatform/libplatform.h"
#include "v8.h"

// Layer internals that tests read the recorded script sources through.
namespace v8::internal {
class IsolateImpl;
void RecordScriptSource(IsolateImpl* isolate, const std::string& name,
                        const char16_t* chars, size_t length,
                        int line_offset = 0, int column_offset = 0);
bool GetScriptSourceLine(IsolateImpl* isolate, const std::string& name,
                         int line_number, std::u16string* line);
uint32_t Utf16Column(IsolateImpl* isolate, const std::string& name,
                     int line_number, uint32_t column);
}  // namespace v8::internal

namespace engine_test {

// True when the suite runs in GC-stress mode (VORN_GC_STRESS=1): the
// layer then collects at handle allocations, and Collect() compacts.
bool GcStress();

// Runs `body` in a fresh isolate with one entered context, then disposes the
// isolate: for work beside the fixture's isolate, usually on a thread of its
// own (one isolate per thread). `allocator` may be given when buffers must
// outlive the isolate; `configure` may adjust the create params.
void WithIsolate(
    const std::function<void(v8::Isolate*, v8::Local<v8::Context>)>& body,
    v8::ArrayBuffer::Allocator* allocator = nullptr,
    const std::function<void(v8::Isolate::CreateParams*)>& configure = nullptr);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  v8::Isolate* isolate() const { return isolate_; }
  v8::Local<v8::Context> context() const {
    return context_.Get(isolate_);
  }

  // Compiles and runs `source` in the test's context; empty on a throw.
  v8::MaybeLocal<v8::Value> TryRun(const char* source,
                                   const char* name = "test.js");
  // The same, failing the test if the script throws.
  v8::Local<v8::Value> Run(const char* source, const char* name = "test.js");
  // The UTF-8 of `value`'s string conversion.
  std::string Str(v8::Local<v8::Value> value);
  v8::Local<v8::String> V8Str(const char* s);
  // A full, compacting collection (and in stress mode, a second one).
  void Collect();

  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  v8::Isolate* isolate_ = nullptr;
  std::optional<v8::HandleScope> scope_;
  v8::Global<v8::Context> context_;
};

}  // namespace engine_test

#endif  // ENGINE_TEST_ENGINE_TEST_H_
