// Libuv streams over real socket pairs and pseudo-terminals: what a peer
// receives from the write paths, reads up to EOF, shutdown, failures that
// must be errors rather than crashes, and the terminal binding.

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <uv.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "run_vorn.h"
#include "stream_base-inl.h"
#include "stream_test_env.h"
#include "stream_wrap.h"
#include "tcp_wrap.h"
#include "udp_wrap.h"
#include "tty_wrap.h"

namespace {

using vorn::Environment;
using vorn::LibuvStreamWrap;
using vorn::ShutdownWrap;
using vorn::StreamBase;
using vorn::StreamListener;
using vorn::StreamWriteResult;
using vorn::WriteWrap;

// A LibuvStreamWrap over one end of a socket pair.
class PipeTestWrap : public LibuvStreamWrap {
 public:
  PipeTestWrap(Environment* env, v8::Local<v8::Object> object, int fd,
               bool ipc)
      : LibuvStreamWrap(env, object, reinterpret_cast<uv_stream_t*>(&pipe_),
                        AsyncWrap::PROVIDER_PIPEWRAP) {
    EXPECT_EQ(uv_pipe_init(env->event_loop(), &pipe_, ipc ? 1 : 0), 0);
    EXPECT_EQ(uv_pipe_open(&pipe_, fd), 0);
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(PipeTestWrap)
  SET_SELF_SIZE(PipeTestWrap)

 private:
  uv_pipe_t pipe_;
};

// Records every event and passes completions down to the default listener.
class RecordingListener : public StreamListener {
 public:
  uv_buf_t OnStreamAlloc(size_t suggested_size) override {
    memory_.resize(suggested_size);
    return uv_buf_init(memory_.data(), memory_.size());
  }
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override {
    if (nread > 0)
      data.append(buf.base, nread);
    else if (nread < 0)
      read_errors.push_back(static_cast<int>(nread));
  }
  void OnStreamAfterWrite(WriteWrap* w, int status) override {
    write_statuses.push_back(status);
    StreamListener::OnStreamAfterWrite(w, status);
  }
  void OnStreamAfterShutdown(ShutdownWrap* w, int status) override {
    shutdown_statuses.push_back(status);
    StreamListener::OnStreamAfterShutdown(w, status);
  }

  std::string data;
  std::vector<int> read_errors;
  std::vector<int> write_statuses;
  std::vector<int> shutdown_statuses;

 private:
  std::vector<char> memory_;
};

// Reads the peer end of a socket pair until EOF on a thread of its own.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {
    thread_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        ssize_t n = read(fd_, buf, sizeof(buf));
        if (n <= 0) break;
        received_.append(buf, n);
      }
    });
  }
  ~Peer() {
    // A test that failed early never closed the other end: unblock the read.
    if (thread_.joinable()) {
      shutdown(fd_, SHUT_RDWR);
      thread_.join();
    }
    close(fd_);
  }
  // Everything the other end wrote before it was closed or shut down.
  const std::string& Finish() {
    thread_.join();
    return received_;
  }

 private:
  int fd_;
  std::thread thread_;
  std::string received_;
};

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

std::string Repeat(const std::string& unit, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; i++) s += unit;
  return s;
}

class StreamWrapTest : public vorn_test::StreamTestEnv {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    StreamTestEnv::SetUp();
    v8::Local<v8::Object> tty = v8::Object::New(isolate());
    vorn::TTYWrap::Initialize(tty, v8::Undefined(isolate()), context(),
                              nullptr);
    SetGlobal("tty", tty);
  }

  // A stream over one end of a new socket pair, also the global `stream`;
  // the other end is returned in *peer_fd.
  PipeTestWrap* NewStream(int* peer_fd, bool ipc = false) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    *peer_fd = fds[1];
    v8::Local<v8::Object> object =
        NewStreamObject(LibuvStreamWrap::GetConstructorTemplate(env()));
    SetGlobal("stream", object);
    return new PipeTestWrap(env(), object, fds[0], ipc);
  }
};

struct TrimCase {
  const char* name;
  std::vector<size_t> lengths;
  size_t written;
  size_t expect_first;      // index of the first buffer left
  size_t expect_count;      // buffers left
  size_t expect_first_len;  // length of the first buffer left
};

