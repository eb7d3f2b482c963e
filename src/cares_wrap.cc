// Binding "cares_wrap": resolver channels over c-ares polled by the loop,
// their queries and reply parsing, and the thread-pool system lookups.
#include "tracing/trace_event.h"
#include "cares_wrap.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "req_wrap-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace cares_wrap {

using v8::Array;
using v8::Context;
using v8::Exception;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Null;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace {

// c-ares start-up and clean-up count process-wide; main and worker threads
// may create and destroy channels at the same time.
Mutex ares_library_mutex;

constexpr size_t kTtlTableSize = 256;
// DNS record types and the class IN, as sent on the wire.
enum DnsType : int {
  kTypeA = 1,
  kTypeNs = 2,
  kTypeCname = 5,
  kTypeSoa = 6,
  kTypePtr = 12,
  kTypeMx = 15,
  kTypeTxt = 16,
  kTypeAaaa = 28,
  kTypeSrv = 33,
  kTypeNaptr = 35,
  kTypeAny = 255,
  kTypeCaa = 257,
};
constexpr int kClassIn = 1;
constexpr int kCnameOrA = -1;
constexpr size_t kAddressTextSize = INET6_ADDRSTRLEN;  // 46

struct AresDataDeleter {
  void operator()(void* data) const { ares_free_data(data); }
};
using AresData = std::unique_ptr<void, AresDataDeleter>;

// Numeric family of the address text, with its bytes; 0 when it is neither.
int ParseIP(const char* text, unsigned char out[16]) {
  if (uv_inet_pton(AF_INET, text, out) == 0) return 4;
  if (uv_inet_pton(AF_INET6, text, out) == 0) return 6;
  return 0;
}

const char* const kAresErrorCodes[] = {
    "ENODATA",         "EFORMERR",     "ESERVFAIL",   "ENOTFOUND",
    "ENOTIMP",         "EREFUSED",     "EBADQUERY",   "EBADNAME",
    "EBADFAMILY",      "EBADRESP",     "ECONNREFUSED", "ETIMEOUT",
    "EOF",             "EFILE",        "ENOMEM",      "EDESTRUCTION",
    "EBADSTR",         "EBADFLAGS",    "ENONAME",     "EBADHINTS",
    "ENOTINITIALIZED", "ELOADIPHLPAPI", "EADDRGETNETWORKPARAMS",
    "ECANCELLED"};

void ThrowAresError(Environment* env, int status) {
  Isolate* isolate = env->isolate();
  isolate->ThrowException(
      Exception::Error(OneByteString(isolate, ToErrorCodeString(status))));
}

}  // namespace

const char* ToErrorCodeString(int status) {
  if (status < 1 || status > static_cast<int>(arraysize(kAresErrorCodes)))
    return "UNKNOWN_ARES_ERROR";
  return kAresErrorCodes[status - 1];
}

// ---- Socket pollers ---------------------------------------------------------

namespace {

void ares_poll_cb(uv_poll_t* watcher, int status, int events) {
  VornAresTask* task = static_cast<VornAresTask*>(watcher->data);
  ChannelWrap* channel = task->channel;
  // Every socket event pushes the next time-out pass back by one period.
  if (channel->timer_handle() != nullptr)
    uv_timer_again(channel->timer_handle());
  if (status < 0) {
    ares_process_fd(channel->cares_channel(), task->sock, task->sock);
    return;
  }
  ares_process_fd(channel->cares_channel(),
                  events & UV_READABLE ? task->sock : ARES_SOCKET_BAD,
                  events & UV_WRITABLE ? task->sock : ARES_SOCKET_BAD);
}

void ares_poll_close_cb(uv_poll_t* watcher) {
  delete static_cast<VornAresTask*>(watcher->data);
}

void StartPoll(VornAresTask* task, int read, int write) {
  // A failed start leaves the query to the time-out pass.
  uv_poll_start(&task->poll_watcher,
                (read ? UV_READABLE : 0) | (write ? UV_WRITABLE : 0),
                ares_poll_cb);
}

void ares_sockstate_cb(void* data, ares_socket_t sock, int read, int write) {
  ChannelWrap* channel = static_cast<ChannelWrap*>(data);
  VornAresTask lookup_task;
  lookup_task.sock = sock;
  auto it = channel->task_list()->find(&lookup_task);
  VornAresTask* task = it == channel->task_list()->end() ? nullptr : *it;

  if (read || write) {
    if (task == nullptr) {
      channel->StartTimer();
      task = VornAresTask::Create(channel, sock);
      if (task == nullptr) return;
      channel->task_list()->insert(task);
    }
    StartPoll(task, read, write);
    return;
  }

  CHECK(task != nullptr &&
        "When an ares socket is closed we should have a handle for it");
  channel->task_list()->erase(it);
  channel->env()->CloseHandle(&task->poll_watcher, ares_poll_close_cb);
  if (channel->task_list()->empty()) channel->CloseTimer();
}

}  // namespace

VornAresTask* VornAresTask::Create(ChannelWrap* channel, ares_socket_t sock) {
  auto task = std::make_unique<VornAresTask>();
  task->channel = channel;
  task->sock = sock;
  if (uv_poll_init_socket(channel->env()->event_loop(), &task->poll_watcher,
                          sock) < 0) {
    return nullptr;
  }
  task->poll_watcher.data = task.get();
  return task.release();
}

void VornAresTask::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("channel", channel);
}

// ---- Channel ----------------------------------------------------------------

ChannelWrap::ChannelWrap(Environment* env, Local<Object> object, int timeout,
                         int tries)
    : AsyncWrap(env, object, PROVIDER_DNSCHANNEL),
      timeout_(timeout),
      tries_(tries) {
  MakeWeak();
  Setup();
}

ChannelWrap::~ChannelWrap() {
  // c-ares completes pending queries and reports every socket closed here,
  // which removes and closes the pollers.
  if (channel_ != nullptr) ares_destroy(channel_);
  if (library_started_) {
    Mutex::ScopedLock lock(ares_library_mutex);
    ares_library_cleanup();
  }
  CloseTimer();
}

void ChannelWrap::New(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.IsConstructCall());
  CHECK_EQ(args.Length(), 2);
  CHECK(args[0]->IsInt32());
  CHECK(args[1]->IsInt32());
  const int timeout = args[0].As<Int32>()->Value();
  const int tries = args[1].As<Int32>()->Value();
  Environment* env = Environment::GetCurrent(args);
  new ChannelWrap(env, args.This(), timeout, tries);
}

void ChannelWrap::Setup() {
  struct ares_options options;
  memset(&options, 0, sizeof(options));
  options.flags = ARES_FLAG_NOCHECKRESP;
  options.sock_state_cb = ares_sockstate_cb;
  options.sock_state_cb_data = this;
  options.timeout = timeout_;
  options.tries = tries_;

  if (!library_started_) {
    Mutex::ScopedLock lock(ares_library_mutex);
    int r = ares_library_init(ARES_LIB_INIT_ALL);
    if (r != ARES_SUCCESS) return ThrowAresError(env(), r);
  }

  int r = ares_init_options(&channel_, &options,
                            ARES_OPT_FLAGS | ARES_OPT_TRIES |
                                ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS);
  if (r == ARES_SUCCESS) {
    library_started_ = true;
    has_no_servers_ = false;
    return;
  }
  channel_ = nullptr;
  // Undo this object's one start-up, so the destructor does not undo it again.
  {
    Mutex::ScopedLock lock(ares_library_mutex);
    ares_library_cleanup();
  }
  library_started_ = false;
  ThrowAresError(env(), r);
}

