#ifndef SRC_UTIL_H_
#define SRC_UTIL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "uv.h"
#include "v8.h"

namespace vorn {

// Where an assertion sits: "file:line", the condition text, the function.
struct AssertionInfo {
  const char* file_line;
  const char* message;
  const char* function;
};

// Prints the assertion line and a native backtrace, then aborts.
[[noreturn]] void Assert(const AssertionInfo& info);
// A fatal condition met inside a native function that a user's script called
// directly is the script's fault: this throws (a C++ exception that the call's
// entry turns into an ERR_INTERNAL_ASSERTION error for the script) where the
// call can be unwound, and returns otherwise.
void ThrowToScriptCaller(std::string what);
// Writes the native backtrace to stderr, flushes it and aborts.
[[noreturn]] void Abort();
void DumpBacktrace(FILE* fp);

// The line Assert prints, without the trailing backtrace.
std::string FormatAssertionMessage(const std::string& process_name,
                                   const AssertionInfo& info);

// Asks the current isolate for a full garbage collection, when there is one.
void LowMemoryNotification();

// Bytes the process may still allocate: the memory limit of its control
// group less what it uses, else the system's free memory.
uint64_t GuessMemoryAvailableToTheProcess();

#define VORN_STRINGIFY_HELPER(n) #n
#define VORN_STRINGIFY(n) VORN_STRINGIFY_HELPER(n)

#ifdef __GNUC__
#define LIKELY(expr) __builtin_expect(!!(expr), 1)
#define UNLIKELY(expr) __builtin_expect(!!(expr), 0)
#define PRETTY_FUNCTION_NAME __PRETTY_FUNCTION__
#else
#define LIKELY(expr) expr
#define UNLIKELY(expr) expr
#define PRETTY_FUNCTION_NAME ""
#endif

#define ASSERT_WITH_TEXT(text)                                              \
  do {                                                                      \
    /* One static record per call site keeps the failing path small. */     \
    static const vorn::AssertionInfo vorn_assertion_info = {                \
        __FILE__ ":" VORN_STRINGIFY(__LINE__), text, PRETTY_FUNCTION_NAME}; \
    vorn::Assert(vorn_assertion_info);                                      \
  } while (0)

#define ERROR_AND_ABORT(expr) ASSERT_WITH_TEXT(#expr)

#define CHECK(expr)          \
  do {                       \
    if (UNLIKELY(!(expr))) { \
      ERROR_AND_ABORT(expr); \
    }                        \
  } while (0)

#define CHECK_EQ(a, b) CHECK((a) == (b))
#define CHECK_GE(a, b) CHECK((a) >= (b))
#define CHECK_GT(a, b) CHECK((a) > (b))
#define CHECK_LE(a, b) CHECK((a) <= (b))
#define CHECK_LT(a, b) CHECK((a) < (b))
#define CHECK_NE(a, b) CHECK((a) != (b))
#define CHECK_NULL(val) CHECK((val) == nullptr)
#define CHECK_NOT_NULL(val) CHECK((val) != nullptr)
#define CHECK_IMPLIES(a, b) CHECK(!(a) || (b))

#ifdef DEBUG
#define DCHECK(expr) CHECK(expr)
#define DCHECK_EQ(a, b) CHECK((a) == (b))
#define DCHECK_GE(a, b) CHECK((a) >= (b))
#define DCHECK_GT(a, b) CHECK((a) > (b))
#define DCHECK_LE(a, b) CHECK((a) <= (b))
#define DCHECK_LT(a, b) CHECK((a) < (b))
#define DCHECK_NE(a, b) CHECK((a) != (b))
#define DCHECK_NULL(val) CHECK((val) == nullptr)
#define DCHECK_NOT_NULL(val) CHECK((val) != nullptr)
#define DCHECK_IMPLIES(a, b) CHECK(!(a) || (b))
#else
#define DCHECK(expr)
#define DCHECK_EQ(a, b)
#define DCHECK_GE(a, b)
#define DCHECK_GT(a, b)
#define DCHECK_LE(a, b)
#define DCHECK_LT(a, b)
#define DCHECK_NE(a, b)
#define DCHECK_NULL(val)
#define DCHECK_NOT_NULL(val)
#define DCHECK_IMPLIES(a, b)
#endif

#define UNREACHABLE(...) \
  ASSERT_WITH_TEXT("Unreachable code reached" __VA_OPT__(": ") __VA_ARGS__)

#define ABORT() vorn::Abort()

#define DISALLOW_COPY_AND_ASSIGN(TypeName) \
  TypeName(const TypeName&) = delete;      \
  TypeName& operator=(const TypeName&) = delete

// The element count of a fixed array.
template <typename T, size_t N>
constexpr size_t arraysize(const T (&)[N]) {
  return N;
}

// ---- Allocation -------------------------------------------------------

// These retry once after LowMemoryNotification() and are fatal on a second
// failure; a size of 0 gives null.
template <typename T>
inline T* UncheckedRealloc(T* pointer, size_t n);
template <typename T>
inline T* UncheckedMalloc(size_t n);
template <typename T>
inline T* UncheckedCalloc(size_t n);
template <typename T>
inline T* Realloc(T* pointer, size_t n);
template <typename T>
inline T* Malloc(size_t n);
template <typename T>
inline T* Calloc(size_t n);
inline char* Malloc(size_t n);
inline char* Calloc(size_t n);
inline char* UncheckedMalloc(size_t n);
inline char* UncheckedCalloc(size_t n);

template <typename T>
inline T MultiplyWithOverflowCheck(T a, T b);

// A unique_ptr that frees through a given function.
template <typename T, void (*function)(T*)>
struct FunctionDeleter {
  void operator()(T* pointer) const { function(pointer); }
  typedef std::unique_ptr<T, FunctionDeleter> Pointer;
};

template <typename T, void (*function)(T*)>
using DeleteFnPtr = typename FunctionDeleter<T, function>::Pointer;

// The enclosing object of a member, from a pointer to that member.
template <typename Inner, typename Outer>
class ContainerOfHelper {
 public:
  inline ContainerOfHelper(Inner Outer::*field, Inner* pointer);
  template <typename TypeName>
  inline operator TypeName*() const;