TEST(StreamWrapTrimTest, PartlyWrittenVectorsAreTrimmedFromTheFront) {
  const TrimCase kCases[] = {
      {"nothing written keeps everything", {4, 4}, 0, 0, 2, 4},
      {"part of the first buffer", {4, 4}, 3, 0, 2, 1},
      {"first buffer to its end is dropped", {4, 4}, 4, 1, 1, 4},
      {"into the second buffer", {4, 4}, 6, 1, 1, 2},
      {"everything", {4, 4}, 8, 2, 0, 0},
      {"empty buffers at the front are dropped", {0, 0, 5}, 0, 2, 1, 5},
      {"empty buffer after a written one is dropped", {3, 0, 5}, 3, 2, 1, 5},
      {"empty buffers only", {0, 0}, 0, 2, 0, 0},
  };
  for (const TrimCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string storage(64, 'x');
    std::vector<uv_buf_t> bufs;
    size_t offset = 0;
    for (size_t len : c.lengths) {
      bufs.push_back(uv_buf_init(&storage[offset], len));
      offset += len;
    }
    uv_buf_t* list = bufs.data();
    size_t count = bufs.size();
    LibuvStreamWrap::SkipWrittenBuffers(c.written, &list, &count);
    EXPECT_EQ(list - bufs.data(), static_cast<ptrdiff_t>(c.expect_first));
    EXPECT_EQ(count, c.expect_count);
    if (count > 0) {
      EXPECT_EQ(list[0].len, c.expect_first_len);
      // The trimmed buffer starts right after the written bytes.
      EXPECT_EQ(list[0].base + list[0].len,
                &storage[0] + [&] {
                  size_t end = 0;
                  for (size_t i = 0; i <= c.expect_first; i++)
                    end += c.lengths[i];
                  return end;
                }());
    }
  }
}

TEST_F(StreamWrapTest, WritesOfEverySizeArriveWholeAndInOrder) {
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd);
  RecordingListener listener;
  stream->PushStreamListener(&listener);
  Peer peer(peer_fd);

  // Small writes go out at once; the large one blocks and is queued, and
  // the small ones after it must queue behind it.
  const size_t kSizes[] = {10, 8 << 20, 1, 70000, 3};
  std::string expected;
  std::vector<std::string> chunks;
  for (size_t size : kSizes) chunks.push_back(Pattern(size) + "|");
  size_t queued = 0;
  for (std::string& chunk : chunks) {
    uv_buf_t buf = uv_buf_init(&chunk[0], chunk.size());
    StreamWriteResult res = stream->Write(&buf, 1);
    EXPECT_EQ(res.err, 0);
    EXPECT_EQ(res.bytes, chunk.size());
    if (res.async) queued++;
    expected += chunk;
  }
  EXPECT_GE(queued, 1u);
  EXPECT_GT(RunInt("stream.writeQueueSize"), 0);
  Spin();
  EXPECT_EQ(listener.write_statuses, std::vector<int>(queued, 0));
  EXPECT_EQ(RunInt("stream.writeQueueSize"), 0);
  EXPECT_EQ(stream->bytes_written(), expected.size());

  EXPECT_EQ(stream->Shutdown(), 0);
  Spin();
  EXPECT_EQ(listener.shutdown_statuses, std::vector<int>{0});
  const std::string& got = peer.Finish();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  stream->Close();
  Spin();
}

// Outlives its stream: records into statics and deletes itself with it.
class TeardownListener : public RecordingListener {
 public:
  static std::vector<int> statuses;
  void OnStreamAfterWrite(WriteWrap* w, int status) override {
    statuses.push_back(status);
    RecordingListener::OnStreamAfterWrite(w, status);
  }
  void OnStreamDestroy() override { delete this; }
};
std::vector<int> TeardownListener::statuses;

TEST_F(StreamWrapTest, TeardownCompletesQueuedWritesAsCancelled) {
  TeardownListener::statuses.clear();
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd);
  stream->PushStreamListener(new TeardownListener());
  // Nobody reads the peer, so the write stays queued until teardown.
  EXPECT_EQ(RunString("globalThis.called = false;"
                      "const req = new sw.WriteWrap();"
                      "req.oncomplete = () => { called = true; };"
                      "[stream.writeLatin1String(req, 'x'.repeat(8 << 20)),"
                      " sw.streamBaseState[sw.kLastWriteWasAsync]].join()"),
            "0,1");
  TearDown();
  EXPECT_EQ(TeardownListener::statuses, std::vector<int>{UV_ECANCELED});
  close(peer_fd);
}

