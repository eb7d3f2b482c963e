// Compiling and running scripts: origins, errors, binding to contexts,
// CompileFunction, code caches and recorded source lines.
#include <string>
#include <vector>

#include "engine_test.h"

// The layer's record of script sources, used for the source lines of
// error messages; tests reach it through these declarations.
namespace {

using engine_test::EngineTest;

class ScriptTest : public EngineTest {
 protected:
  v8::Local<v8::Script> CompileOrFail(const char* source,
                                      const v8::ScriptOrigin& origin) {
    v8::ScriptCompiler::Source src(V8Str(source), origin);
    v8::Local<v8::Script> script;
    EXPECT_TRUE(v8::ScriptCompiler::Compile(context(), &src).ToLocal(&script));
    return script;
  }

  v8::ScriptOrigin Origin(const char* name, int line = 0, int column = 0) {
    return v8::ScriptOrigin(isolate(), V8Str(name), line, column);
  }

  // Runs `source` expecting a throw; returns the caught exception.
  v8::Local<v8::Value> RunExpectingThrow(const char* source,
                                         v8::TryCatch* try_catch) {
    v8::Local<v8::Value> result;
    EXPECT_FALSE(TryRun(source).ToLocal(&result)) << source;
    EXPECT_TRUE(try_catch->HasCaught());
    return try_catch->Exception();
  }
};

TEST_F(ScriptTest, CompletionValues) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"1 + 2", "3"},
      {"'a' + 'b'", "ab"},
      {"var x = 5; x * 2", "10"},
      {"if (true) { 'then' } else { 'else' }", "then"},
      {"[1, 2, 3].map(n => n * n).join()", "1,4,9"},
      {"", "undefined"},
      {"var unused = 1;", "undefined"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Str(Run(c.source))) << c.source;
  }
}

TEST_F(ScriptTest, CompileOptionsKeepTheMeaning) {
  const char* code =
      "function outer(n) { function inner(m) { return m * 2; }"
      "  return inner(n) + 1; } outer(20)";
  for (auto option : {v8::ScriptCompiler::kNoCompileOptions,
                      v8::ScriptCompiler::kEagerCompile}) {
    v8::ScriptCompiler::Source src(V8Str(code), Origin("options.js"));
    v8::Local<v8::Script> script;
    ASSERT_TRUE(v8::ScriptCompiler::Compile(context(), &src, option)
                    .ToLocal(&script));
    EXPECT_EQ("41", Str(script->Run(context()).ToLocalChecked()));
  }
}

TEST_F(ScriptTest, GlobalsPersistAcrossScriptsOfOneContext) {
  Run("var counter = 1; let lexical = 10; function bump() { return ++counter; }");
  Collect();
  EXPECT_EQ("2", Str(Run("bump()")));
  EXPECT_EQ("11", Str(Run("lexical + 1")));
}

TEST_F(ScriptTest, ScriptRunsEachTimeItIsRun) {
  Run("var runs = 0;");
  v8::Local<v8::Script> script = CompileOrFail("++runs", Origin("again.js"));
  for (int i = 1; i <= 3; ++i) {
    Collect();
    EXPECT_EQ(std::to_string(i),
              Str(script->Run(context()).ToLocalChecked()));
  }
}

TEST_F(ScriptTest, SyntaxErrorsAreCaughtAndCompileReturnsEmpty) {
  const char* sources[] = {"var = 1", "function (", "let a; let a;", "}"};
  for (const char* source : sources) {
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Script> script;
    EXPECT_FALSE(
        v8::Script::Compile(context(), V8Str(source)).ToLocal(&script))
        << source;
    ASSERT_TRUE(try_catch.HasCaught()) << source;
    v8::Local<v8::Value> e = try_catch.Exception();
    ASSERT_TRUE(e->IsObject());
    v8::Local<v8::Value> name =
        e.As<v8::Object>()->Get(context(), V8Str("name")).ToLocalChecked();
    EXPECT_EQ("SyntaxError", Str(name)) << source;
  }
  // Nothing is left pending: the next script runs normally.
  EXPECT_EQ("ok", Str(Run("'ok'")));
}

