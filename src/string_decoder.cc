#include "string_decoder.h"

#include <cstring>
#include <string>

#include "env-inl.h"
#include "string_bytes.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Indexed by encoding value.
const char* const kEncodingNames[] = {
    "ascii", "utf8", "base64", "utf16le", "latin1", "hex", "buffer",
    "base64url"};

MaybeLocal<String> MakeString(Isolate* isolate,
                              const char* data,
                              size_t length,
                              enum encoding encoding) {
  Local<Value> value;
  if (encoding == UTF8) {
    MaybeLocal<String> ret;
    if (length <= kStringMaxLength) {
      ret = String::NewFromUtf8(isolate, data, v8::NewStringType::kNormal,
                                static_cast<int>(length));
    }
    if (ret.IsEmpty()) {
      THROW_ERR_STRING_TOO_LONG(
          isolate, "Cannot create a string longer than 0x%x characters",
          static_cast<unsigned>(kStringMaxLength));
      return MaybeLocal<String>();
    }
    return ret;
  }
  Local<Value> error;
  MaybeLocal<Value> ret =
      StringBytes::Encode(isolate, data, length, encoding, &error);
  if (!ret.ToLocal(&value)) {
    CHECK(!error.IsEmpty());
    isolate->ThrowException(error);
    return MaybeLocal<String>();
  }
  DCHECK(value->IsString());
  return value.As<String>();
}

