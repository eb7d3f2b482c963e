// Socket addresses as values (ordering, matching, subnets), rule lists over
// them that several threads may consult, and their script classes of the
// binding "block_list".
#ifndef SRC_VORN_SOCKADDR_H_
#define SRC_VORN_SOCKADDR_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base_object.h"
#include "memory_tracker.h"
#include "uv.h"
#include "v8.h"
#include "vorn_mutex.h"

namespace vorn {

class Environment;

// One IPv4 or IPv6 address with port (and for IPv6 flow label and scope),
// kept as the system's record in network byte order. Family 0 marks an
// address that could not be obtained.
class SocketAddress : public MemoryRetainer {
 public:
  enum class CompareResult {
    NOT_COMPARABLE = -2,
    LESS_THAN,
    SAME,
    GREATER_THAN
  };

  // Includes the port, so two ports of one host are different keys.
  struct Hash {
    size_t operator()(const SocketAddress& addr) const;
  };

  // The 20 bits of an IPv6 flow label.
  static constexpr uint32_t kLabelMask = 0xFFFFF;

  SocketAddress() = default;
  inline explicit SocketAddress(const sockaddr* addr);
  inline SocketAddress(const SocketAddress& addr);
  inline SocketAddress& operator=(const sockaddr* other);
  inline SocketAddress& operator=(const SocketAddress& other);

  // Same family and same bytes over the family's length: port, flow label
  // and scope take part.
  inline bool operator==(const SocketAddress& other) const;
  inline bool operator!=(const SocketAddress& other) const;

  // Parses `host` as an address of `family` (AF_INET or AF_INET6).
  static bool ToSockAddr(int32_t family, const char* host, uint32_t port,
                         sockaddr_storage* addr);
  static bool New(int32_t family, const char* host, uint32_t port,
                  SocketAddress* addr);
  // IPv4 first, then IPv6.
  static bool New(const char* host, uint32_t port, SocketAddress* addr);

  static SocketAddress FromSockName(const uv_tcp_t& handle);
  static SocketAddress FromSockName(const uv_udp_t& handle);
  static SocketAddress FromPeerName(const uv_tcp_t& handle);
  static SocketAddress FromPeerName(const uv_udp_t& handle);

  // The meaningful bytes of a record of the family: 16 or 28; 0 otherwise.
  static inline size_t GetLength(int family);
  static inline size_t GetLength(const sockaddr* addr);
  // Only for AF_INET and AF_INET6 (checked).
  static std::string GetAddress(const sockaddr* addr);
  static inline int GetPort(const sockaddr* addr);

  inline const sockaddr* data() const;
  inline const uint8_t* raw() const;
  inline sockaddr* storage();
  inline size_t length() const;
  inline int family() const;
  inline std::string address() const;
  inline int port() const;
  inline uint32_t flow_label() const;
  // Ignored unless IPv6; the label must fit kLabelMask (checked).
  inline void set_flow_label(uint32_t label = 0);

  // Copies `len` bytes of a system record, as filled by getsockname.
  inline void Update(const sockaddr* data, size_t len);

  // Same IP address; ports and flow labels are ignored, and an IPv4 address
  // matches its IPv4-mapped IPv6 form.
  bool is_match(const SocketAddress& other) const;
  CompareResult compare(const SocketAddress& other) const;
  bool is_in_network(const SocketAddress& network, int prefix) const;

  // The address object of AddressToJS.
  inline v8::MaybeLocal<v8::Object> ToJS(
      Environment* env, v8::Local<v8::Object> info = {}) const;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(SocketAddress)
  SET_SELF_SIZE(SocketAddress)

 private:
  sockaddr_storage address_{};
};

// Fills `info` (or a new object) with address, family and port; empty after
// a thrown exception.
v8::MaybeLocal<v8::Object> AddressToJS(
    Environment* env, const sockaddr* addr,
    v8::Local<v8::Object> info = v8::Local<v8::Object>());

// The body of getsockname/getpeername of a handle wrap: fills args[0].
template <typename T, int (*F)(const typename T::HandleType*, sockaddr*,
                               int*)>
void GetSockOrPeerName(const v8::FunctionCallbackInfo<v8::Value>& args);

// An ordered list of address rules, newest first, shared between threads.
// Every operation holds the list's mutex; a parent is locked after its child.
class SocketAddressBlockList : public MemoryRetainer {
 public:
  class Rule : public MemoryRetainer {
   public:
    virtual bool Apply(const std::shared_ptr<SocketAddress>& address) = 0;
    virtual std::string ToString() = 0;
  };

  class SocketAddressRule;
  class SocketAddressRangeRule;
  class SocketAddressMaskRule;

  explicit SocketAddressBlockList(
      std::shared_ptr<SocketAddressBlockList> parent = {});
  ~SocketAddressBlockList() override;

  SocketAddressBlockList(const SocketAddressBlockList&) = delete;
  SocketAddressBlockList& operator=(const SocketAddressBlockList&) = delete;

