// The stable C add-on interface: module registration, finalizer timing and
// the uncaught-exception policy, then the functions over script values:
// values and conversions, objects and properties, functions and classes,
// errors, handle scopes, references, externals, wraps and type tags.
#include "vorn_api.h"
#include "vorn_api_internal.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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
using v8impl::TestValue;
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

namespace vorn {

// The binding record of a stable-interface module; version -1 is accepted
// whatever the runtime's module version.
vorn_module vrapi_module_to_vorn_module(const vrapi_module* mod) {
  return vorn_module{-1,
                     mod->nm_flags | NM_F_HEAP_RECORD,
                     nullptr,
                     mod->nm_filename,
                     nullptr,
                     vrapi_module_register_cb,
                     mod->nm_modname,
                     const_cast<vrapi_module*>(mod),
                     nullptr};
}

void AddLinkedBinding(Environment* env, const vrapi_module& mod) {
  AddLinkedBinding(env, vrapi_module_to_vorn_module(&mod));
}

}  // namespace vorn

void vrapi_module_register(vrapi_module* mod) {
  // Freed with the library's last handle (the heap-record flag).
  vorn_module_register(
      new vorn::vorn_module(vorn::vrapi_module_to_vorn_module(mod)));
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
  return TestValue(env, value, result, [](Local<Value> v) {
    return v->IsArray();
  });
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
  return TestValue(env, value, result, [](Local<Value> v) {
    return v->IsNativeError();
  });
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


// ---- More strings, BigInts and symbols ----------------------------------------

vrapi_status vrapi_create_array_with_length(vrapi_env env, size_t length,
                                            vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  // The low 32 bits as a signed count: a negative one makes an empty array.
  *result = JsValue(
      v8::Array::New(env->isolate, static_cast<int32_t>(
                                       static_cast<uint32_t>(length))));
  return Clear(env);
}

vrapi_status vrapi_create_string_utf16(vrapi_env env, const char16_t* str,
                                       size_t length, vrapi_value* result) {
  CHECK_ENV(env);
  if (length > 0) CHECK_ARG(env, str);
  CHECK_ARG(env, result);
  RETURN_STATUS_IF_FALSE(env, LengthFits(length), vrapi_invalid_arg);
  if (str == nullptr && length == VRAPI_AUTO_LENGTH) {
    return SetStatus(env, vrapi_invalid_arg);
  }
  static const uint16_t kEmpty[1] = {0};
  const int count = length == VRAPI_AUTO_LENGTH ? -1 : static_cast<int>(length);
  Local<v8::String> string;
  if (!v8::String::NewFromTwoByte(
           env->isolate,
           str == nullptr ? kEmpty : reinterpret_cast<const uint16_t*>(str),
           v8::NewStringType::kNormal, count)
           .ToLocal(&string)) {
    return SetStatus(env, vrapi_generic_failure);
  }
  *result = JsValue(string);
  return Clear(env);
}

namespace {

// Latin-1 and UTF-16 readers: the length in UTF-16 units, or a copy of at
// most bufsize - 1 units and a terminating 0.
template <typename Unit, typename Write>
vrapi_status ReadString(vrapi_env env, vrapi_value value, Unit* buf,
                        size_t bufsize, size_t* result, Write write) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsString(), vrapi_string_expected);
  Local<v8::String> s = v.As<v8::String>();
  if (buf == nullptr) {
    CHECK_ARG(env, result);
    *result = static_cast<size_t>(s->Length());
  } else if (bufsize == 0) {
    if (result != nullptr) *result = 0;
  } else {
    // Clamped: the engine takes a negative count as "up to the end".
    const int capacity =
        static_cast<int>(std::min<size_t>(bufsize - 1, INT_MAX - 1));
    const int copied = write(s, buf, capacity);
    buf[copied] = 0;
    if (result != nullptr) *result = static_cast<size_t>(copied);
  }
  return Clear(env);
}

}  // namespace

