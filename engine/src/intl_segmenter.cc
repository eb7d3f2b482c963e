// Intl.Segmenter, which SpiderMonkey 102 lacks, over ICU's break iterators:
// grapheme, word and sentence segments of a string, found lazily as a
// script iterates or asks which segment contains an index.
//
// A Segmenter keeps one opened break iterator; each segment() call clones it
// and points the clone at its own UTF-16 copy of the string (ICU reads the
// text in place, and engine strings may move or be Latin-1). Every lookup
// positions the iterator explicitly, so a Segments object's iterators and
// containing() calls share the clone without disturbing each other.
#include <js/CallAndConstruct.h>
#include <js/Conversions.h>
#include <js/LocaleSensitive.h>
#include <js/Realm.h>
#include <js/String.h>
#include <js/Wrapper.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "errors.h"
#include "icu/break_iterator.h"

namespace v8 {
namespace internal {

namespace {

enum Granularity : int32_t { kGrapheme, kWord, kSentence };
const char* const kGranularityNames[] = {"grapheme", "word", "sentence"};
const icu_break::Kind kBreakKinds[] = {
    icu_break::Kind::kGrapheme, icu_break::Kind::kWord,
    icu_break::Kind::kSentence};
using icu_break::BreakIterator;

// ---------------------------------------------------------------------------
// Classes

enum SegmenterSlot {
  kSegmenterIterator,
  kSegmenterLocale,
  kSegmenterGranularity,
  kSegmenterSlots
};
enum SegmentsSlot {
  kSegmentsData,
  kSegmentsInput,
  kSegmentsGranularity,
  kSegmentsSlots
};
enum IteratorSlot { kIteratorSegments, kIteratorPosition, kIteratorSlots };

struct SegmentsData {
  std::u16string text;
  std::unique_ptr<BreakIterator> iterator;
};

void FinalizeSegmenter(JS::GCContext*, JSObject* obj) {
  JS::Value v = JS::GetReservedSlot(obj, kSegmenterIterator);
  if (!v.isUndefined()) delete static_cast<BreakIterator*>(v.toPrivate());
}

void FinalizeSegments(JS::GCContext*, JSObject* obj) {
  JS::Value v = JS::GetReservedSlot(obj, kSegmentsData);
  if (!v.isUndefined()) delete static_cast<SegmentsData*>(v.toPrivate());
}

const JSClassOps kSegmenterOps = {nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, FinalizeSegmenter,
                                  nullptr, nullptr, nullptr};
const JSClass kSegmenterClass = {
    "Intl.Segmenter",
    JSCLASS_HAS_RESERVED_SLOTS(kSegmenterSlots) | JSCLASS_FOREGROUND_FINALIZE,
    &kSegmenterOps, nullptr, nullptr, nullptr};

const JSClassOps kSegmentsOps = {nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, FinalizeSegments,
                                 nullptr, nullptr, nullptr};
const JSClass kSegmentsClass = {
    "Segments",
    JSCLASS_HAS_RESERVED_SLOTS(kSegmentsSlots) | JSCLASS_FOREGROUND_FINALIZE,
    &kSegmentsOps, nullptr, nullptr, nullptr};

const JSClass kSegmentIteratorClass = {
    "Segmenter String Iterator", JSCLASS_HAS_RESERVED_SLOTS(kIteratorSlots),
    nullptr, nullptr, nullptr, nullptr};

// The object of `clasp` behind `v` (a cross-compartment wrapper is looked
// through), or null.
JSObject* Unwrap(JS::HandleValue v, const JSClass* clasp) {
  if (!v.isObject()) return nullptr;
  JSObject* obj = &v.toObject();
  if (JS::GetClass(obj) != clasp) {
    obj = js::CheckedUnwrapStatic(obj);
    if (obj == nullptr || JS::GetClass(obj) != clasp) return nullptr;
  }
  return obj;
}

bool ThrowIncompatible(JSContext* cx, const char* method,
                       JS::HandleValue receiver) {
  std::u16string shown;
  if (!NoSideEffectsToString(cx, receiver, &shown)) return false;
  std::u16string text = U16("Method ") + U16(method) +
                        U16(" called on incompatible receiver ") + shown;
  JSString* str = NewJSString(cx, text);
  if (str == nullptr) return false;
  JS::RootedValue message(cx, JS::StringValue(str));
  JS::RootedValue error(cx);
  if (!MakeError(cx, JSEXN_TYPEERR, message, &error)) return false;
  JS_SetPendingException(cx, error);
  return false;
}

bool ThrowRangeError(JSContext* cx, const std::u16string& text) {
  JSString* str = NewJSString(cx, text);
  if (str == nullptr) return false;
  JS::RootedValue message(cx, JS::StringValue(str));
  JS::RootedValue error(cx);
  if (!MakeError(cx, JSEXN_RANGEERR, message, &error)) return false;
  JS_SetPendingException(cx, error);
  return false;
}

// ---------------------------------------------------------------------------
// Locales

// ICU's break iterator locales as BCP 47 tags ("en-US", "zh-Hant-TW").
const std::set<std::string>& AvailableLocales() {
  static const std::set<std::string> locales = [] {
    std::vector<std::string> tags = icu_break::AvailableLocaleTags();
    return std::set<std::string>(tags.begin(), tags.end());
  }();
  return locales;
}

// `tag` without its Unicode extension ("-u-..."); private use ("-x-...")
// is kept whole.
std::string WithoutUnicodeExtension(const std::string& tag) {
  std::string out;
  bool in_extension = false;
  size_t start = 0;
  while (start <= tag.size()) {
    size_t end = tag.find('-', start);
    if (end == std::string::npos) end = tag.size();
    std::string subtag = tag.substr(start, end - start);
    if (subtag.size() == 1 && (subtag == "x" || subtag == "X")) {
      out += (out.empty() ? "" : "-") + tag.substr(start);
      break;
    }
    if (subtag.size() == 1) in_extension = subtag == "u" || subtag == "U";
    if (!in_extension) out += (out.empty() ? "" : "-") + subtag;
    start = end + 1;
  }
  return out;
}

// The longest available prefix of `locale` (a canonical tag), dropping
// subtags from the end and a singleton with the subtag after it; or "".
std::string BestAvailableLocale(const std::string& locale) {
  const std::set<std::string>& available = AvailableLocales();
  std::string candidate = WithoutUnicodeExtension(locale);
  while (!candidate.empty()) {
    if (available.count(candidate) != 0) return candidate;
    size_t pos = candidate.rfind('-');
    if (pos == std::string::npos) return "";
    if (pos >= 2 && candidate[pos - 2] == '-') pos -= 2;
    candidate.resize(pos);
  }
  return "";
}

std::string DefaultLocale(JSContext* cx) {
  JS::UniqueChars chars = JS_GetDefaultLocale(cx);
  if (chars) {
    // The runtime's default may be a POSIX name ("de_DE"): make it a tag.
    std::string best = BestAvailableLocale(icu_break::ToLanguageTag(chars.get()));
    if (!best.empty()) return best;
  }
  return "en-US";
}

// Intl.getCanonicalLocales(locales) of the realm as it was at start-up:
// its TypeErrors and RangeErrors are those of the other Intl constructors.
bool CanonicalLocales(JSContext* cx, JS::HandleValue canonicalize,
                      JS::HandleValue locales,
                      std::vector<std::string>* out) {
  JS::RootedValue result(cx);
  JS::RootedValueArray<1> argv(cx);
  argv[0].set(locales);
  if (!JS::Call(cx, JS::UndefinedHandleValue, canonicalize, argv, &result)) {
    return false;
  }
  JS::RootedObject array(cx, &result.toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; i++) {
    if (!JS_GetElement(cx, array, i, &element)) return false;
    JS::RootedString str(cx, element.toString());
    JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, str);
    if (!utf8) return false;
    out->push_back(utf8.get());
  }
  return true;
}

// Reads a string option and checks it against `allowed`; `*index` is left
// alone when the option is undefined.
bool GetStringOption(JSContext* cx, JS::HandleObject options,
                     const char* name, const char* const* allowed,
                     size_t count, const char* service, size_t* index) {
  if (options == nullptr) return true;
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, options, name, &value)) return false;
  if (value.isUndefined()) return true;
  JS::RootedString str(cx, JS::ToString(cx, value));
  if (str == nullptr) return false;
  std::u16string text;
  if (!AppendJSString(cx, str, &text)) return false;
  for (size_t i = 0; i < count; i++) {
    if (text == U16(allowed[i])) {
      *index = i;
      return true;
    }
  }
  return ThrowRangeError(cx, U16("Value ") + text + U16(" out of range for ") +
                                 U16(service) + U16(" options property ") +
                                 U16(name));
}

