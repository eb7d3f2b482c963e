// TCP and pipe handles: an accept that fails closes its client handle, and
// a real peer (socat, in another process) talks to the handles of a vorn
// child over TCP and over a local socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <uv.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "core_test_fixture.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "run_vorn.h"
#include "stream_base-inl.h"
#include "tcp_wrap.h"
#include "vorn_internals.h"

namespace {

using vorn::CommonEnvironmentSetup;
using vorn::Environment;
using vorn::HandleWrap;
using vorn::TCPWrap;

size_t ListedHandles(Environment* env) {
  size_t n = 0;
  for (HandleWrap* w : *env->handle_wrap_queue()) {
    (void)w;
    n++;
  }
  return n;
}

int onconnection_calls = 0;

TEST(NetHandlesTest, FailedAcceptClosesTheClientHandle) {
  std::vector<std::string> errors;
  std::unique_ptr<CommonEnvironmentSetup> setup = CommonEnvironmentSetup::Create(
      vorn_test::CorePlatform(), &errors, std::vector<std::string>{"vorn"},
      std::vector<std::string>{});
  ASSERT_NE(setup, nullptr) << (errors.empty() ? "" : errors[0]);
  {
    v8::Isolate* isolate = setup->isolate();
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Context::Scope context_scope(setup->context());
    Environment* env = setup->env();
    v8::Local<v8::Context> context = env->context();
    ASSERT_FALSE(vorn::LoadEnvironment(env, "").IsEmpty());

    v8::Local<v8::Object> binding = v8::Object::New(isolate);
    TCPWrap::Initialize(binding, {}, context, nullptr);
    v8::Local<v8::Function> tcp =
        binding->Get(context, vorn::OneByteString(isolate, "TCP"))
            .ToLocalChecked()
            .As<v8::Function>();
    v8::Local<v8::Value> server_type = v8::Integer::New(isolate, 1);
    v8::Local<v8::Object> server_obj =
        tcp->NewInstance(context, 1, &server_type).ToLocalChecked();
    v8::Local<v8::Function> onconnection =
        v8::Function::New(context, [](const v8::FunctionCallbackInfo<v8::Value>&) {
          onconnection_calls++;
        }).ToLocalChecked();
    server_obj
        ->Set(context, vorn::OneByteString(isolate, "onconnection"),
              onconnection)
        .Check();
    TCPWrap* server = vorn::BaseObject::FromJSObject<TCPWrap>(server_obj);
    ASSERT_NE(server, nullptr);
    uv_tcp_t* server_handle = reinterpret_cast<uv_tcp_t*>(server->GetHandle());
    sockaddr_in addr;
    ASSERT_EQ(uv_ip4_addr("127.0.0.1", 0, &addr), 0);
    ASSERT_EQ(uv_tcp_bind(server_handle, reinterpret_cast<sockaddr*>(&addr), 0),
              0);
    ASSERT_EQ(uv_listen(reinterpret_cast<uv_stream_t*>(server_handle), 1,
                        TCPWrap::OnConnection),
              0);
    uv_unref(server->GetHandle());
    const size_t before = ListedHandles(env);

    // No connection is pending, so uv_accept fails after the client handle
    // was made.
    onconnection_calls = 0;
    TCPWrap::OnConnection(reinterpret_cast<uv_stream_t*>(server_handle), 0);
    EXPECT_EQ(onconnection_calls, 0);
    ASSERT_TRUE(vorn::SpinEventLoop(env).IsJust());
    EXPECT_EQ(ListedHandles(env), before);

    // An error of the listening socket reaches the script with no client.
    TCPWrap::OnConnection(reinterpret_cast<uv_stream_t*>(server_handle),
                          UV_EMFILE);
    EXPECT_EQ(onconnection_calls, 1);
    EXPECT_EQ(ListedHandles(env), before);
  }
  setup.reset();
}

// The script a vorn child runs: connect, send PEER_TEXT, end, and print what
// comes back.
constexpr char kPeerClient[] = R"js(
const { internalBinding } = require('internal/test/binding');
const { WriteWrap, ShutdownWrap, streamBaseState, kReadBytesOrError,
        kArrayBufferOffset } = internalBinding('stream_wrap');
let handle, req, result;
if (process.env.PEER_PORT) {
  const { TCP, TCPConnectWrap, constants } = internalBinding('tcp_wrap');
  handle = new TCP(constants.SOCKET);
  req = new TCPConnectWrap();
  result = () => handle.connect(req, '127.0.0.1', +process.env.PEER_PORT);
} else {
  const { Pipe, PipeConnectWrap, constants } = internalBinding('pipe_wrap');
  handle = new Pipe(constants.SOCKET);
  req = new PipeConnectWrap();
  result = () => handle.connect(req, process.env.PEER_PATH);
}
const chunks = [];
req.oncomplete = (status) => {
  if (status !== 0) {
    process.stdout.write('connect failed ' + status);
    return handle.close();
  }
  handle.onread = (ab) => {
    const n = streamBaseState[kReadBytesOrError];
    if (n > 0) {
      chunks.push(Buffer.from(ab, streamBaseState[kArrayBufferOffset], n));
      return;
    }
    process.stdout.write(Buffer.concat(chunks).toString());
    handle.close();
  };
  handle.readStart();
  const w = new WriteWrap();
  w.handle = handle;
  w.oncomplete = () => {};
  handle.writeUtf8String(w, process.env.PEER_TEXT);
  const s = new ShutdownWrap();
  s.handle = handle;
  s.oncomplete = () => {};
  handle.shutdown(s);
};
const r = result();
if (r !== 0) process.stdout.write('connect returned ' + r);
)js";

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// Whether something listens on the loopback port, from /proc/net/tcp
// (probing with connect would use up socat's one connection).
bool TcpPortListening(int port) {
  std::ifstream table("/proc/net/tcp");
  char wanted[16];
  snprintf(wanted, sizeof(wanted), ":%04X", port);
  std::string line;
  while (std::getline(table, line)) {
    // "sl local_address rem_address st": LISTEN is state 0A.
    if (line.find(std::string(wanted) + " 00000000:0000 0A") !=
        std::string::npos) {
      return true;
    }
  }
  return false;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct PeerCase {
  const char* name;
  bool tcp;
  const char* text;
  const char* expected;
};

TEST(NetHandlesTest, SocatPeerAnswersOverTcpAndLocalSockets) {
  const PeerCase cases[] = {
      {"tcp", true, "ping over tcp", "PING OVER TCP"},
      {"local socket", false, "ping over a pipe", "PING OVER A PIPE"},
  };
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int port = c.tcp ? FreeLoopbackPort() : 0;
    const std::string path = "/tmp/vorn-socat-" + std::to_string(getpid()) +
                             ".sock";
    unlink(path.c_str());
    const std::string listen =
        c.tcp ? "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr"
              : "UNIX-LISTEN:" + path;

    pid_t peer = fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
      execlp("socat", "socat", listen.c_str(), "EXEC:tr a-z A-Z",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    bool ready = false;
    for (int i = 0; i < 200 && !ready; i++) {
      ready = c.tcp ? TcpPortListening(port) : PathExists(path);
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ready) << "socat did not start listening";

    std::vector<std::string> env = {std::string("PEER_TEXT=") + c.text};
    env.push_back(c.tcp ? "PEER_PORT=" + std::to_string(port)
                        : "PEER_PATH=" + path);
    vorn_test::RunResult result = vorn_test::RunVorn(
        {"--expose-internals", "--no-warnings", "-e", kPeerClient}, env);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, c.expected);

    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    unlink(path.c_str());
  }
}

}  // namespace
