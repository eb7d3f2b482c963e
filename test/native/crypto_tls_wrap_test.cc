// TLSWrap between two in-memory streams: what the wrapper hands the stream
// under it and when write completions come back, the end of input, the
// bytes injected through receive(), and what is left after destroySSL().

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "crypto/crypto_context.h"
#include "crypto/crypto_tls.h"
#include "crypto/crypto_util.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "shell_helpers.h"
#include "stream_base-inl.h"
#include "stream_test_env.h"

namespace {

using vorn::AsyncWrap;
using vorn::Environment;
using vorn::ShutdownWrap;
using vorn::StreamBase;
using vorn::StreamListener;
using vorn::StreamWriteResult;
using vorn::WriteWrap;
using vorn::crypto::SecureContext;
using vorn::crypto::TLSWrap;

// A self-signed P-256 certificate for the server, made once by openssl.
struct ServerCert {
  std::string cert, key;
  ServerCert() {
    char tmpl[] = "/tmp/vorn-tlswrap-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    EXPECT_EQ(vorn_test::Shell(
                  "cd " + vorn_test::Quote(dir) +
                  " && openssl req -x509 -newkey ec -pkeyopt "
                  "ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=wire.test "
                  "-keyout key.pem -out cert.pem >/dev/null 2>&1"),
              0);
    cert = vorn_test::ReadFile(dir + "/cert.pem");
    key = vorn_test::ReadFile(dir + "/key.pem");
    vorn_test::Shell("rm -rf " + vorn_test::Quote(dir));
  }
};

const ServerCert& GetCert() {
  static const ServerCert* cert = new ServerCert();
  return *cert;
}

std::string JsString(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "'";
}

// One end of an in-memory wire. What the wrapper above writes lands in
// `sent`; writes either complete at once (taken by DoTryWrite) or stay
// pending until the test completes them.
class WireEnd : public AsyncWrap, public StreamBase {
 public:
  WireEnd(Environment* env, v8::Local<v8::Object> object)
      : AsyncWrap(env, object, AsyncWrap::PROVIDER_JSSTREAM), StreamBase(env) {
    StreamBase::AttachToObject(object);
  }

  bool IsAlive() override { return true; }
  bool IsClosing() override { return false; }
  int ReadStart() override { return 0; }
  int ReadStop() override { return 0; }
  AsyncWrap* GetAsyncWrap() override { return this; }

  int DoTryWrite(uv_buf_t** bufs, size_t* count) override {
    writes.push_back(*count);
    if (!synchronous) return 0;
    for (size_t i = 0; i < *count; i++) sent.append((*bufs)[i].base, (*bufs)[i].len);
    *count = 0;
    return 0;
  }

  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override {
    for (size_t i = 0; i < count; i++) sent.append(bufs[i].base, bufs[i].len);
    pending.push_back(w);
    return 0;
  }

  int DoShutdown(ShutdownWrap* w) override {
    shutdowns++;
    return 1;
  }

  // Hands `bytes` to the listeners as reads of at most `piece` bytes.
  void Deliver(const std::string& bytes, size_t piece = 65536) {
    for (size_t at = 0; at < bytes.size();) {
      uv_buf_t buf = NotifyAlloc(std::min(piece, bytes.size() - at));
      size_t n = std::min<size_t>(buf.len, bytes.size() - at);
      memcpy(buf.base, bytes.data() + at, n);
      NotifyRead(static_cast<ssize_t>(n), buf);
      at += n;
    }
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(WireEnd)
  SET_SELF_SIZE(WireEnd)

  bool synchronous = true;
  std::string sent;
  std::vector<size_t> writes;  // buffer count of each write offered
  std::deque<WriteWrap*> pending;
  int shutdowns = 0;
};

// Stands on top of a wrapper and keeps what it reads and the completions
// of the writes made through it.
class Reader : public StreamListener {
 public:
  uv_buf_t OnStreamAlloc(size_t size) override {
    allocs++;
    buffer_.resize(size);
    return uv_buf_init(buffer_.data(), size);
  }
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override {
    if (nread == UV_EOF)
      eofs++;
    else if (nread < 0)
      errors.push_back(static_cast<int>(nread));
    else
      text.append(buf.base, nread);
  }
  void OnStreamAfterWrite(WriteWrap* w, int status) override {
    completions.push_back(status);
  }

