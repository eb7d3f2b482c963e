// Scripts. A script is compiled once to a stencil, which belongs to no
// realm; binding it to a context instantiates the stencil there. Handles to
// an UnboundScript point at a record object holding the stencil and the
// origin; that record is also the JSScript's private value, so running code
// can find its ScriptOrModule (for dynamic import). A Script handle points
// at a small object made in the bound realm holding the JSScript.
#include <js/BuildId.h>
#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/ScriptPrivate.h>
#include <js/SourceText.h>
#include <js/String.h>
#include <js/Transcoding.h>
#include <js/Utility.h>
#include <js/experimental/JSStencil.h>
#include <js/experimental/SourceHook.h>
#include <mozilla/Maybe.h>
#include <mozilla/RefPtr.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "api.h"
#include "build_id.h"
#include "jobs.h"

namespace v8 {
namespace internal {

namespace {

// ---------------------------------------------------------------------------
// Source text per resource name, for the source lines of error messages.

bool IsLineTerminator(char16_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// Copies line `line` (0-based) of `chars` into `out`.
template <class CharT>
bool ExtractLine(const CharT* chars, size_t length, int line,
                 std::u16string* out) {
  size_t i = 0;
  for (int current = 0; current < line; ++current) {
    while (i < length && !IsLineTerminator(chars[i])) ++i;
    if (i >= length) return false;
    if (chars[i] == '\r' && i + 1 < length && chars[i + 1] == '\n') ++i;
    ++i;
  }
  size_t start = i;
  while (i < length && !IsLineTerminator(chars[i])) ++i;
  out->assign(chars + start, chars + i);
  return true;
}

// The 0-based line holding position `pos`.
template <class CharT>
int LineOfPosition(const CharT* chars, size_t length, size_t pos) {
  int line = 0;
  if (pos > length) pos = length;
  for (size_t i = 0; i < pos; ++i) {
    if (!IsLineTerminator(chars[i])) continue;
    if (chars[i] == '\r' && i + 1 < pos && chars[i + 1] == '\n') ++i;
    ++line;
  }
  return line;
}

// Whether `chars` holds a character outside the BMP (a surrogate pair),
// which the engine counts as one column and UTF-16 as two.
bool HasAstral(const JS::Latin1Char*, size_t) { return false; }
bool HasAstral(const char16_t* chars, size_t length) {
  for (size_t i = 0; i + 1 < length; ++i) {
    if ((chars[i] & 0xFC00) == 0xD800 && (chars[i + 1] & 0xFC00) == 0xDC00) {
      return true;
    }
  }
  return false;
}

// Runs `f(chars, length)` over a string's characters. `f` must not
// allocate GC things.
template <class F>
bool WithStringChars(JSContext* cx, JSString* str, F&& f) {
  JS::RootedString root(cx, str);
  if (JS_EnsureLinearString(cx, root) == nullptr) return false;
  JS::AutoCheckCannotGC nogc;
  size_t length = 0;
  if (JS::StringHasLatin1Chars(root)) {
    const JS::Latin1Char* chars =
        JS_GetLatin1StringCharsAndLength(cx, nogc, root, &length);
    f(chars, length);
  } else {
    const char16_t* chars =
        JS_GetTwoByteStringCharsAndLength(cx, nogc, root, &length);
    f(chars, length);
  }
  return true;
}

// Text that stays unchanged and alive for the whole process (a host's
// builtin compiled into it), read in place: Latin-1 or UTF-16.
struct StaticText {
  const JS::Latin1Char* latin1 = nullptr;
  const char16_t* two_byte = nullptr;
  size_t length = 0;

  bool operator==(const StaticText& other) const {
    return latin1 == other.latin1 && two_byte == other.two_byte &&
           length == other.length;
  }
};

// The text as a heap string, made when something asks for it.
JSString* NewStaticTextString(JSContext* cx, const StaticText& text) {
  if (text.latin1 != nullptr) {
    return JS_NewStringCopyN(cx, reinterpret_cast<const char*>(text.latin1),
                             text.length);
  }
  return JS_NewUCStringCopyN(cx, text.two_byte, text.length);
}

struct SourceEntry {
  JS::Heap<JSString*> string;  // either the source string...
  std::u16string chars;        // ...or a copy of its characters...
  StaticText static_text;      // ...or text that outlives the isolate
  int line_offset = 0;
  // Where the first line starts, in columns: the origin's column offset
  // of a script (a function body starts at column 0).
  int column_offset = 0;
  // Whether the text holds a surrogate pair, so that its engine columns
  // differ from UTF-16 ones; scanned once, as the text is recorded.
  bool astral = false;
  // Made on the first conversion of a column of an astral text.
  struct Tables {
    std::vector<uint32_t> line_starts;
    std::vector<uint32_t> pairs;
  };
  std::unique_ptr<Tables> tables;
  size_t bytes = 0;
  uint64_t serial = 0;
};

class ScriptRecords {
 public:
  // Sources are kept up to this total; the oldest go first.
  static constexpr size_t kMaxSourceBytes = 64u << 20;

  explicit ScriptRecords(IsolateImpl* iso) : iso_(iso) {
    tracer_ = iso->AddRootTracer([this](JSTracer* trc) {
      if (params_) {
        for (JSString*& name : params_->names) {
          JS::TraceRoot(trc, &name, "parameter name");
        }
        JS::TraceRoot(trc, &params_->joined, "parameter list");
      }
      // Only full collections walk the sources: minor ones find a nursery
      // string stored in an entry through the JS::Heap's post barrier (map
      // nodes never move); walking thousands of entries on every minor
      // collection made each one slower with every module loaded.
      if (JS::RuntimeHeapIsMinorCollecting()) return;
      for (auto& entry : sources_) {
        if (entry.second.string) {
          JS::TraceEdge(trc, &entry.second.string, "script source");
        }
      }
    });
  }
  ~ScriptRecords() { iso_->RemoveRootTracer(tracer_); }

  int NextId() { return next_id_++; }

  // A CompileFunction parameter list in the forms SpiderMonkey and the
  // function's record take.
  struct ParamList {
    std::vector<JSString*> names;
    JSString* joined = nullptr;  // "a, b"
    std::vector<std::string> utf8;
    std::vector<const char*> utf8_ptrs;
  };

  // The list for these names, or null with an exception pending. Module
  // wrappers pass the same names on every call, so the last list is kept
  // (shared: a caller's list outlives its replacement).
  std::shared_ptr<const ParamList> Params(JSContext* cx,
                                          Local<String> arguments[],
                                          size_t count) {
    if (params_ && SameNames(cx, arguments, count)) return params_;
    params_.reset();
    auto list = std::make_shared<ParamList>();
    JS::RootedString joined(cx, JS_GetEmptyString(cx));
    JS::RootedString comma(cx, JS_NewStringCopyZ(cx, ", "));
    if (!comma) return nullptr;
    for (size_t i = 0; i < count; ++i) {
      JS::RootedString name(cx, ValueOf(arguments[i]).toString());
      JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, name);
      if (!utf8) return nullptr;
      list->utf8.emplace_back(utf8.get());
      if (i > 0) joined = JS_ConcatStrings(cx, joined, comma);
      if (joined) joined = JS_ConcatStrings(cx, joined, name);
      if (!joined) return nullptr;
    }
    // Flat once here, rather than in every record that shares it.
    if (JS_EnsureLinearString(cx, joined) == nullptr) return nullptr;
    for (size_t i = 0; i < count; ++i) {
      list->names.push_back(ValueOf(arguments[i]).toString());
      list->utf8_ptrs.push_back(list->utf8[i].c_str());
    }
    list->joined = joined;
    params_ = list;
    return params_;
  }

  SourceEntry* Add(const std::string& name, int line_offset, size_t bytes) {
    if (name.empty()) return nullptr;
    auto [it, inserted] = sources_.try_emplace(name);
    SourceEntry& entry = it->second;
    if (!inserted) {
      total_bytes_ -= entry.bytes;
      entry.string = nullptr;
      entry.chars.clear();
      entry.static_text = StaticText();
      entry.tables.reset();
      SetAstral(&entry, false);
    }
    entry.line_offset = line_offset;
    entry.column_offset = 0;
    entry.bytes = bytes;
    entry.serial = ++serial_;
    total_bytes_ += bytes;
    order_.emplace_back(&*it, entry.serial);
    // The newest entry is last in order_, so trimming never drops it, and
    // erasing other nodes leaves `entry` in place.
    while (total_bytes_ > kMaxSourceBytes && order_.size() > 1) {
      auto [old, old_serial] = order_.front();
      order_.pop_front();
      if (old->second.serial == old_serial) {
        total_bytes_ -= old->second.bytes;
        SetAstral(&old->second, false);
        sources_.erase(sources_.find(old->first));
      }
    }
    return &entry;
  }

  void SetAstral(SourceEntry* entry, bool astral) {
    if (entry->astral == astral) return;
    entry->astral = astral;
    astral_entries_ += astral ? 1 : -1;
  }

  bool Has(const std::string& name) const { return sources_.count(name) != 0; }

  // Whether any kept source holds a surrogate pair: while none does, no
  // column needs converting and no name is looked up.
  bool AnyAstral() const { return astral_entries_ != 0; }

  uint32_t Utf16Column(const std::string& name, int line_number,
                       uint32_t column) {
    auto it = sources_.find(name);
    if (it == sources_.end() || !it->second.astral) return column;
    SourceEntry& entry = it->second;
    if (!entry.tables && !BuildTables(&entry)) return column;
    const std::vector<uint32_t>& starts = entry.tables->line_starts;
    const std::vector<uint32_t>& pairs = entry.tables->pairs;
    int line = line_number - 1 - entry.line_offset;
    if (line < 0 || static_cast<size_t>(line) >= starts.size()) return column;
    // The engine counts the first line's columns from the column offset.
    uint32_t base = 0;
    uint32_t wanted = column;
    if (line == 0 && entry.column_offset > 0) {
      base = static_cast<uint32_t>(entry.column_offset);
      if (column < base) return column;
      wanted -= base;
    }
    const uint32_t start = starts[line];
    const uint32_t end = static_cast<size_t>(line) + 1 < starts.size()
                             ? starts[line + 1]
                             : UINT32_MAX;
    auto first = std::lower_bound(pairs.begin(), pairs.end(), start);
    auto last = std::lower_bound(first, pairs.end(), end);
    // The k-th pair of the line (from 0) starts at code point
    // (pairs[k] - start) - k of it; those before `wanted` add a unit each.
    size_t lo = 0, hi = static_cast<size_t>(last - first);
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (first[mid] - start - mid < wanted) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return base + wanted + static_cast<uint32_t>(lo);
  }

  // Line starts and surrogate pair positions of an entry's text, in UTF-16
  // units, so that each conversion is a search rather than a walk over a
  // line (a bundle's only line can be megabytes long).
  bool BuildTables(SourceEntry* entry) {
    auto tables = std::make_unique<SourceEntry::Tables>();
    auto scan = [&](const auto* chars, size_t n) {
      tables->line_starts.push_back(0);
      for (size_t i = 0; i < n; ++i) {
        char16_t c = chars[i];
        if (IsLineTerminator(c)) {
          if (c == '\r' && i + 1 < n && chars[i + 1] == '\n') ++i;
          tables->line_starts.push_back(static_cast<uint32_t>(i + 1));
        } else if ((c & 0xFC00) == 0xD800 && i + 1 < n &&
                   (char16_t(chars[i + 1]) & 0xFC00) == 0xDC00) {
          tables->pairs.push_back(static_cast<uint32_t>(i));
          ++i;
        }
      }
    };
    const StaticText& text = entry->static_text;
    if (text.latin1 != nullptr) {
      scan(text.latin1, text.length);
    } else if (text.two_byte != nullptr) {
      scan(text.two_byte, text.length);
    } else if (!entry->string) {
      scan(entry->chars.data(), entry->chars.size());
    } else if (!WithStringChars(iso_->cx(), entry->string, scan)) {
      JS_ClearPendingException(iso_->cx());
      return false;
    }
    entry->tables = std::move(tables);
    return true;
  }

  bool GetLine(const std::string& name, int line_number, std::u16string* out) {
    auto it = sources_.find(name);
    if (it == sources_.end()) return false;
    SourceEntry& entry = it->second;
    int line = line_number - 1 - entry.line_offset;
    if (line < 0) return false;
    const StaticText& text = entry.static_text;
    if (text.latin1 != nullptr) {
      return ExtractLine(text.latin1, text.length, line, out);
    }
    if (text.two_byte != nullptr) {
      return ExtractLine(text.two_byte, text.length, line, out);
    }
    if (!entry.string) {
      return ExtractLine(entry.chars.data(), entry.chars.size(), line, out);
    }
    bool found = false;
    JSContext* cx = iso_->cx();
    if (!WithStringChars(cx, entry.string, [&](const auto* chars, size_t n) {
          found = ExtractLine(chars, n, line, out);
        })) {
      JS_ClearPendingException(cx);
      return false;
    }
    return found;
  }

 private:
  bool SameNames(JSContext* cx, Local<String> arguments[], size_t count) {
    if (params_->names.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
      JSString* name = ValueOf(arguments[i]).toString();
      if (name == params_->names[i]) continue;
      int32_t order = 1;
      if (!JS_CompareStrings(cx, name, params_->names[i], &order)) {
        JS_ClearPendingException(cx);
        return false;
      }
      if (order != 0) return false;
    }
    return true;
  }

  IsolateImpl* iso_;
  // Traced as roots; a list still in use after its replacement holds its
  // strings through the caller's handles.
  std::shared_ptr<ParamList> params_;
  size_t tracer_ = 0;
  int next_id_ = 1;
  uint64_t serial_ = 0;
  size_t total_bytes_ = 0;
  size_t astral_entries_ = 0;
  using Sources = std::unordered_map<std::string, SourceEntry>;
  Sources sources_;
  // Entries oldest first, with the serial they had then. A node is erased
  // only when its latest record leaves the front, after all its older
  // ones, so no record outlives its node (element pointers survive
  // rehashing; iterators would not).
  std::deque<std::pair<Sources::value_type*, uint64_t>> order_;
};

PerIsolate<ScriptRecords> g_records;

void RecordSourceString(IsolateImpl* iso, const std::string& name,
                        JS::HandleString source, int line_offset,
                        int column_offset) {
  if (name.empty()) return;
  bool astral = false;
  // Latin-1 text (most of it) is passed over without a scan.
  if (!JS::StringHasLatin1Chars(source) &&
      !WithStringChars(iso->cx(), source, [&](const auto* chars, size_t n) {
        astral = HasAstral(chars, n);
      })) {
    JS_ClearPendingException(iso->cx());
  }
  size_t bytes = JS_GetStringLength(source) * sizeof(char16_t);
  ScriptRecords* records = g_records.Get(iso);
  SourceEntry* entry = records->Add(name, line_offset, bytes);
  if (entry == nullptr) return;
  entry->string = source;
  entry->column_offset = column_offset;
  records->SetAstral(entry, astral);
}

// Static text costs the records nothing to keep.
void RecordStaticSource(IsolateImpl* iso, const std::string& name,
                        const StaticText& text, int line_offset) {
  ScriptRecords* records = g_records.Get(iso);
  SourceEntry* entry = records->Add(name, line_offset, 0);
  if (entry == nullptr) return;
  entry->static_text = text;
  records->SetAstral(entry, text.two_byte != nullptr &&
                                HasAstral(text.two_byte, text.length));
}

// ---------------------------------------------------------------------------
// The records behind UnboundScript / ScriptOrModule and Script handles.

enum UnboundSlot : uint32_t {
  kUnboundStencil,        // JS::Stencil* (private), or undefined
  kUnboundName,           // resource name as given
  kUnboundSourceMapUrl,   // from the origin
  kUnboundHostOptions,    // host-defined options (Data)
  kUnboundId,             // int32
  kUnboundSource,         // the source string
  kUnboundLineOffset,     // int32
  kUnboundColumnOffset,   // int32
  // Functions from CompileFunction: their parameters ("a, b") and whether
  // they were compiled inside context extensions; undefined for scripts.
  kUnboundFunctionParams,
  kUnboundFunctionExtended,  // bool
  kUnboundFunction,          // the function itself (not one nested in it)
  // The stencil compiled for contextified contexts (JS::Stencil*, private),
  // made on the first bind into one.
  kUnboundNonSyntacticStencil,
  kUnboundSlotCount
};

void FinalizeUnbound(JS::GCContext*, JSObject* obj) {
  for (uint32_t slot : {kUnboundStencil, kUnboundNonSyntacticStencil}) {
    const JS::Value& v = JS::GetReservedSlot(obj, slot);
    if (v.isUndefined()) continue;
    JS::StencilRelease(static_cast<JS::Stencil*>(v.toPrivate()));
  }
}

const JSClassOps kUnboundClassOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, FinalizeUnbound, nullptr, nullptr, nullptr,
};

const JSClass kUnboundClass = {
    "UnboundScript",
    JSCLASS_HAS_RESERVED_SLOTS(kUnboundSlotCount) | JSCLASS_FOREGROUND_FINALIZE,
    &kUnboundClassOps, nullptr, nullptr, nullptr,
};

enum BoundSlot : uint32_t { kBoundScript, kBoundUnbound, kBoundSlotCount };

const JSClass kBoundClass = {
    "Script",
    JSCLASS_HAS_RESERVED_SLOTS(kBoundSlotCount),
    nullptr, nullptr, nullptr, nullptr,
};

JS::Stencil* StencilOf(JSObject* unbound) {
  const JS::Value& v = JS::GetReservedSlot(unbound, kUnboundStencil);
  return v.isUndefined() ? nullptr : static_cast<JS::Stencil*>(v.toPrivate());
}

JSScript* ScriptOfBound(JSObject* bound) {
  // JSScript is a cell of the script kind; the public API has no cast.
  return reinterpret_cast<JSScript*>(
      JS::GetReservedSlot(bound, kBoundScript).toGCThing());
}

// What a compile call needs from a ScriptCompiler::Source.
struct SourceParts {
  Local<String> text;
  Local<Value> name;
  int line_offset = 0;
  int column_offset = 0;
  Local<Value> source_map_url;
  Local<Data> host_options;
  ScriptCompiler::CachedData* cached_data = nullptr;
};

std::string NameToUtf8(JSContext* cx, Local<Value> name) {
  if (name.IsEmpty()) return std::string();
  JS::Value v = ValueOf(name);
  if (!v.isString()) return std::string();
  JS::RootedString str(cx, v.toString());
  // Names are mostly flat ASCII paths, which are their own UTF-8.
  if (JS_StringIsLinear(str) && JS::StringHasLatin1Chars(str)) {
    JS::AutoCheckCannotGC nogc;
    size_t length = 0;
    const JS::Latin1Char* chars =
        JS_GetLatin1StringCharsAndLength(cx, nogc, str, &length);
    // Eight characters per step: names are long paths.
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
      uint64_t word;
      std::memcpy(&word, chars + i, sizeof(word));
      high |= word;
    }
    for (; i < length; ++i) high |= chars[i];
    if ((high & 0x8080808080808080ull) == 0) {
      return std::string(reinterpret_cast<const char*>(chars), length);
    }
  }
  JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, str);
  if (!utf8) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  return std::string(utf8.get());
}

