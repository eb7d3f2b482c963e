// What every crypto area shares: OpenSSL set-up, error capture and
// decoration, byte sources, argument views and the job template.
#ifndef SRC_CRYPTO_CRYPTO_UTIL_H_
#define SRC_CRYPTO_CRYPTO_UTIL_H_

// Engines and a few error texts are deprecated in OpenSSL 3.0 but remain
// part of the binding's interface.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#ifndef OPENSSL_NO_ENGINE
#include <openssl/engine.h>
#endif

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "string_bytes.h"
#include "../vorn_buffer.h"  // the runtime's, beside the public one of include/
#include "threadpoolwork-inl.h"
#include "util-inl.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "v8.h"

namespace vorn {
namespace crypto {

// OpenSSL's int-sized lengths cap every buffer argument.
constexpr size_t kMaxBufferLength = INT_MAX;
// What heap snapshots charge for a digest context.
constexpr size_t kSizeOf_EVP_MD_CTX = 48;

using BignumPointer = DeleteFnPtr<BIGNUM, BN_clear_free>;
using BignumCtxPointer = DeleteFnPtr<BN_CTX, BN_CTX_free>;
using EVPMDPointer = DeleteFnPtr<EVP_MD, EVP_MD_free>;
using EVPMDCtxPointer = DeleteFnPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using BIOPointer = DeleteFnPtr<BIO, BIO_free_all>;
using EVPKeyPointer = DeleteFnPtr<EVP_PKEY, EVP_PKEY_free>;

// ---- Process set-up --------------------------------------------------------

// Runs the once-per-process set-up; false (with the exception rethrown)
// when it threw.
bool InitCryptoOnce(v8::Isolate* isolate);
void InitCryptoOnce();
// --enable-fips / --force-fips at start-up; false leaves OpenSSL's reasons
// queued for the caller to print.
bool ProcessFipsOptions();
// Fills `buffer` from OpenSSL's generator, reseeding while it says so.
[[nodiscard]] bool CSPRNG(void* buffer, size_t length);

int PasswordCallback(char* buf, int size, int rwflag, void* u);
int NoPasswordCallback(char* buf, int size, int rwflag, void* u);
int VerifyCallback(int preverify_ok, X509_STORE_CTX* ctx);

// Clears the calling thread's error queue when the scope ends.
struct ClearErrorOnReturn {
  ~ClearErrorOnReturn() { ERR_clear_error(); }
};

// Errors raised inside the scope never stay queued past it.
struct MarkPopErrorOnReturn {
  MarkPopErrorOnReturn() { ERR_set_mark(); }
  ~MarkPopErrorOnReturn() { ERR_pop_to_mark(); }
};

// ---- Errors ----------------------------------------------------------------

#define VORN_CRYPTO_ERROR_CODES_MAP(V)                                        \
  V(CIPHER_JOB_FAILED, "Cipher job failed")                                   \
  V(DERIVING_BITS_FAILED, "Deriving bits failed")                             \
  V(ENGINE_NOT_FOUND, "Engine \"%s\" was not found")                          \
  V(INVALID_KEY_TYPE, "Invalid key type")                                     \
  V(KEY_GENERATION_JOB_FAILED, "Key generation job failed")                   \
  V(OK, "Ok")

enum class VornCryptoError {
#define V(CODE, DESCRIPTION) CODE,
  VORN_CRYPTO_ERROR_CODES_MAP(V)
#undef V
};

const char* VornCryptoErrorText(VornCryptoError error);

// OpenSSL's texts (newest first) or the runtime's own fallback texts.
class CryptoErrorStore final : public MemoryRetainer {
 public:
  void Capture();
  bool Empty() const { return errors_.empty(); }

  template <typename... Args>
  void Insert(VornCryptoError error, Args&&... args) {
    errors_.push_back(
        SPrintF(VornCryptoErrorText(error), std::forward<Args>(args)...));
  }

