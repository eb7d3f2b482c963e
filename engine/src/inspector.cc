// The inspector back end: V8's inspector interface over SpiderMonkey's
// Debugger.
//
// The domains are served by an agent script (inspector_agent.inc) that runs
// in a hidden global of its own compartment, invisible to every Debugger,
// beside the promise watcher's: neither makes the other's compartment a
// debuggee. The agent owns one Debugger whose debuggees are the contexts
// reported through contextCreated; it parses and writes protocol messages
// itself and reaches the embedder only through the natives below (sending
// a message, the pause loop, the clock). Pausing happens inside a Debugger
// hook: the agent calls runMessageLoopOnPause there, and commands that
// resume end the loop through quitMessageLoopOnPause. While paused, code of
// the debuggees runs only through the Debugger (frame eval, Object.call),
// and the jobs it queues stay in the isolate's queue for the next
// checkpoint (the queue is not set aside, microtask.cc).
#include <js/CompilationAndEvaluation.h>
#include <js/Debug.h>
#include <js/SourceText.h>
#include <js/friend/StackLimits.h>
#include <jsfriendapi.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>
#include <string>

#include "api.h"
#include "jobs.h"
#include "v8-inspector.h"

namespace v8_inspector {

namespace {

class OwnedBuffer : public StringBuffer {
 public:
  explicit OwnedBuffer(StringView view) : is8_(view.is8Bit()) {
    if (is8_)
      bytes_.assign(view.characters8(), view.characters8() + view.length());
    else
      units_.assign(view.characters16(), view.characters16() + view.length());
  }
  explicit OwnedBuffer(std::u16string units)
      : is8_(false), units_(units.begin(), units.end()) {}
  StringView string() const override {
    return is8_ ? StringView(bytes_.data(), bytes_.size())
                : StringView(units_.data(), units_.size());
  }

 private:
  bool is8_;
  std::basic_string<uint8_t> bytes_;
  std::basic_string<uint16_t> units_;
};

}  // namespace

std::unique_ptr<StringBuffer> StringBuffer::create(StringView view) {
  return std::make_unique<OwnedBuffer>(view);
}

bool V8InspectorSession::canDispatchMethod(StringView method) {
  static const char* const kDomains[] = {"Runtime.", "Debugger.", "Profiler.",
                                         "HeapProfiler.", "Console.", "Schema."};
  for (const char* domain : kDomains) {
    size_t n = std::strlen(domain);
    if (method.length() < n) continue;
    bool match = true;
    for (size_t i = 0; i < n && match; ++i) {
      uint16_t c = method.is8Bit() ? method.characters8()[i] : method.characters16()[i];
      match = c == static_cast<uint8_t>(domain[i]);
    }
    if (match) return true;
  }
  return false;
}

}  // namespace v8_inspector

namespace v8 {
namespace internal {

// inspector_profilers.cc
bool DefineProfilerNatives(JSContext* cx, JS::HandleObject host);

namespace {

using v8_inspector::StringView;
using v8_inspector::V8ContextInfo;
using v8_inspector::V8Inspector;
using v8_inspector::V8InspectorClient;
using v8_inspector::V8InspectorSession;
using v8_inspector::V8StackTrace;

constexpr char kContextIdKey[] = "inspector.context_id";

constexpr char kAgentSource[] =
#include "inspector_agent.inc"
    ;

const JSClass kAgentGlobalClass = {
    "InspectorAgent", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
    JS_NULL_CLASS_SPEC, JS_NULL_CLASS_EXT, JS_NULL_OBJECT_OPS};

class InspectorImpl;
class SessionImpl;

std::u16string ToUnits(Isolate* isolate, Local<String> s) {
  if (s.IsEmpty()) return std::u16string();
  std::u16string units(s->Length(), u'\0');
  s->Write(isolate, reinterpret_cast<uint16_t*>(units.data()), 0, static_cast<int>(units.size()),
           String::NO_NULL_TERMINATION);
  return units;
}

void AppendJSONString(std::u16string* out, const std::u16string& s) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back(u'"');
  for (char16_t c : s) {
    if (c == u'"' || c == u'\\') {
      out->push_back(u'\\');
      out->push_back(c);
    } else if (c < 0x20) {
      out->append(u"\\u00");
      out->push_back(static_cast<char16_t>(kHex[c >> 4]));
      out->push_back(static_cast<char16_t>(kHex[c & 15]));
    } else {
      out->push_back(c);
    }
  }
  out->push_back(u'"');
}

// A stack captured for the inspector's reports: frames as the protocol's
// Runtime.StackTrace shows them (0-based lines and columns). Script ids
// are the engine's own.
class StackTraceImpl : public V8StackTrace {
 public:
  struct Frame {
    std::u16string function_name;
    std::u16string url;
    std::u16string script_id;
    int line;    // 1-based, 0 when unknown
    int column;  // 1-based, 0 when unknown
  };

