// Strings: creation from the embedder's encodings, writing them back out,
// external strings, and the per-isolate record of the values area.
#include <js/CharacterEncoding.h>
#include <js/GCAPI.h>
#include <js/MemoryFunctions.h>
#include <js/String.h>
#include <js/Utility.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "value_util.h"

namespace v8 {

using internal::AllocScope;
using internal::IsolateImpl;
using internal::MakeLocal;
using internal::ValueOf;
using internal::ValueRecord;

namespace internal {

namespace {

bool IsLead(uint32_t c) { return (c & 0xFC00) == 0xD800; }
bool IsTrail(uint32_t c) { return (c & 0xFC00) == 0xDC00; }

bool IsAscii(const char* data, size_t length) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < length; ++i) {
    if (static_cast<uint8_t>(data[i]) >= 0x80) return false;
  }
  return true;
}

// Whether the eight bytes (or four units) at `chars` are all ASCII.
inline bool AsciiWord(const uint8_t* chars) {
  uint64_t word;
  std::memcpy(&word, chars, 8);
  return (word & 0x8080808080808080ull) == 0;
}
inline bool AsciiWord(const char16_t* chars) {
  uint64_t word;
  std::memcpy(&word, chars, 8);
  return (word & 0xFF80FF80FF80FF80ull) == 0;
}
template <typename Char>
constexpr size_t kUnitsPerWord = 8 / sizeof(Char);

template <typename Char>
size_t Utf8LengthOf(const Char* chars, size_t length) {
  size_t bytes = 0;
  for (size_t i = 0; i < length; ++i) {
    while (i + kUnitsPerWord<Char> <= length && AsciiWord(chars + i)) {
      i += kUnitsPerWord<Char>;
      bytes += kUnitsPerWord<Char>;
    }
    if (i == length) break;
    uint32_t c = chars[i];
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (IsLead(c) && i + 1 < length && IsTrail(chars[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// Whole characters only: a surrogate pair is written as one four-byte
// sequence or not at all. A lone surrogate takes three bytes: U+FFFD when
// `replace`, else its own (ill-formed) three-byte encoding, as V8 does.
// kChecked: whether the output can run out before the input does.
template <typename Char, bool kChecked>
size_t EncodeUtf8Units(const Char* chars, size_t length, char* out,
                       size_t capacity, bool replace, size_t* read) {
  size_t pos = 0;
  size_t i = 0;
  auto fits = [&](size_t n) { return !kChecked || pos + n <= capacity; };
  while (i < length) {
    // Latin-1 ASCII runs 32 bytes at a time (four words tested together),
    // then a word at a time.
    if constexpr (sizeof(Char) == 1) {
      while (i + 32 <= length && fits(32)) {
        uint64_t w[4];
        std::memcpy(w, chars + i, 32);
        if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) break;
        std::memcpy(out + pos, w, 32);
        i += 32;
        pos += 32;
      }
    }
    constexpr size_t kStep = kUnitsPerWord<Char>;
    while (i + kStep <= length && fits(kStep) && AsciiWord(chars + i)) {
      if constexpr (sizeof(Char) == 1) {
        std::memcpy(out + pos, chars + i, kStep);
      } else {
        for (size_t k = 0; k < kStep; ++k) {
          out[pos + k] = static_cast<char>(chars[i + k]);
        }
      }
      i += kStep;
      pos += kStep;
    }
    if (i == length) break;
    uint32_t c = chars[i];
    if (c < 0x80) {
      if (!fits(1)) break;
      out[pos++] = static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x800) {
      if (!fits(2)) break;
      out[pos++] = static_cast<char>(0xC0 | (c >> 6));
      out[pos++] = static_cast<char>(0x80 | (c & 0x3F));
      ++i;
      continue;
    }
    if (IsLead(c) && i + 1 < length && IsTrail(chars[i + 1])) {
      if (!fits(4)) break;
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
      out[pos++] = static_cast<char>(0xF0 | (cp >> 18));
      out[pos++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[pos++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[pos++] = static_cast<char>(0x80 | (cp & 0x3F));
      i += 2;
      continue;
    }
    if (replace && (IsLead(c) || IsTrail(c))) c = 0xFFFD;
    if (!fits(3)) break;
    out[pos++] = static_cast<char>(0xE0 | (c >> 12));
    out[pos++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[pos++] = static_cast<char>(0x80 | (c & 0x3F));
    ++i;
  }
  *read = i;
  return pos;
}

template <typename Char>
size_t EncodeUtf8(const Char* chars, size_t length, char* out, size_t capacity,
                  bool replace, size_t* read) {
  // No unit takes more than this: a pair takes four bytes for two units.
  constexpr size_t kMaxBytesPerUnit = sizeof(Char) == 1 ? 2 : 3;
  if (capacity / kMaxBytesPerUnit >= length) {
    return EncodeUtf8Units<Char, false>(chars, length, out, capacity, replace,
                                        read);
  }
  return EncodeUtf8Units<Char, true>(chars, length, out, capacity, replace,
                                     read);
}

// The string's characters, flattening a rope first. Ropes are flattened in
// place, so the string keeps its address.
JSLinearString* Flatten(IsolateImpl* iso, JSString* str, const char* api_name) {
  if (JS_StringIsLinear(str)) return JS_ASSERT_STRING_IS_LINEAR(str);
  AllocScope scope(iso);
  JSLinearString* linear = JS_EnsureLinearString(scope.cx(), str);
  if (linear == nullptr) Fatal(api_name, "out of memory");
  return linear;
}

// Runs `fn(chars, length)` over the string's Latin-1 or UTF-16 units.
template <typename Fn>
auto WithChars(JSLinearString* linear, Fn&& fn) {
  JS::AutoCheckCannotGC nogc;
  size_t length = JS::GetLinearStringLength(linear);
  if (JS::LinearStringHasLatin1Chars(linear)) {
    return fn(JS::GetLatin1LinearStringChars(nogc, linear), length);
  }
  return fn(JS::GetTwoByteLinearStringChars(nogc, linear), length);
}

}  // namespace

std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out(Utf8LengthOf(text.data(), text.size()), '\0');
  size_t read = 0;
  out.resize(EncodeUtf8(text.data(), text.size(), out.data(), out.size(),
                        /*replace=*/true, &read));
  return out;
}

namespace {

// What a byte 0x80-0xFF leads: how many continuation bytes it needs (low
// two bits) and the range the first of them must lie in (lowest in bits
// 8-15, highest in bits 16-23); 0 when it leads nothing.
constexpr uint32_t Lead(uint32_t need, uint32_t lo, uint32_t hi) {
  return need | lo << 8 | hi << 16;
}
constexpr uint32_t LeadOf(uint32_t b) {
  if (b >= 0xC2 && b <= 0xDF) return Lead(1, 0x80, 0xBF);
  if (b == 0xE0) return Lead(2, 0xA0, 0xBF);
  if (b == 0xED) return Lead(2, 0x80, 0x9F);  // no encoded surrogates
  if (b >= 0xE1 && b <= 0xEF) return Lead(2, 0x80, 0xBF);
  if (b == 0xF0) return Lead(3, 0x90, 0xBF);
  if (b >= 0xF1 && b <= 0xF3) return Lead(3, 0x80, 0xBF);
  if (b == 0xF4) return Lead(3, 0x80, 0x8F);  // nothing past U+10FFFF
  return 0;
}
struct LeadTable {
  uint32_t entries[128];
  constexpr LeadTable() : entries() {
    for (uint32_t b = 0; b < 128; ++b) entries[b] = LeadOf(b + 0x80);
  }
};
constexpr LeadTable kLeads;

}  // namespace

size_t DecodeUtf8(const uint8_t* s, size_t length, char16_t* out,
                  bool* valid, bool* wide) {
  const uint8_t* p = s;
  const uint8_t* const end = s + length;
  char16_t* o = out;
  // Every character past ASCII, or'ed together.
  uint32_t widest = 0;
  bool all_valid = true;
  while (p != end) {
    uint32_t b = *p++;
    if (b < 0x80) {
      *o++ = static_cast<char16_t>(b);
      // Runs of ASCII a word at a time, once two bytes in a row are.
      if (p != end && *p < 0x80) {
        while (end - p >= 8 && AsciiWord(p)) {
          for (size_t k = 0; k < 8; ++k) o[k] = p[k];
          p += 8;
          o += 8;
        }
      }
      continue;
    }
    const uint32_t lead = kLeads.entries[b - 0x80];
    // A byte that leads nothing is one invalid sequence. A lead whose
    // sequence breaks off is another; the byte that broke it off starts
    // afresh.
    if (lead == 0 || p == end || *p < ((lead >> 8) & 0xFF) ||
        *p > (lead >> 16)) {
      *o++ = 0xFFFD;
      all_valid = false;
      continue;
    }
    const uint32_t need = lead & 3;
    uint32_t cp = (b & (0x7F >> (need + 1))) << 6 | (*p++ & 0x3F);
    if (need == 1) {
      *o++ = static_cast<char16_t>(cp);
      widest |= cp;
      continue;
    }
    uint32_t k = 1;
    for (; k < need && p != end && (*p & 0xC0) == 0x80; ++k) {
      cp = cp << 6 | (*p++ & 0x3F);
    }
    if (k < need) {
      *o++ = 0xFFFD;
      all_valid = false;
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 | (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
      widest |= 0x10000;
    } else {
      *o++ = static_cast<char16_t>(cp);
      widest |= cp;
    }
  }
  if (!all_valid) widest |= 0xFFFD;
  if (valid != nullptr) *valid = all_valid;
  if (wide != nullptr) *wide = widest > 0xFF;
  return static_cast<size_t>(o - out);
}


int StringHash(JSContext* cx, JSString* str) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JSLinearString* linear = Flatten(iso, str, "v8::Name::GetIdentityHash()");
  uint32_t hash = WithChars(linear, [](const auto* chars, size_t length) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
      h = (h ^ static_cast<uint16_t>(chars[i])) * 16777619u;
    }
    return h;
  });
  hash &= 0x3fffffff;
  return hash == 0 ? 1 : static_cast<int>(hash);
}

JSString* NewLatin1String(AllocScope& scope, const JS::Latin1Char* chars,
                          size_t length, bool intern) {
  JSContext* cx = scope.cx();
  const char* bytes = reinterpret_cast<const char*>(chars);
  // Before the first context only pinned atoms can be made.
  if (!scope.in_realm()) return JS_AtomizeAndPinStringN(cx, bytes, length);
  return intern ? JS_AtomizeStringN(cx, bytes, length)
                : JS_NewStringCopyN(cx, bytes, length);
}

JSString* NewTwoByteString(AllocScope& scope, const char16_t* chars,
                           size_t length, bool intern) {
  JSContext* cx = scope.cx();
  if (!scope.in_realm()) {
    std::string latin1(length, '\0');
    for (size_t i = 0; i < length; ++i) {
      if (chars[i] > 0xFF) {
        scope.Require("v8::String::New()");
      }
      latin1[i] = static_cast<char>(chars[i]);
    }
    return JS_AtomizeAndPinStringN(cx, latin1.data(), length);
  }
  return intern ? JS_AtomizeUCStringN(cx, chars, length)
                : JS_NewUCStringCopyN(cx, chars, length);
}

// ---------------------------------------------------------------------------
// ValueRecord

class ValueRecord::ExternalCallbacks final : public JSExternalStringCallbacks {
 public:
  ExternalCallbacks(String::ExternalStringResource* resource, size_t length)
      : resource(resource), length(length) {}

  // SpiderMonkey may call this on a helper thread; the resource is
  // disposed by the record, on the isolate's thread.
  void finalize(char16_t*) const override { Release(); }
  size_t sizeOfBuffer(const char16_t*,
                      mozilla::MallocSizeOf) const override {
    return length * sizeof(char16_t);
  }
  // Two owners: the string (finalize) and the record (disposal).
  void Release() const {
    if (refs.fetch_sub(1) == 1) delete this;
  }

  String::ExternalStringResource* resource;
  size_t length;
  mutable std::atomic<int> refs{2};
};

namespace {

std::mutex g_records_mutex;
std::unordered_map<IsolateImpl*, ValueRecord*> g_records;
std::atomic<uint64_t> g_records_generation{0};

struct RecordCache {
  IsolateImpl* iso = nullptr;
  ValueRecord* record = nullptr;
  uint64_t generation = 0;
};
thread_local RecordCache t_record_cache;

}  // namespace

ValueRecord* ValueRecord::Get(IsolateImpl* iso) {
  RecordCache& cache = t_record_cache;
  uint64_t generation = g_records_generation.load();
  if (V8_LIKELY(cache.iso == iso && cache.generation == generation)) {
    return cache.record;
  }
  ValueRecord* record;
  {
    std::lock_guard<std::mutex> lock(g_records_mutex);
    auto it = g_records.find(iso);
    if (it != g_records.end()) {
      record = it->second;
    } else {
      record = new ValueRecord(iso);
      g_records.emplace(iso, record);
      iso->dispose_hooks.push_back([iso] {
        ValueRecord* dying;
        {
          std::lock_guard<std::mutex> lock(g_records_mutex);
          auto found = g_records.find(iso);
          dying = found->second;
          g_records.erase(found);
          g_records_generation.fetch_add(1);
        }
        delete dying;
      });
    }
    generation = g_records_generation.load();
  }
  cache.iso = iso;
  cache.record = record;
  cache.generation = generation;
  return record;
}

ValueRecord::ValueRecord(IsolateImpl* iso)
    : iso_(iso),
      hash_state_(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(iso) >> 4) |
                  1) {
  tracer_id_ = iso->AddRootTracer([this](JSTracer* trc) { Trace(trc); });
  JS_AddWeakPointerZonesCallback(iso->cx(), SweepWeak, this);
  JS_AddFinalizeCallback(iso->cx(), OnFinalize, this);
}

ValueRecord::~ValueRecord() {
  iso_->RemoveRootTracer(tracer_id_);
  JS_RemoveWeakPointerZonesCallback(iso_->cx(), SweepWeak);
  JS_RemoveFinalizeCallback(iso_->cx(), OnFinalize);
  // No script runs any more: the strings that are left die with the
  // context, so their resources go now.
  for (ExternalEntry& entry : externals_) dead_.push_back(entry.callbacks);
  externals_.clear();
  DisposeDead();
}

void ValueRecord::Trace(JSTracer* trc) {
  for (auto& entry : api_symbols_) {
    JS::TraceEdge(trc, &entry.second, "Symbol::ForApi");
  }
  // Minor collections do not sweep weak pointers: hold the watched things
  // for their duration (they are tenured anyway).
  if (JS::RuntimeHeapIsMinorCollecting()) {
    for (ExternalEntry& entry : externals_) {
      JS::TraceEdge(trc, &entry.str, "external string");
    }
    for (SymbolEntry& entry : symbols_) {
      JS::TraceEdge(trc, &entry.sym, "hashed symbol");
    }
    symbol_index_stale_ = true;
  }
}

void ValueRecord::SweepWeak(JSTracer* trc, void* data) {
  ValueRecord* self = static_cast<ValueRecord*>(data);
  auto& externals = self->externals_;
  size_t kept = 0;
  for (size_t i = 0; i < externals.size(); ++i) {
    ExternalEntry& entry = externals[i];
    if (js::gc::TraceWeakEdge(trc, &entry.str) &&
        entry.str.unbarrieredGet() != nullptr) {
      if (kept != i) externals[kept] = externals[i];
      ++kept;
    } else {
      self->owned_.erase(entry.callbacks);
      self->dead_.push_back(entry.callbacks);
    }
  }
  externals.resize(kept);

  auto& symbols = self->symbols_;
  kept = 0;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (js::gc::TraceWeakEdge(trc, &symbols[i].sym) &&
        symbols[i].sym.unbarrieredGet() != nullptr) {
      if (kept != i) symbols[kept] = symbols[i];
      ++kept;
    }
  }
  symbols.resize(kept);
  self->symbol_index_stale_ = true;
}

void ValueRecord::OnFinalize(JS::GCContext*, JSFinalizeStatus status,
                             void* data) {
  if (status == JSFINALIZE_COLLECTION_END) {
    static_cast<ValueRecord*>(data)->DisposeDead();
  }
}

void ValueRecord::DisposeDead() {
  while (!dead_.empty()) {
    std::vector<ExternalCallbacks*> dead;
    dead.swap(dead_);
    for (ExternalCallbacks* callbacks : dead) {
      String::ExternalStringResource* resource = callbacks->resource;
      callbacks->resource = nullptr;
      callbacks->Release();
      resource->Dispose();
    }
  }
}

JSString* ValueRecord::NewExternal(JSContext* cx,
                                   String::ExternalStringResource* resource) {
  size_t length = resource->length();
  auto* callbacks = new ExternalCallbacks(resource, length);
  JSString* str = JS_NewExternalString(
      cx, reinterpret_cast<const char16_t*>(resource->data()), length,
      callbacks);
  if (str == nullptr) {
    delete callbacks;
    return nullptr;
  }
  externals_.push_back({JS::Heap<JSString*>(str), callbacks});
  owned_.insert(callbacks);
  return str;
}

String::ExternalStringResource* ValueRecord::ResourceOf(JSString* str) const {
  const JSExternalStringCallbacks* callbacks;
  const char16_t* chars;
  if (!JS::IsExternalString(str, &callbacks, &chars)) return nullptr;
  if (owned_.count(callbacks) == 0) return nullptr;
  return static_cast<const ExternalCallbacks*>(callbacks)->resource;
}

int ValueRecord::SymbolHash(JS::Symbol* sym) {
  if (symbol_index_stale_) {
    symbol_index_.clear();
    for (size_t i = 0; i < symbols_.size(); ++i) {
      symbol_index_[symbols_[i].sym.unbarrieredGet()] = i;
    }
    symbol_index_stale_ = false;
  }
  auto it = symbol_index_.find(sym);
  if (it != symbol_index_.end()) return symbols_[it->second].hash;
  // xorshift: well spread, never zero.
  uint32_t x = hash_state_;
  int hash;
  do {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    hash = static_cast<int>(x & 0x3fffffff);
  } while (hash == 0);
  hash_state_ = x;
  symbols_.push_back({JS::Heap<JS::Symbol*>(sym), hash});
  symbol_index_[sym] = symbols_.size() - 1;
  return hash;
}

JS::Symbol* ValueRecord::ApiSymbol(JSContext* cx, JS::HandleString description) {
  JSLinearString* linear =
      Flatten(iso_, description, "v8::Symbol::ForApi()");
  std::u16string key(JS::GetLinearStringLength(linear), u'\0');
  JS::CopyLinearStringChars(key.data(), linear, key.size());
  auto it = api_symbols_.find(key);
  if (it != api_symbols_.end()) return it->second.get();
  JS::Symbol* sym = JS::NewSymbol(cx, description);
  if (sym == nullptr) Fatal("v8::Symbol::ForApi()", "out of memory");
  api_symbols_.emplace(std::move(key), JS::Heap<JS::Symbol*>(sym));
  return sym;
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Creation

namespace {

// V8 refuses strings past its maximum length with an empty result and no
// exception.
constexpr size_t kMaxLength = static_cast<size_t>(String::kMaxLength);

MaybeLocal<String> Finish(IsolateImpl* iso, JSString* str) {
  if (str == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<String>();
  }
  return MakeLocal<String>(iso, JS::StringValue(str));
}

template <typename Unit>
size_t UnitsUntilNul(const Unit* data) {
  size_t n = 0;
  while (data[n] != 0) ++n;
  return n;
}

// A buffer on the stack for short strings, on the heap for long ones.
template <typename T>
class ScratchBuffer {
 public:
  explicit ScratchBuffer(size_t n) {
    if (n > sizeof(inline_) / sizeof(T)) {
      heap_.reset(new T[n]);
      data_ = heap_.get();
    } else {
      data_ = inline_;
    }
  }
  T* get() { return data_; }

 private:
  T inline_[256];
  std::unique_ptr<T[]> heap_;
  T* data_;
};

// Past this length a new string's characters are written straight into
// the memory the string adopts, instead of into a buffer it copies.
constexpr size_t kInPlaceMinLength = 256;

// `chars` cut down from `capacity` to `length` units.
template <typename Unit>
js::UniquePtr<Unit[], JS::FreePolicy> Shrink(
    JSContext* cx, js::UniquePtr<Unit[], JS::FreePolicy> chars,
    size_t capacity, size_t length) {
  void* smaller = JS_string_realloc(cx, chars.get(), capacity * sizeof(Unit),
                                    length * sizeof(Unit));
  if (smaller != nullptr) {
    static_cast<void>(chars.release());  // realloc took the old block
    chars.reset(static_cast<Unit*>(smaller));
  }
  return chars;
}

// UTF-8 decoded into the memory of the string that adopts it. The string
// is one-byte when every character fits, as NewTwoByteString makes it.
JSString* DecodeUtf8InPlace(JSContext* cx, const char* data, size_t n) {
  JS::UniqueTwoByteChars units(
      static_cast<char16_t*>(JS_string_malloc(cx, n * sizeof(char16_t))));
  if (units == nullptr) return nullptr;
  bool wide = false;
  size_t count = internal::DecodeUtf8(reinterpret_cast<const uint8_t*>(data),
                                      n, units.get(), nullptr, &wide);
  if (count < n) units = Shrink(cx, std::move(units), n, count);
  // Only a string that fits in one byte a character is worth the engine's
  // look for one.
  return wide ? JS_NewUCStringDontDeflate(cx, std::move(units), count)
              : JS_NewUCString(cx, std::move(units), count);
}

}  // namespace

MaybeLocal<String> String::NewFromUtf8(Isolate* isolate, const char* data,
                                       NewStringType type, int length) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  size_t n = length < 0 ? std::strlen(data) : static_cast<size_t>(length);
  if (n > kMaxLength) return MaybeLocal<String>();
  if (n == 0) return iso->empty_string();
  bool intern = type == NewStringType::kInternalized;
  AllocScope scope(iso);
  if (internal::IsAscii(data, n)) {
    return Finish(iso, internal::NewLatin1String(
                           scope, reinterpret_cast<const JS::Latin1Char*>(data),
                           n, intern));
  }
  if (!intern && scope.in_realm() && n > kInPlaceMinLength) {
    return Finish(iso, DecodeUtf8InPlace(scope.cx(), data, n));
  }
  ScratchBuffer<char16_t> units(n);
  size_t count = internal::DecodeUtf8(reinterpret_cast<const uint8_t*>(data), n,
                                      units.get());
  return Finish(iso,
                internal::NewTwoByteString(scope, units.get(), count, intern));
}

MaybeLocal<String> String::NewOneByteInPlace(Isolate* isolate,
                                             size_t capacity,
                                             OneByteWriter write, void* data) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  if (capacity > kMaxLength) return MaybeLocal<String>();
  if (capacity == 0) return iso->empty_string();
  AllocScope scope(iso);
  if (capacity <= kInPlaceMinLength || !scope.in_realm()) {
    // Short strings keep their characters in the string cell anyway.
    ScratchBuffer<uint8_t> chars(capacity);
    size_t n = write(data, chars.get(), capacity);
    if (n == 0) return iso->empty_string();
    return Finish(iso, internal::NewLatin1String(scope, chars.get(), n, false));
  }
  JSContext* cx = scope.cx();
  JS::UniqueLatin1Chars chars(
      static_cast<JS::Latin1Char*>(JS_string_malloc(cx, capacity)));
  if (chars == nullptr) return Finish(iso, nullptr);
  size_t n = write(data, chars.get(), capacity);
  if (n == 0) return iso->empty_string();
  if (n < capacity) chars = Shrink(cx, std::move(chars), capacity, n);
  return Finish(iso, JS_NewLatin1String(cx, std::move(chars), n));
}

MaybeLocal<String> String::NewFromOneByte(Isolate* isolate,
                                          const uint8_t* data,
                                          NewStringType type, int length) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  size_t n = length < 0 ? UnitsUntilNul(data) : static_cast<size_t>(length);
  if (n > kMaxLength) return MaybeLocal<String>();
  if (n == 0) return iso->empty_string();
  AllocScope scope(iso);
  return Finish(iso, internal::NewLatin1String(
                         scope, data, n, type == NewStringType::kInternalized));
}