vrapi_status vrapi_get_value_string_latin1(vrapi_env env, vrapi_value value,
                                           char* buf, size_t bufsize,
                                           size_t* result) {
  return ReadString(env, value, buf, bufsize, result,
                    [&](Local<v8::String> s, char* out, int capacity) {
                      return s->WriteOneByte(
                          env->isolate, reinterpret_cast<uint8_t*>(out), 0,
                          capacity, v8::String::NO_NULL_TERMINATION);
                    });
}

vrapi_status vrapi_get_value_string_utf16(vrapi_env env, vrapi_value value,
                                          char16_t* buf, size_t bufsize,
                                          size_t* result) {
  return ReadString(env, value, buf, bufsize, result,
                    [&](Local<v8::String> s, char16_t* out, int capacity) {
                      return s->Write(env->isolate,
                                      reinterpret_cast<uint16_t*>(out), 0,
                                      capacity,
                                      v8::String::NO_NULL_TERMINATION);
                    });
}

vrapi_status vorn_api_symbol_for(vrapi_env env, const char* utf8description,
                                 size_t length, vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  vrapi_value description;
  vrapi_status status =
      vrapi_create_string_utf8(env, utf8description, length, &description);
  if (status != vrapi_ok) return status;
  *result = JsValue(v8::Symbol::For(
      env->isolate, V8Value(description).As<v8::String>()));
  return Clear(env);
}

vrapi_status vrapi_create_bigint_int64(vrapi_env env, int64_t value,
                                       vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = JsValue(v8::BigInt::New(env->isolate, value));
  return Clear(env);
}

vrapi_status vrapi_create_bigint_uint64(vrapi_env env, uint64_t value,
                                        vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = JsValue(v8::BigInt::NewFromUnsigned(env->isolate, value));
  return Clear(env);
}

vrapi_status vrapi_create_bigint_words(vrapi_env env, int sign_bit,
                                       size_t word_count, const uint64_t* words,
                                       vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, words);
  CHECK_ARG(env, result);
  RETURN_STATUS_IF_FALSE(env, word_count <= INT_MAX, vrapi_invalid_arg);
  Local<v8::BigInt> made;
  if (!v8::BigInt::NewFromWords(env->context(), sign_bit,
                                static_cast<int>(word_count), words)
           .ToLocal(&made)) {
    return SetStatus(env, script_call.HasCaught() ? vrapi_pending_exception
                                                  : vrapi_generic_failure);
  }
  *result = JsValue(made);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_get_value_bigint_int64(vrapi_env env, vrapi_value value,
                                          int64_t* result, bool* lossless) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  CHECK_ARG(env, lossless);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsBigInt(), vrapi_bigint_expected);
  *result = v.As<v8::BigInt>()->Int64Value(lossless);
  return Clear(env);
}

vrapi_status vrapi_get_value_bigint_uint64(vrapi_env env, vrapi_value value,
                                           uint64_t* result, bool* lossless) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  CHECK_ARG(env, lossless);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsBigInt(), vrapi_bigint_expected);
  *result = v.As<v8::BigInt>()->Uint64Value(lossless);
  return Clear(env);
}

vrapi_status vrapi_get_value_bigint_words(vrapi_env env, vrapi_value value,
                                          int* sign_bit, size_t* word_count,
                                          uint64_t* words) {
  CHECK_ENV(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, word_count);
  Local<Value> v = V8Value(value);
  RETURN_STATUS_IF_FALSE(env, v->IsBigInt(), vrapi_bigint_expected);
  Local<v8::BigInt> big = v.As<v8::BigInt>();
  if (sign_bit == nullptr && words == nullptr) {
    *word_count = static_cast<size_t>(big->WordCount());
  } else {
    CHECK_ARG(env, sign_bit);
    CHECK_ARG(env, words);
    // Clamped: a count of 2^31 or more must not reach the engine negative.
    int count = static_cast<int>(std::min<size_t>(*word_count, INT_MAX));
    big->ToWordsArray(sign_bit, &count, words);
    *word_count = static_cast<size_t>(count);
  }
  return Clear(env);
}

