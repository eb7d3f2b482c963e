// WebAssembly: module objects whose compiled code moves between isolates,
// and streaming compilation fed by the embedder.
//
// SpiderMonkey resolves the promises of async compilation through
// Dispatchables handed over from helper threads; we queue them and run
// them in a foreground task of the isolate, as V8 finishes its compile
// jobs. WebAssembly.compileStreaming hands its source to the embedder's
// streaming callback, which feeds a StreamConsumer through WasmStreaming.
#include <js/ArrayBuffer.h>
#include <js/Promise.h>
#include <js/StreamConsumer.h>
#include <js/WasmModule.h>

#include <unordered_set>

#include "api.h"
#include "jobs.h"
#include "v8-platform.h"

namespace v8 {
namespace internal {

struct CompiledWasmModuleData {
  RefPtr<JS::WasmModule> module;
};

namespace {

// Dispatchables from any thread, run on the isolate's thread. Shared with
// the foreground tasks, which may outlive the isolate.
struct DispatchQueue : std::enable_shared_from_this<DispatchQueue> {
  std::mutex mutex;
  std::vector<JS::Dispatchable*> pending;
  bool shutting_down = false;
  IsolateImpl* isolate = nullptr;
};

// Unfinished streams: at isolate disposal SpiderMonkey waits for every
// stream to end, so the ones the embedder left open are closed then.
struct StreamRegistry {
  std::unordered_set<WasmStreaming::WasmStreamingImpl*> open;
  bool alive = true;
};

// The error code of a stream ended without an exception to reject with
// (SpiderMonkey takes 0 for "no stream error").
constexpr size_t kAbortSilently = 1;

struct WasmState {
  explicit WasmState(IsolateImpl*) {}
  std::shared_ptr<DispatchQueue> queue = std::make_shared<DispatchQueue>();
  std::shared_ptr<StreamRegistry> streams = std::make_shared<StreamRegistry>();
  WasmStreamingCallback streaming_callback = nullptr;
  // Abort exceptions by error code, until SpiderMonkey asks for them.
  std::unordered_map<size_t, Global<Value>> aborts;
  size_t next_abort_code = kAbortSilently + 1;
};

PerIsolate<WasmState> g_wasm;

class DrainTask final : public Task {
 public:
  explicit DrainTask(std::shared_ptr<DispatchQueue> queue)
      : queue_(std::move(queue)) {}
  void Run() override {
    std::vector<JS::Dispatchable*> batch;
    {
      std::lock_guard<std::mutex> lock(queue_->mutex);
      if (queue_->shutting_down) return;
      batch.swap(queue_->pending);
    }
    if (batch.empty()) return;
    IsolateImpl* iso = queue_->isolate;
    JSContext* cx = iso->cx();
    HandleScope handles(iso->api());
    // Resolving a promise from a task is the end of a call: microtasks
    // of the kAuto policy run right after it.
    Local<Context> hidden = iso->NewLocal<Context>(iso->first_global());
    for (JS::Dispatchable* d : batch) {
      CallDepthScope depth(iso, hidden);
      d->run(cx, JS::Dispatchable::NotShuttingDown);
      if (JS_IsExceptionPending(cx)) iso->ReportFailure();
    }
  }

