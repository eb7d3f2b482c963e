// The stable C add-on interface: one add-on environment per loaded module,
// the call discipline every function follows, and the first layers of
// functions (values, objects, functions, errors, handle scopes).
#include "vorn_api.h"
#include "vorn_api_internal.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_dlib.h"
#include "vorn_errors.h"
#include "vorn_internals.h"
#include "vorn_url.h"

using v8::Local;
using v8::Value;
using v8impl::CallIntoModule;
using v8impl::Clear;
using v8impl::JsValue;
using v8impl::ScriptCall;
using v8impl::SetStatus;
using v8impl::ThrowIntoScript;
using v8impl::V8Value;

namespace {

const char* const kErrorMessages[] = {
    nullptr,
    "Invalid argument",
    "An object was expected",
    "A string was expected",
    "A string or symbol was expected",
    "A function was expected",
    "A number was expected",
    "A boolean was expected",
    "An array was expected",
    "Unknown failure",
    "An exception is pending",
    "The async work item was cancelled",
    "vrapi_escape_handle already called on scope",
    "Invalid handle scope usage",
    "Invalid callback scope usage",
    "Thread-safe function queue is full",
    "Thread-safe function handle is closing",
    "A bigint was expected",
    "A date was expected",
    "An arraybuffer was expected",
    "A detachable arraybuffer was expected",
    "Main thread would deadlock",
    "External buffers are not allowed",
};
constexpr int kLastStatus = vrapi_no_external_buffers_allowed;
static_assert(sizeof(kErrorMessages) / sizeof(kErrorMessages[0]) ==
              kLastStatus + 1);
static_assert(sizeof(vrapi_extended_error_info) == 24);
static_assert(offsetof(vrapi_extended_error_info, error_code) == 20);
static_assert(sizeof(vrapi_property_descriptor) == 64);
static_assert(sizeof(vrapi_type_tag) == 16);
static_assert(sizeof(Local<Value>) == sizeof(vrapi_value));

}  // namespace

namespace v8impl {

void ThrowIntoScript(vrapi_env env, Local<Value> value) {
  env->isolate->ThrowException(value);
}

void TriggerFatalException(vrapi_env env, Local<Value> error) {
  Local<v8::Message> message = v8::Exception::CreateMessage(env->isolate, error);
  vorn::errors::TriggerUncaughtException(env->isolate, error, message, false);
}

void HandleUncaughtCallbackException(vrapi_env env, bool always_fatal,
                                     Local<Value> error) {
  vorn::Environment* runtime = env->runtime_env();
  if (always_fatal ||
      runtime->options()->force_vorn_api_uncaught_exceptions_policy) {
    TriggerFatalException(env, error);
    return;
  }
  vorn::ProcessEmitDeprecationWarning(
      runtime,
      "Uncaught VR-API callback exception detected, please run vorn with "
      "option --force-vorn-api-uncaught-exceptions-policy=true to handle "
      "those exceptions properly.",
      "DEP0168");
}

}  // namespace v8impl

namespace {

void RunFinalizer(vrapi_env env, vrapi_finalize cb, void* data, void* hint) {
  v8::HandleScope scope(env->isolate);
  v8::Context::Scope context_scope(env->context());
  v8impl::CallbackIntoModule(env, true,
                             [&](vrapi_env e) { cb(e, data, hint); });
}

// A finalizer waiting for its loop turn. It holds the environment; when the
// Environment drops the task unrun at teardown, the finalizer runs then,
// so the add-on still gets its memory back and the environment is freed.
class DeferredFinalizer {
 public:
  DeferredFinalizer(vrapi_env env, vrapi_finalize cb, void* data, void* hint)
      : env_(env), cb_(cb), data_(data), hint_(hint) {
    env_->Ref();
  }
  ~DeferredFinalizer() {
    if (cb_ != nullptr) {
      env_->in_teardown = true;
      Run();
    }
    env_->Unref();
  }
  DeferredFinalizer(const DeferredFinalizer&) = delete;
  DeferredFinalizer& operator=(const DeferredFinalizer&) = delete;

  void Run() {
    vrapi_finalize cb = cb_;
    cb_ = nullptr;
    RunFinalizer(env_, cb, data_, hint_);
  }

 private:
  vrapi_env env_;
  vrapi_finalize cb_;
  void* data_;
  void* hint_;
};

}  // namespace

void vrapi_env__::CallFinalizer(vrapi_finalize cb, void* data, void* hint) {
  if (in_teardown) {
    RunFinalizer(this, cb, data, hint);
    return;
  }
  auto task = std::make_unique<DeferredFinalizer>(this, cb, data, hint);
  runtime_env()->SetImmediate(
      [task = std::move(task)](vorn::Environment*) { task->Run(); });
}

