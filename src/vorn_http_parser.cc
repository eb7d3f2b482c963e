// Binding "http_parser": HTTPParser, one orvex record per connection whose
// events call script functions stored on the parser object by index, and
// ConnectionsList, the server's set of parsers ordered by message start for
// the header and request time-outs.
#include <cstdlib>
#include <cstring>

#include "orvex.h"

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "stream_base-inl.h"
#include "util-inl.h"
#include "uv.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_options.h"

namespace vorn {
namespace {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Exception;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Undefined;
using v8::Value;

// Indices of the script callbacks on a parser object.
enum ParserCallback : uint32_t {
  kOnMessageBegin = 0,
  kOnHeaders = 1,
  kOnHeadersComplete = 2,
  kOnBody = 3,
  kOnMessageComplete = 4,
  kOnExecute = 5,
  kOnTimeout = 6,
};

enum LenientFlag : int32_t {
  kLenientNone = 0,
  kLenientHeaders = 1 << 0,
  kLenientChunkedLength = 1 << 1,
  kLenientKeepAlive = 1 << 2,
  kLenientAll = kLenientHeaders | kLenientChunkedLength | kLenientKeepAlive,
};

constexpr size_t kMaxHeaderFieldsCount = 32;
constexpr size_t kParserBufferSize = 64 * 1024;
// Methods 0 to 33 are HTTP; the rest (the HTTP/2 preface, RTSP) are not
// offered to scripts.
constexpr int kHttpMethodCount = 34;

class ConnectionsList;
struct HeaderSpans;

// Frees a span block; defined once HeaderSpans is complete.
struct HeaderSpansDelete {
  void operator()(HeaderSpans* spans) const;
};
using HeaderSpansPtr = std::unique_ptr<HeaderSpans, HeaderSpansDelete>;

// The shared read buffer of the environment's parsers.
class BindingData final : public BaseObject {
 public:
  BindingData(Environment* env, Local<Object> obj) : BaseObject(env, obj) {}

  std::vector<char> parser_buffer;
  bool parser_buffer_busy = false;
  // A cleared span block kept for the next message head of any parser:
  // heads are usually read whole within one read, so one block serves them
  // all without an allocation per message.
  HeaderSpansPtr spare_spans;
  // Tells ConnectionsList objects from other native objects.
  v8::Global<FunctionTemplate> connections_list_template;

  // The string of a header name: clients send the same few names in every
  // message, so the last string made for each slot of a small table is
  // handed out again when the bytes match. Strings cannot be told apart by
  // identity, and a slot holds one short name at most.
  Local<String> HeaderName(Isolate* isolate, const char* bytes,
                           size_t length) {
    if (length == 0) return String::Empty(isolate);
    if (length > kCachedNameMax) {
      return OneByteString(isolate, bytes, static_cast<int>(length));
    }
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; i++)
      hash = (hash ^ static_cast<uint8_t>(bytes[i])) * 16777619u;
    CachedName& slot = names_[(hash ^ (hash >> 16)) % kCachedNames];
    if (slot.length == length && memcmp(slot.bytes, bytes, length) == 0)
      return slot.string.Get(isolate);
    Local<String> string =
        OneByteString(isolate, bytes, static_cast<int>(length));
    slot.string.Reset(isolate, string);
    slot.length = static_cast<uint8_t>(length);
    memcpy(slot.bytes, bytes, length);
    return string;
  }

  static constexpr const char* type_name = "http_parser";

  void MemoryInfo(MemoryTracker* tracker) const override {
    if (!parser_buffer.empty())
      tracker->TrackField("parser_buffer", parser_buffer);
  }
  SET_SELF_SIZE(BindingData)
  SET_MEMORY_INFO_NAME(BindingData)

 private:
  static constexpr size_t kCachedNames = 64;
  static constexpr size_t kCachedNameMax = 32;
  struct CachedName {
    uint8_t length = 0;
    char bytes[kCachedNameMax];
    v8::Global<String> string;
  };
  CachedName names_[kCachedNames];
};

// Text that points into the parser's input while it can and owns a copy
// once the input is about to be reused or pieces are not contiguous.
class SpanText {
 public:
  SpanText() = default;
  ~SpanText() { Clear(); }
  SpanText(const SpanText&) = delete;
  SpanText& operator=(const SpanText&) = delete;

  void Clear() {
    if (owned_) free(const_cast<char*>(bytes_));
    bytes_ = nullptr;
    owned_ = false;
    length_ = 0;
  }

  void Append(const char* at, size_t len) {
    if (length_ == 0) {
      if (owned_) Clear();
      bytes_ = at;
    } else if (!owned_ && bytes_ + length_ == at) {
      // Continues in place.
    } else {
      char* copy = Malloc<char>(length_ + len);
      memcpy(copy, bytes_, length_);
      memcpy(copy + length_, at, len);
      if (owned_) free(const_cast<char*>(bytes_));
      bytes_ = copy;
      owned_ = true;
    }
    length_ += len;
  }

