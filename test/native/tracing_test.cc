// The tracing layer below scripts: traced values and their number and
// string forms, the trace buffer's handles and halves, the agent's clients
// and categories, and the trace-file writer's names, rotation and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tracing/agent.h"
#include "tracing/trace_event.h"
#include "tracing/traced_value.h"
#include "tracing/vorn_trace_buffer.h"
#include "tracing/vorn_trace_writer.h"

namespace {

using vorn::tracing::Agent;
using vorn::tracing::AsyncTraceWriter;
using vorn::tracing::InternalTraceBuffer;
using vorn::tracing::TracedValue;
using vorn::tracing::TraceObject;
using vorn::tracing::VornTraceWriter;

std::string Format(const TracedValue& value) {
  std::string out;
  value.AppendAsTraceFormat(&out);
  return out;
}

TEST(TracedValueTest, BuildsJson) {
  auto dict = TracedValue::Create();
  dict->SetInteger("executionAsyncId", 5);
  dict->SetInteger("triggerAsyncId", 1);
  EXPECT_EQ(Format(*dict), "{\"executionAsyncId\":5,\"triggerAsyncId\":1}");

  auto array = TracedValue::CreateArray();
  array->AppendString("a");
  array->BeginDictionary();
  array->SetNull("x");
  array->EndDictionary();
  array->AppendInteger(2);
  EXPECT_EQ(Format(*array), "[\"a\",{\"x\":null},2]");

  EXPECT_EQ(Format(*TracedValue::Create()), "{}");

  // Names are written as given.
  auto quoted = TracedValue::Create();
  quoted->SetBoolean("a\"b", true);
  EXPECT_EQ(Format(*quoted), "{\"a\"b\":true}");

  auto nested = TracedValue::Create();
  nested->BeginArray("list");
  nested->AppendDouble(0.5);
  nested->AppendBoolean(false);
  nested->AppendNull();
  nested->EndArray();
  nested->SetString("s", "v");
  EXPECT_EQ(Format(*nested), "{\"list\":[0.5,false,null],\"s\":\"v\"}");
}

TEST(TracedValueTest, DoubleToCString) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1234567.0, "1.23457e+06"},
      {0.00001, "1e-05"},
      {-0.0, "0"},
      {0.0, "0"},
      {42.0, "42"},
      {std::numeric_limits<double>::quiet_NaN(), "\"NaN\""},
      {std::numeric_limits<double>::infinity(), "\"Infinity\""},
      {-std::numeric_limits<double>::infinity(), "\"-Infinity\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vorn::tracing::DoubleToCString(c.value), c.text) << c.text;
}

