// ES modules: compiling, linking through the resolve callback, evaluation
// and its promise, namespaces, synthetic modules, dynamic import and
// import.meta.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;

class ModuleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    current_ = this;
    isolate()->SetMicrotasksPolicy(v8::MicrotasksPolicy::kExplicit);
  }
  void TearDown() override {
    modules_.clear();
    resolve_calls_.clear();
    current_ = nullptr;
    EngineTest::TearDown();
  }

  v8::MaybeLocal<v8::Module> TryCompile(const char* name, const char* source,
                                        v8::Local<v8::Data> options = {}) {
    v8::ScriptOrigin origin(isolate(), V8Str(name), 0, 0, false, -1,
                            v8::Local<v8::Value>(), false, false, true, options);
    v8::ScriptCompiler::Source src(V8Str(source), origin);
    return v8::ScriptCompiler::CompileModule(isolate(), &src);
  }
  // Compiles and registers a module under `name` for the resolver.
  v8::Local<v8::Module> Add(const char* name, const char* source,
                            v8::Local<v8::Data> options = {}) {
    v8::Local<v8::Module> module = TryCompile(name, source, options).ToLocalChecked();
    modules_[name].Reset(isolate(), module);
    return module;
  }
  void Register(const char* name, v8::Local<v8::Module> module) {
    modules_[name].Reset(isolate(), module);
  }
  bool Instantiate(v8::Local<v8::Module> module) {
    return module->InstantiateModule(context(), Resolve).FromMaybe(false);
  }
  // Instantiates and evaluates, then runs the microtasks.
  v8::Local<v8::Promise> Evaluate(v8::Local<v8::Module> module) {
    EXPECT_TRUE(Instantiate(module));
    v8::Local<v8::Value> result = module->Evaluate(context()).ToLocalChecked();
    EXPECT_TRUE(result->IsPromise());
    isolate()->PerformMicrotaskCheckpoint();
    return result.As<v8::Promise>();
  }
  v8::Local<v8::Value> Export(v8::Local<v8::Module> module, const char* name) {
    v8::Local<v8::Object> ns = module->GetModuleNamespace().As<v8::Object>();
    return ns->Get(context(), V8Str(name)).ToLocalChecked();
  }

  static v8::MaybeLocal<v8::Module> Resolve(
      v8::Local<v8::Context> context, v8::Local<v8::String> specifier,
      v8::Local<v8::FixedArray> assertions, v8::Local<v8::Module> referrer) {
    ModuleTest* self = current_;
    std::string name = self->Str(specifier);
    std::string entry = name;
    for (int i = 0; i + 2 < assertions->Length(); i += 3) {
      entry += " " + self->Str(assertions->Get(context, i).As<v8::Value>()) +
               "=" + self->Str(assertions->Get(context, i + 1).As<v8::Value>()) +
               "@" + self->Str(assertions->Get(context, i + 2).As<v8::Value>());
    }
    self->resolve_calls_.push_back(entry);
    auto it = self->modules_.find(name);
    if (it == self->modules_.end()) {
      self->isolate()->ThrowException(v8::Exception::Error(
          self->V8Str(("no module " + name).c_str())));
      return v8::MaybeLocal<v8::Module>();
    }
    return it->second.Get(self->isolate());
  }

  static ModuleTest* current_;
  std::map<std::string, v8::Global<v8::Module>> modules_;
  std::vector<std::string> resolve_calls_;
};

ModuleTest* ModuleTest::current_ = nullptr;

