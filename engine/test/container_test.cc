// Arrays, Map and Set, Date, RegExp, Proxy, JSON and External.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;
using v8::Array;
using v8::HandleScope;
using v8::Integer;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::RegExp;
using v8::String;
using v8::TryCatch;
using v8::Value;

class ContainerTest : public EngineTest {
 protected:
  // Puts `value` in the global `name` so scripts can inspect it.
  void Expose(const char* name, Local<Value> value) {
    ASSERT_TRUE(
        context()->Global()->Set(context(), V8Str(name), value).FromJust());
  }
  std::string Joined(Local<Array> array) {
    Expose("joined_input", array);
    return Str(
        Run("joined_input.map(v => typeof v == 'symbol' ? 'sym' :"
            "                      Object.is(v, -0) ? '-0' : String(v))"
            ".join()"));
  }
};

// ---------------------------------------------------------------------------
// Array

TEST_F(ContainerTest, ArraysFromLengthsAndElements) {
  EXPECT_EQ(Array::New(isolate())->Length(), 0u);
  EXPECT_EQ(Array::New(isolate(), 5)->Length(), 5u);
  EXPECT_EQ(Array::New(isolate(), -3)->Length(), 0u);
  Local<Value> elements[] = {V8Str("a"), Integer::New(isolate(), 2),
                             v8::Undefined(isolate())};
  Local<Array> array = Array::New(isolate(), elements, 3);
  Collect();
  EXPECT_EQ(array->Length(), 3u);
  EXPECT_EQ(Joined(array), "a,2,undefined");
  EXPECT_TRUE(array->IsArray());
  EXPECT_EQ(Run("var grow = [1]; grow[9] = 0; grow").As<Array>()->Length(),
            10u);
}

// Arrays from elements take them through handle slots up to a size: each
// array holds its elements whatever the size and wherever the handles
// stand, and only the array's own handle stays behind.
TEST_F(ContainerTest, ArraysFromElementsOfEverySize) {
  for (size_t length : {0u, 1u, 2u, 255u, 256u, 257u, 1021u, 1022u, 3000u}) {
    HandleScope scope(isolate());
    std::vector<Local<Value>> elements(length);
    for (size_t i = 0; i < length; ++i) {
      // Every third one empty: read as undefined.
      if (i % 3 != 1) elements[i] = Integer::New(isolate(), int(i));
    }
    int before = HandleScope::NumberOfHandles(isolate());
    Local<Array> array = Array::New(isolate(), elements.data(), length);
    EXPECT_EQ(HandleScope::NumberOfHandles(isolate()), before + 1) << length;
    Collect();
    ASSERT_EQ(array->Length(), length);
    for (size_t i = 0; i < length; ++i) {
      Local<Value> v = array->Get(context(), uint32_t(i)).ToLocalChecked();
      if (i % 3 == 1) {
        EXPECT_TRUE(v->IsUndefined()) << length << " at " << i;
      } else {
        EXPECT_EQ(v.As<Integer>()->Value(), int64_t(i)) << length;
      }
    }
  }
  // Arrays made as the handles cross from one block to the next.
  HandleScope scope(isolate());
  Local<Value> elements[200];
  for (int i = 0; i < 200; ++i) elements[i] = Integer::New(isolate(), i);
  std::vector<Local<Array>> arrays;
  for (int round = 0; round < 30; ++round) {
    for (int pad = 0; pad < 37; ++pad) Integer::New(isolate(), pad);
    arrays.push_back(Array::New(isolate(), elements, 200));
  }
  Collect();
  for (Local<Array> array : arrays) {
    ASSERT_EQ(array->Length(), 200u);
    EXPECT_EQ(array->Get(context(), 199).ToLocalChecked().As<Integer>()->Value(),
              199);
    EXPECT_EQ(array->Get(context(), 0).ToLocalChecked().As<Integer>()->Value(),
              0);
  }
}

