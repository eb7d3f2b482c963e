#include "crypto/crypto_ec.h"

#include <openssl/ecdh.h>
#include <openssl/obj_mac.h>

#include <vector>

#include "vorn_allocator.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace crypto {

// ---- Curve names -----------------------------------------------------------

int GetCurveFromName(const char* name) {
  int nid = EC_curve_nist2nid(name);
  if (nid == NID_undef) nid = OBJ_sn2nid(name);
  return nid;
}

namespace {

struct OKPCurve {
  const char* name;
  int id;
};
// The curve keys' JWK names (RFC 8037) and OpenSSL key types.
constexpr OKPCurve kOKPCurves[] = {{"Ed25519", EVP_PKEY_ED25519},
                                   {"Ed448", EVP_PKEY_ED448},
                                   {"X25519", EVP_PKEY_X25519},
                                   {"X448", EVP_PKEY_X448}};

// The JWK "crv" of the EC curves that have one.
const char* JwkCurveName(int nid) {
  switch (nid) {
    case NID_X9_62_prime256v1: return "P-256";
    case NID_secp256k1: return "secp256k1";
    case NID_secp384r1: return "P-384";
    case NID_secp521r1: return "P-521";
  }
  return nullptr;
}

}  // namespace

int GetOKPCurveFromName(const char* name) {
  for (const OKPCurve& curve : kOKPCurves)
    if (strcmp(curve.name, name) == 0) return curve.id;
  return 0;
}

// ---- Buffers -----------------------------------------------------------------

namespace {

// A Buffer of `size` bytes that the caller fills whole.
std::unique_ptr<BackingStore> NewFilledStore(Environment* env, size_t size) {
  NoZeroFillScope no_zero_fill_scope(env);
  return ArrayBuffer::NewBackingStore(env->isolate(), size);
}

MaybeLocal<Object> StoreToBuffer(Environment* env,
                                 std::unique_ptr<BackingStore> store) {
  size_t length = store->ByteLength();
  Local<ArrayBuffer> ab = ArrayBuffer::New(env->isolate(), std::move(store));
  Local<v8::Uint8Array> buf;
  if (!Buffer::New(env, ab, 0, length).ToLocal(&buf))
    return MaybeLocal<Object>();
  return buf;
}

}  // namespace

MaybeLocal<Object> ECPointToBuffer(Environment* env,
                                   const EC_GROUP* group,
                                   const EC_POINT* point,
                                   point_conversion_form_t form,
                                   const char** error) {
  size_t len = EC_POINT_point2oct(group, point, form, nullptr, 0, nullptr);
  if (len == 0) {
    if (error != nullptr) *error = "Failed to get public key length";
    return MaybeLocal<Object>();
  }
  std::unique_ptr<BackingStore> store = NewFilledStore(env, len);
  len = EC_POINT_point2oct(group, point, form,
                           static_cast<unsigned char*>(store->Data()),
                           store->ByteLength(), nullptr);
  if (len == 0) {
    if (error != nullptr) *error = "Failed to get public key";
    return MaybeLocal<Object>();
  }
  return StoreToBuffer(env, std::move(store));
}

// ---- ECDH --------------------------------------------------------------------

ECDH::ECDH(Environment* env, Local<Object> wrap, ECKeyPointer&& key)
    : BaseObject(env, wrap), key_(std::move(key)),
      group_(EC_KEY_get0_group(key_.get())) {
  MakeWeak();
  CHECK_NOT_NULL(group_);
}

void ECDH::MemoryInfo(MemoryTracker* tracker) const {
  // 80 stands for OpenSSL's EC_KEY.
  tracker->TrackFieldWithSize("key", key_ ? 80 : 0);
}

ECPointPointer ECDH::BufferToPoint(Environment* env,
                                   const EC_GROUP* group,
                                   Local<Value> buf,
                                   bool* threw) {
  if (threw != nullptr) *threw = true;
  ECPointPointer pub(EC_POINT_new(group));
  if (!pub) {
    THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "Failed to allocate EC_POINT for a public key");
    return pub;
  }
  ArrayBufferOrViewContents<unsigned char> input(buf);
  if (!input.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "buffer is too big");
    return ECPointPointer();
  }
  if (threw != nullptr) *threw = false;
  if (!EC_POINT_oct2point(group, pub.get(), input.data(), input.size(),
                          nullptr)) {
    return ECPointPointer();
  }
  return pub;
}

