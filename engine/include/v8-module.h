#ifndef INCLUDE_V8_MODULE_H_
#define INCLUDE_V8_MODULE_H_

#include <vector>

#include "v8-data.h"
#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-primitive.h"
#include "v8-script.h"
#include "v8-value.h"

namespace v8 {

class Context;
class FixedArray;
class Isolate;
class Module;

// A line and column, both 0-based.
class V8_EXPORT Location {
 public:
  Location(int line_number, int column_number)
      : line_number_(line_number), column_number_(column_number) {}
  int GetLineNumber() { return line_number_; }
  int GetColumnNumber() { return column_number_; }

 private:
  int line_number_;
  int column_number_;
};

// One `import ... from 'specifier'` (or export-from) of a module.
class V8_EXPORT ModuleRequest : public Data {
 public:
  Local<String> GetSpecifier() const;
  int GetSourceOffset() const;
  // Triples of key, value and source offset.
  Local<FixedArray> GetImportAssertions() const;

  V8_INLINE static ModuleRequest* Cast(Data* data) {
    return static_cast<ModuleRequest*>(data);
  }
};

// The compiled code of a source text module, before it is bound to a
// context.
class V8_EXPORT UnboundModuleScript : public Data {
 public:
  V8_INLINE static UnboundModuleScript* Cast(Data* data) {
    return static_cast<UnboundModuleScript*>(data);
  }
};

class V8_EXPORT Module : public Data {
 public:
  enum Status {
    kUninstantiated,
    kInstantiating,
    kInstantiated,
    kEvaluating,
    kEvaluated,
    kErrored
  };

  Status GetStatus() const;
  // The exception of a module in the kErrored state.
  Local<Value> GetException() const;
  Local<FixedArray> GetModuleRequests() const;
  Location SourceOffsetToLocation(int offset) const;
  int GetIdentityHash() const;

  using ResolveModuleCallback = MaybeLocal<Module> (*)(
      Local<Context> context, Local<String> specifier,
      Local<FixedArray> import_assertions, Local<Module> referrer);

  V8_WARN_UNUSED_RESULT Maybe<bool> InstantiateModule(
      Local<Context> context, ResolveModuleCallback callback);
  // A promise for the evaluation of the module graph.
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Evaluate(Local<Context> context);

  Local<Value> GetModuleNamespace();
  Local<UnboundModuleScript> GetUnboundModuleScript();
  int ScriptId() const;
  bool IsGraphAsync() const;
  bool IsSourceTextModule() const;
  bool IsSyntheticModule() const;

  using SyntheticModuleEvaluationSteps =
      MaybeLocal<Value> (*)(Local<Context> context, Local<Module> module);

  static Local<Module> CreateSyntheticModule(
      Isolate* isolate, Local<String> module_name,
      const std::vector<Local<String>>& export_names,
      SyntheticModuleEvaluationSteps evaluation_steps);
  V8_WARN_UNUSED_RESULT Maybe<bool> SetSyntheticModuleExport(
      Isolate* isolate, Local<String> export_name, Local<Value> export_value);

  V8_INLINE static Module* Cast(Data* data) {
    return static_cast<Module*>(data);
  }
};

}  // namespace v8

#endif  // INCLUDE_V8_MODULE_H_
