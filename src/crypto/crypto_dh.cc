#include "crypto/crypto_dh.h"

#include <openssl/ec.h>

#include <cctype>
#include <cstring>

#include "vorn_allocator.h"

namespace vorn {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::ConstructorBehavior;
using v8::Context;
using v8::DontDelete;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::SideEffectType;
using v8::Signature;
using v8::String;
using v8::Value;

namespace crypto {

// ---- MODP groups -------------------------------------------------------------

namespace {

template <BIGNUM* (*p)(BIGNUM*)>
BIGNUM* InstantiateStandardizedGroup() {
  return p(nullptr);
}

struct StandardizedGroup {
  const char* name;
  BIGNUM* (*prime)();
};

// RFC 2409 and RFC 3526; the generator of every group is 2.
constexpr StandardizedGroup kGroups[] = {
    {"modp1", InstantiateStandardizedGroup<BN_get_rfc2409_prime_768>},
    {"modp2", InstantiateStandardizedGroup<BN_get_rfc2409_prime_1024>},
    {"modp5", InstantiateStandardizedGroup<BN_get_rfc3526_prime_1536>},
    {"modp14", InstantiateStandardizedGroup<BN_get_rfc3526_prime_2048>},
    {"modp15", InstantiateStandardizedGroup<BN_get_rfc3526_prime_3072>},
    {"modp16", InstantiateStandardizedGroup<BN_get_rfc3526_prime_4096>},
    {"modp17", InstantiateStandardizedGroup<BN_get_rfc3526_prime_6144>},
    {"modp18", InstantiateStandardizedGroup<BN_get_rfc3526_prime_8192>},
};

bool EqualsIgnoreAsciiCase(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca < 0x80) ca = static_cast<unsigned char>(std::tolower(ca));
    if (cb < 0x80) cb = static_cast<unsigned char>(std::tolower(cb));
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
}

}  // namespace

BignumPointer FindDiffieHellmanGroup(const char* name) {
  for (const StandardizedGroup& group : kGroups) {
    if (EqualsIgnoreAsciiCase(name, group.name))
      return BignumPointer(group.prime());
  }
  return BignumPointer();
}

void ZeroPadDiffieHellmanSecret(size_t remainder_size,
                                unsigned char* data,
                                size_t prime_size) {
  // DH_size() is the prime's byte length; a secret with leading zero bytes
  // comes back shorter and is padded on the left.
  CHECK_LE(remainder_size, prime_size);
  if (remainder_size != prime_size) {
    const size_t padding = prime_size - remainder_size;
    memmove(data + padding, data, remainder_size);
    memset(data, 0, padding);
  }
}

// ---- DiffieHellman -----------------------------------------------------------

namespace {

// The minimal big-endian bytes of `bn` as a Buffer filled straight from it.
void ReturnBignum(const FunctionCallbackInfo<Value>& args, const BIGNUM* bn) {
  Environment* env = Environment::GetCurrent(args);
  const int size = BN_num_bytes(bn);
  std::unique_ptr<BackingStore> store;
  {
    NoZeroFillScope no_zero_fill_scope(env);
    store = ArrayBuffer::NewBackingStore(env->isolate(), size);
  }
  CHECK_EQ(size, BN_bn2binpad(bn, static_cast<unsigned char*>(store->Data()),
                              size));
  Local<ArrayBuffer> ab = ArrayBuffer::New(env->isolate(), std::move(store));
  Local<v8::Uint8Array> buf;
  if (Buffer::New(env, ab, 0, ab->ByteLength()).ToLocal(&buf))
    args.GetReturnValue().Set(buf);
}

}  // namespace

DiffieHellman::DiffieHellman(Environment* env, Local<Object> wrap)
    : BaseObject(env, wrap) {
  MakeWeak();
}

void DiffieHellman::MemoryInfo(MemoryTracker* tracker) const {
  // 144 stands for OpenSSL's DH structure.
  tracker->TrackFieldWithSize("dh", dh_ ? 144 : 0);
}

bool DiffieHellman::Init(int primeLength, int g) {
  dh_.reset(DH_new());
  if (!DH_generate_parameters_ex(dh_.get(), primeLength, g, nullptr))
    return false;
  return VerifyContext();
}

bool DiffieHellman::Init(BignumPointer&& bn_p, int g) {
  dh_.reset(DH_new());
  CHECK_GE(g, 2);
  BignumPointer bn_g(BN_new());
  if (!bn_g || !BN_set_word(bn_g.get(), g) ||
      !DH_set0_pqg(dh_.get(), bn_p.get(), nullptr, bn_g.get())) {
    return false;
  }
  bn_p.release();
  bn_g.release();
  return VerifyContext();
}

bool DiffieHellman::Init(const char* p, int p_len, int g) {
  dh_.reset(DH_new());
  if (p_len <= 0) {
    ERR_raise(ERR_LIB_BN, BN_R_BITS_TOO_SMALL);
    return false;
  }
  if (g <= 1) {
    ERR_raise(ERR_LIB_DH, DH_R_BAD_GENERATOR);
    return false;
  }
  BignumPointer bn_p(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(p), p_len, nullptr));
  BignumPointer bn_g(BN_new());
  if (!bn_p || !bn_g || !BN_set_word(bn_g.get(), g) ||
      !DH_set0_pqg(dh_.get(), bn_p.get(), nullptr, bn_g.get())) {
    return false;
  }
  bn_p.release();
  bn_g.release();
  return VerifyContext();
}

