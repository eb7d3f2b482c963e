// The compression streams against the system's own tools: gzip, pigz,
// brotli and zlib-flate decompress what vorn compresses, and vorn
// decompresses what they compress, at every level and window size.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_vorn.h"

namespace {

using vorn_test::Fixture;
using vorn_test::RunResult;
using vorn_test::RunVorn;

// A temporary directory removed with the test.
class ZlibPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-zlib-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    input_ = Path("input.txt");
    // Text with long and short repeats, as real files have.
    ASSERT_EQ(Shell("seq 1 40000 | sed 's/$/ some words, some words/' > " +
                    input_),
              0);
  }
  void TearDown() override { Shell("rm -rf " + dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static int Shell(const std::string& command) {
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  // Runs one file through a stream made by `factory` with `options`.
  static void Vorn(const std::string& factory, const std::string& in,
                   const std::string& out, const std::string& options = "") {
    std::vector<std::string> args = {Fixture("zlib/codec.js"), factory, in,
                                     out};
    if (!options.empty()) args.push_back(options);
    RunResult r = RunVorn(args);
    ASSERT_EQ(r.exit_code, 0) << factory << " " << options << "\n" << r.err;
  }

  bool SameAsInput(const std::string& file) const {
    return Shell("cmp -s " + input_ + " " + file) == 0;
  }

  // A peer compresses with `compress`, vorn decompresses with `factory`;
  // vorn compresses with `vorn_factory` and `options`, the peer
  // decompresses with `decompress`.
  void RoundTrips(const std::string& label, const std::string& compress,
                  const std::string& factory, const std::string& vorn_factory,
                  const std::string& options, const std::string& decompress,
                  const std::string& decompress_options = "") {
    SCOPED_TRACE(label);
    const std::string peer_packed = Path("peer.z");
    const std::string vorn_packed = Path("vorn.z");
    const std::string out = Path("out.txt");
    ASSERT_EQ(Shell(compress + " < " + input_ + " > " + peer_packed), 0);
    Vorn(factory, peer_packed, out, decompress_options);
    EXPECT_TRUE(SameAsInput(out)) << "vorn did not restore the peer's data";
    Vorn(vorn_factory, input_, vorn_packed, options);
    ASSERT_EQ(Shell(decompress + " < " + vorn_packed + " > " + out), 0);
    EXPECT_TRUE(SameAsInput(out)) << "the peer did not restore vorn's data";
  }

  std::string dir_;
  std::string input_;
};

TEST_F(ZlibPeers, GzipAndPigzAtEveryLevel) {
  for (int level = 1; level <= 9; level++) {
    const std::string l = std::to_string(level);
    const std::string options = "{\"level\":" + l + "}";
    RoundTrips("gzip -" + l, "gzip -c -" + l, "createGunzip", "createGzip",
               options, "gzip -d -c");
    RoundTrips("pigz -" + l, "pigz -c -" + l, "createUnzip", "createGzip",
               options, "pigz -d -c");
  }
  // pigz's own slowest level (its zopfli compressor).
  RoundTrips("pigz -11", "pigz -c -11", "createGunzip", "createGzip", "",
             "pigz -d -c");
  // Raw deflate and zlib format as pigz writes them.
  RoundTrips("pigz -z", "pigz -c -z", "createInflate", "createDeflate", "",
             "pigz -d -z -c");
}

TEST_F(ZlibPeers, GzipAcceptsEveryWindowSize) {
  for (int bits = 9; bits <= 15; bits++) {
    SCOPED_TRACE(bits);
    const std::string packed = Path("w.gz");
    Vorn("createGzip", input_, packed,
         "{\"windowBits\":" + std::to_string(bits) + "}");
    EXPECT_EQ(Shell("gzip -t " + packed), 0);
    EXPECT_EQ(Shell("gzip -d -c < " + packed + " > " + Path("w.txt")), 0);
    EXPECT_TRUE(SameAsInput(Path("w.txt")));
  }
}

TEST_F(ZlibPeers, ConcatenatedMembers) {
  // Two members made by the peer, split anywhere in the input.
  ASSERT_EQ(Shell("head -c 100000 " + input_ + " | gzip -c > " + Path("a.gz")),
            0);
  ASSERT_EQ(Shell("tail -c +100001 " + input_ + " | gzip -c > " +
                  Path("b.gz")),
            0);
  ASSERT_EQ(Shell("cat " + Path("a.gz") + " " + Path("b.gz") + " > " +
                  Path("ab.gz")),
            0);
  Vorn("createGunzip", Path("ab.gz"), Path("ab.txt"));
  EXPECT_TRUE(SameAsInput(Path("ab.txt")));
  // Two members made by vorn, read back by gzip.
  ASSERT_EQ(Shell("head -c 100000 " + input_ + " > " + Path("a.txt")), 0);
  ASSERT_EQ(Shell("tail -c +100001 " + input_ + " > " + Path("b.txt")), 0);
  Vorn("createGzip", Path("a.txt"), Path("va.gz"));
  Vorn("createGzip", Path("b.txt"), Path("vb.gz"));
  EXPECT_EQ(Shell("cat " + Path("va.gz") + " " + Path("vb.gz") +
                  " | gzip -d -c > " + Path("vab.txt")),
            0);
  EXPECT_TRUE(SameAsInput(Path("vab.txt")));
}

TEST_F(ZlibPeers, ZlibFormatWithZlibFlate) {
  for (int level = 1; level <= 9; level++) {
    const std::string l = std::to_string(level);
    RoundTrips("zlib-flate level " + l, "zlib-flate -compress=" + l,
               "createInflate", "createDeflate", "{\"level\":" + l + "}",
               "zlib-flate -uncompress");
  }
  for (int bits = 8; bits <= 15; bits++) {
    const std::string b = std::to_string(bits);
    RoundTrips("zlib-flate windowBits " + b, "zlib-flate -compress",
               "createUnzip", "createDeflate", "{\"windowBits\":" + b + "}",
               "zlib-flate -uncompress");
  }
}

TEST_F(ZlibPeers, BrotliAtEveryQualityAndWindow) {
  for (int quality = 0; quality <= 11; quality++) {
    const std::string q = std::to_string(quality);
    RoundTrips("brotli -q " + q, "brotli -c -q " + q, "createBrotliDecompress",
               "createBrotliCompress",
               "{\"params\":{\"BROTLI_PARAM_QUALITY\":" + q + "}}",
               "brotli -d -c");
  }
  for (int window = 10; window <= 24; window++) {
    const std::string w = std::to_string(window);
    RoundTrips("brotli -w " + w, "brotli -c -q 5 -w " + w,
               "createBrotliDecompress", "createBrotliCompress",
               "{\"params\":{\"BROTLI_PARAM_QUALITY\":5,"
               "\"BROTLI_PARAM_LGWIN\":" + w + "}}",
               "brotli -d -c");
  }
  // Large windows need the decoder's large-window switch.
  RoundTrips("brotli --large_window=30", "brotli -c -q 5 --large_window=30",
             "createBrotliDecompress", "createBrotliCompress",
             "{\"params\":{\"BROTLI_PARAM_LARGE_WINDOW\":true,"
             "\"BROTLI_PARAM_LGWIN\":30}}",
             "brotli -d -c --large_window=30",
             "{\"params\":{\"BROTLI_DECODER_PARAM_LARGE_WINDOW\":true}}");
}

// A gigabyte through createGzip and createGunzip between files: the peer's
// checksum of what comes back matches the input's.
TEST_F(ZlibPeers, GigabytePipelineKeepsEveryByte) {
  const std::string big = Path("big.txt");
  ASSERT_EQ(Shell("yes 'a line of text that repeats, with a counter' | "
                  "awk '{print NR, $0}' | head -c 1073741824 > " + big),
            0);
  const std::string packed = Path("big.gz");
  const std::string restored = Path("big.out");
  Vorn("createGzip", big, packed, "{\"level\":1}");
  EXPECT_EQ(Shell("gzip -t " + packed), 0);
  Vorn("createGunzip", packed, restored);
  const std::string sums = Path("sums");
  ASSERT_EQ(Shell("sha256sum < " + big + " > " + sums + " && gzip -d -c < " +
                  packed + " | sha256sum >> " + sums + " && sha256sum < " +
                  restored + " >> " + sums),
            0);
  std::ifstream in(sums);
  std::string first, second, third;
  std::getline(in, first);
  std::getline(in, second);
  std::getline(in, third);
  EXPECT_EQ(first.substr(0, 64), second.substr(0, 64)) << "gzip's reading";
  EXPECT_EQ(first.substr(0, 64), third.substr(0, 64)) << "vorn's reading";
}

}  // namespace
