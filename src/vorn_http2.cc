// Binding "http2": the shared state buffers, options and settings, sessions
// with their nghttp2 callbacks and byte paths, control frames, and streams.
#include "vorn_http2.h"

#include <algorithm>
#include <cstring>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "stream_base-inl.h"
#include "util-inl.h"
#include "vorn_allocator.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_internals.h"
#include "vorn_perf-inl.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::Boolean;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Eternal;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::Number;
using v8::Object;
using v8::ObjectTemplate;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::String;
using v8::Uint8Array;
using v8::Undefined;
using v8::Value;

namespace http2 {

namespace {

const char zero_bytes_256[256] = {};

// Debug lines of a session or stream: its diagnostic name, the message.
template <typename... Args>
void DebugFor(const AsyncWrap* wrap, DebugCategory category,
              const char* format, Args&&... args) {
  EnabledDebugList* list = GetEnabledDebugList(wrap->env());
  if (LIKELY(!list->enabled(category))) return;
  std::string message = SPrintF(format, std::forward<Args>(args)...);
  FPrintF(stderr, "%s %s\n", wrap->diagnostic_name(), message);
}

// How much a piped source is asked to keep queued on a stream, at most.
constexpr size_t kWantedDataChunk = 1 << 20;

#define SESSION_DEBUG(session, ...)                                           \
  DebugFor(session, DebugCategory::HTTP2SESSION, __VA_ARGS__)
#define STREAM_DEBUG(stream, ...)                                             \
  DebugFor(stream, DebugCategory::HTTP2STREAM, __VA_ARGS__)

// Performance entries of type "http2" go out only while an observer
// watches them.
bool HasHttp2Observer(Environment* env) {
  performance::PerformanceState* state = env->performance_state();
  return state != nullptr &&
         state->observers[performance::VORN_PERFORMANCE_ENTRY_TYPE_HTTP2] != 0;
}

// Sets each (name, value) on a new object; empty when one cannot be set.
MaybeLocal<Object> MakeDetails(
    Environment* env,
    std::initializer_list<std::pair<Local<String>, Local<Value>>> fields) {
  Local<Object> obj = Object::New(env->isolate());
  for (const auto& field : fields) {
    if (obj->Set(env->context(), field.first, field.second).IsNothing())
      return MaybeLocal<Object>();
  }
  return obj;
}

// The frame's stream: for PUSH_PROMISE the promised one.
int32_t GetFrameID(const nghttp2_frame* frame) {
  return frame->hd.type == NGHTTP2_PUSH_PROMISE
             ? frame->push_promise.promised_stream_id
             : frame->hd.stream_id;
}

// The category of a header block. A PUSH_PROMISE frame has no category
// field of its own (its struct is shorter than a HEADERS frame's): its block
// is the promised request.
nghttp2_headers_category GetFrameCategory(const nghttp2_frame* frame) {
  return frame->hd.type == NGHTTP2_PUSH_PROMISE ? NGHTTP2_HCAT_REQUEST
                                                : frame->headers.cat;
}


struct Http2StreamPerformanceEntryTraits {
  using Details = Http2StreamStatistics;
  static constexpr performance::PerformanceEntryType kType =
      performance::VORN_PERFORMANCE_ENTRY_TYPE_HTTP2;
  static MaybeLocal<Object> GetDetails(
      Environment* env,
      const performance::PerformanceEntry<Http2StreamPerformanceEntryTraits>&
          entry) {
    const Http2StreamStatistics& stats = entry.details;
    Isolate* isolate = env->isolate();
    return MakeDetails(
        env,
        {{env->bytes_read_string(),
          Number::New(isolate, static_cast<double>(stats.received_bytes))},
         {env->bytes_written_string(),
          Number::New(isolate, static_cast<double>(stats.sent_bytes))},
         {FIXED_ONE_BYTE_STRING(isolate, "id"), Number::New(isolate, stats.id)},
         {FIXED_ONE_BYTE_STRING(isolate, "timeToFirstByte"),
          Number::New(isolate,
                      MillisSince(stats.first_byte, stats.start_time))},
         {FIXED_ONE_BYTE_STRING(isolate, "timeToFirstByteSent"),
          Number::New(isolate,
                      MillisSince(stats.first_byte_sent, stats.start_time))},
         {FIXED_ONE_BYTE_STRING(isolate, "timeToFirstHeader"),
          Number::New(isolate,
                      MillisSince(stats.first_header, stats.start_time))}});
  }
};

struct Http2SessionPerformanceEntryTraits {
  using Details = Http2SessionStatistics;
  static constexpr performance::PerformanceEntryType kType =
      performance::VORN_PERFORMANCE_ENTRY_TYPE_HTTP2;
  static MaybeLocal<Object> GetDetails(
      Environment* env,
      const performance::PerformanceEntry<Http2SessionPerformanceEntryTraits>&
          entry) {
    const Http2SessionStatistics& stats = entry.details;
    Isolate* isolate = env->isolate();
    auto num = [isolate](double v) { return Number::New(isolate, v); };
    return MakeDetails(
        env,
        {{env->bytes_written_string(), num(stats.data_sent)},
         {env->bytes_read_string(), num(stats.data_received)},
         {env->frames_received_string(), num(stats.frame_count)},
         {env->frames_sent_string(), num(stats.frame_sent)},
         {env->max_concurrent_streams_string(),
          num(stats.max_concurrent_streams)},
         {env->ping_rtt_string(), num(stats.ping_rtt)},
         {env->stream_average_duration_string(),
          num(stats.stream_average_duration)},
         {env->stream_count_string(), num(stats.stream_count)},
         {env->type_string(),
          FIXED_ONE_BYTE_STRING(isolate, stats.session_type ==
                                                 NGHTTP2_SESSION_CLIENT
                                             ? "client"
                                             : "server")}});
  }
};

// Reports one entry from a later loop turn, when its type still has
// observers then; times in milliseconds from the time origin.
template <typename Traits>
void EmitPerformanceEntry(Environment* env, const char* name,
                          const typename Traits::Details& stats) {
  if (!HasHttp2Observer(env)) return;
  const double start_ms =
      static_cast<double>(stats.start_time - performance::timeOrigin) / 1e6;
  const double duration_ms =
      static_cast<double>(stats.end_time - stats.start_time) / 1e6;
  auto entry = std::make_unique<performance::PerformanceEntry<Traits>>(
      name, start_ms, duration_ms, stats);
  env->SetImmediate(
      [entry = std::move(entry)](Environment* env) { entry->Notify(env); });
}

}  // namespace

// Http2State

Http2State::Http2State(Environment* env, Local<Object> obj)
    : BaseObject(env, obj),
      root_buffer(env->isolate(), kRootBufferSize),
      session_state_buffer(env->isolate(), 0, IDX_SESSION_STATE_COUNT,
                           root_buffer),
      stream_state_buffer(env->isolate(), 72, IDX_STREAM_STATE_COUNT,
                          root_buffer),
      stream_stats_buffer(env->isolate(), 120, kStreamStatsCount, root_buffer),
      session_stats_buffer(env->isolate(), 168, kSessionStatsCount,
                           root_buffer),
      options_buffer(env->isolate(), 240, IDX_OPTIONS_FLAGS + 1, root_buffer),
      settings_buffer(env->isolate(), 284, IDX_SETTINGS_COUNT, root_buffer) {}

void Http2State::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("root_buffer", kRootBufferSize);
}

// Http2Options

Http2Options::Http2Options(Http2State* state, SessionType type) {
  nghttp2_option* option;
  CHECK_EQ(nghttp2_option_new(&option), 0);
  CHECK_NOT_NULL(option);
  options_.reset(option);

  // Window updates and closed-stream bookkeeping are the binding's own.
  nghttp2_option_set_no_closed_streams(option, 1);
  nghttp2_option_set_no_auto_window_update(option, 1);

  if (type == NGHTTP2_SESSION_CLIENT) {
    nghttp2_option_set_builtin_recv_extension_type(option, NGHTTP2_ALTSVC);
    nghttp2_option_set_builtin_recv_extension_type(option, NGHTTP2_ORIGIN);
  }

  const AliasedUint32Array& buffer = state->options_buffer;
  const uint32_t flags = buffer[IDX_OPTIONS_FLAGS];
  auto has = [flags](int index) { return (flags & (1u << index)) != 0; };

  if (has(IDX_OPTIONS_MAX_DEFLATE_DYNAMIC_TABLE_SIZE)) {
    nghttp2_option_set_max_deflate_dynamic_table_size(
        option, buffer[IDX_OPTIONS_MAX_DEFLATE_DYNAMIC_TABLE_SIZE]);
  }
  if (has(IDX_OPTIONS_MAX_RESERVED_REMOTE_STREAMS)) {
    nghttp2_option_set_max_reserved_remote_streams(
        option, buffer[IDX_OPTIONS_MAX_RESERVED_REMOTE_STREAMS]);
  }
  if (has(IDX_OPTIONS_MAX_SEND_HEADER_BLOCK_LENGTH)) {
    nghttp2_option_set_max_send_header_block_length(
        option, buffer[IDX_OPTIONS_MAX_SEND_HEADER_BLOCK_LENGTH]);
  }
  // Until the peer's first SETTINGS arrives, assume a modest limit.
  nghttp2_option_set_peer_max_concurrent_streams(
      option, kDefaultPeerMaxConcurrentStreams);
  if (has(IDX_OPTIONS_PEER_MAX_CONCURRENT_STREAMS)) {
    nghttp2_option_set_peer_max_concurrent_streams(
        option, buffer[IDX_OPTIONS_PEER_MAX_CONCURRENT_STREAMS]);
  }
  if (has(IDX_OPTIONS_PADDING_STRATEGY)) {
    padding_strategy_ =
        static_cast<PaddingStrategy>(buffer[IDX_OPTIONS_PADDING_STRATEGY]);
  }
  if (has(IDX_OPTIONS_MAX_HEADER_LIST_PAIRS))
    max_header_pairs_ = buffer[IDX_OPTIONS_MAX_HEADER_LIST_PAIRS];
  if (has(IDX_OPTIONS_MAX_OUTSTANDING_PINGS))
    max_outstanding_pings_ = buffer[IDX_OPTIONS_MAX_OUTSTANDING_PINGS];
  if (has(IDX_OPTIONS_MAX_OUTSTANDING_SETTINGS))
    max_outstanding_settings_ = buffer[IDX_OPTIONS_MAX_OUTSTANDING_SETTINGS];
  // The script gives megabytes.
  if (has(IDX_OPTIONS_MAX_SESSION_MEMORY)) {
    max_session_memory_ =
        static_cast<uint64_t>(buffer[IDX_OPTIONS_MAX_SESSION_MEMORY]) *
        1000000;
  }
  if (has(IDX_OPTIONS_MAX_SETTINGS)) {
    nghttp2_option_set_max_settings(option, buffer[IDX_OPTIONS_MAX_SETTINGS]);
  }
}

// Settings

namespace {

// (settings id, settingsBuffer index) in the order the entries are sent.
struct SettingsField {
  nghttp2_settings_id id;
  SettingsIndex index;
};
constexpr SettingsField kSettingsFields[] = {
    {NGHTTP2_SETTINGS_HEADER_TABLE_SIZE, IDX_SETTINGS_HEADER_TABLE_SIZE},
    {NGHTTP2_SETTINGS_ENABLE_PUSH, IDX_SETTINGS_ENABLE_PUSH},
    {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS,
     IDX_SETTINGS_MAX_CONCURRENT_STREAMS},
    {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, IDX_SETTINGS_INITIAL_WINDOW_SIZE},
    {NGHTTP2_SETTINGS_MAX_FRAME_SIZE, IDX_SETTINGS_MAX_FRAME_SIZE},
    {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, IDX_SETTINGS_MAX_HEADER_LIST_SIZE},
    {NGHTTP2_SETTINGS_ENABLE_CONNECT_PROTOCOL,
     IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL},
};
static_assert(arraysize(kSettingsFields) == kMaxSettingsEntries);

// Defaults in settingsBuffer order (index 0 to 6).
constexpr uint32_t kDefaultSettings[] = {
    4096,        // header table size
    1,           // enable push
    65535,       // initial window size
    16384,       // max frame size
    0xFFFFFFFF,  // max concurrent streams
    65535,       // max header list size
    0,           // enable connect protocol
};

}  // namespace

size_t Http2Settings::Init(Http2State* state,
                           nghttp2_settings_entry* entries) {
  const AliasedUint32Array& buffer = state->settings_buffer;
  const uint32_t flags = buffer[IDX_SETTINGS_FLAGS];
  size_t count = 0;
  for (const SettingsField& field : kSettingsFields) {
    if (flags & (1u << field.index)) {
      entries[count++] = {field.id, buffer[field.index]};
    }
  }
  return count;
}

Local<Value> Http2Settings::Pack(Environment* env, size_t count,
                                 const nghttp2_settings_entry* entries) {
  EscapableHandleScope scope(env->isolate());
  std::unique_ptr<BackingStore> bs;
  {
    NoZeroFillScope no_zero_fill_scope(env);
    bs = ArrayBuffer::NewBackingStore(env->isolate(), count * 6);
  }
  if (nghttp2_pack_settings_payload(static_cast<uint8_t*>(bs->Data()),
                                    bs->ByteLength(), entries, count) < 0) {
    return scope.Escape(Undefined(env->isolate()));
  }
  const size_t length = bs->ByteLength();
  Local<ArrayBuffer> ab = ArrayBuffer::New(env->isolate(), std::move(bs));
  Local<Value> buffer;
  if (!Buffer::New(env, ab, 0, length).ToLocal(&buffer))
    return scope.Escape(Undefined(env->isolate()));
  return scope.Escape(buffer);
}

Local<Value> Http2Settings::Pack(Http2State* state) {
  nghttp2_settings_entry entries[kMaxSettingsEntries];
  const size_t count = Init(state, entries);
  return Pack(state->env(), count, entries);
}

Local<Value> Http2Settings::Pack() {
  CHECK(session_);
  return Pack(session_->env(), count_, entries_);
}

void Http2Settings::RefreshDefaults(Http2State* state) {
  AliasedUint32Array& buffer = state->settings_buffer;
  uint32_t flags = 0;
  for (size_t i = 0; i < arraysize(kDefaultSettings); i++) {
    buffer[i] = kDefaultSettings[i];
    flags |= 1u << i;
  }
  buffer[IDX_SETTINGS_FLAGS] = flags;
}

void Http2Settings::Update(Http2Session* session,
                           uint32_t (*fn)(nghttp2_session*,
                                          nghttp2_settings_id)) {
  AliasedUint32Array& buffer = session->http2_state()->settings_buffer;
  for (const SettingsField& field : kSettingsFields)
    buffer[field.index] = fn(session->session(), field.id);
}

Http2Settings::Http2Settings(Http2Session* session, Local<Object> obj,
                             Local<Function> callback, uint64_t start_time)
    : AsyncWrap(session->env(), obj, PROVIDER_HTTP2SETTINGS),
      session_(session),
      startTime_(start_time) {
  callback_.Reset(env()->isolate(), callback);
  count_ = Init(session->http2_state(), entries_);
}

Local<Function> Http2Settings::callback() const {
  return callback_.Get(env()->isolate());
}

void Http2Settings::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("callback", callback_);
}

void Http2Settings::Send() {
  Http2Scope h2scope(session_.get());
  CHECK_EQ(nghttp2_submit_settings(session_->session(), NGHTTP2_FLAG_NONE,
                                   entries_, count_),
           0);
}

void Http2Settings::Done(bool ack) {
  const uint64_t end = uv_hrtime();
  const double duration = static_cast<double>(end - startTime_) / 1e6;
  HandleScope handle_scope(env()->isolate());
  Local<Value> argv[] = {Boolean::New(env()->isolate(), ack),
                         Number::New(env()->isolate(), duration)};
  MakeCallback(callback(), arraysize(argv), argv);
}