// ---- More properties ------------------------------------------------------------

namespace {

// A property test or deletion through `op`, with the object and key checks
// every such call shares.
template <typename Op>
vrapi_status ObjectCall(vrapi_env env, vrapi_value object, Op op) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  const vrapi_status status = op(obj);
  if (status != vrapi_ok) return SetStatus(env, status);
  SCRIPT_RETURN(env);
}

vrapi_status BoolResult(v8::Maybe<bool> maybe, bool* result) {
  if (maybe.IsNothing()) return vrapi_generic_failure;
  if (result != nullptr) *result = maybe.FromJust();
  return vrapi_ok;
}

}  // namespace

vrapi_status vrapi_has_property(vrapi_env env, vrapi_value object,
                                vrapi_value key, bool* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  CHECK_ARG(env, key);
  return ObjectCall(env, object, [&](Local<v8::Object> obj) {
    return BoolResult(obj->Has(env->context(), V8Value(key)), result);
  });
}

vrapi_status vrapi_delete_property(vrapi_env env, vrapi_value object,
                                   vrapi_value key, bool* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, key);
  return ObjectCall(env, object, [&](Local<v8::Object> obj) {
    return BoolResult(obj->Delete(env->context(), V8Value(key)), result);
  });
}

vrapi_status vrapi_has_own_property(vrapi_env env, vrapi_value object,
                                    vrapi_value key, bool* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, key);
  CHECK_ARG(env, result);
  return ObjectCall(env, object, [&](Local<v8::Object> obj) {
    Local<Value> k = V8Value(key);
    if (!k->IsName()) return vrapi_name_expected;
    return BoolResult(obj->HasOwnProperty(env->context(), k.As<v8::Name>()),
                      result);
  });
}

vrapi_status vrapi_has_element(vrapi_env env, vrapi_value object,
                               uint32_t index, bool* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  return ObjectCall(env, object, [&](Local<v8::Object> obj) {
    return BoolResult(obj->Has(env->context(), index), result);
  });
}

vrapi_status vrapi_delete_element(vrapi_env env, vrapi_value object,
                                  uint32_t index, bool* result) {
  CHECK_ENV(env);
  return ObjectCall(env, object, [&](Local<v8::Object> obj) {
    return BoolResult(obj->Delete(env->context(), index), result);
  });
}

vrapi_status vrapi_get_all_property_names(vrapi_env env, vrapi_value object,
                                          vrapi_key_collection_mode key_mode,
                                          vrapi_key_filter key_filter,
                                          vrapi_key_conversion key_conversion,
                                          vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  v8::KeyCollectionMode mode;
  switch (key_mode) {
    case vrapi_key_include_prototypes:
      mode = v8::KeyCollectionMode::kIncludePrototypes;
      break;
    case vrapi_key_own_only:
      mode = v8::KeyCollectionMode::kOwnOnly;
      break;
    default:
      return SetStatus(env, vrapi_invalid_arg);
  }
  v8::KeyConversionMode conversion;
  switch (key_conversion) {
    case vrapi_key_keep_numbers:
      conversion = v8::KeyConversionMode::kKeepNumbers;
      break;
    case vrapi_key_numbers_to_strings:
      conversion = v8::KeyConversionMode::kConvertToString;
      break;
    default:
      return SetStatus(env, vrapi_invalid_arg);
  }
  // The filter bits are the engine's own; others are ignored.
  const auto filter = static_cast<v8::PropertyFilter>(
      static_cast<unsigned>(key_filter) & 31u);
  Local<v8::Array> names;
  if (!obj->GetPropertyNames(env->context(), mode, filter,
                             v8::IndexFilter::kIncludeIndices, conversion)
           .ToLocal(&names)) {
    return SetStatus(env, script_call.HasCaught() ? vrapi_pending_exception
                                                  : vrapi_generic_failure);
  }
  *result = JsValue(names);
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_get_property_names(vrapi_env env, vrapi_value object,
                                      vrapi_value* result) {
  return vrapi_get_all_property_names(
      env, object, vrapi_key_include_prototypes,
      static_cast<vrapi_key_filter>(vrapi_key_enumerable |
                                    vrapi_key_skip_symbols),
      vrapi_key_numbers_to_strings, result);
}

namespace {

vrapi_status SetIntegrity(vrapi_env env, vrapi_value object,
                          v8::IntegrityLevel level) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  if (!obj->SetIntegrityLevel(env->context(), level).FromMaybe(false)) {
    return SetStatus(env, script_call.HasCaught() ? vrapi_pending_exception
                                                  : vrapi_generic_failure);
  }
  SCRIPT_RETURN(env);
}

}  // namespace

