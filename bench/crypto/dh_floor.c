/* The C floor of the key-agreement and key-pair rows of bench/crypto: the
 * same work over OpenSSL. Prints the seconds COUNT operations took.
 *   dh_floor ecdh COUNT      P-256 derivations on one prepared context
 *   dh_floor x25519 COUNT    X25519 derivations on one prepared context
 *   dh_floor ffdh COUNT      modp14 (RFC 3526, 2048 bits) DH_compute_key
 *   dh_floor keygen-ec COUNT EVP keygen of P-256 key pairs */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static EVP_PKEY* keygen(int id) {
  EVP_PKEY* key = NULL;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(id, NULL);
  if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0) exit(1);
  if (id == EVP_PKEY_EC &&
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1) <= 0)
    exit(1);
  if (EVP_PKEY_keygen(ctx, &key) <= 0) exit(1);
  EVP_PKEY_CTX_free(ctx);
  return key;
}

static double derive(int id, long count) {
  EVP_PKEY* a = keygen(id);
  EVP_PKEY* b = keygen(id);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(a, NULL);
  unsigned char secret[64];
  size_t len = sizeof(secret);
  if (EVP_PKEY_derive_init(ctx) <= 0 || EVP_PKEY_derive_set_peer(ctx, b) <= 0)
    exit(1);
  double start = now();
  for (long i = 0; i < count; i++) {
    len = sizeof(secret);
    if (EVP_PKEY_derive(ctx, secret, &len) <= 0) exit(1);
  }
  double took = now() - start;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(a);
  EVP_PKEY_free(b);
  return took;
}

static DH* modp14(void) {
  DH* dh = DH_new();
  BIGNUM* g = BN_new();
  BN_set_word(g, 2);
  if (!DH_set0_pqg(dh, BN_get_rfc3526_prime_2048(NULL), NULL, g) ||
      !DH_generate_key(dh))
    exit(1);
  return dh;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* mode = argv[1];
  long count = atol(argv[2]);
  double took;
  if (strcmp(mode, "ecdh") == 0) {
    took = derive(EVP_PKEY_EC, count);
  } else if (strcmp(mode, "x25519") == 0) {
    took = derive(EVP_PKEY_X25519, count);
  } else if (strcmp(mode, "ffdh") == 0) {
    DH* a = modp14();
    DH* b = modp14();
    const BIGNUM* peer;
    DH_get0_key(b, &peer, NULL);
    unsigned char secret[256];
    double start = now();
    for (long i = 0; i < count; i++)
      if (DH_compute_key(secret, peer, a) <= 0) exit(1);
    took = now() - start;
  } else if (strcmp(mode, "keygen-ec") == 0) {
    double start = now();
    for (long i = 0; i < count; i++) EVP_PKEY_free(keygen(EVP_PKEY_EC));
    took = now() - start;
  } else {
    return 2;
  }
  printf("%.6f\n", took);
  return 0;
}