// Http2Ping

Http2Ping::Http2Ping(Http2Session* session, Local<Object> obj,
                     Local<Function> callback)
    : AsyncWrap(session->env(), obj, PROVIDER_HTTP2PING),
      session_(session),
      startTime_(uv_hrtime()) {
  callback_.Reset(env()->isolate(), callback);
}

Local<Function> Http2Ping::callback() const {
  return callback_.Get(env()->isolate());
}

void Http2Ping::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("callback", callback_);
}

void Http2Ping::Send(const uint8_t* payload) {
  CHECK(session_);
  uint8_t data[8];
  if (payload == nullptr) {
    memcpy(&data, &startTime_, arraysize(data));
    payload = data;
  }
  Http2Scope h2scope(session_.get());
  CHECK_EQ(nghttp2_submit_ping(session_->session(), NGHTTP2_FLAG_NONE,
                               payload),
           0);
}

void Http2Ping::Done(bool ack, const uint8_t* payload) {
  const uint64_t duration_ns = uv_hrtime() - startTime_;
  const double duration_ms = static_cast<double>(duration_ns) / 1e6;
  if (session_) session_->statistics()->ping_rtt = duration_ns;

  Isolate* isolate = env()->isolate();
  HandleScope handle_scope(isolate);
  Context::Scope context_scope(env()->context());

  Local<Value> buf = Undefined(isolate);
  if (payload != nullptr) {
    buf = Buffer::Copy(env(), reinterpret_cast<const char*>(payload), 8)
              .ToLocalChecked();
  }
  Local<Value> argv[] = {Boolean::New(isolate, ack),
                         Number::New(isolate, duration_ms), buf};
  MakeCallback(callback(), arraysize(argv), argv);
}

void Http2Ping::DetachFromSession() { session_.reset(); }

// Http2Priority

Http2Priority::Http2Priority(Environment* env, int32_t parent, int32_t weight,
                             bool exclusive) {
  Debug(env, DebugCategory::HTTP2STREAM,
        "Http2Priority: parent: %d, weight: %d, exclusive: %s\n", parent,
        weight, exclusive ? "yes" : "no");
  nghttp2_priority_spec_init(this, parent, weight, exclusive ? 1 : 0);
}

void NgHttp2StreamWrite::MemoryInfo(MemoryTracker* tracker) const {
  if (req_wrap) tracker->TrackField("req_wrap", req_wrap);
  tracker->TrackInlineFieldWithSize("buf", buf.len, "uv_buf_t");
}

// Padding

size_t PaddedLength(PaddingStrategy strategy, size_t frame_length,
                    size_t max_payload_length) {
  switch (strategy) {
    case PADDING_STRATEGY_ALIGNED: {
      // Align the whole frame, its 9-byte header included, to 8 bytes.
      const size_t r = (frame_length + 9) % 8;
      if (r == 0) return frame_length;
      return std::min(max_payload_length, frame_length + 8 - r);
    }
    case PADDING_STRATEGY_MAX:
      return max_payload_length;
    default:
      return frame_length;
  }
}

int32_t TranslateNghttp2ErrorCode(int lib_error_code) {
  switch (lib_error_code) {
    case NGHTTP2_ERR_STREAM_CLOSED:
      return NGHTTP2_STREAM_CLOSED;
    case NGHTTP2_ERR_HEADER_COMP:
      return NGHTTP2_COMPRESSION_ERROR;
    case NGHTTP2_ERR_FRAME_SIZE_ERROR:
      return NGHTTP2_FRAME_SIZE_ERROR;
    case NGHTTP2_ERR_FLOW_CONTROL:
      return NGHTTP2_FLOW_CONTROL_ERROR;
    case NGHTTP2_ERR_REFUSED_STREAM:
      return NGHTTP2_REFUSED_STREAM;
    case NGHTTP2_ERR_PROTO:
    case NGHTTP2_ERR_HTTP_HEADER:
    case NGHTTP2_ERR_HTTP_MESSAGING:
      return NGHTTP2_PROTOCOL_ERROR;
    default:
      return NGHTTP2_INTERNAL_ERROR;
  }
}

// Origins

Origins::Origins(Environment* env, Local<String> origin_string,
                 size_t origin_count)
    : count_(origin_count) {
  const size_t origin_string_len = origin_string->Length();
  if (count_ == 0) {
    ok_ = origin_string_len == 0;
    return;
  }
  // Every origin ends with a NUL, so no text holds more than its length.
  if (count_ > origin_string_len) {
    count_ = 0;
    ok_ = false;
    return;
  }
  {
    NoZeroFillScope no_zero_fill_scope(env);
    bs_ = ArrayBuffer::NewBackingStore(
        env->isolate(),
        MultiplyWithOverflowCheck(sizeof(nghttp2_origin_entry), count_) +
            origin_string_len + alignof(nghttp2_origin_entry) - 1);
  }
  char* start = AlignedStart();
  char* contents = start + count_ * sizeof(nghttp2_origin_entry);
  nghttp2_origin_entry* const nva =
      reinterpret_cast<nghttp2_origin_entry*>(start);
  CHECK_LE(contents + origin_string_len,
           static_cast<char*>(bs_->Data()) + bs_->ByteLength());
  CHECK_EQ(origin_string->WriteOneByte(
               env->isolate(), reinterpret_cast<uint8_t*>(contents), 0,
               origin_string_len, String::NO_NULL_TERMINATION),
           static_cast<int>(origin_string_len));

  // Origins are header entries without values or flags.
  struct Entry {
    uint8_t* name;
    uint8_t* value;
    size_t namelen;
    size_t valuelen;
    uint8_t flags;
  };
  MaybeStackBuffer<Entry, 16> entries(count_);
  const ssize_t n = UnpackHeaderText<Entry, false>(
      contents, origin_string_len, count_, *entries);
  if (n < 0) {
    count_ = 0;
    ok_ = false;
    return;
  }
  count_ = static_cast<size_t>(n);
  for (size_t i = 0; i < count_; i++) {
    nva[i].origin = entries[i].name;
    nva[i].origin_len = entries[i].namelen;
  }
}

char* Origins::AlignedStart() const {
  const uintptr_t v = reinterpret_cast<uintptr_t>(bs_->Data());
  const uintptr_t a = alignof(nghttp2_origin_entry);
  return reinterpret_cast<char*>((v + a - 1) & ~(a - 1));
}

// Http2Scope

Http2Scope::Http2Scope(Http2Stream* stream) : Http2Scope(stream->session()) {}

Http2Scope::Http2Scope(Http2Session* session) {
  if (session == nullptr) return;
  // An outer scope, or a write already queued, sends for this one too.
  if (session->is_in_scope() || session->is_write_scheduled()) return;
  session->set_in_scope();
  session_.reset(session);
}

Http2Scope::~Http2Scope() {
  if (!session_) return;
  session_->set_in_scope(false);
  if (!session_->is_write_scheduled()) session_->MaybeScheduleWrite();
}

// Http2Session::Callbacks

Http2Session::Callbacks::Callbacks(bool kHasGetPaddingCallback) {
  nghttp2_session_callbacks* callbacks_;
  CHECK_EQ(nghttp2_session_callbacks_new(&callbacks_), 0);
  callbacks = callbacks_;

  nghttp2_session_callbacks_set_on_begin_headers_callback(
      callbacks_, OnBeginHeadersCallback);
  nghttp2_session_callbacks_set_on_header_callback2(callbacks_,
                                                    OnHeaderCallback);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks_,
                                                       OnFrameReceive);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks_,
                                                         OnStreamClose);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
      callbacks_, OnDataChunkReceived);
  nghttp2_session_callbacks_set_on_frame_not_send_callback(callbacks_,
                                                           OnFrameNotSent);
  nghttp2_session_callbacks_set_on_invalid_header_callback2(callbacks_,
                                                            OnInvalidHeader);
  nghttp2_session_callbacks_set_error_callback(callbacks_, OnNghttpError);
  nghttp2_session_callbacks_set_send_data_callback(callbacks_, OnSendData);
  nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(
      callbacks_, OnInvalidFrame);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks_,
                                                       OnFrameSent);
  if (kHasGetPaddingCallback) {
    nghttp2_session_callbacks_set_select_padding_callback(callbacks_,
                                                          OnSelectPadding);
  }
}

Http2Session::Callbacks::~Callbacks() {
  nghttp2_session_callbacks_del(callbacks);
}

const Http2Session::Callbacks Http2Session::callback_struct_saved[2] = {
    Callbacks(false), Callbacks(true)};

// Http2Session: construction and the stream table

Http2Session::Http2Session(Http2State* http2_state, Local<Object> wrap,
                           SessionType type)
    : AsyncWrap(http2_state->env(), wrap, AsyncWrap::PROVIDER_HTTP2SESSION),
      js_fields_(http2_state->env()->isolate()),
      session_type_(type),
      http2_state_(http2_state) {
  MakeWeak();
  statistics_.session_type = type;
  statistics_.start_time = uv_hrtime();

  Http2Options opts(http2_state, type);
  max_session_memory_ = opts.max_session_memory();
  const uint32_t max_pairs = opts.max_header_pairs();
  max_header_pairs_ = type == NGHTTP2_SESSION_SERVER
                          ? std::max(max_pairs, 4u)
                          : std::max(max_pairs, 1u);
  max_outstanding_pings_ = opts.max_outstanding_pings();
  max_outstanding_settings_ = opts.max_outstanding_settings();
  padding_strategy_ = opts.padding_strategy();

  const bool has_padding = padding_strategy_ != PADDING_STRATEGY_NONE;
  const nghttp2_session_callbacks* callbacks =
      callback_struct_saved[has_padding ? 1 : 0].callbacks;

  allocator_ = MakeAllocator();
  nghttp2_session* session;
  const int ret =
      type == NGHTTP2_SESSION_SERVER
          ? nghttp2_session_server_new3(&session, callbacks, this, opts.get(),
                                        &allocator_)
          : nghttp2_session_client_new3(&session, callbacks, this, opts.get(),
                                        &allocator_);
  CHECK_EQ(ret, 0);
  session_.reset(session);

  outgoing_storage_.reserve(1024);
  outgoing_buffers_.reserve(32);

  Local<Uint8Array> uint8_arr =
      Uint8Array::New(js_fields_.GetArrayBuffer(), 0, kSessionUint8FieldCount);
  wrap->Set(env()->context(), env()->fields_string(), uint8_arr).Check();
}

Http2Session::~Http2Session() {
  CHECK(!is_in_scope());
  SESSION_DEBUG(this, "freeing nghttp2 session");
  // Headers still collected on streams hold nghttp2's buffers; they go
  // first, so that everything nghttp2 holds comes back through the
  // allocator before the counters are checked.
  for (auto& entry : streams_) entry.second->ClearHeaders();
  session_.reset();
  CHECK_EQ(current_nghttp2_memory_, 0);
}

void Http2Session::ReportExternalMemory(int64_t change) {
  env()->isolate()->AdjustAmountOfExternalAllocatedMemory(change);
}

const char* Http2Session::TypeName() const {
  return session_type_ == NGHTTP2_SESSION_SERVER ? "server" : "client";
}

std::string Http2Session::diagnostic_name() const {
  return std::string("Http2Session ") + TypeName() + " (" +
         std::to_string(static_cast<int64_t>(get_async_id())) + ")";
}

void Http2Session::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("streams", streams_);
  tracker->TrackField("outstanding_pings", outstanding_pings_);
  tracker->TrackField("outstanding_settings", outstanding_settings_);
  tracker->TrackField("outgoing_buffers", outgoing_buffers_);
  tracker->TrackFieldWithSize("stream_buf", stream_buf_.len);
  tracker->TrackFieldWithSize("outgoing_storage", outgoing_storage_.size());
  tracker->TrackFieldWithSize("pending_rst_streams",
                              pending_rst_streams_.size() * sizeof(int32_t));
  tracker->TrackFieldWithSize("nghttp2_memory", current_nghttp2_memory_);
}

BaseObjectPtr<Http2Stream> Http2Session::FindStream(int32_t id) {
  auto s = streams_.find(id);
  return s != streams_.end() ? s->second : BaseObjectPtr<Http2Stream>();
}

