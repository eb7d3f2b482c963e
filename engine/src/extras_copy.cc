// The extras' native copiers for the runtime's primordials: `copyProps` and,
// further down, `copySafeMembers` for the safe collection classes.
//
// `copyProps(src, dest, prefix, kind, varargs)`: the copies of a
// built-in's members that the runtime's primordials hold. Native because it
// runs at every context's creation over some 740 members, where a script
// loop spent a descriptor object, template strings and an upper-cased letter
// on each: about a tenth of a bare start-up's instructions.
//
// For every own key of `src`, in own-key order:
// - a data property is defined on `dest` as `prefix` + the key with its first
//   letter upper-cased (a symbol key: "Symbol" + its description from the
//   eighth character on, upper-cased the same way), with its attributes;
//   a function value is first wrapped by `kind`: 0 keeps it, 1 binds it to
//   `src`, 2 uncurries it;
// - when `varargs` holds that name, `name + "Apply"` gets the original
//   applied through applyBind, with `src` as receiver unless uncurried;
// - an accessor gives `prefix + "Get" + key` (the getter, uncurried as a
//   getter) and, with a setter, `prefix + "Set" + key`, both with the
//   accessor's enumerability.
// The wrappers are made by the extras' own script helpers, so each copy is
// the function uncurryThis, applyBind or uncurryGetter would return.
// Definitions that fail are ignored, as Reflect.defineProperty ignores them.
#include <js/Conversions.h>
#include <js/friend/ErrorMessages.h>
#include <js/PropertyDescriptor.h>
#include <js/String.h>

#include "api.h"
#include "extras_copy.h"

namespace v8 {
namespace internal {

namespace {

enum HelperSlot : uint32_t {
  kWrapAll,
  kToUpperCase,
  kHelperSlotCount
};

const JSClass kHelpersClass = {"CopyPropsHelpers",
                               JSCLASS_HAS_RESERVED_SLOTS(kHelperSlotCount),
                               nullptr, nullptr, nullptr, nullptr};

// What the caller asks for.
enum CopyKind : int32_t { kPlain = 0, kBound = 1, kUncurried = 2 };

// What the extras' `wrapAll` makes of each value: the codes it reads.
enum WrapCode : int32_t {
  kKeep = 0,
  kUncurry = 1,
  kUncurryGetter = 2,
  kBindToSource = 3,
  kApplyTo = 4,
  kApplyWithSource = 5,
};

bool AppendString(JSContext* cx, JSString* str, std::u16string* out) {
  size_t length = JS_GetStringLength(str);
  size_t at = out->size();
  out->resize(at + length);
  return JS_CopyStringChars(
      cx, mozilla::Range<char16_t>(&(*out)[at], length), str);
}

// Appends `text` with its first code unit upper-cased as
// String.prototype.toUpperCase would: ASCII here, anything else by the
// original method itself.
bool AppendCapitalized(JSContext* cx, JS::HandleObject helpers,
                       JS::HandleString text, size_t from, std::u16string* out) {
  size_t at = out->size();
  if (!AppendString(cx, text, out)) return false;
  if (at + from >= out->size()) {
    // A key too short to have that character: its name cannot be made.
    JS_ReportErrorASCII(cx, "copyProps: a key too short to name a copy");
    return false;
  }
  char16_t first = (*out)[at + from];
  if (first < 0x80) {
    if (first >= u'a' && first <= u'z') (*out)[at + from] = first - (u'a' - u'A');
  } else {
    JS::RootedString one(cx, JS_NewUCStringCopyN(cx, &first, 1));
    if (one == nullptr) return false;
    JS::RootedValue receiver(cx, JS::StringValue(one));
    JS::RootedValue method(cx, JS::GetReservedSlot(helpers, kToUpperCase));
    JS::RootedValue upper(cx);
    if (!JS::Call(cx, receiver, method, JS::HandleValueArray::empty(),
                  &upper)) {
      return false;
    }
    JS::RootedString upper_string(cx, JS::ToString(cx, upper));
    std::u16string upper_chars;
    if (upper_string == nullptr ||
        !AppendString(cx, upper_string, &upper_chars)) {
      return false;
    }
    out->replace(at + from, 1, upper_chars);
  }
  out->erase(at, from);
  return true;
}

// The key's part of a copy's name.
bool AppendKeyName(JSContext* cx, JS::HandleObject helpers, JS::HandleId key,
                   std::u16string* out) {
  if (key.isSymbol()) {
    JS::RootedSymbol symbol(cx, key.toSymbol());
    JS::RootedString description(cx, JS::GetSymbolDescription(symbol));
    if (description == nullptr) {
      JS_ReportErrorASCII(cx, "copyProps: a symbol key without description");
      return false;
    }
    out->append(u"Symbol");
    return AppendCapitalized(cx, helpers, description, 7, out);
  }
  JS::RootedValue key_value(cx);
  if (!JS_IdToValue(cx, key, &key_value)) return false;
  JS::RootedString text(cx, JS::ToString(cx, key_value));
  return text != nullptr && AppendCapitalized(cx, helpers, text, 0, out);
}

// The name as a property key, atomized from Latin-1 where it fits.
bool NameToId(JSContext* cx, const std::u16string& name, std::string* narrow,
              JS::MutableHandleId id) {
  JS::RootedString atom(cx);
  if (std::all_of(name.begin(), name.end(),
                  [](char16_t c) { return c < 0x100; })) {
    narrow->assign(name.begin(), name.end());
    atom = JS_AtomizeStringN(cx, narrow->data(), narrow->size());
  } else {
    atom = JS_AtomizeUCStringN(cx, name.data(), name.size());
  }
  return atom != nullptr && JS_StringToId(cx, atom, id);
}

// The copies to define, in order: each name's key, its attributes, and in
// `values` / `codes` the value and what `wrapAll` must make of it. All the
// wrappers are made by one call into the extras, not one call each.
struct Plan {
  explicit Plan(JSContext* cx) : ids(cx), values(cx), codes(cx) {}
  JS::RootedIdVector ids;
  JS::RootedValueVector values;
  JS::RootedValueVector codes;
  std::vector<unsigned> attrs;

