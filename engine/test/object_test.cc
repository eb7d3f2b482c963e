// Objects: keyed and indexed access, descriptors, key collection, privates,
// identity hashes, prototypes, names, calls and creation contexts.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;
using v8::Array;
using v8::Context;
using v8::HandleScope;
using v8::IndexFilter;
using v8::Integer;
using v8::KeyCollectionMode;
using v8::KeyConversionMode;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Name;
using v8::Object;
using v8::Private;
using v8::PropertyAttribute;
using v8::PropertyDescriptor;
using v8::PropertyFilter;
using v8::String;
using v8::TryCatch;
using v8::Value;

class ObjectTest : public EngineTest {
 protected:
  Local<Object> Obj(const char* source) { return Run(source).As<Object>(); }

  // The key list with each key's type: n: number, s: string, y: symbol.
  std::string Keys(MaybeLocal<Array> maybe) {
    Local<Array> array;
    if (!maybe.ToLocal(&array)) return "(empty)";
    std::string out;
    for (uint32_t i = 0; i < array->Length(); ++i) {
      Local<Value> key = array->Get(context(), i).ToLocalChecked();
      if (!out.empty()) out += ",";
      if (key->IsNumber()) {
        out += "n:" + Str(key);
      } else if (key->IsString()) {
        out += "s:" + Str(key);
      } else if (key->IsSymbol()) {
        out += "y:" + Str(key.As<v8::Symbol>()->Description(isolate()));
      } else {
        out += "?";
      }
    }
    return out;
  }

  std::string Caught(const TryCatch& try_catch) {
    if (!try_catch.HasCaught()) return "(nothing)";
    return Str(try_catch.Exception());
  }
};

// ---------------------------------------------------------------------------
// Keyed access

TEST_F(ObjectTest, KeysOfEveryKindReachTheSameProperty) {
  Run("var sym = Symbol('s');");
  Local<Value> symbol = Run("sym");
  struct Case {
    const char* name;
    Local<Value> key;
    const char* js_read;  // how a script reads the same property
  };
  const Case cases[] = {
      {"string", V8Str("plain"), "o.plain"},
      {"symbol", symbol, "o[sym]"},
      {"numeric string", V8Str("7"), "o[7]"},
      {"number", Run("7.5"), "o['7.5']"},
      {"large index", Run("4294967294"), "o['4294967294']"},
      {"not an index", Run("4294967295"), "o['4294967295']"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleScope scope(isolate());
    Local<Object> o = Obj("var o = {}; o");
    ASSERT_TRUE(o->Set(context(), c.key, V8Str("v")).FromJust());
    Collect();
    EXPECT_EQ(Str(Run(c.js_read)), "v");
    EXPECT_EQ(Str(o->Get(context(), c.key).ToLocalChecked()), "v");
    EXPECT_TRUE(o->Has(context(), c.key).FromJust());
    if (c.key->IsName()) {
      EXPECT_TRUE(o->HasOwnProperty(context(), c.key.As<Name>()).FromJust());
    }
    EXPECT_TRUE(o->Delete(context(), c.key).FromJust());
    EXPECT_FALSE(o->Has(context(), c.key).FromJust());
    EXPECT_TRUE(o->Get(context(), c.key).ToLocalChecked()->IsUndefined());
  }
}

TEST_F(ObjectTest, IndexedAccessMatchesScriptIndices) {
  Local<Object> o = Obj("var o = []; o");
  for (uint32_t index : {0u, 3u, 0x7fffffffu, 0x80000000u, 4294967294u}) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(
        o->Set(context(), index, Integer::NewFromUnsigned(isolate(), index))
            .FromJust());
    std::string read = "String(o[" + std::to_string(index) + "])";
    EXPECT_EQ(Str(Run(read.c_str())), std::to_string(index));
    EXPECT_TRUE(o->Has(context(), index).FromJust());
    EXPECT_TRUE(o->HasOwnProperty(context(), index).FromJust());
    EXPECT_TRUE(o->HasRealIndexedProperty(context(), index).FromJust());
    EXPECT_EQ(Str(o->Get(context(), index).ToLocalChecked()),
              std::to_string(index));
  }
  EXPECT_EQ(Str(Run("o.length")), "4294967295");
  EXPECT_TRUE(o->Delete(context(), 3u).FromJust());
  EXPECT_FALSE(o->Has(context(), 3u).FromJust());
  Run("Object.defineProperty(o, 5, {value: 1, configurable: false})");
  EXPECT_FALSE(o->Delete(context(), 5u).FromJust());
}

TEST_F(ObjectTest, SetAndCreateDataPropertyDifferOnSettersAndFrozenObjects) {
  Run("var log = [];"
      "var proto = { set x(v) { log.push(v); } };"
      "var o = Object.create(proto);"
      "var frozen = Object.freeze({x: 1});"
      "var sealed = Object.preventExtensions({});");
  Local<Object> o = Obj("o");
  // Set goes through the inherited setter; CreateDataProperty defines.
  ASSERT_TRUE(o->Set(context(), V8Str("x"), V8Str("set")).FromJust());
  EXPECT_EQ(Str(Run("log.join()")), "set");
  EXPECT_TRUE(
      o->CreateDataProperty(context(), V8Str("x"), V8Str("own")).FromJust());
  EXPECT_EQ(Str(Run("log.join() + '/' + o.x")), "set/own");
  EXPECT_TRUE(o->CreateDataProperty(context(), 2u, V8Str("two")).FromJust());
  EXPECT_EQ(Str(Run("o[2]")), "two");

  // Refused stores: Set still answers true (as a sloppy store would),
  // CreateDataProperty answers false; neither throws.
  TryCatch try_catch(isolate());
  Local<Object> frozen = Obj("frozen");
  EXPECT_TRUE(frozen->Set(context(), V8Str("x"), V8Str("no")).FromJust());
  EXPECT_EQ(Str(Run("frozen.x")), "1");
  EXPECT_FALSE(frozen->CreateDataProperty(context(), V8Str("x"), V8Str("no"))
                   .FromJust());
  Local<Object> sealed = Obj("sealed");
  EXPECT_FALSE(sealed->CreateDataProperty(context(), V8Str("y"), V8Str("no"))
                   .FromJust());
  EXPECT_FALSE(try_catch.HasCaught());
}