namespace {

// A string of `length` units (the automatic length up to the NUL); false
// for a length the engine must never see.
bool LengthFits(size_t length) {
  return length == VRAPI_AUTO_LENGTH || length <= INT_MAX;
}

struct FunctionBundle {
  vrapi_env env;
  vrapi_callback cb;
  void* data;
};

void DeleteBundle(vrapi_env env, void* data, void* hint) {
  delete static_cast<FunctionBundle*>(data);
}

void InvokeCallback(const v8::FunctionCallbackInfo<Value>& info) {
  auto* bundle =
      static_cast<FunctionBundle*>(info.Data().As<v8::External>()->Value());
  vrapi_env env = bundle->env;
  vrapi_value result = nullptr;
  bool threw = false;
  CallIntoModule(
      env,
      [&](vrapi_env e) {
        result = bundle->cb(
            e, reinterpret_cast<vrapi_callback_info>(
                   const_cast<v8::FunctionCallbackInfo<Value>*>(&info)));
      },
      [&](vrapi_env e, Local<Value> exception) {
        threw = true;
        ThrowIntoScript(e, exception);
      });
  if (!threw && result != nullptr) info.GetReturnValue().Set(V8Value(result));
}

void DropEnvironmentReference(void* arg) {
  static_cast<vrapi_env>(arg)->Unref();
}

std::string ModuleFileName(Local<v8::Context> context, Local<Value> module) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::TryCatch try_catch(isolate);
  Local<v8::Object> object;
  Local<Value> filename;
  if (!module->ToObject(context).ToLocal(&object) ||
      !object->Get(context, vorn::FIXED_ONE_BYTE_STRING(isolate, "filename"))
           .ToLocal(&filename) ||
      !filename->IsString()) {
    return std::string();
  }
  vorn::Utf8Value path(isolate, filename);
  return vorn::url::URL::FromFilePath(path.ToString()).href();
}

}  // namespace

namespace vorn {
namespace binding {

bool RegisterStableModule(DLib* dlib, Local<v8::Object> exports,
                          Local<Value> module, Local<v8::Context> context,
                          void* init) {
  vrapi_module_register_by_symbol(
      exports, module, context, reinterpret_cast<vrapi_addon_register_func>(init));
  return true;
}

}  // namespace binding
}  // namespace vorn

void vrapi_module_register_by_symbol(Local<v8::Object> exports,
                                     Local<Value> module,
                                     Local<v8::Context> context,
                                     vrapi_addon_register_func init) {
  vorn::Environment* env = vorn::Environment::GetCurrent(context);
  CHECK_NOT_NULL(env);
  v8::Isolate* isolate = context->GetIsolate();
  if (init == nullptr) {
    v8::HandleScope scope(isolate);
    isolate->ThrowException(v8::Exception::Error(vorn::FIXED_ONE_BYTE_STRING(
        isolate, "Module has no declared entry point.")));
    return;
  }
  vrapi_env addon_env = new vrapi_env__(context, ModuleFileName(context, module));
  env->AddCleanupHook(DropEnvironmentReference, addon_env);

  vrapi_value returned = nullptr;
  CallIntoModule(
      addon_env,
      [&](vrapi_env e) { returned = init(e, JsValue(exports)); },
      ThrowIntoScript);
  if (returned != nullptr && V8Value(returned) != exports) {
    // Its status does not matter: a failure is parked and then dropped.
    vrapi_set_named_property(addon_env, JsValue(module), "exports", returned);
    addon_env->last_exception.Reset();
  }
}

void vrapi_module_register_cb(Local<v8::Object> exports, Local<Value> module,
                              Local<v8::Context> context, void* priv) {
  vrapi_module_register_by_symbol(
      exports, module, context,
      static_cast<vrapi_module*>(priv)->nm_register_func);
}

void vrapi_module_register(vrapi_module* mod) {
  // Freed with the library's last handle (the heap-record flag).
  auto* record = new vorn::vorn_module{
      -1,
      mod->nm_flags | vorn::NM_F_HEAP_RECORD,
      nullptr,
      mod->nm_filename,
      nullptr,
      vrapi_module_register_cb,
      mod->nm_modname,
      mod,
      nullptr};
  vorn_module_register(record);
}

void vrapi_fatal_error(const char* location, size_t location_len,
                       const char* message, size_t message_len) {
  std::string where = location == nullptr ? ""
                      : location_len == VRAPI_AUTO_LENGTH
                          ? std::string(location)
                          : std::string(location, location_len);
  std::string what = message == nullptr ? ""
                     : message_len == VRAPI_AUTO_LENGTH
                         ? std::string(message)
                         : std::string(message, message_len);
  vorn::FatalError(where.c_str(), what.c_str());
}

vrapi_status vorn_api_get_module_file_name(vrapi_env env, const char** result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = env->file_name.c_str();
  return Clear(env);
}

vrapi_status vrapi_get_last_error_info(vrapi_env env,
                                       const vrapi_extended_error_info** result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  CHECK_LE(env->last_error.error_code, kLastStatus);
  env->last_error.error_message = kErrorMessages[env->last_error.error_code];
  if (env->last_error.error_code == vrapi_ok) env->last_error = {};
  *result = &env->last_error;
  return vrapi_ok;
}

