#include "base_object.h"

#include "env.h"
#include "realm.h"
#include "vorn_messaging.h"

namespace vorn {

using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Object;
using v8::Value;

BaseObject::BaseObject(Realm* realm, Local<Object> object)
    : persistent_handle_(realm->isolate(), object), realm_(realm) {
  CHECK_EQ(false, object.IsEmpty());
  CHECK_GE(object->InternalFieldCount(), BaseObject::kInternalFieldCount);
  SetInternalFields(object, static_cast<void*>(this));
  realm->TrackBaseObject(this);
}

BaseObject::BaseObject(Environment* env, Local<Object> object)
    : BaseObject(env->principal_realm(), object) {}

BaseObject::~BaseObject() {
  realm()->UntrackBaseObject(this);

  if (has_pointer_data()) [[unlikely]] {
    PointerData* metadata = pointer_data();
    CHECK_EQ(metadata->strong_ptr_count, 0);
    metadata->self = nullptr;
    // Weak pointers still read the counts; the last one frees them.
    if (metadata->weak_ptr_count == 0) delete metadata;
  }

  if (persistent_handle_.IsEmpty()) {
    // The script object is already gone.
    return;
  }

  {
    HandleScope handle_scope(realm()->isolate());
    object()->SetAlignedPointerInInternalField(BaseObject::kSlot, nullptr);
  }
}

void BaseObject::WeakCallback(const v8::WeakCallbackInfo<BaseObject>& data) {
  BaseObject* obj = data.GetParameter();
  // The script object is gone; a later lookup must not reach it.
  obj->persistent_handle_.Reset();
  CHECK_IMPLIES(obj->has_pointer_data(),
                obj->pointer_data()->strong_ptr_count == 0);
  obj->OnGCCollect();
}

void BaseObject::DeleteMe(void* data) {
  BaseObject* self = static_cast<BaseObject*>(data);
  if (self->has_pointer_data() && self->pointer_data()->strong_ptr_count > 0) {
    // Held by strong pointers past teardown: detach so the last one frees it.
    return self->Detach();
  }
  delete self;
}

Local<FunctionTemplate> BaseObject::GetConstructorTemplate(
    IsolateData* isolate_data) {
  return isolate_data->base_object_ctor_template();
}

Local<FunctionTemplate> BaseObject::GetConstructorTemplate(Environment* env) {
  return GetConstructorTemplate(env->isolate_data());
}

void BaseObject::LazilyInitializedJSTemplateConstructor(
    const FunctionCallbackInfo<Value>& args) {
  DCHECK(args.IsConstructCall());
  CHECK_GE(args.This()->InternalFieldCount(), BaseObject::kInternalFieldCount);
  SetInternalFields(args.This(), nullptr);
}

Local<FunctionTemplate> BaseObject::MakeLazilyInitializedJSTemplate(
    IsolateData* isolate_data) {
  Local<FunctionTemplate> t = NewFunctionTemplate(
      isolate_data->isolate(), LazilyInitializedJSTemplateConstructor);
  t->Inherit(BaseObject::GetConstructorTemplate(isolate_data));
  t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  return t;
}

Local<FunctionTemplate> BaseObject::MakeLazilyInitializedJSTemplate(
    Environment* env) {
  return MakeLazilyInitializedJSTemplate(env->isolate_data());
}

Local<Object> BaseObject::WrappedObject() const { return object(); }

bool BaseObject::IsRootNode() const { return !persistent_handle_.IsWeak(); }

BaseObject::TransferMode BaseObject::GetTransferMode() const {
  return TransferMode::kUntransferable;
}

// Transferable classes override this; by default nothing is transferred.
std::unique_ptr<worker::TransferData> BaseObject::TransferForMessaging() {
  return {};
}

std::unique_ptr<worker::TransferData> BaseObject::CloneForMessaging() const {
  return {};
}

Maybe<std::vector<BaseObjectPtr<BaseObject>>> BaseObject::NestedTransferables()
    const {
  return Just(std::vector<BaseObjectPtr<BaseObject>>{});
}

Maybe<bool> BaseObject::FinalizeTransferRead(Local<v8::Context> context,
                                             v8::ValueDeserializer* deserializer) {
  return Just(true);
}

}  // namespace vorn
