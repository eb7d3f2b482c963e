#include "bare_engine_calls.h"

#include <js/PropertyDescriptor.h>

#include "api.h"
#include "template_records.h"

namespace {

JSContext* Cx() {
  return v8::internal::IsolateImpl::From(v8::Isolate::GetCurrent())->cx();
}

JSObject* ObjectOf(v8::Local<v8::Value> value) {
  return &v8::internal::ValueOf(value).toObject();
}

bool Fail(JSContext* cx) {
  JS_ClearPendingException(cx);
  return false;
}

bool EmptyNative(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

struct FloorRecord {
  void (*callback)(const JS::CallArgs&);
};
void FloorCallback(const JS::CallArgs& args) { args.rval().setUndefined(); }
FloorRecord g_floor_record{FloorCallback};

bool FloorNative(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* record = static_cast<FloorRecord*>(
      v8::internal::FunctionSlot(&args.callee(), 0).toPrivate());
  record->callback(args);
  return true;
}

}  // namespace

bool DefineBareNative(v8::Local<v8::Object> target, const char* name) {
  JSContext* cx = Cx();
  JS::RootedObject object(cx, ObjectOf(target));
  JSAutoRealm ar(cx, object);
  return JS_DefineFunction(cx, object, name, EmptyNative, 0, 0) != nullptr ||
         Fail(cx);
}

bool DefineFloorNative(v8::Local<v8::Object> target, const char* name) {
  JSContext* cx = Cx();
  JS::RootedObject object(cx, ObjectOf(target));
  JSAutoRealm ar(cx, object);
  JSObject* floor = v8::internal::NewNativeFunction(
      cx, FloorNative, 0, 0, JS::VoidHandlePropertyKey,
      JS::PrivateValue(&g_floor_record), JS::UndefinedValue());
  if (floor == nullptr) return Fail(cx);
  JS::RootedValue value(cx, JS::ObjectValue(*floor));
  return JS_SetProperty(cx, object, name, value) || Fail(cx);
}

bool BareGetLoop(v8::Local<v8::Object> target, const char* name, int count) {
  JSContext* cx = Cx();
  JS::RootedObject object(cx, ObjectOf(target));
  JSAutoRealm ar(cx, object);
  for (int i = 0; i < count; ++i) {
    JS::RootedValue value(cx);
    if (!JS_GetProperty(cx, object, name, &value)) return Fail(cx);
  }
  return true;
}

bool BareSetLoop(v8::Local<v8::Object> target, const char* name, int value,
                 int count) {
  JSContext* cx = Cx();
  JS::RootedObject object(cx, ObjectOf(target));
  JSAutoRealm ar(cx, object);
  for (int i = 0; i < count; ++i) {
    JS::RootedValue v(cx, JS::Int32Value(value));
    if (!JS_SetProperty(cx, object, name, v)) return Fail(cx);
  }
  return true;
}

bool BareDefineLoop(v8::Local<v8::Object> target, const char* name, int value,
                    int count) {
  JSContext* cx = Cx();
  JS::RootedObject object(cx, ObjectOf(target));
  JSAutoRealm ar(cx, object);
  for (int i = 0; i < count; ++i) {
    JS::RootedValue v(cx, JS::Int32Value(value));
    if (!JS_DefineProperty(cx, object, name, v, JSPROP_ENUMERATE)) {
      return Fail(cx);
    }
  }
  return true;
}

bool BareDescriptorLoop(v8::Local<v8::Object> target, const char* name,
                        int count) {
  JSContext* cx = Cx();
  JS::RootedObject object(cx, ObjectOf(target));
  JSAutoRealm ar(cx, object);
  for (int i = 0; i < count; ++i) {
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
    JS::RootedValue result(cx);
    if (!JS_GetOwnPropertyDescriptor(cx, object, name, &desc) ||
        !JS::FromPropertyDescriptor(cx, desc, &result)) {
      return Fail(cx);
    }
  }
  return true;
}

bool BareNewObjectLoop(v8::Local<v8::Object> where, int count) {
  JSContext* cx = Cx();
  JS::RootedObject object(cx, ObjectOf(where));
  JSAutoRealm ar(cx, object);
  for (int i = 0; i < count; ++i) {
    if (JS_NewPlainObject(cx) == nullptr) return Fail(cx);
  }
  return true;
}

bool BareCallLoop(v8::Local<v8::Function> target, int argument, int count) {
  JSContext* cx = Cx();
  JS::RootedObject callee(cx, ObjectOf(target));
  JSAutoRealm ar(cx, callee);
  JS::RootedValue fn(cx, JS::ObjectValue(*callee));
  JS::RootedValueArray<1> args(cx);
  args[0].setInt32(argument);
  for (int i = 0; i < count; ++i) {
    JS::RootedValue result(cx);
    if (!JS::Call(cx, JS::UndefinedHandleValue, fn, args, &result)) {
      return Fail(cx);
    }
  }
  return true;
}
