// Data: what a handle refers to when it may not be a script value, and
// FixedArray (a script array the embedder only reads).
#include "api.h"

namespace v8 {

using internal::IsolateImpl;

namespace {

bool IsRecord(const Data* data) {
  return internal::TemplateRecordOf(internal::CurrentIsolate(),
                                    internal::ValueOf(data)) != nullptr;
}

bool HasClass(const Data* data, const JSClass* clasp) {
  JS::Value v = internal::ValueOf(data);
  return v.isObject() && JS::GetClass(&v.toObject()) == clasp;
}

}  // namespace

bool Data::IsValue() const {
  JS::Value v = internal::ValueOf(this);
  if (v.isPrivateGCThing()) return false;
  if (v.isObject()) return !HasClass(this, internal::PrivateClass());
  return !IsRecord(this);
}

bool Data::IsModule() const {
  return internal::IsModuleObject(internal::ValueOf(this));
}

bool Data::IsPrivate() const { return HasClass(this, internal::PrivateClass()); }

bool Data::IsObjectTemplate() const {
  const internal::RecordHeader* r = internal::TemplateRecordOf(
      internal::CurrentIsolate(), internal::ValueOf(this));
  return r != nullptr && r->kind == internal::RecordKind::kObjectTemplate;
}

bool Data::IsFunctionTemplate() const {
  const internal::RecordHeader* r = internal::TemplateRecordOf(
      internal::CurrentIsolate(), internal::ValueOf(this));
  return r != nullptr && r->kind == internal::RecordKind::kFunctionTemplate;
}

// A context's handle holds its global, which is also an object value.
bool Data::IsContext() const { return HasClass(this, internal::GlobalClass()); }

int FixedArray::Length() const {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject array(cx, internal::ObjectOf(this));
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) {
    internal::CurrentIsolate()->ReportFailure();
    return 0;
  }
  return static_cast<int>(length);
}

Local<Data> FixedArray::Get(Local<Context> context, int i) const {
  internal::ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject array(cx, internal::ObjectOf(this));
  JS::RootedValue item(cx);
  if (i < 0 || !JS_GetElement(cx, array, static_cast<uint32_t>(i), &item)) {
    if (JS_IsExceptionPending(cx)) scope.isolate()->ReportFailure();
    return scope.isolate()->undefined();
  }
  return scope.isolate()->NewLocal<Data>(item);
}

}  // namespace v8
