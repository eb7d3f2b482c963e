#include "inspector/protocol/dispatcher.h"

namespace vorn {
namespace inspector {
namespace protocol {

DispatchResponse DispatchResponse::OK() { return DispatchResponse(); }

DispatchResponse DispatchResponse::Error(const String& message) {
  DispatchResponse result;
  result.status_ = kError;
  result.error_code_ = kServerError;
  result.error_message_ = message;
  return result;
}

DispatchResponse DispatchResponse::InternalError() {
  DispatchResponse result;
  result.status_ = kError;
  result.error_code_ = kInternalError;
  result.error_message_ = "Internal error";
  return result;
}

DispatchResponse DispatchResponse::InvalidParams(const String& message) {
  DispatchResponse result;
  result.status_ = kError;
  result.error_code_ = kInvalidParams;
  result.error_message_ = message;
  return result;
}

DispatchResponse DispatchResponse::FallThrough() {
  DispatchResponse result;
  result.status_ = kFallThrough;
  return result;
}

// ---- ErrorSupport ----------------------------------------------------------

void ErrorSupport::addError(const String& error) {
  String record;
  for (size_t i = 0; i < path_.size(); ++i) {
    if (i) record += '.';
    record += path_[i];
  }
  record += ": ";
  record += error;
  errors_.push_back(std::move(record));
}

String ErrorSupport::errors() const {
  String result;
  for (size_t i = 0; i < errors_.size(); ++i) {
    if (i) result += "; ";
    result += errors_[i];
  }
  return result;
}

// ---- Messages --------------------------------------------------------------

namespace {

class ProtocolError : public Serializable {
 public:
  ProtocolError(DispatchResponse::ErrorCode code, const String& message)
      : code_(code), message_(message) {}

  static std::unique_ptr<ProtocolError> create(DispatchResponse::ErrorCode code,
                                               const String& message,
                                               ErrorSupport* errors) {
    auto error = std::make_unique<ProtocolError>(code, message);
    if (errors && errors->hasErrors()) error->data_ = errors->errors();
    return error;
  }
  static std::unique_ptr<ProtocolError> create(int callId, DispatchResponse::ErrorCode code,
                                               const String& message,
                                               ErrorSupport* errors) {
    std::unique_ptr<ProtocolError> error = create(code, message, errors);
    error->call_id_ = callId;
    error->has_call_id_ = true;
    return error;
  }

  String serializeToJSON() override { return build()->toJSONString(); }
  std::vector<uint8_t> serializeToBinary() override { return build()->serializeToBinary(); }

 private:
  std::unique_ptr<DictionaryValue> build() {
    std::unique_ptr<DictionaryValue> error = DictionaryValue::create();
    error->setInteger("code", code_);
    error->setString("message", message_);
    if (!data_.empty()) error->setString("data", data_);
    std::unique_ptr<DictionaryValue> message = DictionaryValue::create();
    message->setObject("error", std::move(error));
    if (has_call_id_) message->setInteger("id", call_id_);
    return message;
  }

