// The heap profiler. A snapshot is a walk of SpiderMonkey's heap from its
// ubi root list, breadth first, each cell's references given by the
// engine's tracer, with each cell given V8's node kind and name (objects
// by their constructor, functions by their name, strings by their text)
// and each reference V8's edge kind, plus the embedder's graph of native
// objects. It is serialised in V8's JSON snapshot format.
#include <js/String.h>
#include <js/Symbol.h>
#include <js/Proxy.h>
#include <js/TracingAPI.h>
#include <js/UbiNode.h>
#include <js/shadow/Object.h>
#include <jsapi.h>
#include <jsfriendapi.h>
#include <malloc.h>

#include <charconv>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api.h"
#include "isolate_services.h"
#include "v8-profiler.h"

namespace v8 {
namespace internal {
namespace {

// V8's node kinds, in the order of the format's "node_types".
enum : uint32_t {
  kNodeHidden,
  kNodeArray,
  kNodeString,
  kNodeObject,
  kNodeCode,
  kNodeClosure,
  kNodeRegExp,
  kNodeHeapNumber,
  kNodeNative,
  kNodeSynthetic,
  kNodeConsString,
  kNodeSlicedString,
  kNodeSymbol,
  kNodeBigInt,
  kNodeObjectShape,
};

// V8's edge kinds, in the order of the format's "edge_types".
enum : uint32_t {
  kEdgeContextVariable,
  kEdgeElement,
  kEdgeProperty,
  kEdgeInternal,
  kEdgeHidden,
  kEdgeShortcut,
  kEdgeWeak,
};

constexpr int kNodeFieldCount = 7;
constexpr char kContextName[] = "system / Context";

// The classes of SpiderMonkey's scope objects, whose slots are variables.
constexpr std::string_view kScopeClasses[] = {
    "Call", "Var", "LexicalEnvironment", "ModuleEnvironmentObject",
    "NonSyntacticVariablesObject", "With", "RuntimeLexicalError",
    "WasmCall", "WasmInstance",
};

// Objects of the engine's own that scripts never see.
constexpr std::string_view kInternalClasses[] = {
    "ScriptSource", "SavedFrame", "ExportEntry", "ImportEntry",
    "ModuleRequest", "RequestedModule", "Module", "ImportAttribute",
};
constexpr size_t kMaxStringNameLength = 1024;

// A node's id is odd and follows from its index (IdOf): 24 bytes a node.
struct SnapshotNode {
  uint64_t self_size;
  uint32_t name;
  uint32_t edge_count;
  uint8_t type;
  uint8_t detachedness;
};

constexpr uint64_t IdOf(size_t index) { return uint64_t{index} * 2 + 1; }

struct SnapshotEdge {
  uint32_t type;
  uint32_t name_or_index;
  uint32_t to;
};

// Strings of the snapshot, each stored once. The deque keeps every string
// where it is, so the index can look them up by view.
class StringTable {
 public:
  StringTable() { Add("<dummy>"); }

  uint32_t Add(std::string_view text) {
    auto it = index_.find(text);
    if (it != index_.end()) return it->second;
    uint32_t id = static_cast<uint32_t>(strings_.size());
    strings_.emplace_back(text);
    index_.emplace(std::string_view(strings_.back()), id);
    return id;
  }

  const std::deque<std::string>& strings() const { return strings_; }
  const std::string& At(uint32_t id) const { return strings_[id]; }

 private:
  std::deque<std::string> strings_;
  std::unordered_map<std::string_view, uint32_t> index_;
};

std::mutex g_snapshots_mutex;

// Cell address to node index. Cells live in the collector's 1 MiB chunks
// at 8-byte alignment: each chunk the walk meets gets a table with a slot
// per possible cell, so that neighbouring cells (as they are allocated,
// and mostly as they are reached) share cache lines, where a hash table
// would scatter them.
class CellIndex {
 public:
  void reserve(size_t) {}

  // The index stored for `key`, or stores `index` and answers it.
  uint32_t FindOrAdd(uint64_t key, uint32_t index, bool* added) {
    uint32_t& slot = Slot(key);
    if (slot != 0) {
      *added = false;
      return slot - 1;
    }
    slot = index + 1;
    *added = true;
    return index;
  }

 private:
  static constexpr int kChunkShift = 20;
  static constexpr int kCellShift = 3;
  static constexpr size_t kSlots = size_t{1} << (kChunkShift - kCellShift);

  struct Free {
    void operator()(uint32_t* table) const { free(table); }
  };

  uint32_t& Slot(uint64_t key) {
    uint64_t chunk = key >> kChunkShift;
    if (chunk != last_chunk_ || last_table_ == nullptr) {
      auto& table = chunks_[chunk];
      if (!table) {
        // Zeroed pages come from the system untouched until used.
        table.reset(static_cast<uint32_t*>(calloc(kSlots, sizeof(uint32_t))));
        if (!table) abort();
      }
      last_chunk_ = chunk;
      last_table_ = table.get();
    }
    return last_table_[(key & ((uint64_t{1} << kChunkShift) - 1)) >>
                       kCellShift];
  }

  std::unordered_map<uint64_t, std::unique_ptr<uint32_t, Free>> chunks_;
  uint64_t last_chunk_ = 0;
  uint32_t* last_table_ = nullptr;
};

}  // namespace

// A growing array that never moves what it holds: a snapshot's tables run
// to tens of megabytes, which a vector would copy as it grows.
template <typename T>
class BlockArray {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void push_back(const T& value) {
    if ((size_ & kMask) == 0) {
      blocks_.emplace_back(new T[kBlockSize]);
    }
    blocks_.back()[size_ & kMask] = value;
    size_++;
  }

  T& back() { return (*this)[size_ - 1]; }
  T& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
  const T& operator[](size_t i) const {
    return blocks_[i >> kShift][i & kMask];
  }

