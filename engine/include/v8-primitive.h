#ifndef INCLUDE_V8_PRIMITIVE_H_
#define INCLUDE_V8_PRIMITIVE_H_

#include <cstdint>

#include "v8-data.h"
#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-value.h"

namespace v8 {

class Context;
class Isolate;
class String;

namespace internal {
class ValueRecord;
}  // namespace internal

class V8_EXPORT Primitive : public Value {
 public:
  V8_INLINE static Primitive* Cast(Data* data) {
    return static_cast<Primitive*>(data);
  }
};

class V8_EXPORT Boolean : public Primitive {
 public:
  bool Value() const;
  static Local<Boolean> New(Isolate* isolate, bool value);
  V8_INLINE static Boolean* Cast(v8::Data* data) {
    return static_cast<Boolean*>(data);
  }
};

// A fixed-size array of primitives, used for host-defined options.
class V8_EXPORT PrimitiveArray : public Data {
 public:
  static Local<PrimitiveArray> New(Isolate* isolate, int length);
  int Length() const;
  void Set(Isolate* isolate, int index, Local<Primitive> item);
  Local<Primitive> Get(Isolate* isolate, int index);
  V8_INLINE static PrimitiveArray* Cast(Data* data) {
    return static_cast<PrimitiveArray*>(data);
  }
};

class V8_EXPORT Name : public Primitive {
 public:
  int GetIdentityHash();
  V8_INLINE static Name* Cast(Data* data) { return static_cast<Name*>(data); }
};

enum class NewStringType { kNormal, kInternalized };

class V8_EXPORT String : public Name {
 public:
  static constexpr int kMaxLength = (1 << 30) - 25;

  enum Encoding { UNKNOWN_ENCODING = 0x1, TWO_BYTE_ENCODING = 0x0,
                  ONE_BYTE_ENCODING = 0x8 };

  int Length() const;
  int Utf8Length(Isolate* isolate) const;
  bool IsOneByte() const;
  bool ContainsOnlyOneByte() const;

  enum WriteOptions {
    NO_OPTIONS = 0,
    HINT_MANY_WRITES_EXPECTED = 1,
    NO_NULL_TERMINATION = 2,
    PRESERVE_ONE_BYTE_NULL = 4,
    REPLACE_INVALID_UTF8 = 8
  };

  int Write(Isolate* isolate, uint16_t* buffer, int start = 0, int length = -1,
            int options = NO_OPTIONS) const;
  int WriteOneByte(Isolate* isolate, uint8_t* buffer, int start = 0,
                   int length = -1, int options = NO_OPTIONS) const;
  // Writes whole characters only (a surrogate pair is four bytes or
  // nothing). A lone surrogate takes three bytes: U+FFFD with
  // REPLACE_INVALID_UTF8, else its own ill-formed encoding. The result
  // counts the NUL when one is written; nchars_ref gets UTF-16 units read.
  int WriteUtf8(Isolate* isolate, char* buffer, int length = -1,
                int* nchars_ref = nullptr, int options = NO_OPTIONS) const;

  V8_INLINE static Local<String> Empty(Isolate* isolate) {
    return NewEmpty(isolate);
  }

  bool IsExternal() const;
  bool IsExternalTwoByte() const;
  bool IsExternalOneByte() const;

  class V8_EXPORT ExternalStringResourceBase {
   public:
    virtual ~ExternalStringResourceBase() = default;
    virtual bool IsCacheable() const { return true; }
    virtual void Unaccount(Isolate* /*isolate*/) {}
    virtual size_t EstimateMemoryUsage() const { return kDefaultMemoryEstimate; }
    static constexpr size_t kDefaultMemoryEstimate = static_cast<size_t>(-1);

   protected:
    ExternalStringResourceBase() = default;
    // Called by the engine when the string dies; the default frees `this`.
    virtual void Dispose() { delete this; }
    virtual void Lock() const {}
    virtual void Unlock() const {}

   private:
    ExternalStringResourceBase(const ExternalStringResourceBase&) = delete;
    void operator=(const ExternalStringResourceBase&) = delete;
    friend class internal::IsolateImpl;
    friend class internal::ValueRecord;
    friend class String;
  };

  class V8_EXPORT ExternalStringResource : public ExternalStringResourceBase {
   public:
    ~ExternalStringResource() override = default;
    virtual const uint16_t* data() const = 0;
    virtual size_t length() const = 0;
  };

