#include "vorn_zlib.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "threadpoolwork-inl.h"
#include "util-inl.h"
#include "vorn_allocator.h"
#include "vorn_binding.h"
#include "vorn_block_pool.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_mutex.h"

namespace vorn {

using v8::ArrayBufferView;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::NewStringType;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::String;
using v8::Uint32Array;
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


// ---- The "zlib" binding ---------------------------------------------------

namespace {

constexpr uint8_t kGzipHeaderId1 = 0x1f;
constexpr uint8_t kGzipHeaderId2 = 0x8b;

// An engine failure as the script sees it; a null code means none.
struct CompressionError {
  CompressionError(const char* message, const char* code, int err)
      : message(message), code(code), err(err) {
    CHECK_NOT_NULL(code);
  }
  CompressionError() = default;

  const char* message = nullptr;
  const char* code = nullptr;
  int err = 0;

  bool IsError() const { return code != nullptr; }
};

const char* ZlibCodeName(int code) {
  switch (code) {
#define V(name) \
  case name:    \
    return #name;
    V(Z_OK)
    V(Z_STREAM_END)
    V(Z_NEED_DICT)
    V(Z_ERRNO)
    V(Z_STREAM_ERROR)
    V(Z_DATA_ERROR)
    V(Z_MEM_ERROR)
    V(Z_BUF_ERROR)
    V(Z_VERSION_ERROR)
#undef V
    default:
      return "Z_UNKNOWN_ERROR";
  }
}

bool IsDeflateMode(CompressionMode mode) {
  return mode == DEFLATE || mode == GZIP || mode == DEFLATERAW;
}

bool IsInflateMode(CompressionMode mode) {
  return mode == INFLATE || mode == GUNZIP || mode == INFLATERAW ||
         mode == UNZIP;
}

// One zlib stream. The library state is set up on first use, on whichever
// thread gets there first, so making a stream costs no zlib allocation.
class ZlibContext final : public MemoryRetainer {
 public:
  ZlibContext() = default;
  ZlibContext(const ZlibContext&) = delete;
  ZlibContext& operator=(const ZlibContext&) = delete;

  void AssignMode(CompressionMode mode) { mode_ = mode; }
  void SetAllocationFunctions(alloc_func alloc, free_func free, void* opaque) {
    strm_.zalloc = alloc;
    strm_.zfree = free;
    strm_.opaque = opaque;
  }
  // Unsigned settings, so that a negative script value fails the checks.
  void Init(int level, uint32_t window_bits, uint32_t mem_level,
            uint32_t strategy, std::vector<unsigned char>&& dictionary);
  void AttachBuffers(const char* in, uint32_t in_len, char* out,
                     uint32_t out_len) {
    // zlib only reads its input.
    strm_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    strm_.avail_in = in_len;
    strm_.next_out = reinterpret_cast<Bytef*>(out);
    strm_.avail_out = out_len;
  }
  // Fresh output space for a write that goes on with its input.
  void AttachOutput(char* out, uint32_t out_len) {
    strm_.next_out = reinterpret_cast<Bytef*>(out);
    strm_.avail_out = out_len;
  }
  void SetFlushMode(int flush) { flush_ = flush; }
  void DoThreadPoolWork();
  CompressionError GetErrorInfo() const;
  void GetRemaining(uint32_t* avail_in, uint32_t* avail_out) const {
    *avail_in = strm_.avail_in;
    *avail_out = strm_.avail_out;
  }
  CompressionError ResetContext();
  CompressionError ApplyParams(int level, int strategy);
  void Close();

  void MemoryInfo(MemoryTracker* tracker) const override {
    if (!dictionary_.empty())
      tracker->TrackFieldWithSize("dictionary", dictionary_.size());
  }
  SET_MEMORY_INFO_NAME(ZlibContext)
  SET_SELF_SIZE(ZlibContext)

 private:
  bool InitZlib();
  CompressionError SetDictionary();
  CompressionError MakeError(const char* message) const {
    return CompressionError(strm_.msg != nullptr ? strm_.msg : message,
                            ZlibCodeName(err_), err_);
  }

