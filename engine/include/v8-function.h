// Functions: calling them, constructing with them, and native ones.
#ifndef INCLUDE_V8_FUNCTION_H_
#define INCLUDE_V8_FUNCTION_H_

#include <cstdint>

#include "v8-callbacks.h"
#include "v8-function-callback.h"
#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-message.h"
#include "v8-object.h"
#include "v8-template.h"

namespace v8 {

class Context;

class V8_EXPORT Function : public Object {
 public:
  // A native function running `callback`. Functions made for the same
  // callback and behaviour share one record; `data` is per function.
  static MaybeLocal<Function> New(
      Local<Context> context, FunctionCallback callback,
      Local<Value> data = Local<Value>(), int length = 0,
      ConstructorBehavior behavior = ConstructorBehavior::kAllow,
      SideEffectType side_effect_type = SideEffectType::kHasSideEffect);

  V8_WARN_UNUSED_RESULT MaybeLocal<Object> NewInstance(
      Local<Context> context, int argc, Local<Value> argv[]) const;
  V8_WARN_UNUSED_RESULT MaybeLocal<Object> NewInstance(
      Local<Context> context) const {
    return NewInstance(context, 0, nullptr);
  }
  V8_WARN_UNUSED_RESULT MaybeLocal<Object> NewInstanceWithSideEffectType(
      Local<Context> context, int argc, Local<Value> argv[],
      SideEffectType side_effect_type = SideEffectType::kHasSideEffect) const;

  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Call(Local<Context> context,
                                               Local<Value> recv, int argc,
                                               Local<Value> argv[]);

  void SetName(Local<String> name);
  Local<Value> GetName() const;
  // The name the parser guessed for an anonymous function ("obj.method").
  Local<Value> GetInferredName() const;
  // The name if there is one, else the inferred name.
  Local<Value> GetDebugName() const;

  // Zero-based position of the function in its script, or
  // kLineOffsetNotFound for functions without one.
  int GetScriptLineNumber() const;
  int GetScriptColumnNumber() const;
  int ScriptId() const;
  // The origin of the script the function's code came from; its source map
  // URL is the origin's or the script's sourceMappingURL comment.
  ScriptOrigin GetScriptOrigin() const;

  // The target of a bound function; undefined for other functions.
  Local<Value> GetBoundFunction() const;

  // What Function.prototype.toString gives, whatever scripts did to it.
  V8_WARN_UNUSED_RESULT MaybeLocal<String> FunctionProtoToString(
      Local<Context> context);

  static const int kLineOffsetNotFound;

  V8_INLINE static Function* Cast(Data* data) {
    return static_cast<Function*>(data);
  }

 private:
  Function() = delete;
};

}  // namespace v8

#endif  // INCLUDE_V8_FUNCTION_H_