bool DiffieHellman::Init(const char* p, int p_len, const char* g, int g_len) {
  dh_.reset(DH_new());
  if (p_len <= 0) {
    ERR_raise(ERR_LIB_BN, BN_R_BITS_TOO_SMALL);
    return false;
  }
  if (g_len <= 0) {
    ERR_raise(ERR_LIB_DH, DH_R_BAD_GENERATOR);
    return false;
  }
  BignumPointer bn_g(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(g), g_len, nullptr));
  if (!bn_g || BN_is_zero(bn_g.get()) || BN_is_one(bn_g.get())) {
    ERR_raise(ERR_LIB_DH, DH_R_BAD_GENERATOR);
    return false;
  }
  BignumPointer bn_p(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(p), p_len, nullptr));
  if (!bn_p || !DH_set0_pqg(dh_.get(), bn_p.get(), nullptr, bn_g.get()))
    return false;
  bn_p.release();
  bn_g.release();
  return VerifyContext();
}

bool DiffieHellman::VerifyContext() {
  int codes;
  if (!DH_check(dh_.get(), &codes)) return false;
  verifyError_ = codes;
  return true;
}

void DiffieHellman::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DiffieHellman* diffieHellman = new DiffieHellman(env, args.This());

  if (args.Length() != 2) {
    return ThrowCryptoError(env, ERR_get_error(), "Initialization failed");
  }

  bool initialized = false;
  if (args[0]->IsInt32()) {
    if (args[1]->IsInt32()) {
      initialized = diffieHellman->Init(args[0].As<Int32>()->Value(),
                                        args[1].As<Int32>()->Value());
    }
  } else {
    ArrayBufferOrViewContents<char> arg0(args[0]);
    if (!arg0.CheckSizeInt32())
      return THROW_ERR_OUT_OF_RANGE(env, "prime is too big");
    if (args[1]->IsInt32()) {
      initialized = diffieHellman->Init(arg0.data(),
                                        static_cast<int>(arg0.size()),
                                        args[1].As<Int32>()->Value());
    } else {
      ArrayBufferOrViewContents<char> arg1(args[1]);
      if (!arg1.CheckSizeInt32())
        return THROW_ERR_OUT_OF_RANGE(env, "generator is too big");
      initialized = diffieHellman->Init(arg0.data(),
                                        static_cast<int>(arg0.size()),
                                        arg1.data(),
                                        static_cast<int>(arg1.size()));
    }
  }

  if (!initialized)
    return ThrowCryptoError(env, ERR_get_error(), "Initialization failed");
}

void DiffieHellman::DiffieHellmanGroup(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DiffieHellman* diffieHellman = new DiffieHellman(env, args.This());

  CHECK_EQ(args.Length(), 1);
  if (!args[0]->IsString()) {
    return THROW_ERR_INVALID_ARG_TYPE(env, "Group name must be a string");
  }

  Utf8Value group_name(env->isolate(), args[0]);
  BignumPointer prime = FindDiffieHellmanGroup(*group_name);
  if (!prime) return THROW_ERR_CRYPTO_UNKNOWN_DH_GROUP(env);

  if (!diffieHellman->Init(std::move(prime), 2))
    return THROW_ERR_CRYPTO_INITIALIZATION_FAILED(env);
}

void DiffieHellman::GenerateKeys(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DiffieHellman* diffieHellman;
  ASSIGN_OR_RETURN_UNWRAP(&diffieHellman, args.Holder());

  if (!DH_generate_key(diffieHellman->dh_.get()))
    return ThrowCryptoError(env, ERR_get_error(), "Key generation failed");

  const BIGNUM* pub_key;
  DH_get0_key(diffieHellman->dh_.get(), &pub_key, nullptr);
  ReturnBignum(args, pub_key);
}