TEST_F(ContainerTest, ArrayFromCallback) {
  int calls = 0;
  Local<Array> array = Array::New(context(), 4, [&]() -> MaybeLocal<Value> {
                         ++calls;
                         // Make garbage so the array is moved while being
                         // filled.
                         for (int i = 0; i < 50; ++i) Object::New(isolate());
                         return Integer::New(isolate(), calls * 10);
                       }).ToLocalChecked();
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(Joined(array), "10,20,30,40");

  // An empty result stops the fill; the callback's exception stands.
  TryCatch try_catch(isolate());
  calls = 0;
  MaybeLocal<Array> failed = Array::New(context(), 4, [&]() {
    if (++calls == 2) {
      isolate()->ThrowException(V8Str("stop"));
      return MaybeLocal<Value>();
    }
    return MaybeLocal<Value>(Integer::New(isolate(), calls));
  });
  EXPECT_TRUE(failed.IsEmpty());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Str(try_catch.Exception()), "stop");
}

// ---------------------------------------------------------------------------
// Map and Set

TEST_F(ContainerTest, MapKeysFollowSameValueZero) {
  Local<v8::Map> map = v8::Map::New(isolate());
  Local<Object> key_object = Object::New(isolate());
  Local<Value> nan = v8::Number::New(isolate(), std::nan(""));
  struct Entry {
    const char* name;
    Local<Value> key;
    Local<Value> same_key;  // another handle that must find the entry
  };
  const Entry entries[] = {
      {"string", V8Str("k"), V8Str("k")},
      {"object", key_object, key_object},
      {"NaN", nan, v8::Number::New(isolate(), std::nan(""))},
      {"-0 and +0", v8::Number::New(isolate(), -0.0),
       Integer::New(isolate(), 0)},
      {"undefined", v8::Undefined(isolate()), v8::Undefined(isolate())},
  };
  int n = 0;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    Local<v8::Map> same =
        map->Set(context(), e.key, Integer::New(isolate(), n)).ToLocalChecked();
    EXPECT_TRUE(same == map);
    ++n;
  }
  Collect();
  EXPECT_EQ(map->Size(), 5u);
  n = 0;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(map->Has(context(), e.same_key).FromJust());
    EXPECT_EQ(Str(map->Get(context(), e.same_key).ToLocalChecked()),
              std::to_string(n));
    ++n;
  }
  EXPECT_FALSE(map->Has(context(), Object::New(isolate())).FromJust());
  EXPECT_TRUE(
      map->Get(context(), V8Str("missing")).ToLocalChecked()->IsUndefined());
  EXPECT_TRUE(map->Delete(context(), V8Str("k")).FromJust());
  EXPECT_FALSE(map->Delete(context(), V8Str("k")).FromJust());
  EXPECT_EQ(map->Size(), 4u);
  map->Clear();
  EXPECT_EQ(map->Size(), 0u);
}

TEST_F(ContainerTest, AsArrayIgnoresPatchedIteration) {
  Run("Map.prototype.forEach = Set.prototype.forEach = function() {"
      "  throw new Error('patched'); };"
      "Map.prototype[Symbol.iterator] = Set.prototype[Symbol.iterator] ="
      "  function() { throw new Error('patched'); };"
      "var m = new Map([['a', 1], [2, 'b']]); m.set(-0, 'zero');"
      "var s = new Set(['x', 3, 'x', Symbol()]);");
  Local<Array> pairs = Run("m").As<v8::Map>()->AsArray();
  Local<Array> elements = Run("s").As<v8::Set>()->AsArray();
  Collect();
  EXPECT_EQ(Joined(pairs), "a,1,2,b,0,zero");
  EXPECT_EQ(Joined(elements), "x,3,sym");
  EXPECT_EQ(v8::Map::New(isolate())->AsArray()->Length(), 0u);
}

TEST_F(ContainerTest, SetMembership) {
  Local<v8::Set> set = v8::Set::New(isolate());
  Local<Object> member = Object::New(isolate());
  EXPECT_TRUE(set->Add(context(), member).ToLocalChecked() == set);
  ASSERT_FALSE(set->Add(context(), V8Str("s")).IsEmpty());
  ASSERT_FALSE(set->Add(context(), V8Str("s")).IsEmpty());
  Collect();
  EXPECT_EQ(set->Size(), 2u);
  EXPECT_TRUE(set->Has(context(), member).FromJust());
  EXPECT_TRUE(set->Has(context(), V8Str("s")).FromJust());
  EXPECT_FALSE(set->Has(context(), Object::New(isolate())).FromJust());
  EXPECT_TRUE(set->Delete(context(), member).FromJust());
  EXPECT_FALSE(set->Delete(context(), member).FromJust());
  Expose("set", set);
  EXPECT_EQ(Str(Run("[...set].join()")), "s");
  set->Clear();
  EXPECT_EQ(set->Size(), 0u);
}

