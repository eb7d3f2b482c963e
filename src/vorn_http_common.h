// Header lists between scripts and an HTTP library. Outgoing, a script hands
// a whole list as one packed string ("name\0value\0<flags>" per header) plus
// a count, unpacked here into the library's name/value array in one
// allocation. Incoming, the library's reference-counted buffers are kept as
// they are and become script strings only when a block is delivered.
#ifndef SRC_VORN_HTTP_COMMON_H_
#define SRC_VORN_HTTP_COMMON_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "util-inl.h"
#include "v8.h"

namespace vorn {

// Splits `length` bytes of packed entries at `text` into `count` entries of
// `Entry` (fields name, value, namelen, valuelen and, when `kWithFlags`,
// flags). A text with more entries than `count` collapses to one entry whose
// name and value are each one zero byte, which the library then refuses.
// Returns the number of entries, or -1 when the text holds fewer entries
// than `count` or ends inside an entry: every entry handed on is then set.
template <typename Entry, bool kWithFlags>
inline ssize_t UnpackHeaderText(char* text, size_t length, size_t count,
                                Entry* entries) {
  static char kZeroByte[1] = {'\0'};
  char* p = text;
  char* const end = text + length;
  size_t n = 0;
  // The length of the NUL-terminated run at `at`, or -1 when no NUL comes
  // before the end of the text.
  auto run = [end](const char* at) -> ssize_t {
    const void* nul = memchr(at, '\0', end - at);
    return nul == nullptr ? -1 : static_cast<const char*>(nul) - at;
  };
  while (p < end) {
    if (n >= count) {
      entries[0].name = reinterpret_cast<decltype(entries[0].name)>(kZeroByte);
      entries[0].namelen = 1;
      if constexpr (kWithFlags) {
        entries[0].value =
            reinterpret_cast<decltype(entries[0].value)>(kZeroByte);
        entries[0].valuelen = 1;
      }
      return 1;
    }
    const ssize_t name_len = run(p);
    if (name_len < 0) return -1;
    entries[n].name = reinterpret_cast<decltype(entries[n].name)>(p);
    entries[n].namelen = name_len;
    p += name_len + 1;
    if constexpr (kWithFlags) {
      if (p >= end) return -1;
      const ssize_t value_len = run(p);
      if (value_len < 0 || p + value_len + 1 >= end) return -1;
      entries[n].value = reinterpret_cast<decltype(entries[n].value)>(p);
      entries[n].valuelen = value_len;
      entries[n].flags = static_cast<uint8_t>(p[value_len + 1]);
      p += value_len + 2;
    }
    n++;
  }
  if (n != count) return -1;
  return static_cast<ssize_t>(n);
}

// An outgoing list of `T::nv_t` entries, for the duration of one call.
// Storage: the entry array at the first aligned address, then the text the
// entries point into; inline up to kInlineSize bytes, one heap block beyond.
template <typename T>
class NgHeaders {
 public:
  using nv_t = typename T::nv_t;
  static constexpr size_t kInlineSize = 3000;