JS::Value OrUndefined(Local<Value> v) {
  return v.IsEmpty() ? JS::UndefinedValue() : ValueOf(v);
}

// The record object shared by UnboundScript and ScriptOrModule.
JSObject* NewUnboundRecord(IsolateImpl* iso, JSContext* cx,
                           const SourceParts& parts, JS::Stencil* stencil) {
  // Made in the isolate's own realm: an unbound script belongs to no
  // context, and one compiled in a vm context must not keep that context
  // alive (a realm lives as long as any object made in it).
  JS::RootedObject record(cx);
  {
    JSAutoRealm ar(cx, iso->first_global());
    record = JS_NewObject(cx, &kUnboundClass);
  }
  if (record == nullptr) return nullptr;
  if (stencil != nullptr) {
    JS::StencilAddRef(stencil);
    JS::SetReservedSlot(record, kUnboundStencil, JS::PrivateValue(stencil));
  }
  JS::SetReservedSlot(record, kUnboundName, OrUndefined(parts.name));
  JS::SetReservedSlot(record, kUnboundSourceMapUrl,
                      OrUndefined(parts.source_map_url));
  JS::SetReservedSlot(record, kUnboundHostOptions,
                      parts.host_options.IsEmpty()
                          ? JS::UndefinedValue()
                          : ValueAt(parts.host_options.slot()));
  JS::SetReservedSlot(record, kUnboundId,
                      JS::Int32Value(g_records.Get(iso)->NextId()));
  JS::SetReservedSlot(record, kUnboundSource, ValueOf(parts.text));
  JS::SetReservedSlot(record, kUnboundLineOffset,
                      JS::Int32Value(parts.line_offset));
  JS::SetReservedSlot(record, kUnboundColumnOffset,
                      JS::Int32Value(parts.column_offset));
  return record;
}

