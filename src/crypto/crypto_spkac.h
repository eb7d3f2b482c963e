#ifndef SRC_CRYPTO_CRYPTO_SPKAC_H_
#define SRC_CRYPTO_CRYPTO_SPKAC_H_

#include "crypto/crypto_util.h"

namespace vorn {
namespace crypto {
namespace SPKAC {
void Initialize(Environment* env, v8::Local<v8::Object> target);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);
}  // namespace SPKAC
}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_SPKAC_H_
