#include "vorn_i18n.h"

#include <unicode/putil.h>
#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/ucal.h>
#include <unicode/ucnv.h>
#include <unicode/uidna.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "string_bytes.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::Object;
using v8::ObjectTemplate;
using v8::String;
using v8::Uint32;
using v8::Value;

namespace i18n {

namespace {

// ---- IDNA ------------------------------------------------------------------

constexpr uint32_t kIgnoredHyphenErrors = UIDNA_ERROR_LEADING_HYPHEN |
                                          UIDNA_ERROR_TRAILING_HYPHEN |
                                          UIDNA_ERROR_HYPHEN_3_4;
constexpr uint32_t kIgnoredLengthErrors = UIDNA_ERROR_EMPTY_LABEL |
                                          UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

using IdnaConvert = int32_t (*)(const UIDNA*, const char*, int32_t, char*,
                                int32_t, UIDNAInfo*, UErrorCode*);

// Runs one UTS #46 conversion into `buf`, growing it once when ICU asks for
// more room. Returns ICU's label errors through `errors`.
int32_t Convert(MaybeStackBuffer<char>* buf, const char* input, size_t length,
                uint32_t options, IdnaConvert convert, uint32_t* errors) {
  buf->SetLength(0);
  // ICU takes 32-bit lengths; a longer name is never a valid domain.
  if (length > kMaxIcuLength) return -1;
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* uidna = uidna_openUTS46(options, &status);
  if (U_FAILURE(status)) return -1;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t len =
      convert(uidna, input, static_cast<int32_t>(length), **buf,
              static_cast<int32_t>(buf->capacity()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    buf->AllocateSufficientStorage(len);
    info = UIDNA_INFO_INITIALIZER;
    len = convert(uidna, input, static_cast<int32_t>(length), **buf,
                  static_cast<int32_t>(buf->capacity()), &info, &status);
  }
  uidna_close(uidna);
  if (U_FAILURE(status)) {
    buf->SetLength(0);
    return -1;
  }
  *errors = info.errors;
  buf->SetLength(len);
  return len;
}

// ---- Converters ------------------------------------------------------------

// Owns one ICU converter.
class Converter {
 public:
  explicit Converter(const char* name, const char* sub = nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    conv_ = ucnv_open(name, &status);
    CHECK(U_SUCCESS(status));
    set_subst_chars(sub);
  }
  explicit Converter(UConverter* converter, const char* sub = nullptr)
      : conv_(converter) {
    set_subst_chars(sub);
  }
  ~Converter() { ucnv_close(conv_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  void set_subst_chars(const char* sub) {
    CHECK_NOT_NULL(conv_);
    if (sub == nullptr) return;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstChars(conv_, sub, static_cast<int8_t>(strlen(sub)), &status);
    CHECK(U_SUCCESS(status));
  }
  size_t min_char_size() const {
    CHECK_NOT_NULL(conv_);
    return ucnv_getMinCharSize(conv_);
  }
  size_t max_char_size() const {
    CHECK_NOT_NULL(conv_);
    return ucnv_getMaxCharSize(conv_);
  }
  void reset() { ucnv_reset(conv_); }
  UConverter* conv() const { return conv_; }

 private:
  UConverter* conv_ = nullptr;
};

// The substitution is "?" once per byte of the converter's smallest
// character, so that it is a whole character of the target.
void SetQuestionMarkSubstitution(Converter* converter) {
  char sub[8] = {};
  memset(sub, '?', std::min<size_t>(converter->min_char_size(),
                                    sizeof(sub) - 1));
  converter->set_subst_chars(sub);
}

// ---- Transcoding -----------------------------------------------------------

const char* IcuName(enum encoding enc) {
  switch (enc) {
    case ASCII: return "us-ascii";
    case LATIN1: return "iso8859-1";
    case UCS2: return "utf16le";
    case UTF8: return "utf-8";
    default: return nullptr;
  }
}

UChar* AsUChars(MaybeStackBuffer<char>* buf) {
  // Inline storage follows three words and the heap block is malloc'd, so
  // both are aligned for UTF-16 units.
  CHECK_EQ(reinterpret_cast<uintptr_t>(**buf) % alignof(UChar), 0u);
  return reinterpret_cast<UChar*>(**buf);
}

// `src` as UTF-16 units: the whole units in it, a trailing odd byte left out.
void ReadUcs2(MaybeStackBuffer<UChar>* units, const char* src, size_t length) {
  units->AllocateSufficientStorage(length / sizeof(UChar));
  memcpy(**units, src, units->length() * sizeof(UChar));
}

// The end of a piece of at most `piece` units that starts at `begin`, moved
// back so that it never parts a surrogate pair.
size_t Ucs2PieceEnd(const UChar* units, size_t begin, size_t end,
                    size_t piece) {
  size_t stop = begin + std::min(piece, end - begin);
  if (stop < end && stop > begin + 1 && U16_IS_LEAD(units[stop - 1])) stop--;
  return stop;
}

// Between any two of the encodings, through ICU's pivot; the converters'
// state carries over from piece to piece.
UErrorCode TranscodeGeneric(MaybeStackBuffer<char>* out, const char* source,
                            size_t length, enum encoding from,
                            enum encoding to, size_t piece) {
  Converter to_conv(IcuName(to));
  SetQuestionMarkSubstitution(&to_conv);
  Converter from_conv(IcuName(from));
  size_t capacity = length * to_conv.max_char_size();
  if (capacity > Buffer::kMaxLength) capacity = Buffer::kMaxLength;
  out->AllocateSufficientStorage(capacity);

  UChar pivot[1024];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  char* target = **out;
  char* const target_end = target + capacity;
  const char* const source_end = source + length;
  UErrorCode status = U_ZERO_ERROR;
  bool reset = true;
  for (;;) {
    const char* source_limit =
        source + std::min<size_t>(piece, source_end - source);
    char* target_limit =
        target + std::min<size_t>(piece, target_end - target);
    const bool last = source_limit == source_end;
    ucnv_convertEx(to_conv.conv(), from_conv.conv(), &target, target_limit,
                   &source, source_limit, pivot, &pivot_source, &pivot_target,
                   pivot + arraysize(pivot), reset, last, &status);
    reset = false;
    if (status == U_BUFFER_OVERFLOW_ERROR && target_limit != target_end) {
      status = U_ZERO_ERROR;
      continue;
    }
    if (U_FAILURE(status)) break;
    if (last) break;
  }
  if (U_FAILURE(status)) {
    out->SetLength(0);
    return status;
  }
  out->SetLength(target - **out);
  return U_ZERO_ERROR;
}

// Single-byte sources: exactly one UTF-16 unit per byte.
UErrorCode TranscodeToUcs2(MaybeStackBuffer<char>* out, const char* source,
                           size_t length, enum encoding from, size_t piece) {
  if (length > Buffer::kMaxLength / sizeof(UChar))
    return U_BUFFER_OVERFLOW_ERROR;
  Converter from_conv(IcuName(from));
  out->AllocateSufficientStorage(length * sizeof(UChar));
  UChar* units = AsUChars(out);
  UErrorCode status = U_ZERO_ERROR;
  for (size_t done = 0; done < length && U_SUCCESS(status);) {
    const int32_t n = static_cast<int32_t>(std::min(piece, length - done));
    ucnv_toUChars(from_conv.conv(), units + done, n, source + done, n,
                  &status);
    done += n;
  }
  if (U_FAILURE(status)) out->SetLength(0);
  return U_FAILURE(status) ? status : U_ZERO_ERROR;
}

// Appends the output of one ICU call that reports overflow by the length
// it needed: converts into the free room, and once more after growing.
template <typename T, typename Call>
UErrorCode AppendGrowing(MaybeStackBuffer<T>* out, size_t* used,
                         size_t limit, Call call) {
  UErrorCode status = U_ZERO_ERROR;
  size_t room = std::min<size_t>(out->capacity() - *used, kMaxIcuLength);
  int32_t len = call(**out + *used, static_cast<int32_t>(room), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    if (*used + len > limit) return U_BUFFER_OVERFLOW_ERROR;
    status = U_ZERO_ERROR;
    // The length tells the buffer how much to keep when it moves.
    out->SetLength(*used);
    out->AllocateSufficientStorage(*used + len);
    len = call(**out + *used, len, &status);
  }
  if (U_FAILURE(status)) return status;
  *used += len;
  return U_ZERO_ERROR;
}

UErrorCode TranscodeUcs2FromUtf8(MaybeStackBuffer<char>* out,
                                 const char* source, size_t length,
                                 size_t piece) {
  MaybeStackBuffer<UChar> units;
  size_t used = 0;
  const size_t limit = Buffer::kMaxLength / sizeof(UChar);
  for (size_t done = 0; done < length;) {
    int32_t n = static_cast<int32_t>(std::min(piece, length - done));
    // A piece never ends inside a character.
    if (done + n < length) {
      const uint8_t* s = reinterpret_cast<const uint8_t*>(source + done);
      int32_t whole = n;
      U8_TRUNCATE_IF_INCOMPLETE(s, 0, whole);
      if (whole > 0) n = whole;
    }
    UErrorCode status =
        AppendGrowing(&units, &used, limit,
                      [&](UChar* dest, int32_t cap, UErrorCode* err) {
                        int32_t len = 0;
                        u_strFromUTF8(dest, cap, &len, source + done, n, err);
                        return len;
                      });
    if (U_FAILURE(status)) return status;
    done += n;
  }
  out->AllocateSufficientStorage(used * sizeof(UChar));
  memcpy(**out, *units, used * sizeof(UChar));
  return U_ZERO_ERROR;
}

UErrorCode TranscodeUtf8FromUcs2(MaybeStackBuffer<char>* out,
                                 const char* source, size_t length,
                                 size_t piece) {
  MaybeStackBuffer<UChar> units;
  ReadUcs2(&units, source, length);
  const size_t count = units.length();
  size_t used = 0;
  out->SetLength(0);
  for (size_t done = 0; done < count;) {
    const size_t stop = Ucs2PieceEnd(*units, done, count, piece);
    UErrorCode status =
        AppendGrowing(out, &used, Buffer::kMaxLength,
                      [&](char* dest, int32_t cap, UErrorCode* err) {
                        int32_t len = 0;
                        u_strToUTF8(dest, cap, &len, *units + done,
                                    static_cast<int32_t>(stop - done), err);
                        return len;
                      });
    if (U_FAILURE(status)) {
      out->SetLength(0);
      return status;
    }
    done = stop;
  }
  out->SetLength(used);
  return U_ZERO_ERROR;
}

// Single-byte targets: one byte per unit, "?" for what they lack.
UErrorCode TranscodeFromUcs2(MaybeStackBuffer<char>* out, const char* source,
                             size_t length, enum encoding to, size_t piece) {
  Converter to_conv(IcuName(to));
  SetQuestionMarkSubstitution(&to_conv);
  MaybeStackBuffer<UChar> units;
  ReadUcs2(&units, source, length);
  const size_t count = units.length();
  out->AllocateSufficientStorage(count);
  size_t used = 0;
  UErrorCode status = U_ZERO_ERROR;
  for (size_t done = 0; done < count && U_SUCCESS(status);) {
    const size_t stop = Ucs2PieceEnd(*units, done, count, piece);
    const int32_t n = static_cast<int32_t>(stop - done);
    used += ucnv_fromUChars(to_conv.conv(), **out + used, n, *units + done, n,
                            &status);
    done = stop;
  }
  if (U_FAILURE(status)) {
    out->SetLength(0);
    return status;
  }
  out->SetLength(used);
  return U_ZERO_ERROR;
}

bool IsTranscodable(enum encoding enc) {
  return enc == ASCII || enc == UTF8 || enc == UCS2 || enc == LATIN1;
}

// ---- Binding methods -------------------------------------------------------

void TranscodeBuffer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  ArrayBufferViewContents<char> source(args[0]);
  const enum encoding from = ParseEncoding(isolate, args[1], BUFFER);
  const enum encoding to = ParseEncoding(isolate, args[2], BUFFER);
  MaybeStackBuffer<char> out;
  UErrorCode status =
      i18n::Transcode(&out, source.data(), source.length(), from, to);
  if (U_FAILURE(status)) {
    return args.GetReturnValue().Set(Integer::New(isolate, status));
  }
  Local<Object> result;
  // A failure here has thrown already.
  if (Buffer::New(env, &out).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

void ICUErrorName(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsInt32());
  UErrorCode status =
      static_cast<UErrorCode>(args[0].As<Int32>()->Value());
  args.GetReturnValue().Set(OneByteString(env->isolate(), u_errorName(status)));
}

// One decoder of TextDecoder; its converter keeps a stream's state between
// calls.
class ConverterObject final : public BaseObject, Converter {
 public:
  enum ConverterFlags {
    CONVERTER_FLAGS_FLUSH = 0x1,
    CONVERTER_FLAGS_FATAL = 0x2,
    CONVERTER_FLAGS_IGNORE_BOM = 0x4,
    CONVERTER_FLAGS_UNICODE = 0x8,
    CONVERTER_FLAGS_BOM_SEEN = 0x10,
  };

  ConverterObject(Environment* env, Local<Object> wrap, UConverter* converter,
                  int flags, const char* sub = nullptr)
      : BaseObject(env, wrap), Converter(converter, sub), flags_(flags) {
    MakeWeak();
    switch (ucnv_getType(converter)) {
      case UCNV_UTF8:
      case UCNV_UTF16_BigEndian:
      case UCNV_UTF16_LittleEndian:
        flags_ |= CONVERTER_FLAGS_UNICODE;
        break;
      default:
        break;
    }
  }

  static void Create(const FunctionCallbackInfo<Value>& args);
  static void Decode(const FunctionCallbackInfo<Value>& args);
  static void Has(const FunctionCallbackInfo<Value>& args);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ConverterObject)
  SET_SELF_SIZE(ConverterObject)

 private:
  bool unicode() const { return flags_ & CONVERTER_FLAGS_UNICODE; }
  bool ignore_bom() const { return flags_ & CONVERTER_FLAGS_IGNORE_BOM; }
  bool bom_seen() const { return flags_ & CONVERTER_FLAGS_BOM_SEEN; }
  void set_bom_seen(bool seen) {
    if (seen)
      flags_ |= CONVERTER_FLAGS_BOM_SEEN;
    else
      flags_ &= ~CONVERTER_FLAGS_BOM_SEEN;
  }

  int flags_ = 0;
};

void ConverterObject::Has(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 1);
  Utf8Value label(env->isolate(), args[0]);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(*label, &status);
  args.GetReturnValue().Set(!U_FAILURE(status));
  ucnv_close(conv);
}

void ConverterObject::Create(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Local<ObjectTemplate> t = env->i18n_converter_template();
  Local<Object> obj;
  if (!t->NewInstance(env->context()).ToLocal(&obj)) return;

  CHECK_GE(args.Length(), 2);
  Utf8Value label(env->isolate(), args[0]);
  const int flags = static_cast<int>(
      args[1]->Uint32Value(env->context()).ToChecked());
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(*label, &status);
  if (U_FAILURE(status)) return;
  if (flags & CONVERTER_FLAGS_FATAL) {
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                        nullptr, &status);
  }
  ConverterObject* converter = new ConverterObject(env, obj, conv, flags);
  SetQuestionMarkSubstitution(converter);
  args.GetReturnValue().Set(obj);
}

void ConverterObject::Decode(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 4);
  ConverterObject* converter;
  ASSIGN_OR_THROW_UNWRAP_ARG(&converter, args[0], "a Converter");

