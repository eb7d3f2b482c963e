// Binding "tls_wrap": wrap() makes a TLSWrap over a native stream. The
// pumps (ClearIn, ClearOut, EncOut) move bytes between the script's clear
// text, OpenSSL and the underlying stream; the OpenSSL callbacks reach the
// script through properties of the wrapper's object.
#include "crypto/crypto_tls.h"
#include "crypto/crypto_x509.h"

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
#include "vorn_external_reference.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstring>

namespace vorn {
namespace crypto {

using v8::Array;
using v8::ArrayBuffer;
using v8::ArrayBufferView;
using v8::BackingStore;
using v8::Boolean;
using v8::Context;
using v8::DontDelete;
using v8::Exception;
using v8::False;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Name;
using v8::Null;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::Signature;
using v8::String;
using v8::Uint32;
using v8::Undefined;
using v8::Value;

namespace {

// Clear text read per SSL_read call.
constexpr size_t kClearOutChunkSize = 16384;
// Buffers handed to the underlying stream per write.
constexpr size_t kSimultaneousBufferCount = 10;
// OpenSSL's largest record, and what encrypting one can cost.
constexpr size_t kMaxRecordSize = 16384;
constexpr size_t kEncryptedRecordSize = 16421;
// Sessions larger than this are not handed to scripts.
constexpr int kMaxSessionSize = 10240;

TLSWrap* FromSSL(const SSL* ssl) {
  return static_cast<TLSWrap*>(SSL_get_app_data(ssl));
}

// A large write encrypted into one buffer instead of many small ones.
void SetOutputHint(BIO* enc_out, size_t length) {
  if (length < kMaxRecordSize) return;
  VornBIO::FromBIO(enc_out)->set_allocate_hint(
      (length / kMaxRecordSize + 1) * kEncryptedRecordSize);
}

int CollectFirstLine(const char* str, size_t len, void* arg) {
  std::string* out = static_cast<std::string*>(arg);
  out->assign(str, len);
  while (!out->empty() && out->back() == '\n') out->pop_back();
  return 0;  // ends the walk: only the first line is wanted
}

std::unique_ptr<BackingStore> NewStore(Environment* env, size_t size) {
  NoZeroFillScope no_zero_fill(env);
  return ArrayBuffer::NewBackingStore(env->isolate(), size);
}

Local<Object> BufferOver(Environment* env, std::unique_ptr<BackingStore> bs) {
  size_t length = bs->ByteLength();
  Local<ArrayBuffer> ab = ArrayBuffer::New(env->isolate(), std::move(bs));
  return Buffer::New(env, ab, 0, length).FromMaybe(Local<v8::Uint8Array>());
}

}  // namespace

template <typename... Args>
void TLSWrap::Debug(const char* format, Args&&... args) const {
  if (!GetEnabledDebugList(env_)->enabled(DebugCategory::TLSWRAP)) return;
  std::string line = SPrintF(format, std::forward<Args>(args)...);
  FPrintF(stderr, "%s %s\n", diagnostic_name(), line);
}

TLSWrap::TLSWrap(Environment* env,
                 Local<Object> obj,
                 Kind kind,
                 StreamBase* stream,
                 SecureContext* sc)
    : AsyncWrap(env, obj, AsyncWrap::PROVIDER_TLSWRAP),
      StreamBase(env),
      env_(env),
      kind_(kind),
      sc_(sc) {
  MakeWeak();
  CHECK(sc_);
  ssl_ = sc_->CreateSSL();
  CHECK(ssl_);

  sc_->SetGetSessionCallback(GetSessionCallback);
  sc_->SetNewSessionCallback(NewSessionCallback);

  StreamBase::AttachToObject(GetObject());
  stream->PushStreamListener(this);

  env->isolate()->AdjustAmountOfExternalAllocatedMemory(kExternalSize);

  InitSSL();
  Debug("Created new TLSWrap");
}

TLSWrap::~TLSWrap() {
  Destroy();
}

void TLSWrap::InitSSL() {
  // The SSL owns both BIOs from here on.
  enc_in_ = VornBIO::New(env_).release();
  enc_out_ = VornBIO::New(env_).release();
  SSL_set_bio(ssl_.get(), enc_in_, enc_out_);

  // Every certificate is accepted here; scripts read the verification
  // result after the handshake.
  SSL_set_verify(ssl_.get(), SSL_VERIFY_NONE, VerifyCallback);
  SSL_set_mode(ssl_.get(), SSL_MODE_RELEASE_BUFFERS);
  SSL_set_mode(ssl_.get(), SSL_MODE_AUTO_RETRY);
  SSL_set_app_data(ssl_.get(), this);
  SSL_set_info_callback(ssl_.get(), SSLInfoCallback);

  if (is_server()) sc_->SetSelectSNIContextCallback(SelectSNIContextCallback);

  SSL_CTX_set_tlsext_status_cb(sc_->ctx(), TLSExtStatusCallback);
  SSL_CTX_set_tlsext_status_arg(sc_->ctx(), nullptr);

  SSL_set_cert_cb(ssl_.get(), SSLCertCallback, this);

  if (is_server()) {
    SSL_set_accept_state(ssl_.get());
  } else {
    VornBIO::FromBIO(enc_in_)->set_initial(4096);
    SSL_set_connect_state(ssl_.get());
  }
}

void TLSWrap::Destroy() {
  if (!ssl_) return;

  // A write in flight can never finish now.
  write_scheduled_ = true;
  InvokeQueued(UV_ECANCELED, "Canceled because of SSL destruction");

  env_->isolate()->AdjustAmountOfExternalAllocatedMemory(-kExternalSize);
  ssl_.reset();
  enc_in_ = nullptr;
  enc_out_ = nullptr;

  if (stream_ != nullptr) stream_->RemoveStreamListener(this);
  sc_.reset();
}

std::string TLSWrap::diagnostic_name() const {
  std::string name = "TLSWrap ";
  name += is_server() ? "server (" : "client (";
  name += std::to_string(static_cast<int64_t>(get_async_id()));
  name += ")";
  return name;
}

void TLSWrap::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("ocsp_response", ocsp_response_);
  tracker->TrackField("sni_context", sni_context_);
  if (!error_.empty())
    tracker->TrackFieldWithSize("error", error_.size(), "std::basic_string");
  if (pending_cleartext_input_ && pending_cleartext_input_->ByteLength() != 0) {
    tracker->TrackFieldWithSize("pending_cleartext_input",
                                pending_cleartext_input_->ByteLength(),
                                "BackingStore");
  }
  if (enc_in_ != nullptr)
    tracker->TrackField("enc_in", VornBIO::FromBIO(enc_in_));
  if (enc_out_ != nullptr)
    tracker->TrackField("enc_out", VornBIO::FromBIO(enc_out_));
}

int TLSWrap::GetSSLError(int status) const {
  return ssl_ ? SSL_get_error(ssl_.get(), status) : 0;
}

std::string TLSWrap::FirstErrorLine() {
  std::string line;
  ERR_print_errors_cb(CollectFirstLine, &line);
  return line;
}

MaybeLocal<Value> TLSWrap::CallProperty(Local<Name> name,
                                        int argc,
                                        Local<Value>* argv) {
  Local<Value> fn;
  if (!object()->Get(env_->context(), name).ToLocal(&fn))
    return MaybeLocal<Value>();
  if (!fn->IsFunction()) return Undefined(env_->isolate());
  return MakeCallback(fn.As<Function>(), argc, argv);
}

// ---- Stream interface ------------------------------------------------------

bool TLSWrap::IsAlive() {
  return ssl_ && stream_ != nullptr && underlying_stream()->IsAlive();
}

bool TLSWrap::IsClosing() {
  return stream_ == nullptr || underlying_stream()->IsClosing();
}

bool TLSWrap::IsIPCPipe() {
  return stream_ != nullptr && underlying_stream()->IsIPCPipe();
}

int TLSWrap::GetFD() {
  return stream_ != nullptr ? underlying_stream()->GetFD() : -1;
}

ShutdownWrap* TLSWrap::CreateShutdownWrap(Local<Object> object) {
  if (stream_ == nullptr) return StreamBase::CreateShutdownWrap(object);
  return underlying_stream()->CreateShutdownWrap(object);
}

const char* TLSWrap::Error() const {
  return error_.empty() ? nullptr : error_.c_str();
}

void TLSWrap::ClearError() {
  error_.clear();
}

int TLSWrap::ReadStart() {
  Debug("ReadStart()");
  if (stream_ != nullptr && !eof_) return stream_->ReadStart();
  return 0;
}

int TLSWrap::ReadStop() {
  Debug("ReadStop()");
  return stream_ != nullptr ? stream_->ReadStop() : 0;
}

uv_buf_t TLSWrap::OnStreamAlloc(size_t suggested_size) {
  CHECK(ssl_);
  size_t size = suggested_size;
  char* base = VornBIO::FromBIO(enc_in_)->PeekWritable(&size);
  return uv_buf_init(base, static_cast<unsigned int>(size));
}

void TLSWrap::OnStreamRead(ssize_t nread, const uv_buf_t& buf) {
  Debug("Read %zd bytes from underlying stream", nread);
  if (eof_) return;

  if (nread < 0) {
    // What is still readable goes first.
    ClearOut();
    if (nread == UV_EOF) eof_ = true;
    EmitRead(nread);
    return;
  }

  // A read after a script destroyed the connection on the way here.
  if (!ssl_) return;
  VornBIO* enc_in = VornBIO::FromBIO(enc_in_);
  enc_in->Commit(static_cast<size_t>(nread));

  if (hello_parser_.IsEnded()) {
    Cycle();
    return;
  }

  size_t avail = 0;
  uint8_t* data = reinterpret_cast<uint8_t*>(enc_in->Peek(&avail));
  CHECK_IMPLIES(data == nullptr, avail == 0);
  Debug("Passing %zu bytes to the hello parser", avail);
  hello_parser_.Parse(data, avail);
}

void TLSWrap::Cycle() {
  if (cycle_depth_++ > 0) return;
  for (; cycle_depth_ > 0; cycle_depth_--) {
    ClearIn();
    ClearOut();
    EncOut();
  }
}

void TLSWrap::ClearIn() {
  Debug("Trying to write cleartext input");
  if (!hello_parser_.IsEnded()) {
    Debug("Returning from ClearIn(), hello_parser_ active");
    return;
  }
  if (!ssl_) {
    Debug("Returning from ClearIn(), ssl_ == nullptr");
    return;
  }
  if (!pending_cleartext_input_ ||
      pending_cleartext_input_->ByteLength() == 0) {
    Debug("Returning from ClearIn(), no pending data");
    return;
  }

  std::unique_ptr<BackingStore> bs = std::move(pending_cleartext_input_);
  MarkPopErrorOnReturn mark_pop_error_on_return;

  SetOutputHint(enc_out_, bs->ByteLength());
  int written = SSL_write(ssl_.get(), bs->Data(),
                          static_cast<int>(bs->ByteLength()));
  Debug("Writing %zu bytes, written = %d", bs->ByteLength(), written);
  CHECK(written == -1 || written == static_cast<int>(bs->ByteLength()));

  if (written != -1) {
    Debug("Successfully wrote all data to SSL");
    return;
  }

  int err = GetSSLError(written);
  if (err != SSL_ERROR_SSL && err != SSL_ERROR_SYSCALL) {
    Debug("Pushing data back");
    pending_cleartext_input_ = std::move(bs);
    return;
  }

  Debug("Got SSL error (%d)", err);
  std::string error_text = FirstErrorLine();
  write_scheduled_ = true;
  InvokeQueued(UV_EPROTO, error_text.c_str());
}

void TLSWrap::ClearOut() {
  Debug("Trying to read cleartext output");
  if (!hello_parser_.IsEnded()) {
    Debug("Returning from ClearOut(), hello_parser_ active");
    return;
  }
  if (eof_) {
    Debug("Returning from ClearOut(), EOF reached");
    return;
  }
  if (!ssl_) {
    Debug("Returning from ClearOut(), ssl_ == nullptr");
    return;
  }

  MarkPopErrorOnReturn mark_pop_error_on_return;

  char out[kClearOutChunkSize];
  int read;
  // Script callbacks run inside SSL_read (handshake done, data); their
  // writes wait until it returned.
  const bool outer_read = !in_ssl_read_;
  in_ssl_read_ = true;
  for (;;) {
    read = SSL_read(ssl_.get(), out, sizeof(out));
    Debug("Read %d bytes of cleartext output", read);
    if (read <= 0) break;

    char* current = out;
    while (read > 0) {
      int avail = read;
      uv_buf_t buf = EmitAlloc(avail);
      if (static_cast<int>(buf.len) < avail) avail = buf.len;
      memcpy(buf.base, current, avail);
      bytes_read_ += avail;
      EmitRead(avail, buf);

      // A script callback may have destroyed the connection.
      if (!ssl_) {
        Debug("Returning from read loop, ssl_ == nullptr");
        if (outer_read) {
          in_ssl_read_ = false;
          // A shutdown asked for on the way can never happen now.
          if (deferred_shutdown_ != nullptr) {
            ShutdownWrap* req_wrap = deferred_shutdown_;
            deferred_shutdown_ = nullptr;
            req_wrap->Complete(UV_ECANCELED);
          }
        }
        return;
      }
      read -= avail;
      current += avail;
    }
  }

  int err = SSL_get_error(ssl_.get(), read);
  if (outer_read) {
    in_ssl_read_ = false;
    // What callbacks wrote or ended meanwhile goes to OpenSSL now.
    ClearIn();
    if (deferred_shutdown_ != nullptr) {
      ShutdownWrap* req_wrap = deferred_shutdown_;
      deferred_shutdown_ = nullptr;
      if (SSL_shutdown(ssl_.get()) == 0) SSL_shutdown(ssl_.get());
      EncOut();
      int status = stream_ == nullptr
                       ? UV_ENOTCONN
                       : underlying_stream()->DoShutdown(req_wrap);
      // 1 means done at once; anything but 0 completes here.
      if (status != 0) req_wrap->Complete(status == 1 ? 0 : status);
    }
  }

  // The peer's close_notify is the end of the input. OpenSSL marks a fatal
  // alert as a received shutdown too; that one is reported as the error it
  // is, not as an orderly end.
  if (!eof_ && err != SSL_ERROR_SSL && err != SSL_ERROR_SYSCALL &&
      (SSL_get_shutdown(ssl_.get()) & SSL_RECEIVED_SHUTDOWN)) {
    eof_ = true;
    EmitRead(UV_EOF);
  }
  // Handlers of the end may have destroyed the connection.
  if (!ssl_) return;
  HandleScope handle_scope(env_->isolate());
  Local<Value> error;
  switch (err) {
    case SSL_ERROR_ZERO_RETURN:
      if (eof_) return;
      error = env_->zero_return_string();
      break;
    case SSL_ERROR_SSL:
    case SSL_ERROR_SYSCALL: {
      unsigned long ssl_err = ERR_peek_error();  // NOLINT(runtime/int)
      Local<Context> context = env_->isolate()->GetCurrentContext();
      if (context.IsEmpty()) return;
      Context::Scope context_scope(env_->context());
      const char* reason = ERR_reason_error_string(ssl_err);
      if (reason == nullptr) return;
      std::string text = FirstErrorLine();
      Local<String> message;
      if (!String::NewFromUtf8(env_->isolate(), text.data(),
                               v8::NewStringType::kNormal,
                               static_cast<int>(text.size()))
               .ToLocal(&message)) {
        return;
      }
      Local<Object> obj =
          Exception::Error(message)->ToObject(env_->context()).ToLocalChecked();
      // OpenSSL 3 keeps no function names, so there is no "function".
      const char* lib = ERR_lib_error_string(ssl_err);
      if (lib != nullptr &&
          obj->Set(env_->context(), env_->library_string(),
                   OneByteString(env_->isolate(), lib))
              .IsNothing()) {
        return;
      }
      std::string code = "ERR_SSL_";
      for (const char* p = reason; *p != '\0'; p++) {
        char c = *p;
        code += c == ' ' ? '_' : (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      }
      if (obj->Set(env_->context(), env_->reason_string(),
                   OneByteString(env_->isolate(), reason))
              .IsNothing() ||
          obj->Set(env_->context(), env_->code_string(),
                   OneByteString(env_->isolate(), code.c_str()))
              .IsNothing()) {
        return;
      }
      error = obj;
      break;
    }
    default:
      return;
  }

  Debug("Got SSL error (%d), calling onerror", err);
  // An alert OpenSSL queued goes to the peer first.
  if (BIO_pending(enc_out_) != 0) EncOut();
  Context::Scope context_scope(env_->context());
  CallProperty(env_->onerror_string(), 1, &error);
}

void TLSWrap::EncOut() {
  Debug("Trying to write encrypted output");
  if (!hello_parser_.IsEnded()) {
    Debug("Returning from EncOut(), hello_parser_ active");
    return;
  }
  if (write_size_ != 0) {
    Debug("Returning from EncOut(), write currently in progress");
    return;
  }
  if (awaiting_new_session_) {
    Debug("Returning from EncOut(), awaiting new session");
    return;
  }
  if (handshake_done_ && current_write_) {
    Debug("EncOut() write is scheduled");
    write_scheduled_ = true;
  }
  if (!ssl_) {
    Debug("Returning from EncOut(), ssl_ == nullptr");
    return;
  }

  if (BIO_pending(enc_out_) == 0) {
    Debug("No pending encrypted output");
    if (pending_cleartext_input_ &&
        pending_cleartext_input_->ByteLength() != 0) {
      return;
    }
    if (!in_do_write_) {
      Debug("No pending cleartext input, not inside DoWrite()");
      InvokeQueued(0);
    } else {
      Debug("No pending cleartext input, inside DoWrite()");
      env_->SetImmediate([strong_ref = BaseObjectPtr<TLSWrap>(this)](
                             Environment* env) {
        strong_ref->InvokeQueued(0);
      });
    }
    return;
  }

  char* data[kSimultaneousBufferCount];
  size_t size[kSimultaneousBufferCount];
  size_t count = kSimultaneousBufferCount;
  write_size_ = VornBIO::FromBIO(enc_out_)->PeekMultiple(data, size, &count);
  CHECK(write_size_ != 0 && count != 0);

  uv_buf_t buf[kSimultaneousBufferCount];
  for (size_t i = 0; i < count; i++)
    buf[i] = uv_buf_init(data[i], static_cast<unsigned int>(size[i]));

  Debug("Writing %zu buffers to the underlying stream", count);
  StreamWriteResult res = underlying_stream()->Write(buf, count);
  if (res.err != 0) {
    InvokeQueued(res.err);
    return;
  }
  if (!res.async) {
    Debug("Write finished synchronously");
    HandleScope handle_scope(env_->isolate());
    // Completions always come on a later turn, never inside EncOut.
    env_->SetImmediate([strong_ref = BaseObjectPtr<TLSWrap>(this)](
                           Environment* env) {
      strong_ref->OnStreamAfterWrite(nullptr, 0);
    });
  }
}

void TLSWrap::OnStreamAfterWrite(WriteWrap* req_wrap, int status) {
  Debug("OnStreamAfterWrite(status = %d)", status);

  if (current_empty_write_) {
    Debug("Had empty write");
    BaseObjectPtr<AsyncWrap> current_empty_write =
        std::move(current_empty_write_);
    current_empty_write_.reset();
    WriteWrap* finishing = static_cast<WriteWrap*>(
        WriteWrap::FromObject(current_empty_write->object()));
    finishing->Complete(status);
    return;
  }

  if (!ssl_) {
    Debug("ssl_ == nullptr, marking as cancelled");
    status = UV_ECANCELED;
  }

  if (status != 0) {
    if (shutdown_) {
      Debug("Ignoring error after shutdown");
      return;
    }
    InvokeQueued(status);
    return;
  }

  VornBIO::FromBIO(enc_out_)->Read(nullptr, write_size_);
  ClearIn();
  write_size_ = 0;
  EncOut();
}

void TLSWrap::InvokeQueued(int status, const char* error_text) {
  Debug("Invoking queued write callbacks (%d, %s)", status,
        error_text != nullptr ? error_text : "(null)");
  if (!write_scheduled_) return;
  if (!current_write_) return;

  BaseObjectPtr<AsyncWrap> current_write = std::move(current_write_);
  current_write_.reset();
  WriteWrap* w =
      static_cast<WriteWrap*>(WriteWrap::FromObject(current_write->object()));
  w->Complete(status, error_text);
}

int TLSWrap::DoWrite(WriteWrap* w,
                     uv_buf_t* bufs,
                     size_t count,
                     uv_stream_t* send_handle) {
  CHECK_NULL(send_handle);
  Debug("DoWrite()");

  if (!ssl_) {
    ClearError();
    error_ = "Write after DestroySSL";
    return UV_EPROTO;
  }

  size_t length = 0;
  size_t nonempty_count = 0;
  size_t nonempty_index = 0;
  for (size_t i = 0; i < count; i++) {
    length += bufs[i].len;
    if (bufs[i].len > 0) {
      nonempty_count++;
      nonempty_index = i;
    }
  }

  if (length == 0) {
    Debug("Empty write");
    ClearOut();
    if (BIO_pending(enc_out_) == 0) {
      Debug("No pending encrypted output, writing to underlying stream");
      CHECK(!current_empty_write_);
      current_empty_write_.reset(w->GetAsyncWrap());
      StreamWriteResult res = underlying_stream()->Write(bufs, count);
      if (!res.async) {
        BaseObjectPtr<TLSWrap> strong_ref{this};
        env_->SetImmediate([this, strong_ref](Environment* env) {
          OnStreamAfterWrite(nullptr, 0);
        });
      }
      return 0;
    }
  }

  CHECK(!current_write_);
  current_write_.reset(w->GetAsyncWrap());

  if (length == 0) {
    EncOut();
    return 0;
  }

  // Inside SSL_read an SSL_write would interleave its records with the ones
  // OpenSSL is still writing (TLS 1.3 session tickets): it waits.
  if (in_ssl_read_) {
    Debug("Saving data written inside SSL_read");
    std::unique_ptr<BackingStore> bs = NewStore(env_, length);
    size_t offset = 0;
    for (size_t i = 0; i < count; i++) {
      memcpy(static_cast<char*>(bs->Data()) + offset, bufs[i].base,
             bufs[i].len);
      offset += bufs[i].len;
    }
    CHECK(!pending_cleartext_input_ ||
          pending_cleartext_input_->ByteLength() == 0);
    pending_cleartext_input_ = std::move(bs);
    return 0;
  }

  MarkPopErrorOnReturn mark_pop_error_on_return;

  std::unique_ptr<BackingStore> bs;
  int written = 0;
  if (nonempty_count != 1) {
    bs = NewStore(env_, length);
    size_t offset = 0;
    for (size_t i = 0; i < count; i++) {
      memcpy(static_cast<char*>(bs->Data()) + offset, bufs[i].base,
             bufs[i].len);
      offset += bufs[i].len;
    }
    SetOutputHint(enc_out_, length);
    written = SSL_write(ssl_.get(), bs->Data(), static_cast<int>(length));
  } else {
    SetOutputHint(enc_out_, length);
    written = SSL_write(ssl_.get(), bufs[nonempty_index].base,
                        static_cast<int>(length));
  }

  if (written != -1) {
    CHECK_EQ(written, static_cast<int>(length));
    in_do_write_ = true;
    EncOut();
    in_do_write_ = false;
    return 0;
  }

  int err = GetSSLError(written);
  if (err != SSL_ERROR_SSL && err != SSL_ERROR_SYSCALL) {
    Debug("Saving data for later write");
    if (!bs) {
      bs = NewStore(env_, length);
      memcpy(bs->Data(), bufs[nonempty_index].base, length);
    }
    CHECK(!pending_cleartext_input_ ||
          pending_cleartext_input_->ByteLength() == 0);
    pending_cleartext_input_ = std::move(bs);
    in_do_write_ = true;
    EncOut();
    in_do_write_ = false;
    return 0;
  }

  Debug("Got SSL error (%d), returning UV_EPROTO", err);
  current_write_.reset();
  return UV_EPROTO;
}

int TLSWrap::DoShutdown(ShutdownWrap* req_wrap) {
  Debug("DoShutdown()");
  MarkPopErrorOnReturn mark_pop_error_on_return;
  if (in_ssl_read_ && ssl_) {
    // After the clear text still waiting; see DoWrite.
    shutdown_ = true;
    deferred_shutdown_ = req_wrap;
    return 0;
  }
  if (ssl_ && SSL_shutdown(ssl_.get()) == 0) SSL_shutdown(ssl_.get());
  shutdown_ = true;
  EncOut();
  if (stream_ == nullptr) return UV_ENOTCONN;
  return underlying_stream()->DoShutdown(req_wrap);
}

// ---- Handshake hooks -------------------------------------------------------

void TLSWrap::SSLInfoCallback(const SSL* ssl_, int where, int ret) {
  if (!(where & (SSL_CB_HANDSHAKE_START | SSL_CB_HANDSHAKE_DONE))) return;

  // SSL_renegotiate_pending takes no const pointer.
  SSL* ssl = const_cast<SSL*>(ssl_);
  TLSWrap* c = FromSSL(ssl);
  Environment* env = c->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  if (where & SSL_CB_HANDSHAKE_START) {
    c->Debug("SSLInfoCallback(SSL_CB_HANDSHAKE_START);");
    Local<Value> now = env->GetNow();
    c->CallProperty(env->onhandshakestart_string(), 1, &now);
  }

  // A completed renegotiation is reported once it is no longer pending.
  if ((where & SSL_CB_HANDSHAKE_DONE) && !SSL_renegotiate_pending(ssl)) {
    c->Debug("SSLInfoCallback(SSL_CB_HANDSHAKE_DONE);");
    c->handshake_done_ = true;
    c->CallProperty(env->onhandshakedone_string(), 0, nullptr);
  }
}

int TLSWrap::SelectSNIContextCallback(SSL* s, int* ad, void* arg) {
  TLSWrap* p = FromSSL(s);
  Environment* env = p->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  const char* servername = GetServerName(s);
  if (servername != nullptr) {
    if (p->GetOwner()
            ->Set(env->context(), env->servername_string(),
                  OneByteString(env->isolate(), servername))
            .IsNothing()) {
      return SSL_TLSEXT_ERR_NOACK;
    }
  }

  Local<Value> ctx;
  if (!p->object()->Get(env->context(), env->sni_context_string())
           .ToLocal(&ctx) ||
      !ctx->IsObject()) {
    return SSL_TLSEXT_ERR_NOACK;
  }

  if (!SecureContext::HasInstance(env, ctx)) {
    Local<Value> err = Exception::TypeError(env->invalid_sni_context_string());
    p->CallProperty(env->onerror_string(), 1, &err);
    return SSL_TLSEXT_ERR_NOACK;
  }

  SecureContext* sc = Unwrap<SecureContext>(ctx.As<Object>());
  CHECK_NOT_NULL(sc);
  p->sni_context_ = BaseObjectPtr<SecureContext>(sc);

  SSL_CTX_set_tlsext_status_cb(sc->ctx(), TLSExtStatusCallback);
  SSL_CTX_set_tlsext_status_arg(sc->ctx(), nullptr);
  CHECK_EQ(SSL_set_SSL_CTX(p->ssl_.get(), sc->ctx()), sc->ctx());
  p->SetCACerts(sc);
  return SSL_TLSEXT_ERR_OK;
}

int TLSWrap::SetCACerts(SecureContext* sc) {
  int err = SSL_set1_verify_cert_store(ssl_.get(),
                                       SSL_CTX_get_cert_store(sc->ctx()));
  if (err != 1) return err;
  STACK_OF(X509_NAME)* list =
      SSL_dup_CA_list(SSL_CTX_get_client_CA_list(sc->ctx()));
  SSL_set_client_CA_list(ssl_.get(), list);
  return 1;
}

int TLSWrap::SSLCertCallback(SSL* s, void* arg) {
  TLSWrap* w = static_cast<TLSWrap*>(SSL_get_app_data(s));
  if (!w->is_server() || !w->is_waiting_cert_cb()) return 1;
  // OpenSSL asks again while the script is still choosing.
  if (w->is_cert_cb_running()) return -1;

  Environment* env = w->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());
  w->cert_cb_running_ = true;

  Local<Object> info = Object::New(env->isolate());
  const char* servername = GetServerName(s);
  Local<String> name = servername == nullptr
                           ? String::Empty(env->isolate())
                           : OneByteString(env->isolate(), servername);
  Local<Value> ocsp = Boolean::New(
      env->isolate(), SSL_get_tlsext_status_type(s) == TLSEXT_STATUSTYPE_ocsp);
  if (info->Set(env->context(), env->servername_string(), name).IsNothing() ||
      info->Set(env->context(), env->ocsp_request_string(), ocsp)
          .IsNothing()) {
    return 1;
  }

  Local<Value> argv[] = {info};
  w->CallProperty(env->oncertcb_string(), arraysize(argv), argv);
  return w->is_cert_cb_running() ? -1 : 1;
}

void TLSWrap::CertCbDone(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = w->env();
  CHECK(w->is_waiting_cert_cb() && w->cert_cb_running_);

  Local<Value> ctx;
  if (!w->object()->Get(env->context(), env->sni_context_string())
           .ToLocal(&ctx)) {
    return;
  }

  if (SecureContext::HasInstance(env, ctx)) {
    SecureContext* sc = Unwrap<SecureContext>(ctx.As<Object>());
    CHECK_NOT_NULL(sc);
    w->sni_context_ = BaseObjectPtr<SecureContext>(sc);
    if (w->ssl_ && UseSNIContext(w->ssl_, w->sni_context_) &&
        w->SetCACerts(sc) != 1) {
      unsigned long err = ERR_get_error();  // NOLINT(runtime/int)
      ERR_clear_error();
      return ThrowCryptoError(env, err, "CertCbDone");
    }
  } else if (ctx->IsObject()) {
    Local<Value> err = Exception::TypeError(env->invalid_sni_context_string());
    w->CallProperty(env->onerror_string(), 1, &err);
    return;
  }

  void (*cb)(void*) = w->cert_cb_;
  void* cb_arg = w->cert_cb_arg_;
  w->cert_cb_running_ = false;
  w->cert_cb_ = nullptr;
  w->cert_cb_arg_ = nullptr;
  cb(cb_arg);
}

int TLSWrap::TLSExtStatusCallback(SSL* s, void* arg) {
  TLSWrap* w = FromSSL(s);
  Environment* env = w->env();
  HandleScope handle_scope(env->isolate());

  if (w->is_client()) {
    Context::Scope context_scope(env->context());
    Local<Value> arg;
    if (GetSSLOCSPResponse(env, s, Null(env->isolate())).ToLocal(&arg))
      w->CallProperty(env->onocspresponse_string(), 1, &arg);
    return 1;  // the script decides
  }

  if (w->ocsp_response_.IsEmpty()) return SSL_TLSEXT_ERR_NOACK;

  Local<ArrayBufferView> obj = w->ocsp_response_.Get(env->isolate());
  size_t len = obj->ByteLength();
  unsigned char* data = MallocOpenSSL<unsigned char>(len);
  obj->CopyContents(data, len);
  if (!SSL_set_tlsext_status_ocsp_resp(s, data, len)) OPENSSL_free(data);
  w->ocsp_response_.Reset();
  return SSL_TLSEXT_ERR_OK;
}

void TLSWrap::OnClientHello(void* arg,
                            const ClientHelloParser::ClientHello& hello) {
  TLSWrap* w = static_cast<TLSWrap*>(arg);
  Environment* env = w->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  Local<Object> hello_obj = Object::New(env->isolate());
  Local<Object> buffer;
  if (!Buffer::Copy(env, reinterpret_cast<const char*>(hello.session_id()),
                    hello.session_size())
           .ToLocal(&buffer)) {
    return;
  }
  Local<String> servername =
      hello.servername() == nullptr
          ? String::Empty(env->isolate())
          : OneByteString(env->isolate(),
                          reinterpret_cast<const char*>(hello.servername()),
                          hello.servername_size());
  if (hello_obj->Set(env->context(), env->session_id_string(), buffer)
          .IsNothing() ||
      hello_obj->Set(env->context(), env->servername_string(), servername)
          .IsNothing() ||
      hello_obj
          ->Set(env->context(), env->tls_ticket_string(),
                Boolean::New(env->isolate(), hello.has_ticket()))
          .IsNothing()) {
    return;
  }
  Local<Value> argv[] = {hello_obj};
  w->CallProperty(env->onclienthello_string(), arraysize(argv), argv);
}

void TLSWrap::OnClientHelloParseEnd(void* arg) {
  TLSWrap* c = static_cast<TLSWrap*>(arg);
  c->Debug("OnClientHelloParseEnd()");
  c->Cycle();
}

SSL_SESSION* TLSWrap::GetSessionCallback(SSL* s,
                                         const unsigned char* key,
                                         int len,
                                         int* copy) {
  TLSWrap* w = FromSSL(s);
  *copy = 0;
  return w->ReleaseSession().release();
}

int TLSWrap::NewSessionCallback(SSL* s, SSL_SESSION* sess) {
  TLSWrap* w = FromSSL(s);
  Environment* env = w->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  if (!w->has_session_callbacks()) return 0;

  int size = i2d_SSL_SESSION(sess, nullptr);
  if (size <= 0 || size > kMaxSessionSize) return 0;

  std::unique_ptr<BackingStore> bs = NewStore(env, size);
  unsigned char* session_data = static_cast<unsigned char*>(bs->Data());
  CHECK_EQ(i2d_SSL_SESSION(sess, &session_data), size);

  unsigned int session_id_length;
  const unsigned char* session_id =
      SSL_SESSION_get_id(sess, &session_id_length);
  Local<Object> session = BufferOver(env, std::move(bs));
  Local<Object> id;
  if (session.IsEmpty() ||
      !Buffer::Copy(env, reinterpret_cast<const char*>(session_id),
                    session_id_length)
           .ToLocal(&id)) {
    return 0;
  }

  // No output leaves a server until the script stored the session.
  if (w->is_server()) w->awaiting_new_session_ = true;

  Local<Value> argv[] = {id, session};
  w->CallProperty(env->onnewsession_string(), arraysize(argv), argv);
  return 0;
}

int TLSWrap::SelectALPNCallback(SSL* s,
                                const unsigned char** out,
                                unsigned char* outlen,
                                const unsigned char* in,
                                unsigned int inlen,
                                void* arg) {
  TLSWrap* w = FromSSL(s);
  if (w->alpn_protos_.empty()) return SSL_TLSEXT_ERR_NOACK;
  int status = SSL_select_next_proto(const_cast<unsigned char**>(out), outlen,
                                     w->alpn_protos_.data(),
                                     w->alpn_protos_.size(), in, inlen);
  // No overlap: the handshake goes on without ALPN.
  return status == OPENSSL_NPN_NEGOTIATED ? SSL_TLSEXT_ERR_OK
                                          : SSL_TLSEXT_ERR_NOACK;
}

unsigned int TLSWrap::PskServerCallback(SSL* s,
                                        const char* identity,
                                        unsigned char* psk,
                                        unsigned int max_psk_len) {
  TLSWrap* w = FromSSL(s);
  Environment* env = w->env();
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env->context());