// ---------------------------------------------------------------------------
// Date

TEST_F(ContainerTest, DatesClipTheirTime) {
  struct Case {
    double time;
    double value;  // NaN when invalid
  };
  const Case cases[] = {
      {0, 0},
      {1234.9, 1234},  // truncated towards zero
      {-1234.9, -1234},
      {8.64e15, 8.64e15},
      {8.64e15 + 1, std::nan("")},
      {std::nan(""), std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    HandleScope scope(isolate());
    Local<Value> date = v8::Date::New(context(), c.time).ToLocalChecked();
    ASSERT_TRUE(date->IsDate());
    double value = date.As<v8::Date>()->ValueOf();
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      EXPECT_EQ(value, c.value);
    }
  }
  Expose("d", v8::Date::New(context(), 86400000).ToLocalChecked());
  EXPECT_EQ(Str(Run("d.toISOString()")), "1970-01-02T00:00:00.000Z");
  EXPECT_EQ(Run("new Date(5)").As<v8::Date>()->ValueOf(), 5);
}

// ---------------------------------------------------------------------------
// RegExp

TEST_F(ContainerTest, RegExpFlagsRoundTrip) {
  struct Case {
    int flags;
    const char* js_flags;
  };
  const Case cases[] = {
      {RegExp::kNone, ""},
      {RegExp::kGlobal, "g"},
      {RegExp::kIgnoreCase | RegExp::kMultiline, "im"},
      {RegExp::kSticky | RegExp::kUnicode, "uy"},
      {RegExp::kDotAll, "s"},
      {RegExp::kHasIndices | RegExp::kGlobal, "dg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.js_flags);
    HandleScope scope(isolate());
    auto flags = static_cast<RegExp::Flags>(c.flags);
    Local<RegExp> re =
        RegExp::New(context(), V8Str("a+"), flags).ToLocalChecked();
    EXPECT_EQ(re->GetFlags(), flags);
    Expose("re", re);
    EXPECT_EQ(Str(Run("re.flags")), c.js_flags);
  }
  EXPECT_EQ(Run("/x/gimsuyd").As<RegExp>()->GetFlags(),
            RegExp::kGlobal | RegExp::kIgnoreCase | RegExp::kMultiline |
                RegExp::kSticky | RegExp::kUnicode | RegExp::kDotAll |
                RegExp::kHasIndices);
}

TEST_F(ContainerTest, RegExpSourcesAreEscapedAsScriptsSeeThem) {
  struct Case {
    const char* pattern;
    const char* source;
  };
  const Case cases[] = {
      {"abc", "abc"},   {"", "(?:)"},
      {"a/b", "a\\/b"}, {"a\\/b", "a\\/b"},
      {"[/]", "[/]"},   {"a\nb", "a\\nb"},
      {"\\\n", "\\n"},  {"x\xe2\x80\xa8y", "x\\u2028y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    HandleScope scope(isolate());
    Local<RegExp> re = RegExp::New(context(), V8Str(c.pattern), RegExp::kNone)
                           .ToLocalChecked();
    EXPECT_EQ(Str(re->GetSource()), c.source);
    Expose("re", re);
    EXPECT_EQ(Str(Run("re.source")), c.source);
  }
}

TEST_F(ContainerTest, RegExpErrorsAreSyntaxErrors) {
  struct Case {
    const char* pattern;
    int flags;
  };
  const Case cases[] = {
      {"(", RegExp::kNone},
      {"\\u{110000}", RegExp::kUnicode},
      {"a", RegExp::kLinear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    HandleScope scope(isolate());
    TryCatch try_catch(isolate());
    EXPECT_TRUE(RegExp::New(context(), V8Str(c.pattern),
                            static_cast<RegExp::Flags>(c.flags))
                    .IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    EXPECT_EQ(Str(try_catch.Exception()).rfind("SyntaxError", 0), 0u);
  }
}

TEST_F(ContainerTest, RegExpExecGoesThroughExec) {
  Local<RegExp> re =
      RegExp::New(context(), V8Str("(\\d+)"), RegExp::kGlobal).ToLocalChecked();
  Local<Object> match = re->Exec(context(), V8Str("a12b345")).ToLocalChecked();
  Expose("match", match);
  EXPECT_EQ(Str(Run("match[1] + '@' + match.index")), "12@1");
  match = re->Exec(context(), V8Str("a12b345")).ToLocalChecked();
  Expose("match", match);
  EXPECT_EQ(Str(Run("match[0]")), "345");
  EXPECT_TRUE(re->Exec(context(), V8Str("a12b345")).ToLocalChecked()->IsNull());

  Expose("re", re);
  Run("re.exec = function(s) { return {custom: s}; };");
  Expose("match", re->Exec(context(), V8Str("q")).ToLocalChecked());
  EXPECT_EQ(Str(Run("match.custom")), "q");

  // The built-in matcher when exec is not a function.
  Run("re.exec = 42; re.lastIndex = 0;");
  Expose("match", re->Exec(context(), V8Str("x7")).ToLocalChecked());
  EXPECT_EQ(Str(Run("match[0] + '/' + re.lastIndex")), "7/2");

  TryCatch try_catch(isolate());
  Run("re.exec = function() { return 5; };");
  EXPECT_TRUE(re->Exec(context(), V8Str("q")).IsEmpty());
  EXPECT_EQ(Str(try_catch.Exception()).rfind("TypeError", 0), 0u);
  try_catch.Reset();
  Run("re.exec = function() { throw new Error('exec'); };");
  EXPECT_TRUE(re->Exec(context(), V8Str("q")).IsEmpty());
  EXPECT_EQ(Str(try_catch.Exception()), "Error: exec");
}

// ---------------------------------------------------------------------------
// Proxy

TEST_F(ContainerTest, ProxiesAndRevocation) {
  Local<Object> target = Run("var target = {a: 1}; target").As<Object>();
  Local<Object> handler =
      Run("({ get(t, k) { return k in t ? t[k] : 'trap ' + k; } })")
          .As<Object>();
  Local<v8::Proxy> proxy =
      v8::Proxy::New(context(), target, handler).ToLocalChecked();
  Collect();
  EXPECT_TRUE(proxy->IsProxy());
  EXPECT_TRUE(proxy->GetTarget() == target);
  EXPECT_TRUE(proxy->GetHandler() == handler);
  EXPECT_FALSE(proxy->IsRevoked());
  Expose("proxy", proxy);
  EXPECT_EQ(Str(Run("proxy.a + ',' + proxy.b")), "1,trap b");

  proxy->Revoke();
  EXPECT_TRUE(proxy->IsRevoked());
  EXPECT_TRUE(proxy->GetTarget()->IsNull());
  EXPECT_TRUE(proxy->GetHandler()->IsNull());
  EXPECT_EQ(Str(Run("try { proxy.a; 'no' } catch (e) { e.constructor.name }")),
            "TypeError");

  // Made by the realm's own constructor, whatever the global says.
  Run("Proxy = function() { throw new Error('replaced'); };");
  Local<v8::Proxy> again;
  ASSERT_TRUE(v8::Proxy::New(context(), target, handler).ToLocal(&again));
  Expose("again", again);
  EXPECT_EQ(Str(Run("again.zzz")), "trap zzz");
}

// ---------------------------------------------------------------------------
// JSON

TEST_F(ContainerTest, JsonParse) {
  Local<Value> parsed =
      v8::JSON::Parse(context(), V8Str("{\"a\": [1, \"two\", null]}"))
          .ToLocalChecked();
  Expose("parsed", parsed);
  EXPECT_EQ(Str(Run("parsed.a[1] + parsed.a.length")), "two3");
  for (const char* bad : {"{", "", "{'a': 1}", "[1,]"}) {
    SCOPED_TRACE(bad);
    TryCatch try_catch(isolate());
    EXPECT_TRUE(v8::JSON::Parse(context(), V8Str(bad)).IsEmpty());
    EXPECT_EQ(Str(try_catch.Exception()).rfind("SyntaxError", 0), 0u);
  }
}

TEST_F(ContainerTest, JsonStringifyMatchesScripts) {
  struct Case {
    const char* source;
    const char* gap;  // nullptr: no gap argument
  };
  const Case cases[] = {
      {"({a: [1, {b: 2}], c: 'x\\ny'})", nullptr},
      {"({a: [1, {b: 2}], c: 'x\\ny', e: {}, f: []})", "  "},
      {"[[[]], [1]]", "\t"},
      {"'str'", nullptr},
      {"null", nullptr},
      {"NaN", "  "},
      {"({toJSON(key) { return 'key=' + key; }})", nullptr},
      {"({a: 1})", "a-very-long-gap-string"},
      {"({a: 1})", ""},
      {"({'\\n': {'\\n  ': 1}})", "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    HandleScope scope(isolate());
    Local<Value> value = Run(c.source);
    Expose("value", value);
    std::string expected;
    MaybeLocal<String> result;
    if (c.gap == nullptr) {
      expected = Str(Run("JSON.stringify(value)"));
      result = v8::JSON::Stringify(context(), value);
    } else {
      Expose("gap", V8Str(c.gap));
      expected = Str(Run("JSON.stringify(value, null, gap)"));
      result = v8::JSON::Stringify(context(), value, V8Str(c.gap));
    }
    EXPECT_EQ(Str(result.ToLocalChecked()), expected);
  }
}

TEST_F(ContainerTest, JsonStringifyOfValuesWithoutJsonForm) {
  for (const char* source : {"undefined", "(function() {})", "Symbol()",
                             "({toJSON() { return undefined; }})"}) {
    SCOPED_TRACE(source);
    HandleScope scope(isolate());
    EXPECT_EQ(Str(v8::JSON::Stringify(context(), Run(source)).ToLocalChecked()),
              "undefined");
  }
  TryCatch try_catch(isolate());
  EXPECT_TRUE(
      v8::JSON::Stringify(context(), Run("var c = {}; c.c = c; c")).IsEmpty());
  EXPECT_EQ(Str(try_catch.Exception()).rfind("TypeError", 0), 0u);
  try_catch.Reset();
  EXPECT_TRUE(v8::JSON::Stringify(
                  context(), Run("({toJSON() { throw new Error('json'); }})"))
                  .IsEmpty());
  EXPECT_EQ(Str(try_catch.Exception()), "Error: json");
}

// ---------------------------------------------------------------------------
// External

TEST_F(ContainerTest, ExternalsCarryAnyPointer) {
  int target = 0;
  void* pointers[] = {nullptr, &target, reinterpret_cast<void*>(1),
                      reinterpret_cast<void*>(UINTPTR_MAX),
                      reinterpret_cast<void*>(uintptr_t{0xfff9000000000001})};
  std::vector<v8::Global<v8::External>> kept;
  for (void* p : pointers) {
    HandleScope scope(isolate());
    Local<v8::External> external = v8::External::New(isolate(), p);
    EXPECT_TRUE(external->IsExternal());
    kept.emplace_back(isolate(), external);
  }
  Collect();
  for (size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(i);
    HandleScope scope(isolate());
    EXPECT_EQ(kept[i].Get(isolate())->Value(), pointers[i]);
  }
  Local<Object> holder = Object::New(isolate());
  ASSERT_TRUE(
      holder
          ->Set(context(), V8Str("ext"), v8::External::New(isolate(), &target))
          .FromJust());
  Collect();
  Local<Value> back = holder->Get(context(), V8Str("ext")).ToLocalChecked();
  ASSERT_TRUE(back->IsExternal());
  EXPECT_EQ(back.As<v8::External>()->Value(), &target);
  EXPECT_FALSE(Run("({})")->IsExternal());
}

}  // namespace
