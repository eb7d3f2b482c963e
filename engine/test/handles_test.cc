// Handle scopes, global and weak handles, contexts and TryCatch routing.
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;
using v8::Global;
using v8::HandleScope;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

class HandlesTest : public EngineTest {};

TEST_F(HandlesTest, ScopesReleaseTheirHandles) {
  int before = HandleScope::NumberOfHandles(isolate());
  {
    HandleScope scope(isolate());
    for (int i = 0; i < 5000; ++i) v8::Integer::New(isolate(), i);
    EXPECT_EQ(HandleScope::NumberOfHandles(isolate()), before + 5000);
  }
  EXPECT_EQ(HandleScope::NumberOfHandles(isolate()), before);
}

TEST_F(HandlesTest, LocalsSurviveCollectionsAcrossManyBlocks) {
  HandleScope scope(isolate());
  std::vector<Local<Object>> objects;
  for (int i = 0; i < 3000; ++i) {
    Local<Object> o = Object::New(isolate());
    ASSERT_TRUE(o->Set(context(), V8Str("i"), v8::Integer::New(isolate(), i))
                    .FromJust());
    objects.push_back(o);
  }
  Collect();
  for (int i = 0; i < 3000; i += 97) {
    Local<Value> v = objects[i]->Get(context(), V8Str("i")).ToLocalChecked();
    EXPECT_EQ(v->Int32Value(context()).FromJust(), i);
  }
}

TEST_F(HandlesTest, EscapeKeepsOneValuePastTheScope) {
  Local<String> escaped;
  {
    v8::EscapableHandleScope scope(isolate());
    Local<String> s = V8Str("kept");
    for (int i = 0; i < 2000; ++i) Object::New(isolate());
    escaped = scope.Escape(s);
  }
  Collect();
  EXPECT_EQ(Str(escaped), "kept");
}

TEST_F(HandlesTest, GlobalsOutliveScopesAndMoves) {
  Global<Object> global;
  {
    HandleScope scope(isolate());
    Local<Object> o = Object::New(isolate());
    ASSERT_TRUE(o->Set(context(), V8Str("x"), V8Str("y")).FromJust());
    global.Reset(isolate(), o);
  }
  Collect();
  Global<Object> moved = std::move(global);
  EXPECT_TRUE(global.IsEmpty());
  Local<Object> o = moved.Get(isolate());
  EXPECT_EQ(Str(o->Get(context(), V8Str("x")).ToLocalChecked()), "y");
  EXPECT_TRUE(moved == o);
  moved.Reset();
  EXPECT_TRUE(moved.IsEmpty());
}

// Minor collections update only the handles and template edges that may
// point into the nursery; each kind of holder made around them must still
// find its object, moved or not, through later minor and full collections.
TEST_F(HandlesTest, YoungValuesSurviveMinorCollections) {
  auto minor = [&] {
    isolate()->RequestGarbageCollectionForTesting(
        v8::Isolate::kMinorGarbageCollection);
  };
  auto young = [&](const char* tag) {
    Local<Object> o = Object::New(isolate());
    EXPECT_TRUE(o->Set(context(), V8Str("tag"), V8Str(tag)).FromJust());
    return o;
  };
  auto tag_of = [&](Local<Value> v) {
    return Str(v.As<Object>()->Get(context(), V8Str("tag")).ToLocalChecked());
  };
  HandleScope scope(isolate());
  Global<Object> before(isolate(), young("before"));
  Global<Object> reused(isolate(), young("first"));
  Global<Object> weak(isolate(), young("weak"));
  weak.SetWeak();
  Local<Object> weak_target = weak.Get(isolate());
  v8::Eternal<Object> eternal(isolate(), young("eternal"));
  Local<v8::FunctionTemplate> tmpl = v8::FunctionTemplate::New(
      isolate(),
      [](const v8::FunctionCallbackInfo<Value>& info) {
        info.GetReturnValue().Set(info.Data());
      },
      young("template data"));
  minor();
  reused.Reset();
  reused.Reset(isolate(), young("second"));
  Global<Object> after(isolate(), young("after"));
  Local<v8::Function> fn = tmpl->GetFunction(context()).ToLocalChecked();
  for (int round = 0; round < 3; ++round) {
    minor();
    for (int i = 0; i < 2000; ++i) Object::New(isolate());
  }
  Collect();
  minor();
  const std::vector<std::pair<Local<Value>, const char*>> cases = {
      {before.Get(isolate()), "before"},
      {reused.Get(isolate()), "second"},
      {after.Get(isolate()), "after"},
      {weak.Get(isolate()), "weak"},
      {eternal.Get(isolate()), "eternal"},
      {fn->Call(context(), v8::Undefined(isolate()), 0, nullptr)
           .ToLocalChecked(),
       "template data"},
  };
  for (const auto& [value, tag] : cases) {
    ASSERT_TRUE(value->IsObject()) << tag;
    EXPECT_EQ(tag_of(value), tag);
  }
  EXPECT_TRUE(weak == weak_target);
}

