// Templates and what they make: template records, per-context template
// functions, instances with internal fields, accessors, global templates.
#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include <map>

#include "template_records.h"

namespace v8 {
namespace internal {

// ---------------------------------------------------------------------------
// Records

namespace {

// One TemplateState per isolate. An isolate lives on one thread, so the
// last lookup is cached per thread.
std::mutex g_states_mutex;
std::unordered_map<IsolateImpl*, TemplateState*> g_states;
thread_local IsolateImpl* t_state_isolate = nullptr;
thread_local TemplateState* t_state = nullptr;

void TraceProperties(JSTracer* trc, TemplateRecord* record) {
  for (TemplateProperty& p : record->properties) {
    JS::TraceEdge(trc, &p.name, "template property name");
    JS::TraceEdge(trc, &p.value, "template property value");
  }
}

}  // namespace

TemplateState::TemplateState(IsolateImpl* isolate) : isolate_(isolate) {
  tracer_id_ = isolate->AddRootTracer([this](JSTracer* trc) { Trace(trc); });
}

TemplateState::~TemplateState() { isolate_->RemoveRootTracer(tracer_id_); }

TemplateState* TemplateState::Get(IsolateImpl* isolate) {
  if (V8_LIKELY(t_state_isolate == isolate)) return t_state;
  TemplateState* state;
  {
    std::lock_guard<std::mutex> lock(g_states_mutex);
    auto it = g_states.find(isolate);
    if (it != g_states.end()) {
      state = it->second;
    } else {
      state = new TemplateState(isolate);
      g_states.emplace(isolate, state);
      isolate->dispose_hooks.push_back([isolate] {
        TemplateState* dead = nullptr;
        {
          std::lock_guard<std::mutex> lock(g_states_mutex);
          auto found = g_states.find(isolate);
          if (found == g_states.end()) return;
          dead = found->second;
          g_states.erase(found);
        }
        if (t_state_isolate == isolate) {
          t_state_isolate = nullptr;
          t_state = nullptr;
        }
        delete dead;
      });
    }
  }
  t_state_isolate = isolate;
  t_state = state;
  return state;
}

void TemplateState::Trace(JSTracer* trc) {
  // Every edge here is a JS::Heap, whose write barrier puts it in the store
  // buffer while it points into the nursery: a minor collection finds and
  // updates it there, so only full collections need the whole walk.
  if (JS::RuntimeHeapIsMinorCollecting()) return;
  for (auto& f : functions_) {
    TraceProperties(trc, f.get());
    JS::TraceEdge(trc, &f->data, "function template data");
    JS::TraceEdge(trc, &f->class_name, "function template class name");
  }
  for (auto& o : objects_) {
    TraceProperties(trc, o.get());
    JS::TraceEdge(trc, &o->call_data, "call handler data");
    if (o->named) JS::TraceEdge(trc, &o->named->data, "interceptor data");
    if (o->indexed) JS::TraceEdge(trc, &o->indexed->data, "interceptor data");
  }
}

FunctionTemplateRecord* TemplateState::NewFunctionTemplate() {
  auto record = std::make_unique<FunctionTemplateRecord>();
  record->kind = RecordKind::kFunctionTemplate;
  record->isolate = isolate_;
  FunctionTemplateRecord* raw = record.get();
  functions_.push_back(std::move(record));
  live_.insert(static_cast<RecordHeader*>(raw));
  return raw;
}

ObjectTemplateRecord* TemplateState::NewObjectTemplate() {
  auto record = std::make_unique<ObjectTemplateRecord>();
  record->kind = RecordKind::kObjectTemplate;
  record->isolate = isolate_;
  ObjectTemplateRecord* raw = record.get();
  objects_.push_back(std::move(record));
  live_.insert(static_cast<RecordHeader*>(raw));
  return raw;
}

SignatureRecord* TemplateState::NewSignature(RecordKind kind) {
  auto record = std::make_unique<SignatureRecord>();
  record->kind = kind;
  SignatureRecord* raw = record.get();
  signatures_.push_back(std::move(record));
  live_.insert(static_cast<RecordHeader*>(raw));
  return raw;
}

const AccessorCallbacks* TemplateState::Intern(const AccessorCallbacks& c) {
  for (auto& a : accessors_) {
    if (a->getter == c.getter && a->setter == c.setter &&
        a->string_getter == c.string_getter &&
        a->string_setter == c.string_setter && a->kind == c.kind &&
        a->attributes == c.attributes && a->receiver == c.receiver) {
      return a.get();
    }
  }
  accessors_.push_back(std::make_unique<AccessorCallbacks>(c));
  return accessors_.back().get();
}

FunctionTemplateRecord* TemplateState::CallbackRecord(
    FunctionCallback callback, ConstructorBehavior behavior) {
  auto key = std::make_pair(callback, behavior);
  auto it = callback_records_.find(key);
  if (it != callback_records_.end()) return it->second;
  FunctionTemplateRecord* record = NewFunctionTemplate();
  record->callback = callback;
  record->behavior = behavior;
  // Never handed out as a template handle.
  live_.erase(static_cast<RecordHeader*>(record));
  callback_records_.emplace(key, record);
  return record;
}

JS::HandleId TemplateState::PrototypeId(JSContext* cx) {
  if (V8_UNLIKELY(prototype_id_.isVoid())) {
    JSString* atom = JS_AtomizeAndPinString(cx, "prototype");
    if (atom == nullptr) Fatal("v8::ObjectTemplate", "out of memory");
    prototype_id_ = JS::PropertyKey::fromPinnedString(atom);
  }
  return JS::HandleId::fromMarkedLocation(&prototype_id_);
}

const RecordHeader* TemplateRecordOf(IsolateImpl* isolate, const JS::Value& v) {
  if (!v.isDouble()) return nullptr;
  const void* p = v.toPrivate();
  if (!TemplateState::Get(isolate)->IsLive(p)) return nullptr;
  return static_cast<const RecordHeader*>(p);
}

// ---------------------------------------------------------------------------
// Instances

namespace {

bool InstanceCallHook(JSContext* cx, unsigned argc, JS::Value* vp);

const JSClassOps kInstanceOps = {};
const JSClassOps kCallableInstanceOps = {
    nullptr,           // addProperty
    nullptr,           // delProperty
    nullptr,           // enumerate
    nullptr,           // newEnumerate
    nullptr,           // resolve
    nullptr,           // mayResolve
    nullptr,           // finalize
    InstanceCallHook,  // call
    InstanceCallHook,  // construct
    nullptr,           // trace
};

// obj.prototype.
bool GetPrototypeOf(JSContext* cx, IsolateImpl* iso, JS::HandleObject obj,
                    JS::MutableHandleValue out) {
  return JS_GetPropertyById(cx, obj, TemplateState::Get(iso)->PrototypeId(cx),
                            out);
}

// One class per (field count, callable, undetectable); classes live for
// the whole process.
const JSClass* InstanceClass(int fields, bool callable, bool undetectable) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<JSClass>> classes;
  int key = fields * 4 + (callable ? 2 : 0) + (undetectable ? 1 : 0);
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = classes[key];
  if (!slot) {
    auto clasp = std::make_unique<JSClass>();
    clasp->name = "Object";
    clasp->flags = JSCLASS_HAS_RESERVED_SLOTS(kInstanceFirstField +
                                              static_cast<uint32_t>(fields)) |
                   (undetectable ? JSCLASS_EMULATES_UNDEFINED : 0);
    clasp->cOps = callable ? &kCallableInstanceOps : &kInstanceOps;
    slot = std::move(clasp);
  }
  return slot.get();
}

// Where a context global keeps the template it was made from.
constexpr char kGlobalTemplateKey[] = "templates.global";

ObjectTemplateRecord* GlobalTemplate(JSObject* global) {
  // A global still being made has no record yet.
  if (JS::GetReservedSlot(global, kGlobalContextData).isUndefined()) {
    return nullptr;
  }
  ContextData* data = GetContextData(global);
  auto it = data->named_values.find(kGlobalTemplateKey);
  if (it == data->named_values.end()) return nullptr;
  return static_cast<ObjectTemplateRecord*>(
      static_cast<RecordHeader*>(it->second.unbarrieredGet().toPrivate()));
}

bool InstanceCallHook(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx, &args.callee());
  return CallAsFunctionHandler(cx, CreatingTemplate(self), self, args);
}

}  // namespace

