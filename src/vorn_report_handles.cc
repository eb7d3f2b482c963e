// The "libuv" entries of a diagnostic report: one object per handle of the
// loop, read from libuv's own queries.
#include <netdb.h>
#include <unistd.h>

#include <cstdio>

#include <cstring>
#include <memory>
#include <optional>

#include "json_utils.h"
#include "util.h"
#include "vorn_report.h"

namespace vorn {
namespace report {

namespace {

void ReportEndpoint(uv_loop_t* loop, const sockaddr* address, const char* key,
                    JSONWriter* writer) {
  if (address == nullptr) {
    writer->json_keyvalue(key, JSONWriter::Null{});
    return;
  }
  std::string host;
  bool have_host = false;
  int port = 0;
  const void* raw_address = nullptr;
  if (address->sa_family == AF_INET) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    port = ntohs(ipv4->sin_port);
    raw_address = &ipv4->sin_addr;
  } else if (address->sa_family == AF_INET6) {
    const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
    port = ntohs(ipv6->sin6_port);
    raw_address = &ipv6->sin6_addr;
  }
  if (raw_address != nullptr) {
    uv_getnameinfo_t request;
    if (uv_getnameinfo(loop, &request, nullptr, address, NI_NUMERICSERV) ==
        0) {
      host = request.host;
      have_host = true;
    } else {
      char numeric[INET6_ADDRSTRLEN];
      if (uv_inet_ntop(address->sa_family, raw_address, numeric,
                       sizeof(numeric)) == 0) {
        host = numeric;
        have_host = true;
      }
    }
  }
  writer->json_objectstart(key);
  if (have_host) writer->json_keyvalue("host", host);
  writer->json_keyvalue("port", port);
  writer->json_objectend();
}

void ReportPath(uv_handle_t* handle, JSONWriter* writer) {
  size_t size = 0;
  int rc = handle->type == UV_FS_EVENT
               ? uv_fs_event_getpath(reinterpret_cast<uv_fs_event_t*>(handle),
                                     nullptr, &size)
               : uv_fs_poll_getpath(reinterpret_cast<uv_fs_poll_t*>(handle),
                                    nullptr, &size);
  if (rc == UV_ENOBUFS) {
    std::unique_ptr<char[]> buffer(new char[size + 1]);
    rc = handle->type == UV_FS_EVENT
             ? uv_fs_event_getpath(reinterpret_cast<uv_fs_event_t*>(handle),
                                   buffer.get(), &size)
             : uv_fs_poll_getpath(reinterpret_cast<uv_fs_poll_t*>(handle),
                                  buffer.get(), &size);
    if (rc == 0) {
      writer->json_keyvalue("filename", std::string(buffer.get(), size));
      return;
    }
  }
  writer->json_keyvalue("filename", JSONWriter::Null{});
}

void ReportPipeEndpoints(uv_handle_t* handle, JSONWriter* writer) {
  uv_pipe_t* pipe = reinterpret_cast<uv_pipe_t*>(handle);
  // Names can be long (abstract sockets); both calls say how long first.
  auto read_name = [pipe](bool peer) -> std::optional<std::string> {
    size_t size = 0;
    char empty[1];
    int rc = peer ? uv_pipe_getpeername(pipe, empty, &size)
                  : uv_pipe_getsockname(pipe, empty, &size);
    if (rc != UV_ENOBUFS || size == 0) return std::nullopt;
    std::unique_ptr<char[]> buffer(new char[size]());
    rc = peer ? uv_pipe_getpeername(pipe, buffer.get(), &size)
              : uv_pipe_getsockname(pipe, buffer.get(), &size);
    if (rc != 0 || size == 0) return std::nullopt;
    return std::string(buffer.get(), strnlen(buffer.get(), size));
  };
  for (bool peer : {false, true}) {
    const char* key = peer ? "remoteEndpoint" : "localEndpoint";
    std::optional<std::string> name = read_name(peer);
    if (name)
      writer->json_keyvalue(key, *name);
    else
      writer->json_keyvalue(key, JSONWriter::Null{});
  }
}

// Child processes are watched through a pidfd on a poll handle (see
// child_spawn.h); such a handle is the child's entry. -1 for other polls.
int ChildPidOfPoll(uv_handle_t* handle) {
  uv_os_fd_t fd;
  if (uv_fileno(handle, &fd) != 0) return -1;
  char link[64];
  char target[64];
  snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof(target) - 1);
  if (length < 0) return -1;
  target[length] = '\0';
  if (strcmp(target, "anon_inode:[pidfd]") != 0) return -1;
  snprintf(link, sizeof(link), "/proc/self/fdinfo/%d", fd);
  FILE* info = fopen(link, "re");
  if (info == nullptr) return -1;
  int pid = -1;
  char line[128];
  while (fgets(line, sizeof(line), info) != nullptr) {
    if (sscanf(line, "Pid: %d", &pid) == 1) break;
  }
  fclose(info);
  return pid;
}

}  // namespace

