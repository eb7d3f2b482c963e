// Native async resources: every native object that later calls back into
// scripts on its own has a provider type, an async id and a trigger id, and
// reports its life cycle to the async hooks.
#ifndef SRC_ASYNC_WRAP_H_
#define SRC_ASYNC_WRAP_H_

#include <cstdint>
#include <string>

#include "base_object.h"
#include "env.h"
#include "v8.h"

namespace vorn {

class ExternalReferenceRegistry;

class AsyncWrap : public BaseObject {
 public:
  // The same values as the environment's AsyncProviderType list.
  enum ProviderType : int32_t {
#define V(PROVIDER) PROVIDER_##PROVIDER,
    VORN_ASYNC_PROVIDER_TYPES(V)
#undef V
    PROVIDERS_LENGTH,
  };
  static_assert(static_cast<int>(PROVIDERS_LENGTH) ==
                static_cast<int>(::vorn::PROVIDERS_LENGTH));

  // Names in value order, without the "PROVIDER_" prefix.
  static const char* const provider_names[PROVIDERS_LENGTH];

  // No id until the first AsyncReset; the subclass sets the provider.
  AsyncWrap(Environment* env, v8::Local<v8::Object> object);
  AsyncWrap(Environment* env, v8::Local<v8::Object> object,
            ProviderType provider, double execution_async_id = -1);
  AsyncWrap(Environment* env, v8::Local<v8::Object> object,
            ProviderType provider, double execution_async_id, bool silent);
  // Silent, then takes `trigger_async_id` as given.
  AsyncWrap(Environment* env, v8::Local<v8::Object> object,
            ProviderType provider, double execution_async_id,
            double trigger_async_id);
  ~AsyncWrap() override;

  AsyncWrap() = delete;

  // The "AsyncWrap" template, made once per isolate.
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  // Binding methods.
  static void GetAsyncId(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PushAsyncContext(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PopAsyncContext(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ExecutionAsyncResource(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ClearAsyncIdStack(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AsyncReset(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetProviderType(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void QueueDestroyAsyncId(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetCallbackTrampoline(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  // Emitters; each tests its counter first, so they cost nothing without
  // hooks.
  static void EmitAsyncInit(Environment* env, v8::Local<v8::Object> object,
                            v8::Local<v8::String> type, double async_id,
                            double trigger_async_id);
  static void EmitDestroy(Environment* env, double async_id);
  static void EmitBefore(Environment* env, double async_id);
  static void EmitAfter(Environment* env, double async_id);
  static void EmitPromiseResolve(Environment* env, double async_id);
  // Delivers the queued destroy ids now.
  static void DestroyAsyncIdsCallback(Environment* env);

  // Queues this wrap's id for the destroy hook; from the destructor the
  // object is left alone.
  void EmitDestroy(bool from_gc = false);

  // Trace events in "vorn,vorn.async_hooks" around callbacks and at the end
  // of the resource's life.
  void EmitTraceEventBefore();
  static void EmitTraceEventAfter(ProviderType type, double async_id);
  void EmitTraceEventDestroy();

  inline ProviderType provider_type() const { return provider_type_; }
  inline ProviderType set_provider_type(ProviderType provider);
  inline double get_async_id() const { return async_id_; }
  inline double get_trigger_async_id() const { return trigger_async_id_; }
  // Names used by other areas.
  inline double async_id() const { return async_id_; }
  inline double trigger_async_id() const { return trigger_async_id_; }

  // A new identity: destroy for the old id, init for the new one.
  void AsyncReset(v8::Local<v8::Object> resource,
                  double execution_async_id = -1, bool silent = false);
  // The same with the wrap's own object as resource.
  void AsyncReset(double execution_async_id = -1, bool silent = false);

  // The public object behind a handle object (through `owner_symbol`).
  static v8::Local<v8::Object> GetOwner(Environment* env,
                                        v8::Local<v8::Object> obj);
  v8::Local<v8::Object> GetOwner();

  inline v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::Function> cb,
                                                int argc,
                                                v8::Local<v8::Value>* argv);
  inline v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::Symbol> symbol,
                                                int argc,
                                                v8::Local<v8::Value>* argv);
  inline v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::String> symbol,
                                                int argc,
                                                v8::Local<v8::Value>* argv);
  inline v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::Name> symbol,
                                                int argc,
                                                v8::Local<v8::Value>* argv);

  // "<provider> (<thread id>:<async id>)".
  virtual std::string diagnostic_name() const;
  const char* MemoryInfoName() const override;
  bool IsDoneInitializing() const override;

  // Destroy ids for objects that scripts watch for collection.
  struct DestroyParam {
    double asyncId;
    Environment* env;
    v8::Global<v8::Object> target;
    v8::Global<v8::Object> propBag;
  };
  static void WeakCallback(const v8::WeakCallbackInfo<DestroyParam>& info);

  // At this many queued destroy ids delivery is also requested through an
  // interrupt, so a long burst does not wait for the immediate.
  static constexpr size_t kMaxQueuedDestroyIds = 16384;

 private:
  ProviderType provider_type_ = PROVIDER_NONE;
  bool done_initializing_ = false;
  double async_id_ = -1;
  double trigger_async_id_ = -1;
};

}  // namespace vorn

#endif  // SRC_ASYNC_WRAP_H_
