// The least a compressor can cost on this machine: one file through zlib or
// brotli with the settings bench/zlib/run.sh gives vorn, buffers reused,
// nothing else around it.
//   zlib_floor gzip|gunzip|brotli|unbrotli <in> <out>
// "-" for <in> or <out> is standard input or output.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kChunk = 64 * 1024;

int Gzip(FILE* in, FILE* out, bool compress) {
  z_stream strm{};
  int err = compress ? deflateInit2(&strm, 6, Z_DEFLATED, 15 + 16, 8,
                                    Z_DEFAULT_STRATEGY)
                     : inflateInit2(&strm, 15 + 16);
  if (err != Z_OK) return 1;
  std::vector<unsigned char> inbuf(kChunk), outbuf(kChunk);
  int flush = Z_NO_FLUSH;
  do {
    strm.avail_in = fread(inbuf.data(), 1, kChunk, in);
    strm.next_in = inbuf.data();
    if (feof(in)) flush = Z_FINISH;
    do {
      strm.avail_out = kChunk;
      strm.next_out = outbuf.data();
      err = compress ? deflate(&strm, flush) : inflate(&strm, flush);
      if (err == Z_STREAM_ERROR || err == Z_DATA_ERROR || err == Z_MEM_ERROR)
        return 1;
      fwrite(outbuf.data(), 1, kChunk - strm.avail_out, out);
    } while (strm.avail_out == 0);
  } while (flush != Z_FINISH && err != Z_STREAM_END);
  compress ? deflateEnd(&strm) : inflateEnd(&strm);
  return 0;
}

int Brotli(FILE* in, FILE* out) {
  BrotliEncoderState* s = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, 5);
  std::vector<uint8_t> inbuf(kChunk), outbuf(kChunk);
  bool done = false;
  while (!done) {
    size_t avail_in = fread(inbuf.data(), 1, kChunk, in);
    const uint8_t* next_in = inbuf.data();
    BrotliEncoderOperation op =
        feof(in) ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    do {
      size_t avail_out = kChunk;
      uint8_t* next_out = outbuf.data();
      if (!BrotliEncoderCompressStream(s, op, &avail_in, &next_in, &avail_out,
                                       &next_out, nullptr))
        return 1;
      fwrite(outbuf.data(), 1, kChunk - avail_out, out);
    } while (avail_in > 0 || BrotliEncoderHasMoreOutput(s));
    done = BrotliEncoderIsFinished(s);
  }
  BrotliEncoderDestroyInstance(s);
  return 0;
}

int Unbrotli(FILE* in, FILE* out) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::vector<uint8_t> inbuf(kChunk), outbuf(kChunk);
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  size_t avail_in = 0;
  const uint8_t* next_in = inbuf.data();
  while (result != BROTLI_DECODER_RESULT_SUCCESS) {
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      avail_in = fread(inbuf.data(), 1, kChunk, in);
      next_in = inbuf.data();
      if (avail_in == 0) return 1;
    }
    size_t avail_out = kChunk;
    uint8_t* next_out = outbuf.data();
    result = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out,
                                           &next_out, nullptr);
    if (result == BROTLI_DECODER_RESULT_ERROR) return 1;
    fwrite(outbuf.data(), 1, kChunk - avail_out, out);
  }
  BrotliDecoderDestroyInstance(s);
  return 0;
}

FILE* Open(const char* path, const char* mode, FILE* standard) {
  return strcmp(path, "-") == 0 ? standard : fopen(path, mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: zlib_floor gzip|gunzip|brotli|unbrotli <in> <out>\n");
    return 2;
  }
  FILE* in = Open(argv[2], "rb", stdin);
  FILE* out = Open(argv[3], "wb", stdout);
  if (in == nullptr || out == nullptr) return 2;
  int r = strcmp(argv[1], "brotli") == 0     ? Brotli(in, out)
          : strcmp(argv[1], "unbrotli") == 0 ? Unbrotli(in, out)
                                             : Gzip(in, out, strcmp(argv[1], "gzip") == 0);
  fclose(in);
  fclose(out);
  return r;
}
