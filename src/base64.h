// Base64 in both alphabets: a vectorised encoder and the lenient decoder
// that every string-to-bytes path of the runtime shares.
#ifndef SRC_BASE64_H_
#define SRC_BASE64_H_

#include <cstddef>
#include <cstdint>

namespace vorn {

enum class Base64Mode { NORMAL, URL };

// NORMAL pads with "=" to a multiple of 4; URL never pads.
inline constexpr size_t Base64EncodedSize(size_t size,
                                          Base64Mode mode = Base64Mode::NORMAL) {
  return mode == Base64Mode::NORMAL ? ((size + 2) / 3 * 4)
                                    : size / 3 * 4 + (size % 3 == 0   ? 0
                                                      : size % 3 == 1 ? 2
                                                                      : 3);
}

// Writes Base64EncodedSize(slen, mode) symbols and returns that count; dlen
// must be at least that much.
size_t base64_encode(const char* src,
                     size_t slen,
                     char* dst,
                     size_t dlen,
                     Base64Mode mode = Base64Mode::NORMAL);

// Symbols of either alphabet give 0 to 63; CR, LF and space give -2, every
// other byte -1 (read as unsigned, everything but a symbol is >= 64).
extern const int8_t unbase64_table[256];

inline uint8_t unbase64(uint8_t c) {
  return static_cast<uint8_t>(unbase64_table[c]);
}

// n symbols with at most two trailing "=" already removed.
inline constexpr size_t Base64DecodedSizeFast(size_t size) {
  return size < 2 ? 0 : size / 4 * 3 + (size % 4 + 1) / 2;
}

// Upper bound of the decoded bytes: one or two trailing "=" are not counted.
template <typename TypeName>
size_t Base64DecodedSize(const TypeName* src, size_t size) {
  if (size < 2) return 0;
  if (src[size - 1] == '=') {
    size--;
    if (src[size - 1] == '=') size--;
  }
  return Base64DecodedSizeFast(size);
}

// One group of four symbols from *i, skipping non-symbols; false when
// decoding must stop ("=", end of the source, or the destination is full).
template <typename TypeName>
bool base64_decode_group_slow(char* const dst,
                              const size_t dstlen,
                              const TypeName* const src,
                              const size_t srclen,
                              size_t* const i,
                              size_t* const k) {
  uint8_t hi;
  uint8_t lo;
#define V(expr)                                                               \
  for (;;) {                                                                  \
    const uint8_t c = static_cast<uint8_t>(src[*i]);                          \
    lo = unbase64(c);                                                         \
    *i += 1;                                                                  \
    if (lo < 64) break;                                                       \
    if (c == '=' || *i >= srclen) return false;                               \
  }                                                                           \
  expr;                                                                       \
  if (*i >= srclen) return false;                                             \
  if (*k >= dstlen) return false;                                             \
  hi = lo;
  V(/* first symbol: no byte yet */);
  V(dst[(*k)++] = static_cast<char>(((hi & 0x3F) << 2) | ((lo & 0x30) >> 4)));
  V(dst[(*k)++] = static_cast<char>(((hi & 0x0F) << 4) | ((lo & 0x3C) >> 2)));
  V(dst[(*k)++] = static_cast<char>(((hi & 0x03) << 6) | ((lo & 0x3F) >> 0)));
#undef V
  return true;
}

// Whole runs of clean symbols decoded 32 at a time; returns how many groups
// of four it consumed (each gives three bytes). Defined for bytes only.
size_t base64_decode_blocks(char* dst,
                            size_t dst_groups,
                            const char* src,
                            size_t src_groups);

template <typename TypeName>
size_t base64_decode_fast(char* const dst,
                          const size_t dstlen,
                          const TypeName* const src,
                          const size_t srclen,
                          const size_t decoded_size) {
  const size_t available = dstlen < decoded_size ? dstlen : decoded_size;
  const size_t max_k = available / 3 * 3;
  size_t max_i = srclen / 4 * 4;
  size_t i = 0;
  size_t k = 0;
  while (i < max_i && k < max_k) {
    if constexpr (sizeof(TypeName) == 1) {
      const size_t groups = base64_decode_blocks(
          dst + k, (max_k - k) / 3, reinterpret_cast<const char*>(src) + i,
          (max_i - i) / 4);
      i += groups * 4;
      k += groups * 3;
      if (i >= max_i || k >= max_k) break;
    }
    const uint32_t v = static_cast<uint32_t>(unbase64(static_cast<uint8_t>(src[i]))) << 24 |
                       static_cast<uint32_t>(unbase64(static_cast<uint8_t>(src[i + 1]))) << 16 |
                       static_cast<uint32_t>(unbase64(static_cast<uint8_t>(src[i + 2]))) << 8 |
                       static_cast<uint32_t>(unbase64(static_cast<uint8_t>(src[i + 3])));
    if (v & 0x80808080) {
      if (!base64_decode_group_slow(dst, dstlen, src, srclen, &i, &k)) return k;
      max_i = i + (srclen - i) / 4 * 4;  // The groups start anew after a skip.
    } else {
      dst[k + 0] = static_cast<char>(((v >> 22) & 0xFC) | ((v >> 20) & 0x03));
      dst[k + 1] = static_cast<char>(((v >> 12) & 0xF0) | ((v >> 10) & 0x0F));
      dst[k + 2] = static_cast<char>(((v >> 2) & 0xC0) | ((v >> 0) & 0x3F));
      i += 4;
      k += 3;
    }
  }
  if (i < srclen && k < dstlen) {
    base64_decode_group_slow(dst, dstlen, src, srclen, &i, &k);
  }
  return k;
}

template <typename TypeName>
size_t base64_decode(char* const dst,
                     const size_t dstlen,
                     const TypeName* const src,
                     const size_t srclen) {
  const size_t decoded_size = Base64DecodedSize(src, srclen);
  return base64_decode_fast(dst, dstlen, src, srclen, decoded_size);
}

}  // namespace vorn

#endif  // SRC_BASE64_H_