// ---- Values ---------------------------------------------------------------

#define SIMPLE_CREATOR(name, expr)                                           \
  vrapi_status name(vrapi_env env, vrapi_value* result) {                    \
    CHECK_ENV(env);                                                          \
    CHECK_ARG(env, result);                                                  \
    v8::Isolate* isolate = env->isolate;                                     \
    (void)isolate;                                                           \
    *result = JsValue(expr);                                                 \
    return Clear(env);                                                       \
  }

SIMPLE_CREATOR(vrapi_get_undefined, v8::Undefined(isolate))
SIMPLE_CREATOR(vrapi_get_null, v8::Null(isolate))
SIMPLE_CREATOR(vrapi_get_global, env->context()->Global())
SIMPLE_CREATOR(vrapi_create_object, v8::Object::New(isolate))
SIMPLE_CREATOR(vrapi_create_array, v8::Array::New(isolate))
#undef SIMPLE_CREATOR

vrapi_status vrapi_get_boolean(vrapi_env env, bool value, vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = JsValue(v8::Boolean::New(env->isolate, value));
  return Clear(env);
}

#define NUMBER_CREATOR(name, ctype, expr)                                    \
  vrapi_status name(vrapi_env env, ctype value, vrapi_value* result) {       \
    CHECK_ENV(env);                                                          \
    CHECK_ARG(env, result);                                                  \
    *result = JsValue(expr);                                                 \
    return Clear(env);                                                       \
  }

NUMBER_CREATOR(vrapi_create_double, double, v8::Number::New(env->isolate, value))
NUMBER_CREATOR(vrapi_create_int32, int32_t, v8::Integer::New(env->isolate, value))
NUMBER_CREATOR(vrapi_create_uint32, uint32_t,
               v8::Integer::NewFromUnsigned(env->isolate, value))
NUMBER_CREATOR(vrapi_create_int64, int64_t,
               v8::Number::New(env->isolate, static_cast<double>(value)))
#undef NUMBER_CREATOR

namespace {

template <typename Make>
vrapi_status CreateString(vrapi_env env, const char* str, size_t length,
                          vrapi_value* result, Make make) {
  CHECK_ENV(env);
  if (length > 0) CHECK_ARG(env, str);
  CHECK_ARG(env, result);
  // Clamped before the engine sees it: a count of 2^31 or more would turn
  // negative, which the engine reads as "up to the NUL".
  RETURN_STATUS_IF_FALSE(env, LengthFits(length), vrapi_invalid_arg);
  const int count = length == VRAPI_AUTO_LENGTH ? -1 : static_cast<int>(length);
  Local<v8::String> string;
  if (!make(str == nullptr ? "" : str, count).ToLocal(&string)) {
    return SetStatus(env, vrapi_generic_failure);
  }
  *result = JsValue(string);
  return Clear(env);
}

}  // namespace

vrapi_status vrapi_create_string_latin1(vrapi_env env, const char* str,
                                        size_t length, vrapi_value* result) {
  return CreateString(env, str, length, result, [&](const char* s, int n) {
    return v8::String::NewFromOneByte(env->isolate,
                                      reinterpret_cast<const uint8_t*>(s),
                                      v8::NewStringType::kNormal, n);
  });
}

vrapi_status vrapi_create_string_utf8(vrapi_env env, const char* str,
                                      size_t length, vrapi_value* result) {
  return CreateString(env, str, length, result, [&](const char* s, int n) {
    return v8::String::NewFromUtf8(env->isolate, s, v8::NewStringType::kNormal,
                                   n);
  });
}

vrapi_status vrapi_typeof(vrapi_env env, vrapi_value value,
                          vrapi_valuetype* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(value);
  if (v->IsNumber()) *result = vrapi_number;
  else if (v->IsBigInt()) *result = vrapi_bigint;
  else if (v->IsString()) *result = vrapi_string;
  else if (v->IsFunction()) *result = vrapi_function;
  else if (v->IsExternal()) *result = vrapi_external;
  else if (v->IsObject()) *result = vrapi_object;
  else if (v->IsBoolean()) *result = vrapi_boolean;
  else if (v->IsUndefined()) *result = vrapi_undefined;
  else if (v->IsSymbol()) *result = vrapi_symbol;
  else if (v->IsNull()) *result = vrapi_null;
  else return SetStatus(env, vrapi_invalid_arg);
  return Clear(env);
}

vrapi_status vrapi_get_value_double(vrapi_env env, vrapi_value value,
                                    double* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsNumber(), vrapi_number_expected);
  *result = v.As<v8::Number>()->Value();
  return Clear(env);
}

