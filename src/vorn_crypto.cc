// Binding "crypto": OpenSSL set up once per process, then each crypto area
// installs its part of the binding in a fixed order.
#include "crypto/crypto_aes.h"
#include "crypto/crypto_cipher.h"
#include "crypto/crypto_context.h"
#include "crypto/crypto_dh.h"
#include "crypto/crypto_dsa.h"
#include "crypto/crypto_ec.h"
#include "crypto/crypto_hash.h"
#include "crypto/crypto_hkdf.h"
#include "crypto/crypto_hmac.h"
#include "crypto/crypto_keygen.h"
#include "crypto/crypto_keys.h"
#include "crypto/crypto_pbkdf2.h"
#include "crypto/crypto_random.h"
#include "crypto/crypto_rsa.h"
#include "crypto/crypto_scrypt.h"
#include "crypto/crypto_sig.h"
#include "crypto/crypto_spkac.h"
#include "crypto/crypto_timing.h"
#include "crypto/crypto_util.h"
#include "crypto/crypto_x509.h"
#include "vorn_binding.h"

namespace vorn {

using v8::Context;
using v8::Local;
using v8::Object;
using v8::Value;

namespace crypto {

// The areas in installation order.
#define VORN_CRYPTO_AREAS(V)                                                  \
  V(AES)                                                                      \
  V(CipherBase)                                                               \
  V(DiffieHellman)                                                            \
  V(DSAAlg)                                                                   \
  V(ECDH)                                                                     \
  V(Hash)                                                                     \
  V(HKDFJob)                                                                  \
  V(Hmac)                                                                     \
  V(Keygen)                                                                   \
  V(Keys)                                                                     \
  V(NativeKeyObject)                                                          \
  V(PBKDF2Job)                                                                \
  V(Random)                                                                   \
  V(RSAAlg)                                                                   \
  V(SecureContext)                                                            \
  V(Sign)                                                                     \
  V(SPKAC)                                                                    \
  V(Timing)                                                                   \
  V(Util)                                                                     \
  V(Verify)                                                                   \
  V(X509Certificate)                                                          \
  V(ScryptJob)

void Initialize(Local<Object> target,
                Local<Value> unused,
                Local<Context> context,
                void* priv) {
  Environment* env = Environment::GetCurrent(context);

  if (!InitCryptoOnce(env->isolate())) return;

#define V(Area) Area::Initialize(env, target);
  VORN_CRYPTO_AREAS(V)
#undef V
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
#define V(Area) Area::RegisterExternalReferences(registry);
  VORN_CRYPTO_AREAS(V)
#undef V
}

}  // namespace crypto
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(crypto, vorn::crypto::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(crypto, vorn::crypto::RegisterExternalReferences)