 private:
  Outer* const pointer_;
};

template <typename Inner, typename Outer>
constexpr ContainerOfHelper<Inner, Outer> ContainerOf(Inner Outer::*field,
                                                      Inner* pointer);

// ---- Intrusive lists ---------------------------------------------------

template <typename T>
class ListNode;

template <typename T, ListNode<T>(T::*M)>
class ListHead;

template <typename T>
class ListNode {
 public:
  inline ListNode();
  inline ~ListNode();
  inline void Remove();
  inline bool IsEmpty() const;

  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;

 private:
  template <typename U, ListNode<U>(U::*M)>
  friend class ListHead;
  friend int GenDebugSymbols();
  ListNode* prev_;
  ListNode* next_;
};

template <typename T, ListNode<T>(T::*M)>
class ListHead {
 public:
  class Iterator {
   public:
    inline T* operator*() const;
    inline const Iterator& operator++();
    inline bool operator!=(const Iterator& that) const;

   private:
    friend class ListHead;
    inline explicit Iterator(ListNode<T>* node);
    ListNode<T>* node_;
  };

  inline ListHead() = default;
  inline ~ListHead();
  inline void PushBack(T* element);
  inline void PushFront(T* element);
  inline bool IsEmpty() const;
  inline T* PopFront();
  inline Iterator begin() const;
  inline Iterator end() const;

  ListHead(const ListHead&) = delete;
  ListHead& operator=(const ListHead&) = delete;

 private:
  friend int GenDebugSymbols();
  ListNode<T> head_;
};

// ---- Buffers -----------------------------------------------------------

// Keeps up to kStackStorageSize elements inline and moves to the heap when
// asked for more.
template <typename T, size_t kStackStorageSize = 1024>
class MaybeStackBuffer {
 public:
  const T* out() const { return buf_; }
  T* out() { return buf_; }
  T* operator*() { return buf_; }
  const T* operator*() const { return buf_; }

  T& operator[](size_t index) {
    CHECK_LT(index, length());
    return buf_[index];
  }
  const T& operator[](size_t index) const {
    CHECK_LT(index, length());
    return buf_[index];
  }

  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }

  // Grows to at least `storage` elements (exactly that many when it leaves
  // the inline storage), keeping the contents, and sets the length.
  void AllocateSufficientStorage(size_t storage);

