// Context::GetExtrasBindingObject: functions the embedder's own scripts use
// on their hottest paths, made here because the engine runs them much
// faster than the same thing written in plain script.
//
// `uncurryThis(fn)` returns f with f(self, ...args) == fn.call(self, ...args).
// Made as `Function.prototype.bind.bind(call)(fn)`, every such f is a bound
// function: a call then runs the engine's shared bound-function body, whose
// call site sees every target in the process and which is too large to be
// inlined, and then `call` itself. The functions below are compiled in the
// engine's own builtin mode, where `callFunction(fn, self, ...)` is a plain
// call with an explicit receiver: small enough to be inlined where the
// caller is hot, with one call site per argument count and no native hop.
// `call` uncurried calls its target straight instead of through `call`: a
// native, which the optimizing compiler reaches from this shared call site
// only through its generic call into the VM.
// `uncurried` counts its arguments with a rest parameter, not `arguments`:
// the interpreters and the baseline tier, where most builtin code runs,
// make a full arguments object at every call (about 1,000 instructions),
// against a plain array for a rest parameter; inlined, both fold away.
// `uncurriedCall` keeps `arguments`: with a rest parameter the HTTP
// server spent some 6% more instructions a request in its hot paths.
// `uncurryGetter(get)` is uncurryThis for a built-in accessor's getter, which
// takes no arguments: it needs no count and passes none on.
// `wrapAll` makes copyProps' wrappers (extras_copy.cc) in one call instead of
// one call from C++ each; it reaches the same makers as the helpers above.
// `applyBind(fn)` likewise returns f with f(self, args) == fn.apply(self,
// args), and `applyBind(fn, receiver)` f with f(args) == fn.apply(receiver,
// args). Any other use falls back to `bind` on the originals, so the result
// always equals the bound-function form.
//
// Builtin-mode code resolves free names as engine intrinsics, not globals:
// the helpers below name nothing but their parameters. Their frames carry
// the engine's builtin file name, which stack traces leave out, as they
// leave out bound functions.
#include <js/ArrayBuffer.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/MemoryFunctions.h>
#include <js/SourceText.h>
#include <js/friend/ErrorMessages.h>
#include <jsfriendapi.h>

#include "api.h"
#include "extras_copy.h"

namespace v8 {
namespace internal {

namespace {

const char kExtrasKey[] = "vorn.extras";

const char kExtrasSource[] = R"JS((function (call, apply, bind) {
  function uncurry(fn) {
    if (fn === call) {
      return function uncurriedCall(target, self, a, b, c) {
        var n = arguments.length;
        if (IsCallable(target)) {
          if (n === 3) return callFunction(target, self, a);
          if (n <= 2) return callFunction(target, self);
          if (n === 4) return callFunction(target, self, a, b);
          if (n === 5) return callFunction(target, self, a, b, c);
        }
        return callFunction(apply, call, call, arguments);
      };
    }
    return function uncurried(self, ...args) {
      var n = args.length;
      if (n === 1) return callFunction(fn, self, args[0]);
      if (n === 2) return callFunction(fn, self, args[0], args[1]);
      if (n === 0) return callFunction(fn, self);
      if (n === 3) return callFunction(fn, self, args[0], args[1], args[2]);
      if (n === 4) return callFunction(fn, self, args[0], args[1], args[2], args[3]);
      return callFunction(apply, fn, self, args);
    };
  }
  function uncurryThis(fn) {
    if (arguments.length !== 1) return callFunction(apply, bind, call, arguments);
    return uncurry(fn);
  }
  function applyTo(fn) {
    return function applied(self, args) {
      return callFunction(apply, fn, self, args);
    };
  }
  function applyWith(fn, receiver) {
    return function applied(args) {
      return callFunction(apply, fn, receiver, args);
    };
  }
  function applyBind(fn, receiver) {
    var n = arguments.length;
    if (n === 1) return applyTo(fn);
    if (n === 2) return applyWith(fn, receiver);
    return callFunction(apply, bind, apply, arguments);
  }
  function uncurryGetter(fn) {
    return function uncurriedGetter(self) {
      return callFunction(fn, self);
    };
  }
  // copyProps' wrappers, all in one call: values[i] becomes what codes[i]
  // asks for (the codes of extras_copy.cc).
  function wrapAll(codes, values, receiver) {
    for (var i = 0; i < values.length; i++) {
      var code = codes[i];
      var fn = values[i];
      if (code === 1) values[i] = uncurry(fn);
      else if (code === 2) values[i] = uncurryGetter(fn);
      else if (code === 3) values[i] = callFunction(bind, fn, receiver);
      else if (code === 4) values[i] = applyTo(fn);
      else if (code === 5) values[i] = applyWith(fn, receiver);
    }
  }
  return [uncurryThis, applyBind, uncurryGetter, wrapAll];
}))JS";

