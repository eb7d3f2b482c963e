// Errors made from native code, messages (text, position, source line),
// message listeners, and the built-ins every context gets.
#include <cstring>
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;

class ExceptionTest : public EngineTest {
 protected:
  // Sets `name` on the global object.
  void SetGlobal(const char* name, v8::Local<v8::Value> value) {
    EXPECT_TRUE(
        context()->Global()->Set(context(), V8Str(name), value).FromJust());
  }
};

TEST_F(ExceptionTest, FactoriesMakeErrorsOfTheirKind) {
  struct Case {
    v8::Local<v8::Value> (*make)(v8::Local<v8::String>);
    const char* name;
  } cases[] = {
      {v8::Exception::Error, "Error"},
      {v8::Exception::TypeError, "TypeError"},
      {v8::Exception::RangeError, "RangeError"},
      {v8::Exception::SyntaxError, "SyntaxError"},
      {v8::Exception::ReferenceError, "ReferenceError"},
  };
  for (const Case& c : cases) {
    v8::Local<v8::Value> error = c.make(V8Str("made here"));
    ASSERT_FALSE(error.IsEmpty()) << c.name;
    EXPECT_TRUE(error->IsNativeError()) << c.name;
    Collect();
    SetGlobal("e", error);
    std::string check = std::string("e instanceof ") + c.name +
                        " && e.name === '" + c.name +
                        "' && e.message === 'made here'"
                        " && Object.getOwnPropertyNames(e).includes('stack')";
    EXPECT_TRUE(Run(check.c_str())->IsTrue()) << c.name;
    // Made outside any script: the header alone.
    EXPECT_EQ(std::string(c.name) + ": made here", Str(Run("e.stack")));
  }
}

TEST_F(ExceptionTest, FactoryErrorsCarryTheStackOfTheirCaller) {
  v8::Local<v8::FunctionTemplate> tmpl = v8::FunctionTemplate::New(
      isolate(), [](const v8::FunctionCallbackInfo<v8::Value>& info) {
        v8::Isolate* isolate = info.GetIsolate();
        info.GetReturnValue().Set(v8::Exception::RangeError(
            v8::String::NewFromUtf8Literal(isolate, "from native")));
      });
  SetGlobal("makeError", tmpl->GetFunction(context()).ToLocalChecked());
  EXPECT_EQ(
      "RangeError: from native\n    at caller (test.js:1:28)\n"
      "    at test.js:2:1",
      Str(Run("function caller() { return makeError(); }\n"
              "caller().stack")));
}

TEST_F(ExceptionTest, ErrorsBelongToTheContextTheyAreMadeIn) {
  v8::Local<v8::Context> other = v8::Context::New(isolate());
  v8::Local<v8::Value> made;
  v8::Local<v8::Value> scripted;
  {
    v8::Context::Scope scope(other);
    made = v8::Exception::TypeError(V8Str("elsewhere"));
    v8::Local<v8::Script> script =
        v8::Script::Compile(other, V8Str("Error.stackTraceLimit = 1;\n"
                                         "(function there() {\n"
                                         "  return new Error('there');\n"
                                         "})()"))
            .ToLocalChecked();
    scripted = script->Run(other).ToLocalChecked();
  }
  Collect();
  SetGlobal("made", made);
  SetGlobal("scripted", scripted);
  EXPECT_TRUE(Run("!(made instanceof TypeError) && made.name === 'TypeError'")
                  ->IsTrue());
  EXPECT_EQ("TypeError: elsewhere", Str(Run("made.stack")));
  // Read here, formatted with the other context's limit and functions.
  EXPECT_EQ("Error: there\n    at there (<anonymous>:3:10)",
            Str(Run("Error.prepareStackTrace = () => 'not this one';"
                    "scripted.stack")));
  EXPECT_EQ("Uncaught Error: there",
            Str(v8::Exception::CreateMessage(isolate(), scripted)->Get()));
}

