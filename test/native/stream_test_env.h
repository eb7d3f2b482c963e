// A bootstrapped environment for the stream tests, with the stream_wrap
// binding object as the global `sw` and helpers to run script blocks.
#ifndef TEST_NATIVE_STREAM_TEST_ENV_H_
#define TEST_NATIVE_STREAM_TEST_ENV_H_

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "env-inl.h"
#include "stream_wrap.h"
#include "util-inl.h"

namespace vorn_test {

class StreamTestEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> errors;
    setup_ = vorn::CommonEnvironmentSetup::Create(
        CorePlatform(), &errors, std::vector<std::string>{"vorn"},
        std::vector<std::string>{});
    ASSERT_NE(setup_, nullptr);
    isolate_scope_.emplace(setup_->isolate());
    handle_scope_.emplace(setup_->isolate());
    context_scope_.emplace(setup_->context());
    ASSERT_FALSE(vorn::LoadEnvironment(env(), "").IsEmpty());
    v8::Local<v8::Object> sw = v8::Object::New(isolate());
    vorn::LibuvStreamWrap::Initialize(sw, v8::Undefined(isolate()), context(),
                                      nullptr);
    SetGlobal("sw", sw);
  }

  // Idempotent, so a test may tear down early.
  void TearDown() override {
    context_scope_.reset();
    handle_scope_.reset();
    isolate_scope_.reset();
    setup_.reset();
  }

  vorn::Environment* env() { return setup_->env(); }
  v8::Isolate* isolate() { return setup_->isolate(); }
  v8::Local<v8::Context> context() { return setup_->context(); }

  void SetGlobal(const char* name, v8::Local<v8::Value> value) {
    context()
        ->Global()
        ->Set(context(), vorn::OneByteString(isolate(), name), value)
        .Check();
  }

  // Each source is a block of its own, so its consts stay its own.
  v8::Local<v8::Value> Run(const std::string& block) {
    const std::string source = "{" + block + "\n}";
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    if (!v8::Script::Compile(context(),
                             vorn::OneByteString(isolate(), source.c_str()))
             .ToLocal(&script) ||
        !script->Run(context()).ToLocal(&result)) {
      v8::String::Utf8Value text(isolate(), try_catch.Exception());
      ADD_FAILURE() << "script threw: " << (*text ? *text : "?");
      return v8::Undefined(isolate());
    }
    return result;
  }

  int64_t RunInt(const std::string& block) {
    return Run(block)->IntegerValue(context()).FromMaybe(-12345);
  }

  std::string RunString(const std::string& block) {
    v8::String::Utf8Value text(isolate(), Run(block));
    return *text ? *text : "";
  }

  void Spin() { ASSERT_TRUE(vorn::SpinEventLoop(env()).IsJust()); }

  // A new instance of a template with the stream fields over `base`.
  v8::Local<v8::Object> NewStreamObject(v8::Local<v8::FunctionTemplate> base) {
    v8::Local<v8::FunctionTemplate> tmpl = v8::FunctionTemplate::New(isolate());
    tmpl->InstanceTemplate()->SetInternalFieldCount(
        vorn::StreamBase::kInternalFieldCount);
    tmpl->Inherit(base);
    return tmpl->GetFunction(context())
        .ToLocalChecked()
        ->NewInstance(context())
        .ToLocalChecked();
  }

 private:
  std::unique_ptr<vorn::CommonEnvironmentSetup> setup_;
  std::optional<v8::Isolate::Scope> isolate_scope_;
  std::optional<v8::HandleScope> handle_scope_;
  std::optional<v8::Context::Scope> context_scope_;
};

}  // namespace vorn_test

#endif  // TEST_NATIVE_STREAM_TEST_ENV_H_
