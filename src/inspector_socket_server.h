// The debugging port: listens on every address the host resolves to,
// answers the discovery requests under /json and turns a WebSocket upgrade
// to the target into a session of its delegate. Runs on the IO thread.
#ifndef SRC_INSPECTOR_SOCKET_SERVER_H_
#define SRC_INSPECTOR_SOCKET_SERVER_H_

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "inspector_socket.h"
#include "uv.h"

namespace vorn {
namespace inspector {

// Where the target's address is published: printed on the output stream,
// and answered to the discovery requests.
struct InspectPublishUid {
  bool console = true;
  bool http = true;
};

class InspectorSocketServer;
class SocketSession;
class ServerSocket;

class SocketServerDelegate {
 public:
  virtual void AssignServer(InspectorSocketServer* server) = 0;
  virtual void StartSession(int session_id, const std::string& target_id) = 0;
  virtual void EndSession(int session_id) = 0;
  virtual void MessageReceived(int session_id, const std::string& message) = 0;
  virtual std::vector<std::string> GetTargetIds() = 0;
  virtual std::string GetTargetTitle(const std::string& id) = 0;
  virtual std::string GetTargetUrl(const std::string& id) = 0;
  virtual ~SocketServerDelegate() = default;
};

class InspectorSocketServer {
 public:
  InspectorSocketServer(std::unique_ptr<SocketServerDelegate> delegate,
                        uv_loop_t* loop, const std::string& host, int port,
                        const InspectPublishUid& inspect_publish_uid,
                        FILE* out = stderr);
  ~InspectorSocketServer();

  bool Start();
  // Stops listening; open sessions go on.
  void Stop();
  void Send(int session_id, const std::string& message);
  void TerminateConnections();
  int Port() const;

  // Called by the connections.
  void Accept(int server_port, uv_stream_t* server_socket);
  void SessionStarted(int session_id, const std::string& target_id,
                      const std::string& ws_key);
  void SessionTerminated(int session_id);
  void MessageReceived(int session_id, const std::string& message) {
    if (delegate_) delegate_->MessageReceived(session_id, message);
  }
  bool HandleGetRequest(int session_id, const std::string& host,
                        const std::string& path);
  SocketSession* Session(int session_id);
  bool done() const {
    return server_sockets_.empty() && connected_sessions_.empty();
  }

  static void CloseServerSocket(ServerSocket* server);
  using ServerSocketPtr =
      std::unique_ptr<ServerSocket, void (*)(ServerSocket*)>;

  InspectorSocketServer(const InspectorSocketServer&) = delete;
  InspectorSocketServer& operator=(const InspectorSocketServer&) = delete;

 private:
  enum class ServerState { kNew, kRunning, kStopped };

  void SendListResponse(InspectorSocket* socket, const std::string& host,
                        SocketSession* session);
  std::string GetFrontendURL(bool is_compat,
                             const std::string& formatted_address);
  void PrintDebuggerReadyMessage(const char* verb);

  uv_loop_t* loop_;
  std::unique_ptr<SocketServerDelegate> delegate_;
  const std::string host_;
  int port_;
  InspectPublishUid inspect_publish_uid_;
  std::vector<ServerSocketPtr> server_sockets_;
  std::map<int, std::pair<std::string, std::unique_ptr<SocketSession>>>
      connected_sessions_;
  int next_session_id_ = 0;
  FILE* out_;
  ServerState state_ = ServerState::kNew;
};

// "ws://" (when asked for), host (bracketed when it holds ':'), ":", port,
// "/" and the target id.
std::string FormatWsAddress(const std::string& host, int port,
                            const std::string& target_id,
                            bool include_protocol);

// Exposed for tests: the body of a JSON string, valid whatever the bytes.
std::string JsonEscape(const std::string& text);

}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_SOCKET_SERVER_H_
