// WebAssembly: modules compiled from bytes, compiled code moved to another
// isolate's thread, streaming compilation fed by the embedder, and async
// compiles settled from the isolate's foreground tasks.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_test.h"

// Async compiles finish in foreground tasks of the process's platform,
// which the suite's main() owns; tests pump it through the layer's record.
namespace v8::internal {
v8::Platform* CurrentPlatform();
}  // namespace v8::internal

namespace {

using engine_test::EngineTest;

// (module (func (export "add") (param i32 i32) (result i32)
//           local.get 0 local.get 1 i32.add)
//         (memory (export "mem") 1))
const std::vector<uint8_t> kAddModule = {
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // magic, version
    0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,  // types
    0x03, 0x02, 0x01, 0x00,                                // functions
    0x05, 0x03, 0x01, 0x00, 0x01,                          // memory
    0x07, 0x0d, 0x02, 0x03, 'a', 'd', 'd', 0x00, 0x00,     // exports
    0x03, 'm', 'e', 'm', 0x02, 0x00,
    0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b,  // code
};

class WasmTest : public EngineTest {
 protected:
  void SetGlobal(const char* name, v8::Local<v8::Value> value) {
    EXPECT_TRUE(
        context()->Global()->Set(context(), V8Str(name), value).FromJust());
  }

  v8::Local<v8::Uint8Array> Bytes(const std::vector<uint8_t>& bytes) {
    v8::Local<v8::ArrayBuffer> buffer =
        v8::ArrayBuffer::New(isolate(), bytes.size());
    if (!bytes.empty()) {
      std::memcpy(buffer->GetBackingStore()->Data(), bytes.data(),
                  bytes.size());
    }
    return v8::Uint8Array::New(buffer, 0, bytes.size());
  }

