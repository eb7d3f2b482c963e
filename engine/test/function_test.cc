// Native functions: the call path from scripts into FunctionCallbacks,
// construct calls, template functions and their inheritance, signatures,
// exceptions crossing the boundary, and v8::Function.
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

class FunctionTest : public engine_test::EngineTest {
 protected:
  void SetGlobal(const char* name, v8::Local<v8::Value> value) {
    ASSERT_TRUE(
        context()->Global()->Set(context(), V8Str(name), value).FromJust());
  }
  v8::Local<v8::Function> NewFunction(
      v8::FunctionCallback callback,
      v8::Local<v8::Value> data = v8::Local<v8::Value>()) {
    return v8::Function::New(context(), callback, data).ToLocalChecked();
  }
  v8::Local<v8::Function> FunctionOf(v8::Local<v8::FunctionTemplate> t) {
    return t->GetFunction(context()).ToLocalChecked();
  }
  // Runs each case's script, expecting its string value.
  void Expect(const char* label, const char* script, const char* expected) {
    EXPECT_EQ(Str(Run(script)), expected) << label << ": " << script;
  }
};

struct ScriptCase {
  const char* script;
  const char* expected;
};

// Everything a callback can see, as an array for the script to inspect.
void Describe(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Value> parts[] = {
      v8::Integer::New(isolate, info.Length()),
      info[info.Length()],
      info[-1],
      info.This(),
      info.Holder(),
      info.NewTarget(),
      v8::Boolean::New(isolate, info.IsConstructCall()),
      info.Data(),
      info[0],
  };
  v8::Local<v8::Array> out = v8::Array::New(isolate, 0);
  for (uint32_t i = 0; i < sizeof(parts) / sizeof(parts[0]); ++i) {
    out->Set(context, i, parts[i]).Check();
  }
  info.GetReturnValue().Set(out);
}

TEST_F(FunctionTest, CallbackSeesArgumentsReceiverAndData) {
  SetGlobal("describe", NewFunction(Describe, V8Str("payload")));
  // Indices: 0 length, 1 past the end, 2 negative, 3 this, 4 holder,
  // 5 new.target, 6 construct call, 7 data, 8 first argument.
  const ScriptCase cases[] = {
      {"describe(1, 'a', null)[0]", "3"},
      {"describe()[0]", "0"},
      {"describe(1)[8]", "1"},
      {"String(describe(1)[1]) + String(describe(1)[2])", "undefinedundefined"},
      {"String(describe()[8])", "undefined"},
      // Receivers get sloppy-mode conversion, strict caller or not.
      {"describe()[3] === globalThis", "true"},
      {"(function() { 'use strict'; return describe()[3] === globalThis })()",
       "true"},
      {"describe.call(5)[3] instanceof Number", "true"},
      {"describe.call('s')[3] instanceof String", "true"},
      {"var o = {describe}; o.describe()[3] === o", "true"},
      {"var p = {describe}; var r = p.describe(); r[4] === r[3]", "true"},
      {"String(describe()[5]) + ':' + describe()[6]", "undefined:false"},
      {"describe()[7]", "payload"},
      // A construct call: the returned array replaces the instance.
      {"var n = new describe(); (n[5] === describe) + ':' + n[6]", "true:true"},
      {"Object.getPrototypeOf(new describe()[3]) === describe.prototype",
       "true"},
  };
  for (const ScriptCase& c : cases) Expect("describe", c.script, c.expected);
}

TEST_F(FunctionTest, PlainCallReceiverIsTheFunctionsGlobal) {
  v8::Local<v8::Function> describe = NewFunction(Describe);
  v8::Local<v8::Context> other = v8::Context::New(isolate());
  ASSERT_TRUE(
      other->Global()->Set(other, V8Str("describe"), describe).FromJust());
  v8::Context::Scope scope(other);
  v8::Local<v8::Value> result = v8::Script::Compile(other, V8Str("describe()"))
                                    .ToLocalChecked()
                                    ->Run(other)
                                    .ToLocalChecked();
  v8::Local<v8::Value> receiver =
      result.As<v8::Object>()->Get(other, 3).ToLocalChecked();
  EXPECT_TRUE(receiver->StrictEquals(context()->Global()));
  EXPECT_FALSE(receiver->StrictEquals(other->Global()));
}

void ReturnKind(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::ReturnValue<v8::Value> rv = info.GetReturnValue();
  static v8::Global<v8::Value>* global_object = nullptr;
  switch (info[0]->Int32Value(isolate->GetCurrentContext()).FromJust()) {
    case 0:
      break;
    case 1:
      rv.Set(true);
      break;
    case 2:
      rv.Set(3.5);
      break;
    case 3:
      rv.Set(int32_t{-7});
      break;
    case 4:
      rv.Set(uint32_t{4000000000u});
      break;
    case 5:
      rv.SetNull();
      break;
    case 6:
      rv.Set(1);
      rv.SetUndefined();
      break;
    case 7:
      rv.SetEmptyString();
      break;
    case 8:
      rv.Set(v8::String::NewFromUtf8(isolate, "str").ToLocalChecked());
      break;
    case 9:
      rv.Set(1);
      rv.Set(v8::Local<v8::Value>());
      break;
    case 10:
      delete global_object;
      global_object =
          new v8::Global<v8::Value>(isolate, v8::Object::New(isolate));
      rv.Set(*global_object);
      global_object->Reset();
      break;
    case 11:
      rv.Set(int64_t{1} << 40);
      break;
    case 12:
      rv.Set(5);
      rv.Set(rv.Get());
      break;
    case 13:
      rv.Set(std::string("x").size());
      break;
  }
}

