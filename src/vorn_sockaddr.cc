// Binding "block_list": the classes BlockList and SocketAddress, and the
// address value type and rule lists behind them.
#include "vorn_sockaddr.h"  // NOLINT(build/include_inline)

#include <cstring>
#include <utility>

#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "util-inl.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_messaging.h"
#include "vorn_sockaddr-inl.h"  // NOLINT(build/include_inline)

namespace vorn {

using v8::Array;
using v8::Context;
using v8::EscapableHandleScope;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::PropertyAttribute;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace {

constexpr uint8_t kIPv4MappedPrefix[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

const uint8_t* IPv4Bytes(const SocketAddress& addr) {
  return reinterpret_cast<const uint8_t*>(
      &reinterpret_cast<const sockaddr_in*>(addr.data())->sin_addr);
}

const uint8_t* IPv6Bytes(const SocketAddress& addr) {
  return reinterpret_cast<const uint8_t*>(
      &reinterpret_cast<const sockaddr_in6*>(addr.data())->sin6_addr);
}

bool IsIPv4Mapped(const SocketAddress& addr) {
  return addr.family() == AF_INET6 &&
         memcmp(IPv6Bytes(addr), kIPv4MappedPrefix, sizeof(kIPv4MappedPrefix)) ==
             0;
}

// The embedded IPv4 address of a mapped IPv6 address.
const uint8_t* MappedIPv4Bytes(const SocketAddress& addr) {
  return IPv6Bytes(addr) + sizeof(kIPv4MappedPrefix);
}

SocketAddress::CompareResult CompareBytes(const uint8_t* a, const uint8_t* b,
                                          size_t length) {
  const int r = memcmp(a, b, length);
  if (r < 0) return SocketAddress::CompareResult::LESS_THAN;
  if (r > 0) return SocketAddress::CompareResult::GREATER_THAN;
  return SocketAddress::CompareResult::SAME;
}

bool IPv4InNetwork(const uint8_t* address, const uint8_t* network,
                   int prefix) {
  uint32_t a;
  uint32_t n;
  memcpy(&a, address, sizeof(a));
  memcpy(&n, network, sizeof(n));
  const uint32_t mask = static_cast<uint32_t>(
      ((uint64_t{1} << prefix) - 1) << (32 - prefix));
  return (ntohl(a) & mask) == (ntohl(n) & mask);
}

bool IPv6InNetwork(const uint8_t* address, const uint8_t* network,
                   int prefix) {
  if (prefix == 128) return memcmp(address, network, 16) == 0;
  const int bytes = prefix / 8;
  const int bits = prefix % 8;
  if (memcmp(address, network, bytes) != 0) return false;
  if (bits == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(((1 << bits) - 1) << (8 - bits));
  return (address[bytes] & mask) == (network[bytes] & mask);
}

template <typename T>
void HashCombine(size_t* seed, const T& value) {
  *seed ^= static_cast<size_t>(value) + 0x9e3779b9 + (*seed << 6) +
           (*seed >> 2);
}

const char* FamilyWord(const SocketAddress& addr) {
  return addr.family() == AF_INET ? "IPv4" : "IPv6";
}

template <typename Handle,
          int (*F)(const Handle*, sockaddr*, int*)>
SocketAddress FromName(const Handle& handle) {
  sockaddr_storage storage;
  int len = sizeof(storage);
  SocketAddress result;
  if (F(&handle, reinterpret_cast<sockaddr*>(&storage), &len) != 0) {
    return result;  // family 0: the address could not be read
  }
  CHECK_EQ(static_cast<size_t>(len),
           SocketAddress::GetLength(storage.ss_family));
  result.Update(reinterpret_cast<const sockaddr*>(&storage), len);
  return result;
}

constexpr PropertyAttribute kReadOnlyConstant =
    static_cast<PropertyAttribute>(v8::ReadOnly | v8::DontDelete);

}  // namespace

// ---- SocketAddress ---------------------------------------------------------

bool SocketAddress::ToSockAddr(int32_t family, const char* host,
                               uint32_t port, sockaddr_storage* addr) {
  switch (family) {
    case AF_INET:
      return uv_ip4_addr(host, port, reinterpret_cast<sockaddr_in*>(addr)) ==
             0;
    case AF_INET6:
      return uv_ip6_addr(host, port, reinterpret_cast<sockaddr_in6*>(addr)) ==
             0;
    default:
      UNREACHABLE();
  }
}

bool SocketAddress::New(int32_t family, const char* host, uint32_t port,
                        SocketAddress* addr) {
  return ToSockAddr(family, host, port, &addr->address_);
}

bool SocketAddress::New(const char* host, uint32_t port, SocketAddress* addr) {
  return New(AF_INET, host, port, addr) || New(AF_INET6, host, port, addr);
}

SocketAddress SocketAddress::FromSockName(const uv_tcp_t& handle) {
  return FromName<uv_tcp_t, uv_tcp_getsockname>(handle);
}

SocketAddress SocketAddress::FromSockName(const uv_udp_t& handle) {
  return FromName<uv_udp_t, uv_udp_getsockname>(handle);
}

SocketAddress SocketAddress::FromPeerName(const uv_tcp_t& handle) {
  return FromName<uv_tcp_t, uv_tcp_getpeername>(handle);
}

SocketAddress SocketAddress::FromPeerName(const uv_udp_t& handle) {
  return FromName<uv_udp_t, uv_udp_getpeername>(handle);
}

std::string SocketAddress::GetAddress(const sockaddr* addr) {
  CHECK(addr->sa_family == AF_INET || addr->sa_family == AF_INET6);
  char host[INET6_ADDRSTRLEN];
  const void* src =
      addr->sa_family == AF_INET
          ? static_cast<const void*>(
                &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr)
          : static_cast<const void*>(
                &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr);
  CHECK_EQ(uv_inet_ntop(addr->sa_family, src, host, sizeof(host)), 0);
  return std::string(host);
}

size_t SocketAddress::Hash::operator()(const SocketAddress& addr) const {
  size_t seed = 0;
  switch (addr.family()) {
    case AF_INET: {
      const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(addr.data());
      HashCombine(&seed, in->sin_port);
      HashCombine(&seed, in->sin_addr.s_addr);
      break;
    }
    case AF_INET6: {
      const sockaddr_in6* in6 =
          reinterpret_cast<const sockaddr_in6*>(addr.data());
      uint64_t halves[2];
      memcpy(halves, &in6->sin6_addr, sizeof(halves));
      HashCombine(&seed, in6->sin6_port);
      HashCombine(&seed, halves[0]);
      HashCombine(&seed, halves[1]);
      break;
    }
    default:
      UNREACHABLE();
  }
  return seed;
}

bool SocketAddress::is_match(const SocketAddress& other) const {
  switch (family()) {
    case AF_INET:
      if (other.family() == AF_INET)
        return memcmp(IPv4Bytes(*this), IPv4Bytes(other), 4) == 0;
      return IsIPv4Mapped(other) &&
             memcmp(IPv4Bytes(*this), MappedIPv4Bytes(other), 4) == 0;
    case AF_INET6:
      if (other.family() == AF_INET6)
        return memcmp(IPv6Bytes(*this), IPv6Bytes(other), 16) == 0;
      return other.family() == AF_INET && IsIPv4Mapped(*this) &&
             memcmp(MappedIPv4Bytes(*this), IPv4Bytes(other), 4) == 0;
    default:
      return false;
  }
}

SocketAddress::CompareResult SocketAddress::compare(
    const SocketAddress& other) const {
  const int mine = family();
  const int theirs = other.family();
  if (mine == AF_INET && theirs == AF_INET)
    return CompareBytes(IPv4Bytes(*this), IPv4Bytes(other), 4);
  if (mine == AF_INET6 && theirs == AF_INET6)
    return CompareBytes(IPv6Bytes(*this), IPv6Bytes(other), 16);
  if (mine == AF_INET && IsIPv4Mapped(other))
    return CompareBytes(IPv4Bytes(*this), MappedIPv4Bytes(other), 4);
  if (theirs == AF_INET && IsIPv4Mapped(*this))
    return CompareBytes(MappedIPv4Bytes(*this), IPv4Bytes(other), 4);
  return CompareResult::NOT_COMPARABLE;
}

bool SocketAddress::is_in_network(const SocketAddress& network,
                                  int prefix) const {
  const int mine = family();
  const int theirs = network.family();
  if (mine == AF_INET && theirs == AF_INET)
    return IPv4InNetwork(IPv4Bytes(*this), IPv4Bytes(network), prefix);
  if (mine == AF_INET && theirs == AF_INET6) {
    if (prefix == 128) {
      return IsIPv4Mapped(network) &&
             memcmp(MappedIPv4Bytes(network), IPv4Bytes(*this), 4) == 0;
    }
    uint8_t mapped[16];
    memcpy(mapped, kIPv4MappedPrefix, sizeof(kIPv4MappedPrefix));
    memcpy(mapped + sizeof(kIPv4MappedPrefix), IPv4Bytes(*this), 4);
    return IPv6InNetwork(mapped, IPv6Bytes(network), prefix);
  }
  if (mine == AF_INET6 && theirs == AF_INET) {
    if (!IsIPv4Mapped(*this)) return false;
    if (prefix == 32)
      return memcmp(MappedIPv4Bytes(*this), IPv4Bytes(network), 4) == 0;
    return IPv4InNetwork(MappedIPv4Bytes(*this), IPv4Bytes(network), prefix);
  }
  if (mine == AF_INET6 && theirs == AF_INET6)
    return IPv6InNetwork(IPv6Bytes(*this), IPv6Bytes(network), prefix);
  return false;
}

MaybeLocal<Object> AddressToJS(Environment* env, const sockaddr* addr,
                               Local<Object> info) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  EscapableHandleScope scope(isolate);
  // The longest IPv6 text, then "%" and an interface name.
  char ip[INET6_ADDRSTRLEN + 17];
  if (info.IsEmpty()) info = Object::New(isolate);
  // address, family and port, in the order the script sees them.
  auto set_info = [&](Local<String> family, uint16_t network_port) {
    return info->Set(context, env->address_string(), OneByteString(isolate, ip))
               .IsJust() &&
           info->Set(context, env->family_string(), family).IsJust() &&
           info->Set(context, env->port_string(),
                     Integer::New(isolate, ntohs(network_port)))
               .IsJust();
  };

  switch (addr->sa_family) {
    case AF_INET6: {
      const sockaddr_in6* a6 = reinterpret_cast<const sockaddr_in6*>(addr);
      uv_inet_ntop(AF_INET6, &a6->sin6_addr, ip, sizeof(ip));
      const uint8_t* b = a6->sin6_addr.s6_addr;
      const bool link_local = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
      if (link_local && a6->sin6_scope_id != 0) {
        const size_t addrlen = strlen(ip);
        CHECK_LT(addrlen, sizeof(ip));
        ip[addrlen] = '%';
        size_t scopeidlen = sizeof(ip) - addrlen - 1;
        CHECK_GE(scopeidlen, 17);
        const int r =
            uv_if_indextoiid(a6->sin6_scope_id, ip + addrlen + 1, &scopeidlen);
        if (r != 0) {
          isolate->ThrowException(UVException(isolate, r, "uv_if_indextoiid"));
          return MaybeLocal<Object>();
        }
      }
      if (!set_info(env->ipv6_string(), a6->sin6_port))
        return MaybeLocal<Object>();
      break;
    }
    case AF_INET: {
      const sockaddr_in* a4 = reinterpret_cast<const sockaddr_in*>(addr);
      uv_inet_ntop(AF_INET, &a4->sin_addr, ip, sizeof(ip));
      if (!set_info(env->ipv4_string(), a4->sin_port))
        return MaybeLocal<Object>();
      break;
    }
    default:
      if (info->Set(context, env->address_string(), String::Empty(isolate))
              .IsNothing()) {
        return MaybeLocal<Object>();
      }
  }
  return scope.Escape(info);
}

// ---- SocketAddressBlockList ------------------------------------------------

SocketAddressBlockList::SocketAddressRule::SocketAddressRule(
    std::shared_ptr<SocketAddress> address)
    : address_(std::move(address)) {}

bool SocketAddressBlockList::SocketAddressRule::Apply(
    const std::shared_ptr<SocketAddress>& address) {
  return address_->is_match(*address);
}

std::string SocketAddressBlockList::SocketAddressRule::ToString() {
  return std::string("Address: ") + FamilyWord(*address_) + " " +
         address_->address();
}

void SocketAddressBlockList::SocketAddressRule::MemoryInfo(
    MemoryTracker* tracker) const {
  tracker->TrackField("address", address_);
}

SocketAddressBlockList::SocketAddressRangeRule::SocketAddressRangeRule(
    std::shared_ptr<SocketAddress> start, std::shared_ptr<SocketAddress> end)
    : start_(std::move(start)), end_(std::move(end)) {}

bool SocketAddressBlockList::SocketAddressRangeRule::Apply(
    const std::shared_ptr<SocketAddress>& address) {
  using R = SocketAddress::CompareResult;
  const R lower = address->compare(*start_);
  const R upper = address->compare(*end_);
  return (lower == R::SAME || lower == R::GREATER_THAN) &&
         (upper == R::SAME || upper == R::LESS_THAN);
}

std::string SocketAddressBlockList::SocketAddressRangeRule::ToString() {
  return std::string("Range: ") + FamilyWord(*start_) + " " +
         start_->address() + "-" + end_->address();
}

void SocketAddressBlockList::SocketAddressRangeRule::MemoryInfo(
    MemoryTracker* tracker) const {
  tracker->TrackField("start", start_);
  tracker->TrackField("end", end_);
}

SocketAddressBlockList::SocketAddressMaskRule::SocketAddressMaskRule(
    std::shared_ptr<SocketAddress> network, int prefix)
    : network_(std::move(network)), prefix_(prefix) {}

bool SocketAddressBlockList::SocketAddressMaskRule::Apply(
    const std::shared_ptr<SocketAddress>& address) {
  return address->is_in_network(*network_, prefix_);
}

std::string SocketAddressBlockList::SocketAddressMaskRule::ToString() {
  return std::string("Subnet: ") + FamilyWord(*network_) + " " +
         network_->address() + "/" + std::to_string(prefix_);
}

void SocketAddressBlockList::SocketAddressMaskRule::MemoryInfo(
    MemoryTracker* tracker) const {
  tracker->TrackField("network", network_);
}

SocketAddressBlockList::SocketAddressBlockList(
    std::shared_ptr<SocketAddressBlockList> parent)
    : parent_(std::move(parent)) {}

SocketAddressBlockList::~SocketAddressBlockList() = default;

void SocketAddressBlockList::AddSocketAddress(
    const std::shared_ptr<SocketAddress>& address) {
  Mutex::ScopedLock lock(mutex_);
  rules_.emplace_front(std::make_unique<SocketAddressRule>(address));
  address_rules_[*address] = rules_.begin();
}

void SocketAddressBlockList::RemoveSocketAddress(
    const std::shared_ptr<SocketAddress>& address) {
  Mutex::ScopedLock lock(mutex_);
  auto it = address_rules_.find(*address);
  if (it == address_rules_.end()) return;
  rules_.erase(it->second);
  address_rules_.erase(it);
}

void SocketAddressBlockList::AddSocketAddressRange(
    const std::shared_ptr<SocketAddress>& start,
    const std::shared_ptr<SocketAddress>& end) {
  Mutex::ScopedLock lock(mutex_);
  rules_.emplace_front(std::make_unique<SocketAddressRangeRule>(start, end));
}

void SocketAddressBlockList::AddSocketAddressMask(
    const std::shared_ptr<SocketAddress>& network, int prefix) {
  Mutex::ScopedLock lock(mutex_);
  rules_.emplace_front(std::make_unique<SocketAddressMaskRule>(network, prefix));
}

bool SocketAddressBlockList::Apply(
    const std::shared_ptr<SocketAddress>& address) {
  Mutex::ScopedLock lock(mutex_);
  for (const auto& rule : rules_) {
    if (rule->Apply(address)) return true;
  }
  return parent_ ? parent_->Apply(address) : false;
}

std::vector<std::string> SocketAddressBlockList::RuleTexts() {
  Mutex::ScopedLock lock(mutex_);
  std::vector<std::string> texts;
  if (parent_) texts = parent_->RuleTexts();
  for (const auto& rule : rules_) texts.push_back(rule->ToString());
  return texts;
}

MaybeLocal<Array> SocketAddressBlockList::ListRules(Environment* env) {
  Isolate* isolate = env->isolate();
  std::vector<std::string> texts = RuleTexts();
  std::vector<Local<Value>> values;
  values.reserve(texts.size());
  for (const std::string& text : texts) {
    Local<String> value;
    if (!String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                             static_cast<int>(text.size()))
             .ToLocal(&value)) {
      ThrowErrStringTooLong(isolate);
      return MaybeLocal<Array>();
    }
    values.push_back(value);
  }
  return Array::New(isolate, values.data(), values.size());
}

void SocketAddressBlockList::MemoryInfo(MemoryTracker* tracker) const {
  Mutex::ScopedLock lock(mutex_);
  for (const auto& rule : rules_) tracker->TrackField("rules", rule.get());
}

// ---- SocketAddressBase -----------------------------------------------------

SocketAddressBase::SocketAddressBase(Environment* env, Local<Object> wrap,
                                     std::shared_ptr<SocketAddress> address)
    : BaseObject(env, wrap), address_(std::move(address)) {
  MakeWeak();
}

bool SocketAddressBase::HasInstance(Environment* env, Local<Value> value) {
  return GetConstructorTemplate(env)->HasInstance(value);
}

Local<FunctionTemplate> SocketAddressBase::GetConstructorTemplate(
    Environment* env) {
  Local<FunctionTemplate> tmpl = env->socketaddress_constructor_template();
  if (!tmpl.IsEmpty()) return tmpl;
  Isolate* isolate = env->isolate();
  tmpl = NewFunctionTemplate(isolate, New);
  tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "SocketAddress"));
  tmpl->Inherit(BaseObject::GetConstructorTemplate(env));
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, tmpl, "detail", Detail);
  SetProtoMethod(isolate, tmpl, "legacyDetail", LegacyDetail);
  SetProtoMethodNoSideEffect(isolate, tmpl, "flowlabel", GetFlowLabel);
  env->set_socketaddress_constructor_template(tmpl);
  return tmpl;
}