  Local<String> identity_str;
  if (!String::NewFromUtf8(isolate, identity).ToLocal(&identity_str)) return 0;
  // An identity that is not UTF-8 would reach the script altered.
  String::Utf8Value back(isolate, identity_str);
  if (back.length() != static_cast<int>(strlen(identity)) ||
      memcmp(*back, identity, back.length()) != 0) {
    return 0;
  }

  Local<Value> argv[] = {identity_str, Integer::NewFromUnsigned(isolate,
                                                                max_psk_len)};
  Local<Value> psk_val;
  if (!w->CallProperty(env->onpskexchange_symbol(), arraysize(argv), argv)
           .ToLocal(&psk_val) ||
      !psk_val->IsArrayBufferView()) {
    return 0;
  }

  ArrayBufferViewContents<char> psk_buf(psk_val);
  if (psk_buf.length() > max_psk_len) return 0;
  memcpy(psk, psk_buf.data(), psk_buf.length());
  return psk_buf.length();
}

unsigned int TLSWrap::PskClientCallback(SSL* s,
                                        const char* hint,
                                        char* identity,
                                        unsigned int max_identity_len,
                                        unsigned char* psk,
                                        unsigned int max_psk_len) {
  TLSWrap* w = FromSSL(s);
  Environment* env = w->env();
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env->context());

  Local<Value> argv[] = {
      Null(isolate),
      Integer::NewFromUnsigned(isolate, max_psk_len),
      Integer::NewFromUnsigned(isolate, max_identity_len),
  };
  if (hint != nullptr) {
    Local<String> local_hint;
    if (!String::NewFromUtf8(isolate, hint).ToLocal(&local_hint)) return 0;
    argv[0] = local_hint;
  }

  Local<Value> ret;
  if (!w->CallProperty(env->onpskexchange_symbol(), arraysize(argv), argv)
           .ToLocal(&ret) ||
      !ret->IsObject()) {
    return 0;
  }
  Local<Object> obj = ret.As<Object>();

  Local<Value> psk_val;
  if (!obj->Get(env->context(), env->psk_string()).ToLocal(&psk_val) ||
      !psk_val->IsArrayBufferView()) {
    return 0;
  }
  ArrayBufferViewContents<char> psk_buf(psk_val);
  if (psk_buf.length() > max_psk_len) return 0;

  Local<Value> identity_val;
  if (!obj->Get(env->context(), env->identity_string())
           .ToLocal(&identity_val) ||
      !identity_val->IsString()) {
    return 0;
  }
  Utf8Value identity_buf(isolate, identity_val);
  if (identity_buf.length() > max_identity_len) return 0;

  // OpenSSL terminates the identity itself.
  memcpy(identity, *identity_buf, identity_buf.length());
  memcpy(psk, psk_buf.data(), psk_buf.length());
  return psk_buf.length();
}

