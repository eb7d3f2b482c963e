// Instruction counts per operation across the engine layer, for callgrind:
// `calls_bench <operation> <count>` does the operation <count> times, so the
// difference between two counts divided by their difference is the cost of
// one. `calls_bench list` names the operations; "bare-" ones do the same
// through SpiderMonkey directly. `calls_bench time <count> <rounds>` times
// the crossings beside their bare forms in interleaved rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bare_engine_calls.h"
#include "bench_engine.h"
#include "v8.h"

namespace {

struct Env {
  v8::Isolate* isolate;
  v8::Local<v8::Context> context;
  v8::Local<v8::Object> object;
  v8::Local<v8::String> key;
  v8::Local<v8::String> plain_key;  // the same name, not internalized
  v8::Local<v8::Value> value;
  v8::Local<v8::Function> script_fn;
  v8::Local<v8::Function> native_loop;
  v8::Local<v8::Function> bare_native_loop;
  v8::Local<v8::Function> method_loop;
  v8::Local<v8::ObjectTemplate> instance_template;
  v8::Local<v8::Object> with_accessor;  // "a" is a template accessor
};

v8::Local<v8::Value> Run(v8::Local<v8::Context> context, const char* source) {
  v8::Isolate* isolate = context->GetIsolate();
  return v8::Script::Compile(
             context, v8::String::NewFromUtf8(isolate, source).ToLocalChecked())
      .ToLocalChecked()
      ->Run(context)
      .ToLocalChecked();
}

void EmptyCallback(const v8::FunctionCallbackInfo<v8::Value>&) {}

void LayerGet(Env& e, int n) {
  for (int i = 0; i < n; ++i) {
    v8::HandleScope scope(e.isolate);
    e.object->Get(e.context, e.key).ToLocalChecked();
  }
}
void LayerGetPlainKey(Env& e, int n) {
  for (int i = 0; i < n; ++i) {
    v8::HandleScope scope(e.isolate);
    e.object->Get(e.context, e.plain_key).ToLocalChecked();
  }
}
void LayerSet(Env& e, int n) {
  for (int i = 0; i < n; ++i) e.object->Set(e.context, e.key, e.value).Check();
}
void LayerDefine(Env& e, int n) {
  for (int i = 0; i < n; ++i) {
    e.object->DefineOwnProperty(e.context, e.key, e.value, v8::None).Check();
  }
}
void LayerDescriptor(Env& e, int n) {
  for (int i = 0; i < n; ++i) {
    v8::HandleScope scope(e.isolate);
    e.object->GetOwnPropertyDescriptor(e.context, e.key).ToLocalChecked();
  }
}
void LayerNew(Env& e, int n) {
  for (int i = 0; i < n; ++i) {
    v8::HandleScope scope(e.isolate);
    v8::Object::New(e.isolate);
  }
}
void LayerCall(Env& e, int n) {
  v8::Local<v8::Value> recv = v8::Undefined(e.isolate);
  for (int i = 0; i < n; ++i) {
    v8::HandleScope scope(e.isolate);
    e.script_fn->Call(e.context, recv, 1, &e.value).ToLocalChecked();
  }
}
// The same calls the way the runtime makes them: it runs its microtask
// checkpoints itself, so returning from a call has none to look for.
void LayerCallExplicit(Env& e, int n) {
  e.isolate->SetMicrotasksPolicy(v8::MicrotasksPolicy::kExplicit);
  LayerCall(e, n);
  e.isolate->SetMicrotasksPolicy(v8::MicrotasksPolicy::kAuto);
}
// One call from native code running `n` native calls from script.
void LayerNative(Env& e, int n) {
  v8::Local<v8::Value> count = v8::Integer::New(e.isolate, n);
  e.native_loop->Call(e.context, e.object, 1, &count).ToLocalChecked();
}

// The same loop over a prototype method with a signature.
void LayerMethod(Env& e, int n) {
  v8::Local<v8::Value> count = v8::Integer::New(e.isolate, n);
  e.method_loop->Call(e.context, e.object, 1, &count).ToLocalChecked();
}
void LayerInstance(Env& e, int n) {
  for (int i = 0; i < n; ++i) {
    v8::HandleScope scope(e.isolate);
    e.instance_template->NewInstance(e.context).ToLocalChecked();
  }
}

// Object::Get of a property whose getter is a template accessor.
void LayerAccessor(Env& e, int n) {
  v8::Local<v8::String> name = v8::String::NewFromUtf8Literal(
      e.isolate, "a", v8::NewStringType::kInternalized);
  for (int i = 0; i < n; ++i) {
    v8::HandleScope scope(e.isolate);
    e.with_accessor->Get(e.context, name).ToLocalChecked();
  }
}

void BareNative(Env& e, int n) {
  v8::Local<v8::Value> count = v8::Integer::New(e.isolate, n);
  e.bare_native_loop->Call(e.context, e.object, 1, &count).ToLocalChecked();
}
void Check(bool ok) {
  if (!ok) std::abort();
}
void BareGet(Env& e, int n) { Check(BareGetLoop(e.object, "y", n)); }
void BareSet(Env& e, int n) { Check(BareSetLoop(e.object, "y", 42, n)); }
void BareDefine(Env& e, int n) { Check(BareDefineLoop(e.object, "y", 42, n)); }
void BareDescriptor(Env& e, int n) {
  Check(BareDescriptorLoop(e.object, "y", n));
}
void BareNew(Env& e, int n) { Check(BareNewObjectLoop(e.object, n)); }
void BareCall(Env& e, int n) { Check(BareCallLoop(e.script_fn, 42, n)); }

struct Operation {
  const char* name;
  void (*run)(Env&, int);
};
const Operation kOperations[] = {
    {"get", LayerGet},           {"bare-get", BareGet},
    {"get-plain-key", LayerGetPlainKey},
    {"set", LayerSet},           {"bare-set", BareSet},
    {"define", LayerDefine},     {"bare-define", BareDefine},
    {"descriptor", LayerDescriptor}, {"bare-descriptor", BareDescriptor},
    {"new", LayerNew},           {"bare-new", BareNew},
    {"call", LayerCall},         {"bare-call", BareCall},
    {"call-explicit", LayerCallExplicit},
    {"native", LayerNative},     {"bare-native", BareNative},
    {"method", LayerMethod},     {"instance", LayerInstance},
    {"accessor", LayerAccessor},
};

const Operation* Find(const char* name) {
  for (const Operation& o : kOperations) {
    if (std::strcmp(name, o.name) == 0) return &o;
  }
  return nullptr;
}

// Each pair (layer, bare) timed `rounds` times, interleaved: the median
// ns per operation of each and the median and range of the per-round
// ratio.
void PrintTimed(Env& e, int n, int rounds) {
  const char* pairs[][3] = {
      {"native -> script (runtime's policy)", "call-explicit", "bare-call"},
      {"script -> native (FunctionTemplate)", "native", "bare-native"},
      {"script -> native, method with a signature", "method", "bare-native"},
  };
  auto time_ns = [&](const Operation* op) {
    auto start = std::chrono::steady_clock::now();
    op->run(e, n);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / n;
  };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("%d rounds of %d, ns per operation (median)\n", rounds, n);
  std::printf("%-44s %8s %8s  %s\n", "", "layer", "floor", "layer / floor");
  for (const auto& pair : pairs) {
    const Operation* layer = Find(pair[1]);
    const Operation* bare = Find(pair[2]);
    layer->run(e, n);  // compiled before timing
    bare->run(e, n);
    std::vector<double> a, b, ratio;
    for (int r = 0; r < rounds; ++r) {
      a.push_back(time_ns(layer));
      b.push_back(time_ns(bare));
      ratio.push_back(a.back() / b.back());
    }
    std::printf("%-44s %8.1f %8.1f  %.2fx (%.2f-%.2f)\n", pair[0], median(a),
                median(b), median(ratio),
                *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
  }
  std::printf("floor: SpiderMonkey's JS::Call and a bare JSNative\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool timed = argc > 1 && std::strcmp(argv[1], "time") == 0;
  const Operation* op = argc > 1 ? Find(argv[1]) : nullptr;
  if ((op == nullptr && !timed) || argc < 3) {
    std::fprintf(stderr, "usage: calls_bench <operation> <count>; operations:");
    for (const Operation& o : kOperations) std::fprintf(stderr, " %s", o.name);
    std::fprintf(stderr, "\n");
    return argc > 1 && std::strcmp(argv[1], "list") == 0 ? 0 : 2;
  }
  int n = std::atoi(argv[2]);
  BenchEngine engine;
  v8::Isolate* isolate = engine.isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope context_scope(context);
  Env e;
  e.isolate = isolate;
  e.context = context;
  e.object = Run(context, "({x: 1, y: 2, z: 3})").As<v8::Object>();
  e.key = v8::String::NewFromUtf8Literal(isolate, "y",
                                         v8::NewStringType::kInternalized);
  e.plain_key = v8::String::NewFromUtf8Literal(isolate, "y");
  e.value = v8::Integer::New(isolate, 42);
  e.script_fn = Run(context, "(function(a) { return a; })").As<v8::Function>();
  v8::Local<v8::Function> native =
      v8::FunctionTemplate::New(isolate, EmptyCallback)
          ->GetFunction(context)
          .ToLocalChecked();
  e.object->Set(context, v8::String::NewFromUtf8Literal(isolate, "f"), native)
      .Check();
  e.native_loop =
      Run(context, "(function(n) { for (let i = 0; i < n; i++) this.f(); })")
          .As<v8::Function>();
  Check(DefineBareNative(e.object, "g"));
  e.bare_native_loop =
      Run(context, "(function(n) { for (let i = 0; i < n; i++) this.g(); })")
          .As<v8::Function>();
  // A class the way bindings make theirs: a method with a signature on the
  // prototype, instances with an internal field.
  v8::Local<v8::FunctionTemplate> wrap = v8::FunctionTemplate::New(isolate);
  wrap->InstanceTemplate()->SetInternalFieldCount(1);
  wrap->PrototypeTemplate()->Set(
      v8::String::NewFromUtf8Literal(isolate, "m"),
      v8::FunctionTemplate::New(isolate, EmptyCallback, {},
                                v8::Signature::New(isolate, wrap)));
  e.instance_template = wrap->InstanceTemplate();
  v8::Local<v8::ObjectTemplate> accessor_template =
      v8::ObjectTemplate::New(isolate);
  accessor_template->SetAccessor(
      v8::String::NewFromUtf8Literal(isolate, "a"),
      [](v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>&) {});
  e.object
      ->Set(context, v8::String::NewFromUtf8Literal(isolate, "w"),
            e.instance_template->NewInstance(context).ToLocalChecked())
      .Check();
  e.with_accessor = accessor_template->NewInstance(context).ToLocalChecked();
  e.method_loop =
      Run(context, "(function(n) { for (let i = 0; i < n; i++) this.w.m(); })")
          .As<v8::Function>();
  if (timed) {
    PrintTimed(e, n, argc > 3 ? std::atoi(argv[3]) : 15);
    return 0;
  }
  // Warm up both paths alike, so counts differ only by the measured loop.
  op->run(e, 100);
  op->run(e, n);
  return 0;
}