void SocketAddressBase::Initialize(Environment* env, Local<Object> target) {
  SetConstructorFunction(env->context(), target, "SocketAddress",
                         GetConstructorTemplate(env),
                         SetConstructorFunctionFlag::NONE);
}

BaseObjectPtr<SocketAddressBase> SocketAddressBase::Create(
    Environment* env, std::shared_ptr<SocketAddress> address) {
  Local<Object> obj;
  if (!GetConstructorTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    return BaseObjectPtr<SocketAddressBase>();
  }
  return MakeBaseObject<SocketAddressBase>(env, obj, std::move(address));
}

void SocketAddressBase::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args.IsConstructCall());
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsInt32());
  CHECK(args[2]->IsInt32());
  CHECK(args[3]->IsUint32());

  Utf8Value host(env->isolate(), args[0]);
  const int32_t port = args[1].As<Int32>()->Value();
  const int32_t family = args[2].As<Int32>()->Value();
  const uint32_t flow_label = args[3].As<Uint32>()->Value();
  CHECK(family == AF_INET || family == AF_INET6);

  auto address = std::make_shared<SocketAddress>();
  if (!SocketAddress::New(family, *host, port, address.get())) {
    THROW_ERR_INVALID_ADDRESS(env, "Invalid socket address");
    return;
  }
  // Refused here too, so a direct binding call cannot end the process.
  if (family == AF_INET6 && flow_label > SocketAddress::kLabelMask) {
    THROW_ERR_OUT_OF_RANGE(env,
                           "The value of \"flowlabel\" is out of range. It "
                           "must be >= 0 && <= %u. Received %u",
                           SocketAddress::kLabelMask, flow_label);
    return;
  }
  address->set_flow_label(flow_label);
  new SocketAddressBase(env, args.This(), std::move(address));
}

