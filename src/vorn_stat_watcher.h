// The StatWatcher handle of the fs binding: libuv's stat polling, reported
// through the binding's shared stat arrays.
#ifndef SRC_VORN_STAT_WATCHER_H_
#define SRC_VORN_STAT_WATCHER_H_

#include "base_object.h"
#include "handle_wrap.h"
#include "memory_tracker.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

namespace fs {
class BindingData;
}  // namespace fs

class StatWatcher final : public HandleWrap {
 public:
  // Installs the class "StatWatcher" on the fs binding object.
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  StatWatcher(fs::BindingData* binding_data, v8::Local<v8::Object> wrap,
              bool use_bigint);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(StatWatcher)
  SET_SELF_SIZE(StatWatcher)

 private:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Callback(uv_fs_poll_t* handle, int status,
                       const uv_stat_t* prev, const uv_stat_t* curr);

  uv_fs_poll_t watcher_;
  const bool use_bigint_;
  BaseObjectPtr<fs::BindingData> binding_data_;
};

}  // namespace vorn

#endif  // SRC_VORN_STAT_WATCHER_H_
