// Binding "cares_wrap": DNS queries over c-ares driven from the loop, and the
// system lookups (getaddrinfo, getnameinfo) on the thread pool.
#ifndef SRC_CARES_WRAP_H_
#define SRC_CARES_WRAP_H_

#include <ares.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "async_wrap.h"
#include "base_object.h"
#include "memory_tracker.h"
#include "req_wrap.h"
#include "util.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class ExternalReferenceRegistry;

namespace cares_wrap {

// Returned by setServers while queries of the channel are in flight.
constexpr int kPendingQueriesError = -1000;

class ChannelWrap;

// The poller of one c-ares socket.
struct VornAresTask final : public MemoryRetainer {
  ChannelWrap* channel = nullptr;
  ares_socket_t sock = ARES_SOCKET_BAD;
  uv_poll_t poll_watcher;

  static VornAresTask* Create(ChannelWrap* channel, ares_socket_t sock);

  struct Hash {
    size_t operator()(VornAresTask* a) const {
      return std::hash<ares_socket_t>()(a->sock);
    }
  };
  struct Equal {
    bool operator()(VornAresTask* a, VornAresTask* b) const {
      return a->sock == b->sock;
    }
  };
  using List = std::unordered_set<VornAresTask*, Hash, Equal>;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(VornAresTask)
  SET_SELF_SIZE(VornAresTask)
};

class ChannelWrap final : public AsyncWrap {
 public:
  ChannelWrap(Environment* env, v8::Local<v8::Object> object, int timeout,
              int tries);
  ~ChannelWrap() override;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);

  // Creates the c-ares channel; on failure leaves it null with a script
  // error pending.
  void Setup();
  // Re-creates the channel while it still holds c-ares's loopback fallback
  // and the last query was refused. False when there is no channel after.
  bool EnsureServers();

  void StartTimer();
  void CloseTimer();
  static void AresTimeout(uv_timer_t* handle);

  void ModifyActivityQueryCount(int delta);

  ares_channel cares_channel() const { return channel_; }
  uv_timer_t* timer_handle() const { return timer_handle_; }
  VornAresTask::List* task_list() { return &task_list_; }
  int active_query_count() const { return active_query_count_; }
  bool has_no_servers() const { return has_no_servers_; }
  void set_last_query_not_refused(bool ok) { last_query_not_refused_ = ok; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(ChannelWrap)
  SET_SELF_SIZE(ChannelWrap)

 private:
  uv_timer_t* timer_handle_ = nullptr;
  ares_channel channel_ = nullptr;
  bool last_query_not_refused_ = true;
  bool servers_unchecked_ = true;
  bool library_started_ = false;
  // Set by setServers([]): c-ares leaks each query sent on an empty list.
  bool has_no_servers_ = false;
  int timeout_;
  int tries_;
  int active_query_count_ = 0;
  VornAresTask::List task_list_;

  friend void SetServers(const v8::FunctionCallbackInfo<v8::Value>& args);
};

// A copied reverse-lookup host entry.
struct HostEntry {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<std::string> addresses;  // raw bytes, `length` each
  int addrtype = 0;
  int length = 0;
};

struct ResponseData final {
  int status = 0;
  bool holds_hostent = false;
  std::unique_ptr<HostEntry> host;
  std::vector<unsigned char> answer;
};

template <typename Traits>
class QueryWrap final : public AsyncWrap {
 public:
  QueryWrap(ChannelWrap* channel, v8::Local<v8::Object> req);
  ~QueryWrap() override;

  static void Query(const v8::FunctionCallbackInfo<v8::Value>& args);

  int Send(const char* name) { return Traits::Send(this, name); }

  // The cell c-ares holds; cleared when this object dies first.
  void* MakeCallbackPointer();

  static void Callback(void* arg, int status, int timeouts,
                       unsigned char* answer_buf, int answer_len);
  static void Callback(void* arg, int status, int timeouts,
                       struct hostent* host);

  void AfterResponse();
  void ParseError(int status);
  void CallOnComplete(v8::Local<v8::Value> answer,
                      v8::Local<v8::Value> extra = v8::Local<v8::Value>());

  ChannelWrap* channel() const { return channel_.get(); }
  const char* event_name() const { return Traits::name; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(QueryWrap)
  SET_SELF_SIZE(QueryWrap<Traits>)

 private:
  // The query a cell given back by c-ares names; null when it died first.
  static QueryWrap<Traits>* TakeFromCell(void* arg);
  void QueueResponseCallback(std::unique_ptr<ResponseData> data);

  BaseObjectPtr<ChannelWrap> channel_;
  std::unique_ptr<ResponseData> response_data_;
  QueryWrap<Traits>** callback_ptr_ = nullptr;
};

class GetAddrInfoReqWrap final : public ReqWrap<uv_getaddrinfo_t> {
 public:
  GetAddrInfoReqWrap(Environment* env, v8::Local<v8::Object> req_wrap_obj,
                     bool verbatim);

  bool verbatim() const { return verbatim_; }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(GetAddrInfoReqWrap)
  SET_SELF_SIZE(GetAddrInfoReqWrap)

 private:
  const bool verbatim_;
};

class GetNameInfoReqWrap final : public ReqWrap<uv_getnameinfo_t> {
 public:
  GetNameInfoReqWrap(Environment* env, v8::Local<v8::Object> req_wrap_obj);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(GetNameInfoReqWrap)
  SET_SELF_SIZE(GetNameInfoReqWrap)
};

// The code string handed to scripts for a c-ares status.
const char* ToErrorCodeString(int status);

void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);

}  // namespace cares_wrap
}  // namespace vorn

#endif  // SRC_CARES_WRAP_H_
