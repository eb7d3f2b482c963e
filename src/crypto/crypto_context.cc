#include "crypto/crypto_context.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "crypto/crypto_bio.h"
#include "crypto/crypto_dh.h"
#include "vorn.h"
#include "vorn_mutex.h"
#include "vorn_options.h"

namespace vorn {

using v8::Array;
using v8::ArrayBufferView;
using v8::Boolean;
using v8::Context;
using v8::DontDelete;
using v8::Exception;
using v8::External;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::Signature;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace crypto {

// ---- Root certificate store ------------------------------------------------

namespace {

// Guards the parsed roots and the extra CA certificates; taken before the
// process options mutex.
Mutex& RootCertsMutex() {
  static Mutex mutex;
  return mutex;
}

std::vector<X509*>& RootCertsVector() {
  static std::vector<X509*> roots;
  return roots;
}

// The certificates of VORN_EXTRA_CA_CERTS: every store made from the roots
// gets them, a context's private copy too.
std::vector<X509*>& ExtraRootCerts() {
  static std::vector<X509*> extra;
  return extra;
}

// The store that contexts without their own CA list share. Made once under
// its own lock: the main thread and a worker may ask for it at once.
Mutex root_cert_store_mutex;
std::atomic<X509_STORE*> root_cert_store{nullptr};
bool extra_root_certs_loaded = false;

class OptionsLock {
 public:
  OptionsLock() { uv_mutex_lock(&per_process::cli_options_mutex); }
  ~OptionsLock() { uv_mutex_unlock(&per_process::cli_options_mutex); }
  OptionsLock(const OptionsLock&) = delete;
  OptionsLock& operator=(const OptionsLock&) = delete;
};

}  // namespace

X509_STORE* GetSharedRootCertStore() {
  X509_STORE* store = root_cert_store.load(std::memory_order_acquire);
  if (store != nullptr) return store;
  Mutex::ScopedLock lock(root_cert_store_mutex);
  store = root_cert_store.load(std::memory_order_relaxed);
  if (store == nullptr) {
    store = NewRootCertStore();
    root_cert_store.store(store, std::memory_order_release);
  }
  return store;
}

X509_STORE* NewRootCertStore() {
  Mutex::ScopedLock lock(RootCertsMutex());
  std::vector<X509*>& roots = RootCertsVector();
  if (roots.empty() && !per_process::cli_options->use_openssl_ca) {
    for (size_t i = 0; i < kRootCertCount; i++) {
      BIOPointer bio = VornBIO::NewFixed(kRootCerts[i], strlen(kRootCerts[i]));
      CHECK(bio);
      X509* x509 =
          PEM_read_bio_X509(bio.get(), nullptr, NoPasswordCallback, nullptr);
      CHECK_NOT_NULL(x509);
      roots.push_back(x509);
    }
  }

  X509_STORE* store = X509_STORE_new();
  CHECK_NOT_NULL(store);
  {
    OptionsLock options_lock;
    if (per_process::cli_options->use_openssl_ca) {
      X509_STORE_set_default_paths(store);
    } else {
      for (X509* cert : roots) X509_STORE_add_cert(store, cert);
    }
  }
  for (X509* cert : ExtraRootCerts()) X509_STORE_add_cert(store, cert);
  return store;
}

void UseExtraCaCerts(const std::string& file) {
  ClearErrorOnReturn clear_error_on_return;
  if (root_cert_store.load() != nullptr) return;
  X509_STORE* store = NewRootCertStore();
  root_cert_store.store(store);
  if (file.empty()) return;

  unsigned long err = 0;  // NOLINT
  {
    MarkPopErrorOnReturn mark_pop_error_on_return;
    BIOPointer bio(BIO_new_file(file.c_str(), "r"));
    if (!bio) {
      err = ERR_get_error();
    } else {
      Mutex::ScopedLock lock(RootCertsMutex());
      while (X509* x509 = PEM_read_bio_X509(bio.get(), nullptr,
                                            NoPasswordCallback, nullptr)) {
        X509_STORE_add_cert(store, x509);
        ExtraRootCerts().push_back(x509);
      }
      err = ERR_peek_error();
      // The end of the PEM data is no failure.
      if (ERR_GET_LIB(err) == ERR_LIB_PEM &&
          ERR_GET_REASON(err) == PEM_R_NO_START_LINE) {
        err = 0;
      }
    }
  }

  if (err != 0) {
    fprintf(stderr,
            "Warning: Ignoring extra certs from `%s`, load failed: %s\n",
            file.c_str(), ERR_error_string(err, nullptr));
  } else {
    extra_root_certs_loaded = true;
  }
}

BIOPointer LoadBIO(Environment* env, Local<Value> v) {
  if (v->IsString()) {
    Utf8Value s(env->isolate(), v);
    return VornBIO::NewFixed(*s, s.length());
  }
  if (v->IsArrayBufferView()) {
    ArrayBufferViewContents<char> buf(v.As<ArrayBufferView>());
    return VornBIO::NewFixed(buf.data(), buf.length());
  }
  return BIOPointer();
}

namespace {

void GetRootCertificates(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  std::vector<Local<Value>> result(kRootCertCount);
  for (size_t i = 0; i < kRootCertCount; i++) {
    if (!String::NewFromOneByte(env->isolate(),
                                reinterpret_cast<const uint8_t*>(kRootCerts[i]))
             .ToLocal(&result[i])) {
      return;
    }
  }
  args.GetReturnValue().Set(
      Array::New(env->isolate(), result.data(), kRootCertCount));
}

void IsExtraRootCertsFileLoaded(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(extra_root_certs_loaded);
}

}  // namespace

// ---- Certificate chains ----------------------------------------------------

int SSL_CTX_use_certificate_chain(SSL_CTX* ctx,
                                  X509Pointer&& leaf,
                                  STACK_OF(X509) * extra_certs,
                                  X509Pointer* cert,
                                  X509Pointer* issuer) {
  CHECK(!*issuer);
  CHECK(!*cert);
  X509* found_issuer = nullptr;

  int ret = SSL_CTX_use_certificate(ctx, leaf.get());
  if (ret) {
    // The chain goes out with the leaf; the first certificate of it that
    // issued the leaf is remembered as its issuer.
    SSL_CTX_clear_extra_chain_certs(ctx);
    for (int i = 0; i < sk_X509_num(extra_certs); i++) {
      X509* ca = sk_X509_value(extra_certs, i);
      if (!SSL_CTX_add1_chain_cert(ctx, ca)) {
        ret = 0;
        found_issuer = nullptr;
        break;
      }
      if (found_issuer == nullptr &&
          X509_check_issued(ca, leaf.get()) == X509_V_OK) {
        found_issuer = ca;
      }
    }
  }

  if (ret) {
    if (found_issuer == nullptr) {
      // Not in the chain: the trust store may know it.
      *issuer = SSL_CTX_get_issuer(ctx, leaf.get());
    } else {
      issuer->reset(X509_dup(found_issuer));
      if (!*issuer) ret = 0;
    }
  }

  if (ret) {
    cert->reset(X509_dup(leaf.get()));
    if (!*cert) ret = 0;
  }
  return ret;
}

namespace {

// The first PEM certificate of `in` as the leaf, the rest as its chain.
int UseCertificateChainFromBIO(SSL_CTX* ctx,
                               BIOPointer&& in,
                               X509Pointer* cert,
                               X509Pointer* issuer) {
  ERR_clear_error();
  X509Pointer leaf(
      PEM_read_bio_X509_AUX(in.get(), nullptr, NoPasswordCallback, nullptr));
  if (!leaf) return 0;

  StackOfX509 extra_certs(sk_X509_new_null());
  if (!extra_certs) return 0;
  while (X509Pointer extra = X509Pointer(PEM_read_bio_X509(
             in.get(), nullptr, NoPasswordCallback, nullptr))) {
    if (sk_X509_push(extra_certs.get(), extra.get())) {
      extra.release();
      continue;
    }
    return 0;
  }

  // Reading ends at the end of the PEM data; anything else is malformed.
  unsigned long err = ERR_peek_last_error();  // NOLINT
  if (ERR_GET_LIB(err) != ERR_LIB_PEM ||
      ERR_GET_REASON(err) != PEM_R_NO_START_LINE) {
    return 0;
  }
  ERR_clear_error();
  return SSL_CTX_use_certificate_chain(ctx, std::move(leaf), extra_certs.get(),
                                       cert, issuer);
}

// The protocol methods that init accepts by name.
struct ProtocolMethod {
  const char* name;
  const SSL_METHOD* (*method)();
  int min_version;  // -1: the minVersion argument
  int max_version;
};

constexpr int kKeepMinVersion = -1;

const ProtocolMethod kProtocolMethods[] = {
    {"SSLv23_method", TLS_method, kKeepMinVersion, TLS1_2_VERSION},
    {"SSLv23_server_method", TLS_server_method, kKeepMinVersion,
     TLS1_2_VERSION},
    {"SSLv23_client_method", TLS_client_method, kKeepMinVersion,
     TLS1_2_VERSION},
    {"TLS_method", TLS_method, 0, TLS1_3_VERSION},
    {"TLS_server_method", TLS_server_method, 0, TLS1_3_VERSION},
    {"TLS_client_method", TLS_client_method, 0, TLS1_3_VERSION},
    {"TLSv1_method", TLS_method, TLS1_VERSION, TLS1_VERSION},
    {"TLSv1_server_method", TLS_server_method, TLS1_VERSION, TLS1_VERSION},
    {"TLSv1_client_method", TLS_client_method, TLS1_VERSION, TLS1_VERSION},
    {"TLSv1_1_method", TLS_method, TLS1_1_VERSION, TLS1_1_VERSION},
    {"TLSv1_1_server_method", TLS_server_method, TLS1_1_VERSION,
     TLS1_1_VERSION},
    {"TLSv1_1_client_method", TLS_client_method, TLS1_1_VERSION,
     TLS1_1_VERSION},
    {"TLSv1_2_method", TLS_method, TLS1_2_VERSION, TLS1_2_VERSION},
    {"TLSv1_2_server_method", TLS_server_method, TLS1_2_VERSION,
     TLS1_2_VERSION},
    {"TLSv1_2_client_method", TLS_client_method, TLS1_2_VERSION,
     TLS1_2_VERSION},
};

bool IsOneOf(const std::string& name, const char* base) {
  const std::string b(base);
  return name == b + "_method" || name == b + "_server_method" ||
         name == b + "_client_method";
}

}  // namespace

// ---- SecureContext ---------------------------------------------------------

// Every method but init needs the context; calls before init or after
// close throw instead of handing OpenSSL a null context.
#define ASSIGN_OR_RETURN_CTX(sc, args)                                       \
  SecureContext* sc;                                                         \
  ASSIGN_OR_RETURN_UNWRAP(&sc, (args).Holder());                             \
  if (!sc->ctx_) {                                                           \
    return THROW_ERR_CRYPTO_INVALID_STATE(                                   \
        Environment::GetCurrent(args), "Secure context is not initialized"); \
  }

SecureContext::SecureContext(Environment* env, Local<Object> wrap)
    : BaseObject(env, wrap) {
  MakeWeak();
}

SecureContext::~SecureContext() { Reset(); }

void SecureContext::Reset() {
  if (ctx_) {
    env()->isolate()->AdjustAmountOfExternalAllocatedMemory(-kExternalSize);
  }
  ctx_.reset();
  cert_.reset();
  issuer_.reset();
}

bool SecureContext::HasInstance(Environment* env, const Local<Value>& value) {
  return GetConstructorTemplate(env)->HasInstance(value);
}

Local<FunctionTemplate> SecureContext::GetConstructorTemplate(
    Environment* env) {
  Local<FunctionTemplate> tmpl = env->secure_context_constructor_template();
  if (!tmpl.IsEmpty()) return tmpl;

  Isolate* isolate = env->isolate();
  tmpl = NewFunctionTemplate(isolate, New);
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      SecureContext::kInternalFieldCount);
  tmpl->Inherit(BaseObject::GetConstructorTemplate(env));
  tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "SecureContext"));

  SetProtoMethod(isolate, tmpl, "init", Init);
  SetProtoMethod(isolate, tmpl, "setKey", SetKey);
  SetProtoMethod(isolate, tmpl, "setCert", SetCert);
  SetProtoMethod(isolate, tmpl, "addCACert", AddCACert);
  SetProtoMethod(isolate, tmpl, "addCRL", AddCRL);
  SetProtoMethod(isolate, tmpl, "addRootCerts", AddRootCerts);
  SetProtoMethod(isolate, tmpl, "setCipherSuites", SetCipherSuites);
  SetProtoMethod(isolate, tmpl, "setCiphers", SetCiphers);
  SetProtoMethod(isolate, tmpl, "setSigalgs", SetSigalgs);
  SetProtoMethod(isolate, tmpl, "setECDHCurve", SetECDHCurve);
  SetProtoMethod(isolate, tmpl, "setDHParam", SetDHParam);
  SetProtoMethod(isolate, tmpl, "setMaxProto", SetMaxProto);
  SetProtoMethod(isolate, tmpl, "setMinProto", SetMinProto);
  SetProtoMethod(isolate, tmpl, "getMaxProto", GetMaxProto);
  SetProtoMethod(isolate, tmpl, "getMinProto", GetMinProto);
  SetProtoMethod(isolate, tmpl, "setOptions", SetOptions);
  SetProtoMethod(isolate, tmpl, "setSessionIdContext", SetSessionIdContext);
  SetProtoMethod(isolate, tmpl, "setSessionTimeout", SetSessionTimeout);
  SetProtoMethod(isolate, tmpl, "close", Close);
  SetProtoMethod(isolate, tmpl, "loadPKCS12", LoadPKCS12);
  SetProtoMethod(isolate, tmpl, "setTicketKeys", SetTicketKeys);
  SetProtoMethod(isolate, tmpl, "enableTicketKeyCallback",
                 EnableTicketKeyCallback);
  SetProtoMethodNoSideEffect(isolate, tmpl, "getTicketKeys", GetTicketKeys);
  SetProtoMethodNoSideEffect(isolate, tmpl, "getCertificate",
                             GetCertificateOrIssuer<true>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "getIssuer",
                             GetCertificateOrIssuer<false>);
