// The CommonJS export lexer against esbuild: ES module fixtures compiled to
// CommonJS by Debian's esbuild (installed by tools/install-deps.sh), whose
// outputs both lexer builds must read the ES sources' export names from.

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_vorn.h"

extern char** environ;

namespace {

int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(TarselTest, FindsTheExportsOfEsbuildOutput) {
  namespace fs = std::filesystem;
  std::string esm = vorn_test::Fixture("tarsel/esm");
  char dir_template[] = "/tmp/vorn-tarsel-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string out = dir_template;

  // --charset=utf8 keeps non-ASCII names as written: the lexer takes no
  // escaped identifiers.
  std::vector<std::string> esbuild = {"esbuild", "--format=cjs", "--platform=node",
                                      "--charset=utf8", "--log-level=warning",
                                      "--outdir=" + out};
  size_t sources = 0;
  for (const auto& entry : fs::directory_iterator(esm)) {
    esbuild.push_back(entry.path().string());
    sources++;
  }
  ASSERT_EQ(Spawn(esbuild), 0) << "esbuild failed (is it installed? tools/install-deps.sh)";

  vorn_test::RunResult r = vorn_test::RunVorn(
      {"--expose-internals", vorn_test::Fixture("tarsel/esbuild-check.js"), esm, out});
  fs::remove_all(out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "checked " + std::to_string(sources) + "\n") << r.err;
}

}  // namespace
