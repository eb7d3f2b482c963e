// Binding "http2": HTTP/2 sessions and streams over nghttp2. A session is
// the listener of any native stream; it feeds what it reads to nghttp2 and
// sends what nghttp2 queues in one vectored write per loop turn. Streams are
// native streams of their own, so scripts read and write them like sockets.
#ifndef SRC_VORN_HTTP2_H_
#define SRC_VORN_HTTP2_H_

#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "aliased_buffer.h"
#include "aliased_struct.h"
#include "async_wrap.h"
#include "base_object.h"
#include "stream_base.h"
#include "vorn_http_common.h"
#include "vorn_mem.h"

namespace vorn {
namespace http2 {

// Most header pairs one block may carry unless the options say otherwise.
constexpr uint32_t kDefaultMaxHeaderListPairs = 128;
constexpr uint64_t kDefaultMaxSessionMemory = 10000000;
constexpr size_t kDefaultMaxPings = 10;
constexpr size_t kDefaultMaxSettings = 10;
constexpr uint32_t kDefaultPeerMaxConcurrentStreams = 100;
// Each received header costs its name, its value and this much on top.
constexpr size_t kHeaderOverhead = 32;
constexpr uint32_t kMaxHeaderListSize = 0xFFFFFF;
constexpr size_t kMaxSettingsEntries = 7;

enum SessionType : int32_t {
  NGHTTP2_SESSION_SERVER = 0,
  NGHTTP2_SESSION_CLIENT = 1,
};

enum PaddingStrategy : uint32_t {
  PADDING_STRATEGY_NONE = 0,
  PADDING_STRATEGY_ALIGNED = 1,
  PADDING_STRATEGY_MAX = 2,
  // Scripts that ask for a padding callback get aligned padding.
  PADDING_STRATEGY_CALLBACK = 1,
};

enum StreamOptions : int32_t {
  STREAM_OPTION_EMPTY_PAYLOAD = 0x1,
  STREAM_OPTION_GET_TRAILERS = 0x2,
};

// Positions in the arrays shared with the script.
enum SessionStateIndex {
  IDX_SESSION_STATE_EFFECTIVE_LOCAL_WINDOW_SIZE,
  IDX_SESSION_STATE_EFFECTIVE_RECV_DATA_LENGTH,
  IDX_SESSION_STATE_NEXT_STREAM_ID,
  IDX_SESSION_STATE_LOCAL_WINDOW_SIZE,
  IDX_SESSION_STATE_LAST_PROC_STREAM_ID,
  IDX_SESSION_STATE_REMOTE_WINDOW_SIZE,
  IDX_SESSION_STATE_OUTBOUND_QUEUE_SIZE,
  IDX_SESSION_STATE_HD_DEFLATE_DYNAMIC_TABLE_SIZE,
  IDX_SESSION_STATE_HD_INFLATE_DYNAMIC_TABLE_SIZE,
  IDX_SESSION_STATE_COUNT
};

enum StreamStateIndex {
  IDX_STREAM_STATE,
  IDX_STREAM_STATE_WEIGHT,
  IDX_STREAM_STATE_SUM_DEPENDENCY_WEIGHT,
  IDX_STREAM_STATE_LOCAL_CLOSE,
  IDX_STREAM_STATE_REMOTE_CLOSE,
  IDX_STREAM_STATE_LOCAL_WINDOW_SIZE,
  IDX_STREAM_STATE_COUNT
};

enum SettingsIndex {
  IDX_SETTINGS_HEADER_TABLE_SIZE,
  IDX_SETTINGS_ENABLE_PUSH,
  IDX_SETTINGS_INITIAL_WINDOW_SIZE,
  IDX_SETTINGS_MAX_FRAME_SIZE,
  IDX_SETTINGS_MAX_CONCURRENT_STREAMS,
  IDX_SETTINGS_MAX_HEADER_LIST_SIZE,
  IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL,
  IDX_SETTINGS_FLAGS,
  IDX_SETTINGS_COUNT
};

enum OptionsIndex {
  IDX_OPTIONS_MAX_DEFLATE_DYNAMIC_TABLE_SIZE,
  IDX_OPTIONS_MAX_RESERVED_REMOTE_STREAMS,
  IDX_OPTIONS_MAX_SEND_HEADER_BLOCK_LENGTH,
  IDX_OPTIONS_PEER_MAX_CONCURRENT_STREAMS,
  IDX_OPTIONS_PADDING_STRATEGY,
  IDX_OPTIONS_MAX_HEADER_LIST_PAIRS,
  IDX_OPTIONS_MAX_OUTSTANDING_PINGS,
  IDX_OPTIONS_MAX_OUTSTANDING_SETTINGS,
  IDX_OPTIONS_MAX_SESSION_MEMORY,
  IDX_OPTIONS_MAX_SETTINGS,
  IDX_OPTIONS_FLAGS
};

// The statistics arrays keep their place in the shared buffer; statistics
// reach scripts as performance entries instead.
constexpr size_t kStreamStatsCount = 6;
constexpr size_t kSessionStatsCount = 9;

// The binding data: one 320-byte buffer shared with scripts, and its views.
class Http2State : public BaseObject {
 public:
  static constexpr size_t kRootBufferSize = 320;
  static constexpr const char* type_name = "http2";