  class V8_EXPORT ExternalOneByteStringResource
      : public ExternalStringResourceBase {
   public:
    ~ExternalOneByteStringResource() override = default;
    virtual const char* data() const = 0;
    virtual size_t length() const = 0;
  };

  ExternalStringResource* GetExternalStringResource() const;
  const ExternalOneByteStringResource* GetExternalOneByteStringResource() const;
  ExternalStringResourceBase* GetExternalStringResourceBase(
      Encoding* encoding_out) const;

  static V8_WARN_UNUSED_RESULT MaybeLocal<String> NewFromUtf8(
      Isolate* isolate, const char* data,
      NewStringType type = NewStringType::kNormal, int length = -1);
  static V8_WARN_UNUSED_RESULT MaybeLocal<String> NewFromOneByte(
      Isolate* isolate, const uint8_t* data,
      NewStringType type = NewStringType::kNormal, int length = -1);
  static V8_WARN_UNUSED_RESULT MaybeLocal<String> NewFromTwoByte(
      Isolate* isolate, const uint16_t* data,
      NewStringType type = NewStringType::kNormal, int length = -1);
  template <int N>
  static V8_WARN_UNUSED_RESULT Local<String> NewFromUtf8Literal(
      Isolate* isolate, const char (&literal)[N],
      NewStringType type = NewStringType::kNormal) {
    static_assert(N <= kMaxLength, "String is too long");
    return NewFromUtf8Literal(isolate, literal, type, N - 1);
  }
  static Local<String> Concat(Isolate* isolate, Local<String> left,
                              Local<String> right);
  static V8_WARN_UNUSED_RESULT MaybeLocal<String> NewExternalTwoByte(
      Isolate* isolate, ExternalStringResource* resource);
  static V8_WARN_UNUSED_RESULT MaybeLocal<String> NewExternalOneByte(
      Isolate* isolate, ExternalOneByteStringResource* resource);
  // The layer's own (V8 has no such call): a one-byte string of at most
  // `capacity` characters that `write(data, chars, capacity)` puts straight
  // into the string's memory, returning how many it wrote. Saves the copy
  // that NewFromOneByte makes of a filled buffer. Empty, without calling
  // `write`, past kMaxLength; `write` must not call into the engine.
  using OneByteWriter = size_t (*)(void* data, uint8_t* chars,
                                   size_t capacity);
  static V8_WARN_UNUSED_RESULT MaybeLocal<String> NewOneByteInPlace(
      Isolate* isolate, size_t capacity, OneByteWriter write, void* data);
  bool MakeExternal(ExternalStringResource* resource);
  bool MakeExternal(ExternalOneByteStringResource* resource);
  bool CanMakeExternal() const;
  bool StringEquals(Local<String> str) const;

  // The string as UTF-8, NUL-terminated; invalid sequences are replaced.
  class V8_EXPORT Utf8Value {
   public:
    Utf8Value(Isolate* isolate, Local<v8::Value> obj);
    ~Utf8Value();
    char* operator*() { return str_; }
    const char* operator*() const { return str_; }
    int length() const { return length_; }
    Utf8Value(const Utf8Value&) = delete;
    void operator=(const Utf8Value&) = delete;

   private:
    char* str_;
    int length_;
  };

  // The string's characters in place, flattened first. Nothing may
  // collect garbage while the view lives: make no engine calls under it.
  class V8_EXPORT ValueView {
   public:
    ValueView(Isolate* isolate, Local<v8::String> str);
    ~ValueView();
    const uint8_t* data8() const { return data8_; }
    const uint16_t* data16() const { return data16_; }
    int length() const { return length_; }
    bool is_one_byte() const { return is_one_byte_; }
    ValueView(const ValueView&) = delete;
    void operator=(const ValueView&) = delete;

   private:
    // Holds the engine's no-GC token.
    alignas(void*) unsigned char no_gc_[2 * sizeof(void*)];
    union {
      const uint8_t* data8_;
      const uint16_t* data16_;
    };
    int length_;
    bool is_one_byte_;
  };

  // The string as UTF-16 code units.
  class V8_EXPORT Value {
   public:
    Value(Isolate* isolate, Local<v8::Value> obj);
    ~Value();
    uint16_t* operator*() { return str_; }
    const uint16_t* operator*() const { return str_; }
    int length() const { return length_; }
    Value(const Value&) = delete;
    void operator=(const Value&) = delete;