TEST_F(ExceptionTest, MessagesOfRuntimeErrors) {
  // A start column of -1: somewhere in the throw statement (SpiderMonkey
  // places values that are not errors where it last evaluated).
  struct Case {
    const char* source;
    const char* text;
    int line;
    int start_column;
    const char* source_line;
  } cases[] = {
      {"throw new Error('boom')", "Uncaught Error: boom", 1, 6,
       "throw new Error('boom')"},
      {"var x = 1;\n  throw new RangeError('far');", "Uncaught RangeError: far",
       2, 8, "  throw new RangeError('far');"},
      // Errors are placed where they were made.
      {"function f() {\n  return new TypeError('made in f');\n}\nthrow f();",
       "Uncaught TypeError: made in f", 2, 9,
       "  return new TypeError('made in f');"},
      // Columns count UTF-16 units: the emoji before the error is two of
      // them, one only on an earlier line shifts nothing.
      {"var s = '\xF0\x9F\x98\x80'; throw new Error('boom')",
       "Uncaught Error: boom", 1, 20,
       "var s = '\xF0\x9F\x98\x80'; throw new Error('boom')"},
      {"var s = '\xF0\x9F\x98\x80';\nthrow new Error('boom')",
       "Uncaught Error: boom", 2, 6, "throw new Error('boom')"},
      {"throw 42", "Uncaught 42", 1, 0, "throw 42"},
      {"throw 'text'", "Uncaught text", 1, 0, "throw 'text'"},
      {"throw {a: 1}", "Uncaught #<Object>", 1, -1, "throw {a: 1}"},
      {"throw null", "Uncaught null", 1, 0, "throw null"},
      {"throw Symbol('s')", "Uncaught Symbol(s)", 1, -1, "throw Symbol('s')"},
      {"var e = new Error('m'); e.name = 'Custom'; throw e",
       "Uncaught Custom: m", 1, 8,
       "var e = new Error('m'); e.name = 'Custom'; throw e"},
      // Getters are not run to render the message.
      {"throw {get message() { throw 1 }, toString: Object.prototype.toString}",
       "Uncaught #<Object>", 1, -1,
       "throw {get message() { throw 1 }, toString: "
       "Object.prototype.toString}"},
  };
  for (const Case& c : cases) {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(TryRun(c.source, "runtime.js").IsEmpty()) << c.source;
    Collect();
    v8::Local<v8::Message> message = try_catch.Message();
    ASSERT_FALSE(message.IsEmpty()) << c.source;
    EXPECT_EQ(c.text, Str(message->Get())) << c.source;
    EXPECT_EQ(c.line, message->GetLineNumber(context()).FromJust()) << c.source;
    int start = message->GetStartColumn();
    if (c.start_column >= 0) {
      EXPECT_EQ(c.start_column, start) << c.source;
    } else {
      EXPECT_LT(start, static_cast<int>(strlen(c.source_line))) << c.source;
    }
    EXPECT_EQ(start + 1, message->GetEndColumn()) << c.source;
    EXPECT_EQ(start, message->GetStartColumn(context()).FromJust());
    EXPECT_EQ("runtime.js", Str(message->GetScriptResourceName())) << c.source;
    EXPECT_EQ(c.source_line,
              Str(message->GetSourceLine(context()).ToLocalChecked()))
        << c.source;
    EXPECT_EQ(v8::kMessageError, message->ErrorLevel());
    EXPECT_EQ(try_catch.Message(), message) << "made once per catch";
  }
}

TEST_F(ExceptionTest, MessagePositionsCountFromTheStartOfTheScript) {
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(
      TryRun("var a = 1;\nvar b = 2;\n   throw new Error('x');", "positions.js")
          .IsEmpty());
  v8::Local<v8::Message> message = try_catch.Message();
  ASSERT_FALSE(message.IsEmpty());
  // Two lines of 10 characters and their line breaks, then the column.
  EXPECT_EQ(22 + 9, message->GetStartPosition());
  EXPECT_EQ(22 + 10, message->GetEndPosition());
  EXPECT_EQ("positions.js", Str(message->GetScriptOrigin().ResourceName()));
}