  Http2State(Environment* env, v8::Local<v8::Object> obj);

  AliasedUint8Array root_buffer;
  AliasedFloat64Array session_state_buffer;
  AliasedFloat64Array stream_state_buffer;
  AliasedFloat64Array stream_stats_buffer;
  AliasedFloat64Array session_stats_buffer;
  AliasedUint32Array options_buffer;
  AliasedUint32Array settings_buffer;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_SELF_SIZE(Http2State)
  SET_MEMORY_INFO_NAME(Http2State)
};

// The nghttp2 option set of one new session, read from optionsBuffer.
class Http2Options {
 public:
  Http2Options(Http2State* state, SessionType type);

  nghttp2_option* get() const { return options_.get(); }
  uint64_t max_session_memory() const { return max_session_memory_; }
  uint32_t max_header_pairs() const { return max_header_pairs_; }
  PaddingStrategy padding_strategy() const { return padding_strategy_; }
  size_t max_outstanding_pings() const { return max_outstanding_pings_; }
  size_t max_outstanding_settings() const { return max_outstanding_settings_; }

 private:
  struct OptionDeleter {
    void operator()(nghttp2_option* o) const { nghttp2_option_del(o); }
  };
  std::unique_ptr<nghttp2_option, OptionDeleter> options_;
  uint64_t max_session_memory_ = kDefaultMaxSessionMemory;
  uint32_t max_header_pairs_ = kDefaultMaxHeaderListPairs;
  PaddingStrategy padding_strategy_ = PADDING_STRATEGY_NONE;
  size_t max_outstanding_pings_ = kDefaultMaxPings;
  size_t max_outstanding_settings_ = kDefaultMaxSettings;
};

// The record behind a session's "fields": the script keeps its listener
// flags and counts here, and the flood limits the session checks.
struct SessionJSFields {
  uint8_t bitfield = 0;
  uint8_t priority_listener_count = 0;
  uint8_t frame_error_listener_count = 0;
  uint8_t padding = 0;
  uint32_t max_invalid_frames = 1000;
  uint32_t max_rejected_streams = 100;
};

enum SessionUint8Fields {
  kBitfield = offsetof(SessionJSFields, bitfield),
  kSessionPriorityListenerCount =
      offsetof(SessionJSFields, priority_listener_count),
  kSessionFrameErrorListenerCount =
      offsetof(SessionJSFields, frame_error_listener_count),
  kSessionMaxInvalidFrames = offsetof(SessionJSFields, max_invalid_frames),
  kSessionMaxRejectedStreams = offsetof(SessionJSFields, max_rejected_streams),
  kSessionUint8FieldCount = sizeof(SessionJSFields),
};

enum SessionBitfieldFlags {
  kSessionHasRemoteSettingsListeners,
  kSessionRemoteSettingsIsUpToDate,
  kSessionHasPingListeners,
  kSessionHasAltsvcListeners,
};

struct Http2HeadersTraits {
  using nv_t = nghttp2_nv;
};

struct Http2RcBufferPointerTraits {
  using rcbuf_t = nghttp2_rcbuf;
  using vector_t = nghttp2_vec;
  static void inc(rcbuf_t* buf) { nghttp2_rcbuf_incref(buf); }
  static void dec(rcbuf_t* buf) { nghttp2_rcbuf_decref(buf); }
  static vector_t get_vec(rcbuf_t* buf) { return nghttp2_rcbuf_get_buf(buf); }
  static bool is_static(const rcbuf_t* buf) {
    return nghttp2_rcbuf_is_static(buf) != 0;
  }
};

struct Http2HeaderTraits {
  using rcbuf_t = nghttp2_rcbuf;
  using rcbuf_traits = Http2RcBufferPointerTraits;
};

class Http2Session;
class Http2Stream;

using Http2Headers = NgHeaders<Http2HeadersTraits>;
using Http2Header = NgHeader<Http2Session, Http2HeaderTraits>;
using Http2RcBufferPointer = NgRcBufPointer<Http2RcBufferPointerTraits>;

// Settings entries read from settingsBuffer, and one sent SETTINGS frame
// waiting for its acknowledgement.
class Http2Settings : public AsyncWrap {
 public:
  Http2Settings(Http2Session* session, v8::Local<v8::Object> obj,
                v8::Local<v8::Function> callback, uint64_t start_time);