  void Detach() {
    if (owned_ || length_ == 0) return;
    char* copy = Malloc<char>(length_);
    memcpy(copy, bytes_, length_);
    bytes_ = copy;
    owned_ = true;
  }

  // Trailing SP and HTAB are not part of a header value.
  void TrimEnd() {
    while (length_ > 0 &&
           (bytes_[length_ - 1] == ' ' || bytes_[length_ - 1] == '\t')) {
      length_--;
    }
  }

  size_t length() const { return length_; }
  const char* data() const { return bytes_; }

  Local<String> ToString(Isolate* isolate) const {
    if (length_ == 0) return String::Empty(isolate);
    return OneByteString(isolate, bytes_, static_cast<int>(length_));
  }

 private:
  const char* bytes_ = nullptr;
  bool owned_ = false;
  size_t length_ = 0;
};

// The spans of the header pairs of the message head being read.
struct HeaderSpans {
  SpanText names[kMaxHeaderFieldsCount];
  SpanText values[kMaxHeaderFieldsCount];
  // Pairs at and past this index hold nothing.
  size_t used = 0;

  void Clear() {
    for (size_t i = 0; i < used; i++) {
      names[i].Clear();
      values[i].Clear();
    }
    used = 0;
  }
};

void HeaderSpansDelete::operator()(HeaderSpans* spans) const { delete spans; }

// Gives a read's memory back: the shared buffer by clearing its busy mark,
// a private one by free().
struct ReleaseBuffer {
  BindingData* binding;
  char* base;
  ~ReleaseBuffer() {
    if (base == nullptr) return;
    if (!binding->parser_buffer.empty() &&
        base == binding->parser_buffer.data()) {
      binding->parser_buffer_busy = false;
    } else {
      free(base);
    }
  }
};

class Parser;

// A parser's places in its connections list. Messages start in time order,
// so appending a parser when its message begins keeps the busy and active
// lists sorted by start without a search, and leaving one is O(1).
struct ParserLinks {
  ListNode<ParserLinks> all_link;     // in idle_ or busy_
  ListNode<ParserLinks> active_link;  // in active_ until it expires
};

class ConnectionsList final : public BaseObject {
 public:
  ConnectionsList(Environment* env, Local<Object> object)
      : BaseObject(env, object) {
    MakeWeak();
  }
  ~ConnectionsList() override;

  static void New(const FunctionCallbackInfo<Value>& args);
  static void All(const FunctionCallbackInfo<Value>& args);
  static void Idle(const FunctionCallbackInfo<Value>& args);
  static void Active(const FunctionCallbackInfo<Value>& args);
  static void Expired(const FunctionCallbackInfo<Value>& args);

  // Push and PushIdle take a parser that is in no list (after Pop).
  void Push(ParserLinks* parser) {
    busy_.PushBack(parser);
    active_.PushBack(parser);
  }
  void PushIdle(ParserLinks* parser) { idle_.PushBack(parser); }
  void Pop(ParserLinks* parser) {
    parser->all_link.Remove();
    parser->active_link.Remove();
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ConnectionsList)
  SET_SELF_SIZE(ConnectionsList)

