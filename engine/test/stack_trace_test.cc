// What scripts see of stacks (the `stack` string, Error.stackTraceLimit,
// Error.captureStackTrace, Error.prepareStackTrace and CallSites), the
// embedder's prepare callback, and the StackTrace/StackFrame API.
#include <cstdio>
#include <string>

#include "engine_test.h"

namespace {

class StackTraceTest : public engine_test::EngineTest {
 protected:
  void SetGlobal(const char* name, v8::Local<v8::Value> value) {
    EXPECT_TRUE(
        context()->Global()->Set(context(), V8Str(name), value).FromJust());
  }
  void SetFunction(const char* name, v8::FunctionCallback callback) {
    SetGlobal(name, v8::FunctionTemplate::New(isolate(), callback)
                        ->GetFunction(context())
                        .ToLocalChecked());
  }
  // Runs `source`, expecting it to throw; returns the exception's text.
  std::string Thrown(const char* source) {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(TryRun(source).IsEmpty()) << source;
    return try_catch.HasCaught() ? Str(try_catch.Exception()) : "(nothing)";
  }
};

TEST_F(StackTraceTest, StackStringShapes) {
  struct Case {
    const char* source;
    const char* stack;
  } cases[] = {
      {"function f() { return new Error('boom'); }\n"
       "f().stack",
       "Error: boom\n    at f (test.js:1:23)\n    at test.js:2:1"},
      // Anonymous functions show only their location; Array.prototype.map
      // between them is listed as a built-in.
      {"function outer() {\n"
       "  return [1].map(function () { return new Error('anon'); })[0];\n"
       "}\n"
       "outer().stack",
       "Error: anon\n    at test.js:2:39\n    at Array.map (<anonymous>)\n"
       "    at outer (test.js:2:14)\n    at test.js:4:1"},
      {"var arrow = () => new RangeError('arrow');\n"
       "arrow().stack",
       "RangeError: arrow\n    at arrow (test.js:1:19)\n    at test.js:2:1"},
      {"function Foo() {}\n"
       "Foo.prototype.bar = function () { return new Error('m'); };\n"
       "new Foo().bar().stack",
       "Error: m\n    at Foo.bar (test.js:2:42)\n    at test.js:3:11"},
      {"var o = { method() { return new Error('lit'); } };\n"
       "o.method().stack",
       "Error: lit\n    at Object.method (test.js:1:29)\n    at test.js:2:3"},
      {"function g() { return eval(\"new Error('ev')\"); }\n"
       "g().stack",
       "Error: ev\n    at eval (eval at g (test.js:1:23), <anonymous>:1:1)\n"
       "    at g (test.js:1:23)\n    at test.js:2:1"},
      {"function h() {\n"
       "  return eval('(function inner() { return new Error(\"ev2\"); })()');\n"
       "}\n"
       "h().stack",
       "Error: ev2\n"
       "    at inner (eval at h (test.js:2:10), <anonymous>:1:28)\n"
       "    at eval (eval at h (test.js:2:10), <anonymous>:1:48)\n"
       "    at h (test.js:2:10)\n    at test.js:4:1"},
      // SpiderMonkey's own errors get the same format.
      {"try { null.x } catch (e) { e.stack.split('\\n')[1] }",
       "    at test.js:1:7"},
      {"var e = new Error('named'); e.name = 'Custom'; e.stack.split('\\n')[0]",
       "Custom: named"},
      {"var e = new Error(); e.stack", "Error\n    at test.js:1:9"},
      {"var e = new TypeError('x'); e.message = 'later'; e.stack",
       "TypeError: later\n    at test.js:1:9"},
  };
  for (const Case& c : cases) {
    v8::Local<v8::Value> stack = Run(c.source);
    Collect();
    EXPECT_EQ(c.stack, Str(stack)) << c.source;
  }
}

// Script names outside ASCII reach stacks and call sites as they were given.
TEST_F(StackTraceTest, NamesOutsideAsciiStayWhole) {
  const char* const names[] = {
      "/tmp/caf\xc3\xa9.js",                   // two-byte form
      "/srv/\xe6\x97\xa5\xe6\x9c\xac/a.js",  // three-byte forms
      "\xf0\x9f\x98\x80.js",                  // outside the BMP
      "plain.js",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Str(Run("new Error('x').stack", name)),
              std::string("Error: x\n    at ") + name + ":1:1");
    EXPECT_EQ(Str(Run("Error.prepareStackTrace = (e, sites) => "
                      "  sites[0].getFileName();"
                      "try { new Error().stack } "
                      "finally { delete Error.prepareStackTrace }",
                      name)),
              name);
  }
}