  Mutex init_mutex_;
  bool zlib_init_done_ = false;
  int err_ = Z_OK;
  int flush_ = Z_NO_FLUSH;
  int level_ = 0;
  int mem_level_ = 0;
  CompressionMode mode_ = NONE;
  int strategy_ = 0;
  int window_bits_ = 0;
  unsigned int gzip_magic_bytes_read_ = 0;
  std::vector<unsigned char> dictionary_;
  z_stream strm_{};
};

void ZlibContext::Init(int level, uint32_t window_bits, uint32_t mem_level,
                       uint32_t strategy,
                       std::vector<unsigned char>&& dictionary) {
  if (!((window_bits == 0) &&
        (mode_ == INFLATE || mode_ == GUNZIP || mode_ == UNZIP))) {
    CHECK((window_bits >= 8 && window_bits <= 15) &&
          "invalid windowBits");
  }
  CHECK((level >= Z_DEFAULT_COMPRESSION && level <= Z_BEST_COMPRESSION) &&
        "invalid compression level");
  CHECK((mem_level >= 1 && mem_level <= 9) && "invalid memlevel");
  CHECK(strategy <= Z_FIXED && "invalid strategy");

  level_ = level;
  window_bits_ = static_cast<int>(window_bits);
  mem_level_ = static_cast<int>(mem_level);
  strategy_ = static_cast<int>(strategy);
  flush_ = Z_NO_FLUSH;
  err_ = Z_OK;

  if (mode_ == GZIP || mode_ == GUNZIP) window_bits_ += 16;
  if (mode_ == UNZIP) window_bits_ += 32;
  if (mode_ == DEFLATERAW || mode_ == INFLATERAW) window_bits_ *= -1;

  dictionary_ = std::move(dictionary);
}

bool ZlibContext::InitZlib() {
  Mutex::ScopedLock lock(init_mutex_);
  if (zlib_init_done_) return false;
  if (IsDeflateMode(mode_)) {
    err_ = deflateInit2(&strm_, level_, Z_DEFLATED, window_bits_, mem_level_,
                        strategy_);
  } else if (IsInflateMode(mode_)) {
    err_ = inflateInit2(&strm_, window_bits_);
  } else {
    UNREACHABLE("Unreachable code reached");
  }
  if (err_ != Z_OK) {
    dictionary_.clear();
    mode_ = NONE;
    return true;
  }
  SetDictionary();
  zlib_init_done_ = true;
  return true;
}

CompressionError ZlibContext::SetDictionary() {
  if (dictionary_.empty()) return CompressionError();
  err_ = Z_OK;
  switch (mode_) {
    case DEFLATE:
    case DEFLATERAW:
      err_ = deflateSetDictionary(&strm_, dictionary_.data(),
                                  dictionary_.size());
      break;
    case INFLATERAW:
      // A raw stream never asks for its dictionary, so it is set up front.
      err_ = inflateSetDictionary(&strm_, dictionary_.data(),
                                  dictionary_.size());
      break;
    default:
      break;
  }
  if (err_ != Z_OK) return MakeError("Failed to set dictionary");
  return CompressionError();
}

void ZlibContext::DoThreadPoolWork() {
  bool first_init_call = InitZlib();
  if (first_init_call && err_ != Z_OK) return;

  if (IsDeflateMode(mode_)) {
    err_ = deflate(&strm_, flush_);
    return;
  }
  CHECK(IsInflateMode(mode_) && "Unreachable code reached");

  if (mode_ == UNZIP) {
    // Only looks at the bytes: zlib detects the format itself, the decided
    // mode governs dictionaries and gzip members.
    const Bytef* next = strm_.avail_in > 0 ? strm_.next_in : nullptr;
    const Bytef* end = strm_.next_in + strm_.avail_in;
    if (next != nullptr && gzip_magic_bytes_read_ == 0) {
      if (*next == kGzipHeaderId1) {
        gzip_magic_bytes_read_ = 1;
        next++;
      } else {
        mode_ = INFLATE;
      }
    }
    if (mode_ == UNZIP && next != nullptr && next < end) {
      CHECK(gzip_magic_bytes_read_ == 1 &&
            "invalid number of gzip magic number bytes read");
      if (*next == kGzipHeaderId2) {
        gzip_magic_bytes_read_ = 2;
        mode_ = GUNZIP;
      } else {
        mode_ = INFLATE;
      }
    }
  }

  err_ = inflate(&strm_, flush_);
  if (mode_ != INFLATERAW && err_ == Z_NEED_DICT && !dictionary_.empty()) {
    err_ = inflateSetDictionary(&strm_, dictionary_.data(), dictionary_.size());
    if (err_ == Z_OK) {
      err_ = inflate(&strm_, flush_);
    } else if (err_ == Z_DATA_ERROR) {
      // The dictionary does not match the one the data was made with.
      err_ = Z_NEED_DICT;
    }
  }
  // Further gzip members follow in the same input; zero bytes after a
  // member are filler and end the data.
  while (strm_.avail_in > 0 && mode_ == GUNZIP && err_ == Z_STREAM_END &&
         strm_.next_in[0] != 0x00) {
    ResetContext();
    err_ = inflate(&strm_, flush_);
  }
}

CompressionError ZlibContext::GetErrorInfo() const {
  switch (err_) {
    case Z_OK:
    case Z_BUF_ERROR:
      if (strm_.avail_out != 0 && flush_ == Z_FINISH)
        return MakeError("unexpected end of file");
      break;
    case Z_STREAM_END:
      break;
    case Z_NEED_DICT:
      return MakeError(dictionary_.empty() ? "Missing dictionary"
                                           : "Bad dictionary");
    default:
      return MakeError("Zlib error");
  }
  return CompressionError();
}

CompressionError ZlibContext::ResetContext() {
  bool first_init_call = InitZlib();
  if (first_init_call && err_ != Z_OK)
    return MakeError("Failed to init stream before reset");

  err_ = Z_OK;
  if (IsDeflateMode(mode_)) {
    err_ = deflateReset(&strm_);
  } else if (IsInflateMode(mode_)) {
    err_ = inflateReset(&strm_);
    // Not yet decided: the bytes looked at so far belong to the old data.
    if (mode_ == UNZIP) gzip_magic_bytes_read_ = 0;
  }
  if (err_ != Z_OK) return MakeError("Failed to reset stream");
  return SetDictionary();
}

CompressionError ZlibContext::ApplyParams(int level, int strategy) {
  bool first_init_call = InitZlib();
  if (first_init_call && err_ != Z_OK)
    return MakeError("Failed to init stream before set parameters");

  err_ = Z_OK;
  if (IsDeflateMode(mode_)) err_ = deflateParams(&strm_, level, strategy);
  // Z_BUF_ERROR: output still pending, taken by the next write.
  if (err_ != Z_OK && err_ != Z_BUF_ERROR)
    return MakeError("Failed to set parameters");
  if (IsDeflateMode(mode_)) {
    level_ = level;
    strategy_ = strategy;
  }
  return CompressionError();
}

void ZlibContext::Close() {
  {
    Mutex::ScopedLock lock(init_mutex_);
    if (!zlib_init_done_) {
      dictionary_.clear();
      mode_ = NONE;
      return;
    }
  }
  CHECK_LE(mode_, UNZIP);
  int status = Z_OK;
  if (IsDeflateMode(mode_)) {
    status = deflateEnd(&strm_);
  } else if (IsInflateMode(mode_)) {
    status = inflateEnd(&strm_);
  }
  // Z_DATA_ERROR: the stream was ended before it finished.
  CHECK(status == Z_OK || status == Z_DATA_ERROR);
  mode_ = NONE;
  dictionary_.clear();
}

// What the two brotli directions share: the buffers of the current write
// and the allocation functions, kept for reset.
class BrotliContext : public MemoryRetainer {
 public:
  BrotliContext() = default;
  BrotliContext(const BrotliContext&) = delete;
  BrotliContext& operator=(const BrotliContext&) = delete;