void ECDH::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  MarkPopErrorOnReturn mark_pop_error_on_return;

  CHECK(args[0]->IsString());
  Utf8Value curve(env->isolate(), args[0]);
  // Only OpenSSL's own names here: "P-256" is refused.
  int nid = OBJ_sn2nid(*curve);
  if (nid == NID_undef) return THROW_ERR_CRYPTO_INVALID_CURVE(env);

  ECKeyPointer key(EC_KEY_new_by_curve_name(nid));
  if (!key) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "Failed to create key using named curve");
  }
  new ECDH(env, args.This(), std::move(key));
}

void ECDH::GenerateKeys(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ECDH* ecdh;
  ASSIGN_OR_RETURN_UNWRAP(&ecdh, args.Holder());
  ecdh->key_pair_valid_ = -1;
  if (!EC_KEY_generate_key(ecdh->key_.get()))
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to generate key");
}

void ECDH::ComputeSecret(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[0]));
  ECDH* ecdh;
  ASSIGN_OR_RETURN_UNWRAP(&ecdh, args.Holder());
  MarkPopErrorOnReturn mark_pop_error_on_return;

  if (!ecdh->IsKeyPairValid()) return THROW_ERR_CRYPTO_INVALID_KEYPAIR(env);

  bool threw;
  ECPointPointer pub = BufferToPoint(env, ecdh->group_, args[0], &threw);
  if (threw) return;
  if (!pub) {
    // The script turns this into its own coded error.
    args.GetReturnValue().Set(FIXED_ONE_BYTE_STRING(
        env->isolate(), "ERR_CRYPTO_ECDH_INVALID_PUBLIC_KEY"));
    return;
  }

  int field_size = EC_GROUP_get_degree(ecdh->group_);
  size_t out_len = (field_size + 7) / 8;
  std::unique_ptr<BackingStore> store = NewFilledStore(env, out_len);
  if (!ECDH_compute_key(store->Data(), out_len, pub.get(), ecdh->key_.get(),
                        nullptr)) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to compute ECDH key");
  }
  Local<Object> buf;
  if (StoreToBuffer(env, std::move(store)).ToLocal(&buf))
    args.GetReturnValue().Set(buf);
}

void ECDH::GetPublicKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsUint32());
  ECDH* ecdh;
  ASSIGN_OR_RETURN_UNWRAP(&ecdh, args.Holder());

  const EC_POINT* pub = EC_KEY_get0_public_key(ecdh->key_.get());
  if (pub == nullptr) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                             "Failed to get ECDH public key");
  }
  auto form = static_cast<point_conversion_form_t>(
      args[0].As<Uint32>()->Value());
  const char* error = nullptr;
  Local<Object> buf;
  if (!ECPointToBuffer(env, ecdh->group_, pub, form, &error).ToLocal(&buf)) {
    if (error != nullptr) THROW_ERR_CRYPTO_OPERATION_FAILED(env, "%s", error);
    return;
  }
  args.GetReturnValue().Set(buf);
}

void ECDH::GetPrivateKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ECDH* ecdh;
  ASSIGN_OR_RETURN_UNWRAP(&ecdh, args.Holder());

  const BIGNUM* b = EC_KEY_get0_private_key(ecdh->key_.get());
  if (b == nullptr) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                             "Failed to get ECDH private key");
  }
  // The scalar's own length: leading zero bytes are not kept.
  std::unique_ptr<BackingStore> store = NewFilledStore(env, BN_num_bytes(b));
  CHECK_EQ(static_cast<int>(store->ByteLength()),
           BN_bn2binpad(b, static_cast<unsigned char*>(store->Data()),
                        static_cast<int>(store->ByteLength())));
  Local<Object> buf;
  if (StoreToBuffer(env, std::move(store)).ToLocal(&buf))
    args.GetReturnValue().Set(buf);
}