// The record's source string. A function compiled from static text holds
// that text instead (a private value), made into a string on first use.
JSString* UnboundSourceOf(JSContext* cx, JS::HandleObject record) {
  const JS::Value& v = JS::GetReservedSlot(record, kUnboundSource);
  if (v.isString()) return v.toString();
  JSString* str =
      NewStaticTextString(cx, *static_cast<const StaticText*>(v.toPrivate()));
  if (str != nullptr) {
    JS::SetReservedSlot(record, kUnboundSource, JS::StringValue(str));
  }
  return str;
}

void SetOrigin(JS::CompileOptions* options, const std::string& filename,
               const SourceParts& parts) {
  // SpiderMonkey counts lines from 1 and cannot start before that.
  unsigned line = parts.line_offset > 0 ? parts.line_offset + 1 : 1;
  unsigned column = parts.column_offset > 0 ? parts.column_offset : 0;
  options->setFileAndLine(filename.c_str(), line).setColumn(column);
}

// SpiderMonkey compiles a function body after a one-line header of its
// own, so the body starts one line after options.lineno, at column 0: the
// origin's column offset cannot apply to a function body.
void SetFunctionOrigin(JS::CompileOptions* options, const std::string& filename,
                       const SourceParts& parts) {
  unsigned line = parts.line_offset > 0 ? parts.line_offset : 0;
  options->setFileAndLine(filename.c_str(), line);
}

// The text owns its copy of the characters and hands it on to the script
// source, which would otherwise copy a borrowed buffer once more.
bool InitSourceText(JSContext* cx, JSString* str,
                    JS::SourceText<char16_t>* text) {
  size_t length = JS_GetStringLength(str);
  JS::UniqueTwoByteChars chars(JS_CopyStringCharsZ(cx, str));
  if (!chars) return false;
  return text->init(cx, std::move(chars), length);
}

// The key's character searched for first: its first capital letter, far
// rarer in sources than '=' or lower case (every builtin source and every
// module is scanned at each compile), else its last character.
size_t KeyPivot(const std::string& key) {
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] >= 'A' && key[i] <= 'Z') return i;
  }
  return key.size() - 1;
}

// Where `key` next occurs in chars[from, n), or n.
size_t FindKey(const JS::Latin1Char* chars, size_t n, size_t from,
               const std::string& key) {
  if (n < from || n - from < key.size()) return n;
  const size_t pivot = KeyPivot(key);
  const unsigned char wanted = static_cast<unsigned char>(key[pivot]);
  // The pivot of a match lies in [p, last).
  const JS::Latin1Char* p = chars + from + pivot;
  const JS::Latin1Char* last = chars + n - (key.size() - 1 - pivot);
  while (p < last) {
    const void* hit = memchr(p, wanted, last - p);
    if (hit == nullptr) return n;
    const JS::Latin1Char* at = static_cast<const JS::Latin1Char*>(hit) - pivot;
    if (std::memcmp(at, key.data(), key.size()) == 0) return at - chars;
    p = static_cast<const JS::Latin1Char*>(hit) + 1;
  }
  return n;
}
size_t FindKey(const char16_t* chars, size_t n, size_t from,
               const std::string& key) {
  if (n < from || n - from < key.size()) return n;
  const size_t pivot = KeyPivot(key);
  const char16_t wanted = static_cast<unsigned char>(key[pivot]);
  const char16_t* p = chars + from + pivot;
  const char16_t* last = chars + n - (key.size() - 1 - pivot);
  while (p < last) {
    p = std::find(p, last, wanted);
    if (p == last) return n;
    const char16_t* at = p - pivot;
    size_t k = 0;
    while (k < key.size() && at[k] == static_cast<unsigned char>(key[k])) ++k;
    if (k == key.size()) return at - chars;
    ++p;
  }
  return n;
}

// The source map URL or source URL from a `//# name=value` comment; the
// last one wins.
bool FindMagicComment(JSContext* cx, JSString* source, const char* name,
                      std::u16string* value) {
  std::string key(name);
  key += '=';
  bool found = false;
  bool ok = WithStringChars(cx, source, [&](const auto* chars, size_t n) {
    size_t at = 0;
    while ((at = FindKey(chars, n, at, key)) < n) {
      size_t start = at + key.size();
      bool comment = at >= 4 && chars[at - 4] == '/' && chars[at - 3] == '/' &&
                     (chars[at - 2] == '#' || chars[at - 2] == '@') &&
                     chars[at - 1] == ' ';
      if (!comment) {
        at = start;
        continue;
      }
      size_t end = start;
      while (end < n && chars[end] != ' ' && chars[end] != '\t' &&
             !IsLineTerminator(chars[end])) {
        ++end;
      }
      value->assign(chars + start, chars + end);
      found = true;
      at = end;
    }
  });
  if (!ok) JS_ClearPendingException(cx);
  return found;
}

// `s` as UTF-8; a lone surrogate is encoded as itself.
std::string Utf8OfU16(const std::u16string& s) {
  std::string utf8;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < s.size() &&
        s[i + 1] >= 0xdc00 && s[i + 1] < 0xe000) {
      c = 0x10000 + ((c - 0xd800) << 10) + (s[++i] - 0xdc00);
    }
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xc0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xe0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      utf8 += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      utf8 += static_cast<char>(0xf0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      utf8 += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return utf8;
}

// The name a `//# sourceURL=` comment gives the script in stack traces,
// as in V8 (the origin's name stays the resource name); false when there
// is none, so that callers keep the resource name without copying it.
bool SourceUrlName(JSContext* cx, JSString* source, std::string* out) {
  std::u16string url;
  if (!FindMagicComment(cx, source, "sourceURL", &url) || url.empty()) {
    return false;
  }
  *out = Utf8OfU16(url);
  return true;
}

// The name stack traces show.
std::string NameForStacks(JSContext* cx, JSString* source,
                          const std::string& resource_name) {
  std::string url_name;
  return SourceUrlName(cx, source, &url_name) ? url_name : resource_name;
}

// Records the source under the names an error can name it by.
void RecordSourceNames(IsolateImpl* iso, const std::string& resource_name,
                       const std::string& stack_name, JS::HandleString source,
                       int line_offset, int column_offset) {
  RecordSourceString(iso, resource_name, source, line_offset, column_offset);
  if (stack_name != resource_name) {
    RecordSourceString(iso, stack_name, source, line_offset, column_offset);
  }
}

// ---------------------------------------------------------------------------
// Code cache: a header that ties the bytes to this build and this source,
// then SpiderMonkey's encoded stencil.

constexpr uint32_t kCacheMagic = 0x43524f56;  // "VORC"
constexpr uint32_t kCacheFormat = 2;
constexpr size_t kCacheHeaderSize = 16;

void EnsureBuildId() {
  static std::once_flag once;
  std::call_once(once, [] { JS::SetProcessBuildIdOp(BuildIdForCache); });
}