 private:
  static constexpr int kShift = 16;
  static constexpr size_t kBlockSize = size_t{1} << kShift;
  static constexpr size_t kMask = kBlockSize - 1;

  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

class HeapSnapshotImpl {
 public:
  BlockArray<SnapshotNode> nodes;
  BlockArray<SnapshotEdge> edges;
  StringTable strings;
  // The isolate that took it, until the snapshot or the isolate goes.
  IsolateServices* owner = nullptr;
};

namespace {

HeapSnapshotImpl* Impl(const HeapSnapshot* snapshot) {
  return reinterpret_cast<HeapSnapshotImpl*>(
      const_cast<HeapSnapshot*>(snapshot));
}

size_t MallocSizeOf(const void* ptr) {
  return ptr == nullptr ? 0 : malloc_usable_size(const_cast<void*>(ptr));
}

// UTF-16 to UTF-8, unpaired surrogates as U+FFFD, at most `limit` units.
void AppendUtf16(std::string* out, const char16_t* chars, size_t length,
                 size_t limit = SIZE_MAX) {
  if (length > limit) length = limit;
  for (size_t i = 0; i < length; i++) {
    uint32_t c = chars[i];
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < length &&
        chars[i + 1] >= 0xdc00 && chars[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (chars[i + 1] - 0xdc00);
      i++;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = 0xfffd;
    }
    if (c < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (c >> 6)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xe0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xf0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    }
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

void AppendUtf16(std::string* out, const char16_t* chars) {
  if (chars != nullptr) {
    AppendUtf16(out, chars, std::char_traits<char16_t>::length(chars));
  }
}

// A linear string's text (at most `limit` characters), else false.
bool LinearStringText(JSContext* cx, const JS::AutoRequireNoGC& nogc,
                      JSString* str, std::string* out,
                      size_t limit = kMaxStringNameLength) {
  if (str == nullptr || !JS_StringIsLinear(str)) return false;
  size_t length;
  if (JS::StringHasLatin1Chars(str)) {
    const JS::Latin1Char* chars =
        JS_GetLatin1StringCharsAndLength(cx, nogc, str, &length);
    if (chars == nullptr) return false;
    if (length > limit) length = limit;
    for (size_t i = 0; i < length; i++) {
      unsigned char c = chars[i];
      if (c < 0x80) {
        out->push_back(static_cast<char>(c));
      } else {
        out->push_back(static_cast<char>(0xc0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
      }
    }
    return true;
  }
  const char16_t* chars =
      JS_GetTwoByteStringCharsAndLength(cx, nogc, str, &length);
  if (chars == nullptr) return false;
  AppendUtf16(out, chars, length, limit);
  return true;
}

// The nodes of one BuildEmbedderGraph round; script values are held by
// global handles so that they outlive the callback's own handle scopes.
class EmbedderGraphImpl : public EmbedderGraph {
 public:
  class ScriptNode : public Node {
   public:
    ScriptNode(Isolate* isolate, const Local<Value>& value)
        : slot_(value.IsEmpty() ? nullptr
                                : api_internal::GlobalizeReference(
                                      isolate, value.slot())) {}
    ~ScriptNode() override {
      if (slot_ != nullptr) api_internal::DisposeGlobal(slot_);
    }
    const char* Name() override { return "<JS Node>"; }
    size_t SizeInBytes() override { return 0; }
    bool IsEmbedderNode() override { return false; }
    JS::Value value() const {
      return slot_ == nullptr ? JS::UndefinedValue() : ValueAt(slot_);
    }

   private:
    Slot* slot_;
  };

  struct EdgeRecord {
    Node* from;
    Node* to;
    std::string name;
    bool named;
  };

  explicit EmbedderGraphImpl(Isolate* isolate) : isolate_(isolate) {}

  Node* V8Node(const Local<Value>& value) override {
    nodes_.push_back(std::make_unique<ScriptNode>(isolate_, value));
    return nodes_.back().get();
  }

  Node* AddNode(std::unique_ptr<Node> node) override {
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
  }

  void AddEdge(Node* from, Node* to, const char* name) override {
    if (from == nullptr || to == nullptr) return;
    edges_.push_back({from, to, name == nullptr ? std::string() : name,
                      name != nullptr});
  }

  std::vector<std::unique_ptr<Node>>& nodes() { return nodes_; }
  std::vector<EdgeRecord>& edges() { return edges_; }

 private:
  Isolate* isolate_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<EdgeRecord> edges_;
};

// The engine's type name of each kind of cell: static texts, one a kind.
constexpr std::pair<std::u16string_view, JS::TraceKind> kCellKinds[] = {
    {u"JSObject", JS::TraceKind::Object},
    {u"JSString", JS::TraceKind::String},
    {u"JS::Symbol", JS::TraceKind::Symbol},
    {u"JS::BigInt", JS::TraceKind::BigInt},
    {u"js::BaseScript", JS::TraceKind::Script},
    {u"js::Shape", JS::TraceKind::Shape},
    {u"js::BaseShape", JS::TraceKind::BaseShape},
    {u"js::jit::JitCode", JS::TraceKind::JitCode},
    {u"js::Scope", JS::TraceKind::Scope},
    {u"js::RegExpShared", JS::TraceKind::RegExpShared},
    {u"js::GetterSetter", JS::TraceKind::GetterSetter},
    {u"js::PropMap", JS::TraceKind::PropMap},
};

// The kind of a cell the root list gives as a ubi::Node, by its type name.
bool TraceKindOf(const char16_t* type_name, JS::TraceKind* kind) {
  if (type_name == nullptr) return false;
  std::u16string_view name(type_name);
  for (const auto& [text, value] : kCellKinds) {
    if (name == text) {
      *kind = value;
      return true;
    }
  }
  return false;
}

bool IsScriptVisible(JS::TraceKind kind) {
  return kind == JS::TraceKind::Object || kind == JS::TraceKind::String ||
         kind == JS::TraceKind::Symbol || kind == JS::TraceKind::BigInt;
}

uint64_t CellId(JS::GCCellPtr cell) {
  return reinterpret_cast<uintptr_t>(cell.asCell());
}

// One walk of the heap into a snapshot. A cell's references come from the
// engine's tracer, one callback each, with nothing allocated per cell or
// per reference; the engine formats a name only where one is asked for.
class SnapshotBuilder {
 public:
  SnapshotBuilder(JSContext* cx, HeapSnapshotImpl* out,
                  EmbedderGraphImpl* graph)
      : cx_(cx), out_(out), graph_(graph), tracer_(cx, this) {}

  bool Build() {
    JS::ubi::RootList roots(cx_, /*wantNames=*/true);
    auto [ok, nogc] = roots.init();
    if (!ok) return false;
    nogc_ = &nogc;
    PrepareEmbedderEdges();

    // 0: the snapshot's root; 1: the engine's roots.
    Discover(Item{JS::GCCellPtr(), nullptr, kSyntheticRoot});
    Discover(Item{JS::GCCellPtr(), nullptr, kSyntheticGCRoots});

    // Nodes are numbered as they are discovered and written in that order;
    // what was written leaves the queue, whose memory serves what follows.
    while (!pending_.empty()) {
      Item item = pending_.front();
      pending_.pop_front();
      if (item.synthetic == kSyntheticRoot) {
        AddRoot();
      } else if (item.synthetic == kSyntheticGCRoots) {
        AddGCRoots(&roots);
      } else if (item.native != nullptr) {
        AddNative(item.native);
      } else {
        AddCell(item.cell);
      }
    }
    nogc_ = nullptr;
    return true;
  }

 private:
  enum Synthetic : uint8_t { kNone, kSyntheticRoot, kSyntheticGCRoots };

  struct Item {
    JS::GCCellPtr cell;
    EmbedderGraph::Node* native;
    Synthetic synthetic;
  };

  // A reference of the object being walked, kept until all of them are
  // known: whether any points at a script-visible thing decides how they
  // are all named.
  struct ChildEdge {
    JS::GCCellPtr to;
    const char* name;
    size_t index;
    uint32_t position;  // in the snapshot's edges
    uint32_t ordinal;   // among the references the tracer gave
  };

  class ChildTracer final : public JS::CallbackTracer {
   public:
    ChildTracer(JSContext* cx, SnapshotBuilder* builder)
        : JS::CallbackTracer(cx), builder_(builder) {}
    void onChild(JS::GCCellPtr thing) override { builder_->OnChild(thing); }

   private:
    SnapshotBuilder* builder_;
  };

  using EdgeList = std::vector<const EmbedderGraphImpl::EdgeRecord*>;

  // Sorts the embedder's edges by their source: a script value's edges
  // join its cell's, a native node's are its own.
  void PrepareEmbedderEdges() {
    for (auto& node : graph_->nodes()) {
      if (node->IsEmbedderNode()) continue;
      JS::Value value =
          static_cast<EmbedderGraphImpl::ScriptNode*>(node.get())->value();
      if (!value.isObject() && !value.isString() && !value.isSymbol() &&
          !value.isBigInt()) {
        continue;
      }
      script_nodes_.emplace(node.get(), JS::GCCellPtr(value));
    }
    std::unordered_map<EmbedderGraph::Node*, bool> has_native_parent;
    for (const auto& edge : graph_->edges()) {
      auto script = script_nodes_.find(edge.from);
      if (script != script_nodes_.end()) {
        cell_edges_[CellId(script->second)].push_back(&edge);
      } else {
        native_edges_[edge.from].push_back(&edge);
        if (edge.to->IsEmbedderNode()) has_native_parent[edge.to] = true;
      }
    }
    // What no other native object holds hangs off the root, so that every
    // native object is in the snapshot.
    for (auto& node : graph_->nodes()) {
      if (!node->IsEmbedderNode()) continue;
      if (node->IsRootNode() || !has_native_parent.count(node.get())) {
        native_roots_.push_back(node.get());
      }
    }
  }

  uint32_t String(std::string_view text) { return out_->strings.Add(text); }

  uint32_t IndexOf(JS::GCCellPtr cell) {
    bool added;
    uint32_t index = cell_index_.FindOrAdd(CellId(cell), discovered_, &added);
    if (added) Discover(Item{cell, nullptr, kNone});
    return index;
  }

  uint32_t IndexOf(EmbedderGraph::Node* node) {
    if (!node->IsEmbedderNode()) {
      auto script = script_nodes_.find(node);
      // A value that is no cell (a number, undefined) has no node.
      if (script == script_nodes_.end()) return UINT32_MAX;
      return IndexOf(script->second);
    }
    auto [it, added] =
        native_index_.emplace(node, discovered_);
    if (added) Discover(Item{JS::GCCellPtr(), node, kNone});
    return it->second;
  }

  void Discover(const Item& item) {
    pending_.push_back(item);
    discovered_++;
  }

  void AddEdge(uint32_t type, uint32_t name_or_index, uint32_t to) {
    if (to == UINT32_MAX) return;
    out_->edges.push_back({type, name_or_index, to});
    out_->nodes.back().edge_count++;
  }

  void AddNode(uint32_t type, uint32_t name, uint64_t size,
               uint32_t detachedness = 0) {
    out_->nodes.push_back({size, name, 0, static_cast<uint8_t>(type),
                           static_cast<uint8_t>(detachedness)});
  }

  void AddNode(uint32_t type, std::string_view name, uint64_t size,
               uint32_t detachedness = 0) {
    AddNode(type, String(name), size, detachedness);
  }

  void AddEmbedderEdges(const EdgeList* edges) {
    if (edges == nullptr) return;
    uint32_t unnamed = 0;
    for (const auto* edge : *edges) {
      uint32_t to = IndexOf(edge->to);
      if (edge->named) {
        AddEdge(kEdgeInternal, String(edge->name), to);
      } else {
        AddEdge(kEdgeElement, unnamed++, to);
      }
    }
  }

  void AddRoot() {
    AddNode(kNodeSynthetic, "", 0);
    AddEdge(kEdgeElement, 1, 1);
    uint32_t element = 2;
    for (EmbedderGraph::Node* node : native_roots_) {
      AddEdge(kEdgeElement, element++, IndexOf(node));
    }
  }

  void AddGCRoots(JS::ubi::RootList* roots) {
    AddNode(kNodeSynthetic, "(GC roots)", 0);
    uint32_t element = 1;
    for (const JS::ubi::Edge& edge : roots->edges) {
      if (!edge.referent) continue;
      const char16_t* type_name = edge.referent.typeName();
      auto known = root_kinds_.find(type_name);
      if (known == root_kinds_.end()) {
        JS::TraceKind kind = JS::TraceKind::Null;
        TraceKindOf(type_name, &kind);
        known = root_kinds_.emplace(type_name, kind).first;
      }
      // Every cell kind has its name above; anything else cannot be traced.
      if (known->second == JS::TraceKind::Null) continue;
      LearnNode(known->second, edge.referent);
      uint32_t to = IndexOf(JS::GCCellPtr(
          reinterpret_cast<void*>(edge.referent.identifier()), known->second));
      if (edge.name) {
        name_.clear();
        AppendUtf16(&name_, edge.name.get());
        AddEdge(kEdgeInternal, String(name_), to);
      } else {
        AddEdge(kEdgeElement, element++, to);
      }
    }
  }

  void AddNative(EmbedderGraph::Node* node) {
    name_.clear();
    if (const char* prefix = node->NamePrefix()) {
      name_ += prefix;
      name_ += ' ';
    }
    if (const char* name = node->Name()) name_ += name;
    AddNode(kNodeNative, name_, node->SizeInBytes(),
            static_cast<uint32_t>(node->GetDetachedness()));
    auto edges = native_edges_.find(node);
    AddEmbedderEdges(edges == native_edges_.end() ? nullptr : &edges->second);
  }

  // The name of the constructor of `object`'s prototype, or empty; looked
  // up once per prototype.
  uint32_t ConstructorName(JSObject* object) {
    // A proxy (a wrapper from another compartment among them) would run
    // its handler, which may enter its target's realm.
    if (js::IsProxy(object)) return 0;
    JS::RootedObject obj(cx_, object);
    JS::RootedObject proto(cx_);
    bool ordinary = false;
    if (!JS_GetPrototypeIfOrdinary(cx_, obj, &ordinary, &proto) ||
        !ordinary || proto == nullptr) {
      JS_ClearPendingException(cx_);
      return 0;
    }
    auto cached = constructor_names_.find(proto.get());
    if (cached != constructor_names_.end()) return cached->second;

    uint32_t result = 0;
    JS::ubi::Node proto_node(proto.get());
    auto range = proto_node.edges(cx_, /*wantNames=*/true);
    if (range) {
      for (; !range->empty(); range->popFront()) {
        const JS::ubi::Edge& edge = range->front();
        if (!edge.name || !edge.referent.is<JSObject>() ||
            std::u16string_view(edge.name.get()) != u"constructor") {
          continue;
        }
        JSFunction* fun = JS_GetObjectFunction(edge.referent.as<JSObject>());
        std::string name;
        if (fun != nullptr &&
            LinearStringText(cx_, *nogc_, JS_GetFunctionDisplayId(fun),
                             &name) &&
            !name.empty()) {
          result = String(name);
        }
        break;
      }
    }
    constructor_names_.emplace(proto.get(), result);
    return result;
  }

  // A string index cached by the address of a static text.
  template <typename Char>
  uint32_t StaticName(const Char* text, const char* prefix = "") {
    auto [cached, added] = static_names_.emplace(text, 0);
    if (added) {
      std::string name = prefix;
      if constexpr (sizeof(Char) == 1) {
        name += text;
      } else {
        AppendUtf16(&name, text);
      }
      cached->second = String(name);
    }
    return cached->second;
  }

  // What an object's class makes of it: a scope (what V8 calls a context),
  // one of the engine's own records, or an object scripts see.
  enum class ClassKind : uint8_t { kScope, kInternal, kScript };

  ClassKind KindOfClass(const char* class_name) {
    auto [cached, added] = class_kinds_.emplace(class_name, ClassKind::kScript);
    if (added) {
      std::string_view kind(class_name);
      for (std::string_view scope : kScopeClasses) {
        if (kind == scope) cached->second = ClassKind::kScope;
      }
      for (std::string_view internal : kInternalClasses) {
        if (kind == internal) cached->second = ClassKind::kInternal;
      }
    }
    return cached->second;
  }

  uint32_t DescribeObject(JSObject* object, const JS::ubi::Node& cell,
                          uint32_t* type) {
    const char* class_name = cell.jsObjectClassName();
    if (class_name == nullptr) class_name = "Object";
    switch (KindOfClass(class_name)) {
      case ClassKind::kScope:
        *type = kNodeHidden;
        return StaticName(kContextName);
      case ClassKind::kInternal:
        *type = kNodeHidden;
        return StaticName(class_name, "system / ");
      case ClassKind::kScript:
        break;
    }
    if (JSFunction* fun = JS_GetObjectFunction(object)) {
      *type = kNodeClosure;
      name_.clear();
      LinearStringText(cx_, *nogc_, JS_GetFunctionDisplayId(fun), &name_);
      return String(name_);
    }
    *type = strcmp(class_name, "RegExp") == 0 ? kNodeRegExp : kNodeObject;
    // An object's shape decides its prototype: one lookup per shape, and
    // neighbouring objects mostly share theirs.
    const void* shape = reinterpret_cast<JS::shadow::Object*>(object)->shape;
    if (shape != last_shape_) {
      auto [cached, added] = shape_constructor_names_.emplace(shape, 0);
      if (added) cached->second = ConstructorName(object);
      last_shape_ = shape;
      last_shape_name_ = cached->second;
    }
    if (last_shape_name_ != 0) return last_shape_name_;
    return StaticName(class_name);
  }

  void AddCell(JS::GCCellPtr thing) {
    JS::ubi::Node cell = NodeOf(thing);
    uint32_t type = kNodeHidden;
    uint32_t name = 0;
    const JS::TraceKind kind = thing.kind();
    if (kind == JS::TraceKind::Object) {
      name = DescribeObject(&thing.as<JSObject>(), cell, &type);
    } else if (kind == JS::TraceKind::String) {
      JSString* str = &thing.as<JSString>();
      name_.clear();
      if (LinearStringText(cx_, *nogc_, str, &name_)) {
        type = kNodeString;
        name = String(name_);
      } else {
        type = kNodeConsString;
        name = StaticName("(concatenated string)");
      }
    } else if (kind == JS::TraceKind::Symbol) {
      type = kNodeSymbol;
      JS::RootedSymbol symbol(cx_, &thing.as<JS::Symbol>());
      name_ = "Symbol(";
      LinearStringText(cx_, *nogc_, JS::GetSymbolDescription(symbol), &name_);
      name_ += ")";
      name = String(name_);
    } else if (kind == JS::TraceKind::BigInt) {
      type = kNodeBigInt;
      name = StaticName("bigint");
    } else if (kind == JS::TraceKind::Script) {
      type = kNodeCode;
      name_ = "(script)";
      if (const char* file = cell.scriptFilename()) {
        name_ += ' ';
        name_ += file;
      }
      name = String(name_);
    } else {
      // Without a node of its kind yet, the engine's name for the kind and
      // its cells' least size.
      const char16_t* type_name = u"Cell";
      for (const auto& [text, value] : kCellKinds) {
        if (value == kind) type_name = text.data();
      }
      if (cell) type_name = cell.typeName();
      type = kind == JS::TraceKind::Shape || kind == JS::TraceKind::BaseShape
                 ? kNodeObjectShape
                 : kind == JS::TraceKind::JitCode ? kNodeCode : kNodeHidden;
      name = StaticName(type_name, "system / ");
    }
    AddNode(type, name,
            cell ? cell.size(MallocSizeOf) : JS::GCTraceKindSize(kind));

    walking_object_ = kind == JS::TraceKind::Object;
    child_edges_.clear();
    children_ = 0;
    any_visible_ = false;
    needs_slot_names_ = false;
    unknown_kinds_ = false;
    JS::TraceChildren(&tracer_, thing);
    if (unknown_kinds_ && cell) LearnNodes(cell);
    if (walking_object_) {
      const bool is_context =
          type == kNodeHidden && name == StaticName(kContextName);
      NameObjectEdges(thing, cell, is_context ? kEdgeContextVariable
                                              : kEdgeProperty);
    }
    AddCellEmbedderEdges(thing);
  }

  // Called by the tracer for each reference of the cell being walked.
  void OnChild(JS::GCCellPtr thing) {
    // Permanent atoms and well-known symbols may belong to a parent
    // runtime (a worker's): they are left out, as the engine's own graph
    // leaves them out.
    if (!thing || thing.mayBeOwnedByOtherRuntime()) return;
    const JS::TraceKind kind = thing.kind();
    if (!HasNode(kind)) unknown_kinds_ = true;
    const uint32_t to = IndexOf(thing);
    if (!walking_object_) {
      AddEdge(kEdgeInternal, KindName(kind), to);
      return;
    }
    const uint32_t ordinal = children_++;
    JS::TracingContext& context = tracer_.context();
    const char* name = context.name();
    const size_t index = context.index();
    if (IsScriptVisible(kind)) {
      any_visible_ = true;
      // Dense elements are elements, whatever their neighbours.
      if (index != JS::TracingContext::InvalidIndex && IsElements(name)) {
        AddEdge(kEdgeElement, static_cast<uint32_t>(index), to);
        return;
      }
    }
    if (IsSlot(name)) needs_slot_names_ = true;
    // Named after its target for now; renamed once the object's other
    // references are known.
    child_edges_.push_back({thing, name, index,
                            static_cast<uint32_t>(out_->edges.size()),
                            ordinal});
    AddEdge(kEdgeInternal, KindName(kind), to);
  }

  // Names are asked for only where scripts see them, the references of
  // objects to script-visible things; the other references of such an
  // object are named as the engine names them, and those of every other
  // cell after what they point to.
  void NameObjectEdges(JS::GCCellPtr object, const JS::ubi::Node& cell,
                       uint32_t variable_edge) {
    if (!any_visible_) return;
    const std::vector<uint32_t>* slot_names =
        needs_slot_names_ ? SlotNames(object, cell) : nullptr;
    uint32_t unnamed = 0;
    for (const ChildEdge& edge : child_edges_) {
      SnapshotEdge& out = out_->edges[edge.position];
      const bool script_visible = IsScriptVisible(edge.to.kind());
      const bool indexed = edge.index != JS::TracingContext::InvalidIndex;
      uint32_t name;
      if (indexed && IsSlot(edge.name)) {
        name = slot_names != nullptr && edge.index < slot_names->size()
                   ? (*slot_names)[edge.index]
                   : kNoName;
        if (name == kNoName) name = StaticName("**UNKNOWN SLOT**");
      } else if (edge.name == nullptr || edge.name[0] == 0) {
        out.type = kEdgeElement;
        out.name_or_index = unnamed++;
        continue;
      } else if (indexed) {
        // Other indexed references are named "name[index]", as the engine
        // writes them.
        name_ = edge.name;
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof(digits), edge.index);
        name_ += '[';
        name_.append(digits, end.ptr - digits);
        name_ += ']';
        name = String(name_);
      } else {
        name = StaticName(edge.name);
      }
      const std::string& text = out_->strings.At(name);
      if (text.empty()) {
        out.type = kEdgeElement;
        out.name_or_index = unnamed++;
      } else {
        out.type = script_visible && text[0] != '*' ? variable_edge
                                                    : kEdgeInternal;
        out.name_or_index = name;
      }
    }
  }

  static constexpr uint32_t kNoName = UINT32_MAX;

  // The names of an object's slots, its properties', by slot number. Only
  // the engine can name them, one formatted and allocated name per
  // reference: it is asked once per shape (which decides them), and again
  // only when an object of that shape holds a cell in a slot not yet
  // named. Its references come in the order the tracer gave them.
  const std::vector<uint32_t>* SlotNames(JS::GCCellPtr object,
                                         const JS::ubi::Node& cell) {
    const void* shape =
        reinterpret_cast<JS::shadow::Object*>(&object.as<JSObject>())->shape;
    std::vector<uint32_t>& names = slot_names_[shape];
    bool complete = true;
    for (const ChildEdge& edge : child_edges_) {
      if (edge.index == JS::TracingContext::InvalidIndex ||
          !IsSlot(edge.name)) {
        continue;
      }
      if (edge.index >= names.size() || names[edge.index] == kNoName) {
        complete = false;
        break;
      }
    }
    if (complete) return &names;

    auto range = cell.edges(cx_, /*wantNames=*/true);
    if (!range) return &names;
    // The same trace, so the same references in the same order; the
    // elements among them were not kept.
    size_t i = 0;
    for (uint32_t ordinal = 0; !range->empty() && i < child_edges_.size();
         range->popFront(), ordinal++) {
      const JS::ubi::Edge& named = range->front();
      const ChildEdge& edge = child_edges_[i];
      if (edge.ordinal != ordinal) continue;
      i++;
      if (named.referent.identifier() != CellId(edge.to)) break;
      if (edge.index == JS::TracingContext::InvalidIndex ||
          !IsSlot(edge.name) || !named.name) {
        continue;
      }
      if (edge.index >= names.size()) names.resize(edge.index + 1, kNoName);
      name_.clear();
      AppendUtf16(&name_, named.name.get());
      names[edge.index] = String(name_);
    }
    return &names;
  }

  // A ubi::Node is a vtable and the cell's address. The engine exports the
  // constructors of the script-visible kinds only (a script's node needs
  // base-class code the library keeps to itself): a node of another kind
  // is copied from one the engine made, with the address replaced. Such nodes are met as roots or among the engine's own edges
  // of the cell that refers to them, before they are walked.
  static_assert(sizeof(JS::ubi::Node) == 2 * sizeof(void*),
                "a ubi::Node is a vtable and a pointer");

  bool HasNode(JS::TraceKind kind) const {
    switch (kind) {
      case JS::TraceKind::Object:
      case JS::TraceKind::String:
      case JS::TraceKind::Symbol:
      case JS::TraceKind::BigInt:
        return true;
      default:
        return static_cast<size_t>(kind) < kKindNameSlots &&
               bool(node_models_[static_cast<size_t>(kind)]);
    }
  }

  void LearnNode(JS::TraceKind kind, const JS::ubi::Node& node) {
    if (!HasNode(kind) && static_cast<size_t>(kind) < kKindNameSlots) {
      node_models_[static_cast<size_t>(kind)] = node;
    }
  }

  void LearnNodes(const JS::ubi::Node& parent) {
    auto range = parent.edges(cx_, /*wantNames=*/false);
    if (!range) return;
    for (; !range->empty(); range->popFront()) {
      const JS::ubi::Node& referent = range->front().referent;
      JS::TraceKind kind;
      if (referent && TraceKindOf(referent.typeName(), &kind)) {
        LearnNode(kind, referent);
      }
    }
  }

  JS::ubi::Node NodeOf(JS::GCCellPtr thing) {
    switch (thing.kind()) {
      case JS::TraceKind::Object:
        return JS::ubi::Node(&thing.as<JSObject>());
      case JS::TraceKind::String:
        return JS::ubi::Node(&thing.as<JSString>());
      case JS::TraceKind::Symbol:
        return JS::ubi::Node(&thing.as<JS::Symbol>());
      case JS::TraceKind::BigInt:
        return JS::ubi::Node(&thing.as<JS::BigInt>());
      default:
        break;
    }
    if (!HasNode(thing.kind())) return JS::ubi::Node();
    JS::ubi::Node node = node_models_[static_cast<size_t>(thing.kind())];
    void* address = thing.asCell();
    memcpy(reinterpret_cast<char*>(&node) + sizeof(void*), &address,
           sizeof(address));
    return node;
  }

  // The engine's edge names are static texts: each is compared once.
  bool IsSlot(const char* name) {
    return NameIs(name, "object slot", &slot_name_);
  }
  bool IsElements(const char* name) {
    return NameIs(name, "objectElements", &elements_name_);
  }
  static bool NameIs(const char* name, const char* text, const char** seen) {
    if (name == *seen) return true;
    if (name == nullptr || strcmp(name, text) != 0) return false;
    *seen = name;
    return true;
  }

  void AddCellEmbedderEdges(JS::GCCellPtr cell) {
    if (cell_edges_.empty()) return;
    auto extra = cell_edges_.find(CellId(cell));
    AddEmbedderEdges(extra == cell_edges_.end() ? nullptr : &extra->second);
  }

  // The name of a reference that has none of its own: its target's type
  // ("js::Shape" gives "Shape").
  uint32_t KindName(JS::TraceKind kind) {
    size_t slot = static_cast<size_t>(kind);
    if (slot >= kKindNameSlots) slot = kKindNameSlots - 1;
    if (kind_names_[slot] != 0) return kind_names_[slot];
    std::u16string_view type = u"Cell";
    for (const auto& [text, value] : kCellKinds) {
      if (value == kind) type = text;
    }
    size_t colon = type.rfind(u':');
    if (colon != std::u16string_view::npos) type.remove_prefix(colon + 1);
    std::string name;
    AppendUtf16(&name, type.data(), type.size());
    kind_names_[slot] = String(name);
    return kind_names_[slot];
  }

  static constexpr size_t kKindNameSlots = 32;

  JSContext* cx_;
  HeapSnapshotImpl* out_;
  EmbedderGraphImpl* graph_;
  ChildTracer tracer_;
  const JS::AutoRequireNoGC* nogc_ = nullptr;

  std::deque<Item> pending_;
  uint32_t discovered_ = 0;
  CellIndex cell_index_;
  std::unordered_map<EmbedderGraph::Node*, uint32_t> native_index_;
  std::unordered_map<EmbedderGraph::Node*, JS::GCCellPtr> script_nodes_;
  std::unordered_map<uint64_t, EdgeList> cell_edges_;
  std::unordered_map<EmbedderGraph::Node*, EdgeList> native_edges_;
  std::vector<EmbedderGraph::Node*> native_roots_;
  std::unordered_map<JSObject*, uint32_t> constructor_names_;
  std::unordered_map<const char16_t*, JS::TraceKind> root_kinds_;
  std::unordered_map<const char*, ClassKind> class_kinds_;
  std::unordered_map<const void*, uint32_t> shape_constructor_names_;
  std::unordered_map<const void*, uint32_t> static_names_;
  uint32_t kind_names_[kKindNameSlots] = {};
  const void* last_shape_ = nullptr;
  uint32_t last_shape_name_ = 0;

  // By trace kind; empty until met.
  JS::ubi::Node node_models_[kKindNameSlots];
  std::unordered_map<const void*, std::vector<uint32_t>> slot_names_;

  // The cell being walked.
  bool walking_object_ = false;
  bool any_visible_ = false;
  bool needs_slot_names_ = false;
  bool unknown_kinds_ = false;
  std::vector<ChildEdge> child_edges_;
  uint32_t children_ = 0;
  const char* slot_name_ = nullptr;
  const char* elements_name_ = nullptr;
  std::string name_;
};

// Writes the snapshot in pieces of at most the stream's chunk size; stops
// at the first piece the stream refuses.
class ChunkWriter {
 public:
  explicit ChunkWriter(OutputStream* stream) : stream_(stream) {
    int size = stream->GetChunkSize();
    chunk_size_ = size > 0 ? static_cast<size_t>(size) : 1024;
    buffer_.reserve(chunk_size_ + 64);
  }

  bool aborted() const { return aborted_; }

  void Raw(std::string_view text) {
    if (batch_size_ > 0) FlushBatch();
    while (!text.empty() && !aborted_) {
      size_t room = chunk_size_ - buffer_.size();
      size_t n = std::min(room, text.size());
      buffer_.append(text.data(), n);
      text.remove_prefix(n);
      if (buffer_.size() == chunk_size_) Flush();
    }
  }

  void Number(uint64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof(digits), value);
    Raw(std::string_view(digits, result.ptr - digits));
  }

  // Numbers joined by commas, ended by `tail`: one record of the node or
  // edge array. Records gather in a batch that goes out in one piece.
  template <size_t N>
  void Record(const uint64_t (&values)[N], std::string_view tail) {
    static_assert(N * 21 + 8 <= kBatchSlack);
    char* at = batch_ + batch_size_;
    for (size_t i = 0; i < N; i++) {
      if (i > 0) *at++ = ',';
      at = WriteDigits(at, values[i]);
    }
    memcpy(at, tail.data(), tail.size());
    at += tail.size();
    batch_size_ = at - batch_;
    if (batch_size_ > sizeof(batch_) - kBatchSlack) FlushBatch();
  }

  void FlushBatch() {
    size_t size = batch_size_;
    batch_size_ = 0;
    Raw(std::string_view(batch_, size));
  }

  // A JSON string of UTF-8 text, in ASCII: everything else is escaped.
  void Quoted(const std::string& text) {
    Raw("\"");
    size_t plain = 0;
    const size_t length = text.size();
    for (size_t i = 0; i < length; i++) {
      unsigned char c = text[i];
      if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') continue;
      Raw(std::string_view(text.data() + plain, i - plain));
      switch (c) {
        case '"': Raw("\\\""); break;
        case '\\': Raw("\\\\"); break;
        case '\n': Raw("\\n"); break;
        case '\r': Raw("\\r"); break;
        case '\t': Raw("\\t"); break;
        case '\b': Raw("\\b"); break;
        case '\f': Raw("\\f"); break;
        default:
          if (c < 0x80) {
            Escape(c);
          } else {
            i = EscapeUtf8(text, i);
          }
      }
      plain = i + 1;
    }
    Raw(std::string_view(text.data() + plain, length - plain));
    Raw("\"");
  }

  void Finish() {
    FlushBatch();
    if (aborted_) return;
    if (!buffer_.empty()) Flush();
    if (!aborted_) stream_->EndOfStream();
  }

 private:
  void Flush() {
    if (stream_->WriteAsciiChunk(buffer_.data(),
                                 static_cast<int>(buffer_.size())) ==
        OutputStream::kAbort) {
      aborted_ = true;
    }
    buffer_.clear();
  }

  void Escape(uint32_t unit) {
    static const char kHex[] = "0123456789ABCDEF";
    char text[6] = {'\\', 'u', kHex[(unit >> 12) & 0xf], kHex[(unit >> 8) & 0xf],
                    kHex[(unit >> 4) & 0xf], kHex[unit & 0xf]};
    Raw(std::string_view(text, 6));
  }

  // Escapes the UTF-8 sequence at `i` as UTF-16 units; answers the index
  // of its last byte.
  size_t EscapeUtf8(const std::string& text, size_t i) {
    unsigned char lead = text[i];
    size_t extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
    if (extra == 0 || i + extra >= text.size()) {
      Escape(0xfffd);
      return i;
    }
    uint32_t c = lead & (0x3f >> extra);
    for (size_t k = 1; k <= extra; k++) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      Escape(0xd800 + (c >> 10));
      Escape(0xdc00 + (c & 0x3ff));
    } else {
      Escape(c);
    }
    return i + extra;
  }

  // Decimal digits of `value` at `at`; answers their end. Two digits a
  // step: most numbers of a snapshot are short.
  static char* WriteDigits(char* at, uint64_t value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233"
        "34353637383940414243444546474849505152535455565758596061626364656667"
        "68697071727374757677787980818283848586878889909192939495969798"
        "99";
    char digits[20];
    char* end = digits + sizeof(digits);
    char* start = end;
    while (value >= 100) {
      const char* pair = kPairs + (value % 100) * 2;
      value /= 100;
      *--start = pair[1];
      *--start = pair[0];
    }
    if (value >= 10) {
      const char* pair = kPairs + value * 2;
      *--start = pair[1];
      *--start = pair[0];
    } else {
      *--start = static_cast<char>('0' + value);
    }
    size_t length = end - start;
    memcpy(at, start, length);
    return at + length;
  }

  static constexpr size_t kBatchSlack = 256;

  OutputStream* stream_;
  size_t chunk_size_;
  std::string buffer_;
  bool aborted_ = false;
  char batch_[16384];
  size_t batch_size_ = 0;
};

void Serialize(const HeapSnapshotImpl& snapshot, OutputStream* stream) {
  ChunkWriter out(stream);
  out.Raw(
      "{\"snapshot\":{\"meta\":{\"node_fields\":[\"type\",\"name\",\"id\","
      "\"self_size\",\"edge_count\",\"trace_node_id\",\"detachedness\"],"
      "\"node_types\":[[\"hidden\",\"array\",\"string\",\"object\",\"code\","
      "\"closure\",\"regexp\",\"number\",\"native\",\"synthetic\","
      "\"concatenated string\",\"sliced string\",\"symbol\",\"bigint\","
      "\"object shape\"],\"string\",\"number\",\"number\",\"number\","
      "\"number\",\"number\"],\"edge_fields\":[\"type\",\"name_or_index\","
      "\"to_node\"],\"edge_types\":[[\"context\",\"element\",\"property\","
      "\"internal\",\"hidden\",\"shortcut\",\"weak\"],\"string_or_number\","
      "\"node\"],\"trace_function_info_fields\":[\"function_id\",\"name\","
      "\"script_name\",\"script_id\",\"line\",\"column\"],"
      "\"trace_node_fields\":[\"id\",\"function_info_index\",\"count\","
      "\"size\",\"children\"],\"sample_fields\":[\"timestamp_us\","
      "\"last_assigned_id\"],\"location_fields\":[\"object_index\","
      "\"script_id\",\"line\",\"column\"]},\"node_count\":");
  out.Number(snapshot.nodes.size());
  out.Raw(",\"edge_count\":");
  out.Number(snapshot.edges.size());
  out.Raw(",\"trace_function_count\":0},\n\"nodes\":[");
  const size_t node_count = snapshot.nodes.size();
  for (size_t i = 0; i < node_count && !out.aborted(); i++) {
    const SnapshotNode& node = snapshot.nodes[i];
    out.Record({node.type, node.name, IdOf(i), node.self_size,
                node.edge_count, 0, node.detachedness},
               i + 1 < node_count ? ",\n" : "");
  }
  out.Raw("],\n\"edges\":[");
  const size_t edge_count = snapshot.edges.size();
  for (size_t i = 0; i < edge_count && !out.aborted(); i++) {
    const SnapshotEdge& edge = snapshot.edges[i];
    out.Record({edge.type, edge.name_or_index,
                static_cast<uint64_t>(edge.to) * kNodeFieldCount},
               i + 1 < edge_count ? ",\n" : "");
  }
  if (out.aborted()) return;
  out.Raw(
      "],\n\"trace_function_infos\":[],\n\"trace_tree\":[],\n\"samples\":[],"
      "\n\"locations\":[],\n\"strings\":[");
  bool first = true;
  for (const std::string& text : snapshot.strings.strings()) {
    if (out.aborted()) return;
    out.Raw(first ? "" : ",\n");
    first = false;
    out.Quoted(text);
  }
  out.Raw("]}");
  out.Finish();
}

IsolateServices* ProfilerServices(const HeapProfiler* profiler) {
  return reinterpret_cast<IsolateServices*>(
      const_cast<HeapProfiler*>(profiler));
}

}  // namespace

// The isolate's snapshots outlive it as plain data; they only stop being
// counted.
void ForgetHeapSnapshots(IsolateServices* services) {
  std::lock_guard<std::mutex> lock(g_snapshots_mutex);
  for (HeapSnapshot* snapshot : services->heap_snapshots) {
    Impl(snapshot)->owner = nullptr;
  }
  services->heap_snapshots.clear();
}

}  // namespace internal

using internal::HeapSnapshotImpl;
using internal::IsolateImpl;
using internal::IsolateServices;

HeapProfiler* Isolate::GetHeapProfiler() {
  IsolateServices* services =
      internal::FindServices(IsolateImpl::From(this));
  if (services == nullptr) {
    internal::Fatal("v8::Isolate::GetHeapProfiler()",
                    "the isolate is disposed");
  }
  return reinterpret_cast<HeapProfiler*>(services);
}

const HeapSnapshot* HeapProfiler::TakeHeapSnapshot(
    ActivityControl* control, ObjectNameResolver* resolver,
    bool treat_global_objects_as_roots, bool capture_numeric_value) {
  IsolateServices* services = internal::ProfilerServices(this);
  IsolateImpl* iso = services->isolate;
  Isolate* isolate = reinterpret_cast<Isolate*>(iso);
  JSContext* cx = iso->cx();
  HandleScope scope(isolate);

  internal::EmbedderGraphImpl graph(isolate);
  // A copy: a callback may remove itself.
  auto callbacks = services->embedder_graph_callbacks;
  for (const auto& [callback, data] : callbacks) {
    callback(isolate, &graph, data);
  }

  auto snapshot = std::make_unique<HeapSnapshotImpl>();
  JS::RootedObject global(cx, iso->first_global());
  JSAutoRealm ar(cx, global);
  internal::SnapshotBuilder builder(cx, snapshot.get(), &graph);
  if (!builder.Build()) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  snapshot->owner = services;
  HeapSnapshot* result = reinterpret_cast<HeapSnapshot*>(snapshot.release());
  std::lock_guard<std::mutex> lock(internal::g_snapshots_mutex);
  services->heap_snapshots.push_back(result);
  return result;
}

void HeapProfiler::StartTrackingHeapObjects(bool track_allocations) {
  internal::ProfilerServices(this)->tracking_heap_objects = true;
}

void HeapProfiler::StopTrackingHeapObjects() {
  internal::ProfilerServices(this)->tracking_heap_objects = false;
}

bool HeapProfiler::IsTrackingHeapObjects() {
  return internal::ProfilerServices(this)->tracking_heap_objects;
}

int HeapProfiler::GetSnapshotCount() {
  std::lock_guard<std::mutex> lock(internal::g_snapshots_mutex);
  return static_cast<int>(
      internal::ProfilerServices(this)->heap_snapshots.size());
}

void HeapProfiler::DeleteAllHeapSnapshots() {
  std::vector<HeapSnapshot*> snapshots;
  {
    std::lock_guard<std::mutex> lock(internal::g_snapshots_mutex);
    snapshots = internal::ProfilerServices(this)->heap_snapshots;
  }
  for (HeapSnapshot* snapshot : snapshots) snapshot->Delete();
}

void HeapProfiler::AddBuildEmbedderGraphCallback(
    BuildEmbedderGraphCallback callback, void* data) {
  internal::ProfilerServices(this)->embedder_graph_callbacks.emplace_back(
      callback, data);
}

void HeapProfiler::RemoveBuildEmbedderGraphCallback(
    BuildEmbedderGraphCallback callback, void* data) {
  auto& list = internal::ProfilerServices(this)->embedder_graph_callbacks;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == callback && it->second == data) {
      list.erase(it);
      return;
    }
  }
}

int HeapSnapshot::GetNodesCount() const {
  return static_cast<int>(internal::Impl(this)->nodes.size());
}

uint32_t HeapSnapshot::GetMaxSnapshotJSObjectId() const {
  const auto& nodes = internal::Impl(this)->nodes;
  return nodes.empty() ? 0 : static_cast<uint32_t>(internal::IdOf(nodes.size() - 1));
}

void HeapSnapshot::Delete() {
  HeapSnapshotImpl* impl = internal::Impl(this);
  {
    std::lock_guard<std::mutex> lock(internal::g_snapshots_mutex);
    if (impl->owner != nullptr) {
      auto& list = impl->owner->heap_snapshots;
      for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == this) {
          list.erase(it);
          break;
        }
      }
    }
  }
  delete impl;
}

void HeapSnapshot::Serialize(OutputStream* stream,
                             SerializationFormat format) const {
  internal::Serialize(*internal::Impl(this), stream);
}

}  // namespace v8