  std::string text;
  int allocs = 0;
  int eofs = 0;
  std::vector<int> errors;
  std::vector<int> completions;

 private:
  std::vector<char> buffer_;
};

class TLSWrapTest : public vorn_test::StreamTestEnv {
 protected:
  void SetUp() override {
    StreamTestEnv::SetUp();
    ASSERT_TRUE(vorn::crypto::InitCryptoOnce(isolate()));
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    TLSWrap::Initialize(binding, v8::Undefined(isolate()), context(), nullptr);
    SetGlobal("tw", binding);
    SetGlobal("SecureContext",
              SecureContext::GetConstructorTemplate(env())
                  ->GetFunction(context())
                  .ToLocalChecked());
    v8::Local<v8::FunctionTemplate> base = v8::FunctionTemplate::New(isolate());
    base->Inherit(AsyncWrap::GetConstructorTemplate(env()));
    StreamBase::AddMethods(env(), base);
    v8::Local<v8::Object> client_end = NewStreamObject(base);
    v8::Local<v8::Object> server_end = NewStreamObject(base);
    SetGlobal("clientEnd", client_end);
    SetGlobal("serverEnd", server_end);
    client_wire_ = new WireEnd(env(), client_end);
    server_wire_ = new WireEnd(env(), server_end);

    const ServerCert& cert = GetCert();
    Run("var events = [];"
        "globalThis.cctx = new SecureContext(); cctx.init('TLS_method', 0, 0);"
        "globalThis.sctx = new SecureContext(); sctx.init('TLS_method', 0, 0);"
        "sctx.setCert(" + JsString(cert.cert) + ");"
        "sctx.setKey(" + JsString(cert.key) + ");");
    external_before_ = ExternalMemory();
    Run("globalThis.client = tw.wrap(clientEnd, cctx, false);"
        "globalThis.server = tw.wrap(serverEnd, sctx, true);"
        "for (const [name, w] of [['client', client], ['server', server]]) {"
        "  w.onhandshakedone = () => events.push(name + ' done');"
        "  w.onerror = (e) => events.push(name + ' error ' + (e.code || e));"
        "}");
    client_ = TLSWrapOf("client");
    server_ = TLSWrapOf("server");
    client_->PushStreamListener(&client_reader_);
    server_->PushStreamListener(&server_reader_);
  }

  void TearDown() override {
    Run("client.destroySSL(); server.destroySSL();");
    delete client_wire_;
    delete server_wire_;
    StreamTestEnv::TearDown();
  }

  int64_t ExternalMemory() {
    return isolate()->AdjustAmountOfExternalAllocatedMemory(0);
  }

  StreamBase* TLSWrapOf(const char* name) {
    v8::Local<v8::Object> obj = Run(name).As<v8::Object>();
    return static_cast<StreamBase*>(vorn::Unwrap<TLSWrap>(obj));
  }

  // Runs the loop's pending immediates without blocking.
  void Turn() { uv_run(env()->event_loop(), UV_RUN_NOWAIT); }

  // Carries the bytes each side wrote to the other and runs immediates,
  // until nothing moves any more.
  void Pump() {
    for (int quiet = 0, round = 0; quiet < 3 && round < 1000; round++) {
      std::string to_server = std::move(client_wire_->sent);
      std::string to_client = std::move(server_wire_->sent);
      client_wire_->sent.clear();
      server_wire_->sent.clear();
      if (!to_server.empty()) server_wire_->Deliver(to_server);
      if (!to_client.empty()) client_wire_->Deliver(to_client);
      Turn();
      quiet = to_server.empty() && to_client.empty() ? quiet + 1 : 0;
    }
  }

