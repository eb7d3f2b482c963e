// Build-time generator of the builtin source table: reads every script of
// lib/ (plus the carried parsers given as id=path pairs) and writes one C++
// file holding each text as a constant array, the table of entries and the
// build-configuration text.
//
//   js2c <output.cc> <lib root> [--extra <id>=<path>]...
//        [--embed-base64 <id>=<path>]... <lib file>...
//
// --embed-base64 puts the file's bytes, as base64 text, in place of the
// placeholder '__embedded_base64__' in the builtin <id> (how the compiled
// CommonJS lexer carries its WebAssembly module without a generated file
// in the tree). Given several times for one id, each fills the next
// placeholder of that builtin, in order.
// ASCII texts are stored one byte per character, anything else as UTF-16
// code units, so that the runtime can hand both to the engine as external
// strings without copying.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Source {
  std::string id;
  std::string path;
  std::string bytes;
};

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Strict UTF-8 decoding; a malformed file fails the build rather than
// shipping a mangled builtin.
bool Utf8ToUtf16(const std::string& in, std::vector<uint16_t>* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size();
  for (size_t i = 0; i < n;) {
    uint32_t c = p[i];
    size_t extra;
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      c &= 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;  // truncated sequence
    for (size_t k = 1; k <= extra; k++) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<uint16_t>(c));
    }
    i += extra + 1;
  }
  return true;
}

