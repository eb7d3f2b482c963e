// Binding "heap_utils": heap snapshots written to files or streamed to
// scripts, and the runtime's own part of the heap graph as script objects.
// Also the environment's near-heap-limit snapshots and its embedder graph.
#include <fcntl.h>

#include <memory>
#include <set>
#include <tuple>
#include <unordered_set>

#include "async_wrap-inl.h"
#include "base_object-inl.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "memory_tracker-inl.h"
#include "stream_base-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_heap_utils.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "v8-profiler.h"

namespace vorn {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::EmbedderGraph;
using v8::EscapableHandleScope;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Global;
using v8::HandleScope;
using v8::HeapSnapshot;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::ObjectTemplate;
using v8::String;
using v8::Value;

namespace heap {

void DeleteHeapSnapshot(const HeapSnapshot* snapshot) {
  const_cast<HeapSnapshot*>(snapshot)->Delete();
}

namespace {

// The script view of the embedder graph ("buildEmbedderGraph").
class JSGraphJSNode : public EmbedderGraph::Node {
 public:
  const char* Name() override { return "<JS Node>"; }
  size_t SizeInBytes() override { return 0; }
  bool IsEmbedderNode() override { return false; }
  Local<Value> JSValue() { return persistent_.Get(isolate_); }

  int IdentityHash() {
    Local<Value> v = JSValue();
    if (v->IsObject()) return v.As<Object>()->GetIdentityHash();
    if (v->IsName()) return v.As<v8::Name>()->GetIdentityHash();
    if (v->IsInt32()) return v.As<v8::Int32>()->Value();
    return 0;
  }

  JSGraphJSNode(Isolate* isolate, Local<Value> val)
      : isolate_(isolate), persistent_(isolate, val) {
    CHECK(!val.IsEmpty());
  }

  struct Hash {
    inline size_t operator()(JSGraphJSNode* n) const {
      return static_cast<size_t>(n->IdentityHash());
    }
  };

  struct Equal {
    inline bool operator()(JSGraphJSNode* a, JSGraphJSNode* b) const {
      return a->JSValue()->SameValue(b->JSValue());
    }
  };

 private:
  Isolate* isolate_;
  Global<Value> persistent_;
};

class JSGraph : public EmbedderGraph {
 public:
  explicit JSGraph(Isolate* isolate) : isolate_(isolate) {}

  Node* V8Node(const Local<Value>& value) override {
    std::unique_ptr<JSGraphJSNode> n { new JSGraphJSNode(isolate_, value) };
    auto it = engine_nodes_.find(n.get());
    if (it != engine_nodes_.end()) return *it;
    engine_nodes_.insert(n.get());
    return AddNode(std::unique_ptr<Node>(n.release()));
  }

  Node* AddNode(std::unique_ptr<Node> node) override {
    Node* n = node.get();
    if (index_.count(n) == 0) {
      index_.emplace(n, nodes_.size());
      nodes_.push_back(std::move(node));
    }
    return n;
  }

  void AddEdge(Node* from, Node* to, const char* name = nullptr) override {
    EdgeKey key{from, to, name != nullptr, name == nullptr ? "" : name};
    if (!edge_keys_.insert(key).second) return;
    auto& list = edges_[from];
    if (list.empty()) edge_sources_.push_back(from);
    list.push_back({key.named, key.name, to});
  }

  MaybeLocal<Array> CreateObject() const {
    EscapableHandleScope handle_scope(isolate_);
    Local<Context> context = isolate_->GetCurrentContext();
    Environment* env = Environment::GetCurrent(context);

    std::vector<Local<Object>> info_objects(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); i++) {
      info_objects[i] = Object::New(isolate_);
    }
    Local<Array> nodes = Array::New(isolate_, nodes_.size());
    Local<String> edges_string = FIXED_ONE_BYTE_STRING(isolate_, "edges");
    Local<String> is_root_string = FIXED_ONE_BYTE_STRING(isolate_, "isRoot");
    Local<String> name_string = env->name_string();
    Local<String> size_string = FIXED_ONE_BYTE_STRING(isolate_, "size");
    Local<String> value_string = env->value_string();
    Local<String> wraps_string = FIXED_ONE_BYTE_STRING(isolate_, "wraps");
    Local<String> to_string = FIXED_ONE_BYTE_STRING(isolate_, "to");