MaybeLocal<String> String::NewFromTwoByte(Isolate* isolate,
                                          const uint16_t* data,
                                          NewStringType type, int length) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  size_t n = length < 0 ? UnitsUntilNul(data) : static_cast<size_t>(length);
  if (n > kMaxLength) return MaybeLocal<String>();
  if (n == 0) return iso->empty_string();
  AllocScope scope(iso);
  return Finish(iso, internal::NewTwoByteString(
                         scope, reinterpret_cast<const char16_t*>(data), n,
                         type == NewStringType::kInternalized));
}

Local<String> String::NewFromUtf8Literal(Isolate* isolate, const char* literal,
                                         NewStringType type, int length) {
  Local<String> result;
  if (!NewFromUtf8(isolate, literal, type, length).ToLocal(&result)) {
    internal::Fatal("v8::String::NewFromUtf8Literal()", "out of memory");
  }
  return result;
}

Local<String> String::NewEmpty(Isolate* isolate) {
  return IsolateImpl::From(isolate)->empty_string();
}

Local<String> String::Concat(Isolate* isolate, Local<String> left,
                             Local<String> right) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  AllocScope scope(iso);
  scope.Require("v8::String::Concat()");
  JSContext* cx = scope.cx();
  JS::RootedString a(cx, ValueOf(left).toString());
  JS::RootedString b(cx, ValueOf(right).toString());
  if (JS::GetStringLength(a) + JS::GetStringLength(b) > kMaxLength) {
    return Local<String>();
  }
  JSString* str = JS_ConcatStrings(cx, a, b);
  if (str == nullptr) {
    iso->ReportFailure();
    return Local<String>();
  }
  return MakeLocal<String>(iso, JS::StringValue(str));
}