  void AddSocketAddress(const std::shared_ptr<SocketAddress>& address);
  void RemoveSocketAddress(const std::shared_ptr<SocketAddress>& address);
  void AddSocketAddressRange(const std::shared_ptr<SocketAddress>& start,
                             const std::shared_ptr<SocketAddress>& end);
  void AddSocketAddressMask(const std::shared_ptr<SocketAddress>& network,
                            int prefix);

  bool Apply(const std::shared_ptr<SocketAddress>& address);

  // The rule texts: the parent's first, then the list's own, newest first.
  std::vector<std::string> RuleTexts();
  // The same as a script array; empty with an exception pending on failure.
  v8::MaybeLocal<v8::Array> ListRules(Environment* env);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(SocketAddressBlockList)
  SET_SELF_SIZE(SocketAddressBlockList)

 private:
  using RuleList = std::list<std::unique_ptr<Rule>>;

  std::shared_ptr<SocketAddressBlockList> parent_;
  RuleList rules_;
  std::unordered_map<SocketAddress, RuleList::iterator, SocketAddress::Hash>
      address_rules_;
  Mutex mutex_;
};

class SocketAddressBlockList::SocketAddressRule final
    : public SocketAddressBlockList::Rule {
 public:
  explicit SocketAddressRule(std::shared_ptr<SocketAddress> address);
  bool Apply(const std::shared_ptr<SocketAddress>& address) override;
  std::string ToString() override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(SocketAddressRule)
  SET_SELF_SIZE(SocketAddressRule)

 private:
  std::shared_ptr<SocketAddress> address_;
};

class SocketAddressBlockList::SocketAddressRangeRule final
    : public SocketAddressBlockList::Rule {
 public:
  SocketAddressRangeRule(std::shared_ptr<SocketAddress> start,
                         std::shared_ptr<SocketAddress> end);
  bool Apply(const std::shared_ptr<SocketAddress>& address) override;
  std::string ToString() override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(SocketAddressRangeRule)
  SET_SELF_SIZE(SocketAddressRangeRule)

 private:
  std::shared_ptr<SocketAddress> start_;
  std::shared_ptr<SocketAddress> end_;
};

class SocketAddressBlockList::SocketAddressMaskRule final
    : public SocketAddressBlockList::Rule {
 public:
  SocketAddressMaskRule(std::shared_ptr<SocketAddress> network, int prefix);
  bool Apply(const std::shared_ptr<SocketAddress>& address) override;
  std::string ToString() override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(SocketAddressMaskRule)
  SET_SELF_SIZE(SocketAddressMaskRule)

 private:
  std::shared_ptr<SocketAddress> network_;
  int prefix_;
};

// The script class "SocketAddress": one shared, immutable address.
class SocketAddressBase final : public BaseObject {
 public:
  static bool HasInstance(Environment* env, v8::Local<v8::Value> value);
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static BaseObjectPtr<SocketAddressBase> Create(
      Environment* env, std::shared_ptr<SocketAddress> address);

  SocketAddressBase(Environment* env, v8::Local<v8::Object> wrap,
                    std::shared_ptr<SocketAddress> address);

  inline const std::shared_ptr<SocketAddress>& address() const {
    return address_;
  }

  TransferMode GetTransferMode() const override {
    return TransferMode::kCloneable;
  }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(SocketAddressBase)
  SET_SELF_SIZE(SocketAddressBase)

 private:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Detail(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LegacyDetail(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetFlowLabel(const v8::FunctionCallbackInfo<v8::Value>& args);

  std::shared_ptr<SocketAddress> address_;
};

// The script class "BlockList": one shared list.
class SocketAddressBlockListWrap final : public BaseObject {
 public:
  static bool HasInstance(Environment* env, v8::Local<v8::Value> value);
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static void Initialize(v8::Local<v8::Object> target,
                         v8::Local<v8::Value> unused,
                         v8::Local<v8::Context> context, void* priv);

  static BaseObjectPtr<SocketAddressBlockListWrap> New(Environment* env);
  static BaseObjectPtr<SocketAddressBlockListWrap> New(
      Environment* env, std::shared_ptr<SocketAddressBlockList> blocklist);

  SocketAddressBlockListWrap(
      Environment* env, v8::Local<v8::Object> wrap,
      std::shared_ptr<SocketAddressBlockList> blocklist =
          std::make_shared<SocketAddressBlockList>());

  TransferMode GetTransferMode() const override {
    return TransferMode::kCloneable;
  }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(SocketAddressBlockListWrap)
  SET_SELF_SIZE(SocketAddressBlockListWrap)

 private:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddAddress(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddRange(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddSubnet(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Check(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetRules(const v8::FunctionCallbackInfo<v8::Value>& args);

  std::shared_ptr<SocketAddressBlockList> blocklist_;
};

}  // namespace vorn

#endif  // SRC_VORN_SOCKADDR_H_