  void Send();
  void Done(bool ack);
  v8::Local<v8::Function> callback() const;

  // Fills up to seven entries from settingsBuffer; returns their count.
  static size_t Init(Http2State* state, nghttp2_settings_entry* entries);
  static v8::Local<v8::Value> Pack(Environment* env, size_t count,
                                   const nghttp2_settings_entry* entries);
  static v8::Local<v8::Value> Pack(Http2State* state);
  v8::Local<v8::Value> Pack();
  static void RefreshDefaults(Http2State* state);
  // Writes the session's local or remote settings into settingsBuffer.
  static void Update(Http2Session* session,
                     uint32_t (*fn)(nghttp2_session*, nghttp2_settings_id));

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Http2Settings)
  SET_SELF_SIZE(Http2Settings)

 private:
  BaseObjectWeakPtr<Http2Session> session_;
  v8::Global<v8::Function> callback_;
  uint64_t startTime_;
  size_t count_ = 0;
  nghttp2_settings_entry entries_[kMaxSettingsEntries];
};

// One PING sent and not yet acknowledged.
class Http2Ping : public AsyncWrap {
 public:
  Http2Ping(Http2Session* session, v8::Local<v8::Object> obj,
            v8::Local<v8::Function> callback);

  void Send(const uint8_t* payload);
  void Done(bool ack, const uint8_t* payload = nullptr);
  void DetachFromSession();
  v8::Local<v8::Function> callback() const;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Http2Ping)
  SET_SELF_SIZE(Http2Ping)

 private:
  BaseObjectWeakPtr<Http2Session> session_;
  v8::Global<v8::Function> callback_;
  uint64_t startTime_;
};

struct Http2Priority : public nghttp2_priority_spec {
  Http2Priority(Environment* env, int32_t parent, int32_t weight,
                bool exclusive);
};

// One piece of the next socket write. An empty base stands for `buf.len`
// bytes of the session's outgoing storage, located when the write is built.
struct NgHttp2StreamWrite : public MemoryRetainer {
  BaseObjectPtr<AsyncWrap> req_wrap;
  uv_buf_t buf;

  inline explicit NgHttp2StreamWrite(uv_buf_t buf_) : buf(buf_) {}
  inline NgHttp2StreamWrite(BaseObjectPtr<AsyncWrap> req_wrap, uv_buf_t buf_)
      : req_wrap(std::move(req_wrap)), buf(buf_) {}

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(NgHttp2StreamWrite)
  SET_SELF_SIZE(NgHttp2StreamWrite)
};

// Opened around everything that may make nghttp2 want to send: only the
// outermost scope of a session schedules the write, so all output of one
// operation (and of the callbacks it runs) leaves in one write.
class Http2Scope {
 public:
  explicit Http2Scope(Http2Stream* stream);
  explicit Http2Scope(Http2Session* session);
  ~Http2Scope();
  Http2Scope(const Http2Scope&) = delete;
  Http2Scope& operator=(const Http2Scope&) = delete;

 private:
  BaseObjectPtr<Http2Session> session_;
};

// Received DATA reaches the stream's script as views into the session's
// input chunk instead of copies.
class Http2StreamListener : public StreamListener {
 public:
  uv_buf_t OnStreamAlloc(size_t suggested_size) override;
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
};