TEST_F(ExceptionTest, MessagesOfSyntaxErrorsComeFromTheCompiler) {
  struct Case {
    const char* source;
    int line;
    int start_column;
    const char* source_line;
  } cases[] = {
      {"var a = 1;\n  var b = (1 + );", 2, 15, "  var b = (1 + );"},
      {"let x = ;", 1, 8, "let x = ;"},
      {"\n\nfunction f( {}", 3, 14, "function f( {}"},
      {"var s = '\xF0\x9F\x98\x80\xF0\x9F\x8E\x89'; let x = ;", 1, 24,
       "var s = '\xF0\x9F\x98\x80\xF0\x9F\x8E\x89'; let x = ;"},
  };
  for (const Case& c : cases) {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(TryRun(c.source, "broken.js").IsEmpty()) << c.source;
    v8::Local<v8::Message> message = try_catch.Message();
    ASSERT_FALSE(message.IsEmpty()) << c.source;
    Collect();
    EXPECT_EQ(0u, Str(message->Get()).rfind("Uncaught SyntaxError: ", 0))
        << Str(message->Get());
    EXPECT_EQ(c.line, message->GetLineNumber(context()).FromJust()) << c.source;
    EXPECT_EQ(c.start_column, message->GetStartColumn()) << c.source;
    EXPECT_EQ(c.source_line,
              Str(message->GetSourceLine(context()).ToLocalChecked()));
    EXPECT_EQ("broken.js", Str(message->GetScriptResourceName()));
  }
}

TEST_F(ExceptionTest, SyntaxErrorsOfEvalArePlacedInTheEvaldCode) {
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(TryRun("function f() {\n  eval('1 +* 2');\n}\nf();").IsEmpty());
  v8::Local<v8::Message> message = try_catch.Message();
  ASSERT_FALSE(message.IsEmpty());
  EXPECT_EQ(1, message->GetLineNumber(context()).FromJust());
  EXPECT_EQ("1 +* 2", Str(message->GetSourceLine(context()).ToLocalChecked()));
}

