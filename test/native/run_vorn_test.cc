// The child-process helper itself: the interim runner prints and exits.

#include <fstream>

#include "gtest/gtest.h"
#include "run_vorn.h"

namespace {

TEST(RunVorn, CollectsOutputAndExitCode) {
  std::string path = testing::TempDir() + "/run_vorn_case.js";
  std::ofstream(path) << "console.log('out'); console.error('err');";
  vorn_test::RunResult r = vorn_test::RunVorn({path});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
}

}  // namespace
