// The stable C interface over binary data and the remaining values: Buffers,
// ArrayBuffers, typed arrays and DataViews; promises, dates and scripts;
// finalizers on any object, external memory, instance data and versions.
#include "vorn_api.h"
#include "vorn_api_internal.h"
#include "vorn_buffer.h"
#include "vorn_metadata.h"

using v8::Local;
using v8::Value;
using v8impl::Clear;
using v8impl::JsValue;
using v8impl::ScriptCall;
using v8impl::SetStatus;
using v8impl::TestValue;
using v8impl::V8Value;

// ---- Buffers -------------------------------------------------------------------

namespace {

// The record behind an external Buffer's free callback. It holds the
// environment, so the add-on's finalizer can still run when the memory is
// released at the Environment's end.
class BufferFinalizer {
 public:
  BufferFinalizer(vrapi_env env, vrapi_finalize cb, void* hint)
      : env_(env), cb_(cb), hint_(hint) {
    env_->Ref();
  }
  ~BufferFinalizer() { env_->Unref(); }

  // Called once on the loop thread when the memory is no longer used.
  static void FreeCallback(char* data, void* hint) {
    auto* finalizer = static_cast<BufferFinalizer*>(hint);
    if (finalizer->cb_ != nullptr) {
      finalizer->env_->CallFinalizer(finalizer->cb_, data, finalizer->hint_);
    }
    delete finalizer;
  }

 private:
  vrapi_env env_;
  vrapi_finalize cb_;
  void* hint_;
};

inline char* ViewData(Local<v8::ArrayBufferView> view) {
  return static_cast<char*>(view->Buffer()->Data()) + view->ByteOffset();
}

}  // namespace