 private:
  std::shared_ptr<DispatchQueue> queue_;
};

bool DispatchToEventLoop(void* closure, JS::Dispatchable* dispatchable) {
  auto* queue = static_cast<DispatchQueue*>(closure);
  Platform* platform = CurrentPlatform();
  // Posted under the lock: disposal takes it before the isolate goes.
  std::lock_guard<std::mutex> lock(queue->mutex);
  if (queue->shutting_down || platform == nullptr) return false;
  queue->pending.push_back(dispatchable);
  platform->GetForegroundTaskRunner(queue->isolate->api())
      ->PostTask(std::make_unique<DrainTask>(queue->shared_from_this()));
  return true;
}

void ReportStreamError(JSContext* cx, size_t code) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  WasmState* state = g_wasm.Get(iso);
  auto it = state->aborts.find(code);
  if (it == state->aborts.end()) {
    // SpiderMonkey cannot leave the promise pending (no exception reads as
    // out of memory), so a stream ended without an exception rejects.
    JS_ReportErrorASCII(cx, "WebAssembly streaming was aborted");
    return;
  }
  HandleScope handles(iso->api());
  JS::RootedValue exception(cx, ValueOf(it->second.Get(iso->api())));
  state->aborts.erase(it);
  JS_SetPendingException(cx, exception);
}

// The object behind info.Data() of the streaming callback.
void FinalizeStreamingHolder(JS::GCContext*, JSObject* obj);
const JSClassOps kStreamingHolderOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    FinalizeStreamingHolder, nullptr, nullptr, nullptr,
};
const JSClass kStreamingHolderClass = {
    "WasmStreaming",
    JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
    &kStreamingHolderOps, nullptr, nullptr, nullptr};

void FinalizeStreamingHolder(JS::GCContext*, JSObject* obj) {
  const JS::Value& v = JS::GetReservedSlot(obj, 0);
  if (v.isUndefined()) return;
  delete static_cast<std::shared_ptr<WasmStreaming>*>(v.toPrivate());
}

bool ConsumeStream(JSContext* cx, JS::HandleObject source, JS::MimeType,
                   JS::StreamConsumer* consumer);

}  // namespace

}  // namespace internal

using internal::IsolateImpl;
using internal::WasmState;

// ---------------------------------------------------------------------------
// WasmStreaming

class WasmStreaming::WasmStreamingImpl {
 public:
  WasmStreamingImpl(IsolateImpl* iso, JS::StreamConsumer* consumer)
      : iso_(iso),
        consumer_(consumer),
        streams_(internal::g_wasm.Get(iso)->streams) {
    streams_->open.insert(this);
  }
  ~WasmStreamingImpl() {
    if (!streams_->alive) return;
    Close();
  }

  void OnBytesReceived(const uint8_t* bytes, size_t size) {
    if (done_) return;
    NoteUrl();
    // A refused chunk means compilation already failed; SpiderMonkey
    // rejects the promise itself.
    if (!consumer_->consumeChunk(bytes, size)) Done();
  }
  void Finish() {
    if (done_) return;
    NoteUrl();
    Done();
    consumer_->streamEnd();
  }
  void Abort(MaybeLocal<Value> exception) {
    if (done_) return;
    size_t code = internal::kAbortSilently;
    Local<Value> value;
    if (exception.ToLocal(&value)) {
      WasmState* state = internal::g_wasm.Get(iso_);
      code = state->next_abort_code++;
      state->aborts[code].Reset(iso_->api(), value);
    }
    Done();
    consumer_->streamError(code);
  }
  void SetUrl(const char* url, size_t length) { url_.assign(url, length); }
  // Ends a stream nobody finished.
  void Close() {
    if (done_) return;
    Done();
    consumer_->streamError(internal::kAbortSilently);
  }
  // The callback threw: SpiderMonkey rejects with that and drops the
  // consumer.
  void Forget() {
    if (!done_) Done();
  }
  bool done() const { return done_; }

 private:
  void Done() {
    done_ = true;
    if (streams_->alive) streams_->open.erase(this);
  }
  void NoteUrl() {
    if (url_noted_) return;
    url_noted_ = true;
    if (!url_.empty()) consumer_->noteResponseURLs(url_.c_str(), nullptr);
  }

  IsolateImpl* iso_;
  JS::StreamConsumer* consumer_;
  std::shared_ptr<internal::StreamRegistry> streams_;
  std::string url_;
  bool url_noted_ = false;
  bool done_ = false;
};

WasmStreaming::WasmStreaming(std::unique_ptr<WasmStreamingImpl> impl)
    : impl_(std::move(impl)) {}
WasmStreaming::~WasmStreaming() = default;

