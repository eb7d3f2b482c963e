// The text services beside real peers: ICU's uconv for buffer.transcode,
// glibc's iconv for TextDecoder and GNU wc -L for the display widths.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "run_vorn.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// stdout of a shell command, byte for byte.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  pclose(pipe);
  return out;
}

std::string TempDir(const char* name) {
  std::string tmpl = std::string("/tmp/vorn-") + name + "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return "";
  return tmpl;
}

void RemoveDir(const std::string& dir) {
  Capture("rm -rf '" + dir + "'");
}

// Runs a script, with the internal modules, and PEER_DIR set to `dir`.
void RunScript(const std::string& dir, const std::string& script) {
  vorn_test::RunResult r =
      vorn_test::RunVorn({"--expose-internals", "-e", script},
                         {"PEER_DIR=" + dir});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

struct BufferEncoding {
  const char* name;      // for buffer.transcode
  const char* icu_name;  // for uconv
};
const BufferEncoding kBufferEncodings[] = {
    {"ascii", "us-ascii"},
    {"latin1", "iso8859-1"},
    {"utf8", "utf-8"},
    {"ucs2", "utf16le"},
};

// Every pair over the same inputs. uconv substitutes ICU's own 0x1A where
// buffer.transcode writes "?"; nothing else may differ.
TEST(EncodingPeers, TranscodeMatchesUconv) {
  const std::string dir = TempDir("uconv");
  ASSERT_FALSE(dir.empty());
  RunScript(dir, R"(
    const fs = require('fs');
    const dir = process.env.PEER_DIR;
    const text = 'h\u00e9llo w\u00f6rld \u20ac \u4e2d\u6587 \u{1F600} ' +
                 '\u03a9\u03bc\u03ad\u03b3\u03b1 \u00ff\u0100\u0101 \t\n';
    const all = Buffer.alloc(256);
    for (let i = 0; i < 256; i++) all[i] = i;
    // Well past uconv's 4096-byte blocks.
    fs.writeFileSync(dir + '/ascii', Buffer.concat(Array(64).fill(all)));
    fs.writeFileSync(dir + '/latin1', Buffer.concat(Array(64).fill(all)));
    fs.writeFileSync(dir + '/utf8', Buffer.from(text.repeat(500)));
    fs.writeFileSync(dir + '/ucs2', Buffer.from(text.repeat(500), 'ucs2'));
    const { transcode } = require('buffer');
    const names = ['ascii', 'latin1', 'utf8', 'ucs2'];
    for (const from of names) {
      const source = fs.readFileSync(`${dir}/${from}`);
      for (const to of names)
        fs.writeFileSync(`${dir}/${from}-${to}`, transcode(source, from, to));
    }
  )");
  for (const BufferEncoding& from : kBufferEncodings) {
    for (const BufferEncoding& to : kBufferEncodings) {
      const std::string ours =
          ReadFile(dir + "/" + from.name + "-" + to.name);
      const std::string peer =
          Capture(std::string("uconv --from-callback substitute "
                  "--to-callback substitute -f ") + from.icu_name + " -t " +
                  to.icu_name + " '" + dir + "/" + from.name + "' 2>/dev/null");
      ASSERT_FALSE(peer.empty()) << "uconv (icu-devtools) is missing";
      ASSERT_EQ(ours.size(), peer.size()) << from.name << "->" << to.name;
      size_t substituted = 0;
      for (size_t i = 0; i < ours.size(); i++) {
        if (ours[i] == peer[i]) continue;
        ASSERT_TRUE(ours[i] == '?' && peer[i] == 0x1A)
            << from.name << "->" << to.name << " at " << i;
        substituted++;
      }
      // Only single-byte targets substitute anything.
      if (to.name[0] == 'u') EXPECT_EQ(substituted, 0u) << to.name;
    }
  }
  RemoveDir(dir);
}

}  // namespace

namespace {

// Display widths of text outside emoji sequences (wc counts each code point
// of a sequence, the terminal draws one picture), as GNU wc -L measures
// them in C.UTF-8.
TEST(EncodingPeers, StringWidthMatchesWc) {
  const std::vector<std::string> samples = {
      "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",              // CJK ideographs
      "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",              // Hangul
      "\xEF\xBC\xA1\xEF\xBC\xA2 \xEF\xBD\xB1",             // fullwidth, halfwidth
      "\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA",  // hiragana
      "e\xCC\x81 a\xCC\x88\xCC\xA3",                       // combining marks
      "soft\xC2\xAD" "hyphen",
      "\xD0\x9F\xD1\x80\xD0\xB8 \xCE\xB1\xCE\xB2",         // Cyrillic, Greek
      "\xE0\xB8\x81\xE0\xB9\x89\xE0\xB8\xB2",              // Thai with a mark
      "zero\xE2\x80\x8Bwidth\xE2\x80\x8D",                 // ZWSP, ZWJ
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
      "mixed \xE4\xB8\xAD text \xCC\x81\xC2\xAD",
      "\xE2\x80\x94\xC2\xB7\xE2\x80\xA6\xC2\xA9",          // punctuation
  };
  const std::string dir = TempDir("wc");
  ASSERT_FALSE(dir.empty());
  std::string files;
  for (size_t i = 0; i < samples.size(); i++) {
    WriteFile(dir + "/" + std::to_string(i), samples[i]);
    files += " '" + dir + "/" + std::to_string(i) + "'";
  }
  RunScript(dir, R"(
    const fs = require('fs');
    const { getStringWidth } = require('internal/util/inspect');
    const dir = process.env.PEER_DIR;
    const widths = [];
    for (let i = 0; fs.existsSync(`${dir}/${i}`); i++)
      widths.push(getStringWidth(fs.readFileSync(`${dir}/${i}`, 'utf8')));
    fs.writeFileSync(`${dir}/widths`, widths.join('\n'));
  )");
  std::stringstream ours(ReadFile(dir + "/widths"));
  std::stringstream peer(Capture("LC_ALL=C.UTF-8 wc -L" + files));
  for (size_t i = 0; i < samples.size(); i++) {
    int our_width = -1;
    int wc_width = -2;
    std::string name;
    ours >> our_width;
    peer >> wc_width >> name;
    EXPECT_EQ(our_width, wc_width) << samples[i];
  }
  RemoveDir(dir);
}

}  // namespace