bool Http2Session::CanAddStream() {
  const uint32_t maxConcurrentStreams = nghttp2_session_get_local_settings(
      session_.get(), NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
  const size_t maxSize =
      std::min(streams_.max_size(), static_cast<size_t>(maxConcurrentStreams));
  // Closed streams whose objects the script still holds are not open.
  return streams_.size() - protocol_closed_streams_ < maxSize &&
         has_available_session_memory(sizeof(Http2Stream));
}

void Http2Session::AddStream(Http2Stream* stream) {
  CHECK_GE(++statistics_.stream_count, 0);
  streams_[stream->id()] = BaseObjectPtr<Http2Stream>(stream);
  const size_t size = streams_.size();
  if (size > statistics_.max_concurrent_streams)
    statistics_.max_concurrent_streams = size;
  IncrementCurrentSessionMemory(sizeof(*stream));
}

BaseObjectPtr<Http2Stream> Http2Session::RemoveStream(int32_t id) {
  BaseObjectPtr<Http2Stream> stream;
  if (streams_.empty()) return stream;
  auto it = streams_.find(id);
  if (it == streams_.end()) return stream;
  stream = std::move(it->second);
  streams_.erase(it);
  if (stream->is_protocol_closed()) protocol_closed_streams_--;
  DecrementCurrentSessionMemory(sizeof(*stream));
  return stream;
}

bool Http2Session::HasWritesOnSocketForStream(Http2Stream* stream) {
  for (const NgHttp2StreamWrite& wr : outgoing_buffers_) {
    if (wr.req_wrap && WriteWrap::FromObject(wr.req_wrap->object())
                               ->stream() == stream) {
      return true;
    }
  }
  return false;
}

bool Http2Session::HasPendingRstStream(int32_t stream_id) const {
  return std::find(pending_rst_streams_.begin(), pending_rst_streams_.end(),
                   stream_id) != pending_rst_streams_.end();
}

void Http2Session::Consume(Local<Object> stream_obj) {
  StreamBase* stream = StreamBase::FromObject(stream_obj);
  CHECK_NOT_NULL(stream);
  stream->PushStreamListener(this);
  SESSION_DEBUG(this, "i/o stream consumed");
}

Http2Stream* Http2Session::SubmitRequest(const Http2Priority& priority,
                                         const Http2Headers& headers,
                                         int32_t* ret, int options) {
  SESSION_DEBUG(this, "submitting request");
  Http2Scope h2scope(this);
  Http2Stream* stream = nullptr;
  Http2Stream::Provider::Stream prov(options);
  *ret = nghttp2_submit_request(session_.get(), &priority, headers.data(),
                                headers.length(), *prov, nullptr);
  CHECK_NE(*ret, NGHTTP2_ERR_NOMEM);
  if (LIKELY(*ret > 0))
    stream = Http2Stream::New(this, *ret, NGHTTP2_HCAT_HEADERS, options);
  return stream;
}

// Closing

void Http2Session::Close(uint32_t code, bool socket_closed) {
  SESSION_DEBUG(this, "closing session");
  if (is_closing()) return;
  SetFlag(kSessionStateClosing, true);

  // Nothing more is read once the session is going away.
  if (underlying_stream() != nullptr) {
    set_reading_stopped();
    underlying_stream()->ReadStop();
  }

  if (!socket_closed) {
    SESSION_DEBUG(this, "terminating session with code %d", code);
    CHECK_EQ(nghttp2_session_terminate_session(session_.get(), code), 0);
    SendPendingData();
  } else if (stream_ != nullptr) {
    stream_->RemoveStreamListener(this);
    // The socket's own listener now hears of the write in flight, if any:
    // the stream writes it carried end here, cancelled.
    if (is_write_in_progress()) {
      set_write_in_progress(false);
      ClearOutgoing(UV_ECANCELED);
    }
  }

  SetFlag(kSessionStateClosed, true);

  // With a write in flight, "ondone" waits for its completion.
  if (!is_write_in_progress()) {
    SESSION_DEBUG(this, "make done session callback");
    HandleScope scope(env()->isolate());
    MakeCallback(env()->ondone_string(), 0, nullptr);
    if (stream_ != nullptr) {
      set_reading_stopped(false);
      underlying_stream()->ReadStart();
    }
  }

  // Outstanding pings are cancelled from the loop, never inside Close.
  while (!outstanding_pings_.empty()) {
    BaseObjectPtr<Http2Ping> ping = PopPing();
    ping->DetachFromSession();
    env()->SetImmediate([ping = std::move(ping)](Environment* env) {
      ping->Done(false);
    });
  }
  // Unacknowledged settings never complete, but they go now: their
  // callbacks usually reach the session object, which would otherwise stay
  // reachable from them for ever.
  while (!outstanding_settings_.empty()) PopSettings();

  statistics_.end_time = uv_hrtime();
  EmitStatistics();
}

void Http2Session::EmitStatistics() {
  EmitPerformanceEntry<Http2SessionPerformanceEntryTraits>(
      env(), "Http2Session", statistics_);
}

// Receiving

uv_buf_t Http2Session::OnStreamAlloc(size_t suggested_size) {
  // A socket reads into the thread's read block at once; the bytes then go
  // into memory of their exact length. Cheaper than a fresh large buffer
  // per read that is shrunk afterwards.
  if (stream_ != nullptr && underlying_stream()->ReadsAtOnce())
    return uv_buf_init(StreamReadBlock(), kStreamReadBlockSize);
  return env()->allocate_managed_buffer(suggested_size);
}

void Http2Session::OnStreamRead(ssize_t nread, const uv_buf_t& buf_) {
  HandleScope handle_scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  Http2Scope h2scope(this);
  CHECK_NOT_NULL(stream_);
  SESSION_DEBUG(this, "receiving %d bytes, offset %d", nread,
                stream_buf_offset_);
  std::unique_ptr<BackingStore> bs;
  if (buf_.base != nullptr && buf_.base == StreamReadBlock()) {
    if (nread > 0) {
      NoZeroFillScope no_zero_fill_scope(env());
      bs = ArrayBuffer::NewBackingStore(env()->isolate(), nread);
      memcpy(bs->Data(), buf_.base, nread);
    }
  } else {
    bs = env()->release_managed_buffer(buf_);
  }

  if (nread <= 0) {
    // End of stream and read errors belong to the socket's own listener.
    if (nread < 0) PassReadErrorToPreviousListener(nread);
    return;
  }

  CHECK_LE(static_cast<size_t>(nread), bs->ByteLength());
  statistics_.data_received += nread;

  if (LIKELY(stream_buf_offset_ == 0)) {
    if (bs->ByteLength() != static_cast<size_t>(nread))
      bs = BackingStore::Reallocate(env()->isolate(), std::move(bs), nread);
  } else {
    // A paused receive left a tail unread: join it with the new bytes.
    const size_t pending_len = stream_buf_.len - stream_buf_offset_;
    std::unique_ptr<BackingStore> new_bs;
    {
      NoZeroFillScope no_zero_fill_scope(env());
      new_bs = ArrayBuffer::NewBackingStore(env()->isolate(),
                                            pending_len + nread);
    }
    memcpy(static_cast<char*>(new_bs->Data()),
           stream_buf_.base + stream_buf_offset_, pending_len);
    memcpy(static_cast<char*>(new_bs->Data()) + pending_len, buf_.base,
           nread);
    bs = std::move(new_bs);
    nread = bs->ByteLength();
    stream_buf_offset_ = 0;
    stream_buf_ab_.Reset();
    DecrementCurrentSessionMemory(stream_buf_.len);
  }

  IncrementCurrentSessionMemory(nread);
  stream_buf_ = uv_buf_init(static_cast<char*>(bs->Data()), nread);
  stream_buf_allocation_ = std::move(bs);

  ConsumeHTTP2Data();
  MaybeStopReading();
}

Local<ArrayBuffer> Http2Session::InputChunkArrayBuffer() {
  if (stream_buf_ab_.IsEmpty()) {
    Local<ArrayBuffer> ab = ArrayBuffer::New(
        env()->isolate(),
        std::shared_ptr<BackingStore>(std::move(stream_buf_allocation_)));
    stream_buf_ab_.Reset(env()->isolate(), ab);
    return ab;
  }
  return stream_buf_ab_.Get(env()->isolate());
}

void Http2Session::ConsumeHTTP2Data() {
  CHECK_NOT_NULL(stream_buf_.base);
  CHECK_LE(stream_buf_offset_, stream_buf_.len);
  const size_t read_len = stream_buf_.len - stream_buf_offset_;

  SESSION_DEBUG(this, "receiving %d bytes [wants data? %d]", read_len,
                nghttp2_session_want_read(session_.get()));
  set_receive_paused(false);
  custom_recv_error_code_ = nullptr;
  const ssize_t ret = nghttp2_session_mem_recv(
      session_.get(),
      reinterpret_cast<uint8_t*>(stream_buf_.base) + stream_buf_offset_,
      read_len);
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  CHECK_IMPLIES(custom_recv_error_code_ != nullptr, ret < 0);

  if (is_receive_paused()) {
    CHECK(is_reading_stopped());
    CHECK_GT(ret, 0);
    CHECK_LE(static_cast<size_t>(ret), read_len);
    // The rest waits for the write in flight to finish.
    stream_buf_offset_ += ret;
    return;
  }

  DecrementCurrentSessionMemory(stream_buf_.len);
  stream_buf_offset_ = 0;
  stream_buf_ab_.Reset();
  stream_buf_allocation_.reset();
  stream_buf_ = uv_buf_init(nullptr, 0);

  if (ret >= 0) {
    if (!is_destroyed()) SendPendingData();
    return;
  }

  SESSION_DEBUG(this, "fatal error receiving data: %d (%s)", ret,
                custom_recv_error_code_ != nullptr
                    ? custom_recv_error_code_
                    : "(no custom error code)");
  Isolate* isolate = env()->isolate();
  Local<Value> arg[] = {
      Integer::New(isolate, static_cast<int32_t>(ret)),
      custom_recv_error_code_ == nullptr
          ? v8::Null(isolate).As<Value>()
          : OneByteString(isolate, custom_recv_error_code_).As<Value>()};
  MakeCallback(env()->http2session_on_error_function(), arraysize(arg), arg);
}

void Http2Session::MaybeStopReading() {
  if (is_reading_stopped() || is_closing()) return;
  const int want_read = nghttp2_session_want_read(session_.get());
  SESSION_DEBUG(this, "wants read? %d", want_read);
  // No more input while the session's own output waits for the socket.
  if (want_read == 0 || is_write_in_progress()) {
    set_reading_stopped();
    if (stream_ != nullptr) underlying_stream()->ReadStop();
  }
}

// Sending

void Http2Session::MaybeScheduleWrite() {
  CHECK(!is_write_scheduled());
  if (UNLIKELY(!session_)) return;
  if (nghttp2_session_want_write(session_.get()) == 0) return;
  SESSION_DEBUG(this, "scheduling write");
  set_write_scheduled();
  BaseObjectPtr<Http2Session> strong_ref{this};
  env()->SetImmediate([this, strong_ref](Environment* env) {
    if (!session_ || !is_write_scheduled()) return;
    if (!env->can_call_into_js()) return;
    HandleScope handle_scope(env->isolate());
    InternalCallbackScope callback_scope(
        env, object(), {get_async_id(), get_trigger_async_id()});
    SendPendingData();
  });
}

void Http2Session::CopyDataIntoOutgoing(const uint8_t* src,
                                        size_t src_length) {
  outgoing_storage_.insert(outgoing_storage_.end(), src, src + src_length);
  // Located in the storage when the write is built: it may still move.
  PushOutgoingBuffer(NgHttp2StreamWrite(uv_buf_init(nullptr, src_length)));
}

void Http2Session::PushOutgoingBuffer(NgHttp2StreamWrite&& write) {
  outgoing_length_ += write.buf.len;
  outgoing_buffers_.emplace_back(std::move(write));
}

void Http2Session::ClearOutgoing(int status) {
  CHECK(is_sending());
  set_sending(false);

  if (!outgoing_buffers_.empty()) {
    outgoing_storage_.clear();
    outgoing_length_ = 0;
    std::vector<NgHttp2StreamWrite> current_outgoing_buffers_;
    current_outgoing_buffers_.swap(outgoing_buffers_);
    // A request finishes with what became of the socket write that carried
    // its last bytes.
    for (const NgHttp2StreamWrite& wr : current_outgoing_buffers_) {
      BaseObjectPtr<AsyncWrap> wrap = std::move(wr.req_wrap);
      if (wrap) {
        WriteWrap::FromObject(wrap->object())->Complete(status);
      }
    }
  }

  if (!pending_rst_streams_.empty()) {
    std::vector<int32_t> current_pending_rst_streams;
    pending_rst_streams_.swap(current_pending_rst_streams);
    SendPendingData();
    for (int32_t stream_id : current_pending_rst_streams) {
      BaseObjectPtr<Http2Stream> stream = FindStream(stream_id);
      if (LIKELY(stream)) stream->FlushRstStream();
    }
  }
}

uint8_t Http2Session::SendPendingData() {
  SESSION_DEBUG(this, "sending pending data");
  if (is_destroyed()) return 0;
  return Send();
}

uint8_t Http2Session::Send() {
  set_write_scheduled(false);

  // Entered from a callback of the send under way: that send covers it.
  if (is_sending()) return 1;
  set_sending();

  ssize_t src_length;
  const uint8_t* src;

  CHECK(outgoing_buffers_.empty());
  CHECK(outgoing_storage_.empty());

  while ((src_length = nghttp2_session_mem_send(session_.get(), &src)) > 0) {
    SESSION_DEBUG(this, "nghttp2 has %d bytes to send", src_length);
    CopyDataIntoOutgoing(src, static_cast<size_t>(src_length));
  }
  CHECK_NE(src_length, NGHTTP2_ERR_NOMEM);

  if (stream_ == nullptr) {
    ClearOutgoing(UV_ECANCELED);
    return 0;
  }
  if (outgoing_buffers_.empty()) {
    ClearOutgoing(0);
    return 0;
  }

  const size_t count = outgoing_buffers_.size();
  MaybeStackBuffer<uv_buf_t, 32> bufs;
  bufs.AllocateSufficientStorage(count);

  size_t offset = 0;
  size_t i = 0;
  for (const NgHttp2StreamWrite& write : outgoing_buffers_) {
    statistics_.data_sent += write.buf.len;
    if (write.buf.base == nullptr) {
      bufs[i++] = uv_buf_init(
          reinterpret_cast<char*>(outgoing_storage_.data() + offset),
          write.buf.len);
      offset += write.buf.len;
    } else {
      bufs[i++] = write.buf;
    }
  }

  chunks_sent_since_last_write_++;

  CHECK(!is_write_in_progress());
  set_write_in_progress();
  StreamWriteResult res = underlying_stream()->Write(*bufs, count);
  if (!res.async) {
    set_write_in_progress(false);
    ClearOutgoing(res.err);
  }

  MaybeStopReading();
  return 0;
}

void Http2Session::OnStreamAfterWrite(WriteWrap* w, int status) {
  SESSION_DEBUG(this, "write finished with status %d", status);
  CHECK(is_write_in_progress());
  set_write_in_progress(false);

  BaseObjectPtr<Http2Session> strong_ref{this};
  ClearOutgoing(status);

  if (is_reading_stopped() && !is_write_in_progress() &&
      nghttp2_session_want_read(session_.get())) {
    set_reading_stopped(false);
    underlying_stream()->ReadStart();
  }

  if (is_destroyed()) {
    // A GOAWAY queued by a destroy while this write was in flight still
    // goes out; "ondone" then waits for that write.
    if (session_ && stream_ != nullptr &&
        nghttp2_session_want_write(session_.get())) {
      Send();
      if (is_write_in_progress()) return;
    }
    HandleScope scope(env()->isolate());
    MakeCallback(env()->ondone_string(), 0, nullptr);
    if (stream_ != nullptr) {
      set_reading_stopped(false);
      underlying_stream()->ReadStart();
    }
    return;
  }

  // Input held back by a paused receive goes first.
  if (stream_buf_offset_ > 0) ConsumeHTTP2Data();

  if (!is_write_scheduled() && !is_destroyed()) MaybeScheduleWrite();
}

// Control frames

void Http2Session::Goaway(uint32_t code, int32_t lastStreamID,
                          const uint8_t* data, size_t len) {
  if (is_destroyed()) return;
  Http2Scope h2scope(this);
  if (lastStreamID <= 0)
    lastStreamID = nghttp2_session_get_last_proc_stream_id(session_.get());
  SESSION_DEBUG(this, "submitting goaway");
  nghttp2_submit_goaway(session_.get(), NGHTTP2_FLAG_NONE, lastStreamID, code,
                        data, len);
}

void Http2Session::AltSvc(int32_t id, uint8_t* origin, size_t origin_len,
                          uint8_t* value, size_t value_len) {
  Http2Scope h2scope(this);
  CHECK_EQ(nghttp2_submit_altsvc(session_.get(), NGHTTP2_FLAG_NONE, id,
                                 origin, origin_len, value, value_len),
           0);
}

void Http2Session::Origin(const Origins& origins) {
  Http2Scope h2scope(this);
  CHECK_EQ(nghttp2_submit_origin(session_.get(), NGHTTP2_FLAG_NONE, *origins,
                                 origins.length()),
           0);
}

BaseObjectPtr<Http2Ping> Http2Session::PopPing() {
  BaseObjectPtr<Http2Ping> ping;
  if (!outstanding_pings_.empty()) {
    ping = std::move(outstanding_pings_.front());
    outstanding_pings_.pop();
    DecrementCurrentSessionMemory(sizeof(*ping));
  }
  return ping;
}

bool Http2Session::AddPing(const uint8_t* payload, Local<Function> callback) {
  Local<Object> obj;
  if (!env()->http2ping_constructor_template()
           ->NewInstance(env()->context())
           .ToLocal(&obj)) {
    return false;
  }
  BaseObjectPtr<Http2Ping> ping =
      MakeDetachedBaseObject<Http2Ping>(this, obj, callback);
  if (!ping) return false;

  if (outstanding_pings_.size() == max_outstanding_pings_) {
    ping->Done(false);
    return false;
  }

  IncrementCurrentSessionMemory(sizeof(*ping));
  ping->Send(payload);
  outstanding_pings_.emplace(std::move(ping));
  return true;
}

BaseObjectPtr<Http2Settings> Http2Session::PopSettings() {
  BaseObjectPtr<Http2Settings> settings;
  if (!outstanding_settings_.empty()) {
    settings = std::move(outstanding_settings_.front());
    outstanding_settings_.pop();
    DecrementCurrentSessionMemory(sizeof(*settings));
  }
  return settings;
}

bool Http2Session::AddSettings(Local<Function> callback) {
  Local<Object> obj;
  if (!env()->http2settings_constructor_template()
           ->NewInstance(env()->context())
           .ToLocal(&obj)) {
    return false;
  }
  BaseObjectPtr<Http2Settings> settings =
      MakeDetachedBaseObject<Http2Settings>(this, obj, callback, uv_hrtime());
  if (!settings) return false;

  if (outstanding_settings_.size() == max_outstanding_settings_) {
    settings->Done(false);
    return false;
  }

  IncrementCurrentSessionMemory(sizeof(*settings));
  settings->Send();
  outstanding_settings_.emplace(std::move(settings));
  return true;
}

// nghttp2 callbacks

int Http2Session::OnBeginHeadersCallback(nghttp2_session* handle,
                                         const nghttp2_frame* frame,
                                         void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  const int32_t id = GetFrameID(frame);
  SESSION_DEBUG(session, "beginning headers for stream %d", id);

  BaseObjectPtr<Http2Stream> stream = session->FindStream(id);
  if (!stream) {
    if (UNLIKELY(!session->CanAddStream() ||
                 Http2Stream::New(session, id, GetFrameCategory(frame)) ==
                     nullptr)) {
      // Refusals in a row past the limit end the session's receive.
      if (session->rejected_stream_count_++ >
          session->js_fields()->max_rejected_streams) {
        return NGHTTP2_ERR_CALLBACK_FAILURE;
      }
      nghttp2_submit_rst_stream(session->session(), NGHTTP2_FLAG_NONE, id,
                                NGHTTP2_ENHANCE_YOUR_CALM);
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    session->rejected_stream_count_ = 0;
  } else if (!stream->is_destroyed()) {
    stream->StartHeaders(GetFrameCategory(frame));
  }
  return 0;
}

int Http2Session::OnHeaderCallback(nghttp2_session* handle,
                                   const nghttp2_frame* frame,
                                   nghttp2_rcbuf* name, nghttp2_rcbuf* value,
                                   uint8_t flags, void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  const int32_t id = GetFrameID(frame);
  BaseObjectPtr<Http2Stream> stream = session->FindStream(id);
  // The stream was refused in OnBeginHeadersCallback.
  if (UNLIKELY(!stream)) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  if (stream->is_destroyed()) return 0;
  if (UNLIKELY(!stream->AddHeader(name, value, flags))) {
    // Too many headers, or too long: only this stream pays for it.
    stream->SubmitRstStream(NGHTTP2_ENHANCE_YOUR_CALM);
    return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  }
  return 0;
}

int Http2Session::OnFrameReceive(nghttp2_session* handle,
                                 const nghttp2_frame* frame,
                                 void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  session->statistics_.frame_count++;
  SESSION_DEBUG(session, "complete frame received: type: %d",
                frame->hd.type);
  switch (frame->hd.type) {
    case NGHTTP2_DATA:
      return session->HandleDataFrame(frame);
    case NGHTTP2_PUSH_PROMISE:
    case NGHTTP2_HEADERS:
      session->HandleHeadersFrame(frame);
      break;
    case NGHTTP2_SETTINGS:
      session->HandleSettingsFrame(frame);
      break;
    case NGHTTP2_PRIORITY:
      session->HandlePriorityFrame(frame);
      break;
    case NGHTTP2_GOAWAY:
      session->HandleGoawayFrame(frame);
      break;
    case NGHTTP2_PING:
      session->HandlePingFrame(frame);
      break;
    case NGHTTP2_ALTSVC:
      session->HandleAltSvcFrame(frame);
      break;
    case NGHTTP2_ORIGIN:
      session->HandleOriginFrame(frame);
      break;
    default:
      break;
  }
  return 0;
}

int Http2Session::OnInvalidFrame(nghttp2_session* handle,
                                 const nghttp2_frame* frame,
                                 int lib_error_code, void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  const uint32_t max_invalid_frames =
      session->js_fields()->max_invalid_frames;
  SESSION_DEBUG(session, "invalid frame received (%u/%u), code: %d",
                session->invalid_frame_count_, max_invalid_frames,
                lib_error_code);
  if (session->invalid_frame_count_++ > max_invalid_frames) {
    session->custom_recv_error_code_ = "ERR_HTTP2_TOO_MANY_INVALID_FRAMES";
    return 1;
  }

  // Only fatal errors and frames on closed streams reach the script.
  if (nghttp2_is_fatal(lib_error_code) ||
      lib_error_code == NGHTTP2_ERR_STREAM_CLOSED) {
    Environment* env = session->env();
    Isolate* isolate = env->isolate();
    HandleScope scope(isolate);
    Context::Scope context_scope(env->context());
    Local<Value> arg = Integer::New(isolate, lib_error_code);
    session->MakeCallback(env->http2session_on_error_function(), 1, &arg);
  }
  return 0;
}

void Http2Session::DecrefHeaders(const nghttp2_frame* frame) {
  const int32_t id = GetFrameID(frame);
  BaseObjectPtr<Http2Stream> stream = FindStream(id);
  if (stream && !stream->is_destroyed() && stream->headers_count() > 0) {
    SESSION_DEBUG(this, "freeing headers for stream %d", id);
    stream->ClearHeaders();
    CHECK_EQ(stream->headers_count(), 0);
    DecrementCurrentSessionMemory(stream->current_headers_length());
    stream->reset_current_headers_length();
  }
}

int Http2Session::OnFrameNotSent(nghttp2_session* handle,
                                 const nghttp2_frame* frame, int error_code,
                                 void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  Environment* env = session->env();
  SESSION_DEBUG(session, "frame type %d was not sent, code: %d",
                frame->hd.type, error_code);

  // Frames of a closing session or stream are dropped quietly.
  if (error_code == NGHTTP2_ERR_SESSION_CLOSING ||
      error_code == NGHTTP2_ERR_STREAM_CLOSED ||
      error_code == NGHTTP2_ERR_STREAM_CLOSING ||
      session->js_fields()->frame_error_listener_count == 0) {
    session->DecrefHeaders(frame);
    return 0;
  }

  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env->context());
  Local<Value> argv[] = {
      Integer::New(isolate, frame->hd.stream_id),
      Integer::New(isolate, frame->hd.type),
      Integer::New(isolate, TranslateNghttp2ErrorCode(error_code))};
  session->MakeCallback(env->http2session_on_frame_error_function(),
                        arraysize(argv), argv);
  return 0;
}

int Http2Session::OnFrameSent(nghttp2_session* handle,
                              const nghttp2_frame* frame, void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  session->statistics_.frame_sent += 1;
  return 0;
}

int Http2Session::OnStreamClose(nghttp2_session* handle, int32_t id,
                                uint32_t code, void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  SESSION_DEBUG(session, "stream %d closed with code: %d", id, code);
  BaseObjectPtr<Http2Stream> stream = session->FindStream(id);
  if (stream && !stream->is_protocol_closed()) {
    stream->set_protocol_closed();
    session->protocol_closed_streams_++;
  }
  session->FinishStreamClose(id, code, false);
  return 0;
}

void Http2Session::FinishStreamClose(int32_t id, uint32_t code,
                                     bool deferred) {
  Environment* env = this->env();
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env->context());
  BaseObjectPtr<Http2Stream> stream = FindStream(id);
  if (!stream || stream->is_destroyed()) return;

  // A clean close waits one turn, so that the frames serialized with it
  // are handed to the socket before the script hears of it. Only one: a
  // session under steady load always has more output queued, and waiting
  // for it to drain kept closed streams counted as open until the peer's
  // new streams were refused.
  if (!deferred && code == NGHTTP2_NO_ERROR &&
      nghttp2_session_want_write(session_.get()) && !env->is_stopping()) {
    BaseObjectPtr<Http2Session> strong_ref{this};
    env->SetImmediate([strong_ref, id, code](Environment* env) {
      if (strong_ref->is_destroyed()) return;
      strong_ref->FinishStreamClose(id, code, true);
    });
    return;
  }

  stream->Close(code);

  if (env->can_call_into_js()) {
    Local<Value> arg = Integer::NewFromUnsigned(isolate, code);
    MaybeLocal<Value> answer = stream->MakeCallback(
        env->http2session_on_stream_close_function(), 1, &arg);
    if (answer.IsEmpty() || answer.ToLocalChecked()->IsFalse()) {
      // The script has no stream object for it (any more).
      stream->Destroy();
    }
  }
}