struct EncodingCase {
  const char* encoding;
  const char* text;  // a script string literal
  std::string bytes;
};

const EncodingCase kEncodingCases[] = {
    {"utf8", "'h\\u00e9\\u20ac'", "h\xc3\xa9\xe2\x82\xac"},
    {"ucs2", "'A\\u00e9'", std::string("A\0\xe9\0", 4)},
    {"utf16le", "'z'", std::string("z\0", 2)},
    {"latin1", "'\\u00e9\\u00ff'", "\xe9\xff"},
    {"binary", "'\\u00e0'", "\xe0"},
    {"ascii", "'ok'", "ok"},
    {"hex", "'48690a'", "Hi\n"},
    {"hex", "'4869f'", "Hi"},  // the odd last digit is dropped
    {"base64", "'aGk='", "hi"},
    {"base64url", "'_-8'", "\xff\xef"},
};

TEST_F(StreamWrapTest, WritevMixesBuffersAndStringsInEveryEncoding) {
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd);
  Peer peer(peer_fd);

  std::string chunks = "[";
  std::string expected;
  for (size_t i = 0; i < std::size(kEncodingCases); i++) {
    const EncodingCase& c = kEncodingCases[i];
    // A buffer chunk between every two strings, pointing at script memory.
    chunks += "new Uint8Array([" + std::to_string(48 + i) + "]), 'buffer', ";
    expected += static_cast<char>(48 + i);
    chunks += std::string(c.text) + ", '" + c.encoding + "', ";
    expected += c.bytes;
  }
  chunks += "]";
  EXPECT_EQ(RunString("const req = new sw.WriteWrap();"
                      "const err = stream.writev(req, " + chunks + ", false);"
                      "[err, sw.streamBaseState[sw.kBytesWritten],"
                      " sw.streamBaseState[sw.kLastWriteWasAsync]].join()"),
            "0," + std::to_string(expected.size()) + ",0");

  // All-buffers form, with an empty array too.
  EXPECT_EQ(RunInt("stream.writev(new sw.WriteWrap(), [], true)"), 0);
  EXPECT_EQ(RunInt("stream.writev(new sw.WriteWrap(),"
                   " [new Uint8Array([65, 66]), new Uint8Array([67])], true)"),
            0);
  expected += "ABC";

  EXPECT_EQ(stream->bytes_written(), expected.size());
  stream->Close();
  Spin();
  EXPECT_TRUE(peer.Finish() == expected);
}

TEST_F(StreamWrapTest, StringWritersEncodeAndCountTheEncodedLength) {
  struct WriterCase {
    const char* method;
    const char* text;
    std::string bytes;
  };
  const WriterCase kCases[] = {
      {"writeUtf8String", "'h\\u00e9'", "h\xc3\xa9"},
      {"writeUcs2String", "'A'", std::string("A\0", 2)},
      {"writeLatin1String", "'\\u00ff'", "\xff"},
      {"writeAsciiString", "'plain'", "plain"},
      // Beyond the stack area: encoded into heap storage first.
      {"writeUtf8String", "'\\u00e9'.repeat(20000)", Repeat("\xc3\xa9", 20000)},
      // Long enough to be measured exactly, and more than a socket takes.
      {"writeUtf8String", "'\\u00e9'.repeat(300000)",
       Repeat("\xc3\xa9", 300000)},
  };
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd);
  Peer peer(peer_fd);
  std::string expected;
  for (const WriterCase& c : kCases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(RunString(std::string("const r = stream.") + c.method +
                        "(new sw.WriteWrap(), " + c.text + ");"
                        "[r, sw.streamBaseState[sw.kBytesWritten]].join()"),
              "0," + std::to_string(c.bytes.size()));
    expected += c.bytes;
  }
  EXPECT_EQ(stream->bytes_written(), expected.size());
  // Queued writes finish before the close, which would cancel them.
  Spin();
  stream->Close();
  Spin();
  EXPECT_TRUE(peer.Finish() == expected);
}