void TLSWrap::KeylogCallback(const SSL* s, const char* line) {
  TLSWrap* w = FromSSL(s);
  Environment* env = w->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  const size_t size = strlen(line);
  Local<Object> buffer;
  if (!Buffer::New(env, size + 1).ToLocal(&buffer)) return;
  char* data = Buffer::Data(buffer);
  memcpy(data, line, size);
  data[size] = '\n';
  Local<Value> arg = buffer;
  w->CallProperty(env->onkeylog_string(), 1, &arg);
}

// ---- Script methods --------------------------------------------------------

void TLSWrap::Wrap(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 3);
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsObject());
  CHECK(args[2]->IsBoolean());

  Local<Object> sc = args[1].As<Object>();
  Kind kind = args[2]->IsTrue() ? Kind::kServer : Kind::kClient;

  StreamBase* stream = nullptr;
  Local<Object> handle = args[0].As<Object>();
  // Any binding's object may come in here: only a stream's will do.
  stream = BaseObject::FromJSObjectChecked<StreamBase>(handle);
  if (stream == nullptr) {
    return THROW_ERR_INVALID_ARG_TYPE(env, "The argument must be a stream");
  }
  SecureContext* context;
  ASSIGN_OR_THROW_UNWRAP_ARG(&context, sc, "a SecureContext");

  Local<Object> obj;
  if (!env->tls_wrap_constructor_function()
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    return;
  }

  TLSWrap* res = new TLSWrap(env, obj, kind, stream, context);
  args.GetReturnValue().Set(res->object());
}

