// Named and indexed interceptors. Instances of a template with interceptors
// are proxies whose target is an ordinary instance (it holds the internal
// fields and the real properties). Each operation asks the matching
// callback first; a callback that sets no return value did not intercept,
// and the operation goes on to the target.
#include <js/Conversions.h>
#include <js/PropertyDescriptor.h>

#include "template_records.h"

namespace v8 {
namespace internal {

namespace {

// Reserved slot 0 of the proxy: its ObjectTemplateRecord.
const JSClass kProxyClass =
    PROXY_CLASS_DEF("Object", JSCLASS_HAS_RESERVED_SLOTS(1));
const JSClass kUndetectableProxyClass = PROXY_CLASS_DEF(
    "Object", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_EMULATES_UNDEFINED);

const char kFamily = 0;

bool HasFlag(PropertyHandlerFlags flags, PropertyHandlerFlags flag) {
  return (static_cast<int>(flags) & static_cast<int>(flag)) != 0;
}

// Which interceptor, if any, sees a property key.
struct Key {
  enum Kind { kNone, kNamed, kIndexed } kind = kNone;
  uint32_t index = 0;
  bool non_masking = false;
};

bool IsIndex(JS::HandleId id, uint32_t* index) {
  if (id.isInt()) {
    *index = static_cast<uint32_t>(id.toInt());
    return true;
  }
  return id.isString() && js::StringIsArrayIndex(id.toLinearString(), index);
}

Key Classify(const ObjectTemplateRecord* tmpl, JS::HandleId id) {
  Key key;
  uint32_t index;
  if (IsIndex(id, &index)) {
    if (tmpl->indexed) {
      key.kind = Key::kIndexed;
      key.index = index;
      key.non_masking =
          HasFlag(tmpl->indexed->flags, PropertyHandlerFlags::kNonMasking);
    }
    return key;
  }
  if (!tmpl->named || id.isPrivateName()) return key;
  if (id.isSymbol() && HasFlag(tmpl->named->flags,
                               PropertyHandlerFlags::kOnlyInterceptStrings)) {
    return key;
  }
  key.kind = Key::kNamed;
  key.non_masking =
      HasFlag(tmpl->named->flags, PropertyHandlerFlags::kNonMasking);
  return key;
}

// One interceptor call: the receiver, the proxy (holder) and the key.
class Call {
 public:
  Call(JSContext* cx, JS::HandleObject proxy, JS::HandleValue receiver,
       JS::HandleId id)
      : cx_(cx),
        tmpl_(InterceptorTemplateOf(proxy)),
        proxy_(proxy),
        receiver_(receiver),
        name_(cx) {
    if (!id.isVoid()) {
      key_ = Classify(tmpl_, id);
      if (key_.kind == Key::kNamed) {
        name_ = id.isSymbol() ? JS::SymbolValue(id.toSymbol())
                              : JS::StringValue(id.toString());
      }
    }
  }

  const Key& key() const { return key_; }
  ObjectTemplateRecord* tmpl() const { return tmpl_; }
  Local<Name> name() {
    return Local<Name>::FromSlot(reinterpret_cast<Slot*>(&name_.get()));
  }
  uint32_t index() const { return key_.index; }

  // Runs `invoke(info)` with a PropertyCallbackInfo<T>; `result` is the
  // return value, or a magic value when the callback did not intercept.
  template <class T, class Invoke>
  bool Run(const JS::Heap<JS::Value>& data, JS::MutableHandleValue result,
           Invoke invoke) {
    using PInfo = PropertyCallbackInfo<T>;
    IsolateImpl* iso = tmpl_->isolate;
    JS::RootedValueArray<PInfo::kArgsLength> a(cx_);
    if (receiver_.isObject()) {
      a[PInfo::kThisIndex].set(receiver_);
    } else {
      a[PInfo::kThisIndex].setObject(*proxy_);
    }
    a[PInfo::kHolderIndex].setObject(*proxy_);
    a[PInfo::kDataIndex].set(data);
    a[PInfo::kReturnValueIndex].setMagic(JS_GENERIC_MAGIC);
    a[PInfo::kReturnValueDefaultValueIndex].setMagic(JS_GENERIC_MAGIC);
    PInfo info(reinterpret_cast<Slot*>(a.begin()), iso->api(), false);
    iso->EnterCallback();
    {
      CallbackHandleScope scope(iso);
      invoke(info);
    }
    if (!iso->LeaveCallback()) return false;
    result.set(a[PInfo::kReturnValueIndex]);
    return true;
  }