  static std::unique_ptr<StackTraceImpl> From(Isolate* isolate, Local<StackTrace> trace) {
    auto result = std::make_unique<StackTraceImpl>();
    if (trace.IsEmpty()) return result;
    for (int i = 0; i < trace->GetFrameCount(); ++i) {
      Local<StackFrame> frame = trace->GetFrame(isolate, i);
      std::string id = std::to_string(frame->GetScriptId());
      result->frames_.push_back({ToUnits(isolate, frame->GetFunctionName()),
                                 ToUnits(isolate, frame->GetScriptNameOrSourceURL()),
                                 std::u16string(id.begin(), id.end()), frame->GetLineNumber(),
                                 frame->GetColumn()});
    }
    return result;
  }

  StringView firstNonEmptySourceURL() const override {
    for (const Frame& f : frames_) {
      if (!f.url.empty()) return View(f.url);
    }
    return StringView();
  }
  bool isEmpty() const override { return frames_.empty(); }
  StringView topSourceURL() const override { return frames_.empty() ? StringView() : View(frames_[0].url); }
  int topLineNumber() const override { return frames_.empty() ? 0 : frames_[0].line; }
  int topColumnNumber() const override { return frames_.empty() ? 0 : frames_[0].column; }
  int topScriptId() const override {
    return frames_.empty() ? 0 : std::stoi(std::string(frames_[0].script_id.begin(), frames_[0].script_id.end()));
  }
  StringView topFunctionName() const override {
    return frames_.empty() ? StringView() : View(frames_[0].function_name);
  }
  std::unique_ptr<v8_inspector::StringBuffer> toString() const override {
    return std::make_unique<v8_inspector::OwnedBuffer>(JSON());
  }
  std::unique_ptr<V8StackTrace> clone() override {
    auto copy = std::make_unique<StackTraceImpl>();
    copy->frames_ = frames_;
    return copy;
  }

  std::u16string JSON() const {
    std::u16string out = u"{\"callFrames\":[";
    for (size_t i = 0; i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      if (i) out.push_back(u',');
      out.append(u"{\"functionName\":");
      AppendJSONString(&out, f.function_name);
      out.append(u",\"scriptId\":");
      AppendJSONString(&out, f.script_id);
      out.append(u",\"url\":");
      AppendJSONString(&out, f.url);
      std::string rest = ",\"lineNumber\":" + std::to_string(f.line > 0 ? f.line - 1 : 0) +
                         ",\"columnNumber\":" + std::to_string(f.column > 0 ? f.column - 1 : 0) + "}";
      out.append(rest.begin(), rest.end());
    }
    out.append(u"]}");
    return out;
  }