void SocketAddressBase::Detail(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  CHECK(args[0]->IsObject());
  Local<Object> detail = args[0].As<Object>();

  SocketAddressBase* base;
  ASSIGN_OR_RETURN_UNWRAP(&base, args.Holder());
  const SocketAddress& address = *base->address_;

  Local<Value> text;
  if (!ToV8Value(context, address.address()).ToLocal(&text) ||
      detail->Set(context, env->address_string(), text).IsNothing() ||
      detail->Set(context, env->port_string(),
                  Int32::New(isolate, address.port()))
          .IsNothing() ||
      detail->Set(context, env->family_string(),
                  Int32::New(isolate, address.family()))
          .IsNothing() ||
      detail->Set(context, env->flowlabel_string(),
                  Uint32::New(isolate, address.flow_label()))
          .IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(detail);
}

void SocketAddressBase::LegacyDetail(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SocketAddressBase* base;
  ASSIGN_OR_RETURN_UNWRAP(&base, args.Holder());
  Local<Object> address;
  if (!base->address_->ToJS(env).ToLocal(&address)) return;
  args.GetReturnValue().Set(address);
}

void SocketAddressBase::GetFlowLabel(const FunctionCallbackInfo<Value>& args) {
  SocketAddressBase* base;
  ASSIGN_OR_RETURN_UNWRAP(&base, args.Holder());
  args.GetReturnValue().Set(base->address_->flow_label());
}

void SocketAddressBase::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("address", address_);
}

