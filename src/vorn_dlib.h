// Opened add-on libraries and the process-wide map from library handle to
// the record it registered, counted so that a record the runtime allocated
// goes with the last library reference.
#ifndef SRC_VORN_DLIB_H_
#define SRC_VORN_DLIB_H_

#include <cstdint>
#include <string>

#include "vorn.h"

namespace vorn {
namespace binding {

class DLib {
 public:
  DLib(const char* file_name, int flags);

  // False on failure, with the dynamic loader's text in error_text().
  bool Open();
  void Close();
  void* GetSymbolAddress(const char* name);

  void SaveInGlobalHandleMap(vorn_module* mp);
  vorn_module* GetSavedModuleFromGlobalHandleMap();

  const std::string& file_name() const { return file_name_; }
  const std::string& error_text() const { return error_text_; }
  int flags() const { return flags_; }
  void* handle() const { return handle_; }

 private:
  const std::string file_name_;
  const int flags_;
  std::string error_text_;
  void* handle_ = nullptr;
  bool in_handle_map_ = false;
};


// For tests: the handle map's reference count for `handle` (0 when absent).
VORN_EXPORT uint32_t HandleMapRefCount(void* handle);
// For tests: the number of libraries in the handle map.
VORN_EXPORT size_t HandleMapSize();

// Runs a stable-interface library's vrapi_register_module_v1 `init` into
// `exports`; false (with an exception pending) when the library is refused.
bool RegisterStableModule(DLib* dlib, v8::Local<v8::Object> exports,
                          v8::Local<v8::Value> module,
                          v8::Local<v8::Context> context, void* init);

void DLOpen(const v8::FunctionCallbackInfo<v8::Value>& args);

}  // namespace binding
}  // namespace vorn

#endif  // SRC_VORN_DLIB_H_
