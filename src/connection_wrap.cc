#include "tracing/trace_event.h"
#include "connection_wrap.h"

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "connect_wrap.h"
#include "env-inl.h"
#include "pipe_wrap.h"
#include "req_wrap-inl.h"
#include "stream_base-inl.h"
#include "tcp_wrap.h"
#include "util-inl.h"

namespace vorn {

using v8::Boolean;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::PropertyAttribute;
using v8::Value;

template <typename WrapType, typename UVType>
ConnectionWrap<WrapType, UVType>::ConnectionWrap(Environment* env,
                                                 Local<Object> object,
                                                 ProviderType provider)
    : LibuvStreamWrap(env, object, reinterpret_cast<uv_stream_t*>(&handle_),
                      provider) {}

template <typename WrapType, typename UVType>
void ConnectionWrap<WrapType, UVType>::OnConnection(uv_stream_t* handle,
                                                    int status) {
  WrapType* wrap_data = static_cast<WrapType*>(handle->data);
  CHECK_NOT_NULL(wrap_data);
  CHECK_EQ(&wrap_data->handle_, reinterpret_cast<UVType*>(handle));

  Environment* env = wrap_data->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  CHECK_EQ(wrap_data->persistent().IsEmpty(), false);

  Local<Value> client_handle = v8::Undefined(env->isolate());
  if (status == 0) {
    Local<Object> client_obj;
    if (!WrapType::Instantiate(env, wrap_data, WrapType::SOCKET)
             .ToLocal(&client_obj)) {
      return;
    }
    WrapType* wrap;
    ASSIGN_OR_RETURN_UNWRAP(&wrap, client_obj);
    uv_stream_t* client = reinterpret_cast<uv_stream_t*>(&wrap->handle_);
    if (uv_accept(handle, client) != 0) {
      // Nobody else will ever see this handle, so close it here rather
      // than leave it open until the environment is torn down.
      wrap->Close();
      return;
    }
    client_handle = client_obj;
  }

  Local<Value> argv[] = {Integer::New(env->isolate(), status), client_handle};
  wrap_data->MakeCallback(env->onconnection_string(), arraysize(argv), argv);
}

template <typename WrapType, typename UVType>
void ConnectionWrap<WrapType, UVType>::AfterConnect(uv_connect_t* req,
                                                    int status) {
  BaseObjectPtr<ConnectWrap> req_wrap{
      static_cast<ConnectWrap*>(req->data)};
  CHECK(req_wrap);
  TRACE_EVENT_NESTABLE_ASYNC_END1("vorn,vorn.net,vorn.net.native", "connect",
                                  req_wrap.get(), "status", status);
  WrapType* wrap = static_cast<WrapType*>(req->handle->data);
  CHECK_EQ(req_wrap->env(), wrap->env());
  Environment* env = wrap->env();

  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  CHECK_EQ(req_wrap->persistent().IsEmpty(), false);
  CHECK_EQ(wrap->persistent().IsEmpty(), false);

  bool readable;
  bool writable;
  if (status) {
    readable = writable = false;
  } else {
    readable = uv_is_readable(req->handle) != 0;
    writable = uv_is_writable(req->handle) != 0;
  }

  Local<Value> argv[] = {Integer::New(env->isolate(), status), wrap->object(),
                         req_wrap->object(),
                         Boolean::New(env->isolate(), readable),
                         Boolean::New(env->isolate(), writable)};
  req_wrap->MakeCallback(env->oncomplete_string(), arraysize(argv), argv);
}

MaybeLocal<Object> InstantiateConnection(
    Environment* env, AsyncWrap* parent,
    Local<FunctionTemplate> constructor_template, int type) {
  EscapableHandleScope handle_scope(env->isolate());
  AsyncHooks::DefaultTriggerAsyncIdScope trigger_scope(
      env, parent->get_async_id());
  CHECK_EQ(constructor_template.IsEmpty(), false);
  Local<Function> constructor;
  CHECK(
      constructor_template->GetFunction(env->context()).ToLocal(&constructor));
  Local<Value> type_value = Int32::New(env->isolate(), type);
  return handle_scope.EscapeMaybe(
      constructor->NewInstance(env->context(), 1, &type_value));
}

void SetConnectWrapConstructor(Environment* env, Local<Context> context,
                               Local<Object> target, const char* name) {
  Local<FunctionTemplate> cwt =
      BaseObject::MakeLazilyInitializedJSTemplate(env);
  cwt->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetConstructorFunction(context, target, name, cwt);
}

void SetHandleConstants(Local<Context> context, Local<Object> target,
                        std::initializer_list<HandleConstant> constants) {
  Isolate* isolate = context->GetIsolate();
  const PropertyAttribute attributes =
      static_cast<PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
  Local<Object> object = Object::New(isolate);
  for (const HandleConstant& constant : constants) {
    object
        ->DefineOwnProperty(context, OneByteString(isolate, constant.name),
                            Integer::New(isolate, constant.value), attributes)
        .Check();
  }
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "constants"), object)
      .Check();
}

template class ConnectionWrap<TCPWrap, uv_tcp_t>;
template class ConnectionWrap<PipeWrap, uv_pipe_t>;

}  // namespace vorn
