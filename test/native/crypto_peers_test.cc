// The crypto module against real peers: the openssl command line (dgst,
// kdf, prime, spkac, pkey) and rngtest. tools/install-deps.sh installs them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_vorn.h"

namespace {

using vorn_test::RunResult;
using vorn_test::RunVorn;

struct ShellResult {
  int status;
  std::string out;
};

// Runs `command` with /bin/sh; stdout and stderr together.
ShellResult Shell(const std::string& command) {
  ShellResult result{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) result.out.append(buf, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HaveProgram(const char* name) {
  return Shell(std::string("command -v ") + name + " >/dev/null").status == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// A scratch directory removed when the test ends.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/vorn-crypto-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { Shell("rm -rf '" + path_ + "'"); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

RunResult Vorn(const std::string& script, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = extra;
  args.push_back("-e");
  args.push_back(script);
  return RunVorn(args);
}

TEST(CryptoPeersTest, DigestsAgreeWithOpensslDgst) {
  TempDir dir;
  const std::string input = dir.File("input");
  {
    std::ofstream out(input, std::ios::binary);
    for (int i = 0; i < 70000; i++) out.put(static_cast<char>((i * 7919) >> 3));
  }
  // "name xoflen hex" for every listed digest, and shake with a long
  // output.
  RunResult listed = RunVorn({"-e",
                    "const c = require('crypto'), fs = require('fs');"
                    "const data = fs.readFileSync('" + input + "');"
                    "for (const n of c.getHashes()) console.log(n, 0,"
                    "  c.createHash(n).update(data).digest('hex'));"
                    "for (const n of ['shake128', 'shake256']) console.log(n, 100,"
                    "  c.createHash(n, { outputLength: 100 }).update(data)"
                    "  .digest('hex'));"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  std::vector<std::string> lines = Lines(listed.out);
  ASSERT_GT(lines.size(), 40u);
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string name, xoflen, hex;
    fields >> name >> xoflen >> hex;
    std::string command = "openssl dgst -r -" + name;
    if (xoflen != "0") command += " -xoflen " + xoflen;
    ShellResult peer = Shell(command + " '" + input + "'");
    ASSERT_EQ(peer.status, 0) << command << ": " << peer.out;
    EXPECT_EQ(peer.out.substr(0, peer.out.find(' ')), hex) << name;
  }
}

TEST(CryptoPeersTest, ScryptAgreesWithOpensslKdf) {
  struct Case {
    const char* pass;
    const char* salt;
    int n, r, p, keylen;
  };
  const Case cases[] = {
      {"password", "NaCl", 1024, 8, 16, 64},
      {"pw", "salt", 16384, 8, 1, 32},
      {"x", "y", 16, 1, 1, 1},
      {"longer pass phrase", "0123456789abcdef", 2048, 4, 3, 100},
  };
  for (const Case& c : cases) {
    std::ostringstream script;
    script << "process.stdout.write(require('crypto').scryptSync('" << c.pass
           << "', '" << c.salt << "', " << c.keylen << ", { N: " << c.n
           << ", r: " << c.r << ", p: " << c.p << " }).toString('hex'))";
    RunResult ours = Vorn(script.str());
    ASSERT_EQ(ours.exit_code, 0) << ours.err;
    std::ostringstream command;
    command << "openssl kdf -keylen " << c.keylen << " -kdfopt 'pass:"
            << c.pass << "' -kdfopt 'salt:" << c.salt << "' -kdfopt n:" << c.n
            << " -kdfopt r:" << c.r << " -kdfopt p:" << c.p << " SCRYPT";
    ShellResult peer = Shell(command.str());
    ASSERT_EQ(peer.status, 0) << peer.out;
    std::string hex;
    for (char ch : peer.out)
      if (isxdigit(static_cast<unsigned char>(ch)))
        hex.push_back(static_cast<char>(tolower(ch)));
    EXPECT_EQ(hex, ours.out) << command.str();
  }
}

TEST(CryptoPeersTest, PrimesAgreeWithOpensslPrime) {
  // Generated primes, then candidates of every kind, as "decimal verdict".
  RunResult ours = Vorn(
      "const c = require('crypto');"
      "const out = [];"
      "for (const [bits, opts] of [[16, {}], [64, {}], [256, {}], [512, {}],"
      "    [128, { safe: true }], [96, { add: 12n, rem: 11n }],"
      "    [80, { add: 1000n }]])"
      "  out.push(c.generatePrimeSync(bits, { ...opts, bigint: true }));"
      "for (const n of [0n, 1n, 2n, 561n, 7919n, 2n ** 89n - 1n,"
      "    (2n ** 61n - 1n) * (2n ** 31n - 1n), 2n ** 256n + 1n,"
      "    3215031751n, 2n ** 127n - 1n])"
      "  out.push(n);"
      "for (const n of out) console.log(String(n), c.checkPrimeSync(n));");
  ASSERT_EQ(ours.exit_code, 0) << ours.err;
  std::vector<std::string> lines = Lines(ours.out);
  ASSERT_EQ(lines.size(), 17u);
  for (size_t i = 0; i < lines.size(); i++) {
    std::istringstream fields(lines[i]);
    std::string number, verdict;
    fields >> number >> verdict;
    if (i < 7) EXPECT_EQ(verdict, "true") << number;
    ShellResult peer = Shell("openssl prime " + number);
    ASSERT_EQ(peer.status, 0) << peer.out;
    bool peer_prime = peer.out.find("is not prime") == std::string::npos;
    EXPECT_EQ(verdict == "true", peer_prime) << number << ": " << peer.out;
  }
}

TEST(CryptoPeersTest, SpkacAgreesWithOpensslSpkac) {
  TempDir dir;
  const std::pair<const char*, const char*> keys[] = {
      {"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
      {"ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384"},
      {"ed", "-algorithm ED25519"},
  };
  for (const auto& [kind, options] : keys) {
    SCOPED_TRACE(kind);
    const std::string key = dir.File(std::string(kind) + ".pem");
    ASSERT_EQ(Shell("openssl genpkey " + std::string(options) + " -out " + key)
                  .status,
              0);
    ShellResult spkac = Shell("openssl spkac -key " + key +
                              " -challenge peer-" + kind +
                              " -digest sha256");
    if (spkac.status != 0 && std::string(kind) == "ed") continue;  // no SPKAC
    ASSERT_EQ(spkac.status, 0) << spkac.out;
    std::string text = spkac.out.substr(spkac.out.find('=') + 1);
    while (!text.empty() && isspace(static_cast<unsigned char>(text.back())))
      text.pop_back();
    ShellResult pub = Shell("openssl pkey -in " + key + " -pubout");
    ASSERT_EQ(pub.status, 0);

    RunResult ours = Vorn(
        "const { Certificate } = require('crypto');"
        "const s = '" + text + "';"
        "console.log(Certificate.verifySpkac(s));"
        "console.log(Certificate.exportChallenge(s).toString());"
        "process.stdout.write(Certificate.exportPublicKey(s).toString());");
    ASSERT_EQ(ours.exit_code, 0) << ours.err;
    EXPECT_EQ(ours.out, "true\npeer-" + std::string(kind) + "\n" + pub.out);

    // openssl itself agrees that the structure verifies.
    ShellResult verify = Shell("printf 'SPKAC=%s\\n' '" + text +
                               "' | openssl spkac -in - -verify -noout");
    EXPECT_NE(verify.out.find("Signature OK"), std::string::npos) << verify.out;
  }
}

TEST(CryptoPeersTest, RandomBytesPassRngtest) {
  if (!HaveProgram("rngtest")) GTEST_SKIP() << "rngtest (rng-tools5) missing";
  // 1000 FIPS 140-2 blocks of 2500 bytes, plus the 4 bytes rngtest skips.
  ShellResult run = Shell(
      std::string("'") + VORN_BINARY + "' -e \""
      "const c = require('crypto');"
      "let left = 2500 * 1000 + 4;"
      "process.stdout.on('error', () => {});"
      "function more() {"
      "  while (left > 0) {"
      "    const n = Math.min(left, 65536); left -= n;"
      "    if (!process.stdout.write(c.randomBytes(n))) return process.stdout.once('drain', more);"
      "  }"
      "}"
      "more();\" | rngtest -c 1000");
  size_t at = run.out.find("FIPS 140-2 failures: ");
  ASSERT_NE(at, std::string::npos) << run.out;
  int failures = atoi(run.out.c_str() + at + strlen("FIPS 140-2 failures: "));
  EXPECT_LE(failures, 5) << run.out;
  EXPECT_NE(run.out.find("FIPS 140-2 successes: "), std::string::npos);
}

TEST(CryptoPeersTest, SetEngineByPathInOpensslsEngineDirectory) {
  ShellResult version = Shell("openssl version -e");
  ASSERT_EQ(version.status, 0);
  size_t open = version.out.find('"');
  size_t close = version.out.rfind('"');
  ASSERT_NE(open, close) << version.out;
  const std::string engines = version.out.substr(open + 1, close - open - 1);
  RunResult ours = Vorn(
      "const c = require('crypto');"
      "c.setEngine('" + engines + "/loader_attic.so', "
      "c.constants.ENGINE_METHOD_DIGESTS);"
      "console.log(c.createHash('sha256').update('abc').digest('hex'));"
      "try { c.setEngine('" + engines + "/no-such.so'); }"
      "catch (e) { console.log(e.code); }");
  EXPECT_EQ(ours.exit_code, 0) << ours.err;
  EXPECT_EQ(ours.out,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
            "ERR_CRYPTO_ENGINE_UNKNOWN\n");
}

}  // namespace