// replaceableAccessor(value): [get, set], a getter returning the current
// value and a setter replacing it, sharing one cell. Native, because the
// engine's global-name cache only serves native getters: a bare `process`
// in a script costs some 15 ns through these, over 100 ns through script
// functions.
const JSClass kCellClass = {"ReplaceableCell", JSCLASS_HAS_RESERVED_SLOTS(1),
                            nullptr, nullptr, nullptr, nullptr};

JSObject* CellOf(const JS::CallArgs& args) {
  return &js::GetFunctionNativeReserved(&args.callee(), 0).toObject();
}

bool ReplaceableGet(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().set(JS::GetReservedSlot(CellOf(args), 0));
  return true;
}

bool ReplaceableSet(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::SetReservedSlot(CellOf(args), 0, args.get(0));
  args.rval().setUndefined();
  return true;
}

bool ReplaceableAccessor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject cell(cx, JS_NewObjectWithGivenProto(cx, &kCellClass, nullptr));
  if (cell == nullptr) return false;
  JS::SetReservedSlot(cell, 0, args.get(0));
  JS::RootedValueArray<2> pair(cx);
  const struct {
    JSNative native;
    unsigned length;
    const char* name;
  } kParts[] = {{ReplaceableGet, 0, "get"}, {ReplaceableSet, 1, "set"}};
  for (size_t i = 0; i < 2; ++i) {
    JSFunction* fun = js::NewFunctionWithReserved(
        cx, kParts[i].native, kParts[i].length, 0, kParts[i].name);
    if (fun == nullptr) return false;
    JSObject* obj = JS_GetFunctionObject(fun);
    js::SetFunctionNativeReserved(obj, 0, JS::ObjectValue(*cell));
    pair[i].setObject(*obj);
  }
  JSObject* array = JS::NewArrayObject(cx, pair);
  if (array == nullptr) return false;
  args.rval().setObject(*array);
  return true;
}

// newUnfilledArrayBuffer(length): `new ArrayBuffer(length)` without the
// zeroing, for memory the embedder's scripts promise nothing of (unsafe
// buffers). The engine owns the bytes as it owns those of any large buffer,
// so they count towards its collections in the same way.
bool NewUnfilledArrayBuffer(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  double requested = args.get(0).isNumber() ? args.get(0).toNumber() : -1;
  // Bytes the engine keeps inline in the buffer's cell take its own way.
  constexpr double kUnfilledMin = 128;
  constexpr double kUnfilledMax = 4294967296.0;
  if (!(requested >= 0 && requested <= kUnfilledMax) ||
      requested != static_cast<double>(static_cast<size_t>(requested))) {
    JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr,
                              JSMSG_BAD_ARRAY_LENGTH);
    return false;
  }
  size_t length = static_cast<size_t>(requested);
  if (requested < kUnfilledMin) {
    JSObject* buffer = JS::NewArrayBuffer(cx, length);
    if (buffer == nullptr) return false;
    args.rval().setObject(*buffer);
    return true;
  }
  void* contents = JS_malloc(cx, length);
  if (contents == nullptr) return false;
  JSObject* buffer = JS::NewArrayBufferWithContents(cx, length, contents);
  if (buffer == nullptr) {
    JS_free(cx, contents);
    return false;
  }
  args.rval().setObject(*buffer);
  return true;
}

