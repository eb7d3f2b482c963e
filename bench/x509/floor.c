/* The C floor of bench/x509/run.sh; prints the seconds the work took.
 *   floor parse BUNDLE ROUNDS: per certificate of BUNDLE (PEM blocks),
 *     PEM_read_bio_X509 over its text, X509_digest with SHA-256 and
 *     X509_NAME_print_ex of the subject, ROUNDS times;
 *   floor contexts COUNT: COUNT bare SSL_CTX_new and SSL_CTX_free. */
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static char* read_file(const char* path, long* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) exit(1);
  fseek(f, 0, SEEK_END);
  *size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* data = malloc(*size + 1);
  if (fread(data, 1, *size, f) != (size_t)*size) exit(1);
  data[*size] = '\0';
  fclose(f);
  return data;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (strcmp(argv[1], "contexts") == 0) {
    long count = atol(argv[2]);
    double start = now();
    for (long i = 0; i < count; i++) SSL_CTX_free(SSL_CTX_new(TLS_method()));
    printf("%.6f\n", now() - start);
    return 0;
  }
  if (strcmp(argv[1], "parse") != 0 || argc < 4) return 2;
  long size;
  char* bundle = read_file(argv[2], &size);
  long rounds = atol(argv[3]);
  /* The texts, one per certificate, as the runtime gets them. */
  const char* texts[512];
  size_t lengths[512];
  int count = 0;
  const char* end_marker = "-----END CERTIFICATE-----\n";
  for (char* p = bundle; (p = strstr(p, "-----BEGIN")) != NULL && count < 512;) {
    char* e = strstr(p, end_marker);
    if (e == NULL) break;
    e += strlen(end_marker);
    texts[count] = p;
    lengths[count++] = e - p;
    p = e;
  }
  size_t total = 0;
  double start = now();
  for (long r = 0; r < rounds; r++) {
    for (int i = 0; i < count; i++) {
      BIO* bio = BIO_new_mem_buf(texts[i], (int)lengths[i]);
      X509* cert = PEM_read_bio_X509(bio, NULL, NULL, NULL);
      BIO_free(bio);
      if (cert == NULL) exit(1);
      unsigned char md[EVP_MAX_MD_SIZE];
      unsigned int md_len;
      X509_digest(cert, EVP_sha256(), md, &md_len);
      BIO* out = BIO_new(BIO_s_mem());
      X509_NAME_print_ex(out, X509_get_subject_name(cert), 0,
                         XN_FLAG_SEP_MULTILINE | ASN1_STRFLGS_ESC_2253 |
                             ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_UTF8_CONVERT |
                             XN_FLAG_FN_SN);
      total += md_len + BIO_pending(out);
      BIO_free(out);
      X509_free(cert);
    }
  }
  printf("%.6f\n", now() - start);
  free(bundle);
  return total == 0;
}