int Http2Session::OnInvalidHeader(nghttp2_session* session,
                                  const nghttp2_frame* frame,
                                  nghttp2_rcbuf* name, nghttp2_rcbuf* value,
                                  uint8_t flags, void* user_data) {
  // Dropping the field keeps the stream.
  return 0;
}

int Http2Session::OnDataChunkReceived(nghttp2_session* handle, uint8_t flags,
                                      int32_t id, const uint8_t* data,
                                      size_t len, void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  SESSION_DEBUG(session,
                "buffering data chunk for stream %d, size: %d, flags: %d", id,
                len, flags);
  Environment* env = session->env();
  HandleScope scope(env->isolate());

  if (len == 0) return 0;

  // With automatic window updates off, this is what reopens the
  // connection window; the stream's share waits for its reader.
  CHECK_EQ(nghttp2_session_consume_connection(handle, len), 0);

  BaseObjectPtr<Http2Stream> stream = session->FindStream(id);
  if (!stream || stream->is_destroyed()) return 0;

  stream->statistics_.received_bytes += len;

  while (len > 0) {
    uv_buf_t buf = stream->AllocData(len);
    const size_t avail = std::min(buf.len, len);

    if (LIKELY(buf.base == nullptr)) {
      buf.base = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    } else {
      memcpy(buf.base, data, avail);
    }
    len -= avail;
    stream->EmitData(avail, buf);

    if (stream->is_reading()) {
      nghttp2_session_consume_stream(handle, id, avail);
    } else {
      stream->add_inbound_consumed_while_paused(avail);
    }

    // Window updates and stream data pile up during a long receive.
    if (session->outgoing_length_ > 4096 ||
        stream->available_outbound_length_ > 4096) {
      session->SendPendingData();
    }
    data += avail;
    // The stream may have gone with the script's answer.
    if (stream->is_destroyed()) break;
  }

  // A write in flight: stop here, the rest waits for its completion.
  if (session->is_write_in_progress()) {
    CHECK(session->is_reading_stopped());
    session->set_receive_paused();
    SESSION_DEBUG(session, "receive paused");
    return NGHTTP2_ERR_PAUSE;
  }
  return 0;
}

ssize_t Http2Session::OnSelectPadding(nghttp2_session* handle,
                                      const nghttp2_frame* frame,
                                      size_t maxPayloadLen, void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  const size_t padding = frame->hd.length;
  switch (session->padding_strategy_) {
    case PADDING_STRATEGY_ALIGNED:
      return session->OnDWordAlignedPadding(padding, maxPayloadLen);
    case PADDING_STRATEGY_MAX:
      return session->OnMaxFrameSizePadding(padding, maxPayloadLen);
    default:
      return padding;
  }
}

ssize_t Http2Session::OnDWordAlignedPadding(size_t frameLen,
                                            size_t maxPayloadLen) {
  const size_t padded =
      PaddedLength(PADDING_STRATEGY_ALIGNED, frameLen, maxPayloadLen);
  if (padded != frameLen)
    SESSION_DEBUG(this, "using frame size padding: %d", padded);
  return padded;
}

ssize_t Http2Session::OnMaxFrameSizePadding(size_t frameLen,
                                            size_t maxPayloadLen) {
  SESSION_DEBUG(this, "using max frame size padding: %d", maxPayloadLen);
  return maxPayloadLen;
}

int Http2Session::OnNghttpError(nghttp2_session* handle, const char* message,
                                size_t len, void* user_data) {
  // The only error text that means the peer speaks no HTTP/2 at all.
  static constexpr char kNotHttp2[] =
      "Remote peer returned unexpected data while we expected "
      "SETTINGS frame.  Perhaps, peer does not support HTTP/2 properly.";
  Http2Session* session = static_cast<Http2Session*>(user_data);
  SESSION_DEBUG(session, "Error '%s'", std::string(message, len));
  if (len <= sizeof(kNotHttp2) - 1 && strncmp(message, kNotHttp2, len) == 0) {
    Environment* env = session->env();
    Isolate* isolate = env->isolate();
    HandleScope scope(isolate);
    Context::Scope context_scope(env->context());
    Local<Value> arg = Integer::New(isolate, NGHTTP2_ERR_PROTO);
    session->MakeCallback(env->http2session_on_error_function(), 1, &arg);
  }
  return 0;
}

int Http2Session::OnSendData(nghttp2_session* session_, nghttp2_frame* frame,
                             const uint8_t* framehd, size_t length,
                             nghttp2_data_source* source, void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  BaseObjectPtr<Http2Stream> stream = session->FindStream(frame->hd.stream_id);
  if (!stream) return 0;

  // The frame header and pad length are copied; the payload is the
  // stream's own buffers, referenced where they lie.
  session->CopyDataIntoOutgoing(framehd, 9);
  if (frame->data.padlen > 0) {
    const size_t padlen = frame->data.padlen - 1;
    CHECK_LE(padlen, 255);
    const uint8_t padlen_byte = static_cast<uint8_t>(padlen);
    session->CopyDataIntoOutgoing(&padlen_byte, 1);
  }

  SESSION_DEBUG(session, "nghttp2 has %d bytes to send directly", length);
  while (length > 0) {
    // nghttp2 asks only for bytes the provider promised.
    CHECK(!stream->queue_.empty());
    NgHttp2StreamWrite& write = stream->queue_.front();
    if (write.buf.len <= length) {
      // The request travels with the piece that carries its last byte.
      length -= write.buf.len;
      session->PushOutgoingBuffer(std::move(write));
      stream->queue_.pop();
      continue;
    }
    session->PushOutgoingBuffer(
        NgHttp2StreamWrite(uv_buf_init(write.buf.base, length)));
    write.buf.base += length;
    write.buf.len -= length;
    break;
  }

  if (frame->data.padlen > 0) {
    session->PushOutgoingBuffer(NgHttp2StreamWrite(uv_buf_init(
        const_cast<char*>(zero_bytes_256), frame->data.padlen - 1)));
  }
  return 0;
}

// Frame handlers

void Http2Session::HandleHeadersFrame(const nghttp2_frame* frame) {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Local<Context> context = env()->context();
  Context::Scope context_scope(context);

  const int32_t id = GetFrameID(frame);
  SESSION_DEBUG(this, "handle headers frame for stream %d", id);
  BaseObjectPtr<Http2Stream> stream = FindStream(id);
  if (!stream || stream->is_destroyed()) return;

  std::vector<Http2Header> headers(stream->move_headers());
  DecrementCurrentSessionMemory(stream->current_headers_length());
  stream->reset_current_headers_length();

  MaybeStackBuffer<Local<Value>, 64> headers_v(headers.size() * 2);
  MaybeStackBuffer<Local<Value>, 32> sensitive_v(headers.size());
  size_t sensitive_count = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    const Http2Header& item = headers[i];
    if (!item.GetName(this).ToLocal(&headers_v[i * 2]) ||
        !item.GetValue(this).ToLocal(&headers_v[i * 2 + 1])) {
      return;
    }
    if (item.flags() & NGHTTP2_NV_FLAG_NO_INDEX)
      sensitive_v[sensitive_count++] = headers_v[i * 2];
  }
  headers.clear();
  CHECK_EQ(stream->headers_count(), 0);

  Local<Value> args[] = {
      stream->object(),
      Integer::New(isolate, id),
      Integer::New(isolate, stream->headers_category()),
      Integer::New(isolate, frame->hd.flags),
      Array::New(isolate, headers_v.out(), headers_v.length()),
      Array::New(isolate, sensitive_v.out(), sensitive_count),
  };
  MakeCallback(env()->http2session_on_headers_function(), arraysize(args),
               args);
}

void Http2Session::HandlePriorityFrame(const nghttp2_frame* frame) {
  if (js_fields()->priority_listener_count == 0) return;
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());

  const nghttp2_priority priority_frame = frame->priority;
  const int32_t id = GetFrameID(frame);
  SESSION_DEBUG(this, "handle priority frame for stream %d", id);
  const nghttp2_priority_spec spec = priority_frame.pri_spec;
  Local<Value> argv[] = {Integer::New(isolate, id),
                         Integer::New(isolate, spec.stream_id),
                         Integer::New(isolate, spec.weight),
                         Boolean::New(isolate, spec.exclusive)};
  MakeCallback(env()->http2session_on_priority_function(), arraysize(argv),
               argv);
}