// ---- SocketAddressBlockListWrap --------------------------------------------

SocketAddressBlockListWrap::SocketAddressBlockListWrap(
    Environment* env, Local<Object> wrap,
    std::shared_ptr<SocketAddressBlockList> blocklist)
    : BaseObject(env, wrap), blocklist_(std::move(blocklist)) {
  MakeWeak();
}

BaseObjectPtr<SocketAddressBlockListWrap> SocketAddressBlockListWrap::New(
    Environment* env) {
  return New(env, std::make_shared<SocketAddressBlockList>());
}

BaseObjectPtr<SocketAddressBlockListWrap> SocketAddressBlockListWrap::New(
    Environment* env, std::shared_ptr<SocketAddressBlockList> blocklist) {
  Local<Object> obj;
  if (!GetConstructorTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    return BaseObjectPtr<SocketAddressBlockListWrap>();
  }
  return MakeBaseObject<SocketAddressBlockListWrap>(env, obj,
                                                    std::move(blocklist));
}

void SocketAddressBlockListWrap::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  Environment* env = Environment::GetCurrent(args);
  new SocketAddressBlockListWrap(env, args.This());
}

void SocketAddressBlockListWrap::AddAddress(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SocketAddressBlockListWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  CHECK(SocketAddressBase::HasInstance(env, args[0]));
  SocketAddressBase* addr;
  ASSIGN_OR_RETURN_UNWRAP(&addr, args[0]);
  wrap->blocklist_->AddSocketAddress(addr->address());
  args.GetReturnValue().Set(true);
}