TEST_F(StreamWrapTest, ABlockedStringWriteKeepsItsRemainderUntilDone) {
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd);
  // Fill the socket first so the string write is only partly taken.
  std::string filler = Pattern(4 << 20);
  uv_buf_t buf = uv_buf_init(&filler[0], filler.size());
  StreamWriteResult res = stream->Write(&buf, 1);
  ASSERT_TRUE(res.async);
  res = StreamWriteResult{};
  Peer peer(peer_fd);
  EXPECT_EQ(RunString("var done = [];"
                      "const req = new sw.WriteWrap();"
                      "req.oncomplete = (status, handle, error) =>"
                      "  done.push(status, handle === stream, error);"
                      "const r = stream.writeLatin1String(req, 'tail');"
                      "[r, sw.streamBaseState[sw.kBytesWritten],"
                      " sw.streamBaseState[sw.kLastWriteWasAsync]].join()"),
            "0,4,1");
  Spin();
  EXPECT_EQ(RunString("done.join()"), "0,true,");
  stream->Close();
  Spin();
  EXPECT_TRUE(peer.Finish() == filler + "tail");
}

TEST_F(StreamWrapTest, ReadsArriveThenEOF) {
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd);
  RecordingListener listener;
  stream->PushStreamListener(&listener);
  ASSERT_EQ(write(peer_fd, "hello", 5), 5);
  close(peer_fd);
  EXPECT_EQ(stream->ReadStart(), 0);
  Spin();
  EXPECT_EQ(listener.data, "hello");
  EXPECT_EQ(listener.read_errors, std::vector<int>{UV_EOF});
  EXPECT_EQ(stream->bytes_read(), 5u);
  stream->Close();
  Spin();
}

TEST_F(StreamWrapTest, ScriptReadsThroughOnreadAndUserBuffers) {
  int peer_fd;
  NewStream(&peer_fd);
  EXPECT_EQ(RunInt("var seen = [];"
                   "stream.onread = function(ab) {"
                   "  const n = sw.streamBaseState[sw.kReadBytesOrError];"
                   "  seen.push(n > 0 ? String.fromCharCode(...new Uint8Array("
                   "      ab, sw.streamBaseState[sw.kArrayBufferOffset], n))"
                   "                  : n);"
                   "  if (n < 0) { seen.push(stream.bytesRead); stream.close(); }"
                   "};"
                   "stream.readStart()"),
            0);
  ASSERT_EQ(write(peer_fd, "abc", 3), 3);
  close(peer_fd);
  Spin();
  EXPECT_EQ(RunString("seen.join()"), "abc," + std::to_string(UV_EOF) + ",3");

  // With a user buffer the bytes land in script memory.
  NewStream(&peer_fd);
  EXPECT_EQ(RunInt("var ub = new Uint8Array(8); seen = [];"
                   "stream.useUserBuffer(ub);"
                   "stream.onread = function(ab) {"
                   "  const n = sw.streamBaseState[sw.kReadBytesOrError];"
                   "  seen.push(ab === undefined,"
                   "            n > 0 ? String.fromCharCode(...ub.subarray(0, n))"
                   "                  : n);"
                   "  if (n < 0) stream.close();"
                   "};"
                   "stream.readStart()"),
            0);
  ASSERT_EQ(write(peer_fd, "xyz", 3), 3);
  close(peer_fd);
  Spin();
  EXPECT_EQ(RunString("seen.join()"),
            "true,xyz,true," + std::to_string(UV_EOF));
}

TEST_F(StreamWrapTest, WritingToAClosedPeerIsAnError) {
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd);
  close(peer_fd);
  std::string data = "lost";
  uv_buf_t buf = uv_buf_init(&data[0], data.size());
  StreamWriteResult res = stream->Write(&buf, 1);
  EXPECT_EQ(res.err, UV_EPIPE);
  EXPECT_FALSE(res.async);
  EXPECT_EQ(res.wrap, nullptr);
  // Counted even though it failed.
  EXPECT_EQ(stream->bytes_written(), 4u);
  EXPECT_EQ(RunInt("stream.writeUtf8String(new sw.WriteWrap(), 'x')"),
            UV_EPIPE);
  stream->Close();
  Spin();
}

// Sends one byte with `fd` attached, as a peer process passes a handle.
void SendWithDescriptor(int over, int fd) {
  char byte = 'u';
  iovec iov = {&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_RIGHTS;
  cmsg->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(cmsg), &fd, sizeof(int));
  EXPECT_EQ(sendmsg(over, &msg, 0), 1);
}