void TLSWrap::GetWriteQueueSize(const FunctionCallbackInfo<Value>& info) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, info.This());
  if (!wrap->ssl_) return info.GetReturnValue().Set(0);
  uint32_t size = static_cast<uint32_t>(BIO_pending(wrap->enc_out_));
  info.GetReturnValue().Set(size);
}

void TLSWrap::DestroySSL(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  wrap->Destroy();
  wrap->Debug("DestroySSL() finished");
}

void TLSWrap::EnableCertCb(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  wrap->cert_cb_ = OnClientHelloParseEnd;
  wrap->cert_cb_arg_ = wrap;
}

void TLSWrap::EndParser(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  wrap->hello_parser_.End();
}

void TLSWrap::EnableKeylogCallback(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  CHECK(wrap->sc_);
  wrap->sc_->SetKeylogCallback(KeylogCallback);
}

void TLSWrap::EnableSessionCallbacks(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  CHECK_NOT_NULL(wrap->ssl_);
  wrap->session_callbacks_ = true;
  if (!wrap->is_server() || !wrap->hello_parser_.IsEnded()) return;
  VornBIO::FromBIO(wrap->enc_in_)->set_initial(kMaxRecordSize);
  wrap->hello_parser_.Start(OnClientHello, OnClientHelloParseEnd, wrap);
}

