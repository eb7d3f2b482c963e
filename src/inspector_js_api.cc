// Binding "inspector": in-process sessions on the environment's inspector,
// the merge of the inspector's console into the runtime's, the pause before
// the entry script and the async-task events behind async stack traces.
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "inspector_agent.h"
#include "memory_tracker-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace inspector {
namespace {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Value;
using v8_inspector::StringView;

// Set while the inspector's half of a merged console method runs, so that
// a console call made from inside it reaches only the runtime's half.
thread_local bool in_console_call = false;

std::unique_ptr<v8_inspector::StringBuffer> ToProtocolString(
    Isolate* isolate, Local<Value> value) {
  Local<String> string;
  if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&string))
    string = String::Empty(isolate);
  std::vector<uint16_t> buffer(string->Length());
  string->Write(isolate, buffer.data(), 0, buffer.size());
  return v8_inspector::StringBuffer::create(
      StringView(buffer.data(), buffer.size()));
}

class JSBindingsConnection : public AsyncWrap {
 public:
  // Shared by a connection and its delegate: a delegate on another
  // thread's session may outlive the connection it delivers to.
  struct State {
    Environment* env;
    JSBindingsConnection* connection;  // null once the session is gone
    std::vector<v8::Global<String>> held;
  };

  class JSBindingsSessionDelegate : public InspectorSessionDelegate {
   public:
    explicit JSBindingsSessionDelegate(std::shared_ptr<State> state)
        : state_(std::move(state)) {}
    ~JSBindingsSessionDelegate() override { state_->connection = nullptr; }

    void SendMessageToFrontend(const StringView& message) override {
      Environment* env = state_->env;
      Isolate* isolate = env->isolate();
      HandleScope handle_scope(isolate);
      Context::Scope context_scope(env->context());
      MaybeLocal<String> maybe_text;
      if (message.is8Bit()) {
        maybe_text = String::NewFromOneByte(isolate, message.characters8(),
                                            v8::NewStringType::kNormal,
                                            static_cast<int>(message.length()));
      } else {
        maybe_text = String::NewFromTwoByte(isolate, message.characters16(),
                                            v8::NewStringType::kNormal,
                                            static_cast<int>(message.length()));
      }
      Local<String> text;
      if (maybe_text.ToLocal(&text)) Deliver(state_, text);
    }

    // Hands over what waits for the next turn, at a point where script
    // expects the callback to run.
    static void Flush(const std::shared_ptr<State>& state) {
      if (state->connection == nullptr) return;
      Isolate* isolate = state->env->isolate();
      HandleScope handle_scope(isolate);
      Context::Scope context_scope(state->env->context());
      std::vector<v8::Global<String>> held = std::move(state->held);
      state->held.clear();
      for (v8::Global<String>& text : held) {
        if (state->connection == nullptr) return;
        Deliver(state, text.Get(isolate));
      }
    }

   private:

    // The engine runs no script while it is paused in a debugger hook, and
    // a pause (or its end) asked for by this thread's own session is
    // announced from inside one. A message from another thread may come
    // through an engine interrupt, in the middle of a running script that
    // the callback must not cut into. Such a message, and every one after
    // it, waits for the next turn of the loop.
    static void Deliver(const std::shared_ptr<State>& state,
                        Local<String> text) {
      if (state->connection == nullptr) return;
      if (state->held.empty() && !state->env->interrupting_script() &&
          state->connection->OnMessage(text)) {
        return;
      }
      if (state->held.empty()) {
        state->env->SetImmediate(
            [state](Environment* env) { Flush(state); });
      }
      state->held.emplace_back(state->env->isolate(), text);
    }

    std::shared_ptr<State> state_;
  };

  JSBindingsConnection(Environment* env, Local<Object> wrap,
                       Local<Function> callback, bool to_main_thread)
      : AsyncWrap(env, wrap, PROVIDER_INSPECTORJSBINDING),
        callback_(env->isolate(), callback),
        state_(std::make_shared<State>()) {
    state_->env = env;
    state_->connection = this;
    Agent* agent = env->inspector_agent();
    if (agent != nullptr) {
      auto delegate = std::make_unique<JSBindingsSessionDelegate>(state_);
      // A session on the parent's main thread blocks its shutdown, as a
      // remote debugger's does.
      session_ = to_main_thread
                     ? agent->ConnectToMainThread(std::move(delegate), true)
                     : agent->Connect(std::move(delegate), false);
    }
    // Held by its session, not by the script: it lives until disconnect.
    if (session_) ClearWeak(); else MakeWeak();
  }