  bool Add(JSContext* cx, const std::u16string& name, std::string* narrow,
           JS::HandleValue value, WrapCode code, unsigned attributes) {
    JS::RootedId id(cx);
    if (!NameToId(cx, name, narrow, &id)) return false;
    if (!ids.append(id) || !values.append(value) ||
        !codes.append(JS::Int32Value(code))) {
      JS_ReportOutOfMemory(cx);
      return false;
    }
    attrs.push_back(attributes);
    return true;
  }
};

bool CopyProps(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.get(0).isObject() || !args.get(1).isObject() ||
      !args.get(2).isString() || !args.get(3).isInt32()) {
    JS_ReportErrorASCII(cx, "copyProps: bad arguments");
    return false;
  }
  JS::RootedObject helpers(
      cx, &js::GetFunctionNativeReserved(&args.callee(), 0).toObject());
  JS::RootedObject src(cx, &args[0].toObject());
  JS::RootedObject dest(cx, &args[1].toObject());
  JS::RootedString prefix_string(cx, args[2].toString());
  int32_t kind = args[3].toInt32();
  JS::RootedObject varargs(
      cx, args.get(4).isObject() ? &args[4].toObject() : nullptr);

  std::u16string prefix;
  if (!AppendString(cx, prefix_string, &prefix)) return false;

  JS::RootedIdVector keys(cx);
  if (!js::GetPropertyKeys(cx, src,
                           JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS,
                           &keys)) {
    return false;
  }
  Plan plan(cx);
  // Most members make one copy; accessors and "Apply" companions two.
  if (!plan.ids.reserve(keys.length() + 8) ||
      !plan.values.reserve(keys.length() + 8) ||
      !plan.codes.reserve(keys.length() + 8)) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  plan.attrs.reserve(keys.length() + 8);
  JS::RootedId key(cx);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> found(cx);
  JS::Rooted<JS::PropertyDescriptor> desc(cx);
  JS::RootedValue value(cx);
  JS::RootedValue wants_apply(cx);
  std::u16string key_name;
  std::u16string name;
  std::string narrow;
  for (size_t i = 0; i < keys.length(); ++i) {
    key = keys[i];
    key_name.clear();
    if (!AppendKeyName(cx, helpers, key, &key_name) ||
        !JS_GetOwnPropertyDescriptorById(cx, src, key, &found)) {
      return false;
    }
    // Gone since the keys were read: the script's descriptor read would
    // have thrown on `undefined`.
    if (found.get().isNothing()) {
      JS_ReportErrorASCII(cx, "copyProps: a member vanished while copied");
      return false;
    }
    desc = *found.get();
    if (desc.get().isAccessorDescriptor()) {
      unsigned attrs = JSPROP_READONLY | JSPROP_PERMANENT |
                       (desc.get().enumerable() ? JSPROP_ENUMERATE : 0);
      value = desc.get().getter() ? JS::ObjectValue(*desc.get().getter())
                                  : JS::UndefinedValue();
      name = prefix;
      name.append(u"Get").append(key_name);
      if (!plan.Add(cx, name, &narrow, value, kUncurryGetter, attrs)) {
        return false;
      }
      if (desc.get().setter() != nullptr) {
        value = JS::ObjectValue(*desc.get().setter());
        name = prefix;
        name.append(u"Set").append(key_name);
        if (!plan.Add(cx, name, &narrow, value, kUncurry, attrs)) return false;
      }
      continue;
    }
    name = prefix;
    name.append(key_name);
    value = desc.get().value();
    bool callable = value.isObject() && JS::IsCallable(&value.toObject());
    WrapCode code = !callable            ? kKeep
                    : kind == kBound     ? kBindToSource
                    : kind == kUncurried ? kUncurry
                                         : kKeep;
    unsigned attrs = (desc.get().enumerable() ? JSPROP_ENUMERATE : 0) |
                     (desc.get().writable() ? 0 : JSPROP_READONLY) |
                     (desc.get().configurable() ? 0 : JSPROP_PERMANENT);
    if (!plan.Add(cx, name, &narrow, value, code, attrs)) return false;
    if (varargs == nullptr) continue;
    JS::RootedId id(cx, plan.ids.back());
    if (!JS_GetPropertyById(cx, varargs, id, &wants_apply)) return false;
    if (!JS::ToBoolean(wants_apply)) continue;
    name.append(u"Apply");
    if (!plan.Add(cx, name, &narrow, value,
                  kind == kUncurried ? kApplyTo : kApplyWithSource,
                  JSPROP_READONLY | JSPROP_PERMANENT)) {
      return false;
    }
  }

