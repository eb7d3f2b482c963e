// The debugging transport of one environment: a thread with a loop of its
// own runs the socket server; protocol messages cross to the environment's
// thread through its MainThreadHandle and come back through a request queue.
#ifndef SRC_INSPECTOR_IO_H_
#define SRC_INSPECTOR_IO_H_

#include <memory>
#include <string>

#include "inspector_socket_server.h"
#include "uv.h"
#include "vorn_mutex.h"
#include "vorn_options.h"

namespace vorn {
namespace inspector {

class MainThreadHandle;
class RequestQueue;

class InspectorIo {
 public:
  // Starts the IO thread and its server; null when the server could not
  // listen (it has printed why).
  static std::unique_ptr<InspectorIo> Start(
      std::shared_ptr<MainThreadHandle> main_thread, const std::string& path,
      std::shared_ptr<ExclusiveAccess<HostPort>> host_port,
      const InspectPublishUid& inspect_publish_uid);

  // Ends every connection and joins the thread.
  ~InspectorIo();

  // Stops listening; attached sessions go on.
  void StopAcceptingNewConnections();
  std::string GetWsUrl() const;

  InspectorIo(const InspectorIo&) = delete;
  InspectorIo& operator=(const InspectorIo&) = delete;

 private:
  InspectorIo(std::shared_ptr<MainThreadHandle> main_thread,
              const std::string& path,
              std::shared_ptr<ExclusiveAccess<HostPort>> host_port,
              const InspectPublishUid& inspect_publish_uid);
  static void ThreadMain(void* io);
  void ThreadMain();

  std::shared_ptr<MainThreadHandle> main_thread_;
  std::shared_ptr<RequestQueue> request_queue_;
  std::shared_ptr<ExclusiveAccess<HostPort>> host_port_;
  InspectPublishUid inspect_publish_uid_;
  uv_thread_t thread_;
  Mutex thread_start_lock_;
  ConditionVariable thread_start_condition_;
  bool thread_started_ = false;
  std::string script_name_;
  const std::string id_;
};

// A random version-4 UUID in lower-case hexadecimal.
std::string GenerateID();

}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_IO_H_
