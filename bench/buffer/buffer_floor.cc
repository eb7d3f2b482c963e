// The floor of bench/buffer/run.sh: the least work that gives each case's
// result, on plain memory. Every result goes into fresh memory, as the
// runtime's does, so that both pay for first touching it.
//
//   buffer_floor prepare DIR MiB   writes the inputs both sides read
//   buffer_floor CASE DIR          prints the seconds one CASE took
//
// Cases: base64-encode base64-decode hex-encode hex-decode utf8-from-ascii
// utf8-from-mixed utf8-tostring-mixed indexof-16 indexof-byte.
#include <sys/mman.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base64.h"
#include "string_bytes.h"

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string Read(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    perror(path.c_str());
    exit(1);
  }
  std::string data;
  char chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) data.append(chunk, n);
  fclose(f);
  return data;
}

void Write(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(data.data(), 1, data.size(), f) != data.size()) {
    perror(path.c_str());
    exit(1);
  }
  fclose(f);
}

size_t Utf8ToUtf16(const uint8_t* s, size_t n, char16_t* out);

// The 16-byte needle that the search cases look for, once, at the end.
const char kNeedle[] = "needle-at-theEND";

int Prepare(const std::string& dir, size_t mib) {
  const size_t size = mib << 20;
  std::mt19937_64 rng(1);
  std::string binary(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t v = rng();
    memcpy(&binary[i], &v, 8);
  }
  Write(dir + "/binary", binary);
  std::string b64(vorn::Base64EncodedSize(size), '\0');
  vorn::base64_encode(binary.data(), size, b64.data(), b64.size());
  Write(dir + "/base64", b64);
  Write(dir + "/hex", vorn::StringBytes::hex_encode(binary.data(), size));
  // Mostly ASCII with some two- to four-byte characters, like real text.
  std::string text;
  text.reserve(size + 16);
  const char* words[] = {"The quick brown fox ", "jumps over ",
                         "caf\xC3\xA9 ", "\xE2\x82\xAC" "10 ",
                         "\xF0\x9F\x98\x80 ", "lazy dogs.\n"};
  while (text.size() < size) text += words[rng() % 6];
  while (text.size() > size) text.pop_back();
  while ((static_cast<uint8_t>(text.back()) & 0x80) != 0) text.pop_back();
  Write(dir + "/mixed", text);
  std::string utf16(text.size() * 2, '\0');
  utf16.resize(2 * Utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()),
                               text.size(),
                               reinterpret_cast<char16_t*>(utf16.data())));
  Write(dir + "/mixed-utf16", utf16);
  std::string ascii(size, '\0');
  for (size_t i = 0; i < size; i++) ascii[i] = "abcdefghijklmnop \n"[rng() % 18];
  Write(dir + "/ascii", ascii);
  // ASCII text with the needle at its very end.
  memcpy(&ascii[size - 16], kNeedle, 16);
  Write(dir + "/haystack", ascii);
  return 0;
}

// Fresh memory that is neither touched nor zeroed until written.
char* Fresh(size_t n) {
  void* p = malloc(n);
  if (p == nullptr) abort();
  return static_cast<char*>(p);
}

// Latin-1 to UTF-8: the ASCII runs a word at a time.
size_t Latin1ToUtf8(const uint8_t* s, size_t n, char* out) {
  size_t i = 0;
  size_t o = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        memcpy(out + o, &w, 8);
        i += 8;
        o += 8;
        continue;
      }
    }
    const uint8_t c = s[i++];
    if (c < 0x80) {
      out[o++] = static_cast<char>(c);
    } else {
      out[o++] = static_cast<char>(0xC0 | (c >> 6));
      out[o++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return o;
}

// UTF-16 to UTF-8, four ASCII units at a time.
size_t Utf16ToUtf8(const char16_t* s, size_t n, char* out) {
  size_t i = 0;
  size_t o = 0;
  while (i < n) {
    if (i + 4 <= n) {
      uint64_t w;
      memcpy(&w, s + i, 8);
      if ((w & 0xFF80FF80FF80FF80ull) == 0) {
        out[o] = static_cast<char>(s[i]);
        out[o + 1] = static_cast<char>(s[i + 1]);
        out[o + 2] = static_cast<char>(s[i + 2]);
        out[o + 3] = static_cast<char>(s[i + 3]);
        i += 4;
        o += 4;
        continue;
      }
    }
    uint32_t c = s[i++];
    if (c < 0x80) {
      out[o++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[o++] = static_cast<char>(0xC0 | (c >> 6));
      out[o++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if ((c & 0xFC00) == 0xD800 && i < n && (s[i] & 0xFC00) == 0xDC00) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
      out[o++] = static_cast<char>(0xF0 | (c >> 18));
      out[o++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      if ((c & 0xF800) == 0xD800) c = 0xFFFD;
      out[o++] = static_cast<char>(0xE0 | (c >> 12));
      out[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return o;
}

// Valid UTF-8 to UTF-16 (the input is known to be valid: the runtime's
// own checks cost it, not the floor).
size_t Utf8ToUtf16(const uint8_t* s, size_t n, char16_t* out) {
  size_t i = 0;
  size_t o = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        for (int k = 0; k < 8; k++) out[o + k] = s[i + k];
        i += 8;
        o += 8;
        continue;
      }
    }
    const uint8_t c = s[i];
    if (c < 0x80) {
      out[o++] = c;
      i += 1;
    } else if (c < 0xE0) {
      out[o++] = static_cast<char16_t>((c & 0x1F) << 6 | (s[i + 1] & 0x3F));
      i += 2;
    } else if (c < 0xF0) {
      out[o++] = static_cast<char16_t>((c & 0x0F) << 12 |
                                       (s[i + 1] & 0x3F) << 6 |
                                       (s[i + 2] & 0x3F));
      i += 3;
    } else {
      uint32_t cp = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 |
                    (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
      cp -= 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 | (cp >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
      i += 4;
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "prepare") == 0) {
    return Prepare(argv[2], strtoul(argv[3], nullptr, 10));
  }
  if (argc != 3) {
    fprintf(stderr, "usage: buffer_floor prepare DIR MiB | CASE DIR\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::string dir = argv[2];
  double start = 0;
  double took = -1;
  size_t check = 0;
  if (name == "base64-encode") {
    const std::string in = Read(dir + "/binary");
    start = Now();
    const size_t n = vorn::Base64EncodedSize(in.size());
    char* out = Fresh(n);
    check = vorn::base64_encode(in.data(), in.size(), out, n);
    took = Now() - start;
    free(out);
  } else if (name == "base64-decode") {
    const std::string in = Read(dir + "/base64");
    start = Now();
    const size_t n = vorn::Base64DecodedSize(in.data(), in.size());
    char* out = Fresh(n);
    check = vorn::base64_decode(out, n, in.data(), in.size());
    took = Now() - start;
    free(out);
  } else if (name == "hex-encode") {
    const std::string in = Read(dir + "/binary");
    start = Now();
    char* out = Fresh(in.size() * 2);
    check = vorn::StringBytes::hex_encode(in.data(), in.size(), out,
                                          in.size() * 2);
    took = Now() - start;
    free(out);
  } else if (name == "hex-decode") {
    const std::string in = Read(dir + "/hex");
    start = Now();
    char* out = Fresh(in.size() / 2);
    check = vorn::hex_decode(out, in.size() / 2, in.data(), in.size());
    took = Now() - start;
    free(out);
  } else if (name == "utf8-from-ascii") {
    const std::string in = Read(dir + "/ascii");
    start = Now();
    char* out = Fresh(in.size() * 2);
    check = Latin1ToUtf8(reinterpret_cast<const uint8_t*>(in.data()),
                         in.size(), out);
    took = Now() - start;
    free(out);
  } else if (name == "utf8-from-mixed" || name == "utf8-tostring-mixed") {
    const std::string in = Read(dir + "/mixed");
    char16_t* units;
    if (name == "utf8-tostring-mixed") {
      start = Now();
      units = reinterpret_cast<char16_t*>(Fresh(in.size() * 2));
      check = Utf8ToUtf16(reinterpret_cast<const uint8_t*>(in.data()),
                          in.size(), units);
      took = Now() - start;
    } else {
      units = reinterpret_cast<char16_t*>(Fresh(in.size() * 2));
      const size_t count = Utf8ToUtf16(
          reinterpret_cast<const uint8_t*>(in.data()), in.size(), units);
      start = Now();
      char* out = Fresh(count * 3);
      check = Utf16ToUtf8(units, count, out);
      took = Now() - start;
      if (check != in.size() || memcmp(out, in.data(), check) != 0) {
        fprintf(stderr, "UTF-8 round trip failed\n");
        return 1;
      }
      free(out);
    }
    free(units);
  } else if (name == "indexof-16" || name == "indexof-byte") {
    const std::string in = Read(dir + "/haystack");
    start = Now();
    const void* at =
        name == "indexof-16"
            ? memmem(in.data(), in.size(), kNeedle, 16)
            : memchr(in.data(), kNeedle[13], in.size());
    took = Now() - start;
    check = at == nullptr ? 0 : static_cast<const char*>(at) - in.data();
  } else {
    fprintf(stderr, "buffer_floor: no case %s\n", name.c_str());
    return 2;
  }
  // The result is used, so that nothing is optimised away.
  fprintf(stderr, "%zu\n", check);
  printf("%.6f\n", took);
  return 0;
}
