// Messages between contexts and threads: the wire form of one posted value
// with its out-of-band parts, message ports and their thread-independent
// data, sibling groups (channels and broadcast channels) and script
// transferables.
#ifndef SRC_VORN_MESSAGING_H_
#define SRC_VORN_MESSAGING_H_

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base_object.h"
#include "env.h"
#include "handle_wrap.h"
#include "memory_tracker.h"
#include "util.h"
#include "uv.h"
#include "v8.h"
#include "vorn_mutex.h"

namespace vorn {
namespace worker {

class MessagePortData;
class MessagePort;
class SiblingGroup;

// The native half of one host object in transit.
class TransferData : public MemoryRetainer {
 public:
  // Rebuilds the native object (and its script object) on the receiving
  // side; null on failure, possibly with an exception pending.
  virtual BaseObjectPtr<BaseObject> Deserialize(
      Environment* env, v8::Local<v8::Context> context,
      std::unique_ptr<TransferData> self) = 0;
  // May append values of its own after the main value.
  virtual v8::Maybe<bool> FinalizeTransferWrite(
      v8::Local<v8::Context> context, v8::ValueSerializer* serializer);
};

using TransferList = MaybeStackBuffer<v8::Local<v8::Value>, 8>;

// One posted value: the serializer's bytes plus what cannot travel as bytes.
class Message : public MemoryRetainer {
 public:
  // An empty buffer makes the close message.
  explicit Message(MallocedBuffer<char>&& payload = MallocedBuffer<char>());
  ~Message() override = default;

  Message(Message&& other) = default;
  Message& operator=(Message&& other) = default;
  Message& operator=(const Message&) = delete;
  Message(const Message&) = delete;

  bool IsCloseMessage() const;

  v8::MaybeLocal<v8::Value> Deserialize(
      Environment* env, v8::Local<v8::Context> context,
      v8::Local<v8::Value>* port_list = nullptr);

  // Fills the message; nothing means failure, normally with an exception
  // pending.
  v8::Maybe<bool> Serialize(
      Environment* env, v8::Local<v8::Context> context,
      v8::Local<v8::Value> input, const TransferList& transfer_list,
      v8::Local<v8::Object> source_port = v8::Local<v8::Object>());

  void AddSharedArrayBuffer(std::shared_ptr<v8::BackingStore> backing_store);
  void AddTransferable(std::unique_ptr<TransferData>&& data);
  uint32_t AddWASMModule(v8::CompiledWasmModule&& mod);

  const std::vector<std::unique_ptr<TransferData>>& transferables() const {
    return transferables_;
  }
  bool has_transferables() const {
    return !transferables_.empty() || !array_buffers_.empty();
  }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Message)
  SET_SELF_SIZE(Message)

 private:
  MallocedBuffer<char> main_message_buf_;
  std::vector<std::shared_ptr<v8::BackingStore>> array_buffers_;
  std::vector<std::shared_ptr<v8::BackingStore>> shared_array_buffers_;
  std::vector<std::unique_ptr<TransferData>> transferables_;
  std::vector<v8::CompiledWasmModule> wasm_modules_;

  friend class MessagePort;
};

// The port data objects that hear each other.
class SiblingGroup final : public std::enable_shared_from_this<SiblingGroup> {
 public:
  // The live group of that name, or a new registered one.
  static std::shared_ptr<SiblingGroup> Get(const std::string& name);

  explicit SiblingGroup(const std::string& name = std::string());
  ~SiblingGroup();

  void Entangle(MessagePortData* data);
  void Entangle(std::initializer_list<MessagePortData*> data);
  void Disentangle(MessagePortData* data);

  const std::string& name() const { return name_; }

  v8::Maybe<bool> Dispatch(MessagePortData* source,
                           std::shared_ptr<Message> message,
                           std::string* error = nullptr);

  size_t size() const { return members_.size(); }

 private:
  static void CheckSiblingGroup(const std::string& name);

  const std::string name_;
  RwLock members_lock_;
  std::set<MessagePortData*> members_;

  static Mutex groups_mutex_;
  static std::unordered_map<std::string, std::weak_ptr<SiblingGroup>> groups_;
};

// The thread-independent half of a port: its queue and its group.
class MessagePortData : public TransferData {
 public:
  explicit MessagePortData(MessagePort* owner);
  ~MessagePortData() override;

  BaseObjectPtr<BaseObject> Deserialize(
      Environment* env, v8::Local<v8::Context> context,
      std::unique_ptr<TransferData> self) override;