TEST_F(ModuleTest, StatusFollowsLinkingAndEvaluation) {
  struct Case {
    const char* source;
    v8::Module::Status after_instantiate;
    v8::Module::Status after_evaluate;
    v8::Promise::PromiseState promise_state;
  };
  const Case cases[] = {
      {"export let x = 1;", v8::Module::kInstantiated, v8::Module::kEvaluated,
       v8::Promise::kFulfilled},
      {"throw new Error('boom');", v8::Module::kInstantiated,
       v8::Module::kErrored, v8::Promise::kRejected},
      {"await Promise.reject(new Error('late'));", v8::Module::kInstantiated,
       v8::Module::kErrored, v8::Promise::kRejected},
      {"await 1; export const y = 2;", v8::Module::kInstantiated,
       v8::Module::kEvaluated, v8::Promise::kFulfilled},
      // A top-level await that never settles leaves the promise pending.
      {"await new Promise(() => {});", v8::Module::kInstantiated,
       v8::Module::kEvaluated, v8::Promise::kPending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    v8::Local<v8::Module> module = Add("m.mjs", c.source);
    EXPECT_TRUE(v8::Local<v8::Data>(module)->IsModule());
    EXPECT_EQ(module->GetStatus(), v8::Module::kUninstantiated);
    ASSERT_TRUE(Instantiate(module));
    EXPECT_EQ(module->GetStatus(), c.after_instantiate);
    Collect();
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Promise> promise =
        module->Evaluate(context()).ToLocalChecked().As<v8::Promise>();
    isolate()->PerformMicrotaskCheckpoint();
    EXPECT_FALSE(try_catch.HasCaught());
    EXPECT_EQ(module->GetStatus(), c.after_evaluate);
    EXPECT_EQ(promise->State(), c.promise_state);
    if (c.promise_state == v8::Promise::kRejected) {
      EXPECT_TRUE(module->GetException()->StrictEquals(promise->Result()));
      EXPECT_TRUE(promise->Result()->IsNativeError());
    }
  }
}

TEST_F(ModuleTest, SyntaxErrorsAndUnresolvedImportsThrow) {
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(TryCompile("bad.mjs", "export let = ;").IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    EXPECT_TRUE(try_catch.Exception()->IsNativeError());
    EXPECT_EQ(Str(try_catch.Message()->GetScriptResourceName()), "bad.mjs");
  }
  v8::Local<v8::Module> module = Add("main.mjs", "import {a} from './missing.mjs';");
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(module->InstantiateModule(context(), Resolve).IsNothing());
    ASSERT_TRUE(try_catch.HasCaught());
    EXPECT_EQ(Str(try_catch.Exception()), "Error: no module ./missing.mjs");
  }
  EXPECT_EQ(module->GetStatus(), v8::Module::kUninstantiated);
  // A missing export is a link error too, and the module can be linked
  // again once the graph is fixed.
  Add("./missing.mjs", "export const b = 1;");
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(module->InstantiateModule(context(), Resolve).IsNothing());
    EXPECT_TRUE(try_catch.HasCaught());
  }
  Add("./missing.mjs", "export const a = 1;");
  resolve_calls_.clear();
  v8::Local<v8::Module> fixed = Add("main2.mjs", "import {a} from './missing.mjs'; export {a};");
  Evaluate(fixed);
  EXPECT_EQ(Export(fixed, "a")->Int32Value(context()).FromJust(), 1);
}

TEST_F(ModuleTest, GraphsWithCyclesAndSharedDependencies) {
  Add("a", "import {b, getA} from 'b'; export let a = 'A'; export const seen = b + getA();");
  Add("b", "import {a} from 'a'; export let b = 'B'; export function getA() { return a; }");
  v8::Local<v8::Module> root = Add("root", R"(
    import {seen} from 'a';
    import * as nsb from 'b';
    export * from 'c';
    export default seen + ':' + Object.keys(nsb).join(','); )");
  Add("c", "export const c1 = 1, c2 = 2;");
  v8::Local<v8::Promise> promise = Evaluate(root);
  EXPECT_EQ(promise->State(), v8::Promise::kFulfilled);
  EXPECT_EQ(Str(Export(root, "default")), "BA:b,getA");
  v8::Local<v8::Value> ns = root->GetModuleNamespace();
  EXPECT_TRUE(ns->IsModuleNamespaceObject());
  v8::Local<v8::Array> keys =
      ns.As<v8::Object>()->GetOwnPropertyNames(context()).ToLocalChecked();
  EXPECT_EQ(Str(keys), "c1,c2,default");
  // Each (referrer, specifier) is resolved once, and 'a' and 'b' are the
  // same records wherever they are imported.
  std::sort(resolve_calls_.begin(), resolve_calls_.end());
  EXPECT_EQ(resolve_calls_, (std::vector<std::string>{"a", "a", "b", "b", "c"}));
  v8::Local<v8::Module> b = modules_["b"].Get(isolate());
  EXPECT_EQ(b->GetStatus(), v8::Module::kEvaluated);
  EXPECT_FALSE(root->IsGraphAsync());
  EXPECT_NE(root->GetIdentityHash(), b->GetIdentityHash());
  EXPECT_NE(root->ScriptId(), b->ScriptId());
  EXPECT_TRUE(root->IsSourceTextModule());
  EXPECT_FALSE(root->IsSyntheticModule());
}