TEST_F(StackTraceTest, StackIsAnOwnPropertyFormattedOnce) {
  struct Case {
    const char* check;
  } cases[] = {
      {"Object.getOwnPropertyNames(new Error('x')).includes('stack')"},
      {"!Object.getOwnPropertyDescriptor(new Error('x'), 'stack').enumerable"},
      {"var e = new Error('x'); e.stack;"
       " var d = Object.getOwnPropertyDescriptor(e, 'stack');"
       " d.writable && d.configurable && !d.enumerable && typeof d.value === "
       "'string'"},
      {"var e = new Error('x'); e.stack = 'replaced'; e.stack === 'replaced'"},
      {"var e = new Error('x'); delete e.stack; e.stack === undefined"},
      {"var e = new Error('first'); var s = e.stack; e.message = 'second';"
       " e.stack === s"},
      {"try { undefined.y } catch (e) { e.stack;"
       " Object.getOwnPropertyDescriptor(e, 'stack').value === e.stack }"},
      {"var e = Object.freeze(new Error('frozen')); e.stack === e.stack &&"
       " e.stack.startsWith('Error: frozen')"},
      {"class Sub extends Error {}; var s = new Sub('sub');"
       " s.hasOwnProperty('stack') && s.stack.startsWith('Error: sub')"},
      {"Error.prototype.stack === undefined"},
      {"Object.create(new Error('proto')).stack.startsWith('Error: proto')"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Run(c.check)->IsTrue()) << c.check;
  }
}

TEST_F(StackTraceTest, StackTraceLimit) {
  Run("function depth(n) { return n == 0 ? new Error('d') : depth(n - 1); }"
      "function frames(e) {"
      "  return typeof e.stack === 'string' ? e.stack.split('\\n').length - 1"
      "                                     : String(e.stack); }");
  EXPECT_EQ("10", Str(Run("Error.stackTraceLimit")));
  EXPECT_TRUE(Run("var d = Object.getOwnPropertyDescriptor(Error, "
                  "'stackTraceLimit'); d.writable && d.enumerable")
                  ->IsTrue());
  struct Case {
    const char* limit;
    const char* frames;
  } cases[] = {
      {"10", "10"},          {"0", "0"},           {"3", "3"},
      {"2.9", "2"},          {"-5", "0"},          {"Infinity", "17"},
      {"NaN", "0"},          {"'7'", "undefined"}, {"undefined", "undefined"},
      {"({})", "undefined"},
  };
  for (const Case& c : cases) {
    std::string source = std::string("Error.stackTraceLimit = ") + c.limit +
                         "; frames(depth(15))";
    EXPECT_EQ(c.frames, Str(Run(source.c_str()))) << c.limit;
  }
  EXPECT_EQ("undefined",
            Str(Run("delete Error.stackTraceLimit; frames(depth(1))")));
  // The limit of the moment the error is made counts, not of the read.
  EXPECT_EQ("1", Str(Run("Error.stackTraceLimit = 1; var e = depth(4);"
                         "Error.stackTraceLimit = 10; frames(e)")));
  EXPECT_EQ("Error: d", Str(Run("Error.stackTraceLimit = 0; depth(3).stack")));
  // Errors SpiderMonkey makes take the limit of their first read.
  EXPECT_EQ("0", Str(Run("Error.stackTraceLimit = 0;"
                         "try { null.z } catch (e) { frames(e) }")));
}

