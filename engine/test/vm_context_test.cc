// Contextified globals (interceptors over a sandbox, as the runtime's vm
// module installs them) and the code-generation switches.
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using v8::Local;
using v8::Name;
using v8::Object;
using v8::PropertyCallbackInfo;
using v8::Value;

template <class T>
Local<Object> SandboxOf(const PropertyCallbackInfo<T>& info) {
  return info.Data().template As<Object>();
}

// The sandbox first; names it lacks fall through to the real global.
void Getter(Local<Name> name, const PropertyCallbackInfo<Value>& info) {
  Local<v8::Context> cx = info.GetIsolate()->GetCurrentContext();
  Local<Object> sandbox = SandboxOf(info);
  if (sandbox->HasRealNamedProperty(cx, name).FromJust()) {
    info.GetReturnValue().Set(sandbox->Get(cx, name).ToLocalChecked());
  }
}

void Setter(Local<Name> name, Local<Value> value,
            const PropertyCallbackInfo<Value>& info) {
  Local<v8::Context> cx = info.GetIsolate()->GetCurrentContext();
  if (SandboxOf(info)->Set(cx, name, value).FromMaybe(false)) {
    info.GetReturnValue().Set(value);
  }
}

void Query(Local<Name> name, const PropertyCallbackInfo<v8::Integer>& info) {
  Local<v8::Context> cx = info.GetIsolate()->GetCurrentContext();
  if (SandboxOf(info)->HasRealNamedProperty(cx, name).FromJust()) {
    info.GetReturnValue().Set(v8::None);
  }
}

void Deleter(Local<Name> name, const PropertyCallbackInfo<v8::Boolean>& info) {
  Local<v8::Context> cx = info.GetIsolate()->GetCurrentContext();
  Local<Object> sandbox = SandboxOf(info);
  if (!sandbox->HasRealNamedProperty(cx, name).FromJust()) return;
  info.GetReturnValue().Set(sandbox->Delete(cx, name).FromMaybe(false));
}

void Enumerator(const PropertyCallbackInfo<v8::Array>& info) {
  Local<v8::Context> cx = info.GetIsolate()->GetCurrentContext();
  info.GetReturnValue().Set(
      SandboxOf(info)->GetPropertyNames(cx).ToLocalChecked());
}

void Definer(Local<Name> name, const v8::PropertyDescriptor& desc,
             const PropertyCallbackInfo<Value>& info) {
  Local<v8::Context> cx = info.GetIsolate()->GetCurrentContext();
  Local<Object> sandbox = SandboxOf(info);
  if (desc.has_value()) {
    sandbox->Set(cx, name, desc.value()).Check();
  } else {
    v8::PropertyDescriptor copy(desc.has_get() ? desc.get() : Local<Value>(),
                                desc.has_set() ? desc.set() : Local<Value>());
    sandbox->DefineProperty(cx, name, copy).Check();
  }
  info.GetReturnValue().Set(true);
}

void Descriptor(Local<Name> name, const PropertyCallbackInfo<Value>& info) {
  Local<v8::Context> cx = info.GetIsolate()->GetCurrentContext();
  Local<Object> sandbox = SandboxOf(info);
  if (!sandbox->HasOwnProperty(cx, name).FromJust()) return;
  info.GetReturnValue().Set(
      sandbox->GetOwnPropertyDescriptor(cx, name).ToLocalChecked());
}

class VmContextTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Local<Object> sandbox = Run("({ answer: 42 })").As<Object>();
    sandbox_.Reset(isolate(), sandbox);
    Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate());
    tmpl->SetHandler(v8::NamedPropertyHandlerConfiguration(
        Getter, Setter, Query, Deleter, Enumerator, Definer, Descriptor,
        sandbox));
    vm_.Reset(isolate(), v8::Context::New(isolate(), nullptr, tmpl));
  }
  void TearDown() override {
    vm_.Reset();
    sandbox_.Reset();
    EngineTest::TearDown();
  }

  Local<v8::Context> vm() { return vm_.Get(isolate()); }
  Local<Object> sandbox() { return sandbox_.Get(isolate()); }

  // Runs `source` in the vm context; empty when it threw.
  v8::MaybeLocal<Value> RunIn(Local<v8::Context> ctx, const char* source) {
    Local<v8::Script> script;
    if (!v8::Script::Compile(ctx, V8Str(source)).ToLocal(&script)) return {};
    return script->Run(ctx);
  }
  std::string RunVm(const char* source) {
    v8::TryCatch tc(isolate());
    Local<Value> result;
    if (!RunIn(vm(), source).ToLocal(&result)) {
      return "threw " + Str(tc.Exception());
    }
    return Str(result);
  }
  // A sandbox property as the main context sees it.
  std::string SandboxProp(const char* name) {
    return Str(sandbox()->Get(context(), V8Str(name)).ToLocalChecked());
  }

  v8::Global<Object> sandbox_;
  v8::Global<v8::Context> vm_;
};

TEST_F(VmContextTest, ScriptsSeeTheSandbox) {
  struct Case {
    const char* source;
    const char* result;
  };
  const Case cases[] = {
      {"answer", "42"},
      {"typeof answer", "number"},
      {"typeof missing", "undefined"},
      {"missing", "threw ReferenceError: missing is not defined"},
      {"'answer' in globalThis", "true"},
      {"'missing' in globalThis", "false"},
      {"globalThis.answer", "42"},
      {"Object.keys(globalThis).includes('answer')", "true"},
      {"Array.isArray([]) && JSON.stringify({a: Math.max(1, 2)})", "{\"a\":2}"},
      {"typeof Promise", "function"},
      {"this === globalThis", "true"},
      {"'use strict'; undeclared = 1",
       "threw ReferenceError: assignment to undeclared variable undeclared"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunVm(c.source), c.result) << c.source;
  }
}

TEST_F(VmContextTest, WritesLandOnTheSandbox) {
  struct Case {
    const char* source;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"x = 1", "x", "1"},
      {"var v = 'declared'", "v", "declared"},
      {"function f() { return 7 }", "f", "function f() { return 7 }"},
      {"globalThis.g = 'via global'", "g", "via global"},
      {"this.t = 'via this'", "t", "via this"},
      {"answer = 43", "answer", "43"},
      {"(function () { inner = 'closure' })()", "inner", "closure"},
  };
  for (const Case& c : cases) {
    RunVm(c.source);
    EXPECT_EQ(RunVm(c.name), c.value) << c.source;
    EXPECT_EQ(SandboxProp(c.name), c.value) << c.source;
  }
  Collect();
  // Reads after a collection still go through the sandbox.
  EXPECT_EQ(RunVm("f() + x"), "8");
  // Nothing leaked onto the main context's global.
  EXPECT_EQ(Str(Run("typeof x + typeof v + typeof f")),
            "undefinedundefinedundefined");
}

TEST_F(VmContextTest, SandboxChangesAreSeenLive) {
  EXPECT_EQ(RunVm("var counter = 1; counter"), "1");
  sandbox()->Set(context(), V8Str("counter"), v8::Number::New(isolate(), 5))
      .Check();
  EXPECT_EQ(RunVm("counter"), "5");
  sandbox()->Set(context(), V8Str("fresh"), V8Str("new")).Check();
  EXPECT_EQ(RunVm("typeof fresh + ' ' + fresh"), "string new");
}

TEST_F(VmContextTest, DeleteRemovesFromTheSandbox) {
  EXPECT_EQ(RunVm("y = 2; delete y"), "true");
  EXPECT_EQ(SandboxProp("y"), "undefined");
  EXPECT_EQ(RunVm("typeof y"), "undefined");
  EXPECT_EQ(RunVm("delete globalThis.answer"), "true");
  EXPECT_EQ(SandboxProp("answer"), "undefined");
}

TEST_F(VmContextTest, LexicalDeclarationsPersistAcrossScripts) {
  EXPECT_EQ(RunVm("let l = 5; const k = 6; class C {}; l + k"), "11");
  EXPECT_EQ(RunVm("l + k + typeof C"), "11function");
  // Lexical bindings are not properties of the global.
  EXPECT_EQ(SandboxProp("l"), "undefined");
  EXPECT_EQ(RunVm("let l = 1"),
            "threw SyntaxError: redeclaration of let l");
}

