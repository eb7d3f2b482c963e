#include "base64.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORN_BASE64_X86 1
#endif

#include "util.h"

namespace vorn {

// clang-format off
const int8_t unbase64_table[256] = {
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2, -1, -1, -2, -1, -1,
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 62, -1, 62, -1, 63,
  52, 53, 54, 55, 56, 57, 58, 59, 60, 61, -1, -1, -1, -1, -1, -1,
  -1,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,
  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, -1, -1, -1, -1, 63,
  -1, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
  41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, -1, -1, -1, -1, -1,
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

namespace {

const char base64_table[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char base64_table_url[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Whole groups of three bytes; returns how many bytes of src it consumed.
size_t EncodeGroupsScalar(const uint8_t* src,
                          size_t slen,
                          char* dst,
                          const char* table) {
  size_t i = 0;
  for (; i + 3 <= slen; i += 3, dst += 4) {
    const uint32_t v = src[i] << 16 | src[i + 1] << 8 | src[i + 2];
    dst[0] = table[v >> 18];
    dst[1] = table[(v >> 12) & 63];
    dst[2] = table[(v >> 6) & 63];
    dst[3] = table[v & 63];
  }
  return i;
}

#ifdef VORN_BASE64_X86

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// 24 input bytes to 32 symbols per step: each 32-bit lane gets bytes
// (b, a, c, b) of one group, from which multiplies pull the four 6-bit
// indices into byte positions; a shuffle table then adds the offset of each
// index's range to reach its symbol.
__attribute__((target("avx2"))) size_t EncodeGroupsAvx2(const uint8_t* src,
                                                         size_t slen,
                                                         char* dst,
                                                         bool url) {
  const __m256i shuf = _mm256_setr_epi8(
      1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
      1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i offsets = url
      ? _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -17, 32,
                         65, 0, 0, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4,
                         -17, 32, 65, 0, 0)
      : _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16,
                         65, 0, 0, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4,
                         -19, -16, 65, 0, 0);
  size_t i = 0;
  // Each 16-byte load reads 4 bytes past its 12 useful ones.
  for (; i + 28 <= slen; i += 24, dst += 32) {
    const __m128i lo =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i hi =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 12));
    __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    in = _mm256_shuffle_epi8(in, shuf);
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    const __m256i indices = _mm256_or_si256(t1, t3);
    __m256i reduced = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    const __m256i below26 =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
    reduced = _mm256_or_si256(
        reduced, _mm256_and_si256(below26, _mm256_set1_epi8(13)));
    const __m256i out =
        _mm256_add_epi8(indices, _mm256_shuffle_epi8(offsets, reduced));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
  }
  return i;
}

// Validates 32 symbols of either alphabet and packs them into 24 bytes;
// stops at the first block holding anything that is not a symbol.
__attribute__((target("avx2"))) size_t DecodeBlocksAvx2(char* dst,
                                                         size_t dst_groups,
                                                         const char* src,
                                                         size_t src_groups) {
  size_t done = 0;
  const __m256i pack_shuf = _mm256_setr_epi8(
      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i pack_perm = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  while (done + 8 <= src_groups && done + 8 <= dst_groups) {
    const __m256i c = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(src + done * 4));
    // Signed compares: bytes of 0x80 and above are negative and match none.
    const __m256i upper =
        _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(0x40)),
                         _mm256_cmpgt_epi8(_mm256_set1_epi8(0x5B), c));
    const __m256i lower =
        _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(0x60)),
                         _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7B), c));
    const __m256i digit =
        _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(0x2F)),
                         _mm256_cmpgt_epi8(_mm256_set1_epi8(0x3A), c));
    const __m256i plus =
        _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')),
                        _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-')));
    const __m256i slash =
        _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')),
                        _mm256_cmpeq_epi8(c, _mm256_set1_epi8('_')));
    const __m256i valid = _mm256_or_si256(
        _mm256_or_si256(upper, lower),
        _mm256_or_si256(digit, _mm256_or_si256(plus, slash)));
    if (_mm256_movemask_epi8(valid) != -1) break;
    __m256i values = _mm256_and_si256(
        upper, _mm256_sub_epi8(c, _mm256_set1_epi8(65)));
    values = _mm256_or_si256(
        values,
        _mm256_and_si256(lower, _mm256_sub_epi8(c, _mm256_set1_epi8(71))));
    values = _mm256_or_si256(
        values,
        _mm256_and_si256(digit, _mm256_add_epi8(c, _mm256_set1_epi8(4))));
    values = _mm256_or_si256(
        values, _mm256_and_si256(plus, _mm256_set1_epi8(62)));
    values = _mm256_or_si256(
        values, _mm256_and_si256(slash, _mm256_set1_epi8(63)));
    const __m256i ab = _mm256_maddubs_epi16(values,
                                            _mm256_set1_epi32(0x01400140));
    const __m256i abcd = _mm256_madd_epi16(ab, _mm256_set1_epi32(0x00011000));
    const __m256i packed = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(abcd, pack_shuf), pack_perm);
    char* out = dst + done * 3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16),
                     _mm256_extracti128_si256(packed, 1));
    done += 8;
  }
  return done;
}

#endif  // VORN_BASE64_X86

}  // namespace

size_t base64_encode(const char* src,
                     size_t slen,
                     char* dst,
                     size_t dlen,
                     Base64Mode mode) {
  const size_t n = Base64EncodedSize(slen, mode);
  CHECK_GE(dlen, n);
  const bool url = mode == Base64Mode::URL;
  const char* table = url ? base64_table_url : base64_table;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(src);
  size_t i = 0;
#ifdef VORN_BASE64_X86
  if (HasAvx2()) i = EncodeGroupsAvx2(in, slen, dst, url);
#endif
  char* out = dst + i / 3 * 4;
  const size_t rest = EncodeGroupsScalar(in + i, slen - i, out, table);
  i += rest;
  out += rest / 3 * 4;
  if (i + 1 == slen) {
    const uint8_t a = in[i];
    *out++ = table[a >> 2];
    *out++ = table[(a & 3) << 4];
    if (!url) {
      *out++ = '=';
      *out++ = '=';
    }
  } else if (i + 2 == slen) {
    const uint8_t a = in[i];
    const uint8_t b = in[i + 1];
    *out++ = table[a >> 2];
    *out++ = table[((a & 3) << 4) | (b >> 4)];
    *out++ = table[(b & 15) << 2];
    if (!url) *out++ = '=';
  }
  CHECK_EQ(static_cast<size_t>(out - dst), n);
  return n;
}

size_t base64_decode_blocks(char* dst,
                            size_t dst_groups,
                            const char* src,
                            size_t src_groups) {
#ifdef VORN_BASE64_X86
  if (HasAvx2()) return DecodeBlocksAvx2(dst, dst_groups, src, src_groups);
#endif
  return 0;
}

}  // namespace vorn
