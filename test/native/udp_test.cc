// The datagram endpoint a script drives (JSUDPWrap), seen from a native
// consumer attached as its listener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "core_test_fixture.h"
#include "env-inl.h"
#include "req_wrap-inl.h"
#include "udp_wrap.h"
#include "vorn_internals.h"
#include "vorn_sockaddr-inl.h"

namespace {

using vorn::CommonEnvironmentSetup;
using vorn::Environment;
using vorn::ReqWrap;
using vorn::SocketAddress;
using vorn::UDPListener;
using vorn::UDPWrapBase;

class TestSendWrap : public ReqWrap<uv_udp_send_t> {
 public:
  TestSendWrap(Environment* env, v8::Local<v8::Object> obj)
      : ReqWrap(env, obj, vorn::AsyncWrap::PROVIDER_UDPSENDWRAP) {}
  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(TestSendWrap)
  SET_SELF_SIZE(TestSendWrap)
};

// Hands out small buffers and records what it is given.
class RecordingListener : public UDPListener {
 public:
  explicit RecordingListener(Environment* env) : env_(env) {}

  uv_buf_t OnAlloc(size_t suggested_size) override {
    storage_.emplace_back(64);
    return uv_buf_init(storage_.back().data(), 64);
  }
  void OnRecv(ssize_t nread, const uv_buf_t& buf, const sockaddr* addr,
              unsigned int flags) override {
    received.push_back({std::string(buf.base, nread),
                        SocketAddress::GetAddress(addr),
                        SocketAddress::GetPort(addr), flags,
                        addr->sa_family});
  }
  ReqWrap<uv_udp_send_t>* CreateSendWrap(size_t msg_size) override {
    send_sizes.push_back(msg_size);
    last_send = new TestSendWrap(env_, MakeRequestObject());
    return last_send;
  }
  void OnSendDone(ReqWrap<uv_udp_send_t>* wrap, int status) override {
    done.push_back({wrap, status});
  }
  void OnAfterBind() override { after_bind++; }

  struct Received {
    std::string data;
    std::string address;
    int port;
    unsigned int flags;
    int family;
  };
  std::vector<Received> received;
  std::vector<size_t> send_sizes;
  std::vector<std::pair<ReqWrap<uv_udp_send_t>*, int>> done;
  TestSendWrap* last_send = nullptr;
  int after_bind = 0;

 private:
  v8::Local<v8::Object> MakeRequestObject() {
    v8::Local<v8::FunctionTemplate> t =
        vorn::BaseObject::MakeLazilyInitializedJSTemplate(env_);
    return t->GetFunction(env_->context())
        .ToLocalChecked()
        ->NewInstance(env_->context())
        .ToLocalChecked();
  }

  Environment* env_;
  std::vector<std::vector<char>> storage_;
};

class JSUDPWrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> errors;
    setup_ = CommonEnvironmentSetup::Create(
        vorn_test::CorePlatform(), &errors, std::vector<std::string>{"vorn"},
        std::vector<std::string>{"--expose-internals"});
    ASSERT_NE(setup_, nullptr) << (errors.empty() ? "" : errors[0]);
  }
  void TearDown() override { setup_.reset(); }

  std::unique_ptr<CommonEnvironmentSetup> setup_;
};