 private:
  JSContext* cx_;
  ObjectTemplateRecord* tmpl_;
  JS::HandleObject proxy_;
  JS::HandleValue receiver_;
  JS::RootedValue name_;
  Key key_;
};

void NotIntercepted(JS::MutableHandleValue result) {
  result.setMagic(JS_GENERIC_MAGIC);
}

bool Intercepted(JS::HandleValue result) { return !result.isMagic(); }

bool CallGetter(Call& call, JS::MutableHandleValue result) {
  ObjectTemplateRecord* t = call.tmpl();
  NotIntercepted(result);
  if (call.key().kind == Key::kNamed && t->named->getter != nullptr) {
    return call.Run<Value>(t->named->data, result, [&](const auto& info) {
      t->named->getter(call.name(), info);
    });
  }
  if (call.key().kind == Key::kIndexed && t->indexed->getter != nullptr) {
    return call.Run<Value>(t->indexed->data, result, [&](const auto& info) {
      t->indexed->getter(call.index(), info);
    });
  }
  return true;
}

bool CallSetter(Call& call, JS::HandleValue value,
                JS::MutableHandleValue result) {
  ObjectTemplateRecord* t = call.tmpl();
  NotIntercepted(result);
  Local<Value> v = Local<Value>::FromSlot(
      reinterpret_cast<Slot*>(const_cast<JS::Value*>(value.address())));
  if (call.key().kind == Key::kNamed && t->named->setter != nullptr) {
    return call.Run<Value>(t->named->data, result, [&](const auto& info) {
      t->named->setter(call.name(), v, info);
    });
  }
  if (call.key().kind == Key::kIndexed && t->indexed->setter != nullptr) {
    return call.Run<Value>(t->indexed->data, result, [&](const auto& info) {
      t->indexed->setter(call.index(), v, info);
    });
  }
  return true;
}

bool HasQuery(Call& call) {
  ObjectTemplateRecord* t = call.tmpl();
  if (call.key().kind == Key::kNamed) return t->named->query != nullptr;
  if (call.key().kind == Key::kIndexed) return t->indexed->query != nullptr;
  return false;
}

bool CallQuery(Call& call, JS::MutableHandleValue result) {
  ObjectTemplateRecord* t = call.tmpl();
  NotIntercepted(result);
  if (call.key().kind == Key::kNamed && t->named->query != nullptr) {
    return call.Run<Integer>(t->named->data, result, [&](const auto& info) {
      t->named->query(call.name(), info);
    });
  }
  if (call.key().kind == Key::kIndexed && t->indexed->query != nullptr) {
    return call.Run<Integer>(t->indexed->data, result, [&](const auto& info) {
      t->indexed->query(call.index(), info);
    });
  }
  return true;
}

bool CallDeleter(Call& call, JS::MutableHandleValue result) {
  ObjectTemplateRecord* t = call.tmpl();
  NotIntercepted(result);
  if (call.key().kind == Key::kNamed && t->named->deleter != nullptr) {
    return call.Run<Boolean>(t->named->data, result, [&](const auto& info) {
      t->named->deleter(call.name(), info);
    });
  }
  if (call.key().kind == Key::kIndexed && t->indexed->deleter != nullptr) {
    return call.Run<Boolean>(t->indexed->data, result, [&](const auto& info) {
      t->indexed->deleter(call.index(), info);
    });
  }
  return true;
}

bool HasDescriptor(Call& call) {
  ObjectTemplateRecord* t = call.tmpl();
  return (call.key().kind == Key::kNamed && t->named->descriptor != nullptr) ||
         (call.key().kind == Key::kIndexed && t->indexed->descriptor != nullptr);
}

bool CallDescriptor(Call& call, JS::MutableHandleValue result) {
  ObjectTemplateRecord* t = call.tmpl();
  NotIntercepted(result);
  if (call.key().kind == Key::kNamed && t->named->descriptor != nullptr) {
    return call.Run<Value>(t->named->data, result, [&](const auto& info) {
      t->named->descriptor(call.name(), info);
    });
  }
  if (call.key().kind == Key::kIndexed && t->indexed->descriptor != nullptr) {
    return call.Run<Value>(t->indexed->data, result, [&](const auto& info) {
      t->indexed->descriptor(call.index(), info);
    });
  }
  return true;
}

// The v8::PropertyDescriptor a definer sees for `desc`.
std::unique_ptr<PropertyDescriptor> ToApiDescriptor(
    IsolateImpl* iso, JS::Handle<JS::PropertyDescriptor> desc) {
  std::unique_ptr<PropertyDescriptor> out;
  if (desc.isAccessorDescriptor()) {
    auto object_or_undefined = [&](JSObject* obj) {
      return iso->NewLocal<Value>(obj != nullptr ? JS::ObjectValue(*obj)
                                                 : JS::UndefinedValue());
    };
    out = std::make_unique<PropertyDescriptor>(
        object_or_undefined(desc.hasGetter() ? desc.getter() : nullptr),
        object_or_undefined(desc.hasSetter() ? desc.setter() : nullptr));
  } else if (desc.hasValue() && desc.hasWritable()) {
    out = std::make_unique<PropertyDescriptor>(
        iso->NewLocal<Value>(desc.value()), desc.writable());
  } else if (desc.hasValue()) {
    out = std::make_unique<PropertyDescriptor>(
        iso->NewLocal<Value>(desc.value()));
  } else {
    out = std::make_unique<PropertyDescriptor>();
  }
  if (desc.hasEnumerable()) out->set_enumerable(desc.enumerable());
  if (desc.hasConfigurable()) out->set_configurable(desc.configurable());
  return out;
}

bool CallDefiner(Call& call, JS::Handle<JS::PropertyDescriptor> desc,
                 JS::MutableHandleValue result) {
  ObjectTemplateRecord* t = call.tmpl();
  IsolateImpl* iso = t->isolate;
  NotIntercepted(result);
  if (call.key().kind == Key::kNamed && t->named->definer != nullptr) {
    return call.Run<Value>(t->named->data, result, [&](const auto& info) {
      t->named->definer(call.name(), *ToApiDescriptor(iso, desc), info);
    });
  }
  if (call.key().kind == Key::kIndexed && t->indexed->definer != nullptr) {
    return call.Run<Value>(t->indexed->data, result, [&](const auto& info) {
      t->indexed->definer(call.index(), *ToApiDescriptor(iso, desc), info);
    });
  }
  return true;
}

// Appends the keys an enumerator returns.
template <class Enumerator>
bool CollectEnumerated(JSContext* cx, Call& call,
                       const JS::Heap<JS::Value>& data, Enumerator enumerator,
                       JS::MutableHandleIdVector props) {
  JS::RootedValue result(cx);
  if (!call.Run<Array>(data, &result,
                       [&](const auto& info) { enumerator(info); })) {
    return false;
  }
  if (!result.isObject()) return true;
  JS::RootedObject array(cx, &result.toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  JS::RootedIdVector ids(cx);
  JS::RootedValue element(cx);
  JS::RootedId id(cx);
  for (uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, array, i, &element) ||
        !JS_ValueToId(cx, element, &id) || !ids.append(id)) {
      return false;
    }
  }
  return js::AppendUnique(cx, props, ids);
}

class InterceptorHandler : public js::BaseProxyHandler {
 public:
  constexpr InterceptorHandler() : js::BaseProxyHandler(&kFamily) {}