bool CallAsFunctionHandler(JSContext* cx, ObjectTemplateRecord* tmpl,
                           JS::HandleObject holder, const JS::CallArgs& args) {
  JS::RootedObject this_obj(cx);
  if (args.isConstructing()) {
    JS::RootedObject new_target(cx, &args.newTarget().toObject());
    JS::RootedValue proto(cx);
    if (!GetPrototypeOf(cx, tmpl->isolate, new_target, &proto)) return false;
    JS::RootedObject proto_obj(cx, proto.isObject()
                                       ? &proto.toObject()
                                       : JS::GetRealmObjectPrototype(cx));
    this_obj = JS_NewObjectWithGivenProto(cx, nullptr, proto_obj);
    if (this_obj == nullptr) return false;
  } else if (!args.computeThis(cx, &this_obj)) {
    return false;
  }
  JS::RootedValue data(cx, tmpl->call_data);
  return InvokeFunctionCallback(cx, tmpl->isolate, tmpl->call_handler, data,
                                args, this_obj, holder);
}

bool IsInstanceClass(const JSClass* clasp) {
  return clasp->cOps == &kInstanceOps || clasp->cOps == &kCallableInstanceOps;
}

ObjectTemplateRecord* CreatingTemplate(JSObject* obj) {
  const JSClass* clasp = JS::GetClass(obj);
  if (IsInstanceClass(clasp)) {
    return static_cast<ObjectTemplateRecord*>(static_cast<RecordHeader*>(
        JS::GetReservedSlot(obj, kInstanceTemplateSlot).toPrivate()));
  }
  if (IsInterceptorProxy(obj)) return InterceptorTemplateOf(obj);
  if (clasp == GlobalClass()) return GlobalTemplate(obj);
  return nullptr;
}

bool IsTemplateInstance(FunctionTemplateRecord* tmpl, JSObject* obj) {
  ObjectTemplateRecord* made_by = CreatingTemplate(obj);
  if (made_by == nullptr) return false;
  for (FunctionTemplateRecord* f = made_by->constructor; f != nullptr;
       f = f->parent) {
    if (f == tmpl) return true;
  }
  return false;
}

JSObject* StorageOf(JSObject* obj) {
  return IsInterceptorProxy(obj) ? js::GetProxyTargetObject(obj) : obj;
}

JSObject* InternalFieldHolder(JSObject* obj, uint32_t* count) {
  if (IsInterceptorProxy(obj)) obj = js::GetProxyTargetObject(obj);
  const JSClass* clasp = JS::GetClass(obj);
  if (IsInstanceClass(clasp)) {
    *count = JSCLASS_RESERVED_SLOTS(clasp) - kInstanceFirstField;
    return obj;
  }
  if (clasp == GlobalClass()) {
    ObjectTemplateRecord* tmpl = GlobalTemplate(obj);
    *count = tmpl != nullptr ? tmpl->internal_field_count : 0;
    return obj;
  }
  *count = 0;
  return nullptr;
}

ObjectTemplateRecord* InstanceTemplateOf(FunctionTemplateRecord* tmpl) {
  if (tmpl->instance_template == nullptr) {
    ObjectTemplateRecord* instance =
        TemplateState::Get(tmpl->isolate)->NewObjectTemplate();
    instance->constructor = tmpl;
    tmpl->instance_template = instance;
  }
  return tmpl->instance_template;
}

// ---------------------------------------------------------------------------
// Accessors: native getter and setter functions that share a binding
// object with the property's name, data and holder.

namespace {

enum BindingSlot : uint32_t {
  kBindingCallbacks,  // const AccessorCallbacks* (private)
  kBindingName,
  kBindingData,
  kBindingHolder,
  kBindingSlotCount
};

const JSClass kAccessorBindingClass = {
    "AccessorBinding", JSCLASS_HAS_RESERVED_SLOTS(kBindingSlotCount),
    nullptr,           nullptr,
    nullptr,           nullptr};

using PInfo = PropertyCallbackInfo<Value>;
// The implicit values of a property callback, then the property name.
constexpr int kNameIndex = PInfo::kArgsLength;
using PropertyArgs = JS::RootedValueArray<PInfo::kArgsLength + 1>;

struct AccessorCall {
  JSObject* binding;
  const AccessorCallbacks* callbacks;
};

AccessorCall BindingOf(const JS::CallArgs& args) {
  JSObject* binding = &FunctionSlot(&args.callee(), 0).toObject();
  return {binding,
          static_cast<const AccessorCallbacks*>(
              JS::GetReservedSlot(binding, kBindingCallbacks).toPrivate())};
}

// Fills this/holder/data/name; false with an exception for a receiver the
// accessor's signature rejects.
bool PrepareAccessorCall(JSContext* cx, const JS::CallArgs& args,
                         const AccessorCall& call, PropertyArgs& a) {
  // Read first: boxing a primitive receiver may move the binding.
  a[PInfo::kHolderIndex].set(JS::GetReservedSlot(call.binding, kBindingHolder));
  a[PInfo::kDataIndex].set(JS::GetReservedSlot(call.binding, kBindingData));
  a[kNameIndex].set(JS::GetReservedSlot(call.binding, kBindingName));
  JS::RootedObject receiver(cx);
  if (!args.computeThis(cx, &receiver)) return false;
  if (call.callbacks->receiver != nullptr &&
      !IsTemplateInstance(call.callbacks->receiver, receiver)) {
    return ThrowIllegalInvocation(cx);
  }
  a[PInfo::kThisIndex].setObject(*receiver);
  return true;
}

// Replaces the accessor with a data property holding `value`.
bool ReplaceWithData(JSContext* cx, JS::HandleObject obj, JS::HandleValue name,
                     JS::HandleValue value, unsigned attrs) {
  JS::RootedObject storage(cx, StorageOf(obj));
  JS::RootedId id(cx);
  if (!JS_ValueToId(cx, name, &id)) return false;
  return JS_DefinePropertyById(cx, storage, id, value, attrs);
}

bool AccessorGetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  AccessorCall call = BindingOf(args);
  const AccessorCallbacks* callbacks = call.callbacks;
  PropertyArgs a(cx);
  if (!PrepareAccessorCall(cx, args, call, a)) return false;
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  PInfo info(reinterpret_cast<Slot*>(a.begin()), iso->api(), false);
  iso->EnterCallback();
  {
    CallbackHandleScope scope(iso);
    Local<Name> name =
        Local<Name>::FromSlot(reinterpret_cast<Slot*>(&a[kNameIndex].get()));
    if (callbacks->getter != nullptr) {
      callbacks->getter(name, info);
    } else if (callbacks->string_getter != nullptr) {
      callbacks->string_getter(name.As<String>(), info);
    }
  }
  if (!iso->LeaveCallback()) return false;
  args.rval().set(a[PInfo::kReturnValueIndex]);
  if (callbacks->kind == AccessorCallbacks::kLazyData) {
    JS::RootedObject holder(cx, &a[PInfo::kHolderIndex].toObject());
    return ReplaceWithData(cx, holder, a[kNameIndex], args.rval(),
                           ToJsAttributes(callbacks->attributes));
  }
  return true;
}

