// Binding `util`: engine facts the language does not expose (promise state,
// proxy parts, constructor names, non-index keys), the per-isolate private
// symbols, a blocking sleep, handle-type guessing, well-formed UTF-16 and
// WeakReference.

#include <cstdint>
#include <cstring>

#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "util-inl.h"
#include "uv.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_snapshotable.h"

namespace vorn {
namespace util {

using v8::ALL_PROPERTIES;
using v8::Array;
using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BigInt;
using v8::Boolean;
using v8::Context;
using v8::External;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Global;
using v8::IndexFilter;
using v8::Integer;
using v8::Isolate;
using v8::KeyCollectionMode;
using v8::Local;
using v8::Object;
using v8::ObjectTemplate;
using v8::ONLY_CONFIGURABLE;
using v8::ONLY_ENUMERABLE;
using v8::ONLY_WRITABLE;
using v8::Promise;
using v8::PropertyFilter;
using v8::Proxy;
using v8::SKIP_STRINGS;
using v8::SKIP_SYMBOLS;
using v8::String;
using v8::TryCatch;
using v8::Uint8Array;
using v8::Uint32;
using v8::Value;

// Promise states as the engine numbers them, under the names scripts use.
enum PromiseStateConstant {
  kPending = static_cast<int>(Promise::PromiseState::kPending),
  kFulfilled = static_cast<int>(Promise::PromiseState::kFulfilled),
  kRejected = static_cast<int>(Promise::PromiseState::kRejected),
};

static void GetPromiseDetails(const FunctionCallbackInfo<Value>& args) {
  // Called for any inspected value, so a non-promise is not an error.
  if (!args[0]->IsPromise()) return;
  Isolate* isolate = args.GetIsolate();
  Local<Promise> promise = args[0].As<Promise>();
  int state = static_cast<int>(promise->State());
  Local<Value> values[2] = {Integer::New(isolate, state)};
  size_t number_of_values = 1;
  if (state != kPending) values[number_of_values++] = promise->Result();
  args.GetReturnValue().Set(Array::New(isolate, values, number_of_values));
}

static void GetProxyDetails(const FunctionCallbackInfo<Value>& args) {
  // Called for any inspected value, so a non-proxy is not an error.
  if (!args[0]->IsProxy()) return;
  Local<Proxy> proxy = args[0].As<Proxy>();
  // Without a second argument both parts are wanted, as with `true`.
  if (args.Length() == 1 || args[1]->IsTrue()) {
    Local<Value> parts[] = {proxy->GetTarget(), proxy->GetHandler()};
    args.GetReturnValue().Set(
        Array::New(args.GetIsolate(), parts, arraysize(parts)));
  } else {
    args.GetReturnValue().Set(proxy->GetTarget());
  }
}

static void IsArrayBufferDetached(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(args[0]->IsArrayBuffer() &&
                            args[0].As<ArrayBuffer>()->WasDetached());
}

static void PreviewEntries(const FunctionCallbackInfo<Value>& args) {
  if (!args[0]->IsObject()) return;
  Isolate* isolate = args.GetIsolate();
  Local<Object> object = args[0].As<Object>();
  if (!object->IsMapIterator() && !object->IsSetIterator() &&
      !object->IsWeakMap() && !object->IsWeakSet()) {
    return;
  }
  bool is_key_value;
  Local<Array> entries;
  if (!object->PreviewEntries(&is_key_value).ToLocal(&entries)) return;
  if (args.Length() == 1) {
    args.GetReturnValue().Set(entries);
    return;
  }
  Local<Value> result[] = {entries, Boolean::New(isolate, is_key_value)};
  args.GetReturnValue().Set(Array::New(isolate, result, arraysize(result)));
}

static void GetOwnNonIndexProperties(const FunctionCallbackInfo<Value>& args) {
  Local<Context> context = args.GetIsolate()->GetCurrentContext();

  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsUint32());

  Local<Object> object = args[0].As<Object>();
  Local<Array> properties;
  PropertyFilter filter =
      static_cast<PropertyFilter>(args[1].As<Uint32>()->Value());