  void AssignMode(CompressionMode mode) { mode_ = mode; }
  void AttachBuffers(const char* in, uint32_t in_len, char* out,
                     uint32_t out_len) {
    next_in_ = reinterpret_cast<const uint8_t*>(in);
    next_out_ = reinterpret_cast<uint8_t*>(out);
    avail_in_ = in_len;
    avail_out_ = out_len;
  }
  void AttachOutput(char* out, uint32_t out_len) {
    next_out_ = reinterpret_cast<uint8_t*>(out);
    avail_out_ = out_len;
  }
  void SetFlushMode(int flush) { flush_ = flush; }
  void GetRemaining(uint32_t* avail_in, uint32_t* avail_out) const {
    *avail_in = avail_in_;
    *avail_out = avail_out_;
  }
  SET_NO_MEMORY_INFO()

 protected:
  CompressionMode mode_ = NONE;
  const uint8_t* next_in_ = nullptr;
  uint8_t* next_out_ = nullptr;
  size_t avail_in_ = 0;
  size_t avail_out_ = 0;
  // Kept as a number: a script may pass values no operation has.
  int flush_ = BROTLI_OPERATION_PROCESS;
  brotli_alloc_func alloc_ = nullptr;
  brotli_free_func free_ = nullptr;
  void* alloc_opaque_ = nullptr;
};

const CompressionError kBrotliInitFailed("Could not initialize Brotli instance",
                                         "ERR_ZLIB_INITIALIZATION_FAILED", -1);
const CompressionError kBrotliParamFailed("Setting parameter failed",
                                          "ERR_BROTLI_PARAM_SET_FAILED", -1);

// The instance of one direction: made with the allocation functions kept
// for reset, and the parameters it took, applied again after a reset.
template <typename State,
          State* (*create)(brotli_alloc_func, brotli_free_func, void*),
          void (*destroy)(State*), typename Param,
          BROTLI_BOOL (*set_param)(State*, Param, uint32_t)>
class BrotliInstanceContext : public BrotliContext {
 public:
  CompressionError Init(brotli_alloc_func alloc, brotli_free_func free,
                        void* opaque) {
    alloc_ = alloc;
    free_ = free;
    alloc_opaque_ = opaque;
    return Create();
  }
  CompressionError ApplyParam(int key, uint32_t value) {
    if (!Apply(key, value)) return kBrotliParamFailed;
    params_.emplace_back(key, value);
    return CompressionError();
  }
  void Close() {
    state_.reset();
    mode_ = NONE;
  }

 protected:
  // A fresh instance in place of the old one, with the kept parameters.
  CompressionError Recreate() {
    CompressionError err = Create();
    if (err.IsError()) return err;
    for (const auto& [key, value] : params_) {
      if (!Apply(key, value)) return kBrotliParamFailed;
    }
    return CompressionError();
  }

  DeleteFnPtr<State, destroy> state_;

 private:
  CompressionError Create() {
    state_.reset(create(alloc_, free_, alloc_opaque_));
    if (!state_) return kBrotliInitFailed;
    return CompressionError();
  }
  bool Apply(int key, uint32_t value) {
    return state_ && set_param(state_.get(), static_cast<Param>(key), value);
  }

  std::vector<std::pair<int, uint32_t>> params_;
};

using BrotliEncoderInstanceContext =
    BrotliInstanceContext<BrotliEncoderState, BrotliEncoderCreateInstance,
                          BrotliEncoderDestroyInstance, BrotliEncoderParameter,
                          BrotliEncoderSetParameter>;
using BrotliDecoderInstanceContext =
    BrotliInstanceContext<BrotliDecoderState, BrotliDecoderCreateInstance,
                          BrotliDecoderDestroyInstance, BrotliDecoderParameter,
                          BrotliDecoderSetParameter>;

class BrotliEncoderContext final : public BrotliEncoderInstanceContext {
 public:
  void DoThreadPoolWork() {
    CHECK_EQ(mode_, BROTLI_ENCODE);
    CHECK(state_);
    // The library never returns from an operation it does not know.
    if (flush_ > BROTLI_OPERATION_EMIT_METADATA) {
      last_result_ = false;
      return;
    }
    last_result_ = BrotliEncoderCompressStream(
        state_.get(), static_cast<BrotliEncoderOperation>(flush_), &avail_in_,
        &next_in_, &avail_out_, &next_out_,
        nullptr);
  }
  CompressionError GetErrorInfo() const {
    if (!last_result_) {
      return CompressionError("Compression failed",
                              "ERR_BROTLI_COMPRESSION_FAILED", -1);
    }
    return CompressionError();
  }
  CompressionError ResetContext() {
    last_result_ = false;
    return Recreate();
  }

