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
    if (!quit) Send(R"j({"id":999999,"method":"Debugger.resume"})j");
  }
  void quitMessageLoopOnPause() override { quit = true; }
  // Adds answer = 42 to the command line.
  void installAdditionalCommandLineAPI(v8::Local<v8::Context> context,
                                       v8::Local<v8::Object> api) override {
    v8::Isolate* isolate = context->GetIsolate();
    api->Set(context, v8::String::NewFromUtf8Literal(isolate, "answer"), v8::Integer::New(isolate, 42))
        .Check();
  }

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
      {"{\"id\":5,\"method\":\"Profiler.start\"}", "m.error.code + ' ' + m.error.message",
       "-32000 Profiler is not enabled"},
      {"{\"id\":6,\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":5}}",
       "m.error.code + ' ' + m.error.data", "-32602 expression: string value expected"},
      {"{\"id\":7,\"method\":\"Runtime.getProperties\",\"params\":{\"objectId\":\"9.9.9\"}}",
       "m.error.code + ' ' + m.error.message", "-32000 Could not find object with given id"},
      {"{\"id\":8,\"method\":\"Debugger.setScriptSource\",\"params\":{}}", "m.error.code", "-32000"},
      // Bytes that are not UTF-8 are read as Latin-1.
      {"{\"id\":9,\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":\"'\xff'.charCodeAt(0)\"}}",
       "m.result.result.value", "255"},
      {"{\"id\":10,\"method\":\"Runtime.enable\",\"params\":5}", "m.error.code", "-32602"},
      {"{\"id\":11}", "m.error.message", "Message must have string 'method' property"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
       "m.error.code", "-32700"},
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
            "Runtime,Debugger,Console,Schema,Profiler,HeapProfiler");
  EXPECT_EQ(v8_inspector::V8ContextInfo::executionContextId(context()), 1);

  // A second context with aux data, then gone.
  v8::Local<v8::Context> other = v8::Context::New(isolate());
  const char name[] = "vm";
  const char aux[] = "{\"isDefault\":false}";
  v8_inspector::V8ContextInfo info(other, 1, StringView(reinterpret_cast<const uint8_t*>(name), 2));
  info.auxData = StringView(reinterpret_cast<const uint8_t*>(aux), sizeof(aux) - 1);
  inspector_->contextCreated(info);
  created = Events("Runtime.executionContextCreated");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(Query(created[1], "m.params.context.id + ' ' + m.params.context.auxData.isDefault"), "2 false");
  EXPECT_EQ(Query(Command(3, "Runtime.evaluate", R"j({"expression":"typeof globalThis.marker","contextId":2})j"),
                  "m.result.result.value"), "undefined");
  EXPECT_FALSE(inspector_->contextById(2).IsEmpty());
  inspector_->contextDestroyed(other);
  EXPECT_TRUE(inspector_->contextById(2).IsEmpty());
  std::vector<std::string> destroyed = Events("Runtime.executionContextDestroyed");
  ASSERT_EQ(destroyed.size(), 1u);
  EXPECT_EQ(Query(destroyed[0], "m.params.executionContextId"), "2");
  EXPECT_EQ(Query(Command(4, "Runtime.evaluate", R"j({"expression":"1","contextId":2})j"), "m.error.code"), "-32000");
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