 private:
  using AllList = ListHead<ParserLinks, &ParserLinks::all_link>;
  using ActiveList = ListHead<ParserLinks, &ParserLinks::active_link>;
  // "All" is the idle parsers, then the busy ones by message start.
  AllList idle_;
  AllList busy_;
  ActiveList active_;
};

class Parser final : public AsyncWrap,
                     public StreamListener,
                     public ParserLinks {
 public:
  Parser(BindingData* binding_data, Local<Object> wrap)
      : AsyncWrap(binding_data->env(), wrap), binding_(binding_data) {
    orvex_init(&record_, HTTP_REQUEST, &kSettings);
  }

  ~Parser() override {
    // The list holds a plain pointer: never leave it behind.
    Untrack();
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(Parser)
  SET_SELF_SIZE(Parser)
  bool IsNotIndicativeOfMemoryLeakAtExit() const override { return true; }

  uint64_t message_start() const { return message_start_; }
  bool headers_done() const { return headers_done_; }
  // Called by a list that goes away before its parsers.
  void ForgetConnectionsList() { connections_ = nullptr; }

  // ---- Parser events ----------------------------------------------------

  int OnMessageBegin() {
    if (connections_ != nullptr) connections_->Pop(this);
    num_fields_ = num_values_ = 0;
    ReleaseSpans();
    headers_done_ = false;
    message_start_ = uv_hrtime();
    url_buf_.Clear();
    status_buf_.Clear();
    if (connections_ != nullptr) connections_->Push(this);

    // One handle for the object serves the lookup, the scope and the call.
    Local<Object> obj = object();
    Local<Value> cb = obj->Get(env()->context(), kOnMessageBegin)
                          .FromMaybe(Local<Value>());
    if (cb.IsEmpty() || !cb->IsFunction()) return 0;
    InternalCallbackScope callback_scope(
        env(), obj, {get_async_id(), get_trigger_async_id()},
        InternalCallbackScope::kSkipTaskQueues);
    MaybeLocal<Value> r = cb.As<Function>()->Call(
        env()->context(), obj, 0, nullptr);
    if (r.IsEmpty()) callback_scope.MarkAsFailed();
    return 0;
  }

  int OnUrl(const char* at, size_t length) {
    int rv = CountHeaderBytes(length);
    if (rv != 0) return rv;
    url_buf_.Append(at, length);
    return 0;
  }

  int OnStatus(const char* at, size_t length) {
    int rv = CountHeaderBytes(length);
    if (rv != 0) return rv;
    status_buf_.Append(at, length);
    return 0;
  }

  int OnHeaderField(const char* at, size_t length) {
    int rv = CountHeaderBytes(length);
    if (rv != 0) return rv;
    if (num_fields_ == num_values_) {
      num_fields_++;
      if (num_fields_ == kMaxHeaderFieldsCount) {
        // The arrays are full: deliver the complete pairs first.
        Flush();
        num_fields_ = 1;
        num_values_ = 0;
      }
      if (!spans_) AcquireSpans();
      if (num_fields_ > spans_->used) spans_->used = num_fields_;
      spans_->names[num_fields_ - 1].Clear();
    }
    CHECK_LT(num_fields_, kMaxHeaderFieldsCount);
    CHECK_EQ(num_fields_, num_values_ + 1);
    spans_->names[num_fields_ - 1].Append(at, length);
    return 0;
  }

  int OnHeaderValue(const char* at, size_t length) {
    int rv = CountHeaderBytes(length);
    if (rv != 0) return rv;
    if (num_values_ != num_fields_) {
      num_values_++;
      spans_->values[num_values_ - 1].Clear();
    } else if (length != 0 && IsFoldedLine(at)) {
      // A value continued on the next line (obsolete folding) is read one
      // way here and another way by other hops: refused unless lenient.
      if (!(record_.lenient_flags & ORVEX_LENIENT_HEADERS)) {
        orvex_set_error_reason(&record_,
                               "HPE_INVALID_HEADER_TOKEN:Invalid header value char");
        return HPE_USER;
      }
    }
    CHECK_LT(num_values_, kMaxHeaderFieldsCount);
    CHECK_EQ(num_values_, num_fields_);
    spans_->values[num_values_ - 1].Append(at, length);
    value_piece_at_end_ = at + length == cur_data_ + cur_len_;
    return 0;
  }

  // A further piece of a value already begun: the rest of a span cut by
  // the end of the previous input, or a continuation line. A cut span goes
  // on at the very start of the next input, right after a piece that ended
  // the previous one; anything else had a line break in between.
  bool IsFoldedLine(const char* at) const {
    return at != cur_data_ || !value_piece_at_end_;
  }

  int OnHeadersComplete() {
    headers_done_ = true;
    header_bytes_ = 0;

    Local<Object> obj = object();
    Local<Value> cb = obj->Get(env()->context(), kOnHeadersComplete)
                          .FromMaybe(Local<Value>());
    if (cb.IsEmpty() || !cb->IsFunction()) return 0;

    Isolate* isolate = env()->isolate();
    Local<Value> undefined = Undefined(isolate);
    enum {
      A_VERSION_MAJOR = 0,
      A_VERSION_MINOR,
      A_HEADERS,
      A_METHOD,
      A_URL,
      A_STATUS_CODE,
      A_STATUS_MESSAGE,
      A_UPGRADE,
      A_SHOULD_KEEP_ALIVE,
      A_MAX
    };
    Local<Value> argv[A_MAX];
    for (Local<Value>& arg : argv) arg = undefined;

    if (flushed_) {
      Flush();
    } else {
      argv[A_HEADERS] = CreateHeaders();
      if (record_.type == HTTP_REQUEST) argv[A_URL] = url_buf_.ToString(isolate);
    }
    num_fields_ = num_values_ = 0;
    ReleaseSpans();

    if (record_.type == HTTP_REQUEST) {
      argv[A_METHOD] = Uint32::NewFromUnsigned(isolate, record_.method);
    } else {
      argv[A_STATUS_CODE] = Integer::New(isolate, record_.status_code);
      argv[A_STATUS_MESSAGE] = status_buf_.ToString(isolate);
    }
    argv[A_VERSION_MAJOR] = Integer::New(isolate, record_.http_major);
    argv[A_VERSION_MINOR] = Integer::New(isolate, record_.http_minor);
    argv[A_SHOULD_KEEP_ALIVE] =
        Boolean::New(isolate, orvex_should_keep_alive(&record_));
    argv[A_UPGRADE] = Boolean::New(isolate, record_.upgrade);

    MaybeLocal<Value> head_response;
    {
      InternalCallbackScope callback_scope(
          env(), obj, {get_async_id(), get_trigger_async_id()},
          InternalCallbackScope::kSkipTaskQueues);
      head_response = cb.As<Function>()->Call(
          env()->context(), obj, arraysize(argv), argv);
      if (head_response.IsEmpty()) callback_scope.MarkAsFailed();
    }

    int64_t val;
    if (head_response.IsEmpty() ||
        !head_response.ToLocalChecked()
             ->IntegerValue(env()->context())
             .To(&val)) {
      exception_seen_ = true;
      return -1;
    }
    return static_cast<int>(val);
  }

  int OnBody(const char* at, size_t length) {
    if (length == 0) return 0;
    Local<Value> cb = object()->Get(env()->context(), kOnBody)
                          .FromMaybe(Local<Value>());
    if (cb.IsEmpty() || !cb->IsFunction()) return 0;

    Local<Object> buffer;
    if (!Buffer::Copy(env(), at, length).ToLocal(&buffer)) {
      exception_seen_ = true;
      orvex_set_error_reason(&record_, "HPE_JS_EXCEPTION:JS Exception");
      return HPE_USER;
    }
    Local<Value> argv[] = {buffer};
    MaybeLocal<Value> r = MakeCallback(cb.As<Function>(), arraysize(argv), argv);
    if (r.IsEmpty()) {
      exception_seen_ = true;
      orvex_set_error_reason(&record_, "HPE_JS_EXCEPTION:JS Exception");
      return HPE_USER;
    }
    return 0;
  }

  int OnMessageComplete() {
    HandleScope scope(env()->isolate());
    if (connections_ != nullptr) {
      connections_->Pop(this);
      message_start_ = 0;
      connections_->PushIdle(this);
    } else {
      message_start_ = 0;
    }

    // Names still pending are the trailers.
    if (num_fields_ != 0) {
      Flush();
      num_fields_ = num_values_ = 0;
      ReleaseSpans();
    }
    // Nothing reads the message's URL or status text any more: let go of
    // them now, so that the end of this read does not copy them out of the
    // input for nothing.
    url_buf_.Clear();
    status_buf_.Clear();

    Local<Object> obj = object();
    Local<Value> cb = obj->Get(env()->context(), kOnMessageComplete)
                          .FromMaybe(Local<Value>());
    if (cb.IsEmpty() || !cb->IsFunction()) return 0;

    MaybeLocal<Value> r;
    {
      InternalCallbackScope callback_scope(
          env(), obj, {get_async_id(), get_trigger_async_id()},
          InternalCallbackScope::kSkipTaskQueues);
      r = cb.As<Function>()->Call(env()->context(), obj, 0, nullptr);
      if (r.IsEmpty()) callback_scope.MarkAsFailed();
    }
    if (r.IsEmpty()) {
      exception_seen_ = true;
      return -1;
    }
    return 0;
  }

  // Each group of trailers has a budget of its own.
  int OnChunkHeader() {
    header_bytes_ = 0;
    return 0;
  }

  int OnChunkComplete() {
    header_bytes_ = 0;
    return 0;
  }

  // ---- Script methods ---------------------------------------------------

  static void New(const FunctionCallbackInfo<Value>& args) {
    BindingData* binding_data = Realm::GetBindingData<BindingData>(args);
    new Parser(binding_data, args.This());
  }

  static void Close(const FunctionCallbackInfo<Value>& args) {
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    delete parser;
  }

  static void Free(const FunctionCallbackInfo<Value>& args) {
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    // A parser back in the pool has ended its async life.
    parser->EmitTraceEventDestroy();
    parser->EmitDestroy();
  }

  static void Remove(const FunctionCallbackInfo<Value>& args) {
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    parser->Untrack();
  }

  static void Initialize(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);

    uint64_t max_http_header_size = 0;
    int32_t lenient_flags = kLenientNone;
    ConnectionsList* connections_list = nullptr;

    CHECK(args[0]->IsInt32());
    CHECK(args[1]->IsObject());

    if (args.Length() > 2) {
      CHECK(args[2]->IsNumber());
      max_http_header_size =
          static_cast<uint64_t>(args[2].As<Number>()->Value());
    }
    if (max_http_header_size == 0)
      max_http_header_size = env->options()->max_http_header_size;

    if (args.Length() > 3) {
      CHECK(args[3]->IsInt32());
      lenient_flags = args[3].As<v8::Int32>()->Value();
    }

    if (args.Length() > 4 && !args[4]->IsNullOrUndefined()) {
      CHECK(args[4]->IsObject());
      // Any other native object in that place would be taken for a list.
      BindingData* binding_data = Realm::GetBindingData<BindingData>(args);
      if (!binding_data->connections_list_template.Get(env->isolate())
               ->HasInstance(args[4])) {
        return;
      }
      ASSIGN_OR_RETURN_UNWRAP(&connections_list, args[4]);
    }

    orvex_type_t type = static_cast<orvex_type_t>(args[0].As<v8::Int32>()->Value());
    CHECK(type == HTTP_REQUEST || type == HTTP_RESPONSE);

    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    CHECK_EQ(env, parser->env());

    // A parser reused from the pool may still sit in a list, under the
    // ordering key of its previous use.
    parser->Untrack();

    parser->set_provider_type(type == HTTP_REQUEST
                                  ? AsyncWrap::PROVIDER_HTTPINCOMINGMESSAGE
                                  : AsyncWrap::PROVIDER_HTTPCLIENTREQUEST);
    parser->AsyncReset(args[1].As<Object>());
    parser->Init(type, max_http_header_size, lenient_flags);

    if (connections_list != nullptr) {
      parser->connections_ = connections_list;
      parser->message_start_ = uv_hrtime();
      connections_list->Push(parser);
    } else {
      parser->connections_ = nullptr;
    }
  }

  static void Execute(const FunctionCallbackInfo<Value>& args) {
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    ArrayBufferViewContents<char> buffer;
    buffer.ReadValue(args[0]);
    // An empty view may have no data pointer; it is still input, not EOF.
    const char* data = buffer.data() != nullptr ? buffer.data() : "";
    Local<Value> ret = parser->Run(data, buffer.length());
    if (!ret.IsEmpty()) args.GetReturnValue().Set(ret);
  }

  static void Finish(const FunctionCallbackInfo<Value>& args) {
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    Local<Value> ret = parser->Run(nullptr, 0);
    if (!ret.IsEmpty()) args.GetReturnValue().Set(ret);
  }

  template <bool should_pause>
  static void Pause(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    CHECK_EQ(env, parser->env());
    if (should_pause) {
      orvex_pause(&parser->record_);
    } else {
      orvex_resume(&parser->record_);
    }
  }

  static void Consume(const FunctionCallbackInfo<Value>& args) {
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    CHECK(args[0]->IsObject());
    StreamBase* stream = StreamBase::FromObject(args[0].As<Object>());
    CHECK_NOT_NULL(stream);
    stream->PushStreamListener(parser);
  }

  static void Unconsume(const FunctionCallbackInfo<Value>& args) {
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    if (parser->stream_ == nullptr) return;
    parser->stream_->RemoveStreamListener(parser);
  }

  static void GetCurrentBuffer(const FunctionCallbackInfo<Value>& args) {
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    Local<Object> ret;
    if (Buffer::Copy(parser->env(), parser->cur_data_, parser->cur_len_)
            .ToLocal(&ret)) {
      args.GetReturnValue().Set(ret);
    }
  }

  static void Duration(const FunctionCallbackInfo<Value>& args) {
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    if (parser->message_start_ == 0) {
      args.GetReturnValue().Set(0);
      return;
    }
    double duration = (uv_hrtime() - parser->message_start_) / 1e6;
    args.GetReturnValue().Set(duration);
  }

  static void HeadersCompleted(const FunctionCallbackInfo<Value>& args) {
    Parser* parser;
    ASSIGN_OR_RETURN_UNWRAP(&parser, args.This());
    args.GetReturnValue().Set(parser->headers_done_);
  }

  // ---- Stream listening ---------------------------------------------------

  uv_buf_t OnStreamAlloc(size_t suggested_size) override {
    // Another parser of this environment is inside a read: it keeps the
    // shared buffer, this read gets its own.
    if (binding_->parser_buffer_busy) {
      return uv_buf_init(Malloc<char>(suggested_size),
                         static_cast<unsigned int>(suggested_size));
    }
    binding_->parser_buffer_busy = true;
    if (binding_->parser_buffer.empty())
      binding_->parser_buffer.resize(kParserBufferSize);
    return uv_buf_init(binding_->parser_buffer.data(), kParserBufferSize);
  }

  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override {
    // Whatever happens below, the buffer goes back.
    ReleaseBuffer release{binding_.get(), buf.base};

    if (nread < 0) {
      PassReadErrorToPreviousListener(nread);
      return;
    }
    if (nread == 0) return;

    HandleScope scope(env()->isolate());
    Local<Value> ret = Run(buf.base, nread);
    if (ret.IsEmpty()) return;

    Local<Value> cb = object()->Get(env()->context(), kOnExecute)
                          .FromMaybe(Local<Value>());
    if (cb.IsEmpty() || !cb->IsFunction()) return;

    // getCurrentBuffer works inside the callback.
    cur_len_ = nread;
    cur_data_ = buf.base;
    MaybeLocal<Value> r = MakeCallback(cb.As<Function>(), 1, &ret);
    static_cast<void>(r);
    cur_len_ = 0;
    cur_data_ = nullptr;
  }

  static const orvex_settings_t kSettings;

 private:
  void Init(orvex_type_t type, uint64_t max_http_header_size,
            int32_t lenient_flags) {
    orvex_init(&record_, type, &kSettings);
    if (lenient_flags & kLenientHeaders) orvex_set_lenient_headers(&record_, 1);
    if (lenient_flags & kLenientChunkedLength)
      orvex_set_lenient_chunked_length(&record_, 1);
    if (lenient_flags & kLenientKeepAlive)
      orvex_set_lenient_keep_alive(&record_, 1);

    header_bytes_ = 0;
    url_buf_.Clear();
    status_buf_.Clear();
    num_fields_ = num_values_ = 0;
    ReleaseSpans();
    flushed_ = false;
    exception_seen_ = false;
    max_header_bytes_ = max_http_header_size;
    headers_done_ = false;
    cur_len_ = 0;
    cur_data_ = nullptr;
  }

  // Leaves the connection list for good: the pointer goes too, so a later
  // message on this parser cannot put it back.
  void Untrack() {
    if (connections_ == nullptr) return;
    connections_->Pop(this);
    connections_ = nullptr;
  }

  int CountHeaderBytes(size_t len) {
    header_bytes_ += len;
    if (header_bytes_ >= max_header_bytes_) {
      orvex_set_error_reason(&record_, "HPE_HEADER_OVERFLOW:Header overflow");
      return HPE_USER;
    }
    return 0;
  }

  Local<Array> CreateHeaders() {
    Isolate* isolate = env()->isolate();
    // Two entries for each of at most kMaxHeaderFieldsCount - 1 pairs.
    Local<Value> headers_v[kMaxHeaderFieldsCount * 2];
    for (size_t i = 0; i < num_values_; ++i) {
      const SpanText& name = spans_->names[i];
      headers_v[i * 2] = binding_->HeaderName(isolate, name.data(), name.length());
      spans_->values[i].TrimEnd();
      headers_v[i * 2 + 1] = spans_->values[i].ToString(isolate);
    }
    return Array::New(isolate, headers_v, num_values_ * 2);
  }

  // Delivers the collected pairs and the URL early through kOnHeaders.
  void Flush() {
    HandleScope scope(env()->isolate());
    Local<Value> cb = object()->Get(env()->context(), kOnHeaders)
                          .FromMaybe(Local<Value>());
    if (!cb.IsEmpty() && cb->IsFunction()) {
      Local<Value> argv[2] = {CreateHeaders(),
                              url_buf_.ToString(env()->isolate())};
      MaybeLocal<Value> r =
          MakeCallback(cb.As<Function>(), arraysize(argv), argv);
      if (r.IsEmpty()) exception_seen_ = true;
    }
    url_buf_.Clear();
    flushed_ = true;
  }

  // Parses len bytes at data, or signals the end of input when data is
  // null. Empty when a script callback threw.
  Local<Value> Run(const char* data, size_t len) {
    EscapableHandleScope scope(env()->isolate());

    cur_len_ = len;
    cur_data_ = data;
    exception_seen_ = false;

    const bool had_error = orvex_get_errno(&record_) != HPE_OK;
    orvex_errno_t err;
    if (data != nullptr) {
      err = orvex_execute(&record_, data, len);
      // The input buffer is about to be reused.
      url_buf_.Detach();
      status_buf_.Detach();
      for (size_t i = 0; i < num_fields_; i++) spans_->names[i].Detach();
      for (size_t i = 0; i < num_values_; i++) spans_->values[i].Detach();
    } else {
      err = orvex_finish(&record_);
    }

    size_t nread = 0;
    if (data != nullptr && !had_error) {
      nread = len;
      if (err != HPE_OK) {
        nread = orvex_get_error_pos(&record_) - data;
        if (err == HPE_PAUSED_UPGRADE) {
          err = HPE_OK;
          orvex_resume_after_upgrade(&record_);
        }
      }
    }

    cur_len_ = 0;
    cur_data_ = nullptr;

    if (exception_seen_) return Local<Value>();

    Isolate* isolate = env()->isolate();
    if (!record_.upgrade && err != HPE_OK) {
      Local<Value> e = Exception::Error(FIXED_ONE_BYTE_STRING(isolate, "Parse Error"));
      Local<Object> obj = e->ToObject(env()->context()).ToLocalChecked();
      obj->Set(env()->context(), FIXED_ONE_BYTE_STRING(isolate, "bytesParsed"),
               Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(nread)))
          .Check();
      const char* errno_reason = orvex_get_error_reason(&record_);
      if (errno_reason == nullptr) errno_reason = "";
      Local<String> code;
      Local<String> reason;
      if (err == HPE_USER) {
        const char* colon = strchr(errno_reason, ':');
        CHECK_NOT_NULL(colon);
        code = OneByteString(isolate, errno_reason,
                             static_cast<int>(colon - errno_reason));
        reason = OneByteString(isolate, colon + 1);
      } else {
        code = OneByteString(isolate, orvex_errno_name(err));
        reason = OneByteString(isolate, errno_reason);
      }
      obj->Set(env()->context(), env()->code_string(), code).Check();
      obj->Set(env()->context(), env()->reason_string(), reason).Check();
      return scope.Escape(e);
    }

    if (data == nullptr) return scope.Escape(Undefined(isolate));
    return scope.Escape(
        Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(nread)));
  }

  void AcquireSpans() {
    if (binding_->spare_spans) {
      spans_ = std::move(binding_->spare_spans);
    } else {
      spans_.reset(new HeaderSpans());
    }
  }

  // The block goes back cleared to the environment's spare place, or is
  // freed when that place is taken.
  void ReleaseSpans() {
    if (!spans_) return;
    spans_->Clear();
    if (!binding_->spare_spans) binding_->spare_spans = std::move(spans_);
    spans_.reset();
  }

  orvex_t record_;
  // The spans of the header pairs being read. Only a message being parsed
  // needs them, so an idle connection's parser holds none.
  HeaderSpansPtr spans_;
  SpanText url_buf_;
  SpanText status_buf_;
  size_t num_fields_ = 0;
  size_t num_values_ = 0;
  bool flushed_ = false;
  bool exception_seen_ = false;
  size_t cur_len_ = 0;
  const char* cur_data_ = nullptr;
  bool headers_done_ = false;
  // The last value piece ended where its input ended.
  bool value_piece_at_end_ = false;
  uint64_t header_bytes_ = 0;
  uint64_t max_header_bytes_ = 0;
  uint64_t message_start_ = 0;
  ConnectionsList* connections_ = nullptr;
  BaseObjectPtr<BindingData> binding_;

  static Parser* From(orvex_t* record) {
    return ContainerOf(&Parser::record_, record);
  }

  template <int (Parser::*Member)()>
  static int Notify(orvex_t* record) {
    return (From(record)->*Member)();
  }

  template <int (Parser::*Member)(const char*, size_t)>
  static int Data(orvex_t* record, const char* at, size_t length) {
    return (From(record)->*Member)(at, length);
  }

};

