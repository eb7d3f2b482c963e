/* The C floor of bench/crypto/webcrypto.sh: what the Web Crypto rows ask of
 * OpenSSL and no more, on one thread (the runtime's rows run a one-thread
 * pool); prints the seconds the work took.
 *   webcrypto_floor digest COUNT   COUNT SHA-256 digests of 1 MiB
 *   webcrypto_floor gcm COUNT      COUNT AES-256-GCM encryptions of 1 MiB,
 *                                  a cipher context each, as a job has */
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

enum { kSize = 1 << 20 };

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* mode = argv[1];
  long count = atol(argv[2]);
  unsigned char* in = malloc(kSize);
  unsigned char* out = malloc(kSize + 16);
  unsigned char key[32], iv[12], md[EVP_MAX_MD_SIZE];
  unsigned int md_len;
  memset(in, 'x', kSize);
  memset(key, 1, sizeof(key));
  memset(iv, 2, sizeof(iv));

  double start = now();
  if (strcmp(mode, "digest") == 0) {
    for (long i = 0; i < count; i++)
      if (!EVP_Digest(in, kSize, md, &md_len, EVP_sha256(), NULL)) return 1;
  } else if (strcmp(mode, "gcm") == 0) {
    for (long i = 0; i < count; i++) {
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      int n, m;
      if (!EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), NULL, key, iv) ||
          !EVP_EncryptUpdate(ctx, out, &n, in, kSize) ||
          !EVP_EncryptFinal_ex(ctx, out + n, &m) ||
          !EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out + n + m)) {
        return 1;
      }
      EVP_CIPHER_CTX_free(ctx);
    }
  } else {
    return 2;
  }
  printf("%.6f\n", now() - start);
  free(in);
  free(out);
  return 0;
}
