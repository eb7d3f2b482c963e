// The heap profiler. A snapshot is a walk of SpiderMonkey's JS::ubi::Node
// graph from its root list, breadth first, with each cell given V8's node
// kind and name (objects by their constructor, functions by their name,
// strings by their text) and each reference V8's edge kind, plus the
// embedder's graph of native objects. It is serialised in V8's JSON
// snapshot format.
#include <js/String.h>
#include <js/Symbol.h>
#include <js/Proxy.h>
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

class HeapSnapshotImpl {
 public:
  std::vector<SnapshotNode> nodes;
  std::vector<SnapshotEdge> edges;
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

// One walk of the heap into a snapshot.
class SnapshotBuilder {
 public:
  SnapshotBuilder(JSContext* cx, HeapSnapshotImpl* out,
                  EmbedderGraphImpl* graph)
      : cx_(cx), out_(out), graph_(graph) {}

  bool Build() {
    JS::ubi::RootList roots(cx_, /*wantNames=*/true);
    auto [ok, nogc] = roots.init();
    if (!ok) return false;
    nogc_ = &nogc;
    PrepareEmbedderEdges();

    // Most cells are small: a guess at their number saves regrowing.
    size_t cells = JS_GetGCParameter(cx_, JSGC_BYTES) / 48 + 1024;
    cell_index_.reserve(cells);
    out_->nodes.reserve(cells);
    out_->edges.reserve(cells * 2);

    // 0: the snapshot's root; 1: the engine's roots.
    Discover(Item{JS::ubi::Node(), nullptr, kSyntheticRoot});
    Discover(Item{JS::ubi::Node(), nullptr, kSyntheticGCRoots});

    // Nodes are numbered as they are discovered and written in that order;
    // what was written leaves the queue, whose memory serves what follows.
    for (size_t i = 0; !pending_.empty(); i++) {
      Item item = pending_.front();
      pending_.pop_front();
      bool done;
      if (item.synthetic == kSyntheticRoot) {
        done = AddRoot(i);
      } else if (item.synthetic == kSyntheticGCRoots) {
        done = AddGCRoots(i, &roots);
      } else if (item.native != nullptr) {
        done = AddNative(i, item.native);
      } else {
        done = AddCell(i, item.cell);
      }
      if (!done) return false;
    }
    nogc_ = nullptr;
    return true;
  }

 private:
  enum Synthetic : uint8_t { kNone, kSyntheticRoot, kSyntheticGCRoots };

  struct Item {
    JS::ubi::Node cell;
    EmbedderGraph::Node* native;
    Synthetic synthetic;
  };

  using EdgeList = std::vector<const EmbedderGraphImpl::EdgeRecord*>;