  bool canNurseryAllocate() const override { return true; }

  bool getOwnPropertyDescriptor(
      JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
      JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc)
      const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    JS::RootedValue self(cx, JS::ObjectValue(*proxy));
    Call call(cx, proxy, self, id);
    if (call.key().kind == Key::kNone) {
      return JS_GetOwnPropertyDescriptorById(cx, target, id, desc);
    }
    if (call.key().non_masking) {
      if (!JS_GetOwnPropertyDescriptorById(cx, target, id, desc)) return false;
      if (desc.isSome()) return true;
    }
    JS::RootedValue result(cx);
    if (!CallDescriptor(call, &result)) return false;
    if (Intercepted(result)) {
      JS::Rooted<JS::PropertyDescriptor> pd(cx);
      if (!JS::ObjectToCompletePropertyDescriptor(cx, proxy, result, &pd)) {
        return false;
      }
      desc.set(mozilla::Some(pd.get()));
      return true;
    }
    // A descriptor callback that declines leaves a real property of the
    // target as it is (V8 lists such properties by their own attributes).
    // Otherwise the query gives the attributes and the getter the value;
    // with neither, a getter that answers means an ordinary data property.
    if (HasDescriptor(call)) {
      if (!JS_GetOwnPropertyDescriptorById(cx, target, id, desc)) return false;
      if (desc.isSome()) return true;
    }
    JS::RootedValue attributes(cx);
    if (!CallQuery(call, &attributes)) return false;
    bool queried = Intercepted(attributes);
    if (HasQuery(call) && !queried) {
      return JS_GetOwnPropertyDescriptorById(cx, target, id, desc);
    }
    JS::RootedValue value(cx);
    if (!CallGetter(call, &value)) return false;
    if (!queried && !Intercepted(value)) {
      return JS_GetOwnPropertyDescriptorById(cx, target, id, desc);
    }
    if (!Intercepted(value)) value.setUndefined();
    int bits = 0;
    if (queried && attributes.isNumber()) {
      bits = static_cast<int>(attributes.toNumber());
    }
    desc.set(mozilla::Some(JS::PropertyDescriptor::Data(
        value, ToJsAttributes(static_cast<PropertyAttribute>(bits)))));
    return true;
  }

