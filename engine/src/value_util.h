// Helpers shared by the files of the values area (value.cc, primitive.cc,
// string.cc).
#ifndef ENGINE_SRC_VALUE_UTIL_H_
#define ENGINE_SRC_VALUE_UTIL_H_

#include <js/GCAPI.h>
#include <mozilla/Maybe.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api.h"

namespace v8 {
namespace internal {

// Where primitives are allocated by calls that take no context: the current
// realm, else the isolate's first context. All contexts share one zone, so
// the result is usable in every context of the isolate.
class V8_NODISCARD AllocScope {
 public:
  explicit AllocScope(IsolateImpl* iso) : cx_(iso->cx()) {
    if (JS::GetCurrentRealmOrNull(cx_) == nullptr &&
        iso->first_global() != nullptr) {
      realm_.emplace(cx_, iso->first_global());
    }
  }
  JSContext* cx() const { return cx_; }
  // False only before the isolate's first context exists; then only
  // pinned atoms can be made.
  bool in_realm() const { return JS::GetCurrentRealmOrNull(cx_) != nullptr; }
  void Require(const char* api_name) const {
    if (!in_realm()) {
      Fatal(api_name, "needs a context: none has been made in this isolate");
    }
  }

 private:
  JSContext* cx_;
  mozilla::Maybe<JSAutoRealm> realm_;
};

// A number as a JS::Value: int32 when it is one, NaN canonicalized so that
// no bit pattern from the embedder can pose as a boxed pointer.
inline JS::Value NumberVal(double d) {
  return JS::NumberValue(JS::CanonicalizeNaN(d));
}

// A new handle for `v`. The value is rooted while the handle is made, since
// making a handle can collect (GC stress) and move what `v` points at.
template <class T>
inline Local<T> MakeLocal(IsolateImpl* iso, const JS::Value& v) {
  JS::RootedValue rooted(iso->cx(), v);
  return iso->NewLocal<T>(rooted.get());
}

// Per-isolate state of the values area: external string resources, symbol
// identity hashes and the Symbol::ForApi registry.
class ValueRecord {
 public:
  static ValueRecord* Get(IsolateImpl* iso);

  // External strings: the string is watched weakly so that its resource is
  // disposed on the main thread right after the collection that found it
  // dead (SpiderMonkey may finalize the string itself on a helper thread).
  JSString* NewExternal(JSContext* cx, String::ExternalStringResource* res);
  String::ExternalStringResource* ResourceOf(JSString* str) const;

  int SymbolHash(JS::Symbol* sym);
  JS::Symbol* ApiSymbol(JSContext* cx, JS::HandleString description);

  class ExternalCallbacks;

 private:
  explicit ValueRecord(IsolateImpl* iso);
  ~ValueRecord();
  static void SweepWeak(JSTracer* trc, void* data);
  static void OnFinalize(JS::GCContext* gcx, JSFinalizeStatus status,
                         void* data);
  void Trace(JSTracer* trc);
  void DisposeDead();

  struct ExternalEntry {
    JS::Heap<JSString*> str;
    ExternalCallbacks* callbacks;
  };
  struct SymbolEntry {
    JS::Heap<JS::Symbol*> sym;
    int hash;
  };

  IsolateImpl* iso_;
  size_t tracer_id_ = 0;
  std::vector<ExternalEntry> externals_;
  std::unordered_set<const JSExternalStringCallbacks*> owned_;
  std::vector<ExternalCallbacks*> dead_;
  std::vector<SymbolEntry> symbols_;
  // Symbol address -> index in symbols_; rebuilt after a collection moved
  // or dropped entries.
  std::unordered_map<JS::Symbol*, size_t> symbol_index_;
  bool symbol_index_stale_ = false;
  uint32_t hash_state_;
  std::unordered_map<std::u16string, JS::Heap<JS::Symbol*>> api_symbols_;
};

// A content hash of a string, the same for every representation of it.
int StringHash(JSContext* cx, JSString* str);

// UTF-8 to UTF-16; each maximal invalid subsequence becomes one U+FFFD
// (and clears *valid when given). Writes at most `length` units; *wide,
// when given, tells whether any of them is past U+00FF.
size_t DecodeUtf8(const uint8_t* s, size_t length, char16_t* out,
                  bool* valid = nullptr, bool* wide = nullptr);

// Makes a string from Latin-1 or UTF-16 units; `intern` makes an atom.
// Null with an exception pending on failure.
JSString* NewLatin1String(AllocScope& scope, const JS::Latin1Char* chars,
                          size_t length, bool intern);
JSString* NewTwoByteString(AllocScope& scope, const char16_t* chars,
                           size_t length, bool intern);

}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_VALUE_UTIL_H_