  // Without a message the oldest text becomes the message; never decorated.
  v8::MaybeLocal<v8::Value> ToException(
      Environment* env,
      v8::Local<v8::String> exception_string = v8::Local<v8::String>()) const;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(CryptoErrorStore)
  SET_SELF_SIZE(CryptoErrorStore)

 private:
  std::vector<std::string> errors_;
};

namespace error {
v8::Maybe<bool> Decorate(Environment* env,
                         v8::Local<v8::Object> obj,
                         unsigned long err);
}  // namespace error

// OpenSSL's text for `err`, or `message` when `err` is 0.
void ThrowCryptoError(Environment* env,
                      unsigned long err,
                      const char* message = nullptr);

// ---- Bytes -----------------------------------------------------------------

// OpenSSL's allocator; a null result for a non-zero size is fatal.
template <typename T>
T* MallocOpenSSL(size_t count) {
  void* mem = OPENSSL_malloc(MultiplyWithOverflowCheck(count, sizeof(T)));
  CHECK_IMPLIES(mem == nullptr, count == 0);
  return static_cast<T*>(mem);
}

// Clears and frees what MallocOpenSSL gave: glibc's clearing runs at
// memset's speed (OpenSSL's eight bytes a step, a fifth of a large AES
// job's time) and is kept by the compiler all the same.
inline void ClearFreeOpenSSL(void* data, size_t size) {
  if (data == nullptr) return;
  explicit_bzero(data, size);
  OPENSSL_free(data);
}

// Owned bytes (cleared before they are freed) or borrowed bytes.
class ByteSource {
 public:
  class Builder {
   public:
    explicit Builder(size_t size)
        : data_(MallocOpenSSL<char>(size)), size_(size) {}
    Builder(Builder&& other) = delete;
    Builder& operator=(Builder&& other) = delete;
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder() { ClearFreeOpenSSL(data_, size_); }

    template <typename T = void>
    T* data() {
      return reinterpret_cast<T*>(data_);
    }

    // Shrinking keeps the block; a new size of 0 frees it.
    ByteSource release(size_t resize = SIZE_MAX);

   private:
    char* data_;
    size_t size_;
  };

  ByteSource() = default;
  ByteSource(ByteSource&& other) noexcept;
  ~ByteSource();

  ByteSource& operator=(ByteSource&& other) noexcept;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  template <typename T = void>
  const T* data() const {
    return reinterpret_cast<const T*>(data_);
  }
  size_t size() const { return size_; }
  operator bool() const { return data_ != nullptr; }

  // Hand an owned source to a script without copying.
  v8::Local<v8::ArrayBuffer> ToArrayBuffer(Environment* env);
  v8::MaybeLocal<v8::Uint8Array> ToBuffer(Environment* env);

  BignumPointer ToBN() const;

  static ByteSource Allocated(void* data, size_t size);
  static ByteSource Foreign(const void* data, size_t size);
  static ByteSource FromBIO(const BIOPointer& bio);
  static ByteSource FromEncodedString(Environment* env,
                                      v8::Local<v8::String> value,
                                      enum encoding enc = BASE64);
  static ByteSource FromString(Environment* env,
                               v8::Local<v8::String> str,
                               bool ntc = false);
  static ByteSource FromBuffer(v8::Local<v8::Value> buffer, bool ntc = false);
  static ByteSource FromStringOrBuffer(Environment* env,
                                       v8::Local<v8::Value> value);

 private:
  const void* data_ = nullptr;
  void* allocated_data_ = nullptr;
  size_t size_ = 0;

  ByteSource(const void* data, void* allocated_data, size_t size)
      : data_(data), allocated_data_(allocated_data), size_(size) {}
};

// The bytes of a buffer argument: a view, an ArrayBuffer or a
// SharedArrayBuffer (anything else is a fatal error: scripts check first).
// Read-only: a small view whose bytes still live inside it is copied. An
// empty argument yields a pointer to one zero byte, since several OpenSSL
// calls refuse a null pointer even with a length of 0.
template <typename T>
class ArrayBufferOrViewContents {
 public:
  ArrayBufferOrViewContents() = default;

