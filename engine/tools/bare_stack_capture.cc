#include "bare_stack_capture.h"

#include <js/Stack.h>

#include "api.h"

namespace {

bool BareCapture(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject stack(cx);
  if (!JS::CaptureCurrentStack(cx, &stack,
                               JS::StackCapture(JS::MaxFrames(42)))) {
    return false;
  }
  args.rval().setUndefined();
  return true;
}

}  // namespace

bool DefineBareCaptureNative(v8::Local<v8::Object> target, const char* name) {
  JSContext* cx =
      v8::internal::IsolateImpl::From(v8::Isolate::GetCurrent())->cx();
  JS::RootedObject object(cx, &v8::internal::ValueOf(target).toObject());
  JSAutoRealm ar(cx, object);
  if (JS_DefineFunction(cx, object, name, BareCapture, 0, 0) != nullptr) {
    return true;
  }
  JS_ClearPendingException(cx);
  return false;
}