  SET_MEMORY_INFO_NAME(BrotliEncoderContext)
  SET_SELF_SIZE(BrotliEncoderContext)

 private:
  bool last_result_ = false;
};

class BrotliDecoderContext final : public BrotliDecoderInstanceContext {
 public:
  void DoThreadPoolWork() {
    CHECK_EQ(mode_, BROTLI_DECODE);
    CHECK(state_);
    last_result_ = BrotliDecoderDecompressStream(
        state_.get(), &avail_in_, &next_in_, &avail_out_, &next_out_, nullptr);
    if (last_result_ == BROTLI_DECODER_RESULT_ERROR) {
      error_ = BrotliDecoderGetErrorCode(state_.get());
      error_string_ = std::string("ERR_") + BrotliDecoderErrorString(error_);
    }
  }
  CompressionError GetErrorInfo() const {
    if (error_ != BROTLI_DECODER_NO_ERROR) {
      return CompressionError("Decompression failed", error_string_.c_str(),
                              static_cast<int>(error_));
    }
    if (flush_ == BROTLI_OPERATION_FINISH &&
        last_result_ == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      // The data ended before the compressed stream did.
      return CompressionError("unexpected end of file", "Z_BUF_ERROR",
                              Z_BUF_ERROR);
    }
    return CompressionError();
  }
  CompressionError ResetContext() {
    // A fresh instance has no failure behind it.
    last_result_ = BROTLI_DECODER_RESULT_SUCCESS;
    error_ = BROTLI_DECODER_NO_ERROR;
    error_string_.clear();
    return Recreate();
  }

  SET_MEMORY_INFO_NAME(BrotliDecoderContext)
  SET_SELF_SIZE(BrotliDecoderContext)

 private:
  BrotliDecoderResult last_result_ = BROTLI_DECODER_RESULT_SUCCESS;
  BrotliDecoderErrorCode error_ = BROTLI_DECODER_NO_ERROR;
  std::string error_string_;
};

// The part of a compression stream that does not depend on the library:
// the write protocol, closing, error delivery and the accounting of the
// memory the library allocates.
template <typename CompressionContext>
class CompressionStream : public AsyncWrap, public ThreadPoolWork {
 public:
  enum InternalFields {
    kWriteJSCallback = BaseObject::kInternalFieldCount + 1,
    kInternalFieldCount
  };

  CompressionStream(Environment* env, Local<Object> wrap)
      : AsyncWrap(env, wrap, AsyncWrap::PROVIDER_ZLIB),
        ThreadPoolWork(env, "zlib"),
        relay_(std::make_shared<Relay>()) {
    relay_->stream = this;
    MakeWeak();
  }

  Environment* env() const { return AsyncWrap::env(); }

  ~CompressionStream() override {
    CHECK(!write_in_progress_);
    // A notification still queued finds the stream gone.
    relay_->stream = nullptr;
    // A stream dropped before init has nothing of the library to free.
    closed_ = true;
    context_.Close();
    AdjustAmountOfExternalAllocatedMemory();
    CHECK_EQ(zlib_memory_, 0);
    CHECK_EQ(unreported_allocations_, 0);
  }

  void Close() {
    if (write_in_progress_) {
      pending_close_ = true;
      // The running write ends at the end of the output space it has.
      Mutex::ScopedLock lock(relay_->mutex);
      relay_->spare = nullptr;
      return;
    }
    pending_close_ = false;
    closed_ = true;
    CHECK(init_done_ && "close before init");
    context_.Close();
    AdjustAmountOfExternalAllocatedMemory();
  }

  static void Close(const FunctionCallbackInfo<Value>& args) {
    CompressionStream* stream;
    ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
    stream->Close();
  }

  // write(flush, in, in_off, in_len, out, out_off, out_len)
  template <bool async>
  static void Write(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    Local<Context> context = env->context();
    CHECK_EQ(args.Length(), 7);

    CHECK(!args[0]->IsUndefined() && "must provide flush value");
    uint32_t flush;
    if (!args[0]->Uint32Value(context).To(&flush)) return;
    CHECK(flush <= Z_BLOCK && "Invalid flush value");

    const char* in = nullptr;
    uint32_t in_len = 0;
    if (!args[1]->IsNull()) {
      if (!ReadSlice(context, args, 1, &in, &in_len)) return;
    }
    char* out;
    uint32_t out_len;
    if (!ReadSlice(context, args, 4, &out, &out_len)) return;

    CompressionStream* stream;
    ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
    stream->Write<async>(flush, in, in_len, out, out_len);
  }