const orvex_settings_t Parser::kSettings = {
    Parser::Notify<&Parser::OnMessageBegin>,
    Parser::Data<&Parser::OnUrl>,
    Parser::Data<&Parser::OnStatus>,
    Parser::Data<&Parser::OnHeaderField>,
    Parser::Data<&Parser::OnHeaderValue>,
    Parser::Notify<&Parser::OnHeadersComplete>,
    Parser::Data<&Parser::OnBody>,
    Parser::Notify<&Parser::OnMessageComplete>,
    Parser::Notify<&Parser::OnChunkHeader>,
    Parser::Notify<&Parser::OnChunkComplete>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---- ConnectionsList ------------------------------------------------------

ConnectionsList::~ConnectionsList() {
  // Parsers that outlive their list must not point at it.
  for (AllList* list : {&idle_, &busy_}) {
    for (ParserLinks* links : *list)
      static_cast<Parser*>(links)->ForgetConnectionsList();
  }
  for (ParserLinks* links : active_)
    static_cast<Parser*>(links)->ForgetConnectionsList();
}

void ConnectionsList::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  new ConnectionsList(env, args.This());
}

// The script objects of the parsers in the given lists, in order.
template <typename... Lists>
static Local<Array> ParsersToArray(Environment* env, const Lists&... lists) {
  std::vector<Local<Value>> result;
  auto add = [&](const auto& list) {
    for (ParserLinks* links : list)
      result.push_back(static_cast<Parser*>(links)->object());
  };
  (add(lists), ...);
  return Array::New(env->isolate(), result.data(), result.size());
}