TEST_F(StackTraceTest, CaptureStackTrace) {
  struct Case {
    const char* source;
    const char* stack;
  } cases[] = {
      {"var o = {}; Error.captureStackTrace(o); o.stack",
       "Error\n    at test.js:1:19"},
      {"var o = {name: 'Named', message: 'msg'}; Error.captureStackTrace(o);"
       " o.stack.split('\\n')[0]",
       "Named: msg"},
      // Frames above and including the function are left out.
      {"var o = {};\n"
       "function a() { b(); }\n"
       "function b() { c(); }\n"
       "function c() { Error.captureStackTrace(o, b); }\n"
       "a(); o.stack",
       "Error\n    at a (test.js:2:16)\n    at test.js:5:1"},
      {"var o = {};\n"
       "function top() { Error.captureStackTrace(o, top); }\n"
       "function caller() { top(); }\n"
       "caller(); o.stack",
       "Error\n    at caller (test.js:3:21)\n    at test.js:4:1"},
      {"class MyError extends Error {\n"
       "  constructor(m) { super(m); Error.captureStackTrace(this, MyError); }"
       "\n}\n"
       "function thrower() { return new MyError('mine'); }\n"
       "thrower().stack",
       "Error: mine\n    at thrower (test.js:4:29)\n    at test.js:5:1"},
      {"function Legacy(m) {\n"
       "  this.message = m; Error.captureStackTrace(this, this.constructor);\n"
       "}\n"
       "Legacy.prototype = Object.create(Error.prototype);\n"
       "Legacy.prototype.constructor = Legacy; Legacy.prototype.name = "
       "'Legacy';\n"
       "new Legacy('old style').stack",
       "Legacy: old style\n    at test.js:6:1"},
      // A function that is not on the stack leaves none.
      {"var o = {}; function absent() {}\n"
       "(function () { Error.captureStackTrace(o, absent); })(); o.stack",
       "Error"},
      // Anything but a plain function is ignored.
      {"var o = {}; function f() {}\n"
       "Error.captureStackTrace(o, f.bind(null)); o.stack",
       "Error\n    at test.js:2:7"},
      {"var o = {};\n"
       "function late() { Error.captureStackTrace(o); }\n"
       "late(); o.message = 'set after'; o.stack",
       "Error: set after\n    at late (test.js:2:25)\n    at test.js:3:1"},
      {"var e = new Error('again');\n"
       "function recapture() { Error.captureStackTrace(e); }\n"
       "recapture(); e.stack",
       "Error: again\n    at recapture (test.js:2:30)\n    at test.js:3:1"},
      {"String(Error.captureStackTrace({}))", "undefined"},
      {"var o = {}; Error.captureStackTrace(o);"
       " var d = Object.getOwnPropertyDescriptor(o, 'stack');"
       " String(d.enumerable) + ',' + String(d.configurable)",
       "false,true"},
      {"Error.stackTraceLimit = 1; var o = {};\n"
       "function x() { Error.captureStackTrace(o); } function y() { x(); }\n"
       "y(); o.stack",
       "Error\n    at x (test.js:2:22)"},
  };
  for (const Case& c : cases) {
    Run("Error.stackTraceLimit = 10");
    v8::Local<v8::Value> stack = Run(c.source);
    Collect();
    EXPECT_EQ(c.stack, Str(stack)) << c.source;
  }
  struct Failure {
    const char* source;
    const char* error;
  } failures[] = {
      {"Error.captureStackTrace(1)", "TypeError: Invalid argument"},
      {"Error.captureStackTrace()", "TypeError: Invalid argument"},
      {"Error.captureStackTrace(Object.freeze({}))", nullptr},
      {"var o = {}; Object.defineProperty(o, 'stack', {value: 1});"
       " Error.captureStackTrace(o)",
       nullptr},
  };
  for (const Failure& f : failures) {
    std::string thrown = Thrown(f.source);
    if (f.error != nullptr) {
      EXPECT_EQ(f.error, thrown) << f.source;
    } else {
      EXPECT_EQ(0u, thrown.rfind("TypeError", 0)) << f.source << ": " << thrown;
    }
  }
}