void DiffieHellman::GetField(const FunctionCallbackInfo<Value>& args,
                             const BIGNUM* (*get_field)(const DH*),
                             const char* err_if_null) {
  Environment* env = Environment::GetCurrent(args);
  DiffieHellman* dh;
  ASSIGN_OR_RETURN_UNWRAP(&dh, args.Holder());

  const BIGNUM* num = get_field(dh->dh_.get());
  if (num == nullptr)
    return THROW_ERR_CRYPTO_INVALID_STATE(env, "%s", err_if_null);
  ReturnBignum(args, num);
}

void DiffieHellman::GetPrime(const FunctionCallbackInfo<Value>& args) {
  GetField(args, [](const DH* dh) -> const BIGNUM* {
    const BIGNUM* p;
    DH_get0_pqg(dh, &p, nullptr, nullptr);
    return p;
  }, "p is null");
}

void DiffieHellman::GetGenerator(const FunctionCallbackInfo<Value>& args) {
  GetField(args, [](const DH* dh) -> const BIGNUM* {
    const BIGNUM* g;
    DH_get0_pqg(dh, nullptr, nullptr, &g);
    return g;
  }, "g is null");
}

void DiffieHellman::GetPublicKey(const FunctionCallbackInfo<Value>& args) {
  GetField(args, [](const DH* dh) -> const BIGNUM* {
    const BIGNUM* pub_key;
    DH_get0_key(dh, &pub_key, nullptr);
    return pub_key;
  }, "No public key - did you forget to generate one?");
}

void DiffieHellman::GetPrivateKey(const FunctionCallbackInfo<Value>& args) {
  GetField(args, [](const DH* dh) -> const BIGNUM* {
    const BIGNUM* priv_key;
    DH_get0_key(dh, nullptr, &priv_key);
    return priv_key;
  }, "No private key - did you forget to generate one?");
}

void DiffieHellman::ComputeSecret(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DiffieHellman* diffieHellman;
  ASSIGN_OR_RETURN_UNWRAP(&diffieHellman, args.Holder());

  ClearErrorOnReturn clear_error_on_return;

  CHECK_EQ(args.Length(), 1);
  ArrayBufferOrViewContents<unsigned char> key_buf(args[0]);
  if (!key_buf.CheckSizeInt32())
    return THROW_ERR_OUT_OF_RANGE(env, "secret is too big");
  BignumPointer key(
      BN_bin2bn(key_buf.data(), static_cast<int>(key_buf.size()), nullptr));
  CHECK(key);

  DH* dh = diffieHellman->dh_.get();
  const size_t prime_size = DH_size(dh);
  std::unique_ptr<BackingStore> store;
  {
    NoZeroFillScope no_zero_fill_scope(env);
    store = ArrayBuffer::NewBackingStore(env->isolate(), prime_size);
  }

  // OpenSSL takes a peer key of p or more modulo p; it is refused here, as
  // are 0, 1 and p - 1, before any secret is computed from it.
  const BIGNUM* p;
  DH_get0_pqg(dh, &p, nullptr, nullptr);
  BignumPointer p_minus_1(BN_dup(p));
  CHECK(p_minus_1 && BN_sub_word(p_minus_1.get(), 1));
  if (BN_cmp(key.get(), BN_value_one()) <= 0)
    return THROW_ERR_CRYPTO_INVALID_KEYLEN(env, "Supplied key is too small");
  if (BN_cmp(key.get(), p_minus_1.get()) >= 0)
    return THROW_ERR_CRYPTO_INVALID_KEYLEN(env, "Supplied key is too large");

  int size = DH_compute_key(static_cast<unsigned char*>(store->Data()),
                            key.get(), dh);
  if (size == -1) {
    int checkResult;
    int checked = DH_check_pub_key(dh, key.get(), &checkResult);
    if (!checked) {
      return ThrowCryptoError(env, ERR_get_error(), "Invalid Key");
    } else if (checkResult) {
      if (checkResult & DH_CHECK_PUBKEY_TOO_SMALL) {
        return THROW_ERR_CRYPTO_INVALID_KEYLEN(env,
                                               "Supplied key is too small");
      } else if (checkResult & DH_CHECK_PUBKEY_TOO_LARGE) {
        return THROW_ERR_CRYPTO_INVALID_KEYLEN(env,
                                               "Supplied key is too large");
      }
    }
    return THROW_ERR_CRYPTO_INVALID_KEYTYPE(env);
  }

  CHECK_GE(size, 0);
  ZeroPadDiffieHellmanSecret(static_cast<size_t>(size),
                             static_cast<unsigned char*>(store->Data()),
                             prime_size);

  Local<ArrayBuffer> ab = ArrayBuffer::New(env->isolate(), std::move(store));
  Local<v8::Uint8Array> buf;
  if (Buffer::New(env, ab, 0, ab->ByteLength()).ToLocal(&buf))
    args.GetReturnValue().Set(buf);
}