  // addOutput(buffer): output space for the running write to go on with
  // once its own is full. It reaches the write when the script has returned
  // to the loop (after the current write callback and its ticks, or at the
  // next check phase), so that a reset() in the same turn still ends the
  // write where a write that stopped at each full buffer would have ended.
  // The write may use it until its "filled" callback, so the caller holds on
  // to it until then. addOutput(null) withdraws space not yet gone into.
  static void AddOutput(const FunctionCallbackInfo<Value>& args) {
    CompressionStream* stream;
    ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
    if (args[0]->IsNull()) {
      stream->offer_ = nullptr;
      Mutex::ScopedLock lock(stream->relay_->mutex);
      stream->relay_->spare = nullptr;
      return;
    }
    CHECK(Buffer::HasInstance(args[0]));
    size_t length = Buffer::Length(args[0]);
    if (stream->write_in_progress_ && !stream->pending_close_ && length > 0 &&
        length <= std::numeric_limits<uint32_t>::max()) {
      stream->offer_ = Buffer::Data(args[0]);
      stream->offer_length_ = static_cast<uint32_t>(length);
      if (!stream->in_callback_ && !stream->publish_scheduled_) {
        stream->publish_scheduled_ = true;
        stream->env()->SetImmediate([relay = stream->relay_](Environment*) {
          if (relay->stream == nullptr) return;
          relay->stream->publish_scheduled_ = false;
          relay->stream->PublishOffer();
        });
      }
    }
  }

  // Hands the offered space to the write if it is still running and has
  // none; otherwise the script keeps it for a later write.
  void PublishOffer() {
    if (offer_ == nullptr) return;
    if (write_in_progress_ && !pending_close_) {
      Mutex::ScopedLock lock(relay_->mutex);
      if (relay_->running && relay_->spare == nullptr) {
        relay_->spare = offer_;
        relay_->spare_length = offer_length_;
      }
    }
    offer_ = nullptr;
  }

  static void Reset(const FunctionCallbackInfo<Value>& args) {
    CompressionStream* stream;
    ASSIGN_OR_RETURN_UNWRAP(&stream, args.Holder());
    // The engine state belongs to the pool until the write comes back.
    CHECK(!stream->write_in_progress_ && "reset during a write");
    AllocScope alloc_scope(stream);
    const CompressionError err = stream->context()->ResetContext();
    if (err.IsError()) stream->EmitError(err);
  }

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("compression context", context_);
    tracker->TrackFieldWithSize("zlib_memory",
                                zlib_memory_ + unreported_allocations_);
  }

 protected:
  CompressionContext* context() { return &context_; }
  bool write_in_progress() const { return write_in_progress_; }

  void InitStream(uint32_t* write_result, Local<Function> write_js_callback) {
    write_result_ = write_result;
    object()->SetInternalField(kWriteJSCallback, write_js_callback);
    init_done_ = true;
  }

  void EmitError(const CompressionError& err) {
    Environment* env = this->env();
    CHECK_EQ(env->context(), env->isolate()->GetCurrentContext());
    HandleScope scope(env->isolate());
    Local<Value> args[3] = {
        OneByteString(env->isolate(), err.message),
        Integer::New(env->isolate(), err.err),
        OneByteString(env->isolate(), err.code),
    };
    MakeCallback(env->onerror_string(), arraysize(args), args);

    // The script may have closed the stream from onerror while this write
    // still counted as running.
    write_in_progress_ = false;
    if (pending_close_) Close();
  }

  // Reports the library's allocations when the binding call that made
  // them returns.
  struct AllocScope {
    explicit AllocScope(CompressionStream* stream) : stream(stream) {}
    ~AllocScope() { stream->AdjustAmountOfExternalAllocatedMemory(); }
    CompressionStream* stream;
  };

  // The libraries allocate through these, with the stream as opaque
  // pointer; each block carries its size in an 8-byte header so that the
  // free can count it. They may run on a pool thread.
  static void* AllocForZlib(void* data, uInt items, uInt size) {
    size_t real_size =
        MultiplyWithOverflowCheck(static_cast<size_t>(items),
                                  static_cast<size_t>(size));
    return AllocForBrotli(data, real_size);
  }

  static void* AllocForBrotli(void* data, size_t size) {
    size += sizeof(size_t);
    if (size < sizeof(size_t)) return nullptr;
    CompressionStream* ctx = static_cast<CompressionStream*>(data);
    char* memory = static_cast<char*>(malloc(size));
    if (memory == nullptr) {
      LowMemoryNotification();
      memory = static_cast<char*>(malloc(size));
      if (memory == nullptr) return nullptr;
    }
    memcpy(memory, &size, sizeof(size_t));
    ctx->unreported_allocations_.fetch_add(size, std::memory_order_relaxed);
    return memory + sizeof(size_t);
  }

  static void FreeForZlib(void* data, void* pointer) {
    if (pointer == nullptr) return;
    CompressionStream* ctx = static_cast<CompressionStream*>(data);
    char* real_pointer = static_cast<char*>(pointer) - sizeof(size_t);
    size_t real_size;
    memcpy(&real_size, real_pointer, sizeof(size_t));
    ctx->unreported_allocations_.fetch_sub(real_size,
                                           std::memory_order_relaxed);
    free(real_pointer);
  }

 private:
  // Reads buffer, offset and length at args[index..index+2].
  template <typename Ptr>
  static bool ReadSlice(Local<Context> context,
                        const FunctionCallbackInfo<Value>& args, int index,
                        Ptr** data, uint32_t* len) {
    CHECK(Buffer::HasInstance(args[index]));
    Local<Object> buf = args[index].As<Object>();
    uint32_t off;
    if (!args[index + 1]->Uint32Value(context).To(&off) ||
        !args[index + 2]->Uint32Value(context).To(len)) {
      return false;
    }
    size_t length = Buffer::Length(buf);
    CHECK(off <= length && length - off >= *len);
    *data = Buffer::Data(buf) + off;
    return true;
  }