TEST_F(StackTraceTest, PrepareStackTrace) {
  struct Case {
    const char* source;
    const char* result;
  } cases[] = {
      {"Error.prepareStackTrace = (e, sites) =>"
       "  sites.map(s => s.getFunctionName()).join('|');\n"
       "function inner() { return new Error('x'); }\n"
       "function outer() { return inner(); }\n"
       "outer().stack",
       "inner|outer|"},
      {"Error.prepareStackTrace = (e, sites) => e.message + ':' + sites.length;"
       " new Error('msg').stack",
       "msg:1"},
      // Whatever it returns is the stack, strings or not.
      {"Error.prepareStackTrace = () => ({custom: true});"
       " typeof new Error().stack + new Error().stack.custom",
       "objecttrue"},
      {"Error.prepareStackTrace = function () { return this === Error; };"
       " new Error().stack",
       "true"},
      // Looked up when the stack is first read, not when the error is made.
      {"var e = new Error('early'); Error.prepareStackTrace = () => 'late';"
       " e.stack",
       "late"},
      // Errors made while it runs get the plain format instead of a loop.
      {"Error.prepareStackTrace = () => new Error('inner').stack;"
       " new Error('outer').stack.split('\\n')[0]",
       "Error: inner"},
      {"Error.prepareStackTrace = (e) => e.stack;"
       " String(new Error('self').stack).split('\\n')[0]",
       "Error: self"},
      {"Error.prepareStackTrace = 'not a function'; new Error('plain').stack",
       "Error: plain\n    at test.js:1:45"},
      {"Error.prepareStackTrace = (e, s) => s;"
       " var sites = new Error().stack;"
       " Array.isArray(sites) + typeof sites[0].getThis",
       "truefunction"},
      {"var o = {}; Error.prepareStackTrace = (e, s) => 'captured ' + s.length;"
       " Error.captureStackTrace(o); o.stack",
       "captured 1"},
  };
  for (const Case& c : cases) {
    Run("delete Error.prepareStackTrace");
    v8::Local<v8::Value> result = Run(c.source);
    Collect();
    EXPECT_EQ(c.result, Str(result)) << c.source;
  }
  Run("delete Error.prepareStackTrace");
  EXPECT_EQ("Error: thrown by prepare",
            Thrown("Error.prepareStackTrace = () => {"
                   " throw new Error('thrown by prepare') };"
                   " new Error('x').stack"));
  // A failed format is not kept: the next read tries again.
  EXPECT_EQ("ok", Str(Run("var fail = true; Error.prepareStackTrace = () => {"
                          " if (fail) throw 1; return 'ok'; };"
                          " var e = new Error(); try { e.stack } catch (x) {}"
                          " fail = false; e.stack")));
}

