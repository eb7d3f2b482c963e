// Error objects made from native code (v8::Exception), and the helpers the
// error, message and stack-trace files share.
#include <js/Conversions.h>
#include <js/Proxy.h>
#include <js/String.h>

#include "errors.h"

namespace v8 {
namespace internal {

// ---------------------------------------------------------------------------
// Per-isolate state

namespace {

std::mutex g_states_mutex;
std::unordered_map<IsolateImpl*, ErrorsIsolateState*>& States() {
  static auto* states =
      new std::unordered_map<IsolateImpl*, ErrorsIsolateState*>();
  return *states;
}

}  // namespace

ErrorsIsolateState* FindErrorsState(IsolateImpl* isolate) {
  std::lock_guard<std::mutex> lock(g_states_mutex);
  auto it = States().find(isolate);
  return it == States().end() ? nullptr : it->second;
}

ErrorsIsolateState* GetErrorsState(IsolateImpl* isolate) {
  if (ErrorsIsolateState* state = FindErrorsState(isolate)) return state;
  auto* state = new ErrorsIsolateState();
  {
    std::lock_guard<std::mutex> lock(g_states_mutex);
    States()[isolate] = state;
  }
  isolate->AddRootTracer([state](JSTracer* trc) {
    for (auto& listener : state->listeners) {
      JS::TraceEdge(trc, &listener.data, "message listener data");
    }
  });
  isolate->dispose_hooks.push_back([isolate, state]() {
    {
      std::lock_guard<std::mutex> lock(g_states_mutex);
      States().erase(isolate);
    }
    delete state;
  });
  return state;
}

// ---------------------------------------------------------------------------
// Strings

bool AppendJSString(JSContext* cx, JSString* str, std::u16string* out) {
  size_t length = JS_GetStringLength(str);
  size_t start = out->size();
  out->resize(start + length);
  if (length == 0) return true;
  return JS_CopyStringChars(
      cx, mozilla::Range<char16_t>(&(*out)[start], length), str);
}

JSString* NewJSString(JSContext* cx, const std::u16string& s) {
  return JS_NewUCStringCopyN(cx, s.data(), s.size());
}

std::u16string U16(const char* ascii) {
  std::u16string s;
  for (; *ascii != '\0'; ++ascii)
    s.push_back(static_cast<unsigned char>(*ascii));
  return s;
}

std::u16string NumberToU16(uint32_t n) {
  return U16(std::to_string(n).c_str());
}

bool GetDataProperty(JSContext* cx, JS::HandleObject obj, const char* name,
                     JS::MutableHandleValue out) {
  out.setUndefined();
  JS::RootedObject o(cx, obj);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  // Bounded: prototype chains are short, and cycles cannot form.
  for (int depth = 0; o != nullptr && depth < 1000; ++depth) {
    if (js::IsProxy(o)) return true;
    if (!JS_GetOwnPropertyDescriptor(cx, o, name, &desc)) return false;
    if (desc.isSome()) {
      if (desc->isDataDescriptor()) out.set(desc->value());
      return true;
    }
    if (!JS_GetPrototype(cx, o, &o)) return false;
  }
  return true;
}

namespace {

bool IsIntrinsicMethod(JSContext* cx, JSProtoKey key, const char* name,
                       const JS::Value& candidate, bool* result) {
  *result = false;
  if (!candidate.isObject()) return true;
  JS::RootedObject proto(cx);
  if (!JS_GetClassPrototype(cx, key, &proto)) return false;
  JS::RootedValue method(cx);
  if (!GetDataProperty(cx, proto, name, &method)) return false;
  *result = method.isObject() && &method.toObject() == &candidate.toObject();
  return true;
}

bool ErrorNoSideEffectsToString(JSContext* cx, JS::HandleObject error,
                                std::u16string* out) {
  JS::RootedValue name(cx);
  JS::RootedValue message(cx);
  if (!GetDataProperty(cx, error, "name", &name) ||
      !GetDataProperty(cx, error, "message", &message)) {
    return false;
  }
  std::u16string name_str, message_str;
  if (name.isString() && !AppendJSString(cx, name.toString(), &name_str)) {
    return false;
  }
  if (message.isString() &&
      !AppendJSString(cx, message.toString(), &message_str)) {
    return false;
  }
  if (name_str.empty()) {
    *out += message_str;
  } else if (message_str.empty()) {
    *out += name_str;
  } else {
    *out += name_str + u": " + message_str;
  }
  return true;
}

}  // namespace

bool NoSideEffectsToString(JSContext* cx, JS::HandleValue v,
                           std::u16string* out) {
  if (v.isString()) return AppendJSString(cx, v.toString(), out);
  if (v.isSymbol()) {
    JS::RootedSymbol sym(cx, v.toSymbol());
    *out += u"Symbol(";
    if (JSString* desc = JS::GetSymbolDescription(sym)) {
      if (!AppendJSString(cx, desc, out)) return false;
    }
    *out += u")";
    return true;
  }
  if (!v.isObject()) {
    // Primitives convert without running script.
    JS::RootedString str(cx, JS::ToString(cx, v));
    return str != nullptr && AppendJSString(cx, str, out);
  }
  JS::RootedObject obj(cx, &v.toObject());
  if (js::IsProxy(obj)) {
    *out += u"#<Object>";
    return true;
  }
  // Its own realm's Object and Error methods are the ones to recognize.
  JSAutoRealm ar(cx, obj);
  JS::RootedValue to_string(cx);
  if (!GetDataProperty(cx, obj, "toString", &to_string)) return false;
  bool is_error_to_string = false;
  if (!IsIntrinsicMethod(cx, JSProto_Error, "toString", to_string,
                         &is_error_to_string)) {
    return false;
  }
  if (JS_GetErrorType(v).isSome() || is_error_to_string) {
    return ErrorNoSideEffectsToString(cx, obj, out);
  }
  if (JS_ObjectIsFunction(obj)) {
    JS::RootedFunction fun(cx, JS_GetObjectFunction(obj));
    JS::RootedString source(cx, JS_DecompileFunction(cx, fun));
    return source != nullptr && AppendJSString(cx, source, out);
  }
  bool is_object_to_string = false;
  if (!IsIntrinsicMethod(cx, JSProto_Object, "toString", to_string,
                         &is_object_to_string)) {
    return false;
  }
  if (is_object_to_string) {
    JS::RootedValue ctor(cx);
    if (!GetDataProperty(cx, obj, "constructor", &ctor)) return false;
    if (ctor.isObject() && JS_ObjectIsFunction(&ctor.toObject())) {
      JSString* name = JS_GetFunctionId(JS_GetObjectFunction(&ctor.toObject()));
      if (name != nullptr && JS_GetStringLength(name) > 0) {
        *out += u"#<";
        if (!AppendJSString(cx, name, out)) return false;
        *out += u">";
        return true;
      }
    }
  }
  *out += u"[object " + U16(JS::GetClass(obj)->name) + u"]";
  return true;
}

bool ThrowTypeError(JSContext* cx, const char* message) {
  JS::RootedString str(
      cx,
      JS_NewStringCopyUTF8Z(cx, JS::ConstUTF8CharsZ(message, strlen(message))));
  if (str == nullptr) return false;
  JS::RootedValue text(cx, JS::StringValue(str));
  JS::RootedValue error(cx);
  if (!MakeError(cx, JSEXN_TYPEERR, text, &error)) return false;
  JS_SetPendingException(cx, error);
  return false;
}

AnyRealmScope::AnyRealmScope(IsolateImpl* isolate, JSObject* hint) {
  JSContext* cx = isolate->cx();
  if (JS::GetCurrentRealmOrNull(cx) != nullptr) return;
  JSObject* target = hint != nullptr ? hint : isolate->first_global();
  if (target == nullptr) {
    ok_ = false;
    return;
  }
  ar_.emplace(cx, target);
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Exception

using internal::IsolateImpl;

namespace {

Local<Value> NewError(JSExnType type, Local<String> message,
                      const char* api_name) {
  JSContext* cx = internal::CurrentCxInRealm(api_name);
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JS::RootedValue text(cx, message.IsEmpty() ? JS::UndefinedValue()
                                             : internal::ValueOf(message));
  JS::RootedValue error(cx);
  if (!internal::MakeError(cx, type, text, &error)) {
    iso->ReportFailure();
    return Local<Value>();
  }
  return iso->NewLocal<Value>(error);
}

}  // namespace

Local<Value> Exception::Error(Local<String> message) {
  return NewError(JSEXN_ERR, message, "v8::Exception::Error");
}

Local<Value> Exception::RangeError(Local<String> message) {
  return NewError(JSEXN_RANGEERR, message, "v8::Exception::RangeError");
}

Local<Value> Exception::ReferenceError(Local<String> message) {
  return NewError(JSEXN_REFERENCEERR, message, "v8::Exception::ReferenceError");
}

Local<Value> Exception::SyntaxError(Local<String> message) {
  return NewError(JSEXN_SYNTAXERR, message, "v8::Exception::SyntaxError");
}

Local<Value> Exception::TypeError(Local<String> message) {
  return NewError(JSEXN_TYPEERR, message, "v8::Exception::TypeError");
}

Local<Value> Exception::WasmCompileError(Local<String> message) {
  return NewError(JSEXN_WASMCOMPILEERROR, message,
                  "v8::Exception::WasmCompileError");
}

Local<Value> Exception::WasmLinkError(Local<String> message) {
  return NewError(JSEXN_WASMLINKERROR, message, "v8::Exception::WasmLinkError");
}

Local<Value> Exception::WasmRuntimeError(Local<String> message) {
  return NewError(JSEXN_WASMRUNTIMEERROR, message,
                  "v8::Exception::WasmRuntimeError");
}

Local<Message> Exception::CreateMessage(Isolate* isolate,
                                        Local<Value> exception) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  JS::RootedValue value(cx, exception.IsEmpty() ? JS::UndefinedValue()
                                                : internal::ValueOf(exception));
  internal::AnyRealmScope realm(iso,
                                value.isObject() ? &value.toObject() : nullptr);
  if (!realm.ok()) {
    internal::Fatal("v8::Exception::CreateMessage", "no context");
  }
  // Errors tell where they were made; anything else is placed where the
  // script is now.
  JS::RootedObject stack(cx);
  if (!value.isObject() ||
      internal::ErrorCapturedFrames(cx, value) == nullptr) {
    if (!internal::CaptureStack(cx, 64, &stack)) {
      JS_ClearPendingException(cx);
      stack = nullptr;
    }
  }
  JSObject* message = internal::NewMessageObject(iso, value, stack);
  if (message == nullptr) {
    internal::Fatal("v8::Exception::CreateMessage", "out of memory");
  }
  return iso->NewLocal<Message>(message);
}

Local<StackTrace> Exception::GetStackTrace(Local<Value> exception) {
  if (exception.IsEmpty() || !internal::ValueOf(exception).isObject()) {
    return Local<StackTrace>();
  }
  IsolateImpl* iso = internal::CurrentIsolate();
  internal::ErrorsIsolateState* state = internal::FindErrorsState(iso);
  // V8 keeps detailed traces of errors only while the embedder asks for
  // them.
  if (state == nullptr || !state->capture_uncaught) return Local<StackTrace>();
  JSContext* cx = iso->cx();
  JS::RootedValue value(cx, internal::ValueOf(exception));
  internal::AnyRealmScope realm(iso, &value.toObject());
  JS::RootedObject frames(cx, internal::ErrorCapturedFrames(cx, value));
  if (frames == nullptr) return Local<StackTrace>();
  std::vector<internal::FrameInfo> infos;
  if (!internal::CollectFrames(cx, frames, state->capture_frame_limit,
                               &infos)) {
    JS_ClearPendingException(cx);
    return Local<StackTrace>();
  }
  JSObject* trace = internal::NewStackTraceObject(cx, infos);
  if (trace == nullptr) {
    JS_ClearPendingException(cx);
    return Local<StackTrace>();
  }
  return iso->NewLocal<StackTrace>(trace);
}

}  // namespace v8