void ECDH::SetPrivateKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[0]));
  ECDH* ecdh;
  ASSIGN_OR_RETURN_UNWRAP(&ecdh, args.Holder());

  ArrayBufferOrViewContents<unsigned char> priv_buffer(args[0]);
  if (!priv_buffer.CheckSizeInt32())
    return THROW_ERR_OUT_OF_RANGE(env, "key is too big");

  BignumPointer priv(BN_bin2bn(priv_buffer.data(),
                               static_cast<int>(priv_buffer.size()), nullptr));
  if (!priv) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                             "Failed to convert Buffer to BN");
  }
  if (!ecdh->IsKeyValidForCurve(priv)) {
    return THROW_ERR_CRYPTO_INVALID_KEYTYPE(
        env, "Private key is not valid for specified curve.");
  }

  // The new key replaces the held one only once every step worked.
  ECKeyPointer new_key(EC_KEY_dup(ecdh->key_.get()));
  if (!new_key || !EC_KEY_set_private_key(new_key.get(), priv.get())) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "Failed to convert BN to a private key");
  }

  {
    MarkPopErrorOnReturn mark_pop_error_on_return;
    const BIGNUM* priv_key = EC_KEY_get0_private_key(new_key.get());
    CHECK_NOT_NULL(priv_key);
    ECPointPointer pub(EC_POINT_new(ecdh->group_));
    if (!pub || !EC_POINT_mul(ecdh->group_, pub.get(), priv_key, nullptr,
                              nullptr, nullptr)) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(
          env, "Failed to generate ECDH public key");
    }
    if (!EC_KEY_set_public_key(new_key.get(), pub.get())) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(
          env, "Failed to set generated public key");
    }
  }

  ecdh->key_ = std::move(new_key);
  ecdh->group_ = EC_KEY_get0_group(ecdh->key_.get());
  ecdh->key_pair_valid_ = -1;
}

void ECDH::SetPublicKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[0]));
  ECDH* ecdh;
  ASSIGN_OR_RETURN_UNWRAP(&ecdh, args.Holder());
  MarkPopErrorOnReturn mark_pop_error_on_return;

  bool threw;
  ECPointPointer pub = BufferToPoint(env, ecdh->group_, args[0], &threw);
  if (!pub) {
    if (threw) return;
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "Failed to convert Buffer to EC_POINT");
  }
  ecdh->key_pair_valid_ = -1;
  if (!EC_KEY_set_public_key(ecdh->key_.get(), pub.get())) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "Failed to set EC_POINT as the public key");
  }
}

bool ECDH::IsKeyValidForCurve(const BignumPointer& private_key) {
  CHECK(group_);
  CHECK(private_key);
  // 1 <= key < order
  if (BN_cmp(private_key.get(), BN_value_one()) < 0) return false;
  BignumPointer order(BN_new());
  CHECK(order);
  return EC_GROUP_get_order(group_, order.get(), nullptr) &&
         BN_cmp(private_key.get(), order.get()) < 0;
}

bool ECDH::IsKeyPairValid() {
  if (key_pair_valid_ == -1) {
    MarkPopErrorOnReturn mark_pop_error_on_return;
    key_pair_valid_ = EC_KEY_check_key(key_.get()) == 1;
  }
  return key_pair_valid_ == 1;
}

namespace {

void ConvertKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 3);
  CHECK(ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[0]));
  CHECK(args[2]->IsUint32());
  MarkPopErrorOnReturn mark_pop_error_on_return;

  ArrayBufferOrViewContents<char> key(args[0]);
  if (!key.CheckSizeInt32()) return THROW_ERR_OUT_OF_RANGE(env, "key is too big");
  if (key.size() == 0) return args.GetReturnValue().SetEmptyString();

  Utf8Value curve(env->isolate(), args[1]);
  int nid = OBJ_sn2nid(*curve);
  if (nid == NID_undef) return THROW_ERR_CRYPTO_INVALID_CURVE(env);

  ECGroupPointer group(EC_GROUP_new_by_curve_name(nid));
  if (!group)
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to get EC_GROUP");

  bool threw;
  ECPointPointer pub =
      ECDH::BufferToPoint(env, group.get(), args[0], &threw);
  if (!pub) {
    if (threw) return;
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "Failed to convert Buffer to EC_POINT");
  }

  auto form = static_cast<point_conversion_form_t>(
      args[2].As<Uint32>()->Value());
  const char* error = nullptr;
  Local<Object> buf;
  if (!ECPointToBuffer(env, group.get(), pub.get(), form, &error)
           .ToLocal(&buf)) {
    if (error != nullptr) THROW_ERR_CRYPTO_OPERATION_FAILED(env, "%s", error);
    return;
  }
  args.GetReturnValue().Set(buf);
}

