#ifndef INCLUDE_V8_INITIALIZATION_H_
#define INCLUDE_V8_INITIALIZATION_H_

#include <cstddef>
#include <cstdint>

#include "v8-callbacks.h"
#include "v8-internal.h"

namespace v8 {

class Platform;

using EntropySource = bool (*)(unsigned char* buffer, size_t length);

class V8_EXPORT StartupData {
 public:
  bool CanBeRehashed() const { return false; }
  bool IsValid() const { return data != nullptr && raw_size > 0; }
  const char* data = nullptr;
  int raw_size = 0;
};

// Process-wide set-up and teardown of the engine.
class V8_EXPORT V8 {
 public:
  static void SetFlagsFromString(const char* str);
  static void SetFlagsFromString(const char* str, size_t length);
  static void SetFlagsFromCommandLine(int* argc, char** argv,
                                      bool remove_flags);
  static const char* GetVersion();
  static bool Initialize();
  static bool Dispose();
  static void InitializePlatform(Platform* platform);
  static void DisposePlatform();
  static void ShutdownPlatform() { DisposePlatform(); }
  static bool InitializeICU(const char* icu_data_file = nullptr);
  static bool InitializeICUDefaultLocation(const char* exec_path,
                                           const char* icu_data_file = nullptr);
  static void InitializeExternalStartupData(const char* directory_path) {}
  static void SetEntropySource(EntropySource source);
  static void SetFatalErrorHandler(FatalErrorCallback that);
  static bool EnableWebAssemblyTrapHandler(bool use_v8_signal_handler);
  static void SetDcheckErrorHandler(void (*)(const char*, int, const char*)) {}
  static bool IsDead();

 private:
  V8() = delete;
};

}  // namespace v8

#endif  // INCLUDE_V8_INITIALIZATION_H_