TEST_F(ExceptionTest, TryCatchMessageRespectsCaptureAndTermination) {
  v8::TryCatch try_catch(isolate());
  try_catch.SetCaptureMessage(false);
  EXPECT_TRUE(TryRun("throw new Error('quiet')").IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
  EXPECT_TRUE(try_catch.Message().IsEmpty());

  v8::TryCatch nothing_caught(isolate());
  EXPECT_TRUE(nothing_caught.Message().IsEmpty());
}

TEST_F(ExceptionTest, TryCatchStackTrace) {
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(try_catch.StackTrace(context()).IsEmpty()) << "nothing caught";
  EXPECT_TRUE(TryRun("function thrower() { throw new Error('deep'); }\n"
                     "thrower();")
                  .IsEmpty());
  Collect();
  v8::Local<v8::Value> stack;
  ASSERT_TRUE(try_catch.StackTrace(context()).ToLocal(&stack));
  EXPECT_EQ("Error: deep\n    at thrower (test.js:1:28)\n    at test.js:2:1",
            Str(stack));

  // Values without a stack property have none; a throwing getter is a throw.
  struct Case {
    const char* value;
    bool has_stack;
    bool throws;
  } cases[] = {
      {"42", false, false},
      {"({})", false, false},
      {"({stack: 'mine'})", true, false},
      {"({get stack() { throw new Error('no') }})", false, true},
  };
  for (const Case& c : cases) {
    v8::Local<v8::Value> value = Run(c.value);
    v8::TryCatch inner(isolate());
    v8::MaybeLocal<v8::Value> result =
        v8::TryCatch::StackTrace(context(), value);
    EXPECT_EQ(c.has_stack, !result.IsEmpty()) << c.value;
    EXPECT_EQ(c.throws, inner.HasCaught()) << c.value;
  }
}

TEST_F(ExceptionTest, CreateMessagePlacesErrorsWhereTheyWereMade) {
  v8::Local<v8::Value> error =
      Run("function make() {\n  return new Error('made');\n}\nmake()");
  Collect();
  v8::Local<v8::Message> message =
      v8::Exception::CreateMessage(isolate(), error);
  EXPECT_EQ("Uncaught Error: made", Str(message->Get()));
  EXPECT_EQ(2, message->GetLineNumber(context()).FromJust());
  EXPECT_EQ(9, message->GetStartColumn());
  EXPECT_EQ("  return new Error('made');",
            Str(message->GetSourceLine(context()).ToLocalChecked()));

  // Outside any script, a thrown string has no position.
  v8::Local<v8::Message> bare =
      v8::Exception::CreateMessage(isolate(), V8Str("plain"));
  EXPECT_EQ("Uncaught plain", Str(bare->Get()));
  EXPECT_EQ(v8::Message::kNoLineNumberInfo,
            bare->GetLineNumber(context()).FromJust());
  EXPECT_TRUE(bare->GetScriptResourceName()->IsUndefined());
  EXPECT_EQ("", Str(bare->GetSourceLine(context()).ToLocalChecked()));
}

TEST_F(ExceptionTest, DetailedStackTracesOnlyWhenAskedFor) {
  const char* source =
      "function inner() { return new Error('e'); }\n"
      "function outer() { return inner(); }\n"
      "outer()";
  v8::Local<v8::Value> before = Run(source);
  EXPECT_TRUE(v8::Exception::GetStackTrace(before).IsEmpty());
  EXPECT_TRUE(v8::Exception::CreateMessage(isolate(), before)
                  ->GetStackTrace()
                  .IsEmpty());

  isolate()->SetCaptureStackTraceForUncaughtExceptions(true, 2);
  v8::Local<v8::Value> error = Run(source);
  Collect();
  v8::Local<v8::StackTrace> trace = v8::Exception::GetStackTrace(error);
  ASSERT_FALSE(trace.IsEmpty());
  ASSERT_EQ(2, trace->GetFrameCount());
  EXPECT_EQ("inner", Str(trace->GetFrame(isolate(), 0)->GetFunctionName()));
  EXPECT_EQ("outer", Str(trace->GetFrame(isolate(), 1)->GetFunctionName()));
  EXPECT_EQ(1, trace->GetFrame(isolate(), 0)->GetLineNumber());
  EXPECT_EQ(27, trace->GetFrame(isolate(), 0)->GetColumn());

  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(TryRun("function thrower() { throw 'not an error'; }\n"
                     "thrower()")
                  .IsEmpty());
  v8::Local<v8::StackTrace> thrown = try_catch.Message()->GetStackTrace();
  ASSERT_FALSE(thrown.IsEmpty());
  ASSERT_EQ(2, thrown->GetFrameCount());
  EXPECT_EQ("thrower", Str(thrown->GetFrame(isolate(), 0)->GetFunctionName()));
  EXPECT_TRUE(thrown->GetFrame(isolate(), 1)->GetFunctionName().IsEmpty());
  EXPECT_TRUE(v8::Exception::GetStackTrace(V8Str("no stack")).IsEmpty());
}

// ---------------------------------------------------------------------------
// Message listeners

struct Heard {
  std::string text;
  std::string data;
  int line = 0;
  std::string resource;
};
std::vector<Heard>* g_heard = nullptr;

void Listener(v8::Local<v8::Message> message, v8::Local<v8::Value> data) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::String::Utf8Value text(isolate, message->Get());
  v8::String::Utf8Value data_text(isolate, data);
  v8::String::Utf8Value resource(isolate, message->GetScriptResourceName());
  g_heard->push_back({*text, *data_text,
                      message->GetLineNumber(context).FromJust(), *resource});
}