// ---------------------------------------------------------------------------
// Properties

int String::Length() const {
  return static_cast<int>(JS::GetStringLength(ValueOf(this).toString()));
}

bool String::IsOneByte() const {
  return JS::StringHasLatin1Chars(ValueOf(this).toString());
}

bool String::ContainsOnlyOneByte() const {
  JSString* str = ValueOf(this).toString();
  if (JS::StringHasLatin1Chars(str)) return true;
  JSLinearString* linear = internal::Flatten(
      internal::CurrentIsolate(), str, "v8::String::ContainsOnlyOneByte()");
  return internal::WithChars(linear, [](const auto* chars, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      if (chars[i] > 0xFF) return false;
    }
    return true;
  });
}

int String::Utf8Length(Isolate* isolate) const {
  JSLinearString* linear =
      internal::Flatten(IsolateImpl::From(isolate), ValueOf(this).toString(),
                        "v8::String::Utf8Length()");
  return static_cast<int>(
      internal::WithChars(linear, [](const auto* chars, size_t length) {
        return internal::Utf8LengthOf(chars, length);
      }));
}

bool String::StringEquals(Local<String> that) const {
  JSString* a = ValueOf(this).toString();
  JSString* b = ValueOf(that).toString();
  if (a == b) return true;
  if (JS::GetStringLength(a) != JS::GetStringLength(b)) return false;
  IsolateImpl* iso = internal::CurrentIsolate();
  JSLinearString* la = internal::Flatten(iso, a, "v8::String::StringEquals()");
  JSLinearString* lb = internal::Flatten(iso, b, "v8::String::StringEquals()");
  return internal::WithChars(la, [lb](const auto* ca, size_t length) {
    return internal::WithChars(lb, [ca, length](const auto* cb, size_t) {
      for (size_t i = 0; i < length; ++i) {
        if (static_cast<uint16_t>(ca[i]) != static_cast<uint16_t>(cb[i])) {
          return false;
        }
      }
      return true;
    });
  });
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// The units [*from, *from + count) that Write and WriteOneByte copy.
size_t WriteRange(size_t string_length, int start, int length, size_t* from) {
  *from = start < 0 ? 0 : std::min<size_t>(start, string_length);
  size_t available = string_length - *from;
  return length < 0 ? available
                    : std::min(available, static_cast<size_t>(length));
}

}  // namespace