struct Http2StreamStatistics {
  uint64_t start_time = 0;
  uint64_t end_time = 0;
  uint64_t first_header = 0;
  uint64_t first_byte = 0;
  uint64_t first_byte_sent = 0;
  uint64_t sent_bytes = 0;
  uint64_t received_bytes = 0;
  int32_t id = 0;
};

struct Http2SessionStatistics {
  uint64_t start_time = 0;
  uint64_t end_time = 0;
  uint64_t ping_rtt = 0;
  uint64_t data_sent = 0;
  uint64_t data_received = 0;
  uint32_t frame_count = 0;
  uint32_t frame_sent = 0;
  int32_t stream_count = 0;
  size_t max_concurrent_streams = 0;
  double stream_average_duration = 0;
  // Streams whose duration entered the average above.
  uint64_t streams_destroyed = 0;
  SessionType session_type = NGHTTP2_SESSION_SERVER;
};

class Http2Stream : public AsyncWrap, public StreamBase {
 public:
  static Http2Stream* New(Http2Session* session, int32_t id,
                          nghttp2_headers_category category, int options = 0);
  ~Http2Stream() override;

  nghttp2_stream* operator*() const;
  nghttp2_stream* stream() const;
  Http2Session* session() const { return session_.get(); }

  void EmitStatistics();

  int SubmitResponse(const Http2Headers& headers, int options);
  int SubmitInfo(const Http2Headers& headers);
  int SubmitTrailers(const Http2Headers& headers);
  void OnTrailers();
  int SubmitPriority(const Http2Priority& priority, bool silent = false);
  void SubmitRstStream(const uint32_t code);
  void FlushRstStream();
  Http2Stream* SubmitPushPromise(const Http2Headers& headers, int32_t* ret,
                                 int options = 0);

  void Close(int32_t code);
  void Destroy();

  // Header collection of a received block.
  void StartHeaders(nghttp2_headers_category category);
  bool AddHeader(nghttp2_rcbuf* name, nghttp2_rcbuf* value, uint8_t flags);
  std::vector<Http2Header> move_headers() { return std::move(current_headers_); }
  void ClearHeaders() { current_headers_.clear(); }
  nghttp2_headers_category headers_category() const {
    return current_headers_category_;
  }
  size_t headers_count() const { return current_headers_.size(); }
  size_t current_headers_length() const { return current_headers_length_; }
  void reset_current_headers_length() { current_headers_length_ = 0; }

  int32_t id() const { return id_; }
  bool is_destroyed() const { return flags_ & kFlagDestroyed; }
  bool is_writable() const { return !(flags_ & kFlagWriteShut); }
  bool is_paused() const { return flags_ & kFlagReadPaused; }
  bool is_closed() const { return flags_ & kFlagClosed; }
  bool has_trailers() const { return flags_ & kFlagWantsTrailers; }
  void set_has_trailers(bool on = true) {
    if (on) flags_ |= kFlagWantsTrailers;
    else flags_ &= ~kFlagWantsTrailers;
  }
  bool is_reading() const {
    return (flags_ & kFlagReading) && !(flags_ & kFlagReadPaused);
  }
  void set_not_writable() { flags_ |= kFlagWriteShut; }
  // nghttp2 has closed the stream; the object may live on until the script
  // lets it go, but it no longer counts as an open stream of the session.
  bool is_protocol_closed() const { return flags_ & kFlagProtocolClosed; }
  void set_protocol_closed() { flags_ |= kFlagProtocolClosed; }

  void IncrementAvailableOutboundLength(size_t amount);
  void DecrementAvailableOutboundLength(size_t amount);
  size_t available_outbound_length() const {
    return available_outbound_length_;
  }
  void add_inbound_consumed_while_paused(size_t n) {
    inbound_consumed_data_while_paused_ += n;
  }

  Http2StreamStatistics* statistics() { return &statistics_; }
  std::queue<NgHttp2StreamWrite>* queue() { return &queue_; }