  JS::RootedObject values(cx, JS::NewArrayObject(cx, plan.values));
  JS::RootedObject codes(cx, JS::NewArrayObject(cx, plan.codes));
  if (values == nullptr || codes == nullptr) return false;
  JS::RootedValueArray<3> wrap_args(cx);
  wrap_args[0].setObject(*codes);
  wrap_args[1].setObject(*values);
  wrap_args[2].setObject(*src);
  JS::RootedValue wrap_all(cx, JS::GetReservedSlot(helpers, kWrapAll));
  JS::RootedValue ignored(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, wrap_all, wrap_args, &ignored)) {
    return false;
  }
  JS::RootedId id(cx);
  for (size_t i = 0; i < plan.ids.length(); ++i) {
    id = plan.ids[i];
    if (!JS_GetElement(cx, values, i, &value)) return false;
    desc = JS::PropertyDescriptor::Data(value, plan.attrs[i]);
    JS::ObjectOpResult result;
    if (!JS_DefinePropertyById(cx, dest, id, desc, result)) return false;
  }
  args.rval().setUndefined();
  return true;
}

// Defines on `dest` every own member of `src` that `dest` lacks, with its
// attributes. A data member that `replace` picks (a function of length 0
// whose call on `probe` returns something iterable) is defined with what
// `replace(member, probe)` returns instead.
bool CopyMissingMembers(JSContext* cx, JS::HandleObject src,
                        JS::HandleObject dest, JS::HandleValue probe,
                        JS::HandleValue replace) {
  JS::RootedIdVector keys(cx);
  if (!js::GetPropertyKeys(cx, src,
                           JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS,
                           &keys)) {
    return false;
  }
  JS::RootedId iterator_id(
      cx, JS::PropertyKey::Symbol(
              JS::GetWellKnownSymbol(cx, JS::SymbolCode::iterator)));
  JS::RootedId key(cx);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> found(cx);
  JS::Rooted<JS::PropertyDescriptor> desc(cx);
  JS::RootedValue value(cx);
  JS::RootedValue length(cx);
  JS::RootedValue made(cx);
  for (size_t i = 0; i < keys.length(); ++i) {
    key = keys[i];
    if (!JS_GetOwnPropertyDescriptorById(cx, dest, key, &found)) return false;
    if (found.get().isSome()) continue;
    if (!JS_GetOwnPropertyDescriptorById(cx, src, key, &found)) return false;
    if (found.get().isNothing()) {
      JS_ReportErrorASCII(cx, "copySafeMembers: a member vanished while copied");
      return false;
    }
    desc = *found.get();
    if (!replace.isUndefined() && desc.get().hasValue()) {
      value = desc.get().value();
      bool picked = false;
      if (value.isObject() && JS::IsCallable(&value.toObject())) {
        JS::RootedObject fn(cx, &value.toObject());
        if (!JS_GetProperty(cx, fn, "length", &length)) return false;
        if (length.isNumber() && length.toNumber() == 0) {
          if (!JS::Call(cx, probe, value, JS::HandleValueArray::empty(),
                        &made)) {
            return false;
          }
          // `iterator in (result ?? {})`: nothing is not iterable, and
          // any other primitive makes `in` throw.
          if (made.isObject()) {
            JS::RootedObject result(cx, &made.toObject());
            if (!JS_HasPropertyById(cx, result, iterator_id, &picked)) {
              return false;
            }
          } else if (!made.isNullOrUndefined()) {
            JS_ReportErrorNumberASCII(cx, js::GetErrorMessage, nullptr,
                                      JSMSG_IN_NOT_OBJECT,
                                      JS::InformalValueTypeName(made));
            return false;
          }
        }
      }
      if (picked) {
        JS::RootedValueArray<2> replace_args(cx);
        replace_args[0].set(value);
        replace_args[1].set(probe);
        if (!JS::Call(cx, JS::UndefinedHandleValue, replace, replace_args,
                      &made)) {
          return false;
        }
        desc.get().setValue(made);
      }
    }
    JS::ObjectOpResult ignored;
    if (!JS_DefinePropertyById(cx, dest, key, desc, ignored)) return false;
  }
  return true;
}

// copySafeMembers(unsafe, safe, replaceFactory): gives the subclass `safe`
// of the built-in `unsafe` own copies of the built-in's members, prototype
// and statics. When the built-in's instances are iterable, iterator
// factories on its prototype are found by calling them on one new instance,
// and replaced through `replaceFactory(factory, instance)`.
bool CopySafeMembers(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.get(0).isObject() || !args.get(1).isObject() ||
      !args.get(2).isObject() || !JS::IsCallable(&args[2].toObject())) {
    JS_ReportErrorASCII(cx, "copySafeMembers: bad arguments");
    return false;
  }
  JS::RootedObject unsafe(cx, &args[0].toObject());
  JS::RootedObject safe(cx, &args[1].toObject());
  JS::RootedValue unsafe_proto_value(cx);
  JS::RootedValue safe_proto_value(cx);
  if (!JS_GetProperty(cx, unsafe, "prototype", &unsafe_proto_value) ||
      !JS_GetProperty(cx, safe, "prototype", &safe_proto_value)) {
    return false;
  }
  if (!unsafe_proto_value.isObject() || !safe_proto_value.isObject()) {
    JS_ReportErrorASCII(cx, "copySafeMembers: a class without prototype");
    return false;
  }
  JS::RootedObject unsafe_proto(cx, &unsafe_proto_value.toObject());
  JS::RootedObject safe_proto(cx, &safe_proto_value.toObject());
  JS::RootedId iterator_id(
      cx, JS::PropertyKey::Symbol(
              JS::GetWellKnownSymbol(cx, JS::SymbolCode::iterator)));
  bool iterable = false;
  if (!JS_HasPropertyById(cx, unsafe_proto, iterator_id, &iterable)) {
    return false;
  }
  JS::RootedValue probe(cx);
  JS::RootedValue replace(cx);
  if (iterable) {
    JS::RootedObject instance(cx);
    if (!JS::Construct(cx, args[0], JS::HandleValueArray::empty(), &instance)) {
      return false;
    }
    probe.setObject(*instance);
    replace = args[2];
  }
  if (!CopyMissingMembers(cx, unsafe_proto, safe_proto, probe, replace) ||
      !CopyMissingMembers(cx, unsafe, safe, JS::UndefinedHandleValue,
                          JS::UndefinedHandleValue)) {
    return false;
  }
  args.rval().setUndefined();
  return true;
}

}  // namespace

