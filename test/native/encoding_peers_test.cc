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
      "\xEF\xBC\xA1\xEF\xBC\xA2 \xEF\xBD\xB1",             // full, half width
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

namespace {

// One index of the Encoding Standard, read from the tables of Debian's
// librust-encoding-index-* sources: pointer -> code point, 0xFFFF for none.
class Index {
 public:
  Index() = default;
  Index(const std::string& file, size_t offset) : offset_(offset) {
    const std::string text = ReadFile(
        std::string(VORN_TEST_FIXTURES) +
        "/../../out/deps/encoding-index/usr/share/cargo/registry/" + file);
    table_ = Numbers(text, "static FORWARD_TABLE:");
    // Bit 17 of supplementary code points, one bit per pointer.
    const std::vector<uint32_t> more =
        Numbers(text, "static FORWARD_TABLE_MORE:");
    for (size_t i = 0; i < table_.size() && !more.empty(); i++)
      table_[i] |= ((more[i >> 5] >> (i & 31)) & 1) << 17;
  }
  bool loaded() const { return !table_.empty(); }
  uint32_t at(size_t pointer) const {
    if (pointer < offset_ || pointer - offset_ >= table_.size()) return 0xFFFF;
    return table_[pointer - offset_];
  }

 private:
  static std::vector<uint32_t> Numbers(const std::string& text,
                                       const std::string& name) {
    std::vector<uint32_t> out;
    size_t at = text.find(name);
    if (at == std::string::npos) return out;
    at = text.find("&[", at) + 2;
    const size_t end = text.find("];", at);
    std::stringstream ss(text.substr(at, end - at));
    for (std::string item; std::getline(ss, item, ',');) {
      item = Trim(item);
      while (!item.empty() && (item.back() == '\n' || item.back() == ' '))
        item.pop_back();
      if (!item.empty()) out.push_back(std::stoul(item));
    }
    return out;
  }
  static std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \n\t");
    return b == std::string::npos ? "" : s.substr(b);
  }

  std::vector<uint32_t> table_;
  size_t offset_ = 0;
};

std::u32string FromUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < s.size(); k++)
      cp = (cp << 6) | (s[i + k] & 0x3F);
    out += static_cast<char32_t>(cp);
    i += n;
  }
  return out;
}

enum class Kind { kSingleByte, kShiftJis, kEucJp, kIso2022Jp, kGb, kBig5,
                  kEucKr };

struct Legacy {
  const char* label;  // for TextDecoder
  const char* glibc;  // for iconv
  Kind kind = Kind::kSingleByte;
  // Under the registry directory; a single-byte index is named after the
  // label.
  const char* index = nullptr;
  size_t offset = 0;  // first pointer of the table
  // The sample characters that glibc decodes differently; each decodes
  // here as the index says...
  std::u32string differences = U"";
  // ...but these, where ICU's table is older than the index (HKSCS
  // characters that it still has in the private use area, or lacks).
  std::u32string icu_departures = U"";
  // glibc joins a base and a combining mark into one precomposed
  // character; the index maps the bytes one by one.
  bool composes = false;
};

