// The main thread's instance: its isolate, the isolate's data and the main
// environment, run until the program is done.
#ifndef SRC_VORN_MAIN_INSTANCE_H_
#define SRC_VORN_MAIN_INSTANCE_H_

#include <uv.h>

#include <memory>
#include <string>
#include <vector>

#include "util.h"
#include "v8.h"
#include "vorn.h"

namespace vorn {

struct SnapshotData;

class VornMainInstance {
 public:
  VornMainInstance(const SnapshotData* snapshot_data, uv_loop_t* event_loop,
                   MultiIsolatePlatform* platform,
                   const std::vector<std::string>& args,
                   const std::vector<std::string>& exec_args);
  ~VornMainInstance();
  VornMainInstance(const VornMainInstance&) = delete;
  VornMainInstance& operator=(const VornMainInstance&) = delete;

  // Embedder form over an isolate the caller owns.
  static std::unique_ptr<VornMainInstance> Create(
      v8::Isolate* isolate, uv_loop_t* event_loop,
      MultiIsolatePlatform* platform, const std::vector<std::string>& args,
      const std::vector<std::string>& exec_args);
  // Embedder form only: drains the platform's tasks for the isolate.
  void Dispose();

  // The exit code of the program.
  int Run();
  // Loads the environment and spins its loop when *exit_code is 0.
  void Run(int* exit_code, Environment* env);
  // Null when bootstrapping failed.
  Environment* CreateMainEnvironment(int* exit_code);
  // A --build-snapshot run fills this after its loop ended well.
  void set_snapshot_output(SnapshotData* out) { snapshot_out_ = out; }

 private:
  VornMainInstance(v8::Isolate* isolate, uv_loop_t* event_loop,
                   MultiIsolatePlatform* platform,
                   const std::vector<std::string>& args,
                   const std::vector<std::string>& exec_args);

  std::vector<std::string> args_;
  std::vector<std::string> exec_args_;
  std::unique_ptr<ArrayBufferAllocator> array_buffer_allocator_;
  v8::Isolate* isolate_ = nullptr;
  MultiIsolatePlatform* platform_;
  uv_loop_t* event_loop_;
  DeleteFnPtr<IsolateData, FreeIsolateData> isolate_data_;
  // Present exactly when this instance made (and owns) the isolate.
  std::unique_ptr<v8::Isolate::CreateParams> isolate_params_;
  const SnapshotData* snapshot_data_ = nullptr;
  SnapshotData* snapshot_out_ = nullptr;
};

}  // namespace vorn

#endif  // SRC_VORN_MAIN_INSTANCE_H_
