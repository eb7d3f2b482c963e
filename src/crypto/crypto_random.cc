#include "crypto/crypto_random.h"

#include <climits>

namespace vorn {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Boolean;
using v8::FunctionCallbackInfo;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Object;
using v8::Uint32;
using v8::Undefined;
using v8::Value;

namespace crypto {

namespace {

// The memory of a buffer argument, writable and in place (the read-only
// views may hand out a copy of a small array).
std::shared_ptr<BackingStore> GetStore(Local<Value> value,
                                       size_t* byte_offset,
                                       size_t* byte_length) {
  if (value->IsArrayBufferView()) {
    Local<v8::ArrayBufferView> view = value.As<v8::ArrayBufferView>();
    *byte_offset = view->ByteOffset();
    *byte_length = view->ByteLength();
    return view->Buffer()->GetBackingStore();
  }
  *byte_offset = 0;
  if (value->IsArrayBuffer()) {
    Local<ArrayBuffer> ab = value.As<ArrayBuffer>();
    *byte_length = ab->ByteLength();
    return ab->GetBackingStore();
  }
  CHECK(value->IsSharedArrayBuffer());
  Local<v8::SharedArrayBuffer> sab = value.As<v8::SharedArrayBuffer>();
  *byte_length = sab->ByteLength();
  return sab->GetBackingStore();
}

// A buffer argument of at most INT_MAX bytes, read as a big-endian number.
// Throws (and gives Nothing) when it is longer.
Maybe<bool> ToBignum(Environment* env,
                     Local<Value> value,
                     const char* too_big,
                     BignumPointer* out) {
  ArrayBufferOrViewContents<unsigned char> bytes(value);
  if (!bytes.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, too_big);
    return Nothing<bool>();
  }
  out->reset(
      BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  return Just(true);
}

}  // namespace

Maybe<bool> RandomBytesTraits::EncodeOutput(Environment* env,
                                            const RandomBytesConfig& params,
                                            ByteSource* unused,
                                            Local<Value>* result) {
  *result = Undefined(env->isolate());
  return Just(!result->IsEmpty());
}

Maybe<bool> RandomBytesTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    RandomBytesConfig* params) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(ArrayBufferOrViewContents<char>::IsAnyBufferSource(args[offset]));
  CHECK(args[offset + 1]->IsUint32());  // offset, in bytes
  CHECK(args[offset + 2]->IsNumber());  // size, in bytes

  // A buffer of 4 GiB or more gives a size no uint32 holds.
  double size_value = args[offset + 2].As<v8::Number>()->Value();
  if (!args[offset + 2]->IsUint32() || size_value > kMaxBufferLength) {
    THROW_ERR_OUT_OF_RANGE(env, "buffer is too large");
    return Nothing<bool>();
  }
  const uint32_t byte_offset = args[offset + 1].As<Uint32>()->Value();
  const uint32_t size = args[offset + 2].As<Uint32>()->Value();

  size_t view_offset;
  size_t view_length;
  unsigned char* data;
  if (mode == kCryptoJobAsync) {
    params->store = GetStore(args[offset], &view_offset, &view_length);
    data = static_cast<unsigned char*>(params->store->Data());
  } else {
    Local<Value> value = args[offset];
    if (value->IsArrayBufferView()) {
      Local<v8::ArrayBufferView> view = value.As<v8::ArrayBufferView>();
      view_offset = view->ByteOffset();
      view_length = view->ByteLength();
      data = static_cast<unsigned char*>(view->Buffer()->Data());
    } else if (value->IsArrayBuffer()) {
      view_offset = 0;
      view_length = value.As<ArrayBuffer>()->ByteLength();
      data = static_cast<unsigned char*>(value.As<ArrayBuffer>()->Data());
    } else {
      view_offset = 0;
      view_length = value.As<v8::SharedArrayBuffer>()->ByteLength();
      data = static_cast<unsigned char*>(
          value.As<v8::SharedArrayBuffer>()->Data());
    }
  }

  CHECK_LE(static_cast<uint64_t>(byte_offset) + size, view_length);
  params->buffer = data + view_offset + byte_offset;
  params->size = size;
  return Just(true);
}

bool RandomBytesTraits::DeriveBits(Environment* env,
                                   const RandomBytesConfig& params,
                                   ByteSource* unused) {
  return CSPRNG(params.buffer, params.size);
}

void RandomPrimeConfig::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("prime", prime ? bits * 8 : 0);
}

Maybe<bool> RandomPrimeTraits::EncodeOutput(Environment* env,
                                            const RandomPrimeConfig& params,
                                            ByteSource* unused,
                                            Local<Value>* result) {
  size_t size = BN_num_bytes(params.prime.get());
  std::shared_ptr<BackingStore> store =
      ArrayBuffer::NewBackingStore(env->isolate(), size);
  CHECK_EQ(static_cast<int>(size),
           BN_bn2binpad(params.prime.get(),
                        static_cast<unsigned char*>(store->Data()),
                        static_cast<int>(size)));
  *result = ArrayBuffer::New(env->isolate(), store);
  return Just(true);
}

