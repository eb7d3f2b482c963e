// Binding `messaging`: message serialization with transfer, ports and
// channels, broadcast groups and script transferables.
#include "vorn_messaging.h"

#include <algorithm>
#include <climits>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_contextify.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::BackingStore;
using v8::CompiledWasmModule;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Global;
using v8::HandleScope;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::SharedArrayBuffer;
using v8::String;
using v8::Symbol;
using v8::Value;
using v8::ValueDeserializer;
using v8::ValueSerializer;
using v8::WasmModuleObject;

namespace worker {

// Native debug output of ports, under the MESSAGEPORT category.
template <typename... Args>
inline void PortDebug(MessagePort* port, const char* format, Args&&... args);

// The host-object index that announces a copy of process.env.
constexpr uint32_t kEnvVarsObjectIndex = 0xFFFFFFFF;

Maybe<bool> TransferData::FinalizeTransferWrite(Local<Context> context,
                                                ValueSerializer* serializer) {
  return Just(true);
}

MaybeLocal<Function> GetDOMException(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> per_context;
  if (!GetPerContextExports(context).ToLocal(&per_context)) return {};
  Local<Value> domexception;
  if (!per_context->Get(context, FIXED_ONE_BYTE_STRING(isolate, "DOMException"))
           .ToLocal(&domexception)) {
    return {};
  }
  CHECK(domexception->IsFunction());
  return domexception.As<Function>();
}

void ThrowDataCloneException(Local<Context> context, Local<String> message) {
  Isolate* isolate = context->GetIsolate();
  Local<Value> argv[] = {message,
                         FIXED_ONE_BYTE_STRING(isolate, "DataCloneError")};
  Local<Value> exception;
  Local<Function> domexception;
  if (!GetDOMException(context).ToLocal(&domexception) ||
      !domexception->NewInstance(context, arraysize(argv), argv)
           .ToLocal(&exception)) {
    return;
  }
  isolate->ThrowException(exception);
}

static void ThrowDataCloneException(Local<Context> context,
                                    const char* message) {
  ThrowDataCloneException(context,
                          OneByteString(context->GetIsolate(), message));
}

// A script object of a class that travels without being a native object
// itself (a Blob, made often and posted rarely) names, under a private
// symbol, the function that gives its transferable stand-in. Nothing when
// the object has none; an empty result with an exception when it threw.
static Maybe<bool> GetTransferProxy(Environment* env, Local<Context> context,
                                    Local<Object> object,
                                    Local<Object>* proxy) {
  Local<Value> fn;
  if (!object->GetPrivate(context, env->transfer_proxy_private_symbol())
           .ToLocal(&fn)) {
    return Nothing<bool>();
  }
  if (!fn->IsFunction()) return Just(false);
  Local<Value> result;
  if (!fn.As<Function>()->Call(context, object, 0, nullptr).ToLocal(&result))
    return Nothing<bool>();
  if (!result->IsObject() ||
      !BaseObject::GetConstructorTemplate(env)->HasInstance(result)) {
    return Just(false);
  }
  *proxy = result.As<Object>();
  return Just(true);
}

// ---- Message ---------------------------------------------------------------

Message::Message(MallocedBuffer<char>&& buffer)
    : main_message_buf_(std::move(buffer)) {}

bool Message::IsCloseMessage() const {
  return main_message_buf_.data == nullptr;
}

namespace {

class DeserializerDelegate : public ValueDeserializer::Delegate {
 public:
  DeserializerDelegate(
      Message* m, Environment* env,
      const std::vector<BaseObjectPtr<BaseObject>>& host_objects,
      const std::vector<Local<SharedArrayBuffer>>& shared_array_buffers,
      const std::vector<CompiledWasmModule>& wasm_modules)
      : env_(env),
        host_objects_(host_objects),
        shared_array_buffers_(shared_array_buffers),
        wasm_modules_(wasm_modules) {}

  MaybeLocal<Object> ReadHostObject(Isolate* isolate) override {
    uint32_t id;
    if (!deserializer->ReadUint32(&id)) return MaybeLocal<Object>();
    if (id == kEnvVarsObjectIndex) {
      Local<Value> value;
      if (!deserializer->ReadValue(isolate->GetCurrentContext())
               .ToLocal(&value))
        return MaybeLocal<Object>();
      // Crafted bytes may put anything here; only an object stands in for
      // the variables.
      if (!value->IsObject()) return Fail(isolate);
      return value.As<Object>();
    }
    if (id >= host_objects_.size()) return Fail(isolate);
    EscapableHandleScope scope(isolate);
    Local<Object> object = host_objects_[id]->object(isolate);
    // A stand-in made for a script object is replaced by that object.
    Local<Value> target;
    if (!object
             ->GetPrivate(isolate->GetCurrentContext(),
                          env_->transfer_proxy_private_symbol())
             .ToLocal(&target)) {
      return MaybeLocal<Object>();
    }
    if (target->IsObject() && !target->IsFunction())
      return scope.Escape(target.As<Object>());
    return scope.Escape(object);
  }

  MaybeLocal<SharedArrayBuffer> GetSharedArrayBufferFromId(
      Isolate* isolate, uint32_t clone_id) override {
    if (clone_id >= shared_array_buffers_.size()) {
      Fail(isolate);
      return {};
    }
    return shared_array_buffers_[clone_id];
  }

  MaybeLocal<WasmModuleObject> GetWasmModuleFromId(
      Isolate* isolate, uint32_t transfer_id) override {
    if (transfer_id >= wasm_modules_.size()) {
      Fail(isolate);
      return {};
    }
    return WasmModuleObject::FromCompiledModule(isolate,
                                                wasm_modules_[transfer_id]);
  }

  ValueDeserializer* deserializer = nullptr;

 private:
  // An id that no part of the message carries: the bytes do not belong to
  // it. A coded error rather than a crash.
  MaybeLocal<Object> Fail(Isolate* isolate) {
    ThrowDataCloneException(isolate->GetCurrentContext(),
                            "Unable to deserialize cloned data.");
    return MaybeLocal<Object>();
  }