void ThrowingListener(v8::Local<v8::Message>, v8::Local<v8::Value>) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  isolate->ThrowException(v8::String::NewFromUtf8Literal(isolate, "ignored"));
  g_heard->push_back({"throwing listener", "", 0, ""});
}

class MessageListenerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_heard = &heard_;
  }
  void TearDown() override {
    isolate()->RemoveMessageListeners(Listener);
    isolate()->RemoveMessageListeners(ThrowingListener);
    g_heard = nullptr;
    EngineTest::TearDown();
  }
  std::vector<Heard> heard_;
};

TEST_F(MessageListenerTest, UncaughtExceptionsReachListeners) {
  isolate()->AddMessageListener(Listener);
  isolate()->AddMessageListener(Listener, V8Str("my data"));
  Collect();
  EXPECT_TRUE(TryRun("\nthrow new TypeError('lost')", "uncaught.js").IsEmpty());
  ASSERT_EQ(2u, heard_.size());
  EXPECT_EQ("Uncaught TypeError: lost", heard_[0].text);
  // Without data of its own a listener is handed the exception.
  EXPECT_EQ("TypeError: lost", heard_[0].data);
  EXPECT_EQ(2, heard_[0].line);
  EXPECT_EQ("uncaught.js", heard_[0].resource);
  EXPECT_EQ("my data", heard_[1].data);

  heard_.clear();
  EXPECT_TRUE(TryRun("var x = ;", "syntax.js").IsEmpty());
  ASSERT_EQ(2u, heard_.size());
  EXPECT_EQ(0u, heard_[0].text.rfind("Uncaught SyntaxError: ", 0));
  EXPECT_EQ("syntax.js", heard_[0].resource);

  heard_.clear();
  isolate()->RemoveMessageListeners(Listener);
  EXPECT_TRUE(TryRun("throw 1").IsEmpty());
  EXPECT_TRUE(heard_.empty());
}

TEST_F(MessageListenerTest, CaughtExceptionsReachListenersOnlyWhenVerbose) {
  isolate()->AddMessageListener(Listener);
  {
    v8::TryCatch quiet(isolate());
    EXPECT_TRUE(TryRun("throw 'caught'").IsEmpty());
  }
  EXPECT_TRUE(heard_.empty());
  {
    v8::TryCatch verbose(isolate());
    verbose.SetVerbose(true);
    EXPECT_TRUE(TryRun("throw 'caught loudly'").IsEmpty());
    EXPECT_TRUE(verbose.HasCaught());
  }
  ASSERT_EQ(1u, heard_.size());
  EXPECT_EQ("Uncaught caught loudly", heard_[0].text);
  // Script-level catches never reach listeners.
  heard_.clear();
  Run("try { throw 1 } catch (e) {}");
  EXPECT_TRUE(heard_.empty());
}

TEST_F(MessageListenerTest, ListenersFilterByLevelAndCannotThrow) {
  isolate()->AddMessageListenerWithErrorLevel(Listener, v8::kMessageWarning);
  isolate()->AddMessageListener(ThrowingListener);
  isolate()->AddMessageListenerWithErrorLevel(
      Listener, v8::kMessageError | v8::kMessageLog, V8Str("errors"));
  EXPECT_TRUE(TryRun("throw new Error('x')").IsEmpty());
  ASSERT_EQ(2u, heard_.size());
  EXPECT_EQ("throwing listener", heard_[0].text);
  EXPECT_EQ("errors", heard_[1].data);
  // The listener's throw went nowhere: scripts still run.
  EXPECT_EQ("2", Str(Run("1 + 1")));
}

// ---------------------------------------------------------------------------
// Built-ins

class BuiltinsTest : public EngineTest {};