bool AccessorSetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  AccessorCall call = BindingOf(args);
  const AccessorCallbacks* callbacks = call.callbacks;
  PropertyArgs a(cx);
  if (!PrepareAccessorCall(cx, args, call, a)) return false;
  args.rval().setUndefined();
  if (!callbacks->has_setter()) {
    // SetAccessor without a setter ignores writes; the data-like kinds
    // become a plain data property on the receiver, as data would.
    if (callbacks->kind == AccessorCallbacks::kAccessor) return true;
    JS::RootedObject receiver(cx, &a[PInfo::kThisIndex].toObject());
    bool own = receiver == &a[PInfo::kHolderIndex].toObject();
    unsigned attrs =
        own ? ToJsAttributes(callbacks->attributes) : JSPROP_ENUMERATE;
    return ReplaceWithData(cx, receiver, a[kNameIndex], args.get(0), attrs);
  }
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  PropertyCallbackInfo<void> info(reinterpret_cast<Slot*>(a.begin()),
                                  iso->api(), false);
  iso->EnterCallback();
  {
    CallbackHandleScope scope(iso);
    Local<Name> name =
        Local<Name>::FromSlot(reinterpret_cast<Slot*>(&a[kNameIndex].get()));
    Local<Value> value = Local<Value>::FromSlot(
        reinterpret_cast<Slot*>(const_cast<JS::Value*>(args.get(0).address())));
    if (callbacks->setter != nullptr) {
      callbacks->setter(name, value, info);
    } else {
      callbacks->string_setter(name.As<String>(), value, info);
    }
  }
  return iso->LeaveCallback();
}

// Defines `name` on `storage` as a native accessor whose Holder() is
// `holder`. *ok is false when the object refused the definition.
bool DefineNativeAccessor(JSContext* cx, JS::HandleObject storage,
                          JS::HandleObject holder, JS::HandleValue name,
                          const AccessorCallbacks* callbacks,
                          JS::HandleValue data, bool* ok) {
  JS::RootedId id(cx);
  if (!JS_ValueToId(cx, name, &id)) return false;
  JS::RootedObject binding(cx, JS_NewObject(cx, &kAccessorBindingClass));
  if (binding == nullptr) return false;
  JS::SetReservedSlot(
      binding, kBindingCallbacks,
      JS::PrivateValue(const_cast<AccessorCallbacks*>(callbacks)));
  JS::SetReservedSlot(binding, kBindingName, name);
  JS::SetReservedSlot(binding, kBindingData, data);
  JS::SetReservedSlot(binding, kBindingHolder, JS::ObjectValue(*holder));

  PropertyAttribute attributes = callbacks->attributes;
  bool read_only = (attributes & ReadOnly) != 0;
  bool needs_setter = callbacks->has_setter() ||
                      callbacks->kind == AccessorCallbacks::kAccessor ||
                      !read_only;
  JS::RootedObject getter(cx), setter(cx);
  getter =
      NewNativeFunction(cx, AccessorGetter, 0, 0, JS::VoidHandlePropertyKey,
                        JS::ObjectValue(*binding), JS::UndefinedValue());
  if (getter == nullptr) return false;
  if (needs_setter) {
    setter =
        NewNativeFunction(cx, AccessorSetter, 1, 0, JS::VoidHandlePropertyKey,
                          JS::ObjectValue(*binding), JS::UndefinedValue());
    if (setter == nullptr) return false;
  }
  unsigned attrs = ToJsAttributes(attributes) & ~JSPROP_READONLY;
  // Data-like accessors may turn into data properties later, which a
  // non-configurable accessor could not.
  if (callbacks->kind != AccessorCallbacks::kAccessor &&
      !callbacks->has_setter()) {
    attrs &= ~JSPROP_PERMANENT;
  }
  JS::Rooted<JS::PropertyDescriptor> desc(
      cx, JS::PropertyDescriptor::Accessor(getter, setter, attrs));
  JS::ObjectOpResult result;
  if (!JS_DefinePropertyById(cx, storage, id, desc, result)) return false;
  *ok = result.ok();
  return true;
}

bool IntrinsicValue(JSContext* cx, Intrinsic intrinsic,
                    JS::MutableHandleValue out) {
  JS::RootedObject holder(cx);
  const char* property = nullptr;
  switch (intrinsic) {
    case kArrayPrototype:
      holder = JS::GetRealmArrayPrototype(cx);
      break;
    case kErrorPrototype:
      holder = JS::GetRealmErrorPrototype(cx);
      break;
    case kIteratorPrototype:
      holder = JS::GetRealmIteratorPrototype(cx);
      break;
    case kObjProto_valueOf:
      holder = JS::GetRealmObjectPrototype(cx);
      property = "valueOf";
      break;
    case kArrayProto_entries:
    case kArrayProto_forEach:
    case kArrayProto_keys:
    case kArrayProto_values: {
      static const char* const kNames[] = {"entries", "forEach", "keys",
                                           "values"};
      holder = JS::GetRealmArrayPrototype(cx);
      property = kNames[intrinsic - kArrayProto_entries];
      break;
    }
    case kAsyncIteratorPrototype: {
      // %AsyncIteratorPrototype% has no name; reach it from an async
      // generator's prototype chain.
      static const char kSource[] = "(async function* () {})";
      JS::CompileOptions options(cx);
      options.setFileAndLine("intrinsic", 1);
      JS::SourceText<mozilla::Utf8Unit> text;
      JS::RootedValue fn(cx);
      if (!text.init(cx, kSource, sizeof(kSource) - 1,
                     JS::SourceOwnership::Borrowed) ||
          !JS::Evaluate(cx, options, text, &fn)) {
        return false;
      }
      JS::RootedObject fn_obj(cx, &fn.toObject());
      JS::RootedValue generator_proto(cx);
      if (!JS_GetProperty(cx, fn_obj, "prototype", &generator_proto)) {
        return false;
      }
      holder = &generator_proto.toObject();
      for (int i = 0; i < 2; ++i) {
        if (!JS_GetPrototype(cx, holder, &holder)) return false;
      }
      break;
    }
  }
  if (holder == nullptr) return false;
  if (property == nullptr) {
    out.setObject(*holder);
    return true;
  }
  return JS_GetProperty(cx, holder, property, out);
}