TEST_F(FunctionTest, ReturnValueKinds) {
  SetGlobal("ret", NewFunction(ReturnKind));
  const char* expected[] = {
      "undefined:undefined",
      "boolean:true",
      "number:3.5",
      "number:-7",
      "number:4000000000",
      "object:null",
      "undefined:undefined",
      "string:",
      "string:str",
      "undefined:undefined",
      "object:[object Object]",
      "number:1099511627776",
      "number:5",
      "number:1",
  };
  for (int kind = 0; kind < static_cast<int>(std::size(expected)); ++kind) {
    std::string script =
        "var r = ret(" + std::to_string(kind) + "); typeof r + ':' + String(r)";
    EXPECT_EQ(Str(Run(script.c_str())), expected[kind]) << "kind " << kind;
  }
}

void MarkConstruct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  v8::Local<v8::Object> self = info.This();
  self->Set(context, v8::String::NewFromUtf8Literal(info.GetIsolate(), "made"),
            v8::Boolean::New(info.GetIsolate(), info.IsConstructCall()))
      .Check();
  self->Set(context,
            v8::String::NewFromUtf8Literal(info.GetIsolate(), "target"),
            info.NewTarget())
      .Check();
  // The data decides what a construct call returns.
  if (info.Data()->IsObject()) info.GetReturnValue().Set(info.Data());
  if (info.Data()->IsNumber()) info.GetReturnValue().Set(info.Data());
}

TEST_F(FunctionTest, ConstructCalls) {
  v8::Local<v8::FunctionTemplate> plain =
      v8::FunctionTemplate::New(isolate(), MarkConstruct, {}, {}, 2);
  plain->SetClassName(V8Str("Plain"));
  v8::Local<v8::Object> replacement = v8::Object::New(isolate());
  replacement->Set(context(), V8Str("replaced"), v8::True(isolate())).Check();
  SetGlobal("Plain", FunctionOf(plain));
  SetGlobal("Replacing", FunctionOf(v8::FunctionTemplate::New(
                             isolate(), MarkConstruct, replacement)));
  SetGlobal("Primitive",
            FunctionOf(v8::FunctionTemplate::New(
                isolate(), MarkConstruct, v8::Integer::New(isolate(), 42))));
  SetGlobal("NoCallback", FunctionOf(v8::FunctionTemplate::New(isolate())));
  v8::Local<v8::FunctionTemplate> throwing = v8::FunctionTemplate::New(
      isolate(), MarkConstruct, {}, {}, 0, v8::ConstructorBehavior::kThrow);
  SetGlobal("NotConstructor", FunctionOf(throwing));
  const ScriptCase cases[] = {
      {"new Plain().made", "true"},
      {"var o = {}; Plain.call(o); o.made + ':' + o.target", "false:undefined"},
      {"new Plain() instanceof Plain", "true"},
      {"Object.getPrototypeOf(new Plain()) === Plain.prototype", "true"},
      {"Plain.prototype.constructor === Plain", "true"},
      {"Plain.name + Plain.length", "Plain2"},
      {"new Plain().target === Plain", "true"},
      {"class Sub extends Plain {}; var s = new Sub(); "
       "(s.target === Sub) + ':' + (s instanceof Sub)",
       "true:true"},
      {"var r = new Replacing(); r.replaced + ':' + (r instanceof Replacing)",
       "true:false"},
      {"typeof new Primitive() + ':' + (new Primitive() instanceof Primitive)",
       "object:true"},
      {"new NoCallback() instanceof NoCallback", "true"},
      {"try { new NotConstructor(); 'constructed' } catch (e) { e.name }",
       "TypeError"},
      {"'prototype' in NotConstructor", "false"},
  };
  for (const ScriptCase& c : cases) Expect("construct", c.script, c.expected);
}

int g_key_marker = 0;

void KeyObjectConstruct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, &g_key_marker);
}

void KeyObjectTag(const v8::FunctionCallbackInfo<v8::Value>& info) {
  void* p = info.This()->GetAlignedPointerFromInternalField(0);
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(info.GetIsolate(),
                              p == &g_key_marker ? "tagged" : "untagged")
          .ToLocalChecked());
}

TEST_F(FunctionTest, ScriptClassExtendsTemplateFunction) {
  v8::Local<v8::FunctionTemplate> native =
      v8::FunctionTemplate::New(isolate(), KeyObjectConstruct);
  native->InstanceTemplate()->SetInternalFieldCount(2);
  native->PrototypeTemplate()->Set(
      V8Str("tag"),
      v8::FunctionTemplate::New(isolate(), KeyObjectTag, {},
                                v8::Signature::New(isolate(), native)));
  SetGlobal("NativeKeyObject", FunctionOf(native));
  v8::Local<v8::Value> k =
      Run("class KeyObject extends NativeKeyObject {"
          "  constructor(x) { super(); this.x = x; }"
          "  get kind() { return 'k' + this.x; }"
          "}"
          "var k = new KeyObject(7); k");
  Expect("extends",
         "[k instanceof KeyObject, k instanceof NativeKeyObject, k.kind, "
         "k.tag(), Object.getPrototypeOf(k) === KeyObject.prototype].join()",
         "true,true,k7,tagged,true");
  Collect();
  v8::Local<v8::Object> obj = k.As<v8::Object>();
  EXPECT_EQ(obj->InternalFieldCount(), 2);
  EXPECT_EQ(obj->GetAlignedPointerFromInternalField(0), &g_key_marker);
  EXPECT_TRUE(native->HasInstance(obj));
  EXPECT_TRUE(obj->IsApiWrapper());
}

