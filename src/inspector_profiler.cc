// Profiles written to files without a debugger: coverage (VORN_V8_COVERAGE),
// CPU profiles (--cpu-prof) and sampling heap profiles (--heap-prof).
//
// Each kind is an in-process inspector session that sends the engine's
// Profiler or HeapProfiler commands; the engine answers on this thread
// before Dispatch returns, so the exit hook's final command leaves the file
// written when it returns.
#include <unistd.h>

#include <cinttypes>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "debug_utils-inl.h"
#include "env-inl.h"
#include "inspector/vorn_string.h"
#include "inspector_agent.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_file.h"
#include "vorn_internals.h"

namespace vorn {
namespace profiler {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Global;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Value;

class V8ProfilerConnection;

// What the profilers keep per Environment.
struct ProfilerState {
  std::unique_ptr<V8ProfilerConnection> coverage_connection;
  std::unique_ptr<V8ProfilerConnection> cpu_profiler_connection;
  std::unique_ptr<V8ProfilerConnection> heap_profiler_connection;
  std::string coverage_directory;
  std::string cpu_prof_dir;
  std::string cpu_prof_name;
  uint64_t cpu_prof_interval = 1000;
  std::string heap_prof_dir;
  std::string heap_prof_name;
  uint64_t heap_prof_interval = 512 * 1024;
  Global<Function> source_map_cache_getter;
};

namespace {

// Every thread's environments share the table, so it is used under its
// lock; a state itself is used only on its environment's thread, and keeps
// its address while the table changes.
std::mutex states_mutex;

std::unordered_map<Environment*, std::unique_ptr<ProfilerState>>& States() {
  static auto* states = new std::unordered_map<Environment*, std::unique_ptr<ProfilerState>>();
  return *states;
}

ProfilerState* StateOf(Environment* env) {
  std::lock_guard<std::mutex> lock(states_mutex);
  auto& states = States();
  auto it = states.find(env);
  if (it != states.end()) return it->second.get();
  auto* state = new ProfilerState();
  states.emplace(env, std::unique_ptr<ProfilerState>(state));
  return state;
}

bool EnsureDirectory(const std::string& directory, const char* type) {
  fs::FSReqWrapSync req_wrap;  // cleans the request up
  int ret = fs::MKDirpSync(nullptr, &req_wrap.req, directory, 0777, nullptr);
  if (ret < 0 && ret != UV_EEXIST) {
    fprintf(stderr, "%s: Failed to create %s profile directory %s\n", uv_err_name(ret), type,
            directory.c_str());
    fflush(stderr);
    return false;
  }
  return true;
}

}  // namespace

class V8ProfilerConnection {
 public:
  explicit V8ProfilerConnection(Environment* env) : env_(env) {
    session_ = env->inspector_agent()->Connect(
        std::make_unique<V8ProfilerSessionDelegate>(this), false);
  }
  virtual ~V8ProfilerConnection() = default;

  virtual void Start() = 0;
  virtual void End() = 0;
  virtual const char* type() const = 0;
  virtual bool ending() const = 0;
  virtual std::string GetDirectory() const = 0;
  virtual std::string GetFilename() const = 0;
  virtual MaybeLocal<Object> GetProfile(Local<Object> result) = 0;

  virtual void WriteProfile(Local<Object> result) {
    Local<Context> context = env_->context();
    Local<Object> profile;
    if (!GetProfile(result).ToLocal(&profile)) return;
    Local<String> text;
    if (!v8::JSON::Stringify(context, profile).ToLocal(&text)) {
      fprintf(stderr, "Failed to stringify %s profile result\n", type());
      return;
    }
    Write(GetDirectory(), GetFilename(), text);
  }

  uint32_t DispatchMessage(const char* method, const char* params = nullptr,
                           bool is_profile_request = false) {
    uint32_t id = next_id_++;
    std::string message = std::string("{ \"id\": ") + std::to_string(id) + ", \"method\": \"" +
                          method + "\"";
    if (params != nullptr) message += std::string(", \"params\": ") + params;
    message += " }";
    if (is_profile_request) profile_ids_.insert(id);
    Debug(env_, DebugCategory::INSPECTOR_PROFILER, "Dispatching message %s\n", message.c_str());
    if (session_) {
      session_->Dispatch(v8_inspector::StringView(
          reinterpret_cast<const uint8_t*>(message.data()), message.size()));
    }
    return id;
  }

  Environment* env() const { return env_; }