TEST_F(InspectorTest, GetPropertiesOfObjectKinds) {
  Run(R"(
    var plain = { a: 1, get b() { return 2; }, [Symbol('k')]: 3 };
    var closure = (function () { let hidden = 7; return function inner() { return hidden; }; })();
    var promise = Promise.reject(new Error('no'));
    promise.catch(() => {});
    var map = new Map([['k', { v: 1 }]]);
    var proxy = new Proxy({ t: 1 }, { get() { return 5; } });
  )");
  struct Case {
    const char* expression;
    const char* query;  // over the getProperties reply r
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "r.result.map(p => p.name + ':' + (p.value ? p.value.type : 'get=' + p.get.type)).join()",
       "a:number,b:get=function,Symbol(k):number"},
      {"plain", "r.internalProperties.map(p => p.name + '=' + p.value.description).join()",
       "[[Prototype]]=Object"},
      {"closure", "r.internalProperties.map(p => p.name).join()",
       "[[FunctionLocation]],[[Scopes]],[[Prototype]]"},
      {"promise", "r.internalProperties.slice(0, 2).map(p => p.name + '=' + (p.value.value || p.value.description.split('\\n')[0])).join()",
       "[[PromiseState]]=rejected,[[PromiseResult]]=Error: no"},
      {"map", "r.internalProperties[0].name + ' ' + r.internalProperties[0].value.description",
       "[[Entries]] Array(1)"},
      {"proxy", "r.internalProperties.map(p => p.name + '=' + (p.value.description || p.value.value)).join()",
       "[[Handler]]=Object,[[Target]]=Object,[[IsRevoked]]=false"},
  };
  int id = 1;
  for (const Case& c : cases) {
    std::string object = Command(id++, "Runtime.evaluate", "{\"expression\":" + Quote(c.expression) + "}");
    std::string object_id = Query(object, "m.result.result.objectId");
    std::string reply = Command(id++, "Runtime.getProperties",
                                "{\"objectId\":" + Quote(object_id) + ",\"ownProperties\":true}");
    EXPECT_EQ(Query(reply, std::string("(r => ") + c.query + ")(m.result)"), c.expected)
        << c.expression << " " << reply;
  }

  // Inside the closure's scopes: its captured variable.
  std::string closure = Command(id++, "Runtime.evaluate", R"j({"expression":"closure"})j");
  std::string props = Command(id++, "Runtime.getProperties",
                              "{\"objectId\":" + Quote(Query(closure, "m.result.result.objectId")) + "}");
  std::string scopes_id = Query(props, "m.result.internalProperties.find(p => p.name === '[[Scopes]]').value.objectId");
  std::string scopes = Command(id++, "Runtime.getProperties", "{\"objectId\":" + Quote(scopes_id) + "}");
  std::string first_scope = Query(scopes, "m.result.result[0].value.objectId");
  std::string vars = Command(id++, "Runtime.getProperties", "{\"objectId\":" + Quote(first_scope) + "}");
  EXPECT_EQ(Query(vars, "m.result.result.map(p => p.name + '=' + p.value.value).join()"), "hidden=7");

  // The map's entries, down to one entry's key and value.
  std::string map = Command(id++, "Runtime.evaluate", R"j({"expression":"map"})j");
  props = Command(id++, "Runtime.getProperties",
                  "{\"objectId\":" + Quote(Query(map, "m.result.result.objectId")) + "}");
  std::string entries = Command(id++, "Runtime.getProperties",
                                "{\"objectId\":" + Quote(Query(props, "m.result.internalProperties[0].value.objectId")) + "}");
  EXPECT_EQ(Query(entries, "m.result.result[0].value.subtype + ' ' + m.result.result[0].value.description"),
            "internal#entry {\"k\" => Object}");
  std::string entry = Command(id++, "Runtime.getProperties",
                              "{\"objectId\":" + Quote(Query(entries, "m.result.result[0].value.objectId")) + "}");
  EXPECT_EQ(Query(entry, "m.result.result.map(p => p.name + '=' + (p.value.value || p.value.description)).join()"),
            "key=k,value=Object");
}

TEST_F(InspectorTest, EvaluateOptions) {
  struct Case {
    const char* params;
    const char* query;
    const char* expected;
  };
  const Case cases[] = {
      {R"j({"expression":"({a: [1, {b: 'c'}], f() {}})","returnByValue":true})j",
       "JSON.stringify(m.result.result.value)", "{\"a\":[1,{\"b\":\"c\"}],\"f\":{}}"},
      {R"j({"expression":"({x: 1, y: 'two', z: [1]})","generatePreview":true})j",
       "m.result.result.preview.properties.map(p => p.name + ':' + p.type + '=' + p.value).join()",
       "x:number=1,y:string=two,z:object=Array(1)"},
      {R"j({"expression":"throw new TypeError('bad')"})j",
       "m.result.exceptionDetails.text + '|' + m.result.exceptionDetails.exception.description.split('\\n')[0]",
       "Uncaught|TypeError: bad"},
      {R"j({"expression":"throw 5"})j", "m.result.exceptionDetails.text", "Uncaught 5"},
      {R"j({"expression":"syntax error here"})j", "m.result.exceptionDetails.exception.className",
       "SyntaxError"},
      {R"j({"expression":"Promise.resolve(41).then(x => x + 1)","awaitPromise":true})j",
       "m.result.result.value", "42"},
      {R"j({"expression":"Promise.reject(new Error('later'))","awaitPromise":true})j",
       "m.result.exceptionDetails.exception.description.split('\\n')[0]", "Error: later"},
      {R"j({"expression":"1","contextId":77})j", "m.error.message", "Cannot find context with specified id"},
  };
  int id = 1;
  for (const Case& c : cases) {
    size_t before = channel_.messages.size();
    client_.Send("{\"id\":" + std::to_string(id) + ",\"method\":\"Runtime.evaluate\",\"params\":" +
                 c.params + "}");
    isolate()->PerformMicrotaskCheckpoint();
    std::string reply;
    for (size_t i = before; i < channel_.messages.size(); ++i) {
      if (Query(channel_.messages[i], "m.id") == std::to_string(id)) reply = channel_.messages[i];
    }
    EXPECT_EQ(Query(reply, c.query), c.expected) << c.params << " " << reply;
    ++id;
  }
}