TEST_F(FunctionTest, InheritAndHasInstance) {
  v8::Local<v8::FunctionTemplate> parent = v8::FunctionTemplate::New(isolate());
  v8::Local<v8::FunctionTemplate> child = v8::FunctionTemplate::New(isolate());
  v8::Local<v8::FunctionTemplate> other = v8::FunctionTemplate::New(isolate());
  child->Inherit(parent);
  parent->PrototypeTemplate()->Set(V8Str("inherited"), V8Str("from parent"));
  SetGlobal("P", FunctionOf(parent));
  SetGlobal("C", FunctionOf(child));
  SetGlobal("U", FunctionOf(other));
  struct Case {
    const char* make;
    bool parent, child, other;
  } cases[] = {
      {"new P()", true, false, false},
      {"new C()", true, true, false},
      {"new U()", false, false, true},
      {"({})", false, false, false},
      {"Object.create(C.prototype)", false, false, false},
      {"(class D extends C {}, new (class extends C {})())", true, true, false},
  };
  for (const Case& c : cases) {
    v8::Local<v8::Value> obj = Run(c.make);
    EXPECT_EQ(parent->HasInstance(obj), c.parent) << c.make;
    EXPECT_EQ(child->HasInstance(obj), c.child) << c.make;
    EXPECT_EQ(other->HasInstance(obj), c.other) << c.make;
  }
  EXPECT_FALSE(parent->HasInstance(v8::Integer::New(isolate(), 1)));
  EXPECT_TRUE(child->IsLeafTemplateForApiObject(Run("new C()")));
  EXPECT_FALSE(parent->IsLeafTemplateForApiObject(Run("new C()")));
  Expect("chain", "Object.getPrototypeOf(C.prototype) === P.prototype", "true");
  Expect("inherited", "new C().inherited", "from parent");
  Expect("instanceof", "new C() instanceof P", "true");
  // Statics are not inherited: the function itself keeps Function.prototype.
  Expect("statics", "Object.getPrototypeOf(C) === Function.prototype", "true");
}

void ReturnOk(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8Literal(info.GetIsolate(), "ok"));
}

TEST_F(FunctionTest, SignatureRejectsForeignReceivers) {
  v8::Local<v8::FunctionTemplate> parent = v8::FunctionTemplate::New(isolate());
  v8::Local<v8::FunctionTemplate> child = v8::FunctionTemplate::New(isolate());
  child->Inherit(parent);
  parent->PrototypeTemplate()->Set(
      V8Str("m"),
      v8::FunctionTemplate::New(isolate(), ReturnOk, {},
                                v8::Signature::New(isolate(), parent)));
  v8::Local<v8::FunctionTemplate> strict =
      v8::FunctionTemplate::New(isolate(), ReturnOk);
  strict->SetAcceptAnyReceiver(false);
  SetGlobal("P", FunctionOf(parent));
  SetGlobal("C", FunctionOf(child));
  SetGlobal("S", FunctionOf(strict));
  // Objects of the same class as P's own instances, from other templates:
  // one with P as constructor, one without.
  SetGlobal("fromTemplate", v8::ObjectTemplate::New(isolate(), parent)
                                ->NewInstance(context())
                                .ToLocalChecked());
  SetGlobal("unrelated", v8::ObjectTemplate::New(isolate())
                             ->NewInstance(context())
                             .ToLocalChecked());
  const ScriptCase cases[] = {
      {"new P().m()", "ok"},
      {"new C().m()", "ok"},
      {"P.prototype.m.call(fromTemplate)", "ok"},
      {"P.prototype.m.call(unrelated)", "TypeError: Illegal invocation"},
      {"P.prototype.m.call({})", "TypeError: Illegal invocation"},
      {"P.prototype.m()", "TypeError: Illegal invocation"},
      {"P.prototype.m.call(undefined)", "TypeError: Illegal invocation"},
      {"P.prototype.m.call(Object.create(new P()))",
       "TypeError: Illegal invocation"},
      {"S.call(new S())", "ok"},
      {"S.call({})", "TypeError: Illegal invocation"},
  };
  for (const ScriptCase& c : cases) {
    std::string script = std::string("try { ") + c.script +
                         " } catch (e) { e.constructor.name + ': ' + "
                         "e.message }";
    Expect("signature", script.c_str(), c.expected);
  }
}