const char* const kMatchers[] = {"lookup", "best fit"};

// Options given as undefined read as none; anything else not an object is
// refused, as the newer Intl constructors do.
bool GetOptionsObject(JSContext* cx, JS::HandleValue value,
                      JS::MutableHandleObject out) {
  if (value.isUndefined()) return true;
  if (!value.isObject()) return ThrowTypeError(cx, "Options must be an object");
  out.set(&value.toObject());
  return true;
}

// ---------------------------------------------------------------------------
// Segments

// {segment, index, input[, isWordLike]} for text[start, end).
JSObject* SegmentData(JSContext* cx, JS::HandleString input, int32_t start,
                      int32_t end, int32_t granularity, bool word_like) {
  JS::RootedObject data(cx, JS_NewPlainObject(cx));
  if (data == nullptr) return nullptr;
  JS::RootedString segment(cx,
                           JS_NewDependentString(cx, input, start, end - start));
  if (segment == nullptr ||
      !JS_DefineProperty(cx, data, "segment", segment, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, data, "index", start, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, data, "input", input, JSPROP_ENUMERATE)) {
    return nullptr;
  }
  if (granularity == kWord) {
    if (!JS_DefineProperty(cx, data, "isWordLike",
                           word_like ? JS::TrueHandleValue
                                     : JS::FalseHandleValue,
                           JSPROP_ENUMERATE)) {
      return nullptr;
    }
  }
  return data;
}

