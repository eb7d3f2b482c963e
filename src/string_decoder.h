// Incremental decoding of byte chunks into strings: a character split over
// two chunks is held back from the first and completed by the next. All
// state is a 7-byte record inside a Buffer that the script reads too.
#ifndef SRC_STRING_DECODER_H_
#define SRC_STRING_DECODER_H_

#include <cstdint>

#include "v8.h"
#include "vorn.h"

namespace vorn {

class StringDecoder {
 public:
  enum Fields {
    kIncompleteCharactersStart = 0,
    kIncompleteCharactersEnd = 4,
    kMissingBytes = 4,
    kBufferedBytes = 5,
    kEncodingField = 6,
    kNumFields = 7
  };

  void SetEncoding(enum encoding encoding) {
    state_[kBufferedBytes] = 0;
    state_[kMissingBytes] = 0;
    state_[kEncodingField] = encoding;
  }

  enum encoding Encoding() const {
    return static_cast<enum encoding>(state_[kEncodingField]);
  }
  unsigned BufferedBytes() const { return state_[kBufferedBytes]; }
  unsigned MissingBytes() const { return state_[kMissingBytes]; }
  char* IncompleteCharacterBuffer() {
    return reinterpret_cast<char*>(state_ + kIncompleteCharactersStart);
  }

  // The string of this chunk; empty with an exception pending on failure.
  v8::MaybeLocal<v8::String> DecodeData(v8::Isolate* isolate,
                                        const char* data,
                                        size_t* nread);
  // The string of whatever is still held; clears the counters.
  v8::MaybeLocal<v8::String> FlushData(v8::Isolate* isolate);

 private:
  uint8_t state_[kNumFields] = {};
};

static_assert(sizeof(StringDecoder) == StringDecoder::kNumFields,
              "the script reads the record byte by byte");

}  // namespace vorn

#endif  // SRC_STRING_DECODER_H_