  if (!(args[1]->IsArrayBuffer() || args[1]->IsSharedArrayBuffer() ||
        args[1]->IsArrayBufferView())) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env,
        "The \"input\" argument must be an instance of "
        "SharedArrayBuffer, ArrayBuffer or ArrayBufferView.");
  }
  ArrayBufferViewContents<char> input(args[1]);
  const int flags = static_cast<int>(
      args[2]->Uint32Value(env->context()).ToChecked());
  CHECK(args[3]->IsString());
  Local<String> encoding = args[3].As<String>();
  const bool flush = flags & CONVERTER_FLAGS_FLUSH;
  UConverter* conv = converter->conv();

  size_t limit = input.length();
  if (flush) {
    limit = std::max(limit, static_cast<size_t>(std::max<int32_t>(
                                0, ucnv_toUCountPending(conv, nullptr))));
  }
  // Beyond the longest string nothing can be returned, so the output never
  // grows past it.
  MaybeStackBuffer<UChar> result;
  const size_t capacity = 2 * converter->min_char_size() * limit;
  UErrorCode status =
      i18n::Decode(conv, input.data(), input.length(), flush, capacity,
                   kStringMaxLength + 1, &result);
  if (U_SUCCESS(status)) {
    size_t length = result.length();
    const UChar* units = *result;
    if (capacity > 0 && length > 0 && converter->unicode() &&
        !converter->ignore_bom() && !converter->bom_seen()) {
      converter->set_bom_seen(true);
      if (units[0] == 0xFEFF) {
        units++;
        length--;
      }
    }
    Local<Value> error;
    Local<Value> ret;
    if (StringBytes::Encode(env->isolate(),
                            reinterpret_cast<const uint16_t*>(units), length,
                            &error)
            .ToLocal(&ret)) {
      args.GetReturnValue().Set(ret);
    } else {
      status = U_BUFFER_OVERFLOW_ERROR;
    }
  }
  if (U_FAILURE(status)) {
    Utf8Value name(env->isolate(), encoding);
    THROW_ERR_ENCODING_INVALID_ENCODED_DATA(
        env, "The encoded data was not valid for encoding %s", *name);
  }
  if (flush) {
    // The next call starts a new stream.
    converter->set_bom_seen(false);
    converter->reset();
  }
}