vrapi_status vrapi_object_freeze(vrapi_env env, vrapi_value object) {
  return SetIntegrity(env, object, v8::IntegrityLevel::kFrozen);
}

vrapi_status vrapi_object_seal(vrapi_env env, vrapi_value object) {
  return SetIntegrity(env, object, v8::IntegrityLevel::kSealed);
}

vrapi_status vrapi_get_prototype(vrapi_env env, vrapi_value object,
                                 vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  return ObjectCall(env, object, [&](Local<v8::Object> obj) {
    *result = JsValue(obj->GetPrototype());
    return vrapi_ok;
  });
}

vrapi_status vrapi_instanceof(vrapi_env env, vrapi_value object,
                              vrapi_value constructor, bool* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, object);
  CHECK_ARG(env, result);
  *result = false;
  CHECK_ARG(env, constructor);
  Local<v8::Object> ctor;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, constructor, &ctor),
                         vrapi_object_expected);
  if (!ctor->IsFunction()) {
    vrapi_throw_type_error(env, "ERR_VRAPI_CONS_FUNCTION",
                           "Constructor must be a function");
    return SetStatus(env, vrapi_function_expected);
  }
  v8::Maybe<bool> is = V8Value(object)->InstanceOf(env->context(), ctor);
  RETURN_STATUS_IF_FALSE(env, is.IsJust(), vrapi_generic_failure);
  *result = is.FromJust();
  SCRIPT_RETURN(env);
}

// ---- Defining properties and classes ----------------------------------------------

namespace {

// A new bundle for `cb`, freed with the function or template holding it.
Local<v8::External> NewBundle(vrapi_env env, vrapi_callback cb, void* data) {
  auto* bundle = new FunctionBundle{env, cb, data};
  Local<v8::External> external = v8::External::New(env->isolate, bundle);
  v8impl::Reference::New(env, external, 0, true, DeleteBundle, bundle);
  return external;
}

bool NewFunction(vrapi_env env, vrapi_callback cb, void* data,
                 Local<v8::Function>* result) {
  return v8::Function::New(env->context(), InvokeCallback,
                           NewBundle(env, cb, data), 0)
      .ToLocal(result);
}

Local<v8::FunctionTemplate> NewTemplate(
    vrapi_env env, vrapi_callback cb, void* data,
    Local<v8::Signature> signature = Local<v8::Signature>()) {
  return v8::FunctionTemplate::New(env->isolate, InvokeCallback,
                                   NewBundle(env, cb, data), signature);
}

// The key of a descriptor: its UTF-8 name, else its name value.
vrapi_status DescriptorKey(vrapi_env env, const vrapi_property_descriptor& p,
                           Local<v8::Name>* key) {
  if (p.utf8name != nullptr) {
    Local<v8::String> name;
    if (!v8::String::NewFromUtf8(env->isolate, p.utf8name,
                                 v8::NewStringType::kInternalized)
             .ToLocal(&name)) {
      return vrapi_generic_failure;
    }
    *key = name;
    return vrapi_ok;
  }
  if (p.name == nullptr) return vrapi_name_expected;
  Local<Value> name = V8Value(p.name);
  if (!name->IsName()) return vrapi_name_expected;
  *key = name.As<v8::Name>();
  return vrapi_ok;
}

v8::PropertyAttribute TemplateAttributes(const vrapi_property_descriptor& p) {
  unsigned attributes = v8::None;
  if (p.getter == nullptr && p.setter == nullptr &&
      (p.attributes & vrapi_writable) == 0) {
    attributes |= v8::ReadOnly;
  }
  if ((p.attributes & vrapi_enumerable) == 0) attributes |= v8::DontEnum;
  if ((p.attributes & vrapi_configurable) == 0) attributes |= v8::DontDelete;
  return static_cast<v8::PropertyAttribute>(attributes);
}

}  // namespace