  void SetLength(size_t length) {
    CHECK_LE(length, capacity());
    length_ = length;
  }

  void SetLengthAndZeroTerminate(size_t length) {
    CHECK_LE(length + 1, capacity());
    SetLength(length);
    buf_[length] = T();
  }

  // Marks the buffer unusable (e.g. after a failed conversion).
  void Invalidate() {
    CHECK(!IsAllocated());
    capacity_ = 0;
    length_ = 0;
    buf_ = nullptr;
  }

  bool IsAllocated() const { return !IsInvalidated() && buf_ != buf_st_; }
  bool IsInvalidated() const { return buf_ == nullptr; }

  // Forgets the heap block (the caller now owns it).
  void Release() {
    CHECK(IsAllocated());
    buf_ = buf_st_;
    length_ = 0;
    capacity_ = arraysize(buf_st_);
  }

  MaybeStackBuffer()
      : length_(0), capacity_(arraysize(buf_st_)), buf_(buf_st_) {
    buf_[0] = T();
  }

  explicit MaybeStackBuffer(size_t storage) : MaybeStackBuffer() {
    AllocateSufficientStorage(storage);
  }

  ~MaybeStackBuffer() {
    if (IsAllocated()) free(buf_);
  }

  MaybeStackBuffer(const MaybeStackBuffer&) = delete;
  MaybeStackBuffer& operator=(const MaybeStackBuffer&) = delete;

  inline std::basic_string<T> ToString() const { return {out(), length()}; }
  inline std::basic_string_view<T> ToStringView() const {
    return {out(), length()};
  }

 private:
  size_t length_;
  size_t capacity_;
  T* buf_;
  T buf_st_[kStackStorageSize];
};

// The UTF-8 form of a value's string conversion, NUL-terminated.
class Utf8Value : public MaybeStackBuffer<char> {
 public:
  explicit Utf8Value(v8::Isolate* isolate, v8::Local<v8::Value> value);
  inline std::string ToString() const { return std::string(out(), length()); }
  inline std::string_view ToStringView() const {
    return std::string_view(out(), length());
  }
  inline bool operator==(const char* a) const { return strcmp(out(), a) == 0; }
  inline bool operator!=(const char* a) const { return !(*this == a); }
};

// The UTF-16 code units of a value's string conversion, NUL-terminated.
class TwoByteValue : public MaybeStackBuffer<uint16_t> {
 public:
  explicit TwoByteValue(v8::Isolate* isolate, v8::Local<v8::Value> value);
};

// The bytes of a string (UTF-8) or of an ArrayBufferView, NUL-terminated;
// null data for anything else.
class BufferValue : public MaybeStackBuffer<char> {
 public:
  explicit BufferValue(v8::Isolate* isolate, v8::Local<v8::Value> value);
  inline std::string ToString() const { return std::string(out(), length()); }
  inline std::string_view ToStringView() const {
    return std::string_view(out(), length());
  }
};

// Read-only access to the bytes of an ArrayBufferView or ArrayBuffer; small
// views whose contents live in the engine heap are copied inline.
template <typename T, size_t kStackStorageSize = 64>
class ArrayBufferViewContents {
 public:
  ArrayBufferViewContents() = default;
  explicit inline ArrayBufferViewContents(v8::Local<v8::Value> value);
  explicit inline ArrayBufferViewContents(v8::Local<v8::Object> value);
  explicit inline ArrayBufferViewContents(v8::Local<v8::ArrayBufferView> abv);
  inline void Read(v8::Local<v8::ArrayBufferView> abv);
  inline void ReadValue(v8::Local<v8::Value> buf);

  inline const T* data() const { return data_; }
  inline size_t length() const { return length_; }

  ArrayBufferViewContents(const ArrayBufferViewContents&) = delete;
  void operator=(const ArrayBufferViewContents&) = delete;

 private:
  T stack_storage_[kStackStorageSize];
  T* data_ = nullptr;
  size_t length_ = 0;
};

// An owning (data, size) pair, freed with free().
template <typename T>
struct MallocedBuffer {
  T* data;
  size_t size;

  T* release() {
    T* ret = data;
    data = nullptr;
    return ret;
  }

  void Truncate(size_t new_size) {
    CHECK_LE(new_size, size);
    size = new_size;
  }