  void Handshake() {
    Run("client.start()");
    Pump();
    ASSERT_EQ(RunString("events.join()"), "client done,server done");
  }

  // A write of `text` through a wrapper, as a script write makes it; its
  // request object becomes the global `req`.
  StreamWriteResult Write(StreamBase* wrap, std::string* text) {
    uv_buf_t buf = uv_buf_init(text->empty() ? nullptr : &(*text)[0],
                               text->size());
    v8::Local<v8::Object> req = env()->write_wrap_template()
                                    ->NewInstance(context())
                                    .ToLocalChecked();
    SetGlobal("req", req);
    return wrap->Write(&buf, 1, nullptr, req);
  }

  WireEnd* client_wire_ = nullptr;
  WireEnd* server_wire_ = nullptr;
  StreamBase* client_ = nullptr;
  StreamBase* server_ = nullptr;
  Reader client_reader_;
  Reader server_reader_;
  int64_t external_before_ = 0;
};

TEST_F(TLSWrapTest, WritesCompleteOnALaterTurnAfterTheHandshake) {
  // Written before the server has answered: accepted, not yet complete.
  std::string early = "early data";
  StreamWriteResult res = Write(client_, &early);
  EXPECT_TRUE(res.async);
  EXPECT_EQ(res.err, 0);
  Run("client.start()");
  Turn();
  EXPECT_TRUE(client_reader_.completions.empty());
  Pump();
  EXPECT_EQ(RunString("events.join()"), "client done,server done");
  EXPECT_EQ(client_reader_.completions, std::vector<int>{0});
  EXPECT_EQ(server_reader_.text, "early data");

  // The stream below takes every write at once, yet the completion waits
  // for the loop.
  std::string later = "later";
  ASSERT_TRUE(Write(server_, &later).async);
  EXPECT_TRUE(server_reader_.completions.empty());
  Turn();
  EXPECT_EQ(server_reader_.completions, std::vector<int>{0});
  Pump();
  EXPECT_EQ(client_reader_.text, "later");
}

TEST_F(TLSWrapTest, LargeWritesReachTheStreamInFewBuffers) {
  Handshake();
  for (size_t size : {20000, 40000, 100000}) {
    SCOPED_TRACE(size);
    std::string text(size, 'a' + size % 26);
    server_reader_.text.clear();
    client_wire_->writes.clear();
    ASSERT_TRUE(Write(client_, &text).async);
    // Encrypted into the room left, a spare buffer and one buffer sized
    // for all the records, not into one buffer per record.
    ASSERT_EQ(client_wire_->writes.size(), 1u);
    EXPECT_LE(client_wire_->writes[0], 3u);
    Pump();
    EXPECT_EQ(server_reader_.text, text);
  }
}

TEST_F(TLSWrapTest, EmptyWriteGoesStraightToTheStream) {
  Handshake();
  client_wire_->synchronous = false;
  std::string nothing;
  client_wire_->writes.clear();
  ASSERT_TRUE(Write(client_, &nothing).async);
  ASSERT_EQ(client_wire_->pending.size(), 1u);
  EXPECT_TRUE(client_wire_->sent.empty());
  // It completes with what the stream below answered.
  client_wire_->pending.front()->Complete(UV_ECONNRESET);
  client_wire_->pending.pop_front();
  EXPECT_EQ(client_reader_.completions, std::vector<int>{UV_ECONNRESET});
}

TEST_F(TLSWrapTest, StreamErrorsFailTheWrite) {
  Handshake();
  client_wire_->synchronous = false;
  std::string text = "lost";
  ASSERT_TRUE(Write(client_, &text).async);
  ASSERT_EQ(client_wire_->pending.size(), 1u);
  client_wire_->pending.front()->Complete(UV_EPIPE);
  client_wire_->pending.pop_front();
  EXPECT_EQ(client_reader_.completions, std::vector<int>{UV_EPIPE});
}

TEST_F(TLSWrapTest, StreamErrorsAfterShutdownAreNotTheScripts) {
  Handshake();
  client_wire_->synchronous = false;
  EXPECT_EQ(client_->Shutdown(), 1);
  EXPECT_EQ(client_wire_->shutdowns, 1);
  ASSERT_EQ(client_wire_->pending.size(), 1u);  // the close_notify
  client_wire_->pending.front()->Complete(UV_EPIPE);
  client_wire_->pending.pop_front();
  EXPECT_TRUE(client_reader_.completions.empty());
  EXPECT_EQ(RunString("events.join()"), "client done,server done");
}

TEST_F(TLSWrapTest, CloseNotifyThenStreamEndIsOneEndOfInput) {
  Handshake();
  std::string last = "last words";
  ASSERT_TRUE(Write(server_, &last).async);
  EXPECT_EQ(server_->Shutdown(), 1);
  Pump();
  EXPECT_EQ(client_reader_.text, "last words");
  EXPECT_EQ(client_reader_.eofs, 1);
  client_wire_->NotifyRead(UV_EOF);
  Turn();
  EXPECT_EQ(client_reader_.eofs, 1);
  EXPECT_TRUE(client_reader_.errors.empty());
  EXPECT_EQ(RunString("events.join()"), "client done,server done");
}

TEST_F(TLSWrapTest, ReceivedBytesTakeTheReadPath) {
  Handshake();
  // 50000 bytes of records, injected as one buffer: the server's input BIO
  // takes them in as many allocations as it needs.
  std::string text(50000, 'r');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = 'a' + i % 26;
  ASSERT_TRUE(Write(client_, &text).async);
  std::string records = std::move(client_wire_->sent);
  client_wire_->sent.clear();
  ASSERT_GT(records.size(), text.size());
  v8::Local<v8::ArrayBuffer> ab =
      v8::ArrayBuffer::New(isolate(), records.size());
  memcpy(ab->GetBackingStore()->Data(), records.data(), records.size());
  SetGlobal("records", v8::Uint8Array::New(ab, 0, records.size()));
  Run("server.receive(records)");
  EXPECT_EQ(server_reader_.text, text);
  EXPECT_EQ(RunString("events.join()"), "client done,server done");
}

TEST_F(TLSWrapTest, NothingOfTheConnectionOutlivesDestroySSL) {
  // Each wrapper costs a fixed amount besides its buffers.
  EXPECT_GE(ExternalMemory() - external_before_, 2 * TLSWrap::kExternalSize);
  Handshake();
  client_wire_->synchronous = false;
  std::string text = "in flight";
  ASSERT_TRUE(Write(client_, &text).async);
  ASSERT_EQ(client_wire_->pending.size(), 1u);

  // The script write in flight is cancelled with the reason, ...
  Run("client.destroySSL(); server.destroySSL();");
  EXPECT_EQ(client_reader_.completions, std::vector<int>{UV_ECANCELED});
  EXPECT_EQ(RunString("req.error"), "Canceled because of SSL destruction");
  // ... and the stream's late answer changes nothing.
  client_wire_->pending.front()->Complete(0);
  client_wire_->pending.pop_front();
  EXPECT_EQ(client_reader_.completions, std::vector<int>{UV_ECANCELED});
  EXPECT_EQ(ExternalMemory(), external_before_);

  // Writes after it fail at once with the reason.
  std::string more = "more";
  StreamWriteResult res = Write(client_, &more);
  EXPECT_FALSE(res.async);
  EXPECT_EQ(res.err, UV_EPROTO);
  EXPECT_EQ(RunString("req.error"), "Write after DestroySSL");
  EXPECT_FALSE(client_->IsAlive());
  EXPECT_EQ(RunString("[client.writeQueueSize, client.getProtocol(),"
                      " client.getSession()].join()"),
            "0,,");
}

}  // namespace