    for (size_t i = 0; i < nodes_.size(); i++) {
      Node* n = nodes_[i].get();
      Local<Object> obj = info_objects[i];
      Local<Value> value;
      std::string name_str;
      const char* prefix = n->NamePrefix();
      if (prefix == nullptr) {
        name_str = n->Name();
      } else {
        name_str = n->NamePrefix();
        name_str += " ";
        name_str += n->Name();
      }
      if (!String::NewFromUtf8(isolate_, name_str.c_str()).ToLocal(&value) ||
          obj->Set(context, name_string, value).IsNothing() ||
          obj->Set(context,
                   is_root_string,
                   Boolean::New(isolate_, n->IsRootNode()))
              .IsNothing() ||
          obj->Set(context,
                   size_string,
                   Number::New(isolate_, static_cast<double>(n->SizeInBytes())))
              .IsNothing() ||
          obj->Set(context, edges_string, Array::New(isolate_)).IsNothing()) {
        return MaybeLocal<Array>();
      }
      if (nodes->Set(context, i, obj).IsNothing())
        return MaybeLocal<Array>();
      if (!n->IsEmbedderNode()) {
        value = static_cast<JSGraphJSNode*>(n)->JSValue();
        if (obj->Set(context, value_string, value).IsNothing())
          return MaybeLocal<Array>();
      }
    }

    for (size_t i = 0; i < nodes_.size(); i++) {
      Node* wraps = nodes_[i]->WrapperNode();
      if (wraps == nullptr) continue;
      auto it = index_.find(wraps);
      if (it == index_.end()) continue;
      if (info_objects[i]
              ->Set(context, wraps_string, info_objects[it->second])
              .IsNothing()) {
        return MaybeLocal<Array>();
      }
    }

    for (Node* from : edge_sources_) {
      auto from_it = index_.find(from);
      if (from_it == index_.end()) continue;
      Local<Value> edges;
      if (!info_objects[from_it->second]
               ->Get(context, edges_string)
               .ToLocal(&edges) ||
          !edges->IsArray()) {
        return MaybeLocal<Array>();
      }
      size_t j = 0;
      size_t unnamed = 0;
      for (const Edge& edge : edges_.at(from)) {
        auto to_it = index_.find(edge.to);
        if (to_it == index_.end()) continue;
        Local<Object> edge_obj = Object::New(isolate_);
        Local<Value> edge_name_value;
        if (!edge.named) {
          edge_name_value =
              Number::New(isolate_, static_cast<double>(unnamed++));
        } else if (!String::NewFromUtf8(isolate_, edge.name.c_str())
                        .ToLocal(&edge_name_value)) {
          return MaybeLocal<Array>();
        }
        if (edge_obj->Set(context, name_string, edge_name_value).IsNothing() ||
            edge_obj->Set(context, to_string, info_objects[to_it->second])
                .IsNothing() ||
            edges.As<Array>()->Set(context, j++, edge_obj).IsNothing()) {
          return MaybeLocal<Array>();
        }
      }
    }

    return handle_scope.Escape(nodes);
  }

