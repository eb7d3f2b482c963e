#ifndef SRC_UTIL_INL_H_
#define SRC_UTIL_INL_H_

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "util.h"

namespace vorn {

// ---- Allocation -------------------------------------------------------

template <typename T>
inline T MultiplyWithOverflowCheck(T a, T b) {
  auto ret = a * b;
  if (a != 0) CHECK_EQ(b, ret / a);
  return ret;
}

template <typename T>
T* UncheckedRealloc(T* pointer, size_t n) {
  size_t full_size = MultiplyWithOverflowCheck(sizeof(T), n);
  if (full_size == 0) {
    free(pointer);
    return nullptr;
  }
  void* allocated = realloc(pointer, full_size);
  if (UNLIKELY(allocated == nullptr)) {
    // Let the engine free what it can, then try once more.
    LowMemoryNotification();
    allocated = realloc(pointer, full_size);
  }
  return static_cast<T*>(allocated);
}

template <typename T>
inline T* UncheckedMalloc(size_t n) {
  return UncheckedRealloc<T>(nullptr, n);
}

template <typename T>
inline T* UncheckedCalloc(size_t n) {
  if (n == 0) return nullptr;
  MultiplyWithOverflowCheck(sizeof(T), n);
  void* ret = calloc(n, sizeof(T));
  if (UNLIKELY(ret == nullptr)) {
    LowMemoryNotification();
    ret = calloc(n, sizeof(T));
  }
  return static_cast<T*>(ret);
}

template <typename T>
inline T* Realloc(T* pointer, size_t n) {
  T* ret = UncheckedRealloc(pointer, n);
  CHECK_IMPLIES(n > 0, ret != nullptr);
  return ret;
}

template <typename T>
inline T* Malloc(size_t n) {
  T* ret = UncheckedMalloc<T>(n);
  CHECK_IMPLIES(n > 0, ret != nullptr);
  return ret;
}

template <typename T>
inline T* Calloc(size_t n) {
  T* ret = UncheckedCalloc<T>(n);
  CHECK_IMPLIES(n > 0, ret != nullptr);
  return ret;
}

inline char* Malloc(size_t n) { return Malloc<char>(n); }
inline char* Calloc(size_t n) { return Calloc<char>(n); }
inline char* UncheckedMalloc(size_t n) { return UncheckedMalloc<char>(n); }
inline char* UncheckedCalloc(size_t n) { return UncheckedCalloc<char>(n); }

// ---- ContainerOf -------------------------------------------------------

template <typename Inner, typename Outer>
ContainerOfHelper<Inner, Outer>::ContainerOfHelper(Inner Outer::*field,
                                                   Inner* pointer)
    : pointer_(reinterpret_cast<Outer*>(
          reinterpret_cast<uintptr_t>(pointer) -
          reinterpret_cast<uintptr_t>(
              &(static_cast<Outer*>(nullptr)->*field)))) {}

template <typename Inner, typename Outer>
template <typename TypeName>
ContainerOfHelper<Inner, Outer>::operator TypeName*() const {
  return static_cast<TypeName*>(pointer_);
}

template <typename Inner, typename Outer>
constexpr ContainerOfHelper<Inner, Outer> ContainerOf(Inner Outer::*field,
                                                      Inner* pointer) {
  return ContainerOfHelper<Inner, Outer>(field, pointer);
}

// ---- Lists ---------------------------------------------------------------

template <typename T>
ListNode<T>::ListNode() : prev_(this), next_(this) {}

template <typename T>
ListNode<T>::~ListNode() {
  Remove();
}

template <typename T>
void ListNode<T>::Remove() {
  prev_->next_ = next_;
  next_->prev_ = prev_;
  prev_ = this;
  next_ = this;
}

template <typename T>
bool ListNode<T>::IsEmpty() const {
  return prev_ == this;
}

template <typename T, ListNode<T>(T::*M)>
ListHead<T, M>::Iterator::Iterator(ListNode<T>* node) : node_(node) {}

template <typename T, ListNode<T>(T::*M)>
T* ListHead<T, M>::Iterator::operator*() const {
  return ContainerOf(M, node_);
}

template <typename T, ListNode<T>(T::*M)>
const typename ListHead<T, M>::Iterator&
ListHead<T, M>::Iterator::operator++() {
  node_ = node_->next_;
  return *this;
}

template <typename T, ListNode<T>(T::*M)>
bool ListHead<T, M>::Iterator::operator!=(const Iterator& that) const {
  return node_ != that.node_;
}

template <typename T, ListNode<T>(T::*M)>
ListHead<T, M>::~ListHead() {
  while (IsEmpty() == false) head_.next_->Remove();
}

template <typename T, ListNode<T>(T::*M)>
void ListHead<T, M>::PushBack(T* element) {
  ListNode<T>* that = &(element->*M);
  head_.prev_->next_ = that;
  that->prev_ = head_.prev_;
  that->next_ = &head_;
  head_.prev_ = that;
}

template <typename T, ListNode<T>(T::*M)>
void ListHead<T, M>::PushFront(T* element) {
  ListNode<T>* that = &(element->*M);
  head_.next_->prev_ = that;
  that->prev_ = &head_;
  that->next_ = head_.next_;
  head_.next_ = that;
}

template <typename T, ListNode<T>(T::*M)>
bool ListHead<T, M>::IsEmpty() const {
  return head_.IsEmpty();
}

template <typename T, ListNode<T>(T::*M)>
T* ListHead<T, M>::PopFront() {
  if (IsEmpty()) return nullptr;
  ListNode<T>* node = head_.next_;
  node->Remove();
  return ContainerOf(M, node);
}

template <typename T, ListNode<T>(T::*M)>
typename ListHead<T, M>::Iterator ListHead<T, M>::begin() const {
  return Iterator(head_.next_);
}

template <typename T, ListNode<T>(T::*M)>
typename ListHead<T, M>::Iterator ListHead<T, M>::end() const {
  return Iterator(const_cast<ListNode<T>*>(&head_));
}

// ---- MaybeStackBuffer ----------------------------------------------------

template <typename T, size_t kStackStorageSize>
void MaybeStackBuffer<T, kStackStorageSize>::AllocateSufficientStorage(
    size_t storage) {
  CHECK(!IsInvalidated());
  if (storage > capacity()) {
    bool was_allocated = IsAllocated();
    T* allocated_ptr = was_allocated ? buf_ : nullptr;
    buf_ = Realloc(allocated_ptr, storage);
    capacity_ = storage;
    if (!was_allocated && length_ > 0) {
      memcpy(buf_, buf_st_, length_ * sizeof(buf_[0]));
    }
  }
  length_ = storage;
}

// ---- ArrayBufferViewContents ---------------------------------------------

template <typename T, size_t S>
ArrayBufferViewContents<T, S>::ArrayBufferViewContents(
    v8::Local<v8::Value> value) {
  ReadValue(value);
}

template <typename T, size_t S>
ArrayBufferViewContents<T, S>::ArrayBufferViewContents(
    v8::Local<v8::Object> value) {
  CHECK(value->IsArrayBufferView());
  Read(value.As<v8::ArrayBufferView>());
}

template <typename T, size_t S>
ArrayBufferViewContents<T, S>::ArrayBufferViewContents(
    v8::Local<v8::ArrayBufferView> abv) {
  Read(abv);
}

template <typename T, size_t S>
void ArrayBufferViewContents<T, S>::Read(v8::Local<v8::ArrayBufferView> abv) {
  static_assert(sizeof(T) == 1, "Only supports one-byte data at the moment");
  length_ = abv->ByteLength();
  if (length_ > sizeof(stack_storage_) || abv->HasBuffer()) {
    data_ = static_cast<T*>(abv->Buffer()->Data()) + abv->ByteOffset();
  } else {
    abv->CopyContents(stack_storage_, sizeof(stack_storage_));
    data_ = stack_storage_;
  }
}

template <typename T, size_t S>
void ArrayBufferViewContents<T, S>::ReadValue(v8::Local<v8::Value> buf) {
  static_assert(sizeof(T) == 1, "Only supports one-byte data at the moment");
  CHECK(buf->IsArrayBufferView() || buf->IsArrayBuffer() ||
        buf->IsSharedArrayBuffer());

  if (buf->IsArrayBufferView()) {
    Read(buf.As<v8::ArrayBufferView>());
  } else if (buf->IsArrayBuffer()) {
    auto ab = buf.As<v8::ArrayBuffer>();
    length_ = ab->ByteLength();
    data_ = static_cast<T*>(ab->Data());
  } else {
    auto sab = buf.As<v8::SharedArrayBuffer>();
    length_ = sab->ByteLength();
    data_ = static_cast<T*>(sab->Data());
  }
}

// ---- Strings -----------------------------------------------------------

inline v8::Local<v8::String> OneByteString(v8::Isolate* isolate,
                                           const char* data, int length) {
  return v8::String::NewFromOneByte(isolate,
                                    reinterpret_cast<const uint8_t*>(data),
                                    v8::NewStringType::kNormal, length)
      .ToLocalChecked();
}

inline v8::Local<v8::String> OneByteString(v8::Isolate* isolate,
                                           const signed char* data,
                                           int length) {
  return OneByteString(isolate, reinterpret_cast<const char*>(data), length);
}

inline v8::Local<v8::String> OneByteString(v8::Isolate* isolate,
                                           const unsigned char* data,
                                           int length) {
  return OneByteString(isolate, reinterpret_cast<const char*>(data), length);
}

inline v8::Local<v8::String> OneByteString(v8::Isolate* isolate,
                                           std::string_view str) {
  return OneByteString(isolate, str.data(), static_cast<int>(str.size()));
}

inline v8::Local<v8::String> Utf8String(v8::Isolate* isolate,
                                        const char* data) {
  return v8::String::NewFromUtf8(isolate, data).ToLocalChecked();
}

inline v8::Local<v8::String> Utf8String(v8::Isolate* isolate,
                                        std::string_view data) {
  return v8::String::NewFromUtf8(isolate, data.data(),
                                 v8::NewStringType::kNormal,
                                 static_cast<int>(data.size()))
      .ToLocalChecked();
}

inline bool IsSafeJsInt(v8::Local<v8::Value> v) {
  if (!v->IsNumber()) return false;
  const double d = v.As<v8::Number>()->Value();
  if (std::isnan(d) || std::isinf(d) || std::trunc(d) != d) return false;
  return std::abs(d) <= static_cast<double>(kMaxSafeJsInteger);
}

inline std::string ToLower(const std::string& in) {
  std::string out(in);
  for (char& c : out)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

inline std::string ToUpper(const std::string& in) {
  std::string out(in);
  for (char& c : out)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

inline bool StringEqualNoCase(const char* a, const char* b) {
  while (tolower(static_cast<unsigned char>(*a)) ==
         tolower(static_cast<unsigned char>(*b))) {
    if (*a == '\0') return true;
    a++;
    b++;
  }
  return false;
}

inline bool StringEqualNoCaseN(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (tolower(static_cast<unsigned char>(a[i])) !=
        tolower(static_cast<unsigned char>(b[i])))
      return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

inline bool StartsWith(std::string_view str, std::string_view prefix) {
  return str.size() >= prefix.size() &&
         str.compare(0, prefix.size(), prefix) == 0;
}

inline bool EndsWith(std::string_view str, std::string_view suffix) {
  return str.size() >= suffix.size() &&
         str.compare(str.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---- ToV8Value -----------------------------------------------------------

inline v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                           std::string_view str,
                                           v8::Isolate* isolate) {
  if (isolate == nullptr) isolate = context->GetIsolate();
  if (UNLIKELY(str.size() >= static_cast<size_t>(v8::String::kMaxLength))) {
    // The engine would fail with a less useful message.
    ThrowErrStringTooLong(isolate);
    return v8::MaybeLocal<v8::Value>();
  }
  return v8::String::NewFromUtf8(isolate, str.data(),
                                 v8::NewStringType::kNormal,
                                 static_cast<int>(str.size()))
      .FromMaybe(v8::Local<v8::String>());
}

inline v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                           const std::string& str,
                                           v8::Isolate* isolate) {
  return ToV8Value(context, std::string_view(str), isolate);
}

inline v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                           const char* str,
                                           v8::Isolate* isolate) {
  return ToV8Value(context, std::string_view(str), isolate);
}

template <typename T, typename>
inline v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                           const T& number,
                                           v8::Isolate* isolate) {
  if (isolate == nullptr) isolate = context->GetIsolate();
  if constexpr (std::is_same_v<T, bool>) {
    return v8::Boolean::New(isolate, number);
  } else {
    using Limits = std::numeric_limits<T>;
    // Integers that fit in 32 bits stay integers.
    if (Limits::is_integer && Limits::is_signed &&
        static_cast<int64_t>(number) >= std::numeric_limits<int32_t>::min() &&
        static_cast<int64_t>(number) <= std::numeric_limits<int32_t>::max()) {
      return v8::Integer::New(isolate, static_cast<int32_t>(number));
    }
    if (Limits::is_integer && !Limits::is_signed &&
        static_cast<uint64_t>(number) <= std::numeric_limits<uint32_t>::max()) {
      return v8::Integer::NewFromUnsigned(isolate,
                                          static_cast<uint32_t>(number));
    }
    return v8::Number::New(isolate, static_cast<double>(number));
  }
}

template <typename T>
inline v8::MaybeLocal<v8::Value> ToV8Value(v8::Local<v8::Context> context,
                                           const std::vector<T>& vec,
                                           v8::Isolate* isolate) {
  if (isolate == nullptr) isolate = context->GetIsolate();
  v8::EscapableHandleScope handle_scope(isolate);
  std::vector<v8::Local<v8::Value>> arr(vec.size());
  for (size_t i = 0; i < vec.size(); i++) {
    if (!ToV8Value(context, vec[i], isolate).ToLocal(&arr[i]))
      return v8::MaybeLocal<v8::Value>();
  }
  return handle_scope.Escape(v8::Array::New(isolate, arr.data(), arr.size()));
}

// ---- DiagnosticFilename --------------------------------------------------

inline DiagnosticFilename::DiagnosticFilename(uint64_t thread_id,
                                              const char* prefix,
                                              const char* ext)
    : filename_(MakeFilename(thread_id, prefix, ext)) {}

}  // namespace vorn

#endif  // SRC_UTIL_INL_H_