vrapi_status vrapi_create_buffer(vrapi_env env, size_t size, void** data,
                                 vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  Local<v8::Object> buffer;
  if (!vorn::Buffer::New(env->isolate, size).ToLocal(&buffer)) {
    return SetStatus(env, vrapi_generic_failure);
  }
  *result = JsValue(buffer);
  if (data != nullptr) *data = vorn::Buffer::Data(buffer);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_create_external_buffer(vrapi_env env, size_t length,
                                          void* data,
                                          vrapi_finalize finalize_cb,
                                          void* finalize_hint,
                                          vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  auto* finalizer = new BufferFinalizer(env, finalize_cb, finalize_hint);
  Local<v8::Object> buffer;
  if (!vorn::Buffer::New(env->isolate, static_cast<char*>(data), length,
                         BufferFinalizer::FreeCallback, finalizer)
           .ToLocal(&buffer)) {
    // The memory stays the add-on's: no finalizer for a Buffer never made.
    delete finalizer;
    return SetStatus(env, vrapi_generic_failure);
  }
  *result = JsValue(buffer);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_create_buffer_copy(vrapi_env env, size_t length,
                                      const void* data, void** result_data,
                                      vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  if (length > 0) CHECK_ARG(env, data);
  Local<v8::Object> buffer;
  if (!vorn::Buffer::Copy(env->isolate, static_cast<const char*>(data), length)
           .ToLocal(&buffer)) {
    return SetStatus(env, vrapi_generic_failure);
  }
  *result = JsValue(buffer);
  if (result_data != nullptr) *result_data = vorn::Buffer::Data(buffer);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_is_buffer(vrapi_env env, vrapi_value value, bool* result) {
  return TestValue(env, value, result, [](Local<Value> v) {
    return vorn::Buffer::HasInstance(v);
  });
}

vrapi_status vrapi_get_buffer_info(vrapi_env env, vrapi_value value,
                                   void** data, size_t* length) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  Local<Value> v = V8Value(value);
  // Anything but a view has no bytes to report.
  RETURN_STATUS_IF_FALSE(env, v->IsArrayBufferView(), vrapi_invalid_arg);
  Local<v8::ArrayBufferView> view = v.As<v8::ArrayBufferView>();
  if (data != nullptr) *data = ViewData(view);
  if (length != nullptr) *length = view->ByteLength();
  return Clear(env);
}

// ---- ArrayBuffers ------------------------------------------------------------------

vrapi_status vrapi_is_arraybuffer(vrapi_env env, vrapi_value value,
                                  bool* result) {
  return TestValue(env, value, result, [](Local<Value> v) {
    return v->IsArrayBuffer();
  });
}

vrapi_status vrapi_create_arraybuffer(vrapi_env env, size_t byte_length,
                                      void** data, vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  // Beyond the engine's limit the engine would end the process.
  RETURN_STATUS_IF_FALSE(env, byte_length <= vorn::Buffer::kMaxLength,
                         vrapi_invalid_arg);
  Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(env->isolate, byte_length);
  if (data != nullptr) *data = buffer->Data();
  *result = JsValue(buffer);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_create_external_arraybuffer(vrapi_env env,
                                               void* external_data,
                                               size_t byte_length,
                                               vrapi_finalize finalize_cb,
                                               void* finalize_hint,
                                               vrapi_value* result) {
  vrapi_value buffer;
  const vrapi_status status = vrapi_create_external_buffer(
      env, byte_length, external_data, finalize_cb, finalize_hint, &buffer);
  if (status != vrapi_ok) return status;
  return vrapi_get_typedarray_info(env, buffer, nullptr, nullptr, nullptr,
                                   result, nullptr);
}

vrapi_status vrapi_get_arraybuffer_info(vrapi_env env, vrapi_value arraybuffer,
                                        void** data, size_t* byte_length) {
  CHECK_ENV(env);
  CHECK_ARG(env, arraybuffer);
  Local<Value> v = V8Value(arraybuffer);
  RETURN_STATUS_IF_FALSE(env, v->IsArrayBuffer(), vrapi_invalid_arg);
  Local<v8::ArrayBuffer> buffer = v.As<v8::ArrayBuffer>();
  if (data != nullptr) *data = buffer->Data();
  if (byte_length != nullptr) *byte_length = buffer->ByteLength();
  return Clear(env);
}

vrapi_status vrapi_detach_arraybuffer(vrapi_env env, vrapi_value arraybuffer) {
  CHECK_ENV(env);
  CHECK_ARG(env, arraybuffer);
  Local<Value> v = V8Value(arraybuffer);
  RETURN_STATUS_IF_FALSE(env, v->IsArrayBuffer(), vrapi_arraybuffer_expected);
  Local<v8::ArrayBuffer> buffer = v.As<v8::ArrayBuffer>();
  RETURN_STATUS_IF_FALSE(env, buffer->IsDetachable(),
                         vrapi_detachable_arraybuffer_expected);
  buffer->Detach();
  return Clear(env);
}

vrapi_status vrapi_is_detached_arraybuffer(vrapi_env env, vrapi_value value,
                                           bool* result) {
  return TestValue(env, value, result, [](Local<Value> v) {
    return v->IsArrayBuffer() && v.As<v8::ArrayBuffer>()->WasDetached();
  });
}

// ---- Typed arrays and DataViews --------------------------------------------------

namespace {

struct TypedArrayKind {
  const char* name;
  size_t element_size;
  Local<v8::TypedArray> (*make)(Local<v8::ArrayBuffer>, size_t, size_t);
};

template <typename T>
Local<v8::TypedArray> MakeTyped(Local<v8::ArrayBuffer> buffer, size_t offset,
                                size_t length) {
  return T::New(buffer, offset, length);
}

// Indexed by vrapi_typedarray_type.
const TypedArrayKind kTypedArrayKinds[] = {
    {"Int8Array", 1, MakeTyped<v8::Int8Array>},
    {"Uint8Array", 1, MakeTyped<v8::Uint8Array>},
    {"Uint8ClampedArray", 1, MakeTyped<v8::Uint8ClampedArray>},
    {"Int16Array", 2, MakeTyped<v8::Int16Array>},
    {"Uint16Array", 2, MakeTyped<v8::Uint16Array>},
    {"Int32Array", 4, MakeTyped<v8::Int32Array>},
    {"Uint32Array", 4, MakeTyped<v8::Uint32Array>},
    {"Float32Array", 4, MakeTyped<v8::Float32Array>},
    {"Float64Array", 8, MakeTyped<v8::Float64Array>},
    {"BigInt64Array", 8, MakeTyped<v8::BigInt64Array>},
    {"BigUint64Array", 8, MakeTyped<v8::BigUint64Array>},
};
static_assert(sizeof(kTypedArrayKinds) / sizeof(kTypedArrayKinds[0]) ==
              vrapi_biguint64_array + 1);

vrapi_typedarray_type TypeOf(Local<v8::TypedArray> array) {
  Local<Value> v = array;
  if (v->IsInt8Array()) return vrapi_int8_array;
  if (v->IsUint8Array()) return vrapi_uint8_array;
  if (v->IsUint8ClampedArray()) return vrapi_uint8_clamped_array;
  if (v->IsInt16Array()) return vrapi_int16_array;
  if (v->IsUint16Array()) return vrapi_uint16_array;
  if (v->IsInt32Array()) return vrapi_int32_array;
  if (v->IsUint32Array()) return vrapi_uint32_array;
  if (v->IsFloat32Array()) return vrapi_float32_array;
  if (v->IsFloat64Array()) return vrapi_float64_array;
  if (v->IsBigInt64Array()) return vrapi_bigint64_array;
  return vrapi_biguint64_array;
}

// Whether offset + count * size bytes fit in `available`, without the sum
// wrapping around.
bool RangeFits(size_t offset, size_t count, size_t size, size_t available) {
  if (offset > available) return false;
  if (size != 0 && count > (available - offset) / size) return false;
  return true;
}

}  // namespace

vrapi_status vrapi_is_typedarray(vrapi_env env, vrapi_value value,
                                 bool* result) {
  return TestValue(env, value, result, [](Local<Value> v) {
    return v->IsTypedArray();
  });
}

vrapi_status vrapi_create_typedarray(vrapi_env env, vrapi_typedarray_type type,
                                     size_t length, vrapi_value arraybuffer,
                                     size_t byte_offset, vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, arraybuffer);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(arraybuffer);
  RETURN_STATUS_IF_FALSE(env, v->IsArrayBuffer(), vrapi_invalid_arg);
  const unsigned kind_index = static_cast<unsigned>(type);
  RETURN_STATUS_IF_FALSE(env, kind_index <= vrapi_biguint64_array,
                         vrapi_invalid_arg);
  const TypedArrayKind& kind = kTypedArrayKinds[kind_index];
  Local<v8::ArrayBuffer> buffer = v.As<v8::ArrayBuffer>();
  if (kind.element_size > 1 && byte_offset % kind.element_size != 0) {
    std::string message = std::string("start offset of ") + kind.name +
                          " should be a multiple of " +
                          std::to_string(kind.element_size);
    vrapi_throw_range_error(env, "ERR_VRAPI_INVALID_TYPEDARRAY_ALIGNMENT",
                            message.c_str());
    return SetStatus(env, vrapi_generic_failure);
  }
  if (!RangeFits(byte_offset, length, kind.element_size,
                 buffer->ByteLength())) {
    vrapi_throw_range_error(env, "ERR_VRAPI_INVALID_TYPEDARRAY_LENGTH",
                            "Invalid typed array length");
    return SetStatus(env, vrapi_generic_failure);
  }
  *result = JsValue(kind.make(buffer, byte_offset, length));
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_get_typedarray_info(vrapi_env env, vrapi_value typedarray,
                                       vrapi_typedarray_type* type,
                                       size_t* length, void** data,
                                       vrapi_value* arraybuffer,
                                       size_t* byte_offset) {
  CHECK_ENV(env);
  CHECK_ARG(env, typedarray);
  Local<Value> v = V8Value(typedarray);
  RETURN_STATUS_IF_FALSE(env, v->IsTypedArray(), vrapi_invalid_arg);
  Local<v8::TypedArray> array = v.As<v8::TypedArray>();
  if (type != nullptr) *type = TypeOf(array);
  if (length != nullptr) *length = array->Length();
  Local<v8::ArrayBuffer> buffer;
  if (data != nullptr || arraybuffer != nullptr) buffer = array->Buffer();
  if (data != nullptr) {
    *data = static_cast<char*>(buffer->Data()) + array->ByteOffset();
  }
  if (arraybuffer != nullptr) *arraybuffer = JsValue(buffer);
  if (byte_offset != nullptr) *byte_offset = array->ByteOffset();
  return Clear(env);
}

vrapi_status vrapi_is_dataview(vrapi_env env, vrapi_value value, bool* result) {
  return TestValue(env, value, result, [](Local<Value> v) {
    return v->IsDataView();
  });
}

vrapi_status vrapi_create_dataview(vrapi_env env, size_t byte_length,
                                   vrapi_value arraybuffer, size_t byte_offset,
                                   vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, arraybuffer);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(arraybuffer);
  RETURN_STATUS_IF_FALSE(env, v->IsArrayBuffer(), vrapi_invalid_arg);
  Local<v8::ArrayBuffer> buffer = v.As<v8::ArrayBuffer>();
  if (!RangeFits(byte_offset, byte_length, 1, buffer->ByteLength())) {
    vrapi_throw_range_error(
        env, "ERR_VRAPI_INVALID_DATAVIEW_ARGS",
        "byte_offset + byte_length should be less than or equal to the size "
        "in bytes of the array passed in");
    return SetStatus(env, vrapi_pending_exception);
  }
  *result = JsValue(v8::DataView::New(buffer, byte_offset, byte_length));
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_get_dataview_info(vrapi_env env, vrapi_value dataview,
                                     size_t* byte_length, void** data,
                                     vrapi_value* arraybuffer,
                                     size_t* byte_offset) {
  CHECK_ENV(env);
  CHECK_ARG(env, dataview);
  Local<Value> v = V8Value(dataview);
  RETURN_STATUS_IF_FALSE(env, v->IsDataView(), vrapi_invalid_arg);
  Local<v8::DataView> view = v.As<v8::DataView>();
  if (byte_length != nullptr) *byte_length = view->ByteLength();
  if (data != nullptr) *data = ViewData(view);
  if (arraybuffer != nullptr) *arraybuffer = JsValue(view->Buffer());
  if (byte_offset != nullptr) *byte_offset = view->ByteOffset();
  return Clear(env);
}

// ---- Promises ------------------------------------------------------------------

struct vrapi_deferred__ {
  v8::Global<v8::Promise::Resolver> resolver;
};

vrapi_status vrapi_create_promise(vrapi_env env, vrapi_deferred* deferred,
                                  vrapi_value* promise) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, deferred);
  CHECK_ARG(env, promise);
  Local<v8::Promise::Resolver> resolver;
  if (!v8::Promise::Resolver::New(env->context()).ToLocal(&resolver)) {
    return SetStatus(env, vrapi_generic_failure);
  }
  *deferred = new vrapi_deferred__{
      v8::Global<v8::Promise::Resolver>(env->isolate, resolver)};
  *promise = JsValue(resolver->GetPromise());
  SCRIPT_RETURN(env);
}

namespace {

vrapi_status Settle(vrapi_env env, vrapi_deferred deferred,
                    vrapi_value resolution, bool resolve) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, resolution);
  // A null deferred has nothing to settle.
  CHECK_ARG(env, deferred);
  Local<v8::Promise::Resolver> resolver = deferred->resolver.Get(env->isolate);
  delete deferred;
  v8::Maybe<bool> settled =
      resolve ? resolver->Resolve(env->context(), V8Value(resolution))
              : resolver->Reject(env->context(), V8Value(resolution));
  RETURN_STATUS_IF_FALSE(env, settled.FromMaybe(false), vrapi_generic_failure);
  SCRIPT_RETURN(env);
}

}  // namespace

