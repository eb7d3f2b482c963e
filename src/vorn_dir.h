// Binding "fs_dir": directory streams over libuv's opendir/readdir/closedir,
// each operation in the fs binding's three calling forms.
#ifndef SRC_VORN_DIR_H_
#define SRC_VORN_DIR_H_

#include <cstdlib>

#include "async_wrap.h"
#include "base_object.h"
#include "memory_tracker.h"
#include "util.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

namespace fs_dir {

inline void FreeDirents(uv_dirent_t* dirents) { free(dirents); }

// One open directory; weak, so it lives as long as its script object.
class DirHandle final : public AsyncWrap {
 public:
  // A new script object around `dir`, or null when it could not be made.
  static DirHandle* New(Environment* env, uv_dir_t* dir);
  ~DirHandle() override;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Read(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Close(const v8::FunctionCallbackInfo<v8::Value>& args);

  uv_dir_t* dir() const { return dir_; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(DirHandle)
  SET_SELF_SIZE(DirHandle)

  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

 private:
  DirHandle(Environment* env, v8::Local<v8::Object> obj, uv_dir_t* dir);

  // The close of a handle dropped while open: synchronous, reported later
  // through an immediate because no script may run during collection.
  void GCClose();

  // Points the directory record at a buffer of `size` zeroed entries; false
  // (buffer unchanged) when that much memory is not available.
  bool ResizeDirents(size_t size);

  uv_dir_t* dir_;
  // libuv writes each batch here; reallocated only when the size changes.
  // calloc, not a vector: a huge requested size must fail, not abort.
  DeleteFnPtr<uv_dirent_t, FreeDirents> dirents_;
  size_t dirents_size_ = 0;
  bool closed_ = false;
};

// Per-realm data of the binding: the template that native code makes
// DirHandle objects from.
class BindingData final : public BaseObject {
 public:
  BindingData(Environment* env, v8::Local<v8::Object> wrap)
      : BaseObject(env, wrap) {}

  v8::Global<v8::ObjectTemplate> dir_instance_template;

  static constexpr const char* type_name = "vorn::fs_dir::BindingData";

  SET_NO_MEMORY_INFO()
  SET_SELF_SIZE(BindingData)
  SET_MEMORY_INFO_NAME(BindingData)
};

}  // namespace fs_dir
}  // namespace vorn

#endif  // SRC_VORN_DIR_H_