TEST_F(VmContextTest, UnboundScriptBindsIntoTheVmContext) {
  // Compiled in the main context, run in the vm one (the vm module's
  // Script then runInContext).
  v8::ScriptCompiler::Source source(V8Str(
      "var bound = typeof answer == 'number' ? answer + 1 : 'plain'; bound"));
  Local<v8::UnboundScript> unbound =
      v8::ScriptCompiler::CompileUnboundScript(isolate(), &source)
          .ToLocalChecked();
  Local<Value> result;
  {
    v8::Context::Scope scope(vm());
    result = unbound->BindToCurrentContext()->Run(vm()).ToLocalChecked();
  }
  EXPECT_EQ(Str(result), "43");
  EXPECT_EQ(SandboxProp("bound"), "43");
  // The same unbound script in an ordinary context stays ordinary.
  EXPECT_EQ(Str(unbound->BindToCurrentContext()->Run(context()).ToLocalChecked()),
            "plain");
}

// Module code runs against the real global, whose prototype reaches the
// interceptors.
v8::MaybeLocal<v8::Module> NoImports(Local<v8::Context>, Local<v8::String>,
                                     Local<v8::FixedArray>,
                                     Local<v8::Module>) {
  return {};
}

TEST_F(VmContextTest, ModulesSeeTheSandbox) {
  v8::ScriptOrigin origin(isolate(), V8Str("vm.mjs"), 0, 0, false, -1,
                          Local<Value>(), false, false, true);
  v8::ScriptCompiler::Source source(
      V8Str("globalThis.seen = answer + 1; answer = typeof Array;"),
      origin);
  v8::Context::Scope scope(vm());
  Local<v8::Module> module =
      v8::ScriptCompiler::CompileModule(isolate(), &source).ToLocalChecked();
  ASSERT_TRUE(module->InstantiateModule(vm(), NoImports).FromJust());
  v8::TryCatch tc(isolate());
  ASSERT_FALSE(module->Evaluate(vm()).IsEmpty()) << Str(tc.Exception());
  EXPECT_EQ(SandboxProp("seen"), "43");
  EXPECT_EQ(SandboxProp("answer"), "function");
}

// Without a query callback, a declining descriptor callback leaves the
// global's built-ins as they are: not enumerable, not listed.
class VmContextNoQueryTest : public engine_test::EngineTest {};

TEST_F(VmContextNoQueryTest, BuiltinsKeepTheirAttributes) {
  Local<Object> sandbox = Run("({ mine: 1 })").As<Object>();
  Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate());
  tmpl->SetHandler(v8::NamedPropertyHandlerConfiguration(
      Getter, Setter, Descriptor, Deleter, Enumerator, Definer, sandbox));
  Local<v8::Context> vm = v8::Context::New(isolate(), nullptr, tmpl);
  v8::Context::Scope scope(vm);
  Local<v8::Script> script =
      v8::Script::Compile(
          vm, V8Str("Object.keys(globalThis).includes('mine') + ' ' +"
                    "Object.keys(globalThis).includes('Array') + ' ' +"
                    "Object.getOwnPropertyDescriptor(globalThis, 'Array')"
                    "  .enumerable"))
          .ToLocalChecked();
  EXPECT_EQ(Str(script->Run(vm).ToLocalChecked()), "true false false");
}

TEST_F(VmContextTest, SurvivesCollectionsWhileRunning) {
  EXPECT_EQ(RunVm("var list = []; for (var i = 0; i < 2000; i++)"
                  "  list.push({ i: i, s: 'v' + i }); list.length"),
            "2000");
  Collect();
  EXPECT_EQ(RunVm("list[1999].s + typeof answer"), "v1999number");
}

// Code generation from strings.
class CodeGenTest : public engine_test::EngineTest {};

struct ModifyState {
  std::vector<std::string> seen;
  bool allow = false;
};
ModifyState* g_modify = nullptr;