void DiffieHellman::SetKey(const FunctionCallbackInfo<Value>& args,
                           int (*set_field)(DH*, BIGNUM*)) {
  Environment* env = Environment::GetCurrent(args);
  DiffieHellman* dh;
  ASSIGN_OR_RETURN_UNWRAP(&dh, args.Holder());
  CHECK_EQ(args.Length(), 1);
  ArrayBufferOrViewContents<unsigned char> buf(args[0]);
  if (!buf.CheckSizeInt32())
    return THROW_ERR_OUT_OF_RANGE(env, "buf is too big");
  BIGNUM* num = BN_bin2bn(buf.data(), static_cast<int>(buf.size()), nullptr);
  CHECK_NOT_NULL(num);
  CHECK_EQ(1, set_field(dh->dh_.get(), num));
}

void DiffieHellman::SetPublicKey(const FunctionCallbackInfo<Value>& args) {
  SetKey(args,
         [](DH* dh, BIGNUM* num) { return DH_set0_key(dh, num, nullptr); });
}

void DiffieHellman::SetPrivateKey(const FunctionCallbackInfo<Value>& args) {
  SetKey(args,
         [](DH* dh, BIGNUM* num) { return DH_set0_key(dh, nullptr, num); });
}

void DiffieHellman::VerifyErrorGetter(const FunctionCallbackInfo<Value>& args) {
  DiffieHellman* diffieHellman;
  ASSIGN_OR_RETURN_UNWRAP(&diffieHellman, args.Holder());
  args.GetReturnValue().Set(diffieHellman->verifyError_);
}

// ---- Agreement over key objects ----------------------------------------------

ByteSource StatelessDiffieHellmanThreadsafe(const ManagedEVPPKey& our_key,
                                            const ManagedEVPPKey& their_key) {
  // An imported EC scalar need not match the point it came with; such a
  // key computes no secret.
  if (EVP_PKEY_get_id(our_key.get()) == EVP_PKEY_EC) {
    const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(our_key.get());
    if (ec == nullptr || EC_KEY_check_key(ec) != 1) return ByteSource();
  }

  size_t out_size;
  EVPKeyCtxPointer ctx(EVP_PKEY_CTX_new(our_key.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
      EVP_PKEY_derive_set_peer(ctx.get(), their_key.get()) <= 0 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &out_size) <= 0) {
    return ByteSource();
  }

  ByteSource::Builder out(out_size);
  size_t secret_size = out_size;
  if (EVP_PKEY_derive(ctx.get(), out.data<unsigned char>(), &secret_size) <= 0)
    return ByteSource();

  // DH secrets keep the prime's full length.
  ZeroPadDiffieHellmanSecret(secret_size, out.data<unsigned char>(), out_size);
  return out.release();
}

namespace {

void StatelessDH(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsObject() && args[1]->IsObject());
  std::shared_ptr<KeyObjectData> ours = KeyObjectHandle::FromValue(args[0]);
  std::shared_ptr<KeyObjectData> theirs = KeyObjectHandle::FromValue(args[1]);
  if (!ours || !theirs) return;
  // The script checks the types; handles taken out of key objects by hand
  // get an error here all the same.
  if (ours->GetKeyType() != kKeyTypePrivate ||
      theirs->GetKeyType() == kKeyTypeSecret) {
    return THROW_ERR_CRYPTO_INVALID_KEYTYPE(env);
  }

  ManagedEVPPKey our_key = ours->GetAsymmetricKey();
  ManagedEVPPKey their_key = theirs->GetAsymmetricKey();

  ByteSource secret = StatelessDiffieHellmanThreadsafe(our_key, their_key);
  if (!secret) {
    return ThrowCryptoError(env, ERR_get_error(), "diffieHellman failed");
  }
  Local<v8::Uint8Array> buf;
  if (secret.ToBuffer(env).ToLocal(&buf)) args.GetReturnValue().Set(buf);
}

}  // namespace