int String::Write(Isolate* isolate, uint16_t* buffer, int start, int length,
                  int options) const {
  JSLinearString* linear = internal::Flatten(
      IsolateImpl::From(isolate), ValueOf(this).toString(), "v8::String::Write()");
  size_t total = JS::GetLinearStringLength(linear);
  size_t from;
  size_t count = WriteRange(total, start, length, &from);
  if (count > 0) {
    JS::CopyLinearStringChars(reinterpret_cast<char16_t*>(buffer), linear,
                              count, from);
  }
  if (!(options & NO_NULL_TERMINATION) &&
      (length < 0 || count < static_cast<size_t>(length))) {
    buffer[count] = 0;
  }
  return static_cast<int>(count);
}

int String::WriteOneByte(Isolate* isolate, uint8_t* buffer, int start,
                         int length, int options) const {
  JSLinearString* linear =
      internal::Flatten(IsolateImpl::From(isolate), ValueOf(this).toString(),
                        "v8::String::WriteOneByte()");
  size_t total = JS::GetLinearStringLength(linear);
  size_t from;
  size_t count = WriteRange(total, start, length, &from);
  if (count > 0) {
    JS::LossyCopyLinearStringChars(reinterpret_cast<char*>(buffer), linear,
                                   count, from);
  }
  if (!(options & NO_NULL_TERMINATION) &&
      (length < 0 || count < static_cast<size_t>(length))) {
    buffer[count] = 0;
  }
  return static_cast<int>(count);
}