  // False when the engine refused to run the callback now (see Hold).
  bool OnMessage(Local<String> text) {
    Isolate* isolate = env()->isolate();
    Local<Function> callback = callback_.Get(isolate);
    Local<Value> argument = text;
    v8::TryCatch try_catch(isolate);
    if (!MakeCallback(callback, 1, &argument).IsEmpty()) return true;
    if (try_catch.HasTerminated() || !IsDebuggeeWouldRun(try_catch)) {
      try_catch.ReThrow();
      return true;
    }
    return false;
  }

  static bool IsDebuggeeWouldRun(const v8::TryCatch& try_catch) {
    Local<Value> exception = try_catch.Exception();
    if (exception.IsEmpty() || !exception->IsObject()) return false;
    Isolate* isolate = Isolate::GetCurrent();
    Local<Value> name;
    if (!exception.As<Object>()
             ->Get(isolate->GetCurrentContext(),
                   FIXED_ONE_BYTE_STRING(isolate, "name"))
             .ToLocal(&name) ||
        !name->IsString()) {
      return false;
    }
    Utf8Value text(isolate, name);
    return text.ToStringView() == "DebuggeeWouldRun";
  }

  ~JSBindingsConnection() override {
    state_->connection = nullptr;
    SetRefed(false);
  }

  // A reply owed by another thread keeps this thread's loop alive.
  void SetRefed(bool refed) {
    if (refed == refed_) return;
    refed_ = refed;
    env()->add_refs(refed ? 1 : -1);
  }

  static void Ref(const FunctionCallbackInfo<Value>& info) {
    JSBindingsConnection* connection;
    ASSIGN_OR_RETURN_UNWRAP(&connection, info.Holder());
    connection->SetRefed(connection->session_ != nullptr);
  }

  static void Unref(const FunctionCallbackInfo<Value>& info) {
    JSBindingsConnection* connection;
    ASSIGN_OR_RETURN_UNWRAP(&connection, info.Holder());
    connection->SetRefed(false);
  }

  template <bool kToMainThread>
  static void New(const FunctionCallbackInfo<Value>& info) {
    Environment* env = Environment::GetCurrent(info);
    CHECK(info.IsConstructCall());
    CHECK(info[0]->IsFunction());
    if (kToMainThread && (env->inspector_agent() == nullptr ||
                          !env->inspector_agent()->HasParentHandle())) {
      // The parent runs without an inspector (--test, --watch).
      THROW_ERR_INSPECTOR_NOT_AVAILABLE(env);
      return;
    }
    new JSBindingsConnection(env, info.This(), info[0].As<Function>(),
                             kToMainThread);
  }

  void Disconnect() {
    state_->connection = nullptr;
    SetRefed(false);
    if (!session_) return;
    // The session may answer while it goes; keep this object until then.
    std::unique_ptr<InspectorSession> session = std::move(session_);
    session.reset();
    MakeWeak();
  }

  static void Disconnect(const FunctionCallbackInfo<Value>& info) {
    JSBindingsConnection* connection;
    ASSIGN_OR_RETURN_UNWRAP(&connection, info.Holder());
    connection->Disconnect();
  }

  static void Dispatch(const FunctionCallbackInfo<Value>& info) {
    Environment* env = Environment::GetCurrent(info);
    JSBindingsConnection* connection;
    ASSIGN_OR_RETURN_UNWRAP(&connection, info.Holder());
    CHECK(info[0]->IsString());
    // Messages that came meanwhile go first, so the reply still arrives
    // before this returns and after them.
    JSBindingsSessionDelegate::Flush(connection->state_);
    if (connection->session_) {
      connection->session_->Dispatch(
          ToProtocolString(env->isolate(), info[0])->string());
    }
  }

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("callback", callback_);
    tracker->TrackFieldWithSize("session", sizeof(*session_), "InspectorSession");
  }
  SET_MEMORY_INFO_NAME(JSBindingsConnection)
  SET_SELF_SIZE(JSBindingsConnection)
  bool IsNotIndicativeOfMemoryLeakAtExit() const override { return true; }

 private:
  std::unique_ptr<InspectorSession> session_;
  v8::Global<Function> callback_;
  std::shared_ptr<State> state_;
  bool refed_ = false;
};

bool InspectorEnabled(Environment* env) {
  Agent* agent = env->inspector_agent();
  return agent != nullptr && agent->IsActive();
}

void SetConsoleExtensionInstaller(const FunctionCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  CHECK_EQ(info.Length(), 1);
  CHECK(info[0]->IsFunction());
  env->set_inspector_console_extension_installer(info[0].As<Function>());
}

