#include "engine_test.h"

#include <cstdlib>

namespace engine_test {

bool GcStress() {
  const char* v = std::getenv("VORN_GC_STRESS");
  return v != nullptr && *v == '1';
}

void WithIsolate(
    const std::function<void(v8::Isolate*, v8::Local<v8::Context>)>& body,
    v8::ArrayBuffer::Allocator* allocator,
    const std::function<void(v8::Isolate::CreateParams*)>& configure) {
  std::unique_ptr<v8::ArrayBuffer::Allocator> owned;
  if (allocator == nullptr) {
    owned.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    allocator = owned.get();
  }
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator;
  if (configure) configure(&params);
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    body(isolate, context);
  }
  isolate->Dispose();
}

void EngineTest::SetUp() {
  allocator_.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator_.get();
  isolate_ = v8::Isolate::New(params);
  isolate_->Enter();
  scope_.emplace(isolate_);
  v8::Local<v8::Context> context = v8::Context::New(isolate_);
  context_.Reset(isolate_, context);
  context->Enter();
}

void EngineTest::TearDown() {
  {
    v8::Local<v8::Context> context = context_.Get(isolate_);
    context->Exit();
  }
  context_.Reset();
  scope_.reset();
  isolate_->Exit();
  isolate_->Dispose();
  isolate_ = nullptr;
}

v8::Local<v8::String> EngineTest::V8Str(const char* s) {
  return v8::String::NewFromUtf8(isolate_, s).ToLocalChecked();
}

v8::MaybeLocal<v8::Value> EngineTest::TryRun(const char* source,
                                             const char* name) {
  v8::EscapableHandleScope scope(isolate_);
  v8::Local<v8::Context> ctx = context();
  v8::ScriptOrigin origin(isolate_, V8Str(name));
  v8::Local<v8::Script> script;
  if (!v8::Script::Compile(ctx, V8Str(source), &origin).ToLocal(&script)) {
    return v8::MaybeLocal<v8::Value>();
  }
  v8::Local<v8::Value> result;
  if (!script->Run(ctx).ToLocal(&result)) return v8::MaybeLocal<v8::Value>();
  return scope.Escape(result);
}

v8::Local<v8::Value> EngineTest::Run(const char* source, const char* name) {
  v8::TryCatch try_catch(isolate_);
  v8::Local<v8::Value> result;
  if (!TryRun(source, name).ToLocal(&result)) {
    std::string what = try_catch.HasCaught()
                           ? Str(try_catch.Exception())
                           : std::string("(no exception)");
    ADD_FAILURE() << "script threw: " << what << "\n  in: " << source;
    return v8::Undefined(isolate_);
  }
  return result;
}

std::string EngineTest::Str(v8::Local<v8::Value> value) {
  v8::String::Utf8Value utf8(isolate_, value);
  return *utf8 ? std::string(*utf8, utf8.length()) : std::string("(null)");
}

void EngineTest::Collect() {
  isolate_->RequestGarbageCollectionForTesting(
      v8::Isolate::kFullGarbageCollection);
  if (GcStress()) {
    isolate_->RequestGarbageCollectionForTesting(
        v8::Isolate::kMinorGarbageCollection);
  }
}

}  // namespace engine_test