void TLSWrap::EnableTrace(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  if (!wrap->ssl_) return;
  wrap->trace_bio_.reset(BIO_new_fp(stderr, BIO_NOCLOSE | BIO_FP_TEXT));
  SSL_set_msg_callback(
      wrap->ssl_.get(),
      [](int write_p, int version, int content_type, const void* buf,
         size_t len, SSL* ssl, void* arg) -> void {
        // Trace output must not leave errors for the next operation.
        MarkPopErrorOnReturn mark_pop_error_on_return;
        SSL_trace(write_p, version, content_type, buf, len, ssl, arg);
      });
  SSL_set_msg_callback_arg(wrap->ssl_.get(), wrap->trace_bio_.get());
}

void TLSWrap::GetServername(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  // After destruction there is no name to give.
  if (!wrap->ssl_) return args.GetReturnValue().Set(false);
  const char* servername = GetServerName(wrap->ssl_.get());
  if (servername != nullptr) {
    args.GetReturnValue().Set(OneByteString(env->isolate(), servername));
  } else {
    args.GetReturnValue().Set(false);
  }
}

void TLSWrap::LoadSession(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  if (args.Length() >= 1 && args[0]->IsArrayBufferView()) {
    ArrayBufferViewContents<unsigned char> sbuf(args[0]);
    const unsigned char* p = sbuf.data();
    wrap->next_session_.reset(d2i_SSL_SESSION(nullptr, &p, sbuf.length()));
    ERR_clear_error();
  }
}

