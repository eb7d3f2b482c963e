// What the engine layer costs over bare SpiderMonkey doing the same work:
// calls from script into an empty native function, and property reads and
// writes from C++. Prints each pair's ratio after the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bare_engine_calls.h"
#include "bare_json_loop.h"
#include "bench_engine.h"
#include "v8.h"

namespace {

constexpr int kCallsPerIteration = 100000;
constexpr int kAccessesPerIteration = 1000;
constexpr int kParsesPerIteration = 10000;
const char kJsonLoop[] =
    "(n => { const body = '{\"id\":123,\"name\":\"widget\",\"tags\":[\"a\",\"b\"],"
    "\"price\":9.99,\"stock\":{\"here\":4,\"there\":null}}'; let r;"
    " for (let i = 0; i < n; i++) r = JSON.parse(body); return r; })";

struct Env {
  v8::Isolate* isolate = nullptr;
  v8::Global<v8::Context> context;
  v8::Global<v8::Function> template_loop;
  v8::Global<v8::Function> bare_loop;
  v8::Global<v8::Function> floor_loop;
  v8::Global<v8::Function> method_loop;
  v8::Global<v8::Object> object;
  v8::Global<v8::Function> json_loop;
};
Env* g_env = nullptr;

void EmptyCallback(const v8::FunctionCallbackInfo<v8::Value>&) {}

v8::Local<v8::Value> RunScript(v8::Local<v8::Context> context,
                               const char* source) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::String> text =
      v8::String::NewFromUtf8(isolate, source).ToLocalChecked();
  return v8::Script::Compile(context, text)
      .ToLocalChecked()
      ->Run(context)
      .ToLocalChecked();
}

void SetUp() {
  v8::Isolate* isolate = g_env->isolate;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  g_env->context.Reset(isolate, context);
  v8::Context::Scope context_scope(context);

  v8::Local<v8::Function> viaTemplate =
      v8::FunctionTemplate::New(isolate, EmptyCallback)
          ->GetFunction(context)
          .ToLocalChecked();
  context->Global()
      ->Set(context, v8::String::NewFromUtf8Literal(isolate, "viaTemplate"),
            viaTemplate)
      .Check();
  // A prototype method with a signature, the way bindings install theirs,
  // called on an instance.
  v8::Local<v8::FunctionTemplate> wrap = v8::FunctionTemplate::New(isolate);
  wrap->PrototypeTemplate()->Set(
      v8::String::NewFromUtf8Literal(isolate, "method"),
      v8::FunctionTemplate::New(isolate, EmptyCallback, {},
                                v8::Signature::New(isolate, wrap)));
  context->Global()
      ->Set(context, v8::String::NewFromUtf8Literal(isolate, "wrapped"),
            wrap->GetFunction(context)
                .ToLocalChecked()
                ->NewInstance(context)
                .ToLocalChecked())
      .Check();
  if (!DefineFloorNative(context->Global(), "floor") ||
      !DefineBareNative(context->Global(), "bare")) {
    std::fprintf(stderr, "defining the native functions failed\n");
    std::abort();
  }
  g_env->template_loop.Reset(
      isolate, RunScript(context, "(n => { for (let i = 0; i < n; i++) viaTemplate(); })")
                   .As<v8::Function>());
  g_env->bare_loop.Reset(
      isolate, RunScript(context, "(n => { for (let i = 0; i < n; i++) bare(); })")
                   .As<v8::Function>());
  g_env->floor_loop.Reset(
      isolate, RunScript(context, "(n => { for (let i = 0; i < n; i++) floor(); })")
                   .As<v8::Function>());
  g_env->method_loop.Reset(
      isolate,
      RunScript(context, "(n => { for (let i = 0; i < n; i++) wrapped.method(); })")
          .As<v8::Function>());
  g_env->object.Reset(isolate,
                      RunScript(context, "({x: 1, y: 2, z: 3})").As<v8::Object>());

  // JSON.parse of a small request body: the context's (the layer's, with
  // V8's error texts) against SpiderMonkey's own, run in a bare realm made
  // beside it in the same compartment so that neither call crosses realms.
  g_env->json_loop.Reset(isolate,
                         RunScript(context, kJsonLoop).As<v8::Function>());
  if (!MakeBareJsonLoop(context, kJsonLoop)) {
    std::fprintf(stderr, "making the bare JSON loop failed\n");
    std::abort();
  }
}