void SocketAddressBlockListWrap::AddRange(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SocketAddressBlockListWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  CHECK(SocketAddressBase::HasInstance(env, args[0]));
  CHECK(SocketAddressBase::HasInstance(env, args[1]));
  SocketAddressBase* start;
  SocketAddressBase* end;
  ASSIGN_OR_RETURN_UNWRAP(&start, args[0]);
  ASSIGN_OR_RETURN_UNWRAP(&end, args[1]);
  if (start->address()->compare(*end->address()) ==
      SocketAddress::CompareResult::GREATER_THAN) {
    return args.GetReturnValue().Set(false);
  }
  wrap->blocklist_->AddSocketAddressRange(start->address(), end->address());
  args.GetReturnValue().Set(true);
}

void SocketAddressBlockListWrap::AddSubnet(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SocketAddressBlockListWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  CHECK(SocketAddressBase::HasInstance(env, args[0]));
  CHECK(args[1]->IsInt32());
  SocketAddressBase* network;
  ASSIGN_OR_RETURN_UNWRAP(&network, args[0]);
  int32_t prefix;
  if (!args[1]->Int32Value(env->context()).To(&prefix)) return;
  CHECK_GE(prefix, 0);
  CHECK_LE(prefix, network->address()->family() == AF_INET ? 32 : 128);
  wrap->blocklist_->AddSocketAddressMask(network->address(), prefix);
  args.GetReturnValue().Set(true);
}

