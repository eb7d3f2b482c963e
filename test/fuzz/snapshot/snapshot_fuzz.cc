// Feeds the snapshot blob reader arbitrary bytes: whole blobs through
// FromBlob (compatibility check included), the fields after the metadata
// straight through FileReader (so that mutations reach them without first
// passing the check), and the engine payload's decoder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "vorn_snapshot.h"

namespace {

int null_fd = -1;
int saved_stderr = -1;

// The reader's refusal messages are expected; keep them out of the log.
void QuietStderr() {
  fflush(stderr);
  dup2(null_fd, 2);
}

void RestoreStderr() {
  fflush(stderr);
  dup2(saved_stderr, 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  null_fd = open("/dev/null", O_WRONLY);
  saved_stderr = dup(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStderr();
  {
    FILE* f = size == 0 ? fopen("/dev/null", "rb")
                        : fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f != nullptr) {
      vorn::SnapshotData out;
      if (vorn::SnapshotData::FromBlob(&out, f)) {
        vorn::SnapshotPayload payload;
        std::string error;
        vorn::SnapshotPayload::Decode(out.v8_snapshot_blob_data.data,
                                      out.v8_snapshot_blob_data.raw_size,
                                      &payload, &error);
      }
      fclose(f);
    }
  }
  {
    // Fields 7 to 21 alone, from wherever the input starts.
    vorn::FileReader r(reinterpret_cast<const char*>(data), size);
    vorn::SnapshotData out;
    r.Read(&out.v8_snapshot_blob_data);
    r.Read(&out.isolate_data_info);
    r.Read(&out.env_info);
    out.code_cache = r.ReadVector<vorn::builtins::CodeCacheInfo>();
  }
  {
    vorn::SnapshotPayload payload;
    std::string error;
    vorn::SnapshotPayload::Decode(reinterpret_cast<const char*>(data), size,
                                  &payload, &error);
  }
  RestoreStderr();
  return 0;
}
