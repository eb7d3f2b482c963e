// The cost of capturing (and formatting) error stacks at the bottom of a
// chain of ten async functions, each awaiting the next, against the same
// capture after an await with nothing awaiting and in plain synchronous
// code. Prints ns per error, best of 15 runs, and the chain's ratio;
// `async_stack_bench capture` (or `format`) runs one row only (for perf).
#include <cstdio>
#include <string>

#include "bench_engine.h"
#include "v8.h"

namespace {

constexpr int kRuns = 15;

const char kScript[] = R"(
function capture(n) { let e; for (let i = 0; i < n; i++) e = new Error('x'); }
function format(n) { let s; for (let i = 0; i < n; i++) s = new Error('x').stack; }
function timed(work, n) { const t = now(); work(n); return now() - t; }
async function bottom(work, n) { await null; return timed(work, n); }
async function level(depth, work, n) {
  return depth === 0 ? await bottom(work, n) : await level(depth - 1, work, n);
}
var result;
)";

double RunMs(v8::Local<v8::Context> context, const std::string& call) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::HandleScope scope(isolate);
  std::string source = "result = undefined; Promise.resolve(" + call +
                       ").then((ms) => { result = ms; });";
  v8::Script::Compile(context, v8::String::NewFromUtf8(isolate, source.c_str())
                                   .ToLocalChecked())
      .ToLocalChecked()
      ->Run(context)
      .ToLocalChecked();
  isolate->PerformMicrotaskCheckpoint();
  v8::Local<v8::Value> result =
      context->Global()
          ->Get(context, v8::String::NewFromUtf8Literal(isolate, "result"))
          .ToLocalChecked();
  return result->NumberValue(context).FromJust();
}

double BestNsPerError(v8::Local<v8::Context> context, const std::string& call,
                      int n) {
  return BestNs([&] { return RunMs(context, call); }, n, kRuns);
}

}  // namespace

int main(int argc, char** argv) {
  BenchEngine engine;
  v8::Isolate* isolate = engine.isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope context_scope(context);
  InstallNow(context);
  v8::Script::Compile(context,
                      v8::String::NewFromUtf8Literal(isolate, kScript))
      .ToLocalChecked()
      ->Run(context)
      .ToLocalChecked();

  struct Row {
    const char* what;
    const char* work;
    int n;
  } rows[] = {{"new Error()", "capture", 100000},
              {"new Error().stack", "format", 10000}};
  std::printf("%-20s %12s %12s %12s %8s\n", "ns per error", "synchronous",
              "after await", "10 awaiting", "ratio");
  for (const Row& row : rows) {
    if (argc > 1 && std::string(argv[1]) != row.work) continue;
    std::string args = std::string(row.work) + ", " + std::to_string(row.n);
    double sync = BestNsPerError(context, "timed(" + args + ")", row.n);
    double flat = BestNsPerError(context, "bottom(" + args + ")", row.n);
    double chain = BestNsPerError(context, "level(10, " + args + ")", row.n);
    std::printf("%-20s %12.0f %12.0f %12.0f %7.2fx\n", row.what, sync, flat,
                chain, chain / flat);
  }
  return 0;
}
