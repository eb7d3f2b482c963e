// The build id SpiderMonkey writes into (and checks in) every encoded
// stencil: the engine's version, so bytes from another engine are refused.
#ifndef VORN_ENGINE_SRC_BUILD_ID_H_
#define VORN_ENGINE_SRC_BUILD_ID_H_

#include <js/BuildId.h>
#include <jsapi.h>

#include <cstring>

namespace v8 {
namespace internal {

inline bool BuildIdForCache(JS::BuildIdCharVector* out) {
  const char* version = JS_GetImplementationVersion();
  static const char kPrefix[] = "vorn-stencil-";
  return out->append(kPrefix, sizeof(kPrefix) - 1) &&
         out->append(version, std::strlen(version));
}

// Bytes of the self-hosted code's stencil, made at build time by
// selfhosted_cache_gen, and the engine version that made them.
extern const unsigned char kSelfHostedCache[];
extern const size_t kSelfHostedCacheLength;
extern const char kSelfHostedCacheVersion[];

}  // namespace internal
}  // namespace v8

#endif  // VORN_ENGINE_SRC_BUILD_ID_H_