void CallAndPauseOnStart(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GT(args.Length(), 1);
  CHECK(args[0]->IsFunction());
  std::vector<Local<Value>> call_args;
  for (int i = 2; i < args.Length(); i++) call_args.push_back(args[i]);
  if (env->inspector_agent() != nullptr)
    env->inspector_agent()->PauseOnNextJavascriptStatement("Break on start");
  Local<Value> result;
  if (args[0]
          .As<Function>()
          ->Call(env->context(), args[1], static_cast<int>(call_args.size()),
                 call_args.data())
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

// The inspector's console method of the current context named `name`, or
// an empty handle.
Local<Function> InspectorConsoleMethod(Environment* env, Local<Context> context,
                                       Local<Value> name) {
  Isolate* isolate = env->isolate();
  Local<Value> console;
  Local<Value> method;
  if (!context->GetExtrasBindingObject()
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "console"))
           .ToLocal(&console) ||
      !console->IsObject() ||
      !console.As<Object>()->Get(context, name).ToLocal(&method) ||
      !method->IsFunction()) {
    return Local<Function>();
  }
  return method.As<Function>();
}

// consoleCall(inspectorMethod, runtimeMethod, ...args): the inspector's
// method may be given by name, since the inspector's console exists only
// once the inspector was made.
void InspectorConsoleCall(const FunctionCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  Isolate* isolate = env->isolate();
  Local<Context> context = isolate->GetCurrentContext();
  CHECK_GE(info.Length(), 2);
  std::vector<Local<Value>> call_args;
  for (int i = 2; i < info.Length(); i++) call_args.push_back(info[i]);

  if (InspectorEnabled(env) && !in_console_call) {
    Local<Function> inspector_method =
        info[0]->IsFunction() ? info[0].As<Function>()
                              : InspectorConsoleMethod(env, context, info[0]);
    if (!inspector_method.IsEmpty()) {
      in_console_call = true;
      MaybeLocal<Value> ret = inspector_method->Call(
          context, info.Holder(), static_cast<int>(call_args.size()),
          call_args.data());
      in_console_call = false;
      if (ret.IsEmpty()) return;
    }
  }
  Local<Value> runtime_method = info[1];
  CHECK(runtime_method->IsFunction());
  (void)runtime_method.As<Function>()->Call(
      context, info.Holder(), static_cast<int>(call_args.size()),
      call_args.data());
}

// The inspector's console of the main context; makes the inspector.
void GetConsole(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Agent* agent = env->inspector_agent();
  if (agent == nullptr || !agent->EnsureClient()) return;
  Local<Context> context = env->context();
  Local<Value> console;
  if (context->GetExtrasBindingObject()
          ->Get(context, FIXED_ONE_BYTE_STRING(env->isolate(), "console"))
          .ToLocal(&console)) {
    args.GetReturnValue().Set(console);
  }
}

void Open(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Agent* agent = env->inspector_agent();
  if (agent == nullptr) return;
  DebugOptions* options = env->options()->get_debug_options();
  if (args.Length() > 0 && args[0]->IsUint32()) {
    uint32_t port = args[0].As<v8::Uint32>()->Value();
    CHECK_LE(port, 65535);
    options->inspect_port.set_port(static_cast<int>(port));
  }
  if (args.Length() > 1 && args[1]->IsString()) {
    Utf8Value host(env->isolate(), args[1]);
    options->inspect_port.Update(
        HostPort(*host, options->inspect_port.port()));
  }
  agent->StartIoThread();
}

void Url(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Agent* agent = env->inspector_agent();
  if (agent == nullptr) return;
  std::string url = agent->GetWsUrl();
  if (url.empty()) return;
  args.GetReturnValue().Set(OneByteString(env->isolate(), url.c_str()));
}

void WaitForDebugger(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Agent* agent = env->inspector_agent();
  if (agent != nullptr && agent->IsActive()) agent->WaitForConnect();
  args.GetReturnValue().Set(InspectorEnabled(env));
}

void IsEnabled(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(InspectorEnabled(Environment::GetCurrent(args)));
}

// Task keys are even: the async id doubled.
void* TaskKey(Environment* env, Local<Value> id) {
  int64_t async_id = id->IntegerValue(env->context()).FromMaybe(0);
  return reinterpret_cast<void*>(static_cast<intptr_t>(async_id) << 1);
}

