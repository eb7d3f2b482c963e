#include "string_bytes.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <locale>

#include "base64.h"
#include "env.h"
#include "util-inl.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"

namespace vorn {

using v8::HandleScope;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::String;
using v8::Value;

namespace {

// The engine's writers: many writes expected, no terminator, lone
// surrogates replaced.
constexpr int kWriteFlags = String::HINT_MANY_WRITES_EXPECTED |
                            String::NO_NULL_TERMINATION |
                            String::REPLACE_INVALID_UTF8;

Local<Value> StringTooLong(Isolate* isolate) {
  char message[80];
  snprintf(message, sizeof(message),
           "Cannot create a string longer than 0x%x characters",
           static_cast<unsigned>(kStringMaxLength));
  return ERR_STRING_TOO_LONG(isolate, std::string(message));
}

// Characters kept in a malloc block that the resource owns; the block's
// size is charged to the isolate's external memory while the string lives.
template <typename ResourceType, typename TypeName>
class ExternString : public ResourceType {
 public:
  ~ExternString() override {
    free(const_cast<TypeName*>(data_));
    isolate_->AdjustAmountOfExternalAllocatedMemory(-byte_length());
  }

  const TypeName* data() const override { return data_; }
  size_t length() const override { return length_; }
  int64_t byte_length() const {
    return static_cast<int64_t>(length_ * sizeof(TypeName));
  }

  // Takes `data` in every case: on failure it is freed and *error is set.
  static MaybeLocal<Value> New(Isolate* isolate,
                               TypeName* data,
                               size_t length,
                               Local<Value>* error) {
    if (length == 0) {
      free(data);
      return String::Empty(isolate);
    }
    if (length > kStringMaxLength) {
      free(data);
      *error = StringTooLong(isolate);
      return MaybeLocal<Value>();
    }
    if (length < kExternStringMinLength) {
      MaybeLocal<String> str = NewSimple(isolate, data, length);
      free(data);
      if (str.IsEmpty()) {
        *error = StringTooLong(isolate);
        return MaybeLocal<Value>();
      }
      return str.ToLocalChecked();
    }
    ExternString* resource = new ExternString(isolate, data, length);
    // Charged first: an engine that copies the characters releases the
    // resource inside the call, and the two reports cancel out.
    isolate->AdjustAmountOfExternalAllocatedMemory(resource->byte_length());
    MaybeLocal<String> str = NewExternal(isolate, resource);
    if (str.IsEmpty()) {
      delete resource;  // Frees the characters and undoes the charge.
      *error = StringTooLong(isolate);
      return MaybeLocal<Value>();
    }
    return str.ToLocalChecked();
  }

  // The caller keeps `data`; long results get a copy of their own.
  static MaybeLocal<Value> NewFromCopy(Isolate* isolate,
                                       const TypeName* data,
                                       size_t length,
                                       Local<Value>* error) {
    if (length == 0) return String::Empty(isolate);
    if (length > kStringMaxLength) {
      *error = StringTooLong(isolate);
      return MaybeLocal<Value>();
    }
    if (length < kExternStringMinLength) {
      MaybeLocal<String> str = NewSimple(isolate, data, length);
      if (str.IsEmpty()) {
        *error = StringTooLong(isolate);
        return MaybeLocal<Value>();
      }
      return str.ToLocalChecked();
    }
    TypeName* copy = UncheckedMalloc<TypeName>(length);
    if (copy == nullptr) {
      *error = ERR_MEMORY_ALLOCATION_FAILED(isolate);
      return MaybeLocal<Value>();
    }
    memcpy(copy, data, length * sizeof(TypeName));
    return New(isolate, copy, length, error);
  }

 private:
  ExternString(Isolate* isolate, const TypeName* data, size_t length)
      : isolate_(isolate), data_(data), length_(length) {}