#ifndef OPENSSL_NO_ENGINE
  SetProtoMethod(isolate, tmpl, "setEngineKey", SetEngineKey);
  SetProtoMethod(isolate, tmpl, "setClientCertEngine", SetClientCertEngine);
#endif

#define SET_INTEGER_CONSTANT(name, value) \
  tmpl->Set(FIXED_ONE_BYTE_STRING(isolate, name), Integer::New(isolate, value))
  SET_INTEGER_CONSTANT("kTicketKeyReturnIndex", kTicketKeyReturnIndex);
  SET_INTEGER_CONSTANT("kTicketKeyHMACIndex", kTicketKeyHMACIndex);
  SET_INTEGER_CONSTANT("kTicketKeyAESIndex", kTicketKeyAESIndex);
  SET_INTEGER_CONSTANT("kTicketKeyNameIndex", kTicketKeyNameIndex);
  SET_INTEGER_CONSTANT("kTicketKeyIVIndex", kTicketKeyIVIndex);
#undef SET_INTEGER_CONSTANT

  Local<FunctionTemplate> ctx_getter_templ = FunctionTemplate::New(
      isolate, CtxGetter, Local<Value>(), Signature::New(isolate, tmpl));
  tmpl->PrototypeTemplate()->SetAccessorProperty(
      FIXED_ONE_BYTE_STRING(isolate, "_external"), ctx_getter_templ,
      Local<FunctionTemplate>(),
      static_cast<PropertyAttribute>(ReadOnly | DontDelete));

  env->set_secure_context_constructor_template(tmpl);
  return tmpl;
}