TEST_F(InspectorTest, CallFunctionOnAndRelease) {
  std::string object = Command(1, "Runtime.evaluate", R"j({"expression":"({n: 2})","objectGroup":"g"})j");
  std::string object_id = Query(object, "m.result.result.objectId");
  std::string reply = Command(2, "Runtime.callFunctionOn",
                              "{\"objectId\":" + Quote(object_id) +
                                  ",\"functionDeclaration\":\"function (a, b) { return this.n * a + b; }\","
                                  "\"arguments\":[{\"value\":10},{\"unserializableValue\":\"-0\"}]}");
  EXPECT_EQ(Query(reply, "m.result.result.value"), "20");
  reply = Command(3, "Runtime.callFunctionOn",
                  "{\"executionContextId\":1,\"functionDeclaration\":\"(o) => o.n\","
                  "\"arguments\":[{\"objectId\":" + Quote(object_id) + "}]}");
  EXPECT_EQ(Query(reply, "m.result.result.value"), "2");
  reply = Command(4, "Runtime.callFunctionOn", R"j({"functionDeclaration":"() => 1"})j");
  EXPECT_EQ(Query(reply, "m.error.code"), "-32000");

  Command(5, "Runtime.releaseObjectGroup", R"j({"objectGroup":"g"})j");
  reply = Command(6, "Runtime.getProperties", "{\"objectId\":" + Quote(object_id) + "}");
  EXPECT_EQ(Query(reply, "m.error.message"), "Could not find object with given id");
  std::string other = Command(7, "Runtime.evaluate", R"j({"expression":"[]"})j");
  std::string other_id = Query(other, "m.result.result.objectId");
  Command(8, "Runtime.releaseObject", "{\"objectId\":" + Quote(other_id) + "}");
  reply = Command(9, "Runtime.releaseObject", "{\"objectId\":" + Quote(other_id) + "}");
  EXPECT_EQ(Query(reply, "m.error.message"), "Could not find object with given id");
}

TEST_F(InspectorTest, SideEffectFreeEvaluation) {
  Run("var counter = 0; var list = [3, 1, 2]; function bump() { counter++; return counter; }"
      "function pureAdd(a, b) { return a + b; }");
  struct Case {
    const char* expression;
    bool allowed;
  };
  const Case cases[] = {
      {"1 + 2", true},
      {"Math.max(1, 5)", true},
      {"list.map(x => x * 2).join()", true},
      {"'abc'.toUpperCase()", true},
      {"pureAdd(1, 2)", true},
      {"JSON.stringify({a: 1})", true},
      {"counter = 5", false},
      {"globalThis.y = 1", false},
      {"list.push(4)", false},
      {"list.sort()", false},
      {"bump()", false},
      {"Date.now()", false},
      {"delete list[0]", false},
  };
  int id = 1;
  for (const Case& c : cases) {
    std::string reply = Command(id++, "Runtime.evaluate",
                                "{\"expression\":" + Quote(c.expression) + ",\"throwOnSideEffect\":true}");
    bool refused = Query(reply, "m.result.exceptionDetails ? m.result.exceptionDetails.exception.description : ''") ==
                   "EvalError: Possible side-effect in debug-evaluate";
    EXPECT_EQ(!refused, c.allowed) << c.expression << " " << reply;
  }
  EXPECT_EQ(Str(Run("counter + ':' + list.length + ':' + typeof y")), "0:3:undefined");
}

TEST_F(InspectorTest, ConsoleCallsBecomeEvents) {
  Command(1, "Runtime.enable");
  v8::Local<v8::Object> extras = context()->GetExtrasBindingObject();
  v8::Local<v8::Value> console = extras->Get(context(), V8Str("console")).ToLocalChecked();
  ASSERT_TRUE(console->IsObject());
  context()->Global()->Set(context(), V8Str("inspectorConsole"), console).Check();
  size_t before = channel_.messages.size();
  Run("inspectorConsole.log('hello', 42, {a: 1}); inspectorConsole.warn('w');"
      "inspectorConsole.count(); inspectorConsole.count(); inspectorConsole.assert(true, 'no');"
      "inspectorConsole.assert(false, 'yes');");
  std::vector<std::string> events = Events("Runtime.consoleAPICalled", before);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(Query(events[0], "m.params.type + ' ' + m.params.args.map(a => a.value ?? a.description).join()"),
            "log hello,42,Object");
  EXPECT_EQ(Query(events[0], "m.params.executionContextId + ' ' + m.params.stackTrace.callFrames[0].lineNumber"),
            "1 0");
  EXPECT_EQ(Query(events[1], "m.params.type"), "warning");
  EXPECT_EQ(Query(events[3], "m.params.args[0].value"), "default: 2");
  EXPECT_EQ(Query(events[4], "m.params.type + ' ' + m.params.args[0].value"), "assert yes");
}

// The line (0-based) of the top frame of a Debugger.paused message.
const char kTopLine[] = "m.params.callFrames[0].location.lineNumber";