bool ChannelWrap::EnsureServers() {
  if (channel_ == nullptr) return false;
  if (last_query_not_refused_ || !servers_unchecked_) return true;

  ares_addr_port_node* servers = nullptr;
  ares_get_servers_ports(channel_, &servers);
  if (servers == nullptr) return true;

  const bool is_fallback =
      servers->next == nullptr && servers->family == AF_INET &&
      servers->addr.addr4.s_addr == htonl(INADDR_LOOPBACK) &&
      servers->udp_port == 0 && servers->tcp_port == 0;
  ares_free_data(servers);
  if (!is_fallback) {
    servers_unchecked_ = false;
    return true;
  }
  // Read the system configuration afresh: a name server may have appeared.
  ares_destroy(channel_);
  channel_ = nullptr;
  CloseTimer();
  Setup();
  return channel_ != nullptr;
}

void ChannelWrap::StartTimer() {
  if (timer_handle_ == nullptr) {
    timer_handle_ = new uv_timer_t;
    timer_handle_->data = this;
    uv_timer_init(env()->event_loop(), timer_handle_);
  } else if (uv_is_active(reinterpret_cast<uv_handle_t*>(timer_handle_))) {
    return;
  }
  unsigned int period = static_cast<unsigned int>(timeout_);
  if (period == 0) period = 1;
  if (period > 1000) period = 1000;
  uv_timer_start(timer_handle_, AresTimeout, period, period);
}

void ChannelWrap::CloseTimer() {
  if (timer_handle_ == nullptr) return;
  env()->CloseHandle(timer_handle_, [](uv_timer_t* handle) { delete handle; });
  timer_handle_ = nullptr;
}