// Terminal columns of one code point, after its East Asian Width.
uint32_t ColumnWidth(UChar32 c, bool ambiguous_as_full_width) {
  const int eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  switch (eaw) {
    case U_EA_FULLWIDTH:
    case U_EA_WIDE:
      return 2;
    case U_EA_AMBIGUOUS:
      if (ambiguous_as_full_width) return 2;
      [[fallthrough]];
    case U_EA_NEUTRAL:
      if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) return 2;
      [[fallthrough]];
    case U_EA_HALFWIDTH:
    case U_EA_NARROW:
    default:
      if (c == 0x00AD) return 1;  // The soft hyphen is printed.
      const uint32_t zero_width_mask = U_GC_CC_MASK | U_GC_CF_MASK |
                                       U_GC_MN_MASK | U_GC_ME_MASK;
      if (U_GET_GC_MASK(c) & zero_width_mask) return 0;
      if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER)) return 0;
      return 1;
  }
}

void GetStringWidth(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  const bool ambiguous_as_full_width = args[1]->IsTrue();
  const bool expand_emoji_sequence =
      !args[2]->IsBoolean() || args[2]->IsTrue();

  TwoByteValue value(env->isolate(), args[0]);
  const UChar* str = reinterpret_cast<const UChar*>(*value);
  const size_t n = value.length();
  uint32_t width = 0;
  UChar32 previous = 0;
  for (size_t i = 0; i < n;) {
    UChar32 c = str[i++];
    if (U16_IS_LEAD(c) && i < n && U16_IS_TRAIL(str[i]))
      c = U16_GET_SUPPLEMENTARY(c, str[i++]);
    // An emoji joined to the one before is drawn as part of it.
    if (!expand_emoji_sequence && previous == 0x200D &&
        (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
         u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER))) {
      previous = c;
      continue;
    }
    width += ColumnWidth(c, ambiguous_as_full_width);
    previous = c;
  }
  args.GetReturnValue().Set(width);
}

