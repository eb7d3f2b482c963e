// Conversions between script strings and bytes in every encoding.
#ifndef SRC_STRING_BYTES_H_
#define SRC_STRING_BYTES_H_

#include <string>

#include "util.h"
#include "v8.h"
#include "vorn.h"

namespace vorn {

// The engine's longest string in UTF-16 units, as scripts see it through
// kStringMaxLength.
constexpr size_t kStringMaxLength = 0x1FFFFFE8;

// Results this long or longer keep their characters outside the engine heap.
constexpr size_t kExternStringMinLength = 1031913;

enum encoding ParseEncoding(const char* encoding,
                            enum encoding default_encoding = LATIN1);

class StringBytes {
 public:
  // Decodes a string into inline storage, or into the heap when it is long.
  class InlineDecoder : public MaybeStackBuffer<char> {
   public:
    v8::Maybe<bool> Decode(v8::Isolate* isolate,
                           v8::Local<v8::String> string,
                           enum encoding enc);
    inline size_t size() const { return length(); }
  };

  // A cheap upper bound of the bytes Write produces; Nothing when the value
  // cannot be turned into a string (its exception is pending).
  static v8::Maybe<size_t> StorageSize(v8::Isolate* isolate,
                                       v8::Local<v8::Value> val,
                                       enum encoding enc);

  // The bytes Write produces (an upper bound for base64).
  static v8::Maybe<size_t> Size(v8::Isolate* isolate,
                                v8::Local<v8::Value> val,
                                enum encoding enc);

  // Writes at most buflen bytes, no terminator; returns the count.
  static size_t Write(v8::Isolate* isolate,
                      char* buf,
                      size_t buflen,
                      v8::Local<v8::Value> val,
                      enum encoding enc);

  // Whole code units, little-endian, at any alignment of buf.
  static size_t WriteUCS2(v8::Isolate* isolate,
                          char* buf,
                          size_t buflen,
                          v8::Local<v8::String> str,
                          int flags);

  // A string (a Buffer for BUFFER); on failure an empty handle with the
  // error in *error. Never throws.
  static v8::MaybeLocal<v8::Value> Encode(v8::Isolate* isolate,
                                          const char* buf,
                                          size_t buflen,
                                          enum encoding encoding,
                                          v8::Local<v8::Value>* error);
  static v8::MaybeLocal<v8::Value> Encode(v8::Isolate* isolate,
                                          const uint16_t* buf,
                                          size_t buflen,
                                          v8::Local<v8::Value>* error);
  static v8::MaybeLocal<v8::Value> Encode(v8::Isolate* isolate,
                                          const char* buf,
                                          enum encoding encoding,
                                          v8::Local<v8::Value>* error);

  // Lower-case digits, high nibble first; returns 2 * slen.
  static size_t hex_encode(const char* src,
                           size_t slen,
                           char* dst,
                           size_t dlen);
  static std::string hex_encode(const char* src, size_t slen);
};

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or
// values above U+10FFFF.
bool IsValidUtf8(const char* data, size_t length);

// Decodes pairs of hexadecimal digits (either case) into at most len bytes;
// stops at the first bad pair and never looks at an unpaired last digit.
template <typename TypeName>
size_t hex_decode(char* buf, size_t len, const TypeName* src, size_t srclen);

}  // namespace vorn

#endif  // SRC_STRING_BYTES_H_
