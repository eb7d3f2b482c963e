// VornBIO: an OpenSSL BIO over an unbounded ring of heap buffers, with
// zero-copy access for the TLS wrapper and a fixed, read-only variant for
// one-shot PEM parsing.
#ifndef SRC_CRYPTO_CRYPTO_BIO_H_
#define SRC_CRYPTO_CRYPTO_BIO_H_

#include <openssl/bio.h>

#include "crypto/crypto_util.h"
#include "memory_tracker.h"

namespace vorn {
namespace crypto {

class VornBIO final : public MemoryRetainer {
 public:
  ~VornBIO() override;

  static BIOPointer New(Environment* env = nullptr);

  // A BIO holding a copy of `data` that reports end of data (0) once read
  // instead of asking to retry.
  static BIOPointer NewFixed(const char* data,
                             size_t len,
                             Environment* env = nullptr);

  static VornBIO* FromBIO(BIO* bio);

  // Removes up to `size` bytes from the front; a null `out` discards them.
  size_t Read(char* out, size_t size);

  // The first unread byte and, in `size`, what the read buffer still holds.
  char* Peek(size_t* size);

  // Up to `*count` (pointer, length) pairs of consecutive buffers; `*count`
  // becomes the pairs filled and the total length is returned.
  size_t PeekMultiple(char** out, size_t* size, size_t* count);

  void Write(const char* data, size_t size);

  // Free space at the write head, at least one byte; `*size` asks for a
  // minimum and returns the space when it asked for 0 or for more.
  char* PeekWritable(size_t* size);

  // Declares `size` bytes written at the pointer PeekWritable gave.
  void Commit(size_t size);

  // Offset of the first `delimiter` among the first `limit` bytes, or that
  // limit (bounded by what is stored) when there is none.
  size_t IndexOf(char delimiter, size_t limit);

  // Discards every stored byte; the buffers stay for reuse.
  void Reset();

  size_t Length() const { return length_; }

  // Only the first buffer takes this size, so it is set before any write.
  void set_initial(size_t initial) { initial_ = initial; }
  // A one-shot minimum for the next new buffer.
  void set_allocate_hint(size_t size) { allocate_hint_ = size; }

  int eof_return() const { return eof_return_; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(VornBIO)
  SET_SELF_SIZE(VornBIO)

  // Capacities of the ring from the read head on (for tests).
  std::vector<size_t> BufferSizes() const;
  size_t allocate_hint() const { return allocate_hint_; }

 private:
  static const BIO_METHOD* GetMethod();

  static int New(BIO* bio);
  static int Free(BIO* bio);
  static int Read(BIO* bio, char* out, int len);
  static int Write(BIO* bio, const char* data, int len);
  static int Puts(BIO* bio, const char* str);
  static int Gets(BIO* bio, char* out, int size);
  static long Ctrl(BIO* bio, int cmd, long num, void* ptr);  // NOLINT

  // Sizes: the first buffer of a BIO and every later one.
  static constexpr size_t kInitialBufferLength = 1024;
  static constexpr size_t kThroughputBufferLength = 16384;

  class Buffer {
   public:
    Buffer(Environment* env, size_t len);
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    Environment* env_;
    size_t read_pos_ = 0;
    size_t write_pos_ = 0;
    size_t len_;
    Buffer* next_ = nullptr;
    char* data_;
  };

  VornBIO() = default;

  void TryMoveReadHead();
  void TryAllocateForWrite(size_t hint);
  void FreeEmpty();

  Environment* env_ = nullptr;
  size_t initial_ = kInitialBufferLength;
  size_t length_ = 0;
  size_t allocate_hint_ = 0;
  int eof_return_ = -1;
  Buffer* read_head_ = nullptr;
  Buffer* write_head_ = nullptr;
};

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_BIO_H_
