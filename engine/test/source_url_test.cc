// `//# sourceURL=` and `//# sourceMappingURL=` comments: where the search
// for them can and cannot match, in one-byte and two-byte sources, and the
// names scripts and functions then carry in stack traces and source lines.
#include <string>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;

class SourceUrlTest : public EngineTest {
 protected:
  v8::ScriptOrigin Origin(const char* name) {
    return v8::ScriptOrigin(isolate(), V8Str(name));
  }

  std::string StackOf(v8::TryCatch& try_catch) {
    return Str(try_catch.Exception()
                   .As<v8::Object>()
                   ->Get(context(), V8Str("stack"))
                   .ToLocalChecked());
  }
};

TEST_F(SourceUrlTest, FindsCommentsOnlyWhereTheyAre) {
  struct Case {
    const char* source;
    const char* url;  // null: none
    const char* map;
  } cases[] = {
      {"1\n//# sourceURL=a.js", "a.js", nullptr},
      {"1\n//@ sourceURL=b.js\n", "b.js", nullptr},
      {"//# sourceMappingURL=m.map\n1", nullptr, "m.map"},
      // The key alone at the very start is no comment.
      {"sourceURL=x.js", nullptr, nullptr},
      // Near misses around the capital letter the search starts from.
      {"1\n//# sourceUURL=x.js\n//# sourceURl=y.js\n//# URL=z.js", nullptr,
       nullptr},
      {"1\n//# sourceURLsourceURL=x.js", nullptr, nullptr},
      {"1\n//#  sourceURL=x.js\n//# xsourceURL=y.js", nullptr, nullptr},
      // Key at the very end of the text, with nothing after it.
      {"1\n//# sourceURL=", "", nullptr},
      // Both kinds; the last of each wins; the value ends at a blank.
      {"//# sourceURL=one.js\n//# sourceMappingURL=one.map\n"
       "//# sourceURL=two.js extra\n//# sourceMappingURL=two.map\t\n",
       "two.js", "two.map"},
      // A mapping key does not count as a source URL and the other way round.
      {"1\n//# sourceMappingURL=only.map", nullptr, "only.map"},
  };
  for (const Case& c : cases) {
    for (const char* tail : {"", "\n// \xce\xbb"}) {  // one-byte, two-byte
      std::string text = std::string(c.source) + tail;
      v8::ScriptCompiler::Source src(V8Str(text.c_str()), Origin("case.js"));
      v8::Local<v8::UnboundScript> unbound;
      ASSERT_TRUE(v8::ScriptCompiler::CompileUnboundScript(isolate(), &src)
                      .ToLocal(&unbound))
          << text;
      v8::Local<v8::Value> url = unbound->GetSourceURL();
      v8::Local<v8::Value> map = unbound->GetSourceMappingURL();
      if (c.url == nullptr) {
        EXPECT_TRUE(url->IsUndefined()) << text;
      } else {
        EXPECT_EQ(c.url, Str(url)) << text;
      }
      if (c.map == nullptr) {
        EXPECT_TRUE(map->IsUndefined()) << text;
      } else {
        EXPECT_EQ(c.map, Str(map)) << text;
      }
    }
  }
}

// Module wrappers come through CompileFunction: a sourceURL names their
// frames, and their lines are found under both names.
TEST_F(SourceUrlTest, NamesCompiledFunctions) {
  auto* iso = reinterpret_cast<v8::internal::IsolateImpl*>(isolate());
  struct Case {
    const char* body;
    const char* stack_name;
  } cases[] = {
      {"throw new Error('f')", "file.js"},
      {"throw new Error('f')\n//# sourceURL=named-fn.js", "named-fn.js"},
      {"throw new Error('f')\n// \xce\xbb\n//# sourceURL=wide-fn.js",
       "wide-fn.js"},
  };
  for (const Case& c : cases) {
    v8::ScriptCompiler::Source src(V8Str(c.body), Origin("file.js"));
    v8::Local<v8::String> params[] = {V8Str("exports")};
    v8::Local<v8::Function> fn;
    ASSERT_TRUE(v8::ScriptCompiler::CompileFunction(context(), &src, 1,
                                                    params, 0, nullptr)
                    .ToLocal(&fn));
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(fn->Call(context(), context()->Global(), 0, nullptr).IsEmpty());
    std::string stack = StackOf(try_catch);
    EXPECT_NE(std::string::npos,
              stack.find(std::string(c.stack_name) + ":1:7"))
        << stack;
    for (const char* name : {"file.js", c.stack_name}) {
      std::u16string line;
      EXPECT_TRUE(v8::internal::GetScriptSourceLine(iso, name, 1, &line));
      EXPECT_TRUE(line == u"throw new Error('f')") << name;
    }
  }
}

// Resource names are kept as UTF-8, whether or not the non-ASCII
// characters fall in the first eight: the recorded source lines are found
// under that name.
TEST_F(SourceUrlTest, ResourceNamesKeepNonAsciiCharacters) {
  auto* iso = reinterpret_cast<v8::internal::IsolateImpl*>(isolate());
  const char* names[] = {"\xc3\xa9/m.js", "abcdefgh/\xc3\xa9.js",
                         "abcdefghijklmnop/q\xc3\xa9", "plain/ascii/name.js"};
  for (const char* name : names) {
    v8::ScriptCompiler::Source src(V8Str("'line one'"), Origin(name));
    v8::Local<v8::Script> script;
    ASSERT_TRUE(v8::ScriptCompiler::Compile(context(), &src).ToLocal(&script));
    EXPECT_EQ(name, Str(script->GetResourceName()));
    std::u16string line;
    EXPECT_TRUE(v8::internal::GetScriptSourceLine(iso, name, 1, &line))
        << name;
    EXPECT_TRUE(line == u"'line one'") << name;
  }
}

}  // namespace
