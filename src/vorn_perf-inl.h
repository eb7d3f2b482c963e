#ifndef SRC_VORN_PERF_INL_H_
#define SRC_VORN_PERF_INL_H_

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_internals.h"
#include "vorn_perf.h"

namespace vorn {
namespace performance {

template <typename Traits>
void PerformanceEntry<Traits>::Notify(Environment* env) {
  v8::Isolate* isolate = env->isolate();
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = env->context();
  v8::Context::Scope context_scope(context);

  v8::Local<v8::Function> callback = env->performance_entry_callback();
  if (callback.IsEmpty() || env->performance_state()->observers[Traits::kType] == 0)
    return;
  v8::Local<v8::Object> detail;
  if (!Traits::GetDetails(env, *this).ToLocal(&detail)) return;

  v8::Local<v8::Value> argv[] = {
      OneByteString(isolate, name.c_str()),
      OneByteString(isolate, GetPerformanceEntryTypeName(Traits::kType)),
      v8::Number::New(isolate, start_time),
      v8::Number::New(isolate, duration),
      detail,
  };
  (void)MakeSyncCallback(isolate, context->Global(), callback,
                         arraysize(argv), argv);
}

}  // namespace performance
}  // namespace vorn

#endif  // SRC_VORN_PERF_INL_H_
