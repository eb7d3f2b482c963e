// The stack sampler (sampler.h).
//
// Samples are taken on the isolate's own thread, at the interrupt checks
// SpiderMonkey makes at loop heads and function entries, so no signal
// handler ever reads a stack that is being changed. A captured frame knows
// its source and position but not its function: the first time a position
// is seen, a resolver with a Debugger of its own (in a compartment no other
// Debugger sees) finds the innermost function around it. Positions and
// functions are cached, so a steady loop costs one capture per tick.
#include "sampler.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Debug.h>
#include <js/Interrupt.h>
#include <js/SavedFrameAPI.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <jsapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "isolate_services.h"

namespace v8 {
namespace internal {

namespace {

// Finds the innermost function of a source around a frame's position.
// resolve(url, line, column) takes SpiderMonkey's 1-based line and column
// and answers [line, column] of the function's start, 0-based, or null.
constexpr char kResolverSource[] = R"js(
(function () {
  'use strict';
  const dbg = new Debugger();
  dbg.addAllGlobalsAsDebuggees();
  dbg.onNewGlobalObject = g => { try { dbg.addDebuggee(g); } catch (e) {} };
  const byUrl = new Map();
  function lineStarts(text) {
    const starts = [0];
    for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) starts.push(i + 1);
    return starts;
  }
  // SpiderMonkey counts columns in code points: `count` of them from `from`
  // in `text`, as UTF-16 units.
  function unitsFrom(text, from, count) {
    let i = from;
    let seen = 0;
    for (; seen < count && i < text.length; seen++) {
      const c = text.charCodeAt(i);
      i += c >= 0xD800 && c < 0xDC00 && (text.charCodeAt(i + 1) & 0xFC00) === 0xDC00 ? 2 : 1;
    }
    return i - from + (count - seen);
  }
  const kAstral = /[\uD800-\uDBFF][\uDC00-\uDFFF]/;
  // Functions are placed by their line and column: sourceStart counts the
  // header of a function body (CompileFunction), which the text leaves out
  // and after which the body's first line comes; such a source's outermost
  // script is longer than its text.
  function load(url) {
    const sources = new Map();
    for (const script of dbg.findScripts({ url })) {
      let entry = sources.get(script.source);
      if (!entry) sources.set(script.source, entry = { scripts: [] });
      entry.scripts.push(script);
    }
    const list = [];
    for (const [source, { scripts }] of sources) {
      const text = source.text;
      if (typeof text !== 'string') continue;
      const starts = lineStarts(text);
      const body = scripts.some(s => s.sourceStart === 0 && s.sourceLength > text.length);
      const first = (typeof source.startLine === 'number' ? source.startLine : 1) + (body ? 1 : 0);
      const astral = kAstral.test(text);
      const lineStart = line => starts[Math.min(Math.max(line - first, 0), starts.length - 1)];
      const offsetOf = (line, column) => {
        const from = lineStart(line);
        const count = Math.max(column, 0);
        return from + (astral ? unitsFrom(text, from, count) : count);
      };
      const fns = scripts.map(s => {
        const start = offsetOf(s.startLine, s.startColumn);
        return { start, end: s.sourceStart === 0 ? Infinity : start + s.sourceLength,
                 line: s.startLine - 1, column: start - lineStart(s.startLine) };
      });
      list.push({ offsetOf, fns });
    }
    byUrl.set(url, list);
    return list;
  }
  function find(list, line, column) {
    let best = null;
    for (const { offsetOf, fns } of list) {
      const offset = offsetOf(line, column - 1);
      for (const f of fns) {
        if (f.start <= offset && offset < f.end && (!best || f.start >= best.start)) best = f;
      }
    }
    return best;
  }
  return function resolve(url, line, column) {
    let best = find(byUrl.get(url) || load(url), line, column);
    // Functions made since the source was read (eval, new scripts).
    if (!best) best = find(load(url), line, column);
    return best ? [best.line, best.column] : null;
  };
})()
)js";

const JSClass kResolverGlobalClass = {
    "SamplerResolver", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
    JS_NULL_CLASS_SPEC, JS_NULL_CLASS_EXT, JS_NULL_OBJECT_OPS};

struct PositionKey {
  uint32_t source_id, line, column;
  bool operator==(const PositionKey& o) const {
    return source_id == o.source_id && line == o.line && column == o.column;
  }
};
struct PositionHash {
  size_t operator()(const PositionKey& k) const {
    return (static_cast<size_t>(k.source_id) * 1000003u) ^
           (static_cast<size_t>(k.line) << 16) ^ k.column;
  }
};

bool CopyString(JSContext* cx, JSString* str, std::u16string* out) {
  size_t length = JS_GetStringLength(str);
  out->assign(length, u'\0');
  return JS_CopyStringChars(cx, mozilla::Range<char16_t>(out->data(), length), str);
}

}  // namespace

