// Heap snapshots for other parts of the runtime: files written the way
// every snapshot file is, and snapshot streams over snapshots taken
// elsewhere (a worker's, taken on its own thread).
#ifndef SRC_VORN_HEAP_UTILS_H_
#define SRC_VORN_HEAP_UTILS_H_

#include <memory>

#include "base_object.h"
#include "v8-profiler.h"

namespace vorn {

class AsyncWrap;
class Environment;

namespace heap {

void DeleteHeapSnapshot(const v8::HeapSnapshot* snapshot);

struct HeapSnapshotDeleter {
  void operator()(const v8::HeapSnapshot* snapshot) const {
    DeleteHeapSnapshot(snapshot);
  }
};
using HeapSnapshotPointer =
    std::unique_ptr<const v8::HeapSnapshot, HeapSnapshotDeleter>;

// Takes a snapshot and writes it to `filename` (created 0600 or
// truncated). On failure a libuv exception (open, write or close, with the
// path) is thrown into the environment's isolate and false is answered.
bool WriteSnapshot(Environment* env, const char* filename);

// The script object of a new snapshot stream over `snapshot`; empty (and
// the snapshot released) when the object could not be made.
BaseObjectPtr<AsyncWrap> CreateHeapSnapshotStream(
    Environment* env, HeapSnapshotPointer&& snapshot);

}  // namespace heap
}  // namespace vorn

#endif  // SRC_VORN_HEAP_UTILS_H_
