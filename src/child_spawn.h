// Starting child processes for process_wrap and spawn_sync.
//
// libuv forks, and a fork copies the page tables of this whole process: with
// an engine heap of some tens of MiB that alone costs milliseconds per child.
// A vfork child shares our memory until it executes the program, so starting
// one costs the same whatever our size. The child is then watched through a
// pidfd on a libuv poll handle, which also makes its signals immune to the
// reuse of its pid.
#ifndef SRC_CHILD_SPAWN_H_
#define SRC_CHILD_SPAWN_H_

#include <sys/types.h>

#include "uv.h"

namespace vorn {

class SpawnedChild {
 public:
  // exit_status is the code of a normal end (0 when a signal ended it).
  using ExitCallback = void (*)(SpawnedChild* child, int64_t exit_status,
                                int term_signal);

  SpawnedChild() = default;
  ~SpawnedChild();
  SpawnedChild(const SpawnedChild&) = delete;
  SpawnedChild& operator=(const SpawnedChild&) = delete;

  // Takes the options of uv_spawn (its exit_cb is not used) and starts the
  // child on `loop`. 0, or a negative libuv error with no child left behind.
  int Spawn(uv_loop_t* loop, const uv_process_options_t& options,
            ExitCallback on_exit);
  // 0, or a negative libuv error (UV_ESRCH once the child has ended).
  int Kill(int signal);
  // To be called from the handle's close callback: releases the pidfd,
  // which libuv watched until then.
  void OnHandleClosed();

  // The handle that keeps the loop alive until the child ends; valid once
  // Spawn succeeded. Closing it is the owner's job.
  uv_handle_t* handle() { return reinterpret_cast<uv_handle_t*>(&poll_); }
  bool started() const { return pid_ != 0; }
  bool exited() const { return exited_; }
  pid_t pid() const { return pid_; }

  void* data = nullptr;

 private:
  static void OnReadable(uv_poll_t* poll, int status, int events);

  uv_poll_t poll_;
  pid_t pid_ = 0;
  int pidfd_ = -1;
  bool exited_ = false;
  ExitCallback on_exit_ = nullptr;
};

}  // namespace vorn

#endif  // SRC_CHILD_SPAWN_H_