TEST_F(InspectorTest, ScriptsAndSources) {
  Run("var early = 1;\nfunction twice(x) {\n  return 2 * x;\n}", "early.js");
  Command(1, "Debugger.enable");
  std::vector<std::string> parsed = Events("Debugger.scriptParsed");
  std::string early;
  for (const std::string& m : parsed) {
    if (Query(m, "m.params.url") == "early.js") early = m;
  }
  ASSERT_FALSE(early.empty());
  EXPECT_EQ(Query(early, "m.params.endLine + ' ' + m.params.executionContextId"), "3 1");
  std::string id = Query(early, "m.params.scriptId");
  std::string source = Command(2, "Debugger.getScriptSource", "{\"scriptId\":" + Quote(id) + "}");
  EXPECT_EQ(Query(source, "m.result.scriptSource"), "var early = 1;\nfunction twice(x) {\n  return 2 * x;\n}");

  // Scripts made later, eval and Function code included.
  size_t before = channel_.messages.size();
  Run("eval('1 + 1'); new Function('a', 'return a');", "later.js");
  std::vector<std::string> later = Events("Debugger.scriptParsed", before);
  std::string urls;
  for (const std::string& m : later) urls += "[" + Query(m, "m.params.url") + "]";
  EXPECT_EQ(urls, "[later.js][][]");
  Run("eval('1 //# sourceURL=named.js')");
  EXPECT_EQ(Query(Events("Debugger.scriptParsed").back(), "m.params.url"), "named.js");

  std::string possible = Command(3, "Debugger.getPossibleBreakpoints",
                                 "{\"start\":{\"scriptId\":" + Quote(id) + ",\"lineNumber\":2}," +
                                 "\"end\":{\"scriptId\":" + Quote(id) + ",\"lineNumber\":3}}");
  EXPECT_EQ(Query(possible, "m.result.locations.map(l => l.lineNumber).join()"), "2");
  EXPECT_EQ(Query(Command(4, "Debugger.getScriptSource", R"j({"scriptId":"nope"})j"), "m.error.code"),
            "-32000");
}

TEST_F(InspectorTest, BreakpointsByLineColumnUrlAndRegex) {
  Command(1, "Debugger.enable");
  const char* program =
      "function add(a, b) {\n"       // 0
      "  const sum = a + b;\n"       // 1
      "  return sum;\n"              // 2
      "}\n"                          // 3
      "function run() { return add(1, 2) + add(3, 4); }\n";  // 4
  Run(program, "/app/math.js");
  std::string id;
  for (const std::string& m : Events("Debugger.scriptParsed")) {
    if (Query(m, "m.params.url") == "/app/math.js") id = Query(m, "m.params.scriptId");
  }
  ASSERT_FALSE(id.empty());

  struct Case {
    const char* method;
    std::string params;
    int line;    // of the pause
  };
  const Case cases[] = {
      {"Debugger.setBreakpoint", "{\"location\":{\"scriptId\":" + Quote(id) + ",\"lineNumber\":1}}", 1},
      {"Debugger.setBreakpoint",
       "{\"location\":{\"scriptId\":" + Quote(id) + ",\"lineNumber\":4,\"columnNumber\":36}}", 4},
      {"Debugger.setBreakpointByUrl", "{\"url\":\"/app/math.js\",\"lineNumber\":2}", 2},
      {"Debugger.setBreakpointByUrl", "{\"urlRegex\":\"math\\\\.js$\",\"lineNumber\":2}", 2},
      {"Debugger.setBreakpointByUrl",
       "{\"url\":\"/app/math.js\",\"lineNumber\":1,\"condition\":\"a === 3\"}", 1},
  };
  int cid = 10;
  for (const Case& c : cases) {
    std::string reply = Command(cid++, c.method, c.params);
    std::string bp = Query(reply, "m.result.breakpointId");
    ASSERT_NE(bp, "undefined") << reply;
    std::vector<std::string> seen;
    client_.on_pause = [&](const std::string& paused) {
      seen.push_back(Query(paused, kTopLine) + " " + Query(paused, "m.params.hitBreakpoints.join()"));
    };
    Run("run()");
    ASSERT_FALSE(seen.empty()) << c.params;
    EXPECT_EQ(seen[0], std::to_string(c.line) + " " + bp) << c.params;
    if (c.params.find("condition") != std::string::npos) EXPECT_EQ(seen.size(), 1u);
    Command(cid++, "Debugger.removeBreakpoint", "{\"breakpointId\":" + Quote(bp) + "}");
    seen.clear();
    Run("run()");
    EXPECT_TRUE(seen.empty()) << c.params;
    client_.on_pause = nullptr;
  }
  std::string again = Command(cid++, "Debugger.setBreakpointByUrl", "{\"url\":\"/app/math.js\",\"lineNumber\":2}");
  std::string twice = Command(cid++, "Debugger.setBreakpointByUrl", "{\"url\":\"/app/math.js\",\"lineNumber\":2}");
  EXPECT_EQ(Query(twice, "m.error.message"), "Breakpoint at specified location already exists.");
  EXPECT_EQ(Query(Command(cid++, "Debugger.setBreakpointByUrl", "{\"lineNumber\":2}"), "m.error.code"), "-32000");
}