 private:
  static StringView View(const std::u16string& s) {
    return StringView(reinterpret_cast<const uint16_t*>(s.data()), s.size());
  }
  std::vector<Frame> frames_;
};

JSString* NewStringFromView(JSContext* cx, StringView view) {
  if (view.is8Bit()) {
    // Protocol text arrives as UTF-8 in 8-bit views; bytes that are not
    // UTF-8 are taken one character each, as Latin-1.
    const char* bytes = reinterpret_cast<const char*>(view.characters8());
    JSString* s = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(bytes, view.length()));
    if (s != nullptr) return s;
    JS_ClearPendingException(cx);
    return JS_NewStringCopyN(cx, bytes, view.length());
  }
  return JS_NewUCStringCopyN(cx, reinterpret_cast<const char16_t*>(view.characters16()),
                             view.length());
}

std::u16string StringToUnits(JSContext* cx, JSString* str) {
  size_t length = JS_GetStringLength(str);
  std::u16string units(length, u'\0');
  if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(units.data(), length), str))
    units.clear();
  return units;
}

std::unique_ptr<v8_inspector::StringBuffer> BufferOf(JSContext* cx, JSString* str) {
  return std::make_unique<v8_inspector::OwnedBuffer>(StringToUnits(cx, str));
}

class SessionImpl : public V8InspectorSession {
 public:
  SessionImpl(InspectorImpl* inspector, int id, V8Inspector::Channel* channel)
      : inspector_(inspector), id_(id), channel_(channel) {}
  ~SessionImpl() override;

  void dispatchProtocolMessage(StringView message) override;
  std::unique_ptr<v8_inspector::StringBuffer> stateJSON() override {
    return v8_inspector::StringBuffer::create(StringView());
  }
  void schedulePauseOnNextStatement(StringView reason, StringView details) override;
  void cancelPauseOnNextStatement() override;
  void breakProgram(StringView reason, StringView details) override;
  void setSkipAllPauses(bool skip) override;
  void resume(bool terminate) override;
  void stepOver() override;

  V8Inspector::Channel* channel() { return channel_; }
  int id() const { return id_; }

 private:
  void Call(const char* method, StringView a = StringView(), StringView b = StringView(),
            int flag = 0);

  InspectorImpl* inspector_;
  int id_;
  V8Inspector::Channel* channel_;
};

class InspectorImpl : public V8Inspector {
 public:
  InspectorImpl(IsolateImpl* iso, V8InspectorClient* client);
  ~InspectorImpl() override;

  bool Start();

  void contextCreated(const V8ContextInfo& info) override;
  void contextDestroyed(Local<Context> context) override;
  void resetContextGroup(int) override;
  MaybeLocal<Context> contextById(int id) override;
  void idleStarted() override {}
  void idleFinished() override {}
  void asyncTaskScheduled(StringView, void*, bool) override {}
  void asyncTaskCanceled(void*) override {}
  void asyncTaskStarted(void*) override {}
  void asyncTaskFinished(void*) override {}
  void allAsyncTasksCanceled() override {}
  unsigned exceptionThrown(Local<Context> context, StringView message,
                           Local<Value> exception, StringView detailed, StringView url,
                           unsigned line, unsigned column, std::unique_ptr<V8StackTrace> trace,
                           int scriptId) override;
  void exceptionRevoked(Local<Context>, unsigned, StringView) override {}
  std::unique_ptr<V8InspectorSession> connect(int group, Channel* channel,
                                              StringView state) override;
  std::unique_ptr<V8StackTrace> createStackTrace(Local<StackTrace> trace) override {
    return StackTraceImpl::From(iso_->api(), trace);
  }
  std::unique_ptr<V8StackTrace> captureStackTrace(bool full) override {
    HandleScope scope(iso_->api());
    return StackTraceImpl::From(iso_->api(),
                                StackTrace::CurrentStackTrace(iso_->api(), full ? 200 : 1));
  }

  // Calls agent[method](...args) in the agent's realm; false when it threw
  // (the exception is dropped: the agent answers errors itself).
  bool CallAgent(const char* method, JS::HandleValueArray args,
                 JS::MutableHandleValue result);

  IsolateImpl* iso() { return iso_; }
  V8InspectorClient* client() { return client_; }
  JSObject* agent_global() { return agent_global_; }
  SessionImpl* session(int id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
  }
  void RemoveSession(int id) { sessions_.erase(id); }
  int ContextIdOf(JSObject* global);

