// Errors for failed system and libuv calls, as scripts receive them.
#include <cerrno>
#include <cstring>

#include "env-inl.h"
#include "util.h"
#include "v8.h"
#include "vorn.h"

namespace vorn {

using v8::Context;
using v8::Exception;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Paths are shown as the UTF-8 text they usually are.
Local<String> StringFromPath(Isolate* isolate, const char* path) {
  Local<String> result;
  if (!String::NewFromUtf8(isolate, path).ToLocal(&result))
    result = String::Empty(isolate);
  return result;
}

Local<String> Concat(Isolate* isolate, Local<String> a, Local<String> b) {
  return String::Concat(isolate, a, b);
}

// "EACCES" and the like; the number itself when the C library has no name.
std::string ErrnoName(int errorno) {
  const char* name = strerrorname_np(errorno);
  return name != nullptr ? name : std::to_string(errorno);
}

}  // namespace

Local<Value> ErrnoException(Isolate* isolate, int errorno, const char* syscall,
                            const char* msg, const char* path) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  Local<Context> context = env->context();

  Local<String> estring = OneByteString(isolate, ErrnoName(errorno));
  if (msg == nullptr || msg[0] == '\0') msg = strerror(errorno);
  Local<String> cons =
      Concat(isolate, estring, FIXED_ONE_BYTE_STRING(isolate, ", "));
  cons = Concat(isolate, cons, StringFromPath(isolate, msg));

  Local<String> path_string;
  if (path != nullptr) {
    path_string = StringFromPath(isolate, path);
    cons = Concat(isolate, cons, FIXED_ONE_BYTE_STRING(isolate, " '"));
    cons = Concat(isolate, cons, path_string);
    cons = Concat(isolate, cons, FIXED_ONE_BYTE_STRING(isolate, "'"));
  }

  Local<Object> obj = Exception::Error(cons).As<Object>();
  obj->Set(context, env->errno_string(), Integer::New(isolate, errorno))
      .Check();
  obj->Set(context, env->code_string(), estring).Check();
  if (!path_string.IsEmpty())
    obj->Set(context, env->path_string(), path_string).Check();
  if (syscall != nullptr) {
    obj->Set(context, env->syscall_string(), OneByteString(isolate, syscall))
        .Check();
  }
  return obj;
}

Local<Value> UVException(Isolate* isolate, int errorno, const char* syscall,
                         const char* msg, const char* path, const char* dest) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  Local<Context> context = env->context();

  if (msg == nullptr || msg[0] == '\0') msg = uv_strerror(errorno);

  Local<String> js_code = OneByteString(isolate, uv_err_name(errorno));
  Local<String> js_msg =
      Concat(isolate, js_code, FIXED_ONE_BYTE_STRING(isolate, ": "));
  js_msg = Concat(isolate, js_msg, StringFromPath(isolate, msg));

  // A call without a syscall name still gets a readable message.
  Local<String> js_syscall;
  if (syscall != nullptr) {
    js_syscall = OneByteString(isolate, syscall);
    js_msg = Concat(isolate, js_msg, FIXED_ONE_BYTE_STRING(isolate, ", "));
    js_msg = Concat(isolate, js_msg, js_syscall);
  }

  Local<String> js_path;
  if (path != nullptr) {
    js_path = StringFromPath(isolate, path);
    js_msg = Concat(isolate, js_msg, FIXED_ONE_BYTE_STRING(isolate, " '"));
    js_msg = Concat(isolate, js_msg, js_path);
    js_msg = Concat(isolate, js_msg, FIXED_ONE_BYTE_STRING(isolate, "'"));
  }

  Local<String> js_dest;
  if (dest != nullptr) {
    js_dest = StringFromPath(isolate, dest);
    js_msg = Concat(isolate, js_msg, FIXED_ONE_BYTE_STRING(isolate, " -> '"));
    js_msg = Concat(isolate, js_msg, js_dest);
    js_msg = Concat(isolate, js_msg, FIXED_ONE_BYTE_STRING(isolate, "'"));
  }

  Local<Object> e =
      Exception::Error(js_msg)->ToObject(context).ToLocalChecked();
  e->Set(context, env->errno_string(), Integer::New(isolate, errorno)).Check();
  e->Set(context, env->code_string(), js_code).Check();
  if (!js_syscall.IsEmpty())
    e->Set(context, env->syscall_string(), js_syscall).Check();
  if (!js_path.IsEmpty()) e->Set(context, env->path_string(), js_path).Check();
  if (!js_dest.IsEmpty()) e->Set(context, env->dest_string(), js_dest).Check();
  return e;
}

// The same facts as UVException, as properties of a context object from
// which the script builds its own error.
void Environment::CollectUVExceptionInfo(Local<Value> object, int errorno,
                                         const char* syscall,
                                         const char* message, const char* path,
                                         const char* dest) {
  if (!object->IsObject() || errorno == 0) return;

  Local<Object> obj = object.As<Object>();
  Isolate* isolate = this->isolate();
  Local<Context> ctx = context();
  const char* err_string = uv_err_name(errorno);

  if (message == nullptr || message[0] == '\0') message = uv_strerror(errorno);

  obj->Set(ctx, errno_string(), Integer::New(isolate, errorno)).Check();
  obj->Set(ctx, code_string(), OneByteString(isolate, err_string)).Check();
  obj->Set(ctx, message_string(), OneByteString(isolate, message)).Check();

  if (syscall != nullptr) {
    obj->Set(ctx, syscall_string(), OneByteString(isolate, syscall)).Check();
  }
  if (path != nullptr) {
    obj->Set(ctx, path_string(), StringFromPath(isolate, path)).Check();
  }
  if (dest != nullptr) {
    obj->Set(ctx, dest_string(), StringFromPath(isolate, dest)).Check();
  }
}

}  // namespace vorn