  v8::Maybe<bool> Dispatch(std::shared_ptr<Message> message,
                           std::string* error = nullptr);

  void AddToIncomingQueue(std::shared_ptr<Message> message);

  static void Entangle(MessagePortData* a, MessagePortData* b);

  void Disentangle();

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(MessagePortData)
  SET_SELF_SIZE(MessagePortData)

 private:
  // Guards the queue and owner_.
  mutable Mutex mutex_;
  std::deque<std::shared_ptr<Message>> incoming_messages_;
  MessagePort* owner_ = nullptr;
  std::shared_ptr<SiblingGroup> group_;

  friend class MessagePort;
  friend class SiblingGroup;
};

// The script-visible half of a port, bound to one environment and context.
class MessagePort : public HandleWrap {
 private:
  MessagePort(Environment* env, v8::Local<v8::Context> context,
              v8::Local<v8::Object> wrap);

 public:
  ~MessagePort() override;

  static MessagePort* New(Environment* env, v8::Local<v8::Context> context,
                          std::unique_ptr<MessagePortData> data = {},
                          std::shared_ptr<SiblingGroup> sibling_group = {});

  v8::Maybe<bool> PostMessage(Environment* env, v8::Local<v8::Context> context,
                              v8::Local<v8::Value> message,
                              const TransferList& transfer);

  void Start();
  void Stop();

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PostMessage(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Stop(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void CheckType(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Drain(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ReceiveMessage(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void MoveToContext(const v8::FunctionCallbackInfo<v8::Value>& args);

  static void Entangle(MessagePort* a, MessagePort* b);
  static void Entangle(MessagePort* a, MessagePortData* b);

  std::unique_ptr<MessagePortData> Detach();

  void Close(
      v8::Local<v8::Value> close_callback = v8::Local<v8::Value>()) override;

  // Closed, closing or without data.
  inline bool IsDetached() const;

  TransferMode GetTransferMode() const override;
  std::unique_ptr<TransferData> TransferForMessaging() override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(MessagePort)
  SET_SELF_SIZE(MessagePort)

 private:
  enum class MessageProcessingMode { kNormalProcessing, kForceReadMessages };

  void OnClose() override;
  void OnMessage(MessageProcessingMode mode);
  void TriggerAsync();
  v8::MaybeLocal<v8::Value> ReceiveMessage(v8::Local<v8::Context> context,
                                           MessageProcessingMode mode,
                                           v8::Local<v8::Value>* port_list);

  std::unique_ptr<MessagePortData> data_ = nullptr;
  bool receiving_messages_ = false;
  uv_async_t async_;
  v8::Global<v8::Function> emit_message_;

  friend class MessagePortData;
};

// The native base of script classes that travel in messages.
class JSTransferable : public BaseObject {
 public:
  JSTransferable(Environment* env, v8::Local<v8::Object> obj);
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);

  TransferMode GetTransferMode() const override;
  std::unique_ptr<TransferData> TransferForMessaging() override;
  std::unique_ptr<TransferData> CloneForMessaging() const override;
  v8::Maybe<std::vector<BaseObjectPtr<BaseObject>>> NestedTransferables()
      const override;
  v8::Maybe<bool> FinalizeTransferRead(
      v8::Local<v8::Context> context,
      v8::ValueDeserializer* deserializer) override;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(JSTransferable)
  SET_SELF_SIZE(JSTransferable)

 private:
  std::unique_ptr<TransferData> TransferOrClone(TransferMode mode) const;

  class Data : public TransferData {
   public:
    Data(std::string&& deserialize_info, v8::Global<v8::Value>&& data);

    BaseObjectPtr<BaseObject> Deserialize(
        Environment* env, v8::Local<v8::Context> context,
        std::unique_ptr<TransferData> self) override;
    v8::Maybe<bool> FinalizeTransferWrite(
        v8::Local<v8::Context> context,
        v8::ValueSerializer* serializer) override;

    SET_NO_MEMORY_INFO()
    SET_MEMORY_INFO_NAME(JSTransferableTransferData)
    SET_SELF_SIZE(Data)

   private:
    std::string deserialize_info_;
    v8::Global<v8::Value> data_;
  };
};

v8::Local<v8::FunctionTemplate> GetMessagePortConstructorTemplate(
    Environment* env);

v8::MaybeLocal<v8::Function> GetDOMException(v8::Local<v8::Context> context);
void ThrowDataCloneException(v8::Local<v8::Context> context,
                             v8::Local<v8::String> message);

}  // namespace worker
}  // namespace vorn

#endif  // SRC_VORN_MESSAGING_H_
