// Throughput of the runtime's byte/string codecs on 64 MiB, next to the
// system's own tools on the same data: base64 against coreutils
// `base64 -w0`, hex against `xxd -p` when it is installed.
//
//   buffer_bench [MiB]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base64.h"
#include "../bench_timing.h"
#include "libplatform/libplatform.h"
#include "string_bytes.h"
#include "v8.h"

namespace {

using bench::Seconds;
using bench::ToolSeconds;
using bench::WriteFile;

bool HasTool(const char* name) {
  return ToolSeconds(std::string("command -v ") + name + " >/dev/null", 1) >=
         0;
}


void Row(const char* name, size_t bytes, double seconds, double tool_seconds,
         const char* tool) {
  const double mbps = bytes / seconds / 1e6;
  if (tool_seconds > 0) {
    printf("%-22s %9.0f MB/s   %6.2fx %s (%.0f MB/s)\n", name, mbps,
           tool_seconds / seconds, tool, bytes / tool_seconds / 1e6);
  } else {
    printf("%-22s %9.0f MB/s\n", name, mbps);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? strtoul(argv[1], nullptr, 10) : 64;
  const size_t size = mib << 20;
  const int repeat = 5;

  std::mt19937_64 rng(1);
  std::string binary(size, '\0');
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t v = rng();
    memcpy(&binary[i], &v, 8);
  }
  // Mostly ASCII with some two- to four-byte characters, like real text.
  std::string text;
  text.reserve(size + 8);
  const char* words[] = {"The quick brown fox ", "jumps over ",
                          "caf\xC3\xA9 ", "\xE2\x82\xAC" "10 ",
                          "\xF0\x9F\x98\x80 ", "lazy dogs.\n"};
  while (text.size() < size) text += words[rng() % 6];
  text.resize(size);
  while ((static_cast<uint8_t>(text.back()) & 0xC0) == 0x80 ||
         static_cast<uint8_t>(text.back()) >= 0xC0) {
    text.pop_back();
  }

  char dir_template[] = "/tmp/vorn-buffer-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  const std::string dir = dir_template;
  const std::string bin_path = dir + "/data.bin";
  WriteFile(bin_path, binary);

  printf("%zu MiB per run, best of %d\n", mib, repeat);

  // ---- base64
  std::string encoded(vorn::Base64EncodedSize(size), '\0');
  const double b64_enc = Seconds(
      [&] {
        vorn::base64_encode(binary.data(), size, encoded.data(),
                            encoded.size());
      },
      repeat);
  std::string decoded(size, '\0');
  size_t decoded_length = 0;
  const double b64_dec = Seconds(
      [&] {
        decoded_length = vorn::base64_decode(decoded.data(), decoded.size(),
                                             encoded.data(), encoded.size());
      },
      repeat);
  if (decoded_length != size || decoded != binary) {
    fprintf(stderr, "base64 round trip failed\n");
    return 1;
  }
  const std::string b64_path = dir + "/data.b64";
  WriteFile(b64_path, encoded);
  const double tool_enc =
      ToolSeconds("base64 -w0 " + bin_path + " >/dev/null", repeat);
  const double tool_dec =
      ToolSeconds("base64 -d " + b64_path + " >/dev/null", repeat);
  Row("base64 encode", size, b64_enc, tool_enc, "base64 -w0");
  Row("base64 decode", size, b64_dec, tool_dec, "base64 -d");

  // ---- hex
  std::string hex(size * 2, '\0');
  const double hex_enc = Seconds(
      [&] {
        vorn::StringBytes::hex_encode(binary.data(), size, hex.data(),
                                      hex.size());
      },
      repeat);
  size_t hex_length = 0;
  const double hex_dec = Seconds(
      [&] {
        hex_length =
            vorn::hex_decode(decoded.data(), size, hex.data(), hex.size());
      },
      repeat);
  if (hex_length != size || decoded != binary) {
    fprintf(stderr, "hex round trip failed\n");
    return 1;
  }
  double xxd_enc = -1;
  double xxd_dec = -1;
  if (HasTool("xxd")) {
    const std::string hex_path = dir + "/data.hex";
    WriteFile(hex_path, hex);
    xxd_enc = ToolSeconds("xxd -p " + bin_path + " >/dev/null", repeat);
    xxd_dec = ToolSeconds("xxd -r -p " + hex_path + " >/dev/null", repeat);
  }
  Row("hex encode", size, hex_enc, xxd_enc, "xxd -p");
  Row("hex decode", size, hex_dec, xxd_dec, "xxd -r -p");

  // ---- UTF-8 through the engine's strings
  const double validate = Seconds(
      [&] {
        if (!vorn::IsValidUtf8(text.data(), text.size())) abort();
      },
      repeat);
  Row("UTF-8 validate", text.size(), validate, -1, "");

  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(platform.get());
  v8::V8::Initialize();
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(
      v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);

    v8::Local<v8::Value> str;
    const double utf8_dec = Seconds(
        [&] {
          v8::HandleScope scope(isolate);
          v8::Local<v8::Value> error;
          if (!vorn::StringBytes::Encode(isolate, text.data(), text.size(),
                                         vorn::UTF8, &error)
                   .ToLocal(&str)) {
            abort();
          }
        },
        repeat);
    Row("UTF-8 decode", text.size(), utf8_dec, -1, "");
    std::string ascii(size, 'x');
    const double ascii_dec = Seconds(
        [&] {
          v8::HandleScope scope(isolate);
          v8::Local<v8::Value> error;
          if (!vorn::StringBytes::Encode(isolate, ascii.data(), ascii.size(),
                                         vorn::UTF8, &error)
                   .ToLocal(&str)) {
            abort();
          }
        },
        repeat);
    Row("UTF-8 decode (ASCII)", ascii.size(), ascii_dec, -1, "");

    v8::Local<v8::String> string =
        v8::String::NewFromUtf8(isolate, text.data(),
                                v8::NewStringType::kNormal,
                                static_cast<int>(text.size()))
            .ToLocalChecked();
    std::string out(text.size(), '\0');
    size_t written = 0;
    const double utf8_enc = Seconds(
        [&] {
          written = vorn::StringBytes::Write(isolate, out.data(), out.size(),
                                             string, vorn::UTF8);
        },
        repeat);
    if (written != text.size() || out != text) {
      fprintf(stderr, "UTF-8 round trip failed\n");
      return 1;
    }
    Row("UTF-8 encode", text.size(), utf8_enc, -1, "");
  }
  isolate->Dispose();
  v8::V8::Dispose();
  v8::V8::DisposePlatform();

  ToolSeconds("rm -rf " + dir, 1);
  return 0;
}