vrapi_status vrapi_get_value_int32(vrapi_env env, vrapi_value value,
                                   int32_t* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(value);
  if (v->IsInt32()) {
    *result = v.As<v8::Int32>()->Value();
    return Clear(env);
  }
  RETURN_STATUS_IF_FALSE(env, v->IsNumber(), vrapi_number_expected);
  *result = v->Int32Value(env->context()).FromJust();
  return Clear(env);
}

vrapi_status vrapi_get_value_uint32(vrapi_env env, vrapi_value value,
                                    uint32_t* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsNumber(), vrapi_number_expected);
  *result = v->Uint32Value(env->context()).FromJust();
  return Clear(env);
}

vrapi_status vrapi_get_value_int64(vrapi_env env, vrapi_value value,
                                   int64_t* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsNumber(), vrapi_number_expected);
  const double d = v.As<v8::Number>()->Value();
  if (std::isnan(d) || std::isinf(d)) {
    *result = 0;
  } else if (d >= 9223372036854775808.0) {
    *result = INT64_MAX;
  } else if (d <= -9223372036854775808.0) {
    *result = INT64_MIN;
  } else {
    *result = static_cast<int64_t>(d);
  }
  return Clear(env);
}

vrapi_status vrapi_get_value_bool(vrapi_env env, vrapi_value value,
                                  bool* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsBoolean(), vrapi_boolean_expected);
  *result = v->IsTrue();
  return Clear(env);
}

vrapi_status vrapi_get_value_string_utf8(vrapi_env env, vrapi_value value,
                                         char* buf, size_t bufsize,
                                         size_t* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsString(), vrapi_string_expected);
  Local<v8::String> s = v.As<v8::String>();
  if (buf == nullptr) {
    CHECK_ARG(env, result);
    *result = s->Utf8Length(env->isolate);
  } else if (bufsize == 0) {
    if (result != nullptr) *result = 0;
  } else {
    // Clamped: the engine takes a negative capacity as "no limit".
    const int capacity =
        static_cast<int>(std::min<size_t>(bufsize - 1, INT_MAX - 1));
    int copied = s->WriteUtf8(env->isolate, buf, capacity, nullptr,
                              v8::String::REPLACE_INVALID_UTF8 |
                                  v8::String::NO_NULL_TERMINATION);
    buf[copied] = '\0';
    if (result != nullptr) *result = copied;
  }
  return Clear(env);
}

// ---- Objects and properties -----------------------------------------------

namespace {

// ToObject of the target; status 2 when that fails (its exception parked).
inline bool ToObject(vrapi_env env, vrapi_value value,
                     Local<v8::Object>* object) {
  return V8Value(value)->ToObject(env->context()).ToLocal(object);
}

}  // namespace

vrapi_status vrapi_set_property(vrapi_env env, vrapi_value object,
                                vrapi_value key, vrapi_value value) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, key);
  CHECK_ARG(env, value);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  RETURN_STATUS_IF_FALSE(
      env, obj->Set(env->context(), V8Value(key), V8Value(value)).IsJust(),
      vrapi_generic_failure);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_get_property(vrapi_env env, vrapi_value object,
                                vrapi_value key, vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, key);
  CHECK_ARG(env, result);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  Local<Value> got;
  RETURN_STATUS_IF_FALSE(env, obj->Get(env->context(), V8Value(key)).ToLocal(&got),
                         vrapi_generic_failure);
  *result = JsValue(got);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_set_named_property(vrapi_env env, vrapi_value object,
                                      const char* utf8name, vrapi_value value) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  CHECK_ARG(env, utf8name);
  Local<v8::String> key;
  RETURN_STATUS_IF_FALSE(
      env, v8::String::NewFromUtf8(env->isolate, utf8name,
                                   v8::NewStringType::kInternalized)
               .ToLocal(&key),
      vrapi_generic_failure);
  RETURN_STATUS_IF_FALSE(env, obj->Set(env->context(), key, V8Value(value)).IsJust(),
                         vrapi_generic_failure);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_get_named_property(vrapi_env env, vrapi_value object,
                                      const char* utf8name,
                                      vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  CHECK_ARG(env, utf8name);
  Local<v8::String> key;
  RETURN_STATUS_IF_FALSE(
      env, v8::String::NewFromUtf8(env->isolate, utf8name,
                                   v8::NewStringType::kInternalized)
               .ToLocal(&key),
      vrapi_generic_failure);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  Local<Value> got;
  RETURN_STATUS_IF_FALSE(env, obj->Get(env->context(), key).ToLocal(&got),
                         vrapi_generic_failure);
  *result = JsValue(got);
  SCRIPT_RETURN(env);
}

// ---- Functions --------------------------------------------------------------

