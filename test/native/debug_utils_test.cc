// Native symbols, backtraces and libuv loop diagnostics.
#include "core_test_fixture.h"
#include "debug_utils.h"

#include <gtest/gtest.h>
#include <uv.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using vorn::NativeSymbolDebuggingContext;

TEST(NativeSymbolTest, LookupNamesAFunctionOfTheLibrary) {
  auto ctx = NativeSymbolDebuggingContext::New();
  void* address = reinterpret_cast<void*>(&vorn::DumpBacktrace);
  ASSERT_TRUE(ctx->IsMapped(address));
  NativeSymbolDebuggingContext::SymbolInfo info = ctx->LookupSymbol(address);
  // Demangled, with its parameter list.
  EXPECT_EQ(info.name, "vorn::DumpBacktrace(_IO_FILE*)");
  EXPECT_NE(info.filename.find("libdezoz2.so"), std::string::npos)
      << info.filename;
  EXPECT_EQ(info.line, 0u);
  EXPECT_EQ(info.dis, 0u);

  NativeSymbolDebuggingContext::SymbolInfo nowhere =
      ctx->LookupSymbol(reinterpret_cast<void*>(0x10));
  EXPECT_TRUE(nowhere.name.empty());
  EXPECT_TRUE(nowhere.filename.empty());
  EXPECT_FALSE(ctx->IsMapped(reinterpret_cast<void*>(0x10)));
}

TEST(NativeSymbolTest, DisplayForms) {
  struct Case {
    NativeSymbolDebuggingContext::SymbolInfo info;
    const char* expected;
  };
  const Case cases[] = {
      {{"f()", "", 0, 0}, "f()"},
      {{"f()", "/lib/x.so", 0, 0}, "f() [/lib/x.so]"},
      {{"f()", "/lib/x.so", 0, 16}, "f()+16 [/lib/x.so]"},
      {{"f()", "a.cc", 12, 0}, "f() [a.cc]:L12"},
      {{"", "", 0, 0}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.info.Display(), c.expected);
  }
}

TEST(NativeSymbolTest, StackTraceAndLoadedLibraries) {
  auto ctx = NativeSymbolDebuggingContext::New();
  void* frames[8];
  const int count = ctx->GetStackTrace(frames, 8);
  EXPECT_GT(count, 1);
  EXPECT_LE(count, 8);

  bool found = false;
  for (const std::string& path :
       NativeSymbolDebuggingContext::GetLoadedLibraries()) {
    EXPECT_FALSE(path.empty());
    if (path.find("libdezoz2.so") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found);
}

TEST(BacktraceTest, OneFrameALine) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  ASSERT_NE(stream, nullptr);
  vorn::DumpBacktrace(stream);
  fclose(stream);
  const std::string out(text, size);
  free(text);
  // " 1: 0x... name [object]", starting with the caller of DumpBacktrace
  // (here in the test program, whose symbols are not exported).
  EXPECT_EQ(out.compare(0, 6, " 1: 0x"), 0) << out;
  EXPECT_NE(out.substr(0, out.find('\n')).find("vorn_tests]"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.back(), '\n');
}

TEST(LoopDiagnosticsTest, PrintsOpenHandles) {
  uv_loop_t loop;
  ASSERT_EQ(uv_loop_init(&loop), 0);
  uv_timer_t timer;
  uv_timer_init(&loop, &timer);
  uv_timer_start(
      &timer, [](uv_timer_t*) {}, 1000, 0);

  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  vorn::PrintLibuvHandleInformation(&loop, stream);
  fclose(stream);
  const std::string out(text, size);
  free(text);
  EXPECT_NE(out.find("has open handles:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("] timer (active)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("has 1 open handles in total\n"), std::string::npos)
      << out;

  uv_close(reinterpret_cast<uv_handle_t*>(&timer), nullptr);
  uv_run(&loop, UV_RUN_DEFAULT);
  vorn::CheckedUvLoopClose(&loop);  // nothing left: returns
}

void CloseLoopWithTimer() {
  uv_loop_t loop;
  uv_loop_init(&loop);
  uv_timer_t timer;
  uv_timer_init(&loop, &timer);
  vorn::CheckedUvLoopClose(&loop);
}

TEST(LoopDiagnosticsDeathTest, ClosingALoopWithHandlesIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(CloseLoopWithTimer(),
               "\\] timer\n(.|\n)*uv_loop_close\\(\\) while having open "
               "handles");
}

TEST(EnvironmentDebugTest, CategoriesComeFromTheEnvironmentsVariables) {
  setenv("VORN_DEBUG_NATIVE", "WORKER,wasi", 1);
  vorn_test::CoreSetup setup;
  vorn::Environment* env = setup.env();
  vorn::EnabledDebugList* list = vorn::GetEnabledDebugList(env);
  unsetenv("VORN_DEBUG_NATIVE");
  EXPECT_TRUE(list->enabled(vorn::DebugCategory::WORKER));
  EXPECT_TRUE(list->enabled(vorn::DebugCategory::WASI));
  EXPECT_FALSE(list->enabled(vorn::DebugCategory::TLSWRAP));
  EXPECT_EQ(vorn::GetEnabledDebugList(env), list);  // read once
  EXPECT_EQ(vorn::GetEnabledDebugList(nullptr),
            &vorn::per_process::enabled_debug_list);

  testing::internal::CaptureStderr();
  vorn::Debug(env, vorn::DebugCategory::WASI, "call %s = %d\n", "fd_write", 0);
  vorn::Debug(env, vorn::DebugCategory::TLSWRAP, "not shown\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "call fd_write = 0\n");
}

}  // namespace