  Environment* env_;
  const std::vector<BaseObjectPtr<BaseObject>>& host_objects_;
  const std::vector<Local<SharedArrayBuffer>>& shared_array_buffers_;
  const std::vector<CompiledWasmModule>& wasm_modules_;
};

}  // anonymous namespace

MaybeLocal<Value> Message::Deserialize(Environment* env, Local<Context> context,
                                       Local<Value>* port_list) {
  Context::Scope context_scope(context);
  CHECK(!IsCloseMessage());
  if (port_list != nullptr && !transferables_.empty()) {
    *port_list = Array::New(env->isolate());
  }

  EscapableHandleScope handle_scope(env->isolate());

  std::vector<BaseObjectPtr<BaseObject>> host_objects(transferables_.size());
  // On failure the objects rebuilt so far never reach a script: the last
  // strong reference frees them.
  struct DetachOnFailure {
    std::vector<BaseObjectPtr<BaseObject>>* objects;
    ~DetachOnFailure() {
      for (BaseObjectPtr<BaseObject>& object : *objects) {
        if (object) object->Detach();
      }
    }
  } cleanup{&host_objects};

  for (uint32_t i = 0; i < transferables_.size(); ++i) {
    HandleScope handle_scope(env->isolate());
    TransferData* data = transferables_[i].get();
    host_objects[i] =
        data->Deserialize(env, context, std::move(transferables_[i]));
    if (!host_objects[i]) {
      for (uint32_t j = i + 1; j < transferables_.size(); ++j)
        transferables_[j].reset();
      transferables_.clear();
      return {};
    }
    if (port_list != nullptr) {
      // A port may be a transferable of its own kind only.
      Local<Object> obj = host_objects[i]->object(env->isolate());
      if (env->message_port_constructor_template()->HasInstance(obj)) {
        if ((*port_list)
                .As<Array>()
                ->Set(context, (*port_list).As<Array>()->Length(), obj)
                .IsNothing()) {
          transferables_.clear();
          return {};
        }
      }
    }
  }
  transferables_.clear();

  std::vector<Local<SharedArrayBuffer>> shared_array_buffers;
  for (size_t i = 0; i < shared_array_buffers_.size(); ++i) {
    shared_array_buffers.push_back(
        SharedArrayBuffer::New(env->isolate(), shared_array_buffers_[i]));
  }

  DeserializerDelegate delegate(this, env, host_objects, shared_array_buffers,
                                wasm_modules_);
  ValueDeserializer deserializer(
      env->isolate(), reinterpret_cast<const uint8_t*>(main_message_buf_.data),
      main_message_buf_.size, &delegate);
  delegate.deserializer = &deserializer;

  for (uint32_t i = 0; i < array_buffers_.size(); ++i) {
    Local<ArrayBuffer> ab =
        ArrayBuffer::New(env->isolate(), std::move(array_buffers_[i]));
    deserializer.TransferArrayBuffer(i, ab);
  }
  array_buffers_.clear();

  if (deserializer.ReadHeader(context).IsNothing()) return {};
  Local<Value> return_value;
  if (!deserializer.ReadValue(context).ToLocal(&return_value)) return {};

  for (BaseObjectPtr<BaseObject> base_object : host_objects) {
    if (base_object->FinalizeTransferRead(context, &deserializer).IsNothing())
      return {};
  }

  host_objects.clear();
  return handle_scope.Escape(return_value);
}

void Message::AddSharedArrayBuffer(
    std::shared_ptr<BackingStore> backing_store) {
  shared_array_buffers_.emplace_back(std::move(backing_store));
}

void Message::AddTransferable(std::unique_ptr<TransferData>&& data) {
  transferables_.emplace_back(std::move(data));
}

uint32_t Message::AddWASMModule(CompiledWasmModule&& mod) {
  wasm_modules_.emplace_back(std::move(mod));
  return wasm_modules_.size() - 1;
}

namespace {

MaybeLocal<Function> GetEmitMessageFunction(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> per_context_bindings;
  Local<Value> emit_message;
  if (!GetPerContextExports(context).ToLocal(&per_context_bindings) ||
      !per_context_bindings
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "emitMessage"))
           .ToLocal(&emit_message)) {
    return MaybeLocal<Function>();
  }
  CHECK(emit_message->IsFunction());
  return emit_message.As<Function>();
}

class SerializerDelegate : public ValueSerializer::Delegate {
 public:
  SerializerDelegate(Environment* env, Local<Context> context, Message* m)
      : env_(env), context_(context), msg_(m) {}

  void ThrowDataCloneError(Local<String> message) override {
    ThrowDataCloneException(context_, message);
  }

  bool HasCustomHostObject(Isolate* isolate) override { return true; }

  // Native objects, and script objects with a transferable stand-in.
  Maybe<bool> IsHostObject(Isolate* isolate, Local<Object> object) override {
    if (object->InternalFieldCount() > 0) return Just(true);
    return object->HasPrivate(context_, env_->transfer_proxy_private_symbol());
  }

  Maybe<bool> WriteHostObject(Isolate* isolate, Local<Object> object) override {
    if (BaseObject::GetConstructorTemplate(env_)->HasInstance(object)) {
      return WriteHostObject(
          BaseObjectPtr<BaseObject>{Unwrap<BaseObject>(object)});
    }

    Local<Object> proxy;
    Maybe<bool> has_proxy = GetTransferProxy(env_, context_, object, &proxy);
    if (has_proxy.IsNothing()) return Nothing<bool>();
    if (has_proxy.FromJust()) {
      return WriteHostObject(
          BaseObjectPtr<BaseObject>{Unwrap<BaseObject>(proxy)});
    }

    // process.env travels as a plain copy of the variables.
    if (!env_->env_proxy_template().IsEmpty() &&
        env_->env_proxy_ctor_template()->HasInstance(object)) {
      HandleScope scope(isolate);
      Local<Object> vars = Object::New(isolate);
      if (env_->env_vars()
              ->AssignToObject(isolate, env_->context(), vars)
              .IsNothing()) {
        return Nothing<bool>();
      }
      serializer->WriteUint32(kEnvVarsObjectIndex);
      return serializer->WriteValue(env_->context(), vars);
    }

    ThrowDataCloneError(env_->unsupported_transfer_string());
    return Nothing<bool>();
  }

  Maybe<uint32_t> GetSharedArrayBufferId(
      Isolate* isolate, Local<SharedArrayBuffer> shared_array_buffer) override {
    uint32_t i;
    for (i = 0; i < seen_shared_array_buffers_.size(); ++i) {
      if (seen_shared_array_buffers_[i].Get(isolate) == shared_array_buffer) {
        return Just(i);
      }
    }

    seen_shared_array_buffers_.emplace_back(
        Global<SharedArrayBuffer>{isolate, shared_array_buffer});
    msg_->AddSharedArrayBuffer(shared_array_buffer->GetBackingStore());
    return Just(i);
  }

  Maybe<uint32_t> GetWasmModuleTransferId(
      Isolate* isolate, Local<WasmModuleObject> module) override {
    return Just(msg_->AddWASMModule(module->GetCompiledModule()));
  }

  Maybe<bool> Finish(Local<Context> context) {
    for (uint32_t i = 0; i < host_objects_.size(); i++) {
      BaseObjectPtr<BaseObject> host_object = host_objects_[i];
      std::unique_ptr<TransferData> data;
      if (i < first_cloned_object_index_)
        data = host_object->TransferForMessaging();
      if (!data) data = host_object->CloneForMessaging();
      if (!data) return Nothing<bool>();
      if (data->FinalizeTransferWrite(context, serializer).IsNothing())
        return Nothing<bool>();
      msg_->AddTransferable(std::move(data));
    }
    return Just(true);
  }