TEST_F(BuiltinsTest, FindLastFamily) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"[1, 2, 3, 4].findLast(x => x % 2 === 1)", "3"},
      {"[1, 2, 3, 4].findLastIndex(x => x % 2 === 1)", "2"},
      {"[1, 2].findLast(x => x > 5)", "undefined"},
      {"[1, 2].findLastIndex(x => x > 5)", "-1"},
      {"[].findLastIndex(() => true)", "-1"},
      {"Array.prototype.findLast.call({length: 2, 0: 'a', 1: 'b'}, () => true)",
       "b"},
      {"Array.prototype.findLastIndex.call('xyz', c => c === 'x')", "0"},
      {"[, 'hole'].findLastIndex(x => x === undefined)", "0"},
      {"var seen = []; [5, 6].findLast(function (v, i, a) {"
       " seen.push(v, i, a.length, this.t); }, {t: 'T'}); seen.join()",
       "6,1,2,T,5,0,2,T"},
      {"new Int8Array([1, 2, 3]).findLast(x => x < 3)", "2"},
      {"new Float64Array([1.5, 2.5, 0.5]).findLastIndex(x => x > 2)", "1"},
      {"new Uint8Array(0).findLast(() => true)", "undefined"},
      {"new BigInt64Array([1n, 2n]).findLast(x => x === 1n)", "1"},
      // Elements appended during the search are not visited.
      {"var a = [1, 2]; a.findLastIndex(x => { a.push(9); return x === 9; })",
       "-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Str(Run(c.source))) << c.source;
  }
  Collect();
}

TEST_F(BuiltinsTest, FindLastErrors) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"[].findLast()", "TypeError: undefined is not a function"},
      {"[1].findLastIndex(5)", "TypeError: 5 is not a function"},
      {"[1].findLast({})", "TypeError: #<Object> is not a function"},
      {"Array.prototype.findLast.call(null, x => x)", nullptr},
      {"Int8Array.prototype.findLast.call([1], x => x)",
       "TypeError: this is not a typed array."},
  };
  for (const Case& c : cases) {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(TryRun(c.source).IsEmpty()) << c.source;
    ASSERT_TRUE(try_catch.HasCaught()) << c.source;
    if (c.error != nullptr) {
      EXPECT_EQ(c.error, Str(try_catch.Exception())) << c.source;
    } else {
      EXPECT_TRUE(try_catch.Exception()->IsNativeError()) << c.source;
    }
  }

  v8::Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(isolate(), 8);
  EXPECT_TRUE(
      context()->Global()->Set(context(), V8Str("buffer"), buffer).FromJust());
  Run("var view = new Uint8Array(buffer);");
  buffer->Detach();
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(TryRun("view.findLastIndex(() => true)").IsEmpty());
  EXPECT_EQ(
      "TypeError: Cannot perform %TypedArray%.prototype.findLastIndex on a "
      "detached ArrayBuffer",
      Str(try_catch.Exception()));
}