void ChannelWrap::AresTimeout(uv_timer_t* handle) {
  ChannelWrap* channel = static_cast<ChannelWrap*>(handle->data);
  CHECK_EQ(channel->timer_handle(), handle);
  CHECK(!channel->task_list()->empty());
  ares_process_fd(channel->cares_channel(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

void ChannelWrap::ModifyActivityQueryCount(int delta) {
  active_query_count_ += delta;
  CHECK_GE(active_query_count_, 0);
}

void ChannelWrap::MemoryInfo(MemoryTracker* tracker) const {
  if (timer_handle_ != nullptr)
    tracker->TrackFieldWithSize("timer_handle", sizeof(*timer_handle_),
                                "uv_timer_t");
  tracker->TrackFieldWithSize("task_list",
                              task_list_.size() * sizeof(VornAresTask),
                              "VornAresTask::List");
}

namespace {

void GetServers(const FunctionCallbackInfo<Value>& args) {
  ChannelWrap* channel;
  ASSIGN_OR_RETURN_UNWRAP(&channel, args.Holder());
  if (channel->cares_channel() == nullptr) return;
  Environment* env = channel->env();
  Local<Context> context = env->context();

  ares_addr_port_node* servers = nullptr;
  int r = ares_get_servers_ports(channel->cares_channel(), &servers);
  CHECK_EQ(r, ARES_SUCCESS);
  AresData owner_servers(servers);

  Local<Array> result = Array::New(env->isolate());
  uint32_t i = 0;
  for (ares_addr_port_node* cur = servers; cur != nullptr; cur = cur->next) {
    char ip[kAddressTextSize];
    CHECK_EQ(uv_inet_ntop(cur->family, &cur->addr, ip, sizeof(ip)), 0);
    Local<Value> pair[] = {OneByteString(env->isolate(), ip),
                           Integer::New(env->isolate(), cur->udp_port)};
    if (result->Set(context, i++, Array::New(env->isolate(), pair, 2))
            .IsNothing()) {
      return;
    }
  }
  args.GetReturnValue().Set(result);
}

}  // namespace

void SetServers(const FunctionCallbackInfo<Value>& args) {
  ChannelWrap* channel;
  ASSIGN_OR_RETURN_UNWRAP(&channel, args.Holder());
  if (channel->cares_channel() == nullptr) return;
  Environment* env = channel->env();
  Local<Context> context = env->context();

  if (channel->active_query_count() != 0)
    return args.GetReturnValue().Set(kPendingQueriesError);

  CHECK(args[0]->IsArray());
  Local<Array> list = args[0].As<Array>();
  const uint32_t len = list->Length();
  if (len == 0) {
    int r = ares_set_servers(channel->cares_channel(), nullptr);
    if (r == ARES_SUCCESS) channel->has_no_servers_ = true;
    return args.GetReturnValue().Set(r);
  }

  std::vector<ares_addr_port_node> servers(len);
  for (uint32_t i = 0; i < len; i++) {
    Local<Value> entry;
    if (!list->Get(context, i).ToLocal(&entry)) return;
    CHECK(entry->IsArray());
    Local<Array> triple = entry.As<Array>();
    Local<Value> family_v, address_v, port_v;
    if (!triple->Get(context, 0).ToLocal(&family_v) ||
        !triple->Get(context, 1).ToLocal(&address_v) ||
        !triple->Get(context, 2).ToLocal(&port_v)) {
      return;
    }
    int family, port;
    if (!family_v->Int32Value(context).To(&family) ||
        !port_v->Int32Value(context).To(&port)) {
      return;
    }
    CHECK_NE(family, 0);
    CHECK(address_v->IsString());
    Utf8Value address(env->isolate(), address_v);

    ares_addr_port_node* node = &servers[i];
    switch (family) {
      case 4:
        node->family = AF_INET;
        break;
      case 6:
        node->family = AF_INET6;
        break;
      default:
        UNREACHABLE("Bad address family.");
    }
    // Port 0 or out of range cannot name a server: refused like bad text.
    if (port <= 0 || port > 65535 ||
        uv_inet_pton(node->family, *address, &node->addr) != 0) {
      return args.GetReturnValue().Set(ARES_EBADSTR);
    }
    node->udp_port = port;
    node->tcp_port = port;
    node->next = i + 1 < len ? &servers[i + 1] : nullptr;
  }

  int r = ares_set_servers_ports(channel->cares_channel(), servers.data());
  if (r == ARES_SUCCESS) {
    channel->servers_unchecked_ = false;
    channel->has_no_servers_ = false;
  }
  args.GetReturnValue().Set(r);
}

namespace {

void SetLocalAddress(const FunctionCallbackInfo<Value>& args) {
  ChannelWrap* channel;
  ASSIGN_OR_RETURN_UNWRAP(&channel, args.Holder());
  if (channel->cares_channel() == nullptr) return;
  Environment* env = channel->env();
  ares_channel ch = channel->cares_channel();

  CHECK_EQ(args.Length(), 2);
  CHECK(args[0]->IsString());

  auto set = [ch](int family, const unsigned char* addr) {
    if (family == 4) {
      uint32_t net;
      memcpy(&net, addr, sizeof(net));
      ares_set_local_ip4(ch, ntohl(net));
    } else {
      ares_set_local_ip6(ch, addr);
    }
  };

  unsigned char addr0[16];
  Utf8Value ip0(env->isolate(), args[0]);
  const int family0 = ParseIP(*ip0, addr0);
  if (family0 == 0)
    return THROW_ERR_INVALID_ARG_VALUE(env, "Invalid IP address.");
  set(family0, addr0);

  if (args[1]->IsUndefined()) {
    // Only one family given: the other goes back to "any".
    static const unsigned char zeros[16] = {0};
    set(family0 == 4 ? 6 : 4, zeros);
    return;
  }

  CHECK(args[1]->IsString());
  unsigned char addr1[16];
  Utf8Value ip1(env->isolate(), args[1]);
  const int family1 = ParseIP(*ip1, addr1);
  if (family1 == 0)
    return THROW_ERR_INVALID_ARG_VALUE(env, "Invalid IP address.");
  if (family1 == family0) {
    return THROW_ERR_INVALID_ARG_VALUE(
        env, family0 == 4 ? "Cannot specify two IPv4 addresses."
                          : "Cannot specify two IPv6 addresses.");
  }
  set(family1, addr1);
}

void Cancel(const FunctionCallbackInfo<Value>& args) {
  ChannelWrap* channel;
  ASSIGN_OR_RETURN_UNWRAP(&channel, args.Holder());
  if (channel->cares_channel() == nullptr) return;
  ares_cancel(channel->cares_channel());
}

// ---- Reply parsing ----------------------------------------------------------

using HostentPointer = DeleteFnPtr<hostent, ares_free_hostent>;

bool Append(Local<Context> context, Local<Array> array, Local<Value> value) {
  return array->Set(context, array->Length(), value).IsJust();
}

// An object with the given properties in order; empty on failure.
v8::MaybeLocal<Object> MakeRecord(Environment* env,
                                  std::initializer_list<Local<String>> keys,
                                  std::initializer_list<Local<Value>> values) {
  Local<Context> context = env->context();
  Local<Object> obj = Object::New(env->isolate());
  auto v = values.begin();
  for (auto k = keys.begin(); k != keys.end(); ++k, ++v) {
    if (obj->Set(context, *k, *v).IsNothing()) return {};
  }
  return obj;
}

// Appends a record of a list answer; inside an ANY answer it also carries
// its record type.
bool AppendRecord(Environment* env, Local<Array> ret, bool with_type,
                  Local<String> type, std::initializer_list<Local<String>> keys,
                  std::initializer_list<Local<Value>> values) {
  Local<Object> obj;
  return MakeRecord(env, keys, values).ToLocal(&obj) &&
         (!with_type ||
          obj->Set(env->context(), env->type_string(), type).IsJust()) &&
         Append(env->context(), ret, obj);
}

// Answer count of the header, so ANY can hold a TTL for every address.
size_t AnswerCount(const unsigned char* buf, size_t len) {
  if (len < 12) return 0;
  return (static_cast<size_t>(buf[6]) << 8) | buf[7];
}

int ParseGeneralReply(Environment* env, const unsigned char* buf, int len,
                      int* type, Local<Array> ret,
                      std::vector<uint32_t>* ttls = nullptr,
                      size_t ttl_capacity = kTtlTableSize) {
  hostent* raw_host = nullptr;
  int status;
  switch (*type) {
    case kTypeA:
    case kTypeCname:
    case kCnameOrA: {
      std::vector<ares_addrttl> table(ttl_capacity);
      int count = static_cast<int>(table.size());
      status = ares_parse_a_reply(buf, len, &raw_host, table.data(), &count);
      if (status == ARES_SUCCESS && ttls != nullptr) {
        for (int i = 0; i < count; i++) ttls->push_back(table[i].ttl);
      }
      break;
    }
    case kTypeAaaa: {
      std::vector<ares_addr6ttl> table(ttl_capacity);
      int count = static_cast<int>(table.size());
      status = ares_parse_aaaa_reply(buf, len, &raw_host, table.data(), &count);
      if (status == ARES_SUCCESS && ttls != nullptr) {
        for (int i = 0; i < count; i++) ttls->push_back(table[i].ttl);
      }
      break;
    }
    case kTypeNs:
      status = ares_parse_ns_reply(buf, len, &raw_host);
      break;
    case kTypePtr:
      status = ares_parse_ptr_reply(buf, len, nullptr, 0, AF_INET, &raw_host);
      break;
    default:
      UNREACHABLE("Bad NS type");
  }
  if (status != ARES_SUCCESS) return status;
  CHECK_NOT_NULL(raw_host);
  HostentPointer host(raw_host);

  if (*type == kCnameOrA) {
    const bool has_cname = host->h_name != nullptr &&
                           host->h_aliases != nullptr &&
                           host->h_aliases[0] != nullptr;
    *type = has_cname ? kTypeCname : kTypeA;
  }

  Local<Context> context = env->context();
  Isolate* isolate = env->isolate();
  if (*type == kTypeCname) {
    if (!Append(context, ret, OneByteString(isolate, host->h_name)))
      return ARES_ENOMEM;
  } else if (*type == kTypeNs || *type == kTypePtr) {
    for (char** alias = host->h_aliases; alias && *alias; alias++) {
      if (!Append(context, ret, OneByteString(isolate, *alias)))
        return ARES_ENOMEM;
    }
  } else {
    for (char** addr = host->h_addr_list; addr && *addr; addr++) {
      char ip[kAddressTextSize];
      if (uv_inet_ntop(host->h_addrtype, *addr, ip, sizeof(ip)) != 0) continue;
      if (!Append(context, ret, OneByteString(isolate, ip))) return ARES_ENOMEM;
    }
  }
  return ARES_SUCCESS;
}

int ParseMxReply(Environment* env, const unsigned char* buf, int len,
                 Local<Array> ret, bool with_type) {
  ares_mx_reply* mx = nullptr;
  int status = ares_parse_mx_reply(buf, len, &mx);
  if (status != ARES_SUCCESS) return status;
  AresData owner_mx(mx);
  Isolate* isolate = env->isolate();
  for (ares_mx_reply* cur = mx; cur != nullptr; cur = cur->next) {
    if (!AppendRecord(env, ret, with_type, env->mx_string(),
                      {env->exchange_string(), env->priority_string()},
                      {OneByteString(isolate, cur->host),
                       Integer::New(isolate, cur->priority)})) {
      return ARES_ENOMEM;
    }
  }
  return ARES_SUCCESS;
}

int ParseTxtReply(Environment* env, const unsigned char* buf, int len,
                  Local<Array> ret, bool with_type) {
  ares_txt_ext* txt = nullptr;
  int status = ares_parse_txt_reply_ext(buf, len, &txt);
  if (status != ARES_SUCCESS) return status;
  AresData owner_txt(txt);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();

  Local<Array> chunks;
  auto flush = [&]() -> bool {
    if (chunks.IsEmpty()) return true;
    if (!with_type) return Append(context, ret, chunks);
    return AppendRecord(env, ret, true, env->txt_string(),
                        {env->entries_string()}, {chunks});
  };
  for (ares_txt_ext* cur = txt; cur != nullptr; cur = cur->next) {
    Local<String> text;
    if (!String::NewFromOneByte(isolate, cur->txt, v8::NewStringType::kNormal,
                                static_cast<int>(cur->length))
             .ToLocal(&text)) {
      return ARES_ENOMEM;
    }
    if (cur->record_start || chunks.IsEmpty()) {
      if (!flush()) return ARES_ENOMEM;
      chunks = Array::New(isolate);
    }
    if (!Append(context, chunks, text)) return ARES_ENOMEM;
  }
  return flush() ? ARES_SUCCESS : ARES_ENOMEM;
}

int ParseSrvReply(Environment* env, const unsigned char* buf, int len,
                  Local<Array> ret, bool with_type) {
  ares_srv_reply* srv = nullptr;
  int status = ares_parse_srv_reply(buf, len, &srv);
  if (status != ARES_SUCCESS) return status;
  AresData owner_srv(srv);
  Isolate* isolate = env->isolate();
  for (ares_srv_reply* cur = srv; cur != nullptr; cur = cur->next) {
    if (!AppendRecord(env, ret, with_type, env->srv_string(),
                      {env->name_string(), env->port_string(),
                       env->priority_string(), env->weight_string()},
                      {OneByteString(isolate, cur->host),
                       Integer::New(isolate, cur->port),
                       Integer::New(isolate, cur->priority),
                       Integer::New(isolate, cur->weight)})) {
      return ARES_ENOMEM;
    }
  }
  return ARES_SUCCESS;
}

int ParseNaptrReply(Environment* env, const unsigned char* buf, int len,
                    Local<Array> ret, bool with_type) {
  ares_naptr_reply* naptr = nullptr;
  int status = ares_parse_naptr_reply(buf, len, &naptr);
  if (status != ARES_SUCCESS) return status;
  AresData owner_naptr(naptr);
  Isolate* isolate = env->isolate();
  auto text = [isolate](const unsigned char* s) {
    return OneByteString(isolate, reinterpret_cast<const char*>(s));
  };
  for (ares_naptr_reply* cur = naptr; cur != nullptr; cur = cur->next) {
    if (!AppendRecord(env, ret, with_type, env->naptr_string(),
                      {env->flags_string(), env->service_string(),
                       env->regexp_string(), env->replacement_string(),
                       env->order_string(), env->preference_string()},
                      {text(cur->flags), text(cur->service), text(cur->regexp),
                       OneByteString(isolate, cur->replacement),
                       Integer::New(isolate, cur->order),
                       Integer::New(isolate, cur->preference)})) {
      return ARES_ENOMEM;
    }
  }
  return ARES_SUCCESS;
}

int ParseCaaReply(Environment* env, const unsigned char* buf, int len,
                  Local<Array> ret, bool with_type) {
  ares_caa_reply* caa = nullptr;
  int status = ares_parse_caa_reply(buf, len, &caa);
  if (status != ARES_SUCCESS) return status;
  AresData owner_caa(caa);
  Isolate* isolate = env->isolate();
  for (ares_caa_reply* cur = caa; cur != nullptr; cur = cur->next) {
    Local<String> tag, value;
    if (!String::NewFromOneByte(isolate, cur->property,
                                v8::NewStringType::kNormal,
                                static_cast<int>(cur->plength))
             .ToLocal(&tag) ||
        !String::NewFromOneByte(isolate, cur->value,
                                v8::NewStringType::kNormal,
                                static_cast<int>(cur->length))
             .ToLocal(&value) ||
        !AppendRecord(env, ret, with_type, env->caa_string(),
                      {env->critical_string(), tag},
                      {Integer::New(isolate, cur->critical), value})) {
      return ARES_ENOMEM;
    }
  }
  return ARES_SUCCESS;
}

v8::MaybeLocal<Object> MakeSoaRecord(Environment* env, const char* nsname,
                                     const char* hostmaster, uint32_t serial,
                                     uint32_t refresh, uint32_t retry,
                                     uint32_t expire, uint32_t minttl) {
  Isolate* isolate = env->isolate();
  return MakeRecord(
      env,
      {env->nsname_string(), env->hostmaster_string(), env->serial_string(),
       env->refresh_string(), env->retry_string(), env->expire_string(),
       env->minttl_string()},
      {OneByteString(isolate, nsname), OneByteString(isolate, hostmaster),
       Integer::NewFromUnsigned(isolate, serial),
       Integer::New(isolate, static_cast<int32_t>(refresh)),
       Integer::New(isolate, static_cast<int32_t>(retry)),
       Integer::New(isolate, static_cast<int32_t>(expire)),
       Integer::NewFromUnsigned(isolate, minttl)});
}

// A name at `offset` of the answer; never reads outside it.
int ExpandName(const unsigned char* buf, size_t len, size_t offset,
               std::string* out, size_t* encoded_len) {
  if (offset >= len) return ARES_EBADRESP;
  char* name = nullptr;
  long enclen = 0;  // NOLINT(runtime/int): c-ares's type
  int status = ares_expand_name(buf + offset, buf, static_cast<int>(len),
                                &name, &enclen);
  if (status != ARES_SUCCESS)
    return status == ARES_EBADNAME ? ARES_EBADRESP : status;
  out->assign(name);
  ares_free_string(name);
  *encoded_len = static_cast<size_t>(enclen);
  return ARES_SUCCESS;
}

uint16_t ReadU16(const unsigned char* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t ReadU32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) |
         (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The first SOA record among the answers of an ANY reply (ares's own SOA
// parser only looks at the first answer). Leaves `soa` empty when none.
int ScanAnswersForSoa(Environment* env, const unsigned char* buf, size_t len,
                      Local<Object>* soa) {
  if (len < 12) return ARES_EBADRESP;
  const size_t ancount = AnswerCount(buf, len);
  std::string name;
  size_t enclen;
  int status = ExpandName(buf, len, 12, &name, &enclen);
  if (status != ARES_SUCCESS) return status;
  size_t p = 12 + enclen + 4;
  if (p > len) return ARES_EBADRESP;

  for (size_t i = 0; i < ancount; i++) {
    status = ExpandName(buf, len, p, &name, &enclen);
    if (status != ARES_SUCCESS) return status;
    p += enclen;
    if (p + 10 > len) return ARES_EBADRESP;
    const uint16_t type = ReadU16(buf + p);
    const uint16_t dlen = ReadU16(buf + p + 8);
    p += 10;
    if (type != kTypeSoa) {
      p += dlen;
      continue;
    }
    std::string nsname, hostmaster;
    status = ExpandName(buf, len, p, &nsname, &enclen);
    if (status != ARES_SUCCESS) return status;
    p += enclen;
    status = ExpandName(buf, len, p, &hostmaster, &enclen);
    if (status != ARES_SUCCESS) return status;
    p += enclen;
    if (p + 20 > len) return ARES_EBADRESP;
    Local<Object> obj;
    if (!MakeSoaRecord(env, nsname.c_str(), hostmaster.c_str(),
                       ReadU32(buf + p), ReadU32(buf + p + 4),
                       ReadU32(buf + p + 8), ReadU32(buf + p + 12),
                       ReadU32(buf + p + 16))
             .ToLocal(&obj) ||
        obj->Set(env->context(), env->type_string(), env->soa_string())
            .IsNothing()) {
      return ARES_ENOMEM;
    }
    *soa = obj;
    return ARES_SUCCESS;
  }
  return ARES_SUCCESS;
}

// Replaces entries [from, end) of `ret` by records built by `make`.
template <typename Fn>
int ReplaceEntries(Environment* env, Local<Array> ret, uint32_t from, Fn make) {
  Local<Context> context = env->context();
  for (uint32_t i = from; i < ret->Length(); i++) {
    Local<Value> value;
    Local<Object> obj;
    if (!ret->Get(context, i).ToLocal(&value) ||
        !make(i - from, value).ToLocal(&obj) ||
        ret->Set(context, i, obj).IsNothing()) {
      return ARES_ENOMEM;
    }
  }
  return ARES_SUCCESS;
}

int ReplaceWithNamed(Environment* env, Local<Array> ret, uint32_t from,
                     Local<String> type) {
  return ReplaceEntries(env, ret, from, [&](uint32_t, Local<Value> value) {
    return MakeRecord(env, {env->value_string(), env->type_string()},
                      {value, type});
  });
}

int ReplaceWithAddresses(Environment* env, Local<Array> ret, uint32_t from,
                         const std::vector<uint32_t>& ttls,
                         Local<String> type) {
  // Every address needs its TTL; a count that disagrees is a bad answer.
  if (ttls.size() != ret->Length() - from) return ARES_EBADRESP;
  return ReplaceEntries(env, ret, from, [&](uint32_t i, Local<Value> value) {
    return MakeRecord(
        env, {env->address_string(), env->ttl_string(), env->type_string()},
        {value, Integer::NewFromUnsigned(env->isolate(), ttls[i]), type});
  });
}

bool IsMissing(int status) {
  return status != ARES_SUCCESS && status != ARES_ENODATA;
}

// ---- Record kinds -----------------------------------------------------------

template <typename Traits>
int SendQuery(QueryWrap<Traits>* wrap, const char* name) {
  // A failed re-creation leaves no channel to send on; its error is pending.
  if (!wrap->channel()->EnsureServers()) return UV_EINVAL;
  if (wrap->channel()->has_no_servers()) {
    // The answer c-ares would give, without its leak.
    QueryWrap<Traits>::Callback(wrap->MakeCallbackPointer(), ARES_ESERVFAIL,
                                0, nullptr, 0);
    return 0;
  }
  ares_query(wrap->channel()->cares_channel(), name, kClassIn, Traits::type,
             QueryWrap<Traits>::Callback, wrap->MakeCallbackPointer());
  return 0;
}

// Kind, script method, event name, DNS type.
#define FORWARD_QUERY_TYPES(V)                                                \
  V(Any, queryAny, "resolveAny", kTypeAny)                                    \
  V(A, queryA, "resolve4", kTypeA)                                            \
  V(Aaaa, queryAaaa, "resolve6", kTypeAaaa)                                   \
  V(Caa, queryCaa, "resolveCaa", kTypeCaa)                                    \
  V(Cname, queryCname, "resolveCname", kTypeCname)                            \
  V(Mx, queryMx, "resolveMx", kTypeMx)                                        \
  V(Ns, queryNs, "resolveNs", kTypeNs)                                        \
  V(Txt, queryTxt, "resolveTxt", kTypeTxt)                                    \
  V(Srv, querySrv, "resolveSrv", kTypeSrv)                                    \
  V(Ptr, queryPtr, "resolvePtr", kTypePtr)                                    \
  V(Naptr, queryNaptr, "resolveNaptr", kTypeNaptr)                            \
  V(Soa, querySoa, "resolveSoa", kTypeSoa)

#define V(Kind, method, event, dns_type)                                      \
  struct Kind##Traits {                                                       \
    static constexpr const char* name = event;                                \
    static constexpr int type = dns_type;                                     \
    static int Send(QueryWrap<Kind##Traits>* wrap, const char* text) {        \
      return SendQuery(wrap, text);                                           \
    }                                                                         \
    static int Parse(QueryWrap<Kind##Traits>* wrap,                           \
                     const ResponseData& response);                           \
  };
FORWARD_QUERY_TYPES(V)
#undef V

struct ReverseTraits {
  static constexpr const char* name = "reverse";
  static int Send(QueryWrap<ReverseTraits>* wrap, const char* text);
  static int Parse(QueryWrap<ReverseTraits>* wrap,
                   const ResponseData& response);
};

int ReverseTraits::Send(QueryWrap<ReverseTraits>* wrap, const char* text) {
  unsigned char address[16];
  const int family = ParseIP(text, address);
  if (family == 0) return UV_EINVAL;
  if (wrap->channel()->cares_channel() == nullptr) return UV_EINVAL;
  ares_gethostbyaddr(wrap->channel()->cares_channel(), address,
                     family == 4 ? 4 : 16, family == 4 ? AF_INET : AF_INET6,
                     QueryWrap<ReverseTraits>::Callback,
                     wrap->MakeCallbackPointer());
  return 0;
}

int ReverseTraits::Parse(QueryWrap<ReverseTraits>* wrap,
                         const ResponseData& response) {
  if (!response.holds_hostent || !response.host) return ARES_EBADRESP;
  Environment* env = wrap->env();
  Local<Array> names = Array::New(env->isolate());
  for (const std::string& alias : response.host->aliases) {
    if (!Append(env->context(), names,
                OneByteString(env->isolate(), alias.c_str()))) {
      return ARES_ENOMEM;
    }
  }
  wrap->CallOnComplete(names);
  return ARES_SUCCESS;
}

template <typename Traits>
int ParseAddresses(QueryWrap<Traits>* wrap, const ResponseData& response,
                   int type) {
  if (response.holds_hostent) return ARES_EBADRESP;
  Environment* env = wrap->env();
  Local<Array> addresses = Array::New(env->isolate());
  std::vector<uint32_t> ttls;
  int status = ParseGeneralReply(env, response.answer.data(),
                                 static_cast<int>(response.answer.size()),
                                 &type, addresses, &ttls);
  if (status != ARES_SUCCESS) return status;
  std::vector<Local<Value>> ttl_values;
  ttl_values.reserve(ttls.size());
  for (uint32_t ttl : ttls)
    ttl_values.push_back(Integer::NewFromUnsigned(env->isolate(), ttl));
  wrap->CallOnComplete(
      addresses,
      Array::New(env->isolate(), ttl_values.data(), ttl_values.size()));
  return ARES_SUCCESS;
}

template <typename Traits>
int ParseNames(QueryWrap<Traits>* wrap, const ResponseData& response,
               int type) {
  if (response.holds_hostent) return ARES_EBADRESP;
  Environment* env = wrap->env();
  Local<Array> names = Array::New(env->isolate());
  int status = ParseGeneralReply(env, response.answer.data(),
                                 static_cast<int>(response.answer.size()),
                                 &type, names);
  if (status != ARES_SUCCESS) return status;
  wrap->CallOnComplete(names);
  return ARES_SUCCESS;
}

using ListParser = int (*)(Environment*, const unsigned char*, int,
                           Local<Array>, bool);

template <typename Traits>
int ParseList(QueryWrap<Traits>* wrap, const ResponseData& response,
              ListParser parse) {
  if (response.holds_hostent) return ARES_EBADRESP;
  Environment* env = wrap->env();
  Local<Array> records = Array::New(env->isolate());
  int status = parse(env, response.answer.data(),
                     static_cast<int>(response.answer.size()), records, false);
  if (status != ARES_SUCCESS) return status;
  wrap->CallOnComplete(records);
  return ARES_SUCCESS;
}

int ATraits::Parse(QueryWrap<ATraits>* wrap, const ResponseData& response) {
  return ParseAddresses(wrap, response, kTypeA);
}

int AaaaTraits::Parse(QueryWrap<AaaaTraits>* wrap,
                      const ResponseData& response) {
  return ParseAddresses(wrap, response, kTypeAaaa);
}

int CnameTraits::Parse(QueryWrap<CnameTraits>* wrap,
                       const ResponseData& response) {
  return ParseNames(wrap, response, kTypeCname);
}

int NsTraits::Parse(QueryWrap<NsTraits>* wrap, const ResponseData& response) {
  return ParseNames(wrap, response, kTypeNs);
}

int PtrTraits::Parse(QueryWrap<PtrTraits>* wrap, const ResponseData& response) {
  return ParseNames(wrap, response, kTypePtr);
}

int MxTraits::Parse(QueryWrap<MxTraits>* wrap, const ResponseData& response) {
  return ParseList(wrap, response, ParseMxReply);
}

int TxtTraits::Parse(QueryWrap<TxtTraits>* wrap, const ResponseData& response) {
  return ParseList(wrap, response, ParseTxtReply);
}

int SrvTraits::Parse(QueryWrap<SrvTraits>* wrap, const ResponseData& response) {
  return ParseList(wrap, response, ParseSrvReply);
}

int NaptrTraits::Parse(QueryWrap<NaptrTraits>* wrap,
                       const ResponseData& response) {
  return ParseList(wrap, response, ParseNaptrReply);
}

int CaaTraits::Parse(QueryWrap<CaaTraits>* wrap, const ResponseData& response) {
  return ParseList(wrap, response, ParseCaaReply);
}

int SoaTraits::Parse(QueryWrap<SoaTraits>* wrap, const ResponseData& response) {
  if (response.holds_hostent) return ARES_EBADRESP;
  ares_soa_reply* soa = nullptr;
  int status = ares_parse_soa_reply(response.answer.data(),
                                    static_cast<int>(response.answer.size()),
                                    &soa);
  if (status != ARES_SUCCESS) return status;
  AresData owner_soa(soa);
  Local<Object> obj;
  if (!MakeSoaRecord(wrap->env(), soa->nsname, soa->hostmaster, soa->serial,
                     soa->refresh, soa->retry, soa->expire, soa->minttl)
           .ToLocal(&obj)) {
    return ARES_ENOMEM;
  }
  wrap->CallOnComplete(obj);
  return ARES_SUCCESS;
}

int AnyTraits::Parse(QueryWrap<AnyTraits>* wrap, const ResponseData& response) {
  if (response.holds_hostent) return ARES_EBADRESP;
  Environment* env = wrap->env();
  const unsigned char* buf = response.answer.data();
  const int len = static_cast<int>(response.answer.size());
  // Room for a TTL per answer record, so no address goes without one.
  const size_t ttl_capacity = std::max(kTtlTableSize, AnswerCount(buf, len));
  Local<Array> ret = Array::New(env->isolate());
  // NS and PTR answers: names tagged with their record type.
  auto append_named = [&](int name_type, Local<String> type_string) {
    const uint32_t first = ret->Length();
    int result = ParseGeneralReply(env, buf, len, &name_type, ret);
    if (IsMissing(result)) return result;
    return ReplaceWithNamed(env, ret, first, type_string);
  };

  int type = kCnameOrA;
  uint32_t from = ret->Length();
  std::vector<uint32_t> ttls;
  int status =
      ParseGeneralReply(env, buf, len, &type, ret, &ttls, ttl_capacity);
  if (IsMissing(status)) return status;
  if (type == kTypeA) {
    status = ReplaceWithAddresses(env, ret, from, ttls, env->a_string());
  } else {
    status = ReplaceWithNamed(env, ret, from, env->cname_string());
  }
  if (status != ARES_SUCCESS) return status;

  type = kTypeAaaa;
  from = ret->Length();
  ttls.clear();
  status = ParseGeneralReply(env, buf, len, &type, ret, &ttls, ttl_capacity);
  if (IsMissing(status)) return status;
  status = ReplaceWithAddresses(env, ret, from, ttls, env->aaaa_string());
  if (status != ARES_SUCCESS) return status;

  status = ParseMxReply(env, buf, len, ret, true);
  if (IsMissing(status)) return status;

  status = append_named(kTypeNs, env->ns_string());
  if (status != ARES_SUCCESS) return status;

  status = ParseTxtReply(env, buf, len, ret, true);
  if (IsMissing(status)) return status;

  status = ParseSrvReply(env, buf, len, ret, true);
  if (IsMissing(status)) return status;

  status = append_named(kTypePtr, env->ptr_string());
  if (status != ARES_SUCCESS) return status;

  status = ParseNaptrReply(env, buf, len, ret, true);
  if (IsMissing(status)) return status;

  Local<Object> soa;
  status = ScanAnswersForSoa(env, buf, static_cast<size_t>(len), &soa);
  if (status != ARES_SUCCESS) return status;
  if (!soa.IsEmpty() && !Append(env->context(), ret, soa)) return ARES_ENOMEM;

  status = ParseCaaReply(env, buf, len, ret, true);
  if (IsMissing(status)) return status;

  wrap->CallOnComplete(ret);
  return ARES_SUCCESS;
}

}  // namespace

// ---- Query objects ----------------------------------------------------------

template <typename Traits>
QueryWrap<Traits>::QueryWrap(ChannelWrap* channel, Local<Object> req)
    : AsyncWrap(channel->env(), req, PROVIDER_QUERYWRAP), channel_(channel) {}

template <typename Traits>
QueryWrap<Traits>::~QueryWrap() {
  CHECK(!object().IsEmpty());
  // c-ares still holds the cell: its late completion must find nothing.
  if (callback_ptr_ != nullptr) *callback_ptr_ = nullptr;
}

template <typename Traits>
void QueryWrap<Traits>::Query(const FunctionCallbackInfo<Value>& args) {
  ChannelWrap* channel;
  ASSIGN_OR_RETURN_UNWRAP(&channel, args.Holder());
  CHECK(!args.IsConstructCall());
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsString());
  Utf8Value name(channel->env()->isolate(), args[1]);

  // Owned by itself until its completion has run (no weak reference).
  auto* wrap = new QueryWrap<Traits>(channel, args[0].As<Object>());
  channel->ModifyActivityQueryCount(1);
  int err = wrap->Send(*name);
  if (err != 0) {
    channel->ModifyActivityQueryCount(-1);
    delete wrap;
  }
  args.GetReturnValue().Set(err);
}

template <typename Traits>
void* QueryWrap<Traits>::MakeCallbackPointer() {
  CHECK_NULL(callback_ptr_);
  callback_ptr_ = new QueryWrap<Traits>*(this);
  return callback_ptr_;
}

template <typename Traits>
QueryWrap<Traits>* QueryWrap<Traits>::TakeFromCell(void* arg) {
  auto* cell = static_cast<QueryWrap<Traits>**>(arg);
  QueryWrap<Traits>* wrap = *cell;
  delete cell;
  if (wrap != nullptr) wrap->callback_ptr_ = nullptr;
  return wrap;
}

template <typename Traits>
void QueryWrap<Traits>::Callback(void* arg, int status, int timeouts,
                                 unsigned char* answer_buf, int answer_len) {
  QueryWrap<Traits>* wrap = TakeFromCell(arg);
  if (wrap == nullptr) return;

  auto data = std::make_unique<ResponseData>();
  data->status = status;
  if (status == ARES_SUCCESS && answer_buf != nullptr && answer_len > 0)
    data->answer.assign(answer_buf, answer_buf + answer_len);
  wrap->QueueResponseCallback(std::move(data));
}

template <typename Traits>
void QueryWrap<Traits>::Callback(void* arg, int status, int timeouts,
                                 struct hostent* host) {
  QueryWrap<Traits>* wrap = TakeFromCell(arg);
  if (wrap == nullptr) return;

  auto data = std::make_unique<ResponseData>();
  data->status = status;
  data->holds_hostent = true;
  if (status == ARES_SUCCESS && host != nullptr) {
    auto copy = std::make_unique<HostEntry>();
    if (host->h_name != nullptr) copy->name = host->h_name;
    for (char** alias = host->h_aliases; alias && *alias; alias++)
      copy->aliases.emplace_back(*alias);
    copy->addrtype = host->h_addrtype;
    copy->length = host->h_length;
    for (char** addr = host->h_addr_list; addr && *addr; addr++)
      copy->addresses.emplace_back(*addr, host->h_length);
    data->host = std::move(copy);
  }
  wrap->QueueResponseCallback(std::move(data));
}

template <typename Traits>
void QueryWrap<Traits>::QueueResponseCallback(
    std::unique_ptr<ResponseData> data) {
  const int status = data->status;
  response_data_ = std::move(data);
  // The script hears of the answer on a later loop pass, also when c-ares
  // answered from inside the sending call.
  BaseObjectPtr<QueryWrap<Traits>> strong_ref{this};
  env()->SetImmediate([strong_ref](Environment*) {
    strong_ref->AfterResponse();
    strong_ref->Detach();
  });
  channel_->set_last_query_not_refused(status != ARES_ECONNREFUSED);
  channel_->ModifyActivityQueryCount(-1);
}

template <typename Traits>
void QueryWrap<Traits>::AfterResponse() {
  CHECK(response_data_);
  HandleScope handle_scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  int status = response_data_->status;
  if (status != ARES_SUCCESS) return ParseError(status);
  status = Traits::Parse(this, *response_data_);
  if (status != ARES_SUCCESS) ParseError(status);
}

template <typename Traits>
void QueryWrap<Traits>::ParseError(int status) {
  CHECK_NE(status, ARES_SUCCESS);
  HandleScope handle_scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  Local<Value> arg = OneByteString(env()->isolate(), ToErrorCodeString(status));
  MakeCallback(env()->oncomplete_string(), 1, &arg);
}

template <typename Traits>
void QueryWrap<Traits>::CallOnComplete(Local<Value> answer,
                                       Local<Value> extra) {
  HandleScope handle_scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  Local<Value> argv[] = {Integer::New(env()->isolate(), 0), answer, extra};
  MakeCallback(env()->oncomplete_string(), extra.IsEmpty() ? 2 : 3, argv);
}

template <typename Traits>
void QueryWrap<Traits>::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("channel", channel_);
  if (response_data_ && !response_data_->answer.empty())
    tracker->TrackFieldWithSize("response", response_data_->answer.size());
}

// ---- System lookups ---------------------------------------------------------

GetAddrInfoReqWrap::GetAddrInfoReqWrap(Environment* env,
                                       Local<Object> req_wrap_obj,
                                       bool verbatim)
    : ReqWrap(env, req_wrap_obj, PROVIDER_GETADDRINFOREQWRAP),
      verbatim_(verbatim) {}

GetNameInfoReqWrap::GetNameInfoReqWrap(Environment* env,
                                       Local<Object> req_wrap_obj)
    : ReqWrap(env, req_wrap_obj, PROVIDER_GETNAMEINFOREQWRAP) {}

namespace {

void AfterGetAddrInfo(uv_getaddrinfo_t* req, int status, addrinfo* res) {
  DeleteFnPtr<addrinfo, uv_freeaddrinfo> owned_res(res);
  BaseObjectPtr<GetAddrInfoReqWrap> req_wrap{static_cast<GetAddrInfoReqWrap*>(
      ReqWrap<uv_getaddrinfo_t>::FromRequest(req))};
  int address_count = 0;
  for (const addrinfo* p = res; p != nullptr; p = p->ai_next) ++address_count;
  TRACE_EVENT_NESTABLE_ASYNC_END2("vorn,vorn.dns,vorn.dns.native", "lookup",
                                  req_wrap.get(), "count", address_count,
                                  "verbatim",
                                  req_wrap->verbatim());
  Environment* env = req_wrap->env();
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());

  Local<Value> argv[] = {Integer::New(isolate, status), Null(isolate)};
  if (status == 0) {
    Local<Array> results = Array::New(isolate);
    uint32_t n = 0;
    // Without verbatim, IPv4 addresses go first, each family in list order.
    auto add = [&](bool want_ipv4, bool want_ipv6) -> bool {
      for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
        CHECK_EQ(p->ai_socktype, SOCK_STREAM);
        const void* addr;
        if (p->ai_family == AF_INET && want_ipv4) {
          addr = &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr;
        } else if (p->ai_family == AF_INET6 && want_ipv6) {
          addr = &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr;
        } else {
          continue;
        }
        char ip[kAddressTextSize];
        if (uv_inet_ntop(p->ai_family, addr, ip, sizeof(ip)) != 0) continue;
        if (results->Set(env->context(), n++, OneByteString(isolate, ip))
                .IsNothing()) {
          return false;
        }
      }
      return true;
    };
    const bool ok = req_wrap->verbatim() ? add(true, true)
                                         : add(true, false) && add(false, true);
    if (!ok) return;
    if (n == 0) argv[0] = Integer::New(isolate, UV_EAI_NODATA);
    argv[1] = results;
  }
  req_wrap->MakeCallback(env->oncomplete_string(), arraysize(argv), argv);
}

void AfterGetNameInfo(uv_getnameinfo_t* req, int status, const char* hostname,
                      const char* service) {
  BaseObjectPtr<GetNameInfoReqWrap> req_wrap{static_cast<GetNameInfoReqWrap*>(
      ReqWrap<uv_getnameinfo_t>::FromRequest(req))};
  TRACE_EVENT_NESTABLE_ASYNC_END2("vorn,vorn.dns,vorn.dns.native",
                                  "lookupService", req_wrap.get(), "hostname",
                                  std::string(hostname ? hostname : ""),
                                  "service",
                                  std::string(service ? service : ""));
  Environment* env = req_wrap->env();
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());

  Local<Value> argv[] = {Integer::New(isolate, status), Null(isolate),
                         Null(isolate)};
  if (status == 0) {
    argv[1] = OneByteString(isolate, hostname);
    argv[2] = OneByteString(isolate, service);
  }
  req_wrap->MakeCallback(env->oncomplete_string(), arraysize(argv), argv);
}

void GetAddrInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsString());
  CHECK(args[2]->IsInt32());
  CHECK(args[4]->IsBoolean());
  Local<Object> req_wrap_obj = args[0].As<Object>();
  Utf8Value hostname(env->isolate(), args[1]);

  const int32_t flags = args[3]->IsInt32() ? args[3].As<Int32>()->Value() : 0;
  int family;
  switch (args[2].As<Int32>()->Value()) {
    case 0:
      family = AF_UNSPEC;
      break;
    case 4:
      family = AF_INET;
      break;
    case 6:
      family = AF_INET6;
      break;
    default:
      UNREACHABLE("bad address family");
  }

  auto req_wrap = std::make_unique<GetAddrInfoReqWrap>(
      env, req_wrap_obj, args[4]->IsTrue());

  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;

  int err = req_wrap->Submit(uv_getaddrinfo, AfterGetAddrInfo,
                             static_cast<const char*>(*hostname),
                             static_cast<const char*>(nullptr),
                             static_cast<const addrinfo*>(&hints));
  if (err == 0) {
    TRACE_EVENT_NESTABLE_ASYNC_BEGIN2("vorn,vorn.dns,vorn.dns.native",
                                      "lookup", req_wrap.get(), "hostname",
                                      std::string(*hostname), "family",
                                      family == AF_INET    ? "ipv4"
                                      : family == AF_INET6 ? "ipv6"
                                                           : "unspec");
    req_wrap.release();  // libuv's until completion
  }
  args.GetReturnValue().Set(err);
}

void GetNameInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsString());
  CHECK(args[2]->IsUint32());
  Local<Object> req_wrap_obj = args[0].As<Object>();
  Utf8Value ip(env->isolate(), args[1]);
  const unsigned port = args[2].As<Uint32>()->Value();

  sockaddr_storage addr;
  CHECK(uv_ip4_addr(*ip, port, reinterpret_cast<sockaddr_in*>(&addr)) == 0 ||
        uv_ip6_addr(*ip, port, reinterpret_cast<sockaddr_in6*>(&addr)) == 0);

  auto req_wrap = std::make_unique<GetNameInfoReqWrap>(env, req_wrap_obj);
  int err = req_wrap->Submit(uv_getnameinfo, AfterGetNameInfo,
                             reinterpret_cast<const sockaddr*>(&addr),
                             static_cast<int>(NI_NAMEREQD));
  if (err == 0) {
    TRACE_EVENT_NESTABLE_ASYNC_BEGIN2("vorn,vorn.dns,vorn.dns.native",
                                      "lookupService", req_wrap.get(), "ip",
                                      std::string(*ip), "port",
                                      static_cast<int>(port));
    req_wrap.release();
  }
  args.GetReturnValue().Set(err);
}

void CanonicalizeIP(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Utf8Value ip(isolate, args[0]);
  unsigned char address[16];
  const int family = ParseIP(*ip, address);
  if (family == 0) return;
  char canonical[kAddressTextSize];
  CHECK_EQ(uv_inet_ntop(family == 4 ? AF_INET : AF_INET6, address, canonical,
                        sizeof(canonical)),
           0);
  args.GetReturnValue().Set(OneByteString(isolate, canonical));
}