int Http2Session::HandleDataFrame(const nghttp2_frame* frame) {
  const int32_t id = GetFrameID(frame);
  SESSION_DEBUG(this, "handling data frame for stream %d", id);
  BaseObjectPtr<Http2Stream> stream = FindStream(id);

  if (stream && !stream->is_destroyed() &&
      (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
    stream->EmitData(UV_EOF, uv_buf_init(nullptr, 0));
  } else if (frame->hd.length == 0) {
    // Empty DATA frames without END_STREAM carry nothing but cost.
    if (invalid_frame_count_++ > js_fields()->max_invalid_frames) {
      custom_recv_error_code_ = "ERR_HTTP2_TOO_MANY_INVALID_FRAMES";
      SESSION_DEBUG(this, "rejecting empty-frame-without-END_STREAM flood");
      return 1;
    }
  }
  return 0;
}

void Http2Session::HandleGoawayFrame(const nghttp2_frame* frame) {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());

  const nghttp2_goaway goaway_frame = frame->goaway;
  SESSION_DEBUG(this, "handling goaway frame");
  Local<Value> argv[] = {
      Integer::NewFromUnsigned(isolate, goaway_frame.error_code),
      Integer::New(isolate, goaway_frame.last_stream_id),
      Undefined(isolate)};
  const size_t length = goaway_frame.opaque_data_len;
  if (length > 0) {
    argv[2] = Buffer::Copy(env(),
                           reinterpret_cast<char*>(goaway_frame.opaque_data),
                           length)
                  .ToLocalChecked();
  }
  MakeCallback(env()->http2session_on_goaway_data_function(), arraysize(argv),
               argv);
}

void Http2Session::HandleAltSvcFrame(const nghttp2_frame* frame) {
  if (!(js_fields()->bitfield & (1 << kSessionHasAltsvcListeners))) return;
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());

  const int32_t id = GetFrameID(frame);
  const nghttp2_extension ext = frame->ext;
  const nghttp2_ext_altsvc* altsvc =
      static_cast<const nghttp2_ext_altsvc*>(ext.payload);
  SESSION_DEBUG(this, "handling altsvc frame");
  Local<Value> argv[] = {
      Integer::New(isolate, id),
      OneByteString(isolate, altsvc->origin, altsvc->origin_len),
      OneByteString(isolate, altsvc->field_value, altsvc->field_value_len)};
  MakeCallback(env()->http2session_on_altsvc_function(), arraysize(argv),
               argv);
}

void Http2Session::HandleOriginFrame(const nghttp2_frame* frame) {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  SESSION_DEBUG(this, "handling origin frame");

  const nghttp2_extension ext = frame->ext;
  const nghttp2_ext_origin* origin =
      static_cast<const nghttp2_ext_origin*>(ext.payload);
  const size_t nov = origin->nov;
  MaybeStackBuffer<Local<Value>, 16> origin_v(nov);
  for (size_t i = 0; i < nov; ++i) {
    const nghttp2_origin_entry& entry = origin->ov[i];
    origin_v[i] = OneByteString(isolate, entry.origin, entry.origin_len);
  }
  Local<Value> holder = Array::New(isolate, origin_v.out(), nov);
  MakeCallback(env()->http2session_on_origin_function(), 1, &holder);
}

void Http2Session::HandlePingFrame(const nghttp2_frame* frame) {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  const bool ack = frame->hd.flags & NGHTTP2_FLAG_ACK;
  if (ack) {
    BaseObjectPtr<Http2Ping> ping = PopPing();
    if (!ping) {
      // An acknowledgement of a ping nobody sent is a protocol error.
      Local<Value> arg = Integer::New(isolate, NGHTTP2_ERR_PROTO);
      MakeCallback(env()->http2session_on_error_function(), 1, &arg);
      return;
    }
    ping->Done(true, frame->ping.opaque_data);
    return;
  }

  if (!(js_fields()->bitfield & (1 << kSessionHasPingListeners))) return;
  Local<Value> arg =
      Buffer::Copy(env(), reinterpret_cast<const char*>(frame->ping.opaque_data),
                   8)
          .ToLocalChecked();
  MakeCallback(env()->http2session_on_ping_function(), 1, &arg);
}

void Http2Session::HandleSettingsFrame(const nghttp2_frame* frame) {
  const bool ack = frame->hd.flags & NGHTTP2_FLAG_ACK;
  if (!ack) {
    js_fields()->bitfield &= ~(1 << kSessionRemoteSettingsIsUpToDate);
    if (!(js_fields()->bitfield & (1 << kSessionHasRemoteSettingsListeners)))
      return;
    // The peer's settings are read back through remoteSettings().
    MakeCallback(env()->http2session_on_settings_function(), 0, nullptr);
    return;
  }

  BaseObjectPtr<Http2Settings> settings = PopSettings();
  if (settings) {
    settings->Done(true);
    return;
  }
  // An acknowledgement of settings nobody sent is a protocol error.
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  Local<Value> arg = Integer::New(isolate, NGHTTP2_ERR_PROTO);
  MakeCallback(env()->http2session_on_error_function(), 1, &arg);
}
// Http2Stream

Http2Stream* Http2Stream::New(Http2Session* session, int32_t id,
                              nghttp2_headers_category category,
                              int options) {
  Local<Object> obj;
  if (!session->env()
           ->http2stream_constructor_template()
           ->NewInstance(session->env()->context())
           .ToLocal(&obj)) {
    return nullptr;
  }
  return new Http2Stream(session, obj, id, category, options);
}

Http2Stream::Http2Stream(Http2Session* session, Local<Object> obj,
                         int32_t id, nghttp2_headers_category category,
                         int options)
    : AsyncWrap(session->env(), obj, AsyncWrap::PROVIDER_HTTP2STREAM),
      StreamBase(session->env()),
      session_(session),
      id_(id),
      current_headers_category_(category) {
  MakeWeak();
  StreamBase::AttachToObject(GetObject());
  statistics_.id = id;
  statistics_.start_time = uv_hrtime();

  // The stream's header limits follow its session's.
  max_header_pairs_ = session->max_header_pairs();
  if (max_header_pairs_ == 0) max_header_pairs_ = kDefaultMaxHeaderListPairs;
  current_headers_.reserve(std::min(max_header_pairs_, 12u));
  max_header_length_ = std::min(
      nghttp2_session_get_local_settings(
          session->session(), NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE),
      kMaxHeaderListSize);

  if (options & STREAM_OPTION_GET_TRAILERS) set_has_trailers();

  PushStreamListener(&stream_listener_);

  if (options & STREAM_OPTION_EMPTY_PAYLOAD) Shutdown();
  session->AddStream(this);
}

Http2Stream::~Http2Stream() {
  STREAM_DEBUG(this, "tearing down stream");
}

void Http2Stream::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("current_headers", current_headers_);
  tracker->TrackField("queue", queue_);
}

std::string Http2Stream::diagnostic_name() const {
  const Http2Session* sess = session_.get();
  const std::string session_diagnostic_name =
      sess ? sess->diagnostic_name() : "session already destroyed";
  return "HttpStream " + std::to_string(id()) + " (" +
         std::to_string(static_cast<int64_t>(get_async_id())) + ") [" +
         session_diagnostic_name + "]";
}

nghttp2_stream* Http2Stream::operator*() const { return stream(); }

nghttp2_stream* Http2Stream::stream() const {
  return session_ ? nghttp2_session_find_stream(session_->session(), id_)
                  : nullptr;
}

void Http2Stream::EmitStatistics() {
  CHECK_NOT_NULL(session());
  EmitPerformanceEntry<Http2StreamPerformanceEntryTraits>(
      env(), "Http2Stream", statistics_);
}

void Http2Stream::Close(int32_t code) {
  CHECK(!is_destroyed());
  flags_ |= kFlagClosed;
  code_ = code;
  STREAM_DEBUG(this, "closed with code %d", code);
}

int Http2Stream::DoShutdown(ShutdownWrap* req_wrap) {
  if (is_destroyed() || !session_) return UV_EPIPE;
  {
    Http2Scope h2scope(this);
    set_not_writable();
    CHECK_NE(nghttp2_session_resume_data(session_->session(), id_),
             NGHTTP2_ERR_NOMEM);
    STREAM_DEBUG(this, "writable side shutdown");
  }
  return 1;
}

void Http2Stream::Destroy() {
  if (is_destroyed()) return;
  if (session_ && session_->HasPendingRstStream(id_)) FlushRstStream();
  flags_ |= kFlagDestroyed;
  STREAM_DEBUG(this, "destroying stream");

  // A half-collected block holds nghttp2 buffers that must not outlive the
  // session that counts them.
  if (session_) session_->DecrementCurrentSessionMemory(current_headers_length_);
  current_headers_length_ = 0;
  current_headers_.clear();

  BaseObjectPtr<Http2Stream> strong_ref;
  if (session_) strong_ref = session_->RemoveStream(id_);

  if (strong_ref) {
    // Queued writes are cancelled from the loop, not from inside the
    // nghttp2 callback that may have got us here.
    env()->SetImmediate([this, strong_ref](Environment* env) {
      while (!queue_.empty()) {
        NgHttp2StreamWrite& head = queue_.front();
        if (head.req_wrap)
          WriteWrap::FromObject(head.req_wrap->object())->Complete(UV_ECANCELED);
        queue_.pop();
      }
      // Bytes still on their way out keep the stream until its script
      // object goes.
      if (!session_ || !session_->HasWritesOnSocketForStream(this)) Detach();
    });
  }

  statistics_.end_time = uv_hrtime();
  if (session_) {
    // A running mean over the streams destroyed so far, in milliseconds.
    Http2SessionStatistics* stats = session_->statistics();
    const double duration =
        static_cast<double>(statistics_.end_time - statistics_.start_time) /
        1e6;
    stats->stream_average_duration =
        RunningMean(stats->stream_average_duration,
                    ++stats->streams_destroyed, duration);
    EmitStatistics();
  }
}

int Http2Stream::SubmitResponse(const Http2Headers& headers, int options) {
  CHECK(!is_destroyed());
  Http2Scope h2scope(this);
  STREAM_DEBUG(this, "submitting response");
  if (options & STREAM_OPTION_GET_TRAILERS) set_has_trailers();
  if (!is_writable()) options |= STREAM_OPTION_EMPTY_PAYLOAD;

  Http2Stream::Provider::Stream prov(this, options);
  const int ret = nghttp2_submit_response(
      session_->session(), id_, headers.data(), headers.length(), *prov);
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  return ret;
}

int Http2Stream::SubmitInfo(const Http2Headers& headers) {
  CHECK(!is_destroyed());
  Http2Scope h2scope(this);
  STREAM_DEBUG(this, "sending %d informational headers", headers.length());
  const int ret = nghttp2_submit_headers(
      session_->session(), NGHTTP2_FLAG_NONE, id_, nullptr, headers.data(),
      headers.length(), nullptr);
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  return ret;
}

void Http2Stream::OnTrailers() {
  STREAM_DEBUG(this, "let javascript know we are ready for trailers");
  CHECK(!is_destroyed());
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env()->context());
  set_has_trailers(false);
  MakeCallback(env()->http2session_on_stream_trailers_function(), 0, nullptr);
}

int Http2Stream::SubmitTrailers(const Http2Headers& headers) {
  CHECK(!is_destroyed());
  Http2Scope h2scope(this);
  STREAM_DEBUG(this, "sending %d trailers", headers.length());
  int ret;
  if (headers.length() == 0) {
    // No trailers after all: an empty DATA frame ends the stream.
    Http2Stream::Provider::Stream prov(this, 0);
    ret = nghttp2_submit_data(session_->session(), NGHTTP2_FLAG_END_STREAM,
                              id_, *prov);
  } else {
    ret = nghttp2_submit_trailer(session_->session(), id_, headers.data(),
                                 headers.length());
  }
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  return ret;
}

int Http2Stream::SubmitPriority(const Http2Priority& priority, bool silent) {
  CHECK(!is_destroyed());
  Http2Scope h2scope(this);
  STREAM_DEBUG(this, "sending priority spec");
  const int ret =
      silent ? nghttp2_session_change_stream_priority(session_->session(),
                                                       id_, &priority)
             : nghttp2_submit_priority(session_->session(), NGHTTP2_FLAG_NONE,
                                       id_, &priority);
  CHECK_NE(ret, NGHTTP2_ERR_NOMEM);
  return ret;
}

void Http2Stream::SubmitRstStream(const uint32_t code) {
  CHECK(!is_destroyed());
  code_ = code;

  // A cancel from a script callback during frame processing waits for the
  // scope, so that nghttp2 is not re-entered from its own callback.
  if (session_->is_in_scope() && code == NGHTTP2_CANCEL) {
    session_->AddPendingRstStream(id_);
    return;
  }
  // Data already queued leaves first; with a send under way the reset waits
  // for it to end.
  if (session_->SendPendingData() != 0) {
    session_->AddPendingRstStream(id_);
    return;
  }
  FlushRstStream();
}

void Http2Stream::FlushRstStream() {
  if (is_destroyed()) return;
  Http2Scope h2scope(this);
  STREAM_DEBUG(this, "sending rst_stream with code %d", code_);
  CHECK_EQ(nghttp2_submit_rst_stream(session_->session(), NGHTTP2_FLAG_NONE,
                                     id_, code_),
           0);
}

Http2Stream* Http2Stream::SubmitPushPromise(const Http2Headers& headers,
                                            int32_t* ret, int options) {
  CHECK(!is_destroyed());
  Http2Scope h2scope(this);
  STREAM_DEBUG(this, "sending push promise");
  *ret = nghttp2_submit_push_promise(session_->session(), NGHTTP2_FLAG_NONE,
                                     id_, headers.data(), headers.length(),
                                     nullptr);
  CHECK_NE(*ret, NGHTTP2_ERR_NOMEM);
  Http2Stream* stream = nullptr;
  if (*ret > 0) {
    stream = Http2Stream::New(session_.get(), *ret, NGHTTP2_HCAT_HEADERS,
                              options);
  }
  return stream;
}

int Http2Stream::ReadStart() {
  // A stream that is gone has nothing more to read.
  if (is_destroyed() || !session_) return 0;
  Http2Scope h2scope(this);
  flags_ |= kFlagReading;
  flags_ &= ~kFlagReadPaused;
  STREAM_DEBUG(this, "reading starting");

  // What arrived while paused is acknowledged now, reopening the window.
  nghttp2_session_consume_stream(session_->session(), id_,
                                 inbound_consumed_data_while_paused_);
  inbound_consumed_data_while_paused_ = 0;
  return 0;
}

int Http2Stream::ReadStop() {
  if (is_destroyed() || !is_reading()) return 0;
  flags_ |= kFlagReadPaused;
  STREAM_DEBUG(this, "reading stopped");
  return 0;
}

int Http2Stream::DoWrite(WriteWrap* req_wrap, uv_buf_t* bufs, size_t nbufs,
                         uv_stream_t* send_handle) {
  CHECK_NULL(send_handle);
  Http2Scope h2scope(this);
  if (!is_writable() || is_destroyed() || !session_) return UV_EOF;
  STREAM_DEBUG(this, "queuing %d buffers to send", nbufs);
  for (size_t i = 0; i < nbufs; ++i) {
    // Only the last piece holds the request, so it completes once all of
    // its bytes are out.
    queue_.emplace(NgHttp2StreamWrite{
        BaseObjectPtr<AsyncWrap>(i == nbufs - 1 ? req_wrap->GetAsyncWrap()
                                                : nullptr),
        bufs[i]});
    IncrementAvailableOutboundLength(bufs[i].len);
  }
  CHECK_NE(nghttp2_session_resume_data(session_->session(), id_),
           NGHTTP2_ERR_NOMEM);
  return 0;
}