  explicit ArrayBufferOrViewContents(v8::Local<v8::Value> buf) {
    if (buf.IsEmpty()) return;
    contents_.ReadValue(buf);
  }

  const T* data() const {
    if (size() == 0) return &empty_;
    return reinterpret_cast<const T*>(contents_.data());
  }
  size_t size() const { return contents_.length(); }
  bool CheckSizeInt32() const { return size() <= kMaxBufferLength; }

  // Borrowed: only while no script can run. Bytes copied into this
  // object's own storage die with it, so those are copied once more.
  ByteSource ToByteSource() const {
    if (InOwnStorage()) return ToCopy();
    return ByteSource::Foreign(data(), size());
  }

  // Owned: for work on the thread pool.
  ByteSource ToCopy() const {
    if (size() == 0) return ByteSource();
    ByteSource::Builder buf(size());
    memcpy(buf.data<void>(), data(), size());
    return buf.release();
  }

  static bool IsAnyBufferSource(v8::Local<v8::Value> arg) {
    return arg->IsArrayBufferView() || arg->IsArrayBuffer() ||
           arg->IsSharedArrayBuffer();
  }

 private:
  bool InOwnStorage() const {
    const char* p = contents_.data();
    const char* self = reinterpret_cast<const char*>(&contents_);
    return p >= self && p < self + sizeof(contents_);
  }

  T empty_ = 0;
  ArrayBufferViewContents<char> contents_;
};

// A number as base64url of exactly `size` big-endian bytes (JWK members);
// empty with `*error` set when the string cannot be made.
v8::MaybeLocal<v8::Value> EncodeBignum(Environment* env,
                                       const BIGNUM* bn,
                                       int size,
                                       v8::Local<v8::Value>* error);
// target[name] = EncodeBignum(bn); a size of 0 means the number's own.
v8::Maybe<bool> SetEncodedValue(Environment* env,
                                v8::Local<v8::Object> target,
                                v8::Local<v8::String> name,
                                const BIGNUM* bn,
                                int size = 0);
// Hands a copy of a non-empty label to the context, which owns it then.
bool SetRsaOaepLabel(const EVP_PKEY_CTX* ctx, const ByteSource& label);

// The shared update(data, encoding) of the streaming classes.
template <typename T>
void Decode(const v8::FunctionCallbackInfo<v8::Value>& args,
            void (*callback)(T*,
                             const v8::FunctionCallbackInfo<v8::Value>&,
                             const char*,
                             size_t)) {
  T* ctx;
  ASSIGN_OR_RETURN_UNWRAP(&ctx, args.Holder());

  if (args[0]->IsString()) {
    StringBytes::InlineDecoder decoder;
    Environment* env = Environment::GetCurrent(args);
    enum encoding enc = ParseEncoding(env->isolate(), args[1], UTF8);
    if (decoder.Decode(env->isolate(), args[0].As<v8::String>(), enc)
            .IsNothing())
      return;
    callback(ctx, args, decoder.out(), decoder.size());
  } else if (ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[0])) {
    ArrayBufferOrViewContents<char> buf(args[0]);
    callback(ctx, args, buf.data(), buf.size());
  } else {
    // Only reachable through a native handle taken from a script object.
    THROW_ERR_INVALID_ARG_TYPE(Environment::GetCurrent(args),
                               "data must be a string or a buffer");
  }
}

// update(data, encoding) of a digest-like class: its bytes go to `Update`,
// whose result is returned; more than OpenSSL's int length is refused.
template <typename T, bool (T::*Update)(const char*, size_t)>
void UpdateDigest(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Decode<T>(args,
            [](T* object, const v8::FunctionCallbackInfo<v8::Value>& args,
               const char* data, size_t size) {
              if (size > kMaxBufferLength) {
                return THROW_ERR_OUT_OF_RANGE(Environment::GetCurrent(args),
                                              "data is too long");
              }
              args.GetReturnValue().Set((object->*Update)(data, size));
            });
}

// ---- Jobs ------------------------------------------------------------------

enum CryptoJobMode { kCryptoJobAsync, kCryptoJobSync };

// Counts job work running on pool threads, so that OpenSSL's clean-up at
// exit (sanitizer builds only) waits for it instead of pulling OpenSSL's
// state from under it.
class PoolWorkScope {
 public:
  PoolWorkScope();
  ~PoolWorkScope();
  PoolWorkScope(const PoolWorkScope&) = delete;
  PoolWorkScope& operator=(const PoolWorkScope&) = delete;
};

// Shared by the Web Crypto jobs that later areas add.
enum WebCryptoCipherMode { kWebCryptoCipherEncrypt, kWebCryptoCipherDecrypt };
enum WebCryptoKeyFormat {
  kWebCryptoKeyFormatRaw,
  kWebCryptoKeyFormatPKCS8,
  kWebCryptoKeyFormatSPKI,
  kWebCryptoKeyFormatJWK
};
enum class WebCryptoKeyExportStatus { OK, INVALID_KEY_TYPE, FAILED };
enum class WebCryptoCipherStatus { OK, INVALID_KEY_TYPE, FAILED };
enum class KeyGenJobStatus { OK, FAILED };

CryptoJobMode GetCryptoJobMode(v8::Local<v8::Value> args);

template <typename CryptoJobTraits>
class CryptoJob : public AsyncWrap, public ThreadPoolWork {
 public:
  using AdditionalParams = typename CryptoJobTraits::AdditionalParameters;