  // `list` is [packed string, count]. Malformed lists (wrong types, text
  // without a count) are the builtin's bug and fatal; a text whose entries
  // do not match the count leaves the list invalid (ok() false).
  NgHeaders(Environment* env, v8::Local<v8::Array> list) {
    v8::Local<v8::Context> context = env->context();
    v8::Local<v8::Value> header_string =
        list->Get(context, 0).ToLocalChecked();
    v8::Local<v8::Value> header_count =
        list->Get(context, 1).ToLocalChecked();
    CHECK(header_string->IsString());
    CHECK(header_count->IsUint32());
    count_ = header_count.As<v8::Uint32>()->Value();
    const size_t header_string_len =
        header_string.As<v8::String>()->Length();

    if (count_ == 0) {
      CHECK_EQ(header_string_len, 0);
      return;
    }

    // Every entry takes at least its two NULs and its flags byte, so a
    // count beyond that cannot match the text.
    if (count_ > header_string_len / 3) {
      count_ = 0;
      ok_ = false;
      return;
    }
    const size_t array_bytes =
        MultiplyWithOverflowCheck(count_, sizeof(nv_t));
    buf_.AllocateSufficientStorage(array_bytes + header_string_len +
                                   alignof(nv_t) - 1);

    char* start = AlignUp(buf_.out(), alignof(nv_t));
    char* header_contents = start + array_bytes;
    nv_t* const nva = reinterpret_cast<nv_t*>(start);

    CHECK_LE(header_contents + header_string_len, *buf_ + buf_.length());
    CHECK_EQ(header_string.As<v8::String>()->WriteOneByte(
                 env->isolate(),
                 reinterpret_cast<uint8_t*>(header_contents), 0,
                 header_string_len, v8::String::NO_NULL_TERMINATION),
             static_cast<int>(header_string_len));

    const ssize_t n = UnpackHeaderText<nv_t, true>(
        header_contents, header_string_len, count_, nva);
    if (n < 0) {
      count_ = 0;
      ok_ = false;
      return;
    }
    count_ = static_cast<size_t>(n);
  }

  NgHeaders(const NgHeaders&) = delete;
  NgHeaders& operator=(const NgHeaders&) = delete;

  bool ok() const { return ok_; }
  const nv_t* operator*() const {
    return reinterpret_cast<const nv_t*>(
        AlignUp(const_cast<char*>(*buf_), alignof(nv_t)));
  }
  const nv_t* data() const { return **this; }
  size_t length() const { return count_; }
  bool on_heap() const { return buf_.IsAllocated(); }

 private:
  static char* AlignUp(char* p, size_t alignment) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<char*>((v + alignment - 1) & ~(alignment - 1));
  }

  size_t count_ = 0;
  bool ok_ = true;
  MaybeStackBuffer<char, kInlineSize> buf_;
};

// Holds at most one reference to a library buffer (`T::rcbuf_t`); moving
// transfers the reference.
template <typename T>
class NgRcBufPointer : public MemoryRetainer {
 public:
  using rcbuf_t = typename T::rcbuf_t;
  using vector_t = typename T::vector_t;

  NgRcBufPointer() = default;
  explicit NgRcBufPointer(rcbuf_t* buf) { reset(buf); }
  NgRcBufPointer(NgRcBufPointer&& other) noexcept : buf_(other.release()) {}
  NgRcBufPointer& operator=(NgRcBufPointer&& other) noexcept {
    if (this != &other) {
      reset();
      buf_ = other.release();
    }
    return *this;
  }
  NgRcBufPointer(const NgRcBufPointer&) = delete;
  NgRcBufPointer& operator=(const NgRcBufPointer&) = delete;
  ~NgRcBufPointer() override { reset(); }

  rcbuf_t* get() const { return buf_; }
  explicit operator bool() const { return buf_ != nullptr; }

  void reset(rcbuf_t* ptr = nullptr, bool take = false) {
    if (buf_ == ptr) return;
    if (buf_ != nullptr) T::dec(buf_);
    buf_ = ptr;
    if (ptr != nullptr && !take) T::inc(ptr);
  }

  rcbuf_t* release() {
    rcbuf_t* ret = buf_;
    buf_ = nullptr;
    return ret;
  }

  static size_t Length(rcbuf_t* buf) {
    return buf != nullptr ? T::get_vec(buf).len : 0;
  }
  static bool IsZeroLength(rcbuf_t* buf) { return Length(buf) == 0; }

  const char* data() const {
    return reinterpret_cast<const char*>(T::get_vec(buf_).base);
  }
  size_t len() const { return T::get_vec(buf_).len; }
  bool IsStatic() const { return T::is_static(buf_) != 0; }