 private:
  Isolate* isolate_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::unordered_map<Node*, size_t> index_;
  std::unordered_set<JSGraphJSNode*, JSGraphJSNode::Hash, JSGraphJSNode::Equal>
      engine_nodes_;
  struct Edge {
    bool named;
    std::string name;
    Node* to;
  };
  struct EdgeKey {
    Node* from;
    Node* to;
    bool named;
    std::string name;
    bool operator<(const EdgeKey& other) const {
      return std::tie(from, to, named, name) <
             std::tie(other.from, other.to, other.named, other.name);
    }
  };
  // Each source's edges in the order they were added, each once.
  std::unordered_map<Node*, std::vector<Edge>> edges_;
  std::vector<Node*> edge_sources_;
  std::set<EdgeKey> edge_keys_;
};

void BuildEmbedderGraph(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  JSGraph graph(env->isolate());
  Environment::BuildEmbedderGraph(env->isolate(), &graph, env);
  Local<Array> ret;
  if (graph.CreateObject().ToLocal(&ret))
    args.GetReturnValue().Set(ret);
}

// The file writer of every heap snapshot: synchronous writes of the
// serialiser's pieces; the first failing write stops the serialisation.
class FileOutputStream : public v8::OutputStream {
 public:
  FileOutputStream(const uv_file file, uv_fs_t* req)
      : file_(file), req_(req) {}

  int GetChunkSize() override { return 65536; }

  void EndOfStream() override {}

  WriteResult WriteAsciiChunk(char* data, const int size) override {
    DCHECK_EQ(status_, 0);
    int offset = 0;
    while (offset < size) {
      uv_buf_t buf = uv_buf_init(data + offset, size - offset);
      const int num_bytes_written =
          uv_fs_write(nullptr, req_, file_, &buf, 1, -1, nullptr);
      uv_fs_req_cleanup(req_);
      if (num_bytes_written < 0) {
        status_ = num_bytes_written;
        return kAbort;
      }
      DCHECK_LE(static_cast<size_t>(num_bytes_written), buf.len);
      offset += num_bytes_written;
    }
    DCHECK_EQ(offset, size);
    return kContinue;
  }

  int status() const { return status_; }