TEST_F(BuiltinsTest, InstalledFunctionsLookNative) {
  struct Case {
    const char* function;
    const char* name;
    int length;
  } cases[] = {
      {"Array.prototype.findLast", "findLast", 1},
      {"Array.prototype.findLastIndex", "findLastIndex", 1},
      {"Object.getPrototypeOf(Int8Array.prototype).findLast", "findLast", 1},
      {"Object.getPrototypeOf(Int8Array.prototype).findLastIndex",
       "findLastIndex", 1},
      {"Error.captureStackTrace", "captureStackTrace", 2},
      {"Error", "Error", 1},
      {"TypeError", "TypeError", 1},
      {"AggregateError", "AggregateError", 2},
      {"Function.prototype.toString", "toString", 0},
      {"Math.max", "max", 2},
  };
  for (const Case& c : cases) {
    std::string f = c.function;
    EXPECT_EQ(std::string("function ") + c.name + "() { [native code] }",
              Str(Run(("String(" + f + ")").c_str())))
        << f;
    EXPECT_EQ(c.name, Str(Run((f + ".name").c_str()))) << f;
    EXPECT_EQ(std::to_string(c.length), Str(Run((f + ".length").c_str()))) << f;
  }
  struct Property {
    const char* holder;
    const char* key;
  } properties[] = {
      {"Array.prototype", "findLast"},
      {"Array.prototype", "findLastIndex"},
      {"Object.getPrototypeOf(Int8Array.prototype)", "findLast"},
      {"Error", "captureStackTrace"},
      {"globalThis", "Error"},
      {"Function.prototype", "toString"},
  };
  for (const Property& p : properties) {
    std::string check =
        std::string("var d = Object.getOwnPropertyDescriptor(") + p.holder +
        ", '" + p.key + "'); !d.enumerable && d.writable && d.configurable";
    EXPECT_TRUE(Run(check.c_str())->IsTrue()) << p.holder << "." << p.key;
  }
  EXPECT_EQ("true,true", Str(Run("var u = Array.prototype[Symbol.unscopables];"
                                 "[u.findLast, u.findLastIndex].join()")));
  EXPECT_EQ("function f(a) { return a }",
            Str(Run("String(function f(a) { return a })")));
  EXPECT_EQ("class K {}", Str(Run("String(class K {})")));
}

TEST_F(BuiltinsTest, ErrorConstructorsBehaveAsTheOriginals) {
  const char* checks[] = {
      "Error.prototype.constructor === Error",
      "TypeError.prototype.constructor === TypeError",
      "Object.getPrototypeOf(TypeError) === Error",
      "Object.getPrototypeOf(Error) === Function.prototype",
      "Object.getPrototypeOf(TypeError.prototype) === Error.prototype",
      "new TypeError('x') instanceof Error",
      "TypeError('called') instanceof TypeError",
      "TypeError('called').message === 'called'",
      "(() => { try { null.x } catch (e) { return e instanceof TypeError } "
      "})()",
      "new Error('m', {cause: 7}).cause === 7",
      "new AggregateError([1, 2], 'agg').errors.length === 2",
      "class E extends RangeError { constructor(m) { super(m); this.extra = 1 "
      "} }"
      " var e = new E('sub'); e instanceof E && e instanceof RangeError &&"
      " e.extra === 1 && e.message === 'sub' && e.constructor === E",
      "Reflect.construct(Error, ['r'], Array).constructor === Array",
      "Object.prototype.toString.call(new Error('x')) === '[object Error]'",
      "new Error('x').toString() === 'Error: x'",
      "Object.getOwnPropertyDescriptor(globalThis, 'Error').enumerable === "
      "false",
      "typeof WebAssembly !== 'object' ||"
      " Object.getPrototypeOf(WebAssembly.CompileError) === Error",
  };
  for (const char* check : checks) {
    EXPECT_TRUE(Run(check)->IsTrue()) << check;
  }
}

TEST_F(BuiltinsTest, LanguageFeaturesOfTheTargetVersion) {
  const char* checks[] = {
      "Object.hasOwn({a: 1}, 'a')",
      "[1, 2, 3].at(-1) === 3",
      "'abc'.at(-1) === 'c'",
      "new Uint8Array([4, 5]).at(-1) === 5",
      "typeof Intl === 'object' && typeof Intl.DateTimeFormat === 'function'",
      "typeof WeakRef === 'function'",
      "typeof FinalizationRegistry === 'function'",
      "typeof SharedArrayBuffer === 'function'",
      "typeof Atomics === 'object'",
      "typeof AggregateError === 'function'",
      "'a-b-c'.replaceAll('-', '') === 'abc'",
      "class A { static #p = 1; static has(o) { return #p in o } } A.has(A)",
      "typeof uneval === 'undefined'",
  };
  for (const char* check : checks) {
    EXPECT_TRUE(Run(check)->IsTrue()) << check;
  }
}

}  // namespace
