#ifndef SRC_VORN_SNAPSHOT_BUILDER_H_
#define SRC_VORN_SNAPSHOT_BUILDER_H_

// Building a startup snapshot (--build-snapshot) and starting from one
// (--snapshot-blob). The engine cannot capture a heap, so a blob carries the
// build's entry script with its code cache and arguments, and the records of
// the native objects the build left; a start replays the build and puts the
// records back before any user code runs.

#include <string>
#include <vector>

#include "vorn_snapshot.h"

namespace vorn {

class Environment;

class SnapshotBuilder {
 public:
  // After the build's loop has ended with exit code 0: fills `out` from the
  // environment. Returns the build's exit code.
  static int Collect(Environment* env, SnapshotData* out);

  // Replays the build in `env` with its output discarded, then restores the
  // native objects' records. 0, or 1 with a message on stderr.
  static int Replay(Environment* env, const SnapshotData* data);

  // Writes the blob; 0, or 1 with a message when it cannot be written whole.
  static int WriteBlob(const SnapshotData& data, const std::string& path);

  // The entry script that the running replay compiles, or null.
  static const SnapshotPayload* replay_payload();
  // Set while the running process started from a snapshot.
  static bool resumed();
};

}  // namespace vorn

#endif  // SRC_VORN_SNAPSHOT_BUILDER_H_