void SocketAddressBlockListWrap::Check(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SocketAddressBlockListWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  CHECK(SocketAddressBase::HasInstance(env, args[0]));
  SocketAddressBase* addr;
  ASSIGN_OR_RETURN_UNWRAP(&addr, args[0]);
  args.GetReturnValue().Set(wrap->blocklist_->Apply(addr->address()));
}

void SocketAddressBlockListWrap::GetRules(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SocketAddressBlockListWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
  Local<Array> rules;
  if (wrap->blocklist_->ListRules(env).ToLocal(&rules))
    args.GetReturnValue().Set(rules);
}

void SocketAddressBlockListWrap::MemoryInfo(MemoryTracker* tracker) const {
  blocklist_->MemoryInfo(tracker);
}

bool SocketAddressBlockListWrap::HasInstance(Environment* env,
                                             Local<Value> value) {
  return GetConstructorTemplate(env)->HasInstance(value);
}

Local<FunctionTemplate> SocketAddressBlockListWrap::GetConstructorTemplate(
    Environment* env) {
  Local<FunctionTemplate> tmpl = env->blocklist_constructor_template();
  if (!tmpl.IsEmpty()) return tmpl;
  Isolate* isolate = env->isolate();
  tmpl = NewFunctionTemplate(isolate, SocketAddressBlockListWrap::New);
  tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "BlockList"));
  tmpl->Inherit(BaseObject::GetConstructorTemplate(env));
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, tmpl, "addAddress", AddAddress);
  SetProtoMethod(isolate, tmpl, "addRange", AddRange);
  SetProtoMethod(isolate, tmpl, "addSubnet", AddSubnet);
  SetProtoMethod(isolate, tmpl, "check", Check);
  SetProtoMethod(isolate, tmpl, "getRules", GetRules);
  env->set_blocklist_constructor_template(tmpl);
  return tmpl;
}