vrapi_status vrapi_create_function(vrapi_env env, const char* utf8name,
                                   size_t length, vrapi_callback cb, void* data,
                                   vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  CHECK_ARG(env, cb);
  v8::EscapableHandleScope scope(env->isolate);
  // The bundle lives as long as the environment: functions may outlive
  // every handle to them only as long as the context does.
  auto* bundle = new FunctionBundle{env, cb, data};
  Local<v8::External> external = v8::External::New(env->isolate, bundle);
  // Freed with the function: a self-deleting reference to its data.
  v8impl::Reference::New(env, external, 0, true, DeleteBundle, bundle);
  Local<v8::Function> fn;
  if (!v8::Function::New(env->context(), InvokeCallback, external, 0)
           .ToLocal(&fn)) {
    return SetStatus(env, vrapi_generic_failure);
  }
  Clear(env);
  if (utf8name != nullptr) {
    RETURN_STATUS_IF_FALSE(env, LengthFits(length), vrapi_invalid_arg);
    Local<v8::String> name;
    RETURN_STATUS_IF_FALSE(
        env,
        v8::String::NewFromUtf8(
            env->isolate, utf8name, v8::NewStringType::kInternalized,
            length == VRAPI_AUTO_LENGTH ? -1 : static_cast<int>(length))
            .ToLocal(&name),
        vrapi_generic_failure);
    fn->SetName(name);
  }
  *result = JsValue(scope.Escape(fn));
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_get_cb_info(vrapi_env env, vrapi_callback_info cbinfo,
                               size_t* argc, vrapi_value* argv,
                               vrapi_value* this_arg, void** data) {
  CHECK_ENV(env);
  CHECK_ARG(env, cbinfo);
  const auto& info =
      *reinterpret_cast<const v8::FunctionCallbackInfo<Value>*>(cbinfo);
  if (argv != nullptr) {
    CHECK_ARG(env, argc);
    const size_t have = static_cast<size_t>(info.Length());
    for (size_t i = 0; i < *argc; i++) {
      argv[i] = i < have ? JsValue(info[static_cast<int>(i)])
                         : JsValue(v8::Undefined(env->isolate));
    }
  }
  if (argc != nullptr) *argc = static_cast<size_t>(info.Length());
  if (this_arg != nullptr) *this_arg = JsValue(info.This());
  if (data != nullptr) {
    *data = static_cast<FunctionBundle*>(info.Data().As<v8::External>()->Value())
                ->data;
  }
  return Clear(env);
}

vrapi_status vrapi_call_function(vrapi_env env, vrapi_value recv,
                                 vrapi_value func, size_t argc,
                                 const vrapi_value* argv, vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, recv);
  if (argc > 0) CHECK_ARG(env, argv);
  CHECK_ARG(env, func);
  Local<Value> fn = V8Value(func);
  RETURN_STATUS_IF_FALSE(env, fn->IsFunction(), vrapi_invalid_arg);
  RETURN_STATUS_IF_FALSE(env, argc <= INT_MAX, vrapi_invalid_arg);
  Local<Value> returned;
  const bool produced =
      fn.As<v8::Function>()
          ->Call(env->context(), V8Value(recv), static_cast<int>(argc),
                 reinterpret_cast<Local<Value>*>(const_cast<vrapi_value*>(argv)))
          .ToLocal(&returned);
  if (script_call.HasCaught()) return SetStatus(env, vrapi_pending_exception);
  if (result == nullptr) return Clear(env);
  RETURN_STATUS_IF_FALSE(env, produced, vrapi_generic_failure);
  *result = JsValue(returned);
  return Clear(env);
}

// ---- Errors and exceptions ------------------------------------------------

vrapi_status vrapi_throw(vrapi_env env, vrapi_value error) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, error);
  env->isolate->ThrowException(V8Value(error));
  return Clear(env);
}

namespace {

vrapi_status ThrowCoded(vrapi_env env, const char* code, const char* msg,
                        Local<Value> (*make)(Local<v8::String>)) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, msg);
  Local<v8::String> message;
  RETURN_STATUS_IF_FALSE(
      env, v8::String::NewFromUtf8(env->isolate, msg,
                                   v8::NewStringType::kInternalized)
               .ToLocal(&message),
      vrapi_generic_failure);
  Local<v8::Object> error = make(message).As<v8::Object>();
  if (code != nullptr) {
    Local<v8::String> code_value;
    RETURN_STATUS_IF_FALSE(
        env, v8::String::NewFromUtf8(env->isolate, code,
                                     v8::NewStringType::kInternalized)
                 .ToLocal(&code_value),
        vrapi_generic_failure);
    RETURN_STATUS_IF_FALSE(
        env,
        error->Set(env->context(), vorn::FIXED_ONE_BYTE_STRING(env->isolate, "code"),
                   code_value)
            .FromMaybe(false),
        vrapi_generic_failure);
  }
  env->isolate->ThrowException(error);
  return Clear(env);
}

}  // namespace

vrapi_status vrapi_throw_error(vrapi_env env, const char* code,
                               const char* msg) {
  return ThrowCoded(env, code, msg, v8::Exception::Error);
}