  inline void AddHostObject(BaseObjectPtr<BaseObject> host_object) {
    // The transfer list comes first, before any clone.
    CHECK_EQ(first_cloned_object_index_, SIZE_MAX);
    host_objects_.push_back(host_object);
  }

  // Adds the objects that must move along with the listed ones.
  inline Maybe<bool> AddNestedHostObjects() {
    for (size_t i = 0; i < host_objects_.size(); i++) {
      std::vector<BaseObjectPtr<BaseObject>> nested_transferables;
      if (!host_objects_[i]->NestedTransferables().To(&nested_transferables))
        return Nothing<bool>();
      for (auto& nested_transferable : nested_transferables) {
        if (std::find(host_objects_.begin(), host_objects_.end(),
                      nested_transferable) == host_objects_.end()) {
          AddHostObject(nested_transferable);
        }
      }
    }
    return Just(true);
  }

  ValueSerializer* serializer = nullptr;

 private:
  Maybe<bool> WriteHostObject(BaseObjectPtr<BaseObject> host_object) {
    BaseObject::TransferMode mode = host_object->GetTransferMode();
    if (mode == BaseObject::TransferMode::kUntransferable) {
      ThrowDataCloneError(env_->unsupported_transfer_string());
      return Nothing<bool>();
    }

    for (uint32_t i = 0; i < host_objects_.size(); i++) {
      if (host_objects_[i] == host_object) {
        serializer->WriteUint32(i);
        return Just(true);
      }
    }

    if (mode == BaseObject::TransferMode::kTransferable) {
      THROW_ERR_MISSING_TRANSFERABLE_IN_TRANSFER_LIST(env_);
      return Nothing<bool>();
    }

    CHECK_EQ(mode, BaseObject::TransferMode::kCloneable);
    uint32_t index = host_objects_.size();
    if (first_cloned_object_index_ == SIZE_MAX)
      first_cloned_object_index_ = index;
    serializer->WriteUint32(index);
    host_objects_.push_back(host_object);
    return Just(true);
  }

  Environment* env_;
  Local<Context> context_;
  Message* msg_;
  std::vector<Global<SharedArrayBuffer>> seen_shared_array_buffers_;
  std::vector<BaseObjectPtr<BaseObject>> host_objects_;
  size_t first_cloned_object_index_ = SIZE_MAX;

  friend class vorn::worker::Message;
};

}  // anonymous namespace

Maybe<bool> Message::Serialize(Environment* env, Local<Context> context,
                               Local<Value> input,
                               const TransferList& transfer_list_v,
                               Local<Object> source_port) {
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(context);

  // A message is serialized once.
  CHECK_NULL(main_message_buf_.data);

  SerializerDelegate delegate(env, context, this);
  ValueSerializer serializer(env->isolate(), &delegate);
  delegate.serializer = &serializer;

  std::vector<Local<ArrayBuffer>> array_buffers;
  for (uint32_t i = 0; i < transfer_list_v.length(); ++i) {
    Local<Value> entry = transfer_list_v[i];
    if (entry->IsObject()) {
      // The Buffer pool and similar shared memory stay with the sender.
      Maybe<bool> untransferable = entry.As<Object>()->HasPrivate(
          context, env->untransferable_object_private_symbol());
      if (untransferable.IsNothing()) return Nothing<bool>();
      if (untransferable.FromJust()) continue;
    }

    if (entry->IsArrayBuffer()) {
      Local<ArrayBuffer> ab = entry.As<ArrayBuffer>();
      // A buffer that cannot be detached is copied rather than moved.
      if (!ab->IsDetachable()) continue;
      if (std::find(array_buffers.begin(), array_buffers.end(), ab) !=
          array_buffers.end()) {
        ThrowDataCloneException(context,
                                "Transfer list contains duplicate ArrayBuffer");
        return Nothing<bool>();
      }
      array_buffers.push_back(ab);
      serializer.TransferArrayBuffer(array_buffers.size() - 1, ab);
      continue;
    }

    if (entry->IsObject() &&
        !BaseObject::GetConstructorTemplate(env)->HasInstance(entry)) {
      Local<Object> proxy;
      Maybe<bool> has_proxy =
          GetTransferProxy(env, context, entry.As<Object>(), &proxy);
      if (has_proxy.IsNothing()) return Nothing<bool>();
      if (has_proxy.FromJust()) {
        if (std::find(delegate.host_objects_.begin(),
                      delegate.host_objects_.end(),
                      BaseObjectPtr<BaseObject>{Unwrap<BaseObject>(proxy)}) !=
            delegate.host_objects_.end()) {
          Utf8Value name(env->isolate(),
                         entry.As<Object>()->GetConstructorName());
          ThrowDataCloneException(
              context,
              OneByteString(
                  env->isolate(),
                  ("Transfer list contains duplicate " + name.ToString())
                      .c_str()));
          return Nothing<bool>();
        }
        entry = proxy;
      }
    }

    if (!entry->IsObject() ||
        !BaseObject::GetConstructorTemplate(env)->HasInstance(entry)) {
      THROW_ERR_INVALID_TRANSFER_OBJECT(env);
      return Nothing<bool>();
    }

    if (!source_port.IsEmpty() && entry == source_port) {
      ThrowDataCloneException(context, "Transfer list contains source port");
      return Nothing<bool>();
    }

    BaseObjectPtr<BaseObject> host_object;
    if (env->message_port_constructor_template()->HasInstance(entry)) {
      MessagePort* port = Unwrap<MessagePort>(entry.As<Object>());
      if (port == nullptr || port->IsDetached()) {
        ThrowDataCloneException(
            context, "MessagePort in transfer list is already detached");
        return Nothing<bool>();
      }
      host_object = BaseObjectPtr<BaseObject>{port};
    } else {
      host_object =
          BaseObjectPtr<BaseObject>{Unwrap<BaseObject>(entry.As<Object>())};
    }

    if (host_object &&
        std::find(delegate.host_objects_.begin(), delegate.host_objects_.end(),
                  host_object) != delegate.host_objects_.end()) {
      Utf8Value name(env->isolate(), entry.As<Object>()->GetConstructorName());
      ThrowDataCloneException(
          context,
          OneByteString(
              env->isolate(),
              ("Transfer list contains duplicate " + name.ToString()).c_str()));
      return Nothing<bool>();
    }
    if (!host_object || host_object->GetTransferMode() ==
                            BaseObject::TransferMode::kUntransferable) {
      THROW_ERR_INVALID_TRANSFER_OBJECT(env);
      return Nothing<bool>();
    }
    delegate.AddHostObject(host_object);
  }
  if (delegate.AddNestedHostObjects().IsNothing()) return Nothing<bool>();

  serializer.WriteHeader();
  if (serializer.WriteValue(context, input).IsNothing()) {
    return Nothing<bool>();
  }

  // The native objects go first: when one of them cannot describe itself
  // the sender still has its buffers.
  if (delegate.Finish(context).IsNothing()) return Nothing<bool>();

  for (Local<ArrayBuffer> ab : array_buffers) {
    // Moved, not copied: the sender's view of the memory ends here.
    std::shared_ptr<BackingStore> backing_store = ab->GetBackingStore();
    ab->Detach();
    array_buffers_.emplace_back(std::move(backing_store));
  }

  std::pair<uint8_t*, size_t> data = serializer.Release();
  CHECK_NOT_NULL(data.first);
  main_message_buf_ =
      MallocedBuffer<char>(reinterpret_cast<char*>(data.first), data.second);
  return Just(true);
}