// info[0] picks how the callback fails; info[1] is a script function.
void Fail(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Function> fn = info[1].As<v8::Function>();
  switch (info[0]->Int32Value(context).FromJust()) {
    case 0:
      isolate->ThrowException(v8::String::NewFromUtf8Literal(isolate, "boom"));
      return;
    case 1:
      // The script's exception goes back to the script that called us.
      if (fn->Call(context, v8::Undefined(isolate), 0, nullptr).IsEmpty()) {
        return;
      }
      info.GetReturnValue().Set(
          v8::String::NewFromUtf8Literal(isolate, "no exception"));
      return;
    case 2: {
      v8::TryCatch try_catch(isolate);
      bool empty =
          fn->Call(context, v8::Undefined(isolate), 0, nullptr).IsEmpty();
      info.GetReturnValue().Set(
          v8::String::NewFromUtf8(
              isolate, empty && try_catch.HasCaught() ? "handled" : "missed")
              .ToLocalChecked());
      return;
    }
    case 3:
      info.GetReturnValue().Set(1);
      isolate->ThrowException(v8::String::NewFromUtf8Literal(isolate, "boom"));
      return;
  }
}

TEST_F(FunctionTest, ExceptionsFromCallbacksReachScript) {
  SetGlobal("fail", NewFunction(Fail));
  const ScriptCase cases[] = {
      {"fail(0)", "caught:boom"},
      {"fail(1, () => { throw 'inner' })", "caught:inner"},
      {"fail(1, () => 1)", "no exception"},
      {"fail(2, () => { throw 'inner' })", "handled"},
      {"fail(3)", "caught:boom"},
      // Through a script frame between two native frames.
      {"fail(1, () => fail(0))", "caught:boom"},
  };
  for (const ScriptCase& c : cases) {
    std::string script =
        std::string("try { ") + c.script + " } catch (e) { 'caught:' + e }";
    Expect("exception", script.c_str(), c.expected);
  }
  // An exception nobody inside catches reaches the embedder's TryCatch.
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(TryRun("fail(0)").IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  EXPECT_EQ(Str(try_catch.Exception()), "boom");
  try_catch.Reset();
  Expect("after", "'still running'", "still running");
}

// Makes info[0] string handles, collects (moving what the call holds),
// then returns what it was called with.
void MakeHandlesThenCollect(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  int count = info[0]->Int32Value(context).FromJust();
  v8::Local<v8::Value> last;
  for (int i = 0; i < count; ++i) {
    last = v8::String::NewFromUtf8(isolate, std::to_string(i).c_str())
               .ToLocalChecked();
  }
  isolate->RequestGarbageCollectionForTesting(
      v8::Isolate::kFullGarbageCollection);
  v8::Local<v8::Value> parts[] = {last, info.This(), info.Data(), info[1]};
  info.GetReturnValue().Set(v8::Array::New(isolate, parts, 4));
}

void CountHandles(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(
      v8::HandleScope::NumberOfHandles(info.GetIsolate()));
}

TEST_F(FunctionTest, CallbackHandlesLastForTheCall) {
  v8::Local<v8::Object> data = v8::Object::New(isolate());
  data->Set(context(), V8Str("k"), V8Str("data")).Check();
  SetGlobal("make", NewFunction(MakeHandlesThenCollect, data));
  SetGlobal("handles", NewFunction(CountHandles));
  // Across the end of a block of handles, with the receiver, the data and
  // the arguments moved by the collection; none of the handles outlives
  // its call.
  const ScriptCase cases[] = {
      {"var o = {make}; var r = o.make(3000, {k: 'arg'});"
       "[r[0], r[1] === o, r[2].k, r[3].k].join()",
       "2999,true,data,arg"},
      {"var r = make(1, {k: 'a'}); [r[0], r[1] === globalThis, r[3].k].join()",
       "0,true,a"},
      {"var h = handles(); make(3000); make(10); handles() - h", "0"},
      {"var n = 0; for (var i = 0; i < 5; i++) n += make(700)[0].length; n",
       "15"},
  };
  for (const ScriptCase& c : cases) Expect("handles", c.script, c.expected);
}

// Script can reach a callback with no handle scope open (a microtask
// checkpoint called from outside every scope) or under a seal; the
// callback may still make handles.
int g_handles_made = 0;
void MakeOneHandle(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (v8::Object::New(info.GetIsolate())->IsObject()) ++g_handles_made;
}

TEST_F(FunctionTest, CallbacksMakeHandlesOutsideAnyScopeAndUnderASeal) {
  g_handles_made = 0;
  auto enqueue = [this] {
    v8::HandleScope scope(isolate());
    isolate()->EnqueueMicrotask(NewFunction(MakeOneHandle));
  };
  enqueue();
  scope_.reset();
  isolate()->PerformMicrotaskCheckpoint();
  scope_.emplace(isolate());
  EXPECT_EQ(g_handles_made, 1);
  enqueue();
  {
    v8::SealHandleScope seal(isolate());
    isolate()->PerformMicrotaskCheckpoint();
  }
  EXPECT_EQ(g_handles_made, 2);
}

TEST_F(FunctionTest, CallAndNewInstanceFromNative) {
  v8::Local<v8::Function> add =
      Run("(function(a, b) { return this.k + a + b })").As<v8::Function>();
  v8::Local<v8::Object> receiver = v8::Object::New(isolate());
  receiver->Set(context(), V8Str("k"), V8Str("k")).Check();
  v8::Local<v8::Value> args[] = {V8Str("a"), V8Str("b")};
  EXPECT_EQ(Str(add->Call(context(), receiver, 2, args).ToLocalChecked()),
            "kab");

  // More arguments than fit the small on-stack array.
  v8::Local<v8::Function> count =
      Run("(function() { return [].join.call(arguments, '') })")
          .As<v8::Function>();
  std::vector<v8::Local<v8::Value>> many;
  for (int i = 0; i < 20; ++i)
    many.push_back(v8::Integer::New(isolate(), i % 10));
  EXPECT_EQ(
      Str(count->Call(context(), v8::Undefined(isolate()), 20, many.data())
              .ToLocalChecked()),
      "01234567890123456789");

  v8::Local<v8::Function> point =
      Run("(class Point { constructor(x) { this.x = x } })").As<v8::Function>();
  v8::Local<v8::Object> p =
      point->NewInstance(context(), 1, args).ToLocalChecked();
  EXPECT_EQ(Str(p->Get(context(), V8Str("x")).ToLocalChecked()), "a");

  struct Failing {
    const char* source;
    bool construct;
    const char* exception;
  } failing[] = {
      {"(function() { throw 'thrown' })", false, "thrown"},
      {"(class { constructor() { throw 'ctor' } })", true, "ctor"},
      {"(() => 1)", true, "TypeError"},
  };
  for (const Failing& f : failing) {
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Function> fn = Run(f.source).As<v8::Function>();
    bool empty = f.construct
                     ? fn->NewInstance(context()).IsEmpty()
                     : fn->Call(context(), v8::Undefined(isolate()), 0, nullptr)
                           .IsEmpty();
    EXPECT_TRUE(empty) << f.source;
    ASSERT_TRUE(try_catch.HasCaught()) << f.source;
    std::string text = Str(try_catch.Exception());
    EXPECT_NE(text.find(f.exception), std::string::npos) << text;
  }
}

TEST_F(FunctionTest, NewFunctionSharesRecordsNotData) {
  auto echo_data = [](const v8::FunctionCallbackInfo<v8::Value>& info) {
    info.GetReturnValue().Set(info.Data());
  };
  SetGlobal("a", NewFunction(echo_data, V8Str("first")));
  SetGlobal("b", NewFunction(echo_data, V8Str("second")));
  v8::Local<v8::Function> fixed =
      v8::Function::New(context(), echo_data, V8Str("fixed"), 3,
                        v8::ConstructorBehavior::kThrow)
          .ToLocalChecked();
  SetGlobal("fixed", fixed);
  Collect();
  Expect("data", "a() + b() + fixed()", "firstsecondfixed");
  Expect("length", "fixed.length", "3");
  Expect("constructor",
         "try { new fixed(); 'constructed' } catch (e) { e.name }",
         "TypeError");
  Expect("constructible", "new a() instanceof a", "true");
}

TEST_F(FunctionTest, NamesAndPositions) {
  struct Case {
    const char* source;
    const char* name;
    const char* inferred;
    const char* debug;
  } cases[] = {
      {"(function foo() {})", "foo", "", "foo"},
      {"var o = {}; o.method = function() {}; o.method", "", "o.method",
       "o.method"},
      {"var assigned = function() {}; assigned", "assigned", "assigned",
       "assigned"},
      {"(() => {})", "", "", ""},
  };
  for (const Case& c : cases) {
    v8::Local<v8::Function> fn = Run(c.source).As<v8::Function>();
    EXPECT_EQ(Str(fn->GetName()), c.name) << c.source;
    EXPECT_EQ(Str(fn->GetInferredName()), c.inferred) << c.source;
    EXPECT_EQ(Str(fn->GetDebugName()), c.debug) << c.source;
  }

  v8::Local<v8::Function> native = NewFunction(ReturnOk);
  native->SetName(V8Str("renamed"));
  EXPECT_EQ(Str(native->GetName()), "renamed");
  SetGlobal("native", native);
  Expect("script name", "native.name", "renamed");

  // Zero-based; V8 places a function at its parameter list.
  struct Position {
    const char* source;
    int line, column;
  } positions[] = {
      {"\n\n  function located() {}\nlocated", 2, 18},
      {"var arrow = (x) => x; arrow", 0, 12},
      {"var single = x => x; single", 0, 13},
      {"\n({ method(a) {} }).method", 1, 9},
  };
  for (const Position& p : positions) {
    v8::Local<v8::Function> fn = Run(p.source).As<v8::Function>();
    EXPECT_EQ(fn->GetScriptLineNumber(), p.line) << p.source;
    EXPECT_EQ(fn->GetScriptColumnNumber(), p.column) << p.source;
  }
  v8::Local<v8::Script> script =
      v8::Script::Compile(context(), V8Str("(function() {})")).ToLocalChecked();
  v8::Local<v8::Function> compiled =
      script->Run(context()).ToLocalChecked().As<v8::Function>();
  EXPECT_EQ(compiled->ScriptId(), script->GetUnboundScript()->GetId());
  EXPECT_NE(compiled->ScriptId(), 0);
  EXPECT_EQ(native->GetScriptLineNumber(), v8::Function::kLineOffsetNotFound);
  EXPECT_EQ(native->GetScriptColumnNumber(), v8::Function::kLineOffsetNotFound);
  EXPECT_EQ(native->ScriptId(), 0);

  // The origin names the script and its map: the comment of the body of a
  // compiled function, of its nested functions too.
  v8::ScriptCompiler::Source body(
      V8Str("return function inner() {};\n//# sourceMappingURL=f.js.map"),
      v8::ScriptOrigin(isolate(), V8Str("f.js")));
  v8::Local<v8::Function> outer =
      v8::ScriptCompiler::CompileFunction(context(), &body).ToLocalChecked();
  v8::Local<v8::Function> inner =
      outer->Call(context(), v8::Undefined(isolate()), 0, nullptr)
          .ToLocalChecked()
          .As<v8::Function>();
  for (v8::Local<v8::Function> fn : {outer, inner}) {
    v8::ScriptOrigin origin = fn->GetScriptOrigin();
    EXPECT_EQ(Str(origin.ResourceName()), "f.js");
    EXPECT_EQ(Str(origin.SourceMapUrl()), "f.js.map");
    EXPECT_EQ(origin.ScriptId(), outer->ScriptId());
  }
  EXPECT_TRUE(compiled->GetScriptOrigin().SourceMapUrl()->IsUndefined());
  EXPECT_TRUE(native->GetScriptOrigin().ResourceName()->IsUndefined());

  v8::Local<v8::Function> target = Run("(function t() {})").As<v8::Function>();
  SetGlobal("t", target);
  v8::Local<v8::Function> bound = Run("t.bind(null)").As<v8::Function>();
  EXPECT_TRUE(bound->GetBoundFunction()->StrictEquals(target));
  EXPECT_TRUE(target->GetBoundFunction()->IsUndefined());

  // Scripts cannot change what FunctionProtoToString reports.
  v8::Local<v8::Function> source =
      Run("Function.prototype.toString = () => 'patched';"
          "(function src() { return 1 })")
          .As<v8::Function>();
  EXPECT_EQ(Str(source->FunctionProtoToString(context()).ToLocalChecked()),
            "function src() { return 1 }");
}

// Many wrapped objects, their fields and the functions that read them,
// across compacting collections.
struct Wrapped {
  int id;
};

// Returns the wrapped id when the second field still names it, else -1.
void ReadWrapped(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* w = static_cast<Wrapped*>(
      info.Holder()->GetAlignedPointerFromInternalField(0));
  v8::String::Utf8Value field(info.GetIsolate(),
                              info.Holder()->GetInternalField(1));
  bool same = std::string(*field) == "field" + std::to_string(w->id);
  info.GetReturnValue().Set(same ? w->id : -1);
}

TEST_F(FunctionTest, WrappedObjectsSurviveCollections) {
  v8::Local<v8::FunctionTemplate> wrapper =
      v8::FunctionTemplate::New(isolate());
  wrapper->InstanceTemplate()->SetInternalFieldCount(2);
  wrapper->PrototypeTemplate()->Set(
      V8Str("read"),
      v8::FunctionTemplate::New(isolate(), ReadWrapped, {},
                                v8::Signature::New(isolate(), wrapper)));
  v8::Local<v8::Function> ctor = FunctionOf(wrapper);
  SetGlobal("Wrapper", ctor);
  constexpr int kCount = 2000;
  std::vector<Wrapped> backing(kCount);
  v8::Local<v8::Array> all = v8::Array::New(isolate(), kCount);
  for (int i = 0; i < kCount; ++i) {
    v8::HandleScope scope(isolate());
    v8::Local<v8::Object> obj = ctor->NewInstance(context()).ToLocalChecked();
    backing[i].id = i;
    obj->SetAlignedPointerInInternalField(0, &backing[i]);
    obj->SetInternalField(1, V8Str(("field" + std::to_string(i)).c_str()));
    all->Set(context(), i, obj).Check();
    if (i % 500 == 0) Collect();
  }
  SetGlobal("all", all);
  Collect();
  Expect("sum", "all.reduce((s, o, i) => s + (o.read() === i ? 1 : 0), 0)",
         "2000");
  Collect();
  for (int i = 0; i < kCount; i += 97) {
    v8::Local<v8::Object> obj =
        all->Get(context(), i).ToLocalChecked().As<v8::Object>();
    EXPECT_EQ(obj->GetAlignedPointerFromInternalField(0), &backing[i]);
    EXPECT_EQ(Str(obj->GetInternalField(1)), "field" + std::to_string(i));
  }
}

}  // namespace