TEST_F(ModuleTest, ErrorInDependencyErrorsTheGraph) {
  Add("dep", "export let x = 1; throw new TypeError('dep failed');");
  v8::Local<v8::Module> root = Add("root", "import {x} from 'dep'; globalThis.ran = true;");
  v8::Local<v8::Promise> promise = Evaluate(root);
  EXPECT_EQ(promise->State(), v8::Promise::kRejected);
  EXPECT_EQ(Str(promise->Result()), "TypeError: dep failed");
  EXPECT_EQ(modules_["dep"].Get(isolate())->GetStatus(), v8::Module::kErrored);
  EXPECT_EQ(root->GetStatus(), v8::Module::kErrored);
  EXPECT_TRUE(Run("globalThis.ran === undefined")->IsTrue());
}

TEST_F(ModuleTest, AsyncGraphsAndTheirDependents) {
  Add("slow", "export let v = 0; await null; v = 5;");
  v8::Local<v8::Module> root = Add("root", "import {v} from 'slow'; export const w = v * 2;");
  ASSERT_TRUE(Instantiate(root));
  EXPECT_TRUE(root->IsGraphAsync());
  v8::Local<v8::Promise> promise =
      root->Evaluate(context()).ToLocalChecked().As<v8::Promise>();
  EXPECT_EQ(promise->State(), v8::Promise::kPending);
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(promise->State(), v8::Promise::kFulfilled);
  EXPECT_EQ(Export(root, "w")->Int32Value(context()).FromJust(), 10);
}

// Offsets count UTF-16 units: the emoji before each specifier is two.
TEST_F(ModuleTest, ModuleRequestOffsetsAfterCharactersOutsideTheBmp) {
  v8::Local<v8::Module> module = Add(
      "astral.mjs",
      "/* \xF0\x9F\x98\x80 */ import a from './a.json' assert { type: 'json' };\n"
      "'\xF0\x9F\x98\x80\xF0\x9F\x98\x80'; import './c.mjs';\n");
  v8::Local<v8::FixedArray> requests = module->GetModuleRequests();
  ASSERT_EQ(requests->Length(), 2);
  v8::Local<v8::ModuleRequest> first =
      requests->Get(context(), 0).As<v8::ModuleRequest>();
  v8::Local<v8::ModuleRequest> second =
      requests->Get(context(), 1).As<v8::ModuleRequest>();
  EXPECT_EQ(first->GetSourceOffset(), 23);
  EXPECT_EQ(first->GetImportAssertions()->Length(), 3);
  // Line 2 starts at 59; its specifier after the string and "; import ".
  EXPECT_EQ(second->GetSourceOffset(), 59 + 15);
  EXPECT_EQ(second->GetImportAssertions()->Length(), 0);
  v8::Location location = module->SourceOffsetToLocation(second->GetSourceOffset());
  EXPECT_EQ(location.GetLineNumber(), 1);
  EXPECT_EQ(location.GetColumnNumber(), 15);
}