 private:
  IsolateImpl* iso_;
  V8InspectorClient* client_;
  size_t tracer_ = 0;
  JS::Heap<JSObject*> agent_global_;
  JS::Heap<JSObject*> agent_;
  std::map<int, JS::Heap<JSObject*>> contexts_;
  std::map<int, SessionImpl*> sessions_;
  int next_context_id_ = 1;
  int next_session_id_ = 1;
};

// Inspectors alive, so that the console of a context that outlived its
// inspector finds it gone.
std::mutex g_live_mutex;
std::set<const void*>& LiveInspectors() {
  static std::set<const void*> live;
  return live;
}
bool IsLive(const void* inspector) {
  std::lock_guard<std::mutex> lock(g_live_mutex);
  return LiveInspectors().count(inspector) != 0;
}

// The agent's natives run in the agent's realm, whose global holds the
// inspector in its first application slot.
constexpr uint32_t kAgentGlobalInspectorSlot = 0;

InspectorImpl* InspectorOfAgentRealm(JSContext* cx) {
  JSObject* global = JS::CurrentGlobalOrNull(cx);
  if (global == nullptr || JS::GetClass(global) != &kAgentGlobalClass) return nullptr;
  const JS::Value& slot = JS::GetReservedSlot(global, kAgentGlobalInspectorSlot);
  return slot.isUndefined() ? nullptr : static_cast<InspectorImpl*>(slot.toPrivate());
}

// send(sessionId, callId, text): a response when callId > 0, else an event.
bool NativeSend(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  InspectorImpl* inspector = InspectorOfAgentRealm(cx);
  if (inspector == nullptr) return true;
  if (args.length() < 3 || !args[0].isInt32() || !args[1].isInt32() || !args[2].isString())
    return true;
  SessionImpl* session = inspector->session(args[0].toInt32());
  if (session == nullptr) return true;
  auto buffer = BufferOf(cx, args[2].toString());
  if (args[1].toInt32() > 0)
    session->channel()->sendResponse(args[1].toInt32(), std::move(buffer));
  else
    session->channel()->sendNotification(std::move(buffer));
  return true;
}

bool NativeRunLoop(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (InspectorImpl* inspector = InspectorOfAgentRealm(cx)) inspector->client()->runMessageLoopOnPause(1);
  return true;
}

bool NativeQuitLoop(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (InspectorImpl* inspector = InspectorOfAgentRealm(cx)) inspector->client()->quitMessageLoopOnPause();
  return true;
}

bool NativeRunIfWaiting(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  if (InspectorImpl* inspector = InspectorOfAgentRealm(cx)) inspector->client()->runIfWaitingForDebugger(1);
  return true;
}

bool NativeNow(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  InspectorImpl* inspector = InspectorOfAgentRealm(cx);
  double now = inspector ? inspector->client()->currentTimeMS() : 0;
  if (now == 0) now = JS_Now() / 1000.0;
  args.rval().setDouble(now);
  return true;
}

// resourceNameToUrl(name): the embedder's URL for a script's resource
// name, or the name itself.
bool NativeResourceNameToUrl(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.get(0).isString()) {
    args.rval().setString(JS_GetEmptyString(cx));
    return true;
  }
  JS::RootedString name(cx, args[0].toString());
  args.rval().setString(name);
  InspectorImpl* inspector = InspectorOfAgentRealm(cx);
  if (inspector == nullptr) return true;
  std::u16string units = StringToUnits(cx, name);
  auto url = inspector->client()->resourceNameToUrl(
      StringView(reinterpret_cast<const uint16_t*>(units.data()), units.size()));
  if (url == nullptr) return true;
  JSString* text = NewStringFromView(cx, url->string());
  if (text == nullptr) return false;
  args.rval().setString(text);
  return true;
}

// ensureDefaultContext(): asks the client for the group's default context
// and reports it when it was not known yet; true when one exists.
bool NativeEnsureDefaultContext(JSContext* cx, unsigned argc, JS::Value* vp);

// commandLineAPI(contextId): an object in the context's realm that the
// client filled with its command-line helpers, or undefined.
bool NativeCommandLineAPI(JSContext* cx, unsigned argc, JS::Value* vp);