 protected:
  // Writes `text` to directory/filename; false when it was not written.
  bool Write(const std::string& directory, const std::string& filename, Local<String> text) {
    if (!EnsureDirectory(directory, type())) return false;
    std::string path = directory + "/" + filename;
    int ret = WriteFileSync(env_->isolate(), path.c_str(), text);
    if (ret != 0) {
      fprintf(stderr, "%s: Failed to write file %s\n", uv_err_name(ret), path.c_str());
      fflush(stderr);
      return false;
    }
    Debug(env_, DebugCategory::INSPECTOR_PROFILER, "Written result to %s\n", path.c_str());
    return true;
  }

  MaybeLocal<Object> ProfileProperty(Local<Object> result, const char* kind) {
    Local<Context> context = env_->context();
    Local<Value> profile;
    if (!result->Get(context, FIXED_ONE_BYTE_STRING(env_->isolate(), "profile")).ToLocal(&profile)) {
      fprintf(stderr, "'profile' from %s profile result is undefined\n", kind);
      return MaybeLocal<Object>();
    }
    if (!profile->IsObject()) {
      fprintf(stderr, "'profile' from %s profile result is not an Object\n", kind);
      return MaybeLocal<Object>();
    }
    return profile.As<Object>();
  }

 private:
  class V8ProfilerSessionDelegate : public inspector::InspectorSessionDelegate {
   public:
    explicit V8ProfilerSessionDelegate(V8ProfilerConnection* connection)
        : connection_(connection) {}
    void SendMessageToFrontend(const v8_inspector::StringView& message) override {
      connection_->OnMessage(message);
    }

   private:
    V8ProfilerConnection* connection_;
  };

  void OnMessage(const v8_inspector::StringView& message) {
    Environment* env = env_;
    Isolate* isolate = env->isolate();
    HandleScope handle_scope(isolate);
    Local<Context> context = env->context();
    Context::Scope context_scope(context);
    const char* kind = type();
    Debug(env, DebugCategory::INSPECTOR_PROFILER, "Receive %s profile message\n", kind);
    std::string text = inspector::protocol::StringUtil::StringViewToUtf8(message);
    Local<String> json;
    if (!String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                             static_cast<int>(text.size()))
             .ToLocal(&json)) {
      fprintf(stderr, "Failed to convert %s profile message to V8 string\n", kind);
      return;
    }
    Local<Value> parsed;
    if (!v8::JSON::Parse(context, json).ToLocal(&parsed) || !parsed->IsObject()) {
      fprintf(stderr, "Failed to parse %s profile result as JSON object\n", kind);
      return;
    }
    Local<Object> response = parsed.As<Object>();
    Local<Value> id_value;
    if (!response->Get(context, FIXED_ONE_BYTE_STRING(isolate, "id")).ToLocal(&id_value) ||
        !id_value->IsUint32()) {
      fprintf(stderr, "Cannot retrieve id from the response message:\n%s\n", text.c_str());
      return;
    }
    uint32_t id = id_value.As<v8::Uint32>()->Value();
    if (profile_ids_.count(id) == 0) {
      Debug(env, DebugCategory::INSPECTOR_PROFILER, "%s\n", text.c_str());
      return;
    }
    Debug(env, DebugCategory::INSPECTOR_PROFILER, "Writing profile response (id = %" PRIu64 ")\n",
          static_cast<uint64_t>(id));
    Local<Value> result;
    if (!response->Get(context, FIXED_ONE_BYTE_STRING(isolate, "result")).ToLocal(&result)) {
      fprintf(stderr, "Failed to get 'result' from %s profile response\n", kind);
      return;
    }
    if (!result->IsObject()) {
      fprintf(stderr, "'result' from %s profile response is not an object\n", kind);
      return;
    }
    WriteProfile(result.As<Object>());
    profile_ids_.erase(id);
  }

  Environment* env_;
  std::unique_ptr<inspector::InspectorSession> session_;
  uint32_t next_id_ = 1;
  std::unordered_set<uint32_t> profile_ids_;
};

class V8CoverageConnection : public V8ProfilerConnection {
 public:
  using V8ProfilerConnection::V8ProfilerConnection;

  void Start() override {
    DispatchMessage("Profiler.enable");
    DispatchMessage("Profiler.startPreciseCoverage", "{ \"callCount\": true, \"detailed\": true }");
  }
  void End() override {
    Debug(env(), DebugCategory::INSPECTOR_PROFILER, "V8CoverageConnection::End(), ending = %s\n",
          ending_ ? "true" : "false");
    if (ending_) return;
    ending_ = true;
    TakeCoverage();
  }
  void TakeCoverage() { DispatchMessage("Profiler.takePreciseCoverage", nullptr, true); }
  void StopCoverage() { DispatchMessage("Profiler.stopPreciseCoverage"); }