bool IsContinuationByte(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

MaybeLocal<String> StringDecoder::DecodeData(Isolate* isolate,
                                             const char* data,
                                             size_t* nread_ptr) {
  Local<String> prepend;
  Local<String> body;
  size_t nread = *nread_ptr;

  if (Encoding() == UTF8 || Encoding() == UCS2 || Encoding() == BASE64 ||
      Encoding() == BASE64URL) {
    // Complete a character held from an earlier chunk first.
    if (MissingBytes() > 0) {
      CHECK_LE(MissingBytes() + BufferedBytes(), kIncompleteCharactersEnd);
      if (Encoding() == UTF8) {
        // An unexpected lead byte ends the held character as it stands.
        for (size_t i = 0; i < nread && i < MissingBytes(); ++i) {
          if (!IsContinuationByte(static_cast<uint8_t>(data[i]))) {
            state_[kMissingBytes] = 0;
            memcpy(IncompleteCharacterBuffer() + BufferedBytes(), data, i);
            state_[kBufferedBytes] += i;
            data += i;
            nread -= i;
            break;
          }
        }
      }

      const size_t found_bytes =
          std::min(nread, static_cast<size_t>(MissingBytes()));
      memcpy(IncompleteCharacterBuffer() + BufferedBytes(), data, found_bytes);
      data += found_bytes;
      nread -= found_bytes;
      state_[kMissingBytes] -= found_bytes;
      state_[kBufferedBytes] += found_bytes;

      if (MissingBytes() == 0) {
        if (!MakeString(isolate, IncompleteCharacterBuffer(), BufferedBytes(),
                        Encoding())
                 .ToLocal(&prepend)) {
          return MaybeLocal<String>();
        }
        *nread_ptr += nread;
        state_[kBufferedBytes] = 0;
      }
    }

    if (nread == 0) {
      body = !prepend.IsEmpty() ? prepend : String::Empty(isolate);
      prepend = Local<String>();
    } else {
      // Decide what to hold back from the end of the chunk. Held bytes
      // without missing ones never survive a decode; a record that says
      // otherwise was written by someone else and would overrun the area.
      CHECK_EQ(MissingBytes(), 0);
      CHECK_EQ(BufferedBytes(), 0);

      if (Encoding() == UTF8 && (data[nread - 1] & 0x80)) {
        for (size_t i = nread - 1;; --i) {
          DCHECK_LT(i, nread);
          state_[kBufferedBytes]++;
          const uint8_t byte = static_cast<uint8_t>(data[i]);
          if (IsContinuationByte(byte)) {
            if (BufferedBytes() >= 4 || i == 0) {
              // Too many continuation bytes, or none has a lead: nothing
              // here can be completed by the next chunk.
              state_[kBufferedBytes] = 0;
              break;
            }
          } else {
            if ((byte & 0xE0) == 0xC0) {
              state_[kMissingBytes] = 2;
            } else if ((byte & 0xF0) == 0xE0) {
              state_[kMissingBytes] = 3;
            } else if ((byte & 0xF8) == 0xF0) {
              state_[kMissingBytes] = 4;
            } else {
              // An ASCII byte or 11111xxx: nothing to hold.
              state_[kBufferedBytes] = 0;
              break;
            }
            if (BufferedBytes() >= MissingBytes()) {
              // Complete (or malformed): decode it with the rest.
              state_[kMissingBytes] = 0;
              state_[kBufferedBytes] = 0;
            }
            state_[kMissingBytes] -= state_[kBufferedBytes];
            break;
          }
        }
      } else if (Encoding() == UCS2) {
        if ((nread % 2) == 1) {
          // An odd byte is held even when a high surrogate precedes it.
          state_[kBufferedBytes] = 1;
          state_[kMissingBytes] = 1;
        } else if ((data[nread - 1] & 0xFC) == 0xD8) {
          // A high surrogate waits for its low half.
          state_[kBufferedBytes] = 2;
          state_[kMissingBytes] = 2;
        }
      } else if (Encoding() == BASE64 || Encoding() == BASE64URL) {
        state_[kBufferedBytes] = nread % 3;
        if (state_[kBufferedBytes] > 0) {
          state_[kMissingBytes] = 3 - BufferedBytes();
        }
      }

      if (BufferedBytes() > 0) {
        nread -= BufferedBytes();
        *nread_ptr -= BufferedBytes();
        memcpy(IncompleteCharacterBuffer(), data + nread, BufferedBytes());
      }

      if (nread > 0) {
        if (!MakeString(isolate, data, nread, Encoding()).ToLocal(&body)) {
          return MaybeLocal<String>();
        }
      } else {
        body = String::Empty(isolate);
      }
    }

    if (prepend.IsEmpty()) return body;
    return String::Concat(isolate, prepend, body);
  }

  CHECK(Encoding() == ASCII || Encoding() == HEX || Encoding() == LATIN1);
  return MakeString(isolate, data, nread, Encoding());
}

MaybeLocal<String> StringDecoder::FlushData(Isolate* isolate) {
  if (Encoding() == ASCII || Encoding() == HEX || Encoding() == LATIN1) {
    CHECK_EQ(MissingBytes(), 0);
    CHECK_EQ(BufferedBytes(), 0);
  }
  if (Encoding() == UCS2 && BufferedBytes() % 2 == 1) {
    // Drop the odd byte: it can never form a unit.
    state_[kMissingBytes]--;
    state_[kBufferedBytes]--;
  }
  if (BufferedBytes() == 0) return String::Empty(isolate);
  CHECK_LE(BufferedBytes(), kIncompleteCharactersEnd);

  MaybeLocal<String> ret = MakeString(isolate, IncompleteCharacterBuffer(),
                                      BufferedBytes(), Encoding());
  state_[kMissingBytes] = 0;
  state_[kBufferedBytes] = 0;
  return ret;
}

namespace string_decoder {

namespace {

// The record inside the state Buffer, or null after throwing when its
// encoding byte names nothing this decoder decodes (user code may have
// widened Buffer.isEncoding, or written the byte itself).
StringDecoder* DecoderOf(Environment* env, Local<Value> state) {
  CHECK(Buffer::HasInstance(state));
  CHECK_GE(Buffer::Length(state), static_cast<size_t>(StringDecoder::kNumFields));
  StringDecoder* decoder =
      reinterpret_cast<StringDecoder*>(Buffer::Data(state));
  CHECK_NOT_NULL(decoder);
  const unsigned value = static_cast<unsigned>(decoder->Encoding());
  if (value == BUFFER || value > BASE64URL) {
    const std::string name =
        value == BUFFER ? kEncodingNames[BUFFER] : std::to_string(value);
    THROW_ERR_UNKNOWN_ENCODING(env, "Unknown encoding: %s", name);
    return nullptr;
  }
  return decoder;
}

void DecodeData(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  StringDecoder* decoder = DecoderOf(env, args[0]);
  if (decoder == nullptr) return;
  CHECK(args[1]->IsArrayBufferView());
  ArrayBufferViewContents<char> content(args[1].As<v8::ArrayBufferView>());
  size_t length = content.length();
  MaybeLocal<String> ret =
      decoder->DecodeData(args.GetIsolate(), content.data(), &length);
  if (!ret.IsEmpty()) args.GetReturnValue().Set(ret.ToLocalChecked());
}

void FlushData(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  StringDecoder* decoder = DecoderOf(env, args[0]);
  if (decoder == nullptr) return;
  MaybeLocal<String> ret = decoder->FlushData(args.GetIsolate());
  if (!ret.IsEmpty()) args.GetReturnValue().Set(ret.ToLocalChecked());
}

}  // namespace

void InitializeStringDecoder(Local<Object> target,
                             Local<Value> unused,
                             Local<Context> context,
                             void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

#define SET_DECODER_CONSTANT(name)                                            \
  target                                                                      \
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, #name),                   \
            Integer::New(isolate, StringDecoder::name))                       \
      .Check();

  SET_DECODER_CONSTANT(kIncompleteCharactersStart)
  SET_DECODER_CONSTANT(kIncompleteCharactersEnd)
  SET_DECODER_CONSTANT(kMissingBytes)
  SET_DECODER_CONSTANT(kBufferedBytes)
  SET_DECODER_CONSTANT(kEncodingField)
  SET_DECODER_CONSTANT(kNumFields)
#undef SET_DECODER_CONSTANT

  Local<Value> names[arraysize(kEncodingNames)];
  for (size_t i = 0; i < arraysize(kEncodingNames); i++) {
    names[i] = OneByteString(isolate, kEncodingNames[i]);
  }
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "encodings"),
            Array::New(isolate, names, arraysize(names)))
      .Check();

  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "kSize"),
            Integer::New(isolate, sizeof(StringDecoder)))
      .Check();

  SetMethod(context, target, "decode", DecodeData);
  SetMethod(context, target, "flush", FlushData);
}

void RegisterStringDecoderExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(DecodeData);
  registry->Register(FlushData);
}

}  // namespace string_decoder

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(
    string_decoder, vorn::string_decoder::InitializeStringDecoder)
VORN_BINDING_EXTERNAL_REFERENCE(
    string_decoder, vorn::string_decoder::RegisterStringDecoderExternalReferences)
