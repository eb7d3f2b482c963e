// The natives behind the inspector's Profiler and HeapProfiler domains,
// and the script that serves them (profiler_agent.inc), which runs in the
// inspector agent's realm beside the agent.
//
// CPU profiles are a client of the isolate's sampler; coverage and heap
// sampling are the agent's Debugger's own; heap snapshots come from the
// heap profiler's writer.
#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>
#include <jsapi.h>

#include <cinttypes>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api.h"
#include "sampler.h"
#include "v8-profiler.h"

namespace v8 {
namespace internal {

namespace {

constexpr char kProfilerAgentSource[] =
#include "profiler_agent.inc"
    ;

// One running CPU profile of an inspector session.
class CpuProfile : public SamplerClient {
 public:
  explicit CpuProfile(int64_t start) : start_(start) {}
  void OnSample(int64_t time_us, const std::vector<int>& stack) override {
    times_.push_back(time_us);
    offsets_.push_back(ids_.size());
    ids_.insert(ids_.end(), stack.begin(), stack.end());
  }

  // {"startTime", "endTime", "functions": [[name, url, line, column,
  //  source id]...],
  //  "samples": [[time, id...]...]}, ids innermost first.
  std::string ToJSON(IsolateImpl* iso, int64_t end) const {
    // Positions become the functions around them, numbered in order of
    // first appearance.
    std::vector<int> function_of;  // position -> index in `functions`
    std::vector<SampledFunction> functions;  // copies: finding more moves the sampler's
    std::map<int, int> index_of;  // function id -> index
    auto index = [&](int position) {
      if (position < 0) return -1;
      if (static_cast<size_t>(position) >= function_of.size()) function_of.resize(position + 1, -2);
      int& slot = function_of[position];
      if (slot == -2) {
        const SampledFunction* f = SampledFunctionAt(iso, position);
        if (f == nullptr) {
          slot = -1;
        } else {
          auto it = index_of.find(f->id);
          if (it == index_of.end()) {
            it = index_of.emplace(f->id, static_cast<int>(functions.size())).first;
            functions.push_back(*f);
          }
          slot = it->second;
        }
      }
      return slot;
    };
    std::string samples;
    for (size_t i = 0; i < times_.size(); ++i) {
      if (i) samples.push_back(',');
      samples += "[" + std::to_string(times_[i]);
      size_t end_at = i + 1 < offsets_.size() ? offsets_[i + 1] : ids_.size();
      for (size_t j = offsets_[i]; j < end_at; ++j) {
        int k = index(ids_[j]);
        if (k >= 0) samples += "," + std::to_string(k);
      }
      samples.push_back(']');
    }
    std::string out = "{\"startTime\":" + std::to_string(start_) +
                      ",\"endTime\":" + std::to_string(end) + ",\"functions\":[";
    for (size_t i = 0; i < functions.size(); ++i) {
      const SampledFunction* f = &functions[i];
      if (i) out.push_back(',');
      out += "[";
      AppendString(&out, f->name);
      out.push_back(',');
      AppendString(&out, f->url);
      out += "," + std::to_string(f->line) + "," + std::to_string(f->column) + "," +
             std::to_string(f->source_id) + "]";
    }
    out += "],\"samples\":[" + samples + "]}";
    return out;
  }

 private:
  static void AppendString(std::string* out, const std::u16string& s) {
    static const char kHex[] = "0123456789abcdef";
    out->push_back('"');
    for (char16_t c : s) {
      if (c == '"' || c == '\\') {
        out->push_back('\\');
        out->push_back(static_cast<char>(c));
      } else if (c < 0x20 || c > 0x7e) {
        out->append("\\u");
        for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(c >> shift) & 15]);
      } else {
        out->push_back(static_cast<char>(c));
      }
    }
    out->push_back('"');
  }