void Message::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("array_buffers_", array_buffers_);
  tracker->TrackField("shared_array_buffers", shared_array_buffers_);
  tracker->TrackField("transferables", transferables_);
}

// ---- MessagePortData -------------------------------------------------------

MessagePortData::MessagePortData(MessagePort* owner) : owner_(owner) {}

MessagePortData::~MessagePortData() {
  CHECK_NULL(owner_);
  Disentangle();
}

void MessagePortData::MemoryInfo(MemoryTracker* tracker) const {
  Mutex::ScopedLock lock(mutex_);
  tracker->TrackField("incoming_messages", incoming_messages_);
}

void MessagePortData::AddToIncomingQueue(std::shared_ptr<Message> message) {
  // The lock is held while the owner is woken, so that a port being
  // detached or closed never misses a message.
  Mutex::ScopedLock lock(mutex_);
  incoming_messages_.emplace_back(std::move(message));

  if (owner_ != nullptr) {
    PortDebug(owner_, "Adding message to incoming queue");
    owner_->TriggerAsync();
  }
}

void MessagePortData::Entangle(MessagePortData* a, MessagePortData* b) {
  auto group = std::make_shared<SiblingGroup>();
  group->Entangle({a, b});
}

void MessagePortData::Disentangle() {
  if (group_) {
    group_->Disentangle(this);
  }
}

Maybe<bool> MessagePortData::Dispatch(std::shared_ptr<Message> message,
                                      std::string* error) {
  if (!group_) {
    if (error != nullptr) *error = "MessagePortData is not entangled.";
    return Nothing<bool>();
  }
  return group_->Dispatch(this, std::move(message), error);
}

BaseObjectPtr<BaseObject> MessagePortData::Deserialize(
    Environment* env, Local<Context> context,
    std::unique_ptr<TransferData> self) {
  return BaseObjectPtr<MessagePort>{
      MessagePort::New(env, context,
                       std::unique_ptr<MessagePortData>(
                           static_cast<MessagePortData*>(self.release())))};
}

// ---- MessagePort -----------------------------------------------------------

template <typename... Args>
inline void PortDebug(MessagePort* port, const char* format, Args&&... args) {
  Environment* env = port->env();
  if (!GetEnabledDebugList(env)->enabled(DebugCategory::MESSAGEPORT)) return;
  std::string line =
      "MessagePort (" +
      std::to_string(static_cast<int64_t>(port->get_async_id())) + ") " +
      SPrintF(format, std::forward<Args>(args)...) + "\n";
  FWrite(stderr, line);
}

MessagePort::~MessagePort() {
  if (data_) Detach();
}

MessagePort::MessagePort(Environment* env, Local<Context> context,
                         Local<Object> wrap)
    : HandleWrap(env, wrap, reinterpret_cast<uv_handle_t*>(&async_),
                 AsyncWrap::PROVIDER_MESSAGEPORT),
      data_(new MessagePortData(this)) {
  auto onmessage = [](uv_async_t* handle) {
    MessagePort* channel = ContainerOf(&MessagePort::async_, handle);
    channel->OnMessage(MessageProcessingMode::kNormalProcessing);
  };

  CHECK_EQ(uv_async_init(env->event_loop(), &async_, onmessage), 0);

  Local<Value> fn;
  if (!wrap->Get(context, env->oninit_symbol()).ToLocal(&fn)) {
    Close();
    return;
  }

  if (fn->IsFunction()) {
    Local<Function> init = fn.As<Function>();
    if (init->Call(context, wrap, 0, nullptr).IsEmpty()) {
      Close();
      return;
    }
  }

  Local<Function> emit_message_fn;
  if (!GetEmitMessageFunction(context).ToLocal(&emit_message_fn)) {
    Close();
    return;
  }
  emit_message_.Reset(env->isolate(), emit_message_fn);

  PortDebug(this, "Created message port");
}

bool MessagePort::IsDetached() const {
  return data_ == nullptr || IsHandleClosing();
}

void MessagePort::TriggerAsync() {
  if (IsHandleClosing()) return;
  CHECK_EQ(uv_async_send(&async_), 0);
}

void MessagePort::Close(Local<Value> close_callback) {
  PortDebug(this, "Closing message port, data set = %d",
            static_cast<int>(!!data_));

  if (data_) {
    // Wakes from other threads must not reach a handle being closed.
    Mutex::ScopedLock lock(data_->mutex_);
    HandleWrap::Close(close_callback);
  } else {
    HandleWrap::Close(close_callback);
  }
}

void MessagePort::New(const FunctionCallbackInfo<Value>& args) {
  // Ports are made only by native code.
  Environment* env = Environment::GetCurrent(args);
  THROW_ERR_CONSTRUCT_CALL_INVALID(env);
}

MessagePort* MessagePort::New(Environment* env, Local<Context> context,
                              std::unique_ptr<MessagePortData> data,
                              std::shared_ptr<SiblingGroup> sibling_group) {
  Context::Scope context_scope(context);
  Local<FunctionTemplate> ctor_templ = GetMessagePortConstructorTemplate(env);

  Local<Object> instance;
  if (!ctor_templ->InstanceTemplate()->NewInstance(context).ToLocal(&instance))
    return nullptr;
  MessagePort* port = new MessagePort(env, context, instance);
  CHECK_NOT_NULL(port);
  if (port->IsHandleClosing()) {
    // Construction failed with an exception.
    return nullptr;
  }

  if (data) {
    CHECK(!sibling_group);
    port->Detach();
    port->data_ = std::move(data);

    // Messages that arrived while the data had no owner are delivered now.
    Mutex::ScopedLock lock(port->data_->mutex_);
    port->data_->owner_ = port;
    port->TriggerAsync();
  } else if (sibling_group) {
    sibling_group->Entangle(port->data_.get());
  }
  return port;
}