// Template property values hold templates; objects are instantiated in
// the current realm.
bool InstantiateValue(JSContext* cx, RecordHeader* tmpl,
                      JS::MutableHandleValue out) {
  JS::RootedObject obj(cx);
  if (tmpl->kind == RecordKind::kFunctionTemplate) {
    if (!GetTemplateFunction(cx, static_cast<FunctionTemplateRecord*>(tmpl),
                             &obj)) {
      return false;
    }
  } else if (!NewTemplateInstance(cx, static_cast<ObjectTemplateRecord*>(tmpl),
                                  nullptr, nullptr, &obj)) {
    return false;
  }
  out.setObject(*obj);
  return true;
}

bool SetPrivateProperty(JSContext* cx, JS::HandleObject obj,
                        JS::HandleValue key, JS::HandleValue value) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  HandleScope scope(iso->api());
  Local<Context> context = iso->NewLocal<Context>(JS::CurrentGlobalOrNull(cx));
  Local<Object> target = iso->NewLocal<Object>(obj.get());
  // Private properties never fail (or fail loudly themselves).
  target
      ->SetPrivate(context, iso->NewLocal<Private>(key.get()),
                   iso->NewLocal<Value>(value.get()))
      .Check();
  return true;
}

// Copies the properties of `tmpl` onto `storage`; accessors report
// `holder` as their Holder().
bool ApplyProperties(JSContext* cx, TemplateRecord* tmpl,
                     JS::HandleObject storage, JS::HandleObject holder) {
  JS::RootedValue name(cx);
  JS::RootedValue value(cx);
  JS::RootedId id(cx);
  for (size_t i = 0; i < tmpl->properties.size(); ++i) {
    const TemplateProperty& p = tmpl->properties[i];
    name = p.name;
    unsigned attrs = ToJsAttributes(p.attributes);
    switch (p.kind) {
      case TemplateProperty::kValue:
        value = p.value;
        break;
      case TemplateProperty::kTemplate:
        if (!InstantiateValue(cx, p.tmpl, &value)) return false;
        break;
      case TemplateProperty::kIntrinsic:
        if (!IntrinsicValue(cx, p.intrinsic, &value)) return false;
        break;
      case TemplateProperty::kAccessor: {
        value = p.value;
        bool ok = false;
        if (!DefineNativeAccessor(cx, storage, holder, name, p.accessor, value,
                                  &ok)) {
          return false;
        }
        continue;
      }
      case TemplateProperty::kAccessorPair: {
        JS::RootedObject getter(cx), setter(cx);
        if (p.getter != nullptr &&
            !GetTemplateFunction(cx, p.getter, &getter)) {
          return false;
        }
        if (p.setter != nullptr &&
            !GetTemplateFunction(cx, p.setter, &setter)) {
          return false;
        }
        if (!JS_ValueToId(cx, name, &id) ||
            !JS_DefinePropertyById(cx, storage, id, getter, setter,
                                   attrs & ~JSPROP_READONLY)) {
          return false;
        }
        continue;
      }
    }
    if (p.is_private) {
      // Keyed by the object the embedder sees.
      if (!SetPrivateProperty(cx, holder, name, value)) return false;
      continue;
    }
    if (!JS_ValueToId(cx, name, &id) ||
        !JS_DefinePropertyById(cx, storage, id, value, attrs)) {
      return false;
    }
  }
  return true;
}

// Instances of a function template get the native accessors of the
// instance templates of the templates it inherits from (not their other
// properties), farthest ancestor first so nearer ones win.
bool ApplyAncestorAccessors(JSContext* cx, FunctionTemplateRecord* ancestor,
                            JS::HandleObject storage, JS::HandleObject holder) {
  if (ancestor == nullptr) return true;
  if (!ApplyAncestorAccessors(cx, ancestor->parent, storage, holder)) {
    return false;
  }
  if (ancestor->instance_template == nullptr) return true;
  JS::RootedValue name(cx);
  JS::RootedValue data(cx);
  for (const TemplateProperty& p : ancestor->instance_template->properties) {
    if (p.kind != TemplateProperty::kAccessor) continue;
    name = p.name;
    data = p.value;
    bool ok = false;
    if (!DefineNativeAccessor(cx, storage, holder, name, p.accessor, data,
                              &ok)) {
      return false;
    }
  }
  return true;
}

bool ApplyInheritedAccessors(JSContext* cx, ObjectTemplateRecord* tmpl,
                             JS::HandleObject storage,
                             JS::HandleObject holder) {
  if (tmpl->constructor == nullptr) return true;
  return ApplyAncestorAccessors(cx, tmpl->constructor->parent, storage, holder);
}

}  // namespace

// ---------------------------------------------------------------------------
// Template functions and instances

bool GetTemplateFunction(JSContext* cx, FunctionTemplateRecord* tmpl,
                         JS::MutableHandleObject out) {
  ContextData* data = GetContextData(JS::CurrentGlobalOrNull(cx));
  auto it = data->template_functions.find(tmpl);
  if (it != data->template_functions.end()) {
    out.set(it->second);
    return true;
  }
  unsigned flags = tmpl->constructible() ? JSFUN_CONSTRUCTOR : 0;
  unsigned nargs = tmpl->length > 0 ? static_cast<unsigned>(tmpl->length) : 0;
  JS::RootedId name(cx, JS::PropertyKey::Void());
  if (tmpl->class_name.get().isString()) {
    JS::RootedString class_name(cx, tmpl->class_name.get().toString());
    if (!JS_StringToId(cx, class_name, &name)) return false;
  }
  JS::RootedObject fn(
      cx, NewNativeFunction(cx, TrampolineFor(cx, tmpl), nargs, flags, name,
                            JS::PrivateValue(static_cast<RecordHeader*>(tmpl)),
                            tmpl->data.get()));
  if (fn == nullptr) return false;
  // Cached first: template properties may refer back to this function.
  data->template_functions[tmpl] = fn.get();

  auto fail = [&] {
    data->template_functions.erase(tmpl);
    return false;
  };
  if (!tmpl->remove_prototype) {
    JS::RootedObject proto(cx);
    if (tmpl->prototype_provider != nullptr) {
      JS::RootedObject provider(cx);
      JS::RootedValue provided(cx);
      if (!GetTemplateFunction(cx, tmpl->prototype_provider, &provider) ||
          !GetPrototypeOf(cx, tmpl->isolate, provider, &provided)) {
        return fail();
      }
      if (provided.isObject()) proto = &provided.toObject();
    }
    if (proto == nullptr) {
      JS::RootedObject parent_proto(cx, JS::GetRealmObjectPrototype(cx));
      if (tmpl->parent != nullptr) {
        JS::RootedObject parent(cx);
        JS::RootedValue inherited(cx);
        if (!GetTemplateFunction(cx, tmpl->parent, &parent) ||
            !GetPrototypeOf(cx, tmpl->isolate, parent, &inherited)) {
          return fail();
        }
        if (inherited.isObject()) parent_proto = &inherited.toObject();
      }
      proto = JS_NewObjectWithGivenProto(cx, nullptr, parent_proto);
      if (proto == nullptr) return fail();
      if (tmpl->prototype_template != nullptr &&
          !ApplyProperties(cx, tmpl->prototype_template, proto, proto)) {
        return fail();
      }
      if (!JS_DefineProperty(cx, proto, "constructor", fn, 0)) return fail();
    }
    unsigned attrs =
        JSPROP_PERMANENT | (tmpl->read_only_prototype ? JSPROP_READONLY : 0);
    if (!JS_DefineProperty(cx, fn, "prototype", proto, attrs)) return fail();
  }
  if (!ApplyProperties(cx, tmpl, fn, fn)) return fail();
  out.set(fn);
  return true;
}