  if (!object
           ->GetPropertyNames(context,
                              KeyCollectionMode::kOwnOnly,
                              filter,
                              IndexFilter::kSkipIndices)
           .ToLocal(&properties)) {
    return;
  }
  args.GetReturnValue().Set(properties);
}

static void GetConstructorName(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsObject());
  Local<Object> object = args[0].As<Object>();
  args.GetReturnValue().Set(object->GetConstructorName());
}

static void GetExternalValue(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsExternal());
  Isolate* isolate = args.GetIsolate();
  Local<External> external = args[0].As<External>();
  void* ptr = external->Value();
  uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr));
  args.GetReturnValue().Set(BigInt::NewFromUnsigned(isolate, value));
}

static void Sleep(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsUint32());
  uint32_t msec = args[0].As<Uint32>()->Value();
  uv_sleep(msec);
}

static void ArrayBufferViewHasBuffer(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsArrayBufferView());
  args.GetReturnValue().Set(args[0].As<ArrayBufferView>()->HasBuffer());
}

// A reference to an object that is weak while its count is 0 and strong
// while it is above 0. It dies with its own script object.
class WeakReference : public SnapshotableObject {
 public:
  WeakReference(Environment* env,
                Local<Object> object,
                Local<Object> target)
      : SnapshotableObject(env, object,
                           EmbedderObjectType::k_util_weak_reference) {
    MakeWeak();
    target_.Reset(env->isolate(), target);
    target_.SetWeak();
  }

  std::vector<uint8_t> Serialize(int index) override {
    std::vector<uint8_t> record = BaseRecord(WeakReferenceFieldInfo::kSize);
    // The target itself comes back with the replay; the record says whether
    // there was one.
    const uint64_t target = target_.IsEmpty() ? 0 : index + 1;
    memcpy(record.data() + 16, &target, sizeof(target));
    memcpy(record.data() + 24, &reference_count_, sizeof(reference_count_));
    return record;
  }

  bool Restore(Local<Context> context,
               const std::vector<uint8_t>& record) override {
    if (record.size() != WeakReferenceFieldInfo::kSize) return false;
    memcpy(&reference_count_, record.data() + 24, sizeof(reference_count_));
    if (target_.IsEmpty()) return true;
    if (reference_count_ == 0) {
      target_.SetWeak();
    } else {
      target_.ClearWeak();
    }
    return true;
  }

  static void New(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    CHECK(args.IsConstructCall());
    CHECK(args[0]->IsObject());
    new WeakReference(env, args.This(), args[0].As<Object>());
  }

  static void Get(const FunctionCallbackInfo<Value>& args) {
    WeakReference* weak_ref = Unwrap<WeakReference>(args.Holder());
    if (weak_ref == nullptr) return;
    Isolate* isolate = args.GetIsolate();
    if (!weak_ref->target_.IsEmpty())
      args.GetReturnValue().Set(weak_ref->target_.Get(isolate));
  }

  static void GetRef(const FunctionCallbackInfo<Value>& args) {
    WeakReference* weak_ref = Unwrap<WeakReference>(args.Holder());
    if (weak_ref == nullptr) return;
    Isolate* isolate = args.GetIsolate();
    args.GetReturnValue().Set(v8::Number::New(
        isolate, static_cast<double>(weak_ref->reference_count_)));
  }

  static void IncRef(const FunctionCallbackInfo<Value>& args) {
    WeakReference* weak_ref = Unwrap<WeakReference>(args.Holder());
    if (weak_ref == nullptr) return;
    weak_ref->reference_count_++;
    if (weak_ref->target_.IsEmpty()) return;
    if (weak_ref->reference_count_ == 1) weak_ref->target_.ClearWeak();
  }

