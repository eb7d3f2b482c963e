// Code caches of functions made by CompileFunction: a cache made from one
// function gives back an equal function, and any change in what the
// function was compiled from makes the cache rejected.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;

const char kBody[] =
    "function twice(n) { return n * 2; }\n"
    "if (a < 0) throw new Error('negative ' + a);\n"
    "return twice(a) + b + (typeof k === 'undefined' ? 0 : k);";

struct FunctionSource {
  std::string body = kBody;
  std::vector<std::string> params = {"a", "b"};
  std::string name = "fn.js";
  int line_offset = 2;
  bool extension = false;
};

class CodeCacheTest : public EngineTest {
 protected:
  // Compiles `src`; `cache` (if any) is offered and its verdict returned
  // through `rejected`.
  v8::Local<v8::Function> Compile(
      const FunctionSource& src,
      std::unique_ptr<v8::ScriptCompiler::CachedData> cache = nullptr,
      bool* rejected = nullptr,
      v8::ScriptCompiler::CompileOptions options =
          v8::ScriptCompiler::kNoCompileOptions) {
    std::vector<v8::Local<v8::String>> params;
    for (const auto& p : src.params) params.push_back(V8Str(p.c_str()));
    v8::ScriptOrigin origin(isolate(), V8Str(src.name.c_str()),
                            src.line_offset, 0);
    bool consume = cache != nullptr;
    v8::ScriptCompiler::Source source(V8Str(src.body.c_str()), origin,
                                      cache.release());
    v8::Local<v8::Object> ext = v8::Object::New(isolate());
    ext->Set(context(), V8Str("k"), v8::Integer::New(isolate(), 100)).Check();
    v8::Local<v8::Function> fn;
    EXPECT_TRUE(v8::ScriptCompiler::CompileFunction(
                    context(), &source, params.size(), params.data(),
                    src.extension ? 1 : 0, src.extension ? &ext : nullptr,
                    consume ? v8::ScriptCompiler::kConsumeCodeCache : options)
                    .ToLocal(&fn));
    if (rejected != nullptr) *rejected = source.GetCachedData()->rejected;
    return fn;
  }

  std::unique_ptr<v8::ScriptCompiler::CachedData> Copy(
      const v8::ScriptCompiler::CachedData& data) {
    uint8_t* bytes = new uint8_t[data.length];
    std::memcpy(bytes, data.data, data.length);
    return std::make_unique<v8::ScriptCompiler::CachedData>(
        bytes, data.length, v8::ScriptCompiler::CachedData::BufferOwned);
  }

  // What a function shows of itself: its text, results and error position.
  std::string Observe(v8::Local<v8::Function> fn) {
    context()->Global()->Set(context(), V8Str("f"), fn).Check();
    return Str(Run(
        "[f.toString(), f.name, f.length, f(3, 4),"
        " (() => { try { f(-1, 0) } catch (e) { return e.stack } })()"
        "].join('|')"));
  }
};

TEST_F(CodeCacheTest, CacheGivesBackAnEqualFunction) {
  for (bool extension : {false, true}) {
    for (auto producer : {v8::ScriptCompiler::kNoCompileOptions,
                          v8::ScriptCompiler::kEagerCompile}) {
      FunctionSource src;
      src.extension = extension;
      v8::Local<v8::Function> original =
          Compile(src, nullptr, nullptr, producer);
      std::string expected = Observe(original);
      std::unique_ptr<v8::ScriptCompiler::CachedData> cache(
          v8::ScriptCompiler::CreateCodeCacheForFunction(original));
      ASSERT_NE(cache, nullptr);
      Collect();
      bool rejected = true;
      v8::Local<v8::Function> decoded =
          Compile(src, Copy(*cache), &rejected);
      EXPECT_FALSE(rejected) << extension;
      EXPECT_EQ(Observe(decoded), expected) << extension;
      EXPECT_NE(expected.find(extension ? "|110|" : "|10|"),
                std::string::npos)
          << expected;
      EXPECT_NE(expected.find("fn.js:4:"), std::string::npos) << expected;
      // A function from a cache can be cached again.
      std::unique_ptr<v8::ScriptCompiler::CachedData> again(
          v8::ScriptCompiler::CreateCodeCacheForFunction(decoded));
      ASSERT_NE(again, nullptr);
      Compile(src, std::move(again), &rejected);
      EXPECT_FALSE(rejected);
    }
  }
}

TEST_F(CodeCacheTest, CacheOfOtherSourceIsRejected) {
  FunctionSource base;
  std::unique_ptr<v8::ScriptCompiler::CachedData> cache(
      v8::ScriptCompiler::CreateCodeCacheForFunction(Compile(base)));
  ASSERT_NE(cache, nullptr);

  struct Case {
    const char* what;
    FunctionSource src;
    const char* result;  // f(3, 4)
  };
  FunctionSource body = base, params = base, name = base, line = base,
                 extension = base;
  body.body.replace(body.body.find("n * 2"), 5, "n * 2 + 1");
  params.params = {"b", "a"};
  name.name = "other.js";
  line.line_offset = 3;
  extension.extension = true;
  const Case cases[] = {
      {"changed body", body, "11"},       {"swapped parameters", params, "11"},
      {"other resource", name, "10"},     {"other line offset", line, "10"},
      {"inside an extension", extension, "110"},
  };
  for (const Case& c : cases) {
    bool rejected = false;
    v8::Local<v8::Function> fn = Compile(c.src, Copy(*cache), &rejected);
    EXPECT_TRUE(rejected) << c.what;
    v8::Local<v8::Value> args[] = {v8::Integer::New(isolate(), 3),
                                   v8::Integer::New(isolate(), 4)};
    EXPECT_EQ(Str(fn->Call(context(), context()->Global(), 2, args)
                      .ToLocalChecked()),
              c.result)
        << c.what;
  }

  // Bytes that are not a function's cache of this source.
  std::vector<std::vector<uint8_t>> junk = {
      {1, 2, 3},
      std::vector<uint8_t>(cache->data, cache->data + cache->length / 2),
  };
  {
    v8::Local<v8::UnboundScript> unbound;
    // A script's cache (the body is no script: wrap it to make one).
    v8::ScriptCompiler::Source wrapped(V8Str("var a = 1, b = 2;"));
    ASSERT_TRUE(v8::ScriptCompiler::CompileUnboundScript(isolate(), &wrapped)
                    .ToLocal(&unbound));
    std::unique_ptr<v8::ScriptCompiler::CachedData> script_cache(
        v8::ScriptCompiler::CreateCodeCache(unbound));
    junk.emplace_back(script_cache->data,
                      script_cache->data + script_cache->length);
  }
  for (const auto& bytes : junk) {
    uint8_t* copy = new uint8_t[bytes.size()];
    std::memcpy(copy, bytes.data(), bytes.size());
    bool rejected = false;
    v8::Local<v8::Function> fn = Compile(
        base,
        std::make_unique<v8::ScriptCompiler::CachedData>(
            copy, static_cast<int>(bytes.size()),
            v8::ScriptCompiler::CachedData::BufferOwned),
        &rejected);
    EXPECT_TRUE(rejected) << bytes.size();
    EXPECT_EQ(Observe(fn).find("|10|") != std::string::npos, true);
  }
}

}  // namespace