v8::ModifyCodeGenerationFromStringsResult Modify(Local<v8::Context> context,
                                                 Local<Value> source,
                                                 bool /* is_code_like */) {
  v8::String::Utf8Value text(context->GetIsolate(), source);
  g_modify->seen.push_back(*text);
  v8::ModifyCodeGenerationFromStringsResult result;
  result.codegen_allowed = g_modify->allow;
  return result;
}

TEST_F(CodeGenTest, DisallowedContextsThrowEvalError) {
  const char* const sources[] = {"eval('1 + 1')", "new Function('return 1')()",
                                 "(0, eval)('2')",
                                 "Function('a', 'return a')(1)"};
  context()->AllowCodeGenerationFromStrings(false);
  EXPECT_FALSE(context()->IsCodeGenerationFromStringsAllowed());
  for (const char* source : sources) {
    v8::TryCatch tc(isolate());
    EXPECT_TRUE(TryRun(source).IsEmpty()) << source;
    // SpiderMonkey words the message itself.
    EXPECT_EQ(Str(tc.Exception()).rfind("EvalError: ", 0), 0u) << source;
  }
  // Scripts can catch it, and eval of a non-string is no code generation.
  EXPECT_EQ(Str(Run("try { eval('1') } catch (e) { e instanceof EvalError }")),
            "true");
  EXPECT_EQ(Str(Run("eval(5)")), "5");
  context()->AllowCodeGenerationFromStrings(true);
  EXPECT_EQ(Str(Run("eval('1 + 1') + new Function('return 1')()")), "3");
}

TEST_F(CodeGenTest, ModifyCallbackDecidesForDisallowedContexts) {
  ModifyState state;
  g_modify = &state;
  isolate()->SetModifyCodeGenerationFromStringsCallback(Modify);
  // Allowed contexts never ask.
  EXPECT_EQ(Str(Run("eval('3')")), "3");
  EXPECT_TRUE(state.seen.empty());

  context()->AllowCodeGenerationFromStrings(false);
  state.allow = true;
  EXPECT_EQ(Str(Run("eval('4')")), "4");
  state.allow = false;
  {
    v8::TryCatch tc(isolate());
    EXPECT_TRUE(TryRun("eval('5')").IsEmpty());
    EXPECT_EQ(Str(tc.Exception()).rfind("EvalError", 0), 0u);
  }
  ASSERT_EQ(state.seen.size(), 2u);
  EXPECT_EQ(state.seen[0], "4");
  EXPECT_EQ(state.seen[1], "5");
  isolate()->SetModifyCodeGenerationFromStringsCallback(nullptr);
  g_modify = nullptr;
}

bool g_wasm_allowed = false;
bool AllowWasm(Local<v8::Context>, Local<v8::String>) { return g_wasm_allowed; }

TEST_F(CodeGenTest, WasmCallbackDecides) {
  isolate()->SetAllowWasmCodeGenerationCallback(AllowWasm);
  const char* compile =
      "new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]))"
      " instanceof WebAssembly.Module";
  g_wasm_allowed = false;
  EXPECT_TRUE(TryRun(compile).IsEmpty());
  g_wasm_allowed = true;
  EXPECT_EQ(Str(Run(compile)), "true");
  // The callback overrides the context's switch; without one, it decides.
  context()->AllowCodeGenerationFromStrings(false);
  EXPECT_EQ(Str(Run(compile)), "true");
  isolate()->SetAllowWasmCodeGenerationCallback(nullptr);
  EXPECT_TRUE(TryRun(compile).IsEmpty());
  context()->AllowCodeGenerationFromStrings(true);
  EXPECT_EQ(Str(Run(compile)), "true");
}

TEST_F(CodeGenTest, SwitchIsPerContext) {
  Local<v8::Context> other = v8::Context::New(isolate());
  other->AllowCodeGenerationFromStrings(false);
  EXPECT_EQ(Str(Run("eval('6')")), "6");
  v8::Context::Scope scope(other);
  v8::TryCatch tc(isolate());
  Local<v8::Script> script =
      v8::Script::Compile(other, V8Str("eval('7')")).ToLocalChecked();
  EXPECT_TRUE(script->Run(other).IsEmpty());
  EXPECT_TRUE(tc.HasCaught());
}

}  // namespace
