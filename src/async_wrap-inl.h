// Inline parts of AsyncWrap: callbacks into scripts with its async context.
#ifndef SRC_ASYNC_WRAP_INL_H_
#define SRC_ASYNC_WRAP_INL_H_

#include "async_wrap.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "vorn_internals.h"

namespace vorn {

inline AsyncWrap::ProviderType AsyncWrap::set_provider_type(
    AsyncWrap::ProviderType provider) {
  provider_type_ = provider;
  return provider_type_;
}

inline v8::MaybeLocal<v8::Value> AsyncWrap::MakeCallback(
    const v8::Local<v8::Function> cb, int argc, v8::Local<v8::Value>* argv) {
  EmitTraceEventBefore();
  // Copies: the callback may destroy this wrap.
  ProviderType provider = provider_type();
  async_context context{get_async_id(), get_trigger_async_id()};
  // The resource and the receiver are the same object: one handle.
  v8::Local<v8::Object> obj = object();
  v8::MaybeLocal<v8::Value> ret =
      InternalMakeCallback(env(), obj, obj, cb, argc, argv, context);
  EmitTraceEventAfter(provider, context.async_id);
  return ret;
}

inline v8::MaybeLocal<v8::Value> AsyncWrap::MakeCallback(
    const v8::Local<v8::Symbol> symbol, int argc, v8::Local<v8::Value>* argv) {
  return MakeCallback(symbol.As<v8::Name>(), argc, argv);
}

inline v8::MaybeLocal<v8::Value> AsyncWrap::MakeCallback(
    const v8::Local<v8::String> symbol, int argc, v8::Local<v8::Value>* argv) {
  return MakeCallback(symbol.As<v8::Name>(), argc, argv);
}

inline v8::MaybeLocal<v8::Value> AsyncWrap::MakeCallback(
    const v8::Local<v8::Name> symbol, int argc, v8::Local<v8::Value>* argv) {
  v8::Local<v8::Value> cb_v;
  if (!object()->Get(env()->context(), symbol).ToLocal(&cb_v))
    return v8::MaybeLocal<v8::Value>();
  // Not a function: nothing to call, and no hook sees a callback.
  if (!cb_v->IsFunction()) return v8::Undefined(env()->isolate());
  return MakeCallback(cb_v.As<v8::Function>(), argc, argv);
}

}  // namespace vorn

#endif  // SRC_ASYNC_WRAP_INL_H_