void CallLoop(benchmark::State& state, const v8::Global<v8::Function>& loop) {
  v8::Isolate* isolate = g_env->isolate;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = g_env->context.Get(isolate);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Function> fn = loop.Get(isolate);
  v8::Local<v8::Value> n = v8::Integer::New(isolate, kCallsPerIteration);
  for (auto _ : state) {
    if (fn->Call(context, v8::Undefined(isolate), 1, &n).IsEmpty()) {
      state.SkipWithError("the loop threw");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_CallTemplateFunction(benchmark::State& state) {
  CallLoop(state, g_env->template_loop);
}
void BM_CallBareNative(benchmark::State& state) {
  CallLoop(state, g_env->bare_loop);
}
void BM_CallFloor(benchmark::State& state) {
  CallLoop(state, g_env->floor_loop);
}

void BM_ApiGet(benchmark::State& state) {
  v8::Isolate* isolate = g_env->isolate;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = g_env->context.Get(isolate);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Object> object = g_env->object.Get(isolate);
  v8::Local<v8::String> key = v8::String::NewFromUtf8Literal(
      isolate, "y", v8::NewStringType::kInternalized);
  for (auto _ : state) {
    v8::HandleScope batch(isolate);
    for (int i = 0; i < kAccessesPerIteration; ++i) {
      v8::Local<v8::Value> value;
      if (!object->Get(context, key).ToLocal(&value)) state.SkipWithError("threw");
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * kAccessesPerIteration);
}

void BM_BareGet(benchmark::State& state) {
  v8::Isolate* isolate = g_env->isolate;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = g_env->context.Get(isolate);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Object> object = g_env->object.Get(isolate);
  for (auto _ : state) {
    if (!BareGetLoop(object, "y", kAccessesPerIteration)) state.SkipWithError("threw");
  }
  state.SetItemsProcessed(state.iterations() * kAccessesPerIteration);
}

void BM_ApiSet(benchmark::State& state) {
  v8::Isolate* isolate = g_env->isolate;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = g_env->context.Get(isolate);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Object> object = g_env->object.Get(isolate);
  v8::Local<v8::String> key = v8::String::NewFromUtf8Literal(
      isolate, "y", v8::NewStringType::kInternalized);
  v8::Local<v8::Value> value = v8::Integer::New(isolate, 42);
  for (auto _ : state) {
    v8::HandleScope batch(isolate);
    for (int i = 0; i < kAccessesPerIteration; ++i) {
      if (object->Set(context, key, value).IsNothing()) state.SkipWithError("threw");
    }
  }
  state.SetItemsProcessed(state.iterations() * kAccessesPerIteration);
}

void BM_BareSet(benchmark::State& state) {
  v8::Isolate* isolate = g_env->isolate;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = g_env->context.Get(isolate);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Object> object = g_env->object.Get(isolate);
  for (auto _ : state) {
    if (!BareSetLoop(object, "y", 42, kAccessesPerIteration)) state.SkipWithError("threw");
  }
  state.SetItemsProcessed(state.iterations() * kAccessesPerIteration);
}

void BM_JsonParse(benchmark::State& state) {
  v8::Isolate* isolate = g_env->isolate;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = g_env->context.Get(isolate);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Function> fn = g_env->json_loop.Get(isolate);
  v8::Local<v8::Value> n = v8::Integer::New(isolate, kParsesPerIteration);
  for (auto _ : state) {
    if (fn->Call(context, v8::Undefined(isolate), 1, &n).IsEmpty()) {
      state.SkipWithError("the loop threw");
    }
  }
  state.SetItemsProcessed(state.iterations() * kParsesPerIteration);
}

void BM_BareJsonParse(benchmark::State& state) {
  v8::HandleScope scope(g_env->isolate);
  for (auto _ : state) {
    if (!RunBareJsonLoop(kParsesPerIteration)) state.SkipWithError("the loop threw");
  }
  state.SetItemsProcessed(state.iterations() * kParsesPerIteration);
}

BENCHMARK(BM_CallTemplateFunction);
BENCHMARK(BM_CallBareNative);
BENCHMARK(BM_CallFloor);
BENCHMARK(BM_ApiGet);
BENCHMARK(BM_BareGet);
BENCHMARK(BM_ApiSet);
BENCHMARK(BM_BareSet);
BENCHMARK(BM_JsonParse);
BENCHMARK(BM_BareJsonParse);

// The console table, plus the CPU time per iteration of each run for the
// ratios (the median, when run with --benchmark_repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(const char* what, const std::string& layer,
                  const std::string& bare, double target) {
    double a = Time(layer);
    double b = Time(bare);
    if (a <= 0 || b <= 0) return;
    double ratio = a / b;
    std::printf("%-44s %5.2fx  (target <= %.2fx%s)\n", what, ratio, target,
                ratio <= target ? "" : ", MISSED");
  }

 private:
  double Time(const std::string& name) const {
    auto it = times_.find(name + "_median");
    if (it == times_.end()) it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

  std::map<std::string, double> times_;
};

// The three call loops interleaved in rounds (template, bare JSNative,
// floor, then again), each timed around one call of its loop; prints the
// median and range of the per-round ratios against the bare JSNative.
double TimeLoopNs(const v8::Global<v8::Function>& loop, int calls) {
  v8::Isolate* isolate = g_env->isolate;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = g_env->context.Get(isolate);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Value> n = v8::Integer::New(isolate, calls);
  auto start = std::chrono::steady_clock::now();
  if (loop.Get(isolate)->Call(context, v8::Undefined(isolate), 1, &n).IsEmpty()) {
    std::fprintf(stderr, "the loop threw\n");
    std::abort();
  }
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

void PrintInterleavedCalls(int rounds) {
  constexpr int kCalls = 10 * kCallsPerIteration;
  constexpr int kLoops = 4;
  const v8::Global<v8::Function>* loops[kLoops] = {
      &g_env->template_loop, &g_env->bare_loop, &g_env->floor_loop,
      &g_env->method_loop};
  for (auto* loop : loops) TimeLoopNs(*loop, kCalls);  // compiled before timing
  std::vector<double> ns[kLoops];
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < kLoops; ++i) ns[i].push_back(TimeLoopNs(*loops[i], kCalls));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("\nEmpty native call from a script loop, %d interleaved rounds (median ns):\n",
              rounds);
  std::printf("  FunctionTemplate %.2f   bare JSNative %.2f   floor %.2f   "
              "method with a signature %.2f\n",
              median(ns[0]), median(ns[1]), median(ns[2]), median(ns[3]));
  const char* names[kLoops] = {"FunctionTemplate / JSNative", nullptr,
                               "floor / JSNative", "method / JSNative"};
  for (int i : {0, 2, 3}) {
    std::vector<double> ratio;
    for (int r = 0; r < rounds; ++r) ratio.push_back(ns[i][r] / ns[1][r]);
    std::printf("  %-28s %.2fx (%.2f-%.2f)%s\n", names[i], median(ratio),
                *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()),
                i == 0 ? "  (target <= 2x)" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  BenchEngine engine;
  Env env;
  g_env = &env;
  env.isolate = engine.isolate();
  {
    v8::Isolate::Scope isolate_scope(env.isolate);
    SetUp();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nLayer / bare SpiderMonkey, time per operation:\n");
    reporter.PrintRatio("native call via FunctionTemplate / JSNative",
                        "BM_CallTemplateFunction", "BM_CallBareNative", 1.3);
    reporter.PrintRatio("floor (slot read + one indirect call) / JSNative",
                        "BM_CallFloor", "BM_CallBareNative", 1.3);
    reporter.PrintRatio("Object::Get / JS_GetProperty", "BM_ApiGet",
                        "BM_BareGet", 1.2);
    reporter.PrintRatio("Object::Set / JS_SetProperty", "BM_ApiSet",
                        "BM_BareSet", 1.2);
    reporter.PrintRatio("JSON.parse / SpiderMonkey's JSON.parse",
                        "BM_JsonParse", "BM_BareJsonParse", 1.05);
    PrintInterleavedCalls(15);
    env.object.Reset();
    env.json_loop.Reset();
    DropBareJsonLoop();
    env.template_loop.Reset();
    env.bare_loop.Reset();
    env.floor_loop.Reset();
    env.method_loop.Reset();
    env.context.Reset();
  }
  benchmark::Shutdown();
  return 0;
}
