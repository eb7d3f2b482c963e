// The builtin loader: parameter lists by id family, the source table, the
// code cache (embedded, refreshed, rejected), the categories under
// concurrent first use, and the per-context scripts (primordials,
// DOMException) run on a bare context.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base_object.h"
#include "core_test_fixture.h"
#include "run_vorn.h"
#include "v8.h"
#include "vorn_binding.h"
#include "vorn_builtins.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace {

using vorn::builtins::BuiltinLoader;
using Result = vorn::builtins::BuiltinLoader::Result;

class BuiltinsTest : public vorn_test::EngineContextTest {
 protected:
  v8::Local<v8::Function> Compile(const char* id, Result* result) {
    v8::Local<v8::Function> fn;
    EXPECT_TRUE(
        BuiltinLoader::LookupAndCompile(context(), id, nullptr, result).ToLocal(&fn))
        << id;
    return fn;
  }

  std::string Str(v8::Local<v8::Value> value) {
    v8::String::Utf8Value text(isolate_, value);
    return *text ? *text : "";
  }

  // Runs `source` as the body of a function whose one parameter is `env`.
  std::string Eval(const std::string& source, v8::Local<v8::Value> env) {
    v8::TryCatch try_catch(isolate_);
    v8::Local<v8::String> param =
        v8::String::NewFromUtf8Literal(isolate_, "env");
    v8::ScriptCompiler::Source src(
        v8::String::NewFromUtf8(isolate_, source.c_str()).ToLocalChecked());
    v8::Local<v8::Function> fn;
    v8::Local<v8::Value> result;
    if (!v8::ScriptCompiler::CompileFunction(context(), &src, 1, &param)
             .ToLocal(&fn) ||
        !fn->Call(context(), v8::Undefined(isolate_), 1, &env).ToLocal(&result)) {
      return "threw: " + Str(try_catch.Exception());
    }
    return Str(result);
  }

};

TEST(BuiltinParametersTest, ByIdFamily) {
  const struct {
    const char* id;
    std::vector<std::string> params;
  } cases[] = {
      {"internal/bootstrap/loaders",
       {"process", "getLinkedBinding", "getInternalBinding", "primordials"}},
      // Longer than the loaders' id but only its prefix: bootstrap family.
      {"internal/bootstrap/loadersx",
       {"process", "require", "internalBinding", "primordials"}},
      {"internal/bootstrap/vorn",
       {"process", "require", "internalBinding", "primordials"}},
      {"internal/per_context/primordials", {"exports", "primordials"}},
      {"internal/main/run_main_module",
       {"process", "require", "internalBinding", "primordials"}},
      {"embedder_main_7", {"process", "require"}},
      {"fs",
       {"exports", "require", "module", "process", "internalBinding",
        "primordials"}},
      // Prefixes only count at the start.
      {"lib/internal/per_context/x",
       {"exports", "require", "module", "process", "internalBinding",
        "primordials"}},
  };
  for (const auto& c : cases) {
    vorn::builtins::BuiltinParameters p = vorn::builtins::GetBuiltinParameters(c.id);
    std::vector<std::string> got(p.names, p.names + p.count);
    EXPECT_EQ(got, c.params) << c.id;
  }
}

TEST_F(BuiltinsTest, CompiledFunctionsTakeTheirFamilysParameters) {
  const struct {
    const char* id;
    int length;
  } cases[] = {
      {"internal/bootstrap/loaders", 4},
      {"internal/per_context/primordials", 2},
      {"internal/per_context/domexception", 2},
      {"events", 6},
  };
  for (const auto& c : cases) {
    Result result;
    v8::Local<v8::Function> fn = Compile(c.id, &result);
    ASSERT_FALSE(fn.IsEmpty());
    EXPECT_EQ(Eval("return env.length", fn), std::to_string(c.length)) << c.id;
  }
}

