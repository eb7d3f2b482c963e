// The native emitters of process events and warnings.

#include <set>
#include <string>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_internals.h"

namespace vorn {

using v8::Context;
using v8::Function;
using v8::HandleScope;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::Nothing;
using v8::Object;
using v8::String;
using v8::Value;

namespace per_process {
// Features already warned about; used only from the main thread.
static std::set<std::string> experimental_warnings;
}  // namespace per_process

MaybeLocal<Value> ProcessEmit(Environment* env, const char* event,
                              Local<Value> message) {
  Isolate* isolate = env->isolate();

  Local<String> event_string;
  if (!String::NewFromOneByte(isolate,
                              reinterpret_cast<const uint8_t*>(event))
           .ToLocal(&event_string)) {
    return MaybeLocal<Value>();
  }

  Local<Object> process = env->process_object();
  Local<Value> argv[] = {event_string, message};
  return MakeCallback(isolate, process, "emit", arraysize(argv), argv, {0, 0});
}

Maybe<bool> ProcessEmitWarningGeneric(Environment* env, const char* warning,
                                      const char* type, const char* code) {
  if (!env->can_call_into_js()) return Just(false);

  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  Local<Object> process = env->process_object();
  Local<Value> emit_warning;
  if (!process
           ->Get(env->context(),
                 FIXED_ONE_BYTE_STRING(env->isolate(), "emitWarning"))
           .ToLocal(&emit_warning)) {
    return Nothing<bool>();
  }

  if (!emit_warning->IsFunction()) return Just(false);

  int argc = 0;
  Local<Value> args[3];  // warning, type, code

  // The text is UTF-8; type and code are plain ASCII names.
  if (!String::NewFromUtf8(env->isolate(), warning).ToLocal(&args[argc++])) {
    return Nothing<bool>();
  }
  if (type != nullptr) {
    if (!String::NewFromOneByte(env->isolate(),
                                reinterpret_cast<const uint8_t*>(type),
                                NewStringType::kNormal)
             .ToLocal(&args[argc++])) {
      return Nothing<bool>();
    }
    if (code != nullptr &&
        !String::NewFromOneByte(env->isolate(),
                                reinterpret_cast<const uint8_t*>(code),
                                NewStringType::kNormal)
             .ToLocal(&args[argc++])) {
      return Nothing<bool>();
    }
  }

  // A plain call: emitWarning defers the event by itself.
  if (emit_warning.As<Function>()
          ->Call(env->context(), process, argc, args)
          .IsEmpty()) {
    return Nothing<bool>();
  }
  return Just(true);
}

Maybe<bool> ProcessEmitExperimentalWarning(Environment* env,
                                           const char* feature) {
  auto inserted = per_process::experimental_warnings.insert(feature);
  if (!inserted.second) return Nothing<bool>();

  std::string warning(feature);
  warning += " is an experimental feature and might change at any time";
  return ProcessEmitWarningGeneric(env, warning.c_str(), "ExperimentalWarning");
}

Maybe<bool> ProcessEmitDeprecationWarning(Environment* env,
                                          const char* warning,
                                          const char* deprecation_code) {
  return ProcessEmitWarningGeneric(env, warning, "DeprecationWarning",
                                   deprecation_code);
}

}  // namespace vorn