TEST_F(JSUDPWrapTest, ScriptDrivesAnEndpointForANativeListener) {
  v8::Isolate* isolate = setup_->isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  v8::Context::Scope context_scope(setup_->context());
  Environment* env = setup_->env();
  v8::Local<v8::Context> context = env->context();

  v8::Local<v8::Value> result;
  ASSERT_TRUE(vorn::LoadEnvironment(env, R"js(
    const { internalBinding } = require('internal/test/binding');
    const { JSUDPWrap } = internalBinding('js_udp_wrap');
    const wrap = new JSUDPWrap();
    globalThis.uncaught = [];
    process.on('uncaughtException', (err) => globalThis.uncaught.push(err.message));
    globalThis.wrap = wrap;
    return wrap;
  )js").ToLocal(&result));
  ASSERT_TRUE(result->IsObject());
  v8::Local<v8::Object> obj = result.As<v8::Object>();
  UDPWrapBase* endpoint = UDPWrapBase::FromObject(obj);
  ASSERT_NE(endpoint, nullptr);
  RecordingListener listener(env);
  endpoint->set_listener(&listener);

  auto run = [&](const char* source) {
    v8::Local<v8::String> code =
        v8::String::NewFromUtf8(isolate, source).ToLocalChecked();
    v8::Local<v8::Value> value;
    v8::TryCatch try_catch(isolate);
    EXPECT_TRUE(v8::Script::Compile(context, code)
                    .ToLocalChecked()
                    ->Run(context)
                    .ToLocal(&value))
        << source;
    return value;
  };

  // A datagram larger than the listener's buffers arrives in pieces, with
  // the same sender and flags each time.
  run("wrap.emitReceived(Buffer.alloc(100, 'a'), 4, '10.0.0.1', 4242, 7)");
  ASSERT_EQ(listener.received.size(), 2u);
  EXPECT_EQ(listener.received[0].data, std::string(64, 'a'));
  EXPECT_EQ(listener.received[1].data, std::string(36, 'a'));
  for (const auto& r : listener.received) {
    EXPECT_EQ(r.address, "10.0.0.1");
    EXPECT_EQ(r.port, 4242);
    EXPECT_EQ(r.flags, 7u);
    EXPECT_EQ(r.family, AF_INET);
  }
  // Any family but 4 is IPv6; an empty buffer delivers nothing.
  run("wrap.emitReceived(new Uint8Array([1, 2]).buffer, 6, '::1', 9, 0)");
  run("wrap.emitReceived(Buffer.alloc(0), 4, '10.0.0.1', 1, 0)");
  ASSERT_EQ(listener.received.size(), 3u);
  EXPECT_EQ(listener.received[2].family, AF_INET6);
  EXPECT_EQ(listener.received[2].address, "::1");

  // Reading starts and stops through the script's hooks.
  EXPECT_EQ(endpoint->RecvStart(), 0);  // no hook: undefined is 0
  run("wrap.onreadstart = () => 5; wrap.onreadstop = () => { throw new Error('stop failed'); }");
  EXPECT_EQ(endpoint->RecvStart(), 5);
  EXPECT_EQ(endpoint->RecvStop(), UV_EPROTO);

  // A send reaches onwrite with copies of the pieces and the destination;
  // the script's answer is the send's result.
  run(R"js(
    globalThis.writes = [];
    wrap.onwrite = (req, buffers, address) => {
      writes.push([Buffer.concat(buffers).toString(), address.address, address.port]);
      globalThis.req = req;
      return '7';
    };
  )js");
  char a[] = "ab", b[] = "cde";
  uv_buf_t bufs[] = {uv_buf_init(a, 2), uv_buf_init(b, 3)};
  sockaddr_in dest;
  ASSERT_EQ(uv_ip4_addr("192.0.2.5", 53, &dest), 0);
  EXPECT_EQ(endpoint->Send(bufs, 2, reinterpret_cast<sockaddr*>(&dest)), 7);
  ASSERT_EQ(listener.send_sizes.size(), 1u);
  EXPECT_EQ(listener.send_sizes[0], 5u);
  v8::Local<v8::Value> writes = run("JSON.stringify(writes)");
  EXPECT_EQ(*v8::String::Utf8Value(isolate, writes),
            std::string("[[\"abcde\",\"192.0.2.5\",53]]"));

  // The script reports the queued send's end with the same request.
  run("wrap.onSendDone(req, -32)");
  ASSERT_EQ(listener.done.size(), 1u);
  EXPECT_EQ(listener.done[0].first, listener.last_send);
  EXPECT_EQ(listener.done[0].second, -32);
  run("wrap.onAfterBind()");
  EXPECT_EQ(listener.after_bind, 1);

  // A throwing onwrite is a protocol error and an uncaught exception.
  run("wrap.onwrite = () => { throw new Error('write failed'); }");
  EXPECT_EQ(endpoint->Send(bufs, 1, reinterpret_cast<sockaddr*>(&dest)),
            UV_EPROTO);
  v8::Local<v8::Value> uncaught = run("uncaught.join()");
  EXPECT_EQ(*v8::String::Utf8Value(isolate, uncaught),
            std::string("stop failed,write failed"));

  // Both ends are the fixed address.
  for (const SocketAddress& addr :
       {endpoint->GetSockName(), endpoint->GetPeerName()}) {
    EXPECT_EQ(SocketAddress::GetAddress(addr.data()), "127.0.0.1");
    EXPECT_EQ(SocketAddress::GetPort(addr.data()), 1337);
  }

  endpoint->set_listener(nullptr);
}

}  // namespace

namespace {

// A UDP object for a handle that arrives over an IPC pipe: made without
// arguments, with the pipe as its trigger.
TEST_F(JSUDPWrapTest, UDPHandlesAreInstantiatedForReceivedHandles) {
  v8::Isolate* isolate = setup_->isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  v8::Context::Scope context_scope(setup_->context());
  Environment* env = setup_->env();
  v8::Local<v8::Value> parent_value;
  ASSERT_TRUE(vorn::LoadEnvironment(env, R"js(
    const { internalBinding } = require('internal/test/binding');
    const { UDP } = internalBinding('udp_wrap');
    return new UDP();
  )js").ToLocal(&parent_value));
  vorn::UDPWrap* parent =
      vorn::BaseObject::FromJSObject<vorn::UDPWrap>(parent_value);
  ASSERT_NE(parent, nullptr);

  v8::Local<v8::Object> received;
  ASSERT_TRUE(vorn::UDPWrap::Instantiate(env, parent, vorn::UDPWrap::SOCKET)
                  .ToLocal(&received));
  vorn::UDPWrap* wrap = vorn::BaseObject::FromJSObject<vorn::UDPWrap>(received);
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->get_trigger_async_id(), parent->get_async_id());
  v8::Local<v8::Value> fd =
      received->Get(env->context(), vorn::OneByteString(isolate, "fd"))
          .ToLocalChecked();
  EXPECT_EQ(fd.As<v8::Int32>()->Value(), UV_EBADF);
  wrap->Close();
  parent->Close();
  ASSERT_TRUE(vorn::SpinEventLoop(env).IsJust());
}

}  // namespace