  template <bool async>
  void Write(uint32_t flush, const char* in, uint32_t in_len, char* out,
             uint32_t out_len) {
    AllocScope alloc_scope(this);
    CHECK(init_done_ && "write before init");
    CHECK(!closed_ && "already finalized");
    CHECK_EQ(false, write_in_progress_);
    CHECK_EQ(false, pending_close_);
    write_in_progress_ = true;
    Ref();

    context_.AttachBuffers(in, in_len, out, out_len);
    context_.SetFlushMode(flush);

    if (!async) {
      env()->PrintSyncTrace();
      context_.DoThreadPoolWork();
      if (CheckError()) {
        UpdateWriteResult();
        write_in_progress_ = false;
      }
      Unref();
      return;
    }
    {
      Mutex::ScopedLock lock(relay_->mutex);
      relay_->running = true;
      relay_->spare = nullptr;
    }
    ScheduleWork();
  }

  void UpdateWriteResult() {
    context_.GetRemaining(&write_result_[1], &write_result_[0]);
  }

  // True when the step went well; otherwise the error has been delivered.
  bool CheckError() {
    const CompressionError err = context_.GetErrorInfo();
    if (!err.IsError()) return true;
    EmitError(err);
    return false;
  }

  // A write goes on past its output space into the space handed over by
  // addOutput() while it runs: each buffer it fills is reported to the loop
  // thread (DeliverFilled) without ending the write, so that neither thread
  // waits for the other to wake while the output keeps coming.
  void DoThreadPoolWork() override {
    Relay* relay = relay_.get();
    for (;;) {
      context_.DoThreadPoolWork();
      uint32_t avail_in;
      uint32_t avail_out;
      context_.GetRemaining(&avail_in, &avail_out);
      if (avail_out != 0 || context_.GetErrorInfo().IsError()) break;
      char* next;
      uint32_t next_length;
      bool notify;
      {
        Mutex::ScopedLock lock(relay->mutex);
        if (relay->spare == nullptr) break;
        next = relay->spare;
        next_length = relay->spare_length;
        relay->spare = nullptr;
        relay->filled.push_back(avail_in);
        notify = !relay->notify_scheduled;
        relay->notify_scheduled = true;
      }
      if (notify) {
        env()->SetImmediateThreadsafe(
            [relay = relay_](Environment* env) {
              if (relay->stream != nullptr) relay->stream->DeliverFilled();
            });
      }
      context_.AttachOutput(next, next_length);
    }
    Mutex::ScopedLock lock(relay->mutex);
    relay->running = false;
    relay->spare = nullptr;
  }

  // On the loop thread: the write callback for each buffer the running
  // write has filled, in order, with true for "the write goes on".
  void DeliverFilled() {
    Environment* env = this->env();
    HandleScope handle_scope(env->isolate());
    Context::Scope context_scope(env->context());
    Relay* relay = relay_.get();
    for (;;) {
      uint32_t avail_in;
      {
        Mutex::ScopedLock lock(relay->mutex);
        if (relay->filled.empty()) {
          relay->notify_scheduled = false;
          return;
        }
        avail_in = relay->filled.front();
        relay->filled.pop_front();
      }
      write_result_[0] = 0;
      write_result_[1] = avail_in;
      Local<Value> cb = object()->GetInternalField(kWriteJSCallback);
      Local<Value> goes_on = v8::True(env->isolate());
      // Each callback's exception is its own, as if it came on its own turn.
      v8::TryCatch try_catch(env->isolate());
      in_callback_ = true;
      MakeCallback(cb.As<Function>(), 1, &goes_on);
      in_callback_ = false;
      PublishOffer();
      if (try_catch.HasCaught() && !try_catch.HasTerminated() &&
          env->can_call_into_js()) {
        errors::TriggerUncaughtException(env->isolate(), try_catch);
      }
    }
  }

  void AfterThreadPoolWork(int status) override {
    AllocScope alloc_scope(this);
    if (status == UV_ECANCELED) {
      // Cancelled at teardown: nobody waits for the result.
      write_in_progress_ = false;
      Close();
    } else {
      CHECK_EQ(status, 0);
      Environment* env = this->env();
      HandleScope handle_scope(env->isolate());
      Context::Scope context_scope(env->context());
      // The buffers filled before the last one come first.
      DeliverFilled();
      write_in_progress_ = false;
      if (CheckError()) {
        UpdateWriteResult();
        Local<Value> cb = object()->GetInternalField(kWriteJSCallback);
        in_callback_ = true;
        MakeCallback(cb.As<Function>(), 0, nullptr);
        in_callback_ = false;
        PublishOffer();
        if (pending_close_) Close();
      }
    }
    Unref();
  }

  void Ref() {
    if (++refs_ == 1) ClearWeak();
  }

  void Unref() {
    CHECK_GT(refs_, 0);
    if (--refs_ == 0) MakeWeak();
  }

  void AdjustAmountOfExternalAllocatedMemory() {
    ssize_t report = unreported_allocations_.exchange(0);
    if (report == 0) return;
    CHECK_IMPLIES(report < 0, zlib_memory_ >= static_cast<size_t>(-report));
    zlib_memory_ += report;
    env()->isolate()->AdjustAmountOfExternalAllocatedMemory(report);
  }