void Http2Stream::StartHeaders(nghttp2_headers_category category) {
  STREAM_DEBUG(this, "starting headers, category: %d", category);
  CHECK(!is_destroyed());
  session_->DecrementCurrentSessionMemory(current_headers_length_);
  current_headers_length_ = 0;
  current_headers_.clear();
  current_headers_category_ = category;
}

bool Http2Stream::AddHeader(nghttp2_rcbuf* name, nghttp2_rcbuf* value,
                            uint8_t flags) {
  CHECK(!is_destroyed());
  if (Http2RcBufferPointer::IsZeroLength(name)) return true;
  const size_t length = Http2RcBufferPointer::Length(name) +
                        Http2RcBufferPointer::Length(value) + kHeaderOverhead;
  if (!session_->has_available_session_memory(length) ||
      current_headers_.size() == max_header_pairs_ ||
      current_headers_length_ + length > max_header_length_) {
    return false;
  }
  if (statistics_.first_header == 0) statistics_.first_header = uv_hrtime();
  current_headers_.emplace_back(env(), name, value, flags);
  current_headers_length_ += length;
  session_->IncrementCurrentSessionMemory(length);
  return true;
}

void Http2Stream::IncrementAvailableOutboundLength(size_t amount) {
  available_outbound_length_ += amount;
  session_->IncrementCurrentSessionMemory(amount);
}

void Http2Stream::DecrementAvailableOutboundLength(size_t amount) {
  available_outbound_length_ -= amount;
  session_->DecrementCurrentSessionMemory(amount);
}

// Http2Stream::Provider

Http2Stream::Provider::Provider(Http2Stream* stream, int options) {
  CHECK(!stream->is_destroyed());
  provider_.source.ptr = stream;
  empty_ = options & STREAM_OPTION_EMPTY_PAYLOAD;
}

Http2Stream::Provider::Provider(int options) {
  provider_.source.ptr = nullptr;
  empty_ = options & STREAM_OPTION_EMPTY_PAYLOAD;
}

Http2Stream::Provider::~Provider() { provider_.source.ptr = nullptr; }

Http2Stream::Provider::Stream::Stream(int options) : Provider(options) {
  provider_.read_callback = Http2Stream::Provider::Stream::OnRead;
}

Http2Stream::Provider::Stream::Stream(Http2Stream* stream, int options)
    : Provider(stream, options) {
  provider_.read_callback = Http2Stream::Provider::Stream::OnRead;
}

ssize_t Http2Stream::Provider::Stream::OnRead(nghttp2_session* handle,
                                              int32_t id, uint8_t* buf,
                                              size_t length, uint32_t* flags,
                                              nghttp2_data_source* source,
                                              void* user_data) {
  Http2Session* session = static_cast<Http2Session*>(user_data);
  SESSION_DEBUG(session, "reading outbound data for stream %d", id);
  BaseObjectPtr<Http2Stream> stream = session->FindStream(id);
  // A stream destroyed with its body unfinished is reset; answering "no
  // bytes" would make nghttp2 send empty DATA frames for ever.
  if (!stream) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  if (stream->statistics_.first_byte_sent == 0)
    stream->statistics_.first_byte_sent = uv_hrtime();
  CHECK_EQ(id, stream->id());

  size_t amount = 0;

  // Empty writes complete at once: they have no bytes to wait for.
  while (!stream->queue_.empty() && stream->queue_.front().buf.len == 0) {
    BaseObjectPtr<AsyncWrap> finished =
        std::move(stream->queue_.front().req_wrap);
    stream->queue_.pop();
    if (finished) WriteWrap::FromObject(finished->object())->Complete(0);
  }

  // A source piped in (a file) is asked for as much as the peer's windows
  // let through, up to a chunk, and before the queue runs dry: reading one
  // 16 KiB frame at a time, only once the queue was empty, made the file's
  // thread-pool round trips the limit of the transfer.
  const int32_t window =
      std::min(nghttp2_session_get_stream_remote_window_size(handle, id),
               nghttp2_session_get_remote_window_size(handle));
  const size_t wanted =
      std::min(window > 0 ? static_cast<size_t>(window) : 0, kWantedDataChunk);

  if (!stream->queue_.empty()) {
    SESSION_DEBUG(session, "stream %d has pending outbound data", id);
    amount = std::min(stream->available_outbound_length_, length);
    SESSION_DEBUG(session, "sending %d bytes for data frame on stream %d",
                  amount, id);
    if (amount > 0) {
      // The bytes leave from the queue itself, in OnSendData.
      *flags |= NGHTTP2_DATA_FLAG_NO_COPY;
      stream->DecrementAvailableOutboundLength(amount);
      if (stream->is_writable() &&
          stream->available_outbound_length_ < wanted) {
        stream->EmitWantsData(wanted - stream->available_outbound_length_);
      }
    }
  }

  if (amount == 0 && stream->is_writable()) {
    CHECK(stream->queue_.empty());
    SESSION_DEBUG(session, "deferring stream %d", id);
    stream->EmitWantsData(std::max(length, wanted));
    if (stream->available_outbound_length_ > 0 || !stream->is_writable()) {
      return OnRead(handle, id, buf, length, flags, source, user_data);
    }
    return NGHTTP2_ERR_DEFERRED;
  }

  if (stream->available_outbound_length_ == 0 && !stream->is_writable()) {
    SESSION_DEBUG(session, "no more data for stream %d", id);
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    if (stream->has_trailers()) {
      *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
      stream->OnTrailers();
    }
  }

  stream->statistics_.sent_bytes += amount;
  return amount;
}

// Http2StreamListener

uv_buf_t Http2StreamListener::OnStreamAlloc(size_t size) {
  // No memory of its own: the session hands over its input in place.
  return uv_buf_init(nullptr, size);
}

void Http2StreamListener::OnStreamRead(ssize_t nread, const uv_buf_t& buf) {
  Http2Stream* stream = static_cast<Http2Stream*>(stream_);
  Http2Session* session = stream->session();
  Environment* env = stream->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  if (nread < 0) {
    PassReadErrorToPreviousListener(nread);
    return;
  }

  Local<ArrayBuffer> ab = session->InputChunkArrayBuffer();
  const uv_buf_t& chunk = session->input_chunk();
  CHECK_GE(buf.base, chunk.base + session->input_chunk_offset());
  const size_t offset = buf.base - chunk.base;
  CHECK_LE(offset + buf.len, chunk.len);
  if (nread > 0 && stream->statistics()->first_byte == 0)
    stream->statistics()->first_byte = uv_hrtime();
  stream->CallJSOnreadMethod(nread, ab, offset);
}

// Stream script methods

void Http2Stream::GetID(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
  args.GetReturnValue().Set(stream->id());
}

void Http2Stream::Destroy(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
  stream->Destroy();
}

namespace {

// Arguments that break the binding's contract are refused with a coded
// error (or the pending exception of a conversion that threw), never by a
// native check.
bool Int32Arg(Environment* env, Local<Value> value, int32_t* out) {
  return value->Int32Value(env->context()).To(out);
}

bool Uint32Arg(Environment* env, Local<Value> value, uint32_t* out) {
  return value->Uint32Value(env->context()).To(out);
}

// [packed string, count], where a count of 0 comes with an empty string.
bool HeaderListArg(Environment* env, Local<Value> value) {
  if (value->IsArray()) {
    Local<Array> list = value.As<Array>();
    Local<Value> text;
    Local<Value> count;
    if (!list->Get(env->context(), 0).ToLocal(&text) ||
        !list->Get(env->context(), 1).ToLocal(&count)) {
      return false;
    }
    if (text->IsString() && count->IsUint32() &&
        (count.As<v8::Uint32>()->Value() != 0 ||
         text.As<String>()->Length() == 0)) {
      return true;
    }
  }
  THROW_ERR_INVALID_ARG_TYPE(
      env, "The header list must be a packed header string and its count");
  return false;
}

// A header list whose text does not hold what its count says: refused,
// never half used.
bool CheckHeaders(Environment* env, const Http2Headers& list) {
  if (LIKELY(list.ok())) return true;
  THROW_ERR_INVALID_ARG_VALUE(
      env, "The header list does not hold the number of headers it claims");
  return false;
}

// Submissions on a stream that is gone, or whose session is, report the
// stream as closed.
bool StreamUsable(Http2Stream* stream) {
  return stream->session() != nullptr && !stream->is_destroyed();
}

}  // namespace

void Http2Stream::Respond(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
  if (!HeaderListArg(env, args[0])) return;
  int32_t options;
  if (!Int32Arg(env, args[1], &options)) return;
  if (!StreamUsable(stream))
    return args.GetReturnValue().Set(NGHTTP2_ERR_STREAM_CLOSED);
  Http2Headers list(env, args[0].As<Array>());
  if (!CheckHeaders(env, list)) return;
  args.GetReturnValue().Set(stream->SubmitResponse(list, options));
  STREAM_DEBUG(stream, "response submitted");
}

void Http2Stream::Info(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
  if (!HeaderListArg(env, args[0])) return;
  if (!StreamUsable(stream))
    return args.GetReturnValue().Set(NGHTTP2_ERR_STREAM_CLOSED);
  Http2Headers list(env, args[0].As<Array>());
  if (!CheckHeaders(env, list)) return;
  args.GetReturnValue().Set(stream->SubmitInfo(list));
}

void Http2Stream::Trailers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
  if (!HeaderListArg(env, args[0])) return;
  if (!StreamUsable(stream))
    return args.GetReturnValue().Set(NGHTTP2_ERR_STREAM_CLOSED);
  Http2Headers list(env, args[0].As<Array>());
  if (!CheckHeaders(env, list)) return;
  args.GetReturnValue().Set(stream->SubmitTrailers(list));
}

void Http2Stream::RstStream(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
  uint32_t code;
  if (!Uint32Arg(env, args[0], &code)) return;
  if (!StreamUsable(stream)) return;
  STREAM_DEBUG(stream, "sending rst_stream with code %d", code);
  stream->SubmitRstStream(code);
}

void Http2Stream::PushPromise(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Http2Stream* parent;
  ASSIGN_OR_RETURN_UNWRAP(&parent, args.Holder());
  if (!HeaderListArg(env, args[0])) return;
  int32_t options;
  if (!Int32Arg(env, args[1], &options)) return;
  if (!StreamUsable(parent))
    return args.GetReturnValue().Set(NGHTTP2_ERR_STREAM_CLOSED);
  Http2Headers list(env, args[0].As<Array>());
  if (!CheckHeaders(env, list)) return;
  STREAM_DEBUG(parent, "creating push promise");
  int32_t ret = 0;
  Http2Stream* stream = parent->SubmitPushPromise(list, &ret, options);
  if (ret <= 0 || stream == nullptr) {
    STREAM_DEBUG(parent, "failed to create push stream: %d", ret);
    return args.GetReturnValue().Set(ret);
  }
  STREAM_DEBUG(parent, "push stream %d created", stream->id());
  args.GetReturnValue().Set(stream->object());
}

void Http2Stream::Priority(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
  int32_t parent;
  int32_t weight;
  if (!Int32Arg(env, args[0], &parent) || !Int32Arg(env, args[1], &weight))
    return;
  if (!StreamUsable(stream))
    return args.GetReturnValue().Set(NGHTTP2_ERR_STREAM_CLOSED);
  Http2Priority priority(env, parent, weight, args[2]->IsTrue());
  const bool silent = args[3]->IsTrue();
  // A change nghttp2 refuses is the script's to report.
  const int ret = stream->SubmitPriority(priority, silent);
  STREAM_DEBUG(stream, "priority submitted");
  if (ret != 0) args.GetReturnValue().Set(ret);
}

void Http2Stream::RefreshState(const FunctionCallbackInfo<Value>& args) {
  Http2Stream* stream;
  ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
  STREAM_DEBUG(stream, "refreshing state");
  AliasedFloat64Array& buffer =
      Realm::GetBindingData<Http2State>(args)->stream_state_buffer;

  nghttp2_stream* str = stream->stream();
  if (str == nullptr) {
    buffer[IDX_STREAM_STATE] = NGHTTP2_STREAM_STATE_IDLE;
    for (int i = IDX_STREAM_STATE_WEIGHT; i < IDX_STREAM_STATE_COUNT; i++)
      buffer[i] = 0;
    return;
  }
  nghttp2_session* s = stream->session()->session();
  buffer[IDX_STREAM_STATE] = nghttp2_stream_get_state(str);
  buffer[IDX_STREAM_STATE_WEIGHT] = nghttp2_stream_get_weight(str);
  buffer[IDX_STREAM_STATE_SUM_DEPENDENCY_WEIGHT] =
      nghttp2_stream_get_sum_dependency_weight(str);
  buffer[IDX_STREAM_STATE_LOCAL_CLOSE] =
      nghttp2_session_get_stream_local_close(s, stream->id());
  buffer[IDX_STREAM_STATE_REMOTE_CLOSE] =
      nghttp2_session_get_stream_remote_close(s, stream->id());
  buffer[IDX_STREAM_STATE_LOCAL_WINDOW_SIZE] =
      nghttp2_session_get_stream_local_window_size(s, stream->id());
}

// Session script methods

void Http2Session::New(const FunctionCallbackInfo<Value>& args) {
  Http2State* state = Realm::GetBindingData<Http2State>(args);
  Environment* env = state->env();
  if (!args.IsConstructCall()) return THROW_ERR_CONSTRUCT_CALL_REQUIRED(env);
  int32_t type_arg;
  if (!Int32Arg(env, args[0], &type_arg)) return;
  const SessionType type = type_arg == NGHTTP2_SESSION_SERVER
                               ? NGHTTP2_SESSION_SERVER
                               : NGHTTP2_SESSION_CLIENT;
  Http2Session* session = new Http2Session(state, args.This(), type);
  SESSION_DEBUG(session, "session created");
}

void Http2Session::Consume(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  Environment* env = session->env();
  StreamBase* stream = nullptr;
  if (args[0]->IsObject() && args[0].As<Object>()->InternalFieldCount() >=
                                 StreamBase::kInternalFieldCount) {
    stream = StreamBase::FromObject(args[0].As<Object>());
  }
  if (stream == nullptr) {
    return THROW_ERR_INVALID_ARG_TYPE(env,
                                      "The argument must be a native stream");
  }
  if (session->stream_ != nullptr || session->is_destroyed()) {
    return THROW_ERR_INVALID_ARG_VALUE(
        env, "The session already reads from a stream or is closed");
  }
  session->Consume(args[0].As<Object>());
}

void Http2Session::Receive(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  if (!args[0]->IsArrayBufferView() && !args[0]->IsArrayBuffer() &&
      !args[0]->IsSharedArrayBuffer()) {
    return THROW_ERR_INVALID_ARG_TYPE(session->env(),
                                      "The data must be a buffer");
  }
  // Bytes the script read from the socket before the session took it.
  ArrayBufferViewContents<char> buffer(args[0]);
  const char* data = buffer.data();
  size_t len = buffer.length();
  SESSION_DEBUG(session, "Receiving %zu bytes injected from JS", len);
  // Without an underlying stream, or once closed, nobody reads for it.
  if (session->stream_ == nullptr || session->is_destroyed()) return;
  while (len > 0) {
    // Memory of its own: the bytes given may lie in the thread's read block.
    uv_buf_t buf = session->env()->allocate_managed_buffer(len);
    const size_t copy = std::min(len, buf.len);
    memcpy(buf.base, data, copy);
    session->OnStreamRead(copy, buf);
    data += copy;
    len -= copy;
    if (session->is_destroyed()) break;
  }
}

void Http2Session::Destroy(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  SESSION_DEBUG(session, "destroying session");
  uint32_t code;
  if (!Uint32Arg(session->env(), args[0], &code)) return;
  const bool socketDestroyed = args[1]->IsTrue();
  session->Close(code, socketDestroyed);
}

