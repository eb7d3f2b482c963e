// The stream protocol without libuv: a scripted fake stream checks the
// listener chain, the write and shutdown results, and what reaches scripts.

#include <uv.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "stream_base-inl.h"
#include "stream_test_env.h"
#include "stream_wrap.h"

namespace {

using vorn::AsyncWrap;
using vorn::Environment;
using vorn::ShutdownWrap;
using vorn::StreamBase;
using vorn::StreamListener;
using vorn::StreamWriteResult;
using vorn::WriteWrap;

// A stream whose synchronous and asynchronous answers a test chooses.
class FakeStream : public AsyncWrap, public StreamBase {
 public:
  FakeStream(Environment* env, v8::Local<v8::Object> object)
      : AsyncWrap(env, object, AsyncWrap::PROVIDER_JSSTREAM), StreamBase(env) {
    StreamBase::AttachToObject(object);
  }

  bool IsAlive() override { return true; }
  bool IsClosing() override { return false; }
  int ReadStart() override { return 0; }
  int ReadStop() override { return 0; }
  AsyncWrap* GetAsyncWrap() override { return this; }

  int DoTryWrite(uv_buf_t** bufs, size_t* count) override {
    if (try_error != 0) return try_error;
    size_t left = try_takes;
    while (*count > 0 && (*bufs)[0].len <= left) {
      left -= (*bufs)[0].len;
      ++*bufs;
      --*count;
    }
    if (*count > 0) {
      (*bufs)[0].base += left;
      (*bufs)[0].len -= left;
    }
    return 0;
  }

  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override {
    queued.clear();
    for (size_t i = 0; i < count; i++) queued.append(bufs[i].base, bufs[i].len);
    if (write_result == 0) pending_write = w;
    return write_result;
  }

  int DoShutdown(ShutdownWrap* w) override {
    if (shutdown_result == 0) pending_shutdown = w;
    return shutdown_result;
  }

  const char* Error() const override {
    return error.empty() ? nullptr : error.c_str();
  }
  void ClearError() override { error.clear(); }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(FakeStream)
  SET_SELF_SIZE(FakeStream)

  int try_error = 0;
  size_t try_takes = 0;
  int write_result = 0;
  int shutdown_result = 0;
  std::string error;
  std::string queued;
  WriteWrap* pending_write = nullptr;
  ShutdownWrap* pending_shutdown = nullptr;
};

// Counts what reaches it and leaves completions to the listeners below.
class CountingListener : public StreamListener {
 public:
  uv_buf_t OnStreamAlloc(size_t suggested_size) override {
    return uv_buf_init(nullptr, 0);
  }
  void OnStreamRead(ssize_t nread, const uv_buf_t& buf) override { reads++; }
  void OnStreamDestroy() override { destroyed++; }
  StreamListener* previous() { return previous_listener_; }
  int reads = 0;
  int destroyed = 0;
};

class StreamBaseTest : public vorn_test::StreamTestEnv {
 protected:
  void SetUp() override {
    StreamTestEnv::SetUp();
    v8::Local<v8::FunctionTemplate> base = v8::FunctionTemplate::New(isolate());
    base->Inherit(AsyncWrap::GetConstructorTemplate(env()));
    StreamBase::AddMethods(env(), base);
    v8::Local<v8::Object> object = NewStreamObject(base);
    SetGlobal("stream", object);
    stream_ = new FakeStream(env(), object);
  }

  void TearDown() override {
    delete stream_;
    StreamTestEnv::TearDown();
  }

  std::string Run(const std::string& block) { return RunString(block); }

  FakeStream* stream_ = nullptr;
};

struct WriteCase {
  const char* name;
  int try_error;
  size_t try_takes;
  int write_result;
  bool skip_try;
  // Expected
  bool async;
  int err;
  std::string queued;  // what DoWrite was given
};

TEST_F(StreamBaseTest, WriteTriesFirstThenQueuesTheRest) {
  const WriteCase kCases[] = {
      {"all taken at once", 0, 6, 0, false, false, 0, ""},
      {"synchronous failure", UV_EPIPE, 0, 0, false, false, UV_EPIPE, ""},
      {"partly taken, rest queued", 0, 4, 0, false, true, 0, "ef"},
      {"nothing taken", 0, 0, 0, false, true, 0, "abcdef"},
      {"queueing refused", 0, 2, UV_ENOBUFS, false, false, UV_ENOBUFS,
       "cdef"},
      {"try skipped", 0, 6, 0, true, true, 0, "abcdef"},
  };
  for (const WriteCase& c : kCases) {
    SCOPED_TRACE(c.name);
    stream_->try_error = c.try_error;
    stream_->try_takes = c.try_takes;
    stream_->write_result = c.write_result;
    stream_->queued.clear();
    stream_->pending_write = nullptr;
    const uint64_t before = stream_->bytes_written();
    std::string a = "abc", b = "def";
    uv_buf_t bufs[] = {uv_buf_init(&a[0], 3), uv_buf_init(&b[0], 3)};
    StreamWriteResult res =
        stream_->Write(bufs, 2, nullptr, v8::Local<v8::Object>(), c.skip_try);
    EXPECT_EQ(res.async, c.async);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.wrap != nullptr, c.async);
    EXPECT_EQ(res.bytes, 6u);
    EXPECT_EQ(stream_->queued, c.queued);
    // Counted whatever happened.
    EXPECT_EQ(stream_->bytes_written(), before + 6);
    if (stream_->pending_write != nullptr) stream_->pending_write->Complete(0);
  }
}

