#include "bare_json_loop.h"

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include <cstring>

#include "api.h"

namespace {

JS::PersistentRootedObject* g_loop = nullptr;

JSContext* Cx(v8::Isolate* isolate) {
  return v8::internal::IsolateImpl::From(isolate)->cx();
}

}  // namespace

bool MakeBareJsonLoop(v8::Local<v8::Context> context, const char* source) {
  JSContext* cx = Cx(context->GetIsolate());
  JS::RootedObject global(cx, &v8::internal::ValueOf(context->Global()).toObject());
  static const JSClass kBareGlobal = {"global", JSCLASS_GLOBAL_FLAGS,
                                      &JS::DefaultGlobalClassOps};
  // The same compartment, so that neither loop's call crosses realms.
  JS::RealmOptions options;
  options.creationOptions().setExistingCompartment(global);
  JS::RootedObject bare(cx, JS_NewGlobalObject(cx, &kBareGlobal, nullptr,
                                               JS::DontFireOnNewGlobalHook,
                                               options));
  if (bare == nullptr) return false;
  JSAutoRealm ar(cx, bare);
  JS::CompileOptions compile(cx);
  compile.setFileAndLine("bare-json", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedValue loop(cx);
  if (!JS::InitRealmStandardClasses(cx) ||
      !text.init(cx, source, strlen(source), JS::SourceOwnership::Borrowed) ||
      !JS::Evaluate(cx, compile, text, &loop) || !loop.isObject()) {
    return false;
  }
  g_loop = new JS::PersistentRootedObject(cx, &loop.toObject());
  return true;
}

bool RunBareJsonLoop(int count) {
  JSContext* cx = v8::internal::IsolateImpl::From(v8::Isolate::GetCurrent())->cx();
  JS::RootedObject loop(cx, *g_loop);
  JSAutoRealm ar(cx, loop);
  JS::RootedValue fn(cx, JS::ObjectValue(*loop));
  JS::RootedValueArray<1> args(cx);
  args[0].setInt32(count);
  JS::RootedValue result(cx);
  if (JS::Call(cx, JS::UndefinedHandleValue, fn, args, &result)) return true;
  JS_ClearPendingException(cx);
  return false;
}

void DropBareJsonLoop() {
  delete g_loop;
  g_loop = nullptr;
}