SegmentsData* DataOf(JSObject* segments) {
  return static_cast<SegmentsData*>(
      JS::GetReservedSlot(segments, kSegmentsData).toPrivate());
}

// The segment that starts at `start`, a boundary before the end.
JSObject* SegmentAt(JSContext* cx, JS::HandleObject segments, int32_t start,
                    int32_t* end_out) {
  SegmentsData* data = DataOf(segments);
  int32_t length = static_cast<int32_t>(data->text.size());
  int32_t end = data->iterator->Following(start);
  if (end < 0 || end > length) end = length;
  bool word_like = data->iterator->LastSegmentIsWordLike();
  JS::RootedString input(
      cx, JS::GetReservedSlot(segments, kSegmentsInput).toString());
  *end_out = end;
  return SegmentData(
      cx, input, start, end,
      JS::GetReservedSlot(segments, kSegmentsGranularity).toInt32(), word_like);
}

bool SegmentsContaining(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject segments(cx, Unwrap(args.thisv(), &kSegmentsClass));
  if (segments == nullptr) {
    return ThrowIncompatible(cx, "%Segments.prototype%.containing",
                             args.thisv());
  }
  double n = 0;
  if (!JS::ToNumber(cx, args.get(0), &n)) return false;
  n = std::isnan(n) ? 0 : std::trunc(n);
  SegmentsData* data = DataOf(segments);
  if (n < 0 || n >= static_cast<double>(data->text.size())) {
    args.rval().setUndefined();
    return true;
  }
  int32_t index = static_cast<int32_t>(n);
  // Back from the boundary after `index`: ICU moves an offset inside a
  // surrogate pair to the pair's start, so preceding(index) could skip over
  // the segment holding it.
  int32_t end = data->iterator->Following(index);
  if (end < 0) end = static_cast<int32_t>(data->text.size());
  int32_t start = data->iterator->Preceding(end);
  if (start < 0) start = 0;
  JSObject* result = SegmentAt(cx, segments, start, &end);
  if (result == nullptr) return false;
  args.rval().setObject(*result);
  return true;
}