void AsyncTaskScheduledWrapper(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsNumber());
  CHECK(args[2]->IsBoolean());
  if (env->inspector_agent() == nullptr) return;
  std::unique_ptr<v8_inspector::StringBuffer> name =
      ToProtocolString(env->isolate(), args[0]);
  env->inspector_agent()->AsyncTaskScheduled(
      name->string(), TaskKey(env, args[1]), args[2]->IsTrue());
}

template <void (Agent::*method)(void*)>
void InvokeAsyncTaskFnWithId(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsNumber());
  if (env->inspector_agent() == nullptr) return;
  (env->inspector_agent()->*method)(TaskKey(env, args[0]));
}

void RegisterAsyncHookWrapper(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  CHECK(args[1]->IsFunction());
  if (env->inspector_agent() == nullptr) return;
  env->inspector_agent()->RegisterAsyncHook(
      env->isolate(), args[0].As<Function>(), args[1].As<Function>());
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<Function> console_call;
  if (v8::Function::New(context, InspectorConsoleCall, Local<Value>(), 0,
                        v8::ConstructorBehavior::kThrow)
          .ToLocal(&console_call)) {
    console_call->SetName(FIXED_ONE_BYTE_STRING(isolate, "consoleCall"));
    target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "consoleCall"),
                console_call).Check();
  }
  SetMethod(context, target, "setConsoleExtensionInstaller",
            SetConsoleExtensionInstaller);
  SetMethod(context, target, "callAndPauseOnStart", CallAndPauseOnStart);
  SetMethod(context, target, "open", Open);
  SetMethodNoSideEffect(context, target, "url", Url);
  SetMethod(context, target, "waitForDebugger", WaitForDebugger);
  SetMethod(context, target, "asyncTaskScheduled", AsyncTaskScheduledWrapper);
  SetMethod(context, target, "asyncTaskCanceled",
            InvokeAsyncTaskFnWithId<&Agent::AsyncTaskCanceled>);
  SetMethod(context, target, "asyncTaskStarted",
            InvokeAsyncTaskFnWithId<&Agent::AsyncTaskStarted>);
  SetMethod(context, target, "asyncTaskFinished",
            InvokeAsyncTaskFnWithId<&Agent::AsyncTaskFinished>);
  SetMethod(context, target, "registerAsyncHook", RegisterAsyncHookWrapper);
  SetMethodNoSideEffect(context, target, "isEnabled", IsEnabled);

  SetMethod(context, target, "getConsole", GetConsole);

  auto add_connection = [&](const char* name, v8::FunctionCallback fn) {
    Local<FunctionTemplate> t = NewFunctionTemplate(isolate, fn);
    t->InstanceTemplate()->SetInternalFieldCount(
        JSBindingsConnection::kInternalFieldCount);
    t->Inherit(AsyncWrap::GetConstructorTemplate(env));
    SetProtoMethod(isolate, t, "dispatch", JSBindingsConnection::Dispatch);
    SetProtoMethod(isolate, t, "disconnect", JSBindingsConnection::Disconnect);
    SetProtoMethod(isolate, t, "ref", JSBindingsConnection::Ref);
    SetProtoMethod(isolate, t, "unref", JSBindingsConnection::Unref);
    SetConstructorFunction(context, target, name, t);
  };
  add_connection("Connection", JSBindingsConnection::New<false>);
  add_connection("MainThreadConnection", JSBindingsConnection::New<true>);
}

}  // namespace

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(InspectorConsoleCall);
  registry->Register(SetConsoleExtensionInstaller);
  registry->Register(CallAndPauseOnStart);
  registry->Register(Open);
  registry->Register(Url);
  registry->Register(WaitForDebugger);
  registry->Register(AsyncTaskScheduledWrapper);
  registry->Register(InvokeAsyncTaskFnWithId<&Agent::AsyncTaskCanceled>);
  registry->Register(InvokeAsyncTaskFnWithId<&Agent::AsyncTaskStarted>);
  registry->Register(InvokeAsyncTaskFnWithId<&Agent::AsyncTaskFinished>);
  registry->Register(RegisterAsyncHookWrapper);
  registry->Register(IsEnabled);
  registry->Register(GetConsole);
  registry->Register(JSBindingsConnection::New<false>);
  registry->Register(JSBindingsConnection::New<true>);
  registry->Register(JSBindingsConnection::Dispatch);
  registry->Register(JSBindingsConnection::Disconnect);
  registry->Register(JSBindingsConnection::Ref);
  registry->Register(JSBindingsConnection::Unref);
}

}  // namespace inspector
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(inspector, vorn::inspector::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(inspector,
                                vorn::inspector::RegisterExternalReferences)