uint32_t Fnv1a(uint32_t hash, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) {
    hash ^= p[i];
    hash *= 16777619u;
  }
  return hash;
}

// Identifies the source and the origin parts baked into the stencil.
bool SourceKey(JSContext* cx, JSString* source, const std::string& filename,
               int line_offset, int column_offset, uint32_t* key) {
  return WithStringChars(cx, source, [&](const auto* chars, size_t n) {
    *key = SourceCacheKey(chars, n, filename, line_offset, column_offset);
  });
}

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof(v)); }
uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// SpiderMonkey cannot encode a function compiled alone, so a function's
// cache is the stencil of a script whose only expression is that function,
// written as SpiderMonkey writes a compiled function (same toString, same
// positions). Only a body and parameters that CompileFunction accepted
// are wrapped, so the wrapper cannot parse as anything else.
JSString* FunctionWrapper(JSContext* cx, JS::HandleString params,
                          JS::HandleString body) {
  JS::RootedString head(cx, JS_NewStringCopyZ(cx, "(function ("));
  JS::RootedString open(cx, JS_NewStringCopyZ(cx, ") {\n"));
  JS::RootedString close(cx, JS_NewStringCopyZ(cx, "\n})"));
  if (!head || !open || !close) return nullptr;
  JS::RootedString s(cx, JS_ConcatStrings(cx, head, params));
  if (s) s = JS_ConcatStrings(cx, s, open);
  if (s) s = JS_ConcatStrings(cx, s, body);
  if (s) s = JS_ConcatStrings(cx, s, close);
  return s;
}

// Cached functions are compiled source-lazy: the cache carries no copy of
// the wrapper's text and a decode copies none into the heap. SpiderMonkey
// asks the isolate's source hook for the text when it needs it (toString,
// debuggers), and the hook rebuilds the exact wrapper from the parameters
// and body kept here by file name.
class LazySources {
 public:
  explicit LazySources(IsolateImpl* iso) : iso_(iso) {
    tracer_ = iso->AddRootTracer([this](JSTracer* trc) {
      // Minor collections find nursery strings through the JS::Heap post
      // barriers, as for the source records.
      if (JS::RuntimeHeapIsMinorCollecting()) return;
      for (auto& entry : texts_) {
        JS::TraceEdge(trc, &entry.second.params, "lazy source parameters");
        JS::TraceEdge(trc, &entry.second.body, "lazy source body");
      }
    });
    js::SetSourceHook(iso->cx(), mozilla::MakeUnique<Hook>(this));
  }
  ~LazySources() {
    // The context would otherwise delete the hook after the collector
    // is gone, and could call it with this object already freed.
    js::ForgetSourceHook(iso_->cx());
    iso_->RemoveRootTracer(tracer_);
  }

  // Keeps `params` and `body` as the text of the decoded `fun` under
  // `filename`. The hook answers by file name alone, so a name already
  // holding another text keeps it, and `fun` fetches its own text now.
  bool Record(JSContext* cx, const std::string& filename,
              JS::HandleString params, JS::HandleString body,
              JS::HandleFunction fun) {
    auto [it, inserted] = texts_.try_emplace(filename);
    Text& text = it->second;
    if (inserted) {
      text.params = params;
      text.body = body;
      return true;
    }
    JS::RootedString old_params(cx, text.params);
    JS::RootedString old_body(cx, text.body);
    if (old_body && Same(cx, old_params, params) && Same(cx, old_body, body)) {
      return true;
    }
    text.params = params;
    text.body = body;
    bool loaded = JS_DecompileFunction(cx, fun) != nullptr;
    text.params = old_params;
    text.body = old_body;
    return loaded;
  }

  // Keeps static `body` as the text under `filename` and returns the
  // isolate's lasting copy of it; null when `filename` already holds
  // another text (the caller then compiles anew).
  const StaticText* RecordStatic(JSContext* cx, const std::string& filename,
                                 JS::HandleString params,
                                 const StaticText& body) {
    auto [it, inserted] = texts_.try_emplace(filename);
    Text& text = it->second;
    if (!inserted) {
      JS::RootedString old_params(cx, text.params);
      bool same = !text.body && text.static_body == body &&
                  Same(cx, old_params, params);
      return same ? &text.static_body : nullptr;
    }
    text.params = params;
    text.static_body = body;
    return &text.static_body;
  }

 private:
  struct Text {
    JS::Heap<JSString*> params;
    JS::Heap<JSString*> body;  // null when the body is static_body
    StaticText static_body;
  };

  class Hook : public js::SourceHook {
   public:
    explicit Hook(LazySources* owner) : owner_(owner) {}
    bool load(JSContext* cx, const char* filename, char16_t** two_byte,
              char** utf8, size_t* length) override {
      // Our wrappers are compiled from UTF-16 text; a name we never
      // recorded has no source, and SpiderMonkey then says so itself.
      if (utf8 != nullptr) *utf8 = nullptr;
      if (two_byte == nullptr) return true;
      *two_byte = nullptr;
      auto it = owner_->texts_.find(filename != nullptr ? filename : "");
      if (it == owner_->texts_.end()) return true;
      return owner_->Wrapper(cx, it->second, two_byte, length);
    }

   private:
    LazySources* owner_;
  };

  static bool Same(JSContext* cx, JS::HandleString a, JS::HandleString b) {
    if (a == b) return true;
    int32_t order = 1;
    if (!JS_CompareStrings(cx, a, b, &order)) {
      JS_ClearPendingException(cx);
      return false;
    }
    return order == 0;
  }

  // FunctionWrapper's text for this entry, in one js_malloc'd buffer that
  // SpiderMonkey takes over.
  static bool Wrapper(JSContext* cx, const Text& text, char16_t** out,
                      size_t* length) {
    JS::RootedString params(cx, text.params);
    JS::RootedString body(cx, text.body);
    if (!body) body = NewStaticTextString(cx, text.static_body);
    if (!body) return false;
    JS::RootedString wrapper(cx, FunctionWrapper(cx, params, body));
    if (wrapper == nullptr) return false;
    const size_t n = JS_GetStringLength(wrapper);
    JS::UniqueTwoByteChars chars(js_pod_malloc<char16_t>(n + 1));
    if (!chars) {
      JS_ReportOutOfMemory(cx);
      return false;
    }
    if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(chars.get(), n),
                            wrapper)) {
      return false;
    }
    chars[n] = u'\0';
    *out = chars.release();
    *length = n;
    return true;
  }

  IsolateImpl* iso_;
  size_t tracer_ = 0;
  // Nodes never move, so the JS::Heap fields keep their addresses.
  std::unordered_map<std::string, Text> texts_;
};

PerIsolate<LazySources> g_lazy_sources;

// The wrapper's compile options and cache key. The key hashes the body and
// the parameters apart: the wrapper around them is fixed, and flattening it
// would copy the whole body on every compile only to hash it.
bool PrepareFunctionCache(JSContext* cx, JS::HandleString params,
                          JS::HandleString body, const std::string& filename,
                          const SourceParts& parts, bool extended,
                          JS::CompileOptions* options, uint32_t* key) {
  SetFunctionOrigin(options, filename, parts);
  options->setNonSyntacticScope(extended);
  // Everything compiled up front, so that calls after a decode never parse;
  // the text comes back through the source hook (LazySources).
  options->setForceFullParse();
  options->setSourceIsLazy(true);
  uint32_t body_key = 0;
  uint32_t params_key = 0;
  if (!SourceKey(cx, body, filename, parts.line_offset, parts.column_offset,
                 &body_key) ||
      !SourceKey(cx, params, std::string(), 0, 0, &params_key)) {
    return false;
  }
  uint8_t flag = extended ? 1 : 0;
  *key = Fnv1a(body_key, &params_key, sizeof(params_key));
  *key = Fnv1a(*key, &flag, 1);
  return true;
}

// How a decoded stencil holds the cache's bytes.
enum class CacheBytes {
  kCopy,    // copies what it keeps
  kBorrow,  // points into them: the stencil must go before the cache does
  kPin,     // its scripts' bytecode stays in them: they must outlive every
            // script, as a cache compiled into the library does
};

already_AddRefed<JS::Stencil> DecodeCachedStencil(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    const ScriptCompiler::CachedData* data, uint32_t magic, uint32_t key,
    CacheBytes hold) {
  if (data->data == nullptr || data->length < 0 ||
      static_cast<size_t>(data->length) <= kCacheHeaderSize) {
    return nullptr;
  }
  const uint8_t* bytes = data->data;
  if (GetU32(bytes) != magic ||
      GetU32(bytes + 4) != ScriptCompiler::CachedDataVersionTag() ||
      GetU32(bytes + 8) != key) {
    return nullptr;
  }
  EnsureBuildId();
  size_t body_length = data->length - kCacheHeaderSize;
  const uint8_t* body = bytes + kCacheHeaderSize;
  std::vector<uint8_t> aligned;
  if (!JS::IsTranscodingBytecodeAligned(body)) {
    aligned.assign(body, body + body_length);
    body = aligned.data();
  }
  JS::DecodeOptions decode_options(options);
  // A copy made for alignment dies on return, so it cannot be lent.
  decode_options.borrowBuffer = hold != CacheBytes::kCopy && aligned.empty();
  decode_options.usePinnedBytecode =
      hold == CacheBytes::kPin && decode_options.borrowBuffer;
  JS::TranscodeRange range(body, body_length);
  JS::Stencil* stencil = nullptr;
  JS::TranscodeResult result =
      JS::DecodeStencil(cx, decode_options, range, &stencil);
  if (result != JS::TranscodeResult::Ok) {
    JS_ClearPendingException(cx);
    if (stencil != nullptr) JS::StencilRelease(stencil);
    return nullptr;
  }
  return already_AddRefed<JS::Stencil>(stencil);
}