int String::WriteUtf8(Isolate* isolate, char* buffer, int length,
                      int* nchars_ref, int options) const {
  JSLinearString* linear =
      internal::Flatten(IsolateImpl::From(isolate), ValueOf(this).toString(),
                        "v8::String::WriteUtf8()");
  size_t capacity = length < 0 ? SIZE_MAX : static_cast<size_t>(length);
  bool replace = (options & REPLACE_INVALID_UTF8) != 0;
  size_t read = 0;
  size_t written =
      internal::WithChars(linear, [&](const auto* chars, size_t n) {
        return internal::EncodeUtf8(chars, n, buffer, capacity, replace, &read);
      });
  if (!(options & NO_NULL_TERMINATION) && written < capacity) {
    buffer[written++] = '\0';
  }
  if (nchars_ref != nullptr) *nchars_ref = static_cast<int>(read);
  return static_cast<int>(written);
}

// ---------------------------------------------------------------------------
// Utf8Value and Value

namespace {

// `obj` as a string, converted in the current context if it is not one.
// Empty if the conversion threw; the exception is dropped, as in V8.
JSString* AsString(Isolate* isolate, Local<v8::Value> obj, Local<String>* out) {
  if (obj->IsString()) {
    *out = obj.As<String>();
    return ValueOf(*out).toString();
  }
  IsolateImpl* iso = IsolateImpl::From(isolate);
  Local<Context> context;
  if (JS::GetCurrentRealmOrNull(iso->cx()) != nullptr) {
    context = isolate->GetCurrentContext();
  } else if (iso->first_global() != nullptr) {
    context = iso->NewLocal<Context>(JS::ObjectValue(*iso->first_global()));
  } else {
    internal::Fatal("v8::String::Utf8Value", "no context to convert in");
  }
  TryCatch try_catch(isolate);
  if (!obj->ToString(context).ToLocal(out)) return nullptr;
  return ValueOf(*out).toString();
}

}  // namespace