void SecureContext::Initialize(Environment* env, Local<Object> target) {
  Local<Context> context = env->context();
  SetConstructorFunction(context, target, "SecureContext",
                         GetConstructorTemplate(env));
  SetMethodNoSideEffect(context, target, "getRootCertificates",
                        GetRootCertificates);
  SetMethodNoSideEffect(context, target, "isExtraRootCertsFileLoaded",
                        IsExtraRootCertsFileLoaded);
}

void SecureContext::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Init);
  registry->Register(SetKey);
  registry->Register(SetCert);
  registry->Register(AddCACert);
  registry->Register(AddCRL);
  registry->Register(AddRootCerts);
  registry->Register(SetCipherSuites);
  registry->Register(SetCiphers);
  registry->Register(SetSigalgs);
  registry->Register(SetECDHCurve);
  registry->Register(SetDHParam);
  registry->Register(SetMaxProto);
  registry->Register(SetMinProto);
  registry->Register(GetMaxProto);
  registry->Register(GetMinProto);
  registry->Register(SetOptions);
  registry->Register(SetSessionIdContext);
  registry->Register(SetSessionTimeout);
  registry->Register(Close);
  registry->Register(LoadPKCS12);
  registry->Register(SetTicketKeys);
  registry->Register(EnableTicketKeyCallback);
  registry->Register(GetTicketKeys);
  registry->Register(GetCertificateOrIssuer<true>);
  registry->Register(GetCertificateOrIssuer<false>);
#ifndef OPENSSL_NO_ENGINE
  registry->Register(SetEngineKey);
  registry->Register(SetClientCertEngine);
#endif
  registry->Register(CtxGetter);
  registry->Register(GetRootCertificates);
  registry->Register(IsExtraRootCertsFileLoaded);
}

SecureContext* SecureContext::Create(Environment* env) {
  Local<Object> obj;
  if (!GetConstructorTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    return nullptr;
  }
  return new SecureContext(env, obj);
}

SSLPointer SecureContext::CreateSSL() {
  return SSLPointer(SSL_new(ctx_.get()));
}

void SecureContext::SetNewSessionCallback(NewSessionCb cb) {
  SSL_CTX_sess_set_new_cb(ctx_.get(), cb);
}

void SecureContext::SetGetSessionCallback(GetSessionCb cb) {
  SSL_CTX_sess_set_get_cb(ctx_.get(), cb);
}

void SecureContext::SetSelectSNIContextCallback(SelectSNIContextCb cb) {
  SSL_CTX_set_tlsext_servername_callback(ctx_.get(), cb);
}

void SecureContext::SetKeylogCallback(KeylogCb cb) {
  SSL_CTX_set_keylog_callback(ctx_.get(), cb);
}

void SecureContext::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  new SecureContext(env, args.This());
}

void SecureContext::Init(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.Holder());
  Environment* env = sc->env();

  CHECK_EQ(args.Length(), 3);
  CHECK(args[1]->IsInt32());
  CHECK(args[2]->IsInt32());

  int min_version = args[1].As<Int32>()->Value();
  int max_version = args[2].As<Int32>()->Value();
  const SSL_METHOD* method = TLS_method();
  if (max_version == 0) max_version = TLS1_3_VERSION;

  if (args[0]->IsString()) {
    Utf8Value sslmethod(env->isolate(), args[0]);
    const std::string name(*sslmethod, sslmethod.length());
    if (IsOneOf(name, "SSLv2")) {
      return THROW_ERR_TLS_INVALID_PROTOCOL_METHOD(env,
                                                   "SSLv2 methods disabled");
    }
    if (IsOneOf(name, "SSLv3")) {
      return THROW_ERR_TLS_INVALID_PROTOCOL_METHOD(env,
                                                   "SSLv3 methods disabled");
    }
    const ProtocolMethod* found = nullptr;
    for (const ProtocolMethod& m : kProtocolMethods) {
      if (name == m.name) {
        found = &m;
        break;
      }
    }
    if (found == nullptr) {
      return THROW_ERR_TLS_INVALID_PROTOCOL_METHOD(
          env, std::string("Unknown method: ") + name);
    }
    method = found->method();
    if (found->min_version != kKeepMinVersion) min_version = found->min_version;
    max_version = found->max_version;
  }

  ClearErrorOnReturn clear_error_on_return;
  SSL_CTX* ctx = SSL_CTX_new(method);
  if (ctx == nullptr) {
    return ThrowCryptoError(env, ERR_get_error(), "SSL_CTX_new");
  }
  // The collector is told about each context once, while it lives.
  if (!sc->ctx_) {
    env->isolate()->AdjustAmountOfExternalAllocatedMemory(kExternalSize);
  }
  sc->ctx_.reset(ctx);
  SSL_CTX_set_app_data(ctx, sc);

  SSL_CTX_set_options(ctx, SSL_OP_NO_SSLv2);
  SSL_CTX_set_options(ctx, SSL_OP_NO_SSLv3);
  SSL_CTX_set_options(ctx, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
  // OpenSSL builds the chain sent with a certificate on its own.
  SSL_CTX_clear_mode(ctx, SSL_MODE_NO_AUTO_CHAIN);
  // Sessions are stored and found only through the TLS wrapper's callbacks.
  SSL_CTX_set_session_cache_mode(
      ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_SERVER |
               SSL_SESS_CACHE_NO_INTERNAL | SSL_SESS_CACHE_NO_AUTO_CLEAR);

  SSL_CTX_set_min_proto_version(ctx, min_version);
  SSL_CTX_set_max_proto_version(ctx, max_version);

  if (!CSPRNG(sc->ticket_key_name_, sizeof(sc->ticket_key_name_)) ||
      !CSPRNG(sc->ticket_key_hmac_, sizeof(sc->ticket_key_hmac_)) ||
      !CSPRNG(sc->ticket_key_aes_, sizeof(sc->ticket_key_aes_))) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                             "Error generating ticket keys");
  }
  SSL_CTX_set_tlsext_ticket_key_cb(ctx, TicketCompatibilityCallback);
}

void SecureContext::SetKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_GE(args.Length(), 1);
  ClearErrorOnReturn clear_error_on_return;

  BIOPointer bio(LoadBIO(env, args[0]));
  if (!bio) return;

  ByteSource passphrase;
  const ByteSource* passphrase_ptr = nullptr;
  if (args.Length() >= 2 && args[1]->IsString()) {
    passphrase = ByteSource::FromString(env, args[1].As<String>());
    passphrase_ptr = &passphrase;
  }

  EVPKeyPointer key(PEM_read_bio_PrivateKey(bio.get(), nullptr,
                                            PasswordCallback, &passphrase_ptr));
  if (!key)
    return ThrowCryptoError(env, ERR_get_error(), "PEM_read_bio_PrivateKey");
  if (!SSL_CTX_use_PrivateKey(sc->ctx_.get(), key.get()))
    return ThrowCryptoError(env, ERR_get_error(), "SSL_CTX_use_PrivateKey");
}

void SecureContext::SetCert(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_GE(args.Length(), 1);
  ClearErrorOnReturn clear_error_on_return;

  BIOPointer bio(LoadBIO(env, args[0]));
  if (!bio) return;

  // A failed call leaves neither the old leaf nor its issuer behind.
  sc->cert_.reset();
  sc->issuer_.reset();
  if (!UseCertificateChainFromBIO(sc->ctx_.get(), std::move(bio), &sc->cert_,
                                  &sc->issuer_)) {
    sc->cert_.reset();
    sc->issuer_.reset();
    return ThrowCryptoError(env, ERR_get_error(),
                            "SSL_CTX_use_certificate_chain");
  }
}

X509_STORE* SecureContext::GetCertStoreForWriting() {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx_.get());
  if (store != nullptr && store == root_cert_store.load()) {
    store = NewRootCertStore();
    SSL_CTX_set_cert_store(ctx_.get(), store);
  }
  return store;
}

void SecureContext::AddCACert(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_GE(args.Length(), 1);
  ClearErrorOnReturn clear_error_on_return;

  BIOPointer bio(LoadBIO(env, args[0]));
  if (!bio) return;

  while (X509Pointer x509 = X509Pointer(PEM_read_bio_X509_AUX(
             bio.get(), nullptr, NoPasswordCallback, nullptr))) {
    X509_STORE_add_cert(sc->GetCertStoreForWriting(), x509.get());
    SSL_CTX_add_client_CA(sc->ctx_.get(), x509.get());
  }
}

void SecureContext::AddCRL(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_GE(args.Length(), 1);
  ClearErrorOnReturn clear_error_on_return;

  BIOPointer bio(LoadBIO(env, args[0]));
  if (!bio) return;

  X509CRLPointer crl(
      PEM_read_bio_X509_CRL(bio.get(), nullptr, NoPasswordCallback, nullptr));
  if (!crl)
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to parse CRL");

  X509_STORE* store = sc->GetCertStoreForWriting();
  X509_STORE_add_crl(store, crl.get());
  X509_STORE_set_flags(store,
                       X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
}

void SecureContext::AddRootCerts(const FunctionCallbackInfo<Value>& args) {
  ASSIGN_OR_RETURN_CTX(sc, args);
  ClearErrorOnReturn clear_error_on_return;
  X509_STORE* store = GetSharedRootCertStore();
  // The context frees its reference with it; the shared store stays.
  X509_STORE_up_ref(store);
  SSL_CTX_set_cert_store(sc->ctx_.get(), store);
}

void SecureContext::SetCipherSuites(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  ClearErrorOnReturn clear_error_on_return;

  const Utf8Value ciphers(env->isolate(), args[0]);
  if (!SSL_CTX_set_ciphersuites(sc->ctx_.get(), *ciphers))
    return ThrowCryptoError(env, ERR_get_error(), "Failed to set ciphers");
}

void SecureContext::SetCiphers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  ClearErrorOnReturn clear_error_on_return;

  const Utf8Value ciphers(env->isolate(), args[0]);
  if (!SSL_CTX_set_cipher_list(sc->ctx_.get(), *ciphers)) {
    unsigned long err = ERR_get_error();  // NOLINT
    // An empty list is how a context asks for TLS 1.3 suites only.
    if (ciphers.length() == 0 && ERR_GET_REASON(err) == SSL_R_NO_CIPHER_MATCH)
      return;
    return ThrowCryptoError(env, err, "Failed to set ciphers");
  }
}

void SecureContext::SetSigalgs(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  ClearErrorOnReturn clear_error_on_return;

  const Utf8Value sigalgs(env->isolate(), args[0]);
  if (!SSL_CTX_set1_sigalgs_list(sc->ctx_.get(), *sigalgs)) {
    // OpenSSL queues nothing for an unknown algorithm name.
    return ThrowCryptoError(env, ERR_get_error(),
                            "Failed to set signature algorithms");
  }
}

void SecureContext::SetECDHCurve(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  ClearErrorOnReturn clear_error_on_return;

  const Utf8Value curve(env->isolate(), args[0]);
  if (strcmp(*curve, "auto") != 0 &&
      !SSL_CTX_set1_curves_list(sc->ctx_.get(), *curve)) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to set ECDH curve");
  }
}

void SecureContext::SetDHParam(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_GE(args.Length(), 1);
  ClearErrorOnReturn clear_error_on_return;

  DHPointer dh;
  {
    BIOPointer bio(LoadBIO(env, args[0]));
    if (!bio) return;
    dh.reset(PEM_read_bio_DHparams(bio.get(), nullptr, nullptr, nullptr));
  }
  // Text that holds no parameters sets none.
  if (!dh) return;

  const BIGNUM* p;
  DH_get0_pqg(dh.get(), &p, nullptr, nullptr);
  const int size = BN_num_bits(p);
  if (size < 1024) {
    return THROW_ERR_INVALID_ARG_VALUE(env,
                                       "DH parameter is less than 1024 bits");
  }
  if (size < 2048) {
    args.GetReturnValue().Set(FIXED_ONE_BYTE_STRING(
        env->isolate(), "DH parameter is less than 2048 bits"));
  }

  SSL_CTX_set_options(sc->ctx_.get(), SSL_OP_SINGLE_DH_USE);
  if (!SSL_CTX_set_tmp_dh(sc->ctx_.get(), dh.get())) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                             "Error setting temp DH parameter");
  }
}

void SecureContext::SetMinProto(const FunctionCallbackInfo<Value>& args) {
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsInt32());
  CHECK(SSL_CTX_set_min_proto_version(sc->ctx_.get(),
                                      args[0].As<Int32>()->Value()));
}

void SecureContext::SetMaxProto(const FunctionCallbackInfo<Value>& args) {
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsInt32());
  CHECK(SSL_CTX_set_max_proto_version(sc->ctx_.get(),
                                      args[0].As<Int32>()->Value()));
}

void SecureContext::GetMinProto(const FunctionCallbackInfo<Value>& args) {
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_EQ(args.Length(), 0);
  args.GetReturnValue().Set(
      static_cast<uint32_t>(SSL_CTX_get_min_proto_version(sc->ctx_.get())));
}

void SecureContext::GetMaxProto(const FunctionCallbackInfo<Value>& args) {
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_EQ(args.Length(), 0);
  args.GetReturnValue().Set(
      static_cast<uint32_t>(SSL_CTX_get_max_proto_version(sc->ctx_.get())));
}

void SecureContext::SetOptions(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsNumber());
  int64_t val = args[0]->IntegerValue(env->context()).FromMaybe(0);
  SSL_CTX_set_options(sc->ctx_.get(), static_cast<uint64_t>(val));
}

void SecureContext::SetSessionIdContext(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  ClearErrorOnReturn clear_error_on_return;

  const Utf8Value id(env->isolate(), args[0]);
  if (SSL_CTX_set_session_id_context(
          sc->ctx_.get(), reinterpret_cast<const unsigned char*>(*id),
          static_cast<unsigned int>(id.length())) == 1) {
    return;
  }

  Local<String> message;
  BIOPointer bio(BIO_new(BIO_s_mem()));
  BUF_MEM* mem = nullptr;
  if (bio) {
    ERR_print_errors(bio.get());
    BIO_get_mem_ptr(bio.get(), &mem);
  }
  if (mem != nullptr && mem->length > 0) {
    message = OneByteString(env->isolate(), mem->data, mem->length);
  } else {
    message = FIXED_ONE_BYTE_STRING(env->isolate(),
                                    "SSL_CTX_set_session_id_context error");
  }
  env->isolate()->ThrowException(Exception::TypeError(message));
}

void SecureContext::SetSessionTimeout(const FunctionCallbackInfo<Value>& args) {
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsInt32());
  SSL_CTX_set_timeout(sc->ctx_.get(), args[0].As<Int32>()->Value());
}

void SecureContext::Close(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.Holder());
  sc->Reset();
}