 private:
  const uv_file file_;
  uv_fs_t* req_;
  int status_ = 0;
};

class HeapSnapshotStream : public AsyncWrap,
                           public StreamBase,
                           public v8::OutputStream {
 public:
  HeapSnapshotStream(Environment* env,
                     HeapSnapshotPointer&& snapshot,
                     Local<Object> obj)
      : AsyncWrap(env, obj, AsyncWrap::PROVIDER_HEAPSNAPSHOT),
        StreamBase(env),
        snapshot_(std::move(snapshot)) {
    MakeWeak();
    StreamBase::AttachToObject(GetObject());
  }

  ~HeapSnapshotStream() override {}

  int GetChunkSize() override {
    return 65536;
  }

  void EndOfStream() override {
    EmitRead(UV_EOF);
    snapshot_.reset();
  }

  // Each piece goes to the listener in the buffers it hands out, however
  // small they are.
  WriteResult WriteAsciiChunk(char* data, int size) override {
    size_t left = static_cast<size_t>(size);
    while (left != 0) {
      uv_buf_t buf = EmitAlloc(left);
      size_t avail = std::min<size_t>(left, buf.len);
      CHECK_GT(avail, 0);
      memcpy(buf.base, data, avail);
      data += avail;
      left -= avail;
      EmitRead(static_cast<ssize_t>(avail), buf);
    }
    return kContinue;
  }

  int ReadStart() override {
    CHECK_NE(snapshot_, nullptr);
    snapshot_->Serialize(this, HeapSnapshot::kJSON);
    return 0;
  }

  int ReadStop() override { return 0; }

  int DoShutdown(ShutdownWrap* req_wrap) override { UNREACHABLE(); }

  int DoWrite(WriteWrap* w,
              uv_buf_t* bufs,
              size_t count,
              uv_stream_t* send_handle) override {
    UNREACHABLE();
  }

  bool IsAlive() override { return snapshot_ != nullptr; }
  bool IsClosing() override { return snapshot_ == nullptr; }
  AsyncWrap* GetAsyncWrap() override { return this; }

  void MemoryInfo(MemoryTracker* tracker) const override {
    if (snapshot_ != nullptr) {
      tracker->TrackFieldWithSize(
          "snapshot", sizeof(*snapshot_), "HeapSnapshot");
    }
  }

  SET_MEMORY_INFO_NAME(HeapSnapshotStream)
  SET_SELF_SIZE(HeapSnapshotStream)

 private:
  HeapSnapshotPointer snapshot_;
};

HeapSnapshotPointer TakeSnapshot(Isolate* isolate) {
  const HeapSnapshot* snapshot =
      isolate->GetHeapProfiler()->TakeHeapSnapshot(nullptr, nullptr, true,
                                                   false);
  // A walk of the heap fails only when memory runs out.
  CHECK_NOT_NULL(snapshot);
  return HeapSnapshotPointer(snapshot);
}

}  // namespace

bool WriteSnapshot(Environment* env, const char* filename) {
  Isolate* isolate = env->isolate();
  uv_fs_t req;
  int err;

  const int fd = uv_fs_open(nullptr,
                            &req,
                            filename,
                            O_WRONLY | O_CREAT | O_TRUNC,
                            S_IWUSR | S_IRUSR,
                            nullptr);
  uv_fs_req_cleanup(&req);
  if ((err = fd) < 0) {
    isolate->ThrowException(UVException(isolate, err, "open", nullptr, filename));
    return false;
  }

  FileOutputStream stream(fd, &req);
  {
    HeapSnapshotPointer snapshot = TakeSnapshot(isolate);
    snapshot->Serialize(&stream, HeapSnapshot::kJSON);
  }
  if ((err = stream.status()) < 0) {
    uv_fs_close(nullptr, &req, fd, nullptr);
    uv_fs_req_cleanup(&req);
    isolate->ThrowException(UVException(isolate, err, "write", nullptr, filename));
    return false;
  }

  err = uv_fs_close(nullptr, &req, fd, nullptr);
  uv_fs_req_cleanup(&req);
  if (err < 0) {
    isolate->ThrowException(UVException(isolate, err, "close", nullptr, filename));
    return false;
  }

  return true;
}

BaseObjectPtr<AsyncWrap> CreateHeapSnapshotStream(
    Environment* env, HeapSnapshotPointer&& snapshot) {
  HandleScope scope(env->isolate());

  if (env->heap_snapshot_taker_template().IsEmpty()) {
    // A read-only stream class without a constructor of its own.
    Local<FunctionTemplate> os = FunctionTemplate::New(env->isolate());
    os->Inherit(AsyncWrap::GetConstructorTemplate(env));
    Local<ObjectTemplate> ost = os->InstanceTemplate();
    ost->SetInternalFieldCount(StreamBase::kInternalFieldCount);
    os->SetClassName(
        FIXED_ONE_BYTE_STRING(env->isolate(), "HeapSnapshotStream"));
    StreamBase::AddMethods(env, os);
    env->set_heap_snapshot_taker_template(ost);
  }

  Local<Object> obj;
  if (!env->heap_snapshot_taker_template()
           ->NewInstance(env->context())
           .ToLocal(&obj)) {
    return {};
  }
  return MakeBaseObject<HeapSnapshotStream>(env, std::move(snapshot), obj);
}

namespace {

void CreateHeapSnapshotStream(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  HeapSnapshotPointer snapshot = TakeSnapshot(env->isolate());
  CHECK(snapshot);
  BaseObjectPtr<AsyncWrap> stream =
      heap::CreateHeapSnapshotStream(env, std::move(snapshot));
  if (stream) args.GetReturnValue().Set(stream->object());
}

void TriggerHeapSnapshot(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();

  Local<Value> filename_v = args[0];

  if (filename_v->IsUndefined()) {
    DiagnosticFilename name(env->thread_id(), "Heap", "heapsnapshot");
    if (!WriteSnapshot(env, *name)) return;
    if (String::NewFromUtf8(isolate, *name).ToLocal(&filename_v)) {
      args.GetReturnValue().Set(filename_v);
    }
    return;
  }

  BufferValue path(isolate, filename_v);
  CHECK_NOT_NULL(*path);
  if (!WriteSnapshot(env, *path)) return;
  return args.GetReturnValue().Set(filename_v);
}

void EnvironmentAddress(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  char text[32];
  snprintf(text, sizeof(text), "0x%016" PRIxPTR,
           reinterpret_cast<uintptr_t>(env));
  args.GetReturnValue().Set(OneByteString(env->isolate(), text));
}

void Initialize(Local<Object> target,
                Local<Value> unused,
                Local<Context> context,
                void* priv) {
  SetMethod(context, target, "buildEmbedderGraph", BuildEmbedderGraph);
  SetMethod(context, target, "triggerHeapSnapshot", TriggerHeapSnapshot);
  SetMethod(
      context, target, "createHeapSnapshotStream", CreateHeapSnapshotStream);
  // For the post-mortem tests: where a debugger finds this environment.
  Environment* env = Environment::GetCurrent(context);
  if (env->options()->expose_internals) {
    SetMethod(context, target, "environmentAddress", EnvironmentAddress);
  }
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(BuildEmbedderGraph);
  registry->Register(TriggerHeapSnapshot);
  registry->Register(CreateHeapSnapshotStream);
  registry->Register(EnvironmentAddress);
}

}  // namespace
}  // namespace heap