  static MaybeLocal<String> NewSimple(Isolate* isolate,
                                      const char* data,
                                      size_t length) {
    return String::NewFromOneByte(isolate,
                                  reinterpret_cast<const uint8_t*>(data),
                                  v8::NewStringType::kNormal,
                                  static_cast<int>(length));
  }
  static MaybeLocal<String> NewSimple(Isolate* isolate,
                                      const uint16_t* data,
                                      size_t length) {
    return String::NewFromTwoByte(isolate, data, v8::NewStringType::kNormal,
                                  static_cast<int>(length));
  }
  static MaybeLocal<String> NewExternal(Isolate* isolate,
                                        ExternString* resource) {
    if constexpr (sizeof(TypeName) == 1) {
      return String::NewExternalOneByte(isolate, resource);
    } else {
      return String::NewExternalTwoByte(isolate, resource);
    }
  }

  Isolate* isolate_;
  const TypeName* data_;
  size_t length_;
};

typedef ExternString<String::ExternalOneByteStringResource, char>
    ExternOneByteString;
typedef ExternString<String::ExternalStringResource, uint16_t>
    ExternTwoByteString;

// clang-format off
const int8_t unhex_table[256] = {
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
   0,  1,  2,  3,  4,  5,  6,  7,  8,  9, -1, -1, -1, -1, -1, -1,
  -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};
// clang-format on

// Whether any byte has its top bit set, a word at a time for long input.
bool ContainsNonAscii(const char* src, size_t len) {
  size_t i = 0;
  if (len >= 16) {
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(src) & 7;
    const size_t head = misalign == 0 ? 0 : 8 - misalign;
    for (; i < head; i++) {
      if (src[i] & 0x80) return true;
    }
    for (; i + 8 <= len; i += 8) {
      uint64_t word;
      memcpy(&word, src + i, 8);
      if (word & 0x8080808080808080ull) return true;
    }
  }
  for (; i < len; i++) {
    if (src[i] & 0x80) return true;
  }
  return false;
}

void ForceAscii(const char* src, char* dst, size_t len) {
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    memcpy(&word, src + i, 8);
    word &= 0x7F7F7F7F7F7F7F7Full;
    memcpy(dst + i, &word, 8);
  }
  for (; i < len; i++) dst[i] = src[i] & 0x7F;
}

// Runs `decode(source, length)` over the string's own characters, in place:
// `decode` must not call into the engine.
template <typename Fn>
size_t WithSourceUnits(Isolate* isolate, Local<String> str, Fn&& decode) {
  String::ValueView view(isolate, str);
  const size_t length = static_cast<size_t>(view.length());
  if (view.is_one_byte()) {
    return decode(reinterpret_cast<const char*>(view.data8()), length);
  }
  return decode(view.data16(), length);
}

// The bytes that base64 or hex text is made from.
struct EncodeSource {
  const char* data;
  size_t length;
  Base64Mode mode;
};

size_t WriteBase64(void* source, uint8_t* chars, size_t capacity) {
  const EncodeSource* s = static_cast<const EncodeSource*>(source);
  return base64_encode(s->data, s->length, reinterpret_cast<char*>(chars),
                       capacity, s->mode);
}

size_t WriteHex(void* source, uint8_t* chars, size_t capacity) {
  const EncodeSource* s = static_cast<const EncodeSource*>(source);
  return StringBytes::hex_encode(s->data, s->length,
                                 reinterpret_cast<char*>(chars), capacity);
}

// A string of `length` symbols that `write` puts in place.
MaybeLocal<Value> NewEncodedString(Isolate* isolate, size_t length,
                                   String::OneByteWriter write,
                                   EncodeSource source, Local<Value>* error) {
  if (length > kStringMaxLength) {
    *error = StringTooLong(isolate);
    return MaybeLocal<Value>();
  }
  Local<String> str;
  if (!String::NewOneByteInPlace(isolate, length, write, &source)
           .ToLocal(&str)) {
    *error = ERR_MEMORY_ALLOCATION_FAILED(isolate);
    return MaybeLocal<Value>();
  }
  return str;
}

}  // namespace

template <typename TypeName>
size_t hex_decode(char* buf, size_t len, const TypeName* src, size_t srclen) {
  size_t i = 0;
  for (; i < len && 2 * i + 1 < srclen; ++i) {
    const int a = unhex_table[static_cast<uint8_t>(src[2 * i])];
    const int b = unhex_table[static_cast<uint8_t>(src[2 * i + 1])];
    if ((a | b) < 0) return i;
    buf[i] = static_cast<char>(a * 16 + b);
  }
  return i;
}