TEST_F(HandlesTest, EternalsLastForTheIsolate) {
  v8::Eternal<String> eternal;
  {
    HandleScope scope(isolate());
    eternal.Set(isolate(), V8Str("forever"));
  }
  Collect();
  EXPECT_EQ(Str(eternal.Get(isolate())), "forever");
}

struct WeakProbe {
  Global<Object> handle;
  int first_pass = 0;
  int second_pass = 0;
  void* field0 = nullptr;
};

TEST_F(HandlesTest, WeakCallbacksRunOnceWhenTheObjectDies) {
  WeakProbe probe;
  {
    HandleScope scope(isolate());
    probe.handle.Reset(isolate(), Object::New(isolate()));
  }
  probe.handle.SetWeak(
      &probe,
      [](const v8::WeakCallbackInfo<WeakProbe>& info) {
        WeakProbe* p = info.GetParameter();
        p->first_pass++;
        p->handle.Reset();
        info.SetSecondPassCallback(
            [](const v8::WeakCallbackInfo<WeakProbe>& info2) {
              info2.GetParameter()->second_pass++;
            });
      },
      v8::WeakCallbackType::kParameter);
  EXPECT_TRUE(probe.handle.IsWeak());
  Collect();
  Collect();
  EXPECT_EQ(probe.first_pass, 1);
  EXPECT_EQ(probe.second_pass, 1);
  EXPECT_TRUE(probe.handle.IsEmpty());
}

TEST_F(HandlesTest, WeakTargetsStayWhileReachable) {
  HandleScope scope(isolate());
  WeakProbe probe;
  Local<Object> held = Object::New(isolate());
  probe.handle.Reset(isolate(), held);
  probe.handle.SetWeak(
      &probe,
      [](const v8::WeakCallbackInfo<WeakProbe>& info) {
        info.GetParameter()->first_pass++;
        info.GetParameter()->handle.Reset();
      },
      v8::WeakCallbackType::kParameter);
  for (int i = 0; i < 3; ++i) Collect();
  EXPECT_EQ(probe.first_pass, 0);
  EXPECT_TRUE(probe.handle.Get(isolate()) == held);
  probe.handle.ClearWeak();
  EXPECT_FALSE(probe.handle.IsWeak());
}

TEST_F(HandlesTest, PhantomHandlesBecomeEmpty) {
  Global<Object> phantom;
  {
    HandleScope scope(isolate());
    phantom.Reset(isolate(), Object::New(isolate()));
  }
  phantom.SetWeak();
  Global<Object> moved = std::move(phantom);
  Collect();
  EXPECT_TRUE(moved.IsEmpty());
}

// A scope opened under a seal starts a fresh block, so the block below is
// left part used: what closed scopes left in its unused part is no root.
// Were it traced, a collection would keep dead objects or follow pointers
// to cells already freed.
TEST_F(HandlesTest, ClosedScopesUnderASealAreNoRoots) {
  for (bool minor_first : {false, true}) {
    SCOPED_TRACE(minor_first ? "after a minor collection" : "full only");
    Global<Object> dead;
    {
      HandleScope scope(isolate());
      for (int i = 0; i < 100; ++i) Object::New(isolate());
      dead.Reset(isolate(), Object::New(isolate()));
    }
    dead.SetWeak();
    if (minor_first) {
      // The stale slots now point at nursery cells that were reused.
      isolate()->RequestGarbageCollectionForTesting(
          v8::Isolate::kMinorGarbageCollection);
    }
    {
      v8::SealHandleScope seal(isolate());
      HandleScope scope(isolate());
      Local<Object> live = Object::New(isolate());
      for (int i = 0; i < 3; ++i) Collect();
      EXPECT_TRUE(live->IsObject());
    }
    EXPECT_TRUE(dead.IsEmpty());
  }
}

TEST_F(HandlesTest, ContextsShareObjectsAndKeepEmbedderData) {
  HandleScope scope(isolate());
  Local<v8::Context> other = v8::Context::New(isolate());
  Local<Object> o = Object::New(isolate());
  {
    v8::Context::Scope enter(other);
    ASSERT_TRUE(other->Global()->Set(other, V8Str("shared"), o).FromJust());
    EXPECT_TRUE(isolate()->GetCurrentContext() == other);
  }
  EXPECT_TRUE(isolate()->GetCurrentContext() == context());
  Local<Value> back =
      other->Global()->Get(other, V8Str("shared")).ToLocalChecked();
  EXPECT_TRUE(back == o);

  int marker = 0;
  context()->SetAlignedPointerInEmbedderData(3, &marker);
  context()->SetEmbedderData(5, V8Str("data"));
  Collect();
  EXPECT_EQ(context()->GetAlignedPointerFromEmbedderData(3), &marker);
  EXPECT_EQ(Str(context()->GetEmbedderData(5)), "data");
  EXPECT_EQ(other->GetAlignedPointerFromEmbedderData(3), nullptr);
  // Beyond the slots set: nullptr too, which embedders rely on to tell
  // their contexts apart without counting the slots first.
  EXPECT_EQ(context()->GetAlignedPointerFromEmbedderData(40), nullptr);
}

