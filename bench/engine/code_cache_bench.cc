// How much a code cache saves: a generated ~1 MB script (and a function
// body of the same size) compiled from source against decoded from its
// code cache. Times are medians; "compile" stops once the script is bound
// to the context, "compile+run" also runs it and calls every function, so
// that lazily compiled functions pay for their compilation too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "v8.h"

namespace {

constexpr int kRepetitions = 15;

// Many small functions of ordinary shape, each called once by `main`.
std::string GenerateSource(size_t target_bytes, int* functions) {
  std::string out;
  int n = 0;
  while (out.size() < target_bytes) {
    std::string i = std::to_string(n++);
    out += "function f" + i + "(a, b) {\n"
           "  const list = [a, b, " + i + "];\n"
           "  let total = 0;\n"
           "  for (const x of list) {\n"
           "    if (typeof x === 'number') total += x * " + i + ";\n"
           "    else total += String(x).length;\n"
           "  }\n"
           "  const o = { k" + i + ": total, name: 'f" + i + "' };\n"
           "  return o.k" + i + " + (o.name.length > 3 ? 1 : 0);\n"
           "}\n";
  }
  out += "function main() {\n  let s = 0;\n";
  for (int k = 0; k < n; ++k) {
    out += "  s += f" + std::to_string(k) + "(" + std::to_string(k) + ", 'x');\n";
  }
  out += "  return s;\n}\n";
  *functions = n;
  return out;
}

// `fn` returns the milliseconds of what it times.
double MedianMs(const std::function<double()>& fn) {
  std::vector<double> times;
  for (int i = 0; i < kRepetitions; ++i) times.push_back(fn());
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::unique_ptr<v8::ScriptCompiler::CachedData> Copy(
    const v8::ScriptCompiler::CachedData* data) {
  uint8_t* bytes = new uint8_t[data->length];
  std::copy(data->data, data->data + data->length, bytes);
  return std::make_unique<v8::ScriptCompiler::CachedData>(
      bytes, data->length, v8::ScriptCompiler::CachedData::BufferOwned);
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start)
      .count();
}

// Each run gets a fresh context, made before the clock starts.
struct Bench {
  v8::Isolate* isolate;
  v8::Local<v8::String> source;
  v8::Local<v8::String> name;

  // Compiles the script (from `cache` if given), optionally runs it.
  double Script(v8::ScriptCompiler::CompileOptions options,
                const v8::ScriptCompiler::CachedData* cache, bool run) {
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    v8::ScriptOrigin origin(isolate, name);
    v8::ScriptCompiler::Source src(source, origin,
                                   cache ? Copy(cache).release() : nullptr);
    auto start = std::chrono::steady_clock::now();
    v8::Local<v8::Script> script =
        v8::ScriptCompiler::Compile(context, &src, options).ToLocalChecked();
    if (cache != nullptr && src.GetCachedData()->rejected) {
      std::fprintf(stderr, "cache rejected\n");
      std::abort();
    }
    if (run) {
      script->Run(context).ToLocalChecked();
      context->Global()
          ->Get(context, v8::String::NewFromUtf8Literal(isolate, "main"))
          .ToLocalChecked()
          .As<v8::Function>()
          ->Call(context, context->Global(), 0, nullptr)
          .ToLocalChecked();
    }
    return Since(start);
  }

  // The same code as one function body (CompileFunction).
  double Function(v8::ScriptCompiler::CompileOptions options,
                const v8::ScriptCompiler::CachedData* cache, bool run,
                std::unique_ptr<v8::ScriptCompiler::CachedData>* produce) {
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    v8::ScriptOrigin origin(isolate, name);
    v8::Local<v8::String> body = v8::String::Concat(
        isolate, source, v8::String::NewFromUtf8Literal(isolate, "return main();"));
    v8::ScriptCompiler::Source src(body, origin,
                                   cache ? Copy(cache).release() : nullptr);
    auto start = std::chrono::steady_clock::now();
    v8::Local<v8::Function> fn =
        v8::ScriptCompiler::CompileFunction(context, &src, 0, nullptr, 0,
                                            nullptr, options)
            .ToLocalChecked();
    if (cache != nullptr && src.GetCachedData()->rejected) {
      std::fprintf(stderr, "function cache rejected\n");
      std::abort();
    }
    if (run) fn->Call(context, context->Global(), 0, nullptr).ToLocalChecked();
    double ms = Since(start);
    if (produce != nullptr) {
      produce->reset(v8::ScriptCompiler::CreateCodeCacheForFunction(fn));
    }
    return ms;
  }
};

}  // namespace