void Http2Session::Request(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  Environment* env = session->env();
  if (!HeaderListArg(env, args[0])) return;
  int32_t options;
  int32_t parent;
  int32_t weight;
  if (!Int32Arg(env, args[1], &options) || !Int32Arg(env, args[2], &parent) ||
      !Int32Arg(env, args[3], &weight)) {
    return;
  }
  if (session->is_destroyed())
    return args.GetReturnValue().Set(NGHTTP2_ERR_SESSION_CLOSING);
  Http2Headers list(env, args[0].As<Array>());
  if (!CheckHeaders(env, list)) return;
  Http2Priority priority(env, parent, weight, args[4]->IsTrue());

  SESSION_DEBUG(session, "request submitted");
  int32_t ret = 0;
  Http2Stream* stream = session->SubmitRequest(priority, list, &ret, options);
  if (ret <= 0 || stream == nullptr) {
    SESSION_DEBUG(session, "could not submit request: %s",
                  nghttp2_strerror(ret));
    return args.GetReturnValue().Set(ret);
  }
  SESSION_DEBUG(session, "request submitted, new stream id %d", stream->id());
  args.GetReturnValue().Set(stream->object());
}

void Http2Session::SetNextStreamID(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  Environment* env = session->env();
  int32_t id;
  if (!Int32Arg(env, args[0], &id)) return;
  if (nghttp2_session_set_next_stream_id(session->session(), id) < 0) {
    SESSION_DEBUG(session, "failed to set next stream id to %d", id);
    return args.GetReturnValue().Set(false);
  }
  args.GetReturnValue().Set(true);
  SESSION_DEBUG(session, "set next stream id to %d", id);
}

void Http2Session::SetLocalWindowSize(
    const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  Environment* env = session->env();
  int32_t window_size;
  if (!Int32Arg(env, args[0], &window_size)) return;
  const int result = nghttp2_session_set_local_window_size(
      session->session(), NGHTTP2_FLAG_NONE, 0, window_size);
  args.GetReturnValue().Set(result);
  SESSION_DEBUG(session, "set local window size to %d", window_size);
}

void Http2Session::UpdateChunksSent(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  Environment* env = session->env();
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  const uint32_t length = session->chunks_sent_since_last_write_;
  if (session->object()
          ->Set(env->context(), env->chunks_sent_since_last_write_string(),
                Integer::NewFromUnsigned(isolate, length))
          .IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(length);
}

void Http2Session::RefreshState(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  SESSION_DEBUG(session, "refreshing state");
  AliasedFloat64Array& buffer = session->http2_state()->session_state_buffer;
  nghttp2_session* s = session->session();
  buffer[IDX_SESSION_STATE_EFFECTIVE_LOCAL_WINDOW_SIZE] =
      nghttp2_session_get_effective_local_window_size(s);
  buffer[IDX_SESSION_STATE_EFFECTIVE_RECV_DATA_LENGTH] =
      nghttp2_session_get_effective_recv_data_length(s);
  buffer[IDX_SESSION_STATE_NEXT_STREAM_ID] =
      nghttp2_session_get_next_stream_id(s);
  buffer[IDX_SESSION_STATE_LOCAL_WINDOW_SIZE] =
      nghttp2_session_get_local_window_size(s);
  buffer[IDX_SESSION_STATE_LAST_PROC_STREAM_ID] =
      nghttp2_session_get_last_proc_stream_id(s);
  buffer[IDX_SESSION_STATE_REMOTE_WINDOW_SIZE] =
      nghttp2_session_get_remote_window_size(s);
  buffer[IDX_SESSION_STATE_OUTBOUND_QUEUE_SIZE] =
      static_cast<double>(nghttp2_session_get_outbound_queue_size(s));
  buffer[IDX_SESSION_STATE_HD_DEFLATE_DYNAMIC_TABLE_SIZE] =
      static_cast<double>(nghttp2_session_get_hd_deflate_dynamic_table_size(s));
  buffer[IDX_SESSION_STATE_HD_INFLATE_DYNAMIC_TABLE_SIZE] =
      static_cast<double>(nghttp2_session_get_hd_inflate_dynamic_table_size(s));
}

void Http2Session::Goaway(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  uint32_t code;
  int32_t lastStreamID;
  if (!Uint32Arg(session->env(), args[0], &code) ||
      !Int32Arg(session->env(), args[1], &lastStreamID)) {
    return;
  }
  ArrayBufferViewContents<uint8_t> opaque_data;
  if (args[2]->IsArrayBufferView()) opaque_data.Read(args[2].As<ArrayBufferView>());
  session->Goaway(code, lastStreamID, opaque_data.data(),
                  opaque_data.length());
}

void Http2Session::Settings(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  if (!args[0]->IsFunction()) {
    return THROW_ERR_INVALID_ARG_TYPE(session->env(),
                                      "The callback must be a function");
  }
  if (session->is_destroyed()) return args.GetReturnValue().Set(false);
  args.GetReturnValue().Set(session->AddSettings(args[0].As<Function>()));
}

void Http2Session::Ping(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  // A payload, when given, is exactly the 8 bytes of a PING frame.
  const uint8_t* payload = nullptr;
  ArrayBufferViewContents<uint8_t, 8> payload_contents;
  if (args[0]->IsArrayBufferView()) {
    payload_contents.Read(args[0].As<ArrayBufferView>());
    if (payload_contents.length() != 8) {
      return THROW_ERR_INVALID_ARG_VALUE(session->env(),
                                         "A ping payload is 8 bytes long");
    }
    payload = payload_contents.data();
  }
  if (!args[1]->IsFunction()) {
    return THROW_ERR_INVALID_ARG_TYPE(session->env(),
                                      "The callback must be a function");
  }
  if (session->is_destroyed()) return args.GetReturnValue().Set(false);
  args.GetReturnValue().Set(
      session->AddPing(payload, args[1].As<Function>()));
}

void Http2Session::AltSvc(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  int32_t id;
  if (!Int32Arg(env, args[0], &id)) return;
  Local<String> origin_str;
  Local<String> value_str;
  if (!args[1]->ToString(env->context()).ToLocal(&origin_str) ||
      !args[2]->ToString(env->context()).ToLocal(&value_str)) {
    return;
  }
  const size_t origin_len = origin_str->Length();
  const size_t value_len = value_str->Length();
  // An ALTSVC frame names an origin on stream 0, or a stream without one.
  if (origin_len + value_len > 16382 ||
      !((origin_len > 0 && id == 0) || (origin_len == 0 && id != 0))) {
    return THROW_ERR_INVALID_ARG_VALUE(
        env, "The alternative service needs an origin or a stream, not both");
  }
  if (session->is_destroyed()) return;

  MaybeStackBuffer<uint8_t> origin(origin_len);
  MaybeStackBuffer<uint8_t> value(value_len);
  origin_str->WriteOneByte(env->isolate(), *origin, 0, origin_len,
                           String::NO_NULL_TERMINATION);
  value_str->WriteOneByte(env->isolate(), *value, 0, value_len,
                          String::NO_NULL_TERMINATION);
  session->AltSvc(id, *origin, origin_len, *value, value_len);
}

void Http2Session::Origin(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  if (!args[0]->IsString()) {
    return THROW_ERR_INVALID_ARG_TYPE(env, "The origins must be a string");
  }
  Local<String> origin_string = args[0].As<String>();
  int32_t count;
  if (!Int32Arg(env, args[1], &count)) return;
  if (count < 0) {
    return THROW_ERR_OUT_OF_RANGE(env,
                                  "The origin count must not be negative");
  }
  if (session->is_destroyed()) return;
  Origins origins(env, origin_string, static_cast<size_t>(count));
  if (!origins.ok()) {
    THROW_ERR_INVALID_ARG_VALUE(
        env, "The origin list does not hold the number of origins it claims");
    return;
  }
  session->Origin(origins);
}

template <uint32_t (*fn)(nghttp2_session*, nghttp2_settings_id)>
void Http2Session::RefreshSettings(const FunctionCallbackInfo<Value>& args) {
  Http2Session* session;
  ASSIGN_OR_RETURN_UNWRAP(&session, args.Holder());
  Http2Settings::Update(session, fn);
  SESSION_DEBUG(session, "settings refreshed for session");
}

// Binding functions

namespace {

void PackSettings(const FunctionCallbackInfo<Value>& args) {
  Http2State* state = Realm::GetBindingData<Http2State>(args);
  args.GetReturnValue().Set(Http2Settings::Pack(state));
}

void RefreshDefaultSettings(const FunctionCallbackInfo<Value>& args) {
  Http2State* state = Realm::GetBindingData<Http2State>(args);
  Http2Settings::RefreshDefaults(state);
}

void SetCallbackFunctions(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  bool all_functions = args.Length() == 11;
  for (int i = 0; all_functions && i < 11; i++)
    all_functions = args[i]->IsFunction();
  if (!all_functions) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env, "setCallbackFunctions takes eleven functions");
  }
#define SET_FUNCTION(arg, name)                                               \
  env->set_http2session_on_##name##_function(args[arg].As<Function>());
  SET_FUNCTION(0, error)
  SET_FUNCTION(1, priority)
  SET_FUNCTION(2, settings)
  SET_FUNCTION(3, ping)
  SET_FUNCTION(4, headers)
  SET_FUNCTION(5, frame_error)
  SET_FUNCTION(6, goaway_data)
  SET_FUNCTION(7, altsvc)
  SET_FUNCTION(8, origin)
  SET_FUNCTION(9, stream_trailers)
  SET_FUNCTION(10, stream_close)
#undef SET_FUNCTION
}

void Nghttp2ErrorString(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uint32_t val;
  if (!Uint32Arg(env, args[0], &val)) return;
  args.GetReturnValue().Set(
      OneByteString(env->isolate(), nghttp2_strerror(static_cast<int32_t>(val))));
}

}  // namespace
// Binding