Maybe<bool> DHBitsTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    DHBitsConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  CHECK(args[offset]->IsObject());      // public key
  CHECK(args[offset + 1]->IsObject());  // private key

  std::shared_ptr<KeyObjectData> public_key =
      KeyObjectHandle::FromValue(args[offset]);
  std::shared_ptr<KeyObjectData> private_key =
      KeyObjectHandle::FromValue(args[offset + 1]);
  if (!public_key || !private_key) return Nothing<bool>();

  if (private_key->GetKeyType() != kKeyTypePrivate ||
      public_key->GetKeyType() != kKeyTypePublic) {
    THROW_ERR_CRYPTO_INVALID_KEYTYPE(env);
    return Nothing<bool>();
  }

  params->public_key = std::move(public_key);
  params->private_key = std::move(private_key);
  return Just(true);
}

Maybe<bool> DHBitsTraits::EncodeOutput(Environment* env,
                                       const DHBitsConfig& params,
                                       ByteSource* out,
                                       Local<Value>* result) {
  return ArrayBufferResult(env, out, result);
}

// Keys that do not agree (other groups, a bad peer value) fail the job
// with OpenSSL's reason instead of handing back an empty secret.
bool DHBitsTraits::DeriveBits(Environment* env,
                              const DHBitsConfig& params,
                              ByteSource* out) {
  *out = StatelessDiffieHellmanThreadsafe(
      params.private_key->GetAsymmetricKey(),
      params.public_key->GetAsymmetricKey());
  return static_cast<bool>(*out);
}

// ---- Key pairs ---------------------------------------------------------------

Maybe<bool> DhKeyGenTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset,
    DhKeyPairGenConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  if (args[*offset]->IsString()) {
    Utf8Value group_name(env->isolate(), args[*offset]);
    BignumPointer prime = FindDiffieHellmanGroup(*group_name);
    if (!prime) {
      THROW_ERR_CRYPTO_UNKNOWN_DH_GROUP(env);
      return Nothing<bool>();
    }
    params->params.prime = std::move(prime);
    params->params.generator = 2;
    *offset += 1;
    return Just(true);
  }

  if (args[*offset]->IsInt32()) {
    int size = args[*offset].As<Int32>()->Value();
    if (size < 0) {
      THROW_ERR_OUT_OF_RANGE(env, "Invalid prime size");
      return Nothing<bool>();
    }
    params->params.prime = size;
  } else {
    ArrayBufferOrViewContents<unsigned char> input(args[*offset]);
    if (!input.CheckSizeInt32()) {
      THROW_ERR_OUT_OF_RANGE(env, "prime is too big");
      return Nothing<bool>();
    }
    params->params.prime = BignumPointer(
        BN_bin2bn(input.data(), static_cast<int>(input.size()), nullptr));
  }

  CHECK(args[*offset + 1]->IsInt32());
  params->params.generator = args[*offset + 1].As<Int32>()->Value();
  *offset += 2;
  return Just(true);
}

EVPKeyCtxPointer DhKeyGenTraits::Setup(DhKeyPairGenConfig* params) {
  // OpenSSL would make keys of 0 or 1 from these: a public key that gives
  // away every secret.
  if (params->params.generator < 2) {
    ERR_raise(ERR_LIB_DH, DH_R_BAD_GENERATOR);
    return EVPKeyCtxPointer();
  }
  EVPKeyPointer key_params;
  if (BignumPointer* prime_fixed_value =
          std::get_if<BignumPointer>(&params->params.prime)) {
    DHPointer dh(DH_new());
    if (!dh || !*prime_fixed_value) return EVPKeyCtxPointer();

    BignumPointer bn_g(BN_new());
    if (!bn_g || !BN_set_word(bn_g.get(), params->params.generator) ||
        !DH_set0_pqg(dh.get(), prime_fixed_value->get(), nullptr,
                     bn_g.get())) {
      return EVPKeyCtxPointer();
    }
    prime_fixed_value->release();
    bn_g.release();

    key_params = EVPKeyPointer(EVP_PKEY_new());
    CHECK(key_params);
    CHECK_EQ(EVP_PKEY_assign_DH(key_params.get(), dh.release()), 1);
  } else if (int* prime_size = std::get_if<int>(&params->params.prime)) {
    EVPKeyCtxPointer param_ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_DH, nullptr));
    EVP_PKEY* raw_params = nullptr;
    if (!param_ctx || EVP_PKEY_paramgen_init(param_ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_dh_paramgen_prime_len(param_ctx.get(),
                                               *prime_size) <= 0 ||
        EVP_PKEY_CTX_set_dh_paramgen_generator(
            param_ctx.get(), params->params.generator) <= 0 ||
        EVP_PKEY_paramgen(param_ctx.get(), &raw_params) <= 0) {
      return EVPKeyCtxPointer();
    }
    key_params = EVPKeyPointer(raw_params);
  } else {
    UNREACHABLE();
  }

  EVPKeyCtxPointer ctx(EVP_PKEY_CTX_new(key_params.get(), nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0) return EVPKeyCtxPointer();
  return ctx;
}