  static void DecRef(const FunctionCallbackInfo<Value>& args) {
    WeakReference* weak_ref = Unwrap<WeakReference>(args.Holder());
    if (weak_ref == nullptr) return;
    CHECK_GE(weak_ref->reference_count_, 1);
    weak_ref->reference_count_--;
    if (weak_ref->target_.IsEmpty()) return;
    if (weak_ref->reference_count_ == 0) weak_ref->target_.SetWeak();
  }

  SET_MEMORY_INFO_NAME(WeakReference)
  SET_SELF_SIZE(WeakReference)
  SET_NO_MEMORY_INFO()

 private:
  Global<Object> target_;
  uint64_t reference_count_ = 0;
};

static void GuessHandleType(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  int fd;
  if (!args[0]->Int32Value(env->context()).To(&fd)) return;
  CHECK_GE(fd, 0);

  uv_handle_type t = uv_guess_handle(fd);
  const char* type = nullptr;

  switch (t) {
    case UV_TCP:
      type = "TCP";
      break;
    case UV_TTY:
      type = "TTY";
      break;
    case UV_UDP:
      type = "UDP";
      break;
    case UV_FILE:
      type = "FILE";
      break;
    case UV_NAMED_PIPE:
      type = "PIPE";
      break;
    case UV_UNKNOWN_HANDLE:
      type = "UNKNOWN";
      break;
    default:
      ABORT();
  }

  args.GetReturnValue().Set(OneByteString(env->isolate(), type));
}

static void ToUSVString(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 2);
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsNumber());

  TwoByteValue value(env->isolate(), args[0]);

  int64_t start = args[1]->IntegerValue(env->context()).FromJust();
  CHECK_GE(start, 0);

  const size_t length = value.length();
  for (size_t i = static_cast<size_t>(start); i < length; i++) {
    char16_t c = value[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    if (c <= 0xDBFF && i + 1 < length && value[i + 1] >= 0xDC00 &&
        value[i + 1] <= 0xDFFF) {
      // A well-formed pair: keep both halves.
      i++;
      continue;
    }
    value[i] = 0xFFFD;
  }

  Local<String> result;
  if (!String::NewFromTwoByte(env->isolate(),
                              *value,
                              v8::NewStringType::kNormal,
                              static_cast<int>(length))
           .ToLocal(&result)) {
    return;
  }
  args.GetReturnValue().Set(result);
}

// The private symbols scripts reach through `privateSymbols`, under these
// keys and in this order.
#define UTIL_PRIVATE_SYMBOLS(V)                                               \
  V("arrow_message_private_symbol", arrow_message_private_symbol)             \
  V("contextify_context_private_symbol", contextify_context_private_symbol)   \
  V("decorated_private_symbol", decorated_private_symbol)                     \
  V("vrapi_type_tag", vrapi_type_tag)                                         \
  V("vrapi_wrapper", vrapi_wrapper)                                           \
  V("untransferable_object_private_symbol",                                   \
    untransferable_object_private_symbol)                                     \
  V("transfer_proxy_private_symbol", transfer_proxy_private_symbol)           \
  V("exiting_aliased_Uint32Array", exit_info_private_symbol)

// (name, value) of the "constants" object.
#define UTIL_CONSTANTS(V)                                                     \
  V(kPending, kPending)                                                       \
  V(kFulfilled, kFulfilled)                                                   \
  V(kRejected, kRejected)                                                     \
  V(ALL_PROPERTIES, ALL_PROPERTIES)                                           \
  V(ONLY_WRITABLE, ONLY_WRITABLE)                                             \
  V(ONLY_ENUMERABLE, ONLY_ENUMERABLE)                                         \
  V(ONLY_CONFIGURABLE, ONLY_CONFIGURABLE)                                     \
  V(SKIP_STRINGS, SKIP_STRINGS)                                               \
  V(SKIP_SYMBOLS, SKIP_SYMBOLS)