bool DefineCopyProps(JSContext* cx, JS::HandleObject extras,
                     JS::HandleValue wrap_all) {
  JS::RootedObject string_proto(cx);
  JS::RootedValue to_upper_case(cx);
  if (!JS_GetClassPrototype(cx, JSProto_String, &string_proto) ||
      !JS_GetProperty(cx, string_proto, "toUpperCase", &to_upper_case)) {
    return false;
  }
  JS::RootedObject helpers(
      cx, JS_NewObjectWithGivenProto(cx, &kHelpersClass, nullptr));
  if (helpers == nullptr) return false;
  JS::SetReservedSlot(helpers, kWrapAll, wrap_all);
  JS::SetReservedSlot(helpers, kToUpperCase, to_upper_case);
  JSFunction* fun = js::NewFunctionWithReserved(cx, CopyProps, 5, 0,
                                                "copyProps");
  if (fun == nullptr) return false;
  JS::RootedObject fun_obj(cx, JS_GetFunctionObject(fun));
  js::SetFunctionNativeReserved(fun_obj, 0, JS::ObjectValue(*helpers));
  return JS_DefineProperty(cx, extras, "copyProps", fun_obj,
                           JSPROP_ENUMERATE) &&
         JS_DefineFunction(cx, extras, "copySafeMembers", CopySafeMembers, 3,
                           JSPROP_ENUMERATE);
}

}  // namespace internal
}  // namespace v8
