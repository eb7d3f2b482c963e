#include "crypto/crypto_bio.h"

#include <algorithm>
#include <cstring>

namespace vorn {
namespace crypto {

VornBIO::Buffer::Buffer(Environment* env, size_t len)
    : env_(env), len_(len), data_(new char[len]) {
  if (env_ != nullptr) {
    env_->isolate()->AdjustAmountOfExternalAllocatedMemory(
        static_cast<int64_t>(len_));
  }
}

VornBIO::Buffer::~Buffer() {
  delete[] data_;
  if (env_ != nullptr) {
    env_->isolate()->AdjustAmountOfExternalAllocatedMemory(
        -static_cast<int64_t>(len_));
  }
}

VornBIO::~VornBIO() {
  if (read_head_ == nullptr) return;
  Buffer* current = read_head_;
  do {
    Buffer* next = current->next_;
    delete current;
    current = next;
  } while (current != read_head_);
  read_head_ = nullptr;
  write_head_ = nullptr;
}

BIOPointer VornBIO::New(Environment* env) {
  BIOPointer bio(BIO_new(GetMethod()));
  if (bio && env != nullptr) FromBIO(bio.get())->env_ = env;
  return bio;
}

BIOPointer VornBIO::NewFixed(const char* data, size_t len, Environment* env) {
  BIOPointer bio = New(env);
  if (!bio || len > INT_MAX ||
      BIO_write(bio.get(), data, static_cast<int>(len)) !=
          static_cast<int>(len) ||
      BIO_set_mem_eof_return(bio.get(), 0) != 1) {
    return BIOPointer();
  }
  return bio;
}

VornBIO* VornBIO::FromBIO(BIO* bio) {
  CHECK_NOT_NULL(BIO_get_data(bio));
  return static_cast<VornBIO*>(BIO_get_data(bio));
}

const BIO_METHOD* VornBIO::GetMethod() {
  // Made once, shared by every thread and never freed.
  static const BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_MEM, "vorn.js SSL buffer");
    CHECK_NOT_NULL(m);
    BIO_meth_set_write(m, Write);
    BIO_meth_set_read(m, Read);
    BIO_meth_set_puts(m, Puts);
    BIO_meth_set_gets(m, Gets);
    BIO_meth_set_ctrl(m, Ctrl);
    BIO_meth_set_create(m, New);
    BIO_meth_set_destroy(m, Free);
    return m;
  }();
  return method;
}

// ---- BIO operations ------------------------------------------------------

int VornBIO::New(BIO* bio) {
  BIO_set_data(bio, new VornBIO());
  BIO_set_init(bio, 1);
  return 1;
}

int VornBIO::Free(BIO* bio) {
  if (bio == nullptr) return 0;
  if (BIO_get_shutdown(bio) && BIO_get_init(bio) &&
      BIO_get_data(bio) != nullptr) {
    delete FromBIO(bio);
    BIO_set_data(bio, nullptr);
  }
  return 1;
}

int VornBIO::Read(BIO* bio, char* out, int len) {
  BIO_clear_retry_flags(bio);
  VornBIO* vbio = FromBIO(bio);
  int bytes =
      static_cast<int>(vbio->Read(out, len > 0 ? static_cast<size_t>(len) : 0));
  if (bytes == 0) {
    bytes = vbio->eof_return_;
    if (bytes != 0) BIO_set_retry_read(bio);
  }
  return bytes;
}

int VornBIO::Write(BIO* bio, const char* data, int len) {
  BIO_clear_retry_flags(bio);
  if (len <= 0) return 0;
  FromBIO(bio)->Write(data, static_cast<size_t>(len));
  return len;
}

int VornBIO::Puts(BIO* bio, const char* str) {
  return Write(bio, str, static_cast<int>(strlen(str)));
}

int VornBIO::Gets(BIO* bio, char* out, int size) {
  VornBIO* vbio = FromBIO(bio);
  // Room for the NUL is needed even for an empty line.
  if (vbio->Length() == 0 || size <= 0) return 0;
  const size_t limit = static_cast<size_t>(size);
  size_t i = vbio->IndexOf('\n', limit);
  // Take the newline when it was found, without reading past the end.
  if (i < limit && i < vbio->Length()) i++;
  if (i == limit) i--;
  vbio->Read(out, i);
  out[i] = '\0';
  return static_cast<int>(i);
}