struct Sampler {
  explicit Sampler(IsolateImpl* iso, IsolateServices* services)
      : iso(iso), services(services) {}

  IsolateImpl* const iso;
  IsolateServices* const services;

  // Shared with the thread.
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  int64_t interval_us = 1000;
  std::vector<int64_t> missed;
  std::mutex thread_mutex;
  std::thread thread;
  bool exiting = false;

  // The isolate's thread only.
  std::vector<std::pair<SamplerClient*, int64_t>> clients;
  std::unordered_map<PositionKey, int, PositionHash> positions;  // -1: skipped
  struct Position {
    PositionKey key;
    std::u16string name;
    std::u16string url;
    int function;  // -1 until found
  };
  std::vector<Position> position_list;
  std::map<std::tuple<uint32_t, int, int, std::u16string>, int> function_ids;
  std::vector<SampledFunction> functions;
  JS::Heap<JSObject*> resolver_global;
  JS::Heap<JSObject*> resolver;
  size_t tracer = 0;
  bool resolver_failed = false;
  // The resolver runs script, whose interrupt checks must not sample.
  bool in_sample = false;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    auto next = std::chrono::steady_clock::now();
    while (!stopping) {
      next += std::chrono::microseconds(interval_us);
      wake.wait_until(lock, next, [this] { return stopping; });
      if (stopping) break;
      auto now = std::chrono::steady_clock::now();
      // A long pause (the machine slept, a tick was late) is not made up
      // for with a burst of ticks.
      if (now - next > std::chrono::microseconds(interval_us) * 4) next = now;
      if (services->sample_pending.load()) {
        missed.push_back(SamplerNowMicros());
      } else {
        services->sample_pending = true;
        JS_RequestInterruptCallback(iso->cx());
      }
    }
  }

  void Restart() {
    std::lock_guard<std::mutex> control(thread_mutex);
    StopThreadLocked();
    if (exiting) return;
    int64_t interval = 0;
    for (auto& [client, wanted] : clients) {
      if (interval == 0 || wanted < interval) interval = wanted;
    }
    if (interval == 0) return;
    stopping = false;
    interval_us = std::max<int64_t>(interval, 50);
    thread = std::thread([this] { Run(); });
  }

  // The thread is started and stopped on the isolate's thread, and stopped
  // for good at exit, on whichever thread exits.
  void StopThread(bool for_exit = false) {
    std::lock_guard<std::mutex> control(thread_mutex);
    if (for_exit) exiting = true;
    StopThreadLocked();
  }

  void StopThreadLocked() {
    if (!thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    thread.join();
  }

  void DeliverMissed() {
    std::vector<int64_t> ticks;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ticks.swap(missed);
    }
    static const std::vector<int> kEmpty;
    for (int64_t t : ticks) {
      for (auto& entry : clients) entry.first->OnSample(t, kEmpty);
    }
  }

  bool EnsureResolver() {
    if (resolver) return true;
    if (resolver_failed) return false;
    resolver_failed = true;
    JSContext* cx = iso->cx();
    JS::RootedObject global(cx);
    JS::RootedValue fn(cx);
    if (!NewDebuggerRealm(cx, &kResolverGlobalClass, "sampler-resolver", kResolverSource,
                          &global, &fn) ||
        !fn.isObject()) {
      JS_ClearPendingException(cx);
      return false;
    }
    resolver_global = global;
    resolver = &fn.toObject();
    tracer = iso->AddRootTracer([this](JSTracer* trc) {
      JS::TraceEdge(trc, &resolver_global, "sampler resolver global");
      JS::TraceEdge(trc, &resolver, "sampler resolver");
    });
    resolver_failed = false;
    return true;
  }

  // The start of the function around a position, when it can be found.
  bool Resolve(const std::u16string& url, uint32_t line, uint32_t column, int* start_line,
               int* start_column) {
    if (url.empty() || !EnsureResolver()) return false;
    JSContext* cx = iso->cx();
    JS::RootedObject global(cx, resolver_global);
    JSAutoRealm ar(cx, global);
    JS::RootedValueArray<3> args(cx);
    JSString* s = JS_NewUCStringCopyN(cx, url.data(), url.size());
    if (s == nullptr) {
      JS_ClearPendingException(cx);
      return false;
    }
    args[0].setString(s);
    args[1].setNumber(line);
    args[2].setNumber(column);
    JS::RootedValue fn(cx, JS::ObjectValue(*resolver));
    JS::RootedValue result(cx);
    if (!JS::Call(cx, JS::UndefinedHandleValue, fn, args, &result)) {
      JS_ClearPendingException(cx);
      // A termination that stopped the resolver is meant for the script
      // the sample interrupted: ask for it again.
      if (iso->terminating()) {
        services->termination_requested = true;
        JS_RequestInterruptCallback(cx);
      }
      return false;
    }
    if (!result.isObject()) return false;
    JS::RootedObject pair(cx, &result.toObject());
    JS::RootedValue a(cx), b(cx);
    if (!JS_GetElement(cx, pair, 0, &a) || !JS_GetElement(cx, pair, 1, &b) || !a.isNumber() ||
        !b.isNumber()) {
      JS_ClearPendingException(cx);
      return false;
    }
    *start_line = static_cast<int>(a.toNumber());
    *start_column = static_cast<int>(b.toNumber());
    return true;
  }

  // A new position of a sampled frame: -1 for frames that are not shown.
  int PositionOf(JSContext* cx, JS::HandleObject frame, const PositionKey& key) {
    constexpr auto kAll = JS::SavedFrameSelfHosted::Include;
    JS::RootedString str(cx);
    JS::GetSavedFrameSource(cx, nullptr, frame, &str, kAll);
    std::u16string url;
    if (str != nullptr && !CopyString(cx, str, &url)) return -1;
    // SpiderMonkey's own library, and the layer's hidden scripts that serve
    // the inspector and this sampler.
    if (url == u"self-hosted" || url == u"sampler-resolver" || url == u"inspector-agent" ||
        url == u"inspector-profilers" || url == u"vorn-inspector://internal") {
      return -1;
    }
    std::u16string name;
    str = nullptr;
    JS::GetSavedFrameFunctionDisplayName(cx, nullptr, frame, &str, kAll);
    if (str != nullptr && !CopyString(cx, str, &name)) return -1;
    // The engine names an anonymous function after where it was made
    // ("outer/<"); such a function has no name of its own.
    if (name.find_first_of(u"/<") != std::u16string::npos) name.clear();
    int id = static_cast<int>(position_list.size());
    position_list.push_back({key, std::move(name), std::move(url), -1});
    return id;
  }

  // The function around a position, found the first time it is asked for:
  // finding it runs script, which the sampling itself should not pay for.
  const SampledFunction* FunctionAt(int position) {
    if (position < 0 || static_cast<size_t>(position) >= position_list.size()) return nullptr;
    Position& p = position_list[position];
    if (p.function < 0) {
      int line = p.key.line > 0 ? static_cast<int>(p.key.line) - 1 : 0;
      int column = p.key.column > 0 ? static_cast<int>(p.key.column) - 1 : 0;
      bool was_sampling = in_sample;
      in_sample = true;
      Resolve(p.url, p.key.line, p.key.column, &line, &column);
      in_sample = was_sampling;
      // A function body's own header sits on the line before the body.
      line = std::max(line, 0);
      auto fkey = std::make_tuple(p.key.source_id, line, column, p.name);
      auto it = function_ids.find(fkey);
      if (it != function_ids.end()) {
        p.function = it->second;
      } else {
        p.function = static_cast<int>(functions.size());
        functions.push_back({p.function, p.name, p.url, p.key.source_id, line, column});
        function_ids.emplace(fkey, p.function);
      }
    }
    return &functions[p.function];
  }

  void Sample() {
    if (in_sample) return;
    DeliverMissed();
    if (clients.empty()) return;
    in_sample = true;
    JSContext* cx = iso->cx();
    int64_t now = SamplerNowMicros();
    std::vector<int> stack;
    {
      JS::AutoSaveExceptionState saved(cx);
      JS::RootedObject frame(cx);
      // Whole captures reuse the frames saved for the part of the stack that
      // has not changed since the last one; truncated ones cannot.
      if (JS::CaptureCurrentStack(cx, &frame, JS::StackCapture(JS::AllFrames()))) {
        constexpr auto kAll = JS::SavedFrameSelfHosted::Include;
        JS::RootedObject parent(cx);
        while (frame != nullptr) {
          PositionKey key{0, 0, 0};
          JS::GetSavedFrameSourceId(cx, nullptr, frame, &key.source_id, kAll);
          JS::GetSavedFrameLine(cx, nullptr, frame, &key.line, kAll);
          JS::GetSavedFrameColumn(cx, nullptr, frame, &key.column, kAll);
          auto it = positions.find(key);
          int id;
          if (it != positions.end()) {
            id = it->second;
          } else {
            id = PositionOf(cx, frame, key);
            positions.emplace(key, id);
          }
          if (id >= 0) stack.push_back(id);
          parent = nullptr;
          JS::GetSavedFrameParent(cx, nullptr, frame, &parent, kAll);
          frame = parent;
        }
      }
      JS_ClearPendingException(cx);
    }
    in_sample = false;
    for (auto& entry : clients) entry.first->OnSample(now, stack);
  }
};