TEST_F(HandlesTest, IsolateDataSlots) {
  int a = 0;
  isolate()->SetData(0, &a);
  EXPECT_EQ(isolate()->GetData(0), &a);
  EXPECT_EQ(isolate()->GetData(1), nullptr);
  EXPECT_GE(v8::Isolate::GetNumberOfDataSlots(), 4u);
  EXPECT_EQ(v8::Isolate::GetCurrent(), isolate());
}

// TryCatch: who catches what.
TEST_F(HandlesTest, TryCatchCatchesScriptAndNativeThrows) {
  HandleScope scope(isolate());
  {
    v8::TryCatch outer(isolate());
    {
      v8::TryCatch inner(isolate());
      EXPECT_TRUE(TryRun("throw new Error('inner')").IsEmpty());
      EXPECT_TRUE(inner.HasCaught());
      EXPECT_TRUE(inner.CanContinue());
      EXPECT_FALSE(inner.HasTerminated());
    }
    EXPECT_FALSE(outer.HasCaught());
    isolate()->ThrowException(V8Str("native"));
    EXPECT_TRUE(outer.HasCaught());
    EXPECT_EQ(Str(outer.Exception()), "native");
    outer.Reset();
    EXPECT_FALSE(outer.HasCaught());
    EXPECT_TRUE(outer.Exception().IsEmpty());
  }
}

TEST_F(HandlesTest, ReThrowReachesTheOuterHandler) {
  HandleScope scope(isolate());
  v8::TryCatch outer(isolate());
  {
    v8::TryCatch inner(isolate());
    EXPECT_TRUE(TryRun("throw 42").IsEmpty());
    ASSERT_TRUE(inner.HasCaught());
    inner.ReThrow();
  }
  ASSERT_TRUE(outer.HasCaught());
  EXPECT_EQ(outer.Exception()->Int32Value(context()).FromJust(), 42);
}

TEST_F(HandlesTest, CaughtExceptionsSurviveCollection) {
  HandleScope scope(isolate());
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(TryRun("throw {payload: 'x'.repeat(3)}").IsEmpty());
  Collect();
  Local<Object> thrown = try_catch.Exception().As<Object>();
  EXPECT_EQ(Str(thrown->Get(context(), V8Str("payload")).ToLocalChecked()),
            "xxx");
}

// Misuse ends the process with a clear message, never with corruption.
using HandlesDeathTest = HandlesTest;

TEST_F(HandlesDeathTest, MisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        v8::Isolate::CreateParams params;
        params.array_buffer_allocator = allocator_.get();
        // A second isolate on this thread is refused outright.
        v8::Isolate::New(params);
      },
      "FATAL ERROR: v8::Isolate::New\\(\\) An isolate already lives");
  EXPECT_DEATH(v8::MaybeLocal<Value>().ToLocalChecked(),
               "FATAL ERROR: v8::ToLocalChecked Empty MaybeLocal");
  EXPECT_DEATH(v8::Nothing<int>().FromJust(),
               "FATAL ERROR: v8::FromJust Maybe value is Nothing");
  EXPECT_DEATH(
      {
        v8::SealHandleScope seal(isolate());
        for (int i = 0; i < 2000; ++i) v8::Integer::New(isolate(), i);
      },
      "Cannot create a handle inside a SealHandleScope");
  EXPECT_DEATH(
      {
        Local<v8::ObjectTemplate> tmpl = v8::ObjectTemplate::New(isolate());
        tmpl->SetInternalFieldCount(1);
        Local<Object> o = tmpl->NewInstance(context()).ToLocalChecked();
        o->GetAlignedPointerFromInternalField(5);
      },
      "Internal field out of bounds");
  EXPECT_DEATH(
      {
        v8::EscapableHandleScope scope(isolate());
        Local<String> s = V8Str("twice");
        scope.Escape(s);
        scope.Escape(s);
      },
      "Escape value set twice");
}

TEST(HandlesNoScopeDeathTest, LocalWithoutScopeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(
            v8::ArrayBuffer::Allocator::NewDefaultAllocator());
        v8::Isolate::CreateParams params;
        params.array_buffer_allocator = allocator.get();
        v8::Isolate* isolate = v8::Isolate::New(params);
        v8::Isolate::Scope isolate_scope(isolate);
        v8::Integer::New(isolate, 1);
      },
      "Cannot create a handle without a HandleScope");
}

}  // namespace
