// Object templates and what they give instances: template properties,
// internal fields, interceptors, accessors, callable and undetectable
// instances, global templates.
#include <map>
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using v8::Local;

class TemplateTest : public engine_test::EngineTest {
 protected:
  void SetGlobal(const char* name, Local<v8::Value> value) {
    ASSERT_TRUE(
        context()->Global()->Set(context(), V8Str(name), value).FromJust());
  }
  Local<v8::Object> NewInstance(Local<v8::ObjectTemplate> t) {
    return t->NewInstance(context()).ToLocalChecked();
  }
  void Expect(const char* script, const char* expected) {
    EXPECT_EQ(Str(Run(script)), expected) << script;
  }
  // Each script of `cases` with exceptions turned into "Name: message".
  template <size_t N>
  void ExpectAll(const std::pair<const char*, const char*> (&cases)[N]) {
    for (const auto& c : cases) {
      std::string script = std::string("try { ") + c.first +
                           " } catch (e) { (e && e.name ? e.name + ': ' + "
                           "e.message : 'threw ' + e) }";
      EXPECT_EQ(Str(Run(script.c_str())), c.second) << c.first;
    }
  }
};

using Cases = std::pair<const char*, const char*>;

std::string Utf8(v8::Isolate* isolate, Local<v8::Value> v) {
  v8::String::Utf8Value s(isolate, v);
  return *s ? *s : "";
}

Local<v8::String> New(v8::Isolate* isolate, const std::string& s) {
  return v8::String::NewFromUtf8(isolate, s.c_str()).ToLocalChecked();
}

void ReturnOk(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(New(info.GetIsolate(), "ok"));
}

TEST_F(TemplateTest, PropertiesAndAttributes) {
  Local<v8::ObjectTemplate> child = v8::ObjectTemplate::New(isolate());
  child->Set(V8Str("deep"), v8::Integer::New(isolate(), 2));
  Local<v8::ObjectTemplate> t = v8::ObjectTemplate::New(isolate());
  t->Set(V8Str("num"), v8::Integer::New(isolate(), 1));
  t->Set(V8Str("ro"), V8Str("r"), v8::ReadOnly);
  t->Set(V8Str("hidden"), v8::True(isolate()), v8::DontEnum);
  t->Set(V8Str("fixed"), v8::Null(isolate()), v8::DontDelete);
  t->Set(isolate(), "fn", v8::FunctionTemplate::New(isolate(), ReturnOk));
  t->Set(V8Str("child"), child);
  t->Set(v8::Symbol::GetToStringTag(isolate()), V8Str("Tagged"));
  t->SetIntrinsicDataProperty(V8Str("values"), v8::kArrayProto_values);
  t->SetIntrinsicDataProperty(V8Str("asyncIter"), v8::kAsyncIteratorPrototype);
  t->SetIntrinsicDataProperty(V8Str("errorProto"), v8::kErrorPrototype);
  Local<v8::Private> secret = v8::Private::New(isolate(), V8Str("secret"));
  t->SetPrivate(secret, V8Str("hidden value"));
  Local<v8::Object> o = NewInstance(t);
  SetGlobal("o", o);
  SetGlobal("o2", NewInstance(t));
  Cases cases[] = {
      {"o.num", "1"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(o, 'ro'))",
       "{\"value\":\"r\",\"writable\":false,\"enumerable\":true,"
       "\"configurable\":true}"},
      {"Object.keys(o).join()",
       "num,ro,fixed,fn,child,values,asyncIter,"
       "errorProto"},
      {"o.hidden", "true"},
      {"delete o.fixed", "false"},
      {"o.fn()", "ok"},
      // One function per template per context, a new object per instance.
      {"o.fn === o2.fn", "true"},
      {"o.child.deep + ':' + (o.child !== o2.child)", "2:true"},
      {"Object.prototype.toString.call(o)", "[object Tagged]"},
      {"o.values === Array.prototype.values", "true"},
      {"o.errorProto === Error.prototype", "true"},
      {"o.asyncIter === Object.getPrototypeOf(Object.getPrototypeOf("
       "(async function* () {}).prototype))",
       "true"},
      {"Object.getOwnPropertyNames(o).includes('secret')", "false"},
  };
  ExpectAll(cases);
  EXPECT_EQ(Str(o->GetPrivate(context(), secret).ToLocalChecked()),
            "hidden value");
}