  // A script string for the buffer: an interned string cached per isolate
  // for the library's static names, else an external string over the
  // buffer's own bytes, whose memory `allocator` stops counting since the
  // garbage collector now decides when it goes.
  template <typename Allocator>
  static v8::MaybeLocal<v8::String> ToString(Environment* env,
                                             rcbuf_t* buf,
                                             Allocator* allocator) {
    NgRcBufPointer ptr(buf);
    v8::Isolate* isolate = env->isolate();
    if (ptr.IsStatic()) {
      auto& cache = env->isolate_data()->static_str_map;
      const char* key = ptr.data();
      auto it = cache.find(key);
      if (it != cache.end()) return it->second.Get(isolate);
      v8::Local<v8::String> str =
          v8::String::NewFromOneByte(isolate,
                                     reinterpret_cast<const uint8_t*>(key),
                                     v8::NewStringType::kInternalized,
                                     static_cast<int>(ptr.len()))
              .ToLocalChecked();
      cache.emplace(key, v8::Eternal<v8::String>(isolate, str));
      return str;
    }
    if (ptr.len() == 0) return v8::String::Empty(isolate);

    allocator->StopTrackingRcbuf(buf);
    External* resource = new External(buf);
    v8::Local<v8::String> str;
    if (!v8::String::NewExternalOneByte(isolate, resource).ToLocal(&str)) {
      delete resource;
      return v8::MaybeLocal<v8::String>();
    }
    return str;
  }

  // A script string's storage that keeps the buffer alive.
  class External : public v8::String::ExternalOneByteStringResource {
   public:
    explicit External(rcbuf_t* buf) : ptr_(buf) {}
    const char* data() const override { return ptr_.data(); }
    size_t length() const override { return ptr_.len(); }

   private:
    NgRcBufPointer ptr_;
  };

  void MemoryInfo(MemoryTracker* tracker) const override {
    if (buf_ != nullptr)
      tracker->TrackFieldWithSize("buf", len(), "buf");
  }
  SET_MEMORY_INFO_NAME(NgRcBufPointer)
  SET_SELF_SIZE(NgRcBufPointer)

 private:
  rcbuf_t* buf_ = nullptr;
};

// One received header: references to the library's name and value buffers.
template <typename allocator_t, typename T>
class NgHeader : public MemoryRetainer {
 public:
  using rcbuf_t = typename T::rcbuf_t;
  using rcbufferpointer_t = NgRcBufPointer<typename T::rcbuf_traits>;

  NgHeader(Environment* env, rcbuf_t* name, rcbuf_t* value, uint8_t flags)
      : env_(env), name_(name), value_(value), flags_(flags) {
    CHECK(name_);
    CHECK(value_);
  }
  NgHeader(NgHeader&& other) noexcept = default;
  NgHeader& operator=(NgHeader&& other) noexcept = default;
  NgHeader(const NgHeader&) = delete;
  NgHeader& operator=(const NgHeader&) = delete;

  v8::MaybeLocal<v8::String> GetName(allocator_t* allocator) const {
    return rcbufferpointer_t::ToString(env_, name_.get(), allocator);
  }
  v8::MaybeLocal<v8::String> GetValue(allocator_t* allocator) const {
    return rcbufferpointer_t::ToString(env_, value_.get(), allocator);
  }

  std::string name() const { return std::string(name_.data(), name_.len()); }
  std::string value() const {
    return std::string(value_.data(), value_.len());
  }
  size_t length() const { return name_.len() + value_.len(); }
  uint8_t flags() const { return flags_; }
  int32_t token() const { return token_; }
  std::string ToString() const { return name() + " = " + value(); }

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("name", name_);
    tracker->TrackField("value", value_);
  }
  SET_MEMORY_INFO_NAME(NgHeader)
  SET_SELF_SIZE(NgHeader)

 private:
  Environment* env_;
  rcbufferpointer_t name_;
  rcbufferpointer_t value_;
  int32_t token_ = -1;
  uint8_t flags_ = 0;
};

}  // namespace vorn

#endif  // SRC_VORN_HTTP_COMMON_H_
