// Compiler and export macros shared by the engine headers.
#ifndef V8CONFIG_H_
#define V8CONFIG_H_

#define V8_EXPORT __attribute__((visibility("default")))
#define V8_PLATFORM_EXPORT V8_EXPORT
#define V8_INLINE inline __attribute__((always_inline))
#define V8_NOINLINE __attribute__((noinline))
#define V8_WARN_UNUSED_RESULT __attribute__((warn_unused_result))
#define V8_NODISCARD
#define V8_DEPRECATED(message) [[deprecated(message)]]
#define V8_DEPRECATE_SOON(message)
#define V8_LIKELY(c) __builtin_expect(!!(c), 1)
#define V8_UNLIKELY(c) __builtin_expect(!!(c), 0)
#define V8_HAS_ATTRIBUTE_VISIBILITY 1
#define V8_OS_LINUX 1
#define V8_OS_POSIX 1
#define V8_HOST_ARCH_X64 1
#define V8_TARGET_ARCH_X64 1
#define V8_ENABLE_WEBASSEMBLY 1

#endif  // V8CONFIG_H_
