// Build-time generator of the builtins' code cache: compiles every builtin of
// the source table with the engine, exactly as the runtime's loader does
// (same parameters, same resource name), and writes the function caches as
// constant arrays, so that start-up decodes instead of compiling.
//
//   code_cache_gen <output.cc>
//
// A builtin that does not compile gets no cache (the runtime then compiles
// it and reports the error where it is loaded); it does not fail the build.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "libplatform/libplatform.h"
#include "v8.h"
#include "vorn_builtins.h"

namespace {

using vorn::builtins::BuiltinSourceEntry;
using vorn::builtins::kBuiltinSources;

v8::Local<v8::String> OneByte(v8::Isolate* isolate, const std::string& s) {
  return v8::String::NewFromOneByte(isolate,
                                    reinterpret_cast<const uint8_t*>(s.data()),
                                    v8::NewStringType::kNormal,
                                    static_cast<int>(s.size()))
      .ToLocalChecked();
}

v8::MaybeLocal<v8::String> SourceString(v8::Isolate* isolate,
                                        const BuiltinSourceEntry& entry) {
  if (entry.one_byte != nullptr) {
    return v8::String::NewExternalOneByte(
        isolate, new vorn::NonOwningExternalOneByteResource(entry.one_byte,
                                                            entry.length));
  }
  return v8::String::NewExternalTwoByte(
      isolate,
      new vorn::NonOwningExternalTwoByteResource(entry.two_byte, entry.length));
}

// The loader compiles builtins from their caches without reading their
// text (ScriptCompiler::CompileFunctionFromStaticSource), so the name a
// sourceURL comment would give one could not be seen.
template <typename Char>
bool HasSourceUrlComment(const Char* chars, size_t length) {
  std::basic_string_view<Char> text(chars, length);
  for (const char* marker : {"//# sourceURL=", "//@ sourceURL="}) {
    std::basic_string<Char> key(marker, marker + std::strlen(marker));
    if (text.find(key) != text.npos) return true;
  }
  return false;
}

bool HasSourceUrlComment(const BuiltinSourceEntry& entry) {
  return entry.one_byte != nullptr
             ? HasSourceUrlComment(
                   reinterpret_cast<const char*>(entry.one_byte), entry.length)
             : HasSourceUrlComment(
                   reinterpret_cast<const char16_t*>(entry.two_byte),
                   entry.length);
}

// The cache of one builtin, or empty when it does not compile.
std::vector<uint8_t> MakeCache(v8::Isolate* isolate,
                               v8::Local<v8::Context> context,
                               const BuiltinSourceEntry& entry) {
  v8::HandleScope scope(isolate);
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::String> text;
  if (!SourceString(isolate, entry).ToLocal(&text)) return {};
  v8::ScriptOrigin origin(isolate,
                          OneByte(isolate, vorn::builtins::BuiltinResourceName(entry.id)),
                          0, 0, true, -1);
  v8::ScriptCompiler::Source source(text, origin);
  vorn::builtins::BuiltinParameters params =
      vorn::builtins::GetBuiltinParameters(entry.id);
  std::vector<v8::Local<v8::String>> names;
  for (size_t i = 0; i < params.count; i++) {
    names.push_back(OneByte(isolate, params.names[i]));
  }
  v8::Local<v8::Function> fn;
  if (!v8::ScriptCompiler::CompileFunction(context, &source, names.size(),
                                           names.data(), 0, nullptr,
                                           v8::ScriptCompiler::kEagerCompile)
           .ToLocal(&fn)) {
    v8::String::Utf8Value message(isolate, try_catch.Exception());
    fprintf(stderr, "code_cache_gen: vorn:%s does not compile: %s\n", entry.id,
            *message ? *message : "(no message)");
    return {};
  }
  std::unique_ptr<v8::ScriptCompiler::CachedData> cache(
      v8::ScriptCompiler::CreateCodeCacheForFunction(fn));
  if (!cache) return {};
  return std::vector<uint8_t>(cache->data, cache->data + cache->length);
}

uint32_t Fnv1a(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Unchanged outputs keep their time stamps, so nothing downstream rebuilds.
bool WriteIfChanged(const std::string& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in),
                          std::istreambuf_iterator<char>()) == text) {
      return true;
    }
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  // --empty writes a table without caches: a build that compiles every
  // builtin from source, for measuring what the caches save.
  bool empty = argc == 3 && std::string_view(argv[2]) == "--empty";
  if (argc != 2 && !empty) {
    fprintf(stderr, "usage: code_cache_gen <output.cc> [--empty]\n");
    return 1;
  }
  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(platform.get());
  v8::V8::Initialize();

  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(
      v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  v8::Isolate* isolate = v8::Isolate::New(params);

  // The caches go into one binary blob that the generated file embeds with
  // .incbin: tens of megabytes of array initialisers would take the compiler
  // minutes. The table holds offsets into the blob.
  std::string blob;
  std::ostringstream table;
  size_t count = 0;
  {
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    for (const BuiltinSourceEntry* e = kBuiltinSources; !empty && e->id != nullptr;
         e++) {
      // The tick-processor scripts are loaded only by profile processing.
      constexpr std::string_view kTickProcessor = "internal/deps/v8/tools/";
      if (std::string_view(e->id).substr(0, kTickProcessor.size()) == kTickProcessor) continue;
      if (HasSourceUrlComment(*e)) {
        fprintf(stderr, "code_cache_gen: vorn:%s has a sourceURL comment\n", e->id);
        return 1;
      }
      std::vector<uint8_t> bytes = MakeCache(isolate, context, *e);
      if (bytes.empty()) continue;
      // Keep every cache 8-byte aligned for the decoder.
      while (blob.size() % 8 != 0) blob.push_back('\0');
      table << "    {\"" << e->id << "\", vorn_builtin_code_cache_blob + " << blob.size()
            << ", " << bytes.size() << "},\n";
      blob.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      count++;
    }
  }
  std::string blob_path = std::string(argv[1]) + ".bin";
  std::ostringstream out;
  // The checksum sits in the assembler text, which survives preprocessing,
  // so that a changed blob also misses the compiler cache.
  out << "// Generated by tools/code_cache_gen.cc: do not edit.\n"
         "#include <cstddef>\n#include <cstdint>\n\n#include \"vorn_builtins.h\"\n\n"
         "asm(\"# blob checksum " << Fnv1a(blob) << "\\n\"\n"
         "    \".section .rodata\\n\"\n"
         "    \".balign 16\\n\"\n"
         "    \".globl vorn_builtin_code_cache_blob\\n\"\n"
         "    \".hidden vorn_builtin_code_cache_blob\\n\"\n"
         "    \"vorn_builtin_code_cache_blob:\\n\"\n"
         "    \".incbin \\\"" << blob_path << "\\\"\\n\"\n"
         "    \".byte 0\\n\"\n"
         "    \".previous\\n\");\n"
         "extern \"C\" __attribute__((visibility(\"hidden\"))) const uint8_t\n"
         "    vorn_builtin_code_cache_blob[];\n\n"
         "namespace vorn {\nnamespace builtins {\n\n"
      << "const BuiltinCodeCacheEntry kBuiltinCodeCaches[] = {\n" << table.str()
      << "    {nullptr, nullptr, 0},\n};\n"
      << "const size_t kBuiltinCodeCacheCount = " << count << ";\n\n"
      << "}  // namespace builtins\n}  // namespace vorn\n";
  if (!WriteIfChanged(blob_path, blob) || !WriteIfChanged(argv[1], out.str())) {
    fprintf(stderr, "code_cache_gen: cannot write %s\n", argv[1]);
    return 1;
  }

  isolate->Dispose();
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  return 0;
}