bool NativeMaxAsyncDepth(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  int depth = args.get(0).isInt32() ? args[0].toInt32() : 0;
  if (InspectorImpl* inspector = InspectorOfAgentRealm(cx))
    inspector->client()->maxAsyncCallStackDepthChanged(depth);
  return true;
}

const char* const kConsoleMethods[] = {
    "debug", "error", "info", "log", "warn", "dir", "dirxml", "table", "trace",
    "group", "groupCollapsed", "groupEnd", "clear", "count", "countReset", "assert",
    "profile", "profileEnd", "time", "timeLog", "timeEnd", "timeStamp", "context",
};
constexpr int kConsoleMethodCount = sizeof(kConsoleMethods) / sizeof(kConsoleMethods[0]);

// The console of a context: each method hands its name and arguments to
// the agent. Reserved slot 0 holds the context id times the method count
// plus the method's index, slot 1 the inspector.
bool ConsoleMethod(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The callee's slot is the return value's: read it first.
  int32_t packed = js::GetFunctionNativeReserved(&args.callee(), 0).toInt32();
  auto* inspector = static_cast<InspectorImpl*>(
      js::GetFunctionNativeReserved(&args.callee(), 1).toPrivate());
  args.rval().setUndefined();
  if (!IsLive(inspector)) return true;
  JS::RootedValue context_id(cx, JS::Int32Value(packed / kConsoleMethodCount));
  JS::RootedString type_name(cx, JS_NewStringCopyZ(cx, kConsoleMethods[packed % kConsoleMethodCount]));
  if (type_name == nullptr) return false;
  JS::RootedValue type(cx, JS::StringValue(type_name));
  JS::RootedObject list(cx, JS::NewArrayObject(cx, args.length()));
  if (list == nullptr) return false;
  for (unsigned i = 0; i < args.length(); ++i) {
    if (!JS_SetElement(cx, list, i, args[i])) return false;
  }
  JS::RootedValueArray<3> call_args(cx);
  call_args[0].set(context_id);
  call_args[1].set(type);
  call_args[2].setObject(*list);
  JS::RootedValue ignored(cx);
  {
    JSAutoRealm ar(cx, inspector->agent_global());
    for (size_t i = 0; i < 3; ++i) {
      if (!JS_WrapValue(cx, call_args[i])) return false;
    }
    inspector->CallAgent("consoleCall", call_args, &ignored);
  }
  return true;
}

JSFunction* NewAgentNative(JSContext* cx, JSNative native, unsigned nargs, const char* name) {
  return js::NewFunctionWithReserved(cx, native, nargs, 0, name);
}

InspectorImpl::InspectorImpl(IsolateImpl* iso, V8InspectorClient* client)
    : iso_(iso), client_(client) {
  tracer_ = iso->AddRootTracer([this](JSTracer* trc) {
    JS::TraceEdge(trc, &agent_global_, "inspector agent global");
    JS::TraceEdge(trc, &agent_, "inspector agent");
    for (auto& [id, global] : contexts_) JS::TraceEdge(trc, &global, "inspected context");
  });
  std::lock_guard<std::mutex> lock(g_live_mutex);
  LiveInspectors().insert(this);
}

InspectorImpl::~InspectorImpl() {
  if (agent_) {
    JSContext* cx = iso_->cx();
    JS::RootedValue ignored(cx);
    CallAgent("shutdown", JS::HandleValueArray::empty(), &ignored);
  }
  iso_->RemoveRootTracer(tracer_);
  if (agent_global_) JS::SetReservedSlot(agent_global_, kAgentGlobalInspectorSlot, JS::UndefinedValue());
  std::lock_guard<std::mutex> lock(g_live_mutex);
  LiveInspectors().erase(this);
}

bool InspectorImpl::Start() {
  JSContext* cx = iso_->cx();
  JS::RootedObject global(cx);
  JS::RootedValue setup(cx);
  if (!NewDebuggerRealm(cx, &kAgentGlobalClass, "inspector-agent", kAgentSource, &global,
                        &setup)) {
    JS_ClearPendingException(cx);
    return false;
  }
  JS::SetReservedSlot(global, kAgentGlobalInspectorSlot, JS::PrivateValue(this));
  JSAutoRealm ar(cx, global);
  struct {
    const char* name;
    JSNative native;
    unsigned nargs;
  } const natives[] = {
      {"send", NativeSend, 3},
      {"runMessageLoopOnPause", NativeRunLoop, 0},
      {"quitMessageLoopOnPause", NativeQuitLoop, 0},
      {"runIfWaitingForDebugger", NativeRunIfWaiting, 0},
      {"currentTimeMS", NativeNow, 0},
      {"maxAsyncCallStackDepthChanged", NativeMaxAsyncDepth, 1},
      {"resourceNameToUrl", NativeResourceNameToUrl, 1},
      {"ensureDefaultContext", NativeEnsureDefaultContext, 0},
      {"commandLineAPI", NativeCommandLineAPI, 1},
  };
  JS::RootedObject host(cx, JS_NewPlainObject(cx));
  if (host == nullptr) return false;
  for (const auto& n : natives) {
    JSFunction* fn = NewAgentNative(cx, n.native, n.nargs, n.name);
    if (fn == nullptr) return false;
    JS::RootedValue v(cx, JS::ObjectValue(*JS_GetFunctionObject(fn)));
    if (!JS_DefineProperty(cx, host, n.name, v, 0)) return false;
  }
  if (!DefineProfilerNatives(cx, host)) return false;
  JS::RootedValueArray<1> args(cx);
  args[0].setObject(*host);
  JS::RootedValue agent(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, setup, args, &agent) || !agent.isObject()) {
    JS_ClearPendingException(cx);
    return false;
  }
  agent_global_ = global;
  agent_ = &agent.toObject();
  return true;
}

bool InspectorImpl::CallAgent(const char* method, JS::HandleValueArray args,
                              JS::MutableHandleValue result) {
  JSContext* cx = iso_->cx();
  JS::RootedObject global(cx, agent_global_);
  JS::RootedObject agent(cx, agent_);
  JSAutoRealm ar(cx, global);
  JS::RootedValue fn(cx);
  bool ok = JS_GetProperty(cx, agent, method, &fn) &&
            JS::Call(cx, agent, fn, args, result);
  if (!ok) JS_ClearPendingException(cx);
  return ok;
}

int InspectorImpl::ContextIdOf(JSObject* global) {
  for (auto& [id, g] : contexts_) {
    if (g == global) return id;
  }
  return 0;
}

JSString* ViewString(JSContext* cx, StringView view) {
  JSString* s = NewStringFromView(cx, view);
  if (s != nullptr) return s;
  JS_ClearPendingException(cx);
  return JS_GetEmptyString(cx);
}

