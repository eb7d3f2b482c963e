#ifndef INCLUDE_V8_CONTAINER_H_
#define INCLUDE_V8_CONTAINER_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-object.h"

namespace v8 {

class Context;
class Isolate;

class V8_EXPORT Array : public Object {
 public:
  uint32_t Length() const;

  // A negative length makes an empty array.
  static Local<Array> New(Isolate* isolate, int length = 0);
  static Local<Array> New(Isolate* isolate, Local<Value>* elements,
                          size_t length);
  // Fills the array from `next_value_callback`, called `length` times; empty
  // (with the callback's exception reported) as soon as it returns empty.
  static MaybeLocal<Array> New(
      Local<Context> context, size_t length,
      std::function<MaybeLocal<v8::Value>()> next_value_callback);

  V8_INLINE static Array* Cast(Data* data) { return static_cast<Array*>(data); }
};

class V8_EXPORT Map : public Object {
 public:
  size_t Size() const;
  void Clear();
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Get(Local<Context> context,
                                              Local<Value> key);
  V8_WARN_UNUSED_RESULT MaybeLocal<Map> Set(Local<Context> context,
                                            Local<Value> key,
                                            Local<Value> value);
  V8_WARN_UNUSED_RESULT Maybe<bool> Has(Local<Context> context,
                                        Local<Value> key);
  V8_WARN_UNUSED_RESULT Maybe<bool> Delete(Local<Context> context,
                                           Local<Value> key);
  // [key0, value0, key1, value1, ...] in insertion order.
  Local<Array> AsArray() const;

  static Local<Map> New(Isolate* isolate);

  V8_INLINE static Map* Cast(Data* data) { return static_cast<Map*>(data); }
};

class V8_EXPORT Set : public Object {
 public:
  size_t Size() const;
  void Clear();
  V8_WARN_UNUSED_RESULT MaybeLocal<Set> Add(Local<Context> context,
                                            Local<Value> key);
  V8_WARN_UNUSED_RESULT Maybe<bool> Has(Local<Context> context,
                                        Local<Value> key);
  V8_WARN_UNUSED_RESULT Maybe<bool> Delete(Local<Context> context,
                                           Local<Value> key);
  // The elements in insertion order.
  Local<Array> AsArray() const;

  static Local<Set> New(Isolate* isolate);

  V8_INLINE static Set* Cast(Data* data) { return static_cast<Set*>(data); }
};

}  // namespace v8

#endif  // INCLUDE_V8_CONTAINER_H_
