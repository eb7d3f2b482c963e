// The VornTracing domain's dispatcher, its agent and the trace writer that
// turns each flush of the tracing agent into one dataCollected batch.
#include "inspector/tracing_agent.h"

#include <set>
#include <sstream>

#include "env-inl.h"
#include "vorn_internals.h"

namespace vorn {
namespace inspector {
namespace protocol {

namespace VornTracing {

const char Metainfo::kDomainName[] = "VornTracing";
const char Metainfo::kCommandPrefix[] = "VornTracing.";
const char Metainfo::kVersion[] = "1.0";

std::unique_ptr<TraceConfig> TraceConfig::fromValue(Value* value, ErrorSupport* errors) {
  DictionaryValue* object = DictionaryValue::cast(value);
  if (object == nullptr) {
    errors->addError("object expected");
    return nullptr;
  }
  auto result = std::make_unique<TraceConfig>();
  errors->push();
  if (Value* mode = object->get("recordMode")) {
    errors->setName("recordMode");
    result->has_record_mode_ = mode->asString(&result->record_mode_);
    if (!result->has_record_mode_) errors->addError("string value expected");
  }
  errors->setName("includedCategories");
  ListValue* list = ListValue::cast(object->get("includedCategories"));
  if (list == nullptr) {
    errors->addError("array expected");
  } else {
    errors->push();
    for (size_t i = 0; i < list->size(); i++) {
      errors->setName(std::to_string(i));
      String category;
      if (list->at(i)->asString(&category))
        result->included_categories_.push_back(std::move(category));
      else
        errors->addError("string value expected");
    }
    errors->pop();
  }
  errors->pop();
  if (errors->hasErrors()) return nullptr;
  return result;
}

void Frontend::tracingComplete() {
  if (channel_ == nullptr) return;
  channel_->sendProtocolNotification(
      InternalResponse::createNotification("VornTracing.tracingComplete"));
}

void Frontend::sendRawJSONNotification(String notification) {
  if (channel_ == nullptr) return;
  channel_->sendProtocolNotification(
      InternalRawNotification::fromJSON(std::move(notification)));
}

namespace {

class DispatcherImpl : public DispatcherBase {
 public:
  DispatcherImpl(FrontendChannel* channel, Backend* backend)
      : DispatcherBase(channel), backend_(backend) {}

  bool canDispatch(const String& method) override {
    return method == "VornTracing.getCategories" || method == "VornTracing.start" ||
           method == "VornTracing.stop";
  }

  void dispatch(int call_id, const String& method, const String& message,
                std::unique_ptr<DictionaryValue> object) override {
    if (method == "VornTracing.getCategories") {
      std::vector<String> categories;
      DispatchResponse response = backend_->getCategories(&categories);
      if (response.status() == DispatchResponse::kFallThrough) {
        channel()->fallThrough(call_id, method, message);
        return;
      }
      std::unique_ptr<DictionaryValue> result = DictionaryValue::create();
      if (response.isSuccess()) {
        std::unique_ptr<ListValue> list = ListValue::create();
        for (const String& category : categories) list->pushValue(StringValue::create(category));
        result->setArray("categories", std::move(list));
      }
      sendResponse(call_id, response, std::move(result));
      return;
    }
    if (method == "VornTracing.start") {
      DictionaryValue* params = object ? object->getObject("params") : nullptr;
      ErrorSupport errors;
      errors.push();
      errors.setName("traceConfig");
      std::unique_ptr<TraceConfig> config =
          TraceConfig::fromValue(params ? params->get("traceConfig") : nullptr, &errors);
      errors.pop();
      if (errors.hasErrors()) {
        reportProtocolError(call_id, DispatchResponse::kInvalidParams, kInvalidParamsString,
                            &errors);
        return;
      }
      Reply(call_id, method, message, backend_->start(std::move(config)));
      return;
    }
    Reply(call_id, method, message, backend_->stop());
  }

 private:
  void Reply(int call_id, const String& method, const String& message,
             const DispatchResponse& response) {
    if (response.status() == DispatchResponse::kFallThrough) {
      channel()->fallThrough(call_id, method, message);
      return;
    }
    sendResponse(call_id, response);
  }

