#ifndef INCLUDE_V8_PRIMITIVE_OBJECT_H_
#define INCLUDE_V8_PRIMITIVE_OBJECT_H_

#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-object.h"
#include "v8-primitive.h"

namespace v8 {

class Isolate;

// Wrapper objects of primitives, as made by Object(value) in a script. New
// makes them in the current context.
class V8_EXPORT NumberObject : public Object {
 public:
  static Local<Value> New(Isolate* isolate, double value);
  double ValueOf() const;
  V8_INLINE static NumberObject* Cast(Data* value) {
    return static_cast<NumberObject*>(value);
  }
};

class V8_EXPORT BigIntObject : public Object {
 public:
  static Local<Value> New(Isolate* isolate, int64_t value);
  Local<BigInt> ValueOf() const;
  V8_INLINE static BigIntObject* Cast(Data* value) {
    return static_cast<BigIntObject*>(value);
  }
};

class V8_EXPORT BooleanObject : public Object {
 public:
  static Local<Value> New(Isolate* isolate, bool value);
  bool ValueOf() const;
  V8_INLINE static BooleanObject* Cast(Data* value) {
    return static_cast<BooleanObject*>(value);
  }
};

class V8_EXPORT StringObject : public Object {
 public:
  static Local<Value> New(Isolate* isolate, Local<String> value);
  Local<String> ValueOf() const;
  V8_INLINE static StringObject* Cast(Data* value) {
    return static_cast<StringObject*>(value);
  }
};

class V8_EXPORT SymbolObject : public Object {
 public:
  static Local<Value> New(Isolate* isolate, Local<Symbol> value);
  Local<Symbol> ValueOf() const;
  V8_INLINE static SymbolObject* Cast(Data* value) {
    return static_cast<SymbolObject*>(value);
  }
};

}  // namespace v8

#endif  // INCLUDE_V8_PRIMITIVE_OBJECT_H_