MaybeLocal<Value> MessagePort::ReceiveMessage(Local<Context> context,
                                              MessageProcessingMode mode,
                                              Local<Value>* port_list) {
  std::shared_ptr<Message> received;
  {
    Mutex::ScopedLock lock(data_->mutex_);

    PortDebug(this, "MessagePort has message");

    bool wants_message = receiving_messages_ ||
                         mode == MessageProcessingMode::kForceReadMessages;
    // A close message is taken even while stopped, when it is at the front.
    if (data_->incoming_messages_.empty() ||
        (!wants_message &&
         !data_->incoming_messages_.front()->IsCloseMessage())) {
      return env()->no_message_symbol();
    }

    received = data_->incoming_messages_.front();
    data_->incoming_messages_.pop_front();
  }

  if (received->IsCloseMessage()) {
    Close();
    return env()->no_message_symbol();
  }

  if (!env()->can_call_into_js()) return MaybeLocal<Value>();

  return received->Deserialize(env(), context, port_list);
}

void MessagePort::OnMessage(MessageProcessingMode mode) {
  PortDebug(this, "Running MessagePort::OnMessage()");
  HandleScope handle_scope(env()->isolate());
  Local<Context> context =
      object(env()->isolate())->GetCreationContext().ToLocalChecked();

  size_t processing_limit;
  if (mode == MessageProcessingMode::kNormalProcessing) {
    Mutex::ScopedLock lock(data_->mutex_);
    processing_limit =
        std::max(data_->incoming_messages_.size(), static_cast<size_t>(1000));
  } else {
    processing_limit = std::numeric_limits<size_t>::max();
  }

  while (data_) {
    if (processing_limit-- == 0) {
      // Let the loop breathe; the rest follows on the next turn.
      TriggerAsync();
      return;
    }

    HandleScope handle_scope(env()->isolate());
    Context::Scope context_scope(context);
    Local<Function> emit_message = emit_message_.Get(env()->isolate());

    Local<Value> payload;
    Local<Value> port_list = Undefined(env()->isolate());
    Local<Value> message_error;
    Local<Value> argv[3];

    {
      // Deserialization may fail: that is a "messageerror", not a crash.
      v8::TryCatch try_catch(env()->isolate());
      if (!ReceiveMessage(context, mode, &port_list).ToLocal(&payload)) {
        if (try_catch.HasCaught() && !try_catch.HasTerminated())
          message_error = try_catch.Exception();
        goto reschedule;
      }
    }
    if (payload == env()->no_message_symbol()) break;

    if (!env()->can_call_into_js()) {
      PortDebug(this, "MessagePort drains queue because !can_call_into_js()");
      // Nothing can run: the rest of the queue is dropped.
      continue;
    }

    argv[0] = payload;
    argv[1] = port_list;
    argv[2] = env()->message_string();

    if (MakeCallback(emit_message, arraysize(argv), argv).IsEmpty()) {
    reschedule:
      if (!message_error.IsEmpty()) {
        argv[0] = message_error;
        argv[1] = Undefined(env()->isolate());
        argv[2] = env()->messageerror_string();
        static_cast<void>(MakeCallback(emit_message, arraysize(argv), argv));
      }

      // The remaining messages wait for the next turn.
      if (data_) TriggerAsync();
      return;
    }
  }
}

void MessagePort::OnClose() {
  PortDebug(this, "MessagePort::OnClose()");
  if (data_) {
    // Detach() releases the data's lock before the group is left.
    std::unique_ptr<MessagePortData> data = Detach();
    data->Disentangle();
  }
}

std::unique_ptr<MessagePortData> MessagePort::Detach() {
  CHECK(data_);
  Mutex::ScopedLock lock(data_->mutex_);
  data_->owner_ = nullptr;
  return std::move(data_);
}

BaseObject::TransferMode MessagePort::GetTransferMode() const {
  if (IsDetached()) return TransferMode::kUntransferable;
  return TransferMode::kTransferable;
}

std::unique_ptr<TransferData> MessagePort::TransferForMessaging() {
  Close();
  return Detach();
}

// Serialize, and make sure a failure always reaches the poster as an
// exception: a transferable that describes nothing fails without one, and
// the post must not then look like a message sent.
static Maybe<bool> SerializeOrThrow(Environment* env, Local<Context> context,
                                    Message* msg, Local<Value> value,
                                    const TransferList& transfer,
                                    Local<Object> source_port) {
  Isolate* isolate = env->isolate();
  bool threw = false;
  Maybe<bool> res = Nothing<bool>();
  {
    v8::TryCatch try_catch(isolate);
    res = msg->Serialize(env, context, value, transfer, source_port);
    if (res.IsNothing() && try_catch.HasCaught()) {
      threw = true;
      if (!try_catch.HasTerminated()) try_catch.ReThrow();
    }
  }
  if (res.IsNothing() && !threw && !isolate->IsExecutionTerminating()) {
    ThrowDataCloneException(context, env->unsupported_transfer_string());
  }
  return res;
}

Maybe<bool> MessagePort::PostMessage(Environment* env, Local<Context> context,
                                     Local<Value> message_v,
                                     const TransferList& transfer_v) {
  Isolate* isolate = env->isolate();
  Local<Object> obj = object(isolate);

  std::shared_ptr<Message> msg = std::make_shared<Message>();

  // Serialize first, so that errors in the value are thrown even when the
  // port is detached and the message dropped.
  Maybe<bool> res =
      SerializeOrThrow(env, context, msg.get(), message_v, transfer_v, obj);
  if (data_ == nullptr) return res;

  if (res.IsNothing()) return res;

  std::string error;
  Maybe<bool> result = data_->Dispatch(msg, &error);
  if (result.IsNothing()) return result;

  if (!error.empty()) ProcessEmitWarningGeneric(env, error.c_str());

  return result;
}

// A value read as an iterable: true with its entries in `transfer_list`,
// false when it is not iterable, nothing when reading it threw.
static Maybe<bool> ReadIterable(Environment* env, Local<Context> context,
                                TransferList& transfer_list,
                                Local<Value> object) {
  if (!object->IsObject()) return Just(false);

  if (object->IsArray()) {
    Local<Array> arr = object.As<Array>();
    size_t length = arr->Length();
    transfer_list.AllocateSufficientStorage(length);
    for (size_t i = 0; i < length; i++) {
      if (!arr->Get(context, i).ToLocal(&transfer_list[i]))
        return Nothing<bool>();
    }
    return Just(true);
  }

  Isolate* isolate = env->isolate();
  Local<Value> iterator_method;
  if (!object.As<Object>()
           ->Get(context, Symbol::GetIterator(isolate))
           .ToLocal(&iterator_method))
    return Nothing<bool>();
  if (!iterator_method->IsFunction()) return Just(false);

  Local<Value> iterator;
  if (!iterator_method.As<Function>()
           ->Call(context, object, 0, nullptr)
           .ToLocal(&iterator))
    return Nothing<bool>();
  if (!iterator->IsObject()) return Just(false);

  Local<Value> next;
  if (!iterator.As<Object>()
           ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "next"))
           .ToLocal(&next))
    return Nothing<bool>();
  if (!next->IsFunction()) return Just(false);

  std::vector<Local<Value>> entries;
  while (env->can_call_into_js()) {
    Local<Value> result;
    if (!next.As<Function>()
             ->Call(context, iterator, 0, nullptr)
             .ToLocal(&result))
      return Nothing<bool>();
    if (!result->IsObject()) return Just(false);

    Local<Value> done;
    if (!result.As<Object>()
             ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "done"))
             .ToLocal(&done))
      return Nothing<bool>();
    if (done->BooleanValue(isolate)) break;

    Local<Value> val;
    if (!result.As<Object>()
             ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "value"))
             .ToLocal(&val))
      return Nothing<bool>();
    entries.push_back(val);
  }

  transfer_list.AllocateSufficientStorage(entries.size());
  std::copy(entries.begin(), entries.end(), transfer_list.out());
  return Just(true);
}

