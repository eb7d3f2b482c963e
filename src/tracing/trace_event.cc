#include "tracing/trace_event.h"

#include "tracing/agent.h"
#include "vorn.h"

namespace vorn {
namespace tracing {

namespace {
// Set at start-up and teardown, while no other thread emits events.
Agent* g_agent = nullptr;
v8::TracingController* g_controller = nullptr;

using v8::platform::tracing::TRACE_VALUE_TYPE_CONVERTABLE;

// Takes the convertible arguments whose addresses ride in the value slots.
void TakeConvertables(int32_t num_args, const uint8_t* arg_types,
                      const uint64_t* arg_values,
                      std::unique_ptr<v8::ConvertableToTraceFormat>* out) {
  for (int32_t i = 0; i < num_args && i < 2; ++i) {
    if (arg_types[i] == TRACE_VALUE_TYPE_CONVERTABLE) {
      out[i].reset(reinterpret_cast<v8::ConvertableToTraceFormat*>(
          static_cast<uintptr_t>(arg_values[i])));
    }
  }
}
}  // namespace

v8::TracingController* TraceEventHelper::GetTracingController() {
  return g_controller;
}

void TraceEventHelper::SetTracingController(v8::TracingController* controller) {
  g_controller = controller;
}

Agent* TraceEventHelper::GetAgent() { return g_agent; }

void TraceEventHelper::SetAgent(Agent* agent) {
  if (agent != nullptr) {
    g_agent = agent;
    g_controller = agent->GetTracingController();
  } else {
    g_agent = nullptr;
    g_controller = nullptr;
  }
}

uint64_t AddTraceEventImpl(char phase, const uint8_t* category_group_enabled,
                           const char* name, const char* scope, uint64_t id,
                           uint64_t bind_id, int32_t num_args,
                           const char** arg_names, const uint8_t* arg_types,
                           const uint64_t* arg_values, unsigned int flags) {
  std::unique_ptr<v8::ConvertableToTraceFormat> arg_convertables[2];
  TakeConvertables(num_args, arg_types, arg_values, arg_convertables);
  v8::TracingController* controller = TraceEventHelper::GetTracingController();
  if (controller == nullptr) return 0;
  return controller->AddTraceEvent(phase, category_group_enabled, name, scope,
                                   id, bind_id, num_args, arg_names, arg_types,
                                   arg_values, arg_convertables, flags);
}

void AddMetadataEventImpl(const uint8_t* category_group_enabled,
                          const char* name, int32_t num_args,
                          const char** arg_names, const uint8_t* arg_types,
                          const uint64_t* arg_values, unsigned int flags) {
  std::unique_ptr<v8::ConvertableToTraceFormat> arg_convertables[2];
  TakeConvertables(num_args, arg_types, arg_values, arg_convertables);
  Agent* agent = TraceEventHelper::GetAgent();
  if (agent == nullptr) return;
  agent->GetTracingController()->AddMetadataEvent(
      category_group_enabled, name, num_args, arg_names, arg_types, arg_values,
      arg_convertables, 0);
}

ScopedTracer::~ScopedTracer() {
  if (p_data_ == nullptr || *p_data_->category_group_enabled == 0) return;
  v8::TracingController* controller = TraceEventHelper::GetTracingController();
  if (controller == nullptr) return;
  controller->UpdateTraceEventDuration(p_data_->category_group_enabled,
                                       p_data_->name, p_data_->event_handle);
}

}  // namespace tracing

v8::TracingController* GetTracingController() {
  return tracing::TraceEventHelper::GetTracingController();
}

void SetTracingController(v8::TracingController* controller) {
  tracing::TraceEventHelper::SetTracingController(controller);
}

}  // namespace vorn
