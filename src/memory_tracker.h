#ifndef SRC_MEMORY_TRACKER_H_
#define SRC_MEMORY_TRACKER_H_

#include <array>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <stack>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util.h"
#include "v8.h"

namespace vorn {

// The engine layer has no heap-profiler header, so the graph native objects
// report into is declared here with the engine's EmbedderGraph shape.
using EmbedderGraph = v8::EmbedderGraph;

class MemoryTracker;
class MemoryRetainerNode;
template <typename T, bool kIsWeak>
class BaseObjectPtrImpl;

template <typename NativeT, typename V8T>
class AliasedBufferBase;

// Overrides MemoryInfoName() with the class name.
#define SET_MEMORY_INFO_NAME(Klass) \
  inline const char* MemoryInfoName() const override { return #Klass; }

// Overrides SelfSize() with sizeof the class.
#define SET_SELF_SIZE(Klass) \
  inline size_t SelfSize() const override { return sizeof(Klass); }

// For retainers with nothing below them.
#define SET_NO_MEMORY_INFO() \
  inline void MemoryInfo(vorn::MemoryTracker* tracker) const override {}

// An object that reports itself and what it holds to heap snapshots.
class MemoryRetainer {
 public:
  virtual ~MemoryRetainer() = default;

  // Reports the fields this object retains, through the tracker.
  virtual void MemoryInfo(MemoryTracker* tracker) const = 0;
  virtual const char* MemoryInfoName() const = 0;
  virtual size_t SelfSize() const = 0;

  virtual v8::Local<v8::Object> WrappedObject() const {
    return v8::Local<v8::Object>();
  }
  virtual bool IsRootNode() const { return false; }
  virtual EmbedderGraph::Node::Detachedness GetDetachedness() const {
    return EmbedderGraph::Node::Detachedness::kUnknown;
  }
};

// Walks retainers into an EmbedderGraph: each retainer becomes one node
// (the first time it is seen), each field an edge.
class MemoryTracker {
 public:
  // An entry of `size` bytes below the current node; nothing for 0.
  inline void TrackFieldWithSize(const char* edge_name, size_t size,
                                 const char* node_name = nullptr);
  inline void TrackInlineFieldWithSize(const char* edge_name, size_t size,
                                       const char* node_name = nullptr);
  inline void TrackField(const char* edge_name, const MemoryRetainer& value,
                         const char* node_name = nullptr);
  inline void TrackField(const char* edge_name, const MemoryRetainer* value,
                         const char* node_name = nullptr);
  template <typename T, typename D>
  inline void TrackField(const char* edge_name,
                         const std::unique_ptr<T, D>& value,
                         const char* node_name = nullptr);
  template <typename T>
  inline void TrackField(const char* edge_name, const std::shared_ptr<T>& value,
                         const char* node_name = nullptr);
  template <typename T, bool kIsWeak>
  void TrackField(const char* edge_name,
                  const BaseObjectPtrImpl<T, kIsWeak>& value,
                  const char* node_name = nullptr);
  template <typename T, typename Iterator = typename T::const_iterator,
            typename dummy = typename T::value_type>
  inline void TrackField(const char* edge_name, const T& value,
                         const char* subtype_name = nullptr,
                         const char* element_name = nullptr,
                         bool subtract_from_self = true);
  template <typename T>
  inline void TrackField(const char* edge_name, const std::queue<T>& value,
                         const char* subtype_name = nullptr,
                         const char* element_name = nullptr);
  template <typename T, typename U>
  inline void TrackField(const char* edge_name, const std::pair<T, U>& value,
                         const char* node_name = nullptr);
  template <typename T, typename Traits>
  inline void TrackField(const char* edge_name,
                         const std::basic_string<T, Traits>& value,
                         const char* node_name = nullptr);
  template <typename T,
            typename test_for_number = typename std::enable_if<
                std::numeric_limits<T>::is_specialized, bool>::type,
            typename dummy = bool>
  inline void TrackField(const char* edge_name, const T& value,
                         const char* node_name = nullptr);
  template <typename T>
  void TrackField(const char* edge_name, const v8::Eternal<T>& value,
                  const char* node_name);
  template <typename T>
  inline void TrackField(const char* edge_name,
                         const v8::PersistentBase<T>& value,
                         const char* node_name = nullptr);
  template <typename T>
  inline void TrackField(const char* edge_name, const v8::Local<T>& value,
                         const char* node_name = nullptr);
  template <typename T>
  inline void TrackField(const char* edge_name, const MallocedBuffer<T>& value,
                         const char* node_name = nullptr);
  inline void TrackField(const char* edge_name, const v8::BackingStore* value,
                         const char* node_name = nullptr);
  template <class NativeT, class V8T>
  inline void TrackField(const char* edge_name,
                         const AliasedBufferBase<NativeT, V8T>& value,
                         const char* node_name = nullptr);

  // Walks a retainer as the root of what is tracked next.
  inline void Track(const MemoryRetainer* retainer,
                    const char* edge_name = nullptr);
  inline void TrackInlineField(const MemoryRetainer* retainer,
                               const char* edge_name = nullptr);

  inline EmbedderGraph* graph() { return graph_; }
  inline v8::Isolate* isolate() { return isolate_; }

  inline explicit MemoryTracker(v8::Isolate* isolate, EmbedderGraph* graph)
      : isolate_(isolate), graph_(graph) {}

 private:
  typedef std::unordered_map<const MemoryRetainer*, MemoryRetainerNode*>
      NodeMap;

  inline MemoryRetainerNode* CurrentNode() const;
  inline MemoryRetainerNode* AddNode(const MemoryRetainer* retainer,
                                     const char* edge_name = nullptr);
  inline MemoryRetainerNode* PushNode(const MemoryRetainer* retainer,
                                      const char* edge_name = nullptr);
  inline MemoryRetainerNode* AddNode(const char* node_name, size_t size,
                                     const char* edge_name = nullptr);
  inline MemoryRetainerNode* PushNode(const char* node_name, size_t size,
                                      const char* edge_name = nullptr);
  inline void PopNode();

  v8::Isolate* isolate_;
  EmbedderGraph* graph_;
  std::stack<MemoryRetainerNode*> node_stack_;
  NodeMap seen_;
};

}  // namespace vorn

#include "memory_tracker-inl.h"

#endif  // SRC_MEMORY_TRACKER_H_