void MessagePort::PostMessage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Local<Object> obj = args.This();
  Local<Context> context = obj->GetCreationContext().ToLocalChecked();

  if (args.Length() == 0) {
    return THROW_ERR_MISSING_ARGS(env,
                                  "Not enough arguments to "
                                  "MessagePort.postMessage");
  }

  if (!args[1]->IsNullOrUndefined() && !args[1]->IsObject()) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env, "Optional transferList argument must be an iterable");
  }

  TransferList transfer_list;
  if (args[1]->IsObject()) {
    bool was_iterable;
    if (!ReadIterable(env, context, transfer_list, args[1]).To(&was_iterable))
      return;
    if (!was_iterable) {
      Local<Value> transfer_option;
      if (!args[1]
               .As<Object>()
               ->Get(context, FIXED_ONE_BYTE_STRING(env->isolate(), "transfer"))
               .ToLocal(&transfer_option))
        return;
      if (!transfer_option->IsUndefined()) {
        if (!ReadIterable(env, context, transfer_list, transfer_option)
                 .To(&was_iterable))
          return;
        if (!was_iterable) {
          return THROW_ERR_INVALID_ARG_TYPE(
              env, "Optional options.transfer argument must be an iterable");
        }
      }
    }
  }

  MessagePort* port = Unwrap<MessagePort>(args.This());
  // A closed port still serializes, so that errors in the value are thrown.
  if (port == nullptr || port->IsHandleClosing()) {
    Message msg;
    static_cast<void>(
        SerializeOrThrow(env, context, &msg, args[0], transfer_list, obj));
    return;
  }

  Maybe<bool> res = port->PostMessage(env, context, args[0], transfer_list);
  if (res.IsJust()) args.GetReturnValue().Set(res.FromJust());
}

void MessagePort::Start() {
  PortDebug(this, "Start receiving messages");
  receiving_messages_ = true;
  Mutex::ScopedLock lock(data_->mutex_);
  if (!data_->incoming_messages_.empty()) TriggerAsync();
}

// A port whose native side is gone (closed) is passed over; an object of
// another kind is an error.
static bool UnwrapPortArg(Local<Value> value, MessagePort** port) {
  if (BaseObject::FromJSObject(value) == nullptr) return false;
  ASSIGN_OR_THROW_UNWRAP_ARG(port, value, "a MessagePort", false);
  return true;
}

void MessagePort::Stop() {
  PortDebug(this, "Stop receiving messages");
  receiving_messages_ = false;
}

void MessagePort::Start(const FunctionCallbackInfo<Value>& args) {
  MessagePort* port;
  ASSIGN_OR_RETURN_UNWRAP(&port, args.This());
  if (!port->data_) return;
  port->Start();
}

void MessagePort::Stop(const FunctionCallbackInfo<Value>& args) {
  MessagePort* port;
  if (!UnwrapPortArg(args[0], &port)) return;
  if (!port->data_) return;
  port->Stop();
}

void MessagePort::CheckType(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  args.GetReturnValue().Set(
      GetMessagePortConstructorTemplate(env)->HasInstance(args[0]));
}

void MessagePort::Drain(const FunctionCallbackInfo<Value>& args) {
  MessagePort* port;
  if (!UnwrapPortArg(args[0], &port)) return;
  if (!port->data_) return;
  port->OnMessage(MessageProcessingMode::kForceReadMessages);
}

void MessagePort::ReceiveMessage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args[0]->IsObject() ||
      !env->message_port_constructor_template()->HasInstance(args[0])) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env, "The \"port\" argument must be a MessagePort instance");
  }
  MessagePort* port = Unwrap<MessagePort>(args[0].As<Object>());
  if (port == nullptr || !port->data_) {
    // Returning undefined would mean a message of undefined.
    args.GetReturnValue().Set(env->no_message_symbol());
    return;
  }

  MaybeLocal<Value> payload = port->ReceiveMessage(
      port->object()->GetCreationContext().ToLocalChecked(),
      MessageProcessingMode::kForceReadMessages, nullptr);
  if (!payload.IsEmpty()) args.GetReturnValue().Set(payload.ToLocalChecked());
}

void MessagePort::MoveToContext(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args[0]->IsObject() ||
      !env->message_port_constructor_template()->HasInstance(args[0])) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env, "The \"port\" argument must be a MessagePort instance");
  }
  MessagePort* port = Unwrap<MessagePort>(args[0].As<Object>());
  if (port == nullptr || port->IsHandleClosing()) {
    THROW_ERR_CLOSED_MESSAGE_PORT(env);
    return;
  }

  Local<Value> context_arg = args[1];
  contextify::ContextifyContext* context_wrapper;
  if (!context_arg->IsObject() ||
      (context_wrapper =
           contextify::ContextifyContext::ContextFromContextifiedSandbox(
               env, context_arg.As<Object>())) == nullptr) {
    return THROW_ERR_INVALID_ARG_TYPE(env, "Invalid context argument");
  }

  std::unique_ptr<MessagePortData> data;
  if (!port->IsDetached()) data = port->Detach();

  Context::Scope context_scope(context_wrapper->context());
  MessagePort* target =
      MessagePort::New(env, context_wrapper->context(), std::move(data));
  if (target != nullptr) args.GetReturnValue().Set(target->object());
}

void MessagePort::Entangle(MessagePort* a, MessagePort* b) {
  MessagePortData::Entangle(a->data_.get(), b->data_.get());
}

void MessagePort::Entangle(MessagePort* a, MessagePortData* b) {
  MessagePortData::Entangle(a->data_.get(), b);
}

void MessagePort::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("data", data_);
  tracker->TrackField("emit_message_fn", emit_message_);
}

Local<FunctionTemplate> GetMessagePortConstructorTemplate(Environment* env) {
  // Made on first use: a worker's port exists before its bindings load.
  Local<FunctionTemplate> templ = env->message_port_constructor_template();
  if (!templ.IsEmpty()) return templ;

  {
    Isolate* isolate = env->isolate();
    Local<FunctionTemplate> m = NewFunctionTemplate(isolate, MessagePort::New);
    m->SetClassName(env->message_port_constructor_string());
    m->InstanceTemplate()->SetInternalFieldCount(
        MessagePort::kInternalFieldCount);
    m->Inherit(HandleWrap::GetConstructorTemplate(env));

    SetProtoMethod(isolate, m, "postMessage", MessagePort::PostMessage);
    SetProtoMethod(isolate, m, "start", MessagePort::Start);

    env->set_message_port_constructor_template(m);
  }

  return GetMessagePortConstructorTemplate(env);
}

