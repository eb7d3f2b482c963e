// Local handles (the scope arena), global and eternal handles, weak handles.
#include "api.h"

namespace v8 {
namespace internal {

// ---------------------------------------------------------------------------
// HandleArena

HandleArena::~HandleArena() {
  for (Slot* block : blocks) delete[] block;
  delete[] spare;
}

void HandleArena::Extend() {
  if (level != 0 && level == sealed_level) {
    Fatal("v8::HandleScope::CreateHandle()",
          "Cannot create a handle inside a SealHandleScope");
  }
  if (!blocks.empty()) filled_to.push_back(next);
  Slot* block = spare != nullptr ? spare : new Slot[kBlockSize];
  spare = nullptr;
  blocks.push_back(block);
  next = block;
  limit = block + kBlockSize;
}

void HandleArena::Shrink() {
  // Blocks past the one that holds `limit` were filled by the closed scope.
  while (!blocks.empty()) {
    Slot* last = blocks.back();
    if (limit == last + kBlockSize || (next >= last && next < last + kBlockSize))
      break;
    blocks.pop_back();
    if (!blocks.empty()) filled_to.pop_back();
    if (spare == nullptr) {
      spare = last;
    } else {
      delete[] last;
    }
  }
}

void HandleArena::Trace(JSTracer* trc) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    Slot* begin = blocks[i];
    Slot* end = (i + 1 == blocks.size()) ? next : filled_to[i];
    for (Slot* s = begin; s < end; ++s) {
      JS::Value& v = ValueAt(s);
      if (v.isGCThing()) JS::TraceRoot(trc, &v, "local handle");
    }
  }
}

size_t HandleArena::Count() const {
  if (blocks.empty()) return 0;
  return (blocks.size() - 1) * kBlockSize + (next - blocks.back());
}

// ---------------------------------------------------------------------------
// GlobalTable

GlobalTable::~GlobalTable() {
  for (GlobalNode* block : blocks_) delete[] block;
}

GlobalNode* GlobalTable::Allocate(IsolateImpl* isolate, const JS::Value& v) {
  if (free_ == nullptr) {
    GlobalNode* block = new GlobalNode[kBlockSize];
    blocks_.push_back(block);
    for (size_t i = kBlockSize; i-- > 0;) {
      block[i].next_free = free_;
      free_ = &block[i];
    }
  }
  GlobalNode* node = free_;
  free_ = node->next_free;
  node->next_free = nullptr;
  node->value = v;
  if (v.isGCThing() && js::gc::IsInsideNursery(v.toGCThing()))
    young_.push_back(node);
  node->state = GlobalNode::kStrong;
  node->isolate = isolate;
  node->phantom_location = nullptr;
  node->parameter = nullptr;
  node->callback = nullptr;
  ++in_use_;
  return node;
}

void GlobalTable::Free(GlobalNode* node) {
  node->state = GlobalNode::kFree;
  node->value = JS::UndefinedValue();
  node->callback = nullptr;
  node->phantom_location = nullptr;
  node->next_free = free_;
  free_ = node;
  --in_use_;
}

void GlobalTable::TraceStrong(JSTracer* trc, bool minor) {
  if (minor) {
    // A minor collection moves nursery objects without calling the weak
    // pointer callbacks, so weak handles are strong there: their targets
    // get tenured and a later full collection decides whether they live.
    // A handle freed since it was listed holds undefined; one freed and
    // made again may be listed twice, and tracing it twice is harmless.
    for (GlobalNode* node : young_) {
      if (node->state == GlobalNode::kFree || !node->value.isGCThing()) continue;
      JS::TraceRoot(trc, &node->value, "global handle");
    }
    young_.clear();
    return;
  }
  for (GlobalNode* block : blocks_) {
    for (size_t i = 0; i < kBlockSize; ++i) {
      GlobalNode& node = block[i];
      if (node.state == GlobalNode::kFree || !node.value.isGCThing()) continue;
      if (node.state == GlobalNode::kWeak) continue;
      JS::TraceRoot(trc, &node.value, "global handle");
    }
  }
}