void InspectorImpl::contextCreated(const V8ContextInfo& info) {
  JSContext* cx = iso_->cx();
  JS::RootedObject global(cx, ObjectOf(info.context));
  if (ContextIdOf(global) != 0) return;
  int id = next_context_id_++;
  contexts_[id] = global;
  GetContextData(global)->named_values[kContextIdKey] = JS::Int32Value(id);

  // The inspector's console for the context, on its extras binding object.
  {
    JSAutoRealm ar(cx, global);
    JS::RootedObject console(cx, JS_NewPlainObject(cx));
    if (console == nullptr) return;
    for (int i = 0; i < kConsoleMethodCount; ++i) {
      const char* name = kConsoleMethods[i];
      JSFunction* fn = NewAgentNative(cx, ConsoleMethod, 0, name);
      if (fn == nullptr) return;
      JSObject* fn_obj = JS_GetFunctionObject(fn);
      js::SetFunctionNativeReserved(fn_obj, 0, JS::Int32Value(id * kConsoleMethodCount + i));
      js::SetFunctionNativeReserved(fn_obj, 1, JS::PrivateValue(this));
      JS::RootedValue v(cx, JS::ObjectValue(*fn_obj));
      if (!JS_DefineProperty(cx, console, name, v, JSPROP_ENUMERATE)) return;
    }
    Local<Object> extras = info.context->GetExtrasBindingObject();
    JS::RootedObject extras_obj(cx, ObjectOf(extras));
    JS::RootedValue v(cx, JS::ObjectValue(*console));
    if (!JS_DefineProperty(cx, extras_obj, "console", v, 0)) {
      JS_ClearPendingException(cx);
      return;
    }
  }

  JS::RootedValueArray<5> args(cx);
  JSAutoRealm ar(cx, agent_global_);
  args[0].setInt32(id);
  args[1].setObject(*global);
  args[2].setString(ViewString(cx, info.humanReadableName));
  args[3].setString(ViewString(cx, info.origin));
  args[4].setString(ViewString(cx, info.auxData));
  if (!JS_WrapValue(cx, args[1])) {
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedValue ignored(cx);
  CallAgent("addContext", args, &ignored);
}

void InspectorImpl::contextDestroyed(Local<Context> context) {
  int id = ContextIdOf(ObjectOf(context));
  if (id == 0) return;
  contexts_.erase(id);
  JSContext* cx = iso_->cx();
  JS::RootedValueArray<1> args(cx);
  args[0].setInt32(id);
  JS::RootedValue ignored(cx);
  CallAgent("removeContext", args, &ignored);
}

void InspectorImpl::resetContextGroup(int) {
  while (!contexts_.empty()) {
    int id = contexts_.begin()->first;
    contexts_.erase(contexts_.begin());
    JSContext* cx = iso_->cx();
    JS::RootedValueArray<1> args(cx);
    args[0].setInt32(id);
    JS::RootedValue ignored(cx);
    CallAgent("removeContext", args, &ignored);
  }
}

MaybeLocal<Context> InspectorImpl::contextById(int id) {
  auto it = contexts_.find(id);
  if (it == contexts_.end()) return MaybeLocal<Context>();
  return iso_->NewLocal<Context>(it->second.get());
}

unsigned InspectorImpl::exceptionThrown(Local<Context> context, StringView message,
                                        Local<Value> exception, StringView detailed,
                                        StringView url, unsigned line, unsigned column,
                                        std::unique_ptr<V8StackTrace> trace, int scriptId) {
  JSContext* cx = iso_->cx();
  JS::RootedValueArray<9> args(cx);
  JSAutoRealm ar(cx, agent_global_);
  args[0].setInt32(context.IsEmpty() ? 0 : ContextIdOf(ObjectOf(context)));
  args[1].setString(ViewString(cx, message));
  args[2].set(exception.IsEmpty() ? JS::UndefinedValue() : ValueOf(exception));
  args[3].setString(ViewString(cx, detailed));
  args[4].setString(ViewString(cx, url));
  args[5].setInt32(static_cast<int32_t>(line));
  args[6].setInt32(static_cast<int32_t>(column));
  args[7].setInt32(scriptId);
  // Stacks of this inspector are ours; another's is read through its
  // interface.
  if (trace != nullptr && !trace->isEmpty()) {
    auto text = trace->toString();
    args[8].setString(ViewString(cx, text->string()));
  }
  if (!JS_WrapValue(cx, args[2])) {
    JS_ClearPendingException(cx);
    return 0;
  }
  JS::RootedValue id(cx);
  if (!CallAgent("exceptionThrown", args, &id) || !id.isInt32()) return 0;
  return static_cast<unsigned>(id.toInt32());
}

std::unique_ptr<V8InspectorSession> InspectorImpl::connect(int, Channel* channel,
                                                           StringView) {
  int id = next_session_id_++;
  auto session = std::make_unique<SessionImpl>(this, id, channel);
  sessions_[id] = session.get();
  JSContext* cx = iso_->cx();
  JS::RootedValueArray<1> args(cx);
  args[0].setInt32(id);
  JS::RootedValue ignored(cx);
  CallAgent("connect", args, &ignored);
  return session;
}

bool NativeEnsureDefaultContext(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  InspectorImpl* inspector = InspectorOfAgentRealm(cx);
  args.rval().setBoolean(false);
  if (inspector == nullptr) return true;
  HandleScope scope(inspector->iso()->api());
  Local<Context> context = inspector->client()->ensureDefaultContextInGroup(1);
  if (context.IsEmpty()) {
    args.rval().setBoolean(false);
    return true;
  }
  if (inspector->ContextIdOf(ObjectOf(context)) == 0)
    inspector->contextCreated(V8ContextInfo(context, 1, StringView()));
  args.rval().setBoolean(true);
  return true;
}

bool NativeCommandLineAPI(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  InspectorImpl* inspector = InspectorOfAgentRealm(cx);
  args.rval().setUndefined();
  if (inspector == nullptr || !args.get(0).isInt32()) return true;
  HandleScope scope(inspector->iso()->api());
  Local<Context> context;
  if (!inspector->contextById(args[0].toInt32()).ToLocal(&context)) return true;
  JS::RootedObject api(cx);
  {
    JSAutoRealm ar(cx, ObjectOf(context));
    api = JS_NewPlainObject(cx);
    if (api == nullptr) return false;
  }
  inspector->client()->installAdditionalCommandLineAPI(context,
                                                      inspector->iso()->NewLocal<Object>(api.get()));
  JS::RootedValue result(cx, JS::ObjectValue(*api));
  if (!JS_WrapValue(cx, &result)) return false;
  args.rval().set(result);
  return true;
}

SessionImpl::~SessionImpl() {
  JSContext* cx = inspector_->iso()->cx();
  JS::RootedValueArray<1> args(cx);
  args[0].setInt32(id_);
  JS::RootedValue ignored(cx);
  inspector_->CallAgent("disconnect", args, &ignored);
  inspector_->RemoveSession(id_);
}

void SessionImpl::Call(const char* method, StringView a, StringView b, int flag) {
  JSContext* cx = inspector_->iso()->cx();
  JS::RootedValueArray<4> args(cx);
  JSAutoRealm ar(cx, inspector_->agent_global());
  args[0].setInt32(id_);
  args[1].setString(ViewString(cx, a));
  args[2].setString(ViewString(cx, b));
  args[3].setInt32(flag);
  JS::RootedValue ignored(cx);
  inspector_->CallAgent(method, args, &ignored);
}

void SessionImpl::dispatchProtocolMessage(StringView message) {
  Call("dispatch", message);
}
void SessionImpl::schedulePauseOnNextStatement(StringView reason, StringView details) {
  Call("schedulePause", reason, details);
}
void SessionImpl::cancelPauseOnNextStatement() { Call("cancelPause"); }
void SessionImpl::breakProgram(StringView reason, StringView details) {
  Call("breakProgram", reason, details);
}
void SessionImpl::setSkipAllPauses(bool skip) { Call("setSkipAllPauses", {}, {}, skip); }
void SessionImpl::resume(bool) { Call("resumeFromEmbedder"); }
void SessionImpl::stepOver() { Call("stepOverFromEmbedder"); }

}  // namespace

}  // namespace internal
}  // namespace v8

namespace v8_inspector {

int V8ContextInfo::executionContextId(v8::Local<v8::Context> context) {
  auto* data = v8::internal::GetContextData(context);
  auto it = data->named_values.find(v8::internal::kContextIdKey);
  if (it == data->named_values.end() || !it->second.get().isInt32()) return 0;
  return it->second.get().toInt32();
}

std::unique_ptr<V8Inspector> V8Inspector::create(v8::Isolate* isolate,
                                                 V8InspectorClient* client) {
  auto* iso = v8::internal::IsolateImpl::From(isolate);
  auto inspector = std::make_unique<v8::internal::InspectorImpl>(iso, client);
  if (!inspector->Start()) {
    v8::internal::Fatal("v8_inspector::V8Inspector::create()",
                        "the inspector's agent could not start");
  }
  return inspector;
}

}  // namespace v8_inspector