long VornBIO::Ctrl(BIO* bio, int cmd, long num, void* ptr) {  // NOLINT
  VornBIO* vbio = FromBIO(bio);
  switch (cmd) {
    case BIO_CTRL_RESET:
      vbio->Reset();
      return 1;
    case BIO_CTRL_EOF:
      return vbio->Length() == 0 ? 1 : 0;
    case BIO_CTRL_INFO:
      if (ptr != nullptr) *static_cast<void**>(ptr) = nullptr;
      return static_cast<long>(vbio->Length());  // NOLINT
    case BIO_C_SET_BUF_MEM:
      CHECK(0 && "Can't use SET_BUF_MEM_PTR with VornBIO");
      return 0;
    case BIO_C_GET_BUF_MEM_PTR:
      CHECK(0 && "Can't use GET_BUF_MEM_PTR with VornBIO");
      return 0;
    case BIO_CTRL_GET_CLOSE:
      return BIO_get_shutdown(bio);
    case BIO_CTRL_SET_CLOSE:
      BIO_set_shutdown(bio, static_cast<int>(num));
      return 1;
    case BIO_CTRL_PENDING:
      return static_cast<long>(vbio->Length());  // NOLINT
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
      return 1;
    case BIO_C_SET_BUF_MEM_EOF_RETURN:
      vbio->eof_return_ = static_cast<int>(num);
      return 1;
    default:
      return 0;
  }
}

// ---- Direct access -------------------------------------------------------

void VornBIO::TryMoveReadHead() {
  // A read buffer emptied to its end is rewound and, unless writing goes
  // on in it, left behind.
  while (read_head_->read_pos_ != 0 &&
         read_head_->read_pos_ == read_head_->write_pos_) {
    read_head_->read_pos_ = 0;
    read_head_->write_pos_ = 0;
    if (read_head_ == write_head_) break;
    read_head_ = read_head_->next_;
  }
}

size_t VornBIO::Read(char* out, size_t size) {
  const size_t expected = std::min(size, length_);
  size_t offset = 0;
  while (offset < expected) {
    size_t avail = std::min(read_head_->write_pos_ - read_head_->read_pos_,
                            expected - offset);
    if (out != nullptr)
      memcpy(out + offset, read_head_->data_ + read_head_->read_pos_, avail);
    read_head_->read_pos_ += avail;
    offset += avail;
    TryMoveReadHead();
  }
  CHECK_EQ(expected, offset);
  length_ -= expected;
  FreeEmpty();
  return expected;
}

void VornBIO::FreeEmpty() {
  if (write_head_ == nullptr) return;
  // One empty buffer after the write head stays as a spare.
  Buffer* spare = write_head_->next_;
  if (spare == write_head_ || spare == read_head_) return;
  Buffer* cur = spare->next_;
  if (cur == write_head_ || cur == read_head_) return;
  while (cur != read_head_) {
    CHECK_NE(cur, write_head_);
    CHECK_EQ(cur->write_pos_, cur->read_pos_);
    Buffer* next = cur->next_;
    delete cur;
    cur = next;
  }
  spare->next_ = cur;
}

size_t VornBIO::IndexOf(char delimiter, size_t limit) {
  const size_t max = std::min(length_, limit);
  size_t seen = 0;
  for (Buffer* cur = read_head_; seen < max; cur = cur->next_) {
    const size_t avail = std::min(cur->write_pos_ - cur->read_pos_, max - seen);
    const char* start = cur->data_ + cur->read_pos_;
    const void* hit = memchr(start, delimiter, avail);
    if (hit != nullptr)
      return seen + static_cast<size_t>(static_cast<const char*>(hit) - start);
    seen += avail;
  }
  return max;
}

char* VornBIO::Peek(size_t* size) {
  if (read_head_ == nullptr) {
    *size = 0;
    return nullptr;
  }
  *size = read_head_->write_pos_ - read_head_->read_pos_;
  return read_head_->data_ + read_head_->read_pos_;
}