TEST_F(TemplateTest, ObjectValuesAreFatal) {
  EXPECT_DEATH(
      {
        Local<v8::ObjectTemplate> t = v8::ObjectTemplate::New(isolate());
        t->Set(V8Str("obj"), v8::Object::New(isolate()));
      },
      "must be a primitive or a Template");
}

TEST_F(TemplateTest, InternalFields) {
  static int markers[4];
  for (int count : {0, 1, 3}) {
    Local<v8::ObjectTemplate> t = v8::ObjectTemplate::New(isolate());
    t->SetInternalFieldCount(count);
    EXPECT_EQ(t->InternalFieldCount(), count);
    Local<v8::Object> o = NewInstance(t);
    EXPECT_EQ(o->InternalFieldCount(), count);
    EXPECT_TRUE(o->IsApiWrapper());
    for (int i = 0; i < count; ++i) {
      // Fields start out empty.
      EXPECT_TRUE(o->GetInternalField(i)->IsUndefined());
      EXPECT_EQ(o->GetAlignedPointerFromInternalField(i), nullptr);
    }
    if (count == 3) {
      int indices[] = {0, 2};
      void* values[] = {&markers[0], &markers[2]};
      o->SetAlignedPointerInInternalFields(2, indices, values);
      o->SetInternalField(1, V8Str("value"));
      Collect();
      EXPECT_EQ(o->GetAlignedPointerFromInternalField(0), &markers[0]);
      EXPECT_EQ(o->GetAlignedPointerFromInternalField(2), &markers[2]);
      EXPECT_EQ(Str(o->GetInternalField(1)), "value");
      v8::Global<v8::Object> global(isolate(), o);
      EXPECT_EQ(v8::Object::InternalFieldCount(global), 3);
      EXPECT_EQ(v8::Object::GetAlignedPointerFromInternalField(global, 2),
                &markers[2]);
      o->SetAlignedPointerInInternalField(2, nullptr);
      EXPECT_EQ(o->GetAlignedPointerFromInternalField(2), nullptr);
    }
  }
  Local<v8::Object> plain = v8::Object::New(isolate());
  EXPECT_EQ(plain->InternalFieldCount(), 0);
  EXPECT_FALSE(plain->IsApiWrapper());
  EXPECT_DEATH(plain->SetAlignedPointerInInternalField(0, &markers[0]),
               "Internal field out of bounds");
}

// An environment-variable store behind a named interceptor, as for
// process.env: strings only, values coerced to strings, keys starting
// with "_" left to the object itself.
struct Env {
  std::map<std::string, std::string> vars;
  int getter_calls = 0;
  bool saw_symbol = false;
  bool receiver_was_holder = true;
};

Env* EnvOf(const v8::PropertyCallbackInfo<v8::Value>& info) {
  return static_cast<Env*>(
      info.Holder()->GetAlignedPointerFromInternalField(0));
}
template <class T>
Env* EnvOfAny(const v8::PropertyCallbackInfo<T>& info) {
  return static_cast<Env*>(
      info.Holder()->GetAlignedPointerFromInternalField(0));
}

void EnvGet(Local<v8::Name> name,
            const v8::PropertyCallbackInfo<v8::Value>& info) {
  Env* env = EnvOf(info);
  env->getter_calls++;
  if (name->IsSymbol()) env->saw_symbol = true;
  env->receiver_was_holder = info.This() == info.Holder();
  auto it = env->vars.find(Utf8(info.GetIsolate(), name));
  if (it != env->vars.end()) {
    info.GetReturnValue().Set(New(info.GetIsolate(), it->second));
  }
}

