#ifndef SRC_VORN_SOCKADDR_INL_H_
#define SRC_VORN_SOCKADDR_INL_H_

#include <cstring>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util-inl.h"
#include "vorn_sockaddr.h"

namespace vorn {

SocketAddress::SocketAddress(const sockaddr* addr) {
  memcpy(&address_, addr, GetLength(addr));
}

SocketAddress::SocketAddress(const SocketAddress& addr) {
  memcpy(&address_, &addr.address_, sizeof(address_));
}

SocketAddress& SocketAddress::operator=(const sockaddr* addr) {
  memset(&address_, 0, sizeof(address_));
  memcpy(&address_, addr, GetLength(addr));
  return *this;
}

SocketAddress& SocketAddress::operator=(const SocketAddress& addr) {
  memcpy(&address_, &addr.address_, sizeof(address_));
  return *this;
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  if (family() != other.family()) return false;
  return memcmp(raw(), other.raw(), length()) == 0;
}

bool SocketAddress::operator!=(const SocketAddress& other) const {
  return !(*this == other);
}

size_t SocketAddress::GetLength(int family) {
  switch (family) {
    case AF_INET:
      return sizeof(sockaddr_in);
    case AF_INET6:
      return sizeof(sockaddr_in6);
    default:
      return 0;
  }
}

size_t SocketAddress::GetLength(const sockaddr* addr) {
  return GetLength(addr->sa_family);
}

int SocketAddress::GetPort(const sockaddr* addr) {
  CHECK(addr->sa_family == AF_INET || addr->sa_family == AF_INET6);
  return ntohs(addr->sa_family == AF_INET
                   ? reinterpret_cast<const sockaddr_in*>(addr)->sin_port
                   : reinterpret_cast<const sockaddr_in6*>(addr)->sin6_port);
}

const sockaddr* SocketAddress::data() const {
  return reinterpret_cast<const sockaddr*>(&address_);
}

const uint8_t* SocketAddress::raw() const {
  return reinterpret_cast<const uint8_t*>(&address_);
}

sockaddr* SocketAddress::storage() {
  return reinterpret_cast<sockaddr*>(&address_);
}

size_t SocketAddress::length() const { return GetLength(data()); }

int SocketAddress::family() const { return address_.ss_family; }

std::string SocketAddress::address() const { return GetAddress(data()); }

int SocketAddress::port() const { return GetPort(data()); }

uint32_t SocketAddress::flow_label() const {
  if (family() != AF_INET6) return 0;
  return reinterpret_cast<const sockaddr_in6*>(&address_)->sin6_flowinfo;
}

void SocketAddress::set_flow_label(uint32_t label) {
  if (family() != AF_INET6) return;
  CHECK_LE(label, kLabelMask);
  reinterpret_cast<sockaddr_in6*>(&address_)->sin6_flowinfo = label;
}

void SocketAddress::Update(const sockaddr* data, size_t len) {
  CHECK_LE(len, sizeof(address_));
  memcpy(&address_, data, len);
}

v8::MaybeLocal<v8::Object> SocketAddress::ToJS(
    Environment* env, v8::Local<v8::Object> info) const {
  return AddressToJS(env, data(), info);
}

template <typename T, int (*F)(const typename T::HandleType*, sockaddr*,
                               int*)>
void GetSockOrPeerName(const v8::FunctionCallbackInfo<v8::Value>& args) {
  T* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder(),
                          args.GetReturnValue().Set(UV_EBADF));
  CHECK(args[0]->IsObject());
  sockaddr_storage storage;
  int addrlen = sizeof(storage);
  sockaddr* const addr = reinterpret_cast<sockaddr*>(&storage);
  const int err = F(
      reinterpret_cast<const typename T::HandleType*>(wrap->GetHandle()),
      addr, &addrlen);
  if (err == 0) AddressToJS(wrap->env(), addr, args[0].As<v8::Object>());
  args.GetReturnValue().Set(err);
}

}  // namespace vorn

#endif  // SRC_VORN_SOCKADDR_INL_H_