void WasmStreaming::OnBytesReceived(const uint8_t* bytes, size_t size) {
  impl_->OnBytesReceived(bytes, size);
}
void WasmStreaming::Finish(bool /* can_use_compiled_module */) {
  impl_->Finish();
}
void WasmStreaming::Abort(MaybeLocal<Value> exception) {
  impl_->Abort(exception);
}
bool WasmStreaming::SetCompiledModuleBytes(const uint8_t*, size_t) {
  return false;
}
void WasmStreaming::SetClient(std::shared_ptr<Client>) {
  internal::Fatal("v8::WasmStreaming::SetClient()",
                  "the engine cannot report streamed modules to a client");
}
void WasmStreaming::SetUrl(const char* url, size_t length) {
  impl_->SetUrl(url, length);
}

std::shared_ptr<WasmStreaming> WasmStreaming::Unpack(Isolate*,
                                                     Local<Value> value) {
  JS::Value v = internal::ValueOf(value);
  if (!v.isObject() ||
      JS::GetClass(&v.toObject()) != &internal::kStreamingHolderClass) {
    internal::Fatal("v8::WasmStreaming::Unpack()",
                    "not the data of a wasm streaming callback");
  }
  return *static_cast<std::shared_ptr<WasmStreaming>*>(
      JS::GetReservedSlot(&v.toObject(), 0).toPrivate());
}

void Isolate::SetWasmStreamingCallback(WasmStreamingCallback callback) {
  internal::g_wasm.Get(IsolateImpl::From(this))->streaming_callback = callback;
}

namespace internal {
namespace {

bool ConsumeStream(JSContext* cx, JS::HandleObject source, JS::MimeType,
                   JS::StreamConsumer* consumer) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  WasmStreamingCallback callback = g_wasm.Get(iso)->streaming_callback;
  if (callback == nullptr) {
    JS_ReportErrorASCII(cx, "WebAssembly streaming is not set up by the embedder");
    return false;
  }
  HandleScope handles(iso->api());
  JS::RootedObject holder(cx, JS_NewObject(cx, &kStreamingHolderClass));
  if (holder == nullptr) return false;
  auto impl = std::make_unique<WasmStreaming::WasmStreamingImpl>(iso, consumer);
  WasmStreaming::WasmStreamingImpl* raw = impl.get();
  auto streaming = std::make_shared<WasmStreaming>(std::move(impl));
  JS::SetReservedSlot(holder, 0,
                      JS::PrivateValue(new std::shared_ptr<WasmStreaming>(streaming)));
  Local<Context> context =
      iso->NewLocal<Context>(JS::CurrentGlobalOrNull(cx));
  Local<Value> data = iso->NewLocal<Value>(holder.get());
  Local<Value> arg = iso->NewLocal<Value>(JS::ObjectValue(*source));
  JS::RootedValue exception(cx);
  bool threw = false;
  {
    TryCatch try_catch(iso->api());
    Local<Function> fn;
    if (!Function::New(context, callback, data).ToLocal(&fn) ||
        fn->Call(context, iso->undefined(), 1, &arg).IsEmpty()) {
      threw = true;
      if (try_catch.HasCaught()) exception = ValueOf(try_catch.Exception());
    }
  }
  if (!threw || raw->done()) return true;
  raw->Forget();
  if (!exception.isUndefined() || !iso->terminating()) {
    JS_SetPendingException(cx, exception);
  }
  return false;
}

}  // namespace