void EnvSet(Local<v8::Name> name, Local<v8::Value> value,
            const v8::PropertyCallbackInfo<v8::Value>& info) {
  std::string key = Utf8(info.GetIsolate(), name);
  if (key[0] == '_') return;
  if (key == "THROW") {
    info.GetIsolate()->ThrowException(New(info.GetIsolate(), "bad key"));
    return;
  }
  EnvOf(info)->vars[key] = Utf8(info.GetIsolate(), value);
  info.GetReturnValue().Set(value);
}

void EnvQuery(Local<v8::Name> name,
              const v8::PropertyCallbackInfo<v8::Integer>& info) {
  Env* env = EnvOfAny(info);
  std::string key = Utf8(info.GetIsolate(), name);
  if (env->vars.count(key)) {
    info.GetReturnValue().Set(key == "SECRET" ? v8::DontEnum : v8::None);
  }
}

void EnvDelete(Local<v8::Name> name,
               const v8::PropertyCallbackInfo<v8::Boolean>& info) {
  Env* env = EnvOfAny(info);
  std::string key = Utf8(info.GetIsolate(), name);
  if (key == "LOCKED") {
    info.GetReturnValue().Set(false);
    return;
  }
  if (env->vars.erase(key) != 0) info.GetReturnValue().Set(true);
}

void EnvKeys(const v8::PropertyCallbackInfo<v8::Array>& info) {
  Env* env = EnvOfAny(info);
  Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  Local<v8::Array> keys = v8::Array::New(info.GetIsolate(), 0);
  uint32_t i = 0;
  for (const auto& entry : env->vars) {
    keys->Set(context, i++, New(info.GetIsolate(), entry.first)).Check();
  }
  info.GetReturnValue().Set(keys);
}

TEST_F(TemplateTest, NamedInterceptorBackedByNativeStore) {
  Env env;
  env.vars = {{"HOME", "/root"}, {"LOCKED", "1"}, {"SECRET", "s"}};
  Local<v8::ObjectTemplate> t = v8::ObjectTemplate::New(isolate());
  t->SetInternalFieldCount(1);
  t->SetHandler(v8::NamedPropertyHandlerConfiguration(
      EnvGet, EnvSet, EnvQuery, EnvDelete, EnvKeys, Local<v8::Value>(),
      v8::PropertyHandlerFlags::kOnlyInterceptStrings));
  Local<v8::Object> obj = NewInstance(t);
  obj->SetAlignedPointerInInternalField(0, &env);
  EXPECT_EQ(obj->InternalFieldCount(), 1);
  EXPECT_TRUE(obj->IsApiWrapper());
  SetGlobal("env", obj);
  Cases cases[] = {
      {"env.HOME", "/root"},
      {"String(env.MISSING)", "undefined"},
      {"env.NEW = 'x'; env.NEW", "x"},
      {"env.NUM = 5; typeof env.NUM + env.NUM", "string5"},
      {"('HOME' in env) + ':' + ('NOPE' in env)", "true:false"},
      {"env.hasOwnProperty('HOME')", "true"},
      {"Object.keys(env).join()", "HOME,LOCKED,NEW,NUM"},
      {"Object.getOwnPropertyNames(env).includes('SECRET')", "true"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(env, 'HOME'))",
       "{\"value\":\"/root\",\"writable\":true,\"enumerable\":true,"
       "\"configurable\":true}"},
      {"var seen = []; for (var k in env) seen.push(k); seen.join()",
       "HOME,LOCKED,NEW,NUM"},
      {"delete env.NEW; 'NEW' in env", "false"},
      {"delete env.LOCKED", "false"},
      {"(function() { 'use strict'; delete env.LOCKED })()",
       "TypeError: property \"LOCKED\" is non-configurable and can't be "
       "deleted"},
      // Not intercepted: the object's own storage and its prototype.
      {"env._own = 1; env._own + ':' + Object.keys(env).includes('_own')",
       "1:true"},
      {"env.toString === Object.prototype.toString", "true"},
      {"typeof env[Symbol.iterator]", "undefined"},
      {"env.THROW = 1", "threw bad key"},
  };
  ExpectAll(cases);
  EXPECT_EQ(env.vars.count("NEW"), 0u);
  EXPECT_EQ(env.vars["NUM"], "5");
  EXPECT_EQ(env.vars.count("_own"), 0u);
  EXPECT_FALSE(env.saw_symbol);
  Expect("Object.create(env).HOME", "/root");
  EXPECT_FALSE(env.receiver_was_holder);
  Collect();
  Expect("env.HOME", "/root");
}

