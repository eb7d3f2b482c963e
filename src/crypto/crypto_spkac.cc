// SPKAC (signed public key and challenge) as HTML key-generation forms
// submit it, in base64.
#include "crypto/crypto_spkac.h"

#include <openssl/pem.h>
#include <openssl/x509.h>


namespace vorn {

using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace crypto {
namespace SPKAC {
namespace {

using NetscapeSPKIPointer = DeleteFnPtr<NETSCAPE_SPKI, NETSCAPE_SPKI_free>;

NetscapeSPKIPointer Decode(const ArrayBufferOrViewContents<char>& input) {
  return NetscapeSPKIPointer(
      NETSCAPE_SPKI_b64_decode(input.data(), static_cast<int>(input.size())));
}

bool SpkacVerifies(const ArrayBufferOrViewContents<char>& input) {
  NetscapeSPKIPointer spki = Decode(input);
  if (!spki) return false;

  EVPKeyPointer pkey(X509_PUBKEY_get(spki->spkac->pubkey));
  return pkey && NETSCAPE_SPKI_verify(spki.get(), pkey.get()) > 0;
}

ByteSource SpkacPublicKey(const ArrayBufferOrViewContents<char>& input) {
  BIOPointer bio(BIO_new(BIO_s_mem()));
  if (!bio) return ByteSource();

  NetscapeSPKIPointer spki = Decode(input);
  if (!spki) return ByteSource();

  EVPKeyPointer pkey(NETSCAPE_SPKI_get_pubkey(spki.get()));
  if (!pkey) return ByteSource();

  if (PEM_write_bio_PUBKEY(bio.get(), pkey.get()) <= 0) return ByteSource();

  return ByteSource::FromBIO(bio);
}

// The common prologue: '' for empty input, the size limit. False when the
// call is answered already.
bool ReadInput(const FunctionCallbackInfo<Value>& args,
               ArrayBufferOrViewContents<char>* input) {
  Environment* env = Environment::GetCurrent(args);
  if (input->size() == 0) {
    args.GetReturnValue().SetEmptyString();
    return false;
  }
  if (!input->CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "spkac is too large");
    return false;
  }
  return true;
}

// Malformed input queues OpenSSL errors; each function pops them again so
// that they never spoil a later error report or key parse.

void VerifySpkac(const FunctionCallbackInfo<Value>& args) {
  MarkPopErrorOnReturn mark_pop_error_on_return;
  ArrayBufferOrViewContents<char> input(args[0]);
  if (!ReadInput(args, &input)) return;
  args.GetReturnValue().Set(SpkacVerifies(input));
}

void ExportPublicKey(const FunctionCallbackInfo<Value>& args) {
  MarkPopErrorOnReturn mark_pop_error_on_return;
  Environment* env = Environment::GetCurrent(args);
  ArrayBufferOrViewContents<char> input(args[0]);
  if (!ReadInput(args, &input)) return;

  ByteSource pkey = SpkacPublicKey(input);
  if (!pkey) return args.GetReturnValue().SetEmptyString();

  Local<v8::Uint8Array> buffer;
  if (pkey.ToBuffer(env).ToLocal(&buffer)) args.GetReturnValue().Set(buffer);
}

void ExportChallenge(const FunctionCallbackInfo<Value>& args) {
  MarkPopErrorOnReturn mark_pop_error_on_return;
  Environment* env = Environment::GetCurrent(args);
  ArrayBufferOrViewContents<char> input(args[0]);
  if (!ReadInput(args, &input)) return;

  NetscapeSPKIPointer sp = Decode(input);
  if (!sp) return args.GetReturnValue().SetEmptyString();

  unsigned char* buf = nullptr;
  int buf_size = ASN1_STRING_to_UTF8(&buf, sp->spkac->challenge);
  if (buf_size < 0 || buf == nullptr)
    return args.GetReturnValue().SetEmptyString();

  Local<Object> result;
  bool made = Buffer::Copy(env, reinterpret_cast<const char*>(buf),
                             static_cast<size_t>(buf_size))
                  .ToLocal(&result);
  OPENSSL_clear_free(buf, buf_size);
  if (made) args.GetReturnValue().Set(result);
}

}  // namespace

void Initialize(Environment* env, Local<Object> target) {
  v8::Local<v8::Context> context = env->context();
  SetMethodNoSideEffect(context, target, "certVerifySpkac", VerifySpkac);
  SetMethodNoSideEffect(context, target, "certExportPublicKey",
                        ExportPublicKey);
  SetMethodNoSideEffect(context, target, "certExportChallenge",
                        ExportChallenge);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(VerifySpkac);
  registry->Register(ExportPublicKey);
  registry->Register(ExportChallenge);
}

}  // namespace SPKAC
}  // namespace crypto
}  // namespace vorn
