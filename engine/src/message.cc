// Messages: what the embedder learns about an exception (text, position,
// source line, stack), TryCatch's message and stack, and the isolate's
// message listeners.
#include <js/String.h>

#include <climits>

#include "errors.h"

namespace v8 {
namespace internal {

namespace {

// A Message is a script-invisible object holding the exception and where
// it was thrown.
enum MessageSlot : uint32_t {
  kException,
  kResourceName,  // string or undefined
  kLine,          // 1-based, 0 when unknown
  kStartColumn,   // 0-based, -1 when unknown
  kSourceLine,    // string for syntax errors; others look it up
  kScriptId,
  kTraceFrames,  // SavedFrame chain, kept only when the embedder asks
  kOpaque,
  kWasmFunctionIndex,  // -1 unless placed in a WebAssembly function
  kMessageSlots
};

const JSClass kMessageClass = {
    "Message", JSCLASS_HAS_RESERVED_SLOTS(kMessageSlots),
    nullptr,   nullptr,
    nullptr,   nullptr};

JSObject* MessageObject(const Message* message) {
  JSObject* obj = ObjectOf(message);
  if (JS::GetClass(obj) != &kMessageClass) {
    Fatal("v8::Message", "not a message");
  }
  return obj;
}

int32_t MessageInt(const Message* message, uint32_t slot) {
  return JS::GetReservedSlot(MessageObject(message), slot).toInt32();
}

// The text of `line` in the script named by the message, from the sources
// the scripts keep.
bool LookupSourceLine(IsolateImpl* iso, JSObject* message, int line,
                      std::u16string* out) {
  JS::Value name = JS::GetReservedSlot(message, kResourceName);
  if (!name.isString() || line <= 0) return false;
  JSContext* cx = iso->cx();
  JS::RootedString str(cx, name.toString());
  JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, str);
  if (!utf8) {
    JS_ClearPendingException(cx);
    return false;
  }
  return GetScriptSourceLine(iso, utf8.get(), line, out);
}

}  // namespace

uint32_t Utf16ColumnOnLine(const char16_t* line, size_t length,
                           uint32_t column) {
  size_t i = 0;
  uint32_t seen = 0;
  while (seen < column && i < length) {
    bool pair = (line[i] & 0xFC00) == 0xD800 && i + 1 < length &&
                (line[i + 1] & 0xFC00) == 0xDC00;
    i += pair ? 2 : 1;
    ++seen;
  }
  return static_cast<uint32_t>(i) + (column - seen);
}

JSObject* NewMessageObject(IsolateImpl* isolate, JS::HandleValue exception,
                           JS::HandleObject throw_stack) {
  JSContext* cx = isolate->cx();
  JS::RootedObject message(
      cx, JS_NewObjectWithGivenProto(cx, &kMessageClass, nullptr));
  if (message == nullptr) return nullptr;
  JS::SetReservedSlot(message, kException, exception);
  JS::SetReservedSlot(message, kResourceName, JS::UndefinedValue());
  JS::SetReservedSlot(message, kLine, JS::Int32Value(0));
  JS::SetReservedSlot(message, kStartColumn, JS::Int32Value(-1));
  JS::SetReservedSlot(message, kSourceLine, JS::UndefinedValue());
  JS::SetReservedSlot(message, kScriptId, JS::Int32Value(0));
  JS::SetReservedSlot(message, kTraceFrames, JS::NullValue());
  JS::SetReservedSlot(message, kOpaque, JS::BooleanValue(false));
  JS::SetReservedSlot(message, kWasmFunctionIndex,
                      JS::Int32Value(Message::kNoWasmFunctionIndexInfo));

  JS::RootedObject error(
      cx, exception.isObject() ? &exception.toObject() : nullptr);
  mozilla::Maybe<JSExnType> type = JS_GetErrorType(exception);
  JS::RootedObject frames(cx, ErrorCapturedFrames(cx, exception));

  // A syntax error from the compiler is placed by its report: no frame of
  // the script it is in has run.
  bool placed = false;
  if (type.isSome() && *type == JSEXN_SYNTAXERR) {
    JSErrorReport* report = JS_ErrorFromException(cx, error);
    if (report == nullptr && JS_IsExceptionPending(cx)) return nullptr;
    if (report != nullptr && report->linebuf() != nullptr) {
      if (report->filename != nullptr) {
        JSString* name = JS_NewStringCopyUTF8Z(
            cx,
            JS::ConstUTF8CharsZ(report->filename, strlen(report->filename)));
        if (name == nullptr) return nullptr;
        JS::SetReservedSlot(message, kResourceName, JS::StringValue(name));
      }
      JSString* line =
          JS_NewUCStringCopyN(cx, report->linebuf(), report->linebufLength());
      if (line == nullptr) return nullptr;
      JS::SetReservedSlot(message, kSourceLine, JS::StringValue(line));
      JS::SetReservedSlot(message, kLine, JS::Int32Value(report->lineno));
      JS::SetReservedSlot(
          message, kStartColumn,
          JS::Int32Value(static_cast<int32_t>(Utf16ColumnOnLine(
              report->linebuf(), report->linebufLength(), report->column))));
      JS::SetReservedSlot(message, kScriptId, JS::Int32Value(report->sourceId));
      JS::SetReservedSlot(message, kOpaque, JS::BooleanValue(report->isMuted));
      placed = true;
    }
  }
  if (!placed) {
    // As V8: an error is placed where it was made, anything else where it
    // was thrown.
    JS::RootedObject top(cx,
                         frames != nullptr ? frames.get() : throw_stack.get());
    std::vector<FrameInfo> infos;
    if (!CollectFrames(cx, top, 1, &infos)) return nullptr;
    if (!infos.empty()) {
      const FrameInfo& f = infos[0];
      if (f.has_file_name) {
        JSString* name = NewJSString(cx, f.file_name);
        if (name == nullptr) return nullptr;
        JS::SetReservedSlot(message, kResourceName, JS::StringValue(name));
      }
      JS::SetReservedSlot(message, kLine, JS::Int32Value(f.line));
      JS::SetReservedSlot(message, kStartColumn,
                          JS::Int32Value(f.column > 0 ? f.column - 1 : -1));
      JS::SetReservedSlot(message, kScriptId, JS::Int32Value(f.script_id));
      if (f.is_wasm) {
        JS::SetReservedSlot(
            message, kWasmFunctionIndex,
            JS::Int32Value(static_cast<int32_t>(f.wasm_function_index)));
      }
    }
  }

  ErrorsIsolateState* state = FindErrorsState(isolate);
  if (state != nullptr && state->capture_uncaught) {
    JS::RootedObject trace(
        cx, frames != nullptr ? frames.get() : throw_stack.get());
    if (trace == nullptr &&
        !CaptureStack(cx, state->capture_frame_limit + 32, &trace)) {
      return nullptr;
    }
    if (trace != nullptr) {
      JS::SetReservedSlot(message, kTraceFrames, JS::ObjectValue(*trace));
    }
  }
  return message;
}

void DispatchUncaughtToListeners(IsolateImpl* isolate, const JS::Value& error,
                                 JSObject* stack) {
  ErrorsIsolateState* state = FindErrorsState(isolate);
  if (state == nullptr || state->listeners.empty()) return;
  JSContext* cx = isolate->cx();
  HandleScope scope(isolate->api());
  JS::RootedValue exception(cx, error);
  JS::RootedObject throw_stack(cx, stack);
  AnyRealmScope realm(isolate, exception.isObject() ? &exception.toObject()
                                                    : throw_stack.get());
  if (!realm.ok()) return;
  JSObject* message_obj = NewMessageObject(isolate, exception, throw_stack);
  if (message_obj == nullptr) {
    JS_ClearPendingException(cx);
    return;
  }
  Local<Message> message = isolate->NewLocal<Message>(message_obj);
  Local<Value> exception_handle = isolate->NewLocal<Value>(exception);
  // A listener may add or remove listeners: call the ones there are now.
  std::vector<std::pair<MessageCallback, Local<Value>>> calls;
  for (auto& listener : state->listeners) {
    if (!(listener.levels & kMessageError)) continue;
    JS::Value data = listener.data.get();
    // V8 hands listeners registered without data the exception instead.
    calls.emplace_back(listener.callback, data.isUndefined()
                                              ? exception_handle
                                              : isolate->NewLocal<Value>(data));
  }
  for (auto& call : calls) {
    TryCatch try_catch(isolate->api());
    call.first(message, call.second);
  }
}

}  // namespace internal

