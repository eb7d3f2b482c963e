// StreamPipe with native streams: a sink that reports when it wants data,
// streams destroyed under a running pipe, and two libuv streams over socket
// pairs moving a large transfer with nothing lost or reordered.
#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "stream_base-inl.h"
#include "stream_pipe.h"
#include "stream_test_env.h"
#include "stream_wrap.h"

namespace {

using vorn::AsyncWrap;
using vorn::Environment;
using vorn::LibuvStreamWrap;
using vorn::ShutdownWrap;
using vorn::StreamBase;
using vorn::StreamPipe;
using vorn::WriteWrap;

// A stream the test drives by hand: reads are pushed in, writes and
// shutdowns wait until the test completes them.
class HandStream : public AsyncWrap, public StreamBase {
 public:
  HandStream(Environment* env, v8::Local<v8::Object> object, bool wants_write)
      : AsyncWrap(env, object, AsyncWrap::PROVIDER_JSSTREAM),
        StreamBase(env),
        wants_write_(wants_write) {
    MakeWeak();
    AttachToObject(object);
  }

  bool IsAlive() override { return true; }
  bool IsClosing() override { return false; }
  int ReadStart() override {
    reading = true;
    read_starts++;
    return 0;
  }
  int ReadStop() override {
    reading = false;
    return 0;
  }
  int DoShutdown(ShutdownWrap* req) override {
    shutdowns.push_back(req);
    return 0;
  }
  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override {
    std::string data;
    for (size_t i = 0; i < count; i++) data.append(bufs[i].base, bufs[i].len);
    writes.push_back(data);
    pending.push_back(w);
    return 0;
  }
  bool HasWantsWrite() const override { return wants_write_; }
  AsyncWrap* GetAsyncWrap() override { return this; }

  // Delivered in as many reads as the listener's buffers need.
  void Push(const std::string& data) {
    size_t offset = 0;
    while (offset < data.size()) {
      uv_buf_t buf = EmitAlloc(data.size() - offset);
      size_t len = std::min(data.size() - offset, static_cast<size_t>(buf.len));
      memcpy(buf.base, data.data() + offset, len);
      offset += len;
      EmitRead(static_cast<ssize_t>(len), buf);
    }
  }
  void End() { EmitRead(UV_EOF); }
  void WantsWrite(size_t size) { EmitWantsWrite(size); }
  void CompleteWrites(int status) {
    std::vector<WriteWrap*> done;
    done.swap(pending);
    for (WriteWrap* w : done) w->Complete(status);
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(HandStream)
  SET_SELF_SIZE(HandStream)

  bool reading = false;
  int read_starts = 0;
  std::vector<std::string> writes;
  std::vector<WriteWrap*> pending;
  std::vector<ShutdownWrap*> shutdowns;

 private:
  bool wants_write_;
};

// A LibuvStreamWrap over one end of a socket pair.
class SocketStream : public LibuvStreamWrap {
 public:
  SocketStream(Environment* env, v8::Local<v8::Object> object, int fd)
      : LibuvStreamWrap(env, object, reinterpret_cast<uv_stream_t*>(&pipe_),
                        AsyncWrap::PROVIDER_PIPEWRAP) {
    EXPECT_EQ(uv_pipe_init(env->event_loop(), &pipe_, 0), 0);
    EXPECT_EQ(uv_pipe_open(&pipe_, fd), 0);
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(SocketStream)
  SET_SELF_SIZE(SocketStream)

 private:
  uv_pipe_t pipe_;
};

class StreamPipeTest : public vorn_test::StreamTestEnv {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    StreamTestEnv::SetUp();
    if (HasFatalFailure()) return;
    v8::Local<v8::Object> sp = v8::Object::New(isolate());
    StreamPipe::Initialize(sp, v8::Undefined(isolate()), context(), nullptr);
    SetGlobal("sp", sp);
    Run("globalThis.log = [];");
  }

  // A fresh stream object with the stream methods, as the global `name`.
  v8::Local<v8::Object> NewStreamObject(
      const char* name, v8::Local<v8::FunctionTemplate> parent) {
    v8::Local<v8::FunctionTemplate> tmpl = v8::FunctionTemplate::New(isolate());
    tmpl->InstanceTemplate()->SetInternalFieldCount(
        StreamBase::kInternalFieldCount);
    tmpl->Inherit(parent);
    // The libuv template has the stream methods already ("onread" among them).
    if (parent == AsyncWrap::GetConstructorTemplate(env()))
      StreamBase::AddMethods(env(), tmpl);
    v8::Local<v8::Object> object = tmpl->GetFunction(context())
                                       .ToLocalChecked()
                                       ->NewInstance(context())
                                       .ToLocalChecked();
    SetGlobal(name, object);
    // The source's own consumer: records what reaches it.
    Run(std::string(name) + ".onread = () => log.push('" + name + " onread');");
    return object;
  }

  HandStream* NewHandStream(const char* name, bool wants_write) {
    return new HandStream(
        env(), NewStreamObject(name, AsyncWrap::GetConstructorTemplate(env())),
        wants_write);
  }