namespace {

std::mutex g_samplers_mutex;
std::set<Sampler*>& Samplers() {
  static auto* samplers = new std::set<Sampler*>();
  return *samplers;
}

Sampler* SamplerOf(IsolateImpl* iso, bool create) {
  IsolateServices* services = FindServices(iso);
  if (services == nullptr) return nullptr;
  if (services->sampler == nullptr && create) {
    auto* sampler = new Sampler(iso, services);
    services->sampler = sampler;
    {
      std::lock_guard<std::mutex> lock(g_samplers_mutex);
      Samplers().insert(sampler);
    }
    iso->dispose_hooks.insert(iso->dispose_hooks.begin(), [iso, services] {
      Sampler* s = services->sampler;
      if (s == nullptr) return;
      {
        std::lock_guard<std::mutex> lock(g_samplers_mutex);
        Samplers().erase(s);
      }
      s->StopThread();
      if (s->tracer != 0) iso->RemoveRootTracer(s->tracer);
      services->sampler = nullptr;
      delete s;
    });
  }
  return services->sampler;
}

}  // namespace

bool FindFunctionStart(IsolateImpl* iso, const std::u16string& url, uint32_t line,
                       uint32_t column, int* start_line, int* start_column) {
  Sampler* sampler = SamplerOf(iso, true);
  if (sampler == nullptr) return false;
  bool was_sampling = sampler->in_sample;
  sampler->in_sample = true;
  bool found = sampler->Resolve(url, line, column, start_line, start_column);
  sampler->in_sample = was_sampling;
  if (found) *start_line = std::max(*start_line, 0);
  return found;
}

