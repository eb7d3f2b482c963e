// Writes the fuzzer's seed corpus from the messages of the orvex tests:
// one file per message, prefixed by the three parameter bytes of
// orvex_fuzz.cc (type, leniency flags, split seed).
#include <cstdio>
#include <cstring>
#include <string>

#include "../../test/native/httpparser_cases.h"

namespace {

bool Write(const std::string& dir, const char* prefix, const char* name, orvex_type_t type,
           uint8_t lenient, const char* input) {
  std::string path = dir + "/" + prefix + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const unsigned char params[3] = {static_cast<unsigned char>(type), lenient, 7};
  bool ok = fwrite(params, 1, 3, f) == 3 && fwrite(input, 1, strlen(input), f) == strlen(input);
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  for (const OrvexMessageCase& c : kOrvexMessageCases) {
    if (!Write(argv[1], "msg_", c.name, c.type, c.lenient, c.input)) return 1;
  }
  for (const OrvexErrorCase& c : kOrvexErrorCases) {
    if (!Write(argv[1], "err_", c.name, c.type, c.lenient, c.input)) return 1;
  }
  return 0;
}