bool NewTemplateInstance(JSContext* cx, ObjectTemplateRecord* tmpl,
                         const JS::CallArgs* construct_args,
                         JS::HandleObject proto_in,
                         JS::MutableHandleObject out) {
  if (tmpl->instance_class == nullptr) {
    tmpl->instance_class = InstanceClass(
        tmpl->internal_field_count,
        tmpl->call_handler != nullptr && !tmpl->has_interceptors(),
        tmpl->undetectable);
  }
  JS::RootedObject obj(cx);
  if (construct_args != nullptr) {
    obj = JS_NewObjectForConstructor(cx, tmpl->instance_class, *construct_args);
  } else {
    JS::RootedObject proto(cx, proto_in);
    if (proto == nullptr && tmpl->constructor != nullptr) {
      JS::RootedObject ctor(cx);
      JS::RootedValue value(cx);
      if (!GetTemplateFunction(cx, tmpl->constructor, &ctor) ||
          !GetPrototypeOf(cx, tmpl->isolate, ctor, &value)) {
        return false;
      }
      if (value.isObject()) proto = &value.toObject();
    }
    if (proto == nullptr) proto = JS::GetRealmObjectPrototype(cx);
    obj = JS_NewObjectWithGivenProto(cx, tmpl->instance_class, proto);
  }
  if (obj == nullptr) return false;
  JS::SetReservedSlot(obj, kInstanceTemplateSlot,
                      JS::PrivateValue(static_cast<RecordHeader*>(tmpl)));
  JS::RootedObject instance(cx, obj);
  if (tmpl->has_interceptors()) {
    instance = NewInterceptorProxyFor(cx, obj, tmpl);
    if (instance == nullptr) return false;
  }
  if (!ApplyInheritedAccessors(cx, tmpl, obj, instance) ||
      !ApplyProperties(cx, tmpl, obj, instance)) {
    return false;
  }
  if (tmpl->immutable_proto) {
    bool succeeded = false;
    if (!JS_SetImmutablePrototype(cx, obj, &succeeded)) return false;
  }
  out.set(instance);
  return true;
}

bool ApplyGlobalTemplate(JSContext* cx, JS::HandleObject global,
                         ObjectTemplate* handle_record) {
  auto* tmpl = static_cast<ObjectTemplateRecord*>(
      reinterpret_cast<RecordHeader*>(handle_record));
  if (tmpl->internal_field_count > static_cast<int>(kGlobalInternalFields)) {
    Fatal("v8::Context::New()",
          "the global template asks for more internal "
          "fields than a global object has");
  }
  GetContextData(global)->named_values[kGlobalTemplateKey] =
      JS::PrivateValue(static_cast<RecordHeader*>(tmpl));
  // A SpiderMonkey global cannot be a proxy, so named and indexed
  // interceptors of a global template are not installed here: code that
  // needs them (vm contexts) puts NewInterceptorProxy in front of the
  // global. Everything else applies.
  if (tmpl->constructor != nullptr) {
    JS::RootedObject ctor(cx);
    JS::RootedValue proto(cx);
    if (!GetTemplateFunction(cx, tmpl->constructor, &ctor) ||
        !GetPrototypeOf(cx, tmpl->isolate, ctor, &proto)) {
      return false;
    }
    if (proto.isObject()) {
      JS::RootedObject proto_obj(cx, &proto.toObject());
      if (!JS_SetPrototype(cx, global, proto_obj)) return false;
    }
  }
  return ApplyProperties(cx, tmpl, global, global);
}

JSObject* NewInterceptorProxy(JSContext* cx, JS::HandleObject target,
                              ObjectTemplate* handle_record) {
  auto* tmpl = static_cast<ObjectTemplateRecord*>(
      reinterpret_cast<RecordHeader*>(handle_record));
  return NewInterceptorProxyFor(cx, target, tmpl);
}

}  // namespace internal

// ---------------------------------------------------------------------------
// The public API

using internal::AccessorCallbacks;
using internal::FunctionTemplateRecord;
using internal::IsolateImpl;
using internal::ObjectTemplateRecord;
using internal::RecordHeader;
using internal::RecordKind;
using internal::SignatureRecord;
using internal::TemplateProperty;
using internal::TemplateRecord;
using internal::TemplateState;

namespace {

TemplateRecord* TemplateOf(const Template* self) {
  return static_cast<TemplateRecord*>(
      static_cast<RecordHeader*>(internal::ValueOf(self).toPrivate()));
}
FunctionTemplateRecord* FunctionRecordOf(const void* self) {
  return internal::RecordFromHandle<FunctionTemplateRecord>(self);
}
ObjectTemplateRecord* ObjectRecordOf(const void* self) {
  return internal::RecordFromHandle<ObjectTemplateRecord>(self);
}
FunctionTemplateRecord* FunctionRecordOf(Local<FunctionTemplate> handle) {
  return handle.IsEmpty() ? nullptr : FunctionRecordOf(*handle);
}
FunctionTemplateRecord* ReceiverOf(const Data* signature) {
  if (signature == nullptr) return nullptr;
  return internal::RecordFromHandle<SignatureRecord>(signature)->receiver;
}

JS::Value ValueOrUndefined(Local<Value> v) {
  return v.IsEmpty() ? JS::UndefinedValue() : internal::ValueOf(v);
}

TemplateProperty& AddProperty(TemplateRecord* tmpl, Local<Name> name,
                              TemplateProperty::Kind kind,
                              PropertyAttribute attributes) {
  tmpl->properties.emplace_back();
  TemplateProperty& p = tmpl->properties.back();
  p.kind = kind;
  p.attributes = attributes;
  p.name = internal::ValueOf(name);
  return p;
}

AccessorCallbacks NameCallbacks(AccessorNameGetterCallback getter,
                                AccessorNameSetterCallback setter) {
  AccessorCallbacks callbacks;
  callbacks.getter = getter;
  callbacks.setter = setter;
  return callbacks;
}

AccessorCallbacks StringCallbacks(AccessorGetterCallback getter,
                                  AccessorSetterCallback setter) {
  AccessorCallbacks callbacks;
  callbacks.string_getter = getter;
  callbacks.string_setter = setter;
  return callbacks;
}

void AddAccessor(TemplateRecord* tmpl, Local<Name> name,
                 AccessorCallbacks callbacks, Local<Value> data,
                 PropertyAttribute attributes, AccessorCallbacks::Kind kind,
                 Local<AccessorSignature> signature) {
  callbacks.kind = kind;
  callbacks.attributes = attributes;
  callbacks.receiver = ReceiverOf(signature.IsEmpty() ? nullptr : *signature);
  TemplateProperty& p =
      AddProperty(tmpl, name, TemplateProperty::kAccessor, attributes);
  p.accessor = TemplateState::Get(tmpl->isolate)->Intern(callbacks);
  p.value = ValueOrUndefined(data);
}

}  // namespace