namespace {

// The context's uncurryThis and applyBind must answer exactly as the
// bound-function forms they stand for, whatever the argument count.
TEST_F(FunctionTest, ExtrasEqualTheBoundFunctionForms) {
  v8::Local<v8::Object> extras = context()->GetExtrasBindingObject();
  EXPECT_TRUE(extras->StrictEquals(context()->GetExtrasBindingObject()));
  SetGlobal("extras", extras);
  Run(R"JS(
    const { call, apply, bind } = Function.prototype;
    var refUncurry = bind.bind(call), refApplyBind = bind.bind(apply);
    // Changed after the context was made: the extras keep the originals.
    Function.prototype.call = () => 'patched';
    Function.prototype.apply = () => 'patched';
    Function.prototype.bind = () => 'patched';
    var show = function () {
      'use strict';
      return JSON.stringify([this, arguments.length, ...arguments]);
    };
    // The result, or the kind of error thrown.
    var outcome = (f) => { try { return f(); } catch (e) { return e.name; } };
    var same = (make, ref, fnArgs, callArgs) =>
        outcome(() => make(...fnArgs)(...callArgs)) ===
        outcome(() => ref(...fnArgs)(...callArgs));
    var upTo = (n) => Array.from({ length: n + 1 }, (_, k) =>
        Array.from({ length: k }, (_, i) => i));
  )JS");
  const ScriptCase cases[] = {
      {"upTo(9).every(a => same(extras.uncurryThis, refUncurry, [show], a))",
       "true"},
      {"upTo(3).every(a => same(extras.uncurryThis, refUncurry, [show, 'r'], a))"
       " && same(extras.uncurryThis, refUncurry, [show, 'r', 7], [1])"
       " && same(extras.uncurryThis, refUncurry, [], [1])",
       "true"},
      // call itself, uncurried, calls its target straight.
      {"upTo(7).every(a => same(extras.uncurryThis, refUncurry, [call],"
       " [show, 'r', ...a])) && same(extras.uncurryThis, refUncurry, [call],"
       " [show]) && same(extras.uncurryThis, refUncurry, [call], [])",
       "true"},
      {"[[5], [null, 1], [{}, 1, 2]].every(a => {"
       "  const message = (f) => { try { f(...a); } catch (e) { return e.message; } };"
       "  return message(extras.uncurryThis(call)) === message(refUncurry(call));"
       "})",
       "true"},
      {"[[], ['s'], ['s', [1, 2]], ['s', [1], 'x'], ['s', 1]].every(a =>"
       " same(extras.applyBind, refApplyBind, [show], a))",
       "true"},
      {"[[], [[1, 2]], [[1], 'x'], [3]].every(a =>"
       " same(extras.applyBind, refApplyBind, [show, 'r'], a))"
       " && same(extras.applyBind, refApplyBind, [show, 'r', 1], [2])",
       "true"},
      {"extras.uncurryThis(show)('x', 1, 2)", "[\"x\",2,1,2]"},
      {"extras.applyBind(show)('x', [1])", "[\"x\",1,1]"},
      {"outcome(() => extras.uncurryThis(5)(1))", "TypeError"},
      {"outcome(() => extras.uncurryThis(String.prototype.slice)(null))",
       "TypeError"},
      // The helpers' own frames never show in stacks.
      {"function thrower() { throw new Error('x'); }"
       "try { extras.uncurryThis(thrower)(null); } catch (e) {"
       "  e.stack.split('\\n').slice(1, 3).map(l => l.trim().split(' ')[1])"
       "}",
       "thrower,test.js:1:78"},
  };
  for (const ScriptCase& c : cases) Expect("extras", c.script, c.expected);
}

// copyProps must make what the script loop it replaced made, member by
// member: names, order, attributes and what each copy does, for every kind
// of copy and for the keys no builtin has (an index, a non-ASCII first
// letter, a setter without getter).
TEST_F(FunctionTest, ExtrasCopyPropsMatchTheScriptCopies) {
  SetGlobal("extras", context()->GetExtrasBindingObject());
  Run(R"JS(
    var { uncurryThis, applyBind, uncurryGetter, copyProps } = extras;
    // The loop copyProps stands for, as the primordials script had it.
    var reference = (src, dest, prefix, kind, varargs) => {
      const newKey = (key) => typeof key === 'symbol' ?
        `Symbol${key.description[7].toUpperCase()}${key.description.slice(8)}` :
        `${key[0].toUpperCase()}${key.slice(1)}`;
      for (const key of Reflect.ownKeys(src)) {
        const k = newKey(key);
        const desc = Reflect.getOwnPropertyDescriptor(src, key);
        if ('get' in desc) {
          Reflect.defineProperty(dest, `${prefix}Get${k}`, {
            value: uncurryGetter(desc.get), enumerable: desc.enumerable });
          if (desc.set !== undefined) {
            Reflect.defineProperty(dest, `${prefix}Set${k}`, {
              value: uncurryThis(desc.set), enumerable: desc.enumerable });
          }
          continue;
        }
        const name = `${prefix}${k}`;
        const original = desc.value;
        if (typeof original === 'function') {
          if (kind === 1) desc.value = original.bind(src);
          if (kind === 2) desc.value = uncurryThis(original);
        }
        Reflect.defineProperty(dest, name, desc);
        if (varargs[name]) {
          Reflect.defineProperty(dest, `${name}Apply`, {
            value: kind === 2 ? applyBind(original) : applyBind(original, src) });
        }
      }
    };
    var src = { tag: 'src' };
    src[3] = 'three';
    src.method = function method(a, b) {
      'use strict';
      return [this === undefined ? 'none' : this.tag, a, b, arguments.length];
    };
    Object.defineProperty(src, 'hidden', { value: 1, writable: true });
    Object.defineProperty(src, '\u00e4bc', { value: 2, enumerable: true });
    Object.defineProperty(src, '\u00dfx', { value: 3 });
    Object.defineProperty(src, 'acc', {
      get() { return this.tag; }, set(v) { this.tag = v; }, enumerable: true });
    Object.defineProperty(src, 'onlySet', { set(v) {}, configurable: true });
    src[Symbol.iterator] = function () { return 'iterated'; };
    src.spread = function (...a) { return `${this.tag}:${a.length}`; };
    var varargs = { __proto__: null, PSpread: true };
    var outcome = (f) => { try { return JSON.stringify(f()); } catch (e) { return e.name; } };
    // Everything a builtin script could tell apart, as one string.
    var picture = (kind, copy) => {
      const dest = {};
      copy(src, dest, 'P', kind, varargs);
      const receiver = { tag: 'given' };
      return Reflect.ownKeys(dest).map((key) => {
        const d = Reflect.getOwnPropertyDescriptor(dest, key);
        const v = d.value;
        const shape = `${key}:${d.writable}${d.enumerable}${d.configurable}`;
        if (typeof v !== 'function') return `${shape}=${v}`;
        return `${shape}=${v.name}/${v.length}/${v === src.method}/` +
          [[], [receiver], [receiver, 1], [receiver, 1, 2], [receiver, [1, 2]]]
            .map((a) => outcome(() => v(...a))).join(',');
      }).join('\n');
    };
  )JS");
  const ScriptCase cases[] = {
      {"[0, 1, 2].every(k => picture(k, copyProps) === picture(k, reference))",
       "true"},
      // The picture itself: names in own-key order, upper-cased as
      // toUpperCase does (the sharp s becomes two letters).
      {"Reflect.ownKeys((() => { const d = {}; copyProps(src, d, 'P', 2, varargs);"
       " return d; })()).join()",
       "P3,PTag,PMethod,PHidden,P\u00c4bc,PSSx,PGetAcc,PSetAcc,PGetOnlySet,"
       "PSetOnlySet,PSpread,PSpreadApply,PSymbolIterator"},
      // A symbol key too short to name a copy fails, as the script did.
      {"outcome(() => copyProps({ [Symbol('short')]: 1 }, {}, 'P', 0, varargs))"
       " + outcome(() => copyProps({ [Symbol()]: 1 }, {}, 'P', 0, varargs))",
       "ErrorError"},
  };
  for (const ScriptCase& c : cases) Expect("copyProps", c.script, c.expected);
}

// copySafeMembers must give a safe subclass what the script's loop gave it:
// every member it lacks, in order and with its attributes, and iterator
// factories (found by calling each method of length 0 on one instance)
// replaced, once each.
TEST_F(FunctionTest, ExtrasCopySafeMembersMatchTheScriptCopies) {
  SetGlobal("extras", context()->GetExtrasBindingObject());
  Run(R"JS(
    var { copySafeMembers } = extras;
    var reference = (unsafe, safe, replace) => {
      const copyMissing = (src, dest, probe) => {
        for (const key of Reflect.ownKeys(src)) {
          if (Reflect.getOwnPropertyDescriptor(dest, key)) continue;
          const desc = Reflect.getOwnPropertyDescriptor(src, key);
          if (probe !== undefined && typeof desc.value === 'function' &&
              desc.value.length === 0 &&
              Symbol.iterator in (desc.value.call(probe) ?? {})) {
            desc.value = replace(desc.value, probe);
          }
          Reflect.defineProperty(dest, key, desc);
        }
      };
      const probe = Symbol.iterator in unsafe.prototype ? new unsafe() : undefined;
      copyMissing(unsafe.prototype, safe.prototype, probe);
      copyMissing(unsafe, safe);
    };
    var made = (Base, copy) => {
      const log = [];
      const Safe = class extends Base { own() {} };
      copy(Base, Safe, (factory, probe) => {
        log.push(`${factory.name}:${probe instanceof Base}`);
        return function replaced() {};
      });
      const show = (o) => Reflect.ownKeys(o).map((k) => {
        const d = Reflect.getOwnPropertyDescriptor(o, k);
        const v = d.value ?? d.get;
        return `${String(k)}:${d.writable}${d.enumerable}${d.configurable}:` +
          `${typeof v === 'function' ? v.name : v}`;
      }).join();
      return `${show(Safe.prototype)} | ${show(Safe)} | ${log.join()}`;
    };
    class Iterable {
      constructor() { this.items = [1, 2]; this.made = (this.made ?? 0) + 1; }
      *[Symbol.iterator]() { yield* this.items; }
      keys() { return this.items[Symbol.iterator](); }
      count() { return { n: 3 }; }
      nothing() { return null; }
      own() { return 'base'; }
      withArgument(a) { return [][Symbol.iterator](); }
      get size() { return 2; }
      static from() {}
    }
    Object.defineProperty(Iterable.prototype, 'hidden',
                          { value: 1, enumerable: true });
    class Plain { method() {} static make() {} }
    class ReturnsANumber { *[Symbol.iterator]() {} odd() { return 5; } }
    var outcome = (f) => { try { return f(); } catch (e) { return e.name; } };
  )JS");
  const ScriptCase cases[] = {
      {"[Iterable, Plain].every(B => made(B, copySafeMembers) === made(B, reference))",
       "true"},
      {"made(Iterable, copySafeMembers).split(' | ')[2]",
       "keys:true,[Symbol.iterator]:true"},
      // A method of length 0 that returns a primitive makes `in` throw.
      {"outcome(() => made(ReturnsANumber, copySafeMembers)) + "
       "outcome(() => made(ReturnsANumber, reference))",
       "TypeErrorTypeError"},
  };
  for (const ScriptCase& c : cases) Expect("copySafeMembers", c.script, c.expected);
}

}  // namespace