template <typename T>
void WriteArray(std::ostream& out, const char* type, const std::string& name,
                const T* data, size_t length) {
  out << "const " << type << " " << name << "[] = {";
  // An empty source still needs one element to be a valid array.
  if (length == 0) out << "0";
  for (size_t i = 0; i < length; i++) {
    if (i % 32 == 0) out << "\n";
    out << static_cast<unsigned>(data[i]) << ",";
  }
  out << "\n};\n";
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The build configuration that scripts see as process.config.
std::string ConfigText(const std::vector<std::string>& library_files) {
  std::string files = "[";
  for (size_t i = 0; i < library_files.size(); i++) {
    if (i > 0) files += ", ";
    files += JsonString(library_files[i]);
  }
  files += "]";
  const std::pair<const char*, std::string> variables[] = {
      {"asan", "0"},
      {"coverage", "false"},
      {"dcheck_always_on", "0"},
      {"debug_nghttp2", "false"},
      {"debug_vorn", "false"},
      {"enable_lto", "false"},
      {"enable_pgo_generate", "false"},
      {"enable_pgo_use", "false"},
      {"error_on_warn", "false"},
      {"force_dynamic_crt", "0"},
      {"gas_version", "\"2.40\""},
      {"host_arch", "\"x64\""},
      {"icu_data_in", "\"\""},
      {"icu_endianness", "\"l\""},
      {"icu_gyp_path", "\"\""},
      {"icu_path", "\"\""},
      {"icu_small", "false"},
      {"icu_ver_major", "\"72\""},
      {"is_debug", "0"},
      {"libdir", "\"lib\""},
      {"llvm_version", "\"0.0\""},
      {"vrapi_build_version", "\"8\""},
      {"vorn_builtin_shareable_builtins",
       "[\"deps/tarsel/lexer.js\", \"deps/tarsel/dist/lexer.js\", \"deps/tolva/tolva.js\"]"},
      {"vorn_byteorder", "\"little\""},
      {"vorn_debug_lib", "false"},
      {"vorn_enable_d8", "false"},
      {"vorn_enable_v8_vtunejit", "false"},
      {"vorn_fipsinstall", "false"},
      {"vorn_install_dorlo", "true"},
      {"vorn_install_package_manager", "true"},
      {"vorn_library_files", files},
      {"vorn_module_version", "108"},
      {"vorn_no_browser_globals", "false"},
      {"vorn_prefix", "\"/usr/local\""},
      {"vorn_release_urlbase", "\"\""},
      {"vorn_section_ordering_info", "\"\""},
      {"vorn_shared", "true"},
      {"vorn_shared_brotli", "true"},
      {"vorn_shared_cares", "true"},
      {"vorn_shared_http_parser", "false"},
      {"vorn_shared_libuv", "true"},
      {"vorn_shared_nghttp2", "true"},
      {"vorn_shared_nghttp3", "true"},
      {"vorn_shared_ngtcp2", "true"},
      {"vorn_shared_openssl", "true"},
      {"vorn_shared_zlib", "true"},
      {"vorn_tag", "\"\""},
      {"vorn_target_type", "\"shared_library\""},
      {"vorn_use_bundled_v8", "false"},
      {"vorn_use_dtrace", "false"},
      {"vorn_use_etw", "false"},
      // The library embeds a code cache of its builtins made at build time.
      {"vorn_use_vorn_code_cache", "true"},
      {"vorn_use_vorn_snapshot", "false"},
      {"vorn_use_openssl", "true"},
      {"vorn_use_v8_platform", "true"},
      {"vorn_with_ltcg", "false"},
      {"vorn_without_vorn_options", "false"},
      {"openssl_is_fips", "false"},
      {"openssl_quic", "true"},
      {"ossfuzz", "false"},
      {"shlib_suffix", "\"so\""},
      {"target_arch", "\"x64\""},
      {"v8_enable_31bit_smis_on_64bit_arch", "0"},
      {"v8_enable_gdbjit", "0"},
      {"v8_enable_hugepage", "0"},
      {"v8_enable_i18n_support", "1"},
      {"v8_enable_inspector", "1"},
      {"v8_enable_javascript_promise_hooks", "1"},
      {"v8_enable_lite_mode", "0"},
      {"v8_enable_object_print", "1"},
      {"v8_enable_pointer_compression", "0"},
      {"v8_enable_shared_ro_heap", "1"},
      {"v8_enable_short_builtin_calls", "1"},
      {"v8_enable_webassembly", "1"},
      {"v8_no_strict_aliasing", "1"},
      {"v8_optimized_debug", "1"},
      {"v8_promise_internal_field_count", "1"},
      {"v8_random_seed", "0"},
      {"v8_trace_maps", "0"},
      {"v8_use_siphash", "1"},
      {"want_separate_host_toolset", "0"},
  };
  std::string text =
      "{\n  \"target_defaults\": {\n    \"cflags\": [],\n"
      "    \"default_configuration\": \"Release\",\n"
      "    \"defines\": [\"VORN_OPENSSL_CONF_NAME=vornjs_conf\", \"VORN_OPENSSL_HAS_QUIC\"],\n"
      "    \"include_dirs\": [],\n    \"libraries\": []\n  },\n  \"variables\": {\n";
  size_t count = sizeof(variables) / sizeof(variables[0]);
  for (size_t i = 0; i < count; i++) {
    text += "    \"";
    text += variables[i].first;
    text += "\": " + variables[i].second + (i + 1 < count ? ",\n" : "\n");
  }
  text += "  }\n}\n";
  return text;
}

std::string Base64(const std::string& bytes) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

int Fail(const std::string& message) {
  fprintf(stderr, "js2c: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return Fail("usage: js2c <output.cc> <lib root> [--first list] [--extra id=path]... <file>...");
  }
  std::string output = argv[1];
  std::string root = argv[2];
  if (root.empty() || root.back() != '/') root += '/';

  std::map<std::string, Source> sources;  // byte-wise id order
  std::vector<std::pair<std::string, std::string>> embeds;  // id, path
  std::vector<std::string> first;  // ids laid out ahead of the rest
  for (int i = 3; i < argc; i++) {
    std::string arg = argv[i];
    Source src;
    if (arg == "--first") {
      std::string list;
      if (++i >= argc || !ReadFile(argv[i], &list)) return Fail("--first needs a readable list");
      std::istringstream lines(list);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#') first.push_back(line);
      }
      continue;
    }
    if (arg == "--embed-base64") {
      std::string pair = ++i < argc ? argv[i] : "";
      size_t eq = pair.find('=');
      if (eq == std::string::npos) return Fail("--embed-base64 needs id=path");
      embeds.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
      continue;
    }
    if (arg == "--extra") {
      if (++i >= argc) return Fail("--extra needs id=path");
      std::string pair = argv[i];
      size_t eq = pair.find('=');
      if (eq == std::string::npos) return Fail("bad --extra " + pair);
      src.id = pair.substr(0, eq);
      src.path = pair.substr(eq + 1);
    } else {
      if (arg.compare(0, root.size(), root) != 0 || arg.size() < root.size() + 4 ||
          arg.compare(arg.size() - 3, 3, ".js") != 0) {
        return Fail(arg + " is not a .js file under " + root);
      }
      src.id = arg.substr(root.size(), arg.size() - root.size() - 3);
      src.path = arg;
    }
    if (!ReadFile(src.path, &src.bytes)) return Fail("cannot read " + src.path);
    if (sources.count(src.id)) return Fail("duplicate id " + src.id);
    std::string id = src.id;
    sources.emplace(id, std::move(src));
  }

  for (const auto& [id, path] : embeds) {
    static const std::string kPlaceholder = "'__embedded_base64__'";
    std::string bytes;
    if (!ReadFile(path, &bytes)) return Fail("cannot read " + path);
    auto it = sources.find(id);
    size_t at = it == sources.end() ? std::string::npos : it->second.bytes.find(kPlaceholder);
    if (at == std::string::npos) return Fail(id + " has no " + kPlaceholder);
    it->second.bytes.replace(at, kPlaceholder.size(), "'" + Base64(bytes) + "'");
  }

  std::vector<std::string> library_files;
  for (const auto& [id, src] : sources) {
    if (id.compare(0, 14, "internal/deps/") != 0) library_files.push_back("lib/" + id + ".js");
  }
  std::sort(library_files.begin(), library_files.end());

  std::ostringstream out;
  out << "// Generated by tools/js2c.cc from lib/: do not edit.\n"
         "#include <cstddef>\n#include <cstdint>\n\n#include \"vorn_builtins.h\"\n\n"
         "namespace vorn {\nnamespace builtins {\n\n";
  // The builtins that every start-up loads come first, so that their
  // sources (and, in the same order, their code caches) share a few pages
  // of the library image instead of faulting in pages across all of it.
  // Ids in the list that no longer exist are passed over.
  std::vector<const Source*> order;
  std::set<std::string> placed;
  for (const std::string& id : first) {
    auto it = sources.find(id);
    if (it != sources.end() && placed.insert(id).second) order.push_back(&it->second);
  }
  for (const auto& [id, src] : sources) {
    if (!placed.count(id)) order.push_back(&src);
  }

  // All one-byte sources in one array and all two-byte sources in another,
  // each in that order: separate arrays could be placed anywhere.
  std::vector<unsigned char> one_byte;
  std::vector<uint16_t> two_byte;
  std::ostringstream table;
  for (const Source* src : order) {
    if (IsAscii(src->bytes)) {
      table << "    {\"" << src->id << "\", builtin_one_byte_sources + " << one_byte.size()
            << ", nullptr, " << src->bytes.size() << "},\n";
      one_byte.insert(one_byte.end(), src->bytes.begin(), src->bytes.end());
    } else {
      std::vector<uint16_t> units;
      if (!Utf8ToUtf16(src->bytes, &units)) return Fail(src->path + " is not valid UTF-8");
      table << "    {\"" << src->id << "\", nullptr, builtin_two_byte_sources + "
            << two_byte.size() << ", " << units.size() << "},\n";
      two_byte.insert(two_byte.end(), units.begin(), units.end());
    }
  }
  WriteArray(out, "uint8_t", "builtin_one_byte_sources", one_byte.data(), one_byte.size());
  WriteArray(out, "uint16_t", "builtin_two_byte_sources", two_byte.data(), two_byte.size());
  std::string config = ConfigText(library_files);
  WriteArray(out, "uint8_t", "config_raw",
             reinterpret_cast<const unsigned char*>(config.data()), config.size());
  out << "const size_t config_raw_length = " << config.size() << ";\n\n";
  out << "const BuiltinSourceEntry kBuiltinSources[] = {\n" << table.str()
      << "    {nullptr, nullptr, nullptr, 0},\n};\n"
      << "const size_t kBuiltinSourceCount = " << sources.size() << ";\n\n"
      << "}  // namespace builtins\n}  // namespace vorn\n";

  // Write only on change so that an unchanged table does not relink.
  std::string text = out.str();
  std::string old;
  if (ReadFile(output, &old) && old == text) return 0;
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) return Fail("cannot write " + output);
  return 0;
}