  void Realloc(size_t new_size) {
    Truncate(new_size);
    data = vorn::Realloc(data, new_size);
  }

  bool is_empty() const { return data == nullptr; }

  MallocedBuffer() : data(nullptr), size(0) {}
  explicit MallocedBuffer(size_t size) : data(Malloc<T>(size)), size(size) {}
  MallocedBuffer(T* data, size_t size) : data(data), size(size) {}
  MallocedBuffer(MallocedBuffer&& other) : data(other.data), size(other.size) {
    other.data = nullptr;
  }
  MallocedBuffer& operator=(MallocedBuffer&& other) {
    this->~MallocedBuffer();
    return *new (this) MallocedBuffer(std::move(other));
  }
  ~MallocedBuffer() { free(data); }
  MallocedBuffer(const MallocedBuffer&) = delete;
  MallocedBuffer& operator=(const MallocedBuffer&) = delete;
};

// A move-only optional.
template <typename T>
class NonCopyableMaybe {
 public:
  NonCopyableMaybe() : empty_(true) {}
  explicit NonCopyableMaybe(T&& value)
      : empty_(false), value_(std::move(value)) {}

  bool IsEmpty() const { return empty_; }

  const T* get() const { return empty_ ? nullptr : &value_; }

  const T* operator->() const {
    CHECK(!empty_);
    return &value_;
  }

  T&& Release() {
    CHECK_EQ(empty_, false);
    empty_ = true;
    return std::move(value_);
  }

 private:
  bool empty_;
  T value_;
};

// ---- Strings -----------------------------------------------------------

// A one-byte (Latin-1) string from NUL-terminated text or `length` bytes.
inline v8::Local<v8::String> OneByteString(v8::Isolate* isolate,
                                           const char* data, int length = -1);
inline v8::Local<v8::String> OneByteString(v8::Isolate* isolate,
                                           const signed char* data,
                                           int length = -1);
inline v8::Local<v8::String> OneByteString(v8::Isolate* isolate,
                                           const unsigned char* data,
                                           int length = -1);
inline v8::Local<v8::String> OneByteString(v8::Isolate* isolate,
                                           std::string_view str);

// A string from a literal, its length known at compile time.
template <int N>
inline v8::Local<v8::String> FIXED_ONE_BYTE_STRING(v8::Isolate* isolate,
                                                   const char (&data)[N]) {
  return OneByteString(isolate, data, N - 1);
}

template <std::size_t N>
inline v8::Local<v8::String> FIXED_ONE_BYTE_STRING(
    v8::Isolate* isolate, const std::array<char, N>& arr) {
  return OneByteString(isolate, arr.data(), N - 1);
}

// A string from UTF-8 bytes; failure is fatal.
inline v8::Local<v8::String> Utf8String(v8::Isolate* isolate, const char* data);
inline v8::Local<v8::String> Utf8String(v8::Isolate* isolate,
                                        std::string_view data);

std::vector<std::string> SplitString(const std::string& in, char delim,
                                     bool skip_empty = true);

// Number.MAX_SAFE_INTEGER.
constexpr int64_t kMaxSafeJsInteger = 9007199254740991;
// A Number that is finite, integral and of magnitude at most 2^53 - 1.
inline bool IsSafeJsInt(v8::Local<v8::Value> v);

inline std::string ToLower(const std::string& in);
inline std::string ToUpper(const std::string& in);
inline bool StringEqualNoCase(const char* a, const char* b);
inline bool StringEqualNoCaseN(const char* a, const char* b, size_t length);
inline bool StartsWith(std::string_view str, std::string_view prefix);
inline bool EndsWith(std::string_view str, std::string_view suffix);

// Engine values from native ones; strings longer than the engine allows
// throw ERR_STRING_TOO_LONG and give an empty result.
inline v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                           std::string_view str,
                                           v8::Isolate* isolate = nullptr);
template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T>>>
inline v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                           const T& number,
                                           v8::Isolate* isolate = nullptr);
template <typename T>
inline v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                           const std::vector<T>& vec,
                                           v8::Isolate* isolate = nullptr);
inline v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                           const std::string& str,
                                           v8::Isolate* isolate = nullptr);
inline v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                           const char* str,
                                           v8::Isolate* isolate = nullptr);