  explicit CryptoJob(Environment* env,
                     v8::Local<v8::Object> object,
                     AsyncWrap::ProviderType type,
                     CryptoJobMode mode,
                     AdditionalParams&& params)
      : AsyncWrap(env, object, type),
        ThreadPoolWork(env, "crypto"),
        mode_(mode),
        params_(std::move(params)) {
    // An async job stays strong until its completion deletes it.
    if (mode == kCryptoJobSync) MakeWeak();
  }

  bool IsNotIndicativeOfMemoryLeakAtExit() const override { return true; }

  CryptoJobMode mode() const { return mode_; }
  CryptoErrorStore* errors() { return &errors_; }
  AdditionalParams* params() { return &params_; }

  void AfterThreadPoolWork(int status) override {
    Environment* env = AsyncWrap::env();
    CHECK_EQ(mode_, kCryptoJobAsync);
    CHECK(status == 0 || status == UV_ECANCELED);
    // The job ends here on every path.
    std::unique_ptr<CryptoJob> ptr(this);
    if (status == UV_ECANCELED) return;

    v8::HandleScope handle_scope(env->isolate());
    v8::Context::Scope context_scope(env->context());

    // Encoding a result may throw (an unsupported key encoding, say); the
    // exception then becomes ondone's only argument.
    v8::Local<v8::Value> exception;
    v8::Local<v8::Value> args[2];
    {
      vorn::errors::TryCatchScope try_catch(env);
      v8::Maybe<bool> ret = ptr->ToResult(&args[0], &args[1]);
      if (!ret.IsJust()) {
        CHECK(try_catch.HasCaught());
        exception = try_catch.Exception();
      } else if (!ret.FromJust()) {
        return;
      }
    }

    v8::Local<v8::Value> ondone;
    if (!ptr->object()
             ->Get(env->context(), env->ondone_string())
             .ToLocal(&ondone) ||
        !ondone->IsFunction()) {
      return;
    }
    if (exception.IsEmpty()) {
      ptr->MakeCallback(ondone.As<v8::Function>(), arraysize(args), args);
    } else {
      ptr->MakeCallback(ondone.As<v8::Function>(), 1, &exception);
    }
  }

  virtual v8::Maybe<bool> ToResult(v8::Local<v8::Value>* err,
                                   v8::Local<v8::Value>* result) = 0;

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("params", params_);
    tracker->TrackField("errors", errors_);
  }