  const char* type() const override { return "coverage"; }
  bool ending() const override { return ending_; }
  std::string GetDirectory() const override { return StateOf(env())->coverage_directory; }
  std::string GetFilename() const override {
    return FilenameFor(static_cast<uint64_t>(GetCurrentTimeInMicroseconds() / 1000));
  }
  MaybeLocal<Object> GetProfile(Local<Object> result) override { return result; }

  void WriteProfile(Local<Object> result) override {
    Environment* env = this->env();
    Isolate* isolate = env->isolate();
    HandleScope handle_scope(isolate);
    Local<Context> context = env->context();
    Context::Scope context_scope(context);
    ProfilerState* state = StateOf(env);
    if (state->source_map_cache_getter.IsEmpty()) return;
    Local<Object> profile;
    if (!GetProfile(result).ToLocal(&profile)) return;
    Local<Function> getter = state->source_map_cache_getter.Get(isolate);
    Local<Value> cache;
    {
      v8::TryCatch try_catch(isolate);
      if (!getter->Call(context, v8::Undefined(isolate), 0, nullptr).ToLocal(&cache)) return;
    }
    if (!cache->IsUndefined() &&
        profile->Set(context, FIXED_ONE_BYTE_STRING(isolate, "source-map-cache"), cache)
            .IsNothing()) {
      return;
    }
    Local<String> text;
    if (!v8::JSON::Stringify(context, profile).ToLocal(&text)) {
      fprintf(stderr, "Failed to stringify %s profile result\n", "coverage");
      return;
    }
    std::string directory = GetDirectory();
    if (!EnsureDirectory(directory, type())) return;
    // Two takes within one millisecond keep both files: the second takes
    // the next millisecond whose name is free.
    uint64_t ms = static_cast<uint64_t>(GetCurrentTimeInMicroseconds() / 1000);
    if (ms <= last_ms_) ms = last_ms_ + 1;
    while (access((directory + "/" + FilenameFor(ms)).c_str(), F_OK) == 0) ++ms;
    last_ms_ = ms;
    Write(directory, FilenameFor(ms), text);
  }

 private:
  std::string FilenameFor(uint64_t ms) const {
    return "coverage-" + std::to_string(uv_os_getpid()) + "-" + std::to_string(ms) + "-" +
           std::to_string(env()->thread_id()) + ".json";
  }

  bool ending_ = false;
  uint64_t last_ms_ = 0;
};

class V8CpuProfilerConnection : public V8ProfilerConnection {
 public:
  using V8ProfilerConnection::V8ProfilerConnection;

  void Start() override {
    DispatchMessage("Profiler.enable");
    std::string params = "{ \"interval\": " + std::to_string(StateOf(env())->cpu_prof_interval) + " }";
    DispatchMessage("Profiler.setSamplingInterval", params.c_str());
    DispatchMessage("Profiler.start");
  }
  void End() override {
    Debug(env(), DebugCategory::INSPECTOR_PROFILER,
          "V8CpuProfilerConnection::End(), ending = %s\n", ending_ ? "true" : "false");
    if (ending_) return;
    ending_ = true;
    DispatchMessage("Profiler.stop", nullptr, true);
  }
  const char* type() const override { return "CPU"; }
  bool ending() const override { return ending_; }
  std::string GetDirectory() const override { return StateOf(env())->cpu_prof_dir; }
  std::string GetFilename() const override { return StateOf(env())->cpu_prof_name; }
  MaybeLocal<Object> GetProfile(Local<Object> result) override {
    return ProfileProperty(result, "CPU");
  }

 private:
  bool ending_ = false;
};

class V8HeapProfilerConnection : public V8ProfilerConnection {
 public:
  using V8ProfilerConnection::V8ProfilerConnection;

  void Start() override {
    DispatchMessage("HeapProfiler.enable");
    std::string params =
        "{ \"samplingInterval\": " + std::to_string(StateOf(env())->heap_prof_interval) + " }";
    DispatchMessage("HeapProfiler.startSampling", params.c_str());
  }
  void End() override {
    Debug(env(), DebugCategory::INSPECTOR_PROFILER,
          "V8HeapProfilerConnection::End(), ending = %s\n", ending_ ? "true" : "false");
    if (ending_) return;
    ending_ = true;
    DispatchMessage("HeapProfiler.stopSampling", nullptr, true);
  }
  const char* type() const override { return "heap"; }
  bool ending() const override { return ending_; }
  std::string GetDirectory() const override { return StateOf(env())->heap_prof_dir; }
  std::string GetFilename() const override { return StateOf(env())->heap_prof_name; }
  MaybeLocal<Object> GetProfile(Local<Object> result) override {
    return ProfileProperty(result, "heap");
  }