vrapi_status vrapi_throw_type_error(vrapi_env env, const char* code,
                                    const char* msg) {
  return ThrowCoded(env, code, msg, v8::Exception::TypeError);
}

vrapi_status vrapi_throw_range_error(vrapi_env env, const char* code,
                                     const char* msg) {
  return ThrowCoded(env, code, msg, v8::Exception::RangeError);
}

vrapi_status vrapi_is_exception_pending(vrapi_env env, bool* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = !env->last_exception.IsEmpty();
  return Clear(env);
}

vrapi_status vrapi_get_and_clear_last_exception(vrapi_env env,
                                                vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  if (env->last_exception.IsEmpty()) return vrapi_get_undefined(env, result);
  *result = JsValue(env->last_exception.Get(env->isolate));
  env->last_exception.Reset();
  return Clear(env);
}

// ---- Handle scopes --------------------------------------------------------

struct vrapi_handle_scope__ {
  explicit vrapi_handle_scope__(v8::Isolate* isolate) : scope(isolate) {}
  v8::HandleScope scope;
};

vrapi_status vrapi_open_handle_scope(vrapi_env env, vrapi_handle_scope* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = new vrapi_handle_scope__(env->isolate);
  env->open_handle_scopes++;
  return Clear(env);
}

vrapi_status vrapi_close_handle_scope(vrapi_env env, vrapi_handle_scope scope) {
  CHECK_ENV(env);
  CHECK_ARG(env, scope);
  // Not recorded: the record still describes the call before.
  if (env->open_handle_scopes == 0) return vrapi_handle_scope_mismatch;
  env->open_handle_scopes--;
  delete scope;
  return Clear(env);
}

// ---- References -----------------------------------------------------------

namespace {

inline v8impl::Reference* AsReference(vrapi_ref ref) {
  return reinterpret_cast<v8impl::Reference*>(ref);
}

}  // namespace

vrapi_status vrapi_create_reference(vrapi_env env, vrapi_value value,
                                    uint32_t initial_refcount,
                                    vrapi_ref* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(value);
  // The engine has no weak symbols: a symbol's reference stays strong.
  RETURN_STATUS_IF_FALSE(env, v->IsObject() || v->IsSymbol(), vrapi_invalid_arg);
  *result = reinterpret_cast<vrapi_ref>(
      v8impl::Reference::New(env, v, initial_refcount, false));
  return Clear(env);
}

vrapi_status vrapi_delete_reference(vrapi_env env, vrapi_ref ref) {
  CHECK_ENV(env);
  CHECK_ARG(env, ref);
  v8impl::RefBase::Delete(AsReference(ref));
  return Clear(env);
}

vrapi_status vrapi_reference_ref(vrapi_env env, vrapi_ref ref,
                                 uint32_t* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, ref);
  uint32_t count = AsReference(ref)->Ref();
  if (result != nullptr) *result = count;
  return Clear(env);
}

vrapi_status vrapi_reference_unref(vrapi_env env, vrapi_ref ref,
                                   uint32_t* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, ref);
  v8impl::Reference* reference = AsReference(ref);
  RETURN_STATUS_IF_FALSE(env, reference->RefCount() > 0, vrapi_generic_failure);
  uint32_t count = reference->Unref();
  if (result != nullptr) *result = count;
  return Clear(env);
}

vrapi_status vrapi_get_reference_value(vrapi_env env, vrapi_ref ref,
                                       vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, ref);
  CHECK_ARG(env, result);
  Local<Value> value = AsReference(ref)->Get();
  *result = value.IsEmpty() ? nullptr : JsValue(value);
  return Clear(env);
}

// ---- Externals and wrapping -----------------------------------------------

vrapi_status vrapi_create_external(vrapi_env env, void* data,
                                   vrapi_finalize finalize_cb,
                                   void* finalize_hint, vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  Local<v8::External> external = v8::External::New(env->isolate, data);
  if (finalize_cb != nullptr) {
    v8impl::Reference::New(env, external, 0, true, finalize_cb, data,
                           finalize_hint);
  }
  *result = JsValue(external);
  return Clear(env);
}

vrapi_status vrapi_get_value_external(vrapi_env env, vrapi_value value,
                                      void** result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsExternal(), vrapi_invalid_arg);
  *result = v.As<v8::External>()->Value();
  return Clear(env);
}

namespace {

// The reference of an object's wrap, or null when it has none.
v8impl::Reference* WrapOf(vrapi_env env, Local<v8::Object> object) {
  Local<Value> held;
  if (!object->GetPrivate(env->context(), env->runtime_env()->vrapi_wrapper())
           .ToLocal(&held) ||
      !held->IsExternal()) {
    return nullptr;
  }
  return static_cast<v8impl::Reference*>(held.As<v8::External>()->Value());
}

}  // namespace