void InterceptAll(Local<v8::Name> name,
                  const v8::PropertyCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(New(info.GetIsolate(), "intercepted"));
}

TEST_F(TemplateTest, MaskingAndNonMaskingInterceptors) {
  struct Case {
    v8::PropertyHandlerFlags flags;
    const char* own;
    const char* inherited;
    const char* absent;
  } cases[] = {
      {v8::PropertyHandlerFlags::kNone, "intercepted", "intercepted",
       "intercepted"},
      {v8::PropertyHandlerFlags::kNonMasking, "real", "function",
       "intercepted"},
  };
  for (const Case& c : cases) {
    Local<v8::ObjectTemplate> t = v8::ObjectTemplate::New(isolate());
    t->Set(V8Str("own"), V8Str("real"));
    t->SetHandler(v8::NamedPropertyHandlerConfiguration(
        InterceptAll, nullptr, nullptr, nullptr, nullptr, Local<v8::Value>(),
        c.flags));
    SetGlobal("o", NewInstance(t));
    Expect("o.own", c.own);
    Expect(
        "o.hasOwnProperty === Object.prototype.hasOwnProperty ? "
        "'function' : String(o.hasOwnProperty)",
        c.inherited);
    Expect("o.absent", c.absent);
  }
}

// Indices below 5 read as twice the index; writes go to a vector.
std::vector<std::pair<uint32_t, std::string>>* g_index_writes;
std::vector<std::string>* g_definitions;

void IndexGet(uint32_t index, const v8::PropertyCallbackInfo<v8::Value>& info) {
  if (index < 5) info.GetReturnValue().Set(index * 2);
}
void IndexSet(uint32_t index, Local<v8::Value> value,
              const v8::PropertyCallbackInfo<v8::Value>& info) {
  g_index_writes->emplace_back(index, Utf8(info.GetIsolate(), value));
  info.GetReturnValue().Set(value);
}
void IndexKeys(const v8::PropertyCallbackInfo<v8::Array>& info) {
  Local<v8::Array> keys = v8::Array::New(info.GetIsolate(), 5);
  for (uint32_t i = 0; i < 5; ++i) {
    keys->Set(info.GetIsolate()->GetCurrentContext(), i,
              v8::Integer::New(info.GetIsolate(), i))
        .Check();
  }
  info.GetReturnValue().Set(keys);
}
void IndexDefine(uint32_t index, const v8::PropertyDescriptor& desc,
                 const v8::PropertyCallbackInfo<v8::Value>& info) {
  if (index == 9) return;
  g_definitions->push_back(
      std::to_string(index) + "=" + Utf8(info.GetIsolate(), desc.value()) +
      (desc.has_writable() ? (desc.writable() ? ",w" : ",ro") : ""));
  info.GetReturnValue().Set(true);
}
void IndexDescribe(uint32_t index,
                   const v8::PropertyCallbackInfo<v8::Value>& info) {
  if (index != 7) return;
  v8::Isolate* isolate = info.GetIsolate();
  Local<v8::Object> desc = v8::Object::New(isolate);
  Local<v8::Context> context = isolate->GetCurrentContext();
  desc->Set(context, New(isolate, "value"), New(isolate, "seven")).Check();
  desc->Set(context, New(isolate, "enumerable"), v8::False(isolate)).Check();
  desc->Set(context, New(isolate, "configurable"), v8::True(isolate)).Check();
  info.GetReturnValue().Set(desc);
}

