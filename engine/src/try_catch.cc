// TryCatch: the embedder's handler for exceptions. The routing itself lives
// in IsolateImpl::Throw; a TryCatch only records what reached it.
#include "api.h"

namespace v8 {

using internal::IsolateImpl;

TryCatch::TryCatch(Isolate* isolate)
    : isolate_(isolate),
      exception_(JS::UndefinedValue().asRawBits()),
      stack_(JS::NullValue().asRawBits()),
      message_(JS::UndefinedValue().asRawBits()),
      has_caught_(false),
      has_terminated_(false),
      is_verbose_(false),
      capture_message_(true),
      rethrow_(false) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  next_ = iso->try_catch_top();
  callback_depth_ = iso->callback_depth();
  iso->set_try_catch_top(this);
}

TryCatch::~TryCatch() {
  IsolateImpl* iso = IsolateImpl::From(isolate_);
  if (iso->try_catch_top() != this) {
    internal::Fatal("v8::TryCatch::~TryCatch()",
                    "TryCatch scopes must be destroyed in reverse order");
  }
  iso->set_try_catch_top(next_);
  if (rethrow_ && has_caught_) {
    JSContext* cx = iso->cx();
    if (has_terminated_) {
      // Termination goes on to the next handler.
      iso->ReportFailure();
      return;
    }
    JS::RootedValue exception(cx, JS::Value::fromRawBits(exception_));
    JS::RootedValue stack(cx, JS::Value::fromRawBits(stack_));
    iso->Throw(exception, stack.isObject() ? &stack.toObject() : nullptr);
  }
}

bool TryCatch::HasCaught() const { return has_caught_; }

bool TryCatch::CanContinue() const { return !has_terminated_; }

bool TryCatch::HasTerminated() const { return has_terminated_; }

Local<Value> TryCatch::ReThrow() {
  if (!has_caught_) return Local<Value>();
  rethrow_ = true;
  return IsolateImpl::From(isolate_)->undefined();
}

Local<Value> TryCatch::Exception() const {
  if (!has_caught_) return Local<Value>();
  return IsolateImpl::From(isolate_)->NewLocal<Value>(
      JS::Value::fromRawBits(exception_));
}

void TryCatch::Reset() {
  has_caught_ = false;
  has_terminated_ = false;
  rethrow_ = false;
  exception_ = JS::UndefinedValue().asRawBits();
  stack_ = JS::NullValue().asRawBits();
  message_ = JS::UndefinedValue().asRawBits();
}

void TryCatch::SetVerbose(bool value) { is_verbose_ = value; }

bool TryCatch::IsVerbose() const { return is_verbose_; }

void TryCatch::SetCaptureMessage(bool value) { capture_message_ = value; }

Local<Value> Isolate::ThrowError(const char* message) {
  IsolateImpl* iso = IsolateImpl::From(this);
  Local<String> text;
  if (!String::NewFromUtf8(this, message).ToLocal(&text)) {
    return iso->undefined();
  }
  return ThrowError(text);
}

Local<Value> Isolate::ThrowError(Local<String> message) {
  return ThrowException(Exception::Error(message));
}

}  // namespace v8