   private:
    uint16_t* str_;
    int length_;
  };

  V8_INLINE static String* Cast(v8::Data* data) {
    return static_cast<String*>(data);
  }

 private:
  static Local<String> NewEmpty(Isolate* isolate);
  static Local<String> NewFromUtf8Literal(Isolate* isolate,
                                          const char* literal,
                                          NewStringType type, int length);
};

class V8_EXPORT Symbol : public Name {
 public:
  Local<Value> Description(Isolate* isolate) const;
  static Local<Symbol> New(Isolate* isolate,
                           Local<String> description = Local<String>());
  static Local<Symbol> For(Isolate* isolate, Local<String> description);
  static Local<Symbol> ForApi(Isolate* isolate, Local<String> description);

  static Local<Symbol> GetAsyncIterator(Isolate* isolate);
  static Local<Symbol> GetHasInstance(Isolate* isolate);
  static Local<Symbol> GetIsConcatSpreadable(Isolate* isolate);
  static Local<Symbol> GetIterator(Isolate* isolate);
  static Local<Symbol> GetMatch(Isolate* isolate);
  static Local<Symbol> GetReplace(Isolate* isolate);
  static Local<Symbol> GetSearch(Isolate* isolate);
  static Local<Symbol> GetSplit(Isolate* isolate);
  static Local<Symbol> GetToPrimitive(Isolate* isolate);
  static Local<Symbol> GetToStringTag(Isolate* isolate);
  static Local<Symbol> GetUnscopables(Isolate* isolate);

  V8_INLINE static Symbol* Cast(Data* data) {
    return static_cast<Symbol*>(data);
  }
};

// A property key that scripts cannot see or reach.
class V8_EXPORT Private : public Data {
 public:
  Local<Value> Name() const;
  static Local<Private> New(Isolate* isolate,
                            Local<String> name = Local<String>());
  static Local<Private> ForApi(Isolate* isolate, Local<String> name);
  V8_INLINE static Private* Cast(Data* data) {
    return static_cast<Private*>(data);
  }
};

class V8_EXPORT Number : public Primitive {
 public:
  double Value() const;
  static Local<Number> New(Isolate* isolate, double value);
  V8_INLINE static Number* Cast(v8::Data* data) {
    return static_cast<Number*>(data);
  }
};

class V8_EXPORT Integer : public Number {
 public:
  static Local<Integer> New(Isolate* isolate, int32_t value);
  static Local<Integer> NewFromUnsigned(Isolate* isolate, uint32_t value);
  int64_t Value() const;
  V8_INLINE static Integer* Cast(v8::Data* data) {
    return static_cast<Integer*>(data);
  }
};

class V8_EXPORT Int32 : public Integer {
 public:
  int32_t Value() const;
  V8_INLINE static Int32* Cast(v8::Data* data) {
    return static_cast<Int32*>(data);
  }
};

class V8_EXPORT Uint32 : public Integer {
 public:
  uint32_t Value() const;
  V8_INLINE static Uint32* Cast(v8::Data* data) {
    return static_cast<Uint32*>(data);
  }
};

class V8_EXPORT BigInt : public Primitive {
 public:
  static Local<BigInt> New(Isolate* isolate, int64_t value);
  static Local<BigInt> NewFromUnsigned(Isolate* isolate, uint64_t value);
  // words are little-endian 64-bit digits.
  static MaybeLocal<BigInt> NewFromWords(Local<Context> context, int sign_bit,
                                         int word_count, const uint64_t* words);
  uint64_t Uint64Value(bool* lossless = nullptr) const;
  int64_t Int64Value(bool* lossless = nullptr) const;
  int WordCount() const;
  void ToWordsArray(int* sign_bit, int* word_count, uint64_t* words) const;
  V8_INLINE static BigInt* Cast(v8::Data* data) {
    return static_cast<BigInt*>(data);
  }
};

V8_EXPORT Local<Primitive> Undefined(Isolate* isolate);
V8_EXPORT Local<Primitive> Null(Isolate* isolate);
V8_EXPORT Local<Boolean> True(Isolate* isolate);
V8_EXPORT Local<Boolean> False(Isolate* isolate);

}  // namespace v8

#endif  // INCLUDE_V8_PRIMITIVE_H_
