// The crypto foundation below the scripts: OpenSSL error decoration, error
// stores as jobs report them, byte sources, and the start-up switches.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/proverr.h>
#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "crypto/crypto_util.h"
#include "run_vorn.h"

namespace {

using vorn::crypto::ByteSource;
using vorn::crypto::CryptoErrorStore;
using vorn::crypto::VornCryptoError;
using vorn_test::CheckProcessCases;
using vorn_test::CoreSetup;
using vorn_test::ProcessCase;

// A property of `object` as UTF-8, or "<none>" when it is undefined.
std::string Property(CoreSetup* core, v8::Local<v8::Object> object,
                     const char* name) {
  v8::Local<v8::Value> value =
      object->Get(core->context(), vorn::OneByteString(core->isolate(), name))
          .ToLocalChecked();
  if (value->IsUndefined()) return "<none>";
  v8::String::Utf8Value text(core->isolate(), value);
  return *text;
}

TEST(CryptoErrorTest, DecoratesByLibraryAndReason) {
  CoreSetup core;
  v8::HandleScope scope(core.isolate());
  ASSERT_TRUE(vorn::crypto::InitCryptoOnce(core.isolate()));
  // The provider library's texts are registered when a provider first runs.
  EVP_MD_free(EVP_MD_fetch(nullptr, "SHA256", nullptr));

  struct Case {
    unsigned long err;
    const char* library;
    const char* reason;
    const char* code;
  };
  const Case cases[] = {
      {ERR_PACK(ERR_LIB_EVP, 0, EVP_R_NOT_XOF_OR_INVALID_LENGTH),
       "digital envelope routines", "not XOF or invalid length",
       "ERR_OSSL_EVP_NOT_XOF_OR_INVALID_LENGTH"},
      {ERR_PACK(ERR_LIB_SSL, 0, SSL_R_WRONG_VERSION_NUMBER), "SSL routines",
       "wrong version number", "ERR_SSL_WRONG_VERSION_NUMBER"},
      // No table entry for library 57: no library part.
      {ERR_PACK(ERR_LIB_PROV, 0, PROV_R_BAD_DECRYPT), "Provider routines",
       "bad decrypt", "ERR_OSSL_BAD_DECRYPT"},
      // A system error (bit 31) names its library whatever its other bits
      // say; OpenSSL 3.0 gives it no reason text, so it gets no code.
      {ERR_SYSTEM_FLAG | ERR_PACK(ERR_LIB_EVP, 0, 2), "system library",
       nullptr, nullptr},
      {0, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    v8::Local<v8::Object> obj = v8::Object::New(core.isolate());
    EXPECT_TRUE(vorn::crypto::error::Decorate(core.env(), obj, c.err)
                    .FromJust());
    EXPECT_EQ(Property(&core, obj, "library"),
              c.library ? c.library : "<none>");
    EXPECT_EQ(Property(&core, obj, "reason"), c.reason ? c.reason : "<none>");
    EXPECT_EQ(Property(&core, obj, "code"), c.code ? c.code : "<none>");
    EXPECT_EQ(Property(&core, obj, "function"), "<none>");
  }

}

// What a job reports for 0, 1 and 3 queued OpenSSL errors: the oldest as
// message, the rest newest first as opensslErrorStack.
TEST(CryptoErrorTest, JobErrorsFromTheQueue) {
  CoreSetup core;
  v8::HandleScope scope(core.isolate());
  ASSERT_TRUE(vorn::crypto::InitCryptoOnce(core.isolate()));
  const int reasons[] = {EVP_R_BAD_DECRYPT, EVP_R_INVALID_DIGEST,
                         EVP_R_NOT_XOF_OR_INVALID_LENGTH};
  auto text = [](int reason) {
    char buf[256];
    ERR_error_string_n(ERR_PACK(ERR_LIB_EVP, 0, reason), buf, sizeof(buf));
    return std::string(buf);
  };

  struct Case {
    int queued;
    std::string message;
    std::vector<std::string> stack;  // empty: no property
  };
  const Case cases[] = {
      {0, "Deriving bits failed", {}},
      {1, text(reasons[0]), {}},
      {3, text(reasons[0]), {text(reasons[2]), text(reasons[1])}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    for (int i = 0; i < c.queued; i++) ERR_raise(ERR_LIB_EVP, reasons[i]);
    CryptoErrorStore errors;
    errors.Capture();
    EXPECT_EQ(ERR_peek_error(), 0u);
    if (errors.Empty()) errors.Insert(VornCryptoError::DERIVING_BITS_FAILED);
    v8::Local<v8::Object> err = errors.ToException(core.env())
                                    .ToLocalChecked()
                                    .As<v8::Object>();
    EXPECT_EQ(Property(&core, err, "message"), c.message);
    EXPECT_EQ(Property(&core, err, "code"), "<none>");
    EXPECT_EQ(Property(&core, err, "library"), "<none>");
    v8::Local<v8::Value> stack =
        err->Get(core.context(),
                 vorn::OneByteString(core.isolate(), "opensslErrorStack"))
            .ToLocalChecked();
    if (c.stack.empty()) {
      EXPECT_TRUE(stack->IsUndefined());
      continue;
    }
    ASSERT_TRUE(stack->IsArray());
    v8::Local<v8::Array> array = stack.As<v8::Array>();
    ASSERT_EQ(array->Length(), c.stack.size());
    for (uint32_t i = 0; i < array->Length(); i++) {
      v8::String::Utf8Value line(
          core.isolate(), array->Get(core.context(), i).ToLocalChecked());
      EXPECT_EQ(*line, c.stack[i]);
    }
  }

  // An empty store without a fallback reports "Ok".
  CryptoErrorStore empty;
  v8::Local<v8::Object> ok =
      empty.ToException(core.env()).ToLocalChecked().As<v8::Object>();
  EXPECT_EQ(Property(&core, ok, "message"), "Ok");
}

TEST(CryptoErrorTest, ThrowCryptoErrorPrefersOpenSSLsText) {
  CoreSetup core;
  v8::HandleScope scope(core.isolate());
  ASSERT_TRUE(vorn::crypto::InitCryptoOnce(core.isolate()));
  for (bool queued : {false, true}) {
    v8::TryCatch try_catch(core.isolate());
    unsigned long err =
        queued ? ERR_PACK(ERR_LIB_EVP, 0, EVP_R_INVALID_DIGEST) : 0;
    vorn::crypto::ThrowCryptoError(core.env(), err,
                                   "Digest method not supported");
    ASSERT_TRUE(try_catch.HasCaught());
    v8::Local<v8::Object> e = try_catch.Exception().As<v8::Object>();
    if (queued) {
      EXPECT_NE(Property(&core, e, "message"), "Digest method not supported");
      EXPECT_EQ(Property(&core, e, "code"), "ERR_OSSL_EVP_INVALID_DIGEST");
    } else {
      EXPECT_EQ(Property(&core, e, "message"), "Digest method not supported");
      EXPECT_EQ(Property(&core, e, "code"), "<none>");
      EXPECT_EQ(Property(&core, e, "reason"), "<none>");
    }
  }
}

TEST(CryptoBytesTest, OwnedSourcesReachScriptsWhole) {
  CoreSetup core;
  v8::HandleScope scope(core.isolate());
  ByteSource empty;
  EXPECT_EQ(empty.ToArrayBuffer(core.env())->ByteLength(), 0u);

  ByteSource::Builder builder(8);
  memcpy(builder.data<char>(), "abcdefgh", 8);
  ByteSource shrunk = builder.release(3);
  EXPECT_EQ(shrunk.size(), 3u);
  v8::Local<v8::ArrayBuffer> ab = shrunk.ToArrayBuffer(core.env());
  EXPECT_EQ(ab->ByteLength(), 3u);
  EXPECT_EQ(memcmp(ab->Data(), "abc", 3), 0);
  EXPECT_FALSE(shrunk);

  ByteSource::Builder none(4);
  EXPECT_FALSE(none.release(0));

  ByteSource hex = ByteSource::FromEncodedString(
      core.env(), vorn::OneByteString(core.isolate(), "00ff10"), vorn::HEX);
  ASSERT_EQ(hex.size(), 3u);
  EXPECT_EQ(memcmp(hex.data(), "\x00\xff\x10", 3), 0);
  EXPECT_FALSE(ByteSource::FromEncodedString(
      core.env(), vorn::OneByteString(core.isolate(), ""), vorn::HEX));

  // A moved-from source owns nothing and frees nothing.
  ByteSource a = ByteSource::FromString(
      core.env(), vorn::OneByteString(core.isolate(), "xyz"));
  ByteSource b = std::move(a);
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(a.size(), 0u);
}

TEST(CryptoBytesTest, BignumsAsBase64url) {
  CoreSetup core;
  v8::HandleScope scope(core.isolate());
  vorn::crypto::BignumPointer one(BN_new());
  BN_one(one.get());
  v8::Local<v8::Value> error;
  v8::Local<v8::Value> padded =
      vorn::crypto::EncodeBignum(core.env(), one.get(), 4, &error)
          .ToLocalChecked();
  EXPECT_EQ(*v8::String::Utf8Value(core.isolate(), padded), std::string("AAAAAQ"));
  v8::Local<v8::Object> jwk = v8::Object::New(core.isolate());
  ASSERT_TRUE(vorn::crypto::SetEncodedValue(
                  core.env(), jwk, vorn::OneByteString(core.isolate(), "e"),
                  one.get())
                  .FromJust());
  EXPECT_EQ(Property(&core, jwk, "e"), "AQ");
}

TEST(CryptoProcessTest, StartUpSwitches) {
  const std::vector<ProcessCase> cases = {
      // No FIPS provider: start-up ends with OpenSSL's reasons and the
      // first one's reason code.
      {{"--enable-fips", "-e", "1"}, {}, 103, "",
       "OpenSSL error when trying to enable FIPS:\n"},
      {{"--force-fips", "-e", "1"}, {}, 103, "",
       "could not load the shared library"},
      {{"--secure-heap=3", "-e", "1"}, {}, 9, "",
       "--secure-heap must be a power of 2"},
      {{"--secure-heap=65536", "-p",
        "require('crypto').secureHeapUsed().total"},
       {}, 0, "65536\n", ""},
      {{"--openssl-legacy-provider", "-p",
        "require('crypto').createHash('md4').digest('hex')"},
       {}, 0, "31d6cfe0d16ae931b73c59d7e0c089c0\n", ""},
      {{"-p", "require('crypto').setFips(false); require('crypto').fips"},
       {}, 0, "0\n", ""},
      // Exiting while jobs run on the pool.
      {{"-e",
        "const c = require('crypto'); c.generatePrime(2048, () => {});"
        "c.scrypt('a', 'b', 64, { N: 2 ** 16, maxmem: 2 ** 28 }, () => {});"
        "setTimeout(() => process.exit(3), 20)"},
       {}, 3, "", ""},
      // Sync jobs are traced like other sync calls.
      {{"--trace-sync-io", "-e",
        "setImmediate(() => require('crypto').randomBytes(8))"},
       {}, 0, "", "WARNING: Detected use of sync API"},
  };
  CheckProcessCases(cases);
}

}  // namespace

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    n++;
  return n;
}

// Each synchronous job is one traced sync call, so the trace counts the
// fills behind randomInt's cache and the UUID batch.
TEST(CryptoProcessTest, CachesRefillWhenEmpty) {
  struct Case {
    const char* script;
    size_t fills;
  };
  const Case cases[] = {
      {"for (let i = 0; i < 128; i++) c.randomUUID()", 1},
      {"for (let i = 0; i < 129; i++) c.randomUUID()", 2},
      {"for (let i = 0; i < 3; i++) c.randomUUID({ disableEntropyCache: true })",
       3},
      // 1024 draws of 6 bytes per fill; a range of 2 rejects no draw.
      {"for (let i = 0; i < 1024; i++) c.randomInt(2)", 1},
      {"for (let i = 0; i < 1025; i++) c.randomInt(2)", 2},
      {"c.randomFillSync(new Uint8Array(4), 4); c.randomBytes(0)", 0},
  };
  for (const Case& c : cases) {
    vorn_test::RunResult run = vorn_test::RunVorn(
        {"--trace-sync-io", "-e",
         std::string("const c = require('crypto'); setImmediate(() => { ") +
             c.script + "; })"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Count(run.err, "Detected use of sync API"), c.fills) << c.script;
  }
}

}  // namespace