TEST_F(ModuleTest, ModuleRequestsWithOffsetsAndAssertions) {
  const char* source =
      "import a from './a.json' assert { type: 'json' };\n"
      "  export {b} from \"./b.mjs\";\n"
      "import './c.mjs' /* no assertions */;\n";
  v8::Local<v8::Module> module = Add("req.mjs", source);
  v8::Local<v8::FixedArray> requests = module->GetModuleRequests();
  ASSERT_EQ(requests->Length(), 3);
  v8::Local<v8::ModuleRequest> first =
      requests->Get(context(), 0).As<v8::ModuleRequest>();
  v8::Local<v8::ModuleRequest> second =
      requests->Get(context(), 1).As<v8::ModuleRequest>();
  EXPECT_EQ(Str(first->GetSpecifier()), "./a.json");
  EXPECT_EQ(Str(second->GetSpecifier()), "./b.mjs");
  EXPECT_EQ(first->GetSourceOffset(), std::string(source).find("'./a.json'"));
  EXPECT_EQ(second->GetSourceOffset(), std::string(source).find("\"./b.mjs\""));
  v8::Location location = module->SourceOffsetToLocation(second->GetSourceOffset());
  EXPECT_EQ(location.GetLineNumber(), 1);
  EXPECT_EQ(location.GetColumnNumber(), 18);
  v8::Local<v8::FixedArray> assertions = first->GetImportAssertions();
  ASSERT_EQ(assertions->Length(), 3);
  EXPECT_EQ(Str(assertions->Get(context(), 0).As<v8::Value>()), "type");
  EXPECT_EQ(Str(assertions->Get(context(), 1).As<v8::Value>()), "json");
  // Only the import with the clause has assertions, also at resolution.
  EXPECT_EQ(second->GetImportAssertions()->Length(), 0);
  EXPECT_EQ(requests->Get(context(), 2).As<v8::ModuleRequest>()
                ->GetImportAssertions()->Length(), 0);
  Add("./a.json", "export default 1;");
  Add("./b.mjs", "export const b = 2;");
  Add("./c.mjs", "");
  ASSERT_TRUE(Instantiate(module));
  std::sort(resolve_calls_.begin(), resolve_calls_.end());
  EXPECT_EQ(resolve_calls_, (std::vector<std::string>{
                                "./a.json type=json@14", "./b.mjs", "./c.mjs"}));
}

// Evaluation steps of the synthetic modules below: one export set during
// evaluation, then changed again from native code afterwards.
v8::MaybeLocal<v8::Value> SetCounterSteps(v8::Local<v8::Context> context,
                                          v8::Local<v8::Module> module) {
  v8::Isolate* isolate = context->GetIsolate();
  if (module->SetSyntheticModuleExport(
              isolate, v8::String::NewFromUtf8Literal(isolate, "count"),
              v8::Integer::New(isolate, 1))
          .IsNothing()) {
    return {};
  }
  return v8::Undefined(isolate);
}

v8::MaybeLocal<v8::Value> ThrowingSteps(v8::Local<v8::Context> context,
                                        v8::Local<v8::Module> module) {
  v8::Isolate* isolate = context->GetIsolate();
  isolate->ThrowException(v8::Exception::RangeError(
      v8::String::NewFromUtf8Literal(isolate, "no steps")));
  return {};
}

TEST_F(ModuleTest, SyntheticModulesHaveLiveExports) {
  std::vector<v8::Local<v8::String>> names = {V8Str("count"), V8Str("default"),
                                              V8Str("odd \"name\"")};
  v8::Local<v8::Module> synthetic = v8::Module::CreateSyntheticModule(
      isolate(), V8Str("counter"), names, SetCounterSteps);
  EXPECT_TRUE(synthetic->IsSyntheticModule());
  EXPECT_FALSE(synthetic->IsSourceTextModule());
  EXPECT_TRUE(v8::Local<v8::Data>(synthetic)->IsModule());
  EXPECT_EQ(synthetic->GetModuleRequests()->Length(), 0);
  Register("counter", synthetic);
  v8::Local<v8::Module> user = Add("user", R"(
    import {count, "odd \"name\"" as odd} from 'counter';
    import * as ns from 'counter';
    export const first = count;
    export function now() { return count; }
    export const keys = Object.keys(ns).join('|') + ':' + odd; )");
  EXPECT_EQ(Evaluate(user)->State(), v8::Promise::kFulfilled);
  EXPECT_EQ(Str(Export(user, "first")), "1");
  EXPECT_EQ(Str(Export(user, "keys")), "count|default|odd \"name\":undefined");
  Collect();
  ASSERT_TRUE(synthetic->SetSyntheticModuleExport(isolate(), V8Str("count"),
                                                  v8::Integer::New(isolate(), 7))
                  .FromJust());
  v8::Local<v8::Function> now = Export(user, "now").As<v8::Function>();
  EXPECT_EQ(Str(now->Call(context(), v8::Undefined(isolate()), 0, nullptr)
                    .ToLocalChecked()),
            "7");
  EXPECT_EQ(Str(Export(synthetic, "count")), "7");
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(synthetic->SetSyntheticModuleExport(isolate(), V8Str("nope"),
                                                    v8::Undefined(isolate()))
                    .IsNothing());
    EXPECT_TRUE(try_catch.HasCaught());
  }
  v8::Local<v8::Module> failing = v8::Module::CreateSyntheticModule(
      isolate(), V8Str("failing"), names, ThrowingSteps);
  v8::Local<v8::Promise> promise = Evaluate(failing);
  EXPECT_EQ(promise->State(), v8::Promise::kRejected);
  EXPECT_EQ(Str(promise->Result()), "RangeError: no steps");
  EXPECT_EQ(failing->GetStatus(), v8::Module::kErrored);
}