// The protocol counts columns in UTF-16 units, both in the locations it is
// given and in those it reports; the emojis below are two units each.
TEST_F(InspectorTest, ColumnsAfterCharactersOutsideTheBmp) {
  Command(1, "Debugger.enable");
  Run("var s = '\xF0\x9F\x98\x80';\n"
      "function g() { '\xF0\x9F\x98\x80\xF0\x9F\x8E\x89'; f(); f(); }\n"
      "function f() { return 1; }\n", "/app/astral.js");
  std::string id;
  for (const std::string& m : Events("Debugger.scriptParsed")) {
    if (Query(m, "m.params.url") == "/app/astral.js") id = Query(m, "m.params.scriptId");
  }
  ASSERT_FALSE(id.empty());
  std::string possible = Command(2, "Debugger.getPossibleBreakpoints",
                                 "{\"start\":{\"scriptId\":" + Quote(id) + ",\"lineNumber\":1}," +
                                 "\"end\":{\"scriptId\":" + Quote(id) + ",\"lineNumber\":2}}");
  std::string columns = Query(possible, "m.result.locations.map(l => l.columnNumber).join()");
  EXPECT_NE(columns.find("23,28"), std::string::npos) << columns;

  int cid = 10;
  for (int column : {23, 28}) {
    std::string reply = Command(cid++, "Debugger.setBreakpoint",
                                "{\"location\":{\"scriptId\":" + Quote(id) +
                                    ",\"lineNumber\":1,\"columnNumber\":" + std::to_string(column) + "}}");
    EXPECT_EQ(Query(reply, "m.result.actualLocation.lineNumber + ':' + m.result.actualLocation.columnNumber"),
              "1:" + std::to_string(column));
    std::vector<std::string> seen;
    client_.on_pause = [&](const std::string& paused) {
      seen.push_back(Query(paused, "m.params.callFrames[0].location.lineNumber + ':' + "
                                   "m.params.callFrames[0].location.columnNumber"));
    };
    Run("g()");
    client_.on_pause = nullptr;
    ASSERT_FALSE(seen.empty()) << column;
    EXPECT_EQ(seen[0], "1:" + std::to_string(column));
    Command(cid++, "Debugger.removeBreakpoint",
            "{\"breakpointId\":" + Quote(Query(reply, "m.result.breakpointId")) + "}");
  }
}

TEST_F(InspectorTest, PendingBreakpointResolvesWhenTheScriptLoads) {
  Command(1, "Debugger.enable");
  std::string reply = Command(2, "Debugger.setBreakpointByUrl", R"j({"url":"/late.js","lineNumber":1})j");
  EXPECT_EQ(Query(reply, "m.result.locations.length"), "0");
  std::string regex = Command(3, "Debugger.setBreakpointByUrl", R"j({"urlRegex":"lat[e]\\.js","lineNumber":2})j");
  int pauses = 0;
  std::vector<std::string> lines;
  client_.on_pause = [&](const std::string& paused) {
    ++pauses;
    lines.push_back(Query(paused, kTopLine));
  };
  size_t before = channel_.messages.size();
  Run("var v = 0;\nv = 1;\nv = 2;\n", "/late.js");
  std::vector<std::string> resolved = Events("Debugger.breakpointResolved", before);
  ASSERT_EQ(resolved.size(), 2u);
  EXPECT_EQ(Query(resolved[0], "m.params.location.lineNumber"), "1");
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "2"}));
}

TEST_F(InspectorTest, SteppingVisitsTheLines) {
  Command(1, "Debugger.enable");
  Run("function inner(x) {\n"    // 0
      "  const y = x + 1;\n"     // 1
      "  return y;\n"            // 2
      "}\n"                      // 3
      "function outer() {\n"     // 4
      "  let a = 1;\n"           // 5
      "  a = inner(a);\n"        // 6
      "  a = a + 1;\n"           // 7
      "  return a;\n"            // 8
      "}\n", "/steps.js");
  Command(2, "Debugger.setBreakpointByUrl", R"j({"url":"/steps.js","lineNumber":5})j");
  struct Case {
    const char* name;
    std::vector<const char*> commands;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"over", {"stepOver", "stepOver", "stepOver", "resume"}, {"5", "6", "7", "8"}},
      {"into", {"stepOver", "stepInto", "stepOver", "stepOver", "resume"}, {"5", "6", "1", "2", "6"}},
      {"out", {"stepOver", "stepInto", "stepOut", "resume"}, {"5", "6", "1", "6"}},
  };
  int cid = 10;
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    size_t next = 0;
    client_.on_pause = [&](const std::string& paused) {
      lines.push_back(Query(paused, kTopLine));
      const char* command = next < c.commands.size() ? c.commands[next++] : "resume";
      client_.Send("{\"id\":" + std::to_string(cid++) + ",\"method\":\"Debugger." + command + "\"}");
    };
    Run("outer()");
    EXPECT_EQ(lines, c.lines) << c.name;
  }
  client_.on_pause = nullptr;
}