void GlobalTable::SweepWeak(JSTracer* trc, std::vector<GlobalNode*>* dead) {
  for (GlobalNode* block : blocks_) {
    for (size_t i = 0; i < kBlockSize; ++i) {
      GlobalNode& node = block[i];
      if (node.state != GlobalNode::kWeak) continue;
      if (!node.value.isObject()) continue;
      JSObject* obj = &node.value.toObject();
      if (node.weak_type == WeakCallbackType::kInternalFields) {
        // Read the fields while the object is still intact.
        uint32_t count = 0;
        JSObject* holder = InternalFieldHolder(obj, &count);
        for (int f = 0; f < kEmbedderFieldsInWeakCallback; ++f) {
          node.fields[f] = nullptr;
          if (holder == nullptr || static_cast<uint32_t>(f) >= count) continue;
          const JS::Value& fv = JS::GetReservedSlot(holder, f + 1);
          if (fv.isDouble()) node.fields[f] = fv.toPrivate();
        }
      }
      if (JS_UpdateWeakPointerAfterGCUnbarriered(trc, &obj)) {
        node.value = JS::ObjectValue(*obj);
      } else {
        node.value = JS::UndefinedValue();
        node.state = GlobalNode::kPending;
        dead->push_back(&node);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Slot creation for the inline header code.

Slot* CreateHandle(Isolate* isolate, const Slot* from) {
  IsolateImpl* iso =
      isolate != nullptr ? IsolateImpl::From(isolate) : CurrentIsolate();
  return iso->NewHandle(ValueAt(from));
}

}  // namespace internal

// ---------------------------------------------------------------------------
// HandleScope and friends

using internal::IsolateImpl;
using internal::Slot;

HandleScope::HandleScope(Isolate* isolate) { Initialize(isolate); }

void HandleScope::Initialize(Isolate* isolate) {
  internal::HandleArena::Mark mark =
      IsolateImpl::From(isolate)->arena().Open();
  isolate_ = isolate;
  prev_next_ = mark.next;
  prev_limit_ = mark.limit;
}

HandleScope::~HandleScope() {
  IsolateImpl::From(isolate_)->arena().Close({prev_next_, prev_limit_});
}

int HandleScope::NumberOfHandles(Isolate* isolate) {
  return static_cast<int>(IsolateImpl::From(isolate)->arena().Count());
}

EscapableHandleScope::EscapableHandleScope(Isolate* isolate) {
  // The escape slot belongs to the enclosing scope.
  escape_slot_ =
      IsolateImpl::From(isolate)->NewHandle(JS::MagicValue(JS_GENERIC_MAGIC));
  Initialize(isolate);
}

Slot* EscapableHandleScope::Escape(Slot* value) {
  JS::Value& slot = internal::ValueAt(escape_slot_);
  if (!slot.isMagic(JS_GENERIC_MAGIC)) {
    internal::Fatal("EscapableHandleScope::Escape", "Escape value set twice");
  }
  if (value == nullptr) {
    slot = JS::UndefinedValue();
    return nullptr;
  }
  slot = internal::ValueAt(value);
  return escape_slot_;
}

SealHandleScope::SealHandleScope(Isolate* isolate) : isolate_(isolate) {
  internal::HandleArena& arena = IsolateImpl::From(isolate)->arena();
  prev_limit_ = arena.limit;
  prev_sealed_level_ = arena.sealed_level;
  arena.limit = arena.next;
  arena.sealed_level = arena.level;
}

SealHandleScope::~SealHandleScope() {
  internal::HandleArena& arena = IsolateImpl::From(isolate_)->arena();
  arena.limit = prev_limit_;
  arena.sealed_level = prev_sealed_level_;
}

// ---------------------------------------------------------------------------
// Globals

namespace {

internal::GlobalNode* NodeOf(const Slot* slot) {
  return reinterpret_cast<internal::GlobalNode*>(const_cast<Slot*>(slot));
}

}  // namespace

namespace api_internal {

Slot* GlobalizeReference(Isolate* isolate, const Slot* from) {
  IsolateImpl* iso =
      isolate != nullptr ? IsolateImpl::From(isolate) : internal::CurrentIsolate();
  internal::GlobalNode* node =
      iso->globals().Allocate(iso, internal::ValueAt(from));
  return reinterpret_cast<Slot*>(node);
}

Slot* CopyGlobalReference(const Slot* from) {
  internal::GlobalNode* node = NodeOf(from);
  return GlobalizeReference(node->isolate->api(), from);
}

void DisposeGlobal(Slot* global) {
  internal::GlobalNode* node = NodeOf(global);
  if (node->state == internal::GlobalNode::kEternal) return;
  node->isolate->globals().Free(node);
}

void MoveGlobalReference(Slot** from, Slot** to) {
  *to = *from;
  internal::GlobalNode* node = NodeOf(*to);
  if (node->phantom_location == from) node->phantom_location = to;
}

void MakeWeak(Slot* global, void* parameter,
              void (*callback)(const WeakCallbackInfo<void>&),
              WeakCallbackType type) {
  internal::GlobalNode* node = NodeOf(global);
  if (!node->value.isObject()) {
    // Primitives never die; V8 keeps such handles alive as well.
    return;
  }
  node->state = internal::GlobalNode::kWeak;
  node->parameter = parameter;
  node->callback = callback;
  node->weak_type = type;
  node->phantom_location = nullptr;
}

void MakeWeak(Slot** location) {
  internal::GlobalNode* node = NodeOf(*location);
  if (!node->value.isObject()) return;
  node->state = internal::GlobalNode::kWeak;
  node->parameter = nullptr;
  node->callback = nullptr;
  node->phantom_location = location;
}

void* ClearWeak(Slot* global) {
  internal::GlobalNode* node = NodeOf(global);
  void* parameter = node->parameter;
  if (node->state == internal::GlobalNode::kWeak) {
    node->state = internal::GlobalNode::kStrong;
  }
  node->parameter = nullptr;
  node->callback = nullptr;
  node->phantom_location = nullptr;
  return parameter;
}

bool IsWeak(const Slot* global) {
  return NodeOf(global)->state == internal::GlobalNode::kWeak;
}

void AnnotateStrongRetainer(Slot* global, const char* label) {}

Isolate* IsolateOfGlobal(const Slot* global) {
  return NodeOf(global)->isolate->api();
}

Slot* Eternalize(Isolate* isolate, const Slot* from) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  internal::GlobalNode* node =
      iso->globals().Allocate(iso, internal::ValueAt(from));
  node->state = internal::GlobalNode::kEternal;
  return reinterpret_cast<Slot*>(node);
}

}  // namespace api_internal

// ---------------------------------------------------------------------------
// Weak callbacks: the first pass runs right after the collection that found
// the objects dead; second passes run later, outside any collection.

namespace internal {

void IsolateImpl::RunFirstPassCallbacks() {
  std::vector<GlobalNode*> dead;
  dead.swap(dead_weak_);
  for (GlobalNode* node : dead) {
    if (node->state != GlobalNode::kPending) continue;
    if (node->phantom_location != nullptr) {
      *node->phantom_location = nullptr;
      globals_.Free(node);
      continue;
    }
    auto callback = node->callback;
    void* parameter = node->parameter;
    void* fields[kEmbedderFieldsInWeakCallback] = {node->fields[0],
                                                   node->fields[1]};
    // The callback must Reset() the handle, as with V8.
    node->state = GlobalNode::kStrong;
    if (callback == nullptr) {
      globals_.Free(node);
      continue;
    }
    typename WeakCallbackInfo<void>::Callback second = nullptr;
    WeakCallbackInfo<void> info(api(), parameter, fields, &second);
    callback(info);
    if (node->state != GlobalNode::kFree) {
      Fatal("v8::WeakCallbackInfo",
            "Handle not reset in first callback. See comments on "
            "|v8::WeakCallbackInfo|.");
    }
    if (second != nullptr) {
      second_pass_.push_back({second, parameter, {fields[0], fields[1]}});
    }
  }
}

void IsolateImpl::RunSecondPassCallbacks() {
  while (!second_pass_.empty()) {
    std::vector<SecondPass> pending;
    pending.swap(second_pass_);
    for (SecondPass& p : pending) {
      WeakCallbackInfo<void> info(api(), p.parameter, p.fields, nullptr);
      p.callback(info);
    }
  }
}

}  // namespace internal
}  // namespace v8