  // Pumps foreground tasks until `done` evaluates truthy (or ~5 s pass).
  bool WaitFor(const char* done) {
    v8::Platform* platform = v8::internal::CurrentPlatform();
    for (int i = 0; i < 500; ++i) {
      if (Run(done)->BooleanValue(isolate())) return true;
      while (v8::platform::PumpMessageLoop(platform, isolate())) {
      }
      isolate()->PerformMicrotaskCheckpoint();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(WasmTest, CompiledModuleAddsAndExportsMemory) {
  v8::Local<v8::WasmModuleObject> module;
  ASSERT_TRUE(v8::WasmModuleObject::Compile(
                  isolate(), {kAddModule.data(), kAddModule.size()})
                  .ToLocal(&module));
  EXPECT_TRUE(module->IsWasmModuleObject());
  EXPECT_FALSE(module->IsWasmMemoryObject());
  SetGlobal("m", module);
  Collect();
  Run("var inst = new WebAssembly.Instance(m);");
  EXPECT_EQ(Str(Run("inst.exports.add(40, 2)")), "42");
  EXPECT_EQ(Str(Run("inst.exports.add(0x7fffffff, 1)")), "-2147483648");

  v8::Local<v8::Value> mem = Run("inst.exports.mem");
  ASSERT_TRUE(mem->IsWasmMemoryObject());
  v8::Local<v8::ArrayBuffer> buffer =
      v8::WasmMemoryObject::Cast(*mem)->Buffer();
  EXPECT_EQ(buffer->ByteLength(), 65536u);
  Run("new Uint8Array(inst.exports.mem.buffer)[3] = 7");
  EXPECT_EQ(static_cast<uint8_t*>(buffer->GetBackingStore()->Data())[3], 7);
}

TEST_F(WasmTest, MalformedBytesThrowCompileError) {
  const std::vector<std::vector<uint8_t>> cases = {
      {},
      {0x00, 0x61, 0x73, 0x6d},                          // no version
      {0x00, 0x61, 0x73, 0x6d, 0x02, 0x00, 0x00, 0x00},  // unknown version
      {kAddModule.begin(), kAddModule.end() - 3},        // truncated code
  };
  for (const auto& bytes : cases) {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(
        v8::WasmModuleObject::Compile(isolate(), {bytes.data(), bytes.size()})
            .IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught()) << bytes.size();
    SetGlobal("e", try_catch.Exception());
    EXPECT_EQ(Str(Run("e instanceof WebAssembly.CompileError")), "true");
  }
}

TEST_F(WasmTest, AsyncCompileSettlesFromForegroundTasks) {
  SetGlobal("good", Bytes(kAddModule));
  SetGlobal("bad", Bytes({0x00, 0x61, 0x73, 0x6d}));
  Run(R"(
    var sum, badError;
    WebAssembly.instantiate(good).then(r => sum = r.instance.exports.add(2, 3));
    WebAssembly.compile(bad).catch(e => badError = e);
  )");
  Collect();
  ASSERT_TRUE(WaitFor("sum !== undefined && badError !== undefined"));
  EXPECT_EQ(Str(Run("sum")), "5");
  EXPECT_EQ(Str(Run("badError instanceof WebAssembly.CompileError")), "true");
}

TEST_F(WasmTest, CompiledModuleRunsInAnIsolateOnAnotherThread) {
  v8::Local<v8::WasmModuleObject> module =
      v8::WasmModuleObject::Compile(isolate(),
                                    {kAddModule.data(), kAddModule.size()})
          .ToLocalChecked();
  v8::CompiledWasmModule compiled = module->GetCompiledModule();
  std::string result;
  std::thread other([&compiled, &result] {
    engine_test::WithIsolate([&](v8::Isolate* iso,
                                 v8::Local<v8::Context> context) {
      v8::Local<v8::WasmModuleObject> there;
      if (v8::WasmModuleObject::FromCompiledModule(iso, compiled)
              .ToLocal(&there)) {
        context->Global()
            ->Set(context, v8::String::NewFromUtf8Literal(iso, "m"), there)
            .Check();
        v8::Local<v8::Script> script =
            v8::Script::Compile(
                context,
                v8::String::NewFromUtf8Literal(
                    iso, "new WebAssembly.Instance(m).exports.add(20, 22)"))
                .ToLocalChecked();
        v8::Local<v8::Value> value;
        if (script->Run(context).ToLocal(&value)) {
          v8::String::Utf8Value utf8(iso, value);
          result = *utf8;
        }
      }
    });
  });
  other.join();
  EXPECT_EQ(result, "42");
  // The module still works where it was made.
  SetGlobal("m", module);
  EXPECT_EQ(Str(Run("new WebAssembly.Instance(m).exports.add(1, 2)")), "3");
}

// The embedder's side of compileStreaming: the source is an object naming
// what to do with its bytes.
void StreamingCallback(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  v8::Local<v8::Context> context = iso->GetCurrentContext();
  std::shared_ptr<v8::WasmStreaming> streaming =
      v8::WasmStreaming::Unpack(iso, info.Data());
  v8::Local<v8::Object> source = info[0].As<v8::Object>();
  auto get = [&](const char* key) {
    return source
        ->Get(context, v8::String::NewFromUtf8(iso, key).ToLocalChecked())
        .ToLocalChecked();
  };
  std::string mode = *v8::String::Utf8Value(iso, get("mode"));
  if (mode == "throw") {
    iso->ThrowException(v8::String::NewFromUtf8Literal(iso, "callback threw"));
    return;
  }
  streaming->SetUrl("https://example.test/add.wasm", 29);
  v8::Local<v8::Uint8Array> bytes = get("bytes").As<v8::Uint8Array>();
  std::vector<uint8_t> copy(bytes->ByteLength());
  bytes->CopyContents(copy.data(), copy.size());
  // Odd-sized chunks, so that sections straddle them.
  bool abort = mode.rfind("abort", 0) == 0;
  size_t half = abort ? copy.size() / 2 : copy.size();
  for (size_t i = 0; i < half; i += 5) {
    streaming->OnBytesReceived(copy.data() + i, std::min<size_t>(5, half - i));
  }
  if (mode == "abort") {
    streaming->Abort(v8::Exception::TypeError(
        v8::String::NewFromUtf8Literal(iso, "stream aborted")));
  } else if (mode == "abort silently") {
    streaming->Abort(v8::MaybeLocal<v8::Value>());
  } else {
    streaming->Finish();
  }
}

TEST_F(WasmTest, StreamingCompileGoesThroughTheEmbedder) {
  isolate()->SetWasmStreamingCallback(StreamingCallback);
  SetGlobal("good", Bytes(kAddModule));
  SetGlobal("bad", Bytes({0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
                          0x01, 0x7f}));
  Run(R"(
    var results = {};
    function track(name, promise) {
      promise.then(v => results[name] = v, e => results[name] = e);
    }
    track('compiled', WebAssembly.compileStreaming({mode: 'finish', bytes: good})
        .then(m => new WebAssembly.Instance(m).exports.add(4, 5)));
    track('instantiated',
          WebAssembly.instantiateStreaming({mode: 'finish', bytes: good})
              .then(r => r.instance.exports.add(6, 7)));
    track('aborted', WebAssembly.compileStreaming({mode: 'abort', bytes: good}));
    track('malformed', WebAssembly.compileStreaming({mode: 'finish', bytes: bad}));
    track('threw', WebAssembly.compileStreaming({mode: 'throw'}));
    track('silent',
          WebAssembly.compileStreaming({mode: 'abort silently', bytes: good}));
  )");
  Collect();
  ASSERT_TRUE(WaitFor("Object.keys(results).length == 6"))
      << Str(Run("JSON.stringify(Object.keys(results))"));
  EXPECT_EQ(Str(Run("results.compiled")), "9");
  EXPECT_EQ(Str(Run("results.instantiated")), "13");
  EXPECT_EQ(Str(Run("results.aborted")), "TypeError: stream aborted");
  EXPECT_EQ(Str(Run("results.malformed instanceof WebAssembly.CompileError")),
            "true");
  EXPECT_EQ(Str(Run("results.threw")), "callback threw");
  EXPECT_EQ(Str(Run("results.silent")),
            "Error: WebAssembly streaming was aborted");
}

TEST_F(WasmTest, StreamingWithoutCallbackRejects) {
  EXPECT_EQ(Str(Run("typeof WebAssembly.compileStreaming")), "function");
  Run(R"(
    var failure;
    WebAssembly.compileStreaming({}).catch(e => failure = e);
  )");
  ASSERT_TRUE(WaitFor("failure !== undefined"));
  EXPECT_EQ(Str(Run("failure instanceof Error")), "true");
}

TEST_F(WasmTest, IsolateGoesAwayWithWorkInFlight) {
  // A stream the embedder keeps and never ends, and a compile whose result
  // is never pumped: the isolate must still go away (TearDown disposes it).
  static std::shared_ptr<v8::WasmStreaming> kept;
  isolate()->SetWasmStreamingCallback(
      [](const v8::FunctionCallbackInfo<v8::Value>& info) {
        kept = v8::WasmStreaming::Unpack(info.GetIsolate(), info.Data());
      });
  SetGlobal("good", Bytes(kAddModule));
  Run("var p = WebAssembly.compileStreaming({});");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_NE(kept, nullptr);
  Run("var q = WebAssembly.compile(good);");
  // Long enough for the helper thread to hand back its result.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace
