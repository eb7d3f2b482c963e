// Text conversion throughput on 64 MiB: vorn's TextDecoder, TextEncoder and
// buffer.transcode (timed inside the runtime by encoding.js), ICU called
// directly from C on the same bytes (the floor), and the peers: the
// runtime's own toString/Buffer.from, glibc's iconv and ICU's uconv. Peer
// tools are timed as whole processes writing to /dev/null.
//
//   encoding_bench [MiB]
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../bench_timing.h"

namespace {

using bench::Seconds;
using bench::ToolSeconds;
using bench::WriteFile;

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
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

// ICU's own decoding speed: one converter, one output buffer.
double IcuDecodeSeconds(const char* name, const std::string& bytes,
                        int repeat) {
  std::vector<UChar> out(bytes.size() * 2 + 16);
  return Seconds(
      [&] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* conv = ucnv_open(name, &status);
        UChar* target = out.data();
        const char* source = bytes.data();
        ucnv_toUnicode(conv, &target, out.data() + out.size(), &source,
                       bytes.data() + bytes.size(), nullptr, true, &status);
        ucnv_close(conv);
        if (U_FAILURE(status)) abort();
      },
      repeat);
}

void Row(const char* name, size_t bytes, double vorn, double floor,
         double peer, const char* peer_name, double target) {
  printf("%-26s %7.0f MB/s  floor %6.0f MB/s  %-22s %6.0f MB/s  %5.2fx",
         name, bytes / vorn / 1e6, bytes / floor / 1e6, peer_name,
         peer > 0 ? bytes / peer / 1e6 : 0.0, peer > 0 ? vorn / peer : 0.0);
  printf("  (target <= %.1fx)\n", target);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? strtoul(argv[1], nullptr, 10) : 64;
  const size_t size = mib << 20;
  const int repeat = 5;

  char dir_template[] = "/tmp/vorn-encoding-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  const std::string dir = dir_template;

  struct Data {
    const char* name;  // file name, TextDecoder label and ICU name
    const char* iconv;
    std::string sample;
  };
  std::vector<Data> data = {
      {"utf-8", "UTF-8",
       "The quick brown fox jumps over caf\xC3\xA9 \xE2\x82\xAC" "10 "
       "\xF0\x9F\x98\x80 lazy dogs.\n"},
      {"shift_jis", "SHIFT_JIS",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB"
       "\xA0\xE3\x81\xA8 ASCII text \xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB"
       "\xE3\x83\x8A\xE3\x80\x82\n"},
      {"gb18030", "GB18030",
       "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE5\x92\x8C ASCII "
       "text \xE6\xB7\xB7\xE5\x90\x88\xE3\x80\x82\n"},
      {"windows-1252", "CP1252",
       "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xE2\x80\x94 "
       "na\xC3\xAFve \xE2\x82\xAC" "5.\n"},
      {"latin1", "", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xC3\xA9t\xC3\xA9.\n"},
  };
  std::map<std::string, std::string> bytes;
  for (Data& d : data) {
    const char* icu = strcmp(d.name, "latin1") == 0 ? "iso-8859-1" : d.name;
    bytes[d.name] = Repeat(icu, d.sample, size);
    WriteFile(dir + "/" + d.name + ".bin", bytes[d.name]);
  }
  printf("%zu MiB per run, best of %d; the ratio is vorn's time over the "
         "peer's\n",
         mib, repeat);
  fflush(stdout);

  // The runtime's side, in one process.
  std::map<std::string, double> vorn;
  std::stringstream lines(Capture(std::string(VORN_BINARY) + " " +
                                  ENCODING_SCRIPT + " " + dir));
  for (std::string name; lines >> name;) lines >> vorn[name];
  if (vorn.size() < 8) {
    fprintf(stderr, "encoding.js printed %zu results\n", vorn.size());
    return 1;
  }

  const std::string& utf8 = bytes["utf-8"];
  std::vector<UChar> units(utf8.size() + 16);
  int32_t unit_count = 0;
  const double utf8_floor = Seconds(
      [&] {
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(units.data(), units.size(), &unit_count, utf8.data(),
                      utf8.size(), &status);
      },
      repeat);
  Row("TextDecoder utf-8", utf8.size(), vorn["utf8-textdecoder"], utf8_floor,
      vorn["utf8-tostring"], "buffer.toString", 1.1);

  for (const Data& d : data) {
    if (strcmp(d.name, "utf-8") == 0 || d.iconv[0] == '\0') continue;
    const std::string& b = bytes[d.name];
    const std::string iconv = std::string("iconv -f ") + d.iconv +
                              " -t UTF-8 " + dir + "/" + d.name +
                              ".bin >/dev/null";
    const std::string row = std::string("TextDecoder ") + d.name;
    Row(row.c_str(), b.size(), vorn[std::string(d.name) + "-textdecoder"],
        IcuDecodeSeconds(d.name, b, repeat), ToolSeconds(iconv, repeat),
        "iconv", 1.5);
  }

  const std::string& latin1 = bytes["latin1"];
  Row("transcode latin1->utf16le", latin1.size(), vorn["latin1-transcode"],
      IcuDecodeSeconds("iso-8859-1", latin1, repeat),
      ToolSeconds("uconv -f iso-8859-1 -t utf-16le " + dir +
                      "/latin1.bin >/dev/null",
                  repeat),
      "uconv", 1.2);

  std::vector<char> out(utf8.size());
  const double encode_floor = Seconds(
      [&] {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = 0;
        u_strToUTF8(out.data(), out.size(), &n, units.data(), unit_count,
                    &status);
      },
      repeat);
  Row("TextEncoder.encode", utf8.size(), vorn["utf8-textencoder"],
      encode_floor, vorn["utf8-bufferfrom"], "Buffer.from", 1.1);

  ToolSeconds("rm -rf " + dir, 1);
  return 0;
}