Maybe<bool> RandomPrimeTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    RandomPrimeConfig* params) {
  ClearErrorOnReturn clear_error;
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[offset]->IsUint32());       // size, in bits
  CHECK(args[offset + 1]->IsBoolean());  // safe

  bool safe = args[offset + 1]->IsTrue();

  // add and rem, when given, as numbers OpenSSL could take in.
  const std::pair<BignumPointer*, const char*> operands[] = {
      {&params->add, "invalid options.add"},
      {&params->rem, "invalid options.rem"}};
  for (size_t i = 0; i < arraysize(operands); i++) {
    Local<Value> value = args[offset + 2 + i];
    if (value->IsUndefined()) continue;
    if (ToBignum(env, value, operands[i].second, operands[i].first)
            .IsNothing()) {
      return Nothing<bool>();
    }
    if (!*operands[i].first) {
      THROW_ERR_CRYPTO_OPERATION_FAILED(env, "could not generate prime");
      return Nothing<bool>();
    }
  }

  // The script keeps the size an int32 of at least 1.
  int bits = static_cast<int>(args[offset].As<Uint32>()->Value());
  CHECK_GT(bits, 0);

  if (params->add) {
    if (BN_num_bits(params->add.get()) > bits) {
      THROW_ERR_OUT_OF_RANGE(env, "invalid options.add");
      return Nothing<bool>();
    }

    if (params->rem) {
      if (BN_cmp(params->add.get(), params->rem.get()) != 1) {
        THROW_ERR_OUT_OF_RANGE(env, "invalid options.rem");
        return Nothing<bool>();
      }
    }
  }

  params->bits = bits;
  params->safe = safe;
  params->prime.reset(BN_secure_new());
  if (!params->prime) {
    THROW_ERR_CRYPTO_OPERATION_FAILED(env, "could not generate prime");
    return Nothing<bool>();
  }

  return Just(true);
}

bool RandomPrimeTraits::DeriveBits(Environment* env,
                                   const RandomPrimeConfig& params,
                                   ByteSource* unused) {
  // Prime generation draws from the generator, which must be seeded.
  CHECK(CSPRNG(nullptr, 0));

  if (BN_generate_prime_ex(params.prime.get(), params.bits,
                           params.safe ? 1 : 0, params.add.get(),
                           params.rem.get(), nullptr) == 0) {
    return false;
  }

  return true;
}

void CheckPrimeConfig::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("prime",
                              candidate ? BN_num_bytes(candidate.get()) : 0);
}

Maybe<bool> CheckPrimeTraits::AdditionalConfig(
    CryptoJobMode mode,
    const FunctionCallbackInfo<Value>& args,
    unsigned int offset,
    CheckPrimeConfig* params) {
  Environment* env = Environment::GetCurrent(args);

  if (ToBignum(env, args[offset], "candidate is too big", &params->candidate)
          .IsNothing()) {
    return Nothing<bool>();
  }
  // A candidate OpenSSL could not take in fails the job, not the process.
  ERR_clear_error();

  CHECK(args[offset + 1]->IsUint32());  // checks

  uint32_t checks = args[offset + 1].As<Uint32>()->Value();
  if (checks > INT_MAX) {
    THROW_ERR_OUT_OF_RANGE(env, "invalid options.checks");
    return Nothing<bool>();
  }

  params->checks = static_cast<int>(checks);

  return Just(true);
}

bool CheckPrimeTraits::DeriveBits(Environment* env,
                                  const CheckPrimeConfig& params,
                                  ByteSource* out) {
  if (!params.candidate) return false;
  BignumCtxPointer ctx(BN_CTX_new());
  if (!ctx) return false;

  int ret = BN_is_prime_ex(params.candidate.get(), params.checks, ctx.get(),
                           nullptr);
  if (ret < 0) return false;
  ByteSource::Builder buf(1);
  buf.data<char>()[0] = static_cast<char>(ret);
  *out = buf.release();
  return true;
}

Maybe<bool> CheckPrimeTraits::EncodeOutput(Environment* env,
                                           const CheckPrimeConfig& params,
                                           ByteSource* out,
                                           Local<Value>* result) {
  *result = Boolean::New(env->isolate(), out->data<char>()[0] != 0);
  return Just(true);
}

namespace {

// randomFillView(view): fills a whole view with random bytes in place and
// answers whether that worked. Unlike a job it makes no object and no
// buffer for the view, and small views are not pinned: the bytes are
// reached for the length of this call only.
void RandomFillView(const FunctionCallbackInfo<Value>& args) {
  if (!args[0]->IsArrayBufferView()) {
    THROW_ERR_INVALID_ARG_TYPE(Environment::GetCurrent(args),
                               "The \"view\" argument must be a view");
    return;
  }
  Environment::GetCurrent(args)->PrintSyncTrace();
  Local<v8::ArrayBufferView> view = args[0].As<v8::ArrayBufferView>();
  uint8_t storage[v8::ArrayBufferView::kMaxMovableContents];
  v8::MemorySpan<uint8_t> bytes =
      view->GetContents(v8::MemorySpan<uint8_t>(storage, sizeof(storage)));
  bool ok = bytes.size() == 0 || CSPRNG(bytes.data(), bytes.size());
  // Movable bytes came as a copy: put the new ones in place.
  if (ok && bytes.data() == storage) view->WriteContents(storage, bytes.size());
  args.GetReturnValue().Set(ok);
}

}  // namespace

namespace Random {
void Initialize(Environment* env, Local<Object> target) {
  SetMethod(env->context(), target, "randomFillView", RandomFillView);
  RandomBytesJob::Initialize(env, target);
  RandomPrimeJob::Initialize(env, target);
  CheckPrimeJob::Initialize(env, target);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(RandomFillView);
  RandomBytesJob::RegisterExternalReferences(registry);
  RandomPrimeJob::RegisterExternalReferences(registry);
  CheckPrimeJob::RegisterExternalReferences(registry);
}
}  // namespace Random
}  // namespace crypto
}  // namespace vorn
