// ES module records (the module_wrap binding): source-text and synthetic
// modules with their link, instantiate and evaluate steps, and the
// isolate's callbacks for import() and import.meta.
#ifndef SRC_MODULE_WRAP_H_
#define SRC_MODULE_WRAP_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base_object.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

namespace contextify {
class ContextifyContext;
}

namespace loader {

class ModuleWrap : public BaseObject {
 public:
  enum InternalFields {
    kModuleSlot = BaseObject::kInternalFieldCount,
    kURLSlot,
    kSyntheticEvaluationStepsSlot,
    kContextObjectSlot,
    kInternalFieldCount
  };

  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);
  static void HostInitializeImportMetaObjectCallback(
      v8::Local<v8::Context> context, v8::Local<v8::Module> module,
      v8::Local<v8::Object> meta);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(ModuleWrap)
  SET_SELF_SIZE(ModuleWrap)
  bool IsNotIndicativeOfMemoryLeakAtExit() const override { return true; }

  ~ModuleWrap() override;

  v8::Local<v8::Context> context() const;
  uint64_t id() const { return id_; }

  static ModuleWrap* GetFromModule(Environment* env,
                                   v8::Local<v8::Module> module);
  static ModuleWrap* GetFromID(Environment* env, uint64_t id);

 private:
  ModuleWrap(Environment* env, v8::Local<v8::Object> object,
             v8::Local<v8::Module> module, v8::Local<v8::String> url,
             v8::Local<v8::Object> context_object,
             v8::Local<v8::Value> synthetic_evaluation_steps);

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Link(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Instantiate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Evaluate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetNamespace(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetStatus(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetError(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetStaticDependencySpecifiers(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetImportModuleDynamicallyCallback(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetInitializeImportMetaObjectCallback(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CreateCachedData(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSyntheticExport(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  static v8::MaybeLocal<v8::Value> SyntheticModuleEvaluationStepsCallback(
      v8::Local<v8::Context> context, v8::Local<v8::Module> module);
  static v8::MaybeLocal<v8::Module> ResolveModuleCallback(
      v8::Local<v8::Context> context, v8::Local<v8::String> specifier,
      v8::Local<v8::FixedArray> import_assertions,
      v8::Local<v8::Module> referrer);

  v8::Global<v8::Module> module_;
  std::unordered_map<std::string, v8::Global<v8::Promise>> resolve_cache_;
  // The own queue of the module's vm context, drained after evaluation.
  std::shared_ptr<v8::MicrotaskQueue> microtask_queue_;
  bool synthetic_ = false;
  bool linked_ = false;
  uint64_t id_;
};

}  // namespace loader
}  // namespace vorn

#endif  // SRC_MODULE_WRAP_H_