TEST_F(StreamWrapTest, ReceivedHandlesOnAnIPCPipe) {
  v8::Local<v8::Object> tcp = v8::Object::New(isolate());
  vorn::TCPWrap::Initialize(tcp, v8::Undefined(isolate()), context(), nullptr);
  const struct {
    const char* name;
    int type;
    int first_error;      // of the read that carried the handle, 0 for none
    const char* pending;  // class of stream.pendingHandle
    bool load_udp;        // initialise the udp_wrap binding first
  } kCases[] = {
      {"a TCP socket becomes a TCP object", SOCK_STREAM, 0, "TCP", false},
      // Without the UDP class only that read fails.
      {"a datagram socket fails its read without the UDP binding",
       SOCK_DGRAM, UV_ENOTSUP, "undefined", false},
      {"a datagram socket becomes a UDP object", SOCK_DGRAM, 0, "UDP", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.load_udp) {
      v8::Local<v8::Object> udp = v8::Object::New(isolate());
      vorn::UDPWrap::Initialize(udp, v8::Undefined(isolate()), context(),
                                nullptr);
    }
    int peer_fd;
    PipeTestWrap* stream = NewStream(&peer_fd, /* ipc */ true);
    RecordingListener listener;
    stream->PushStreamListener(&listener);
    int sock = socket(AF_INET, c.type, 0);
    ASSERT_GE(sock, 0);
    SendWithDescriptor(peer_fd, sock);
    close(sock);
    // A plain read after it still arrives. Only the write side is shut:
    // libuv ends a stream whose peer hung up after a short read at once.
    ASSERT_EQ(write(peer_fd, "p", 1), 1);
    shutdown(peer_fd, SHUT_WR);
    EXPECT_EQ(stream->ReadStart(), 0);
    Spin();
    close(peer_fd);
    EXPECT_EQ(RunString("const h = stream.pendingHandle;"
                        "h === undefined ? 'undefined' : h.constructor.name"),
              c.pending);
    Run("if (stream.pendingHandle) stream.pendingHandle.close()");
    ASSERT_FALSE(listener.read_errors.empty());
    if (c.first_error != 0) {
      EXPECT_EQ(listener.read_errors[0], c.first_error);
      EXPECT_EQ(listener.data, "p");
    } else {
      EXPECT_EQ(listener.data, "up");
    }
    EXPECT_EQ(listener.read_errors.back(), UV_EOF);
    EXPECT_EQ(stream->bytes_read(), listener.data.size());
    stream->Close();
    Spin();
  }
}

TEST_F(StreamWrapTest, AReceivedHandleThatCannotBeStoredFailsItsRead) {
  v8::Local<v8::Object> tcp = v8::Object::New(isolate());
  vorn::TCPWrap::Initialize(tcp, v8::Undefined(isolate()), context(), nullptr);
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd, /* ipc */ true);
  // Storing "pendingHandle" fails, as it can only while scripts are being
  // terminated; the read reaches onread as an error, without its bytes.
  EXPECT_EQ(RunInt("var seen = [], uncaught = [];"
                   "process.on('uncaughtException', (e) => uncaught.push(e.message));"
                   "Object.defineProperty(stream, 'pendingHandle', {"
                   "  set() { throw new Error('refused'); }, configurable: true });"
                   "stream.onread = (ab) => {"
                   "  seen.push(sw.streamBaseState[sw.kReadBytesOrError], typeof ab);"
                   "};"
                   "stream.readStart()"),
            0);
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  SendWithDescriptor(peer_fd, sock);
  close(sock);
  uv_run(env()->event_loop(), UV_RUN_NOWAIT);
  EXPECT_EQ(RunString("seen.join()"),
            std::to_string(UV_ECANCELED) + ",undefined");
  EXPECT_EQ(RunString("uncaught.join()"), "refused");
  EXPECT_EQ(stream->bytes_read(), 0u);
  close(peer_fd);
  stream->Close();
  Spin();
}

