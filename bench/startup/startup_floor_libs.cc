// The library half of startup_floor: what the runtime's start asks of the
// system libraries. Apart from the engine's file because SpiderMonkey's
// headers carry an ICU of their own.

#include <ares.h>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <nghttp2/nghttp2.h>
#include <nghttp3/nghttp3.h>
#include <ngtcp2/ngtcp2.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <unicode/timezone.h>
#include <unicode/ulocdata.h>
#include <uv.h>
#include <zlib.h>

#include <string>

#include "startup_floor.h"

// The same calls the runtime makes for process.versions.
size_t ReadLibraryVersions() {
  std::string all;
  all += uv_version_string();
  all += zlibVersion();
  all += std::to_string(BrotliEncoderVersion() + BrotliDecoderVersion());
  all += ares_version(nullptr);
  all += nghttp2_version(0)->version_str;
  all += ngtcp2_version(0)->version_str;
  all += nghttp3_version(0)->version_str;
  all += OpenSSL_version(OPENSSL_VERSION);
  all += OpenSSL_version_num() != 0 && SSL_get_ex_data_X509_STORE_CTX_idx() >= 0
             ? "ssl"
             : "";
  return all.size();
}

bool StartOpenSsl() {
  OPENSSL_INIT_SETTINGS* settings = OPENSSL_INIT_new();
  OPENSSL_INIT_set_config_appname(settings, "vornjs_conf");
  OPENSSL_INIT_set_config_file_flags(settings, CONF_MFLAGS_IGNORE_MISSING_FILE);
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, settings);
  OPENSSL_INIT_free(settings);
  if (ERR_peek_error() != 0) return false;
  unsigned char none = 0;
  return RAND_status() == 1 && RAND_bytes(&none, 0) == 1;
}

bool ReadIcuVersions() {
  UErrorCode status = U_ZERO_ERROR;
  const char* tz = icu::TimeZone::getTZDataVersion(status);
  UVersionInfo cldr;
  UErrorCode cldr_status = U_ZERO_ERROR;
  ulocdata_getCLDRVersion(cldr, &cldr_status);
  return U_SUCCESS(status) && U_SUCCESS(cldr_status) && tz != nullptr;
}