void InstallWasmHooks(IsolateImpl* iso) {
  JSContext* cx = iso->cx();
  // Registered before the state itself, so that it runs before the state
  // is dropped.
  iso->dispose_hooks.push_back([iso] {
    WasmState* state = g_wasm.Get(iso);
    JSContext* cx = iso->cx();
    std::vector<WasmStreaming::WasmStreamingImpl*> open(
        state->streams->open.begin(), state->streams->open.end());
    for (auto* impl : open) impl->Close();
    state->streams->alive = false;
    std::vector<JS::Dispatchable*> batch;
    {
      std::lock_guard<std::mutex> lock(state->queue->mutex);
      state->queue->shutting_down = true;
      batch.swap(state->queue->pending);
    }
    for (JS::Dispatchable* d : batch) d->run(cx, JS::Dispatchable::ShuttingDown);
    JS_ClearPendingException(cx);
    JS::ShutdownAsyncTasks(cx);
    state->aborts.clear();
  });
  WasmState* state = g_wasm.Get(iso);
  state->queue->isolate = iso;
  JS::InitDispatchToEventLoop(cx, DispatchToEventLoop, state->queue.get());
  JS::InitConsumeStreamCallback(cx, ConsumeStream, ReportStreamError);
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Modules

CompiledWasmModule::CompiledWasmModule(
    std::shared_ptr<internal::CompiledWasmModuleData> data,
    const char* source_url, size_t url_length)
    : data_(std::move(data)), source_url_(source_url, url_length) {}

OwnedBuffer CompiledWasmModule::Serialize() {
  internal::Fatal("v8::CompiledWasmModule::Serialize()",
                  "the engine cannot serialize compiled wasm code");
}

MemorySpan<const uint8_t> CompiledWasmModule::GetWireBytesRef() {
  internal::Fatal("v8::CompiledWasmModule::GetWireBytesRef()",
                  "the engine keeps no copy of a module's bytes");
}

CompiledWasmModule WasmModuleObject::GetCompiledModule() {
  JSContext* cx = internal::CurrentCx();
  JS::RootedObject obj(cx, internal::ObjectOf(this));
  auto data = std::make_shared<internal::CompiledWasmModuleData>();
  data->module = JS::GetWasmModule(obj);
  return CompiledWasmModule(std::move(data), "", 0);
}

MaybeLocal<WasmModuleObject> WasmModuleObject::FromCompiledModule(
    Isolate* isolate, const CompiledWasmModule& compiled_module) {
  JSContext* cx =
      internal::CurrentCxInRealm("v8::WasmModuleObject::FromCompiledModule()");
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSObject* obj = compiled_module.data_->module->createObject(cx);
  if (obj == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<WasmModuleObject>();
  }
  return iso->NewLocal<WasmModuleObject>(obj);
}

MaybeLocal<WasmModuleObject> WasmModuleObject::Compile(
    Isolate* isolate, MemorySpan<const uint8_t> wire_bytes) {
  JSContext* cx = internal::CurrentCxInRealm("v8::WasmModuleObject::Compile()");
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JS::RootedObject ctor(cx);
  JS::RootedObject buffer(cx);
  if (!JS_GetClassObject(cx, JSProto_WasmModule, &ctor) ||
      !(buffer = JS::NewArrayBuffer(cx, wire_bytes.size()))) {
    iso->ReportFailure();
    return MaybeLocal<WasmModuleObject>();
  }
  {
    JS::AutoCheckCannotGC nogc;
    bool shared = false;
    if (wire_bytes.size() != 0) {
      std::memcpy(JS::GetArrayBufferData(buffer, &shared, nogc),
                  wire_bytes.data(), wire_bytes.size());
    }
  }
  // Through the constructor, so that code-generation checks apply.
  JS::RootedValueArray<1> args(cx);
  args[0].setObject(*buffer);
  JS::RootedValue ctor_value(cx, JS::ObjectValue(*ctor));
  JS::RootedObject module(cx);
  if (!JS::Construct(cx, ctor_value, args, &module)) {
    iso->ReportFailure();
    return MaybeLocal<WasmModuleObject>();
  }
  return iso->NewLocal<WasmModuleObject>(module.get());
}

Local<ArrayBuffer> WasmMemoryObject::Buffer() {
  JSContext* cx = internal::CurrentCxInRealm("v8::WasmMemoryObject::Buffer()");
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JS::RootedObject memory(cx, internal::ObjectOf(this));
  JS::RootedValue buffer(cx);
  if (!JS_GetProperty(cx, memory, "buffer", &buffer) || !buffer.isObject() ||
      !JS::IsArrayBufferObject(&buffer.toObject())) {
    JS_ClearPendingException(cx);
    internal::Fatal("v8::WasmMemoryObject::Buffer()",
                    "the memory's buffer cannot be read");
  }
  return iso->NewLocal<ArrayBuffer>(buffer.get());
}

}  // namespace v8