// Export names the facade source must spell out exactly: characters that
// stand for themselves and every kind that needs an escape.
const char* const kOddExportNames[] = {
    "plain",     "two words", "$0",          "q\"uote",     "back\\slash",
    "new\nline", "cr\rtab\t", "\x7f",        "\u00e9t\u00e9",
    "\u4e2d",    "\xe2\x80\xa8", "\xf0\x9f\x98\x80", "",   "default",
};

// Sets every export to its own name followed by "!".
v8::MaybeLocal<v8::Value> NameSteps(v8::Local<v8::Context> context,
                                    v8::Local<v8::Module> module) {
  v8::Isolate* isolate = context->GetIsolate();
  for (const char* name : kOddExportNames) {
    v8::Local<v8::String> key =
        v8::String::NewFromUtf8(isolate, name).ToLocalChecked();
    v8::Local<v8::String> value =
        v8::String::Concat(isolate, key, v8::String::NewFromUtf8Literal(isolate, "!"));
    if (module->SetSyntheticModuleExport(isolate, key, value).IsNothing()) {
      return {};
    }
  }
  return v8::Undefined(isolate);
}

TEST_F(ModuleTest, SyntheticExportNamesKeepEveryCharacter) {
  std::vector<v8::Local<v8::String>> names;
  std::vector<std::string> expected;
  for (const char* name : kOddExportNames) {
    names.push_back(V8Str(name));
    expected.push_back(name);
  }
  v8::Local<v8::Module> synthetic = v8::Module::CreateSyntheticModule(
      isolate(), V8Str("odd"), names, NameSteps);
  Register("odd", synthetic);
  v8::Local<v8::Module> user = Add("user", R"(
    import * as ns from 'odd';
    import { "q\"uote" as q, "\u{1f600}" as smile } from 'odd';
    export const keys = Object.keys(ns);
    export const values = Object.keys(ns).map((k) => ns[k] === k + '!');
    export const named = q + smile; )");
  EXPECT_EQ(Evaluate(user)->State(), v8::Promise::kFulfilled);
  v8::Local<v8::Array> keys = Export(user, "keys").As<v8::Array>();
  std::vector<std::string> got;
  for (uint32_t i = 0; i < keys->Length(); ++i) {
    got.push_back(Str(keys->Get(context(), i).ToLocalChecked()));
  }
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(Str(Export(user, "values")),
            "true,true,true,true,true,true,true,true,true,true,true,true,true,"
            "true");
  EXPECT_EQ(Str(Export(user, "named")), "q\"uote!\xf0\x9f\x98\x80!");
}

// What a runtime does for JSON modules: parse the text in the steps.
v8::MaybeLocal<v8::Value> JsonSteps(v8::Local<v8::Context> context,
                                    v8::Local<v8::Module> module) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Value> parsed;
  if (!v8::JSON::Parse(context, v8::String::NewFromUtf8Literal(
                                    isolate, R"({"name": "vorn", "n": [1, 2]})"))
           .ToLocal(&parsed)) {
    return {};
  }
  if (module->SetSyntheticModuleExport(
              isolate, v8::String::NewFromUtf8Literal(isolate, "default"), parsed)
          .IsNothing()) {
    return {};
  }
  return v8::Undefined(isolate);
}

