#ifndef SRC_DEBUG_UTILS_H_
#define SRC_DEBUG_UTILS_H_

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "env.h"
#include "util.h"

namespace vorn {

class Environment;
class KVStore;

template <typename T>
inline std::string ToString(const T& value);

// The runtime's type-safe printf: each conversion (%s %d %i %u %x %X %o %c
// %p, with size letters ignored, and %%) takes the next argument in its
// natural text form; more arguments than conversions is fatal.
template <typename... Args>
inline std::string SPrintF(const char* format, Args&&... args);
template <typename... Args>
inline void FPrintF(FILE* file, const char* format, Args&&... args);
void FWrite(FILE* file, const std::string& str);

// Native debug categories, enabled by name through VORN_DEBUG_NATIVE
// (a comma-separated list).
#define DEBUG_CATEGORY_NAMES(V) \
  VORN_ASYNC_PROVIDER_TYPES(V)  \
  V(CODE_CACHE)                 \
  V(DIAGNOSTICS)                \
  V(INSPECTOR_SERVER)           \
  V(INSPECTOR_PROFILER)         \
  V(MKSNAPSHOT)                 \
  V(WASI)

enum class DebugCategory : unsigned int {
#define V(name) name,
  DEBUG_CATEGORY_NAMES(V)
#undef V
      CATEGORY_COUNT
};

using NativeDebugCategory = DebugCategory;

class EnabledDebugList {
 public:
  bool enabled(DebugCategory category) const {
    return enabled_[static_cast<unsigned int>(category)];
  }

  // Reads VORN_DEBUG_NATIVE from the store (null: the real environment).
  void Parse(std::shared_ptr<KVStore> env_vars = nullptr,
             v8::Isolate* isolate = nullptr);

  // Enables the categories named in a comma-separated list; unknown names
  // are ignored.
  void Parse(const std::string& cats);

  // The category of a name, or CATEGORY_COUNT when there is none.
  static DebugCategory FromName(std::string_view name);
  static const char* Name(DebugCategory category);

 private:
  void set_enabled(DebugCategory category) {
    enabled_[static_cast<unsigned int>(category)] = true;
  }
  bool enabled_[static_cast<unsigned int>(DebugCategory::CATEGORY_COUNT)] = {};
};

namespace per_process {
extern EnabledDebugList enabled_debug_list;
}  // namespace per_process

// The categories of an environment, read from its own variable store on
// first use; the process-wide list for null or a stopping environment.
EnabledDebugList* GetEnabledDebugList(Environment* env);

template <typename... Args>
inline void Debug(EnabledDebugList* list, DebugCategory cat, const char* format,
                  Args&&... args);

inline void Debug(EnabledDebugList* list, DebugCategory cat,
                  const char* message);

// Writes the formatted line to stderr when the category is enabled.
template <typename... Args>
inline void Debug(Environment* env, DebugCategory cat, const char* format,
                  Args&&... args);

inline void Debug(Environment* env, DebugCategory cat, const char* message);

// Native stacks and symbols of the running process.
class NativeSymbolDebuggingContext {
 public:
  static std::unique_ptr<NativeSymbolDebuggingContext> New();

  class SymbolInfo {
   public:
    std::string name;
    std::string filename;
    size_t line = 0;
    size_t dis = 0;

    std::string Display() const;
  };

  NativeSymbolDebuggingContext() = default;
  virtual ~NativeSymbolDebuggingContext() = default;

  virtual SymbolInfo LookupSymbol(void* address);
  virtual bool IsMapped(void* address);
  virtual int GetStackTrace(void** frames, int count);

  static std::vector<std::string> GetLoadedLibraries();

  NativeSymbolDebuggingContext(const NativeSymbolDebuggingContext&) = delete;
  NativeSymbolDebuggingContext& operator=(const NativeSymbolDebuggingContext&) =
      delete;
};

// Closes a loop that must have no handles left; a live handle is fatal after
// the open handles have been printed.
void CheckedUvLoopClose(uv_loop_t* loop);
void PrintLibuvHandleInformation(uv_loop_t* loop, FILE* stream);

}  // namespace vorn

#include "debug_utils-inl.h"

#endif  // SRC_DEBUG_UTILS_H_
