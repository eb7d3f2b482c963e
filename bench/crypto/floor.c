/* The C floor of bench/crypto: the same work straight over OpenSSL's EVP
 * interface. Prints the seconds the work took.
 *   floor digest NAME MIB      NAME over MIB MiB in 64 KiB updates
 *   floor file NAME PATH       NAME over a file read in 64 KiB chunks
 *   floor oneshot NAME COUNT   COUNT one-shot digests of 64 bytes
 *   floor random MIB           MIB MiB of RAND_bytes into new 64 KiB blocks
 *   floor smallrandom COUNT    COUNT RAND_bytes of 32 bytes into new memory
 *   floor scrypt N COUNT       COUNT scrypt derivations (r 8, p 1, 64 bytes)
 *   floor cipher NAME MIB      NAME encryption of MIB MiB in 64 KiB updates
 *   floor hmac NAME MIB        HMAC-NAME over MIB MiB in 64 KiB updates
 *   floor pbkdf2 ITER          one PBKDF2-SHA256 of 32 bytes
 *   floor oaep PEM COUNT       COUNT RSA OAEP decryptions with the key in PEM
 *   floor readkey PEM COUNT    COUNT PEM_read_bio_PrivateKey of the file */
/* HMAC_CTX is what the runtime itself uses. */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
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
static unsigned char out_chunk[65536 + 64];

static char* read_file(const char* path, long* size) {
  FILE* f = fopen(path, "rb");
  fseek(f, 0, SEEK_END);
  *size = ftell(f);
  rewind(f);
  char* data = malloc(*size);
  if (fread(data, 1, *size, f) != (size_t)*size) exit(1);
  fclose(f);
  return data;
}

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
  } else if (strcmp(mode, "smallrandom") == 0) {
    long count = atol(argv[2]);
    for (long i = 0; i < count; i++) {
      unsigned char* out = malloc(32);
      RAND_bytes(out, 32);
      free(out);
    }
  } else if (strcmp(mode, "scrypt") == 0) {
    long count = atol(argv[3]);
    for (long i = 0; i < count; i++)
      EVP_PBE_scrypt("password", 8, (const unsigned char*)"salt", 4,
                     strtoull(argv[2], NULL, 10), 8, 1, 0, md, 64);
  } else if (strcmp(mode, "cipher") == 0) {
    /* Zero key and IV; AEAD modes finish with their tag. */
    static unsigned char key[32], iv[16];
    int n;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_get_cipherbyname(argv[2]), NULL, key, iv);
    long chunks = atol(argv[3]) * 16;
    for (long i = 0; i < chunks; i++) {
      /* Each result is new memory, as update's is. */
      unsigned char* out = malloc(sizeof(out_chunk));
      EVP_EncryptUpdate(ctx, out, &n, chunk, sizeof(chunk));
      free(out);
    }
    EVP_EncryptFinal_ex(ctx, out_chunk, &n);
    EVP_CIPHER_CTX_free(ctx);
  } else if (strcmp(mode, "hmac") == 0) {
    HMAC_CTX* ctx = HMAC_CTX_new();
    HMAC_Init_ex(ctx, "key", 3, EVP_get_digestbyname(argv[2]), NULL);
    long chunks = atol(argv[3]) * 16;
    for (long i = 0; i < chunks; i++) HMAC_Update(ctx, chunk, sizeof(chunk));
    HMAC_Final(ctx, md, &len);
    HMAC_CTX_free(ctx);
  } else if (strcmp(mode, "pbkdf2") == 0) {
    PKCS5_PBKDF2_HMAC("password", 8, (const unsigned char*)"salt", 4,
                      atoi(argv[2]), EVP_sha256(), 32, md);
  } else if (strcmp(mode, "oaep") == 0 || strcmp(mode, "readkey") == 0) {
    long size;
    char* pem = read_file(argv[2], &size);
    long count = atol(argv[3]);
    start = now();
    if (strcmp(mode, "readkey") == 0) {
      for (long i = 0; i < count; i++) {
        BIO* bio = BIO_new_mem_buf(pem, size);
        EVP_PKEY_free(PEM_read_bio_PrivateKey(bio, NULL, NULL, NULL));
        BIO_free(bio);
      }
    } else {
      BIO* bio = BIO_new_mem_buf(pem, size);
      EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, NULL, NULL, NULL);
      BIO_free(bio);
      unsigned char ct[512], pt[512];
      size_t ct_len = sizeof(ct), pt_len;
      EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, NULL);
      EVP_PKEY_encrypt_init(ctx);
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
      EVP_PKEY_encrypt(ctx, ct, &ct_len, chunk, 32);
      EVP_PKEY_CTX_free(ctx);
      start = now();
      for (long i = 0; i < count; i++) {
        /* As a runtime must: a key context per call. */
        ctx = EVP_PKEY_CTX_new(pkey, NULL);
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
        pt_len = sizeof(pt);
        EVP_PKEY_decrypt(ctx, pt, &pt_len, ct, ct_len);
        EVP_PKEY_CTX_free(ctx);
      }
      EVP_PKEY_free(pkey);
    }
    free(pem);
  } else {
    return 2;
  }
  printf("%.6f\n", now() - start);
  return 0;
}