using internal::IsolateImpl;

// ---------------------------------------------------------------------------
// Message

Local<String> Message::Get() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject message(cx, internal::MessageObject(this));
  JSAutoRealm ar(cx, message);
  JS::RootedValue exception(cx,
                            JS::GetReservedSlot(message, internal::kException));
  std::u16string text = u"Uncaught ";
  if (!internal::NoSideEffectsToString(cx, exception, &text)) {
    JS_ClearPendingException(cx);
  }
  JSString* str = internal::NewJSString(cx, text);
  if (str == nullptr) internal::Fatal("v8::Message::Get", "out of memory");
  return iso->NewLocal<String>(str);
}

Isolate* Message::GetIsolate() const {
  return internal::CurrentIsolate()->api();
}

MaybeLocal<String> Message::GetSourceLine(Local<Context> context) const {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSObject* message = internal::MessageObject(this);
  JS::Value line = JS::GetReservedSlot(message, internal::kSourceLine);
  if (line.isString()) return iso->NewLocal<String>(line);
  std::u16string text;
  if (!internal::LookupSourceLine(
          iso, message, internal::MessageInt(this, internal::kLine), &text)) {
    return iso->empty_string();
  }
  JSString* str = internal::NewJSString(scope.cx(), text);
  if (str == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<String>();
  }
  return iso->NewLocal<String>(str);
}