TEST_F(TemplateTest, IndexedInterceptor) {
  std::vector<std::pair<uint32_t, std::string>> writes;
  std::vector<std::string> definitions;
  g_index_writes = &writes;
  g_definitions = &definitions;
  Local<v8::ObjectTemplate> t = v8::ObjectTemplate::New(isolate());
  v8::IndexedPropertyHandlerConfiguration config(IndexGet, IndexSet, nullptr,
                                                 nullptr, IndexKeys);
  config.definer = IndexDefine;
  config.descriptor = IndexDescribe;
  t->SetHandler(config);
  t->Set(V8Str("name"), V8Str("named"));
  SetGlobal("a", NewInstance(t));
  Cases cases[] = {
      {"a[3] + a['2']", "10"},
      {"String(a[7]) + ':' + a.name", "undefined:named"},
      {"Object.keys(a).join()", "0,1,2,3,4,name"},
      {"a[4] = 'w'; a[4]", "8"},
      {"Object.defineProperty(a, 1, {value: 'd', writable: false}); a[1]", "2"},
      // Not intercepted by the definer: lands on the object itself.
      {"Object.defineProperty(a, 9, {value: 'nine'}); a[9]", "nine"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(a, 7))",
       "{\"value\":\"seven\",\"writable\":false,\"enumerable\":false,"
       "\"configurable\":true}"},
      {"'3' in a", "true"},
  };
  ExpectAll(cases);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], std::make_pair(4u, std::string("w")));
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_EQ(definitions[0], "1=d,ro");
}

struct AccessorLog {
  int lazy_calls = 0;
  std::string last_set;
  bool this_is_holder = true;
};
AccessorLog* g_log;

void NameAndData(Local<v8::Name> name,
                 const v8::PropertyCallbackInfo<v8::Value>& info) {
  g_log->this_is_holder = info.This() == info.Holder();
  info.GetReturnValue().Set(
      New(info.GetIsolate(), Utf8(info.GetIsolate(), info.Data()) + ":" +
                                 Utf8(info.GetIsolate(), name)));
}
void RecordSet(Local<v8::Name> name, Local<v8::Value> value,
               const v8::PropertyCallbackInfo<void>& info) {
  g_log->last_set =
      Utf8(info.GetIsolate(), name) + "=" + Utf8(info.GetIsolate(), value);
}
void CountedLazy(Local<v8::Name> name,
                 const v8::PropertyCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(++g_log->lazy_calls);
}
// The older callback form that names properties by string.
void StringNamed(Local<v8::String> name,
                 const v8::PropertyCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(
      New(info.GetIsolate(), "string:" + Utf8(info.GetIsolate(), name)));
}
void StringNamedSet(Local<v8::String> name, Local<v8::Value> value,
                    const v8::PropertyCallbackInfo<void>& info) {
  g_log->last_set = "string " + Utf8(info.GetIsolate(), name) + "=" +
                    Utf8(info.GetIsolate(), value);
}

void ThrowingGetter(Local<v8::Name> name,
                    const v8::PropertyCallbackInfo<v8::Value>& info) {
  info.GetIsolate()->ThrowException(New(info.GetIsolate(), "getter threw"));
}

