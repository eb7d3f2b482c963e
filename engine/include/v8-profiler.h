#ifndef INCLUDE_V8_PROFILER_H_
#define INCLUDE_V8_PROFILER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "v8-local-handle.h"
#include "v8config.h"

namespace v8 {

class Isolate;
class Object;
class Value;

// Where a serialised snapshot goes, piece by piece.
class V8_EXPORT OutputStream {
 public:
  enum WriteResult { kContinue = 0, kAbort = 1 };
  virtual ~OutputStream() = default;
  // Called once after the last chunk, unless a write answered kAbort.
  virtual void EndOfStream() = 0;
  // The largest piece the stream wants; the serialiser keeps to it.
  virtual int GetChunkSize() { return 1024; }
  virtual WriteResult WriteAsciiChunk(char* data, int size) = 0;
};

// A heap snapshot, owned by whoever took it until Delete.
class V8_EXPORT HeapSnapshot {
 public:
  enum SerializationFormat { kJSON = 0 };

  int GetNodesCount() const;
  // The id of the snapshot's largest object id.
  uint32_t GetMaxSnapshotJSObjectId() const;
  void Delete();
  // Writes the snapshot in the JSON snapshot format: meta, nodes, edges,
  // strings. Only ASCII is written; other characters are escaped.
  void Serialize(OutputStream* stream,
                 SerializationFormat format = kJSON) const;

 private:
  HeapSnapshot();
};

// Lets a long snapshot report progress and be cancelled.
class V8_EXPORT ActivityControl {
 public:
  enum ControlOption { kContinue = 0, kAbort = 1 };
  virtual ~ActivityControl() = default;
  virtual ControlOption ReportProgressValue(uint32_t done, uint32_t total) = 0;
};

// The embedder's own objects and their references, added to a snapshot.
class V8_EXPORT EmbedderGraph {
 public:
  class Node {
   public:
    enum class Detachedness : uint8_t {
      kUnknown = 0,
      kAttached = 1,
      kDetached = 2,
    };

    Node() = default;
    virtual ~Node() = default;
    virtual const char* Name() = 0;
    virtual size_t SizeInBytes() = 0;
    // A script object that this node is shown together with.
    virtual Node* WrapperNode() { return nullptr; }
    virtual bool IsRootNode() { return false; }
    // False for the nodes that stand for script values.
    virtual bool IsEmbedderNode() { return true; }
    virtual const char* NamePrefix() { return nullptr; }
    virtual const void* GetNativeObject() { return nullptr; }
    virtual Detachedness GetDetachedness() { return Detachedness::kUnknown; }

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
  };

  // The node of a script value; owned by the graph.
  virtual Node* V8Node(const Local<Value>& value) = 0;
  virtual Node* AddNode(std::unique_ptr<Node> node) = 0;
  virtual void AddEdge(Node* from, Node* to, const char* name = nullptr) = 0;
  virtual ~EmbedderGraph() = default;
};

// The isolate's heap profiler (Isolate::GetHeapProfiler).
class V8_EXPORT HeapProfiler {
 public:
  using BuildEmbedderGraphCallback = void (*)(Isolate* isolate,
                                              EmbedderGraph* graph,
                                              void* data);

  // Names global objects in a snapshot; not consulted here.
  class ObjectNameResolver {
   public:
    virtual const char* GetName(Local<Object> object) = 0;

   protected:
    virtual ~ObjectNameResolver() = default;
  };

  // Takes a snapshot of the whole heap. Null when the heap could not be
  // walked (out of memory) or `control` aborted.
  const HeapSnapshot* TakeHeapSnapshot(
      ActivityControl* control = nullptr,
      ObjectNameResolver* global_object_name_resolver = nullptr,
      bool treat_global_objects_as_roots = true,
      bool capture_numeric_value = false);

  // Object ids are given per snapshot: tracking is recorded, but ids are
  // not kept from one snapshot to the next.
  void StartTrackingHeapObjects(bool track_allocations = false);
  void StopTrackingHeapObjects();
  bool IsTrackingHeapObjects();

  int GetSnapshotCount();
  void DeleteAllHeapSnapshots();

  void AddBuildEmbedderGraphCallback(BuildEmbedderGraphCallback callback,
                                     void* data);
  void RemoveBuildEmbedderGraphCallback(BuildEmbedderGraphCallback callback,
                                        void* data);

 private:
  HeapProfiler();
};

}  // namespace v8

#endif  // INCLUDE_V8_PROFILER_H_
