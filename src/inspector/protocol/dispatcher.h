// Routing of protocol commands to domain dispatchers, their responses and
// errors, and the weak references an asynchronous reply checks its session
// through.
#ifndef SRC_INSPECTOR_PROTOCOL_DISPATCHER_H_
#define SRC_INSPECTOR_PROTOCOL_DISPATCHER_H_

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "inspector/protocol/values.h"

namespace vorn {
namespace inspector {
namespace protocol {

class DispatchResponse {
 public:
  enum Status {
    kSuccess = 0,
    kError = 1,
    kFallThrough = 2,
  };

  enum ErrorCode {
    kParseError = -32700,
    kInvalidRequest = -32600,
    kMethodNotFound = -32601,
    kInvalidParams = -32602,
    kInternalError = -32603,
    kServerError = -32000,
  };

  Status status() const { return status_; }
  const String& errorMessage() const { return error_message_; }
  ErrorCode errorCode() const { return error_code_; }
  bool isSuccess() const { return status_ == kSuccess; }

  static DispatchResponse OK();
  static DispatchResponse Error(const String& message);
  static DispatchResponse InternalError();
  static DispatchResponse InvalidParams(const String& message);
  static DispatchResponse FallThrough();

 private:
  Status status_ = kSuccess;
  String error_message_;
  ErrorCode error_code_ = kParseError;
};

class FrontendChannel {
 public:
  virtual ~FrontendChannel() = default;
  virtual void sendProtocolResponse(int callId, std::unique_ptr<Serializable> message) = 0;
  virtual void sendProtocolNotification(std::unique_ptr<Serializable> message) = 0;
  // Hands the message, as received, to the engine's own dispatcher.
  virtual void fallThrough(int callId, const String& method, const String& message) = 0;
  virtual void flushProtocolNotifications() = 0;
};

class ErrorSupport {
 public:
  void push() { path_.emplace_back(); }
  void setName(const char* name) { setName(String(name)); }
  void setName(const String& name) { path_.back() = name; }
  void pop() { path_.pop_back(); }
  void addError(const char* error) { addError(String(error)); }
  void addError(const String& error);
  bool hasErrors() const { return !errors_.empty(); }
  String errors() const;

 private:
  std::vector<String> path_;
  std::vector<String> errors_;
};

class InternalResponse : public Serializable {
 public:
  static std::unique_ptr<Serializable> createResponse(int callId,
                                                      std::unique_ptr<Serializable> params);
  static std::unique_ptr<Serializable> createNotification(
      const String& method, std::unique_ptr<Serializable> params = nullptr);

  String serializeToJSON() override;
  std::vector<uint8_t> serializeToBinary() override;

 private:
  InternalResponse(int callId, const String& method, std::unique_ptr<Serializable> params)
      : call_id_(callId), method_(method), params_(std::move(params)) {}
  std::unique_ptr<DictionaryValue> build(bool binary);

  int call_id_;
  String method_;
  std::unique_ptr<Serializable> params_;
};

class InternalRawNotification : public Serializable {
 public:
  static std::unique_ptr<InternalRawNotification> fromJSON(String notification) {
    return std::unique_ptr<InternalRawNotification>(
        new InternalRawNotification(std::move(notification)));
  }
  static std::unique_ptr<InternalRawNotification> fromBinary(std::vector<uint8_t> notification) {
    return std::unique_ptr<InternalRawNotification>(
        new InternalRawNotification(std::move(notification)));
  }

  String serializeToJSON() override { return std::move(json_); }
  std::vector<uint8_t> serializeToBinary() override { return std::move(binary_); }

 private:
  explicit InternalRawNotification(String json) : json_(std::move(json)) {}
  explicit InternalRawNotification(std::vector<uint8_t> binary) : binary_(std::move(binary)) {}

  String json_;
  std::vector<uint8_t> binary_;
};

void reportProtocolErrorTo(FrontendChannel* channel, DispatchResponse::ErrorCode code,
                           const String& message);
void reportProtocolErrorTo(FrontendChannel* channel, int callId,
                           DispatchResponse::ErrorCode code, const String& message,
                           ErrorSupport* errors);

class DispatcherBase {
 public:
  static const char kInvalidParamsString[];

  class WeakPtr {
   public:
    explicit WeakPtr(DispatcherBase* dispatcher) : dispatcher_(dispatcher) {}
    ~WeakPtr();
    DispatcherBase* get() { return dispatcher_; }
    void dispose() { dispatcher_ = nullptr; }

   private:
    DispatcherBase* dispatcher_;
  };

  class Callback {
   public:
    Callback(std::unique_ptr<WeakPtr> backendImpl, int callId, const String& method,
             const String& message);
    virtual ~Callback() = default;
    void dispose() { backend_impl_.reset(); }

   protected:
    void sendIfActive(std::unique_ptr<DictionaryValue> partialMessage,
                      const DispatchResponse& response);
    void fallThroughIfActive();

   private:
    std::unique_ptr<WeakPtr> backend_impl_;
    int call_id_;
    String method_;
    String message_;
  };

  explicit DispatcherBase(FrontendChannel* channel) : channel_(channel) {}
  virtual ~DispatcherBase();

  virtual bool canDispatch(const String& method) = 0;
  virtual void dispatch(int callId, const String& method, const String& message,
                        std::unique_ptr<DictionaryValue> messageObject) = 0;

  FrontendChannel* channel() { return channel_; }

  void sendResponse(int callId, const DispatchResponse& response,
                    std::unique_ptr<DictionaryValue> result);
  void sendResponse(int callId, const DispatchResponse& response);
  void reportProtocolError(int callId, DispatchResponse::ErrorCode code,
                           const String& errorMessage, ErrorSupport* errors);
  void clearFrontend();
  std::unique_ptr<WeakPtr> weakPtr();

 private:
  friend class WeakPtr;

  FrontendChannel* channel_;
  std::unordered_set<WeakPtr*> weak_ptrs_;
};

class UberDispatcher {
 public:
  explicit UberDispatcher(FrontendChannel* channel) : channel_(channel) {}

  void registerBackend(const String& name, std::unique_ptr<DispatcherBase> dispatcher);
  void setupRedirects(const std::unordered_map<String, String>& redirects);
  bool parseCommand(Value* message, int* outCallId, String* outMethod);
  bool canDispatch(const String& method);
  void dispatch(int callId, const String& method, std::unique_ptr<Value> parsedMessage,
                const String& rawMessage);
  FrontendChannel* channel() { return channel_; }

 private:
  DispatcherBase* findDispatcher(const String& method);

  FrontendChannel* channel_;
  std::unordered_map<String, String> redirects_;
  std::unordered_map<String, std::unique_ptr<DispatcherBase>> dispatchers_;
};

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn

#endif  // SRC_INSPECTOR_PROTOCOL_DISPATCHER_H_
