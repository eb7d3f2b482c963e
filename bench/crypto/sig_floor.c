/* The C floor of bench/crypto/sig.sh: the same signatures and key pairs
 * over OpenSSL's EVP interface, a digest and key context per operation as
 * a runtime must make them; prints the seconds the work took.
 *   sig_floor sign PEM COUNT | verify PEM COUNT | keygen ec|ed25519 COUNT */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static EVP_PKEY* read_key(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) exit(1);
  EVP_PKEY* pkey = PEM_read_PrivateKey(f, NULL, NULL, NULL);
  fclose(f);
  if (pkey == NULL) exit(1);
  return pkey;
}

static const EVP_MD* digest_for(EVP_PKEY* pkey) {
  return EVP_PKEY_get_id(pkey) == EVP_PKEY_ED25519 ? NULL : EVP_sha256();
}

static size_t sign_once(EVP_PKEY* pkey, const unsigned char* msg, size_t len,
                        unsigned char* sig, size_t sig_size) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t sig_len = sig_size;
  if (EVP_DigestSignInit(ctx, NULL, digest_for(pkey), NULL, pkey) <= 0 ||
      EVP_DigestSign(ctx, sig, &sig_len, msg, len) <= 0) {
    exit(1);
  }
  EVP_MD_CTX_free(ctx);
  return sig_len;
}

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const char* mode = argv[1];
  long count = atol(argv[3]);
  unsigned char msg[32];
  unsigned char sig[1024];
  memset(msg, 'm', sizeof(msg));
  double start;

  if (strcmp(mode, "sign") == 0) {
    EVP_PKEY* pkey = read_key(argv[2]);
    start = now();
    for (long i = 0; i < count; i++) sign_once(pkey, msg, sizeof(msg), sig, sizeof(sig));
  } else if (strcmp(mode, "verify") == 0) {
    EVP_PKEY* pkey = read_key(argv[2]);
    size_t sig_len = sign_once(pkey, msg, sizeof(msg), sig, sizeof(sig));
    start = now();
    for (long i = 0; i < count; i++) {
      EVP_MD_CTX* ctx = EVP_MD_CTX_new();
      if (EVP_DigestVerifyInit(ctx, NULL, digest_for(pkey), NULL, pkey) <= 0 ||
          EVP_DigestVerify(ctx, sig, sig_len, msg, sizeof(msg)) != 1) {
        return 1;
      }
      EVP_MD_CTX_free(ctx);
    }
  } else if (strcmp(mode, "keygen") == 0) {
    int ec = strcmp(argv[2], "ec") == 0;
    start = now();
    for (long i = 0; i < count; i++) {
      EVP_PKEY* pkey = ec ? EVP_PKEY_Q_keygen(NULL, NULL, "EC", "P-256")
                          : EVP_PKEY_Q_keygen(NULL, NULL, "ED25519");
      if (pkey == NULL) return 1;
      EVP_PKEY_free(pkey);
    }
  } else {
    return 2;
  }
  printf("%.6f\n", now() - start);
  return 0;
}