  // What a running write shares with the loop thread. Notifications hold
  // it, not the stream, which may be gone by the time they run.
  struct Relay {
    Mutex mutex;
    // Loop thread only; cleared when the stream goes.
    CompressionStream* stream = nullptr;
    // The write is on the pool and may still take `spare`.
    bool running = false;
    char* spare = nullptr;
    uint32_t spare_length = 0;
    // Input left when each buffer filled, not yet delivered.
    std::deque<uint32_t> filled;
    bool notify_scheduled = false;
  };

  // Space offered during a callback reaches the running write only once the
  // callback (and the ticks after it) have returned.
  char* offer_ = nullptr;
  uint32_t offer_length_ = 0;
  bool in_callback_ = false;
  bool publish_scheduled_ = false;
  bool init_done_ = false;
  bool write_in_progress_ = false;
  bool pending_close_ = false;
  bool closed_ = false;
  unsigned int refs_ = 0;
  uint32_t* write_result_ = nullptr;
  std::atomic<ssize_t> unreported_allocations_{0};
  size_t zlib_memory_ = 0;
  CompressionContext context_;
  std::shared_ptr<Relay> relay_;
};

// The result array: [output left, input left]; a view's own data.
uint32_t* WriteResultData(Local<Value> value) {
  return reinterpret_cast<uint32_t*>(Buffer::Data(value));
}

class ZlibStream final : public CompressionStream<ZlibContext> {
 public:
  ZlibStream(Environment* env, Local<Object> wrap, CompressionMode mode)
      : CompressionStream(env, wrap) {
    context()->AssignMode(mode);
  }

  static void New(const FunctionCallbackInfo<Value>& args) {
    CHECK(args[0]->IsInt32());
    CompressionMode mode =
        static_cast<CompressionMode>(args[0].As<Int32>()->Value());
    new ZlibStream(Environment::GetCurrent(args), args.This(), mode);
  }

  // init(windowBits, level, memLevel, strategy, writeResult, writeCallback,
  //      dictionary)
  static void Init(const FunctionCallbackInfo<Value>& args) {
    // Five arguments is the call of a package written for an older
    // runtime, before the write result and dictionary arguments existed.
    if (args.Length() == 5) {
      fprintf(stderr,
              "WARNING: You are likely using an outdated archive package "
              "or package manager that is incompatible with this runtime.\n"
              "Please update them to versions written for this runtime's "
              "compression binding.\n");
    }
    CHECK(args.Length() == 7 &&
          "init(windowBits, level, memLevel, strategy, writeResult, "
          "writeCallback, dictionary)");

    ZlibStream* wrap;
    ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
    Local<Context> context = args.GetIsolate()->GetCurrentContext();

    uint32_t window_bits;
    int32_t level;
    uint32_t mem_level;
    uint32_t strategy;
    if (!args[0]->Uint32Value(context).To(&window_bits) ||
        !args[1]->Int32Value(context).To(&level) ||
        !args[2]->Uint32Value(context).To(&mem_level) ||
        !args[3]->Uint32Value(context).To(&strategy)) {
      return;
    }
    CHECK(args[4]->IsUint32Array());
    CHECK(args[5]->IsFunction());

    std::vector<unsigned char> dictionary;
    if (Buffer::HasInstance(args[6])) {
      const unsigned char* data =
          reinterpret_cast<const unsigned char*>(Buffer::Data(args[6]));
      dictionary.assign(data, data + Buffer::Length(args[6]));
    }

    wrap->InitStream(WriteResultData(args[4]), args[5].As<Function>());
    AllocScope alloc_scope(wrap);
    wrap->context()->SetAllocationFunctions(AllocForZlib, FreeForZlib,
                                            static_cast<CompressionStream*>(wrap));
    // Out-of-range settings become fatal here; the script module has
    // validated them with coded errors before.
    wrap->context()->Init(level, window_bits, mem_level, strategy,
                          std::move(dictionary));
  }

  static void Params(const FunctionCallbackInfo<Value>& args) {
    CHECK(args.Length() == 2 && "params(level, strategy)");
    ZlibStream* wrap;
    ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
    Local<Context> context = args.GetIsolate()->GetCurrentContext();
    int level;
    int strategy;
    if (!args[0]->Int32Value(context).To(&level) ||
        !args[1]->Int32Value(context).To(&strategy)) {
      return;
    }
    // The engine state belongs to the pool until the write comes back.
    CHECK(!wrap->write_in_progress() && "params during a write");
    AllocScope alloc_scope(wrap);
    const CompressionError err = wrap->context()->ApplyParams(level, strategy);
    if (err.IsError()) wrap->EmitError(err);
  }