// ---- Web Crypto export --------------------------------------------------------

Maybe<bool> DHKeyExportTraits::AdditionalConfig(
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    DHKeyExportConfig* params) {
  return Just(true);
}

WebCryptoKeyExportStatus DHKeyExportTraits::DoExport(
    std::shared_ptr<KeyObjectData> key_data,
    WebCryptoKeyFormat format,
    const DHKeyExportConfig& params,
    ByteSource* out) {
  CHECK_NE(key_data->GetKeyType(), kKeyTypeSecret);
  return PKEY_DER_Export(key_data.get(), format, out);
}

Maybe<bool> GetDhKeyDetail(Environment* env,
                           const std::shared_ptr<KeyObjectData>& data,
                           Local<Object> target) {
  CHECK_EQ(EVP_PKEY_get_id(data->GetAsymmetricKey().get()), EVP_PKEY_DH);
  return Just(true);
}

// ---- Binding set-up --------------------------------------------------------

void DiffieHellman::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();

  auto make = [&](Local<String> name, v8::FunctionCallback callback) {
    Local<FunctionTemplate> t = NewFunctionTemplate(isolate, callback);
    t->InstanceTemplate()->SetInternalFieldCount(
        DiffieHellman::kInternalFieldCount);
    t->Inherit(BaseObject::GetConstructorTemplate(env));

    SetProtoMethod(isolate, t, "generateKeys", GenerateKeys);
    SetProtoMethod(isolate, t, "computeSecret", ComputeSecret);
    SetProtoMethodNoSideEffect(isolate, t, "getPrime", GetPrime);
    SetProtoMethodNoSideEffect(isolate, t, "getGenerator", GetGenerator);
    SetProtoMethodNoSideEffect(isolate, t, "getPublicKey", GetPublicKey);
    SetProtoMethodNoSideEffect(isolate, t, "getPrivateKey", GetPrivateKey);
    SetProtoMethod(isolate, t, "setPublicKey", SetPublicKey);
    SetProtoMethod(isolate, t, "setPrivateKey", SetPrivateKey);

    Local<FunctionTemplate> verify_error_getter_templ =
        NewFunctionTemplate(isolate, DiffieHellman::VerifyErrorGetter,
                            Signature::New(isolate, t),
                            ConstructorBehavior::kThrow,
                            SideEffectType::kHasNoSideEffect);
    t->InstanceTemplate()->SetAccessorProperty(
        env->verify_error_string(), verify_error_getter_templ,
        Local<FunctionTemplate>(),
        static_cast<PropertyAttribute>(ReadOnly | DontDelete));

    SetConstructorFunction(context, target, name, t);
  };

  make(FIXED_ONE_BYTE_STRING(isolate, "DiffieHellman"), New);
  make(FIXED_ONE_BYTE_STRING(isolate, "DiffieHellmanGroup"),
       DiffieHellmanGroup);

  SetMethodNoSideEffect(context, target, "statelessDH", StatelessDH);

  DhKeyPairGenJob::Initialize(env, target);
  DHKeyExportJob::Initialize(env, target);
  DHBitsJob::Initialize(env, target);
}

void DiffieHellman::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(DiffieHellmanGroup);
  registry->Register(GenerateKeys);
  registry->Register(ComputeSecret);
  registry->Register(GetPrime);
  registry->Register(GetGenerator);
  registry->Register(GetPublicKey);
  registry->Register(GetPrivateKey);
  registry->Register(SetPublicKey);
  registry->Register(SetPrivateKey);
  registry->Register(VerifyErrorGetter);
  registry->Register(StatelessDH);
  DhKeyPairGenJob::RegisterExternalReferences(registry);
  DHKeyExportJob::RegisterExternalReferences(registry);
  DHBitsJob::RegisterExternalReferences(registry);
}

}  // namespace crypto
}  // namespace vorn
