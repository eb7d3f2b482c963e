// An isolate, a bare context and an Environment on a loop of their own,
// for tests of the runtime core that need no bootstrap scripts.
#ifndef TEST_NATIVE_CORE_TEST_FIXTURE_H_
#define TEST_NATIVE_CORE_TEST_FIXTURE_H_

#include <gtest/gtest.h>
#include <uv.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "env.h"
#include "v8.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_internals.h"

namespace vorn_test {

// Shuts the engine and the platform down after the last test, so that no
// engine helper task still runs while the process exits.
class CorePlatformTeardown : public ::testing::Environment {
 public:
  explicit CorePlatformTeardown(vorn::MultiIsolatePlatform* platform)
      : platform_(platform) {}
  void TearDown() override {
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
    delete platform_;
  }

 private:
  vorn::MultiIsolatePlatform* platform_;
};

// One platform for the test process, also serving as the engine's.
inline vorn::MultiIsolatePlatform* CorePlatform() {
  static vorn::MultiIsolatePlatform* platform = [] {
    vorn::MultiIsolatePlatform* p =
        vorn::MultiIsolatePlatform::Create(2).release();
    v8::V8::InitializePlatform(p);
    v8::V8::SetFlagsFromString("--expose-gc");
    v8::V8::Initialize();
    vorn::binding::RegisterBuiltinModules();
    ::testing::AddGlobalTestEnvironment(new CorePlatformTeardown(p));
    return p;
  }();
  return platform;
}

// A plain isolate and an entered context, without a runtime environment:
// for tests of what the builtin loader and the engine do on their own.
class EngineContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CorePlatform();
    allocator_.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator_.get();
    isolate_ = v8::Isolate::New(params);
    isolate_->Enter();
    scope_.emplace(isolate_);
    context_.Reset(isolate_, v8::Context::New(isolate_));
    context()->Enter();
  }

  void TearDown() override {
    context()->Exit();
    context_.Reset();
    scope_.reset();
    isolate_->Exit();
    isolate_->Dispose();
  }

  v8::Local<v8::Context> context() { return context_.Get(isolate_); }

  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  v8::Isolate* isolate_ = nullptr;
  std::optional<v8::HandleScope> scope_;
  v8::Global<v8::Context> context_;
};

// One isolate with its data, context and environment; Teardown frees them
// in the order an embedder must.
class CoreSetup {
 public:
  CoreSetup() {
    vorn::MultiIsolatePlatform* platform = CorePlatform();
    EXPECT_EQ(uv_loop_init(&loop_), 0);
    allocator_ = vorn::ArrayBufferAllocator::Create();
    isolate_ = vorn::NewIsolate(allocator_.get(), &loop_, platform);
    isolate_->Enter();
    isolate_data_ = vorn::CreateIsolateData(isolate_, &loop_, platform,
                                            allocator_.get());
    handle_scope_.emplace(isolate_);
    v8::Local<v8::Context> context = v8::Context::New(isolate_);
    context_.Reset(isolate_, context);
    context->Enter();
    env_ = new vorn::Environment(isolate_data_, context, {"vorn"}, {},
                                 vorn::EnvironmentFlags::kDefaultFlags,
                                 vorn::ThreadId{});
    env_->InitializeLibuv();
  }

  ~CoreSetup() { Teardown(); }

  // Frees everything; the loop must have no handle left.
  void Teardown() {
    if (isolate_ == nullptr) return;
    if (env_ != nullptr) vorn::FreeEnvironment(env_);
    env_ = nullptr;
    context()->Exit();
    context_.Reset();
    handle_scope_.reset();
    vorn::FreeIsolateData(isolate_data_);
    bool finished = false;
    CorePlatform()->AddIsolateFinishedCallback(
        isolate_, [](void* data) { *static_cast<bool*>(data) = true; },
        &finished);
    CorePlatform()->UnregisterIsolate(isolate_);
    isolate_->Exit();
    isolate_->Dispose();
    while (!finished) uv_run(&loop_, UV_RUN_ONCE);
    isolate_ = nullptr;
    loop_close_result_ = uv_loop_close(&loop_);
  }

  vorn::Environment* env() const { return env_; }
  v8::Isolate* isolate() const { return isolate_; }
  v8::Local<v8::Context> context() const { return context_.Get(isolate_); }
  uv_loop_t* loop() { return &loop_; }
  int loop_close_result() const { return loop_close_result_; }

  // Installs `name` as a global function of the test context.
  void SetGlobalFunction(const char* name, v8::FunctionCallback callback,
                         v8::Local<v8::Value> data = {}) {
    v8::Local<v8::Function> fn =
        v8::FunctionTemplate::New(isolate_, callback, data)
            ->GetFunction(context())
            .ToLocalChecked();
    context()
        ->Global()
        ->Set(context(), vorn::OneByteString(isolate_, name), fn)
        .Check();
  }

  // Compiles and runs `source`; the completion value, or empty after an
  // exception (reported as a test failure).
  v8::Local<v8::Value> Run(const std::string& source) {
    v8::EscapableHandleScope scope(isolate_);
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::String> code =
        v8::String::NewFromUtf8(isolate_, source.c_str()).ToLocalChecked();
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    if (!v8::Script::Compile(context(), code).ToLocal(&script) ||
        !script->Run(context()).ToLocal(&result)) {
      v8::String::Utf8Value text(isolate_, try_catch.Exception());
      ADD_FAILURE() << "script threw: " << (*text ? *text : "?");
      return {};
    }
    return scope.Escape(result);
  }

 private:
  uv_loop_t loop_;
  std::unique_ptr<vorn::ArrayBufferAllocator> allocator_;
  v8::Isolate* isolate_ = nullptr;
  vorn::IsolateData* isolate_data_ = nullptr;
  std::optional<v8::HandleScope> handle_scope_;
  v8::Global<v8::Context> context_;
  vorn::Environment* env_ = nullptr;
  int loop_close_result_ = -1;
};

}  // namespace vorn_test

#endif  // TEST_NATIVE_CORE_TEST_FIXTURE_H_