vrapi_status vrapi_wrap(vrapi_env env, vrapi_value js_object,
                        void* native_object, vrapi_finalize finalize_cb,
                        void* finalize_hint, vrapi_ref* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, js_object);
  Local<Value> value = V8Value(js_object);
  RETURN_STATUS_IF_FALSE(env, value->IsObject(), vrapi_invalid_arg);
  Local<v8::Object> object = value.As<v8::Object>();
  RETURN_STATUS_IF_FALSE(env, WrapOf(env, object) == nullptr, vrapi_invalid_arg);
  v8impl::Reference* reference;
  if (result != nullptr) {
    CHECK_ARG(env, finalize_cb);
    reference = v8impl::Reference::New(env, object, 0, false, finalize_cb,
                                       native_object, finalize_hint);
    *result = reinterpret_cast<vrapi_ref>(reference);
  } else {
    reference = v8impl::Reference::New(
        env, object, 0, true, finalize_cb, native_object,
        finalize_cb == nullptr ? nullptr : finalize_hint);
  }
  CHECK(object
            ->SetPrivate(env->context(), env->runtime_env()->vrapi_wrapper(),
                         v8::External::New(env->isolate, reference))
            .FromJust());
  SCRIPT_RETURN(env);
}

namespace {

vrapi_status Unwrap(vrapi_env env, vrapi_value js_object, void** result,
                    bool remove) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, js_object);
  if (!remove) CHECK_ARG(env, result);
  Local<Value> value = V8Value(js_object);
  RETURN_STATUS_IF_FALSE(env, value->IsObject(), vrapi_invalid_arg);
  Local<v8::Object> object = value.As<v8::Object>();
  v8impl::Reference* reference = WrapOf(env, object);
  RETURN_STATUS_IF_FALSE(env, reference != nullptr, vrapi_invalid_arg);
  if (result != nullptr) *result = reference->Data();
  if (remove) {
    CHECK(object
              ->DeletePrivate(env->context(),
                              env->runtime_env()->vrapi_wrapper())
              .FromJust());
    v8impl::RefBase::Delete(reference);
  }
  SCRIPT_RETURN(env);
}

}  // namespace

vrapi_status vrapi_unwrap(vrapi_env env, vrapi_value js_object, void** result) {
  return Unwrap(env, js_object, result, false);
}

vrapi_status vrapi_remove_wrap(vrapi_env env, vrapi_value js_object,
                               void** result) {
  return Unwrap(env, js_object, result, true);
}

// ---- More values, objects, functions and errors -----------------------------

vrapi_status vrapi_get_version(vrapi_env env, uint32_t* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = VRAPI_VERSION;
  return Clear(env);
}

vrapi_status vrapi_create_symbol(vrapi_env env, vrapi_value description,
                                 vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  if (description == nullptr) {
    *result = JsValue(v8::Symbol::New(env->isolate));
  } else {
    Local<Value> d = V8Value(description);
    RETURN_STATUS_IF_FALSE(env, d->IsString(), vrapi_string_expected);
    *result = JsValue(v8::Symbol::New(env->isolate, d.As<v8::String>()));
  }
  return Clear(env);
}

vrapi_status vrapi_strict_equals(vrapi_env env, vrapi_value lhs,
                                 vrapi_value rhs, bool* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, lhs);
  CHECK_ARG(env, rhs);
  CHECK_ARG(env, result);
  *result = V8Value(lhs)->StrictEquals(V8Value(rhs));
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_is_array(vrapi_env env, vrapi_value value, bool* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  *result = V8Value(value)->IsArray();
  return Clear(env);
}

vrapi_status vrapi_get_array_length(vrapi_env env, vrapi_value value,
                                    uint32_t* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsArray(), vrapi_array_expected);
  *result = v.As<v8::Array>()->Length();
  return Clear(env);
}

vrapi_status vrapi_is_error(vrapi_env env, vrapi_value value, bool* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  *result = V8Value(value)->IsNativeError();
  return Clear(env);
}