void ConnectionsList::All(const FunctionCallbackInfo<Value>& args) {
  ConnectionsList* list;
  ASSIGN_OR_RETURN_UNWRAP(&list, args.This());
  args.GetReturnValue().Set(
      ParsersToArray(list->env(), list->idle_, list->busy_));
}

void ConnectionsList::Idle(const FunctionCallbackInfo<Value>& args) {
  ConnectionsList* list;
  ASSIGN_OR_RETURN_UNWRAP(&list, args.This());
  args.GetReturnValue().Set(ParsersToArray(list->env(), list->idle_));
}

void ConnectionsList::Active(const FunctionCallbackInfo<Value>& args) {
  ConnectionsList* list;
  ASSIGN_OR_RETURN_UNWRAP(&list, args.This());
  args.GetReturnValue().Set(ParsersToArray(list->env(), list->active_));
}

void ConnectionsList::Expired(const FunctionCallbackInfo<Value>& args) {
  ConnectionsList* list;
  ASSIGN_OR_RETURN_UNWRAP(&list, args.This());
  Environment* env = list->env();
  CHECK(args[0]->IsNumber());
  CHECK(args[1]->IsNumber());
  uint64_t headers_timeout =
      static_cast<uint64_t>(args[0]->Uint32Value(env->context()).FromJust()) *
      1000000;
  uint64_t request_timeout =
      static_cast<uint64_t>(args[1]->Uint32Value(env->context()).FromJust()) *
      1000000;

  if (headers_timeout == 0 && request_timeout == 0) {
    args.GetReturnValue().Set(Array::New(env->isolate(), 0));
    return;
  }
  if (request_timeout > 0 && headers_timeout > request_timeout) {
    std::swap(headers_timeout, request_timeout);
  }

  const uint64_t now = uv_hrtime();
  const uint64_t headers_deadline =
      headers_timeout > 0 ? now - headers_timeout : 0;
  const uint64_t request_deadline =
      request_timeout > 0 ? now - request_timeout : 0;

  Local<Array> expired = Array::New(env->isolate());
  uint32_t i = 0;
  auto iter = list->active_.begin();
  while (iter != list->active_.end()) {
    Parser* parser = static_cast<Parser*>(*iter);
    ++iter;
    const uint64_t start = parser->message_start();
    if ((!parser->headers_done() && headers_deadline > 0 &&
         start < headers_deadline) ||
        (request_deadline > 0 && start < request_deadline)) {
      if (expired->Set(env->context(), i++, parser->object()).IsNothing())
        return;
      parser->active_link.Remove();
    }
  }
  args.GetReturnValue().Set(expired);
}