  Backend* backend_;
};

}  // namespace

void Dispatcher::wire(UberDispatcher* uber, Backend* backend) {
  uber->setupRedirects({});
  uber->registerBackend(Metainfo::kDomainName,
                        std::make_unique<DispatcherImpl>(uber->channel(), backend));
}

}  // namespace VornTracing

namespace {

// Every category the runtime emits under, for front ends to offer.
const char* const kCategories[] = {
    "vorn",
    "vorn.async_hooks",
    "vorn.bootstrap",
    "vorn.console",
    "vorn.dns.native",
    "vorn.environment",
    "vorn.fs.async",
    "vorn.fs.sync",
    "vorn.fs_dir.async",
    "vorn.fs_dir.sync",
    "vorn.http",
    "vorn.net.native",
    "vorn.perf",
    "vorn.perf.timerify",
    "vorn.perf.usertiming",
    "vorn.promises.rejections",
    "vorn.threadpoolwork.async",
    "vorn.threadpoolwork.sync",
    "vorn.vm.script",
    "v8",
};

// A client of the tracing agent: each flush becomes one notification whose
// params hold the batch's events under "value".
class InspectorTraceWriter : public tracing::AsyncTraceWriter {
 public:
  explicit InspectorTraceWriter(std::shared_ptr<TracingFrontendLink> link)
      : link_(std::move(link)) {}

  void AppendTraceEvent(v8::platform::tracing::TraceObject* trace_event) override {
    if (!json_writer_) {
      json_writer_.reset(
          v8::platform::tracing::TraceWriter::CreateJSONTraceWriter(stream_, "value"));
    }
    json_writer_->AppendTraceEvent(trace_event);
  }

  void Flush(bool) override {
    if (!json_writer_) return;
    // Destroying the writer closes the array and the object.
    json_writer_.reset();
    std::string message = "{\"method\":\"VornTracing.dataCollected\",\"params\":";
    message += stream_.str();
    message += "}";
    link_->Post(std::move(message));
    stream_.str("");
    stream_.clear();
  }

 private:
  std::unique_ptr<v8::platform::tracing::TraceWriter> json_writer_;
  std::ostringstream stream_;
  std::shared_ptr<TracingFrontendLink> link_;
};

}  // namespace

void TracingFrontendLink::Post(std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (env_ == nullptr) return;
  queue_.push_back(std::move(message));
  if (drain_scheduled_) return;
  drain_scheduled_ = true;
  // The immediate holds the link, so that it outlives a session closed
  // meanwhile; it then finds the link cut and sends nothing.
  env_->SetImmediateThreadsafe([link = shared_from_this()](Environment*) { link->Drain(); });
}

void TracingFrontendLink::Drain() {
  std::vector<std::string> batches;
  std::shared_ptr<VornTracing::Frontend> frontend;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    drain_scheduled_ = false;
    batches.swap(queue_);
    frontend = frontend_.lock();
  }
  if (!frontend) return;
  for (std::string& batch : batches) frontend->sendRawJSONNotification(std::move(batch));
}

void TracingFrontendLink::Cut() {
  std::lock_guard<std::mutex> lock(mutex_);
  env_ = nullptr;
  frontend_.reset();
  queue_.clear();
}

TracingAgent::TracingAgent(Environment* env) : env_(env) {}

TracingAgent::~TracingAgent() {
  // The last batch goes nowhere: the session has closed.
  DisconnectClient();
  if (link_) link_->Cut();
}

void TracingAgent::Wire(UberDispatcher* dispatcher) {
  frontend_ = std::make_shared<VornTracing::Frontend>(dispatcher->channel());
  link_ = std::make_shared<TracingFrontendLink>(env_, frontend_);
  VornTracing::Dispatcher::wire(dispatcher, this);
}

DispatchResponse TracingAgent::getCategories(std::vector<String>* categories) {
  categories->assign(std::begin(kCategories), std::end(kCategories));
  return DispatchResponse::OK();
}

DispatchResponse TracingAgent::start(std::unique_ptr<VornTracing::TraceConfig> trace_config) {
  if (trace_client_.agent() != nullptr)
    return DispatchResponse::Error(
        "Call VornTracing::end to stop tracing before updating the config");
  if (!env_->owns_process_state())
    return DispatchResponse::Error(
        "Tracing properties can only be changed through main thread sessions");
  std::set<std::string> categories(trace_config->getIncludedCategories().begin(),
                                   trace_config->getIncludedCategories().end());
  if (categories.empty())
    return DispatchResponse::Error("At least one category should be enabled");
  tracing::Agent* agent = GetTracingAgent();
  if (agent == nullptr) return DispatchResponse::Error("Tracing is not available");
  trace_client_ = agent->AddClient(categories, std::make_unique<InspectorTraceWriter>(link_),
                                   tracing::Agent::kOwnCategoriesOnly);
  return DispatchResponse::OK();
}

DispatchResponse TracingAgent::stop() {
  DisconnectClient();
  // The disconnect flushed the last batch into the link: send it before
  // saying the trace is complete, so that no batch follows the end.
  if (link_) link_->Drain();
  frontend_->tracingComplete();
  return DispatchResponse::OK();
}

void TracingAgent::DisconnectClient() {
  if (trace_client_.agent() == nullptr) return;
  trace_client_.reset();
}

}  // namespace protocol
}  // namespace inspector
}  // namespace vorn
