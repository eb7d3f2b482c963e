// The inspector back end driven as an embedder drives it: a client whose
// pause loop answers from a script of commands, and a channel that keeps
// every message. Messages are read by JSON.parse in a context of their own
// that the inspector does not watch.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_test.h"
#include "v8-inspector.h"

namespace {

using v8_inspector::StringView;

std::string Utf8(StringView view) {
  std::string out;
  for (size_t i = 0; i < view.length(); ++i) {
    uint32_t c = view.is8Bit() ? view.characters8()[i] : view.characters16()[i];
    if (!view.is8Bit() && c >= 0xd800 && c <= 0xdbff && i + 1 < view.length()) {
      c = 0x10000 + ((c - 0xd800) << 10) + (view.characters16()[++i] - 0xdc00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// s as a JSON string.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

class Channel : public v8_inspector::V8Inspector::Channel {
 public:
  void sendResponse(int callId, std::unique_ptr<v8_inspector::StringBuffer> message) override {
    messages.push_back(Utf8(message->string()));
  }
  void sendNotification(std::unique_ptr<v8_inspector::StringBuffer> message) override {
    messages.push_back(Utf8(message->string()));
  }
  void flushProtocolNotifications() override {}

  std::vector<std::string> messages;
};

class InspectorTest;

class Client : public v8_inspector::V8InspectorClient {
 public:
  // Called once per pause with the Debugger.paused message; it sends the
  // commands of that pause and must end with one that resumes.
  std::function<void(const std::string& paused)> on_pause;
  std::vector<std::string>* messages = nullptr;
  v8_inspector::V8InspectorSession* session = nullptr;
  int pauses = 0;
  bool quit = false;

  void runMessageLoopOnPause(int) override {
    ++pauses;
    quit = false;
    std::string paused;
    for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
      if (it->find("\"Debugger.paused\"") != std::string::npos) {
        paused = *it;
        break;
      }
    }
    if (on_pause) on_pause(paused);
    if (!quit) Send(R"({"id":999999,"method":"Debugger.resume"})");
  }
  void quitMessageLoopOnPause() override { quit = true; }

  void Send(const std::string& text) {
    session->dispatchProtocolMessage(
        StringView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
};

class InspectorTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    reader_.Reset(isolate(), v8::Context::New(isolate()));
    inspector_ = v8_inspector::V8Inspector::create(isolate(), &client_);
    const char name[] = "main";
    inspector_->contextCreated(v8_inspector::V8ContextInfo(
        context(), 1, StringView(reinterpret_cast<const uint8_t*>(name), 4)));
    session_ = inspector_->connect(1, &channel_, StringView());
    client_.session = session_.get();
    client_.messages = &channel_.messages;
  }
  void TearDown() override {
    session_.reset();
    inspector_.reset();
    reader_.Reset();
    EngineTest::TearDown();
  }

  // Sends a command and returns its response.
  std::string Send(const std::string& text) {
    size_t before = channel_.messages.size();
    client_.Send(text);
    std::string id = Query(text, "m.id");
    for (size_t i = before; i < channel_.messages.size(); ++i) {
      if (Query(channel_.messages[i], "m.id") == id) return channel_.messages[i];
    }
    return "";
  }
  std::string Command(int id, const std::string& method, const std::string& params = "{}") {
    return Send("{\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                "\",\"params\":" + params + "}");
  }

  // String(expression) with m bound to the parsed message, in the reader's
  // context.
  std::string Query(const std::string& message, const std::string& expression) {
    v8::HandleScope scope(isolate());
    v8::Local<v8::Context> reader = reader_.Get(isolate());
    v8::Context::Scope context_scope(reader);
    v8::Local<v8::Value> parsed;
    if (!v8::JSON::Parse(reader, V8Str(message.c_str())).ToLocal(&parsed)) return "<not JSON>";
    std::string source = "(function (m) { try { return String(" + expression +
                         "); } catch (e) { return '<' + e + '>'; } })";
    v8::Local<v8::Value> fn = v8::Script::Compile(reader, V8Str(source.c_str()))
                                  .ToLocalChecked()
                                  ->Run(reader)
                                  .ToLocalChecked();
    v8::Local<v8::Value> args[] = {parsed};
    v8::Local<v8::Value> result =
        fn.As<v8::Function>()->Call(reader, v8::Undefined(isolate()), 1, args).ToLocalChecked();
    v8::String::Utf8Value text(isolate(), result);
    return *text;
  }

  // The events of a method since message `from`.
  std::vector<std::string> Events(const std::string& method, size_t from = 0) {
    std::vector<std::string> found;
    for (size_t i = from; i < channel_.messages.size(); ++i) {
      if (channel_.messages[i].find("\"method\":\"" + method + "\"") != std::string::npos)
        found.push_back(channel_.messages[i]);
    }
    return found;
  }

  Channel channel_;
  Client client_;
  std::unique_ptr<v8_inspector::V8Inspector> inspector_;
  std::unique_ptr<v8_inspector::V8InspectorSession> session_;
  v8::Global<v8::Context> reader_;
};

TEST_F(InspectorTest, MalformedCommands) {
  struct Case {
    const char* text;
    const char* expression;
    const char* expected;
  };
  const Case cases[] = {
      {"{", "m.error.code", "-32700"},
      {"[1]", "m.error.code + ' ' + m.error.message", "-32600 Message must be an object"},
      {"{\"method\":\"Runtime.enable\"}", "m.error.message", "Message must have integer 'id' property"},
      {"{\"id\":3,\"method\":5}", "m.id + ' ' + m.error.message", "3 Message must have string 'method' property"},
      {"{\"id\":4,\"method\":\"Runtime.nothing\"}", "m.error.code + ' ' + m.error.message",
       "-32601 'Runtime.nothing' wasn't found"},
      {"{\"id\":5,\"method\":\"Profiler.start\"}", "m.error.code", "-32601"},
      {"{\"id\":6,\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":5}}",
       "m.error.code + ' ' + m.error.data", "-32602 expression: string value expected"},
      {"{\"id\":7,\"method\":\"Runtime.getProperties\",\"params\":{\"objectId\":\"9.9.9\"}}",
       "m.error.code + ' ' + m.error.message", "-32000 Could not find object with given id"},
      {"{\"id\":8,\"method\":\"Debugger.setScriptSource\",\"params\":{}}", "m.error.code", "-32000"},
  };
  for (const Case& c : cases) {
    size_t before = channel_.messages.size();
    client_.Send(c.text);
    ASSERT_EQ(channel_.messages.size(), before + 1) << c.text;
    EXPECT_EQ(Query(channel_.messages.back(), c.expression), c.expected) << c.text;
  }
}

TEST_F(InspectorTest, RuntimeEnableReportsContexts) {
  std::string reply = Command(1, "Runtime.enable");
  EXPECT_EQ(Query(reply, "JSON.stringify(m.result)"), "{}");
  std::vector<std::string> created = Events("Runtime.executionContextCreated");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(Query(created[0], "m.params.context.id + ' ' + m.params.context.name"), "1 main");
  EXPECT_EQ(Query(Command(2, "Schema.getDomains"), "m.result.domains.map(d => d.name).join()"),
            "Runtime,Debugger,Console,Schema");
}

TEST_F(InspectorTest, EvaluateRemoteObjects) {
  Run("var sym = Symbol('s'); class Point { constructor() { this.x = 1; } }");
  struct Case {
    const char* expression;
    const char* shape;  // type/subtype/className/description or value
  };
  const Case cases[] = {
      {"undefined", "undefined"},
      {"null", "object/null"},
      {"true", "boolean=true"},
      {"42", "number=42 42"},
      {"-0", "number -0"},
      {"NaN", "number NaN"},
      {"1n", "bigint 1n"},
      {"'hi'", "string=hi"},
      {"sym", "symbol Symbol(s)"},
      {"[1, 2]", "object/array Array Array(2)"},
      {"({a: 1})", "object Object Object"},
      {"new Point()", "object Point Point"},
      {"(function f(a) { return a; })", "function Function function f(a) { return a; }"},
      {"Math.max", "function Function function max() { [native code] }"},
      {"/a+/g", "object/regexp RegExp /a+/g"},
      {"new Map([[1, 2]])", "object/map Map Map(1)"},
      {"new Set([1, 2, 3])", "object/set Set Set(3)"},
      {"new WeakMap()", "object/weakmap WeakMap WeakMap"},
      {"Promise.resolve(1)", "object/promise Promise Promise"},
      {"new Proxy({}, {})", "object/proxy Object Proxy"},
      {"new Uint8Array(3)", "object/typedarray Uint8Array Uint8Array(3)"},
      {"new ArrayBuffer(8)", "object/arraybuffer ArrayBuffer ArrayBuffer"},
      {"new Error('bad')", "object/error Error Error: bad"},
  };
  const char* shape =
      "m.result.result.type + (m.result.result.subtype ? '/' + m.result.result.subtype : '') + "
      "('value' in m.result.result && m.result.result.type !== 'object' ? '=' + m.result.result.value : '') + "
      "(m.result.result.className ? ' ' + m.result.result.className : '') + "
      "(m.result.result.description !== undefined ? ' ' + m.result.result.description.split('\\n')[0] : '')";
  int id = 1;
  for (const Case& c : cases) {
    std::string reply = Command(id++, "Runtime.evaluate",
                                "{\"expression\":" + Quote(c.expression) + "}");
    EXPECT_EQ(Query(reply, shape), c.shape) << c.expression << " " << reply;
  }
}

}  // namespace