vrapi_status vrapi_resolve_deferred(vrapi_env env, vrapi_deferred deferred,
                                    vrapi_value resolution) {
  return Settle(env, deferred, resolution, true);
}

vrapi_status vrapi_reject_deferred(vrapi_env env, vrapi_deferred deferred,
                                   vrapi_value rejection) {
  return Settle(env, deferred, rejection, false);
}

vrapi_status vrapi_is_promise(vrapi_env env, vrapi_value value,
                              bool* is_promise) {
  return TestValue(env, value, is_promise, [](Local<Value> v) {
    return v->IsPromise();
  });
}

// ---- Dates and scripts ------------------------------------------------------------

vrapi_status vrapi_create_date(vrapi_env env, double time,
                               vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  Local<Value> date;
  RETURN_STATUS_IF_FALSE(env, v8::Date::New(env->context(), time).ToLocal(&date),
                         vrapi_generic_failure);
  *result = JsValue(date);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_is_date(vrapi_env env, vrapi_value value, bool* is_date) {
  return TestValue(env, value, is_date, [](Local<Value> v) {
    return v->IsDate();
  });
}

vrapi_status vrapi_get_date_value(vrapi_env env, vrapi_value value,
                                  double* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsDate(), vrapi_date_expected);
  *result = v.As<v8::Date>()->ValueOf();
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_run_script(vrapi_env env, vrapi_value script,
                              vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, script);
  CHECK_ARG(env, result);
  Local<Value> source = V8Value(script);
  RETURN_STATUS_IF_FALSE(env, source->IsString(), vrapi_string_expected);
  Local<v8::Context> context = env->context();
  Local<v8::Script> compiled;
  RETURN_STATUS_IF_FALSE(
      env,
      v8::Script::Compile(context, source.As<v8::String>()).ToLocal(&compiled),
      vrapi_generic_failure);
  Local<Value> completion;
  RETURN_STATUS_IF_FALSE(env, compiled->Run(context).ToLocal(&completion),
                         vrapi_generic_failure);
  *result = JsValue(completion);
  SCRIPT_RETURN(env);
}

