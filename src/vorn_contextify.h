// vm contexts, scripts and compiled functions (the contextify binding), and
// the per-environment id registries through which import() finds the
// script, function or module it was issued from.
#ifndef SRC_VORN_CONTEXTIFY_H_
#define SRC_VORN_CONTEXTIFY_H_

#include <memory>
#include <string>
#include <unordered_map>

#include "base_object-inl.h"
#include "env.h"
#include "v8.h"

namespace vorn {

class ExternalReferenceRegistry;

namespace loader {
class ModuleWrap;
}

// The host-defined options record every script, function and module
// carries in its origin: slot 8 says what kind of referrer it is, slot 9
// its id in that kind's registry. A CommonJS module function has no
// registry entry: its referrer is its file, the resource name it was
// compiled with, so all of them share one record.
enum HostDefinedOptions : int {
  kReferrerTypeSlot = 8,
  kReferrerIdSlot = 9,
  kHostOptionsLength = 10,
};
enum ReferrerType : int {
  kReferrerScript = 0,
  kReferrerModule = 1,
  kReferrerFunction = 2,
  kReferrerCommonJS = 3,
};

namespace contextify {

class ContextifyScript;
class CompiledFnEntry;

// Per-environment registries of live referrers. Ids count up from 0 and
// stay below 2^53, so that they are exact as numbers in the host-defined
// options and never wrap: code of a collected referrer can find no entry,
// never another referrer that took its id.
struct Registries {
  std::unordered_map<uint64_t, ContextifyScript*> id_to_script_map;
  std::unordered_map<uint64_t, CompiledFnEntry*> id_to_function_map;
  std::unordered_map<uint64_t, loader::ModuleWrap*> id_to_module_map;
  std::unordered_multimap<int, loader::ModuleWrap*> hash_to_module_map;
  uint64_t script_id = 0;
  uint64_t function_id = 0;
  uint64_t module_id = 0;
  // The CommonJS wrapper's parameter names, made on first use.
  v8::Global<v8::String> commonjs_params[5];
  // The host-defined options every CommonJS module function shares.
  v8::Global<v8::PrimitiveArray> commonjs_host_options;

  // Made on first use and freed at the environment's teardown; Find gives
  // null once that has happened.
  static Registries* Get(Environment* env);
  static Registries* Find(Environment* env);

  static uint64_t NextId(uint64_t* counter) { return (*counter)++; }
};

// Raises the environment's should-not-abort-on-uncaught-exception counter
// for its lifetime.
class ShouldNotAbortScope {
 public:
  explicit ShouldNotAbortScope(Environment* env) : env_(env) {
    env_->inc_should_not_abort_scope_counter();
  }
  ~ShouldNotAbortScope() { env_->dec_should_not_abort_scope_counter(); }
  ShouldNotAbortScope(const ShouldNotAbortScope&) = delete;
  ShouldNotAbortScope& operator=(const ShouldNotAbortScope&) = delete;

 private:
  Environment* env_;
};

// A primitive array of kHostOptionsLength slots naming a referrer.
v8::Local<v8::PrimitiveArray> HostDefinedOptionsFor(v8::Isolate* isolate,
                                                    ReferrerType type,
                                                    uint64_t id);

class MicrotaskQueueWrap : public BaseObject {
 public:
  MicrotaskQueueWrap(Environment* env, v8::Local<v8::Object> obj);

  const std::shared_ptr<v8::MicrotaskQueue>& microtask_queue() const {
    return microtask_queue_;
  }

  static void Init(Environment* env, v8::Local<v8::Object> target);
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(MicrotaskQueueWrap)
  SET_SELF_SIZE(MicrotaskQueueWrap)

 private:
  std::shared_ptr<v8::MicrotaskQueue> microtask_queue_;
};

struct ContextOptions {
  v8::Local<v8::String> name;
  v8::Local<v8::String> origin;
  v8::Local<v8::Boolean> allow_code_gen_strings;
  v8::Local<v8::Boolean> allow_code_gen_wasm;
  BaseObjectPtr<MicrotaskQueueWrap> microtask_queue_wrap;
};

class ContextifyContext : public BaseObject {
 public:
  ContextifyContext(Environment* env, v8::Local<v8::Object> wrapper,
                    v8::Local<v8::Context> v8_context,
                    const ContextOptions& options);
  ~ContextifyContext() override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  void OnGCCollect() override;
  SET_MEMORY_INFO_NAME(ContextifyContext)
  SET_SELF_SIZE(ContextifyContext)

  static BaseObjectPtr<ContextifyContext> New(Environment* env,
                                              v8::Local<v8::Object> sandbox,
                                              const ContextOptions& options);
  static v8::MaybeLocal<v8::Context> CreateV8Context(
      v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> object_template,
      v8::MicrotaskQueue* queue);
  static void InitializeGlobalTemplates(IsolateData* isolate_data);

