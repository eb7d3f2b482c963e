// Versions of the runtime and of the libraries actually linked, read from
// the libraries themselves where they can tell.

#include "vorn_metadata.h"

#include <ares.h>
#include <brotli/encode.h>
#include <nghttp2/nghttp2.h>
#include <ngtcp2/ngtcp2.h>
#include <nghttp3/nghttp3.h>
#include <openssl/opensslv.h>
#include <openssl/crypto.h>
#include <sylk.h>
#include <unicode/timezone.h>
#include <unicode/ulocdata.h>
#include <unicode/uvernum.h>
#include <unicode/uversion.h>
#include <uv.h>
#include <zlib.h>

#include "v8.h"

#ifndef VORN_SPIDERMONKEY_VERSION
#define VORN_SPIDERMONKEY_VERSION ""
#endif

namespace vorn {

namespace per_process {
Metadata metadata;
}

namespace {

// "OpenSSL 3.0.7+quic 1 Nov 2022" gives "3.0.7+quic".
std::string GetOpenSSLVersion() {
  std::string text = OpenSSL_version(OPENSSL_VERSION);
  size_t start = text.find(' ');
  if (start == std::string::npos) return std::string();
  start++;
  size_t end = text.find(' ', start);
  return text.substr(start, end == std::string::npos ? end : end - start);
}

std::string GetBrotliVersion() {
  uint32_t version = BrotliEncoderVersion();
  return std::to_string(version >> 24) + "." +
         std::to_string((version >> 12) & 0xFFF) + "." +
         std::to_string(version & 0xFFF);
}

}  // namespace

void Metadata::Versions::InitializeIntlVersions() {
  UErrorCode status = U_ZERO_ERROR;

  const char* tz_version = icu::TimeZone::getTZDataVersion(status);
  if (U_SUCCESS(status)) tz = tz_version;

  status = U_ZERO_ERROR;
  UVersionInfo cldr_version_array;
  ulocdata_getCLDRVersion(cldr_version_array, &status);
  if (U_SUCCESS(status)) {
    char buf[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(cldr_version_array, buf);
    cldr = buf;
  }
}

Metadata::Versions::Versions() {
  vorn = VORN_VERSION_NUMBER;
  v8 = v8::V8::GetVersion();
  spidermonkey = VORN_SPIDERMONKEY_VERSION;
  uv = uv_version_string();
  zlib = zlibVersion();
  brotli = GetBrotliVersion();
  ares = ares_version(nullptr);
  modules = VORN_MODULE_ABI_VERSION;
  nghttp2 = nghttp2_version(0)->version_str;
  vrapi = VRAPI_VERSION_STRING;
  orvex = "1.0.0";
  sylk = SYLK_VERSION_STRING;
  openssl = GetOpenSSLVersion();
  icu = U_ICU_VERSION;
  unicode = U_UNICODE_VERSION;
  ngtcp2 = ngtcp2_version(0)->version_str;
  nghttp3 = nghttp3_version(0)->version_str;
}

Metadata::Release::Release() : name("vorn"), lts("Vantrel") {}

Metadata::Metadata() : arch("x64"), platform("linux") {}

}  // namespace vorn
