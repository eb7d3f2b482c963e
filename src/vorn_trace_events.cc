// The trace_events binding: category sets that scripts switch on and off,
// the enabled categories, the hook told when tracing starts or stops, and
// the two functions through which scripts emit events.
#include <set>
#include <string>

#include "base_object-inl.h"
#include "env-inl.h"
#include "inspector_agent.h"
#include "memory_tracker-inl.h"
#include "tracing/agent.h"
#include "tracing/trace_event.h"
#include "util-inl.h"
#include "v8.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Value;

class VornCategorySet : public BaseObject {
 public:
  static void Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static void New(const FunctionCallbackInfo<Value>& args);
  static void Enable(const FunctionCallbackInfo<Value>& args);
  static void Disable(const FunctionCallbackInfo<Value>& args);

  const std::set<std::string>& GetCategories() const { return categories_; }

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("categories", categories_);
  }
  SET_MEMORY_INFO_NAME(VornCategorySet)
  SET_SELF_SIZE(VornCategorySet)

 private:
  VornCategorySet(Environment* env, Local<Object> wrap,
                  std::set<std::string>&& categories)
      : BaseObject(env, wrap), categories_(std::move(categories)) {
    MakeWeak();
  }

  bool enabled_ = false;
  const std::set<std::string> categories_;
};

void VornCategorySet::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  std::set<std::string> categories;
  CHECK(args[0]->IsArray());
  Local<Array> cats = args[0].As<Array>();
  for (uint32_t n = 0; n < cats->Length(); n++) {
    Local<Value> category;
    if (!cats->Get(env->context(), n).ToLocal(&category)) return;
    Utf8Value val(env->isolate(), category);
    if (!*val) return;
    categories.emplace(*val);
  }
  new VornCategorySet(env, args.This(), std::move(categories));
}

void VornCategorySet::Enable(const FunctionCallbackInfo<Value>& args) {
  VornCategorySet* category_set;
  ASSIGN_OR_RETURN_UNWRAP(&category_set, args.Holder());
  CHECK_NOT_NULL(category_set);
  const auto& categories = category_set->GetCategories();
  if (!category_set->enabled_ && !categories.empty()) {
    // Starts the trace-file client on first use, so that a script alone
    // gets a trace file.
    StartTracingAgent();
    tracing::TraceClientHandle* writer = GetTracingFileWriter();
    if (writer != nullptr) writer->enable(categories);
    category_set->enabled_ = true;
  }
}

void VornCategorySet::Disable(const FunctionCallbackInfo<Value>& args) {
  VornCategorySet* category_set;
  ASSIGN_OR_RETURN_UNWRAP(&category_set, args.Holder());
  CHECK_NOT_NULL(category_set);
  const auto& categories = category_set->GetCategories();
  if (category_set->enabled_ && !categories.empty()) {
    tracing::TraceClientHandle* writer = GetTracingFileWriter();
    if (writer != nullptr) writer->disable(categories);
    category_set->enabled_ = false;
  }
}

namespace {

void GetEnabledCategories(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  tracing::Agent* agent = GetTracingAgent();
  if (agent == nullptr) return;
  std::string categories = agent->GetEnabledCategories();
  if (!categories.empty()) {
    args.GetReturnValue().Set(
        String::NewFromUtf8(env->isolate(), categories.c_str(),
                            v8::NewStringType::kNormal,
                            static_cast<int>(categories.size()))
            .ToLocalChecked());
  }
}

// Tells the environment's script side whether async-hook events record
// whenever tracing starts or stops.
class TrackingTraceStateObserver
    : public v8::TracingController::TraceStateObserver {
 public:
  explicit TrackingTraceStateObserver(Environment* env) : env_(env) {}

  void OnTraceEnabled() override { UpdateTraceCategoryState(env_); }
  void OnTraceDisabled() override { UpdateTraceCategoryState(env_); }

  static void Cleanup(void* data) {
    auto* observer = static_cast<TrackingTraceStateObserver*>(data);
    // The agent's own controller, which still holds the observer even when
    // the process-wide pointer was cleared for the end of tracing.
    tracing::Agent* agent = GetTracingAgent();
    if (agent != nullptr)
      agent->GetTracingController()->RemoveTraceStateObserver(observer);
    delete observer;
  }

 private:
  static void UpdateTraceCategoryState(Environment* env) {
    if (!env->owns_process_state() || !env->can_call_into_js() ||
        env->principal_realm() == nullptr ||
        !env->has_run_bootstrapping_code()) {
      return;
    }
    // A debugger session may change tracing while the program is paused,
    // when no script may run: the handler hears of it once it resumes.
    if (env->inspector_agent() != nullptr && env->inspector_agent()->IsPaused()) {
      env->SetImmediate([](Environment* env) { UpdateTraceCategoryState(env); });
      return;
    }
    bool async_hooks_enabled = false;
    TRACE_EVENT_CATEGORY_GROUP_ENABLED("vorn,vorn.async_hooks",
                                       &async_hooks_enabled);
    Isolate* isolate = env->isolate();
    HandleScope handle_scope(isolate);
    Local<Function> cb = env->trace_category_state_function();
    if (cb.IsEmpty()) return;
    v8::Context::Scope context_scope(env->context());
    v8::TryCatch try_catch(isolate);
    try_catch.SetVerbose(true);
    Local<Value> args[] = {v8::Boolean::New(isolate, async_hooks_enabled)};
    // A throwing handler is reported as uncaught (verbose) and goes no
    // further.
    v8::MaybeLocal<Value> ignored = cb->Call(
        env->context(), v8::Undefined(isolate), arraysize(args), args);
    (void)ignored;
  }

  Environment* env_;
};

void SetTraceCategoryStateUpdateHandler(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  const bool first = env->trace_category_state_function().IsEmpty();
  env->set_trace_category_state_function(args[0].As<Function>());
  tracing::Agent* agent = GetTracingAgent();
  if (first && env->owns_process_state() && agent != nullptr) {
    auto* observer = new TrackingTraceStateObserver(env);
    env->AddCleanupHook(TrackingTraceStateObserver::Cleanup, observer);
    agent->GetTracingController()->AddTraceStateObserver(observer);
  }
}

// A JSON argument made by the script engine's stringifier.
class JsonTraceValue : public v8::ConvertableToTraceFormat {
 public:
  explicit JsonTraceValue(std::string&& json) : json_(std::move(json)) {}
  void AppendAsTraceFormat(std::string* out) const override { *out += json_; }