  static ContextifyContext* ContextFromContextifiedSandbox(
      Environment* env, v8::Local<v8::Object> sandbox);
  // The record of the object's creation context, or null.
  static ContextifyContext* Get(v8::Local<v8::Object> object);
  static bool IsStillInitializing(const ContextifyContext* ctx);

  static void Init(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  v8::Local<v8::Context> context() const {
    return context_.Get(env()->isolate());
  }
  v8::Local<v8::Object> global_proxy() const { return context()->Global(); }
  // The global as the context's scripts see it (their globalThis).
  v8::Local<v8::Object> global_this() const {
    return global_this_.Get(env()->isolate());
  }
  v8::Local<v8::Object> sandbox() const;
  std::shared_ptr<v8::MicrotaskQueue> microtask_queue() const {
    if (!microtask_queue_wrap_) return {};
    return microtask_queue_wrap_->microtask_queue();
  }

 private:
  static void MakeContext(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void IsContext(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CompileFunction(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void MeasureMemory(const v8::FunctionCallbackInfo<v8::Value>& args);

  template <typename T>
  static ContextifyContext* Get(const v8::PropertyCallbackInfo<T>& args);

  static void PropertyGetterCallback(
      v8::Local<v8::Name> property,
      const v8::PropertyCallbackInfo<v8::Value>& args);
  static void PropertySetterCallback(
      v8::Local<v8::Name> property, v8::Local<v8::Value> value,
      const v8::PropertyCallbackInfo<v8::Value>& args);
  static void PropertyQueryCallback(
      v8::Local<v8::Name> property,
      const v8::PropertyCallbackInfo<v8::Integer>& args);
  static void IndexedPropertyQueryCallback(
      uint32_t index, const v8::PropertyCallbackInfo<v8::Integer>& args);
  static void PropertyDescriptorCallback(
      v8::Local<v8::Name> property,
      const v8::PropertyCallbackInfo<v8::Value>& args);
  static void PropertyDefinerCallback(
      v8::Local<v8::Name> property, const v8::PropertyDescriptor& desc,
      const v8::PropertyCallbackInfo<v8::Value>& args);
  static void PropertyDeleterCallback(
      v8::Local<v8::Name> property,
      const v8::PropertyCallbackInfo<v8::Boolean>& args);
  static void PropertyEnumeratorCallback(
      const v8::PropertyCallbackInfo<v8::Array>& args);
  static void IndexedPropertyGetterCallback(
      uint32_t index, const v8::PropertyCallbackInfo<v8::Value>& args);
  static void IndexedPropertySetterCallback(
      uint32_t index, v8::Local<v8::Value> value,
      const v8::PropertyCallbackInfo<v8::Value>& args);
  static void IndexedPropertyDescriptorCallback(
      uint32_t index, const v8::PropertyCallbackInfo<v8::Value>& args);
  static void IndexedPropertyDefinerCallback(
      uint32_t index, const v8::PropertyDescriptor& desc,
      const v8::PropertyCallbackInfo<v8::Value>& args);
  static void IndexedPropertyDeleterCallback(
      uint32_t index, const v8::PropertyCallbackInfo<v8::Boolean>& args);

  v8::Global<v8::Context> context_;
  v8::Global<v8::Object> global_this_;
  BaseObjectPtr<MicrotaskQueueWrap> microtask_queue_wrap_;
  // Deleted by the collection of its wrapper, not at teardown.
  bool collected_ = false;
};

class ContextifyScript : public BaseObject {
 public:
  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ContextifyScript)
  SET_SELF_SIZE(ContextifyScript)

  ContextifyScript(Environment* env, v8::Local<v8::Object> object);
  ~ContextifyScript() override;

  static void Init(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static bool InstanceOf(Environment* env, const v8::Local<v8::Value>& args);

  uint64_t id() const { return id_; }

 private:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CreateCachedData(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RunInContext(const v8::FunctionCallbackInfo<v8::Value>& args);
  static bool EvalMachine(v8::Local<v8::Context> context, Environment* env,
                          int64_t timeout, bool display_errors,
                          bool break_on_sigint, bool break_on_first_line,
                          std::shared_ptr<v8::MicrotaskQueue> microtask_queue,
                          const v8::FunctionCallbackInfo<v8::Value>& args);

  v8::Global<v8::UnboundScript> script_;
  uint64_t id_;
};

class CompiledFnEntry final : public BaseObject {
 public:
  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(CompiledFnEntry)
  SET_SELF_SIZE(CompiledFnEntry)
  bool IsNotIndicativeOfMemoryLeakAtExit() const override { return true; }

  CompiledFnEntry(Environment* env, v8::Local<v8::Object> object,
                  uint64_t id, v8::Local<v8::Function> fn);
  ~CompiledFnEntry() override;

 private:
  uint64_t id_;
  v8::Global<v8::Function> fn_;
  static void WeakCallback(const v8::WeakCallbackInfo<CompiledFnEntry>& data);
};

}  // namespace contextify
}  // namespace vorn

#endif  // SRC_VORN_CONTEXTIFY_H_