// The key a cache was made under, or 0 for bytes too short to hold one.
uint32_t KeyOfCache(const ScriptCompiler::CachedData* data) {
  if (data->data == nullptr || data->length < 0 ||
      static_cast<size_t>(data->length) <= kCacheHeaderSize) {
    return 0;
  }
  return GetU32(data->data + 8);
}

// The function of a cache made by CreateCodeCacheForFunction, or null (no
// exception pending) when the cache does not fit.
JSFunction* FunctionFromCache(JSContext* cx, ScriptCompiler::CachedData* data,
                              const std::string& filename,
                              const SourceParts& parts, JS::HandleString params,
                              JS::HandleString body,
                              JS::HandleObjectVector env) {
  // The stencil carries the wrapper's text, so only the key is needed here.
  JS::CompileOptions options(cx);
  uint32_t key = 0;
  if (!PrepareFunctionCache(cx, params, body, filename, parts, !env.empty(),
                            &options, &key)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  // The stencil goes at the end of this call, before the cache can.
  RefPtr<JS::Stencil> stencil =
      DecodeCachedStencil(cx, options, data, kCacheMagic, key,
                          CacheBytes::kBorrow);
  if (!stencil) return nullptr;
  JS::InstantiateOptions instantiate;
  JS::RootedScript script(cx,
                          JS::InstantiateGlobalStencil(cx, instantiate, stencil));
  JS::RootedValue result(cx);
  bool ok = script != nullptr &&
            (env.empty() ? JS_ExecuteScript(cx, script, &result)
                         : JS_ExecuteScript(cx, env, script, &result));
  if (!ok || !result.isObject() || !JS_ObjectIsFunction(&result.toObject())) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  JS::RootedFunction fun(cx, JS_GetObjectFunction(&result.toObject()));
  if (!g_lazy_sources.Get(IsolateImpl::FromCx(cx))
           ->Record(cx, filename, params, body, fun)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return fun;
}

// FunctionFromCache for a body that is static text, made into this cache
// by this build: the cache's own key is taken, so the text is not read.
// `*kept` is the isolate's record of the text.
JSFunction* FunctionFromStaticCache(JSContext* cx,
                                    ScriptCompiler::CachedData* data,
                                    const std::string& filename,
                                    const SourceParts& parts,
                                    JS::HandleString params,
                                    const StaticText& body,
                                    const StaticText** kept) {
  JS::CompileOptions options(cx);
  SetFunctionOrigin(&options, filename, parts);
  options.setForceFullParse();
  options.setSourceIsLazy(true);
  // The bytecode is read where it lies in the library instead of copied
  // into the heap.
  RefPtr<JS::Stencil> stencil =
      DecodeCachedStencil(cx, options, data, kCacheMagic, KeyOfCache(data),
                          CacheBytes::kPin);
  if (!stencil) return nullptr;
  JS::InstantiateOptions instantiate;
  JS::RootedScript script(cx,
                          JS::InstantiateGlobalStencil(cx, instantiate, stencil));
  JS::RootedValue result(cx);
  if (script == nullptr || !JS_ExecuteScript(cx, script, &result) ||
      !result.isObject() || !JS_ObjectIsFunction(&result.toObject()) ||
      (*kept = g_lazy_sources.Get(IsolateImpl::FromCx(cx))
                    ->RecordStatic(cx, filename, params, body)) == nullptr) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return JS_GetObjectFunction(&result.toObject());
}

MaybeLocal<UnboundScript> CompileUnbound(IsolateImpl* iso, JSContext* cx,
                                         const SourceParts& parts,
                                         ScriptCompiler::CompileOptions opts) {
  if (parts.text.IsEmpty()) {
    Fatal("v8::ScriptCompiler::CompileUnboundScript()", "source is empty");
  }
  JS::RootedString source(cx, ValueOf(parts.text).toString());
  std::string resource_name = NameToUtf8(cx, parts.name);
  std::string url_name;
  const std::string& filename =
      SourceUrlName(cx, source, &url_name) ? url_name : resource_name;
  RecordSourceNames(iso, resource_name, filename, source, parts.line_offset,
                    parts.column_offset > 0 ? parts.column_offset : 0);

  JS::CompileOptions options(cx);
  SetOrigin(&options, filename, parts);
  if (opts == ScriptCompiler::kEagerCompile) options.setForceFullParse();

  RefPtr<JS::Stencil> stencil;
  if (parts.cached_data != nullptr && opts == ScriptCompiler::kConsumeCodeCache) {
    uint32_t key = 0;
    if (SourceKey(cx, source, filename, parts.line_offset, parts.column_offset,
                  &key)) {
      stencil = DecodeCodeCache(cx, options, parts.cached_data, kCacheMagic, key);
    } else {
      JS_ClearPendingException(cx);
    }
    parts.cached_data->rejected = !stencil;
  }
  if (!stencil) {
    JS::SourceText<char16_t> text;
    if (!InitSourceText(cx, source, &text)) {
      iso->ReportFailure();
      return MaybeLocal<UnboundScript>();
    }
    stencil = JS::CompileGlobalScriptToStencil(cx, options, text);
    if (!stencil) {
      iso->ReportFailure();
      return MaybeLocal<UnboundScript>();
    }
  }
  JSObject* record = NewUnboundRecord(iso, cx, parts, stencil);
  if (record == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<UnboundScript>();
  }
  return iso->NewLocal<UnboundScript>(record);
}

// A contextified context runs its scripts in front of an interceptor proxy
// (vm_context.cc), which needs a non-syntactic scope the stencil lacks. That
// stencil is compiled once per unbound script and instantiated per bind.
JSScript* CompileNonSyntactic(JSContext* cx, JS::HandleObject unbound) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  SourceParts parts;
  parts.name = iso->NewLocal<Value>(JS::GetReservedSlot(unbound, kUnboundName));
  parts.line_offset = JS::GetReservedSlot(unbound, kUnboundLineOffset).toInt32();
  parts.column_offset =
      JS::GetReservedSlot(unbound, kUnboundColumnOffset).toInt32();
  JS::RootedString source(cx, UnboundSourceOf(cx, unbound));
  if (source == nullptr) return nullptr;
  std::string filename =
      NameForStacks(cx, source, NameToUtf8(cx, parts.name));
  JS::CompileOptions options(cx);
  SetOrigin(&options, filename, parts);
  options.setNonSyntacticScope(true);

  const JS::Value& cached =
      JS::GetReservedSlot(unbound, kUnboundNonSyntacticStencil);
  if (cached.isUndefined()) {
    JS::SourceText<char16_t> text;
    if (!InitSourceText(cx, source, &text)) return nullptr;
    RefPtr<JS::Stencil> stencil =
        JS::CompileGlobalScriptToStencil(cx, options, text);
    if (!stencil) return nullptr;
    // The slot owns one reference, released by the record's finalizer.
    JS::SetReservedSlot(unbound, kUnboundNonSyntacticStencil,
                        JS::PrivateValue(stencil.forget().take()));
  }
  auto* stencil = static_cast<JS::Stencil*>(
      JS::GetReservedSlot(unbound, kUnboundNonSyntacticStencil).toPrivate());
  JS::InstantiateOptions instantiate(options);
  return JS::InstantiateGlobalStencil(cx, instantiate, stencil);
}

// Instantiates `unbound` in the current realm; `private_record` becomes the
// script's private value (the ScriptOrModule of the code it runs).
JSObject* Bind(JSContext* cx, JS::HandleObject unbound,
               JS::HandleObject private_record) {
  JS::InstantiateOptions options;
  JS::RootedScript script(cx);
  if (ContextifiedScope(JS::CurrentGlobalOrNull(cx)) != nullptr) {
    script = CompileNonSyntactic(cx, unbound);
  } else {
    script = JS::InstantiateGlobalStencil(cx, options, StencilOf(unbound));
  }
  if (script == nullptr) return nullptr;
  JS::SetScriptPrivate(script, JS::ObjectValue(*private_record));
  JSObject* bound = JS_NewObject(cx, &kBoundClass);
  if (bound == nullptr) return nullptr;
  JS::SetReservedSlot(bound, kBoundScript,
                      JS::PrivateGCThingValue(JS::GCCellPtr(script).asCell()));
  JS::SetReservedSlot(bound, kBoundUnbound, JS::ObjectValue(*unbound));
  return bound;
}

Local<Value> MagicCommentValue(JSObject* unbound, const char* name) {
  IsolateImpl* iso = CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject record(cx, unbound);
  JSString* source = UnboundSourceOf(cx, record);
  if (source == nullptr) {
    JS_ClearPendingException(cx);
    return iso->undefined();
  }
  std::u16string value;
  if (!FindMagicComment(cx, source, name, &value)) return iso->undefined();
  JSString* str = JS_NewUCStringCopyN(cx, value.data(), value.size());
  if (str == nullptr) {
    iso->ReportFailure();
    return iso->undefined();
  }
  return iso->NewLocal<Value>(str);
}

Local<Data> HostOptionsOf(JSObject* record) {
  IsolateImpl* iso = CurrentIsolate();
  const JS::Value& v = JS::GetReservedSlot(record, kUnboundHostOptions);
  if (v.isUndefined()) {
    return PrimitiveArray::New(iso->api(), 0);
  }
  return iso->NewLocal<Data>(v);
}

}  // namespace