// ---- JSTransferable --------------------------------------------------------

JSTransferable::JSTransferable(Environment* env, Local<Object> obj)
    : BaseObject(env, obj) {
  MakeWeak();
}

void JSTransferable::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  new JSTransferable(Environment::GetCurrent(args), args.This());
}

BaseObject::TransferMode JSTransferable::GetTransferMode() const {
  // Cloneable when the object has a clone method, else it must move.
  HandleScope handle_scope(env()->isolate());
  errors::TryCatchScope ignore_exceptions(env());

  bool has_clone;
  if (!object()
           ->Has(env()->context(), env()->messaging_clone_symbol())
           .To(&has_clone)) {
    return TransferMode::kUntransferable;
  }

  return has_clone ? TransferMode::kCloneable : TransferMode::kTransferable;
}

std::unique_ptr<TransferData> JSTransferable::TransferForMessaging() {
  return TransferOrClone(TransferMode::kTransferable);
}

std::unique_ptr<TransferData> JSTransferable::CloneForMessaging() const {
  return TransferOrClone(TransferMode::kCloneable);
}

std::unique_ptr<TransferData> JSTransferable::TransferOrClone(
    TransferMode mode) const {
  // The script's clone or transfer method describes the object: "data"
  // travels after the main value, "deserializeInfo" names its class.
  Local<Value> method;
  Local<Context> context = env()->isolate()->GetCurrentContext();
  if (!object()
           ->Get(context, mode == TransferMode::kCloneable
                              ? env()->messaging_clone_symbol()
                              : env()->messaging_transfer_symbol())
           .ToLocal(&method)) {
    return {};
  }
  if (method->IsFunction()) {
    Local<Value> result;
    if (!method.As<Function>()
             ->Call(context, object(), 0, nullptr)
             .ToLocal(&result)) {
      return {};
    }
    if (result->IsObject()) {
      Local<Object> obj = result.As<Object>();
      Local<Value> data;
      Local<Value> deserialize_info;
      if (!obj->Get(context, FIXED_ONE_BYTE_STRING(env()->isolate(), "data"))
               .ToLocal(&data) ||
          !obj->Get(context, env()->deserialize_info_string())
               .ToLocal(&deserialize_info)) {
        return {};
      }
      Utf8Value deserialize_info_str(env()->isolate(), deserialize_info);
      if (*deserialize_info_str == nullptr) return {};
      return std::make_unique<Data>(*deserialize_info_str,
                                    Global<Value>(env()->isolate(), data));
    }
  }

  if (mode == TransferMode::kTransferable)
    return TransferOrClone(TransferMode::kCloneable);
  else
    return {};
}

Maybe<std::vector<BaseObjectPtr<BaseObject>>>
JSTransferable::NestedTransferables() const {
  // The native objects the script's transfer-list method names.
  HandleScope handle_scope(env()->isolate());
  Local<Context> context = env()->isolate()->GetCurrentContext();
  Local<Symbol> method_name = env()->messaging_transfer_list_symbol();

  Local<Value> method;
  if (!object()->Get(context, method_name).ToLocal(&method)) {
    return Nothing<std::vector<BaseObjectPtr<BaseObject>>>();
  }
  if (!method->IsFunction())
    return Just(std::vector<BaseObjectPtr<BaseObject>>{});

  Local<Value> list_v;
  if (!method.As<Function>()
           ->Call(context, object(), 0, nullptr)
           .ToLocal(&list_v)) {
    return Nothing<std::vector<BaseObjectPtr<BaseObject>>>();
  }
  if (!list_v->IsArray()) return Just(std::vector<BaseObjectPtr<BaseObject>>{});
  Local<Array> list = list_v.As<Array>();

  std::vector<BaseObjectPtr<BaseObject>> ret;
  for (size_t i = 0; i < list->Length(); i++) {
    Local<Value> value;
    if (!list->Get(context, i).ToLocal(&value))
      return Nothing<std::vector<BaseObjectPtr<BaseObject>>>();
    if (value->IsObject() &&
        BaseObject::GetConstructorTemplate(env())->HasInstance(value))
      ret.emplace_back(Unwrap<BaseObject>(value));
  }
  return Just(ret);
}

Maybe<bool> JSTransferable::FinalizeTransferRead(
    Local<Context> context, ValueDeserializer* deserializer) {
  // The data that followed the main value goes to the deserialize method.
  HandleScope handle_scope(env()->isolate());
  Local<Value> data;
  if (!deserializer->ReadValue(context).ToLocal(&data)) return Nothing<bool>();

  Local<Symbol> method_name = env()->messaging_deserialize_symbol();
  Local<Value> method;
  if (!object()->Get(context, method_name).ToLocal(&method)) {
    return Nothing<bool>();
  }
  if (!method->IsFunction()) return Just(true);

  if (method.As<Function>()->Call(context, object(), 1, &data).IsEmpty()) {
    return Nothing<bool>();
  }
  return Just(true);
}

JSTransferable::Data::Data(std::string&& deserialize_info, Global<Value>&& data)
    : deserialize_info_(std::move(deserialize_info)), data_(std::move(data)) {}

BaseObjectPtr<BaseObject> JSTransferable::Data::Deserialize(
    Environment* env, Local<Context> context,
    std::unique_ptr<TransferData> self) {
  // Only an empty object of the right class is made here: its data comes
  // after the main value in the stream and is handed over later
  // (FinalizeTransferRead).

  if (context != env->context()) {
    THROW_ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE(env);
    return {};
  }
  HandleScope handle_scope(env->isolate());
  Local<Value> info;
  if (!ToV8Value(context, deserialize_info_).ToLocal(&info)) return {};

  Local<Value> ret;
  CHECK(
      !env->principal_realm()->messaging_deserialize_create_object().IsEmpty());
  if (!env->principal_realm()
           ->messaging_deserialize_create_object()
           ->Call(context, Null(env->isolate()), 1, &info)
           .ToLocal(&ret) ||
      !ret->IsObject()) {
    return {};
  }
  if (!BaseObject::GetConstructorTemplate(env)->HasInstance(ret)) {
    // A script object with a stand-in: the stand-in is the host object.
    Local<Object> proxy;
    if (!GetTransferProxy(env, context, ret.As<Object>(), &proxy)
             .FromMaybe(false)) {
      return {};
    }
    ret = proxy;
  }

  return BaseObjectPtr<BaseObject>{Unwrap<BaseObject>(ret)};
}