  DispatchResponse::ErrorCode code_;
  String message_;
  String data_;
  int call_id_ = 0;
  bool has_call_id_ = false;
};

}  // namespace

std::unique_ptr<Serializable> InternalResponse::createResponse(
    int callId, std::unique_ptr<Serializable> params) {
  return std::unique_ptr<Serializable>(new InternalResponse(callId, String(), std::move(params)));
}

std::unique_ptr<Serializable> InternalResponse::createNotification(
    const String& method, std::unique_ptr<Serializable> params) {
  return std::unique_ptr<Serializable>(new InternalResponse(0, method, std::move(params)));
}

std::unique_ptr<DictionaryValue> InternalResponse::build(bool binary) {
  std::unique_ptr<Value> params;
  if (!params_) {
    params = DictionaryValue::create();
  } else if (binary) {
    params = SerializedValue::fromBinary(params_->serializeToBinary());
  } else {
    params = SerializedValue::fromJSON(params_->serializeToJSON());
  }
  params_.reset();
  std::unique_ptr<DictionaryValue> result = DictionaryValue::create();
  if (method_.empty()) {
    result->setInteger("id", call_id_);
    result->setValue("result", std::move(params));
  } else {
    result->setString("method", method_);
    result->setValue("params", std::move(params));
  }
  return result;
}

String InternalResponse::serializeToJSON() { return build(false)->toJSONString(); }
std::vector<uint8_t> InternalResponse::serializeToBinary() {
  return build(true)->serializeToBinary();
}

void reportProtocolErrorTo(FrontendChannel* channel, DispatchResponse::ErrorCode code,
                           const String& message) {
  if (!channel) return;
  channel->sendProtocolNotification(ProtocolError::create(code, message, nullptr));
}

void reportProtocolErrorTo(FrontendChannel* channel, int callId,
                           DispatchResponse::ErrorCode code, const String& message,
                           ErrorSupport* errors) {
  if (!channel) return;
  channel->sendProtocolResponse(callId, ProtocolError::create(callId, code, message, errors));
}

// ---- DispatcherBase --------------------------------------------------------

const char DispatcherBase::kInvalidParamsString[] = "Invalid parameters";

DispatcherBase::WeakPtr::~WeakPtr() {
  if (dispatcher_) dispatcher_->weak_ptrs_.erase(this);
}

DispatcherBase::Callback::Callback(std::unique_ptr<WeakPtr> backendImpl, int callId,
                                   const String& method, const String& message)
    : backend_impl_(std::move(backendImpl)),
      call_id_(callId),
      method_(method),
      message_(message) {}

void DispatcherBase::Callback::sendIfActive(std::unique_ptr<DictionaryValue> partialMessage,
                                            const DispatchResponse& response) {
  if (backend_impl_ && backend_impl_->get())
    backend_impl_->get()->sendResponse(call_id_, response, std::move(partialMessage));
  backend_impl_.reset();
}

void DispatcherBase::Callback::fallThroughIfActive() {
  if (backend_impl_ && backend_impl_->get() && backend_impl_->get()->channel())
    backend_impl_->get()->channel()->fallThrough(call_id_, method_, message_);
  backend_impl_.reset();
}

DispatcherBase::~DispatcherBase() { clearFrontend(); }

void DispatcherBase::sendResponse(int callId, const DispatchResponse& response,
                                  std::unique_ptr<DictionaryValue> result) {
  if (!channel_) return;
  if (response.status() == DispatchResponse::kError) {
    reportProtocolError(callId, response.errorCode(), response.errorMessage(), nullptr);
    return;
  }
  channel_->sendProtocolResponse(callId,
                                 InternalResponse::createResponse(callId, std::move(result)));
}

void DispatcherBase::sendResponse(int callId, const DispatchResponse& response) {
  sendResponse(callId, response, DictionaryValue::create());
}

void DispatcherBase::reportProtocolError(int callId, DispatchResponse::ErrorCode code,
                                         const String& errorMessage, ErrorSupport* errors) {
  reportProtocolErrorTo(channel_, callId, code, errorMessage, errors);
}

void DispatcherBase::clearFrontend() {
  channel_ = nullptr;
  for (WeakPtr* weak : weak_ptrs_) weak->dispose();
  weak_ptrs_.clear();
}

std::unique_ptr<DispatcherBase::WeakPtr> DispatcherBase::weakPtr() {
  auto weak = std::make_unique<WeakPtr>(this);
  weak_ptrs_.insert(weak.get());
  return weak;
}

// ---- UberDispatcher --------------------------------------------------------

void UberDispatcher::registerBackend(const String& name,
                                     std::unique_ptr<DispatcherBase> dispatcher) {
  dispatchers_[name] = std::move(dispatcher);
}

void UberDispatcher::setupRedirects(const std::unordered_map<String, String>& redirects) {
  for (const auto& pair : redirects) redirects_[pair.first] = pair.second;
}

bool UberDispatcher::parseCommand(Value* parsedMessage, int* outCallId, String* outMethod) {
  if (!parsedMessage) {
    reportProtocolErrorTo(channel_, DispatchResponse::kParseError,
                          "Message must be a valid JSON");
    return false;
  }
  DictionaryValue* message = DictionaryValue::cast(parsedMessage);
  if (!message) {
    reportProtocolErrorTo(channel_, DispatchResponse::kInvalidRequest,
                          "Message must be an object");
    return false;
  }
  int callId = 0;
  Value* id = message->get("id");
  if (!id || !id->asInteger(&callId)) {
    reportProtocolErrorTo(channel_, DispatchResponse::kInvalidRequest,
                          "Message must have integer 'id' property");
    return false;
  }
  if (outCallId) *outCallId = callId;
  String method;
  Value* methodValue = message->get("method");
  if (!methodValue || !methodValue->asString(&method)) {
    reportProtocolErrorTo(channel_, callId, DispatchResponse::kInvalidRequest,
                          "Message must have string 'method' property", nullptr);
    return false;
  }
  if (outMethod) *outMethod = method;
  return true;
}

DispatcherBase* UberDispatcher::findDispatcher(const String& method) {
  size_t dot = method.find('.');
  if (dot == String::npos) return nullptr;
  auto it = dispatchers_.find(method.substr(0, dot));
  if (it == dispatchers_.end() || !it->second->canDispatch(method)) return nullptr;
  return it->second.get();
}

bool UberDispatcher::canDispatch(const String& in) {
  auto redirect = redirects_.find(in);
  return findDispatcher(redirect == redirects_.end() ? in : redirect->second) != nullptr;
}

void UberDispatcher::dispatch(int callId, const String& in,
                              std::unique_ptr<Value> parsedMessage,
                              const String& rawMessage) {
  auto redirect = redirects_.find(in);
  String method = redirect == redirects_.end() ? in : redirect->second;
  DispatcherBase* dispatcher = findDispatcher(method);
  if (!dispatcher) {
    reportProtocolErrorTo(channel_, callId, DispatchResponse::kMethodNotFound,
                          "'" + method + "' wasn't found", nullptr);
    return;
  }
  dispatcher->dispatch(callId, method, rawMessage,
                       DictionaryValue::cast(std::move(parsedMessage)));
}

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn
