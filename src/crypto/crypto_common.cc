#include "crypto/crypto_common.h"

#include <openssl/ec.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "crypto/crypto_context.h"
#include "crypto/crypto_ec.h"

namespace vorn {

using v8::Array;
using v8::ArrayBufferView;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::Nothing;
using v8::Null;
using v8::Object;
using v8::String;
using v8::Undefined;
using v8::Value;

namespace crypto {

namespace {

// The short names used in name strings, with RFC 2253 escaping and one
// line per attribute.
constexpr unsigned long kX509NameFlagsMultiline =  // NOLINT
    ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_CTRL | ASN1_STRFLGS_UTF8_CONVERT |
    XN_FLAG_SEP_MULTILINE | XN_FLAG_FN_SN;

// Directory names inside alternative names: RFC 2253 without escaping
// bytes above 0x7f or control bytes, which the safe printer handles.
constexpr unsigned long kX509NameFlagsRFC2253WithinUtf8JSON =  // NOLINT
    XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB & ~ASN1_STRFLGS_ESC_CTRL;

BIOPointer NewMemoryBIO() {
  BIOPointer bio(BIO_new(BIO_s_mem()));
  CHECK(bio);
  return bio;
}

// A property store that skips undefined values and fails on empty ones.
Maybe<bool> Set(Environment* env,
                Local<Object> target,
                const char* name,
                MaybeLocal<Value> maybe_value) {
  Local<Value> value;
  if (!maybe_value.ToLocal(&value)) return Nothing<bool>();
  if (value->IsUndefined()) return Just(true);
  return target->Set(env->context(), OneByteString(env->isolate(), name),
                     value);
}

MaybeLocal<Value> ToV8String(Environment* env, const char* data, size_t len) {
  return String::NewFromUtf8(env->isolate(), data, NewStringType::kNormal,
                             static_cast<int>(len))
      .FromMaybe(Local<String>());
}

}  // namespace

MaybeLocal<Value> ToV8Value(Environment* env, const BIOPointer& bio) {
  BUF_MEM* mem;
  BIO_get_mem_ptr(bio.get(), &mem);
  MaybeLocal<Value> ret = ToV8String(env, mem->data, mem->length);
  CHECK_EQ(BIO_reset(bio.get()), 1);
  return ret;
}

// ---- Names -----------------------------------------------------------------

namespace {

MaybeLocal<Value> GetX509NameObject(Environment* env, X509_NAME* name) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  const int count = X509_NAME_entry_count(name);
  CHECK_GE(count, 0);
  Local<Object> result =
      Object::New(isolate, Null(isolate), nullptr, nullptr, 0);

  for (int i = 0; i < count; i++) {
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    CHECK_NOT_NULL(entry);

    // A type OpenSSL knows by name, else its dotted OID.
    ASN1_OBJECT* type = X509_NAME_ENTRY_get_object(entry);
    const int nid = OBJ_obj2nid(type);
    Local<String> key;
    if (nid != NID_undef) {
      const char* sn = OBJ_nid2sn(nid);
      CHECK_NOT_NULL(sn);
      key = OneByteString(isolate, sn);
    } else {
      char buf[80];
      OBJ_obj2txt(buf, sizeof(buf), type, 1);
      key = OneByteString(isolate, buf);
    }

    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (len < 0) return Undefined(isolate);
    Local<String> value;
    bool made = String::NewFromUtf8(isolate, reinterpret_cast<char*>(utf8),
                                    NewStringType::kNormal, len)
                    .ToLocal(&value);
    OPENSSL_free(utf8);
    if (!made) return MaybeLocal<Value>();

    // A repeated key turns into an array of its values in order.
    bool has;
    if (!result->HasOwnProperty(context, key).To(&has)) return {};
    if (!has) {
      if (result->Set(context, key, value).IsNothing()) return {};
      continue;
    }
    Local<Value> existing;
    if (!result->Get(context, key).ToLocal(&existing)) return {};
    if (existing->IsArray()) {
      Local<Array> array = existing.As<Array>();
      if (array->Set(context, array->Length(), value).IsNothing()) return {};
    } else {
      Local<Value> both[] = {existing, value};
      if (result->Set(context, key, Array::New(isolate, both, 2)).IsNothing())
        return {};
    }
  }
  return result;
}

MaybeLocal<Value> GetNameString(Environment* env,
                                const BIOPointer& bio,
                                const X509_NAME* name) {
  if (X509_NAME_print_ex(bio.get(), name, 0, kX509NameFlagsMultiline) <= 0) {
    CHECK_EQ(BIO_reset(bio.get()), 1);
    return Undefined(env->isolate());
  }
  return ToV8Value(env, bio);
}

}  // namespace

MaybeLocal<Value> GetSubject(Environment* env,
                             const BIOPointer& bio,
                             X509* cert) {
  return GetNameString(env, bio, X509_get_subject_name(cert));
}

MaybeLocal<Value> GetIssuerString(Environment* env,
                                  const BIOPointer& bio,
                                  X509* cert) {
  return GetNameString(env, bio, X509_get_issuer_name(cert));
}

// ---- Alternative names and information access ------------------------------

namespace {

enum class PrintMode { kLatin1, kUtf8 };

bool IsSafeAltName(const char* name, size_t length, PrintMode mode) {
  for (size_t i = 0; i < length; i++) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    switch (c) {
      case '"':
      case '\\':
      case ',':
      case '\'':
        return false;
      default:
        if (c < ' ') return false;
        if (mode == PrintMode::kUtf8) {
          if (c == 0x7f) return false;
        } else if (c > '~') {
          return false;
        }
    }
  }
  return true;
}

// Writes one value so that the joined list splits at ", " without doubt:
// an unsafe value becomes a JSON string literal.
void PrintAltName(const BIOPointer& out,
                  const char* name,
                  size_t length,
                  PrintMode mode,
                  const char* safe_prefix) {
  if (IsSafeAltName(name, length, mode)) {
    if (safe_prefix != nullptr) BIO_printf(out.get(), "%s:", safe_prefix);
    BIO_write(out.get(), name, static_cast<int>(length));
    return;
  }
  BIO_write(out.get(), "\"", 1);
  if (safe_prefix != nullptr) BIO_printf(out.get(), "%s:", safe_prefix);
  for (size_t j = 0; j < length; j++) {
    const unsigned char c = static_cast<unsigned char>(name[j]);
    if (c == '\\') {
      BIO_write(out.get(), "\\\\", 2);
    } else if (c == '"') {
      BIO_write(out.get(), "\\\"", 2);
    } else if ((c >= ' ' && c != ',' && c <= '~') ||
               (mode == PrintMode::kUtf8 && c >= 0x80)) {
      BIO_write(out.get(), &name[j], 1);
    } else {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\u00%02x", c);
      BIO_write(out.get(), escaped, 6);
    }
  }
  BIO_write(out.get(), "\"", 1);
}

void PrintLatin1AltName(const BIOPointer& out,
                        const ASN1_IA5STRING* name,
                        const char* safe_prefix = nullptr) {
  PrintAltName(out, reinterpret_cast<const char*>(name->data), name->length,
               PrintMode::kLatin1, safe_prefix);
}

void PrintUtf8AltName(const BIOPointer& out,
                      const ASN1_UTF8STRING* name,
                      const char* safe_prefix = nullptr) {
  PrintAltName(out, reinterpret_cast<const char*>(name->data), name->length,
               PrintMode::kUtf8, safe_prefix);
}

bool PrintOtherName(const BIOPointer& out, const GENERAL_NAME* gen) {
  const OTHERNAME* other = gen->d.otherName;
  const int nid = OBJ_obj2nid(other->type_id);
  const char* prefix = nullptr;
  bool unicode = true;
  switch (nid) {
    case NID_id_on_SmtpUTF8Mailbox:
      prefix = "SmtpUTF8Mailbox";
      break;
    case NID_XmppAddr:
      prefix = "XmppAddr";
      break;
    case NID_SRVName:
      prefix = "SRVName";
      unicode = false;
      break;
    case NID_ms_upn:
      prefix = "UPN";
      break;
    case NID_NAIRealm:
      prefix = "NAIRealm";
      break;
  }
  const int type = other->value->type;
  if (prefix == nullptr || (unicode && type != V_ASN1_UTF8STRING) ||
      (!unicode && type != V_ASN1_IA5STRING)) {
    BIO_printf(out.get(), "othername:<unsupported>");
    return true;
  }
  BIO_printf(out.get(), "othername:");
  if (unicode) {
    PrintUtf8AltName(out, other->value->value.utf8string, prefix);
  } else {
    PrintLatin1AltName(out, other->value->value.ia5string, prefix);
  }
  return true;
}

}  // namespace

bool PrintGeneralName(const BIOPointer& out, const GENERAL_NAME* gen) {
  switch (gen->type) {
    case GEN_DNS:
      BIO_write(out.get(), "DNS:", 4);
      PrintLatin1AltName(out, gen->d.dNSName);
      return true;
    case GEN_EMAIL:
      BIO_write(out.get(), "email:", 6);
      PrintLatin1AltName(out, gen->d.rfc822Name);
      return true;
    case GEN_URI:
      BIO_write(out.get(), "URI:", 4);
      PrintLatin1AltName(out, gen->d.uniformResourceIdentifier);
      return true;
    case GEN_DIRNAME: {
      // Printed as UTF-8 first, then made safe like any other value.
      BIOPointer tmp = NewMemoryBIO();
      if (X509_NAME_print_ex(tmp.get(), gen->d.dirn, 0,
                             kX509NameFlagsRFC2253WithinUtf8JSON) < 0) {
        return false;
      }
      char* data;
      const long len = BIO_get_mem_data(tmp.get(), &data);  // NOLINT
      BIO_write(out.get(), "DirName:", 8);
      PrintAltName(out, data, static_cast<size_t>(len), PrintMode::kUtf8,
                   nullptr);
      return true;
    }
    case GEN_IPADD: {
      BIO_printf(out.get(), "IP Address:");
      const ASN1_OCTET_STRING* ip = gen->d.ip;
      const unsigned char* b = ip->data;
      if (ip->length == 4) {
        BIO_printf(out.get(), "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
      } else if (ip->length == 16) {
        for (unsigned int j = 0; j < 8; j++) {
          const uint16_t pair =
              static_cast<uint16_t>((b[2 * j] << 8) | b[2 * j + 1]);
          BIO_printf(out.get(), (j == 0) ? "%X" : ":%X", pair);
        }
      } else {
        BIO_printf(out.get(), "<invalid length=%d>", ip->length);
      }
      return true;
    }
    case GEN_RID: {
      // Always the dotted OID: names differ between OpenSSL versions.
      char oid[256];
      OBJ_obj2txt(oid, sizeof(oid), gen->d.rid, 1);
      BIO_printf(out.get(), "Registered ID:%s", oid);
      return true;
    }
    case GEN_OTHERNAME:
      return PrintOtherName(out, gen);
    case GEN_X400:
      BIO_printf(out.get(), "X400Name:<unsupported>");
      return true;
    case GEN_EDIPARTY:
      BIO_printf(out.get(), "EdiPartyName:<unsupported>");
      return true;
  }
  UNREACHABLE();
}

bool SafeX509SubjectAltNamePrint(const BIOPointer& out, X509_EXTENSION* ext) {
  CHECK_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(ext)), NID_subject_alt_name);
  GENERAL_NAMES* names = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(ext));
  if (names == nullptr) return false;
  bool ok = true;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); i++) {
    if (i != 0) BIO_write(out.get(), ", ", 2);
    if (!(ok = PrintGeneralName(out, sk_GENERAL_NAME_value(names, i)))) break;
  }
  sk_GENERAL_NAME_pop_free(names, GENERAL_NAME_free);
  return ok;
}

bool SafeX509InfoAccessPrint(const BIOPointer& out, X509_EXTENSION* ext) {
  CHECK_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(ext)), NID_info_access);
  AUTHORITY_INFO_ACCESS* descs =
      static_cast<AUTHORITY_INFO_ACCESS*>(X509V3_EXT_d2i(ext));
  if (descs == nullptr) return false;
  bool ok = true;
  for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(descs); i++) {
    ACCESS_DESCRIPTION* desc = sk_ACCESS_DESCRIPTION_value(descs, i);
    if (i != 0) BIO_write(out.get(), "\n", 1);
    char method[80];
    i2t_ASN1_OBJECT(method, sizeof(method), desc->method);
    BIO_puts(out.get(), method);
    BIO_write(out.get(), " - ", 3);
    if (!(ok = PrintGeneralName(out, desc->location))) break;
  }
  sk_ACCESS_DESCRIPTION_pop_free(descs, ACCESS_DESCRIPTION_free);
  return ok;
}

namespace {
MaybeLocal<Value> GetExtensionString(Environment* env,
                                     const BIOPointer& bio,
                                     X509* cert,
                                     int nid,
                                     bool (*print)(const BIOPointer&,
                                                   X509_EXTENSION*)) {
  const int index = X509_get_ext_by_NID(cert, nid, -1);
  if (index < 0) return Undefined(env->isolate());
  X509_EXTENSION* ext = X509_get_ext(cert, index);
  CHECK_NOT_NULL(ext);
  if (!print(bio, ext)) {
    CHECK_EQ(BIO_reset(bio.get()), 1);
    return Null(env->isolate());
  }
  return ToV8Value(env, bio);
}
}  // namespace

MaybeLocal<Value> GetSubjectAltNameString(Environment* env,
                                          const BIOPointer& bio,
                                          X509* cert) {
  return GetExtensionString(env, bio, cert, NID_subject_alt_name,
                            SafeX509SubjectAltNamePrint);
}

MaybeLocal<Value> GetInfoAccessString(Environment* env,
                                      const BIOPointer& bio,
                                      X509* cert) {
  return GetExtensionString(env, bio, cert, NID_info_access,
                            SafeX509InfoAccessPrint);
}

// ---- Validity, fingerprints, usages, serial, DER ---------------------------

MaybeLocal<Value> GetValidFrom(Environment* env,
                               X509* cert,
                               const BIOPointer& bio) {
  ASN1_TIME_print(bio.get(), X509_get0_notBefore(cert));
  return ToV8Value(env, bio);
}

MaybeLocal<Value> GetValidTo(Environment* env,
                             X509* cert,
                             const BIOPointer& bio) {
  ASN1_TIME_print(bio.get(), X509_get0_notAfter(cert));
  return ToV8Value(env, bio);
}

MaybeLocal<Value> GetFingerprintDigest(Environment* env,
                                       const EVP_MD* method,
                                       X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_size;
  if (!X509_digest(cert, method, md, &md_size))
    return Undefined(env->isolate());
  static constexpr char kHex[] = "0123456789ABCDEF";
  char fingerprint[EVP_MAX_MD_SIZE * 3];
  for (unsigned int i = 0; i < md_size; i++) {
    fingerprint[3 * i] = kHex[(md[i] & 0xf0) >> 4];
    fingerprint[3 * i + 1] = kHex[md[i] & 0x0f];
    fingerprint[3 * i + 2] = ':';
  }
  const size_t length = md_size > 0 ? 3 * md_size - 1 : 0;
  return OneByteString(env->isolate(), fingerprint, length);
}

namespace {
void FreeObjectStack(STACK_OF(ASN1_OBJECT) * objects) {
  sk_ASN1_OBJECT_pop_free(objects, ASN1_OBJECT_free);
}
using EKUPointer = DeleteFnPtr<STACK_OF(ASN1_OBJECT), FreeObjectStack>;
}  // namespace

MaybeLocal<Value> GetKeyUsage(Environment* env, X509* cert) {
  EKUPointer eku(static_cast<STACK_OF(ASN1_OBJECT)*>(
      X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr)));
  if (!eku) return Undefined(env->isolate());

  const int count = sk_ASN1_OBJECT_num(eku.get());
  MaybeStackBuffer<Local<Value>, 16> usages(count);
  int j = 0;
  char buf[256];
  for (int i = 0; i < count; i++) {
    if (OBJ_obj2txt(buf, sizeof(buf), sk_ASN1_OBJECT_value(eku.get(), i), 1) >=
        0) {
      usages[j++] = OneByteString(env->isolate(), buf);
    }
  }
  return Array::New(env->isolate(), usages.out(), j);
}

MaybeLocal<Value> GetSerialNumber(Environment* env, X509* cert) {
  BignumPointer bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  if (!bn) return Undefined(env->isolate());
  char* hex = BN_bn2hex(bn.get());
  if (hex == nullptr) return Undefined(env->isolate());
  Local<Value> result = OneByteString(env->isolate(), hex);
  OPENSSL_free(hex);
  return result;
}

MaybeLocal<Object> GetRawDERCertificate(Environment* env, X509* cert) {
  const int size = i2d_X509(cert, nullptr);
  CHECK_GE(size, 0);
  Local<Object> buffer;
  if (!Buffer::New(env, static_cast<size_t>(size)).ToLocal(&buffer))
    return MaybeLocal<Object>();
  unsigned char* out = reinterpret_cast<unsigned char*>(Buffer::Data(buffer));
  CHECK_EQ(i2d_X509(cert, &out), size);
  return buffer;
}

// ---- The legacy certificate object ----------------------------------------

namespace {

Maybe<bool> SetRsaInfo(Environment* env,
                       Local<Object> info,
                       const BIOPointer& bio,
                       const RSA* rsa) {
  const BIGNUM* n;
  const BIGNUM* e;
  RSA_get0_key(rsa, &n, &e, nullptr);
  BN_print(bio.get(), n);
  if (Set(env, info, "modulus", ToV8Value(env, bio)).IsNothing())
    return Nothing<bool>();
  if (Set(env, info, "bits", Integer::New(env->isolate(), BN_num_bits(n)))
          .IsNothing()) {
    return Nothing<bool>();
  }
  // The exponent as "0x" and lower-case hex, whatever its size.
  char* hex = BN_bn2hex(e);
  CHECK_NOT_NULL(hex);
  std::string exponent = "0x";
  const char* digits = hex;
  while (*digits == '0' && digits[1] != '\0') digits++;
  for (; *digits != '\0'; digits++)
    exponent += static_cast<char>(tolower(static_cast<unsigned char>(*digits)));
  OPENSSL_free(hex);
  if (Set(env, info, "exponent",
          OneByteString(env->isolate(), exponent.c_str()))
          .IsNothing()) {
    return Nothing<bool>();
  }

  const int size = i2d_RSA_PUBKEY(rsa, nullptr);
  CHECK_GE(size, 0);
  Local<Object> pubkey;
  if (!Buffer::New(env, static_cast<size_t>(size)).ToLocal(&pubkey))
    return Nothing<bool>();
  unsigned char* out = reinterpret_cast<unsigned char*>(Buffer::Data(pubkey));
  CHECK_EQ(i2d_RSA_PUBKEY(rsa, &out), size);
  return Set(env, info, "pubkey", pubkey);
}

Maybe<bool> SetEcInfo(Environment* env, Local<Object> info, const EC_KEY* ec) {
  const EC_GROUP* group = EC_KEY_get0_group(ec);
  if (group != nullptr) {
    const int bits = EC_GROUP_order_bits(group);
    if (bits > 0 && Set(env, info, "bits", Integer::New(env->isolate(), bits))
                        .IsNothing()) {
      return Nothing<bool>();
    }
  }

  const EC_POINT* point = EC_KEY_get0_public_key(ec);
  if (point != nullptr && group != nullptr) {
    const char* error = nullptr;
    Local<Object> pubkey;
    if (!ECPointToBuffer(env, group, point, EC_KEY_get_conv_form(ec), &error)
             .ToLocal(&pubkey)) {
      if (error != nullptr) THROW_ERR_CRYPTO_OPERATION_FAILED(env, error);
      return Nothing<bool>();
    }
    if (Set(env, info, "pubkey", pubkey).IsNothing()) return Nothing<bool>();
  }

  const int nid = group != nullptr ? EC_GROUP_get_curve_name(group) : NID_undef;
  if (nid != NID_undef) {
    const char* sn = OBJ_nid2sn(nid);
    if (sn != nullptr &&
        Set(env, info, "asn1Curve", OneByteString(env->isolate(), sn))
            .IsNothing()) {
      return Nothing<bool>();
    }
    const char* nist = EC_curve_nid2nist(nid);
    if (nist != nullptr &&
        Set(env, info, "nistCurve", OneByteString(env->isolate(), nist))
            .IsNothing()) {
      return Nothing<bool>();
    }
  }
  return Just(true);
}

}  // namespace

MaybeLocal<Object> X509ToObject(Environment* env, X509* cert) {
  EscapableHandleScope scope(env->isolate());
  Local<Object> info = Object::New(env->isolate());

  BIOPointer bio = NewMemoryBIO();
  if (Set(env, info, "subject",
          GetX509NameObject(env, X509_get_subject_name(cert)))
          .IsNothing() ||
      Set(env, info, "issuer",
          GetX509NameObject(env, X509_get_issuer_name(cert)))
          .IsNothing() ||
      Set(env, info, "subjectaltname", GetSubjectAltNameString(env, bio, cert))
          .IsNothing() ||
      Set(env, info, "infoAccess", GetInfoAccessString(env, bio, cert))
          .IsNothing() ||
      Set(env, info, "ca",
          v8::Boolean::New(env->isolate(), X509_check_ca(cert) == 1))
          .IsNothing()) {
    return MaybeLocal<Object>();
  }

  {
    EVPKeyPointer pkey(X509_get_pubkey(cert));
    const RSA* rsa = nullptr;
    const EC_KEY* ec = nullptr;
    if (pkey) {
      switch (EVP_PKEY_id(pkey.get())) {
        case EVP_PKEY_RSA:
          rsa = EVP_PKEY_get0_RSA(pkey.get());
          break;
        case EVP_PKEY_EC:
          ec = EVP_PKEY_get0_EC_KEY(pkey.get());
          break;
      }
    }
    if (rsa != nullptr && SetRsaInfo(env, info, bio, rsa).IsNothing())
      return MaybeLocal<Object>();
    if (ec != nullptr && SetEcInfo(env, info, ec).IsNothing())
      return MaybeLocal<Object>();
  }

  if (Set(env, info, "valid_from", GetValidFrom(env, cert, bio)).IsNothing() ||
      Set(env, info, "valid_to", GetValidTo(env, cert, bio)).IsNothing()) {
    return MaybeLocal<Object>();
  }
  bio.reset();

  if (Set(env, info, "fingerprint", GetFingerprintDigest(env, EVP_sha1(), cert))
          .IsNothing() ||
      Set(env, info, "fingerprint256",
          GetFingerprintDigest(env, EVP_sha256(), cert))
          .IsNothing() ||
      Set(env, info, "fingerprint512",
          GetFingerprintDigest(env, EVP_sha512(), cert))
          .IsNothing() ||
      Set(env, info, "ext_key_usage", GetKeyUsage(env, cert)).IsNothing() ||
      Set(env, info, "serialNumber", GetSerialNumber(env, cert)).IsNothing()) {
    return MaybeLocal<Object>();
  }
  Local<Object> raw;
  if (!GetRawDERCertificate(env, cert).ToLocal(&raw) ||
      Set(env, info, "raw", raw).IsNothing()) {
    return MaybeLocal<Object>();
  }
  return scope.Escape(info);
}

X509Pointer SSL_CTX_get_issuer(SSL_CTX* ctx, X509* cert) {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  X509StoreCtxPointer store_ctx(X509_STORE_CTX_new());
  X509Pointer result;
  X509* issuer;
  if (store_ctx &&
      X509_STORE_CTX_init(store_ctx.get(), store, nullptr, nullptr) == 1 &&
      X509_STORE_CTX_get1_issuer(&issuer, store_ctx.get(), cert) == 1) {
    result.reset(issuer);
  }
  return result;
}

MaybeLocal<Value> GetCert(Environment* env, const SSLPointer& ssl) {
  ClearErrorOnReturn clear_error_on_return;
  X509* cert = SSL_get_certificate(ssl.get());
  if (cert == nullptr) return Undefined(env->isolate());
  Local<Object> obj;
  if (!X509ToObject(env, cert).ToLocal(&obj)) return MaybeLocal<Value>();
  return obj;
}

namespace {

// Links `issuer` under `object` as its issuerCertificate.
bool LinkIssuer(Environment* env, Local<Object> object, Local<Object> issuer) {
  return object
      ->Set(env->context(), OneByteString(env->isolate(), "issuerCertificate"),
            issuer)
      .IsJust();
}

}  // namespace

MaybeLocal<Value> GetPeerCert(Environment* env,
                              const SSLPointer& ssl,
                              bool abbreviated,
                              bool is_server) {
  ClearErrorOnReturn clear_error_on_return;
  // A server's peer chain leaves the peer's own certificate out.
  X509Pointer leaf;
  if (is_server) leaf.reset(SSL_get1_peer_certificate(ssl.get()));
  STACK_OF(X509)* ssl_certs = SSL_get_peer_cert_chain(ssl.get());
  if (!leaf && (ssl_certs == nullptr || sk_X509_num(ssl_certs) == 0))
    return Undefined(env->isolate());

  if (abbreviated) {
    X509* first = leaf ? leaf.get() : sk_X509_value(ssl_certs, 0);
    Local<Object> obj;
    if (!X509ToObject(env, first).ToLocal(&obj)) return MaybeLocal<Value>();
    return obj;
  }

  // A private list: the connection's own chain stays as it is.
  StackOfX509 peer_certs(sk_X509_new(nullptr));
  if (!peer_certs) return Undefined(env->isolate());
  if (leaf) {
    if (!sk_X509_push(peer_certs.get(), leaf.get()))
      return Undefined(env->isolate());
    leaf.release();
  }
  for (int i = 0; ssl_certs != nullptr && i < sk_X509_num(ssl_certs); i++) {
    X509Pointer copy(X509_dup(sk_X509_value(ssl_certs, i)));
    if (!copy || !sk_X509_push(peer_certs.get(), copy.get()))
      return Undefined(env->isolate());
    copy.release();
  }

  X509Pointer current(sk_X509_shift(peer_certs.get()));
  Local<Object> result;
  if (!X509ToObject(env, current.get()).ToLocal(&result))
    return MaybeLocal<Value>();
  Local<Object> last = result;

  // First from what the peer sent, in issuance order, not list order.
  while (sk_X509_num(peer_certs.get()) > 0) {
    int found = -1;
    for (int i = 0; i < sk_X509_num(peer_certs.get()); i++) {
      if (X509_check_issued(sk_X509_value(peer_certs.get(), i),
                            current.get()) == X509_V_OK) {
        found = i;
        break;
      }
    }
    if (found < 0) break;
    current.reset(sk_X509_delete(peer_certs.get(), found));
    Local<Object> issuer;
    if (!X509ToObject(env, current.get()).ToLocal(&issuer) ||
        !LinkIssuer(env, last, issuer)) {
      return MaybeLocal<Value>();
    }
    last = issuer;
  }

  // Then from the trust store, up to a self-issued root.
  SSL_CTX* ctx = SSL_get_SSL_CTX(ssl.get());
  while (X509_check_issued(current.get(), current.get()) != X509_V_OK) {
    X509Pointer issuer = SSL_CTX_get_issuer(ctx, current.get());
    if (!issuer) break;
    Local<Object> issuer_obj;
    if (!X509ToObject(env, issuer.get()).ToLocal(&issuer_obj) ||
        !LinkIssuer(env, last, issuer_obj)) {
      return MaybeLocal<Value>();
    }
    last = issuer_obj;
    // A self-signed certificate without keyCertSign finds itself.
    if (X509_cmp(issuer.get(), current.get()) == 0) {
      current = std::move(issuer);
      break;
    }
    current = std::move(issuer);
  }

  // The chain ends in a self-reference.
  if (X509_check_issued(current.get(), current.get()) == X509_V_OK &&
      !LinkIssuer(env, last, last)) {
    return MaybeLocal<Value>();
  }
  return result;
}

// ---- Connections -----------------------------------------------------------

namespace {
MaybeLocal<Object> CipherObject(Environment* env, const SSL_CIPHER* cipher) {
  Local<Object> info = Object::New(env->isolate());
  if (cipher == nullptr) return info;
  if (Set(env, info, "name",
          OneByteString(env->isolate(), SSL_CIPHER_get_name(cipher)))
          .IsNothing() ||
      Set(env, info, "standardName",
          OneByteString(env->isolate(), SSL_CIPHER_standard_name(cipher)))
          .IsNothing() ||
      Set(env, info, "version",
          OneByteString(env->isolate(), SSL_CIPHER_get_version(cipher)))
          .IsNothing()) {
    return MaybeLocal<Object>();
  }
  return info;
}
}  // namespace

MaybeLocal<Object> GetCipherInfo(Environment* env, const SSLPointer& ssl) {
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl.get());
  if (cipher == nullptr) return MaybeLocal<Object>();
  return CipherObject(env, cipher);
}

MaybeLocal<Array> GetClientHelloCiphers(Environment* env,
                                        const SSLPointer& ssl) {
  const unsigned char* buf;
  const size_t len = SSL_client_hello_get0_ciphers(ssl.get(), &buf);
  const size_t count = len / 2;
  MaybeStackBuffer<Local<Value>, 16> ciphers(count);
  for (size_t i = 0; i < count; i++) {
    const SSL_CIPHER* cipher = SSL_CIPHER_find(ssl.get(), buf + 2 * i);
    Local<Object> obj;
    if (!CipherObject(env, cipher).ToLocal(&obj)) return MaybeLocal<Array>();
    ciphers[i] = obj;
  }
  return Array::New(env->isolate(), ciphers.out(), count);
}

MaybeLocal<Object> GetEphemeralKey(Environment* env, const SSLPointer& ssl) {
  CHECK_EQ(SSL_is_server(ssl.get()), 0);
  EscapableHandleScope scope(env->isolate());
  Local<Object> info = Object::New(env->isolate());
  EVP_PKEY* raw_key;
  if (!SSL_get_peer_tmp_key(ssl.get(), &raw_key)) return scope.Escape(info);
  EVPKeyPointer key(raw_key);

  const int kid = EVP_PKEY_id(key.get());
  const int bits = EVP_PKEY_bits(key.get());
  const char* type = nullptr;
  const char* name = nullptr;
  switch (kid) {
    case EVP_PKEY_DH:
      type = "DH";
      break;
    case EVP_PKEY_EC: {
      type = "ECDH";
      const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key.get());
      name = OBJ_nid2sn(EC_GROUP_get_curve_name(EC_KEY_get0_group(ec)));
      break;
    }
    case EVP_PKEY_X25519:
    case EVP_PKEY_X448:
      type = "ECDH";
      name = OBJ_nid2sn(kid);
      break;
  }
  if (type != nullptr) {
    if (Set(env, info, "type", OneByteString(env->isolate(), type))
            .IsNothing() ||
        (name != nullptr &&
         Set(env, info, "name", OneByteString(env->isolate(), name))
             .IsNothing()) ||
        Set(env, info, "size", Integer::New(env->isolate(), bits))
            .IsNothing()) {
      return MaybeLocal<Object>();
    }
  }
  return scope.Escape(info);
}

const char* GetServerName(SSL* ssl) {
  return SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
}

const char* GetClientHelloServerName(const SSLPointer& ssl) {
  const unsigned char* buf;
  size_t len;
  if (!SSL_client_hello_get0_ext(ssl.get(), TLSEXT_TYPE_server_name, &buf,
                                 &len) ||
      len <= 2) {
    return nullptr;
  }
  size_t rem = (static_cast<size_t>(buf[0]) << 8) | buf[1];
  if (rem + 2 != len) return nullptr;
  const unsigned char* p = buf + 2;
  if (rem == 0 || *p++ != TLSEXT_NAMETYPE_host_name) return nullptr;
  rem--;
  if (rem <= 2) return nullptr;
  len = (static_cast<size_t>(p[0]) << 8) | p[1];
  p += 2;
  if (len + 2 > rem) return nullptr;
  return reinterpret_cast<const char*>(p);
}

const char* GetClientHelloALPN(const SSLPointer& ssl) {
  const unsigned char* buf;
  size_t len;
  if (!SSL_client_hello_get0_ext(
          ssl.get(), TLSEXT_TYPE_application_layer_protocol_negotiation, &buf,
          &len) ||
      len < 2) {
    return nullptr;
  }
  const size_t rem = (static_cast<size_t>(buf[0]) << 8) | buf[1];
  if (rem + 2 != len) return nullptr;
  // The first name, whose length is the byte before it.
  return reinterpret_cast<const char*>(buf + 3);
}

long VerifyPeerCertificate(const SSLPointer& ssl, long def) {  // NOLINT
  X509Pointer peer(SSL_get1_peer_certificate(ssl.get()));
  if (peer) return SSL_get_verify_result(ssl.get());
  // Without a certificate a PSK suite or a resumed TLS 1.3 session still
  // counts as verified.
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl.get());
  SSL_SESSION* session = SSL_get_session(ssl.get());
  if ((cipher != nullptr && SSL_CIPHER_get_auth_nid(cipher) == NID_auth_psk) ||
      (session != nullptr &&
       SSL_SESSION_get_protocol_version(session) == TLS1_3_VERSION &&
       SSL_session_reused(ssl.get()))) {
    return X509_V_OK;
  }
  return def;
}

const char* X509ErrorCode(long err) {  // NOLINT
  switch (err) {
#define CASE_X509_ERR(CODE) \
  case X509_V_ERR_##CODE:   \
    return #CODE;
    CASE_X509_ERR(UNABLE_TO_GET_ISSUER_CERT)
    CASE_X509_ERR(UNABLE_TO_GET_CRL)
    CASE_X509_ERR(UNABLE_TO_DECRYPT_CERT_SIGNATURE)
    CASE_X509_ERR(UNABLE_TO_DECRYPT_CRL_SIGNATURE)
    CASE_X509_ERR(UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY)
    CASE_X509_ERR(CERT_SIGNATURE_FAILURE)
    CASE_X509_ERR(CRL_SIGNATURE_FAILURE)
    CASE_X509_ERR(CERT_NOT_YET_VALID)
    CASE_X509_ERR(CERT_HAS_EXPIRED)
    CASE_X509_ERR(CRL_NOT_YET_VALID)
    CASE_X509_ERR(CRL_HAS_EXPIRED)
    CASE_X509_ERR(ERROR_IN_CERT_NOT_BEFORE_FIELD)
    CASE_X509_ERR(ERROR_IN_CERT_NOT_AFTER_FIELD)
    CASE_X509_ERR(ERROR_IN_CRL_LAST_UPDATE_FIELD)
    CASE_X509_ERR(ERROR_IN_CRL_NEXT_UPDATE_FIELD)
    CASE_X509_ERR(OUT_OF_MEM)
    CASE_X509_ERR(DEPTH_ZERO_SELF_SIGNED_CERT)
    CASE_X509_ERR(SELF_SIGNED_CERT_IN_CHAIN)
    CASE_X509_ERR(UNABLE_TO_GET_ISSUER_CERT_LOCALLY)
    CASE_X509_ERR(UNABLE_TO_VERIFY_LEAF_SIGNATURE)
    CASE_X509_ERR(CERT_CHAIN_TOO_LONG)
    CASE_X509_ERR(CERT_REVOKED)
    CASE_X509_ERR(PATH_LENGTH_EXCEEDED)
    CASE_X509_ERR(INVALID_PURPOSE)
    CASE_X509_ERR(CERT_UNTRUSTED)
    CASE_X509_ERR(CERT_REJECTED)
    CASE_X509_ERR(HOSTNAME_MISMATCH)
    CASE_X509_ERR(INVALID_CA)
#undef CASE_X509_ERR
  }
  return "UNSPECIFIED";
}

MaybeLocal<Value> GetValidationErrorReason(Environment* env, int err) {
  if (err == 0) return Undefined(env->isolate());
  return OneByteString(env->isolate(), X509_verify_cert_error_string(err));
}

MaybeLocal<Value> GetValidationErrorCode(Environment* env, int err) {
  if (err == 0) return Undefined(env->isolate());
  return OneByteString(env->isolate(), X509ErrorCode(err));
}

bool UseSNIContext(const SSLPointer& ssl,
                   BaseObjectPtr<SecureContext> context) {
  SSL_CTX* ctx = context->ctx();
  X509* x509 = SSL_CTX_get0_certificate(ctx);
  EVP_PKEY* pkey = SSL_CTX_get0_privatekey(ctx);
  STACK_OF(X509) * chain;
  int err = SSL_CTX_get0_chain_certs(ctx, &chain);
  if (err == 1) err = SSL_use_certificate(ssl.get(), x509);
  if (err == 1) err = SSL_use_PrivateKey(ssl.get(), pkey);
  if (err == 1 && chain != nullptr) err = SSL_set1_chain(ssl.get(), chain);
  return err == 1;
}

bool SetGroups(SecureContext* sc, const char* groups) {
  return SSL_CTX_set1_groups_list(sc->ctx(), groups) == 1;
}

MaybeLocal<Value> GetSSLOCSPResponse(Environment* env,
                                     SSL* ssl,
                                     Local<Value> default_value) {
  const unsigned char* resp;
  const int len = SSL_get_tlsext_status_ocsp_resp(ssl, &resp);
  if (resp == nullptr || len < 0) return default_value;
  Local<Object> buffer;
  if (!Buffer::Copy(env, reinterpret_cast<const char*>(resp), len)
           .ToLocal(&buffer)) {
    return MaybeLocal<Value>();
  }
  return buffer;
}

bool SetTLSSession(const SSLPointer& ssl, const SSLSessionPointer& session) {
  return session != nullptr && SSL_set_session(ssl.get(), session.get()) == 1;
}

SSLSessionPointer GetTLSSession(const unsigned char* buf, size_t length) {
  if (length > kMaxBufferLength) return SSLSessionPointer();
  return SSLSessionPointer(
      d2i_SSL_SESSION(nullptr, &buf, static_cast<long>(length)));  // NOLINT
}

void LogSecret(const SSLPointer& ssl,
               const char* name,
               const unsigned char* secret,
               size_t secretlen) {
  auto keylog_cb = SSL_CTX_get_keylog_callback(SSL_get_SSL_CTX(ssl.get()));
  unsigned char crandom[32];
  if (keylog_cb == nullptr ||
      SSL_get_client_random(ssl.get(), crandom, 32) != 32) {
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line = name;
  line += " ";
  for (unsigned char c : crandom) {
    line += kHex[c >> 4];
    line += kHex[c & 0xf];
  }
  line += " ";
  for (size_t i = 0; i < secretlen; i++) {
    line += kHex[secret[i] >> 4];
    line += kHex[secret[i] & 0xf];
  }
  keylog_cb(ssl.get(), line.c_str());
}

}  // namespace crypto
}  // namespace vorn