void Initialize(Local<Object> target,
                Local<Value> unused,
                Local<Context> context,
                void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  IsolateData* isolate_data = env->isolate_data();

  // The engine's [get, set] maker for globals scripts may replace, whose
  // bare references it reads much faster than through script getters.
  {
    Local<String> key = FIXED_ONE_BYTE_STRING(isolate, "replaceableAccessor");
    target
        ->Set(context, key,
              context->GetExtrasBindingObject()->Get(context, key).ToLocalChecked())
        .Check();
  }

  {
    Local<ObjectTemplate> tmpl = ObjectTemplate::New(isolate);
#define V(key, accessor)                                                      \
  tmpl->Set(OneByteString(isolate, key), isolate_data->accessor());
    UTIL_PRIVATE_SYMBOLS(V)
#undef V
    target
        ->Set(context,
              FIXED_ONE_BYTE_STRING(isolate, "privateSymbols"),
              tmpl->NewInstance(context).ToLocalChecked())
        .Check();
  }

  {
    Local<Object> constants = Object::New(isolate);
#define V(name, value)                                                        \
  constants                                                                   \
      ->Set(context,                                                          \
            FIXED_ONE_BYTE_STRING(isolate, #name),                            \
            Integer::New(isolate, static_cast<int32_t>(value)))               \
      .Check();
    UTIL_CONSTANTS(V)
#undef V
    target
        ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "constants"), constants)
        .Check();
  }

  SetMethodNoSideEffect(context, target, "getPromiseDetails",
                        GetPromiseDetails);
  SetMethodNoSideEffect(context, target, "getProxyDetails", GetProxyDetails);
  SetMethodNoSideEffect(context, target, "isArrayBufferDetached",
                        IsArrayBufferDetached);
  SetMethodNoSideEffect(context, target, "previewEntries", PreviewEntries);
  SetMethodNoSideEffect(context, target, "getOwnNonIndexProperties",
                        GetOwnNonIndexProperties);
  SetMethodNoSideEffect(context, target, "getConstructorName",
                        GetConstructorName);
  SetMethodNoSideEffect(context, target, "getExternalValue", GetExternalValue);
  SetMethod(context, target, "sleep", Sleep);
  SetMethod(context, target, "arrayBufferViewHasBuffer",
            ArrayBufferViewHasBuffer);

  // Scripts set it to say whether an uncaught exception should abort.
  target
      ->Set(context,
            FIXED_ONE_BYTE_STRING(isolate, "shouldAbortOnUncaughtToggle"),
            env->should_abort_on_uncaught_toggle().GetJSArray())
      .Check();

  Local<FunctionTemplate> weak_ref =
      NewFunctionTemplate(isolate, WeakReference::New);
  weak_ref->InstanceTemplate()->SetInternalFieldCount(
      WeakReference::kInternalFieldCount);
  weak_ref->Inherit(BaseObject::GetConstructorTemplate(env));
  SetProtoMethod(isolate, weak_ref, "get", WeakReference::Get);
  SetProtoMethod(isolate, weak_ref, "getRef", WeakReference::GetRef);
  SetProtoMethod(isolate, weak_ref, "incRef", WeakReference::IncRef);
  SetProtoMethod(isolate, weak_ref, "decRef", WeakReference::DecRef);
  SetConstructorFunction(context, target, "WeakReference", weak_ref);

  SetMethod(context, target, "guessHandleType", GuessHandleType);

  SetMethodNoSideEffect(context, target, "toUSVString", ToUSVString);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetPromiseDetails);
  registry->Register(GetProxyDetails);
  registry->Register(IsArrayBufferDetached);
  registry->Register(PreviewEntries);
  registry->Register(GetOwnNonIndexProperties);
  registry->Register(GetConstructorName);
  registry->Register(GetExternalValue);
  registry->Register(Sleep);
  registry->Register(ArrayBufferViewHasBuffer);
  registry->Register(WeakReference::New);
  registry->Register(WeakReference::Get);
  registry->Register(WeakReference::GetRef);
  registry->Register(WeakReference::IncRef);
  registry->Register(WeakReference::DecRef);
  registry->Register(GuessHandleType);
  registry->Register(ToUSVString);
}

}  // namespace util
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(util, vorn::util::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(util, vorn::util::RegisterExternalReferences)