bool GetOriginal(JSContext* cx, JS::HandleObject proto, const char* name,
                 JS::MutableHandleValue out) {
  return JS_GetProperty(cx, proto, name, out) && out.isObject();
}

JSObject* MakeExtras(JSContext* cx) {
  JS::CompileOptions options(cx);
  // The builtin file name: stack traces skip frames of this file.
  options.setFileAndLine("self-hosted", 1);
  options.setSelfHostingMode(true);
  // Builtin-mode functions cannot be compiled lazily from source later.
  options.setForceFullParse();
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx, kExtrasSource, sizeof(kExtrasSource) - 1,
                   JS::SourceOwnership::Borrowed)) {
    return nullptr;
  }
  JS::RootedValue factory(cx);
  if (!JS::Evaluate(cx, options, source, &factory) || !factory.isObject()) {
    return nullptr;
  }
  // Called before any script of the context runs, these are the originals.
  JS::RootedObject function_proto(cx);
  if (!JS_GetClassPrototype(cx, JSProto_Function, &function_proto)) {
    return nullptr;
  }
  JS::RootedValueArray<3> originals(cx);
  if (!GetOriginal(cx, function_proto, "call", originals[0]) ||
      !GetOriginal(cx, function_proto, "apply", originals[1]) ||
      !GetOriginal(cx, function_proto, "bind", originals[2])) {
    return nullptr;
  }
  JS::RootedValue pair(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, factory, originals, &pair) ||
      !pair.isObject()) {
    return nullptr;
  }
  JS::RootedObject pair_obj(cx, &pair.toObject());
  JS::RootedValue uncurry(cx);
  JS::RootedValue apply_bind(cx);
  JS::RootedValue uncurry_getter(cx);
  JS::RootedValue wrap_all(cx);
  JS::RootedObject extras(cx, JS_NewPlainObject(cx));
  if (extras == nullptr || !JS_GetElement(cx, pair_obj, 0, &uncurry) ||
      !JS_GetElement(cx, pair_obj, 1, &apply_bind) ||
      !JS_GetElement(cx, pair_obj, 2, &uncurry_getter) ||
      !JS_DefineProperty(cx, extras, "uncurryThis", uncurry, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, extras, "applyBind", apply_bind,
                         JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, extras, "uncurryGetter", uncurry_getter,
                         JSPROP_ENUMERATE) ||
      !JS_DefineFunction(cx, extras, "replaceableAccessor", ReplaceableAccessor,
                         1, JSPROP_ENUMERATE) ||
      !JS_DefineFunction(cx, extras, "newUnfilledArrayBuffer",
                         NewUnfilledArrayBuffer, 1, JSPROP_ENUMERATE) ||
      !JS_GetElement(cx, pair_obj, 3, &wrap_all) ||
      !DefineCopyProps(cx, extras, wrap_all)) {
    return nullptr;
  }
  return extras;
}

}  // namespace

}  // namespace internal

Local<Object> Context::GetExtrasBindingObject() {
  JSObject* global = internal::ObjectOf(this);
  internal::ContextData* data = internal::GetContextData(global);
  JSContext* cx = data->isolate->cx();
  auto it = data->named_values.find(internal::kExtrasKey);
  if (it != data->named_values.end()) {
    return data->isolate->NewLocal<Object>(&it->second.get().toObject());
  }
  JS::RootedObject extras(cx);
  {
    JS::RootedObject rooted_global(cx, global);
    JSAutoRealm ar(cx, rooted_global);
    extras = internal::MakeExtras(cx);
  }
  if (extras == nullptr) {
    internal::Fatal("v8::Context::GetExtrasBindingObject()",
                    "the engine's extras could not be made");
  }
  data->named_values[internal::kExtrasKey] = JS::ObjectValue(*extras);
  return data->isolate->NewLocal<Object>(extras);
}

}  // namespace v8
