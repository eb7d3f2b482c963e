// Runs the engine suites with one platform for the whole process.
#include <gtest/gtest.h>

#include <memory>

#include "engine_test.h"
#include "libplatform/libplatform.h"
#include "v8.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  v8::V8::SetFlagsFromString("--expose-gc");
  if (engine_test::GcStress()) v8::V8::SetFlagsFromString("--gc-interval=97");
  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(platform.get());
  v8::V8::Initialize();
  int result = RUN_ALL_TESTS();
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  return result;
}
