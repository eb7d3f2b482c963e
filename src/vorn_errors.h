#ifndef SRC_VORN_ERRORS_H_
#define SRC_VORN_ERRORS_H_

#include <string>

#include "debug_utils.h"
#include "env.h"
#include "util.h"
#include "v8.h"

namespace vorn {

// Prints "FATAL ERROR: location message" (or without the location), may
// write a diagnostic report, flushes stderr and aborts.
[[noreturn]] void FatalError(const char* location, const char* message);
[[noreturn]] void OnFatalError(const char* location, const char* message);
[[noreturn]] void OOMErrorHandler(const char* location, bool is_heap_oom);

// The line FatalError prints, newline included.
std::string FormatFatalErrorMessage(const char* location, const char* message);

// Where the source arrow of an exception goes.
enum ErrorHandlingMode { CONTEXTIFY_ERROR, FATAL_ERROR, MODULE_ERROR };

void AppendExceptionLine(Environment* env,
                         v8::Local<v8::Value> er,
                         v8::Local<v8::Message> message,
                         enum ErrorHandlingMode mode);

// The source line of a message and a caret line under the failing range;
// empty when the message has no source line.
std::string GetErrorSource(v8::Isolate* isolate,
                           v8::Local<v8::Context> context,
                           v8::Local<v8::Message> message,
                           bool* added_exception_line);

void PrintStackTrace(v8::Isolate* isolate, v8::Local<v8::StackTrace> stack);
void PrintCaughtException(v8::Isolate* isolate,
                          v8::Local<v8::Context> context,
                          const v8::TryCatch& try_catch);
void ReportFatalException(Environment* env,
                          v8::Local<v8::Value> error,
                          v8::Local<v8::Message> message);

// One row per code: (code, class, default message or nullptr). The class is
// one of the engine's v8::Exception factories.
#define ERRORS_WITH_CODE(V)                                                   \
  V(ERR_BUFFER_OUT_OF_BOUNDS, RangeError, nullptr)                            \
  V(ERR_BUFFER_CONTEXT_NOT_AVAILABLE,                                         \
    Error,                                                                    \
    "Buffer is not available for the current Context")                        \
  V(ERR_BUFFER_TOO_LARGE,                                                     \
    Error,                                                                    \
    "Cannot create a Buffer larger than 0x100000000 bytes")                   \
  V(ERR_CLOSED_MESSAGE_PORT, Error, "Cannot send data on closed MessagePort") \
  V(ERR_CONSTRUCT_CALL_INVALID, TypeError, "Constructor cannot be called")    \
  V(ERR_CONSTRUCT_CALL_REQUIRED,                                              \
    TypeError,                                                                \
    "Cannot call constructor without `new`")                                  \
  V(ERR_CRYPTO_INITIALIZATION_FAILED, Error, "Initialization failed")         \
  V(ERR_CRYPTO_INVALID_AUTH_TAG, TypeError, nullptr)                          \
  V(ERR_CRYPTO_INVALID_COUNTER, TypeError, "Invalid counter")                 \
  V(ERR_CRYPTO_INVALID_CURVE, TypeError, "Invalid EC curve name")             \
  V(ERR_CRYPTO_INVALID_DIGEST, TypeError, nullptr)                   \
  V(ERR_CRYPTO_INVALID_IV, TypeError, "Invalid initialization vector")        \
  V(ERR_CRYPTO_INVALID_JWK, TypeError, nullptr)                  \
  V(ERR_CRYPTO_INVALID_KEYLEN, RangeError, nullptr)              \
  V(ERR_CRYPTO_INVALID_KEYPAIR, RangeError, "Invalid key pair")               \
  V(ERR_CRYPTO_INVALID_KEYTYPE, RangeError, "Invalid key type")               \
  V(ERR_CRYPTO_INVALID_MESSAGELEN, RangeError, "Invalid message length")      \
  V(ERR_CRYPTO_INVALID_SCRYPT_PARAMS, RangeError, "Invalid scrypt params")    \
  V(ERR_CRYPTO_INVALID_STATE, Error, nullptr)                         \
  V(ERR_CRYPTO_INVALID_TAG_LENGTH, RangeError, "Invalid taglength")           \
  V(ERR_CRYPTO_JWK_UNSUPPORTED_CURVE, Error, nullptr)                         \
  V(ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE, Error, "Unsupported JWK Key Type.")  \
  V(ERR_CRYPTO_OPERATION_FAILED, Error, nullptr)                   \
  V(ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH,                                      \
    RangeError,                                                               \
    "Input buffers must have the same byte length")                           \
  V(ERR_CRYPTO_UNKNOWN_CIPHER, Error, "Unknown cipher")                       \
  V(ERR_CRYPTO_UNKNOWN_DH_GROUP, Error, "Unknown DH group")                   \
  V(ERR_CRYPTO_UNSUPPORTED_OPERATION, Error, "Unsupported crypto operation")  \
  V(ERR_DLOPEN_DISABLED,                                                      \
    Error,                                                                    \
    "Cannot load native addon because loading addons is disabled.")           \
  V(ERR_DLOPEN_FAILED, Error, nullptr)                                        \
  V(ERR_ENCODING_INVALID_ENCODED_DATA, TypeError, nullptr)                    \
  V(ERR_EXECUTION_ENVIRONMENT_NOT_AVAILABLE,                                  \
    Error,                                                                    \
    "Context not associated with Vorn.js environment")                        \
  V(ERR_INSPECTOR_NOT_AVAILABLE, Error, "Inspector is not available")        \
  V(ERR_INVALID_ADDRESS, Error, nullptr)                                      \
  V(ERR_INVALID_ARG_TYPE, TypeError, nullptr)                                 \
  V(ERR_INVALID_ARG_VALUE, TypeError, nullptr)                                \
  V(ERR_INVALID_MODULE, Error, nullptr)                                       \
  V(ERR_INVALID_OBJECT_DEFINE_PROPERTY, TypeError, nullptr)                   \
  V(ERR_INVALID_THIS, TypeError, nullptr)                                     \
  V(ERR_INVALID_TRANSFER_OBJECT,                                              \
    TypeError,                                                                \
    "Found invalid object in transferList")                                   \
  V(ERR_MEMORY_ALLOCATION_FAILED, Error, "Failed to allocate memory")         \
  V(ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE,                                   \
    Error,                                                                    \
    "A message object could not be deserialized successfully in the target "  \
    "vm.Context")                                                             \
  V(ERR_MISSING_ARGS, TypeError, nullptr)                                     \
  V(ERR_MISSING_PASSPHRASE,                                                   \
    TypeError,                                                                \
    "Passphrase required for encrypted key")                                  \
  V(ERR_MISSING_TRANSFERABLE_IN_TRANSFER_LIST,                                \
    TypeError,                                                                \
    "Object that needs transfer was found in message but not listed in "      \
    "transferList")                                                           \
  V(ERR_NON_CONTEXT_AWARE_DISABLED,                                           \
    Error,                                                                    \
    "Loading non context-aware native addons has been disabled")              \
  V(ERR_OSSL_EVP_INVALID_DIGEST, Error, "Invalid digest used")                \
  V(ERR_OUT_OF_RANGE, RangeError, nullptr)                                    \
  V(ERR_SCRIPT_EXECUTION_INTERRUPTED,                                         \
    Error,                                                                    \
    "Script execution was interrupted by `SIGINT`")                           \
  V(ERR_SCRIPT_EXECUTION_TIMEOUT, Error, nullptr)                             \
  V(ERR_STRING_TOO_LONG, Error, nullptr)                                      \
  V(ERR_TLS_INVALID_PROTOCOL_METHOD, TypeError, nullptr)                      \
  V(ERR_UNKNOWN_ENCODING, TypeError, nullptr)                                 \
  V(ERR_VM_MODULE_CACHED_DATA_REJECTED,                                       \
    Error,                                                                    \
    "cachedData buffer was rejected")                                         \
  V(ERR_VM_MODULE_LINK_FAILURE, Error, nullptr)                               \
  V(ERR_MISSING_PLATFORM_FOR_WORKER,                                         \
    Error,                                                                    \
    "The V8 platform used by this instance of Vorn does not support "        \
    "creating Workers")                                                       \
  V(ERR_WORKER_INIT_FAILED, Error, nullptr)                                   \
  V(ERR_WASI_NOT_STARTED, Error, "wasi.start() has not been called")

namespace errors_internal {

// An error of the given class with `code` set; a message of its own is used
// exactly as given, a format with arguments goes through SPrintF.
v8::Local<v8::Object> MakeCodedError(v8::Isolate* isolate,
                                     v8::Local<v8::Value> (*make)(
                                         v8::Local<v8::String>),
                                     const char* code,
                                     const std::string& message);

template <typename... Args>
inline std::string FormatMessage(const char* default_message,
                                 const char* format,
                                 Args&&... args) {
  if constexpr (sizeof...(Args) == 0) {
    // A lone text may hold "%" (e.g. from a path); it is not a format.
    return format != nullptr ? std::string(format)
                             : std::string(default_message != nullptr
                                               ? default_message
                                               : "");
  } else {
    return SPrintF(format, std::forward<Args>(args)...);
  }
}

}  // namespace errors_internal

#define V(code, type, default_message)                                        \
  inline const char* code##_DEFAULT_MESSAGE() { return default_message; }     \
  template <typename... Args>                                                 \
  inline v8::Local<v8::Object> code(                                          \
      v8::Isolate* isolate, const char* format, Args&&... args) {             \
    return errors_internal::MakeCodedError(                                   \
        isolate,                                                              \
        v8::Exception::type,                                                  \
        #code,                                                                \
        errors_internal::FormatMessage(                                       \
            default_message, format, std::forward<Args>(args)...));           \
  }                                                                           \
  inline v8::Local<v8::Object> code(v8::Isolate* isolate,                     \
                                    const std::string& message) {             \
    return errors_internal::MakeCodedError(                                   \
        isolate, v8::Exception::type, #code, message);                        \
  }                                                                           \
  inline v8::Local<v8::Object> code(v8::Isolate* isolate) {                   \
    return code(isolate, static_cast<const char*>(nullptr));                  \
  }                                                                           \
  template <typename... Args>                                                 \
  inline void THROW_##code(                                                   \
      v8::Isolate* isolate, const char* format, Args&&... args) {             \
    isolate->ThrowException(                                                  \
        code(isolate, format, std::forward<Args>(args)...));                  \
  }                                                                           \
  inline void THROW_##code(v8::Isolate* isolate,                              \
                           const std::string& message) {                      \
    isolate->ThrowException(code(isolate, message));                          \
  }                                                                           \
  inline void THROW_##code(v8::Isolate* isolate) {                            \
    isolate->ThrowException(code(isolate));                                   \
  }                                                                           \
  template <typename... Args>                                                 \
  inline void THROW_##code(                                                   \
      Environment* env, const char* format, Args&&... args) {                 \
    THROW_##code(env->isolate(), format, std::forward<Args>(args)...);        \
  }                                                                           \
  inline void THROW_##code(Environment* env, const std::string& message) {    \
    THROW_##code(env->isolate(), message);                                    \
  }                                                                           \
  inline void THROW_##code(Environment* env) { THROW_##code(env->isolate()); }
