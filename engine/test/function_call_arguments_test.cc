// Function::Call and NewInstance pass their arguments through handle slots
// of a scope that closes with the call: they must stay rooted while script
// runs, and only the result may remain in the caller's scope.
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using v8::Local;
using v8::Value;

class FunctionCallArgumentsTest : public engine_test::EngineTest {};

void CollectCallback(const v8::FunctionCallbackInfo<Value>& info) {
  info.GetIsolate()->RequestGarbageCollectionForTesting(
      v8::Isolate::kFullGarbageCollection);
}

TEST_F(FunctionCallArgumentsTest, ArgumentsAndResultAcrossCounts) {
  context()
      ->Global()
      ->Set(context(), V8Str("collect"),
            v8::Function::New(context(), CollectCallback).ToLocalChecked())
      .Check();
  // Objects made here live in the nursery; the collection inside the call
  // moves them, so unrooted copies would read as garbage.
  Local<v8::Function> join =
      Run("(function() { collect();"
          "  return [].map.call(arguments, a => a === undefined ? '-' :"
          "                     a.v).join('') })")
          .As<v8::Function>();
  Local<v8::Function> make =
      Run("(class { constructor(...a) { collect(); this.n = a.length;"
          "  this.last = a.length ? a[a.length - 1].v : '' } })")
          .As<v8::Function>();
  for (int argc : {0, 1, 3, 9, 1021, 1022, 1023, 2500}) {
    std::vector<Local<Value>> args;
    std::string expected;
    for (int i = 0; i < argc; ++i) {
      if (i == 1) {
        args.push_back(Local<Value>());  // an empty handle reads as undefined
        expected += '-';
        continue;
      }
      Local<v8::Object> arg = v8::Object::New(isolate());
      std::string digit(1, static_cast<char>('0' + i % 10));
      arg->Set(context(), V8Str("v"), V8Str(digit.c_str())).Check();
      args.push_back(arg);
      expected += digit;
    }
    Local<v8::Context> ctx = context();  // context() makes a handle itself
    int before = v8::HandleScope::NumberOfHandles(isolate());
    Local<Value> result =
        join->Call(ctx, v8::Undefined(isolate()), argc, args.data())
            .ToLocalChecked();
    EXPECT_EQ(v8::HandleScope::NumberOfHandles(isolate()), before + 1)
        << argc;
    EXPECT_EQ(Str(result), expected) << argc;

    if (argc == 1) continue;  // args[1] is the empty handle
    Local<v8::Object> made =
        make->NewInstance(context(), argc, args.data()).ToLocalChecked();
    EXPECT_EQ(Str(made->Get(context(), V8Str("n")).ToLocalChecked()),
              std::to_string(argc));
    EXPECT_EQ(Str(made->Get(context(), V8Str("last")).ToLocalChecked()),
              argc ? expected.substr(expected.size() - 1) : "");
  }
}

TEST_F(FunctionCallArgumentsTest, HandlesMadeByTheCalleeStayInTheCall) {
  // A native callee's own handles close with its frame; the caller's scope
  // keeps only the result, whatever nesting happened inside.
  Local<v8::Function> nested =
      Run("(function(f, n) { return n ? f(f, n - 1) + 1 : 0 })")
          .As<v8::Function>();
  Local<Value> args[] = {nested, v8::Integer::New(isolate(), 50)};
  Local<v8::Context> ctx = context();  // context() makes a handle itself
  int before = v8::HandleScope::NumberOfHandles(isolate());
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(nested->Call(ctx, v8::Undefined(isolate()), 2, args)
                  .ToLocalChecked()
                  ->Int32Value(ctx)
                  .FromJust(),
              50);
  }
  EXPECT_EQ(v8::HandleScope::NumberOfHandles(isolate()), before + 100);
}

}  // namespace