// What the index makes of one character's bytes.
std::u32string IndexDecode(const Legacy& enc, const Index& index,
                           const Index& jis0212, const std::string& line) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(line[i]); };
  auto cp = [](uint32_t c) {
    return std::u32string(1, c == 0xFFFF ? 0xFFFD : c);
  };
  const size_t n = line.size();
  switch (enc.kind) {
    case Kind::kSingleByte: {
      // glibc writes some characters as a base and a combining mark.
      std::u32string out;
      for (size_t i = 0; i < n; i++)
        out += b(i) < 0x80 ? cp(b(i)) : cp(index.at(b(i) - 0x80));
      return out;
    }
    case Kind::kShiftJis: {
      if (n == 1) return cp(b(0) >= 0xA1 && b(0) <= 0xDF ? 0xFF61 + b(0) - 0xA1
                                                         : b(0));
      const size_t pointer = (b(0) - (b(0) < 0xA0 ? 0x81 : 0xC1)) * 188 +
                             b(1) - (b(1) < 0x7F ? 0x40 : 0x41);
      if (pointer >= 8836 && pointer <= 10715)
        return cp(0xE000 - 8836 + pointer);
      return cp(index.at(pointer));
    }
    case Kind::kEucJp:
      if (n == 2 && b(0) == 0x8E) return cp(0xFF61 + b(1) - 0xA1);
      if (n == 3 && b(0) == 0x8F)
        return cp(jis0212.at((b(1) - 0xA1) * 94 + b(2) - 0xA1));
      return n == 2 ? cp(index.at((b(0) - 0xA1) * 94 + b(1) - 0xA1)) : U"?";
    case Kind::kIso2022Jp: {
      // ESC $ B <pairs> ESC ( B, as glibc writes each character.
      if (n >= 5 && line.compare(0, 3, "\x1B$B") == 0)
        return cp(index.at((b(3) - 0x21) * 94 + b(4) - 0x21));
      return U"?";
    }
    case Kind::kGb:
      if (n == 1) return cp(b(0) == 0x80 ? 0x20AC : b(0));
      return n == 2 ? cp(index.at((b(0) - 0x81) * 190 + b(1) -
                                  (b(1) < 0x7F ? 0x40 : 0x41)))
                    : U"?";
    case Kind::kBig5: {
      if (n == 1) return cp(b(0) < 0x80 ? b(0) : 0xFFFD);
      if (n != 2) return U"?";
      const size_t pointer =
          (b(0) - 0x81) * 157 + b(1) - (b(1) < 0x7F ? 0x40 : 0x62);
      switch (pointer) {
        case 1133: return U"\u00CA\u0304";
        case 1135: return U"\u00CA\u030C";
        case 1164: return U"\u00EA\u0304";
        case 1166: return U"\u00EA\u030C";
      }
      return cp(index.at(pointer));
    }
    case Kind::kEucKr:
      return n == 2 ? cp(index.at((b(0) - 0x81) * 190 + b(1) - 0x41)) : U"?";
  }
  return U"?";
}

std::string Hex(const std::u32string& s) {
  std::string out;
  char buf[16];
  for (char32_t c : s) {
    snprintf(buf, sizeof(buf), "%s%04X", out.empty() ? "" : "+",
             static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// Every BMP character outside ASCII that glibc can write in an encoding,
// one per line, decoded by both; where they differ the index decides.
TEST(EncodingPeers, DecodeMatchesIconv) {
  const Legacy encodings[] = {
      {"ibm866", "IBM866"},
      {"iso-8859-2", "ISO-8859-2"},
      {"iso-8859-3", "ISO-8859-3"},
      {"iso-8859-4", "ISO-8859-4"},
      {"iso-8859-5", "ISO-8859-5"},
      {"iso-8859-6", "ISO-8859-6"},
      {"iso-8859-7", "ISO-8859-7"},
      {"iso-8859-8", "ISO-8859-8"},
      {"iso-8859-8-i", "ISO-8859-8"},
      {"iso-8859-10", "ISO-8859-10"},
      {"iso-8859-13", "ISO-8859-13"},
      {"iso-8859-14", "ISO-8859-14"},
      {"iso-8859-15", "ISO-8859-15"},
      {"koi8-r", "KOI8-R"},
      {"koi8-u", "KOI8-U"},
      // glibc: 0xC6 is U+0394 (not U+2206), 0xF0 U+E01E (not U+F8FF).
      {"macintosh", "MACINTOSH", Kind::kSingleByte, nullptr, 0,
       U"\u0394\uE01E"},
      {"windows-874", "CP874"},
      {"windows-1250", "CP1250"},
      {"windows-1251", "CP1251"},
      {"windows-1252", "CP1252"},
      {"windows-1253", "CP1253"},
      {"windows-1254", "CP1254"},
      {"windows-1255", "CP1255", Kind::kSingleByte, nullptr, 0, U"", U"", true},
      {"windows-1256", "CP1256"},
      {"windows-1257", "CP1257"},
      {"windows-1258", "CP1258", Kind::kSingleByte, nullptr, 0, U"", U"", true},
      // glibc: 0xFF is U+00A4, not U+20AC.
      {"x-mac-cyrillic", "MAC-CYRILLIC", Kind::kSingleByte, nullptr, 0,
       U"\u00A4"},
      {"gbk", "GBK", Kind::kGb, "simpchinese/gb18030.rs", 0, U""},
      // glibc follows GB 18030-2005 where the index keeps private use.
      {"gb18030", "GB18030", Kind::kGb, "simpchinese/gb18030.rs", 0,
       U"\u9FB4\u9FB5\u9FB6\u9FB7\u9FB8\u9FB9\u9FBA\u9FBB"
       U"\uFE10\uFE11\uFE12\uFE13\uFE14\uFE15\uFE16\uFE17\uFE18\uFE19"},
      // glibc: 0x80 as U+0080, fullwidth and halfwidth forms swapped.
      {"big5", "BIG5-HKSCS", Kind::kBig5, "tradchinese/big5.rs", 942,
       U"\u0080\u00A2\u00A3\u00A5\u2022\u203E\u223C\u23DA\u23DB\u2609\u2641"
       U"\u31C0\u31C1\u31C2\u31C3\u31C4\u31C5\u31C6\u31C7\u31C8\u31C9\u31CA"
       U"\u31CB\u31CC\u31CD\u31CE\u31CF\u9F96\u9F97\u9FA6\u9FA7\u9FA8\u9FA9"
       U"\u9FAA\u9FAB\u9FAC\u9FAD\u9FAE\u9FAF\u9FB0\u9FB1\u9FB2\u9FB3\uFF0F"
       U"\uFF3C\uFF64",
       U"\u23DA\u23DB\u31C0\u31C1\u31C2\u31C3\u31C4\u31C5\u31C6\u31C7\u31C8"
       U"\u31C9\u31CA\u31CB\u31CC\u31CD\u31CE\u31CF\u9F96\u9F97\u9FA6\u9FA7"
       U"\u9FA8\u9FA9\u9FAA\u9FAB\u9FAC\u9FAD\u9FAE\u9FAF\u9FB0\u9FB1\u9FB2"
       U"\u9FB3"},
      // glibc takes the JIS X 0208 forms (U+00A2 for U+FFE0, U+301C for
      // U+FF5E, ...) where the index has the Windows ones.
      {"euc-jp", "EUC-JP", Kind::kEucJp, "japanese/jis0208.rs", 0,
       U"\u00A2\u00A3\u00AC\u2016\u2212\u301C"},
      {"iso-2022-jp", "ISO-2022-JP", Kind::kIso2022Jp, "japanese/jis0208.rs", 0,
       U"\u00A2\u00A3\u00AC\u2016\u2212\u301C"},
      // ...and its Shift_JIS also reads 0x5C and 0x7E as U+00A5 and U+203E.
      {"shift_jis", "SHIFT_JIS", Kind::kShiftJis, "japanese/jis0208.rs", 0,
       U"\u00A2\u00A3\u00A5\u00AC\u2016\u203E\u2212\u301C\uFFE0\uFFE1\uFFE2"},
      {"euc-kr", "CP949", Kind::kEucKr, "korean/euc_kr.rs", 0, U""},
  };
  auto registry = [](const Legacy& enc) {
    std::string s = enc.index != nullptr ? enc.index : "";
    if (enc.index == nullptr) {
      s = std::string("singlebyte/") + enc.label + ".rs";
      if (s.size() > 5 && s.compare(s.size() - 5, 5, "-i.rs") == 0)
        s.replace(s.size() - 5, 5, ".rs");
      for (char& c : s) c = c == '-' ? '_' : c;
    }
    const size_t slash = s.find('/');
    return "encoding-index-" + s.substr(0, slash) + "-1.20141219.5" +
           s.substr(slash);
  };
  const Index jis0212(registry({"", "", Kind::kEucJp, "japanese/jis0212.rs"}),
                      0);
  ASSERT_TRUE(jis0212.loaded()) << "tools/install-deps.sh unpacks the indexes";

  const std::string dir = TempDir("iconv");
  ASSERT_FALSE(dir.empty());
  std::string text;
  for (uint32_t c = 0x80; c < 0x10000; c++) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char buf[4];
    const int n = c < 0x800 ? 2 : 3;
    if (n == 2) {
      buf[0] = static_cast<char>(0xC0 | (c >> 6));
      buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      buf[0] = static_cast<char>(0xE0 | (c >> 12));
      buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (!text.empty()) text += '\n';
    text.append(buf, n);
  }
  WriteFile(dir + "/text", text);
  std::string labels;
  for (const Legacy& enc : encodings) {
    // -c leaves out what the encoding lacks: that line stays empty.
    Capture(std::string("iconv -c -f UTF-8 -t ") + enc.glibc + " '" + dir +
            "/text' > '" + dir + "/" + enc.label + ".bin' 2>/dev/null");
    labels += std::string(labels.empty() ? "" : ",") + enc.label;
  }
  RunScript(dir, R"(
    const fs = require('fs');
    const dir = process.env.PEER_DIR;
    for (const label of fs.readdirSync(dir)) {
      if (!label.endsWith('.bin')) continue;
      const name = label.slice(0, -4);
      const bytes = fs.readFileSync(`${dir}/${label}`);
      fs.writeFileSync(`${dir}/${name}.ours`,
                       new TextDecoder(name).decode(bytes));
    }
  )");

  const std::u32string source = FromUtf8(text);
  for (const Legacy& enc : encodings) {
    const Index index(registry(enc), enc.offset);
    ASSERT_TRUE(index.loaded()) << enc.label;
    const std::string bytes = ReadFile(dir + "/" + enc.label + ".bin");
    const std::string peer = Capture(std::string("iconv -f ") + enc.glibc +
                                     " -t UTF-8 '" + dir + "/" + enc.label +
                                     ".bin' 2>/dev/null");
    const std::string ours = ReadFile(dir + "/" + enc.label + ".ours");
    std::vector<std::string> byte_lines, peer_lines, our_lines;
    for (auto [from, to] : {std::pair{&bytes, &byte_lines},
                            std::pair{&peer, &peer_lines},
                            std::pair{&ours, &our_lines}}) {
      std::stringstream ss(*from);
      for (std::string line; std::getline(ss, line, '\n');)
        to->push_back(line);
    }
    ASSERT_EQ(our_lines.size(), peer_lines.size()) << enc.label;
    ASSERT_EQ(our_lines.size(), byte_lines.size()) << enc.label;
    std::u32string differences;
    size_t characters = 0;
    for (size_t i = 0; i < our_lines.size(); i++) {
      characters += !byte_lines[i].empty();
      if (our_lines[i] == peer_lines[i]) continue;
      const std::u32string ours_cp = FromUtf8(our_lines[i]);
      const std::u32string expected =
          IndexDecode(enc, index, jis0212, byte_lines[i]);
      // Each line holds one sample character, in the order of the text.
      size_t line = 0;
      char32_t character = 0;
      for (char32_t c : source) {
        if (c == '\n' && ++line > i) break;
        if (line == i && c != '\n') character = c;
      }
      if (enc.composes && ours_cp.size() > 1 &&
          FromUtf8(peer_lines[i]).size() == 1) {
        EXPECT_EQ(Hex(ours_cp), Hex(expected)) << enc.label;
        continue;
      }
      differences += character;
      if (enc.icu_departures.find(character) != std::u32string::npos) {
        EXPECT_NE(Hex(ours_cp), Hex(expected)) << enc.label;
        continue;
      }
      EXPECT_EQ(Hex(ours_cp), Hex(expected))
          << enc.label << ": U+" << Hex(std::u32string(1, character))
          << " glibc " << Hex(FromUtf8(peer_lines[i]));
    }
    EXPECT_GT(characters, 0u) << enc.label;
    EXPECT_EQ(Hex(differences), Hex(enc.differences)) << enc.label;
  }
  RemoveDir(dir);
}

}  // namespace