void SocketAddressBlockListWrap::Initialize(Local<Object> target,
                                            Local<Value> unused,
                                            Local<Context> context,
                                            void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  SetConstructorFunction(context, target, "BlockList",
                         GetConstructorTemplate(env),
                         SetConstructorFunctionFlag::NONE);
  SocketAddressBase::Initialize(env, target);
  const struct {
    const char* name;
    int value;
  } constants[] = {{"AF_INET", AF_INET}, {"AF_INET6", AF_INET6}};
  for (const auto& constant : constants) {
    target
        ->DefineOwnProperty(context, OneByteString(isolate, constant.name),
                            Integer::New(isolate, constant.value),
                            kReadOnlyConstant)
        .Check();
  }
}

namespace {

// An address crosses threads as a copy of itself.
class SocketAddressTransferData : public worker::TransferData {
 public:
  explicit SocketAddressTransferData(std::shared_ptr<SocketAddress> address)
      : address_(std::move(address)) {}

  BaseObjectPtr<BaseObject> Deserialize(
      Environment* env, v8::Local<v8::Context> context,
      std::unique_ptr<worker::TransferData> self) override {
    return SocketAddressBase::Create(env, std::move(address_));
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(SocketAddressTransferData)
  SET_SELF_SIZE(SocketAddressTransferData)

 private:
  std::shared_ptr<SocketAddress> address_;
};

// A block list is one list wherever it goes: every clone shares its rules
// (the list locks itself).
class BlockListTransferData : public worker::TransferData {
 public:
  explicit BlockListTransferData(
      std::shared_ptr<SocketAddressBlockList> blocklist)
      : blocklist_(std::move(blocklist)) {}

  BaseObjectPtr<BaseObject> Deserialize(
      Environment* env, v8::Local<v8::Context> context,
      std::unique_ptr<worker::TransferData> self) override {
    return SocketAddressBlockListWrap::New(env, std::move(blocklist_));
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(BlockListTransferData)
  SET_SELF_SIZE(BlockListTransferData)

 private:
  std::shared_ptr<SocketAddressBlockList> blocklist_;
};

}  // namespace

std::unique_ptr<worker::TransferData> SocketAddressBase::CloneForMessaging()
    const {
  return std::make_unique<SocketAddressTransferData>(
      std::make_shared<SocketAddress>(*address_));
}

std::unique_ptr<worker::TransferData>
SocketAddressBlockListWrap::CloneForMessaging() const {
  return std::make_unique<BlockListTransferData>(blocklist_);
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(
    block_list, vorn::SocketAddressBlockListWrap::Initialize)