ScriptOrigin Message::GetScriptOrigin() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  return ScriptOrigin(iso->api(), GetScriptResourceName(), 0, 0, false,
                      internal::MessageInt(this, internal::kScriptId),
                      Local<Value>(), IsOpaque());
}

Local<Value> Message::GetScriptResourceName() const {
  return internal::CurrentIsolate()->NewLocal<Value>(JS::GetReservedSlot(
      internal::MessageObject(this), internal::kResourceName));
}

Local<StackTrace> Message::GetStackTrace() const {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject message(cx, internal::MessageObject(this));
  JS::Value frames_value = JS::GetReservedSlot(message, internal::kTraceFrames);
  if (!frames_value.isObject()) return Local<StackTrace>();
  JSAutoRealm ar(cx, message);
  JS::RootedObject frames(cx, &frames_value.toObject());
  internal::ErrorsIsolateState* state = internal::GetErrorsState(iso);
  std::vector<internal::FrameInfo> infos;
  JSObject* trace = nullptr;
  if (internal::CollectFrames(cx, frames, state->capture_frame_limit, &infos)) {
    trace = internal::NewStackTraceObject(cx, infos);
  }
  if (trace == nullptr) {
    JS_ClearPendingException(cx);
    return Local<StackTrace>();
  }
  return iso->NewLocal<StackTrace>(trace);
}

Maybe<int> Message::GetLineNumber(Local<Context> /*context*/) const {
  return Just(static_cast<int>(internal::MessageInt(this, internal::kLine)));
}

int Message::GetStartPosition() const {
  // Offsets are counted from the lines before, as the scripts keep them.
  int line = internal::MessageInt(this, internal::kLine);
  int column = internal::MessageInt(this, internal::kStartColumn);
  if (line <= 0 || column < 0) return -1;
  IsolateImpl* iso = internal::CurrentIsolate();
  JSObject* message = internal::MessageObject(this);
  int position = 0;
  std::u16string text;
  for (int i = 1; i < line; ++i) {
    text.clear();
    if (!internal::LookupSourceLine(iso, message, i, &text)) return -1;
    position += static_cast<int>(text.size()) + 1;
  }
  return position + column;
}

int Message::GetEndPosition() const {
  int start = GetStartPosition();
  return start < 0 ? -1 : start + 1;
}

int Message::GetWasmFunctionIndex() const {
  return internal::MessageInt(this, internal::kWasmFunctionIndex);
}

int Message::ErrorLevel() const { return kMessageError; }

int Message::GetStartColumn() const {
  int column = internal::MessageInt(this, internal::kStartColumn);
  return column < 0 ? kNoColumnInfo : column;
}

Maybe<int> Message::GetStartColumn(Local<Context> /*context*/) const {
  return Just(GetStartColumn());
}

int Message::GetEndColumn() const {
  int column = internal::MessageInt(this, internal::kStartColumn);
  return column < 0 ? kNoColumnInfo : column + 1;
}

Maybe<int> Message::GetEndColumn(Local<Context> /*context*/) const {
  return Just(GetEndColumn());
}

bool Message::IsSharedCrossOrigin() const { return false; }

bool Message::IsOpaque() const {
  return JS::GetReservedSlot(internal::MessageObject(this), internal::kOpaque)
      .toBoolean();
}

