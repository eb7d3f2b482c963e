#ifndef INCLUDE_V8_CONTEXT_H_
#define INCLUDE_V8_CONTEXT_H_

#include <cstdint>

#include "v8-data.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-primitive.h"
#include "v8-value.h"

namespace v8 {

class Function;
class MicrotaskQueue;
class Object;
class ObjectTemplate;
class String;

class V8_EXPORT ExtensionConfiguration {
 public:
  ExtensionConfiguration() = default;
};

class StartupData;

struct DeserializeInternalFieldsCallback {
  using CallbackFunction = void (*)(Local<Object> holder, int index,
                                    StartupData* payload, void* data);
  DeserializeInternalFieldsCallback(CallbackFunction function = nullptr,
                                    void* data_arg = nullptr)
      : callback(function), data(data_arg) {}
  CallbackFunction callback;
  void* data;
};

// A global object and everything reachable from it: one realm.
class V8_EXPORT Context : public Data {
 public:
  static Local<Context> New(
      Isolate* isolate, ExtensionConfiguration* extensions = nullptr,
      MaybeLocal<ObjectTemplate> global_template = MaybeLocal<ObjectTemplate>(),
      MaybeLocal<Value> global_object = MaybeLocal<Value>(),
      DeserializeInternalFieldsCallback internal_fields_deserializer = {},
      MicrotaskQueue* microtask_queue = nullptr);

  Local<Object> Global();
  void DetachGlobal();
  // Functions the engine provides for the embedder's own scripts:
  // `uncurryThis(fn)` (f(self, ...args) calls fn with `this` = self) and
  // `applyBind(fn[, receiver])`, equal to binding `call` and `apply` to fn
  // but faster to call, and `replaceableAccessor(value)`, a [get, set] pair
  // over one cell for globals that scripts may replace. Made on first use,
  // from the context's originals.
  Local<Object> GetExtrasBindingObject();
  Isolate* GetIsolate();
  MicrotaskQueue* GetMicrotaskQueue();

  void SetSecurityToken(Local<Value> token);
  void UseDefaultSecurityToken();
  Local<Value> GetSecurityToken();

  void Enter();
  void Exit();

  uint32_t GetNumberOfEmbedderDataFields();
  Local<Value> GetEmbedderData(int index);
  void SetEmbedderData(int index, Local<Value> value);
  void* GetAlignedPointerFromEmbedderData(int index);
  void SetAlignedPointerInEmbedderData(int index, void* value);

  void AllowCodeGenerationFromStrings(bool allow);
  bool IsCodeGenerationFromStringsAllowed() const;
  void SetErrorMessageForCodeGenerationFromStrings(Local<String> message);
  void SetAbortScriptExecution(void* callback) {}

  // Functions called with (promise, parent), (promise), (promise) and
  // (promise) when promises of this context are made, before and after
  // their reaction jobs run, and when they settle. Empty handles clear.
  void SetPromiseHooks(Local<Function> init_hook, Local<Function> before_hook,
                       Local<Function> after_hook,
                       Local<Function> resolve_hook);

  // Values kept alive with the context, addressed by index.
  template <class T>
  V8_INLINE MaybeLocal<T> GetDataFromSnapshotOnce(size_t index) {
    return MaybeLocal<T>();
  }

  class V8_NODISCARD Scope {
   public:
    explicit V8_INLINE Scope(Local<Context> context) : context_(context) {
      context_->Enter();
    }
    V8_INLINE ~Scope() { context_->Exit(); }

   private:
    Local<Context> context_;
  };

  V8_INLINE static Context* Cast(Data* data) {
    return static_cast<Context*>(data);
  }
};

}  // namespace v8

#endif  // INCLUDE_V8_CONTEXT_H_