  int64_t start_;
  std::vector<int64_t> times_;
  std::vector<size_t> offsets_;
  std::vector<int> ids_;
};

std::map<std::pair<IsolateImpl*, int>, std::unique_ptr<CpuProfile>>& Profiles() {
  static auto* profiles = new std::map<std::pair<IsolateImpl*, int>, std::unique_ptr<CpuProfile>>();
  return *profiles;
}

// cpuProfileStart(sessionId, intervalMicros): false when one runs already.
bool NativeCpuProfileStart(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  int session = args.get(0).isInt32() ? args[0].toInt32() : 0;
  int64_t interval = args.get(1).isNumber() ? static_cast<int64_t>(args[1].toNumber()) : 1000;
  auto key = std::make_pair(iso, session);
  if (Profiles().count(key)) {
    args.rval().setBoolean(false);
    return true;
  }
  auto profile = std::make_unique<CpuProfile>(SamplerNowMicros());
  AddSamplerClient(iso, profile.get(), interval);
  Profiles()[key] = std::move(profile);
  args.rval().setBoolean(true);
  return true;
}

// cpuProfileStop(sessionId): the profile's JSON text, or null when none
// runs.
bool NativeCpuProfileStop(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  int session = args.get(0).isInt32() ? args[0].toInt32() : 0;
  args.rval().setNull();
  auto it = Profiles().find(std::make_pair(iso, session));
  if (it == Profiles().end()) return true;
  std::unique_ptr<CpuProfile> profile = std::move(it->second);
  Profiles().erase(it);
  RemoveSamplerClient(iso, profile.get());
  std::string text = profile->ToJSON(iso, SamplerNowMicros());
  JSString* str = JS_NewStringCopyN(cx, text.data(), text.size());
  if (str == nullptr) return false;
  args.rval().setString(str);
  return true;
}

bool NativeMonotonicMicros(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNumber(static_cast<double>(SamplerNowMicros()));
  return true;
}

class ProgressRecorder : public ActivityControl {
 public:
  ControlOption ReportProgressValue(uint32_t done, uint32_t total) override {
    steps.emplace_back(done, total);
    return kContinue;
  }
  std::vector<std::pair<uint32_t, uint32_t>> steps;
};

class StringStream : public OutputStream {
 public:
  void EndOfStream() override {}
  int GetChunkSize() override { return 1 << 16; }
  WriteResult WriteAsciiChunk(char* data, int size) override {
    text.append(data, size);
    return kContinue;
  }
  std::string text;
};

// takeHeapSnapshot(): [progress steps as [done, total] pairs, snapshot
// text], or null when the heap could not be walked.
bool NativeTakeHeapSnapshot(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  args.rval().setNull();
  ProgressRecorder progress;
  StringStream stream;
  {
    HandleScope scope(iso->api());
    const HeapSnapshot* snapshot = iso->api()->GetHeapProfiler()->TakeHeapSnapshot(&progress);
    if (snapshot == nullptr) return true;
    snapshot->Serialize(&stream);
    const_cast<HeapSnapshot*>(snapshot)->Delete();
  }
  JS::RootedObject steps(cx, JS::NewArrayObject(cx, progress.steps.size()));
  if (steps == nullptr) return false;
  for (size_t i = 0; i < progress.steps.size(); ++i) {
    JS::RootedObject pair(cx, JS::NewArrayObject(cx, 2));
    if (pair == nullptr || !JS_DefineElement(cx, pair, 0, progress.steps[i].first, JSPROP_ENUMERATE) ||
        !JS_DefineElement(cx, pair, 1, progress.steps[i].second, JSPROP_ENUMERATE) ||
        !JS_DefineElement(cx, steps, i, pair, JSPROP_ENUMERATE)) {
      return false;
    }
  }
  JS::RootedString text(cx, JS_NewStringCopyN(cx, stream.text.data(), stream.text.size()));
  if (text == nullptr) return false;
  JS::RootedObject result(cx, JS::NewArrayObject(cx, 2));
  if (result == nullptr || !JS_DefineElement(cx, result, 0, steps, JSPROP_ENUMERATE) ||
      !JS_DefineElement(cx, result, 1, text, JSPROP_ENUMERATE)) {
    return false;
  }
  args.rval().setObject(*result);
  return true;
}

// functionStart(url, line, column): [line, column] of the start of the
// function around a 1-based position, 0-based, or null.
bool NativeFunctionStart(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNull();
  if (!args.get(0).isString() || !args.get(1).isNumber() || !args.get(2).isNumber()) return true;
  JSString* str = args[0].toString();
  size_t length = JS_GetStringLength(str);
  std::u16string url(length, u'\0');
  if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(url.data(), length), str)) return false;
  int line = 0, column = 0;
  if (!FindFunctionStart(IsolateImpl::FromCx(cx), url, static_cast<uint32_t>(args[1].toNumber()),
                         static_cast<uint32_t>(args[2].toNumber()), &line, &column)) {
    return true;
  }
  JS::RootedObject pair(cx, JS::NewArrayObject(cx, 2));
  if (pair == nullptr || !JS_DefineElement(cx, pair, 0, line, JSPROP_ENUMERATE) ||
      !JS_DefineElement(cx, pair, 1, column, JSPROP_ENUMERATE)) {
    return false;
  }
  args.rval().setObject(*pair);
  return true;
}

bool NativeCollectGarbage(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS_GC(cx);
  args.rval().setUndefined();
  return true;
}

}  // namespace

// Adds the natives to the agent's host object and the profiler script's
// factory as host.profilers; false when the script failed to compile.
bool DefineProfilerNatives(JSContext* cx, JS::HandleObject host) {
  struct {
    const char* name;
    JSNative native;
    unsigned nargs;
  } const natives[] = {
      {"cpuProfileStart", NativeCpuProfileStart, 2},
      {"cpuProfileStop", NativeCpuProfileStop, 1},
      {"monotonicMicros", NativeMonotonicMicros, 0},
      {"takeHeapSnapshot", NativeTakeHeapSnapshot, 0},
      {"collectGarbage", NativeCollectGarbage, 0},
      {"functionStart", NativeFunctionStart, 3},
  };
  for (const auto& n : natives) {
    if (!JS_DefineFunction(cx, host, n.name, n.native, n.nargs, 0)) return false;
  }
  JS::CompileOptions compile(cx);
  compile.setFileAndLine("inspector-profilers", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedValue factory(cx);
  if (!text.init(cx, kProfilerAgentSource, std::strlen(kProfilerAgentSource),
                 JS::SourceOwnership::Borrowed) ||
      !JS::Evaluate(cx, compile, text, &factory)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return JS_DefineProperty(cx, host, "profilers", factory, 0);
}

}  // namespace internal
}  // namespace v8