vrapi_status vrapi_has_named_property(vrapi_env env, vrapi_value object,
                                      const char* utf8name, bool* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  CHECK_ARG(env, utf8name);
  Local<v8::String> key;
  RETURN_STATUS_IF_FALSE(
      env, v8::String::NewFromUtf8(env->isolate, utf8name,
                                   v8::NewStringType::kInternalized)
               .ToLocal(&key),
      vrapi_generic_failure);
  v8::Maybe<bool> has = obj->Has(env->context(), key);
  RETURN_STATUS_IF_FALSE(env, has.IsJust(), vrapi_generic_failure);
  *result = has.FromJust();
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_set_element(vrapi_env env, vrapi_value object,
                               uint32_t index, vrapi_value value) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  RETURN_STATUS_IF_FALSE(env, obj->Set(env->context(), index, V8Value(value)).IsJust(),
                         vrapi_generic_failure);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_get_element(vrapi_env env, vrapi_value object,
                               uint32_t index, vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  Local<Value> got;
  RETURN_STATUS_IF_FALSE(env, obj->Get(env->context(), index).ToLocal(&got),
                         vrapi_generic_failure);
  *result = JsValue(got);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_get_new_target(vrapi_env env, vrapi_callback_info cbinfo,
                                  vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, cbinfo);
  CHECK_ARG(env, result);
  const auto& info =
      *reinterpret_cast<const v8::FunctionCallbackInfo<Value>*>(cbinfo);
  Local<Value> target = info.NewTarget();
  *result = target->IsUndefined() ? nullptr : JsValue(target);
  return Clear(env);
}

vrapi_status vrapi_new_instance(vrapi_env env, vrapi_value constructor,
                                size_t argc, const vrapi_value* argv,
                                vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, constructor);
  if (argc > 0) CHECK_ARG(env, argv);
  CHECK_ARG(env, result);
  Local<Value> ctor = V8Value(constructor);
  RETURN_STATUS_IF_FALSE(env, ctor->IsFunction(), vrapi_invalid_arg);
  RETURN_STATUS_IF_FALSE(env, argc <= INT_MAX, vrapi_invalid_arg);
  Local<v8::Object> made;
  if (!ctor.As<v8::Function>()
           ->NewInstance(env->context(), static_cast<int>(argc),
                         reinterpret_cast<Local<Value>*>(
                             const_cast<vrapi_value*>(argv)))
           .ToLocal(&made)) {
    return SetStatus(env, vrapi_pending_exception);
  }
  *result = JsValue(made);
  SCRIPT_RETURN(env);
}

namespace {

template <typename Convert>
vrapi_status Coerce(vrapi_env env, vrapi_value value, vrapi_value* result,
                    vrapi_status failure, Convert convert) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> converted = convert(V8Value(value));
  RETURN_STATUS_IF_FALSE(env, !converted.IsEmpty(), failure);
  *result = JsValue(converted);
  SCRIPT_RETURN(env);
}

}  // namespace

vrapi_status vrapi_coerce_to_bool(vrapi_env env, vrapi_value value,
                                  vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  *result = JsValue(V8Value(value)->ToBoolean(env->isolate));
  return Clear(env);
}

vrapi_status vrapi_coerce_to_number(vrapi_env env, vrapi_value value,
                                    vrapi_value* result) {
  return Coerce(env, value, result, vrapi_number_expected, [&](Local<Value> v) {
    Local<v8::Number> out;
    return v->ToNumber(env->context()).ToLocal(&out) ? Local<Value>(out)
                                                : Local<Value>();
  });
}

vrapi_status vrapi_coerce_to_string(vrapi_env env, vrapi_value value,
                                    vrapi_value* result) {
  return Coerce(env, value, result, vrapi_string_expected, [&](Local<Value> v) {
    Local<v8::String> out;
    return v->ToString(env->context()).ToLocal(&out) ? Local<Value>(out)
                                                : Local<Value>();
  });
}

vrapi_status vrapi_coerce_to_object(vrapi_env env, vrapi_value value,
                                    vrapi_value* result) {
  return Coerce(env, value, result, vrapi_object_expected, [&](Local<Value> v) {
    Local<v8::Object> out;
    return v->ToObject(env->context()).ToLocal(&out) ? Local<Value>(out)
                                                : Local<Value>();
  });
}

namespace {

vrapi_status CreateError(vrapi_env env, vrapi_value code, vrapi_value msg,
                         vrapi_value* result,
                         Local<Value> (*make)(Local<v8::String>)) {
  CHECK_ENV(env);
  CHECK_ARG(env, msg);
  CHECK_ARG(env, result);
  Local<Value> message = V8Value(msg);
  RETURN_STATUS_IF_FALSE(env, message->IsString(), vrapi_string_expected);
  Local<v8::Object> error = make(message.As<v8::String>()).As<v8::Object>();
  if (code != nullptr) {
    Local<Value> code_value = V8Value(code);
    RETURN_STATUS_IF_FALSE(env, code_value->IsString(), vrapi_string_expected);
    RETURN_STATUS_IF_FALSE(
        env,
        error
            ->Set(env->context(),
                  vorn::FIXED_ONE_BYTE_STRING(env->isolate, "code"), code_value)
            .FromMaybe(false),
        vrapi_generic_failure);
  }
  *result = JsValue(error);
  return Clear(env);
}

}  // namespace

vrapi_status vrapi_create_error(vrapi_env env, vrapi_value code,
                                vrapi_value msg, vrapi_value* result) {
  return CreateError(env, code, msg, result, v8::Exception::Error);
}

vrapi_status vrapi_create_type_error(vrapi_env env, vrapi_value code,
                                     vrapi_value msg, vrapi_value* result) {
  return CreateError(env, code, msg, result, v8::Exception::TypeError);
}

vrapi_status vrapi_create_range_error(vrapi_env env, vrapi_value code,
                                      vrapi_value msg, vrapi_value* result) {
  return CreateError(env, code, msg, result, v8::Exception::RangeError);
}

