#include "vorn_zlib.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <limits>

#include "util-inl.h"

namespace vorn {

using v8::Context;
using v8::Isolate;
using v8::Local;
using v8::NewStringType;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::String;
using v8::Value;

namespace {

// The stream modes; 0 (none) is not a mode scripts can ask for.
enum CompressionMode {
  NONE,
  DEFLATE,
  INFLATE,
  GZIP,
  GUNZIP,
  DEFLATERAW,
  INFLATERAW,
  UNZIP,
  BROTLI_DECODE,
  BROTLI_ENCODE
};

struct ZlibConstant {
  const char* name;
  double value;
};

#define C(name) {#name, static_cast<double>(name)}

// The bounds and defaults the script module validates options against.
constexpr double kMinWindowBits = 8;
constexpr double kMaxWindowBits = 15;
constexpr double kMinChunk = 64;
constexpr double kDefaultChunk = 16 * 1024;

const ZlibConstant kZlibConstants[] = {
    // Flush values.
    C(Z_NO_FLUSH), C(Z_PARTIAL_FLUSH), C(Z_SYNC_FLUSH), C(Z_FULL_FLUSH),
    C(Z_FINISH), C(Z_BLOCK),
    // Return codes.
    C(Z_OK), C(Z_STREAM_END), C(Z_NEED_DICT), C(Z_ERRNO), C(Z_STREAM_ERROR),
    C(Z_DATA_ERROR), C(Z_MEM_ERROR), C(Z_BUF_ERROR), C(Z_VERSION_ERROR),
    // Levels and strategies.
    C(Z_NO_COMPRESSION), C(Z_BEST_SPEED), C(Z_BEST_COMPRESSION),
    C(Z_DEFAULT_COMPRESSION), C(Z_FILTERED), C(Z_HUFFMAN_ONLY), C(Z_RLE),
    C(Z_FIXED), C(Z_DEFAULT_STRATEGY), C(ZLIB_VERNUM),
    // Stream modes.
    C(DEFLATE), C(INFLATE), C(GZIP), C(GUNZIP), C(DEFLATERAW), C(INFLATERAW),
    C(UNZIP), C(BROTLI_DECODE), C(BROTLI_ENCODE),
    // Option bounds and defaults.
    {"Z_MIN_WINDOWBITS", kMinWindowBits},
    {"Z_MAX_WINDOWBITS", kMaxWindowBits},
    {"Z_DEFAULT_WINDOWBITS", kMaxWindowBits},
    {"Z_MIN_CHUNK", kMinChunk},
    {"Z_MAX_CHUNK", std::numeric_limits<double>::infinity()},
    {"Z_DEFAULT_CHUNK", kDefaultChunk},
    {"Z_MIN_MEMLEVEL", 1},
    {"Z_MAX_MEMLEVEL", 9},
    {"Z_DEFAULT_MEMLEVEL", 8},
    {"Z_MIN_LEVEL", -1},
    {"Z_MAX_LEVEL", 9},
    {"Z_DEFAULT_LEVEL", Z_DEFAULT_COMPRESSION},
    // Brotli operations.
    C(BROTLI_OPERATION_PROCESS), C(BROTLI_OPERATION_FLUSH),
    C(BROTLI_OPERATION_FINISH), C(BROTLI_OPERATION_EMIT_METADATA),
    // Brotli encoder parameters and their values.
    C(BROTLI_PARAM_MODE), C(BROTLI_MODE_GENERIC), C(BROTLI_MODE_TEXT),
    C(BROTLI_MODE_FONT), C(BROTLI_DEFAULT_MODE), C(BROTLI_PARAM_QUALITY),
    C(BROTLI_MIN_QUALITY), C(BROTLI_MAX_QUALITY), C(BROTLI_DEFAULT_QUALITY),
    C(BROTLI_PARAM_LGWIN), C(BROTLI_MIN_WINDOW_BITS), C(BROTLI_MAX_WINDOW_BITS),
    C(BROTLI_LARGE_MAX_WINDOW_BITS), C(BROTLI_DEFAULT_WINDOW),
    C(BROTLI_PARAM_LGBLOCK), C(BROTLI_MIN_INPUT_BLOCK_BITS),
    C(BROTLI_MAX_INPUT_BLOCK_BITS),
    C(BROTLI_PARAM_DISABLE_LITERAL_CONTEXT_MODELING), C(BROTLI_PARAM_SIZE_HINT),
    C(BROTLI_PARAM_LARGE_WINDOW), C(BROTLI_PARAM_NPOSTFIX),
    C(BROTLI_PARAM_NDIRECT),
    // Brotli decoder results and parameters.
    C(BROTLI_DECODER_RESULT_ERROR), C(BROTLI_DECODER_RESULT_SUCCESS),
    C(BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT),
    C(BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT),
    C(BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION),
    C(BROTLI_DECODER_PARAM_LARGE_WINDOW),
    // Brotli decoder codes; the negative ones are a failing decoder's errno.
    C(BROTLI_DECODER_NO_ERROR), C(BROTLI_DECODER_SUCCESS),
    C(BROTLI_DECODER_NEEDS_MORE_INPUT), C(BROTLI_DECODER_NEEDS_MORE_OUTPUT),
    C(BROTLI_DECODER_ERROR_FORMAT_EXUBERANT_NIBBLE),
    C(BROTLI_DECODER_ERROR_FORMAT_RESERVED),
    C(BROTLI_DECODER_ERROR_FORMAT_EXUBERANT_META_NIBBLE),
    C(BROTLI_DECODER_ERROR_FORMAT_SIMPLE_HUFFMAN_ALPHABET),
    C(BROTLI_DECODER_ERROR_FORMAT_SIMPLE_HUFFMAN_SAME),
    C(BROTLI_DECODER_ERROR_FORMAT_CL_SPACE),
    C(BROTLI_DECODER_ERROR_FORMAT_HUFFMAN_SPACE),
    C(BROTLI_DECODER_ERROR_FORMAT_CONTEXT_MAP_REPEAT),
    C(BROTLI_DECODER_ERROR_FORMAT_BLOCK_LENGTH_1),
    C(BROTLI_DECODER_ERROR_FORMAT_BLOCK_LENGTH_2),
    C(BROTLI_DECODER_ERROR_FORMAT_TRANSFORM),
    C(BROTLI_DECODER_ERROR_FORMAT_DICTIONARY),
    C(BROTLI_DECODER_ERROR_FORMAT_WINDOW_BITS),
    C(BROTLI_DECODER_ERROR_FORMAT_PADDING_1),
    C(BROTLI_DECODER_ERROR_FORMAT_PADDING_2),
    C(BROTLI_DECODER_ERROR_FORMAT_DISTANCE),
    C(BROTLI_DECODER_ERROR_DICTIONARY_NOT_SET),
    C(BROTLI_DECODER_ERROR_INVALID_ARGUMENTS),
    C(BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES),
    C(BROTLI_DECODER_ERROR_ALLOC_TREE_GROUPS),
    C(BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MAP),
    C(BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_1),
    C(BROTLI_DECODER_ERROR_ALLOC_RING_BUFFER_2),
    C(BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES),
    C(BROTLI_DECODER_ERROR_UNREACHABLE),
};

#undef C

static_assert(sizeof(kZlibConstants) / sizeof(kZlibConstants[0]) == 107,
              "scripts rely on every compression constant");

}  // namespace

void DefineZlibConstants(Local<Value> target) {
  Isolate* isolate = Isolate::GetCurrent();
  Local<Context> context = isolate->GetCurrentContext();
  Local<Object> object = target.As<Object>();
  const auto attributes = static_cast<PropertyAttribute>(
      PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete);
  for (const ZlibConstant& constant : kZlibConstants) {
    Local<String> name =
        String::NewFromUtf8(isolate, constant.name,
                            NewStringType::kInternalized)
            .ToLocalChecked();
    object
        ->DefineOwnProperty(context, name,
                            Number::New(isolate, constant.value), attributes)
        .Check();
  }
}

}  // namespace vorn