// What one recvmsg gets: the bytes, and whether a descriptor came along.
std::pair<std::string, bool> ReceiveWithDescriptor(int fd) {
  char data[64];
  iovec iov = {data, sizeof(data)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
  cmsghdr* cmsg = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr;
  bool got_fd = cmsg != nullptr && cmsg->cmsg_type == SCM_RIGHTS;
  if (got_fd) {
    int received;
    memcpy(&received, CMSG_DATA(cmsg), sizeof(int));
    close(received);
  }
  return {std::string(data, n > 0 ? n : 0), got_fd};
}

TEST_F(StreamWrapTest, WritesOnAnIPCPipeCarryAHandle) {
  int handle_peer;
  PipeTestWrap* handle = NewStream(&handle_peer);
  Run("globalThis.sent = stream;");
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd, /* ipc */ true);
  const struct {
    const char* name;
    const char* call;  // with req and the handle object h
    const char* result;
    bool got_fd;
  } kCases[] = {
      // Even a short string skips the synchronous attempt.
      {"string writer", "stream.writeUtf8String(req, 'ab', h)", "0,1,true",
       true},
      {"buffer writer", "stream.writeBuffer(req, new Uint8Array([65]), h)",
       "0,1,true", true},
      {"an object without a handle", "stream.writeBuffer(req, "
       "new Uint8Array([66]), {})", "-22,,false", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunString(std::string("const req = new sw.WriteWrap();"
                                    "const h = sent;"
                                    "const r = ") + c.call + ";"
                        "[r, r === 0 ? sw.streamBaseState[sw.kLastWriteWasAsync]"
                        " : '', req.handle === h].join()"),
              c.result);
    Spin();
    EXPECT_EQ(ReceiveWithDescriptor(peer_fd).second, c.got_fd);
  }
  close(peer_fd);
  close(handle_peer);
  stream->Close();
  handle->Close();
  Spin();
}

TEST_F(StreamWrapTest, AClosedStreamAnswersEINVAL) {
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd);
  close(peer_fd);
  // Held past its close, as a pending request would hold it.
  vorn::BaseObjectPtr<PipeTestWrap> keep{stream};
  stream->Close();
  Spin();
  const char* kCalls[] = {
      "stream.readStart()",
      "stream.readStop()",
      "stream.shutdown(new sw.ShutdownWrap())",
      "stream.writeBuffer(new sw.WriteWrap(), new Uint8Array(1))",
      "stream.writeUtf8String(new sw.WriteWrap(), 'x')",
      "stream.writev(new sw.WriteWrap(), [], true)",
      "stream.setBlocking(true)",
      "stream.fd",
  };
  for (const char* call : kCalls) {
    SCOPED_TRACE(call);
    EXPECT_EQ(RunInt(call), UV_EINVAL);
  }
  EXPECT_EQ(RunInt("stream.bytesWritten"), 0);
  EXPECT_EQ(RunInt("stream.writeQueueSize"), 0);
  keep.reset();
}

TEST_F(StreamWrapTest, BindingConstantsAndRequestObjects) {
  EXPECT_EQ(RunString("[sw.kReadBytesOrError, sw.kArrayBufferOffset,"
                      " sw.kBytesWritten, sw.kLastWriteWasAsync].join()"),
            "0,1,2,3");
  EXPECT_EQ(RunString("(function() { 'use strict'; let threw = false;"
                      "try { sw.kBytesWritten = 7; } catch (e) { threw = true; }"
                      "return [threw, sw.kBytesWritten].join(); })()"),
            "true,2");
  EXPECT_EQ(RunString("[delete sw.kLastWriteWasAsync, sw.kLastWriteWasAsync]"
                      ".join()"),
            "false,3");
  EXPECT_EQ(RunString("const s = new sw.ShutdownWrap();"
                      "[s.oncomplete, s.callback, s.handle, s.constructor.name,"
                      " sw.WriteWrap.name, sw.streamBaseState.length,"
                      " sw.streamBaseState instanceof Int32Array].join()"),
            ",,,ShutdownWrap,WriteWrap,4,true");
  EXPECT_EQ(RunString("typeof new sw.WriteWrap().getAsyncId"), "function");
}