  // StreamBase
  bool IsAlive() override { return true; }
  bool IsClosing() override { return false; }
  AsyncWrap* GetAsyncWrap() override { return this; }
  int ReadStart() override;
  int ReadStop() override;
  ShutdownWrap* CreateShutdownWrap(v8::Local<v8::Object> object) override {
    return nullptr;
  }
  int DoShutdown(ShutdownWrap* req_wrap) override;
  bool HasWantsWrite() const override { return true; }
  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override;

  // Forwards to the listener chain with the stream's own accounting.
  void EmitData(ssize_t nread, const uv_buf_t& buf) { EmitRead(nread, buf); }
  uv_buf_t AllocData(size_t size) { return EmitAlloc(size); }
  void EmitWantsData(size_t size) { EmitWantsWrite(size); }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Http2Stream)
  SET_SELF_SIZE(Http2Stream)

  std::string diagnostic_name() const override;

  // The nghttp2 data provider of a stream, or none for an empty payload.
  class Provider {
   public:
    Provider(Http2Stream* stream, int options);
    explicit Provider(int options);
    virtual ~Provider();
    nghttp2_data_provider* operator*() {
      return !empty_ ? &provider_ : nullptr;
    }

    class Stream;

   protected:
    nghttp2_data_provider provider_;

   private:
    bool empty_ = false;
  };

  // Script methods.
  static void GetID(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Destroy(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Priority(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PushPromise(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RefreshState(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Info(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Trailers(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Respond(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RstStream(const v8::FunctionCallbackInfo<v8::Value>& args);

 private:
  enum Flags : uint32_t {
    kFlagWriteShut = 0x1,
    kFlagReading = 0x2,
    kFlagReadPaused = 0x4,
    kFlagClosed = 0x8,
    kFlagDestroyed = 0x10,
    kFlagWantsTrailers = 0x20,
    kFlagProtocolClosed = 0x40,
  };

  Http2Stream(Http2Session* session, v8::Local<v8::Object> obj, int32_t id,
              nghttp2_headers_category category, int options);

  Http2StreamStatistics statistics_ = {};
  BaseObjectWeakPtr<Http2Session> session_;
  int32_t id_ = 0;
  uint32_t code_ = NGHTTP2_NO_ERROR;
  uint32_t flags_ = 0;
  uint32_t max_header_pairs_ = kDefaultMaxHeaderListPairs;
  uint32_t max_header_length_ = kMaxHeaderListSize;
  nghttp2_headers_category current_headers_category_ = NGHTTP2_HCAT_HEADERS;
  size_t current_headers_length_ = 0;
  std::vector<Http2Header> current_headers_;
  size_t inbound_consumed_data_while_paused_ = 0;
  std::queue<NgHttp2StreamWrite> queue_;
  size_t available_outbound_length_ = 0;
  Http2StreamListener stream_listener_;

  friend class Http2Session;
};

class Http2Stream::Provider::Stream : public Http2Stream::Provider {
 public:
  Stream(Http2Stream* stream, int options);
  explicit Stream(int options);

  static ssize_t OnRead(nghttp2_session* session, int32_t id, uint8_t* buf,
                        size_t length, uint32_t* flags,
                        nghttp2_data_source* source, void* user_data);
};

// The origins of an ORIGIN frame, unpacked like a header list.
class Origins {
 public:
  Origins(Environment* env, v8::Local<v8::String> origin_string,
          size_t origin_count);
  Origins(const Origins&) = delete;
  Origins& operator=(const Origins&) = delete;

  nghttp2_origin_entry* operator*() const {
    return reinterpret_cast<nghttp2_origin_entry*>(
        bs_ ? AlignedStart() : nullptr);
  }
  size_t length() const { return count_; }
  // False when the text did not hold exactly `origin_count` origins.
  bool ok() const { return ok_; }

 private:
  char* AlignedStart() const;

  size_t count_ = 0;
  bool ok_ = true;
  std::unique_ptr<v8::BackingStore> bs_;
};

class Http2Session : public AsyncWrap,
                     public StreamListener,
                     public mem::NgLibMemoryManager<Http2Session, nghttp2_mem> {
 public:
  Http2Session(Http2State* http2_state, v8::Local<v8::Object> wrap,
               SessionType type = NGHTTP2_SESSION_SERVER);
  ~Http2Session() override;

  StreamBase* underlying_stream() {
    return static_cast<StreamBase*>(stream_);
  }

  void Close(uint32_t code = NGHTTP2_NO_ERROR, bool socket_closed = false);
  void Consume(v8::Local<v8::Object> stream);
  void Goaway(uint32_t code, int32_t lastStreamID, const uint8_t* data,
              size_t len);
  void AltSvc(int32_t id, uint8_t* origin, size_t origin_len, uint8_t* value,
              size_t value_len);
  void Origin(const Origins& origins);

  uint8_t SendPendingData();

  // Submits a request; the new stream, or null with `ret` the error.
  Http2Stream* SubmitRequest(const Http2Priority& priority,
                             const Http2Headers& headers, int32_t* ret,
                             int options = 0);

  SessionType type() const { return session_type_; }
  nghttp2_session* session() const { return session_.get(); }
  nghttp2_session* operator*() { return session_.get(); }

  uint32_t max_header_pairs() const { return max_header_pairs_; }
  const char* TypeName() const;

  bool is_destroyed() const {
    return (flags_ & kSessionStateClosed) || !session_;
  }
  bool is_in_scope() const { return flags_ & kSessionStateHasScope; }
  void set_in_scope(bool on = true) { SetFlag(kSessionStateHasScope, on); }
  bool is_write_scheduled() const {
    return flags_ & kSessionStateWriteScheduled;
  }
  void set_write_scheduled(bool on = true) {
    SetFlag(kSessionStateWriteScheduled, on);
  }
  bool is_closing() const { return flags_ & kSessionStateClosing; }
  bool is_sending() const { return flags_ & kSessionStateSending; }
  void set_sending(bool on = true) { SetFlag(kSessionStateSending, on); }
  bool is_write_in_progress() const {
    return flags_ & kSessionStateWriteInProgress;
  }
  void set_write_in_progress(bool on = true) {
    SetFlag(kSessionStateWriteInProgress, on);
  }
  bool is_reading_stopped() const {
    return flags_ & kSessionStateReadingStopped;
  }
  void set_reading_stopped(bool on = true) {
    SetFlag(kSessionStateReadingStopped, on);
  }
  bool is_receive_paused() const {
    return flags_ & kSessionStateReceivePaused;
  }
  void set_receive_paused(bool on = true) {
    SetFlag(kSessionStateReceivePaused, on);
  }

  // Whether the session has enough memory left for `size` more bytes.
  bool has_available_session_memory(uint64_t size) const {
    return session_memory() + size <= max_session_memory_;
  }
  uint64_t session_memory() const {
    return current_session_memory_ + sizeof(Http2Session) +
           current_nghttp2_memory_ + outgoing_storage_.size();
  }
  void IncrementCurrentSessionMemory(uint64_t amount) {
    current_session_memory_ += amount;
  }
  void DecrementCurrentSessionMemory(uint64_t amount) {
    DCHECK_LE(amount, current_session_memory_);
    current_session_memory_ -= amount;
  }

  // The memory manager's accounting.
  void CheckAllocatedSize(size_t previous_size) const {
    CHECK_GE(current_nghttp2_memory_, previous_size);
  }
  void IncreaseAllocatedSize(size_t size) { current_nghttp2_memory_ += size; }
  void DecreaseAllocatedSize(size_t size) { current_nghttp2_memory_ -= size; }
  void ReportExternalMemory(int64_t change);
  void StopTrackingRcbuf(nghttp2_rcbuf* buf) { StopTrackingMemory(buf); }

  BaseObjectPtr<Http2Stream> FindStream(int32_t id);
  bool CanAddStream();
  void AddStream(Http2Stream* stream);
  BaseObjectPtr<Http2Stream> RemoveStream(int32_t id);
  bool HasWritesOnSocketForStream(Http2Stream* stream);

  void AddPendingRstStream(int32_t stream_id) {
    pending_rst_streams_.push_back(stream_id);
  }
  bool HasPendingRstStream(int32_t stream_id) const;

  void MaybeScheduleWrite();
  void MaybeStopReading();
  void ConsumeHTTP2Data();
  void CopyDataIntoOutgoing(const uint8_t* src, size_t src_length);
  void PushOutgoingBuffer(NgHttp2StreamWrite&& write);
  void ClearOutgoing(int status);

  BaseObjectPtr<Http2Ping> PopPing();
  bool AddPing(const uint8_t* data, v8::Local<v8::Function> callback);
  BaseObjectPtr<Http2Settings> PopSettings();
  bool AddSettings(v8::Local<v8::Function> callback);

  Http2SessionStatistics* statistics() { return &statistics_; }
  SessionJSFields* js_fields() { return js_fields_.Data(); }
  Http2State* http2_state() const { return http2_state_.get(); }
  uint64_t nghttp2_memory() const { return current_nghttp2_memory_; }
  size_t outgoing_length() const { return outgoing_length_; }

  // The array buffer over the current input chunk, made on first use.
  v8::Local<v8::ArrayBuffer> InputChunkArrayBuffer();
  const uv_buf_t& input_chunk() const { return stream_buf_; }
  size_t input_chunk_offset() const { return stream_buf_offset_; }

  void EmitStatistics();

  // StreamListener
  uv_buf_t OnStreamAlloc(size_t suggested_size) override;
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override;
  void OnStreamAfterWrite(WriteWrap* w, int status) override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Http2Session)
  SET_SELF_SIZE(Http2Session)

  std::string diagnostic_name() const override;

  // Script methods.
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Consume(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Receive(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Destroy(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Settings(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Request(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetNextStreamID(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetLocalWindowSize(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Goaway(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void UpdateChunksSent(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RefreshState(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Ping(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AltSvc(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Origin(const v8::FunctionCallbackInfo<v8::Value>& args);
  template <uint32_t (*fn)(nghttp2_session*, nghttp2_settings_id)>
  static void RefreshSettings(const v8::FunctionCallbackInfo<v8::Value>& args);

  // The two callback sets shared by every session: without and with the
  // padding callback.
  class Callbacks {
   public:
    explicit Callbacks(bool kHasGetPaddingCallback);
    ~Callbacks();
    Callbacks(const Callbacks&) = delete;
    Callbacks& operator=(const Callbacks&) = delete;

    nghttp2_session_callbacks* callbacks = nullptr;
  };

 private:
  enum SessionStateFlags : uint32_t {
    kSessionStateHasScope = 0x1,
    kSessionStateWriteScheduled = 0x2,
    kSessionStateClosed = 0x4,
    kSessionStateClosing = 0x8,
    kSessionStateSending = 0x10,
    kSessionStateWriteInProgress = 0x20,
    kSessionStateReadingStopped = 0x40,
    kSessionStateReceivePaused = 0x80,
  };

  // SendPendingData without the check for a destroyed session.
  uint8_t Send();

  void SetFlag(uint32_t flag, bool on) {
    if (on) flags_ |= flag;
    else flags_ &= ~flag;
  }

  // Frame handlers.
  void HandleHeadersFrame(const nghttp2_frame* frame);
  int HandleDataFrame(const nghttp2_frame* frame);
  void HandleGoawayFrame(const nghttp2_frame* frame);
  void HandleAltSvcFrame(const nghttp2_frame* frame);
  void HandleOriginFrame(const nghttp2_frame* frame);
  void HandlePriorityFrame(const nghttp2_frame* frame);
  void HandleSettingsFrame(const nghttp2_frame* frame);
  void HandlePingFrame(const nghttp2_frame* frame);
  void DecrefHeaders(const nghttp2_frame* frame);

  ssize_t OnDWordAlignedPadding(size_t frameLength, size_t maxPayloadLen);
  ssize_t OnMaxFrameSizePadding(size_t frameLength, size_t maxPayloadLen);

  // nghttp2 callbacks.
  static int OnBeginHeadersCallback(nghttp2_session* session,
                                    const nghttp2_frame* frame,
                                    void* user_data);
  static int OnHeaderCallback(nghttp2_session* session,
                              const nghttp2_frame* frame, nghttp2_rcbuf* name,
                              nghttp2_rcbuf* value, uint8_t flags,
                              void* user_data);
  static int OnFrameReceive(nghttp2_session* session,
                            const nghttp2_frame* frame, void* user_data);
  static int OnFrameNotSent(nghttp2_session* session,
                            const nghttp2_frame* frame, int error_code,
                            void* user_data);
  static int OnFrameSent(nghttp2_session* session, const nghttp2_frame* frame,
                         void* user_data);
  static int OnStreamClose(nghttp2_session* session, int32_t id,
                           uint32_t code, void* user_data);
  // Closes the stream and tells the script; `deferred` once the close has
  // already waited a turn for the output queued with it.
  void FinishStreamClose(int32_t id, uint32_t code, bool deferred);
  static int OnInvalidHeader(nghttp2_session* session,
                             const nghttp2_frame* frame, nghttp2_rcbuf* name,
                             nghttp2_rcbuf* value, uint8_t flags,
                             void* user_data);
  static int OnDataChunkReceived(nghttp2_session* session, uint8_t flags,
                                 int32_t id, const uint8_t* data, size_t len,
                                 void* user_data);
  static ssize_t OnSelectPadding(nghttp2_session* session,
                                 const nghttp2_frame* frame,
                                 size_t maxPayloadLen, void* user_data);
  static int OnNghttpError(nghttp2_session* session, const char* message,
                           size_t len, void* user_data);
  static int OnSendData(nghttp2_session* session, nghttp2_frame* frame,
                        const uint8_t* framehd, size_t length,
                        nghttp2_data_source* source, void* user_data);
  static int OnInvalidFrame(nghttp2_session* session,
                            const nghttp2_frame* frame, int lib_error_code,
                            void* user_data);

  static const Callbacks callback_struct_saved[2];

  struct SessionDeleter {
    void operator()(nghttp2_session* s) const { nghttp2_session_del(s); }
  };

  Http2SessionStatistics statistics_ = {};
  std::unique_ptr<nghttp2_session, SessionDeleter> session_;
  AliasedStruct<SessionJSFields> js_fields_;
  SessionType session_type_;
  uint32_t max_header_pairs_ = kDefaultMaxHeaderListPairs;
  uint64_t max_session_memory_ = kDefaultMaxSessionMemory;
  uint64_t current_session_memory_ = 0;
  uint64_t current_nghttp2_memory_ = 0;
  std::unordered_map<int32_t, BaseObjectPtr<Http2Stream>> streams_;
  uint32_t flags_ = 0;
  PaddingStrategy padding_strategy_ = PADDING_STRATEGY_NONE;
  uint32_t chunks_sent_since_last_write_ = 0;

  uv_buf_t stream_buf_ = uv_buf_init(nullptr, 0);
  std::unique_ptr<v8::BackingStore> stream_buf_allocation_;
  v8::Global<v8::ArrayBuffer> stream_buf_ab_;
  size_t stream_buf_offset_ = 0;
  const char* custom_recv_error_code_ = nullptr;

  size_t max_outstanding_pings_ = kDefaultMaxPings;
  std::queue<BaseObjectPtr<Http2Ping>> outstanding_pings_;
  size_t max_outstanding_settings_ = kDefaultMaxSettings;
  std::queue<BaseObjectPtr<Http2Settings>> outstanding_settings_;

  std::vector<NgHttp2StreamWrite> outgoing_buffers_;
  std::vector<uint8_t> outgoing_storage_;
  size_t outgoing_length_ = 0;
  std::vector<int32_t> pending_rst_streams_;
  // Consecutive refused streams, and invalid frames (never reset).
  uint32_t rejected_stream_count_ = 0;
  // Streams of streams_ that nghttp2 has already closed.
  size_t protocol_closed_streams_ = 0;
  uint32_t invalid_frame_count_ = 0;

  nghttp2_mem allocator_;
  BaseObjectPtr<Http2State> http2_state_;

  friend class Http2Scope;
  friend class Http2StreamListener;
  friend class Http2Stream;
};

// Milliseconds from `start` to `then`; 0 when `then` never happened.
inline double MillisSince(uint64_t then, uint64_t start) {
  if (then == 0 || then < start) return 0;
  return static_cast<double>(then - start) / 1e6;
}

// The mean of `count` values, given the mean of the first `count` - 1.
inline double RunningMean(double mean, uint64_t count, double value) {
  return mean + (value - mean) / static_cast<double>(count);
}

// The HTTP/2 error code put on the wire for an nghttp2 library error.
int32_t TranslateNghttp2ErrorCode(int lib_error_code);
// The padded payload length for one frame under `strategy`.
size_t PaddedLength(PaddingStrategy strategy, size_t frame_length,
                    size_t max_payload_length);

}  // namespace http2
}  // namespace vorn

#endif  // SRC_VORN_HTTP2_H_