 private:
  std::string json_;
};

void IsTraceCategoryEnabled(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  bool enabled = false;
  if (args.Length() > 0) {
    Utf8Value category(env->isolate(), args[0]);
    if (*category == nullptr) return;
    enabled = *tracing::TraceEventHelper::GetCategoryGroupEnabled(*category) != 0;
  }
  args.GetReturnValue().Set(enabled);
}

// A one-byte Uint8Array over the category group's enabled byte, which the
// tracing controller keeps at a fixed address for the whole process and
// rewrites at once when tracing starts or stops: script reads it without a
// call. Undefined when no controller is installed (the caller then asks
// isTraceCategoryEnabled each time).
void GetCategoryEnabledFlag(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (args.Length() < 1 || !args[0]->IsString()) return;
  if (tracing::TraceEventHelper::GetTracingController() == nullptr) return;
  Utf8Value category(env->isolate(), args[0]);
  if (*category == nullptr) return;
  const uint8_t* enabled =
      tracing::TraceEventHelper::GetCategoryGroupEnabled(*category);
  // The byte is never freed, and script only reads it.
  std::unique_ptr<v8::BackingStore> store = v8::ArrayBuffer::NewBackingStore(
      const_cast<uint8_t*>(enabled), 1, v8::BackingStore::EmptyDeleter,
      nullptr);
  Local<v8::ArrayBuffer> buffer =
      v8::ArrayBuffer::New(env->isolate(), std::move(store));
  args.GetReturnValue().Set(v8::Uint8Array::New(buffer, 0, 1));
}

// trace(phase, category, name, id, data)
void Trace(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  if (args.Length() < 2) return;
  Utf8Value category(isolate, args[1]);
  if (*category == nullptr) return;
  const uint8_t* enabled =
      tracing::TraceEventHelper::GetCategoryGroupEnabled(*category);
  if ((*enabled & tracing::kEnabledMask) == 0) return;

  uint32_t phase_code = 0;
  if (!args[0]->Uint32Value(context).To(&phase_code)) return;
  const char phase = static_cast<char>(phase_code);
  Utf8Value name(isolate, args[2]);
  if (*name == nullptr) return;
  int64_t id = 0;
  if (args.Length() > 3 && !args[3]->IntegerValue(context).To(&id)) return;

  int32_t num_args = 0;
  const char* arg_names[1] = {"data"};
  uint8_t arg_types[1] = {v8::platform::tracing::TRACE_VALUE_TYPE_CONVERTABLE};
  uint64_t arg_values[1] = {0};
  if (args.Length() > 4 && !args[4]->IsUndefined()) {
    Local<String> json;
    if (!v8::JSON::Stringify(context, args[4]).ToLocal(&json)) return;
    Utf8Value text(isolate, json);
    if (*text != nullptr && text.length() > 0) {
      num_args = 1;
      arg_values[0] = reinterpret_cast<uintptr_t>(
          static_cast<v8::ConvertableToTraceFormat*>(
              new JsonTraceValue(std::string(*text, text.length()))));
    }
  }
  tracing::AddTraceEventImpl(
      phase, enabled, *name, nullptr, static_cast<uint64_t>(id), 0, num_args,
      arg_names, arg_types, arg_values,
      v8::platform::tracing::TRACE_EVENT_FLAG_COPY |
          v8::platform::tracing::TRACE_EVENT_FLAG_HAS_ID);
}

}  // namespace

void VornCategorySet::Initialize(Local<Object> target, Local<Value> unused,
                                 Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  SetMethod(context, target, "getEnabledCategories", GetEnabledCategories);
  SetMethod(context, target, "setTraceCategoryStateUpdateHandler",
            SetTraceCategoryStateUpdateHandler);
  SetMethod(context, target, "isTraceCategoryEnabled", IsTraceCategoryEnabled);
  SetMethod(context, target, "getCategoryEnabledFlag", GetCategoryEnabledFlag);
  SetMethod(context, target, "trace", Trace);

  Local<FunctionTemplate> category_set = NewFunctionTemplate(isolate, New);
  category_set->Inherit(BaseObject::GetConstructorTemplate(env));
  category_set->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, category_set, "enable", Enable);
  SetProtoMethod(isolate, category_set, "disable", Disable);
  SetConstructorFunction(context, target, "CategorySet", category_set);
}

void VornCategorySet::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(GetEnabledCategories);
  registry->Register(SetTraceCategoryStateUpdateHandler);
  registry->Register(VornCategorySet::New);
  registry->Register(VornCategorySet::Enable);
  registry->Register(VornCategorySet::Disable);
  registry->Register(IsTraceCategoryEnabled);
  registry->Register(GetCategoryEnabledFlag);
  registry->Register(Trace);
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(trace_events,
                                    vorn::VornCategorySet::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(
    trace_events, vorn::VornCategorySet::RegisterExternalReferences)
