#include "crypto/crypto_util.h"

#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "vorn_mutex.h"
#include "vorn_options.h"

namespace vorn {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::BigInt;
using v8::Context;
using v8::Exception;
using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::Nothing;
using v8::Object;
using v8::String;
using v8::TryCatch;
using v8::Uint32;
using v8::Uint8Array;
using v8::Value;

namespace crypto {

// ---- Process set-up --------------------------------------------------------

namespace {

// Guards the FIPS state and the once-per-process set-up. Always taken after
// per_process::cli_options_mutex.
Mutex fips_mutex;
uv_once_t init_once = UV_ONCE_INIT;
std::atomic<int> pool_work_running{0};

void WaitForPoolWork() {
  while (pool_work_running.load() > 0) uv_sleep(1);
}

class OptionsAndFipsLock {
 public:
  OptionsAndFipsLock() {
    uv_mutex_lock(&per_process::cli_options_mutex);
    fips_mutex.Lock();
  }
  ~OptionsAndFipsLock() {
    fips_mutex.Unlock();
    uv_mutex_unlock(&per_process::cli_options_mutex);
  }
  OptionsAndFipsLock(const OptionsAndFipsLock&) = delete;
  OptionsAndFipsLock& operator=(const OptionsAndFipsLock&) = delete;
};

}  // namespace

void InitCryptoOnce() {
  OptionsAndFipsLock lock;

  OPENSSL_INIT_SETTINGS* settings = OPENSSL_INIT_new();
  if (per_process::cli_options->openssl_legacy_provider) {
    static OSSL_PROVIDER* legacy_provider = nullptr;
    legacy_provider = OSSL_PROVIDER_load(nullptr, "legacy");
    if (legacy_provider == nullptr) {
      fprintf(stderr, "Unable to load legacy provider.\n");
    } else {
      // Kept for the process; given back only where OpenSSL cleans up at
      // exit (sanitizer builds), so that its leak check stays quiet.
      OPENSSL_atexit([] { OSSL_PROVIDER_unload(legacy_provider); });
    }
  }
  // The configuration file was read at process start. The SSL library's
  // error texts are asked for explicitly: without them its errors would
  // carry no reason and no code.
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, settings);
  OPENSSL_INIT_free(settings);

  if (per_process::cli_options->secure_heap != 0) {
    switch (CRYPTO_secure_malloc_init(
        per_process::cli_options->secure_heap,
        static_cast<int>(per_process::cli_options->secure_heap_min))) {
      case 0:
        fprintf(stderr, "Unable to initialize openssl secure heap.\n");
        break;
      case 2:
        fprintf(stderr, "Unable to memory map openssl secure heap.\n");
        break;
    }
  }

