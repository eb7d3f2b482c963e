// Sessions opened from another thread: requests run on the environment's
// thread in the order posted, also across a pause, and handles outliving
// the environment do nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_test_fixture.h"
#include "env-inl.h"
#include "inspector/main_thread_interface.h"
#include "inspector/vorn_string.h"
#include "inspector/worker_inspector.h"
#include "inspector_agent.h"

namespace {

using vorn::inspector::InspectorSession;
using vorn::inspector::InspectorSessionDelegate;
using vorn::inspector::MainThreadHandle;
using vorn::inspector::Utf8ToStringView;

struct Inbox {
  std::mutex lock;
  std::vector<std::string> messages;
  std::vector<std::thread::id> threads;

  size_t size() {
    std::lock_guard<std::mutex> guard(lock);
    return messages.size();
  }
  std::string at(size_t i) {
    std::lock_guard<std::mutex> guard(lock);
    return messages.at(i);
  }
  // Index of the first message containing `text`, or -1.
  int Find(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < messages.size(); i++) {
      if (messages[i].find(text) != std::string::npos) return i;
    }
    return -1;
  }
};

class InboxDelegate : public InspectorSessionDelegate {
 public:
  explicit InboxDelegate(Inbox* inbox) : inbox_(inbox) {}
  void SendMessageToFrontend(const v8_inspector::StringView& message) override {
    std::lock_guard<std::mutex> guard(inbox_->lock);
    inbox_->messages.push_back(
        vorn::inspector::protocol::StringUtil::StringViewToUtf8(message));
    inbox_->threads.push_back(std::this_thread::get_id());
  }

 private:
  Inbox* inbox_;
};

void Send(InspectorSession* session, const std::string& message) {
  session->Dispatch(Utf8ToStringView(message)->string());
}

class InspectorDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { setup_.env()->InitializeInspector(nullptr); }

  std::shared_ptr<MainThreadHandle> Handle() {
    return setup_.env()->inspector_agent()->GetThreadHandle();
  }

  // Serves the environment's thread until `done` holds or ten seconds pass.
  template <typename Predicate>
  bool ServeUntil(Predicate done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      uv_run(setup_.loop(), UV_RUN_NOWAIT);
      setup_.env()->RunAndClearInterrupts();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  vorn_test::CoreSetup setup_;
};

TEST_F(InspectorDispatchTest, RepliesInOrderOnTheOwningThread) {
  Inbox inbox;
  std::shared_ptr<MainThreadHandle> handle = Handle();
  std::unique_ptr<InspectorSession> session;
  std::thread io([&] {
    session = handle->Connect(std::make_unique<InboxDelegate>(&inbox), true);
    for (int id = 1; id <= 5; id++) {
      Send(session.get(), "{\"id\":" + std::to_string(id) +
                              ",\"method\":\"Runtime.evaluate\",\"params\":"
                              "{\"expression\":\"" + std::to_string(id * 10) +
                              "\"}}");
    }
  });
  io.join();
  ASSERT_TRUE(ServeUntil([&] { return inbox.size() >= 5; }));
  for (int id = 1; id <= 5; id++) {
    std::string reply = inbox.at(id - 1);
    EXPECT_NE(reply.find("\"id\":" + std::to_string(id)), std::string::npos)
        << reply;
    EXPECT_NE(reply.find("\"value\":" + std::to_string(id * 10)),
              std::string::npos)
        << reply;
    EXPECT_EQ(inbox.threads[id - 1], std::this_thread::get_id());
  }
  // Dropped on another thread: the state goes on this one.
  std::thread([&] { session.reset(); }).join();
  setup_.env()->RunAndClearInterrupts();
}