TEST_F(StreamBaseTest, CompletionsReachOncompleteThroughTheChain) {
  CountingListener over;
  stream_->PushStreamListener(&over);
  stream_->error = "broken pipe text";
  stream_->write_result = 0;
  EXPECT_EQ(Run("var done = [];"
                "var req = new sw.WriteWrap();"
                "req.oncomplete = (status, handle, error) =>"
                "  done.push(status, handle === stream, error);"
                "[stream.writeLatin1String(req, 'xy'), req.error,"
                " sw.streamBaseState[sw.kLastWriteWasAsync]].join()"),
            "0,broken pipe text,1");
  ASSERT_NE(stream_->pending_write, nullptr);
  // The counting listener does not handle completions: the default does.
  stream_->pending_write->Complete(UV_ECONNRESET);
  EXPECT_EQ(Run("done.join()"),
            std::to_string(UV_ECONNRESET) + ",true,");
  stream_->RemoveStreamListener(&over);
}

TEST_F(StreamBaseTest, ShutdownAnswersAsTheStreamDoes) {
  const struct {
    const char* name;
    int result;
  } kCases[] = {
      {"completes later", 0},
      {"finished at once", 1},
      {"failed at once", UV_ENOTCONN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    stream_->shutdown_result = c.result;
    stream_->pending_shutdown = nullptr;
    EXPECT_EQ(Run("var sreq = new sw.ShutdownWrap();"
                  "sreq.oncomplete = (status) => { sreq.status = status; };"
                  "stream.shutdown(sreq)"),
              std::to_string(c.result));
    if (c.result == 0) {
      ASSERT_NE(stream_->pending_shutdown, nullptr);
      stream_->pending_shutdown->Complete(0);
      EXPECT_EQ(Run("sreq.status"), "0");
    } else {
      EXPECT_EQ(stream_->pending_shutdown, nullptr);
      EXPECT_EQ(Run("sreq.status"), "undefined");
    }
  }
}

TEST_F(StreamBaseTest, ListenersLeaveTheChainWhereverTheySit) {
  CountingListener lower, upper;
  stream_->PushStreamListener(&lower);
  stream_->PushStreamListener(&upper);
  stream_->NotifyRead(3, uv_buf_init(nullptr, 0));
  EXPECT_EQ(upper.reads, 1);
  EXPECT_EQ(lower.reads, 0);
  EXPECT_EQ(stream_->bytes_read(), 3u);

  // From the middle: the head now leads to what lay below it.
  StreamListener* below_lower = lower.previous();
  stream_->RemoveStreamListener(&lower);
  EXPECT_EQ(upper.previous(), below_lower);
  EXPECT_EQ(lower.stream(), nullptr);
  stream_->NotifyRead(UV_EOF, uv_buf_init(nullptr, 0));
  EXPECT_EQ(upper.reads, 2);
  EXPECT_EQ(stream_->bytes_read(), 3u);
  stream_->RemoveStreamListener(&upper);
}

TEST_F(StreamBaseTest, DefaultListenerDeliversReadsToOnread) {
  EXPECT_EQ(Run("var got = [];"
                "stream.onread = (ab) => got.push(ab === undefined ? 'none' :"
                "    ab.byteLength, sw.streamBaseState[sw.kReadBytesOrError]);"
                "typeof stream.onread"),
            "function");
  const struct {
    const char* name;
    ssize_t nread;
    const char* seen;  // what onread recorded, "" when it was not called
  } kCases[] = {
      {"data", 5, "5,5"},
      {"nothing read calls no script", 0, ""},
      {"an error", UV_ECONNRESET, "none,-104"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Run("got = [];");
    uv_buf_t buf = stream_->NotifyAlloc(65536);
    ASSERT_NE(buf.base, nullptr);
    stream_->NotifyRead(c.nread, buf);
    EXPECT_EQ(Run("got.join()"), c.seen);
  }
  // An error without any buffer.
  Run("got = [];");
  stream_->NotifyRead(UV_EOF, uv_buf_init(nullptr, 0));
  EXPECT_EQ(Run("got.join()"), "none," + std::to_string(UV_EOF));
}

TEST_F(StreamBaseTest, UserBufferListenersGoWithTheStream) {
  CountingListener watcher;
  stream_->PushStreamListener(&watcher);
  EXPECT_EQ(Run("var ub = new Uint8Array(4); stream.useUserBuffer(ub)"), "0");
  delete stream_;
  stream_ = nullptr;
  // Destroying the stream told every listener and detached it.
  EXPECT_EQ(watcher.destroyed, 1);
  EXPECT_EQ(watcher.stream(), nullptr);
}

TEST_F(StreamBaseTest, AccessorsOfTheScriptFace) {
  // The accessors are read-only, hidden and fixed on the prototype.
  EXPECT_EQ(Run("let p = stream;"
                "while (!Object.getOwnPropertyDescriptor(p, 'fd'))"
                "  p = Object.getPrototypeOf(p);"
                "const d = Object.getOwnPropertyDescriptor(p, 'fd');"
                "[stream.isStreamBase, stream.fd, stream.bytesRead,"
                " typeof stream._externalStream, d.set, d.enumerable,"
                " d.configurable].join()"),
            "true,-1,0,object,,false,false");
}

}  // namespace