TEST_F(TemplateTest, ObjectAccessors) {
  AccessorLog log;
  g_log = &log;
  Local<v8::Object> o = v8::Object::New(isolate());
  EXPECT_TRUE(o->SetAccessor(context(), V8Str("acc"), NameAndData, RecordSet,
                             V8Str("data"))
                  .FromJust());
  EXPECT_TRUE(o->SetAccessor(context(), V8Str("getOnly"), NameAndData, nullptr,
                             V8Str("g"))
                  .FromJust());
  EXPECT_TRUE(o->SetNativeDataProperty(context(), V8Str("nd"), NameAndData,
                                       nullptr, V8Str("n"))
                  .FromJust());
  EXPECT_TRUE(o->SetNativeDataProperty(context(), V8Str("ndro"), NameAndData,
                                       nullptr, V8Str("r"), v8::ReadOnly)
                  .FromJust());
  EXPECT_TRUE(o->SetLazyDataProperty(context(), V8Str("lazy"), CountedLazy,
                                     Local<v8::Value>(), v8::DontEnum)
                  .FromJust());
  EXPECT_TRUE(
      o->SetAccessor(context(), V8Str("throws"), ThrowingGetter).FromJust());
  o->SetAccessorProperty(
      V8Str("pair"),
      Run("(function() { return 'pair:' + (this === o) })").As<v8::Function>());
  SetGlobal("o", o);
  Cases cases[] = {
      {"o.acc", "data:acc"},
      {"o.acc = 5; o.acc", "data:acc"},
      {"o.getOnly = 1; o.getOnly", "g:getOnly"},
      {"o.nd = 3; o.nd", "3"},
      {"o.ndro = 3; o.ndro", "r:ndro"},
      {"o.lazy + o.lazy", "2"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(o, 'lazy'))",
       "{\"value\":1,\"writable\":true,\"enumerable\":false,"
       "\"configurable\":true}"},
      {"o.throws", "threw getter threw"},
      {"o.pair", "pair:true"},
      {"Object.keys(o).includes('lazy')", "false"},
  };
  ExpectAll(cases);
  EXPECT_EQ(log.last_set, "acc=5");
  EXPECT_EQ(log.lazy_calls, 1);
  EXPECT_TRUE(log.this_is_holder);
  Expect("Object.create(o).acc", "data:acc");
  EXPECT_FALSE(log.this_is_holder);

  // A non-configurable property cannot become an accessor.
  Run("Object.defineProperty(o, 'frozen', {value: 1})");
  EXPECT_FALSE(
      o->SetAccessor(context(), V8Str("frozen"), NameAndData).FromJust());
}

void ReturnThisTag(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Local<v8::Value> tag = info.This()
                             ->Get(info.GetIsolate()->GetCurrentContext(),
                                   New(info.GetIsolate(), "tag"))
                             .ToLocalChecked();
  info.GetReturnValue().Set(tag);
}