void StopSamplerThreads() {
  std::lock_guard<std::mutex> lock(g_samplers_mutex);
  for (Sampler* sampler : Samplers()) sampler->StopThread(true);
}

int64_t SamplerNowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void AddSamplerClient(IsolateImpl* iso, SamplerClient* client, int64_t interval_us) {
  Sampler* sampler = SamplerOf(iso, true);
  if (sampler == nullptr) return;
  if (interval_us <= 0) interval_us = 1000;
  sampler->clients.emplace_back(client, interval_us);
  sampler->Restart();
}

void RemoveSamplerClient(IsolateImpl* iso, SamplerClient* client) {
  Sampler* sampler = SamplerOf(iso, false);
  if (sampler == nullptr) return;
  sampler->StopThread();
  sampler->DeliverMissed();
  auto& clients = sampler->clients;
  clients.erase(std::remove_if(clients.begin(), clients.end(),
                               [client](auto& entry) { return entry.first == client; }),
                clients.end());
  sampler->Restart();
}

const SampledFunction* SampledFunctionAt(IsolateImpl* iso, int position) {
  Sampler* sampler = SamplerOf(iso, false);
  return sampler == nullptr ? nullptr : sampler->FunctionAt(position);
}

void TakePendingSample(IsolateImpl* iso) {
  IsolateServices* services = FindServices(iso);
  if (services == nullptr || services->sampler == nullptr) return;
  services->sampler->Sample();
}

}  // namespace internal
}  // namespace v8
