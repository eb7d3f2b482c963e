// Capturing a stack of ten frames of script: Error.captureStackTrace and
// new Error() against the floor, SpiderMonkey's own capture of the same
// frames. The layer also notes, per frame, what it was called on (for
// frame texts such as "Repo.load" and "new HttpError"); a stack seen
// before is found in a table, so the rows after the first capture of a
// stack are what a loop pays. "new stack" captures at a new depth each
// time (one frame unknown to the table, and a deeper stack each run);
// "prepareStackTrace set" reads
// every frame's receiver and callee, as a script installing one can see
// them. Prints ns per capture, best of 15 runs (the rows that walk: one
// run of 90 captures, within the ration of walks), and the ratio to the
// floor.
#include <cstdio>
#include <string>

#include "bare_stack_capture.h"
#include "bench_engine.h"
#include "v8.h"

namespace {

constexpr int kRuns = 15;

const char kScript[] = R"(
class Repo {
  load(depth, work) { return depth > 1 ? this.load(depth - 1, work) : work(); }
}
const repo = new Repo();
const target = {};
const works = {
  floor: () => bareCapture(),
  capture: () => Error.captureStackTrace(target),
  error: () => new Error('x'),
};
// Ten frames: nine of Repo.load and the work function.
function timed(name, n) {
  const work = works[name];
  const t = now();
  for (let i = 0; i < n; i++) repo.load(9, work);
  return now() - t;
}
function fresh(n) {
  const t = now();
  for (let i = 0; i < n; i++) repo.load(10 + (freshDepth++), works.error);
  return now() - t;
}
var freshDepth = 0;
function prepared(n) {
  Error.prepareStackTrace = (e, sites) => sites;
  try {
    return timed('error', n);
  } finally {
    Error.prepareStackTrace = undefined;
  }
}
)";

double Run(v8::Local<v8::Context> context, const std::string& call) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Value> result =
      v8::Script::Compile(context,
                          v8::String::NewFromUtf8(isolate, call.c_str())
                              .ToLocalChecked())
          .ToLocalChecked()
          ->Run(context)
          .ToLocalChecked();
  return result->NumberValue(context).FromJust();
}

double CallNs(v8::Local<v8::Context> context, const std::string& call, int n,
              int runs = kRuns) {
  return BestNs([&] { return Run(context, call); }, n, runs);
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
  if (!DefineBareCaptureNative(context->Global(), "bareCapture")) {
    std::fprintf(stderr, "defining the bare capture failed\n");
    return 1;
  }
  v8::Script::Compile(context,
                      v8::String::NewFromUtf8Literal(isolate, kScript))
      .ToLocalChecked()
      ->Run(context)
      .ToLocalChecked();

  // The rows that walk live frames run once, within the layer's ration
  // of walks (a burst of 200): past it, captures no longer walk.
  struct Row {
    const char* what;
    std::string call;
    int n;
    int runs;
  } rows[] = {
      {"Error.captureStackTrace", "timed('capture', 20000)", 20000, kRuns},
      {"new Error()", "timed('error', 20000)", 20000, kRuns},
      {"new Error(), new stack", "fresh(90)", 90, 1},
      {"prepareStackTrace set", "prepared(90)", 90, 1},
  };
  double floor = CallNs(context, "timed('floor', 20000)", 20000);
  std::printf("%-26s %10s %10s\n", "ten frames", "ns", "x floor");
  std::printf("%-26s %10.0f %10s\n", "floor: bare capture", floor, "1.00x");
  for (const Row& row : rows) {
    if (argc > 1 && row.call.find(argv[1]) == std::string::npos) continue;
    double ns = CallNs(context, row.call, row.n, row.runs);
    std::printf("%-26s %10.0f %9.2fx\n", row.what, ns, ns / floor);
  }
  return 0;
}