TEST_F(TemplateTest, TemplateAccessors) {
  AccessorLog log;
  g_log = &log;
  Local<v8::FunctionTemplate> ctor = v8::FunctionTemplate::New(isolate());
  ctor->SetClassName(V8Str("Thing"));
  Local<v8::ObjectTemplate> instance = ctor->InstanceTemplate();
  instance->Set(V8Str("tag"), V8Str("t1"));
  instance->SetAccessor(V8Str("mine"), NameAndData, RecordSet, V8Str("i"),
                        v8::DEFAULT, v8::None,
                        v8::AccessorSignature::New(isolate(), ctor));
  instance->SetLazyDataProperty(V8Str("lazy"), CountedLazy);
  ctor->PrototypeTemplate()->SetAccessorProperty(
      V8Str("viaProto"), v8::FunctionTemplate::New(isolate(), ReturnThisTag));
  ctor->SetNativeDataProperty(V8Str("staticProp"), NameAndData, nullptr,
                              V8Str("s"));
  ctor->PrototypeTemplate()->SetAccessor(V8Str("byString"), StringNamed,
                                         StringNamedSet);
  SetGlobal("Thing", ctor->GetFunction(context()).ToLocalChecked());
  // Instances of a derived template get the base's native accessors, not
  // its other instance properties.
  Local<v8::FunctionTemplate> derived = v8::FunctionTemplate::New(isolate());
  derived->Inherit(ctor);
  derived->InstanceTemplate()->Set(V8Str("own"), V8Str("d"));
  SetGlobal("Derived", derived->GetFunction(context()).ToLocalChecked());
  Cases cases[] = {
      {"var d = new Derived(); d.mine + ':' + d.hasOwnProperty('mine') + ':' + "
       "('tag' in d) + ':' + d.own + ':' + d.viaProto",
       "i:mine:true:false:d:undefined"},
      {"var t = new Thing(); t.mine", "i:mine"},
      {"t.mine = 'v'; t.mine", "i:mine"},
      {"t.viaProto", "t1"},
      {"Thing.staticProp", "s:staticProp"},
      {"new Thing().lazy + new Thing().lazy", "3"},
      {"Object.getOwnPropertyDescriptor(t, 'mine').get.call({})",
       "TypeError: Illegal invocation"},
      {"Object.getPrototypeOf(t).constructor.name", "Thing"},
      {"t.byString", "string:byString"},
  };
  ExpectAll(cases);
  EXPECT_EQ(log.last_set, "mine=v");
  Run("t.byString = 1");
  EXPECT_EQ(log.last_set, "string byString=1");
}

void SumArguments(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  double sum = 0;
  for (int i = 0; i < info.Length(); ++i) {
    sum += info[i]->NumberValue(context).FromJust();
  }
  if (info.IsConstructCall()) {
    info.This()
        ->Set(context, New(info.GetIsolate(), "sum"),
              v8::Number::New(info.GetIsolate(), sum))
        .Check();
    return;
  }
  info.GetReturnValue().Set(sum);
}