// ---------------------------------------------------------------------------
// The environment's part of every snapshot, and near-heap-limit snapshots.

void Environment::BuildEmbedderGraph(Isolate* isolate,
                                     EmbedderGraph* graph,
                                     void* data) {
  MemoryTracker tracker(isolate, graph);
  Environment* env = static_cast<Environment*>(data);
  tracker.Track(env);
  env->principal_realm()->ForEachBaseObject(
      [&](BaseObject* obj) { tracker.Track(obj); });
}

void Environment::AddHeapSnapshotNearHeapLimitCallback() {
  if (heapsnapshot_near_heap_limit_callback_added_) return;
  heapsnapshot_near_heap_limit_callback_added_ = true;
  isolate_->AddNearHeapLimitCallback(Environment::NearHeapLimitCallback, this);
}

void Environment::RemoveHeapSnapshotNearHeapLimitCallback(size_t heap_limit) {
  if (!heapsnapshot_near_heap_limit_callback_added_) return;
  heapsnapshot_near_heap_limit_callback_added_ = false;
  isolate_->RemoveNearHeapLimitCallback(Environment::NearHeapLimitCallback,
                                        heap_limit);
}

size_t Environment::NearHeapLimitCallback(void* data,
                                          size_t current_heap_limit,
                                          size_t initial_heap_limit) {
  Environment* env = static_cast<Environment*>(data);

  Debug(env,
        DebugCategory::DIAGNOSTICS,
        "Invoked NearHeapLimitCallback, processing=%d, "
        "current_limit=%" PRIu64 ", "
        "initial_limit=%" PRIu64 "\n",
        env->is_in_heapsnapshot_heap_limit_callback_,
        static_cast<uint64_t>(current_heap_limit),
        static_cast<uint64_t>(initial_heap_limit));

  size_t max_young_gen_size = env->isolate_data()->max_young_gen_size();
  size_t young_gen_size = 0;
  size_t old_gen_size = 0;

  v8::HeapSpaceStatistics stats;
  size_t num_heap_spaces = env->isolate()->NumberOfHeapSpaces();
  for (size_t i = 0; i < num_heap_spaces; ++i) {
    env->isolate()->GetHeapSpaceStatistics(&stats, i);
    if (strcmp(stats.space_name(), "new_space") == 0 ||
        strcmp(stats.space_name(), "new_large_object_space") == 0) {
      young_gen_size += stats.space_used_size();
    } else {
      old_gen_size += stats.space_used_size();
    }
  }

  Debug(env,
        DebugCategory::DIAGNOSTICS,
        "max_young_gen_size=%" PRIu64 ", "
        "young_gen_size=%" PRIu64 ", "
        "old_gen_size=%" PRIu64 ", "
        "total_size=%" PRIu64 "\n",
        static_cast<uint64_t>(max_young_gen_size),
        static_cast<uint64_t>(young_gen_size),
        static_cast<uint64_t>(old_gen_size),
        static_cast<uint64_t>(young_gen_size + old_gen_size));

  uint64_t available = GuessMemoryAvailableToTheProcess();
  // Native memory is not estimated: the young generation stands for what
  // the walk itself needs.
  uint64_t estimated_overhead = max_young_gen_size;
  Debug(env,
        DebugCategory::DIAGNOSTICS,
        "Estimated available memory=%" PRIu64 ", "
        "estimated overhead=%" PRIu64 "\n",
        static_cast<uint64_t>(available),
        static_cast<uint64_t>(estimated_overhead));

  // Always above the current limit, or the engine would report out of
  // memory at once.
  size_t new_limit = current_heap_limit + max_young_gen_size;

  // A snapshot allocates: its own allocations may call back in here.
  if (env->is_in_heapsnapshot_heap_limit_callback_) {
    Debug(env,
          DebugCategory::DIAGNOSTICS,
          "Not generating snapshots in nested callback. "
          "new_limit=%" PRIu64 "\n",
          static_cast<uint64_t>(new_limit));
    return new_limit;
  }

  // A snapshot that would take the process's last memory invites the
  // system's out-of-memory killer: give up on snapshots instead.
  if (estimated_overhead > available) {
    Debug(env,
          DebugCategory::DIAGNOSTICS,
          "Not generating snapshots because it's too risky.\n");
    env->RemoveHeapSnapshotNearHeapLimitCallback(0);
    return new_limit;
  }

  env->is_in_heapsnapshot_heap_limit_callback_ = true;
  std::string dir = env->options()->diagnostic_dir;
  if (dir.empty()) {
    dir = env->GetCwd();
  }
  DiagnosticFilename name(env->thread_id(), "Heap", "heapsnapshot");
  std::string filename = dir + "/" + (*name);

  Debug(env, DebugCategory::DIAGNOSTICS, "Start generating %s...\n", *name);

  bool written;
  {
    HandleScope scope(env->isolate());
    v8::TryCatch try_catch(env->isolate());
    written = heap::WriteSnapshot(env, filename.c_str());
    if (!written) {
      // Inside the engine's allocation path nothing may be left pending:
      // the failure is reported here and the file is not counted.
      Local<Value> message;
      if (try_catch.HasCaught() &&
          try_catch.Exception()->ToString(env->context()).ToLocal(&message)) {
        Utf8Value text(env->isolate(), message);
        FPrintF(stderr, "Failed to write snapshot %s: %s\n", filename, *text);
      } else {
        FPrintF(stderr, "Failed to write snapshot %s\n", filename);
      }
    }
  }

  if (written) {
    env->heap_limit_snapshot_taken_ += 1;

    Debug(env,
          DebugCategory::DIAGNOSTICS,
          "%" PRIu32 "/%" PRIu32 " snapshots taken.\n",
          env->heap_limit_snapshot_taken_,
          env->heap_snapshot_near_heap_limit_);

    FPrintF(stderr, "Wrote snapshot to %s\n", filename.c_str());
  }

  if (env->heap_limit_snapshot_taken_ >= env->heap_snapshot_near_heap_limit_) {
    Debug(env,
          DebugCategory::DIAGNOSTICS,
          "Removing the near heap limit callback");
    env->RemoveHeapSnapshotNearHeapLimitCallback(0);
  }

  // Back to the initial limit once usage falls below 95% of it.
  env->isolate()->AutomaticallyRestoreInitialHeapLimit(0.95);

  env->is_in_heapsnapshot_heap_limit_callback_ = false;

  return new_limit;
}

}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(heap_utils, vorn::heap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(heap_utils,
                                vorn::heap::RegisterExternalReferences)