TEST(TracedValueTest, EscapeString) {
  struct Case {
    const char* input;
    const char* escaped;
  } cases[] = {
      {"\t\"\xC3\xA9", "\"\\t\\\"\\u00E9\""},
      {"\xFF", "\"\\uFFFD\""},
      {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},
      {"a\\b\n\r\b\f", "\"a\\\\b\\n\\r\\b\\f\""},
      {"\x01~", "\"\\u0001~\""},
      // A sequence cut short is one U+FFFD, and the next byte is read anew.
      {"\xE2\x82" "A", "\"\\uFFFDA\""},
      // Overlong and surrogate forms are ill-formed.
      {"\xC0\xAF", "\"\\uFFFD\\uFFFD\""},
      {"\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vorn::tracing::EscapeString(c.input), c.escaped) << c.escaped;
}

struct CountingValue : v8::ConvertableToTraceFormat {
  explicit CountingValue(int* destroyed) : destroyed_(destroyed) {}
  ~CountingValue() override { ++*destroyed_; }
  void AppendAsTraceFormat(std::string* out) const override { *out += "1"; }
  int* destroyed_;
};

TEST(TraceEventImplTest, WithoutControllerFreesConvertables) {
  v8::TracingController* saved =
      vorn::tracing::TraceEventHelper::GetTracingController();
  vorn::tracing::TraceEventHelper::SetTracingController(nullptr);
  int destroyed = 0;
  const char* names[1] = {"data"};
  uint8_t types[1];
  uint64_t values[1];
  vorn::tracing::SetTraceValue(
      std::unique_ptr<CountingValue>(new CountingValue(&destroyed)), &types[0],
      &values[0]);
  static const uint8_t enabled = 1;
  EXPECT_EQ(vorn::tracing::AddTraceEventImpl('b', &enabled, "x", nullptr, 1,
                                             0, 1, names, types, values, 0),
            0u);
  EXPECT_EQ(destroyed, 1);
  vorn::tracing::TraceEventHelper::SetTracingController(saved);
}

void Fill(TraceObject* slot, const char* name) {
  static const uint8_t enabled = 1;
  slot->Initialize('I', &enabled, name, nullptr, 0, 0, 0, nullptr, nullptr,
                   nullptr, nullptr, 0, 0, 0);
}

TEST(TraceBufferTest, Handles) {
  InternalTraceBuffer first(1024, 0, nullptr);
  InternalTraceBuffer second(1024, 1, nullptr);
  uint64_t handle;
  ASSERT_NE(first.AddTraceEvent(&handle), nullptr);
  EXPECT_EQ(handle, 131072u);
  TraceObject* slot = first.AddTraceEvent(&handle);
  EXPECT_EQ(handle, 131074u);
  ASSERT_NE(second.AddTraceEvent(&handle), nullptr);
  EXPECT_EQ(handle, 131073u);

  Fill(slot, "second");
  EXPECT_EQ(first.GetEventByHandle(131074u), slot);
  EXPECT_EQ(first.GetEventByHandle(0), nullptr);
  EXPECT_EQ(first.GetEventByHandle(131073u), nullptr);  // the other half's

  uint32_t id, seq;
  size_t chunk, event;
  first.ExtractHandle(first.MakeHandle(7, 3, 63), &id, &chunk, &seq, &event);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(chunk, 7u);
  EXPECT_EQ(seq, 3u);
  EXPECT_EQ(event, 63u);
}

TEST(TraceBufferTest, HalfNeverGrowsPastItsChunks) {
  InternalTraceBuffer half(2, 0, nullptr);
  uint64_t handle;
  for (size_t i = 0; i < half.Capacity(); ++i)
    ASSERT_NE(half.AddTraceEvent(&handle), nullptr) << i;
  EXPECT_TRUE(half.IsFull());
  EXPECT_EQ(half.AddTraceEvent(&handle), nullptr);
  EXPECT_EQ(handle, 0u);
}

// What reached a writer; it outlives the writer, which its client owns.
struct Log {
  std::mutex mutex;
  std::vector<std::string> names;
  std::atomic<bool> initialized{false};
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(mutex);
    return names;
  }
};

class RecordingWriter : public AsyncTraceWriter {
 public:
  explicit RecordingWriter(std::shared_ptr<Log> log = std::make_shared<Log>())
      : log_(std::move(log)) {}
  void AppendTraceEvent(TraceObject* event) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->names.push_back(event->name());
  }
  void Flush(bool blocking) override {}
  void InitializeOnThread(uv_loop_t* loop) override {
    log_->initialized = true;
  }

 private:
  std::shared_ptr<Log> log_;
};

std::unique_ptr<AsyncTraceWriter> Recording(std::shared_ptr<Log> log) {
  return std::make_unique<RecordingWriter>(std::move(log));
}

// An agent set up as the process would: the helper finds its controller.
class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = vorn::tracing::TraceEventHelper::GetTracingController();
    agent_ = std::make_unique<Agent>();
    vorn::tracing::TraceEventHelper::SetAgent(agent_.get());
  }
  void TearDown() override {
    vorn::tracing::TraceEventHelper::SetAgent(nullptr);
    agent_.reset();
    vorn::tracing::TraceEventHelper::SetTracingController(saved_);
  }

  // As a call site does: nothing unless the group records.
  uint64_t Emit(const char* group, const char* name) {
    auto* controller = agent_->GetTracingController();
    const uint8_t* enabled = controller->GetCategoryGroupEnabled(group);
    if (*enabled == 0) return 0;
    return controller->AddTraceEvent('I', enabled, name, nullptr, 0, 0, 0,
                                     nullptr, nullptr, nullptr, nullptr, 0);
  }

  v8::TracingController* saved_;
  std::unique_ptr<Agent> agent_;
};