ERRORS_WITH_CODE(V)
#undef V

// "Cannot create a string longer than 0x%x characters", with the engine's
// maximum string length.
void ThrowErrStringTooLong(v8::Isolate* isolate);

namespace errors {

class TryCatchScope : public v8::TryCatch {
 public:
  enum class CatchMode { kNormal, kFatal };

  explicit TryCatchScope(Environment* env, CatchMode mode = CatchMode::kNormal)
      : v8::TryCatch(env->isolate()), env_(env), mode_(mode) {}
  // A caught exception of a fatal scope is reported and ends the process
  // with exit code 7.
  ~TryCatchScope();

  TryCatchScope(const TryCatchScope&) = delete;
  TryCatchScope(TryCatchScope&&) = delete;
  TryCatchScope& operator=(const TryCatchScope&) = delete;
  TryCatchScope& operator=(TryCatchScope&&) = delete;
  void* operator new(std::size_t count) = delete;
  void* operator new[](std::size_t count) = delete;

 private:
  Environment* env_;
  CatchMode mode_;
};

// Hands an exception to process._fatalException(); ends the process when
// nothing handles it.
void TriggerUncaughtException(v8::Isolate* isolate,
                              v8::Local<v8::Value> error,
                              v8::Local<v8::Message> message,
                              bool from_promise = false);
void TriggerUncaughtException(v8::Isolate* isolate,
                              const v8::TryCatch& try_catch);

void DecorateErrorStack(Environment* env,
                        const errors::TryCatchScope& try_catch);

// Whether the script side turned source maps on (setSourceMapsEnabled).
bool SourceMapsEnabled(Environment* env);

// The exit codes of the fatal-exception path.
enum ExitCode : int {
  kNoFailure = 0,
  kGenericUserError = 1,
  kInvalidFatalExceptionMonkeyPatching = 6,
  kExceptionInFatalExceptionHandler = 7,
};

}  // namespace errors

}  // namespace vorn

#endif  // SRC_VORN_ERRORS_H_