void GetCurves(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  const size_t num_curves = EC_get_builtin_curves(nullptr, 0);
  std::vector<EC_builtin_curve> curves(num_curves);
  CHECK_EQ(EC_get_builtin_curves(curves.data(), num_curves), num_curves);

  std::vector<Local<Value>> names;
  names.reserve(num_curves);
  for (const EC_builtin_curve& curve : curves)
    names.push_back(OneByteString(env->isolate(), OBJ_nid2sn(curve.nid)));
  args.GetReturnValue().Set(
      Array::New(env->isolate(), names.data(), names.size()));
}

}  // namespace

// ---- ECDHBitsJob -------------------------------------------------------------

void ECDHBitsConfig::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("public", public_.get());
  tracker->TrackField("private", private_.get());
}

Maybe<bool> ECDHBitsTraits::EncodeOutput(Environment* env,
                                         const ECDHBitsConfig& params,
                                         ByteSource* out,
                                         Local<Value>* result) {
  return ArrayBufferResult(env, out, result);
}

Maybe<bool> ECDHBitsTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    ECDHBitsConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  CHECK(args[offset]->IsString());      // curve or key-type name
  CHECK(args[offset + 1]->IsObject());  // public key
  CHECK(args[offset + 2]->IsObject());  // private key

  std::shared_ptr<KeyObjectData> public_key =
      KeyObjectHandle::FromValue(args[offset + 1]);
  std::shared_ptr<KeyObjectData> private_key =
      KeyObjectHandle::FromValue(args[offset + 2]);
  if (!public_key || !private_key) return Nothing<bool>();

  if (private_key->GetKeyType() != kKeyTypePrivate ||
      public_key->GetKeyType() != kKeyTypePublic) {
    THROW_ERR_CRYPTO_INVALID_KEYTYPE(env);
    return Nothing<bool>();
  }

  Utf8Value name(env->isolate(), args[offset]);
  params->id_ = GetOKPCurveFromName(*name);
  params->private_ = std::move(private_key);
  params->public_ = std::move(public_key);
  return Just(true);
}

bool ECDHBitsTraits::DeriveBits(Environment* env,
                                const ECDHBitsConfig& params,
                                ByteSource* out) {
  ManagedEVPPKey m_privkey = params.private_->GetAsymmetricKey();
  ManagedEVPPKey m_pubkey = params.public_->GetAsymmetricKey();

  switch (params.id_) {
    case EVP_PKEY_X25519:
    case EVP_PKEY_X448: {
      EVPKeyCtxPointer ctx(EVP_PKEY_CTX_new(m_privkey.get(), nullptr));
      if (!ctx) return false;
      Mutex::ScopedLock pub_lock(*m_pubkey.mutex());
      size_t len = 0;
      if (EVP_PKEY_derive_init(ctx.get()) <= 0 ||
          EVP_PKEY_derive_set_peer(ctx.get(), m_pubkey.get()) <= 0 ||
          EVP_PKEY_derive(ctx.get(), nullptr, &len) <= 0) {
        return false;
      }
      ByteSource::Builder buf(len);
      if (EVP_PKEY_derive(ctx.get(), buf.data<unsigned char>(), &len) <= 0)
        return false;
      *out = buf.release(len);
      return true;
    }
    default: {
      // Keys of another type than the name says fail here.
      if (EVP_PKEY_get_id(m_privkey.get()) != EVP_PKEY_EC ||
          EVP_PKEY_get_id(m_pubkey.get()) != EVP_PKEY_EC) {
        return false;
      }
      const EC_KEY* private_key;
      {
        Mutex::ScopedLock priv_lock(*m_privkey.mutex());
        private_key = EVP_PKEY_get0_EC_KEY(m_privkey.get());
      }
      Mutex::ScopedLock pub_lock(*m_pubkey.mutex());
      const EC_KEY* public_key = EVP_PKEY_get0_EC_KEY(m_pubkey.get());
      if (private_key == nullptr || public_key == nullptr) return false;

      const EC_GROUP* group = EC_KEY_get0_group(private_key);
      const EC_GROUP* peer_group = EC_KEY_get0_group(public_key);
      if (group == nullptr || peer_group == nullptr ||
          EC_GROUP_cmp(group, peer_group, nullptr) != 0) {
        return false;
      }
      // A JWK or PKCS#8 import may pair a scalar with another key's point;
      // such a key computes no secret.
      if (EC_KEY_check_key(private_key) != 1 ||
          EC_KEY_check_key(public_key) != 1) {
        return false;
      }
      const EC_POINT* pub = EC_KEY_get0_public_key(public_key);
      int field_size = EC_GROUP_get_degree(group);
      size_t len = (field_size + 7) / 8;
      ByteSource::Builder buf(len);
      if (ECDH_compute_key(buf.data<char>(), len, pub, private_key,
                           nullptr) <= 0) {
        return false;
      }
      *out = buf.release();
      return true;
    }
  }
}