void SecureContext::LoadPKCS12(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  ClearErrorOnReturn clear_error_on_return;

  if (args.Length() < 1) {
    return THROW_ERR_MISSING_ARGS(env, "PFX certificate argument is mandatory");
  }
  BIOPointer in(LoadBIO(env, args[0]));
  if (!in) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                             "Unable to load PFX certificate");
  }

  ByteSource pass;
  if (args.Length() >= 2) {
    if (!args[1]->IsArrayBufferView()) {
      return THROW_ERR_INVALID_ARG_TYPE(env, "Pass phrase must be a buffer");
    }
    ArrayBufferViewContents<char> bytes(args[1].As<ArrayBufferView>());
    ByteSource::Builder builder(bytes.length() + 1);
    if (bytes.length() > 0)
      memcpy(builder.data<char>(), bytes.data(), bytes.length());
    builder.data<char>()[bytes.length()] = '\0';
    pass = builder.release();
  }

  sc->issuer_.reset();
  sc->cert_.reset();

  DeleteFnPtr<PKCS12, PKCS12_free> p12(d2i_PKCS12_bio(in.get(), nullptr));
  EVP_PKEY* pkey_ptr = nullptr;
  X509* cert_ptr = nullptr;
  STACK_OF(X509)* extra_certs_ptr = nullptr;
  bool ok = p12 && PKCS12_parse(p12.get(), pass ? pass.data<char>() : nullptr,
                                &pkey_ptr, &cert_ptr, &extra_certs_ptr);
  EVPKeyPointer pkey(pkey_ptr);
  X509Pointer cert(cert_ptr);
  StackOfX509 extra_certs(extra_certs_ptr);
  ok = ok && cert &&
       SSL_CTX_use_certificate_chain(sc->ctx_.get(), std::move(cert),
                                     extra_certs.get(), &sc->cert_,
                                     &sc->issuer_) &&
       SSL_CTX_use_PrivateKey(sc->ctx_.get(), pkey.get());

  if (ok) {
    for (int i = 0; i < sk_X509_num(extra_certs.get()); i++) {
      X509* ca = sk_X509_value(extra_certs.get(), i);
      X509_STORE_add_cert(sc->GetCertStoreForWriting(), ca);
      SSL_CTX_add_client_CA(sc->ctx_.get(), ca);
    }
    return;
  }

  sc->cert_.reset();
  sc->issuer_.reset();
  unsigned long err = ERR_get_error();  // NOLINT
  const char* reason = err != 0 ? ERR_reason_error_string(err) : nullptr;
  Local<Object> exception =
      Exception::Error(OneByteString(env->isolate(), reason != nullptr
                                                         ? reason
                                                         : "Unknown error"))
          .As<Object>();
  if (error::Decorate(env, exception, err).IsNothing()) return;
  env->isolate()->ThrowException(exception);
}

#ifndef OPENSSL_NO_ENGINE
namespace {
void ThrowEngineErrors(Environment* env, const CryptoErrorStore& errors) {
  Local<Value> exception;
  if (errors.ToException(env).ToLocal(&exception))
    env->isolate()->ThrowException(exception);
}
}  // namespace

void SecureContext::SetEngineKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_EQ(args.Length(), 2);
  ClearErrorOnReturn clear_error_on_return;

  CryptoErrorStore errors;
  const Utf8Value engine_id(env->isolate(), args[1]);
  EnginePointer engine = LoadEngineById(*engine_id, &errors);
  if (!engine) return ThrowEngineErrors(env, errors);

  if (!ENGINE_init(engine.get())) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                             "Failure to initialize engine");
  }
  engine.set_finish_on_exit(true);

  const Utf8Value key_name(env->isolate(), args[0]);
  EVPKeyPointer key(
      ENGINE_load_private_key(engine.get(), *key_name, nullptr, nullptr));
  if (!key)
    return ThrowCryptoError(env, ERR_get_error(), "ENGINE_load_private_key");
  if (!SSL_CTX_use_PrivateKey(sc->ctx_.get(), key.get()))
    return ThrowCryptoError(env, ERR_get_error(), "SSL_CTX_use_PrivateKey");
  sc->private_key_engine_ = std::move(engine);
}

void SecureContext::SetClientCertEngine(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  MarkPopErrorOnReturn mark_pop_error_on_return;

  // OpenSSL cannot replace a context's client certificate engine.
  CHECK(!sc->client_cert_engine_provided_);

  CryptoErrorStore errors;
  const Utf8Value engine_id(env->isolate(), args[0]);
  EnginePointer engine = LoadEngineById(*engine_id, &errors);
  if (!engine) return ThrowEngineErrors(env, errors);

  // OpenSSL takes its own reference.
  if (!SSL_CTX_set_client_cert_engine(sc->ctx_.get(), engine.get()))
    return ThrowCryptoError(env, ERR_get_error());
  sc->client_cert_engine_provided_ = true;
}
#endif  // !OPENSSL_NO_ENGINE

// ---- Session tickets -------------------------------------------------------

namespace {
constexpr size_t kTicketPartSize = 16;
}  // namespace

void SecureContext::SetTicketKeys(const FunctionCallbackInfo<Value>& args) {
  ASSIGN_OR_RETURN_CTX(sc, args);
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsArrayBufferView());
  ArrayBufferViewContents<char> buf(args[0].As<ArrayBufferView>());
  CHECK_EQ(buf.length(), 3 * kTicketPartSize);
  memcpy(sc->ticket_key_name_, buf.data(), 16);
  memcpy(sc->ticket_key_hmac_, buf.data() + 16, 16);
  memcpy(sc->ticket_key_aes_, buf.data() + 32, 16);
  args.GetReturnValue().Set(true);
}

void SecureContext::GetTicketKeys(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.Holder());
  Local<Object> buff;
  if (!Buffer::New(sc->env(), 3 * kTicketPartSize).ToLocal(&buff)) return;
  char* data = Buffer::Data(buff);
  memcpy(data, sc->ticket_key_name_, 16);
  memcpy(data + 16, sc->ticket_key_hmac_, 16);
  memcpy(data + 32, sc->ticket_key_aes_, 16);
  args.GetReturnValue().Set(buff);
}

void SecureContext::EnableTicketKeyCallback(
    const FunctionCallbackInfo<Value>& args) {
  ASSIGN_OR_RETURN_CTX(sc, args);
  SSL_CTX_set_tlsext_ticket_key_cb(sc->ctx_.get(), TicketKeyCallback);
}

