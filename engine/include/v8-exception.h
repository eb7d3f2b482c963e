#ifndef INCLUDE_V8_EXCEPTION_H_
#define INCLUDE_V8_EXCEPTION_H_

#include <cstddef>

#include "v8-internal.h"
#include "v8-local-handle.h"

namespace v8 {

class Context;
class Isolate;
class Message;
class StackTrace;
class String;
class Value;

// Makes error objects in the current context.
class V8_EXPORT Exception {
 public:
  static Local<Value> RangeError(Local<String> message);
  static Local<Value> ReferenceError(Local<String> message);
  static Local<Value> SyntaxError(Local<String> message);
  static Local<Value> TypeError(Local<String> message);
  static Local<Value> WasmCompileError(Local<String> message);
  static Local<Value> WasmLinkError(Local<String> message);
  static Local<Value> WasmRuntimeError(Local<String> message);
  static Local<Value> Error(Local<String> message);

  static Local<Message> CreateMessage(Isolate* isolate, Local<Value> exception);
  static Local<StackTrace> GetStackTrace(Local<Value> exception);
};

// Catches exceptions thrown while it is the innermost handler: by scripts
// that native code called, and by native code through ThrowException.
class V8_EXPORT TryCatch {
 public:
  explicit TryCatch(Isolate* isolate);
  ~TryCatch();

  bool HasCaught() const;
  bool CanContinue() const;
  bool HasTerminated() const;
  Local<Value> ReThrow();
  Local<Value> Exception() const;
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> StackTrace(
      Local<Context> context) const;
  V8_WARN_UNUSED_RESULT static MaybeLocal<Value> StackTrace(
      Local<Context> context, Local<Value> exception);
  Local<v8::Message> Message() const;
  void Reset();
  void SetVerbose(bool value);
  bool IsVerbose() const;
  void SetCaptureMessage(bool value);

  TryCatch(const TryCatch&) = delete;
  void operator=(const TryCatch&) = delete;

 private:
  void* operator new(size_t size);
  void operator delete(void*, size_t);

  friend class internal::IsolateImpl;
  Isolate* isolate_;
  TryCatch* next_;
  int callback_depth_;
  // The caught value and the stack at the throw, both traced by the engine.
  internal::Slot exception_;
  internal::Slot stack_;
  internal::Slot message_;
  bool has_caught_ : 1;
  bool has_terminated_ : 1;
  bool is_verbose_ : 1;
  bool capture_message_ : 1;
  bool rethrow_ : 1;
};

// Not in V8. A native function callback may end its call at once by throwing
// a C++ exception of a class derived from this one, when
// NativeCallbackAbort::CanUnwind() says that only the embedder's own frames
// lie between it and the call's entry. The entry catches it, after every
// destructor between has run, and throws MakeException()'s value to the
// script that made the call.
class V8_EXPORT NativeCallbackAbort {
 public:
  virtual ~NativeCallbackAbort();
  virtual Local<Value> MakeException(Isolate* isolate) const = 0;
  // True when the innermost native call of the current thread is a script's
  // call of a function template's callback and every frame between here and
  // it belongs to the library that holds this layer.
  static bool CanUnwind();
};

}  // namespace v8

#endif  // INCLUDE_V8_EXCEPTION_H_