TEST_F(ModuleTest, JsonThroughSyntheticModules) {
  Register("./data.json", v8::Module::CreateSyntheticModule(
                              isolate(), V8Str("./data.json"),
                              {V8Str("default")}, JsonSteps));
  v8::Local<v8::Module> main = Add(
      "main", "import data from './data.json' assert { type: 'json' };\n"
              "export const summary = data.name + data.n.length;");
  Evaluate(main);
  EXPECT_EQ(Str(Export(main, "summary")), "vorn2");
  EXPECT_EQ(resolve_calls_, (std::vector<std::string>{"./data.json type=json@17"}));
}

// Dynamic import: the callback loads from the fixture's registry.
struct ImportCall {
  std::string options;
  std::string resource;
  std::string specifier;
  std::string assertions;
};
std::vector<ImportCall> g_import_calls;

v8::MaybeLocal<v8::Promise> ImportDynamically(
    v8::Local<v8::Context> context, v8::Local<v8::Data> host_options,
    v8::Local<v8::Value> resource_name, v8::Local<v8::String> specifier,
    v8::Local<v8::FixedArray> assertions) {
  v8::Isolate* isolate = context->GetIsolate();
  ImportCall call;
  v8::Local<v8::PrimitiveArray> options = host_options.As<v8::PrimitiveArray>();
  for (int i = 0; i < options->Length(); ++i) {
    v8::String::Utf8Value item(isolate, options->Get(isolate, i));
    call.options += *item;
  }
  call.resource = *v8::String::Utf8Value(isolate, resource_name);
  call.specifier = *v8::String::Utf8Value(isolate, specifier);
  for (int i = 0; i < assertions->Length(); ++i) {
    call.assertions += std::string(i ? "," : "") +
                       *v8::String::Utf8Value(
                           isolate, assertions->Get(context, i).As<v8::Value>());
  }
  g_import_calls.push_back(call);
  if (call.specifier == "throws") {
    isolate->ThrowException(v8::Exception::Error(
        v8::String::NewFromUtf8Literal(isolate, "import refused")));
    return {};
  }
  v8::Local<v8::Promise::Resolver> resolver =
      v8::Promise::Resolver::New(context).ToLocalChecked();
  v8::Local<v8::Object> fake = v8::Object::New(isolate);
  fake->Set(context, v8::String::NewFromUtf8Literal(isolate, "loaded"),
            specifier)
      .Check();
  resolver->Resolve(context, fake).Check();
  return resolver->GetPromise();
}

TEST_F(ModuleTest, DynamicImportFromScriptsAndModules) {
  g_import_calls.clear();
  isolate()->SetHostImportModuleDynamicallyCallback(ImportDynamically);
  v8::Local<v8::PrimitiveArray> options = v8::PrimitiveArray::New(isolate(), 1);
  options->Set(isolate(), 0, V8Str("from-module"));
  Add("dyn.mjs", R"(
    globalThis.results = [];
    import('x', { assert: { type: 'json' } }).then(ns => results.push(ns.loaded));
    import('throws').catch(e => results.push(e.message)); )",
      options);
  Evaluate(modules_["dyn.mjs"].Get(isolate()));
  Run("import('from-script').then(ns => results.push(ns.loaded));", "script.js");
  isolate()->PerformMicrotaskCheckpoint();
  Collect();
  EXPECT_EQ(Str(Run("results.sort().join(' ')")), "from-script import refused x");
  ASSERT_EQ(g_import_calls.size(), 3u);
  EXPECT_EQ(g_import_calls[0].options, "from-module");
  EXPECT_EQ(g_import_calls[0].resource, "dyn.mjs");
  EXPECT_EQ(g_import_calls[0].assertions, "type,json");
  EXPECT_EQ(g_import_calls[1].specifier, "throws");
  EXPECT_EQ(g_import_calls[2].resource, "script.js");
  EXPECT_EQ(g_import_calls[2].options, "");
  isolate()->SetHostImportModuleDynamicallyCallback(nullptr);
  Run("import('gone').catch(e => results.push(e instanceof Error));");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(Str(Run("results[3]")), "true");
}