int SecureContext::TicketKeyCallback(SSL* ssl,
                                     unsigned char* name,
                                     unsigned char* iv,
                                     EVP_CIPHER_CTX* ectx,
                                     HMAC_CTX* hctx,
                                     int enc) {
  SecureContext* sc =
      static_cast<SecureContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  Environment* env = sc->env();
  HandleScope handle_scope(env->isolate());
  Context::Scope context_scope(env->context());

  Local<Value> argv[3];
  if (!Buffer::Copy(env, reinterpret_cast<char*>(name), kTicketPartSize)
           .ToLocal(&argv[0]) ||
      !Buffer::Copy(env, reinterpret_cast<char*>(iv), kTicketPartSize)
           .ToLocal(&argv[1])) {
    return -1;
  }
  argv[2] = Boolean::New(env->isolate(), enc != 0);

  Local<Value> ret;
  if (!vorn::MakeCallback(env->isolate(), sc->object(),
                          env->onticketkeycallback_string(), arraysize(argv),
                          argv, {0, 0})
           .ToLocal(&ret) ||
      !ret->IsArray()) {
    return -1;
  }
  Local<Array> arr = ret.As<Array>();

  Local<Value> val;
  if (!arr->Get(env->context(), kTicketKeyReturnIndex).ToLocal(&val) ||
      !val->IsInt32()) {
    return -1;
  }
  const int r = val.As<Int32>()->Value();
  if (r < 0) return r;

  Local<Value> hmac;
  Local<Value> aes;
  if (!arr->Get(env->context(), kTicketKeyHMACIndex).ToLocal(&hmac) ||
      !arr->Get(env->context(), kTicketKeyAESIndex).ToLocal(&aes) ||
      !ArrayBufferOrViewContents<char>::IsAnyBufferSource(hmac) ||
      !aes->IsArrayBufferView() ||
      aes.As<ArrayBufferView>()->ByteLength() != kTicketPartSize) {
    return -1;
  }

  if (enc) {
    Local<Value> name_val;
    Local<Value> iv_val;
    if (!arr->Get(env->context(), kTicketKeyNameIndex).ToLocal(&name_val) ||
        !arr->Get(env->context(), kTicketKeyIVIndex).ToLocal(&iv_val) ||
        !name_val->IsArrayBufferView() || !iv_val->IsArrayBufferView() ||
        name_val.As<ArrayBufferView>()->ByteLength() != kTicketPartSize ||
        iv_val.As<ArrayBufferView>()->ByteLength() != kTicketPartSize) {
      return -1;
    }
    ArrayBufferViewContents<unsigned char> name_buf(name_val);
    ArrayBufferViewContents<unsigned char> iv_buf(iv_val);
    memcpy(name, name_buf.data(), kTicketPartSize);
    memcpy(iv, iv_buf.data(), kTicketPartSize);
  }

  // A key OpenSSL could not take must fail the ticket, not pass for one.
  ArrayBufferOrViewContents<unsigned char> hmac_buf(hmac);
  ArrayBufferViewContents<unsigned char> aes_key(aes);
  if (!HMAC_Init_ex(hctx, hmac_buf.data(), static_cast<int>(hmac_buf.size()),
                    EVP_sha256(), nullptr)) {
    return -1;
  }
  const int init = enc ? EVP_EncryptInit_ex(ectx, EVP_aes_128_cbc(), nullptr,
                                            aes_key.data(), iv)
                       : EVP_DecryptInit_ex(ectx, EVP_aes_128_cbc(), nullptr,
                                            aes_key.data(), iv);
  if (init <= 0) return -1;
  return r;
}

int SecureContext::TicketCompatibilityCallback(SSL* ssl,
                                               unsigned char* name,
                                               unsigned char* iv,
                                               EVP_CIPHER_CTX* ectx,
                                               HMAC_CTX* hctx,
                                               int enc) {
  SecureContext* sc =
      static_cast<SecureContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));

  if (enc) {
    memcpy(name, sc->ticket_key_name_, sizeof(sc->ticket_key_name_));
    if (!CSPRNG(iv, 16) || EVP_EncryptInit_ex(ectx, EVP_aes_128_cbc(), nullptr,
                                              sc->ticket_key_aes_, iv) <= 0) {
      return -1;
    }
  } else {
    // Another key name: the ticket is ignored and a full handshake follows.
    if (memcmp(name, sc->ticket_key_name_, sizeof(sc->ticket_key_name_)) != 0)
      return 0;
    if (EVP_DecryptInit_ex(ectx, EVP_aes_128_cbc(), nullptr,
                           sc->ticket_key_aes_, iv) <= 0) {
      return -1;
    }
  }

  if (!HMAC_Init_ex(hctx, sc->ticket_key_hmac_, sizeof(sc->ticket_key_hmac_),
                    EVP_sha256(), nullptr)) {
    return -1;
  }
  return 1;
}

void SecureContext::CtxGetter(const FunctionCallbackInfo<Value>& info) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, info.This());
  info.GetReturnValue().Set(External::New(info.GetIsolate(), sc->ctx_.get()));
}

template <bool primary>
void SecureContext::GetCertificateOrIssuer(
    const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.Holder());
  X509* cert = primary ? sc->cert_.get() : sc->issuer_.get();
  if (cert == nullptr) return args.GetReturnValue().SetNull();
  Local<Object> der;
  if (GetRawDERCertificate(sc->env(), cert).ToLocal(&der))
    args.GetReturnValue().Set(der);
}

}  // namespace crypto
}  // namespace vorn
