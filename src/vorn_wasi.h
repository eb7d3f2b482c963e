// Binding "wasi": one WASI object per guest, owning a sylk instance and,
// once the guest is started, its memory.
#ifndef SRC_VORN_WASI_H_
#define SRC_VORN_WASI_H_

#include "base_object.h"
#include "memory_tracker.h"
#include "sylk.h"
#include "vorn_mem.h"

namespace vorn {
namespace wasi {

class WASI : public BaseObject,
             public mem::NgLibMemoryManager<WASI, sylk_mem_s> {
 public:
  WASI(Environment* env, v8::Local<v8::Object> object,
       sylk_options_t* options);
  ~WASI() override;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetMemory(const v8::FunctionCallbackInfo<v8::Value>& args);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(WASI)
  SET_SELF_SIZE(WASI)

  // The memory manager's accounting.
  void CheckAllocatedSize(size_t previous_size) const;
  void IncreaseAllocatedSize(size_t size);
  void DecreaseAllocatedSize(size_t size);
  void ReportExternalMemory(int64_t change);

  sylk_t* sylk() { return &sylk_instance_; }
  bool has_memory() const { return !memory_.IsEmpty(); }
  // The bound memory's current data and length: read at every call, since
  // the guest may have grown it.
  void backingStore(char** data, size_t* size);

 private:
  sylk_t sylk_instance_{};
  v8::Global<v8::Object> memory_;
  sylk_mem_s alloc_info_;
  size_t current_sylk_memory_ = 0;
};

}  // namespace wasi
}  // namespace vorn

#endif  // SRC_VORN_WASI_H_