  bool defineProperty(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
                      JS::Handle<JS::PropertyDescriptor> desc,
                      JS::ObjectOpResult& result) const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    JS::RootedValue self(cx, JS::ObjectValue(*proxy));
    Call call(cx, proxy, self, id);
    if (call.key().kind != Key::kNone) {
      JS::RootedValue answer(cx);
      if (!CallDefiner(call, desc, &answer)) return false;
      if (Intercepted(answer)) return result.succeed();
    }
    return JS_DefinePropertyById(cx, target, id, desc, result);
  }

  bool ownPropertyKeys(JSContext* cx, JS::HandleObject proxy,
                       JS::MutableHandleIdVector props) const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    ObjectTemplateRecord* t = InterceptorTemplateOf(proxy);
    JS::RootedIdVector own(cx);
    if (!js::GetPropertyKeys(cx, target,
                             JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS,
                             &own)) {
      return false;
    }
    // Indices first, then names, as V8 lists them.
    JS::RootedIdVector names(cx);
    JS::RootedId id(cx);
    for (size_t i = 0; i < own.length(); ++i) {
      id = own[i];
      uint32_t index;
      if (!(IsIndex(id, &index) ? props.append(id) : names.append(id))) {
        return false;
      }
    }
    JS::RootedValue self(cx, JS::ObjectValue(*proxy));
    JS::RootedId none(cx, JS::PropertyKey::Void());
    Call call(cx, proxy, self, none);
    if (t->indexed && t->indexed->enumerator != nullptr &&
        !CollectEnumerated(cx, call, t->indexed->data, t->indexed->enumerator,
                           props)) {
      return false;
    }
    if (!js::AppendUnique(cx, props, names)) return false;
    if (t->named && t->named->enumerator != nullptr &&
        !CollectEnumerated(cx, call, t->named->data, t->named->enumerator,
                           props)) {
      return false;
    }
    return true;
  }

  bool delete_(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
               JS::ObjectOpResult& result) const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    JS::RootedValue self(cx, JS::ObjectValue(*proxy));
    Call call(cx, proxy, self, id);
    if (call.key().kind != Key::kNone) {
      JS::RootedValue answer(cx);
      if (!CallDeleter(call, &answer)) return false;
      if (Intercepted(answer)) {
        return JS::ToBoolean(answer) ? result.succeed()
                                     : result.failCantDelete();
      }
    }
    return JS_DeletePropertyById(cx, target, id, result);
  }

  // The prototype lives on the target (the proxy's is lazy).
  bool getPrototypeIfOrdinary(JSContext*, JS::HandleObject, bool* is_ordinary,
                              JS::MutableHandleObject) const override {
    *is_ordinary = false;
    return true;
  }
  bool getPrototype(JSContext* cx, JS::HandleObject proxy,
                    JS::MutableHandleObject protop) const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    return JS_GetPrototype(cx, target, protop);
  }
  bool setPrototype(JSContext* cx, JS::HandleObject proxy,
                    JS::HandleObject proto,
                    JS::ObjectOpResult& result) const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    if (!JS_SetPrototype(cx, target, proto)) return false;
    return result.succeed();
  }
  bool setImmutablePrototype(JSContext* cx, JS::HandleObject proxy,
                             bool* succeeded) const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    return JS_SetImmutablePrototype(cx, target, succeeded);
  }

  bool preventExtensions(JSContext* cx, JS::HandleObject proxy,
                         JS::ObjectOpResult& result) const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    return JS_PreventExtensions(cx, target, result);
  }
  bool isExtensible(JSContext* cx, JS::HandleObject proxy,
                    bool* extensible) const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    return JS_IsExtensible(cx, target, extensible);
  }

  bool has(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
           bool* bp) const override {
    return HasImpl(cx, proxy, id, bp, /*own=*/false);
  }
  bool hasOwn(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
              bool* bp) const override {
    return HasImpl(cx, proxy, id, bp, /*own=*/true);
  }

  bool get(JSContext* cx, JS::HandleObject proxy, JS::HandleValue receiver,
           JS::HandleId id, JS::MutableHandleValue vp) const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    Call call(cx, proxy, receiver, id);
    if (call.key().kind != Key::kNone) {
      bool found = false;
      if (call.key().non_masking &&
          !JS_HasPropertyById(cx, target, id, &found)) {
        return false;
      }
      if (!found) {
        JS::RootedValue result(cx);
        if (!CallGetter(call, &result)) return false;
        if (Intercepted(result)) {
          vp.set(result);
          return true;
        }
      }
    }
    return JS_ForwardGetPropertyTo(cx, target, id, receiver, vp);
  }

  bool set(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
           JS::HandleValue v, JS::HandleValue receiver,
           JS::ObjectOpResult& result) const override {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    Call call(cx, proxy, receiver, id);
    if (call.key().kind != Key::kNone) {
      bool found = false;
      if (call.key().non_masking &&
          !JS_HasPropertyById(cx, target, id, &found)) {
        return false;
      }
      if (!found) {
        JS::RootedValue answer(cx);
        if (!CallSetter(call, v, &answer)) return false;
        if (Intercepted(answer)) return result.succeed();
      }
    }
    // Not intercepted: the target holds the object's real properties.
    bool self = receiver.isObject() && &receiver.toObject() == proxy;
    JS::RootedValue storage_receiver(
        cx, self ? JS::ObjectValue(*target) : receiver.get());
    return JS_ForwardSetPropertyTo(cx, target, id, v, storage_receiver, result);
  }

  bool call(JSContext* cx, JS::HandleObject proxy,
            const JS::CallArgs& args) const override {
    return CallAsFunctionHandler(cx, InterceptorTemplateOf(proxy), proxy, args);
  }
  bool construct(JSContext* cx, JS::HandleObject proxy,
                 const JS::CallArgs& args) const override {
    return CallAsFunctionHandler(cx, InterceptorTemplateOf(proxy), proxy, args);
  }
  bool isCallable(JSObject* obj) const override {
    return InterceptorTemplateOf(obj)->call_handler != nullptr;
  }
  bool isConstructor(JSObject* obj) const override { return isCallable(obj); }

  const char* className(JSContext*, JS::HandleObject) const override {
    return "Object";
  }

 private:
  // `in` (own = false) and hasOwnProperty (own = true). A query callback
  // answers presence; without one a getter that answers does.
  static bool HasImpl(JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
                      bool* bp, bool own) {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    auto fallback = [&] {
      return own ? JS_HasOwnPropertyById(cx, target, id, bp)
                 : JS_HasPropertyById(cx, target, id, bp);
    };
    JS::RootedValue self(cx, JS::ObjectValue(*proxy));
    Call call(cx, proxy, self, id);
    if (call.key().kind == Key::kNone) return fallback();
    if (call.key().non_masking) {
      if (!fallback()) return false;
      if (*bp) return true;
    }
    JS::RootedValue result(cx);
    if (HasQuery(call)) {
      if (!CallQuery(call, &result)) return false;
    } else if (!CallGetter(call, &result)) {
      return false;
    }
    if (Intercepted(result)) {
      *bp = true;
      return true;
    }
    return fallback();
  }
};

const InterceptorHandler kHandler;

}  // namespace

bool IsInterceptorProxy(const JSObject* obj) {
  return js::IsProxy(obj) && js::GetProxyHandler(obj) == &kHandler;
}

ObjectTemplateRecord* InterceptorTemplateOf(const JSObject* proxy) {
  return static_cast<ObjectTemplateRecord*>(static_cast<RecordHeader*>(
      js::GetProxyReservedSlot(proxy, 0).toPrivate()));
}

JSObject* NewInterceptorProxyFor(JSContext* cx, JS::HandleObject target,
                                 ObjectTemplateRecord* tmpl) {
  JS::RootedValue priv(cx, JS::ObjectValue(*target));
  js::ProxyOptions options;
  options.setLazyProto(true);
  options.setClass(tmpl->undetectable ? &kUndetectableProxyClass
                                      : &kProxyClass);
  JSObject* proxy = js::NewProxyObject(cx, &kHandler, priv, nullptr, options);
  if (proxy == nullptr) return nullptr;
  js::SetProxyReservedSlot(proxy, 0,
                           JS::PrivateValue(static_cast<RecordHeader*>(tmpl)));
  return proxy;
}

}  // namespace internal
}  // namespace v8