// ---- Registration ---------------------------------------------------------

void InitializeHttpParser(Local<Object> target, Local<Value> unused,
                          Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  BindingData* const binding_data =
      env->AddBindingData<BindingData>(context, target);
  if (binding_data == nullptr) return;

  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, Parser::New);
  t->InstanceTemplate()->SetInternalFieldCount(Parser::kInternalFieldCount);

  struct {
    const char* name;
    int value;
  } constants[] = {
      {"REQUEST", HTTP_REQUEST},
      {"RESPONSE", HTTP_RESPONSE},
      {"kOnMessageBegin", kOnMessageBegin},
      {"kOnHeaders", kOnHeaders},
      {"kOnHeadersComplete", kOnHeadersComplete},
      {"kOnBody", kOnBody},
      {"kOnMessageComplete", kOnMessageComplete},
      {"kOnExecute", kOnExecute},
      {"kOnTimeout", kOnTimeout},
      {"kLenientNone", kLenientNone},
      {"kLenientHeaders", kLenientHeaders},
      {"kLenientChunkedLength", kLenientChunkedLength},
      {"kLenientKeepAlive", kLenientKeepAlive},
      {"kLenientAll", kLenientAll},
  };
  for (const auto& c : constants) {
    t->Set(OneByteString(isolate, c.name),
           Integer::New(isolate, c.value));
  }

  Local<Array> methods = Array::New(isolate);
  for (int i = 0; i < kHttpMethodCount; i++) {
    methods
        ->Set(context, i,
              OneByteString(isolate,
                            orvex_method_name(static_cast<orvex_method_t>(i))))
        .Check();
  }
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "methods"), methods)
      .Check();

  t->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, t, "close", Parser::Close);
  SetProtoMethod(isolate, t, "free", Parser::Free);
  SetProtoMethod(isolate, t, "remove", Parser::Remove);
  SetProtoMethod(isolate, t, "execute", Parser::Execute);
  SetProtoMethod(isolate, t, "finish", Parser::Finish);
  SetProtoMethod(isolate, t, "initialize", Parser::Initialize);
  SetProtoMethod(isolate, t, "pause", Parser::Pause<true>);
  SetProtoMethod(isolate, t, "resume", Parser::Pause<false>);
  SetProtoMethod(isolate, t, "consume", Parser::Consume);
  SetProtoMethod(isolate, t, "unconsume", Parser::Unconsume);
  SetProtoMethod(isolate, t, "getCurrentBuffer", Parser::GetCurrentBuffer);
  SetProtoMethod(isolate, t, "duration", Parser::Duration);
  SetProtoMethod(isolate, t, "headersCompleted", Parser::HeadersCompleted);
  SetConstructorFunction(context, target, "HTTPParser", t);

  Local<FunctionTemplate> c = NewFunctionTemplate(isolate, ConnectionsList::New);
  c->InstanceTemplate()->SetInternalFieldCount(
      ConnectionsList::kInternalFieldCount);
  SetProtoMethod(isolate, c, "all", ConnectionsList::All);
  SetProtoMethod(isolate, c, "idle", ConnectionsList::Idle);
  SetProtoMethod(isolate, c, "active", ConnectionsList::Active);
  SetProtoMethod(isolate, c, "expired", ConnectionsList::Expired);
  SetConstructorFunction(context, target, "ConnectionsList", c);
  binding_data->connections_list_template.Reset(isolate, c);
}

void RegisterHttpParserExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(Parser::New);
  registry->Register(Parser::Close);
  registry->Register(Parser::Free);
  registry->Register(Parser::Remove);
  registry->Register(Parser::Execute);
  registry->Register(Parser::Finish);
  registry->Register(Parser::Initialize);
  registry->Register(Parser::Pause<true>);
  registry->Register(Parser::Pause<false>);
  registry->Register(Parser::Consume);
  registry->Register(Parser::Unconsume);
  registry->Register(Parser::GetCurrentBuffer);
  registry->Register(Parser::Duration);
  registry->Register(Parser::HeadersCompleted);
  registry->Register(ConnectionsList::New);
  registry->Register(ConnectionsList::All);
  registry->Register(ConnectionsList::Idle);
  registry->Register(ConnectionsList::Active);
  registry->Register(ConnectionsList::Expired);
}

}  // namespace
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(http_parser,
                                    vorn::InitializeHttpParser)
VORN_BINDING_EXTERNAL_REFERENCE(http_parser,
                                vorn::RegisterHttpParserExternalReferences)