vrapi_status vrapi_define_properties(
    vrapi_env env, vrapi_value object, size_t property_count,
    const vrapi_property_descriptor* properties) {
  SCRIPT_PROLOGUE(env);
  if (property_count > 0) CHECK_ARG(env, properties);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  RETURN_STATUS_IF_FALSE(env, ToObject(env, object, &obj),
                         vrapi_object_expected);
  for (size_t i = 0; i < property_count; i++) {
    const vrapi_property_descriptor& p = properties[i];
    Local<v8::Name> key;
    const vrapi_status key_status = DescriptorKey(env, p, &key);
    if (key_status != vrapi_ok) return SetStatus(env, key_status);
    const bool enumerable = (p.attributes & vrapi_enumerable) != 0;
    const bool configurable = (p.attributes & vrapi_configurable) != 0;
    if (p.getter != nullptr || p.setter != nullptr) {
      Local<v8::Function> getter, setter;
      if (p.getter != nullptr && !NewFunction(env, p.getter, p.data, &getter)) {
        return SetStatus(env, vrapi_generic_failure);
      }
      if (p.setter != nullptr && !NewFunction(env, p.setter, p.data, &setter)) {
        return SetStatus(env, vrapi_generic_failure);
      }
      v8::PropertyDescriptor descriptor(
          getter.IsEmpty() ? Local<Value>(v8::Undefined(env->isolate))
                           : Local<Value>(getter),
          setter.IsEmpty() ? Local<Value>(v8::Undefined(env->isolate))
                           : Local<Value>(setter));
      descriptor.set_enumerable(enumerable);
      descriptor.set_configurable(configurable);
      if (!obj->DefineProperty(env->context(), key, descriptor)
               .FromMaybe(false)) {
        return SetStatus(env, vrapi_invalid_arg);
      }
    } else if (p.method != nullptr) {
      Local<v8::Function> method;
      if (!NewFunction(env, p.method, p.data, &method)) {
        return SetStatus(env, vrapi_generic_failure);
      }
      v8::PropertyDescriptor descriptor(method,
                                        (p.attributes & vrapi_writable) != 0);
      descriptor.set_enumerable(enumerable);
      descriptor.set_configurable(configurable);
      if (!obj->DefineProperty(env->context(), key, descriptor)
               .FromMaybe(false)) {
        return SetStatus(env, vrapi_generic_failure);
      }
    } else {
      Local<Value> value = p.value == nullptr
                               ? Local<Value>(v8::Undefined(env->isolate))
                               : V8Value(p.value);
      v8::PropertyDescriptor descriptor(value,
                                        (p.attributes & vrapi_writable) != 0);
      descriptor.set_enumerable(enumerable);
      descriptor.set_configurable(configurable);
      if (!obj->DefineProperty(env->context(), key, descriptor)
               .FromMaybe(false)) {
        return SetStatus(env, vrapi_invalid_arg);
      }
    }
  }
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_define_class(vrapi_env env, const char* utf8name,
                                size_t length, vrapi_callback constructor,
                                void* data, size_t property_count,
                                const vrapi_property_descriptor* properties,
                                vrapi_value* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, result);
  CHECK_ARG(env, constructor);
  if (property_count > 0) CHECK_ARG(env, properties);
  v8::EscapableHandleScope scope(env->isolate);
  Local<v8::FunctionTemplate> tpl = NewTemplate(env, constructor, data);
  CHECK_ARG(env, utf8name);
  RETURN_STATUS_IF_FALSE(env, LengthFits(length), vrapi_invalid_arg);
  Local<v8::String> name;
  RETURN_STATUS_IF_FALSE(
      env,
      v8::String::NewFromUtf8(
          env->isolate, utf8name, v8::NewStringType::kInternalized,
          length == VRAPI_AUTO_LENGTH ? -1 : static_cast<int>(length))
          .ToLocal(&name),
      vrapi_generic_failure);
  tpl->SetClassName(name);

  size_t static_count = 0;
  for (size_t i = 0; i < property_count; i++) {
    const vrapi_property_descriptor& p = properties[i];
    if ((p.attributes & vrapi_static) != 0) {
      static_count++;
      continue;
    }
    Local<v8::Name> key;
    const vrapi_status key_status = DescriptorKey(env, p, &key);
    if (key_status != vrapi_ok) return SetStatus(env, key_status);
    const v8::PropertyAttribute attributes = TemplateAttributes(p);
    if (p.getter != nullptr || p.setter != nullptr) {
      Local<v8::FunctionTemplate> getter, setter;
      if (p.getter != nullptr) getter = NewTemplate(env, p.getter, p.data);
      if (p.setter != nullptr) setter = NewTemplate(env, p.setter, p.data);
      tpl->PrototypeTemplate()->SetAccessorProperty(key, getter, setter,
                                                    attributes);
    } else if (p.method != nullptr) {
      // The engine refuses foreign receivers before the callback runs.
      Local<v8::FunctionTemplate> method = NewTemplate(
          env, p.method, p.data, v8::Signature::New(env->isolate, tpl));
      tpl->PrototypeTemplate()->Set(key, method, attributes);
    } else {
      Local<Value> value = p.value == nullptr
                               ? Local<Value>(v8::Undefined(env->isolate))
                               : V8Value(p.value);
      tpl->PrototypeTemplate()->Set(key, value, attributes);
    }
  }

  Local<v8::Function> cls = tpl->GetFunction(env->context()).ToLocalChecked();
  *result = JsValue(scope.Escape(cls));

  if (static_count > 0) {
    std::vector<vrapi_property_descriptor> statics;
    statics.reserve(static_count);
    for (size_t i = 0; i < property_count; i++) {
      if ((properties[i].attributes & vrapi_static) != 0) {
        statics.push_back(properties[i]);
      }
    }
    const vrapi_status status =
        vrapi_define_properties(env, *result, statics.size(), statics.data());
    if (status != vrapi_ok) return status;
  }
  SCRIPT_RETURN(env);
}