String::Utf8Value::Utf8Value(Isolate* isolate, Local<v8::Value> obj)
    : str_(nullptr), length_(0) {
  if (obj.IsEmpty()) return;
  HandleScope scope(isolate);
  Local<String> str;
  JSString* raw = AsString(isolate, obj, &str);
  if (raw == nullptr) return;
  JSLinearString* linear = internal::Flatten(IsolateImpl::From(isolate), raw,
                                             "v8::String::Utf8Value");
  internal::WithChars(linear, [this](const auto* chars, size_t n) {
    size_t bytes = internal::Utf8LengthOf(chars, n);
    str_ = new char[bytes + 1];
    size_t read;
    size_t written =
        internal::EncodeUtf8(chars, n, str_, bytes, /*replace=*/true, &read);
    str_[written] = '\0';
    length_ = static_cast<int>(written);
    return 0;
  });
}

String::Utf8Value::~Utf8Value() { delete[] str_; }

String::Value::Value(Isolate* isolate, Local<v8::Value> obj)
    : str_(nullptr), length_(0) {
  if (obj.IsEmpty()) return;
  HandleScope scope(isolate);
  Local<String> str;
  JSString* raw = AsString(isolate, obj, &str);
  if (raw == nullptr) return;
  JSLinearString* linear =
      internal::Flatten(IsolateImpl::From(isolate), raw, "v8::String::Value");
  size_t n = JS::GetLinearStringLength(linear);
  str_ = new uint16_t[n + 1];
  JS::CopyLinearStringChars(reinterpret_cast<char16_t*>(str_), linear, n);
  str_[n] = 0;
  length_ = static_cast<int>(n);
}