  static void Run(const v8::FunctionCallbackInfo<v8::Value>& args) {
    Environment* env = Environment::GetCurrent(args);

    CryptoJob<CryptoJobTraits>* job;
    ASSIGN_OR_RETURN_UNWRAP(&job, args.Holder());
    if (job->mode() == kCryptoJobAsync) return job->ScheduleWork();

    v8::Local<v8::Value> ret[2];
    env->PrintSyncTrace();
    job->DoThreadPoolWork();
    v8::Maybe<bool> result = job->ToResult(&ret[0], &ret[1]);
    if (result.IsJust() && result.FromJust()) {
      args.GetReturnValue().Set(
          v8::Array::New(env->isolate(), ret, arraysize(ret)));
    }
  }

  static void Initialize(v8::FunctionCallback new_fn,
                         Environment* env,
                         v8::Local<v8::Object> target) {
    v8::Isolate* isolate = env->isolate();
    v8::Local<v8::Context> context = env->context();
    v8::Local<v8::FunctionTemplate> job = NewFunctionTemplate(isolate, new_fn);
    job->Inherit(AsyncWrap::GetConstructorTemplate(env));
    job->InstanceTemplate()->SetInternalFieldCount(
        AsyncWrap::kInternalFieldCount);
    SetProtoMethod(isolate, job, "run", Run);
    SetConstructorFunction(context, target, CryptoJobTraits::JobName, job);
  }

  static void RegisterExternalReferences(v8::FunctionCallback new_fn,
                                         ExternalReferenceRegistry* registry) {
    registry->Register(new_fn);
    registry->Register(Run);
  }

 private:
  const CryptoJobMode mode_;
  CryptoErrorStore errors_;
  AdditionalParams params_;
};

// What the traits of a DeriveBitsJob declare over their parameter record;
// the traits also name the job (JobName) and its provider (Provider).
#define VORN_DERIVE_BITS_TRAITS(Config)                                        \
  using AdditionalParameters = Config;                                        \
  static v8::Maybe<bool> AdditionalConfig(                                    \
      CryptoJobMode mode,                                                     \
      const v8::FunctionCallbackInfo<v8::Value>& args,                        \
      unsigned int offset,                                                    \
      Config* params);                                                        \
  static bool DeriveBits(Environment* env, const Config& params,              \
                         ByteSource* out);                                    \
  static v8::Maybe<bool> EncodeOutput(Environment* env,                       \
                                      const Config& params,                   \
                                      ByteSource* out,                        \
                                      v8::Local<v8::Value>* result)

// The password and salt of a key derivation at args[offset] and the one
// after: copied for a job on the pool, borrowed for a synchronous one.
v8::Maybe<bool> ReadPasswordAndSalt(
    CryptoJobMode mode,
    const v8::FunctionCallbackInfo<v8::Value>& args,
    unsigned int offset,
    ByteSource* pass,
    ByteSource* salt);

// The usual result of a job: its bytes as an ArrayBuffer, without a copy.
inline v8::Maybe<bool> ArrayBufferResult(Environment* env,
                                         ByteSource* out,
                                         v8::Local<v8::Value>* result) {
  *result = out->ToArrayBuffer(env);
  return v8::Just(!result->IsEmpty());
}

// A job whose work yields bytes (or a value encoded from them).
template <typename DeriveBitsTraits>
class DeriveBitsJob final : public CryptoJob<DeriveBitsTraits> {
 public:
  using AdditionalParams = typename DeriveBitsTraits::AdditionalParameters;

  static void New(const v8::FunctionCallbackInfo<v8::Value>& args) {
    Environment* env = Environment::GetCurrent(args);

    CryptoJobMode mode = GetCryptoJobMode(args[0]);

    AdditionalParams params;
    if (DeriveBitsTraits::AdditionalConfig(mode, args, 1, &params)
            .IsNothing()) {
      return;  // the configuration threw
    }

    new DeriveBitsJob(env, args.This(), mode, std::move(params));
  }