TEST_F(ObjectTest, KeyConversionFailuresAreReported) {
  Local<Object> o = Obj("({})");
  Local<Value> bad_key =
      Run("({ toString() { throw new Error('bad key'); } })");
  TryCatch try_catch(isolate());
  EXPECT_TRUE(o->Set(context(), bad_key, V8Str("v")).IsNothing());
  EXPECT_EQ(Caught(try_catch), "Error: bad key");
  try_catch.Reset();
  EXPECT_TRUE(o->Get(context(), bad_key).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
  try_catch.Reset();
  EXPECT_TRUE(o->Has(context(), bad_key).IsNothing());
  EXPECT_TRUE(try_catch.HasCaught());
}

// Every operation that reaches a proxy trap reports the trap's exception
// and answers Nothing or an empty handle.
// Indexed reads see what a script's o[i] sees: the object itself as the
// receiver of getters and proxy traps, inherited indices, and a getter's
// exception as a failure, on either side of the small-index range.
TEST_F(ObjectTest, IndexedGetsReadAsScriptsDo) {
  Run("var seen = [];"
      "var proto = {};"
      "var base = Object.create(proto);"
      "var proxy = new Proxy({}, {"
      "  get(t, k, receiver) { seen.push(receiver === proxy); return 'p' + k; }"
      "});");
  for (uint32_t index : {0u, 7u, 0x7fffffffu, 0x80000000u, 4294967295u}) {
    SCOPED_TRACE(index);
    std::string i = std::to_string(index);
    Run(("seen.length = 0;"
         "Object.defineProperty(proto, " + i + ", {configurable: true,"
         "  get() { seen.push(this === base); return 'g' + " + i + "; }});")
            .c_str());
    Local<Object> base = Obj("base");
    EXPECT_EQ(Str(base->Get(context(), index).ToLocalChecked()), "g" + i);
    Local<Object> proxy = Obj("proxy");
    EXPECT_EQ(Str(proxy->Get(context(), index).ToLocalChecked()), "p" + i);
    EXPECT_EQ(Str(Run("seen.join()")), "true,true");

    Run(("Object.defineProperty(proto, " + i + ", {configurable: true,"
         "  get() { throw new Error('from ' + " + i + "); }});")
            .c_str());
    TryCatch tc(isolate());
    EXPECT_TRUE(base->Get(context(), index).IsEmpty());
    ASSERT_TRUE(tc.HasCaught());
    EXPECT_EQ(Str(tc.Exception()), "Error: from " + i);
  }
}

TEST_F(ObjectTest, ThrowingProxyTrapsFailEveryOperation) {
  Local<Object> p =
      Obj("new Proxy({}, new Proxy({}, {"
          "  get(_, trap) { return () => { throw new Error(trap); }; }"
          "}))");
  Local<String> key = V8Str("k");
  using Op = std::function<bool(Local<Object>)>;  // true when it failed
  struct Case {
    const char* trap;
    Op op;
  };
  Local<Context> ctx = context();
  const Case cases[] = {
      {"get", [&](Local<Object> o) { return o->Get(ctx, key).IsEmpty(); }},
      {"get", [&](Local<Object> o) { return o->Get(ctx, 1u).IsEmpty(); }},
      {"set",
       [&](Local<Object> o) { return o->Set(ctx, key, key).IsNothing(); }},
      {"has", [&](Local<Object> o) { return o->Has(ctx, key).IsNothing(); }},
      {"deleteProperty",
       [&](Local<Object> o) { return o->Delete(ctx, key).IsNothing(); }},
      {"defineProperty",
       [&](Local<Object> o) {
         return o->DefineOwnProperty(ctx, key, key).IsNothing();
       }},
      {"defineProperty",
       [&](Local<Object> o) {
         return o->CreateDataProperty(ctx, key, key).IsNothing();
       }},
      {"defineProperty",
       [&](Local<Object> o) {
         PropertyDescriptor desc(key);
         return o->DefineProperty(ctx, key, desc).IsNothing();
       }},
      {"getOwnPropertyDescriptor",
       [&](Local<Object> o) {
         return o->GetOwnPropertyDescriptor(ctx, key).IsEmpty();
       }},
      {"getOwnPropertyDescriptor",
       [&](Local<Object> o) {
         return o->HasOwnProperty(ctx, key).IsNothing();
       }},
      {"getOwnPropertyDescriptor",
       [&](Local<Object> o) {
         return o->GetPropertyAttributes(ctx, key).IsNothing();
       }},
      {"ownKeys",
       [&](Local<Object> o) { return o->GetOwnPropertyNames(ctx).IsEmpty(); }},
      {"ownKeys",
       [&](Local<Object> o) { return o->GetPropertyNames(ctx).IsEmpty(); }},
      {"preventExtensions",
       [&](Local<Object> o) {
         return o->SetIntegrityLevel(ctx, v8::IntegrityLevel::kSealed)
             .IsNothing();
       }},
      {"preventExtensions",
       [&](Local<Object> o) {
         return o->SetIntegrityLevel(ctx, v8::IntegrityLevel::kFrozen)
             .IsNothing();
       }},
      {"get",
       [&](Local<Object> o) { return o->ObjectProtoToString(ctx).IsEmpty(); }},
      {"get",
       [&](Local<Object> o) {
         return o->GetRealNamedProperty(ctx, key).IsEmpty();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    HandleScope scope(isolate());
    TryCatch try_catch(isolate());
    EXPECT_TRUE(c.op(p));
    EXPECT_EQ(Caught(try_catch), std::string("Error: ") + c.trap);
  }
}

// ---------------------------------------------------------------------------
// Attributes and descriptors

TEST_F(ObjectTest, DefineOwnPropertyAttributesRoundTrip) {
  struct Case {
    int attributes;
    const char* flags;  // writable, enumerable, configurable as seen by JS
  };
  const Case cases[] = {
      {v8::None, "wec"},
      {v8::ReadOnly, "-ec"},
      {v8::DontEnum, "w-c"},
      {v8::DontDelete, "we-"},
      {v8::ReadOnly | v8::DontEnum | v8::DontDelete, "---"},
  };
  Run("function flags(o, k) {"
      "  var d = Object.getOwnPropertyDescriptor(o, k);"
      "  return (d.writable ? 'w' : '-') + (d.enumerable ? 'e' : '-') +"
      "         (d.configurable ? 'c' : '-');"
      "}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    HandleScope scope(isolate());
    Local<Object> o = Obj("var o = {}; o");
    auto attrs = static_cast<PropertyAttribute>(c.attributes);
    ASSERT_TRUE(o->DefineOwnProperty(context(), V8Str("k"), V8Str("v"), attrs)
                    .FromJust());
    EXPECT_EQ(Str(Run("flags(o, 'k') + o.k")), std::string(c.flags) + "v");
    EXPECT_EQ(o->GetPropertyAttributes(context(), V8Str("k")).FromJust(),
              attrs);
    EXPECT_EQ(
        o->GetRealNamedPropertyAttributes(context(), V8Str("k")).FromJust(),
        attrs);
  }
}

TEST_F(ObjectTest, PropertyAttributesLookUpTheChain) {
  Local<Object> o =
      Obj("var proto = {};"
          "Object.defineProperty(proto, 'inherited', {value: 1});"
          "Object.create(proto)");
  const PropertyAttribute all = static_cast<PropertyAttribute>(
      v8::ReadOnly | v8::DontEnum | v8::DontDelete);
  EXPECT_EQ(o->GetPropertyAttributes(context(), V8Str("inherited")).FromJust(),
            all);
  // Absent reads as None through GetPropertyAttributes, as Nothing through
  // the "real property" lookup.
  EXPECT_EQ(o->GetPropertyAttributes(context(), V8Str("missing")).FromJust(),
            v8::None);
  EXPECT_TRUE(o->GetRealNamedPropertyAttributes(context(), V8Str("missing"))
                  .IsNothing());
  EXPECT_EQ(o->GetRealNamedPropertyAttributesInPrototypeChain(
                 context(), V8Str("inherited"))
                .FromJust(),
            all);
}

TEST_F(ObjectTest, DefinePropertyWithDescriptors) {
  Run("var o = {};"
      "Object.defineProperty(o, 'fixed', {value: 1});"
      "Object.defineProperty(o, 'open', {value: 1, writable: true,"
      "                                  enumerable: true, configurable: "
      "true});"
      "function describe(k) {"
      "  var d = Object.getOwnPropertyDescriptor(o, k);"
      "  return ['value', 'writable', 'get', 'set', 'enumerable',"
      "          'configurable'].filter(f => f in d).map(f =>"
      "    f + '=' + (typeof d[f] == 'function' ? 'fn' : String(d[f])))"
      "    .join(' ');"
      "}");
  Local<Object> o = Obj("o");
  Local<Value> getter = Run("(function() { return 'got ' + this.open; })");
  Local<Value> setter = Run("(function(v) { this.open = v; })");
  // Descriptors are built in a closed scope and used after a collection,
  // so their values must be kept by the descriptor itself.
  auto check = [&](const char* key, bool expect_ok, const char* described,
                   const std::function<PropertyDescriptor*()>& make) {
    PropertyDescriptor* desc;
    {
      HandleScope scope(isolate());
      desc = make();
    }
    Collect();
    TryCatch try_catch(isolate());
    Maybe<bool> ok = o->DefineProperty(context(), V8Str(key), *desc);
    delete desc;
    EXPECT_FALSE(try_catch.HasCaught());
    EXPECT_EQ(ok.FromJust(), expect_ok);
    std::string js = std::string("describe('") + key + "')";
    EXPECT_EQ(Str(Run(js.c_str())), described);
  };
  {
    SCOPED_TRACE("data, read-only");
    check("data", true,
          "value=hello writable=false enumerable=true configurable=false", [&] {
            auto* d = new PropertyDescriptor(V8Str("hello"), false);
            d->set_enumerable(true);
            d->set_configurable(false);
            return d;
          });
  }
  {
    SCOPED_TRACE("accessor pair");
    check("acc", true, "get=fn set=fn enumerable=false configurable=true", [&] {
      auto* d = new PropertyDescriptor(getter, setter);
      d->set_configurable(true);
      return d;
    });
    EXPECT_EQ(Str(Run("o.acc = 'via setter'; o.acc")), "got via setter");
  }
  {
    SCOPED_TRACE("getter only");
    check("getonly", true,
          "get=fn set=undefined enumerable=false configurable=false", [&] {
            return new PropertyDescriptor(getter, v8::Undefined(isolate()));
          });
  }
  {
    SCOPED_TRACE("generic descriptor keeps the value");
    check("open", true,
          "value=via setter writable=true enumerable=false configurable=true",
          [&] {
            auto* d = new PropertyDescriptor();
            d->set_enumerable(false);
            return d;
          });
  }
  {
    SCOPED_TRACE("non-configurable cannot change");
    check("fixed", false,
          "value=1 writable=false enumerable=false configurable=false",
          [&] { return new PropertyDescriptor(V8Str("changed")); });
  }

  PropertyDescriptor described(V8Str("x"), true);
  EXPECT_TRUE(described.has_value());
  EXPECT_TRUE(described.has_writable());
  EXPECT_TRUE(described.writable());
  EXPECT_FALSE(described.has_get());
  EXPECT_FALSE(described.has_enumerable());
  EXPECT_EQ(Str(described.value()), "x");

  // A getter that is not a function is a TypeError, not a silent define.
  TryCatch try_catch(isolate());
  PropertyDescriptor bad(Obj("({})"), v8::Undefined(isolate()));
  EXPECT_TRUE(o->DefineProperty(context(), V8Str("bad"), bad).IsNothing());
  EXPECT_TRUE(try_catch.HasCaught());
  EXPECT_FALSE(o->Has(context(), V8Str("bad")).FromJust());
}

TEST_F(ObjectTest, GetOwnPropertyDescriptorIsTheScriptDescriptor) {
  Local<Object> o = Obj(
      "var o = {a: 1}; Object.defineProperty(o, 'g', {get() { return 2; }});"
      "var proto_only = Object.create(o); o");
  Local<Value> desc =
      o->GetOwnPropertyDescriptor(context(), V8Str("a")).ToLocalChecked();
  ASSERT_TRUE(desc->IsObject());
  EXPECT_EQ(Str(v8::JSON::Stringify(context(), desc).ToLocalChecked()),
            "{\"value\":1,\"writable\":true,\"enumerable\":true,"
            "\"configurable\":true}");
  Local<Object> accessor = o->GetOwnPropertyDescriptor(context(), V8Str("g"))
                               .ToLocalChecked()
                               .As<Object>();
  EXPECT_TRUE(
      accessor->Get(context(), V8Str("get")).ToLocalChecked()->IsFunction());
  Local<Object> child = Obj("proto_only");
  EXPECT_TRUE(child->GetOwnPropertyDescriptor(context(), V8Str("a"))
                  .ToLocalChecked()
                  ->IsUndefined());
}

// ---------------------------------------------------------------------------
// Key collection

TEST_F(ObjectTest, PropertyNamesHonourModesFiltersAndConversions) {
  Run("var sym = Symbol('own'), psym = Symbol('inherited');"
      "var proto = Object.create(null);"
      "proto.p = 1; proto.shadowed = 2; proto[psym] = 3;"
      "var o = Object.create(proto);"
      "o[2] = 'two'; o.a = 1; o[0] = 'zero'; o[sym] = 2;"
      "Object.defineProperty(o, 'hidden', {value: 1, writable: true,"
      "                                    configurable: true});"
      "Object.defineProperty(o, 'ro', {value: 1, enumerable: true,"
      "                                configurable: true});"
      "Object.defineProperty(o, 'fixed', {value: 1, enumerable: true,"
      "                                   writable: true});"
      "Object.defineProperty(o, 'shadowed', {value: 1, writable: true,"
      "                                      configurable: true});"
      "o[4294967294] = 'big';");
  Local<Object> o = Obj("o");
  const auto own = KeyCollectionMode::kOwnOnly;
  const auto chain = KeyCollectionMode::kIncludePrototypes;
  const auto with_indices = IndexFilter::kIncludeIndices;
  const auto numbers = KeyConversionMode::kKeepNumbers;
  const auto strings = KeyConversionMode::kConvertToString;
  auto filter = [](int f) { return static_cast<PropertyFilter>(f); };
  struct Case {
    const char* name;
    KeyCollectionMode mode;
    PropertyFilter filter;
    IndexFilter indices;
    KeyConversionMode conversion;
    const char* expected;
  };
  const Case cases[] = {
      {"own enumerable strings", own,
       filter(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS), with_indices, numbers,
       "n:0,n:2,n:4294967294,s:a,s:ro,s:fixed"},
      {"own everything as strings", own, v8::ALL_PROPERTIES, with_indices,
       strings,
       "s:0,s:2,s:4294967294,s:a,s:hidden,s:ro,s:fixed,s:shadowed,y:own"},
      {"no numbers", own, filter(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS),
       with_indices, KeyConversionMode::kNoNumbers,
       "s:0,s:2,s:4294967294,s:a,s:ro,s:fixed"},
      {"symbols only", own, v8::SKIP_STRINGS, with_indices, numbers, "y:own"},
      {"nothing", own, filter(v8::SKIP_STRINGS | v8::SKIP_SYMBOLS),
       with_indices, numbers, ""},
      {"writable", own, filter(v8::ONLY_WRITABLE | v8::SKIP_SYMBOLS),
       with_indices, numbers,
       "n:0,n:2,n:4294967294,s:a,s:hidden,s:fixed,s:shadowed"},
      {"configurable", own, filter(v8::ONLY_CONFIGURABLE | v8::SKIP_SYMBOLS),
       with_indices, numbers,
       "n:0,n:2,n:4294967294,s:a,s:hidden,s:ro,s:shadowed"},
      {"skip indices", own, filter(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS),
       IndexFilter::kSkipIndices, numbers, "s:a,s:ro,s:fixed"},
      // A non-enumerable own key hides the enumerable inherited one.
      {"chain enumerable", chain,
       filter(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS), with_indices, numbers,
       "n:0,n:2,n:4294967294,s:a,s:ro,s:fixed,s:p"},
      {"chain everything", chain, v8::ALL_PROPERTIES, IndexFilter::kSkipIndices,
       strings, "s:a,s:hidden,s:ro,s:fixed,s:shadowed,y:own,s:p,y:inherited"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleScope scope(isolate());
    EXPECT_EQ(Keys(o->GetPropertyNames(context(), c.mode, c.filter, c.indices,
                                       c.conversion)),
              c.expected);
  }
  EXPECT_EQ(Keys(o->GetOwnPropertyNames(context())),
            "n:0,n:2,n:4294967294,s:a,s:ro,s:fixed");
  EXPECT_EQ(Keys(o->GetPropertyNames(context())),
            "n:0,n:2,n:4294967294,s:a,s:ro,s:fixed,s:p");
}

TEST_F(ObjectTest, PropertyNamesOfProxiesAndArrays) {
  Local<Object> p = Obj(
      "new Proxy({}, {"
      "  ownKeys() { return ['b', 'a', '1']; },"
      "  getOwnPropertyDescriptor(t, k) {"
      "    return k == 'a' ? undefined"
      "                    : {value: k, enumerable: true, configurable: true};"
      "  }"
      "})");
  // The proxy's order is kept; keys it does not describe are dropped when
  // enumerability matters.
  EXPECT_EQ(Keys(p->GetOwnPropertyNames(context())), "s:b,n:1");
  EXPECT_EQ(Keys(p->GetOwnPropertyNames(context(), v8::ALL_PROPERTIES)),
            "s:b,s:a,n:1");
  Local<Object> array = Obj("['x', 'y']");
  EXPECT_EQ(Keys(array->GetOwnPropertyNames(context(), v8::ALL_PROPERTIES)),
            "n:0,n:1,s:length");
}

// Large typed arrays answer non-index key queries without walking their
// elements; the answer must still see every key a script added.
TEST_F(ObjectTest, NonIndexKeysOfLargeTypedArrays) {
  struct Case {
    const char* name;
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "new Uint8Array(1 << 16)", ""},
      {"small with a key", "var a = new Int16Array(4); a.k = 1; a", "s:k"},
      {"string key", "var a = new Uint8Array(1 << 16); a.k = 1; a", "s:k"},
      {"hidden key",
       "var a = new Float64Array(1 << 16);"
       "Object.defineProperty(a, 'h', {value: 1}); a",
       "s:h"},
      {"symbol key", "var a = new Uint32Array(1 << 16); a[Symbol('s')] = 1; a",
       "y:s"},
      {"added then deleted",
       "var a = new Uint8Array(1 << 16); a.k = 1; delete a.k; a", ""},
      {"subclass", "new (class extends Uint16Array {})(1 << 16)", ""},
      {"subclass with a key",
       "var a = new (class extends Uint16Array {})(1 << 16); a.k = 1; a",
       "s:k"},
      {"other prototype",
       "Object.setPrototypeOf(new Int8Array(1 << 16), Array.prototype)", ""},
      {"over a shared buffer",
       "var a = new BigInt64Array(new SharedArrayBuffer(1 << 19)); a.k = 1; a",
       "s:k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleScope scope(isolate());
    Local<Object> view = Obj(c.source);
    EXPECT_EQ(Keys(view->GetPropertyNames(context(), KeyCollectionMode::kOwnOnly,
                                          v8::ALL_PROPERTIES,
                                          IndexFilter::kSkipIndices,
                                          KeyConversionMode::kKeepNumbers)),
              c.expected);
  }
}

// ---------------------------------------------------------------------------
// Private properties

TEST_F(ObjectTest, PrivatesStoreValuesApartFromProperties) {
  Local<Private> priv = Private::New(isolate(), V8Str("secret"));
  Local<Object> o = Obj("var o = {visible: 1}; o");
  EXPECT_FALSE(o->HasPrivate(context(), priv).FromJust());
  EXPECT_TRUE(o->GetPrivate(context(), priv).ToLocalChecked()->IsUndefined());

  ASSERT_TRUE(o->SetPrivate(context(), priv, V8Str("hidden")).FromJust());
  for (int i = 0; i < 3; ++i) Obj("({garbage: [1, 2, 3]})");
  Collect();
  EXPECT_TRUE(o->HasPrivate(context(), priv).FromJust());
  EXPECT_EQ(Str(o->GetPrivate(context(), priv).ToLocalChecked()), "hidden");

  // undefined is a value like any other; only Delete makes it absent.
  ASSERT_TRUE(
      o->SetPrivate(context(), priv, v8::Undefined(isolate())).FromJust());
  EXPECT_TRUE(o->HasPrivate(context(), priv).FromJust());
  EXPECT_TRUE(o->GetPrivate(context(), priv).ToLocalChecked()->IsUndefined());
  ASSERT_TRUE(o->DeletePrivate(context(), priv).FromJust());
  EXPECT_FALSE(o->HasPrivate(context(), priv).FromJust());
  EXPECT_TRUE(o->DeletePrivate(context(), priv).FromJust());

  // Privates with the same name are still distinct keys.
  Local<Private> other = Private::New(isolate(), V8Str("secret"));
  ASSERT_TRUE(o->SetPrivate(context(), priv, V8Str("one")).FromJust());
  EXPECT_FALSE(o->HasPrivate(context(), other).FromJust());
  EXPECT_EQ(Str(priv->Name()), "secret");
  EXPECT_TRUE(Private::New(isolate())->Name()->IsUndefined());
}

TEST_F(ObjectTest, PrivatesAreInvisibleToScriptsAndReflection) {
  Run("var log = [];"
      "var logger = new Proxy({}, { get(_, trap) { log.push(trap); } });"
      "var target = {a: 1};"
      "var proxy = new Proxy(target, logger);"
      "var frozen = Object.freeze({b: 2});"
      "var sealed = Object.preventExtensions({c: 3});");
  Local<Private> priv = Private::New(isolate(), V8Str("p"));
  for (const char* name : {"target", "proxy", "frozen", "sealed"}) {
    SCOPED_TRACE(name);
    Local<Object> o = Obj(name);
    ASSERT_TRUE(o->SetPrivate(context(), priv, V8Str(name)).FromJust());
    EXPECT_EQ(Str(o->GetPrivate(context(), priv).ToLocalChecked()), name);
    EXPECT_TRUE(o->HasPrivate(context(), priv).FromJust());
  }
  // No proxy trap ran for any private operation.
  EXPECT_EQ(Str(Run("log.join()")), "");
  const char* probes[] = {
      "Reflect.ownKeys(target).join()",
      "Object.getOwnPropertySymbols(target).length",
      "Object.getOwnPropertyNames(frozen).join()",
      "JSON.stringify(target) + JSON.stringify(frozen)",
      "Object.keys({...target}).join()",
      "Object.keys(Object.assign({}, sealed)).join()",
      "var seen = []; for (var k in target) seen.push(k); seen.join()",
      "Object.isFrozen(frozen) + ',' + Object.isExtensible(sealed)",
  };
  const char* expected[] = {"a", "0", "b", "{\"a\":1}{\"b\":2}",
                            "a", "c", "a", "true,false"};
  for (size_t i = 0; i < sizeof(probes) / sizeof(probes[0]); ++i) {
    SCOPED_TRACE(probes[i]);
    EXPECT_EQ(Str(Run(probes[i])), expected[i]);
  }
  // The scripts' reflection above never touched the proxy either.
  EXPECT_EQ(Str(Run("log.join()")), "");
}

TEST_F(ObjectTest, ScriptsReachPrivatesThroughTheirSymbol) {
  // A private placed as a template value reaches scripts as a key; both
  // sides then see one store, and reflection still leaves it out.
  Local<Private> priv = Private::New(isolate(), V8Str("mark"));
  Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate());
  tmpl->Set(V8Str("key"), priv);
  Local<Object> holder = tmpl->NewInstance(context()).ToLocalChecked();
  context()->Global()->Set(context(), V8Str("holder"), holder).Check();
  Run("var key = holder.key; var plain = {a: 1}; plain[key] = 'from script';");
  EXPECT_EQ(Str(Run("typeof key")), "symbol");
  EXPECT_EQ(Str(Obj("plain")->GetPrivate(context(), priv).ToLocalChecked()),
            "from script");

  Local<Object> native = Object::New(isolate());
  ASSERT_TRUE(native->SetPrivate(context(), priv, V8Str("from native")).FromJust());
  context()->Global()->Set(context(), V8Str("native"), native).Check();
  EXPECT_EQ(Str(Run("native[key]")), "from native");
  const char* hidden[] = {
      "Reflect.ownKeys(native).length",
      "Object.getOwnPropertySymbols(native).length",
      "Object.getOwnPropertySymbols(plain).length",
      "Object.getOwnPropertyDescriptors(native)[key] === undefined",
      "Object.keys({...native}).length + Object.getOwnPropertySymbols({...native}).length",
  };
  const char* expected[] = {"0", "0", "0", "true", "0"};
  for (size_t i = 0; i < sizeof(hidden) / sizeof(hidden[0]); ++i) {
    SCOPED_TRACE(hidden[i]);
    EXPECT_EQ(Str(Run(hidden[i])), expected[i]);
  }
  Local<v8::Array> keys =
      native->GetPropertyNames(context(), v8::KeyCollectionMode::kOwnOnly,
                               v8::ALL_PROPERTIES, v8::IndexFilter::kIncludeIndices)
          .ToLocalChecked();
  EXPECT_EQ(keys->Length(), 0u);

  // Freezing after the store: later stores still land and win.
  Run("Object.freeze(native)");
  Collect();
  ASSERT_TRUE(native->SetPrivate(context(), priv, V8Str("after freeze")).FromJust());
  EXPECT_EQ(Str(native->GetPrivate(context(), priv).ToLocalChecked()), "after freeze");
  ASSERT_TRUE(native->DeletePrivate(context(), priv).FromJust());
  EXPECT_TRUE(Run("Object.isFrozen(native)")->IsTrue());
}

TEST_F(ObjectTest, PreviewEntriesOfIteratorsAndWeakCollections) {
  Run("var k1 = {k: 1}, k2 = {k: 2};"
      "var m = new Map([['a', 1], ['b', 2]]);"
      "var s = new Set(['x', 'y']);"
      "var wm = new WeakMap([[k1, 'one']]);"
      "var ws = new WeakSet([k2]);"
      "var spent = m.keys(); spent.next(); spent.next(); spent.next();");
  struct Case {
    const char* expr;
    bool key_value;
    const char* entries;  // preview, joined
  } cases[] = {
      {"m.entries()", true, "a,1,b,2"},
      {"m.keys()", false, "a,b"},
      {"m.values()", false, "1,2"},
      {"s.values()", false, "x,y"},
      {"s.entries()", true, "x,x,y,y"},
      {"spent", false, ""},
      {"wm", true, "[object Object],one"},
      {"ws", false, "[object Object]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    Local<Object> o = Run(c.expr).As<Object>();
    bool key_value = !c.key_value;
    Local<v8::Array> preview = o->PreviewEntries(&key_value).ToLocalChecked();
    EXPECT_EQ(key_value, c.key_value);
    context()->Global()->Set(context(), V8Str("preview"), preview).Check();
    EXPECT_EQ(Str(Run("preview.join()")), c.entries);
  }
  // Previewing consumed nothing.
  EXPECT_EQ(Str(Run("var it = m.keys(); it.next().value")), "a");
  Run("it");
  bool kv;
  Local<Object> it = Run("it").As<Object>();
  it->PreviewEntries(&kv).ToLocalChecked();
  EXPECT_EQ(Str(Run("it.next().value")), "b");
}

TEST_F(ObjectTest, ForApiHandsOutOnePrivatePerName) {
  Local<Object> o = Obj("({})");
  {
    HandleScope scope(isolate());
    Local<Private> a = Private::ForApi(isolate(), V8Str("shared"));
    ASSERT_TRUE(o->SetPrivate(context(), a, V8Str("value")).FromJust());
  }
  Collect();
  Local<Private> again = Private::ForApi(isolate(), V8Str("shared"));
  EXPECT_EQ(Str(o->GetPrivate(context(), again).ToLocalChecked()), "value");
  Local<Private> different = Private::ForApi(isolate(), V8Str("other"));
  EXPECT_FALSE(o->HasPrivate(context(), different).FromJust());
  EXPECT_TRUE(again == Private::ForApi(isolate(), V8Str("shared")));
  EXPECT_FALSE(again == Private::New(isolate(), V8Str("shared")));
}

// ---------------------------------------------------------------------------
// Identity, prototypes, names

TEST_F(ObjectTest, IdentityHashesSurviveMovingCollections) {
  std::vector<v8::Global<Object>> objects;
  std::vector<int> hashes;
  for (int i = 0; i < 300; ++i) {
    HandleScope scope(isolate());
    Local<Object> o = Object::New(isolate());
    int hash = o->GetIdentityHash();
    EXPECT_NE(hash, 0);
    hashes.push_back(hash);
    objects.emplace_back(isolate(), o);
  }
  Collect();
  Collect();
  std::set<int> distinct;
  for (size_t i = 0; i < objects.size(); ++i) {
    HandleScope scope(isolate());
    EXPECT_EQ(objects[i].Get(isolate())->GetIdentityHash(), hashes[i]);
    distinct.insert(hashes[i]);
  }
  EXPECT_GT(distinct.size(), 290u);
  Local<Object> from_script = Obj("var kept = {}; kept");
  int hash = from_script->GetIdentityHash();
  Collect();
  EXPECT_EQ(Obj("kept")->GetIdentityHash(), hash);
}

TEST_F(ObjectTest, PrototypesGetAndSet) {
  Run("var log = [];"
      "var logger = new Proxy({}, { get(_, trap) { log.push(trap); } });"
      "var proxy = new Proxy({}, logger);"
      "var a = {}, b = Object.create(a);"
      "var locked = Object.preventExtensions({});");
  Local<Object> a = Obj("a");
  Local<Object> b = Obj("b");
  EXPECT_TRUE(b->GetPrototype() == a);
  EXPECT_TRUE(Obj("Object.create(null)")->GetPrototype()->IsNull());
  // A proxy's prototype is read without its trap.
  EXPECT_TRUE(Obj("proxy")->GetPrototype()->IsNull());
  EXPECT_EQ(Str(Run("log.join()")), "");

  Local<Object> fresh = Object::New(isolate());
  ASSERT_TRUE(fresh->SetPrototype(context(), b).FromJust());
  EXPECT_TRUE(fresh->GetPrototype() == b);
  ASSERT_TRUE(fresh->SetPrototype(context(), v8::Null(isolate())).FromJust());
  EXPECT_TRUE(fresh->GetPrototype()->IsNull());

  // Refusals answer Nothing without an exception reaching the embedder.
  TryCatch try_catch(isolate());
  EXPECT_TRUE(a->SetPrototype(context(), b).IsNothing());
  EXPECT_TRUE(Obj("locked")->SetPrototype(context(), a).IsNothing());
  EXPECT_FALSE(try_catch.HasCaught());
}

TEST_F(ObjectTest, ConstructorNames) {
  struct Case {
    const char* source;
    const char* name;
  };
  const Case cases[] = {
      {"({})", "Object"},
      {"Object.create(null)", "Object"},
      {"[]", "Array"},
      {"(function() {})", "Function"},
      {"new (function Foo() {})", "Foo"},
      {"new (class Bar {})", "Bar"},
      {"new (class Baz extends Array {})", "Baz"},
      {"new Date(0)", "Date"},
      {"new Map()", "Map"},
      {"({[Symbol.toStringTag]: 'Tagged'})", "Tagged"},
      {"function A() {} function B() {}"
       "B.prototype = new A(); B.prototype.constructor = B; B.prototype",
       "A"},
      {"new Proxy(new (class Hidden {}), {})", "Object"},
      // Getters are never run to find the name.
      {"Object.create({ get constructor() { throw 1; } })", "Object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    HandleScope scope(isolate());
    EXPECT_EQ(Str(Obj(c.source)->GetConstructorName()), c.name);
  }
}

TEST_F(ObjectTest, ObjectProtoToStringUsesTheBuiltinAlgorithm) {
  Run("Object.prototype.toString = function() { return 'patched'; };");
  struct Case {
    const char* source;
    const char* result;
  };
  const Case cases[] = {
      {"({})", "[object Object]"},
      {"[]", "[object Array]"},
      {"new Proxy([], {})", "[object Array]"},
      {"new Proxy(new Proxy([], {}), {})", "[object Array]"},
      {"(function() {})", "[object Function]"},
      {"new Date(0)", "[object Date]"},
      {"/x/", "[object RegExp]"},
      {"(function() { return arguments; })()", "[object Arguments]"},
      {"new TypeError('x')", "[object Error]"},
      {"new Number(1)", "[object Number]"},
      {"new Map()", "[object Map]"},
      {"({[Symbol.toStringTag]: 'Custom'})", "[object Custom]"},
      {"({[Symbol.toStringTag]: 42})", "[object Object]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    HandleScope scope(isolate());
    EXPECT_EQ(
        Str(Obj(c.source)->ObjectProtoToString(context()).ToLocalChecked()),
        c.result);
  }
  TryCatch try_catch(isolate());
  Local<Object> revoked =
      Obj("var r = Proxy.revocable([], {}); r.revoke(); r.proxy");
  EXPECT_TRUE(revoked->ObjectProtoToString(context()).IsEmpty());
  EXPECT_EQ(Caught(try_catch).rfind("TypeError", 0), 0u);
  try_catch.Reset();
  Local<Object> throwing =
      Obj("({ get [Symbol.toStringTag]() { throw new Error('tag'); } })");
  EXPECT_TRUE(throwing->ObjectProtoToString(context()).IsEmpty());
  EXPECT_EQ(Caught(try_catch), "Error: tag");
}

TEST_F(ObjectTest, IntegrityLevels) {
  Local<Object> frozen = Obj("var f = {a: 1, [Symbol()]: 2}; f");
  ASSERT_TRUE(frozen->SetIntegrityLevel(context(), v8::IntegrityLevel::kFrozen)
                  .FromJust());
  EXPECT_EQ(Str(Run("Object.isFrozen(f)")), "true");
  Local<Object> sealed = Obj("var s = {a: 1, [Symbol()]: 2}; s[0] = 0; s");
  ASSERT_TRUE(sealed->SetIntegrityLevel(context(), v8::IntegrityLevel::kSealed)
                  .FromJust());
  EXPECT_EQ(Str(Run("Object.isSealed(s) + ',' + Object.isFrozen(s) + ',' +"
                    "(s.a = 5, s.a)")),
            "true,false,5");
}

// ---------------------------------------------------------------------------
// Real (interceptor-free) lookups

TEST_F(ObjectTest, RealNamedPropertiesSkipNothingButInterceptors) {
  Run("var proto = { inherited: 'i', get computed() { return this.own + '!'; } "
      "};"
      "var o = Object.create(proto); o.own = 'o';"
      "var proxy = new Proxy({own: 1}, {});");
  Local<Object> o = Obj("o");
  EXPECT_TRUE(o->HasRealNamedProperty(context(), V8Str("own")).FromJust());
  EXPECT_FALSE(
      o->HasRealNamedProperty(context(), V8Str("inherited")).FromJust());
  EXPECT_FALSE(
      Obj("proxy")->HasRealNamedProperty(context(), V8Str("own")).FromJust());

  EXPECT_EQ(Str(o->GetRealNamedProperty(context(), V8Str("inherited"))
                    .ToLocalChecked()),
            "i");
  EXPECT_EQ(Str(o->GetRealNamedProperty(context(), V8Str("computed"))
                    .ToLocalChecked()),
            "o!");
  TryCatch try_catch(isolate());
  EXPECT_TRUE(o->GetRealNamedProperty(context(), V8Str("missing")).IsEmpty());
  EXPECT_TRUE(o->GetRealNamedPropertyInPrototypeChain(context(), V8Str("own"))
                  .IsEmpty());
  EXPECT_FALSE(try_catch.HasCaught());
  EXPECT_EQ(
      Str(o->GetRealNamedPropertyInPrototypeChain(context(), V8Str("inherited"))
              .ToLocalChecked()),
      "i");
}

void InterceptEverything(Local<Name>,
                         const v8::PropertyCallbackInfo<Value>& info) {
  info.GetReturnValue().Set(
      String::NewFromUtf8Literal(info.GetIsolate(), "intercepted"));
}

TEST_F(ObjectTest, RealLookupsBypassInterceptors) {
  Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate());
  tmpl->SetHandler(v8::NamedPropertyHandlerConfiguration(InterceptEverything));
  Local<Object> o = tmpl->NewInstance(context()).ToLocalChecked();
  ASSERT_TRUE(o->CreateDataProperty(context(), V8Str("real"), V8Str("value"))
                  .FromJust());
  EXPECT_EQ(Str(o->Get(context(), V8Str("real")).ToLocalChecked()),
            "intercepted");
  EXPECT_TRUE(o->HasRealNamedProperty(context(), V8Str("real")).FromJust());
  EXPECT_FALSE(o->HasRealNamedProperty(context(), V8Str("virtual")).FromJust());
  EXPECT_EQ(
      Str(o->GetRealNamedProperty(context(), V8Str("real")).ToLocalChecked()),
      "value");
  EXPECT_TRUE(o->GetRealNamedProperty(context(), V8Str("virtual")).IsEmpty());
  EXPECT_EQ(
      o->GetRealNamedPropertyAttributes(context(), V8Str("real")).FromJust(),
      v8::None);
}

// ---------------------------------------------------------------------------
// Calls, creation, cloning, contexts

TEST_F(ObjectTest, CallAsFunctionAndConstructor) {
  Local<Object> add = Obj("(function(a, b) { return this.base + a + b; })");
  Local<Value> args[] = {Integer::New(isolate(), 2),
                         Integer::New(isolate(), 3)};
  Local<Object> recv = Obj("({base: 1})");
  EXPECT_TRUE(add->IsCallable());
  EXPECT_EQ(Str(add->CallAsFunction(context(), recv, 2, args).ToLocalChecked()),
            "6");

  Local<Object> point = Obj("(function Point(x) { this.x = x; })");
  EXPECT_TRUE(point->IsConstructor());
  Local<Value> made =
      point->CallAsConstructor(context(), 1, args).ToLocalChecked();
  EXPECT_EQ(Str(made.As<Object>()->GetConstructorName()), "Point");

  struct Failure {
    const char* source;
    bool construct;
    const char* error;  // prefix of the exception's string
  };
  const Failure failures[] = {
      {"({})", false, "TypeError"},
      {"({})", true, "TypeError"},
      {"(() => 1)", true, "TypeError"},
      {"(function() { throw new RangeError('inside'); })", false,
       "RangeError: inside"},
      {"(function() { throw new RangeError('inside'); })", true,
       "RangeError: inside"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.source);
    HandleScope scope(isolate());
    TryCatch try_catch(isolate());
    Local<Object> target = Obj(f.source);
    MaybeLocal<Value> result =
        f.construct ? target->CallAsConstructor(context(), 0, nullptr)
                    : target->CallAsFunction(context(), recv, 0, nullptr);
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_EQ(Caught(try_catch).rfind(f.error, 0), 0u) << Caught(try_catch);
  }
  EXPECT_FALSE(recv->IsCallable());
  EXPECT_FALSE(Obj("(() => 1)")->IsConstructor());
}

TEST_F(ObjectTest, NewWithPrototypeAndProperties) {
  Local<Name> names[] = {V8Str("a"), V8Str("b"), V8Str("3")};
  Local<Value> values[] = {Integer::New(isolate(), 1), V8Str("two"),
                           v8::True(isolate())};
  Local<Object> bare =
      Object::New(isolate(), v8::Null(isolate()), names, values, 3);
  Local<Object> proto = Obj("var proto = {inherited: true}; proto");
  Local<Object> child = Object::New(isolate(), proto, names, values, 2);
  Local<Object> global = context()->Global();
  ASSERT_TRUE(global->Set(context(), V8Str("bare"), bare).FromJust());
  ASSERT_TRUE(global->Set(context(), V8Str("child"), child).FromJust());
  EXPECT_EQ(Str(Run("Object.getPrototypeOf(bare) === null && "
                    "JSON.stringify(Object.entries(bare))")),
            "[[\"3\",true],[\"a\",1],[\"b\",\"two\"]]");
  EXPECT_EQ(Str(Run("Object.getPrototypeOf(child) === proto && "
                    "Object.keys(child).join() + child.inherited")),
            "a,btrue");
}

TEST_F(ObjectTest, CloneIsShallowAndKeepsAttributes) {
  Run("var sym = Symbol('s');"
      "var src = {a: 1, nested: {}, [sym]: 'y'};"
      "Object.defineProperty(src, 'hidden', {value: 2});"
      "Object.defineProperty(src, 'acc', {get() { return 'got'; },"
      "                                   enumerable: true});");
  Local<Object> copy = Obj("src")->Clone();
  Collect();
  ASSERT_TRUE(
      context()->Global()->Set(context(), V8Str("copy"), copy).FromJust());
  EXPECT_EQ(Str(Run("[copy !== src, copy.nested === src.nested, copy[sym],"
                    " copy.hidden, copy.acc,"
                    " Object.getOwnPropertyDescriptor(copy, 'hidden').writable,"
                    " Object.keys(copy).join('|')].join()")),
            "true,true,y,2,got,false,a|nested|acc");
  EXPECT_EQ(Str(Run("copy.a = 9; src.a")), "1");

  Local<Object> array_copy =
      Obj("var arr = Object.freeze([1, 2]); arr")->Clone();
  ASSERT_TRUE(context()
                  ->Global()
                  ->Set(context(), V8Str("arr_copy"), array_copy)
                  .FromJust());
  EXPECT_EQ(Str(Run("Array.isArray(arr_copy) + ',' + arr_copy.length + ',' +"
                    "Object.isFrozen(arr_copy) + ',' + (arr_copy !== arr)")),
            "true,2,true,true");
}

TEST_F(ObjectTest, CreationContextIsTheRealmThatMadeTheObject) {
  Local<Context> other = Context::New(isolate());
  Local<Object> made_there;
  Local<Object> function_there;
  {
    Context::Scope scope(other);
    made_there = Object::New(isolate());
    function_there = v8::Script::Compile(other, V8Str("(function() {})"))
                         .ToLocalChecked()
                         ->Run(other)
                         .ToLocalChecked()
                         .As<Object>();
  }
  Collect();
  EXPECT_TRUE(made_there->GetCreationContext().ToLocalChecked() == other);
  EXPECT_TRUE(made_there->GetCreationContextChecked() == other);
  EXPECT_TRUE(function_there->GetCreationContextChecked() == other);
  EXPECT_TRUE(Obj("({})")->GetCreationContextChecked() == context());
  EXPECT_EQ(made_there->GetIsolate(), isolate());
}

}  // namespace