// A message that arrives while the thread is paused runs inside the nested
// loop, after those queued before it.
TEST_F(InspectorDispatchTest, MessagesWhilePausedRunInTheNestedLoop) {
  Inbox inbox;
  std::shared_ptr<MainThreadHandle> handle = Handle();
  std::unique_ptr<InspectorSession> session =
      handle->Connect(std::make_unique<InboxDelegate>(&inbox), true);
  Send(session.get(), R"({"id":1,"method":"Debugger.enable"})");
  Send(session.get(),
       R"({"id":2,"method":"Runtime.evaluate","params":{"expression":"debugger; 7"}})");
  std::thread io([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (inbox.Find("Debugger.paused") < 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Send(session.get(),
         R"({"id":3,"method":"Runtime.evaluate","params":{"expression":"8"}})");
    Send(session.get(), R"({"id":4,"method":"Debugger.resume"})");
  });
  bool served = ServeUntil([&] { return inbox.Find("\"id\":2") >= 0; });
  io.join();
  ASSERT_TRUE(served);
  int paused = inbox.Find("Debugger.paused");
  int resumed = inbox.Find("\"id\":4");
  int evaluated = inbox.Find("\"id\":2");
  ASSERT_GE(paused, 0);
  EXPECT_LT(paused, resumed);
  EXPECT_LT(resumed, evaluated);
  EXPECT_NE(inbox.at(evaluated).find("\"value\":7"), std::string::npos);
  session.reset();
  setup_.env()->RunAndClearInterrupts();
}

TEST_F(InspectorDispatchTest, ObjectIdsCountFromTwoPerHandle) {
  std::shared_ptr<MainThreadHandle> handle = Handle();
  EXPECT_EQ(handle->TakeObjectId(), 2);
  EXPECT_EQ(handle->TakeObjectId(), 3);
  EXPECT_EQ(Handle(), handle);
}

TEST_F(InspectorDispatchTest, ExpiredHandleRefusesQuietly) {
  Inbox inbox;
  std::shared_ptr<MainThreadHandle> handle = Handle();
  std::unique_ptr<InspectorSession> early =
      handle->Connect(std::make_unique<InboxDelegate>(&inbox), true);
  EXPECT_FALSE(handle->Expired());
  setup_.Teardown();
  EXPECT_TRUE(handle->Expired());
  std::thread([&] {
    std::unique_ptr<InspectorSession> late =
        handle->Connect(std::make_unique<InboxDelegate>(&inbox), true);
    Send(late.get(), R"({"id":1,"method":"Runtime.evaluate"})");
    Send(early.get(), R"({"id":1,"method":"Runtime.evaluate"})");
    early.reset();
  }).join();
  EXPECT_EQ(inbox.size(), 0u);
}

// A fatal exception reaches front ends of other threads with where it was
// thrown; in-process sessions, which end with the thread, are not told.
class UncaughtExceptionTest : public InspectorDispatchTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(UncaughtExceptionTest, ReachesRemoteFrontEndsOnly) {
  const bool remote = GetParam();
  vorn::inspector::Agent* agent = setup_.env()->inspector_agent();
  Inbox inbox;
  std::unique_ptr<InspectorSession> session =
      remote ? Handle()->Connect(std::make_unique<InboxDelegate>(&inbox), true)
             : agent->Connect(std::make_unique<InboxDelegate>(&inbox), false);
  Send(session.get(), R"({"id":1,"method":"Runtime.enable"})");
  setup_.env()->RunAndClearInterrupts();
  ASSERT_GE(inbox.Find("\"id\":1"), 0);

  v8::Isolate* isolate = setup_.isolate();
  v8::HandleScope scope(isolate);
  v8::TryCatch try_catch(isolate);
  v8::ScriptOrigin origin(isolate,
                          vorn::OneByteString(isolate, "/srv/app/boom.js"));
  v8::Local<v8::Script> script =
      v8::Script::Compile(
          setup_.context(),
          vorn::OneByteString(
              isolate, "function f() {\n  throw new TypeError('boom');\n}\nf();"),
          &origin)
          .ToLocalChecked();
  EXPECT_TRUE(script->Run(setup_.context()).IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  agent->ReportUncaughtException(try_catch.Exception(), try_catch.Message());
  setup_.env()->RunAndClearInterrupts();

  int thrown = inbox.Find("Runtime.exceptionThrown");
  ASSERT_EQ(thrown >= 0, remote);
  if (!remote) return;
  std::string event = inbox.at(thrown);
  for (const char* part : {"\"text\":\"Uncaught\"", "TypeError: boom",
                           "\"url\":\"/srv/app/boom.js\"",
                           "\"lineNumber\":1"}) {
    EXPECT_NE(event.find(part), std::string::npos) << part << " in " << event;
  }
  session.reset();
  setup_.env()->RunAndClearInterrupts();
}

INSTANTIATE_TEST_SUITE_P(Sessions, UncaughtExceptionTest, ::testing::Bool());

}  // namespace