// ---- Templates and methods ---------------------------------------------

v8::Local<v8::FunctionTemplate> NewFunctionTemplate(
    v8::Isolate* isolate, v8::FunctionCallback callback,
    v8::Local<v8::Signature> signature = v8::Local<v8::Signature>(),
    v8::ConstructorBehavior behavior = v8::ConstructorBehavior::kAllow,
    v8::SideEffectType side_effect = v8::SideEffectType::kHasSideEffect);

void SetMethod(v8::Local<v8::Context> context, v8::Local<v8::Object> that,
               const char* name, v8::FunctionCallback callback);
void SetMethod(v8::Isolate* isolate, v8::Local<v8::Template> that,
               const char* name, v8::FunctionCallback callback);
// The engine has no fast-call path, so the slow callback serves all calls.
void SetFastMethod(v8::Local<v8::Context> context, v8::Local<v8::Object> that,
                   const char* name, v8::FunctionCallback slow_callback,
                   const v8::CFunction* c_function = nullptr);
void SetMethodNoSideEffect(v8::Local<v8::Context> context,
                           v8::Local<v8::Object> that, const char* name,
                           v8::FunctionCallback callback);
void SetMethodNoSideEffect(v8::Isolate* isolate, v8::Local<v8::Template> that,
                           const char* name, v8::FunctionCallback callback);
void SetProtoMethod(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> that,
                    const char* name, v8::FunctionCallback callback);
void SetProtoMethodNoSideEffect(v8::Isolate* isolate,
                                v8::Local<v8::FunctionTemplate> that,
                                const char* name,
                                v8::FunctionCallback callback);
void SetInstanceMethod(v8::Isolate* isolate,
                       v8::Local<v8::FunctionTemplate> that, const char* name,
                       v8::FunctionCallback callback);

enum class SetConstructorFunctionFlag {
  NONE,
  SET_CLASS_NAME,
};

void SetConstructorFunction(v8::Local<v8::Context> context,
                            v8::Local<v8::Object> that, const char* name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag =
                                SetConstructorFunctionFlag::SET_CLASS_NAME);
void SetConstructorFunction(v8::Local<v8::Context> context,
                            v8::Local<v8::Object> that,
                            v8::Local<v8::String> name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag =
                                SetConstructorFunctionFlag::SET_CLASS_NAME);
void SetConstructorFunction(v8::Isolate* isolate, v8::Local<v8::Template> that,
                            const char* name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag =
                                SetConstructorFunctionFlag::SET_CLASS_NAME);
void SetConstructorFunction(v8::Isolate* isolate, v8::Local<v8::Template> that,
                            v8::Local<v8::String> name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag =
                                SetConstructorFunctionFlag::SET_CLASS_NAME);

// ---- Files, time, names ------------------------------------------------

// 0 on success, else a negative libuv error number.
int ReadFileSync(std::string* result, const char* path);
int WriteFileSync(const char* path, uv_buf_t buf);
int WriteFileSync(v8::Isolate* isolate, const char* path,
                  v8::Local<v8::String> string);

double GetCurrentTimeInMicroseconds();

std::string GetProcessTitle(const char* default_title);
// "title[pid]", the name Assert prints.
std::string GetHumanReadableProcessName();

// "SIGHUP" … "SIGSYS", or "" for numbers without a name.
const char* signo_string(int signo);

// prefix.YYYYMMDD.HHMMSS.pid.tid.seq.ext
class DiagnosticFilename {
 public:
  static void LocalTime(struct tm* tm_struct);

  inline DiagnosticFilename(uint64_t thread_id, const char* prefix,
                            const char* ext);
  inline const char* operator*() const { return filename_.c_str(); }
  static std::string MakeFilename(uint64_t thread_id, const char* prefix,
                                  const char* ext);

 private:
  std::string filename_;
};

inline bool IsBigEndian() {
  const union {
    uint8_t u8[2];
    uint16_t u16;
  } u = {{1, 0}};
  return u.u16 == 0x100;
}

void SwapBytes16(char* data, size_t nbytes);

// Defined with the native errors; ToV8Value throws it for over-long text.
void ThrowErrStringTooLong(v8::Isolate* isolate);

}  // namespace vorn

#include "util-inl.h"

#endif  // SRC_UTIL_H_