TEST_F(InspectorTest, EvaluateOnCallFrameSeesScopes) {
  Command(1, "Debugger.enable");
  Run("function make() {\n"                 // 0
      "  const captured = 'c';\n"            // 1
      "  return function body(arg) {\n"      // 2
      "    const local = arg * 2 + captured.length - 1;\n"  // 3
      "    { let inBlock = local + 1;\n"     // 4
      "      try { throw new Error('e'); } catch (caught) {\n"  // 5
      "        debugger;\n"                  // 6
      "      }\n"
      "    }\n"
      "  };\n"
      "}\n", "/scopes.js");
  std::vector<std::string> results;
  std::string scope_types;
  client_.on_pause = [&](const std::string& paused) {
    scope_types = Query(paused, "m.params.callFrames[0].scopeChain.map(s => s.type).join()");
    std::string frame = Query(paused, "m.params.callFrames[0].callFrameId");
    for (const char* expression : {"captured", "arg", "local", "inBlock", "caught.message", "typeof make"}) {
      std::string reply = Command(100, "Debugger.evaluateOnCallFrame",
                                  "{\"callFrameId\":" + Quote(frame) + ",\"expression\":" + Quote(expression) + "}");
      results.push_back(Query(reply, "m.result.result.value"));
    }
    std::string refused = Command(101, "Debugger.evaluateOnCallFrame",
                                  "{\"callFrameId\":" + Quote(frame) +
                                      ",\"expression\":\"local = 0\",\"throwOnSideEffect\":true}");
    results.push_back(Query(refused, "m.result.exceptionDetails.exception.className"));
  };
  Run("make()(5)");
  EXPECT_EQ(results, (std::vector<std::string>{"c", "5", "10", "11", "e", "function", "EvalError"}));
  EXPECT_EQ(scope_types, "catch,block,local,closure,script,global");
  std::string bad = Command(2, "Debugger.evaluateOnCallFrame", R"j({"callFrameId":"1.0","expression":"1"})j");
  EXPECT_EQ(Query(bad, "m.error.message"), "Can only perform operation while paused.");
  client_.on_pause = nullptr;
}

TEST_F(InspectorTest, PauseOnExceptions) {
  Command(1, "Debugger.enable");
  Run("function thrower() { throw new Error('boom'); }\n"
      "function caught() { try { thrower(); } catch (e) { return 'caught'; } }\n", "/exc.js");
  struct Case {
    const char* state;
    const char* source;
    std::vector<std::string> pauses;
  };
  const Case cases[] = {
      {"none", "caught()", {}},
      {"all", "caught()", {"exception Error: boom 0"}},
      {"uncaught", "caught()", {}},
      {"uncaught", "thrower()", {"exception Error: boom"}},
  };
  int cid = 10;
  for (const Case& c : cases) {
    Command(cid++, "Debugger.setPauseOnExceptions", std::string("{\"state\":\"") + c.state + "\"}");
    std::vector<std::string> pauses;
    client_.on_pause = [&](const std::string& paused) {
      std::string summary = Query(paused, "m.params.reason + ' ' + m.params.data.description.split('\\n')[0]");
      if (std::string(c.state) == "all") summary += " " + Query(paused, kTopLine);
      pauses.push_back(summary);
    };
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Script> script =
        v8::Script::Compile(context(), V8Str(c.source)).ToLocalChecked();
    (void)script->Run(context());
    EXPECT_EQ(pauses, c.pauses) << c.state << " " << c.source;
  }
  EXPECT_EQ(Query(Command(cid++, "Debugger.setPauseOnExceptions", R"j({"state":"sometimes"})j"), "m.error.code"),
            "-32000");
  client_.on_pause = nullptr;
}

TEST_F(InspectorTest, PauseRequestsAndTheEmbedderPause) {
  Command(1, "Debugger.enable");
  std::vector<std::string> reasons;
  client_.on_pause = [&](const std::string& paused) { reasons.push_back(Query(paused, "m.params.reason")); };
  Command(2, "Debugger.pause");
  Run("(function f() { return 1; })()");
  const char reason[] = "Break on start";
  session_->schedulePauseOnNextStatement(StringView(reinterpret_cast<const uint8_t*>(reason), 14), StringView());
  Run("(function g() { return 2; })()");
  Run("(function h() { return 3; })()");
  EXPECT_EQ(reasons, (std::vector<std::string>{"other", "Break on start"}));
  EXPECT_EQ(client_.pauses, 2);
  EXPECT_EQ(Events("Debugger.resumed").size(), 2u);
  client_.on_pause = nullptr;
}