void TLSWrap::NewSessionDone(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  wrap->awaiting_new_session_ = false;
  wrap->Debug("New session callback done");
  wrap->Cycle();
}

void TLSWrap::Receive(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());

  const char* data;
  size_t len;
  std::shared_ptr<BackingStore> bs;
  ArrayBufferViewContents<char> view;
  if (args[0]->IsArrayBufferView()) {
    view.ReadValue(args[0]);
    data = view.data();
    len = view.length();
  } else {
    CHECK(args[0]->IsArrayBuffer() || args[0]->IsSharedArrayBuffer());
    bs = args[0]->IsArrayBuffer()
             ? args[0].As<ArrayBuffer>()->GetBackingStore()
             : args[0].As<v8::SharedArrayBuffer>()->GetBackingStore();
    data = static_cast<const char*>(bs->Data());
    len = bs->ByteLength();
  }
  wrap->Debug("Receiving %zu bytes injected from JS", len);

  while (len > 0 && wrap->IsAlive() && !wrap->IsClosing()) {
    uv_buf_t buf = wrap->OnStreamAlloc(len);
    size_t copy = buf.len > len ? len : buf.len;
    memcpy(buf.base, data, copy);
    buf.len = copy;
    wrap->OnStreamRead(copy, buf);
    data += copy;
    len -= copy;
  }
}

void TLSWrap::Renegotiate(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  Environment* env = wrap->env();
  ClearErrorOnReturn clear_error_on_return;
  if (!wrap->ssl_) return;
  if (SSL_renegotiate(wrap->ssl_.get()) != 1)
    return ThrowCryptoError(env, ERR_get_error());
}

void TLSWrap::RequestOCSP(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  if (!wrap->ssl_) return;
  SSL_set_tlsext_status_type(wrap->ssl_.get(), TLSEXT_STATUSTYPE_ocsp);
}

void TLSWrap::SetALPNProtocols(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = w->env();
  if (args.Length() < 1 || !args[0]->IsArrayBufferView()) {
    env->isolate()->ThrowException(Exception::TypeError(FIXED_ONE_BYTE_STRING(
        env->isolate(), "Must give a Buffer as first argument")));
    return;
  }
  if (!w->ssl_) return;

  ArrayBufferViewContents<unsigned char> protos(args[0]);
  if (w->is_client()) {
    CHECK_EQ(0, SSL_set_alpn_protos(w->ssl_.get(), protos.data(),
                                    protos.length()));
  } else {
    w->alpn_protos_.assign(protos.data(), protos.data() + protos.length());
    SSL_CTX* ssl_ctx = SSL_get_SSL_CTX(w->ssl_.get());
    SSL_CTX_set_alpn_select_cb(ssl_ctx, SelectALPNCallback, nullptr);
  }
}

void TLSWrap::SetOCSPResponse(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = w->env();
  if (args.Length() < 1)
    return THROW_ERR_MISSING_ARGS(env, "OCSP response argument is mandatory");
  if (!args[0]->IsArrayBufferView())
    return THROW_ERR_INVALID_ARG_TYPE(env, "OCSP response must be a buffer");
  w->ocsp_response_.Reset(env->isolate(), args[0].As<ArrayBufferView>());
}

void TLSWrap::SetServername(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  Environment* env = wrap->env();
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  CHECK(!wrap->started_);
  CHECK(wrap->is_client());
  CHECK(wrap->ssl_);
  Utf8Value servername(env->isolate(), args[0].As<String>());
  SSL_set_tlsext_host_name(wrap->ssl_.get(), *servername);
  ERR_clear_error();
}

void TLSWrap::SetSession(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = w->env();
  if (args.Length() < 1)
    return THROW_ERR_MISSING_ARGS(env, "Session argument is mandatory");
  if (!args[0]->IsArrayBufferView())
    return THROW_ERR_INVALID_ARG_TYPE(env, "Session must be a buffer");
  if (!w->ssl_) return;
  ClearErrorOnReturn clear_error_on_return;
  ArrayBufferViewContents<unsigned char> sbuf(args[0]);
  SSLSessionPointer sess = GetTLSSession(sbuf.data(), sbuf.length());
  if (sess == nullptr) return;
  if (!SetTLSSession(w->ssl_, sess))
    env->isolate()->ThrowException(Exception::Error(
        FIXED_ONE_BYTE_STRING(env->isolate(), "SSL_set_session error")));
}

void TLSWrap::SetVerifyMode(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  CHECK_EQ(args.Length(), 2);
  CHECK(args[0]->IsBoolean());
  CHECK(args[1]->IsBoolean());
  CHECK_NOT_NULL(wrap->ssl_);

  int verify_mode;
  if (wrap->is_server()) {
    bool request_cert = args[0]->IsTrue();
    if (!request_cert) {
      verify_mode = SSL_VERIFY_NONE;
    } else {
      bool reject_unauthorized = args[1]->IsTrue();
      verify_mode = SSL_VERIFY_PEER;
      if (reject_unauthorized)
        verify_mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    }
  } else {
    // A client verifies after the handshake, through verifyError().
    verify_mode = SSL_VERIFY_NONE;
  }
  SSL_set_verify(wrap->ssl_.get(), verify_mode, VerifyCallback);
}

void TLSWrap::Start(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  CHECK(!wrap->started_);
  wrap->started_ = true;
  CHECK(wrap->is_client());
  // With nothing received, SSL_read writes the ClientHello.
  wrap->ClearOut();
  wrap->EncOut();
}

void TLSWrap::ExportKeyingMaterial(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsInt32());
  CHECK(args[1]->IsString());
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return;

  uint32_t olen = args[0].As<Uint32>()->Value();
  Utf8Value label(env->isolate(), args[1]);

  std::unique_ptr<BackingStore> bs = NewStore(env, olen);
  ByteSource context;
  bool use_context = !args[2]->IsUndefined();
  if (use_context) context = ByteSource::FromBuffer(args[2]);

  if (SSL_export_keying_material(
          w->ssl_.get(), static_cast<unsigned char*>(bs->Data()), olen,
          *label, label.length(), context.data<unsigned char>(),
          context.size(), use_context) != 1) {
    unsigned long err = ERR_get_error();  // NOLINT(runtime/int)
    ERR_clear_error();
    return ThrowCryptoError(env, err, "SSL_export_keying_material");
  }

  Local<Object> buffer = BufferOver(env, std::move(bs));
  if (!buffer.IsEmpty()) args.GetReturnValue().Set(buffer);
}

