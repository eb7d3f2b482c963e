// The text of functions decoded from a code cache, which carries none of
// it: toString, error lines and positions must equal those of the same
// function compiled from its source, before and after full collections.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;

struct Case {
  const char* what;
  const char* name;
  std::vector<const char*> params;
  const char* body;  // returns {inner, Klass, arrow}; throws when a is 1
};

const Case kCases[] = {
    {"declarations, class and arrow", "plain.js", {"a", "b"},
     "function inner(x) { return x + 1; }\n"
     "class Klass extends Object {\n  method() { return 2; }\n}\n"
     "const arrow = (y) => y * 3;\n"
     "if (a === 1) throw new TypeError('bad ' + b);\n"
     "return { inner, Klass, arrow };"},
    {"two-byte text", "wide.js", {"a"},
     "const s = '\xc3\xa9t\xc3\xa9 \xe2\x82\xac';\n"
     "function inner() { return s; /* \xe2\x82\xac */ }\n"
     "class Klass { static k = '\xe2\x82\xac'; }\n"
     "const arrow = () => s.length;\n"
     "if (a === 1) { throw new Error(s); }\n"
     "return { inner, Klass, arrow };"},
    {"no parameters, CRLF lines", "crlf.js", {},
     "const a = globalThis.mode;\r\n"
     "function inner() {\r\n  return 1;\r\n}\r\n"
     "class Klass {}\r\n"
     "const arrow = async () => 0;\r\n"
     "if (a === 1) null.x;\r\n"
     "return { inner, Klass, arrow };"},
};

class CodeCacheTextTest : public EngineTest {
 protected:
  v8::Local<v8::Function> Compile(
      const Case& c,
      std::unique_ptr<v8::ScriptCompiler::CachedData> cache = nullptr,
      bool* rejected = nullptr) {
    std::vector<v8::Local<v8::String>> params;
    for (const char* p : c.params) params.push_back(V8Str(p));
    v8::ScriptOrigin origin(isolate(), V8Str(c.name), 5, 0);
    bool consume = cache != nullptr;
    v8::ScriptCompiler::Source source(V8Str(c.body), origin, cache.release());
    v8::Local<v8::Function> fn;
    EXPECT_TRUE(v8::ScriptCompiler::CompileFunction(
                    context(), &source, params.size(), params.data(), 0,
                    nullptr,
                    consume ? v8::ScriptCompiler::kConsumeCodeCache
                            : v8::ScriptCompiler::kEagerCompile)
                    .ToLocal(&fn))
        << c.what;
    if (rejected != nullptr) *rejected = source.GetCachedData()->rejected;
    return fn;
  }

  // `c` compiled from `cache` with its body read in place, as a host's
  // builtins are: ASCII bodies as Latin-1, the others as UTF-16. Empty when
  // the cache is refused.
  v8::Local<v8::Function> CompileStatic(
      const Case& c, v8::ScriptCompiler::CachedData* cache, bool* rejected) {
    std::vector<v8::Local<v8::String>> params;
    for (const char* p : c.params) params.push_back(V8Str(p));
    v8::ScriptOrigin origin(isolate(), V8Str(c.name), 5, 0);
    bool ascii = true;
    for (const char* p = c.body; *p != '\0'; ++p) ascii &= (*p & 0x80) == 0;
    v8::MaybeLocal<v8::Function> fn;
    if (ascii) {
      fn = v8::ScriptCompiler::CompileFunctionFromStaticSource(
          context(), reinterpret_cast<const uint8_t*>(c.body),
          std::strlen(c.body), origin, params.size(), params.data(), cache);
    } else {
      const std::u16string& wide = Utf16Of(c.body);
      fn = v8::ScriptCompiler::CompileFunctionFromStaticSource(
          context(), reinterpret_cast<const uint16_t*>(wide.data()),
          wide.size(), origin, params.size(), params.data(), cache);
    }
    *rejected = cache->rejected;
    return fn.FromMaybe(v8::Local<v8::Function>());
  }

  // The UTF-16 form of `utf8`, kept for the whole run as static text must.
  const std::u16string& Utf16Of(const char* utf8) {
    static std::map<std::string, std::u16string> texts;
    auto [it, inserted] = texts.try_emplace(utf8);
    if (inserted) {
      v8::Local<v8::String> s = V8Str(utf8);
      it->second.resize(s->Length());
      s->Write(isolate(), reinterpret_cast<uint16_t*>(it->second.data()));
    }
    return it->second;
  }

  // A cache of `c` kept for the whole run, as the bytes of a static
  // source's cache must be: its decoded bytecode is read from them in place.
  v8::ScriptCompiler::CachedData* StaticCacheOf(const Case& c) {
    static std::vector<std::unique_ptr<v8::ScriptCompiler::CachedData>> kept;
    kept.push_back(CacheOf(c));
    return kept.back().get();
  }

  // A cache of `c` whose bytes the caller owns.
  std::unique_ptr<v8::ScriptCompiler::CachedData> CacheOf(const Case& c) {
    std::unique_ptr<v8::ScriptCompiler::CachedData> made(
        v8::ScriptCompiler::CreateCodeCacheForFunction(Compile(c)));
    EXPECT_NE(made, nullptr) << c.what;
    if (made == nullptr) return nullptr;
    uint8_t* bytes = new uint8_t[made->length];
    std::memcpy(bytes, made->data, made->length);
    return std::make_unique<v8::ScriptCompiler::CachedData>(
        bytes, made->length, v8::ScriptCompiler::CachedData::BufferOwned);
  }