void EnsureStencilBuildId() { EnsureBuildId(); }

// ---------------------------------------------------------------------------
// Hooks for other parts of the layer.

template <class Char>
uint32_t SourceCacheKey(const Char* chars, size_t n,
                        const std::string& filename, int line_offset,
                        int column_offset) {
  uint32_t hash = 2166136261u;
  hash = Fnv1a(hash, filename.data(), filename.size());
  hash = Fnv1a(hash, &line_offset, sizeof(line_offset));
  hash = Fnv1a(hash, &column_offset, sizeof(column_offset));
  // Eight characters per step. A block whose characters all fit in one byte
  // hashes the same from Latin-1 and from UTF-16 storage, so the key
  // depends only on the text; other blocks exist only as UTF-16.
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
  uint64_t h = hash;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t low;
    if constexpr (sizeof(Char) == 1) {
      std::memcpy(&low, chars + i, sizeof(low));
    } else {
      uint64_t high = 0;
      low = 0;
      for (size_t k = 0; k < 8; ++k) {
        low |= uint64_t(uint8_t(chars[i + k])) << (8 * k);
        high |= uint64_t(char16_t(chars[i + k]) >> 8) << (8 * k);
      }
      if (high != 0) {
        h = (h ^ high) * kMul;
        h ^= h >> 29;
      }
    }
    h = (h ^ low) * kMul;
    h ^= h >> 29;
  }
  for (; i < n; ++i) {
    h = (h ^ char16_t(chars[i])) * kMul;
    h ^= h >> 29;
  }
  h = (h ^ n) * kMul;
  return static_cast<uint32_t>(h ^ (h >> 32));
}
template uint32_t SourceCacheKey(const char16_t*, size_t, const std::string&,
                                 int, int);
template uint32_t SourceCacheKey(const JS::Latin1Char*, size_t,
                                 const std::string&, int, int);

already_AddRefed<JS::Stencil> DecodeCodeCache(
    JSContext* cx, const JS::ReadOnlyCompileOptions& options,
    const ScriptCompiler::CachedData* data, uint32_t magic, uint32_t key) {
  return DecodeCachedStencil(cx, options, data, magic, key, CacheBytes::kCopy);
}

ScriptCompiler::CachedData* EncodeCodeCache(JSContext* cx,
                                            JS::Stencil* stencil,
                                            uint32_t magic, uint32_t key) {
  EnsureBuildId();
  JS::TranscodeBuffer buffer;
  if (!buffer.appendN(0, kCacheHeaderSize)) return nullptr;
  if (JS::EncodeStencil(cx, stencil, buffer) != JS::TranscodeResult::Ok) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  PutU32(buffer.begin(), magic);
  PutU32(buffer.begin() + 4, ScriptCompiler::CachedDataVersionTag());
  PutU32(buffer.begin() + 8, key);
  PutU32(buffer.begin() + 12, 0);
  uint8_t* bytes = new uint8_t[buffer.length()];
  std::memcpy(bytes, buffer.begin(), buffer.length());
  return new ScriptCompiler::CachedData(bytes,
                                        static_cast<int>(buffer.length()),
                                        ScriptCompiler::CachedData::BufferOwned);
}


void RecordScriptSource(IsolateImpl* isolate, const std::string& name,
                        const char16_t* chars, size_t length, int line_offset,
                        int column_offset) {
  ScriptRecords* records = g_records.Get(isolate);
  SourceEntry* entry =
      records->Add(name, line_offset, length * sizeof(char16_t));
  if (entry == nullptr) return;
  entry->chars.assign(chars, length);
  entry->column_offset = column_offset;
  records->SetAstral(entry, HasAstral(chars, length));
}

void RecordDynamicSource(IsolateImpl* isolate, JSContext* cx,
                         JS::HandleString code) {
  if (code == nullptr) return;
  ScriptRecords* records = g_records.Get(isolate);
  // Code without such characters is kept only to take the place of older
  // code compiled at the same call site, whose columns would be wrong for
  // it; while no source at all holds one, there is none to replace.
  if (JS::StringHasLatin1Chars(code) && !records->AnyAstral()) return;
  bool astral = false;
  bool function = false;
  if (!WithStringChars(cx, code, [&](const auto* chars, size_t n) {
        astral = HasAstral(chars, n);
        // The Function constructor hands over the whole text it compiles.
        static constexpr const char* kHeads[] = {
            "function anonymous(", "function* anonymous(",
            "async function anonymous(", "async function* anonymous("};
        for (const char* head : kHeads) {
          size_t k = 0;
          while (head[k] != '\0' && k < n &&
                 chars[k] == static_cast<unsigned char>(head[k])) {
            ++k;
          }
          if (head[k] == '\0') function = true;
        }
      })) {
    JS_ClearPendingException(cx);
    return;
  }
  if (!astral && !records->AnyAstral()) return;
  JS::AutoFilename file;
  unsigned line = 0;
  if (!JS::DescribeScriptedCaller(cx, &file, &line) || file.get() == nullptr) {
    return;
  }
  std::string name = std::string(file.get()) + " line " +
                     std::to_string(line) +
                     (function ? " > Function" : " > eval");
  if (astral) {
    RecordSourceString(isolate, name, code, 0, 0);
  } else if (records->Has(name)) {
    RecordScriptSource(isolate, name, u"", 0);
  }
}

uint32_t Utf16Column(IsolateImpl* isolate, const std::string& name,
                     int line_number, uint32_t column) {
  ScriptRecords* records = g_records.Get(isolate);
  if (!records->AnyAstral()) return column;
  return records->Utf16Column(name, line_number, column);
}

bool AnyAstralSource(IsolateImpl* isolate) {
  return g_records.Get(isolate)->AnyAstral();
}

uint32_t Utf16Column(IsolateImpl* isolate, const std::u16string& name,
                     int line_number, uint32_t column) {
  ScriptRecords* records = g_records.Get(isolate);
  if (!records->AnyAstral() || name.empty()) return column;
  return records->Utf16Column(Utf8OfU16(name), line_number, column);
}

bool GetScriptSourceLine(IsolateImpl* isolate, const std::string& name,
                         int line_number, std::u16string* line) {
  return g_records.Get(isolate)->GetLine(name, line_number, line);
}

JSObject* NewScriptOrModuleRecord(IsolateImpl* iso, JSContext* cx,
                                  Local<Value> resource_name,
                                  Local<Data> host_defined_options,
                                  Local<String> source) {
  SourceParts parts;
  parts.name = resource_name;
  parts.host_options = host_defined_options;
  parts.text = source.IsEmpty() ? iso->empty_string() : source;
  return NewUnboundRecord(iso, cx, parts, nullptr);
}

}  // namespace internal

using internal::IsolateImpl;
using internal::SourceParts;

// ---------------------------------------------------------------------------
// ScriptCompiler

ScriptCompiler::CachedData::CachedData(const uint8_t* data, int length,
                                       BufferPolicy buffer_policy)
    : data(data), length(length), rejected(false), buffer_policy(buffer_policy) {}

ScriptCompiler::CachedData::~CachedData() {
  if (buffer_policy == BufferOwned) delete[] data;
}

MaybeLocal<UnboundScript> ScriptCompiler::CompileUnboundScript(
    Isolate* isolate, Source* source, CompileOptions options,
    NoCacheReason /* no_cache_reason */) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  JSContext* cx = iso->cx();
  // V8 compiles unbound scripts without a context; errors need a realm
  // here, so use the isolate's first one when none is entered.
  mozilla::Maybe<JSAutoRealm> realm;
  if (JS::GetCurrentRealmOrNull(cx) == nullptr) {
    if (iso->first_global() == nullptr) {
      internal::Fatal("v8::ScriptCompiler::CompileUnboundScript()",
                      "the isolate has no context yet");
    }
    realm.emplace(cx, iso->first_global());
  }
  SourceParts parts;
  parts.text = source->source_string;
  parts.name = source->resource_name;
  parts.line_offset = source->resource_line_offset;
  parts.column_offset = source->resource_column_offset;
  parts.source_map_url = source->source_map_url;
  parts.host_options = source->host_defined_options;
  parts.cached_data = source->cached_data.get();
  if (source->resource_options.IsModule()) {
    internal::Fatal("v8::ScriptCompiler::CompileUnboundScript()",
                    "module sources go through CompileModule");
  }
  return internal::CompileUnbound(iso, cx, parts, options);
}

MaybeLocal<Script> ScriptCompiler::Compile(Local<Context> context,
                                           Source* source,
                                           CompileOptions options,
                                           NoCacheReason no_cache_reason) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  EscapableHandleScope handles(iso->api());
  Local<UnboundScript> unbound;
  if (!CompileUnboundScript(iso->api(), source, options, no_cache_reason)
           .ToLocal(&unbound)) {
    return MaybeLocal<Script>();
  }
  Local<Script> script = unbound->BindToCurrentContext();
  if (script.IsEmpty()) return MaybeLocal<Script>();
  return handles.Escape(script);
}