// ---- Key pairs ---------------------------------------------------------------

Maybe<bool> EcKeyGenTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int* offset,
    EcKeyPairGenConfig* params) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[*offset]->IsString());     // curve name
  CHECK(args[*offset + 1]->IsInt32());  // parameter encoding

  Utf8Value curve_name(env->isolate(), args[*offset]);
  params->params.curve_nid = GetCurveFromName(*curve_name);
  if (params->params.curve_nid == NID_undef) {
    THROW_ERR_CRYPTO_INVALID_CURVE(env);
    return Nothing<bool>();
  }

  params->params.param_encoding = args[*offset + 1].As<v8::Int32>()->Value();
  if (params->params.param_encoding != OPENSSL_EC_NAMED_CURVE &&
      params->params.param_encoding != OPENSSL_EC_EXPLICIT_CURVE) {
    THROW_ERR_OUT_OF_RANGE(env, "Invalid param_encoding specified");
    return Nothing<bool>();
  }

  *offset += 2;
  return Just(true);
}

EVPKeyCtxPointer EcKeyGenTraits::Setup(EcKeyPairGenConfig* params) {
  EVPKeyCtxPointer key_ctx;
  switch (params->params.curve_nid) {
    // Their OpenSSL short names also reach here.
    case EVP_PKEY_ED25519:
    case EVP_PKEY_ED448:
    case EVP_PKEY_X25519:
    case EVP_PKEY_X448:
      key_ctx.reset(EVP_PKEY_CTX_new_id(params->params.curve_nid, nullptr));
      break;
    default: {
      // The curve and its encoding go straight to the key context: making
      // the parameters first as a key of their own costs a third of the
      // generation and yields the same key.
      key_ctx.reset(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
      if (!key_ctx || EVP_PKEY_keygen_init(key_ctx.get()) <= 0 ||
          EVP_PKEY_CTX_set_ec_paramgen_curve_nid(
              key_ctx.get(), params->params.curve_nid) <= 0 ||
          EVP_PKEY_CTX_set_ec_param_enc(
              key_ctx.get(), params->params.param_encoding) <= 0) {
        return EVPKeyCtxPointer();
      }
      return key_ctx;
    }
  }

  if (key_ctx && EVP_PKEY_keygen_init(key_ctx.get()) <= 0) key_ctx.reset();
  return key_ctx;
}

// ---- Web Crypto export --------------------------------------------------------

Maybe<bool> ECKeyExportTraits::AdditionalConfig(
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    ECKeyExportConfig* params) {
  return Just(true);
}

namespace {

WebCryptoKeyExportStatus EC_Raw_Export(KeyObjectData* key_data,
                                       ByteSource* out) {
  ManagedEVPPKey m_pkey = key_data->GetAsymmetricKey();
  CHECK(m_pkey);
  Mutex::ScopedLock lock(*m_pkey.mutex());

  if (EVP_PKEY_get_id(m_pkey.get()) != EVP_PKEY_EC) {
    // The curve keys: their raw bytes.
    auto get = key_data->GetKeyType() == kKeyTypePrivate
                   ? EVP_PKEY_get_raw_private_key
                   : EVP_PKEY_get_raw_public_key;
    size_t len = 0;
    if (get(m_pkey.get(), nullptr, &len) != 1)
      return WebCryptoKeyExportStatus::INVALID_KEY_TYPE;
    ByteSource::Builder data(len);
    if (get(m_pkey.get(), data.data<unsigned char>(), &len) != 1)
      return WebCryptoKeyExportStatus::INVALID_KEY_TYPE;
    *out = data.release(len);
    return WebCryptoKeyExportStatus::OK;
  }

  if (key_data->GetKeyType() != kKeyTypePublic)
    return WebCryptoKeyExportStatus::INVALID_KEY_TYPE;
  const EC_KEY* ec_key = EVP_PKEY_get0_EC_KEY(m_pkey.get());
  CHECK_NOT_NULL(ec_key);
  const EC_GROUP* group = EC_KEY_get0_group(ec_key);
  const EC_POINT* point = EC_KEY_get0_public_key(ec_key);
  const point_conversion_form_t form = POINT_CONVERSION_UNCOMPRESSED;
  size_t len = EC_POINT_point2oct(group, point, form, nullptr, 0, nullptr);
  if (len == 0) return WebCryptoKeyExportStatus::FAILED;
  ByteSource::Builder data(len);
  size_t check_len = EC_POINT_point2oct(group, point, form,
                                        data.data<unsigned char>(), len,
                                        nullptr);
  if (check_len == 0) return WebCryptoKeyExportStatus::FAILED;
  CHECK_EQ(len, check_len);
  *out = data.release();
  return WebCryptoKeyExportStatus::OK;
}

}  // namespace

WebCryptoKeyExportStatus ECKeyExportTraits::DoExport(
    std::shared_ptr<KeyObjectData> key_data,
    WebCryptoKeyFormat format,
    const ECKeyExportConfig& params,
    ByteSource* out) {
  CHECK_NE(key_data->GetKeyType(), kKeyTypeSecret);

  // JWK exports go through the key handle, never here.
  if (format == kWebCryptoKeyFormatRaw)
    return EC_Raw_Export(key_data.get(), out);
  return PKEY_DER_Export(key_data.get(), format, out);
}

// ---- JWK and details ---------------------------------------------------------

namespace {

// The EC key of key data (which must hold one), under the key's mutex for
// as long as this lives.
class LockedEcKey {
 public:
  explicit LockedEcKey(const std::shared_ptr<KeyObjectData>& data)
      : pkey_(data->GetAsymmetricKey()), lock_(*pkey_.mutex()) {
    CHECK_EQ(EVP_PKEY_get_id(pkey_.get()), EVP_PKEY_EC);
    ec_ = EVP_PKEY_get0_EC_KEY(pkey_.get());
    CHECK_NOT_NULL(ec_);
  }
  const EC_KEY* get() const { return ec_; }

 private:
  ManagedEVPPKey pkey_;
  Mutex::ScopedLock lock_;
  const EC_KEY* ec_;
};

}  // namespace

Maybe<bool> ExportJWKEcKey(Environment* env,
                           const std::shared_ptr<KeyObjectData>& data,
                           Local<Object> target) {
  LockedEcKey locked(data);
  const EC_KEY* ec = locked.get();

  const EC_POINT* pub = EC_KEY_get0_public_key(ec);
  const EC_GROUP* group = EC_KEY_get0_group(ec);
  Isolate* isolate = env->isolate();

  BignumPointer x(BN_new());
  BignumPointer y(BN_new());
  if (!x || !y || pub == nullptr ||
      !EC_POINT_get_affine_coordinates(group, pub, x.get(), y.get(),
                                       nullptr)) {
    ThrowCryptoError(env, ERR_get_error(),
                     "Failed to get elliptic-curve point coordinates");
    return Nothing<bool>();
  }

  if (target->Set(env->context(), OneByteString(isolate, "kty"),
                  OneByteString(isolate, "EC")).IsNothing()) {
    return Nothing<bool>();
  }

  // Coordinates and scalar keep the field's full width (RFC 7518 6.2.1).
  const int size = (EC_GROUP_get_degree(group) + 7) / 8;
  if (SetEncodedValue(env, target, OneByteString(isolate, "x"), x.get(), size)
          .IsNothing() ||
      SetEncodedValue(env, target, OneByteString(isolate, "y"), y.get(), size)
          .IsNothing()) {
    return Nothing<bool>();
  }

  int nid = EC_GROUP_get_curve_name(group);
  const char* crv = JwkCurveName(nid);
  if (crv == nullptr) {
    THROW_ERR_CRYPTO_JWK_UNSUPPORTED_CURVE(env, "Unsupported JWK EC curve: %s.",
                                           OBJ_nid2sn(nid));
    return Nothing<bool>();
  }
  if (target->Set(env->context(), OneByteString(isolate, "crv"),
                  OneByteString(isolate, crv)).IsNothing()) {
    return Nothing<bool>();
  }

  if (data->GetKeyType() == kKeyTypePrivate) {
    const BIGNUM* pvt = EC_KEY_get0_private_key(ec);
    return SetEncodedValue(env, target, OneByteString(isolate, "d"), pvt,
                           size);
  }
  return Just(true);
}

std::shared_ptr<KeyObjectData> ImportJWKEcKey(
    Environment* env,
    Local<Object> jwk,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset) {
  CHECK(args[offset]->IsString());  // curve name
  Utf8Value curve(env->isolate(), args[offset]);
  int nid = GetCurveFromName(*curve);
  if (nid == NID_undef) {
    THROW_ERR_CRYPTO_INVALID_CURVE(env);
    return std::shared_ptr<KeyObjectData>();
  }

  Local<Context> context = env->context();
  Isolate* isolate = env->isolate();
  Local<Value> x_value;
  Local<Value> y_value;
  Local<Value> d_value;
  if (!jwk->Get(context, OneByteString(isolate, "x")).ToLocal(&x_value) ||
      !jwk->Get(context, OneByteString(isolate, "y")).ToLocal(&y_value) ||
      !jwk->Get(context, OneByteString(isolate, "d")).ToLocal(&d_value)) {
    return std::shared_ptr<KeyObjectData>();
  }

  if (!x_value->IsString() || !y_value->IsString() ||
      (!d_value->IsUndefined() && !d_value->IsString())) {
    THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK EC key");
    return std::shared_ptr<KeyObjectData>();
  }
  KeyType type = d_value->IsString() ? kKeyTypePrivate : kKeyTypePublic;

  ECKeyPointer ec(EC_KEY_new_by_curve_name(nid));
  if (!ec) {
    THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK EC key");
    return std::shared_ptr<KeyObjectData>();
  }

  ByteSource x = ByteSource::FromEncodedString(env, x_value.As<String>());
  ByteSource y = ByteSource::FromEncodedString(env, y_value.As<String>());
  // Refuses a point that is not on the curve.
  if (!EC_KEY_set_public_key_affine_coordinates(ec.get(), x.ToBN().get(),
                                                y.ToBN().get())) {
    THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK EC key");
    return std::shared_ptr<KeyObjectData>();
  }

  if (type == kKeyTypePrivate) {
    ByteSource d = ByteSource::FromEncodedString(env, d_value.As<String>());
    if (!EC_KEY_set_private_key(ec.get(), d.ToBN().get())) {
      THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK EC key");
      return std::shared_ptr<KeyObjectData>();
    }
  }

  EVPKeyPointer pkey(EVP_PKEY_new());
  CHECK(pkey);
  CHECK_EQ(EVP_PKEY_set1_EC_KEY(pkey.get(), ec.get()), 1);
  return KeyObjectData::CreateAsymmetric(type, ManagedEVPPKey(std::move(pkey)));
}

Maybe<bool> GetEcKeyDetail(Environment* env,
                           const std::shared_ptr<KeyObjectData>& data,
                           Local<Object> target) {
  LockedEcKey locked(data);
  const EC_KEY* ec = locked.get();
  const EC_GROUP* group = EC_KEY_get0_group(ec);
  // A curve of explicit parameters OpenSSL cannot name is "UNDEF".
  const char* name = OBJ_nid2sn(EC_GROUP_get_curve_name(group));
  return target->Set(env->context(),
                     OneByteString(env->isolate(), "namedCurve"),
                     OneByteString(env->isolate(), name));
}

namespace {

// target[name] = base64url of `len` bytes; false (nothing thrown unless the
// encoder failed) otherwise.
Maybe<bool> SetRawMember(Environment* env, Local<Object> target,
                         const char* name, const unsigned char* data,
                         size_t len) {
  Local<Value> error;
  Local<Value> text;
  if (!StringBytes::Encode(env->isolate(), reinterpret_cast<const char*>(data),
                           len, BASE64URL, &error)
           .ToLocal(&text)) {
    if (!error.IsEmpty()) env->isolate()->ThrowException(error);
    return Nothing<bool>();
  }
  return target->Set(env->context(), OneByteString(env->isolate(), name),
                     text);
}

}  // namespace

// RFC 8037: "crv", a private key's "d", the public key as "x", "kty".
Maybe<bool> ExportJWKEdKey(Environment* env,
                           const std::shared_ptr<KeyObjectData>& data,
                           Local<Object> target) {
  ManagedEVPPKey pkey = data->GetAsymmetricKey();
  Mutex::ScopedLock lock(*pkey.mutex());
  Isolate* isolate = env->isolate();

  const char* curve = nullptr;
  for (const OKPCurve& c : kOKPCurves)
    if (EVP_PKEY_get_id(pkey.get()) == c.id) curve = c.name;
  CHECK_NOT_NULL(curve);

  if (target->Set(env->context(), OneByteString(isolate, "crv"),
                  OneByteString(isolate, curve)).IsNothing()) {
    return Nothing<bool>();
  }

  size_t len = 0;
  if (EVP_PKEY_get_raw_public_key(pkey.get(), nullptr, &len) != 1)
    return Nothing<bool>();
  ByteSource::Builder out(len);

  if (data->GetKeyType() == kKeyTypePrivate) {
    size_t priv_len = len;
    if (EVP_PKEY_get_raw_private_key(pkey.get(), out.data<unsigned char>(),
                                     &priv_len) != 1 ||
        SetRawMember(env, target, "d", out.data<unsigned char>(), priv_len)
            .IsNothing()) {
      return Nothing<bool>();
    }
  }

  size_t pub_len = len;
  if (EVP_PKEY_get_raw_public_key(pkey.get(), out.data<unsigned char>(),
                                  &pub_len) != 1 ||
      SetRawMember(env, target, "x", out.data<unsigned char>(), pub_len)
          .IsNothing()) {
    return Nothing<bool>();
  }

  if (target->Set(env->context(), OneByteString(isolate, "kty"),
                  OneByteString(isolate, "OKP")).IsNothing()) {
    return Nothing<bool>();
  }
  return Just(true);
}

// ---- Binding set-up --------------------------------------------------------

void ECDH::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();

  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->Inherit(BaseObject::GetConstructorTemplate(env));
  t->InstanceTemplate()->SetInternalFieldCount(ECDH::kInternalFieldCount);

  SetProtoMethod(isolate, t, "generateKeys", GenerateKeys);
  SetProtoMethod(isolate, t, "computeSecret", ComputeSecret);
  SetProtoMethodNoSideEffect(isolate, t, "getPublicKey", GetPublicKey);
  SetProtoMethodNoSideEffect(isolate, t, "getPrivateKey", GetPrivateKey);
  SetProtoMethod(isolate, t, "setPublicKey", SetPublicKey);
  SetProtoMethod(isolate, t, "setPrivateKey", SetPrivateKey);
  SetConstructorFunction(context, target, "ECDH", t);

  SetMethodNoSideEffect(context, target, "ECDHConvertKey", ConvertKey);
  SetMethodNoSideEffect(context, target, "getCurves", GetCurves);

  ECDHBitsJob::Initialize(env, target);
  EcKeyPairGenJob::Initialize(env, target);
  ECKeyExportJob::Initialize(env, target);

  DefineReadOnlyConstant(env, target, "OPENSSL_EC_NAMED_CURVE",
                         OPENSSL_EC_NAMED_CURVE);
  DefineReadOnlyConstant(env, target, "OPENSSL_EC_EXPLICIT_CURVE",
                         OPENSSL_EC_EXPLICIT_CURVE);
}

void ECDH::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(GenerateKeys);
  registry->Register(ComputeSecret);
  registry->Register(GetPublicKey);
  registry->Register(GetPrivateKey);
  registry->Register(SetPublicKey);
  registry->Register(SetPrivateKey);
  registry->Register(ConvertKey);
  registry->Register(GetCurves);
  ECDHBitsJob::RegisterExternalReferences(registry);
  EcKeyPairGenJob::RegisterExternalReferences(registry);
  ECKeyExportJob::RegisterExternalReferences(registry);
}

}  // namespace crypto
}  // namespace vorn