void StrError(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  int code;
  if (!args[0]->Int32Value(env->context()).To(&code)) return;
  const char* text = code == kPendingQueriesError ? "There are pending queries."
                                                  : ares_strerror(code);
  args.GetReturnValue().Set(OneByteString(env->isolate(), text));
}

// Script method name and native function of every query, in prototype order.
#define QUERY_METHODS(V)                                                      \
  V(queryAny, QueryWrap<AnyTraits>::Query)                                    \
  V(queryA, QueryWrap<ATraits>::Query)                                        \
  V(queryAaaa, QueryWrap<AaaaTraits>::Query)                                  \
  V(queryCaa, QueryWrap<CaaTraits>::Query)                                    \
  V(queryCname, QueryWrap<CnameTraits>::Query)                                \
  V(queryMx, QueryWrap<MxTraits>::Query)                                      \
  V(queryNs, QueryWrap<NsTraits>::Query)                                      \
  V(queryTxt, QueryWrap<TxtTraits>::Query)                                    \
  V(querySrv, QueryWrap<SrvTraits>::Query)                                    \
  V(queryPtr, QueryWrap<PtrTraits>::Query)                                    \
  V(queryNaptr, QueryWrap<NaptrTraits>::Query)                                \
  V(querySoa, QueryWrap<SoaTraits>::Query)                                    \
  V(getHostByAddr, QueryWrap<ReverseTraits>::Query)

}  // namespace

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  SetMethod(context, target, "getaddrinfo", GetAddrInfo);
  SetMethod(context, target, "getnameinfo", GetNameInfo);
  SetMethodNoSideEffect(context, target, "canonicalizeIP", CanonicalizeIP);
  SetMethod(context, target, "strerror", StrError);

  static const struct {
    const char* name;
    int value;
  } kConstants[] = {{"AF_INET", AF_INET},
                    {"AF_INET6", AF_INET6},
                    {"AF_UNSPEC", AF_UNSPEC},
                    {"AI_ADDRCONFIG", AI_ADDRCONFIG},
                    {"AI_ALL", AI_ALL},
                    {"AI_V4MAPPED", AI_V4MAPPED}};
  for (const auto& constant : kConstants) {
    target
        ->Set(context, OneByteString(isolate, constant.name),
              Integer::New(isolate, constant.value))
        .Check();
  }

  for (const char* name :
       {"GetAddrInfoReqWrap", "GetNameInfoReqWrap", "QueryReqWrap"}) {
    Local<FunctionTemplate> tmpl =
        BaseObject::MakeLazilyInitializedJSTemplate(env);
    tmpl->Inherit(AsyncWrap::GetConstructorTemplate(env));
    SetConstructorFunction(context, target, name, tmpl);
  }

  Local<FunctionTemplate> channel_wrap =
      NewFunctionTemplate(isolate, ChannelWrap::New);
  channel_wrap->InstanceTemplate()->SetInternalFieldCount(
      ChannelWrap::kInternalFieldCount);
  channel_wrap->Inherit(AsyncWrap::GetConstructorTemplate(env));
#define V(method, fn) SetProtoMethod(isolate, channel_wrap, #method, fn);
  QUERY_METHODS(V)
#undef V
  SetProtoMethodNoSideEffect(isolate, channel_wrap, "getServers", GetServers);
  SetProtoMethod(isolate, channel_wrap, "setServers", SetServers);
  SetProtoMethod(isolate, channel_wrap, "setLocalAddress", SetLocalAddress);
  SetProtoMethod(isolate, channel_wrap, "cancel", Cancel);
  SetConstructorFunction(context, target, "ChannelWrap", channel_wrap);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetAddrInfo);
  registry->Register(GetNameInfo);
  registry->Register(CanonicalizeIP);
  registry->Register(StrError);
  registry->Register(ChannelWrap::New);
#define V(method, fn) registry->Register(fn);
  QUERY_METHODS(V)
#undef V
  registry->Register(GetServers);
  registry->Register(SetServers);
  registry->Register(SetLocalAddress);
  registry->Register(Cancel);
}

}  // namespace cares_wrap
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(cares_wrap, vorn::cares_wrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(cares_wrap,
                                vorn::cares_wrap::RegisterExternalReferences)