void Message::PrintCurrentStackTrace(Isolate* isolate, FILE* out) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  internal::AnyRealmScope realm(iso, nullptr);
  if (!realm.ok()) return;
  JS::RootedObject stack(cx);
  std::vector<internal::FrameInfo> frames;
  if (!internal::CaptureStack(cx, 0, &stack) ||
      !internal::CollectFrames(cx, stack, INT_MAX, &frames)) {
    JS_ClearPendingException(cx);
    return;
  }
  for (const internal::FrameInfo& frame : frames) {
    std::string line = internal::Utf8FromUtf16(internal::FormatFrame(frame));
    fprintf(out, "    at %s\n", line.c_str());
  }
  fflush(out);
}

// ---------------------------------------------------------------------------
// TryCatch: the message and the stack of what it caught.

Local<v8::Message> TryCatch::Message() const {
  if (!has_caught_ || has_terminated_ || !capture_message_) {
    return Local<v8::Message>();
  }
  IsolateImpl* iso = IsolateImpl::From(isolate_);
  JS::Value cached = JS::Value::fromRawBits(message_);
  if (cached.isObject()) return iso->NewLocal<v8::Message>(cached);
  JSContext* cx = iso->cx();
  JS::RootedValue exception(cx, JS::Value::fromRawBits(exception_));
  JS::Value stack_value = JS::Value::fromRawBits(stack_);
  JS::RootedObject stack(
      cx, stack_value.isObject() ? &stack_value.toObject() : nullptr);
  internal::AnyRealmScope realm(
      iso, exception.isObject() ? &exception.toObject() : stack.get());
  if (!realm.ok()) return Local<v8::Message>();
  JSObject* message = internal::NewMessageObject(iso, exception, stack);
  if (message == nullptr) {
    JS_ClearPendingException(cx);
    return Local<v8::Message>();
  }
  // Made on first request, then kept with the caught exception.
  const_cast<TryCatch*>(this)->message_ = JS::ObjectValue(*message).asRawBits();
  return iso->NewLocal<v8::Message>(JS::ObjectValue(*message));
}

MaybeLocal<Value> TryCatch::StackTrace(Local<Context> context) const {
  if (!HasCaught()) return MaybeLocal<Value>();
  return StackTrace(context, Exception());
}

MaybeLocal<Value> TryCatch::StackTrace(Local<Context> context,
                                       Local<Value> exception) {
  if (exception.IsEmpty() || !internal::ValueOf(exception).isObject()) {
    return MaybeLocal<Value>();
  }
  internal::ContextScope scope(context);
  JSContext* cx = scope.cx();
  IsolateImpl* iso = scope.isolate();
  JS::RootedObject obj(cx, internal::ObjectOf(exception));
  bool has = false;
  if (!JS_HasProperty(cx, obj, "stack", &has)) {
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  if (!has) return MaybeLocal<Value>();
  JS::RootedValue stack(cx);
  if (!JS_GetProperty(cx, obj, "stack", &stack)) {
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  return iso->NewLocal<Value>(stack);
}

// ---------------------------------------------------------------------------
// Isolate: listeners and stack-trace options.

bool Isolate::AddMessageListener(MessageCallback that, Local<Value> data) {
  return AddMessageListenerWithErrorLevel(that, kMessageError, data);
}

bool Isolate::AddMessageListenerWithErrorLevel(MessageCallback that,
                                               int message_levels,
                                               Local<Value> data) {
  IsolateImpl* iso = IsolateImpl::From(this);
  internal::ErrorsIsolateState* state = internal::GetErrorsState(iso);
  state->listeners.emplace_back();
  auto& listener = state->listeners.back();
  listener.callback = that;
  listener.levels = message_levels;
  listener.data =
      data.IsEmpty() ? JS::UndefinedValue() : internal::ValueOf(data);
  return true;
}

void Isolate::RemoveMessageListeners(MessageCallback that) {
  internal::ErrorsIsolateState* state =
      internal::FindErrorsState(IsolateImpl::From(this));
  if (state == nullptr) return;
  state->listeners.remove_if(
      [that](const auto& listener) { return listener.callback == that; });
}

void Isolate::SetCaptureStackTraceForUncaughtExceptions(bool capture,
                                                        int frame_limit) {
  internal::ErrorsIsolateState* state =
      internal::GetErrorsState(IsolateImpl::From(this));
  state->capture_uncaught = capture;
  state->capture_frame_limit = frame_limit;
}

void Isolate::SetPrepareStackTraceCallback(PrepareStackTraceCallback callback) {
  internal::GetErrorsState(IsolateImpl::From(this))->prepare_callback =
      callback;
}

}  // namespace v8