  // The pipe from `source` to `sink`, started, as the global `pipe`.
  void StartPipe() {
    Run("globalThis.pipe = new sp.StreamPipe(source, sink);"
        "pipe.onunpipe = () => log.push('unpipe');"
        "pipe.oncomplete = () => log.push('complete');"
        "pipe.start();");
  }
};

TEST_F(StreamPipeTest, ASinkThatWantsDataSizesTheReadsAndResumesThem) {
  HandStream* source = NewHandStream("source", false);
  HandStream* sink = NewHandStream("sink", true);
  StartPipe();
  EXPECT_TRUE(source->reading);

  // Reads are cut to what the sink asked for; several writes may be in
  // flight, and reading waits for the sink's next request.
  sink->WantsWrite(10);
  source->Push("0123456789abcdef");
  EXPECT_EQ(sink->writes, (std::vector<std::string>{"0123456789", "abcdef"}));
  EXPECT_EQ(RunInt("pipe.pendingWrites()"), 2);
  EXPECT_FALSE(source->reading);
  sink->CompleteWrites(0);
  EXPECT_EQ(RunInt("pipe.pendingWrites()"), 0);
  EXPECT_FALSE(source->reading);
  sink->WantsWrite(100);
  EXPECT_TRUE(source->reading);

  // The end waits for the write in flight before the sink is shut down.
  source->Push("tail");
  source->End();
  EXPECT_EQ(RunString("log.join()"), "source onread");
  EXPECT_TRUE(sink->shutdowns.empty());
  sink->CompleteWrites(0);
  EXPECT_EQ(sink->shutdowns.size(), 1u);
  EXPECT_EQ(RunString("String(pipe.isClosed())"), "true");
  Spin();
  EXPECT_EQ(RunString("log.join()"), "source onread,unpipe");
  EXPECT_EQ(RunString("String(source.pipeTarget) + String(sink.pipeSource)"),
            "nullnull");
}

struct DestroyCase {
  const char* name;
  bool destroy_source;   // else the sink
  bool sink_shut_down;   // the end of the source reaches the sink
};

TEST_F(StreamPipeTest, AStreamDestroyedUnderThePipeEndsIt) {
  const DestroyCase kCases[] = {
      {"source: a broken pipe for the sink", true, true},
      {"sink: the source is handed back", false, false},
  };
  for (const DestroyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Run("log.length = 0;");
    HandStream* source = NewHandStream("source", false);
    HandStream* sink = NewHandStream("sink", false);
    StartPipe();
    source->Push("abc");
    EXPECT_EQ(RunInt("pipe.pendingWrites()"), 1);
    if (c.destroy_source) {
      delete source;
      EXPECT_EQ(sink->shutdowns.size(), 0u);  // a write is still in flight
      sink->CompleteWrites(0);
      EXPECT_EQ(sink->shutdowns.size(), c.sink_shut_down ? 1u : 0u);
    } else {
      delete sink;
      EXPECT_FALSE(source->reading);
      // Reads reach the source's own consumer again.
      source->Push("x");
      EXPECT_EQ(RunString("log.join()"), "source onread");
    }
    EXPECT_EQ(RunString("String(pipe.isClosed())"), "true");
    Spin();
    EXPECT_NE(RunString("log.join()").find("unpipe"), std::string::npos);
  }
}

// Everything one end of a socket pair receives: read on a thread until EOF.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {
    thread_ = std::thread([this] {
      char buf[65536];
      ssize_t n;
      while ((n = read(fd_, buf, sizeof(buf))) > 0) received_.append(buf, n);
    });
  }
  const std::string& Finish() {
    thread_.join();
    close(fd_);
    return received_;
  }

 private:
  int fd_;
  std::thread thread_;
  std::string received_;
};

TEST_F(StreamPipeTest, LibuvStreamsCarryALargeTransferWhole) {
  int in[2];
  int out[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, in), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, out), 0);
  auto* source = new SocketStream(
      env(), NewStreamObject("source", LibuvStreamWrap::GetConstructorTemplate(env())),
      in[0]);
  auto* sink = new SocketStream(
      env(), NewStreamObject("sink", LibuvStreamWrap::GetConstructorTemplate(env())),
      out[0]);
  Reader reader(out[1]);

  std::string expected(3 << 20, '\0');
  for (size_t i = 0; i < expected.size(); i++)
    expected[i] = static_cast<char>((i * 7 + i / 65536) & 0xff);
  std::thread writer([&] {
    size_t offset = 0;
    while (offset < expected.size()) {
      ssize_t n = write(in[1], expected.data() + offset,
                        std::min<size_t>(100000, expected.size() - offset));
      if (n <= 0) break;
      offset += n;
    }
    close(in[1]);
  });

  StartPipe();
  Spin();
  writer.join();
  // The end of the source shut the sink down, so the reader saw its end.
  const std::string& got = reader.Finish();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(source->bytes_read(), expected.size());
  EXPECT_EQ(sink->bytes_written(), expected.size());
  EXPECT_EQ(RunString("log.join()"), "source onread,unpipe");
  source->Close();
  sink->Close();
  Spin();
}

}  // namespace