MaybeLocal<Function> ScriptCompiler::CompileFunction(
    Local<Context> context, Source* source, size_t arguments_count,
    Local<String> arguments[], size_t context_extension_count,
    Local<Object> context_extensions[], CompileOptions options,
    NoCacheReason no_cache_reason) {
  return CompileFunctionInContext(context, source, arguments_count, arguments,
                                  context_extension_count, context_extensions,
                                  options, no_cache_reason, nullptr);
}

MaybeLocal<Function> ScriptCompiler::CompileFunctionInContext(
    Local<Context> context, Source* source, size_t arguments_count,
    Local<String> arguments[], size_t context_extension_count,
    Local<Object> context_extensions[], CompileOptions options,
    NoCacheReason /* no_cache_reason */,
    Local<ScriptOrModule>* script_or_module_out) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  SourceParts parts;
  parts.text = source->source_string;
  parts.name = source->resource_name;
  parts.line_offset = source->resource_line_offset;
  parts.column_offset = source->resource_column_offset;
  parts.source_map_url = source->source_map_url;
  parts.host_options = source->host_defined_options;
  if (parts.text.IsEmpty()) {
    internal::Fatal("v8::ScriptCompiler::CompileFunction()", "source is empty");
  }
  JS::RootedString text_string(cx, internal::ValueOf(parts.text).toString());
  std::string resource_name = internal::NameToUtf8(cx, parts.name);
  std::string url_name;
  const std::string& filename =
      internal::SourceUrlName(cx, text_string, &url_name) ? url_name
                                                          : resource_name;
  internal::RecordSourceNames(iso, resource_name, filename, text_string,
                              parts.line_offset, 0);

  // SpiderMonkey puts the first object of the chain innermost; V8 nests
  // each extension inside the ones before it.
  JS::RootedObjectVector env(cx);
  for (size_t i = context_extension_count; i > 0; --i) {
    if (!env.append(internal::ObjectOf(context_extensions[i - 1]))) {
      JS_ReportOutOfMemory(cx);
      iso->ReportFailure();
      return MaybeLocal<Function>();
    }
  }
  std::shared_ptr<const internal::ScriptRecords::ParamList> list =
      internal::g_records.Get(iso)->Params(cx, arguments, arguments_count);
  if (list == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Function>();
  }
  JS::RootedString params(cx, list->joined);
  JS::RootedFunction fun(cx);
  if (source->cached_data && options == kConsumeCodeCache) {
    fun = internal::FunctionFromCache(cx, source->cached_data.get(), filename,
                                      parts, params, text_string, env);
    source->cached_data->rejected = fun == nullptr;
  }
  if (fun == nullptr) {
    JS::CompileOptions compile_options(cx);
    internal::SetFunctionOrigin(&compile_options, filename, parts);
    if (options == kEagerCompile) compile_options.setForceFullParse();
    JS::SourceText<char16_t> text;
    if (!internal::InitSourceText(cx, text_string, &text)) {
      iso->ReportFailure();
      return MaybeLocal<Function>();
    }
    fun = JS::CompileFunction(cx, env, compile_options, nullptr,
                              static_cast<unsigned>(arguments_count),
                              list->utf8_ptrs.data(), text);
    if (fun == nullptr) {
      iso->ReportFailure();
      return MaybeLocal<Function>();
    }
  }
  JS::RootedObject record(cx,
                          internal::NewUnboundRecord(iso, cx, parts, nullptr));
  JS::RootedScript script(cx, JS_GetFunctionScript(cx, fun));
  if (record == nullptr || script == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Function>();
  }
  JS::SetReservedSlot(record, internal::kUnboundFunctionParams,
                      JS::StringValue(params));
  JS::SetReservedSlot(record, internal::kUnboundFunctionExtended,
                      JS::BooleanValue(!env.empty()));
  JS::SetReservedSlot(record, internal::kUnboundFunction,
                      JS::ObjectValue(*JS_GetFunctionObject(fun)));
  JS::SetScriptPrivate(script, JS::ObjectValue(*record));
  if (script_or_module_out != nullptr) {
    *script_or_module_out = iso->NewLocal<ScriptOrModule>(record.get());
  }
  return iso->NewLocal<Function>(JS_GetFunctionObject(fun));
}

namespace internal {
namespace {

MaybeLocal<Function> CompileStaticFunction(
    Local<Context> context, const StaticText& text, const ScriptOrigin& origin,
    size_t arguments_count, Local<String> arguments[],
    ScriptCompiler::CachedData* cached_data) {
  if (cached_data == nullptr) {
    Fatal("v8::ScriptCompiler::CompileFunctionFromStaticSource()",
                    "no cached data");
  }
  ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  SourceParts parts;
  parts.text = iso->empty_string();
  parts.name = origin.ResourceName();
  parts.line_offset = origin.LineOffset();
  parts.column_offset = origin.ColumnOffset();
  parts.source_map_url = origin.SourceMapUrl();
  parts.host_options = origin.GetHostDefinedOptions();
  std::string filename = NameToUtf8(cx, parts.name);

  std::shared_ptr<const ScriptRecords::ParamList> list =
      g_records.Get(iso)->Params(cx, arguments, arguments_count);
  if (list == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Function>();
  }
  JS::RootedString params(cx, list->joined);
  const StaticText* kept = nullptr;
  JS::RootedFunction fun(
      cx, FunctionFromStaticCache(cx, cached_data, filename, parts,
                                            params, text, &kept));
  cached_data->rejected = fun == nullptr;
  if (fun == nullptr) return MaybeLocal<Function>();
  RecordStaticSource(iso, filename, text, parts.line_offset);

  JS::RootedObject record(cx,
                          NewUnboundRecord(iso, cx, parts, nullptr));
  JS::RootedScript script(cx, JS_GetFunctionScript(cx, fun));
  if (record == nullptr || script == nullptr) {
    iso->ReportFailure();
    return MaybeLocal<Function>();
  }
  JS::SetReservedSlot(record, kUnboundSource,
                      JS::PrivateValue(const_cast<StaticText*>(kept)));
  JS::SetReservedSlot(record, kUnboundFunctionParams,
                      JS::StringValue(params));
  JS::SetReservedSlot(record, kUnboundFunctionExtended,
                      JS::BooleanValue(false));
  JS::SetReservedSlot(record, kUnboundFunction,
                      JS::ObjectValue(*JS_GetFunctionObject(fun)));
  JS::SetScriptPrivate(script, JS::ObjectValue(*record));
  return iso->NewLocal<Function>(JS_GetFunctionObject(fun));
}

}  // namespace
}  // namespace internal

MaybeLocal<Function> ScriptCompiler::CompileFunctionFromStaticSource(
    Local<Context> context, const uint8_t* body, size_t body_length,
    const ScriptOrigin& origin, size_t arguments_count,
    Local<String> arguments[], CachedData* cached_data) {
  internal::StaticText text;
  text.latin1 = body;
  text.length = body_length;
  return internal::CompileStaticFunction(context, text, origin, arguments_count,
                                         arguments, cached_data);
}

MaybeLocal<Function> ScriptCompiler::CompileFunctionFromStaticSource(
    Local<Context> context, const uint16_t* body, size_t body_length,
    const ScriptOrigin& origin, size_t arguments_count,
    Local<String> arguments[], CachedData* cached_data) {
  internal::StaticText text;
  text.two_byte = reinterpret_cast<const char16_t*>(body);
  text.length = body_length;
  return internal::CompileStaticFunction(context, text, origin, arguments_count,
                                         arguments, cached_data);
}

uint32_t ScriptCompiler::CachedDataVersionTag() {
  static const uint32_t tag = [] {
    const char* version = JS_GetImplementationVersion();
    uint32_t hash = internal::Fnv1a(2166136261u, version, std::strlen(version));
    return internal::Fnv1a(hash, &internal::kCacheFormat,
                           sizeof(internal::kCacheFormat));
  }();
  return tag;
}

ScriptCompiler::CachedData* ScriptCompiler::CreateCodeCache(
    Local<UnboundScript> unbound_script) {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject record(cx, internal::ObjectOf(unbound_script));
  JS::Stencil* stencil = internal::StencilOf(record);
  if (stencil == nullptr) return nullptr;
  internal::EnsureBuildId();

  JS::RootedString source(cx, internal::UnboundSourceOf(cx, record));
  if (source == nullptr) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  JS::Value name = JS::GetReservedSlot(record, internal::kUnboundName);
  std::string filename;
  if (name.isString()) {
    JS::RootedString name_string(cx, name.toString());
    JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, name_string);
    if (!utf8) {
      JS_ClearPendingException(cx);
      return nullptr;
    }
    filename = utf8.get();
  }
  filename = internal::NameForStacks(cx, source, filename);
  int line_offset =
      JS::GetReservedSlot(record, internal::kUnboundLineOffset).toInt32();
  int column_offset =
      JS::GetReservedSlot(record, internal::kUnboundColumnOffset).toInt32();
  uint32_t key = 0;
  if (!internal::SourceKey(cx, source, filename, line_offset, column_offset,
                           &key)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }

  return internal::EncodeCodeCache(cx, stencil, internal::kCacheMagic, key);
}