TEST_F(BuiltinsTest, SourceTable) {
  std::vector<std::string> ids = BuiltinLoader::GetBuiltinIds();
  ASSERT_FALSE(ids.empty());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_TRUE(BuiltinLoader::Exists("internal/bootstrap/loaders"));
  EXPECT_FALSE(BuiltinLoader::Exists("no/such/builtin"));

  // Two-byte texts become external strings over the library's arrays; the
  // engine copies one-byte texts into Latin-1 strings.
  const struct {
    const char* id;
    bool one_byte;
  } encodings[] = {
      {"internal/bootstrap/loaders", true},
      {"internal/deps/acorn/acorn/dist/acorn", false},
      {"internal/deps/acorn/acorn-walk/dist/walk", true},
  };
  for (const auto& e : encodings) {
    v8::Local<v8::String> source =
        BuiltinLoader::LoadBuiltinSource(isolate_, e.id).ToLocalChecked();
    EXPECT_EQ(source->IsOneByte(), e.one_byte) << e.id;
    EXPECT_EQ(source->IsExternalTwoByte(), !e.one_byte) << e.id;
  }

  // An existing id keeps its source.
  static const uint8_t kOther[] = {'1'};
  EXPECT_FALSE(BuiltinLoader::Add("internal/bootstrap/loaders",
                                  vorn::UnionBytes(kOther, 1)));
  EXPECT_GT(BuiltinLoader::LoadBuiltinSource(isolate_, "internal/bootstrap/loaders")
                .ToLocalChecked()
                ->Length(),
            1);

  v8::Local<v8::String> config =
      BuiltinLoader::GetConfigString(isolate_).ToLocalChecked();
  EXPECT_EQ(Eval("const v = JSON.parse(env).variables;"
                 "return [v.vorn_module_version, v.vorn_shared,"
                 "  v.vorn_library_files.some((f) => f.startsWith('lib/internal/deps/')),"
                 "  v.vorn_library_files.includes('lib/internal/bootstrap/loaders.js')]",
                 config),
            "108,true,false,true");
}

// Every builtin of the tree compiles, and each then has a cache to hand out.
TEST_F(BuiltinsTest, CompileAllBuiltinsFillsTheCache) {
  EXPECT_TRUE(BuiltinLoader::CompileAllBuiltins(context()));
  std::vector<vorn::builtins::CodeCacheInfo> caches;
  BuiltinLoader::CopyCodeCache(&caches);
  std::set<std::string> cached;
  for (const auto& info : caches) {
    EXPECT_FALSE(info.data.empty()) << info.id;
    cached.insert(info.id);
  }
  for (const std::string& id : BuiltinLoader::GetBuiltinIds()) {
    if (id.rfind("embedder_main_", 0) == 0) continue;
    // The tick-processor scripts are ES modules, compiled only when used.
    if (id.rfind("internal/deps/v8/tools/", 0) == 0) {
      EXPECT_EQ(cached.count(id), 0u) << id;
      continue;
    }
    EXPECT_EQ(cached.count(id), 1u) << id;
  }
}

TEST_F(BuiltinsTest, ExternalizedBuiltinFromAUtf8File) {
  char path[] = "/tmp/vorn-builtins-test-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = "return `caf\u00e9 \u2500 ${process}`;";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  const char* id = "embedder_main_4242";
  EXPECT_TRUE(BuiltinLoader::AddExternalizedBuiltin(id, path));
  EXPECT_FALSE(BuiltinLoader::AddExternalizedBuiltin(id, path));
  unlink(path);

  v8::Local<v8::String> source =
      BuiltinLoader::LoadBuiltinSource(isolate_, id).ToLocalChecked();
  EXPECT_TRUE(source->IsExternalTwoByte());
  EXPECT_EQ(Str(source), text);
  Result result;
  v8::Local<v8::Function> fn = Compile(id, &result);
  ASSERT_FALSE(fn.IsEmpty());
  EXPECT_EQ(result, Result::kCompiledWithoutCache);
  // (process, require)
  EXPECT_EQ(Eval("return env('p', 'r')", fn), "caf\u00e9 \u2500 p");
}

TEST_F(BuiltinsTest, EmbeddedCacheIsDecodedAndKeptForTheNextCompile) {
  const char* id = "internal/per_context/messageport";
  Result first;
  v8::Local<v8::Function> from_embedded = Compile(id, &first);
  EXPECT_EQ(first, Result::kCompiledWithCache);
  ASSERT_NE(BuiltinLoader::GetCodeCache(id), nullptr);
  Result second;
  v8::Local<v8::Function> from_fresh = Compile(id, &second);
  EXPECT_EQ(second, Result::kCompiledWithCache);
  EXPECT_EQ(Str(from_embedded), Str(from_fresh));
}