  static void Initialize(Environment* env, v8::Local<v8::Object> target) {
    CryptoJob<DeriveBitsTraits>::Initialize(New, env, target);
  }

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    CryptoJob<DeriveBitsTraits>::RegisterExternalReferences(New, registry);
  }

  DeriveBitsJob(Environment* env,
                v8::Local<v8::Object> object,
                CryptoJobMode mode,
                AdditionalParams&& params)
      : CryptoJob<DeriveBitsTraits>(env,
                                    object,
                                    DeriveBitsTraits::Provider,
                                    mode,
                                    std::move(params)) {}

  void DoThreadPoolWork() override {
    PoolWorkScope pool_work_scope;
    if (!DeriveBitsTraits::DeriveBits(AsyncWrap::env(),
                                      *CryptoJob<DeriveBitsTraits>::params(),
                                      &out_)) {
      CryptoErrorStore* errors = CryptoJob<DeriveBitsTraits>::errors();
      errors->Capture();
      if (errors->Empty())
        errors->Insert(VornCryptoError::DERIVING_BITS_FAILED);
      return;
    }
    success_ = true;
  }

  v8::Maybe<bool> ToResult(v8::Local<v8::Value>* err,
                           v8::Local<v8::Value>* result) override {
    Environment* env = AsyncWrap::env();
    CryptoErrorStore* errors = CryptoJob<DeriveBitsTraits>::errors();
    if (success_) {
      CHECK(errors->Empty());
      *err = v8::Undefined(env->isolate());
      return DeriveBitsTraits::EncodeOutput(
          env, *CryptoJob<DeriveBitsTraits>::params(), &out_, result);
    }

    if (errors->Empty()) errors->Capture();
    CHECK(!errors->Empty());
    *result = v8::Undefined(env->isolate());
    return v8::Just(errors->ToException(env).ToLocal(err));
  }

  SET_SELF_SIZE(DeriveBitsJob)
  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackFieldWithSize("out", out_.size());
    CryptoJob<DeriveBitsTraits>::MemoryInfo(tracker);
  }
  const char* MemoryInfoName() const override {
    return DeriveBitsTraits::JobName;
  }

 private:
  ByteSource out_;
  bool success_ = false;
};

// ---- Engines ---------------------------------------------------------------

#ifndef OPENSSL_NO_ENGINE
// An engine loaded by id; released with ENGINE_finish once initialised for
// use, else ENGINE_free.
class EnginePointer {
 public:
  EnginePointer() = default;
  explicit EnginePointer(ENGINE* engine, bool finish_on_exit = false)
      : engine_(engine), finish_on_exit_(finish_on_exit) {}
  EnginePointer(EnginePointer&& other) noexcept
      : engine_(std::exchange(other.engine_, nullptr)),
        finish_on_exit_(other.finish_on_exit_) {}
  EnginePointer& operator=(EnginePointer&& other) noexcept {
    if (this == &other) return *this;
    reset();
    engine_ = std::exchange(other.engine_, nullptr);
    finish_on_exit_ = other.finish_on_exit_;
    return *this;
  }
  ~EnginePointer() { reset(); }

  ENGINE* get() const { return engine_; }
  explicit operator bool() const { return engine_ != nullptr; }
  // Once ENGINE_init succeeded the engine is finished, not only freed.
  void set_finish_on_exit(bool finish) { finish_on_exit_ = finish; }

  void reset(ENGINE* engine = nullptr, bool finish_on_exit = false);

 private:
  ENGINE* engine_ = nullptr;
  bool finish_on_exit_ = false;
};

// Built in by id, else loaded from `id` as a path; never leaves OpenSSL
// errors queued.
EnginePointer LoadEngineById(const char* id, CryptoErrorStore* errors);
bool SetEngine(const char* id, uint32_t flags, CryptoErrorStore* errors);
#endif  // !OPENSSL_NO_ENGINE

// A number that scripts can neither change nor delete.
void DefineReadOnlyConstant(Environment* env,
                            v8::Local<v8::Object> target,
                            const char* name,
                            double value);

// ---- Set-up of the utility functions ------------------------------------

namespace Util {
void Initialize(Environment* env, v8::Local<v8::Object> target);
void RegisterExternalReferences(ExternalReferenceRegistry* registry);
}  // namespace Util

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_UTIL_H_