String::Value::~Value() { delete[] str_; }

String::ValueView::ValueView(Isolate* isolate, Local<v8::String> str) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSLinearString* linear = internal::Flatten(iso, ValueOf(str).toString(),
                                             "v8::String::ValueView");
  static_assert(sizeof(JS::AutoCheckCannotGC) <= sizeof(no_gc_),
                "the no-GC token does not fit");
  auto* nogc = new (no_gc_) JS::AutoCheckCannotGC(iso->cx());
  length_ = static_cast<int>(JS::GetLinearStringLength(linear));
  is_one_byte_ = JS::LinearStringHasLatin1Chars(linear);
  if (is_one_byte_) {
    data8_ = JS::GetLatin1LinearStringChars(*nogc, linear);
  } else {
    data16_ = reinterpret_cast<const uint16_t*>(
        JS::GetTwoByteLinearStringChars(*nogc, linear));
  }
}

String::ValueView::~ValueView() {
  reinterpret_cast<JS::AutoCheckCannotGC*>(no_gc_)->~AutoCheckCannotGC();
}

// ---------------------------------------------------------------------------
// External strings

MaybeLocal<String> String::NewExternalTwoByte(Isolate* isolate,
                                              ExternalStringResource* resource) {
  if (resource == nullptr || resource->data() == nullptr) {
    internal::Fatal("v8::String::NewExternalTwoByte()", "no resource data");
  }
  IsolateImpl* iso = IsolateImpl::From(isolate);
  size_t length = resource->length();
  if (length > kMaxLength) return MaybeLocal<String>();
  if (length == 0) {
    // Nothing to keep the resource for.
    resource->Dispose();
    return iso->empty_string();
  }
  AllocScope scope(iso);
  scope.Require("v8::String::NewExternalTwoByte()");
  return Finish(iso, ValueRecord::Get(iso)->NewExternal(scope.cx(), resource));
}