TEST_F(StackTraceTest, CallSites) {
  Run("Error.prepareStackTrace = (e, sites) => sites;\n"
      "function Widget() {}\n"
      "Widget.prototype.work = function () { return new Error().stack; };\n"
      "function named() { return new Widget().work(); }\n"
      "var sites = named();\n"
      "var evalSites = eval('new Error().stack');\n"
      "async function waiter() { await null; return new Error().stack; }\n"
      "async function awaiter() { return await waiter(); }\n"
      "var asyncSites; awaiter().then(s => { asyncSites = s; });");
  isolate()->PerformMicrotaskCheckpoint();
  Run("delete Error.prepareStackTrace");
  Collect();
  struct Case {
    const char* expression;
    const char* value;
  } cases[] = {
      {"sites.length", "3"},
      {"sites[0].getFunctionName()", "Widget.work"},
      {"sites[0].getTypeName()", "Widget"},
      {"sites[0].getMethodName()", "work"},
      {"sites[0].isToplevel()", "false"},
      {"sites[0].toString()", "Widget.work (test.js:3:46)"},
      {"sites[1].getFunctionName()", "named"},
      {"sites[1].getFileName()", "test.js"},
      {"sites[1].getScriptNameOrSourceURL()", "test.js"},
      {"sites[1].getLineNumber()", "4"},
      {"sites[1].getColumnNumber()", "40"},
      {"sites[1].getTypeName()", "null"},
      {"sites[1].getMethodName()", "null"},
      {"sites[1].isToplevel()", "true"},
      {"sites[1].isEval()", "false"},
      {"sites[1].isNative()", "false"},
      {"sites[1].isConstructor()", "false"},
      {"sites[1].isAsync()", "false"},
      {"sites[1].isPromiseAll()", "false"},
      {"sites[1].getPromiseIndex()", "null"},
      {"sites[1].getEvalOrigin()", "undefined"},
      // A sloppy function called plainly: the global is its receiver.
      {"sites[1].getThis() === globalThis", "true"},
      {"sites[1].getFunction() === named", "true"},
      {"sites[1].toString()", "named (test.js:4:40)"},
      {"sites[2].getFunctionName()", "null"},
      {"sites[2].toString()", "test.js:5:13"},
      {"evalSites[0].isEval()", "true"},
      {"evalSites[0].getFunctionName()", "eval"},
      {"evalSites[0].getFileName()", "undefined"},
      {"evalSites[0].getEvalOrigin()", "eval at <anonymous> (test.js:6:17)"},
      {"evalSites[0].toString()",
       "eval (eval at <anonymous> (test.js:6:17), <anonymous>:1:1)"},
      {"asyncSites.map(s => s.getFunctionName() + ':' + s.isAsync()).join()",
       "waiter:false,awaiter:true"},
      {"asyncSites[1].toString()", "async awaiter (test.js:8:41)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, Str(Run(c.expression))) << c.expression;
  }
  EXPECT_EQ(
      "TypeError: CallSite method getFileName expects CallSite as receiver",
      Thrown("Object.getPrototypeOf(sites[0]).getFileName.call({})"));
}

// Past an await, only the async functions awaiting the one that runs are
// listed, whatever started the chain and however the stack was captured.
TEST_F(StackTraceTest, AsyncFramesFollowAwaits) {
  struct Case {
    const char* program;  // sets `stack`
    const char* stack;
  } cases[] = {
      {"async function leaf() { await null; throw new Error('async'); }\n"
       "async function middle() { await leaf(); }\n"
       "async function root() { await middle(); }\n"
       "function start() { return root(); }\n"
       "start().catch(e => { stack = e.stack; });",
       "Error: async\n    at leaf (test.js:1:43)\n"
       "    at async middle (test.js:2:33)\n    at async root (test.js:3:31)"},
      // Promise reactions show no caller, as in V8.
      {"Promise.resolve().then(function reaction() {"
       " stack = new Error('then').stack; });",
       "Error: then\n    at reaction (test.js:1:54)"},
      {"async function inner() { await null; return new Error('free'); }\n"
       "async function careless() { inner().then(e => { stack = e.stack; }); }"
       "\ncareless();",
       "Error: free\n    at inner (test.js:1:45)"},
      {"async function kept() { await null; var o = {};"
       " Error.captureStackTrace(o); return o; }\n"
       "async function keeper() { return (await kept()).stack; }\n"
       "keeper().then(s => { stack = s; });",
       "Error\n    at kept (test.js:1:55)\n    at async keeper (test.js:2:41)"},
      // Frames below the given function keep their awaiters.
      {"async function cut() { await null; var o = {};"
       " (function skip() { Error.captureStackTrace(o, skip); })(); return o; }\n"
       "async function cutter() { return (await cut()).stack; }\n"
       "cutter().then(s => { stack = s; });",
       "Error\n    at cut (test.js:1:103)\n    at async cutter (test.js:2:41)"},
      // SpiderMonkey's own errors, read in the job that made them: the
      // catching function runs again by then, so only its line is known.
      {"async function bad() { await null; null.x; }\n"
       "async function caller() {"
       " try { await bad(); } catch (e) { stack = e.stack; } }\n"
       "caller();",
       "TypeError: null has no properties\n    at bad (test.js:1:36)\n"
       "    at async caller (test.js:2)"},
      // The same awaiter, suspended at one await and then at another.
      {"async function inner(tag) { await null; return new Error(tag); }\n"
       "async function outer() { const a = await inner('a');\n"
       "  const b = await inner('b'); return a.stack + '\\n' + b.stack; }\n"
       "outer().then(s => { stack = s; });",
       "Error: a\n    at inner (test.js:1:48)\n"
       "    at async outer (test.js:2:42)\n"
       "Error: b\n    at inner (test.js:1:48)\n"
       "    at async outer (test.js:3:19)"},
      {"async function one() { await null; return 1; }\n"
       "async function two() { await null; throw new Error('two'); }\n"
       "async function both() { await Promise.all([one(), two()]); }\n"
       "both().catch(e => { stack = e.stack; });",
       "Error: two\n    at two (test.js:2:42)\n"
       "    at async Promise.all (index 1)\n    at async both (test.js:3:39)"},
  };
  for (const Case& c : cases) {
    Run("var stack = 'not settled';");
    Run(c.program);
    isolate()->PerformMicrotaskCheckpoint();
    Collect();
    EXPECT_EQ(c.stack, Str(Run("stack"))) << c.program;
  }

  // Call sites of a Promise.all element.
  Run("Error.prepareStackTrace = (e, sites) => sites.map(s =>"
      " [s.isAsync(), s.isPromiseAll(), s.getPromiseIndex(),"
      "  s.getFunctionName()].join(' '));\n"
      "async function one() { await null; return 1; }\n"
      "async function two() { await null; throw new Error('two'); }\n"
      "async function both() { await Promise.all([one(), two()]); }\n"
      "both().catch(e => { stack = e.stack.join(); });");
  isolate()->PerformMicrotaskCheckpoint();
  Run("delete Error.prepareStackTrace");
  EXPECT_EQ("false false  two,true true 1 Promise.all,true false  both",
            Str(Run("stack")));
}

// ---------------------------------------------------------------------------
// The embedder's prepare callback

struct PrepareRecord {
  int calls = 0;
  uint32_t sites = 0;
  bool context_matches = false;
  std::string error;
};
PrepareRecord* g_prepare = nullptr;

v8::MaybeLocal<v8::Value> PrepareCallback(v8::Local<v8::Context> context,
                                          v8::Local<v8::Value> error,
                                          v8::Local<v8::Array> sites) {
  v8::Isolate* isolate = context->GetIsolate();
  ++g_prepare->calls;
  g_prepare->sites = sites->Length();
  g_prepare->context_matches = context == isolate->GetCurrentContext();
  v8::String::Utf8Value text(isolate, error);
  g_prepare->error = *text;
  v8::Local<v8::Value> first = sites->Get(context, 0).ToLocalChecked();
  v8::Local<v8::Value> to_string =
      first.As<v8::Object>()
          ->Get(context, v8::String::NewFromUtf8Literal(isolate, "toString"))
          .ToLocalChecked();
  v8::Local<v8::Value> site_text;
  if (!to_string.As<v8::Function>()
           ->Call(context, first, 0, nullptr)
           .ToLocal(&site_text)) {
    return v8::MaybeLocal<v8::Value>();
  }
  return v8::String::Concat(isolate,
                            v8::String::NewFromUtf8Literal(isolate, "via "),
                            site_text.As<v8::String>());
}

v8::MaybeLocal<v8::Value> ThrowingPrepareCallback(
    v8::Local<v8::Context> context, v8::Local<v8::Value>,
    v8::Local<v8::Array>) {
  v8::Isolate* isolate = context->GetIsolate();
  isolate->ThrowException(
      v8::String::NewFromUtf8Literal(isolate, "from the callback"));
  return v8::MaybeLocal<v8::Value>();
}

TEST_F(StackTraceTest, EmbedderPrepareCallback) {
  PrepareRecord record;
  g_prepare = &record;
  isolate()->SetPrepareStackTraceCallback(PrepareCallback);
  // It takes over from Error.prepareStackTrace, which embedders implement
  // themselves on top of it.
  Run("Error.prepareStackTrace = () => 'ignored'");
  EXPECT_EQ("via made (test.js:1:26)",
            Str(Run("function made() { return new TypeError('cb'); }\n"
                    "var e = made(); e.stack")));
  Collect();
  EXPECT_EQ("via made (test.js:1:26)", Str(Run("e.stack")));
  EXPECT_EQ(1, record.calls);
  EXPECT_EQ(2u, record.sites);
  EXPECT_TRUE(record.context_matches);
  EXPECT_EQ("TypeError: cb", record.error);

  isolate()->SetPrepareStackTraceCallback(ThrowingPrepareCallback);
  EXPECT_EQ("from the callback", Thrown("new Error('x').stack"));
  EXPECT_EQ(
      "caught from the callback",
      Str(Run("try { new Error('y').stack } catch (e) { 'caught ' + e }")));
  isolate()->SetPrepareStackTraceCallback(nullptr);
  Run("delete Error.prepareStackTrace");
  EXPECT_EQ("Error: plain\n    at test.js:1:1",
            Str(Run("new Error('plain').stack")));
  g_prepare = nullptr;
}

// ---------------------------------------------------------------------------
// StackTrace and StackFrame

struct Frame {
  std::string function;
  std::string script;
  int line;
  int column;
  bool eval;
};
std::vector<Frame>* g_frames = nullptr;
int g_frame_limit = 10;

void RecordStack(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::StackTrace> trace =
      v8::StackTrace::CurrentStackTrace(isolate, g_frame_limit);
  for (int i = 0; i < trace->GetFrameCount(); ++i) {
    v8::Local<v8::StackFrame> frame = trace->GetFrame(isolate, i);
    v8::Local<v8::String> function = frame->GetFunctionName();
    v8::Local<v8::String> script = frame->GetScriptNameOrSourceURL();
    g_frames->push_back(
        {function.IsEmpty() ? "(none)"
                            : *v8::String::Utf8Value(isolate, function),
         script.IsEmpty() ? "(none)" : *v8::String::Utf8Value(isolate, script),
         frame->GetLineNumber(), frame->GetColumn(), frame->IsEval()});
    EXPECT_FALSE(frame->IsWasm());
    EXPECT_TRUE(frame->IsUserJavaScript());
    EXPECT_FALSE(frame->IsConstructor());
  }
  v8::Local<v8::String> current =
      v8::StackTrace::CurrentScriptNameOrSourceURL(isolate);
  info.GetReturnValue().Set(current.IsEmpty()
                                ? v8::Local<v8::Value>(v8::Undefined(isolate))
                                : v8::Local<v8::Value>(current));
}

TEST_F(StackTraceTest, CurrentStackTrace) {
  std::vector<Frame> frames;
  g_frames = &frames;
  SetFunction("record", RecordStack);
  EXPECT_EQ("frames.js",
            Str(Run("function leaf() { return record(); }\n"
                    "function branch() { return eval('leaf()'); }\n"
                    "branch()",
                    "frames.js")));
  ASSERT_EQ(4u, frames.size());
  struct Expected {
    const char* function;
    const char* script;
    int line;
    int column;
    bool eval;
  } expected[] = {
      {"leaf", "frames.js", 1, 26, false},
      {"eval", "(none)", 1, 1, true},
      {"branch", "frames.js", 2, 28, false},
      {"(none)", "frames.js", 3, 1, false},
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(expected[i].function, frames[i].function) << i;
    EXPECT_EQ(expected[i].script, frames[i].script) << i;
    EXPECT_EQ(expected[i].line, frames[i].line) << i;
    EXPECT_EQ(expected[i].column, frames[i].column) << i;
    EXPECT_EQ(expected[i].eval, frames[i].eval) << i;
  }

  // After an await: the awaiting function, not the plain one that called
  // it.
  frames.clear();
  Run("async function resumed() { await null; record(); }\n"
      "async function awaiting() { await resumed(); }\n"
      "function starter() { awaiting(); }\n"
      "starter();");
  isolate()->PerformMicrotaskCheckpoint();
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ("resumed", frames[0].function);
  EXPECT_EQ("awaiting", frames[1].function);

  frames.clear();
  g_frame_limit = 1;
  Run("function only() { record(); } only()");
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ("only", frames[0].function);
  g_frame_limit = 10;
  g_frames = nullptr;

  // Outside any script the trace is empty.
  v8::Local<v8::StackTrace> none =
      v8::StackTrace::CurrentStackTrace(isolate(), 5);
  EXPECT_EQ(0, none->GetFrameCount());
  EXPECT_TRUE(
      v8::StackTrace::CurrentScriptNameOrSourceURL(isolate()).IsEmpty());
}

// Frame columns count UTF-16 units, as V8's do, though SpiderMonkey counts
// a character outside the BMP as one column.
TEST_F(StackTraceTest, FrameColumnsCountUtf16Units) {
  struct Case {
    const char* source;
    int line;
    int column;
  } cases[] = {
      // U+1F600 and U+1F389 are two units each; U+00E9 and U+4E2D one.
      {"var s = '\xF0\x9F\x98\x80'; record();", 1, 15},
      {"var s = '\xF0\x9F\x98\x80';\nrecord();", 2, 1},
      {"'\xF0\x9F\x98\x80\xF0\x9F\x8E\x89'; '\xF0\x9F\x98\x80'; record();",
       1, 15},
      {"'\xC3\xA9\xE4\xB8\xAD'; record();", 1, 7},
      {"`${'\xF0\x9F\x98\x80'}\xF0\x9F\x98\x80${record()}`;", 1, 13},
      {"eval(\"'\xF0\x9F\x98\x80'; record();\");", 1, 7},
  };
  for (const Case& c : cases) {
    std::vector<Frame> frames;
    g_frames = &frames;
    SetFunction("record", RecordStack);
    Run(c.source, "columns.js");
    g_frames = nullptr;
    ASSERT_FALSE(frames.empty()) << c.source;
    EXPECT_EQ(c.line, frames[0].line) << c.source;
    EXPECT_EQ(c.column, frames[0].column) << c.source;
  }
}

// (import "m" "f" (func 0)); func 1: unreachable; func 2 (export "boom"):
// call 1; func 3 (export "callout"): call 0.
const char kWasmModule[] =
    "var wasm = new WebAssembly.Instance(new WebAssembly.Module(new "
    "Uint8Array([0,97,115,109,1,0,0,0, 1,4,1,96,0,0, 2,7,1,1,109,1,102,0,0,"
    " 3,4,3,0,0,0, 7,18,2,4,98,111,111,109,0,2,7,99,97,108,108,111,117,116,"
    "0,3, 10,15,3,3,0,0,11,4,0,16,1,11,4,0,16,0,11])), {m: {f: record}});\n";

struct WasmFrame {
  std::string script;
  int line;
  int column;
  bool wasm;
  bool user_js;
};
std::vector<WasmFrame>* g_wasm_frames = nullptr;

void RecordWasmStack(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::StackTrace> trace =
      v8::StackTrace::CurrentStackTrace(isolate, 10);
  for (int i = 0; i < trace->GetFrameCount(); ++i) {
    v8::Local<v8::StackFrame> frame = trace->GetFrame(isolate, i);
    v8::Local<v8::String> script = frame->GetScriptNameOrSourceURL();
    g_wasm_frames->push_back(
        {script.IsEmpty() ? "(none)" : *v8::String::Utf8Value(isolate, script),
         frame->GetLineNumber(), frame->GetColumn(), frame->IsWasm(),
         frame->IsUserJavaScript()});
  }
}

TEST_F(StackTraceTest, WasmFrames) {
  std::vector<WasmFrame> frames;
  g_wasm_frames = &frames;
  SetFunction("record", RecordWasmStack);
  Run((std::string(kWasmModule) + "wasm.exports.callout()").c_str(),
      "wasm.js");
  g_wasm_frames = nullptr;
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ(0u, frames[0].script.rfind("wasm://wasm/", 0)) << frames[0].script;
  EXPECT_EQ(1, frames[0].line);
  EXPECT_EQ(0x3f + 1, frames[0].column);
  EXPECT_TRUE(frames[0].wasm);
  EXPECT_FALSE(frames[0].user_js);
  EXPECT_EQ("wasm.js", frames[1].script);
  EXPECT_FALSE(frames[1].wasm);
  EXPECT_TRUE(frames[1].user_js);

  // An uncaught trap is placed in the wasm function; a JS error is not.
  struct Case {
    const char* call;
    int function_index;
    int line;
    int start_column;
  } cases[] = {
      {"wasm.exports.boom()", 1, 1, 0x36},
      {"throw new Error('js')", v8::Message::kNoWasmFunctionIndexInfo, 2, 6},
  };
  for (const Case& c : cases) {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(
        TryRun((std::string(kWasmModule) + c.call).c_str(), "wasm.js")
            .IsEmpty());
    v8::Local<v8::Message> message = try_catch.Message();
    ASSERT_FALSE(message.IsEmpty()) << c.call;
    EXPECT_EQ(c.function_index, message->GetWasmFunctionIndex()) << c.call;
    EXPECT_EQ(c.line, message->GetLineNumber(context()).FromJust()) << c.call;
    EXPECT_EQ(c.start_column, message->GetStartColumn()) << c.call;
  }
}

void PrintStack(const v8::FunctionCallbackInfo<v8::Value>& info) {
  FILE* out = tmpfile();
  v8::Message::PrintCurrentStackTrace(info.GetIsolate(), out);
  rewind(out);
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), out)) > 0)
    text.append(buffer, n);
  fclose(out);
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(info.GetIsolate(), text.c_str())
          .ToLocalChecked());
}

TEST_F(StackTraceTest, PrintCurrentStackTrace) {
  SetFunction("print", PrintStack);
  EXPECT_EQ("    at show (test.js:1:26)\n    at test.js:2:1\n",
            Str(Run("function show() { return print(); }\n"
                    "show()")));
}

}  // namespace
