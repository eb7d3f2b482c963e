/* The C floor of bench/crypto: the same work straight over OpenSSL's EVP
 * interface. Prints the seconds the work took.
 *   floor digest NAME MIB      NAME over MIB MiB in 64 KiB updates
 *   floor file NAME PATH       NAME over a file read in 64 KiB chunks
 *   floor oneshot NAME COUNT   COUNT one-shot digests of 64 bytes
 *   floor random MIB           MIB MiB of RAND_bytes into new 64 KiB blocks
 *   floor scrypt N COUNT       COUNT scrypt derivations (r 8, p 1, 64 bytes) */
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static unsigned char chunk[65536];

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* mode = argv[1];
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len;
  memset(chunk, 'x', sizeof(chunk));
  double start = now();
  if (strcmp(mode, "digest") == 0 || strcmp(mode, "file") == 0) {
    const EVP_MD* type = EVP_get_digestbyname(argv[2]);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, type, NULL);
    if (strcmp(mode, "digest") == 0) {
      long chunks = atol(argv[3]) * 16;
      for (long i = 0; i < chunks; i++) EVP_DigestUpdate(ctx, chunk, sizeof(chunk));
    } else {
      FILE* f = fopen(argv[3], "rb");
      size_t n;
      while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) EVP_DigestUpdate(ctx, chunk, n);
      fclose(f);
    }
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
  } else if (strcmp(mode, "oneshot") == 0) {
    long count = atol(argv[3]);
    for (long i = 0; i < count; i++) {
      /* As a runtime must: look the name up and make a context each time. */
      EVP_MD_CTX* ctx = EVP_MD_CTX_new();
      EVP_DigestInit_ex(ctx, EVP_get_digestbyname(argv[2]), NULL);
      EVP_DigestUpdate(ctx, chunk, 64);
      EVP_DigestFinal_ex(ctx, md, &len);
      EVP_MD_CTX_free(ctx);
    }
  } else if (strcmp(mode, "random") == 0) {
    /* Each result is new memory, as randomBytes' is. */
    long chunks = atol(argv[2]) * 16;
    for (long i = 0; i < chunks; i++) {
      unsigned char* out = malloc(sizeof(chunk));
      RAND_bytes(out, sizeof(chunk));
      free(out);
    }
  } else if (strcmp(mode, "scrypt") == 0) {
    long count = atol(argv[3]);
    for (long i = 0; i < count; i++)
      EVP_PBE_scrypt("password", 8, (const unsigned char*)"salt", 4,
                     strtoull(argv[2], NULL, 10), 8, 1, 0, md, 64);
  } else {
    return 2;
  }
  printf("%.6f\n", now() - start);
  return 0;
}