// Template

void Template::Set(Local<Name> name, Local<Data> value,
                   PropertyAttribute attributes) {
  TemplateRecord* tmpl = TemplateOf(this);
  JS::Value v = internal::ValueOf(value);
  // A private as a value is its symbol, the key scripts use for it.
  if (v.isObject() && JS::GetClass(&v.toObject()) == internal::PrivateClass()) {
    v = internal::PrivateSymbolValue(&v.toObject());
  }
  const RecordHeader* record = internal::TemplateRecordOf(tmpl->isolate, v);
  if (record != nullptr && (record->kind == RecordKind::kFunctionTemplate ||
                            record->kind == RecordKind::kObjectTemplate)) {
    TemplateProperty& p =
        AddProperty(tmpl, name, TemplateProperty::kTemplate, attributes);
    p.tmpl = const_cast<RecordHeader*>(record);
    return;
  }
  if (record != nullptr || v.isObject()) {
    internal::Fatal("v8::Template::Set",
                    "Invalid value, must be a primitive or a Template");
  }
  AddProperty(tmpl, name, TemplateProperty::kValue, attributes).value = v;
}

void Template::SetPrivate(Local<Private> name, Local<Data> value,
                          PropertyAttribute attributes) {
  TemplateRecord* tmpl = TemplateOf(this);
  size_t before = tmpl->properties.size();
  Set(Local<Name>::FromSlot(name.slot()), value, attributes);
  if (tmpl->properties.size() > before) {
    tmpl->properties.back().is_private = true;
  }
}

void Template::SetAccessorProperty(Local<Name> name,
                                   Local<FunctionTemplate> getter,
                                   Local<FunctionTemplate> setter,
                                   PropertyAttribute attribute, AccessControl) {
  TemplateProperty& p = AddProperty(TemplateOf(this), name,
                                    TemplateProperty::kAccessorPair, attribute);
  p.getter = FunctionRecordOf(getter);
  p.setter = FunctionRecordOf(setter);
}

void Template::SetNativeDataProperty(
    Local<String> name, AccessorGetterCallback getter,
    AccessorSetterCallback setter, Local<Value> data,
    PropertyAttribute attribute, Local<AccessorSignature> signature,
    AccessControl, SideEffectType, SideEffectType) {
  AddAccessor(TemplateOf(this), name, StringCallbacks(getter, setter), data,
              attribute, AccessorCallbacks::kNativeData, signature);
}

void Template::SetNativeDataProperty(
    Local<Name> name, AccessorNameGetterCallback getter,
    AccessorNameSetterCallback setter, Local<Value> data,
    PropertyAttribute attribute, Local<AccessorSignature> signature,
    AccessControl, SideEffectType, SideEffectType) {
  AddAccessor(TemplateOf(this), name, NameCallbacks(getter, setter), data,
              attribute, AccessorCallbacks::kNativeData, signature);
}

void Template::SetLazyDataProperty(Local<Name> name,
                                   AccessorNameGetterCallback getter,
                                   Local<Value> data,
                                   PropertyAttribute attribute, SideEffectType,
                                   SideEffectType) {
  AddAccessor(TemplateOf(this), name, NameCallbacks(getter, nullptr), data,
              attribute, AccessorCallbacks::kLazyData,
              Local<AccessorSignature>());
}

void Template::SetIntrinsicDataProperty(Local<Name> name, Intrinsic intrinsic,
                                        PropertyAttribute attribute) {
  AddProperty(TemplateOf(this), name, TemplateProperty::kIntrinsic, attribute)
      .intrinsic = intrinsic;
}

// FunctionTemplate

Local<FunctionTemplate> FunctionTemplate::New(
    Isolate* isolate, FunctionCallback callback, Local<Value> data,
    Local<Signature> signature, int length, ConstructorBehavior behavior,
    SideEffectType, const CFunction*, uint16_t, uint16_t, uint16_t) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  FunctionTemplateRecord* tmpl = TemplateState::Get(iso)->NewFunctionTemplate();
  tmpl->callback = callback;
  tmpl->data = ValueOrUndefined(data);
  tmpl->signature = ReceiverOf(signature.IsEmpty() ? nullptr : *signature);
  tmpl->length = length;
  tmpl->behavior = behavior;
  // As in V8, a function that cannot construct has no prototype either.
  if (behavior == ConstructorBehavior::kThrow) tmpl->remove_prototype = true;
  return internal::HandleForRecord<FunctionTemplate>(iso, tmpl);
}

MaybeLocal<Function> FunctionTemplate::GetFunction(Local<Context> context) {
  internal::ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject fn(cx);
  if (!internal::GetTemplateFunction(cx, FunctionRecordOf(this), &fn)) {
    scope.isolate()->ReportFailure();
    return MaybeLocal<Function>();
  }
  return scope.isolate()->NewLocal<Function>(fn.get());
}

void FunctionTemplate::SetCallHandler(FunctionCallback callback,
                                      Local<Value> data, SideEffectType,
                                      const CFunction*) {
  FunctionTemplateRecord* tmpl = FunctionRecordOf(this);
  tmpl->callback = callback;
  tmpl->data = ValueOrUndefined(data);
}

void FunctionTemplate::SetLength(int length) {
  FunctionRecordOf(this)->length = length;
}

Local<ObjectTemplate> FunctionTemplate::InstanceTemplate() {
  FunctionTemplateRecord* tmpl = FunctionRecordOf(this);
  return internal::HandleForRecord<ObjectTemplate>(
      tmpl->isolate, internal::InstanceTemplateOf(tmpl));
}

void FunctionTemplate::Inherit(Local<FunctionTemplate> parent) {
  FunctionRecordOf(this)->parent = FunctionRecordOf(parent);
}

Local<ObjectTemplate> FunctionTemplate::PrototypeTemplate() {
  FunctionTemplateRecord* tmpl = FunctionRecordOf(this);
  if (tmpl->prototype_template == nullptr) {
    tmpl->prototype_template =
        TemplateState::Get(tmpl->isolate)->NewObjectTemplate();
  }
  return internal::HandleForRecord<ObjectTemplate>(tmpl->isolate,
                                                   tmpl->prototype_template);
}

void FunctionTemplate::SetPrototypeProviderTemplate(
    Local<FunctionTemplate> prototype_provider) {
  FunctionRecordOf(this)->prototype_provider =
      FunctionRecordOf(prototype_provider);
}