bool SegmentsIterator(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject segments(cx, Unwrap(args.thisv(), &kSegmentsClass));
  if (segments == nullptr) {
    return ThrowIncompatible(cx, "%Segments.prototype%[@@iterator]",
                             args.thisv());
  }
  JS::RootedObject proto(
      cx, &js::GetFunctionNativeReserved(&args.callee(), 0).toObject());
  JSObject* iterator =
      JS_NewObjectWithGivenProto(cx, &kSegmentIteratorClass, proto);
  if (iterator == nullptr) return false;
  JS::SetReservedSlot(iterator, kIteratorSegments, JS::ObjectValue(*segments));
  JS::SetReservedSlot(iterator, kIteratorPosition, JS::Int32Value(0));
  args.rval().setObject(*iterator);
  return true;
}

bool SegmentIteratorNext(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject iterator(cx, Unwrap(args.thisv(), &kSegmentIteratorClass));
  if (iterator == nullptr) {
    return ThrowIncompatible(cx, "%SegmentIterator.prototype%.next",
                             args.thisv());
  }
  JS::RootedObject segments(
      cx, &JS::GetReservedSlot(iterator, kIteratorSegments).toObject());
  int32_t position = JS::GetReservedSlot(iterator, kIteratorPosition).toInt32();
  JS::RootedObject result(cx, JS_NewPlainObject(cx));
  if (result == nullptr) return false;
  JS::RootedValue value(cx);
  bool done = position >= static_cast<int32_t>(DataOf(segments)->text.size());
  if (!done) {
    int32_t end = 0;
    JSObject* segment = SegmentAt(cx, segments, position, &end);
    if (segment == nullptr) return false;
    value.setObject(*segment);
    JS::SetReservedSlot(iterator, kIteratorPosition, JS::Int32Value(end));
  }
  if (!JS_DefineProperty(cx, result, "value", value, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, result, "done",
                         done ? JS::TrueHandleValue : JS::FalseHandleValue,
                         JSPROP_ENUMERATE)) {
    return false;
  }
  args.rval().setObject(*result);
  return true;
}

// ---------------------------------------------------------------------------
// Segmenter

enum ConstructorSlot { kCanonicalizeSlot };

bool SegmenterConstructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.isConstructing()) {
    return ThrowTypeError(cx, "Constructor Intl.Segmenter requires 'new'");
  }
  JS::RootedValue canonicalize(
      cx, js::GetFunctionNativeReserved(&args.callee(), kCanonicalizeSlot));
  std::vector<std::string> requested;
  if (!CanonicalLocales(cx, canonicalize, args.get(0), &requested)) {
    return false;
  }
  JS::RootedObject options(cx);
  if (!GetOptionsObject(cx, args.get(1), &options)) return false;
  size_t matcher = 1;
  size_t granularity = kGrapheme;
  if (!GetStringOption(cx, options, "localeMatcher", kMatchers, 2,
                       "Intl.Segmenter", &matcher) ||
      !GetStringOption(cx, options, "granularity", kGranularityNames, 3,
                       "Intl.Segmenter", &granularity)) {
    return false;
  }
  std::string locale;
  for (const std::string& tag : requested) {
    locale = BestAvailableLocale(tag);
    if (!locale.empty()) break;
  }
  if (locale.empty()) locale = DefaultLocale(cx);

  JS::RootedObject segmenter(
      cx, JS_NewObjectForConstructor(cx, &kSegmenterClass, args));
  if (segmenter == nullptr) return false;
  JS::RootedString locale_str(cx, JS_NewStringCopyZ(cx, locale.c_str()));
  if (locale_str == nullptr) return false;
  std::unique_ptr<BreakIterator> iterator =
      BreakIterator::Open(kBreakKinds[granularity], locale.c_str());
  if (iterator == nullptr) {
    return ThrowTypeError(cx, "Internal error. Icu error.");
  }
  JS::SetReservedSlot(segmenter, kSegmenterIterator,
                      JS::PrivateValue(iterator.release()));
  JS::SetReservedSlot(segmenter, kSegmenterLocale, JS::StringValue(locale_str));
  JS::SetReservedSlot(segmenter, kSegmenterGranularity,
                      JS::Int32Value(static_cast<int32_t>(granularity)));
  args.rval().setObject(*segmenter);
  return true;
}