  // Sorts the embedder's edges by their source: a script value's edges
  // join its cell's, a native node's are its own.
  void PrepareEmbedderEdges() {
    for (auto& node : graph_->nodes()) {
      if (node->IsEmbedderNode()) continue;
      JS::Value value =
          static_cast<EmbedderGraphImpl::ScriptNode*>(node.get())->value();
      JS::ubi::Node cell;
      if (value.isObject()) {
        cell = &value.toObject();
      } else if (value.isString()) {
        cell = value.toString();
      } else if (value.isSymbol()) {
        cell = value.toSymbol();
      } else if (value.isBigInt()) {
        cell = value.toBigInt();
      } else {
        continue;
      }
      script_nodes_.emplace(node.get(), cell);
    }
    std::unordered_map<EmbedderGraph::Node*, bool> has_native_parent;
    for (const auto& edge : graph_->edges()) {
      auto script = script_nodes_.find(edge.from);
      if (script != script_nodes_.end()) {
        cell_edges_[script->second.identifier()].push_back(&edge);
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

  uint32_t IndexOf(const JS::ubi::Node& cell) {
    bool added;
    uint32_t index = cell_index_.FindOrAdd(
        cell.identifier(), discovered_, &added);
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
    if (added) Discover(Item{JS::ubi::Node(), node, kNone});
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

  bool AddRoot(size_t index) {
    AddNode(kNodeSynthetic, "", 0);
    AddEdge(kEdgeElement, 1, 1);
    uint32_t element = 2;
    for (EmbedderGraph::Node* node : native_roots_) {
      AddEdge(kEdgeElement, element++, IndexOf(node));
    }
    return true;
  }

  bool AddGCRoots(size_t index, JS::ubi::RootList* roots) {
    AddNode(kNodeSynthetic, "(GC roots)", 0);
    uint32_t element = 1;
    for (const JS::ubi::Edge& edge : roots->edges) {
      if (!edge.referent) continue;
      uint32_t to = IndexOf(edge.referent);
      if (edge.name) {
        name_.clear();
        AppendUtf16(&name_, edge.name.get());
        AddEdge(kEdgeInternal, String(name_), to);
      } else {
        AddEdge(kEdgeElement, element++, to);
      }
    }
    return true;
  }

  bool AddNative(size_t index, EmbedderGraph::Node* node) {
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
    return true;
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

  uint32_t DescribeObject(JSObject* object, const JS::ubi::Node& cell,
                          uint32_t* type) {
    const char* class_name = cell.jsObjectClassName();
    if (class_name == nullptr) class_name = "Object";
    std::string_view kind(class_name);
    // Scopes are what V8 calls contexts; the engine's own records are
    // internal.
    for (std::string_view scope : kScopeClasses) {
      if (kind == scope) {
        *type = kNodeHidden;
        return StaticName(kContextName);
      }
    }
    for (std::string_view internal : kInternalClasses) {
      if (kind == internal) {
        *type = kNodeHidden;
        return StaticName(class_name, "system / ");
      }
    }
    if (JSFunction* fun = JS_GetObjectFunction(object)) {
      *type = kNodeClosure;
      name_.clear();
      LinearStringText(cx_, *nogc_, JS_GetFunctionDisplayId(fun), &name_);
      return String(name_);
    }
    *type = strcmp(class_name, "RegExp") == 0 ? kNodeRegExp : kNodeObject;
    // An object's shape decides its prototype: one lookup per shape.
    const void* shape = reinterpret_cast<JS::shadow::Object*>(object)->shape;
    auto [cached, added] = shape_constructor_names_.emplace(shape, 0);
    if (added) cached->second = ConstructorName(object);
    if (cached->second != 0) return cached->second;
    return StaticName(class_name);
  }

  bool AddCell(size_t index, const JS::ubi::Node& cell) {
    uint32_t type = kNodeHidden;
    uint32_t name = 0;
    const char16_t* type_name = cell.typeName();
    bool is_object = cell.is<JSObject>();
    if (is_object) {
      name = DescribeObject(cell.as<JSObject>(), cell, &type);
    } else if (cell.is<JSString>()) {
      JSString* str = cell.as<JSString>();
      name_.clear();
      if (LinearStringText(cx_, *nogc_, str, &name_)) {
        type = kNodeString;
        name = String(name_);
      } else {
        type = kNodeConsString;
        name = StaticName("(concatenated string)");
      }
    } else if (cell.is<JS::Symbol>()) {
      type = kNodeSymbol;
      JS::RootedSymbol symbol(cx_, cell.as<JS::Symbol>());
      name_ = "Symbol(";
      LinearStringText(cx_, *nogc_, JS::GetSymbolDescription(symbol), &name_);
      name_ += ")";
      name = String(name_);
    } else if (cell.is<JS::BigInt>()) {
      type = kNodeBigInt;
      name = StaticName("bigint");
    } else if (cell.coarseType() == JS::ubi::CoarseType::Script) {
      type = kNodeCode;
      name_ = "(script)";
      if (const char* file = cell.scriptFilename()) {
        name_ += ' ';
        name_ += file;
      }
      name = String(name_);
    } else {
      std::u16string_view kind(type_name);
      type = kind == u"js::Shape" || kind == u"js::BaseShape"
                 ? kNodeObjectShape
                 : kind == u"js::jit::JitCode" ? kNodeCode : kNodeHidden;
      name = StaticName(type_name, "system / ");
    }
    AddNode(type, name, cell.size(MallocSizeOf));
    const bool is_context = is_object && type == kNodeHidden &&
                            name == StaticName(kContextName);
    uint32_t variable_edge = is_context ? kEdgeContextVariable : kEdgeProperty;

    // Naming edges costs the engine a formatted string each: they are
    // asked for only where scripts see the names, the properties of
    // objects. Other references are named after what they point to.
    auto range = cell.edges(cx_, /*wantNames=*/false);
    if (!range) return false;
    bool want_names = false;
    for (; !range->empty(); range->popFront()) {
      const JS::ubi::Node& referent = range->front().referent;
      if (!referent) continue;
      if (is_object && IsScriptVisible(referent)) {
        want_names = true;
        break;
      }
      AddEdge(kEdgeInternal, KindName(referent), IndexOf(referent));
    }
    if (!want_names) {
      AddCellEmbedderEdges(cell);
      return true;
    }
    // Start again, with names.
    out_->edges.resize(out_->edges.size() - out_->nodes.back().edge_count);
    out_->nodes.back().edge_count = 0;
    range = cell.edges(cx_, /*wantNames=*/true);
    if (!range) return false;
    uint32_t unnamed = 0;
    for (; !range->empty(); range->popFront()) {
      const JS::ubi::Edge& edge = range->front();
      if (!edge.referent) continue;
      uint32_t to = IndexOf(edge.referent);
      const char16_t* edge_name = edge.name.get();
      if (edge_name == nullptr || edge_name[0] == 0) {
        AddEdge(kEdgeElement, unnamed++, to);
        continue;
      }
      bool script_visible = IsScriptVisible(edge.referent);
      // Dense elements, "objectElements[N]", are read in place.
      constexpr std::u16string_view kElements = u"objectElements[";
      if (script_visible &&
          std::u16string_view(edge_name).substr(0, kElements.size()) ==
              kElements) {
        uint32_t element = 0;
        for (const char16_t* c = edge_name + kElements.size();
             *c >= u'0' && *c <= u'9'; c++) {
          element = element * 10 + (*c - u'0');
        }
        AddEdge(kEdgeElement, element, to);
        continue;
      }
      name_.clear();
      AppendUtf16(&name_, edge_name);
      if (script_visible && name_[0] != '*') {
        AddEdge(variable_edge, String(name_), to);
      } else {
        AddEdge(kEdgeInternal, String(name_), to);
      }
    }
    AddCellEmbedderEdges(cell);
    return true;
  }

  void AddCellEmbedderEdges(const JS::ubi::Node& cell) {
    auto extra = cell_edges_.find(cell.identifier());
    AddEmbedderEdges(extra == cell_edges_.end() ? nullptr : &extra->second);
  }

  static bool IsScriptVisible(const JS::ubi::Node& referent) {
    JS::ubi::CoarseType target = referent.coarseType();
    return target == JS::ubi::CoarseType::Object ||
           target == JS::ubi::CoarseType::String ||
           referent.is<JS::Symbol>() || referent.is<JS::BigInt>();
  }

  // The name of a reference that has none of its own: its target's kind
  // ("js::Shape" gives "Shape"). Type names are static: cached by address.
  uint32_t KindName(const JS::ubi::Node& referent) {
    const char16_t* type_name = referent.typeName();
    auto cached = kind_names_.find(type_name);
    if (cached != kind_names_.end()) return cached->second;
    std::u16string_view kind(type_name);
    size_t colon = kind.rfind(u':');
    if (colon != std::u16string_view::npos) kind.remove_prefix(colon + 1);
    std::string name;
    AppendUtf16(&name, kind.data(), kind.size());
    uint32_t result = String(name);
    kind_names_.emplace(type_name, result);
    return result;
  }

  JSContext* cx_;
  HeapSnapshotImpl* out_;
  EmbedderGraphImpl* graph_;
  const JS::AutoRequireNoGC* nogc_ = nullptr;

  std::deque<Item> pending_;
  uint32_t discovered_ = 0;
  CellIndex cell_index_;
  std::unordered_map<EmbedderGraph::Node*, uint32_t> native_index_;
  std::unordered_map<EmbedderGraph::Node*, JS::ubi::Node> script_nodes_;
  std::unordered_map<JS::ubi::Node::Id, EdgeList> cell_edges_;
  std::unordered_map<EmbedderGraph::Node*, EdgeList> native_edges_;
  std::vector<EmbedderGraph::Node*> native_roots_;
  std::unordered_map<JSObject*, uint32_t> constructor_names_;
  std::unordered_map<const char16_t*, uint32_t> kind_names_;
  std::unordered_map<const void*, uint32_t> shape_constructor_names_;
  std::unordered_map<const void*, uint32_t> static_names_;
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
  // edge array, written in one piece.
  template <size_t N>
  void Record(const uint64_t (&values)[N], std::string_view tail) {
    char text[N * 21 + 8];
    char* at = text;
    char* end = text + sizeof(text);
    for (size_t i = 0; i < N; i++) {
      if (i > 0) *at++ = ',';
      at = std::to_chars(at, end, values[i]).ptr;
    }
    memcpy(at, tail.data(), tail.size());
    at += tail.size();
    Raw(std::string_view(text, at - text));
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

  OutputStream* stream_;
  size_t chunk_size_;
  std::string buffer_;
  bool aborted_ = false;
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