  // Every text the function shows: its own, its inner functions', and the
  // line, columns and stack of the error it throws.
  std::string Observe(v8::Local<v8::Function> fn) {
    v8::HandleScope scope(isolate());
    v8::Local<v8::Context> ctx = context();
    ctx->Global()->Set(ctx, V8Str("f"), fn).Check();
    Run("globalThis.mode = 0");
    std::string texts = Str(Run(
        "(() => { const r = f(0, 'x'); return"
        " [f, r.inner, r.Klass, r.Klass.prototype.constructor, r.arrow]"
        ".map(String).join('\\n--\\n'); })()"));
    Run("globalThis.mode = 1");
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Value> args[] = {v8::Integer::New(isolate(), 1),
                                   V8Str("arg")};
    EXPECT_TRUE(fn->Call(ctx, ctx->Global(), 2, args).IsEmpty());
    v8::Local<v8::Message> message = try_catch.Message();
    if (message.IsEmpty()) return texts + "\n(no message)";
    v8::Local<v8::String> line;
    std::string source_line =
        message->GetSourceLine(ctx).ToLocal(&line) ? Str(line) : "(none)";
    v8::Local<v8::Value> stack;
    std::string stack_text =
        try_catch.StackTrace(ctx).ToLocal(&stack) ? Str(stack) : "(none)";
    return texts + "\n==\n" + source_line + "\n" +
           std::to_string(message->GetLineNumber(ctx).FromMaybe(-1)) + ":" +
           std::to_string(message->GetStartColumn()) + "-" +
           std::to_string(message->GetEndColumn()) + "\n" + stack_text;
  }
};

TEST_F(CodeCacheTextTest, DecodedFunctionShowsItsSourceText) {
  for (const Case& c : kCases) {
    std::string expected = Observe(Compile(c));
    EXPECT_NE(expected.find("class Klass"), std::string::npos) << expected;
    std::unique_ptr<v8::ScriptCompiler::CachedData> cache = CacheOf(c);
    ASSERT_NE(cache, nullptr);
    bool rejected = true;
    // The cache's bytes go with the source inside Compile.
    v8::Global<v8::Function> decoded(isolate(),
                                     Compile(c, std::move(cache), &rejected));
    EXPECT_FALSE(rejected) << c.what;
    // First asked for after a collection, then again after another.
    Collect();
    EXPECT_EQ(Observe(decoded.Get(isolate())), expected) << c.what;
    Collect();
    EXPECT_EQ(Observe(decoded.Get(isolate())), expected) << c.what;
  }
}

TEST_F(CodeCacheTextTest, StaticSourceFunctionShowsItsSourceText) {
  for (const Case& c : kCases) {
    std::string expected = Observe(Compile(c));
    v8::ScriptCompiler::CachedData* cache = StaticCacheOf(c);
    ASSERT_NE(cache, nullptr);
    bool rejected = true;
    v8::Global<v8::Function> decoded(isolate(),
                                     CompileStatic(c, cache, &rejected));
    ASSERT_FALSE(rejected) << c.what;
    ASSERT_FALSE(decoded.IsEmpty()) << c.what;
    // Again, as in a second context: the same text under the same name.
    EXPECT_FALSE(CompileStatic(c, cache, &rejected).IsEmpty()) << c.what;
    Collect();
    EXPECT_EQ(Observe(decoded.Get(isolate())), expected) << c.what;
    // A cache made again from the decoded function holds the same text.
    bool again_rejected = true;
    EXPECT_EQ(Observe(Compile(
                  c,
                  std::unique_ptr<v8::ScriptCompiler::CachedData>(
                      v8::ScriptCompiler::CreateCodeCacheForFunction(
                          decoded.Get(isolate()))),
                  &again_rejected)),
              expected)
        << c.what;
    EXPECT_FALSE(again_rejected) << c.what;
  }
}

TEST_F(CodeCacheTextTest, StaticSourceRefusesABrokenCache) {
  const Case& c = kCases[0];
  v8::ScriptCompiler::CachedData* cache = StaticCacheOf(c);
  ASSERT_NE(cache, nullptr);
  const_cast<uint8_t*>(cache->data)[cache->length / 2] ^= 0xff;
  const_cast<uint8_t*>(cache->data)[0] ^= 0xff;
  v8::TryCatch try_catch(isolate());
  bool rejected = false;
  EXPECT_TRUE(CompileStatic(c, cache, &rejected).IsEmpty());
  EXPECT_TRUE(rejected);
  EXPECT_FALSE(try_catch.HasCaught());
}

TEST_F(CodeCacheTextTest, DecodedFunctionsSharingANameKeepTheirTexts) {
  // The second text under the same name, decoded before the first
  // function's text was ever asked for. Error source lines come from the
  // newest source under a name, so only the texts are compared.
  auto texts = [](const std::string& observed) {
    return observed.substr(0, observed.find("\n==\n"));
  };
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  for (Case& c : cases) c.name = "shared.js";
  std::vector<std::string> expected;
  std::vector<std::unique_ptr<v8::ScriptCompiler::CachedData>> caches;
  for (const Case& c : cases) {
    expected.push_back(texts(Observe(Compile(c))));
    caches.push_back(CacheOf(c));
    ASSERT_NE(caches.back(), nullptr) << c.what;
  }
  std::vector<v8::Local<v8::Function>> decoded;
  for (size_t i = 0; i < cases.size(); ++i) {
    bool rejected = true;
    decoded.push_back(Compile(cases[i], std::move(caches[i]), &rejected));
    EXPECT_FALSE(rejected) << cases[i].what;
  }
  Collect();
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(texts(Observe(decoded[i])), expected[i]) << cases[i].what;
  }
}

}  // namespace