 private:
  bool ending_ = false;
};

namespace {

void EndStartedProfilers(void* arg) {
  auto* env = static_cast<Environment*>(arg);
  Debug(env, DebugCategory::INSPECTOR_PROFILER, "%s", "EndStartedProfilers\n");
  ProfilerState* state;
  {
    std::lock_guard<std::mutex> lock(states_mutex);
    auto it = States().find(env);
    if (it == States().end()) return;
    state = it->second.get();
  }
  // Ending a profile reads its settings from the state (StateOf).
  if (state->cpu_profiler_connection) state->cpu_profiler_connection->End();
  if (state->heap_profiler_connection) state->heap_profiler_connection->End();
  if (state->coverage_connection) state->coverage_connection->End();
  // The at-exit hooks run after the Environment's cleanup, as its last
  // work: the state goes with them.
  std::lock_guard<std::mutex> lock(states_mutex);
  States().erase(env);
}

}  // namespace

void StartProfilers(Environment* env) {
  env->AtExit(EndStartedProfilers, env);
  ProfilerState* state = StateOf(env);
  std::optional<std::string> coverage =
      env->env_vars() ? env->env_vars()->Get("VORN_V8_COVERAGE") : std::nullopt;
  if (coverage.has_value() && !coverage->empty()) {
    CHECK(!state->coverage_connection);
    state->coverage_connection = std::make_unique<V8CoverageConnection>(env);
    state->coverage_connection->Start();
  }
  const auto& options = env->options();
  if (options->cpu_prof) {
    state->cpu_prof_interval = options->cpu_prof_interval;
    state->cpu_prof_dir = options->cpu_prof_dir.empty() ? env->GetCwd() : options->cpu_prof_dir;
    state->cpu_prof_name = options->cpu_prof_name.empty()
                               ? DiagnosticFilename::MakeFilename(env->thread_id(), "CPU", "cpuprofile")
                               : options->cpu_prof_name;
    CHECK(!state->cpu_profiler_connection);
    state->cpu_profiler_connection = std::make_unique<V8CpuProfilerConnection>(env);
    state->cpu_profiler_connection->Start();
  }
  if (options->heap_prof) {
    state->heap_prof_interval = options->heap_prof_interval;
    state->heap_prof_dir = options->heap_prof_dir.empty() ? env->GetCwd() : options->heap_prof_dir;
    state->heap_prof_name = options->heap_prof_name.empty()
                                ? DiagnosticFilename::MakeFilename(env->thread_id(), "Heap", "heapprofile")
                                : options->heap_prof_name;
    CHECK(!state->heap_profiler_connection);
    state->heap_profiler_connection = std::make_unique<V8HeapProfilerConnection>(env);
    state->heap_profiler_connection->Start();
  }
}

namespace {

void SetCoverageDirectory(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Environment* env = Environment::GetCurrent(args);
  Utf8Value directory(env->isolate(), args[0].As<String>());
  StateOf(env)->coverage_directory = *directory;
}

void SetSourceMapCacheGetter(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsFunction());
  Environment* env = Environment::GetCurrent(args);
  StateOf(env)->source_map_cache_getter.Reset(env->isolate(), args[0].As<Function>());
}

void TakeCoverage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  auto* connection = static_cast<V8CoverageConnection*>(StateOf(env)->coverage_connection.get());
  Debug(env, DebugCategory::INSPECTOR_PROFILER, "TakeCoverage, connection %s nullptr\n",
        connection == nullptr ? "==" : "!=");
  if (connection == nullptr) return;
  Debug(env, DebugCategory::INSPECTOR_PROFILER, "taking coverage\n");
  connection->TakeCoverage();
}

void StopCoverage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  auto* connection = static_cast<V8CoverageConnection*>(StateOf(env)->coverage_connection.get());
  Debug(env, DebugCategory::INSPECTOR_PROFILER, "StopCoverage, connection %s nullptr\n",
        connection == nullptr ? "==" : "!=");
  if (connection == nullptr) return;
  Debug(env, DebugCategory::INSPECTOR_PROFILER, "Stopping coverage\n");
  connection->StopCoverage();
}

void Initialize(Local<Object> target, Local<Value> unused, Local<Context> context, void* priv) {
  SetMethod(context, target, "setCoverageDirectory", SetCoverageDirectory);
  SetMethod(context, target, "setSourceMapCacheGetter", SetSourceMapCacheGetter);
  SetMethod(context, target, "takeCoverage", TakeCoverage);
  SetMethod(context, target, "stopCoverage", StopCoverage);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SetCoverageDirectory);
  registry->Register(SetSourceMapCacheGetter);
  registry->Register(TakeCoverage);
  registry->Register(StopCoverage);
}

}  // namespace

}  // namespace profiler
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(profiler, vorn::profiler::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(profiler, vorn::profiler::RegisterExternalReferences)
