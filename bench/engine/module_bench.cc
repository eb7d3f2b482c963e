// A graph of 500 small modules compiled, instantiated and evaluated in a
// fresh context, against the same code as 500 classic scripts compiled and
// run in one. Prints the median of each and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "v8.h"

namespace {

constexpr int kModules = 500;
constexpr int kRepetitions = 15;

std::map<std::string, v8::Global<v8::Module>>* g_registry = nullptr;

v8::Local<v8::String> Str(v8::Isolate* isolate, const std::string& s) {
  return v8::String::NewFromUtf8(isolate, s.c_str()).ToLocalChecked();
}

v8::MaybeLocal<v8::Module> Resolve(v8::Local<v8::Context> context,
                                   v8::Local<v8::String> specifier,
                                   v8::Local<v8::FixedArray>,
                                   v8::Local<v8::Module>) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::String::Utf8Value name(isolate, specifier);
  return (*g_registry)[*name].Get(isolate);
}

// Module i imports modules i - 1 and i / 2, so the graph shares
// dependencies; the scripts read the same values from globals.
std::string ModuleSource(int i) {
  if (i == 0) return "export const v = 1;";
  return "import {v as a} from 'm" + std::to_string(i - 1) +
         "'; import {v as b} from 'm" + std::to_string(i / 2) +
         "'; export const v = (a + b) % 1000;";
}
std::string ScriptSource(int i) {
  if (i == 0) return "var v0 = 1;";
  return "var v" + std::to_string(i) + " = (v" + std::to_string(i - 1) +
         " + v" + std::to_string(i / 2) + ") % 1000;";
}

double RunModules(v8::Isolate* isolate) {
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope context_scope(context);
  std::map<std::string, v8::Global<v8::Module>> registry;
  g_registry = &registry;
  auto start = std::chrono::steady_clock::now();
  v8::Local<v8::Module> last;
  for (int i = 0; i < kModules; ++i) {
    std::string name = "m" + std::to_string(i);
    v8::ScriptOrigin origin(isolate, Str(isolate, name), 0, 0, false, -1,
                            v8::Local<v8::Value>(), false, false, true);
    v8::ScriptCompiler::Source source(Str(isolate, ModuleSource(i)), origin);
    last = v8::ScriptCompiler::CompileModule(isolate, &source).ToLocalChecked();
    registry[name].Reset(isolate, last);
  }
  if (!last->InstantiateModule(context, Resolve).FromMaybe(false) ||
      last->Evaluate(context).IsEmpty()) {
    std::fprintf(stderr, "module graph failed\n");
    std::exit(1);
  }
  auto end = std::chrono::steady_clock::now();
  g_registry = nullptr;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double RunScripts(v8::Isolate* isolate) {
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope context_scope(context);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kModules; ++i) {
    v8::ScriptOrigin origin(isolate, Str(isolate, "s" + std::to_string(i)));
    v8::ScriptCompiler::Source source(Str(isolate, ScriptSource(i)), origin);
    v8::Local<v8::Script> script =
        v8::ScriptCompiler::Compile(context, &source).ToLocalChecked();
    if (script->Run(context).IsEmpty()) {
      std::fprintf(stderr, "script failed\n");
      std::exit(1);
    }
  }
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  BenchEngine engine;
  v8::Isolate* isolate = engine.isolate();
  {
    v8::Isolate::Scope isolate_scope(isolate);
    std::vector<double> modules, scripts;
    for (int rep = 0; rep < kRepetitions; ++rep) {
      modules.push_back(RunModules(isolate));
      scripts.push_back(RunScripts(isolate));
      isolate->LowMemoryNotification();
    }
    double m = Median(modules), s = Median(scripts);
    std::printf("%d modules (compile, instantiate, evaluate): %.2f ms\n",
                kModules, m);
    std::printf("%d scripts (compile, run):                   %.2f ms\n",
                kModules, s);
    std::printf("ratio: %.2fx\n", m / s);
  }
  return 0;
}
