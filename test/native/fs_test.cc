// The fs binding's native helpers (program names, recursive mkdir on a
// scratch directory, without an environment), and writes cut short by the
// file-size limit in a child runtime.
#include "vorn_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "run_vorn.h"
#include "vorn_file-inl.h"

namespace {

using vorn::fs::Basename;
using vorn::fs::FSReqWrapSync;
using vorn::fs::MKDirpSync;

TEST(FsBasenameTest, StripsDirectoryAndExtension) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"/usr/bin/prog.exe", ".exe", "prog"},
      {"prog", ".exe", "prog"},
      {"/a/.exe", ".exe", ""},
      {"/usr/bin/prog", "", "prog"},
      {"dir/", ".exe", ""},
      {".exe", ".exe", ""},
      {"x.exe.exe", ".exe", "x.exe"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Basename(c.path, c.extension), c.expected) << c.path;
}

class FsScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-fs-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  // The result and the first directory made.
  std::pair<int, std::string> Run(const std::string& path) {
    FSReqWrapSync req_wrap;
    int err = MKDirpSync(nullptr, &req_wrap.req, path, 0755);
    std::string first;
    if (req_wrap.continuation_data != nullptr)
      first = req_wrap.continuation_data->first_path();
    return {err, first};
  }

  std::string dir_;
};

TEST_F(FsScratchTest, CreatesParentsAndReportsTheFirst) {
  ASSERT_EQ(mkdir((dir_ + "/have").c_str(), 0755), 0);
  ASSERT_EQ(close(creat((dir_ + "/file").c_str(), 0644)), 0);
  struct Case {
    const char* path;
    int result;
    const char* first;  // below the scratch directory, or "" for none
  };
  const Case cases[] = {
      {"/a/b/c", 0, "/a"},
      {"/have/x/y", 0, "/have/x"},
      {"/have", 0, ""},
      {"/t/u/", 0, "/t"},
      {"/file", UV_EEXIST, ""},
      {"/file/x", UV_ENOTDIR, ""},
      {"/have/../file/x/y", UV_ENOTDIR, ""},
  };
  for (const Case& c : cases) {
    auto [err, first] = Run(dir_ + c.path);
    EXPECT_EQ(err, c.result) << c.path;
    EXPECT_EQ(first, *c.first ? dir_ + c.first : std::string()) << c.path;
  }
}

TEST_F(FsScratchTest, EndsWhenTheWorkingDirectoryIsGone) {
  char home[4096];
  ASSERT_NE(getcwd(home, sizeof(home)), nullptr);
  const std::string gone = dir_ + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  auto [err, first] = Run("x/y/z");
  ASSERT_EQ(chdir(home), 0);
  EXPECT_EQ(err, UV_ENOENT);
  EXPECT_EQ(first, "");
}

// Under a 10-byte file-size limit a 20-byte write is cut short and reports
// the 10 bytes it wrote; the next one fails with EFBIG. In every form.
TEST_F(FsScratchTest, ShortWritesReportWhatWasWritten) {
  const char* script = R"(
    const { internalBinding } = require('internal/test/binding');
    const b = internalBinding('fs');
    const { fs: c } = internalBinding('constants');
    const file = process.env.SHORT_WRITE_FILE;
    const data = Buffer.alloc(20, 0x61);
    const open = () => b.open(file, c.O_WRONLY | c.O_CREAT | c.O_TRUNC, 0o644,
                              undefined, {});
    const forms = {
      sync: (args) => {
        const ctx = {};
        const n = b.writeBuffer(...args, undefined, ctx);
        return ctx.errno === undefined ? n : ctx.errno;
      },
      callback: (args) => new Promise((resolve) => {
        const req = new b.FSReqCallback();
        req.oncomplete = (err, n) => resolve(err ? err.errno : n);
        b.writeBuffer(...args, req);
      }),
      promise: (args) => b.writeBuffer(...args, b.kUsePromises)
        .then((n) => n, (err) => err.errno),
    };
    (async () => {
      for (const [name, write] of Object.entries(forms)) {
        const fd = open();
        const first = await write([fd, data, 0, 20, 0]);
        const second = await write([fd, data, 0, 20, 10]);
        b.close(fd, undefined, {});
        console.log(name, first, second);
      }
    })();
  )";
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  vorn_test::RunResult r = vorn_test::RunVorn(
      {"--expose-internals", "--no-warnings", "-e", script},
      {"SHORT_WRITE_FILE=" + dir_ + "/limited"});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "sync 10 -27\ncallback 10 -27\npromise 10 -27\n") << r.err;
}

// A handle collected over a descriptor that is already closed cannot close
// it: the failure is thrown from an immediate, where nothing can catch it.
TEST(FsFileHandleTest, FailedCloseOnCollectionIsUncaught) {
  const char* script = R"(
    const { internalBinding } = require('internal/test/binding');
    const b = internalBinding('fs');
    const fd = b.open('/dev/null', 0, 0, undefined, {});
    (() => { new b.FileHandle(fd); })();
    b.close(fd, undefined, {});
    globalThis.gc();
    setTimeout(() => {}, 100);
  )";
  vorn_test::RunResult r = vorn_test::RunVorn(
      {"--expose-internals", "--expose-gc", "--no-warnings", "-e", script});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("on garbage collection failed"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("EBADF"), std::string::npos) << r.err;
}

}  // namespace