MaybeLocal<String> String::NewExternalOneByte(
    Isolate* isolate, ExternalOneByteStringResource* resource) {
  if (resource == nullptr || resource->data() == nullptr) {
    internal::Fatal("v8::String::NewExternalOneByte()", "no resource data");
  }
  IsolateImpl* iso = IsolateImpl::From(isolate);
  size_t length = resource->length();
  if (length > kMaxLength) return MaybeLocal<String>();
  // SpiderMonkey's external strings are two-byte only: a one-byte resource
  // is copied into an ordinary Latin-1 string and released at once.
  MaybeLocal<String> result;
  if (length == 0) {
    result = iso->empty_string();
  } else {
    AllocScope scope(iso);
    result = Finish(iso, internal::NewLatin1String(
                             scope,
                             reinterpret_cast<const JS::Latin1Char*>(
                                 resource->data()),
                             length, false));
    if (result.IsEmpty()) return result;
  }
  resource->Dispose();
  return result;
}

bool String::IsExternal() const { return IsExternalTwoByte(); }

bool String::IsExternalTwoByte() const {
  return GetExternalStringResource() != nullptr;
}

bool String::IsExternalOneByte() const { return false; }

String::ExternalStringResource* String::GetExternalStringResource() const {
  JSString* str = ValueOf(this).toString();
  const JSExternalStringCallbacks* callbacks;
  const char16_t* chars;
  if (!JS::IsExternalString(str, &callbacks, &chars)) return nullptr;
  return ValueRecord::Get(internal::CurrentIsolate())->ResourceOf(str);
}

const String::ExternalOneByteStringResource*
String::GetExternalOneByteStringResource() const {
  return nullptr;
}

String::ExternalStringResourceBase* String::GetExternalStringResourceBase(
    Encoding* encoding_out) const {
  *encoding_out = IsOneByte() ? ONE_BYTE_ENCODING : TWO_BYTE_ENCODING;
  return GetExternalStringResource();
}

// SpiderMonkey cannot turn an existing string into an external one; V8
// allows the answer "cannot", and the resource stays the caller's.
bool String::MakeExternal(ExternalStringResource*) { return false; }
bool String::MakeExternal(ExternalOneByteStringResource*) { return false; }
bool String::CanMakeExternal() const { return false; }

}  // namespace v8