  SET_MEMORY_INFO_NAME(ZlibStream)
  SET_SELF_SIZE(ZlibStream)
};

template <typename CompressionContext>
class BrotliCompressionStream final
    : public CompressionStream<CompressionContext> {
 public:
  using Base = CompressionStream<CompressionContext>;

  BrotliCompressionStream(Environment* env, Local<Object> wrap,
                          CompressionMode mode)
      : Base(env, wrap) {
    context()->AssignMode(mode);
  }

  CompressionContext* context() { return Base::context(); }

  static void New(const FunctionCallbackInfo<Value>& args) {
    CHECK(args[0]->IsInt32());
    CompressionMode mode =
        static_cast<CompressionMode>(args[0].As<Int32>()->Value());
    new BrotliCompressionStream(Environment::GetCurrent(args), args.This(),
                                mode);
  }

  // init(params, writeResult, writeCallback) -> whether the instance was
  // made and every parameter taken
  static void Init(const FunctionCallbackInfo<Value>& args) {
    BrotliCompressionStream* wrap;
    ASSIGN_OR_RETURN_UNWRAP(&wrap, args.Holder());
    CHECK(args.Length() == 3 && "init(params, writeResult, writeCallback)");
    CHECK(args[1]->IsUint32Array());
    CHECK(args[2]->IsFunction());

    typename Base::AllocScope alloc_scope(wrap);
    wrap->InitStream(WriteResultData(args[1]), args[2].As<Function>());
    CompressionError err = wrap->context()->Init(
        Base::AllocForBrotli, Base::FreeForZlib,
        static_cast<CompressionStream<CompressionContext>*>(wrap));
    if (err.IsError()) {
      wrap->EmitError(err);
      args.GetReturnValue().Set(false);
      return;
    }

    CHECK(args[0]->IsUint32Array());
    Local<Uint32Array> params_array = args[0].As<Uint32Array>();
    const uint32_t* data =
        reinterpret_cast<const uint32_t*>(Buffer::Data(args[0]));
    size_t len = params_array->Length();
    for (size_t i = 0; i < len; i++) {
      if (data[i] == static_cast<uint32_t>(-1)) continue;  // not given
      err = wrap->context()->ApplyParam(static_cast<int>(i), data[i]);
      if (err.IsError()) {
        wrap->EmitError(err);
        args.GetReturnValue().Set(false);
        return;
      }
    }
    args.GetReturnValue().Set(true);
  }

  // Brotli parameters are set only at init.
  static void Params(const FunctionCallbackInfo<Value>& args) {}

  SET_MEMORY_INFO_NAME(BrotliCompressionStream)
  SET_SELF_SIZE(BrotliCompressionStream)
};

using BrotliEncoderStream = BrotliCompressionStream<BrotliEncoderContext>;
using BrotliDecoderStream = BrotliCompressionStream<BrotliDecoderContext>;

// allocOutput(length): an ArrayBuffer for a stream's output, left
// unfilled (the engine writes every byte handed out). Zeroing it would touch
// every page on the loop thread; unfilled, the library on the pool thread
// is the first to write them.
void AllocOutput(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args[0]->IsUint32()) {
    return THROW_ERR_INVALID_ARG_TYPE(env, "length must be a uint32");
  }
  size_t length = args[0].As<v8::Uint32>()->Value();
  if (length > Buffer::kMaxLength) {
    return THROW_ERR_OUT_OF_RANGE(env, "length is out of range");
  }
  BlockPool* blocks = BlockPool::ForStreamOutput();
  std::unique_ptr<v8::BackingStore> store;
  // A trip's worth of output takes a pooled block, which comes back when the
  // buffer is finalized; it would otherwise be fresh pages from malloc,
  // faulted in one by one by the library on the pool thread.
  void* block = length > blocks->block_size() / 2 &&
      length <= blocks->block_size() ? blocks->Take() : nullptr;
  if (block != nullptr) {
    store = v8::ArrayBuffer::NewBackingStore(
        block, length,
        [](void* data, size_t, void*) {
          BlockPool::ForStreamOutput()->Give(data);
        },
        nullptr);
  } else {
    store = NewUninitializedStore(env, length);
  }
  CHECK(store);
  args.GetReturnValue().Set(v8::ArrayBuffer::New(env->isolate(), std::move(store)));
}

template <typename Stream>
void MakeClass(Environment* env, Local<Object> target, const char* name) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> z = NewFunctionTemplate(isolate, Stream::New);
  z->InstanceTemplate()->SetInternalFieldCount(Stream::kInternalFieldCount);
  z->Inherit(AsyncWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, z, "write", Stream::template Write<true>);
  SetProtoMethod(isolate, z, "writeSync", Stream::template Write<false>);
  SetProtoMethod(isolate, z, "close", Stream::Close);
  SetProtoMethod(isolate, z, "init", Stream::Init);
  SetProtoMethod(isolate, z, "params", Stream::Params);
  SetProtoMethod(isolate, z, "reset", Stream::Reset);
  SetProtoMethod(isolate, z, "addOutput", Stream::AddOutput);
  SetConstructorFunction(env->context(), target, name, z);
}

template <typename Stream>
void RegisterClass(ExternalReferenceRegistry* registry) {
  registry->Register(Stream::New);
  registry->Register(Stream::template Write<true>);
  registry->Register(Stream::template Write<false>);
  registry->Register(Stream::Close);
  registry->Register(Stream::Init);
  registry->Register(Stream::Params);
  registry->Register(Stream::Reset);
  registry->Register(Stream::AddOutput);
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  MakeClass<ZlibStream>(env, target, "Zlib");
  MakeClass<BrotliEncoderStream>(env, target, "BrotliEncoder");
  MakeClass<BrotliDecoderStream>(env, target, "BrotliDecoder");
  SetMethod(context, target, "allocOutput", AllocOutput);
  target
      ->Set(context, OneByteString(env->isolate(), "ZLIB_VERSION"),
            OneByteString(env->isolate(), ZLIB_VERSION))
      .Check();
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  RegisterClass<ZlibStream>(registry);
  RegisterClass<BrotliEncoderStream>(registry);
  RegisterClass<BrotliDecoderStream>(registry);
  registry->Register(AllocOutput);
}

}  // namespace

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(zlib, vorn::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(zlib, vorn::RegisterExternalReferences)