namespace {

// HTTP/2 error code names, by code.
const char* const kErrorCodeNames[] = {
    "NGHTTP2_NO_ERROR",           "NGHTTP2_PROTOCOL_ERROR",
    "NGHTTP2_INTERNAL_ERROR",     "NGHTTP2_FLOW_CONTROL_ERROR",
    "NGHTTP2_SETTINGS_TIMEOUT",   "NGHTTP2_STREAM_CLOSED",
    "NGHTTP2_FRAME_SIZE_ERROR",   "NGHTTP2_REFUSED_STREAM",
    "NGHTTP2_CANCEL",             "NGHTTP2_COMPRESSION_ERROR",
    "NGHTTP2_CONNECT_ERROR",      "NGHTTP2_ENHANCE_YOUR_CALM",
    "NGHTTP2_INADEQUATE_SECURITY", "NGHTTP2_HTTP_1_1_REQUIRED",
};

struct NumberConstant {
  const char* name;
  double value;
};

// Read from `constants` but left out of its enumerable keys.
const NumberConstant kHiddenConstants[] = {
    {"NGHTTP2_HCAT_REQUEST", NGHTTP2_HCAT_REQUEST},
    {"NGHTTP2_HCAT_RESPONSE", NGHTTP2_HCAT_RESPONSE},
    {"NGHTTP2_HCAT_PUSH_RESPONSE", NGHTTP2_HCAT_PUSH_RESPONSE},
    {"NGHTTP2_HCAT_HEADERS", NGHTTP2_HCAT_HEADERS},
    {"NGHTTP2_NV_FLAG_NONE", NGHTTP2_NV_FLAG_NONE},
    {"NGHTTP2_NV_FLAG_NO_INDEX", NGHTTP2_NV_FLAG_NO_INDEX},
    {"NGHTTP2_ERR_DEFERRED", NGHTTP2_ERR_DEFERRED},
    {"NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE",
     NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE},
    {"NGHTTP2_ERR_INVALID_ARGUMENT", NGHTTP2_ERR_INVALID_ARGUMENT},
    {"NGHTTP2_ERR_STREAM_CLOSED", NGHTTP2_ERR_STREAM_CLOSED},
    {"NGHTTP2_ERR_NOMEM", NGHTTP2_ERR_NOMEM},
    {"STREAM_OPTION_EMPTY_PAYLOAD", STREAM_OPTION_EMPTY_PAYLOAD},
    {"STREAM_OPTION_GET_TRAILERS", STREAM_OPTION_GET_TRAILERS},
};

const NumberConstant kConstants[] = {
    {"NGHTTP2_ERR_FRAME_SIZE_ERROR", NGHTTP2_ERR_FRAME_SIZE_ERROR},
    {"NGHTTP2_SESSION_SERVER", NGHTTP2_SESSION_SERVER},
    {"NGHTTP2_SESSION_CLIENT", NGHTTP2_SESSION_CLIENT},
    {"NGHTTP2_STREAM_STATE_IDLE", NGHTTP2_STREAM_STATE_IDLE},
    {"NGHTTP2_STREAM_STATE_OPEN", NGHTTP2_STREAM_STATE_OPEN},
    {"NGHTTP2_STREAM_STATE_RESERVED_LOCAL",
     NGHTTP2_STREAM_STATE_RESERVED_LOCAL},
    {"NGHTTP2_STREAM_STATE_RESERVED_REMOTE",
     NGHTTP2_STREAM_STATE_RESERVED_REMOTE},
    {"NGHTTP2_STREAM_STATE_HALF_CLOSED_LOCAL",
     NGHTTP2_STREAM_STATE_HALF_CLOSED_LOCAL},
    {"NGHTTP2_STREAM_STATE_HALF_CLOSED_REMOTE",
     NGHTTP2_STREAM_STATE_HALF_CLOSED_REMOTE},
    {"NGHTTP2_STREAM_STATE_CLOSED", NGHTTP2_STREAM_STATE_CLOSED},
    {"NGHTTP2_FLAG_NONE", NGHTTP2_FLAG_NONE},
    {"NGHTTP2_FLAG_END_STREAM", NGHTTP2_FLAG_END_STREAM},
    {"NGHTTP2_FLAG_END_HEADERS", NGHTTP2_FLAG_END_HEADERS},
    {"NGHTTP2_FLAG_ACK", NGHTTP2_FLAG_ACK},
    {"NGHTTP2_FLAG_PADDED", NGHTTP2_FLAG_PADDED},
    {"NGHTTP2_FLAG_PRIORITY", NGHTTP2_FLAG_PRIORITY},
    {"DEFAULT_SETTINGS_HEADER_TABLE_SIZE", 4096},
    {"DEFAULT_SETTINGS_ENABLE_PUSH", 1},
    {"DEFAULT_SETTINGS_MAX_CONCURRENT_STREAMS", 0xFFFFFFFFu},
    {"DEFAULT_SETTINGS_INITIAL_WINDOW_SIZE", 65535},
    {"DEFAULT_SETTINGS_MAX_FRAME_SIZE", 16384},
    {"DEFAULT_SETTINGS_MAX_HEADER_LIST_SIZE", 65535},
    {"DEFAULT_SETTINGS_ENABLE_CONNECT_PROTOCOL", 0},
    {"MAX_MAX_FRAME_SIZE", 16777215},
    {"MIN_MAX_FRAME_SIZE", 16384},
    {"MAX_INITIAL_WINDOW_SIZE", 2147483647},
    {"NGHTTP2_SETTINGS_HEADER_TABLE_SIZE", NGHTTP2_SETTINGS_HEADER_TABLE_SIZE},
    {"NGHTTP2_SETTINGS_ENABLE_PUSH", NGHTTP2_SETTINGS_ENABLE_PUSH},
    {"NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS",
     NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS},
    {"NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE",
     NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE},
    {"NGHTTP2_SETTINGS_MAX_FRAME_SIZE", NGHTTP2_SETTINGS_MAX_FRAME_SIZE},
    {"NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE",
     NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE},
    {"NGHTTP2_SETTINGS_ENABLE_CONNECT_PROTOCOL",
     NGHTTP2_SETTINGS_ENABLE_CONNECT_PROTOCOL},
    {"PADDING_STRATEGY_NONE", PADDING_STRATEGY_NONE},
    {"PADDING_STRATEGY_ALIGNED", PADDING_STRATEGY_ALIGNED},
    {"PADDING_STRATEGY_MAX", PADDING_STRATEGY_MAX},
    {"PADDING_STRATEGY_CALLBACK", PADDING_STRATEGY_CALLBACK},
    {"NGHTTP2_NO_ERROR", NGHTTP2_NO_ERROR},
    {"NGHTTP2_PROTOCOL_ERROR", NGHTTP2_PROTOCOL_ERROR},
    {"NGHTTP2_INTERNAL_ERROR", NGHTTP2_INTERNAL_ERROR},
    {"NGHTTP2_FLOW_CONTROL_ERROR", NGHTTP2_FLOW_CONTROL_ERROR},
    {"NGHTTP2_SETTINGS_TIMEOUT", NGHTTP2_SETTINGS_TIMEOUT},
    {"NGHTTP2_STREAM_CLOSED", NGHTTP2_STREAM_CLOSED},
    {"NGHTTP2_FRAME_SIZE_ERROR", NGHTTP2_FRAME_SIZE_ERROR},
    {"NGHTTP2_REFUSED_STREAM", NGHTTP2_REFUSED_STREAM},
    {"NGHTTP2_CANCEL", NGHTTP2_CANCEL},
    {"NGHTTP2_COMPRESSION_ERROR", NGHTTP2_COMPRESSION_ERROR},
    {"NGHTTP2_CONNECT_ERROR", NGHTTP2_CONNECT_ERROR},
    {"NGHTTP2_ENHANCE_YOUR_CALM", NGHTTP2_ENHANCE_YOUR_CALM},
    {"NGHTTP2_INADEQUATE_SECURITY", NGHTTP2_INADEQUATE_SECURITY},
    {"NGHTTP2_HTTP_1_1_REQUIRED", NGHTTP2_HTTP_1_1_REQUIRED},
    {"NGHTTP2_DEFAULT_WEIGHT", NGHTTP2_DEFAULT_WEIGHT},
};

const char* const kHeaderNames[] = {
    ":status", ":method", ":authority", ":scheme", ":path", ":protocol",
    "accept-encoding", "accept-language", "accept-ranges", "accept",
    "access-control-allow-credentials", "access-control-allow-headers",
    "access-control-allow-methods", "access-control-allow-origin",
    "access-control-expose-headers", "access-control-request-headers",
    "access-control-request-method", "age", "authorization", "cache-control",
    "connection", "content-disposition", "content-encoding",
    "content-length", "content-type", "cookie", "date", "etag", "forwarded",
    "host", "if-modified-since", "if-none-match", "if-range",
    "last-modified", "link", "location", "range", "referer", "server",
    "set-cookie", "strict-transport-security", "transfer-encoding", "te",
    "upgrade-insecure-requests", "upgrade", "user-agent", "vary",
    "x-content-type-options", "x-frame-options", "keep-alive",
    "proxy-connection", "x-xss-protection", "alt-svc",
    "content-security-policy", "early-data", "expect-ct", "origin",
    "purpose", "timing-allow-origin", "x-forwarded-for", "priority",
    "accept-charset", "access-control-max-age", "allow", "content-language",
    "content-location", "content-md5", "content-range", "dnt", "expect",
    "expires", "from", "if-match", "if-unmodified-since", "max-forwards",
    "prefer", "proxy-authenticate", "proxy-authorization", "refresh",
    "retry-after", "trailer", "tk", "via", "warning", "www-authenticate",
    "http2-settings",
};
static_assert(arraysize(kHeaderNames) == 86);

const char* const kMethods[] = {
    "ACL", "BASELINE-CONTROL", "BIND", "CHECKIN", "CHECKOUT", "CONNECT",
    "COPY", "DELETE", "GET", "HEAD", "LABEL", "LINK", "LOCK", "MERGE",
    "MKACTIVITY", "MKCALENDAR", "MKCOL", "MKREDIRECTREF", "MKWORKSPACE",
    "MOVE", "OPTIONS", "ORDERPATCH", "PATCH", "POST", "PRI", "PROPFIND",
    "PROPPATCH", "PUT", "REBIND", "REPORT", "SEARCH", "TRACE", "UNBIND",
    "UNCHECKOUT", "UNLINK", "UNLOCK", "UPDATE", "UPDATEREDIRECTREF",
    "VERSION-CONTROL",
};
static_assert(arraysize(kMethods) == 39);

const NumberConstant kStatusCodes[] = {
    {"CONTINUE", 100}, {"SWITCHING_PROTOCOLS", 101}, {"PROCESSING", 102},
    {"EARLY_HINTS", 103}, {"OK", 200}, {"CREATED", 201}, {"ACCEPTED", 202},
    {"NON_AUTHORITATIVE_INFORMATION", 203}, {"NO_CONTENT", 204},
    {"RESET_CONTENT", 205}, {"PARTIAL_CONTENT", 206}, {"MULTI_STATUS", 207},
    {"ALREADY_REPORTED", 208}, {"IM_USED", 226}, {"MULTIPLE_CHOICES", 300},
    {"MOVED_PERMANENTLY", 301}, {"FOUND", 302}, {"SEE_OTHER", 303},
    {"NOT_MODIFIED", 304}, {"USE_PROXY", 305}, {"TEMPORARY_REDIRECT", 307},
    {"PERMANENT_REDIRECT", 308}, {"BAD_REQUEST", 400},
    {"UNAUTHORIZED", 401}, {"PAYMENT_REQUIRED", 402}, {"FORBIDDEN", 403},
    {"NOT_FOUND", 404}, {"METHOD_NOT_ALLOWED", 405},
    {"NOT_ACCEPTABLE", 406}, {"PROXY_AUTHENTICATION_REQUIRED", 407},
    {"REQUEST_TIMEOUT", 408}, {"CONFLICT", 409}, {"GONE", 410},
    {"LENGTH_REQUIRED", 411}, {"PRECONDITION_FAILED", 412},
    {"PAYLOAD_TOO_LARGE", 413}, {"URI_TOO_LONG", 414},
    {"UNSUPPORTED_MEDIA_TYPE", 415}, {"RANGE_NOT_SATISFIABLE", 416},
    {"EXPECTATION_FAILED", 417}, {"TEAPOT", 418},
    {"MISDIRECTED_REQUEST", 421}, {"UNPROCESSABLE_ENTITY", 422},
    {"LOCKED", 423}, {"FAILED_DEPENDENCY", 424}, {"TOO_EARLY", 425},
    {"UPGRADE_REQUIRED", 426}, {"PRECONDITION_REQUIRED", 428},
    {"TOO_MANY_REQUESTS", 429}, {"REQUEST_HEADER_FIELDS_TOO_LARGE", 431},
    {"UNAVAILABLE_FOR_LEGAL_REASONS", 451}, {"INTERNAL_SERVER_ERROR", 500},
    {"NOT_IMPLEMENTED", 501}, {"BAD_GATEWAY", 502},
    {"SERVICE_UNAVAILABLE", 503}, {"GATEWAY_TIMEOUT", 504},
    {"HTTP_VERSION_NOT_SUPPORTED", 505}, {"VARIANT_ALSO_NEGOTIATES", 506},
    {"INSUFFICIENT_STORAGE", 507}, {"LOOP_DETECTED", 508},
    {"BANDWIDTH_LIMIT_EXCEEDED", 509}, {"NOT_EXTENDED", 510},
    {"NETWORK_AUTHENTICATION_REQUIRED", 511},
};
static_assert(arraysize(kStatusCodes) == 63);

// "content-md5" -> "CONTENT_MD5"; a leading colon is dropped.
std::string ConstantSuffix(const char* name) {
  std::string key;
  for (const char* p = name; *p != '\0'; p++) {
    if (p == name && *p == ':') continue;
    key += *p == '-' ? '_' : static_cast<char>(toupper(*p));
  }
  return key;
}

void DefineConstant(Local<Context> context, Local<Object> target,
                    const std::string& name, Local<Value> value,
                    bool enumerable = true) {
  Isolate* isolate = context->GetIsolate();
  const int attributes =
      ReadOnly | v8::DontDelete | (enumerable ? 0 : v8::DontEnum);
  target
      ->DefineOwnProperty(context, OneByteString(isolate, name.c_str()), value,
                          static_cast<PropertyAttribute>(attributes))
      .Check();
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);

  Http2State* const state = env->AddBindingData<Http2State>(context, target);
  if (state == nullptr) return;

#define SET_STATE_TYPEDARRAY(name, field)                                     \
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, (name)),                \
              (field).GetJSArray())                                           \
      .Check()
  SET_STATE_TYPEDARRAY("sessionState", state->session_state_buffer);
  SET_STATE_TYPEDARRAY("streamState", state->stream_state_buffer);
  SET_STATE_TYPEDARRAY("settingsBuffer", state->settings_buffer);
  SET_STATE_TYPEDARRAY("optionsBuffer", state->options_buffer);
  SET_STATE_TYPEDARRAY("streamStats", state->stream_stats_buffer);
  SET_STATE_TYPEDARRAY("sessionStats", state->session_stats_buffer);
#undef SET_STATE_TYPEDARRAY

  const NumberConstant field_constants[] = {
      {"kBitfield", kBitfield},
      {"kSessionPriorityListenerCount", kSessionPriorityListenerCount},
      {"kSessionFrameErrorListenerCount", kSessionFrameErrorListenerCount},
      {"kSessionMaxInvalidFrames", kSessionMaxInvalidFrames},
      {"kSessionMaxRejectedStreams", kSessionMaxRejectedStreams},
      {"kSessionUint8FieldCount", kSessionUint8FieldCount},
      {"kSessionHasRemoteSettingsListeners",
       kSessionHasRemoteSettingsListeners},
      {"kSessionRemoteSettingsIsUpToDate", kSessionRemoteSettingsIsUpToDate},
      {"kSessionHasPingListeners", kSessionHasPingListeners},
      {"kSessionHasAltsvcListeners", kSessionHasAltsvcListeners},
  };
  for (const NumberConstant& c : field_constants) {
    target
        ->DefineOwnProperty(context, OneByteString(isolate, c.name),
                            Number::New(isolate, c.value),
                            static_cast<PropertyAttribute>(ReadOnly |
                                                           v8::DontDelete))
        .Check();
  }

  SetMethod(context, target, "nghttp2ErrorString", Nghttp2ErrorString);
  SetMethod(context, target, "refreshDefaultSettings",
            RefreshDefaultSettings);
  SetMethod(context, target, "packSettings", PackSettings);
  SetMethod(context, target, "setCallbackFunctions", SetCallbackFunctions);

  Local<FunctionTemplate> ping = FunctionTemplate::New(isolate);
  ping->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "Http2Ping"));
  ping->Inherit(AsyncWrap::GetConstructorTemplate(env));
  Local<ObjectTemplate> pingt = ping->InstanceTemplate();
  pingt->SetInternalFieldCount(Http2Ping::kInternalFieldCount);
  env->set_http2ping_constructor_template(pingt);

  Local<FunctionTemplate> setting = FunctionTemplate::New(isolate);
  setting->Inherit(AsyncWrap::GetConstructorTemplate(env));
  Local<ObjectTemplate> settingt = setting->InstanceTemplate();
  settingt->SetInternalFieldCount(AsyncWrap::kInternalFieldCount);
  env->set_http2settings_constructor_template(settingt);

  Local<FunctionTemplate> stream = FunctionTemplate::New(isolate);
  SetProtoMethod(isolate, stream, "id", Http2Stream::GetID);
  SetProtoMethod(isolate, stream, "destroy", Http2Stream::Destroy);
  SetProtoMethod(isolate, stream, "priority", Http2Stream::Priority);
  SetProtoMethod(isolate, stream, "pushPromise", Http2Stream::PushPromise);
  SetProtoMethod(isolate, stream, "info", Http2Stream::Info);
  SetProtoMethod(isolate, stream, "trailers", Http2Stream::Trailers);
  SetProtoMethod(isolate, stream, "respond", Http2Stream::Respond);
  SetProtoMethod(isolate, stream, "rstStream", Http2Stream::RstStream);
  SetProtoMethod(isolate, stream, "refreshState", Http2Stream::RefreshState);
  stream->Inherit(AsyncWrap::GetConstructorTemplate(env));
  StreamBase::AddMethods(env, stream);
  Local<ObjectTemplate> streamt = stream->InstanceTemplate();
  streamt->SetInternalFieldCount(StreamBase::kInternalFieldCount);
  env->set_http2stream_constructor_template(streamt);
  SetConstructorFunction(context, target, "Http2Stream", stream);

  Local<FunctionTemplate> session =
      NewFunctionTemplate(isolate, Http2Session::New);
  session->InstanceTemplate()->SetInternalFieldCount(
      Http2Session::kInternalFieldCount);
  session->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, session, "origin", Http2Session::Origin);
  SetProtoMethod(isolate, session, "altsvc", Http2Session::AltSvc);
  SetProtoMethod(isolate, session, "ping", Http2Session::Ping);
  SetProtoMethod(isolate, session, "consume", Http2Session::Consume);
  SetProtoMethod(isolate, session, "receive", Http2Session::Receive);
  SetProtoMethod(isolate, session, "destroy", Http2Session::Destroy);
  SetProtoMethod(isolate, session, "goaway", Http2Session::Goaway);
  SetProtoMethod(isolate, session, "settings", Http2Session::Settings);
  SetProtoMethod(isolate, session, "request", Http2Session::Request);
  SetProtoMethod(isolate, session, "setNextStreamID",
                 Http2Session::SetNextStreamID);
  SetProtoMethod(isolate, session, "setLocalWindowSize",
                 Http2Session::SetLocalWindowSize);
  SetProtoMethod(isolate, session, "updateChunksSent",
                 Http2Session::UpdateChunksSent);
  SetProtoMethod(isolate, session, "refreshState", Http2Session::RefreshState);
  SetProtoMethod(
      isolate, session, "localSettings",
      Http2Session::RefreshSettings<nghttp2_session_get_local_settings>);
  SetProtoMethod(
      isolate, session, "remoteSettings",
      Http2Session::RefreshSettings<nghttp2_session_get_remote_settings>);
  SetConstructorFunction(context, target, "Http2Session", session);

  Local<Array> name_for_error_code = Array::New(isolate);
  for (size_t i = 0; i < arraysize(kErrorCodeNames); i++) {
    name_for_error_code
        ->Set(context, i, OneByteString(isolate, kErrorCodeNames[i]))
        .Check();
  }
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "nameForErrorCode"),
            name_for_error_code)
      .Check();

  Local<Object> constants = Object::New(isolate);
  for (const NumberConstant& c : kHiddenConstants) {
    DefineConstant(context, constants, c.name, Number::New(isolate, c.value),
                   false);
  }
  for (const NumberConstant& c : kConstants)
    DefineConstant(context, constants, c.name, Number::New(isolate, c.value));
  for (const char* name : kHeaderNames) {
    DefineConstant(context, constants, "HTTP2_HEADER_" + ConstantSuffix(name),
                   OneByteString(isolate, name));
  }
  for (const char* method : kMethods) {
    DefineConstant(context, constants,
                   "HTTP2_METHOD_" + ConstantSuffix(method),
                   OneByteString(isolate, method));
  }
  for (const NumberConstant& c : kStatusCodes) {
    DefineConstant(context, constants, std::string("HTTP_STATUS_") + c.name,
                   Number::New(isolate, c.value));
  }
  target->Set(context, env->constants_string(), constants).Check();
}

}  // namespace
}  // namespace http2
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(http2, vorn::http2::Initialize)