Maybe<bool> JSTransferable::Data::FinalizeTransferWrite(
    Local<Context> context, ValueSerializer* serializer) {
  HandleScope handle_scope(context->GetIsolate());
  auto ret = serializer->WriteValue(context, data_.Get(context->GetIsolate()));
  data_.Reset();
  return ret;
}

// ---- SiblingGroup ----------------------------------------------------------

Mutex SiblingGroup::groups_mutex_;
std::unordered_map<std::string, std::weak_ptr<SiblingGroup>>
    SiblingGroup::groups_;

std::shared_ptr<SiblingGroup> SiblingGroup::Get(const std::string& name) {
  Mutex::ScopedLock lock(SiblingGroup::groups_mutex_);
  std::shared_ptr<SiblingGroup> group;
  auto it = groups_.find(name);
  if (it == groups_.end() || it->second.expired()) {
    group = std::make_shared<SiblingGroup>(name);
    groups_[name] = group;
  } else {
    group = it->second.lock();
  }
  return group;
}

void SiblingGroup::CheckSiblingGroup(const std::string& name) {
  Mutex::ScopedLock lock(SiblingGroup::groups_mutex_);
  auto it = groups_.find(name);
  if (it != groups_.end() && it->second.expired()) groups_.erase(name);
}

SiblingGroup::SiblingGroup(const std::string& name) : name_(name) {}

SiblingGroup::~SiblingGroup() {
  // A named group leaves the registry with its last member.
  if (!name_.empty()) CheckSiblingGroup(name_);
}

Maybe<bool> SiblingGroup::Dispatch(MessagePortData* source,
                                   std::shared_ptr<Message> message,
                                   std::string* error) {
  RwLock::ScopedReadLock lock(members_lock_);

  if (members_.find(source) == members_.end()) {
    if (error != nullptr)
      *error = "Source MessagePort is not entangled with this group.";
    return Nothing<bool>();
  }

  if (size() <= 1) return Just(false);

  // Moved parts can reach one destination only.
  if (size() > 2 && message->has_transferables()) {
    if (error != nullptr)
      *error = "Transferables cannot be used with multiple destinations.";
    return Nothing<bool>();
  }

  for (MessagePortData* port : members_) {
    if (port == source) continue;
    for (const auto& transferable : message->transferables()) {
      if (port == transferable.get()) {
        if (error != nullptr) {
          *error =
              "The target port was posted to itself, and the "
              "communication channel was lost";
        }
        return Just(true);
      }
    }
    port->AddToIncomingQueue(message);
  }

  return Just(true);
}

void SiblingGroup::Entangle(MessagePortData* port) { Entangle({port}); }

void SiblingGroup::Entangle(std::initializer_list<MessagePortData*> ports) {
  RwLock::ScopedWriteLock lock(members_lock_);
  for (MessagePortData* data : ports) {
    members_.emplace(data);
    CHECK(!data->group_);
    data->group_ = shared_from_this();
  }
}

void SiblingGroup::Disentangle(MessagePortData* data) {
  // Keeps the group alive while its lock is held.
  auto self = shared_from_this();
  RwLock::ScopedWriteLock lock(members_lock_);
  members_.erase(data);
  data->group_.reset();

  // The remaining end of a channel closes itself when it reads this.
  if (name_.empty() && members_.size() == 1) {
    (*members_.begin())->AddToIncomingQueue(std::make_shared<Message>());
  }
}

// ---- Binding ---------------------------------------------------------------

namespace {

void SetDeserializerCreateObjectFunction(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  env->principal_realm()->set_messaging_deserialize_create_object(
      args[0].As<Function>());
}

void MessageChannel(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(env);
    return;
  }

  Local<Context> context = args.This()->GetCreationContext().ToLocalChecked();
  Context::Scope context_scope(context);

  MessagePort* port1 = MessagePort::New(env, context);
  if (port1 == nullptr) return;
  MessagePort* port2 = MessagePort::New(env, context);
  if (port2 == nullptr) {
    port1->Close();
    return;
  }

  MessagePort::Entangle(port1, port2);

  args.This()->Set(context, env->port1_string(), port1->object()).Check();
  args.This()->Set(context, env->port2_string(), port2->object()).Check();
}

void BroadcastChannel(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Environment* env = Environment::GetCurrent(args);
  Context::Scope context_scope(env->context());
  Utf8Value name(env->isolate(), args[0]);
  MessagePort* port =
      MessagePort::New(env, env->context(), {}, SiblingGroup::Get(*name));
  if (port != nullptr) {
    args.GetReturnValue().Set(port->object());
  }
}

void InitMessaging(Local<Object> target, Local<Value> unused,
                   Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  {
    SetConstructorFunction(context, target, "MessageChannel",
                           NewFunctionTemplate(isolate, MessageChannel));
  }

  {
    Local<FunctionTemplate> t =
        NewFunctionTemplate(isolate, JSTransferable::New);
    t->Inherit(BaseObject::GetConstructorTemplate(env));
    t->InstanceTemplate()->SetInternalFieldCount(
        JSTransferable::kInternalFieldCount);
    SetConstructorFunction(context, target, "JSTransferable", t);
  }

  SetConstructorFunction(
      context, target, env->message_port_constructor_string(),
      GetMessagePortConstructorTemplate(env), SetConstructorFunctionFlag::NONE);

  // Functions of the binding, not methods: web ports have no such methods.
  SetMethod(context, target, "stopMessagePort", MessagePort::Stop);
  SetMethod(context, target, "checkMessagePort", MessagePort::CheckType);
  SetMethod(context, target, "drainMessagePort", MessagePort::Drain);
  SetMethod(context, target, "receiveMessageOnPort",
            MessagePort::ReceiveMessage);
  SetMethod(context, target, "moveMessagePortToContext",
            MessagePort::MoveToContext);
  SetMethod(context, target, "setDeserializerCreateObjectFunction",
            SetDeserializerCreateObjectFunction);
  SetMethod(context, target, "broadcastChannel", BroadcastChannel);

  {
    Local<Function> domexception = GetDOMException(context).ToLocalChecked();
    target
        ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "DOMException"),
              domexception)
        .Check();
  }
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(MessageChannel);
  registry->Register(BroadcastChannel);
  registry->Register(JSTransferable::New);
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      MessagePort::New));
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      MessagePort::PostMessage));
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      MessagePort::Start));
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      MessagePort::Stop));
  registry->Register(MessagePort::CheckType);
  registry->Register(MessagePort::Drain);
  registry->Register(static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(
      MessagePort::ReceiveMessage));
  registry->Register(MessagePort::MoveToContext);
  registry->Register(SetDeserializerCreateObjectFunction);
}

}  // anonymous namespace

}  // namespace worker
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(messaging, vorn::worker::InitMessaging)
VORN_BINDING_EXTERNAL_REFERENCE(messaging,
                                vorn::worker::RegisterExternalReferences)