// Preconditions the calling scripts guarantee: breaking one aborts with the
// failed condition rather than running on.
TEST(StreamWrapProcessTest, BrokenCallerPreconditionsAreFatal) {
  const struct {
    const char* name;
    const char* script;
    const char* condition;
  } kCases[] = {
      {"WriteWrap without new", "b('stream_wrap').WriteWrap()",
       "args.IsConstructCall()"},
      {"ShutdownWrap without new", "b('stream_wrap').ShutdownWrap()",
       "args.IsConstructCall()"},
      {"TTY without new", "b('tty_wrap').TTY(0, {})", "args.IsConstructCall()"},
      {"negative descriptor", "new (b('tty_wrap').TTY)(-1, {})",
       "(fd) >= (0)"},
      {"isTTY of a negative descriptor", "b('tty_wrap').isTTY(-1)",
       "(fd) >= (0)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    vorn_test::RunResult r = vorn_test::RunVorn(
        {"--expose-internals", "--no-warnings", "-e",
         std::string("const b = require('internal/test/binding')"
                     ".internalBinding; ") +
             c.script});
    EXPECT_EQ(r.exit_code, 128 + SIGABRT);
    EXPECT_NE(r.err.find(c.condition), std::string::npos) << r.err;
  }
}

TEST_F(StreamWrapTest, WriteBufferWantsAUint8Array) {
  int peer_fd;
  PipeTestWrap* stream = NewStream(&peer_fd);
  EXPECT_EQ(RunString("let code; try {"
                      " stream.writeBuffer(new sw.WriteWrap(), 'str');"
                      "} catch (e) { code = e.code + ':' + e.message; } code"),
            "ERR_INVALID_ARG_TYPE:Second argument must be a buffer");
  EXPECT_EQ(stream->bytes_written(), 0u);
  close(peer_fd);
  stream->Close();
  Spin();
}

// Terminals

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    winsize size = {};
    size.ws_col = 80;
    size.ws_row = 24;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  bool Canonical() const {
    termios t;
    EXPECT_EQ(tcgetattr(slave, &t), 0);
    return (t.c_lflag & ICANON) != 0;
  }
};

TEST_F(StreamWrapTest, IsTTYTellsTerminalsFromOtherDescriptors) {
  Pty pty;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int file = open("/proc/self/exe", O_RDONLY);
  const struct {
    const char* name;
    int fd;
    bool tty;
  } kCases[] = {
      {"terminal", pty.slave, true},
      {"pipe", fds[0], false},
      {"regular file", file, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunString("tty.isTTY(" + std::to_string(c.fd) + ")"),
              c.tty ? "true" : "false");
  }
  close(fds[0]);
  close(fds[1]);
  close(file);
}

TEST_F(StreamWrapTest, TTYWindowSizeAndRawMode) {
  Pty pty;
  const std::string fd = std::to_string(pty.slave);
  EXPECT_EQ(RunString("var ctx = {}; var t = new tty.TTY(" + fd + ", ctx);"
                      "const size = [];"
                      "[t.getWindowSize(size), size.join('x'), ctx.code,"
                      " t.isStreamBase, t.constructor.name].join()"),
            "0,80x24,,true,TTY");

  const struct {
    const char* arg;
    bool canonical;
  } kModes[] = {
      {"true", false},
      {"false", true},
      {"true", false},
      {"1", true},  // only true selects raw mode
  };
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.arg);
    EXPECT_EQ(RunInt(std::string("t.setRawMode(") + m.arg + ")"), 0);
    EXPECT_EQ(pty.Canonical(), m.canonical);
  }

  // Written bytes reach the other side of the terminal.
  EXPECT_EQ(RunInt("t.writeLatin1String(new sw.WriteWrap(), 'hi')"), 0);
  char buf[16];
  ssize_t n = read(pty.master, buf, sizeof(buf));
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "hi");

  Run("t.close()");
  Spin();
  EXPECT_EQ(RunString("const after = [];"
                      "[t.getWindowSize(after), after.length,"
                      " t.setRawMode(true)].join()"),
            "-9,0,-9");
}

TEST_F(StreamWrapTest, TTYOverANonTerminalReportsThroughCtx) {
  int file = open("/proc/self/exe", O_RDONLY);
  ASSERT_GE(file, 0);
  EXPECT_EQ(RunString("const ctx = {};"
                      "const t = new tty.TTY(" + std::to_string(file) +
                      ", ctx);"
                      "[typeof ctx.code, ctx.syscall, ctx.errno < 0,"
                      " typeof ctx.message, t.fd].join()"),
            "string,uv_tty_init,true,string,-22");
  close(file);
}

}  // namespace