TEST_F(AgentTest, ClientsAndCategories) {
  EXPECT_EQ(agent_->GetEnabledCategories(), "");
  EXPECT_EQ(agent_->CreateTraceConfig(), nullptr);

  auto first_log = std::make_shared<Log>();
  auto first = agent_->AddClient({"vorn.async_hooks", "v8"},
                                 Recording(first_log),
                                 Agent::kOwnCategoriesOnly);
  EXPECT_EQ(first.id(), 1);
  EXPECT_TRUE(first_log->initialized);
  auto second = agent_->AddClient({"v8"}, std::make_unique<RecordingWriter>(),
                                  Agent::kOwnCategoriesOnly);
  EXPECT_EQ(second.id(), 2);

  struct Case {
    const char* what;
    std::function<void()> change;
    const char* categories;
  } cases[] = {
      {"union", [] {}, "v8,vorn.async_hooks"},
      {"default set", [&] { agent_->Enable(-1, {"vorn"}); },
       "v8,vorn,vorn.async_hooks"},
      {"empty enable", [&] { agent_->Enable(1, {}); },
       "v8,vorn,vorn.async_hooks"},
      {"v8 kept by the other client", [&] { agent_->Disable(1, {"v8"}); },
       "v8,vorn,vorn.async_hooks"},
      {"absent category", [&] { agent_->Disable(1, {"nope"}); },
       "v8,vorn,vorn.async_hooks"},
      {"enabled twice stays", [&] {
         agent_->Enable(2, {"x"});
         agent_->Enable(2, {"x"});
         agent_->Disable(2, {"x"});
       },
       "v8,vorn,vorn.async_hooks,x"},
      {"disconnect", [&] { second.reset(); }, "vorn,vorn.async_hooks"},
      {"default handle", [&] { agent_->Disconnect(-1); },
       "vorn,vorn.async_hooks"},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(agent_->GetEnabledCategories(), c.categories) << c.what;
  }

  auto third = agent_->AddClient({}, std::make_unique<RecordingWriter>(),
                                 Agent::kAddDefaultCategories);
  EXPECT_EQ(third.id(), 3);  // ids are never reused
}

TEST_F(AgentTest, EventsAndMetadataReachEveryWriter) {
  auto* controller = agent_->GetTracingController();
  // Kept from before any client and replayed at every flush.
  const char* names[1] = {"name"};
  uint8_t types[1] = {v8::platform::tracing::TRACE_VALUE_TYPE_STRING};
  uint64_t values[1] = {reinterpret_cast<uintptr_t>("Main")};
  controller->AddMetadataEvent(controller->GetCategoryGroupEnabled("__metadata"),
                               "thread_name", 1, names, types, values, nullptr,
                               0);

  auto writer = std::make_shared<Log>();
  auto client = agent_->AddClient({"test.one"}, Recording(writer),
                                  Agent::kOwnCategoriesOnly);
  EXPECT_NE(Emit("test.one", "recorded"), 0u);
  EXPECT_EQ(Emit("test.two", "not recorded"), 0u);
  EXPECT_NE(Emit("other,test.one", "group member"), 0u);
  auto late = std::make_shared<Log>();
  auto late_client = agent_->AddClient({"test.two"}, Recording(late),
                                       Agent::kOwnCategoriesOnly);
  EXPECT_NE(Emit("test.two", "after"), 0u);
  late_client.reset();
  client.reset();

  // Each suspension flushes both halves, the one producers left first, and
  // each half's flush replays the metadata.
  const std::vector<std::string> expected_first = {
      "thread_name", "recorded",    "group member", "thread_name",
      "thread_name", "after",       "thread_name",  "thread_name",
      "thread_name"};
  EXPECT_EQ(writer->Names(), expected_first);
  const std::vector<std::string> expected_late = {"thread_name", "after",
                                                  "thread_name"};
  EXPECT_EQ(late->Names(), expected_late);
}

// A reused chunk must not hand out what it held before its reset, and a
// slot reserved but not filled is not emitted.
TEST_F(AgentTest, ReservedAndReusedSlotsAreSkipped) {
  auto writer = std::make_shared<Log>();
  auto client = agent_->AddClient({"test.reuse"}, Recording(writer),
                                  Agent::kOwnCategoriesOnly);
  for (int i = 0; i < 70; ++i) Emit("test.reuse", "old");
  agent_->Disable(client.id(), {});  // a suspension: flushes everything
  // Chunk 0 again, under a new sequence; its 69 older slots stay behind.
  EXPECT_NE(Emit("test.reuse", "new"), 0u);
  client.reset();
  std::vector<std::string> names = writer->Names();
  int old_count = 0, new_count = 0;
  for (const std::string& n : names) {
    if (n == "old") old_count++;
    if (n == "new") new_count++;
  }
  EXPECT_EQ(old_count, 70);
  EXPECT_EQ(new_count, 1);
}

