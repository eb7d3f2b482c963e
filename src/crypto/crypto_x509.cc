#include "crypto/crypto_x509.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "crypto/crypto_bio.h"
#include "crypto/crypto_context.h"
#include "crypto/crypto_keys.h"
#include "vorn_messaging.h"

namespace vorn {

using v8::ArrayBufferView;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace crypto {

ManagedX509::ManagedX509(X509Pointer&& cert) : cert_(std::move(cert)) {}

ManagedX509::ManagedX509(const ManagedX509& that) { *this = that; }

ManagedX509& ManagedX509::operator=(const ManagedX509& that) {
  if (this == &that) return *this;
  cert_.reset(that.get());
  if (cert_) X509_up_ref(cert_.get());
  return *this;
}

void ManagedX509::MemoryInfo(MemoryTracker* tracker) const {
  if (!cert_) return;
  const int size = i2d_X509(cert_.get(), nullptr);
  if (size > 0) tracker->TrackFieldWithSize("cert", static_cast<size_t>(size));
}

// ---- Getters ---------------------------------------------------------------

namespace {

void ParseX509(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsArrayBufferView());
  ClearErrorOnReturn clear_error_on_return;

  BIOPointer bio(LoadBIO(env, args[0]));
  if (!bio)
    return ThrowCryptoError(env, ERR_get_error(), "Unable to load certificate");

  Local<Object> result;
  X509Pointer pem(
      PEM_read_bio_X509_AUX(bio.get(), nullptr, NoPasswordCallback, nullptr));
  if (pem) {
    if (X509Certificate::New(env, std::move(pem)).ToLocal(&result))
      args.GetReturnValue().Set(result);
    return;
  }

  // Not PEM: the same bytes as DER. Neither reports the PEM error, the
  // first one queued.
  MarkPopErrorOnReturn mark_pop_error_on_return;
  ArrayBufferViewContents<unsigned char> buf(args[0].As<ArrayBufferView>());
  const unsigned char* data = buf.data();
  X509Pointer der(
      d2i_X509(nullptr, &data, static_cast<long>(buf.length())));  // NOLINT
  if (!der) return ThrowCryptoError(env, ERR_get_error());
  if (X509Certificate::New(env, std::move(der)).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

using BIOProperty = MaybeLocal<Value> (*)(Environment*,
                                          const BIOPointer&,
                                          X509*);

MaybeLocal<Value> ValidFrom(Environment* env,
                            const BIOPointer& bio,
                            X509* cert) {
  return GetValidFrom(env, cert, bio);
}

MaybeLocal<Value> ValidTo(Environment* env, const BIOPointer& bio, X509* cert) {
  return GetValidTo(env, cert, bio);
}

template <BIOProperty property>
void Property(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  ClearErrorOnReturn clear_error_on_return;
  BIOPointer bio(BIO_new(BIO_s_mem()));
  CHECK(bio);
  Local<Value> ret;
  if (property(env, bio, cert->get()).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

template <MaybeLocal<Value> (*property)(Environment*, X509*)>
void CertProperty(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  ClearErrorOnReturn clear_error_on_return;
  Local<Value> ret;
  if (property(env, cert->get()).ToLocal(&ret)) args.GetReturnValue().Set(ret);
}

template <const EVP_MD* (*algo)()>
void Fingerprint(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  ClearErrorOnReturn clear_error_on_return;
  Local<Value> ret;
  if (GetFingerprintDigest(env, algo(), cert->get()).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

}  // namespace

// ---- Construction ----------------------------------------------------------

Local<FunctionTemplate> X509Certificate::GetConstructorTemplate(
    Environment* env) {
  Local<FunctionTemplate> tmpl = env->x509_constructor_template();
  if (!tmpl.IsEmpty()) return tmpl;

  Isolate* isolate = env->isolate();
  tmpl = BaseObject::MakeLazilyInitializedJSTemplate(env);
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "X509Certificate"));

#define V(name, fn) SetProtoMethodNoSideEffect(isolate, tmpl, name, fn);
  V("subject", (Property<GetSubject>))
  V("subjectAltName", (Property<GetSubjectAltNameString>))
  V("infoAccess", (Property<GetInfoAccessString>))
  V("issuer", (Property<GetIssuerString>))
  V("validTo", (Property<ValidTo>))
  V("validFrom", (Property<ValidFrom>))
  V("fingerprint", (Fingerprint<EVP_sha1>))
  V("fingerprint256", (Fingerprint<EVP_sha256>))
  V("fingerprint512", (Fingerprint<EVP_sha512>))
  V("keyUsage", (CertProperty<GetKeyUsage>))
  V("serialNumber", (CertProperty<GetSerialNumber>))
  V("pem", Pem)
  V("raw", Raw)
  V("publicKey", PublicKey)
  V("checkCA", CheckCA)
  V("checkHost", CheckHost)
  V("checkEmail", CheckEmail)
  V("checkIP", CheckIP)
  V("checkIssued", CheckIssued)
  V("checkPrivateKey", CheckPrivateKey)
  V("verify", Verify)
  V("toLegacy", ToLegacy)
  V("getIssuerCert", GetIssuerCert)
#undef V

  env->set_x509_constructor_template(tmpl);
  return tmpl;
}

bool X509Certificate::HasInstance(Environment* env, Local<Object> object) {
  return GetConstructorTemplate(env)->HasInstance(object);
}

MaybeLocal<Object> X509Certificate::New(Environment* env,
                                        X509Pointer cert,
                                        STACK_OF(X509) * issuer_chain) {
  return New(env, std::make_shared<ManagedX509>(std::move(cert)), issuer_chain,
             0);
}

MaybeLocal<Object> X509Certificate::New(Environment* env,
                                        std::shared_ptr<ManagedX509> cert,
                                        STACK_OF(X509) * issuer_chain) {
  return New(env, std::move(cert), issuer_chain, 0);
}

MaybeLocal<Object> X509Certificate::New(Environment* env,
                                        std::shared_ptr<ManagedX509> cert,
                                        STACK_OF(X509) * issuer_chain,
                                        int first_issuer) {
  EscapableHandleScope scope(env->isolate());
  Local<Function> ctor;
  if (!GetConstructorTemplate(env)->GetFunction(env->context()).ToLocal(&ctor))
    return MaybeLocal<Object>();
  Local<Object> obj;
  if (!ctor->NewInstance(env->context()).ToLocal(&obj))
    return MaybeLocal<Object>();
  new X509Certificate(env, obj, std::move(cert), issuer_chain, first_issuer);
  return scope.Escape(obj);
}

X509Certificate::X509Certificate(Environment* env,
                                 Local<Object> object,
                                 std::shared_ptr<ManagedX509> cert,
                                 STACK_OF(X509) * issuer_chain,
                                 int first_issuer)
    : BaseObject(env, object), cert_(std::move(cert)) {
  MakeWeak();
  // The issuers by position alone; no issuance is checked here.
  if (issuer_chain == nullptr || sk_X509_num(issuer_chain) <= first_issuer)
    return;
  X509Pointer copy(X509_dup(sk_X509_value(issuer_chain, first_issuer)));
  if (!copy) return;
  Local<Object> issuer;
  if (New(env, std::make_shared<ManagedX509>(std::move(copy)), issuer_chain,
          first_issuer + 1)
          .ToLocal(&issuer)) {
    issuer_cert_.reset(Unwrap<X509Certificate>(issuer));
  }
}

void X509Certificate::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("cert", cert_.get());
}

class X509Certificate::X509CertificateTransferData
    : public worker::TransferData {
 public:
  explicit X509CertificateTransferData(std::shared_ptr<ManagedX509> data)
      : data_(std::move(data)) {}

  BaseObjectPtr<BaseObject> Deserialize(
      Environment* env, Local<Context> context,
      std::unique_ptr<worker::TransferData> self) override {
    if (context != env->context()) {
      THROW_ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE(env);
      return {};
    }
    Local<Object> handle;
    if (!X509Certificate::New(env, data_).ToLocal(&handle)) return {};
    return BaseObjectPtr<BaseObject>(Unwrap<X509Certificate>(handle));
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(X509CertificateTransferData)
  SET_SELF_SIZE(X509CertificateTransferData)

 private:
  std::shared_ptr<ManagedX509> data_;
};

std::unique_ptr<worker::TransferData> X509Certificate::CloneForMessaging()
    const {
  return std::make_unique<X509CertificateTransferData>(cert_);
}

MaybeLocal<Object> X509Certificate::GetCert(Environment* env,
                                            const SSLPointer& ssl) {
  ClearErrorOnReturn clear_error_on_return;
  X509* cert = SSL_get_certificate(ssl.get());
  if (cert == nullptr) return MaybeLocal<Object>();
  X509Pointer copy(X509_dup(cert));
  if (!copy) return MaybeLocal<Object>();
  return New(env, std::move(copy));
}

MaybeLocal<Object> X509Certificate::GetPeerCert(Environment* env,
                                                const SSLPointer& ssl,
                                                GetPeerCertificateFlag flag) {
  ClearErrorOnReturn clear_error_on_return;
  // A server's peer chain leaves the peer's own certificate out.
  X509Pointer leaf;
  if (flag == GetPeerCertificateFlag::SERVER)
    leaf.reset(SSL_get1_peer_certificate(ssl.get()));
  STACK_OF(X509)* ssl_certs = SSL_get_peer_cert_chain(ssl.get());
  if (!leaf && (ssl_certs == nullptr || sk_X509_num(ssl_certs) == 0))
    return MaybeLocal<Object>();

  StackOfX509 issuers(sk_X509_new_null());
  if (!issuers) return MaybeLocal<Object>();
  const int first = leaf ? 0 : 1;
  if (!leaf) {
    leaf.reset(sk_X509_value(ssl_certs, 0));
    X509_up_ref(leaf.get());
  }
  for (int i = first; ssl_certs != nullptr && i < sk_X509_num(ssl_certs); i++) {
    X509* cert = sk_X509_value(ssl_certs, i);
    if (!sk_X509_push(issuers.get(), cert)) return MaybeLocal<Object>();
    X509_up_ref(cert);
  }
  return New(env, std::move(leaf),
             sk_X509_num(issuers.get()) > 0 ? issuers.get() : nullptr);
}

// ---- Script methods --------------------------------------------------------

void X509Certificate::Parse(const FunctionCallbackInfo<Value>& args) {
  ParseX509(args);
}

void X509Certificate::Pem(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  ClearErrorOnReturn clear_error_on_return;
  BIOPointer bio(BIO_new(BIO_s_mem()));
  CHECK(bio);
  Local<Value> ret;
  if (PEM_write_bio_X509(bio.get(), cert->get()) &&
      ToV8Value(env, bio).ToLocal(&ret)) {
    args.GetReturnValue().Set(ret);
  }
}

void X509Certificate::Raw(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  Local<Object> ret;
  if (GetRawDERCertificate(env, cert->get()).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

void X509Certificate::PublicKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  ClearErrorOnReturn clear_error_on_return;
  EVPKeyPointer pkey(X509_get_pubkey(cert->get()));
  // A key OpenSSL cannot decode gives an error, not an empty key object.
  if (!pkey) {
    return ThrowCryptoError(env, ERR_get_error(), "Failed to get public key");
  }
  std::shared_ptr<KeyObjectData> key_data = KeyObjectData::CreateAsymmetric(
      kKeyTypePublic, ManagedEVPPKey(std::move(pkey)));
  Local<Value> ret;
  if (KeyObjectHandle::Create(env, key_data).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

void X509Certificate::CheckCA(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  ClearErrorOnReturn clear_error_on_return;
  args.GetReturnValue().Set(X509_check_ca(cert->get()) == 1);
}

namespace {

// What X509_check_host, _email and _ip_asc answer: 1 gives what matched, 0
// nothing, -2 a name (or address) OpenSSL could not read.
void SetCheckResult(Environment* env, const FunctionCallbackInfo<Value>& args,
                    int result, Local<Value> matched, const char* invalid) {
  switch (result) {
    case 1:
      return args.GetReturnValue().Set(matched);
    case 0:
      return;
    case -2:
      return THROW_ERR_INVALID_ARG_VALUE(env, invalid);
    default:
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Operation failed");
  }
}

}  // namespace

void X509Certificate::CheckHost(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsUint32());
  ClearErrorOnReturn clear_error_on_return;

  const Utf8Value name(env->isolate(), args[0]);
  const uint32_t flags = args[1].As<Uint32>()->Value();
  char* peername = nullptr;
  int result =
      X509_check_host(cert->get(), *name, name.length(), flags, &peername);
  Local<Value> matched = args[0];
  if (peername != nullptr) {
    matched = OneByteString(env->isolate(), peername);
    OPENSSL_free(peername);
  }
  SetCheckResult(env, args, result, matched, "Invalid name");
}

void X509Certificate::CheckEmail(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsUint32());
  ClearErrorOnReturn clear_error_on_return;

  const Utf8Value email(env->isolate(), args[0]);
  const uint32_t flags = args[1].As<Uint32>()->Value();
  SetCheckResult(env, args,
                 X509_check_email(cert->get(), *email, email.length(), flags),
                 args[0], "Invalid name");
}

void X509Certificate::CheckIP(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsUint32());
  ClearErrorOnReturn clear_error_on_return;

  const Utf8Value ip(env->isolate(), args[0]);
  const uint32_t flags = args[1].As<Uint32>()->Value();
  SetCheckResult(env, args, X509_check_ip_asc(cert->get(), *ip, flags),
                 args[0], "Invalid IP");
}

void X509Certificate::CheckIssued(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  CHECK(args[0]->IsObject());
  CHECK(HasInstance(env, args[0].As<Object>()));
  X509Certificate* issuer;
  ASSIGN_OR_RETURN_UNWRAP(&issuer, args[0]);
  ClearErrorOnReturn clear_error_on_return;
  args.GetReturnValue().Set(X509_check_issued(issuer->get(), cert->get()) ==
                            X509_V_OK);
}

void X509Certificate::CheckPrivateKey(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  CHECK(args[0]->IsObject());
  KeyObjectHandle* key;
  ASSIGN_OR_THROW_UNWRAP_ARG(&key, args[0], "a KeyObjectHandle");
  CHECK_EQ(key->Data()->GetKeyType(), kKeyTypePrivate);
  ClearErrorOnReturn clear_error_on_return;
  args.GetReturnValue().Set(
      X509_check_private_key(cert->get(),
                             key->Data()->GetAsymmetricKey().get()) == 1);
}

void X509Certificate::Verify(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  CHECK(args[0]->IsObject());
  KeyObjectHandle* key;
  ASSIGN_OR_THROW_UNWRAP_ARG(&key, args[0], "a KeyObjectHandle");
  CHECK_EQ(key->Data()->GetKeyType(), kKeyTypePublic);
  ClearErrorOnReturn clear_error_on_return;
  args.GetReturnValue().Set(
      X509_verify(cert->get(), key->Data()->GetAsymmetricKey().get()) > 0);
}

void X509Certificate::ToLegacy(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  ClearErrorOnReturn clear_error_on_return;
  Local<Object> ret;
  if (X509ToObject(env, cert->get()).ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

void X509Certificate::GetIssuerCert(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert;
  ASSIGN_OR_RETURN_UNWRAP(&cert, args.Holder());
  if (cert->issuer_cert_)
    args.GetReturnValue().Set(cert->issuer_cert_->object());
}

// ---- Binding ---------------------------------------------------------------

void X509Certificate::Initialize(Environment* env, Local<Object> target) {
  SetMethod(env->context(), target, "parseX509", Parse);
  DefineReadOnlyConstant(env, target, "X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT",
                         X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT);
  DefineReadOnlyConstant(env, target, "X509_CHECK_FLAG_NEVER_CHECK_SUBJECT",
                         X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  DefineReadOnlyConstant(env, target, "X509_CHECK_FLAG_NO_WILDCARDS",
                         X509_CHECK_FLAG_NO_WILDCARDS);
  DefineReadOnlyConstant(env, target, "X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS",
                         X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  DefineReadOnlyConstant(env, target, "X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS",
                         X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS);
  DefineReadOnlyConstant(env, target, "X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS",
                         X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS);
}

void X509Certificate::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(Parse);
  registry->Register(Property<GetSubject>);
  registry->Register(Property<GetSubjectAltNameString>);
  registry->Register(Property<GetInfoAccessString>);
  registry->Register(Property<GetIssuerString>);
  registry->Register(Property<ValidTo>);
  registry->Register(Property<ValidFrom>);
  registry->Register(Fingerprint<EVP_sha1>);
  registry->Register(Fingerprint<EVP_sha256>);
  registry->Register(Fingerprint<EVP_sha512>);
  registry->Register(CertProperty<GetKeyUsage>);
  registry->Register(CertProperty<GetSerialNumber>);
  registry->Register(Pem);
  registry->Register(Raw);
  registry->Register(PublicKey);
  registry->Register(CheckCA);
  registry->Register(CheckHost);
  registry->Register(CheckEmail);
  registry->Register(CheckIP);
  registry->Register(CheckIssued);
  registry->Register(CheckPrivateKey);
  registry->Register(Verify);
  registry->Register(ToLegacy);
  registry->Register(GetIssuerCert);
}

}  // namespace crypto
}  // namespace vorn
