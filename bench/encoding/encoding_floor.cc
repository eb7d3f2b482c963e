// The floor of bench/encoding/run.sh: ICU called straight from C on the
// same bytes, each result in fresh memory as the runtime's is.
//
//   encoding_floor prepare DIR MiB   writes the inputs both sides read
//   encoding_floor CASE DIR          prints the seconds one CASE took
//
// Cases: utf8-textdecoder, shift_jis-textdecoder, gb18030-textdecoder,
// windows-1252-textdecoder, latin1-transcode, utf8-textencoder.
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_timing.h"

namespace {

using bench::WriteFile;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string ReadFile(const std::string& path) {
  std::string data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    perror(path.c_str());
    exit(1);
  }
  char chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) data.append(chunk, n);
  fclose(f);
  return data;
}

// `sample` (UTF-8) repeated to `size` bytes in the ICU encoding `name`,
// cut at a character boundary.
std::string Repeat(const char* name, const std::string& sample, size_t size) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name, &status);
  std::vector<UChar> units(sample.size() + 1);
  int32_t n = 0;
  u_strFromUTF8(units.data(), units.size(), &n, sample.data(), sample.size(),
                &status);
  std::string one(n * 4 + 16, '\0');
  const int32_t len = ucnv_fromUChars(conv, one.data(), one.size(),
                                      units.data(), n, &status);
  ucnv_close(conv);
  if (U_FAILURE(status)) {
    fprintf(stderr, "%s: %s\n", name, u_errorName(status));
    exit(1);
  }
  one.resize(len);
  std::string out;
  out.reserve(size + one.size());
  while (out.size() + one.size() <= size) out += one;
  return out;
}

// Bytes of ICU encoding `name` to UTF-16 in fresh memory.
double IcuDecode(const char* name, const std::string& bytes) {
  const double start = Now();
  UChar* out = static_cast<UChar*>(malloc((bytes.size() * 2 + 16) * 2));
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name, &status);
  UChar* target = out;
  const char* source = bytes.data();
  ucnv_toUnicode(conv, &target, out + bytes.size() * 2 + 16, &source,
                 bytes.data() + bytes.size(), nullptr, true, &status);
  ucnv_close(conv);
  const double took = Now() - start;
  if (U_FAILURE(status)) abort();
  fprintf(stderr, "%d\n", static_cast<int>(target - out));
  free(out);
  return took;
}

struct Data {
  const char* name;  // file name, TextDecoder label and ICU name
  std::string sample;
};

int Prepare(const std::string& dir, size_t size) {
  const Data data[] = {
      {"utf-8",
       "The quick brown fox jumps over caf\xC3\xA9 \xE2\x82\xAC" "10 "
       "\xF0\x9F\x98\x80 lazy dogs.\n"},
      {"shift_jis",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB"
       "\xA0\xE3\x81\xA8 ASCII text \xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB"
       "\xE3\x83\x8A\xE3\x80\x82\n"},
      {"gb18030",
       "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE5\x92\x8C ASCII "
       "text \xE6\xB7\xB7\xE5\x90\x88\xE3\x80\x82\n"},
      {"windows-1252",
       "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xE2\x80\x94 "
       "na\xC3\xAFve \xE2\x82\xAC" "5.\n"},
      {"latin1", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xC3\xA9t\xC3\xA9.\n"},
  };
  for (const Data& d : data) {
    const char* icu = strcmp(d.name, "latin1") == 0 ? "iso-8859-1" : d.name;
    WriteFile(dir + "/" + d.name + ".bin", Repeat(icu, d.sample, size));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "prepare") == 0) {
    return Prepare(argv[2], strtoul(argv[3], nullptr, 10) << 20);
  }
  if (argc != 3) {
    fprintf(stderr, "usage: encoding_floor prepare DIR MiB | CASE DIR\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::string dir = argv[2];
  double took;
  const size_t dash = name.rfind('-');
  const std::string label = name.substr(0, dash);
  if (name == "latin1-transcode") {
    took = IcuDecode("iso-8859-1", ReadFile(dir + "/latin1.bin"));
  } else if (name == "utf8-textdecoder") {
    took = IcuDecode("utf-8", ReadFile(dir + "/utf-8.bin"));
  } else if (name == "utf8-textencoder") {
    const std::string utf8 = ReadFile(dir + "/utf-8.bin");
    std::vector<UChar> units(utf8.size() + 16);
    int32_t count = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), units.size(), &count, utf8.data(),
                  utf8.size(), &status);
    const double start = Now();
    char* out = static_cast<char*>(malloc(count * 3));
    int32_t n = 0;
    u_strToUTF8(out, count * 3, &n, units.data(), count, &status);
    took = Now() - start;
    if (U_FAILURE(status)) abort();
    fprintf(stderr, "%d\n", n);
    free(out);
  } else if (dash != std::string::npos && name.substr(dash) == "-textdecoder") {
    took = IcuDecode(label.c_str(), ReadFile(dir + "/" + label + ".bin"));
  } else {
    fprintf(stderr, "encoding_floor: no case %s\n", name.c_str());
    return 2;
  }
  printf("%.6f\n", took);
  return 0;
}
