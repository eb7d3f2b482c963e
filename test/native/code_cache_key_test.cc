// The key that ties a function's code cache to its source: the same text
// is accepted whether it is stored as Latin-1 or as UTF-16, and a change of
// one character anywhere (inside a hashed block, in the tail, or only in
// the high byte of a UTF-16 unit) gets the cache rejected.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core_test_fixture.h"
#include "v8.h"

namespace {

// Keeps its UTF-16 text two-byte inside the engine.
class TwoByteResource : public v8::String::ExternalStringResource {
 public:
  explicit TwoByteResource(std::u16string text) : text_(std::move(text)) {}
  const uint16_t* data() const override {
    return reinterpret_cast<const uint16_t*>(text_.data());
  }
  size_t length() const override { return text_.size(); }

 private:
  std::u16string text_;
};

class CodeCacheKeyTest : public vorn_test::EngineContextTest {
 protected:
  v8::Local<v8::String> Text(const std::u16string& text, bool two_byte) {
    if (two_byte) {
      return v8::String::NewExternalTwoByte(isolate_,
                                            new TwoByteResource(text))
          .ToLocalChecked();
    }
    std::string latin1(text.begin(), text.end());
    return v8::String::NewFromOneByte(
               isolate_, reinterpret_cast<const uint8_t*>(latin1.data()),
               v8::NewStringType::kNormal, static_cast<int>(latin1.size()))
        .ToLocalChecked();
  }

  // Compiles `body` with parameter `a`, consuming `cache` when given.
  v8::Local<v8::Function> Compile(v8::Local<v8::String> body,
                                  v8::ScriptCompiler::CachedData* cache,
                                  bool* rejected) {
    v8::Local<v8::String> param = v8::String::NewFromUtf8Literal(isolate_, "a");
    v8::ScriptOrigin origin(isolate_,
                            v8::String::NewFromUtf8Literal(isolate_, "key.js"));
    v8::ScriptCompiler::Source source(body, origin, cache);
    v8::Local<v8::Function> fn;
    EXPECT_TRUE(v8::ScriptCompiler::CompileFunction(
                    context(), &source, 1, &param, 0, nullptr,
                    cache != nullptr ? v8::ScriptCompiler::kConsumeCodeCache
                                     : v8::ScriptCompiler::kEagerCompile)
                    .ToLocal(&fn));
    if (rejected != nullptr) *rejected = source.GetCachedData()->rejected;
    return fn;
  }

};

TEST_F(CodeCacheKeyTest, KeyFollowsTheTextNotItsStorage) {
  // Whole blocks of eight characters and a tail of three; the comment
  // holds the characters that the cases change.
  const std::u16string plain =
      u"return a + 1; // abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUV";
  ASSERT_EQ(plain.size() % 8, 3u);
  std::u16string wide = plain;
  wide[20] = u'\u2500';
  auto with = [](std::u16string text, size_t at, char16_t c) {
    text[at] = c;
    return text;
  };
  const struct {
    const char* what;
    std::u16string made_from;
    bool made_two_byte;
    std::u16string given;
    bool given_two_byte;
    bool rejected;
  } cases[] = {
      {"Latin-1 then UTF-16", plain, false, plain, true, false},
      {"UTF-16 then Latin-1", plain, true, plain, false, false},
      {"UTF-16 beyond Latin-1", wide, true, wide, true, false},
      {"changed inside a block", plain, false, with(plain, 20, u'#'), false,
       true},
      {"changed in the tail", plain, false,
       with(plain, plain.size() - 2, u'#'), true, true},
      // U+2600 differs from U+2500 only in the high byte.
      {"changed high byte", wide, true, with(wide, 20, u'\u2600'), true, true},
      {"wide against Latin-1", wide, true, with(wide, 20, u'\0'), true, true},
  };
  for (const auto& c : cases) {
    v8::HandleScope scope(isolate_);
    std::unique_ptr<v8::ScriptCompiler::CachedData> cache(
        v8::ScriptCompiler::CreateCodeCacheForFunction(
            Compile(Text(c.made_from, c.made_two_byte), nullptr, nullptr)));
    ASSERT_NE(cache, nullptr) << c.what;
    bool rejected = !c.rejected;
    v8::Local<v8::Function> fn =
        Compile(Text(c.given, c.given_two_byte), cache.release(), &rejected);
    EXPECT_EQ(rejected, c.rejected) << c.what;
    v8::Local<v8::Value> arg = v8::Integer::New(isolate_, 4);
    EXPECT_EQ(fn->Call(context(), context()->Global(), 1, &arg)
                  .ToLocalChecked()
                  ->Int32Value(context())
                  .FromJust(),
              5)
        << c.what;
  }
}

}  // namespace