  // TLS never compresses.
  sk_SSL_COMP_zero(SSL_COMP_get_compression_methods());

#ifndef OPENSSL_NO_ENGINE
  ERR_load_ENGINE_strings();
  ENGINE_load_builtin_engines();
#endif
  OPENSSL_atexit(WaitForPoolWork);
  // A failed legacy load must not spoil the first error a script sees.
  ERR_clear_error();
}

PoolWorkScope::PoolWorkScope() { pool_work_running++; }
PoolWorkScope::~PoolWorkScope() { pool_work_running--; }

bool InitCryptoOnce(Isolate* isolate) {
  TryCatch try_catch(isolate);
  uv_once(&init_once, [] { InitCryptoOnce(); });
  if (try_catch.HasCaught() && !try_catch.HasTerminated()) {
    try_catch.ReThrow();
    return false;
  }
  return true;
}

bool ProcessFipsOptions() {
  if (!per_process::cli_options->enable_fips &&
      !per_process::cli_options->force_fips_crypto) {
    return true;
  }
  OSSL_PROVIDER* fips_provider = OSSL_PROVIDER_load(nullptr, "fips");
  if (fips_provider == nullptr) return false;
  OSSL_PROVIDER_unload(fips_provider);
  return EVP_default_properties_enable_fips(nullptr, 1) &&
         EVP_default_properties_is_fips_enabled(nullptr);
}

bool CSPRNG(void* buffer, size_t length) {
  unsigned char* buf = static_cast<unsigned char*>(buffer);
  // RAND_bytes fails by itself while the generator is not seeded; asking
  // RAND_status first would cost a parameter lookup on every call.
  do {
    if (RAND_bytes(buf, static_cast<int>(length)) == 1) return true;
  } while (RAND_poll() == 1);
  return false;
}

int PasswordCallback(char* buf, int size, int rwflag, void* u) {
  const ByteSource* passphrase = *static_cast<const ByteSource**>(u);
  if (passphrase == nullptr) return -1;
  size_t buflen = static_cast<size_t>(size);
  size_t len = passphrase->size();
  if (buflen < len) return -1;
  // An empty passphrase may have no bytes at all.
  if (len > 0) memcpy(buf, passphrase->data(), len);
  return static_cast<int>(len);
}

// OpenSSL would otherwise prompt on the terminal.
int NoPasswordCallback(char* buf, int size, int rwflag, void* u) { return 0; }

// Peers are checked after the handshake, by the TLS code.
int VerifyCallback(int preverify_ok, X509_STORE_CTX* ctx) { return 1; }

// ---- Errors ----------------------------------------------------------------

const char* VornCryptoErrorText(VornCryptoError error) {
  switch (error) {
#define V(CODE, DESCRIPTION)                                                  \
  case VornCryptoError::CODE:                                                 \
    return DESCRIPTION;
    VORN_CRYPTO_ERROR_CODES_MAP(V)
#undef V
  }
  UNREACHABLE();
}

void CryptoErrorStore::Capture() {
  errors_.clear();
  while (const unsigned long err = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(err, buf, sizeof(buf));
    errors_.emplace_back(buf);
  }
  std::reverse(std::begin(errors_), std::end(errors_));
}

MaybeLocal<Value> CryptoErrorStore::ToException(
    Environment* env, Local<String> exception_string) const {
  if (exception_string.IsEmpty()) {
    CryptoErrorStore copy(*this);
    if (copy.Empty()) copy.Insert(VornCryptoError::OK);
    // The oldest text, usually the root cause, becomes the message.
    const std::string& last_error_string = copy.errors_.back();
    Local<String> message;
    if (!String::NewFromUtf8(env->isolate(), last_error_string.data(),
                             NewStringType::kNormal,
                             static_cast<int>(last_error_string.size()))
             .ToLocal(&message)) {
      return MaybeLocal<Value>();
    }
    copy.errors_.pop_back();
    return copy.ToException(env, message);
  }

  Local<Value> exception_v = Exception::Error(exception_string);
  CHECK(!exception_v.IsEmpty());
  if (!Empty()) {
    CHECK(exception_v->IsObject());
    Local<Object> exception = exception_v.As<Object>();
    Local<Value> stack;
    if (!ToV8Value(env->context(), errors_).ToLocal(&stack) ||
        exception->Set(env->context(), env->openssl_error_stack(), stack)
            .IsNothing()) {
      return MaybeLocal<Value>();
    }
  }
  return exception_v;
}

namespace error {

namespace {

// The library part of an OpenSSL error code; "OSSL_" goes before all but
// the SSL library's.
const char* LibraryCodePart(int lib) {
  switch (lib) {
#define V(name)                                                               \
  case ERR_LIB_##name:                                                        \
    return #name "_";
    V(SYS)
    V(BN)
    V(RSA)
    V(DH)
    V(EVP)
    V(BUF)
    V(OBJ)
    V(PEM)
    V(DSA)
    V(X509)
    V(ASN1)
    V(CONF)
    V(CRYPTO)
    V(EC)
    V(SSL)
    V(BIO)
    V(PKCS7)
    V(X509V3)
    V(PKCS12)
    V(RAND)
    V(DSO)
    V(ENGINE)
    V(OCSP)
    V(UI)
    V(COMP)
    V(ECDSA)
    V(ECDH)
    V(OSSL_STORE)
    V(FIPS)
    V(CMS)
    V(TS)
    V(HMAC)
    V(CT)
    V(ASYNC)
    V(KDF)
    V(SM2)
    V(USER)
#undef V
  }
  return "";
}

}  // namespace

Maybe<bool> Decorate(Environment* env,
                     Local<Object> obj,
                     unsigned long err) {
  if (err == 0) return Just(true);

  const char* ls = ERR_lib_error_string(err);
  const char* fs = ERR_func_error_string(err);
  const char* rs = ERR_reason_error_string(err);

  Isolate* isolate = env->isolate();
  Local<Context> context = isolate->GetCurrentContext();

  if (ls != nullptr) {
    if (obj->Set(context, env->library_string(), OneByteString(isolate, ls))
            .IsNothing()) {
      return Nothing<bool>();
    }
  }
  if (fs != nullptr) {
    if (obj->Set(context, env->function_string(), OneByteString(isolate, fs))
            .IsNothing()) {
      return Nothing<bool>();
    }
  }
  if (rs == nullptr) return Just(true);

  if (obj->Set(context, env->reason_string(), OneByteString(isolate, rs))
          .IsNothing()) {
    return Nothing<bool>();
  }

  // "bad decrypt" becomes "BAD_DECRYPT", by ASCII rules whatever the locale.
  std::string reason(rs);
  for (char& c : reason) {
    if (c == ' ')
      c = '_';
    else if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }

  const char* lib = "";
  const char* prefix = "OSSL_";
  if (ERR_SYSTEM_ERROR(err)) {
    lib = "SYS_";
  } else {
    const int lib_number = ERR_GET_LIB(err);
    lib = LibraryCodePart(lib_number);
    if (lib_number == ERR_LIB_SSL) prefix = "";
  }

  char code[128];
  snprintf(code, sizeof(code), "ERR_%s%s%s", prefix, lib, reason.c_str());

  return obj->Set(env->isolate()->GetCurrentContext(), env->code_string(),
                  OneByteString(isolate, code));
}

}  // namespace error

void ThrowCryptoError(Environment* env,
                      unsigned long err,
                      const char* message) {
  char message_buffer[128] = {0};
  if (err != 0 || message == nullptr) {
    ERR_error_string_n(err, message_buffer, sizeof(message_buffer));
    message = message_buffer;
  }
  v8::HandleScope scope(env->isolate());
  Local<String> exception_string;
  Local<Value> exception;
  Local<Object> obj;
  if (!String::NewFromUtf8(env->isolate(), message).ToLocal(&exception_string))
    return;
  CryptoErrorStore errors;
  errors.Capture();
  if (!errors.ToException(env, exception_string).ToLocal(&exception) ||
      !exception->ToObject(env->context()).ToLocal(&obj) ||
      error::Decorate(env, obj, err).IsNothing()) {
    return;
  }
  env->isolate()->ThrowException(exception);
}

// ---- Bytes -----------------------------------------------------------------

ByteSource ByteSource::Builder::release(size_t resize) {
  if (resize != SIZE_MAX) {
    CHECK_LE(resize, size_);
    if (resize == 0) {
      ClearFreeOpenSSL(data_, size_);
      data_ = nullptr;
    } else if (resize < size_) {
      // The source clears only the size it knows when it frees the block.
      explicit_bzero(data_ + resize, size_ - resize);
    }
    size_ = resize;
  }
  ByteSource out = ByteSource::Allocated(std::exchange(data_, nullptr), size_);
  size_ = 0;
  return out;
}

ByteSource::ByteSource(ByteSource&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      allocated_data_(std::exchange(other.allocated_data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

ByteSource::~ByteSource() { ClearFreeOpenSSL(allocated_data_, size_); }

ByteSource& ByteSource::operator=(ByteSource&& other) noexcept {
  if (&other != this) {
    ClearFreeOpenSSL(allocated_data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    allocated_data_ = std::exchange(other.allocated_data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Local<ArrayBuffer> ByteSource::ToArrayBuffer(Environment* env) {
  // A borrowed range cannot be handed over.
  CHECK(allocated_data_ != nullptr || size_ == 0);
  if (size_ == 0) {
    data_ = nullptr;
    return ArrayBuffer::New(env->isolate(), 0);
  }
  std::unique_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      allocated_data_, size_,
      [](void* data, size_t length, void* deleter_data) {
        ClearFreeOpenSSL(data, length);
      },
      nullptr);
  data_ = nullptr;
  allocated_data_ = nullptr;
  size_ = 0;
  return ArrayBuffer::New(env->isolate(), std::move(store));
}

MaybeLocal<Uint8Array> ByteSource::ToBuffer(Environment* env) {
  Local<ArrayBuffer> ab = ToArrayBuffer(env);
  return Buffer::New(env, ab, size_t{0}, ab->ByteLength());
}

BignumPointer ByteSource::ToBN() const {
  return BignumPointer(BN_bin2bn(data<unsigned char>(),
                                 static_cast<int>(size()), nullptr));
}

ByteSource ByteSource::Allocated(void* data, size_t size) {
  return ByteSource(data, data, size);
}

ByteSource ByteSource::Foreign(const void* data, size_t size) {
  return ByteSource(data, nullptr, size);
}

Maybe<bool> ReadPasswordAndSalt(CryptoJobMode mode,
                                const FunctionCallbackInfo<Value>& args,
                                unsigned int offset,
                                ByteSource* pass,
                                ByteSource* salt) {
  Environment* env = Environment::GetCurrent(args);
  ArrayBufferOrViewContents<char> pass_buf(args[offset]);
  ArrayBufferOrViewContents<char> salt_buf(args[offset + 1]);

  if (!pass_buf.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "pass is too large");
    return Nothing<bool>();
  }
  if (!salt_buf.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "salt is too large");
    return Nothing<bool>();
  }

  bool copy = mode == kCryptoJobAsync;
  *pass = copy ? pass_buf.ToCopy() : pass_buf.ToByteSource();
  *salt = copy ? salt_buf.ToCopy() : salt_buf.ToByteSource();
  return Just(true);
}

ByteSource ByteSource::FromBIO(const BIOPointer& bio) {
  CHECK(bio);
  BUF_MEM* bptr;
  BIO_get_mem_ptr(bio.get(), &bptr);
  ByteSource::Builder out(bptr->length);
  memcpy(out.data<void>(), bptr->data, bptr->length);
  return out.release();
}

ByteSource ByteSource::FromEncodedString(Environment* env,
                                         Local<String> key,
                                         enum encoding enc) {
  size_t length = 0;
  ByteSource out;
  if (StringBytes::Size(env->isolate(), key, enc).To(&length) && length > 0) {
    ByteSource::Builder buf(length);
    size_t actual = StringBytes::Write(env->isolate(), buf.data<char>(),
                                       length, key, enc);
    out = buf.release(actual);
  }
  return out;
}

ByteSource ByteSource::FromString(Environment* env,
                                  Local<String> str,
                                  bool ntc) {
  CHECK(str->IsString());
  size_t size = str->Utf8Length(env->isolate());
  size_t alloc_size = ntc ? size + 1 : size;
  ByteSource::Builder out(alloc_size);
  int opts = String::NO_OPTIONS;
  if (!ntc) opts |= String::NO_NULL_TERMINATION;
  str->WriteUtf8(env->isolate(), out.data<char>(), static_cast<int>(alloc_size),
                 nullptr, opts);
  return out.release();
}

ByteSource ByteSource::FromBuffer(Local<Value> buffer, bool ntc) {
  ArrayBufferOrViewContents<char> buf(buffer);
  return ntc ? buf.ToCopy() : buf.ToByteSource();
}

ByteSource ByteSource::FromStringOrBuffer(Environment* env,
                                          Local<Value> value) {
  return ArrayBufferOrViewContents<char>::IsAnyBufferSource(value)
             ? FromBuffer(value)
             : FromString(env, value.As<String>());
}

MaybeLocal<Value> EncodeBignum(Environment* env,
                               const BIGNUM* bn,
                               int size,
                               Local<Value>* error) {
  std::vector<uint8_t> buf(size);
  CHECK_EQ(BN_bn2binpad(bn, buf.data(), size), size);
  return StringBytes::Encode(env->isolate(),
                             reinterpret_cast<const char*>(buf.data()),
                             buf.size(), BASE64URL, error);
}

Maybe<bool> SetEncodedValue(Environment* env,
                            Local<Object> target,
                            Local<String> name,
                            const BIGNUM* bn,
                            int size) {
  CHECK_NOT_NULL(bn);
  if (size == 0) size = (BN_num_bits(bn) + 7) / 8;
  Local<Value> value;
  Local<Value> error;
  if (!EncodeBignum(env, bn, size, &error).ToLocal(&value)) {
    if (!error.IsEmpty()) env->isolate()->ThrowException(error);
    return Nothing<bool>();
  }
  return target->Set(env->context(), name, value);
}

bool SetRsaOaepLabel(const EVP_PKEY_CTX* ctx, const ByteSource& label) {
  if (label.size() == 0) return true;
  void* copy = OPENSSL_memdup(label.data(), label.size());
  CHECK_NOT_NULL(copy);
  if (EVP_PKEY_CTX_set0_rsa_oaep_label(const_cast<EVP_PKEY_CTX*>(ctx), copy,
                                       static_cast<int>(label.size())) <= 0) {
    OPENSSL_free(copy);
    return false;
  }
  return true;
}

void DefineReadOnlyConstant(Environment* env,
                            Local<Object> target,
                            const char* name,
                            double value) {
  const auto attributes = static_cast<v8::PropertyAttribute>(
      v8::ReadOnly | v8::DontDelete);
  target
      ->DefineOwnProperty(env->context(), OneByteString(env->isolate(), name),
                          v8::Number::New(env->isolate(), value), attributes)
      .Check();
}

// ---- Jobs ------------------------------------------------------------------

CryptoJobMode GetCryptoJobMode(Local<Value> args) {
  CHECK(args->IsUint32());
  uint32_t mode = args.As<Uint32>()->Value();
  CHECK_LE(mode, kCryptoJobSync);
  return static_cast<CryptoJobMode>(mode);
}

// ---- Engines ---------------------------------------------------------------

#ifndef OPENSSL_NO_ENGINE
void EnginePointer::reset(ENGINE* engine, bool finish_on_exit) {
  if (engine_ != nullptr) {
    if (finish_on_exit_)
      CHECK_EQ(ENGINE_finish(engine_), 1);
    else
      CHECK_EQ(ENGINE_free(engine_), 1);
  }
  engine_ = engine;
  finish_on_exit_ = finish_on_exit;
}

EnginePointer LoadEngineById(const char* id, CryptoErrorStore* errors) {
  MarkPopErrorOnReturn mark_pop_error_on_return;

  EnginePointer engine(ENGINE_by_id(id));
  if (!engine) {
    // Not built in: try it as the path of a shared engine.
    engine.reset(ENGINE_by_id("dynamic"));
    if (engine) {
      if (!ENGINE_ctrl_cmd_string(engine.get(), "SO_PATH", id, 0) ||
          !ENGINE_ctrl_cmd_string(engine.get(), "LOAD", nullptr, 0)) {
        engine.reset();
      }
    }
  }

  if (!engine && errors != nullptr) {
    errors->Capture();
    if (errors->Empty()) errors->Insert(VornCryptoError::ENGINE_NOT_FOUND, id);
  }

  return engine;
}

bool SetEngine(const char* id, uint32_t flags, CryptoErrorStore* errors) {
  ClearErrorOnReturn clear_error_on_return;
  EnginePointer engine = LoadEngineById(id, errors);
  if (!engine) return false;

  if (!ENGINE_set_default(engine.get(), flags)) {
    if (errors != nullptr) errors->Capture();
    return false;
  }
  return true;
}

namespace {
void SetEngineBinding(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args.Length() >= 2 && args[0]->IsString());
  uint32_t flags;
  if (!args[1]->Uint32Value(env->context()).To(&flags)) return;

  const Utf8Value engine_id(env->isolate(), args[0]);

  args.GetReturnValue().Set(crypto::SetEngine(*engine_id, flags, nullptr));
}
}  // namespace
#endif  // !OPENSSL_NO_ENGINE

// ---- FIPS and the secure heap -------------------------------------------

namespace {

void GetFipsCrypto(const FunctionCallbackInfo<Value>& args) {
  OptionsAndFipsLock lock;
  args.GetReturnValue().Set(
      EVP_default_properties_is_fips_enabled(nullptr) ? 1 : 0);
}

// Returns false, with OpenSSL's defaults untouched, when there is no FIPS
// provider to switch to: asking for FIPS properties without one would make
// every later fetch fail.
void SetFipsCrypto(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  OptionsAndFipsLock lock;
  CHECK(!per_process::cli_options->force_fips_crypto);
  bool enable = args[0]->BooleanValue(env->isolate());
  bool enabled = EVP_default_properties_is_fips_enabled(nullptr);
  if (enable == enabled) return args.GetReturnValue().Set(true);
  if (enable) {
    MarkPopErrorOnReturn mark_pop_error_on_return;
    OSSL_PROVIDER* fips = OSSL_PROVIDER_load(nullptr, "fips");
    if (fips == nullptr) return args.GetReturnValue().Set(false);
    OSSL_PROVIDER_unload(fips);
  }
  if (!EVP_default_properties_enable_fips(nullptr, enable)) {
    unsigned long err = ERR_get_error();
    return ThrowCryptoError(env, err);
  }
  args.GetReturnValue().Set(true);
}

void TestFipsCrypto(const FunctionCallbackInfo<Value>& args) {
  { OptionsAndFipsLock lock; }
  args.GetReturnValue().Set(0);
}

void SecureBuffer(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsUint32());
  Environment* env = Environment::GetCurrent(args);
  uint32_t len = args[0].As<Uint32>()->Value();
  void* data = OPENSSL_secure_zalloc(len);
  if (data == nullptr) return;
  std::shared_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      data, len,
      [](void* data, size_t len, void* deleter_data) {
        OPENSSL_secure_clear_free(data, len);
      },
      nullptr);
  Local<ArrayBuffer> buffer = ArrayBuffer::New(env->isolate(), store);
  args.GetReturnValue().Set(Uint8Array::New(buffer, 0, len));
}

void SecureHeapUsed(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (CRYPTO_secure_malloc_initialized())
    args.GetReturnValue().Set(
        BigInt::New(env->isolate(), CRYPTO_secure_used()));
}

}  // namespace

namespace Util {
void Initialize(Environment* env, Local<Object> target) {
  Local<Context> context = env->context();
#ifndef OPENSSL_NO_ENGINE
  SetMethod(context, target, "setEngine", SetEngineBinding);
#endif
  SetMethodNoSideEffect(context, target, "getFipsCrypto", GetFipsCrypto);
  SetMethod(context, target, "setFipsCrypto", SetFipsCrypto);
  SetMethodNoSideEffect(context, target, "testFipsCrypto", TestFipsCrypto);

  DefineReadOnlyConstant(env, target, "kCryptoJobAsync", kCryptoJobAsync);
  DefineReadOnlyConstant(env, target, "kCryptoJobSync", kCryptoJobSync);

  SetMethod(context, target, "secureBuffer", SecureBuffer);
  SetMethod(context, target, "secureHeapUsed", SecureHeapUsed);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
#ifndef OPENSSL_NO_ENGINE
  registry->Register(SetEngineBinding);
#endif
  registry->Register(GetFipsCrypto);
  registry->Register(SetFipsCrypto);
  registry->Register(TestFipsCrypto);
  registry->Register(SecureBuffer);
  registry->Register(SecureHeapUsed);
}
}  // namespace Util

}  // namespace crypto
}  // namespace vorn