template size_t hex_decode<char>(char*, size_t, const char*, size_t);
template size_t hex_decode<uint16_t>(char*, size_t, const uint16_t*, size_t);

bool IsValidUtf8(const char* data, size_t length) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  const uint8_t* const end = p + length;
  while (p < end) {
    // ASCII runs go a word at a time.
    while (end - p >= 8) {
      uint64_t word;
      memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    const uint8_t c = *p;
    if (c < 0x80) {
      p++;
      continue;
    }
    // The second byte's range depends on the lead byte.
    size_t n;
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t i = 2; i < n; i++) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += n;
  }
  return true;
}

// ---- Encoding names ------------------------------------------------------

namespace {

bool NamesEqualIgnoringCase(const char* a, const char* b) {
  const std::locale& classic = std::locale::classic();
  for (;; a++, b++) {
    if (std::tolower(*a, classic) != std::tolower(*b, classic)) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace

enum encoding ParseEncoding(const char* encoding,
                            enum encoding default_encoding) {
  struct Name {
    const char* name;
    enum encoding value;
  };
  static const Name kA[] = {{"ascii", ASCII}};
  static const Name kB[] = {{"binary", LATIN1},
                            {"buffer", BUFFER},
                            {"base64", BASE64},
                            {"base64url", BASE64URL}};
  static const Name kH[] = {{"hex", HEX}};
  static const Name kL[] = {{"latin1", LATIN1}};
  static const Name kU[] = {{"utf8", UTF8},     {"utf-8", UTF8},
                            {"ucs2", UCS2},     {"ucs-2", UCS2},
                            {"utf16le", UCS2},  {"utf-16le", UCS2}};
  const Name* family = nullptr;
  size_t count = 0;
  // Plain byte comparisons first: the common spellings are lower case.
  switch (encoding[0]) {
    case 'u':
    case 'U':
      if (encoding[1] == 't' && encoding[2] == 'f') {
        const char* p = encoding + 3;
        if (*p == '-') p++;
        if (p[0] == '8' && p[1] == '\0') return UTF8;
        if (strcmp(p, "16le") == 0) return UCS2;
      } else if (encoding[1] == 'c' && encoding[2] == 's') {
        const char* p = encoding + 3;
        if (*p == '-') p++;
        if (p[0] == '2' && p[1] == '\0') return UCS2;
      }
      family = kU;
      count = arraysize(kU);
      break;
    case 'l':
    case 'L':
      if (strcmp(encoding + 1, "atin1") == 0) return LATIN1;
      family = kL;
      count = arraysize(kL);
      break;
    case 'b':
    case 'B':
      if (strcmp(encoding + 1, "inary") == 0) return LATIN1;
      if (strcmp(encoding + 1, "uffer") == 0) return BUFFER;
      if (strcmp(encoding + 1, "ase64") == 0) return BASE64;
      if (strcmp(encoding + 1, "ase64url") == 0) return BASE64URL;
      family = kB;
      count = arraysize(kB);
      break;
    case 'a':
    case 'A':
      if (strcmp(encoding + 1, "scii") == 0) return ASCII;
      family = kA;
      count = arraysize(kA);
      break;
    case 'h':
    case 'H':
      if (strcmp(encoding + 1, "ex") == 0) return HEX;
      family = kH;
      count = arraysize(kH);
      break;
    default:
      return default_encoding;
  }
  for (size_t i = 0; i < count; i++) {
    if (NamesEqualIgnoringCase(encoding, family[i].name)) {
      return family[i].value;
    }
  }
  return default_encoding;
}

enum encoding ParseEncoding(Isolate* isolate,
                            Local<Value> encoding_v,
                            enum encoding default_encoding) {
  CHECK(!encoding_v.IsEmpty());
  if (!encoding_v->IsString()) return default_encoding;
  Utf8Value encoding(isolate, encoding_v);
  return ParseEncoding(*encoding, default_encoding);
}

// ---- Strings to bytes ----------------------------------------------------

size_t StringBytes::WriteUCS2(Isolate* isolate,
                              char* buf,
                              size_t buflen,
                              Local<String> str,
                              int flags) {
  uint16_t* const dst = reinterpret_cast<uint16_t*>(buf);
  size_t max_chars = buflen / sizeof(*dst);
  if (max_chars == 0) return 0;
  if (max_chars > static_cast<size_t>(INT_MAX)) max_chars = INT_MAX;

  const size_t aligned = reinterpret_cast<uintptr_t>(dst) % sizeof(*dst);
  if (aligned == 0) {
    const int nchars =
        str->Write(isolate, dst, 0, static_cast<int>(max_chars), flags);
    return nchars * sizeof(*dst);
  }

  // An odd address: write into the even address one byte up, move the
  // bytes down, then append the last unit through a local.
  const size_t length = static_cast<size_t>(str->Length());
  if (max_chars > length) max_chars = length;
  if (max_chars == 0) return 0;
  uint16_t* const aligned_dst = reinterpret_cast<uint16_t*>(buf + 1);
  const int nchars = str->Write(isolate, aligned_dst, 0,
                                static_cast<int>(max_chars - 1), flags);
  CHECK_EQ(static_cast<size_t>(nchars), max_chars - 1);
  memmove(buf, aligned_dst, nchars * sizeof(*dst));
  uint16_t last;
  CHECK_EQ(str->Write(isolate, &last, static_cast<int>(nchars), 1, flags), 1);
  memcpy(buf + nchars * sizeof(*dst), &last, sizeof(last));
  return max_chars * sizeof(*dst);
}

size_t StringBytes::Write(Isolate* isolate,
                          char* buf,
                          size_t buflen,
                          Local<Value> val,
                          enum encoding enc) {
  HandleScope scope(isolate);
  CHECK(val->IsString());
  Local<String> str = val.As<String>();
  const int capacity =
      static_cast<int>(buflen > static_cast<size_t>(INT_MAX) ? INT_MAX
                                                             : buflen);

  switch (enc) {
    case ASCII:
    case LATIN1:
      if (str->IsExternalOneByte()) {
        const auto* ext = str->GetExternalOneByteStringResource();
        const size_t n = buflen < ext->length() ? buflen : ext->length();
        memcpy(buf, ext->data(), n);
        return n;
      }
      return str->WriteOneByte(isolate, reinterpret_cast<uint8_t*>(buf), 0,
                               capacity, kWriteFlags);

    case BUFFER:
    case UTF8:
      return str->WriteUtf8(isolate, buf, capacity, nullptr, kWriteFlags);

    case UCS2:
      return WriteUCS2(isolate, buf, buflen, str, kWriteFlags);

    case BASE64URL:
    case BASE64:
      return WithSourceUnits(isolate, str, [&](auto* src, size_t n) {
        return base64_decode_fast(buf, buflen, src, n,
                                  Base64DecodedSize(src, n));
      });

    case HEX:
      return WithSourceUnits(isolate, str, [&](auto* src, size_t n) {
        return hex_decode(buf, buflen, src, n);
      });

    default:
      UNREACHABLE("unknown encoding");
  }
}

Maybe<size_t> StringBytes::StorageSize(Isolate* isolate,
                                       Local<Value> val,
                                       enum encoding enc) {
  HandleScope scope(isolate);
  if (Buffer::HasInstance(val) && (enc == BUFFER || enc == LATIN1)) {
    return Just(Buffer::Length(val));
  }
  Local<String> str;
  if (!val->ToString(isolate->GetCurrentContext()).ToLocal(&str)) {
    return Nothing<size_t>();
  }
  const size_t length = static_cast<size_t>(str->Length());
  switch (enc) {
    case ASCII:
    case LATIN1:
      return Just(length);
    case BUFFER:
    case UTF8:
      // No code unit takes more than three bytes of UTF-8.
      return Just(3 * length);
    case UCS2:
      return Just(2 * length);
    case BASE64URL:
    case BASE64:
      return Just(Base64DecodedSizeFast(length));
    case HEX:
      return Just(length / 2);
    default:
      UNREACHABLE("unknown encoding");
  }
}

Maybe<size_t> StringBytes::Size(Isolate* isolate,
                                Local<Value> val,
                                enum encoding enc) {
  HandleScope scope(isolate);
  if (Buffer::HasInstance(val) && (enc == BUFFER || enc == LATIN1)) {
    return Just(Buffer::Length(val));
  }
  Local<String> str;
  if (!val->ToString(isolate->GetCurrentContext()).ToLocal(&str)) {
    return Nothing<size_t>();
  }
  const size_t length = static_cast<size_t>(str->Length());
  switch (enc) {
    case ASCII:
    case LATIN1:
      return Just(length);
    case BUFFER:
    case UTF8:
      return Just(static_cast<size_t>(str->Utf8Length(isolate)));
    case UCS2:
      return Just(2 * length);
    case BASE64URL:
    case BASE64: {
      // Only the last two units can change the count.
      if (length < 2) return Just(Base64DecodedSizeFast(length));
      uint16_t tail[2];
      str->Write(isolate, tail, static_cast<int>(length - 2), 2,
                 String::NO_NULL_TERMINATION);
      size_t n = length;
      if (tail[1] == '=') {
        n--;
        if (tail[0] == '=') n--;
      }
      return Just(Base64DecodedSizeFast(n));
    }
    case HEX:
      return Just(length / 2);
    default:
      UNREACHABLE("unknown encoding");
  }
}

Maybe<bool> StringBytes::InlineDecoder::Decode(Isolate* isolate,
                                               Local<String> string,
                                               enum encoding enc) {
  size_t storage;
  if (!StringBytes::StorageSize(isolate, string, enc).To(&storage)) {
    return Nothing<bool>();
  }
  AllocateSufficientStorage(storage);
  SetLength(StringBytes::Write(isolate, out(), storage, string, enc));
  return Just(true);
}

// ---- Bytes to strings ----------------------------------------------------

size_t StringBytes::hex_encode(const char* src,
                               size_t slen,
                               char* dst,
                               size_t dlen) {
  CHECK(dlen >= MultiplyWithOverflowCheck<size_t>(slen, 2u) &&
        "not enough space provided for hex encode");
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < slen; i++) {
    const uint8_t c = static_cast<uint8_t>(src[i]);
    dst[2 * i] = hex[c >> 4];
    dst[2 * i + 1] = hex[c & 15];
  }
  return 2 * slen;
}

std::string StringBytes::hex_encode(const char* src, size_t slen) {
  std::string dst(2 * slen, '\0');
  hex_encode(src, slen, dst.data(), dst.size());
  return dst;
}

MaybeLocal<Value> StringBytes::Encode(Isolate* isolate,
                                      const char* buf,
                                      size_t buflen,
                                      enum encoding encoding,
                                      Local<Value>* error) {
  if (buflen > Buffer::kMaxLength) {
    *error = ERR_BUFFER_TOO_LARGE(isolate);
    return MaybeLocal<Value>();
  }
  if (buflen == 0 && encoding != BUFFER) return String::Empty(isolate);

  switch (encoding) {
    case BUFFER: {
      Local<v8::Object> buffer;
      if (!Buffer::Copy(isolate, buf, buflen).ToLocal(&buffer)) {
        *error = ERR_MEMORY_ALLOCATION_FAILED(isolate);
        return MaybeLocal<Value>();
      }
      return buffer;
    }

    case ASCII:
      if (ContainsNonAscii(buf, buflen)) {
        char* out = UncheckedMalloc<char>(buflen);
        if (out == nullptr) {
          *error = ERR_MEMORY_ALLOCATION_FAILED(isolate);
          return MaybeLocal<Value>();
        }
        ForceAscii(buf, out, buflen);
        return ExternOneByteString::New(isolate, out, buflen, error);
      }
      return ExternOneByteString::NewFromCopy(isolate, buf, buflen, error);

    case LATIN1:
      return ExternOneByteString::NewFromCopy(isolate, buf, buflen, error);

    case UTF8: {
      // Counted in bytes, whatever the decoded length would be.
      if (buflen > kStringMaxLength) {
        *error = StringTooLong(isolate);
        return MaybeLocal<Value>();
      }
      Local<String> str;
      // ASCII decodes to itself: the one-byte constructor skips the
      // engine's UTF-8 decoder.
      const MaybeLocal<String> made =
          ContainsNonAscii(buf, buflen)
              ? String::NewFromUtf8(isolate, buf, v8::NewStringType::kNormal,
                                    static_cast<int>(buflen))
              : String::NewFromOneByte(isolate,
                                       reinterpret_cast<const uint8_t*>(buf),
                                       v8::NewStringType::kNormal,
                                       static_cast<int>(buflen));
      if (!made.ToLocal(&str)) {
        *error = StringTooLong(isolate);
        return MaybeLocal<Value>();
      }
      return str;
    }

    case BASE64:
    case BASE64URL: {
      const Base64Mode mode =
          encoding == BASE64 ? Base64Mode::NORMAL : Base64Mode::URL;
      return NewEncodedString(isolate, Base64EncodedSize(buflen, mode),
                              WriteBase64, {buf, buflen, mode}, error);
    }

    case HEX:
      return NewEncodedString(isolate, buflen * 2, WriteHex,
                              {buf, buflen, Base64Mode::NORMAL}, error);

    case UCS2: {
      const size_t units = buflen / 2;
      if (reinterpret_cast<uintptr_t>(buf) % 2 != 0) {
        uint16_t* dst = UncheckedMalloc<uint16_t>(units == 0 ? 1 : units);
        if (dst == nullptr) {
          *error = ERR_MEMORY_ALLOCATION_FAILED(isolate);
          return MaybeLocal<Value>();
        }
        memcpy(dst, buf, units * 2);
        return ExternTwoByteString::New(isolate, dst, units, error);
      }
      return ExternTwoByteString::NewFromCopy(
          isolate, reinterpret_cast<const uint16_t*>(buf), units, error);
    }

    default:
      UNREACHABLE("unknown encoding");
  }
}

MaybeLocal<Value> StringBytes::Encode(Isolate* isolate,
                                      const uint16_t* buf,
                                      size_t buflen,
                                      Local<Value>* error) {
  if (buflen == 0) return String::Empty(isolate);
  if (buflen > Buffer::kMaxLength) {
    *error = ERR_BUFFER_TOO_LARGE(isolate);
    return MaybeLocal<Value>();
  }
  return ExternTwoByteString::NewFromCopy(isolate, buf, buflen, error);
}

MaybeLocal<Value> StringBytes::Encode(Isolate* isolate,
                                      const char* buf,
                                      enum encoding encoding,
                                      Local<Value>* error) {
  return Encode(isolate, buf, strlen(buf), encoding, error);
}

// ---- Embedding functions -------------------------------------------------

// The plain handles have no error channel: a failed conversion throws its
// error and answers an empty handle.
Local<Value> Encode(Isolate* isolate,
                    const char* buf,
                    size_t len,
                    enum encoding encoding) {
  CHECK_NE(encoding, UCS2);
  Local<Value> error;
  Local<Value> result;
  if (!StringBytes::Encode(isolate, buf, len, encoding, &error)
           .ToLocal(&result)) {
    isolate->ThrowException(error);
    return Local<Value>();
  }
  return result;
}

Local<Value> Encode(Isolate* isolate, const uint16_t* buf, size_t len) {
  Local<Value> error;
  Local<Value> result;
  if (!StringBytes::Encode(isolate, buf, len, &error).ToLocal(&result)) {
    isolate->ThrowException(error);
    return Local<Value>();
  }
  return result;
}

ssize_t DecodeBytes(Isolate* isolate,
                    Local<Value> val,
                    enum encoding encoding) {
  HandleScope scope(isolate);
  size_t size;
  if (!StringBytes::Size(isolate, val, encoding).To(&size)) return -1;
  return static_cast<ssize_t>(size);
}

ssize_t DecodeWrite(Isolate* isolate,
                    char* buf,
                    size_t buflen,
                    Local<Value> val,
                    enum encoding encoding) {
  return StringBytes::Write(isolate, buf, buflen, val, encoding);
}

}  // namespace vorn