void InitMeta(v8::Local<v8::Context> context, v8::Local<v8::Module> module,
              v8::Local<v8::Object> meta) {
  v8::Isolate* isolate = context->GetIsolate();
  meta->Set(context, v8::String::NewFromUtf8Literal(isolate, "hash"),
            v8::Integer::New(isolate, module->GetIdentityHash()))
      .Check();
  meta->Set(context, v8::String::NewFromUtf8Literal(isolate, "url"),
            v8::String::NewFromUtf8Literal(isolate, "file:///meta.mjs"))
      .Check();
}

TEST_F(ModuleTest, ImportMetaIsFilledOnceByTheCallback) {
  isolate()->SetHostInitializeImportMetaObjectCallback(InitMeta);
  v8::Local<v8::Module> module = Add("meta.mjs", R"(
    export const url = import.meta.url;
    export const hash = import.meta.hash;
    export const same = import.meta === (() => import.meta)(); )");
  Evaluate(module);
  EXPECT_EQ(Str(Export(module, "url")), "file:///meta.mjs");
  EXPECT_EQ(Export(module, "hash")->Int32Value(context()).FromJust(),
            module->GetIdentityHash());
  EXPECT_TRUE(Export(module, "same")->IsTrue());
}

TEST_F(ModuleTest, CodeCacheIsUsedOnlyForTheSameSourceAndOrigin) {
  const char* source = "export const x = 40 + 2; export function f() { return x; }";
  std::unique_ptr<v8::ScriptCompiler::CachedData> cache(
      v8::ScriptCompiler::CreateCodeCache(
          Add("cache.mjs", source)->GetUnboundModuleScript()));
  ASSERT_NE(cache, nullptr);
  v8::ScriptCompiler::Source script_source(V8Str("1 + 1"));
  std::unique_ptr<v8::ScriptCompiler::CachedData> script_cache(
      v8::ScriptCompiler::CreateCodeCache(
          v8::ScriptCompiler::CompileUnboundScript(isolate(), &script_source)
              .ToLocalChecked()));
  ASSERT_NE(script_cache, nullptr);
  const uint8_t garbage[32] = {1, 2, 3};
  struct Case {
    const char* name;
    const char* source;
    const v8::ScriptCompiler::CachedData* data;
    bool rejected;
  };
  const Case cases[] = {
      {"cache.mjs", source, cache.get(), false},
      {"other.mjs", source, cache.get(), true},
      {"cache.mjs", "export const x = 1;", cache.get(), true},
      {"cache.mjs", source, script_cache.get(), true},
      {"cache.mjs", source, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.data == script_cache.get() ? " script" : ""));
    const v8::ScriptCompiler::CachedData* data = c.data;
    auto* copy = data == nullptr
                     ? new v8::ScriptCompiler::CachedData(garbage, sizeof(garbage))
                     : new v8::ScriptCompiler::CachedData(data->data, data->length);
    v8::ScriptOrigin origin(isolate(), V8Str(c.name), 0, 0, false, -1,
                            v8::Local<v8::Value>(), false, false, true);
    v8::ScriptCompiler::Source src(V8Str(c.source), origin, copy);
    v8::Local<v8::Module> module =
        v8::ScriptCompiler::CompileModule(isolate(), &src,
                                          v8::ScriptCompiler::kConsumeCodeCache)
            .ToLocalChecked();
    EXPECT_EQ(src.GetCachedData()->rejected, c.rejected);
    Collect();
    Evaluate(module);
    EXPECT_EQ(Str(Export(module, "x")), c.source == source ? "42" : "1");
  }
}

TEST_F(ModuleTest, ManyModulesSurviveCollections) {
  // A chain of modules, each re-exporting the previous one's value plus one.
  Add("m0", "export const v = 0;");
  for (int i = 1; i < 40; ++i) {
    std::string name = "m" + std::to_string(i);
    std::string source = "import {v as p} from 'm" + std::to_string(i - 1) +
                         "'; export const v = p + 1; export const big = 'x'.repeat(" +
                         std::to_string(i * 10) + ");";
    Add(name.c_str(), source.c_str());
    if (i % 10 == 0) Collect();
  }
  v8::Local<v8::Module> last = modules_["m39"].Get(isolate());
  Collect();
  Evaluate(last);
  Collect();
  EXPECT_EQ(Export(last, "v")->Int32Value(context()).FromJust(), 39);
}

}  // namespace