void FunctionTemplate::SetClassName(Local<String> name) {
  FunctionRecordOf(this)->class_name = internal::ValueOf(name);
}

void FunctionTemplate::SetAcceptAnyReceiver(bool value) {
  FunctionRecordOf(this)->accept_any_receiver = value;
}

void FunctionTemplate::ReadOnlyPrototype() {
  FunctionRecordOf(this)->read_only_prototype = true;
}

void FunctionTemplate::RemovePrototype() {
  FunctionRecordOf(this)->remove_prototype = true;
}

bool FunctionTemplate::HasInstance(Local<Value> object) {
  JS::Value v = internal::ValueOf(object);
  return v.isObject() &&
         internal::IsTemplateInstance(FunctionRecordOf(this), &v.toObject());
}

bool FunctionTemplate::IsLeafTemplateForApiObject(Local<Value> value) const {
  JS::Value v = internal::ValueOf(value);
  if (!v.isObject()) return false;
  ObjectTemplateRecord* made_by = internal::CreatingTemplate(&v.toObject());
  return made_by != nullptr && made_by->constructor == FunctionRecordOf(this);
}

// ObjectTemplate

Local<ObjectTemplate> ObjectTemplate::New(Isolate* isolate,
                                          Local<FunctionTemplate> constructor) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  ObjectTemplateRecord* tmpl = TemplateState::Get(iso)->NewObjectTemplate();
  tmpl->constructor = FunctionRecordOf(constructor);
  return internal::HandleForRecord<ObjectTemplate>(iso, tmpl);
}

MaybeLocal<Object> ObjectTemplate::NewInstance(Local<Context> context) {
  internal::ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject instance(cx);
  if (!internal::NewTemplateInstance(cx, ObjectRecordOf(this), nullptr, nullptr,
                                     &instance)) {
    scope.isolate()->ReportFailure();
    return MaybeLocal<Object>();
  }
  return scope.isolate()->NewLocal<Object>(instance.get());
}

void ObjectTemplate::SetAccessor(Local<String> name,
                                 AccessorGetterCallback getter,
                                 AccessorSetterCallback setter,
                                 Local<Value> data, AccessControl,
                                 PropertyAttribute attribute,
                                 Local<AccessorSignature> signature,
                                 SideEffectType, SideEffectType) {
  AddAccessor(ObjectRecordOf(this), name, StringCallbacks(getter, setter), data,
              attribute, AccessorCallbacks::kAccessor, signature);
}

void ObjectTemplate::SetAccessor(Local<Name> name,
                                 AccessorNameGetterCallback getter,
                                 AccessorNameSetterCallback setter,
                                 Local<Value> data, AccessControl,
                                 PropertyAttribute attribute,
                                 Local<AccessorSignature> signature,
                                 SideEffectType, SideEffectType) {
  AddAccessor(ObjectRecordOf(this), name, NameCallbacks(getter, setter), data,
              attribute, AccessorCallbacks::kAccessor, signature);
}

void ObjectTemplate::SetHandler(
    const NamedPropertyHandlerConfiguration& config) {
  ObjectTemplateRecord* tmpl = ObjectRecordOf(this);
  auto named = std::make_unique<internal::NamedInterceptor>();
  named->getter = config.getter;
  named->setter = config.setter;
  named->query = config.query;
  named->deleter = config.deleter;
  named->enumerator = config.enumerator;
  named->definer = config.definer;
  named->descriptor = config.descriptor;
  named->data = ValueOrUndefined(config.data);
  named->flags = config.flags;
  tmpl->named = std::move(named);
  tmpl->instance_class = nullptr;
}

void ObjectTemplate::SetHandler(
    const IndexedPropertyHandlerConfiguration& config) {
  ObjectTemplateRecord* tmpl = ObjectRecordOf(this);
  auto indexed = std::make_unique<internal::IndexedInterceptor>();
  indexed->getter = config.getter;
  indexed->setter = config.setter;
  indexed->query = config.query;
  indexed->deleter = config.deleter;
  indexed->enumerator = config.enumerator;
  indexed->definer = config.definer;
  indexed->descriptor = config.descriptor;
  indexed->data = ValueOrUndefined(config.data);
  indexed->flags = config.flags;
  tmpl->indexed = std::move(indexed);
  tmpl->instance_class = nullptr;
}

void ObjectTemplate::SetCallAsFunctionHandler(FunctionCallback callback,
                                              Local<Value> data) {
  ObjectTemplateRecord* tmpl = ObjectRecordOf(this);
  tmpl->call_handler = callback;
  tmpl->call_data = ValueOrUndefined(data);
  tmpl->instance_class = nullptr;
}

void ObjectTemplate::MarkAsUndetectable() {
  ObjectTemplateRecord* tmpl = ObjectRecordOf(this);
  tmpl->undetectable = true;
  tmpl->instance_class = nullptr;
}

int ObjectTemplate::InternalFieldCount() const {
  return ObjectRecordOf(this)->internal_field_count;
}

void ObjectTemplate::SetInternalFieldCount(int value) {
  if (value < 0 || value > internal::kMaxInternalFields) {
    internal::Fatal("v8::ObjectTemplate::SetInternalFieldCount()",
                    "Invalid internal field count");
  }
  ObjectTemplateRecord* tmpl = ObjectRecordOf(this);
  tmpl->internal_field_count = value;
  tmpl->instance_class = nullptr;
}

bool ObjectTemplate::IsImmutableProto() const {
  return ObjectRecordOf(this)->immutable_proto;
}

void ObjectTemplate::SetImmutableProto() {
  ObjectRecordOf(this)->immutable_proto = true;
}

// Signatures

Local<Signature> Signature::New(Isolate* isolate,
                                Local<FunctionTemplate> receiver) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  SignatureRecord* sig =
      TemplateState::Get(iso)->NewSignature(RecordKind::kSignature);
  sig->receiver = FunctionRecordOf(receiver);
  return internal::HandleForRecord<Signature>(iso, sig);
}

Local<AccessorSignature> AccessorSignature::New(
    Isolate* isolate, Local<FunctionTemplate> receiver) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  SignatureRecord* sig =
      TemplateState::Get(iso)->NewSignature(RecordKind::kAccessorSignature);
  sig->receiver = FunctionRecordOf(receiver);
  return internal::HandleForRecord<AccessorSignature>(iso, sig);
}

// ---------------------------------------------------------------------------
// Object: accessors

namespace {

Maybe<bool> DefineObjectAccessor(Object* self, Local<Context> context,
                                 Local<Name> name,
                                 AccessorNameGetterCallback getter,
                                 AccessorNameSetterCallback setter,
                                 Local<Value> data,
                                 PropertyAttribute attributes,
                                 AccessorCallbacks::Kind kind) {
  internal::ContextScope scope(context);
  JSContext* cx = scope.cx();
  AccessorCallbacks callbacks;
  callbacks.getter = getter;
  callbacks.setter = setter;
  callbacks.kind = kind;
  callbacks.attributes = attributes;
  const AccessorCallbacks* interned =
      TemplateState::Get(scope.isolate())->Intern(callbacks);
  JS::RootedObject holder(cx, internal::ObjectOf(self));
  JS::RootedObject storage(cx, internal::StorageOf(holder));
  JS::RootedValue key(cx, internal::ValueOf(name));
  JS::RootedValue value(cx, ValueOrUndefined(data));
  bool ok = false;
  if (!internal::DefineNativeAccessor(cx, storage, holder, key, interned, value,
                                      &ok)) {
    scope.isolate()->ReportFailure();
    return Nothing<bool>();
  }
  return Just(ok);
}

}  // namespace