TEST_F(TemplateTest, CallableAndUndetectableInstances) {
  struct Case {
    bool interceptors;
  } variants[] = {{false}, {true}};
  for (const Case& v : variants) {
    Local<v8::ObjectTemplate> t = v8::ObjectTemplate::New(isolate());
    t->SetCallAsFunctionHandler(SumArguments);
    t->SetInternalFieldCount(1);
    if (v.interceptors) {
      t->SetHandler(v8::NamedPropertyHandlerConfiguration(
          nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    SetGlobal("callable", NewInstance(t));
    Expect("typeof callable", "function");
    Expect("callable(1, 2, 3)", "6");
    Expect("new callable(4, 5).sum", "9");
  }

  Local<v8::ObjectTemplate> u = v8::ObjectTemplate::New(isolate());
  u->MarkAsUndetectable();
  u->Set(V8Str("prop"), V8Str("visible"));
  Local<v8::Object> undetectable = NewInstance(u);
  EXPECT_TRUE(undetectable->IsUndetectable());
  SetGlobal("u", undetectable);
  Expect(
      "typeof u + ':' + (u == null) + ':' + (u === undefined) + ':' + "
      "u.prop",
      "undefined:true:false:visible");

  Local<v8::ObjectTemplate> fixed = v8::ObjectTemplate::New(isolate());
  fixed->SetImmutableProto();
  EXPECT_TRUE(fixed->IsImmutableProto());
  SetGlobal("fixed", NewInstance(fixed));
  Cases cases[] = {
      {"Object.setPrototypeOf(fixed, {}); 'changed'",
       "TypeError: can't set prototype of this object"},
      {"Object.setPrototypeOf(fixed, Object.prototype); 'same'", "same"},
  };
  ExpectAll(cases);
}

TEST_F(TemplateTest, GlobalTemplate) {
  static int marker;
  Local<v8::FunctionTemplate> hello =
      v8::FunctionTemplate::New(isolate(), ReturnOk);
  Local<v8::ObjectTemplate> global = v8::ObjectTemplate::New(isolate());
  global->SetInternalFieldCount(2);
  global->Set(V8Str("answer"), v8::Integer::New(isolate(), 42));
  global->Set(V8Str("hello"), hello);
  AccessorLog log;
  g_log = &log;
  global->SetAccessor(V8Str("acc"), NameAndData, nullptr, V8Str("global"));
  Local<v8::Context> other = v8::Context::New(isolate(), nullptr, global);
  Local<v8::Object> other_global = other->Global();
  EXPECT_EQ(other_global->InternalFieldCount(), 2);
  other_global->SetAlignedPointerInInternalField(1, &marker);
  Collect();
  EXPECT_EQ(other_global->GetAlignedPointerFromInternalField(1), &marker);
  {
    v8::Context::Scope scope(other);
    Local<v8::Value> result =
        v8::Script::Compile(other, V8Str("answer + hello() + ':' + acc"))
            .ToLocalChecked()
            ->Run(other)
            .ToLocalChecked();
    EXPECT_EQ(Str(result), "42ok:global:acc");
  }
  // The same template gives each context its own function.
  SetGlobal("hello", hello->GetFunction(context()).ToLocalChecked());
  Local<v8::Value> other_hello =
      other_global->Get(other, V8Str("hello")).ToLocalChecked();
  EXPECT_FALSE(other_hello->StrictEquals(
      hello->GetFunction(context()).ToLocalChecked()));
  EXPECT_TRUE(
      other_hello->StrictEquals(hello->GetFunction(other).ToLocalChecked()));
}

TEST_F(TemplateTest, FindInstanceInPrototypeChain) {
  Local<v8::FunctionTemplate> ctor = v8::FunctionTemplate::New(isolate());
  Local<v8::FunctionTemplate> unrelated = v8::FunctionTemplate::New(isolate());
  SetGlobal("Ctor", ctor->GetFunction(context()).ToLocalChecked());
  Local<v8::Object> inst = Run("var inst = new Ctor(); inst").As<v8::Object>();
  Local<v8::Object> grandchild =
      Run("Object.create(Object.create(inst))").As<v8::Object>();
  Local<v8::Object> found = grandchild->FindInstanceInPrototypeChain(ctor);
  ASSERT_FALSE(found.IsEmpty());
  EXPECT_TRUE(found->StrictEquals(inst));
  EXPECT_TRUE(inst->FindInstanceInPrototypeChain(ctor)->StrictEquals(inst));
  EXPECT_TRUE(grandchild->FindInstanceInPrototypeChain(unrelated).IsEmpty());
}

// Template records own their values: nothing but the template keeps the
// strings alive, and instances made after collections still see them.
TEST_F(TemplateTest, TemplateValuesAndInterceptorInstancesSurviveCollections) {
  Local<v8::ObjectTemplate> t = v8::ObjectTemplate::New(isolate());
  {
    v8::HandleScope scope(isolate());
    for (int i = 0; i < 50; ++i) {
      t->Set(New(isolate(), "k" + std::to_string(i)),
             New(isolate(), "value" + std::to_string(i)));
    }
    t->SetHandler(v8::NamedPropertyHandlerConfiguration(
        EnvGet, nullptr, nullptr, nullptr, nullptr));
    t->SetInternalFieldCount(1);
  }
  Collect();
  Env env;
  env.vars = {{"X", "from store"}};
  Local<v8::Array> all = v8::Array::New(isolate(), 0);
  for (uint32_t i = 0; i < 500; ++i) {
    v8::HandleScope scope(isolate());
    Local<v8::Object> o = NewInstance(t);
    o->SetAlignedPointerInInternalField(0, &env);
    all->Set(context(), i, o).Check();
  }
  SetGlobal("all", all);
  Collect();
  Expect(
      "all.every(o => o.k49 === 'value49' && o.X === 'from store') + ':' +"
      "all.length",
      "true:500");
}

}  // namespace
