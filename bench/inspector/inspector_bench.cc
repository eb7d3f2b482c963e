// bench/inspector: compute.js run in a fresh context without a session,
// with an in-process session that sent Runtime.enable and Debugger.enable,
// and with that session and one breakpoint in a function never called.
//   inspector_bench MODE SCRIPT    MODE: plain, session or breakpoint
// Prints the seconds of the script's run (the context, the session and the
// breakpoint are made before the clock starts).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../engine/bench_engine.h"
#include "v8-inspector.h"

namespace {

class NullChannel : public v8_inspector::V8Inspector::Channel {
 public:
  void sendResponse(int, std::unique_ptr<v8_inspector::StringBuffer>) override {}
  void sendNotification(std::unique_ptr<v8_inspector::StringBuffer>) override {}
  void flushProtocolNotifications() override {}
};

void Send(v8_inspector::V8InspectorSession* session, const std::string& text) {
  session->dispatchProtocolMessage(v8_inspector::StringView(
      reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: inspector_bench plain|session|breakpoint SCRIPT\n");
    return 2;
  }
  std::string mode = argv[1];
  std::ifstream in(argv[2]);
  std::stringstream text;
  text << in.rdbuf();

  BenchEngine engine;
  v8::Isolate* isolate = engine.isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope context_scope(context);

  v8_inspector::V8InspectorClient client;
  NullChannel channel;
  std::unique_ptr<v8_inspector::V8Inspector> inspector;
  std::unique_ptr<v8_inspector::V8InspectorSession> session;
  if (mode != "plain") {
    inspector = v8_inspector::V8Inspector::create(isolate, &client);
    const uint8_t name[] = "bench";
    inspector->contextCreated(
        v8_inspector::V8ContextInfo(context, 1, v8_inspector::StringView(name, 5)));
    session = inspector->connect(1, &channel, v8_inspector::StringView());
    Send(session.get(), R"({"id":1,"method":"Runtime.enable"})");
    Send(session.get(), R"({"id":2,"method":"Debugger.enable"})");
    if (mode == "breakpoint")
      Send(session.get(),
           R"({"id":3,"method":"Debugger.setBreakpointByUrl","params":{"url":"compute.js","lineNumber":6}})");
  }

  v8::ScriptOrigin origin(isolate, v8::String::NewFromUtf8Literal(isolate, "compute.js"));
  v8::Local<v8::Script> script =
      v8::Script::Compile(context,
                          v8::String::NewFromUtf8(isolate, text.str().c_str()).ToLocalChecked(),
                          &origin)
          .ToLocalChecked();
  auto start = std::chrono::steady_clock::now();
  if (script->Run(context).IsEmpty()) return 1;
  auto end = std::chrono::steady_clock::now();
  printf("%.6f\n", std::chrono::duration<double>(end - start).count());
  return 0;
}