Maybe<bool> Object::SetAccessor(Local<Context> context, Local<Name> name,
                                AccessorNameGetterCallback getter,
                                AccessorNameSetterCallback setter,
                                MaybeLocal<Value> data, AccessControl,
                                PropertyAttribute attribute, SideEffectType,
                                SideEffectType) {
  return DefineObjectAccessor(this, context, name, getter, setter,
                              data.FromMaybe(Local<Value>()), attribute,
                              AccessorCallbacks::kAccessor);
}

void Object::SetAccessorProperty(Local<Name> name, Local<Function> getter,
                                 Local<Function> setter,
                                 PropertyAttribute attribute, AccessControl) {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  JS::RootedObject obj(cx, internal::ObjectOf(this));
  JSAutoRealm ar(cx, obj);
  JS::RootedValue key(cx, internal::ValueOf(name));
  JS::RootedId id(cx);
  JS::RootedObject get(cx,
                       getter.IsEmpty() ? nullptr : internal::ObjectOf(getter));
  JS::RootedObject set(cx,
                       setter.IsEmpty() ? nullptr : internal::ObjectOf(setter));
  unsigned attrs = internal::ToJsAttributes(attribute) & ~JSPROP_READONLY;
  if (!JS_ValueToId(cx, key, &id) ||
      !JS_DefinePropertyById(cx, obj, id, get, set, attrs)) {
    iso->ReportFailure();
  }
}

Maybe<bool> Object::SetNativeDataProperty(
    Local<Context> context, Local<Name> name, AccessorNameGetterCallback getter,
    AccessorNameSetterCallback setter, Local<Value> data,
    PropertyAttribute attributes, SideEffectType, SideEffectType) {
  return DefineObjectAccessor(this, context, name, getter, setter, data,
                              attributes, AccessorCallbacks::kNativeData);
}

Maybe<bool> Object::SetLazyDataProperty(Local<Context> context,
                                        Local<Name> name,
                                        AccessorNameGetterCallback getter,
                                        Local<Value> data,
                                        PropertyAttribute attributes,
                                        SideEffectType, SideEffectType) {
  return DefineObjectAccessor(this, context, name, getter, nullptr, data,
                              attributes, AccessorCallbacks::kLazyData);
}

// ---------------------------------------------------------------------------
// Object: internal fields

namespace {

JSObject* FieldHolderChecked(JSObject* obj, int index, const char* api) {
  uint32_t count = 0;
  JSObject* holder = internal::InternalFieldHolder(obj, &count);
  if (index < 0 || static_cast<uint32_t>(index) >= count) {
    internal::Fatal(api, "Internal field out of bounds");
  }
  return holder;
}

uint32_t FieldSlot(int index) {
  return internal::kInstanceFirstField + static_cast<uint32_t>(index);
}

void* AlignedPointerAt(JSObject* obj, int index, const char* api) {
  JSObject* holder = FieldHolderChecked(obj, index, api);
  const JS::Value& v = JS::GetReservedSlot(holder, FieldSlot(index));
  if (v.isUndefined()) return nullptr;
  if (!v.isDouble()) internal::Fatal(api, "Not an aligned pointer");
  return v.toPrivate();
}

void SetAlignedPointerAt(JSObject* obj, int index, void* value,
                         const char* api) {
  if ((reinterpret_cast<uintptr_t>(value) & 1) != 0) {
    internal::Fatal(api, "Unaligned pointer");
  }
  JSObject* holder = FieldHolderChecked(obj, index, api);
  JS::SetReservedSlot(holder, FieldSlot(index), JS::PrivateValue(value));
}

}  // namespace

int Object::InternalFieldCount() const {
  uint32_t count = 0;
  internal::InternalFieldHolder(internal::ObjectOf(this), &count);
  return static_cast<int>(count);
}

int Object::InternalFieldCount(const PersistentBase<Object>& object) {
  uint32_t count = 0;
  internal::InternalFieldHolder(&internal::ValueAt(object.slot()).toObject(),
                                &count);
  return static_cast<int>(count);
}

Local<Value> Object::GetInternalField(int index) {
  JSObject* holder = FieldHolderChecked(internal::ObjectOf(this), index,
                                        "v8::Object::GetInternalField()");
  return internal::CurrentIsolate()->NewLocal<Value>(
      JS::GetReservedSlot(holder, FieldSlot(index)));
}

void Object::SetInternalField(int index, Local<Value> value) {
  JSObject* holder = FieldHolderChecked(internal::ObjectOf(this), index,
                                        "v8::Object::SetInternalField()");
  JS::SetReservedSlot(holder, FieldSlot(index), ValueOrUndefined(value));
}

void* Object::GetAlignedPointerFromInternalField(int index) {
  return AlignedPointerAt(internal::ObjectOf(this), index,
                          "v8::Object::GetAlignedPointerFromInternalField()");
}

void* Object::GetAlignedPointerFromInternalField(
    const PersistentBase<Object>& object, int index) {
  return AlignedPointerAt(&internal::ValueAt(object.slot()).toObject(), index,
                          "v8::Object::GetAlignedPointerFromInternalField()");
}

void Object::SetAlignedPointerInInternalField(int index, void* value) {
  SetAlignedPointerAt(internal::ObjectOf(this), index, value,
                      "v8::Object::SetAlignedPointerInInternalField()");
}

void Object::SetAlignedPointerInInternalFields(int argc, int indices[],
                                               void* values[]) {
  for (int i = 0; i < argc; ++i) {
    SetAlignedPointerAt(internal::ObjectOf(this), indices[i], values[i],
                        "v8::Object::SetAlignedPointerInInternalFields()");
  }
}

bool Object::IsApiWrapper() const {
  JSObject* obj = internal::ObjectOf(this);
  return internal::IsInstanceClass(JS::GetClass(obj)) ||
         internal::IsInterceptorProxy(obj);
}

Local<Object> Object::FindInstanceInPrototypeChain(
    Local<FunctionTemplate> tmpl) {
  IsolateImpl* iso = internal::CurrentIsolate();
  JSContext* cx = iso->cx();
  FunctionTemplateRecord* record = FunctionRecordOf(tmpl);
  JS::RootedObject obj(cx, internal::ObjectOf(this));
  while (obj != nullptr) {
    if (internal::IsTemplateInstance(record, obj)) {
      return iso->NewLocal<Object>(obj.get());
    }
    // Our interceptor proxies keep their prototype on the target; other
    // proxies could run script, so the walk stops at them.
    JS::RootedObject ordinary(cx, internal::StorageOf(obj));
    if (js::IsProxy(ordinary)) break;
    obj = js::GetStaticPrototype(ordinary);
  }
  return Local<Object>();
}

}  // namespace v8