TEST_F(BuiltinsTest, BadCacheFallsBackToCompiling) {
  const char* id = "internal/per_context/domexception";
  Result result;
  const std::string expected = Str(Compile(id, &result));
  std::vector<vorn::builtins::CodeCacheInfo> good;
  BuiltinLoader::CopyCodeCache(&good);
  std::vector<uint8_t> own, other;
  for (const auto& info : good) {
    if (info.id == id) own = info.data;
    if (info.id == "internal/per_context/messageport") other = info.data;
  }
  ASSERT_FALSE(own.empty());
  ASSERT_FALSE(other.empty());

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"garbage", std::vector<uint8_t>(64, 0xab)},
      {"truncated", std::vector<uint8_t>(own.begin(), own.begin() + own.size() / 2)},
      {"another builtin's cache", other},
  };
  for (const auto& c : cases) {
    BuiltinLoader::RefreshCodeCache({{id, c.bytes}});
    Result rejected;
    v8::Local<v8::Function> fn = Compile(id, &rejected);
    ASSERT_FALSE(fn.IsEmpty()) << c.name;
    EXPECT_EQ(rejected, Result::kCompiledWithoutCache) << c.name;
    EXPECT_EQ(Str(fn), expected) << c.name;
    // The compile stored a fresh cache, which the next compile accepts; the
    // copy kept from that accepted one is accepted in turn.
    for (int round = 0; round < 2; round++) {
      Result next;
      EXPECT_EQ(Str(Compile(id, &next)), expected) << c.name;
      EXPECT_EQ(next, Result::kCompiledWithCache) << c.name << " " << round;
    }
  }
  EXPECT_TRUE(BuiltinLoader::has_code_cache());
}