bool SegmenterSegment(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject segmenter(cx, Unwrap(args.thisv(), &kSegmenterClass));
  if (segmenter == nullptr) {
    return ThrowIncompatible(cx, "Intl.Segmenter.prototype.segment",
                             args.thisv());
  }
  JS::RootedString input(cx, JS::ToString(cx, args.get(0)));
  if (input == nullptr) return false;
  auto data = std::make_unique<SegmentsData>();
  if (!AppendJSString(cx, input, &data->text)) return false;
  auto* shared = static_cast<BreakIterator*>(
      JS::GetReservedSlot(segmenter, kSegmenterIterator).toPrivate());
  data->iterator = shared->CloneFor(data->text.data(),
                                    static_cast<int32_t>(data->text.size()));
  if (data->iterator == nullptr) {
    return ThrowTypeError(cx, "Internal error. Icu error.");
  }
  JS::RootedObject proto(
      cx, &js::GetFunctionNativeReserved(&args.callee(), 0).toObject());
  JSObject* segments = JS_NewObjectWithGivenProto(cx, &kSegmentsClass, proto);
  if (segments == nullptr) return false;
  JS::SetReservedSlot(segments, kSegmentsData, JS::PrivateValue(data.release()));
  JS::SetReservedSlot(segments, kSegmentsInput, JS::StringValue(input));
  JS::SetReservedSlot(segments, kSegmentsGranularity,
                      JS::GetReservedSlot(segmenter, kSegmenterGranularity));
  args.rval().setObject(*segments);
  return true;
}

bool SegmenterResolvedOptions(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject segmenter(cx, Unwrap(args.thisv(), &kSegmenterClass));
  if (segmenter == nullptr) {
    return ThrowIncompatible(cx, "Intl.Segmenter.prototype.resolvedOptions",
                             args.thisv());
  }
  JS::RootedValue locale(cx,
                         JS::GetReservedSlot(segmenter, kSegmenterLocale));
  int32_t granularity =
      JS::GetReservedSlot(segmenter, kSegmenterGranularity).toInt32();
  JS::RootedString granularity_str(
      cx, JS_NewStringCopyZ(cx, kGranularityNames[granularity]));
  JS::RootedObject result(cx, JS_NewPlainObject(cx));
  // The locale string belongs to the segmenter's realm.
  if (granularity_str == nullptr || result == nullptr ||
      !JS_WrapValue(cx, &locale) ||
      !JS_DefineProperty(cx, result, "locale", locale, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, result, "granularity", granularity_str,
                         JSPROP_ENUMERATE)) {
    return false;
  }
  args.rval().setObject(*result);
  return true;
}

bool SegmenterSupportedLocalesOf(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue canonicalize(
      cx, js::GetFunctionNativeReserved(&args.callee(), kCanonicalizeSlot));
  std::vector<std::string> requested;
  if (!CanonicalLocales(cx, canonicalize, args.get(0), &requested)) {
    return false;
  }
  JS::RootedObject options(cx);
  if (!args.get(1).isUndefined()) {
    options = JS::ToObject(cx, args.get(1));
    if (options == nullptr) return false;
  }
  size_t matcher = 1;
  if (!GetStringOption(cx, options, "localeMatcher", kMatchers, 2,
                       "Intl.Segmenter", &matcher)) {
    return false;
  }
  JS::RootedObject result(cx, JS::NewArrayObject(cx, 0));
  if (result == nullptr) return false;
  uint32_t count = 0;
  for (const std::string& tag : requested) {
    if (BestAvailableLocale(tag).empty()) continue;
    JS::RootedString str(cx, JS_NewStringCopyZ(cx, tag.c_str()));
    if (str == nullptr ||
        !JS_DefineElement(cx, result, count++, str, JSPROP_ENUMERATE)) {
      return false;
    }
  }
  args.rval().setObject(*result);
  return true;
}

bool DefineToStringTag(JSContext* cx, JS::HandleObject obj, const char* tag) {
  JS::RootedId id(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(
                          cx, JS::SymbolCode::toStringTag)));
  JS::RootedString str(cx, JS_NewStringCopyZ(cx, tag));
  return str != nullptr &&
         JS_DefinePropertyById(cx, obj, id, str, JSPROP_READONLY);
}