// ---- Escapable handle scopes ------------------------------------------------------

struct vrapi_escapable_handle_scope__ {
  explicit vrapi_escapable_handle_scope__(v8::Isolate* isolate)
      : scope(isolate) {}
  v8::EscapableHandleScope scope;
  bool escape_called = false;
};

vrapi_status vrapi_open_escapable_handle_scope(
    vrapi_env env, vrapi_escapable_handle_scope* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  *result = new vrapi_escapable_handle_scope__(env->isolate);
  env->open_handle_scopes++;
  return Clear(env);
}

vrapi_status vrapi_close_escapable_handle_scope(
    vrapi_env env, vrapi_escapable_handle_scope scope) {
  CHECK_ENV(env);
  CHECK_ARG(env, scope);
  // Not recorded, as for plain scopes.
  if (env->open_handle_scopes == 0) return vrapi_handle_scope_mismatch;
  delete scope;
  env->open_handle_scopes--;
  return Clear(env);
}

vrapi_status vrapi_escape_handle(vrapi_env env,
                                 vrapi_escapable_handle_scope scope,
                                 vrapi_value escapee, vrapi_value* result) {
  CHECK_ENV(env);
  CHECK_ARG(env, scope);
  CHECK_ARG(env, escapee);
  CHECK_ARG(env, result);
  RETURN_STATUS_IF_FALSE(env, !scope->escape_called,
                         vrapi_escape_called_twice);
  scope->escape_called = true;
  *result = JsValue(scope->scope.Escape(V8Value(escapee)));
  return Clear(env);
}