int main(int argc, char** argv) {
  BenchEngine engine;
  v8::Isolate* isolate = engine.isolate();
  {
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope scope(isolate);
    int functions = 0;
    std::string text = GenerateSource(1 << 20, &functions);
    Bench bench{isolate,
                v8::String::NewFromUtf8(isolate, text.c_str(),
                                        v8::NewStringType::kNormal,
                                        static_cast<int>(text.size()))
                    .ToLocalChecked(),
                v8::String::NewFromUtf8Literal(isolate, "generated.js")};

    // Caches made the way a build step would: compile, then encode.
    std::unique_ptr<v8::ScriptCompiler::CachedData> lazy_cache, eager_cache,
        function_cache;
    auto make_cache = [&](v8::ScriptCompiler::CompileOptions options) {
      v8::HandleScope inner(isolate);
      v8::Local<v8::Context> context = v8::Context::New(isolate);
      v8::Context::Scope context_scope(context);
      v8::ScriptOrigin origin(isolate, bench.name);
      v8::ScriptCompiler::Source src(bench.source, origin);
      v8::Local<v8::UnboundScript> unbound =
          v8::ScriptCompiler::CompileUnboundScript(isolate, &src, options)
              .ToLocalChecked();
      return std::unique_ptr<v8::ScriptCompiler::CachedData>(
          v8::ScriptCompiler::CreateCodeCache(unbound));
    };
    lazy_cache = make_cache(v8::ScriptCompiler::kNoCompileOptions);
    eager_cache = make_cache(v8::ScriptCompiler::kEagerCompile);
    bench.Function(v8::ScriptCompiler::kNoCompileOptions, nullptr, false,
                   &function_cache);

    using CO = v8::ScriptCompiler::CompileOptions;
    const CO kLazy = v8::ScriptCompiler::kNoCompileOptions;
    const CO kEager = v8::ScriptCompiler::kEagerCompile;
    const CO kConsume = v8::ScriptCompiler::kConsumeCodeCache;
    struct Row {
      const char* what;
      double compile, run;
    };
    std::vector<Row> rows;
    // An argument picks the rows whose label contains it (for profiling).
    const char* only = argc > 1 ? argv[1] : nullptr;
    auto skip = [&](const char* what) {
      return only != nullptr && std::string(what).find(only) == std::string::npos;
    };
    auto script_row = [&](const char* what, CO options,
                          const v8::ScriptCompiler::CachedData* cache) {
      if (skip(what)) return;
      rows.push_back({what,
                      MedianMs([&] { return bench.Script(options, cache, false); }),
                      MedianMs([&] { return bench.Script(options, cache, true); })});
    };
    auto function_row = [&](const char* what, CO options,
                            const v8::ScriptCompiler::CachedData* cache) {
      if (skip(what)) return;
      rows.push_back(
          {what,
           MedianMs([&] { return bench.Function(options, cache, false, nullptr); }),
           MedianMs([&] { return bench.Function(options, cache, true, nullptr); })});
    };
    script_row("script, lazy compile from source", kLazy, nullptr);
    script_row("script, eager compile from source", kEager, nullptr);
    script_row("script, decode cache of lazy compile", kConsume, lazy_cache.get());
    script_row("script, decode cache of eager compile", kConsume,
               eager_cache.get());
    function_row("function, compile from source", kLazy, nullptr);
    function_row("function, decode its cache", kConsume, function_cache.get());

    std::printf("source: %zu bytes, %d functions; caches: lazy %d, eager %d, "
                "function %d bytes\n",
                text.size(), functions, lazy_cache->length,
                eager_cache->length, function_cache->length);
    std::printf("%-40s %12s %14s\n", "", "compile ms", "compile+run ms");
    for (const Row& r : rows) {
      std::printf("%-40s %12.2f %14.2f\n", r.what, r.compile, r.run);
    }
    auto ratio = [&](int from, int to) {
      std::printf("  %s vs %s: compile %.1fx, compile+run %.1fx\n",
                  rows[from].what, rows[to].what,
                  rows[from].compile / rows[to].compile,
                  rows[from].run / rows[to].run);
    };
    if (only == nullptr) {
      std::printf("speed-ups (target >= 5x):\n");
      ratio(0, 2);
      ratio(0, 3);
      ratio(1, 3);
      ratio(4, 5);
    }
  }
  return 0;
}