// The script forms of the IDNA conversions.
template <bool kToASCII>
void ConvertDomain(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value input(env->isolate(), args[0]);
  MaybeStackBuffer<char> buf;
  int32_t len;
  if constexpr (kToASCII) {
    const idna_mode mode = args[1]->BooleanValue(env->isolate())
                               ? idna_mode::kLenient
                               : idna_mode::kDefault;
    len = i18n::ToASCII(&buf, *input, input.length(), mode);
  } else {
    len = i18n::ToUnicode(&buf, *input, input.length());
  }
  if (len < 0) {
    return THROW_ERR_INVALID_ARG_VALUE(
        env, kToASCII ? "Cannot convert name to ASCII"
                      : "Cannot convert name to Unicode");
  }
  Local<String> result;
  if (String::NewFromUtf8(env->isolate(), *buf, NewStringType::kNormal, len)
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

}  // namespace

// ---- Native interface ------------------------------------------------------

int32_t ToASCII(MaybeStackBuffer<char>* buf, const char* input, size_t length,
                idna_mode mode) {
  uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                     UIDNA_NONTRANSITIONAL_TO_ASCII;
  if (mode == idna_mode::kStrict) options |= UIDNA_USE_STD3_RULES;
  uint32_t errors = 0;
  int32_t len =
      Convert(buf, input, length, options, uidna_nameToASCII_UTF8, &errors);
  if (len < 0) return -1;
  errors &= ~kIgnoredHyphenErrors;
  if (mode != idna_mode::kStrict) errors &= ~kIgnoredLengthErrors;
  if (mode != idna_mode::kLenient && errors != 0) {
    buf->SetLength(0);
    return -1;
  }
  return len;
}

int32_t ToUnicode(MaybeStackBuffer<char>* buf, const char* input,
                  size_t length) {
  uint32_t errors = 0;
  return Convert(buf, input, length, UIDNA_NONTRANSITIONAL_TO_UNICODE,
                 uidna_nameToUnicodeUTF8, &errors);
}

UErrorCode Transcode(MaybeStackBuffer<char>* out, const char* source,
                     size_t length, enum encoding from, enum encoding to,
                     size_t piece) {
  CHECK_GE(piece, 4);
  CHECK_LE(piece, kMaxIcuLength);
  out->SetLength(0);
  if (!IsTranscodable(from) || !IsTranscodable(to))
    return U_ILLEGAL_ARGUMENT_ERROR;
  if (length == 0) return U_ZERO_ERROR;
  if (to == UCS2 && (from == ASCII || from == LATIN1))
    return TranscodeToUcs2(out, source, length, from, piece);
  if (to == UCS2 && from == UTF8)
    return TranscodeUcs2FromUtf8(out, source, length, piece);
  if (from == UCS2 && to == UTF8)
    return TranscodeUtf8FromUcs2(out, source, length, piece);
  if (from == UCS2 && to != UCS2)
    return TranscodeFromUcs2(out, source, length, to, piece);
  return TranscodeGeneric(out, source, length, from, to, piece);
}

UErrorCode Decode(UConverter* converter, const char* source, size_t length,
                  bool flush, size_t capacity, size_t max_units,
                  MaybeStackBuffer<UChar>* out, size_t piece) {
  CHECK_GE(piece, 4);
  capacity = std::min(capacity, max_units);
  out->SetLength(0);
  if (capacity > 0) out->AllocateSufficientStorage(capacity);
  const char* const source_end = source + length;
  UChar* target = **out;
  UErrorCode status = U_ZERO_ERROR;
  for (;;) {
    const char* source_limit =
        source + std::min<size_t>(piece, source_end - source);
    UChar* const target_end = **out + capacity;
    UChar* target_limit =
        target + std::min<size_t>(piece, target_end - target);
    const bool last = source_limit == source_end;
    ucnv_toUnicode(converter, &target, target_limit, &source, source_limit,
                   nullptr, flush && last, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // ICU keeps what did not fit and hands it over on the next call.
      const size_t used = target - **out;
      if (target_limit == target_end) {
        if (capacity >= max_units) break;
        capacity = std::min(std::max<size_t>(capacity * 2, 1024), max_units);
        out->AllocateSufficientStorage(capacity);
        target = **out + used;
      }
      status = U_ZERO_ERROR;
      continue;
    }
    if (U_FAILURE(status) || last) break;
  }
  out->SetLength(U_SUCCESS(status) ? target - **out : 0);
  return status;
}

bool InitializeICUDirectory(const std::string& path) {
  if (path.empty()) return true;
  u_setDataDirectory(path.c_str());
  UErrorCode status = U_ZERO_ERROR;
  u_init(&status);
  // A warning means the data was not found where it was asked for.
  return status == U_ZERO_ERROR;
}

void SetDefaultTimeZone(const char* tzid) {
  const size_t length = strlen(tzid) + 1;
  MaybeStackBuffer<UChar, 256> id(length);
  u_charsToUChars(tzid, *id, static_cast<int32_t>(length));
  UErrorCode status = U_ZERO_ERROR;
  ucal_setDefaultTimeZone(*id, &status);
  CHECK(U_SUCCESS(status));
}

// ---- Binding ---------------------------------------------------------------

void Initialize(Local<Object> target,
                Local<Value> unused,
                Local<Context> context,
                void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  SetMethodNoSideEffect(context, target, "toUnicode", ConvertDomain<false>);
  SetMethodNoSideEffect(context, target, "toASCII", ConvertDomain<true>);
  SetMethodNoSideEffect(context, target, "getStringWidth", GetStringWidth);
  SetMethodNoSideEffect(context, target, "icuErrName", ICUErrorName);
  SetMethod(context, target, "transcode", TranscodeBuffer);

  // Decoders are made only by getConverter.
  Local<FunctionTemplate> t = FunctionTemplate::New(isolate);
  t->Inherit(BaseObject::GetConstructorTemplate(env));
  t->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "Converter"));
  env->set_i18n_converter_template(t->InstanceTemplate());

  SetMethod(context, target, "getConverter", ConverterObject::Create);
  SetMethod(context, target, "decode", ConverterObject::Decode);
  SetMethod(context, target, "hasConverter", ConverterObject::Has);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(&ConvertDomain<false>);
  registry->Register(&ConvertDomain<true>);
  registry->Register(GetStringWidth);
  registry->Register(ICUErrorName);
  registry->Register(TranscodeBuffer);
  registry->Register(ConverterObject::Create);
  registry->Register(ConverterObject::Decode);
  registry->Register(ConverterObject::Has);
}

}  // namespace i18n
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(icu, vorn::i18n::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(icu, vorn::i18n::RegisterExternalReferences)