void WalkHandle(uv_handle_t* handle, void* arg) {
  JSONWriter* writer = static_cast<JSONWriter*>(arg);
  const int child_pid = handle->type == UV_POLL ? ChildPidOfPoll(handle) : -1;
  writer->json_entrystart();
  if (child_pid > 0) {
    writer->json_keyvalue("type", uv_handle_type_name(UV_PROCESS));
    writer->json_keyvalue("is_active", uv_is_active(handle) != 0);
    writer->json_keyvalue("is_referenced", uv_has_ref(handle) != 0);
    writer->json_keyvalue("address", HexAddress(handle));
    writer->json_keyvalue("pid", child_pid);
    writer->json_entryend();
    return;
  }
  writer->json_keyvalue("type", uv_handle_type_name(handle->type));
  writer->json_keyvalue("is_active", uv_is_active(handle) != 0);
  writer->json_keyvalue("is_referenced", uv_has_ref(handle) != 0);
  writer->json_keyvalue("address", HexAddress(handle));

  switch (handle->type) {
    case UV_FS_EVENT:
    case UV_FS_POLL:
      ReportPath(handle, writer);
      break;
    case UV_NAMED_PIPE:
      ReportPipeEndpoints(handle, writer);
      break;
    case UV_PROCESS:
      writer->json_keyvalue(
          "pid", reinterpret_cast<uv_process_t*>(handle)->pid);
      break;
    case UV_TCP:
    case UV_UDP: {
      sockaddr_storage storage;
      sockaddr* address = reinterpret_cast<sockaddr*>(&storage);
      int length = sizeof(storage);
      int rc = handle->type == UV_TCP
                   ? uv_tcp_getsockname(reinterpret_cast<uv_tcp_t*>(handle),
                                        address, &length)
                   : uv_udp_getsockname(reinterpret_cast<uv_udp_t*>(handle),
                                        address, &length);
      ReportEndpoint(handle->loop, rc == 0 ? address : nullptr,
                     "localEndpoint", writer);
      length = sizeof(storage);
      rc = handle->type == UV_TCP
               ? uv_tcp_getpeername(reinterpret_cast<uv_tcp_t*>(handle),
                                    address, &length)
               : uv_udp_getpeername(reinterpret_cast<uv_udp_t*>(handle),
                                    address, &length);
      ReportEndpoint(handle->loop, rc == 0 ? address : nullptr,
                     "remoteEndpoint", writer);
      break;
    }
    case UV_TIMER: {
      uv_timer_t* timer = reinterpret_cast<uv_timer_t*>(handle);
      const uint64_t due = timer->timeout;
      const uint64_t now = uv_now(timer->loop);
      writer->json_keyvalue("repeat", uv_timer_get_repeat(timer));
      writer->json_keyvalue("firesInMsFromNow",
                            static_cast<int64_t>(due - now));
      writer->json_keyvalue("expired", now >= due);
      break;
    }
    case UV_TTY: {
      int width, height;
      if (uv_tty_get_winsize(reinterpret_cast<uv_tty_t*>(handle), &width,
                             &height) == 0) {
        writer->json_keyvalue("width", width);
        writer->json_keyvalue("height", height);
      }
      break;
    }
    case UV_SIGNAL: {
      const int signum = reinterpret_cast<uv_signal_t*>(handle)->signum;
      writer->json_keyvalue("signum", signum);
      writer->json_keyvalue("signal", signo_string(signum));
      break;
    }
    default:
      break;
  }

  if (handle->type == UV_TCP || handle->type == UV_UDP ||
      handle->type == UV_NAMED_PIPE) {
    int send_size = 0;
    int recv_size = 0;
    if (uv_send_buffer_size(handle, &send_size) != 0) send_size = 0;
    if (uv_recv_buffer_size(handle, &recv_size) != 0) recv_size = 0;
    writer->json_keyvalue("sendBufferSize", send_size);
    writer->json_keyvalue("recvBufferSize", recv_size);
  }

  if (handle->type == UV_TCP || handle->type == UV_NAMED_PIPE ||
      handle->type == UV_TTY || handle->type == UV_UDP ||
      handle->type == UV_POLL) {
    uv_os_fd_t fd;
    if (uv_fileno(handle, &fd) == 0) {
      writer->json_keyvalue("fd", static_cast<int>(fd));
      static const char* const stdio_names[] = {"stdin", "stdout", "stderr"};
      if (fd >= 0 && fd <= 2) writer->json_keyvalue("stdio", stdio_names[fd]);
    }
  }

  if (handle->type == UV_TCP || handle->type == UV_NAMED_PIPE ||
      handle->type == UV_TTY) {
    uv_stream_t* stream = reinterpret_cast<uv_stream_t*>(handle);
    writer->json_keyvalue("writeQueueSize",
                          uv_stream_get_write_queue_size(stream));
    writer->json_keyvalue("readable", uv_is_readable(stream) != 0);
    writer->json_keyvalue("writable", uv_is_writable(stream) != 0);
  }
  if (handle->type == UV_UDP) {
    uv_udp_t* udp = reinterpret_cast<uv_udp_t*>(handle);
    writer->json_keyvalue("writeQueueSize", uv_udp_get_send_queue_size(udp));
    writer->json_keyvalue("writeQueueCount", uv_udp_get_send_queue_count(udp));
  }

  writer->json_entryend();
}

}  // namespace report
}  // namespace vorn