TEST_F(InspectorTest, ModuleScopesAndScriptParsed) {
  Command(1, "Debugger.enable");
  const char source[] = "const hidden = 41;\nexport function get() {\n  debugger;\n  return hidden + 1;\n}\n";
  v8::ScriptOrigin origin(isolate(), V8Str("/mod.mjs"), 0, 0, false, -1, v8::Local<v8::Value>(), false,
                          false, true);
  v8::ScriptCompiler::Source src(V8Str(source), origin);
  v8::Local<v8::Module> module = v8::ScriptCompiler::CompileModule(isolate(), &src).ToLocalChecked();
  ASSERT_TRUE(module
                  ->InstantiateModule(context(),
                                      [](v8::Local<v8::Context>, v8::Local<v8::String>, v8::Local<v8::FixedArray>,
                                         v8::Local<v8::Module>) { return v8::MaybeLocal<v8::Module>(); })
                  .FromMaybe(false));
  ASSERT_FALSE(module->Evaluate(context()).IsEmpty());
  std::string parsed = Events("Debugger.scriptParsed").back();
  EXPECT_EQ(Query(parsed, "m.params.url + ' ' + m.params.isModule"), "/mod.mjs true");

  std::string types;
  std::string value;
  client_.on_pause = [&](const std::string& paused) {
    types = Query(paused, "m.params.callFrames[0].scopeChain.map(s => s.type).join()");
    std::string frame = Query(paused, "m.params.callFrames[0].callFrameId");
    value = Query(Command(100, "Debugger.evaluateOnCallFrame",
                          "{\"callFrameId\":" + Quote(frame) + ",\"expression\":\"hidden\"}"),
                  "m.result.result.value");
  };
  v8::Local<v8::Object> ns = module->GetModuleNamespace().As<v8::Object>();
  v8::Local<v8::Function> get = ns->Get(context(), V8Str("get")).ToLocalChecked().As<v8::Function>();
  EXPECT_EQ(get->Call(context(), v8::Undefined(isolate()), 0, nullptr).ToLocalChecked()->Int32Value(context()).FromJust(),
            42);
  EXPECT_EQ(value, "41");
  EXPECT_EQ(types, "local,module,script,global");
  client_.on_pause = nullptr;
}

// The promise watcher's Debugger and the inspector's each keep to their own
// compartment: promise hooks keep firing while a session pauses, and
// neither side's own code shows as a script.
TEST_F(InspectorTest, LivesBesidePromiseHooks) {
  Run("var events = [];");
  v8::Local<v8::Function> hook = Run("(p) => { events.push('init'); }").As<v8::Function>();
  v8::Local<v8::Function> none = Run("(p) => {}").As<v8::Function>();
  context()->SetPromiseHooks(hook, none, none, none);
  Command(1, "Debugger.enable");
  int pauses = 0;
  std::string evaluated;
  client_.on_pause = [&](const std::string& paused) {
    ++pauses;
    std::string frame = Query(paused, "m.params.callFrames[0].callFrameId");
    evaluated = Query(Command(100, "Debugger.evaluateOnCallFrame",
                              "{\"callFrameId\":" + Quote(frame) + ",\"expression\":\"Promise.resolve(1) && events.length\"}"),
                      "m.result.result.value");
  };
  Run("Promise.resolve(0); debugger; Promise.resolve(2);");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(pauses, 1);
  // The promise made by the evaluation is reported too.
  EXPECT_EQ(evaluated, "2");
  EXPECT_EQ(Str(Run("events.length")), "3");
  for (const std::string& m : Events("Debugger.scriptParsed")) {
    std::string url = Query(m, "m.params.url");
    EXPECT_EQ(url.find("promise-watcher"), std::string::npos);
    EXPECT_EQ(url.find("inspector"), std::string::npos);
  }
  context()->SetPromiseHooks(v8::Local<v8::Function>(), v8::Local<v8::Function>(), v8::Local<v8::Function>(),
                             v8::Local<v8::Function>());
  client_.on_pause = nullptr;
}