// ---- Finalizers, memory and instance data -------------------------------------------

vrapi_status vrapi_add_finalizer(vrapi_env env, vrapi_value js_object,
                                 void* finalize_data,
                                 vrapi_finalize finalize_cb,
                                 void* finalize_hint, vrapi_ref* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, js_object);
  CHECK_ARG(env, finalize_cb);
  Local<Value> v = V8Value(js_object);
  RETURN_STATUS_IF_FALSE(env, v->IsObject(), vrapi_invalid_arg);
  v8impl::Reference* reference =
      v8impl::Reference::New(env, v, 0, result == nullptr, finalize_cb,
                             finalize_data, finalize_hint);
  if (result != nullptr) *result = reinterpret_cast<vrapi_ref>(reference);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_adjust_external_memory(vrapi_env env,
                                          int64_t change_in_bytes,
                                          int64_t* adjusted_value) {
  CHECK_ENV(env);
  CHECK_ARG(env, adjusted_value);
  *adjusted_value =
      env->isolate->AdjustAmountOfExternalAllocatedMemory(change_in_bytes);
  return Clear(env);
}

vrapi_status vrapi_set_instance_data(vrapi_env env, void* data,
                                     vrapi_finalize finalize_cb,
                                     void* finalize_hint) {
  CHECK_ENV(env);
  // The data it replaces goes without its finalizer.
  if (env->instance_data != nullptr) {
    v8impl::RefBase::Delete(env->instance_data);
  }
  env->instance_data = new v8impl::RefBase(env, 0, true, finalize_cb, data,
                                           finalize_hint);
  return Clear(env);
}

vrapi_status vrapi_get_instance_data(vrapi_env env, void** data) {
  CHECK_ENV(env);
  CHECK_ARG(env, data);
  *data = env->instance_data == nullptr ? nullptr : env->instance_data->Data();
  return Clear(env);
}

// ---- Versions -------------------------------------------------------------------

vrapi_status vorn_api_get_vorn_version(vrapi_env env,
                                       const vorn_api_version** version) {
  CHECK_ENV(env);
  CHECK_ARG(env, version);
  static const vorn_api_version kVersion = {
      VORN_MAJOR_VERSION, VORN_MINOR_VERSION, VORN_PATCH_VERSION, "vorn"};
  *version = &kVersion;
  return Clear(env);
}