// Clients come and go while four threads emit: nothing recorded is lost by
// the writer that stays, and nothing races with a flush.
TEST_F(AgentTest, ClientChangesWhileProducersRun) {
  auto steady = std::make_shared<Log>();
  auto client = agent_->AddClient({"test.steady"}, Recording(steady),
                                  Agent::kOwnCategoriesOnly);
  std::atomic<bool> stop{false};
  std::atomic<int> recorded{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&] {
      while (!stop.load()) {
        if (Emit("test.steady", "e") != 0) recorded++;
      }
    });
  }
  for (int i = 0; i < 30; ++i) {
    auto extra = agent_->AddClient({"test.extra"},
                                   std::make_unique<RecordingWriter>(),
                                   Agent::kOwnCategoriesOnly);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    extra.reset();
  }
  stop = true;
  for (std::thread& t : producers) t.join();
  client.reset();
  int received = 0;
  for (const std::string& n : steady->Names()) received += n == "e";
  EXPECT_GT(recorded.load(), 0);
  EXPECT_EQ(received, recorded.load());
}

TEST(TraceWriterTest, FileNames) {
  struct Case {
    const char* pattern;
    int rotation;
    const char* name;
  } cases[] = {
      {"trace-${pid}-${rotation}.json", 1, "trace-4242-1.json"},
      {"trace-${pid}-${rotation}.json", 2, "trace-4242-2.json"},
      {"vorn_trace.${rotation}.log", 3, "vorn_trace.3.log"},
      {"${pid}/${pid}", 1, "4242/4242"},
      {"plain.json", 7, "plain.json"},
      {"${rotation}${rotation}", 12, "1212"},
      // The inserted text is not scanned again.
      {"${pid}", 1, "4242"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn::tracing::TraceFileName(c.pattern, 4242, c.rotation),
              c.name)
        << c.pattern;
  }
  EXPECT_EQ(vorn::tracing::replace_substring("aaa", "a", "aa"), "aaaaaa");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + 1)) {
    count++;
  }
  return count;
}

class TraceFileTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    char dir[] = "/tmp/vorn-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    AgentTest::TearDown();
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir_;
};

// A file holds at least 524288 events unless it is the last; every file
// is a whole document, and rotation closes a file only after its writes.
TEST_F(TraceFileTest, RotatesAfterFullFiles) {
  auto client = agent_->AddClient(
      {"test.file"},
      std::make_unique<VornTraceWriter>(dir_ + "/t-${rotation}.json"),
      Agent::kOwnCategoriesOnly);
  const int total = VornTraceWriter::kTracesPerFile + 1000;
  for (int i = 0; i < VornTraceWriter::kTracesPerFile; ++i)
    ASSERT_NE(Emit("test.file", "ev"), 0u) << i;
  // The flush that finds the file full closes it; what follows starts the
  // next one.
  agent_->Disable(client.id(), {});
  for (int i = VornTraceWriter::kTracesPerFile; i < total; ++i)
    ASSERT_NE(Emit("test.file", "ev"), 0u) << i;
  client.reset();

  std::string one = ReadFile(dir_ + "/t-1.json");
  std::string two = ReadFile(dir_ + "/t-2.json");
  EXPECT_EQ(access((dir_ + "/t-3.json").c_str(), F_OK), -1);
  for (const std::string* text : {&one, &two}) {
    ASSERT_GT(text->size(), 2u);
    EXPECT_EQ(text->rfind("{\"traceEvents\":[", 0), 0u);
    EXPECT_EQ(text->substr(text->size() - 2), "]}");
  }
  EXPECT_EQ(CountOf(one, "\"name\":\"ev\""),
            static_cast<size_t>(VornTraceWriter::kTracesPerFile));
  EXPECT_EQ(CountOf(two, "\"name\":\"ev\""),
            static_cast<size_t>(total - VornTraceWriter::kTracesPerFile));

  struct stat st;
  ASSERT_EQ(stat((dir_ + "/t-1.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0644, 0u);
}

// Without events and metadata there is no file at all.
TEST_F(TraceFileTest, NoEventsNoFile) {
  auto client = agent_->AddClient(
      {"test.none"}, std::make_unique<VornTraceWriter>(dir_ + "/n.json"),
      Agent::kOwnCategoriesOnly);
  client.reset();
  EXPECT_EQ(access((dir_ + "/n.json").c_str(), F_OK), -1);
}

// A file that cannot be opened: its flushes complete at once and the
// writer's end returns, with the message on stderr.
TEST_F(TraceFileTest, UnopenableFileNeverBlocks) {
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  auto client = agent_->AddClient(
      {"test.bad"},
      std::make_unique<VornTraceWriter>(dir_ + "/missing/dir/t.json"),
      Agent::kOwnCategoriesOnly);
  for (int i = 0; i < 100; ++i) Emit("test.bad", "ev");
  agent_->Disable(client.id(), {});  // blocking flush
  client.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(err.find("Could not open trace file " + dir_ +
                     "/missing/dir/t.json: no such file or directory"),
            std::string::npos)
      << err;
}

}  // namespace