size_t VornBIO::PeekMultiple(char** out, size_t* size, size_t* count) {
  const size_t max = *count;
  size_t total = 0;
  size_t filled = 0;
  Buffer* pos = read_head_;
  while (filled < max && pos != nullptr) {
    size[filled] = pos->write_pos_ - pos->read_pos_;
    out[filled] = pos->data_ + pos->read_pos_;
    total += size[filled];
    filled++;
    if (pos == write_head_) break;
    pos = pos->next_;
  }
  *count = filled;
  return total;
}

void VornBIO::Write(const char* data, size_t size) {
  size_t offset = 0;
  size_t left = size;
  TryAllocateForWrite(left);
  while (true) {
    const size_t avail =
        std::min(write_head_->len_ - write_head_->write_pos_, left);
    memcpy(write_head_->data_ + write_head_->write_pos_, data + offset, avail);
    write_head_->write_pos_ += avail;
    length_ += avail;
    offset += avail;
    left -= avail;
    if (left == 0) break;
    CHECK_EQ(write_head_->write_pos_, write_head_->len_);
    TryAllocateForWrite(left);
    write_head_ = write_head_->next_;
    TryMoveReadHead();
  }
}

char* VornBIO::PeekWritable(size_t* size) {
  TryAllocateForWrite(*size);
  // A write that filled the head exactly leaves it full; writing goes on
  // in the empty buffer after it rather than in no room at all.
  if (write_head_->write_pos_ == write_head_->len_) {
    write_head_ = write_head_->next_;
  }
  const size_t available = write_head_->len_ - write_head_->write_pos_;
  if (*size == 0 || available <= *size) *size = available;
  return write_head_->data_ + write_head_->write_pos_;
}

void VornBIO::Commit(size_t size) {
  write_head_->write_pos_ += size;
  length_ += size;
  CHECK_LE(write_head_->write_pos_, write_head_->len_);
  // A next buffer must exist before a full head moves on to it.
  TryAllocateForWrite(0);
  if (write_head_->write_pos_ == write_head_->len_) {
    write_head_ = write_head_->next_;
    TryMoveReadHead();
  }
}

void VornBIO::TryAllocateForWrite(size_t hint) {
  Buffer* w = write_head_;
  Buffer* r = read_head_;
  size_t len;
  if (w == nullptr) {
    len = initial_;
  } else {
    if (w->write_pos_ != w->len_) return;
    // The buffer after a full head is reused when it is empty.
    if (w->next_ != r && w->next_->write_pos_ == 0) return;
    len = kThroughputBufferLength;
  }
  if (len < hint) len = hint;
  // A hint that did not decide the size stays for a later buffer.
  if (len < allocate_hint_) {
    len = allocate_hint_;
    allocate_hint_ = 0;
  }
  Buffer* next = new Buffer(env_, len);
  if (w == nullptr) {
    next->next_ = next;
    write_head_ = next;
    read_head_ = next;
  } else {
    next->next_ = w->next_;
    w->next_ = next;
  }
}

void VornBIO::Reset() {
  if (read_head_ == nullptr) return;
  while (read_head_->read_pos_ != read_head_->write_pos_) {
    CHECK(read_head_->write_pos_ > read_head_->read_pos_);
    length_ -= read_head_->write_pos_ - read_head_->read_pos_;
    read_head_->write_pos_ = 0;
    read_head_->read_pos_ = 0;
    read_head_ = read_head_->next_;
  }
  write_head_ = read_head_;
  CHECK_EQ(length_, 0);
}

void VornBIO::MemoryInfo(MemoryTracker* tracker) const {
  if (length_ != 0)
    tracker->TrackFieldWithSize("buffer", length_, "VornBIO::Buffer");
}

std::vector<size_t> VornBIO::BufferSizes() const {
  std::vector<size_t> sizes;
  if (read_head_ == nullptr) return sizes;
  const Buffer* cur = read_head_;
  do {
    sizes.push_back(cur->len_);
    cur = cur->next_;
  } while (cur != read_head_);
  return sizes;
}

}  // namespace crypto
}  // namespace vorn