JSObject* NewReservedFunction(JSContext* cx, JSNative native, unsigned length,
                              unsigned flags, const char* name,
                              JS::HandleValue reserved) {
  JSFunction* fun = js::NewFunctionWithReserved(cx, native, length, flags, name);
  if (fun == nullptr) return nullptr;
  JSObject* obj = JS_GetFunctionObject(fun);
  js::SetFunctionNativeReserved(obj, 0, reserved);
  return obj;
}

}  // namespace

bool InstallSegmenter(JSContext* cx, JS::HandleObject global) {
  JS::RootedValue intl_value(cx);
  if (!JS_GetProperty(cx, global, "Intl", &intl_value)) return false;
  if (!intl_value.isObject()) return true;
  JS::RootedObject intl(cx, &intl_value.toObject());
  JS::RootedValue canonicalize(cx);
  if (!JS_GetProperty(cx, intl, "getCanonicalLocales", &canonicalize)) {
    return false;
  }
  if (!canonicalize.isObject()) return true;

  // %SegmentIterator.prototype%, inheriting from %IteratorPrototype%.
  JS::RootedObject iterator_proto(cx, JS::GetRealmIteratorPrototype(cx));
  if (iterator_proto == nullptr) return false;
  JS::RootedObject segment_iterator_proto(
      cx, JS_NewObjectWithGivenProto(cx, nullptr, iterator_proto));
  if (segment_iterator_proto == nullptr ||
      !JS_DefineFunction(cx, segment_iterator_proto, "next",
                         SegmentIteratorNext, 0, 0) ||
      !DefineToStringTag(cx, segment_iterator_proto,
                         "Segmenter String Iterator")) {
    return false;
  }

  // %Segments.prototype%.
  JS::RootedObject segments_proto(cx, JS_NewPlainObject(cx));
  if (segments_proto == nullptr ||
      !JS_DefineFunction(cx, segments_proto, "containing", SegmentsContaining,
                         1, 0)) {
    return false;
  }
  JS::RootedValue iterator_proto_value(cx,
                                       JS::ObjectValue(*segment_iterator_proto));
  JS::RootedObject iterator_fn(
      cx, NewReservedFunction(cx, SegmentsIterator, 0, 0, "[Symbol.iterator]",
                              iterator_proto_value));
  JS::RootedId iterator_id(cx, JS::PropertyKey::Symbol(JS::GetWellKnownSymbol(
                                   cx, JS::SymbolCode::iterator)));
  if (iterator_fn == nullptr ||
      !JS_DefinePropertyById(cx, segments_proto, iterator_id, iterator_fn, 0)) {
    return false;
  }

  // Intl.Segmenter and its prototype.
  JS::RootedObject ctor(
      cx, NewReservedFunction(cx, SegmenterConstructor, 0, JSFUN_CONSTRUCTOR,
                              "Segmenter", canonicalize));
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  if (ctor == nullptr || proto == nullptr ||
      !JS_DefineProperty(cx, ctor, "prototype", proto,
                         JSPROP_READONLY | JSPROP_PERMANENT) ||
      !JS_DefineProperty(cx, proto, "constructor", ctor, 0) ||
      !DefineToStringTag(cx, proto, "Intl.Segmenter")) {
    return false;
  }
  JS::RootedValue segments_proto_value(cx, JS::ObjectValue(*segments_proto));
  JS::RootedObject segment_fn(
      cx, NewReservedFunction(cx, SegmenterSegment, 1, 0, "segment",
                              segments_proto_value));
  JS::RootedObject supported_fn(
      cx, NewReservedFunction(cx, SegmenterSupportedLocalesOf, 1, 0,
                              "supportedLocalesOf", canonicalize));
  if (segment_fn == nullptr || supported_fn == nullptr ||
      !JS_DefineProperty(cx, proto, "segment", segment_fn, 0) ||
      !JS_DefineFunction(cx, proto, "resolvedOptions",
                         SegmenterResolvedOptions, 0, 0) ||
      !JS_DefineProperty(cx, ctor, "supportedLocalesOf", supported_fn, 0)) {
    return false;
  }
  return JS_DefineProperty(cx, intl, "Segmenter", ctor, 0);
}

}  // namespace internal
}  // namespace v8
