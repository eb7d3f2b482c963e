#ifndef SRC_CRYPTO_CRYPTO_TIMING_H_
#define SRC_CRYPTO_CRYPTO_TIMING_H_

#include "crypto/crypto_util.h"

namespace vorn {
namespace crypto {
namespace Timing {
void Initialize(Environment* env, v8::Local<v8::Object> target);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);
}  // namespace Timing
}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_TIMING_H_