TEST_F(InspectorTest, ExceptionThrownReachesEnabledSessionsAndLaterOnes) {
  v8::Local<v8::Value> error = Run("new RangeError('out')");
  const char text[] = "Uncaught RangeError: out";
  const char url[] = "/x.js";
  v8::Local<v8::StackTrace> stack = v8::Exception::GetStackTrace(error);
  std::unique_ptr<v8_inspector::V8StackTrace> trace = inspector_->createStackTrace(stack);
  ASSERT_TRUE(trace);
  unsigned id = inspector_->exceptionThrown(
      context(), StringView(reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1), error, StringView(),
      StringView(reinterpret_cast<const uint8_t*>(url), 5), 3, 7, std::move(trace), 0);
  EXPECT_GT(id, 0u);
  Command(1, "Runtime.enable");
  std::vector<std::string> thrown = Events("Runtime.exceptionThrown");
  ASSERT_EQ(thrown.size(), 1u);
  EXPECT_EQ(Query(thrown[0], "[m.params.exceptionDetails.text, m.params.exceptionDetails.lineNumber, "
                             "m.params.exceptionDetails.columnNumber, m.params.exceptionDetails.url, "
                             "m.params.exceptionDetails.exception.className].join()"),
            "Uncaught RangeError: out,2,6,/x.js,RangeError");
  if (!stack.IsEmpty() && stack->GetFrameCount() > 0) {
    EXPECT_EQ(Query(thrown[0], "m.params.exceptionDetails.stackTrace.callFrames[0].url"), "test.js");
  }
  std::unique_ptr<v8_inspector::V8StackTrace> here = inspector_->captureStackTrace(true);
  ASSERT_TRUE(here);
  EXPECT_TRUE(here->isEmpty());
}

TEST_F(InspectorTest, CommandLineAPIOfTheClient) {
  std::string with = Command(1, "Runtime.evaluate", R"j({"expression":"answer + 1","includeCommandLineAPI":true})j");
  EXPECT_EQ(Query(with, "m.result.result.value"), "43");
  std::string without = Command(2, "Runtime.evaluate", R"j({"expression":"typeof answer"})j");
  EXPECT_EQ(Query(without, "m.result.result.value"), "undefined");
}

// A client that lends its context only when asked.
class LendingClient : public v8_inspector::V8InspectorClient {
 public:
  v8::Global<v8::Context> context;
  v8::Local<v8::Context> ensureDefaultContextInGroup(int) override {
    return context.Get(v8::Isolate::GetCurrent());
  }
};

TEST_F(InspectorTest, DefaultContextOfTheClientAndAConsoleThatOutlivesItsInspector) {
  v8::Local<v8::Object> extras = context()->GetExtrasBindingObject();
  context()->Global()->Set(context(), V8Str("oldConsole"), extras->Get(context(), V8Str("console")).ToLocalChecked()).Check();
  session_.reset();
  inspector_.reset();
  Run("oldConsole.log('nobody listens')");

  LendingClient lending;
  lending.context.Reset(isolate(), context());
  auto inspector = v8_inspector::V8Inspector::create(isolate(), &lending);
  Channel channel;
  auto session = inspector->connect(1, &channel, StringView());
  const char command[] = R"j({"id":1,"method":"Runtime.evaluate","params":{"expression":"6 * 7"}})j";
  session->dispatchProtocolMessage(StringView(reinterpret_cast<const uint8_t*>(command), sizeof(command) - 1));
  ASSERT_EQ(channel.messages.size(), 1u);
  EXPECT_EQ(Query(channel.messages[0], "m.result.result.value"), "42");
  session.reset();
  inspector.reset();
  lending.context.Reset();
}

TEST_F(InspectorTest, SetVariableValueAndContinueToLocation) {
  Command(1, "Debugger.enable");
  Run("function counter() {\n"   // 0
      "  let n = 1;\n"           // 1
      "  debugger;\n"            // 2
      "  n = n * 10;\n"          // 3
      "  const m = n + 1;\n"     // 4
      "  return m;\n"            // 5
      "}\n", "/vars.js");
  std::string script_id;
  for (const std::string& m : Events("Debugger.scriptParsed")) {
    if (Query(m, "m.params.url") == "/vars.js") script_id = Query(m, "m.params.scriptId");
  }
  std::vector<std::string> lines;
  std::string set_reply;
  bool commands = true;
  client_.on_pause = [&](const std::string& paused) {
    lines.push_back(Query(paused, kTopLine));
    if (commands && lines.size() == 1) {
      std::string frame = Query(paused, "m.params.callFrames[0].callFrameId");
      set_reply = Command(100, "Debugger.setVariableValue",
                          "{\"scopeNumber\":0,\"variableName\":\"n\",\"newValue\":{\"value\":4},"
                          "\"callFrameId\":" + Quote(frame) + "}");
      client_.Send("{\"id\":101,\"method\":\"Debugger.continueToLocation\",\"params\":{\"location\":"
                   "{\"scriptId\":" + Quote(script_id) + ",\"lineNumber\":5}}}");
    }
  };
  EXPECT_EQ(Str(Run("counter()")), "41");
  EXPECT_EQ(Query(set_reply, "JSON.stringify(m.result)"), "{}");
  EXPECT_EQ(lines, (std::vector<std::string>{"2", "5"}));
  // The one-shot place is gone: the next call pauses only at debugger;.
  lines.clear();
  commands = false;
  EXPECT_EQ(Str(Run("counter()")), "11");
  EXPECT_EQ(lines, (std::vector<std::string>{"2"}));
  client_.on_pause = nullptr;
}

}  // namespace