ScriptCompiler::CachedData* ScriptCompiler::CreateCodeCacheForFunction(
    Local<Function> function) {
  static const char kWhere[] = "v8::ScriptCompiler::CreateCodeCacheForFunction()";
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject fun_obj(cx, internal::ObjectOf(function));
  JSAutoRealm ar(cx, fun_obj);
  JS::RootedFunction fun(cx, JS_GetObjectFunction(fun_obj));
  JS::RootedScript script(cx);
  if (fun != nullptr) script = JS_GetFunctionScript(cx, fun);
  if (script == nullptr) {
    JS_ClearPendingException(cx);
    internal::Fatal(kWhere, "not a function made by CompileFunction");
  }
  JS::Value priv = JS::GetScriptPrivate(script);
  if (!priv.isObject() ||
      JS::GetClass(&priv.toObject()) != &internal::kUnboundClass ||
      JS::GetReservedSlot(&priv.toObject(), internal::kUnboundFunction) !=
          JS::ObjectValue(*fun_obj)) {
    internal::Fatal(kWhere, "not a function made by CompileFunction");
  }
  JS::RootedObject record(cx, &priv.toObject());
  JS::RootedString params(
      cx, JS::GetReservedSlot(record, internal::kUnboundFunctionParams)
              .toString());
  JS::RootedString body(cx, internal::UnboundSourceOf(cx, record));
  if (body == nullptr) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  bool extended =
      JS::GetReservedSlot(record, internal::kUnboundFunctionExtended)
          .toBoolean();
  SourceParts parts;
  parts.name = iso->NewLocal<Value>(
      JS::GetReservedSlot(record, internal::kUnboundName));
  parts.line_offset =
      JS::GetReservedSlot(record, internal::kUnboundLineOffset).toInt32();
  parts.column_offset =
      JS::GetReservedSlot(record, internal::kUnboundColumnOffset).toInt32();
  std::string filename = internal::NameForStacks(
      cx, body, internal::NameToUtf8(cx, parts.name));

  JS::RootedString wrapper(cx, internal::FunctionWrapper(cx, params, body));
  JS::CompileOptions options(cx);
  uint32_t key = 0;
  JS::SourceText<char16_t> text;
  if (!wrapper ||
      !internal::PrepareFunctionCache(cx, params, body, filename, parts,
                                      extended, &options, &key) ||
      !internal::InitSourceText(cx, wrapper, &text)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  RefPtr<JS::Stencil> stencil =
      JS::CompileGlobalScriptToStencil(cx, options, text);
  if (!stencil) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return internal::EncodeCodeCache(cx, stencil, internal::kCacheMagic, key);
}

// ---------------------------------------------------------------------------
// Script

MaybeLocal<Script> Script::Compile(Local<Context> context,
                                   Local<String> source, ScriptOrigin* origin) {
  if (origin != nullptr) {
    ScriptCompiler::Source src(source, *origin);
    return ScriptCompiler::Compile(context, &src);
  }
  ScriptCompiler::Source src(source);
  return ScriptCompiler::Compile(context, &src);
}

MaybeLocal<Value> Script::Run(Local<Context> context) {
  internal::ContextScope scope(context);
  IsolateImpl* iso = scope.isolate();
  JSContext* cx = scope.cx();
  internal::CallDepthScope depth(iso, context);
  JS::RootedObject bound(cx, internal::ObjectOf(this));
  // The code runs in the context it was bound to.
  JSAutoRealm ar(cx, bound);
  JS::RootedScript script(cx, internal::ScriptOfBound(bound));
  JS::RootedValue result(cx);
  JS::RootedObjectVector env(cx);
  JSObject* vm_scope =
      internal::ContextifiedScope(JS::CurrentGlobalOrNull(cx));
  bool ok = vm_scope != nullptr
                ? env.append(vm_scope) &&
                      JS_ExecuteScript(cx, env, script, &result)
                : JS_ExecuteScript(cx, script, &result);
  if (!ok) {
    iso->ReportFailure();
    return MaybeLocal<Value>();
  }
  return iso->NewLocal<Value>(result.get());
}

MaybeLocal<Value> Script::Run(Local<Context> context,
                              Local<Data> host_defined_options) {
  if (host_defined_options.IsEmpty()) return Run(context);
  // Other options for this run: a fresh instance whose private record
  // carries them.
  IsolateImpl* iso = internal::GetContextData(context)->isolate;
  EscapableHandleScope handles(iso->api());
  Local<Script> rebound;
  {
    internal::ContextScope scope(context);
    JSContext* cx = scope.cx();
    JS::RootedObject old_bound(cx, internal::ObjectOf(this));
    JSAutoRealm ar(cx, old_bound);
    JS::RootedObject unbound(
        cx, &JS::GetReservedSlot(old_bound, internal::kBoundUnbound).toObject());
    JS::RootedObject record(cx, JS_NewObject(cx, &internal::kUnboundClass));
    if (record == nullptr) {
      iso->ReportFailure();
      return MaybeLocal<Value>();
    }
    for (uint32_t i = 0; i < internal::kUnboundSlotCount; ++i) {
      // Stencils are counted references: the copy takes its own below, or
      // none for the contextified one.
      if (i == internal::kUnboundStencil ||
          i == internal::kUnboundNonSyntacticStencil) {
        continue;
      }
      JS::SetReservedSlot(record, i, JS::GetReservedSlot(unbound, i));
    }
    JS::StencilAddRef(internal::StencilOf(unbound));
    JS::SetReservedSlot(record, internal::kUnboundStencil,
                        JS::PrivateValue(internal::StencilOf(unbound)));
    JS::SetReservedSlot(record, internal::kUnboundHostOptions,
                        internal::ValueAt(host_defined_options.slot()));
    JSObject* bound = internal::Bind(cx, unbound, record);
    if (bound == nullptr) {
      iso->ReportFailure();
      return MaybeLocal<Value>();
    }
    rebound = iso->NewLocal<Script>(bound);
  }
  Local<Value> result;
  if (!rebound->Run(context).ToLocal(&result)) return MaybeLocal<Value>();
  return handles.Escape(result);
}

Local<UnboundScript> Script::GetUnboundScript() {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSObject* bound = internal::ObjectOf(this);
  return iso->NewLocal<UnboundScript>(
      JS::GetReservedSlot(bound, internal::kBoundUnbound));
}

Local<Value> Script::GetResourceName() {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSObject* bound = internal::ObjectOf(this);
  JSObject* unbound =
      &JS::GetReservedSlot(bound, internal::kBoundUnbound).toObject();
  return iso->NewLocal<Value>(
      JS::GetReservedSlot(unbound, internal::kUnboundName));
}

// ---------------------------------------------------------------------------
// UnboundScript

const int UnboundScript::kNoScriptId;

Local<Script> UnboundScript::BindToCurrentContext() {
  JSContext* cx =
      internal::CurrentCxInRealm("v8::UnboundScript::BindToCurrentContext()");
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  JS::RootedObject unbound(cx, internal::ObjectOf(this));
  JSObject* bound = internal::Bind(cx, unbound, unbound);
  if (bound == nullptr) {
    iso->ReportFailure();
    return Local<Script>();
  }
  return iso->NewLocal<Script>(bound);
}

int UnboundScript::GetId() const {
  return JS::GetReservedSlot(internal::ObjectOf(this), internal::kUnboundId)
      .toInt32();
}

Local<Value> UnboundScript::GetScriptName() {
  return internal::CurrentIsolate()->NewLocal<Value>(
      JS::GetReservedSlot(internal::ObjectOf(this), internal::kUnboundName));
}

Local<Value> UnboundScript::GetSourceURL() {
  return internal::MagicCommentValue(internal::ObjectOf(this), "sourceURL");
}

Local<Value> UnboundScript::GetSourceMappingURL() {
  JSObject* unbound = internal::ObjectOf(this);
  const JS::Value& from_origin =
      JS::GetReservedSlot(unbound, internal::kUnboundSourceMapUrl);
  if (from_origin.isString()) {
    return internal::CurrentIsolate()->NewLocal<Value>(from_origin);
  }
  return internal::MagicCommentValue(unbound, "sourceMappingURL");
}

int UnboundScript::GetLineNumber(int code_pos) {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject unbound(cx, internal::ObjectOf(this));
  int line_offset =
      JS::GetReservedSlot(unbound, internal::kUnboundLineOffset).toInt32();
  JSString* source = internal::UnboundSourceOf(cx, unbound);
  if (source == nullptr) {
    JS_ClearPendingException(cx);
    return -1;
  }
  int line = -1;
  size_t pos = code_pos < 0 ? 0 : static_cast<size_t>(code_pos);
  if (!internal::WithStringChars(cx, source, [&](const auto* chars, size_t n) {
        line = internal::LineOfPosition(chars, n, pos);
      })) {
    JS_ClearPendingException(cx);
    return -1;
  }
  return line + line_offset;
}

// ---------------------------------------------------------------------------
// ScriptOrModule

Local<Value> ScriptOrModule::GetResourceName() {
  return internal::CurrentIsolate()->NewLocal<Value>(
      JS::GetReservedSlot(internal::ObjectOf(this), internal::kUnboundName));
}

Local<PrimitiveArray> ScriptOrModule::GetHostDefinedOptions() {
  return internal::HostOptionsOf(internal::ObjectOf(this))
      .As<PrimitiveArray>();
}

Local<Data> ScriptOrModule::HostDefinedOptions() {
  return internal::HostOptionsOf(internal::ObjectOf(this));
}

}  // namespace v8