// ---- Type tags ---------------------------------------------------------------------

namespace {

// A failure after the trap caught something is that exception's status.
inline vrapi_status Failed(vrapi_env env, const ScriptCall& call,
                           vrapi_status status) {
  return SetStatus(env, call.HasCaught() ? vrapi_pending_exception : status);
}

}  // namespace

vrapi_status vrapi_type_tag_object(vrapi_env env, vrapi_value object,
                                   const vrapi_type_tag* type_tag) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  if (!ToObject(env, object, &obj)) {
    return Failed(env, script_call, vrapi_object_expected);
  }
  CHECK_ARG(env, type_tag);
  Local<v8::Context> context = env->context();
  Local<v8::Private> key = env->runtime_env()->vrapi_type_tag();
  v8::Maybe<bool> has = obj->HasPrivate(context, key);
  if (has.IsNothing()) return Failed(env, script_call, vrapi_generic_failure);
  if (has.FromJust()) return Failed(env, script_call, vrapi_invalid_arg);
  Local<v8::BigInt> tag;
  if (!v8::BigInt::NewFromWords(context, 0, 2, &type_tag->lower)
           .ToLocal(&tag)) {
    return Failed(env, script_call, vrapi_generic_failure);
  }
  if (!obj->SetPrivate(context, key, tag).FromMaybe(false)) {
    return Failed(env, script_call, vrapi_generic_failure);
  }
  SCRIPT_RETURN(env);
}

vrapi_status vrapi_check_object_type_tag(vrapi_env env, vrapi_value object,
                                         const vrapi_type_tag* type_tag,
                                         bool* result) {
  SCRIPT_PROLOGUE(env);
  CHECK_ARG(env, object);
  Local<v8::Object> obj;
  if (!ToObject(env, object, &obj)) {
    return Failed(env, script_call, vrapi_object_expected);
  }
  CHECK_ARG(env, type_tag);
  CHECK_ARG(env, result);
  Local<Value> stored;
  if (!obj->GetPrivate(env->context(), env->runtime_env()->vrapi_type_tag())
           .ToLocal(&stored)) {
    return Failed(env, script_call, vrapi_generic_failure);
  }
  *result = false;
  if (stored->IsBigInt()) {
    int sign = 0;
    int count = 2;
    uint64_t words[2] = {0, 0};
    stored.As<v8::BigInt>()->ToWordsArray(&sign, &count, words);
    if (sign == 0) {
      if (count == 2) {
        *result = words[0] == type_tag->lower && words[1] == type_tag->upper;
      } else if (count == 1) {
        *result = words[0] == type_tag->lower && type_tag->upper == 0;
      } else if (count == 0) {
        *result = type_tag->lower == 0 && type_tag->upper == 0;
      }
    }
  }
  SCRIPT_RETURN(env);
}

// ---- Syntax errors ------------------------------------------------------------------

vrapi_status vorn_api_create_syntax_error(vrapi_env env, vrapi_value code,
                                          vrapi_value msg,
                                          vrapi_value* result) {
  return CreateError(env, code, msg, result, v8::Exception::SyntaxError);
}

vrapi_status vorn_api_throw_syntax_error(vrapi_env env, const char* code,
                                         const char* msg) {
  return ThrowCoded(env, code, msg, v8::Exception::SyntaxError);
}