TEST(BuiltinCategoriesTest, FirstUseFromTwoThreads) {
  std::set<std::string> can[2], cannot[2];
  std::thread threads[2];
  for (int i = 0; i < 2; i++) {
    threads[i] = std::thread([&, i] {
      can[i] = BuiltinLoader::GetCanBeRequired();
      cannot[i] = BuiltinLoader::GetCannotBeRequired();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(can[0], can[1]);
  EXPECT_EQ(cannot[0], cannot[1]);
  for (const std::string& id : BuiltinLoader::GetBuiltinIds()) {
    // Ids added later (embedder main scripts) fall into neither set.
    if (id.rfind("embedder_main_", 0) == 0) continue;
    EXPECT_NE(can[0].count(id), cannot[0].count(id)) << id;
  }

  const struct {
    const char* id;
    bool can_be_required;
  } cases[] = {
      {"events", true},
      {"internal/fixed_queue", true},
      {"internal/deps/tarsel/lexer", true},
      {"internal/deps/acorn/acorn/dist/acorn", false},
      {"internal/bootstrap/loaders", false},
      {"internal/per_context/primordials", false},
      {"internal/test/binding", false},
      {"sys", false},
      {"wasi", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuiltinLoader::CanBeRequired(c.id), c.can_be_required) << c.id;
    EXPECT_EQ(BuiltinLoader::CannotBeRequired(c.id), !c.can_be_required) << c.id;
  }
}

TEST_F(BuiltinsTest, Primordials) {
  ASSERT_TRUE(vorn::InitializePrimordials(context()).FromMaybe(false));
  v8::Local<v8::Object> exports =
      vorn::GetPerContextExports(context()).ToLocalChecked();
  // The same object on every request.
  EXPECT_TRUE(exports->StrictEquals(
      vorn::GetPerContextExports(context()).ToLocalChecked()));
  const struct {
    const char* check;
    const char* expected;
  } cases[] = {
      {"return Object.getPrototypeOf(env.primordials) === null", "true"},
      {"return Object.isFrozen(env.primordials)", "true"},
      {"'use strict'; try { env.primordials.ArrayPrototypePush = 1; } "
       "catch (e) { return e instanceof TypeError }",
       "true"},
      {"const { ArrayPrototypePush } = env.primordials;"
       "const push = Array.prototype.push;"
       "Array.prototype.push = () => { throw new Error('user push'); };"
       "try { const a = []; ArrayPrototypePush(a, 1); return a.length }"
       "finally { Array.prototype.push = push }",
       "1"},
      {"return env.primordials.MathMaxApply([1, 5, 3])", "5"},
      {"const a = [0]; env.primordials.ArrayPrototypePushApply(a, [1, 2]);"
       "return a.join()",
       "0,1,2"},
      {"return typeof env.primordials.RegExpPrototypeGetFlags", "function"},
      {"const { SafeMap } = env.primordials;"
       "const it = Object.getPrototypeOf(new Map().entries());"
       "const next = it.next;"
       "it.next = () => { throw new Error('user next'); };"
       "try { let out = 0; for (const [k, v] of new SafeMap([[1, 2]])) out += k + v;"
       "return out } finally { it.next = next }",
       "3"},
      {"return env.primordials.PromiseResolve(1) instanceof Promise", "true"},
      {"return env.primordials.SafeStringPrototypeSearch('abcd', /c/)", "2"},
      {"const r = env.primordials.hardenRegExp(/b/g);"
       "const replace = RegExp.prototype[Symbol.replace];"
       "RegExp.prototype[Symbol.replace] = () => 'user';"
       "try { return 'abc'.replace(r, 'x') }"
       "finally { RegExp.prototype[Symbol.replace] = replace }",
       "axc"},
      {"return 'a-b'.split(env.primordials.hardenRegExp(/-/)).join('|')", "a|b"},
      {"return typeof env.primordials.AsyncIteratorPrototype[Symbol.asyncIterator]",
       "function"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval(c.check, exports), c.expected) << c.check;
  }
}

TEST_F(BuiltinsTest, SafePromiseAllReturnArrayLikeOfNothing) {
  ASSERT_TRUE(vorn::InitializePrimordials(context()).FromMaybe(false));
  v8::Local<v8::Object> exports =
      vorn::GetPerContextExports(context()).ToLocalChecked();
  EXPECT_EQ(Eval("let out = 'pending';"
                 "env.primordials.SafePromiseAllReturnArrayLike([]).then((r) => {"
                 "  out = `${Object.getPrototypeOf(r)} ${r.length}`; });"
                 "env.out = () => out; return 'ok'",
                 exports),
            "ok");
  isolate_->PerformMicrotaskCheckpoint();
  EXPECT_EQ(Eval("return env.out()", exports), "null 0");
}

TEST_F(BuiltinsTest, DOMException) {
  ASSERT_TRUE(vorn::InitializePrimordials(context()).FromMaybe(false));
  v8::Local<v8::Object> exports =
      vorn::GetPerContextExports(context()).ToLocalChecked();
  const struct {
    const char* check;
    const char* expected;
  } cases[] = {
      {"return new env.DOMException('m', 'NotFoundError').code", "8"},
      {"return new env.DOMException('m', 'ValidationError').code", "0"},
      {"return new env.DOMException('m', 'NoSuchName').code", "0"},
      {"const e = new env.DOMException('m', { name: 'AbortError', cause: 1 });"
       "return [e.name, e.code, e.cause, Object.hasOwn(e, 'cause'), "
       "Object.getOwnPropertyDescriptor(e, 'cause').enumerable]",
       "AbortError,20,1,true,false"},
      {"const e = new env.DOMException();"
       "return [e.name, JSON.stringify(e.message), e instanceof Error]",
       "Error,\"\",true"},
      {"try { return env.DOMException.prototype.code } catch (e) {"
       " return [e instanceof TypeError, e.code, e.message, String(e)].join('|') }",
       "true|ERR_INVALID_THIS|Value of \"this\" must be of DOMException|"
       "TypeError [ERR_INVALID_THIS]: Value of \"this\" must be of DOMException"},
      {"const D = env.DOMException;"
       "return [D.NOT_FOUND_ERR, D.prototype.NOT_FOUND_ERR, D.DATA_CLONE_ERR]",
       "8,8,25"},
      {"'use strict'; try { env.DOMException.NOT_FOUND_ERR = 1 } catch (e) {"
       " return e instanceof TypeError }",
       "true"},
      {"return Object.prototype.toString.call(new env.DOMException())",
       "[object DOMException]"},
      {"return Object.getOwnPropertyDescriptor(env.DOMException.prototype,"
       " 'name').enumerable",
       "true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval(c.check, exports), c.expected) << c.check;
  }
}

// The `builtins` binding of an environment: frozen, and its cache usage
// tells the compiles of that environment apart.
TEST(BuiltinsBindingTest, FrozenAndCountsCompilesPerEnvironment) {
  vorn_test::CoreSetup setup;
  v8::Isolate* isolate = setup.isolate();
  v8::Local<v8::Context> context = setup.context();
  v8::Local<v8::Object> binding = v8::Object::New(isolate);
  BuiltinLoader::Initialize(binding, v8::Undefined(isolate), context, nullptr);
  context->Global()
      ->Set(context, vorn::OneByteString(isolate, "builtins"), binding)
      .Check();

  // A cache that does not fit makes the first compile a compile from source.
  const char* id = "internal/linkedlist";
  BuiltinLoader::RefreshCodeCache({{id, std::vector<uint8_t>(16, 1)}});
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"Object.isFrozen(builtins)", "true"},
      {"'use strict'; try { builtins.compileFunction = null; 'no' } catch (e) {"
       " e instanceof TypeError }",
       "true"},
      {"typeof builtins.compileFunction('internal/linkedlist')", "function"},
      {"typeof builtins.compileFunction('internal/linkedlist')", "function"},
      {"const u = builtins.getCacheUsage();"
       "[u.compiledWithCache.has('internal/linkedlist'),"
       " u.compiledWithoutCache.has('internal/linkedlist'),"
       " Array.isArray(u.compiledInSnapshot), Object.keys(u).join()].join()",
       "true,true,true,compiledWithCache,compiledWithoutCache,compiledInSnapshot"},
      {"const c = builtins.builtinCategories;"
       "[Object.keys(c).join(), c.canBeRequired.has('events'),"
       " c.cannotBeRequired.has('internal/bootstrap/loaders')].join()",
       "cannotBeRequired,canBeRequired,true,true"},
      {"builtins.builtinIds !== builtins.builtinIds", "true"},
      {"builtins.hasCachedBuiltins()", "true"},
      {"try { builtins.compileFunction('internal/per_context/primordials')();"
       " 'ran' } catch (e) { e.constructor.name }",
       "TypeError"},
  };
  for (const auto& c : cases) {
    v8::Local<v8::Value> result = setup.Run(c.script);
    ASSERT_FALSE(result.IsEmpty()) << c.script;
    v8::String::Utf8Value text(isolate, result);
    EXPECT_STREQ(*text, c.expected) << c.script;
  }
}

// The bootstrap of an embedder's environment: the browser globals come only
// without the no-browser-globals flag; the runtime's own always.
TEST(BootstrapTest, BrowserGlobalsFollowTheFlag) {
  const struct {
    vorn::EnvironmentFlags::Flags flags;
    const char* expected;
  } cases[] = {
      {vorn::EnvironmentFlags::kDefaultFlags,
       "function,function,function,function,object,function"},
      {static_cast<vorn::EnvironmentFlags::Flags>(
           vorn::EnvironmentFlags::kDefaultFlags |
           vorn::EnvironmentFlags::kNoBrowserGlobals),
       "undefined,undefined,undefined,function,undefined,function"},
  };
  const char* probe =
      "globalThis.result = [typeof setTimeout, typeof AbortController,"
      " typeof EventTarget, typeof queueMicrotask, typeof console,"
      " typeof setImmediate].join();";
  for (const auto& c : cases) {
    std::vector<std::string> errors;
    std::unique_ptr<vorn::CommonEnvironmentSetup> setup =
        vorn::CommonEnvironmentSetup::Create(
            vorn_test::CorePlatform(), &errors, std::vector<std::string>{"vorn"},
            std::vector<std::string>{}, c.flags);
    ASSERT_NE(setup, nullptr) << (errors.empty() ? "" : errors[0]);
    v8::Isolate* isolate = setup->isolate();
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = setup->context();
    v8::Context::Scope context_scope(context);
    ASSERT_FALSE(vorn::LoadEnvironment(setup->env(), probe).IsEmpty());
    ASSERT_TRUE(vorn::SpinEventLoop(setup->env()).IsJust());
    v8::Local<v8::Value> result =
        context->Global()
            ->Get(context, vorn::OneByteString(isolate, "result"))
            .ToLocalChecked();
    EXPECT_EQ(*v8::String::Utf8Value(isolate, result), std::string(c.expected));
  }
}

// Where vorn_module_register puts a record: internal records always go to
// the internal list, others become process-wide linked bindings before
// initialisation (flags forced to exactly "linked") and the thread's
// pending add-on after it.
TEST(BindingRegistryTest, RegisterSortsRecordsByKindAndTime) {
  static vorn::vorn_module records[] = {
      {108, vorn::NM_F_INTERNAL_BINDING, nullptr, __FILE__, nullptr, nullptr,
       "test_internal_record", nullptr, nullptr},
      {108, 0, nullptr, __FILE__, nullptr, nullptr, "test_linked_record",
       nullptr, nullptr},
      {108, vorn::NM_F_BUILTIN | vorn::NM_F_HEAP_RECORD, nullptr, __FILE__,
       nullptr, nullptr, "test_linked_flags_record", nullptr, nullptr},
      {108, 0, nullptr, __FILE__, nullptr, nullptr, "test_pending_record",
       nullptr, nullptr},
  };
  const bool was_initialized = vorn::vorn_is_initialized;
  vorn::vorn_is_initialized = false;
  for (int i = 0; i < 3; i++) vorn_module_register(&records[i]);
  vorn::vorn_is_initialized = true;
  vorn_module_register(&records[3]);
  vorn::vorn_is_initialized = was_initialized;

  using vorn::binding::FindModule;
  EXPECT_EQ(FindModule(vorn::binding::internal_module_list(), "test_internal_record",
                       vorn::NM_F_INTERNAL_BINDING),
            &records[0]);
  EXPECT_EQ(FindModule(vorn::binding::linked_module_list(), "test_linked_record",
                       vorn::NM_F_LINKED_BINDING),
            &records[1]);
  EXPECT_EQ(records[1].nm_flags, vorn::NM_F_LINKED_BINDING);
  EXPECT_EQ(records[2].nm_flags, vorn::NM_F_LINKED_BINDING);
  // Newest first.
  EXPECT_EQ(vorn::binding::linked_module_list(), &records[2]);
  EXPECT_EQ(FindModule(vorn::binding::linked_module_list(), "test_pending_record",
                       vorn::NM_F_LINKED_BINDING),
            nullptr);
  EXPECT_EQ(vorn::binding::TakePendingModule(), &records[3]);
  EXPECT_EQ(vorn::binding::TakePendingModule(), nullptr);
}

TEST(ExternalReferenceRegistryTest, FixedStartAndOneTerminator) {
  vorn::ExternalReferenceRegistry registry;
  const std::vector<intptr_t> first = registry.external_references();
  const std::vector<intptr_t>& again = registry.external_references();
  EXPECT_EQ(first, again);
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(first[0], reinterpret_cast<intptr_t>(
                          &vorn::BaseObject::LazilyInitializedJSTemplateConstructor));
  // The registry's own pair, in its fixed order.
  auto linked = std::find(first.begin(), first.end(),
                          reinterpret_cast<intptr_t>(&vorn::binding::GetLinkedBinding));
  ASSERT_NE(linked, first.end());
  EXPECT_EQ(*(linked + 1),
            reinterpret_cast<intptr_t>(&vorn::binding::GetInternalBinding));
  EXPECT_EQ(first.back(), 0);
  EXPECT_EQ(std::count(first.begin(), first.end(), 0), 1);
}

// The library's embedded caches are what start-up compiles with.
TEST(BuiltinStartupTest, DecodesTheEmbeddedCaches) {
  vorn_test::RunResult r = vorn_test::RunVorn(
      {vorn_test::Fixture("loader/noop.js")}, {"VORN_DEBUG_NATIVE=CODE_CACHE"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* id : {"internal/per_context/primordials",
                         "internal/bootstrap/loaders", "internal/bootstrap/vorn"}) {
    EXPECT_NE(r.err.find(std::string("Compiling ") + id + " with code cache\n"),
              std::string::npos)
        << id << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string("Code cache of ") + id +
                         " (BufferNotOwned) is accepted\n"),
              std::string::npos)
        << id;
  }
  EXPECT_EQ(r.err.find("is rejected"), std::string::npos) << r.err;
}

}  // namespace
