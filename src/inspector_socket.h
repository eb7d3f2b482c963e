// One connection of the debugging port: HTTP GET requests first, then, once
// an upgrade is accepted, WebSocket text frames in both directions.
// Everything here runs on the inspector's IO thread.
#ifndef SRC_INSPECTOR_SOCKET_H_
#define SRC_INSPECTOR_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uv.h"

namespace vorn {
namespace inspector {

class ProtocolHandler;

// The most bytes of one HTTP request head (request line and header fields)
// and of one incoming WebSocket message; a peer that goes past them is cut
// off instead of buffered without end.
constexpr size_t kMaxHttpHeadSize = 16 * 1024;
constexpr size_t kMaxWsMessageSize = 64 * 1024 * 1024;
// How long a connection we close waits for the peer's close frame.
constexpr uint64_t kCloseReplyTimeoutMs = 1000;

class InspectorSocket {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnHttpGet(const std::string& host,
                           const std::string& path) = 0;
    virtual void OnSocketUpgrade(const std::string& host,
                                 const std::string& path,
                                 const std::string& accept_key) = 0;
    virtual void OnWsFrame(const std::vector<char>& frame) = 0;
  };

  using DelegatePointer = std::unique_ptr<Delegate>;
  using Pointer = std::unique_ptr<InspectorSocket>;

  // Accepts one pending connection of a listening handle; null on failure
  // (the delegate is destroyed then).
  static Pointer Accept(uv_stream_t* server, DelegatePointer delegate);

  ~InspectorSocket();

  void AcceptUpgrade(const std::string& accept_key);
  void CancelHandshake();
  // Raw bytes while HTTP, one text frame once WebSocket.
  void Write(const char* data, size_t len);
  void SwitchProtocol(ProtocolHandler* handler);
  // The local address of the connection, without brackets.
  std::string GetHost();

  InspectorSocket(const InspectorSocket&) = delete;
  InspectorSocket& operator=(const InspectorSocket&) = delete;

 private:
  InspectorSocket() = default;
  static void Shutdown(ProtocolHandler* handler);

  std::unique_ptr<ProtocolHandler, void (*)(ProtocolHandler*)>
      protocol_handler_{nullptr, Shutdown};
};

// Exposed for tests: the Host rule that guards against DNS rebinding, and
// the accept value of the upgrade answer.
bool IsAllowedHost(const std::string& host_with_port);
std::string WsAcceptValue(const std::string& key);

}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_SOCKET_H_