void TLSWrap::IsSessionReused(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  bool yes = w->ssl_ && SSL_session_reused(w->ssl_.get());
  args.GetReturnValue().Set(yes);
}

void TLSWrap::GetALPNNegotiatedProto(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return args.GetReturnValue().Set(false);

  const unsigned char* alpn_proto;
  unsigned int alpn_proto_len;
  SSL_get0_alpn_selected(w->ssl_.get(), &alpn_proto, &alpn_proto_len);

  Local<Value> result;
  if (alpn_proto_len == 0) {
    result = False(env->isolate());
  } else if (alpn_proto_len == 2 && memcmp(alpn_proto, "h2", 2) == 0) {
    result = env->h2_string();
  } else if (alpn_proto_len == 8 && memcmp(alpn_proto, "http/1.1", 8) == 0) {
    result = env->http_1_1_string();
  } else {
    result = OneByteString(env->isolate(),
                           reinterpret_cast<const char*>(alpn_proto),
                           alpn_proto_len);
  }
  args.GetReturnValue().Set(result);
}

void TLSWrap::GetCertificate(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = w->env();
  if (!w->ssl_) return;
  Local<Value> ret;
  if (crypto::GetCert(env, w->ssl_).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

void TLSWrap::GetX509Certificate(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = w->env();
  if (!w->ssl_) return;
  Local<Object> ret;
  if (X509Certificate::GetCert(env, w->ssl_).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

void TLSWrap::GetCipher(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  if (!wrap->ssl_) return;
  Local<Object> ret;
  if (GetCipherInfo(env, wrap->ssl_).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

void TLSWrap::GetEphemeralKeyInfo(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = Environment::GetCurrent(args);
  if (!w->ssl_) return;
  // A server's key exchange is not reported.
  if (w->is_server()) return args.GetReturnValue().SetNull();
  Local<Object> ret;
  if (GetEphemeralKey(env, w->ssl_).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

namespace {

template <size_t (*fn)(const SSL*, void*, size_t)>
void GetFinishedMessage(Environment* env,
                        const SSLPointer& ssl,
                        const FunctionCallbackInfo<Value>& args) {
  // Never a null pointer: OpenSSL 3 refuses one.
  char dummy[1];
  size_t len = fn(ssl.get(), dummy, sizeof dummy);
  if (len == 0) return;
  std::unique_ptr<BackingStore> bs = NewStore(env, len);
  CHECK_EQ(len, fn(ssl.get(), bs->Data(), len));
  Local<Object> buffer = BufferOver(env, std::move(bs));
  if (!buffer.IsEmpty()) args.GetReturnValue().Set(buffer);
}

}  // namespace

void TLSWrap::GetFinished(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return;
  GetFinishedMessage<SSL_get_finished>(w->env(), w->ssl_, args);
}

void TLSWrap::GetPeerFinished(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return;
  GetFinishedMessage<SSL_get_peer_finished>(w->env(), w->ssl_, args);
}

void TLSWrap::GetPeerCertificate(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = w->env();
  if (!w->ssl_) return;
  bool abbreviated = args.Length() < 1 || !args[0]->IsTrue();
  Local<Value> ret;
  if (crypto::GetPeerCert(env, w->ssl_, abbreviated, w->is_server())
          .ToLocal(&ret)) {
    args.GetReturnValue().Set(ret);
  }
}

void TLSWrap::GetPeerX509Certificate(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = w->env();
  if (!w->ssl_) return;
  X509Certificate::GetPeerCertificateFlag flag =
      w->is_server() ? X509Certificate::GetPeerCertificateFlag::SERVER
                     : X509Certificate::GetPeerCertificateFlag::NONE;
  Local<Object> ret;
  if (X509Certificate::GetPeerCert(env, w->ssl_, flag).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

void TLSWrap::GetProtocol(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return;
  args.GetReturnValue().Set(
      OneByteString(env->isolate(), SSL_get_version(w->ssl_.get())));
}

void TLSWrap::GetSession(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return;
  SSL_SESSION* sess = SSL_get_session(w->ssl_.get());
  if (sess == nullptr) return;
  int slen = i2d_SSL_SESSION(sess, nullptr);
  if (slen <= 0) return;
  std::unique_ptr<BackingStore> bs = NewStore(env, slen);
  unsigned char* p = static_cast<unsigned char*>(bs->Data());
  CHECK_LT(0, i2d_SSL_SESSION(sess, &p));
  Local<Object> buffer = BufferOver(env, std::move(bs));
  if (!buffer.IsEmpty()) args.GetReturnValue().Set(buffer);
}

void TLSWrap::GetSharedSigalgs(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return args.GetReturnValue().Set(Array::New(env->isolate()));

  SSL* ssl = w->ssl_.get();
  int nsig = SSL_get_shared_sigalgs(ssl, 0, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
  MaybeStackBuffer<Local<Value>, 16> ret_arr(nsig);

  for (int i = 0; i < nsig; i++) {
    int hash_nid;
    int sign_nid;
    std::string sig_with_md;
    SSL_get_shared_sigalgs(ssl, i, &sign_nid, &hash_nid, nullptr, nullptr,
                           nullptr);
    switch (sign_nid) {
      case EVP_PKEY_RSA:
        sig_with_md = "RSA+";
        break;
      case EVP_PKEY_RSA_PSS:
        sig_with_md = "RSA-PSS+";
        break;
      case EVP_PKEY_DSA:
        sig_with_md = "DSA+";
        break;
      case EVP_PKEY_EC:
        sig_with_md = "ECDSA+";
        break;
      case NID_ED25519:
        sig_with_md = "Ed25519+";
        break;
      case NID_ED448:
        sig_with_md = "Ed448+";
        break;
      default: {
        const char* sn = OBJ_nid2sn(sign_nid);
        sig_with_md = sn != nullptr ? std::string(sn) + "+" : "UNDEF+";
        break;
      }
    }
    const char* sn_hash = OBJ_nid2sn(hash_nid);
    sig_with_md += sn_hash != nullptr ? sn_hash : "UNDEF";
    ret_arr[i] = OneByteString(env->isolate(), sig_with_md.c_str());
  }
  args.GetReturnValue().Set(
      Array::New(env->isolate(), ret_arr.out(), ret_arr.length()));
}

void TLSWrap::GetTLSTicket(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = w->env();
  if (!w->ssl_) return;
  SSL_SESSION* sess = SSL_get_session(w->ssl_.get());
  if (sess == nullptr) return;
  const unsigned char* ticket;
  size_t length;
  SSL_SESSION_get0_ticket(sess, &ticket, &length);
  if (ticket == nullptr) return;
  Local<Object> buffer;
  if (Buffer::Copy(env, reinterpret_cast<const char*>(ticket), length)
          .ToLocal(&buffer)) {
    args.GetReturnValue().Set(buffer);
  }
}

void TLSWrap::VerifyError(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return args.GetReturnValue().SetNull();

  long x509_verify_error =  // NOLINT(runtime/int)
      VerifyPeerCertificate(w->ssl_, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT);
  if (x509_verify_error == X509_V_OK) return args.GetReturnValue().SetNull();

  const char* reason = X509_verify_cert_error_string(x509_verify_error);
  const char* code = X509ErrorCode(x509_verify_error);
  Local<Object> error =
      Exception::Error(OneByteString(env->isolate(), reason))
          ->ToObject(env->context())
          .ToLocalChecked();
  if (code != nullptr &&
      error->Set(env->context(), env->code_string(),
                 OneByteString(env->isolate(), code))
          .IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(error);
}

void TLSWrap::SetMaxSendFragment(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.Length() >= 1 && args[0]->IsNumber());
  Environment* env = Environment::GetCurrent(args);
  TLSWrap* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (!w->ssl_) return args.GetReturnValue().Set(0);
  int rv = SSL_set_max_send_fragment(
      w->ssl_.get(), args[0]->Int32Value(env->context()).FromJust());
  ERR_clear_error();
  args.GetReturnValue().Set(rv);
}

void TLSWrap::EnablePskCallback(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* wrap;
  ASSIGN_OR_RETURN_UNWRAP(&wrap, args.This());
  CHECK_NOT_NULL(wrap->ssl_);
  SSL_set_psk_server_callback(wrap->ssl_.get(), PskServerCallback);
  SSL_set_psk_client_callback(wrap->ssl_.get(), PskClientCallback);
}

void TLSWrap::SetPskIdentityHint(const FunctionCallbackInfo<Value>& args) {
  TLSWrap* p;
  ASSIGN_OR_RETURN_UNWRAP(&p, args.This());
  CHECK_NOT_NULL(p->ssl_);
  Environment* env = p->env();
  Isolate* isolate = env->isolate();
  CHECK(args[0]->IsString());
  Utf8Value hint(isolate, args[0].As<String>());
  if (!SSL_use_psk_identity_hint(p->ssl_.get(), *hint)) {
    ERR_clear_error();
    Local<Object> err =
        Exception::Error(
            FIXED_ONE_BYTE_STRING(isolate, "Failed to set PSK identity hint"))
            ->ToObject(env->context())
            .ToLocalChecked();
    if (err->Set(env->context(), env->code_string(),
                 FIXED_ONE_BYTE_STRING(isolate,
                                       "ERR_TLS_PSK_SET_IDENTIY_HINT_FAILED"))
            .IsNothing()) {
      return;
    }
    Local<Value> arg = err;
    p->CallProperty(env->onerror_string(), 1, &arg);
  }
}

// ---- Binding ---------------------------------------------------------------

void TLSWrap::Initialize(Local<Object> target,
                         Local<Value> unused,
                         Local<Context> context,
                         void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  SetMethod(context, target, "wrap", TLSWrap::Wrap);

  target
      ->DefineOwnProperty(context, FIXED_ONE_BYTE_STRING(isolate,
                                                         "HAVE_SSL_TRACE"),
                          Integer::New(isolate, 1),
                          static_cast<PropertyAttribute>(ReadOnly |
                                                         DontDelete))
      .Check();

  Local<FunctionTemplate> t = BaseObject::MakeLazilyInitializedJSTemplate(env);
  Local<String> tlsWrapString = FIXED_ONE_BYTE_STRING(isolate, "TLSWrap");
  t->SetClassName(tlsWrapString);
  t->InstanceTemplate()->SetInternalFieldCount(StreamBase::kInternalFieldCount);

  Local<FunctionTemplate> get_write_queue_size = FunctionTemplate::New(
      isolate, GetWriteQueueSize, Local<Value>(), Signature::New(isolate, t));
  t->PrototypeTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "writeQueueSize"), get_write_queue_size,
      Local<FunctionTemplate>(),
      static_cast<PropertyAttribute>(ReadOnly | DontDelete));

  t->Inherit(AsyncWrap::GetConstructorTemplate(env));

  SetProtoMethod(isolate, t, "certCbDone", CertCbDone);
  SetProtoMethod(isolate, t, "destroySSL", DestroySSL);
  SetProtoMethod(isolate, t, "enableCertCb", EnableCertCb);
  SetProtoMethod(isolate, t, "endParser", EndParser);
  SetProtoMethod(isolate, t, "enableKeylogCallback", EnableKeylogCallback);
  SetProtoMethod(isolate, t, "enableSessionCallbacks", EnableSessionCallbacks);
  SetProtoMethod(isolate, t, "enableTrace", EnableTrace);
  SetProtoMethod(isolate, t, "getServername", GetServername);
  SetProtoMethod(isolate, t, "loadSession", LoadSession);
  SetProtoMethod(isolate, t, "newSessionDone", NewSessionDone);
  SetProtoMethod(isolate, t, "receive", Receive);
  SetProtoMethod(isolate, t, "renegotiate", Renegotiate);
  SetProtoMethod(isolate, t, "requestOCSP", RequestOCSP);
  SetProtoMethod(isolate, t, "setALPNProtocols", SetALPNProtocols);
  SetProtoMethod(isolate, t, "setOCSPResponse", SetOCSPResponse);
  SetProtoMethod(isolate, t, "setServername", SetServername);
  SetProtoMethod(isolate, t, "setSession", SetSession);
  SetProtoMethod(isolate, t, "setVerifyMode", SetVerifyMode);
  SetProtoMethod(isolate, t, "start", Start);

  SetProtoMethodNoSideEffect(isolate, t, "exportKeyingMaterial",
                             ExportKeyingMaterial);
  SetProtoMethodNoSideEffect(isolate, t, "isSessionReused", IsSessionReused);
  SetProtoMethodNoSideEffect(isolate, t, "getALPNNegotiatedProtocol",
                             GetALPNNegotiatedProto);
  SetProtoMethodNoSideEffect(isolate, t, "getCertificate", GetCertificate);
  SetProtoMethodNoSideEffect(isolate, t, "getX509Certificate",
                             GetX509Certificate);
  SetProtoMethodNoSideEffect(isolate, t, "getCipher", GetCipher);
  SetProtoMethodNoSideEffect(isolate, t, "getEphemeralKeyInfo",
                             GetEphemeralKeyInfo);
  SetProtoMethodNoSideEffect(isolate, t, "getFinished", GetFinished);
  SetProtoMethodNoSideEffect(isolate, t, "getPeerCertificate",
                             GetPeerCertificate);
  SetProtoMethodNoSideEffect(isolate, t, "getPeerX509Certificate",
                             GetPeerX509Certificate);
  SetProtoMethodNoSideEffect(isolate, t, "getPeerFinished", GetPeerFinished);
  SetProtoMethodNoSideEffect(isolate, t, "getProtocol", GetProtocol);
  SetProtoMethodNoSideEffect(isolate, t, "getSession", GetSession);
  SetProtoMethodNoSideEffect(isolate, t, "getSharedSigalgs", GetSharedSigalgs);
  SetProtoMethodNoSideEffect(isolate, t, "getTLSTicket", GetTLSTicket);
  SetProtoMethodNoSideEffect(isolate, t, "verifyError", VerifyError);

  SetProtoMethod(isolate, t, "setMaxSendFragment", SetMaxSendFragment);
  SetProtoMethod(isolate, t, "enablePskCallback", EnablePskCallback);
  SetProtoMethod(isolate, t, "setPskIdentityHint", SetPskIdentityHint);

  StreamBase::AddMethods(env, t);

  Local<Function> fn = t->GetFunction(context).ToLocalChecked();
  env->set_tls_wrap_constructor_function(fn);
  target->Set(context, tlsWrapString, fn).Check();
}

void TLSWrap::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(TLSWrap::Wrap);
  registry->Register(GetWriteQueueSize);
  registry->Register(CertCbDone);
  registry->Register(DestroySSL);
  registry->Register(EnableCertCb);
  registry->Register(EndParser);
  registry->Register(EnableKeylogCallback);
  registry->Register(EnableSessionCallbacks);
  registry->Register(EnableTrace);
  registry->Register(GetServername);
  registry->Register(LoadSession);
  registry->Register(NewSessionDone);
  registry->Register(Receive);
  registry->Register(Renegotiate);
  registry->Register(RequestOCSP);
  registry->Register(SetALPNProtocols);
  registry->Register(SetOCSPResponse);
  registry->Register(SetServername);
  registry->Register(SetSession);
  registry->Register(SetVerifyMode);
  registry->Register(Start);
  registry->Register(ExportKeyingMaterial);
  registry->Register(IsSessionReused);
  registry->Register(GetALPNNegotiatedProto);
  registry->Register(GetCertificate);
  registry->Register(GetX509Certificate);
  registry->Register(GetCipher);
  registry->Register(GetEphemeralKeyInfo);
  registry->Register(GetFinished);
  registry->Register(GetPeerCertificate);
  registry->Register(GetPeerX509Certificate);
  registry->Register(GetPeerFinished);
  registry->Register(GetProtocol);
  registry->Register(GetSession);
  registry->Register(GetSharedSigalgs);
  registry->Register(GetTLSTicket);
  registry->Register(VerifyError);
  registry->Register(SetMaxSendFragment);
  registry->Register(EnablePskCallback);
  registry->Register(SetPskIdentityHint);
}

}  // namespace crypto
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(tls_wrap, vorn::crypto::TLSWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(
    tls_wrap, vorn::crypto::TLSWrap::RegisterExternalReferences)