TEST_F(ScriptTest, RuntimeErrorsReachTheTryCatch) {
  v8::TryCatch try_catch(isolate());
  v8::Local<v8::Value> e = RunExpectingThrow("null.x", &try_catch);
  EXPECT_NE(std::string::npos, Str(e).find("TypeError")) << Str(e);
  try_catch.Reset();
  e = RunExpectingThrow("throw 42", &try_catch);
  EXPECT_EQ("42", Str(e));
}

TEST_F(ScriptTest, OriginSetsFileLineAndColumnOfErrors) {
  struct Case {
    int line_offset;
    int column_offset;
    const char* source;
    int line;    // expected lineNumber of the error
    int column;  // expected columnNumber (1-based, as in stacks)
  } cases[] = {
      {0, 0, "throw new Error('x')", 1, 7},
      {0, 0, "\n\n  throw new Error('x')", 3, 9},
      {10, 0, "throw new Error('x')", 11, 7},
      {10, 0, "\nthrow new Error('x')", 12, 7},
      {4, 20, "throw new Error('x')", 5, 27},
      // The column offset only moves the first line.
      {4, 20, "\nthrow new Error('x')", 6, 7},
  };
  for (const Case& c : cases) {
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Script> script =
        CompileOrFail(c.source, Origin("origin.js", c.line_offset,
                                       c.column_offset));
    ASSERT_FALSE(script.IsEmpty());
    EXPECT_TRUE(script->Run(context()).IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    v8::Local<v8::Object> e = try_catch.Exception().As<v8::Object>();
    std::string where = Str(e->Get(context(), V8Str("stack")).ToLocalChecked());
    std::string expected = "origin.js:" + std::to_string(c.line) + ":" +
                           std::to_string(c.column);
    EXPECT_NE(std::string::npos, where.find(expected))
        << c.source << " offsets " << c.line_offset << "," << c.column_offset
        << "\nstack: " << where;
  }
}

TEST_F(ScriptTest, SyntaxErrorPositionsCountTheOffsets) {
  v8::TryCatch try_catch(isolate());
  v8::ScriptCompiler::Source src(V8Str("\n\nvar = 1"), Origin("bad.js", 7));
  EXPECT_TRUE(v8::ScriptCompiler::Compile(context(), &src).IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  v8::Local<v8::Object> e = try_catch.Exception().As<v8::Object>();
  EXPECT_EQ("bad.js",
            Str(e->Get(context(), V8Str("fileName")).ToLocalChecked()));
  EXPECT_EQ("10",
            Str(e->Get(context(), V8Str("lineNumber")).ToLocalChecked()));
}

TEST_F(ScriptTest, UnboundScriptMetadata) {
  v8::ScriptCompiler::Source src(
      V8Str("var a = 1;\nvar b = 2;\r\nvar c = 3;\n"
            "//# sourceURL=named.js\n"
            "//# sourceMappingURL=named.js.map\n"),
      Origin("meta.js", 5));
  v8::Local<v8::UnboundScript> unbound;
  ASSERT_TRUE(v8::ScriptCompiler::CompileUnboundScript(isolate(), &src)
                  .ToLocal(&unbound));
  Collect();
  EXPECT_EQ("meta.js", Str(unbound->GetScriptName()));
  EXPECT_EQ("named.js", Str(unbound->GetSourceURL()));
  EXPECT_EQ("named.js.map", Str(unbound->GetSourceMappingURL()));
  EXPECT_GT(unbound->GetId(), v8::UnboundScript::kNoScriptId);

  struct LineCase {
    int pos;
    int line;
  } lines[] = {{0, 5}, {9, 5}, {11, 6}, {22, 7}, {23, 7}, {1000, 10}};
  for (const LineCase& c : lines) {
    EXPECT_EQ(c.line, unbound->GetLineNumber(c.pos)) << "pos " << c.pos;
  }

  v8::ScriptCompiler::Source plain(V8Str("1"), Origin("plain.js"));
  v8::Local<v8::UnboundScript> other =
      v8::ScriptCompiler::CompileUnboundScript(isolate(), &plain)
          .ToLocalChecked();
  EXPECT_NE(unbound->GetId(), other->GetId());
  EXPECT_TRUE(other->GetSourceURL()->IsUndefined());
  EXPECT_TRUE(other->GetSourceMappingURL()->IsUndefined());
}

TEST_F(ScriptTest, SourceUrlNamesTheScriptInStacks) {
  auto* iso = reinterpret_cast<v8::internal::IsolateImpl*>(isolate());
  const char* sources[] = {
      "throw new Error('x')\n//# sourceURL=virtual.js",
      "throw new Error('x')\n//@ sourceURL=virtual.js\n",
      // The last comment wins; a key outside a comment does not count.
      "throw new Error('x')\n//# sourceURL=first.js\n//# sourceURL=virtual.js\n"
      "'sourceURL=string.js'",
      // A two-byte source.
      "throw new Error('x')\n// \xce\xbb\n//# sourceURL=virtual.js",
  };
  for (const char* source : sources) {
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Script> script = CompileOrFail(source, Origin("real.js"));
    EXPECT_EQ("real.js", Str(script->GetResourceName()));
    EXPECT_TRUE(script->Run(context()).IsEmpty());
    std::string stack = Str(try_catch.Exception()
                                .As<v8::Object>()
                                ->Get(context(), V8Str("stack"))
                                .ToLocalChecked());
    EXPECT_NE(std::string::npos, stack.find("virtual.js:1:7")) << stack;
    for (const char* name : {"real.js", "virtual.js"}) {
      std::u16string line;
      EXPECT_TRUE(v8::internal::GetScriptSourceLine(iso, name, 1, &line));
      EXPECT_TRUE(line == u"throw new Error('x')") << name;
    }
  }
}

TEST_F(ScriptTest, SourceMapUrlFromOriginWinsOverComment) {
  v8::ScriptOrigin origin(isolate(), V8Str("m.js"), 0, 0, false, -1,
                          V8Str("from-origin.map"));
  v8::ScriptCompiler::Source src(V8Str("//# sourceMappingURL=comment.map\n"),
                                 origin);
  v8::Local<v8::UnboundScript> unbound =
      v8::ScriptCompiler::CompileUnboundScript(isolate(), &src)
          .ToLocalChecked();
  EXPECT_EQ("from-origin.map", Str(unbound->GetSourceMappingURL()));
}

TEST_F(ScriptTest, UnboundScriptBindsToEachContextSeparately) {
  v8::ScriptCompiler::Source src(
      V8Str("var hits = (typeof hits === 'number' ? hits : 0) + 1; hits"),
      Origin("shared.js"));
  v8::Local<v8::UnboundScript> unbound =
      v8::ScriptCompiler::CompileUnboundScript(isolate(), &src)
          .ToLocalChecked();
  v8::Local<v8::Context> other = v8::Context::New(isolate());

  v8::Local<v8::Script> here = unbound->BindToCurrentContext();
  v8::Local<v8::Script> there;
  {
    v8::Context::Scope scope(other);
    there = unbound->BindToCurrentContext();
  }
  Collect();
  EXPECT_EQ("1", Str(here->Run(context()).ToLocalChecked()));
  EXPECT_EQ("2", Str(here->Run(context()).ToLocalChecked()));
  EXPECT_EQ("1", Str(there->Run(other).ToLocalChecked()));
  // A script runs in the context it was bound to.
  EXPECT_EQ("3", Str(here->Run(other).ToLocalChecked()));
  EXPECT_EQ("3", Str(Run("hits")));
  {
    v8::Context::Scope scope(other);
    v8::Local<v8::Value> there_hits =
        other->Global()->Get(other, V8Str("hits")).ToLocalChecked();
    EXPECT_EQ("1", Str(there_hits));
  }

  EXPECT_EQ(unbound->GetId(), here->GetUnboundScript()->GetId());
  EXPECT_EQ("shared.js", Str(there->GetResourceName()));
}

// An unbound script compiled while another context is entered belongs to
// no context: it does not keep that one alive.
TEST_F(ScriptTest, UnboundScriptDoesNotKeepItsCompileContext) {
  v8::Global<v8::Context> weak;
  v8::Global<v8::UnboundScript> unbound;
  {
    v8::HandleScope scope(isolate());
    v8::Local<v8::Context> other = v8::Context::New(isolate());
    v8::Context::Scope context_scope(other);
    v8::ScriptCompiler::Source src(V8Str("1 + 1"), Origin("other.js"));
    unbound.Reset(isolate(), v8::ScriptCompiler::CompileUnboundScript(
                                 isolate(), &src)
                                 .ToLocalChecked());
    weak.Reset(isolate(), other);
    weak.SetWeak();
  }
  Collect();
  Collect();
  EXPECT_TRUE(weak.IsEmpty());
  v8::Local<v8::Script> script =
      unbound.Get(isolate())->BindToCurrentContext();
  EXPECT_EQ("2", Str(script->Run(context()).ToLocalChecked()));
}

TEST_F(ScriptTest, CompileFunctionWithParametersAndExtensions) {
  Run("var fromGlobal = 'g'; var shadowed = 'global';");
  v8::Local<v8::Object> ext1 = v8::Object::New(isolate());
  v8::Local<v8::Object> ext2 = v8::Object::New(isolate());
  ASSERT_TRUE(ext1->Set(context(), V8Str("shadowed"), V8Str("ext1")).FromJust());
  ASSERT_TRUE(ext1->Set(context(), V8Str("only1"), V8Str("one")).FromJust());
  ASSERT_TRUE(ext2->Set(context(), V8Str("shadowed"), V8Str("ext2")).FromJust());
  ASSERT_TRUE(ext2->Set(context(), V8Str("only2"), V8Str("two")).FromJust());

  struct Case {
    const char* body;
    size_t extension_count;
    const char* expected;
  } cases[] = {
      {"return a + b + c;", 0, "123"},
      {"return fromGlobal + a;", 0, "g1"},
      {"return shadowed;", 0, "global"},
      {"return shadowed + only1;", 1, "ext1one"},
      // The later extension is the inner scope.
      {"return shadowed + only1 + only2;", 2, "ext2onetwo"},
      {"return arguments.length;", 0, "3"},
  };
  v8::Local<v8::String> params[] = {V8Str("a"), V8Str("b"), V8Str("c")};
  v8::Local<v8::Object> extensions[] = {ext1, ext2};
  for (const Case& c : cases) {
    v8::ScriptCompiler::Source src(V8Str(c.body), Origin("fn.js"));
    v8::Local<v8::Function> fn;
    ASSERT_TRUE(v8::ScriptCompiler::CompileFunction(
                    context(), &src, 3, params, c.extension_count, extensions)
                    .ToLocal(&fn))
        << c.body;
    Collect();
    v8::Local<v8::Value> args[] = {V8Str("1"), V8Str("2"), V8Str("3")};
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Value> result;
    ASSERT_TRUE(fn->Call(context(), v8::Undefined(isolate()), 3, args)
                    .ToLocal(&result))
        << c.body << ": " << Str(try_catch.Exception());
    EXPECT_EQ(c.expected, Str(result)) << c.body;
  }
}

TEST_F(ScriptTest, CompileFunctionErrorsAndOrigin) {
  {
    v8::TryCatch try_catch(isolate());
    v8::ScriptCompiler::Source src(V8Str("return (;"), Origin("broken.js"));
    EXPECT_TRUE(v8::ScriptCompiler::CompileFunction(context(), &src).IsEmpty());
    EXPECT_TRUE(try_catch.HasCaught());
  }
  v8::TryCatch try_catch(isolate());
  v8::ScriptCompiler::Source src(V8Str("\nthrow new Error('inside')"),
                                 Origin("wrapped.js", 20));
  v8::Local<v8::ScriptOrModule> script_or_module;
  v8::Local<v8::Function> fn;
  ASSERT_TRUE(v8::ScriptCompiler::CompileFunctionInContext(
                  context(), &src, 0, nullptr, 0, nullptr,
                  v8::ScriptCompiler::kNoCompileOptions,
                  v8::ScriptCompiler::kNoCacheNoReason, &script_or_module)
                  .ToLocal(&fn));
  ASSERT_FALSE(script_or_module.IsEmpty());
  EXPECT_EQ("wrapped.js", Str(script_or_module->GetResourceName()));
  EXPECT_TRUE(fn->Call(context(), v8::Undefined(isolate()), 0, nullptr)
                  .IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  std::string stack = Str(try_catch.Exception()
                              .As<v8::Object>()
                              ->Get(context(), V8Str("stack"))
                              .ToLocalChecked());
  EXPECT_NE(std::string::npos, stack.find("wrapped.js:22:7")) << stack;
}

TEST_F(ScriptTest, CodeCacheRoundTripAndRejection) {
  const char* code = "function sq(n) { return n * n; } sq(7)";
  v8::Local<v8::UnboundScript> unbound;
  {
    v8::ScriptCompiler::Source src(V8Str(code), Origin("cached.js"));
    unbound = v8::ScriptCompiler::CompileUnboundScript(isolate(), &src)
                  .ToLocalChecked();
  }
  std::unique_ptr<v8::ScriptCompiler::CachedData> cache(
      v8::ScriptCompiler::CreateCodeCache(unbound));
  ASSERT_NE(nullptr, cache);
  ASSERT_GT(cache->length, 0);
  std::vector<uint8_t> bytes(cache->data, cache->data + cache->length);

  struct Case {
    const char* what;
    const char* source;
    const char* name;
    bool corrupt;
    bool rejected;
  } cases[] = {
      {"same source", code, "cached.js", false, false},
      {"other source", "function sq(n) { return n + n; } sq(7)", "cached.js",
       false, true},
      {"other name", code, "elsewhere.js", false, true},
      {"corrupt bytes", code, "cached.js", true, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = bytes;
    if (c.corrupt) {
      for (size_t i = 16; i < data.size(); ++i) data[i] ^= 0x5a;
    }
    auto* cached = new v8::ScriptCompiler::CachedData(
        data.data(), static_cast<int>(data.size()));
    v8::ScriptCompiler::Source src(V8Str(c.source), Origin(c.name), cached);
    v8::Local<v8::Script> script;
    ASSERT_TRUE(v8::ScriptCompiler::Compile(
                    context(), &src, v8::ScriptCompiler::kConsumeCodeCache)
                    .ToLocal(&script))
        << c.what;
    EXPECT_EQ(c.rejected, src.GetCachedData()->rejected) << c.what;
    Collect();
    v8::Local<v8::Value> result = script->Run(context()).ToLocalChecked();
    EXPECT_EQ(c.source == code ? "49" : "14", Str(result)) << c.what;
  }
  // Garbage of any length is refused, never trusted.
  const uint8_t junk[] = {1, 2, 3};
  v8::ScriptCompiler::Source src(
      V8Str("'fine'"), Origin("junk.js"),
      new v8::ScriptCompiler::CachedData(junk, sizeof(junk)));
  v8::Local<v8::Script> script;
  ASSERT_TRUE(v8::ScriptCompiler::Compile(context(), &src,
                                          v8::ScriptCompiler::kConsumeCodeCache)
                  .ToLocal(&script));
  EXPECT_TRUE(src.GetCachedData()->rejected);
  EXPECT_NE(0u, v8::ScriptCompiler::CachedDataVersionTag());
}

TEST_F(ScriptTest, SourceLinesAreKeptPerResourceName) {
  auto* iso = reinterpret_cast<v8::internal::IsolateImpl*>(isolate());
  Run("var first = 1;\n  var second = 2;\r\nvar third;", "lines.js");
  v8::ScriptCompiler::Source src(V8Str("a\nb"), Origin("offset.js", 10));
  ASSERT_FALSE(v8::ScriptCompiler::Compile(context(), &src).IsEmpty());
  Collect();

  struct Case {
    const char* name;
    int line;
    bool found;
    std::u16string text;
  } cases[] = {
      {"lines.js", 1, true, u"var first = 1;"},
      {"lines.js", 2, true, u"  var second = 2;"},
      {"lines.js", 3, true, u"var third;"},
      {"lines.js", 4, false, u""},
      {"lines.js", 0, false, u""},
      {"offset.js", 11, true, u"a"},
      {"offset.js", 12, true, u"b"},
      {"offset.js", 10, false, u""},
      {"unknown.js", 1, false, u""},
  };
  for (const Case& c : cases) {
    std::u16string line;
    EXPECT_EQ(c.found,
              v8::internal::GetScriptSourceLine(iso, c.name, c.line, &line))
        << c.name << ":" << c.line;
    if (c.found) {
      EXPECT_TRUE(line == c.text) << c.name << ":" << c.line;
    }
  }

  // A later script of the same name replaces the earlier one.
  Run("var replaced;", "lines.js");
  std::u16string line;
  ASSERT_TRUE(v8::internal::GetScriptSourceLine(iso, "lines.js", 1, &line));
  EXPECT_TRUE(line == u"var replaced;");
  EXPECT_FALSE(v8::internal::GetScriptSourceLine(iso, "lines.js", 2, &line));

  const char16_t copied[] = u"x\ny";
  v8::internal::RecordScriptSource(iso, "copied.js", copied, 3);
  ASSERT_TRUE(v8::internal::GetScriptSourceLine(iso, "copied.js", 2, &line));
  EXPECT_TRUE(line == u"y");
}

TEST_F(ScriptTest, HostDefinedOptionsReachTheScriptOrModule) {
  v8::Local<v8::PrimitiveArray> options = v8::PrimitiveArray::New(isolate(), 1);
  options->Set(isolate(), 0, V8Str("marker"));
  v8::ScriptOrigin origin(isolate(), V8Str("host.js"), 0, 0, false, -1,
                          v8::Local<v8::Value>(), false, false, false, options);
  v8::Local<v8::String> params[] = {V8Str("x")};
  v8::ScriptCompiler::Source src(V8Str("return x"), origin);
  v8::Local<v8::ScriptOrModule> script_or_module;
  ASSERT_FALSE(v8::ScriptCompiler::CompileFunctionInContext(
                   context(), &src, 1, params, 0, nullptr,
                   v8::ScriptCompiler::kNoCompileOptions,
                   v8::ScriptCompiler::kNoCacheNoReason, &script_or_module)
                   .IsEmpty());
  Collect();
  v8::Local<v8::PrimitiveArray> got = script_or_module->GetHostDefinedOptions();
  ASSERT_EQ(1, got->Length());
  EXPECT_EQ("marker", Str(got->Get(isolate(), 0)));
  EXPECT_EQ("host.js", Str(script_or_module->GetResourceName()));
}


// Each function keeps its own parameter list even though calls with the
// same names share one: its code cache is keyed by and wraps that list.
TEST_F(ScriptTest, FunctionsKeepTheirParameterListsAcrossCalls) {
  struct Case {
    std::vector<const char*> params;
    const char* body;
    const char* expected;
  } cases[] = {
      {{"a", "b"}, "return a + b;", "12"},
      // The same names again, as other strings.
      {{"a", "b"}, "return b + a;", "21"},
      {{"x"}, "return x + arguments.length;", "13"},
      {{}, "return arguments.length;", "3"},
      {{"b", "a"}, "return a + b;", "21"},
      {{"a", "b", "c"}, "return c + b + a;", "321"},
  };
  v8::Local<v8::Value> args[] = {V8Str("1"), V8Str("2"), V8Str("3")};
  std::vector<v8::Local<v8::Function>> functions;
  for (const Case& c : cases) {
    std::vector<v8::Local<v8::String>> params;
    for (const char* p : c.params) params.push_back(V8Str(p));
    v8::ScriptCompiler::Source src(V8Str(c.body), Origin("params.js"));
    v8::Local<v8::Function> fn;
    ASSERT_TRUE(v8::ScriptCompiler::CompileFunction(
                    context(), &src, params.size(), params.data())
                    .ToLocal(&fn))
        << c.body;
    isolate()->RequestGarbageCollectionForTesting(
        v8::Isolate::kMinorGarbageCollection);
    functions.push_back(fn);
  }
  Collect();
  for (size_t i = 0; i < functions.size(); ++i) {
    const Case& c = cases[i];
    v8::Local<v8::Value> result;
    ASSERT_TRUE(functions[i]
                    ->Call(context(), v8::Undefined(isolate()), 3, args)
                    .ToLocal(&result))
        << c.body;
    EXPECT_EQ(c.expected, Str(result)) << c.body;

    std::unique_ptr<v8::ScriptCompiler::CachedData> cache(
        v8::ScriptCompiler::CreateCodeCacheForFunction(functions[i]));
    ASSERT_NE(nullptr, cache) << c.body;
    std::vector<v8::Local<v8::String>> params;
    for (const char* p : c.params) params.push_back(V8Str(p));
    v8::ScriptCompiler::Source src(
        V8Str(c.body), Origin("params.js"),
        new v8::ScriptCompiler::CachedData(cache->data, cache->length));
    v8::Local<v8::Function> decoded;
    ASSERT_TRUE(v8::ScriptCompiler::CompileFunction(
                    context(), &src, params.size(), params.data(), 0, nullptr,
                    v8::ScriptCompiler::kConsumeCodeCache)
                    .ToLocal(&decoded))
        << c.body;
    EXPECT_FALSE(src.GetCachedData()->rejected) << c.body;
    ASSERT_TRUE(decoded->Call(context(), v8::Undefined(isolate()), 3, args)
                    .ToLocal(&result))
        << c.body;
    EXPECT_EQ(c.expected, Str(result)) << c.body;
  }
}

// Minor collections do not walk the recorded sources; a young source whose
// script is gone must still be kept (and moved) by them.
TEST_F(ScriptTest, RecordedSourcesOutliveMinorCollections) {
  auto* iso = reinterpret_cast<v8::internal::IsolateImpl*>(isolate());
  struct Case {
    const char* name;
    bool function;
  } cases[] = {
      {"young-script.js", false},
      {"young-function.js", true},
  };
  for (const Case& c : cases) {
    {
      v8::HandleScope scope(isolate());
      std::string source = std::string("var first = 1;\nvar second = '") +
                           c.name + "';";
      v8::ScriptCompiler::Source src(V8Str(source.c_str()), Origin(c.name));
      if (c.function) {
        ASSERT_FALSE(
            v8::ScriptCompiler::CompileFunction(context(), &src).IsEmpty());
      } else {
        ASSERT_FALSE(v8::ScriptCompiler::Compile(context(), &src).IsEmpty());
      }
    }
    for (int round = 0; round < 2; ++round) {
      isolate()->RequestGarbageCollectionForTesting(
          v8::Isolate::kMinorGarbageCollection);
      // Fill the nursery again, over where the source was.
      v8::HandleScope scope(isolate());
      for (int i = 0; i < 2000; ++i) {
        V8Str("filler filler filler filler filler filler");
      }
    }
    Collect();
    std::u16string line;
    ASSERT_TRUE(v8::internal::GetScriptSourceLine(iso, c.name, 2, &line))
        << c.name;
    std::string expected = std::string("var second = '") + c.name + "';";
    EXPECT_TRUE(line == std::u16string(expected.begin(), expected.end()))
        << c.name;
  }
}

// Past their byte budget the oldest sources go first; a name recorded again
// counts as new, and its older record leaves nothing behind.
TEST_F(ScriptTest, OldestSourcesAreDroppedPastTheBudget) {
  auto* iso = reinterpret_cast<v8::internal::IsolateImpl*>(isolate());
  // 40 MB each: two of them pass the 64 MB budget.
  const std::u16string big(20u << 20, u'x');
  const char16_t small[] = u"small";
  struct Step {
    const char* name;
    bool big;
  } steps[] = {
      {"again.js", false}, {"again.js", false}, {"first.js", true},
      {"second.js", true},
  };
  for (const Step& s : steps) {
    v8::internal::RecordScriptSource(iso, s.name, s.big ? big.data() : small,
                                     s.big ? big.size() : 5);
  }
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {
      {"again.js", false},
      {"first.js", false},
      {"second.js", true},
  };
  for (const Case& c : cases) {
    std::u16string line;
    EXPECT_EQ(c.kept, v8::internal::GetScriptSourceLine(iso, c.name, 1, &line))
        << c.name;
  }
}

}  // namespace
